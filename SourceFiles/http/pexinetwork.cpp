/*
 * Sends GET and POST requests through one shared QNetworkAccessManager and hands each reply to the
 * callback given with the call. httpRequest starts the request and files a record under the reply
 * pointer; when the manager reports the end, the receiver takes that record out, runs the callback
 * and schedules the reply for deletion. The manager, the receiver and the table come from init,
 * which the first request runs if nothing has before. After destory, a new request returns null.
 */
#include "pexinetwork.h"

#include "core/types.h"

#include "httpsecurity.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QUrl>
#include <QDebug>

#include <atomic>

namespace PexiNetWork {
namespace {

QNetworkAccessManager *netManager = nullptr;
PexiNetWorkReceiver *receiverObject = nullptr;
QMap<QNetworkReply*, PexiNetWorkRequest*> *requestTable = nullptr;
QMutex setupMutex;
QMutex receiverMutex;
QMutex tableMutex;
// Cleared by the first httpRequest. An explicit init leaves it set; the lazy init then returns at
// once because netManager exists.
bool setupPending = true;
// Not reset once destory has run, so a late request cannot build a second client during exit.
bool tornDown = false;
std::atomic<int> timeoutMs{ kDefaultTimeoutMs };

// Tears the client down once during process exit.
class PexiNetWorkObject {
public:
	~PexiNetWorkObject() {
		destory();
	}
};

} // namespace

int defaultTimeoutMs() {
	return timeoutMs.load();
}

PexiNetWorkReceiver *receiver() {
	QMutexLocker lock(&receiverMutex);
	if (!receiverObject) {
		receiverObject = new PexiNetWorkReceiver();
	}
	return receiverObject;
}

QMap<QNetworkReply*, PexiNetWorkRequest*> &pendingRequests() {
	QMutexLocker lock(&tableMutex);
	if (!requestTable) {
		requestTable = new QMap<QNetworkReply*, PexiNetWorkRequest*>();
	}
	return *requestTable;
}

void init() {
	// A second call (explicit, or the lazy one after an explicit one) would leak a manager and
	// connect the receiver twice.
	if (netManager) {
		return;
	}
	qDebug() << "PexiNetWork init";
	// A function-local static is destroyed at process exit, which runs destory. Where the post
	// routine has already done so, tornDown turns this second call into nothing.
	static PexiNetWorkObject guard;
	Q_UNUSED(guard);
	// Also before the application object goes, while the network stack can still end its replies.
	if (QCoreApplication::instance()) {
		qAddPostRoutine(destory);
	}
	// The receiver must exist before the connects below, which use receiverObject directly.
	receiver();
	pendingRequests();
	releaseOpenSSLOnEveryThreadFinish(); // its HTTP thread does the TLS work
	netManager = new QNetworkAccessManager();
	netManager->setProxy(QNetworkProxy::NoProxy);
	QObject::connect(netManager, &QNetworkAccessManager::finished, receiverObject, &PexiNetWorkReceiver::httpRequestFinished);
	QObject::connect(netManager, &QNetworkAccessManager::sslErrors, receiverObject, &PexiNetWorkReceiver::onHttpSslErrors);
}

void destory() {
	if (tornDown) {
		return;
	}
	tornDown = true;
	qDebug() << "PexiNetWork destory:" << (requestTable ? requestTable->size() : 0);
	if (netManager) {
		// The signals are cut first, because deleting the manager also deletes its child replies
		// and none of them should reach a callback any more.
		netManager->disconnect();
	}
	if (receiverObject) {
		receiverObject->disconnect();
	}
	delete netManager;
	netManager = nullptr;
	if (requestTable) {
		qDeleteAll(*requestTable);
		requestTable->clear();
	}
	delete receiverObject;
	receiverObject = nullptr;
	delete requestTable;
	requestTable = nullptr;
}

// For b="x y" and a="1" the result is "a=1&b=x%20y"; the last "&" is chopped. An empty map gives
// an empty string.
QString joinParams(const QMap<QString, QString> &params) {
	QString result;
	for (auto it = params.cbegin(); it != params.cend(); ++it) {
		result += QString::fromLatin1(QUrl::toPercentEncoding(it.key()));
		result += QLatin1Char('=');
		result += QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
		result += QLatin1Char('&');
	}
	if (!result.isEmpty()) {
		result.chop(1);
	}
	return result;
}

QString requestAddress(bool tls, const QString &url) {
	const bool secure = tls || url.startsWith(QLatin1String("https://"));
	QString address = secure ? QStringLiteral("https://") : QStringLiteral("http://");
	if (url.startsWith(QLatin1String("http://"))) {
		address += url.mid(7);
	} else if (url.startsWith(QLatin1String("https://"))) {
		address += url.mid(8);
	} else {
		address += url;
	}
	if (address.endsWith('/') || address.endsWith('?')) {
		address.chop(1);
	}
	return address;
}

QNetworkReply *httpRequest(int method, bool tls, const QString &url, const QString &data, const Callback &callback,
	int flags, const HeaderList &headers, int requestTimeoutMs) {
	Q_UNUSED(flags); // certificates are verified whatever the caller asks
	{
		// The torn-down check and the lazy setup form one step under the lock, so two threads with
		// their first request do not both run init.
		QMutexLocker lock(&setupMutex);
		if (tornDown) {
			return nullptr;
		}
		if (setupPending) {
			init();
			setupPending = false;
		}
	}
	if (url.isEmpty()) {
		return nullptr;
	}
	QString address = requestAddress(tls, url);
	QNetworkRequest request;
	const bool post = (method == 0);
	if (!post) {
		// The "?" is added even when data is empty, so a GET without parameters ends in a bare
		// "?".
		address += QLatin1Char('?') + data;
	}
	request.setUrl(QUrl(address, QUrl::TolerantMode));
	// A redirect is not followed: the callback receives the 3xx answer itself.
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
	request.setTransferTimeout(requestTimeoutMs > 0 ? requestTimeoutMs : defaultTimeoutMs());
	cloudFile::prepareRequest(request);
	// Set after prepareRequest, so a caller's header replaces one of the same name. For a POST,
	// the content type and length below replace the caller's in turn.
	for (const auto &header : headers) {
		request.setRawHeader(header.first, header.second);
	}
	auto record = new PexiNetWorkRequest();
	record->callback = callback;
	QNetworkReply *reply = nullptr;
	if (post) {
		const QByteArray body = data.toUtf8();
		request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
		request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
		reply = netManager->post(request, body);
	} else {
		reply = netManager->get(request);
	}
	record->reply = reply;
	// The reply pointer is the key, so the record can be filed only now; httpRequestFinished finds
	// the callback through it.
	pendingRequests().insert(reply, record);
	return reply;
}

QNetworkReply *httpPost(const QString &url, const QString &data, const Callback &callback, int flags,
	const HeaderList &headers, int timeoutMs) {
	return httpRequest(0, false, url, data, callback, flags, headers, timeoutMs);
}

QNetworkReply *httpGet(const QString &url, const QMap<QString, QString> &params, const Callback &callback, int flags,
	const HeaderList &headers, int timeoutMs) {
	return httpRequest(1, false, url, joinParams(params), callback, flags, headers, timeoutMs);
}

QNetworkReply *httpsPost(const QString &url, const QString &data, const Callback &callback, int flags,
	const HeaderList &headers, int timeoutMs) {
	return httpRequest(0, true, url, data, callback, flags, headers, timeoutMs);
}

QNetworkReply *httpsGet(const QString &url, const QMap<QString, QString> &params, const Callback &callback, int flags,
	const HeaderList &headers, int timeoutMs) {
	return httpRequest(1, true, url, joinParams(params), callback, flags, headers, timeoutMs);
}

// The transfer itself goes on. When it ends, httpRequestFinished finds no record, skips the
// callback and still deletes the reply.
int forgetRequest(QNetworkReply *reply) {
	if (!requestTable) {
		return 0;
	}
	const auto record = requestTable->take(reply);
	if (!record) {
		return 0;
	}
	delete record;
	return 1;
}

void PexiNetWorkReceiver::httpRequestFinished(QNetworkReply *reply) {
	if (requestTable) {
		// Taken out before the callback runs, so a callback that calls forgetRequest for this
		// reply gets 0 and cannot delete the record in use.
		if (const auto record = requestTable->take(reply)) {
			if (record->callback) {
				record->callback(reply);
			}
			delete record;
		}
	}
	// Deferred, so the reply is valid throughout the callback; a callback must read what it needs
	// and not keep the pointer.
	reply->deleteLater();
}

void PexiNetWorkReceiver::onHttpSslErrors(QNetworkReply *reply, const QList<QSslError> &errors) {
	// Kept for the record only: the reply is not told to ignore them, so it fails the handshake.
	if (requestTable) {
		if (const auto record = requestTable->value(reply)) {
			record->sslErrors = errors;
		}
	}
}

} // namespace PexiNetWork
