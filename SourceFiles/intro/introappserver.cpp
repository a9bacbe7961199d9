#include "intro/introappserver.h"

#include "http/pexinetwork.h"
#include "records/xmppserver.h"

#include <QJsonDocument>
#include <QUrl>

namespace {

int flagsFor(const QString &url) {
	return Xmpp::Server::isHostName(QUrl(url).host()) ? 2 : 4;
}

} // namespace

QString introAppServerUrl(const QString &path) {
	const auto server = Xmpp::server();
	return QStringLiteral("https://") + server->appSrvHost
		+ (server->appSrvPort ? QStringLiteral(":%1").arg(server->appSrvPort) : QString()) + path;
}

QString introFormBody(const IntroForm &form) {
	QStringList pairs;
	for (const auto &[key, value] : form) {
		pairs.push_back(QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
			+ QString::fromLatin1(QUrl::toPercentEncoding(value)));
	}
	return pairs.join(QLatin1Char('&'));
}

QNetworkReply *introAppServerPost(const QString &path, const IntroForm &form,
		const std::function<void(QNetworkReply*)> &callback) {
	const auto url = introAppServerUrl(path);
	return PexiNetWork::httpRequest(0, true, url, introFormBody(form), callback, flagsFor(url), {});
}

QNetworkReply *introAppServerGet(const QString &path, const IntroForm &query,
		const std::function<void(QNetworkReply*)> &callback) {
	// The client puts "?" and the query after the address ("?" alone for none).
	const auto url = introAppServerUrl(path);
	return PexiNetWork::httpRequest(1, true, url, introFormBody(query), callback, flagsFor(url), {});
}

IntroAppAnswer introReadAnswer(QNetworkReply *reply) {
	IntroAppAnswer result;
	if (!reply || reply->error() != QNetworkReply::NoError) {
		result.networkError = true;
		return result;
	}
	result.object = QJsonDocument::fromJson(reply->readAll()).object();
	const auto code = result.object.value(QStringLiteral("return_code"));
	result.hasCode = !code.isUndefined();
	result.code = code.isDouble() ? code.toInt() : code.toString().toInt();
	result.description = result.object.value(QStringLiteral("description")).toString();
	return result;
}
