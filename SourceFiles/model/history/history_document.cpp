/*
 * Builds, lays out, paints and hit-tests the card of a file message, and holds the drawing helpers
 * shared by file cards. The constructor turns a message into a document record with its links and
 * texts; computeLayout then finds the natural size and resize fixes the actual one. Painting and
 * hit testing each work out the geometry again from the width, so a change to one has to be made
 * in the other. Transfer state is read from the record at every paint rather than kept in the
 * card. While an animated picture plays in the row, its frame replaces the card in layout,
 * painting and hit tests alike.
 */
#include "model/history/history_document.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/audio.h"
#include "model/history.h"
#include "model/history/history_message.h"
#include "model/images.h"
#include "model/structs.h"

#include "core/settings.h"
#include "gui/animated_gif.h"
#include "gui/painter.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"
#include "records/xmpppeer.h"

#include <QSet>
#include <QTimer>

int32 _downloadWidth = 0;
int32 _openWithWidth = 0;
int32 _cancelWidth = 0;
int32 _buttonWidth = 0;

namespace {

constexpr auto kLeftMiddle = Qt::AlignLeft | Qt::AlignVCenter;

int32 thumbSize() {
	return int32(st::mediaThumbSize);
}

// Any state without a stopped bit counts as playing, except Finishing, which is ruled out by name
// because the mask test alone would let it through.
bool isPlayingState(int32 state) {
	return !(state & AudioPlayer::StoppedMask) && state != AudioPlayer::Finishing;
}

} // namespace

void initMediaButtonWidths() {
	// A non-zero width marks the texts as measured, so each card's constructor can call this at
	// little cost.
	if (_openWithWidth) {
		return;
	}
	const auto &font = st::mediaSaveButton.font;
	_downloadWidth = font->width(lang(lng_media_download));
	_openWithWidth = font->width(lang(lng_media_open_with));
	_cancelWidth = font->width(lang(lng_media_cancel));
	const auto styleWidth = int32(st::mediaSaveButton.width);
	// A positive style width is the button's width; zero or less is padding around the widest
	// text. With texts of 60, 80 and 50 and a style width of -20, the button is 80 + 20 = 100
	// wide.
	_buttonWidth = (styleWidth > 0) ? styleWidth : (qMax(_downloadWidth, qMax(_openWithWidth, _cancelWidth)) - styleWidth);
}

// A song without any tags falls back to the file name. A title alone stands by itself, while a
// performer alone is followed by the separator and "Unknown Track".
QString documentDisplayName(DocumentData *document) {
	const auto song = document->song();
	if (!song || (song->title.isEmpty() && song->performer.isEmpty())) {
		return document->name;
	}
	if (song->performer.isEmpty()) {
		return song->title;
	}
	return song->performer + QString::fromUtf8(" \xe2\x80\x93 ")
		+ (song->title.isEmpty() ? QStringLiteral("Unknown Track") : song->title);
}

const QString &ProgressText::text(qint64 ready, qint64 total) {
	// The test for an empty text makes the first call format even at 0 bytes, which is also the
	// initial value of _bytes and would otherwise look unchanged.
	if (_text.isEmpty() || _bytes != ready) {
		_bytes = ready;
		_text = downloadProgressText(ready, total);
	}
	return _text;
}

namespace FileCard {

void afterPaint(const HistoryItem *item, std::function<void(HistoryItem *row, HistoryMedia *media)> work) {
	static QSet<QPair<QString, QString>> pending;
	const auto history = item->history();
	if (!history) {
		return;
	}
	// The row is remembered by chat name and id, not by pointer, because it may be deleted before
	// the timer fires. While a key is pending, further requests for that row are dropped, whatever
	// their work is.
	const auto key = qMakePair(history->peerName(), item->id());
	if (pending.contains(key)) {
		return;
	}
	pending.insert(key);
	QTimer::singleShot(0, [key, work = std::move(work)] {
		// The key goes before the work runs, so a repaint caused by the work can queue the row
		// again.
		pending.remove(key);
		if (const auto row = App::itemById(key.first, key.second)) {
			if (const auto media = row->media()) {
				work(row, media);
			}
		}
	});
}

int32 nameHeight(const HistoryItem *item) {
	return item->showsFromName() ? (st::msgPadding.top() + st::msgNameFont->height) : 0;
}

int32 topSkip(const HistoryItem *item) {
	// The quoted message is painted below the name line, one padding down; the hit tests and the
	// height count the same room.
	return nameHeight(item) + (item->isReply() ? (st::msgPadding.top() + item->replyHeaderHeight()) : 0);
}

// The button sits flush with the right edge. With a width of 400, a button of 100 by 30, top 20
// and bottom 100, it starts at x = 300 and y = 20 + (80 - 30) / 2 = 45.
QRect buttonRect(int32 width, int32 top, int32 bottom) {
	const auto height = int32(st::mediaSaveButton.height);
	return QRect(width - _buttonWidth, top + (bottom - top - height) / 2, _buttonWidth, height);
}

void paintButton(Painter &p, const QRect &rect, const TextLinkPtr &link, const QString &text, int32 textWidth,
	bool selected) {
	const auto &button = st::mediaSaveButton;
	const auto &hovered = hoveredTextLink();
	const auto &pressed = pressedTextLink();
	// The check of link itself keeps an empty link from matching an empty hovered link, which
	// would light the button with the mouse elsewhere.
	auto over = link && hovered == link;
	const auto down = over && pressed == link;
	// While another link is held down, the button does not react to the mouse passing over it.
	if (pressed && pressed != link) {
		over = false;
	}
	// Selection outranks hover for the background, shadow and corners; the text colour below still
	// follows hover.
	const auto &bg = selected ? st::msgInSelectBg : over ? button.overBgColor : button.bgColor;
	const auto &shadow = selected ? st::msgInSelectShadow : st::msgInShadow;
	const auto corners = selected ? CornerStyle::MessageInSelected : over ? CornerStyle::SaveButtonOver : CornerStyle::MessageIn;
	App::paintRoundedRect(p, rect.x(), rect.y(), rect.width(), rect.height(), bg, corners, &shadow);
	p.setPen((over ? button.overColor : button.color)->pen);
	p.setFont(button.font->qfont);
	const auto top = int32(down ? button.downTextTop : button.textTop);
	// drawText takes the baseline, hence the added ascent. Centring uses _buttonWidth, so rect is
	// expected to come from buttonRect, which has that width.
	p.drawText(rect.x() + (_buttonWidth - textWidth) / 2, rect.y() + top + button.font->ascent, text);
}

void paintSenderName(Painter &p, const HistoryItem *item, int32 left, int32 width) {
	const auto message = item->toHistoryMessage();
	if (!message || !item->showsFromName()) {
		return;
	}
	const auto available = width - st::mediaPadding.left() - st::mediaPadding.right();
	p.setFont(st::msgNameFont->qfont);
	p.setPen(st::msgOutDateColor->pen);
	message->senderNameText(available).paintElided(p, left, st::msgPadding.top(), available, 1, kLeftMiddle);
}

TextLinkPtr senderLinkAt(const HistoryItem *item, int32 x, int32 y, int32 width) {
	if (!item->showsFromName() || !item->from()) {
		return TextLinkPtr();
	}
	// The hit area ends with the text of the name, so the empty room after a short name is not a
	// link. The vertical range is the line that nameHeight reserves.
	const auto left = st::mediaPadding.left();
	if (x >= left && x < width - left - st::mediaPadding.right() && x < left + item->fromNameText().maxWidth()
		&& y >= st::msgPadding.top() && y < nameHeight(item)) {
		return TextLinkPtr(new PeerTextLink(item->from()->name()));
	}
	return TextLinkPtr();
}

void paintIcon(Painter &p, const QPoint &position, const style::sprite &sprite) {
	p.drawPixmap(position, App::spriteSheet(), sprite);
}

void paintSelectedIcon(Painter &p, const QPoint &position) {
	App::paintRoundedRect(p, position.x(), position.y(), thumbSize(), thumbSize(), ensureTextStyle()->selectOverlay,
		CornerStyle::SelectOverlay);
}

const style::color &statusColor(bool outgoing, bool selected) {
	return selected ? (outgoing ? st::mediaOutSelectColor : st::mediaInSelectColor)
		: (outgoing ? st::mediaOutColor : st::mediaInColor);
}

void paintDate(Painter &p, const HistoryItem *item, int32 width, int32 height, bool selected) {
	const auto outgoing = item->isOutgoing();
	p.setFont(st::msgDateFont->qfont);
	p.setPen((selected ? (outgoing ? st::msgOutSelectDateColor : st::msgInSelectDateColor)
		: (outgoing ? st::msgOutDateColor : st::msgInDateColor))->pen);
	item->paintInfo(p, width, height, selected, InfoDisplayDefault, false);
}

void cardLinkState(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item, int32 width, int32 top,
	int32 height, const TextLinkPtr &open, bool date) {
	// The name line lies above top, so it has to be tested before the bounds check below, which
	// would reject it.
	if (auto sender = senderLinkAt(item, x, y, width)) {
		link = sender;
		return;
	}
	// On a miss link and state are left as the caller set them, so they need their defaults before
	// the call.
	if (x < 0 || x >= width || y < top || y >= height) {
		return;
	}
	if (open) {
		link = open;
	}
	// The date block lies within the card: a point on it gets the state in addition to the open
	// link, not instead of it.
	if (date && item->isPointInInfo(width, height, x, y, InfoDisplayDefault)) {
		state = HistoryInDateCursorState;
	}
}

void paintUnreadDot(Painter &p, int32 left, int32 statusTop, int32 statusWidth, int32 available, bool outgoing,
	bool selected) {
	const auto size = int32(st::mediaUnreadSize);
	const auto skip = int32(st::mediaUnreadSkip);
	// The dot is left out rather than clipped or moved. With 100 available, a skip of 5 and a size
	// of 6, a status 89 wide still gets its dot and one 90 wide does not.
	if (statusWidth + skip + size > available) {
		return;
	}
	const auto &color = outgoing ? (selected ? st::mediaOutUnreadSelectColor : st::mediaOutUnreadColor)
		: (selected ? st::mediaInUnreadSelectColor : st::mediaInUnreadColor);
	// Saved and restored so that the antialiasing, brush and missing pen do not reach what the
	// card paints next.
	p.save();
	p.setRenderHint(QPainter::Antialiasing, true);
	p.setPen(Qt::NoPen);
	p.setBrush(color->brush);
	p.drawEllipse(left + statusWidth + skip, statusTop + (st::mediaFont->height - size) / 2, size, size);
	p.restore();
}

} // namespace FileCard

// Members are initialised in the order the class declares them, so _data has to stay declared
// before the links and the name, which are all built from it.
HistoryDocument::HistoryDocument(const Xmpp::Message *message)
: HistoryMedia(0)
, _data(App::storeDocumentRecord(message->uniqueId(), message->attachment(), message->security(),
	message->timestamp().toLongLong()))
, _openLink(new DocumentOpenLink(_data))
, _saveLink(new DocumentSaveLink(_data))
, _cancelLink(new DocumentCancelLink(_data))
, _openInFolderLink(new DocumentOpenInFolderLink(_data))
, _saveAsLink(new DocumentSaveAsLink(_data))
, _documentName(documentDisplayName(_data)) {
	_documentNameWidth = st::mediaFont->width(_documentName.isEmpty() ? QStringLiteral("Document") : _documentName)
		+ int32(st::mediaNameSkip);
	const auto song = _data->song();
	_sizeText = song ? durationAndSizeText(song->duration, _data->size) : sizeToText(_data->size);
	_minHeight = _height = st::mediaPadding.top() + thumbSize() + st::mediaPadding.bottom();
	// Has to happen before computeLayout, which adds _buttonWidth to the width of received files.
	initMediaButtonWidths();
	refreshThumbWidth();
}

// Finds the width at which the thumbnail covers the square icon place, keeping its proportions.
// With a place of 50, a 320 by 160 picture gives 320 * 50 / 160 = 100, and a tall one gives 50.
// Zero means no usable thumbnail, and draw then shows the icon.
void HistoryDocument::refreshThumbWidth() {
	_thumbWidth = 0;
	const auto thumb = _data->thumb.v();
	if (!thumb) {
		return;
	}
	thumb->load(false, true);
	if (thumb == blankImage()) {
		return;
	}
	const auto w = thumb->width(), h = thumb->height();
	// Also guards the division against a picture with no height.
	if (w > 0 && h > 0) {
		_thumbWidth = (w > h) ? (w * thumbSize() / h) : thumbSize();
	}
}

QString HistoryDocument::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName, lang(lng_in_dlg_file_sent), lang(lng_in_dlg_file_recv), outgoing, inGroup);
}

QString HistoryDocument::historyText() const {
	const auto name = _documentName.isEmpty() ? QString() : (QStringLiteral(" : ") + _documentName);
	return QStringLiteral("[ ") + lang(lng_in_dlg_file) + name + QStringLiteral(" ]");
}

// The player counts device pixels and the layout logical ones: a frame of 600 pixels at factor 2
// is 300 wide. A width of 0 tells the callers to use the card instead.
HistoryDocument::Frame HistoryDocument::gifFrame(const HistoryItem *item) const {
	const auto player = gifPlayingItem(item);
	if (!player) {
		return Frame();
	}
	const auto factor = qMax(cIntRetinaFactor(), 1);
	return Frame{ player->frameWidth() / factor, player->frameHeight() / factor };
}

// Frames are only ever scaled down. A 400 by 300 frame in a width of 200 gets 200 * 300 / 400 =
// 150, in a width of 500 it stays 300 high, and a very flat one keeps at least 1.
int32 HistoryDocument::gifHeight(const Frame &frame, int32 width) const {
	if (width < frame.width && frame.width > 0) {
		return qMax(width * frame.height / frame.width, 1);
	}
	return frame.height;
}

int32 HistoryDocument::widthFor(int32 width) const {
	return effectiveWidth(width);
}

void HistoryDocument::loadThumb() {
	if (const auto thumb = _data->thumb.v(); thumb && !thumb->isLoaded()) {
		thumb->load(false, true);
	}
}

// Asked anew at each call, so the button, the links and the hit test follow the file as it appears
// or goes.
bool HistoryDocument::onDisk() const {
	return !_data->downloadedPath(false).isEmpty();
}

// Has to run before resize, which takes its limits from the natural width and minimum height set
// here. The player may start or stop between calls, so the frame is looked up each time.
void HistoryDocument::computeLayout(const HistoryItem *item) {
	const auto frame = gifFrame(item);
	if (frame.width > 0) {
		_naturalWidth = frame.width;
		_minHeight = frame.height;
	} else {
		const auto left = st::mediaPadding.left() + thumbSize() + st::mediaPadding.right();
		_naturalWidth = qMax(int32(st::mediaMaxWidth), left + _documentNameWidth + st::mediaPadding.right());
		// The link row of a file on disk, its two links before the time and marks, fits inside too.
		const auto &font = st::msgDateFont;
		const auto links = st::msgPadding.left() + font->width(lang(lng_msg_doc_open_dir)) + int32(st::msgDocLinkskip)
			+ font->width(lang(lng_msg_doc_save_as)) + st::msgDateDelta.x() + item->infoAreaWidth()
			+ st::msgPadding.right();
		_naturalWidth = qMax(_naturalWidth, links);
		if (!item->isOutgoing()) {
			// Room for the button beside the bubble; draw and linkStateAt take the same amount off
			// again before they place anything inside the bubble.
			_naturalWidth += int32(st::mediaSaveDelta) + _buttonWidth;
		}
		// The left padding serves as the gap above and below the icon, as in draw. With a padding
		// of 10, an icon of 50, no name or quote and a link row of 30, the height is 10 + 50 + 10
		// + 30 = 100.
		_minHeight = st::msgPadding.left() + thumbSize() + st::msgPadding.left() + FileCard::topSkip(item)
			+ int32(st::msgDocLinkHeight);
	}
	_height = _minHeight;
}

// The row never grows past its natural width, and a playing picture is also held to maxMediaSize.
// A card's height does not depend on its width; a picture's height follows it.
int32 HistoryDocument::resize(int32 width, const HistoryItem *item) {
	_width = qMin(width, _naturalWidth);
	const auto frame = gifFrame(item);
	if (frame.width > 0) {
		_width = qMin(_width, int32(st::maxMediaSize));
		_height = gifHeight(frame, _width);
	} else {
		_height = _minHeight;
	}
	return _height;
}

int32 HistoryDocument::countHeight(const HistoryItem *item, int32 width) const {
	const auto frame = gifFrame(item);
	const auto w = widthFor(width);
	// A card is equally high at any width, and at the width resize last chose the stored height
	// already fits.
	if (frame.width <= 0 || w == _width) {
		return _height;
	}
	return frame.width ? qMax(w * frame.height / frame.width, 1) : _height;
}

bool HistoryDocument::containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width) const {
	const auto w = widthFor(width);
	return x >= 0 && x < w && y >= 0 && y < countHeight(item, width);
}

// Status 0 is also what makes statusText show upload progress; -1 there means a failed transfer.
bool HistoryDocument::isUploading() const {
	return _data->status == 0;
}

void HistoryDocument::regItem(HistoryItem *item) {
	App::registerDocumentItem(_data, item);
}

void HistoryDocument::unregItem(HistoryItem *item) {
	App::unregisterDocumentItem(_data, item);
}

// Refreshes the stored record under the message's id and ignores the result: _data and the links
// made from it keep the record taken in the constructor. A null message or one of another type
// changes nothing.
void HistoryDocument::updateFromMessage(Xmpp::Message *message) {
	if (message && message->type() == Xmpp::Message::File) {
		App::storeDocumentRecord(message->uniqueId(), message->attachment(), message->security(),
			message->timestamp().toLongLong());
	}
}

bool HistoryDocument::hasPreviewImage() const {
	return _data->thumb.v() && _data->thumb.v() != blankImage();
}

Image *HistoryDocument::previewImage() const {
	return _data->previewImage().v();
}

int HistoryDocument::overviewKind() const {
	return _data->song() ? OverviewAudioDocuments : OverviewDocuments;
}

// A running transfer comes first, then a file on disk. draw picks the measured width by the same
// order, and a difference between the two would put the text off centre.
QString HistoryDocument::buttonText() const {
	return _data->loader ? lang(lng_media_cancel) : onDisk() ? lang(lng_media_open_with) : lang(lng_media_download);
}

// Download and open-with share the save link; only a running transfer swaps it for the cancel
// link.
const TextLinkPtr &HistoryDocument::buttonLink() const {
	return _data->loader ? _cancelLink : _saveLink;
}

// The order decides what wins: failure, upload, the time of a song that can be played, download
// progress, then the plain size. A song still being fetched has neither a file nor data, so it
// falls through to the progress.
QString HistoryDocument::statusText(const HistoryItem *item) const {
	if (_data->status == -1) {
		return lang(lng_attach_failed);
	}
	if (_data->status == 0) {
		return _upload.text(_data->uploadOffset, _data->size);
	}
	if (_data->song() && (onDisk() || !_data->data.isEmpty())) {
		SongMsgUid song;
		int32 state = AudioPlayer::Stopped, frequency = 0;
		int64 position = 0, duration = 0;
		// Without a player the state stays Stopped, and the song shows its full duration.
		if (const auto player = audioPlayer()) {
			player->currentSongState(&song, &state, &position, &duration, &frequency);
		}
		if (song.msgUid == item->id() && isPlayingState(state)) {
			// Position and duration are counted in samples, so a frequency of 0 would divide by
			// zero. At 48000, a position of 3600000 reads as 75 seconds.
			if (!frequency) {
				frequency = 48000;
			}
			return durationToText(position / frequency) + QStringLiteral(" / ") + durationToText(duration / frequency);
		}
		return durationToText(_data->song()->duration);
	}
	if (_data->loader) {
		return _download.text(_data->loader->ready(), _data->size);
	}
	return _sizeText;
}

// playable matters for songs alone: it chooses between the play and the music icon.
const style::sprite &HistoryDocument::icon(const HistoryItem *item, bool playable) const {
	const auto outgoing = item->isOutgoing();
	if (!_data->song()) {
		return outgoing ? st::mediaDocOutImg : st::mediaDocInImg;
	}
	if (playable) {
		return outgoing ? st::mediaPlayOutImg : st::mediaPlayInImg;
	}
	return outgoing ? st::mediaMusicOutImg : st::mediaMusicInImg;
}

// Laid out from the right edge inwards: date area, save link, gap, folder link. With a width of
// 400, paddings of 10 and 5, an info area of 85 and a save text of 60, saveAs starts at 240; a gap
// of 20 and a text of 80 put openFolder at 140. Both rectangles reach down to the card's bottom,
// so the strip below the text reacts too.
void HistoryDocument::linkRowRects(const HistoryItem *item, int32 width, int32 height, QRect *saveAs,
	QRect *openFolder) const {
	const auto &font = st::msgDateFont;
	const auto top = height + st::msgDateDelta.y() - st::msgPadding.bottom() - font->height;
	const auto saveAsWidth = font->width(lang(lng_msg_doc_save_as));
	const auto openWidth = font->width(lang(lng_msg_doc_open_dir));
	const auto saveAsLeft = width - st::msgPadding.right() - st::msgDateDelta.x() - item->infoAreaWidth() - saveAsWidth;
	const auto openLeft = saveAsLeft - int32(st::msgDocLinkskip) - openWidth;
	*saveAs = QRect(saveAsLeft, top, saveAsWidth, height - top);
	*openFolder = QRect(openLeft, top, openWidth, height - top);
}

void HistoryDocument::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	auto w = widthFor(width);
	if (w < 1) {
		return;
	}
	const auto outgoing = item->isOutgoing();
	const auto frame = gifFrame(item);
	if (frame.width > 0) {
		const auto h = gifHeight(frame, w);
		const auto fw = qMin(w, frame.width);
		App::paintRoundedShadow(p, 0, 0, fw, h, selected ? st::msgInSelectShadow : st::msgInShadow,
			selected ? CornerStyle::InSelectShadow : CornerStyle::InShadow);
		const auto factor = qMax(cIntRetinaFactor(), 1);
		// The player is there, since gifFrame found a width. The frame is asked for in device
		// pixels, which undoes the division made in gifFrame.
		p.drawPixmap(0, 0, gifPlayingItem(item)->currentFrame(fw * factor, h * factor, true));
		if (selected) {
			App::paintRoundedRect(p, 0, 0, fw, h, ensureTextStyle()->selectOverlay, CornerStyle::SelectOverlay);
		}
		return;
	}
	auto top = FileCard::nameHeight(item);
	if (!outgoing) {
		// Placed from the full width; only afterwards is w cut down to the bubble, which
		// everything below is measured against.
		const auto rect = FileCard::buttonRect(w, top, _height);
		const auto text = buttonText();
		const auto textWidth = _data->loader ? _cancelWidth : onDisk() ? _openWithWidth : _downloadWidth;
		FileCard::paintButton(p, rect, buttonLink(), text, textWidth, selected);
		w -= _buttonWidth + int32(st::mediaSaveDelta);
	}
	paintMessageBubble(p, 0, 0, w, _height, outgoing, selected);
	FileCard::paintSenderName(p, item, st::msgPadding.left(), w);
	if (item->isReply()) {
		item->paintReplyHeader(p, item, 0, st::msgPadding.top(), w);
	}
	top = FileCard::topSkip(item);

	const QPoint iconPosition(st::msgPadding.left(), st::msgPadding.left() + top);
	const auto status = statusText(item);
	const auto playable = onDisk() || !_data->data.isEmpty();
	auto thumbDrawn = false;
	// Songs keep their icon even when the record has a thumbnail, because the icon shows whether
	// they can be played.
	if (!_data->song() && _thumbWidth) {
		const auto thumb = _data->thumb.v();
		if (thumb && thumb->isLoaded() && !thumb->savedFormat().isEmpty() && thumb->dataWidth() > 0
			&& thumb->dataHeight() > 0) {
			p.drawPixmap(iconPosition, thumb->scaledPixmap(_thumbWidth, 0, thumbSize(), thumbSize()));
			thumbDrawn = true;
		} else if (thumb && !thumb->isLoaded()) {
			// The load waits until the paint is over. By then the row may hold other media, so the
			// type is checked before the cast; until the thumbnail arrives the icon is drawn.
			FileCard::afterPaint(item, [](HistoryItem*, HistoryMedia *media) {
				if (media->type() == MediaTypeDocument) {
					static_cast<HistoryDocument*>(media)->loadThumb();
				}
			});
		}
	}
	if (!thumbDrawn) {
		FileCard::paintIcon(p, iconPosition, icon(item, playable));
	}
	if (selected) {
		FileCard::paintSelectedIcon(p, iconPosition);
	}

	const auto left = st::msgPadding.left() + thumbSize() + st::mediaPadding.right();
	const auto textWidth = w - left - st::mediaPadding.right();
	p.setFont(st::mediaFont->qfont);
	p.setPen(st::black->pen);
	// The measured width includes the trailing skip, so a name is shortened slightly before it
	// would touch the edge.
	const auto name = (textWidth < _documentNameWidth) ? st::mediaFont->elided(_documentName, textWidth) : _documentName;
	p.drawText(left, st::msgPadding.left() + top + int32(st::mediaNameTop) + st::mediaFont->ascent, name);
	p.setPen(FileCard::statusColor(outgoing, selected)->pen);
	p.drawText(left, st::msgPadding.left() + top + thumbSize() - int32(st::mediaDetailsShift) - st::mediaFont->descent,
		status);

	// The line splits the card where linkStateAt does: above it a click opens the file, below it
	// are the two links.
	const auto rowTop = _height - int32(st::msgDocLinkHeight);
	p.setPen(st::boxScrollShadowBg->pen);
	p.drawLine(0, rowTop, w, rowTop);
	if (onDisk()) {
		QRect saveAs, openFolder;
		// The same rectangles serve the hit test, so the texts and their click areas cannot drift
		// apart.
		linkRowRects(item, w, _height, &saveAs, &openFolder);
		const auto &color = outgoing ? (selected ? st::msgOutSelectDateColor : st::msgOutDateColor) : st::msgDocLinkcolor;
		p.setPen(color->pen);
		const auto baseline = saveAs.top() + st::msgDateFont->ascent;
		const auto &hovered = hoveredTextLink();
		const auto underlined = st::msgDateFont->underline();
		p.setFont((hovered && hovered == _saveAsLink) ? underlined->qfont : st::msgDateFont->qfont);
		p.drawText(saveAs.left(), baseline, lang(lng_msg_doc_save_as));
		p.setFont((hovered && hovered == _openInFolderLink) ? underlined->qfont : st::msgDateFont->qfont);
		p.drawText(openFolder.left(), baseline, lang(lng_msg_doc_open_dir));
	}
	FileCard::paintDate(p, item, w, _height, selected);
}

void HistoryDocument::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	auto w = widthFor(width);
	if (w < 1) {
		return;
	}
	const auto frame = gifFrame(item);
	if (frame.width > 0) {
		// The picture is one link to open the file, with no button, name line or link row; outside
		// it the link is cleared.
		link = containsPoint(x, y, item, width) ? _openLink : TextLinkPtr();
		return;
	}
	if (!item->isOutgoing()) {
		// Tested with the full width, as the button lies outside the bubble, before w is narrowed
		// in the same way as in draw.
		if (FileCard::buttonRect(w, FileCard::nameHeight(item), _height).contains(x, y)) {
			link = buttonLink();
			return;
		}
		w -= _buttonWidth + int32(st::mediaSaveDelta);
	}
	if (auto sender = FileCard::senderLinkAt(item, x, y, w)) {
		link = sender;
		return;
	}
	// During a transfer the card itself does not react; the cancel button and the sender's name
	// were already tested above.
	if (_data->loader) {
		return;
	}
	const auto top = FileCard::topSkip(item);
	if (x >= 0 && x < w && y >= top && y < _height - int32(st::msgDocLinkHeight)) {
		link = _openLink;
		if (item->isPointInInfo(w, _height, x, y, InfoDisplayDefault)) {
			state = HistoryInDateCursorState;
		}
		return;
	}
	if (onDisk()) {
		QRect saveAs, openFolder;
		linkRowRects(item, w, _height, &saveAs, &openFolder);
		if (saveAs.contains(x, y)) {
			link = _saveAsLink;
			state = HistoryInDateCursorState;
		} else if (openFolder.contains(x, y)) {
			link = _openInFolderLink;
			state = HistoryInDateCursorState;
		}
	}
}
