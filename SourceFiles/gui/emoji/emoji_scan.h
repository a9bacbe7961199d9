#pragma once

#include "gui/emoji/emoji_config.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PEXI_EMOJI_SCREEN_WIDE 1
#include <immintrin.h>
#endif
#if defined(__aarch64__) && !defined(__SSE2__)
#include <arm_neon.h>
#endif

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

// Units looked at together by the screen.
constexpr int kScreenLanes = 16;

#if defined(__SSE2__)
#define PEXI_EMOJI_SCREEN 1

// Bit i is set when the unit at from + i may start something: a superset of the exact check, made
// of comparisons only, so that plain text costs no branch per unit. Reads kScreenLanes + 1 units,
// as each lane also looks at the unit after it.
inline uint32 screenLanes(const QChar *from) {
	const auto load = [](const QChar *at) {
		return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
	};
	const auto bytes = [](char value) {
		return _mm_set1_epi8(value);
	};
	const auto is = [&](__m128i lanes, char value) {
		return _mm_cmpeq_epi8(lanes, bytes(value));
	};
	const auto within = [&](__m128i lanes, char from, char till) {
		const auto offset = _mm_sub_epi8(lanes, bytes(from));
		return _mm_cmpeq_epi8(_mm_subs_epu8(offset, bytes(char(till - from))), _mm_setzero_si128());
	};
	const auto within16 = [](__m128i lanes, ushort from, ushort till) {
		const auto offset = _mm_sub_epi16(lanes, _mm_set1_epi16(short(from)));
		return _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(short(till - from))), _mm_setzero_si128());
	};
	const auto is16 = [](__m128i lanes, ushort value) {
		return _mm_cmpeq_epi16(lanes, _mm_set1_epi16(short(value)));
	};
	const auto low = load(from), high = load(from + 8);
	const auto nextLow = load(from + 1), nextHigh = load(from + 9);

	// Every emoji opener above ASCII: the single-unit range and the high surrogates D83C-D83F.
	const auto opens = [&](__m128i lanes) {
		return _mm_or_si128(within16(lanes, 0xA9, 0x3299),
			is16(_mm_and_si128(lanes, _mm_set1_epi16(short(0xFFFC))), 0xD83C));
	};
	const auto keycapEnds = [&](__m128i lanes) {
		return _mm_or_si128(is16(lanes, 0xFE0F), is16(lanes, 0x20E3));
	};
	const auto emoji = _mm_packs_epi16(opens(low), opens(high));
	const auto keycapEnd = _mm_packs_epi16(keycapEnds(nextLow), keycapEnds(nextHigh));

	// One byte a lane: ASCII stays itself; whatever is above it matches none of the characters
	// below (0x80-0xFF stay, 0x100-0x7FFF become 0xFF, 0x8000 and above 0).
	const auto unit = _mm_packus_epi16(low, high);
	const auto next = _mm_packus_epi16(nextLow, nextHigh);
	const auto keycap = _mm_or_si128(_mm_or_si128(is(unit, '#'), is(unit, '*')), within(unit, '0', '9'));
	// The pairs that start a shortcut, a little widened where that costs nothing: any opener
	// (3 8 : ; < > B O x }, and 9 and =) before ' ( - ] _ |; '<' before '3'; 'O' and '}' before ':';
	// ':' before a letter; '8' and ';' before 'o'; 'x' before 'D'.
	const auto opener = _mm_or_si128(
		_mm_or_si128(_mm_or_si128(within(unit, '8', '>'), is(unit, '3')), _mm_or_si128(is(unit, 'B'), is(unit, 'O'))),
		_mm_or_si128(is(unit, 'x'), is(unit, '}')));
	const auto punctuation = _mm_or_si128(
		_mm_or_si128(within(next, '\'', '('), is(next, '-')),
		_mm_or_si128(_mm_or_si128(is(next, ']'), is(next, '_')), is(next, '|')));
	const auto beforeColon = _mm_and_si128(_mm_or_si128(is(unit, 'O'), is(unit, '}')), is(next, ':'));
	const auto heart = _mm_and_si128(is(unit, '<'), is(next, '3'));
	const auto word = _mm_or_si128(
		_mm_and_si128(is(unit, ':'), within(next, 'A', 'z')),
		_mm_or_si128(_mm_and_si128(_mm_or_si128(is(unit, '8'), is(unit, ';')), is(next, 'o')),
			_mm_and_si128(is(unit, 'x'), is(next, 'D'))));
	const auto shortcut = _mm_or_si128(
		_mm_or_si128(_mm_and_si128(opener, punctuation), beforeColon), _mm_or_si128(heart, word));
	const auto lanes = _mm_or_si128(_mm_or_si128(emoji, _mm_and_si128(keycap, keycapEnd)), shortcut);
	return uint32(_mm_movemask_epi8(lanes));
}

#elif defined(__aarch64__)
#define PEXI_EMOJI_SCREEN 1

// The same comparisons with NEON, which every arm64 processor has; bit i as the SSE2 screen gives
// it. NEON has no byte mask of a register: each lane keeps its own bit, and the halves are summed.
inline uint32 screenLanes(const QChar *from) {
	const auto load = [](const QChar *at) {
		return vld1q_u16(reinterpret_cast<const uint16_t *>(at));
	};
	const auto is = [](uint8x16_t lanes, char value) {
		return vceqq_u8(lanes, vdupq_n_u8(uint8_t(value)));
	};
	const auto within = [](uint8x16_t lanes, char from, char till) {
		return vcleq_u8(vsubq_u8(lanes, vdupq_n_u8(uint8_t(from))), vdupq_n_u8(uint8_t(till - from)));
	};
	const auto within16 = [](uint16x8_t lanes, ushort from, ushort till) {
		return vcleq_u16(vsubq_u16(lanes, vdupq_n_u16(from)), vdupq_n_u16(ushort(till - from)));
	};
	const auto is16 = [](uint16x8_t lanes, ushort value) {
		return vceqq_u16(lanes, vdupq_n_u16(value));
	};
	// Masks of 16-bit lanes to bytes; units to bytes as SSE2's unsigned saturation makes them.
	const auto pack = [](uint16x8_t low, uint16x8_t high) {
		return vcombine_u8(vmovn_u16(low), vmovn_u16(high));
	};
	const auto saturate = [](uint16x8_t low, uint16x8_t high) {
		return vcombine_u8(vqmovun_s16(vreinterpretq_s16_u16(low)), vqmovun_s16(vreinterpretq_s16_u16(high)));
	};
	const auto low = load(from), high = load(from + 8);
	const auto nextLow = load(from + 1), nextHigh = load(from + 9);

	const auto opens = [&](uint16x8_t lanes) {
		return vorrq_u16(within16(lanes, 0xA9, 0x3299), is16(vandq_u16(lanes, vdupq_n_u16(0xFFFC)), 0xD83C));
	};
	const auto keycapEnds = [&](uint16x8_t lanes) {
		return vorrq_u16(is16(lanes, 0xFE0F), is16(lanes, 0x20E3));
	};
	const auto emoji = pack(opens(low), opens(high));
	const auto keycapEnd = pack(keycapEnds(nextLow), keycapEnds(nextHigh));

	const auto unit = saturate(low, high);
	const auto next = saturate(nextLow, nextHigh);
	const auto keycap = vorrq_u8(vorrq_u8(is(unit, '#'), is(unit, '*')), within(unit, '0', '9'));
	const auto opener = vorrq_u8(
		vorrq_u8(vorrq_u8(within(unit, '8', '>'), is(unit, '3')), vorrq_u8(is(unit, 'B'), is(unit, 'O'))),
		vorrq_u8(is(unit, 'x'), is(unit, '}')));
	const auto punctuation = vorrq_u8(
		vorrq_u8(within(next, '\'', '('), is(next, '-')),
		vorrq_u8(vorrq_u8(is(next, ']'), is(next, '_')), is(next, '|')));
	const auto beforeColon = vandq_u8(vorrq_u8(is(unit, 'O'), is(unit, '}')), is(next, ':'));
	const auto heart = vandq_u8(is(unit, '<'), is(next, '3'));
	const auto word = vorrq_u8(
		vandq_u8(is(unit, ':'), within(next, 'A', 'z')),
		vorrq_u8(vandq_u8(vorrq_u8(is(unit, '8'), is(unit, ';')), is(next, 'o')),
			vandq_u8(is(unit, 'x'), is(next, 'D'))));
	const auto shortcut = vorrq_u8(
		vorrq_u8(vandq_u8(opener, punctuation), beforeColon), vorrq_u8(heart, word));
	const auto lanes = vorrq_u8(vorrq_u8(emoji, vandq_u8(keycap, keycapEnd)), shortcut);

	static constexpr uint8_t kBits[16] = { 1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128 };
	const auto bits = vandq_u8(lanes, vld1q_u8(kBits));
	return uint32(vaddv_u8(vget_low_u8(bits))) | (uint32(vaddv_u8(vget_high_u8(bits))) << 8);
}

#endif // SSE2, NEON

#ifdef PEXI_EMOJI_SCREEN_WIDE
#define PEXI_EMOJI_AVX2 __attribute__((target("avx2")))

// The comparisons of screenLanes over 32 units at a time, for processors with AVX2 (chosen while
// the program runs). Plain functions, as lambdas would not take on the instruction set.
namespace Wide {

PEXI_EMOJI_AVX2 inline __m256i is(__m256i lanes, char value) {
	return _mm256_cmpeq_epi8(lanes, _mm256_set1_epi8(value));
}

PEXI_EMOJI_AVX2 inline __m256i within(__m256i lanes, char from, char till) {
	const auto offset = _mm256_sub_epi8(lanes, _mm256_set1_epi8(from));
	return _mm256_cmpeq_epi8(_mm256_subs_epu8(offset, _mm256_set1_epi8(char(till - from))), _mm256_setzero_si256());
}

PEXI_EMOJI_AVX2 inline __m256i within16(__m256i lanes, ushort from, ushort till) {
	const auto offset = _mm256_sub_epi16(lanes, _mm256_set1_epi16(short(from)));
	return _mm256_cmpeq_epi16(_mm256_subs_epu16(offset, _mm256_set1_epi16(short(till - from))),
		_mm256_setzero_si256());
}

PEXI_EMOJI_AVX2 inline __m256i is16(__m256i lanes, ushort value) {
	return _mm256_cmpeq_epi16(lanes, _mm256_set1_epi16(short(value)));
}

PEXI_EMOJI_AVX2 inline __m256i opens(__m256i lanes) {
	return _mm256_or_si256(within16(lanes, 0xA9, 0x3299),
		is16(_mm256_and_si256(lanes, _mm256_set1_epi16(short(0xFFFC))), 0xD83C));
}

PEXI_EMOJI_AVX2 inline __m256i keycapEnds(__m256i lanes) {
	return _mm256_or_si256(is16(lanes, 0xFE0F), is16(lanes, 0x20E3));
}

PEXI_EMOJI_AVX2 inline __m256i load(const QChar *at) {
	return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

} // namespace Wide

// Bit i as screenLanes gives it, for the unit at from + i, i < 32. Reads 2 * kScreenLanes + 1
// units. Packing works within each half of a register, so the bytes come out as units 0-7,
// 16-23, 8-15, 24-31; every step after it works on each byte alone, so they are put in order
// once, at the end.
PEXI_EMOJI_AVX2 inline uint32 screenWideLanes(const QChar *from) {
	using namespace Wide;
	const auto low = load(from), high = load(from + 16);
	const auto nextLow = load(from + 1), nextHigh = load(from + 17);
	const auto emoji = _mm256_packs_epi16(opens(low), opens(high));
	const auto keycapEnd = _mm256_packs_epi16(keycapEnds(nextLow), keycapEnds(nextHigh));
	const auto unit = _mm256_packus_epi16(low, high);
	const auto next = _mm256_packus_epi16(nextLow, nextHigh);
	const auto keycap = _mm256_or_si256(_mm256_or_si256(is(unit, '#'), is(unit, '*')), within(unit, '0', '9'));
	const auto opener = _mm256_or_si256(
		_mm256_or_si256(_mm256_or_si256(within(unit, '8', '>'), is(unit, '3')),
			_mm256_or_si256(is(unit, 'B'), is(unit, 'O'))),
		_mm256_or_si256(is(unit, 'x'), is(unit, '}')));
	const auto punctuation = _mm256_or_si256(
		_mm256_or_si256(within(next, '\'', '('), is(next, '-')),
		_mm256_or_si256(_mm256_or_si256(is(next, ']'), is(next, '_')), is(next, '|')));
	const auto beforeColon = _mm256_and_si256(_mm256_or_si256(is(unit, 'O'), is(unit, '}')), is(next, ':'));
	const auto heart = _mm256_and_si256(is(unit, '<'), is(next, '3'));
	const auto word = _mm256_or_si256(
		_mm256_and_si256(is(unit, ':'), within(next, 'A', 'z')),
		_mm256_or_si256(_mm256_and_si256(_mm256_or_si256(is(unit, '8'), is(unit, ';')), is(next, 'o')),
			_mm256_and_si256(is(unit, 'x'), is(next, 'D'))));
	const auto shortcut = _mm256_or_si256(
		_mm256_or_si256(_mm256_and_si256(opener, punctuation), beforeColon), _mm256_or_si256(heart, word));
	const auto lanes = _mm256_or_si256(_mm256_or_si256(emoji, _mm256_and_si256(keycap, keycapEnd)), shortcut);
	return uint32(_mm256_movemask_epi8(_mm256_permute4x64_epi64(lanes, 0xD8)));
}

inline bool hasWideScreen() {
	static const bool result = __builtin_cpu_supports("avx2");
	return result;
}

#endif // PEXI_EMOJI_SCREEN_WIDE

// Bit i is set when the unit at from + i (from + i < end) may start something. Where fewer than
// kScreenLanes + 1 units are left, the exact check runs unit by unit.
inline uint32 candidateLanes(const QChar *from, const QChar *end) {
#ifdef PEXI_EMOJI_SCREEN
	if (end - from > kScreenLanes) {
		return screenLanes(from);
	}
#endif
	uint32 result = 0;
	const auto count = std::min(end - from, std::ptrdiff_t(kScreenLanes));
	for (auto i = 0; i != count; ++i) {
		result |= uint32(mayStartEmojiOrShortcut(from + i, end)) << i;
	}
	return result;
}

// The screen the scan takes here: "avx2" (then SSE2 for the rest of a stretch), "sse2", "neon" or
// "none". For the tests: every screen gives the same finds, so a fall-back would pass unseen.
inline const char *screenPath() {
#ifdef PEXI_EMOJI_SCREEN_WIDE
	if (hasWideScreen()) {
		return "avx2";
	}
#endif
#if defined(PEXI_EMOJI_SCREEN) && defined(__SSE2__)
	return "sse2";
#elif defined(PEXI_EMOJI_SCREEN) && defined(__aarch64__)
	return "neon";
#else
	return "none";
#endif
}

} // namespace EmojiInternal

// The first position at or after begin where readEmojiAt or findEmojiShortcut may find something
// (a unit that opens some emoji, or an ASCII pair that starts a keycap or a shortcut); end when
// there is none. Plain text is screened sixteen units at a time; only units that pass the screen
// get the exact check.
inline const QChar *skipToEmojiOrShortcut(const QChar *begin, const QChar *end) {
	using namespace EmojiInternal;
	while (begin < end) {
		for (auto lanes = candidateLanes(begin, end); lanes; lanes &= lanes - 1) {
			const auto at = begin + __builtin_ctz(lanes);
			if (mayStartEmojiOrShortcut(at, end)) {
				return at;
			}
		}
		if (end - begin <= kScreenLanes) {
			break;
		}
		begin += kScreenLanes;
	}
	return end;
}

// One find of a text: an emoji, or a typed shortcut where no emoji starts.
struct EmojiFind {
	int offset = 0; // from the start of the scanned text
	int length = 0; // UTF-16 units, variation selectors included
	EmojiPtr emoji = nullptr; // the emoji read there; null for a shortcut
	uint32 shortcut = 0; // packed code of the emoji a shortcut stands for; 0 for an emoji
};

namespace EmojiInternal {

// The numbers of the set bits of a byte, lowest first, and how many there are: the screened lanes
// become a list of places without a branch per lane.
struct LaneLists {
	ushort lanes[256][8];
	uchar counts[256];
};

constexpr LaneLists makeLaneLists() {
	LaneLists result{};
	for (auto byte = 0; byte != 256; ++byte) {
		auto count = 0;
		for (auto bit = 0; bit != 8; ++bit) {
			if (byte & (1 << bit)) {
				result.lanes[byte][count++] = ushort(bit);
			}
		}
		result.counts[byte] = uchar(count);
	}
	return result;
}

inline constexpr LaneLists kLaneLists = makeLaneLists();

// Appends the places of the set bits of byte, offset on, to places from count; returns the new
// count. All eight entries are written; the count keeps the real ones.
inline int appendPlaces(ushort *places, int count, uint32 byte, int offset) {
	for (auto i = 0; i != 8; ++i) {
		places[count + i] = ushort(offset + kLaneLists.lanes[byte][i]);
	}
	return count + kLaneLists.counts[byte];
}

#ifdef PEXI_EMOJI_SCREEN_WIDE
// The places of blocks of 32 units at from that pass the screen, the last block with one unit
// more after it to read; one loop, so that the screen's constants stay in registers.
PEXI_EMOJI_AVX2 inline int listWidePlaces(const QChar *from, int blocks, ushort *places) {
	auto count = 0;
	for (auto offset = 0; offset != blocks * 2 * kScreenLanes; offset += 2 * kScreenLanes) {
		const auto lanes = screenWideLanes(from + offset);
		count = appendPlaces(places, count, lanes & 0xFF, offset);
		count = appendPlaces(places, count, (lanes >> 8) & 0xFF, offset + 8);
		count = appendPlaces(places, count, (lanes >> 16) & 0xFF, offset + 16);
		count = appendPlaces(places, count, lanes >> 24, offset + 24);
	}
	return count;
}
#endif

} // namespace EmojiInternal

// The emoji and typed shortcuts of a text, in order, in one pass: at each place an emoji, else a
// shortcut, else the next unit; after a find the search goes on where it ends. The text is
// screened a stretch at a time into a list of the places that may start something, so the finds
// are taken from the list rather than by stopping at each screened block.
class EmojiScan {
public:
	EmojiScan(const QChar *begin, const QChar *end)
	: _begin(begin)
	, _end(end)
	, _stretch(begin)
	, _next(begin)
	, _from(begin) {
	}

	// A caller that does not take the find next() just gave: the search goes on at the unit after
	// its start, as if nothing had been found there.
	void passOver(const EmojiFind &find) {
		_from = _begin + find.offset + 1;
	}

	// The next find; false once the text is done.
	bool next(EmojiFind &find) {
		for (;;) {
			while (_index != _count) {
				const auto at = _stretch + _places[_index++];
				// A place inside the last find is passed over.
				if (at >= _from && readAt(at, find)) {
					_from = at + find.length;
					return true;
				}
			}
			if (_next == _end) {
				return false;
			}
			screen();
		}
	}

private:
	// What readEmojiAt, else findEmojiShortcut, finds at a unit that passed the screen. Only a unit
	// before a keycap's end can start an ASCII emoji, and then no shortcut.
	bool readAt(const QChar *at, EmojiFind &find) const {
		const auto unit = at->unicode();
		const auto next = (at + 1 != _end) ? at[1].unicode() : ushort(0);
		if (unit >= 128 || next == 0xFE0F || next == 0x20E3) {
			auto length = 0;
			const auto emoji = EmojiInternal::mayOpenEmoji(unit)
				? EmojiInternal::readEmojiAt(at, _end, &length)
				: nullptr;
			find = { int(at - _begin), length, emoji, 0 };
			return emoji != nullptr;
		}
		const QChar *matchEnd = at;
		uint32 code = 0;
		EmojiInternal::findEmojiShortcut(at, _end, matchEnd, code);
		find = { int(at - _begin), int(matchEnd - at), nullptr, code };
		return code != 0;
	}

	static constexpr int kStretch = 512; // units screened into one list

	// Lists the places of the next stretch that passed the screen.
	void screen() {
		using namespace EmojiInternal;
		_stretch = _next;
		const auto units = int(std::min(_end - _stretch, std::ptrdiff_t(kStretch)));
		auto count = 0;
		auto offset = 0;
#ifdef PEXI_EMOJI_SCREEN_WIDE
		if (hasWideScreen()) {
			// Whole blocks of 32 with a unit after the last to read.
			auto blocks = units / (2 * kScreenLanes);
			if (blocks && _end - _stretch == blocks * 2 * kScreenLanes) {
				--blocks;
			}
			count = listWidePlaces(_stretch, blocks, _places);
			offset = blocks * 2 * kScreenLanes;
		}
#endif
		for (; offset < units; offset += kScreenLanes) {
			const auto lanes = candidateLanes(_stretch + offset, _end);
			count = appendPlaces(_places, count, lanes & 0xFF, offset);
			count = appendPlaces(_places, count, (lanes >> 8) & 0xFF, offset + 8);
		}
		_next = _stretch + units;
		_index = 0;
		_count = count;
	}

	const QChar *_begin = nullptr;
	const QChar *_end = nullptr;
	const QChar *_stretch = nullptr; // the units whose places _places lists
	const QChar *_next = nullptr; // the first unit not screened yet
	const QChar *_from = nullptr; // where the last find ended
	int _index = 0;
	int _count = 0;
	ushort _places[kStretch + 8];
};

// Every find of the text, as EmojiScan gives them.
QVector<EmojiFind> findEmojiAndShortcuts(const QChar *begin, const QChar *end);
