/*
 * Copies a style into one common set of values, then turns focus, error and text changes into
 * animated colours, offsets and opacities. A setter gives these values new targets and starts an
 * animation; its step function moves them along and asks the owner to repaint. The owner's paint
 * code calls paintBackground() and paintPlaceholder(), which read the current values. The owner is
 * held as a bare pointer and must outlive the look.
 */
#include "gui/inputs/input_look.h"

#include "core/settings.h"
#include "gui/painter.h"

#include <QWidget>

namespace {

// The fields the box field and the box area styles have alike.
template <typename Style>
InputLookStyle commonLook(const Style &st) {
	InputLookStyle result;
	result.border = st.border;
	result.borderActive = st.borderActive;
	result.borderFg = st.borderFg;
	result.borderFgActive = st.borderFgActive;
	result.borderFgError = st.borderFgError;
	result.duration = st.duration;
	result.font = st.font;
	result.placeholderAlign = st.placeholderAlign;
	result.placeholderFg = st.placeholderFg;
	result.placeholderFgActive = st.placeholderFgActive;
	result.placeholderMargins = st.placeholderMargins;
	result.placeholderShift = st.placeholderShift;
	result.textFg = st.textFg;
	result.textMargins = st.textMargins;
	result.width = st.width;
	// Both styles call this field heightMin, so an area starts at its smallest height.
	result.height = st.heightMin;
	return result;
}

} // namespace

InputLookStyle InputLookStyle::from(const style::InputField &st) {
	auto result = commonLook(st);
	result.iconPosition = st.iconPosition;
	result.icon = st.icon;
	return result;
}

InputLookStyle InputLookStyle::from(const style::InputArea &st) {
	return commonLook(st);
}

// The values start at rest, so nothing animates on the first paint: a visible placeholder has
// offset 0 and opacity 1, a hidden one the full shift and opacity 0.
InputLook::InputLook(QWidget *owner, const InputLookStyle &st, bool placeholderVisible)
: _owner(owner)
, _st(st)
, _placeholderVisible(placeholderVisible)
, _placeholderOffset(placeholderVisible ? 0 : int(st.placeholderShift))
, _placeholderOpacity(placeholderVisible ? 1. : 0.)
, _placeholderColor(st.placeholderFg->color)
, _placeholderFgAnimation(makeAnimationFunc(this, &InputLook::animStep_placeholderFg))
, _placeholderShiftAnimation(makeAnimationFunc(this, &InputLook::animStep_placeholderShift))
, _borderActiveOpacity(0.)
, _borderColor(st.borderFg->color)
, _borderAnimation(makeAnimationFunc(this, &InputLook::animStep_border)) {
}

bool InputLook::animating() const {
	return _placeholderFgAnimation.isRunning() || _placeholderShiftAnimation.isRunning()
		|| _borderAnimation.isRunning();
}

void InputLook::setFocused(bool focused) {
	// Repeated focus news must not restart a colour change that is under way.
	if (_focused == focused) {
		return;
	}
	_focused = focused;
	_placeholderColor.start(focused ? _st.placeholderFgActive->color : _st.placeholderFg->color);
	_placeholderFgAnimation.start();
	updateBorder();
}

void InputLook::setError(bool error) {
	_error = error;
	updateBorder();
}

void InputLook::updateBorder() {
	// An error outranks focus: a focused field with an error gets borderFgError and goes back to
	// borderFgActive once the error is cleared.
	_borderColor.start(_error ? _st.borderFgError->color
		: _focused ? _st.borderFgActive->color : _st.borderFg->color);
	_borderActiveOpacity.start((_error || _focused) ? 1. : 0.);
	_borderAnimation.start();
}

void InputLook::updatePlaceholder(bool visible, bool instant) {
	if (visible == _placeholderVisible) {
		return;
	}
	_placeholderVisible = visible;
	if (instant) {
		finishPlaceholder();
		_owner->update();
		return;
	}
	_placeholderOffset.start(visible ? 0 : int(_st.placeholderShift));
	_placeholderOpacity.start(visible ? 1. : 0.);
	_placeholderShiftAnimation.start();
}

void InputLook::finishPlaceholder() {
	_placeholderOffset = anim::IntValue(_placeholderVisible ? 0 : int(_st.placeholderShift));
	_placeholderOpacity = anim::FloatValue(_placeholderVisible ? 1. : 0.);
}

QString InputLook::elidePlaceholder(const QString &text, int width, const QMargins &textMargins) const {
	const auto &pm = _st.placeholderMargins;
	// With width 300, text margins of 10 and placeholder margins of 2 on both sides, the room is
	// 300 - 20 - 4 - 1 = 275.
	const auto room = width - textMargins.left() - textMargins.right() - pm.left() - pm.right() - 1;
	return _st.font->elided(text, room);
}

void InputLook::paintBackground(Painter &p, const QRect &clip, int width, int height) {
	p.fillRect(clip, st::white->brush);
	if (_st.border) {
		p.fillRect(QRect(0, int(height - _st.border), width, int(_st.border)), _st.borderFg->brush);
	}
	if (_st.borderActive && _borderActiveOpacity.current() > 0.) {
		p.setOpacity(_borderActiveOpacity.current());
		p.fillRect(QRect(0, int(height - _st.borderActive), width, int(_st.borderActive)), _borderColor.current());
		p.setOpacity(1.);
	}
	// max() keeps a pixel ratio of 0 from dividing by zero; an icon of width 0 is skipped.
	if (_st.icon.width() / std::max(cIntRetinaFactor(), 1)) {
		p.paintSpriteAt(_st.iconPosition.x(), _st.iconPosition.y(), width, _st.icon);
	}
}

void InputLook::preparePlaceholderPainter(QPainter &p) const {
	p.setFont(_st.font->qfont);
	p.setPen(_placeholderColor.current());
}

void InputLook::paintPlaceholder(QPainter &p, const QRect &clip, QRect rect, const QString &text) {
	const auto shifting = _placeholderShiftAnimation.isRunning();
	// A hidden placeholder is still drawn while it slides, or it would vanish at once instead of
	// fading out.
	if (!_placeholderVisible && !shifting) {
		return;
	}
	if (shifting) {
		p.setOpacity(_placeholderOpacity.current());
	}
	p.save();
	p.setClipRect(clip);
	rect.moveLeft(rect.left() + _placeholderOffset.current());
	preparePlaceholderPainter(p);
	p.drawText(rect, text, QTextOption(Qt::Alignment(_st.placeholderAlign)));
	p.restore();
	// The opacity was set before save(), so restore() brings that value back; it is reset here for
	// whatever is painted next.
	p.setOpacity(1.);
}

double InputLook::progress(double ms) const {
	// With a duration of 200, 50 ms gives 0.25. A duration of 0 gives infinity or NaN, neither
	// below 1, so the steps go straight to finish().
	return double(float(ms / _st.duration));
}

bool InputLook::animStep_placeholderFg(double ms) {
	const auto dt = progress(ms);
	const auto result = (dt < 1.);
	if (result) {
		_placeholderColor.update(dt, anim::linear);
	} else {
		_placeholderColor.finish();
	}
	_owner->update();
	return result;
}

bool InputLook::animStep_placeholderShift(double ms) {
	const auto dt = progress(ms);
	const auto result = (dt < 1.);
	if (result) {
		_placeholderOffset.update(dt, anim::linear);
		_placeholderOpacity.update(dt, anim::linear);
	} else {
		_placeholderOffset.finish();
		_placeholderOpacity.finish();
	}
	_owner->update();
	return result;
}

bool InputLook::animStep_border(double ms) {
	const auto dt = progress(ms);
	const auto result = (dt < 1.);
	if (result) {
		_borderColor.update(dt, anim::linear);
		_borderActiveOpacity.update(dt, anim::linear);
	} else {
		_borderColor.finish();
		_borderActiveOpacity.finish();
	}
	_owner->update();
	return result;
}
