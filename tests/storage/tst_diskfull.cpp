#include "killchain.h"
#include "localdb.h"
#include "smalldisk.h"
#include "storagetestutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QtTest>

#include <csignal>


using namespace Local;

namespace {

// A small disk of its own, made in main; empty when the machine allows no mount.
TestSupport::SmallDisk gDisk;
constexpr int kDiskBytes = 3 * 1024 * 1024;

using TestSupport::fillDisk;

const QString kAccount = QStringLiteral("disk@example.test");

QString contentKey(const QString &id) {
	return QStringLiteral("message:%1:content").arg(id);
}

// One received message as the store writes it: its properties, its links, the peer's last message,
// in one batch.
bool storeMessage(int index) {
	const QString id = QStringLiteral("d%1").arg(index, 6, 10, QChar('0'));
	DB::Batch batch;
	DB::putMessageValue(contentKey(id), QString(400, QChar('a' + index % 26)));
	for (const char *name : { "with", "src", "timestamp", "seqNo", "type", "state", "readState", "dir" }) {
		DB::putMessageValue(QStringLiteral("message:%1:%2").arg(id, QLatin1String(name)), index);
	}
	KillChain::addLast(id);
	DB::putInfoValue(QStringLiteral("user:u1002:lastMessage"), id);
	return batch.commit();
}

struct Count {
	int stored = 0; // messages whose records are in the database
	int shown = 0; // reachable by the chain from its newest end
	int duplicated = 0;
	QString broken;
};

Count countMessages(int sent) {
	Count result;
	for (int i = 0; i < sent; ++i) {
		if (DB::getMessageValue(contentKey(QStringLiteral("d%1").arg(i, 6, 10, QChar('0')))).isValid()) {
			++result.stored;
		}
	}
	QSet<QString> seen;
	QString cursor = DB::getMessageValue("chain:last").toString();
	while (!cursor.isEmpty()) {
		if (seen.contains(cursor)) {
			++result.duplicated;
			break;
		}
		seen.insert(cursor);
		cursor = DB::getMessageValue(KillChain::link(cursor, "prev")).toString();
	}
	result.shown = seen.size();
	result.broken = KillChain::check(&result.shown);
	return result;
}

void report(const char *run, int sent, const Count &count) {
	qInfo("%s: sent %d, stored %d, shown %d, lost %d, duplicated %d%s", run, sent, count.stored, count.shown,
		sent - count.shown, count.duplicated, count.broken.isEmpty() ? "" : qPrintable(", " + count.broken));
}

} // namespace

// Messages stored while the disk fills, stays full and has room again, on a small disk of the
// test's own: the user is told once, nothing written before or while the disk was full is lost or
// becomes unreachable, and a database closed while full opens again as it was before.
class DiskFullTest : public QObject {
	Q_OBJECT

private:
	QVector<DB::Problem> _problems;
	QString _folder;

	int count(DB::Problem problem) const {
		return int(std::count(_problems.cbegin(), _problems.cend(), problem));
	}

private slots:
	void initTestCase() {
		if (gDisk.path.isEmpty()) {
			QSKIP(qPrintable("no small disk on this machine: " + gDisk.why));
		}
		DB::setProblemListener([this](DB::Problem problem) { _problems.append(problem); });
	}

	void init() {
		_problems.clear();
		_folder = gDisk.path + QStringLiteral("/") + QTest::currentTestFunction();
		QVERIFY(QDir().mkpath(_folder));
		StorageTest::useWorkingDir(_folder);
		QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
	}

	void cleanup() {
		DB::closeDB();
		QDir(_folder).removeRecursively();
	}

	void cleanupTestCase() {
		DB::setProblemListener({});
		gDisk.release();
	}

	// 200 messages, the disk filled, 500 more, the disk freed, 100 more, a restart.
	void fullAndFreedAgain() {
		const QString filler = _folder + QStringLiteral("/filler");
		int sent = 0;
		for (; sent < 200; ++sent) {
			QVERIFY(storeMessage(sent));
		}
		QVERIFY(fillDisk(filler));
		int refused = 0;
		for (; sent < 700; ++sent) {
			refused += storeMessage(sent) ? 0 : 1;
		}
		const bool heldWhileFull = DB::writesHeld();
		const Count whileFull = countMessages(sent);
		report("full disk, while full", sent, whileFull);
		QVERIFY(QFile::remove(filler));
		// Writes try the databases again a while after the last try.
		QTest::qWait(2100);
		for (; sent < 800; ++sent) {
			refused += storeMessage(sent) ? 0 : 1;
		}
		const bool resumed = !DB::writesHeld();
		DB::closeDB();
		QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
		const Count afterRestart = countMessages(sent);
		report("full disk, freed, restarted", sent, afterRestart);

		QVERIFY(heldWhileFull);
		QCOMPARE(refused, 0);
		QCOMPARE(whileFull.shown, 700);
		QVERIFY2(whileFull.broken.isEmpty(), qPrintable(whileFull.broken));
		QVERIFY(resumed);
		QCOMPARE(count(DB::Problem::DiskFull), 1);
		QCOMPARE(count(DB::Problem::WriteFailed), 0);
		QCOMPARE(count(DB::Problem::WritesResumed), 1);
		QCOMPARE(afterRestart.stored, sent);
		QCOMPARE(afterRestart.shown, sent);
		QCOMPARE(afterRestart.duplicated, 0);
		QVERIFY2(afterRestart.broken.isEmpty(), qPrintable(afterRestart.broken));
		QCOMPARE(DB::getInfoValue(QStringLiteral("user:u1002:lastMessage")).toString(), QStringLiteral("d000799"));
	}

	// Closed (or killed) while the disk is still full: what was held is gone, what was stored
	// before stays whole and reachable, and the database takes writes again once there is room.
	void closedWhileFull() {
		const QString filler = _folder + QStringLiteral("/filler");
		int sent = 0;
		for (; sent < 200; ++sent) {
			QVERIFY(storeMessage(sent));
		}
		QVERIFY(fillDisk(filler));
		for (; sent < 300; ++sent) {
			storeMessage(sent);
		}
		DB::closeDB();
		QVERIFY(QFile::remove(filler));
		QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
		const Count reopened = countMessages(sent);
		report("full disk, closed while full", sent, reopened);
		QVERIFY2(reopened.broken.isEmpty(), qPrintable(reopened.broken));
		QVERIFY(reopened.shown >= 200);
		QCOMPARE(reopened.stored, reopened.shown);
		QCOMPARE(count(DB::Problem::Repaired), 0);

		// The chain goes on from where it stands; the server's copies fill the gap.
		const int kept = reopened.shown;
		for (int i = 0; i < 50; ++i) {
			QVERIFY(storeMessage(sent + i));
		}
		DB::closeDB();
		QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
		int shown = 0;
		const QString broken = KillChain::check(&shown);
		QVERIFY2(broken.isEmpty(), qPrintable(broken));
		QCOMPARE(shown, kept + 50);
	}

	// A database that met a full disk in an earlier run of the program (killed while full, or
	// ended while full: what was held is lost, and the log ends inside the record whose write
	// failed) opens once there is room, whole up to where the disk filled. Its copy is kept aside
	// only where the disk has room for it: the copy filled the disk again, and the open then found
	// no room to write and refused the account's data. Tried while the disk is still full, the
	// open fails as a full disk does, and nothing of a copy is left.
	void openedInALaterRunOnceThereIsRoom_data() {
		QTest::addColumn<QString>("ending");
		QTest::newRow("killed while full") << QStringLiteral("kill");
		QTest::newRow("ended while full") << QStringLiteral("quit");
	}
	void openedInALaterRunOnceThereIsRoom() {
		QFETCH(QString, ending);
		DB::closeDB();
		const QString filler = _folder + QStringLiteral("/filler");
		QProcess child;
		child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
		child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--fill"), _folder, filler, ending });
		QVERIFY(child.waitForFinished(120000));
		const QString written = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
		QVERIFY2(written.startsWith(QLatin1String("stored ")), qPrintable(written));
		const int kept = written.mid(7).toInt();
		QVERIFY(kept >= 1000);
		const auto copies = [&] {
			QStringList found;
			for (const auto &entry : QDir(_folder + QStringLiteral("/zdata")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
				if (entry.contains(QLatin1String(".damaged-"))) {
					found.append(entry);
				}
			}
			return found;
		};

		QVERIFY(!DB::initDB(kAccount, StorageTest::testKey()));
		QCOMPARE(DB::lastOpenFailure(), DB::OpenFailure::DiskFull);
		QCOMPARE(copies(), QStringList());

		QVERIFY(QFile::remove(filler));
		QVERIFY(DB::initDB(kAccount, StorageTest::testKey()));
		const Count reopened = countMessages(kept + 300);
		report(qPrintable(QStringLiteral("full disk, %1, room again").arg(ending)), kept + 300, reopened);
		QVERIFY2(reopened.broken.isEmpty(), qPrintable(reopened.broken));
		QVERIFY(reopened.shown >= kept);
		QCOMPARE(reopened.stored, reopened.shown);
		const QStorageInfo disk(_folder);
		qInfo("copies kept aside: %s; %lld KB free", qPrintable(copies().join(' ')), disk.bytesAvailable() / 1024);
		// And it takes writes.
		for (int i = 0; i < 50; ++i) {
			QVERIFY(storeMessage(kept + 300 + i));
		}
		QVERIFY(!DB::writesHeld());
	}
};

// The child of openedInALaterRunOnceThereIsRoom: stores messages in the database under folder until
// half of the disk is left, fills the disk, stores more (held), and ends as asked, printing how
// many it stored before the disk filled.
int fillAndEnd(const QString &folder, const QString &filler, const QString &ending) {
	StorageTest::useWorkingDir(folder);
	if (!DB::initDB(kAccount, StorageTest::testKey())) {
		return 2;
	}
	int sent = 0;
	for (; QStorageInfo(folder).bytesAvailable() > kDiskBytes / 2 && sent < 20000; ++sent) {
		if (!storeMessage(sent)) {
			return 3;
		}
	}
	const int kept = sent;
	if (!fillDisk(filler)) {
		return 4;
	}
	for (int i = 0; i < 300; ++i) {
		storeMessage(sent++);
	}
	if (!DB::writesHeld()) {
		return 5;
	}
	printf("stored %d\n", kept);
	fflush(stdout);
	if (ending == QLatin1String("kill")) {
		::raise(SIGKILL);
	}
	DB::closeDB();
	return 0;
}

int main(int argc, char **argv) {
	if (argc == 5 && QByteArray(argv[1]) == "--fill") {
		QCoreApplication app(argc, argv);
		return fillAndEnd(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
	}
	gDisk = TestSupport::makeSmallDisk("pexi-diskfull", kDiskBytes);
	QCoreApplication app(argc, argv);
	DiskFullTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_diskfull.moc"
