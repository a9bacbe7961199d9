#pragma once

// A part of the session: one family of the service's requests with their results, owned by the
// session manager, which forwards the calls its callers make. A part emits its outcomes as the
// session's (XmppSessionEvents, the manager's base) and sends through the session's request frame;
// the sibling parts it asks come in through its constructor. Its requests' results are dropped once
// the part is gone.

#include "core/session_identity.h"
#include "xmppsessionevents.h"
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
class RequestFrame;
class SliceQueue;
class User;

class XmppSessionPart : public QObject {
public:
	XmppSessionPart(XmppSessionEvents &events, RequestFrame &frame);

protected:
	// The session's outcomes, which the part emits itself.
	XmppSessionEvents &events() const { return _events; }
	RequestFrame &frame() const { return _frame; }

	// The handler of a request of this part: its outcome goes to the member, with the request read
	// as the IQ class the member takes; once the part is gone (with its session), to no one.
	template <typename Part, typename Reply>
	static XmppResultHandlerPtr replyTo(Part *part, void (Part::*member)(XmppResult, Reply*)) {
		static_assert(std::is_base_of<XmppSessionPart, Part>::value, "a reply of a session part");
		static_assert(std::is_base_of<XcStanza, Reply>::value, "a reply is read as a stanza");
		return typedReply(part, member);
	}

	// The request frame's (xmpprequestframe.h).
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
	XmppSessionEvents &_events;
	RequestFrame &_frame;
};

} // namespace Xmpp
