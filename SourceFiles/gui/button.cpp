/*
 * Keeps the hover, press and disabled bits of a button in _state and emits stateChanged() with the
 * old bits once they are altered. A press sets the down bit, and its release clicks if the pointer
 * is still over the button.
 */
#include "gui/button.h"

#include <QMouseEvent>

Button::Button(QWidget *parent) : TWidget(parent) {
	qRegisterMetaType<ButtonStateChangeSource>();
}

void Button::setDisabled(bool disabled) {
	const auto old = _state;
	if (disabled && !(_state & FlagDisabled)) {
		_state |= FlagDisabled;
	} else if (!disabled && (_state & FlagDisabled)) {
		_state &= ~FlagDisabled;
	} else {
		return;
	}
	emit stateChanged(old, ButtonSourceProgram);
}

void Button::clearState() {
	const auto old = _state;
	_state = 0;
	emit stateChanged(old, ButtonSourceProgram);
}

void Button::setHovered(bool over, ButtonStateChangeSource source) {
	const auto old = _state;
	if (over && !(_state & FlagOver)) {
		_state |= FlagOver;
	} else if (!over && (_state & FlagOver)) {
		_state &= ~FlagOver;
	} else {
		return;
	}
	emit stateChanged(old, source);
}

void Button::enterEvent(QEvent *e) {
	setHovered(true, ButtonSourceHover);
	setMouseTracking(true);
	TWidget::enterEvent(e);
}

void Button::leaveEvent(QEvent *e) {
	// A leave during a press is put off: a release outside calls this again, when the down bit is
	// gone.
	if (_state & FlagDown) {
		return;
	}
	setHovered(false, ButtonSourceHover);
	setMouseTracking(false);
	TWidget::leaveEvent(e);
}

void Button::mouseMoveEvent(QMouseEvent *e) {
	setHovered(rect().contains(e->pos()), ButtonSourceHover);
}

void Button::mousePressEvent(QMouseEvent *e) {
	if (!_acceptAnyButton && !(e->buttons() & Qt::LeftButton)) {
		return;
	}
	// Without the over bit the release would not click.
	if (!(_state & FlagOver)) {
		enterEvent(nullptr);
	}
	if (!(_state & FlagDown)) {
		const auto old = _state;
		_state |= FlagDown;
		emit stateChanged(old, ButtonSourcePress);
		e->accept();
	}
}

void Button::mouseReleaseEvent(QMouseEvent *e) {
	if (!(_state & FlagDown)) {
		return;
	}
	const auto old = _state;
	_state &= ~FlagDown;
	emit stateChanged(old, ButtonSourcePress);
	// Tests the bits from before the signal, because a slot may have altered _state.
	if (old & FlagOver) {
		_modifiers = e->modifiers();
		emit clicked();
	} else {
		leaveEvent(e);
	}
}
