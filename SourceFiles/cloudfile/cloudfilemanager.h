#pragma once

// The program's one queue of cloud file transfers: one task per key, at most 10 running, the
// others waiting in order; progress forwarded by key, outcome to every requester's handler.

#include "cloudfiletask.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QQueue>

class QNetworkAccessManager;
class TaskQueue;

class CloudFileManager : public QObject {
	Q_OBJECT

public:
	static constexpr int kMaxRunning = 10;

	CloudFileManager();
	~CloudFileManager() override;

	void init();
	void deinit();
	// What downloads killed with the program left in the cache goes, on a pool thread: the parts
	// older than init() that no download holds. Left until the first window is shown, as nothing
	// there needs it.
	void removeStaleParts();

	// Upload of the file at path under the key's second text for the conversation peer, encrypted
	// end to end with the head first when asked.
	bool upload(PeerName peer, CloudFileKey key, QString path, FileResultHandlerPtr handler, bool encrypt,
		QString encryptHead, quint16 timeout, quint16 retries);
	// Upload of crash-dump bytes under (id, name).
	bool upload(QString id, QString name, QByteArray data, FileResultHandlerPtr handler, quint16 timeout, quint16 retries);
	// Download of the key's second text to targetPath, decrypted when asked.
	bool downloadFile(CloudFileKey key, QString targetPath, FileResultHandlerPtr handler, qint64 fileSize, bool decrypt,
		QString encryptHead, quint16 timeout, quint16 retries);
	// Stops the transfer of the key for every requester; false when there is none.
	bool cancel(CloudFileKey key);
	// One requester gives up: its handler hears nothing more; the transfer stops when no requester is left.
	bool cancel(CloudFileKey key, FileResultHandlerPtr handler);

	// Made on first use after init(): a network manager made at start would load Qt's bearer
	// plugins before the first window.
	QNetworkAccessManager *networkManager();
	int runningCount() const { return runningTasks.size(); }
	int pendingCount() const { return pendingTasks.size(); }
	bool hasTask(const CloudFileKey &key) const { return tasks.contains(key); }
	// The transfer of a key as it was asked for, or null.
	const CloudFileTask *taskOf(const CloudFileKey &key) const { return tasks.value(key); }

signals:
	void onProgress(CloudFileKey key, qint32 ready);
	void onProgressWithTotal(CloudFileKey key, qint32 ready, qint32 total);
	void execTask(CloudFileTask *task);

public slots:
	void onTaskProgress(CloudFileKey key, qint32 ready);
	void onTaskProgressWithTotal(CloudFileKey key, qint32 ready, qint32 total);
	void onTaskFinished(CloudFileKey key);
	void onExecTask(CloudFileTask *task);

private:
	// An existing task that still takes requesters for the key, or null.
	CloudFileTask *joinableTask(const CloudFileKey &key) const;
	void enqueue(CloudFileTask *task, const QString &fullLog);
	void startTask(CloudFileTask *task);
	void startPending();
	void removeTask(CloudFileTask *task);

	QMap<CloudFileKey, CloudFileTask*> tasks;
	QQueue<CloudFileTask*> pendingTasks;
	QList<CloudFileTask*> runningTasks;
	QNetworkAccessManager *network = nullptr;
	bool live = false;
	qint64 initMs = 0;
	TaskQueue *uploadQueue = nullptr;
	TaskQueue *downloadQueue = nullptr;
	QMutex mutex;
	int lastUploadId = 0;
};

CloudFileManager *cloudFileManager();
void cloudFileManagerInit();
void cloudFileManagerDeinit();
void cloudFileManagerRemoveStaleParts();
