// The crash reporter in child programs that crash on purpose: each crash kind dies of its own
// signal and leaves one dump and one record line, and raises the counter once per run.
#include "core/version.h"

#include "testsupport.h"

#include <QtTest>

#include <csignal>

namespace {

QByteArray readFile(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A field of the record line: its length in UTF-16 units, at least two digits, then its text.
QByteArray field(const QString &text) {
	return QString::number(text.size()).rightJustified(2, QLatin1Char('0')).toLatin1() + text.toUtf8();
}

// Whether address lies in an executable mapping of a file whose path ends so, by the dump's maps.
[[maybe_unused]] bool inCodeOf(const QByteArray &dump, unsigned long long address, const QByteArray &pathEnd) {
	const auto maps = dump.indexOf("\nmaps:\n");
	for (const auto &line : dump.mid(maps).split('\n')) {
		const auto fields = line.simplified().split(' ');
		if (fields.size() < 6 || !fields[1].contains('x') || !fields.last().endsWith(pathEnd)) {
			continue;
		}
		const auto range = fields[0].split('-');
		if (range.size() == 2 && address >= range[0].toULongLong(nullptr, 16) && address < range[1].toULongLong(nullptr, 16)) {
			return true;
		}
	}
	return false;
}

struct Child {
	QProcess::ExitStatus status = QProcess::NormalExit;
	int code = 0;
	QByteArray output;
};

Child runChild(const QString &work, const QString &kind, const QString &user, const QString &server) {
	QProcess child;
	auto env = QProcessEnvironment::systemEnvironment();
	// As in the shipped program, nothing stands between the fault and our handler.
	env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral(
		"detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_sigtrap=0:handle_abort=0"));
	env.insert(QStringLiteral("PEXI_CRASH_USER"), user);
	env.insert(QStringLiteral("PEXI_CRASH_SERVER"), server);
	child.setProcessEnvironment(env);
	child.start(qEnvironmentVariable("PEXI_CRASH_CHILD"), { work, kind });
	if (!child.waitForFinished(20000)) {
		child.kill();
		child.waitForFinished();
	}
	return { child.exitStatus(), child.exitCode(), child.readAllStandardOutput() };
}

} // namespace

class CrashReporterTest : public QObject {
	Q_OBJECT

private slots:
	void crashLeavesDumpAndRecord_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<int>("signal");
		QTest::addColumn<QByteArray>("counterBefore");
		QTest::addColumn<QByteArray>("counterAfter");
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("server");

		const auto chinese = QString::fromUtf8("\xe5\xbc\xa0\xe5\xb0\x8f\xe4\xb8\x89");
		QTest::newRow("abort, no counter yet") << "abort" << SIGABRT << QByteArray() << QByteArray("1")
			<< QString() << QString();
		QTest::newRow("segv") << "segv" << SIGSEGV << QByteArray("1") << QByteArray("2")
			<< "u1001" << "chat.example.test";
		QTest::newRow("trap") << "trap" << SIGTRAP << QByteArray("3") << QByteArray("4") << chinese
			<< "chat.example.test";
		// The unwinder finds nothing to read at the program counter: the dump and the record are
		// written all the same, and say where it jumped.
		QTest::newRow("jump to nowhere") << "jump" << SIGSEGV << QByteArray("1") << QByteArray("2")
			<< "u1001" << "chat.example.test";
		QTest::newRow("second thread") << "thread" << SIGSEGV << QByteArray("2") << QByteArray("3")
			<< QString(120, QLatin1Char('a')) << QString();
		QTest::newRow("two threads at once") << "threads" << SIGSEGV << QByteArray("2") << QByteArray("3")
			<< "u1001" << QString();
		// Not a number: counts as 0.
		QTest::newRow("counter with a line end") << "abort" << SIGABRT << QByteArray("2\n") << QByteArray("1")
			<< QString() << QString();
	}

	void crashLeavesDumpAndRecord() {
		QFETCH(QString, kind);
		QFETCH(int, signal);
		QFETCH(QByteArray, counterBefore);
		QFETCH(QByteArray, counterAfter);
		QFETCH(QString, user);
		QFETCH(QString, server);

		TestSupport::TempDir dir;
		const auto work = dir.path() + '/';
		const auto counter = work + "zdata/crashCount.log";
		if (!counterBefore.isEmpty()) {
			QVERIFY(writeFile(counter, counterBefore));
		}
		const auto started = QDateTime::currentDateTime();
		const auto child = runChild(work, kind, user, server);
		QCOMPARE(child.status, QProcess::CrashExit);
		QCOMPARE(child.code, signal);
		QVERIFY2(child.output.startsWith("PexiChatCrashReporter beforeCrash :\nPexiChatCrashReporter ShowDumpResults :\n"),
			child.output.constData());
		QCOMPARE(readFile(counter), counterAfter);

		const auto folder = work + "zdata/dumps/";
		const auto dumps = QDir(folder).entryList({ "*.dmp" }, QDir::Files);
		QCOMPARE(dumps.size(), 1);
		QVERIFY2(QRegularExpression("^[0-9a-f]{32}\\.dmp$").match(dumps.front()).hasMatch(), qPrintable(dumps.front()));
		QCOMPARE(QFileInfo(folder + dumps.front()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
		const auto dump = readFile(folder + dumps.front());
		QVERIFY2(dump.startsWith("signal: " + QByteArray::number(signal) + "\n"), dump.left(200).constData());
		QVERIFY(dump.contains("\nbacktrace:\n"));
		if (kind == "jump") {
			QVERIFY2(dump.contains("\npc: 0x670\n"), dump.left(400).constData());
#if defined(__aarch64__)
			// The walk cannot leave the address; the link register names the caller, in the
			// child's own code.
			const auto lr = QRegularExpression("\nlr: 0x([0-9a-f]+)\n").match(QString::fromLatin1(dump));
			QVERIFY2(lr.hasMatch(), dump.left(400).constData());
			QVERIFY2(inCodeOf(dump, lr.captured(1).toULongLong(nullptr, 16), "/pexi_crash_child"), dump.constData());
#endif
		}
		QVERIFY(dump.contains("\nmaps:\n"));

		const auto record = readFile(folder + "crash.log");
		const auto head = field(user.isEmpty() ? QStringLiteral("notlogin") : user) + "23";
		QVERIFY2(record.startsWith(head), record.constData());
		const auto time = QString::fromLatin1(record.mid(head.size(), 23));
		const auto when = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss zzz"));
		QVERIFY2(when.isValid(), qPrintable(time));
		QVERIFY2(qAbs(started.msecsTo(when)) < 60000, qPrintable(time));
		const auto tail = field(QString::fromLatin1(AppVersionStr))
			+ field(server.isEmpty() ? QStringLiteral("notdiscover") : server) + field(QStringLiteral("linux"))
			+ field(folder + dumps.front()) + "\n";
		QCOMPARE(record.mid(head.size() + 23), tail);
	}

	// Qt ending the process with a fatal message leaves its dump and record but does not count.
	void fatalMessageIsNotCounted() {
		TestSupport::TempDir dir;
		const auto work = dir.path() + '/';
		QVERIFY(writeFile(work + "zdata/crashCount.log", "3"));
		const auto child = runChild(work, QStringLiteral("fatal"), QString(), QString());
		QCOMPARE(child.status, QProcess::CrashExit);
		QCOMPARE(child.code, SIGABRT);
		QCOMPARE(readFile(work + "zdata/crashCount.log"), QByteArray("3"));
		QCOMPARE(QDir(work + "zdata/dumps").entryList({ "*.dmp" }, QDir::Files).size(), 1);
		QCOMPARE(readFile(work + "zdata/dumps/crash.log").count('\n'), 1);
	}
};

QTEST_GUILESS_MAIN(CrashReporterTest)
#include "tst_crashreporter.moc"
