#include "testsupport.h"

#include "core/clock_testing.h"
#include "core/logs.h"
#include "core/settings.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QDateTime gNow;

QDateTime fakeNow() {
	return gNow;
}

const QRegularExpression kTimestamp(QStringLiteral("^\\[(\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (\\d{2,})-(\\d{7})\\] "));

QStringList readLines(const QString &path) {
	// The lines are written by the log's own thread.
	flushDebugLog();
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		return {};
	}
	auto text = QString::fromUtf8(file.readAll());
	if (text.endsWith('\n')) {
		text.chop(1);
	}
	return text.split('\n');
}

// The part of a log line after the time stamp.
QString body(const QString &line) {
	const auto match = kTimestamp.match(line);
	return match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("<no time stamp> ") + line;
}

int counter(const QString &line) {
	return kTimestamp.match(line).captured(3).toInt();
}

// A disk that stalls on the first write after it is armed, until released (or five seconds).
struct StalledDisk {
	static QSemaphore release;
	static std::atomic<bool> armed;
	static std::atomic<long> writerThread;
	static void write() {
		writerThread = long(::syscall(SYS_gettid));
		if (armed.exchange(false)) {
			release.tryAcquire(1, 5000);
		}
	}
	StalledDisk() {
		release.acquire(release.available());
		writerThread = 0;
		armed = true;
		LogTesting::overrideFileWrite(write);
	}
	~StalledDisk() {
		LogTesting::overrideFileWrite(nullptr);
		release.release();
	}
};
QSemaphore StalledDisk::release;
std::atomic<bool> StalledDisk::armed{ false };
std::atomic<long> StalledDisk::writerThread{ 0 };

mode_t folderMode(const QString &path) {
	struct stat st = {};
	::stat(QFile::encodeName(path).constData(), &st);
	return st.st_mode & 0777;
}

} // namespace

// The debug log: line format, quarter-hour files, appending, pruning and the working folder.
// Run as a child of the test below (the environment names its folder): tasks queued while the
// writer is held, then the process exits at once. What was queued must be written, and a task given
// by an exit handler after the writer ended still runs.
QString gExitFolder;

void appendLine(const QString &name, const QByteArray &line) {
	QFile file(gExitFolder + '/' + name);
	if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
		file.write(line + '\n');
	}
}

void lateTask() {
	runOnLogWriter([] { appendLine(QStringLiteral("late.txt"), "late"); });
}

const bool gExitChild = [] {
	const auto folder = qgetenv("PEXI_LOGS_EXIT_CHILD");
	if (folder.isEmpty()) {
		return false;
	}
	gExitFolder = QString::fromLocal8Bit(folder);
	// Registered before the writer's own exit handler, so it runs after it.
	std::atexit(lateTask);
	runOnLogWriter([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
	for (auto i = 0; i < 200; ++i) {
		runOnLogWriter([i] { appendLine(QStringLiteral("queued.txt"), QByteArray::number(i)); });
	}
	std::exit(0);
}();

// Another child: the writer's thread makes Qt's data of the thread (a QFile) and holds a value
// whose teardown at its thread's end takes a while. When the application object goes, the writer
// must have ended, that teardown included, and a later task runs in place. With no debug log
// started, the writer says nothing either: its warning about the unopened log file, given at the
// exit, went to a test logger already gone and crashed there.
std::atomic<bool> gWriterTornDown{ false };
std::atomic<int> gChildMessages{ 0 };

struct SlowTeardown {
	~SlowTeardown() {
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		gWriterTornDown = true;
	}
};

const bool gAppEndChild = [] {
	const auto folder = qgetenv("PEXI_LOGS_APP_END_CHILD");
	if (folder.isEmpty()) {
		return false;
	}
	gExitFolder = QString::fromLocal8Bit(folder);
	static int argc = 1;
	static char name[] = "tst_logs";
	static char *argv[] = { name, nullptr };
	std::atomic<long> writerThread{ 0 };
	qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) { ++gChildMessages; });
	{
		QCoreApplication app(argc, argv);
		runOnLogWriter([&] {
			static thread_local SlowTeardown teardown;
			(void)teardown;
			QFile file(gExitFolder + QStringLiteral("/writer.txt"));
			file.open(QIODevice::WriteOnly);
			writerThread = long(::syscall(SYS_gettid));
		});
		flushDebugLog();
	}
	const auto tornDown = gWriterTornDown.load();
	std::atomic<long> laterThread{ 0 };
	runOnLogWriter([&] { laterThread = long(::syscall(SYS_gettid)); });
	const auto here = long(::syscall(SYS_gettid));
	appendLine(QStringLiteral("app-end.txt"), QByteArray(tornDown ? "torn down" : "still running")
		+ (writerThread != here && laterThread == here ? " in place" : " queued")
		+ (gChildMessages ? " with messages" : ""));
	std::exit(0);
}();

class LogsTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<TestSupport::TempDir> _home;

	QString logsFolder() const {
		return _home->path() + QStringLiteral("/.Dorvatine Desktop/DebugLogs/");
	}

	// This program again as one of the children above, told its folder by the variable; whether it
	// ended cleanly.
	static bool runChild(const char *variable, const QString &folder) {
		QProcess child;
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert(QString::fromLatin1(variable), folder);
		child.setProcessEnvironment(env);
		child.setProcessChannelMode(QProcess::ForwardedChannels);
		child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("-maxwarnings"), QStringLiteral("0") });
		return child.waitForFinished(TestSupport::scaledMs(30000)) && child.exitStatus() == QProcess::NormalExit
			&& child.exitCode() == 0;
	}

	void startIn(const QDateTime &now) {
		gNow = now;
		startDebugLog();
	}

private slots:
	void init() {
		_home = std::make_unique<TestSupport::TempDir>();
		QVERIFY(_home->isValid());
		qputenv("HOME", QFile::encodeName(_home->path()));
		cSetWorkingDir(QString());
		cSetExeDir(QString());
		ClockTesting::overrideLogClock(fakeNow);
		gNow = QDateTime(QDate(2024, 3, 7), QTime(9, 47, 12, 345));
	}

	void cleanup() {
		stopDebugLog();
		ClockTesting::overrideLogClock(nullptr);
		_home.reset();
	}

	void workingFolderIsPrivateDataFolder() {
		// A folder given with -workdir has no lasting effect.
		cSetWorkingDir(QDir::tempPath());
		startIn(gNow);
		const auto expected = _home->path() + QStringLiteral("/.Dorvatine Desktop/");
		QCOMPARE(cWorkingDir(), expected);
		QCOMPARE(debugLogsFolder(), expected + QStringLiteral("DebugLogs/"));
		QCOMPARE(QDir::currentPath() + '/', expected);
		QCOMPARE(int(folderMode(expected)), 0700);
		QCOMPARE(int(folderMode(expected + QStringLiteral("DebugLogs"))), 0700);
		QVERIFY(QFile::exists(logsFolder() + QStringLiteral("log_2024_3_7_09_45.txt")));
	}

	void lineFormat_data() {
		QTest::addColumn<QByteArray>("file");
		QTest::addColumn<int>("level");
		QTest::addColumn<int>("category");
		QTest::addColumn<QString>("tag");
		QTest::addColumn<QString>("message");
		QTest::addColumn<QString>("expected");

		QTest::newRow("info, no tag") << QByteArray("/src/app/main.cpp") << 20 << 0 << QString()
			<< "App Info: started" << "I   App Info: started (main.cpp : 42)";
		QTest::newRow("debug") << QByteArray("a.cpp") << 10 << 0 << QString() << "x" << "D   x (a.cpp : 42)";
		QTest::newRow("warning with tag") << QByteArray("/a/b.cpp") << 30 << 0 << "Net" << "w"
			<< "W  [Net]  w (b.cpp : 42)";
		QTest::newRow("error, category 5") << QByteArray("/a/b.cpp") << 40 << 5 << QString() << "e"
			<< "E  [DB] e (b.cpp : 42)";
		QTest::newRow("category 1 has a leading blank") << QByteArray("b.cpp") << 20 << 1 << "T" << "m"
			<< "I  [T]  [FileUpload][FileDownLoad] m (b.cpp : 42)";
		QTest::newRow("category 2") << QByteArray("b.cpp") << 20 << 2 << QString() << "m"
			<< "I  [FileDownLoad] m (b.cpp : 42)";
		QTest::newRow("category 3") << QByteArray("b.cpp") << 20 << 3 << QString() << "m"
			<< "I  [FileUpload] m (b.cpp : 42)";
		QTest::newRow("category 4") << QByteArray("b.cpp") << 20 << 4 << QString() << "m"
			<< "I  [WebBroswer] m (b.cpp : 42)";
		QTest::newRow("category 6") << QByteArray("b.cpp") << 20 << 6 << QString() << "m"
			<< "I  [SecretKey] m (b.cpp : 42)";
		QTest::newRow("category 7") << QByteArray("b.cpp") << 20 << 7 << QString() << "m"
			<< "I  [DataEncrypt] m (b.cpp : 42)";
		QTest::newRow("unknown category") << QByteArray("b.cpp") << 20 << 9 << QString() << "m"
			<< "I   m (b.cpp : 42)";
		QTest::newRow("level 15 writes no letter") << QByteArray("b.cpp") << 15 << 0 << "T" << "m"
			<< "  [T]  m (b.cpp : 42)";
		QTest::newRow("backslash path") << QByteArray("C:\\src\\x\\y.cpp") << 20 << 0 << QString() << "m"
			<< "I   m (y.cpp : 42)";
		QTest::newRow("backslash after slash") << QByteArray("a/b\\c.cpp") << 20 << 0 << QString() << "m"
			<< "I   m (c.cpp : 42)";
		QTest::newRow("slash after backslash") << QByteArray("a\\b/d.cpp") << 20 << 0 << QString() << "m"
			<< "I   m (d.cpp : 42)";
		QTest::newRow("placeholders stay") << QByteArray("b.cpp") << 20 << 0 << QString() << "%1 %2 100%"
			<< "I   %1 %2 100% (b.cpp : 42)";
		QTest::newRow("non-ASCII text") << QByteArray("b.cpp") << 20 << 0 << QString()
			<< QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd") << QString::fromUtf8("I   \xe4\xbd\xa0\xe5\xa5\xbd (b.cpp : 42)");
	}

	void lineFormat() {
		QFETCH(QByteArray, file);
		QFETCH(int, level);
		QFETCH(int, category);
		QFETCH(QString, tag);
		QFETCH(QString, message);
		QFETCH(QString, expected);

		startIn(gNow);
		writeDebugLog(file.constData(), 42, message, category, tag, level);
		const auto lines = readLines(logsFolder() + QStringLiteral("log_2024_3_7_09_45.txt"));
		QCOMPARE(lines.size(), 2);
		QCOMPARE(lines[0], QStringLiteral("20240307"));
		const auto match = kTimestamp.match(lines[1]);
		QVERIFY2(match.hasMatch(), qPrintable(lines[1]));
		QCOMPARE(match.captured(1), QStringLiteral("09:47:12.345"));
		QCOMPARE(body(lines[1]), expected);
	}

	void nothingBeforeStartOrAfterStop() {
		writeDebugLog("a.cpp", 1, "before", 0, QString(), 20);
		QVERIFY(!QDir(logsFolder()).exists());
		startIn(gNow);
		writeDebugLog("a.cpp", 2, "during", 0, QString(), 20);
		stopDebugLog();
		stopDebugLog();
		writeDebugLog("a.cpp", 3, "after", 0, QString(), 20);
		const auto lines = readLines(logsFolder() + QStringLiteral("log_2024_3_7_09_45.txt"));
		QCOMPARE(lines.size(), 2);
		QVERIFY(lines[1].contains("during"));
	}

	void aLineIsBuiltOnlyWhereItGoes_data() {
		QTest::addColumn<bool>("qtDebug"); // the Qt output's default category lets debug lines through
		QTest::addColumn<bool>("started");
		QTest::addColumn<int>("level");
		QTest::addColumn<bool>("toQt");
		QTest::newRow("nowhere") << false << false << 20 << false;
		QTest::newRow("Qt output alone") << true << false << 20 << true;
		QTest::newRow("file alone") << false << true << 20 << false;
		QTest::newRow("both") << true << true << 10 << true;
		QTest::newRow("a warning passes where debug lines do not") << false << false << 30 << true;
	}

	// A line's text is made only when the Qt output or the started file takes it; each that takes it
	// gets it.
	void aLineIsBuiltOnlyWhereItGoes() {
		QFETCH(bool, qtDebug);
		QFETCH(bool, started);
		QFETCH(int, level);
		QFETCH(bool, toQt);
		static QStringList shown;
		shown.clear();
		struct QtOutput {
			QtMessageHandler previous;
			explicit QtOutput(bool debug) : previous(qInstallMessageHandler(
				[](QtMsgType, const QMessageLogContext &, const QString &text) { shown.append(text); })) {
				QLoggingCategory::setFilterRules(debug ? QString() : QStringLiteral("default.debug=false"));
			}
			~QtOutput() {
				QLoggingCategory::setFilterRules(QString());
				qInstallMessageHandler(previous);
			}
		};
		auto built = 0;
		const auto text = [&] {
			++built;
			return QStringLiteral("counted line");
		};
		{
			QtOutput output(qtDebug);
			if (started) {
				startIn(gNow);
			}
			PEXI_LOG(level, 0, QString(), text());
			stopDebugLog();
		}
		QCOMPARE(built, (toQt || started) ? 1 : 0);
		QCOMPARE(shown.size(), toQt ? 1 : 0);
		if (toQt) {
			QVERIFY(shown[0].endsWith(QStringLiteral(" counted line")));
		}
		const auto lines = readLines(logsFolder() + QStringLiteral("log_2024_3_7_09_45.txt"));
		QCOMPARE(lines.size() == 2 && lines[1].contains(QStringLiteral("counted line")), started);
	}

	void quarterRoll() {
		startIn(QDateTime(QDate(2024, 3, 7), QTime(9, 44, 59, 999)));
		writeDebugLog("a.cpp", 1, "first", 0, QString(), 20);
		gNow = QDateTime(QDate(2024, 3, 7), QTime(9, 45, 0));
		writeDebugLog("a.cpp", 2, "second", 0, QString(), 20);
		gNow = QDateTime(QDate(2024, 3, 7), QTime(9, 59, 59));
		writeDebugLog("a.cpp", 3, "third", 0, QString(), 20);
		gNow = QDateTime(QDate(2024, 3, 7), QTime(23, 59, 0));
		writeDebugLog("a.cpp", 4, "late", 0, QString(), 20);
		gNow = QDateTime(QDate(2024, 3, 8), QTime(0, 1, 0));
		writeDebugLog("a.cpp", 5, "next day", 0, QString(), 20);
		// A quarter without lines leaves no file.
		gNow = QDateTime(QDate(2024, 3, 8), QTime(0, 40, 0));
		writeDebugLog("a.cpp", 6, "skipped a quarter", 0, QString(), 20);

		const auto first = readLines(logsFolder() + "log_2024_3_7_09_30.txt");
		const auto second = readLines(logsFolder() + "log_2024_3_7_09_45.txt");
		const auto late = readLines(logsFolder() + "log_2024_3_7_23_45.txt");
		const auto nextDay = readLines(logsFolder() + "log_2024_3_8_00_00.txt");
		const auto skipped = readLines(logsFolder() + "log_2024_3_8_00_30.txt");
		QCOMPARE(first.size(), 2);
		QCOMPARE(second.size(), 3);
		QCOMPARE(late.size(), 2);
		QCOMPARE(nextDay.size(), 2);
		QCOMPARE(skipped.size(), 2);
		QCOMPARE(nextDay[0], QStringLiteral("20240308"));
		QCOMPARE(QDir(logsFolder()).entryList(QDir::Files).size(), 5);
		// The counter goes on across files.
		const auto base = counter(first[1]);
		QCOMPARE(counter(second[1]), base + 1);
		QCOMPARE(counter(second[2]), base + 2);
		QVERIFY(second[2].contains("third"));
		QCOMPARE(counter(skipped[1]), base + 5);
	}

	void secondStartInSameQuarterAppends() {
		startIn(QDateTime(QDate(2024, 3, 7), QTime(9, 46, 0)));
		writeDebugLog("a.cpp", 1, "run one", 0, QString(), 20);
		stopDebugLog();
		startIn(QDateTime(QDate(2024, 3, 7), QTime(9, 58, 0)));
		writeDebugLog("a.cpp", 1, "run two", 0, QString(), 20);
		const auto lines = readLines(logsFolder() + "log_2024_3_7_09_45.txt");
		const auto dashes = QString(64, '-');
		QCOMPARE(lines.size(), 6);
		QCOMPARE(lines[0], QStringLiteral("20240307"));
		QVERIFY(lines[1].contains("run one"));
		QCOMPARE(lines[2], dashes);
		QCOMPARE(lines[3], QStringLiteral("NEW LOGGING INSTANCE STARTED!!!"));
		QCOMPARE(lines[4], dashes);
		QVERIFY(lines[5].contains("run two"));
	}

	void fileOfAnotherDateIsStartedAnew_data() {
		QTest::addColumn<QByteArray>("firstLine");
		QTest::newRow("not a number") << QByteArray("garbage");
		QTest::newRow("another date") << QByteArray("20240306");
		QTest::newRow("empty") << QByteArray("");
	}

	void fileOfAnotherDateIsStartedAnew() {
		QFETCH(QByteArray, firstLine);
		QVERIFY(QDir().mkpath(logsFolder()));
		QFile stale(logsFolder() + "log_2024_3_7_09_45.txt");
		QVERIFY(stale.open(QIODevice::WriteOnly));
		stale.write(firstLine + "\nold line\n");
		stale.close();
		startIn(gNow);
		writeDebugLog("a.cpp", 1, "fresh", 0, QString(), 20);
		const auto lines = readLines(stale.fileName());
		QCOMPARE(lines.size(), 2);
		QCOMPARE(lines[0], QStringLiteral("20240307"));
		QVERIFY(lines[1].contains("fresh"));
	}

	void failedOpenIsRetriedAtNextQuarter() {
		// A plain file where the folder should be: nothing can be opened in this quarter.
		const auto dataFolder = _home->path() + QStringLiteral("/.Dorvatine Desktop");
		QVERIFY(QDir().mkpath(dataFolder));
		QFile blocker(dataFolder + QStringLiteral("/DebugLogs"));
		QVERIFY(blocker.open(QIODevice::WriteOnly));
		blocker.close();
		startIn(gNow);
		writeDebugLog("a.cpp", 1, "lost", 0, QString(), 20);
		QVERIFY(blocker.remove());
		writeDebugLog("a.cpp", 2, "lost too, same quarter", 0, QString(), 20);
		QVERIFY(!QDir(logsFolder()).exists());

		gNow = QDateTime(QDate(2024, 3, 7), QTime(10, 0, 0));
		writeDebugLog("a.cpp", 3, "kept", 0, QString(), 20);
		const auto lines = readLines(logsFolder() + "log_2024_3_7_10_00.txt");
		QCOMPARE(lines.size(), 2);
		QVERIFY(lines[1].contains("kept"));
	}

	// A line's caller (the window's thread) never waits for the disk: with the file's writes held,
	// a hundred lines are logged at once; once released every one is in the file, in order.
	void aStalledDiskHoldsNoCaller() {
		startIn(gNow);
		StalledDisk disk;
		QElapsedTimer timer;
		timer.start();
		constexpr auto kLines = 100;
		for (auto i = 0; i < kLines; ++i) {
			writeDebugLog("caller.cpp", i, QStringLiteral("line %1").arg(i), 0, QString(), 20);
		}
		QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
		QTRY_VERIFY(StalledDisk::writerThread != 0);
		QVERIFY(StalledDisk::writerThread != long(::syscall(SYS_gettid)));
		QVERIFY(!waitDebugLogWritten(50));
		StalledDisk::release.release();
		QVERIFY(waitDebugLogWritten(5000));
		const auto lines = readLines(logsFolder() + "log_2024_3_7_09_45.txt");
		QCOMPARE(lines.size(), 1 + kLines);
		const auto base = counter(lines[1]);
		for (auto i = 0; i < kLines; ++i) {
			QCOMPARE(counter(lines[1 + i]), base + i);
			QCOMPARE(body(lines[1 + i]), QStringLiteral("I   line %1 (caller.cpp : %1)").arg(i));
		}
	}

	// The end (and the exit's hook) writes what is still queued before it closes the file: with the
	// writes held while the program stops, no line is lost, and the stop waited for them.
	void exitWritesWhatWasQueued() {
		QTemporaryDir dir;
		QVERIFY(dir.isValid());
		QVERIFY(runChild("PEXI_LOGS_EXIT_CHILD", dir.path()));
		QFile queued(dir.filePath(QStringLiteral("queued.txt")));
		QVERIFY(queued.open(QIODevice::ReadOnly));
		const auto lines = queued.readAll().split('\n');
		QCOMPARE(lines.size(), 201);
		QCOMPARE(lines[199], QByteArray("199"));
		QVERIFY(QFile::exists(dir.filePath(QStringLiteral("late.txt"))));
	}

	void applicationEndEndsTheWriter() {
		QTemporaryDir dir;
		QVERIFY(dir.isValid());
		QVERIFY(runChild("PEXI_LOGS_APP_END_CHILD", dir.path()));
		QFile result(dir.filePath(QStringLiteral("app-end.txt")));
		QVERIFY(result.open(QIODevice::ReadOnly));
		QCOMPARE(result.readAll(), QByteArray("torn down in place\n"));
	}

	void stopWritesEveryQueuedLine() {
		startIn(gNow);
		{
			StalledDisk disk;
			for (auto i = 0; i < 20; ++i) {
				writeDebugLog("end.cpp", i, QStringLiteral("queued %1").arg(i), 0, QString(), 20);
			}
			QTRY_VERIFY(StalledDisk::writerThread != 0);
			std::thread releaser([] {
				std::this_thread::sleep_for(std::chrono::milliseconds(200));
				StalledDisk::release.release();
			});
			QElapsedTimer timer;
			timer.start();
			stopDebugLog();
			const auto waited = timer.elapsed();
			releaser.join();
			QVERIFY2(waited >= 150, qPrintable(QString::number(waited)));
		}
		writeDebugLog("end.cpp", 99, "after the stop", 0, QString(), 20);
		const auto lines = readLines(logsFolder() + "log_2024_3_7_09_45.txt");
		QCOMPARE(lines.size(), 21);
		QCOMPARE(body(lines[20]), QStringLiteral("I   queued 19 (end.cpp : 19)"));
	}

	void fewWakesForManyLines_data() {
		QTest::addColumn<int>("lines");
		QTest::addColumn<int>("pauseUs"); // between two lines
		QTest::addColumn<bool>("tasks"); // the other logs' writes rather than lines
		QTest::newRow("a burst of lines") << 1000 << 0 << false;
		QTest::newRow("lines a millisecond apart") << 200 << 1000 << false;
		QTest::newRow("tasks a millisecond apart") << 200 << 1000 << true;
	}

	// A caller wakes the writer only when it finds it asleep, and once woken the writer lets lines
	// gather (10 ms at least) before it sleeps again: a burst, or lines coming faster than that,
	// make a wake a gather at most, not one a line. Every line is still written, in order.
	void fewWakesForManyLines() {
		QFETCH(int, lines);
		QFETCH(int, pauseUs);
		QFETCH(bool, tasks);
		static std::atomic<int> wakes{ 0 };
		static std::atomic<int> ran{ 0 };
		wakes = 0;
		ran = 0;
		startIn(gNow);
		flushDebugLog();
		LogTesting::overrideWake([] { ++wakes; });
		const auto restore = qScopeGuard([] { LogTesting::overrideWake(nullptr); });
		QElapsedTimer timer;
		timer.start();
		for (auto i = 0; i < lines; ++i) {
			if (tasks) {
				runOnLogWriter([] { ++ran; });
			} else {
				writeDebugLog("burst.cpp", i, QStringLiteral("line %1").arg(i), 0, QString(), 20);
			}
			if (pauseUs) {
				std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
			}
		}
		const auto elapsed = timer.elapsed();
		QVERIFY(waitDebugLogWritten(5000));
		const auto bound = int(elapsed / 10) + 2;
		QVERIFY2(wakes <= bound, qPrintable(QStringLiteral("%1 wakes for %2 lines in %3 ms")
			.arg(wakes.load()).arg(lines).arg(elapsed)));
		if (tasks) {
			QCOMPARE(ran.load(), lines);
			return;
		}
		const auto written = readLines(logsFolder() + "log_2024_3_7_09_45.txt");
		QCOMPARE(written.size(), 1 + lines);
		QCOMPARE(body(written.last()), QStringLiteral("I   line %1 (burst.cpp : %1)").arg(lines - 1));
	}

	void aWaitForTheWritesCutsTheGatherShort_data() {
		QTest::addColumn<bool>("stop"); // a stop and a start each round, else a flush
		QTest::newRow("flush") << false;
		QTest::newRow("stop") << true;
	}

	// A flush or a stop after a line takes the gathered lines at once: twenty rounds take far less
	// than twenty gathers (15 ms each, 300 ms in all). Bounded at two thirds of that: a stop and a
	// start a round took 111 ms on an emulated processor beside other work.
	void aWaitForTheWritesCutsTheGatherShort() {
		QFETCH(bool, stop);
		constexpr auto kRounds = 20;
		startIn(gNow);
		QElapsedTimer timer;
		timer.start();
		for (auto i = 0; i < kRounds; ++i) {
			if (stop && i > 0) {
				startDebugLog();
			}
			writeDebugLog("wait.cpp", i, QStringLiteral("round %1").arg(i), 0, QString(), 20);
			if (stop) {
				stopDebugLog();
			} else {
				flushDebugLog();
			}
		}
		const auto elapsed = timer.elapsed();
		QVERIFY2(elapsed < kRounds * 15 * 2 / 3, qPrintable(QString::number(elapsed)));
		const auto lines = readLines(logsFolder() + "log_2024_3_7_09_45.txt");
		QVERIFY(lines.last().contains(QStringLiteral("round %1").arg(kRounds - 1)));
	}

	// The Qt output's lines (standard error) leave the caller too: with the writes held, a debug
	// line and a warning return at once and reach the handler that was in place on the log's
	// thread, in their order, once released.
	void qtOutputLeavesTheCaller() {
		static QStringList seen;
		static std::atomic<long> seenOn{ 0 };
		seen.clear();
		const auto original = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
			seenOn = long(::syscall(SYS_gettid));
			seen.append(text + QLatin1Char('@') + QString::fromUtf8(context.file ? context.file : ""));
		});
		const auto previous = handQtOutputToLogWriter();
		const auto restore = qScopeGuard([&] {
			flushDebugLog();
			qInstallMessageHandler(original);
		});
		QVERIFY(previous != nullptr);
		{
			StalledDisk disk;
			QElapsedTimer timer;
			timer.start();
			qDebug() << "first";
			qWarning() << "second";
			QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
			QTRY_VERIFY(StalledDisk::writerThread != 0);
			QVERIFY(seen.isEmpty());
			StalledDisk::release.release();
			flushDebugLog();
		}
		QCOMPARE(seen.size(), 2);
		QVERIFY(seen[0].startsWith(QStringLiteral("first@")));
		QVERIFY(seen[1].startsWith(QStringLiteral("second@")));
		QVERIFY(seenOn != long(::syscall(SYS_gettid)));
	}

	void linesFromManyThreadsNeverInterleave() {
		startIn(gNow);
		constexpr auto kThreads = 8;
		constexpr auto kLines = 250;
		std::vector<std::thread> threads;
		for (auto t = 0; t < kThreads; ++t) {
			threads.emplace_back([t] {
				for (auto i = 0; i < kLines; ++i) {
					writeDebugLog("worker.cpp", i, QStringLiteral("thread %1 line %2 end").arg(t).arg(i), 0, QString(), 20);
				}
			});
		}
		for (auto &thread : threads) {
			thread.join();
		}
		const auto lines = readLines(logsFolder() + "log_2024_3_7_09_45.txt");
		QCOMPARE(lines.size(), 1 + kThreads * kLines);
		const QRegularExpression shape(QStringLiteral("^I   thread (\\d) line (\\d+) end \\(worker\\.cpp : (\\d+)\\)$"));
		QSet<QString> threadIds;
		const auto base = counter(lines[1]);
		for (auto i = 1; i < lines.size(); ++i) {
			QCOMPARE(counter(lines[i]), base + i - 1);
			const auto match = shape.match(body(lines[i]));
			QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
			QCOMPARE(match.captured(2), match.captured(3));
			threadIds.insert(kTimestamp.match(lines[i]).captured(2));
		}
		QCOMPARE(threadIds.size(), kThreads);
	}

	void prune_data() {
		QTest::addColumn<QStringList>("names");
		QTest::addColumn<QStringList>("old");
		QTest::addColumn<QStringList>("deleted");

		QStringList eleven;
		for (auto i = 0; i < 11; ++i) {
			eleven << QStringLiteral("log_2024_1_%1_10_00.txt").arg(i + 1);
		}
		QTest::newRow("11 log files, 3 old") << eleven << QStringList(eleven.mid(0, 3)) << QStringList(eleven.mid(0, 3));
		QTest::newRow("10 old log files stay") << QStringList(eleven.mid(0, 10)) << QStringList(eleven.mid(0, 10)) << QStringList();

		QStringList xmpp;
		for (auto i = 0; i < 12; ++i) {
			xmpp << QStringLiteral("xmpp_%1.txt").arg(i);
		}
		QTest::newRow("xmpp group") << xmpp << QStringList(xmpp.mid(0, 12)) << QStringList(xmpp.mid(0, 12));

		QStringList upd = { "a_upd", "b_upd.txt", "c_upd.log", "d_upd", "e_upd", "f_upd", "g_upd", "h_upd",
			"i_upd", "j_upd", "k_upd" };
		QTest::newRow("update group, three endings") << upd << QStringList(upd.mid(0, 3)) << QStringList(upd.mid(0, 3));

		QStringList video;
		for (auto i = 0; i < 11; ++i) {
			video << QStringLiteral("video_%1.log").arg(i);
		}
		QTest::newRow("video group") << video << QStringList(video.mid(0, 1)) << QStringList(video.mid(0, 1));

		// Groups are counted apart: 6 + 6 files are two small groups; others are left alone.
		QStringList mixed = { "log_1.txt", "log_2.txt", "log_3.txt", "log_4.txt", "log_5.txt", "log_6.txt",
			"xmpp_1", "xmpp_2", "xmpp_3", "xmpp_4", "xmpp_5", "xmpp_6", "video_1.txt", "Log_x.txt", "other.zip" };
		QTest::newRow("small groups and other files") << mixed << mixed << QStringList();

		// The first matching group wins: "log_x_upd" counts as a log file.
		QStringList firstGroup;
		for (auto i = 0; i < 11; ++i) {
			firstGroup << QStringLiteral("log_%1_upd").arg(i);
		}
		QTest::newRow("first group wins") << firstGroup << QStringList(firstGroup.mid(0, 2)) << QStringList(firstGroup.mid(0, 2));
	}

	void prune() {
		QFETCH(QStringList, names);
		QFETCH(QStringList, old);
		QFETCH(QStringList, deleted);

		gNow = QDateTime::currentDateTime();
		startIn(gNow);
		stopDebugLog();
		for (const auto &file : QDir(logsFolder()).entryList(QDir::Files)) {
			QFile::remove(logsFolder() + file);
		}
		for (const auto &name : names) {
			QFile file(logsFolder() + name);
			QVERIFY(file.open(QIODevice::WriteOnly));
			file.write("x");
			file.flush();
			const auto age = old.contains(name) ? qint64(7) * 24 * 3600 * 1000 + 60000 : qint64(6) * 24 * 3600 * 1000;
			QVERIFY(file.setFileTime(gNow.addMSecs(-age), QFileDevice::FileModificationTime));
			file.close();
		}
		pruneOldLogFiles();
		for (const auto &name : names) {
			QVERIFY2(QFile::exists(logsFolder() + name) != deleted.contains(name), qPrintable(name));
		}
	}

	void pruneWithoutFolderDoesNothing() {
		cSetWorkingDir(_home->path() + QStringLiteral("/missing/"));
		pruneOldLogFiles();
		QVERIFY(!QDir(_home->path() + QStringLiteral("/missing")).exists());
	}
};

QTEST_GUILESS_MAIN(LogsTest)
#include "tst_logs.moc"
