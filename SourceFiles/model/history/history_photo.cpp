/*
 * Lays out, paints and hit-tests the picture of a message row, either bare with a shadow or inside
 * a bubble. computeLayout() takes the natural sizes from the full picture, resize() fits them to a
 * width and stores the results, and draw(), containsPoint() and linkStateAt() work from those
 * stored sizes, so a resize() has to come first. Painting also starts the loading: draw() shows
 * the medium picture, or else the thumbnail under blinking dots, and asks once for the images.
 */
#include "model/history/history_photo.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_message.h"
#include "model/images.h"
#include "model/structs.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"
#include "records/xmpppeer.h"

#include <QTimer>

namespace {

constexpr auto kLeftMiddle = Qt::AlignLeft | Qt::AlignVCenter;

QSize imageSize(Image *image) {
	auto w = image ? convertScale(image->width()) : 0;
	auto h = image ? convertScale(image->height()) : 0;
	// A null image, or one with a zero side, counts as 1 x 1, so the scaling in resize() starts
	// from non-zero sides.
	if (!w || !h) {
		w = h = 1;
	}
	return QSize(w, h);
}

int32 minPhoto() {
	return int32(st::minPhotoSize);
}

} // namespace

HistoryPhoto::HistoryPhoto(Xmpp::Message *message, const QString &caption, HistoryItem *parent)
: HistoryMedia(0)
, _data(App::storePhotoRecord(message->uniqueId(), message->attachment(), message->security(),
	message->timestamp().toLongLong()))
, _caption(int32(st::minPhotoSize))
, _openLink(new PhotoLink(_data)) {
	if (!caption.isEmpty()) {
		// The appended skipBlock() keeps room after the last caption line for the date block
		// painted in the bubble's corner.
		_caption.setText(st::msgFont, caption + parent->skipBlock(), _historyTextNoMonoOptions);
	}
	if (const auto thumb = _data->thumb.v()) {
		thumb->load(false, true);
	}
}

QString HistoryPhoto::chatListText(const QString &senderName, bool outgoing, bool inGroup) const {
	return composeChatListText(senderName, lang(lng_in_dlg_photo_sent), lang(lng_in_dlg_photo_recv), outgoing, inGroup);
}

QString HistoryPhoto::historyText() const {
	const auto caption = _caption.isEmpty() ? QString() : (QStringLiteral(", ") + _caption.sourceText(0, 0xFFFF, LinkExpandAll));
	return QStringLiteral("[ ") + lang(lng_in_dlg_photo) + caption + QStringLiteral(" ]");
}

QString HistoryPhoto::captionText() const {
	return _caption.sourceText(0, 0xFFFF, LinkExpandShortened);
}

// computeLayout() adds the side paddings to _naturalWidth by this test and resize() takes them off
// by it, so both must get the same answer for a row.
bool HistoryPhoto::bubbled(const HistoryItem *item) const {
	return item->isReply() || !_caption.isEmpty();
}

// resize(), draw() and linkStateAt() all place the picture by this sum. A row that gains a sender
// name or a reply header needs a new resize(), or the picture would be painted past the stored
// _height.
int32 HistoryPhoto::topSkip(const HistoryItem *item) const {
	auto result = st::msgPadding.top();
	if (item->showsFromName()) {
		result += st::msgNameFont->height;
	}
	if (item->isReply()) {
		result += item->replyHeaderHeight() + st::msgReplyPadding.bottom();
	}
	return result;
}

void HistoryPhoto::computeLayout(const HistoryItem *item) {
	if (!_caption.isEmpty()) {
		// The room for the date block is set before minHeight() is read below, as it can add to
		// the caption's height.
		_caption.setTrailingSkip(item->skipBlockWidth(), item->skipBlockHeight());
	}
	// From the picture every time: a row once shown narrow grows back.
	const auto size = imageSize(_data->full.v());
	_naturalWidth = qMax(size.width(), minPhoto());
	_minHeight = qMax(size.height(), minPhoto());
	if (bubbled(item)) {
		_naturalWidth += st::mediaPadding.left() + st::mediaPadding.right();
		_minHeight += topSkip(item) + st::mediaPadding.bottom();
		if (!_caption.isEmpty()) {
			_minHeight += st::webPagePhotoSkip + _caption.minHeight();
		}
	}
}

int32 HistoryPhoto::resize(int32 width, const HistoryItem *item) {
	const auto bubble = bubbled(item);
	const auto pads = bubble ? (st::mediaPadding.left() + st::mediaPadding.right()) : 0;
	const auto available = width - pads;
	// _naturalWidth includes the bubble's paddings, so they come off before it is compared with
	// the room for the picture.
	auto pixWidth = qMin(available, _naturalWidth - pads);
	auto size = imageSize(_data->full.v());
	auto tw = size.width(), th = size.height();
	const auto maxSize = int32(st::maxMediaSize);
	// Each side is capped in turn, keeping the proportions. With a cap of 400, 600 x 2000 becomes
	// 400 x 1333 by its width and then 120 x 400 by its height.
	if (tw > maxSize) {
		th = th * maxSize / tw;
		tw = maxSize;
	}
	if (th > maxSize) {
		tw = tw * maxSize / th;
		th = maxSize;
	}
	auto pixHeight = th;
	// A row narrower than the capped picture shrinks it: 400 x 300 in 200 becomes 200 x 150. A
	// wider row leaves it at its capped size.
	if (pixWidth < tw) {
		pixHeight = tw ? (pixWidth * pixHeight / tw) : 0;
	} else {
		pixWidth = tw;
	}
	// The height may not exceed the available width either: 200 x 400 in a row of 300 becomes 150
	// x 300.
	if (available < pixHeight && pixHeight > 0) {
		pixWidth = available * pixWidth / pixHeight;
		pixHeight = available;
	}
	// Integer division or a width smaller than the paddings can give 0 or less, so both sides are
	// kept at 1 or more.
	_pixWidth = qMax(pixWidth, 1);
	_pixHeight = qMax(pixHeight, 1);
	_width = qMax(_pixWidth, minPhoto());
	_height = qMax(_pixHeight, minPhoto());
	if (bubble) {
		_height += topSkip(item) + st::mediaPadding.bottom();
		if (!_caption.isEmpty()) {
			// The caption wraps at the width without paddings, so this has to run before they are
			// added to _width.
			_height += st::webPagePhotoSkip + _caption.heightForWidth(_width);
		}
		_width += pads;
	}
	return _height;
}

bool HistoryPhoto::containsPoint(int32 x, int32 y, const HistoryItem *item, int32 width) const {
	// A negative width stands for the row's own; the height is the one from resize() in either
	// case.
	if (width < 0) {
		width = _width;
	}
	return x >= 0 && y >= 0 && x < width && y < _height;
}

void HistoryPhoto::scheduleLoad() const {
	// One request per row object: the flag is not set back, so repeated paints while the picture
	// loads queue nothing more.
	if (_loadAsked) {
		return;
	}
	_loadAsked = true;
	// The record is looked up again: it may be gone by then.
	// The whole picture's bytes too (its size, a forward): it is decoded only when asked for.
	QTimer::singleShot(0, [id = _data->id] {
		const auto photo = App::photoRecord(id);
		for (const auto image : { photo->medium.v(), photo->thumb.v(), photo->full.v() }) {
			if (image && !image->isLoaded()) {
				image->load(false, false);
			}
		}
	});
}

// The row keeps repainting for the dots until the medium picture is there; a loaded thumbnail does
// not end it.
bool HistoryPhoto::needsAnimation() const {
	const auto medium = _data->medium.v();
	return !(medium && medium->isLoaded());
}

bool HistoryPhoto::hasPreviewImage() const {
	return _data->thumb.v() && _data->thumb.v() != blankImage();
}

Image *HistoryPhoto::previewImage() const {
	return _data->previewImage().v();
}

void HistoryPhoto::draw(Painter &p, const HistoryItem *item, bool selected, int32 width) const {
	const auto outgoing = item->isOutgoing();
	const auto bubble = bubbled(item);
	const auto areaWidth = bubble ? (_width - st::mediaPadding.left() - st::mediaPadding.right()) : _width;
	auto skipx = 0, skipy = 0;
	if (bubble) {
		skipx = st::mediaPadding.left();
		skipy = topSkip(item);
		paintMessageBubble(p, 0, 0, _width, _height, outgoing, selected);
		if (item->showsFromName()) {
			p.setFont(st::msgNameFont->qfont);
			p.setPen(st::msgOutDateColor->pen);
			item->fromNameText().paintElided(p, st::mediaPadding.left(), st::msgPadding.top(), areaWidth, 1, kLeftMiddle);
		}
		if (item->isReply()) {
			item->paintReplyHeader(p, item, 0, st::msgPadding.top(), _width);
		}
	} else {
		App::paintRoundedShadow(p, 0, 0, _width, _height, selected ? st::msgInSelectShadow : st::msgInShadow,
			selected ? CornerStyle::InSelectShadow : CornerStyle::InShadow);
	}
	// The area is at least minPhoto() on each side even when the picture is smaller. linkStateAt()
	// repeats this arithmetic, so the two must be changed together.
	const auto areaHeight = qMax(_pixHeight, minPhoto());
	const QRect area(skipx, skipy, areaWidth, areaHeight);
	// The picture drawn is the medium one: the whole picture decoded at the row's largest size.
	const auto medium = _data->medium.v();
	const auto thumb = _data->thumb.v();
	const auto mediumLoaded = medium && medium->isLoaded();
	if (!mediumLoaded || !(thumb && thumb->isLoaded())) {
		scheduleLoad();
	}
	// The picture the dots wait for replaces the thumbnail once it is there.
	const auto shown = mediumLoaded ? medium : (thumb && thumb->isLoaded()) ? thumb : nullptr;
	if (shown) {
		p.drawPixmap(area.topLeft(), shown->scaledPixmap(_pixWidth, _pixHeight, area.width(), area.height()));
	}
	if (!mediumLoaded) {
		const auto ms = itemAnimations().animate(item, getms(false));
		const auto count = int(st::photoLoaderCnt);
		const auto period = int64(st::photoLoaderPeriod);
		const auto delta = int64(st::photoLoaderDelta);
		auto t = ms % period;
		const auto loader = st::photoLoader;
		auto x = (area.width() - loader.width()) / 2, y = (area.height() - loader.height()) / 2;
		p.fillRect(skipx + x, skipy + y, loader.width(), loader.height(), st::photoLoaderBg->brush);
		const auto point = st::photoLoaderPoint;
		// Centres the dots and the gaps between them on the plate: three dots of 8 with gaps of 4
		// on a plate of 50 start at (50 - 24 - 8) / 2 = 9.
		x += (loader.width() - point.width() * count - (count - 1) * int(st::photoLoaderSkip)) / 2;
		y += (loader.height() - point.height()) / 2;
		const auto d1 = double(st::photoLoaderDuration1), d2 = double(st::photoLoaderDuration2);
		const auto alphaMin = double(st::photoLoaderAlphaMin);
		for (auto i = 0; i != count; ++i) {
			// Each dot runs one delta behind the one before it; the loop brings a negative phase
			// back into the period.
			t -= delta;
			while (t < 0) {
				t += period;
			}
			// The dot brightens over d1, fades over d2 and rests until the period ends. With both
			// at 100, t = 150 gives 0.5, and a minimum alpha of 0.4 then makes 0.7.
			const auto a = (t >= d1 + d2) ? 0. : (t > d1) ? ((d1 + d2 - t) / d2) : (t / d1);
			QColor color(Qt::white);
			color.setAlphaF(alphaMin + (1. - alphaMin) * a);
			p.fillRect(int(skipx + x + i * (point.width() + st::photoLoaderSkip)), skipy + y, point.width(), point.height(), color);
		}
	}
	// Painted after the picture and the dots so that it tints both, and before the date block,
	// which stays on top.
	if (selected) {
		App::paintRoundedRect(p, area.x(), area.y(), area.width(), area.height(), ensureTextStyle()->selectOverlay,
			CornerStyle::SelectOverlay);
	}
	// Without a caption the date block lies on the picture, even in a reply's bubble; with one it
	// goes to the bubble's corner.
	if (_caption.isEmpty()) {
		const auto hovered = (App::hoverItemId() == item->id());
		item->paintInfo(p, area.x() + area.width(), area.y() + area.height(), selected, InfoDisplayOverImage, hovered);
		if (hovered && !bubble) {
			item->paintFromNameOverMedia(p, selected, areaWidth);
		}
	} else {
		p.setPen(st::black->pen);
		_caption.draw(p, skipx, skipy + areaHeight + st::webPagePhotoSkip, areaWidth, Qt::AlignLeft);
		item->paintInfo(p, _width, _height, selected, InfoDisplayDefault, false);
	}
}

void HistoryPhoto::linkStateAt(TextLinkPtr &link, int32 &state, int32 x, int32 y, const HistoryItem *item,
	int32 width) const {
	link = TextLinkPtr();
	state = HistoryDefaultCursorState;
	if ((width < 0 ? _width : width) < 1) {
		return;
	}
	const auto bubble = bubbled(item);
	const auto areaWidth = bubble ? (_width - st::mediaPadding.left() - st::mediaPadding.right()) : _width;
	const auto areaHeight = qMax(_pixHeight, minPhoto());
	auto skipx = 0, skipy = 0;
	if (bubble) {
		skipx = st::mediaPadding.left();
		skipy = topSkip(item);
		// The link covers the name's own width, cut to the area, so the blank space after a short
		// name opens nothing.
		if (item->showsFromName() && item->from() && x >= skipx && x < skipx + qMin(areaWidth, item->fromNameText().maxWidth())
			&& y >= st::msgPadding.top() && y < st::msgPadding.top() + st::msgNameFont->height) {
			link = TextLinkPtr(new PeerTextLink(item->from()->name()));
			return;
		}
	}
	const QRect area(skipx, skipy, areaWidth, areaHeight);
	if (area.contains(x, y)) {
		link = _openLink;
		// Over the date block the cursor state changes, but a click there still opens the photo.
		if (_caption.isEmpty() && item->isPointInInfo(area.x() + area.width(), area.y() + area.height(), x, y, InfoDisplayOverImage)) {
			state = HistoryInDateCursorState;
		}
		return;
	}
	if (!_caption.isEmpty()) {
		const auto top = skipy + areaHeight + st::webPagePhotoSkip;
		if (x >= skipx && x < skipx + areaWidth && y >= top && y < _height) {
			bool inText = false;
			// The caption expects coordinates from its own corner, the same one draw() paints it
			// at.
			_caption.linkStateAt(link, inText, x - skipx, y - top, areaWidth, kLeftMiddle);
			// The date block wins over the text beneath it for the cursor state.
			state = item->isPointInInfo(_width, _height, x, y, InfoDisplayDefault) ? HistoryInDateCursorState
				: inText ? HistoryInTextCursorState : HistoryDefaultCursorState;
		}
	}
}
