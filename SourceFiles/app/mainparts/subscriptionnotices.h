#pragma once

// The channels and bots the user subscribes to and leaves: a newly subscribed one's chat gets a
// notice once per subscription, and a left one's chat is dropped.

#include <QObject>

#include <functional>

namespace Xmpp {
class Peer;
class XmppSessionEvents;
} // namespace Xmpp

class SubscriptionNotices final {
public:
	using Drop = std::function<void(Xmpp::Peer *peer)>;

	// events: the session whose subscriptions are followed; drop: removes a chat left.
	SubscriptionNotices(Xmpp::XmppSessionEvents *events, Drop drop);

	void subscribed(const QString &id, bool bot);
	void left(const QString &id);

private:
	Drop _drop;
	QObject _lifetime; // the session's connects end with the notices
};
