// The stall probe reads how long the event loop went without turning: a thread held busy shows as
// a stall of about that long, a loop left to turn shows none, a restart forgets what was seen, and
// only stalls of the threshold and more are reported; the watchdog tells of a stall while it lasts.
#include "core/stall_probe.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The event loop left to turn for that long (QTest::qWait sleeps between its turns).
void spin(int ms) {
	QEventLoop loop;
	QTimer::singleShot(ms, &loop, &QEventLoop::quit);
	loop.exec();
}

// The loop left to turn until the probe has turned more than ten times, at most capMs: a thread
// kept from the processors turns less often than the times of a case allow for.
void spinUntilTurned(const StallProbe &probe, int capMs) {
	QElapsedTimer running;
	running.start();
	while (probe.turns() <= 10 && !running.hasExpired(capMs)) {
		spin(10);
	}
}

} // namespace

class StallProbeTest : public QObject {
	Q_OBJECT

private slots:
	void stallsAreMeasuredAndReported_data() {
		QTest::addColumn<int>("busyMs");
		QTest::addColumn<bool>("reported"); // at a threshold of 60 ms (times scaled alike)
		QTest::newRow("a loop that turns") << 0 << false;
		QTest::newRow("a short stall") << 30 << false;
		QTest::newRow("a long stall") << 150 << true;
	}
	void stallsAreMeasuredAndReported() {
		QFETCH(int, busyMs);
		QFETCH(bool, reported);
		// Every time of the case grows with a slow emulator's scale: a loaded one turns the loop
		// too seldom and too late for the times a machine of this kind keeps.
		const auto scale = TestSupport::timeScale();
		busyMs *= scale;
		StallProbe probe;
		const auto waitedFrom = TestSupport::runQueueWaitUs();
		std::vector<qint64> reports;
		probe.reportStalls(60 * scale, [&](qint64 ms) { reports.push_back(ms); });
		spin(50 * scale);
		if (busyMs > 0) {
			// Busy, not asleep in the loop: as a long handler holds the window's thread.
			QTimer::singleShot(0, [&] {
				QElapsedTimer busy;
				busy.start();
				while (!busy.hasExpired(busyMs)) {
				}
			});
		}
		spin(100 * scale);
		spinUntilTurned(probe, 15000 * scale);
		QVERIFY(probe.turns() > 10);
		const auto longestMs = probe.longestUs() / 1000;
		// A loaded machine delays timers too: only a lower bound for the stall, and an upper one
		// for a loop that only ran timers, past the time the thread waited for a processor.
		QVERIFY2(longestMs >= busyMs - StallProbe::kIntervalMs, qPrintable(QString::number(longestMs)));
		const auto waitedMs = (TestSupport::runQueueWaitUs() - waitedFrom) / 1000;
		if (busyMs == 0) {
			QVERIFY2(longestMs < 45 * scale + waitedMs,
				qPrintable(QStringLiteral("%1 (%2 waiting for a processor)").arg(longestMs).arg(waitedMs)));
		}
		for (const auto ms : reports) {
			QVERIFY2(ms >= 60 * scale, qPrintable(QString::number(ms)));
		}
		if (!reported) {
			// Only a thread kept from a processor reaches the threshold here, and by no more than
			// it waited.
			for (const auto ms : reports) {
				QVERIFY2(ms - waitedMs < 60 * scale,
					qPrintable(QStringLiteral("%1 (%2 waiting for a processor)").arg(ms).arg(waitedMs)));
			}
		} else {
			// The stall is reported, once: any other report is of a thread kept from a processor, by
			// no more than it waited.
			QVERIFY(std::any_of(reports.begin(), reports.end(),
				[&](qint64 ms) { return ms >= busyMs - StallProbe::kIntervalMs; }));
			const auto unexplained = std::count_if(reports.begin(), reports.end(),
				[&](qint64 ms) { return ms - waitedMs >= 60 * scale; });
			QVERIFY2(unexplained <= 1, qPrintable(QStringLiteral("%1 reports (%2 ms waiting for a processor)")
				.arg(reports.size()).arg(waitedMs)));
			// Forgotten at a restart: what is seen after it is no longer than the thread waited.
			const auto restartedFrom = TestSupport::runQueueWaitUs();
			probe.restart();
			spin(30 * scale);
			const auto waitedSinceMs = (TestSupport::runQueueWaitUs() - restartedFrom) / 1000;
			QVERIFY2(probe.longestUs() / 1000 < busyMs - StallProbe::kIntervalMs + waitedSinceMs,
				qPrintable(QStringLiteral("%1 (%2 waiting for a processor)").arg(probe.longestUs() / 1000).arg(waitedSinceMs)));
		}
	}

	// A stall of the thread's own work is told apart from one where it slept (or was kept from a
	// processor): the report carries the thread's running time over the stall.
	void stallsTellTheThreadsOwnTime_data() {
		QTest::addColumn<bool>("busy");
		QTest::newRow("busy") << true;
		QTest::newRow("asleep") << false;
	}
	void stallsTellTheThreadsOwnTime() {
		QFETCH(bool, busy);
		const auto scale = TestSupport::timeScale();
		const auto stallMs = 150 * scale;
		StallProbe probe;
		struct Report {
			qint64 ms, ranUs, waitedUs;
		};
		std::vector<Report> reports;
		probe.reportStallsWithThreadTimes(100 * scale, [&](qint64 ms, qint64 ranUs, qint64 waitedUs) {
			reports.push_back({ ms, ranUs, waitedUs });
		});
		spin(50 * scale);
		QTimer::singleShot(0, [&] {
			if (busy) {
				QElapsedTimer held;
				held.start();
				while (!held.hasExpired(stallMs)) {
				}
			} else {
				QThread::msleep(stallMs);
			}
		});
		spin(100 * scale);
		spinUntilTurned(probe, 15000 * scale);
		const auto stall = std::find_if(reports.begin(), reports.end(),
			[&](const Report &r) { return r.ms >= stallMs - StallProbe::kIntervalMs; });
		QVERIFY(stall != reports.end());
		// Running and waiting for a processor together fill a busy stall; a sleep holds neither.
		const auto heldUs = stall->ranUs + stall->waitedUs;
		if (busy) {
			QVERIFY2(heldUs >= (stallMs - 10) * 1000, qPrintable(QString::number(heldUs)));
		} else {
			QVERIFY2(heldUs < stallMs * 1000 / 2, qPrintable(QString::number(heldUs)));
		}
	}

	// The sampler tells what a stall's thread waited on: another thread it joins shows as asleep
	// in the kernel's futex wait, with the joining function on the thread's own stack; a stall
	// below the threshold is not told.
	void samplesTellWhatTheThreadWaitsOn() {
		const auto scale = TestSupport::timeScale();
		const auto stallMs = 150 * scale;
		StallProbe probe;
		std::mutex reportsLock;
		std::vector<std::pair<qint64, QString>> reports;
		probe.sampleStalls(20, 100 * scale, [&](qint64 ms, const QString &samples) {
			std::lock_guard<std::mutex> guard(reportsLock);
			reports.emplace_back(ms, samples);
		});
		spin(50 * scale);
		QTimer::singleShot(0, [&] {
			std::thread keeper([&] { QThread::msleep(stallMs); });
			keeper.join();
		});
		spin(60 * scale);
		// Short: not told.
		QTimer::singleShot(0, [] { QThread::msleep(40); });
		spinUntilTurned(probe, 15000 * scale);
		spin(100 * scale);
		std::lock_guard<std::mutex> guard(reportsLock);
		QCOMPARE(int(reports.size()), 1);
		QVERIFY2(reports[0].first >= stallMs - StallProbe::kIntervalMs, qPrintable(QString::number(reports[0].first)));
		const auto &text = reports[0].second;
		QVERIFY2(text.contains(QStringLiteral(" x S | kernel: ")), qPrintable(text));
		// The kernel's stacks are shown to a privileged reader only, and not to a program the
		// emulator runs (its threads' stacks read empty there).
		if (!TestSupport::emulated() && QFile(QStringLiteral("/proc/self/stack")).open(QIODevice::ReadOnly)) {
			QVERIFY2(text.contains(QStringLiteral("futex")), qPrintable(text));
		}
		QVERIFY2(text.contains(QStringLiteral("join")), qPrintable(text));
	}

	// A loop stalled right now counts its wait so far, though the timer has not come yet.
	void currentStallCounts() {
		StallProbe probe;
		spin(20);
		QElapsedTimer busy;
		busy.start();
		while (!busy.hasExpired(80)) {
		}
		QVERIFY(probe.longestUs() / 1000 >= 80 - StallProbe::kIntervalMs);
	}

	// The watchdog tells of a stall while the loop is still held: a freeze ended by a kill is known.
	// The busy handler waits for the tellings it expects (at most 10 s), so a slow machine only
	// makes it longer.
	void watchdogTellsWhileItLasts_data() {
		QTest::addColumn<int>("busyMs"); // 0: until the watchdog told twice
		QTest::addColumn<int>("told"); // at a first wait of 100 ms (longer under a slow emulator)
		QTest::newRow("a loop that turns") << -1 << 0;
		QTest::newRow("a stall shorter than the first wait") << 40 << 0;
		QTest::newRow("a long stall, told as it doubles") << 0 << 2;
	}
	void watchdogTellsWhileItLasts() {
		QFETCH(int, busyMs);
		QFETCH(int, told);
		StallProbe probe;
		std::mutex lock;
		std::vector<qint64> tellings;
		std::atomic<int> count { 0 };
		// A stall shorter than the first wait must stay one when the thread also waits for a
		// processor: on a loaded emulated run 40 ms of work took past 100.
		const int firstWait = TestSupport::scaledMs(100);
		probe.watchStalls(firstWait, [&](qint64 ms) {
			std::lock_guard<std::mutex> guard(lock);
			tellings.push_back(ms);
			++count;
		});
		spin(30);
		const auto waitedFrom = TestSupport::runQueueWaitUs();
		auto toldWhileBusy = 0;
		if (busyMs >= 0) {
			QTimer::singleShot(0, [&] {
				QElapsedTimer busy;
				busy.start();
				while (busyMs ? !busy.hasExpired(busyMs) : (count.load() < 2 && !busy.hasExpired(10000))) {
				}
				toldWhileBusy = count.load();
			});
		}
		spin(300);
		// Turning again, the loop makes no more tellings.
		probe.watchStalls(0, nullptr);
		const auto waitedMs = (TestSupport::runQueueWaitUs() - waitedFrom) / 1000;
		std::lock_guard<std::mutex> guard(lock);
		if (!told && std::max(busyMs, 0) + waitedMs >= firstWait - StallProbe::kIntervalMs) {
			// The thread waited for a processor past the first wait: a stall as real as any.
			for (const auto ms : tellings) {
				QVERIFY2(ms >= firstWait, qPrintable(QString::number(ms)));
			}
			return;
		}
		QCOMPARE(toldWhileBusy, told);
		QCOMPARE(int(tellings.size()), told);
		if (told) {
			QVERIFY2(tellings[0] >= firstWait, qPrintable(QString::number(tellings[0])));
			QVERIFY2(tellings[1] >= 2 * tellings[0], qPrintable(QString::number(tellings[1])));
		}
	}
};

QTEST_GUILESS_MAIN(StallProbeTest)
#include "tst_stallprobe.moc"
