/*
 * Rewrites strings by fixed tables and rules: Cyrillic to Latin, one keyboard layout to the other,
 * text to CSV fields, and names to names without direction controls. Each table is a static inside
 * its function, built at the first call and only read afterwards, so threads can share it without
 * a lock. cyrillicToLatin() looks the whole text up as a word first, then walks it with
 * cyrillicLetterToLatin(), which tries letter pairs before single letters. csvExportField()
 * disarms a formula and leaves the quoting to csvQuoteField().
 */
#include "core/text_utilities.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace {

QString fromUtf8(const char *text) {
	return QString::fromUtf8(text);
}

// Names whose usual spelling the letter rules miss: "Юрий" would come out as "Yury" and
// "Чайковский" as "Chaykovsky". The lookup is exact, so the capitalised and the small form need an
// entry each.
const QMap<QString, QString> &wordExceptions() {
	static const QMap<QString, QString> result = [] {
		QMap<QString, QString> map;
		const char *pairs[][2] = {
			{ "Александр", "Alexander" },
			{ "александр", "alexander" },
			{ "Алексей", "Alexey" },
			{ "алексей", "alexey" },
			{ "Юрий", "Yuri" },
			{ "юрий", "yuri" },
			{ "Чайковский", "Tchaikovsky" },
			{ "чайковский", "tchaikovsky" },
			{ "Достоевский", "Dostoevsky" },
			{ "достоевский", "dostoevsky" },
		};
		for (const auto &pair : pairs) {
			map.insert(fromUtf8(pair[0]), QString::fromLatin1(pair[1]));
		}
		return map;
	}();
	return result;
}

// Packs two UTF-16 units into one key, the first in the high half, so order counts: "ия" is
// 0x0438044F. The cast comes before the shift because a ushort would otherwise be shifted as a
// signed int.
uint32 pairKey(QChar first, QChar second) {
	return (uint32(first.unicode()) << 16) | uint32(second.unicode());
}

// Pairs whose spelling differs from that of their two letters taken singly: "кс" gives "x", not
// "ks", and "ий" gives "y", not "iy". Case is part of the key, so a pair in another case needs its
// own entry.
const QMap<uint32, QString> &letterPairs() {
	static const QMap<uint32, QString> result = [] {
		QMap<uint32, QString> map;
		const struct {
			ushort first, second;
			const char *latin;
		} pairs[] = {
			{ 0x042B, 0x0439, "Y" }, // Ый
			{ 0x0438, 0x044F, "ia" }, // ия
			{ 0x0438, 0x0439, "y" }, // ий
			{ 0x043A, 0x0441, "x" }, // кс
			{ 0x044B, 0x0439, "y" }, // ый
			{ 0x044C, 0x0435, "ye" }, // ье
		};
		for (const auto &pair : pairs) {
			map.insert(pairKey(QChar(pair.first), QChar(pair.second)), QString::fromLatin1(pair.latin));
		}
		return map;
	}();
	return result;
}

// An empty value and a missing key mean different things to cyrillicLetterToLatin(): the first
// drops the letter, the second returns it as it was.
const QHash<QChar, QString> &singleLetters() {
	static const QHash<QChar, QString> result = [] {
		QHash<QChar, QString> map;
		const struct {
			ushort letter;
			const char *latin;
		} letters[] = {
			// Capitals. The hard and soft signs have no entry and stay as they are.
			{ 0x0401, "Yo" }, { 0x0404, "Ye" }, { 0x0406, "I" }, { 0x0407, "Yi" }, { 0x040E, "W" },
			{ 0x0410, "A" }, { 0x0411, "B" }, { 0x0412, "V" }, { 0x0413, "G" }, { 0x0490, "G" },
			{ 0x0414, "D" }, { 0x0415, "E" }, { 0x0416, "Zh" }, { 0x0417, "Z" }, { 0x0418, "I" },
			{ 0x0419, "J" }, { 0x041A, "K" }, { 0x041B, "L" }, { 0x041C, "M" }, { 0x041D, "N" },
			{ 0x041E, "O" }, { 0x041F, "P" }, { 0x0420, "R" }, { 0x0421, "S" }, { 0x0422, "T" },
			{ 0x0423, "U" }, { 0x0424, "F" }, { 0x0425, "Kh" }, { 0x0426, "Ts" }, { 0x0427, "Ch" },
			{ 0x0428, "Sh" }, { 0x0429, "Sch" }, { 0x042B, "Y" }, { 0x042D, "E" }, { 0x042E, "Yu" },
			{ 0x042F, "Ya" },
			// Small letters; the hard and soft signs vanish.
			{ 0x0451, "yo" }, { 0x0454, "ye" }, { 0x0456, "i" }, { 0x0457, "yi" }, { 0x045E, "w" },
			{ 0x0430, "a" }, { 0x0431, "b" }, { 0x0432, "v" }, { 0x0433, "g" }, { 0x0491, "g" },
			{ 0x0434, "d" }, { 0x0435, "e" }, { 0x0436, "zh" }, { 0x0437, "z" }, { 0x0438, "i" },
			{ 0x0439, "y" }, { 0x043A, "k" }, { 0x043B, "l" }, { 0x043C, "m" }, { 0x043D, "n" },
			{ 0x043E, "o" }, { 0x043F, "p" }, { 0x0440, "r" }, { 0x0441, "s" }, { 0x0442, "t" },
			{ 0x0443, "u" }, { 0x0444, "f" }, { 0x0445, "kh" }, { 0x0446, "ts" }, { 0x0447, "ch" },
			{ 0x0448, "sh" }, { 0x0449, "sch" }, { 0x044A, "" }, { 0x044B, "y" }, { 0x044C, "" },
			{ 0x044D, "e" }, { 0x044E, "yu" }, { 0x044F, "ya" },
		};
		for (const auto &letter : letters) {
			map.insert(QChar(letter.letter), QString::fromLatin1(letter.latin));
		}
		return map;
	}();
	return result;
}

const QHash<QChar, QChar> &layoutKeys() {
	static const QHash<QChar, QChar> result = [] {
		QHash<QChar, QChar> map;
		// Latin key, then the Cyrillic letter on the same key.
		const auto latin = QString::fromUtf8("QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>qwertyuiop[]asdfghjkl;'zxcvbnm,.");
		const auto cyrillic = QString::fromUtf8(
			"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮйцукенгшщзхъфывапролджэячсмитьбю");
		// The strings are matched by index, so one character added to or lost from either would
		// shift the keys after it.
		Q_ASSERT(latin.size() == 64 && cyrillic.size() == 64);
		for (auto i = 0; i < latin.size(); ++i) {
			map.insert(latin[i], cyrillic[i]);
			// Both directions fit in one map because no character stands in both strings. Text of
			// mixed layouts is therefore swapped character by character: "qй" becomes "йq".
			map.insert(cyrillic[i], latin[i]);
		}
		return map;
	}();
	return result;
}

} // namespace

// The caller must advance by consumed, or the second letter of a pair would be spelled twice.
QString cyrillicLetterToLatin(QChar letter, QChar next, int32 &consumed) {
	const auto &pairs = letterPairs();
	const auto pair = pairs.constFind(pairKey(letter, next));
	if (pair != pairs.cend()) {
		consumed = 2;
		return *pair;
	}
	consumed = 1;
	const auto &letters = singleLetters();
	const auto single = letters.constFind(letter);
	return (single != letters.cend()) ? *single : QString(letter);
}

// The word table is matched against the whole text only; a listed name inside a longer text goes
// through the letter rules. "Мария" is spelled M, a, r and then "ия" as one pair, giving "Maria".
QString cyrillicToLatin(const QString &text) {
	const auto &exceptions = wordExceptions();
	const auto exception = exceptions.constFind(text);
	if (exception != exceptions.cend()) {
		return *exception;
	}
	QString result;
	result.reserve(text.size() * 2);
	for (auto i = 0; i < text.size();) {
		// The last letter is paired with a space, which no pair contains, so it is looked up alone
		// and i never passes the end.
		const auto next = (i + 1 < text.size()) ? text[i + 1] : QChar(QLatin1Char(' '));
		int32 consumed = 1;
		result += cyrillicLetterToLatin(text[i], next, consumed);
		i += consumed;
	}
	return result;
}

QString switchKeyboardLayoutText(const QString &text) {
	const auto &keys = layoutKeys();
	QString result;
	result.reserve(text.size());
	for (const auto ch : text) {
		const auto found = keys.constFind(ch);
		result += (found != keys.cend()) ? *found : ch;
	}
	return result;
}

QString csvQuoteField(const QString &field) {
	const auto needsQuotes = field.contains(QLatin1Char(','))
		|| field.contains(QLatin1Char('"'))
		|| field.contains(QLatin1Char('\n'))
		|| field.contains(QLatin1Char('\r'));
	if (!needsQuotes) {
		return field;
	}
	// Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
	// too: a"b becomes "a""b".
	auto escaped = field;
	escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
	return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString csvExportField(const QString &field) {
	if (field.isEmpty()) {
		return field;
	}
	switch (field.at(0).unicode()) {
	case '=':
	case '+':
	case '-':
	case '@':
	case '\t':
	case '\r':
		// The apostrophe goes in before quoting so that it ends up inside the quotes, as the first
		// character of the field's content: =A1,B1 becomes "'=A1,B1". A plain negative number is
		// changed as well: -5 becomes '-5.
		return csvQuoteField(QLatin1Char('\'') + field);
	}
	return csvQuoteField(field);
}

namespace {

bool isDirectionControl(ushort unit) {
	return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

} // namespace

QString withoutDirectionControls(const QString &name) {
	const auto begin = name.constBegin(), end = name.constEnd();
	// A name without such characters, the empty one included, is returned as it is, with no new
	// string built. Otherwise the part before the first control is copied whole and only the rest
	// is checked unit by unit.
	auto found = std::find_if(begin, end, [](QChar ch) { return isDirectionControl(ch.unicode()); });
	if (found == end) {
		return name;
	}
	QString result;
	result.reserve(name.size());
	result.append(begin, int(found - begin));
	for (; found != end; ++found) {
		if (!isDirectionControl(found->unicode())) {
			result.append(*found);
		}
	}
	return result;
}
