#pragma once

#include "gui/emoji/emoji_config.h"

#include <cstring>

namespace EmojiInternal {

// Bit s of bits[f] is set when some typed shortcut starts with ASCII f, then ASCII s.
struct ShortcutSeconds {
	uint64 bits[128][2];
};
extern const ShortcutSeconds kShortcutSeconds;

// Whether readEmojiAt or findEmojiShortcut may find something at begin (< end): a unit that opens
// some emoji, or an ASCII pair that starts a keycap or a shortcut.
inline bool mayStartEmojiOrShortcut(const QChar *begin, const QChar *end) {
	static constexpr uint64 kShortcutWords[3] = { shortcutOpeners(false), shortcutOpeners(true), 0 };
	const uint unit = begin->unicode();
	const uint word = unit >> 6;
	if (!(((kEmojiOpeners[word] | kShortcutWords[word < 2 ? word : 2]) >> (unit & 63)) & 1)) {
		return false;
	} else if (unit >= 128) {
		return true;
	} else if (begin + 1 == end) {
		return false; // neither a keycap nor a shortcut is one unit long
	}
	const uint next = begin[1].unicode();
	if (next < 128) {
		return (kShortcutSeconds.bits[unit][next >> 6] >> (next & 63)) & 1;
	}
	return (next == 0xFE0F || next == 0x20E3) && ((kEmojiOpeners[unit >> 6] >> (unit & 63)) & 1);
}

inline const QChar *skipToEmojiOrShortcutExact(const QChar *begin, const QChar *end) {
	while (begin != end && !mayStartEmojiOrShortcut(begin, end)) {
		++begin;
	}
	return begin;
}

#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PEXI_EMOJI_SCREEN 1

using Units8 = ushort __attribute__((vector_size(16)));
using Lanes8 = short __attribute__((vector_size(16)));
using Bytes8 = signed char __attribute__((vector_size(8)));

inline Units8 units8(const QChar *from) {
	Units8 result;
	std::memcpy(&result, from, sizeof(result));
	return result;
}

inline Units8 splat8(ushort value) {
	return Units8{ value, value, value, value, value, value, value, value };
}

inline Lanes8 within8(Units8 units, ushort from, ushort till) {
	return (units - splat8(from)) <= splat8(ushort(till - from));
}

// A lane is set when unit (followed by next) may start something: a superset of the exact check,
// found by comparisons only, so digit-rich text costs no branch per unit. The ranges cover every
// emoji opener above ASCII; an ASCII opener passes only before a unit that may go on with a keycap
// or a shortcut (not before a space, a digit, '.' or '/').
inline Lanes8 screen8(Units8 unit, Units8 next) {
	const auto high = within8(unit, 0xA9, 0x3299) | within8(unit, 0xD83C, 0xD83E);
	const auto keycap = (unit == splat8('#')) | (unit == splat8('*')) | within8(unit, '0', '9');
	const auto keycapEnd = (next == splat8(0xFE0F)) | (next == splat8(0x20E3));
	// Shortcuts that start with a digit: "3(", "3-)", "8-)", "8o", "8|".
	const auto digitShortcut = ((unit == splat8('3')) | (unit == splat8('8')))
		& (within8(next, '(', '-') | (next == splat8('o')) | (next == splat8('|')));
	const auto otherShortcut = (within8(unit, ':', '>') | (unit == splat8('B')) | (unit == splat8('O'))
			| (unit == splat8('x')) | (unit == splat8('}')))
		& (within8(next, '\'', '-') | (next == splat8('3')) | (next == splat8(':')) | within8(next, 'A', '|'));
	return high | (keycap & keycapEnd) | digitShortcut | otherShortcut;
}

#endif // little-endian GCC or Clang

} // namespace EmojiInternal

// The first position at or after begin where readEmojiAt or findEmojiShortcut may find something
// (a unit that opens some emoji, or an ASCII pair that starts a keycap or a shortcut); end when
// there is none. Plain text is screened eight units at a time; only units that pass the screen
// get the exact check.
inline const QChar *skipToEmojiOrShortcut(const QChar *begin, const QChar *end) {
	using namespace EmojiInternal;
#ifdef PEXI_EMOJI_SCREEN
	// Each lane also reads the unit after it: nine units must be there.
	while (end - begin > 8) {
		// One byte per lane: the first passing lane without a branch on which half it is in.
		const auto lanes = __builtin_convertvector(screen8(units8(begin), units8(begin + 1)), Bytes8);
		uint64 mask;
		std::memcpy(&mask, &lanes, sizeof(mask));
		while (mask) {
			const auto bit = __builtin_ctzll(mask);
			if (mayStartEmojiOrShortcut(begin + (bit >> 3), end)) {
				return begin + (bit >> 3);
			}
			mask &= ~(uint64(0xFF) << bit);
		}
		begin += 8;
	}
#endif
	return skipToEmojiOrShortcutExact(begin, end);
}
