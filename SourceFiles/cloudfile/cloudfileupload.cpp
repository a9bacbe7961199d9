#include "cloudfileupload.h"

#include "http/cloudsession.h"
#include "http/cloudsettings.h"
#include "http/httpsecurity.h"
#include "http/multipartform.h"
#include "http/qiniutransmitter.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "storage/taskqueue.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>

namespace {

constexpr int kRetryDelayMs = 1000;
// The encrypted copy is tried again this often while it cannot be written (a full disk fails at
// its first block, so a try costs little), for this long at most: then the upload fails as an
// encryption that failed does, and the message shows it failed instead of sending for ever.
constexpr int kWriteRetryMs = 2000;
qint64 WriteWaitMs = 60 * 1000;
constexpr int kCopyRemovalDelayMs = 1000;

void logUpload(int level, const QString &text) {
	PEXI_LOG(level, LogCategoryFileUpload, QString(), text);
}

} // namespace

CloudFilePathUploadTask::CloudFilePathUploadTask(quint32 uploadId, TaskQueue *taskQueue, PeerName peer, CloudFileKey key,
	QString path, FileResultHandlerPtr handler, quint16 timeout, quint16 retries, bool encrypt, QString encryptHead)
: CloudFileTask(taskQueue, key, handler, timeout, retries, encrypt, QString())
, uploadId(uploadId)
, peer(peer)
, path(path)
, pathEncryptHead(encryptHead) {
}

void CloudFilePathUploadTask::setWriteWaitMs(qint64 ms) {
	WriteWaitMs = ms;
}

CloudFilePathUploadTask::~CloudFilePathUploadTask() {
	PEXI_LOG_INFO(QStringLiteral("CloudFilePathUploadTask::~CloudFilePathUploadTask"));
	releaseTransmitter();
}

void CloudFilePathUploadTask::start() {
	if (state != StateIdle || encryptTask) {
		return;
	}
	if (!uploadPath.isEmpty()) {
		// A restart sends the copy already made.
		upload();
	} else if (crypted) {
		if (!taskQueue) {
			filePathEncryptionResult(false, QString(), false);
			return;
		}
		encryptGuard = cloudFile::CryptOutputGuardPtr::create();
		QPointer<CloudFilePathUploadTask> guard(this);
		encryptTask = taskQueue->addTask(new cloudFile::FilePathEncryptionTask(path, pathEncryptHead,
			[guard](bool ok, QString encryptedPath, bool writeFailed) {
				if (guard) {
					guard->filePathEncryptionResult(ok, encryptedPath, writeFailed);
				}
			}, encryptGuard));
	} else {
		uploadPath = path;
		upload();
	}
}

void CloudFilePathUploadTask::filePathEncryptionResult(bool ok, QString encryptedPath, bool writeFailed) {
	encryptTask = nullptr;
	if (state == StateCancelled) {
		return;
	}
	if (!ok && writeFailed && (!waitsForRoom || waitForRoom.elapsed() < WriteWaitMs)) {
		// A full disk, or one that refuses writes for now: the file goes once it can be written,
		// as the texts of the same minute do, instead of failing at once.
		if (!waitsForRoom) {
			logUpload(LogLevelWarning, QStringLiteral("upload %1 waits: its encrypted copy cannot be written").arg(key.second));
			waitForRoom.start();
		}
		waitsForRoom = true;
		QTimer::singleShot(kWriteRetryMs, this, [this] {
			if (state != StateCancelled) {
				start();
			}
		});
		return;
	}
	if (!ok) {
		if (waitsForRoom) {
			logUpload(LogLevelError, QStringLiteral("upload %1: its encrypted copy could not be written for %2 s")
				.arg(key.second).arg(waitForRoom.elapsed() / 1000));
		}
		logUpload(LogLevelError, QStringLiteral("upload task failed. encryptio failed."));
		report(CloudFileResultEncryptFailed, QString(), QString());
		return;
	}
	if (waitsForRoom) {
		waitsForRoom = false;
		logUpload(LogLevelInfo, QStringLiteral("upload %1: its encrypted copy written").arg(key.second));
	}
	uploadPath = encryptedPath;
	upload();
}

void CloudFilePathUploadTask::upload() {
	logUpload(LogLevelInfo, QString("upload %1").arg(key.second));
	releaseTransmitter();
	state = StateRunning;
	transmitter.reset(cloudFile::createCloudTransmitter());
	if (!transmitter) {
		onFailed(QNetworkReply::UnknownServerError);
		logUpload(LogLevelError, QString("CloudFilePathUploadTask upload %1 failed, !transmitter").arg(key.second));
		return;
	}
	const auto raw = transmitter.data();
	connect(raw, &cloudFile::CloudFileTransmitter::finished, this, &CloudFilePathUploadTask::onFinished);
	connect(raw, &cloudFile::CloudFileTransmitter::failed, this, &CloudFilePathUploadTask::onFailed);
	connect(raw, &cloudFile::CloudFileTransmitter::progress, this, &CloudFilePathUploadTask::onProgress);
	connect(raw, &cloudFile::CloudFileTransmitter::timeout, this, &CloudFilePathUploadTask::onTimeout);
	raw->tuploadFile(uploadId, peer, key.second, uploadPath, timeout);
}

void CloudFilePathUploadTask::releaseTransmitter() {
	if (const auto old = transmitter) {
		transmitter.reset();
		old->disconnect(this);
		old->abort();
		// Its signal may still be on the stack: delete it from the event loop.
		QSharedPointer<cloudFile::CloudFileTransmitter> keep = old;
		QTimer::singleShot(0, [keep] {});
	}
}

void CloudFilePathUploadTask::onProgress(qint64 bytesPost, qint64 bytesTotal) {
	Q_UNUSED(bytesTotal);
	emit progress(key, clamp32(bytesPost));
}

void CloudFilePathUploadTask::onTimeout() {
	logUpload(LogLevelWarning, QString("task (%1) running timeout.(retries left %2)").arg(key.second).arg(retries));
}

void CloudFilePathUploadTask::onFinished(QString fid) {
	state = StateIdle;
	logUpload(LogLevelInfo, QString("task (%1) running succ.").arg(key.second));
	report(CloudFileResultSuccess, uploadPath, fid);
	scheduleCopyRemoval();
}

void CloudFilePathUploadTask::onFailed(QNetworkReply::NetworkError err) {
	if (state == StateCancelled) {
		return;
	}
	state = StateIdle;
	if (err == QNetworkReply::ContentAccessDenied) {
		retries = 0;
	}
	logUpload(LogLevelError, QString("task (%1) running failed(%2).(retries left %3)").arg(key.second).arg(int(err)).arg(retries));
	if (retries > 0) {
		--retries;
		QTimer::singleShot(kRetryDelayMs, this, &CloudFilePathUploadTask::restart);
		return;
	}
	report(CloudFileResultUploadFailed, path, QString());
	scheduleCopyRemoval();
}

void CloudFilePathUploadTask::scheduleCopyRemoval() {
	if (crypted && !uploadPath.isEmpty() && uploadPath != path) {
		const QString copy = uploadPath;
		QTimer::singleShot(kCopyRemovalDelayMs, [copy] { QFile::remove(copy); });
	}
}

void CloudFilePathUploadTask::cancel() {
	state = StateCancelled;
	releaseTransmitter();
	if (encryptTask && taskQueue) {
		taskQueue->cancelTask(encryptTask);
	}
	encryptTask = nullptr;
	// Whatever the encryption has written or still writes goes with the cancel.
	if (encryptGuard) {
		encryptGuard->cancel();
	}
	scheduleCopyRemoval();
}

bool CloudFilePathUploadTask::isRunning() {
	return state == StateRunning;
}

DumpFileUploadTask::DumpFileUploadTask(TaskQueue *taskQueue, CloudFileKey key, QByteArray data,
	FileResultHandlerPtr handler, quint16 timeout, quint16 retries)
: CloudFileTask(taskQueue, key, handler, timeout, retries, false, QString())
, data(data)
, network(new QNetworkAccessManager()) {
	network->setProxy(QNetworkProxy::NoProxy);
	timeoutTimer.setSingleShot(true);
	idleTimer.setSingleShot(true);
	connect(&timeoutTimer, &QTimer::timeout, this, &DumpFileUploadTask::onTimeout);
	connect(&idleTimer, &QTimer::timeout, this, &DumpFileUploadTask::onTimeout);
}

DumpFileUploadTask::~DumpFileUploadTask() {
	dropReply();
	delete network;
}

QString DumpFileUploadTask::storageName(const QString &name) {
	return QStringLiteral("crashDump/") + name;
}

void DumpFileUploadTask::start() {
	if (state == StateIdle) {
		upload();
	}
}

void DumpFileUploadTask::upload() {
	logUpload(LogLevelInfo, QString("upload %1 data size %2").arg(key.second).arg(data.size()));
	state = StateRunning;
	const quint64 current = ++generation;
	// The whole try, the wait for the token included, is bounded.
	timeoutTimer.start(int(timeout) * 1000);
	// The dump goes up with a token the chat server issues for the dumps bucket, like every other
	// upload: no storage secret is held by the program.
	QPointer<DumpFileUploadTask> guard(this);
	auto callback = [guard, current](bool ok, QString token, int code, QString description) {
		Q_UNUSED(code);
		Q_UNUSED(description);
		if (guard) {
			guard->tokenReceived(current, ok, token);
		}
	};
	const QString policy = cloudFile::QiniuCloudFileTransmitterFactoryImpl::putPolicy(kStorageDumpsBucket);
	cloudFile::sessionHost().requestUploadToken(Xmpp::self(), policy, quint64(data.size()), callback);
}

void DumpFileUploadTask::tokenReceived(quint64 current, bool ok, const QString &token) {
	if (current != generation || state != StateRunning || reply) {
		return;
	}
	if (!ok || token.isEmpty()) {
		logUpload(LogLevelError, QString("task (%1) no upload token for the dump").arg(key.second));
		onFailed(QNetworkReply::UnknownServerError);
		return;
	}
	const QString name = storageName(key.second);
	QHttpMultiPart *form = cloudFile::buildTokenUploadForm(token, name, data, name);
	const auto factory = dynamic_cast<cloudFile::QiniuCloudFileTransmitterFactoryImpl*>(cloudFile::cloudTransmitterFactory());
	QNetworkRequest request(QUrl(cloudFile::tokenUploadAddress(factory ? factory->uploadUrl() : QString()), QUrl::TolerantMode));
	cloudFile::prepareRequest(request);
	reply = network->post(request, form);
	form->setParent(reply);
	connect(reply, &QNetworkReply::finished, this, &DumpFileUploadTask::onFinished);
	connect(reply, &QNetworkReply::uploadProgress, this, &DumpFileUploadTask::onProgress);
	idleTimer.start(cCloudInactivityTimeoutMs());
	logUpload(LogLevelInfo, QString("upload dump file:  http://%1/%2").arg(cCloudDumpCdnHost(), name));
}

void DumpFileUploadTask::onProgress(qint64 bytesSent, qint64 bytesTotal) {
	Q_UNUSED(bytesTotal);
	if (!reply || sender() != reply) {
		return;
	}
	idleTimer.start(cCloudInactivityTimeoutMs());
	emit progress(key, clamp32(bytesSent));
}

void DumpFileUploadTask::onTimeout() {
	if (state != StateRunning) {
		return;
	}
	logUpload(LogLevelWarning, QString("task (%1) running timeout.(retries left %2)").arg(key.second).arg(retries));
	dropReply();
	onFailed(QNetworkReply::OperationCanceledError);
}

void DumpFileUploadTask::onFinished() {
	const auto finishedReply = qobject_cast<QNetworkReply*>(sender());
	if (!finishedReply || finishedReply != reply) {
		return;
	}
	timeoutTimer.stop();
	idleTimer.stop();
	reply = nullptr;
	finishedReply->deleteLater();
	auto err = finishedReply->error();
	const int status = finishedReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	if (err == QNetworkReply::NoError && (status < 200 || status > 299)) {
		err = QNetworkReply::ProtocolFailure;
	}
	if (err != QNetworkReply::NoError) {
		onFailed(err);
		return;
	}
	state = StateIdle;
	logUpload(LogLevelInfo, QString("task (%1) running succ.").arg(key.second));
	report(CloudFileResultSuccess, QString(), QString());
}

void DumpFileUploadTask::onFailed(QNetworkReply::NetworkError err) {
	timeoutTimer.stop();
	idleTimer.stop();
	logUpload(LogLevelError, QString("task (%1) running failed.(retries left %2)").arg(key.second).arg(retries));
	dropReply();
	if (state == StateCancelled) {
		return;
	}
	Q_UNUSED(err);
	state = StateIdle;
	++generation; // a token still on its way belongs to the failed try
	if (retries > 0) {
		--retries;
		QTimer::singleShot(kRetryDelayMs, this, &DumpFileUploadTask::restart);
		return;
	}
	report(CloudFileResultUploadFailed, QString(), QString());
}

void DumpFileUploadTask::cancel() {
	state = StateCancelled;
	++generation;
	timeoutTimer.stop();
	idleTimer.stop();
	dropReply();
}

bool DumpFileUploadTask::isRunning() {
	return reply && !reply->isFinished();
}

void DumpFileUploadTask::dropReply() {
	if (const auto old = reply) {
		reply = nullptr;
		old->disconnect(this);
		old->abort();
		old->deleteLater();
	}
}
