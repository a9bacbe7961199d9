#include "apptestsupport.h"

#include "core/settings.h"
#include "core/types.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"

#include <QtTest>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <csignal>
#include <sys/stat.h>

namespace {

int mode(const QString &path) {
	struct stat st = {};
	::stat(QFile::encodeName(path).constData(), &st);
	return int(st.st_mode & 0777);
}

const QRegularExpression kShown(QStringLiteral("Not using Unity Launcher count\\."));

} // namespace

// The desktop's screen saver service: it only records who asked to keep the screen on.
class FakeScreenSaver : public QObject {
	Q_OBJECT
	Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
	QStringList inhibitedBy;

public slots:
	uint Inhibit(const QString &application, const QString &reason) {
		Q_UNUSED(reason);
		inhibitedBy.push_back(application);
		return 1;
	}
	void UnInhibit(uint cookie) {
		Q_UNUSED(cookie);
	}
	void SimulateUserActivity() {
	}
};

// Runs the real client program under X: it must come up, show its window and end cleanly.
class StartStopTest : public QObject {
	Q_OBJECT

private:
	// For the settings file this test writes.
	InitOpenSSL _openssl;
	TestSupport::ServerProcess _bus;
	QString _busAddress;

	QProcessEnvironment environment(const QString &home, quint16 tokenPort = 0) const {
		return AppTest::clientEnvironment(home, _busAddress, tokenPort);
	}

	// Starts the client and waits until its window was shown; false when it did not get there.
	bool startShown(TestSupport::ServerProcess &client, const QString &home, const QStringList &arguments,
			QProcessEnvironment env = QProcessEnvironment()) {
		client.setEnvironment(env.isEmpty() ? environment(home) : env);
		return client.start(AppTest::clientPath(), arguments, TestSupport::scaledMs(30000), 0, kShown);
	}

	// Ends the client with a signal; true when it ended normally with 0.
	bool stopWith(TestSupport::ServerProcess &client, int signal) {
		::kill(pid_t(client.pid()), signal);
		return AppTest::waitFor([&] { return !client.isRunning(); }, TestSupport::scaledMs(15000));
	}

private slots:
	void initTestCase() {
		_busAddress = AppTest::startPrivateBus(_bus);
		QVERIFY(!_busAddress.isEmpty());
	}

	void quitsCleanlyOnSignal_data() {
		QTest::addColumn<int>("signal");
		QTest::addColumn<QStringList>("arguments");
		QTest::newRow("SIGTERM") << int(SIGTERM) << QStringList{ "-testmode" };
		QTest::newRow("SIGINT, lone access token") << int(SIGINT) << QStringList{ "tok-0123456789abcdef" };
	}

	// The client writes its debug log in the per-user data folder, readable by the user alone, lists
	// its arguments but never an access token, and ends with 0 on the signal.
	void quitsCleanlyOnSignal() {
		QFETCH(int, signal);
		QFETCH(QStringList, arguments);
		TestSupport::TempDir home;
		TestSupport::ServerProcess client;
		QVERIFY2(startShown(client, home.path(), arguments), client.output().constData());
		QVERIFY(stopWith(client, signal));
		QVERIFY2(client.output().contains("PexiChat done, result: 0"), client.output().right(2000).constData());

		const auto dataFolder = home.path() + QStringLiteral("/.Dorvatine Desktop");
		QCOMPARE(mode(dataFolder), 0700);
		QCOMPARE(mode(dataFolder + QStringLiteral("/DebugLogs")), 0700);
		const auto log = AppTest::logText(home.path());
		const auto lines = log.split('\n', Qt::SkipEmptyParts);
		auto started = -1;
		for (int i = 0; i < lines.size(); ++i) {
			if (lines[i].contains("Application Info: App started, version 2.2.18 dev, exe dir: /")) {
				started = i;
				break;
			}
		}
		QVERIFY2(started > 0, qPrintable(log));
		// The language is read on a thread of its own while Qt starts; its line is the main
		// thread's, written before the start's own lines, which nothing may come between.
		const auto language = lines.indexOf(QRegularExpression(QStringLiteral(".*language -?\\d+ \\(.*")));
		QVERIFY2(language >= 0 && language < started, qPrintable(log));
		QVERIFY(lines[started + 1].contains("Application Info: started in debug mode"));
		QVERIFY(lines[started + 2].contains(QRegularExpression("Argument: /.*/pexichat \\(main\\.cpp : \\d+\\)$")));
		const auto argumentLines = lines.filter("Argument: ");
		if (arguments.front().startsWith("tok-")) {
			QCOMPARE(argumentLines.size(), 1);
			QVERIFY(!log.contains(arguments.front()));
		} else {
			QCOMPARE(argumentLines.size(), 1 + arguments.size());
		}
		for (const auto &expected : {
				"register QDBusConnection service",
				"Application Info: connecting local socket to /tmp/",
				"Application Info: this is the only instance of PexiChat, starting server and app..",
				"Application Info: starting app..",
				"Application manual login.",
				"Application Info: PexiChat done, result: 0" }) {
			QVERIFY2(log.contains(expected), expected);
		}
	}

	// The window of a started client, seen from outside: a top-level window named after the program
	// on the screen, drawn in the window colour. The screenshot stays in the test folder.
	void showsMainWindow() {
		TestSupport::TempDir home;
		TestSupport::ServerProcess client;
		QVERIFY2(startShown(client, home.path(), { "tok-window" }), client.output().constData());
		QProcess tree;
		QVERIFY(AppTest::waitFor([&] {
			tree.start("xwininfo", { "-root", "-tree" });
			tree.waitForFinished(5000);
			return tree.readAllStandardOutput().contains("\"PexiChat\"");
		}, 10000));
		QTest::qWait(500);
		const auto screen = QGuiApplication::primaryScreen();
		QVERIFY(screen);
		const auto shot = screen->grabWindow(0).toImage();
		QVERIFY(shot.save(QDir::current().filePath("app_main_window.png")));
		// The window's default place: 1000 x 620 centred on the 1280 x 1024 screen.
		const auto inside = QColor(shot.pixel(640 - 400, 512 - 200));
		QCOMPARE(inside, QColor(Qt::white));
		const auto outside = QColor(shot.pixel(20, 20));
		QVERIFY(outside != QColor(Qt::white));
		QVERIFY(stopWith(client, SIGTERM));
	}

	// On an X server that offers OpenGL the first window still loads no GL driver. A first start
	// registers the desktop entry beside the start; a stop right after the window shows waits for
	// it, so the entry is there afterwards.
	void firstStartOnX() {
		TestSupport::TempDir home;
		QVERIFY(QDir(home.path()).mkpath(".local/share"));
		auto env = environment(home.path());
		env.insert("QT_QPA_PLATFORM", "xcb");
		env.remove("QT_XCB_GL_INTEGRATION");
		TestSupport::ServerProcess client;
		QVERIFY2(startShown(client, home.path(), { "-testmode" }, env), client.output().constData());
		QFile maps(QStringLiteral("/proc/%1/maps").arg(client.pid()));
		QVERIFY(maps.open(QIODevice::ReadOnly));
		const auto mapped = QString::fromUtf8(maps.readAll());
		for (const auto driver : { "libGLX_mesa", "_dri.so", "libxcb-glx", "libqxcb-glx-integration" }) {
			QVERIFY2(!mapped.contains(QLatin1String(driver)), driver);
		}
		QVERIFY(stopWith(client, SIGTERM));
		QVERIFY2(client.output().contains("PexiChat done, result: 0"), client.output().right(2000).constData());
		// The token request's thread starts before the application object: Qt's main thread stays main's.
		QVERIFY(!client.output().contains("not created in the main() thread"));
		if (!QStandardPaths::findExecutable("desktop-file-install").isEmpty()) {
			QVERIFY(QFileInfo::exists(home.path() + "/.local/share/applications/dorvatinedesktop.desktop"));
		}
	}

	// The desktop entry is registered once the window shows; a first start that ends before its
	// window shows still registers it before it ends.
	void registersWhenEndedBeforeWindow() {
		if (QStandardPaths::findExecutable("desktop-file-install").isEmpty()) {
			QSKIP("desktop-file-install is not installed");
		}
		TestSupport::TempDir home;
		QVERIFY(QDir(home.path()).mkpath(".local/share"));
		TestSupport::ServerProcess client;
		client.setEnvironment(environment(home.path()));
		QVERIFY2(client.start(AppTest::clientPath(), { "-testmode" }, 30000, 0,
			QRegularExpression(QStringLiteral("connecting local socket"))), client.output().constData());
		QVERIFY(stopWith(client, SIGTERM));
		QVERIFY2(client.output().contains("PexiChat done, result: 0"), client.output().right(2000).constData());
		QVERIFY(QFileInfo::exists(home.path() + "/.local/share/applications/dorvatinedesktop.desktop"));
	}

	// The language the settings file holds is the one loaded; without one the client starts in
	// Chinese.
	void startupLanguage_data() {
		QTest::addColumn<int>("stored");
		QTest::addColumn<int>("expected");
		QTest::newRow("nothing stored") << -2 << 1;
		QTest::newRow("English stored") << 0 << 0;
		QTest::newRow("Chinese stored") << 1 << 1;
	}

	void startupLanguage() {
		QFETCH(int, stored);
		QFETCH(int, expected);
		TestSupport::TempDir home;
		if (stored != -2) {
			// A settings file as an earlier run of the client wrote it.
			const auto working = AppTest::workingFolder(home.path());
			QVERIFY(QDir().mkpath(working));
			cSetWorkingDir(working);
			cSetLang(stored);
			Local::readSettings();
			Local::finish();
			Local::internal::resetState();
			cSetWorkingDir(QString());
			QVERIFY(!QDir(working + "zdata").entryList({ "settings*" }, QDir::Files).isEmpty());
		}
		TestSupport::ServerProcess client;
		QVERIFY2(startShown(client, home.path(), { "tok-lang" }), client.output().constData());
		QVERIFY(stopWith(client, SIGTERM));
		const auto log = AppTest::logText(home.path());
		QVERIFY2(log.contains(QStringLiteral("language %1 (").arg(expected)), qPrintable(log));
		QVERIFY(!log.contains("Lang load errors"));
	}

	// The input-method module is chosen before Qt starts: fcitx and ibus stay, GTK's choice is
	// followed, anything else becomes fcitx.
	void inputMethod_data() {
		QTest::addColumn<QString>("qtModule");
		QTest::addColumn<QString>("gtkModule");
		QTest::addColumn<QString>("expected");
		QTest::newRow("nothing set") << QString() << QString() << "IM force set fcitx module";
		QTest::newRow("GTK's ibus") << QString() << "ibus" << "IM user GTK module";
		QTest::newRow("xim") << "xim" << "ibus" << "IM is QT module but not fcitx and ibus, force set fcitx";
		QTest::newRow("ibus") << "ibus" << QString() << QString();
	}

	void inputMethod() {
		QFETCH(QString, qtModule);
		QFETCH(QString, gtkModule);
		QFETCH(QString, expected);
		TestSupport::TempDir home;
		auto env = environment(home.path());
		env.remove("QT_IM_MODULE");
		env.remove("GTK_IM_MODULE");
		if (!qtModule.isEmpty()) {
			env.insert("QT_IM_MODULE", qtModule);
		}
		if (!gtkModule.isEmpty()) {
			env.insert("GTK_IM_MODULE", gtkModule);
		}
		TestSupport::ServerProcess client;
		QVERIFY2(startShown(client, home.path(), { "tok-im" }, env), client.output().constData());
		QVERIFY(stopWith(client, SIGTERM));
		const auto output = QString::fromUtf8(client.output());
		QCOMPARE(output.contains("IM not is QT module"), qtModule.isEmpty());
		if (expected.isEmpty()) {
			QVERIFY(!output.contains("IM force set") && !output.contains("IM user GTK module"));
		} else {
			QVERIFY2(output.contains(expected), qPrintable(output.left(3000)));
		}
	}

	// "-cleanup" and "-fixprevious" run their task and end with 0 before any log file exists.
	void oneShotTasks_data() {
		QTest::addColumn<QStringList>("arguments");
		QTest::newRow("cleanup after other options") << QStringList{ "-testmode", "-cleanup" };
		QTest::newRow("fixprevious") << QStringList{ "-fixprevious", "-cleanup" };
	}

	void oneShotTasks() {
		QFETCH(QStringList, arguments);
		TestSupport::TempDir home;
		QProcess client;
		client.setProcessEnvironment(environment(home.path()));
		client.start(AppTest::clientPath(), arguments);
		QVERIFY(client.waitForFinished(20000));
		QCOMPARE(client.exitStatus(), QProcess::NormalExit);
		QCOMPARE(client.exitCode(), 0);
		QVERIFY(!QDir(AppTest::workingFolder(home.path()) + "DebugLogs").exists());
	}

	// The video start keeps the screen saver off while the client runs (calls depend on it).
	void screenSaverKeptOff() {
		const auto name = QStringLiteral("screensaver");
		{
			auto bus = QDBusConnection::connectToBus(_busAddress, name);
			FakeScreenSaver saver;
			QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
				QDBusConnection::ExportAllSlots));
			QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
			TestSupport::TempDir home;
			auto env = environment(home.path());
			env.insert("QT_QPA_PLATFORM", "xcb");
			env.remove("SDL_VIDEODRIVER");
			TestSupport::ServerProcess client;
			QVERIFY2(startShown(client, home.path(), { "-testmode" }, env), client.output().constData());
			QTRY_VERIFY_WITH_TIMEOUT(!saver.inhibitedBy.isEmpty(), 10000);
			QVERIFY(stopWith(client, SIGTERM));
			bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
		}
		QDBusConnection::disconnectFromBus(name);
	}

	void videoInitFailure() {
		TestSupport::TempDir home;
		auto env = environment(home.path());
		env.insert("SDL_VIDEODRIVER", "no-such-driver");
		QProcess client;
		client.setProcessEnvironment(env);
		client.start(AppTest::clientPath(), { "tok-x" });
		QVERIFY(client.waitForFinished(20000));
		QCOMPARE(client.exitCode(), 1);
		QVERIFY(client.readAllStandardOutput().contains("Unable to init SDL: "));
	}

	// A crash of the running client leaves its dump and record line; the next start removes them.
	void crashLeavesDumpUntilNextStart() {
		TestSupport::TempDir home;
		auto env = environment(home.path());
		// As in the shipped program, the signal reaches the crash handler and nothing else.
		env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":handle_segv=0");
		const auto dumps = home.path() + QStringLiteral("/.Dorvatine Desktop/zdata/dumps/");
		TestSupport::ServerProcess client;
		QVERIFY2(startShown(client, home.path(), { "-testmode" }, env), client.output().constData());
		::kill(pid_t(client.pid()), SIGSEGV);
		QVERIFY(AppTest::waitFor([&] { return !client.isRunning(); }, 15000));
		QVERIFY2(client.output().contains("PexiChatCrashReporter ShowDumpResults :"), client.output().right(2000).constData());
		QCOMPARE(QDir(dumps).entryList({ "*.dmp" }, QDir::Files).size(), 1);
		QFile record(dumps + "crash.log");
		QVERIFY(record.open(QIODevice::ReadOnly));
		QVERIFY(record.readAll().startsWith("08notlogin23"));
		QFile counter(home.path() + QStringLiteral("/.Dorvatine Desktop/zdata/crashCount.log"));
		QVERIFY(counter.open(QIODevice::ReadOnly));
		QCOMPARE(counter.readAll(), QByteArray("1"));

		TestSupport::ServerProcess again;
		QVERIFY2(startShown(again, home.path(), { "-testmode" }, env), again.output().constData());
		QVERIFY(!QFileInfo::exists(dumps));
		QVERIFY(stopWith(again, SIGTERM));
	}

	// Without a token the client asks the token service on the loopback address, waits for it a
	// bounded time, and starts in every case; the token itself is never logged.
	void tokenService_data() {
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QString>("expected");
		QTest::newRow("answers") << "answer" << QStringList() << "request ketrova token result:12";
		QTest::newRow("stalls") << "stall" << QStringList() << "request ketrova token failed, request error:5";
		QTest::newRow("down") << "down" << QStringList() << "request ketrova token failed, request error:1";
		QTest::newRow("token on the command line") << "answer" << QStringList{ "tok-arg" } << QString();
	}

	void tokenService() {
		QFETCH(QString, mode);
		QFETCH(QStringList, arguments);
		QFETCH(QString, expected);
		const auto token = QStringLiteral("tok-Zq81-x\r\n");
		// The service on a port of its own; "down" leaves that port empty.
		const auto port = TestSupport::freeLoopbackPort();
		QVERIFY(port != 0);
		TestSupport::ServerProcess service;
		if (mode != "down") {
			QVERIFY2(service.start("/usr/bin/python3",
				{ TestSupport::sourcePath("tests/app/token_http.py"), QString::number(port), mode, token },
				10000, port, QRegularExpression("^ready$", QRegularExpression::MultilineOption)),
				service.output().constData());
		}
		TestSupport::TempDir home;
		TestSupport::ServerProcess client;
		QVERIFY2(startShown(client, home.path(), arguments, environment(home.path(), port)),
			client.output().constData());
		QVERIFY(stopWith(client, SIGTERM));
		const auto log = AppTest::logText(home.path());
		if (expected.isEmpty()) {
			QVERIFY(!log.contains("request ketrova token"));
			QVERIFY(!service.output().contains("GET"));
		} else {
			QVERIFY2(log.contains(expected), qPrintable(log));
		}
		if (mode == "answer" && arguments.isEmpty()) {
			QCOMPARE(service.output().count("GET /?"), 1);
		}
		QVERIFY(log.contains("Application Info: starting app.."));
		QVERIFY(!log.contains("tok-Zq81"));
	}

	// The desktop's token service on the session bus is asked while Qt and the styles start: a slow
	// answer holds back only the first instance's look at the token, which it still takes (no
	// loopback request follows), and the token stands in no output. Whether the answer comes before
	// or after the styles' start is a matter of speed (under the emulator the start takes longer
	// than the answer); that the app starts only once it has the answer is not.
	void slowBusTokenService() {
		TestSupport::ServerProcess service;
		auto serviceEnv = QProcessEnvironment::systemEnvironment();
		serviceEnv.insert("DBUS_SESSION_BUS_ADDRESS", _busAddress);
		service.setEnvironment(serviceEnv);
		QVERIFY2(service.start("/usr/bin/python3",
			{ TestSupport::sourcePath("tests/core/token_service.py"), "slow", "tok-Bus7-q" },
			15000, 0, QRegularExpression("^ready$", QRegularExpression::MultilineOption)),
			service.output().constData());
		const auto port = TestSupport::freeLoopbackPort();
		QVERIFY(port != 0);
		TestSupport::TempDir home;
		TestSupport::ServerProcess client;
		QVERIFY2(startShown(client, home.path(), {}, environment(home.path(), port)), client.output().constData());
		QVERIFY(stopWith(client, SIGTERM));
		const auto output = QString::fromUtf8(client.output());
		const auto inited = output.indexOf("Application Info: inited..");
		const auto answered = output.indexOf("dbus connect token server success:10");
		const auto startedApp = output.indexOf("Application Info: starting app..");
		QVERIFY2(inited >= 0 && answered >= 0 && startedApp >= 0, qPrintable(output.right(3000)));
		QVERIFY2(answered < startedApp && inited < startedApp, qPrintable(output.left(startedApp + 200)));
		const auto log = AppTest::logText(home.path());
		QVERIFY(log.contains("Application Info: starting app.."));
		QVERIFY(!log.contains("request ketrova token"));
		QVERIFY(!output.contains("tok-Bus7") && !log.contains("tok-Bus7"));
	}
};

QTEST_MAIN(StartStopTest)
#include "tst_startstop.moc"
