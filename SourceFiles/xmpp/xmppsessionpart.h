#pragma once

// A part of the session: one family of the service's requests with their results and outcome
// signals, owned by the session manager, which repeats the signals as its own and forwards the calls
// its callers make. A part sends through the session's request frame; its requests' results are
// dropped once the part is gone.

#include "core/session_identity.h"
#include "xmppsessiontypes.h"

#include <QObject>

#include <type_traits>

class XcIq;
class XcStanza;

namespace protobuf {
class MucReviewInfo;
class MucVoteInfo;
class SelvaDirectory;
} // namespace protobuf

namespace Xmpp {

class ChatMessage;
class Group;
class Message;
class Peer;
class User;
class SliceQueue;
class XmppConfigSync;
class XmppKeyBundles;
class XmppManager;

class XmppSessionPart : public QObject {
public:
	explicit XmppSessionPart(XmppManager &session);

protected:
	XmppManager &session() const { return _session; }
	// The sibling parts a part asks.
	XmppKeyBundles &keyBundles() const;
	XmppConfigSync &configSync() const;

	// The handler of a request of this part: its outcome goes to the member, with the request read
	// as the IQ class the member takes; once the part is gone (with its session), to no one.
	template <typename Part, typename Reply>
	static XmppResultHandlerPtr replyTo(Part *part, void (Part::*member)(XmppResult, Reply*)) {
		static_assert(std::is_base_of<XmppSessionPart, Part>::value, "a reply of a session part");
		static_assert(std::is_base_of<XcStanza, Reply>::value, "a reply is read as a stanza");
		return typedReply(part, member);
	}

	// The session's request frame (XmppManager::handOver and the others).
	QString handOver(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	QString handOverBuilt(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	// True when the request manager took the IQ.
	bool sendIq(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	// Sends under the IQ's id (a new one when it has none); the id, or empty when not sent.
	QString sendIqForId(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	bool connectedFor(const char *failureText) const;
	int xmppConnectState() const;
	// The queue the session's large replies are applied from, a slice each turn.
	SliceQueue &replySlices() const;
	QString user() const;

private:
	XmppManager &_session;
};

} // namespace Xmpp
