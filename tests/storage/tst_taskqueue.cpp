#include "taskqueue.h"
#include "testsupport.h"

#include <QAtomicInt>
#include <QDir>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <functional>

namespace {

struct Log {
	QMutex mutex;
	QStringList events;
	void add(const QString &event) {
		QMutexLocker lock(&mutex);
		events.append(event);
	}
	QStringList take() {
		QMutexLocker lock(&mutex);
		return events;
	}
};

class RecordingTask : public Task {
public:
	RecordingTask(Log &log, QString name, std::function<void()> work = nullptr)
	: _log(log), _name(std::move(name)), _work(std::move(work)) {
	}
	void process() override {
		processThread = QThread::currentThread();
		if (_work) _work();
		_log.add("process " + _name);
	}
	void finish() override {
		finishedOnMain = (QThread::currentThread() == QCoreApplication::instance()->thread());
		_log.add("finish " + _name);
	}

	QThread *processThread = nullptr;
	bool finishedOnMain = false;

private:
	Log &_log;
	QString _name;
	std::function<void()> _work;
};

int threadCount() {
	return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A joined QThread's own thread leaves a moment after the join: the count once it no longer falls.
int settledThreadCount() {
	auto count = threadCount();
	for (int i = 0; i != 100; ++i) {
		QThread::msleep(20);
		const auto now = threadCount();
		if (now == count) {
			break;
		}
		count = now;
	}
	return count;
}

} // namespace

class TaskQueueTest : public QObject {
	Q_OBJECT

private slots:
	void runsInOrderAndFinishesOnOwnerThread() {
		Log log;
		TaskQueue queue(nullptr, 0);
		QList<QSharedPointer<RecordingTask>> tasks;
		for (const char *name : { "a", "b", "c" }) {
			tasks.append(QSharedPointer<RecordingTask>::create(log, name));
			const TaskId id = queue.addTask(tasks.back());
			QCOMPARE(id, static_cast<TaskId>(tasks.back().data()));
		}
		QTRY_COMPARE(log.take().size(), 6);
		QStringList processed, finished;
		for (const QString &event : log.take()) {
			(event.startsWith("process") ? processed : finished).append(event.mid(event.indexOf(' ') + 1));
		}
		QCOMPARE(processed, (QStringList{ "a", "b", "c" }));
		QCOMPARE(finished, (QStringList{ "a", "b", "c" }));
		for (const auto &task : tasks) {
			QVERIFY(task->finishedOnMain);
			QVERIFY(task->processThread != QCoreApplication::instance()->thread());
		}
	}

	// A task cancelled while it runs completes process() but never gets finish(); so do the tasks
	// cancelled before they ran, and the worker ends its loop.
	void cancelWhileProcessing() {
		Log log;
		QSemaphore started, release;
		TaskQueue queue(nullptr, 0);
		const TaskId first = queue.addTask(new RecordingTask(log, "first", [&] { started.release(); release.acquire(); }));
		const TaskId second = queue.addTask(new RecordingTask(log, "second"));
		queue.addTask(new RecordingTask(log, "third"));
		QVERIFY(started.tryAcquire(1, 10000));
		queue.cancelTask(first);
		queue.cancelTask(second);
		release.release();
		QTRY_VERIFY(log.take().contains("finish third"));
		QCOMPARE(log.take(), (QStringList{ "process first", "process third", "finish third" }));
	}

	void taskAddedWhileBusyStillRuns() {
		Log log;
		QSemaphore started, release;
		TaskQueue queue(nullptr, 0);
		queue.addTask(new RecordingTask(log, "busy", [&] { started.release(); release.acquire(); }));
		QVERIFY(started.tryAcquire(1, 10000));
		queue.addTask(new RecordingTask(log, "late"));
		release.release();
		QTRY_VERIFY_WITH_TIMEOUT(log.take().contains("finish late"), 5000);
	}

	// A task added while the worker handles its events between two tasks (the wake-up arrives
	// inside that event processing) runs in the same pass, without the owner's thread turning
	// its event loop again for the re-wake timer.
	void taskAddedDuringWorkerEventsRunsAtOnce() {
		Log log;
		QSemaphore secondRan;
		QEventLoop added;
		TaskQueue queue(nullptr, 0);
		const auto addSecond = [&] {
			queue.addTask(new RecordingTask(log, "second", [&] { secondRan.release(); }));
			added.quit();
		};
		queue.addTask(new RecordingTask(log, "first", [&] {
			// Runs on the worker once "first" is done, in its event processing before the next task.
			const auto context = new QObject();
			QMetaObject::invokeMethod(context, [&, context] {
				QMetaObject::invokeMethod(&added, addSecond, Qt::BlockingQueuedConnection);
				QCoreApplication::sendPostedEvents();
				context->deleteLater();
			}, Qt::QueuedConnection);
		}));
		added.exec();
		// The owner's thread blocks here: no timer of its own can fire.
		QVERIFY(secondRan.tryAcquire(1, 5000));
		QTRY_VERIFY(log.take().contains("finish second"));
	}

	void stopDropsUnfinishedTasks() {
		Log log;
		QSemaphore done;
		TaskQueue queue(nullptr, 0);
		queue.addTask(new RecordingTask(log, "x", [&] { done.release(); }));
		QVERIFY(done.tryAcquire(1, 10000));
		queue.stop(); // no event processed here: the owner thread never saw the finish signal
		QCoreApplication::processEvents();
		QTest::qWait(50);
		QVERIFY(!log.take().contains("finish x"));
		// The next task starts a new worker.
		queue.addTask(new RecordingTask(log, "y"));
		QTRY_VERIFY(log.take().contains("finish y"));
	}

	void idleWorkerStops() {
		Log log;
		TaskQueue queue(nullptr, 300);
		auto task = QSharedPointer<RecordingTask>::create(log, "a");
		queue.addTask(task);
		QTRY_VERIFY(log.take().contains("finish a"));
		QAtomicInt stopped = 0;
		QThread *worker = task->processThread;
		connect(worker, &QThread::finished, worker, [&] { stopped = 1; }, Qt::DirectConnection);
		QTRY_VERIFY_WITH_TIMEOUT(stopped.loadRelaxed() == 1, 5000);
		auto next = QSharedPointer<RecordingTask>::create(log, "b");
		queue.addTask(next);
		QTRY_VERIFY(log.take().contains("finish b"));
	}

	// A start asked for soon leaves the asking turn (and the tasks it adds) without a new thread;
	// the next turn starts it and runs them. A start kept waiting and then stopped starts nothing.
	void startSoonStartsInATurnOfItsOwn() {
		Log log;
		{
			const auto before = settledThreadCount();
			TaskQueue queue(nullptr, 0);
			queue.startThreadSoon();
			queue.addTask(new RecordingTask(log, "a"));
			queue.addTask(new RecordingTask(log, "b"));
			QCOMPARE(threadCount(), before);
			QTRY_COMPARE(log.take().size(), 4);
			QCOMPARE(log.take().filter("process"), (QStringList{ "process a", "process b" }));
			QCOMPARE(threadCount(), before + 1);
			// Kept started: the next task needs no new one.
			queue.addTask(new RecordingTask(log, "c"));
			QTRY_VERIFY(log.take().contains("finish c"));
			QCOMPARE(threadCount(), before + 1);
		}
		const auto before = settledThreadCount();
		{
			TaskQueue idle(nullptr, 0);
			idle.startThreadSoon();
			QTRY_COMPARE(threadCount(), before + 1);
		}
		QTRY_COMPARE(threadCount(), before); // joined at its end
		TaskQueue stopped(nullptr, 0);
		stopped.startThreadSoon();
		stopped.addTask(new RecordingTask(log, "dropped"));
		stopped.stop();
		QTest::qWait(50);
		QCOMPARE(threadCount(), before);
		QVERIFY(!log.take().contains("process dropped"));
	}

	void destroyingWaitsForRunningTask() {
		Log log;
		QSemaphore started;
		QAtomicInt completed = 0;
		{
			TaskQueue queue(nullptr, 0);
			queue.addTask(new RecordingTask(log, "slow", [&] {
				started.release();
				QThread::msleep(100);
				completed = 1;
			}));
			QVERIFY(started.tryAcquire(1, 10000));
		}
		QCOMPARE(completed.loadRelaxed(), 1);
		QVERIFY(!log.take().contains("finish slow"));
	}
};

QTEST_GUILESS_MAIN(TaskQueueTest)
#include "tst_taskqueue.moc"
