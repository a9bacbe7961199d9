#pragma once

// What the meeting roads share: three real clients under X with a window manager, signed in
// through the token service of the test chat server, which names Janus as the meeting service; all
// in the test's own network (Janus never offers a loopback address for the media). Each client's
// microphone is a tone of its own and its speaker a null sink of a private sound server; each
// camera is the test source in its owner's colour. The road's helpers read what the windows show
// from each client's probe and the screen, click with X input and listen to the speakers.

#include "meetingscreens.h"
#include "roadclient.h"

#include "meetingtestsupport.h"
#include "meetingnet.h"

#include "core/types.h"
#include "lang/lang.h"

#include <QLocalSocket>
#include <QWidget>
#include <QtTest>

namespace MeetingRoad {

using namespace ClientSession;
using namespace RoadClient;
using namespace MeetingScreens;

// Each member's microphone: a tone of its own.
inline int toneOf(const QString &user) {
	return user == kAlice ? 440 : user == kBob ? 880 : 1320;
}

class Road : public QObject {
public:
	// name: the start of the files a road leaves in the current folder (logs, screenshots).
	explicit Road(const QString &name) : _name(name) {
	}

protected:
	QString _name;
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
			client->saveLog(_name);
		}
	}

	// The three clients signed in; Carol's greeting puts the group into Alice's and Bob's chat lists.
	void signInAll() {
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

	// The window manager, the sound server, Janus and the chat server that names it (with config's
	// serverConfig's keys in place of its own: accounts, friends, groups); the clients' program.
	void setUpRoad(const QJsonObject &serverConfig = QJsonObject()) {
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
		QStringList arguments{ "--three", _janus.address(), "--three-keys", _janus.keysFile(),
			"--token-service", QStringLiteral("%1=%2").arg(_alice.tokenPort).arg(kAlice),
			"--token-service", QStringLiteral("%1=%2").arg(_bob.tokenPort).arg(kBob),
			"--token-service", QStringLiteral("%1=%2").arg(_carol.tokenPort).arg(kCarol) };
		if (!serverConfig.isEmpty()) {
			QFile file(_dir.filePath("server-config.json"));
			QVERIFY(file.open(QIODevice::WriteOnly));
			file.write(QJsonDocument(serverConfig).toJson());
			arguments << "--config" << file.fileName();
		}
		QVERIFY2(_server.start(_dir.filePath("server"), arguments), _server.output().constData());
		_program = _server.programFolder(_dir.filePath("program"));
		QVERIFY(!_program.isEmpty());
	}

	void tearDownRoad() {
		for (const auto client : { &_alice, &_bob, &_carol }) {
			if (client->process.isRunning()) {
				ClientSession::stopClient(client->process);
			}
		}
		saveLogs();
		QFile server(QDir::current().filePath(_name + ".server.log"));
		if (server.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			server.write(_server.output() + "\n" + QJsonDocument(_server.state()).toJson());
		}
		QFile janus(QDir::current().filePath(_name + ".janus.log"));
		if (janus.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			janus.write(_janus.log());
		}
	}
};

} // namespace MeetingRoad
