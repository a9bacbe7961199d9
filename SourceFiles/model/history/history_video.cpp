/*
 * Lays out, paints and hit-tests a video card whose transfer state is read live from a shared
 * VideoData record. computeLayout() has to run before resize(), which caps the width by the
 * natural width set there. draw() and linkStateAt() repeat the same geometry: they start from the
 * full width, cut off the button column of incoming items, then go down to the thumbnail row and
 * the caption. A change to one has to be made in the other. A negative width selects the height of
 * the last layout.
 */
#include "model/history/history_video.h"

#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_message.h"
#include "model/images.h"
#include "model/structs.h"

#include "gui/painter.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"

namespace {

constexpr auto kLeftMiddle = Qt::AlignLeft | Qt::AlignVCenter;

int32 thumbSize() {
	return int32(st::mediaThumbSize);
}

// Width taken by the button and its gap. Outgoing cards have no button and reserve nothing.
int32 buttonSpace(const HistoryItem *item) {
	return item->isOutgoing() ? 0 : (_buttonWidth + int32(st::mediaSaveDelta));
}

} // namespace

// The links are built from _data, which works because the class declares _data before them. A
// non-empty caption gets the parent's skip block appended, room for the date; otherwise _caption
// stays empty, which the other methods test.
HistoryVideo::HistoryVideo(Xmpp::Message *message, const QString &caption, HistoryItem *parent)
: HistoryMedia(0)
, _data(App::storeMessageVideo(message))
, _openLink(new VideoOpenLink(_data))
, _saveLink(new VideoSaveLink(_data))
, _cancelLink(new VideoCancelLink(_data))
, _caption(int32(st::minPhotoSize)) {
	if (!caption.isEmpty()) {
		_caption.setText(st::msgFont, caption + parent->skipBlock(), _historyTextNoMonoOptions);
	}
	_sizeText = sizeToText(_data->size);
	initMediaButtonWidths();
	if (const auto thumb = _data->thumb.v()) {
		thumb->load(false, true);
		const auto w = thumb->width(), h = thumb->height();
		if (thumb != blankImage() && w > 0 && h > 0) {
			// Scales the shorter side to the thumbnail size. With a size of 60, 320x240 gives 320
			// * 60 / 240 = 80 and 240x320 gives 60. Without a usable thumbnail this stays 0 and
			// draw() shows the icon.
			_thumbWidth = (h < w) ? (w * thumbSize() / h) : thumbSize();
		}
	}
}

QString HistoryVideo::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName, lang(lng_in_dlg_video_sent), lang(lng_in_dlg_video_recv), outgoing, inGroup);
}

QString HistoryVideo::historyText() const {
	const auto caption = _caption.isEmpty() ? QString() : (QStringLiteral(", ") + _caption.sourceText(0, 0xFFFF, LinkExpandAll));
	return QStringLiteral("[ ") + lang(lng_in_dlg_video) + caption + QStringLiteral(" ]");
}

int32 HistoryVideo::cardHeight(const HistoryItem *item) const {
	return st::mediaPadding.top() + thumbSize() + st::mediaPadding.bottom() + FileCard::topSkip(item);
}

// Expects the full width, button included: a width already reduced would lose the button twice.
int32 HistoryVideo::captionWidth(const HistoryItem *item, int32 width) const {
	return width - st::mediaPadding.left() - st::mediaPadding.right() - buttonSpace(item);
}

void HistoryVideo::computeLayout(const HistoryItem *item) {
	if (!_caption.isEmpty()) {
		_caption.setTrailingSkip(item->skipBlockWidth(), item->skipBlockHeight());
	}
	_naturalWidth = int32(st::mediaMaxWidth) + buttonSpace(item);
	_minHeight = 2 * st::mediaPadding.top() + thumbSize() + st::msgPadding.left() + FileCard::topSkip(item);
	// With a caption, _height is left to resize(), since it depends on how the caption wraps at
	// the real width.
	if (_caption.isEmpty()) {
		_height = _minHeight;
	} else {
		_minHeight += int32(st::webPagePhotoSkip) + _caption.minHeight();
	}
}

int32 HistoryVideo::resize(int32 width, const HistoryItem *item) {
	_width = qMin(width, _naturalWidth);
	if (!_caption.isEmpty()) {
		_height = cardHeight(item) + int32(st::webPagePhotoSkip) + _caption.heightForWidth(captionWidth(item, _width));
	}
	return _height;
}

// Measures for a given width without storing anything. Without a caption the height does not
// depend on the width.
int32 HistoryVideo::countHeight(const HistoryItem *item, int32 width) const {
	if (_caption.isEmpty()) {
		return _height;
	}
	const auto w = effectiveWidth(width);
	return cardHeight(item) + int32(st::webPagePhotoSkip) + _caption.heightForWidth(captionWidth(item, w));
}

bool HistoryVideo::containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width) const {
	const auto w = effectiveWidth(width);
	const auto h = (width < 0) ? _height : countHeight(item, width);
	return x >= 0 && y >= 0 && x < w && y < h;
}

bool HistoryVideo::isUploading() const {
	return _data->status == 0;
}

void HistoryVideo::regItem(HistoryItem *item) {
	App::registerVideoItem(_data, item);
}

void HistoryVideo::unregItem(HistoryItem *item) {
	App::unregisterVideoItem(_data, item);
}

bool HistoryVideo::hasPreviewImage() const {
	return _data->thumb.v() && _data->thumb.v() != blankImage();
}

Image *HistoryVideo::previewImage() const {
	return videoPreviewImage(_data);
}

// The order matters: a running loader wins over any status, then -1 means failure and 0 an upload
// in progress. Other values show the size formatted in the constructor.
QString HistoryVideo::statusText() const {
	if (_data->loader) {
		return _download.text(_data->loader->ready(), _data->size);
	}
	if (_data->status == -1) {
		return lang(lng_attach_failed);
	}
	if (_data->status == 0) {
		return _upload.text(_data->uploadOffset, _data->size);
	}
	return _sizeText;
}

QString HistoryVideo::buttonText() const {
	return _data->loader ? lang(lng_media_cancel)
		: _data->downloadedPath(false).isEmpty() ? lang(lng_media_download) : lang(lng_media_open_with);
}

// The save link serves both "download" and "open with"; a running loader swaps in the cancel link,
// in step with buttonText().
const TextLinkPtr &HistoryVideo::buttonLink() const {
	return _data->loader ? _cancelLink : _saveLink;
}

void HistoryVideo::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	const auto h = (width < 0) ? _height : countHeight(item, width);
	const auto outgoing = item->isOutgoing();
	auto top = FileCard::nameHeight(item);
	if (!outgoing) {
		// The button ends above the caption: with h = 130, a skip of 10 and a caption 40 high, it
		// stops at 80. This comes before w is reduced, because captionWidth() subtracts the button
		// itself.
		auto buttonBottom = h;
		if (!_caption.isEmpty()) {
			buttonBottom -= int32(st::webPagePhotoSkip) + _caption.heightForWidth(captionWidth(item, w));
		}
		// The same three cases as in buttonText(), so the width matches the words painted.
		const auto textWidth = _data->loader ? _cancelWidth
			: _data->downloadedPath(false).isEmpty() ? _downloadWidth : _openWithWidth;
		FileCard::paintButton(p, FileCard::buttonRect(w, top, buttonBottom), buttonLink(), buttonText(), textWidth, selected);
		w -= _buttonWidth + int32(st::mediaSaveDelta);
	}
	paintMessageBubble(p, 0, 0, w, h, outgoing, selected);
	FileCard::paintSenderName(p, item, st::msgPadding.left(), w);
	if (item->isReply()) {
		item->paintReplyHeader(p, item, 0, st::msgPadding.top(), w);
	}
	top = FileCard::topSkip(item);

	const QPoint iconPosition(st::msgPadding.left(), st::mediaPadding.top() + top);
	const auto thumb = _data->thumb.v();
	if (_thumbWidth && thumb && thumb->isLoaded() && thumb->dataWidth() > 0 && thumb->dataHeight() > 0) {
		p.drawPixmap(iconPosition, thumb->scaledPixmap(_thumbWidth, 0, thumbSize(), thumbSize()));
	} else {
		if (_thumbWidth && thumb && !thumb->isLoaded()) {
			// The load is handed to afterPaint instead of being started here. The callback
			// captures nothing and works on the media passed to it, so it checks the type before
			// the cast.
			FileCard::afterPaint(item, [](HistoryItem*, HistoryMedia *media) {
				if (media->type() == MediaTypeVideo) {
					if (const auto image = static_cast<HistoryVideo*>(media)->video()->thumb.v()) {
						image->load(false, true);
					}
				}
			});
		}
		FileCard::paintIcon(p, iconPosition, outgoing ? st::mediaDocOutImg : st::mediaDocInImg);
	}
	if (selected) {
		FileCard::paintSelectedIcon(p, iconPosition);
	}

	const auto left = st::msgPadding.left() + thumbSize() + st::mediaPadding.right();
	const auto textWidth = w - left - st::mediaPadding.right();
	p.setFont(st::mediaFont->qfont);
	p.setPen(st::black->pen);
	p.drawText(left, st::mediaPadding.top() + top + int32(st::mediaNameTop) + st::mediaFont->ascent, lang(lng_media_video));
	const auto status = statusText();
	const auto statusTop = st::mediaPadding.top() + top + thumbSize() - int32(st::mediaDetailsShift) - st::mediaFont->height;
	p.setPen(FileCard::statusColor(outgoing, selected)->pen);
	p.drawText(left, statusTop + st::mediaFont->ascent, status);
	if (item->isMediaUnread()) {
		FileCard::paintUnreadDot(p, left, statusTop, st::mediaFont->width(status), textWidth, outgoing, selected);
	}

	if (!_caption.isEmpty()) {
		p.setFont(st::msgDateFont->qfont);
		p.setPen(st::black->pen);
		// w has lost the button by now, so this equals captionWidth() of the full width, with
		// which the height was measured.
		_caption.draw(p, st::mediaPadding.left(), st::mediaPadding.top() + top + thumbSize() + int32(st::webPagePhotoSkip),
			w - st::mediaPadding.left() - st::mediaPadding.right(), kLeftMiddle);
	}
	FileCard::paintDate(p, item, w, h, selected);
}

void HistoryVideo::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	auto w = effectiveWidth(width);
	if (w < 1) {
		return;
	}
	const auto h = (width < 0) ? _height : countHeight(item, width);
	if (!item->isOutgoing()) {
		auto buttonBottom = h;
		if (!_caption.isEmpty()) {
			buttonBottom -= int32(st::webPagePhotoSkip) + _caption.heightForWidth(captionWidth(item, w));
		}
		// Tested first, against the full width; after this w is the bubble's alone.
		if (FileCard::buttonRect(w, FileCard::nameHeight(item), buttonBottom).contains(x, y)) {
			link = buttonLink();
			return;
		}
		w -= _buttonWidth + int32(st::mediaSaveDelta);
	}
	if (auto sender = FileCard::senderLinkAt(item, x, y, w)) {
		link = sender;
		return;
	}
	const auto top = FileCard::topSkip(item);
	// Set before the column test below, so the date gets its cursor even outside the text column.
	if (item->isPointInInfo(w, h, x, y, InfoDisplayDefault)) {
		state = HistoryInDateCursorState;
	}
	const auto left = st::mediaPadding.left();
	const auto tw = w - left - st::mediaPadding.right();
	if (x < left || x >= left + tw) {
		return;
	}
	const auto cardTop = st::mediaPadding.top() + top;
	if (y >= cardTop && y < cardTop + thumbSize()) {
		// The whole row opens the video, not just the thumbnail; while a loader runs it gives no
		// link.
		if (!_data->loader) {
			link = _openLink;
		}
		return;
	}
	const auto captionTop = cardTop + thumbSize() + int32(st::webPagePhotoSkip);
	if (!_caption.isEmpty() && y >= captionTop && y < h) {
		bool inText = false;
		_caption.linkStateAt(link, inText, x - left, y - captionTop, tw, kLeftMiddle);
		// Overwrites the state set above, so the date is tested again to win over caption text.
		state = item->isPointInInfo(w, h, x, y, InfoDisplayDefault) ? HistoryInDateCursorState
			: inText ? HistoryInTextCursorState : HistoryDefaultCursorState;
	}
}
