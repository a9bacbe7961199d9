/*
 * Lays out, paints and answers the mouse for message rows that carry a picture or a file.
 * setAttachment() hands the attachment to the host under the row's key; afterwards the row asks
 * the host by that key for state and pictures, with the attachment's own values as a fallback.
 * relayout() counts the sizes for the row's width, and paint() goes through the base class's
 * paintFrame() back into paintContent(). Painting also records the rectangles of what it drew, and
 * the cursor, click and menu methods test positions against them, so a row answers the mouse by
 * its last paint.
 */
#include "historyUI/items/historyitemmedia.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "gui/popupmenu.h"
#include "gui/text/format_text.h"
#include "historyUI/rowtexts.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpppeers.h"
#include "xmppuser.h"

#include <QPainter>

namespace {

using Media = AttentionHost::Media;
using MediaAction = AttentionHost::MediaAction;

// Width left for the bubble's content: the row less its side margins, then less the avatar column
// for an incoming group message, or less the receipt label that paintInfo() puts left of an
// outgoing bubble. An incoming row in a private chat gives up neither.
int roomFor(int width, bool outgoing, const QString &chatId) {
	auto m = width - st::msgMargin.left() - st::msgMargin.right();
	if (HistoryItemMessageBase::isGroupId(chatId) && !outgoing) {
		m = int(m - (st::msgPhotoSize + st::msgPhotoSkip));
	} else if (outgoing) {
		m = int(m - (st::msgReceiptDelta + st::msgReceiptWidth + st::msgReceiptPadding));
	}
	return m;
}

// An entry acting on this row's own file, not relayed: the message list has no download to stop.
void addOwnAction(PopupMenu *menu, const QString &text, Media kind, const QString &key, MediaAction action) {
	const auto entry = menu->addAction(new QAction(text, menu));
	// Kind, key and action are captured by value and the menu is the connection's context, so the
	// entry needs nothing from the row when it is chosen, and the connection ends with the menu.
	QObject::connect(entry, &QAction::triggered, menu, [kind, key, action] {
		attentionHost().mediaAction(kind, key, action);
	});
	entry->setEnabled(true);
}

} // namespace

HistoryItemImage::HistoryItemImage(const QString &key, QObject *parent) : HistoryItemMessageBase(key, parent) {
	_maxBubbleWidth = int(st::msgMaxWidth);
	_minBubbleWidth = int(st::msgMinWidth);
}

// The record is stored before the picture is requested, as both go by the same key. The row's time
// and security mark are passed along and counted into the info width, so both have to be set
// before this call. Nothing is laid out here.
void HistoryItemImage::setAttachment(const Xmpp::Attachment &attachment) {
	_attachment = attachment;
	attentionHost().storeMedia(Media::Photo, key(), attachment, isSecurity(), qint64(time()));
	attentionHost().requestMediaPicture(Media::Photo, key(), false);
	countInfoWidth();
}

// Fits the width first, then caps the height, then enlarges what came out too low; each step works
// on the result of the one before. With m = 400, a picture of 800 × 600 becomes 400 × 300, and
// stays so if 300 lies between minPhotoSize and maxMediaSize. A size of 0 × 0 comes back as it is.
QSize HistoryItemImage::fitImage(int w, int h, int m) {
	if (m < w) {
		// The height is counted before w is overwritten, because the ratio needs the old width.
		// The 64-bit product cannot overflow where m * h in int could.
		h = w ? (qint64(m) * h / w) : 0;
		w = m;
	}
	if (st::maxMediaSize < h) {
		// Width before height again: with a maxMediaSize of 400, a picture of 300 × 1200 gets the
		// width 400 * 300 / 1200 = 100 and only then the height 400.
		w = int(st::maxMediaSize * w / h);
		h = int(st::maxMediaSize);
	}
	// Low pictures are scaled up to minPhotoSize in height: with a minimum of 100, one of 60 × 30
	// becomes 200 × 100. The test for h > 0 keeps the division from a picture without a height.
	if (w < m && h < st::minPhotoSize && h > 0) {
		w = int(st::minPhotoSize * w / h);
		h = int(st::minPhotoSize);
	}
	return QSize(w, h);
}

void HistoryItemImage::countImageSize() {
	auto m = roomFor(_width, _outgoing, _chatId);
	// The outer qMax decides in a very narrow row: the room does not drop below minPhotoSize, even
	// when roomFor() returns less or a negative number.
	m = qMax(int(st::minPhotoSize), qMin(int(st::maxMediaSize), m));
	_maxImageWidth = m;
	auto dimensions = attentionHost().mediaState(Media::Photo, key(), false).dimensions;
	// The host's dimensions go first; the sizes named in the attachment stand in while the record
	// has none, so that the row can take its place before the picture is loaded.
	if (!dimensions.isValid() || dimensions.isEmpty()) {
		dimensions = QSize(_attachment.pictureWidth(), _attachment.pictureHeight());
	}
	_imageSize = fitImage(convertScale(dimensions.width()), convertScale(dimensions.height()), m);
}

// Only a picture with a quote has a header above it that can hold the name. For a known group
// sender exactly one of this and showsNameOverImage() is true.
bool HistoryItemImage::showsSenderName() const {
	return _hasReply && groupSenderKnown();
}

bool HistoryItemImage::showsAvatar() const {
	return groupSenderKnown();
}

bool HistoryItemImage::showsNameOverImage() const {
	return !_hasReply && groupSenderKnown();
}

// Without a quote the bubble is exactly as wide as the picture. With one, the widest of name,
// picture and quote decides, up to _maxImageWidth, and the picture is then fitted to the bubble.
// That overwrites _imageSize, so countImageSize() has to run before each call to start again from
// the full dimensions.
void HistoryItemImage::countBubbleWidth() {
	if (!_hasReply) {
		_bubbleSize.setWidth(_imageSize.width());
		return;
	}
	const auto padding = st::mediaPadding;
	auto b = qMax(qMax(senderNameWidth(), _imageSize.width()), replyQuoteWidth()) + padding.left() + padding.right();
	b = qMin(_maxImageWidth, b);
	_bubbleSize.setWidth(b);
	const auto inner = b - padding.left() - padding.right();
	auto w = _imageSize.width(), h = _imageSize.height();
	if (inner < w) {
		h = w ? (h * inner / w) : 0;
		w = inner;
	}
	if (w < inner && h < st::maxMediaSize && h > 0) {
		w = int(w * st::maxMediaSize / h);
		h = int(st::maxMediaSize);
	}
	_imageSize = QSize(w, h);
}

void HistoryItemImage::countBubbleHeight() {
	if (!_hasReply) {
		// A very flat picture still gets a bubble of mentionPhotoSize in height; the picture
		// itself keeps its own size at the top of it.
		_bubbleSize.setHeight(qMax(_imageSize.height(), int(st::mentionPhotoSize)));
		return;
	}
	const auto inner = _bubbleSize.width() - st::mediaPadding.left() - st::mediaPadding.right();
	// The sum follows the steps of painting: paintFrame() goes down by the top padding, the name
	// and the quote move the content further down, then come the picture and the bottom padding. A
	// change to one of these steps has to be made here too.
	_bubbleSize.setHeight(senderNameHeight(inner) + replyQuoteHeight(inner) + st::msgReplyPadding.bottom()
		+ _imageSize.height() + st::msgPadding.top() + st::mediaPadding.bottom());
}

void HistoryItemImage::relayout() {
	// The order is binding: the bubble's width is taken from the picture's size and may change it,
	// and the height needs both. setHeight() then reports the new height if it differs.
	countImageSize();
	countBubbleWidth();
	countBubbleHeight();
	setHeight(st::msgMargin.top() + _bubbleSize.height() + st::msgMargin.bottom());
}

void HistoryItemImage::paint(QPainter *painter, const PaintOption &option) {
	paintFrame(painter, option);
}

void HistoryItemImage::paintContent(QPainter *painter, QRect &r, const PaintOption &option) {
	auto &host = attentionHost();
	const auto picture = host.mediaPicture(Media::Photo, key(), _imageSize);
	if (picture.isNull()) {
		// Loaded after this paint; the view repaints when the picture arrives.
		host.requestMediaPicture(Media::Photo, key(), true);
	}
	const auto bubble = bubbleRect();
	if (!_hasReply) {
		// Without a quote the picture covers the bubble from its corner, so it is placed by the
		// bubble and not by r, whose top already lies below the padding. The rectangle is recorded
		// even while the picture is missing, which keeps the place clickable.
		_imageRect = QRect(bubble.topLeft(), _imageSize);
	} else {
		_imageRect = QRect(QPoint(r.left() + st::mediaPadding.left(), r.top()), _imageSize);
	}
	if (!picture.isNull()) {
		painter->drawPixmap(_imageRect, picture);
	}
	if (!_hasReply && bubble.contains(option.cursorPos) && showsNameOverImage()) {
		const auto pad = st::msgDateImgPadding;
		const auto nameWidth = qMin(senderNameWidth() ? senderNameWidth() : 0, bubble.width() - 4 * pad.x());
		host.paintRounded(*painter, QRect(bubble.left() + pad.x(), bubble.top() + pad.y(), nameWidth + 2 * pad.x(),
			st::profileListNameFont->height + 2 * pad.y()), AttentionHost::Round::DateImage);
		if (const auto user = Xmpp::peerData()->user(_senderId)) {
			auto name = Xmpp::peerData()->memberDisplayName(_chatId, _senderId);
			if (name.isEmpty()) {
				name = user->displayName();
			}
			painter->save();
			painter->setFont(st::msgNameFont->qfont);
			painter->setPen(st::msgDateImgColor->pen);
			Text layout;
			layout.setText(st::profileListNameFont, name, _textNameOptions);
			layout.paintElided(*painter, bubble.left() + 2 * pad.x(), bubble.top() + 2 * pad.y(), nameWidth, 1,
				Qt::AlignLeft | Qt::AlignVCenter);
			painter->restore();
		}
	}
}

bool HistoryItemImage::cursorAt(const QPoint &pos, int *cursorShape) {
	return HistoryItemMessageBase::cursorAt(pos, cursorShape) || handOver(_imageRect, pos, cursorShape);
}

bool HistoryItemImage::clickAt(const QPoint &pos) {
	// The base class goes first, so the avatar, the name, the quote and the receipt take their
	// clicks before the picture does.
	if (HistoryItemMessageBase::clickAt(pos)) {
		return true;
	}
	if (_imageRect.isValid() && _imageRect.contains(pos)) {
		attentionHost().openPhoto(key());
		return true;
	}
	return false;
}

void HistoryItemImage::addOpenActions(PopupMenu *menu, const QPoint &pos) {
	// The base class has already checked that the position is on the bubble; this narrows it to
	// the picture, since a bubble with a quote also holds the name and the quoted text.
	if (_imageRect.isValid() && _imageRect.contains(pos)) {
		addRelayed(menu, lang(lng_context_open_image), "openAttentionContextImage");
	}
}

void HistoryItemImage::addSaveActions(PopupMenu *menu, const QPoint &pos) {
	if (_imageRect.isValid() && _imageRect.contains(pos)) {
		addRelayed(menu, lang(lng_context_save_image), "saveAttentionContextImage");
	}
}

void HistoryItemImage::addCopyActions(PopupMenu *menu, const QPoint &pos) {
	if (_imageRect.isValid() && _imageRect.contains(pos)) {
		addRelayed(menu, lang(lng_context_copy_image), "copyAttentionContextImage");
	}
}

HistoryItemFileBase::HistoryItemFileBase(const QString &key, AttentionHost::Media kind, QObject *parent)
: HistoryItemMessageBase(key, parent)
, _kind(kind) {
	_maxBubbleWidth = int(st::msgMaxWidth);
	_minBubbleWidth = int(st::msgMinWidth);
	const auto &button = st::mediaSaveButton;
	// A negative button.width is padding around the text: with a text 50 wide and a width of -20
	// the button is 70 wide, and paintContent() starts the text 10 from its left edge. The size is
	// counted once, from the download label, whatever label is shown later.
	_saveButtonSize = QSize(int(button.font->width(lang(lng_media_download)) - button.width), int(button.height));
}

// The record has to be stored before state() can read its size back. A size of 0 counts as unknown
// and gives way to the attachment's. The size text is made only here, so statusText() later
// returns it as it was at this moment.
void HistoryItemFileBase::setAttachment(const Xmpp::Attachment &attachment) {
	_attachment = attachment;
	auto &host = attentionHost();
	host.storeMedia(_kind, key(), attachment, isSecurity(), qint64(time()));
	_sizeText = AttentionRows::fileSizeText(state().size ? state().size : attachment.size);
	host.requestMediaPicture(_kind, key(), false);
	countInfoWidth();
}

AttentionHost::MediaState HistoryItemFileBase::state(bool recheck) const {
	return attentionHost().mediaState(_kind, key(), recheck);
}

// The first state that fits wins: failed, uploading, downloading, then the resting text of a voice
// note or a file. Progress texts are kept with the byte count they were made for and made again
// when that count moves; the counts start at -1, so that a count of 0 also differs.
QString HistoryItemFileBase::statusText(const AttentionHost::MediaState &state) {
	if (state.status == -1) {
		return lang(lng_attach_failed);
	} else if (state.status == 0) {
		if (_uploadText.isEmpty() || _uploadCount != state.uploadOffset) {
			_uploadCount = state.uploadOffset;
			_uploadText = downloadProgressText(state.uploadOffset, state.size);
		}
		return _uploadText;
	} else if (state.downloading) {
		// The loader's own count: the text follows the download.
		if (_downloadText.isEmpty() || _downloadCount != state.received) {
			_downloadCount = state.received;
			_downloadText = downloadProgressText(state.received, state.size);
		}
		return _downloadText;
	} else if (_kind == Media::Audio) {
		const auto duration = state.duration ? state.duration : _attachment.clipSeconds();
		// A voice note still to be fetched shows its size beside the duration. Once it is here the
		// size is dropped, and while the player holds this note the played time stands before the
		// full one: 3 of 12 seconds give the two durations joined by a slash.
		if (!voiceHere(state)) {
			return AttentionRows::durationAndSizeText(duration, state.size ? state.size : _attachment.size);
		}
		const auto voice = attentionHost().voicePlayback(key());
		return voice.current
			? durationToText(voice.seconds) + QStringLiteral(" / ") + durationToText(duration)
			: durationToText(duration);
	}
	return _sizeText;
}

bool HistoryItemFileBase::voiceHere(const AttentionHost::MediaState &state) {
	return !state.downloadedPath.isEmpty() || state.inMemory;
}

bool HistoryItemFileBase::wantsVoiceNote(const AttentionHost::MediaState &state) {
	// The limit itself is excluded: a note of 1048575 bytes is fetched, one of 1048576 is left for
	// the user to open. A size of 0 passes as well.
	return !state.downloading && state.status != -1 && !voiceHere(state) && state.size < kVoiceFetchLimit;
}

const style::sprite &HistoryItemFileBase::voiceIcon(const AttentionHost::MediaState &state) const {
	// A failed or uploading note, or one that is not here, shows the plain voice picture. Play and
	// pause appear only for a note that is here.
	if (state.status == -1 || state.status == 0 || !voiceHere(state)) {
		return _outgoing ? st::mediaAudioOutImg : st::mediaAudioInImg;
	}
	const auto voice = attentionHost().voicePlayback(key());
	// Both tests are needed: current ties the player to this row's key, as it may be playing
	// another note.
	if (voice.current && voice.playing) {
		return _outgoing ? st::mediaPauseOutImg : st::mediaPauseInImg;
	}
	return _outgoing ? st::mediaPlayOutImg : st::mediaPlayInImg;
}

// The label follows the state more finely than the click does: clickAt() sends Cancel during a
// download and Save for both other labels.
QString HistoryItemFileBase::saveButtonText(const AttentionHost::MediaState &state) const {
	return lang(state.downloading ? lng_media_cancel
		: !state.downloadedPath.isEmpty() ? lng_media_open_with : lng_media_download);
}

bool HistoryItemFileBase::showsSenderName() const {
	return groupSenderKnown();
}

bool HistoryItemFileBase::showsAvatar() const {
	return showsSenderName();
}

void HistoryItemFileBase::countBubbleWidth() {
	if (!fileLinks()) {
		_bubbleSize.setWidth(int(st::msgPadding.left() + st::mediaMaxWidth + st::msgPadding.right()));
		return;
	}
	const auto m = roomFor(_width, _outgoing, _chatId);
	auto c = int(st::mediaThumbSize + st::mediaNameSkip + st::mediaFont->width(title()));
	// The room has the last word over the minimum. With a room of 400 and a mediaMaxWidth of 300,
	// a title that needs 200 gives 300, one that needs 350 gives 350 and one that needs 500 gives
	// 400; paintContent() then elides the title.
	c = qMin(m, qMax(c, int(st::mediaMaxWidth)));
	_bubbleSize.setWidth(st::msgPadding.left() + c + st::msgPadding.right());
}

void HistoryItemFileBase::countBubbleHeight() {
	auto content = int(headerHeight() + st::mediaThumbSize);
	// The strip for the links is counted whether or not the file is here, so the bubble keeps its
	// height when a download ends and the links appear.
	if (fileLinks()) {
		content = int(content + st::msgDocLinkHeight);
	}
	_bubbleSize.setHeight(st::msgPadding.top() + content + st::msgPadding.bottom());
}

void HistoryItemFileBase::relayout() {
	countBubbleWidth();
	countBubbleHeight();
	setHeight(st::msgMargin.top() + _bubbleSize.height() + st::msgMargin.bottom());
}

void HistoryItemFileBase::paint(QPainter *painter, const PaintOption &option) {
	paintFrame(painter, option);
}

void HistoryItemFileBase::paintContent(QPainter *painter, QRect &r, const PaintOption &option) {
	auto &host = attentionHost();
	// Read once for the whole paint, so that icon, status line, links and button agree with each
	// other.
	const auto now = state();
	const auto left = r.left(), top = r.top(), right = r.left() + r.width() - 1;
	const auto bottom = bubbleRect().bottom();
	const auto side = int(st::mediaThumbSize);
	const auto &font = st::mediaFont;
	const auto links = fileLinks();
	// The clickable part reaches down to the link strip in a file row and is as high as the
	// thumbnail in the others.
	_contentArea = links
		? QRect(left + st::msgPadding.left(), top, r.width() - st::msgPadding.left() - st::msgPadding.right(),
			int(bottom - st::msgDocLinkHeight - top))
		: QRect(left + st::msgPadding.left(), top, r.width() - st::msgPadding.left() - st::msgPadding.right(), side);

	const QRect thumbRect(left + st::msgPadding.left(), top, side, side);
	if (_kind == Media::Audio) {
		painter->drawPixmap(thumbRect, spriteSheet(), voiceIcon(now));
		if (now.known && wantsVoiceNote(now) && !_voiceAsked) {
			// Fetched after this paint by the host; asked once, also when that fails.
			_voiceAsked = true;
			host.requestVoiceNote(key());
		}
	} else if (const auto thumb = host.mediaPicture(_kind, key(), QSize(side, side)); !thumb.isNull()) {
		painter->drawPixmap(thumbRect, thumb);
	} else {
		const auto &sprite = _outgoing ? st::mediaDocOutImg : st::mediaDocInImg;
		painter->drawPixmap(thumbRect, spriteSheet(), sprite);
	}

	const auto x = links ? int(left + st::msgPadding.left() + st::mediaThumbSize + st::mediaNameSkip)
		: int(left + st::msgPadding.left() + st::mediaThumbSize + st::mediaPadding.right());
	painter->setFont(font->qfont);
	painter->setPen(st::black->pen);
	const auto name = title();
	const auto available = right - x - st::mediaPadding.right();
	// Measured and elided again only when the name or its room changes.
	if (name != _titleSource || available != _titleRoom) {
		_titleSource = name;
		_titleRoom = available;
		_titleShown = (available < font->width(name))
			? QFontMetrics(font->qfont).elidedText(name, Qt::ElideRight, available) : name;
	}
	const auto nameTop = links ? top : int(top + st::mediaNameTop);
	// drawText() takes the baseline, not the top of the line, hence the added ascent here and
	// below.
	painter->drawText(x, nameTop + font->ascent, _titleShown);

	const auto status = statusText(now);
	const auto statusTop = int(top + st::mediaThumbSize - st::mediaDetailsShift - font->height);
	// A voice note's status keeps the incoming colour in both directions.
	painter->setPen((_outgoing && _kind != Media::Audio ? st::mediaOutColor : st::mediaInColor)->pen);
	painter->drawText(x, statusTop + font->ascent, status);
	if (!links && !isRead()) {
		const auto sw = font->width(status);
		// The unread mark is drawn only if it fits after the status: a text 60 wide with a skip of
		// 5 and a mark of 6 needs 71.
		if (sw + st::mediaUnreadSkip + st::mediaUnreadSize <= (left + r.width()) - x - st::mediaPadding.right()) {
			painter->save();
			painter->setRenderHint(QPainter::Antialiasing);
			painter->setPen(Qt::NoPen);
			painter->setBrush((_outgoing ? st::mediaOutUnreadColor : st::mediaInUnreadColor)->brush);
			const auto size = int(st::mediaUnreadSize);
			painter->drawEllipse(QRect(int(x + sw + st::mediaUnreadSkip),
				int(statusTop + (font->height - st::mediaUnreadSize) / 2), size, size));
			painter->restore();
		}
	}

	// Cleared at every paint: once the file is gone, the rectangles of an earlier paint would
	// otherwise go on taking clicks.
	_saveAsRect = _folderRect = QRect();
	if (links) {
		const auto y = int(bottom - st::msgDocLinkHeight);
		painter->setPen(st::boxScrollShadowBg->pen);
		painter->drawLine(left, y, right, y);
		// Drawn only while the file is here; links not drawn are not clickable.
		if (!now.downloadedPath.isEmpty()) {
			const auto &date = st::msgDateFont;
			const auto baseline = bottom - st::msgPadding.bottom() + st::msgDateDelta.y() - date->height + date->ascent;
			const auto saveAs = lang(lng_msg_doc_save_as), folder = lang(lng_msg_doc_open_dir);
			painter->setPen((_outgoing ? st::msgOutDateColor : st::msgDocLinkcolor)->pen);
			// The links are placed from right to left. timeSkipWidth() keeps the corner free for
			// the time and marks, which paintInfo() draws on the same strip after the content.
			const auto x1 = right - st::msgPadding.right() - st::msgDateDelta.x() - timeSkipWidth() - date->width(saveAs);
			_saveAsRect = QRect(x1, baseline - date->ascent, date->width(saveAs), date->height);
			auto underlined = date->qfont;
			underlined.setUnderline(true);
			painter->setFont(_saveAsRect.contains(option.cursorPos) ? underlined : date->qfont);
			painter->drawText(x1, baseline, saveAs);
			const auto x2 = int(x1 - (date->width(folder) + st::msgDocLinkskip));
			_folderRect = QRect(x2, baseline - date->ascent, date->width(folder), date->height);
			painter->setFont(_folderRect.contains(option.cursorPos) ? underlined : date->qfont);
			painter->drawText(x2, baseline, folder);
		}
	}

	// Only incoming videos and files get the button; for other rows the empty rectangle keeps
	// cursorAt() and clickAt() from finding one.
	_saveButtonRect = QRect();
	if (!_outgoing && _kind != Media::Audio) {
		const auto bubble = bubbleRect();
		const auto &button = st::mediaSaveButton;
		_saveButtonRect = QRect(int(bubble.right() + st::mediaSaveDelta),
			bubble.top() + (bubble.height() - _saveButtonSize.height()) / 2, _saveButtonSize.width(),
			_saveButtonSize.height());
		const auto hovered = _saveButtonRect.contains(option.cursorPos);
		painter->save();
		attentionHost().paintRounded(*painter, _saveButtonRect,
			hovered ? AttentionHost::Round::SaveButtonOver : AttentionHost::Round::SaveButton);
		painter->setFont(button.font->qfont);
		painter->setPen((hovered ? button.overColor : button.color)->pen);
		const auto text = saveButtonText(now);
		const auto textLeft = int(_saveButtonRect.left() - button.width / 2);
		painter->drawText(textLeft, int(_saveButtonRect.top() + button.textTop + button.font->ascent), text);
		painter->restore();
		// Beside the bubble, and its text may run past the button.
		if (text != _saveText) {
			_saveText = text;
			_saveTextWidth = button.font->width(text);
		}
		extendInk(qMax(_saveButtonRect.right(), textLeft + _saveTextWidth));
	}
}

bool HistoryItemFileBase::cursorAt(const QPoint &pos, int *cursorShape) {
	if (HistoryItemMessageBase::cursorAt(pos, cursorShape)) {
		return true;
	}
	// Areas the last paint left empty are refused by handOver(), so the list needs no test for the
	// kind of row.
	for (const auto &area : { _saveButtonRect, _contentArea, _folderRect, _saveAsRect }) {
		if (handOver(area, pos, cursorShape)) {
			return true;
		}
	}
	return false;
}

bool HistoryItemFileBase::clickAt(const QPoint &pos) {
	if (HistoryItemMessageBase::clickAt(pos)) {
		return true;
	}
	// Asked anew rather than remembered from the paint, since a download may have started or ended
	// in between. Without a record the click is left to the caller.
	const auto now = state();
	if (!now.known) {
		return false;
	}
	auto &host = attentionHost();
	if (_saveButtonRect.isValid() && _saveButtonRect.contains(pos)) {
		host.mediaAction(_kind, key(), now.downloading ? MediaAction::Cancel : MediaAction::Save);
		return true;
	} else if (_contentArea.isValid() && _contentArea.contains(pos)) {
		// During a download the click is taken but does nothing; it is the save button or the menu
		// that cancels.
		if (!now.downloading) {
			host.mediaAction(_kind, key(), MediaAction::Open);
		}
		return true;
	} else if (_folderRect.isValid() && _folderRect.contains(pos)) {
		// The link was drawn while the file was here. If its path is gone by now, the click is
		// still taken, without an action.
		if (!now.downloadedPath.isEmpty()) {
			host.mediaAction(_kind, key(), MediaAction::ShowInFolder);
		}
		return true;
	} else if (_saveAsRect.isValid() && _saveAsRect.contains(pos)) {
		if (!now.downloadedPath.isEmpty()) {
			host.mediaAction(_kind, key(), MediaAction::SaveAs);
		}
		return true;
	}
	return false;
}

void HistoryItemFileBase::addOpenActions(PopupMenu *menu, const QPoint &pos) {
	const auto now = state();
	// Opening and saving are offered while no download runs, cancelling only while one does, so
	// the two groups do not meet in one menu.
	if (_contentArea.isValid() && _contentArea.contains(pos) && now.known && !now.downloading) {
		addRelayed(menu, lang((_kind == Media::Video) ? lng_context_open_video
			: (_kind == Media::Audio) ? lng_context_open_audio : lng_context_open_file), "openContextFile");
	}
}

void HistoryItemFileBase::addSaveActions(PopupMenu *menu, const QPoint &pos) {
	const auto now = state();
	if (_contentArea.isValid() && _contentArea.contains(pos) && now.known && !now.downloading) {
		addRelayed(menu, lang((_kind == Media::Video) ? lng_context_save_video
			: (_kind == Media::Audio) ? lng_context_save_audio : lng_context_save_file), "saveContextFile");
	}
}

void HistoryItemFileBase::addCancelActions(PopupMenu *menu, const QPoint &pos) {
	const auto now = state();
	if (_contentArea.contains(pos) && now.known && now.downloading) {
		addOwnAction(menu, lang(lng_context_cancel_download), _kind, key(), MediaAction::Cancel);
	}
}

void HistoryItemFileBase::addFolderActions(PopupMenu *menu, const QPoint &pos) {
	// The state is asked with recheck on, unlike for the other entries; this one needs the path of
	// a file that is already here.
	const auto now = state(true);
	if (_contentArea.contains(pos) && now.known && !now.downloading && !now.downloadedPath.isEmpty()) {
		addRelayed(menu, lang(lng_context_show_in_folder), "showContextInFolder");
	}
}

QString HistoryItemVideo::title() const {
	return lang(lng_media_video);
}

QString HistoryItemAudio::title() const {
	return lang(lng_media_audio);
}

// The record's name comes first, then the attachment's title, then a fixed word, so the result is
// never empty. It can change once the record has a name, which is why paintContent() compares it
// at each paint.
QString HistoryItemFile::title() const {
	const auto name = state().name;
	if (!name.isEmpty()) {
		return name;
	}
	return _attachment.aTitle.isEmpty() ? QStringLiteral("Document") : _attachment.aTitle;
}
