// Pieces every text input shares: the long touch that opens the context menu, the context menu
// itself and the line-edit style that leaves all painting to the field.
#pragma once

#include <QCommonStyle>
#include <QCoreApplication>
#include <QPointer>
#include <QPoint>
#include <QTimer>

#include <functional>

class QContextMenuEvent;
class QMenu;
class QTouchEvent;
class QWidget;

// A touch held for the platform's drag start time without moving opens the context menu at its
// start point when it is lifted; a moved or short touch opens nothing.
class TouchLongPress {
public:
	using Menu = std::function<void(QContextMenuEvent *e)>;
	TouchLongPress(QWidget *owner, Menu menu);

	// Touch-screen begin, update, end and cancel events; false for any other event.
	bool handle(QEvent *e);

	bool pressed() const {
		return _press;
	}

private:
	QWidget *_owner = nullptr;
	Menu _menu;
	QTimer _timer;
	bool _press = false;
	bool _rightButton = false;
	bool _move = false;
	QPoint _start;
};

// Shows a standard context menu of an editor as the program's popup menu at a global point; the
// popup menu takes the menu and deletes both when it hides. Nothing for a null menu.
void popupInputMenu(QMenu *menu, const QPoint &globalPos);

// The style of the line-edit fields of one class: it draws no frame or panel, and the contents
// rectangle of a field of that class is the field's textRect(). One object per class, made on
// first use and owned by the application, so it never outlives it.
template <typename Field>
class InputStyle : public QCommonStyle {
public:
	static InputStyle *instance() {
		static QPointer<InputStyle> result;
		if (!result) {
			result = new InputStyle();
			result->setParent(QCoreApplication::instance());
		}
		return result;
	}

	void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
			const QWidget *widget = nullptr) const override {
	}
	QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget = nullptr) const override {
		if (element == SE_LineEditContents) {
			if (const auto field = qobject_cast<const Field *>(widget)) {
				return field->textRect();
			}
		}
		return QCommonStyle::subElementRect(element, option, widget);
	}
};
