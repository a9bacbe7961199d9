/*
 * Tracks uploads from request to report in a table from upload id to task. A request files its
 * task under the lock, releases the lock and then hands the files to the cloud file manager; a
 * task of several files is filed under each id it sends, through one shared pointer. Progress
 * looks the task up, a result takes its id out of the table, and the outcome is applied to the
 * task in a call queued to the uploader's thread. A task must be filed before its transfer starts,
 * since a result or progress for an unknown id is logged and dropped.
 */
#include "model/fileuploader.h"

#include "cloudfile/cloudfilemanager.h"
#include "core/logs.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

qint64 FileUploadTaskBase::uploadedSize(const QString &id) {
	return (id == _id) ? _uploadedSize : 0;
}

void FileUploadTaskBase::setUploadedSize(const QString &id, qint64 bytes) {
	if (id == _id) {
		_uploadedSize = bytes;
	}
}

FileUploadTaskDocument::FileUploadTaskDocument(const QString &id, Done done, Progress progress)
: FileUploadTaskBase(id)
, _done(std::move(done))
, _progress(std::move(progress)) {
}

void FileUploadTaskDocument::setReadyKey(const QString &id, const QString &cloudFid) {
	if (id == _id) {
		_readyKey = cloudFid;
	}
}

bool FileUploadTaskDocument::finished() {
	return !_readyKey.isEmpty();
}

// The size passed is the last progress received, so a failed transfer can report a non-zero size
// together with an empty key.
void FileUploadTaskDocument::notifyFailed() {
	if (_done) {
		_done(false, _id, _readyKey, uploadedSize(_id));
	}
}

void FileUploadTaskDocument::notifySucceeded() {
	if (_done) {
		_done(true, _id, _readyKey, uploadedSize(_id));
	}
}

// The base stores the size before the callback runs, so a callback that asks for uploadedSize gets
// the new value. A success comes through here too, with the size of the file on disk as the final
// progress.
void FileUploadTaskDocument::setUploadedSize(const QString &id, qint64 bytes) {
	FileUploadTaskBase::setUploadedSize(id, bytes);
	if (_progress) {
		_progress(id, quint64(bytes));
	}
}

FileUploadTaskFiles::FileUploadTaskFiles(const QStringList &ids, Done done, Progress progress, int successDelayMs)
: FileUploadTaskBase(ids.value(0))
, _ids(ids)
, _done(std::move(done))
, _progress(std::move(progress))
, _successDelayMs(successDelayMs) {
	// Seeded with an entry per id, so a failure report also names the files that got no key, with
	// an empty one.
	for (const auto &id : ids) {
		_readyKeys.insert(id, QString());
		_sizes.insert(id, 0);
	}
}

void FileUploadTaskFiles::setReadyKey(const QString &id, const QString &cloudFid) {
	if (_ids.contains(id)) {
		_readyKeys.insert(id, cloudFid);
	}
}

// Results may come in any order: with ids a and b, the key of b alone leaves this false and the
// key of a then makes it true. The ids must be distinct, since the map has one entry per id and a
// repeated one would leave it shorter than the list.
bool FileUploadTaskFiles::finished() {
	for (const auto &id : _ids) {
		if (_readyKeys.value(id).isEmpty()) {
			return false;
		}
	}
	return _readyKeys.size() == _ids.size();
}

void FileUploadTaskFiles::notifyFailed() {
	if (_done) {
		_done(false, _ids, _readyKeys, _sizes);
	}
}

void FileUploadTaskFiles::notifySucceeded() {
	if (!_done) {
		return;
	}
	// Zero or less reports inside this call; a positive delay reports later, from the event loop
	// of the thread that runs this. Failures are never delayed.
	if (_successDelayMs <= 0) {
		_done(true, _ids, _readyKeys, _sizes);
		return;
	}
	// The copies: the task itself is gone from the table by now.
	QTimer::singleShot(_successDelayMs, [done = _done, ids = _ids, keys = _readyKeys, sizes = _sizes] {
		done(true, ids, keys, sizes);
	});
}

qint64 FileUploadTaskFiles::uploadedSize(const QString &id) {
	return _sizes.value(id, 0);
}

// A foreign id is dropped before the callback. Sizes are kept per file, so the progress of a
// picture does not overwrite that of its preview.
void FileUploadTaskFiles::setUploadedSize(const QString &id, qint64 bytes) {
	if (!_ids.contains(id)) {
		return;
	}
	_sizes.insert(id, bytes);
	if (_progress) {
		_progress(id, quint64(bytes));
	}
}

FileUploadTaskDumpfile::FileUploadTaskDumpfile(const QString &id, Done done)
: FileUploadTaskBase(id)
, _done(std::move(done)) {
}

void FileUploadTaskDumpfile::setReadyKey(const QString &id, const QString &cloudFid) {
	if (id == _id) {
		_readyKey = cloudFid;
	}
}

void FileUploadTaskDumpfile::notifyFailed() {
	if (_done) {
		_done(false, _id);
	}
}

void FileUploadTaskDumpfile::notifySucceeded() {
	if (_done) {
		_done(true, _id);
	}
}

FileUploader::FileUploader() {
	// The default connection type calls the slot directly when the signal comes from the
	// uploader's thread and queues it otherwise, so tasks see progress on the uploader's thread.
	connect(cloudFileManager(), &CloudFileManager::onProgress, this, &FileUploader::onUploadTaskProgress);
}

void FileUploader::uploadAudio(const PeerName &peer, const QString &id, const QString &storageKey,
		const QString &filePath, bool encrypted, QString encryptHead, FileUploadTaskDocument::Done done,
		FileUploadTaskDocument::Progress progress) {
	uploadOne(peer, id, storageKey, filePath, encrypted, encryptHead,
		TaskPtr(new FileUploadTaskAudio(id, std::move(done), std::move(progress))), false);
}

void FileUploader::uploadDocument(const PeerName &peer, const QString &id, const QString &storageKey,
		const QString &filePath, bool encrypted, QString encryptHead, FileUploadTaskDocument::Done done,
		FileUploadTaskDocument::Progress progress) {
	uploadOne(peer, id, storageKey, filePath, encrypted, encryptHead,
		TaskPtr(new FileUploadTaskDocument(id, std::move(done), std::move(progress))), true);
}

void FileUploader::uploadOne(const PeerName &peer, const QString &id, const QString &storageKey,
		const QString &filePath, bool encrypted, const QString &encryptHead, const TaskPtr &task, bool logInFlight) {
	{
		// Test and insert share one write lock, so of two requests with the same id one gets in.
		// The scope ends before start(), because a refusal there takes the same lock again in
		// fileTaskUploaded.
		QWriteLocker lock(&_lock);
		if (_tasks.contains(id)) {
			const auto text = QStringLiteral("id %1 has in uploading.").arg(id);
			if (logInFlight) {
				PEXI_LOG_WARN(text);
			} else {
				qDebug() << __FILE__ << __LINE__ << text;
			}
			return;
		}
		_tasks.insert(id, task);
	}
	start(peer, { { CloudFileKey(id, storageKey), filePath } }, encrypted, encryptHead);
}

void FileUploader::uploadImages(const PeerName &peer, const QStringList &ids, QStringList storageKeys,
		QStringList filePaths, bool encrypted, QString encryptHead, FileUploadTaskFiles::Done done,
		FileUploadTaskFiles::Progress progress) {
	if (ids.isEmpty() || ids.size() != storageKeys.size() || ids.size() != filePaths.size()) {
		PEXI_LOG_WARN(QStringLiteral("uploadImages failed, file id count  %1, file id count %2 file path count %3.")
			.arg(ids.size()).arg(storageKeys.size()).arg(filePaths.size()));
		return;
	}
	uploadSeveral(peer, ids, storageKeys, filePaths, encrypted, encryptHead,
		TaskPtr(new FileUploadTaskPhoto(ids, std::move(done), std::move(progress))));
}

void FileUploader::uploadAvatar(const PeerName &peer, QStringList ids, QStringList filePaths,
		FileUploadTaskFiles::Done done, FileUploadTaskFiles::Progress progress) {
	if (filePaths.isEmpty() || ids.size() != filePaths.size()) {
		PEXI_LOG_WARN(QStringLiteral("upload avatar failed, file path count %1, id count:%2").arg(filePaths.size()).arg(ids.size()));
		return;
	}
	// The ids double as the storage keys here.
	uploadSeveral(peer, ids, ids, filePaths, false, QString(),
		TaskPtr(new FileUploadTaskAvatar(ids, std::move(done), std::move(progress))));
}

void FileUploader::uploadSeveral(const PeerName &peer, const QStringList &ids, const QStringList &storageKeys,
		const QStringList &filePaths, bool encrypted, const QString &encryptHead, const TaskPtr &task) {
	QList<Start> files;
	{
		// One lock covers the whole loop, so no result can take an id out while the others are
		// being added.
		QWriteLocker lock(&_lock);
		for (int i = 0; i != ids.size(); ++i) {
			if (_tasks.contains(ids[i])) {
				// Its own transfer runs already; a second one would only be reported as an unknown id.
				PEXI_LOG_WARN(QStringLiteral("id %1 has in uploading.").arg(ids[i]));
				continue;
			}
			_tasks.insert(ids[i], task);
			files.push_back({ CloudFileKey(ids[i], storageKeys[i]), filePaths[i] });
		}
	}
	if (files.isEmpty()) {
		PEXI_LOG_WARN(QStringLiteral("uploadImages all ids has in uploading."));
		return;
	}
	start(peer, files, encrypted, encryptHead);
}

void FileUploader::start(const PeerName &peer, const QList<Start> &files, bool encrypted, const QString &encryptHead) {
	// A refused file does not stop the loop: the rest are still sent. Their later results find the
	// task, and takeReport keeps the failure from being reported again.
	for (const auto &file : files) {
		const auto handler = makeFileResultHandler(this, &FileUploader::fileTaskUploaded);
		if (!cloudFileManager()->upload(peer, file.key, file.path, handler, encrypted, encryptHead, kTimeout, kTries)) {
			PEXI_LOG_WARN(QStringLiteral("upload of %1 refused by the transfer manager").arg(file.key.first));
			fileTaskUploaded(CloudFileResultUploadFailed, file.path, file.key, QString());
		}
	}
}

void FileUploader::uploadDumpFile(const QString &id, const QString &name, const QByteArray &data,
		FileUploadTaskDumpfile::Done done) {
	{
		QWriteLocker lock(&_lock);
		if (_tasks.contains(id)) {
			PEXI_LOG_WARN(QStringLiteral("id %1 has in uploading.").arg(id));
			return;
		}
		_tasks.insert(id, TaskPtr(new FileUploadTaskDumpfile(id, std::move(done))));
	}
	const auto handler = makeFileResultHandler(this, &FileUploader::fileTaskUploaded);
	if (!cloudFileManager()->upload(id, name, data, handler, kDumpTimeout, kTries)) {
		fileTaskUploaded(CloudFileResultUploadFailed, QString(), CloudFileKey(id, name), QString());
	}
}

void FileUploader::fileTaskUploaded(CloudFileResult result, QString filePath, CloudFileKey key, QString cloudFid) {
	TaskPtr task;
	{
		QWriteLocker lock(&_lock);
		// Taking the id out ends isUploading for it and makes a second result under the same id an
		// unknown one. The other ids of a task of several files keep pointing at it.
		task = _tasks.take(key.first);
	}
	if (!task) {
		PEXI_LOG_WARN(QStringLiteral("result %1 with invalid task id %2").arg(int(result)).arg(key.first));
		return;
	}
	// The size is read here, on the transfer's thread; the task and its callbacks run queued on
	// the uploader's thread.
	const auto size = (result == CloudFileResultSuccess) ? QFileInfo(filePath).size() : qint64(0);
	// The copy of the shared pointer in the lambda keeps the task alive once its last table entry
	// is gone.
	QMetaObject::invokeMethod(this, [=] {
		if (result != CloudFileResultSuccess) {
			PEXI_LOG_WARN(QStringLiteral("result %1 with task id %2").arg(int(result)).arg(key.first));
			reportFailed(task);
			return;
		}
		PEXI_LOG_INFO(QStringLiteral("upload task %1 success").arg(key.first));
		// The key goes in before finished(), which tests it. With two files, the first success
		// stores its key and stops at finished(); the second passes both tests and notifies.
		task->setReadyKey(key.first, cloudFid);
		task->setUploadedSize(key.first, size);
		if (task->finished() && task->takeReport()) {
			PEXI_LOG_INFO(QStringLiteral("upload task %1 finished").arg(key.first));
			task->notifySucceeded();
		}
	}, Qt::QueuedConnection);
}

void FileUploader::reportFailed(const TaskPtr &task) {
	if (task->takeReport()) {
		task->notifyFailed();
	}
}

void FileUploader::onUploadTaskProgress(CloudFileKey key, qint32 ready) {
	TaskPtr task;
	{
		QReadLocker lock(&_lock);
		task = _tasks.value(key.first);
	}
	// Progress delivered after the result took the id ends here too.
	if (!task) {
		PEXI_LOG_WARN(QStringLiteral("progress %1 with invalid task id %2").arg(ready).arg(key.first));
		return;
	}
	task->setUploadedSize(key.first, ready);
}

bool FileUploader::isUploading(const QString &id) {
	QReadLocker lock(&_lock);
	return _tasks.contains(id);
}

// Running transfers are not stopped here: their results find no task and are logged. An outcome
// queued before this call holds its own pointer and still reports.
void FileUploader::clear() {
	QWriteLocker lock(&_lock);
	_tasks.clear();
}
