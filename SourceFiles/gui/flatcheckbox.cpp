/*
 * Implements check boxes and radio buttons in two families. FlatCheckbox shows ready pictures or
 * sprites and blends the hover one over the normal one; DrawnCheckBase draws its mark from shapes,
 * with one animation for hover and one for the checked state, and leaves the shape to its
 * paintEvent() subclasses. In both, a click on an enabled control flips the value, and a real
 * change emits changed(). Radio buttons join a group found by name, report each change to it and
 * leave it when destroyed.
 */
#include "gui/flatcheckbox.h"

#include "core/settings.h"
#include "gui/painter.h"

#include <QPaintEvent>
#include <QTextOption>

namespace {

int intRetina() {
	// Kept at 1 or more because it is used as a divisor and as a picture scale.
	return std::max(cIntRetinaFactor(), 1);
}

// The 22-pixel check pictures of the media (drawn here when the media have none).
const QPixmap &checkPicture(bool checked, bool gray) {
	// One slot for each combination, filled on first use: checked adds 2 and gray adds 1, so
	// checked and not gray is slot 2. The returned reference stays valid for the rest of the run.
	static QPixmap pictures[4];
	auto &result = pictures[(checked ? 2 : 0) + (gray ? 1 : 0)];
	if (result.isNull()) {
		const auto name = QStringLiteral(":/gui/art/%1_22.png")
			.arg(checked ? (gray ? "checked_gray" : "checked") : (gray ? "unchecked_gray" : "unchecked"));
		result = QPixmap(name);
		if (result.isNull()) {
			const auto ratio = intRetina();
			QImage image(22 * ratio, 22 * ratio, QImage::Format_ARGB32_Premultiplied);
			// Set before the painter opens, so the drawing below can use coordinates of a 22-pixel
			// square whatever the ratio is.
			image.setDevicePixelRatio(ratio);
			image.fill(Qt::transparent);
			QPainter p(&image);
			p.setRenderHint(QPainter::Antialiasing);
			const auto color = gray ? QColor(190, 190, 190) : QColor(64, 164, 228);
			if (checked) {
				p.setPen(Qt::NoPen);
				p.setBrush(color);
				p.drawEllipse(QRectF(1, 1, 20, 20));
				p.setPen(QPen(Qt::white, 2.));
				p.drawPolyline(QPolygonF({ QPointF(6, 11), QPointF(10, 15), QPointF(16, 7) }));
			} else {
				p.setPen(QPen(color, 1.5));
				p.drawEllipse(QRectF(1.5, 1.5, 19, 19));
			}
			p.end();
			result = QPixmap::fromImage(image);
		}
		// Loaded pictures are taken to be made for the screen's ratio: at ratio 2 a 44-pixel file
		// covers 22 logical pixels.
		result.setDevicePixelRatio(intRetina());
	}
	return result;
}

QColor colorOf(const style::color &color) {
	return color.isNull() ? QColor(Qt::black) : color->color;
}

} // namespace

FlatCheckbox::FlatCheckbox(QWidget *parent, const QString &text, bool checked, const style::flatCheckbox &st, bool useSprites)
: Button(parent)
, _st(st)
, _over(0.)
, _text(text)
, _checked(checked)
, _useSprites(useSprites) {
	connect(this, &Button::clicked, this, &FlatCheckbox::onClicked);
	connect(this, &Button::stateChanged, this, &FlatCheckbox::onStateChange);
	setCursor(Qt::CursorShape(_st.cursor));
	auto w = int(_st.width), h = int(_st.height);
	// A style without a width gets the text's left offset, the text and 2 spare pixels. Without a
	// height it gets the taller of the font and the sprite, the latter in logical pixels: 44 at
	// ratio 2 counts as 22.
	if (w <= 0) {
		w = int(_st.textLeft + _st.font->width(_text) + 2);
	}
	if (h <= 0) {
		h = std::max(int(_st.font->height), _st.image.height() / intRetina());
	}
	resize(w, h);
}

// Setting the value it already has does nothing, which also stops loops between connected
// controls. The new value is stored before changed() is emitted, so a listener reads it correctly.
void FlatCheckbox::setChecked(bool checked) {
	if (_checked != checked) {
		_checked = checked;
		emit changed();
		update();
	}
}

void FlatCheckbox::setOpacity(double opacity) {
	_opacity = opacity;
	update();
}

void FlatCheckbox::onClicked() {
	// Only clicks are blocked while disabled; setChecked() still works from code.
	if (state() & FlagDisabled) {
		return;
	}
	setChecked(!checked());
}

void FlatCheckbox::onStateChange(int oldState, ButtonStateChangeSource source) {
	// Old and new flags are compared so that only entering or leaving starts a fade; other state
	// changes do not restart it.
	if ((state() & FlagOver) && !(oldState & FlagOver)) {
		_over.start(1.);
		anim::startAnimation(this);
	} else if (!(state() & FlagOver) && (oldState & FlagOver)) {
		_over.start(0.);
		anim::startAnimation(this);
	}
	if ((state() & FlagDisabled) && !(oldState & FlagDisabled)) {
		setCursor(Qt::CursorShape(_st.disabledCursor));
		// No value fades here: the animation is started for its step, which repaints the control
		// in its new look.
		anim::startAnimation(this);
	} else if (!(state() & FlagDisabled) && (oldState & FlagDisabled)) {
		setCursor(Qt::CursorShape(_st.cursor));
		anim::startAnimation(this);
	}
}

bool FlatCheckbox::animStep(double ms) {
	const auto dt = _st.duration > 0 ? ms / _st.duration : 1.;
	auto result = true;
	if (dt >= 1) {
		_over.finish();
		result = false;
	} else {
		_over.update(dt, _st.overFunc ? _st.overFunc : anim::linear);
	}
	update();
	return result;
}

void FlatCheckbox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.setOpacity(_opacity);
	if (!_st.bgColor.isNull() && _st.bgColor != st::transparent) {
		p.fillRect(rect(), _st.bgColor->brush);
	}
	const auto disabled = (state() & FlagDisabled);
	if (!_text.isEmpty()) {
		p.setFont(_st.font->qfont);
		p.setRenderHint(QPainter::TextAntialiasing);
		const auto &pen = disabled ? _st.disabledColor : _st.textColor;
		if (!pen.isNull()) {
			p.setPen(pen->pen);
		}
		auto textRect = rect();
		textRect.setTop(int(_st.textTop));
		textRect.setLeft(int(_st.textLeft));
		p.drawText(textRect, _text, QTextOption(Qt::AlignLeft | Qt::AlignTop));
	}
	const auto at = _st.imagePos;
	const auto drawLayer = [&](const style::sprite &sprite, const QPixmap &picture, double opacity) {
		// This replaces the painter's opacity instead of multiplying it, so each caller has to
		// include _opacity.
		p.setOpacity(opacity);
		if (_useSprites) {
			p.drawPixmap(at, spriteSheet(), sprite);
		} else {
			p.drawPixmap(at, picture);
		}
	};
	if (disabled) {
		drawLayer(_checked ? _st.checkedDisabledImage : _st.disabledImage, checkPicture(_checked, true), _opacity);
	} else if (_checked && _st.checkedImage == _st.checkedOverImage) {
		drawLayer(_st.checkedImage, checkPicture(true, false), _opacity);
	} else if (!_checked && _st.image == _st.overImage) {
		drawLayer(_st.image, checkPicture(false, false), _opacity);
	} else {
		// The normal layer stays at full strength under the hover layer until the fade ends, so
		// the mark does not turn pale halfway. With _opacity 0.8 and the fade at 0.5 the hover
		// layer gets 0.4. Among the pictures, an unchecked mark goes from gray to coloured, while
		// a checked one uses the same picture twice.
		const auto over = _over.current();
		if (over < 1) {
			drawLayer(_checked ? _st.checkedImage : _st.image, checkPicture(_checked, !_checked), _opacity);
		}
		if (over > 0) {
			drawLayer(_checked ? _st.checkedOverImage : _st.overImage, checkPicture(_checked, false), _opacity * over);
		}
	}
}

FlatRadiobutton::FlatRadiobutton(QWidget *parent, const QString &group, int value, const QString &text, bool checked, const style::flatCheckbox &st)
: FlatCheckbox(parent, text, checked, st, true)
, _group(Radiobuttons<FlatRadiobutton>::instance().reg(group))
, _value(value) {
	_group->registerButton(this);
	connect(this, &FlatCheckbox::changed, this, &FlatRadiobutton::onChanged);
	// The base constructor stores the initial value without emitting changed(), so the group is
	// told here, after the button has been registered.
	if (checked) {
		onChanged();
	}
}

FlatRadiobutton::~FlatRadiobutton() {
	// The group was given a plain pointer to this button, so it has to be taken out before the
	// object is gone.
	_group->remove(this);
}

void FlatRadiobutton::onChanged() {
	_group->changed(this);
}

DrawnCheckBase::DrawnCheckBase(QWidget *parent, const QString &text, bool checked, const Look &look)
: Button(parent)
, _look(look)
, _over(0.)
, _checkedProgress(checked ? 1. : 0.)
, _overAnimation(makeAnimationFunc(this, &DrawnCheckBase::animStep_over))
, _checkedAnimation(makeAnimationFunc(this, &DrawnCheckBase::animStep_checked))
, _text(text)
, _fullText(text)
, _textWidth((*look.font)->width(text))
, _checked(checked) {
	const auto &font = *_look.font;
	// A width of zero or less is added around the text: text 60 wide with -40 gives 100.
	if (_look.width <= 0) {
		resize(int(_textWidth - _look.width), int(_look.height));
	} else {
		// Space not available to the text: its left offset, plus the gap between mark and text
		// repeated on the right. An offset of 30 and a diameter of 20 give 30 + 10 = 40, so a
		// width of 100 leaves 60 before the text is elided.
		const auto p = int(_look.textPosition.x() + (_look.textPosition.x() - _look.diameter));
		if (_look.width < _textWidth + p) {
			_text = font->elided(_fullText, std::max(int(_look.width - p), 1));
			_textWidth = font->width(_text);
		}
		resize(int(_look.width), int(_look.height));
	}
	_checkRect = QRect(0, 0, int(_look.diameter), int(_look.diameter));
	connect(this, &Button::clicked, this, &DrawnCheckBase::onClicked);
	connect(this, &Button::stateChanged, this, &DrawnCheckBase::onStateChange);
	setCursor(Qt::PointingHandCursor);
	setAttribute(Qt::WA_OpaquePaintEvent);
}

void DrawnCheckBase::setCheckedValue(bool checked) {
	if (_checked != checked) {
		_checked = checked;
		// The repaint comes from the animation's steps, so nothing is updated here directly. The
		// fade starts from the current progress, which lets a quick second click turn it around
		// midway.
		_checkedProgress.start(checked ? 1. : 0.);
		_checkedAnimation.start();
		emit changed();
	}
}

void DrawnCheckBase::onClicked() {
	if (state() & FlagDisabled) {
		return;
	}
	setCheckedValue(!checked());
}

void DrawnCheckBase::onStateChange(int oldState, ButtonStateChangeSource source) {
	if ((state() & FlagOver) && !(oldState & FlagOver)) {
		_over.start(1.);
		_overAnimation.start();
	} else if (!(state() & FlagOver) && (oldState & FlagOver)) {
		_over.start(0.);
		_overAnimation.start();
	}
	if ((state() & FlagDisabled) && !(oldState & FlagDisabled)) {
		setCursor(Qt::ArrowCursor);
	} else if (!(state() & FlagDisabled) && (oldState & FlagDisabled)) {
		setCursor(Qt::PointingHandCursor);
	}
}

bool DrawnCheckBase::animStep_over(double ms) {
	const auto dt = _look.duration > 0 ? ms / _look.duration : 1.;
	auto result = true;
	if (dt >= 1) {
		_over.finish();
		result = false;
	} else {
		_over.update(dt, anim::linear);
	}
	// Only the mark's square is repainted, as hover does not affect the text; paintText() relies
	// on this to skip its work.
	update(_checkRect);
	return result;
}

bool DrawnCheckBase::animStep_checked(double ms) {
	const auto dt = _look.duration > 0 ? ms / _look.duration : 1.;
	auto result = true;
	if (dt >= 1) {
		_checkedProgress.finish();
		result = false;
	} else {
		_checkedProgress.update(dt, anim::linear);
	}
	update(_checkRect);
	return result;
}

QColor DrawnCheckBase::stateColor() const {
	const auto o = _over.current(), c = _checkedProgress.current();
	// Finished states return the style's colour itself; the blend below is for values in between.
	if (c >= 1.) {
		return colorOf(*_look.checkFgActive);
	} else if (c <= 0. && o <= 0.) {
		return colorOf(*_look.checkFg);
	} else if (c <= 0. && o >= 1.) {
		return colorOf(*_look.checkFgOver);
	}
	const auto a = colorOf(*_look.checkFg), b = colorOf(*_look.checkFgOver), d = colorOf(*_look.checkFgActive);
	const auto mix = [&](double x, double y, double z) {
		// The three weights add up to 1: with hover and check both at 0.5 they are 0.25 normal,
		// 0.25 hover and 0.5 active. Clamping keeps rounding errors inside the 0 to 1 range of
		// fromRgbF(), and the result is opaque.
		return std::clamp((1 - o) * (1 - c) * x + o * (1 - c) * y + c * z, 0., 1.);
	};
	return QColor::fromRgbF(mix(a.redF(), b.redF(), d.redF()), mix(a.greenF(), b.greenF(), d.greenF()), mix(a.blueF(), b.blueF(), d.blueF()));
}

void DrawnCheckBase::paintText(QPainter &p, QPaintEvent *e) {
	// A repaint lying wholly inside the mark's square is an animation step or similar, where the
	// text is unchanged and can be left alone.
	if (_checkRect.contains(e->rect())) {
		return;
	}
	const auto &font = *_look.font;
	if (!_look.textFg->isNull()) {
		p.setPen((*_look.textFg)->pen);
	}
	p.setFont(font->qfont);
	p.drawText(_look.textPosition.x(), _look.textPosition.y() + font->ascent, _text);
}

// The look and _st hold addresses inside st, so the style object must outlive the control; a
// temporary must not be passed.
Checkbox::Checkbox(QWidget *parent, const QString &text, bool checked, const style::Checkbox &st)
: DrawnCheckBase(parent, text, checked, Look{ &st.checkFg, &st.checkFgOver, &st.checkFgActive, &st.textBg, &st.textFg,
	&st.font, st.diameter, st.duration, st.height, st.textPosition, st.thickness, st.width })
, _st(&st) {
}

void Checkbox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.setClipRect(e->rect());
	if (!_st->textBg.isNull()) {
		p.fillRect(e->rect(), _st->textBg->brush);
	}
	if (_checkRect.intersects(e->rect())) {
		p.setRenderHint(QPainter::Antialiasing);
		const auto color = stateColor();
		p.setPen(QPen(color, int(_st->thickness)));
		const auto c = _checkedProgress.current();
		if (c > 0) {
			auto fill = color;
			// The fill fades in with the progress, capped at 1, while the outline stays at full
			// strength.
			fill.setAlphaF(std::min(c, 1.));
			p.setBrush(fill);
		} else {
			p.setBrush(Qt::NoBrush);
		}
		// Half the line lies on each side of its path, so the shape is moved in by that half to
		// keep the stroke inside the square: thickness 2 gives an inset of 1.
		const auto inset = _st->thickness / 2.;
		p.drawRoundedRect(QRectF(_checkRect).marginsRemoved(QMarginsF(inset, inset, inset, inset)), st::msgRadius, st::msgRadius);
		p.setRenderHint(QPainter::Antialiasing, false);
		// The icon does not fade; it appears whole on the first step above zero.
		if (c > 0) {
			p.drawSpriteCenter(_checkRect, _st->checkIcon);
		}
	}
	paintText(p, e);
}

Radiobutton::Radiobutton(QWidget *parent, const QString &group, int value, const QString &text, bool checked, const style::Radiobutton &st)
: DrawnCheckBase(parent, text, checked, Look{ &st.checkFg, &st.checkFgOver, &st.checkFgActive, &st.textBg, &st.textFg,
	&st.font, st.diameter, st.duration, st.height, st.textPosition, st.thickness, st.width })
, _st(&st)
, _group(Radiobuttons<Radiobutton>::instance().reg(group))
, _value(value) {
	_group->registerButton(this);
	// As in FlatRadiobutton, an initially checked button reports to its group itself, since
	// construction emits nothing.
	if (checked) {
		onChanged();
	}
}

Radiobutton::~Radiobutton() {
	_group->remove(this);
}

void Radiobutton::setCheckedValue(bool checked) {
	if (_checked != checked) {
		_checked = checked;
		_checkedProgress.start(checked ? 1. : 0.);
		_checkedAnimation.start();
		// The group is told before changed() goes out, so listeners run after it has handled the
		// new choice.
		onChanged();
		emit changed();
	}
}

void Radiobutton::onChanged() {
	_group->changed(this);
}

void Radiobutton::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.setClipRect(e->rect());
	if (!_st->textBg.isNull()) {
		p.fillRect(e->rect(), _st->textBg->brush);
	}
	if (_checkRect.intersects(e->rect())) {
		p.setRenderHint(QPainter::Antialiasing);
		const auto color = stateColor();
		p.setPen(QPen(color, int(_st->thickness)));
		p.setBrush(Qt::NoBrush);
		const auto inset = _st->thickness / 2.;
		p.drawEllipse(QRectF(_checkRect).marginsRemoved(QMarginsF(inset, inset, inset, inset)));
		const auto c = _checkedProgress.current();
		if (c > 0) {
			p.setPen(Qt::NoPen);
			p.setBrush(color);
			// Inset of the dot from the square's edge, shrinking from half the width to
			// checkedDotRadius, which is in tenths of a pixel and acts as an inset, not a radius.
			// With a 20-pixel square and a value of 60 the inset goes from 10 (no dot) through 8
			// halfway to 6, which leaves a dot 8 pixels wide.
			const auto s = (1 - c) * (_checkRect.width() / 2.) + c * _st->checkedDotRadius / 10.;
			p.drawEllipse(QRectF(_checkRect).marginsRemoved(QMarginsF(s, s, s, s)));
		}
		p.setRenderHint(QPainter::Antialiasing, false);
	}
	paintText(p, e);
}
