/*
 * Loads the sprite sheets on first use and cuts single cells out of them, painted directly or kept
 * as pictures for a line height. The size index is settled before any cell size or sheet is taken
 * from it. Sheets and pictures stay in function-local statics, so a later change of the index
 * would not reload them.
 */
#include "gui/emoji/emoji_sheet.h"

#include "core/settings.h"
#include "style/style.h"

#include <QHash>

#include <QPainter>

namespace {

void ensureEmojiTable() {
	if (EIndex < 0) {
		initEmojiTable();
	}
}

QPixmap loadSheet(int index) {
	initEmojiResources();
	auto result = QPixmap(QString::fromLatin1(EmojiNames[index]));
	if (cRetina() && !result.isNull()) {
		result.setDevicePixelRatio(cRetinaFactor());
	}
	return result;
}

} // namespace

int32 emojiCellSize() {
	ensureEmojiTable();
	return ESize;
}

const QPixmap &emojiSheet() {
	static const QPixmap result = [] {
		ensureEmojiTable();
		return loadSheet(EIndex);
	}();
	return result;
}

const QPixmap &emojiLargeSheet() {
	static const QPixmap result = [] {
		ensureEmojiTable();
		// The index is at most 3 once set, so one more still falls within the five sheets.
		return loadSheet(EIndex + 1);
	}();
	return result;
}

const QPixmap &emojiImageForHeight(EmojiPtr emoji, int fontHeight) {
	static QHash<QPair<int, uint64>, QPixmap> cache;
	const auto key = qMakePair(fontHeight, emojiKeyOf(emoji));
	auto i = cache.find(key);
	if (i == cache.end()) {
		const auto factor = std::max(cIntRetinaFactor(), 1);
		const auto size = emojiCellSize();
		const auto padding = int(st::emojiPadding * factor);
		QImage image(size + 2 * padding, factor * fontHeight, QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::transparent);
		{
			// Cell for pixel: the sheet's own pixel ratio must not shrink the cell on this image.
			QPainter p(&image);
			// A cell taller than the line gets a negative top and is cropped: (15 - 18) / 2 gives
			// -1.
			p.drawPixmap(QRect(padding, (factor * fontHeight - size) / 2, size, size), emojiSheet(),
				QRect(emoji->column * size, emoji->row * size, size, size));
		}
		auto pixmap = QPixmap::fromImage(image);
		if (cRetina()) {
			pixmap.setDevicePixelRatio(cRetinaFactor());
		}
		i = cache.insert(key, pixmap);
	}
	return *i;
}

void drawEmoji(QPainter &p, EmojiPtr emoji, int32 x, int32 y) {
	// TwoSymbolEmoji is a marker, not a record, so it must not reach the cell lookup below.
	if (!emoji || emoji == TwoSymbolEmoji) {
		return;
	}
	const auto size = emojiCellSize();
	p.drawPixmap(QPoint(x, y), emojiSheet(), QRect(emoji->column * size, emoji->row * size, size, size));
}
