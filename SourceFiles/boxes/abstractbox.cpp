/*
 * Gives boxes their fade, size limit, title and closing, and lays out those with scrolled content.
 * During a fade the children are hidden and paint() draws one cached picture at the current
 * opacity; the last animStep() drops the picture and, when showing, brings the children back.
 * Height goes from setMaxHeight() through computeHeight(), which the window may cut, to
 * resizeEvent(), where the scrolled boxes place their areas. Those boxes make the areas in the
 * constructor and get the content in init(), so a subclass calls init() before prepareLayout()
 * takes the picture.
 */
#include "boxes/abstractbox.h"

#include "boxes/layerwidget.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "gui/scrollarea.h"

#include <QKeyEvent>
#include <QPointer>

namespace {

// Sprites are measured in device pixels, layout in logical ones: a sprite 24 high at factor 2
// counts as 12. The max() keeps a factor of 0 from dividing by zero.
int logicalHeight(const style::sprite &sprite) {
	return sprite.height() / std::max(cIntRetinaFactor(), 1);
}

int logicalWidth(const style::sprite &sprite) {
	return sprite.width() / std::max(cIntRetinaFactor(), 1);
}

// The content of a scroll area is handed back when the area goes: the box deletes it.
void deleteScrollContent(ScrollArea *scroll) {
	delete scroll->takeWidget();
}

} // namespace

// The height stays 0 until setMaxHeight() or onParentResize() sets it; the opacity starts at 0
// with 1 as its goal, ready for the show fade.
AbstractBox::AbstractBox(int width) : _opacity(0., 1.) {
	resize(width, 0);
}

bool AbstractBox::inLayer() const {
	return qobject_cast<BackgroundWidget *>(parentWidget()) != nullptr;
}

// dt is the done share of the fade, 1 or more at its end. Showing and hiding both end here, but
// only showing brings the children back and calls onShown().
void AbstractBox::animStep(double dt) {
	if (dt >= 1.) {
		_opacity.finish();
		_cache = QPixmap();
		// From here paint() fills the whole rectangle, so Qt need not draw what is behind.
		// beginHide() takes this back, since a half-transparent picture needs the ground under it.
		setAttribute(Qt::WA_OpaquePaintEvent);
		if (!_hiding) {
			showChildren();
			onShown();
		}
	} else {
		_opacity.update(dt, anim::linear);
	}
	update();
}

// Centres the box in its parent, or without one in the main window, or else in its own size, which
// gives position 0, 0 horizontally. A box of 320 x 400 in 800 x 600 lands at 240, 100.
void AbstractBox::onParentResize() {
	const auto h = computeHeight();
	const auto outer = parentWidget() ? parentWidget()->size()
		: (mainBoxLayer() && mainBoxLayer()->window() ? mainBoxLayer()->window()->size() : QSize(width(), h));
	setGeometry((outer.width() - width()) / 2, (outer.height() - h) / 2, width(), h);
	update();
}

void AbstractBox::beginHide() {
	_hiding = true;
	// A box closed in the middle of its show fade still has its picture and hidden children.
	// Grabbing again would then catch a box without its children, so the old picture is kept.
	if (_cache.isNull()) {
		_cache = grabWidget(this);
		hideChildren();
	}
	_opacity.start(0.);
	setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool AbstractBox::paint(Painter &p) {
	if (!_cache.isNull()) {
		p.setOpacity(_opacity.current());
		p.drawPixmap(0, 0, _cache);
		return true;
	}
	p.fillRect(rect(), st::boxBg->brush);
	// After the hide fade has ended the cache is gone too; true keeps the subclass from painting
	// its content again on a box that is already faded out.
	return _hiding && _opacity.current() < 0.01;
}

void AbstractBox::paintTitle(Painter &p, const QString &title, const QString &additional) {
	p.setFont(st::boxTitleFont->qfont);
	if (_blueTitle) {
		p.fillRect(0, 0, width(), int(st::boxTitleHeight),
			(cSecurityMode() ? st::boxBlueTitleSecBg : st::boxBlueTitleBg)->brush);
		p.setPen(st::white->pen);
		// Measured while the title font is set, because the additional text starts right after the
		// title: position + title width + skip.
		const auto titleWidth = st::boxTitleFont->width(title);
		p.drawTextLeft(st::boxBlueTitlePosition.x(), st::boxBlueTitlePosition.y(), width(), title, titleWidth);
		if (!additional.isEmpty()) {
			p.setFont(st::boxTextFont->qfont);
			p.setPen(st::boxBlueTitleAdditionalFg->pen);
			p.drawTextLeft(int(st::boxBlueTitlePosition.x() + titleWidth + st::boxBlueTitleAdditionalSkip),
				st::boxBlueTitlePosition.y(), width(), additional);
		}
	} else {
		p.setPen(st::boxTitleFg->pen);
		p.drawTextLeft(st::boxTitlePosition.x(), st::boxTitlePosition.y(), width(), title);
	}
}

// The children must be visible while the picture is taken, or the fade would lack them. Called
// from a constructor, the virtual calls reach the overrides of that class, not those of a class
// derived from it.
void AbstractBox::prepareLayout() {
	showChildren();
	_cache = grabWidget(this);
	hideChildren();
}

void AbstractBox::setMaxHeight(int maxHeight) {
	resizeMaxHeight(width(), maxHeight);
}

void AbstractBox::resizeMaxHeight(int newWidth, int maxHeight) {
	// The same width and limit change nothing here, even if the window has another height by now;
	// onParentResize() handles that case.
	if (width() == newWidth && _maxHeight == maxHeight) {
		return;
	}
	const auto old = geometry();
	_maxHeight = maxHeight;
	resize(newWidth, computeHeight());
	if (const auto parent = parentWidget()) {
		const auto dx = st::boxShadow.width() / std::max(cIntRetinaFactor(), 1);
		const auto dy = st::boxShadow.height() / std::max(cIntRetinaFactor(), 1);
		// Repaints the old and the new place together, widened by the shadow. When the box shrinks
		// from 500 to 300, the freed 200 rows and the old shadow would otherwise stay on the
		// parent.
		parent->update(old.united(geometry()).marginsAdded(QMargins(dx, dy, dx, dy)));
	}
}

int AbstractBox::computeHeight() const {
	const auto layer = mainBoxLayer();
	const auto window = layer ? layer->window() : nullptr;
	if (!window) {
		return _maxHeight;
	}
	// With a limit of 500, a window 400 high and a margin of 10, the box gets min(500, 380) = 380.
	// Without a window the limit holds alone.
	return std::min(_maxHeight, window->height() - int(2 * st::boxVerticalMargin));
}

void AbstractBox::setBlueTitle(bool blue) {
	_blueTitle = blue;
	// The button is made here, so _closable must be settled by now. The scrolled boxes call this
	// in their constructors, before a subclass can run code of its own. Call it once per box, as
	// each closable call makes another button.
	if (_closable) {
		_closeButton = new ImageButton(this, artPicture("close_white_12"));
		connect(_closeButton, &Button::clicked, this, &AbstractBox::onClose);
		_closeButton->show();
	}
}

void AbstractBox::setClosable(bool closable) {
	_closable = closable;
}

void AbstractBox::hideChildren() {
	if (_blueClose) {
		_blueClose->hide();
	}
	if (_blueShadow) {
		_blueShadow->hide();
	}
}

void AbstractBox::showChildren() {
	if (_blueClose) {
		_blueClose->show();
	}
	if (_blueShadow) {
		_blueShadow->show();
	}
}

void AbstractBox::onShown() {
	setFocus();
}

void AbstractBox::onClose() {
	// A slot on closed() may delete the box, so the guard is asked before any member is touched
	// again.
	QPointer<AbstractBox> guard(this);
	onCloseClicked();
	emit closed();
	// A box shown as a window of its own, outside any layer, closes that window itself.
	if (guard && !inLayer()) {
		close();
	}
}

void AbstractBox::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape) {
		onClose();
	} else {
		// Other keys go to QWidget, which ignores them, so that the parent widget can handle them.
		QWidget::keyPressEvent(e);
	}
}

void AbstractBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paint(p);
}

// The event is not read, here or in the scrolled boxes' versions: init() calls resizeEvent() with
// null.
void AbstractBox::resizeEvent(QResizeEvent *e) {
	if (_closeButton) {
		// The same distance serves the top and the right: a title 48 high and an icon 12 high give
		// 18.
		const auto d = int((st::boxTitleHeight - logicalHeight(st::boxBlueCloseIcon)) / 2);
		_closeButton->move(width() - d - _closeButton->width(), d);
	}
	if (_blueClose) {
		_blueClose->move(width() - _blueClose->width(), 0);
	}
	if (_blueShadow) {
		_blueShadow->setGeometry(0, int(st::boxTitleHeight), width(), logicalHeight(st::boxBlueShadow));
	}
}

void AbstractBox::showEvent(QShowEvent *e) {
	LayeredWidget::showEvent(e);
	// The flag limits this to the first show, so showing the window again does not run onShown()
	// and move the focus.
	if (!_shownOnce && !inLayer()) {
		// Outside a layer nobody steps the fade: the box is ready at once.
		_shownOnce = true;
		animStep(1.);
	}
}

BlueTitleClose::BlueTitleClose(QWidget *parent)
: Button(parent)
, a_iconFg(st::boxBlueCloseBg->color)
, _a_over(makeAnimationFunc(this, &BlueTitleClose::animStep_over)) {
	_cross = QPixmap(cRetina() ? QStringLiteral(":/gui/art/close_16@2x.png") : QStringLiteral(":/gui/art/close_16.png"));
	if (cRetina()) {
		// Marks the picture as double size, so that it is drawn at its logical size instead of
		// twice as large.
		_cross.setDevicePixelRatio(cRetinaFactor());
	}
	resize(int(st::boxTitleHeight), int(st::boxTitleHeight));
	setCursor(Qt::PointingHandCursor);
	connect(this, &Button::stateChanged, this, &BlueTitleClose::onStateChange);
}

void BlueTitleClose::onStateChange(int oldState, ButtonStateChangeSource source) {
	// Other state changes, such as a press, leave the hover bit alone and must not restart the
	// fade. The goal colour is set before the animation starts stepping towards it.
	if ((oldState & FlagOver) != (state() & FlagOver)) {
		a_iconFg.start(((state() & FlagOver) ? st::white : st::boxBlueCloseBg)->color);
		_a_over.start();
	}
}

// Returns false to stop the animation. With a duration of 150, ms = 75 gives dt 0.5, halfway
// between the two colours.
bool BlueTitleClose::animStep_over(double ms) {
	const auto dt = ms / st::boxBlueCloseDuration;
	auto result = true;
	if (dt >= 1.) {
		a_iconFg.finish();
		result = false;
	} else {
		a_iconFg.update(dt, anim::linear);
	}
	update(iconRect());
	return result;
}

QRect BlueTitleClose::iconRect() const {
	const auto w = logicalWidth(st::boxBlueCloseIcon);
	const auto h = logicalHeight(st::boxBlueCloseIcon);
	return QRect((int(st::boxTitleHeight) - w) / 2, (int(st::boxTitleHeight) - h) / 2, w, h);
}

void BlueTitleClose::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto icon = iconRect();
	// The ground and the icon are filled apart, so no pixel is painted twice. The fading colour
	// lies under the cross picture and shows where that is transparent.
	const QRegion outside = QRegion(e->rect()).subtracted(icon);
	for (const auto &r : outside) {
		p.fillRect(r, st::boxBlueTitleBg->brush);
	}
	const auto inside = e->rect().intersected(icon);
	if (!inside.isEmpty()) {
		p.fillRect(inside, a_iconFg.current());
		p.drawPixmap(icon.topLeft(), _cross);
	}
}

void BlueTitleShadow::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto r = e->rect();
	// Stretches the sprite over just the columns to repaint, at full height, so the sprite has to
	// look the same along its width.
	p.drawPixmap(QRect(r.left(), 0, r.width(), height()), spriteSheet(), st::boxBlueShadow);
}

ScrollableBox::ScrollableBox(const style::flatScroll &scroll, int width)
: AbstractBox(width)
, _scroll(new ScrollArea(this, scroll, true))
, _topSkip(int(st::boxTitleHeight))
, _bottomSkip(int(st::boxScrollSkip)) {
	setBlueTitle(true);
}

ScrollableBox::~ScrollableBox() {
	// Runs before the QWidget destructor deletes the children, while the scroll area still exists.
	deleteScrollContent(_scroll);
}

// The skips are stored first because the layout reads them. The direct resizeEvent() call places
// the area even if the box size does not change later; it is virtual, so overrides must accept a
// null event.
void ScrollableBox::init(QWidget *inner, int bottomSkip, int topSkip) {
	_bottomSkip = bottomSkip;
	_topSkip = topSkip;
	_inner = inner;
	_scroll->setWidget(inner);
	_scroll->setFocusPolicy(Qt::NoFocus);
	resizeEvent(nullptr);
}

void ScrollableBox::setTopSkip(int topSkip) {
	_topSkip = topSkip;
	resizeEvent(nullptr);
}

void ScrollableBox::resizeEvent(QResizeEvent *e) {
	// A box 400 high with skips of 50 and 20 leaves 330 for the list, starting at 50.
	_scroll->setGeometry(0, _topSkip, width(), height() - _topSkip - _bottomSkip);
	AbstractBox::resizeEvent(e);
}

void ScrollableBox::hideChildren() {
	_scroll->hide();
	AbstractBox::hideChildren();
}

void ScrollableBox::showChildren() {
	_scroll->show();
	AbstractBox::showChildren();
}

ItemListBox::ItemListBox(const style::flatScroll &scroll, int width) : ScrollableBox(scroll, width) {
	setMaxHeight(int(st::boxMaxListHeight));
}

DoubleScrollableBox::DoubleScrollableBox(const style::flatScroll &scroll, int width)
: AbstractBox(width)
, _scroll1(new ScrollArea(this, scroll, true))
, _scroll2(new ScrollArea(this, scroll, true))
, _topSkip(int(st::boxTitleHeight))
, _bottomSkip(int(st::boxScrollSkip)) {
	setBlueTitle(true);
}

DoubleScrollableBox::~DoubleScrollableBox() {
	deleteScrollContent(_scroll1);
	deleteScrollContent(_scroll2);
}

void DoubleScrollableBox::init(QWidget *inner1, QWidget *inner2, int bottomSkip, int topSkip, int secondTopSkip) {
	_bottomSkip = bottomSkip;
	_topSkip = topSkip;
	_secondTopSkip = secondTopSkip;
	_inner1 = inner1;
	_inner2 = inner2;
	_scroll1->setWidget(inner1);
	_scroll2->setWidget(inner2);
	_scroll1->setFocusPolicy(Qt::NoFocus);
	_scroll2->setFocusPolicy(Qt::NoFocus);
	resizeEvent(nullptr);
}

// Each half has its own skips. Height 400, top skip 50 and bottom skip 10 give a first list at 50
// and a second at 250, both 140 high; a second top skip of 30 moves the latter to 230 with height
// 160.
void DoubleScrollableBox::resizeEvent(QResizeEvent *e) {
	const auto half = height() / 2;
	const auto second = _secondTopSkip ? _secondTopSkip : _topSkip;
	_scroll1->setGeometry(0, _topSkip, width(), half - _topSkip - _bottomSkip);
	_scroll2->setGeometry(0, half + second, width(), half - second - _bottomSkip);
	AbstractBox::resizeEvent(e);
}

void DoubleScrollableBox::hideChildren() {
	_scroll1->hide();
	_scroll2->hide();
	AbstractBox::hideChildren();
}

void DoubleScrollableBox::showChildren() {
	_scroll1->show();
	_scroll2->show();
	AbstractBox::showChildren();
}

DoubleItemListBox::DoubleItemListBox(const style::flatScroll &scroll, int width)
: DoubleScrollableBox(scroll, width) {
	setMaxHeight(int(st::boxMaxListHeight));
}

GroupGroupingItemListBox::GroupGroupingItemListBox(const style::flatScroll &scroll, int width)
: DoubleScrollableBox(scroll, width) {
	setMaxHeight(int(st::boxMaxListHeight));
}

void GroupGroupingItemListBox::setFirstGeometry(int top, int height) {
	_firstTop = top;
	_firstHeight = height;
}

void GroupGroupingItemListBox::setSecondGeometry(int top, int height) {
	_secondTop = top;
	_secondHeight = height;
}

// Uses the stored places instead of halves and skips. Set both before init(), or its layout gives
// lists of height 0. The base call passes over DoubleScrollableBox, whose version would overwrite
// these places.
void GroupGroupingItemListBox::resizeEvent(QResizeEvent *e) {
	_scroll1->setGeometry(0, _firstTop, width(), _firstHeight);
	_scroll2->setGeometry(0, _secondTop, width(), _secondHeight);
	AbstractBox::resizeEvent(e);
}

TwoTagScrollableBox::TwoTagScrollableBox(const style::flatScroll &scroll, int width)
: AbstractBox(width)
, _scroll1(new ScrollArea(this, scroll, true))
, _scroll2(new ScrollArea(this, scroll, true))
, _firstTopSkip(int(st::boxTitleHeight))
, _secondTopSkip(int(st::boxTitleHeight))
, _firstBottomSkip(int(st::boxScrollSkip))
, _secondBottomSkip(int(st::boxScrollSkip)) {
	setBlueTitle(true);
	_scroll2->hide();
}

TwoTagScrollableBox::~TwoTagScrollableBox() {
	deleteScrollContent(_scroll1);
	deleteScrollContent(_scroll2);
}

void TwoTagScrollableBox::init(QWidget *inner1, QWidget *inner2, int bottomSkip, int topSkip) {
	// Gives both tabs the same skips and so overwrites earlier setFirstSkips() and
	// setSecondSkips() calls; tabs that differ set theirs after init().
	_firstBottomSkip = _secondBottomSkip = bottomSkip;
	_firstTopSkip = _secondTopSkip = topSkip;
	_inner1 = inner1;
	_inner2 = inner2;
	_scroll1->setWidget(inner1);
	_scroll2->setWidget(inner2);
	_scroll1->setFocusPolicy(Qt::NoFocus);
	_scroll2->setFocusPolicy(Qt::NoFocus);
	resizeEvent(nullptr);
}

void TwoTagScrollableBox::setFirstSkips(int bottomSkip, int topSkip) {
	_firstBottomSkip = bottomSkip;
	_firstTopSkip = topSkip;
}

void TwoTagScrollableBox::setSecondSkips(int bottomSkip, int topSkip) {
	_secondBottomSkip = bottomSkip;
	_secondTopSkip = topSkip;
}

void TwoTagScrollableBox::resizeEvent(QResizeEvent *e) {
	_scroll1->setGeometry(0, _firstTopSkip, width(), height() - _firstTopSkip - _firstBottomSkip);
	_scroll2->setGeometry(0, _secondTopSkip, width(), height() - _secondTopSkip - _secondBottomSkip);
	AbstractBox::resizeEvent(e);
}

void TwoTagScrollableBox::hideChildren() {
	_scroll1->hide();
	_scroll2->hide();
	AbstractBox::hideChildren();
}

void TwoTagScrollableBox::showChildren() {
	// The second list stays hidden, so the fade picture shows the first tab. A subclass that opens
	// on the second must override this.
	_scroll1->show();
	AbstractBox::showChildren();
}

ScrollableBoxShadow::ScrollableBoxShadow(QWidget *parent) : PlainShadow(parent, st::boxScrollShadowBg) {
}
