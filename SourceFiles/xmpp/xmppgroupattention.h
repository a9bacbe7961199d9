#pragma once

// Group attention and top messages: pages of a group's attention messages, marks and confirmations,
// and the unconfirmed top messages.

#include "xmppsessionpart.h"

namespace Xmpp {

class GroupAttentionMsgSetIQ;
class GroupAttentionMsgsGetIQ;
class GroupTopMsgConfirmIQ;
class GroupTopMsgsGetIQ;

class XmppGroupAttention : public XmppSessionPart {
	Q_OBJECT

public:
	XmppGroupAttention(XmppSessionEvents &events, RequestFrame &frame);

	// Group attention and top messages. Each request returns its id (empty when nothing was sent) and
	// ends in one outcome signal with that id; error codes are -1 (error answer or unreadable reply),
	// -2 (no answer) or the server's. Marks and confirmations change locally only when the server
	// pushes them from the group's room (onGroupAttentionMsgsSet, onGroupTopMsgsConfrim).
	QString getGroupAttentionMsgs(const PeerName &group, quint64 seqNo, int count);
	QString setGroupAttentionMsgs(const PeerName &group, quint64 seqNo, bool mark);
	QString confirmGroupTopMsgs(const PeerName &group, const QList<quint64> &seqNos);
	QString getGroupTopMsgs(const PeerName &group, SeqNo seqNo, int count);

public slots:
	void onGroupAttentionMsgsSet(QString peer, QList<quint64> seqNos, bool set);
	void onGroupTopMsgsConfrim(QString peer, QList<quint64> seqNos);

private:
	// Request outcomes, each with its request as the class it was sent as.
	void onGetGroupAttentionMsgsResult(Xmpp::XmppResult result, GroupAttentionMsgsGetIQ *iq);
	void onSetGroupAttentionMsgsResult(Xmpp::XmppResult result, GroupAttentionMsgSetIQ *iq);
	void onConfirmGroupTopMsgsResult(Xmpp::XmppResult result, GroupTopMsgConfirmIQ *iq);
	void onGetGroupTopMsgsResult(Xmpp::XmppResult result, GroupTopMsgsGetIQ *iq);
};

} // namespace Xmpp
