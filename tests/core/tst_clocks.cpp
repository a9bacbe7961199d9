#include "core/clock_testing.h"
#include "core/types.h"

#include <QtTest>

#include <ctime>

namespace {

int64 gMono = 0;
int64 gUnix = 0;

int64 fakeMono() {
	return gMono;
}

int64 fakeUnix() {
	return gUnix;
}

} // namespace

class FakeApplication : public QObject {
	Q_OBJECT

signals:
	void adjustSingleTimers();
};

// The program's time base and single-shot timers.
class ClocksTest : public QObject {
	Q_OBJECT

private:
	void useFakeClocks(int64 mono, int64 unix) {
		gMono = mono;
		gUnix = unix;
		ClockTesting::overrideClocks(fakeMono, fakeUnix);
		ClockTesting::resetClocks();
	}

private slots:
	void cleanup() {
		setSingleTimersAdjuster(nullptr, nullptr);
		ClockTesting::overrideClocks(nullptr, nullptr);
		ClockTesting::resetClocks();
	}

	// Runs first: the clock started while the program loaded.
	void startsAtProgramLoad() {
		const auto first = getms(false);
		QVERIFY(first < 60000);
		// Nothing adjusted yet: the adjusted clock lies between two reads of the plain one. (Its
		// difference from one plain read, taken unsigned, wrapped when a millisecond ticked between
		// them the other way round, and a busy machine can hold the thread between any two reads.)
		const auto before = getms(false);
		const auto adjusted = getms(true);
		const auto after = getms(false);
		QVERIFY(before <= adjusted && adjusted <= after);
		QTest::qSleep(20);
		QVERIFY(getms(false) >= first + 20);
	}

	void serverTime() {
		QVERIFY(qAbs(serverUnixtime() - int32(::time(nullptr))) <= 1);

		useFakeClocks(0, 1000000);
		QCOMPARE(serverUnixtime(), 1000000);
		unixtimeSet(1000100);
		QCOMPARE(serverUnixtime(), 1000101); // one second more than the plain difference
		unixtimeSet(2000000);
		QCOMPARE(serverUnixtime(), 1000101);
		unixtimeSet(999000, true);
		QCOMPARE(serverUnixtime(), 999001);
		gUnix += 10;
		QCOMPARE(serverUnixtime(), 999011);
		resetServerUnixtime();
		QCOMPARE(serverUnixtime(), int32(gUnix));
		unixtimeSet(5, false);
		QCOMPARE(serverUnixtime(), 6);
	}

	void requestNumbers() {
		QCOMPARE(nextRequestNumber(), 1);
		QCOMPARE(nextRequestNumber(), 2);
		ClockTesting::setRequestCounter(2147483646);
		QCOMPARE(nextRequestNumber(), 2147483647);
		QCOMPARE(nextRequestNumber(), 1);
	}

	void clockJump_data() {
		QTest::addColumn<int64>("mono");
		QTest::addColumn<int64>("unix");
		QTest::addColumn<bool>("result");
		QTest::addColumn<int64>("adjustment");

		QTest::newRow("in step") << int64(10000) << int64(10) << false << int64(0);
		QTest::newRow("wall 1000 ms ahead") << int64(9000) << int64(10) << false << int64(0);
		QTest::newRow("wall 1000 ms behind") << int64(11000) << int64(10) << false << int64(0);
		QTest::newRow("wall 2500 ms ahead") << int64(7500) << int64(10) << true << int64(2000);
		QTest::newRow("wall 2500 ms behind") << int64(12500) << int64(10) << false << int64(0);
		QTest::newRow("wall 1 hour ahead") << int64(1000) << int64(3601) << true << int64(3600000);
	}

	void clockJump() {
		QFETCH(int64, mono);
		QFETCH(int64, unix);
		QFETCH(bool, result);
		QFETCH(int64, adjustment);

		useFakeClocks(1000000, 1700000000);
		gMono += mono;
		gUnix += unix;
		QCOMPARE(detectClockJump(), result);
		QCOMPARE(int64(getms(true) - getms(false)), adjustment);
		QCOMPARE(int64(getms(false)), mono);
	}

	void backwardJumpsAddUp() {
		useFakeClocks(0, 0);
		gMono = 12500;
		gUnix = 10;
		QVERIFY(!detectClockJump()); // correction 2000: the wall clock now reads 12000
		gMono = 12900;
		QVERIFY(!detectClockJump()); // 900 ms apart: nothing
		gMono = 15000;
		QVERIFY(!detectClockJump()); // 3000 more: correction 5000
		QCOMPARE(getms(true), getms(false));
		gUnix = 20; // wall clock 25000 with the correction, 10 s ahead
		QVERIFY(detectClockJump());
		QCOMPARE(int64(getms(true) - getms(false)), int64(10000));
	}

	void startRecordsDueTime() {
		useFakeClocks(5000, 100);
		gMono += 700;
		SingleTimer timer;
		QCOMPARE(timer.dueTime(), uint64(0));
		QVERIFY(timer.isSingleShot());
		QCOMPARE(timer.parent(), nullptr);
		timer.start(-5);
		QCOMPARE(timer.dueTime(), uint64(700));
		timer.start(250);
		QCOMPARE(timer.dueTime(), uint64(950));
	}

	void startIfNotActive() {
		SingleTimer timer;
		timer.startIfNotActive(300);
		QVERIFY(timer.isActive());
		QCOMPARE(timer.interval(), 300);

		// 200 ms left: an earlier deadline stays.
		timer.start(200);
		timer.startIfNotActive(500);
		QCOMPARE(timer.interval(), 200);

		// 800 ms left: restarted for 500.
		timer.start(800);
		timer.startIfNotActive(500);
		QCOMPARE(timer.interval(), 500);

		// Already due but not yet delivered: restarted for 1 ms.
		timer.start(1);
		QTest::qSleep(10);
		QCOMPARE(timer.remainingTime(), 0);
		timer.startIfNotActive(500);
		QCOMPARE(timer.interval(), 1);
		QSignalSpy fired(&timer, &QTimer::timeout);
		QVERIFY(fired.wait(1000));
	}

	void adjust() {
		useFakeClocks(0, 0);
		SingleTimer timer;
		timer.adjust();
		QVERIFY(!timer.isActive());

		timer.start(1000);
		gMono += 300;
		timer.adjust();
		QVERIFY(timer.isActive());
		QCOMPARE(timer.interval(), 700);
		QCOMPARE(timer.dueTime(), uint64(1000));

		gMono += 5000;
		timer.adjust();
		QCOMPARE(timer.interval(), 0);
		QCOMPARE(timer.dueTime(), uint64(5300));
	}

	void clockJumpReArmsTimers() {
		useFakeClocks(0, 0);
		SingleTimer early; // made before the application object: connects at its start
		FakeApplication application;
		setSingleTimersAdjuster(&application, SIGNAL(adjustSingleTimers()));
		QCOMPARE(singleTimersAdjuster(), &application);
		SingleTimer late;
		SingleTimer later;
		early.start(60000);
		late.start(60000);
		later.start(700000);
		QSignalSpy earlyFired(&early, &QTimer::timeout);
		QSignalSpy lateFired(&late, &QTimer::timeout);

		// A suspend of 10 minutes: the wall clock ran ahead.
		gUnix += 600;
		QVERIFY(detectClockJump());
		QVERIFY(earlyFired.wait(2000));
		if (lateFired.isEmpty()) {
			QVERIFY(lateFired.wait(2000));
		}
		// Not yet due on the adjusted clock: keeps its deadline.
		QVERIFY(later.isActive());
		QCOMPARE(later.dueTime(), uint64(700000));
		QCOMPARE(later.interval(), 100000);
	}

	void noAdjusterNoConnection() {
		useFakeClocks(0, 0);
		{
			FakeApplication application;
			setSingleTimersAdjuster(&application, SIGNAL(adjustSingleTimers()));
		}
		// The registration does not outlive the object.
		QCOMPARE(singleTimersAdjuster(), nullptr);
		SingleTimer timer;
		timer.start(60000);
		gUnix += 600;
		QVERIFY(detectClockJump());
		QCOMPARE(timer.interval(), 60000);
	}
};

QTEST_GUILESS_MAIN(ClocksTest)
#include "tst_clocks.moc"
