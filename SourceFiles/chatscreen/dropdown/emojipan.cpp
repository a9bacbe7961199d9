/*
 * Builds the emoji panel: a scrolled grid of categories with headers that stick to the top, a row
 * of category tabs, and a picker for skin tones. A press on the grid either chooses an emoji or
 * opens the picker; both ways end in chooseEmoji, which updates the recent list, schedules a save
 * and sends the emoji out through the panel. Grid and picker keep hover fades in maps whose key
 * sign tells the direction. For its own fades the panel grabs a picture of its content into _cache
 * and hides its children, so a non-null _cache means a fade is under way.
 */
#include "chatscreen/dropdown/emojipan.h"

#include "model/appart.h"
#include "lang/lang.h"

#include "core/settings.h"
#include "gui/emoji/emoji_sheet.h"
#include "gui/emoji/recent_emoji.h"
#include "gui/flatcheckbox.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "storage/localstorage.h"
#include "style/style.h"

#include <QCursor>
#include <QMouseEvent>

#include <cmath>

namespace {

// Recent emoji the list keeps at most.
constexpr int kRecentLimit = 42;
// A use count above this halves every count of the list.
constexpr int kRecentCountHalving = 0x8000;
// A choice is stored this long after the last one.
constexpr int kSaveConfigDelayMs = 3000;
// Holding the button this long over an emoji with a remembered tone opens its picker.
constexpr int kPickerLongPressMs = 500;
// The leave delay of the panel.
constexpr int kLeavePanelHideMs = 300;
// The skin-tone modifiers U+1F3FB .. U+1F3FF as packed surrogate pairs.
constexpr uint32 kFirstSkinTone = 0xD83CDFFB;

int spriteSize() {
	// Takes the entry one above EIndex, capped at the last: EIndex 2 gives entry 3, and EIndex 4
	// stays at 4.
	return EmojiSizes[qBound(0, EIndex + 1, 4)];
}

void drawLargeEmoji(QPainter &p, EmojiPtr emoji, const QRect &cell) {
	const auto size = spriteSize();
	// The sheet is cut in device pixels but drawn in logical ones. A size of 44 at factor 2 is
	// drawn 22 wide, so in a cell of 36 it starts 7 from the edge.
	const auto logical = size / cIntRetinaFactor();
	const QRect source(emoji->column * size, emoji->row * size, size, size);
	p.drawPixmap(QRect(cell.x() + (cell.width() - logical) / 2, cell.y() + (cell.height() - logical) / 2, logical, logical),
		emojiLargeSheet(), source);
}

QSize shadowSize() {
	const auto &sprite = st::dropdownDef.shadow;
	return QSize(sprite.width() / cIntRetinaFactor(), sprite.height() / cIntRetinaFactor());
}

} // namespace

// A rectangle mirrored within the outer width in right-to-left layout.
static QRect mirrored(int outerWidth, int x, int y, int w, int h) {
	return cRtl() ? QRect(outerWidth - x - w, y, w, h) : QRect(x, y, w, h);
}

EmojiCategory emojiCategoryAt(int index) {
	// Index 0 is Recent with the value -1, so the tab or section index is the category value plus
	// one; onScroll relies on that.
	return EmojiCategory(index - 1);
}

// Keeps the list sorted by falling use count, at most kRecentLimit long and without duplicates.
void countRecentEmoji(EmojiPtr emoji) {
	auto &recent = recentEmojiList();
	auto index = -1;
	for (auto i = 0; i != recent.size(); ++i) {
		if (recent[i].first == emoji) {
			index = i;
			break;
		}
	}
	if (index >= 0) {
		const auto count = ++recent[index].second;
		// Counts are stored as ushort, and halving keeps them far from overflow: 32769 becomes
		// 16384, while 1 stays 1 so that no entry drops to zero. The order of the list survives
		// the halving.
		if (count > kRecentCountHalving) {
			for (auto &entry : recent) {
				entry.second = (entry.second > 1) ? (entry.second / 2) : 1;
			}
		}
	} else {
		// Room is made at the tail, where the least used entries are. The new emoji then climbs
		// past equal counts: added to 5, 1, 1 it ends up second.
		while (recent.size() >= kRecentLimit) {
			recent.pop_back();
		}
		recent.push_back(qMakePair(emoji, ushort(1)));
		index = recent.size() - 1;
	}
	// A tie moves the more recently used one up.
	for (; index > 0 && recent[index - 1].second <= recent[index].second; --index) {
		qSwap(recent[index - 1], recent[index]);
	}
}

// The colour picker.

EmojiColorPicker::EmojiColorPicker()
: TWidget(nullptr)
, _opacity(0)
, _shadow(st::dropdownDef.shadow) {
	setMouseTracking(true);
	setFocusPolicy(Qt::NoFocus);
	const auto shadow = shadowSize();
	_shadowWidth = shadow.width();
	_shadowHeight = shadow.height();
	const auto w = st::emojiPanSize.width(), h = st::emojiPanSize.height();
	const auto p = int(st::emojiColorsPadding), s = int(st::emojiColorsSep);
	// From left to right inside the shadow: padding, the plain emoji, padding, separator, padding,
	// five tones, padding. That makes six cells, four paddings and one separator.
	resize(6 * w + 4 * p + s + 2 * _shadowWidth, 2 * p + h + 2 * _shadowHeight);
}

QRect EmojiColorPicker::contentRect() const {
	return QRect(_shadowWidth, _shadowHeight, width() - 2 * _shadowWidth, height() - 2 * _shadowHeight);
}

QRect EmojiColorPicker::slotRect(int slot) const {
	const auto w = st::emojiPanSize.width(), h = st::emojiPanSize.height();
	const auto p = int(st::emojiColorsPadding), s = int(st::emojiColorsSep);
	// Slots 1 to 5 also skip the separator and the paddings around it. With shadow 10, padding 5,
	// separator 1 and cells of 40, slot 0 starts at 15 and slot 1 at 66.
	auto x = _shadowWidth + p + slot * w + ((slot > 0) ? (2 * p + s) : 0);
	if (cRtl()) {
		x = width() - x - w;
	}
	return QRect(x, _shadowHeight + p, w, h);
}

// Does nothing for an unknown code, a two-symbol emoji or one without tones. Otherwise slot 0 gets
// the plain emoji and slots 1 to 5 the consecutive tone modifiers.
void EmojiColorPicker::showVariants(uint32 code) {
	const auto emoji = emojiForCode(code);
	if (!emoji || emoji == TwoSymbolEmoji || !emoji->color) {
		return;
	}
	// Only a fresh request for variants lifts the block that handleMouseRelease sets.
	_showSuppressed = false;
	_variants[0] = emoji;
	for (auto k = 1; k != 6; ++k) {
		_variants[k] = emojiVariant(emoji, kFirstSkinTone + k - 1);
	}
	// Drops the picture of the previous variants, so that showStart grabs a new one.
	_cache = QPixmap();
	showStart();
}

void EmojiColorPicker::showStart() {
	if (_showSuppressed) {
		return;
	}
	_hiding = false;
	if (!isHidden() && _opacity.current() == 1.) {
		// A fade-out may have been started without a step yet, with the opacity still at 1.
		// Stopping it and dropping the picture returns the picker to live painting.
		if (isRunning()) {
			anim::stopAnimation(this);
			_cache = QPixmap();
		}
		return;
	}
	if (_cache.isNull()) {
		// The picture must be grabbed while _cache is null, because paintEvent would otherwise
		// draw the old picture instead of the slots.
		_cache = grabWidget(this, contentRect());
		clearSelection(true);
	}
	show();
	_opacity.start(1);
	anim::startAnimation(this);
}

// The fast way finishes before it returns, including hidden(); the slow way emits hidden() from
// animStep once the fade ends. The grid depends on that signal to unlock scrolling.
void EmojiColorPicker::hideStart(bool fast) {
	if (fast) {
		clearSelection(true);
		if (isRunning()) {
			anim::stopAnimation(this);
		}
		_opacity = anim::FloatValue(0);
		_cache = QPixmap();
		hide();
		emit hidden();
		return;
	}
	if (_cache.isNull()) {
		_cache = grabWidget(this, contentRect());
		clearSelection(true);
	}
	_hiding = true;
	_opacity.start(0);
	anim::startAnimation(this);
}

// Serves two animations at once, the opacity fade while _cache is set and the hover fades of the
// slots, and returns true while either still has work.
bool EmojiColorPicker::animStep(double ms) {
	auto running = false;
	if (!_cache.isNull()) {
		const auto dt = ms / st::dropdownDef.duration;
		if (dt >= 1) {
			_opacity.finish();
			_cache = QPixmap();
			if (_hiding) {
				hide();
				emit hidden();
			} else {
				// The selection was cleared when the picture was taken, so the slot under the
				// pointer is looked up again once the picker is live.
				_lastPointer = QCursor::pos();
				updateSelected();
			}
		} else {
			_opacity.update(dt, anim::linear);
			running = true;
		}
		update();
	}
	const auto now = getms();
	QRect changed;
	for (auto i = _fades.begin(); i != _fades.end();) {
		// A key is slot + 1, positive for fading in and negative for fading out; the one is added
		// because 0 has no sign. Key -3 means slot 2 is fading out.
		const auto slot = qAbs(i.key()) - 1;
		const auto progress = double(now - i.value()) / st::emojiPanDuration;
		if (progress >= 1) {
			_hover[slot] = (i.key() > 0) ? 1. : 0.;
			i = _fades.erase(i);
		} else {
			_hover[slot] = (i.key() > 0) ? progress : (1. - progress);
			++i;
		}
		changed = changed.united(slotRect(slot));
	}
	if (!changed.isEmpty()) {
		update(changed);
	}
	return running || !_fades.isEmpty();
}

// Finds the slot by arithmetic that mirrors slotRect; in right-to-left layout the pointer is
// mirrored instead of the slots. The gap around the separator belongs to no slot and gives -1.
void EmojiColorPicker::updateSelected() {
	const auto local = mapFromGlobal(_lastPointer);
	auto x = cRtl() ? (width() - local.x()) : local.x();
	const auto y = local.y() - _shadowHeight - int(st::emojiColorsPadding);
	const auto w = st::emojiPanSize.width(), h = st::emojiPanSize.height();
	const auto p = int(st::emojiColorsPadding), s = int(st::emojiColorsSep);
	auto result = -1;
	if (y >= 0 && y < h) {
		x -= _shadowWidth + p;
		if (x >= 0 && x < w) {
			result = 0;
		} else {
			// With cells of 40, padding 5 and separator 1, an x of 131 becomes 80, and 80 / 40 + 1
			// is slot 3.
			x -= w + 2 * p + s;
			if (x >= 0 && x < 5 * w) {
				result = x / w + 1;
			}
		}
	}
	if (result == _selected) {
		return;
	}
	const auto now = getms();
	const auto wasEmpty = _fades.isEmpty();
	if (_selected >= 0) {
		// A slot fades one way at a time, so the opposite entry is removed before the new one is
		// added.
		_fades.remove(_selected + 1);
		if (!_fades.contains(-(_selected + 1))) {
			_fades.insert(-(_selected + 1), now);
		}
	}
	if (result >= 0) {
		_fades.remove(-(result + 1));
		if (!_fades.contains(result + 1)) {
			_fades.insert(result + 1, now);
		}
	}
	// A running opacity fade needs no second start: its animStep handles the new entries as well.
	if (wasEmpty && !_fades.isEmpty() && !isRunning()) {
		anim::startAnimation(this);
	}
	setCursor((result >= 0) ? Qt::PointingHandCursor : Qt::ArrowCursor);
	_selected = result;
}

void EmojiColorPicker::mousePressEvent(QMouseEvent *e) {
	_lastPointer = e->globalPos();
	updateSelected();
	_pressed = _selected;
}

void EmojiColorPicker::mouseReleaseEvent(QMouseEvent *e) {
	handleMouseRelease(e);
}

void EmojiColorPicker::mouseMoveEvent(QMouseEvent *e) {
	handleMouseMove(e);
}

void EmojiColorPicker::handleMouseRelease(QMouseEvent *e) {
	_lastPointer = e ? e->globalPos() : QCursor::pos();
	// The grid passes a release with no event after a press that began on the grid. _pressed is
	// then -1, so a release on any slot chooses it; after a press in the picker, the release must
	// hit the same slot.
	const auto pressed = std::exchange(_pressed, -1);
	updateSelected();
	if (_selected >= 0 && (pressed < 0 || _selected == pressed)) {
		emit emojiSelected(_variants[_selected]);
	}
	// Any release inside the picker closes it; a hover on the grid must not bring it back.
	_showSuppressed = true;
	hideStart();
}

void EmojiColorPicker::handleMouseMove(QMouseEvent *e) {
	_lastPointer = e ? e->globalPos() : QCursor::pos();
	updateSelected();
}

void EmojiColorPicker::enterEvent(QEvent *e) {
	if (_hiding) {
		showStart();
	}
	TWidget::enterEvent(e);
}

// Puts the remembered pointer above the slots, so the slow way finds nothing selected and fades
// the old slot out. The fast way sets the hover values to zero without a fade.
void EmojiColorPicker::clearSelection(bool fast) {
	_pressed = -1;
	_lastPointer = mapToGlobal(QPoint(-10, -10));
	if (fast) {
		_selected = -1;
		for (auto &value : _hover) {
			value = 0.;
		}
		_fades.clear();
	} else {
		updateSelected();
	}
}

void EmojiColorPicker::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (!_cache.isNull()) {
		p.setOpacity(_opacity.current());
	}
	p.setClipRect(e->rect());
	const auto r = contentRect();
	_shadow.paint(p, r, int(st::dropdownDef.shadowShift));
	// The picture covers the content without the shadow, so the shadow is painted live in both
	// cases.
	if (!_cache.isNull()) {
		p.drawPixmap(r.topLeft(), _cache);
		return;
	}
	p.fillRect(e->rect().intersected(r), st::white->brush);
	const auto w = st::emojiPanSize.width();
	const auto pad = int(st::emojiColorsPadding), s = int(st::emojiColorsSep);
	auto sepX = _shadowWidth + 2 * pad + w;
	if (cRtl()) {
		sepX = width() - sepX - s;
	}
	p.fillRect(sepX, _shadowHeight + pad, s, r.height() - 2 * pad, st::emojiColorsSepColor->brush);
	// Until showVariants has run once there are no emoji to draw.
	if (!_variants[0]) {
		return;
	}
	for (auto slot = 0; slot != 6; ++slot) {
		const auto cell = slotRect(slot);
		if (_hover[slot] > 0) {
			p.setOpacity(_hover[slot]);
			App::paintRoundedRect(p, cell.x(), cell.y(), cell.width(), cell.height(), st::emojiPanHover, CornerStyle::EmojiPanHover);
			p.setOpacity(1);
		}
		if (_variants[slot]) {
			drawLargeEmoji(p, _variants[slot], cell);
		}
	}
}

// A section header.

EmojiPanel::EmojiPanel(QWidget *parent, const QString &title, int wantedY)
: TWidget(parent)
, _wantedY(wantedY)
, _fullTitle(title) {
	resize(int(st::emojiPanWidth), int(st::emojiPanHeader));
	setMouseTracking(true);
	setFocusPolicy(Qt::NoFocus);
	updateShownTitle();
}

void EmojiPanel::setTitle(const QString &title) {
	_fullTitle = title;
	updateShownTitle();
}

// Runs for the headers on each scroll, so the title is cut anew only when the state really
// changes.
void EmojiPanel::setStuck(bool stuck) {
	if (_stuck != stuck) {
		_stuck = stuck;
		updateShownTitle();
	}
}

void EmojiPanel::updateShownTitle() {
	auto available = int(st::emojiPanWidth - 2 * st::emojiPanHeaderLeft);
	// A stuck header leaves room at the right for the switch text, which shortens the space for
	// the title.
	if (_stuck) {
		available -= int(st::emojiSwitchSkip) + st::emojiPanHeaderFont->width(lang(lng_switch_stickers));
	}
	_shownTitle = st::emojiPanHeaderFont->elided(_fullTitle, available);
	update();
}

void EmojiPanel::mousePressEvent(QMouseEvent *e) {
	emit mousePressed();
}

void EmojiPanel::paintEvent(QPaintEvent *e) {
	Painter p(this);
	// Stuck headers lie over the scrolling grid and need a background to keep the emoji from
	// showing through.
	if (_stuck) {
		p.fillRect(0, 0, width(), int(st::emojiPanHeader), st::emojiPanHeaderBg->brush);
	}
	p.setFont(st::emojiPanHeaderFont->qfont);
	p.setPen(st::emojiPanHeaderColor->pen);
	p.drawTextLeft(int(st::emojiPanHeaderLeft), int(st::emojiPanHeaderTop), width(), _shownTitle);
}

// The grid.

EmojiPanInner::EmojiPanInner()
: TWidget(nullptr)
, _spriteSize(spriteSize()) {
	resize(int(st::emojiPanWidth - st::emojiScroll.width), contentHeight());
	setMouseTracking(true);
	setFocusPolicy(Qt::NoFocus);
	// Promises Qt that the widget paints its whole area itself; paintEvent keeps this by filling
	// the exposed rectangle first.
	setAttribute(Qt::WA_OpaquePaintEvent);
	_picker.hide();
	for (auto i = 0; i != kEmojiCategories; ++i) {
		_count[i] = emojiPackCount(emojiCategoryAt(i));
		_hover[i] = QVector<double>(_count[i], 0.);
	}
	// The category counts are known only now, so the height is worked out again.
	resize(width(), contentHeight());
	_saveTimer.setSingleShot(true);
	connect(&_saveTimer, SIGNAL(timeout()), this, SLOT(onSaveConfig()));
	_pickerTimer.setSingleShot(true);
	connect(&_pickerTimer, SIGNAL(timeout()), this, SLOT(onShowPicker()));
	connect(&_picker, SIGNAL(emojiSelected(EmojiPtr)), this, SLOT(onColorSelected(EmojiPtr)));
	connect(&_picker, SIGNAL(hidden()), this, SLOT(onPickerHidden()));
}

int EmojiPanInner::categoryFullHeight(int categoryIndex) const {
	// Rounds up to whole rows: with 7 columns, 15 emoji give (15 + 6) / 7 = 3. An empty category
	// still takes the height of its header.
	const auto rows = (_count[categoryIndex] + kEmojiColumns - 1) / kEmojiColumns;
	return int(st::emojiPanHeader) + rows * st::emojiPanSize.height();
}

int EmojiPanInner::categoryTop(int categoryIndex) const {
	auto result = 0;
	for (auto i = 0; i < categoryIndex; ++i) {
		result += categoryFullHeight(i);
	}
	return result;
}

int EmojiPanInner::contentHeight() const {
	return categoryTop(kEmojiCategories) + int(st::emojiPanPadding);
}

// The cell is in coordinates of the whole grid, not of its visible part. In right-to-left layout
// the columns are counted from the right edge.
QRect EmojiPanInner::cellRect(int categoryIndex, int index) const {
	const auto w = st::emojiPanSize.width(), h = st::emojiPanSize.height();
	auto x = int(st::emojiPanPadding) + (index % kEmojiColumns) * w;
	if (cRtl()) {
		x = width() - x - w;
	}
	const auto y = categoryTop(categoryIndex) + int(st::emojiPanHeader) + (index / kEmojiColumns) * h;
	return QRect(x, y, w, h);
}

// Loads a category when it is first needed and swaps in the remembered skin tones. Recent is left
// as stored, since its entries already are the exact emoji that were chosen.
void EmojiPanInner::ensureLoaded(int categoryIndex) {
	auto &list = _emoji[categoryIndex];
	if (!list.isEmpty()) {
		return;
	}
	list = emojiPack(emojiCategoryAt(categoryIndex));
	if (categoryIndex == 0) {
		return;
	}
	const auto &variants = cRefEmojiVariants();
	for (auto &emoji : list) {
		if (!emoji->color) {
			continue;
		}
		const auto i = variants.constFind(emoji->code);
		if (i == variants.cend()) {
			continue;
		}
		const auto variant = emojiForKey(i.value());
		// A remembered key counts only if it still resolves to the same emoji; otherwise the plain
		// one stays.
		if (variant && variant != TwoSymbolEmoji && variant->code == emoji->code && variant->secondCode == emoji->secondCode) {
			emoji = variant;
		}
	}
}

// Gives null for a position outside the grid, so callers can pass a split position without a range
// check of their own.
EmojiPtr EmojiPanInner::emojiAt(int categoryIndex, int index) {
	if (categoryIndex < 0 || categoryIndex >= kEmojiCategories) {
		return nullptr;
	}
	ensureLoaded(categoryIndex);
	return (index >= 0 && index < _emoji[categoryIndex].size()) ? _emoji[categoryIndex][index] : nullptr;
}

void EmojiPanInner::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto r = e->rect();
	p.fillRect(r, st::white->brush);
	const auto w = st::emojiPanSize.width(), h = st::emojiPanSize.height();
	const auto padding = int(st::emojiPanPadding);
	auto fromColumn = qBound(0, int(std::floor(double(r.x() - padding) / w)), kEmojiColumns);
	auto toColumn = qBound(0, int(std::ceil(double(r.x() + r.width() - padding) / w)), kEmojiColumns);
	if (cRtl()) {
		// The columns were counted from the left, while cells run from the right. With 7 columns
		// the range 0 to 2 turns into 5 to 7.
		qSwap(fromColumn, toColumn);
		fromColumn = kEmojiColumns - fromColumn;
		toColumn = kEmojiColumns - toColumn;
	}
	auto top = 0;
	for (auto c = 0; c != kEmojiCategories; ++c) {
		const auto bottom = top + categoryFullHeight(c);
		if (r.top() >= bottom) {
			top = bottom;
			continue;
		}
		if (r.bottom() < top) {
			break;
		}
		ensureLoaded(c);
		const auto y0 = top + int(st::emojiPanHeader);
		// Only rows that touch the exposed rectangle are drawn, and categories outside it are not
		// even loaded.
		const auto rows = (_count[c] + kEmojiColumns - 1) / kEmojiColumns;
		const auto fromRow = qBound(0, int(std::floor(double(r.y() - y0) / h)), rows);
		const auto toRow = qBound(0, int(std::ceil(double(r.y() + r.height() - y0) / h)), rows);
		for (auto row = fromRow; row < toRow; ++row) {
			for (auto column = fromColumn; column < toColumn; ++column) {
				const auto index = row * kEmojiColumns + column;
				if (index >= _count[c] || index >= _emoji[c].size()) {
					break;
				}
				// One number names a cell: the category times kEmojiPositionStep plus the index.
				// Division and remainder split it again, which needs each index to stay below the
				// step.
				const auto position = c * kEmojiPositionStep + index;
				const auto cell = cellRect(c, index);
				// The emoji whose picker is open stays fully lit, wherever the pointer is.
				const auto mark = (_picker.isVisible() && position == _pickerPosition) ? 1. : _hover[c].value(index, 0.);
				if (mark > 0) {
					p.setOpacity(mark);
					App::paintRoundedRect(p, cell.x(), cell.y(), cell.width(), cell.height(), st::emojiPanHover,
						CornerStyle::EmojiPanHover);
					p.setOpacity(1);
				}
				drawLargeEmoji(p, _emoji[c][index], cell);
			}
		}
		top = bottom;
	}
}

// The selection is frozen while a button is held on an emoji or a picker belongs to one, so code
// that ends either state must reset _pressed or _pickerPosition before calling this.
void EmojiPanInner::updateSelected() {
	if (_pressed >= 0 || _pickerPosition >= 0) {
		return;
	}
	const auto local = mapFromGlobal(_lastPointer);
	const auto sx = int((cRtl() ? (width() - local.x()) : local.x()) - st::emojiPanPadding);
	const auto y = local.y();
	const auto w = st::emojiPanSize.width(), h = st::emojiPanSize.height();
	auto result = -1;
	auto top = 0;
	for (auto c = 0; c != kEmojiCategories; ++c) {
		const auto bottom = top + categoryFullHeight(c);
		if (y >= top && y < bottom) {
			if (y >= top + int(st::emojiPanHeader) && sx >= 0 && sx < kEmojiColumns * w) {
				const auto candidate = ((y - top - int(st::emojiPanHeader)) / h) * kEmojiColumns + sx / w;
				// The last row may be only partly filled, and a category that is not loaded yet
				// has an empty list; both give no selection.
				result = (candidate >= _emoji[c].size()) ? -1 : (c * kEmojiPositionStep + candidate);
			}
			break;
		}
		top = bottom;
	}
	if (result != _selected) {
		const auto now = getms();
		const auto wasEmpty = _fades.isEmpty();
		if (_selected >= 0) {
			_fades.remove(_selected + 1);
			if (!_fades.contains(-(_selected + 1))) {
				_fades.insert(-(_selected + 1), now);
			}
		}
		if (result >= 0) {
			_fades.remove(-(result + 1));
			if (!_fades.contains(result + 1)) {
				_fades.insert(result + 1, now);
			}
		}
		if (wasEmpty && !_fades.isEmpty()) {
			// Needed only when no fade was pending; otherwise the running animation picks up the
			// new entry.
			anim::startAnimation(this);
		}
		setCursor((result >= 0) ? Qt::PointingHandCursor : Qt::ArrowCursor);
		if (result >= 0 && _picker.isVisible()) {
			if (result == _pickerPosition) {
				_picker.showStart();
			} else {
				_picker.hideStart();
			}
		}
	}
	_selected = result;
}

// Each fade keeps its own start time, so ms is not used and fades begun at different moments run
// side by side. The animation ends when the map is empty.
bool EmojiPanInner::animStep(double ms) {
	const auto now = getms();
	QRect changed;
	for (auto i = _fades.begin(); i != _fades.end();) {
		const auto position = qAbs(i.key()) - 1;
		const auto c = position / kEmojiPositionStep, index = position % kEmojiPositionStep;
		const auto progress = double(now - i.value()) / st::emojiPanDuration;
		auto &hover = _hover[c];
		if (index < hover.size()) {
			hover[index] = (progress >= 1) ? ((i.key() > 0) ? 1. : 0.) : ((i.key() > 0) ? progress : (1. - progress));
		}
		changed = changed.united(cellRect(c, index));
		i = (progress >= 1) ? _fades.erase(i) : std::next(i);
	}
	if (!changed.isEmpty()) {
		update(changed);
	}
	return !_fades.isEmpty();
}

void EmojiPanInner::mousePressEvent(QMouseEvent *e) {
	_lastPointer = e->globalPos();
	updateSelected();
	// With the picker open on the selected emoji, this press just closes it and chooses nothing.
	if (checkPickerHide()) {
		return;
	}
	_pressed = _selected;
	if (_selected < 0) {
		return;
	}
	const auto emoji = emojiAt(_selected / kEmojiPositionStep, _selected % kEmojiPositionStep);
	if (emoji && emoji->color) {
		// Set at the press already, which freezes the selection during a long press.
		_pickerPosition = _selected;
		setCursor(Qt::ArrowCursor);
		// An emoji without a remembered tone asks for one at once. With a remembered tone, a short
		// click uses that tone and a long press opens the picker.
		if (!cRefEmojiVariants().contains(emoji->code)) {
			onShowPicker();
		} else {
			_pickerTimer.start(kPickerLongPressMs);
		}
	}
}

void EmojiPanInner::mouseReleaseEvent(QMouseEvent *e) {
	// Cleared first, because updateSelected does nothing while _pressed is set.
	const auto pressed = std::exchange(_pressed, -1);
	_lastPointer = e->globalPos();
	if (_picker.isVisible()) {
		if (_picker.geometry().contains(mapFromGlobal(_lastPointer))) {
			_picker.handleMouseRelease();
			return;
		}
		const auto emoji = (_pickerPosition >= 0)
			? emojiAt(_pickerPosition / kEmojiPositionStep, _pickerPosition % kEmojiPositionStep)
			: nullptr;
		// Here a tone is remembered, so a long press opened the picker and letting go elsewhere
		// closes it. Without a remembered tone the picker stays open and waits for a choice.
		if (emoji && emoji->color && cRefEmojiVariants().contains(emoji->code)) {
			_picker.hideStart();
			_pickerPosition = -1;
		}
	}
	updateSelected();
	// The button came up before the long press was complete. The timer is cancelled and the freeze
	// lifted, and the emoji is then chosen below with its remembered tone.
	if (_pickerTimer.isActive()) {
		_pickerTimer.stop();
		_pickerPosition = -1;
		_picker.hideStart(true);
		updateSelected();
	}
	if (_selected < 0 || _selected != pressed || _selected >= kEmojiCategories * kEmojiPositionStep) {
		return;
	}
	const auto emoji = emojiAt(_selected / kEmojiPositionStep, _selected % kEmojiPositionStep);
	if (!emoji) {
		return;
	}
	// With the picker still visible the tone is undecided, so the release on the grid must not
	// choose the emoji.
	if (emoji->color && _picker.isVisible()) {
		return;
	}
	chooseEmoji(emoji);
}

void EmojiPanInner::mouseMoveEvent(QMouseEvent *e) {
	_lastPointer = e->globalPos();
	if (_picker.isVisible()) {
		if (_picker.geometry().contains(mapFromGlobal(_lastPointer))) {
			_picker.handleMouseMove();
			return;
		}
		_picker.clearSelection();
	}
	updateSelected();
}

void EmojiPanInner::leaveEvent(QEvent *e) {
	clearSelection();
}

void EmojiPanInner::mouseLeftToChild(QEvent *e) {
	clearSelection();
}

void EmojiPanInner::mouseEnteredFromChild(QEvent *e) {
	_lastPointer = QCursor::pos();
	updateSelected();
}

void EmojiPanInner::clearSelection(bool fast) {
	// A point above the grid matches no category, so the slow way fades the selection out, unless
	// a press or the picker has frozen it.
	_lastPointer = mapToGlobal(QPoint(-10, -10));
	if (!fast) {
		updateSelected();
		return;
	}
	// The fading cells and the selected and pressed ones are the cells that can be lit, so just
	// these are reset. The size checks allow for a hover list shorter than the position.
	for (auto i = _fades.cbegin(); i != _fades.cend(); ++i) {
		const auto position = qAbs(i.key()) - 1;
		auto &hover = _hover[position / kEmojiPositionStep];
		if (position % kEmojiPositionStep < hover.size()) {
			hover[position % kEmojiPositionStep] = 0.;
		}
	}
	_fades.clear();
	for (const auto position : { _selected, _pressed }) {
		if (position >= 0) {
			auto &hover = _hover[position / kEmojiPositionStep];
			if (position % kEmojiPositionStep < hover.size()) {
				hover[position % kEmojiPositionStep] = 0.;
			}
		}
	}
	_selected = _pressed = -1;
	anim::stopAnimation(this);
	update();
}

// Returns true when it closed the picker, which tells mousePressEvent to use up the press. Headers
// call it as a slot and ignore the result.
bool EmojiPanInner::checkPickerHide() {
	if (!_picker.isHidden() && _selected == _pickerPosition) {
		_picker.hideStart();
		_pickerPosition = -1;
		updateSelected();
		return true;
	}
	return false;
}

void EmojiPanInner::dropPicker() {
	if (!_picker.isHidden()) {
		_picker.hideStart(true);
		_pickerPosition = -1;
		// Has to come last: hideStart(true) emits hidden() at once, and onPickerHidden selects the
		// emoji under the pointer again.
		clearSelection(true);
	}
}

void EmojiPanInner::onShowPicker() {
	if (_pickerPosition < 0) {
		return;
	}
	const auto c = _pickerPosition / kEmojiPositionStep, i = _pickerPosition % kEmojiPositionStep;
	const auto emoji = emojiAt(c, i);
	if (c >= kEmojiCategories || !emoji || !emoji->color) {
		return;
	}
	const auto h = st::emojiPanSize.height();
	auto y = categoryTop(c) + int(st::emojiPanHeader) + (i / kEmojiColumns) * h;
	// Turns grid coordinates into visible ones and puts the picker above the row, overlapping it
	// by msgRadius. A row at 300, picker height 60, radius 3 and visible top 200 give 43.
	y -= _picker.height() - int(st::msgRadius) + _visibleTop;
	if (y < 0) {
		// No room above the row: below it.
		y += _picker.height() - int(st::msgRadius) + h - int(st::msgRadius);
	}
	// Shifts the picker along with the column: 0 aligns it left, 1 aligns it right. With 7
	// columns, column 3 gives 0.5 and centres it.
	auto f = double(i % kEmojiColumns) / (kEmojiColumns - 1);
	if (cRtl()) {
		f = 1. - f;
	}
	const auto x = qRound((width() - _picker.width()) * f);
	_picker.move(x, y);
	_picker.showVariants(emoji->code);
	// The picker was placed for the current scroll position, so scrolling stays off until
	// onPickerHidden turns it on again.
	emit disableScroll(true);
}

void EmojiPanInner::onPickerHidden() {
	_pickerPosition = -1;
	update();
	emit disableScroll(false);
	_lastPointer = QCursor::pos();
	updateSelected();
}

// Runs while the picker still belongs to an emoji, as _pickerPosition tells which cell to change.
// The tone is remembered under the emoji's code, and a later choice replaces it.
void EmojiPanInner::onColorSelected(EmojiPtr emoji) {
	if (emoji->color) {
		cRefEmojiVariants().insert(emoji->code, emojiKeyOf(emoji));
	}
	if (_pickerPosition >= 0) {
		const auto c = _pickerPosition / kEmojiPositionStep, i = _pickerPosition % kEmojiPositionStep;
		if (c < kEmojiCategories) {
			ensureLoaded(c);
			if (i < _emoji[c].size()) {
				_emoji[c][i] = emoji;
				update(cellRect(c, i));
			}
		}
	}
	chooseEmoji(emoji);
	_picker.hideStart();
}

void EmojiPanInner::chooseEmoji(EmojiPtr emoji) {
	// The visible recent section is not reloaded here, so the grid does not shift under the
	// pointer; reloadRecent does that at the next opening or category change.
	countRecentEmoji(emoji);
	// Each choice restarts the timer, so a quick series is written once, after the last one.
	_saveTimer.start(kSaveConfigDelayMs);
	emit selected(emoji);
}

void EmojiPanInner::onSaveConfig() {
	Local::writeUserSettings();
}

void EmojiPanInner::reloadRecent() {
	// The saved positions and hover values refer to the old list, so they are dropped before
	// counts and sizes change.
	clearSelection(true);
	_count[0] = emojiPackCount(EmojiCategory::Recent);
	if (_hover[0].size() != _count[0]) {
		_hover[0] = QVector<double>(_count[0], 0.);
	}
	_emoji[0] = emojiPack(EmojiCategory::Recent);
	// A different count may still fill the same number of rows. Headers need to move only when the
	// height changes.
	if (contentHeight() != height()) {
		resize(width(), contentHeight());
		emit needRefreshPanels();
	}
	update();
}

void EmojiPanInner::scrollToCategory(EmojiCategory category) {
	clearSelection(true);
	// Comes before the heights are added up, because the recent section lies above the others and
	// a change in its rows moves them.
	reloadRecent();
	auto y = 0;
	for (auto c = 0; c != kEmojiCategories; ++c) {
		if (emojiCategoryAt(c) == category) {
			break;
		}
		y += categoryFullHeight(c);
	}
	emit scrollToY(y);
	_lastPointer = QCursor::pos();
	update();
}

EmojiCategory EmojiPanInner::categoryAt(int y) const {
	auto bottom = 0;
	for (auto c = 0; c != kEmojiCategories; ++c) {
		bottom += categoryFullHeight(c);
		if (bottom > y) {
			return emojiCategoryAt(c);
		}
	}
	// A point below the last row, in the bottom padding, still counts as the last category.
	return EmojiCategory::Symbols;
}

void EmojiPanInner::setVisibleTop(int top) {
	if (_visibleTop != top) {
		_visibleTop = top;
		// The pointer stays put on the screen while the grid moves beneath it, so another emoji
		// may now be under it.
		updateSelected();
	}
}

void EmojiPanInner::createSectionHeaders(QVector<EmojiPanel*> &headers) {
	if (_picker.parentWidget() != parentWidget()) {
		_picker.setParent(parentWidget());
	}
	for (const auto header : qAsConst(headers)) {
		header->hide();
		// Deletion waits for the event loop, so a header is not destroyed while one of its own
		// events is being handled.
		header->deleteLater();
	}
	headers.clear();
	headers.reserve(kEmojiCategories);
	auto y = 0;
	for (auto c = 0; c != kEmojiCategories; ++c) {
		// The headers are siblings of the grid, not children, so they can stay at the top while it
		// scrolls. Their wanted position is that of the category in the grid.
		const auto header = new EmojiPanel(parentWidget(), lang(LangKey(lng_emoji_category0 + c)), y);
		headers.push_back(header);
		connect(header, SIGNAL(mousePressed()), this, SLOT(checkPickerHide()));
		header->show();
		y += categoryFullHeight(c);
	}
	// Headers created later lie above earlier siblings and would cover the picker.
	_picker.raise();
}

void EmojiPanInner::relayoutSectionHeaders(QVector<EmojiPanel*> &headers) {
	if (headers.size() != kEmojiCategories) {
		createSectionHeaders(headers);
		return;
	}
	auto y = 0;
	for (auto c = 0; c != kEmojiCategories; ++c) {
		headers[c]->setWantedY(y);
		y += categoryFullHeight(c);
	}
}

// The panel.

EmojiPan::EmojiPan(QWidget *parent)
: TWidget(parent)
, _maxHeight(int(st::emojiPanMaxHeight))
, _opacity(0)
, _shadow(st::dropdownDef.shadow) {
	setMouseTracking(true);
	setFocusPolicy(Qt::NoFocus);
	const auto &padding = st::dropdownDef.padding;
	_width = padding.left() + int(st::emojiPanWidth) + padding.right();
	_height = padding.top() + _maxHeight + padding.bottom();
	resize(_width, _height);

	_scroll = new ScrollArea(this, st::emojiScroll);
	_scroll->setFocusPolicy(Qt::NoFocus);
	_scroll->viewport()->setFocusPolicy(Qt::NoFocus);
	_scroll->resize(int(st::emojiPanWidth), _maxHeight - int(st::rbEmoji.height));
	_scroll->move(contentRect().topLeft());
	_inner = new EmojiPanInner();
	// Must come before createSectionHeaders, which uses the grid's parent for the headers and the
	// picker.
	_scroll->setWidget(_inner);
	_inner->move(0, 0);

	const style::flatCheckbox *styles[kEmojiCategories] = { &st::rbEmojiRecent, &st::rbEmojiPeople, &st::rbEmojiNature,
		&st::rbEmojiFood, &st::rbEmojiActivity, &st::rbEmojiTravel, &st::rbEmojiObjects, &st::rbEmojiSymbols };
	_tabsTop = padding.top() + _maxHeight - int(st::rbEmoji.height);
	auto x = padding.left() + int((st::emojiPanWidth - kEmojiCategories * st::rbEmoji.width) / 2);
	for (auto c = 0; c != kEmojiCategories; ++c) {
		// The value c - 1 matches emojiCategoryAt, and the Recent tab starts checked.
		_tabs[c] = new FlatRadiobutton(this, QStringLiteral("emoji_group"), c - 1, QString(), c == 0, *styles[c]);
		_tabs[c]->move(cRtl() ? (width() - x - _tabs[c]->width()) : x, _tabsTop);
		x += _tabs[c]->width();
		_tabs[c]->setAttribute(Qt::WA_OpaquePaintEvent);
		connect(_tabs[c], SIGNAL(changed()), this, SLOT(onTabChange()));
	}

	_inner->createSectionHeaders(_headers);
	placeSectionHeaders(0);

	_hideTimer.setSingleShot(true);
	connect(&_hideTimer, SIGNAL(timeout()), this, SLOT(hideStart()));
	connect(_inner, SIGNAL(scrollToY(int)), _scroll, SLOT(scrollToY(int)));
	connect(_inner, SIGNAL(disableScroll(bool)), _scroll, SLOT(disableScroll(bool)));
	connect(_scroll, SIGNAL(scrolled()), this, SLOT(onScroll()));
	connect(_inner, SIGNAL(selected(EmojiPtr)), this, SIGNAL(emojiSelected(EmojiPtr)));
	connect(_inner, SIGNAL(needRefreshPanels()), this, SLOT(onRefreshPanels()));
}

EmojiPan::~EmojiPan() {
	// The scroll area lets go of its widget without deleting it.
	delete _inner;
}

void EmojiPan::attachTo(InputToolBar *composer) {
	composer->installEmojiEventFilter(this);
	// Chosen emoji go straight to the composer, whose events reach eventFilter in return.
	connect(this, &EmojiPan::emojiSelected, composer, &InputToolBar::emojiSelected);
}

QRect EmojiPan::contentRect() const {
	const auto &padding = st::dropdownDef.padding;
	return QRect(padding.left(), padding.top(), int(st::emojiPanWidth), _maxHeight);
}

void EmojiPan::setMaxHeight(int h) {
	h = qMin(int(st::emojiPanMaxHeight), h);
	if (h == _maxHeight) {
		return;
	}
	// Only the height changes: the scroll area gives up or gains the difference, and the tabs move
	// along with the bottom edge.
	const auto &padding = st::dropdownDef.padding;
	_maxHeight = h;
	_height = padding.top() + _maxHeight + padding.bottom();
	resize(_width, _height);
	_scroll->resize(int(st::emojiPanWidth), _maxHeight - int(st::rbEmoji.height));
	_tabsTop = padding.top() + _maxHeight - int(st::rbEmoji.height);
	for (const auto tab : _tabs) {
		tab->move(tab->x(), _tabsTop);
	}
	update();
}

bool EmojiPan::overlaps(const QRect &globalRect) const {
	if (isHidden() || !_cache.isNull()) {
		return false;
	}
	return rect().marginsRemoved(st::dropdownDef.padding)
		.contains(QRect(mapFromGlobal(globalRect.topLeft()), globalRect.size()));
}

bool EmojiPan::eventFilter(QObject *obj, QEvent *e) {
	switch (e->type()) {
	case QEvent::Enter:
		// Read before buttonEntered, since showStart changes both the visibility and _hiding.
		_openedByHover = isHidden() || _hiding;
		buttonEntered();
		break;
	case QEvent::Leave:
		_openedByHover = false;
		buttonLeft();
		break;
	case QEvent::MouseButtonPress:
		if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
			// A click toggles the panel, except the first one after the hover opened it: that
			// click asks for the panel the user already sees.
			if (isHidden() || _hiding || _openedByHover) {
				_openedByHover = false;
				buttonEntered();
			} else {
				buttonLeft();
			}
		}
		break;
	default: break;
	}
	return false;
}

void EmojiPan::buttonEntered() {
	_hideTimer.stop();
	showStart();
}

void EmojiPan::buttonLeft() {
	if (isRunning()) {
		hideStart();
	} else {
		// Leaves the panel time to receive an enter event first, which stops the timer when the
		// pointer moves from the button onto the panel.
		_hideTimer.start(0);
	}
}

void EmojiPan::enterEvent(QEvent *e) {
	_hideTimer.stop();
	if (_hiding) {
		showStart();
	}
	TWidget::enterEvent(e);
}

void EmojiPan::leaveEvent(QEvent *e) {
	if (isRunning()) {
		hideStart();
	} else {
		_hideTimer.start(kLeavePanelHideMs);
	}
	TWidget::leaveEvent(e);
}

// Presses on the panel itself never reach the widgets below it.
void EmojiPan::mousePressEvent(QMouseEvent *e) {
}

void EmojiPan::mouseReleaseEvent(QMouseEvent *e) {
}

void EmojiPan::mouseMoveEvent(QMouseEvent *e) {
}

void EmojiPan::showChildren() {
	for (const auto tab : _tabs) {
		tab->show();
	}
	_scroll->show();
}

void EmojiPan::hideChildren() {
	for (const auto tab : _tabs) {
		tab->hide();
	}
	_scroll->hide();
	// Hover marks are removed at once, so none is left over when the grid is shown again.
	_inner->clearSelection(true);
}

void EmojiPan::showStart() {
	if (!isHidden() && _opacity.current() == 1.) {
		return;
	}
	// The recent list is refreshed only when opening from hidden and before the picture is taken,
	// so that the picture already shows it. Turning round a fade reuses the existing picture.
	if (isHidden()) {
		_inner->reloadRecent();
	}
	if (_cache.isNull()) {
		showChildren();
		_cache = grabWidget(this, contentRect());
	}
	// Child widgets would paint themselves at full strength over the faded picture.
	hideChildren();
	_hiding = false;
	show();
	_opacity.start(1);
	anim::startAnimation(this);
}

void EmojiPan::hideStart() {
	// The children have to be visible for the grab and hidden afterwards. During a running fade
	// they are hidden already and the picture is still there.
	if (_cache.isNull()) {
		showChildren();
		_cache = grabWidget(this, contentRect());
	}
	hideChildren();
	_hiding = true;
	_opacity.start(0);
	anim::startAnimation(this);
}

bool EmojiPan::animStep(double ms) {
	auto result = true;
	if (!_cache.isNull()) {
		const auto dt = ms / st::dropdownDef.duration;
		if (dt >= 1) {
			_opacity.finish();
			if (_hiding) {
				hideFinish();
			} else {
				// With the picture gone, paintEvent goes back to live painting, so the children
				// must be shown in the same step.
				_cache = QPixmap();
				showChildren();
			}
			result = false;
		} else {
			_opacity.update(dt, anim::linear);
		}
	} else {
		result = false;
	}
	update();
	return result;
}

// Puts the panel back to its starting state for the next opening: no picker, scrolled to the top,
// first tab checked.
void EmojiPan::hideFinish() {
	hide();
	_inner->dropPicker();
	_cache = QPixmap();
	_scroll->scrollToY(0);
	if (!_tabs[0]->checked()) {
		// Checking a tab from code also raises changed(). The flag keeps onTabChange from
		// answering with a scroll of its own.
		_noTabUpdate = true;
		_tabs[0]->setChecked(true);
		_noTabUpdate = false;
	}
}

void EmojiPan::onTabChange() {
	if (_noTabUpdate) {
		return;
	}
	auto category = EmojiCategory::Recent;
	for (auto c = 1; c != kEmojiCategories; ++c) {
		if (_tabs[c]->checked()) {
			category = emojiCategoryAt(c);
			break;
		}
	}
	_inner->scrollToCategory(category);
}

void EmojiPan::onScroll() {
	const auto top = _scroll->scrollPosition();
	placeSectionHeaders(top);
	// Category values start at -1 for Recent, so adding one gives the tab index.
	const auto tab = _tabs[int(_inner->categoryAt(top)) + 1];
	if (!tab->checked()) {
		_noTabUpdate = true;
		tab->setChecked(true);
		_noTabUpdate = false;
	}
	// Comes after the scroll so that hover and picker placement use the new position.
	_inner->setVisibleTop(top);
}

void EmojiPan::onRefreshPanels() {
	_inner->relayoutSectionHeaders(_headers);
	placeSectionHeaders(_scroll->scrollPosition());
}

void EmojiPan::placeSectionHeaders(int top) {
	for (auto i = 0; i != _headers.size(); ++i) {
		auto y = _headers[i]->wantedY() - top;
		if (y < 0) {
			// A header scrolled past the top stays at 0 until the next one pushes it out. With a
			// header height of 40 and the next header 20 below the top, it sits at min(20 - 40, 0)
			// = -20.
			y = (i + 1 < _headers.size()) ? qMin(_headers[i + 1]->wantedY() - top - int(st::emojiPanHeader), 0) : 0;
		}
		_headers[i]->move(0, y);
		// A header counts as stuck as soon as it enters the top strip, not only once it has
		// reached 0.
		_headers[i]->setStuck(y < int(st::emojiPanHeader));
	}
}

void EmojiPan::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (!_cache.isNull()) {
		p.setOpacity(_opacity.current());
	}
	const auto r = contentRect();
	_shadow.paint(p, r, int(st::dropdownDef.shadowShift));
	if (_cache.isNull()) {
		// The grid is narrower than the panel by the width of the scroll bar, so the strip behind
		// the bar is filled here.
		const auto scrollWidth = int(st::emojiScroll.width);
		p.fillRect(mirrored(width(), r.x() + r.width() - scrollWidth, r.y(), scrollWidth, _scroll->height()), st::white->brush);
		const auto tabsLeft = _tabs[0]->x();
		const auto tabsRight = _tabs[6]->x() + _tabs[6]->width();
		const auto tabHeight = int(st::rbEmoji.height);
		p.fillRect(mirrored(width(), r.x(), _tabsTop, tabsLeft - r.x(), tabHeight), st::emojiPanCategories->brush);
		p.fillRect(mirrored(width(), tabsRight, _tabsTop, r.x() + r.width() - tabsRight, tabHeight), st::emojiPanCategories->brush);
	} else {
		// The white ground is drawn with the same opacity as the picture, so the two fade as one.
		p.fillRect(r, st::white->brush);
		p.drawPixmap(r.topLeft(), _cache);
	}
}
