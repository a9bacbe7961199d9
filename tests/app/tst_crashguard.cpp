// The crash guard across starts: a program that crashes at every start has its data folder moved
// aside once, never deleted.
#include "app/crashReport/pexichatcrash.h"

#include "core/settings.h"
#include "storage/localdb.h"
#include "testsupport.h"

#include <QtTest>

namespace {

const auto kJid = QStringLiteral("u1001@pexi.test");
const QByteArray kKey(32, 'k');

QByteArray readFile(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Every file below folder with its content, by relative path.
QMap<QString, QByteArray> contents(const QString &folder) {
	QMap<QString, QByteArray> result;
	QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
	while (it.hasNext()) {
		const auto path = it.next();
		result.insert(QDir(folder).relativeFilePath(path), readFile(path));
	}
	return result;
}

QStringList movedAside(const QString &work) {
	return QDir(work).entryList({ QStringLiteral("zdata-crashed-*") }, QDir::Dirs, QDir::Name);
}

// One start of a child that runs the crash guard like the client's start and then ends as asked.
QProcess::ExitStatus startChild(const QString &work, const QString &kind) {
	QProcess child;
	auto env = QProcessEnvironment::systemEnvironment();
	env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
	child.setProcessEnvironment(env);
	child.start(qEnvironmentVariable("PEXI_CRASH_CHILD"), { work, kind, QStringLiteral("start") });
	if (!child.waitForFinished(20000)) {
		child.kill();
		child.waitForFinished();
	}
	return child.exitStatus();
}

} // namespace

class CrashGuardTest : public QObject {
	Q_OBJECT

private slots:
	void cleanup() {
		cSetWorkingDir(QString());
	}

	// Six starts that all crash: the fifth finds four crashes and moves "zdata" aside with the
	// account's databases as they were; the start after it counts again from a new "zdata".
	void crashLoopMovesDataAsideOnce() {
		TestSupport::TempDir dir;
		const auto work = dir.path() + '/';
		cSetWorkingDir(work);
		QVERIFY(Local::DB::initDB(kJid, kKey));
		QVERIFY(Local::DB::putMessageValue(QStringLiteral("message:1"), QStringLiteral("hello")));
		QVERIFY(Local::DB::putInfoValue(QStringLiteral("peer:u1002"), QStringLiteral("Bob")));
		Local::DB::closeDB();
		QVERIFY(writeFile(work + "zdata/settings", "settings"));
		const auto before = contents(work + "zdata");

		for (auto start = 1; start <= 6; ++start) {
			QCOMPARE(startChild(work, QStringLiteral("abort")), QProcess::CrashExit);
			QCOMPARE(movedAside(work).size(), start < 5 ? 0 : 1);
		}
		QCOMPARE(readFile(work + "zdata/crashCount.log"), QByteArray("2"));
		QVERIFY(!QFileInfo::exists(work + "zdata/settings"));

		const auto aside = work + movedAside(work).front();
		QCOMPARE(readFile(aside + "/crashCount.log"), QByteArray("4"));
		const auto after = contents(aside);
		for (auto i = before.cbegin(); i != before.cend(); ++i) {
			QVERIFY2(after.value(i.key()) == i.value(), qPrintable(i.key()));
		}

		// The moved folder is a whole data folder again once it is put back.
		TestSupport::TempDir other;
		QVERIFY(QDir().rename(aside, other.filePath("zdata")));
		cSetWorkingDir(other.path() + '/');
		QVERIFY(Local::DB::initDB(kJid, kKey));
		QCOMPARE(Local::DB::getMessageValue(QStringLiteral("message:1")).toString(), QStringLiteral("hello"));
		QCOMPARE(Local::DB::getInfoValue(QStringLiteral("peer:u1002")).toString(), QStringLiteral("Bob"));
		Local::DB::closeDB();
	}

	// Only the three newest folders moved aside stay.
	void keepsTheNewestMovedAside() {
		TestSupport::TempDir dir;
		const auto work = dir.path() + '/';
		cSetWorkingDir(work);
		for (const auto name : { "zdata-crashed-20200101-000000", "zdata-crashed-20210101-000000",
				"zdata-crashed-20220101-000000" }) {
			QVERIFY(writeFile(work + name + "/settings", name));
		}
		QVERIFY(writeFile(work + "zdata/crashCount.log", "5"));
		PexiChatCrash::checkCrashCount();
		const auto kept = movedAside(work);
		QCOMPARE(kept.size(), 3);
		QCOMPARE(kept[0], QStringLiteral("zdata-crashed-20210101-000000"));
		QCOMPARE(kept[1], QStringLiteral("zdata-crashed-20220101-000000"));
		QCOMPARE(readFile(work + kept[2] + "/crashCount.log"), QByteArray("5"));
	}
};

QTEST_GUILESS_MAIN(CrashGuardTest)
#include "tst_crashguard.moc"
