#pragma once

// Channels and bots: searches, look-ups from cards, subscriptions and the article lists of
// channels.

#include "xmppsessionpart.h"

namespace Xmpp {

class XmppChannels : public XmppSessionPart {
	Q_OBJECT

public:
	explicit XmppChannels(XmppManager &session);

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

public slots:
	void onSearchChannel(Xmpp::XmppResult result, XcStanza *stanza);
	void onSubscribeChannel(Xmpp::XmppResult result, XcStanza *stanza);
	void onUnsubscribeChannel(Xmpp::XmppResult result, XcStanza *stanza);
	void onQueryChannelArticleHistoryResult(Xmpp::XmppResult result, XcStanza *stanza);
	void onQueryChannelTopArticleResult(Xmpp::XmppResult result, XcStanza *stanza);
	void onSearchBot(Xmpp::XmppResult result, XcStanza *stanza);
	void onSubscribeBot(Xmpp::XmppResult result, XcStanza *stanza);
	void onUnsubscribeBot(Xmpp::XmppResult result, XcStanza *stanza);

signals:
	void searchChannelResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info);
	void subscribeChannelResult(QString channelName, int errorCode, QString info);
	void unsubscribeChannelResult(QString channelName, int errorCode, QString info);
	void queryChannelArticleHistoryResult(QString id, QString channelName, QStringList articleContent,
		qulonglong total, int errorcode, QString info);
	void queryChannelTopArticleResult(QString id, QString articlesJson, qulonglong total, int errorcode, QString info);
	void searchBotResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info);
	void subscribeBotResult(QString botName, int errorCode, QString info);
	void unsubscribeBotResult(QString botName, int errorCode, QString info);
};

} // namespace Xmpp
