#include "gui/painter.h"

#include "gui/art_pictures.h"

#include "core/settings.h"
#include "style/style.h"

namespace {

QPixmap &sheet() {
	static QPixmap result;
	return result;
}

QPixmap (*sheetLoader)() = nullptr;

} // namespace

void Painter::drawTextLeft(int x, int y, int outerWidth, const QString &text, int textWidth) {
	drawText(x, y + fontMetrics().ascent(), text);
}

void Painter::drawTextRight(int x, int y, int outerWidth, const QString &text, int textWidth) {
	const auto metrics = fontMetrics();
	if (textWidth < 0) {
		textWidth = metrics.horizontalAdvance(text);
	}
	drawText(outerWidth - x - textWidth, y + metrics.ascent(), text);
}

void Painter::drawPixmapLeft(int x, int y, int outerWidth, const QPixmap &pix, const QRect &from) {
	drawPixmap(QPoint(x, y), pix, from);
}

void Painter::drawPixmapRight(int x, int y, int outerWidth, const QPixmap &pix, const QRect &from) {
	const auto w = from.width() / pix.devicePixelRatio();
	drawPixmap(QPoint(int(outerWidth - x - w), y), pix, from);
}

void Painter::drawPixmapRight(const QPoint &p, int outerWidth, const QPixmap &pix, const QRect &from) {
	drawPixmapRight(p.x(), p.y(), outerWidth, pix, from);
}

void Painter::paintSpriteAt(int x, int y, int outerWidth, const style::sprite &sprite) {
	drawPixmapRight(x, y, outerWidth, spriteSheet(), sprite);
}

void Painter::drawSpriteCenter(const QRect &rect, const style::sprite &sprite) {
	const auto factor = std::max(cIntRetinaFactor(), 1);
	const auto x = rect.x() + (rect.width() - sprite.width() / factor) / 2;
	const auto y = rect.y() + (rect.height() - sprite.height() / factor) / 2;
	drawPixmap(QPoint(x, y), spriteSheet(), sprite);
}

const QPixmap &spriteSheet() {
	auto &result = sheet();
	if (result.isNull() && sheetLoader) {
		result = sheetLoader();
	} else if (result.isNull() && !st::spriteFile.isEmpty()) {
		result = readArtPixmap(st::spriteFile);
		result.setDevicePixelRatio(std::max(cRetinaFactor(), 1.));
	}
	return result;
}

void setSpriteSheet(const QPixmap &pixmap) {
	sheet() = pixmap;
}

void setSpriteSheetLoader(QPixmap (*loader)()) {
	sheetLoader = loader;
}

void paintRoundRect(QPainter &p, const QRect &rect, const style::Color &color) {
	if (color.isNull()) {
		return;
	}
	p.save();
	p.setRenderHint(QPainter::Antialiasing);
	p.setPen(Qt::NoPen);
	p.setBrush(color->brush);
	p.drawRoundedRect(rect, st::msgRadius, st::msgRadius);
	p.restore();
}
