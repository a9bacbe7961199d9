// The look the box fields share: a white ground, a thin idle line at the bottom, an active line
// that fades in with focus or an error, and a placeholder that slides aside and fades out when
// text arrives; three animations step linearly over the style's duration.
#pragma once

#include "gui/animation.h"
#include "gui/painter.h"
#include "style/style.h"

#include <QMargins>
#include <QString>

class QWidget;

struct InputLookStyle {
	double border = 0;
	double borderActive = 0;
	style::color borderFg;
	style::color borderFgActive;
	style::color borderFgError;
	double duration = 0;
	style::font font;
	int placeholderAlign = 0;
	style::color placeholderFg;
	style::color placeholderFgActive;
	QMargins placeholderMargins;
	double placeholderShift = 0;
	style::color textFg;
	QMargins textMargins;
	double width = 0;
	double height = 0;
	QPoint iconPosition;
	style::sprite icon;

	static InputLookStyle from(const style::InputField &st);
	static InputLookStyle from(const style::InputArea &st);
};

class InputLook {
public:
	InputLook(QWidget *owner, const InputLookStyle &st, bool placeholderVisible);

	const InputLookStyle &st() const {
		return _st;
	}
	bool focused() const {
		return _focused;
	}
	bool error() const {
		return _error;
	}
	bool placeholderVisible() const {
		return _placeholderVisible;
	}
	bool placeholderShifting() const {
		return _placeholderShiftAnimation.isRunning();
	}
	bool animating() const;

	// The placeholder colour follows focus, the active line focus and the error state.
	void setFocused(bool focused);
	void setError(bool error);
	void updatePlaceholder(bool visible, bool instant = false);
	// Jumps the placeholder to where its visibility puts it.
	void finishPlaceholder();

	// The text elided to the room the placeholder has in a field of width, within its margins.
	QString elidePlaceholder(const QString &text, int width, const QMargins &textMargins) const;

	// The ground, both bottom lines and the icon.
	void paintBackground(Painter &p, const QRect &clip, int width, int height);
	// The placeholder within rect (text and placeholder margins already applied).
	void paintPlaceholder(QPainter &p, const QRect &clip, QRect rect, const QString &text);
	void preparePlaceholderPainter(QPainter &p) const;

	bool animStep_placeholderFg(double ms);
	bool animStep_placeholderShift(double ms);
	bool animStep_border(double ms);

private:
	void updateBorder();
	double progress(double ms) const;

	QWidget *_owner = nullptr;
	InputLookStyle _st;
	bool _placeholderVisible = true;
	anim::IntValue _placeholderOffset;
	anim::FloatValue _placeholderOpacity;
	anim::ColorValue _placeholderColor;
	Animation _placeholderFgAnimation;
	Animation _placeholderShiftAnimation;
	anim::FloatValue _borderActiveOpacity;
	anim::ColorValue _borderColor;
	Animation _borderAnimation;
	bool _focused = false;
	bool _error = false;
};
