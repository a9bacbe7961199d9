#pragma once

// The conversations the application's composition root builds over the signed-in session, and the
// outgoing files over them, for a test program that builds the screens without the application:
// installed while it lives.

#include "model/conversations.h"
#include "model/outgoingfiles.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"

namespace TestSupport {

class InstalledConversations {
public:
	InstalledConversations()
	: _conversations(sessionTransport(), Xmpp::messageData(), Xmpp::peerData())
	, _files(_conversations, sessionTransport(), Xmpp::messageData(), Xmpp::peerData()) {
		Conversations::install(&_conversations);
		OutgoingFiles::install(&_files);
	}
	InstalledConversations(const InstalledConversations &) = delete;
	InstalledConversations &operator=(const InstalledConversations &) = delete;

	Conversations &get() {
		return _conversations;
	}
	OutgoingFiles &files() {
		return _files;
	}

private:
	// Each uninstalls itself when it goes, the files first.
	Conversations _conversations;
	OutgoingFiles _files;
};

} // namespace TestSupport
