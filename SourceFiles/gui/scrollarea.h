// The scrolled container: a QScrollArea with thin overlay bars that fade, shadow strips at the
// edges, a frozen mode, kinetic touch scrolling and split content painted beside the bar.
#pragma once

#include "gui/animation.h"
#include "gui/painter.h"
#include "gui/twidget.h"
#include "style/style.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

class QTouchEvent;
class ScrollArea;

class ScrollShadow : public QWidget {
	Q_OBJECT

public:
	ScrollShadow(ScrollArea *parent, const style::flatScroll *st);

public slots:
	void changeVisibility(bool shown);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	// Not owned: the class has no destructor that would free it, so the style must outlive the
	// strip.
	const style::flatScroll *_st = nullptr;
};

// QWidget has to stay the first base, because moc needs the QObject-derived class ahead of
// Animated.
class ScrollBar : public QWidget, public Animated {
	Q_OBJECT

public:
	ScrollBar(ScrollArea *area, bool vertical, const style::flatScroll *st);

	void placeInArea();
	void scheduleHide(int64 delayMs);
	ScrollArea *area() const;
	QRect handleRect() const {
		return _handleRect;
	}

	bool animStep(double ms) override;

signals:
	void topShadowVisibility(bool shown);
	void bottomShadowVisibility(bool shown);

public slots:
	void onValueChanged();
	void updateBar(bool force = false);
	void onHideTimer();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void transition(const style::color *track, const style::color *handle);
	void sendShadows(bool top, bool bottom, bool force);

	const style::flatScroll *_st = nullptr;
	bool _vertical = true;
	bool _overBar = false;
	bool _overHandle = false;
	bool _dragging = false;
	bool _topShadowShown = false;
	bool _bottomShadowShown = false;
	QPoint _dragStartGlobal;
	QScrollBar *_target = nullptr;
	int _dragStartValue = 0;
	int _knownMaximum = 0;
	int64 _hideIn = -1;
	QTimer _hideTimer;
	anim::ColorValue _trackValue;
	anim::ColorValue _handleValue;
	QRect _handleRect;
};

// Content that paints its full width itself, the strip under the vertical bar through a companion.
class SplittedWidget : public TWidget {
	Q_OBJECT

public:
	explicit SplittedWidget(QWidget *parent);

	// One implementation serves both halves: paintingOther tells whether the companion's strip or
	// the widget itself is being painted.
	virtual void paintRegion(Painter &p, const QRegion &region, bool paintingOther) = 0;

	int otherWidth() const {
		return _otherWidth;
	}
	// Only stores the number: neither a repaint nor resizeOther() follows from here.
	void setOtherWidth(int width) {
		_otherWidth = width;
	}
	int fullWidth() const {
		return width() + _otherWidth;
	}
	// These overloads hide QWidget::update, which isn't virtual, so a call through a QWidget
	// pointer misses them. With width() 300 and _otherWidth 12 this one asks for 312 columns, 12
	// more than the widget itself has.
	void update() {
		update(0, 0, fullWidth(), height());
	}
	void update(int x, int y, int w, int h) {
		update(QRect(x, y, w, h));
	}
	void update(const QRect &r);
	void update(const QRegion &r);
	void resizeToHeight(int height);

signals:
	void resizeOther();
	// Overloaded, so a connection by function pointer has to pick one signature, for example with
	// qOverload; ScrollArea has an onUpdateOther slot to match each.
	void updateOther(const QRect &r);
	void updateOther(const QRegion &r);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	int _otherWidth = 0;
};

// Its parent is the area, not the scrolled content, so moving the content doesn't move it. Without
// Q_OBJECT it can't declare signals or slots of its own.
class SplittedWidgetOther : public TWidget {
public:
	explicit SplittedWidgetOther(ScrollArea *parent);

protected:
	void paintEvent(QPaintEvent *e) override;
};

class ScrollArea : public QScrollArea {
	Q_OBJECT

public:
	// FingerDrag is also the initial value of _kineticState, so that state alone doesn't prove a
	// finger is down.
	enum KineticState {
		FingerDrag = 0,
		Coasting = 1,
		CoastingTouched = 2,
	};

	ScrollArea(QWidget *parent, const style::flatScroll &st = st::scrollDef, bool handleTouch = true);
	~ScrollArea() override;

	// Hides QScrollArea::setWidget, which isn't virtual, as takeWidget() hides its namesake:
	// through a QScrollArea pointer the base versions run instead.
	void setWidget(QWidget *widget);
	QWidget *takeWidget();

	// Gives the stored position, not the bar's live value, so code running before the field is
	// refreshed still sees the old one.
	int scrollPosition() const {
		return _verticalPosition;
	}
	int horizontalScrollPosition() const {
		return _horizontalPosition;
	}
	int contentWidth() const;
	int contentHeight() const;
	int maxScrollPosition() const;
	int maxHorizontalScrollPosition() const;
	void updateBarColors(const style::Color &bar, const style::Color &bg, const style::Color &barOver, const style::Color &bgOver);

	ScrollBar *verticalBar() {
		return &_verticalBar;
	}
	ScrollBar *horizontalBar() {
		return &_horizontalBar;
	}
	KineticState kineticState() const {
		return _kineticState;
	}

	// Public here though protected in the Qt base classes, so other widgets can hand their events
	// to the area.
	void keyPressEvent(QKeyEvent *e) override;
	bool viewportEvent(QEvent *e) override;
	bool eventFilter(QObject *obj, QEvent *e) override;

signals:
	void scrolled();
	void scrollStarted();
	void scrollFinished();
	void geometryChanged();

public slots:
	void scrollToY(int toTop, int toBottom = -1);
	void disableScroll(bool dis);
	void onScrolled();
	void onTouchScrollTimer();
	void onResizeOther();
	void onUpdateOther(const QRect &r);
	void onUpdateOther(const QRegion &r);
	void onVerticalScroll();

protected:
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void moveEvent(QMoveEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	bool focusNextPrevChild(bool next) override;
	// Qt calls this when a scroll bar's value changes. QScrollArea's own version moves the
	// content, so without a call to it the content stays put.
	void scrollContentsBy(int dx, int dy) override;

private:
	friend class ScrollBar;

	bool touchApplies(QEvent *e, bool checkObject, QObject *obj) const;
	void handleTouchEvent(QTouchEvent *e);
	void dragFingerTo(const QPoint &p);
	bool scrollByFinger(const QPoint &delta);
	void measureVelocity();
	void clearVelocity();
	void slowDown(int64 ms);

	bool _scrollDisabled = false;
	// A copy of the style, declared ahead of the bars and shadows, which take a style pointer:
	// members are built in this order and destroyed in reverse, so the copy is ready before them
	// and outlives them.
	style::flatScroll _st;
	ScrollBar _horizontalBar;
	ScrollBar _verticalBar;
	ScrollShadow _topShadow;
	ScrollShadow _bottomShadow;
	int _horizontalPosition = 0;
	int _verticalPosition = 0;

	bool _touchEnabled = false;
	bool _fingerDragging = false;
	bool _fingerDown = false;
	QPoint _fingerStart;
	QPoint _fingerPrevious;
	QPoint _fingerPos;
	KineticState _kineticState = FingerDrag;
	bool _previousValid = false;
	bool _coastTouched = false;
	QPoint _velocity;
	// The times are unsigned: subtracting a later one from an earlier one wraps to a huge number
	// instead of going negative.
	uint64 _velocityTime = 0;
	uint64 _touchMoveTime = 0;
	uint64 _coastTime = 0;
	QTimer _coastTimer;
	bool _innerAcceptedTouch = false;
	// Null until a companion exists, so code using it has to check first.
	SplittedWidgetOther *_otherHalf = nullptr;
};
