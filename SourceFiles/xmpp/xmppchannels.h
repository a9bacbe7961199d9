#pragma once

// Channels and bots: searches, look-ups from cards, subscriptions and the article lists of
// channels.

#include "xmppsessionpart.h"

namespace Xmpp {

class ChannelHistoryQuery;
class ChannelTopArticleQuery;
class SearchBotByKey;
class SearchChannelByKey;
class SubscribeBot;
class SubscribeChannel;
class UnsubscribeBot;
class UnsubscribeChannel;

class XmppChannels : public XmppSessionPart {
	Q_OBJECT

public:
	XmppChannels(XmppSessionEvents &events, RequestFrame &frame);

	// Channels and bots.
	QString searchChannelByKey(const QString &key, bool exact);
	QString searchChannelFromCard(const QString &channel);
	QString subscribeChannel(const PeerName &channel);
	QString unsubscribeChannel(const PeerName &channel);
	QString queryChannelArticleHistory(const QString &channel, quint64 index, quint64 len);
	QString queryChannelTopArticle(quint64 index, quint64 len);
	QString searchBotByKey(const QString &key, bool exact);
	QString searchBotFromCard(const QString &bot);
	QString subscribeBot(const PeerName &bot);
	QString unsubscribeBot(const PeerName &bot);

private:
	// Request outcomes, each with its request as the class it was sent as.
	void onSearchChannel(Xmpp::XmppResult result, SearchChannelByKey *iq);
	void onSubscribeChannel(Xmpp::XmppResult result, SubscribeChannel *iq);
	void onUnsubscribeChannel(Xmpp::XmppResult result, UnsubscribeChannel *iq);
	void onQueryChannelArticleHistoryResult(Xmpp::XmppResult result, ChannelHistoryQuery *iq);
	void onQueryChannelTopArticleResult(Xmpp::XmppResult result, ChannelTopArticleQuery *iq);
	void onSearchBot(Xmpp::XmppResult result, SearchBotByKey *iq);
	void onSubscribeBot(Xmpp::XmppResult result, SubscribeBot *iq);
	void onUnsubscribeBot(Xmpp::XmppResult result, UnsubscribeBot *iq);
};

} // namespace Xmpp
