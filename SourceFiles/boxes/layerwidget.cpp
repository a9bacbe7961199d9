/*
 * Shows boxes over a window on a dimmed layer, one at a time, with the others waiting in a stack.
 * WindowBoxLayer holds one current layer; showBox starts a new one, while replaceBox stacks a box
 * on the open one. A closed box uncovers the last waiting one, and closing the last fades the
 * layer out: animStep reports the end through layerFadedOut, and onLayerHidden removes the layer
 * on a later turn of the event loop. A box that outlives its layer is handed over through boxKept,
 * to be shown again when no other layer is open.
 */
#include "boxes/layerwidget.h"

#include "boxes/abstractbox.h"
#include "style/style.h"

#include <QKeyEvent>

#include <algorithm>
#include <QPainter>
#include <QTimer>

namespace {

// Not owned; WindowBoxLayer clears it in its destructor. While it is null, boxes passed to the
// show and replace functions below are deleted instead of shown.
WindowBoxLayer *MainLayer = nullptr;

} // namespace

BackgroundWidget::BackgroundWidget(QWidget *parent, LayeredWidget *box, bool drawShadow)
: QWidget(parent)
, _box(box)
, a_bg(0.)
, _shadow(st::boxShadow)
, _drawShadow(drawShadow) {
	box->setParent(this);
	if (box->isHidden()) {
		box->show();
	}
	if (parent) {
		setGeometry(0, 0, parent->width(), parent->height());
	}
	a_bg.start(1.);
	anim::startAnimation(this);
	show();
	raise();
	connectBox(box);
	box->setFocus();
}

BackgroundWidget::~BackgroundWidget() {
	if (const auto owner = mainBoxLayer()) {
		// The owner has to forget this layer, or it would keep a dangling pointer.
		owner->dropLayer(this);
	}
	// The boxes are deleted with their parent right after this body: they must not call back here.
	if (_box) {
		disconnectBox(_box);
		_box->deleteLater();
	}
	for (const auto box : qAsConst(_stack)) {
		disconnectBox(box);
		box->deleteLater();
	}
	_stack.clear();
}

void BackgroundWidget::connectBox(LayeredWidget *box) {
	connect(box, &LayeredWidget::closed, this, &BackgroundWidget::onInnerClose);
	connect(box, &LayeredWidget::resized, this, QOverload<>::of(&QWidget::update));
	connect(box, &QObject::destroyed, this, &BackgroundWidget::boxDestroyed);
}

void BackgroundWidget::disconnectBox(LayeredWidget *box) {
	disconnect(box, &LayeredWidget::closed, this, &BackgroundWidget::onInnerClose);
	disconnect(box, &LayeredWidget::resized, this, nullptr);
	disconnect(box, &QObject::destroyed, this, &BackgroundWidget::boxDestroyed);
}

void BackgroundWidget::showAtOnce() {
	// A time past the slide duration makes the fraction exceed 1 (201 / 200 for a duration of
	// 200), so a layer being shown goes straight to the finishing branch.
	animStep(st::layerSlideDuration + 1);
	update();
}

void BackgroundWidget::onClose() {
	beginLayerHide();
}

void BackgroundWidget::keepOutliving() {
	// Collected first, because the stack must not change while it is iterated. Taking away the
	// parent keeps a box from being deleted with the layer. _box may be null afterwards.
	QList<LayeredWidget *> kept;
	for (const auto box : qAsConst(_stack)) {
		if (box->outlivesLayer()) {
			kept.push_back(box);
		}
	}
	for (const auto box : qAsConst(kept)) {
		_stack.removeAll(box);
	}
	if (_box && _box->outlivesLayer()) {
		kept.push_back(_box);
		_box = nullptr;
	}
	for (const auto box : qAsConst(kept)) {
		box->hide();
		disconnectBox(box);
		box->setParent(nullptr);
		emit boxKept(box);
	}
}

bool BackgroundWidget::closesOnOutside() const {
	return !_modal && !(_box && _box->outlivesLayer());
}

void BackgroundWidget::beginLayerHide() {
	if (_hiding) {
		return;
	}
	// Before the fade: a box that lives on must not start hiding with the layer.
	keepOutliving();
	_hiding = true;
	if (const auto owner = mainBoxLayer()) {
		// Sent after _hiding is set: acceptsFocus already refuses, so the focus doesn't go back to
		// this layer.
		emit owner->innerFocusWanted();
	}
	a_bg.start(0.);
	anim::startAnimation(this);
	if (_box) {
		_box->beginHide();
	}
}

// Returns true when the layer itself begins to close. With A waiting under B, closing B shows A
// and gives false; closing A then hides the layer and gives true. The last box stays in _box, so
// that it can fade with the layer.
bool BackgroundWidget::onInnerClose() {
	const auto closing = qobject_cast<LayeredWidget *>(sender());
	if (closing && closing != _box && _stack.contains(closing)) {
		// A box waiting underneath closed itself: only the stack gets shorter.
		_stack.removeAll(closing);
		disconnectBox(closing);
		closing->hide();
		closing->deleteLater();
		return false;
	}
	if (_stack.isEmpty()) {
		onClose();
		return true;
	}
	if (_box) {
		disconnectBox(_box);
		_box->hide();
		_box->deleteLater();
	}
	_box = _stack.takeLast();
	_box->show();
	showCurrentAtOnce();
	return false;
}

void BackgroundWidget::showCurrentAtOnce() {
	resizeEvent(nullptr);
	// A box's animStep takes a fraction, not milliseconds, so 1 is the end of its animation.
	_box->animStep(1.);
	update();
}

void BackgroundWidget::boxDestroyed(QObject *obj) {
	if (obj == _box) {
		if (const auto owner = mainBoxLayer()) {
			// This only schedules the layer's removal, as the box is still inside its destructor.
			owner->layerFadedOut(this);
		}
		_box = nullptr;
	} else {
		// The box is half destroyed by now: compared as an object, never cast.
		_stack.erase(std::remove_if(_stack.begin(), _stack.end(), [&](LayeredWidget *box) {
			return static_cast<QObject *>(box) == obj;
		}), _stack.end());
	}
}

void BackgroundWidget::pushBox(LayeredWidget *box) {
	if (!box) {
		return;
	}
	if (_box) {
		_stack.push_back(_box);
		_box->hide();
	}
	_box = box;
	box->setParent(this);
	connectBox(box);
	box->show();
	showCurrentAtOnce();
}

// Hands the box back alive: it ends hidden, disconnected and without a parent, so the caller has
// to keep or delete it.
bool BackgroundWidget::takeOutBox(LayeredWidget *box) {
	if (!box) {
		return false;
	}
	box->hide();
	disconnectBox(box);
	box->setParent(nullptr);
	if (box == _box) {
		// Cleared before onClose, so that hiding the layer neither animates nor keeps the box
		// being taken out.
		_box = nullptr;
		if (_stack.isEmpty()) {
			onClose();
			return true;
		}
		_box = _stack.takeLast();
		_box->show();
		showCurrentAtOnce();
		return false;
	}
	_stack.removeAll(box);
	return false;
}

bool BackgroundWidget::acceptsFocus() const {
	return _box && !_hiding;
}

void BackgroundWidget::setInnerFocus() {
	if (_box) {
		_box->focusInner();
	}
}

bool BackgroundWidget::coversRect(const QRect &globalRect) const {
	if (isHidden() || !_box) {
		return false;
	}
	// A box that isn't marked opaque may let what lies beneath show through, so it doesn't count
	// as covering.
	if (_box->isHidden() || !_box->testAttribute(Qt::WA_OpaquePaintEvent)) {
		return false;
	}
	const QRect local(_box->mapFromGlobal(globalRect.topLeft()), globalRect.size());
	return _box->rect().contains(local);
}

bool BackgroundWidget::animStep(double ms) {
	// One fraction drives both the box and the background; which duration it is measured by
	// depends on the direction.
	const auto dt = ms / (_hiding ? st::layerHideDuration : st::layerSlideDuration);
	if (_box) {
		_box->animStep(dt);
	}
	auto result = true;
	if (dt >= 1.) {
		a_bg.finish();
		if (_hiding) {
			if (const auto owner = mainBoxLayer()) {
				owner->layerFadedOut(this);
			}
		}
		anim::stopAnimation(this);
		result = false;
	} else {
		a_bg.update(dt, _transition);
	}
	update();
	return result;
}

void BackgroundWidget::mousePressEvent(QMouseEvent *e) {
	// Accepted even when the layer stays open, so the press isn't passed on to the window beneath.
	e->accept();
	if (closesOnOutside()) {
		onClose();
	}
}

void BackgroundWidget::keyPressEvent(QKeyEvent *e) {
	e->accept();
	if (e->key() == Qt::Key_Escape && closesOnOutside()) {
		onClose();
	}
}

void BackgroundWidget::paintEvent(QPaintEvent *e) {
	if (!_box) {
		return;
	}
	QPainter p(this);
	if (e->rect() != rect()) {
		p.setClipRect(e->rect());
	}
	// The two factors multiply: half faded in, a layerAlpha of 0.4 gives 0.2. The shadow follows
	// the fade alone.
	p.setOpacity(st::layerAlpha * a_bg.current());
	p.fillRect(rect(), st::layerBg->brush);
	if (_drawShadow && !_box->isHidden()) {
		p.setOpacity(a_bg.current());
		_shadow.paint(p, _box->geometry(), int(st::boxShadowShift), BoxShadow::ShadowLeft | BoxShadow::ShadowTop
			| BoxShadow::ShadowRight | BoxShadow::ShadowBottom);
	}
}

void BackgroundWidget::resizeEvent(QResizeEvent *e) {
	if (_box) {
		_box->onParentResize();
	}
}

WindowBoxLayer::WindowBoxLayer(QWidget *window) : _window(window) {
	if (_window) {
		_window->installEventFilter(this);
	}
}

WindowBoxLayer::~WindowBoxLayer() {
	// Cleared first, since the layer's destructor asks mainBoxLayer() and must not find this
	// object while it is being destroyed.
	if (MainLayer == this) {
		MainLayer = nullptr;
	}
	if (const auto layer = _layer) {
		_layer = nullptr;
		delete layer;
	}
}

void WindowBoxLayer::showBox(LayeredWidget *box, bool forceFast, bool modal, bool noShadow) {
	if (!box || !_window) {
		return;
	}
	// Read before hideBox, which clears _layer. A box that takes the place of another layer
	// appears without a fade.
	const auto hadLayer = (_layer != nullptr);
	hideBox(true);
	// hideBox may just have handed this very box to keepBox. It is shown now, so it must not be
	// brought back later.
	if (_kept == box) {
		_kept = nullptr;
	}
	_layer = newLayer(box, !noShadow);
	_layer->setModal(modal);
	if (forceFast || hadLayer) {
		_layer->showAtOnce();
	}
}

void WindowBoxLayer::replaceBox(LayeredWidget *box, bool forceFast, bool modal, bool noShadow) {
	// A layer that began to fade out never shows again: the box gets a layer of its own.
	if (_layer && !_layer->hiding()) {
		// The other arguments have no effect here: the box shares the layer as it was set up.
		_layer->pushBox(box);
	} else {
		showBox(box, forceFast, modal, noShadow);
	}
}

BackgroundWidget *WindowBoxLayer::newLayer(LayeredWidget *box, bool drawShadow) {
	const auto result = new BackgroundWidget(_window, box, drawShadow);
	connect(result, &BackgroundWidget::boxKept, this, &WindowBoxLayer::keepBox);
	return result;
}

void WindowBoxLayer::hideBox(bool fast) {
	if (!_layer) {
		return;
	}
	_layer->onClose();
	if (fast) {
		const auto layer = _layer;
		// With _layer cleared, a late layerFadedOut from the old layer is ignored.
		_layer = nullptr;
		layer->hide();
		layer->deleteLater();
		showKeptLater();
	}
}

void WindowBoxLayer::keepBox(LayeredWidget *box) {
	_kept = box;
	showKeptLater();
}

void WindowBoxLayer::showKeptLater() {
	if (_kept) {
		// Waits for the event loop, so that showKept sees a layer which the current call is about
		// to open.
		QTimer::singleShot(0, this, [this] { showKept(); });
	}
}

void WindowBoxLayer::showKept() {
	// Not over another open layer: that one's box goes first, then this one comes back.
	if (!_kept || (_layer && !_layer->hiding())) {
		return;
	}
	const auto box = _kept.data();
	_kept = nullptr;
	// Shown somewhere meanwhile, or hidden on purpose by taking it out of its layer: left alone.
	if (box->parentWidget() || !box->outlivesLayer()) {
		return;
	}
	// A box that outlives its layer is a modal one, shown at once.
	showBox(box, true, true, true);
}

void WindowBoxLayer::takeOutBox(LayeredWidget *box) {
	if (_layer) {
		_layer->takeOutBox(box);
	}
}

void WindowBoxLayer::layerFadedOut(BackgroundWidget *layer) {
	if (layer != _layer) {
		return;
	}
	_fadedOut = layer;
	// The layer can't be deleted here, as one of its own methods is still running and made this
	// call.
	QTimer::singleShot(0, this, [this] { onLayerHidden(); });
}

void WindowBoxLayer::onLayerHidden() {
	// Another layer may have been opened since the report; it must not be removed in place of the
	// old one.
	if (!_layer || _fadedOut.data() != _layer) {
		return;
	}
	const auto layer = _layer;
	// Cleared before the signals, so a handler that shows a box finds no old layer.
	_layer = nullptr;
	_fadedOut = nullptr;
	layer->hide();
	layer->deleteLater();
	emit layerHidden();
	emit innerFocusWanted();
	showKeptLater();
}

void WindowBoxLayer::dropLayer(BackgroundWidget *layer) {
	if (layer == _layer) {
		_layer = nullptr;
	}
}

bool WindowBoxLayer::setInnerFocus() {
	if (_layer && _layer->acceptsFocus()) {
		_layer->setInnerFocus();
		return true;
	}
	return false;
}

bool WindowBoxLayer::coversRect(const QRect &globalRect) const {
	return _layer && _layer->coversRect(globalRect);
}

bool WindowBoxLayer::eventFilter(QObject *watched, QEvent *e) {
	if (watched == _window && e->type() == QEvent::Resize && _layer) {
		// The layer is a plain child without a layout, so it has to follow the window's size here.
		// The event itself is passed on.
		_layer->resize(_window->size());
	}
	return QObject::eventFilter(watched, e);
}

WindowBoxLayer *mainBoxLayer() {
	return MainLayer;
}

void setMainBoxLayer(WindowBoxLayer *layer) {
	MainLayer = layer;
}

void showBoxInMainWindow(LayeredWidget *box, bool forceFast, bool modal, bool noShadow) {
	if (!box) {
		return;
	}
	if (const auto layer = mainBoxLayer()) {
		layer->showBox(box, forceFast, modal, noShadow);
	} else {
		box->deleteLater();
	}
}

void replaceBoxInMainWindow(LayeredWidget *box, bool forceFast, bool modal, bool noShadow) {
	if (!box) {
		return;
	}
	if (const auto layer = mainBoxLayer()) {
		layer->replaceBox(box, forceFast, modal, noShadow);
	} else {
		box->deleteLater();
	}
}

void hideMainWindowBox(bool fast) {
	if (const auto layer = mainBoxLayer()) {
		layer->hideBox(fast);
	}
}

// Without a main layer the box is left as it is.
void takeOutMainWindowBox(LayeredWidget *box) {
	if (const auto layer = mainBoxLayer()) {
		layer->takeOutBox(box);
	}
}
