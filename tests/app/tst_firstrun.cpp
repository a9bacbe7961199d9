// What a newcomer meets: the whole client under X with a window manager, against the test chat
// server. Every way an access token reaches the client signs in; a failed sign-in or discovery is
// told in words on the login screen; the try command starts the server and one or two clients
// that go online. Screenshots stay in the test's folder.
#include "apptestsupport.h"
#include "clientsession.h"
#include "screenwords.h"

#include "core/settings.h"
#include "core/types.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"

#include <QDirIterator>
#include <QtTest>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QScreen>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSignInWait = 90000;

QJsonObject getState(quint16 controlPort) {
	QNetworkAccessManager network;
	auto reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/state").arg(controlPort))));
	QEventLoop loop;
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	QTimer::singleShot(10000, &loop, &QEventLoop::quit);
	loop.exec();
	const auto result = QJsonDocument::fromJson(reply->readAll()).object();
	reply->deleteLater();
	return result;
}

// The users the server has signed in, bound and available.
QStringList online(quint16 controlPort) {
	QStringList result;
	for (const auto &user : getState(controlPort).value("online").toArray()) {
		result.push_back(user.toString());
	}
	return result;
}

bool writeFile(const QString &path, const QByteArray &data) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

using AppTest::entriesBelow;
using AppTest::environmentOf;
using AppTest::processesOf;

// The names in the temporary folder (and the runtime folder Qt and the client fall back to
// there) that start as the client's single-instance names (prefix), and the try route's short
// runtime folders that were not there before.
QStringList tmpTraces(const QString &prefix, const QStringList &before) {
	QStringList result;
	const auto user = QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("root") : qgetenv("USER"));
	for (const auto &place : { QStringLiteral("/tmp"), QStringLiteral("/tmp/runtime-") + user }) {
		for (const auto &name : QDir(place).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
			const auto path = place + '/' + name;
			if (name.startsWith(prefix) || (name.startsWith(QLatin1String("pexi-try.")) && !before.contains(path))) {
				result.push_back(path);
			}
		}
	}
	return result;
}

QStringList tryFolders() {
	QStringList result;
	for (const auto &name : QDir(QStringLiteral("/tmp")).entryList({ QStringLiteral("pexi-try.*") }, QDir::Dirs | QDir::Hidden)) {
		result.push_back(QStringLiteral("/tmp/") + name);
	}
	return result;
}

// The route's logs in its data folder that someone else could read.
QStringList openLogs(const QString &data) {
	QStringList result;
	for (const auto &name : QDir(data).entryList({ QStringLiteral("*.log") }, QDir::Files | QDir::Hidden)) {
		struct stat status = {};
		const auto path = QFile::encodeName(data + '/' + name);
		if (::stat(path.constData(), &status) != 0 || (status.st_mode & 077)) {
			result.push_back(name + QStringLiteral(" (%1)").arg(status.st_mode & 0777, 3, 8, QLatin1Char('0')));
		}
	}
	return result;
}

} // namespace

class FirstRunTest : public QObject {
	Q_OBJECT

private:
	// For the settings file the failure tests write.
	InitOpenSSL _openssl;
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _tokenBus;
	TestSupport::ServerProcess _server;
	QString _busAddress;
	QString _tokenBusAddress;
	QJsonObject _description;
	quint16 _tokenServicePort = 0;

	quint16 controlPort() const {
		return quint16(_description.value("control_port").toInt());
	}

	void control(const QJsonObject &command) {
		QNetworkAccessManager network;
		QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control").arg(controlPort())));
		request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
		auto reply = network.post(request, QJsonDocument(command).toJson(QJsonDocument::Compact));
		QEventLoop loop;
		connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
		QTimer::singleShot(10000, &loop, &QEventLoop::quit);
		loop.exec();
		reply->deleteLater();
	}

	// A program folder with the client and, beside it, the deployment and a server-host file.
	QString programFolder(const QString &name, const QByteArray &serverHost) {
		const auto folder = _dir.filePath(name) + '/';
		QDir().mkpath(folder);
		QFile::remove(folder + "pexichat");
		if (::link(QFile::encodeName(AppTest::clientPath()).constData(), QFile::encodeName(folder + "pexichat").constData()) != 0
				&& !QFile::copy(AppTest::clientPath(), folder + "pexichat")) {
			return QString();
		}
		if (!AppTest::linkClientModules(folder)) {
			return QString();
		}
		QFile::remove(folder + "deployment.json");
		if (!QFile::copy(_dir.filePath("server/deployment.json"), folder + "deployment.json")
				|| !writeFile(folder + "server_host", serverHost + "\n")) {
			return QString();
		}
		return folder;
	}

	QProcessEnvironment clientEnvironment(const QString &home, const QString &bus, quint16 tokenPort) const {
		auto env = AppTest::clientEnvironment(home, bus, tokenPort);
		env.insert("QT_QPA_PLATFORM", "xcb");
		return env;
	}

	// Until the client has shown its window, whatever it shows in it.
	bool startShown(TestSupport::ServerProcess &client, const QString &program, const QStringList &arguments,
			const QProcessEnvironment &env) {
		client.setEnvironment(env);
		return client.start(program + "pexichat", arguments, 60000, 0,
			QRegularExpression(QStringLiteral("Application Info: showing\\.")));
	}

	bool stop(TestSupport::ServerProcess &client) {
		::kill(pid_t(client.pid()), SIGTERM);
		return AppTest::waitFor([&] { return !client.isRunning(); }, 20000)
			&& client.output().contains("PexiChat done, result: 0");
	}

	// An X server of the given size on a display of its own, with a window manager; its name, or
	// empty when it did not start.
	QString startXServer(TestSupport::ServerProcess &xserver, TestSupport::ServerProcess &windowManager,
		const QSize &size) {
		const auto screenArgument = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
		// The number comes on a line of its own, after whatever Xvfb said about the displays it found
		// taken on its way (its messages share the stream).
		static const QRegularExpression number("^(\\d+)\\n", QRegularExpression::MultilineOption);
		// Without a reset when the last client leaves: the window manager's start ended now and
		// then without it, most likely reset under it when its probe (xprop), leaving before the
		// window manager was connected, was the server's last client.
		if (!xserver.start("Xvfb", { "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", screenArgument },
				15000, 0, number)) {
			return QString();
		}
		const auto display = QStringLiteral(":") + number.match(QString::fromLatin1(xserver.output())).captured(1);
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("DISPLAY", display);
		windowManager.setEnvironment(env);
		const auto started = windowManager.start("openbox", { "--sm-disable" }, 15000, 0, QRegularExpression(), [&] {
			QProcess probe;
			probe.setProcessEnvironment(env);
			probe.start("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" });
			probe.waitForFinished(5000);
			return probe.readAllStandardOutput().contains("window id");
		});
		return started ? display : QString();
	}

	// The visible main windows on a display, as the window manager placed them, frames included.
	QList<QRect> windowRects(const QString &display) {
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("DISPLAY", display);
		const auto run = [&](const QStringList &arguments) {
			QProcess tool;
			tool.setProcessEnvironment(env);
			tool.start("xdotool", arguments);
			tool.waitForFinished(10000);
			return QString::fromLatin1(tool.readAllStandardOutput());
		};
		QList<QRect> result;
		for (const auto &id : run({ "search", "--all", "--onlyvisible", "--name", "^PexiChat$" }).split('\n', Qt::SkipEmptyParts)) {
			QMap<QString, int> values;
			for (const auto &line : run({ "getwindowgeometry", "--shell", id }).split('\n', Qt::SkipEmptyParts)) {
				const auto pair = line.split('=');
				values.insert(pair.value(0), pair.value(1).toInt());
			}
			QProcess frame;
			frame.setProcessEnvironment(env);
			frame.start("xprop", { "-id", id, "_NET_FRAME_EXTENTS" });
			frame.waitForFinished(5000);
			const auto extents = QString::fromLatin1(frame.readAllStandardOutput()).section('=', 1).split(',');
			const auto extent = [&](int i) { return extents.value(i).trimmed().toInt(); };
			result.append(QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"))
				.adjusted(-extent(0), -extent(2), extent(1), extent(3)));
		}
		return result;
	}

	// The picture in black on white, for the reading: light text (the title bar's) or dark text (a
	// page's, grey rows too) as the ink.
	static QImage inked(const QImage &image, bool lightText) {
		auto result = image.convertToFormat(QImage::Format_Grayscale8);
		for (auto y = 0; y != result.height(); ++y) {
			const auto line = result.scanLine(y);
			for (auto x = 0; x != result.width(); ++x) {
				line[x] = (lightText ? line[x] > 200 : line[x] < 235) ? 0 : 255;
			}
		}
		return result;
	}

	static QString rectText(const QRect &rect) {
		return QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
	}

	void screenshot(const QString &name) {
		QTest::qWait(700);
		const auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		QVERIFY(shot.save(QDir::current().filePath(name)));
	}

private slots:
	void initTestCase() {
		QVERIFY(_windowManager.start("openbox", { "--sm-disable" }, 15000, 0, QRegularExpression(), [] {
			QProcess probe;
			probe.start("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" });
			probe.waitForFinished(5000);
			return probe.readAllStandardOutput().contains("window id");
		}));
		_busAddress = AppTest::startPrivateBus(_bus);
		QVERIFY(!_busAddress.isEmpty());
		// The desktop's login-token service lives on a bus of its own: a client on it takes its token
		// before any other.
		_tokenBusAddress = AppTest::startPrivateBus(_tokenBus);
		QVERIFY(!_tokenBusAddress.isEmpty());

		_tokenServicePort = TestSupport::freeLoopbackPortRun(1);
		QVERIFY(_tokenServicePort);
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("DBUS_SESSION_BUS_ADDRESS", _tokenBusAddress);
		_server.setEnvironment(env);
		QVERIFY(_server.start("/usr/bin/python3", { TestSupport::sourcePath("tests/testserver/pexiserver.py"),
			"--data", _dir.filePath("server"), "--http-port=0", "--xmpp-port=0", "--control-port=0",
			QStringLiteral("--token-service=%1=u1002").arg(_tokenServicePort), "--bus-token=u1003" },
			60000, 0, QRegularExpression("pexiserver ready \\{")));
		QFile description(_dir.filePath("server/server.json"));
		QVERIFY(description.open(QIODevice::ReadOnly));
		_description = QJsonDocument::fromJson(description.readAll()).object();
		QCOMPARE(_description.value("token_platform").toString(), QStringLiteral("quellmarkyunpingtai"));
	}

	// The three ways a token reaches the client, each through another sign-on platform: the client
	// signs in with the account the token belongs to, reaches the online state the server sees, and
	// never writes the token down.
	void tokenRoutes_data() {
		QTest::addColumn<QString>("platform");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<bool>("onTokenBus");
		QTest::addColumn<bool>("tokenService");
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("token");
		QTest::newRow("command line") << "quellmarkyunpingtai" << QStringList{ "alice-token" } << false << false
			<< "u1001" << "alice-token";
		QTest::newRow("loopback token service") << "ketrova" << QStringList() << false << true
			<< "u1002" << "bob-token";
		QTest::newRow("desktop bus service") << "pretoxapingtai" << QStringList() << true << false
			<< "u1003" << "carol-token";
	}

	void tokenRoutes() {
		QFETCH(QString, platform);
		QFETCH(QStringList, arguments);
		QFETCH(bool, onTokenBus);
		QFETCH(bool, tokenService);
		QFETCH(QString, user);
		QFETCH(QString, token);
		control({ { "action", "token-platform" }, { "platform", platform } });
		const auto program = programFolder("program", _description.value("server_host").toString().toUtf8());
		QVERIFY(!program.isEmpty());
		TestSupport::TempDir home;
		TestSupport::ServerProcess client;
		const auto env = clientEnvironment(home.path(), onTokenBus ? _tokenBusAddress : _busAddress,
			tokenService ? _tokenServicePort : 0);
		QVERIFY2(startShown(client, program, arguments, env), client.output().right(4000).constData());
		QVERIFY2(AppTest::waitFor([&] { return online(controlPort()).contains(user); }, kSignInWait),
			client.output().right(6000).constData());
		const auto signons = getState(controlPort()).value("signons").toArray();
		QVERIFY(signons.contains(QJsonObject{ { "platform", platform }, { "user", user }, { "ok", true } }));
		screenshot(QStringLiteral("firstrun_signed_in_%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
		QVERIFY(stop(client));
		QVERIFY(!client.output().contains(token.toUtf8()));
		QVERIFY(!AppTest::logText(home.path()).contains(token));
		QVERIFY(AppTest::waitFor([&] { return !online(controlPort()).contains(user); }, 15000));
	}

	// A token login that cannot succeed ends on the login screen with its reason, not on an empty
	// main screen.
	void failedTokenLoginIsTold_data() {
		QTest::addColumn<QString>("platform");
		QTest::addColumn<QString>("token");
		QTest::addColumn<int>("code");
		QTest::addColumn<int>("text");
		QTest::newRow("token the platform does not know") << "ketrova" << "nobody-token" << 1002 << int(lng_bad_access_token);
		QTest::newRow("platform the client does not know") << "elsewhere" << "alice-token" << 1003 << int(lng_bad_server_platform);
	}

	void failedTokenLoginIsTold() {
		QFETCH(QString, platform);
		QFETCH(QString, token);
		QFETCH(int, code);
		QFETCH(int, text);
		control({ { "action", "token-platform" }, { "platform", platform } });
		const auto program = programFolder("program", _description.value("server_host").toString().toUtf8());
		TestSupport::TempDir home;
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		TestSupport::ServerProcess client;
		QVERIFY(startShown(client, program, { token }, clientEnvironment(home.path(), _busAddress, 0)));
		const auto shown = QStringLiteral("App Info: sign-in failure shown: ") + langBuiltIn(LangKey(text));
		QVERIFY2(AppTest::waitFor([&] { return client.output().contains(shown.toUtf8()); }, kSignInWait),
			client.output().right(6000).constData());
		QVERIFY(client.output().contains(QStringLiteral("TWindow::onXmppSetupFailed code:%1").arg(code).toUtf8()));
		screenshot(QStringLiteral("firstrun_failed_%1.png").arg(code));
		QVERIFY(stop(client));
		control({ { "action", "token-platform" }, { "platform", "quellmarkyunpingtai" } });
	}

	// The word the deployment names, typed between two "#" in the about box, switches the test mode
	// on and, typed again, off; a tip tells which each time.
	void testModeSwitch() {
		const auto program = programFolder("program-testmode", _description.value("server_host").toString().toUtf8());
		QVERIFY(!program.isEmpty());
		QFile deployment(program + "deployment.json");
		QVERIFY(deployment.open(QIODevice::ReadOnly));
		auto values = QJsonDocument::fromJson(deployment.readAll()).object();
		deployment.close();
		values.insert("testModeWord", "qa");
		QVERIFY(writeFile(program + "deployment.json", QJsonDocument(values).toJson()));
		TestSupport::TempDir home;
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		const auto probe = home.filePath("probe");
		auto env = clientEnvironment(home.path(), _busAddress, 0);
		env.insert("PEXI_TEST_PROBE", probe);
		TestSupport::ServerProcess client;
		QVERIFY(startShown(client, program, {}, env));
		// The centre of the window's button of that text, on the screen; null when there is none.
		const auto button = [&](const QString &text) {
			const auto state = ClientSession::askProbe(probe);
			const auto origin = state.value("origin").toObject();
			for (const auto &value : state.value("buttons").toArray()) {
				const auto button = value.toObject();
				if (button.value("text").toString().compare(text, Qt::CaseInsensitive) == 0) {
					return QPoint(origin.value("x").toInt() + button.value("x").toInt() + button.value("w").toInt() / 2,
						origin.value("y").toInt() + button.value("y").toInt() + button.value("h").toInt() / 2);
				}
			}
			return QPoint();
		};
		const auto click = [&](const QString &text) {
			QPoint where;
			if (!AppTest::waitFor([&] { return !(where = button(text)).isNull(); }, 20000)) {
				return false;
			}
			ClientSession::xdo({ "mousemove", "--sync", QString::number(where.x()), QString::number(where.y()), "click", "1" });
			return true;
		};
		// The login screen stands.
		QVERIFY(AppTest::waitFor([&] {
			const auto state = ClientSession::askProbe(probe);
			return state.value("visible").toBool() && state.value("intro").toObject().value("sliding") == false;
		}, 20000));
		for (const auto &[mode, tipOfMode] : { std::pair(1, "open test mode"), std::pair(0, "close test mode") }) {
			// A lambda may not capture a structured binding before C++20.
			const auto tip = tipOfMode;
			// On a busy machine a click may come before the window takes it (once in a suite beside a
			// build the box never opened): it is given again, at the button's place as then found.
			auto opened = false;
			for (auto attempt = 0; attempt != 4 && !opened; ++attempt) {
				QVERIFY(click("About"));
				opened = AppTest::waitFor([&] { return ClientSession::askProbe(probe).value("focus").toString() == "AboutBox"; },
					5000);
			}
			QVERIFY(opened);
			// "#" as a quick typist gives it: Shift let go of before the "3" key.
			const QStringList hash = { "keydown", "Shift_L", "keydown", "3", "keyup", "Shift_L", "keyup", "3" };
			ClientSession::xdo(hash + QStringList{ "key", "q", "key", "a" } + hash);
			const auto line = QStringLiteral("switch testmode to %1").arg(mode).toUtf8();
			QVERIFY2(AppTest::waitFor([&] { return client.output().contains(line); }, 20000),
				client.output().right(4000).constData());
			QVERIFY(AppTest::waitFor([&] {
				return ClientSession::askProbe(probe).value("tipText").toString() == QLatin1String(tip);
			}, 10000));
			screenshot(QStringLiteral("firstrun_testmode_%1.png").arg(mode));
			// The tip closes with Enter as with its button.
			if (mode == 1) {
				ClientSession::xdo({ "key", "Return" });
			} else {
				QVERIFY(click("OK"));
			}
			QVERIFY(AppTest::waitFor([&] { return !ClientSession::askProbe(probe).contains("tipText"); }, 10000));
		}
		QCOMPARE(client.output().count("switch testmode to"), 2);
		QVERIFY(stop(client));
	}

	// A server-host file that names no server: the failed discovery is told, and forgotten, so the
	// start after the file was mended finds the server it names.
	void mendedServerHostIsReadAgain() {
		// Below the ephemeral ports: nothing of a test beside this one comes to listen there meanwhile.
		const auto dead = TestSupport::freeLoopbackPortRun(1);
		QVERIFY(dead);
		auto program = programFolder("program-dead", QStringLiteral("127.0.0.1:%1").arg(dead).toUtf8());
		TestSupport::TempDir home;
		QVERIFY(ClientSession::chooseEnglish(home.path()));
		const auto env = clientEnvironment(home.path(), _busAddress, _tokenServicePort);
		{
			TestSupport::ServerProcess client;
			QVERIFY(startShown(client, program, {}, env));
			const auto shown = QStringLiteral("App Info: sign-in failure shown: ") + langBuiltIn(lng_pexi_error_server_discovery);
			QVERIFY2(AppTest::waitFor([&] { return client.output().contains(shown.toUtf8()); }, kSignInWait),
				client.output().right(6000).constData());
			screenshot("firstrun_failed_discovery.png");
			QVERIFY(stop(client));
		}
		program = programFolder("program-dead", _description.value("server_host").toString().toUtf8());
		TestSupport::ServerProcess client;
		QVERIFY(startShown(client, program, {}, env));
		QVERIFY2(AppTest::waitFor([&] { return online(controlPort()).contains("u1002"); }, kSignInWait),
			client.output().right(6000).constData());
		QVERIFY(stop(client));
		QVERIFY(AppTest::waitFor([&] { return !online(controlPort()).contains("u1002"); }, 15000));
	}

	// The try command as a newcomer runs it (the program already built): the server starts and one
	// client, or two as two accounts, go online; Ctrl+C ends everything it started. Run again in the
	// same folder, the restarted server is found again at the address the client kept.
	// With a screen size given, the clients run on an X server of that size with a window manager
	// of its own, and the two windows stand side by side, neither covering the other.
	void tryCommand_data() {
		QTest::addColumn<bool>("two");
		QTest::addColumn<int>("runs");
		QTest::addColumn<QSize>("screen");
		QTest::newRow("one client, twice") << false << 2 << QSize();
		QTest::newRow("two clients") << true << 1 << QSize();
		QTest::newRow("two clients side by side at 1600x1200") << true << 1 << QSize(1600, 1200);
	}

	void tryCommand() {
		QFETCH(bool, two);
		QFETCH(int, runs);
		QFETCH(QSize, screen);
		const auto base = TestSupport::freeLoopbackPortRun(6);
		QVERIFY(base);
		TestSupport::TempDir data;
		QStringList arguments{ TestSupport::sourcePath("scripts/try.sh"), "--program", AppTest::clientPath(),
			"--data", data.path(), "--port-base", QString::number(base) };
		if (two) {
			arguments.push_back("--two");
		}
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("QT_XCB_GL_INTEGRATION", "none");
		env.insert("SDL_VIDEODRIVER", "dummy");
		TestSupport::ServerProcess xserver;
		TestSupport::ServerProcess windowManager;
		if (!screen.isEmpty()) {
			// One run in many (two cores, a build beside) had the X server up and no window manager:
			// the display is the test's stage, not what it tests, so it is set up once more, and
			// what each attempt said is kept to tell why.
			QString display;
			QStringList attempts;
			for (auto attempt = 0; attempt != 2 && display.isEmpty(); ++attempt) {
				QElapsedTimer starting;
				starting.start();
				display = startXServer(xserver, windowManager, screen);
				if (display.isEmpty()) {
					attempts.push_back(QString("X server: %1; window manager, %2 after %3 ms: %4")
						.arg(QString::fromLatin1(xserver.output()).trimmed(), windowManager.ending())
						.arg(starting.elapsed())
						.arg(QString::fromLocal8Bit(windowManager.output()).trimmed()));
					qWarning("no window manager on the sized screen: %s", qPrintable(attempts.back()));
					windowManager.stop();
					xserver.stop();
				}
			}
			QVERIFY2(!display.isEmpty(), qPrintable(attempts.join(" | ")));
			env.insert("DISPLAY", display);
		}
		const auto control = quint16(base + 2);
		const auto names = two ? QStringList{ "alice", "bob" } : QStringList{ "alice" };
		if (!two) {
			// In English, so that the settings page can be read.
			QVERIFY(ClientSession::chooseEnglish(data.filePath("alice")));
		}
		for (auto run = 1; run <= runs; ++run) {
			TestSupport::ServerProcess script;
			script.setEnvironment(env);
			const auto cameOnline = script.start("bash", arguments, 120000, 0, QRegularExpression("try\\.sh: online: "));
			if (!cameOnline) {
				// All of what try.sh said: a test's message is cut at about a thousand characters.
				std::fprintf(stderr, "try.sh's output, run %d:\n%s\n", run, script.output().constData());
			}
			QVERIFY2(cameOnline, "try.sh did not come online (its output is above)");
			// The try route's accounts are named as the service names them: "u" and the phone number.
			const auto expected = two ? QStringList{ "u13800000001", "u13800000002" } : QStringList{ "u13800000001" };
			QCOMPARE(online(control), expected);
			if (!screen.isEmpty()) {
				const auto windows = windowRects(env.value("DISPLAY"));
				QCOMPARE(windows.size(), 2);
				const auto bounds = QRect(QPoint(), screen);
				for (const auto &window : windows) {
					QVERIFY2(bounds.contains(window), qPrintable(rectText(window)));
				}
				QVERIFY2(!windows[0].intersects(windows[1]),
					qPrintable(rectText(windows[0]) + " and " + rectText(windows[1])));
			} else if (run == 1) {
				screenshot(two ? "firstrun_try_two.png" : "firstrun_try_one.png");
				if (!two) {
					// Signed in by token, Alice's settings page shows her department and its group.
					auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
					const auto settings = ScreenWords::find(inked(shot, true), { "Settings" },
						QDir::current().filePath("firstrun_try_words.png"));
					QVERIFY(settings.isValid());
					ClientSession::xdo({ "mousemove", "--sync", QString::number(settings.center().x()),
						QString::number(settings.center().y()), "click", "1" });
					QTest::qWait(2000);
					shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
					QVERIFY(shot.save(QDir::current().filePath("firstrun_try_token_settings.png")));
					for (const auto &phrase : { QStringList{ "Head", "office" }, QStringList{ "Front", "desk" } }) {
						QVERIFY2(ScreenWords::findBelow(inked(shot, false), phrase, QDir::current().filePath("firstrun_try_words.png"),
							settings.bottom()).isValid(), qPrintable(phrase.join(' ')));
					}
				}
			}

			::kill(pid_t(script.pid()), SIGINT);
			// The clients sign out, then a sanitised build checks its leaks at exit: on two busy cores
			// that took over 30 s.
			QVERIFY(AppTest::waitFor([&] { return !script.isRunning(); }, 90000));
			QVERIFY(!TestSupport::waitForLoopbackPort(control, 500));
			for (const auto &name : names) {
				QFile file(data.filePath(name + ".log"));
				QVERIFY(file.open(QIODevice::ReadOnly));
				const auto log = file.readAll();
				QVERIFY2(log.contains("PexiChat done, result: 0"), qPrintable(name));
				// The first start reads the server-host file; later ones go to the server kept.
				QCOMPARE(log.contains("discovery local host exist"), run == 1);
				// Its runtime folder lies in the data folder, where the path leaves room for its
				// socket's name: its single-instance lock is there.
				const auto runtime = data.filePath(QStringLiteral(".r") + name.at(0));
				if (QFile::encodeName(runtime).size() <= 35) {
					QVERIFY2(!QDir(runtime).entryList({ QStringLiteral("*-{*}.lock") }, QDir::Files).isEmpty(), qPrintable(name));
				}
			}
		}
	}

	// The try route to every screen: --password signs both clients in on their login screens
	// (typed), where the server offers no outside sign-on platform, so that the title bar offers
	// channels and bots beside top articles and the workspace; the public users box shows a
	// department's users under it; the reachability probe asks the test server's host, and with
	// --meeting Janus runs and the server names it. The clients speak English here, so
	// that the words on the screen can be read.
	// Each client stops for three seconds once its first login page is shown, as a sanitised client
	// on a busy machine stalls: the keys typed meanwhile come in all at once, and a login step drops
	// the keys that come while it slides in, so the typing waits for each step.
	void tryRouteReachesEveryScreen() {
		const auto base = TestSupport::freeLoopbackPortRun(7);
		QVERIFY(base);
		TestSupport::TempDir data;
		for (const auto name : { "alice", "bob" }) {
			QVERIFY(ClientSession::chooseEnglish(data.filePath(name)));
		}
		const auto stalling = data.filePath("stalling/");
		QVERIFY(QDir().mkpath(stalling));
		QVERIFY(AppTest::linkClientModules(stalling));
		QVERIFY(QFile::link(QFileInfo(AppTest::clientPath()).absoluteDir().filePath("PexiWebBroswer"),
			stalling + "PexiWebBroswer"));
		// The client itself is started from the route's program folder, linked there, so that it finds
		// what the route put beside it; the script's process becomes the client.
		const auto real = QFile::encodeName(AppTest::clientPath());
		QVERIFY(writeFile(stalling + "pexichat", "#!/bin/sh\n"
			"log='" + QFile::encodeName(data.path()) + "'/$(basename \"$HOME\").log\n"
			"(for i in $(seq 900); do grep -q 'login step 0 shown' \"$log\" 2>/dev/null && break; sleep 0.1; done\n"
			" kill -STOP $$; sleep 3; kill -CONT $$) &\n"
			"here=$(dirname \"$0\")\n"
			"ln -f '" + real + "' \"$here/pexichat-$$\" 2>/dev/null || cp -f '" + real + "' \"$here/pexichat-$$\"\n"
			"exec \"$here/pexichat-$$\" \"$@\"\n"));
		QVERIFY(QFile::setPermissions(stalling + "pexichat", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
		// A new machine's home folder: no keyring yet, whose making would prompt on the desktop. The
		// route keeps every store, the keyring among them, in its data folder and writes nothing here.
		TestSupport::TempDir home;
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("QT_XCB_GL_INTEGRATION", "none");
		env.insert("SDL_VIDEODRIVER", "dummy");
		env.insert("HOME", home.path());
		for (const auto name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
			env.remove(name);
		}
		TestSupport::ServerProcess script;
		script.setEnvironment(env);
		QVERIFY2(script.start("bash", { TestSupport::sourcePath("scripts/try.sh"), "--program", stalling + "pexichat",
				"--data", data.path(), "--port-base", QString::number(base), "--two", "--meeting", "--password" },
				240000, 0, QRegularExpression("try\\.sh: online: ")),
			script.output().constData());
		auto stopScript = qScopeGuard([&] {
			::kill(pid_t(script.pid()), SIGINT);
			AppTest::waitFor([&] { return !script.isRunning(); }, 90000);
		});
		QCOMPARE(online(quint16(base + 2)), (QStringList{ "u13800000001", "u13800000002" }));
		QVERIFY(script.output().contains("Janus, the meeting server, on 127.0.0.1:" + QByteArray::number(base + 6)));

		const auto json = [&](const QString &name) {
			QFile file(data.filePath(name));
			return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
		};
		QCOMPARE(json("program/deployment.json").value("reachabilityHost").toString(), QStringLiteral("127.0.0.1"));
		QCOMPARE(json("server/server.json").value("token_platform").toString(), QString());
		QVERIFY(AppTest::waitFor([&] {
			QFile log(data.filePath("alice.log"));
			return log.open(QIODevice::ReadOnly) && log.readAll().contains("looking 127.0.0.1 up");
		}, 20000));

		// Alice's title bar: the buttons of every screen.
		QTest::qWait(2000);
		const auto words = [&](const QString &name) {
			return QDir::current().filePath(name);
		};
		auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		QVERIFY(shot.save(words("firstrun_try_every_screen.png")));
		// "Top articles" reads as one word at this size.
		for (const auto &word : { "Channels", "Bots", "Toparticles", "Workspace" }) {
			QVERIFY2(ScreenWords::find(shot, { word }, words("firstrun_try_words.png")).isValid(), word);
		}

		// The public users box: Head office holds Alice and Bob.
		const auto click = [&](const QRect &word) {
			ClientSession::xdo({ "mousemove", "--sync", QString::number(word.center().x()), QString::number(word.center().y()),
				"click", "1" });
			QTest::qWait(2000);
		};
		const auto publicButton = ScreenWords::find(shot, { "Public" }, words("firstrun_try_words.png"));
		QVERIFY(publicButton.isValid());
		click(publicButton);
		shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		const auto head = ScreenWords::findBelow(shot, { "Head", "office" }, words("firstrun_try_words.png"), publicButton.bottom());
		QVERIFY2(head.isValid(), "no department in the public users box");
		click(head);
		shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		QVERIFY(shot.save(words("firstrun_try_department.png")));
		// Alice, the signed-in user, is marked as such.
		QVERIFY2(ScreenWords::findBelow(shot, { "Alice(Me)" }, words("firstrun_try_words.png"), head.bottom()).isValid(),
			"no user under the department");

		// Alice's settings page: the phone number she signed in with, and her place in Head office.
		ClientSession::xdo({ "key", "Escape" });
		QTest::qWait(1500);
		shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		const auto settings = ScreenWords::find(inked(shot, true), { "Settings" }, words("firstrun_try_words.png"));
		QVERIFY(settings.isValid());
		click(settings);
		shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
		QVERIFY(shot.save(words("firstrun_try_settings.png")));
		for (const auto &phrase : { QStringList{ "13800000001" }, QStringList{ "Head", "office" }, QStringList{ "Front", "desk" } }) {
			QVERIFY2(ScreenWords::findBelow(inked(shot, false), phrase, words("firstrun_try_words.png"), settings.bottom()).isValid(),
				qPrintable(phrase.join(' ')));
		}

		// Both passwords are kept in the clients' own keyrings, which nothing had to unlock by hand.
		for (const auto name : { "alice", "bob" }) {
			QVERIFY2(!QDir(data.filePath(QString(name) + "/.local/share/keyrings")).isEmpty(QDir::Files), name);
		}
		stopScript.dismiss();
		::kill(pid_t(script.pid()), SIGINT);
		QVERIFY(AppTest::waitFor([&] { return !script.isRunning(); }, 90000));
		QDirIterator written(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
		QStringList outside;
		while (written.hasNext()) {
			outside.push_back(written.next());
		}
		QVERIFY2(outside.isEmpty(), qPrintable(outside.join(", ")));
	}

	// The try command exactly as the README gives it, from the top of a checkout whose release build
	// is there: the modules and the web-view program reach the program's folder, whichever folder
	// the command is started from. The build itself is left out (cmake does nothing here). On a
	// new machine (an empty home, no runtime folder, no sound server) the route writes nothing
	// outside its data folder: the client's runtime folder is its own and private, with its
	// single-instance lock in it, its sound server its own; and the logs are the caller's alone.
	void tryCommandAsWritten() {
		const auto base = TestSupport::freeLoopbackPortRun(6);
		QVERIFY(base);
		TestSupport::TempDir checkout;
		const auto bin = checkout.filePath("build/release/bin/");
		QVERIFY(QDir().mkpath(bin));
		QVERIFY(QFile::link(TestSupport::sourcePath("scripts"), checkout.filePath("scripts")));
		QVERIFY(QFile::link(TestSupport::sourcePath("tests"), checkout.filePath("tests")));
		QVERIFY(QFile::link(TestSupport::sourcePath("SourceFiles"), checkout.filePath("SourceFiles")));
		// The program itself, not a link: it looks for its files beside where it really is.
		const auto built = QFileInfo(AppTest::clientPath()).absoluteDir();
		QVERIFY(::link(QFile::encodeName(AppTest::clientPath()).constData(), QFile::encodeName(bin + "pexichat").constData()) == 0
			|| QFile::copy(AppTest::clientPath(), bin + "pexichat"));
		QVERIFY(AppTest::linkClientModules(bin));
		QVERIFY(QFile::link(built.filePath("PexiWebBroswer"), bin + "PexiWebBroswer"));
		const auto tools = fakeTools(checkout);
		QVERIFY(!tools.isEmpty());

		TestSupport::TempDir home;
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("PATH", tools + ":" + env.value("PATH"));
		env.insert("QT_XCB_GL_INTEGRATION", "none");
		env.insert("SDL_VIDEODRIVER", "dummy");
		env.insert("HOME", home.path());
		for (const auto name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
			env.remove(name);
		}
		env.insert("PULSE_SERVER", "unix:" + home.filePath("no-sound-server"));
		env.remove("CCACHE_DIR");
		const auto tmpBefore = tryFolders();
		TestSupport::ServerProcess script;
		script.setEnvironment(env);
		script.setWorkingDirectory(checkout.path());
		QVERIFY2(script.start("bash", { "./scripts/try.sh", "--port-base", QString::number(base) }, 120000, 0,
			QRegularExpression("try\\.sh: online: ")), script.output().constData());
		const auto data = QFileInfo(checkout.filePath("build/try")).canonicalFilePath();
		const auto clients = processesOf(data + "/program/pexichat");
		QCOMPARE(clients.size(), 1);
		const auto clientEnv = environmentOf(clients[0]);
		const auto runtime = clientEnv.value("XDG_RUNTIME_DIR");
		QVERIFY2(runtime.startsWith(data + '/') || runtime.startsWith("/tmp/pexi-try."), qPrintable(runtime));
		QCOMPARE(QFileInfo(runtime).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::ExeOther
			| QFileDevice::ExeGroup), QFileDevice::Permissions());
		// The single-instance lock: its name starts with the digest of the client's working folder.
		const auto locks = QDir(runtime).entryList({ QStringLiteral("*-{*}.lock") }, QDir::Files);
		QVERIFY2(locks.size() == 1, qPrintable(QDir(runtime).entryList().join(", ")));
		const auto instance = locks[0].section('-', 0, 0) + '-';
		// Voice notes have a sound server to play on: Alice's own.
		QCOMPARE(clientEnv.value("PULSE_SERVER"), "unix:" + data + "/sound/alice/native");
		QVERIFY2(script.output().contains("no sound server here"), script.output().constData());
		QVERIFY(QFileInfo::exists(data + "/sound/alice/native"));
		const QDir program(checkout.filePath("build/try/program"));
		const auto modules = built.entryList({ QStringLiteral("pexichat-*.so") }, QDir::Files);
		QCOMPARE(modules.size(), 9);
		for (const auto &module : modules) {
			QVERIFY2(QFileInfo(program.filePath(module)).isReadable(), qPrintable(module));
		}
		for (const auto name : { "PexiChatWebBroswer", "PexiChatWebBroswer.sh" }) {
			const QFileInfo file(program.filePath(QStringLiteral("PexiWebBroswer/") + name));
			QVERIFY2(file.isExecutable() && !file.isSymLink(), name);
		}
		::kill(pid_t(script.pid()), SIGINT);
		QVERIFY(AppTest::waitFor([&] { return !script.isRunning(); }, 30000));
		QFile log(checkout.filePath("build/try/alice.log"));
		QVERIFY(log.open(QIODevice::ReadOnly));
		const auto text = log.readAll();
		QVERIFY2(!text.contains(".so is missing"), text.right(4000).constData());
		QVERIFY(text.contains("PexiChat done, result: 0"));
		QVERIFY2(entriesBelow(home.path()).isEmpty(), qPrintable(entriesBelow(home.path()).join(", ")));
		QVERIFY2(tmpTraces(instance, tmpBefore).isEmpty(), qPrintable(tmpTraces(instance, tmpBefore).join(", ")));
		QVERIFY2(openLogs(data).isEmpty(), qPrintable(openLogs(data).join(", ")));
		// The build's compiler cache stays in the checkout's build folder.
		QFile cache(checkout.filePath("ccache-dir"));
		QVERIFY(cache.open(QIODevice::ReadOnly));
		QCOMPARE(QString::fromLocal8Bit(cache.readAll()).trimmed(), checkout.filePath("build/ccache"));
	}

	// Without a display, run.sh and try.sh still install what is missing first (the route under
	// Xvfb needs what they install), then say there is no display and end.
	void installBeforeDisplayCheck_data() {
		QTest::addColumn<QString>("command");
		QTest::newRow("run.sh") << "./scripts/run.sh";
		QTest::newRow("try.sh") << "./scripts/try.sh";
	}
	void installBeforeDisplayCheck() {
		QFETCH(QString, command);
		TestSupport::TempDir checkout;
		QVERIFY(QFile::link(TestSupport::sourcePath("scripts"), checkout.filePath("scripts")));
		const auto tools = fakeTools(checkout);
		QVERIFY(!tools.isEmpty());
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert("PATH", tools + ":" + env.value("PATH"));
		env.remove("DISPLAY");
		env.remove("QT_QPA_PLATFORM");
		QProcess process;
		process.setProcessEnvironment(env);
		process.setWorkingDirectory(checkout.path());
		process.setProcessChannelMode(QProcess::MergedChannels);
		process.start("bash", { command });
		QVERIFY(process.waitForFinished(60000));
		const auto output = process.readAll();
		QCOMPARE(process.exitCode(), 1);
		QVERIFY2(output.contains("no display to show the window on"), output.constData());
		QVERIFY2(QFileInfo::exists(checkout.filePath("packages-asked")), output.constData());
		QVERIFY2(!QFileInfo::exists(checkout.filePath("built")), output.constData());
	}

private:
	// Stand-ins on PATH: a package query that finds everything installed (and notes that it was
	// asked) and a cmake that notes a build; the folder, or empty on failure.
	QString fakeTools(const TestSupport::TempDir &checkout) {
		const auto folder = checkout.filePath("tools");
		if (!QDir().mkpath(folder)) {
			return QString();
		}
		const auto tool = [&](const QString &name, const QByteArray &body) {
			const auto path = folder + "/" + name;
			return writeFile(path, "#!/bin/sh\n" + body)
				&& QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
		};
		const auto root = QFile::encodeName(checkout.path());
		return (tool("dpkg-query", "touch '" + root + "/packages-asked'\n"
				"for p in \"$@\"; do case $p in -*) ;; *) printf '%s install ok installed\\n' \"$p\" ;; esac; done\n")
			&& tool("cmake", "touch '" + root + "/built'\nprintf '%s\\n' \"${CCACHE_DIR:-}\" >'" + root + "/ccache-dir'\n"))
			? folder : QString();
	}
};

QTEST_MAIN(FirstRunTest)
#include "tst_firstrun.moc"
