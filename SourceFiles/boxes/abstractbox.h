#pragma once

// The base of every box and the boxes with scrolled content. A box builds its children, sets its
// height limit and calls prepareLayout() last; the box layer (layerwidget.h) then steps its fade,
// lays it out in the window and deletes it after it emitted closed().

#include "gui/animation.h"
#include "gui/button.h"
#include "gui/layeredwidget.h"
#include "gui/painter.h"
#include "gui/twidget.h"
#include "style/style.h"

#include <QPixmap>

class ImageButton;
class ScrollArea;

class BlueTitleClose;
class BlueTitleShadow;

class AbstractBox : public LayeredWidget {
	Q_OBJECT

public:
	explicit AbstractBox(int width = int(st::boxWidth));

	void animStep(double dt) override;
	void onParentResize() override;
	void beginHide() override;

	// Paints the box ground, or the cached picture during a fade; true: the caller paints no more.
	bool paint(Painter &p);
	void paintTitle(Painter &p, const QString &title, const QString &additional = QString());
	// Caches the box with its children for the show fade and hides them until the fade ends.
	void prepareLayout();
	void setMaxHeight(int maxHeight);
	void resizeMaxHeight(int newWidth, int maxHeight);
	// The smaller of the height limit and the window height less the box margins.
	int computeHeight() const;
	void setBlueTitle(bool blue);
	// Takes effect only before setBlueTitle.
	void setClosable(bool closable);

	virtual void hideChildren();
	virtual void showChildren();
	// The box is shown with its children (the show fade ended).
	virtual void onShown();

	int maxHeight() const {
		return _maxHeight;
	}
	bool isHiding() const {
		return _hiding;
	}
	double fadeOpacity() const {
		return _opacity.current();
	}
	bool hasCache() const {
		return !_cache.isNull();
	}
	ImageButton *closeButton() const {
		return _closeButton;
	}

public slots:
	void onClose();

protected:
	// Runs in onClose() before closed() is emitted.
	virtual void onCloseClicked() {
	}

	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void showEvent(QShowEvent *e) override;

private:
	bool inLayer() const;

	int _maxHeight = 0;
	bool _hiding = false;
	QPixmap _cache;
	anim::FloatValue _opacity;
	bool _blueTitle = false;
	BlueTitleClose *_blueClose = nullptr;
	BlueTitleShadow *_blueShadow = nullptr;
	ImageButton *_closeButton = nullptr;
	bool _closable = true;
	bool _shownOnce = false;
};

// The close cross of a blue title bar, fading to white under the mouse.
class BlueTitleClose : public Button {
	Q_OBJECT

public:
	explicit BlueTitleClose(QWidget *parent);

	bool animStep_over(double ms);

public slots:
	void onStateChange(int oldState, ButtonStateChangeSource source);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QRect iconRect() const;

	anim::ColorValue a_iconFg;
	Animation _a_over;
	QPixmap _cross;
};

// The shadow line under a blue title bar.
class BlueTitleShadow : public TWidget {
public:
	using TWidget::TWidget;

protected:
	void paintEvent(QPaintEvent *e) override;
};

// A box whose content scrolls between a top and a bottom skip, at the box's full width.
class ScrollableBox : public AbstractBox {
	Q_OBJECT

public:
	ScrollableBox(const style::flatScroll &scroll, int width = int(st::boxWidth));
	~ScrollableBox() override;

	void hideChildren() override;
	void showChildren() override;

protected:
	// The box owns inner from then on.
	void init(QWidget *inner, int bottomSkip = int(st::boxScrollSkip), int topSkip = int(st::boxTitleHeight));
	void setTopSkip(int topSkip);
	ScrollArea *scrollArea() const {
		return _scroll;
	}

	void resizeEvent(QResizeEvent *e) override;

private:
	ScrollArea *_scroll = nullptr;
	QWidget *_inner = nullptr;
	int _topSkip = 0;
	int _bottomSkip = 0;
};

// A scrollable box of a list, as high as the list height limit allows.
class ItemListBox : public ScrollableBox {
	Q_OBJECT

public:
	ItemListBox(const style::flatScroll &scroll, int width = int(st::boxWidth));
};

// Two scrolled lists, one above the other, each in half of the box.
class DoubleScrollableBox : public AbstractBox {
	Q_OBJECT

public:
	DoubleScrollableBox(const style::flatScroll &scroll, int width = int(st::boxWidth));
	~DoubleScrollableBox() override;

	void hideChildren() override;
	void showChildren() override;

protected:
	// secondTopSkip 0: the second list uses topSkip too.
	void init(QWidget *inner1, QWidget *inner2, int bottomSkip = int(st::boxScrollSkip),
		int topSkip = int(st::boxTitleHeight), int secondTopSkip = 0);
	ScrollArea *firstScrollArea() const {
		return _scroll1;
	}
	ScrollArea *secondScrollArea() const {
		return _scroll2;
	}

	void resizeEvent(QResizeEvent *e) override;

	ScrollArea *_scroll1 = nullptr;
	ScrollArea *_scroll2 = nullptr;
	QWidget *_inner1 = nullptr;
	QWidget *_inner2 = nullptr;
	int _topSkip = 0;
	int _bottomSkip = 0;
	int _secondTopSkip = 0;
};

class DoubleItemListBox : public DoubleScrollableBox {
	Q_OBJECT

public:
	DoubleItemListBox(const style::flatScroll &scroll, int width = int(st::boxWidth));
};

// Two scrolled lists at places the subclass gives.
class GroupGroupingItemListBox : public DoubleScrollableBox {
	Q_OBJECT

public:
	GroupGroupingItemListBox(const style::flatScroll &scroll, int width = int(st::boxWidth));

	// Stored only; the next layout uses them.
	void setFirstGeometry(int top, int height);
	void setSecondGeometry(int top, int height);

protected:
	void resizeEvent(QResizeEvent *e) override;

private:
	int _firstTop = 0;
	int _secondTop = 0;
	int _firstHeight = 0;
	int _secondHeight = 0;
};

// Two scrolled lists in one place, one per tab; the first shows, switching is the subclass's work.
class TwoTagScrollableBox : public AbstractBox {
	Q_OBJECT

public:
	TwoTagScrollableBox(const style::flatScroll &scroll, int width = int(st::boxWidth));
	~TwoTagScrollableBox() override;

	void hideChildren() override;
	void showChildren() override;

protected:
	void init(QWidget *inner1, QWidget *inner2, int bottomSkip = int(st::boxScrollSkip),
		int topSkip = int(st::boxTitleHeight));
	// Stored only; the next layout uses them.
	void setFirstSkips(int bottomSkip, int topSkip);
	void setSecondSkips(int bottomSkip, int topSkip);
	ScrollArea *firstScrollArea() const {
		return _scroll1;
	}
	ScrollArea *secondScrollArea() const {
		return _scroll2;
	}

	void resizeEvent(QResizeEvent *e) override;

private:
	ScrollArea *_scroll1 = nullptr;
	ScrollArea *_scroll2 = nullptr;
	QWidget *_inner1 = nullptr;
	QWidget *_inner2 = nullptr;
	int _firstTopSkip = 0;
	int _secondTopSkip = 0;
	int _firstBottomSkip = 0;
	int _secondBottomSkip = 0;
};

// The thin line a scrollable box draws between its list and its buttons.
class ScrollableBoxShadow : public PlainShadow {
public:
	explicit ScrollableBoxShadow(QWidget *parent);
};
