#pragma once

// The chat-message stanza: an XMPP message whose service data travel as named text properties in
// one "properties" extension element, with an attachment as JSON text in the body. Built from a
// stored message or as a control message for sending, and read from every received message element.

#include "xmppattachment.h"
#include "xmppdeployment.h"
#include "xmppmessageobject.h"

#include "xmppcore/XcMessage.h"

#include <QMap>
#include <QVector>
#include <QString>

#include <memory>

namespace Local {
namespace DB {
struct SealedValue;
} // namespace DB
} // namespace Local

class QDomElement;

namespace Xmpp {

// Namespace of the properties element: messagePropertiesNamespace() of the deployment
// (xmppdeployment.h), never built in.

class MessageProperty {
public:
	MessageProperty();
	MessageProperty(const QString &name, const QString &value);

	void set(const QString &name, const QString &value);
	QString name() const { return _name; }
	QString value() const { return _value; }
	bool isEmpty() const { return _name.isEmpty() || _value.isEmpty(); }
	// <property><name>N</name><value type="string">V</value></property>; false for any other shape.
	bool parse(const QDomElement &element);
	bool parse(const XcNode &element);
	// A new element each call (elements are shared handles); without set() an empty "property".
	XcElement element() const;

private:
	template <typename Element>
	bool read(const Element &element);

	QString _name;
	QString _value;
	bool _set = false;
};

class MessageProperties {
public:
	MessageProperties();

	void add(const MessageProperty &property);
	MessageProperty property(const QString &name) const;
	// Reads every well-formed "property" child of a "properties" element (any namespace).
	bool parse(const QDomElement &element);
	bool parse(const XcNode &element);
	// Every property added, in order, in a new element each call.
	XcElement element() const;

private:
	template <typename Element>
	bool read(const Element &element);

	QMap<QString, MessageProperty> _properties;
	QVector<MessageProperty> _added;
};

// Who a received message is from and which conversation it belongs to, derived from its addresses:
// the room, channel and bot sub-domains decide the chat type, not the properties the sender sets.
struct ReceivedAddressing {
	bool valid = false; // false: the properties claim another chat than the address shows
	QString chatType;   // "single", "group", "channel" or "bot"
	QString sender;     // user id of the sender
	QString peer;       // id of the conversation: the other user, the room, channel or bot
	bool fromSelf = false;
};

class ChatMessage : public XcMessage {
public:
	ChatMessage();
	~ChatMessage() override;

	QString messageType() const { return _messageType.value(); }
	void setMessageType(const QString &value);
	QString destroy() const { return _destroy.value(); }
	void setDestroy(const QString &value);
	QString time() const { return _time.value(); }
	void setTime(const QString &value);
	QString timestamp() const { return _timestamp.value(); }
	void setTimestamp(const QString &value);
	QString chatType() const { return _chatType.value(); }
	// Also the stanza type: groupchat for "group", chat otherwise.
	void setChatType(const QString &value);
	QString uniqueId() const { return _uniqueId.value(); }
	// Also the stanza id.
	void setUniqueId(const QString &value);
	QString security() const { return _security.value(); }
	void setSecurity(const QString &value);
	QString with() const { return _with.value(); }
	void setWith(const QString &value);
	QString pexiType() const { return _pexiType.value(); }
	void setPexiType(const QString &value);
	QString textMsgType() const { return _textMsgType.value(); }
	void setTextMsgType(const QString &value);
	QString ctrlMsgType() const { return _ctrlMsgType.value(); }
	void setCtrlMsgType(const QString &value);
	QString sysMsgType() const { return _sysMsgType.value(); }
	QString attention() const { return _attention.value(); }
	void setAttention(const QString &value);
	QString atSomeone() const { return _atSomeone.value(); }
	void setAtSomeone(const QString &value);
	QString attentionSender() const { return _attentionSender.value(); }
	void setAttentionSender(const QString &value);
	QString sourceDevice() const { return _sourceDevice.value(); }
	void setSourceDevice(const QString &value);
	QString withDevice() const { return _withDevice.value(); }
	void setWithDevice(const QString &value);
	QString receivedId() const { return _receivedId.value(); }
	void setReceivedId(const QString &value);
	QString seqNo() const { return _seqNo.value(); }
	QString storage() const { return _storage.value(); }
	void setStorage(const QString &value);

	QString refUid() const { return _refUid.value(); }
	void setRefUid(const QString &value);
	QString refSrc() const { return _refSrc.value(); }
	void setRefSrc(const QString &value);
	QString refBody() const { return _refBody.value(); }
	void setRefBody(const QString &value, bool update = true);
	// Text for an empty or unknown kind.
	Message::ChatMessageType refOriginalMsgType() const;
	QString refOriginalMsgTypeText() const { return _refOriginalMsgType.value(); }
	void setRefOriginalMsgType(const QString &value);
	QString refOriginalMsgHead() const { return _refOriginalMsgHead.value(); }
	void setRefOriginalMsgHead(const QString &value, bool update = true);
	QString encryptVer() const { return _encryptVer.value(); }
	void setEncryptVer(const QString &value);

	Attachment attachment() const { return _attachment; }
	// Keeps a copy and sets the body to the attachment's wire JSON (without the heads).
	void setAttachment(const Attachment &attachment);

	// Rebuilds the one properties element from the non-empty slots, in the fixed wire order.
	void updateProperties();
	// The setters within its span rebuild the properties element once, at its end, instead of
	// once each: a read receipt set five and built the element five times (some 200 allocations).
	class PropertiesBatch {
	public:
		explicit PropertiesBatch(ChatMessage &message);
		PropertiesBatch(const PropertiesBatch &) = delete;
		PropertiesBatch &operator=(const PropertiesBatch &) = delete;
		~PropertiesBatch();

	private:
		ChatMessage &_message;
	};

	bool isMediaMessage() const;
	bool isCtrlMessage() const;
	bool isSysMessage() const;
	bool isAttachmentMessage() const;

	// Reads a received element: properties, then an encrypted body and quoted texts are opened and
	// an attachment is filled from the body.
	void parse(const QDomElement &element) override;
	// The same from a received element without its DOM tree (subclasses read the DOM tree).
	void parse(const XcNode &element);

	// One property of a message stanza (as it last appears; null when not given), read without
	// the rest: a long text's body is not copied out of its tree for it.
	static QString propertyOf(const QDomElement &element, const QString &name);

	// The addressing of a received message; only meaningful after parse().
	ReceivedAddressing addressing() const;
	// Derives the addressing of a received message from its from/to addresses and its properties.
	static ReceivedAddressing addressingOf(const QString &from, const QString &to, const QString &chatType,
		const QString &with);

	QString decryptBody(const QString &body);
	QString decryptReply(const QString &text);

	// A body this long is sealed for its record on the thread that read the message, so that the
	// thread storing it (the window's) does not encrypt megabytes.
	static constexpr int kSealedAheadLength = 64 * 1024;
	void sealBodyAhead();
	// Null unless sealBodyAhead() sealed the body as it is now.
	const Local::DB::SealedValue *sealedBody() const { return _sealedBody.get(); }
	void dropSealedBody() { _sealedBody.reset(); }

private:
	template <typename Element>
	void read(const Element &element);
	void setSlot(MessageProperty &slot, const QString &name, const QString &value, bool update = true);
	QString convertQuotedHead(const QString &value);

	MessageProperty _messageType;
	MessageProperty _destroy;
	MessageProperty _time;
	MessageProperty _timestamp;
	MessageProperty _chatType;
	MessageProperty _uniqueId;
	MessageProperty _security;
	MessageProperty _with;
	MessageProperty _pexiType;
	MessageProperty _textMsgType;
	MessageProperty _ctrlMsgType;
	MessageProperty _sysMsgType;
	MessageProperty _attention;
	MessageProperty _atSomeone;
	MessageProperty _attentionSender;
	MessageProperty _sourceDevice;
	MessageProperty _withDevice;
	MessageProperty _receivedId;
	MessageProperty _seqNo;
	MessageProperty _storage;
	Attachment _attachment;
	MessageProperty _refUid;
	MessageProperty _refSrc;
	MessageProperty _refBody;
	MessageProperty _refOriginalMsgType;
	MessageProperty _refOriginalMsgHead;
	MessageProperty _encryptVer;
	int _propertiesBatched = 0;
	bool _propertiesStale = false;
	std::shared_ptr<const Local::DB::SealedValue> _sealedBody;
};

// Content messages: built only for sending, each already carrying its class and kind.
class TextMessage : public ChatMessage { public: TextMessage(); };
class ImageMessage : public ChatMessage { public: ImageMessage(); };
class AudioMessage : public ChatMessage { public: AudioMessage(); };
class VideoMessage : public ChatMessage { public: VideoMessage(); };
class FileMessage : public ChatMessage { public: FileMessage(); };
class CardMessage : public ChatMessage { public: CardMessage(); };
class ArticlesMessage : public ChatMessage { public: ArticlesMessage(); };
class ShareMessage : public ChatMessage { public: ShareMessage(); };

// The kind text of a ChatMessageType and back (Text for anything unknown).
Message::ChatMessageType chatMessageTypeFromKind(const QString &kind);

// The "id" attribute of an element.
QString messageElementId(const QDomElement &element);

} // namespace Xmpp
