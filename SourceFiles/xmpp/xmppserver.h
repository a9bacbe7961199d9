#pragma once

// The discovered server configuration. For now only what the message layer addresses with.

#include <QString>

namespace Xmpp {

struct XmppServer {
	QString domain; // XMPP domain of every message and control-message address
};

// A copy of the process-wide configuration; safe from any thread.
XmppServer xmppServer();
void setXmppServer(const XmppServer &server);

} // namespace Xmpp
