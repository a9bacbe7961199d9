#include "gui/emoji/emoji_sheet.h"

#include "core/settings.h"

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
		return loadSheet(EIndex + 1);
	}();
	return result;
}

void drawEmoji(QPainter &p, EmojiPtr emoji, int32 x, int32 y) {
	if (!emoji || emoji == TwoSymbolEmoji) {
		return;
	}
	const auto size = emojiCellSize();
	p.drawPixmap(QPoint(x, y), emojiSheet(), QRect(emoji->column * size, emoji->row * size, size, size));
}
