/*
 * Keeps a text box on the captured picture as large as its text and reports focus, mouse and
 * cursor changes to its owner, partly by index. A text change calls adjustSize(), which asks
 * sizeHint(); that caps the box at the area's edges and then raises it to the minimum. The area is
 * read through its pointer on each use, so it must outlive the editor; null means no limit.
 */
#include "screenshot/screenshoteditor.h"

#include "core/settings.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>

namespace {

// The owner's answer to fontChanged() may move the cursor back to the start; this keeps that
// from reporting again from inside the first report.
bool FontChangeGuard = false;

} // namespace

ScreenShotEditor::ScreenShotEditor(QWidget *parent, const QRect *area, int index)
: QTextEdit(parent)
, _index(index)
, _area(area) {
	setAcceptRichText(false);
	setMouseTracking(true);
	setStyleSheet(QStringLiteral("background-color: transparent;"));
	setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	// Lines wrap at the width set in moveTo() and not at the box's own width, which itself depends
	// on the text.
	setLineWrapMode(QTextEdit::FixedPixelWidth);
	setWordWrapMode(QTextOption::WrapAnywhere);
	setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	connect(this, &QTextEdit::textChanged, this, &ScreenShotEditor::onTextChanged);
	connect(this, &QTextEdit::cursorPositionChanged, this, &ScreenShotEditor::onPositionChanged);
}

double ScreenShotEditor::pointSize() const {
	const auto size = currentCharFormat().fontPointSize();
	// fontPointSize() is 0 when the format at the cursor sets no size; the widget's font then
	// answers.
	return (size > 0) ? size : font().pointSizeF();
}

void ScreenShotEditor::moveTo(const QPoint &pos) {
	move(pos);
	if (_area) {
		// move() has to come first, as the room is counted from the new x(). With the area's right
		// edge at 500 and the box at 300, text wraps at 198 at 100% scale.
		setLineWrapColumnOrWidth(_area->right() - x() - convertScale(2));
	}
	adjustSize();
}

void ScreenShotEditor::showFrame() {
	_frameShown = true;
	update();
	// The frame is painted on the viewport, a widget of its own, which update() on the editor
	// alone would not repaint.
	viewport()->update();
}

void ScreenShotEditor::hideFrame() {
	_frameShown = false;
	update();
	viewport()->update();
}

QSize ScreenShotEditor::minTextSize() const {
	// At 12 points the smallest box is 36 by 36.
	const auto side = int(3 * pointSize());
	return QSize(side, side);
}

QSize ScreenShotEditor::sizeHint() const {
	const auto points = pointSize();
	auto width = int(document()->idealWidth() + 1.5 * points);
	auto height = int(document()->size().height() + points);
	if (_area) {
		width = qMin(width, _area->right() - x());
		height = qMin(height, _area->bottom() - y());
	}
	// The minimum is applied after the area's limit and so wins over it. At 12 points, a document
	// 100 wide and 20 high asks for 118 by 32 and gets 118 by 36.
	const auto minimum = minTextSize();
	return QSize(qMax(width, minimum.width()), qMax(height, minimum.height()));
}

void ScreenShotEditor::onTextChanged() {
	adjustSize();
}

void ScreenShotEditor::onPositionChanged() {
	emit cursorRectChanged(cursorRect());
	// Position 0 is also the cursor's place in an empty box, where no text carries a format, so
	// the owner is asked for the font again.
	if (textCursor().position() == 0 && !FontChangeGuard) {
		FontChangeGuard = true;
		emit fontChanged();
		FontChangeGuard = false;
	}
}

void ScreenShotEditor::focusInEvent(QFocusEvent *e) {
	showFrame();
	emit textsIndexChanged(_index);
	QTextEdit::focusInEvent(e);
}

void ScreenShotEditor::enterEvent(QEvent *e) {
	if (!hasFocus()) {
		// With focus the frame is already shown and stays, so the mouse governs it only for boxes
		// without focus.
		showFrame();
	}
	emit mouseInTextChanged(_index);
	QTextEdit::enterEvent(e);
}

void ScreenShotEditor::leaveEvent(QEvent *e) {
	if (!hasFocus()) {
		hideFrame();
	}
	// -1 tells the owner that the mouse is over no text box.
	emit mouseInTextChanged(-1);
	QTextEdit::leaveEvent(e);
}

void ScreenShotEditor::paintEvent(QPaintEvent *e) {
	QTextEdit::paintEvent(e);
	if (!_frameShown) {
		return;
	}
	QPainter p(viewport());
	p.setBrush(Qt::NoBrush);
	const auto width = convertScale(2);
	const auto inside = viewport();
	const QRect frame(inside->pos(), QSize(inside->width() - convertScale(3), inside->height() - convertScale(3)));
	// The solid white line under the black dash-dot one keeps the frame visible on dark and light
	// pictures alike.
	p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
	p.drawRect(frame);
	p.setPen(QPen(Qt::black, width, Qt::DashDotLine, Qt::SquareCap, Qt::BevelJoin));
	p.drawRect(frame);
}
