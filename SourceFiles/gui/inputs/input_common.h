// Pieces every text input shares: the long touch that opens the context menu, the context menu
// itself and the line-edit style that leaves all painting to the field.
#pragma once

#include "gui/inputs/input_document.h"

#include <QCommonStyle>
#include <QCoreApplication>
#include <QPointer>
#include <QPoint>
#include <QTimer>

#include <functional>

class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QTextDocument;
class QTextEdit;
class QTouchEvent;
class QWidget;

// Control or, on keyboards that have it, Meta.
bool controlHeld(const QKeyEvent *e);

// Corrects a change of an editable document inside the edit block of that change, so that one
// undo takes back the change with its corrections. What was just added beyond maxLength (-1: no
// limit) goes; under a lowered limit the change also cuts the text to maxLength. Then,
// unless redo steps are available (text brought back by undo stays as it was), emoji text, the
// tilde rule and, for one-line fields, breaks are corrected from three characters before the
// change. correcting is set while the document is changed here.
void correctDocumentChange(QTextDocument *document, int position, int charsRemoved, int charsAdded,
	int maxLength, const InputDocument::Corrections &corrections, bool &correcting);

// After an editor handled Up, Down, PageUp or PageDown without moving its cursor (was): the cursor
// goes to the start or the end of the text, keeping the anchor with Shift; when it is there
// already the key is left to the parent.
void moveCursorToEdge(QTextEdit *editor, QKeyEvent *e, const QTextCursor &was);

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
