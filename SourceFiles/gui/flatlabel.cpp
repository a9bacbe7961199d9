/*
 * Draws text in four kinds of label, each of which measures its text to find its size or position.
 * FlatLabel shares the hovered and pressed link with the other text widgets through global
 * functions, so it changes them with care for who set them. AutoHideLabel and WaitingLabel are
 * driven by timers that start when they are shown. ScrollableLabel lets its inner text area report
 * a new height, clamps it and resizes itself, which in turn lays out the scroll area and the text.
 */
#include "gui/flatlabel.h"

#include "gui/guihost.h"
#include "gui/painter.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimerEvent>

#include <limits>

namespace {

const TextParseOptions kLabelOptions = { TextOptMultiline, 0, 0, Qt::LayoutDirectionAuto };

} // namespace

FlatLabel::FlatLabel(QWidget *parent, const QString &text, const style::flatLabel &st, const style::textStyle &tst)
: TWidget(parent)
, _text(st.width ? int32(st.width) : kTextNoResizeWidth)
, _st(st)
, _tst(tst) {
	setRichText(text);
}

// Expects the caller to have called setTextStyle(&_tst): the height is measured under that style,
// and only then is the style reset here. A style width of 0 means the label is as wide as its
// longest line.
void FlatLabel::relayout() {
	const auto w = _st.width ? int(_st.width) : _text.maxWidth();
	const auto h = _text.heightForWidth(w);
	resetTextStyle();
	resize(w, h);
}

void FlatLabel::setText(const QString &text) {
	setTextStyle(&_tst);
	_text.setText(_st.font, text, kLabelOptions);
	relayout();
}

void FlatLabel::setRichText(const QString &text) {
	setTextStyle(&_tst);
	_text.setRichText(_st.font, text, kLabelOptions);
	relayout();
	setMouseTracking(_text.hasLinks());
}

void FlatLabel::setLink(uint16 index, const TextLinkPtr &link) {
	_text.setLink(index, link);
}

// Asks for the cursor's present position, so the hover can be brought up to date without a mouse
// event.
void FlatLabel::updateLink() {
	_lastMousePos = QCursor::pos();
	updateHover();
}

void FlatLabel::setOpacity(double opacity) {
	_opacity = opacity;
	update();
}

void FlatLabel::updateHover() {
	const auto m = mapFromGlobal(_lastMousePos);
	// Has to be read before _myLink is replaced below: it tells whether the global hover was set
	// by this label.
	const auto wasMine = (_myLink && _myLink == hoveredTextLink());
	setTextStyle(&_tst);
	_myLink = _text.linkAt(m.x(), m.y(), width(), Qt::Alignment(_st.align));
	resetTextStyle();
	if (_myLink != hoveredTextLink()) {
		// The global hover may belong to another widget. If the mouse is outside, no link is found
		// here and the old hover was not this label's, it is left alone.
		if (wasMine || _myLink || rect().contains(m)) {
			setHoveredTextLink(_myLink);
		}
		setCursor(_myLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
		update();
	}
}

void FlatLabel::mouseMoveEvent(QMouseEvent *e) {
	_lastMousePos = e->globalPos();
	updateHover();
}

void FlatLabel::mousePressEvent(QMouseEvent *e) {
	_lastMousePos = e->globalPos();
	updateHover();
	if (hoveredTextLink()) {
		setPressedTextLink(hoveredTextLink());
		update();
	}
}

void FlatLabel::mouseReleaseEvent(QMouseEvent *e) {
	_lastMousePos = e->globalPos();
	updateHover();
	const auto link = hoveredTextLink();
	// A click counts only if press and release hit the same link. The pressed link is cleared
	// before onClick(), so the handler finds no press pending, and nothing of the label is used
	// after the call.
	if (link && link == pressedTextLink()) {
		setPressedTextLink(TextLinkPtr());
		update();
		link->onClick(e->button());
		return;
	}
	if (pressedTextLink()) {
		setPressedTextLink(TextLinkPtr());
		update();
	}
}

void FlatLabel::leaveEvent(QEvent *e) {
	if (_myLink) {
		// Another widget may have set its own link by now; only a hover that is still this label's
		// is cleared.
		if (_myLink == hoveredTextLink()) {
			setHoveredTextLink(TextLinkPtr());
			update();
		}
		_myLink = TextLinkPtr();
		setCursor(Qt::ArrowCursor);
	}
}

void FlatLabel::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.setOpacity(_opacity);
	setTextStyle(&_tst);
	_text.draw(p, 0, 0, width(), Qt::Alignment(_st.align), e->rect().y(), e->rect().bottom());
	resetTextStyle();
}

AutoHideLabel::AutoHideLabel(QWidget *parent, Qt::WindowFlags f) : QLabel(parent, f) {
	init();
}

AutoHideLabel::AutoHideLabel(const QString &text, QWidget *parent, Qt::WindowFlags f) : QLabel(text, parent, f) {
	init();
}

void AutoHideLabel::init() {
	_timer.setSingleShot(true);
	connect(&_timer, &QTimer::timeout, this, &AutoHideLabel::startHide);
}

void AutoHideLabel::showEvent(QShowEvent *e) {
	// Starting a running QTimer restarts it, so hiding and showing the label again gives it the
	// full delay. Calling show() on a visible label sends no event and does not prolong it.
	_timer.start(_hideDelay);
	QLabel::showEvent(e);
}

void AutoHideLabel::startHide() {
	hide();
}

WaitingLabel::WaitingLabel(QWidget *parent, const QString &text, int interval)
: TWidget(parent)
, _interval(interval)
, _text(text)
, _shownText(text)
, _dots({ QStringLiteral("."), QStringLiteral(".."), QStringLiteral("...") }) {
	updateLayout();
	const auto &padding = st::msgServicePadding;
	resize(_textSize.width() + padding.left() + padding.right(), _textSize.height() + padding.top() + padding.bottom());
}

void WaitingLabel::updateLayout() {
	Text text(std::max(int32(st::dlgMinWidth), int32(width())));
	text.setText(st::msgServiceFont, _shownText, _defaultOptions);
	_textSize = QSize(text.maxWidth(), text.minHeight());
	// The y coordinate is the baseline that drawText() expects, hence the ascent on top of the
	// padding. The x centres the text: a width of 200 and a text of 120 give 40.
	_textPosition = QPoint((width() - _textSize.width()) / 2, st::msgServicePadding.top() + st::msgServiceFont->ascent);
}

void WaitingLabel::showEvent(QShowEvent *e) {
	// Hiding does not stop the timer; the next tick does. If the label is shown again before that
	// tick, the old timer is still running and would go on beside the new one.
	if (_timerId) {
		killTimer(_timerId);
	}
	_timerId = startTimer(_interval, Qt::CoarseTimer);
	TWidget::showEvent(e);
}

void WaitingLabel::timerEvent(QTimerEvent *e) {
	if (isHidden() && _timerId) {
		killTimer(_timerId);
		_timerId = 0;
		return;
	}
	_dotIndex = (_dotIndex + 1) % 3;
	// The two-argument arg() replaces both places in one pass, so a "%2" inside _text is shown as
	// it is. The index wraps from 2 to 0, so "..." is followed by ".".
	_shownText = QStringLiteral("%1%2").arg(_text, _dots[_dotIndex]);
	updateLayout();
	update();
}

void WaitingLabel::paintEvent(QPaintEvent *e) {
	Painter p(this);
	guiHost().paintServiceBubble(p, rect());
	p.setBrush(Qt::NoBrush);
	if (!st::msgServiceColor.isNull()) {
		p.setPen(st::msgServiceColor->pen);
	}
	p.setFont(st::msgServiceFont->qfont);
	p.setRenderHint(QPainter::TextAntialiasing);
	p.drawText(_textPosition, _shownText);
}

ScrollableLabel::ScrollableLabel(QWidget *parent, const QString &text, const style::flatTextarea &st)
: TWidget(parent)
, _scrollStyle(st::historyScroll)
, _scroll(this, _scrollStyle, true)
, _inner(this, st)
, _text(text) {
	_scroll.move(0, 0);
	_scroll.setWidget(&_inner);
	_scroll.setFocusPolicy(Qt::NoFocus);
	_scroll.show();

	_inner.setReadOnly(true);
	_inner.setDisabled(true);
	_inner.setTextFast(text);
	_inner.setMaxHeight(std::numeric_limits<int>::max());
	// The area follows its text only while both of its bounds are set.
	_inner.setMinHeight(0);
	_inner.move(0, 0);
	_inner.show();

	// Slots run in the order of connection: the label takes its new height first, and listeners of
	// resized() then see it. Both are connected after the text is filled in, so the constructor
	// triggers neither.
	connect(&_inner, &FlatTextarea::resized, this, &ScrollableLabel::onInnerResize);
	connect(&_inner, &FlatTextarea::resized, this, &ScrollableLabel::resized);
}

void ScrollableLabel::setText(const QString &text) {
	// The same text again keeps the reader's scroll position; a different one goes back to the
	// top.
	if (_text == text) {
		return;
	}
	_text = text;
	_inner.setTextFast(text);
	_scroll.scrollToY(0, -1);
}

void ScrollableLabel::setTextFont(const QFont &font) {
	_inner.setFont(font);
}

void ScrollableLabel::setMaxLength(int length) {
	_inner.setMaxLength(length);
}

// With bounds of 40 and 100, a text height of 20 gives 40, 70 stays 70 and 250 gives 100.
void ScrollableLabel::onInnerResize() {
	auto h = _inner.height();
	if (_minHeight > 0) {
		h = std::max(h, _minHeight);
	}
	if (_maxHeight > 0) {
		h = std::min(h, _maxHeight);
	}
	resize(width(), h);
}

void ScrollableLabel::setMinHeight(int h) {
	if (_maxHeight < h) {
		if (_maxHeight > 0) {
			return;
		}
		// With no maximum set, setMinHeight(50) makes it 51; a later setMaxHeight(200) replaces
		// that.
		_maxHeight = h + 1;
	}
	_minHeight = h;
	_inner.setMinHeight(h);
	if (h > height()) {
		resize(width(), std::min(h, _inner.height()));
	}
}

void ScrollableLabel::setMaxHeight(int h) {
	if (_minHeight > h) {
		if (_minHeight > 0) {
			return;
		}
		_minHeight = h - 1;
	}
	_maxHeight = h;
	if (h < height()) {
		// Shrinks to the new bound at once, not only at the next change of the text.
		onInnerResize();
	}
}

void ScrollableLabel::paintEvent(QPaintEvent *e) {
}

void ScrollableLabel::resizeEvent(QResizeEvent *e) {
	_scroll.resize(size());
	// The bar takes its width from the text only when the text is taller than the area. In an area
	// 300 wide with a bar of 10, the text gets 290. The narrower text may wrap anew and change its
	// height, which comes back through onInnerResize().
	const auto barNeeded = (_scroll.height() < _inner.height());
	const auto innerWidth = _scroll.width() - (barNeeded ? int(_scrollStyle.width) : 0);
	_inner.resize(innerWidth, _inner.height());
}
