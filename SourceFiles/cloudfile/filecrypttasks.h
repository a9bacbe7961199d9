#pragma once

// Background tasks that run the end-to-end file encryption off the GUI thread: the encrypted copy a
// path upload sends, and the plain file a download writes from what it fetched. process() runs on
// the manager's task queue worker, finish() on the GUI thread where the creator's callback is called.

#include "storage/taskqueue.h"

#include <QMutex>
#include <QSharedPointer>
#include <QString>

#include <functional>

namespace cloudFile {

// Shared between a crypt task and its creator: a creator that gives up (cancel) must not leave the
// task's output behind, whether the task has not run yet, is running, or has run but not finished.
class CryptOutputGuard {
public:
	// The creator gives up; an output already written is deleted now, a later one as soon as it is.
	void cancel();
	// Called by the task once its output exists (or failed); true when the creator gave up, in
	// which case the output has been deleted.
	bool written(const QString &path);

private:
	QMutex _mutex;
	bool _cancelled = false;
	bool _written = false;
	QString _path;
};
using CryptOutputGuardPtr = QSharedPointer<CryptOutputGuard>;

class FilePathEncryptionTask : public Task {
public:
	// callback(ok, encrypted copy's path, whether writing the copy is what failed).
	using Callback = std::function<void(bool ok, QString path, bool writeFailed)>;
	FilePathEncryptionTask(QString srcPath, QString encryptHead, Callback callback,
		CryptOutputGuardPtr guard = nullptr);

	void process() override;
	void finish() override;

	QString encryptedPath() const { return _encryptedPath; }

private:
	QString _srcPath;
	QString _encryptedPath;
	QString _encryptHead;
	bool _ok = false;
	bool _writeFailed = false;
	Callback _callback;
	CryptOutputGuardPtr _guard;
};

class FilePathDecryptionTask : public Task {
public:
	FilePathDecryptionTask(QString cipherPath, QString plainPath, qint32 fileSize, QString encryptHead,
		std::function<void(bool, QString)> callback, CryptOutputGuardPtr guard = nullptr);

	void process() override;
	void finish() override;

private:
	QString _cipherPath;
	QString _plainPath;
	QString _encryptHead;
	qint32 _fileSize = 0;
	bool _ok = false;
	std::function<void(bool, QString)> _callback;
	CryptOutputGuardPtr _guard;
};

// The working folder's "cache/" (created when missing), ending in "/".
QString cloudCacheFolder();
// A name in the cache folder unique to this call that tells nothing of the source.
QString uniqueCachePath(const QString &seed, const QString &suffix);

} // namespace cloudFile
