#include "gui/emoji/emoji_sheet.h"

#include "core/settings.h"
#include "style/style.h"

#include <QPainter>

namespace {

constexpr auto kColumns = 40;
constexpr auto kRows = 8;

} // namespace

int32 emojiCellSize() {
	return int32(st::emojiSize) * std::max(cIntRetinaFactor(), 1);
}

const QPixmap &emojiSheet() {
	static const QPixmap result = [] {
		const auto size = emojiCellSize();
		QImage image(size * kColumns, size * kRows, QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::transparent);
		QPainter p(&image);
		p.setRenderHint(QPainter::Antialiasing);
		p.setPen(Qt::NoPen);
		for (auto row = 0; row != kRows; ++row) {
			for (auto column = 0; column != kColumns; ++column) {
				const auto index = row * kColumns + column;
				const auto rect = QRectF(column * size + 1, row * size + 1, size - 2, size - 2);
				p.setBrush(QColor::fromHsv((index * 37) % 360, 200, 230));
				p.drawEllipse(rect);
				p.setBrush(QColor(40, 40, 40));
				const auto eye = size / 9.;
				p.drawEllipse(QPointF(rect.left() + rect.width() * 0.35, rect.top() + rect.height() * 0.4), eye, eye);
				p.drawEllipse(QPointF(rect.left() + rect.width() * 0.65, rect.top() + rect.height() * 0.4), eye, eye);
			}
		}
		p.end();
		auto pixmap = QPixmap::fromImage(image);
		pixmap.setDevicePixelRatio(std::max(cRetinaFactor(), 1.));
		return pixmap;
	}();
	return result;
}

void drawEmoji(QPainter &p, EmojiPtr emoji, int32 x, int32 y) {
	if (!emoji || emoji == TwoSymbolEmoji) {
		return;
	}
	const auto size = emojiCellSize();
	const auto retina = std::max(cIntRetinaFactor(), 1);
	p.drawPixmap(QPoint(x, y), emojiSheet(), QRect(emoji->column * size, emoji->row * size, size, size));
	Q_UNUSED(retina);
}
