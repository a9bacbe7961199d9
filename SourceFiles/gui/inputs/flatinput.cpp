#include "gui/inputs/flatinput.h"

#include "core/settings.h"
#include "gui/inputs/phone_corrections.h"
#include "gui/painter.h"
#include "gui/twidget.h"
#include "lang/lang.h"

#include <QKeyEvent>
#include <QMenu>

FlatInput::FlatInput(QWidget *parent, const style::flatInput &st, const QString &placeholder, const QString &value)
: QLineEdit(value, parent)
, _lastText(value)
, _placeholderFull(placeholder)
, _placeholderVisible(value.isEmpty())
, _placeholderOffset(_placeholderVisible ? 0 : int(st.phShift))
, _placeholderOpacity(_placeholderVisible ? 1. : 0.)
, _placeholderColor(st.phColor->color)
, _borderColor(st.borderColor->color)
, _backgroundColor(st.bgColor->color)
, _st(st)
, _touch(this, [this](QContextMenuEvent *e) { contextMenuEvent(e); }) {
	resize(int(_st.width), int(_st.height));
	setFont(_st.font->qfont);
	setAlignment(Qt::Alignment(_st.align));

	auto p = palette();
	p.setColor(QPalette::Text, _st.textColor->color);
	setPalette(p);

	connect(this, &QLineEdit::textChanged, this, &FlatInput::onTextChange);
	connect(this, &QLineEdit::textEdited, this, &FlatInput::onTextEdited);

	setStyle(InputStyle<FlatInput>::instance());
	QLineEdit::setTextMargins(0, 0, 0, 0);
	setContentsMargins(0, 0, 0, 0);

	setAttribute(Qt::WA_AcceptTouchEvents);
}

QRect FlatInput::textRect() const {
	return rect().marginsRemoved(_st.textMargins + QMargins(-2, -1, -2, -1));
}

void FlatInput::setTextMargins(const QMargins &margins) {
	_st.textMargins = margins;
}

void FlatInput::setPlaceholder(const QString &text) {
	_placeholderFull = text;
	resizeEvent(nullptr);
	update();
}

void FlatInput::setPlaceholderInstant(bool instant) {
	_placeholderInstant = instant;
	if (instant) {
		_placeholderOffset = anim::IntValue(_placeholderVisible ? 0 : int(_st.phShift));
		_placeholderOpacity = anim::FloatValue(_placeholderVisible ? 1. : 0.);
		update();
	}
}

void FlatInput::updatePlaceholder() {
	const auto visible = text().isEmpty();
	if (visible == _placeholderVisible) {
		return;
	}
	const auto offset = visible ? 0 : int(_st.phShift);
	const auto opacity = visible ? 1. : 0.;
	if (_placeholderInstant) {
		_placeholderOffset = anim::IntValue(offset);
		_placeholderOpacity = anim::FloatValue(opacity);
		update();
	} else {
		_placeholderOffset.start(offset);
		_placeholderOpacity.start(opacity);
		anim::startAnimation(this);
	}
	_placeholderVisible = visible;
}

void FlatInput::showError() {
	_errorState = 1;
	setFocus(Qt::OtherFocusReason);
	_borderColor.start(_st.borderError->color);
	anim::startAnimation(this);
}

bool FlatInput::animStep(double ms) {
	const auto dt = float(ms / _st.phDuration);
	if (dt >= 1.f) {
		_placeholderOffset.finish();
		_placeholderOpacity.finish();
		_placeholderColor.finish();
		_backgroundColor.finish();
		if (_errorState == 1) {
			// The flash turns back in a second run.
			_errorState = -1;
			_borderColor.start(hasFocus() ? _st.borderActive->color : _st.borderColor->color);
			anim::startAnimation(this);
			return true;
		}
		_errorState = 0;
		_borderColor.finish();
		update();
		return false;
	}
	_placeholderOffset.update(dt, _st.phShiftFunc);
	_placeholderOpacity.update(dt, _st.phAlphaFunc);
	_placeholderColor.update(dt, _st.phColorFunc);
	_backgroundColor.update(dt, _st.phColorFunc);
	_borderColor.update(dt, _st.phColorFunc);
	update();
	return true;
}

void FlatInput::onTextChange(const QString &text) {
	// The line edit reports a change with the text from before a correction made in between, so
	// the record takes what it holds now.
	_lastText = QLineEdit::text();
}

void FlatInput::onTextEdited() {
	correctAfterEdit();
}

void FlatInput::correctAfterEdit() {
	const auto wasText = _lastText;
	auto nowText = text();
	correctInput(wasText, nowText);
	_lastText = nowText;
	if (wasText != _lastText) {
		emit changed();
	}
	updatePlaceholder();
}

QRect FlatInput::placeholderRect() const {
	const auto &m = _st.textMargins;
	return QRect(m.left() + _st.phPos.x(), m.top() + _st.phPos.y(), width() - m.left() - m.right(),
		height() - m.top() - m.bottom());
}

void FlatInput::preparePlaceholderPainter(QPainter &p) {
	p.setFont(_st.font->qfont);
	p.setPen(_placeholderColor.current());
}

bool FlatInput::event(QEvent *e) {
	_touch.handle(e);
	return QLineEdit::event(e);
}

QSize FlatInput::sizeHint() const {
	return geometry().size();
}

QSize FlatInput::minimumSizeHint() const {
	return geometry().size();
}

void FlatInput::keyPressEvent(QKeyEvent *e) {
	const auto wasText = _lastText;
	const auto shift = e->modifiers().testFlag(Qt::ShiftModifier);
	const auto ctrl = controlHeld(e);
	if (_ignoreUpDown && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
		e->ignore();
	} else {
		QLineEdit::keyPressEvent(e);
	}
	if (text() == wasText) {
		correctAfterEdit();
	}
	if (e->key() == Qt::Key_Escape) {
		emit cancelled();
	} else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
		emit submitted(shift && ctrl);
	}
}

void FlatInput::focusInEvent(QFocusEvent *e) {
	_placeholderColor.start(_st.phFocusColor->color);
	if (_errorState != 1) {
		_borderColor.start(_st.borderActive->color);
	}
	_backgroundColor.start(_st.bgActive->color);
	anim::startAnimation(this);
	QLineEdit::focusInEvent(e);
	emit focused();
}

void FlatInput::focusOutEvent(QFocusEvent *e) {
	_placeholderColor.start(_st.phColor->color);
	if (_errorState != 1) {
		_borderColor.start(_st.borderColor->color);
	}
	_backgroundColor.start(_st.bgColor->color);
	anim::startAnimation(this);
	QLineEdit::focusOutEvent(e);
	emit blurred();
}

void FlatInput::enterEvent(QEvent *e) {
	if (const auto parent = qobject_cast<TWidget *>(parentWidget())) {
		parent->mouseLeftToChild(e);
	}
	QLineEdit::enterEvent(e);
}

void FlatInput::leaveEvent(QEvent *e) {
	if (const auto parent = qobject_cast<TWidget *>(parentWidget())) {
		parent->mouseEnteredFromChild(e);
	}
	QLineEdit::leaveEvent(e);
}

void FlatInput::paintEvent(QPaintEvent *e) {
	{
		Painter p(this);
		p.fillRect(rect(), _backgroundColor.current());
		if (const auto b = _st.borderWidth) {
			const auto w = width(), h = height();
			const auto brush = QBrush(_borderColor.current());
			p.fillRect(QRect(0, 0, int(w - b), int(b)), brush);
			p.fillRect(QRect(int(w - b), 0, int(b), int(h - b)), brush);
			p.fillRect(QRect(int(b), int(h - b), int(w - b), int(b)), brush);
			p.fillRect(QRect(0, int(b), int(b), int(h - b)), brush);
		}
		if (_st.icon.width() / std::max(cIntRetinaFactor(), 1)) {
			p.paintSpriteAt(_st.iconPos.x(), _st.iconPos.y(), width(), _st.icon);
		}
		const auto running = isRunning();
		if (_placeholderVisible || running) {
			if (running) {
				p.setOpacity(_placeholderOpacity.current());
			}
			p.save();
			p.setClipRect(rect());
			const auto r = placeholderRect().translated(_placeholderOffset.current(), 0);
			preparePlaceholderPainter(p);
			p.drawText(r, _placeholder, QTextOption(Qt::Alignment(_st.phAlign)));
			p.restore();
		}
	}
	QLineEdit::paintEvent(e);
}

void FlatInput::resizeEvent(QResizeEvent *e) {
	const auto &m = _st.textMargins;
	const auto room = width() - m.left() - m.right() - _st.phPos.x() - 1;
	_placeholder = (_st.font->width(_placeholderFull) > room) ? _st.font->elided(_placeholderFull, room)
		: _placeholderFull;
}

void FlatInput::contextMenuEvent(QContextMenuEvent *e) {
	popupInputMenu(createStandardContextMenu(), e->globalPos());
}

PasswordFlatInput::PasswordFlatInput(QWidget *parent, const style::flatInput &st, const QString &placeholder,
	const QString &value)
: FlatInput(parent, st, placeholder, value) {
	setEchoMode(QLineEdit::Password);
	setAttribute(Qt::WA_InputMethodEnabled, false);
}

CountryCodeInput::CountryCodeInput(QWidget *parent, const style::flatInput &st) : FlatInput(parent, st) {
}

void CountryCodeInput::startErasing(QKeyEvent *e) {
	setFocus(Qt::OtherFocusReason);
	FlatInput::keyPressEvent(e);
}

void CountryCodeInput::codeSelected(const QString &code) {
	const auto wasText = lastText();
	auto newText = QStringLiteral("+") + code;
	setText(newText);
	_silent = true;
	correctInput(wasText, newText);
	_silent = false;
	emit changed();
}

void CountryCodeInput::correctInput(const QString &wasText, QString &nowText) {
	const auto oldPos = cursorPosition();
	const auto corrected = correctCallingCode(nowText, oldPos);
	if (corrected.text != nowText) {
		nowText = corrected.text;
		setText(nowText);
		updatePlaceholder();
		if (corrected.cursor != oldPos) {
			setCursorPosition(corrected.cursor);
		}
	}
	if (!_silent && wasText != corrected.text) {
		emit codeChanged(corrected.text.mid(1));
	}
	if (!corrected.overflow.isEmpty()) {
		emit addedToNumber(corrected.overflow);
	}
}

PhonePartInput::PhonePartInput(QWidget *parent, const style::flatInput &st)
: FlatInput(parent, st, lang(lng_phone_ph)) {
}

void PhonePartInput::addedToNumber(const QString &added) {
	setFocus(Qt::OtherFocusReason);
	const auto wasText = lastText();
	auto newText = added + wasText;
	setText(newText);
	setCursorPosition(added.size());
	correctInput(wasText, newText);
	updatePlaceholder();
}

void PhonePartInput::onChooseCode(const QString &code) {
	_groupPattern = phonePartPattern(code);
	setPlaceholder(_groupPattern.isEmpty() ? QString(lang(lng_phone_ph)) : phonePartMask(_groupPattern));
	auto now = lastText();
	correctInput(lastText(), now);
	setPlaceholderInstant(!_groupPattern.isEmpty());
	updatePlaceholder();
}

void PhonePartInput::correctInput(const QString &wasText, QString &nowText) {
	const auto corrected = correctPhonePart(nowText, cursorPosition(), _groupPattern);
	if (corrected.text != nowText) {
		nowText = corrected.text;
		setText(nowText);
		updatePlaceholder();
		setCursorPosition(corrected.cursor);
	}
}

void PhonePartInput::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Backspace && text().isEmpty()) {
		emit voidBackspace(e);
	} else {
		FlatInput::keyPressEvent(e);
	}
}

void PhonePartInput::paintEvent(QPaintEvent *e) {
	FlatInput::paintEvent(e);
	const auto t = text();
	if (_groupPattern.isEmpty() || t.isEmpty()) {
		return;
	}
	const auto rest = fullPlaceholder().mid(t.size());
	if (rest.isEmpty()) {
		return;
	}
	Painter p(this);
	p.setClipRect(rect());
	auto r = placeholderRect();
	const auto tw = placeholderFont()->width(t);
	if (tw < r.width()) {
		r.setLeft(r.left() + tw);
		preparePlaceholderPainter(p);
		p.drawText(r, rest, QTextOption(Qt::AlignLeft | Qt::AlignVCenter));
	}
}
