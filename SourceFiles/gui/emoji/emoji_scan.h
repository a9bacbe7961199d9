#pragma once

#include "gui/emoji/emoji_config.h"

namespace EmojiInternal {

// Bit s of bits[f] is set when some typed shortcut starts with ASCII f, then ASCII s.
struct ShortcutSeconds {
	uint64 bits[128][2];
};
extern const ShortcutSeconds kShortcutSeconds;

} // namespace EmojiInternal

// The first position at or after begin where readEmojiAt or findEmojiShortcut may find something
// (a unit that opens some emoji, or an ASCII pair that starts a keycap or a shortcut); end when
// there is none. Plain text runs through a tight loop of table lookups: an ASCII
// unit that opens a keycap or a shortcut stops it only when the unit after it can go on with one.
inline const QChar *skipToEmojiOrShortcut(const QChar *begin, const QChar *end) {
	using namespace EmojiInternal;
	// The shortcut openers join the first two words of the emoji openers.
	static constexpr uint64 kShortcutWords[3] = { shortcutOpeners(false), shortcutOpeners(true), 0 };
	for (; begin != end; ++begin) {
		const uint unit = begin->unicode();
		const uint word = unit >> 6;
		if (!(((kEmojiOpeners[word] | kShortcutWords[word < 2 ? word : 2]) >> (unit & 63)) & 1)) {
			continue;
		} else if (unit >= 128) {
			return begin;
		} else if (begin + 1 == end) {
			return end; // neither a keycap nor a shortcut is one unit long
		}
		const uint next = begin[1].unicode();
		if (next < 128) {
			if ((kShortcutSeconds.bits[unit][next >> 6] >> (next & 63)) & 1) {
				return begin;
			}
		} else if ((next == 0xFE0F || next == 0x20E3) && ((kEmojiOpeners[unit >> 6] >> (unit & 63)) & 1)) {
			return begin;
		}
	}
	return end;
}
