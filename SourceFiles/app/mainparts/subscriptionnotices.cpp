/*
 * Turns four session signals into two actions: an added channel or bot goes to subscribed, which
 * posts a tips message as if it had arrived, and a removed one goes to left, which hands its
 * record to the drop callback. The awaiting-notice mark kept in the peer data decides whether a
 * notice is due.
 */
#include "app/mainparts/subscriptionnotices.h"

#include "records/xmppbot.h"
#include "records/xmppchannel.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "xmpp/xmppmanager.h"

SubscriptionNotices::SubscriptionNotices(Xmpp::XmppSessionEvents *events, Drop drop)
: _drop(std::move(drop)) {
	// Without a session nothing is connected, but subscribed and left still work when called
	// directly.
	if (!events) {
		return;
	}
	using E = Xmpp::XmppSessionEvents;
	QObject::connect(events, &E::peersSubscribedChannelsAdded, &_lifetime, [this](const QString &id) {
		subscribed(id, false);
	});
	QObject::connect(events, &E::peersSubscribedBotsAdded, &_lifetime, [this](const QString &id) {
		subscribed(id, true);
	});
	QObject::connect(events, &E::peersSubscribedChannelsRemoved, &_lifetime, [this](const QString &id) { left(id); });
	QObject::connect(events, &E::peersSubscribedBotsRemoved, &_lifetime, [this](const QString &id) { left(id); });
}

void SubscriptionNotices::subscribed(const QString &id, bool bot) {
	const auto peers = Xmpp::peerData();
	const auto peer = bot ? static_cast<Xmpp::Peer*>(peers->bot(id)) : static_cast<Xmpp::Peer*>(peers->channel(id));
	if (!peer) {
		return;
	}
	if (bot ? !peers->isBotAwaitingNotice(id) : !peers->isChannelAwaitingNotice(id)) {
		return;
	}
	// Cleared before the message is made, so a repeated signal for this id stops at the check
	// above.
	bot ? peers->clearBotAwaitingNotice(id) : peers->clearChannelAwaitingNotice(id);
	const auto tips = Xmpp::messageData()->createTipsMessage(QString(), id,
		bot ? Xmpp::Tips::BotSubscribed : Xmpp::Tips::ChannelSubscribed, id, peer->displayName(), QString(),
		QString(), false, QString(), QString(), QString());
	if (tips) {
		emit Xmpp::xmppManager()->newMessageReceived(tips);
	}
}

void SubscriptionNotices::left(const QString &id) {
	if (const auto peer = Xmpp::peerData()->peer(id); peer && _drop) {
		_drop(peer);
	}
}
