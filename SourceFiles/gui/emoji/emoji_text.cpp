/*
 * Turns UTF-16 text into emoji records and back, and matches typed shortcuts. Reading takes one
 * packed code point, looks up its record, then extends the match over a flag's second half, a skin
 * tone, a variation selector and joined parts. The length is written only on success, so a failed
 * read leaves the caller's value alone.
 */
#include "gui/emoji/emoji_text.h"

namespace {

constexpr ushort kJoiner = 0x200D;
constexpr ushort kVariationSelector = 0xFE0F;
constexpr ushort kKeycap = 0x20E3;

bool isModifier(uint32 code) {
	return code >= 0xD83CDFFBU && code <= 0xD83CDFFFU;
}

// Reads one code point (a unit or a surrogate pair) packed high-first; 0 at end or for a lone half.
uint32 readPacked(const QChar *ch, const QChar *end, int32 *units) {
	if (ch >= end) {
		return 0;
	}
	if (ch->isHighSurrogate()) {
		if (ch + 1 < end && (ch + 1)->isLowSurrogate()) {
			*units = 2;
			// The pair D83D DE0A becomes 0xD83DDE0A, the form in which the emoji lookups take
			// their codes.
			return emojiPack(ch->unicode(), (ch + 1)->unicode());
		}
		return 0;
	}
	if (ch->isLowSurrogate()) {
		return 0;
	}
	*units = 1;
	return ch->unicode();
}

struct Shortcut {
	const char *text;
	uint32 codePoint;
};

const Shortcut kShortcuts[] = {
	{ ":-)", 0x1F60A },
	{ ":)", 0x1F60A },
	{ ":-D", 0x1F603 },
	{ ":D", 0x1F603 },
	{ ";-)", 0x1F609 },
	{ ";)", 0x1F609 },
	{ ":-(", 0x1F61E },
	{ ":(", 0x1F61E },
	{ ":'(", 0x1F622 },
	{ ":-P", 0x1F61B },
	{ ":P", 0x1F61B },
	{ ":-*", 0x1F618 },
	{ "<3", 0x2764 },
};

} // namespace

EmojiPtr emojiAtText(const QChar *ch, const QChar *end, int32 *length) {
	if (!ch || ch >= end) {
		return nullptr;
	}
	// Keycap: digit, "#" or "*", an optional U+FE0F, then U+20E3. The table has no keycaps yet.
	const auto first = ch->unicode();
	if ((first >= '0' && first <= '9') || first == '#' || first == '*') {
		return nullptr;
	}
	auto units = 0;
	const auto code = readPacked(ch, end, &units);
	if (!code) {
		return nullptr;
	}
	auto emoji = emojiForCode(code);
	auto p = ch + units;
	if (emoji == TwoSymbolEmoji) {
		auto secondUnits = 0;
		const auto second = readPacked(p, end, &secondUnits);
		// Half a flag is no emoji: without a known second indicator the whole read fails.
		emoji = second ? emojiForFlag(code, second) : nullptr;
		if (!emoji) {
			return nullptr;
		}
		p += secondUnits;
	} else if (!emoji) {
		return nullptr;
	} else {
		auto modifierUnits = 0;
		const auto modifier = readPacked(p, end, &modifierUnits);
		if (modifier && isModifier(modifier)) {
			const auto variant = emojiVariant(emoji, modifier);
			// Getting the same record back means there is no such variant; the modifier then stays
			// outside the match.
			if (variant != emoji) {
				emoji = variant;
				p += modifierUnits;
			}
		}
	}
	if (p < end && p->unicode() == kVariationSelector) {
		++p;
	}
	if (p < end && p->unicode() == kKeycap) {
		return nullptr;
	}
	// A joined sequence is one emoji: the record of its first part stands for it.
	while (p + 1 < end && p->unicode() == kJoiner) {
		auto nextLength = 0;
		// The nested call reads any further joined parts itself. Two surrogate-pair emoji around a
		// joiner give 2 + 1 + 2 = 5 units; a joiner with no emoji after it is left out of the
		// length.
		if (!emojiAtText(p + 1, end, &nextLength)) {
			break;
		}
		p += 1 + nextLength;
	}
	*length = int32(p - ch);
	return emoji;
}

QString emojiText(EmojiPtr emoji) {
	QString result;
	if (!emoji || emoji == TwoSymbolEmoji) {
		return result;
	}
	const auto append = [&](uint32 packed) {
		if (packed > 0xFFFFU) {
			result.append(QChar(ushort(packed >> 16)));
		}
		result.append(QChar(ushort(packed & 0xFFFFU)));
	};
	append(emoji->code);
	if (emoji->secondCode) {
		append(emoji->secondCode);
	}
	// On a base record the high half 0xFFFF marks a table index, which is not text; only a
	// variant's modifier is written.
	if (emoji->color && (emoji->color & 0xFFFF0000U) != 0xFFFF0000U) {
		append(emoji->color);
	}
	if (emoji->postfix) {
		result.append(QChar(emoji->postfix));
	}
	return result;
}

void findEmojiShortcut(const QChar *ch, const QChar *end, const QChar **shortcutEnd, uint32 *code) {
	*code = 0;
	// The first match wins, so an entry that is the beginning of another would have to stand after
	// it.
	for (const auto &shortcut : kShortcuts) {
		auto p = ch;
		auto s = shortcut.text;
		while (*s && p < end && p->unicode() == ushort(uchar(*s))) {
			++p;
			++s;
		}
		// Input that ends early leaves characters in the shortcut, so ":-" alone matches nothing.
		if (!*s) {
			*code = emojiPackCodePoint(shortcut.codePoint);
			*shortcutEnd = p;
			return;
		}
	}
}
