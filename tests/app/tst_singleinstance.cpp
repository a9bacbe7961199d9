#include "apptestsupport.h"

#include "app/platform/singleinstance.h"

#include "core/settings.h"
#include "core/types.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"

#include <QtTest>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Gives a file or folder to the user nobody (65534). Root of a user namespace that maps no other
// user (the emulated run's) is refused with EPERM or EINVAL: the case is skipped there, saying so,
// and still runs where root is the machine's.
#define GIVE_TO_ANOTHER_USER(path) \
	do { \
		if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0) { \
			const auto error = errno; \
			if (error == EPERM || error == EINVAL) { \
				QSKIP(qPrintable(QStringLiteral("this root may not give a file to another user (%1): a user " \
					"namespace that maps no other user").arg(QString::fromLocal8Bit(std::strerror(error))))); \
			} \
			QFAIL(qPrintable(QStringLiteral("chown: %1").arg(QString::fromLocal8Bit(std::strerror(error))))); \
		} \
	} while (false)

// The single-instance check: the hand-over commands and their escaping, and real client processes
// meeting over a private session bus and the local socket of their working folder.
class SingleInstanceTest : public QObject {
	Q_OBJECT

private:
	// For the settings file one case writes.
	InitOpenSSL _openssl;
	TestSupport::ServerProcess _bus;
	QString _busAddress;
	TestSupport::ServerProcess _otherBus;
	QString _otherBusAddress;

	// The first instance, shared by the end-to-end cases.
	TestSupport::TempDir _home;
	TestSupport::ServerProcess _first;

	bool startClient(TestSupport::ServerProcess &client, const QString &home, const QString &bus,
			const QStringList &arguments) {
		client.setEnvironment(AppTest::clientEnvironment(home, bus));
		return client.start(AppTest::clientPath(), arguments, TestSupport::scaledMs(30000), 0,
			QRegularExpression(QStringLiteral("Not using Unity Launcher count\\.")));
	}

	// Runs a client to its end; its output, empty when it did not end within timeoutMs (at native
	// speed).
	QByteArray runToEnd(const QString &home, const QString &bus, const QStringList &arguments, int timeoutMs,
			int *exitCode = nullptr) {
		QProcess client;
		client.setProcessEnvironment(AppTest::clientEnvironment(home, bus));
		client.setProcessChannelMode(QProcess::MergedChannels);
		client.start(AppTest::clientPath(), arguments);
		if (!client.waitForFinished(TestSupport::scaledMs(timeoutMs))) {
			client.kill();
			client.waitForFinished();
			return QByteArray();
		}
		if (exitCode) {
			*exitCode = (client.exitStatus() == QProcess::NormalExit) ? client.exitCode() : -1;
		}
		return client.readAll();
	}

	QString firstServerName() const {
		return SingleInstance::serverName(AppTest::workingFolder(_home.path()));
	}

	// Sends bytes in the given pieces over a new connection to the first instance; its answer.
	QByteArray talk(const QList<QByteArray> &pieces) {
		QLocalSocket socket;
		socket.connectToServer(firstServerName());
		if (!socket.waitForConnected(5000)) {
			return "no connection";
		}
		for (const auto &piece : pieces) {
			socket.write(piece);
			socket.waitForBytesWritten(2000);
			QTest::qWait(50);
		}
		QByteArray answer;
		AppTest::waitFor([&] {
			socket.waitForReadyRead(50);
			answer += socket.readAll();
			return answer.endsWith(';');
		}, 5000);
		return answer;
	}

private slots:
	void initTestCase() {
		_busAddress = AppTest::startPrivateBus(_bus);
		_otherBusAddress = AppTest::startPrivateBus(_otherBus);
		QVERIFY(!_busAddress.isEmpty() && !_otherBusAddress.isEmpty());
		QVERIFY2(startClient(_first, _home.path(), _busAddress, { "tok-first" }), _first.output().constData());
		QVERIFY(QFileInfo::exists(firstServerName()));
	}

	void cleanupTestCase() {
		if (_first.isRunning()) {
			::kill(pid_t(_first.pid()), SIGTERM);
			QVERIFY(AppTest::waitFor([&] { return !_first.isRunning(); }, 15000));
			QVERIFY(_first.output().contains("PexiChat done, result: 0"));
		}
	}

	void escaping_data() {
		QTest::addColumn<QString>("value");
		QTest::addColumn<QString>("escaped");
		QTest::newRow("plain") << "/home/u/file.txt" << "/home/u/file.txt";
		QTest::newRow("percent") << "100%.txt" << "100%0025.txt";
		QTest::newRow("semicolon") << "a;b" << "a%003bb";
		QTest::newRow("line break") << "a\nb" << "a%000ab";
		QTest::newRow("Chinese") << QString::fromUtf8("文件") << "%6587%4ef6";
		QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80") << "%d83d%de00";
		QTest::newRow("DEL and space") << QString(" \x7f") << QString(" \x7f");
	}

	void escaping() {
		QFETCH(QString, value);
		QFETCH(QString, escaped);
		QCOMPARE(SingleInstance::escape(value), escaped);
		QCOMPARE(SingleInstance::unescape(escaped), value);
	}

	void unescapeEdges_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("expected");
		QTest::newRow("percent near the end") << "ab%004" << "ab%004";
		QTest::newRow("exactly five") << "%0041" << "A";
		QTest::newRow("upper-case digits read by their low bits") << "%004A" << "A";
		QTest::newRow("two in a row") << "%0025%0025" << "%%";
	}

	void unescapeEdges() {
		QFETCH(QString, text);
		QFETCH(QString, expected);
		QCOMPARE(SingleInstance::unescape(text), expected);
	}

	void handOverMessage() {
		cRefSendPaths() = QStringList{ "/tmp/a%b", "/tmp/c;d" };
		cSetStartUrl("mv://resolve/?name=x");
		cSetStartFromUrl(true);
		cSetToPhoneNumber("13800000000");
		cSetToGroupName("u1_2");
		cSetShareFromOutside(true);
		cSetToShareContent("{\"a\":\"b\"}");
		QCOMPARE(SingleInstance::handOverMessage(), QStringLiteral(
			"SEND:/tmp/a%0025b;SEND:/tmp/c%003bd;OPEN:mv://resolve/?name=x;ToPhone:13800000000;ToGroup:u1_2;"
			"ToShare:{\"a\":\"b\"};CMD:show;"));
		QVERIFY(!cStartFromUrl());
		cRefSendPaths().clear();
		cSetStartUrl(QString());
		cSetShareFromOutside(false);
		cSetToShareContent(QString());
		QCOMPARE(SingleInstance::handOverMessage(), QStringLiteral("CMD:show;"));
	}

	void commandReader() {
		SingleInstance::CommandReader reader;
		reader.append("SEND:a;SE");
		QCOMPARE(reader.takeCommands(), QStringList{ "SEND:a" });
		QCOMPARE(reader.pendingBytes(), 2);
		reader.append("ND:b;CMD:sh");
		QCOMPARE(reader.takeCommands(), QStringList{ "SEND:b" });
		reader.append(QByteArray("ow;X\0Y;", 7));
		QCOMPARE(reader.takeCommands(), (QStringList{ "CMD:show", "X" }));
		QCOMPARE(reader.pendingBytes(), 0);
		QVERIFY(!reader.overflowed());
		reader.append(QByteArray(SingleInstance::CommandReader::kMaxPendingBytes + 1, 'x'));
		QVERIFY(reader.takeCommands().isEmpty());
		QVERIFY(reader.overflowed());
	}

	void serverName() {
		const auto name = SingleInstance::serverName("/home/u/.Dorvatine Desktop/", "/run/user/1000");
		QVERIFY(QRegularExpression("^/run/user/1000/[0-9a-f]{32}-\\{5C2E81D4-7B3A-4f96-A0E5-19D6C4B72F38\\}$")
			.match(name).hasMatch());
		QCOMPARE(SingleInstance::serverName("/HOME/U/.dorvatine desktop/", "/run/user/1000"), name);
		QVERIFY(SingleInstance::serverName("/home/v/.Dorvatine Desktop/", "/run/user/1000") != name);
		// Without a runtime folder, the temporary folder.
		QVERIFY(SingleInstance::serverName("/home/u/.Dorvatine Desktop/", QString()).startsWith("/tmp/"));
		QCOMPARE(SingleInstance::serverName("/home/u/.Dorvatine Desktop/"),
			SingleInstance::serverName("/home/u/.Dorvatine Desktop/", SingleInstance::runtimeFolder()));
		// A runtime folder too long for a socket's address: the temporary folder, where the server
		// can listen (in the folder itself it could not, and the client ended at its start).
		TestSupport::TempDir dir;
		const auto longFolder = dir.filePath(QString(60, QChar('r')));
		QVERIFY(QDir().mkpath(longFolder));
		const auto fallback = SingleInstance::serverName("/home/u/.Dorvatine Desktop/", longFolder);
		QVERIFY2(fallback.startsWith("/tmp/") && !fallback.startsWith(longFolder) && fallback.endsWith(name.mid(name.lastIndexOf('/'))), qPrintable(fallback));
		QLocalServer inLong;
		QVERIFY(!inLong.listen(longFolder + name.mid(name.lastIndexOf('/'))));
		QLocalServer server;
		QVERIFY2(server.listen(fallback), qPrintable(server.errorString()));
		server.close();
		QCOMPARE(SingleInstance::serverName("/home/u/.Dorvatine Desktop/", dir.path()).left(dir.path().size()), dir.path());
	}

	// Only a folder of the user's own that no one else may enter holds the socket.
	void runtimeFolder_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("taken");
		QTest::newRow("private folder") << "private" << true;
		QTest::newRow("open folder of the user's, made private") << "open" << true;
		QTest::newRow("missing") << "missing" << false;
		QTest::newRow("a file") << "file" << false;
		QTest::newRow("a link to a private folder") << "link" << false;
		QTest::newRow("folder of another user") << "other" << false;
	}

	void runtimeFolder() {
		QFETCH(QString, kind);
		QFETCH(bool, taken);
		if (kind == "other" && ::geteuid() != 0) {
			QSKIP("giving a folder to another user needs root");
		}
		TestSupport::TempDir dir;
		const auto path = dir.filePath("run");
		const auto bytes = QFile::encodeName(path);
		if (kind == "private" || kind == "other") {
			QCOMPARE(::mkdir(bytes.constData(), 0700), 0);
		} else if (kind == "open") {
			QCOMPARE(::mkdir(bytes.constData(), 0700), 0);
			QCOMPARE(::chmod(bytes.constData(), 0777), 0);
		} else if (kind == "file") {
			QFile file(path);
			QVERIFY(file.open(QIODevice::WriteOnly));
		} else if (kind == "link") {
			QVERIFY(QDir().mkdir(dir.filePath("target")));
			QVERIFY(QFile::link(dir.filePath("target"), path));
		}
		if (kind == "other") {
			GIVE_TO_ANOTHER_USER(path);
		}
		const auto saved = qgetenv("XDG_RUNTIME_DIR");
		const auto wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
		qputenv("XDG_RUNTIME_DIR", bytes);
		const auto folder = SingleInstance::runtimeFolder();
		if (wasSet) {
			qputenv("XDG_RUNTIME_DIR", saved);
		} else {
			qunsetenv("XDG_RUNTIME_DIR");
		}
		QCOMPARE(folder, taken ? path : QString());
		if (taken) {
			QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
				| QFile::ReadOther | QFile::WriteOther | QFile::ExeOther), QFile::Permissions());
		}
	}

	void peerChecks() {
		int pair[2] = { -1, -1 };
		QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
		QVERIFY(SingleInstance::peerIsSameUser(pair[0]));
		::close(pair[0]);
		::close(pair[1]);
		QVERIFY(!SingleInstance::peerIsSameUser(-1));

		TestSupport::TempDir dir;
		const auto path = dir.filePath("socket");
		QVERIFY(!SingleInstance::nameTakenByOtherUser(path));
		QFile file(path);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.close();
		QVERIFY(!SingleInstance::nameTakenByOtherUser(path));
		if (::geteuid() == 0) {
			GIVE_TO_ANOTHER_USER(path);
			QVERIFY(SingleInstance::nameTakenByOtherUser(path));
		}
	}

	// A raw client of the running instance: commands split over several writes and an unknown one
	// are carried out, and "CMD:" is answered with the running instance's process id; a client that
	// connects and stays silent holds nothing up.
	void runningInstanceAnswers() {
		QLocalSocket silent;
		silent.connectToServer(firstServerName());
		QVERIFY(silent.waitForConnected(5000));
		const auto answer = talk({ "SEND:/tmp/a%0025b;SE", "ND:/tmp/second;Bogus;CM", "D:show;" });
		QCOMPARE(answer, QStringLiteral("RES:%1;").arg(_first.pid()).toUtf8());
		QCOMPARE(talk({ "CMD:anything;" }), QStringLiteral("RES:%1;").arg(_first.pid()).toUtf8());
		const auto log = AppTest::logText(_home.path());
		QVERIFY(log.contains("Application Error: unknown command Bogus passed in local socket"));
		QVERIFY(log.contains("Application Info: executing external command 'show'"));
		QVERIFY(log.contains("Application Info: executing external command 'anything'"));
	}

	// A later start for the same working folder, on a bus where the name is free, hands its files to
	// the running instance over the local socket and ends with 0.
	void laterStartHandsOver() {
		int code = -2;
		const auto output = runToEnd(_home.path(), _otherBusAddress, { "-sendpath", "/tmp/my file%1.txt" }, 20000, &code);
		QVERIFY2(!output.isEmpty(), "the later start did not end");
		QVERIFY2(code == 0, qPrintable(QStringLiteral("code %1: ").arg(code) + QString::fromUtf8(output.right(3000))));
		QVERIFY2(output.contains("Application Info: writing commands: SEND:/tmp/my file%00251.txt;CMD:show;"), output.constData());
		QVERIFY(output.contains(QStringLiteral("show command response received, pid = %1,").arg(_first.pid()).toUtf8()));
		QVERIFY(!output.contains("starting app.."));
	}

	// A start on the bus where the name is owned asks the owner to show itself and ends, without
	// ever trying the local socket.
	void laterStartOnTheSameBus() {
		TestSupport::TempDir otherHome;
		int code = -2;
		const auto output = runToEnd(otherHome.path(), _busAddress, { "tok-later" }, 20000, &code);
		QVERIFY2(code == 0, qPrintable(QStringLiteral("code %1: ").arg(code) + QString::fromUtf8(output.right(3000))));
		QVERIFY2(output.contains("check has QDBusConnection"), output.constData());
		QVERIFY(output.contains("send activate signal, and respoonse type:2"));
		QVERIFY(!output.contains("connecting local socket"));
		QVERIFY(AppTest::waitFor([&] {
			return AppTest::logText(_home.path()).contains("get dbus signal activate app");
		}, 5000));
	}

	// A later start that hands over ends before it needs the language, which its own thread may
	// still be reading: the end waits for that read, which stores its texts while they exist. The
	// language file is a pipe that gives its text only once the start has handed over.
	void laterStartEndsWhileTheLanguageIsRead() {
		TestSupport::TempDir otherHome;
		const auto pipe = otherHome.filePath("language.strings");
		QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
		const auto working = AppTest::workingFolder(otherHome.path());
		QVERIFY(QDir().mkpath(working));
		cSetWorkingDir(working);
		cSetLang(-1);
		cSetLangFile(pipe);
		Local::readSettings();
		Local::finish();
		Local::internal::resetState();
		cSetLangFile(QString());
		cSetLang(0);
		cSetWorkingDir(QString());

		QProcess client;
		client.setProcessEnvironment(AppTest::clientEnvironment(otherHome.path(), _busAddress));
		client.setProcessChannelMode(QProcess::MergedChannels);
		client.start(AppTest::clientPath(), { "tok-later" });
		QByteArray output;
		const auto given = qScopeGuard([&] {
			// Never left waiting for its language, whatever failed.
			const auto fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
			if (fd >= 0) {
				::close(fd);
			}
			if (!client.waitForFinished(TestSupport::scaledMs(10000))) {
				client.kill();
				client.waitForFinished();
			}
		});
		QVERIFY(AppTest::waitFor([&] {
			output += client.readAll();
			return output.contains("send activate signal");
		}, TestSupport::scaledMs(20000)));
		// Time to come to its end: it may not get there, where the exit's destructors run, before
		// the read has its text.
		QTest::qWait(TestSupport::scaledMs(1000));
		output += client.readAll();
		QVERIFY2(!output.contains("PexiChat done"), output.right(3000).constData());
		QVERIFY(client.state() == QProcess::Running);
		// Its reader waits on the pipe already; without one this fails instead of waiting.
		const auto fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
		QVERIFY2(fd >= 0, std::strerror(errno));
		const QByteArray text = "\"lng_menu_settings\" = \"Options\";\n\"lng_menu_contacts\" = \"People\";\n";
		const auto written = ::write(fd, text.constData(), size_t(text.size()));
		::close(fd);
		QCOMPARE(written, ssize_t(text.size()));
		QVERIFY(client.waitForFinished(TestSupport::scaledMs(20000)));
		output += client.readAll();
		QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0,
			qPrintable(QStringLiteral("code %1: ").arg(client.exitCode()) + QString::fromUtf8(output.right(3000))));
		QVERIFY2(output.contains("PexiChat done, result: 0"), output.right(3000).constData());
	}

	// The entry service of the running instance answers on the bus.
	void entryService() {
		auto bus = QDBusConnection::connectToBus(_busAddress, "entry-test");
		QVERIFY(bus.isConnected());
		QDBusInterface entry("xol.pexi.chat", "/xol/pexi/chat", "xol.pexi.chat.entry", bus);
		QVERIFY(entry.isValid());
		QCOMPARE(QDBusReply<QString>(entry.call("getClientStatus")).value(), QStringLiteral("disconnected"));
		QCOMPARE(QDBusReply<QString>(entry.call("getOnlineContacts")).value(), QStringLiteral("[]"));
		QCOMPARE(QDBusReply<QString>(entry.call("isContactAndOnline", QStringLiteral("13800000000"))).value(),
			QStringLiteral("{\"iscontact\":false,\"isonline\":false,\"phonenumber\":\"13800000000\"}"));
		QCOMPARE(QDBusReply<QString>(entry.call("isContactAndOnline", QString())).value(),
			QStringLiteral("{\"iscontact\":false,\"isonline\":false,\"phonenumber\":\"\"}"));
		QVERIFY(entry.call("openSession", QString()).type() == QDBusMessage::ReplyMessage);
		QVERIFY(entry.call("activate").type() == QDBusMessage::ReplyMessage);

		QDBusInterface introspectable("xol.pexi.chat", "/xol/pexi/chat", "org.freedesktop.DBus.Introspectable", bus);
		const auto xml = QDBusReply<QString>(introspectable.call("Introspect")).value();
		for (const auto method : { "activate", "getClientStatus", "getOnlineContacts", "openSession", "isContactAndOnline" }) {
			QVERIFY2(xml.contains(QStringLiteral("<method name=\"%1\"").arg(method)), qPrintable(xml));
		}
		QDBusConnection::disconnectFromBus("entry-test");
	}

	// A running instance that accepts and never answers does not hold a later start: it gives up
	// after its bounded wait and ends with 0.
	void stalledRunningInstance() {
		TestSupport::TempDir home;
		QLocalServer stalled;
		const auto name = SingleInstance::serverName(AppTest::workingFolder(home.path()));
		QLocalServer::removeServer(name);
		QVERIFY(stalled.listen(name));
		QElapsedTimer timer;
		timer.start();
		QProcess client;
		client.setProcessEnvironment(AppTest::clientEnvironment(home.path(), _otherBusAddress));
		client.setProcessChannelMode(QProcess::MergedChannels);
		client.start(AppTest::clientPath(), { "tok-x" });
		// The bounded wait is the 5 s the client reports; the rest is a sanitised start-up, which
		// takes well over ten seconds on a busy machine.
		QVERIFY(AppTest::waitFor([&] { return client.state() == QProcess::NotRunning; }, 40000));
		QCOMPARE(client.exitCode(), 0);
		const auto output = client.readAll();
		QVERIFY2(output.contains("no command response in 5000 ms, quiting.."), output.constData());
		QVERIFY(timer.elapsed() < 40000);
	}

	// The name is asked for while Qt starts, on the thread that asks the desktop for the token and
	// before it, so the answer is there when the application object decides: the bus sees the
	// request ahead of the token's call, not a Qt start later.
	void nameAskedWhileQtStarts() {
		TestSupport::TempDir busDir;
		TestSupport::ServerProcess bus;
		const auto address = AppTest::startBareBus(bus, busDir.path());
		QVERIFY(address.startsWith("unix:"));
		TestSupport::ServerProcess monitor;
		// Line-buffered: the monitor writes to a pipe.
		QVERIFY(monitor.start("stdbuf", { "-oL", "dbus-monitor", "--address", address }, 10000, 0,
			QRegularExpression("NameLost")));
		TestSupport::TempDir home;
		TestSupport::ServerProcess client;
		QVERIFY2(startClient(client, home.path(), address, { "tok-x" }), client.output().constData());
		AppTest::waitFor([&] { return monitor.output().contains("member=getToken"); }, 5000);
		const auto calls = QString::fromUtf8(monitor.output());
		const auto request = calls.indexOf(QRegularExpression("member=RequestName\\s+string \"xol\\.pexi\\.chat\""));
		const auto token = calls.indexOf("member=getToken");
		QVERIFY2(request >= 0 && token >= 0, qPrintable(calls.right(3000)));
		QVERIFY2(request < token, qPrintable(calls.right(3000)));
		::kill(pid_t(client.pid()), SIGTERM);
		QVERIFY(AppTest::waitFor([&] { return !client.isRunning(); }, 15000));
		QVERIFY(client.output().contains("PexiChat done, result: 0"));
	}

	// Without a session bus the local socket alone decides: the client starts.
	void withoutSessionBus() {
		TestSupport::TempDir home;
		TestSupport::ServerProcess client;
		QVERIFY2(startClient(client, home.path(), "unix:path=/nonexistent/bus", { "tok-x" }), client.output().constData());
		::kill(pid_t(client.pid()), SIGTERM);
		QVERIFY(AppTest::waitFor([&] { return !client.isRunning(); }, 15000));
		const auto output = client.output();
		QVERIFY(output.contains("no session bus, checking the local socket only"));
		QVERIFY(output.contains("PexiChat done, result: 0"));
	}

	// Two starts of the same working folder at the same moment, without a session bus: exactly
	// one runs, the other hands over to it and ends with 0. Both ran in 2 of 6 pairs: the second
	// removed the socket of the first, which it took for one left behind, and listened too.
	void twoStartsAtOnceWithoutBus() {
		constexpr int kPairs = 8;
		for (int pair = 0; pair < kPairs; ++pair) {
			TestSupport::TempDir home;
			QProcess first;
			QProcess second;
			for (const auto client : { &first, &second }) {
				client->setProcessEnvironment(AppTest::clientEnvironment(home.path(), "unix:path=/nonexistent/bus"));
				client->setProcessChannelMode(QProcess::MergedChannels);
			}
			first.start(AppTest::clientPath(), { "tok-pair" });
			second.start(AppTest::clientPath(), { "tok-pair" });
			QVERIFY(first.waitForStarted() && second.waitForStarted());
			const auto ended = [&] {
				return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning;
			};
			AppTest::waitFor(ended, TestSupport::scaledMs(40000));
			// One more moment: a second one ending as well is a failure too.
			QTest::qWait(500);
			const auto firstRuns = first.state() != QProcess::NotRunning;
			const auto secondRuns = second.state() != QProcess::NotRunning;
			auto &running = firstRuns ? first : second;
			auto &handedOver = firstRuns ? second : first;
			const auto handOverOutput = handedOver.readAll();
			for (const auto client : { &first, &second }) {
				if (client->state() != QProcess::NotRunning) {
					::kill(pid_t(client->processId()), SIGTERM);
					client->waitForFinished(TestSupport::scaledMs(15000));
				}
			}
			const auto runningOutput = running.readAll();
			QVERIFY2(firstRuns != secondRuns, qPrintable(QStringLiteral("pair %1: %2 running").arg(pair)
				.arg(firstRuns && secondRuns ? "both" : "none")));
			QCOMPARE(handedOver.exitCode(), 0);
			QVERIFY2(handOverOutput.contains("show command response received"), handOverOutput.right(3000).constData());
			QVERIFY(!handOverOutput.contains("starting app.."));
			QVERIFY2(runningOutput.contains("starting app.."), runningOutput.right(3000).constData());
		}
	}

	// Another user's socket in the temporary folder, at the name the socket had there, is not in
	// the way: the client listens in the user's runtime folder, which nobody else can write, and a
	// later start finds it there and hands over.
	void nameOfAnotherUserIsNotInTheWay() {
		if (::geteuid() != 0) {
			QSKIP("giving a file to another user needs root");
		}
		TestSupport::TempDir home;
		const auto folder = AppTest::workingFolder(home.path());
		const auto old = SingleInstance::serverName(folder, QString());
		QFile squat(old);
		QVERIFY(squat.open(QIODevice::WriteOnly));
		squat.close();
		const auto removeSquat = qScopeGuard([&] { QFile::remove(old); });
		GIVE_TO_ANOTHER_USER(old);
		TestSupport::ServerProcess client;
		const auto started = startClient(client, home.path(), _otherBusAddress, { "tok-x" });
		QVERIFY2(started, client.output().constData());
		const auto name = SingleInstance::serverName(folder);
		QVERIFY(name != old);
		QVERIFY(AppTest::waitFor([&] { return QFileInfo::exists(name); }, 10000));
		QVERIFY(!client.output().contains("belongs to another user"));
		// Without a session bus, where the socket alone decides.
		int code = -2;
		const auto later = runToEnd(home.path(), "unix:path=/nonexistent/bus", { "-sendpath", "/tmp/x.txt" }, 20000, &code);
		QFile::remove(old);
		QVERIFY2(code == 0, qPrintable(QStringLiteral("code %1: ").arg(code) + QString::fromUtf8(later.right(3000))));
		QVERIFY2(later.contains(QStringLiteral("show command response received, pid = %1,").arg(client.pid()).toUtf8()),
			later.constData());
		::kill(pid_t(client.pid()), SIGTERM);
		QVERIFY(AppTest::waitFor([&] { return !client.isRunning(); }, 15000));
	}
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
