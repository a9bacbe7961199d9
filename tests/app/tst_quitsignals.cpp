/*
 * Runs a child program on a temporary folder in one of five modes, signals it once it has printed
 * something, and then opens the folder's database in this process. The child's standard output
 * links the two halves: the last number it printed is the least step the database must hold. The
 * database is read only after the child has ended.
 */
#include "framedtestutil.h"
#include "killchain.h"
#include "localdb.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>

using namespace Local;

// SIGTERM ends a child that changes database records as the client does, within two seconds
// whatever its interface thread is doing, and everything it reported stored is there afterwards,
// the record chain whole.
class QuitSignalsTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;

private slots:
	void endsInTimeWithNothingLost_data() {
		QTest::addColumn<QString>("mode");
		QTest::addColumn<bool>("throughItsEnd"); // "finished": the normal end ran whole
		QTest::addColumn<int>("atLeastMs");
		QTest::newRow("event loop free") << "idle" << true << 0;
		QTest::newRow("interface thread stuck in a long step") << "busy" << false << 1000;
		QTest::newRow("a burst of slow events queued") << "flood" << false << 1000;
		QTest::newRow("normal end writing for a second") << "finish" << true << 900;
		QTest::newRow("normal end writing for longer") << "stuck" << false << 1000;
	}

	void endsInTimeWithNothingLost() {
		QFETCH(QString, mode);
		QFETCH(bool, throughItsEnd);
		QFETCH(int, atLeastMs);
		TestSupport::TempDir dir;
		QVERIFY(dir.isValid());
		QProcess child;
		child.setProcessChannelMode(QProcess::SeparateChannels);
		child.start(qEnvironmentVariable("PEXI_QUIT_CHILD"), { dir.path(), mode });
		QVERIFY(child.waitForStarted(10000));
		QByteArray output;
		// The first output shows the child is at work; a signal sent earlier could end it before
		// any step was reported.
		QVERIFY2(child.waitForReadyRead(20000), child.readAllStandardError().constData());
		QTest::qWait(300);
		output += child.readAllStandardOutput();
		QElapsedTimer ending;
		ending.start();
		::kill(pid_t(child.processId()), SIGTERM);
		QVERIFY(child.waitForFinished(10000));
		const auto took = ending.elapsed();
		output += child.readAllStandardOutput();
		const auto errors = child.readAllStandardError();
		qInfo("%s: ended %lld ms after SIGTERM", qPrintable(mode), took);
		QVERIFY2(took <= 2000 + 150, qPrintable(QStringLiteral("%1 ms").arg(took)));
		// The lower bound proves the mode really held the child up: a "busy" child gone after 200
		// ms would have tested nothing.
		QVERIFY2(took >= atLeastMs, qPrintable(QStringLiteral("%1 ms").arg(took)));
		if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
			// What the child said (a sanitizer's report, say) is longer than a failure's message.
			for (const auto &line : errors.split('\n')) {
				qWarning("child: %s", line.constData());
			}
		}
		QCOMPARE(child.exitStatus(), QProcess::NormalExit);
		QCOMPARE(child.exitCode(), 0);
		// Checked both ways, so a mode expected to be cut short fails if the line does appear.
		QCOMPARE(output.contains("\nfinished\n"), throughItsEnd);

		quint32 reported = 0;
		for (const auto &line : output.split('\n')) {
			bool ok = false;
			// Text such as "finished" and the empty piece after the last newline don't convert, so
			// the last number stays.
			const auto value = line.trimmed().toUInt(&ok);
			if (ok) {
				reported = value;
			}
		}
		QVERIFY(reported > 0);
		StorageTest::useStorageFolders(dir.path());
		QVERIFY(DB::initDB(KillChain::kAccount, StorageTest::testKey()));
		const auto step = DB::getMessageValue("chain:step").toUInt();
		// A step may be stored but not yet printed when the end comes: after a reported 41, both
		// 41 and 42 pass.
		QVERIFY2(step == reported || step == reported + 1,
			qPrintable(QStringLiteral("stored step %1, last reported %2").arg(step).arg(reported)));
		int count = 0;
		const auto broken = KillChain::check(&count);
		QVERIFY2(broken.isEmpty(), qPrintable(broken));
		QCOMPARE(count, int(step) * (KillChain::kAddedPerStep - KillChain::kRemovedPerStep));
		// Records within a step are numbered from 0, hence the minus one.
		QCOMPARE(DB::getMessageValue("chain:last").toString(), KillChain::idFor(step, KillChain::kAddedPerStep - 1));
		DB::closeDB();
		StorageTest::resetStorageFolders();
	}
};

QTEST_GUILESS_MAIN(QuitSignalsTest)
#include "tst_quitsignals.moc"
