// Emoji in texts: recognising an emoji sequence, its text form and typed shortcuts. Works on the
// emoji table of emoji_config.h; the generated tables replace both together.
#pragma once

#include "core/types.h"
#include "gui/emoji/emoji_config.h"

#include <QChar>
#include <QString>

// The emoji whose sequence starts at ch (a unit, a surrogate pair, a skin-tone variant, a flag,
// a keycap, or a sequence joined by U+200D), reading nothing at or past end. On success length
// receives the units it spans, a following U+FE0F included; null (length untouched) otherwise.
EmojiPtr emojiAtText(const QChar *ch, const QChar *end, int32 *length);

// The text of an emoji record: its code points, then its postfix when it has one.
QString emojiText(EmojiPtr emoji);

// A typed shortcut (":)" and the like) starting at ch: sets code (packed as emojiForCode takes it)
// and shortcutEnd; leaves code 0 when none starts there.
void findEmojiShortcut(const QChar *ch, const QChar *end, const QChar **shortcutEnd, uint32 *code);
