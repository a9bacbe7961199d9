/*
 * Runs uploads and downloads as tasks, at most kMaxRunning at a time, with the rest waiting in
 * order. A request joins the task already working on its key or becomes a new one, which passes
 * through enqueue(), startTask() and onExecTask() to its own start(). When a task finishes or is
 * cancelled, removeTask() drops it and startPending() fills the free slot. The map of tasks by
 * key, the running list and the pending queue must agree, so tasks enter and leave them only
 * through these methods and deinit(). init() makes the manager usable again after deinit().
 */
#include "cloudfilemanager.h"

#include "cloudfiledownload.h"
#include "cloudfileupload.h"

#include "core/logs.h"
#include "core/types.h"
#include "storage/taskqueue.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QThread>
#include <QThreadPool>

namespace {

constexpr int kCryptQueueStopMs = 10000;

} // namespace

// The manager listens to its own execTask signal, so a task is started on the manager's thread
// even if the signal is emitted from another one.
CloudFileManager::CloudFileManager() {
	uploadQueue = new TaskQueue(this, kCryptQueueStopMs);
	downloadQueue = new TaskQueue(this, kCryptQueueStopMs);
	connect(this, &CloudFileManager::execTask, this, &CloudFileManager::onExecTask);
}

CloudFileManager::~CloudFileManager() {
	deinit();
}

// Only drops an old network manager; the new one is made by networkManager() on first need, which
// setting live permits. The queues are made again here if deinit() deleted them.
void CloudFileManager::init() {
	PEXI_LOG(LogLevelInfo, LogCategoryFileDownload, QString(), QStringLiteral("CloudFileManager::init"));
	delete network;
	network = nullptr;
	live = true;
	initMs = QDateTime::currentMSecsSinceEpoch();
	if (!uploadQueue) {
		uploadQueue = new TaskQueue(this, kCryptQueueStopMs);
	}
	if (!downloadQueue) {
		downloadQueue = new TaskQueue(this, kCryptQueueStopMs);
	}
}

void CloudFileManager::removeStaleParts() {
	// Downloads may have started by now: the parts they made are this run's, newer than init().
	const auto before = initMs;
	// Off this thread: the folder holds the cached pictures too.
	QThreadPool::globalInstance()->start([before] { cloudFile::removeStaleDownloadParts(before); });
}

// Creates the network manager on first use, under the lock so that two callers cannot make two.
// Gives null after deinit(), when live is false, until init() runs again.
QNetworkAccessManager *CloudFileManager::networkManager() {
	QMutexLocker lock(&mutex);
	if (!network && live) {
		releaseOpenSSLOnEveryThreadFinish(); // its HTTP thread does the TLS work
		network = new QNetworkAccessManager();
		network->setProxy(QNetworkProxy::NoProxy);
		// On the manager's thread, as when it was made by init(), whoever asks first.
		network->moveToThread(thread());
	}
	return network;
}

// The lists are emptied and the signals cut before cancel(), so that nothing a task emits while
// stopping can come back and start a pending one. The network manager and the queues go after the
// tasks are cancelled, because the tasks were given pointers to them.
void CloudFileManager::deinit() {
	if (network || !tasks.isEmpty() || uploadQueue || downloadQueue) {
		PEXI_LOG(LogLevelInfo, LogCategoryFileDownload, QString(), QStringLiteral("CloudFileManager::deinit"));
	}
	// The tasks stop first (no reply, timer or queued step of theirs outlives this), then go.
	const auto all = tasks.values();
	runningTasks.clear();
	pendingTasks.clear();
	tasks.clear();
	for (const auto task : all) {
		task->disconnect(this);
		task->cancel();
		task->deleteLater();
	}
	delete network;
	network = nullptr;
	live = false;
	delete uploadQueue;
	uploadQueue = nullptr;
	delete downloadQueue;
	downloadQueue = nullptr;
}

// A task that has reported its outcome or was cancelled takes no further handlers; the caller then
// makes a new task for the same key.
CloudFileTask *CloudFileManager::joinableTask(const CloudFileKey &key) const {
	const auto task = tasks.value(key);
	return (task && !task->reported() && task->state != CloudFileTask::StateCancelled) ? task : nullptr;
}

// True means accepted, not uploaded; the outcome goes to the handler. Retries without a timeout
// are refused: 0 with 3 gives false, while 0 with 0 is allowed. When a task for the key exists
// only the handler is added, and the path, encryption and limits of the later request are ignored.
bool CloudFileManager::upload(PeerName peer, CloudFileKey key, QString path, FileResultHandlerPtr handler, bool encrypt,
	QString encryptHead, quint16 timeout, quint16 retries) {
	if (timeout == 0 && retries != 0) {
		PEXI_LOG(LogLevelWarning, LogCategoryFileUpload, QString(),
			QString("cloud file path upload request (%1) timeout and retries params invalid.").arg(key.second));
		return false;
	}
	if (const auto existing = joinableTask(key)) {
		existing->addHandler(handler);
		return true;
	}
	PEXI_LOG(LogLevelInfo, LogCategoryFileUpload, QString(), QString("cloud file path upload request (%1)").arg(key.second));
	quint32 uploadId = 0;
	{
		QMutexLocker lock(&mutex);
		uploadId = quint32(++lastUploadId);
	}
	auto task = new CloudFilePathUploadTask(uploadId, uploadQueue, peer, key, path, handler, timeout, retries, encrypt, encryptHead);
	// The task must live on the network manager's thread, since Qt network objects are used from
	// the thread they belong to.
	if (const auto manager = networkManager()) {
		task->moveToThread(manager->thread());
	}
	enqueue(task, QString("new cloud file path upload request but task queue is full: (%1)").arg(key.second));
	return true;
}

// Uploads bytes from memory under a key made of id and name, with the same rules for limits and
// joining as the upload from a path.
bool CloudFileManager::upload(QString id, QString name, QByteArray data, FileResultHandlerPtr handler, quint16 timeout, quint16 retries) {
	if (timeout == 0 && retries != 0) {
		PEXI_LOG(LogLevelWarning, LogCategoryFileUpload, QString(),
			QString("cloud file dump upload request (%1, %2) timeout and retries params invalid.").arg(id, name));
		return false;
	}
	const CloudFileKey key(id, name);
	if (const auto existing = joinableTask(key)) {
		existing->addHandler(handler);
		return true;
	}
	auto task = new DumpFileUploadTask(uploadQueue, key, data, handler, timeout, retries);
	PEXI_LOG(LogLevelInfo, LogCategoryFileUpload, QString(), QString("cloud file dump upload request (%1, %2)").arg(id, name));
	enqueue(task, QString("new cloud file dump upload file request but task queue is full: (%1, %2)").arg(name, id));
	return true;
}

// A request that joins a running download does not get its own target: the file goes where the
// first request asked. Handlers should therefore use the path they are given.
bool CloudFileManager::downloadFile(CloudFileKey key, QString targetPath, FileResultHandlerPtr handler, qint64 fileSize,
	bool decrypt, QString encryptHead, quint16 timeout, quint16 retries) {
	if (timeout == 0 && retries != 0) {
		PEXI_LOG(LogLevelWarning, LogCategoryFileDownload, QString(),
			QString("cloud file download request (%1) timeout and retries params invalid.").arg(key.second));
		return false;
	}
	if (const auto existing = joinableTask(key)) {
		PEXI_LOG(LogLevelWarning, LogCategoryFileDownload, QString(),
			QString("cloud file download request (%1, %2) task exists").arg(key.first, key.second));
		existing->addHandler(handler);
		return true;
	}
	PEXI_LOG(LogLevelInfo, LogCategoryFileDownload, QString(),
		QString("cloud file download request (%1, %2), targetPath: %3").arg(key.first, key.second, targetPath));
	const auto manager = networkManager();
	auto task = new CloudFileDownloadPathTask(manager, downloadQueue, key, targetPath, handler, timeout, retries, fileSize,
		decrypt, encryptHead);
	if (manager) {
		task->moveToThread(manager->thread());
	}
	enqueue(task, QString("download file request but task queue is full: (%1)").arg(key.second));
	return true;
}

// The signals must be connected before startTask(), because a task may finish inside its start()
// and the slot would then never be freed.
void CloudFileManager::enqueue(CloudFileTask *task, const QString &fullLog) {
	{
		QMutexLocker lock(&mutex);
		// A task still reporting its outcome under this key is replaced here and cleaned up by its own finish.
		tasks.insert(task->key, task);
	}
	connect(task, &CloudFileTask::progress, this, &CloudFileManager::onTaskProgress);
	connect(task, &CloudFileTask::progressWithTotal, this, &CloudFileManager::onTaskProgressWithTotal);
	connect(task, &CloudFileTask::finished, this, &CloudFileManager::onTaskFinished);
	// No lock is held while a task starts: its handler may be called at once and ask for more.
	if (runningTasks.size() < kMaxRunning) {
		startTask(task);
	} else {
		pendingTasks.enqueue(task);
		PEXI_LOG(LogLevelWarning, LogCategoryFileTransfer, QString(), fullLog);
	}
}

void CloudFileManager::startTask(CloudFileTask *task) {
	if (!task) {
		return;
	}
	PEXI_LOG(LogLevelInfo, LogCategoryFileTransfer, QString(),
		QString("file task (%1, %2) started.").arg(task->key.first, task->key.second));
	// Counted as running before it starts, so a task that ends inside start() frees its slot.
	if (!runningTasks.contains(task)) {
		runningTasks.append(task);
	}
	emit execTask(task);
}

// A task cancelled between the signal and this slot is no longer in the running list and is not
// started.
void CloudFileManager::onExecTask(CloudFileTask *task) {
	if (!task || !runningTasks.contains(task)) {
		return;
	}
	PEXI_LOG(LogLevelInfo, LogCategoryFileTransfer, QString(),
		QString("file task (%1, %2) exec.").arg(task->key.first, task->key.second));
	task->start();
}

void CloudFileManager::onTaskProgress(CloudFileKey key, qint32 ready) {
	PEXI_LOG(LogLevelDebug, LogCategoryFileTransfer, QString(),
		QString("file task (%1, %2) on progress ready %3.").arg(key.first, key.second).arg(ready));
	emit onProgress(key, ready);
}

void CloudFileManager::onTaskProgressWithTotal(CloudFileKey key, qint32 ready, qint32 total) {
	PEXI_LOG(LogLevelDebug, LogCategoryFileTransfer, QString(),
		QString("file task (%1, %2) on progress ready %3, total %4.").arg(key.first, key.second).arg(ready).arg(total));
	emit onProgressWithTotal(key, ready, total);
}

void CloudFileManager::onTaskFinished(CloudFileKey key) {
	// The sender is preferred to the key, because a newer task may by now be registered under the
	// same key and must not be removed in place of the one that ended.
	auto task = qobject_cast<CloudFileTask*>(sender());
	if (!task) {
		task = tasks.value(key);
	}
	if (!task) {
		return;
	}
	removeTask(task);
	PEXI_LOG(LogLevelInfo, LogCategoryFileTransfer, QString(),
		QString("file task (%1, %2) finished.").arg(key.first, key.second));
	startPending();
}

// The map entry is removed only if it still points to this task, so a replacement under the same
// key stays. Deletion is deferred because this can run inside a signal of the task itself.
void CloudFileManager::removeTask(CloudFileTask *task) {
	runningTasks.removeAll(task);
	pendingTasks.removeAll(task);
	if (tasks.value(task->key) == task) {
		QMutexLocker lock(&mutex);
		tasks.remove(task->key);
	}
	task->disconnect(this);
	task->deleteLater();
}

void CloudFileManager::startPending() {
	// Both conditions are read afresh on each pass, as a task that ends during its start frees a
	// slot and may already have started others.
	while (runningTasks.size() < kMaxRunning && !pendingTasks.isEmpty()) {
		const auto next = pendingTasks.dequeue();
		PEXI_LOG(LogLevelInfo, LogCategoryFileTransfer, QString(),
			QString("file manager pending queue task (%1, %2) add to running").arg(next->key.first, next->key.second));
		startTask(next);
	}
}

// Ends the task for everyone waiting on it.
bool CloudFileManager::cancel(CloudFileKey key) {
	PEXI_LOG(LogLevelInfo, LogCategoryFileTransfer, QString(), QString("cancel file task (%1, %2).").arg(key.first, key.second));
	const auto task = tasks.value(key);
	if (!task) {
		return false;
	}
	// Asked before removeTask(), which clears the running list. A pending task has not begun, so
	// marking its state is enough.
	const bool running = runningTasks.contains(task);
	removeTask(task);
	if (running) {
		task->cancel();
	} else {
		task->state = CloudFileTask::StateCancelled;
	}
	startPending();
	return true;
}

// Withdraws one requester. With two handlers on a task the first call leaves it running and the
// second cancels it; a handler that is not on the task gives false and changes nothing.
bool CloudFileManager::cancel(CloudFileKey key, FileResultHandlerPtr handler) {
	const auto task = tasks.value(key);
	if (!task || !task->removeHandler(handler)) {
		return false;
	}
	if (!task->hasHandlers()) {
		return cancel(key);
	}
	return true;
}

// Made on the first call, and so belongs to the thread that makes it; its destructor runs deinit()
// at program exit.
CloudFileManager *cloudFileManager() {
	static CloudFileManager manager;
	return &manager;
}

void cloudFileManagerInit() {
	cloudFileManager()->init();
}

void cloudFileManagerDeinit() {
	cloudFileManager()->deinit();
}

// Call after cloudFileManagerInit(), whose time is the limit below which parts count as stale.
void cloudFileManagerRemoveStaleParts() {
	cloudFileManager()->removeStaleParts();
}
