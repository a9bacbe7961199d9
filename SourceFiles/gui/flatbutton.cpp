/*
 * Draws text buttons from a style and the state kept by Button. A state change reaches
 * onStateChange(), which sets the target colours: a hover change fades to them through the
 * animation steps, another source jumps to them at once, and both end in a repaint. LinkButton has
 * no fade and simply repaints. Sizes follow the text under width rules in the style, where zero
 * and negative widths mean a width computed from the text.
 */
#include "gui/flatbutton.h"

#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/painter.h"

#include <QPainter>

// The style's width is overwritten later with computed values, so the width rule it came with is
// kept in _initialWidth for resizeToText().
FlatButton::FlatButton(QWidget *parent, const QString &text, const style::flatButton &st)
: Button(parent)
, _text(text)
, _st(st)
, _bg(st.bgColor.isNull() ? QColor(Qt::transparent) : st.bgColor->color)
, _fg(st.color.isNull() ? QColor(Qt::black) : st.color->color)
, _textOption(Qt::AlignHCenter | Qt::AlignTop)
, _initialWidth(int(st.width)) {
	resizeToText();
	connect(this, &Button::stateChanged, this, &FlatButton::onStateChange);
	setCursor(Qt::CursorShape(_st.cursor));
}

// The size stays as it is; a caller that wants the button to follow the new text calls
// resizeToText() afterwards.
void FlatButton::setText(const QString &text) {
	_text = text;
	update();
}

int FlatButton::textWidth() const {
	return _st.font->width(_text);
}

// A negative rule is the total side padding: text 80 wide with -20 gives 100. Zero pads by the
// room above and below the font: 80 + 34 - 14 = 100. A positive rule leaves _st.width alone, so it
// must already be set.
void FlatButton::applyWidthRule(int rule) {
	if (rule < 0) {
		_st.width = textWidth() - rule;
	} else if (rule == 0) {
		_st.width = textWidth() + _st.height - _st.font->height;
	}
}

void FlatButton::resizeToText() {
	applyWidthRule(_initialWidth);
	resize(int(_st.width), int(_st.height));
}

void FlatButton::setWidth(int w) {
	_st.width = w;
	applyWidthRule(w);
	// The current height is kept here, whereas resizeToText() goes back to the style's height.
	resize(int(_st.width), height());
}

// The text measured is the one given here, not the one shown, so buttons given the same text,
// width and style get the same size. Zero padding turns the fitting off.
void FlatButton::setAutoFontSize(int padding, const QString &text) {
	_autoFontPadding = padding;
	if (padding) {
		_autoFontText = text;
		fitAutoFont();
	} else {
		_autoFontText = QString();
		_autoFont = style::font();
	}
	update();
}

void FlatButton::fitAutoFont() {
	_autoFont = _st.font;
	// Tries sizes from the style's down to st::fsize and stops at the first that fits: with
	// padding 10 in a width of 100 the text may take 80. When none fits, the smallest one tried
	// remains.
	for (auto size = _st.font->size(); size >= st::fsize; --size) {
		_autoFont = style::font(size, _st.font->flags(), _st.font->family());
		if (2 * _autoFontPadding + _autoFont->width(_autoFontText) <= width()) {
			break;
		}
	}
}

void FlatButton::resizeEvent(QResizeEvent *e) {
	if (_autoFontPadding) {
		fitAutoFont();
	}
	Button::resizeEvent(e);
}

void FlatButton::setOpacity(double opacity) {
	_opacity = opacity;
	update();
}

void FlatButton::onStateChange(int oldState, ButtonStateChangeSource source) {
	const auto over = (state() & FlagOver);
	const auto down = (state() & FlagDown);
	// The pressed look needs the pointer over the button as well, so dragging off while holding
	// shows the normal colours.
	const auto &bg = (over && down) ? _st.downBgColor : over ? _st.overBgColor : _st.bgColor;
	const auto &fg = (over && down) ? _st.downColor : over ? _st.overColor : _st.color;
	_bg.start(bg.isNull() ? QColor(Qt::transparent) : bg->color);
	_fg.start(fg.isNull() ? QColor(Qt::black) : fg->color);
	if (source == ButtonSourceHover) {
		anim::startAnimation(this);
	} else {
		anim::stopAnimation(this);
		_bg.finish();
		_fg.finish();
		update();
	}
}

bool FlatButton::animStep(double ms) {
	// A style without a duration gives 1, which ends the fade on its first step instead of
	// dividing by zero.
	const auto dt = _st.duration > 0 ? ms / _st.duration : 1.;
	auto result = true;
	if (dt >= 1) {
		_bg.finish();
		_fg.finish();
		result = false;
	} else {
		_bg.update(dt, anim::linear);
		_fg.update(dt, anim::linear);
	}
	update();
	return result;
}

void FlatButton::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	// The band sits at the bottom: a button 50 high with a style height of 40 leaves the top 10
	// pixels unfilled. The text top below is still counted from the widget's top edge.
	const auto band = QRect(0, height() - int(_st.height), width(), int(_st.height));
	p.setOpacity(_opacity);
	p.fillRect(band, _bg.current());
	const auto over = (state() & FlagOver);
	const auto down = (state() & FlagDown);
	const auto &font = _autoFont.valid() ? _autoFont : (over ? _st.overFont : _st.font);
	p.setFont(font->qfont);
	p.setRenderHint(QPainter::TextAntialiasing);
	p.setPen(_fg.current());
	auto top = int((over && down) ? _st.downTextTop : over ? _st.overTextTop : _st.textTop);
	if (_autoFont.valid()) {
		// A fitted font is centred on the line of the style's font: heights 20 and 14 move the
		// text down by 3.
		top += (_st.font->height - _autoFont->height) / 2;
	}
	auto textRect = band;
	textRect.setTop(top);
	textRect.setLeft(_textMargins.left());
	p.drawText(textRect, _text, _textOption);
}

RadioVoteTypeBtn::RadioVoteTypeBtn(QWidget *parent, const QString &text)
: FlatButton(parent, text, st::voteTypeRadioButton) {
}

void RadioVoteTypeBtn::setSelected(bool selected) {
	_selected = selected;
	update();
}

int RadioVoteTypeBtn::markSize() {
	// Measured on the selected picture for both states, so the mark does not change size when
	// toggled; on a retina screen 44 picture pixels are 22 logical ones.
	const auto width = artPicture("vote_type_select").width();
	return cRetina() ? width / 2 : width;
}

void RadioVoteTypeBtn::paintEvent(QPaintEvent *e) {
	// The base must return before the second painter opens, since a widget can have one active
	// painter at a time. The mark then lies over the band and ignores the button's opacity.
	FlatButton::paintEvent(e);
	QPainter p(this);
	p.setRenderHint(QPainter::Antialiasing);
	const auto s = markSize();
	const auto &mark = artPicture(_selected ? "vote_type_select" : "vote_type_unselect");
	p.drawPixmap(QRect(0, (height() - s) / 2, s, s), mark);
}

LinkButton::LinkButton(QWidget *parent, const QString &text, const style::linkButton &st)
: Button(parent)
, _text(text)
, _st(st) {
	connect(this, &Button::stateChanged, this, &LinkButton::onStateChange);
	resize(_st.font->width(_text), _st.font->height);
	setCursor(Qt::PointingHandCursor);
}

void LinkButton::setText(const QString &text) {
	_text = text;
	resize(_st.font->width(_text), _st.font->height);
	update();
}

void LinkButton::onStateChange(int oldState, ButtonStateChangeSource source) {
	update();
}

void LinkButton::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	const auto over = (state() & FlagOver);
	const auto &font = over ? _st.overFont : _st.font;
	// Unlike in FlatButton, the pressed colour applies even when the pointer has left the link.
	const auto &color = (state() & FlagDown) ? _st.downColor : over ? _st.overColor : _st.color;
	p.setFont(font->qfont);
	if (!color.isNull()) {
		p.setPen(color->pen);
	}
	p.drawText(0, font->ascent, _text);
}

BoxButton::BoxButton(QWidget *parent, const QString &text, const style::BoxButton &st)
: Button(parent)
, _text(text.toUpper())
, _fullText(_text)
, _textWidth(st.font->width(_text))
, _st(st)
, _overOpacity(0.)
, _textFg(st.textFg.isNull() ? QColor(Qt::black) : st.textFg->color)
, _overAnimation(makeAnimationFunc(this, &BoxButton::animStep_over)) {
	resizeToText();
	connect(this, &Button::stateChanged, this, &BoxButton::onStateChange);
	setCursor(Qt::PointingHandCursor);
	// Qt no longer clears the background before painting, so paintEvent() fills the whole
	// rectangle itself.
	setAttribute(Qt::WA_OpaquePaintEvent);
}

void BoxButton::setText(const QString &text) {
	const auto upper = text.toUpper();
	if (upper == _text) {
		return;
	}
	_text = _fullText = upper;
	_textWidth = _st.font->width(_text);
	resizeToText();
}

void BoxButton::setStyle(const style::BoxButton &st) {
	_st = st;
	_textWidth = _st.font->width(_text);
	resizeToText();
}

void BoxButton::resizeToText() {
	if (_st.width <= 0) {
		resize(int(_textWidth - _st.width), int(_st.height));
		return;
	}
	const auto padding = int(_st.height) - _st.font->height;
	// The fixed width has to hold the text and padding: width 100, height 36 and font height 16
	// leave 80 for the text. Shortening starts from _fullText, so repeated calls do not cut an
	// already elided text again.
	if (_st.width < _textWidth + padding) {
		_text = _st.font->elided(_fullText, std::max(int(_st.width - padding), 1));
		_textWidth = _st.font->width(_text);
	}
	resize(int(_st.width), int(_st.height));
}

void BoxButton::onStateChange(int oldState, ButtonStateChangeSource source) {
	const auto over = (state() & FlagOver);
	_overOpacity.start(over ? 1. : 0.);
	const auto &fg = over ? _st.textFgOver : _st.textFg;
	_textFg.start(fg.isNull() ? QColor(Qt::black) : fg->color);
	if (source == ButtonSourceHover) {
		_overAnimation.start();
	} else {
		_overAnimation.stop();
		_overOpacity.finish();
		_textFg.finish();
		update();
	}
}

bool BoxButton::animStep_over(double ms) {
	const auto dt = _st.duration > 0 ? ms / _st.duration : 1.;
	auto result = true;
	if (dt >= 1) {
		_overOpacity.finish();
		_textFg.finish();
		result = false;
	} else {
		_overOpacity.update(dt, anim::linear);
		_textFg.update(dt, anim::linear);
	}
	update();
	return result;
}

void BoxButton::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	if (!_st.textBg.isNull()) {
		p.fillRect(rect(), _st.textBg->brush);
	}
	const auto o = _overOpacity.current();
	// The hover shape is blended over the plain background by its opacity, then opacity is reset
	// so that the text stays solid. Without a hover the plain text colour is used directly.
	if (o > 0) {
		p.setOpacity(o);
		paintRoundRect(p, rect(), _st.textBgOver);
		p.setOpacity(1.);
		p.setPen(_textFg.current());
	} else if (!_st.textFg.isNull()) {
		p.setPen(_st.textFg->pen);
	}
	p.setFont(_st.font->qfont);
	// Centring relies on the cached _textWidth, so code that changes _text or the font must
	// measure again.
	p.drawText((width() - _textWidth) / 2, int(_st.textTop + _st.font->ascent), _text);
}
