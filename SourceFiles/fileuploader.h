#pragma once

// The process-wide queue of outgoing file uploads: one task per request, each file a transfer of
// the cloud file manager, progress forwarded, the stored keys collected and the outcome reported
// through the caller's callbacks. For now the profile-photo requests; the chat screen's uploads
// grow here.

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

protected:
	QString _id;
	qint64 _uploadedSize = 0;
};

// The pictures of a profile photo: succeeded once every file has its stored key.
class FileUploadTaskAvatar : public FileUploadTaskBase {
public:
	using Done = std::function<void(bool ok, QStringList ids, QMap<QString, QString> cloudFids, QMap<QString, qint64> sizes)>;
	using Progress = std::function<void(QString id, quint64 bytes)>;

	FileUploadTaskAvatar(const QStringList &ids, Done done, Progress progress);

	void setReadyKey(const QString &id, const QString &cloudFid) override;
	bool finished() override;
	void notifyFailed() override;
	void notifySucceeded() override;
	qint64 uploadedSize(const QString &id) override;
	void setUploadedSize(const QString &id, qint64 bytes) override;

private:
	QStringList _ids;
	QMap<QString, QString> _readyKeys;
	QMap<QString, qint64> _sizes;
	Done _done;
	Progress _progress;
};

class FileUploader : public QObject, public CloudFileCallBack {
	Q_OBJECT

public:
	FileUploader();

	// The files of a profile photo under the upload ids (same count, matched by position), never
	// encrypted. Unequal or empty lists, or ids all in flight already, are logged and ignored.
	void uploadAvatar(const PeerName &peer, QStringList ids, QStringList filePaths,
		FileUploadTaskAvatar::Done done, FileUploadTaskAvatar::Progress progress);

	// The result of one transfer (its handler calls this).
	void fileTaskUploaded(CloudFileResult result, QString filePath, CloudFileKey key, QString cloudFid);

	// Drops every task without a callback.
	void clear();

	static constexpr quint16 kTimeout = 20864;
	static constexpr quint16 kTries = 3;

public slots:
	void onUploadTaskProgress(CloudFileKey key, qint32 ready);

private:
	QReadWriteLock _lock;
	QMap<QString, QSharedPointer<FileUploadTaskBase>> _tasks;
};
