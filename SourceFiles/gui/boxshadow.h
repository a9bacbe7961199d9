// The soft drop shadow around a box, built once from the sprite of its top-left corner.
#pragma once

#include "core/types.h"
#include "style/style_core.h"

#include <QMargins>
#include <QPixmap>
#include <QVector>

class QPainter;

class BoxShadow {
public:
	enum {
		ShadowLeft = 0x01,
		ShadowTop = 0x02,
		ShadowRight = 0x04,
		ShadowBottom = 0x08,
	};

	explicit BoxShadow(const style::sprite &topLeft);
	// Builds from a corner picture given directly (device pixels, white = no shadow).
	explicit BoxShadow(const QImage &topLeftCorner);

	void paint(QPainter &p, const QRect &box, int shift, int sides = ShadowLeft | ShadowTop | ShadowRight | ShadowBottom) const;
	QMargins margins(int shift) const;

	int size() const {
		return _size;
	}
	const QVector<style::Color> &colors() const {
		return _colors;
	}

private:
	void build(const QImage &corner);

	int _size = 0;
	int _rsize = 0;
	QPixmap _corners;
	QPixmap _left, _top, _right, _bottom;
	QVector<style::Color> _colors;
};

// Whether the desktop blends see-through windows over what lies under them. Without a compositor
// (a plain X server) their see-through pixels show black, so a shadow must be drawn over a picture
// of what is behind the window.
bool desktopBlendsWindows();
// What the screen shows at a window's global rectangle, when the desktop does not blend; null when
// it does (or when the screen cannot be read).
QPixmap screenBehind(const QRect &global);
