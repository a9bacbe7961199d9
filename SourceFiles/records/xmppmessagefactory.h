#pragma once

// Makers of the signed-in user's new messages, one per kind: create(type) gives the factory, its
// setters fill it, and each create() returns a new stored message (saving on) that the caller owns.

#include "xmppattachment.h"
#include "xmppmessageobject.h"

namespace Xmpp {

class MessageFactory {
public:
	MessageFactory() = default;
	virtual ~MessageFactory() = default;

	// Null for kinds without a factory (unknown, votes, reviews).
	static MessageFactory *create(int type);

	virtual Message *create();
	virtual void setUniqueId(const QString &uniqueId) { _uniqueId = uniqueId; }
	virtual void setContent(const QString &content) { _content = content; }
	virtual void setAttachment(const Attachment &attachment) { _attachment = attachment; }
	virtual void setWith(const QString &peer) { _peer = peer; }
	virtual void setAttention(bool attention) { _attention = attention; }

protected:
	QString _uniqueId;
	QString _content;
	Attachment _attachment;
	QString _peer;
	bool _attention = false;
};

template <Message::ChatMessageType Kind, typename Base = MessageFactory>
class KindMessageFactory : public Base {
public:
	Message *create() override {
		Message *message = Base::create();
		message->setType(Kind);
		return message;
	}
};

class AttachmentMessageFactory : public MessageFactory {
public:
	Message *create() override;
};

class TextMessageFactory final : public KindMessageFactory<Message::Text> {};
class TipsMessageFactory final : public KindMessageFactory<Message::Tips> {};
class CardMessageFactory final : public KindMessageFactory<Message::Card> {};
class ArticleMessageFactory final : public KindMessageFactory<Message::ChannelArticle> {};
class ShareMessageFactory final : public KindMessageFactory<Message::Share> {};
class AudioMessageFactory final : public KindMessageFactory<Message::Audio, AttachmentMessageFactory> {};
class ImageMessageFactory final : public KindMessageFactory<Message::Image, AttachmentMessageFactory> {};
class VideoMessageFactory final : public KindMessageFactory<Message::Video, AttachmentMessageFactory> {};
class FileMessageFactory final : public KindMessageFactory<Message::File, AttachmentMessageFactory> {};

} // namespace Xmpp
