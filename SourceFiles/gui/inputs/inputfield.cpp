/*
 * Wraps a QTextEdit in a widget that paints the box look and decides what keys and edits do. The
 * inner editor hands its key, focus and viewport events to the owner, which passes back the keys
 * it does not take itself. Each document change runs through two slots: the first corrects the new
 * content, the second extracts the text, compares it with the last one and reports a difference.
 * InputField and InputArea differ in their options and in how they answer Enter; the area also
 * refits its height after text changes and resizes.
 */
#include "gui/inputs/inputfield.h"

#include "gui/emoji/emoji_sheet.h"
#include "gui/inputs/input_document.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

// The editor itself. It is a child of the owner, so it never outlives the object its bare pointer
// names.
class BoxTextInput::Inner : public QTextEdit {
public:
	Inner(BoxTextInput *owner) : QTextEdit(owner), _owner(owner) {
	}

	void keyPressEvent(QKeyEvent *e) override {
		_owner->innerKeyPress(e);
	}
	// The way back from innerKeyPress() to the normal editing of QTextEdit; calling
	// keyPressEvent() from there would come straight back to the owner and recurse.
	void baseKeyPress(QKeyEvent *e) {
		QTextEdit::keyPressEvent(e);
	}
	bool moveFocus(bool next) {
		// QTextEdit's own version refuses to move the focus while Tab is a typing key, so the
		// QWidget one is called by name.
		return QWidget::focusNextPrevChild(next);
	}
	void contextMenuEvent(QContextMenuEvent *e) override {
		popupInputMenu(createStandardContextMenu(), e->globalPos());
	}

protected:
	void focusInEvent(QFocusEvent *e) override {
		// The look changes before Qt handles the event, and the signal goes out after it, when the
		// editor is in its new state.
		_owner->innerFocusIn();
		QTextEdit::focusInEvent(e);
		emit _owner->focused();
	}
	void focusOutEvent(QFocusEvent *e) override {
		_owner->innerFocusOut();
		QTextEdit::focusOutEvent(e);
		emit _owner->blurred();
	}
	bool viewportEvent(QEvent *e) override {
		_owner->innerViewportEvent(e);
		return QTextEdit::viewportEvent(e);
	}
	QVariant loadResource(int type, const QUrl &name) override {
		if (const auto emoji = InputDocument::emojiOfImageName(name.toDisplayString())) {
			return QVariant(emojiImageForHeight(emoji, _owner->_look.st().font->height));
		}
		// Any name that is no emoji image gets an empty result, so the document loads no other
		// resource.
		return QVariant();
	}
	QMimeData *createMimeDataFromSelection() const override {
		const auto result = new QMimeData();
		const auto cursor = textCursor();
		// Copying goes through extractText(), so an emoji image in the selection reaches the
		// clipboard as its text. An empty selection leaves the data empty.
		if (cursor.selectionStart() < cursor.selectionEnd()) {
			result->setText(_owner->extractText(cursor.selectionStart(), cursor.selectionEnd()));
		}
		return result;
	}

private:
	BoxTextInput *_owner = nullptr;
};

BoxTextInput::BoxTextInput(QWidget *parent, const InputLookStyle &st, const QString &placeholder,
	const QString &value, Options options)
: TWidget(parent)
, _look(this, st, value.isEmpty())
, _inner(new Inner(this))
, _lastText(value)
, _placeholderFull(placeholder)
, _touch(this, [this](QContextMenuEvent *e) { contextMenuEvent(e); })
, _options(options) {
	_inner->setAcceptRichText(false);
	resize(int(st.width), int(st.height));
	if (options.oneLine) {
		_inner->setWordWrapMode(QTextOption::NoWrap);
		_inner->setLineWrapMode(QTextEdit::NoWrap);
	}
	setAttribute(Qt::WA_OpaquePaintEvent);
	_inner->setFont(st.font->qfont);
	if (options.textAlign >= 0) {
		_inner->setAlignment(Qt::Alignment(options.textAlign));
	}
	_placeholder = _look.elidePlaceholder(_placeholderFull, width(), st.textMargins);

	auto p = palette();
	p.setColor(QPalette::Text, st.textFg->color);
	setPalette(p);

	_inner->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	_inner->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	_inner->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
	_inner->viewport()->setAutoFillBackground(false);
	_inner->setContentsMargins(0, 0, 0, 0);
	_inner->document()->setDocumentMargin(0);

	setAttribute(Qt::WA_AcceptTouchEvents);
	_inner->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);

	// Qt emits contentsChange before contentsChanged, so the text is corrected before it is read
	// and reported.
	connect(_inner->document(), &QTextDocument::contentsChange, this, &BoxTextInput::onDocumentContentsChange);
	connect(_inner->document(), &QTextDocument::contentsChanged, this, &BoxTextInput::onDocumentContentsChanged);
	connect(_inner, &QTextEdit::undoAvailable, this, &BoxTextInput::onUndoAvailable);
	connect(_inner, &QTextEdit::redoAvailable, this, &BoxTextInput::onRedoAvailable);

	setCursor(Qt::IBeamCursor);
	if (!value.isEmpty()) {
		_inner->setPlainText(value);
	}
	// Cleared after the initial value is set, so that undo cannot take the field back to before it
	// had that value.
	_inner->document()->clearUndoRedoStacks();
}

QTextEdit *BoxTextInput::editor() const {
	return _inner;
}

bool BoxTextInput::hasFocus() const {
	return _inner->hasFocus();
}

// The error lasts until the next document change, which clears it in onDocumentContentsChanged();
// the focus moves here so that the user can type at once.
void BoxTextInput::showError() {
	if (_inner->hasFocus()) {
		_look.setError(true);
	} else {
		_look.setError(true);
		_inner->setFocus(Qt::OtherFocusReason);
	}
}

bool BoxTextInput::containsText() const {
	return InputDocument::containsText(_inner->document());
}

QString BoxTextInput::extractText(int start, int end) const {
	return InputDocument::extractText(_inner->document(), start, end, false);
}

void BoxTextInput::setPlaceholderText(const QString &text) {
	_placeholderFull = text;
	_placeholder = _look.elidePlaceholder(_placeholderFull, width(), _look.st().textMargins);
	update();
}

void BoxTextInput::setPlainValue(const QString &text) {
	_inner->setPlainText(text);
	updatePlaceholder();
}

void BoxTextInput::updatePlaceholder() {
	_look.updatePlaceholder(_lastText.isEmpty());
}

void BoxTextInput::onDocumentContentsChange(int position, int charsRemoved, int charsAdded) {
	// Corrections edit the document and so raise these same signals; while the flag is set both
	// slots return, or a correction would be corrected and reported in turn.
	if (_correcting) {
		return;
	}
	InputDocument::Corrections corrections;
	corrections.fontHeight = _look.st().font->height;
	corrections.tildeRule = InputDocument::tildeRuleFor(_inner->font());
	corrections.breaksToSpaces = _options.oneLine;
	correctDocumentChange(_inner->document(), position, charsRemoved, charsAdded, _maxLength, corrections,
		_correcting);
}

void BoxTextInput::onDocumentContentsChanged() {
	if (_correcting) {
		return;
	}
	if (_look.error()) {
		_look.setError(false);
	}
	const auto text = extractText();
	// Formatting changes and replaced images also arrive here. Listeners hear only of a different
	// text, and _lastText is stored first so that they read the new one.
	if (text != _lastText) {
		_lastText = text;
		emit changed();
		textChangedHook();
	}
	updatePlaceholder();
}

void BoxTextInput::onUndoAvailable(bool avail) {
	_undoAvailable = avail;
}

void BoxTextInput::onRedoAvailable(bool avail) {
	_redoAvailable = avail;
}

// Sorts keys before the editor sees them. An ignored event travels on to the parent widget, which
// is how a dialog gets Escape, the search key or the arrows; what no branch takes is ordinary
// typing.
void BoxTextInput::innerKeyPress(QKeyEvent *e) {
	const auto shift = e->modifiers().testFlag(Qt::ShiftModifier);
	const auto alt = e->modifiers().testFlag(Qt::AltModifier);
	const auto ctrl = controlHeld(e);
	const auto key = e->key();
	if ((key == Qt::Key_Return || key == Qt::Key_Enter) && handleEnter(e, ctrl, shift)) {
		return;
	} else if (key == Qt::Key_Escape) {
		e->ignore();
		emit cancelled();
	} else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
		if (alt || ctrl) {
			e->ignore();
		} else if (!_inner->moveFocus(key == Qt::Key_Tab && !shift)) {
			e->ignore();
		}
	} else if (key == Qt::Key_Search || e == QKeySequence::Find) {
		e->ignore();
	} else if (_ignoreUpDown && (key == Qt::Key_Up || key == Qt::Key_Down)) {
		e->ignore();
	} else {
		// The cursor from before the key is kept so that moveCursorToEdge() can compare it with
		// where the key left it.
		const auto was = _inner->textCursor();
		_inner->baseKeyPress(e);
		moveCursorToEdge(_inner, e, was);
	}
}

void BoxTextInput::innerFocusIn() {
	_look.setFocused(true);
}

void BoxTextInput::innerFocusOut() {
	_look.setFocused(false);
}

bool BoxTextInput::innerViewportEvent(QEvent *e) {
	return _touch.handle(e);
}

// Layouts are told the current size as the wanted one, so the size is set by resize() and not by
// the content.
QSize BoxTextInput::sizeHint() const {
	return geometry().size();
}

QSize BoxTextInput::minimumSizeHint() const {
	return geometry().size();
}

void BoxTextInput::mousePressEvent(QMouseEvent *e) {
	_inner->setFocus(Qt::OtherFocusReason);
}

void BoxTextInput::focusInEvent(QFocusEvent *e) {
	_inner->setFocus(Qt::OtherFocusReason);
}

void BoxTextInput::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto r = rect().intersected(e->rect());
	_look.paintBackground(p, r, width(), height());
	const auto &st = _look.st();
	_look.paintPlaceholder(p, r, rect().marginsRemoved(st.textMargins + st.placeholderMargins), _placeholder);
}

void BoxTextInput::resizeEvent(QResizeEvent *e) {
	_placeholder = _look.elidePlaceholder(_placeholderFull, width(), _look.st().textMargins);
	_inner->setGeometry(rect().marginsRemoved(_look.st().textMargins));
	TWidget::resizeEvent(e);
}

void BoxTextInput::contextMenuEvent(QContextMenuEvent *e) {
	_inner->contextMenuEvent(e);
}

InputField::InputField(QWidget *parent, const style::InputField &st, const QString &placeholder, const QString &value)
: BoxTextInput(parent, InputLookStyle::from(st), placeholder, value, Options{ true, st.textAlign }) {
	setIgnoreUpDown(true);
}

void InputField::setPlaceholder(const QString &text) {
	setPlaceholderText(text);
}

void InputField::setText(const QString &text) {
	setPlainValue(text);
}

void InputField::setFocus() {
	editor()->setFocus(Qt::OtherFocusReason);
	editor()->moveCursor(QTextCursor::End);
}

void InputField::selectAll() {
	auto cursor = editor()->textCursor();
	cursor.setPosition(0);
	cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
	editor()->setTextCursor(cursor);
}

bool InputField::handleEnter(QKeyEvent *e, bool ctrl, bool shift) {
	// The field is one line: no key puts a break into it.
	emit submitted(ctrl && shift);
	return true;
}

InputArea::InputArea(QWidget *parent, const style::InputArea &st, const QString &placeholder, const QString &value)
: BoxTextInput(parent, InputLookStyle::from(st), placeholder, value, Options{ false, -1 })
, _heightMin(int(st.heightMin))
, _heightMax(int(st.heightMax)) {
	// One negative limit switches off height fitting altogether; fitHeight() then returns false at
	// once.
	if (st.heightMin < 0 || st.heightMax < 0) {
		_heightMin = _heightMax = -1;
	}
}

bool InputArea::handleEnter(QKeyEvent *e, bool ctrl, bool shift) {
	// Enter alone or with both modifiers submits; with just one it makes a break. Shift+Enter:
	// false == true fails, false is returned and innerKeyPress() lets the editor insert the break.
	if (ctrl == shift) {
		emit submitted(ctrl && shift);
		return true;
	}
	if (ctrl) {
		// Control+Enter breaks the paragraph, as Enter does in a plain editor.
		e->setModifiers(e->modifiers() & ~Qt::ControlModifier);
	}
	return false;
}

void InputArea::textChangedHook() {
	fitHeightAndNotify();
}

bool InputArea::fitHeight() {
	// The resize() below comes back through resizeEvent(); the flag makes that inner call return
	// false, which ends the recursion and leaves the outer call to report the change.
	if (_heightMin < 0 || _heightMax < 0 || _inHeightCheck) {
		return false;
	}
	_inHeightCheck = true;
	ensureWidgetResized(this);
	const auto &m = look().st().textMargins;
	// A document 40.2 high with margins of 5 and 5 gives 41 + 10 = 51; with limits of 30 and 45
	// the area becomes 45 high.
	auto h = int(std::ceil(editor()->document()->size().height())) + m.top() + m.bottom();
	if (h > _heightMax) {
		h = _heightMax;
	} else if (h < _heightMin) {
		h = _heightMin;
	}
	const auto result = (height() != h);
	if (result) {
		resize(width(), h);
	}
	_inHeightCheck = false;
	return result;
}

void InputArea::fitHeightAndNotify() {
	if (fitHeight()) {
		emit resized();
	}
}

void InputArea::resizeEvent(QResizeEvent *e) {
	// The base class resizes the editor first, so the text is wrapped at the new width before its
	// height is measured.
	BoxTextInput::resizeEvent(e);
	fitHeightAndNotify();
}
