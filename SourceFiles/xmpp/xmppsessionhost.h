#pragma once

// What the session manager answers for itself to the parts it owns: the sign-in's state and its
// steps (going online, giving up, what follows the changed chats). The manager implements it; a
// part is handed it instead of the manager, so that none of them needs the manager's header.

#include <QString>

namespace Xmpp {

class XmppSessionHost {
public:
	// Between the stream coming up and the session going online.
	virtual bool signingIn() const = 0;
	// Ends a sign-in whose step failed for good, with the text of key reason for the user.
	virtual void abandonLogin(const char *reason) = 0;
	virtual void setPexiConnectState(int state) = 0;
	virtual bool online() = 0;
	// The changed-session list is applied: the sign-in's steps after it.
	virtual void sessionListApplied(bool ownSession, const QString &requestId) = 0;

protected:
	~XmppSessionHost() = default;
};

} // namespace Xmpp
