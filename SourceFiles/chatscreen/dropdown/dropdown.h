#pragma once

// Drop-down panels of the chat screen: a floating stack of buttons that fades in while the pointer
// rests on its trigger, and the drop areas shown while files are dragged over the chat.

#include "gui/animation.h"
#include "gui/boxshadow.h"
#include "gui/button.h"
#include "gui/twidget.h"
#include "style/style.h"

#include <QTimer>
#include <QVector>

class IconedButton;
class QMimeData;

class Dropdown : public TWidget, public Animated {
	Q_OBJECT

public:
	Dropdown(QWidget *parent, const style::dropdown &st = st::dropdownDef);

	// Takes the button over (it becomes a child of the panel) and returns it.
	IconedButton *addButton(IconedButton *button);
	// Re-stacks after the owner hid or showed buttons.
	void relayoutButtons();
	// Hides at once, without a fade and without hiding().
	void hideNow();
	// Whether a rectangle in global coordinates lies on the shown panel's buttons.
	bool overlaps(const QRect &globalRect) const;

	bool eventFilter(QObject *obj, QEvent *e) override;
	bool animStep(double ms) override;

	int selectedIndex() const { return _selected; }
	bool isHiding() const { return _hiding; }
	double opacity() const { return _opacity.current(); }

signals:
	void hiding();

public slots:
	void showStart();
	void hideStart();
	void hideFinish();
	void buttonStateChanged(int oldState, ButtonStateChangeSource source);

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void clearButtons();
	void buttonEntered();
	void buttonLeft();
	int innerWidth() const;

	QVector<IconedButton*> _buttons;
	int _selected = -1;
	const style::dropdown &_st;
	int _width = 0;
	int _height = 0;
	bool _hiding = false;
	anim::FloatValue _opacity;
	QTimer _hideTimer;
	BoxShadow _shadow;
};

// A card with two lines of text over the chat screen that accepts a drop of what is dragged.
class DragArea : public TWidget, public Animated {
	Q_OBJECT

public:
	explicit DragArea(QWidget *parent);

	void setText(const QString &title, const QString &subtitle);
	void enterArea() { showStart(); }
	void leaveArea() { hideStart(); }
	void hideNow();
	bool overlaps(const QRect &globalRect) const;
	bool animStep(double ms) override;

	bool isInside() const { return _inside; }
	bool isHiding() const { return _hiding; }
	double opacity() const { return _opacity.current(); }
	QColor textColor() const { return _color.current(); }

signals:
	void dropped(const QMimeData *data);

public slots:
	void showStart();
	void hideStart();
	void hideFinish();

protected:
	void mouseMoveEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void dragEnterEvent(QDragEnterEvent *e) override;
	void dragMoveEvent(QDragMoveEvent *e) override;
	void dragLeaveEvent(QDragLeaveEvent *e) override;
	void dropEvent(QDropEvent *e) override;

private:
	QRect card() const;
	void setInside(bool inside);
	void passToParent(QEvent *e);

	bool _hiding = false;
	bool _inside = false;
	anim::FloatValue _opacity;
	anim::ColorValue _color;
	BoxShadow _shadow;
	QString _title;
	QString _subtitle;
};
