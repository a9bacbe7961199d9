#pragma once

// The cloud transfers' session host answered by the signed-in session: its access token, the
// application server of its configuration and its upload tokens (the token back end's through a
// callback, the chunked back end's through the relayed signals of cloudEvents()).

namespace Xmpp {
class XmppManager;
} // namespace Xmpp

namespace cloudFile {

// Installs the host answering from the session manager. A null session, or one that is gone,
// answers as "no session" (every token request refused at once). Calling it again for the same
// session changes nothing.
void installSessionHost(Xmpp::XmppManager *session);

} // namespace cloudFile
