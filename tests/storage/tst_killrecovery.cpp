#include "framedtestutil.h"
#include "killchain.h"
#include "localdb.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <limits>

using namespace Local;

// A child writes a framed file and changes a chain of database records in a loop and is killed at
// seeded random moments. After every kill the file reads back as the last reported step or the one
// in flight, and the chain is whole, also when the next child goes on from what the kill left.
class KillRecoveryTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;

private slots:
	void survivesKills() {
		// A few kills in the test suite; PEXI_KILL_RUNS and PEXI_KILL_SEED run it at scale, without
		// the time budget (docs/testing.md).
		bool ok = false;
		const int askedRuns = qEnvironmentVariableIntValue("PEXI_KILL_RUNS", &ok);
		const bool atScale = ok && askedRuns > 0;
		const int runs = atScale ? askedRuns : 12;
		const qint64 budgetMs = atScale ? std::numeric_limits<qint64>::max() : 15000;
		const quint32 askedSeed = qEnvironmentVariable("PEXI_KILL_SEED").toUInt(&ok);
		const quint32 seed = ok ? askedSeed : 20261216;
		QRandomGenerator random(seed);
		TestSupport::TempDir dir;
		QVERIFY(dir.isValid());
		StorageTest::useStorageFolders(dir.path());
		LocalAuthKey key;
		deriveLocalKey(QByteArray(), QByteArray(32, 'k'), key);

		QElapsedTimer budget;
		budget.start();
		quint32 reported = 0;
		int kills = 0;
		// The budget stops the kills only after the three the test needs: under an emulator on a
		// loaded machine three took longer than the whole budget.
		for (int run = 0; run < runs && (kills < 3 || budget.elapsed() < budgetMs); ++run) {
			QProcess child;
			child.setProcessChannelMode(QProcess::SeparateChannels);
			child.start(qEnvironmentVariable("PEXI_KILLCHILD"), { dir.path() });
			QVERIFY(child.waitForStarted(10000));
			// Wait for the first step, so every run gets past opening, then kill at a random moment.
			QVERIFY2(child.waitForReadyRead(20000), child.readAllStandardError().constData());
			QTest::qSleep(int(random.bounded(5, 120)));
			::kill(pid_t(child.processId()), SIGKILL);
			QVERIFY(child.waitForFinished(10000));
			++kills;
			for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
				if (!line.trimmed().isEmpty()) {
					reported = line.trimmed().toUInt();
				}
			}

			FileReadDescriptor file;
			QVERIFY2(readEncryptedFramedFile(file, "counter", SafeCopies, key), qPrintable(QString("run %1").arg(run)));
			quint32 stored = 0;
			QByteArray filler;
			file.stream >> stored >> filler;
			QVERIFY(_checkStreamStatus(file.stream));
			QVERIFY2(stored == reported || stored == reported + 1,
				qPrintable(QString("run %1: file holds %2, last reported %3").arg(run).arg(stored).arg(reported)));

			QVERIFY(DB::initDB(KillChain::kAccount, StorageTest::testKey()));
			const quint32 step = DB::getMessageValue("chain:step").toUInt();
			QVERIFY2(step == reported || step == reported + 1,
				qPrintable(QString("run %1: database at step %2, last reported %3").arg(run).arg(step).arg(reported)));
			QVERIFY(stored == step || stored == step + 1);
			int count = 0;
			const QString broken = KillChain::check(&count);
			QVERIFY2(broken.isEmpty(), qPrintable(QString("run %1: %2").arg(run).arg(broken)));
			QCOMPARE(count, int(step) * (KillChain::kAddedPerStep - KillChain::kRemovedPerStep));
			QCOMPARE(DB::getMessageValue("chain:last").toString(), KillChain::idFor(step, KillChain::kAddedPerStep - 1));
			DB::closeDB();
			reported = step;
		}
		qInfo("%d kills, seed %u, last step %u", kills, seed, reported);
		QVERIFY(kills >= 3);
	}

	// A child writes records of a kilobyte one after the other, several write tables' worth, and
	// is killed while it writes: every record whose write returned is there, and those there are
	// the first ones in the order written, none missing before one that is there, also across the
	// tables switched while the writes went on.
	void keepsWritesAcrossTableSwitches() {
		TestSupport::TempDir dir;
		QVERIFY(dir.isValid());
		StorageTest::useStorageFolders(dir.path());
		const QByteArray value(1024, 'r');
		for (int run = 0; run != 3; ++run) {
			const QByteArray name = QByteArray::number(run);
			QProcess child;
			child.setProcessChannelMode(QProcess::SeparateChannels);
			child.start(qEnvironmentVariable("PEXI_KILLCHILD"), { dir.path(), "records", name });
			QVERIFY(child.waitForStarted(10000));
			QVERIFY2(child.waitForReadyRead(20000), child.readAllStandardError().constData());
			// About 5 MB, a table and a half, then killed in the next write tables.
			QByteArray out;
			qint64 reported = -1;
			QElapsedTimer waited;
			waited.start();
			while (reported < 5000 + run * 2000 && waited.elapsed() < 60000) {
				child.waitForReadyRead(100);
				out += child.readAllStandardOutput();
				const auto end = out.lastIndexOf('\n');
				if (end > 0) {
					const auto from = out.lastIndexOf('\n', end - 1) + 1;
					reported = out.mid(from, end - from).toLongLong();
				}
			}
			::kill(pid_t(child.processId()), SIGKILL);
			QVERIFY(child.waitForFinished(10000));
			out += child.readAllStandardOutput();
			for (const QByteArray &line : out.split('\n')) {
				if (!line.trimmed().isEmpty()) {
					reported = line.trimmed().toLongLong();
				}
			}
			QVERIFY2(reported >= 5000, qPrintable(QString("run %1: %2 written").arg(run).arg(reported)));

			QVERIFY(DB::initDB(KillChain::kAccount, StorageTest::testKey()));
			quint32 there = 0;
			while (DB::getMessageValue(KillChain::recordKey(name.constData(), there)).toByteArray()
				== value + QByteArray::number(there)) {
				++there;
			}
			QVERIFY2(qint64(there) > reported,
				qPrintable(QString("run %1: %2 there, %3 written").arg(run).arg(there).arg(reported)));
			for (auto i = there; i != there + 100; ++i) {
				QVERIFY2(!DB::getMessageValue(KillChain::recordKey(name.constData(), i)).isValid(),
					qPrintable(QString("run %1: %2 there after %3 missing").arg(run).arg(i).arg(there)));
			}
			DB::closeDB();
		}
	}
};

QTEST_GUILESS_MAIN(KillRecoveryTest)
#include "tst_killrecovery.moc"
