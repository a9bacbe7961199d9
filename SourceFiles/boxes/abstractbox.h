#pragma once

// The base of every box: a panel shown over the main window's content. The box layer that shows
// it (for now the main window's plain layer, without its animations) sees the box's children
// hidden while it prepares the box and shown once the box is on screen.

#include "gui/painter.h"
#include "gui/twidget.h"
#include "style/style.h"

#include <QPixmap>

class ScrollArea;

// A widget of a layer over the main window: presses on it stay with it.
class LayeredWidget : public TWidget {
	Q_OBJECT

public:
	using TWidget::TWidget;

protected:
	void mousePressEvent(QMouseEvent *e) override;
};

class AbstractBox : public LayeredWidget {
	Q_OBJECT

public:
	explicit AbstractBox(QWidget *parent = nullptr);

	// Paints the box ground (or its prepared picture while its children are not shown yet); true
	// means the caller paints nothing more.
	bool paint(Painter &p);
	void paintTitle(Painter &p, const QString &title, const QString &additional = QString());
	// Shows the children, takes the prepared picture and hides them again until the box is shown.
	void prepareLayout();

	virtual void hideChildren();
	virtual void showChildren();
	// The keyboard focus goes where the box wants it.
	virtual void focusInner() {
	}
	// The box is on screen with its children.
	virtual void onShown() {
	}

signals:
	void closed();

public slots:
	void onClose();

protected:
	// Run by onClose() before closed() is emitted.
	virtual void onCloseClicked() {
	}

	void paintEvent(QPaintEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void showEvent(QShowEvent *e) override;

private:
	QPixmap _cache;
	bool _shownOnce = false;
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
	// The content was put into the scroll area.
	virtual void innerReady(QWidget *inner) {
	}
	ScrollArea *scrollArea() const {
		return _scroll;
	}

	void resizeEvent(QResizeEvent *e) override;

private:
	ScrollArea *_scroll = nullptr;
	int _topSkip = 0;
	int _bottomSkip = 0;
};

// A scrollable box of a list: as tall as the list, up to the box framework's height limit.
class ItemListBox : public ScrollableBox {
	Q_OBJECT

public:
	ItemListBox(const style::flatScroll &scroll, int width = int(st::boxWidth));

protected:
	void innerReady(QWidget *inner) override;
	bool eventFilter(QObject *watched, QEvent *e) override;

private:
	void fitToList(QWidget *inner);
};

// The shadow line under a box's fixed top part.
class ScrollableBoxShadow : public PlainShadow {
public:
	explicit ScrollableBoxShadow(QWidget *parent);
};
