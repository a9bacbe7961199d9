/*
 * Sets up a request's TLS and decides whether it carries the access token; the request's address
 * must be set beforehand, since both decisions read it.
 */
#include "httpsecurity.h"

#include "cloudsession.h"

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace cloudFile {

void applySecureTls(QNetworkRequest &request) {
	if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
		return;
	}
	QSslConfiguration config = request.sslConfiguration();
	config.setPeerVerifyMode(QSslSocket::VerifyPeer);
	config.setProtocol(QSsl::SecureProtocols);
	request.setSslConfiguration(config);
}

bool isAppServerOrigin(const QUrl &url) {
	const QString host = appServerHost();
	if (host.isEmpty() || !url.isValid()) {
		return false;
	}
	if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
		return false;
	}
	if (url.host().compare(host, Qt::CaseInsensitive) != 0) {
		return false;
	}
	const quint16 port = appServerPort();
	return url.port(443) == (port ? int(port) : 443);
}

void applyAccessToken(QNetworkRequest &request) {
	static const QByteArray name("X-Access-Token");
	const QString token = accessToken();
	if (!token.isEmpty() && isAppServerOrigin(request.url())) {
		request.setRawHeader(name, token.toUtf8());
	} else {
		// In Qt a null value removes the header, so a reused request loses an earlier token.
		request.setRawHeader(name, QByteArray());
	}
}

void prepareRequest(QNetworkRequest &request) {
	applySecureTls(request);
	applyAccessToken(request);
}

} // namespace cloudFile
