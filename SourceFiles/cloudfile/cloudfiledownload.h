#pragma once

// Fetches one stored file over HTTP(S) into a temporary file below "cache/", follows redirects,
// retries after failures and time-outs, then moves the file to its target or has it decrypted there.

#include "cloudfiletask.h"
#include "filecrypttasks.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkRequest;

namespace cloudFile {

// The parts of downloads in the cache folder that no download holds any longer (left by a
// program that ended during them, by a kill or a crash) are removed; the number removed. A part
// of a download under way, in this program or another one on the same folder, stays, and with
// changedBeforeMs (ms since the epoch) so does every part changed since. Any thread.
int removeStaleDownloadParts(qint64 changedBeforeMs = 0);

} // namespace cloudFile

class CloudFileDownloadPathTask : public CloudFileTask {
	Q_OBJECT

public:
	CloudFileDownloadPathTask(QNetworkAccessManager *network, TaskQueue *taskQueue, CloudFileKey key, QString targetPath,
		FileResultHandlerPtr handler, quint16 timeout, quint16 retries, qint64 fileSize, bool crypted, QString encryptHead);
	~CloudFileDownloadPathTask() override;

	void start() override;
	void cancel() override;
	bool isRunning() override;

	// The address a key text is fetched from with triesLeft tries left; invalid when there is
	// none (no storage back end configured, or a key that is an address off the storage hosts).
	// composed tells whether the client made the address itself (from the back end) rather than
	// taking the sender's.
	static QUrl sourceUrl(const QString &keyText, quint16 triesLeft, bool *composed = nullptr);
	// An address the user chose to download (a file a web page offers), fetched as it is, without
	// the token, wherever it points: downloading it is what the user asked for.
	static void allowChosenAddress(const QString &address);

public slots:
	void onProgress(qint64 bytesReceived, qint64 bytesTotal) override;
	void onTimeout() override;
	void onFailed(QNetworkReply::NetworkError err) override;
	void onDownloadFinished();

private:
	void sendRequest(const QUrl &url);
	void drain();
	void fileDecryptionResult(bool ok, QString path);
	void dropReply();
	// Ends the task for good with the result; the temporary file goes in every case.
	void finishWith(CloudFileResult result, const QString &path);
	void stopTimers();
	// Lets go of the temporary file's lock (it was removed or moved).
	void releasePart();

	// The size the message declares (0 when it gives none): the body may not run far past it.
	qint64 fileSize = 0;
	QString targetPath;
	QString tempPath;
	QFile file;
	// Held on the temporary file while the task may still use it: a part no one holds is stale.
	int partLock = -1;
	TaskId decryptTask = nullptr;
	cloudFile::CryptOutputGuardPtr decryptGuard;
	QPointer<QNetworkReply> reply;
	QNetworkAccessManager *network = nullptr;
	QTimer timeoutTimer;
	QTimer idleTimer;
	QUrl currentUrl;
	int redirects = 0;
	bool composedRequest = false;
	bool writeFailed = false;
};
