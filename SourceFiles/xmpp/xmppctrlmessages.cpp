/*
 * Builds the control messages this client sends and reads those it receives: receipts, requests to
 * destroy messages with the answers to them, and call or meeting signalling. Constructors taking
 * plain values fill in address, kind, body and times. Those taking a received message copy its
 * fields, read peer and ids from them and then decide whether its sender is authorised;
 * CipherTextDestroyMessage instead answers the message it is given. Later steps lean on earlier
 * ones: the body must be set before bodyObject() is asked, and a derived constructor may replace
 * the authorisation its base decided. The addresses and sender checks share the domain of the
 * current server settings.
 */
#include "xmppctrlmessages.h"

#include "core/constants.h"
#include "core/session_identity.h"
#include "xmppserver.h"
#include "xmpputils.h"

#include <QDateTime>
#include <QDomElement>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QLocale>
#include <QXmlStreamWriter>

#include <algorithm>

namespace Xmpp {
namespace {

QString domain() {
	return xmppServer().domain;
}

QString bareOf(const QString &jid) {
	const int slash = jid.indexOf('/');
	return slash < 0 ? jid : jid.left(slash);
}

// A service address has no "@" and counts as a domain whole, so "remotedestroy.example.org" is not
// mistaken for "example.org".
QString domainOf(const QString &jid) {
	const QString bare = bareOf(jid);
	const int at = bare.indexOf('@');
	return at < 0 ? bare : bare.mid(at + 1);
}

QString userAddress(const QString &peer) {
	return peer + '@' + domain();
}

QString roomAddress(const QString &room) {
	return room + QLatin1String("@conference.") + domain();
}

QString remoteDestroyAddress(const QString &peer) {
	return peer + QLatin1String("@remotedestroy.") + domain();
}

QString groupStatusService() {
	return QLatin1String("mucmessagestatus.") + domain();
}

QString groupRemoteDestroyService() {
	return QLatin1String("gremotedestroy.") + domain();
}

QString compactJson(const QJsonObject &object) {
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Goes through QVariant so that a number in the list becomes text, where QJsonValue::toString()
// would give an empty string. A value that is no array gives an empty list.
QStringList textList(const QJsonValue &value) {
	QStringList result;
	for (const auto &item : value.toArray()) {
		result.append(item.toVariant().toString());
	}
	return result;
}

// Where the stored message came from, for the receipt's "with_divice".
QString sourceDeviceOf(const QString &messageId) {
	return Message::valueByIDAndValueName(messageId, QStringLiteral("sourceDevice"), false).toString();
}

// The domain must be known: with none set, an empty sender address would otherwise compare equal
// to it and pass.
bool fromUserDomain(const QString &from) {
	return !domain().isEmpty() && domainOf(from) == domain();
}

} // namespace

// Server receipts.

AckMessage::AckMessage() = default;
AckMessage::~AckMessage() = default;

void AckMessage::parse(const QDomElement &element) {
	XcStanza::parse(element);
	// With no "received" child this is a null element, whose attributes read as empty, so both
	// fields end up empty.
	const QDomElement received = element.firstChildElement(QStringLiteral("received"));
	_receivedId = received.attribute(QStringLiteral("id"));
	_timestamp = received.attribute(QStringLiteral("timestamp"));
}

void AckMessage::toXml(QXmlStreamWriter *writer) const {
	writer->writeStartElement(QStringLiteral("message"));
	// Two ids are written: this stanza's own, made up here when none was set, and inside
	// "received" the id of the message being acknowledged. The made-up id is not kept, so writing
	// the same object twice gives two different stanza ids.
	const QString stanzaId = id().isEmpty() ? generateUuid() : id();
	writer->writeAttribute(QStringLiteral("id"), stanzaId);
	writer->writeAttribute(QStringLiteral("to"), QLatin1String("serverreceipts.") + domain());
	writer->writeStartElement(QStringLiteral("received"));
	writer->writeAttribute(QStringLiteral("xmlns"),
		serviceNamespacePrefix() + QLatin1String("/protocol/xmpp/extend/server-receipts"));
	writer->writeAttribute(QStringLiteral("id"), _receivedId);
	writer->writeEndElement();
	writer->writeEndElement();
}

// Tells a server's receipt from other stanzas by its child's namespace and by its sender. It is a
// template so that a DOM element and an XcNode are judged by the same rules.
template <typename Element>
bool AckMessage::isServerReceipt(const Element &element) {
	const auto received = element.firstChildElement(QStringLiteral("received"));
	if (received.isNull()) {
		return false;
	}
	const QString ns = serviceNamespacePrefix() + QLatin1String("/protocol/xmpp/extend/server-receipts");
	// The namespace is looked for in both places because a DOM parsed without namespace processing
	// has no namespaceURI() and keeps "xmlns" as a plain attribute.
	if (received.namespaceURI() != ns && received.attribute(QStringLiteral("xmlns")) != ns) {
		return false;
	}
	const QString from = bareOf(element.attribute(QStringLiteral("from")));
	// A stanza without "from" counts as the server's own, as XMPP lets the server leave it out on
	// a client's stream. The comparison is on the bare address, so a resource does not matter.
	return from.isEmpty() || from == domain() || from == QLatin1String("serverreceipts.") + domain();
}
// The template's body is in this source file, so each element type that callers elsewhere use must
// be instantiated here or the link fails.
template bool AckMessage::isServerReceipt(const QDomElement &);
template bool AckMessage::isServerReceipt(const XcNode &);

// Control messages.

CtrlMessage::CtrlMessage() {
	setMessageType(kMsgTypeCtrl);
}

// Copies just the fields the readers need, not the stanza id or the type. A null message leaves
// them unset, and the derived constructors then read an empty sender and body.
CtrlMessage::CtrlMessage(QSharedPointer<ChatMessage> received) : CtrlMessage() {
	if (!received) {
		return;
	}
	setFrom(received->from());
	setTo(received->to());
	setWith(received->with());
	setCtrlMsgType(received->ctrlMsgType());
	setUniqueId(received->uniqueId());
	setBody(received->body());
	setTimestamp(received->timestamp());
}

// The gate before a stored message is touched: the control message must be authorised and the
// stored one must belong to its peer's chat. An empty peer is refused first, or it would match
// messages whose with() is empty.
bool CtrlMessage::concerns(const Message *message) const {
	return _authorised && message && !_peer.isEmpty() && message->with() == _peer;
}

void CtrlMessage::build(const QString &kind, const QString &to, XcMessage::Type type) {
	setType(type);
	setTo(to);
	setCtrlMsgType(kind);
}

void CtrlMessage::stampTimes(bool withTime) {
	const QDateTime now = QDateTime::currentDateTime();
	if (withTime) {
		// The text changes once a second: written out for each receipt of a burst, it took a tenth
		// of the receipt's making.
		thread_local qint64 second = -1;
		// Kept per thread with its second, so no lock is needed; -1 makes the first call fill it.
		// Two receipts at 10:00:05.100 and 10:00:05.900 share this text, while their millisecond
		// timestamps below differ by 800.
		thread_local QString text;
		if (const auto current = now.toSecsSinceEpoch(); current != second) {
			second = current;
			text = QLocale::system().toString(now, QStringLiteral("ddd MMM d hh:mm:ss yyyy"));
		}
		setTime(text);
	}
	setTimestamp(QString::number(now.toMSecsSinceEpoch()));
}

// The unique id names the message acted on, while the stanza gets a fresh id, so that two control
// messages about the same message can still be told apart.
void CtrlMessage::targetId(const QString &messageId) {
	setUniqueId(messageId);
	setId(generateUuid());
}

// Parses the body anew at each call, so keep the result when reading several keys. An empty,
// broken or non-object body gives an empty object, and lookups in it then find nothing.
QJsonObject CtrlMessage::bodyObject() const {
	if (body().isEmpty()) {
		return QJsonObject();
	}
	const QJsonDocument document = QJsonDocument::fromJson(body().toUtf8());
	return document.isObject() ? document.object() : QJsonObject();
}

QString CtrlMessage::senderUser() const {
	return userFromJid(from());
}

// Reads the form whose whole body is one message id, and finds the chat it belongs to.
void CtrlMessage::readOneToOne() {
	setMessageIds({ body() });
	const QString customer = customerServerName();
	// The name must not be empty, or the prefix looked for would be a lone dot. The return keeps
	// the rule for ordinary users below from replacing what was set here.
	if (!customer.isEmpty() && from().startsWith(customer + '.')) {
		setPeer(firstDotPart(from()));
		setAuthorised(true);
		return;
	}
	// A message from this very account comes from another of its devices, so its sender is not the
	// chat: the peer is then read from with(). For a message from anyone else the sender is the
	// peer.
	const QString s = senderUser();
	setPeer(s == Xmpp::self() ? userFromJid(with()) : s);
	setAuthorised(fromUserDomain(from()) && !peer().isEmpty());
}

namespace {

QString receiptAddress(const QString &peer, bool customerForm) {
	const QString customer = customerServerName();
	if (customerForm && !customer.isEmpty() && peer.contains(customer)) {
		return peer + '.' + domain();
	}
	return userAddress(peer);
}

} // namespace

OneToOneReceiptMessage::OneToOneReceiptMessage(const QString &kind, bool customerForm, const QString &peer,
		const QString &messageId, const QString *sourceDevice) {
	const PropertiesBatch batch(*this);
	const QString to = receiptAddress(peer, customerForm);
	setTo(to);
	setType(XcMessage::Chat);
	setCtrlMsgType(kind);
	setBody(messageId);
	setWith(to);
	// A null pointer means the caller does not know the device, and the stored message is looked
	// up. An empty text that is pointed to counts as known and is sent as it is, with no lookup.
	setWithDevice(sourceDevice ? *sourceDevice : sourceDeviceOf(messageId));
	stampTimes();
	setPeer(peer);
	setMessageIds({ messageId });
}

OneToOneReceiptMessage::OneToOneReceiptMessage(QSharedPointer<ChatMessage> received) : CtrlMessage(received) {
	readOneToOne();
}

RecvReceiptMessage::RecvReceiptMessage(const QString &peer, const QString &messageId)
: OneToOneReceiptMessage(kCtrlRecvReceipts, true, peer, messageId) {
}

// For callers that have the source device at hand, which saves a lookup per receipt. The base uses
// the pointer only while it is constructed, so the caller's text need not live on.
RecvReceiptMessage::RecvReceiptMessage(const QString &peer, const QString &messageId, const QString &sourceDevice)
: OneToOneReceiptMessage(kCtrlRecvReceipts, true, peer, messageId, &sourceDevice) {
}

ReadReceiptMessage::ReadReceiptMessage(const QString &peer, const QString &messageId)
: OneToOneReceiptMessage(kCtrlReadReceipts, true, peer, messageId) {
}

// Asks for the plain user address even for a peer that contains the customer name, unlike the two
// receipts above.
BurnReceiptMessage::BurnReceiptMessage(const QString &peer, const QString &messageId)
: OneToOneReceiptMessage(kCtrlDestroyReceipts, false, peer, messageId) {
}

// Sent to the status service and not to the room, so the room has to be named in the body: ids "a"
// and "b" in room "r" give {"messageidlist":["a","b"],"mucroom":"r"}.
void GroupReceiptMessage::buildGroup(const QString &kind, const QString &room, const QStringList &messageIds) {
	build(kind, groupStatusService());
	QJsonObject object;
	object.insert("messageidlist", QJsonArray::fromStringList(messageIds));
	object.insert("mucroom", room);
	setBody(compactJson(object));
	stampTimes();
	setPeer(room);
	setMessageIds(messageIds);
}

// Group receipts are the status service's: a member cannot mark other members' messages.
GroupReceiptMessage::GroupReceiptMessage(QSharedPointer<ChatMessage> received, bool idList)
: CtrlMessage(received) {
	const QJsonObject object = bodyObject();
	setPeer(object.value("mucroom").toVariant().toString());
	// The test for "messageid" matters: without the key the list stays empty, where reading it
	// regardless would give a list holding one empty id.
	setMessageIds(idList ? textList(object.value("messageidlist"))
		: (object.contains("messageid") ? QStringList { object.value("messageid").toVariant().toString() } : QStringList()));
	setAuthorised(!domain().isEmpty() && bareOf(from()) == groupStatusService() && !peer().isEmpty());
}

GroupReadReceiptMessage::GroupReadReceiptMessage(const QString &room, const QStringList &messageIds) {
	buildGroup(kCtrlMucReadReceipts, room, messageIds);
}

GroupReadReceiptMessage::GroupReadReceiptMessage(QSharedPointer<ChatMessage> received)
: GroupReceiptMessage(received, true) {
}

GroupBurnReceiptMessage::GroupBurnReceiptMessage(const QString &room, const QStringList &messageIds) {
	buildGroup(kCtrlMucDestroyReceipts, room, messageIds);
}

GroupBurnReceiptMessage::GroupBurnReceiptMessage(QSharedPointer<ChatMessage> received)
: GroupReceiptMessage(received, true) {
}

// This and the three kinds below carry a single "messageid"; the two above, which this client also
// sends, carry an id list.
GroupSomeoneReadReceiptMessage::GroupSomeoneReadReceiptMessage(QSharedPointer<ChatMessage> received)
: GroupReceiptMessage(received, false) {
}

GroupAllReadReceiptMessage::GroupAllReadReceiptMessage(QSharedPointer<ChatMessage> received)
: GroupReceiptMessage(received, false) {
}

GroupSomeoneBurnReceiptMessage::GroupSomeoneBurnReceiptMessage(QSharedPointer<ChatMessage> received)
: GroupReceiptMessage(received, false) {
}

GroupAllBurnReceiptMessage::GroupAllBurnReceiptMessage(QSharedPointer<ChatMessage> received)
: GroupReceiptMessage(received, false) {
}

// Goes to the room itself as a group message, not through a service as the group receipts do.
GroupAddMsgToAttentionMessage::GroupAddMsgToAttentionMessage(const QString &room, const QString &messageId) {
	build(kCtrlTranslateAttenMsg, roomAddress(room), XcMessage::GroupChat);
	setBody(messageId);
	setWith(roomAddress(room));
	targetId(messageId);
	stampTimes();
}

// Remote destruction.

namespace {

bool fromRemoteDestroyRequester(const QString &from) {
	const QString d = domainOf(from);
	return !domain().isEmpty() && (d == domain() || d == QLatin1String("remotedestroy.") + domain());
}

} // namespace

// Addressed to the peer at the destroy service, while with() keeps the peer's ordinary address, so
// that the message still counts to the chat with that user.
RemoteDestroyMessage::RemoteDestroyMessage(const QString &peer, const QString &messageId) {
	build(kCtrlRemoteDestroy, remoteDestroyAddress(peer));
	setBody(messageId);
	setWith(userAddress(peer));
	targetId(messageId);
	stampTimes();
	setPeer(peer);
	setMessageIds({ messageId });
}

RemoteDestroyMessage::RemoteDestroyMessage(QSharedPointer<ChatMessage> received) : CtrlMessage(received) {
	readOneToOne();
	// Must follow readOneToOne(), which sets the peer this tests and decides by the users' domain
	// alone. Its decision is replaced here, or requests from the destroy service's domain would be
	// refused.
	setAuthorised(fromRemoteDestroyRequester(from()) && !peer().isEmpty());
}

// The chat type is tested besides the peer, so a one-to-one request does not reach a group's
// message.
bool RemoteDestroyMessage::mayDestroy(const Message *message) const {
	return concerns(message) && message->chatType() == Message::SingleChat;
}

BulkRemoteDestroyMessage::BulkRemoteDestroyMessage(const QString &peer, const QStringList &messageIds) {
	build(kCtrlBulkRemoteDestroy, remoteDestroyAddress(peer));
	QJsonObject object;
	object.insert("destroy_msgs_id_list_key", QJsonArray::fromStringList(messageIds));
	setBody(compactJson(object));
	setWith(userAddress(peer));
	stampTimes();
	setPeer(peer);
	setMessageIds(messageIds);
}

BulkRemoteDestroyMessage::BulkRemoteDestroyMessage(QSharedPointer<ChatMessage> received) : CtrlMessage(received) {
	// The sender is the peer in each case here; with() is not consulted for a message of this
	// account's own, as readOneToOne() does.
	setPeer(senderUser());
	setMessageIds(textList(bodyObject().value("destroy_msgs_id_list_key")));
	setAuthorised(fromRemoteDestroyRequester(from()) && !peer().isEmpty());
}

bool BulkRemoteDestroyMessage::mayDestroy(const Message *message) const {
	return concerns(message) && message->chatType() == Message::SingleChat;
}

JidRemoteDestroyMessage::JidRemoteDestroyMessage(const QString &peer) {
	build(kCtrlJidRemoteDestroy, remoteDestroyAddress(peer));
	// Names the requester and not the peer: the receiving side compares this user with the
	// sender's address. When amy asks bob, "to" and with() name bob and the body names amy.
	setBody(userAddress(Xmpp::self()));
	setWith(userAddress(peer));
	stampTimes();
	setPeer(peer);
}

// The conversation is the requester's own: taken from the address, and the body must name the same
// user, so nobody can wipe a conversation with a third person.
JidRemoteDestroyMessage::JidRemoteDestroyMessage(QSharedPointer<ChatMessage> received) : CtrlMessage(received) {
	setPeer(senderUser());
	// The time the request carries, kept as the text it came as. The base accepts a null message,
	// so it has to be tested for again here.
	_destroyTime = received ? received->timestamp() : QString();
	setAuthorised(fromRemoteDestroyRequester(from()) && !peer().isEmpty() && userFromJid(body()) == peer());
}

GroupRemoteDestroyMessage::GroupRemoteDestroyMessage(const QString &room, const QStringList &messageIds) {
	// The same kind as the one-to-one bulk request. What differs is the address, which is the
	// group service, and the body, which has its list under "messageidlist" and names the room.
	build(kCtrlBulkRemoteDestroy, groupRemoteDestroyService());
	QJsonObject object;
	object.insert("messageidlist", QJsonArray::fromStringList(messageIds));
	object.insert("mucroom", room);
	setBody(compactJson(object));
	setWith(roomAddress(room));
	stampTimes();
	setPeer(room);
	setMessageIds(messageIds);
}

RoomRemoteDestroyMessage::RoomRemoteDestroyMessage(const QString &room) {
	build(kCtrlRoomRemoteDestroy, groupRemoteDestroyService());
	QJsonObject object;
	object.insert("mucroom", room);
	setBody(compactJson(object));
	setWith(roomAddress(room));
	stampTimes();
	setPeer(room);
}

// Only the group service relays a room-wide destruction; whether the room allows it is the
// handler's check against the room record.
RoomRemoteDestroyMessage::RoomRemoteDestroyMessage(QSharedPointer<ChatMessage> received) : CtrlMessage(received) {
	setPeer(bodyObject().value("mucroom").toVariant().toString());
	// The service relays under its own address with the asking member as the resource:
	// "gremotedestroy.example.org/amy" gives "amy".
	setSender(resourceFromJid(from()));
	setAuthorised(!domain().isEmpty() && bareOf(from()) == groupRemoteDestroyService() && !peer().isEmpty());
}

DestroyReceiptMessage::DestroyReceiptMessage(const QString &peer, const QString &messageId,
		const QString &requestId) {
	build(kCtrlRemoteDestroyReceipts, remoteDestroyAddress(peer));
	setBody(messageId);
	setWith(userAddress(peer));
	targetId(messageId);
	// Refers back to the request being answered; the unique id set just before names the destroyed
	// message instead.
	setReceivedId(requestId);
	stampTimes();
	setPeer(peer);
	setMessageIds({ messageId });
}

BulkDestroyReceiptsMessage::BulkDestroyReceiptsMessage(const QString &peer, const QStringList &messageIds,
		const QString &requestId) {
	build(kCtrlBulkRemoteDestroyReceipts, remoteDestroyAddress(peer));
	QJsonObject object;
	object.insert("destroy_msgs_id_list_key", QJsonArray::fromStringList(messageIds));
	setBody(compactJson(object));
	setWith(userAddress(peer));
	setReceivedId(requestId);
	stampTimes();
	setPeer(peer);
	setMessageIds(messageIds);
}

BulkDestroyReceiptsMessage::BulkDestroyReceiptsMessage(QSharedPointer<ChatMessage> received) {
	if (!received) {
		return;
	}
	setFrom(received->from());
	// This class does not go through the copying base constructor, so the body has to be set here
	// before bodyObject() can find the id list in it.
	setBody(received->body());
	setPeer(userFromJid(received->from()));
	setMessageIds(textList(bodyObject().value("destroy_msgs_id_list_key")));
	setAuthorised(fromRemoteDestroyRequester(received->from()) && !peer().isEmpty());
}

JidDestroyReceiptsMessage::JidDestroyReceiptsMessage(QSharedPointer<ChatMessage> received) {
	if (!received) {
		return;
	}
	setFrom(received->from());
	setBody(received->body());
	setPeer(userFromJid(received->from()));
	_destroyTime = received->timestamp();
	// The same rule as for the request: the body has to name the very user who sent it, so a
	// receipt cannot speak for a chat with somebody else.
	setAuthorised(fromRemoteDestroyRequester(received->from()) && !peer().isEmpty()
		&& userFromJid(received->body()) == peer());
}

GroupDestroyReceiptMessage::GroupDestroyReceiptMessage(const QString &room, const QString &messageId,
		const QString &requestId) {
	build(kCtrlMucRemoteDestroyReceipts, groupRemoteDestroyService());
	QJsonObject object;
	object.insert("messageid", messageId);
	object.insert("mucroom", room);
	setBody(compactJson(object));
	targetId(messageId);
	setReceivedId(requestId);
	stampTimes();
	setPeer(room);
	setMessageIds({ messageId });
}

RoomDestroyReceiptMessage::RoomDestroyReceiptMessage(const QString &room, const QString &sender,
		const QString &requestId) {
	build(kCtrlRoomRemoteDestroyReceipts, groupRemoteDestroyService());
	QJsonObject object;
	object.insert("mucroom", room);
	object.insert("sender", sender);
	setBody(compactJson(object));
	setReceivedId(requestId);
	stampTimes();
	setPeer(room);
	setSender(sender);
}

// An answer built from the message it is about: that message's sender becomes the recipient, and
// its unique id the body. A null message leaves both unset, so the result has nowhere to go.
CipherTextDestroyMessage::CipherTextDestroyMessage(QSharedPointer<ChatMessage> received) {
	setType(XcMessage::Normal);
	setFrom(userAddress(Xmpp::self()));
	if (received) {
		setTo(received->from());
		setBody(received->uniqueId());
	}
	setMessageType(kMsgTypeCtrl);
	setCtrlMsgType(kCtrlCiphertextDestroyReceipts);
	setTimestamp(QString::number(QDateTime::currentMSecsSinceEpoch()));
}

// Picks the request by the kind of peer and the number of ids. For a user, no ids mean the whole
// conversation, one id a single request and more a bulk one; for a group, no ids mean the whole
// room and any others a list. An empty list thus asks for everything, so a caller with an empty
// selection must not come here. The caller owns the result, which is null for a peer that is
// neither.
CtrlMessage *remoteDestroyRequest(const QString &peer, const QStringList &messageIds) {
	if (isUserId(peer)) {
		if (messageIds.isEmpty()) {
			return new JidRemoteDestroyMessage(peer);
		}
		if (messageIds.size() == 1) {
			return new RemoteDestroyMessage(peer, messageIds.first());
		}
		return new BulkRemoteDestroyMessage(peer, messageIds);
	}
	if (isGroupRoomId(peer)) {
		if (messageIds.isEmpty()) {
			return new RoomRemoteDestroyMessage(peer);
		}
		return new GroupRemoteDestroyMessage(peer, messageIds);
	}
	return nullptr;
}

// Call control.

namespace {

// What a call or a meeting holds (kCallMembersMost), each named by a short text. A call message past
// that is none that this client or any other makes: it is read no further and refused, so that a
// peer's list by the thousand is neither kept, nor shown, nor sent on.
constexpr int kCallTextMost = 256;
constexpr int kCallEntryFieldsMost = 8;
// Compared with QString::size(), so it counts 65536 UTF-16 units and not bytes.
constexpr int kCallBodyMost = 64 * 1024;

// Limits texts alone. Other values pass, the "callees" array among them, whose entries
// boundedCallee judges one by one.
bool boundedText(const QJsonValue &value) {
	return !value.isString() || value.toString().size() <= kCallTextMost;
}

// The tag of a join a meeting message names: 1-32 letters and digits, or none.
QString feedTagOf(const QJsonObject &body) {
	static const QRegularExpression tag(QStringLiteral("^[A-Za-z0-9]{1,32}$"));
	const auto feed = body.value("feed").toString();
	return tag.match(feed).hasMatch() ? feed : QString();
}

// A callee: a text, or an object of a few plain members (the name and nick the call screens give).
bool boundedCallee(const QJsonValue &entry) {
	// Nothing may nest deeper than one object: {"name":"amy","nick":"A"} passes with its two
	// members, while an array, or an object holding another, is refused whatever its size.
	if (entry.isArray()) {
		return false;
	} else if (!entry.isObject()) {
		return boundedText(entry);
	}
	const auto object = entry.toObject();
	if (object.size() > kCallEntryFieldsMost) {
		return false;
	}
	for (auto i = object.begin(); i != object.end(); ++i) {
		if (i.key().size() > kCallTextMost || i.value().isArray() || i.value().isObject() || !boundedText(i.value())) {
			return false;
		}
	}
	return true;
}

} // namespace

VoipMessage::VoipMessage(QSharedPointer<ChatMessage> received) : CtrlMessage(received) {
	if (body().isEmpty()) {
		return;
	}
	// The peer is who sent it, as the server stamped it: "message.prop.with" is only the address
	// the sender wrote (this user), and the meeting window obeys controls from its caller alone.
	const QString sender = senderUser();
	setPeer(sender);
	// Measured before the JSON is parsed, so an oversized body costs no parsing here. Clearing
	// _bounded as well as the authorisation matters: derived constructors decide anew through
	// fromDomainFor(), which tests it.
	if (body().size() > kCallBodyMost) {
		_bounded = false;
		setAuthorised(false);
		return;
	}
	const QJsonObject object = bodyObject();
	const auto callees = object.value("callees").toArray();
	// A list of exactly kCallMembersMost entries still passes, as does a missing one, since all_of
	// is true for an empty range. One overlong entry refuses the whole message; nothing is cut
	// short.
	_bounded = callees.size() <= kCallMembersMost && std::all_of(callees.begin(), callees.end(), boundedCallee)
		&& std::all_of(object.begin(), object.end(), boundedText);
	if (!_bounded) {
		setAuthorised(false);
		return;
	}
	// Read only once the limits hold, so a refused message keeps no call id, caller or callees.
	_callId = object.value("callId").toString();
	_caller = object.value("caller").toString();
	_callees = callees.toVariantList();
	// The caller is named by its id or, on the SIP back end, by its SIP account's address.
	const bool member = !sender.isEmpty() && sender == callerUserId(_caller);
	// The strictest rule, under which only the call's caller may speak. It stands for the call and
	// kick messages; the kinds other participants may send replace it in their own constructors.
	setAuthorised(fromUserDomain(from()) && !_callId.isEmpty() && member);
}

// The part of the check that does not depend on who the sender is in the call. Derived classes add
// their own condition to it, and a message refused for its size stays refused.
bool VoipMessage::fromDomainFor(const QString &sender) const {
	return _bounded && fromUserDomain(from()) && !_callId.isEmpty() && !sender.isEmpty();
}

// Adds the members the call messages share to those of the kind. The constructor must have set
// _callId, _caller and _callees before, or they go out empty. Only the millisecond timestamp is
// stamped, without the time text.
void VoipMessage::buildVoip(const QString &kind, const QString &peer, QJsonObject body) {
	build(kind, userAddress(peer));
	setWith(userAddress(peer));
	body.insert("callId", _callId);
	body.insert("callees", QJsonArray::fromVariantList(_callees));
	body.insert("caller", _caller);
	setBody(compactJson(body));
	stampTimes(false);
	setPeer(peer);
}

VoipCallMessage::VoipCallMessage(const QString &peer, const QString &callId, const QString &subject,
		const QString &caller, const QVariantList &callees, bool video, bool conference, const QString &pin)
: _subject(subject), _pin(pin), _conference(conference), _video(video) {
	_callId = callId;
	_caller = caller;
	_callees = callees;
	QJsonObject body;
	body.insert("conference", conference);
	// Left out when there is none; the reading side then gets an empty text for the missing key.
	if (!pin.isEmpty()) {
		body.insert("pin", pin);
	}
	body.insert("subject", subject);
	body.insert("video", video);
	buildVoip(kCtrlVoipCall, peer, body);
}

VoipCallMessage::VoipCallMessage(QSharedPointer<ChatMessage> received) : VoipMessage(received) {
	const QJsonObject object = bodyObject();
	_subject = object.value("subject").toString();
	_pin = object.value("pin").toString();
	// A missing flag, or one that is no boolean, reads as false: the text "true" does not switch
	// it on.
	_conference = object.value("conference").toBool(false);
	_video = object.value("video").toBool(false);
}

VoipKickMessage::VoipKickMessage(const QString &peer, const QString &callId, const QString &caller,
		const QVariantList &callees) {
	_callId = callId;
	_caller = caller;
	_callees = callees;
	buildVoip(kCtrlVoipKick, peer, QJsonObject());
}

VoipKickMessage::VoipKickMessage(QSharedPointer<ChatMessage> received) : VoipMessage(received) {
}

namespace {

// A participant reports its own switch: allowed for the caller and for the callees named.
bool participantOf(const QString &sender, const QString &caller, const QVariantList &callees) {
	if (!sender.isEmpty() && sender == callerUserId(caller)) {
		return true;
	}
	for (const auto &callee : callees) {
		const QString name = callee.type() == QVariant::Map ? callee.toMap().value("name").toString() : callee.toString();
		if (!name.isEmpty() && userFromJid(name) == sender) {
			return true;
		}
	}
	return false;
}

} // namespace

VoipAudioCtrlMessage::VoipAudioCtrlMessage(const QString &peer, const QString &callId, const QString &caller,
		const QVariantList &callees, bool outputSwitch) : _outputSwitch(outputSwitch) {
	_callId = callId;
	_caller = caller;
	_callees = callees;
	QJsonObject body;
	body.insert("outputswitch", outputSwitch);
	buildVoip(kCtrlVoipAudioControl, peer, body);
}

VoipAudioCtrlMessage::VoipAudioCtrlMessage(QSharedPointer<ChatMessage> received) : VoipMessage(received) {
	_outputSwitch = bodyObject().value("outputswitch").toBool(false);
	// Replaces the caller-only rule of the base. The order of the two tests counts:
	// fromDomainFor() refuses an empty sender before participantOf() compares names with it.
	setAuthorised(fromDomainFor(senderUser()) && participantOf(senderUser(), _caller, _callees));
}

VoipVideoCtrlMessage::VoipVideoCtrlMessage(const QString &peer, const QString &callId, const QString &caller,
		const QVariantList &callees, bool outputSwitch) : _outputSwitch(outputSwitch) {
	_callId = callId;
	_caller = caller;
	_callees = callees;
	QJsonObject body;
	body.insert("outputswitch", outputSwitch);
	buildVoip(kCtrlVoipVideoControl, peer, body);
}

VoipVideoCtrlMessage::VoipVideoCtrlMessage(QSharedPointer<ChatMessage> received) : VoipMessage(received) {
	_outputSwitch = bodyObject().value("outputswitch").toBool(false);
	// As for the audio switch: the caller or a callee named in the message may report, others may
	// not.
	setAuthorised(fromDomainFor(senderUser()) && participantOf(senderUser(), _caller, _callees));
}

VoipJoinMessage::VoipJoinMessage(const QString &peer, const QString &callId, const QString &caller,
		const QVariantList &callees, bool answer, const QString &feed) : _answer(answer), _feed(feed) {
	_callId = callId;
	_caller = caller;
	_callees = callees;
	QJsonObject body;
	body.insert("answer", answer);
	if (!feed.isEmpty()) {
		body.insert("feed", feed);
	}
	buildVoip(kCtrlMeetingJoin, peer, body);
}

VoipJoinMessage::VoipJoinMessage(QSharedPointer<ChatMessage> received) : VoipMessage(received) {
	_answer = bodyObject().value("answer").toBool(false);
	// A tag that breaks the rule, such as one of 33 characters or with a hyphen, reads as none;
	// the join itself still stands.
	_feed = feedTagOf(bodyObject());
	// Whoever sends it tells of itself alone.
	setAuthorised(fromDomainFor(senderUser()));
}

VoipPlaceMessage::VoipPlaceMessage(const QString &peer, const QString &callId, const QString &caller,
		const QVariantList &callees, const QString &feed) : _feed(feed) {
	_callId = callId;
	_caller = caller;
	_callees = callees;
	QJsonObject body;
	// An empty tag is not written, which the receiving side reads the same way as a message with
	// no tag.
	if (!feed.isEmpty()) {
		body.insert("feed", feed);
	}
	buildVoip(kCtrlMeetingPlace, peer, body);
}

VoipPlaceMessage::VoipPlaceMessage(QSharedPointer<ChatMessage> received) : VoipMessage(received) {
	// The tag is the only member of its own this kind has; call id, caller and callees were read
	// by the base.
	_feed = feedTagOf(bodyObject());
	// Whoever sends it asks for its own place alone.
	setAuthorised(fromDomainFor(senderUser()));
}

} // namespace Xmpp
