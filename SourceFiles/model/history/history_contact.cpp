/*
 * Parses a card's JSON once, in the constructor, and paints the kind, avatar, name and account id
 * from the parsed fields. The id is also looked up in the local peer store, and whether that finds
 * a peer decides the picture, the test for forwarding and the flag passed on for clicks.
 * computeLayout and draw add up the same paddings, kind line and top skip, so a change in one
 * needs the same change in the other.
 */
#include "model/history/history_contact.h"

#include "model/appart.h"
#include "model/history/history_document.h"
#include "model/structs.h"

#include "gui/painter.h"
#include "gui/text/text_commands.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppbot.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr auto kLeftMiddle = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int32 kNoLimit = 0x7FFFFF;

int32 thumbSize() {
	return int32(st::mediaThumbSize);
}

// A card without an id names nothing, although an empty id passes for a channel's.
QString kindLabel(const QString &id) {
	if (id.isEmpty()) {
		return QString();
	} else if (Xmpp::isUserPeerName(id)) {
		return lang(lng_friend_card);
	} else if (Xmpp::isGroupPeerName(id)) {
		return lang(lng_group_card);
	} else if (Xmpp::isBotPeerName(id)) {
		return lang(lng_bot_card);
	} else if (Xmpp::isChannelPeerName(id)) {
		return lang(lng_channel_card);
	}
	// An id of no known kind gets an empty label, which canForward takes as a refusal.
	return QString();
}

} // namespace

HistoryContact::HistoryContact(const QString &content)
: HistoryMedia(0)
, _content(content)
, _kindText(kNoLimit)
, _pexiIdText(kNoLimit) {
	// Text that is not a JSON object parses to an empty object. Each field is then an empty
	// string, no peer is looked up and the card is painted without a kind.
	const auto object = QJsonDocument::fromJson(content.toUtf8()).object();
	const auto value = [&](const char *key) {
		return object.value(QLatin1String(key)).toString();
	};
	_peerId = value("name");
	// The name and account id are free text from the message, so inline text commands are stripped
	// before they are shown. The peer id is a lookup key and stays as it came.
	_nickname = stripInlineCommands(value("nickname"));
	_pexiId = stripInlineCommands(value("pexiid"));
	_avatarKey = value("photo_thumb_url");
	const auto known = !_peerId.isEmpty();
	if (known && Xmpp::isGroupPeerName(_peerId)) {
		// Nothing is awaited from this search: the lookup below takes what the store holds at that
		// moment.
		if (const auto manager = Xmpp::xmppManager()) {
			manager->searchGroupsForCardMsg(_peerId);
		}
	}
	// Only a peer the store already has: what a card says is not the peer's own record.
	_peer = known ? Xmpp::peerData()->peer(_peerId) : nullptr;
	_naturalWidth = int32(st::mediaMaxWidth);
	_pexiIdText.setText(st::mediaFont, _pexiId, _textNameOptions);
	_kindText.setText(st::mediaFont, kindLabel(_peerId), _textNameOptions);
	// Measured once, so draw can tell whether the name needs eliding without measuring it at each
	// paint.
	_nicknameWidth = st::mediaFont->width(_nickname);
	if (_peer) {
		scheduleAvatarLoad(_peer->photo());
	}
}

QString HistoryContact::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName, lang(lng_in_dlg_card_sent), lang(lng_in_dlg_card_recv), outgoing, inGroup);
}

bool HistoryContact::canForward() const {
	if (_peer) {
		// A known peer that is not a bot can be forwarded; a known bot must be public.
		const auto bot = _peer->asBot();
		return !bot || bot->isPublic();
	}
	// A peer not known here yet: any card but a bot's, whose openness is not known.
	return !Xmpp::isBotPeerName(_peerId) && !kindLabel(_peerId).isEmpty();
}

bool HistoryContact::containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width) const {
	const auto w = effectiveWidth(width);
	return x >= 0 && y >= 0 && x < w && y < _height;
}

void HistoryContact::computeLayout(const HistoryItem *item) {
	_naturalWidth = kWidth;
	// One kind line, then the avatar square, with padding above and below and the skip for sender
	// or reply on top. draw puts the avatar below the kind line by the same terms.
	_minHeight = st::mediaPadding.top() + thumbSize() + st::mediaPadding.bottom() + _kindText.minHeight()
		+ FileCard::topSkip(item);
	_height = _minHeight;
}

void HistoryContact::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	const auto outgoing = item->isOutgoing();
	paintMessageBubble(p, 0, 0, w, _height, outgoing, selected);
	if (item->isReply()) {
		item->paintReplyHeader(p, item, 0, st::msgPadding.top(), w);
	}
	FileCard::paintSenderName(p, item, st::mediaPadding.left(), w);
	const auto top = FileCard::topSkip(item);
	const auto kind = _kindText.minHeight();
	const auto &color = FileCard::statusColor(outgoing, selected);

	p.setFont(st::mediaFont->qfont);
	p.setPen(color->pen);
	_kindText.paintElided(p, st::mediaPadding.left(), st::mediaPadding.top() + top, _naturalWidth, 1);

	const QRect avatar(st::mediaPadding.left(), st::mediaPadding.top() + top + kind, thumbSize(), thumbSize());
	if (_peer) {
		const auto photo = _peer->photo();
		// Asked for again at each paint until the photo is loaded; meanwhile circleImage supplies
		// what is drawn.
		if (photo && !photo->isLoaded()) {
			scheduleAvatarLoad(photo);
		}
		if (photo) {
			// The image is made in device pixels and drawn in logical ones: a thumb of 40 at ratio
			// 2 is an 80-pixel image covering 40. The minimum of 1 keeps a ratio of zero from
			// giving an empty image.
			const auto ratio = qMax(cIntRetinaFactor(), 1);
			auto image = photo->circleImage(thumbSize() * ratio, thumbSize() * ratio);
			image.setDevicePixelRatio(ratio);
			p.drawImage(avatar.topLeft(), image);
		}
	} else if (const auto image = userColorImage(1).v()) {
		// A peer missing from the store gets the same colour picture on each card. A known peer
		// without a photo leaves the square empty.
		p.drawPixmap(avatar.topLeft(), image->roundedPixmap(thumbSize()));
	}
	if (selected) {
		App::paintRoundedRect(p, avatar.x(), avatar.y(), avatar.width(), avatar.height(), ensureTextStyle()->selectOverlay,
			CornerStyle::SelectOverlay);
	}

	const auto left = st::mediaPadding.left() + thumbSize() + st::mediaPadding.right();
	const auto textWidth = w - left - st::mediaPadding.right();
	// Narrower than the name line by the item's skip block, because the id is on the lower line,
	// near the date.
	const auto idWidth = w - left - st::msgPadding.right() - item->skipBlockWidth();
	p.setPen(st::black->pen);
	const auto name = (textWidth < _nicknameWidth) ? st::mediaFont->elided(_nickname, textWidth) : _nickname;
	p.drawText(left, st::mediaPadding.top() + top + int32(st::mediaNameTop) + st::mediaFont->ascent + kind, name);
	p.setPen(color->pen);
	_pexiIdText.paintElided(p, left,
		st::mediaPadding.top() + top + thumbSize() - int32(st::mediaDetailsShift) - st::mediaFont->height + kind, idWidth, 1);

	FileCard::paintDate(p, item, w, _height, selected);
}

void HistoryContact::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	const auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	// The card passes an empty open link and tells instead whether its peer is known.
	FileCard::cardLinkState(link, state, x, y, item, w, FileCard::topSkip(item), _height, TextLinkPtr(), _peer != nullptr);
}
