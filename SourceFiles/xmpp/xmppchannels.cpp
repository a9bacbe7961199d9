// Channel and bot requests of the session manager: searches, look-ups from cards, subscriptions and
// the article lists of channels.

#include "xmppchannels.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/channelpayloads.h"
#include "xmppbot.h"
#include "xmppchannel.h"
#include "xmppiqprotobuf.h"
#include "xmpppeers.h"
#include "xmpprequestframe.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Xmpp {
namespace {

QJsonObject articleObject(const protobuf::Article &article) {
	QJsonObject object{
		{ QStringLiteral("article_id"), QString::fromStdString(article.article_id()) },
		{ QStringLiteral("channel_inner_id"), QString::fromStdString(article.channel_inner_id()) },
		{ QStringLiteral("title"), QString::fromStdString(article.title()) },
		{ QStringLiteral("digest"), QString::fromStdString(article.digest()) },
		{ QStringLiteral("title_img_key"), QString::fromStdString(article.title_img_key()) },
		{ QStringLiteral("update_time"), qint64(article.update_time()) },
		{ QStringLiteral("channel_name"), QString::fromStdString(article.channel_name()) },
	};
	if (article.has_allow_forwarding()) {
		object.insert(QStringLiteral("allow_forwarding"), article.allow_forwarding());
	}
	return object;
}

} // namespace

// Channels.

QString XmppChannels::searchChannelByKey(const QString &key, bool exact) {
	if (!connectedFor("search channel failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new SearchChannelByKey(key), protobuf::channelQueryRequest(key, exact)),
		replyTo(this, &XmppChannels::onSearchChannel), 10, 3);
}

QString XmppChannels::searchChannelFromCard(const QString &channel) {
	if (!connectedFor("search channel failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new SearchChannelByKey(channel), protobuf::channelQueryRequestByInnerId(channel)),
		replyTo(this, &XmppChannels::onSearchChannel), 10, 3);
}

QString XmppChannels::subscribeChannel(const PeerName &channel) {
	if (!connectedFor("subscribe channel failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new SubscribeChannel(channel), protobuf::subscribeChannelRequest(channel)),
		replyTo(this, &XmppChannels::onSubscribeChannel), 10, 3);
}

QString XmppChannels::unsubscribeChannel(const PeerName &channel) {
	if (!connectedFor("unsubscribe channel failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new UnsubscribeChannel(channel), protobuf::unSubscribeChannelRequest(channel)),
		replyTo(this, &XmppChannels::onUnsubscribeChannel), 10, 3);
}

QString XmppChannels::queryChannelArticleHistory(const QString &channel, quint64 index, quint64 len) {
	if (!connectedFor("query channel article history failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new ChannelHistoryQuery(channel),
		protobuf::channelArticleHistoryQueryRequest(channel, index, len)),
		replyTo(this, &XmppChannels::onQueryChannelArticleHistoryResult), 30, 3);
}

QString XmppChannels::queryChannelTopArticle(quint64 index, quint64 len) {
	if (!connectedFor("query channel top article failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new ChannelTopArticleQuery(), protobuf::topArticleQueryRequest(index, len)),
		replyTo(this, &XmppChannels::onQueryChannelTopArticleResult), 30, 3);
}

void XmppChannels::onSearchChannel(XmppResult result, SearchChannelByKey *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("search channel failed! resultIq null"));
		return;
	}
	protobuf::ChannelQueryResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 search channel failed(%2)",
		"%1 search channel failed timeout(%2)", " search channel failed !res.has_result()", " search channel failed." });
	QStringList ids;
	if (outcome.ok()) {
		for (const auto &info : response.channels()) {
			Channel channel(QString::fromStdString(info.inner_id()));
			channel.setSaving(false);
			channel.parse(info);
			peerData()->addOrUpdateChannel(&channel, true);
			ids.append(channel.name());
		}
	}
	emit events().searchChannelResult(iq->id(), iq->key(), ids, outcome.code, outcome.info);
}

void XmppChannels::onSubscribeChannel(XmppResult result, SubscribeChannel *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("subscribe channel failed! resultIq null"));
		return;
	}
	protobuf::SubscribeChannelResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 subscribe channel failed(%2)",
		"%1 subscribe channel failed timeout(%2)", " subscribe channel failed !res.has_result()",
		" subscribe channel failed." });
	if (outcome.ok()) {
		peerData()->addSubscribedChannel(iq->channel(), true);
	}
	emit events().subscribeChannelResult(iq->channel(), outcome.code, outcome.info);
}

void XmppChannels::onUnsubscribeChannel(XmppResult result, UnsubscribeChannel *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("unsubscribe channel failed! resultIq null"));
		return;
	}
	protobuf::UnSubscribeChannelResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 unsubscribe channel failed(%2)",
		"%1 unsubscribe channel failed timeout(%2)", " unsubscribe channel failed !res.has_result()",
		" unsubscribe channel failed." });
	if (outcome.ok()) {
		peerData()->removeSubscribedChannel(iq->channel(), true);
	}
	emit events().unsubscribeChannelResult(iq->channel(), outcome.code, outcome.info);
}

void XmppChannels::onQueryChannelArticleHistoryResult(XmppResult result, ChannelHistoryQuery *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("query channel article history failed! resultIq null"));
		return;
	}
	protobuf::ChannelArticleHistoryQueryResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 query channel article history failed(%2)",
		"%1 query channel article history failed timeout(%2)", "query channel article history failed !res.has_result()",
		"query channel article history failed." });
	QStringList entries;
	qulonglong total = 0;
	if (outcome.ok()) {
		total = response.has_totalcount() ? response.totalcount() : 0;
		for (const auto &article : response.articles()) {
			entries.append(compactJson(QJsonArray{ articleObject(article) }));
		}
	}
	emit events().queryChannelArticleHistoryResult(iq->id(), iq->channel(), entries, total, outcome.code, outcome.info);
}

void XmppChannels::onQueryChannelTopArticleResult(XmppResult result, ChannelTopArticleQuery *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("query channel top article failed! resultIq null"));
		return;
	}
	protobuf::TopArticleQueryResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 query channel top article failed(%2)",
		"%1 query channel top article failed timeout(%2)", "query channel top article failed !res.has_result()",
		"query channel top article failed." });
	QString json;
	qulonglong total = 0;
	if (outcome.ok()) {
		total = response.has_totalcount() ? response.totalcount() : 0;
		QJsonArray articles;
		for (const auto &article : response.articles()) {
			articles.append(articleObject(article));
		}
		json = compactJson(articles);
	}
	emit events().queryChannelTopArticleResult(iq->id(), json, total, outcome.code, outcome.info);
}

// Bots.

QString XmppChannels::searchBotByKey(const QString &key, bool exact) {
	if (!connectedFor("search Bot failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new SearchBotByKey(key), protobuf::botQueryRequest(key, exact)),
		replyTo(this, &XmppChannels::onSearchBot), 30, 3);
}

QString XmppChannels::searchBotFromCard(const QString &bot) {
	if (!connectedFor("search Bot from card failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new SearchBotByKey(bot), protobuf::botQueryRequestByInnerId(bot)),
		replyTo(this, &XmppChannels::onSearchBot), 30, 3);
}

QString XmppChannels::subscribeBot(const PeerName &bot) {
	if (!connectedFor("subscribe bot failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new SubscribeBot(bot), protobuf::subscribeBotRequest(bot)),
		replyTo(this, &XmppChannels::onSubscribeBot), 30, 3);
}

QString XmppChannels::unsubscribeBot(const PeerName &bot) {
	if (!connectedFor("unsubscribe bot failed! xmpp disconnect")) {
		return QString();
	}
	return handOver(protobufIq(new UnsubscribeBot(bot), protobuf::unSubscribeBotRequest(bot)),
		replyTo(this, &XmppChannels::onUnsubscribeBot), 30, 3);
}

void XmppChannels::onSearchBot(XmppResult result, SearchBotByKey *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("search bot failed! resultIq null"));
		return;
	}
	protobuf::BotQueryResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 search bot failed(%2)",
		"%1 search bot failed timeout(%2)", " search bot failed !res.has_result()", " search bot failed." });
	QStringList ids;
	if (outcome.ok()) {
		for (const auto &info : response.bots()) {
			Bot bot(QString::fromStdString(info.inner_id()));
			bot.setSaving(false);
			bot.parse(info);
			peerData()->addOrUpdateBot(&bot, true);
			ids.append(bot.name());
		}
	}
	emit events().searchBotResult(iq->id(), iq->key(), ids, outcome.code, outcome.info);
}

void XmppChannels::onSubscribeBot(XmppResult result, SubscribeBot *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("subscribe bot failed! resultIq null"));
		return;
	}
	protobuf::SubscribeBotResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 subscribe bot failed(%2)",
		"%1 subscribe bot failed timeout(%2)", " subscribe bot failed !res.has_result()", " subscribe bot failed." });
	if (outcome.ok()) {
		peerData()->addSubscribedBot(iq->bot(), true);
	}
	emit events().subscribeBotResult(iq->bot(), outcome.code, outcome.info);
}

void XmppChannels::onUnsubscribeBot(XmppResult result, UnsubscribeBot *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("unsubscribe bot failed! resultIq null"));
		return;
	}
	protobuf::UnSubscribeBotResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 unsubscribe bot failed(%2)",
		"%1 unsubscribe bot failed timeout(%2)", " unsubscribe bot failed !res.has_result()",
		" unsubscribe bot failed." });
	if (outcome.ok()) {
		peerData()->removeSubscribedBot(iq->bot(), true);
	}
	emit events().unsubscribeBotResult(iq->bot(), outcome.code, outcome.info);
}

XmppChannels::XmppChannels(XmppSessionEvents &events, RequestFrame &frame) : XmppSessionPart(events, frame) {
}

} // namespace Xmpp
