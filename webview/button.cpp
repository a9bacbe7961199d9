#include "button.h"

#include "pexichatwbconfigure.h"

#include <QMouseEvent>
#include <QPainter>

Button::Button(QWidget *parent) : QWidget(parent) {
}

void Button::setBit(int bit, bool set) {
	const auto old = _state;
	_state = set ? (_state | bit) : (_state & ~bit);
	if (_state != old) {
		emit stateChanged(old);
	}
}

void Button::setOver(bool over) {
	setBit(StateOver, over);
}

void Button::setDisabled(bool disabled) {
	setBit(StateDisabled, disabled);
}

void Button::clearState() {
	const auto old = _state;
	_state = 0;
	emit stateChanged(old);
}

void Button::enterEvent(QEvent *e) {
	setOver(true);
	setMouseTracking(true);
	QWidget::enterEvent(e);
}

void Button::leaveEvent(QEvent *e) {
	if (_state & StateDown) {
		return;
	}
	setOver(false);
	setMouseTracking(false);
	QWidget::leaveEvent(e);
}

void Button::mouseMoveEvent(QMouseEvent *e) {
	setOver(rect().contains(e->localPos().toPoint()));
}

void Button::mousePressEvent(QMouseEvent *e) {
	if (!_acceptBoth && !(e->buttons() & Qt::LeftButton)) {
		return;
	}
	if (!(_state & StateOver)) {
		enterEvent(nullptr);
	}
	if (!(_state & StateDown)) {
		setBit(StateDown, true);
		e->accept();
	}
}

void Button::mouseReleaseEvent(QMouseEvent *e) {
	if (!(_state & StateDown)) {
		return;
	}
	const auto over = (_state & StateOver) != 0;
	setBit(StateDown, false);
	if (over) {
		_modifiers = e->modifiers();
		emit clicked();
	} else {
		leaveEvent(nullptr);
	}
}

ImageButton::ImageButton(QWidget *parent) : Button(parent) {
	setCursor(Qt::PointingHandCursor);
}

ImageButton::ImageButton(QWidget *parent, const QPixmap *img) : Button(parent), _img(*img) {
	setCursor(Qt::PointingHandCursor);
	resizeToImage();
}

void ImageButton::resizeToImage() {
	const auto ratio = _img.devicePixelRatio();
	resize(qRound(_img.width() / ratio), qRound(_img.height() / ratio));
}

void ImageButton::setImage(const QPixmap &img) {
	_img = img;
	resizeToImage();
	update();
}

void ImageButton::setOpacity(double opacity) {
	_opacity = opacity;
	update();
}

void ImageButton::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.setOpacity(_opacity);
	p.drawPixmap(0, 0, _img);
}

TextButton::TextButton(QWidget *parent, const QString &text, const QFont &font, const QColor &color)
: Button(parent)
, _text(text)
, _color(color)
, _hoverColor(color)
, _font(font)
, _hoverFont(font)
, _fontm(font) {
	_textHeight = _fontm.height();
	_textWidth = _fontm.horizontalAdvance(text);
	setCursor(Qt::PointingHandCursor);
	const auto padding = convertScale(10);
	resize(_textWidth + padding, _textHeight + padding);
	connect(this, &Button::stateChanged, this, &TextButton::onStateChanged);
}

void TextButton::setHoverFont(const QFont &font) {
	_hoverFont = font;
	update();
}

void TextButton::setHoverColor(const QColor &color) {
	_hoverColor = color;
	update();
}

void TextButton::onStateChanged(int oldState) {
	update();
}

void TextButton::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto over = (getState() & StateOver) != 0;
	p.setFont(over ? _hoverFont : _font);
	p.setPen(over ? _hoverColor : _color);
	p.setRenderHint(QPainter::TextAntialiasing);
	const auto x = (width() - _textWidth) / 2;
	const auto y = (height() - _textHeight) / 2 + _fontm.ascent() + (over ? 1 : 0);
	p.drawText(x, y, _text);
}
