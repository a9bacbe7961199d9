/*
 * Shows a contact card sent in a message and leads to the profile of the peer it names. The
 * content is parsed, the peer's kind is told from its id, and then either the avatar of a known
 * peer is loaded or the server is asked. For users, bots and channels the answer returns through a
 * signal of the peer store, which starts loading the avatar. The name and id on the card come from
 * the message; only the avatar comes from the store.
 */
#include "historyUI/items/historyitemcard.h"

#include "core/navigation.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "historyUI/attentionhost.h"
#include "historyUI/items/rowpictures.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmppmanager.h"
#include "xmpppeer.h"
#include "xmpppeers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSet>

ContactCardBody parseContactCardBody(const QString &content) {
	// Text that is not a JSON object gives an empty object, so all fields are empty and the kind
	// becomes None.
	const auto object = QJsonDocument::fromJson(content.toUtf8()).object();
	ContactCardBody result;
	result.peerId = object.value(QStringLiteral("name")).toString();
	result.pexiId = object.value(QStringLiteral("pexiid")).toString();
	result.nickname = object.value(QStringLiteral("nickname")).toString();
	result.photoKey = object.value(QStringLiteral("photo_thumb_url")).toString();
	return result;
}

HistoryItemCard::HistoryItemCard(const QString &key, QObject *parent) : HistoryItemOpenable(key, parent) {
	_maxBubbleWidth = int(st::msgMaxWidth);
	_minBubbleWidth = int(st::msgMinWidth);
}

HistoryItemCard::Kind HistoryItemCard::kindOf(const QString &peerId) {
	// Customer service ids are sorted out before the other tests. None means no label, no request
	// and no profile.
	if (peerId.isEmpty() || Xmpp::isCustomerService(peerId) || peerId == Xmpp::customerServerName()) {
		return Kind::None;
	}
	if (Xmpp::isUserPeerName(peerId)) {
		return Kind::User;
	} else if (Xmpp::isGroupPeerName(peerId)) {
		return Kind::Group;
	} else if (Xmpp::isBotPeerName(peerId)) {
		return Kind::Bot;
	}
	// Whatever no test recognised counts as a channel, so this kind alone does not prove a channel
	// id; askServer tests the id again.
	return Kind::Channel;
}

void HistoryItemCard::setContent(const QString &content) {
	_content = content;
	_body = parseContactCardBody(content);
	_kind = kindOf(_body.peerId);
	if (_kind != Kind::None) {
		if (Xmpp::peerData()->peer(_body.peerId)) {
			loadPhoto();
		} else {
			askServer();
		}
	}
	_idText.setText(st::mediaFont, _body.pexiId, _textNameOptions);
	QString label;
	switch (_kind) {
	case Kind::User: label = lang(lng_friend_card); break;
	case Kind::Group: label = lang(lng_group_card); break;
	case Kind::Bot: label = lang(lng_bot_card); break;
	case Kind::Channel: label = lang(lng_channel_card); break;
	case Kind::None: break;
	}
	_kindText.setText(st::mediaFont, label, _textNameOptions);
	_nameWidth = st::mediaFont->width(_body.nickname);
	// Makes the next paint work out the shown name again; with an unchanged room it would go on
	// drawing the previous nickname.
	_shownNameRoom = -1;
	countInfoWidth();
}

void HistoryItemCard::loadPhoto() {
	const auto peer = Xmpp::peerData()->peer(_body.peerId);
	// Does nothing for an unknown peer, a peer without a photo or a photo already loaded, so it
	// can be called again on each notice.
	if (const auto photo = peer ? peer->photo() : Xmpp::PeerImagePtr(); photo && !photo->isLoaded()) {
		photo->load();
	}
}

void HistoryItemCard::askServer() {
	// Once a run for an id: every card naming it asks the same, and a silent server is not
	// asked again by each page that shows the card.
	static QSet<QString> asked;
	const auto manager = Xmpp::xmppManager();
	// The id is not marked as asked while there is no manager, so a later card can still ask.
	if (!manager || asked.contains(_body.peerId)) {
		return;
	}
	asked.insert(_body.peerId);
	const auto store = Xmpp::peerData();
	const auto id = _body.peerId;
	// The avatar of the peer the answer stores; the panel repaints on the same notice.
	const auto stored = [this, id](const QString &added) {
		// The store announces other peers too, so only the id of this card counts.
		if (added == id) {
			loadPhoto();
		}
	};
	switch (_kind) {
	case Kind::User:
		// Connected before the search starts, so the answer cannot come first. With the row as
		// context the connection ends when the row is deleted.
		connect(store, &Xmpp::Peers::peersUserAdded, this, [=](Xmpp::User *user) { stored(user->name()); });
		manager->searchUsers(id);
		break;
	case Kind::Group:
		// The answer names the group without storing it: the card keeps its own data.
		manager->searchGroupsForCardMsg(id);
		break;
	case Kind::Bot:
		connect(store, &Xmpp::Peers::peersBotsAdded, this, stored);
		manager->searchBotFromCard(id);
		break;
	case Kind::Channel:
		if (Xmpp::isChannelPeerName(id)) {
			connect(store, &Xmpp::Peers::peersChannelsAdded, this, stored);
			manager->searchChannelFromCard(id);
		}
		break;
	case Kind::None:
		break;
	}
}

void HistoryItemCard::countBubbleWidth() {
	_bubbleSize.setWidth(int(st::msgPadding.left() + st::msgCardWidth + st::msgPadding.right()));
}

void HistoryItemCard::countBubbleHeight() {
	auto a = headerHeight();
	// The kind label stands above the avatar, and the name and id fit beside it, so only these two
	// heights are added to the header.
	a += _kindText.minHeight();
	a = int(a + st::mediaThumbSize);
	_bubbleSize.setHeight(a + st::msgPadding.top() + st::msgPadding.bottom());
}

void HistoryItemCard::paintContent(QPainter *painter, QRect &r, const PaintOption &option) {
	Q_UNUSED(option);
	auto top = r.top();
	const auto left = r.left(), right = r.right(), width = r.width();
	const auto padding = st::mediaPadding;
	painter->setFont(st::mediaFont->qfont);
	painter->setPen((_outgoing ? st::mediaOutColor : st::mediaInColor)->pen);
	_kindText.paintElided(*painter, left + padding.left(), top, int(st::msgCardWidth), 1,
		Qt::AlignLeft | Qt::AlignVCenter);
	top += _kindText.minHeight();
	const auto side = int(st::mediaThumbSize);
	// The area that opens the profile is the avatar's strip across the padded width; the kind
	// label above it is left out.
	_openArea = QRect(left + padding.left(), top, width - padding.left() - padding.right(), side);

	const QRect avatar(left + padding.left(), top, side, side);
	const auto peer = (_kind == Kind::None) ? nullptr : Xmpp::peerData()->peer(_body.peerId);
	const auto photo = peer ? peer->photo() : Xmpp::PeerImagePtr();
	// A peer not yet stored, or one without a photo, gets the stock picture.
	if (photo) {
		// Made in device pixels and drawn into the logical square: a side of 50 with factor 2 asks
		// for a picture of 100.
		painter->drawImage(avatar, AttentionRows::circleAvatar(photo, side * cIntRetinaFactor()));
	} else {
		painter->drawPixmap(avatar, AttentionRows::rowPicture(QStringLiteral(":/ava/art/usercolor2.png")));
	}

	const auto x = int(left + padding.left() + st::mediaThumbSize + padding.right());
	const auto nameRoom = right - x - padding.right();
	// The id also leaves timeSkipWidth() free at the right, which the name on the line above does
	// not.
	const auto idRoom = right - x - st::msgPadding.right() - timeSkipWidth();
	const auto &font = st::mediaFont;
	painter->setPen(st::black->pen);
	const auto baseline = int(top + st::mediaNameTop + font->ascent);
	// Elided by its own width: a long name stays inside the bubble.
	if (nameRoom != _shownNameRoom) {
		// Measured again only when the room changes. With 200 px of room a 300 px name is
		// shortened, while a 150 px name is drawn whole.
		_shownNameRoom = nameRoom;
		_shownName = (_nameWidth > nameRoom)
			? QFontMetrics(font->qfont).elidedText(_body.nickname, Qt::ElideRight, nameRoom) : _body.nickname;
	}
	painter->drawText(x, baseline, _shownName);
	const auto shift = top + st::mediaThumbSize - st::mediaDetailsShift - font->height;
	// The id is drawn at y 0 of a shifted painter. The same shift is taken back afterwards, as
	// later drawing with this painter would be displaced.
	painter->translate(0, shift);
	_idText.paintElided(*painter, x, 0, idRoom, 1, Qt::AlignLeft | Qt::AlignVCenter);
	painter->translate(0, -shift);
}

void HistoryItemCard::open() {
	// The profile opens only for a peer the store knows from the server, never from the card.
	if (_kind != Kind::None && Xmpp::peerData()->peer(_body.peerId)) {
		navigation().showPeerProfile(_body.peerId);
	}
}
