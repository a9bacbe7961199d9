/*
 * Describes a peer as a small encoded card, posts it to the application server and opens a box
 * with the picture that comes back or with a code of the request text. request() builds the text
 * once through requestText() and encodedCard(), and that one text serves as the body of the post
 * and as the fallback. shownFor() chooses between the two when the reply has finished.
 */
#include "profile/profileqrcode.h"

#include "boxes/qrcodebox.h"
#include "http/pexinetwork.h"
#include "core/app_server_paths.h"
#include "gui/guihost.h"
#include "records/xmppserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QWidget>

namespace ProfileQrCode {
namespace {

QByteArray compact(const QJsonObject &object) {
	// Qt writes the members of an object in key order, strings as UTF-8.
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString encodedCard(const QString &pexiId, const QString &name, const QString &type) {
	QJsonObject card;
	card.insert(QStringLiteral("info"), pexiId);
	card.insert(QStringLiteral("name"), name);
	card.insert(QStringLiteral("type"), type);
	// The hex step leaves just 0-9 and a-f, so the base64 signs +, / and = do not reach the
	// request. The card begins with {"i, which is eyJp in base64 and 65794a70 here.
	return QString::fromLatin1(compact(card).toBase64().toHex());
}

QString requestText(const QString &pexiId, const QString &name, const QString &type) {
	QJsonObject request;
	request.insert(QStringLiteral("bi"), encodedCard(pexiId, name, type));
	request.insert(QStringLiteral("ver"), QStringLiteral("2"));
	return QString::fromUtf8(compact(request));
}

QString requestUrl(const QString &host, quint16 port) {
	return QStringLiteral("https://") + host + (port ? (QLatin1Char(':') + QString::number(port)) : QString())
		+ Pexi_app_server::GetQRCode;
}

int connectionFlags(const QString &host) {
	return Xmpp::Server::isHostName(host) ? 2 : 4;
}

Shown shownFor(bool failed, const QByteArray &body, const QString &requestText) {
	if (!failed) {
		const auto object = QJsonDocument::fromJson(body).object();
		// A missing code has to be told apart from 0, since an undefined value would convert to 0
		// as well. A body that is not JSON gives an empty object and so ends in the fallback too.
		const auto code = object.value(QStringLiteral("return_code"));
		if (!code.isUndefined() && code.toVariant().toInt() == 0) {
			return { object.value(QStringLiteral("qr_code")).toString(), true };
		}
	}
	return { requestText, false };
}

void request(QWidget *page, const QString &pexiId, const QString &name, const QString &type) {
	const auto text = requestText(pexiId, name, type);
	const auto server = Xmpp::server();
	const auto host = server->appSrvHost;
	const auto guard = QPointer<QWidget>(page);
	const auto show = [guard](const Shown &shown) {
		if (!guard) {
			return;
		}
		guiHost().showBox(new QRCodeBox(guard.data(), shown.text, shown.picture));
	};
	const auto reply = PexiNetWork::httpsPost(requestUrl(host, server->appSrvPort), QStringLiteral("info=") + text,
		[show, text](QNetworkReply *reply) {
			const auto failed = (reply->error() != QNetworkReply::NoError);
			show(shownFor(failed, failed ? QByteArray() : reply->readAll(), text));
		},
		connectionFlags(host));
	// With a null reply the box opens at once with the local code.
	if (!reply) {
		show({ text, false });
	}
}

} // namespace ProfileQrCode
