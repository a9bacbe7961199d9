// The start's threads on a busy machine: kept off the main thread's processor while the start
// lasts, then free to run anywhere the process may, the threads they made meanwhile included.
#include "core/start_threads.h"

#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

cpu_set_t affinity() {
	cpu_set_t result;
	CPU_ZERO(&result);
	sched_getaffinity(0, sizeof(result), &result);
	return result;
}

// A thread of the start, and one it makes, each holding on until the test lets it go: their
// processors as set first, and again once let go.
struct StartThread {
	std::mutex mutex;
	std::condition_variable changed;
	bool ready = false;
	bool go = false;
	int mainProcessor = -1; // -1 where the main thread moved meanwhile
	cpu_set_t first, child, firstAfter, childAfter;
	std::thread thread;

	void start() {
		thread = std::thread([this] {
			// The main thread waits below meanwhile; where it moved to another processor while
			// going to wait, which one was left out is not known.
			const auto before = StartThreads::mainThreadProcessor();
			StartThreads::keepOffMainThread();
			const auto main = (StartThreads::mainThreadProcessor() == before) ? before : -1;
			const auto mine = affinity();
			std::thread made([this] {
				const auto inherited = affinity();
				std::unique_lock<std::mutex> lock(mutex);
				child = inherited;
				changed.notify_all();
				changed.wait(lock, [this] { return go; });
				lock.unlock();
				const auto after = affinity();
				lock.lock();
				childAfter = after;
			});
			{
				std::unique_lock<std::mutex> lock(mutex);
				first = mine;
				mainProcessor = main;
				changed.wait(lock, [this] { return CPU_COUNT(&child) > 0; });
				ready = true;
				changed.notify_all();
				changed.wait(lock, [this] { return go; });
			}
			firstAfter = affinity();
			made.join();
		});
		std::unique_lock<std::mutex> lock(mutex);
		CPU_ZERO(&child);
		changed.wait(lock, [this] { return ready; });
	}
	~StartThread() {
		// A check that failed before the test let it go.
		if (thread.joinable()) {
			letGo();
		}
	}
	void letGo() {
		{
			std::lock_guard<std::mutex> lock(mutex);
			go = true;
		}
		changed.notify_all();
		thread.join();
	}
};

} // namespace

class StartThreadsTest : public QObject {
	Q_OBJECT

private slots:
	void nothingChangesOutsideTheStart() {
		const auto allowed = affinity();
		// Before the start, as in a test or a helper program that makes these threads.
		StartThread before;
		before.start();
		before.letGo();
		QVERIFY(CPU_EQUAL(&before.first, &allowed));

		StartThreads::begin();
		StartThreads::end();
		StartThread after;
		after.start();
		after.letGo();
		QVERIFY(CPU_EQUAL(&after.first, &allowed));
	}

	void keptOffTheMainThreadUntilTheEnd() {
		const auto allowed = affinity();
		if (CPU_COUNT(&allowed) < 2) {
			QSKIP("the process may use one processor only");
		}
		StartThreads::begin();
		StartThread start;
		start.start();
		const auto main = start.mainProcessor;
		if (main >= 0) {
			QVERIFY(CPU_ISSET(main, &allowed));
			QVERIFY2(!CPU_ISSET(main, &start.first), "the start's thread may run on the main thread's processor");
		}
		QCOMPARE(CPU_COUNT(&start.first), CPU_COUNT(&allowed) - 1);
		QVERIFY(CPU_EQUAL(&start.child, &start.first));
		const auto mainBefore = affinity();
		QVERIFY(CPU_EQUAL(&mainBefore, &allowed));

		StartThreads::end();
		start.letGo();
		QVERIFY2(CPU_EQUAL(&start.firstAfter, &allowed), "the start's thread kept off a processor after the start");
		QVERIFY2(CPU_EQUAL(&start.childAfter, &allowed), "a thread it made kept off a processor after the start");
		const auto mainAfter = affinity();
		QVERIFY(CPU_EQUAL(&mainAfter, &allowed));
	}

	void oneProcessorLeftAsItIs() {
		const auto allowed = affinity();
		auto one = allowed;
		CPU_ZERO(&one);
		for (auto cpu = 0; cpu != CPU_SETSIZE; ++cpu) {
			if (CPU_ISSET(cpu, &allowed)) {
				CPU_SET(cpu, &one);
				break;
			}
		}
		QCOMPARE(sched_setaffinity(0, sizeof(one), &one), 0);
		StartThreads::begin();
		StartThread start;
		start.start();
		StartThreads::end();
		start.letGo();
		sched_setaffinity(0, sizeof(allowed), &allowed);
		QVERIFY(CPU_EQUAL(&start.first, &one));
		QVERIFY(CPU_EQUAL(&start.firstAfter, &one));
	}
};

QTEST_GUILESS_MAIN(StartThreadsTest)
#include "tst_startthreads.moc"
