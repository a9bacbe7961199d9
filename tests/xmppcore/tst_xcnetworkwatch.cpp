#include "XcNetworkWatch.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>

namespace {

// Why the test's own network could not be entered; empty once it was.
QString gRefusal;

bool ip(const QStringList &arguments) {
	QProcess process;
	process.start(QStringLiteral("ip"), arguments);
	return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// The watch of the system's network, in a network of the test's own (a namespace no other process
// shares, entered before the first thread): its loopback link set up and down is told, once a
// burst, and nothing is told while nothing changes.
class NetworkWatchTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		if (!gRefusal.isEmpty()) {
			QSKIP(qPrintable(gRefusal));
		}
	}

	void linkChangesAreTold() {
		XcNetworkWatch watch;
		QVERIFY(watch.isWatching());
		QSignalSpy changed(&watch, &XcNetworkWatch::changed);
		QVERIFY(!changed.wait(2 * XcNetworkWatch::kSettleMs));
		// Up brings a link message and the loopback addresses and routes: one change.
		QVERIFY(ip({ "link", "set", "lo", "up" }));
		QVERIFY(changed.wait(5000));
		QTest::qWait(3 * XcNetworkWatch::kSettleMs);
		QCOMPARE(changed.count(), 1);
		QVERIFY(ip({ "link", "set", "lo", "down" }));
		QVERIFY(changed.wait(5000));
		QTest::qWait(3 * XcNetworkWatch::kSettleMs);
		QCOMPARE(changed.count(), 2);
	}
};

int main(int argc, char **argv) {
	if (::unshare(CLONE_NEWNET) != 0) {
		gRefusal = QStringLiteral("no network namespace of the test's own: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
	}
	QCoreApplication app(argc, argv);
	NetworkWatchTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_xcnetworkwatch.moc"
