/*
 * Runs two fading widgets: a stack of buttons that opens from a trigger, and a card that takes
 * drops. In both, showStart and hideStart set _hiding and an opacity target and start the
 * animation, animStep moves towards the target, and hideFinish hides the widget once a fade-out
 * ends. The button panel watches its trigger through eventFilter; trigger and panel share one
 * single-shot timer, so entering either cancels a pending hide. Keyboard and pointer share one
 * _selected index. The drop card fades its text colour on the same clock as its opacity.
 */
#include "chatscreen/dropdown/dropdown.h"

#include "gui/iconbutton.h"
#include "gui/painter.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextOption>

namespace {

// The panel stays this long after the pointer left it.
constexpr int kLeavePanelHideMs = 300;

} // namespace

Dropdown::Dropdown(QWidget *parent, const style::dropdown &st)
: TWidget(parent)
, _st(st)
, _opacity(0)
, _shadow(st.shadow) {
	// Gives _width and _height their first values; addButton grows them from there.
	clearButtons();
	_hideTimer.setSingleShot(true);
	connect(&_hideTimer, SIGNAL(timeout()), this, SLOT(hideStart()));
}

int Dropdown::innerWidth() const {
	return _width - _st.padding.left() - _st.padding.right();
}

// Leaves the height at just the two paddings, which addButton reads as a sign that no visible
// button was added yet.
void Dropdown::clearButtons() {
	_width = qMax(_st.padding.left() + _st.padding.right(), int(_st.width));
	_height = _st.padding.top() + _st.padding.bottom();
	for (const auto button : qAsConst(_buttons)) {
		delete button;
	}
	_buttons.clear();
	resize(_width, _height);
	_selected = -1;
}

IconedButton *Dropdown::addButton(IconedButton *button) {
	button->setParent(this);
	const auto w = _st.padding.left() + _st.padding.right() + button->width();
	// A wider button widens the whole stack, so the earlier ones are stretched and the new one
	// already fits. With side paddings of 10 and _width 120, a button 130 wide gives 150 and an
	// inner width of 130.
	if (w > _width) {
		_width = w;
		for (const auto other : qAsConst(_buttons)) {
			other->resize(innerWidth(), other->height());
		}
	} else {
		button->resize(innerWidth(), button->height());
	}
	if (!button->isHidden()) {
		// The border stands between visible buttons, so the first adds none. With paddings of 10,
		// border 1 and two buttons of 40, the height goes 20, 60, 101.
		if (_height > _st.padding.top() + _st.padding.bottom()) {
			_height = int(_height + _st.border);
		}
		_height += button->height();
	}
	_buttons.push_back(button);
	connect(button, SIGNAL(stateChanged(int, ButtonStateChangeSource)), this,
		SLOT(buttonStateChanged(int, ButtonStateChangeSource)));
	resize(_width, _height);
	return button;
}

void Dropdown::resizeEvent(QResizeEvent *e) {
	auto top = double(_st.padding.top());
	for (const auto button : qAsConst(_buttons)) {
		if (!button->isHidden()) {
			button->move(_st.padding.left(), int(top));
			top = int(top + button->height() + _st.border);
		}
	}
}

void Dropdown::relayoutButtons() {
	auto top = _st.padding.top();
	for (const auto button : qAsConst(_buttons)) {
		if (!button->isHidden()) {
			button->move(_st.padding.left(), top);
			if (button->width() != innerWidth()) {
				button->resize(innerWidth(), button->height());
			}
			top = int(top + button->height() + _st.border);
		}
	}
	// The loop adds a border after each visible button, so the last one comes off again. From a
	// top padding of 10, two buttons of 40 and border 1 bring top to 92, of which 91 counts.
	const auto b = (top > _st.padding.top()) ? _st.border : 0.;
	_height = int(_st.padding.bottom() + top - b);
	resize(_width, _height);
}

void Dropdown::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (isRunning()) {
		p.setOpacity(_opacity.current());
	}
	const QRect inner(_st.padding.left(), _st.padding.top(), innerWidth(), _height - _st.padding.top() - _st.padding.bottom());
	_shadow.paint(p, inner, int(_st.shadowShift));
	if (_buttons.isEmpty() || _st.border <= 0) {
		return;
	}
	auto i = 0;
	while (i < _buttons.size() && _buttons[i]->isHidden()) {
		++i;
	}
	if (i == _buttons.size()) {
		return;
	}
	auto top = double(_st.padding.top() + _buttons[i]->height());
	for (++i; i < _buttons.size(); ++i) {
		if (_buttons[i]->isHidden()) {
			continue;
		}
		p.fillRect(_st.padding.left(), int(top), innerWidth(), int(_st.border), _st.borderColor->brush);
		top = int(top + _st.border + _buttons[i]->height());
	}
}

// Turns round a fade-out that has begun to dim the panel. _hiding must be cleared, or animStep
// would end the new fade by hiding the panel.
void Dropdown::showStart() {
	if (!isHidden() && _opacity.current() == 1.) {
		return;
	}
	_selected = -1;
	_hiding = false;
	show();
	_opacity.start(1);
	anim::startAnimation(this);
}

void Dropdown::hideStart() {
	_hiding = true;
	_opacity.start(0);
	anim::startAnimation(this);
}

// hiding() goes out while the panel is still visible. Button states are cleared together with
// _selected so that the two agree at the next opening.
void Dropdown::hideFinish() {
	emit hiding();
	hide();
	for (const auto button : qAsConst(_buttons)) {
		button->clearState();
	}
	_selected = -1;
}

// A running animation could still reach hideFinish and emit hiding(), and a pending timer would
// start a fade, so both are stopped.
void Dropdown::hideNow() {
	if (isRunning()) {
		anim::stopAnimation(this);
	}
	_opacity = anim::FloatValue(0);
	_hideTimer.stop();
	hide();
}

bool Dropdown::animStep(double ms) {
	// The elapsed share of the fade: with a duration of 200, 50 ms give 0.25. From 1 on the
	// opacity is set to its target and false is returned.
	const auto dt = ms / _st.duration;
	auto result = true;
	if (dt >= 1) {
		_opacity.finish();
		if (_hiding) {
			hideFinish();
		}
		result = false;
	} else {
		_opacity.update(dt, anim::linear);
	}
	// The buttons are child widgets that paint themselves, so the panel's opacity has to be handed
	// to them.
	for (const auto button : qAsConst(_buttons)) {
		button->setOpacity(_opacity.current());
	}
	update();
	return result;
}

void Dropdown::enterEvent(QEvent *e) {
	_hideTimer.stop();
	if (_hiding) {
		showStart();
	}
	TWidget::enterEvent(e);
}

void Dropdown::leaveEvent(QEvent *e) {
	if (isRunning()) {
		hideStart();
	} else {
		_hideTimer.start(kLeavePanelHideMs);
	}
	TWidget::leaveEvent(e);
}

void Dropdown::buttonEntered() {
	_hideTimer.stop();
	showStart();
}

void Dropdown::buttonLeft() {
	if (isRunning()) {
		hideStart();
	} else {
		// A zero timeout fires on return to the event loop, so an enterEvent handled before that,
		// when the pointer moved straight onto the panel, still cancels the hide.
		_hideTimer.start(0);
	}
}

bool Dropdown::eventFilter(QObject *obj, QEvent *e) {
	switch (e->type()) {
	case QEvent::Enter: buttonEntered(); break;
	case QEvent::Leave: buttonLeft(); break;
	case QEvent::MouseButtonPress:
		if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
			if (isHidden() || _hiding) {
				buttonEntered();
			} else {
				buttonLeft();
			}
		}
		break;
	default: break;
	}
	// The event is only observed; the trigger goes on to handle it itself.
	return false;
}

void Dropdown::keyPressEvent(QKeyEvent *e) {
	const auto key = e->key();
	if (key == Qt::Key_Enter || key == Qt::Key_Return) {
		if (_selected >= 0 && _selected < _buttons.size()) {
			emit _buttons[_selected]->clicked();
		}
	} else if (key == Qt::Key_Escape) {
		hideStart();
	} else if ((key == Qt::Key_Down || key == Qt::Key_Up) && !_buttons.isEmpty()) {
		const auto count = _buttons.size();
		const auto step = (key == Qt::Key_Down) ? 1 : -1;
		// Adding count keeps the index from going negative: with five buttons, Up from 0 gives (-1
		// + 5) % 5 = 4.
		const auto wrap = [&](int index) { return (index + count) % count; };
		auto from = (_selected >= 0 && _selected < count) ? wrap(_selected + step) : ((step > 0) ? 0 : count - 1);
		// Hidden buttons are skipped, and the limit of count tries ends the search when none is
		// visible, leaving the selection as it was.
		for (auto tries = 0; tries != count; ++tries, from = wrap(from + step)) {
			if (_buttons[from]->isHidden()) {
				continue;
			}
			if (_selected >= 0 && _selected < count) {
				_buttons[_selected]->setHovered(false, ButtonSourceProgram);
			}
			// Set before the button is lit, because a state change comes back through
			// buttonStateChanged, which unlights lit buttons other than _selected.
			_selected = from;
			_buttons[_selected]->setHovered(true, ButtonSourceProgram);
			break;
		}
	}
}

// Keeps the lit button and _selected in step. If the keys chose button 2 and the pointer enters 0,
// the hover branch first sets _selected to 0, then unlights 2 as a program change, which leaves
// the new choice alone.
void Dropdown::buttonStateChanged(int oldState, ButtonStateChangeSource source) {
	Q_UNUSED(oldState);
	if (source == ButtonSourceProgram) {
		for (auto i = 0; i != _buttons.size(); ++i) {
			if (i != _selected && (_buttons[i]->state() & Button::FlagOver)) {
				_buttons[i]->setHovered(false, ButtonSourceProgram);
			}
		}
	} else if (source == ButtonSourceHover) {
		auto any = false;
		for (auto i = 0; i != _buttons.size(); ++i) {
			if (!(_buttons[i]->state() & Button::FlagOver)) {
				continue;
			}
			any = true;
			if (i != _selected) {
				const auto old = _selected;
				_selected = i;
				if (old >= 0 && old < _buttons.size()) {
					_buttons[old]->setHovered(false, ButtonSourceProgram);
				}
			}
		}
		if (!any) {
			_selected = -1;
		}
	}
}

bool Dropdown::overlaps(const QRect &globalRect) const {
	if (isHidden() || isRunning()) {
		return false;
	}
	// The whole rectangle has to lie within the padding; a partial overlap does not count.
	return rect().marginsRemoved(_st.padding).contains(QRect(mapFromGlobal(globalRect.topLeft()), globalRect.size()));
}

DragArea::DragArea(QWidget *parent)
: TWidget(parent)
, _opacity(0)
, _color(st::dragColor->color)
, _shadow(st::boxShadow) {
	// Without tracking, Qt sends move events only while a mouse button is held.
	setMouseTracking(true);
	setAcceptDrops(true);
}

QRect DragArea::card() const {
	return rect().marginsRemoved(st::dragPadding);
}

void DragArea::setText(const QString &title, const QString &subtitle) {
	_title = title;
	_subtitle = subtitle;
	update();
}

bool DragArea::overlaps(const QRect &globalRect) const {
	if (isHidden() || isRunning()) {
		return false;
	}
	return card().contains(QRect(mapFromGlobal(globalRect.topLeft()), globalRect.size()));
}

void DragArea::setInside(bool inside) {
	if (inside == _inside) {
		return;
	}
	_inside = inside;
	// animStep moves opacity and colour by one shared dt, so both start together; an area already
	// fully shown just stays at 1.
	_opacity.start(1);
	_color.start((_inside ? st::dragDropColor : st::dragColor)->color);
	anim::startAnimation(this);
}

void DragArea::mouseMoveEvent(QMouseEvent *e) {
	if (_hiding) {
		return;
	}
	setInside(card().contains(e->pos()));
}

// The chat screen's own drag handlers run first. They are called straight: sent through the
// application, a drag event goes to the drag's current target, this area, over and over.
void DragArea::passToParent(QEvent *e) {
	if (const auto parent = parentWidget()) {
		// QWidget::event is protected but QObject::event is public. The call is virtual, so the
		// parent's own override still runs.
		static_cast<QObject*>(parent)->event(e);
	}
}

void DragArea::dragEnterEvent(QDragEnterEvent *e) {
	passToParent(e);
	// Qt sends later moves and the drop only after an accepted enter, hence accept(). The action
	// stays IgnoreAction until dragMoveEvent finds the pointer on the card.
	e->setDropAction(Qt::IgnoreAction);
	e->accept();
}

void DragArea::dragMoveEvent(QDragMoveEvent *e) {
	setInside(card().contains(e->pos()));
	if (_inside) {
		e->setDropAction(Qt::CopyAction);
		e->accept();
	} else {
		// Only the card takes the drop, not its shadow.
		e->setDropAction(Qt::IgnoreAction);
		e->ignore();
	}
}

void DragArea::dragLeaveEvent(QDragLeaveEvent *e) {
	passToParent(e);
	_inside = false;
	// A leave that arrives during a fade-out keeps 0 as the target, so it cannot bring the area
	// back.
	_opacity.start(_hiding ? 0 : 1);
	_color.start(st::dragColor->color);
	anim::startAnimation(this);
}

void DragArea::dropEvent(QDropEvent *e) {
	passToParent(e);
	// Checked after the parent's handlers, which may have changed the accepted flag.
	if (e->isAccepted()) {
		emit dropped(e->mimeData());
	}
}

void DragArea::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (isRunning()) {
		p.setOpacity(_opacity.current());
	}
	const auto r = card();
	_shadow.paint(p, r, int(st::boxShadowShift));
	p.fillRect(r, st::white->brush);
	p.setPen(_color.current());
	p.setFont(st::dragFont->qfont);
	p.drawText(QRect(0, int((height() - st::dragHeight) / 2.), width(), st::dragFont->height), _title,
		QTextOption(Qt::AlignTop | Qt::AlignHCenter));
	p.setFont(st::dragSubfont->qfont);
	// The two texts span a centred block of dragHeight. With height 300, dragHeight 100 and a
	// subtitle font height of 20, the title starts at 100 and the subtitle at 180, its first line
	// ending at 200.
	p.drawText(QRect(0, int((height() + st::dragHeight) / 2. - st::dragSubfont->height), width(), st::dragSubfont->height * 2),
		_subtitle, QTextOption(Qt::AlignTop | Qt::AlignHCenter));
}

void DragArea::showStart() {
	_hiding = false;
	show();
	_opacity.start(1);
	_color.start((_inside ? st::dragDropColor : st::dragColor)->color);
	anim::startAnimation(this);
}

void DragArea::hideStart() {
	_hiding = true;
	_inside = false;
	_opacity.start(0);
	_color.start(st::dragColor->color);
	anim::startAnimation(this);
}

void DragArea::hideFinish() {
	hide();
	_inside = false;
	// The next showing then starts from the plain colour, not from a half-finished fade.
	_color = anim::ColorValue(st::dragColor->color);
}

void DragArea::hideNow() {
	if (isRunning()) {
		anim::stopAnimation(this);
	}
	_opacity = anim::FloatValue(0);
	hide();
}

bool DragArea::animStep(double ms) {
	const auto dt = ms / st::dropdownDef.duration;
	auto result = true;
	if (dt >= 1) {
		_opacity.finish();
		_color.finish();
		if (_hiding) {
			hideFinish();
		}
		result = false;
	} else {
		_opacity.update(dt, anim::linear);
		_color.update(dt, anim::linear);
	}
	update();
	return result;
}
