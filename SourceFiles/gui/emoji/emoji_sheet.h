// The emoji sprite sheet that texts draw emoji from. Until the generated emoji tables bring the
// real sheet, a synthetic one is painted at first use: one distinct coloured cell per record.
#pragma once

#include "core/types.h"
#include "gui/emoji/emoji_config.h"

#include <QPixmap>

class QPainter;

// Side of one sheet cell in device pixels.
int32 emojiCellSize();
const QPixmap &emojiSheet();

// Draws the emoji's cell of the sheet at (x, y), unscaled.
void drawEmoji(QPainter &p, EmojiPtr emoji, int32 x, int32 y);
