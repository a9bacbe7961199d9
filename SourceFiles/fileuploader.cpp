#include "fileuploader.h"

#include "cloudfile/cloudfilemanager.h"
#include "core/logs.h"

#include <QFileInfo>

qint64 FileUploadTaskBase::uploadedSize(const QString &id) {
	return (id == _id) ? _uploadedSize : 0;
}

void FileUploadTaskBase::setUploadedSize(const QString &id, qint64 bytes) {
	if (id == _id) {
		_uploadedSize = bytes;
	}
}

FileUploadTaskAvatar::FileUploadTaskAvatar(const QStringList &ids, Done done, Progress progress)
: FileUploadTaskBase(ids.value(0))
, _ids(ids)
, _done(std::move(done))
, _progress(std::move(progress)) {
	for (const auto &id : ids) {
		_readyKeys.insert(id, QString());
		_sizes.insert(id, 0);
	}
}

void FileUploadTaskAvatar::setReadyKey(const QString &id, const QString &cloudFid) {
	if (_ids.contains(id)) {
		_readyKeys.insert(id, cloudFid);
	}
}

bool FileUploadTaskAvatar::finished() {
	for (const auto &id : _ids) {
		if (_readyKeys.value(id).isEmpty()) {
			return false;
		}
	}
	return _readyKeys.size() == _ids.size();
}

void FileUploadTaskAvatar::notifyFailed() {
	if (_done) {
		_done(false, _ids, _readyKeys, _sizes);
	}
}

void FileUploadTaskAvatar::notifySucceeded() {
	if (_done) {
		_done(true, _ids, _readyKeys, _sizes);
	}
}

qint64 FileUploadTaskAvatar::uploadedSize(const QString &id) {
	return _sizes.value(id, 0);
}

void FileUploadTaskAvatar::setUploadedSize(const QString &id, qint64 bytes) {
	if (!_ids.contains(id)) {
		return;
	}
	_sizes.insert(id, bytes);
	if (_progress) {
		_progress(id, quint64(bytes));
	}
}

FileUploader::FileUploader() {
	connect(cloudFileManager(), &CloudFileManager::onProgress, this, &FileUploader::onUploadTaskProgress);
}

void FileUploader::uploadAvatar(const PeerName &peer, QStringList ids, QStringList filePaths,
		FileUploadTaskAvatar::Done done, FileUploadTaskAvatar::Progress progress) {
	if (filePaths.isEmpty() || ids.size() != filePaths.size()) {
		PEXI_LOG_WARN(QStringLiteral("upload avatar failed, file path count %1, id count:%2").arg(filePaths.size()).arg(ids.size()));
		return;
	}
	QWriteLocker lock(&_lock);
	const auto task = QSharedPointer<FileUploadTaskBase>(new FileUploadTaskAvatar(ids, std::move(done), std::move(progress)));
	auto entered = false;
	for (const auto &id : ids) {
		if (_tasks.contains(id)) {
			PEXI_LOG_WARN(QStringLiteral("id %1 has in uploading.").arg(id));
		} else {
			_tasks.insert(id, task);
			entered = true;
		}
	}
	if (!entered) {
		PEXI_LOG_WARN(QStringLiteral("uploadImages all ids has in uploading."));
		return;
	}
	for (int i = 0; i < ids.size(); ++i) {
		cloudFileManager()->upload(peer, CloudFileKey(ids[i], ids[i]), filePaths[i],
			makeFileResultHandler(this, &FileUploader::fileTaskUploaded), false, QString(), kTimeout, kTries);
	}
}

void FileUploader::fileTaskUploaded(CloudFileResult result, QString filePath, CloudFileKey key, QString cloudFid) {
	QSharedPointer<FileUploadTaskBase> task;
	{
		QWriteLocker lock(&_lock);
		task = _tasks.take(key.first);
	}
	if (!task) {
		PEXI_LOG_WARN(QStringLiteral("result %1 with invalid task id %2").arg(int(result)).arg(key.first));
		return;
	}
	if (result != CloudFileResultSuccess) {
		task->notifyFailed();
		PEXI_LOG_WARN(QStringLiteral("result %1 with task id %2").arg(int(result)).arg(key.first));
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("upload task %1 success").arg(key.first));
	task->setReadyKey(key.first, cloudFid);
	task->setUploadedSize(key.first, QFileInfo(filePath).size());
	if (task->finished()) {
		PEXI_LOG_INFO(QStringLiteral("upload task %1 finished").arg(key.first));
		task->notifySucceeded();
	}
}

void FileUploader::onUploadTaskProgress(CloudFileKey key, qint32 ready) {
	QSharedPointer<FileUploadTaskBase> task;
	{
		QReadLocker lock(&_lock);
		task = _tasks.value(key.first);
	}
	if (!task) {
		PEXI_LOG_WARN(QStringLiteral("progress %1 with invalid task id %2").arg(ready).arg(key.first));
		return;
	}
	task->setUploadedSize(key.first, ready);
}

void FileUploader::clear() {
	QWriteLocker lock(&_lock);
	_tasks.clear();
}
