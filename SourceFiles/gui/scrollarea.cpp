#include "gui/scrollarea.h"

#include "core/settings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTouchEvent>

#include <algorithm>

namespace {

QColor colorOf(const style::color &color) {
	return color.isNull() ? QColor(Qt::transparent) : color->color;
}

QColor transparentOf(const QColor &color) {
	auto result = color;
	result.setAlpha(0);
	return result;
}

} // namespace

ScrollShadow::ScrollShadow(ScrollArea *parent, const style::flatScroll *st) : QWidget(parent), _st(st) {
	setVisible(false);
}

void ScrollShadow::changeVisibility(bool shown) {
	setVisible(shown);
}

void ScrollShadow::paintEvent(QPaintEvent *e) {
	if (!_st->shadowColor.isNull()) {
		QPainter(this).fillRect(rect(), _st->shadowColor->brush);
	}
}

ScrollBar::ScrollBar(ScrollArea *area, bool vertical, const style::flatScroll *st)
: QWidget(area)
, _st(st)
, _vertical(vertical)
, _target(vertical ? area->verticalScrollBar() : area->horizontalScrollBar())
, _knownMaximum(_target->maximum())
, _trackValue(st->hiding ? QColor(Qt::transparent) : colorOf(st->bgColor))
, _handleValue(st->hiding ? QColor(Qt::transparent) : colorOf(st->barColor)) {
	placeInArea();
	_hideTimer.setSingleShot(true);
	connect(&_hideTimer, &QTimer::timeout, this, &ScrollBar::onHideTimer);
	connect(_target, &QScrollBar::valueChanged, this, &ScrollBar::onValueChanged);
	connect(_target, &QScrollBar::rangeChanged, this, [this] { updateBar(); });
	updateBar(false);
}

ScrollArea *ScrollBar::area() const {
	return static_cast<ScrollArea *>(parentWidget());
}

void ScrollBar::placeInArea() {
	const auto a = parentWidget();
	if (_vertical) {
		setGeometry(int(a->width() - _st->width), int(_st->topSkip), int(_st->width),
			int(a->height() - _st->topSkip - _st->bottomSkip));
	} else {
		setGeometry(int(_st->topSkip), int(a->height() - _st->width),
			int(a->width() - _st->topSkip - _st->bottomSkip), int(_st->width));
	}
}

void ScrollBar::sendShadows(bool top, bool bottom, bool force) {
	if (top != _topShadowShown || force) {
		emit topShadowVisibility(_topShadowShown = top);
	}
	if (bottom != _bottomShadowShown || force) {
		emit bottomShadowVisibility(_bottomShadowShown = bottom);
	}
}

void ScrollBar::updateBar(bool force) {
	if (_target->maximum() != _knownMaximum) {
		_knownMaximum = _target->maximum();
	}
	const auto a = area();
	const auto full = qint64(_vertical ? a->contentHeight() : a->contentWidth());
	const auto len = _vertical ? height() : width();
	const auto areaSize = _vertical ? a->height() : a->width();
	const auto maximum = _vertical ? a->maxScrollPosition() : a->maxHorizontalScrollPosition();
	const auto position = _vertical ? a->scrollPosition() : a->horizontalScrollPosition();
	auto size = full ? int(qint64(len) * areaSize / full) : 0;
	if (size >= len || maximum == 0 || len < _st->minHeight) {
		if (!isHidden()) {
			hide();
		}
		if (_vertical) {
			sendShadows(_st->topShadow < 0, _st->bottomShadow < 0, force);
		}
		return;
	}
	if (size <= _st->minHeight) {
		size = int(_st->minHeight);
	}
	auto pos = maximum ? int(qint64(len - size) * position / maximum) : 0;
	pos = std::min(pos, len - size);
	const auto rect = _vertical
		? QRect(int(_st->deltaX), pos, int(width() - 2 * _st->deltaX), size)
		: QRect(pos, int(_st->deltaX), size, int(height() - 2 * _st->deltaX));
	if (rect != _handleRect) {
		_handleRect = rect;
		update();
	}
	if (_vertical) {
		const auto top = (_st->topShadow < 0) || (position > _st->topShadow);
		const auto bottom = (_st->bottomShadow < 0) || (position < maximum - _st->bottomShadow);
		sendShadows(top, bottom, force);
	}
	if (isHidden()) {
		show();
	}
}

void ScrollBar::transition(const style::color *track, const style::color *handle) {
	if (track) {
		_trackValue.start(colorOf(*track));
	}
	if (handle) {
		_handleValue.start(colorOf(*handle));
	}
	anim::startAnimation(this);
}

bool ScrollBar::animStep(double ms) {
	const auto dt = _st->duration > 0 ? ms / _st->duration : 1.;
	auto result = true;
	if (dt >= 1) {
		_trackValue.finish();
		_handleValue.finish();
		result = false;
	} else {
		_trackValue.update(dt, anim::linear);
		_handleValue.update(dt, anim::linear);
	}
	update();
	return result;
}

void ScrollBar::scheduleHide(int64 delayMs) {
	if (_hideIn < 0) {
		transition(_overBar ? &_st->bgOverColor : &_st->bgColor, _overHandle ? &_st->barOverColor : &_st->barColor);
	}
	_hideIn = delayMs;
	if (!_dragging && _hideIn >= 0) {
		_hideTimer.start(int(_hideIn));
	}
}

void ScrollBar::onHideTimer() {
	_hideIn = -1;
	_trackValue.start(transparentOf(_trackValue.current()));
	_handleValue.start(transparentOf(_handleValue.current()));
	anim::startAnimation(this);
}

void ScrollBar::onValueChanged() {
	area()->onScrolled();
	updateBar(false);
}

void ScrollBar::enterEvent(QEvent *e) {
	_hideTimer.stop();
	setMouseTracking(true);
	_overBar = true;
	transition(&_st->bgOverColor, &_st->barColor);
}

void ScrollBar::leaveEvent(QEvent *e) {
	if (!_dragging) {
		setMouseTracking(false);
		transition(&_st->bgColor, &_st->barColor);
		if (_hideIn >= 0) {
			_hideTimer.start(int(_hideIn));
		} else if (_st->hiding) {
			scheduleHide(int64(_st->hiding));
		}
	}
	_overHandle = false;
	_overBar = false;
}

void ScrollBar::mouseMoveEvent(QMouseEvent *e) {
	const auto over = _handleRect.contains(e->pos());
	if (over != _overHandle) {
		_overHandle = over;
		if (!_dragging) {
			transition(&_st->bgOverColor, over ? &_st->barOverColor : &_st->barColor);
		}
	}
	if (_dragging) {
		const auto a = area();
		const auto span = _vertical ? (a->height() - _handleRect.height()) : (a->width() - _handleRect.width());
		auto delta = 0;
		if (span > 0) {
			const auto d = e->globalPos() - _dragStartGlobal;
			delta = _vertical
				? int(qint64(d.y()) * a->maxScrollPosition() / span)
				: int(qint64(d.x()) * a->maxHorizontalScrollPosition() / span);
		}
		_target->setValue(_dragStartValue + delta);
	}
}

void ScrollBar::mousePressEvent(QMouseEvent *e) {
	if (!width() || !height()) {
		return;
	}
	_dragStartGlobal = e->globalPos();
	_dragging = true;
	if (_overHandle) {
		_dragStartValue = _target->value();
	} else {
		const auto p = _vertical ? e->pos().y() : e->pos().x();
		const auto len = _vertical ? height() : width();
		const auto from = (p <= _st->topSkip) ? 0 : int(p - _st->topSkip);
		const auto length = (len <= _st->topSkip + _st->bottomSkip) ? 1 : int(len - _st->topSkip - _st->bottomSkip);
		const auto maximum = _vertical ? area()->maxScrollPosition() : area()->maxHorizontalScrollPosition();
		_dragStartValue = int(qint64(from) * maximum / length);
		_target->setValue(_dragStartValue);
		_overHandle = true;
		transition(&_st->bgOverColor, &_st->barOverColor);
	}
	emit area()->scrollStarted();
}

void ScrollBar::mouseReleaseEvent(QMouseEvent *e) {
	if (_dragging) {
		_dragging = false;
		auto changed = false;
		if (!_overHandle && (!_overBar || _hideIn != 0)) {
			_handleValue.start(colorOf(_st->barColor));
			changed = true;
		}
		if (!_overBar) {
			if (_hideIn != 0) {
				_trackValue.start(colorOf(_st->bgColor));
				changed = true;
			}
			if (_hideIn >= 0) {
				_hideTimer.start(int(_hideIn));
			}
		}
		if (changed) {
			anim::startAnimation(this);
		}
		emit area()->scrollFinished();
	}
	if (!_overBar) {
		setMouseTracking(false);
	}
}

void ScrollBar::resizeEvent(QResizeEvent *e) {
	updateBar(false);
}

void ScrollBar::paintEvent(QPaintEvent *e) {
	if (!_handleRect.width() && !_handleRect.height()) {
		hide();
		return;
	}
	if (!_trackValue.current().alpha() && !_handleValue.current().alpha()) {
		return;
	}
	QPainter p(this);
	p.setPen(Qt::NoPen);
	const auto dx = int(_st->deltaX);
	const auto track = _vertical ? rect().marginsRemoved(QMargins(dx, 0, dx, 0)) : rect().marginsRemoved(QMargins(0, dx, 0, dx));
	if (_st->round) {
		p.setRenderHint(QPainter::Antialiasing);
		p.setBrush(_trackValue.current());
		p.drawRoundedRect(track, _st->round, _st->round);
		p.setBrush(_handleValue.current());
		p.drawRoundedRect(_handleRect, _st->round, _st->round);
	} else {
		p.fillRect(track, _trackValue.current());
		p.fillRect(_handleRect, _handleValue.current());
	}
}

SplittedWidget::SplittedWidget(QWidget *parent) : TWidget(parent) {
	setAttribute(Qt::WA_OpaquePaintEvent);
}

void SplittedWidget::update(const QRect &r) {
	TWidget::update(r.intersected(rect()));
	emit updateOther(r.translated(-width(), 0));
}

void SplittedWidget::update(const QRegion &r) {
	TWidget::update(r.intersected(rect()));
	emit updateOther(r.translated(-width(), 0));
}

void SplittedWidget::resizeToHeight(int height) {
	resize(width(), height);
	emit resizeOther();
}

void SplittedWidget::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paintRegion(p, e->region(), false);
}

SplittedWidgetOther::SplittedWidgetOther(ScrollArea *parent) : TWidget(parent) {
}

void SplittedWidgetOther::paintEvent(QPaintEvent *e) {
	const auto area = static_cast<ScrollArea *>(parentWidget());
	const auto content = qobject_cast<SplittedWidget *>(area->widget());
	if (!content) {
		return;
	}
	Painter p(this);
	p.translate(-content->width(), 0);
	content->paintRegion(p, e->region().translated(content->width(), 0), true);
}

ScrollArea::ScrollArea(QWidget *parent, const style::flatScroll &st, bool handleTouch)
: QScrollArea(parent)
, _st(st)
, _horizontalBar(this, false, &_st)
, _verticalBar(this, true, &_st)
, _topShadow(this, &_st)
, _bottomShadow(this, &_st)
, _touchEnabled(handleTouch) {
	setLayoutDirection(cLangDir());
	connect(&_verticalBar, &ScrollBar::topShadowVisibility, &_topShadow, &ScrollShadow::changeVisibility);
	connect(&_verticalBar, &ScrollBar::bottomShadowVisibility, &_bottomShadow, &ScrollShadow::changeVisibility);
	_verticalBar.updateBar(true);
	setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setFrameStyle(QFrame::NoFrame | QFrame::Plain);
	viewport()->setAutoFillBackground(false);
	_horizontalPosition = horizontalScrollBar()->value();
	_verticalPosition = verticalScrollBar()->value();
	if (_touchEnabled) {
		viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
		_coastTimer.setSingleShot(false);
		connect(&_coastTimer, &QTimer::timeout, this, &ScrollArea::onTouchScrollTimer);
	}
}

ScrollArea::~ScrollArea() {
	takeWidget();
}

int ScrollArea::contentWidth() const {
	const auto w = widget();
	return w ? std::max(w->width(), width()) : width();
}

int ScrollArea::contentHeight() const {
	const auto w = widget();
	return w ? std::max(w->height(), height()) : height();
}

int ScrollArea::maxScrollPosition() const {
	return contentHeight() - height();
}

int ScrollArea::maxHorizontalScrollPosition() const {
	return contentWidth() - width();
}

void ScrollArea::updateBarColors(const style::Color &bar, const style::Color &bg, const style::Color &barOver, const style::Color &bgOver) {
	_st.barColor = bar;
	_st.bgColor = bg;
	_st.barOverColor = barOver;
	_st.bgOverColor = bgOver;
	_horizontalBar.update();
	_verticalBar.update();
}

void ScrollArea::setWidget(QWidget *w) {
	const auto splitted = qobject_cast<SplittedWidget *>(w);
	if (widget() && _touchEnabled) {
		widget()->removeEventFilter(this);
		if (!_innerAcceptedTouch) {
			widget()->setAttribute(Qt::WA_AcceptTouchEvents, false);
		}
	}
	if (_otherHalf && !splitted) {
		delete _otherHalf;
		_otherHalf = nullptr;
		disconnect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollArea::onVerticalScroll);
	} else if (!_otherHalf && splitted) {
		_otherHalf = new SplittedWidgetOther(this);
		_otherHalf->setAttribute(Qt::WA_OpaquePaintEvent);
		_otherHalf->resize(_verticalBar.width(), _otherHalf->height());
		connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollArea::onVerticalScroll);
		_horizontalBar.raise();
		_verticalBar.raise();
	}
	QScrollArea::setWidget(w);
	if (!w) {
		return;
	}
	w->setAutoFillBackground(false);
	if (_touchEnabled) {
		w->installEventFilter(this);
		_innerAcceptedTouch = w->testAttribute(Qt::WA_AcceptTouchEvents);
		w->setAttribute(Qt::WA_AcceptTouchEvents);
	}
	if (splitted) {
		splitted->setOtherWidth(_verticalBar.width());
		w->setGeometry(0, 0, width() - splitted->otherWidth(), w->height());
		connect(splitted, &SplittedWidget::resizeOther, this, &ScrollArea::onResizeOther);
		connect(splitted, qOverload<const QRect &>(&SplittedWidget::updateOther), this, qOverload<const QRect &>(&ScrollArea::onUpdateOther));
		connect(splitted, qOverload<const QRegion &>(&SplittedWidget::updateOther), this, qOverload<const QRegion &>(&ScrollArea::onUpdateOther));
		onResizeOther();
		splitted->update();
	}
}

QWidget *ScrollArea::takeWidget() {
	if (_otherHalf) {
		delete _otherHalf;
		_otherHalf = nullptr;
		disconnect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollArea::onVerticalScroll);
	}
	if (widget() && _touchEnabled) {
		widget()->removeEventFilter(this);
	}
	return QScrollArea::takeWidget();
}

void ScrollArea::onScrolled() {
	ensureWidgetResized(widget());
	auto changed = false;
	const auto horizontal = horizontalScrollBar()->value();
	if (horizontal != _horizontalPosition) {
		if (_scrollDisabled) {
			horizontalScrollBar()->setValue(_horizontalPosition);
		} else {
			_horizontalPosition = horizontal;
			if (_st.hiding) {
				_horizontalBar.scheduleHide(int64(_st.hiding));
			}
			changed = true;
		}
	}
	const auto vertical = verticalScrollBar()->value();
	if (vertical != _verticalPosition) {
		if (_scrollDisabled) {
			verticalScrollBar()->setValue(_verticalPosition);
		} else {
			_verticalPosition = vertical;
			if (_st.hiding) {
				_verticalBar.scheduleHide(int64(_st.hiding));
			}
			changed = true;
		}
	}
	if (changed) {
		emit scrolled();
	}
}

void ScrollArea::disableScroll(bool dis) {
	_scrollDisabled = dis;
	if (dis && _st.hiding) {
		_horizontalBar.scheduleHide(0);
		_verticalBar.scheduleHide(0);
	}
}

void ScrollArea::scrollContentsBy(int dx, int dy) {
	if (!_scrollDisabled) {
		QScrollArea::scrollContentsBy(dx, dy);
	}
}

void ScrollArea::scrollToY(int toTop, int toBottom) {
	ensureWidgetResized(widget());
	toTop = std::clamp(toTop, 0, std::max(maxScrollPosition(), 0));
	const auto current = scrollPosition();
	const auto h = height();
	auto target = toTop;
	if (toBottom >= 0 && toTop >= current) {
		toBottom = std::max(toBottom, toTop);
		if (toBottom <= current + h) {
			return;
		}
		target = std::min(toBottom - h, toTop);
		if (target == current) {
			return;
		}
	}
	verticalScrollBar()->setValue(target);
}

void ScrollArea::resizeEvent(QResizeEvent *e) {
	QScrollArea::resizeEvent(e);
	_horizontalBar.placeInArea();
	_verticalBar.placeInArea();
	const auto top = std::abs(int(_st.topShadow));
	const auto bottom = std::abs(int(_st.bottomShadow));
	_topShadow.setGeometry(0, 0, width(), top);
	_bottomShadow.setGeometry(0, height() - bottom, width(), bottom);
	if (const auto splitted = qobject_cast<SplittedWidget *>(widget())) {
		splitted->resize(width() - splitted->otherWidth(), splitted->height());
		if (_otherHalf) {
			_otherHalf->move(splitted->width(), splitted->y());
		}
	}
	emit geometryChanged();
}

void ScrollArea::moveEvent(QMoveEvent *e) {
	QScrollArea::moveEvent(e);
	emit geometryChanged();
}

void ScrollArea::keyPressEvent(QKeyEvent *e) {
	if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && (e->modifiers() & Qt::AltModifier)) {
		e->ignore();
	} else {
		QAbstractScrollArea::keyPressEvent(e);
	}
}

bool ScrollArea::focusNextPrevChild(bool next) {
	return QWidget::focusNextPrevChild(next);
}

void ScrollArea::enterEvent(QEvent *e) {
	if (_scrollDisabled) {
		return;
	}
	if (_st.hiding) {
		_horizontalBar.scheduleHide(int64(_st.hiding));
		_verticalBar.scheduleHide(int64(_st.hiding));
	}
	if (const auto parent = qobject_cast<TWidget *>(parentWidget())) {
		parent->mouseLeftToChild(e);
	}
}

void ScrollArea::leaveEvent(QEvent *e) {
	if (_st.hiding) {
		_horizontalBar.scheduleHide(0);
		_verticalBar.scheduleHide(0);
	}
	if (const auto parent = qobject_cast<TWidget *>(parentWidget())) {
		parent->mouseEnteredFromChild(e);
	}
}

void ScrollArea::onResizeOther() {
	if (_otherHalf && widget()) {
		_otherHalf->resize(_otherHalf->width(), widget()->height());
	}
}

void ScrollArea::onUpdateOther(const QRect &r) {
	if (_otherHalf) {
		_otherHalf->update(r.intersected(_otherHalf->rect()));
	}
}

void ScrollArea::onUpdateOther(const QRegion &r) {
	if (_otherHalf) {
		_otherHalf->update(r.intersected(_otherHalf->rect()));
	}
}

void ScrollArea::onVerticalScroll() {
	if (_otherHalf && widget()) {
		_otherHalf->move(_otherHalf->x(), widget()->y());
	}
}

bool ScrollArea::touchApplies(QEvent *e, bool checkObject, QObject *obj) const {
	const auto type = e->type();
	if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd && type != QEvent::TouchCancel) {
		return false;
	}
	const auto touch = static_cast<QTouchEvent *>(e);
	if (!_touchEnabled || !touch->device() || touch->device()->type() != QTouchDevice::TouchScreen) {
		return false;
	}
	if (checkObject && obj != widget()) {
		return false;
	}
	if (type == QEvent::TouchBegin && widget() && !touch->touchPoints().isEmpty()) {
		const auto local = widget()->mapFromGlobal(touch->touchPoints().front().screenPos().toPoint());
		if (widget()->childAt(local)) {
			return false;
		}
	}
	return true;
}

bool ScrollArea::eventFilter(QObject *obj, QEvent *e) {
	const auto result = QScrollArea::eventFilter(obj, e);
	if (touchApplies(e, true, obj)) {
		handleTouchEvent(static_cast<QTouchEvent *>(e));
		return true;
	}
	return result;
}

bool ScrollArea::viewportEvent(QEvent *e) {
	if (touchApplies(e, false, nullptr)) {
		handleTouchEvent(static_cast<QTouchEvent *>(e));
		return true;
	}
	return QAbstractScrollArea::viewportEvent(e);
}

void ScrollArea::handleTouchEvent(QTouchEvent *e) {
	const auto &points = e->touchPoints();
	if (!points.isEmpty()) {
		_fingerPrevious = _fingerPos;
		_fingerPos = points.front().screenPos().toPoint();
	}
	switch (e->type()) {
	case QEvent::TouchBegin:
		if (_fingerDown || points.isEmpty()) {
			return;
		}
		_fingerDown = true;
		if (_kineticState == Coasting) {
			_kineticState = CoastingTouched;
			_coastTouched = true;
			_touchMoveTime = getms();
			measureVelocity();
		} else {
			_fingerDragging = false;
		}
		_fingerPrevious = _fingerStart = _fingerPos;
		break;
	case QEvent::TouchUpdate:
		if (!_fingerDown) {
			return;
		}
		if (!_fingerDragging && (_fingerPos - _fingerStart).manhattanLength() >= QApplication::startDragDistance()) {
			_fingerDragging = true;
			measureVelocity();
		}
		if (_fingerDragging) {
			if (_kineticState == FingerDrag) {
				dragFingerTo(_fingerPos);
			} else if (_kineticState == CoastingTouched) {
				measureVelocity();
				_touchMoveTime = getms();
				if (_velocity.isNull()) {
					_kineticState = FingerDrag;
				}
			}
		}
		break;
	case QEvent::TouchEnd:
		if (!_fingerDown) {
			return;
		}
		_fingerDown = false;
		if (_fingerDragging) {
			if (_kineticState == FingerDrag) {
				_kineticState = Coasting;
				_previousValid = false;
				_coastTimer.start(15);
				_coastTime = getms();
			} else if (_kineticState == Coasting) {
				_kineticState = FingerDrag;
				_fingerDragging = false;
				clearVelocity();
			} else {
				_kineticState = Coasting;
				_coastTouched = false;
				_previousValid = false;
			}
		}
		break;
	case QEvent::TouchCancel:
		_fingerDown = false;
		_fingerDragging = false;
		_kineticState = FingerDrag;
		break;
	default: break;
	}
}

void ScrollArea::dragFingerTo(const QPoint &p) {
	_fingerPos = p;
	scrollByFinger(_fingerPos - _fingerPrevious);
	measureVelocity();
}

bool ScrollArea::scrollByFinger(const QPoint &delta) {
	const auto current = scrollPosition();
	const auto next = std::clamp(current - delta.y(), 0, std::max(maxScrollPosition(), 0));
	if (next == current) {
		return false;
	}
	scrollToY(next);
	return true;
}

void ScrollArea::measureVelocity() {
	const auto now = getms();
	if (_previousValid) {
		const auto elapsed = int(now - _velocityTime);
		if (elapsed) {
			const auto factor = 1000 / elapsed;
			auto nx = (_fingerPos.x() - _fingerPrevious.x()) * factor;
			auto ny = (_fingerPos.y() - _fingerPrevious.y()) * factor;
			if (std::abs(nx) <= 3) {
				nx = 0;
			}
			if (std::abs(ny) <= 3) {
				ny = 0;
			}
			if (_kineticState == Coasting) {
				const auto ox = _velocity.x(), oy = _velocity.y();
				if ((oy <= 0 && ny <= 0) || (oy >= 0 && ny >= 0 && ox <= 0 && nx <= 0) || (ox >= 0 && nx >= 0)) {
					_velocity = QPoint(std::clamp(ox + nx / 4, -4000, 4000), std::clamp(oy + ny / 4, -4000, 4000));
				} else {
					_velocity = QPoint();
				}
			} else if (!_velocity.isNull()) {
				_velocity = QPoint(std::clamp(_velocity.x() / 4 + nx * 3 / 4, -2500, 2500),
					std::clamp(_velocity.y() / 4 + ny * 3 / 4, -2500, 2500));
			} else {
				_velocity = QPoint(nx, ny);
			}
		}
	} else {
		_previousValid = true;
	}
	_velocityTime = now;
	_fingerPrevious = _fingerPos;
}

void ScrollArea::clearVelocity() {
	_velocity = QPoint();
	_previousValid = false;
}

void ScrollArea::onTouchScrollTimer() {
	const auto now = getms();
	if (_kineticState == CoastingTouched && _coastTouched && now - _touchMoveTime > 40) {
		_kineticState = FingerDrag;
		clearVelocity();
	} else if (_kineticState == Coasting || _kineticState == CoastingTouched) {
		const auto elapsed = int64(now - _coastTime);
		const auto delta = QPoint(qRound(_velocity.x() * elapsed / 1000.), qRound(_velocity.y() * elapsed / 1000.));
		const auto moved = scrollByFinger(delta);
		if (_velocity.isNull() || !moved) {
			_kineticState = FingerDrag;
			_fingerDragging = false;
			_coastTimer.stop();
		} else {
			_coastTime = now;
		}
		slowDown(elapsed);
	}
}

void ScrollArea::slowDown(int64 ms) {
	const auto step = [&](int c) {
		return (c > 0) ? int(std::max<int64>(0, c - ms)) : int(std::min<int64>(0, c + ms));
	};
	_velocity = QPoint(step(_velocity.x()), step(_velocity.y()));
}
