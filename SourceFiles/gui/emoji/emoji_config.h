#pragma once

#include "core/settings.h"
#include "core/types.h"

// One emoji the program recognises and draws. Records live in one table for the whole run, so an
// EmojiPtr (core/settings.h) can be kept.
//
// For now the table holds a small built-in set: the emoji of the default recent list, the smileys
// block, two emoji with skin-tone variants and one flag. The generated table replaces it.
struct EmojiData {
	uint16 column = 0; // sprite cell
	uint16 row = 0;
	uint32 code = 0; // one UTF-16 unit, or two packed high-first
	uint32 secondCode = 0; // second regional indicator of a flag
	uint16 length = 0; // UTF-16 units of the text, without the postfix
	uint16 postfix = 0; // 0xFE0F when the text ends with the variation selector
	uint32 color = 0; // 0, 0xFFFF0000 | index of the five variants, or the variant's modifier
};

// Answered by emojiForCode for a code that only opens a two-part emoji (a flag's first half).
// Compared, never dereferenced.
inline const EmojiPtr TwoSymbolEmoji = reinterpret_cast<EmojiPtr>(quintptr(1));

// Packs two UTF-16 units high-first.
constexpr uint32 emojiPack(ushort first, ushort second) {
	return (uint32(first) << 16) | uint32(second);
}
// The packed code of a code point: the unit itself, or the surrogate pair.
uint32 emojiPackCodePoint(uint32 codePoint);

EmojiPtr emojiForCode(uint32 code);
EmojiPtr emojiForFlag(uint32 code, uint32 secondCode);
EmojiPtr emojiVariant(EmojiPtr emoji, uint32 modifier);

// The 64-bit key that names an emoji in stored settings, and back.
uint64 emojiKeyOf(EmojiPtr emoji);
EmojiPtr emojiForKey(uint64 key);
