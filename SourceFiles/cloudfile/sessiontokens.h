#pragma once

// The cloud transfers get their upload tokens from the signed-in session: the token back end's
// token through a callback, the chunked back end's file id and chunk ids through the relayed
// signals of cloudEvents().

namespace Xmpp {
class XmppManager;
} // namespace Xmpp

namespace cloudFile {

// Points the upload-token hooks at the session manager and relays its answers to the transfers.
// A null session, or one that is gone, refuses every request at once. Calling it again for the
// same session changes nothing.
void connectSessionUploadTokens(Xmpp::XmppManager *session);

} // namespace cloudFile
