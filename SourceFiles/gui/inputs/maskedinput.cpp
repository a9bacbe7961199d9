#include "gui/inputs/maskedinput.h"

#include "gui/inputs/phone_corrections.h"
#include "gui/twidget.h"
#include "lang/lang.h"

#include <QKeyEvent>

MaskedInputField::MaskedInputField(QWidget *parent, const style::InputField &st, const QString &placeholder,
	const QString &value)
: QLineEdit(value, parent)
, _look(this, InputLookStyle::from(st), value.isEmpty())
, _lastText(value)
, _placeholderFull(placeholder)
, _textMargins(st.textMargins)
, _touch(this, [this](QContextMenuEvent *e) { contextMenuEvent(e); }) {
	resize(int(st.width), int(st.heightMin));
	QLineEdit::setFont(st.font->qfont);
	setAlignment(Qt::Alignment(st.textAlign));

	auto p = palette();
	p.setColor(QPalette::Text, st.textFg->color);
	setPalette(p);

	setAttribute(Qt::WA_OpaquePaintEvent);

	connect(this, &QLineEdit::textChanged, this, &MaskedInputField::onTextChange);
	connect(this, &QLineEdit::cursorPositionChanged, this, &MaskedInputField::onCursorPositionChanged);
	connect(this, &QLineEdit::textEdited, this, &MaskedInputField::onTextEdited);

	setStyle(InputStyle<MaskedInputField>::instance());
	QLineEdit::setTextMargins(0, 0, 0, 0);
	setContentsMargins(0, 0, 0, 0);

	setAttribute(Qt::WA_AcceptTouchEvents);

	setTextMargins(st.textMargins);
	updatePlaceholder();
}

void MaskedInputField::setTextMargins(const QMargins &margins) {
	_textMargins = margins;
	resizeEvent(nullptr);
}

QRect MaskedInputField::textRect() const {
	return rect().marginsRemoved(_textMargins + QMargins(-2, -1, -2, -1));
}

void MaskedInputField::setText(const QString &text) {
	QLineEdit::setText(text);
	updatePlaceholder();
}

bool MaskedInputField::setPlaceholder(const QString &text) {
	if (text == _placeholderFull) {
		return false;
	}
	_placeholderFull = text;
	resizeEvent(nullptr);
	update();
	return true;
}

void MaskedInputField::setPlaceholderInstant(bool instant) {
	_placeholderInstant = instant;
	if (instant) {
		_look.finishPlaceholder();
		update();
	}
}

void MaskedInputField::updatePlaceholder() {
	_look.updatePlaceholder(_lastText.isEmpty(), _placeholderInstant);
}

void MaskedInputField::showError() {
	_look.setError(true);
	if (!hasFocus()) {
		setFocus(Qt::OtherFocusReason);
	}
}

void MaskedInputField::onTextChange(const QString &text) {
	// The line edit may report a text a correction has replaced meanwhile: take what it holds.
	_lastText = QLineEdit::text();
	if (_look.error()) {
		_look.setError(false);
	}
}

void MaskedInputField::onCursorPositionChanged(int oldPosition, int position) {
	_lastCursor = position;
}

void MaskedInputField::onTextEdited() {
	runCorrection(_lastText, _lastCursor);
}

void MaskedInputField::runCorrection(QString wasText, int wasCursor) {
	auto nowText = text();
	auto nowCursor = cursorPosition();
	correctInput(wasText, wasCursor, nowText, nowCursor);
	_lastText = nowText;
	_lastCursor = nowCursor;
	if (wasText != _lastText) {
		emit changed();
	}
	updatePlaceholder();
}

QRect MaskedInputField::placeholderRect() const {
	const auto &st = _look.st();
	return rect().marginsRemoved(st.textMargins + st.placeholderMargins);
}

void MaskedInputField::preparePlaceholderPainter(QPainter &p) {
	_look.preparePlaceholderPainter(p);
}

void MaskedInputField::drawPlaceholder(Painter &p) {
	_look.paintPlaceholder(p, rect(), placeholderRect(), _placeholder);
}

bool MaskedInputField::event(QEvent *e) {
	_touch.handle(e);
	return QLineEdit::event(e);
}

QSize MaskedInputField::sizeHint() const {
	return geometry().size();
}

QSize MaskedInputField::minimumSizeHint() const {
	return geometry().size();
}

void MaskedInputField::keyPressEvent(QKeyEvent *e) {
	const auto wasText = _lastText;
	const auto wasCursor = _lastCursor;
	const auto shift = e->modifiers().testFlag(Qt::ShiftModifier);
	const auto ctrl = controlHeld(e);
	if (_ignoreUpDown && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
		e->ignore();
	} else {
		QLineEdit::keyPressEvent(e);
	}
	if (text() == wasText && cursorPosition() == wasCursor) {
		runCorrection(wasText, wasCursor);
	}
	if (e->key() == Qt::Key_Escape) {
		e->ignore();
		emit cancelled();
	} else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
		emit submitted(shift && ctrl);
	}
}

void MaskedInputField::focusInEvent(QFocusEvent *e) {
	_look.setFocused(true);
	QLineEdit::focusInEvent(e);
	emit focused();
}

void MaskedInputField::focusOutEvent(QFocusEvent *e) {
	_look.setFocused(false);
	QLineEdit::focusOutEvent(e);
	emit blurred();
}

void MaskedInputField::enterEvent(QEvent *e) {
	if (const auto parent = qobject_cast<TWidget *>(parentWidget())) {
		parent->mouseLeftToChild(e);
	}
	QLineEdit::enterEvent(e);
}

void MaskedInputField::leaveEvent(QEvent *e) {
	if (const auto parent = qobject_cast<TWidget *>(parentWidget())) {
		parent->mouseEnteredFromChild(e);
	}
	QLineEdit::leaveEvent(e);
}

void MaskedInputField::paintEvent(QPaintEvent *e) {
	{
		Painter p(this);
		const auto r = rect().intersected(e->rect());
		_look.paintBackground(p, r, width(), height());
		p.setClipRect(r);
		drawPlaceholder(p);
	}
	QLineEdit::paintEvent(e);
}

void MaskedInputField::resizeEvent(QResizeEvent *e) {
	_placeholder = _look.elidePlaceholder(_placeholderFull, width(), _textMargins);
	if (e) {
		QLineEdit::resizeEvent(e);
	}
}

void MaskedInputField::contextMenuEvent(QContextMenuEvent *e) {
	popupInputMenu(createStandardContextMenu(), e->globalPos());
}

PasswordField::PasswordField(QWidget *parent, const style::InputField &st, const QString &placeholder,
	const QString &value)
: MaskedInputField(parent, st, placeholder, value) {
	setEchoMode(QLineEdit::Password);
	setAttribute(Qt::WA_InputMethodEnabled, false);
}

PortInput::PortInput(QWidget *parent, const style::InputField &st, const QString &placeholder, const QString &value)
: MaskedInputField(parent, st, placeholder, value) {
	const auto port = value.toInt(nullptr, 10);
	if (port <= 0 || port > 65535) {
		setText(QString());
	}
}

void PortInput::correctInput(const QString &wasText, int wasCursor, QString &nowText, int &nowCursor) {
	const auto corrected = correctPort(wasText, wasCursor, nowText, nowCursor);
	if (corrected.text != nowText) {
		nowText = corrected.text;
		setText(nowText);
	}
	if (corrected.cursor != nowCursor) {
		nowCursor = corrected.cursor;
		setCursorPosition(nowCursor);
	}
}

namespace {

QString &userLinkHost() {
	static QString result;
	return result;
}

} // namespace

UsernameInput::UsernameInput(QWidget *parent, const style::InputField &st, const QString &placeholder,
	const QString &value, bool isLink)
: MaskedInputField(parent, st, placeholder, value)
, _linkPrefix((isLink && !userLinkHost().isEmpty()) ? (userLinkHost() + '/') : QString()) {
	if (!_linkPrefix.isEmpty()) {
		setTextMargins(st.textMargins + QMargins(st.font->width(_linkPrefix), 0, 0, 0));
	}
}

void UsernameInput::setLinkHost(const QString &host) {
	userLinkHost() = host;
}

void UsernameInput::correctInput(const QString &wasText, int wasCursor, QString &nowText, int &nowCursor) {
	const auto corrected = correctUsername(nowText, nowCursor);
	if (corrected.text != nowText) {
		nowText = corrected.text;
		setText(nowText);
	}
	if (corrected.cursor != nowCursor) {
		nowCursor = corrected.cursor;
		setCursorPosition(nowCursor);
	}
}

void UsernameInput::drawPlaceholder(Painter &p) {
	if (_linkPrefix.isEmpty()) {
		MaskedInputField::drawPlaceholder(p);
		return;
	}
	const auto &m = styleTextMargins();
	p.setFont(placeholderFont()->qfont);
	p.setPen(look().st().placeholderFg->pen);
	p.drawText(QRect(m.left(), m.top(), width(), height() - m.top() - m.bottom()), _linkPrefix,
		QTextOption(Qt::AlignLeft | Qt::AlignTop));
}

PhoneInput::PhoneInput(QWidget *parent, const style::InputField &st, const QString &placeholder, const QString &value)
: MaskedInputField(parent, st, placeholder, value) {
	if (value.isEmpty()) {
		clearText();
	} else {
		auto now = value;
		auto cursor = int(now.size());
		correctInput(QString(), 0, now, cursor);
	}
}

void PhoneInput::clearText() {
	setText(QString());
	QString now;
	auto cursor = 0;
	correctInput(QString(), 0, now, cursor);
}

void PhoneInput::focusInEvent(QFocusEvent *e) {
	MaskedInputField::focusInEvent(e);
	// The cursor stays where it is, with nothing selected: a selection would make the next key
	// replace digits the user did not mean to touch.
	deselect();
}

void PhoneInput::correctInput(const QString &wasText, int wasCursor, QString &nowText, int &nowCursor) {
	const auto corrected = correctPhoneNumber(nowText, nowCursor);
	_groupPattern = corrected.pattern;
	QString digits;
	for (const auto ch : nowText) {
		if (ch.isDigit()) {
			digits.append(ch);
		}
	}
	if (setPlaceholder(phoneNumberPlaceholder(_groupPattern, digits, lang(lng_contact_phone)))) {
		setPlaceholderInstant(!_groupPattern.isEmpty());
		updatePlaceholder();
	}
	if (corrected.text != nowText) {
		nowText = corrected.text;
		setText(nowText);
		updatePlaceholder();
		setCursorPosition(corrected.cursor);
		// The record of the cursor follows the correction, so the next key compares with where
		// the cursor really is.
		nowCursor = corrected.cursor;
	}
}

void PhoneInput::drawPlaceholder(Painter &p) {
	const auto t = lastText();
	if (_groupPattern.isEmpty() || t.isEmpty()) {
		MaskedInputField::drawPlaceholder(p);
		return;
	}
	const auto hint = fullPlaceholder().mid(t.size());
	if (hint.isEmpty()) {
		return;
	}
	p.setClipRect(rect());
	auto r = placeholderRect();
	const auto tw = placeholderFont()->width(t);
	if (r.width() > tw) {
		r.setLeft(r.left() + tw);
		preparePlaceholderPainter(p);
		p.drawText(r, hint, QTextOption(Qt::AlignLeft | Qt::AlignTop));
	}
}
