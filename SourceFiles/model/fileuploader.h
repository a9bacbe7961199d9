#pragma once

// The process-wide queue of outgoing file uploads: one task per request, each file a transfer of
// the cloud file manager, progress forwarded, the stored keys collected and the outcome reported
// through the caller's callbacks. Callers are the chat screen (voice notes, pictures, videos,
// documents), the profile photos and the crash reporter.
//
// The table lock is never held while the transfer manager is called, and every callback reaches
// the uploader's own (GUI) thread queued: a transfer that fails inside the call that starts it
// cannot re-enter the table or its caller.

#include "cloudfile/cloudfiletypes.h"

#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QStringList>

#include <functional>

class FileUploadTaskBase : public QObject {
public:
	explicit FileUploadTaskBase(const QString &id) : _id(id) {
	}

	QString id() const { return _id; }

	virtual void setReadyKey(const QString &id, const QString &cloudFid) = 0;
	virtual bool finished() = 0;
	virtual void notifyFailed() = 0;
	virtual void notifySucceeded() = 0;
	virtual qint64 uploadedSize(const QString &id);
	virtual void setUploadedSize(const QString &id, qint64 bytes);

	// A task reports its outcome once: a task of several files that fail reports one failure.
	bool takeReport() {
		const auto first = !_reported;
		_reported = true;
		return first;
	}

protected:
	QString _id;
	qint64 _uploadedSize = 0;

private:
	bool _reported = false;
};

// One file: a voice note or a document. Succeeded once its stored key arrived.
class FileUploadTaskDocument : public FileUploadTaskBase {
public:
	using Done = std::function<void(bool ok, QString id, QString cloudFid, qint64 size)>;
	using Progress = std::function<void(QString id, quint64 bytes)>;

	FileUploadTaskDocument(const QString &id, Done done, Progress progress);

	void setReadyKey(const QString &id, const QString &cloudFid) override;
	bool finished() override;
	void notifyFailed() override;
	void notifySucceeded() override;
	void setUploadedSize(const QString &id, qint64 bytes) override;

private:
	QString _readyKey;
	Done _done;
	Progress _progress;
};

class FileUploadTaskAudio final : public FileUploadTaskDocument {
public:
	using FileUploadTaskDocument::FileUploadTaskDocument;
};

// Several files reported together (a picture or a video with its preview, the pictures of a
// profile photo): succeeded once every file has its stored key.
class FileUploadTaskFiles : public FileUploadTaskBase {
public:
	using Done = std::function<void(bool ok, QStringList ids, QMap<QString, QString> cloudFids, QMap<QString, qint64> sizes)>;
	using Progress = std::function<void(QString id, quint64 bytes)>;

	void setReadyKey(const QString &id, const QString &cloudFid) override;
	bool finished() override;
	void notifyFailed() override;
	void notifySucceeded() override;
	qint64 uploadedSize(const QString &id) override;
	void setUploadedSize(const QString &id, qint64 bytes) override;

protected:
	FileUploadTaskFiles(const QStringList &ids, Done done, Progress progress, int successDelayMs);

private:
	QStringList _ids;
	QMap<QString, QString> _readyKeys;
	QMap<QString, qint64> _sizes;
	Done _done;
	Progress _progress;
	int _successDelayMs = 0;
};

// A picture or a video with its preview: the success comes 300 ms after the last stored key.
class FileUploadTaskPhoto final : public FileUploadTaskFiles {
public:
	FileUploadTaskPhoto(const QStringList &ids, Done done, Progress progress)
	: FileUploadTaskFiles(ids, std::move(done), std::move(progress), 300) {
	}
};

// The pictures of a profile photo: the success comes at once.
class FileUploadTaskAvatar final : public FileUploadTaskFiles {
public:
	FileUploadTaskAvatar(const QStringList &ids, Done done, Progress progress)
	: FileUploadTaskFiles(ids, std::move(done), std::move(progress), 0) {
	}
};

// A crash dump held in memory: no progress, succeeded at its first stored result.
class FileUploadTaskDumpfile final : public FileUploadTaskBase {
public:
	using Done = std::function<void(bool ok, QString id)>;

	FileUploadTaskDumpfile(const QString &id, Done done);

	void setReadyKey(const QString &id, const QString &cloudFid) override;
	bool finished() override { return true; }
	void notifyFailed() override;
	void notifySucceeded() override;

private:
	QString _readyKey;
	Done _done;
};

class FileUploader : public QObject, public CloudFileCallBack {
	Q_OBJECT

public:
	FileUploader();

	// One voice note or document under the upload id. An id in flight already is logged and the
	// request ignored, without a callback.
	void uploadAudio(const PeerName &peer, const QString &id, const QString &storageKey, const QString &filePath,
		bool encrypted, QString encryptHead, FileUploadTaskDocument::Done done, FileUploadTaskDocument::Progress progress);
	void uploadDocument(const PeerName &peer, const QString &id, const QString &storageKey, const QString &filePath,
		bool encrypted, QString encryptHead, FileUploadTaskDocument::Done done, FileUploadTaskDocument::Progress progress);
	// Several files in one task (same counts, matched by position). Unequal or empty lists, or ids
	// all in flight already, are logged and ignored; a file whose id is in flight is not sent again.
	void uploadImages(const PeerName &peer, const QStringList &ids, QStringList storageKeys, QStringList filePaths,
		bool encrypted, QString encryptHead, FileUploadTaskFiles::Done done, FileUploadTaskFiles::Progress progress);
	// The files of a profile photo, never encrypted; the same checks.
	void uploadAvatar(const PeerName &peer, QStringList ids, QStringList filePaths,
		FileUploadTaskFiles::Done done, FileUploadTaskFiles::Progress progress);
	// A crash dump held in memory.
	void uploadDumpFile(const QString &id, const QString &name, const QByteArray &data, FileUploadTaskDumpfile::Done done);

	// The result of one transfer (its handler calls this, on any thread).
	void fileTaskUploaded(CloudFileResult result, QString filePath, CloudFileKey key, QString cloudFid);

	// Drops every task without a callback.
	void clear();

	// Whether an upload id is in flight.
	bool isUploading(const QString &id);

	static constexpr quint16 kTimeout = 20864;
	static constexpr quint16 kTries = 3;
	static constexpr quint16 kDumpTimeout = 3600;

public slots:
	void onUploadTaskProgress(CloudFileKey key, qint32 ready);

private:
	using TaskPtr = QSharedPointer<FileUploadTaskBase>;
	struct Start {
		CloudFileKey key;
		QString path;
	};

	void uploadOne(const PeerName &peer, const QString &id, const QString &storageKey, const QString &filePath,
		bool encrypted, const QString &encryptHead, const TaskPtr &task, bool logInFlight);
	void uploadSeveral(const PeerName &peer, const QStringList &ids, const QStringList &storageKeys,
		const QStringList &filePaths, bool encrypted, const QString &encryptHead, const TaskPtr &task);
	// Hands the files to the transfer manager, without the lock; a request it refuses fails the
	// task as a failed transfer would.
	void start(const PeerName &peer, const QList<Start> &files, bool encrypted, const QString &encryptHead);
	void reportFailed(const TaskPtr &task);

	QReadWriteLock _lock;
	QMap<QString, TaskPtr> _tasks;
};
