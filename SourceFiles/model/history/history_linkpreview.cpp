#include "model/history/history_linkpreview.h"

#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_item.h"

#include "http/pexinetwork.h"
#include "core/app_server_paths.h"
#include "core/logs.h"
#include "gui/text/text_entity.h"
#include "gui/text/text_utilities.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmppserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>

namespace {

void logFailure(const QString &text) {
	PEXI_LOG_ERROR(text);
}

// What a failed reply held, briefly: its size and its start on one line.
QString replyExcerpt(const QByteArray &body) {
	constexpr int kShown = 120;
	auto start = QString::fromUtf8(body.left(kShown * 4)).left(kShown);
	for (auto &ch : start) {
		if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) {
			ch = QLatin1Char(' ');
		}
	}
	return QStringLiteral("%1 bytes: %2%3").arg(body.size()).arg(start)
		.arg(body.size() > start.toUtf8().size() ? QStringLiteral("...") : QString());
}

} // namespace

QString firstWebLink(const QString &text) {
	// The row shows only the start of a long text and finds its links there: the link asked for is
	// the first of those, found without reading megabytes on the window's thread at every paint.
	auto copy = shownTextPart(text);
	const auto entities = findTextEntities(copy, 0, false);
	for (const auto &entity : entities) {
		if (entity.type == EntityUrl) {
			return copy.mid(entity.offset, entity.length);
		}
	}
	return QString();
}

bool wantsLinkPreview(const HistoryItem *item) {
	const auto message = item->message();
	if (!message || item->previewRequested() || item->media() || item->type() != HistoryItemMessage) {
		return false;
	}
	if (message->type() != Xmpp::Message::Text || item->isSecurity() || item->isBurnAfterRead()) {
		return false;
	}
	return item->hasTextLinks() && !firstWebLink(message->content()).isEmpty();
}

QString linkPreviewAddress() {
	const auto server = Xmpp::server();
	if (!server || server->appSrvHost.isEmpty()) {
		return QString();
	}
	return QStringLiteral("https://") + server->appSrvHost
		+ (server->appSrvPort ? QStringLiteral(":%1").arg(server->appSrvPort) : QString()) + Pexi_app_server::ParseUrlContent;
}

void scheduleLinkPreview(const HistoryItem *item) {
	const auto history = item->history();
	if (!history) {
		return;
	}
	const_cast<HistoryItem*>(item)->setPreviewRequested(true);
	QTimer::singleShot(0, [peer = history->peerName(), id = item->id()] {
		const auto message = Xmpp::messageData()->message(id);
		const auto address = linkPreviewAddress();
		if (!message || address.isEmpty()) {
			return;
		}
		// Only the link leaves the client, percent-encoded in the form.
		const auto link = firstWebLink(message->content());
		const auto form = PexiNetWork::joinParams({ { QStringLiteral("content_url"), link } });
		const auto server = Xmpp::server();
		PexiNetWork::httpsPost(address, form, [peer, id](QNetworkReply *reply) {
			applyLinkPreviewReply(peer, id, int(reply->error()), reply->errorString(), reply->readAll());
		}, Xmpp::Server::isHostName(server->appSrvHost) ? 2 : 4);
	});
}

bool applyLinkPreviewReply(const QString &peer, const QString &itemId, int error, const QString &errorText,
	const QByteArray &body) {
	if (error != 0) {
		logFailure(QStringLiteral("%1 parse article failed: %2, %3").arg(itemId).arg(error).arg(errorText));
		return false;
	}
	const auto object = QJsonDocument::fromJson(body).object();
	if (!object.contains(QLatin1String("return_code"))) {
		logFailure(QStringLiteral("%1 parse article failed, no return code: %2").arg(itemId, replyExcerpt(body)));
		return false;
	}
	const auto code = object.value(QLatin1String("return_code")).toInt();
	if (code != 0) {
		logFailure(QStringLiteral("%1 parse article failed, return code: %2, description %3").arg(itemId).arg(code)
			.arg(object.value(QLatin1String("description")).toString().left(120)));
		return false;
	}
	const auto info = object.value(QLatin1String("article_info")).toObject();
	const auto url = info.value(QLatin1String("content_url")).toString();
	if (url.isEmpty()) {
		logFailure(QStringLiteral("%1 parse article failed, no content_url: %2").arg(itemId, replyExcerpt(body)));
		return false;
	}
	const auto message = Xmpp::messageData()->message(itemId);
	if (!message) {
		logFailure(QStringLiteral("%1 parse article failed, message no exist").arg(itemId));
		return false;
	}
	message->updateArticle(info.value(QLatin1String("title")).toString(), url,
		info.value(QLatin1String("description")).toString(), info.value(QLatin1String("title_img_url")).toString());
	const auto item = App::itemById(peer, message->uniqueId());
	if (!item) {
		logFailure(QStringLiteral("%1 parse article failed, HistoryItem no exist").arg(itemId));
		return false;
	}
	if (item->type() == HistoryItemMessage) {
		item->refreshMedia(message, true);
	}
	emit App::allHistories().itemRepaint(peer, item);
	return true;
}
