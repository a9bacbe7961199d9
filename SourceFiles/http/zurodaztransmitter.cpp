/*
 * Uploads a file in one POST or chunk by chunk, as the token answer decides. tuploadFile resumes a
 * stored plan or requests a token; a chunked answer becomes a plan that _checkAndUploadChunk works
 * through one chunk at a time, until _uploadManifest sends the list that joins them. Requests go
 * out through _post and come back to onUploadFinished, where _uploadMode selects the next step.
 * The plan lives in ZurodazChunksManager, so a later transmitter for the same task skips the
 * chunks already uploaded. FileRangeDevice lets a form stream just one chunk of the file.
 */
#include "zurodaztransmitter.h"

#include "cloudsession.h"
#include "cloudsettings.h"
#include "httpsecurity.h"
#include "multipartform.h"

#include "core/logs.h"
#include "core/types.h"

#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

namespace cloudFile {

// Position 0 of this device is byte _offset of the file, and its data ends after _length bytes. A
// negative length counts as 0.
FileRangeDevice::FileRangeDevice(const QString &path, qint64 offset, qint64 length, QObject *parent)
: QIODevice(parent)
, _file(path)
, _offset(offset)
, _length(qMax<qint64>(0, length)) {
}

bool FileRangeDevice::open(OpenMode mode) {
	// ReadWrite contains the WriteOnly bit, so it is refused as well.
	if ((mode & WriteOnly) || !_file.open(QIODevice::ReadOnly)) {
		return false;
	}
	// Offset 8 with length 2 needs a file of at least 10 bytes. A file that has shrunk since the
	// plan was made fails here instead of sending a short chunk.
	if (_offset < 0 || _offset + _length > _file.size()) {
		_file.close();
		return false;
	}
	return QIODevice::open(mode);
}

void FileRangeDevice::close() {
	_file.close();
	QIODevice::close();
}

// The end position itself is allowed. Only this device's position moves; readData places the
// underlying file.
bool FileRangeDevice::seek(qint64 pos) {
	if (pos < 0 || pos > _length) {
		return false;
	}
	return QIODevice::seek(pos);
}

// With offset 8, length 2 and position 1, one byte is left: the file is moved to byte 9 and at
// most one byte is read, so a read does not run into the next chunk. At the end, -1 tells
// QIODevice that no more data will come.
qint64 FileRangeDevice::readData(char *data, qint64 maxSize) {
	const qint64 left = _length - pos();
	if (left <= 0) {
		return -1;
	}
	if (!_file.seek(_offset + pos())) {
		return -1;
	}
	return _file.read(data, qMin(maxSize, left));
}

qint64 FileRangeDevice::writeData(const char *data, qint64 maxSize) {
	Q_UNUSED(data);
	Q_UNUSED(maxSize);
	return -1;
}

ZurodazFSTransmitter::ZurodazFSTransmitter()
: _networkManager(new QNetworkAccessManager()) {
	releaseOpenSSLOnEveryThreadFinish(); // its HTTP thread does the TLS work
	_networkManager->setProxy(QNetworkProxy::NoProxy);
	_timer.setSingleShot(true);
	_idleTimer.setSingleShot(true);
	connect(&_timer, &QTimer::timeout, this, &ZurodazFSTransmitter::onTimeout);
	connect(&_idleTimer, &QTimer::timeout, this, &ZurodazFSTransmitter::onTimeout);
	const auto events = cloudEvents();
	// The answers carry a request id. Both slots compare it with _requestTokenID and ignore
	// answers to other requests.
	connect(events, &CloudEvents::getZurodazChunksUploadTokenFailed, this, &ZurodazFSTransmitter::onZurodazChunksUploadTokenFailed);
	connect(events, &CloudEvents::getZurodazChunksUploadTokenSucc, this, &ZurodazFSTransmitter::onZurodazChunksUploadTokenSucc);
}

ZurodazFSTransmitter::~ZurodazFSTransmitter() {
	qDebug().noquote() << QString("ZurodazFSTransmitter::~ZurodazFSTransmitter() %1").arg(_taskID);
	// The reply goes first because it may still be reading from _file, which is deleted next.
	_dropReply();
	if (_file) {
		_file->close();
		delete _file;
		_file = nullptr;
	}
	delete _networkManager;
}

QUrl ZurodazFSTransmitter::postAddress(const QString &url, const QString &fid, bool manifest) {
	QString address;
	if (url.startsWith(QLatin1String("https://")) || url.startsWith(QLatin1String("http://"))) {
		address = QString("%1/%2").arg(url, fid);
	} else {
		address = QString("http://%1/%2").arg(url, fid);
	}
	if (manifest) {
		address += QLatin1String("?cm=true");
	}
	return QUrl(address, QUrl::TolerantMode);
}

QString ZurodazFSTransmitter::_uploadParam() const {
	return QString("_cloudVendor:%1, _isAborted:%2, _taskID:%3, _peerName:%4, _uploadFilePath:%5, _uploadFileName:%6, "
		"_uploadTimeout:%7--------------------, _requestTokenID:%8, _uploadUrl:%9, _uploadedFid:%10")
		.arg(_cloudVendor).arg(_isAborted ? 1 : 0).arg(_taskID).arg(_peerName, _uploadFilePath, _uploadFileName)
		.arg(_uploadTimeout).arg(_requestTokenID, _uploadUrl, _uploadedFid);
}

void ZurodazFSTransmitter::tuploadFile(quint32 taskID, PeerName peerName, QString fileName, QString filePath, quint16 timeout) {
	if (!QFileInfo::exists(filePath)) {
		PEXI_LOG_ERROR(QString("ZurodazFSTransmitter file not exists :%1").arg(filePath));
		_fail(QNetworkReply::UnknownContentError);
		return;
	}
	_isAborted = false;
	_ended = false;
	_taskID = taskID;
	_peerName = peerName;
	_uploadFileName = fileName;
	_uploadFilePath = filePath;
	_uploadTimeout = timeout;

	// A stored plan means an earlier attempt already got its ids. Its address and fid are reused,
	// and no new token is requested.
	if (const auto plan = ZurodazChunksManager::instance()->chunks(int(_taskID))) {
		_uploadUrl = plan->uploadUrl;
		_uploadedFid = plan->fid;
		PEXI_LOG_INFO(QString("ZurodazFSTransmitter tuploadFile has chunks:%1").arg(_taskID));
		_checkAndUploadChunk();
		return;
	}
	PEXI_LOG_INFO(QString("ZurodazFSTransmitter tuploadFile no exists chunks:%1").arg(_taskID));
	// Only the id of the request comes back here; the token data arrives later through the two
	// slots. An empty id means that no answer is to be expected.
	_requestTokenID = sessionHost().requestZurodazUploadToken(peerName, quint64(QFileInfo(filePath).size()));
	if (_requestTokenID.isEmpty()) {
		PEXI_LOG_ERROR(QStringLiteral("ZurodazFSTransmitter requestZurodazUploadToken failed"));
		_fail(QNetworkReply::ServiceUnavailableError);
		return;
	}
	// The wait for the token is bounded like a request: an answer that never comes times out.
	_timer.start(int(_uploadTimeout) * 1000);
}

void ZurodazFSTransmitter::onZurodazChunksUploadTokenFailed(QString id, qint32 errorCode, QString errorInfo) {
	if (_requestTokenID.isEmpty() || _requestTokenID != id) {
		return;
	}
	_requestTokenID.clear();
	PEXI_LOG_ERROR(QString("ZurodazFSTransmitter onZurodazChunksUploadTokenFailed:%4 %1(%2, %3)")
		.arg(id).arg(errorCode).arg(errorInfo).arg(_taskID));
	uploadTokenRefused(errorCode, errorInfo, _peerName, [&](QNetworkReply::NetworkError error) { _fail(error); });
}

void ZurodazFSTransmitter::onZurodazChunksUploadTokenSucc(QString id, QString url, QString fid, quint64 chunksize, QStringList chunksFid) {
	if (_requestTokenID.isEmpty() || _requestTokenID != id) {
		return;
	}
	// Cleared at once, so a repeated answer with the same id is ignored and onTimeout no longer
	// counts the token as awaited.
	_requestTokenID.clear();
	_timer.stop();
	_idleTimer.stop();
	if (url.isEmpty() || fid.isEmpty()) {
		PEXI_LOG_ERROR(QStringLiteral("ZurodazFSTransmitter onZurodazChunksUploadTokenSucc but url or fid is empty."));
		_fail(QNetworkReply::InternalServerError);
		return;
	}
	_uploadUrl = url;
	_uploadedFid = fid;
	// Both a chunk size and ids are needed for the chunked way; if either is missing, the file is
	// posted whole.
	if (chunksize && !chunksFid.isEmpty()) {
		PEXI_LOG_INFO(QString("ZurodazFSTransmitter onZurodazChunksUploadTokenSucc,  go chunks:%1").arg(_taskID));
		const auto plan = ZurodazChunksManager::createChunks(_uploadFileName, _uploadFilePath, _uploadUrl, _uploadedFid,
			chunksize, chunksFid);
		if (!plan) {
			_fail(QNetworkReply::UnknownServerError);
			return;
		}
		// Stored before the first chunk is sent, so that a failure from here on leaves a plan to
		// resume.
		ZurodazChunksManager::instance()->setChunks(int(_taskID), plan);
		_checkAndUploadChunk();
	} else {
		PEXI_LOG_INFO(QString("ZurodazFSTransmitter onZurodazChunksUploadTokenSucc,  go UploadModeFile:%1").arg(_taskID));
		_uploadMode = UploadModeFile;
		_uploadFileExec(_uploadFilePath, _uploadFileName, url, _uploadedFid);
	}
}

void ZurodazFSTransmitter::_checkAndUploadChunk() {
	// The call may come from the timer set in onUploadFinished, and the upload can have been
	// aborted in the meantime.
	if (_isAborted || _ended) {
		return;
	}
	const auto plan = ZurodazChunksManager::instance()->chunks(int(_taskID));
	if (!plan) {
		_fail(QNetworkReply::UnknownServerError);
		return;
	}
	qDebug().noquote() << QString("ZurodazFSTransmitter checkAndUploadChunk:%1, upload param:%2, chunks:%3")
		.arg(_taskID).arg(_uploadParam(), ZurodazChunksManager::describe(plan));
	// Counted anew from the chunk states on each pass, which also fits a resumed plan. With sizes
	// 4, 4 and 2 and the first two uploaded, it becomes 8 and the third chunk is the candidate.
	plan->uploadedSize = 0;
	QSharedPointer<ZurodazChunkInfo> candidate;
	for (const auto &chunk : plan->chunks) {
		if (!chunk) {
			continue;
		}
		if (chunk->state == ZurodazChunkInfo::Uploaded) {
			// Waiting, Failed and Uploading chunks all count as not uploaded, so one cut off
			// midway is sent again from its start.
			plan->uploadedSize += chunk->size;
		} else if (!candidate) {
			candidate = chunk;
		}
	}
	if (!candidate) {
		qDebug().noquote() << QString("ZurodazFSTransmitter uploadManifest:%1").arg(_taskID);
		_uploadManifest();
	} else {
		qDebug().noquote() << QString("ZurodazFSTransmitter uploadChunk:%1").arg(_taskID);
		_uploadChunk(candidate);
	}
}

void ZurodazFSTransmitter::_uploadChunk(QSharedPointer<ZurodazChunkInfo> chunk) {
	_uploadMode = UploadModeChunk;
	_currentChunk = chunk;
	// Stays Uploading only while _currentChunk points to it; _finished turns it into Failed if the
	// upload ends early.
	chunk->state = ZurodazChunkInfo::Uploading;
	auto device = new FileRangeDevice(_uploadFilePath, chunk->offset, chunk->size);
	if (!device->open(QIODevice::ReadOnly)) {
		delete device;
		PEXI_LOG_ERROR(QString("ZurodazFSTransmitter uploadChunk:%1, no file:%2").arg(_taskID).arg(_uploadFilePath));
		chunk->state = ZurodazChunkInfo::Failed;
		_currentChunk = nullptr;
		_fail(QNetworkReply::UnknownServerError);
		return;
	}
	const auto form = buildSingleFileForm(device, chunk->fid);
	// The device belongs to the form, and _post gives the form to the reply. All three go
	// together, so the range stays open as long as the reply reads from it.
	device->setParent(form);
	_post(form, _uploadUrl, chunk->fid, false);
}

void ZurodazFSTransmitter::_uploadManifest() {
	_uploadMode = UploadModeManifest;
	// Taking the plan out ends its storage: a later tuploadFile for this task requests a new
	// token. The local pointer keeps the plan alive while the manifest is built.
	const auto plan = ZurodazChunksManager::instance()->takeChunks(int(_taskID));
	if (!plan) {
		PEXI_LOG_ERROR(QString("ZurodazFSTransmitter uploadManifest:%1, no chunks").arg(_taskID));
		_fail(QNetworkReply::UnknownServerError);
		return;
	}
	_post(buildSingleFileForm(ZurodazChunksManager::manifest(plan), plan->fileName), _uploadUrl, _uploadedFid, true);
}

// _file is a member and not a child of the form, so it must stay open until the reply has ended.
// The paths that delete it through _finished finish or drop the reply first.
void ZurodazFSTransmitter::_uploadFileExec(QString filePath, QString fileName, QString url, QString fid) {
	if (_file) {
		_file->close();
		delete _file;
		_file = nullptr;
	}
	_file = new QFile(filePath);
	if (!_file->open(QIODevice::ReadOnly)) {
		PEXI_LOG_ERROR(QString("ZurodazFSTransmitter uploadFileExec:%1, can not open upload file :%2").arg(_taskID).arg(filePath));
		_fail(QNetworkReply::UnknownContentError);
		return;
	}
	_post(buildSingleFileForm(_file, fileName), url, fid, false);
}

void ZurodazFSTransmitter::_post(QHttpMultiPart *form, const QString &url, const QString &fid, bool manifest) {
	QNetworkRequest request(postAddress(url, fid, manifest));
	prepareRequest(request);
	_reply = _networkManager->post(request, form);
	// post returns before the body is sent, so the form must live on; as a child of the reply it
	// is freed with it.
	form->setParent(_reply);
	connect(_reply, &QNetworkReply::finished, this, &ZurodazFSTransmitter::onUploadFinished);
	connect(_reply, &QNetworkReply::uploadProgress, this, &ZurodazFSTransmitter::onProgress);
	_startTimers();
}

// Runs for each request, so a timeout of 60 gives every chunk and the manifest 60 seconds each,
// not the upload as a whole.
void ZurodazFSTransmitter::_startTimers() {
	_timer.start(int(_uploadTimeout) * 1000);
	_idleTimer.start(cCloudInactivityTimeoutMs());
}

void ZurodazFSTransmitter::onUploadFinished() {
	const auto reply = qobject_cast<QNetworkReply*>(sender());
	if (_isAborted || !reply || reply != _reply) {
		return;
	}
	_timer.stop();
	_idleTimer.stop();
	// Cleared before any signal, so a slot that aborts or starts again does not touch the finished
	// reply. It can still be read below, since deleteLater waits for the event loop.
	_reply = nullptr;
	reply->deleteLater();
	auto err = reply->error();
	const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	// Without this check a 302 would mark a chunk as Uploaded although the server has not stored
	// it.
	if (err == QNetworkReply::NoError && (status < 200 || status > 299)) {
		// A redirect or an unexpected answer is not a stored body.
		err = QNetworkReply::ProtocolFailure;
	}
	if (err != QNetworkReply::NoError) {
		PEXI_LOG_ERROR(QString("ZurodazFSTransmitter onFailed:%1 %2").arg(_taskID).arg(int(err)));
		_fail(err);
		return;
	}
	switch (_uploadMode) {
	case UploadModeManifest:
	case UploadModeFile:
		PEXI_LOG_INFO(QString("ZurodazFSTransmitter onUploadFinished %1").arg(_taskID));
		_finished();
		// Reports the fid of the whole file, also after a chunked upload, and not the file name.
		emit finished(_uploadedFid);
		break;
	case UploadModeChunk:
		if (_currentChunk) {
			PEXI_LOG_INFO(QString("ZurodazFSTransmitter UploadModeChunk %1, %2").arg(_taskID).arg(_currentChunk->fid));
			_currentChunk->state = ZurodazChunkInfo::Uploaded;
			// Released as Uploaded, so a later _finished cannot mark it Failed.
			_currentChunk = nullptr;
		}
		// The next chunk starts from the event loop, after this slot has returned. With this as
		// the context object, the call is dropped if the transmitter is deleted first.
		QTimer::singleShot(1, this, [this] { _checkAndUploadChunk(); });
		break;
	}
}

void ZurodazFSTransmitter::onProgress(qint64 bytesReceived, qint64 bytesTotal) {
	if (!_reply || _reply->isFinished() || sender() != _reply) {
		return;
	}
	// Progress restarts only the idle timer; the limit for the request as a whole keeps running.
	_idleTimer.start(cCloudInactivityTimeoutMs());
	const auto plan = (_uploadMode == UploadModeFile)
		? QSharedPointer<ZurodazChunks>()
		: ZurodazChunksManager::instance()->chunks(int(_taskID));
	if (_uploadMode == UploadModeChunk && plan) {
		// The signal covers just the current chunk, so the finished ones are added: 8 bytes done
		// and 1 sent of a 10-byte file report 9 of 10.
		emit progress(bytesReceived + plan->uploadedSize, plan->fileSize);
	} else if (_uploadMode == UploadModeManifest && plan) {
		emit progress(plan->fileSize, plan->fileSize);
	} else {
		emit progress(bytesReceived, bytesTotal);
	}
}

void ZurodazFSTransmitter::onTimeout() {
	PEXI_LOG_WARN(QString("ZurodazFSTransmitter onTimeout %1").arg(_taskID));
	if (_isAborted || _ended) {
		return;
	}
	// While the token is awaited there is no reply yet, so the pending id shows that something can
	// time out. With neither of them, as between two chunks, the timeout is ignored.
	const bool waitingForToken = !_requestTokenID.isEmpty();
	if (!waitingForToken && (!_reply || _reply->isFinished())) {
		return;
	}
	_timer.stop();
	_idleTimer.stop();
	emit timeout();
	// A token answer that arrives after the timeout then matches nothing and starts no upload.
	_requestTokenID.clear();
	_dropReply();
	PEXI_LOG_ERROR(QString("ZurodazFSTransmitter onFailed:%1 %2").arg(_taskID).arg(int(QNetworkReply::OperationCanceledError)));
	// Whatever the timed-out request still reports changes nothing.
	_isAborted = true;
	_fail(QNetworkReply::OperationCanceledError);
}

// Emits neither finished nor failed. The chunk under way becomes Failed, while a plan still in the
// manager stays there for a later resume.
void ZurodazFSTransmitter::abort() {
	PEXI_LOG_INFO(QString("ZurodazFSTransmitter abort:%1").arg(_taskID));
	_isAborted = true;
	_timer.stop();
	_idleTimer.stop();
	_dropReply();
	_requestTokenID.clear();
	_finished();
}

void ZurodazFSTransmitter::_fail(QNetworkReply::NetworkError err) {
	// Cleans up before the signal: a slot may call tuploadFile at once, and a cleanup after that
	// would end the new upload.
	_finished();
	emit failed(err);
}

// Shared by success, failure and abort, and harmless to repeat, as the pointers are cleared. On
// success _currentChunk is already null, so a chunk found here did not complete.
void ZurodazFSTransmitter::_finished() {
	PEXI_LOG_INFO(QString("ZurodazFSTransmitter finished %1").arg(_taskID));
	_ended = true;
	if (_file) {
		_file->close();
		delete _file;
		_file = nullptr;
	}
	if (_currentChunk) {
		_currentChunk->state = ZurodazChunkInfo::Failed;
		_currentChunk = nullptr;
	}
}

void ZurodazFSTransmitter::_dropReply() {
	if (const auto reply = _reply) {
		// Cleared and disconnected before the abort, because abort makes the reply emit finished,
		// which would otherwise reach onUploadFinished.
		_reply = nullptr;
		reply->disconnect(this);
		reply->abort();
		reply->deleteLater();
	}
}

} // namespace cloudFile
