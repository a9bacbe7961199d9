#pragma once

// The two upload tasks: a file given by its path, through the configured storage back end (a new
// transmitter per try, encrypted once first when asked), and crash-dump bytes held in memory.

#include "cloudfiletask.h"
#include "http/cloudfiletransmitter.h"
#include "filecrypttasks.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

class QNetworkAccessManager;

class CloudFilePathUploadTask : public CloudFileTask {
	Q_OBJECT

public:
	CloudFilePathUploadTask(quint32 uploadId, TaskQueue *taskQueue, PeerName peer, CloudFileKey key, QString path,
		FileResultHandlerPtr handler, quint16 timeout, quint16 retries, bool encrypt, QString encryptHead);
	~CloudFilePathUploadTask() override;

	void start() override;
	void cancel() override;
	bool isRunning() override;

	// How long an encrypted copy that cannot be written is tried again, for tests.
	static void setWriteWaitMs(qint64 ms);

public slots:
	void onProgress(qint64 bytesPost, qint64 bytesTotal) override;
	void onTimeout() override;
	void onFinished(QString fid);
	void onFailed(QNetworkReply::NetworkError err) override;

private:
	void upload();
	void filePathEncryptionResult(bool ok, QString encryptedPath, bool writeFailed);
	void releaseTransmitter();
	// The encrypted copy goes a second after the task no longer needs it.
	void scheduleCopyRemoval();

	quint32 uploadId = 0;
	PeerName peer;
	QString path;
	QString uploadPath;
	QString pathEncryptHead;
	TaskId encryptTask = nullptr;
	bool waitsForRoom = false; // the encrypted copy could not be written: tried again later
	QElapsedTimer waitForRoom; // since it first could not
	cloudFile::CryptOutputGuardPtr encryptGuard;
	QSharedPointer<cloudFile::CloudFileTransmitter> transmitter;
};

class DumpFileUploadTask : public CloudFileTask {
	Q_OBJECT

public:
	DumpFileUploadTask(TaskQueue *taskQueue, CloudFileKey key, QByteArray data, FileResultHandlerPtr handler,
		quint16 timeout, quint16 retries);
	~DumpFileUploadTask() override;

	void start() override;
	void cancel() override;
	bool isRunning() override;

	// The storage key of a dump: "crashDump/" + its name.
	static QString storageName(const QString &name);

public slots:
	void onProgress(qint64 bytesSent, qint64 bytesTotal) override;
	void onTimeout() override;
	void onFailed(QNetworkReply::NetworkError err) override;
	void onFinished();

private:
	void upload();
	void tokenReceived(quint64 generation, bool ok, const QString &token);
	void dropReply();

	QByteArray data;
	QNetworkReply *reply = nullptr;
	QNetworkAccessManager *network = nullptr;
	QTimer timeoutTimer;
	QTimer idleTimer;
	quint64 generation = 0;
};
