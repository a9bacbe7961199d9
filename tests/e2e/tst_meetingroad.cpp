// A meeting as two users hold it: two real clients under X with a window manager, signed in
// through the token service of the test chat server, which names the room server as the meeting
// service. Alice starts a meeting from the group's chat screen and picks Bob; Bob takes the
// invitation in his window; both meeting windows show both cameras (the engine paints each owner's
// colour). Then the controls: requests of somebody who is not the caller change nothing, the
// caller closes Bob's camera and microphone and asks to open the camera again (Bob says yes),
// adds Carol and invites her once more, removes Bob and leaves. Last a one-to-one chat's video
// button calls Bob directly. Everything is clicked with X input; what the windows show is read
// from the client's probe and from screenshots (kept in the test's folder).
#include "roadclient.h"

#include "../tee3OEM/meetingtestsupport.h"

#include "core/types.h"
#include "lang/lang.h"
#include "tee3OEM/avd/avd_frames.h"

#include <QLocalSocket>
#include <QWidget>
#include <QtTest>

using namespace ClientSession;
using namespace RoadClient;

namespace {

// A button of the window by its text; box buttons show theirs in capitals.
QJsonObject buttonOf(const QJsonObject &state, const QString &text) {
	for (const auto &entry : state.value("buttons").toArray()) {
		if (entry.toObject().value("text").toString().compare(text, Qt::CaseInsensitive) == 0) {
			return entry.toObject();
		}
	}
	return QJsonObject();
}

QPoint centreOf(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + rect.value("w").toInt() / 2, rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

QColor ownerColor(const QString &owner) {
	return QColor(QRgb(avdframes::ownerColor(owner.toStdString())));
}

// A click at a point of the screen (the meeting window is a window of its own, without frame).
void clickScreen(const QPoint &at) {
	xdo({ "mousemove", QString::number(at.x()), QString::number(at.y()) });
	QTest::qWait(150);
	xdo({ "click", "1" });
	QTest::qWait(300);
}

} // namespace

class MeetingRoadTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl; // the settings file written for each client is encrypted
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	MeetingTest::RoomServer _rooms;
	ChatServer _server;
	QString _program;
	Client _alice;
	Client _bob;
	QString _room;

	// What the client's windows show, from its probe; empty when it does not answer.
	QJsonObject probe(const Client &client) { return ClientSession::askProbe(client.probe); }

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

	// What the screen shows in the middle of the client's tile of owner (the engine draws into
	// native windows that only the screen shows).
	QColor tileColor(const Client &client, const QString &owner) {
		const auto tile = findBy(meeting(client).value("tiles").toArray(), "owner", owner);
		if (tile.isEmpty()) {
			return QColor();
		}
		const auto at = centreOf(tile);
		return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
	}

	bool showsOwnColors(const Client &client, const QStringList &owners) {
		for (const auto &owner : owners) {
			if (tileColor(client, owner) != ownerColor(owner)) {
				return false;
			}
		}
		return meeting(client).value("tiles").toArray().size() == owners.size();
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

	QJsonArray invites() {
		return _server.state().value("invites").toArray();
	}

	int roomCount(const QString &op, const QString &user) {
		return _rooms.count(op, _room, user);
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

	// The meeting window of client put at a place of the screen, narrower than it opens.
	bool placeMeeting(const Client &client, const QPoint &at) {
		const auto xid = meeting(client).value("xid").toString();
		if (xid.isEmpty()) {
			return false;
		}
		xdo({ "windowsize", "--sync", xid, "640", "600" });
		xdo({ "windowmove", "--sync", xid, QString::number(at.x()), QString::number(at.y()) });
		return AppTest::waitFor([&] {
			const auto window = meeting(client).value("window").toObject();
			return window.value("x").toInt() == at.x() && window.value("y").toInt() == at.y()
				&& window.value("w").toInt() == 640;
		}, kWait);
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
		for (const auto client : { &_alice, &_bob }) {
			client->saveLog("meetingroad");
		}
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

		// The room server, and the chat server that names it as the meeting service.
		QVERIFY(_rooms.start());
		QFile keys(_dir.filePath("room-keys.json"));
		QVERIFY(keys.open(QIODevice::WriteOnly));
		keys.write(QJsonDocument(QJsonObject{ { "ka", MeetingTest::kAppKey }, { "ks", MeetingTest::kSecretKey } }).toJson());
		keys.close();
		_alice.tokenPort = TestSupport::freeLoopbackPort();
		_bob.tokenPort = TestSupport::freeLoopbackPort();
		QVERIFY2(_server.start(_dir.filePath("server"), {
			"--three", QStringLiteral("127.0.0.1:%1").arg(_rooms.port), "--three-keys", keys.fileName(),
			"--token-service", QStringLiteral("%1=%2").arg(_alice.tokenPort).arg(kAlice),
			"--token-service", QStringLiteral("%1=%2").arg(_bob.tokenPort).arg(kBob) }), _server.output().constData());
		_program = _server.programFolder(_dir.filePath("program"));
		QVERIFY(!_program.isEmpty());
	}

	void cleanupTestCase() {
		for (const auto client : { &_alice, &_bob }) {
			if (client->process.isRunning()) {
				ClientSession::stopClient(client->process);
			}
		}
		saveLogs();
		QFile server(QDir::current().filePath("meetingroad.server.log"));
		if (server.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			server.write(_server.output() + "\n" + QJsonDocument(_server.state()).toJson());
		}
	}

	// Both clients signed in; Carol's greeting puts the group into both chat lists.
	void signIn() {
		QVERIFY2(startClient(_alice, "alice", QPoint(0, 424)), _alice.process.output().right(4000).constData());
		QVERIFY2(startClient(_bob, "bob", QPoint(600, 424)), _bob.process.output().right(4000).constData());
		QVERIFY(AppTest::waitFor([&] { return _server.online(kAlice) && _server.online(kBob); }, kSignInWait));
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
		QTRY_COMPARE_WITH_TIMEOUT(roomCount("join", kAlice), 1, kWait);
		QCOMPARE(_rooms.count("schedule", _room, QString()), 1);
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
		QTRY_COMPARE_WITH_TIMEOUT(roomCount("join", kBob), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!meeting(_bob).isEmpty(), kWait);
		QCOMPARE(meeting(_bob).value("room").toString(), _room);
		QVERIFY(placeMeeting(_bob, QPoint(640, 0)));
	}

	// Each window shows both cameras, each tile in its owner's colour: the own camera and the
	// other member's, received through the room server.
	void bothWindowsShowTheMeeting() {
		QVERIFY(ownerColor(kAlice) != ownerColor(kBob));
		QTRY_VERIFY_WITH_TIMEOUT(showsOwnColors(_alice, { kAlice, kBob }), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(showsOwnColors(_bob, { kAlice, kBob }), kWait);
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
		QCOMPARE(roomCount("unpublish", kBob), 0);
		QCOMPARE(roomCount("mic_off", kBob), 0);
		QCOMPARE(roomCount("leave", kBob), 0);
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
		QTRY_COMPARE_WITH_TIMEOUT(roomCount("unpublish", kBob), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).value("camera").toBool(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(_alice).value("tiles").toArray(), "owner", kBob).isEmpty(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(_bob).value("tiles").toArray(), "owner", kBob).isEmpty(), kWait);

		QVERIFY(clickControl(_alice, kBob, "microphoneControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_audio_control", kAlice, kBob).size(), 1, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(roomCount("mic_off", kBob), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).value("microphone").toBool(), kWait);
		screenshot("meeting-05-bob-closed.png");

		// Opening waits for Bob's yes.
		QVERIFY(clickControl(_alice, kBob, "cameraControl"));
		QTRY_VERIFY_WITH_TIMEOUT(!box(_bob).isEmpty(), kWait);
		QCOMPARE(box(_bob).value("kind").toString(), QStringLiteral("inform"));
		QVERIFY(meeting(_bob).value("masked").toBool());
		const auto published = roomCount("publish", kBob);
		screenshot("meeting-06-bob-asked.png");
		QVERIFY(answerBox(_bob, "confirm"));
		QTRY_COMPARE_WITH_TIMEOUT(roomCount("publish", kBob), published + 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(showsOwnColors(_alice, { kAlice, kBob }), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(showsOwnColors(_bob, { kAlice, kBob }), kWait);
		QCOMPARE(roomCount("mic_on", kBob), 1); // the microphone stays closed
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
		QStringList callees;
		for (const auto &entry : body.value("callees").toArray()) {
			callees.append(entry.toObject().value("name").toString());
		}
		callees.sort();
		QCOMPARE(callees, QStringList({ kAlice, kBob, kCarol }));
		QTRY_COMPARE_WITH_TIMEOUT(invites().size(), 2, kWait);
		auto invite = invites().at(1).toObject();
		QCOMPARE(invite.value("callId").toString(), _room);
		QCOMPARE(invite.value("pushlist").toArray(), QJsonArray({ kCarol }));
		QCOMPARE(invite.value("memberlist").toArray().size(), 3);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kCarol).isEmpty(), kWait);
		QVERIFY(!member(_alice, kCarol).value("joined").toBool());

		QVERIFY(clickControl(_alice, kCarol, "membershipControl"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_call", kAlice, kCarol).size(), 2, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(invites().size(), 3, kWait);
		invite = invites().at(2).toObject();
		QCOMPARE(invite.value("pushlist").toArray(), QJsonArray({ kCarol }));
		QCOMPARE(controls("voip_call", kAlice, kBob).size(), 1); // Bob is not called again
		screenshot("meeting-08-carol-invited.png");
	}

	// The caller removes Bob after confirming: his window closes and he leaves the room; then
	// Alice leaves herself.
	void callerRemovesBobAndLeaves() {
		QVERIFY(clickControl(_alice, kBob, "membershipControl"));
		QVERIFY(answerBox(_alice, "confirm"));
		QTRY_COMPARE_WITH_TIMEOUT(controls("voip_kick", kAlice, kBob).size(), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_bob).isEmpty(), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(roomCount("leave", kBob), 1, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!member(_alice, kBob).value("joined").toBool(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(findBy(meeting(_alice).value("tiles").toArray(), "owner", kBob).isEmpty(), kWait);
		screenshot("meeting-09-bob-removed.png");

		const auto quit = meeting(_alice).value("self").toObject().value("quit").toObject();
		QVERIFY(!quit.isEmpty());
		clickScreen(centreOf(quit));
		QTRY_VERIFY_WITH_TIMEOUT(!box(_alice).isEmpty(), kWait);
		clickScreen(centreOf(box(_alice).value("confirm").toObject()));
		QTRY_VERIFY_WITH_TIMEOUT(meeting(_alice).isEmpty(), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(roomCount("leave", kAlice), 1, kWait);
		QCOMPARE(roomCount("leave", kBob), 1);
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
		QTRY_COMPARE_WITH_TIMEOUT(_rooms.count("leave", room, kAlice), 1, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(_rooms.count("leave", room, kBob), 1, kWait);
	}
};

QTEST_MAIN(MeetingRoadTest)
#include "tst_meetingroad.moc"
