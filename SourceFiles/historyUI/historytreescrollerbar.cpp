/*
 * Draws an overlay handle that mirrors a QScrollBar and steers it with the mouse. Range and value
 * signals from the bar set the handle's geometry; presses and drags only call setValue() on the
 * bar, and the resulting signal moves the handle. Activity restarts a timer that conceals the
 * handle by painting nothing, while the widget stays in place to receive the mouse.
 */
#include "historyUI/historytreescrollerbar.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr auto kHideDelay = 1000;

// Products of pixels and scroll units are formed in 64 bits before the division. A zero divisor,
// such as an empty range, gives 0.
int divide(qint64 a, qint64 b) {
	return b ? int(a / b) : 0;
}

} // namespace

HistoryTreeScrollerBar::HistoryTreeScrollerBar(QScrollBar *scrollBar, QWidget *parent)
: QWidget(parent)
, _scrollBar(scrollBar) {
	connect(scrollBar, &QScrollBar::valueChanged, this, &HistoryTreeScrollerBar::onValueChanged);
	connect(scrollBar, &QScrollBar::rangeChanged, this, &HistoryTreeScrollerBar::onRangeChanged);
	setFocusPolicy(Qt::ClickFocus);
}

void HistoryTreeScrollerBar::showTemporarily() {
	startHideTimer(kHideDelay);
}

void HistoryTreeScrollerBar::startHideTimer(int ms) {
	stopHideTimer();
	_hideTimerId = startTimer(ms);
}

void HistoryTreeScrollerBar::stopHideTimer() {
	if (_hideTimerId) {
		killTimer(_hideTimerId);
		_hideTimerId = 0;
	}
	// Stopping the timer also reveals the bar, so each restart through startHideTimer() makes it
	// visible again.
	if (_concealed) {
		_concealed = false;
		update();
	}
}

void HistoryTreeScrollerBar::onRangeChanged(int minimum, int maximum) {
	_minimum = minimum;
	_maximum = maximum;
	const auto range = qint64(maximum) - minimum;
	if (range > 0 && height() > 0) {
		const auto page = qint64(_scrollBar->pageStep());
		// The handle takes the visible share of the content: with a page of 400, a height of 400
		// and a range of 1600 it is 400 * 400 / 2000 = 80 pixels.
		_handleLength = divide(page * height(), page + range);
	} else {
		_handleLength = 0;
	}
	// The old value is applied again because the handle's top depends on the new range and length.
	onValueChanged(_value);
}

void HistoryTreeScrollerBar::onValueChanged(int value) {
	_value = value;
	const auto range = qint64(_maximum) - _minimum;
	// The handle travels over the height it leaves free: in the same example value 800 gives 800 *
	// 320 / 1600 = 160.
	_handleTop = (range <= 0) ? 0 : divide((qint64(value) - _minimum) * (height() - _handleLength), range);
	if (isHidden()) {
		show();
	}
	startHideTimer(kHideDelay);
}

QRect HistoryTreeScrollerBar::handleRect() const {
	return QRect(0, _handleTop, width(), _handleLength + 1);
}

void HistoryTreeScrollerBar::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	if (_concealed || _handleLength <= 0) {
		return;
	}
	QPainter p(this);
	const auto active = _hovered || _dragging;
	p.fillRect(rect(), QColor(137, 160, 180, active ? 107 : 76));
	p.fillRect(handleRect(), QColor(137, 160, 180, active ? 188 : 122));
}

void HistoryTreeScrollerBar::mousePressEvent(QMouseEvent *e) {
	const auto y = e->pos().y();
	if (!rect().contains(e->pos())) {
		return;
	}
	_dragging = true;
	if (handleRect().contains(e->pos())) {
		_dragStartY = y;
		_dragStartValue = _value;
	} else if (height() > 0 && y < height()) {
		const auto range = qint64(_maximum) - _minimum;
		// A press on the track jumps in proportion to its height, plus one unit when it is below
		// the handle's top: y 200 of 400 over a range of 1600 gives 801.
		const auto step = divide(range * y, height()) + ((_handleTop < y) ? 1 : 0);
		_scrollBar->setValue(_minimum + step);
		_dragStartY = divide(qint64(height()) * step, range);
		// setValue() signals synchronously, so _value already holds the new position, clamped by
		// the bar.
		_dragStartValue = _value;
	}
	// This comes last because a jump restarts the timer through onValueChanged().
	stopHideTimer();
}

void HistoryTreeScrollerBar::mouseMoveEvent(QMouseEvent *e) {
	if (!_dragging) {
		startHideTimer(kHideDelay);
		return;
	}
	if (height() > 0) {
		const auto range = qint64(_maximum) - _minimum;
		// The offset is measured from the start of the drag, so rounding doesn't add up. Moving 40
		// pixels with 320 free over a range of 1600 scrolls by 200.
		_scrollBar->setValue(_dragStartValue
			+ divide((qint64(e->pos().y()) - _dragStartY) * range, height() - _handleLength));
	}
}

void HistoryTreeScrollerBar::mouseReleaseEvent(QMouseEvent *e) {
	_dragging = false;
	_dragStartY = _dragStartValue = 0;
	// With _dragging cleared, this call just restarts the hide timer.
	mouseMoveEvent(e);
}

void HistoryTreeScrollerBar::focusOutEvent(QFocusEvent *e) {
	Q_UNUSED(e);
	_hovered = _dragging = false;
	_dragStartY = _dragStartValue = 0;
	startHideTimer(kHideDelay);
}

void HistoryTreeScrollerBar::enterEvent(QEvent *e) {
	Q_UNUSED(e);
	// Tracking delivers moves without a pressed button, and these keep the bar visible while the
	// mouse moves over it.
	setMouseTracking(true);
	_hovered = true;
	update();
}

void HistoryTreeScrollerBar::leaveEvent(QEvent *e) {
	Q_UNUSED(e);
	setMouseTracking(false);
	_hovered = false;
	update();
}

void HistoryTreeScrollerBar::timerEvent(QTimerEvent *e) {
	if (e->timerId() != _hideTimerId) {
		return;
	}
	// The timer keeps firing until it is killed, so the flag prevents a repaint on each later
	// tick.
	if (!_concealed) {
		_concealed = true;
		update();
	}
}

void HistoryTreeScrollerBar::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	onRangeChanged(_minimum, _maximum);
}

void HistoryTreeScrollerBar::contextMenuEvent(QContextMenuEvent *e) {
	// Accepting the event keeps it from reaching the parent widget.
	e->accept();
}

void HistoryTreeScrollerBar::showEvent(QShowEvent *e) {
	Q_UNUSED(e);
	startHideTimer(kHideDelay);
}
