// The time sliced work takes in a turn of the window's loop is shared by the turns that go by
// before the loop runs its timers: under work posted back to back (a flood into the open chat),
// Qt's GLib dispatcher turns two or three times before a timer that fired runs, and a budget
// counted afresh each turn let those turns' slices add up before the stall probe's timer.
#include "core/stall_probe.h"
#include "core/turn_budget.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Work a slice at a time that posts its next slice as soon as this one is over, until stopped.
struct Chain {
	bool stopped = false;
	int slices = 0;
	std::function<void()> step;

	Chain() {
		step = [this] {
			if (stopped) {
				return;
			}
			++slices;
			TurnBudget::start();
			do {
				QElapsedTimer busy;
				busy.start();
				while (!busy.hasExpired(2)) {
				}
			} while (!TurnBudget::over());
			QMetaObject::invokeMethod(QCoreApplication::instance(), step, Qt::QueuedConnection);
		};
	}
};

} // namespace

class TurnBudgetTest : public QObject {
	Q_OBJECT

private slots:
	void slicesOfTurnsBeforeATimerShareOneBudget() {
		constexpr int kSliceMs = 50;
		const auto slice = TurnBudget::sliceMs();
		TurnBudget::setSliceMs(kSliceMs);
		Chain first, second;
		const auto waitedFrom = TestSupport::runQueueWaitUs();
		StallProbe probe;
		QMetaObject::invokeMethod(QCoreApplication::instance(), first.step, Qt::QueuedConnection);
		QMetaObject::invokeMethod(QCoreApplication::instance(), second.step, Qt::QueuedConnection);
		// A second and a half, and on until each chain has had its slices: a busy machine takes the
		// process off the processor between them, and the slices are counted in time that passes.
		QEventLoop loop;
		QElapsedTimer running;
		running.start();
		QTimer enough;
		QObject::connect(&enough, &QTimer::timeout, &loop, [&] {
			if ((running.hasExpired(1500) && first.slices > 10 && second.slices > 10 && probe.turns() > 10)
					|| running.hasExpired(15000 * TestSupport::timeScale())) {
				loop.quit();
			}
		});
		enough.start(10);
		loop.exec();
		enough.stop();
		first.stopped = second.stopped = true;
		QCoreApplication::processEvents();
		TurnBudget::setSliceMs(slice);
		// The work went on all along, the timers between its slices.
		QVERIFY2(first.slices > 10 && second.slices > 10, qPrintable(QStringLiteral("%1 and %2 slices")
			.arg(first.slices).arg(second.slices)));
		QVERIFY(probe.turns() > 10);
		// One slice and a few units of the others (58 ms); two slices and more when each turn counted
		// afresh (106 ms). The emulator's slower turns get its time scale, and a stall may also hold
		// the time the thread waited for a processor.
		const auto longestMs = probe.longestUs() / 1000;
		const auto waitedMs = (TestSupport::runQueueWaitUs() - waitedFrom) / 1000;
		QVERIFY2(longestMs < kSliceMs * 8 / 5 * TestSupport::timeScale() + waitedMs,
			qPrintable(QStringLiteral("the longest stall %1 ms (%2 ms waiting for a processor)").arg(longestMs).arg(waitedMs)));
	}
};

QTEST_GUILESS_MAIN(TurnBudgetTest)
#include "tst_turnbudget.moc"
