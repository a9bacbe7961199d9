#include "gui/popupmenu.h"

#include "core/settings.h"
#include "gui/painter.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScreen>

namespace {

const QPen &penOf(const style::color &color) {
	static const QPen fallback(Qt::black);
	return color.isNull() ? fallback : color->pen;
}

} // namespace

PopupMenu::PopupMenu(const style::PopupMenu &st)
: TWidget(nullptr)
, _st(st)
, _itemHeight(st.itemPadding.top() + st.itemFont->height + st.itemPadding.bottom())
, _separatorHeight(int(st.separatorPadding.top() + st.separatorWidth + st.separatorPadding.bottom()))
, _shadow(st.shadow)
, _opacity(1., 1.)
, _hideAnimation(makeAnimationFunc(this, &PopupMenu::animStep_hide)) {
	initWindow();
}

PopupMenu::PopupMenu(QMenu *menu, const style::PopupMenu &st) : PopupMenu(st) {
	_menu = menu;
	for (const auto action : menu->actions()) {
		addAction(action);
	}
}

PopupMenu::~PopupMenu() {
	// The main window is not activated here: the window under the menu gets the focus back by
	// itself, and the photo viewer, a window of its own, opens menus too.
	clearItems(true);
	delete _menu;
}

void PopupMenu::initWindow() {
	_margins = _shadow.margins(int(_st.shadowShift));
	resetItems();
	setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
	setMouseTracking(true);
	hide();
	setAttribute(Qt::WA_NoSystemBackground, true);
	setAttribute(Qt::WA_TranslucentBackground, true);
}

void PopupMenu::resetItems() {
	clearItems();
	resize(int(_st.widthMin), int(_margins.top() + 2 * _st.skip + _margins.bottom()));
}

void PopupMenu::clearItems(bool force) {
	if (_menu && !force) {
		return;
	}
	if (!_menu) {
		qDeleteAll(_actions);
	}
	_actions.clear();
	qDeleteAll(_children);
	_children.clear();
	_openChild = _selected = -1;
}

QAction *PopupMenu::addAction(const QString &text, const QObject *receiver, const char *member) {
	const auto action = new QAction(text, this);
	connect(action, SIGNAL(triggered(bool)), receiver, member);
	return addAction(action);
}

QAction *PopupMenu::addAction(QAction *action) {
	connect(action, &QAction::changed, this, &PopupMenu::actionChanged);
	_actions.push_back(action);
	if (const auto menu = action->menu()) {
		const auto child = new PopupMenu(menu, st::defaultPopupMenu);
		child->setSelfDeleting(false);
		_children.push_back(child);
	} else {
		_children.push_back(nullptr);
	}
	_texts.push_back(QString());
	_shortcutTexts.push_back(QString());
	const auto width = measureAction(action, _actions.size() - 1, this->width());
	resize(width, height() + (action->isSeparator() ? _separatorHeight : _itemHeight));
	update();
	return action;
}

int PopupMenu::measureAction(QAction *action, int index, int width) {
	if (action->isSeparator() || action->text().isEmpty()) {
		_texts[index] = _shortcutTexts[index] = QString();
		return width;
	}
	const auto parts = action->text().split(QChar('\t'), Qt::KeepEmptyParts);
	const auto &font = _st.itemFont;
	const auto labelWidth = font->width(parts[0]);
	auto natural = _margins.left() + _st.itemPadding.left() + labelWidth + _st.itemPadding.right() + _margins.right();
	if (_children.value(index)) {
		natural += _st.itemPadding.left() + _st.arrow.width() / std::max(cIntRetinaFactor(), 1);
	} else if (parts.size() > 1) {
		natural += _st.itemPadding.left() + font->width(parts[1]);
	}
	const auto result = (natural < width) ? width : std::min(natural, int(_st.widthMax));
	_texts[index] = (result < natural) ? font->elided(parts[0], result - (natural - labelWidth)) : parts[0];
	_shortcutTexts[index] = (parts.size() > 1) ? parts[1] : QString();
	return result;
}

void PopupMenu::actionChanged() {
	auto width = int(_st.widthMin);
	for (auto i = 0; i < _actions.size(); ++i) {
		width = measureAction(_actions[i], i, width);
	}
	if (width != this->width()) {
		resize(width, height());
	}
	update();
}

void PopupMenu::resizeEvent(QResizeEvent *e) {
	_inner = QRect(_margins.left(), _margins.top(), width() - _margins.left() - _margins.right(),
		height() - _margins.top() - _margins.bottom());
	TWidget::resizeEvent(e);
}

int PopupMenu::rowHeight(int index) const {
	return _actions[index]->isSeparator() ? _separatorHeight : _itemHeight;
}

int PopupMenu::itemTop(int index) const {
	index = std::min(index, int(_actions.size()));
	auto result = 0;
	for (auto i = 0; i < index; ++i) {
		result += rowHeight(i);
	}
	return result;
}

void PopupMenu::repaintSelected() {
	if (_selected >= 0 && _selected < _actions.size()) {
		update(_margins.left(), int(_margins.top() + _st.skip + itemTop(_selected)),
			width() - _margins.left() - _margins.right(), rowHeight(_selected));
	}
}

QRect PopupMenu::selectionArea() const {
	return _inner.marginsRemoved(QMargins(0, int(_st.skip), 0, int(_st.skip)));
}

void PopupMenu::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto r = e->rect();
	p.setClipRect(r);
	if (_hideAnimation.isRunning()) {
		p.setOpacity(_opacity.current());
		p.drawPixmap(0, 0, _cache);
		return;
	}
	const auto mode = p.compositionMode();
	p.setCompositionMode(QPainter::CompositionMode_Source);
	if (!_behind.isNull() && _behind.size() == size() * _behind.devicePixelRatio()) {
		p.drawPixmap(0, 0, _behind);
	} else {
		p.fillRect(r, st::almostTransparent.isNull() ? QBrush(Qt::transparent) : st::almostTransparent->brush);
	}
	p.setCompositionMode(mode);
	_shadow.paint(p, _inner, int(_st.shadowShift), BoxShadow::ShadowLeft | BoxShadow::ShadowTop | BoxShadow::ShadowRight | BoxShadow::ShadowBottom);

	const auto skip = int(_st.skip);
	const auto &bg = _st.itemBg.isNull() ? QBrush(Qt::white) : _st.itemBg->brush;
	const auto top = QRect(_margins.left(), _margins.top(), _inner.width(), skip);
	const auto bottom = QRect(_margins.left(), height() - _margins.bottom() - skip, _inner.width(), skip);
	if (top.intersects(r)) {
		p.fillRect(top.intersected(r), bg);
	}
	if (bottom.intersects(r)) {
		p.fillRect(bottom.intersected(r), bg);
	}
	p.translate(_margins.left(), _margins.top() + skip);
	p.setFont(_st.itemFont->qfont);
	auto y = _margins.top() + skip;
	const auto innerWidth = _inner.width();
	for (auto i = 0; i < _actions.size(); ++i) {
		if (r.top() + r.height() <= y) {
			break;
		}
		const auto h = rowHeight(i);
		y += h;
		if (r.top() < y) {
			const auto action = _actions[i];
			if (action->isSeparator()) {
				p.fillRect(0, 0, innerWidth, h, bg);
				if (!_st.separatorFg.isNull()) {
					p.fillRect(_st.separatorPadding.left(), _st.separatorPadding.top(),
						innerWidth - _st.separatorPadding.left() - _st.separatorPadding.right(),
						int(_st.separatorWidth), _st.separatorFg->brush);
				}
			} else {
				const auto enabled = action->isEnabled();
				const auto selected = (i == _selected) && enabled;
				p.fillRect(0, 0, innerWidth, h, selected ? (_st.itemBgOver.isNull() ? bg : _st.itemBgOver->brush) : bg);
				p.setPen(penOf(selected ? _st.itemFgOver : enabled ? _st.itemFg : _st.itemFgDisabled));
				p.drawTextLeft(_st.itemPadding.left(), _st.itemPadding.top(), innerWidth, _texts[i]);
				if (_children[i]) {
					const auto arrowHeight = _st.arrow.height() / std::max(cIntRetinaFactor(), 1);
					p.paintSpriteAt(_st.itemPadding.right(), (_itemHeight - arrowHeight) / 2, innerWidth, _st.arrow);
				} else if (!_shortcutTexts[i].isEmpty()) {
					p.setPen(penOf(selected ? _st.itemFgShortcutOver : enabled ? _st.itemFgShortcut : _st.itemFgShortcutDisabled));
					p.drawTextRight(_st.itemPadding.right(), _st.itemPadding.top(), innerWidth, _shortcutTexts[i]);
				}
			}
		}
		p.translate(0, h);
	}
}

void PopupMenu::mouseMoveEvent(QMouseEvent *e) {
	if (selectionArea().contains(mapFromGlobal(e->globalPos()))) {
		_mouseSelection = true;
		_mouse = e->globalPos();
		selectUnderMouse();
	} else {
		if (_mouseSelection && _openChild < 0) {
			_mouseSelection = false;
			setSelectedIndex(-1);
		}
		if (_parent) {
			_parent->mouseMoveEvent(e);
		}
	}
}

void PopupMenu::selectUnderMouse() {
	if (!_mouseSelection) {
		return;
	}
	const auto y = mapFromGlobal(_mouse).y() - int(_margins.top() + _st.skip);
	auto index = -1;
	auto top = 0;
	while (top <= y && index + 1 < _actions.size()) {
		++index;
		top += rowHeight(index);
	}
	const auto valid = (index >= 0 && index < _actions.size() && _actions[index]->isEnabled() && !_actions[index]->isSeparator());
	setSelectedIndex(valid ? index : -1);
}

void PopupMenu::mousePressEvent(QMouseEvent *e) {
	mouseMoveEvent(e);
	if (_inner.contains(mapFromGlobal(e->globalPos()))) {
		activateSelected(FromMouse);
	} else if (_parent) {
		_parent->mousePressEvent(e);
	} else {
		closeMenu(false);
	}
}

void PopupMenu::enterEvent(QEvent *e) {
	if (!selectionArea().contains(mapFromGlobal(QCursor::pos())) && _mouseSelection && _openChild < 0) {
		_mouseSelection = false;
		setSelectedIndex(-1);
	}
	TWidget::enterEvent(e);
}

void PopupMenu::leaveEvent(QEvent *e) {
	if (_mouseSelection && _openChild < 0) {
		_mouseSelection = false;
		setSelectedIndex(-1);
	}
	TWidget::leaveEvent(e);
}

void PopupMenu::setSelectedIndex(int index) {
	if (index >= _actions.size()) {
		index = -1;
	}
	if (index == _selected) {
		return;
	}
	repaintSelected();
	_selected = index;
	if (_mouseSelection) {
		openChildMenu(FromMouse);
	}
	repaintSelected();
}

void PopupMenu::openChildMenu(InputSource source) {
	if (_openChild >= 0) {
		_children[_openChild]->closeMenu(true);
		_openChild = -1;
	}
	if (_selected < 0 || _selected >= _actions.size() || !_children[_selected]) {
		return;
	}
	const auto anchor = QPoint(_inner.left() + _inner.width() - _margins.left(),
		int(_inner.top() + _st.skip + itemTop(_selected)));
	_openChild = _selected;
	_children[_selected]->openAt(anchor + geometry().topLeft(), this, source);
}

void PopupMenu::activateSelected(InputSource source) {
	if (source == FromMouse && !_mouseSelection) {
		return;
	}
	if (_selected < 0 || _selected >= _actions.size() || !_actions[_selected]->isEnabled()) {
		return;
	}
	if (_children[_selected]) {
		if (_openChild == _selected) {
			_children[_selected]->closeMenu(true);
		} else {
			openChildMenu(source);
		}
		return;
	}
	const auto action = _actions[_selected];
	closeMenu(false);
	_triggering = true;
	action->trigger();
	_triggering = false;
	if (_deletePending) {
		_deletePending = false;
		deleteLater();
	}
}

void PopupMenu::keyPressEvent(QKeyEvent *e) {
	if (_openChild >= 0) {
		_children[_openChild]->keyPressEvent(e);
		return;
	}
	const auto key = e->key();
	if (key == Qt::Key_Enter || key == Qt::Key_Return) {
		activateSelected(FromKeyboard);
	} else if (key == Qt::Key_Escape) {
		closeMenu(_parent != nullptr);
	} else if (key == Qt::Key_Right) {
		if (_selected >= 0 && _selected < _actions.size() && _children[_selected]) {
			activateSelected(FromKeyboard);
		} else if (_selected < 0 && _parent && !_actions.isEmpty()) {
			_mouseSelection = false;
			setSelectedIndex(0);
		}
	} else if (key == Qt::Key_Left && _parent) {
		closeMenu(true);
	} else if ((key == Qt::Key_Up || key == Qt::Key_Down) && !_actions.isEmpty()) {
		const auto count = int(_actions.size());
		const auto delta = (key == Qt::Key_Down) ? 1 : -1;
		auto start = _selected;
		if (start < 0 || start >= count) {
			start = (delta > 0) ? (count - 1) : 0;
		}
		auto index = start;
		do {
			index += delta;
			if (index < 0) {
				index += count;
			} else if (index >= count) {
				index -= count;
			}
		} while (index != start && (!_actions[index]->isEnabled() || _actions[index]->isSeparator()));
		if (_actions[index]->isEnabled() && !_actions[index]->isSeparator()) {
			_mouseSelection = false;
			setSelectedIndex(index);
		}
	}
}

void PopupMenu::focusOutEvent(QFocusEvent *e) {
	closeMenu(false);
}

void PopupMenu::hideEvent(QHideEvent *e) {
	if (_selfDeleting) {
		if (_triggering) {
			_deletePending = true;
		} else {
			deleteLater();
		}
	}
}

void PopupMenu::popup(const QPoint &globalPos) {
	openAt(globalPos, nullptr, FromMouse);
}

void PopupMenu::openAt(const QPoint &p, PopupMenu *parent, InputSource source) {
	_parent = parent;
	auto w = p - QPoint(0, _margins.top());
	auto screen = QGuiApplication::screenAt(p);
	if (!screen) {
		screen = QGuiApplication::primaryScreen();
	}
	const auto r = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
	if (w.x() + width() - _margins.right() > r.x() + r.width()) {
		if (_parent && w.x() - _parent->width() + _margins.left() + 2 * _margins.right() - width() >= r.x() - _margins.left()) {
			w.setX(w.x() + 2 * (_margins.left() + _margins.right()) - _parent->width() - width());
		} else {
			w.setX(r.x() + r.width() - width() + _margins.right());
		}
	}
	if (w.y() + height() - _margins.bottom() > r.y() + r.height()) {
		w.setY(_parent ? (r.y() + r.height() - height() + _margins.bottom()) : (p.y() - height() + _margins.bottom()));
	}
	if (w.y() < r.y()) {
		w.setY(r.y());
	}
	move(w);
	// Taken before the menu shows: without a compositor its shadow is drawn over this picture.
	_behind = screenBehind(QRect(w, size()));
	_mouseSelection = (source == FromMouse);
	setSelectedIndex((source == FromMouse || _actions.isEmpty()) ? -1 : 0);
	show();
	raise();
	activateWindow();
	if (_hideAnimation.isRunning()) {
		_hideAnimation.stop();
		_cache = QPixmap();
	}
	_opacity = anim::FloatValue(1., 1.);
}

void PopupMenu::onChildClosing(PopupMenu *child) {
	if (_openChild >= 0 && _children.value(_openChild) == child) {
		_openChild = -1;
	}
}

void PopupMenu::closeMenu(bool fast) {
	if (isHidden()) {
		return;
	}
	if (_parent && !_hideAnimation.isRunning()) {
		_parent->onChildClosing(this);
	}
	if (fast) {
		_hideAnimation.stop();
		_opacity = anim::FloatValue(0., 0.);
		finishHide();
	} else {
		if (!_hideAnimation.isRunning()) {
			_cache = grabWidget(this);
			_opacity.start(0.);
			_hideAnimation.start();
		}
		if (_parent) {
			_parent->closeMenu(false);
		}
	}
	if (_openChild >= 0) {
		_children[_openChild]->closeMenu(fast);
	}
}

bool PopupMenu::animStep_hide(double ms) {
	const auto dt = _st.duration > 0 ? ms / _st.duration : 1.;
	auto result = true;
	if (dt >= 1) {
		_opacity.finish();
		finishHide();
		result = false;
	} else {
		_opacity.update(dt, anim::linear);
	}
	update();
	return result;
}

void PopupMenu::finishHide() {
	hide();
}
