/*
 * Finds the record of an emoji from a packed code, a stored key, an image name or the text itself,
 * and turns records back into these. A packed code holds one UTF-16 unit in its low half, or two
 * with the first in the high half. Lookups return pointers into one generated table, so a pointer
 * difference is a table index. Text is read by readEmojiAt() for emoji and findEmojiShortcut() for
 * typed shortcuts, whose groups are built at compile time. initEmojiTable() picks the art for the
 * screen scale; the lookups do not depend on it.
 */
#include "gui/emoji/emoji_config.h"
#include "gui/emoji/emoji_scan.h"

#include "core/string_constants.h"

#include "gui/emoji/emoji_tables_auto.h"
#include "gui/emoji/recent_emoji.h"
#include "style/style.h"

#include <cstring>

static_assert(EmojiTables::kCount == kEmojiCount, "the generated table and the header disagree");
static_assert(EmojiTables::kCategoryCount == kEmojiCategoryCount, "the generated table and the header disagree");

const QString kEmojiImagePrefix PEXI_BUILT_FIRST = QStringLiteral("emoji://e.");

const EmojiData *const emojiTable = EmojiTables::kRecords;

// EmojiSizes and EmojiNames are read with the same index, EIndex, so their entries must stay in
// step.
const int EmojiSizes[5] = { 18, 22, 27, 36, 45 };
const char *const EmojiNames[5] = {
	":/gui/art/emoji.webp",
	":/gui/art/emoji_125x.webp",
	":/gui/art/emoji_150x.webp",
	":/gui/art/emoji_200x.webp",
	":/gui/art/emoji_250x.webp",
};
int EIndex = -1;
int ESize = 0;
const char *EName = nullptr;

// The resource's registration function lives in the global namespace.
static void initEmojiArtResource() {
	Q_INIT_RESOURCE(emoji_art);
}

namespace {

// 0xFFFF is no surrogate, so a high half of all ones cannot belong to a packed pair. The low half
// then holds a number: in color the table index of the first variant, in code the number of a
// joined sequence.
constexpr uint32 kVariantsFlag = 0xFFFF0000U;
constexpr uint32 kSequenceFlag = 0xFFFF0000U;
constexpr uint32 kFirstModifier = 0xD83CDFFBU;
constexpr uint32 kLastModifier = 0xD83CDFFFU;
constexpr uint32 kFirstRegional = 0xD83CDDE6U;
constexpr uint32 kLastRegional = 0xD83CDDFFU;
constexpr ushort kKeycap = 0x20E3;
constexpr ushort kVariationSelector = 0xFE0F;
constexpr ushort kJoiner = 0x200D;

constexpr bool isRegional(uint32 code) {
	return code >= kFirstRegional && code <= kLastRegional;
}

constexpr bool isKeycapCharacter(ushort unit) {
	return (unit >= '0' && unit <= '9') || unit == '#' || unit == '*';
}

// The keycaps lie in the table in code order: '#', '*', then the digits.
int keycapIndex(ushort character) {
	if (character == '#') {
		return 0;
	} else if (character == '*') {
		return 1;
	}
	// Only valid for a character that isKeycapCharacter() accepts; '5' gives 7.
	return 2 + (character - '0');
}

bool hasVariants(EmojiPtr emoji) {
	return (emoji->color & kVariantsFlag) == kVariantsFlag;
}

// A variant's color is its own packed skin tone; a plain emoji has 0 and a base has the flag.
bool isVariant(EmojiPtr emoji) {
	return emoji->color && !hasVariants(emoji);
}

// Splits a code point above 0xFFFF into its surrogates: 0x1F614 becomes 0xD83D and 0xDE14.
constexpr uint32 packCodePoint(uint32 codePoint) {
	return (codePoint <= 0xFFFF)
		? codePoint
		: emojiPackUnits(ushort(0xD800 + ((codePoint - 0x10000) >> 10)), ushort(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
}

struct Shortcut {
	const char *text;
	int length;
	uint32 code;
};

template <int N>
constexpr Shortcut shortcut(const char (&text)[N], uint32 codePoint) {
	return { text, N - 1, packCodePoint(codePoint) };
}

// Case-sensitive; ":-p" and ";-P" exist only with these cases.
constexpr Shortcut kShortcuts[] = {
	shortcut("3(", 0x1F614),
	shortcut("3-)", 0x1F60C),
	shortcut("8-)", 0x1F60D),
	shortcut("8o", 0x1F632),
	shortcut("8|", 0x1F633),
	shortcut(":'(", 0x1F622),
	shortcut(":((", 0x1F629),
	shortcut(":-(", 0x1F61E),
	shortcut(":-)", 0x1F60A),
	shortcut(":-*", 0x1F61A),
	shortcut(":-D", 0x1F603),
	shortcut(":-p", 0x1F60B),
	shortcut(":X", 0x1F637),
	shortcut(":]", 0x1F60F),
	shortcut(":_(", 0x1F62D),
	shortcut(":dislike:", 0x1F44E),
	shortcut(":grin:", 0x1F601),
	shortcut(":joy:", 0x1F602),
	shortcut(":kiss:", 0x1F48B),
	shortcut(":like:", 0x1F44D),
	shortcut(":o", 0x1F628),
	shortcut(":ok:", 0x1F44C),
	shortcut(":up:", 0x261D),
	shortcut(":v:", 0x270C),
	shortcut(":|", 0x1F610),
	shortcut(";-)", 0x1F609),
	shortcut(";-P", 0x1F61C),
	shortcut(";o", 0x1F630),
	shortcut("<3", 0x2764),
	shortcut(">(", 0x1F620),
	shortcut(">((", 0x1F621),
	shortcut("B-)", 0x1F60E),
	shortcut("O:)", 0x1F607),
	shortcut("xD", 0x1F606),
	shortcut("}:)", 0x1F608),
};

constexpr bool shortcutsSorted() {
	for (auto k = 1; k < int(sizeof(kShortcuts) / sizeof(kShortcuts[0])); ++k) {
		const auto a = kShortcuts[k - 1].text, b = kShortcuts[k].text;
		auto i = 0;
		while (a[i] && a[i] == b[i]) {
			++i;
		}
		// The order is strict: equal texts reach the closing zero together and fail, while a
		// prefix such as ">(" sorts before ">((" because its zero is lower.
		if (ushort(a[i]) >= ushort(b[i])) {
			return false;
		}
	}
	return true;
}
static_assert(shortcutsSorted(), "the shortcuts are sorted, so none is listed twice");

// The shortcuts in groups of those that start with the same two characters, each group padded to
// the same size with entries that match nothing: a lookup compares the text with every entry of its
// group at once, sixteen characters packed in two words, and keeps the longest that matches.
constexpr int kShortcutCount = int(sizeof(kShortcuts) / sizeof(kShortcuts[0]));

constexpr bool shortcutsFitTheWords() {
	for (const auto &entry : kShortcuts) {
		if (entry.length < 2 || entry.length > 16) {
			return false;
		}
	}
	return true;
}
static_assert(shortcutsFitTheWords(), "a shortcut is two to sixteen characters, compared in two words");

constexpr int shortcutsLike(const Shortcut &entry) {
	auto result = 0;
	for (const auto &other : kShortcuts) {
		result += (other.text[0] == entry.text[0] && other.text[1] == entry.text[1]);
	}
	return result;
}

// Gives 5 for this table, the shortcuts that open with ":-".
constexpr int largestShortcutGroup() {
	auto result = 0;
	for (const auto &entry : kShortcuts) {
		result = (shortcutsLike(entry) > result) ? shortcutsLike(entry) : result;
	}
	return result;
}

constexpr int kShortcutGroupSize = largestShortcutGroup();

struct ShortcutSlot {
	uint64 text[2] = { 0, 0 }; // character i in byte i % 8 of word i / 8
	uint64 mask[2] = { 0xFF, 0 }; // the bytes the shortcut covers; a padding slot wants a 0 opener
	int length = 0; // 0 for a padding slot
	uint32 code = 0;
};

struct ShortcutGroups {
	// 1 + the group of the shortcuts that start with characters f, then s, at [f][s]; 0 for none.
	uchar group[128][128] = {};
	// Sized for the case that no two shortcuts share a group; rows past the last group stay
	// padding.
	ShortcutSlot entries[kShortcutCount][kShortcutGroupSize] = {};
	// Bit s of seconds[f] is set when some shortcut starts with f, then s.
	uint64 seconds[128][2] = {};
};

constexpr ShortcutGroups makeShortcutGroups() {
	ShortcutGroups result{};
	auto groups = 0;
	for (auto index = 0; index != kShortcutCount; ++index) {
		const auto &entry = kShortcuts[index];
		const auto first = uchar(entry.text[0]), second = uchar(entry.text[1]);
		auto &group = result.group[first][second];
		if (!group) {
			group = uchar(++groups);
		}
		result.seconds[first][second >> 6] |= uint64(1) << (second & 63);
		ShortcutSlot slot;
		slot.mask[0] = 0;
		for (auto i = 0; i != entry.length; ++i) {
			// "<3" packs to 0x333C with mask 0xFFFF: the first character is in the lowest byte.
			slot.text[i / 8] |= uint64(uchar(entry.text[i])) << (8 * (i % 8));
			slot.mask[i / 8] |= uint64(0xFF) << (8 * (i % 8));
		}
		slot.length = entry.length;
		slot.code = entry.code;
		// Shortest first, so that the last match is the longest.
		auto *entries = result.entries[group - 1];
		auto at = 0;
		while (entries[at].length && entries[at].length <= entry.length) {
			++at;
		}
		// Makes room by moving the later slots up. The slot lost at the end is padding, since no
		// group has more shortcuts than kShortcutGroupSize.
		for (auto i = kShortcutGroupSize - 1; i > at; --i) {
			entries[i] = entries[i - 1];
		}
		entries[at] = slot;
	}
	return result;
}

constexpr ShortcutGroups kShortcutGroups = makeShortcutGroups();

constexpr EmojiInternal::ShortcutSeconds makeShortcutSeconds() {
	EmojiInternal::ShortcutSeconds result{};
	for (auto unit = 0; unit != 128; ++unit) {
		result.bits[unit][0] = kShortcutGroups.seconds[unit][0];
		result.bits[unit][1] = kShortcutGroups.seconds[unit][1];
	}
	return result;
}

} // namespace

const EmojiInternal::ShortcutSeconds EmojiInternal::kShortcutSeconds = makeShortcutSeconds();

void initEmojiTable() {
	// Retina screens take the double-size art whatever the scale. A scale outside the cases leaves
	// the three variables as they were.
	const auto scale = cRetina() ? int(dbisTwo) : int(effectiveScale());
	switch (scale) {
	case dbisOne: EIndex = 0; break;
	case dbisOneAndQuarter: EIndex = 1; break;
	case dbisOneAndHalf: EIndex = 2; break;
	case dbisTwo: EIndex = 3; break;
	}
	if (EIndex >= 0) {
		ESize = EmojiSizes[EIndex];
		EName = EmojiNames[EIndex];
	}
}

void initEmojiResources() {
	static const bool done = (initEmojiArtResource(), true);
	Q_UNUSED(done);
}

uint32 emojiPackCodePoint(uint32 codePoint) {
	return packCodePoint(codePoint);
}

namespace {

// The base record of a single-unit code, or null.
inline EmojiPtr singleEmoji(uint32 unit) {
	using namespace EmojiTables;
	if (unit < kFirstSingleCode || unit > kLastSingleCode) {
		return nullptr;
	}
	const auto bits = kSingleBits[unit >> 6];
	const auto bit = unit & 63;
	if (!((bits >> bit) & 1)) {
		return nullptr;
	}
	// Single records lie in code order, so the offset is the number of set bits before this one:
	// the rank table covers the earlier words and the popcount this word. Code 0x2764 is bit 36 of
	// word 157.
	const auto below = bits & ((uint64(1) << bit) - 1);
	return &kRecords[kSingleStart + kSingleRanks[unit >> 6] + __builtin_popcountll(below)];
}

// The base record of a surrogate pair that is no regional indicator, or null.
inline EmojiPtr pairEmoji(uint32 code) {
	using namespace EmojiTables;
	const auto high = code >> 16;
	const auto low = code & 0xFFFFU;
	// The code range alone would let through low halves that are no low surrogate, and the index
	// below would leave its row of 1024 cells.
	if (code < kFirstPairCode || code > kLastPairCode
		|| high < kFirstPairHigh || high > kLastPairHigh || low < 0xDC00 || low > 0xDFFF) {
		return nullptr;
	}
	const auto index = kPairIndex[(high - kFirstPairHigh) * 1024 + (low - 0xDC00)];
	return (index < 0) ? nullptr : &kRecords[kPairStart + index];
}

} // namespace

EmojiPtr emojiForCode(uint32 code) {
	using namespace EmojiTables;
	// The high half tells the kind of code: 0 for a single unit, a character for a keycap
	// (0x003520E3 for '5'), 0xFFFF for a sequence, otherwise a surrogate pair.
	const auto high = code >> 16;
	const auto low = code & 0xFFFFU;
	if (!high) {
		return singleEmoji(low);
	} else if (high <= 0xFFU) {
		if (!isKeycapCharacter(ushort(high)) || low != kKeycap) {
			return nullptr;
		}
		return &kRecords[kKeycapStart + keycapIndex(ushort(high))];
	} else if (high == 0xFFFFU) {
		return (low < uint32(kSequenceCount)) ? &kRecords[kSequenceStart + low] : nullptr;
	} else if (code < kFirstPairCode || code > kLastPairCode) {
		return nullptr;
	} else if (isRegional(code)) {
		// One regional indicator is only half a flag; this marker tells the caller to go on with
		// emojiForFlag().
		return TwoSymbolEmoji;
	}
	return pairEmoji(code);
}

EmojiPtr emojiForFlag(uint32 code, uint32 secondCode) {
	if (!isRegional(code) || !isRegional(secondCode)) {
		return nullptr;
	}
	// A row for each first letter, a column for each second: F is 5 and R is 17, so FR reads cell
	// 147. A negative cell means that the pair is no flag.
	const auto index = EmojiTables::kFlagGrid[(code - kFirstRegional) * 26 + (secondCode - kFirstRegional)];
	return (index < 0) ? nullptr : &emojiTable[index];
}

EmojiPtr emojiVariant(EmojiPtr emoji, uint32 modifier) {
	// Null comes back as null, and so does the marker; an emoji without variants, or a modifier
	// out of range, gives the emoji unchanged.
	if (!emoji || emoji == TwoSymbolEmoji) {
		return emoji == TwoSymbolEmoji ? nullptr : emoji;
	}
	if (!hasVariants(emoji) || modifier < kFirstModifier || modifier > kLastModifier) {
		return emoji;
	}
	// The variants of a base lie side by side in modifier order, so the low half of color plus 0
	// to 4 is the index.
	return &emojiTable[(emoji->color & 0xFFFFU) + (modifier - kFirstModifier)];
}

EmojiPtr emojiForSequence(const QChar *begin, const QChar *end) {
	using namespace EmojiTables;
	// The longest sequence that the text starts with: a family of four wins over the family of
	// three that it begins with.
	const auto available = end - begin;
	auto found = -1;
	for (auto n = 0; n != kSequenceCount; ++n) {
		const auto length = kSequenceLengths[n];
		if (length > available || (found >= 0 && length <= kSequenceLengths[found])) {
			continue;
		}
		const auto text = kSequenceTexts[n];
		auto i = 0;
		while (i != length && begin[i].unicode() == text[i]) {
			++i;
		}
		if (i == length) {
			found = n;
		}
	}
	return (found < 0) ? nullptr : &kRecords[kSequenceStart + found];
}

QString emojiSequenceText(int n) {
	using namespace EmojiTables;
	if (n < 0 || n >= kSequenceCount) {
		return QString();
	}
	static const auto texts = [] {
		QVector<QString> result;
		result.reserve(kSequenceCount);
		for (auto i = 0; i != kSequenceCount; ++i) {
			result.push_back(QString::fromUtf16(kSequenceTexts[i], kSequenceLengths[i]));
		}
		return result;
	}();
	return texts[n];
}

// Called at every place of a text that may open an emoji, so the outcomes that vary from one emoji
// to the next (a selector, a skin tone) are counted in rather than branched on.
EmojiPtr EmojiInternal::readEmojiAt(const QChar *begin, const QChar *end, int *length) {
	// *length is written only when an emoji is found; on null the caller has to step on by itself.
	const auto available = end - begin;
	if (available <= 0) {
		return nullptr;
	}
	// A unit past the end reads as 0, which takes part in no emoji.
	const auto unit = [&](std::ptrdiff_t i) {
		return (i < available) ? begin[i].unicode() : ushort(0);
	};
	const auto u0 = unit(0), u1 = unit(1);
	EmojiPtr emoji = nullptr;
	auto joinable = false; // a two-unit emoji, which a joined sequence may start with
	if (QChar::isHighSurrogate(u0) && QChar::isLowSurrogate(u1)) {
		const auto code = emojiPackUnits(u0, u1);
		if (isRegional(code)) {
			// A flag takes four units. A lone indicator at the end of the text is paired with
			// zeros and gives null.
			emoji = emojiForFlag(code, emojiPackUnits(unit(2), unit(3)));
		} else {
			emoji = pairEmoji(code);
			joinable = true;
		}
	} else if (isKeycapCharacter(u0)) {
		// A bare digit passes neither test and stays null. The form with a selector between digit
		// and keycap mark is one unit longer than the record says.
		const auto keycap = &emojiTable[EmojiTables::kKeycapStart + keycapIndex(u0)];
		if (u1 == kKeycap) {
			emoji = keycap;
			joinable = true;
		} else if (u1 == kVariationSelector && unit(2) == kKeycap) {
			*length = keycap->length + 1;
			return keycap;
		}
	} else {
		emoji = singleEmoji(u0);
	}
	if (!emoji) {
		return nullptr;
	} else if (joinable && unit(2) == kJoiner) {
		if (const auto sequence = emojiForSequence(begin, end)) {
			emoji = sequence;
		}
	}
	// The length grows as parts are found. With record lengths of 1 for a base and 3 for its
	// variant, base, selector and tone count 1, then 2, then 4.
	auto result = int(emoji->length);
	result += (unit(result) == kVariationSelector);
	// Only a base with variants has a colour here; its skin tone follows as a surrogate pair.
	const auto modifier = emojiPackUnits(unit(result), unit(result + 1));
	// One unsigned comparison covers both ends of the range: a modifier below the first wraps
	// round to a large number, so 0 becomes 0x27C32005, far above 4.
	const auto toned = hasVariants(emoji) && (modifier - kFirstModifier <= kLastModifier - kFirstModifier);
	const auto index = toned
		? (emoji->color & 0xFFFFU) + (modifier - kFirstModifier)
		: uint32(emoji - emojiTable);
	const auto found = &emojiTable[index];
	result += found->length - emoji->length;
	result += (toned && unit(result) == kVariationSelector);
	*length = result;
	return found;
}

QString emojiToText(EmojiPtr emoji) {
	if ((emoji->code & kSequenceFlag) == kSequenceFlag) {
		return emojiSequenceText(int(emoji->code & 0xFFFFU));
	}
	QString result;
	result.reserve(emoji->length + (emoji->postfix ? 1 : 0));
	const auto append = [&](uint32 packed) {
		// A keycap code splits the same way as a pair: 0x003520E3 appends '5' and then 0x20E3.
		if (packed >> 16) {
			result.append(QChar(ushort(packed >> 16)));
		}
		result.append(QChar(ushort(packed & 0xFFFFU)));
	};
	append(emoji->code);
	if (emoji->secondCode) {
		append(emoji->secondCode);
	}
	// A variant stores the code of its base, so its tone must be added; the color of a base is a
	// table index and must not reach the text.
	if (isVariant(emoji)) {
		append(emoji->color);
	}
	if (emoji->postfix) {
		result.append(QChar(emoji->postfix));
	}
	return result;
}

uint64 emojiKeyOf(EmojiPtr emoji) {
	// The second code or the tone takes the low half and the code moves to the high half; an emoji
	// with neither is its plain code. emojiForKey() undoes this.
	if (emoji->secondCode) {
		return (uint64(emoji->code) << 32) | emoji->secondCode;
	} else if (isVariant(emoji)) {
		return (uint64(emoji->code) << 32) | emoji->color;
	}
	return emoji->code;
}

EmojiPtr emojiForKey(uint64 key) {
	auto high = uint32(key >> 32);
	auto low = uint32(key & 0xFFFFFFFFULL);
	if (!high && low) {
		high = low;
		low = 0;
	}
	const auto emoji = emojiForCode(high);
	if (emoji == TwoSymbolEmoji) {
		return emojiForFlag(high, low);
	} else if (emoji && emoji->color && low) {
		return emojiVariant(emoji, low);
	}
	return emoji;
}

EmojiPtr emojiFromImageName(const QString &name) {
	// An unreadable tail reads as 0, which is no emoji.
	const auto key = name.midRef(kEmojiImagePrefix.size()).toULongLong(nullptr, 16);
	// Only the length of the prefix counts here, so the name must be known to start with it.
	return emojiForKey(key);
}

QString emojiImageName(EmojiPtr emoji) {
	return kEmojiImagePrefix + QString::number(emojiKeyOf(emoji), 16);
}

QString substituteEmoji(const QString &text, const QString &replacement) {
	QString result;
	result.reserve(text.size());
	const auto end = text.constData() + text.size();
	for (auto ch = text.constData(); ch != end;) {
		auto length = 0;
		// Typed shortcuts such as ":-)" stay as they are, since only readEmojiAt() is asked.
		if (readEmojiAt(ch, end, &length)) {
			result.append(replacement);
			ch += length;
		} else {
			result.append(*ch);
			++ch;
		}
	}
	return result;
}

// Every entry of the group is compared, so how much of the text matches costs no mispredicted
// branch.
void EmojiInternal::findEmojiShortcut(const QChar *begin, const QChar *end, const QChar *&matchEnd, uint32 &code) {
	// matchEnd and code are left untouched when nothing matches.
	const auto available = end - begin;
	if (available < 2) {
		return; // no shortcut is one character long
	}
	const auto first = begin[0].unicode(), second = begin[1].unicode();
	const auto group = (first < 128 && second < 128) ? kShortcutGroups.group[first][second] : 0;
	if (!group) {
		return;
	}
	// The first sixteen characters, one byte each: ASCII stays itself, anything else becomes a
	// byte no shortcut has (0x80-0xFF or 0), and what lies past the end becomes 0.
	uint64 text[2] = { 0, 0 };
#if defined(PEXI_EMOJI_SCREEN) && defined(__SSE2__)
	// The two loads read sixteen units, so a shorter text must take the loop below.
	if (available >= 16) {
		const auto load = [](const QChar *at) {
			return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
		};
		const auto bytes = _mm_packus_epi16(load(begin), load(begin + 8));
		std::memcpy(text, &bytes, sizeof(text));
	} else
#elif defined(PEXI_EMOJI_SCREEN) && defined(__aarch64__)
	if (available >= 16) {
		const auto load = [](const QChar *at) {
			return vreinterpretq_s16_u16(vld1q_u16(reinterpret_cast<const uint16_t *>(at)));
		};
		vst1q_u8(reinterpret_cast<uint8_t *>(text), vcombine_u8(vqmovun_s16(load(begin)), vqmovun_s16(load(begin + 8))));
	} else
#endif
	{
		for (auto i = 0; i != 16 && i != available; ++i) {
			const auto unit = begin[i].unicode();
			text[i / 8] |= uint64(unit < 128 ? unit : 0x80) << (8 * (i % 8));
		}
	}
	const auto &entries = kShortcutGroups.entries[group - 1];
	// One bit for each slot, so a group may have at most 32.
	uint32 matched = 0;
	for (auto k = 0; k != kShortcutGroupSize; ++k) {
		const auto &slot = entries[k];
		const auto differ = ((text[0] ^ slot.text[0]) & slot.mask[0]) | ((text[1] ^ slot.text[1]) & slot.mask[1]);
		matched |= uint32(differ == 0) << k;
	}
	if (matched) {
		// Slots run from short to long, so the highest bit is the longest match: ">((" sets bits 0
		// and 1, clz gives 30 and slot 1 wins. A matched of 0 is kept out because clz has no
		// result for it.
		const auto &shortcut = entries[31 - __builtin_clz(matched)];
		matchEnd = begin + shortcut.length;
		code = shortcut.code;
	}
}

int EmojiInternal::shortcutCount() {
	return kShortcutCount;
}

QString EmojiInternal::shortcutText(int index) {
	// The index is not checked; it must be from 0 to shortcutCount() - 1.
	return QString::fromLatin1(kShortcuts[index].text, kShortcuts[index].length);
}

uint32 EmojiInternal::shortcutCode(int index) {
	return kShortcuts[index].code;
}

int emojiPackCount(EmojiCategory category) {
	const auto index = int(category);
	if (index >= 0 && index < kEmojiCategoryCount) {
		return EmojiTables::kCategoryCounts[index];
	} else if (category == EmojiCategory::Recent) {
		return recentEmojiList().size();
	}
	return 0;
}

QVector<EmojiPtr> emojiPack(EmojiCategory category) {
	const auto index = int(category);
	if (index >= 0 && index < kEmojiCategoryCount) {
		static QVector<EmojiPtr> lists[kEmojiCategoryCount];
		auto &list = lists[index];
		// Each list is filled on its first request and shared by later calls.
		if (list.isEmpty()) {
			const auto count = EmojiTables::kCategoryCounts[index];
			const auto indices = EmojiTables::kCategoryLists[index];
			list.resize(count);
			for (auto i = 0; i != count; ++i) {
				list[i] = &emojiTable[indices[i]];
			}
		}
		return list;
	}
	const auto &recent = recentEmojiList();
	QVector<EmojiPtr> result;
	result.reserve(recent.size());
	for (const auto &entry : recent) {
		result.push_back(entry.first);
	}
	return result;
}

QVector<EmojiFind> findEmojiAndShortcuts(const QChar *begin, const QChar *end) {
	QVector<EmojiFind> result;
	// Gathers what the scanner reports, in its order; a text with no finds gives an empty list.
	EmojiScan scan(begin, end);
	for (EmojiFind find; scan.next(find);) {
		result.push_back(find);
	}
	return result;
}
