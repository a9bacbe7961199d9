#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

class QThread;
class QTimer;

// A background job: process() runs on the queue's worker thread, finish() on the thread that owns
// the queue.
class Task {
public:
	virtual void process() = 0;
	virtual void finish() = 0;
	virtual ~Task() = default;
};
using TaskPtr = QSharedPointer<Task>;
using TaskId = void*; // the task's address

class TaskQueue;

class TaskQueueWorker : public QObject {
	Q_OBJECT

public:
	explicit TaskQueueWorker(TaskQueue *queue) : _queue(queue) {}

signals:
	void taskProcessed();
	void rewakeThread();

public slots:
	void onTaskAdded();

private:
	bool queueEmpty() const;

	TaskQueue *_queue;
	bool _inProcess = false;
};

// Runs tasks one at a time on one worker thread of its own, created on the first task and ended
// again after stopTimeoutMs without work (never with 0).
class TaskQueue : public QObject {
	Q_OBJECT

public:
	TaskQueue(QObject *parent, int stopTimeoutMs);
	~TaskQueue() override;

	TaskId addTask(TaskPtr task);
	TaskId addTask(Task *task); // the queue owns the task
	void addTasks(const QList<TaskPtr> &tasks);
	// The task is neither processed (unless it already runs) nor finished.
	void cancelTask(TaskId id);
	// Starts the worker thread in a turn of its own, not in the turn that adds the first task:
	// a thread's start can hold its caller tens of milliseconds on a loaded machine. Tasks added
	// before then wait for it.
	void startThreadSoon();

signals:
	void taskAdded();

public slots:
	void onTaskProcessed();
	void stop();
	void rewakeThread();

private:
	friend class TaskQueueWorker;

	void wakeThread();
	void startThread();

	QList<TaskPtr> _tasksToProcess;
	QList<TaskPtr> _tasksToFinish;
	QMutex _tasksToProcessMutex;
	QMutex _tasksToFinishMutex;
	QThread *_thread = nullptr;
	TaskQueueWorker *_worker = nullptr;
	QTimer *_stopTimer = nullptr;
	bool _startPending = false;
	QMutex _rewakeMutex;
	QTimer *_rewakeTimer = nullptr;
};
