#include "formupload.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <limits>

namespace cloudFile {
namespace {

// The file goes to the socket in blocks of this size, with at most kQueued bytes not yet taken
// by the system: large enough for few system calls, small enough that memory does not grow.
constexpr qint64 kBlock = qint64(256) << 10;
constexpr qint64 kQueued = 4 * kBlock;
// Progress at most this often, and once when the whole body is out.
constexpr qint64 kProgressMs = 20;
// An answer's head larger than this is no HTTP answer.
constexpr int kMaxAnswerHead = 64 * 1024;

// As QNetworkAccessManager reports a socket's failure.
QNetworkReply::NetworkError errorOfSocket(QAbstractSocket::SocketError error) {
	switch (error) {
	case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
	case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
	case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
	case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
	case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
	default: return QNetworkReply::UnknownNetworkError;
	}
}

QByteArray acceptLanguage() {
	const QString system = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
	if (system == QLatin1String("C")) {
		return QByteArrayLiteral("en,*");
	} else if (system.startsWith(QLatin1String("en-"))) {
		return (system + QLatin1String(",*")).toLatin1();
	}
	return (system + QLatin1String(",en,*")).toLatin1();
}

QByteArray hostField(const QUrl &url) {
	const QString host = url.host();
	QByteArray field;
	QHostAddress address;
	if (address.setAddress(host)) {
		field = address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + host.toLatin1() + ']' : host.toLatin1();
	} else {
		field = QUrl::toAce(host);
	}
	if (url.port() != -1) {
		field += ':' + QByteArray::number(url.port());
	}
	return field;
}

QByteArray requestTarget(const QUrl &url) {
	QUrl::FormattingOptions format(QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::FullyEncoded
		| QUrl::RemoveScheme | QUrl::RemoveAuthority);
	QUrl copy = url;
	if (copy.path().isEmpty()) {
		copy.setPath(QStringLiteral("/"));
	} else {
		format |= QUrl::NormalizePathSegments;
	}
	return copy.toEncoded(format);
}

} // namespace

// Lives on the upload's thread: connects, streams head, body and end, reads the answer.
class FormUploadWorker : public QObject {
public:
	FormUploadWorker(FormUpload *owner, const QString &filePath)
	: _owner(owner)
	, _file(new QFile(filePath, this)) {
	}

	bool open() {
		if (!_file->open(QIODevice::ReadOnly)) {
			return false;
		}
		_fileLeft = _file->size();
		return true;
	}
	qint64 fileSize() const { return _file->size(); }

	void prepare(const QNetworkRequest &request, const QByteArray &head, const QByteArray &prefix,
		const QByteArray &suffix) {
		_url = request.url();
		_ssl = request.sslConfiguration();
		_headSize = head.size();
		_start = head + prefix;
		_suffix = suffix;
		_bodySize = prefix.size() + _fileLeft + suffix.size();
	}

	void start() {
		const bool tls = _url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
		if (!tls && _url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
			finish(QNetworkReply::ProtocolUnknownError, 0);
			return;
		}
		const quint16 port = quint16(_url.port(tls ? 443 : 80));
		if (tls) {
			const auto socket = new QSslSocket(this);
			socket->setSslConfiguration(_ssl);
			_tls = socket;
			_socket = socket;
			connect(socket, &QSslSocket::encrypted, this, [this] { connected(); });
			connect(socket, &QSslSocket::encryptedBytesWritten, this, [this] { pump(); });
		} else {
			_socket = new QTcpSocket(this);
			connect(_socket, &QAbstractSocket::connected, this, [this] { connected(); });
		}
		_socket->setProxy(QNetworkProxy::NoProxy);
		connect(_socket, &QAbstractSocket::bytesWritten, this, [this](qint64 n) { written(n); });
		connect(_socket, &QAbstractSocket::readyRead, this, [this] { readAnswer(); });
		connect(_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) { ended(error); });
		connect(_socket, &QAbstractSocket::disconnected, this, [this] { ended(QAbstractSocket::RemoteHostClosedError); });
		_clock.start();
		if (_tls) {
			_tls->connectToHostEncrypted(_url.host(), port);
		} else {
			_socket->connectToHost(_url.host(), port);
		}
	}

private:
	qint64 unsent() const {
		return _socket->bytesToWrite() + (_tls ? _tls->encryptedBytesToWrite() : 0);
	}

	void connected() {
		// As QNetworkAccessManager's sockets.
		_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
		_socket->write(_start);
		_start.clear();
		_connected = true;
		pump();
	}

	void pump() {
		// The handshake's own writes come before the head: nothing of the body goes ahead of it.
		while (_connected && !_done && !_suffixQueued && unsent() < kQueued) {
			if (_fileLeft > 0) {
				const qint64 want = qMin(kBlock, _fileLeft);
				if (_buffer.size() < want) {
					_buffer.resize(int(want));
				}
				const qint64 got = _file->read(_buffer.data(), want);
				if (got <= 0) {
					// The file shrank or can not be read: the promised length can not be kept.
					finish(QNetworkReply::UnknownNetworkError, 0);
					return;
				}
				_socket->write(_buffer.constData(), got);
				_fileLeft -= got;
			} else {
				_socket->write(_suffix);
				_suffixQueued = true;
				_file->close();
				_buffer = QByteArray();
			}
		}
	}

	void written(qint64 n) {
		_written += n;
		const qint64 sent = qBound(qint64(0), _written - _headSize, _bodySize);
		if (sent != _reported && (sent == _bodySize || _clock.elapsed() - _reportedAt >= kProgressMs)) {
			_reported = sent;
			_reportedAt = _clock.elapsed();
			const auto owner = _owner;
			const qint64 total = _bodySize;
			QMetaObject::invokeMethod(owner, [owner, sent, total] { owner->workerProgress(sent, total); }, Qt::QueuedConnection);
		}
		pump();
	}

	// Takes what came of the answer; ends the upload once it is complete.
	void readAnswer() {
		if (_done) {
			return;
		}
		_answer += _socket->readAll();
		while (!_headRead) {
			const int end = _answer.indexOf("\r\n\r\n");
			if (end < 0) {
				if (_answer.size() > kMaxAnswerHead) {
					finish(QNetworkReply::ProtocolFailure, 0);
				}
				return;
			}
			const QList<QByteArray> lines = _answer.left(end).split('\n');
			_answer.remove(0, end + 4);
			const QList<QByteArray> status = lines.first().trimmed().split(' ');
			bool ok = false;
			const int code = status.size() >= 2 && status.first().startsWith("HTTP/") ? status.at(1).toInt(&ok) : 0;
			if (!ok || code < 100) {
				finish(QNetworkReply::ProtocolFailure, 0);
				return;
			}
			if (code < 200) {
				continue; // an interim answer: the final one follows
			}
			_status = code;
			_headRead = true;
			for (int i = 1; i < lines.size(); ++i) {
				const QByteArray line = lines.at(i).trimmed();
				const int colon = line.indexOf(':');
				const QByteArray name = line.left(colon).trimmed().toLower();
				const QByteArray value = line.mid(colon + 1).trimmed();
				if (name == "content-length") {
					_answerLeft = value.toLongLong();
				} else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
					_chunked = true;
				}
			}
			if (_chunked) {
				_answerLeft = -1;
			}
		}
		if (answerComplete()) {
			finish(FormUpload::errorOfStatus(_status), _status);
		}
	}

	bool answerComplete() {
		if (!_chunked) {
			if (_answerLeft < 0) {
				_answer.clear();
				return false; // ends with the connection
			}
			_answerLeft -= qMin(_answerLeft, qint64(_answer.size()));
			_answer.clear();
			return _answerLeft == 0;
		}
		for (;;) {
			if (_chunkLeft > 0) {
				const int n = int(qMin(_chunkLeft, qint64(_answer.size())));
				_answer.remove(0, n);
				_chunkLeft -= n;
				if (_chunkLeft > 0) {
					return false;
				}
				continue;
			}
			const int eol = _answer.indexOf("\r\n");
			if (eol < 0) {
				return false;
			}
			const QByteArray line = _answer.left(eol);
			_answer.remove(0, eol + 2);
			if (_trailer) {
				if (line.isEmpty()) {
					return true;
				}
				continue;
			}
			bool ok = false;
			const qint64 size = line.split(';').first().trimmed().toLongLong(&ok, 16);
			// The chunk's end ("\r\n") is counted with it: a size that leaves no room for it is no chunk.
			if (!ok || size < 0 || size > std::numeric_limits<qint64>::max() - 2) {
				finish(QNetworkReply::ProtocolFailure, 0);
				return false;
			}
			if (size == 0) {
				_trailer = true;
			} else {
				_chunkLeft = size + 2;
			}
		}
	}

	void ended(QAbstractSocket::SocketError error) {
		if (_done) {
			return;
		}
		// An answer may still wait in the socket: it tells more than the broken connection.
		if (_socket->bytesAvailable() > 0) {
			readAnswer();
			if (_done) {
				return;
			}
		}
		if (_headRead && !_chunked && _answerLeft < 0) {
			// An answer without a length ends with the connection.
			finish(FormUpload::errorOfStatus(_status), _status);
			return;
		}
		finish(errorOfSocket(error), _headRead ? _status : 0);
	}

	void finish(QNetworkReply::NetworkError error, int status) {
		if (_done) {
			return;
		}
		_done = true;
		if (_socket) {
			_socket->disconnect(this);
			_socket->abort();
		}
		_file->close();
		const auto owner = _owner;
		QMetaObject::invokeMethod(owner, [owner, error, status] { owner->workerFinished(error, status); },
			Qt::QueuedConnection);
	}

	FormUpload *_owner = nullptr;
	QFile *_file = nullptr;
	QUrl _url;
	QSslConfiguration _ssl;
	QAbstractSocket *_socket = nullptr;
	QSslSocket *_tls = nullptr;
	QByteArray _start;
	QByteArray _suffix;
	QByteArray _buffer;
	qint64 _headSize = 0;
	qint64 _bodySize = 0;
	qint64 _fileLeft = 0;
	qint64 _written = 0;
	qint64 _reported = -1;
	qint64 _reportedAt = 0;
	QElapsedTimer _clock;
	bool _connected = false;
	bool _suffixQueued = false;
	bool _done = false;

	QByteArray _answer;
	bool _headRead = false;
	int _status = 0;
	bool _chunked = false;
	bool _trailer = false;
	qint64 _answerLeft = -1;
	qint64 _chunkLeft = 0;
};

FormUpload::FormUpload(const QNetworkRequest &request, const FormFields &fields, const QString &filePath,
	const QString &fileName)
: _request(request)
, _fields(fields)
, _filePath(filePath)
, _fileName(fileName) {
}

FormUpload::~FormUpload() {
	stopThread();
}

bool FormUpload::start() {
	if (_thread || _ended) {
		return false;
	}
	auto worker = std::make_unique<FormUploadWorker>(this, _filePath);
	if (!worker->open()) {
		return false;
	}
	// The framing QHttpMultiPart gives a form: each part after "--boundary", its one header, an
	// empty line and its bytes; the closing boundary last.
	const QByteArray boundary = newBoundary();
	QByteArray prefix;
	for (const auto &field : _fields) {
		prefix += "--" + boundary + "\r\nContent-Disposition: " + fieldDisposition(field.first) + "\r\n\r\n"
			+ field.second + "\r\n";
	}
	prefix += "--" + boundary + "\r\nContent-Disposition: " + fileDisposition(_fileName) + "\r\n\r\n";
	const QByteArray suffix = "\r\n--" + boundary + "--\r\n";
	const qint64 bodySize = prefix.size() + worker->fileSize() + suffix.size();
	worker->prepare(_request, requestHead(_request, boundary, bodySize), prefix, suffix);

	_thread = new QThread();
	_thread->setObjectName(QStringLiteral("form upload"));
	_worker = worker.release();
	_worker->moveToThread(_thread);
	// Deleted on its own thread as that ends, with its socket.
	connect(_thread, &QThread::finished, _worker, &QObject::deleteLater);
	_thread->start();
	const auto raw = _worker;
	QMetaObject::invokeMethod(raw, [raw] { raw->start(); }, Qt::QueuedConnection);
	return true;
}

void FormUpload::abort() {
	_ended = true;
	stopThread();
}

void FormUpload::stopThread() {
	if (!_thread) {
		return;
	}
	_thread->quit();
	_thread->wait();
	delete _thread;
	_thread = nullptr;
	_worker = nullptr;
}

void FormUpload::workerProgress(qint64 sent, qint64 total) {
	if (!_ended) {
		emit uploadProgress(sent, total);
	}
}

void FormUpload::workerFinished(QNetworkReply::NetworkError error, int status) {
	if (_ended) {
		return;
	}
	_ended = true;
	stopThread();
	emit finished(error, status);
}

QNetworkReply::NetworkError FormUpload::errorOfStatus(int status) {
	if (status < 400) {
		return QNetworkReply::NoError;
	}
	switch (status) {
	case 400: return QNetworkReply::ProtocolInvalidOperationError;
	case 401: return QNetworkReply::AuthenticationRequiredError;
	case 403: return QNetworkReply::ContentAccessDenied;
	case 404: return QNetworkReply::ContentNotFoundError;
	case 405: return QNetworkReply::ContentOperationNotPermittedError;
	case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
	case 409: return QNetworkReply::ContentConflictError;
	case 410: return QNetworkReply::ContentGoneError;
	case 418: return QNetworkReply::ProtocolInvalidOperationError;
	case 500: return QNetworkReply::InternalServerError;
	case 501: return QNetworkReply::OperationNotImplementedError;
	case 503: return QNetworkReply::ServiceUnavailableError;
	default: return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
	}
}

QByteArray FormUpload::requestHead(const QNetworkRequest &request, const QByteArray &boundary, qint64 bodySize) {
	// The raw headers in their order, then what QNetworkAccessManager adds to a form's request.
	QNetworkRequest form(request);
	if (!form.header(QNetworkRequest::ContentTypeHeader).isValid()) {
		form.setHeader(QNetworkRequest::ContentTypeHeader,
			QByteArray("multipart/form-data; boundary=\"" + boundary + '"'));
	}
	if (!form.hasRawHeader("MIME-Version")) {
		form.setRawHeader("MIME-Version", "1.0");
	}
	QList<QPair<QByteArray, QByteArray>> fields;
	for (const auto &name : form.rawHeaderList()) {
		fields.append({ name, form.rawHeader(name) });
	}
	const auto has = [&](const char *name) {
		for (const auto &field : fields) {
			if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
				return true;
			}
		}
		return false;
	};
	const auto add = [&](const char *name, const QByteArray &value) {
		if (!has(name)) {
			fields.append({ QByteArray(name), value });
		}
	};
	add("Content-Length", QByteArray::number(bodySize));
	add("Connection", QByteArrayLiteral("Keep-Alive"));
	add("Accept-Encoding", QByteArrayLiteral("gzip, deflate"));
	add("Accept-Language", acceptLanguage());
	add("User-Agent", QByteArrayLiteral("Mozilla/5.0"));
	if (!has("Host")) {
		fields.prepend({ QByteArrayLiteral("Host"), hostField(request.url()) });
	}
	QByteArray head = "POST " + requestTarget(request.url()) + " HTTP/1.1\r\n";
	for (const auto &field : fields) {
		head += field.first + ": " + field.second + "\r\n";
	}
	head += "\r\n";
	return head;
}

QByteArray FormUpload::newBoundary() {
	// 24 random bytes, 32 characters in base64.
	quint32 random[6];
	QRandomGenerator::global()->fillRange(random);
	return "boundary_.oOo._" + QByteArray(reinterpret_cast<const char*>(random), sizeof(random)).toBase64();
}

} // namespace cloudFile
