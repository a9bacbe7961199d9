/*
 * Gives message rows their common frame: avatar, bubble, sender name, reply quote, time, receipt
 * and context menu. resize() calls the subclass's relayout(), which counts the bubble with the
 * height and width helpers here and ends in setHeight(). paintFrame() then draws from the outside
 * in, calls paintContent() for the subclass's part and puts the time and receipt on top. Each
 * painted part leaves its rectangle behind for cursorAt(), clickAt() and the menu, so these depend
 * on an earlier paint. Layouts and widths are cached by their text, so the layout and paint
 * methods have to agree on what they count.
 */
#include "historyUI/items/historyitemmessagebase.h"

#include "core/navigation.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/painter.h"
#include "gui/popupmenu.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_elide.h"
#include "historyUI/attentionhost.h"
#include "historyUI/items/rowpictures.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmppbot.h"
#include "xmppgroup.h"
#include "xmpppeers.h"
#include "xmppuser.h"
#include "xmppusersettings.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

const TextParseOptions kQuoteOptions = { 5, 0, 0, Qt::LayoutDirectionAuto };

// An empty id is answered without a lookup. Callers have to expect null, as an id may also belong
// to a peer that is not known.
Xmpp::Peer *peerOf(const QString &id) {
	return id.isEmpty() ? nullptr : Xmpp::peerData()->peer(id);
}

bool showReceipts() {
	return Xmpp::userSettings(Xmpp::selfJid(), false)->showReceiptsLabel;
}

QSize iconSize(const QPixmap &icon) {
	// Icons for Retina screens hold twice the pixels: one of 32 × 32 pixels covers 16 × 16 units.
	return cRetina() ? icon.size() / 2 : icon.size();
}

// Sprites are measured in pixels of the sheet, so a sprite 40 wide takes 20 units at a factor of
// 2. The qMax keeps a factor of 0 from dividing.
int spriteWidth(const style::sprite &sprite) {
	return sprite.width() / qMax(1, cIntRetinaFactor());
}

int spriteHeight(const style::sprite &sprite) {
	return sprite.height() / qMax(1, cIntRetinaFactor());
}

} // namespace

HistoryItemMessageBase::HistoryItemMessageBase(const QString &key, QObject *parent)
: HistoryItemBase(key, parent) {
}

// Decided by the form of the id alone, without a lookup: "u12_34" is a group, "u12" is not. Digits
// are optional on both sides, so "u_" matches too. The expression is static and built once, as
// painting asks this often.
bool HistoryItemMessageBase::isGroupId(const QString &id) {
	static const QRegularExpression group(QStringLiteral("^u\\d*_\\d*$"));
	return group.match(id).hasMatch();
}

// A width of zero or less, or the width already laid out, returns the known height without
// counting again. A change of content at the same width therefore does not reach the layout
// through this method.
int HistoryItemMessageBase::resize(int width) {
	if (width > 0 && width != _width) {
		_width = width;
		relayout();
	}
	return _height;
}

// The signal is sent only for a real change and after the new height is stored, so a listener that
// asks for the height gets the new one.
void HistoryItemMessageBase::setHeight(int height) {
	if (height != _height) {
		_height = height;
		emit heightChanged(this);
	}
}

// Only stores the values. The quote's height and width go into the bubble's size, so this has to
// come before the layout; the text itself is laid out when first measured or painted.
void HistoryItemMessageBase::setReplyInfo(bool hasReply, const QString &quoteContent, const QString &quoteSenderId,
		int quoteKind) {
	_hasReply = hasReply;
	_quoteContent = quoteContent;
	_quoteSenderId = quoteSenderId;
	_quoteKind = quoteKind;
}

// Sets the time's text and width but not the info width: countInfoWidth() has to follow. An equal
// time returns early, so a changed time format does not reach a row whose time stays the same.
// Without a format set, hours and minutes are shown.
void HistoryItemMessageBase::setTime(qint64 ms) {
	if (ms == _time) {
		return;
	}
	_time = ms;
	const auto format = cMsgTimeFormat().isEmpty() ? QStringLiteral("hh:mm") : cMsgTimeFormat();
	_timeText.setText(st::msgDateFont, QDateTime::fromMSecsSinceEpoch(ms).toString(format));
	_timeWidth = _timeText.maxWidth();
}

void HistoryItemMessageBase::setReceiptKind(int kind) {
	_receiptKind = kind;
	// The icons of the old kind stop taking clicks at once, before the next paint. For the failed
	// icon this is the only reset: paintInfo() sets its rectangle for kind 1 and leaves it alone
	// otherwise, so a message sent at last would go on offering to resend.
	_receiptIconRect = _failedIconRect = QRect();
}

void HistoryItemMessageBase::setReceiptText(const QString &text) {
	if (text == _receiptText) {
		return;
	}
	_receiptText = text;
	_receiptTextLayout.setText(st::msgReceiptFont, text);
	_receiptWidth = _receiptTextLayout.maxWidth();
	// The old label had another width; it takes no clicks until paintInfo() places the new one.
	_receiptLabelRect = QRect();
}

// The width is measured again only when the name has changed. It is kept up to date even for a row
// that hides the name, which gets 0, as does an unknown sender.
int HistoryItemMessageBase::senderNameWidth() {
	const auto peer = peerOf(_senderId);
	if (!peer) {
		return 0;
	}
	const auto name = peer->displayName();
	if (name != _senderNameCache) {
		_senderNameCache = name;
		_senderNameWidthCache = TextElide::measureRichText(name, st::msgNameFont);
	}
	return showsSenderName() ? _senderNameWidthCache : 0;
}

// The space the name and quote take above the content of a document-style row. Each brings its own
// gap only when it is there, so a private message without a quote gets 0.
int HistoryItemMessageBase::headerHeight() const {
	const auto m = int(st::mediaMaxWidth);
	auto result = 0;
	if (const auto name = senderNameHeight(m); name > 0) {
		result += name + st::msgPadding.top();
	}
	if (const auto quote = replyQuoteHeight(m); quote > 0) {
		result += quote + st::msgReplyPadding.bottom();
	}
	return result;
}

bool HistoryItemMessageBase::groupSenderKnown() const {
	return !_outgoing && isGroupId(_chatId) && !_senderId.isEmpty() && Xmpp::peerData()->peer(_senderId);
}

// Counts the line for every incoming group message, also while the sender is unknown, so the
// height stays the same when the peer becomes known later.
int HistoryItemMessageBase::senderNameHeight(int width) const {
	Q_UNUSED(width);
	return (!_outgoing && isGroupId(_chatId)) ? st::msgNameFont->height : 0;
}

QString HistoryItemMessageBase::replyQuoteText() const {
	// Worded as the chat's reply bar words it: whose the quoted message is, seen from this side.
	const auto sent = [&](int kind) {
		const auto quoted = peerOf(_quoteSenderId);
		// An unknown peer is named by the raw id, so the wording is not left without a subject.
		return langSentKindText(kind, quoted ? quoted->displayName() : _quoteSenderId,
			_quoteSenderId == Xmpp::self(), isGroupId(_chatId));
	};
	switch (_quoteKind) {
	case TextItem: return _quoteContent;
	case ImageItem: return sent(3);
	case AudioItem: return sent(2);
	case VideoItem: return sent(4);
	case FileItem: return sent(5);
	case CardItem: return sent(7);
	case ShareItem: return lang(lng_msg_reply_content_share);
	// A kind without a wording gives an empty text, and the width, height and painting of the
	// quote all take that as having no quote.
	default: return QString();
	}
}

int HistoryItemMessageBase::replyQuoteWidth() {
	const auto text = replyQuoteText();
	if (!_hasReply || text.isEmpty()) {
		return 0;
	}
	// The layout is shared with paintReplyQuote(); whichever of the two meets a new text first
	// lays it out for both.
	if (text != _quoteTextCache) {
		_quoteTextCache = text;
		_quoteText.setText(st::webPageDescriptionFont, text, kQuoteOptions);
	}
	const auto textWidth = _quoteText.maxWidth();
	const auto quoted = peerOf(_quoteSenderId);
	// Without the peer the quote asks for no width of its own, though its height still counts; its
	// text is then elided to the width the bubble gets from the rest.
	if (!quoted) {
		return 0;
	}
	const auto name = quoted->displayName();
	if (name != _quoteNameWidthCache) {
		_quoteNameWidthCache = name;
		_quoteNameWidth = TextElide::measureRichText(name, st::msgNameFont);
	}
	return qMax(textWidth, _quoteNameWidth) + st::msgPadding.left() + st::msgPadding.right();
}

// One line for the name and one for the text. Both are elided to a single line when painted, so
// the height does not depend on the width.
int HistoryItemMessageBase::replyQuoteHeight(int width) const {
	Q_UNUSED(width);
	return (_hasReply && !replyQuoteText().isEmpty())
		? (st::webPageDescriptionFont->height + st::msgNameFont->height) : 0;
}

// Adds up what paintInfo() lays side by side: marks, time and tick. With a time 30 wide, a date
// delta of 2, a check space of 4 and a tick 12 wide, an outgoing row gets 30 + 2 + 4 + 12 = 48. It
// has to be called again after the time, the direction or one of the marks changes, or they would
// be painted over each other.
void HistoryItemMessageBase::countInfoWidth() {
	auto width = _timeWidth + st::msgDateDelta.x();
	if (_outgoing) {
		width = int(width + st::msgDateCheckSpace + spriteWidth(st::msgCheckImg));
	}
	if (_security) {
		width = int(width + st::msgDateCheckSpace + st::msgSecurityStatusSize);
	}
	if (_attention) {
		width = int(width + st::msgDateCheckSpace + st::msgAttentionStatusSize);
	}
	_infoWidth = width;
}

// Width that content on the last line has to leave free for the time and marks. countInfoWidth()
// added the date delta, so it is taken off again here.
int HistoryItemMessageBase::timeSkipWidth() const {
	return int(st::msgDateSpace + _infoWidth - st::msgDateDelta.x());
}

int HistoryItemMessageBase::timeSkipHeight() const {
	return st::msgDateFont->height - st::msgDateDelta.y();
}

QString HistoryItemMessageBase::timeSkipBlock() const {
	return inlineSkipBlock(timeSkipWidth(), timeSkipHeight());
}

// Paints the whole row; the order matters. The avatar may move the bubble, so it comes before the
// bubble is drawn and stored. The name and quote lower the top of r, so the content starts below
// them. The time comes last, to lie over a picture.
void HistoryItemMessageBase::paintFrame(QPainter *painter, const PaintOption &option) {
	painter->save();
	setTextStyle(_outgoing ? &st::outTextStyle : &st::inTextStyle);
	const auto rect = option.rect;
	// Content drawn beyond the bubble extends this in paintContent.
	setInkRight(rect.left());
	if (const auto elapsed = attentionHost().highlightElapsed(key())) {
		// Taken as double, so that the quotients below keep their fraction.
		const auto in = double(st::activeFadeInDuration), out = double(st::activeFadeOutDuration);
		if (elapsed <= in + out) {
			extendInk(rect.right());
			// The opacity climbs from 0 to 1 and falls back to 0. With a fade-in of 200 and a
			// fade-out of 1000, both 100 and 700 elapsed give one half: 100 / 200, and 1 - 500 /
			// 1000. Past the sum the host is told to stop.
			const auto factor = (elapsed <= in) ? (elapsed / in) : (1. - (elapsed - in) / out);
			const auto opacity = painter->opacity();
			painter->setOpacity(opacity * factor);
			painter->fillRect(rect, currentTextStyle()->selectOverlay->brush);
			painter->setOpacity(opacity);
		} else {
			attentionHost().stopHighlight();
		}
	}
	const auto margin = st::msgMargin;
	// An outgoing bubble mirrors an incoming one: margin.left() is its distance from the right
	// edge. In a row 600 wide with margins of 13 and 56, a bubble of 300 starts at 56 + (600 - 13
	// - 56 - 300) = 287 and leaves 13 on the right.
	const auto x = _outgoing
		? (margin.right() + (rect.width() - margin.left() - margin.right() - _bubbleSize.width()))
		: margin.left();
	QRect bubble(rect.left() + x, rect.top() + margin.top(), _bubbleSize.width(), _bubbleSize.height());
	paintAvatar(painter, bubble);
	attentionHost().paintRounded(*painter, bubble,
		_outgoing ? AttentionHost::Round::BubbleOut : AttentionHost::Round::BubbleIn);
	// Stored once the avatar has moved the bubble and before paintContent(), where the media rows
	// place their parts by it.
	_bubbleRect = bubble;
	auto r = bubble;
	r.setTop(r.top() + st::msgPadding.top());
	paintSenderName(painter, r);
	paintReplyQuote(painter, r);
	paintContent(painter, r, option);
	resetTextStyle();
	// The painter is restored before paintInfo(), so pens, fonts and hints changed by the content
	// do not carry over to the time and receipt.
	painter->restore();
	paintInfo(painter, _bubbleRect, _bubbleRect.contains(option.cursorPos));
	for (const auto &area : { _bubbleRect, _avatarRect, _receiptLabelRect, _failedIconRect }) {
		if (area.isValid()) {
			extendInk(area.right());
		}
	}
}

void HistoryItemMessageBase::paintAvatar(QPainter *p, QRect &r) {
	const auto peer = showsAvatar() ? peerOf(_senderId) : nullptr;
	if (!peer) {
		// Clears the area of an earlier paint, so a row that no longer shows the avatar does not
		// open a profile from an empty spot.
		_avatarRect = QRect();
		return;
	}
	const auto photo = peer->photo();
	const auto size = int(st::msgPhotoSize);
	if (photo) {
		if (!photo->isLoaded()) {
			photo->load();
		}
		p->drawImage(QRect(r.left(), r.top(), size, size),
			AttentionRows::circleAvatar(photo, size * cIntRetinaFactor()));
	}
	// Set even when the peer has no photo: the empty place still opens the profile and offers the
	// mention entry.
	_avatarRect = QRect(r.left(), r.top(), size, size);
	// moveLeft() shifts the bubble and keeps its width; setLeft() would make it narrower.
	r.moveLeft(int(r.left() + st::msgPhotoSkip));
}

void HistoryItemMessageBase::paintSenderName(QPainter *p, QRect &r) {
	const auto user = (showsSenderName() && !_senderId.isEmpty()) ? Xmpp::peerData()->user(_senderId) : nullptr;
	if (!user) {
		_senderNameRect = QRect();
		return;
	}
	p->save();
	p->setFont(st::msgNameFont->qfont);
	p->setPen(st::msgOutDateColor->pen);
	const auto width = r.width() - st::mediaPadding.left() - st::mediaPadding.right();
	// The name used in this group goes first, the user's general name stands in when there is
	// none.
	auto name = Xmpp::peerData()->memberDisplayName(_chatId, _senderId);
	if (name.isEmpty()) {
		name = user->displayName();
	}
	const auto prefixSize = user->departmentPrefix().size();
	// Laid out again only when the name, its prefix or the room changes, not at every paint.
	if (name != _senderNameShown || prefixSize != _senderNamePrefixSize || width != _senderNameShownWidth) {
		// The whole name is remembered, not the elided one set below; comparing with a shortened
		// name would fail, and lay it out again, at every paint.
		_senderNameShown = name;
		_senderNamePrefixSize = prefixSize;
		_senderNameShownWidth = width;
		if (prefixSize) {
			name = TextElide::elideTextMiddle(name, width, st::msgNameFont, prefixSize - 1);
		}
		_senderNameLayout.setText(st::profileListNameFont, name, _textNameOptions);
	}
	const auto x = r.left() + st::msgPadding.left();
	_senderNameLayout.paintElided(*p, x, r.top(), width, 1, Qt::AlignLeft | Qt::AlignVCenter);
	_senderNameRect = QRect(x, r.top(), width, st::profileListNameFont->height);
	// Goes down by the same line that senderNameHeight() counted. Without a user the method has
	// returned before this, and the content moves up.
	r.setTop(r.top() + st::msgNameFont->height);
	p->restore();
}

void HistoryItemMessageBase::paintReplyQuote(QPainter *p, QRect &r) {
	const auto text = replyQuoteText();
	if (!_hasReply || text.isEmpty()) {
		// Without a quote both areas are emptied, so that they neither open a profile nor take
		// clicks meant for the content.
		_quoteNameRect = _quoteTextRect = QRect();
		return;
	}
	p->save();
	const auto padding = st::msgPadding;
	const auto w = r.width() - padding.left() - padding.right();
	const auto h = replyQuoteHeight(w);
	const auto &color = _outgoing ? st::msgOutDateColor : st::msgInServiceSelColor;
	// Room for the text inside the quote: the padded width less the bar and a second pair of
	// paddings around the text. With w = 300, a bar of 2 and paddings of 10 on each side, 278 is
	// left.
	const auto tw = int(w - st::webPageBar - padding.left() - padding.right());
	const auto tx = int(r.left() + padding.left() + st::webPageBar + padding.left());
	const auto descent = st::msgNameFont->descent;
	p->fillRect(QRect(r.left() + st::msgMargin.left(), r.top() + descent, int(st::webPageBar), h - descent),
		color->brush);

	QString name;
	auto prefixSize = 0;
	// If the quoted peer is no known user, the name stays empty and its line blank; the text keeps
	// its place below it. The group's own name and the department prefix matter in groups only.
	if (const auto user = _quoteSenderId.isEmpty() ? nullptr : Xmpp::peerData()->user(_quoteSenderId)) {
		if (!isGroupId(_chatId)) {
			name = user->displayName();
		} else {
			name = Xmpp::peerData()->memberDisplayName(_chatId, _quoteSenderId);
			if (name.isEmpty()) {
				name = user->displayName();
			}
			prefixSize = user->departmentPrefix().size();
		}
	}
	p->setPen(color->pen);
	// Elided and laid out again only when the name, its prefix or the room changes.
	if (name != _quoteNameCache || prefixSize != _quoteNamePrefixSize || tw != _quoteNameRoom) {
		_quoteNameCache = name;
		_quoteNamePrefixSize = prefixSize;
		_quoteNameRoom = tw;
		if (prefixSize) {
			name = TextElide::elideTextMiddle(name, tw, st::msgNameFont, prefixSize - 1);
		}
		_quoteNameText.setText(st::msgNameFont, name, kQuoteOptions);
	}
	_quoteNameText.paintElided(*p, tx, r.top(), tw);
	_quoteNameRect = QRect(tx, r.top(), tw, st::msgNameFont->height);

	p->setPen(st::gray->pen);
	if (text != _quoteTextCache) {
		_quoteTextCache = text;
		_quoteText.setText(st::webPageDescriptionFont, text, kQuoteOptions);
	}
	const auto textTop = r.top() + st::msgNameFont->height;
	_quoteText.paintElided(*p, tx, textTop, tw);
	_quoteTextRect = QRect(tx, textTop, tw, st::webPageDescriptionFont->height);

	p->setPen(st::boxScrollShadowBg->pen);
	const auto y = textTop + st::webPageDescriptionFont->height;
	p->drawLine(r.left() + padding.left(), y, r.right() - padding.right(), y);
	// Both lines, as replyQuoteHeight() gave them to the layout, and the gap below. If the two
	// differed, the content would run out of the bubble or leave a hole in it.
	r.setTop(r.top() + h + st::msgReplyPadding.bottom());
	p->restore();
}

// Works from the bubble's lower right corner to the left. On a picture the time lies on a plate of
// its own and shows only while the cursor is on the bubble; in other rows it always shows, within
// the padding.
void HistoryItemMessageBase::paintInfo(QPainter *p, const QRect &bubble, bool cursorOnBubble) {
	p->save();
	p->setFont(st::msgDateFont->qfont);
	const auto image = (type() == ImageItem);
	auto right = bubble.right(), bottom = bubble.bottom();
	if (image) {
		right -= int(st::msgDateImgDelta + st::msgDateImgPadding.x());
		bottom -= int(st::msgDateImgDelta);
		p->setPen(st::msgDateImgColor->pen);
	} else {
		right -= st::msgPadding.right() - st::msgDateDelta.x();
		bottom -= st::msgPadding.bottom() - st::msgDateDelta.y();
		p->setPen(st::msgInDateColor->pen);
	}
	const auto shown = !image || cursorOnBubble;
	if (shown) {
		// Starts a whole info width left of the corner and goes right: attention mark, security
		// mark, time. The room countInfoWidth() added for the tick of an outgoing message is left
		// at the end.
		auto x = right - _infoWidth;
		const auto y = bottom - st::msgDateFont->height;
		if (image) {
			const auto pad = st::msgDateImgPadding;
			attentionHost().paintRounded(*p, QRect(x - pad.x(), y - pad.y(), _infoWidth + 2 * pad.x(),
				st::msgDateFont->height + 2 * pad.y()), AttentionHost::Round::DateImage);
		}
		const auto drawIcon = [&](AttentionHost::Icon which) {
			const auto icon = attentionHost().icon(which);
			const auto size = iconSize(icon);
			if (!icon.isNull()) {
				p->drawPixmap(QRect(QPoint(x, bottom - size.height() - st::msgDateImgPadding.y()), size), icon);
			}
			x += size.width() + int(st::msgDateCheckSpace);
		};
		if (_attention) {
			drawIcon(AttentionHost::Icon::Attention);
		}
		if (_security) {
			drawIcon(AttentionHost::Icon::Security);
		}
		_timeText.paintElided(*p, x, y, _timeWidth);
	}
	if (_outgoing) {
		const QPoint tick(right - spriteWidth(st::msgCheckImg) + st::msgCheckPos.x(),
			bottom - spriteHeight(st::msgCheckImg) + st::msgCheckPos.y());
		// Cleared first, then set for kinds 9 and 10 alone, the messages that only part of a group
		// has read or burnt. For these a click on the tick asks for the members' status.
		_receiptIconRect = QRect();
		const style::sprite *sprite = nullptr;
		switch (_receiptKind) {
		case 1:
		case 2: sprite = &st::msgSendingImg; break;
		case 4: sprite = &st::msgCheckImg; break;
		case 5:
		case 6:
		case 11: sprite = &st::msgDblCheckImg; break;
		case 9:
		case 10:
			sprite = &st::msgCheckImg;
			_receiptIconRect = QRect(tick, QSize(spriteWidth(*sprite), spriteHeight(*sprite)));
			break;
		default: break;
		}
		const auto receipts = showReceipts();
		if (sprite && shown && receipts) {
			p->drawPixmap(QRect(tick, QSize(spriteWidth(*sprite), spriteHeight(*sprite))), spriteSheet(), *sprite);
		}
		if (_receiptKind == 1) {
			const auto icon = attentionHost().icon(AttentionHost::Icon::SendFailed);
			const auto size = iconSize(icon);
			// The icon stands left of the bubble, centred on its height, in the place the receipt
			// label has otherwise; a failed message shows no label.
			const auto fx = int(bubble.left() - st::msgReceiptDelta - size.width());
			const auto fy = bubble.top() + (bubble.height() - size.height()) / 2;
			if (!icon.isNull()) {
				p->drawPixmap(QRect(QPoint(fx, fy), size), icon);
			}
			// Always clickable, so that a failed message can be sent again even without its picture.
			_failedIconRect = QRect(QPoint(fx, fy), size.isEmpty() ? QSize(16, 16) : size);
		} else if (!_receiptText.isEmpty() && receipts) {
			const auto margin = st::msgReceiptMargin;
			const auto h = margin.top() + st::msgReceiptFont->height + margin.bottom();
			// Placed so that the label ends msgReceiptDelta before the bubble: with the bubble at
			// 300, a delta of 5, a text of 40 and a padding of 4 on each side it starts at 247, is
			// 48 wide and ends at 295.
			const auto x = int(bubble.left() - st::msgReceiptDelta - _receiptWidth - 2 * st::msgReceiptPadding);
			const auto y = bubble.top() + (bubble.height() - h) / 2;
			_receiptLabelRect = QRect(x, y, int(_receiptWidth + 2 * st::msgReceiptPadding), h);
			p->setBrush(Qt::NoBrush);
			attentionHost().paintRounded(*p, _receiptLabelRect, AttentionHost::Round::Service);
			p->setPen(st::msgReceiptColor->pen);
			p->setFont(st::msgReceiptFont->qfont);
			p->drawText(int(x + st::msgReceiptPadding), y + margin.top() + st::msgReceiptFont->ascent, _receiptText);
		} else {
			_receiptLabelRect = QRect();
		}
	}
	p->restore();
}

// Returns true when the position belongs to the frame, with or without a hand: a receipt gives the
// hand only for kinds 9 and 10, and the quoted text does not change the cursor. A rectangle
// emptied by the last paint contains no point, so hidden parts drop out by themselves.
bool HistoryItemMessageBase::cursorAt(const QPoint &pos, int *cursorShape) {
	const auto clickableReceipt = (_receiptKind == 9 || _receiptKind == 10);
	if (_receiptLabelRect.contains(pos) || _receiptIconRect.contains(pos)) {
		if (clickableReceipt && cursorShape) {
			*cursorShape = Qt::PointingHandCursor;
		}
		return true;
	}
	for (const auto &area : { _failedIconRect, _avatarRect, _senderNameRect, _quoteNameRect }) {
		if (area.contains(pos)) {
			if (cursorShape) {
				*cursorShape = Qt::PointingHandCursor;
			}
			return true;
		}
	}
	return _quoteTextRect.contains(pos);
}

// The row's own areas get the hand through this. The cursor shape may be null when only the hit
// matters.
bool HistoryItemMessageBase::handOver(const QRect &area, const QPoint &pos, int *cursorShape) {
	if (!area.isValid() || !area.contains(pos)) {
		return false;
	}
	if (cursorShape) {
		*cursorShape = Qt::PointingHandCursor;
	}
	return true;
}

// A true result means the click is taken, and subclasses then leave their own areas alone. The
// receipt and the quoted text take it even where they do nothing, so it does not fall through to
// the content.
bool HistoryItemMessageBase::clickAt(const QPoint &pos) {
	auto &host = attentionHost();
	if (_receiptLabelRect.contains(pos) || _receiptIconRect.contains(pos)) {
		if (_receiptKind == 9 || _receiptKind == 10) {
			host.fetchGroupMsgStatus(_chatId, key());
		}
		return true;
	}
	if (_failedIconRect.contains(pos)) {
		host.resendMessage(_chatId, key());
		return true;
	}
	if (_avatarRect.contains(pos) || _senderNameRect.contains(pos)) {
		navigation().showPeerProfile(_senderId);
		return true;
	}
	if (_quoteNameRect.contains(pos)) {
		navigation().showPeerProfile(_quoteSenderId);
		return true;
	}
	return _quoteTextRect.contains(pos);
}

PopupMenu *HistoryItemMessageBase::contextMenuAt(const QPoint &pos) {
	const auto menu = new PopupMenu(st::defaultPopupMenu);
	// An entry that cannot be relayed is left out, so the menu can end up empty even though
	// building it succeeded. Such a menu is deleted and null is returned; a filled one has no
	// parent here and passes to the caller.
	if (buildContextMenu(menu, pos) && !menu->actions().isEmpty()) {
		return menu;
	}
	menu->deleteLater();
	return nullptr;
}

// Adds an entry that the message list carries out, found by its name. Returns null and adds
// nothing if the list does not take that name. The handler keeps a copy of the name and nothing of
// the row, so it does not depend on the row still being there.
QAction *HistoryItemMessageBase::addRelayed(PopupMenu *menu, const QString &text, const char *entry, bool enable) {
	if (!attentionHost().canRelay(entry)) {
		return nullptr;
	}
	const auto action = menu->addAction(new QAction(text, menu));
	const auto name = QByteArray(entry);
	QObject::connect(action, &QAction::triggered, menu, [name] {
		attentionHost().relayMenuEntry(name);
	});
	if (enable) {
		action->setEnabled(true);
	}
	return action;
}

bool HistoryItemMessageBase::buildContextMenu(PopupMenu *menu, const QPoint &pos) {
	if (!menu) {
		return false;
	}
	// A click on the avatar gives a menu with the mention entry alone. Otherwise the calls below
	// set the order of the entries, and each method decides by itself whether its entry fits.
	if (addMentionAction(menu, pos)) {
		return true;
	}
	addStoreAction(menu, pos);
	addReplyAction(menu, pos);
	if (onBubble(pos)) {
		addOpenActions(menu, pos);
		addSaveActions(menu, pos);
		addCopyActions(menu, pos);
		addCancelActions(menu, pos);
		addFolderActions(menu, pos);
	}
	addForwardAction(menu, pos);
	addDeleteAction(menu, pos);
	addRemoteDestroyAction(menu, pos);
	addAttentionAction(menu, pos);
	addReceiptMembersAction(menu, pos);
	return true;
}

bool HistoryItemMessageBase::addMentionAction(PopupMenu *menu, const QPoint &pos) {
	if (!_avatarRect.isValid() || !_avatarRect.contains(pos)) {
		return false;
	}
	const auto group = _chatId.isEmpty() ? nullptr : Xmpp::peerData()->group(_chatId);
	// No mention outside a known group or in one whose voiceState() is set; the usual entries are
	// then tried instead.
	if (!group || group->voiceState()) {
		return false;
	}
	addRelayed(menu, lang(lng_context_mention), "mentionContextPeer");
	return true;
}

void HistoryItemMessageBase::addStoreAction(PopupMenu *menu, const QPoint &pos) {
	if (!onBubble(pos) || _chatId.isEmpty()) {
		return;
	}
	// In the chat with oneself the message is already stored, so it can be moved to a category
	// instead.
	if (_chatId == Xmpp::self()) {
		addRelayed(menu, lang(lng_context_move_to_category), "setMsgToCategory");
	} else {
		addRelayed(menu, lang(lng_context_store_to_cloud), "storeToPexiCloud");
	}
}

void HistoryItemMessageBase::addReplyAction(PopupMenu *menu, const QPoint &pos) {
	if (!onBubble(pos) || _chatId.isEmpty() || _chatId == Xmpp::self() || _outgoing) {
		return;
	}
	const auto peer = peerOf(_chatId);
	if (!peer || peer->isCustomerService() || (!peer->asUser() && !peer->isGroup())) {
		return;
	}
	// The same seven kinds for which replyQuoteText() has a wording. A kind added here needs one
	// there too, or its quote would stay empty and not be painted.
	switch (type()) {
	case TextItem:
	case ImageItem:
	case AudioItem:
	case VideoItem:
	case FileItem:
	case CardItem:
	case ShareItem: break;
	default: return;
	}
	// Left as created: the message list decides whether the chat takes replies.
	addRelayed(menu, lang(lng_context_reply_msg), "replyMessage", false);
}

void HistoryItemMessageBase::addForwardAction(PopupMenu *menu, const QPoint &pos) {
	const auto peer = peerOf(_chatId);
	if (!onBubble(pos) || !_forwardable || !peer) {
		return;
	}
	// Messages of a bot that is not public are not offered for forwarding.
	if (const auto bot = qobject_cast<Xmpp::Bot*>(peer); bot && !bot->isPublic()) {
		return;
	}
	const auto text = (type() == ImageItem) ? lang(lng_context_forward_image)
		: (type() == AudioItem) ? lang(lng_context_forward_audio)
		: (type() == FileItem) ? lang(lng_context_forward_file)
		: lang(lng_context_forward_msg);
	addRelayed(menu, text, "forwardContextMessage");
}

void HistoryItemMessageBase::addDeleteAction(PopupMenu *menu, const QPoint &pos) {
	if (!onBubble(pos)) {
		return;
	}
	const auto text = (type() == ImageItem) ? lang(lng_context_delete_image)
		: (type() == AudioItem) ? lang(lng_context_delete_audio)
		: (type() == FileItem) ? lang(lng_context_delete_file)
		: lang(lng_context_delete_msg);
	addRelayed(menu, text, "deleteContextMessage");
}

void HistoryItemMessageBase::addRemoteDestroyAction(PopupMenu *menu, const QPoint &pos) {
	if (!onBubble(pos) || _chatId.isEmpty() || !_outgoing || type() == VoteItem || type() == ReviewItem) {
		return;
	}
	const auto peer = peerOf(_chatId);
	if (!peer) {
		return;
	}
	// In a chat with a user the sender may always do this, except towards oneself or customer
	// service. In a group it takes the group's remoteDestroy() setting, or being its owner or one
	// of its managers. Other kinds of peer have no such entry.
	if (peer->asUser()) {
		if (peer->isSelf() || peer->isCustomerService()) {
			return;
		}
	} else if (const auto group = qobject_cast<Xmpp::Group*>(peer)) {
		const auto self = Xmpp::self();
		if (!group->remoteDestroy() && group->owner() != self && !group->groupManagers().contains(self)) {
			return;
		}
	} else {
		return;
	}
	addRelayed(menu, lang(lng_context_remote_destroy_msg), "remoteDestroyContextMessage");
}

void HistoryItemMessageBase::addAttentionAction(PopupMenu *menu, const QPoint &pos) {
	if (!onBubble(pos) || _chatId.isEmpty() || type() == VoteItem || type() == ReviewItem) {
		return;
	}
	const auto group = Xmpp::peerData()->group(_chatId);
	if (!group || (group->voiceState() && type() == AudioItem)) {
		return;
	}
	const auto self = Xmpp::self();
	const auto privileged = (group->owner() == self) || group->groupManagers().contains(self);
	// Owner and managers may mark any message. Other members may mark only their own, and not even
	// those while the group's forbiddenState() is set.
	if ((!_outgoing || group->forbiddenState()) && !privileged) {
		return;
	}
	addRelayed(menu, lang(_attention ? lng_context_remove_from_attention : lng_context_add_to_attention),
		"addContextToAttention");
}

void HistoryItemMessageBase::addReceiptMembersAction(PopupMenu *menu, const QPoint &pos) {
	if (!onBubble(pos) || _chatId.isEmpty() || !_outgoing || !Xmpp::peerData()->group(_chatId)) {
		return;
	}
	// Both kinds relay the same request and differ in the label only. Any other kind has no
	// partial list of members to show.
	if (_receiptKind == 9) {
		addRelayed(menu, lang(lng_part_members_read), "groupContextMessageStatusFetch");
	} else if (_receiptKind == 10) {
		addRelayed(menu, lang(lng_part_members_burn), "groupContextMessageStatusFetch");
	}
}

// This and the four hooks below add nothing by default. buildContextMenu() calls them for clicks
// on the bubble, and rows with a file or picture override those they need.
void HistoryItemMessageBase::addOpenActions(PopupMenu *menu, const QPoint &pos) {
	Q_UNUSED(menu);
	Q_UNUSED(pos);
}

void HistoryItemMessageBase::addSaveActions(PopupMenu *menu, const QPoint &pos) {
	Q_UNUSED(menu);
	Q_UNUSED(pos);
}

void HistoryItemMessageBase::addCopyActions(PopupMenu *menu, const QPoint &pos) {
	Q_UNUSED(menu);
	Q_UNUSED(pos);
}

void HistoryItemMessageBase::addCancelActions(PopupMenu *menu, const QPoint &pos) {
	Q_UNUSED(menu);
	Q_UNUSED(pos);
}

void HistoryItemMessageBase::addFolderActions(PopupMenu *menu, const QPoint &pos) {
	Q_UNUSED(menu);
	Q_UNUSED(pos);
}
