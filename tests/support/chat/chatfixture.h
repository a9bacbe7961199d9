#pragma once

// The store fixture with the chats the message tests use: contacts u2 and u3 of the signed-in u1,
// group u1_1 of all three, and messages built as the store receives them.

#include "storefixture.h"
#include "xmppgroup.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppuser.h"

#include <QMetaType>

struct Recipe {
	QString id;
	quint64 time = 0;
	qint64 seqNo = 0;
	bool unread = false;
	QString src = "u2";
	QString content = "text";
	bool security = false;
	Xmpp::Message::ChatMessageType type = Xmpp::Message::Text;
};
Q_DECLARE_METATYPE(Recipe)

// A stored message of the peer's chat, not yet added to its chains.
inline Xmpp::Message *stored(const QString &peer, const Recipe &recipe) {
	using Xmpp::Message;
	auto message = new Message(recipe.id);
	message->setContent(recipe.content);
	message->setWith(peer);
	message->setSrc(recipe.src);
	message->setTimestamp(QString::number(recipe.time));
	message->setType(recipe.type);
	message->setChatType(Xmpp::isGroupPeerName(peer) ? Message::GroupChat : Message::SingleChat);
	message->setDir(recipe.src == Xmpp::self() ? Message::Send : Message::Recv);
	message->setReadState(recipe.unread ? Message::Unread : Message::Read);
	message->setSecurity(recipe.security);
	message->setSeqNo(recipe.seqNo);
	message->setState(Message::Success);
	return message;
}

inline Xmpp::Message *add(const QString &peer, const Recipe &recipe) {
	Xmpp::Message *message = stored(peer, recipe);
	Xmpp::messageData()->addMessage(peer, message);
	return message;
}

class ChatFixture : public StoreFixture {
public:
	ChatFixture() {
		for (const char *id : { "u1", "u2", "u3" }) {
			Xmpp::User user(id);
			user.setNickname(QString::fromLatin1(id) + "-nick");
		}
		Xmpp::peerData()->setContacts({ "u2", "u3" }, false);
		Xmpp::Group group("u1_1");
		group.setNickname("team");
		group.setMembers({ "u1", "u2", "u3" });
		Xmpp::peerData()->setGroups({ "u1_1" }, false);
	}
};
