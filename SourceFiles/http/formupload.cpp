/*
 * Posts a form with one local file through libcurl and reports progress and the result as signals.
 * FormUpload::start() opens the file, builds the framing and the request head, and hands them to a
 * FormUploadWorker, whose thread runs the exchange while curl pulls the body through readBody.
 * Results travel back as queued calls to the FormUpload, which drops them once it has ended. The
 * order open, prepare, start matters, because prepare computes the body size from the file size
 * that open stored. Stopping goes through an atomic flag and a socket guarded by a lock.
 */
#include "formupload.h"

#include "http/curlmodule.h"
#include "core/logs.h"
#include "core/modules.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLocale>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace cloudFile {
namespace {

// The file goes to curl in blocks of this size: large enough for few system calls, small enough
// that memory does not grow.
constexpr long kBlock = 1L << 20;
// Progress at most this often, and once when the whole body is out.
constexpr qint64 kProgressMs = 20;

// "de_DE" gives "de-DE,en,*" and "en_US" gives "en-US,*": English is added as a fallback only
// where the system language is not already a form of it.
QByteArray acceptLanguage() {
	const QString system = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
	if (system == QLatin1String("C")) {
		return QByteArrayLiteral("en,*");
	} else if (system.startsWith(QLatin1String("en-"))) {
		return (system + QLatin1String(",*")).toLatin1();
	}
	return (system + QLatin1String(",en,*")).toLatin1();
}

// QUrl gives an IPv6 host without brackets, so they are put back: "::1" with port 8080 becomes
// "[::1]:8080". The port appears only when the URL names one. Both the Host header and the address
// given to curl come from here, so they agree.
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

// curl's calls, loaded by the first upload; null with the reason logged when they cannot be.
const Curl::Calls *curlCalls() {
	// Initialised once, even with several threads calling. A failure is kept too: after one null,
	// later uploads in this process get null without another try.
	static const auto calls = []() -> const Curl::Calls* {
		QString error;
		const auto result = Modules::entryResult<const Curl::Calls*>(QString::fromLatin1(Curl::kModuleFile),
			Curl::kModuleEntry, Curl::kModuleVersion, &error);
		if (!result) {
			PEXI_LOG_ERROR(QStringLiteral("Form uploads cannot be sent: %1").arg(error));
			return nullptr;
		}
		return (result->globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK) ? result : nullptr;
	}();
	return calls;
}

// The cast drops the signature, so the compiler can not check it any more: a function passed here
// must have exactly the parameters curl expects for its option.
template <typename Function>
void (*callback(Function function))() {
	return reinterpret_cast<void (*)()>(function);
}

} // namespace

// Runs the exchange through libcurl's easy interface on a thread of its own: head and body go out
// as one request of the given bytes, the file in large blocks from the read callback.
class FormUploadWorker {
public:
	FormUploadWorker(FormUpload *owner, const Curl::Calls *curl, const QString &filePath)
	: _owner(owner)
	, _curl(curl)
	, _file(filePath) {
	}
	// The thread works on this object's members, so it has to be joined before they are destroyed.
	~FormUploadWorker() {
		stop();
	}

	bool open() {
		if (!_file.open(QIODevice::ReadOnly)) {
			return false;
		}
		// Fixes how much of the file is sent: bytes appended later stay out, and a file that gets
		// shorter makes readBody abort.
		_fileLeft = _file.size();
		return true;
	}
	qint64 fileSize() const { return _file.size(); }

	void prepare(const QNetworkRequest &request, const QByteArray &head, const QByteArray &prefix,
		const QByteArray &suffix) {
		_url = request.url();
		// All certificates go into one PEM text, the form in which CURLOPT_CAINFO_BLOB takes them.
		for (const auto &cert : request.sslConfiguration().caCertificates()) {
			_authorities += cert.toPem();
		}
		_head = head;
		_prefix = prefix;
		_suffix = suffix;
		// Has to equal the Content-Length in the head: a prefix of 300 bytes, a file of 1000 and a
		// suffix of 50 give 1350.
		_bodySize = prefix.size() + _fileLeft + suffix.size();
	}

	void start() {
		_thread = std::thread([this] { run(); });
	}

	// Ends the exchange at once: the socket is shut down under curl's wait, the callbacks refuse.
	void stop() {
		// Set before the lock is taken: openSocket tests the flag under the same lock, so it
		// either refuses to open a socket or has already stored one that is shut down here.
		_stopping = true;
		{
			std::lock_guard<std::mutex> lock(_socketLock);
			// Shut down but not closed: the descriptor still belongs to curl, which closes it
			// through closeSocket.
			if (_socket >= 0) {
				::shutdown(_socket, SHUT_RDWR);
			}
		}
		// Blocks until perform has returned. Not joinable when the thread was never started or was
		// joined by an earlier stop().
		if (_thread.joinable()) {
			_thread.join();
		}
	}

private:
	void run() {
		const auto result = exchange();
		_file.close();
		// The owner is waiting in stop() now and wants no report.
		if (_stopping) {
			return;
		}
		// The queued call captures copies and not this worker, because workerFinished destroys the
		// worker. With the owner as context, Qt drops the call if the owner goes first.
		const auto owner = _owner;
		const auto error = result.first;
		const auto status = result.second;
		QMetaObject::invokeMethod(owner, [owner, error, status] { owner->workerFinished(error, status); },
			Qt::QueuedConnection);
	}

	// Gives the network error and the HTTP status; the status is 0 whenever no final answer came.
	std::pair<QNetworkReply::NetworkError, int> exchange() {
		const bool tls = _url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
		if (!tls && _url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
			return { QNetworkReply::ProtocolUnknownError, 0 };
		}
		const auto &calls = *_curl;
		const std::unique_ptr<CURL, void (*)(CURL*)> curl(calls.easyInit(), calls.easyCleanup);
		if (!curl) {
			return { QNetworkReply::UnknownNetworkError, 0 };
		}
		const auto easy = curl.get();
		// The request line and headers exactly as composed: curl adds none of its own.
		const QList<QByteArray> lines = _head.left(_head.size() - 4).split('\n');
		// Cuts "POST " (5 characters) and " HTTP/1.1\r" (10) off the request line: "POST /up
		// HTTP/1.1\r" has 18, which leaves the 3 of "/up". The shape is that written by
		// requestHead, so the two must change together.
		const QByteArray target = lines.first().mid(5, lines.first().size() - 5 - int(strlen(" HTTP/1.1\r")));
		const QByteArray address = (tls ? "https://" : "http://") + hostField(_url) + target;
		std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, calls.listFree);
		const auto add = [&](const QByteArray &line) {
			// The list takes a copy of the text, so temporary lines may be passed. The head
			// returned by the append replaces the released one.
			headers.reset(calls.listAppend(headers.release(), line.constData()));
		};
		bool accept = false;
		for (int i = 1; i < lines.size(); ++i) {
			const QByteArray line = lines.at(i).trimmed();
			accept = accept || line.startsWith("Accept:") || line.startsWith("accept:");
			// "Name;" is curl's way to send a header with an empty value.
			add(line.endsWith(':') ? line.left(line.size() - 1) + ';' : line);
		}
		if (!accept) {
			add("Accept:");
		}
		// Otherwise curl may announce a large body with "Expect: 100-continue" and hold it back
		// while waiting for the reply.
		add("Expect:");
		calls.setPointer(easy, CURLOPT_URL, address.constData());
		// requestTarget has already settled the path; curl must not rework dot segments, or the
		// target would differ from the composed one.
		calls.setLong(easy, CURLOPT_PATH_AS_IS, 1L);
		calls.setPointer(easy, CURLOPT_PROTOCOLS_STR, "http,https");
		calls.setLong(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
		calls.setPointer(easy, CURLOPT_PROXY, "");
		// Keeps curl from using signals, which are unfit for a thread other than the main one.
		calls.setLong(easy, CURLOPT_NOSIGNAL, 1L);
		calls.setLong(easy, CURLOPT_TCP_KEEPALIVE, 1L);
		// curl keeps just the pointer, so the list has to live until perform returns.
		calls.setPointer(easy, CURLOPT_HTTPHEADER, headers.get());
		// A POST without POSTFIELDS makes curl fetch the body from the read callback; the size
		// below tells it where the body ends.
		calls.setLong(easy, CURLOPT_POST, 1L);
		calls.setOffset(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(_bodySize));
		calls.setLong(easy, CURLOPT_UPLOAD_BUFFERSIZE, long(kBlock));
		calls.setFunction(easy, CURLOPT_READFUNCTION, callback(&FormUploadWorker::readBody));
		calls.setPointer(easy, CURLOPT_READDATA, this);
		calls.setFunction(easy, CURLOPT_WRITEFUNCTION, callback(&FormUploadWorker::dropAnswer));
		// curl leaves the progress callback off by default. Besides reporting, it is where a stop
		// is noticed while no body is being read.
		calls.setLong(easy, CURLOPT_NOPROGRESS, 0L);
		calls.setFunction(easy, CURLOPT_XFERINFOFUNCTION, callback(&FormUploadWorker::progress));
		calls.setPointer(easy, CURLOPT_XFERINFODATA, this);
		// The socket is opened and closed by this class so that stop() can reach it from another
		// thread.
		calls.setFunction(easy, CURLOPT_OPENSOCKETFUNCTION, callback(&FormUploadWorker::openSocket));
		calls.setPointer(easy, CURLOPT_OPENSOCKETDATA, this);
		calls.setFunction(easy, CURLOPT_CLOSESOCKETFUNCTION, callback(&FormUploadWorker::closeSocket));
		calls.setPointer(easy, CURLOPT_CLOSESOCKETDATA, this);
		if (tls) {
			// The authorities the request's TLS configuration trusts, and no others.
			curl_blob authorities{ _authorities.data(), size_t(_authorities.size()), CURL_BLOB_NOCOPY };
			// Clears the default file and directory of authorities, which would otherwise be
			// trusted besides the blob. The blob is not copied, so _authorities must stay
			// unchanged during perform.
			calls.setPointer(easy, CURLOPT_CAINFO, static_cast<char*>(nullptr));
			calls.setPointer(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
			calls.setPointer(easy, CURLOPT_CAINFO_BLOB, &authorities);
			calls.setLong(easy, CURLOPT_SSL_VERIFYPEER, 1L);
			// 2 demands that the certificate matches the host name.
			calls.setLong(easy, CURLOPT_SSL_VERIFYHOST, 2L);
			calls.setLong(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
		}
		_clock.start();
		const CURLcode code = calls.perform(easy);
		long status = 0;
		calls.getLong(easy, CURLINFO_RESPONSE_CODE, &status);
		// HTTP errors arrive here too: curl counts a 404 as a completed transfer, and
		// errorOfStatus turns it into an error.
		if (code == CURLE_OK && status >= 200) {
			return { FormUpload::errorOfStatus(int(status)), int(status) };
		} else if (code == CURLE_OK) {
			// The connection ended on an interim answer (or none): no final answer came.
			return { QNetworkReply::ProtocolFailure, 0 };
		}
		// A file that could not be read takes precedence over the code curl gives for the broken
		// transfer.
		return { _readFailed ? QNetworkReply::UnknownNetworkError : errorOfCurl(code), 0 };
	}

	static QNetworkReply::NetworkError errorOfCurl(CURLcode code) {
		switch (code) {
		case CURLE_UNSUPPORTED_PROTOCOL: return QNetworkReply::ProtocolUnknownError;
		case CURLE_COULDNT_RESOLVE_HOST: return QNetworkReply::HostNotFoundError;
		case CURLE_COULDNT_CONNECT: return QNetworkReply::ConnectionRefusedError;
		case CURLE_OPERATION_TIMEDOUT: return QNetworkReply::TimeoutError;
		case CURLE_SEND_ERROR:
		case CURLE_RECV_ERROR:
		case CURLE_GOT_NOTHING: return QNetworkReply::RemoteHostClosedError;
		case CURLE_SSL_CONNECT_ERROR:
		case CURLE_PEER_FAILED_VERIFICATION:
		case CURLE_SSL_CACERT_BADFILE:
		case CURLE_SSL_CERTPROBLEM:
		case CURLE_SSL_CIPHER:
		case CURLE_SSL_ISSUER_ERROR:
		case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
		case CURLE_SSL_INVALIDCERTSTATUS: return QNetworkReply::SslHandshakeFailedError;
		case CURLE_WEIRD_SERVER_REPLY:
		case CURLE_PARTIAL_FILE:
		case CURLE_BAD_CONTENT_ENCODING:
		case CURLE_HTTP2:
		case CURLE_HTTP3: return QNetworkReply::ProtocolFailure;
		default: return QNetworkReply::UnknownNetworkError;
		}
	}

	// One call may cross from prefix to file to suffix, and the positions survive between calls.
	// With 100, 1000 and 50 bytes and room for 600, the first call gives 100 + 500, the second 500
	// + 50, and a further one 0, which means the end to curl.
	static size_t readBody(char *buffer, size_t size, size_t count, void *data) {
		const auto that = static_cast<FormUploadWorker*>(data);
		if (that->_stopping) {
			return CURL_READFUNC_ABORT;
		}
		const qint64 room = qint64(size * count);
		qint64 filled = 0;
		while (filled < room) {
			if (that->_prefixSent < that->_prefix.size()) {
				const qint64 n = qMin(room - filled, qint64(that->_prefix.size()) - that->_prefixSent);
				memcpy(buffer + filled, that->_prefix.constData() + that->_prefixSent, size_t(n));
				that->_prefixSent += n;
				filled += n;
			} else if (that->_fileLeft > 0) {
				const qint64 got = that->_file.read(buffer + filled, qMin(room - filled, that->_fileLeft));
				if (got <= 0) {
					// The file shrank or can not be read: the promised length can not be kept.
					that->_readFailed = true;
					return CURL_READFUNC_ABORT;
				}
				that->_fileLeft -= got;
				filled += got;
			} else if (that->_suffixSent < that->_suffix.size()) {
				const qint64 n = qMin(room - filled, qint64(that->_suffix.size()) - that->_suffixSent);
				memcpy(buffer + filled, that->_suffix.constData() + that->_suffixSent, size_t(n));
				that->_suffixSent += n;
				filled += n;
			} else {
				break;
			}
		}
		return size_t(filled);
	}

	static size_t dropAnswer(char *, size_t size, size_t count, void *) {
		// Claims the whole block as handled; a smaller number would make curl fail the transfer.
		return size * count;
	}

	static int progress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
		const auto that = static_cast<FormUploadWorker*>(data);
		if (that->_stopping) {
			return 1;
		}
		const qint64 sent = qBound(qint64(0), qint64(uploaded), that->_bodySize);
		// After a report at 40 ms, a change at 55 ms is held back and one at 62 ms goes out. The
		// full size skips the wait, and the comparison with _reported keeps it from being
		// repeated.
		if (sent != that->_reported && (sent == that->_bodySize || that->_clock.elapsed() - that->_reportedAt >= kProgressMs)) {
			that->_reported = sent;
			that->_reportedAt = that->_clock.elapsed();
			const auto owner = that->_owner;
			const qint64 total = that->_bodySize;
			QMetaObject::invokeMethod(owner, [owner, sent, total] { owner->workerProgress(sent, total); }, Qt::QueuedConnection);
		}
		return 0;
	}

	static curl_socket_t openSocket(void *data, curlsocktype, curl_sockaddr *address) {
		const auto that = static_cast<FormUploadWorker*>(data);
		std::lock_guard<std::mutex> lock(that->_socketLock);
		if (that->_stopping) {
			return CURL_SOCKET_BAD;
		}
		// SOCK_CLOEXEC keeps child processes from inheriting the connection.
		const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
		that->_socket = socket;
		return socket;
	}

	static int closeSocket(void *data, curl_socket_t socket) {
		const auto that = static_cast<FormUploadWorker*>(data);
		std::lock_guard<std::mutex> lock(that->_socketLock);
		// curl may open a second socket before closing the first, so closing an older one must not
		// forget the newer.
		if (that->_socket == socket) {
			that->_socket = -1;
		}
		// Closed under the lock, so that stop() can not shut down a descriptor number already
		// reused elsewhere.
		return ::close(socket);
	}

	// Not owned. It outlives the thread, because FormUpload destroys the worker, and so joins,
	// before it goes itself.
	FormUpload *_owner = nullptr;
	const Curl::Calls *_curl = nullptr;
	QFile _file;
	QUrl _url;
	QByteArray _authorities;
	QByteArray _head;
	QByteArray _prefix;
	QByteArray _suffix;
	qint64 _prefixSent = 0;
	qint64 _suffixSent = 0;
	qint64 _bodySize = 0;
	qint64 _fileLeft = 0;
	// -1 differs from every real count, so a count of 0 can be reported as well.
	qint64 _reported = -1;
	qint64 _reportedAt = 0;
	QElapsedTimer _clock;
	bool _readFailed = false;
	std::atomic<bool> _stopping{ false };
	std::mutex _socketLock;
	curl_socket_t _socket = -1;
	std::thread _thread;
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
	// One object makes one upload: a second start, or one after abort(), is refused.
	if (_worker || _ended) {
		return false;
	}
	const auto curl = curlCalls();
	if (!curl) {
		return false;
	}
	auto worker = std::make_unique<FormUploadWorker>(this, curl, _filePath);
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
	// The leading line break ends the file's bytes and is not part of them.
	const QByteArray suffix = "\r\n--" + boundary + "--\r\n";
	const qint64 bodySize = prefix.size() + worker->fileSize() + suffix.size();
	worker->prepare(_request, requestHead(_request, boundary, bodySize), prefix, suffix);
	_worker = std::move(worker);
	_worker->start();
	return true;
}

void FormUpload::abort() {
	// Calls the thread has already queued still arrive after the join; this flag makes them do
	// nothing.
	_ended = true;
	stopThread();
}

void FormUpload::stopThread() {
	_worker.reset();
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
	// Comes last, when the thread is gone and the state is final; nothing of this object is
	// touched after the slots have run.
	emit finished(error, status);
}

// 302 gives NoError, 422 UnknownContentError and 502 UnknownServerError: codes without a case of
// their own are split at 500.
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
	// Adds a header only if the request has none of that name in any letter case, so the caller's
	// own value wins.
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

// 24 is a multiple of 3, so base64 needs no "=" padding. It may contain "/", which is why the
// Content-Type header quotes the boundary.
QByteArray FormUpload::newBoundary() {
	// 24 random bytes, 32 characters in base64.
	quint32 random[6];
	QRandomGenerator::global()->fillRange(random);
	return "boundary_.oOo._" + QByteArray(reinterpret_cast<const char*>(random), sizeof(random)).toBase64();
}

} // namespace cloudFile
