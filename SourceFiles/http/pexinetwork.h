#pragma once

// The process-wide HTTP(S) client for every request that is not a file transfer: the application
// server, server discovery, the outside sign-in platforms and the local token service. GET with
// query parameters or POST of a form body; the reply handle a call returns is the request's
// identity, and the callback receives that same handle once, when the request has ended.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QSslError>
#include <QString>

#include <functional>

namespace PexiNetWork {

using Callback = std::function<void(QNetworkReply*)>;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// A request that moves no byte for this long ends with an error; 0 in a call takes the default.
constexpr int kDefaultTimeoutMs = 30000;
int defaultTimeoutMs();

// flags: 2 for a server addressed by host name, 4 by a dotted IPv4 address. TLS calls verify the
// server's certificate whatever the value.
QNetworkReply *httpPost(const QString &url, const QString &data, const Callback &callback, int flags,
	const HeaderList &headers = HeaderList(), int timeoutMs = 0);
QNetworkReply *httpGet(const QString &url, const QMap<QString, QString> &params, const Callback &callback, int flags,
	const HeaderList &headers = HeaderList(), int timeoutMs = 0);
QNetworkReply *httpsPost(const QString &url, const QString &data, const Callback &callback, int flags,
	const HeaderList &headers = HeaderList(), int timeoutMs = 0);
QNetworkReply *httpsGet(const QString &url, const QMap<QString, QString> &params, const Callback &callback, int flags,
	const HeaderList &headers = HeaderList(), int timeoutMs = 0);

// method 0: POST of a form body, 1: GET with the query data. Null for a null or empty url.
QNetworkReply *httpRequest(int method, bool tls, const QString &url, const QString &data, const Callback &callback,
	int flags, const HeaderList &headers, int timeoutMs = 0);

// "k=v&k=v" in ascending key order, keys and values percent-encoded.
QString joinParams(const QMap<QString, QString> &params);
// The address a call sends to: the call's scheme (https when the url itself asks for it: never
// downgraded) + the url without its scheme, less one trailing "/" or "?".
QString requestAddress(bool tls, const QString &url);

// The completion of the reply then calls nothing; returns the number of entries removed (0 or 1).
int forgetRequest(QNetworkReply *reply);

void init();
void destory();

class PexiNetWorkReceiver : public QObject {
	Q_OBJECT

public slots:
	void httpRequestFinished(QNetworkReply *reply);
	void onHttpSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
};

struct PexiNetWorkRequest {
	QNetworkReply *reply = nullptr;
	Callback callback;
	QList<QSslError> sslErrors;
};

PexiNetWorkReceiver *receiver();
QMap<QNetworkReply*, PexiNetWorkRequest*> &pendingRequests();

} // namespace PexiNetWork
