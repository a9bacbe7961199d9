#pragma once

// The outcome of one request the session layer tracks: small, so that a screen that only looks at
// an outcome includes nothing else of the session.

namespace Xmpp {

// 0: answered (or sent when no answer is awaited); 1: error answer, or a send that failed when no
// answer is awaited; 2: every try ran out unanswered.
enum XmppResult {
	XmppResultSuccess = 0,
	XmppResultOk = XmppResultSuccess,
	XmppResultFailed = 1,
	XmppResultTimeout = 2,
};

} // namespace Xmpp
