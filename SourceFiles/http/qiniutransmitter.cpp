/*
 * Uploads a file in two steps: it asks the session host for an upload token, then posts the file
 * and the token as one form. The factory holds the storage settings and copies them into the
 * transmitters it creates. In the transmitter, tuploadFile opens the file and requests the token,
 * tokenReceived starts the FormUpload, and onUploadFinished reports the result. One timer bounds
 * each step as a whole and the other bounds silence during the upload; both lead to onTimeout.
 */
#include "qiniutransmitter.h"

#include "cloudsession.h"
#include "cloudsettings.h"
#include "formupload.h"
#include "httpsecurity.h"
#include "multipartform.h"

#include "core/logs.h"
#include "core/types.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

namespace cloudFile {

// Only the keys present in the map are changed, but a present empty value does overwrite.
// Transmitters created earlier keep the settings they were built with.
void QiniuCloudFileTransmitterFactoryImpl::setParams(QVariantMap params) {
	if (params.contains(ParamsKeyQNUploadUrl)) {
		_uploadUrl = params.value(ParamsKeyQNUploadUrl).toString();
	}
	if (params.contains(ParamsKeyQNDownloadUrlPrefix)) {
		_downloadUrlPrefix = params.value(ParamsKeyQNDownloadUrlPrefix).toString();
	}
	if (params.contains(ParamsKeyQNBucketName)) {
		_bucketName = params.value(ParamsKeyQNBucketName).toString();
	}
	if (params.contains(ParamsKeyQNUploadToken)) {
		_uploadToken = params.value(ParamsKeyQNUploadToken).toString();
	}
}

QUrl QiniuCloudFileTransmitterFactoryImpl::downloadUrl(const QString &key, quint16 triesLeft) {
	Q_UNUSED(triesLeft);
	return QUrl(fileUrl(key), QUrl::TolerantMode);
}

// The whole key is encoded, slashes included: "a/b c" is appended as "a%2Fb%20c". Nothing is put
// between prefix and key, so the prefix must bring its own separator.
QString QiniuCloudFileTransmitterFactoryImpl::fileUrl(const QString &key) {
	return _downloadUrlPrefix + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

CloudFileTransmitter *QiniuCloudFileTransmitterFactoryImpl::create() {
	PEXI_LOG_INFO(QString("build cloud file transmitter, prefix:%1, upload:%2, bucket:%3")
		.arg(_downloadUrlPrefix, _uploadUrl, _bucketName));
	return new QiniuCloudFileTransmitter(vendor(), _downloadUrlPrefix, _uploadUrl, _bucketName, _uploadToken);
}

QString QiniuCloudFileTransmitterFactoryImpl::putPolicy() const {
	return putPolicy(_bucketName);
}

QString QiniuCloudFileTransmitterFactoryImpl::putPolicy(const QString &bucket) {
	QJsonObject policy;
	policy.insert(QStringLiteral("scope"), bucket);
	return QString::fromUtf8(QJsonDocument(policy).toJson(QJsonDocument::Indented));
}

QString tokenUploadAddress(const QString &configured) {
	return configured.isEmpty() ? cCloudUploadHost() : configured;
}

QiniuCloudFileTransmitter::QiniuCloudFileTransmitter(const QString &vendor, const QString &downloadUrlPrefix,
	const QString &uploadUrl, const QString &bucketName, const QString &uploadToken)
: _cloudVendor(vendor)
, _downloadUrlPrefix(downloadUrlPrefix)
, _uploadUrl(uploadUrl)
, _bucketName(bucketName) {
	// The token passed in is not kept, since tuploadFile requests one for each upload.
	Q_UNUSED(uploadToken);
	releaseOpenSSLOnEveryThreadFinish(); // the upload's thread does the TLS work
	_timer.setSingleShot(true);
	_idleTimer.setSingleShot(true);
	connect(&_timer, &QTimer::timeout, this, &QiniuCloudFileTransmitter::onTimeout);
	connect(&_idleTimer, &QTimer::timeout, this, &QiniuCloudFileTransmitter::onTimeout);
}

QiniuCloudFileTransmitter::~QiniuCloudFileTransmitter() {
	PEXI_LOG_INFO(QStringLiteral("QiniuCloudFileTransmitter ~QiniuCloudFileTransmitter"));
	// The request must never read the file after the transmitter is gone, nor report to it.
	dropUpload();
	if (_file.isOpen()) {
		_file.close();
	}
}

// A call during a running upload replaces it: the old request is dropped without a finished or
// failed signal, and its token answer no longer matches the generation.
void QiniuCloudFileTransmitter::tuploadFile(quint32 taskId, PeerName peerName, QString fileName, QString filePath, quint16 timeout) {
	Q_UNUSED(taskId);
	dropUpload();
	_timer.stop();
	_idleTimer.stop();
	const quint64 generation = ++_generation;
	_aborted = false;
	_running = true;
	_uploadFileName.clear();

	if (_file.isOpen()) {
		_file.close();
	}
	_file.setFileName(filePath);
	if (!_file.open(QIODevice::ReadOnly)) {
		PEXI_LOG_ERROR(QString("QiniuCloudFileTransmitter can not open upload file :%1").arg(filePath));
		fail(QNetworkReply::UnknownContentError);
		return;
	}
	// The policy's bucket comes from the factory in place now, not from _bucketName. With no
	// factory, or one of another type, the upload fails before a token is requested.
	const auto factory = dynamic_cast<QiniuCloudFileTransmitterFactoryImpl*>(cloudTransmitterFactory());
	if (!factory) {
		fail(QNetworkReply::UnknownNetworkError);
		return;
	}
	const QString policy = factory->putPolicy();
	const quint64 size = quint64(_file.size());
	// The answer may come after the transmitter is deleted; the QPointer is null by then and the
	// callback does nothing.
	QPointer<QiniuCloudFileTransmitter> guard(this);
	auto callback = [=](bool ok, QString token, int code, QString description) {
		if (guard) {
			guard->tokenReceived(generation, ok, token, code, description, fileName, timeout, peerName);
		}
	};
	sessionHost().requestUploadToken(peerName, policy, size, callback);
	// The callback may already have run inside requestUploadToken. Then either _running is false
	// after a failure or _upload is set with its own timers, and starting the timer here would
	// disturb that result.
	if (_running && !_upload) {
		// The wait for the token is bounded like the upload: an answer that never comes times out.
		_timer.start(int(timeout) * 1000);
	}
}

// _running is false after a timeout, so an answer that comes later is dropped too; the _upload
// test stops a second answer from starting a second request.
void QiniuCloudFileTransmitter::tokenReceived(quint64 generation, bool ok, const QString &token, int code,
	const QString &description, const QString &fileName, quint16 timeout, const PeerName &peer) {
	// After abort() (or a newer upload) the answer is dropped: nothing leaves against the caller's wish.
	if (generation != _generation || _aborted || !_running || _upload) {
		return;
	}
	if (!ok) {
		PEXI_LOG_ERROR(QString("QiniuCloudFileTransmitter requestUploadToken failed:%1 %2").arg(description).arg(code));
		uploadTokenRefused(code, description, peer, [&](QNetworkReply::NetworkError error) { fail(error); });
		return;
	}
	if (token.isEmpty()) {
		PEXI_LOG_ERROR(QStringLiteral("QiniuCloudFileTransmitter no upload token"));
		fail(QNetworkReply::ServiceUnavailableError);
		return;
	}
	if (!_file.isOpen()) {
		fail(QNetworkReply::UnknownContentError);
		return;
	}
	// fileName is both the form's "key" and the value that finished reports. With fileName "k1"
	// and path "/tmp/a.png", the form carries key "k1" and file name "a.png", and finished gives
	// "k1".
	_uploadFileName = fileName;
	QNetworkRequest request(QUrl(tokenUploadAddress(_uploadUrl), QUrl::TolerantMode));
	prepareRequest(request);
	const auto upload = new FormUpload(request, tokenFormFields(token, fileName), _file.fileName(),
		QFileInfo(_file.fileName()).fileName());
	if (!upload->start()) {
		delete upload;
		fail(QNetworkReply::UnknownContentError);
		return;
	}
	// Owned, so one still waiting for its deferred deletion goes with the transmitter.
	upload->setParent(this);
	_upload = upload;
	connect(_upload, &FormUpload::finished, this, &QiniuCloudFileTransmitter::onUploadFinished);
	connect(_upload, &FormUpload::uploadProgress, this, &QiniuCloudFileTransmitter::onUploadProgress);
	// Starts the limit afresh: with a timeout of 60, the token may take up to 60 seconds and the
	// upload another 60.
	_timer.start(int(timeout) * 1000);
	_idleTimer.start(cCloudInactivityTimeoutMs());
}

void QiniuCloudFileTransmitter::onUploadProgress(qint64 sent, qint64 total) {
	if (!_upload) {
		return;
	}
	// Progress extends only the idle timer. The overall timer keeps running, so even a steady
	// upload ends at its limit.
	_idleTimer.start(cCloudInactivityTimeoutMs());
	emit progress(sent, total);
}

void QiniuCloudFileTransmitter::onUploadFinished(QNetworkReply::NetworkError err, int status) {
	const auto upload = qobject_cast<FormUpload*>(sender());
	// Only the current upload may report; a replaced one must not end its successor.
	if (!upload || upload != _upload) {
		return;
	}
	_timer.stop();
	_idleTimer.stop();
	// Status 204 passes, while 302 without a network error becomes ProtocolFailure. An error
	// already set is kept.
	if (err == QNetworkReply::NoError && (status < 200 || status > 299)) {
		// A redirect or an unexpected answer is not a stored file.
		err = QNetworkReply::ProtocolFailure;
	}
	// Cleared before any signal goes out, so a slot that starts a new upload does not drop this
	// one again. Deletion is deferred because the object is still emitting.
	_upload = nullptr;
	upload->deleteLater();
	PEXI_LOG_INFO(QString("QiniuCloudFileTransmitter onFinished, error code:%1").arg(int(err)));
	if (err != QNetworkReply::NoError) {
		fail(err);
		return;
	}
	// The file is closed and _running cleared before the signal, so a slot may call tuploadFile at
	// once.
	end();
	emit finished(_uploadFileName);
}

void QiniuCloudFileTransmitter::onTimeout() {
	PEXI_LOG_WARN(QStringLiteral("QiniuCloudFileTransmitter onTimeout"));
	// The timer can outlast a failed token request; nothing is running then and no second failure
	// is reported.
	if (!_running) {
		return;
	}
	_timer.stop();
	_idleTimer.stop();
	// Listeners get timeout first and then failed, with the request dropped in between.
	emit timeout();
	dropUpload();
	fail(QNetworkReply::OperationCanceledError);
}

// Emits neither finished nor failed. _aborted stays set until the next tuploadFile, so a pending
// token answer is ignored.
void QiniuCloudFileTransmitter::abort() {
	_aborted = true;
	_timer.stop();
	_idleTimer.stop();
	dropUpload();
	end();
}

void QiniuCloudFileTransmitter::fail(QNetworkReply::NetworkError err) {
	PEXI_LOG_WARN(QString("QiniuCloudFileTransmitter onFailed:%1").arg(int(err)));
	end();
	emit failed(err);
}

// Leaves the timers and _upload alone; callers deal with those themselves. Repeated calls change
// nothing.
void QiniuCloudFileTransmitter::end() {
	_running = false;
	if (_file.isOpen()) {
		_file.close();
	}
}

void QiniuCloudFileTransmitter::dropUpload() {
	if (const auto upload = _upload) {
		_upload = nullptr;
		// Disconnected before the abort, otherwise the abort could come back through
		// onUploadFinished as a failure.
		upload->disconnect(this);
		// Stops at once: the file is not read after this.
		upload->abort();
		upload->deleteLater();
	}
}

} // namespace cloudFile
