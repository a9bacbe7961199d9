/*
 * Looks up Chinese characters in the generated table, as a list of readings or run together into a
 * spelling. Both ways take the slice of the pool between two neighbouring offsets, and an empty
 * slice means no reading. Text is handled by UTF-16 unit, so both halves of a surrogate pair are
 * dropped.
 */
#include "pinyin.h"

#include "pinyin_table.h"

namespace {

// Chinese and full-width punctuation that stays in the spelling.
constexpr ushort kKeptPunctuation[] = {
	0x3002, 0xFF1F, 0xFF01, 0xFF0C, 0x3001, 0xFF1B, 0xFF1A, 0x300C, 0x300D, 0x300E,
	0x300F, 0x2018, 0x2019, 0x201C, 0x201D, 0xFF08, 0xFF09, 0x3014, 0x3015, 0x3010,
	0x3011, 0x2014, 0x2016, 0x2013, 0xFF0E, 0x300A, 0x300B, 0x3008, 0x3009,
};

bool isKeptPunctuation(ushort unit) {
	for (const ushort kept : kKeptPunctuation) {
		if (kept == unit) {
			return true;
		}
	}
	return false;
}

} // namespace

bool Pinyin::isHanzi(ushort unit) {
	return unit >= PinyinTable::kFirst && unit <= PinyinTable::kLast;
}

QStringList Pinyin::readings(ushort unit) {
	if (!isHanzi(unit)) {
		return {};
	}
	const unsigned int index = unit - PinyinTable::kFirst;
	const char *from = PinyinTable::kPool + PinyinTable::kOffsets[index];
	const int length = int(PinyinTable::kOffsets[index + 1] - PinyinTable::kOffsets[index]);
	// Splitting an empty string would give a list with one empty reading.
	if (!length) {
		return {};
	}
	return QString::fromLatin1(from, length).split(QLatin1Char(' '));
}

QString Pinyin::toPinyin(const QString &text) {
	QString result;
	result.reserve(text.size() * 2);
	for (const QChar ch : text) {
		const ushort unit = ch.unicode();
		// The range leaves out the space (32), so "Li Na" becomes "LiNa".
		if (unit >= 33 && unit <= 126) {
			result.append(ch);
		} else if (isHanzi(unit)) {
			const unsigned int index = unit - PinyinTable::kFirst;
			const char *from = PinyinTable::kPool + PinyinTable::kOffsets[index];
			const char *till = PinyinTable::kPool + PinyinTable::kOffsets[index + 1];
			for (; from != till; ++from) {
				// Skipping the separators joins the readings: "le yue" is appended as "leyue".
				if (*from != ' ') {
					result.append(QLatin1Char(*from));
				}
			}
		} else if (isKeptPunctuation(unit)) {
			result.append(ch);
		}
	}
	return result;
}
