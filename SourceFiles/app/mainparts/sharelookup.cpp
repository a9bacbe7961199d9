#include "app/mainparts/sharelookup.h"

#include "chatscreen/historywidget.h"
#include "core/logs.h"
#include "core/settings.h"
#include "http/pexinetwork.h"
#include "records/xmppserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>

ShareLookup::ShareLookup(QObject *parent)
: QObject(parent) {
}

void ShareLookup::follow(HistoryWidget *screen) {
	connect(this, &ShareLookup::found, screen, &HistoryWidget::onParseShareSuccess, Qt::UniqueConnection);
	connect(this, &ShareLookup::failed, screen, &HistoryWidget::onParseShareFailed, Qt::UniqueConnection);
}

void ShareLookup::lookUp(const QString &appId, const QString &uuid) {
	const auto server = Xmpp::server();
	const auto url = QStringLiteral("https://%1:%2/app/query_appinfo").arg(server->appSrvHost).arg(server->appSrvPort);
	QPointer<ShareLookup> guard(this);
	PexiNetWork::httpsPost(url, PexiNetWork::joinParams({ { QStringLiteral("app_id"), appId } }),
		[guard, uuid](QNetworkReply *reply) {
			if (!guard) {
				return;
			}
			if (!reply || reply->error() != QNetworkReply::NoError) {
				PEXI_LOG_INFO(QStringLiteral("I got no response from server !"));
				emit guard->failed(uuid);
				return;
			}
			const auto answer = QJsonDocument::fromJson(reply->readAll()).object();
			if (!answer.contains(QStringLiteral("return_code"))) {
				PEXI_LOG_INFO(QStringLiteral("I got an error response from server !"));
				emit guard->failed(uuid);
				return;
			}
			const auto code = answer.value(QStringLiteral("return_code")).toVariant().toInt();
			if (code != 0) {
				// The shared content is the user's (titles, addresses): the log names the request.
				PEXI_LOG_INFO(QStringLiteral("I got an error response from server maybe because id was not right: %1 return code is %2")
					.arg(uuid).arg(code));
				emit guard->failed(uuid);
				return;
			}
			const auto shared = QJsonDocument::fromJson(cToShareContent().toUtf8()).object();
			const auto text = [](const QJsonObject &object, const char *key) {
				return object.value(QLatin1String(key)).toVariant().toString();
			};
			QJsonObject result;
			for (const auto key : { "px_share_content_type", "px_share_web_title", "px_share_web_url",
					"px_share_web_des", "px_share_app_id" }) {
				result.insert(QLatin1String(key), text(shared, key));
			}
			result.insert(QStringLiteral("px_share_web_thumb"), text(answer, "small_icon_url"));
			result.insert(QStringLiteral("px_share_app_name"), text(answer, "app_name"));
			result.insert(QStringLiteral("px_share_app_icon"), text(answer, "icon_url"));
			cSetToShareContent(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)));
			emit guard->found(uuid);
		}, Xmpp::Server::isHostName(server->appSrvHost) ? 2 : 4);
}
