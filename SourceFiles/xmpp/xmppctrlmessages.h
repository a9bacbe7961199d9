#pragma once

// Server receipts and control messages: receipts, remote destruction and call control.
//
// Every receive constructor takes the peer from the stanza's address, never from what the sender
// wrote into the body or the properties, and isAuthorised() says whether the sender may ask for
// what the stanza asks: the handler acts only on authorised ones.

#include "xmppmessages.h"

#include <QJsonObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVariantList>

namespace Xmpp {

// Prefix shared by the service's extension namespaces: serviceNamespacePrefix() of the deployment
// (xmppdeployment.h), never built in.

class AckMessage : public XcMessage {
public:
	AckMessage();
	~AckMessage() override;

	QString receivedId() const { return _receivedId; }
	void setReceivedId(const QString &id) { _receivedId = id; }
	QString timestamp() const { return _timestamp; }

	void parse(const QDomElement &element) override;
	void toXml(QXmlStreamWriter *writer) const override;

	// A receipt from the server: a "received" child in the server-receipts namespace, from the
	// server itself or its receipt service. Anything else (a peer's delivery receipt) is not one.
	// For a QDomElement or an XcNode.
	template <typename Element>
	static bool isServerReceipt(const Element &element);

private:
	QString _receivedId;
	QString _timestamp;
};

class CtrlMessage : public ChatMessage {
public:
	CtrlMessage();
	explicit CtrlMessage(QSharedPointer<ChatMessage> received);

	QString peer() const { return _peer; }
	QString sender() const { return _sender; }
	QStringList messageIds() const { return _messageIds; }
	// Whether the stanza's sender may ask for this; false for every stanza built here.
	bool isAuthorised() const { return _authorised; }
	// Whether an authorised stanza may change this stored message: only messages of the peer's own
	// conversation (a receipt from u2 cannot mark messages sent to u9).
	bool concerns(const Message *message) const;

protected:
	void setPeer(const QString &peer) { _peer = peer; }
	void setSender(const QString &sender) { _sender = sender; }
	void setMessageIds(const QStringList &ids) { _messageIds = ids; }
	void setAuthorised(bool authorised) { _authorised = authorised; }

	// Builders: kind, addresses, times.
	void build(const QString &kind, const QString &to, XcMessage::Type type = XcMessage::Chat);
	void stampTimes(bool withTime = true);
	// Puts the target id in "message.prop.id" and gives the stanza an id of its own.
	void targetId(const QString &messageId);
	// Received one-to-one form: ids from the body; the partner is the sender, or "with" when the
	// user's own other device sent it. Authorised when it comes from a user address.
	void readOneToOne();
	QJsonObject bodyObject() const;
	// The bare sender address and its parts.
	QString senderUser() const;

private:
	QString _peer;
	QString _sender;
	QStringList _messageIds;
	bool _authorised = false;
};

// A receipt of one message of a one-to-one chat; the kinds differ only by their word and by the
// address form of the customer-service account.
class OneToOneReceiptMessage : public CtrlMessage {
protected:
	// The device the message came from is read from the store unless given.
	OneToOneReceiptMessage(const QString &kind, bool customerForm, const QString &peer, const QString &messageId,
		const QString *sourceDevice = nullptr);
	explicit OneToOneReceiptMessage(QSharedPointer<ChatMessage> received);
};

class RecvReceiptMessage : public OneToOneReceiptMessage {
public:
	RecvReceiptMessage(const QString &peer, const QString &messageId);
	// Of a message at hand: its device is not read from the store again.
	RecvReceiptMessage(const QString &peer, const QString &messageId, const QString &sourceDevice);
	explicit RecvReceiptMessage(QSharedPointer<ChatMessage> received) : OneToOneReceiptMessage(received) {}
};

class ReadReceiptMessage : public OneToOneReceiptMessage {
public:
	ReadReceiptMessage(const QString &peer, const QString &messageId);
	explicit ReadReceiptMessage(QSharedPointer<ChatMessage> received) : OneToOneReceiptMessage(received) {}
};

class BurnReceiptMessage : public OneToOneReceiptMessage {
public:
	BurnReceiptMessage(const QString &peer, const QString &messageId);
	explicit BurnReceiptMessage(QSharedPointer<ChatMessage> received) : OneToOneReceiptMessage(received) {}
};

// Group receipts come only from the group status service.
class GroupReceiptMessage : public CtrlMessage {
protected:
	GroupReceiptMessage() = default;
	explicit GroupReceiptMessage(QSharedPointer<ChatMessage> received, bool idList);
	void buildGroup(const QString &kind, const QString &room, const QStringList &messageIds);
};

class GroupReadReceiptMessage : public GroupReceiptMessage {
public:
	GroupReadReceiptMessage(const QString &room, const QStringList &messageIds);
	explicit GroupReadReceiptMessage(QSharedPointer<ChatMessage> received);
};

class GroupBurnReceiptMessage : public GroupReceiptMessage {
public:
	GroupBurnReceiptMessage(const QString &room, const QStringList &messageIds);
	explicit GroupBurnReceiptMessage(QSharedPointer<ChatMessage> received);
};

class GroupSomeoneReadReceiptMessage : public GroupReceiptMessage {
public:
	explicit GroupSomeoneReadReceiptMessage(QSharedPointer<ChatMessage> received);
};

class GroupAllReadReceiptMessage : public GroupReceiptMessage {
public:
	explicit GroupAllReadReceiptMessage(QSharedPointer<ChatMessage> received);
};

class GroupSomeoneBurnReceiptMessage : public GroupReceiptMessage {
public:
	explicit GroupSomeoneBurnReceiptMessage(QSharedPointer<ChatMessage> received);
};

class GroupAllBurnReceiptMessage : public GroupReceiptMessage {
public:
	explicit GroupAllBurnReceiptMessage(QSharedPointer<ChatMessage> received);
};

class GroupAddMsgToAttentionMessage : public CtrlMessage {
public:
	GroupAddMsgToAttentionMessage(const QString &room, const QString &messageId);
};

// Remote destruction. A request may only destroy messages of the requester's own conversation:
// mayDestroy() tells for a stored message.
class RemoteDestroyMessage : public CtrlMessage {
public:
	RemoteDestroyMessage(const QString &peer, const QString &messageId);
	explicit RemoteDestroyMessage(QSharedPointer<ChatMessage> received);
	bool mayDestroy(const Message *message) const;
};

class BulkRemoteDestroyMessage : public CtrlMessage {
public:
	BulkRemoteDestroyMessage(const QString &peer, const QStringList &messageIds);
	explicit BulkRemoteDestroyMessage(QSharedPointer<ChatMessage> received);
	bool mayDestroy(const Message *message) const;
};

class JidRemoteDestroyMessage : public CtrlMessage {
public:
	explicit JidRemoteDestroyMessage(const QString &peer);
	explicit JidRemoteDestroyMessage(QSharedPointer<ChatMessage> received);
	QString destroyTime() const { return _destroyTime; }

private:
	QString _destroyTime;
};

class GroupRemoteDestroyMessage : public CtrlMessage {
public:
	GroupRemoteDestroyMessage(const QString &room, const QStringList &messageIds);
};

class RoomRemoteDestroyMessage : public CtrlMessage {
public:
	explicit RoomRemoteDestroyMessage(const QString &room);
	explicit RoomRemoteDestroyMessage(QSharedPointer<ChatMessage> received);
};

class DestroyReceiptMessage : public CtrlMessage {
public:
	DestroyReceiptMessage(const QString &peer, const QString &messageId, const QString &requestId);
};

class BulkDestroyReceiptsMessage : public CtrlMessage {
public:
	BulkDestroyReceiptsMessage(const QString &peer, const QStringList &messageIds, const QString &requestId);
	explicit BulkDestroyReceiptsMessage(QSharedPointer<ChatMessage> received);
};

class JidDestroyReceiptsMessage : public CtrlMessage {
public:
	explicit JidDestroyReceiptsMessage(QSharedPointer<ChatMessage> received);
	QString destroyTime() const { return _destroyTime; }

private:
	QString _destroyTime;
};

class GroupDestroyReceiptMessage : public CtrlMessage {
public:
	GroupDestroyReceiptMessage(const QString &room, const QString &messageId, const QString &requestId);
};

class RoomDestroyReceiptMessage : public CtrlMessage {
public:
	RoomDestroyReceiptMessage(const QString &room, const QString &sender, const QString &requestId);
};

class CipherTextDestroyMessage : public ChatMessage {
public:
	explicit CipherTextDestroyMessage(QSharedPointer<ChatMessage> received);
};

// Call control. Authorised only when the caller named in the body (by id or SIP address) is the
// stanza's sender, and the body holds no more than a call can (its members and their texts): a body
// past that is not read.
class VoipMessage : public CtrlMessage {
public:
	QString callId() const { return _callId; }
	QString caller() const { return _caller; }
	QVariantList callees() const { return _callees; }

protected:
	VoipMessage() = default;
	explicit VoipMessage(QSharedPointer<ChatMessage> received);
	void buildVoip(const QString &kind, const QString &peer, QJsonObject body);
	// Read within the bounds, with its call, from a user of the own server (sender).
	bool fromDomainFor(const QString &sender) const;

	bool _bounded = true;
	QString _callId;
	QString _caller;
	QVariantList _callees;
};

class VoipCallMessage : public VoipMessage {
public:
	// pin: the meeting room's (a secret: only in the body, never in a log), left out when empty.
	VoipCallMessage(const QString &peer, const QString &callId, const QString &subject, const QString &caller,
		const QVariantList &callees, bool video, bool conference, const QString &pin = QString());
	explicit VoipCallMessage(QSharedPointer<ChatMessage> received);
	QString subject() const { return _subject; }
	bool isVideo() const { return _video; }
	bool isConference() const { return _conference; }
	QString pin() const { return _pin; }

private:
	QString _subject;
	QString _pin;
	bool _conference = false;
	bool _video = false;
};

class VoipKickMessage : public VoipMessage {
public:
	VoipKickMessage(const QString &peer, const QString &callId, const QString &caller, const QVariantList &callees);
	explicit VoipKickMessage(QSharedPointer<ChatMessage> received);
};

class VoipAudioCtrlMessage : public VoipMessage {
public:
	VoipAudioCtrlMessage(const QString &peer, const QString &callId, const QString &caller,
		const QVariantList &callees, bool outputSwitch);
	explicit VoipAudioCtrlMessage(QSharedPointer<ChatMessage> received);
	bool outputSwitch() const { return _outputSwitch; }

private:
	bool _outputSwitch = false;
};

class VoipVideoCtrlMessage : public VoipMessage {
public:
	VoipVideoCtrlMessage(const QString &peer, const QString &callId, const QString &caller,
		const QVariantList &callees, bool outputSwitch);
	explicit VoipVideoCtrlMessage(QSharedPointer<ChatMessage> received);
	bool outputSwitch() const { return _outputSwitch; }

private:
	bool _outputSwitch = false;
};

// A member telling the meeting's others that it is in the meeting's room under its own id: what the
// chat service vouches for (the sender is the server's), so that the others show that member under
// its name. answer: sent back to a member who told it, which is not answered again. feed: the tag of
// the member's join, which its streams in the room carry (left out when empty; one that is not 1-32
// letters and digits is read as none).
class VoipJoinMessage : public VoipMessage {
public:
	VoipJoinMessage(const QString &peer, const QString &callId, const QString &caller, const QVariantList &callees,
		bool answer, const QString &feed = QString());
	explicit VoipJoinMessage(QSharedPointer<ChatMessage> received);
	bool isAnswer() const { return _answer; }
	QString feed() const { return _feed; }

private:
	bool _answer = false;
	QString _feed;
};

// A member whose id is taken in the meeting's room asking for its place: the room's host puts out
// whoever is there under the sender's id and keeps the place for the join that feed tags (whose
// display names it), and the sender's own other session in the room leaves for this one. The sender
// asks for its own id alone (the server tells who sends). feed as in VoipJoinMessage.
class VoipPlaceMessage : public VoipMessage {
public:
	VoipPlaceMessage(const QString &peer, const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &feed = QString());
	explicit VoipPlaceMessage(QSharedPointer<ChatMessage> received);
	QString feed() const { return _feed; }

private:
	QString _feed;
};

// The request that remoteDestroyMessages sends for a peer and ids; null for a peer that is neither
// a user nor a room.
CtrlMessage *remoteDestroyRequest(const QString &peer, const QStringList &messageIds);

} // namespace Xmpp
