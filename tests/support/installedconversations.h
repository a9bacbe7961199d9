#pragma once

// The conversations the application's composition root builds over the signed-in session, for a
// test program that builds the screens without the application: installed while it lives.

#include "model/conversations.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"

namespace TestSupport {

class InstalledConversations {
public:
	InstalledConversations() : _conversations(sessionTransport(), Xmpp::messageData(), Xmpp::peerData()) {
		Conversations::install(&_conversations);
	}
	InstalledConversations(const InstalledConversations &) = delete;
	InstalledConversations &operator=(const InstalledConversations &) = delete;

	Conversations &get() {
		return _conversations;
	}

private:
	Conversations _conversations; // uninstalls itself when it goes
};

} // namespace TestSupport
