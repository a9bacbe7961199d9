#include "gui/emoji/emoji_config.h"

#include <QHash>

#include <vector>

namespace {

constexpr uint32 kVariantsFlag = 0xFFFF0000U;
constexpr uint32 kFirstModifier = 0xD83CDFFBU;
constexpr uint32 kLastModifier = 0xD83CDFFFU;
constexpr uint32 kFirstRegional = 0xD83CDDE6U;
constexpr uint32 kLastRegional = 0xD83CDDFFU;

struct Table {
	std::vector<EmojiData> records;
	QHash<uint32, int> bases; // code -> index of the base record
	QHash<quint64, int> flags; // code << 32 | second code -> index
};

const Table &table() {
	static const Table result = [] {
		Table table;
		auto &records = table.records;
		records.reserve(256); // never reallocated after this
		auto add = [&](uint32 code, uint16 length, uint16 postfix, uint32 color = 0, uint32 secondCode = 0) {
			const auto index = int(records.size());
			EmojiData data;
			data.column = uint16(index % 40);
			data.row = uint16(index / 40);
			data.code = code;
			data.secondCode = secondCode;
			data.length = length;
			data.postfix = postfix;
			data.color = color;
			records.push_back(data);
			return index;
		};
		auto addBase = [&](uint32 codePoint, uint16 postfix = 0) {
			const auto code = emojiPackCodePoint(codePoint);
			table.bases.insert(code, add(code, codePoint > 0xFFFF ? 2 : 1, postfix));
		};
		auto addWithVariants = [&](uint32 codePoint) {
			const auto code = emojiPackCodePoint(codePoint);
			const auto base = add(code, 2, 0);
			records[base].color = kVariantsFlag | uint32(base + 1);
			for (auto modifier = kFirstModifier; modifier <= kLastModifier; ++modifier) {
				add(code, 4, 0, modifier);
			}
			table.bases.insert(code, base);
		};

		addBase(0x263A, 0xFE0F);
		addBase(0x2764, 0xFE0F);
		for (uint32 codePoint = 0x1F600; codePoint <= 0x1F64F; ++codePoint) {
			addBase(codePoint);
		}
		addBase(0x1F48B);
		addWithVariants(0x1F44C);
		addWithVariants(0x1F44D);
		const auto cn = emojiPack(0xD83C, 0xDDE8);
		const auto cnSecond = emojiPack(0xD83C, 0xDDF3);
		table.flags.insert((quint64(cn) << 32) | cnSecond, add(cn, 4, 0, 0, cnSecond));
		return table;
	}();
	return result;
}

bool isRegional(uint32 code) {
	return code >= kFirstRegional && code <= kLastRegional;
}

} // namespace

uint32 emojiPackCodePoint(uint32 codePoint) {
	if (codePoint <= 0xFFFF) {
		return codePoint;
	}
	const auto value = codePoint - 0x10000;
	return emojiPack(ushort(0xD800 + (value >> 10)), ushort(0xDC00 + (value & 0x3FF)));
}

EmojiPtr emojiForCode(uint32 code) {
	if (isRegional(code)) {
		return TwoSymbolEmoji;
	}
	const auto &data = table();
	const auto i = data.bases.constFind(code);
	return (i == data.bases.cend()) ? nullptr : &data.records[size_t(*i)];
}

EmojiPtr emojiForFlag(uint32 code, uint32 secondCode) {
	if (!isRegional(code)) {
		return nullptr;
	}
	const auto &data = table();
	const auto i = data.flags.constFind((quint64(code) << 32) | secondCode);
	return (i == data.flags.cend()) ? nullptr : &data.records[size_t(*i)];
}

EmojiPtr emojiVariant(EmojiPtr emoji, uint32 modifier) {
	if (!emoji || emoji == TwoSymbolEmoji) {
		return emoji == TwoSymbolEmoji ? nullptr : emoji;
	}
	if ((emoji->color & kVariantsFlag) != kVariantsFlag) {
		return emoji;
	}
	if (modifier < kFirstModifier || modifier > kLastModifier) {
		return emoji;
	}
	return &table().records[size_t((emoji->color & 0xFFFFU) + (modifier - kFirstModifier))];
}

uint64 emojiKeyOf(EmojiPtr emoji) {
	if (emoji->secondCode) {
		return (uint64(emoji->code) << 32) | emoji->secondCode;
	} else if (emoji->color && (emoji->color & kVariantsFlag) != kVariantsFlag) {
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
