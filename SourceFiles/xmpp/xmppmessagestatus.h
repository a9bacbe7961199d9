#pragma once

// Requests about messages that already exist: the server's status of one message, group read
// status, the files of a conversation kept by the server, the clearing of local history before a
// sequence number and the last activity of a user.

#include "xmppsessionpart.h"

namespace Xmpp {

class CloudFileQuery;
class Message;

// The id of the cloud disk chat's welcome text, which this program makes at the first sign-in
// and the server never holds.
QString cloudWelcomeId();
// That text (also one made before it had its own id: a message the chat received with no
// number): no clear of the server's older messages of the chat takes it.
bool isCloudWelcome(const PeerName &peer, const Message *message);

class GroupMessageStatusIq;
class PublicPeerQuery;

class XmppMessageStatus : public XmppSessionPart {
	Q_OBJECT

public:
	XmppMessageStatus(XmppSessionEvents &events, RequestFrame &frame);

	// Message status, session files and history clearing.
	void clearPeerMsgsBeforeSeqno(const PeerName &peer, SeqNo seqNo);
	// The same, the message of that number included.
	void clearPeerMsgsUpToSeqno(const PeerName &peer, SeqNo seqNo);
	// A page of a chat's files; returns the request id (empty when nothing was sent) and ends in one
	// of sessionFileQueryReceived or sessionFileQueryFailed carrying that id.
	QString querySessionFiles(const PeerName &peer, int contentType, quint64 index, quint64 length,
		const QString &filter);
	bool queryLastActivity(const PeerName &user);
	// The files of a chat in the cloud store, largest first; the filter is not sent, only given
	// back. Returns the request id (empty when nothing was sent); ends in one of the two signals.
	QString querySingleFile(const PeerName &peer, quint64 index, quint64 len, const QString &filter);

	// Who of a group read a message of ours; the outcome comes as groupMessageStatusFetched.
	QString fetchGroupMessageStatus(const QString &group, const QString &messageId);

private:
	// The stored messages of the chat before the one numbered seqNo (and it, withAnchor), by their
	// chain; nothing when no message has that number.
	void clearPeerMsgs(const PeerName &peer, SeqNo seqNo, bool withAnchor);

public slots:
	void updateMsgStatusFromServer(int status, Xmpp::Message *message);

private:
	// Request outcomes, each with its request as the class it was sent as.
	void onQuerySingleFileResult(Xmpp::XmppResult result, CloudFileQuery *iq);
	void onGroupMessageStatusFetched(Xmpp::XmppResult result, GroupMessageStatusIq *iq);
	void onQuerySingleSessionFile(Xmpp::XmppResult result, PublicPeerQuery *iq);
	void onQueryGroupSessionFile(Xmpp::XmppResult result, CloudFileQuery *iq);
};

} // namespace Xmpp
