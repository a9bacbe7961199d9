#include "gui/inputs/input_common.h"

#include "gui/popupmenu.h"
#include "style/style.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextDocument>
#include <QTextEdit>
#include <QTouchEvent>
#include <QWidget>

TouchLongPress::TouchLongPress(QWidget *owner, Menu menu) : _owner(owner), _menu(std::move(menu)) {
	_timer.setSingleShot(true);
	QObject::connect(&_timer, &QTimer::timeout, [this] { _rightButton = true; });
}

bool TouchLongPress::handle(QEvent *e) {
	const auto type = e->type();
	if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd
		&& type != QEvent::TouchCancel) {
		return false;
	}
	const auto touch = static_cast<QTouchEvent *>(e);
	if (!touch->device() || touch->device()->type() != QTouchDevice::TouchScreen) {
		return false;
	}
	switch (type) {
	case QEvent::TouchBegin:
		if (_press || touch->touchPoints().isEmpty()) {
			break;
		}
		_timer.start(QApplication::startDragTime());
		_press = true;
		_move = _rightButton = false;
		_start = touch->touchPoints().front().screenPos().toPoint();
		break;
	case QEvent::TouchUpdate:
		if (!_press || touch->touchPoints().isEmpty()) {
			break;
		}
		if (!_move && (touch->touchPoints().front().screenPos().toPoint() - _start).manhattanLength()
				>= QApplication::startDragDistance()) {
			_move = true;
		}
		break;
	case QEvent::TouchEnd:
		if (!_press) {
			break;
		}
		if (!_move && _rightButton && _owner->window()) {
			QContextMenuEvent menu(QContextMenuEvent::Mouse, _owner->mapFromGlobal(_start), _start);
			_menu(&menu);
		}
		_timer.stop();
		_press = _move = _rightButton = false;
		break;
	case QEvent::TouchCancel:
		_press = false;
		_timer.stop();
		break;
	default:
		break;
	}
	return true;
}

void popupInputMenu(QMenu *menu, const QPoint &globalPos) {
	if (menu) {
		(new PopupMenu(menu, st::defaultPopupMenu))->popup(globalPos);
	}
}

bool controlHeld(const QKeyEvent *e) {
	return e->modifiers().testFlag(Qt::ControlModifier) || e->modifiers().testFlag(Qt::MetaModifier);
}

void correctDocumentChange(QTextDocument *document, int position, int charsRemoved, int charsAdded,
		int maxLength, const InputDocument::Corrections &corrections, bool &correcting) {
	QTextCursor(document).joinPreviousEditBlock();
	QTextCursor end(document);
	end.movePosition(QTextCursor::End);
	if (position == 0 && position + charsAdded > end.position()) {
		// A whole-document change reports more than the document holds.
		const auto k = position + charsAdded - end.position();
		if (charsRemoved >= k) {
			charsAdded -= k;
			charsRemoved -= k;
		}
	}
	charsAdded = qMax(qMin(charsAdded, end.position() - position), 0);
	if (maxLength >= 0 && end.position() > maxLength) {
		const auto over = end.position() - maxLength;
		correcting = true;
		QTextCursor cursor(document);
		if (over > charsAdded) {
			// Over the limit before this change too (it was lowered): what was added goes, and
			// the text is cut to the limit.
			if (charsAdded > 0) {
				cursor.setPosition(position);
				cursor.setPosition(position + charsAdded, QTextCursor::KeepAnchor);
				cursor.removeSelectedText();
			}
			cursor.setPosition(maxLength);
			cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
			cursor.removeSelectedText();
			position = maxLength;
			charsAdded = 0;
		} else {
			cursor.setPosition(position + charsAdded - over);
			cursor.setPosition(position + charsAdded, QTextCursor::KeepAnchor);
			cursor.removeSelectedText();
			charsAdded -= over;
		}
		correcting = false;
	}
	position -= 3;
	charsAdded += 3;
	if (position < 0) {
		charsAdded += position;
		position = 0;
	}
	if (!document->isRedoAvailable() && charsAdded > 0) {
		correcting = true;
		const auto pageSize = document->pageSize();
		InputDocument::processInsertedText(document, position, charsAdded, corrections);
		if (document->pageSize() != pageSize) {
			document->setPageSize(pageSize);
		}
		correcting = false;
	}
	QTextCursor(document).endEditBlock();
}

void moveCursorToEdge(QTextEdit *editor, QKeyEvent *e, const QTextCursor &was) {
	const auto key = e->key();
	const auto toStart = (key == Qt::Key_Up || key == Qt::Key_PageUp);
	const auto toEnd = (key == Qt::Key_Down || key == Qt::Key_PageDown);
	if ((!toStart && !toEnd) || editor->textCursor() != was) {
		return;
	}
	auto moved = was;
	const auto mode = e->modifiers().testFlag(Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
	moved.movePosition(toStart ? QTextCursor::Start : QTextCursor::End, mode);
	if (moved == was) {
		e->ignore();
	} else {
		editor->setTextCursor(moved);
	}
}
