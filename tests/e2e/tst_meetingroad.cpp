// A meeting as three users hold it: three real clients under X with a window manager, signed in
// through the token service of the test chat server, which names Janus as the meeting service; all
// in the test's own network (Janus never offers a loopback address for the media). Each client's
// microphone is a tone of its own and its speaker a null sink of a private sound server; each
// camera is the test source in its owner's colour. Alice starts a meeting from the group's chat
// screen and picks Bob, whose window takes the invitation; then the controls: requests of somebody
// who is not the caller change nothing, the caller closes Bob's camera and microphone and asks to
// open the camera again (Bob says yes), adds Carol and invites her once more; Carol comes in, and
// each speaker holds the others' tones and not its own; a closed microphone's tone is gone at once;
// the caller removes Bob and leaves. Last a one-to-one chat's video button calls Bob directly, and
// with Janus gone a call says why it cannot be held. Everything is clicked with X input; what the
// windows show is read from the client's probe and from screenshots (kept in the test's folder).
#include "meetingscreens.h"
#include "roadclient.h"

#include "meetingtestsupport.h"
#include "meetingnet.h"

#include "core/types.h"
#include "lang/lang.h"

#include <QLocalSocket>
#include <QWidget>
#include <QtTest>

using namespace ClientSession;
using namespace RoadClient;
using namespace MeetingScreens;

namespace {

// Each member's microphone: a tone of its own.
int toneOf(const QString &user) {
	return user == kAlice ? 440 : user == kBob ? 880 : 1320;
}

} // namespace

class MeetingRoadTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl; // the settings file written for each client is encrypted
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	MeetingTest::JanusServer _janus;
	TestSupport::ServerProcess _pulse;
	QString _pulseSocket;
	QString _pulseConfig;
	ChatServer _server;
	QString _program;
	Client _alice;
	Client _bob;
	Client _carol;
	QString _room;

	// What the client's windows show, from its probe; empty when it does not answer.
	QJsonObject probe(const Client &client) { return ClientSession::askProbe(client.probe, "state", kProbeWait); }

	// The client's meeting window; empty while none is open.
	QJsonObject meeting(const Client &client) {
		const auto meetings = probe(client).value("meetings").toArray();
		return meetings.isEmpty() ? QJsonObject() : meetings.at(0).toObject();
	}

	QJsonObject member(const Client &client, const QString &name) {
		return findBy(meeting(client).value("members").toArray(), "name", name);
	}

	QJsonObject box(const Client &client) {
		const auto boxes = meeting(client).value("boxes").toArray();
		return boxes.isEmpty() ? QJsonObject() : boxes.at(0).toObject();
	}

	bool showsOwnColors(const Client &client, const QStringList &owners) {
		return MeetingScreens::showsOwnColors(meeting(client), owners);
	}

	// Waits for the tiles of owners in their colours; a screenshot when they do not come. The
	// client's meeting window is brought to the front first, as its user would look at it: the
	// clients' windows overlap on the one screen, and Carol's main window, in front after she took
	// the invitation, lay 4 px below the middle of her tile in Alice's window.
	bool waitColors(const Client &client, const QStringList &owners, const char *shot, int ms = kWait) {
		const auto xid = meeting(client).value("xid").toString();
		if (!xid.isEmpty()) {
			activate(client, xid);
		}
		if (AppTest::waitFor([&] { return showsOwnColors(client, owners); }, ms)) {
			return true;
		}
		screenshot(shot);
		return false;
	}

	// Whether Janus holds user in the room; and whether the user's microphone is open as the room
	// tells it to the caller (it travels with what the user publishes).
	bool inRoom(const QString &room, const QString &user) {
		return !_janus.participant(room, user).isEmpty();
	}
	bool microphoneOpen(const QString &, const QString &user) {
		return member(_alice, user).value("microphone").toBool();
	}

	// What the speakers of clients hold: ms of sound from each, all recorded at once.
	QList<QByteArray> listen(const QList<const Client *> &clients, int ms) {
		qInfo("listening");
		QList<Speaker> speakers;
		for (const auto client : clients) {
			speakers.push_back({ "unix:" + _pulseSocket, "speaker_" + client->name + ".monitor", _pulseConfig });
		}
		const auto result = MeetingScreens::listen(speakers, ms);
		qInfo("listened");
		return result;
	}

	// Each client's speaker holds the tones of hearing and none of the others' (nor its own); or,
	// absentOnly, only that none of the others' is there.
	QString hears(const QList<const Client *> &clients, const QMap<QString, QStringList> &hearing, int ms = 1200,
		bool absentOnly = false) {
		const auto sound = listen(clients, ms);
		QStringList faults;
		for (auto i = 0; i != clients.size(); ++i) {
			const auto &name = clients[i]->name;
			for (const auto user : { kAlice, kBob, kCarol }) {
				const auto share = toneShare(sound[i], toneOf(user));
				const auto wanted = hearing.value(name).contains(user);
				qInfo("%s hears %s at %.3f (%d bytes)", qPrintable(name), user, share, int(sound[i].size()));
				if ((wanted && share < 0.15 && !absentOnly) || (!wanted && share > 0.02)) {
					faults << QStringLiteral("%1 hears %2 at %3").arg(name, user).arg(share, 0, 'f', 3);
				}
			}
		}
		return faults.join("; ");
	}

	// The control messages of kind the server passed on from one user to another.
	QJsonArray controls(const QString &kind, const QString &from, const QString &to) {
		QJsonArray result;
		for (const auto &entry : _server.state().value("controls").toArray()) {
			const auto control = entry.toObject();
			if (control.value("kind").toString() == kind && control.value("from").toString() == from
				&& control.value("to").toString().startsWith(to + '@')) {
				result.append(control);
			}
		}
		return result;
	}

	// The names of a call message's callees, in their order.
	static QStringList calleesOf(const QJsonObject &body) {
		QStringList result;
		for (const auto &entry : body.value("callees").toArray()) {
			result.append(entry.toObject().value("name").toString());
		}
		return result;
	}

	QJsonArray invites() {
		return _server.state().value("invites").toArray();
	}


	int voipControlsFrom(const QString &from) {
		auto result = 0;
		for (const auto &entry : _server.state().value("controls").toArray()) {
			const auto control = entry.toObject();
			result += (control.value("from").toString() == from && control.value("kind").toString().startsWith("voip_")) ? 1 : 0;
		}
		return result;
	}

	// A control stanza the server passed on, sent again to its addressee as a request of kind
	// from sender, naming caller as the meeting's caller. A close request when it is a control:
	// the invitation's body has no switch.
	bool forge(const QJsonObject &control, const QString &kind, const QString &sender, const QString &caller) {
		auto xml = control.value("xml").toString();
		const auto to = control.value("to").toString();
		const auto domain = to.section('@', 1);
		const auto id = control.value("id").toString();
		const auto original = control.value("kind").toString();
		const auto named = QJsonDocument::fromJson(control.value("body").toString().toUtf8()).object()
			.value("caller").toString();
		if (xml.isEmpty() || id.isEmpty() || domain.isEmpty() || named.isEmpty()) {
			return false;
		}
		xml.replace(id, QStringLiteral("%1-%2-%3-%4").arg(id, kind, sender, caller));
		xml.replace(">" + original + "<", ">" + kind + "<");
		xml.replace(QStringLiteral("\"caller\":\"%1\"").arg(named), QStringLiteral("\"caller\":\"%1\"").arg(caller));
		xml.replace(QRegularExpression("^<message "), QStringLiteral("<message from=\"%1@%2/pexiserver\" ").arg(sender, domain));
		return _server.control({ { "action", "raw" }, { "to", to.section('@', 0, 0) }, { "xml", xml } })
			.value("sent").toInt() == 1;
	}

	bool startClient(Client &client, const QString &name, const QPoint &at) {
		client.place(_dir, name);
		client.environment = {
			{ "PEXI_AVD_TEST_CAMERA", "1" },
			// Three members on a test machine: the test pictures smaller than a camera's.
			{ "PEXI_AVD_TEST_CAMERA_FORMAT", "320x240@10" },
			{ "PEXI_AVD_TRACE", "1" },
			{ "PULSE_SERVER", "unix:" + _pulseSocket },
			{ "PULSE_CLIENTCONFIG", _pulseConfig },
			{ "PULSE_SOURCE", "mic_" + name + ".monitor" },
			{ "PULSE_SINK", "speaker_" + name },
		};
		if (!chooseEnglish(client.home) || !client.start(_program)) {
			return false;
		}
		xdo({ "windowsize", "--sync", client.window, "680", "600" });
		xdo({ "windowmove", "--sync", client.window, QString::number(at.x()), QString::number(at.y()) });
		return AppTest::waitFor([&] { return probe(client).value("screen").toString() == "main"; }, kSignInWait);
	}

	void activate(const Client &client, const QString &window) {
		xdo({ "windowactivate", "--sync", window });
		QTest::qWait(300);
	}

	bool placeMeeting(const Client &client, const QPoint &at) {
		return MeetingScreens::placeMeeting([&] { return meeting(client); }, at);
	}

	bool clickControl(const Client &client, const QString &name, const QString &control) {
		const auto point = member(client, name).value(control).toObject();
		if (point.isEmpty()) {
			return false;
		}
		clickScreen(centreOf(point));
		return true;
	}

	// Clicks the confirm (or cancel) button of the box open over client's meeting window.
	bool answerBox(const Client &client, const QString &button) {
		QJsonObject open;
		if (!AppTest::waitFor([&] {
			open = box(client);
			return !open.isEmpty();
		}, kWait)) {
			return false;
		}
		clickScreen(centreOf(open.value(button).toObject()));
		return AppTest::waitFor([&] { return box(client).isEmpty() && !meeting(client).value("masked").toBool(); }, kWait);
	}

	void saveLogs() {
		for (const auto client : { &_alice, &_bob, &_carol }) {
			client->saveLog("meetingroad");
		}
	}

private slots:
	void initTestCase() {
		PEXI_SKIP_WITHOUT_MEETING_NET();
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

		// A private sound server: each member's microphone a tone, each speaker a null sink.
		QVERIFY(QDir().mkpath(_dir.filePath("pulse")));
		_pulseSocket = _dir.filePath("pulse/native");
		_pulseConfig = _dir.filePath("pulse/client.conf");
		QFile config(_pulseConfig);
		QVERIFY(config.open(QIODevice::WriteOnly));
		config.write("autospawn = no\n");
		config.close();
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert("HOME", _dir.filePath("pulse"));
		environment.insert("XDG_RUNTIME_DIR", _dir.filePath("pulse"));
		environment.insert("PULSE_RUNTIME_PATH", _dir.filePath("pulse"));
		_pulse.setEnvironment(environment);
		QStringList modules{ "-L", "module-native-protocol-unix socket=" + _pulseSocket + " auth-anonymous=1" };
		for (const auto &[name, user] : { std::pair{ "alice", kAlice }, { "bob", kBob }, { "carol", kCarol } }) {
			// A microphone is the monitor of a null sink that a tone plays into.
			modules << "-L" << QStringLiteral("module-null-sink sink_name=speaker_%1 rate=48000").arg(name)
					<< "-L" << QStringLiteral("module-null-sink sink_name=mic_%1 rate=48000").arg(name)
					<< "-L" << QStringLiteral("module-sine sink=mic_%1 frequency=%2").arg(name).arg(toneOf(user));
		}
		QVERIFY(_pulse.start("pulseaudio", QStringList{ "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
			"--disable-shm=yes", "--log-target=stderr", "--system=no" } + modules, TestSupport::scaledMs(15000), 0,
			QRegularExpression(), [&] { return QFile::exists(_pulseSocket); }));

		// Janus, and the chat server that names it as the meeting service.
		QVERIFY(_janus.start());
		_alice.tokenPort = TestSupport::freeLoopbackPort();
		_bob.tokenPort = TestSupport::freeLoopbackPort();
		_carol.tokenPort = TestSupport::freeLoopbackPort();
		QVERIFY2(_server.start(_dir.filePath("server"), {
			"--three", _janus.address(), "--three-keys", _janus.keysFile(),
			"--token-service", QStringLiteral("%1=%2").arg(_alice.tokenPort).arg(kAlice),
			"--token-service", QStringLiteral("%1=%2").arg(_bob.tokenPort).arg(kBob),
			"--token-service", QStringLiteral("%1=%2").arg(_carol.tokenPort).arg(kCarol) }), _server.output().constData());
		_program = _server.programFolder(_dir.filePath("program"));
		QVERIFY(!_program.isEmpty());
	}

	void cleanupTestCase() {
		for (const auto client : { &_alice, &_bob, &_carol }) {
			if (client->process.isRunning()) {
				ClientSession::stopClient(client->process);
			}
		}
		saveLogs();
		QFile server(QDir::current().filePath("meetingroad.server.log"));
		if (server.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			server.write(_server.output() + "\n" + QJsonDocument(_server.state()).toJson());
		}
		QFile janus(QDir::current().filePath("meetingroad.janus.log"));
		if (janus.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			janus.write(_janus.log());
		}
	}

	// Both clients signed in; Carol's greeting puts the group into both chat lists.
	void signIn() {
		QVERIFY2(startClient(_alice, "alice", QPoint(0, 424)), _alice.process.output().right(4000).constData());
		QVERIFY2(startClient(_bob, "bob", QPoint(600, 424)), _bob.process.output().right(4000).constData());
		QVERIFY2(startClient(_carol, "carol", QPoint(300, 424)), _carol.process.output().right(4000).constData());
		QVERIFY(AppTest::waitFor([&] { return _server.online(kAlice) && _server.online(kBob) && _server.online(kCarol); },
			kSignInWait));
		QVERIFY(!_server.control({ { "action", "message" }, { "from", kCarol }, { "to", kGroup },
			{ "body", "Stand-up in five minutes" } }).value("id").toString().isEmpty());
		for (const auto client : { &_alice, &_bob }) {
			QTRY_VERIFY_WITH_TIMEOUT(!findBy(probe(*client).value("rows").toArray(), "peer", kGroup).isEmpty(), kWait);
		}
	}

	// The group's chat screen offers the video button; it opens the member chooser, and Create
	// starts the meeting: a room on the room server, Alice in it, the invitation to Bob through
	// the chat server, and Alice's meeting window.
	void startFromGroup() {
		activate(_alice, _alice.window);
		click(_alice.window, centreOf(findBy(probe(_alice).value("rows").toArray(), "peer", kGroup)));
		QTRY_COMPARE_WITH_TIMEOUT(probe(_alice).value("open").toString(), QString(kGroup), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!probe(_alice).value("videoCallRect").toObject().isEmpty(), kWait);
		click(_alice.window, centreOf(probe(_alice).value("videoCallRect").toObject()));

		QJsonObject bob;
		QVERIFY2(AppTest::waitFor([&] {
			bob = findBy(probe(_alice).value("contacts").toArray(), "peer", kBob);
			return !bob.isEmpty();
		}, kWait), QJsonDocument(probe(_alice).value("contacts").toArray()).toJson().constData());
		QVERIFY(!findBy(probe(_alice).value("contacts").toArray(), "peer", kCarol).isEmpty());
		QVERIFY(findBy(probe(_alice).value("contacts").toArray(), "peer", kAlice).isEmpty());
		click(_alice.window, centreOf(bob));
		QTRY_VERIFY_WITH_TIMEOUT(findBy(probe(_alice).value("contacts").toArray(), "peer", kBob).value("checked").toBool(), kWait);
		screenshot("meeting-01-members-chosen.png");
		const auto create = buttonOf(probe(_alice), lang(lng_create_group_create));
		QVERIFY(!create.isEmpty());
		click(_alice.window, centreOf(create));

		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_alice).isEmpty(), kWait);
		_room = meeting(_alice).value("room").toString();
		QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(_room).hasMatch());
		QTRY_VERIFY_WITH_TIMEOUT(inRoom(_room, kAlice), kWait);
		// Janus holds her name as her display, which every program in the room shows.
		QCOMPARE(_janus.participant(_room, kAlice).value("display").toString(), QStringLiteral("Alice"));
		// Nobody answered yet: the window says the caller waits.
		QCOMPARE(meeting(_alice).value("title").toString(), lang(lng_voip_status_conference_calling));
		const auto call = controls("voip_call", kAlice, kBob);
		QCOMPARE(call.size(), 1);
		const auto body = QJsonDocument::fromJson(call.at(0).toObject().value("body").toString().toUtf8()).object();
		QCOMPARE(body.value("callId").toString(), _room);
		QCOMPARE(body.value("caller").toString(), QString(kAlice));
		QVERIFY(body.value("conference").toBool());
		QCOMPARE(invites().size(), 1);
		const auto invite = invites().at(0).toObject();
		QCOMPARE(invite.value("callId").toString(), _room);
		QCOMPARE(invite.value("pushlist").toArray(), QJsonArray({ kBob }));
		QCOMPARE(invite.value("memberlist").toArray(), QJsonArray({ kAlice, kBob }));
		QVERIFY(placeMeeting(_alice, QPoint(0, 0)));
		screenshot("meeting-02-started.png");
	}

	// Bob's window shows the invitation; his Accept joins the room and opens his meeting window.
	void bobAccepts() {
		QJsonObject accept;
		QVERIFY(AppTest::waitFor([&] {
			accept = buttonOf(probe(_bob), lang(lng_voip_btn_accept));
			return !accept.isEmpty();
		}, kWait));
		activate(_bob, _bob.window);
		screenshot("meeting-03-invitation.png");
		click(_bob.window, centreOf(buttonOf(probe(_bob), lang(lng_voip_btn_accept))));
		QTRY_VERIFY_WITH_TIMEOUT(inRoom(_room, kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_bob).isEmpty(), kWait);
		QCOMPARE(meeting(_bob).value("room").toString(), _room);
		QVERIFY(placeMeeting(_bob, QPoint(640, 0)));
		// Answered: the caller's title says the meeting is on.
		QTRY_COMPARE_WITH_TIMEOUT(meeting(_alice).value("title").toString(), lang(lng_voip_video_conf_in_call_title), kWait);
	}

	// Each window shows both cameras, each tile in its owner's colour: the own camera and the
	// other member's, received through the room server.
	void bothWindowsShowTheMeeting() {
		QVERIFY(ownerColor(kAlice) != ownerColor(kBob));
		QVERIFY(waitColors(_alice, { kAlice, kBob }, "meeting-04-alice-colours.png", 2 * kWait));
		QVERIFY(waitColors(_bob, { kAlice, kBob }, "meeting-04-bob-colours.png", 2 * kWait));
		QTRY_VERIFY_WITH_TIMEOUT(member(_alice, kBob).value("joined").toBool(), kWait);
		QVERIFY(member(_alice, kBob).value("camera").toBool());
		QTRY_VERIFY_WITH_TIMEOUT(member(_alice, kBob).value("microphone").toBool(), kWait);
		QVERIFY(member(_bob, kAlice).value("joined").toBool());
		screenshot("meeting-04-both-windows.png");
	}

	// Somebody who is not the caller: Bob's rows have no controls (a click there sends nothing),
	// and requests passed on in Carol's name change nothing, whether they name Alice as the caller
	// (the session refuses them) or Carol herself (the meeting window does).
	void controlsFromSomeoneElseChangeNothing() {
		const auto row = member(_bob, kAlice);
		QVERIFY(row.value("cameraControl").toObject().isEmpty());
		QVERIFY(row.value("membershipControl").toObject().isEmpty());
		const auto rect = row.value("row").toObject();
		clickScreen(centreOf(rect));
		clickScreen(QPoint(rect.value("x").toInt() + 30, rect.value("y").toInt() + rect.value("h").toInt() - 8));
		QTest::qWait(1000);
		QCOMPARE(voipControlsFrom(kBob), 0);
		QVERIFY(box(_bob).isEmpty());

		const auto call = controls("voip_call", kAlice, kBob).at(0).toObject();
		for (const auto &kind : { "voip_video_control", "voip_audio_control", "voip_kick" }) {
			for (const auto caller : { kAlice, kCarol }) {
				QVERIFY2(forge(call, kind, kCarol, caller), kind);
			}
		}
		QTest::qWait(1500);
		QVERIFY(showsOwnColors(_alice, { kAlice, kBob }));
		QVERIFY(microphoneOpen(_room, kBob));
		QVERIFY(inRoom(_room, kBob));
		QVERIFY(!meeting(_bob).isEmpty());
		QVERIFY(box(_bob).isEmpty());
		QVERIFY(member(_alice, kBob).value("camera").toBool());
	}

	// The caller closes Bob's camera and microphone (obeyed at once) and asks to open the camera
	// again, which Bob confirms in his window.
	void callerControlsBob() {
		const auto videoSent = controls("voip_video_control", kAlice, kBob).size();
		QVERIFY(clickControl(_alice, kBob, "cameraControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_video_control", kAlice, kBob).size(), videoSent + 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).value("camera").toBool(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(_alice).value("tiles").toArray(), "owner", kBob).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(_bob).value("tiles").toArray(), "owner", kBob).isEmpty(), kWait);

		QVERIFY(clickControl(_alice, kBob, "microphoneControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_audio_control", kAlice, kBob).size(), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!microphoneOpen(_room, kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).value("microphone").toBool(), kWait);
		screenshot("meeting-05-bob-closed.png");

		// Opening waits for Bob's yes.
		QVERIFY(clickControl(_alice, kBob, "cameraControl"));
		QTRY_VERIFY_WITH_TIMEOUT(!box(_bob).isEmpty(), kWait);
		QCOMPARE(box(_bob).value("kind").toString(), QStringLiteral("inform"));
		QVERIFY(meeting(_bob).value("masked").toBool());
		screenshot("meeting-06-bob-asked.png");
		QVERIFY(answerBox(_bob, "confirm"));
		// The camera's connection is made anew, and the others' subscriptions of it.
		QVERIFY(waitColors(_alice, { kAlice, kBob }, "meeting-06-alice-colours.png", 3 * kWait));
		QVERIFY(waitColors(_bob, { kAlice, kBob }, "meeting-06-bob-colours.png", 3 * kWait));
		QVERIFY(!microphoneOpen(_room, kBob)); // the microphone stays closed
		// Each new connection of Bob's waited for Janus to let the one before go: sent while that
		// one was still going, it was taken for a change of it and hung up with it (on a loaded
		// machine before the engine could tell, and Bob's camera was not seen again).
		QVERIFY2(!_bob.process.output().contains("the own connection hung up"), _bob.process.output().right(3000).constData());
	}

	// The caller adds Carol from the group: she gets the invitation with every member listed, the
	// server is asked to push it to her, and her row waits in the list; her invite button sends
	// both again.
	void callerAddsAndInvitesAgain() {
		const auto add = meeting(_alice).value("self").toObject().value("addMember").toObject();
		QVERIFY(!add.isEmpty());
		clickScreen(centreOf(add));
		QJsonObject list;
		QVERIFY(AppTest::waitFor([&] {
			list = box(_alice);
			return list.value("kind").toString() == "list";
		}, kWait));
		const auto carol = findBy(list.value("rows").toArray(), "peer", kCarol);
		QVERIFY2(!carol.isEmpty(), QJsonDocument(list).toJson().constData());
		const auto picked = list.value("picked").toInt();
		clickScreen(centreOf(carol));
		QTRY_COMPARE_WITH_TIMEOUT(box(_alice).value("picked").toInt(), picked + 1, kWait);
		screenshot("meeting-07-add-member.png");
		QVERIFY(answerBox(_alice, "confirm"));

		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_call", kAlice, kCarol).size(), 1, kWait);
		const auto body = QJsonDocument::fromJson(controls("voip_call", kAlice, kCarol).at(0).toObject()
			.value("body").toString().toUtf8()).object();
		QCOMPARE(body.value("callId").toString(), _room);
		// The caller first, as in the first invitation (an invitee's box marks the first as the caller).
		QCOMPARE(calleesOf(body), QStringList({ kAlice, kBob, kCarol }));
		QTRY_COMPARE_WITH_TIMEOUT(invites().size(), 2, kWait);
		auto invite = invites().at(1).toObject();
		QCOMPARE(invite.value("callId").toString(), _room);
		QCOMPARE(invite.value("pushlist").toArray(), QJsonArray({ kCarol }));
		QCOMPARE(invite.value("memberlist").toArray().size(), 3);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kCarol).isEmpty(), kWait);
		QVERIFY(!member(_alice, kCarol).value("joined").toBool());

		QVERIFY(clickControl(_alice, kCarol, "membershipControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_call", kAlice, kCarol).size(), 2, kWait);
		QCOMPARE(calleesOf(QJsonDocument::fromJson(controls("voip_call", kAlice, kCarol).at(1).toObject()
			.value("body").toString().toUtf8()).object()), QStringList({ kAlice, kBob, kCarol }));
		QTRY_COMPARE_WITH_TIMEOUT(invites().size(), 3, kWait);
		invite = invites().at(2).toObject();
		QCOMPARE(invite.value("pushlist").toArray(), QJsonArray({ kCarol }));
		QCOMPARE(controls("voip_call", kAlice, kBob).size(), 1); // Bob is not called again
		screenshot("meeting-08-carol-invited.png");
	}

	// Carol's window shows the invitation, naming Alice as the one who called; she accepts. Each of
	// the three windows shows the three cameras, and each speaker holds the tones of the others whose
	// microphone is open, never its own.
	void carolComesIn() {
		QJsonObject accept;
		QVERIFY(AppTest::waitFor([&] {
			accept = buttonOf(probe(_carol), lang(lng_voip_btn_accept));
			return !accept.isEmpty();
		}, kWait));
		const auto members = probe(_carol).value("callBox").toObject().value("members").toString();
		QCOMPARE(members.count(lang(lng_voip_caller)), 1);
		QVERIFY2(members.section(lang(lng_voip_caller), 0, 0).endsWith("Alice"), qPrintable(members));
		activate(_carol, _carol.window);
		screenshot("meeting-08b-carol-invitation.png");
		click(_carol.window, centreOf(buttonOf(probe(_carol), lang(lng_voip_btn_accept))));
		QTRY_VERIFY_WITH_TIMEOUT(inRoom(_room, kCarol), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_carol).isEmpty(), kWait);
		QVERIFY(placeMeeting(_carol, QPoint(320, 424)));
		qInfo("carol in the room");
		const QStringList everybody{ kAlice, kBob, kCarol };
		for (const auto client : { &_alice, &_bob, &_carol }) {
			QVERIFY2(waitColors(*client, everybody, "meeting-08c-three-missing.png", 3 * kWait), qPrintable(client->name));
		}
		screenshot("meeting-08c-three.png");

		// Bob's microphone is closed (by the caller): he is not heard, and hears both others.
		qInfo("three windows show the three");
		QString faults;
		QVERIFY2(AppTest::waitFor([&] {
			faults = hears({ &_alice, &_bob, &_carol }, { { "alice", { kCarol } }, { "bob", { kAlice, kCarol } },
				{ "carol", { kAlice } } });
			return faults.isEmpty();
		}, kWait), qPrintable(faults));

		// Bob opens it again himself: everybody hears the other two.
		const auto open = meeting(_bob).value("self").toObject().value("audioOpen").toObject();
		QVERIFY(!open.isEmpty());
		activate(_bob, meeting(_bob).value("xid").toString());
		clickScreen(centreOf(open));
		QTRY_VERIFY_WITH_TIMEOUT(microphoneOpen(_room, kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(member(_alice, kBob).value("microphone").toBool(), kWait);
		QVERIFY2(AppTest::waitFor([&] {
			faults = hears({ &_alice, &_bob, &_carol }, { { "alice", { kBob, kCarol } }, { "bob", { kAlice, kCarol } },
				{ "carol", { kAlice, kBob } } });
			return faults.isEmpty();
		}, kWait), qPrintable(faults));

		// Carol closes hers: within a second her tone is gone at the others, and their lists show it.
		const auto close = meeting(_carol).value("self").toObject().value("audioClose").toObject();
		QVERIFY(!close.isEmpty());
		activate(_carol, meeting(_carol).value("xid").toString());
		clickScreen(centreOf(close));
		QTest::qWait(400);
		// One short window: on a loaded machine a tone that stays may fall into a gap of it, so the
		// two who still talk are then listened for as long as it takes.
		faults = hears({ &_alice, &_bob }, { { "alice", { kBob } }, { "bob", { kAlice } } }, 600, true);
		QVERIFY2(faults.isEmpty(), qPrintable(faults));
		QVERIFY2(AppTest::waitFor([&] {
			faults = hears({ &_alice, &_bob }, { { "alice", { kBob } }, { "bob", { kAlice } } });
			return faults.isEmpty();
		}, kWait), qPrintable(faults));
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kCarol).value("microphone").toBool(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_bob, kCarol).value("microphone").toBool(), kWait);

		// Carol leaves: her tile goes from the other windows.
		const auto quit = meeting(_carol).value("self").toObject().value("quit").toObject();
		clickScreen(centreOf(quit));
		QVERIFY(answerBox(_carol, "confirm") || meeting(_carol).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_carol).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(_room, kCarol), kWait);
		for (const auto client : { &_alice, &_bob }) {
			QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(*client).value("tiles").toArray(), "owner", kCarol).isEmpty(), kWait);
		}
	}

	// The caller removes Bob after confirming: his window closes and he leaves the room; then
	// Alice leaves herself.
	void callerRemovesBobAndLeaves() {
		QVERIFY(clickControl(_alice, kBob, "membershipControl"));
		QVERIFY(answerBox(_alice, "confirm"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_kick", kAlice, kBob).size(), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_bob).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(_room, kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).value("joined").toBool(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(_alice).value("tiles").toArray(), "owner", kBob).isEmpty(), kWait);
		screenshot("meeting-09-bob-removed.png");

		const auto quit = meeting(_alice).value("self").toObject().value("quit").toObject();
		QVERIFY(!quit.isEmpty());
		clickScreen(centreOf(quit));
		QTRY_VERIFY_WITH_TIMEOUT(!box(_alice).isEmpty(), kWait);
		clickScreen(centreOf(box(_alice).value("confirm").toObject()));
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_alice).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(_room, kAlice), kWait);
		screenshot("meeting-10-ended.png");
	}

	// A one-to-one chat's video button calls the contact at once: no member choice, a call that
	// is not a conference, taken in Bob's window; Alice leaves by the quit button, and Bob's
	// meeting ends with it.
	void oneToOneCall() {
		QVERIFY(!_server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice },
			{ "body", "Call me when you are free" } }).value("id").toString().isEmpty());
		activate(_alice, _alice.window);
		// The narrow window shows the group's chat in place of the list: Escape in the composer
		// goes back to the list.
		click(_alice.window, centreOf(probe(_alice).value("composerRect").toObject()));
		key("Escape");
		QJsonObject row;
		QVERIFY(AppTest::waitFor([&] {
			row = findBy(probe(_alice).value("rows").toArray(), "peer", kBob);
			return !row.isEmpty();
		}, kWait));
		click(_alice.window, centreOf(row));
		QTRY_COMPARE_WITH_TIMEOUT(probe(_alice).value("open").toString(), QString(kBob), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!probe(_alice).value("videoCallRect").toObject().isEmpty(), kWait);
		click(_alice.window, centreOf(probe(_alice).value("videoCallRect").toObject()));

		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_alice).isEmpty(), kWait);
		QVERIFY(probe(_alice).value("contacts").toArray().isEmpty());
		const auto room = meeting(_alice).value("room").toString();
		QVERIFY(!room.isEmpty() && room != _room);
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_call", kAlice, kBob).size(), 2, kWait);
		const auto body = QJsonDocument::fromJson(controls("voip_call", kAlice, kBob).at(1).toObject()
			.value("body").toString().toUtf8()).object();
		QCOMPARE(body.value("callId").toString(), room);
		QVERIFY(!body.value("conference").toBool());
		QVERIFY(placeMeeting(_alice, QPoint(0, 0)));

		QJsonObject accept;
		QVERIFY(AppTest::waitFor([&] {
			accept = buttonOf(probe(_bob), lang(lng_voip_btn_accept));
			return !accept.isEmpty();
		}, kWait));
		activate(_bob, _bob.window);
		click(_bob.window, centreOf(buttonOf(probe(_bob), lang(lng_voip_btn_accept))));
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_bob).isEmpty(), kWait);
		QCOMPARE(meeting(_bob).value("room").toString(), room);
		QVERIFY(placeMeeting(_bob, QPoint(640, 0)));
		// The second meeting of the road: on two busy cores the room's streams took past one wait.
		QTRY_VERIFY_WITH_TIMEOUT(showsOwnColors(_alice, { kAlice, kBob }), 2 * kWait);
		QTRY_VERIFY_WITH_TIMEOUT(showsOwnColors(_bob, { kAlice, kBob }), 2 * kWait);
		// Not a conference: no subscribe and no add-member buttons.
		QVERIFY(!meeting(_alice).value("self").toObject().contains("addMember"));
		QVERIFY(!meeting(_alice).value("self").toObject().contains("subscribe"));
		screenshot("meeting-11-one-to-one.png");

		// The caller hangs up: the callee is not left alone in the meeting, his window goes too.
		clickScreen(centreOf(meeting(_alice).value("self").toObject().value("quit").toObject()));
		QVERIFY(answerBox(_alice, "confirm") || meeting(_alice).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_alice).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_bob).isEmpty(), kWait);
		screenshot("meeting-12-caller-hung-up.png");
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(room, kAlice), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!inRoom(room, kBob), kWait);
	}

	// With the meeting server gone, a call cannot be held, and the call box says why.
	void unreachableServerIsTold() {
		_janus.stop();
		activate(_alice, _alice.window);
		QTRY_VERIFY_WITH_TIMEOUT(!probe(_alice).value("videoCallRect").toObject().isEmpty(), kWait);
		click(_alice.window, centreOf(probe(_alice).value("videoCallRect").toObject()));
		QTRY_COMPARE_WITH_TIMEOUT(probe(_alice).value("callBox").toObject().value("status").toString(),
			lang(lng_voip_status_meeting_unreachable), kWait);
		screenshot("meeting-13-unreachable.png");
		QVERIFY(meeting(_alice).isEmpty());
	}
};

PEXI_MEETING_TEST_MAIN(MeetingRoadTest, QApplication)
#include "tst_meetingroad.moc"
