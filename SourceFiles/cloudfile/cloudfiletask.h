#pragma once

// The base of every queued cloud transfer.

#include "cloudfiletypes.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>

class TaskQueue;

class CloudFileTask : public QObject {
	Q_OBJECT

public:
	enum State {
		StateCancelled = 0,
		StateRunning = 1,
		StateIdle = 2,
	};

	CloudFileTask(TaskQueue *taskQueue, CloudFileKey key, FileResultHandlerPtr handler, quint16 timeout,
		quint16 retries, bool crypted, QString encryptHead);
	~CloudFileTask() override;

	// Begins a try; does nothing unless idle.
	virtual void start() = 0;
	// Stops the task for good; no result is reported after it.
	virtual void cancel() = 0;
	virtual bool isRunning() = 0;

	// A further request for the same key: its handler hears the same outcome.
	void addHandler(const FileResultHandlerPtr &handler);
	// Takes one requester's handler away; false when it was not there.
	bool removeHandler(const FileResultHandlerPtr &handler);
	bool hasHandlers() const { return !handlers.isEmpty(); }
	// True from the moment the final outcome is being reported.
	bool reported() const { return _reported; }

	CloudFileKey key;
	int state = StateIdle;
	bool crypted = false;
	QString encryptHead;
	TaskQueue *taskQueue = nullptr;
	quint16 retries = 0;
	quint16 timeout = 0;
	QList<FileResultHandlerPtr> handlers;

public slots:
	virtual void onProgress(qint64 bytesReceived, qint64 bytesTotal) = 0;
	virtual void onTimeout() = 0;
	virtual void onFailed(QNetworkReply::NetworkError err) = 0;
	void restart() { start(); }

signals:
	void progress(CloudFileKey key, qint32 ready);
	void progressWithTotal(CloudFileKey key, qint32 ready, qint32 total);
	void finished(CloudFileKey key);

protected:
	// The final outcome: every handler once, then finished(key). Called at most once.
	void report(CloudFileResult result, const QString &path, const QString &fileId);

	// Byte counts for the 32-bit progress signals, held at the largest value instead of wrapping.
	static qint32 clamp32(qint64 value);

private:
	bool _reported = false;
};
