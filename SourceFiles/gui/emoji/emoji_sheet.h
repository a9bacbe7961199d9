// The emoji sprite sheets that texts and inputs draw emoji from: the sheet of the interface scale
// and the next larger one (emoji panel), loaded from the resources on first use.
#pragma once

#include "core/types.h"
#include "gui/emoji/emoji_config.h"

#include <QPixmap>

class QPainter;

// Side of one sheet cell in device pixels (ESize).
int32 emojiCellSize();
const QPixmap &emojiSheet();
// The sheet of the next larger cell size, for the emoji panel.
const QPixmap &emojiLargeSheet();

// The picture of one emoji in editable text, for a line of fontHeight pixels: its cell centred
// vertically with the emoji padding at both sides. Made once per height and emoji.
const QPixmap &emojiImageForHeight(EmojiPtr emoji, int fontHeight);

// Draws the emoji's cell of the sheet at (x, y), unscaled.
void drawEmoji(QPainter &p, EmojiPtr emoji, int32 x, int32 y);
