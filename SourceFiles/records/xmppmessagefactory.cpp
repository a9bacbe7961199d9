/*
 * Picks a factory by message type and fills the fields that all kinds share, working out the chat
 * type and encryption from the peer's id. The setters have to run before create(), because the
 * peer decides both and an empty unique id is replaced by a generated one. Kinds with a file run
 * the shared fill first, then add the attachment.
 */
#include "xmppmessagefactory.h"

#include "core/settings.h"
#include "core/session_identity.h"
#include "xmppserver.h"
#include "xmpputils.h"

#include <QDateTime>

namespace Xmpp {

MessageFactory *MessageFactory::create(int type) {
	switch (type) {
	case Message::Text: return new TextMessageFactory();
	case Message::Audio: return new AudioMessageFactory();
	case Message::Image: return new ImageMessageFactory();
	case Message::Video: return new VideoMessageFactory();
	case Message::File: return new FileMessageFactory();
	case Message::Tips: return new TipsMessageFactory();
	case Message::Card: return new CardMessageFactory();
	case Message::ChannelArticle: return new ArticleMessageFactory();
	case Message::Share: return new ShareMessageFactory();
	default: return nullptr;
	}
}

Message *MessageFactory::create() {
	auto message = new Message(_uniqueId.isEmpty() ? generateUuid() : _uniqueId);
	const QString me = Xmpp::self();
	message->setContent(_content);
	message->setSrc(me);
	message->setWith(_peer);
	// Channels, bots and the customer-service account are never end-to-end encrypted.
	bool secure = cSecurityMode();
	// Channel is the fallback: an id that passes none of the tests below keeps it and is sent
	// unencrypted. Users and groups alone keep the cSecurityMode() value.
	Message::ChatType chatType = Message::ChannelChat;
	if (isUserId(_peer)) {
		chatType = Message::SingleChat;
	} else if (isGroupRoomId(_peer)) {
		chatType = Message::GroupChat;
	} else if (_peer == customerServerName()) {
		chatType = Message::SingleChat;
		secure = false;
	} else if (_peer.startsWith(QLatin1String("bot_"))) {
		chatType = Message::BotChat;
		secure = false;
	} else {
		secure = false;
	}
	message->setChatType(chatType);
	// Stored as decimal text in milliseconds; timestampValue() parses it back for sorting.
	message->setTimestamp(QString::number(QDateTime::currentMSecsSinceEpoch()));
	message->setSecurity(secure);
	message->setBurnType(Message::BurnNever);
	message->setDir(Message::Send);
	message->setState(Message::Inprogress);
	if (_attention) {
		message->setAttention(true);
		message->setAttentioner(me + '@' + xmppServer().domain);
		message->setTopIsRead(true);
	}
	return message;
}

Message *AttachmentMessageFactory::create() {
	Message *message = MessageFactory::create();
	message->setAttachment(_attachment);
	return message;
}

} // namespace Xmpp
