// The program's context menu: a frameless translucent window with a drop shadow listing actions
// and separators, child menus, mouse and keyboard navigation, a fade-out, and self-deletion.
#pragma once

#include "gui/animation.h"
#include "gui/boxshadow.h"
#include "gui/twidget.h"
#include "style/style.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QVector>

class PopupMenu : public TWidget {
	Q_OBJECT

public:
	enum InputSource {
		FromMouse = 0,
		FromKeyboard = 1,
	};

	explicit PopupMenu(const style::PopupMenu &st = st::defaultPopupMenu);
	PopupMenu(QMenu *menu, const style::PopupMenu &st = st::defaultPopupMenu);
	~PopupMenu() override;

	QAction *addAction(const QString &text, const QObject *receiver, const char *member);
	QAction *addAction(QAction *action);
	QVector<QAction *> &actions() {
		return _actions;
	}

	void popup(const QPoint &globalPos);
	void openAt(const QPoint &globalPos, PopupMenu *parent, InputSource source);
	void closeMenu(bool fast);
	void setSelfDeleting(bool selfDeleting) {
		_selfDeleting = selfDeleting;
	}

	int selectedIndex() const {
		return _selected;
	}
	int openChildIndex() const {
		return _openChild;
	}
	PopupMenu *childMenu(int index) const {
		return _children.value(index);
	}
	const QStringList &texts() const {
		return _texts;
	}
	const QStringList &shortcutTexts() const {
		return _shortcutTexts;
	}
	QMargins shadowMargins() const {
		return _margins;
	}

	bool animStep_hide(double ms);

public slots:
	void actionChanged();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void focusOutEvent(QFocusEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void hideEvent(QHideEvent *e) override;

private:
	void initWindow();
	int measureAction(QAction *action, int index, int width);
	void resetItems();
	void clearItems(bool force = false);
	void selectUnderMouse();
	void activateSelected(InputSource source);
	void openChildMenu(InputSource source);
	void setSelectedIndex(int index);
	int itemTop(int index) const;
	int rowHeight(int index) const;
	void repaintSelected();
	void onChildClosing(PopupMenu *child);
	void finishHide();
	QRect selectionArea() const;

	const style::PopupMenu &_st;
	QMenu *_menu = nullptr;
	QVector<QAction *> _actions;
	QVector<PopupMenu *> _children;
	PopupMenu *_parent = nullptr;
	QStringList _texts;
	QStringList _shortcutTexts;
	int _itemHeight = 0;
	int _separatorHeight = 0;
	QRect _inner;
	QMargins _margins;
	QPoint _mouse;
	bool _mouseSelection = false;
	BoxShadow _shadow;
	int _selected = -1;
	int _openChild = -1;
	QPixmap _cache;
	// What lies under the menu, where the desktop does not blend see-through windows.
	QPixmap _behind;
	anim::FloatValue _opacity;
	Animation _hideAnimation;
	bool _selfDeleting = true;
	bool _triggering = false;
	bool _deletePending = false;
};
