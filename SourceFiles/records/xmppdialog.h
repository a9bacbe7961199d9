#pragma once

// One chat-list entry as the message store reads it.

#include <QString>

namespace Xmpp {

struct Dialog {
	QString peer;
	QString firstUnreadMessage;
	QString lastMessage; // the newest message to show; empty when none
	int unreadCount = 0;
};

} // namespace Xmpp
