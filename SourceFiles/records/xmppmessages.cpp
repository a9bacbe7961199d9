/*
 * Turns chat stanzas into message fields and back, and opens encrypted ones. Both directions share
 * a set of name and value slots in the stanza object. On the way in, one pass over the properties
 * element fills the slots, and only then are the body, the quoted text and the quoted head
 * decrypted, because the choice of keys depends on slots and addresses already read. On the way
 * out, setters change slots and the whole properties extension is rebuilt from them, at once or
 * when a batch closes. Sender and peer come from the stanza's address, and the properties are only
 * checked against it.
 */
#include "xmppmessages.h"

#include "core/constants.h"
#include "core/logs.h"
#include "protobuf/channelpayloads.h"
#include "storage/localdb.h"
#include "vorin.h"
#include "core/session_identity.h"
#include "xmppserver.h"
#include "xmpputils.h"
#include "xmppcore/XcUtils.h"

#include "pexichat.pb.h"

#include <QDomElement>
#include <QHash>

#include <typeinfo>
#include <utility>

namespace Xmpp {
namespace {

// Control kinds that count as chat content: a control message with a non-null kind outside this
// list is a command to isCtrlMessage(). The four attachment kinds below must stay in this list
// too, since read() asks for both before it reads an attachment.
const QStringList &mediaKinds() {
	static const QStringList kinds { kMsgKindAudio, kMsgKindImage, kMsgKindVideo, kMsgKindFile, kMsgKindCard,
		kMsgKindVote, kMsgKindReview, kMsgKindArticles, kMsgKindWebPage };
	return kinds;
}

// Kinds whose body is an attachment in JSON and whose key head decryptBody() keeps. A card or a
// vote is media but has no entry here, so its body is left as text.
const QStringList &attachmentKinds() {
	static const QStringList kinds { kMsgKindAudio, kMsgKindImage, kMsgKindVideo, kMsgKindFile };
	return kinds;
}

// An address without its resource.
QString bareOf(const QString &jid) {
	const int slash = jid.indexOf('/');
	return slash < 0 ? jid : jid.left(slash);
}

// The domain part of an address: after "@" (the whole address without one), before "/".
QString domainOf(const QString &jid) {
	// For "a@b/c" the part after "@" is "b/c" and the result "b"; "b/c" without an "@" gives "b"
	// as well.
	const int at = jid.indexOf('@');
	QString rest = at < 0 ? jid : jid.mid(at + 1);
	const int slash = rest.indexOf('/');
	return slash < 0 ? rest : rest.left(slash);
}

// Category comes before level here, the reverse of the macro's order. Both are plain ints, so the
// compiler won't notice a swapped pair.
void logDecrypt(int category, int level, const QString &text) {
	PEXI_LOG(level, category, QString(), text);
}

} // namespace

MessageProperty::MessageProperty() = default;

MessageProperty::MessageProperty(const QString &name, const QString &value) {
	set(name, value);
}

// Marks the property as set even when the value is null or empty. That is why updateProperties()
// tests for emptiness to decide what is sent.
void MessageProperty::set(const QString &name, const QString &value) {
	_name = name;
	_value = value;
	_set = true;
}

XcElement MessageProperty::element() const {
	// Made when asked for: a received message sets some thirty properties and sends none of them.
	XcElement result;
	result.setTagName(QStringLiteral("property"));
	// A property never set gives the bare tag without children, a shape that propertyParts()
	// refuses when it is read back.
	if (!_set) {
		return result;
	}
	XcElement nameChild;
	nameChild.setTagName(QStringLiteral("name"));
	nameChild.setValue(_name);
	XcElement valueChild;
	valueChild.setTagName(QStringLiteral("value"));
	valueChild.setAttribute(QStringLiteral("type"), QStringLiteral("string"));
	valueChild.setValue(_value);
	result.appendChild(nameChild);
	result.appendChild(valueChild);
	return result;
}

bool MessageProperty::parse(const QDomElement &element) {
	return read(element);
}

bool MessageProperty::parse(const XcNode &element) {
	return read(element);
}

namespace {

// <property><name>N</name><value>V</value></property>: the name and value elements, or false for
// any other shape.
template <typename Element>
bool propertyParts(const Element &element, Element &name, Element &value) {
	// Position counts, not just presence: the first child element must be the name and the one
	// right after it the value. A value placed first is refused, and elements after the pair are
	// ignored. On false, the name may already have been assigned.
	if (!isLatin1Name(element.tagName(), QLatin1String("property"))) {
		return false;
	}
	name = element.firstChildElement();
	if (name.isNull() || !isLatin1Name(name.tagName(), QLatin1String("name"))) {
		return false;
	}
	value = name.nextSiblingElement();
	return !value.isNull() && isLatin1Name(value.tagName(), QLatin1String("value"));
}

} // namespace

// Shared by the DOM and the XcNode overloads, so both kinds of input follow the same rules. An
// element of the wrong shape leaves the property as it was.
template <typename Element>
bool MessageProperty::read(const Element &element) {
	Element name;
	Element value;
	if (!propertyParts(element, name, value)) {
		return false;
	}
	set(name.text(), value.text());
	return true;
}

namespace {

// A property's name, as ChatMessage::read looks it up: a received one is read in place.
struct PropertyName {
	// The view may point at this object's own text, so copies are ruled out. Made from an XcNode
	// it may point into the node instead, which then has to outlive it.
	PropertyName(const PropertyName &) = delete;
	explicit PropertyName(const QDomElement &name) : _text(name.text()), view(_text) {
	}
	explicit PropertyName(const XcNode &name) : view(name.textView()) {
		// A null view means the node's text can't be read in place, so it is fetched as a string
		// and held here.
		if (view.isNull()) {
			_text = name.text();
			view = _text;
		}
	}

private:
	// Has to stay declared before the view: members are initialised in order of declaration, and
	// the first constructor builds the view from this string.
	QString _text;

public:
	QStringView view;
};

} // namespace

MessageProperties::MessageProperties() = default;

// Kept twice: by name for property(), and as a list so that element() writes in the order of
// adding. A name added twice is written twice, while a lookup gives one of them.
void MessageProperties::add(const MessageProperty &property) {
	_properties.insert(property.name(), property);
	_added.append(property);
}

XcElement MessageProperties::element() const {
	XcElement result;
	result.setTagName(QStringLiteral("properties"));
	result.setAttribute(QStringLiteral("xmlns"), messagePropertiesNamespace());
	for (const auto &property : _added) {
		result.appendChild(property.element());
	}
	return result;
}

MessageProperty MessageProperties::property(const QString &name) const {
	return _properties.value(name);
}

bool MessageProperties::parse(const QDomElement &element) {
	return read(element);
}

bool MessageProperties::parse(const XcNode &element) {
	return read(element);
}

template <typename Element>
bool MessageProperties::read(const Element &element) {
	if (element.tagName() != QLatin1String("properties")) {
		return false;
	}
	// Children of another shape are skipped without failing the whole element, so true says only
	// that the tag was right, even when no property was found.
	for (auto child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		MessageProperty property;
		if (property.parse(child)) {
			add(property);
		}
	}
	return true;
}

ChatMessage::ChatMessage() = default;
ChatMessage::~ChatMessage() = default;

// Seals the body as it stands at the call, so it belongs after parsing and decryption:
// Message::setContent() uses a sealed value only when it was made from the same text.
void ChatMessage::sealBodyAhead() {
	const auto text = body();
	auto sealed = std::make_shared<Local::DB::SealedValue>(Local::DB::sealAhead(text));
	// An empty result also drops the value sealed earlier, so none made from a previous body is
	// left behind.
	if (sealed->sealed.isEmpty()) {
		_sealedBody.reset();
	} else {
		_sealedBody = std::move(sealed);
	}
}

// Each updating call outside a batch rebuilds the whole extension; inside one it just leaves a
// mark. With update false the slot changes and the extension stays as it is, which read() uses for
// decrypted quotes.
void ChatMessage::setSlot(MessageProperty &slot, const QString &name, const QString &value, bool update) {
	slot.set(name, value);
	if (update && _propertiesBatched) {
		_propertiesStale = true;
	} else if (update) {
		updateProperties();
	}
}

// Counted rather than flagged, so batches can nest. The batch holds a reference, so the message
// must outlive it.
ChatMessage::PropertiesBatch::PropertiesBatch(ChatMessage &message) : _message(message) {
	++_message._propertiesBatched;
}

ChatMessage::PropertiesBatch::~PropertiesBatch() {
	// The count is tested first, so an inner batch going from 2 to 1 leaves the stale mark for the
	// outer one. The outer one then clears it and rebuilds once, however many setters ran, and not
	// at all when none did.
	if (--_message._propertiesBatched == 0 && std::exchange(_message._propertiesStale, false)) {
		_message.updateProperties();
	}
}

void ChatMessage::setMessageType(const QString &value) { setSlot(_messageType, kMsgPropType, value); }
void ChatMessage::setDestroy(const QString &value) { setSlot(_destroy, kMsgPropDestroy, value); }
void ChatMessage::setTime(const QString &value) { setSlot(_time, kMsgPropTime, value); }
void ChatMessage::setTimestamp(const QString &value) { setSlot(_timestamp, kMsgPropTimestamp, value); }
void ChatMessage::setSecurity(const QString &value) { setSlot(_security, kMsgPropSecurity, value); }
void ChatMessage::setWith(const QString &value) { setSlot(_with, kMsgPropWith, value); }
void ChatMessage::setPexiType(const QString &value) { setSlot(_pexiType, kMsgPropPexi, value); }
void ChatMessage::setTextMsgType(const QString &value) { setSlot(_textMsgType, kMsgPropImMsgType, value); }
void ChatMessage::setCtrlMsgType(const QString &value) { setSlot(_ctrlMsgType, kMsgPropCtrlMsgType, value); }
void ChatMessage::setAttention(const QString &value) { setSlot(_attention, kMsgPropAttention, value); }
void ChatMessage::setAtSomeone(const QString &value) { setSlot(_atSomeone, kMsgPropAt, value); }
void ChatMessage::setAttentionSender(const QString &value) { setSlot(_attentionSender, kMsgPropAttentionSender, value); }
void ChatMessage::setSourceDevice(const QString &value) { setSlot(_sourceDevice, kMsgPropSourceDevice, value); }
void ChatMessage::setWithDevice(const QString &value) { setSlot(_withDevice, kMsgPropWithDevice, value); }
void ChatMessage::setReceivedId(const QString &value) { setSlot(_receivedId, kMsgPropReceived, value); }
void ChatMessage::setStorage(const QString &value) { setSlot(_storage, kMsgPropStorage, value); }
void ChatMessage::setRefUid(const QString &value) { setSlot(_refUid, kMsgPropRefUid, value); }
void ChatMessage::setRefSrc(const QString &value) { setSlot(_refSrc, kMsgPropRefSrc, value); }
void ChatMessage::setRefBody(const QString &value, bool update) { setSlot(_refBody, kMsgPropRefBody, value, update); }
void ChatMessage::setRefOriginalMsgType(const QString &value) {
	setSlot(_refOriginalMsgType, kMsgPropRefOriginalMsgType, value);
}
void ChatMessage::setRefOriginalMsgHead(const QString &value, bool update) {
	setSlot(_refOriginalMsgHead, kMsgPropRefOriginalMsgHead, value, update);
}
void ChatMessage::setEncryptVer(const QString &value) { setSlot(_encryptVer, kMsgPropEncryptVer, value); }

void ChatMessage::setChatType(const QString &value) {
	// The stanza type knows only group and chat, so channel and bot messages travel as plain chat
	// and are told apart by the property.
	setType(value == kChatTypeGroup ? XcMessage::GroupChat : XcMessage::Chat);
	setSlot(_chatType, kMsgPropChatType, value);
}

void ChatMessage::setUniqueId(const QString &value) {
	// The id is kept both as the stanza's own and as a property; setting them together keeps the
	// two equal.
	setId(value);
	setSlot(_uniqueId, kMsgPropId, value);
}

Message::ChatMessageType ChatMessage::refOriginalMsgType() const {
	return chatMessageTypeFromKind(_refOriginalMsgType.value());
}

// The body carries the attachment as JSON, made at this moment. Setting another body later, or
// changing the attachment by other means, would part the two.
void ChatMessage::setAttachment(const Attachment &attachment) {
	_attachment = attachment;
	setBody(attachment.toJson());
}

void ChatMessage::updateProperties() {
	MessageProperties properties;
	// The order here is the order sent, since add() appends and element() walks that list. A new
	// slot has to be listed here to be sent and in the table of read() to be received.
	for (const MessageProperty *slot : { &_messageType, &_time, &_timestamp, &_chatType, &_uniqueId, &_security,
			&_destroy, &_with, &_pexiType, &_textMsgType, &_ctrlMsgType, &_attention, &_attentionSender,
			&_atSomeone, &_sourceDevice, &_withDevice, &_seqNo, &_receivedId, &_storage, &_refUid, &_refBody,
			&_refSrc, &_refOriginalMsgType, &_encryptVer, &_refOriginalMsgHead }) {
		if (!slot->isEmpty()) {
			properties.add(MessageProperty(slot->name(), slot->value()));
		}
	}
	setExtensions({ properties.element() });
}

bool ChatMessage::isMediaMessage() const {
	return _messageType.value() == kMsgTypeCtrl && !_ctrlMsgType.value().isNull()
		&& mediaKinds().contains(_ctrlMsgType.value());
}

// What is left of the control messages once media is taken out: a vote is media, an unknown kind
// is a command. The test is for null, so a kind that is empty but not null also counts as a
// command.
bool ChatMessage::isCtrlMessage() const {
	return _messageType.value() == kMsgTypeCtrl && !_ctrlMsgType.value().isNull() && !isMediaMessage();
}

bool ChatMessage::isSysMessage() const {
	return _messageType.value() == kMsgTypeSys;
}

bool ChatMessage::isAttachmentMessage() const {
	return _messageType.value() == kMsgTypeCtrl && !_ctrlMsgType.value().isEmpty()
		&& attachmentKinds().contains(_ctrlMsgType.value());
}

ReceivedAddressing ChatMessage::addressingOf(const QString &from, const QString &to, const QString &chatType,
		const QString &with) {
	ReceivedAddressing result;
	const QString me = Xmpp::self();
	const QString domain = xmppServer().domain;
	const QString fromDomain = domainOf(from);
	const QString customer = customerServerName();
	// While no server domain is known the prefix tests are skipped and each stanza is first
	// classed as one-to-one. A claim of group, channel or bot then fails the type check below.
	if (!domain.isEmpty() && fromDomain == QLatin1String("conference.") + domain) {
		result.chatType = kChatTypeGroup;
		result.sender = resourceFromJid(from);
		result.peer = userFromJid(from);
	} else if (!domain.isEmpty() && (fromDomain == QLatin1String("channel.") + domain
			|| fromDomain == QLatin1String("bot.") + domain)) {
		result.chatType = fromDomain.startsWith(QLatin1String("channel.")) ? kChatTypeChannel : kChatTypeBot;
		result.sender = userFromJid(from);
		result.peer = userFromJid(from);
	} else {
		result.chatType = kChatTypeSingle;
		// The test for an empty customer name is needed because every string contains the empty
		// one; without it all one-to-one senders would be cut by firstDotPart().
		result.sender = (!customer.isEmpty() && from.contains(customer)) ? firstDotPart(from) : userFromJid(from);
		result.peer = result.sender;
	}
	if (result.chatType == kChatTypeSingle && (chatType == kChatTypeChannel || chatType == kChatTypeBot)
			&& !me.isEmpty() && !domain.isEmpty() && bareOf(from) == me + QLatin1Char('@') + domain) {
		// The user's own line to a channel or a bot, as the server keeps it: from the user's own
		// address (the server sets it), to the channel or bot, or to this account when the server
		// passes it to another device. Taken only when "with" is the address of a channel or bot
		// of the kind claimed and the address it went to agrees; anything else stays refused.
		const int at = with.indexOf(QLatin1Char('@'));
		const QString toBare = bareOf(to);
		// The chat type's own text is used as the subdomain, so this match works only while the
		// channel and bot constants equal the prefixes in the addresses. Asking for an "@" past
		// index 0 rules out an address without a user part.
		if (at > 0 && with.mid(at + 1) == chatType + QLatin1Char('.') + domain
				&& (toBare == with || toBare == me + QLatin1Char('@') + domain)) {
			result.chatType = chatType;
			result.sender = me;
			result.peer = userFromJid(with);
			result.fromSelf = true;
			result.valid = true;
			return result;
		}
	}
	// Without a signed-in user nothing counts as the user's own, or an empty sender would match an
	// empty name. In a room the sender is the resource, so the user's own line is recognised by
	// that and the room stays the peer.
	result.fromSelf = !me.isEmpty() && result.sender == me;
	if (result.fromSelf && result.chatType != kChatTypeGroup) {
		// The user's own message from another device: the server names the partner in "with".
		result.peer = (result.chatType != kChatTypeSingle && to == me) ? userFromJid(to) : userFromJid(with);
	}
	// The sender chooses the properties; the address is the server's. A message that claims another
	// chat than its address shows (a one-to-one message posing as a room message, a room message
	// naming another room) is not taken.
	const bool typeAgrees = chatType.isEmpty() || chatType == result.chatType;
	// A property left out claims nothing and passes. A room message from room r naming r or no
	// room at all is accepted, one naming another room is not.
	const bool roomAgrees = result.chatType != kChatTypeGroup || with.isEmpty() || userFromJid(with) == result.peer;
	// Sender and peer stay filled in when the result is refused, which is why decryptBody() and
	// decryptReply() look at valid before choosing keys.
	result.valid = typeAgrees && roomAgrees && !result.sender.isEmpty() && !result.peer.isEmpty();
	return result;
}

// Worked out anew on each call from the stanza's addresses and the chat type and "with" slots, so
// those must be read first.
ReceivedAddressing ChatMessage::addressing() const {
	return addressingOf(from(), to(), _chatType.value(), _with.value());
}

namespace {

// Key ids of an encrypted item: self holds the private keys used, other the public ones.
struct KeyIds {
	QString self;
	QString other;
	bool isSent = false;
};

KeyIds keyIdsOf(const ReceivedAddressing &addressing) {
	KeyIds ids;
	const QString me = Xmpp::self();
	if (addressing.fromSelf) {
		ids = { addressing.sender, addressing.peer, true };
	} else {
		ids = { me, addressing.sender, false };
	}
	// A room has one id for both sides, whoever wrote the message. The direction is left as set
	// above, so the user's own room message still opens as a sent one.
	if (isGroupRoomId(addressing.peer)) {
		ids.self = ids.other = addressing.peer;
	}
	return ids;
}

} // namespace

// Opens the envelope in two steps: the head with the keys of the pair, then the content with the
// values found in that head. Each early failure returns a null string, which read() puts in place
// of the encrypted body.
QString ChatMessage::decryptBody(const QString &body) {
	// Any other version, a missing one included, goes to the older routine, which gets the text
	// alone and no key ids.
	if (_encryptVer.value() != kMsgEncryptVersion) {
		return Pexi::messageDecryption_old(body);
	}
	const ReceivedAddressing where = addressing();
	if (!where.valid) {
		return QString();
	}
	const KeyIds ids = keyIdsOf(where);
	const protobuf::E2EMessage envelope = protobuf::KeyBundle::e2eMessageFrom(body.toUtf8());
	if (!envelope.has_head() || !envelope.has_messagecontent()) {
		logDecrypt(LogCategoryNone, LogLevelError,
			"protobuf::KeyBundle::e2eMessageFrom.e2emsg not has_head or not has_messagecontent");
		return QString();
	}
	// A missing type is accepted; only a type that is present and different ends the attempt.
	if (envelope.has_type() && envelope.type() != protobuf::E2E_GM) {
		logDecrypt(LogCategoryNone, LogLevelError, "e2emsg type not E2E_GM");
		return QString();
	}
	const QByteArray headCipher = QByteArray::fromStdString(envelope.head());
	// Must come before the content: the key index, the ratchet count and the MF it yields are
	// needed to open the rest.
	const QByteArray plainHead = Pexi::messageHeadDecryption(ids.self, ids.other, headCipher);
	if (plainHead.isEmpty()) {
		logDecrypt(LogCategoryDataEncrypt, LogLevelError,
			QString("Pexi::messageHeadDecryption failed. head:%1").arg(QString::fromLatin1(headCipher.toBase64())));
		return QString();
	}
	const QByteArray content = QByteArray::fromStdString(envelope.messagecontent());
	if (content.isEmpty()) {
		logDecrypt(LogCategoryDataEncrypt, LogLevelError,
			QString("e2emsg.messagecontent() is empty. head:%1").arg(QString::fromLatin1(headCipher.toBase64())));
		return QString();
	}
	const protobuf::E2EMessageHead head = protobuf::KeyBundle::e2eMessageHeadFrom(plainHead);
	Pexi::EncryptHead encryptHead;
	encryptHead.otkIndex = int(head.otkindex());
	encryptHead.ratchetCount = int(head.ratchetcount());
	encryptHead.messageMF = QByteArray::fromStdString(head.message_mf());
	encryptHead.messageSignature = QByteArray::fromStdString(head.message_signature());
	encryptHead.messageHMac = QByteArray::fromStdString(head.message_hmac());
	// An attachment needs its keys again after this call, so the ids, the direction and the chain
	// position are kept with it. The signature and the HMAC serve the message content only and are
	// left out.
	if (isAttachmentMessage()) {
		Pexi::EncryptAttachmentHead attachmentHead;
		attachmentHead.isSent = ids.isSent;
		attachmentHead.self = ids.self;
		attachmentHead.other = ids.other;
		attachmentHead.otkIndex = encryptHead.otkIndex;
		attachmentHead.ratchetCount = encryptHead.ratchetCount;
		attachmentHead.messageMF = encryptHead.messageMF;
		_attachment.encryptHead = Pexi::encryptHeadToJson(attachmentHead);
	}
	// Nothing of the head is logged: its MF with the clear send time would confirm a guessed text,
	// and its HMAC and signature are made with the keys.
	if (encryptHead.messageHMac.isEmpty() || encryptHead.messageMF.isEmpty()
		|| encryptHead.messageSignature.isEmpty()) {
		logDecrypt(LogCategoryNone, LogLevelError, "decrypt msgHead incomplete: HMAC, MF or signature empty");
	}
	// The user's own message, come back from another device, was encrypted with the sending chain
	// and opens only through that one.
	return ids.isSent
		? Pexi::messageSentDecryption(ids.self, ids.other, encryptHead, content)
		: Pexi::messageReceivedDecryption(ids.self, ids.other, encryptHead, content);
}

// A quoted text has no head of its own, so it is opened with the key ids of the message that
// carries it, not with those of the quoted author.
QString ChatMessage::decryptReply(const QString &text) {
	if (_encryptVer.value() != kMsgEncryptVersion) {
		return Pexi::messageDecryption_old(text);
	}
	const ReceivedAddressing where = addressing();
	if (!where.valid) {
		return QString();
	}
	const KeyIds ids = keyIdsOf(where);
	return Pexi::messageReplyDecryption(ids.self, ids.other, text);
}

// The quoted message's head travels like a quoted text (pair head key, hex) holding the serialised
// head bytes; it becomes the attachment-head JSON the stored reply keeps.
QString ChatMessage::convertQuotedHead(const QString &value) {
	const QString decrypted = decryptReply(value);
	const protobuf::E2EMessageHead head = protobuf::KeyBundle::e2eMessageHeadFrom(QByteArray::fromHex(decrypted.toLatin1()));
	const ReceivedAddressing where = addressing();
	const QString me = Xmpp::self();
	const QString quotedSender = userFromJid(_refSrc.value());
	// Self is always the signed-in user, whose private keys open the quoted attachment: its own
	// upload through the sending chain, someone else's through the receiving chain from that sender.
	Pexi::EncryptAttachmentHead result;
	result.self = me;
	if (quotedSender == me) {
		result.other = where.peer;
		result.isSent = true;
	} else {
		result.other = quotedSender;
		result.isSent = false;
	}
	// In a one-to-one chat with p, quoting one's own picture gives self me, other p, sent; quoting
	// p's gives the same ids, received. In a room both ids become the room's, and just the
	// direction still depends on who was quoted.
	if (isGroupRoomId(where.peer)) {
		result.self = result.other = where.peer;
	}
	result.otkIndex = int(head.otkindex());
	result.ratchetCount = int(head.ratchetcount());
	result.messageMF = QByteArray::fromStdString(head.message_mf());
	return Pexi::encryptHeadToJson(result);
}

void ChatMessage::parse(const QDomElement &element) {
	read(element);
}

// Looks up one property without building a message. The value is as received, so an encrypted
// field comes back still encrypted, and a name not found gives null. The last of several equal
// names wins, as in read().
QString ChatMessage::propertyOf(const QDomElement &element, const QString &name) {
	QString result;
	for (auto child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		if (!isLatin1Name(child.tagName(), QLatin1String("properties"))) {
			continue;
		}
		for (auto property = child.firstChildElement(); !property.isNull(); property = property.nextSiblingElement()) {
			QDomElement key;
			QDomElement value;
			if (propertyParts(property, key, value) && PropertyName(key).view == name) {
				result = value.text();
			}
		}
		// Only the first properties element counts, the same one read() uses; going on could give
		// another answer than the parsed message.
		break;
	}
	return result;
}

void ChatMessage::parse(const XcNode &element) {
	// A plain ChatMessage is read in place. A derived one is turned into DOM and sent through the
	// other overload, so that parsing a subclass defines there still runs.
	if (typeid(*this) != typeid(ChatMessage)) {
		parse(element.domElement());
		return;
	}
	read(element);
}

template <typename Element>
void ChatMessage::read(const Element &element) {
	// Has to run first: the addresses and the body it reads are what decryption below works on.
	parseMessage(element);
	// Servers put other extensions (delay, stanza ids) before ours: look for the properties element.
	Element propertiesElement;
	for (auto child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		if (isLatin1Name(child.tagName(), QLatin1String("properties"))) {
			propertiesElement = child;
			break;
		}
	}
	// Without properties the slots are left untouched and nothing is decrypted, since the
	// encryption mark is itself a property.
	if (propertiesElement.isNull()) {
		return;
	}
	// The properties kept, read in one pass: one given twice counts as it last appears, one not
	// given is null.
	struct Slot {
		const QString &name;
		MessageProperty ChatMessage::*member;
	};
	// Each row ties a property name to its slot, and the row number is also the index into the
	// values collected below. The system message type is read here but is not among the slots
	// updateProperties() sends; for the received id it is the other way round.
	static const Slot kept[] = {
		{ kMsgPropType, &ChatMessage::_messageType },
		{ kMsgPropDestroy, &ChatMessage::_destroy },
		{ kMsgPropTime, &ChatMessage::_time },
		{ kMsgPropTimestamp, &ChatMessage::_timestamp },
		{ kMsgPropChatType, &ChatMessage::_chatType },
		{ kMsgPropId, &ChatMessage::_uniqueId },
		{ kMsgPropSecurity, &ChatMessage::_security },
		{ kMsgPropWith, &ChatMessage::_with },
		{ kMsgPropPexi, &ChatMessage::_pexiType },
		{ kMsgPropImMsgType, &ChatMessage::_textMsgType },
		{ kMsgPropCtrlMsgType, &ChatMessage::_ctrlMsgType },
		{ kMsgPropSysMsgType, &ChatMessage::_sysMsgType },
		{ kMsgPropAttention, &ChatMessage::_attention },
		{ kMsgPropAt, &ChatMessage::_atSomeone },
		{ kMsgPropAttentionSender, &ChatMessage::_attentionSender },
		{ kMsgPropSourceDevice, &ChatMessage::_sourceDevice },
		{ kMsgPropWithDevice, &ChatMessage::_withDevice },
		{ kMsgPropSeqNo, &ChatMessage::_seqNo },
		{ kMsgPropStorage, &ChatMessage::_storage },
		{ kMsgPropRefBody, &ChatMessage::_refBody },
		{ kMsgPropRefSrc, &ChatMessage::_refSrc },
		{ kMsgPropRefOriginalMsgType, &ChatMessage::_refOriginalMsgType },
		{ kMsgPropRefUid, &ChatMessage::_refUid },
		{ kMsgPropRefOriginalMsgHead, &ChatMessage::_refOriginalMsgHead },
		{ kMsgPropEncryptVer, &ChatMessage::_encryptVer },
	};
	constexpr auto kKept = int(sizeof(kept) / sizeof(kept[0]));
	// Found by length first: the kept names differ in length more often than not.
	const auto slotOf = [&](QStringView name) {
		for (auto i = 0; i != kKept; ++i) {
			if (kept[i].name.size() == name.size() && QStringView(kept[i].name) == name) {
				return i;
			}
		}
		return -1;
	};
	QString values[kKept];
	for (auto child = propertiesElement.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
		Element name;
		Element value;
		if (propertyParts(child, name, value)) {
			// The temporary name lives until the end of this statement, and only an index comes
			// out of the lookup, so no view is left pointing at freed text.
			const auto found = slotOf(PropertyName(name).view);
			if (found >= 0) {
				values[found] = value.text();
			}
		}
	}
	// All kept slots are set, given or not, so one filled by an earlier stanza doesn't survive.
	// This goes past setSlot() on purpose of cost: no extension is rebuilt for a message being
	// read.
	for (auto i = 0; i != kKept; ++i) {
		(this->*kept[i].member).set(kept[i].name, values[i]);
	}

	// Can't move above the loop: decryption reads the version, the chat type, "with", the control
	// kind and the quoted sender from the slots. A quoted field left empty is not passed on to
	// decryption.
	if (_security.value() == kSecurityEncryption) {
		setBody(decryptBody(body()));
		if (!_refBody.value().isEmpty()) {
			setRefBody(decryptReply(_refBody.value()), false);
		}
		if (!_refOriginalMsgHead.value().isEmpty()) {
			setRefOriginalMsgHead(convertQuotedHead(_refOriginalMsgHead.value()), false);
		}
	}
	// Comes after decryption because the JSON is readable only then. The attachment test is the
	// narrower one, so votes, cards and articles stop here.
	if (isMediaMessage() && isAttachmentMessage()) {
		_attachment.fromJson(body());
	}
}

// Text puts its kind in the text slot under the chat type, while the other stanzas below use the
// control type and the control slot.
TextMessage::TextMessage() {
	setMessageType(kMsgTypeChat);
	setTextMsgType(kMsgKindText);
}

namespace {

// The kinds passed in below are all in the media list, so each of these stanzas counts as media
// and none as a command.
template <typename Stanza>
void ctrlKind(Stanza *stanza, const QString &kind) {
	stanza->setMessageType(kMsgTypeCtrl);
	stanza->setCtrlMsgType(kind);
}

} // namespace

ImageMessage::ImageMessage() { ctrlKind(this, kMsgKindImage); }
AudioMessage::AudioMessage() { ctrlKind(this, kMsgKindAudio); }
VideoMessage::VideoMessage() { ctrlKind(this, kMsgKindVideo); }
FileMessage::FileMessage() { ctrlKind(this, kMsgKindFile); }
CardMessage::CardMessage() { ctrlKind(this, kMsgKindCard); }
ArticlesMessage::ArticlesMessage() { ctrlKind(this, kMsgKindArticles); }
ShareMessage::ShareMessage() { ctrlKind(this, kMsgKindWebPage); }

Message::ChatMessageType chatMessageTypeFromKind(const QString &kind) {
	static const QHash<QString, Message::ChatMessageType> kinds {
		{ kMsgKindText, Message::Text }, { kMsgKindAudio, Message::Audio }, { kMsgKindImage, Message::Image },
		{ kMsgKindVideo, Message::Video }, { kMsgKindFile, Message::File }, { kMsgKindCard, Message::Card },
		{ kMsgKindVote, Message::GroupVote }, { kMsgKindReview, Message::GroupReview },
		{ kMsgKindArticles, Message::ChannelArticle }, { kMsgKindWebPage, Message::Share },
	};
	// A kind not in the table, or none, is taken as Text, which also settles a quoted message
	// whose kind is missing. Unknown and Tips never come out of this lookup.
	return kinds.value(kind, Message::Text);
}

// The id on the stanza element itself, not the id property inside it; null when the attribute is
// absent.
QString messageElementId(const QDomElement &element) {
	return element.attribute(QStringLiteral("id"));
}

} // namespace Xmpp
