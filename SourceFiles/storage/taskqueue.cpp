/*
 * Passes tasks through two lists, each under its own mutex: the worker runs the front of the first
 * list on its thread and moves it to the second, which the queue's thread empties by calling
 * finish(). The two sides wake each other by signals that Qt queues between their threads. The
 * thread pointer, the pending flag and the stop timer have no lock, so tasks must be added from
 * the queue's own thread.
 */
#include "taskqueue.h"

#include "core/types.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

TaskQueue::TaskQueue(QObject *parent, int stopTimeoutMs)
: QObject(parent) {
	if (stopTimeoutMs > 0) {
		_stopTimer = new QTimer(this);
		_stopTimer->setSingleShot(true);
		_stopTimer->setInterval(stopTimeoutMs);
		connect(_stopTimer, &QTimer::timeout, this, &TaskQueue::stop);
	}
}

TaskQueue::~TaskQueue() {
	// stop() waits for the thread, so the worker no longer uses the lists and mutexes when they
	// are destroyed.
	stop();
	delete _stopTimer;
	delete _rewakeTimer;
}

TaskId TaskQueue::addTask(TaskPtr task) {
	{
		QMutexLocker lock(&_tasksToProcessMutex);
		_tasksToProcess.push_back(task);
	}
	wakeThread();
	// An address names the task only while it exists; a later task may get the same one.
	return static_cast<TaskId>(task.data());
}

TaskId TaskQueue::addTask(Task *task) {
	return addTask(TaskPtr(task));
}

void TaskQueue::addTasks(const QList<TaskPtr> &tasks) {
	{
		QMutexLocker lock(&_tasksToProcessMutex);
		_tasksToProcess.append(tasks);
	}
	wakeThread();
}

void TaskQueue::wakeThread() {
	if (!_thread) {
		// The task stays in the list, and the pending start wakes the worker for it.
		if (_startPending) {
			return;
		}
		startThread();
	}
	if (_stopTimer) {
		_stopTimer->stop();
	}
	emit taskAdded();
}

void TaskQueue::startThreadSoon() {
	if (_thread || _startPending) {
		return;
	}
	_startPending = true;
	QTimer::singleShot(0, this, [this] {
		if (!_startPending) {
			return; // stopped meanwhile
		}
		// Cleared before wakeThread(), which would otherwise return early.
		_startPending = false;
		bool idle = false;
		{
			QMutexLocker lock(&_tasksToProcessMutex);
			idle = _tasksToProcess.isEmpty();
		}
		if (idle) {
			startThread();
			// A thread that never gets a task must end too, and no onTaskProcessed would start the
			// timer for it.
			if (_stopTimer) {
				_stopTimer->start();
			}
		} else {
			wakeThread();
		}
	});
}

void TaskQueue::startThread() {
	_thread = new QThread();
	releaseOpenSSLOnFinish(_thread);
	_worker = new TaskQueueWorker(this);
	_worker->moveToThread(_thread);
	connect(this, &TaskQueue::taskAdded, _worker, &TaskQueueWorker::onTaskAdded);
	connect(_worker, &TaskQueueWorker::taskProcessed, this, &TaskQueue::onTaskProcessed);
	connect(_worker, &TaskQueueWorker::rewakeThread, this, &TaskQueue::rewakeThread);
	_thread->start(QThread::InheritPriority);
}

// Both mutexes are held at once, so the task can't move between the lists unseen. They are taken
// in the worker's order; the reverse could deadlock. A running task is still in the first list,
// and its removal there keeps it from being finished.
void TaskQueue::cancelTask(TaskId id) {
	QMutexLocker lock(&_tasksToProcessMutex);
	for (int i = 0, l = _tasksToProcess.size(); i != l; ++i) {
		if (_tasksToProcess.at(i).data() == id) {
			_tasksToProcess.removeAt(i);
			break;
		}
	}
	QMutexLocker lockFinish(&_tasksToFinishMutex);
	for (int i = 0, l = _tasksToFinish.size(); i != l; ++i) {
		if (_tasksToFinish.at(i).data() == id) {
			_tasksToFinish.removeAt(i);
			break;
		}
	}
}

void TaskQueue::onTaskProcessed() {
	while (true) {
		TaskPtr task;
		{
			QMutexLocker lock(&_tasksToFinishMutex);
			if (_tasksToFinish.isEmpty()) {
				break;
			}
			task = _tasksToFinish.front();
			_tasksToFinish.pop_front();
		}
		// Called with no mutex held, so finish() may itself add or cancel tasks.
		task->finish();
	}
	if (_stopTimer) {
		QMutexLocker lock(&_tasksToProcessMutex);
		if (_tasksToProcess.isEmpty()) {
			_stopTimer->start();
		}
	}
}

void TaskQueue::stop() {
	_startPending = false;
	{
		QMutexLocker lock(&_tasksToProcessMutex);
		_tasksToProcess.clear();
	}
	{
		QMutexLocker lock(&_tasksToFinishMutex);
		_tasksToFinish.clear();
	}
	if (_thread) {
		_thread->requestInterruption();
		_thread->quit();
		_thread->wait();
		// Only after wait(), when no slot of the worker can still be running. A later addTask
		// starts a new thread.
		delete _worker;
		delete _thread;
		_worker = nullptr;
		_thread = nullptr;
	}
}

void TaskQueue::rewakeThread() {
	QMutexLocker lock(&_rewakeMutex);
	if (_rewakeTimer && _rewakeTimer->isActive()) {
		return;
	}
	delete _rewakeTimer;
	_rewakeTimer = new QTimer(this);
	connect(_rewakeTimer, &QTimer::timeout, this, &TaskQueue::taskAdded);
	_rewakeTimer->setSingleShot(true);
	_rewakeTimer->start(100);
}

bool TaskQueueWorker::queueEmpty() const {
	QMutexLocker lock(&_queue->_tasksToProcessMutex);
	return _queue->_tasksToProcess.isEmpty();
}

void TaskQueueWorker::onTaskAdded() {
	// processEvents() below can deliver another taskAdded inside the loop; it must not start a
	// second task within the first.
	if (_inProcess) {
		emit rewakeThread();
		return;
	}
	_inProcess = true;
	do {
		TaskPtr task;
		{
			QMutexLocker lock(&_queue->_tasksToProcessMutex);
			if (!_queue->_tasksToProcess.isEmpty()) {
				// Left in the list while it runs, so that cancelTask and stop() can still take it
				// out.
				task = _queue->_tasksToProcess.front();
			}
		}
		if (!task) {
			break;
		}
		task->process();
		bool emitTaskProcessed = false;
		{
			QMutexLocker lockToProcess(&_queue->_tasksToProcessMutex);
			if (!_queue->_tasksToProcess.isEmpty() && _queue->_tasksToProcess.front() == task) {
				_queue->_tasksToProcess.pop_front();
				QMutexLocker lockToFinish(&_queue->_tasksToFinishMutex);
				// One signal is enough for several tasks, as onTaskProcessed empties the whole
				// list.
				emitTaskProcessed = _queue->_tasksToFinish.isEmpty();
				_queue->_tasksToFinish.push_back(task);
			}
		}
		if (emitTaskProcessed) {
			emit taskProcessed();
		}
		// For a cancelled task this may be the last reference, which then destroys it on the
		// worker thread.
		task.reset();
		QCoreApplication::processEvents();
		// Looked at only now: a task added while the events above ran (its wake-up swallowed by the
		// in-process flag) is taken at once instead of after the re-wake timer.
	} while (!queueEmpty() && !thread()->isInterruptionRequested());
	_inProcess = false;
}
