/*
 * Paints picture buttons and fades the iconed ones between their normal and active looks. A state
 * change of the base Button reaches onStateChange, which sets the targets of the opacity and
 * background values; animStep moves them and paintEvent draws their current state. MaskedButton
 * changes only the painting, and ImageButton has no fade.
 */
#include "gui/iconbutton.h"

#include "core/settings.h"
#include "gui/painter.h"

#include <QPaintEvent>

namespace {

// A style without a colour counts as transparent, so the fade has a colour at both ends.
QColor colorOf(const style::color &color) {
	return color.isNull() ? QColor(Qt::transparent) : color->color;
}

int pictureDivider() {
	return cRetina() ? 2 : 1;
}

} // namespace

IconedButton::IconedButton(QWidget *parent, const style::iconedButton &st, const QString &text)
: Button(parent)
, _text(text)
, _st(st)
, _animatedOpacity(st.opacity)
, _bg(colorOf(st.bgColor)) {
	_width = widthForText();
	connect(this, &Button::stateChanged, this, &IconedButton::onStateChange);
	resize(_width, int(_st.height));
	setCursor(Qt::CursorShape(_st.cursor));
}

IconedButton::IconedButton(QWidget *parent, const style::iconedButton &st, const QPixmap &picture, const QString &text)
: IconedButton(parent, st, text) {
	_picture = picture;
}

// A negative rule is padding added to the text: -40 with a text 60 wide gives 100. Zero makes the
// space beside the text equal to the space above and below it: 60 with height 40 and font height
// 16 gives 84. A positive rule is the width itself, whatever the text.
int IconedButton::widthForText() const {
	const auto rule = int(_st.width);
	if (rule < 0) {
		return _st.font->width(_text) - rule;
	} else if (rule == 0) {
		return int(_st.font->width(_text) + _st.height - _st.font->height);
	}
	return rule;
}

void IconedButton::setText(const QString &text) {
	if (_text == text) {
		return;
	}
	_text = text;
	_width = widthForText();
	resize(_width, int(_st.height));
	// Needed even after resize(): with a fixed width the size stays the same and causes no
	// repaint.
	update();
}

void IconedButton::setOpacity(double opacity) {
	_opacity = opacity;
	update();
}

// Hovered and pressed share one opacity and background; the pressed look differs only by the icon
// and positions chosen in paintEvent.
void IconedButton::onStateChange(int oldState, ButtonStateChangeSource source) {
	const auto active = (state() & (FlagOver | FlagDown));
	_animatedOpacity.start(active ? _st.overOpacity : _st.opacity);
	_bg.start(colorOf(active ? _st.overBgColor : _st.bgColor));
	if (source == ButtonSourceHover) {
		anim::startAnimation(this);
	} else {
		// Any other source jumps to the end values, and the running animation is stopped first so
		// that it takes no further steps.
		anim::stopAnimation(this);
		_animatedOpacity.finish();
		_bg.finish();
		update();
	}
}

bool IconedButton::animStep(double ms) {
	auto result = true;
	// ms is the time since the start: 50 of a duration of 200 gives 0.25. A duration of 0 or 1
	// finishes at the first step and is never divided by.
	const auto dt = (_st.duration > 1) ? (ms / _st.duration) : 1.;
	if (dt >= 1) {
		_animatedOpacity.finish();
		_bg.finish();
		result = false;
	} else {
		_animatedOpacity.update(dt, anim::linear);
		_bg.update(dt, anim::linear);
	}
	update();
	return result;
}

void IconedButton::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.setOpacity(_opacity);
	p.fillRect(e->rect(), _bg.current());
	// The two opacities multiply, 0.5 and 0.8 giving 0.4; the background above takes only the one
	// from setOpacity.
	p.setOpacity(_animatedOpacity.current() * _opacity);
	const auto down = (state() & FlagDown);
	if (!_text.isEmpty()) {
		p.setFont(_st.font->qfont);
		p.setRenderHint(QPainter::TextAntialiasing);
		if (!_st.color.isNull()) {
			p.setPen(_st.color->pen);
		}
		const auto &position = down ? _st.downTextPos : _st.textPos;
		p.drawText(position.x(), position.y() + _st.font->ascent, _text);
	}
	const auto &icon = down ? _st.downIcon : _st.icon;
	if (icon.width()) {
		const auto &position = down ? _st.downIconPos : _st.iconPos;
		if (_picture.isNull()) {
			p.drawPixmap(position, spriteSheet(), icon);
		} else {
			// An own picture keeps the style's x but is centred vertically: 48 pixels high on
			// retina counts as 24, so a button 40 high puts it at 8. It is drawn only if the
			// style's icon has a width.
			p.drawPixmap(QPoint(position.x(), (height() - _picture.height() / pictureDivider()) / 2), _picture);
		}
	}
}

// The background colour goes into the text and a rectangle behind the icon, over which the sprite
// is drawn, so the colour shows through its transparent parts. The rest of the button is not
// filled.
void MaskedButton::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.setOpacity(_animatedOpacity.current() * _opacity);
	const auto down = (state() & FlagDown);
	if (!_text.isEmpty()) {
		p.setFont(_st.font->qfont);
		p.setRenderHint(QPainter::TextAntialiasing);
		p.setPen(_bg.current());
		const auto &position = down ? _st.downTextPos : _st.textPos;
		p.drawText(position.x(), position.y() + _st.font->ascent, _text);
	}
	const auto &icon = down ? _st.downIcon : _st.icon;
	const auto factor = std::max(cIntRetinaFactor(), 1);
	if (icon.width() / factor) {
		const auto &position = down ? _st.downIconPos : _st.iconPos;
		p.fillRect(QRect(position, QSize(icon.width() / factor, icon.height() / factor)), _bg.current());
		p.drawPixmap(position, spriteSheet(), icon);
	}
}

ImageButton::ImageButton(QWidget *parent) : Button(parent) {
	setCursor(Qt::PointingHandCursor);
}

ImageButton::ImageButton(QWidget *parent, const QPixmap &picture) : ImageButton(parent) {
	_picture = picture;
	resizeToPicture();
}

void ImageButton::resizeToPicture() {
	const auto k = cRetina() ? 2. : 1.;
	// Sizes are in logical pixels: a side of 25 on retina is 12.5 and rounds to 13.
	resize(qRound(_picture.width() / k), qRound(_picture.height() / k));
}

void ImageButton::setImage(const QPixmap &picture) {
	_picture = picture;
	resizeToPicture();
	update();
}

void ImageButton::setOpacity(double opacity) {
	_opacity = opacity;
	update();
}

void ImageButton::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.setOpacity(_opacity);
	p.drawPixmap(0, 0, _picture);
}
