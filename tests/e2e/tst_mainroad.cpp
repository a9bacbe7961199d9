// The product as a user meets it: the real client under X with a window manager, a private session
// bus with a keyring, a tray and a notification service, against the test chat server and the
// loopback storage server. Everything is typed and clicked with X input (xdotool); what the window
// shows is read from screenshots (kept in the test's folder) and from the probe the test build
// compiles into the client (tests/e2e/clientprobe.cpp).
//
// From a fresh working folder: sign in with a password on the login screens, the chat list from the
// server, a message from Bob while the window is inactive (notification, counter in the title,
// blinking tray, the new-message sound), quit and start again (the chats come back from storage,
// then what the server kept meanwhile), and log out.
#include "clientsession.h"
#include "desktopservices.h"

#include "lang/lang.h"
#include "lang/langloader.h"

#include <QLocalSocket>
#include <QWidget>
#include <QtTest>

using namespace ClientSession;

namespace {

constexpr int kSignInWait = 60000;
constexpr int kWait = 15000;
constexpr auto kAlice = "u1001";
constexpr auto kBob = "u1002";
constexpr auto kCarol = "u1003";
// Sound output of the client: OpenAL's wave back end writes what it plays to a file, in real time.
constexpr int kSoundRate = 8000;
constexpr int kSoundHeader = 44;

QJsonObject findBy(const QJsonArray &list, const QString &key, const QString &value) {
	for (const auto &entry : list) {
		if (entry.toObject().value(key).toString() == value) {
			return entry.toObject();
		}
	}
	return QJsonObject();
}

QPoint centreOf(const QJsonObject &rect) {
	return QPoint(rect.value("x").toInt() + qMin(rect.value("w").toInt() / 2, 120), rect.value("y").toInt() + rect.value("h").toInt() / 2);
}

} // namespace

class MainRoadTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _keyring;
	TestSupport::ServerProcess _tray;
	TestSupport::ServerProcess _storage;
	TestSupport::ServerProcess _client;
	ChatServer _server;
	DesktopTest::NotificationService _notifications;
	QWidget _elsewhere;
	QString _busAddress;
	QString _program;
	QString _home;
	QString _window;
	QString _probe;
	QString _sound;
	QByteArray _earlierRuns;

	QString clientLog() {
		return QString::fromUtf8(_client.output());
	}

	// What the client's window shows, from its probe; empty when it does not answer.
	QJsonObject probe() {
		QLocalSocket socket;
		socket.connectToServer(_probe);
		if (!socket.waitForConnected(3000)) {
			return QJsonObject();
		}
		socket.write("state\n");
		QByteArray line;
		while (!line.endsWith('\n') && socket.waitForReadyRead(5000)) {
			line += socket.readAll();
		}
		return QJsonDocument::fromJson(line).object();
	}

	QJsonObject chat(const QString &peer) {
		return findBy(probe().value("chats").toArray(), "peer", peer);
	}

	// Starts the client on the working folder and waits for its window.
	bool startClient(const QRegularExpression &ready) {
		auto env = AppTest::clientEnvironment(_home, _busAddress);
		env.insert("QT_QPA_PLATFORM", "xcb");
		env.insert("XDG_RUNTIME_DIR", _dir.filePath("run"));
		env.insert("PEXI_TEST_PROBE", _probe);
		env.insert("ALSOFT_DRIVERS", "wave");
		env.insert("ALSOFT_CONF", _dir.filePath("alsoft.conf"));
		_client.setEnvironment(env);
		_earlierRuns += _client.output();
		if (!_client.start(_program + "pexichat", {}, kSignInWait, 0, ready)) {
			return false;
		}
		_window = findWindow(_client.pid());
		if (_window.isEmpty()) {
			return false;
		}
		xdo({ "windowsize", "--sync", _window, "1000", "680" });
		xdo({ "windowactivate", "--sync", _window });
		return AppTest::waitFor([&] { return !probe().isEmpty(); }, kWait);
	}

	bool stopClient() {
		return ClientSession::stopClient(_client);
	}

	// Every sample the client played from byte offset on, from the wave file.
	QVector<qint16> soundSince(qint64 offset) {
		QFile file(_sound);
		QVector<qint16> result;
		if (!file.open(QIODevice::ReadOnly) || !file.seek(qMax<qint64>(offset, kSoundHeader) & ~qint64(1))) {
			return result;
		}
		const auto bytes = file.readAll();
		result.resize(bytes.size() / 2);
		memcpy(result.data(), bytes.constData(), size_t(result.size()) * 2);
		return result;
	}

	qint64 soundSize() {
		return QFileInfo(_sound).size();
	}

	QJsonArray serverRecord(const QString &name) {
		return _server.state().value(name).toArray();
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		_busAddress = AppTest::startPrivateBus(_bus);
		QVERIFY(!_busAddress.isEmpty());
		qputenv("DBUS_SESSION_BUS_ADDRESS", _busAddress.toUtf8());
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		_probe = _dir.filePath("run/probe");

		// The desktop: a keyring that keeps the password, a tray and a notification service.
		QVERIFY(DesktopTest::startKeyring(_keyring, _dir.filePath("keyring"), _busAddress));
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("DBUS_SESSION_BUS_ADDRESS", _busAddress);
		_tray.setEnvironment(env);
		QVERIFY(_tray.start("/usr/bin/python3", { TestSupport::sourcePath("tests/app/sniwatcher.py") }, 15000, 0,
			QRegularExpression("^ready$", QRegularExpression::MultilineOption)));
		QVERIFY(_notifications.registerOn(_busAddress));

		QFile alsoft(_dir.filePath("alsoft.conf"));
		QVERIFY(alsoft.open(QIODevice::WriteOnly));
		_sound = _dir.filePath("sound.wav");
		alsoft.write(QStringLiteral("[general]\ndrivers = wave\nfrequency = %1\nchannels = mono\nsample-type = int16\n"
			"[wave]\nfile = %2\n").arg(kSoundRate).arg(_sound).toUtf8());
		alsoft.close();

		// The storage server behind the attachments, and the chat server that points there.
		const auto storagePort = TestSupport::freeLoopbackPort();
		QVERIFY(_storage.start("/usr/bin/python3", { TestSupport::sourcePath("tests/cloudfile/cloudserver.py"),
			"--port", QString::number(storagePort), "--data", _dir.filePath("storage") }, 15000, 0, QRegularExpression("READY")));
		QVERIFY2(_server.start(_dir.filePath("server"), { "--storage", QStringLiteral("http://127.0.0.1:%1").arg(storagePort) }),
			_server.output().constData());
		_program = _server.programFolder(_dir.filePath("program"));
		QVERIFY(!_program.isEmpty());

		// The client of a fresh working folder speaks its default language: the test reads its
		// texts from the same file.
		const LangFileLoader chinese(":/langs/lang_zh.strings", LangKeyRequest(), ":/langs/lang_zh_cover.strings");
		QVERIFY(chinese.errorText().isEmpty());
		_home = _dir.filePath("home");
		QVERIFY(QDir().mkpath(_home));

		_elsewhere.setWindowTitle("Elsewhere");
		_elsewhere.resize(300, 200);
		_elsewhere.move(900, 700);
	}

	void cleanupTestCase() {
		if (_client.isRunning()) {
			stopClient();
		}
		QFile log(QDir::current().filePath("mainroad.client.log"));
		if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			log.write(_earlierRuns + _client.output());
		}
	}

	// A fresh working folder shows the login screens; the account and its password typed there
	// sign in, and the password is in no log.
	void signInWithPassword() {
		// Held by the server while nobody is signed in: the chat list learns of it from the server.
		QVERIFY(!_server.control({ { "action", "store" }, { "from", kCarol }, { "to", kAlice },
			{ "body", "Minutes of the Monday meeting" } }).value("id").toString().isEmpty());
		QVERIFY2(startClient(QRegularExpression("Application Info: showing\\.")), _client.output().right(4000).constData());
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("screen").toString(), QStringLiteral("intro"), kWait);
		screenshot("road-01-login.png");

		// Enter on the first page; the password to be kept (a click that leaves the focus in the
		// account field), the account, Enter, the password, Enter.
		key("Return");
		QJsonObject keep;
		QVERIFY(AppTest::waitFor([&] {
			keep = findBy(probe().value("buttons").toArray(), "text", lang(lng_signin_store_password));
			return !keep.isEmpty();
		}, kWait));
		QVERIFY(!keep.value("checked").toBool());
		click(_window, centreOf(keep));
		QTRY_VERIFY_WITH_TIMEOUT(findBy(probe().value("buttons").toArray(), "text", lang(lng_signin_store_password))
			.value("checked").toBool(), kWait);
		type("1001");
		key("Return");
		type("alice-pass");
		screenshot("road-02-password-typed.png");
		key("Return");
		QVERIFY2(AppTest::waitFor([&] { return _server.online(kAlice); }, kSignInWait), _client.output().right(6000).constData());
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("screen").toString(), QStringLiteral("main"), kWait);
		QCOMPARE(probe().value("self").toString(), QString(kAlice));
		QVERIFY(!clientLog().contains("alice-pass"));
		QVERIFY(!AppTest::logText(_home).contains("alice-pass"));
	}

	// The chat list: first what the working folder holds (nothing yet), then the chats the server
	// reports, with the message it kept and its unread count, drawn as a row.
	void chatListLoads() {
		QVERIFY(AppTest::waitFor([&] { return clientLog().contains("recv dialogs from local."); }, kWait));
		QVERIFY(AppTest::waitFor([&] {
			for (const auto &iq : serverRecord("iqs")) {
				if (iq.toString().startsWith("changedmessagesync#")) {
					return true;
				}
			}
			return false;
		}, kWait));
		QTRY_VERIFY_WITH_TIMEOUT(!chat(kCarol).isEmpty(), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chat(kCarol).value("last").toObject().value("text").toString(),
			QStringLiteral("Minutes of the Monday meeting"), kWait);
		QCOMPARE(chat(kCarol).value("unread").toInt(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(!findBy(probe().value("rows").toArray(), "peer", kCarol).isEmpty(), kWait);
		screenshot("road-03-chat-list.png");
	}

	// Bob writes while another window is active: a desktop notification names him, the title
	// carries the unread count, the tray icon blinks and the new-message sound plays.
	void messageWhileInactive() {
		_elsewhere.show();
		QVERIFY(QTest::qWaitForWindowExposed(&_elsewhere));
		xdo({ "windowactivate", "--sync", QString::number(_elsewhere.winId()) });
		QTRY_VERIFY_WITH_TIMEOUT(!probe().value("active").toBool(), kWait);
		const auto shownBefore = _notifications.shown.size();
		const auto soundFrom = soundSize();

		const auto text = QStringLiteral("Grüße aus Zürich — 你好 ✓");
		const auto sent = _server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice }, { "body", text } });
		QCOMPARE(sent.value("online").toInt(), 1);
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("text").toString(), text, kWait);

		QTRY_VERIFY_WITH_TIMEOUT(_notifications.shown.size() > shownBefore, kWait);
		const auto shown = _notifications.shown.back();
		QCOMPARE(shown.summary, lang(lng_app_title));
		QCOMPARE(shown.body, QStringLiteral("Bob %1").arg(lang(lng_in_single_msg_recv)));
		QVERIFY(!shown.body.contains(text)); // who wrote, never what

		const auto unread = probe().value("unread").toInt();
		QVERIFY(unread >= 2); // Carol's and Bob's
		QTRY_COMPARE_WITH_TIMEOUT(windowName(_window), QStringLiteral("%1 (%2)").arg(lang(lng_app_title)).arg(unread), kWait);
		QVERIFY(probe().value("trayBlinking").toBool());
		QVERIFY(_tray.output().contains("item "));

		QVERIFY2(AppTest::waitFor([&] {
			for (const auto sample : soundSince(soundFrom)) {
				if (qAbs(int(sample)) > 500) {
					return true;
				}
			}
			return false;
		}, kWait), "no sound was played");
		screenshot("road-04-message-while-inactive.png");
		_elsewhere.hide();
	}

	// Quitting and starting again: the chats come back from the working folder before the server
	// is asked, and what the server kept meanwhile arrives after. The password was kept: no login.
	void restart() {
		QVERIFY(stopClient());
		QVERIFY(AppTest::waitFor([&] { return !_server.online(kAlice); }, kWait));
		QVERIFY(!_server.control({ { "action", "store" }, { "from", kCarol }, { "to", kAlice },
			{ "body", "And the slides, while you were away" } }).value("id").toString().isEmpty());

		QVERIFY2(startClient(QRegularExpression("recv dialogs from local\\.")), _client.output().right(4000).constData());
		const auto early = probe();
		QVERIFY2(!findBy(early.value("chats").toArray(), "peer", kBob).isEmpty(), QJsonDocument(early).toJson().constData());
		QVERIFY(!findBy(early.value("chats").toArray(), "peer", kCarol).isEmpty());
		QVERIFY(AppTest::waitFor([&] { return _server.online(kAlice); }, kSignInWait));
		QTRY_COMPARE_WITH_TIMEOUT(chat(kCarol).value("last").toObject().value("text").toString(),
			QStringLiteral("And the slides, while you were away"), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chat(kBob).value("last").toObject().value("text").toString(),
			QStringLiteral("Grüße aus Zürich — 你好 ✓"), kWait);
		screenshot("road-10-restarted.png");
	}

	// Log out from the settings page: the login screens again, the server sees the user go.
	void logOut() {
		const auto settings = findBy(probe().value("buttons").toArray(), "text", lang(lng_menu_settings));
		QVERIFY2(!settings.isEmpty(), QJsonDocument(probe().value("buttons").toArray()).toJson().constData());
		click(_window, centreOf(settings));
		QJsonObject logout;
		QVERIFY(AppTest::waitFor([&] {
			logout = findBy(probe().value("buttons").toArray(), "text", lang(lng_settings_logout));
			return !logout.isEmpty();
		}, kWait));
		// The button is at the end of the page: scroll the page there first.
		xdo({ "mousemove", "--window", _window, "500", "400" });
		for (auto i = 0; i != 30; ++i) {
			xdo({ "click", "5" });
		}
		QTest::qWait(500);
		logout = findBy(probe().value("buttons").toArray(), "text", lang(lng_settings_logout));
		QVERIFY(!logout.isEmpty());
		screenshot("road-11-settings.png");
		click(_window, centreOf(logout));
		QTest::qWait(500);
		screenshot("road-12-logout-asked.png");
		key("Return");
		QVERIFY(AppTest::waitFor([&] { return !_server.online(kAlice); }, kWait));
		QTRY_COMPARE_WITH_TIMEOUT(probe().value("screen").toString(), QStringLiteral("intro"), kWait);
		QCOMPARE(probe().value("self").toString(), QString());
		screenshot("road-13-logged-out.png");
		QVERIFY(stopClient());
	}
};

QTEST_MAIN(MainRoadTest)
#include "tst_mainroad.moc"
