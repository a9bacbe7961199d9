// The emoji the program recognises and draws: the generated table with its sprite cells, the
// lookups by code, flag, skin tone and joined sequence, reading and writing emoji in text, the
// typed shortcuts and the emoji panel's categories.
#pragma once

#include "core/settings.h"
#include "core/types.h"

#include <QChar>
#include <QString>
#include <QVector>

// One emoji record. Records live in one constant table for the whole run, so an EmojiPtr
// (core/settings.h) can be kept.
struct EmojiData {
	uint16 column = 0; // sprite cell, 0-39
	uint16 row = 0; // 0-40
	// One UTF-16 unit, a surrogate pair packed high-first, a keycap (character << 16 | 0x20E3) or
	// joined sequence n (0xFFFF0000 + n).
	uint32 code = 0;
	uint32 secondCode = 0; // second regional indicator of a flag
	uint16 length = 0; // UTF-16 units of the text, without the postfix
	uint16 postfix = 0; // 0xFE0F when the text ends with the variation selector
	// 0; 0xFFFF0000 | table index of the five skin-tone variants of a base; or a variant's modifier.
	uint32 color = 0;
};

// Answered by emojiForCode for a code that only opens a two-part emoji (a flag's first half).
// Compared, never dereferenced.
inline const EmojiPtr TwoSymbolEmoji = reinterpret_cast<EmojiPtr>(quintptr(1));

constexpr int kEmojiCount = 1604;

// The records, kEmojiCount of them, in table order. Compiled-in constant data: usable from the
// start of the program, before initEmojiTable.
extern const EmojiData *const emojiTable;

// Sprite cell size in device pixels and sheet resource of each size index; the sheets are grids
// of 40 x 41 cells.
extern const int EmojiSizes[5];
extern const char *const EmojiNames[5];
// Size index of the interface scale (0-3; -1 before initEmojiTable), its cell size and sheet.
extern int EIndex;
extern int ESize;
extern const char *EName;

// Picks the sprite size for the interface scale (the 200 % sheet on a high-density screen). Run at
// start-up before the sheets are loaded.
void initEmojiTable();
// Makes the compiled-in emoji sheets reachable at EmojiNames. Safe to call more than once.
void initEmojiResources();

// Packs two UTF-16 units high-first.
constexpr uint32 emojiPackUnits(ushort first, ushort second) {
	return (uint32(first) << 16) | uint32(second);
}
// The packed code of a code point: the unit itself, or the surrogate pair.
uint32 emojiPackCodePoint(uint32 codePoint);

// Lookups; none fails loudly: null means no emoji.
// The base record of a packed code, TwoSymbolEmoji for a regional indicator.
EmojiPtr emojiForCode(uint32 code);
// The flag of two packed regional indicators.
EmojiPtr emojiForFlag(uint32 code, uint32 secondCode);
// The variant of a base for a packed skin-tone modifier (0xD83CDFFB-0xD83CDFFF); the emoji itself
// when it has no such variant.
EmojiPtr emojiVariant(EmojiPtr emoji, uint32 modifier);
// The joined sequence that starts at begin, reading nothing at or past end.
EmojiPtr emojiForSequence(const QChar *begin, const QChar *end);
// The text of joined sequence n; empty outside 0-18.
QString emojiSequenceText(int n);

namespace EmojiInternal {

EmojiPtr readEmojiAt(const QChar *begin, const QChar *end, int *length);
void findEmojiShortcut(const QChar *begin, const QChar *end, const QChar *&matchEnd, uint32 &code);
// The typed shortcuts: count, text and the packed code of the emoji each stands for.
int shortcutCount();
QString shortcutText(int index);
uint32 shortcutCode(int index);

// Bit u of the generated tables is set when some emoji's text starts with UTF-16 unit u.
extern const uint64 kEmojiOpeners[1024];

inline bool mayOpenEmoji(ushort unit) {
	return (kEmojiOpeners[unit >> 6] >> (unit & 63)) & 1;
}

constexpr uint64 shortcutOpeners(bool high) {
	uint64 result = 0;
	for (const auto ch : "38:;<>BOx}") {
		if (ch && (ch >= 64) == high) {
			result |= uint64(1) << (ch & 63);
		}
	}
	return result;
}

// The characters that open a typed shortcut.
constexpr bool mayOpenShortcut(ushort unit) {
	return unit < 128 && ((shortcutOpeners(unit >= 64) >> (unit & 63)) & 1);
}

} // namespace EmojiInternal

// The emoji that starts at begin, reading nothing at or past end. On success *length receives the
// UTF-16 units it covers, variation selectors included; null (length untouched) otherwise.
// Inline for the common case of plain text: the scans call it at every character.
inline EmojiPtr readEmojiAt(const QChar *begin, const QChar *end, int *length) {
	if (begin >= end || !EmojiInternal::mayOpenEmoji(begin->unicode())) {
		return nullptr;
	}
	// The ASCII openers are the keycap characters: a digit is no emoji without what follows.
	if (begin->unicode() < 128
		&& (begin + 1 == end || (begin[1].unicode() != 0xFE0F && begin[1].unicode() != 0x20E3))) {
		return nullptr;
	}
	return EmojiInternal::readEmojiAt(begin, end, length);
}
// The text of a record: its units, the flag's second half, the skin-tone modifier, then U+FE0F
// when it has the postfix. The emoji must not be null.
QString emojiToText(EmojiPtr emoji);
// The 64-bit key that names an emoji in stored settings and document image names, and back.
uint64 emojiKeyOf(EmojiPtr emoji);
EmojiPtr emojiForKey(uint64 key);
// The prefix of emoji image names in editable documents, followed by the key in lowercase hex.
extern const QString kEmojiImagePrefix; // "emoji://e."
// The record of an image name; the caller checks the prefix first.
EmojiPtr emojiFromImageName(const QString &name);
QString emojiImageName(EmojiPtr emoji);
// A copy of text with every emoji replaced by replacement.
QString substituteEmoji(const QString &text, const QString &replacement);

// A typed shortcut (":-)", "<3", ":like:" ...) that starts at begin: sets matchEnd past it and code
// to the packed code of its emoji. Without a match both are left untouched. begin < end.
inline void findEmojiShortcut(const QChar *begin, const QChar *end, const QChar *&matchEnd, uint32 &code) {
	if (begin < end && EmojiInternal::mayOpenShortcut(begin->unicode())) {
		EmojiInternal::findEmojiShortcut(begin, end, matchEnd, code);
	}
}

// The emoji panel's tabs: the recently used emoji and seven fixed categories.
enum class EmojiCategory : int {
	Recent = -1,
	People = 0,
	Nature = 1,
	Food = 2,
	Activity = 3,
	Travel = 4,
	Objects = 5,
	Symbols = 6,
};
constexpr int kEmojiCategoryCount = 7;

int emojiPackCount(EmojiCategory category);
// The emoji of a category in panel order (no skin-tone variants); Recent reads the recent list.
QVector<EmojiPtr> emojiPack(EmojiCategory category);
