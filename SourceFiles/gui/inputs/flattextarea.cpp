#include "gui/inputs/flattextarea.h"

#include "core/settings.h"
#include "gui/emoji/emoji_sheet.h"
#include "gui/inputs/input_document.h"
#include "gui/painter.h"
#include "gui/text/text.h"
#include "gui/twidget.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>

namespace {

// The document margin the style sheet adds at the larger interface scales.
int extraMarginForScale(int scale) {
	switch (scale) {
	case dbisOneAndQuarter: return 1;
	case dbisOneAndHalf: return 2;
	case dbisTwo: return 4;
	}
	return 0;
}

bool opensWithSpaceOrBreak(const QString &text) {
	if (text.isEmpty() || text.size() > 2) {
		return false;
	}
	const auto ch = text.at(0);
	return ch == '\n' || ch == '\r' || ch.isSpace() || ch.unicode() == 0x2028;
}

// The mention images of a document in text order, one cursor selecting each.
QVector<QTextCursor> mentionImages(QTextDocument *document) {
	QVector<QTextCursor> result;
	for (auto block = document->begin(); block.isValid(); block = block.next()) {
		for (auto i = block.begin(); !i.atEnd(); ++i) {
			const auto fragment = i.fragment();
			if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) {
				continue;
			}
			if (fragment.charFormat().toImageFormat().name().startsWith(kEmojiImagePrefix)) {
				continue;
			}
			for (auto k = 0; k != fragment.length(); ++k) {
				QTextCursor cursor(document);
				cursor.setPosition(fragment.position() + k);
				cursor.setPosition(fragment.position() + k + 1, QTextCursor::KeepAnchor);
				result.push_back(cursor);
			}
		}
	}
	return result;
}

QString mentionJidOf(const QTextCursor &image) {
	return image.charFormat().property(InputDocument::kMentionJidProperty).toString();
}

void setMentionJid(QTextCursor image, const QString &jid) {
	auto format = image.charFormat().toImageFormat();
	if (jid.isEmpty()) {
		format.clearProperty(InputDocument::kMentionJidProperty);
	} else {
		format.setProperty(InputDocument::kMentionJidProperty, jid);
	}
	image.setCharFormat(format);
}

} // namespace

FlatTextarea::FlatTextarea(QWidget *parent, const style::flatTextarea &st, const QString &placeholder,
	const QString &value)
: QTextEdit(parent)
, _lastText(value)
, _placeholderVisible(value.isEmpty())
, _placeholderOffset(_placeholderVisible ? 0 : int(st.phShift))
, _placeholderOpacity(_placeholderVisible ? 1. : 0.)
, _placeholderColor(st.phColor->color)
, _st(st)
, _extraMargin(extraMarginForScale(effectiveScale()))
, _touch(viewport(), [this](QContextMenuEvent *e) { contextMenuEvent(e); }) {
	setAcceptRichText(false);
	resize(int(_st.width), _st.font->height);
	setFont(_st.font->qfont);
	setAlignment(Qt::Alignment(_st.align));
	setPlaceholder(placeholder);

	auto p = palette();
	p.setColor(QPalette::Text, _st.textColor->color);
	setPalette(p);

	setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setFrameStyle(QFrame::NoFrame | QFrame::Plain);
	viewport()->setAutoFillBackground(false);
	setContentsMargins(0, 0, 0, 0);
	setStyleSheet(QStringLiteral("QTextEdit { margin: %1px; }").arg(_extraMargin));

	viewport()->setAttribute(Qt::WA_AcceptTouchEvents);

	connect(document(), &QTextDocument::contentsChange, this, &FlatTextarea::onDocumentContentsChange);
	connect(document(), &QTextDocument::contentsChanged, this, &FlatTextarea::onDocumentContentsChanged);
	connect(this, &QTextEdit::undoAvailable, this, &FlatTextarea::onUndoAvailable);
	connect(this, &QTextEdit::redoAvailable, this, &FlatTextarea::onRedoAvailable);

	if (!value.isEmpty()) {
		setTextFast(value);
	}
}

void FlatTextarea::setTextFast(const QString &text) {
	setPlainText(text);
	if (isRunning()) {
		_placeholderOffset.finish();
		_placeholderOpacity.finish();
		anim::stopAnimation(this);
		update();
	}
}

bool FlatTextarea::setMinHeight(int h) {
	_minHeight = h;
	return fitHeight();
}

bool FlatTextarea::setMaxHeight(int h) {
	_maxHeight = h;
	return fitHeight();
}

void FlatTextarea::setMaxLength(int length) {
	_maxLength = length;
}

void FlatTextarea::setPlaceholder(const QString &text) {
	_placeholderFull = text;
	if (_placeholderVisible) {
		update();
	}
}

bool FlatTextarea::fitHeight() {
	if (_minHeight < 0 || _maxHeight < 0 || _inHeightCheck) {
		return false;
	}
	_inHeightCheck = true;
	ensureWidgetResized(this);
	auto h = int(std::ceil(document()->size().height())) + 2 * _extraMargin;
	if (h > _maxHeight) {
		h = _maxHeight;
	} else if (h < _minHeight) {
		h = _minHeight;
	}
	const auto result = (height() != h);
	if (result) {
		resize(width(), h);
	}
	_inHeightCheck = false;
	return result;
}

void FlatTextarea::fitHeightAndNotify() {
	if (fitHeight()) {
		emit resized();
	}
}

QRect FlatTextarea::textRect() const {
	return rect().marginsRemoved(_st.textMargins + st::textRectMargins);
}

QString FlatTextarea::extractText(int start, int end) const {
	return InputDocument::extractText(document(), start, end);
}

bool FlatTextarea::containsText() const {
	return InputDocument::containsText(document());
}

EmojiPtr FlatTextarea::emojiBeforeCursor() const {
	EmojiPtr result = nullptr;
	InputDocument::emojiImageBeforeCursor(textCursor(), &result);
	return result;
}

void FlatTextarea::removeEmojiBeforeCursor() {
	const auto position = InputDocument::emojiImageBeforeCursor(textCursor());
	if (position < 0) {
		return;
	}
	auto cursor = textCursor();
	cursor.setPosition(position);
	cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
	cursor.removeSelectedText();
	setTextCursor(cursor);
}

void FlatTextarea::triggerWordBeforeCursor(QString &start) const {
	const auto word = InputDocument::triggerWordBeforeCursor(textCursor());
	if (!word.isEmpty()) {
		start = word;
	}
}

QImage FlatTextarea::mentionImage(const QString &text) const {
	const auto w = Text(_st.font, text).maxWidth();
	const auto a = text.isEmpty() ? 0 : (w / text.size());
	const auto r = cRetina() ? cRetinaFactor() : 1.;
	QImage result(int((w + a) * r), int(_st.font->height * r), QImage::Format_ARGB32_Premultiplied);
	if (cRetina()) {
		result.setDevicePixelRatio(cRetinaFactor());
	}
	result.fill(0);
	{
		Painter p(&result);
		p.setRenderHint(QPainter::Antialiasing);
		p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
		p.setPen(QColor(0, 0, 0));
		p.setFont(_st.font->qfont);
		const auto width = int(result.width() / (cRetina() ? cRetinaFactor() : 1.));
		Text layout(width);
		layout.setText(_st.font, text, _defaultOptions);
		layout.draw(p, 0, 0, width, Qt::AlignLeft | Qt::AlignVCenter, 0, -1, 0, 0);
	}
	return result;
}

void FlatTextarea::insertEmojiImage(EmojiPtr emoji, QTextCursor cursor) {
	InputDocument::insertEmojiImage(cursor, emoji, _st.font->height);
}

QStringList FlatTextarea::mentionJids() const {
	return InputDocument::mentionJids(document());
}

void FlatTextarea::addMentionJid(const QString &jid) {
	addMentionJids(QStringList(jid));
}

void FlatTextarea::addMentionJids(const QStringList &jids) {
	auto next = jids.cbegin();
	for (auto &image : mentionImages(document())) {
		for (; next != jids.cend() && next->isEmpty(); ++next) {
		}
		if (next == jids.cend()) {
			break;
		}
		if (mentionJidOf(image).isEmpty()) {
			setMentionJid(image, *next++);
		}
	}
}

void FlatTextarea::removeMentionJidAt(int index) {
	if (index < 0) {
		return;
	}
	for (auto &image : mentionImages(document())) {
		if (!mentionJidOf(image).isEmpty() && !index--) {
			setMentionJid(image, QString());
			return;
		}
	}
}

void FlatTextarea::clearMentionJids() {
	for (auto &image : mentionImages(document())) {
		if (!mentionJidOf(image).isEmpty()) {
			setMentionJid(image, QString());
		}
	}
}

void FlatTextarea::findLinks() {
	const auto text = toPlainText();
	const auto found = text.isEmpty() ? LinkRanges() : findLinkRanges(text);
	_linksText = text;
	if (found != _links) {
		_links = found;
		emit linksChanged();
	}
}

QStringList FlatTextarea::linkTexts() const {
	return _links.isEmpty() ? QStringList() : linkRangeTexts(_links, toPlainText());
}

void FlatTextarea::updateLinks() {
	if (_links.isEmpty()) {
		return;
	}
	// The document may report a whole block for a small edit (input methods do), and the area's
	// own corrections change the text too: the edit is taken from the text itself.
	const auto now = toPlainText();
	const auto &was = _linksText;
	const auto common = qMin(was.size(), now.size());
	auto prefix = 0;
	while (prefix < common && was.at(prefix) == now.at(prefix)) {
		++prefix;
	}
	auto suffix = 0;
	while (suffix < common - prefix && was.at(was.size() - 1 - suffix) == now.at(now.size() - 1 - suffix)) {
		++suffix;
	}
	if (shiftLinkRanges(_links, prefix, was.size() - prefix - suffix, now.size() - prefix - suffix)) {
		_linksDropped = true;
	}
	_linksText = now;
}

void FlatTextarea::onDocumentContentsChange(int position, int charsRemoved, int charsAdded) {
	updateLinks();
	if (_correcting) {
		return;
	}

	InputDocument::Corrections corrections;
	corrections.fontHeight = _st.font->height;
	corrections.tildeRule = InputDocument::tildeRuleFor(font());
	correctDocumentChange(document(), position, charsRemoved, charsAdded, _maxLength, corrections, _correcting);
	// The document reports no change made while it reports one: the corrections count here.
	updateLinks();
	if (_linksDropped) {
		_linksDropped = false;
		emit linksChanged();
	}
}

void FlatTextarea::onDocumentContentsChanged() {
	if (_correcting) {
		return;
	}
	auto text = extractText();
	_correcting = true;
	correctInput(_lastText, text);
	_correcting = false;
	if (text != _lastText) {
		_lastText = text;
		emit changed();
		fitHeightAndNotify();
	}
	updatePlaceholder();
}

void FlatTextarea::onUndoAvailable(bool avail) {
	_undoAvailable = avail;
}

void FlatTextarea::onRedoAvailable(bool avail) {
	_redoAvailable = avail;
}

void FlatTextarea::onMentionHashtagOrBotCommandInsert(QString str, QString jid) {
	const auto picture = str.startsWith('@') ? mentionImage(str) : QImage();
	auto cursor = textCursor();
	InputDocument::insertMentionHashtagOrBotCommand(cursor, str, jid, picture);
	setTextCursor(cursor);
}

void FlatTextarea::updatePlaceholder() {
	const auto visible = _lastText.isEmpty();
	if (visible == _placeholderVisible) {
		return;
	}
	_placeholderOffset.start(visible ? 0 : int(_st.phShift));
	_placeholderOpacity.start(visible ? 1. : 0.);
	anim::startAnimation(this);
	_placeholderVisible = visible;
}

bool FlatTextarea::animStep(double ms) {
	const auto dt = float(ms / _st.phDuration);
	if (dt < 1.f) {
		_placeholderOffset.update(dt, _st.phShiftFunc);
		_placeholderOpacity.update(dt, _st.phAlphaFunc);
		_placeholderColor.update(dt, _st.phColorFunc);
	} else {
		_placeholderOffset.finish();
		_placeholderOpacity.finish();
		_placeholderColor.finish();
	}
	viewport()->update();
	return dt < 1.f;
}

QSize FlatTextarea::sizeHint() const {
	return geometry().size();
}

QSize FlatTextarea::minimumSizeHint() const {
	return geometry().size();
}

void FlatTextarea::keyPressEvent(QKeyEvent *e) {
	const auto shift = e->modifiers().testFlag(Qt::ShiftModifier);
	const auto ctrl = controlHeld(e);
	const auto enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter);
	if (enter && ((!ctrl && !shift) || (ctrl && shift))) {
		emit submitted(ctrl && shift);
	} else if (e->key() == Qt::Key_Escape) {
		emit cancelled();
	} else if (e->key() == Qt::Key_Tab || (ctrl && e->key() == Qt::Key_Backtab)) {
		if (ctrl) {
			e->ignore();
		} else {
			emit tabbed();
		}
	} else if (e->key() == Qt::Key_Search || e == QKeySequence::Find) {
		e->ignore();
	} else {
		const auto was = textCursor();
		if (enter && ctrl) {
			// Control+Return makes a new paragraph, as Return does in a plain editor.
			e->setModifiers(e->modifiers() & ~Qt::ControlModifier);
		}
		const auto spaced = opensWithSpaceOrBreak(e->text());
		QTextEdit::keyPressEvent(e);
		moveCursorToEdge(this, e, was);
		if (spaced) {
			emit spacedReturnedPasted();
		}
	}
}

void FlatTextarea::focusInEvent(QFocusEvent *e) {
	_placeholderColor.start(_st.phFocusColor->color);
	anim::startAnimation(this);
	QTextEdit::focusInEvent(e);
}

void FlatTextarea::focusOutEvent(QFocusEvent *e) {
	_placeholderColor.start(_st.phColor->color);
	anim::startAnimation(this);
	QTextEdit::focusOutEvent(e);
}

void FlatTextarea::enterEvent(QEvent *e) {
	if (const auto parent = qobject_cast<TWidget *>(parentWidget())) {
		parent->mouseLeftToChild(e);
	}
	QTextEdit::enterEvent(e);
}

void FlatTextarea::leaveEvent(QEvent *e) {
	if (const auto parent = qobject_cast<TWidget *>(parentWidget())) {
		parent->mouseEnteredFromChild(e);
	}
	QTextEdit::leaveEvent(e);
}

void FlatTextarea::paintEvent(QPaintEvent *e) {
	{
		QPainter p(viewport());
		const auto r = rect().intersected(e->rect());
		p.fillRect(r, _st.bgColor->brush);
		const auto running = isRunning();
		if (_placeholderVisible || running) {
			if (running) {
				p.setOpacity(_placeholderOpacity.current());
			}
			p.save();
			p.setClipRect(r);
			p.setFont(_st.font->qfont);
			p.setPen(_placeholderColor.current());
			const auto &m = _st.textMargins;
			const QRect where(m.left() - _extraMargin + _st.phPos.x() + _placeholderOffset.current(),
				m.top() - _extraMargin + _st.phPos.y(), width() - m.left() - m.right(),
				height() - m.top() - m.bottom());
			p.drawText(where, _placeholderFull, QTextOption(Qt::Alignment(_st.phAlign)));
			p.restore();
			p.setOpacity(1.);
		}
	}
	QTextEdit::paintEvent(e);
}

void FlatTextarea::resizeEvent(QResizeEvent *e) {
	QTextEdit::resizeEvent(e);
	fitHeightAndNotify();
}

void FlatTextarea::contextMenuEvent(QContextMenuEvent *e) {
	popupInputMenu(createStandardContextMenu(), e->globalPos());
}

void FlatTextarea::dragEnterEvent(QDragEnterEvent *e) {
	if (cNoFile() && (e->mimeData()->hasUrls() || e->mimeData()->hasImage())) {
		e->setDropAction(Qt::IgnoreAction);
		e->ignore();
		return;
	}
	QTextEdit::dragEnterEvent(e);
}

void FlatTextarea::dropEvent(QDropEvent *e) {
	_inDrop = true;
	QTextEdit::dropEvent(e);
	_inDrop = false;
	emit spacedReturnedPasted();
}

bool FlatTextarea::viewportEvent(QEvent *e) {
	_touch.handle(e);
	return QTextEdit::viewportEvent(e);
}

QVariant FlatTextarea::loadResource(int type, const QUrl &name) {
	if (const auto emoji = InputDocument::emojiOfImageName(name.toDisplayString())) {
		return QVariant(emojiImageForHeight(emoji, _st.font->height));
	}
	return QVariant();
}

QMimeData *FlatTextarea::createMimeDataFromSelection() const {
	const auto result = new QMimeData();
	const auto cursor = textCursor();
	if (cursor.selectionStart() < cursor.selectionEnd()) {
		result->setText(extractText(cursor.selectionStart(), cursor.selectionEnd()));
	}
	return result;
}

void FlatTextarea::insertFromMimeData(const QMimeData *source) {
	QTextEdit::insertFromMimeData(source);
	if (!_inDrop) {
		emit spacedReturnedPasted();
	}
}
