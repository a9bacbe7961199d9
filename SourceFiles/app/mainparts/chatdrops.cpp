/*
 * Turns the session's deletion signals into calls of the drop callback, once for a single named
 * peer or for each peer that the conversations' reset returns.
 */
#include "app/mainparts/chatdrops.h"

#include "model/conversations.h"
#include "records/xmpppeers.h"
#include "xmpp/xmppsessionevents.h"

ChatDrops::ChatDrops(Xmpp::XmppSessionEvents *events, Drop drop)
: _drop(std::move(drop)) {
	if (!events) {
		return;
	}
	using E = Xmpp::XmppSessionEvents;
	QObject::connect(events, &E::deleteSessionReceived, &_lifetime, [this](const QString &peer) { dropped(peer); });
	QObject::connect(events, &E::deleteAllDialog, &_lifetime, [this] { allDropped(); });
}

void ChatDrops::dropped(const QString &peer) {
	if (const auto record = Xmpp::peerData()->peer(peer); record && _drop) {
		_drop(record);
	}
}

void ChatDrops::allDropped() {
	// The conversations forget every chat but the user's own; their rows and screens go here.
	for (const auto peer : Conversations::current().resetAllChats()) {
		// The conversations are reset even without a callback; only the handing over is skipped.
		if (_drop) {
			_drop(peer);
		}
	}
}
