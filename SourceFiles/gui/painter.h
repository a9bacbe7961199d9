// The painter of the program's widgets: texts, pixmaps and sprites placed from the left or from the
// right edge of an outer width.
#pragma once

#include "core/types.h"
#include "style/style_core.h"

#include <QPainter>
#include <QPixmap>

class Painter : public QPainter {
public:
	explicit Painter(QPaintDevice *device) : QPainter(device) {
	}

	void drawTextLeft(int x, int y, int outerWidth, const QString &text, int textWidth = -1);
	void drawTextRight(int x, int y, int outerWidth, const QString &text, int textWidth = -1);
	void drawPixmapLeft(int x, int y, int outerWidth, const QPixmap &pix, const QRect &from);
	void drawPixmapRight(int x, int y, int outerWidth, const QPixmap &pix, const QRect &from);
	void drawPixmapRight(const QPoint &p, int outerWidth, const QPixmap &pix, const QRect &from);
	void paintSpriteAt(int x, int y, int outerWidth, const style::sprite &sprite);
	void drawSpriteCenter(const QRect &rect, const style::sprite &sprite);
};

// The sprite sheet of the scale in effect, read when first painted from: by the loader set with
// setSpriteSheetLoader (the data registry's, which keeps the one copy), else from the style's file.
// setSpriteSheet hands over a sheet read elsewhere.
const QPixmap &spriteSheet();
void setSpriteSheet(const QPixmap &sheet);
void setSpriteSheetLoader(QPixmap (*loader)());

// A rectangle filled with the colour, its corners rounded with the message radius of the style.
void paintRoundRect(QPainter &p, const QRect &rect, const style::Color &color);
