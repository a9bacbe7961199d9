#include "killchain.h"
#include "localdb.h"
#include "smalldisk.h"
#include "storagetestutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>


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
};

int main(int argc, char **argv) {
	gDisk = TestSupport::makeSmallDisk("pexi-diskfull", kDiskBytes);
	QCoreApplication app(argc, argv);
	DiskFullTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_diskfull.moc"
