/*
 * Shows a fixed table of shortcuts as a grid of emoji pictures with their texts below. The
 * constructor fills _blocks once through buildRows and derives the box size from it, so the rows
 * must be built before the size is computed. After that paintEvent walks the same rows and cuts
 * each picture out of the large emoji sheet by the emoji's column and row.
 */
#include "boxes/emojibox.h"

#include "gui/emoji/emoji_config.h"
#include "gui/emoji/emoji_sheet.h"
#include "lang/lang.h"

#include <QKeyEvent>

namespace {

constexpr int kRowLength = 7;

struct Shortcut {
	uint32 codePoint;
	const char *text;
};

// The shortcuts in the order they are shown.
constexpr Shortcut kShortcuts[] = {
	{ 0x1F60A, ":-)" }, { 0x1F60D, "8-)" }, { 0x2764, "<3" }, { 0x1F48B, ":kiss:" }, { 0x1F601, ":grin:" },
	{ 0x1F602, ":joy:" }, { 0x1F61A, ":-*" }, { 0x1F606, "xD" }, { 0x1F44D, ":like:" }, { 0x1F44E, ":dislike:" },
	{ 0x261D, ":up:" }, { 0x270C, ":v:" }, { 0x1F44C, ":ok:" }, { 0x1F60E, "B-)" }, { 0x1F603, ":-D" },
	{ 0x1F609, ";-)" }, { 0x1F61C, ";-P" }, { 0x1F60B, ":-p" }, { 0x1F614, "3(" }, { 0x1F61E, ":-(" },
	{ 0x1F60F, ":]" }, { 0x1F622, ":'(" }, { 0x1F62D, ":_(" }, { 0x1F629, ":((" }, { 0x1F628, ":o" },
	{ 0x1F610, ":|" }, { 0x1F60C, "3-)" }, { 0x1F620, ">(" }, { 0x1F621, ">((" }, { 0x1F607, "O:)" },
	{ 0x1F630, ";o" }, { 0x1F633, "8|" }, { 0x1F632, "8o" }, { 0x1F637, ":X" }, { 0x1F608, "}:)" },
};

// True when the upper 16 bits are all set: 0xFFFF0003 passes, 0x00010003 doesn't.
bool hasColorVariants(EmojiPtr emoji) {
	return (emoji->color & 0xFFFF0000U) == 0xFFFF0000U;
}

// One step above the current size, held inside the indexes 0 to 4: EIndex 2 gives entry 3, EIndex
// 4 stays at 4.
int largerEmojiSize() {
	const auto index = std::clamp(EIndex + 1, 0, 4);
	return EmojiSizes[index];
}

} // namespace

EmojiBox::EmojiBox()
: AbstractBox(int(st::boxWideWidth))
, _esize(largerEmojiSize())
, _blockHeight(int(st::emojiReplaceInnerHeight)) {
	setBlueTitle(true);
	buildRows();
	// The first row sets the width, since only the last one can be shorter. With no rows at all
	// the count is 0.
	const auto first = _blocks.isEmpty() ? 0 : _blocks.front().size();
	resizeMaxHeight(first * int(st::emojiReplaceWidth) + 2 * int(st::emojiReplacePadding),
		int(st::boxTitleHeight) + int(st::emojiReplacePadding) + _blocks.size() * int(st::emojiReplaceHeight)
			+ (int(st::emojiReplaceHeight) - _blockHeight) + int(st::emojiReplacePadding));
	prepareLayout();
}

void EmojiBox::buildRows() {
	QVector<Block> row;
	for (const auto &shortcut : kShortcuts) {
		auto emoji = emojiForCode(emojiPackCodePoint(shortcut.codePoint));
		// Codes without a usable emoji are left out before the rows are filled and so leave no
		// gap: with two of the 35 left out, 33 make four rows of seven and one of five.
		if (!emoji || emoji == TwoSymbolEmoji) {
			continue;
		}
		if (hasColorVariants(emoji)) {
			const auto &variants = cEmojiVariants();
			const auto i = variants.constFind(emoji->code);
			if (i != variants.cend()) {
				const auto variant = emojiForKey(i.value());
				// The stored variant is taken only when both code parts match, so the table of
				// variants can't turn a shortcut into another emoji.
				if (variant && variant != TwoSymbolEmoji && variant->code == emoji->code
					&& variant->secondCode == emoji->secondCode) {
					emoji = variant;
				}
			}
		}
		row.push_back({ emoji, QString::fromUtf8(shortcut.text) });
		if (row.size() == kRowLength) {
			_blocks.push_back(row);
			row.clear();
		}
	}
	if (!row.isEmpty()) {
		_blocks.push_back(row);
	}
}

void EmojiBox::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
		onClose();
	} else {
		AbstractBox::keyPressEvent(e);
	}
}

void EmojiBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_settings_emoji_list));
	p.setFont(st::emojiTextFont->qfont);
	p.setPen(st::black->pen);
	const auto &sheet = emojiLargeSheet();
	const auto ratio = std::max(sheet.devicePixelRatio(), 1.);
	// Source rectangles count sheet pixels, target rectangles logical ones: a 40 pixel picture at
	// ratio 2 is drawn 20 wide.
	const auto shown = int(_esize / ratio);
	auto top = int(st::boxTitleHeight) + int(st::emojiReplacePadding)
		+ (int(st::emojiReplaceHeight) - _blockHeight) / 2;
	const auto cellWidth = int(st::emojiReplaceWidth);
	const auto cellHeight = int(st::emojiReplaceHeight);
	for (const auto &row : _blocks) {
		// Centred by the row's own length, so a short last row sits in the middle.
		auto left = (width() - row.size() * cellWidth) / 2;
		for (const auto &block : row) {
			p.drawPixmap(QRect(left + (cellWidth - shown) / 2, top + (cellHeight - _blockHeight) / 2, shown, shown),
				sheet, QRect(block.emoji->column * _esize, block.emoji->row * _esize, _esize, _esize));
			p.drawText(QRect(left, top + (cellHeight + _blockHeight) / 2 - st::emojiTextFont->height, cellWidth,
				st::emojiTextFont->height), block.text, QTextOption(Qt::AlignHCenter | Qt::AlignTop));
			left += cellWidth;
		}
		top += cellHeight;
	}
}
