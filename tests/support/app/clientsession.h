#pragma once

// The whole client under X for the tests that drive it like a user: a window manager, the test chat
// server with its control port, the program in a folder of its own beside the server's files, X input
// through xdotool and screenshots. Header-only: the tests that include it link the client's layers
// (chooseEnglish writes the client's own settings file).

#include "apptestsupport.h"

#include "core/settings.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace ClientSession {

inline QByteArray run(const QString &program, const QStringList &arguments, int timeoutMs = 20000) {
	QProcess process;
	process.start(program, arguments);
	process.waitForFinished(timeoutMs);
	return process.readAllStandardOutput();
}

inline QByteArray xdo(const QStringList &arguments) {
	return run(QStringLiteral("xdotool"), arguments);
}

// openbox on the test's display, ready once it announced itself on the root window. Right after
// several X servers started at once, openbox now and then fails to open a display that answers a
// moment later: it is started again then.
inline bool startWindowManager(TestSupport::ServerProcess &manager) {
	for (int attempt = 1;; ++attempt) {
		if (manager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") }, 15000, 0, QRegularExpression(), [] {
				return run(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") }, 5000)
					.contains("window id");
			})) {
			return true;
		}
		if (attempt == 3 || manager.isRunning() || !manager.output().contains("Failed to open the display")) {
			return false;
		}
		QThread::msleep(200);
	}
}

// The test chat server (tests/testserver/pexiserver.py) in a data folder, with its control port.
class ChatServer {
public:
	// Free ports unless the arguments name them; false when it did not say it is ready.
	bool start(const QString &data, const QStringList &arguments = {}) {
		_data = data;
		QStringList all{ TestSupport::sourcePath(QStringLiteral("tests/testserver/pexiserver.py")),
			QStringLiteral("--data"), data };
		for (const auto port : { "--http-port", "--xmpp-port", "--control-port" }) {
			if (!arguments.filter(QLatin1String(port)).isEmpty()) {
				continue;
			}
			all.append(QStringLiteral("%1=0").arg(QLatin1String(port)));
		}
		if (!_process.start(QStringLiteral("/usr/bin/python3"), all + arguments, 60000, 0,
				QRegularExpression(QStringLiteral("pexiserver ready \\{")))) {
			return false;
		}
		QFile description(data + QStringLiteral("/server.json"));
		if (!description.open(QIODevice::ReadOnly)) {
			return false;
		}
		_description = QJsonDocument::fromJson(description.readAll()).object();
		return !_description.isEmpty();
	}

	// A server started by somebody else (the try route) in data, reached through its control port.
	bool attach(const QString &data) {
		_data = data;
		QFile description(data + QStringLiteral("/server.json"));
		if (!description.open(QIODevice::ReadOnly)) {
			return false;
		}
		_description = QJsonDocument::fromJson(description.readAll()).object();
		return !_description.isEmpty();
	}

	const QJsonObject &description() const { return _description; }
	QString data() const { return _data; }
	QByteArray output() { return _process.output(); }
	qint64 pid() const { return _process.pid(); }

	// POST /control; the answer, empty on failure.
	QJsonObject control(const QJsonObject &command) {
		return request(QStringLiteral("/control"), QJsonDocument(command).toJson(QJsonDocument::Compact));
	}
	// GET /state: what the server received so far, and who is online.
	QJsonObject state() {
		return request(QStringLiteral("/state"), QByteArray());
	}
	bool online(const QString &user) {
		return state().value(QStringLiteral("online")).toArray().contains(user);
	}

	// The client's program folder: the program with the server's host file (when serverHost) and
	// deployment beside it.
	QString programFolder(const QString &folder, bool serverHost = true) {
		const auto path = folder + QLatin1Char('/');
		QDir().mkpath(path);
		QFile::remove(path + QStringLiteral("pexichat"));
		if (::link(QFile::encodeName(AppTest::clientPath()).constData(), QFile::encodeName(path + "pexichat").constData()) != 0
				&& !QFile::copy(AppTest::clientPath(), path + QStringLiteral("pexichat"))) {
			return QString();
		}
		if (!AppTest::linkClientModules(path)) {
			return QString();
		}
		QFile::remove(path + QStringLiteral("deployment.json"));
		QFile::remove(path + QStringLiteral("server_host"));
		if (!QFile::copy(_data + QStringLiteral("/deployment.json"), path + QStringLiteral("deployment.json"))) {
			return QString();
		}
		if (serverHost) {
			QFile host(path + QStringLiteral("server_host"));
			if (!host.open(QIODevice::WriteOnly)
					|| host.write(_description.value(QStringLiteral("server_host")).toString().toUtf8() + "\n") <= 0) {
				return QString();
			}
		}
		return path;
	}

private:
	QJsonObject request(const QString &path, const QByteArray &body) {
		QNetworkAccessManager network;
		QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2")
			.arg(_description.value(QStringLiteral("control_port")).toInt()).arg(path)));
		request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
		const auto reply = body.isNull() ? network.get(request) : network.post(request, body);
		QEventLoop loop;
		QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
		QTimer::singleShot(10000, &loop, &QEventLoop::quit);
		if (!reply->isFinished()) {
			loop.exec();
		}
		const auto result = QJsonDocument::fromJson(reply->readAll()).object();
		reply->deleteLater();
		return result;
	}

	TestSupport::ServerProcess _process;
	QString _data;
	QJsonObject _description;
};

// A first run that chose English, so the texts compare with the built-in ones.
inline bool chooseEnglish(const QString &home) {
	const auto working = AppTest::workingFolder(home);
	if (!QDir().mkpath(working)) {
		return false;
	}
	QFile::setPermissions(working, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
	cSetWorkingDir(working);
	cSetLang(0);
	Local::readSettings();
	Local::finish();
	Local::internal::resetState();
	cSetWorkingDir(QString());
	return true;
}

// The newest visible window of the process, empty when none shows within the time.
inline QString findWindow(qint64 pid, int timeoutMs = 30000) {
	QString window;
	AppTest::waitFor([&] {
		const auto found = QString::fromLatin1(xdo({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
			QStringLiteral("--pid"), QString::number(pid) })).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
		window = found.isEmpty() ? QString() : found.back();
		return !window.isEmpty();
	}, timeoutMs);
	return window;
}

inline QRect windowGeometry(const QString &window) {
	QRect result;
	const auto lines = QString::fromLatin1(xdo({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window }))
		.split(QLatin1Char('\n'));
	for (const auto &line : lines) {
		if (line.startsWith(QLatin1String("X="))) result.moveLeft(line.mid(2).toInt());
		if (line.startsWith(QLatin1String("Y="))) result.moveTop(line.mid(2).toInt());
		if (line.startsWith(QLatin1String("WIDTH="))) result.setWidth(line.mid(6).toInt());
		if (line.startsWith(QLatin1String("HEIGHT="))) result.setHeight(line.mid(7).toInt());
	}
	return result;
}

inline QString windowName(const QString &window) {
	return QString::fromUtf8(xdo({ QStringLiteral("getwindowname"), window })).trimmed();
}

// A click at a point of the window.
inline void click(const QString &window, const QPoint &at) {
	xdo({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()), QString::number(at.y()) });
	QTest::qWait(150);
	xdo({ QStringLiteral("click"), QStringLiteral("1") });
	QTest::qWait(300);
}

// Typed into the window with the focus.
// Characters outside the keymap get keycodes of their own that stay bound while they are typed
// and after. xdotool binds such a character to a scratch keycode only around its key press; a
// client that reads the keymap after the binding is undone (a loaded machine) dropped the
// character. The spare keycodes are taken oldest first once all are used; a few are left to
// xdotool. Without xmodmap, xdotool's own binding stays.
inline void bindOutsideKeymap(const QString &text) {
	struct Bindings {
		QString display;
		QList<int> spare;
		QList<QPair<uint, int>> bound; // character, keycode; the oldest first
	};
	static Bindings bindings;
	const auto display = qEnvironmentVariable("DISPLAY");
	if (bindings.display != display) {
		bindings = Bindings{ display, {}, {} };
		const auto keymap = QString::fromLatin1(run(QStringLiteral("xmodmap"), { QStringLiteral("-pke") }, 5000));
		static const QRegularExpression empty(QStringLiteral("^keycode\\s+(\\d+)\\s*=\\s*$"),
			QRegularExpression::MultilineOption);
		auto matches = empty.globalMatch(keymap);
		while (matches.hasNext()) {
			bindings.spare.append(matches.next().captured(1).toInt());
		}
		constexpr auto kLeftToXdotool = 4;
		bindings.spare = bindings.spare.mid(kLeftToXdotool);
	}
	if (bindings.spare.isEmpty()) {
		return;
	}
	QStringList expressions;
	for (const auto character : text.toUcs4()) {
		if (character <= 0x7e || std::any_of(bindings.bound.cbegin(), bindings.bound.cend(),
				[&](const QPair<uint, int> &entry) { return entry.first == character; })) {
			continue;
		}
		int keycode = 0;
		if (bindings.bound.size() < bindings.spare.size()) {
			keycode = bindings.spare[bindings.bound.size()];
		} else {
			keycode = bindings.bound.takeFirst().second;
		}
		bindings.bound.append({ character, keycode });
		const auto keysym = QStringLiteral("U%1").arg(character, 4, 16, QLatin1Char('0')).toUpper();
		expressions << QStringLiteral("-e") << QStringLiteral("keycode %1 = %2 %2").arg(keycode).arg(keysym);
	}
	if (!expressions.isEmpty()) {
		run(QStringLiteral("xmodmap"), expressions, 5000);
	}
}

inline void type(const QString &text) {
	bindOutsideKeymap(text);
	xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text });
	QTest::qWait(200);
}

inline void key(const QString &name) {
	xdo({ QStringLiteral("key"), name });
	QTest::qWait(300);
}

// The whole screen, saved under name in the test's folder.
inline QImage screenshot(const QString &name) {
	QTest::qWait(500);
	const auto shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
	shot.save(QDir::current().filePath(name));
	return shot;
}

// What the client's windows show, from the probe at path (the test build's client answers "state"
// with a line of JSON); empty when it does not answer.
// answerMs: how long a silence of the client is waited out. A client starved of processor time
// answers late; a question given up on is still answered, so asking again at once piles the
// questions up in its window thread.
// The answer is waited for with the event loop running: the test reads its clients' output only
// then. Blocked on the probe's socket alone, it left a client's output pipe full; the client's
// next log line then blocked the thread writing it, and its window thread at the next line of its
// own, which answers the probe: under load no answer came until the wait gave up.
inline QJsonObject askProbe(const QString &path, const QByteArray &line = "state", int answerMs = 5000) {
	QLocalSocket socket;
	socket.connectToServer(path);
	if (!socket.waitForConnected(3000)) {
		return QJsonObject();
	}
	socket.write(line + '\n');
	socket.waitForBytesWritten(3000);
	if (!socket.canReadLine()) {
		QEventLoop loop;
		QTimer silence;
		silence.setSingleShot(true);
		QObject::connect(&silence, &QTimer::timeout, &loop, &QEventLoop::quit);
		QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
		QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
			if (socket.canReadLine()) {
				loop.quit();
			} else {
				silence.start(answerMs);
			}
		});
		silence.start(answerMs);
		if (socket.state() == QLocalSocket::ConnectedState) {
			loop.exec();
		}
	}
	return QJsonDocument::fromJson(socket.readLine()).object();
}

// Every thread's stack of a running process.
inline QByteArray stacks(qint64 pid) {
	QProcess gdb;
	gdb.setProcessChannelMode(QProcess::MergedChannels);
	gdb.start("gdb", { "-p", QString::number(pid), "-batch", "-nx", "-ex", "set pagination off",
		"-ex", "thread apply all bt 25" });
	gdb.waitForFinished(60000);
	return gdb.readAll();
}

// SIGTERM, as the desktop ends a program; true when it ended cleanly: its quit done within
// timeoutMs (the stores written, the last line logged: the client ends by itself within two
// seconds), then the process gone with status 0. What a test build runs after that line is the
// sanitizers' exit check (the leak scan, and the symbolizer loading the program's debug data for
// the suppressed leaks' stacks), which takes seconds on a loaded machine: it has a bound of its own
// and its verdict counts. A quit still running after a few seconds has its threads' stacks printed.
// PEXI_TEST_QUIT_CPUS (a taskset list) first pins every thread of the client there at idle
// priority: a machine under load.
inline bool stopClient(TestSupport::ServerProcess &client, int timeoutMs = 20000) {
	static const QByteArray kDone("PexiChat done, result: 0");
	const auto pid = client.pid();
	if (qEnvironmentVariableIsSet("PEXI_TEST_QUIT_CPUS")) {
		QProcess::execute("taskset", { "-a", "-p", "-c", qEnvironmentVariable("PEXI_TEST_QUIT_CPUS"), QString::number(pid) });
		QProcess::execute("chrt", { "-a", "-i", "-p", "0", QString::number(pid) });
	}
	const auto from = client.output().size();
	const auto quitDone = [&] { return client.output().indexOf(kDone, from) >= 0; };
	QElapsedTimer ending;
	ending.start();
	::kill(pid_t(pid), SIGTERM);
	constexpr auto kSlowMs = 4000;
	const auto quitEnds = [&] { return quitDone() || !client.isRunning(); };
	if (!AppTest::waitFor(quitEnds, qMin(kSlowMs, timeoutMs)) && client.isRunning()) {
		qWarning("the client's quit still runs %lld ms after SIGTERM; its stacks:\n%s", ending.elapsed(),
			stacks(pid).constData());
	}
	AppTest::waitFor(quitEnds, int(qMax<qint64>(timeoutMs - ending.elapsed(), 0)));
	const auto quitMs = ending.elapsed();
	const auto done = quitDone();
	const auto ended = AppTest::waitFor([&] { return !client.isRunning(); }, TestSupport::scaledMs(120000));
	qInfo("the client's quit %s %lld ms after SIGTERM, the process %s %lld ms after it",
		done ? "was done" : "was not done", quitMs, ended ? "ended" : "still ran", ending.elapsed());
	if (!ended) {
		qWarning("its stacks:\n%s", stacks(pid).constData());
	} else if (!client.exitedCleanly() || !done) {
		// What ended it is at the end of its output: past its "done" a sanitizer's report or a
		// signal, before it the quit's own deadline.
		qWarning("the client %s (%s); the end of its output:\n%s",
			done ? "did not end cleanly after its quit" : "ended before its quit was done",
			qPrintable(client.ending()), client.output().right(6000).constData());
	}
	return done && ended && client.exitedCleanly();
}

// The password sign-in of the login screens by keyboard, with the server named beside the
// program: Enter on the first page, the account's number and its password.
inline void signInByKeyboard(const QString &account, const QString &password) {
	key(QStringLiteral("Return"));
	QTest::qWait(300);
	type(account);
	key(QStringLiteral("Return"));
	type(password);
	key(QStringLiteral("Return"));
}

using TestSupport::residentKb;

// The lines of a text file (a client's log) now.
inline int lineCount(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

} // namespace ClientSession
