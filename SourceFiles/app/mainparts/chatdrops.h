#pragma once

// Chats deleted on the user's other devices: one named by the session, or all of them at once. Each
// goes as a chat the user deleted here goes, its stored messages too, without telling the server.

#include <QObject>

#include <functional>

namespace Xmpp {
class Peer;
class XmppSessionEvents;
} // namespace Xmpp

class ChatDrops final {
public:
	using Drop = std::function<void(Xmpp::Peer *peer)>;

	// events: the session whose deletions are followed; drop: removes one chat.
	ChatDrops(Xmpp::XmppSessionEvents *events, Drop drop);

	void dropped(const QString &peer);
	void allDropped();

private:
	Drop _drop;
	QObject _lifetime; // the session's connects end with the drops
};
