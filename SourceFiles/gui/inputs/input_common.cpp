#include "gui/inputs/input_common.h"

#include "gui/popupmenu.h"
#include "style/style.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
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
