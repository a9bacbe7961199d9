/*
 * Checks the emoji table, the code that reads emoji and typed shortcuts from text, the panel
 * categories and the sprite sheets. Small helpers build texts and look up records, and texts
 * handed to the readers are copied into buffers of their exact length. A slow, step-by-step set of
 * reading rules serves as the measure for the fast scan: both run from the same starting places
 * and their finds are compared as text. The vector screens are measured against unit-by-unit
 * comparisons, with a generator that feeds them pairs of units at many positions. Fixed numbers
 * tie records, list order and sheet cells together, so a change to the table must change these
 * numbers as well. Some tests set application-wide values (recent emoji, scale) before the call
 * that reads them.
 */
#include "gui/emoji/emoji_config.h"
#include "gui/emoji/emoji_scan.h"
#include "gui/emoji/emoji_tables_auto.h"
#include "gui/emoji/recent_emoji.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Mark in the upper half of a record's color that says the emoji has tone variants; the lower half
// is then the index of the first of them. U+1F44D has 0xFFFF0000 + 1389, so its variants start at
// emojiTable[1389]. A variant's own color is a packed modifier, whose upper half is 0xD83C, so the
// two cannot be confused.
constexpr uint32 kVariants = 0xFFFF0000U;

// The table's form of a code point is its UTF-16 units in one number: 0x1F600 becomes 0xD83DDE00,
// while 0xA9 stays 0xA9.
uint32 cp(uint32 codePoint) {
	return emojiPackCodePoint(codePoint);
}

// Null where the table has no such record, and the TwoSymbolEmoji marker for a flag letter. Tests
// that read a field from the result must therefore pass a code point that has a record of its own.
EmojiPtr base(uint32 codePoint) {
	return emojiForCode(cp(codePoint));
}

// Takes capital letters only: 'U' is 20 after 'A', which gives 0x1F1E6 + 20 = 0x1F1FA, packed as
// 0xD83CDDFA. A small letter would land outside the 26 regional indicators.
uint32 regional(char letter) {
	return cp(0x1F1E6 + uint32(letter - 'A'));
}

// Reads exactly two letters and gives null for a pair without a flag record, as "UM" does.
EmojiPtr flag(const char *letters) {
	return emojiForFlag(regional(letters[0]), regional(letters[1]));
}

// Pointer difference, so it has a meaning only for a record inside emojiTable; a lookup that may
// give null has to be checked first.
int indexOf(EmojiPtr emoji) {
	return int(emoji - emojiTable);
}

// Numbers the sheet's cells row by row, 40 to a row: U+261D in row 4, column 5 is cell 4 * 40 + 5
// = 165.
int cellOf(EmojiPtr emoji) {
	return emoji->row * 40 + emoji->column;
}

// Lengths of the result count UTF-16 units, not code points: { 0x1F44D, 0x1F3FD } gives 4 units.
// The tests rely on this when left(3) cuts the second surrogate pair in half.
QString fromCodePoints(std::initializer_list<uint32> codePoints) {
	QString result;
	for (const auto codePoint : codePoints) {
		const char32_t value = codePoint;
		result += QString::fromUcs4(&value, 1);
	}
	return result;
}

// A copy of the text in a buffer of exactly its length, so that a read past the end is caught by
// the address sanitizer.
struct ExactText {
	// An empty text still gets a buffer of one unit, so begin() points at a real object and equals
	// end().
	explicit ExactText(const QString &text) : size(text.size()), data(new QChar[size_t(qMax(1, text.size()))]) {
		std::copy(text.constBegin(), text.constEnd(), data.get());
	}
	const QChar *begin() const {
		return data.get();
	}
	const QChar *end() const {
		return data.get() + size;
	}
	int size = 0;
	// Freed with the ExactText, so pointers from begin() and end(), or a matchEnd found between
	// them, must not be used after it is gone.
	std::unique_ptr<QChar[]> data;
};

// The length is set to -1 before the call, so a caller can tell that the reader left it alone:
// where no emoji is read, the tests expect null together with -1. The buffer ends with this call,
// which is fine as only a table pointer and a number leave it.
EmojiPtr read(const QString &text, int *length) {
	const ExactText exact(text);
	*length = -1;
	return readEmojiAt(exact.begin(), exact.end(), length);
}

// The five skin tone modifiers U+1F3FB to U+1F3FF as packed surrogate pairs, in the order in which
// a base's variant records follow each other.
const uint32 kModifiers[] = { 0xD83CDFFBU, 0xD83CDFFCU, 0xD83CDFFDU, 0xD83CDFFEU, 0xD83CDFFFU };

// The rules of reading emoji and shortcuts written plainly, one step after the other, as the scans
// must keep them: the fast readers and the one-pass scan are checked against these.
namespace Reference {

// Codes of two units go to emojiForCode itself; a single unit is looked up here by binary search.
// That needs kSingleCodes sorted, with its places matching the records from kSingleStart on.
EmojiPtr forCode(uint32 code) {
	if (code >> 16) {
		return emojiForCode(code);
	}
	const auto begin = EmojiTables::kSingleCodes;
	const auto end = begin + EmojiTables::kSingleCount;
	const auto i = std::lower_bound(begin, end, ushort(code));
	// lower_bound gives the first code not below the wanted one, so an absent code ends at a
	// neighbour or at the end. Both cases have to be ruled out before the place is turned into a
	// record.
	return (i != end && *i == code) ? &emojiTable[EmojiTables::kSingleStart + (i - begin)] : nullptr;
}

bool isKeycapCharacter(ushort unit) {
	return (unit >= '0' && unit <= '9') || unit == '#' || unit == '*';
}

// Reads the one emoji that begins at begin, and gives its record and the units it takes. The base
// is chosen first from one or two units, then widened by a selector, a tone and another selector.
// On null, length is left as the caller set it.
EmojiPtr readEmoji(const QChar *begin, const QChar *end, int *length) {
	const auto available = end - begin;
	if (available <= 0) {
		return nullptr;
	}
	// Has no bounds check of its own: each use below stands behind a comparison with available,
	// and a new use needs one too.
	const auto unit = [&](int i) {
		return begin[i].unicode();
	};
	const auto u0 = unit(0);
	// An ASCII unit opens an emoji only as a keycap.
	if (u0 < 128 && (available == 1 || (unit(1) != 0xFE0F && unit(1) != 0x20E3))) {
		return nullptr;
	}
	EmojiPtr emoji = nullptr;
	// Two units form one code in two cases: a surrogate pair, and a keycap written without the
	// selector. '#' with 0x20E3 packs to 0x2320E3, the code of the keycap record.
	const auto twoUnits = (available > 1)
		&& ((QChar::isHighSurrogate(u0) && QChar::isLowSurrogate(unit(1)))
			|| (isKeycapCharacter(u0) && unit(1) == 0x20E3));
	if (twoUnits) {
		const auto code = emojiPackUnits(u0, unit(1));
		emoji = forCode(code);
		if (emoji == TwoSymbolEmoji) {
			// A flag letter alone is no emoji, so the marker is replaced by the flag of two
			// letters or by null. With four units needed, U+1F1FA followed by half a pair reads as
			// nothing; in "A U S" the first two letters make AU and S is left.
			emoji = (available > 3) ? emojiForFlag(code, emojiPackUnits(unit(2), unit(3))) : nullptr;
		} else if (emoji && available > 2 && unit(2) == 0x200D) {
			// When no joined sequence fits, the base read so far stands: man, joiner, woman,
			// joiner, boy reads as the man alone, 2 units long.
			if (const auto sequence = emojiForSequence(begin, end)) {
				emoji = sequence;
			}
		}
	} else {
		if (available > 2 && isKeycapCharacter(u0) && unit(1) == 0xFE0F && unit(2) == 0x20E3) {
			// The record is found under the code without the selector, and its length of 2 does
			// not count it, hence the added 1: '#', 0xFE0F, 0x20E3 takes 3 units. As this returns
			// at once, a further selector after it is not taken.
			const auto keycap = forCode(emojiPackUnits(u0, 0x20E3));
			*length = keycap->length + 1;
			return keycap;
		}
		emoji = forCode(u0);
	}
	if (!emoji || emoji == TwoSymbolEmoji) {
		return nullptr;
	}
	// The record's length leaves out a selector after the emoji, so that is added when the text
	// has one: U+2764 alone is 1 unit, with 0xFE0F it is 2.
	auto result = int(emoji->length);
	if (result < available && unit(result) == 0xFE0F) {
		++result;
	}
	if (emoji->color && result + 1 < available && QChar::isHighSurrogate(unit(result))
		&& QChar::isLowSurrogate(unit(result + 1))) {
		// emojiVariant gives the base back when the next pair is no tone or the base has none, so
		// the result counts only if it differs. U+1F44D before U+1F600 stays 2 units long.
		const auto variant = emojiVariant(emoji, emojiPackUnits(unit(result), unit(result + 1)));
		if (variant && variant != emoji) {
			// Adds just the modifier's units, and must come before emoji is replaced, or the
			// difference would be 0. For U+261D, selector, tone, selector: 1, then 2 with the
			// selector, then 2 + (3 - 1) = 4, then 5.
			result += variant->length - emoji->length;
			if (result < available && unit(result) == 0xFE0F) {
				++result;
			}
			emoji = variant;
		}
	}
	*length = result;
	return emoji;
}

// The longest shortcut the text starts with: length and code, 0 and 0 for none.
std::pair<int, uint32> shortcut(const QChar *begin, const QChar *end) {
	// Goes through all shortcuts and keeps a match only if it is longer than the one held, so
	// their order in the table does not matter. ":ok:" gives 4 units, whereas ":ok " holds only
	// the shorter match of 2.
	std::pair<int, uint32> result{ 0, 0 };
	for (auto i = 0; i != EmojiInternal::shortcutCount(); ++i) {
		// The size is compared before the characters, because std::equal with three iterators
		// reads as many units from begin as the shortcut has and would run past end.
		const auto text = EmojiInternal::shortcutText(i);
		if (text.size() <= end - begin && text.size() > result.first
			&& std::equal(text.constBegin(), text.constEnd(), begin)) {
			result = { text.size(), EmojiInternal::shortcutCode(i) };
		}
	}
	return result;
}

// One lane of the sixteen-unit screen: its comparisons on the unit and the next, each unit made
// one byte as the screen makes it (ASCII and 0x80-0xFF stay, up to 0x7FFF 0xFF, above that 0).
bool screenLane(ushort unit, ushort next) {
	const auto byte = [](ushort value) { return value < 0x100 ? value : (value < 0x8000 ? 0xFF : 0); };
	const auto u = byte(unit), n = byte(next);
	// Wide on purpose in both halves: anything from 0xA9 to 0x3299 passes, and the mask drops the
	// two lowest bits, so the high surrogates 0xD83C to 0xD83F pass whatever follows. Whether an
	// emoji is really there is for the reader to decide.
	const auto emoji = (unit >= 0xA9 && unit <= 0x3299) || (unit & 0xFFFC) == 0xD83C;
	// Here next is compared as a full unit: made a byte, 0xFE0F would be 0 and 0x20E3 would be
	// 0xFF, like many other units.
	const auto keycap = (u == '#' || u == '*' || (u >= '0' && u <= '9')) && (next == 0xFE0F || next == 0x20E3);
	// Opener and punctuation are tested apart, so the screen also lets through mixtures such as
	// "9-" that need not begin a shortcut. ":-" passes this way.
	const auto opener = (u >= '8' && u <= '>') || u == '3' || u == 'B' || u == 'O' || u == 'x' || u == '}';
	const auto punctuation = n == '\'' || n == '(' || n == '-' || n == ']' || n == '_' || n == '|';
	// Shortcuts whose second character is not among that punctuation need their own pairs: "<3",
	// "xD", "8o", or ':' before a letter as in ":ok:".
	const auto pair = ((u == 'O' || u == '}') && n == ':') || (u == '<' && n == '3')
		|| (u == ':' && n >= 'A' && n <= 'z') || ((u == '8' || u == ';') && n == 'o') || (u == 'x' && n == 'D');
	return emoji || keycap || (opener && punctuation) || pair;
}

// What the rules find at each place of one text: what is read at a place depends only on the text
// from there to its end, so the scans from every starting place share it instead of each reading
// every place again.
class Places {
public:
	// Keeps the two pointers without copying the text, so the text must outlive this object. Each
	// place is read with the true end of the text, so a find may reach as far as it would in a
	// scan.
	Places(const QChar *begin, const QChar *end) : _begin(begin), _end(end) {
		for (auto at = begin; at != end; ++at) {
			Place place;
			// The namespace is named because the class has members called readEmoji and shortcut,
			// which would hide the functions of the same names.
			place.emoji = Reference::readEmoji(at, end, &place.length);
			place.shortcut = Reference::shortcut(at, end);
			_places.push_back(place);
		}
	}

	// There is an entry for each unit but none for the end, so at must lie before the end. The
	// same holds for shortcut().
	EmojiPtr readEmoji(const QChar *at, int *length) const {
		const auto &place = _places[size_t(at - _begin)];
		*length = place.length;
		return place.emoji;
	}
	std::pair<int, uint32> shortcut(const QChar *at) const {
		return _places[size_t(at - _begin)].shortcut;
	}

	// From a place: at each place an emoji, else a shortcut, else the next unit; without shortcuts,
	// what a caller gets that passes over every shortcut.
	QVector<EmojiFind> scan(const QChar *from, bool shortcuts = true) const {
		// Walks the stored places and jumps over what it finds, so finds do not overlap. The end
		// is allowed as a start and gives an empty list.
		QVector<EmojiFind> result;
		for (auto at = from; at != _end;) {
			const auto &place = _places[size_t(at - _begin)];
			if (place.emoji) {
				// The emoji is asked first, so it wins where a shortcut could begin at the same
				// place. Offsets count from the starting place and not from the text's begin, as
				// those of the scan compared with this do.
				result.push_back({ int(at - from), place.length, place.emoji, 0 });
				at += place.length;
			} else if (shortcuts && place.shortcut.first) {
				// With shortcuts off, the walk moves on by one unit instead. "<3" followed by
				// 0x20E3 gives the shortcut 0+2 with them, but the keycap at offset 1 without
				// them.
				result.push_back({ int(at - from), place.shortcut.first, nullptr, place.shortcut.second });
				at += place.shortcut.first;
			} else {
				++at;
			}
		}
		return result;
	}

private:
	struct Place {
		EmojiPtr emoji = nullptr;
		// Stays -1 where no emoji was read, which the comparison with readEmojiAt relies on.
		int length = -1;
		std::pair<int, uint32> shortcut;
	};
	const QChar *_begin = nullptr;
	const QChar *_end = nullptr;
	std::vector<Place> _places;
};

// Writes each find as offset+length:what, where what is a table index, or "s" and the code in hex:
// ":-)" at the start is "0+3:sd83dde0a". Comparing these strings lets a failed test print both
// lists.
QString describe(const QVector<EmojiFind> &finds) {
	QStringList result;
	for (const auto &find : finds) {
		result.push_back(QString("%1+%2:%3").arg(find.offset).arg(find.length)
			.arg(find.emoji ? QString::number(find.emoji - emojiTable) : "s" + QString::number(find.shortcut, 16)));
	}
	return result.join(' ');
}

} // namespace Reference

// Calls check(at, unit, next) for every unit before each of a few units that matter, and for
// every ASCII pair, at places spread over the first positions, until a miss is found.
template <typename Check>
void everyUnitAndNext(int positions, const QString &miss, Check &&check) {
	// Units that can complete a keycap or a shortcut, a low surrogate, and some that complete
	// little or nothing.
	const ushort nexts[] = { ' ', 'a', 'D', '(', '-', 'o', '|', '3', ':', 0xFE0F, 0x20E3, 0xDE00 };
	// The counter is wider than 16 bits, as a ushort would wrap before reaching 0x10000 and never
	// end. miss refers to the string that check fills, so the loop stops after the unit that
	// failed.
	for (uint unit = 0; unit != 0x10000 && miss.isEmpty(); ++unit) {
		for (const auto next : nexts) {
			// Each unit is tried at one position only, unit modulo positions; neighbouring units
			// take the next ones. This keeps the run to 65536 * 12 calls.
			check(int(unit % uint(positions)), ushort(unit), next);
		}
	}
	for (ushort unit = 0; unit != 128 && miss.isEmpty(); ++unit) {
		for (ushort next = 0; next != 128; ++next) {
			// With next running through 128 values, each ASCII unit comes to stand at each of the
			// positions, as there are far fewer than 128 of those.
			check((unit + next) % positions, unit, next);
		}
	}
}

} // namespace

// Lets EmojiPtr be a column of test data and be fetched again; it has to stand at global scope.
Q_DECLARE_METATYPE(EmojiPtr)

// The emoji table, its lookups, reading and writing emoji in text, typed shortcuts, panel
// categories and the sprite sheets.
class EmojiTableTest : public QObject {
	Q_OBJECT

private slots:
	// Takes each record out to its key, image name and text and back again. A record that shares
	// its key with another, or whose text reads as something shorter, shows here with its index.
	void everyRecordRoundTrips() {
		QSet<uint64> keys;
		QSet<int> cells;
		auto withPostfix = 0;
		for (auto i = 0; i != kEmojiCount; ++i) {
			const auto emoji = &emojiTable[i];
			const auto key = emojiKeyOf(emoji);
			QVERIFY2(!keys.contains(key), qPrintable(QString::number(i)));
			keys.insert(key);
			QCOMPARE(emojiForKey(key), emoji);
			QCOMPARE(emojiFromImageName(emojiImageName(emoji)), emoji);
			QVERIFY(emojiImageName(emoji).startsWith(QLatin1String("emoji://e.")));

			const auto text = emojiToText(emoji);
			QCOMPARE(text.size(), emoji->length + (emoji->postfix ? 1 : 0));
			auto length = 0;
			QCOMPARE(read(text, &length), emoji);
			QCOMPARE(length, text.size());
			// Followed by other text, the emoji still ends where it did.
			QCOMPARE(read(text + QLatin1String("a"), &length), emoji);
			QCOMPARE(length, text.size());
			// The neighbours '<' and '>' can belong to shortcuts, yet they must remain, with the
			// whole emoji, selector included, replaced once.
			QCOMPARE(substituteEmoji(QLatin1String("<") + text + QLatin1String(">"), QLatin1String("E")),
				QLatin1String("<E>"));

			const auto cell = cellOf(emoji);
			// As the cells are also all different, being below kEmojiCount means the records fill
			// the first cells of the sheet without a gap.
			QVERIFY(emoji->column < 40 && cell < kEmojiCount);
			QVERIFY(!cells.contains(cell));
			cells.insert(cell);
			if (emoji->postfix) {
				QCOMPARE(emoji->postfix, ushort(0xFE0F));
				++withPostfix;
			}
		}
		// Counts variant records too, since a variant carries the same postfix as its base.
		QCOMPARE(withPostfix, 101);
	}

	void keycapsAlsoReadWithTheSelector() {
		for (const auto ch : QByteArray("#*0123456789")) {
			const auto keycap = emojiForCode(emojiPackUnits(ushort(ch), 0x20E3));
			QVERIFY(keycap);
			auto length = 0;
			QCOMPARE(read(QString(QChar(ch)) + QChar(0xFE0F) + QChar(0x20E3), &length), keycap);
			QCOMPARE(length, 3);
			// Writing gives the short form: a keycap read with the selector comes back as 2 units,
			// not 3.
			QCOMPARE(emojiToText(keycap), QString(QChar(ch)) + QChar(0x20E3));
		}
	}

	void tableRunsAndVariantBlocks() {
		// Run boundaries and the order inside each run.
		struct Run {
			int start;
			int count;
		};
		// The runs follow each other without a gap, each start being the last start plus its
		// count, and end at 1314 + 290 = 1604. Order is required within a run only: record 1036
		// has code 0xFFFF0012 and the next run begins at 0x261D.
		const Run runs[] = { { 0, 163 }, { 163, 12 }, { 175, 843 }, { 1018, 19 }, { 1037, 30 }, { 1067, 247 },
			{ 1314, 290 } };
		const auto sortKey = [](int i) {
			const auto &e = emojiTable[i];
			return std::make_tuple(e.code, e.secondCode, e.color);
		};
		for (const auto &run : runs) {
			for (auto i = run.start + 1; i < run.start + run.count; ++i) {
				// Strictly smaller, so two records with the same three values fail as well.
				QVERIFY2(sortKey(i - 1) < sortKey(i), qPrintable(QString::number(i)));
			}
		}
		for (auto i = 0; i != 163; ++i) {
			QCOMPARE(int(emojiTable[i].length), 1);
		}
		for (auto i = 1018; i != 1037; ++i) {
			// Joined sequences are too long for a packed code, so theirs is 0xFFFF0000 plus the
			// sequence's number, 0 to 18.
			QCOMPARE(emojiTable[i].code, 0xFFFF0000U + uint32(i - 1018));
		}
		// Every base with variants owns five records in modifier order that repeat its code.
		auto bases = 0;
		QSet<int> owned;
		for (auto i = 0; i != kEmojiCount; ++i) {
			const auto &e = emojiTable[i];
			if ((e.color & kVariants) != kVariants) {
				continue;
			}
			++bases;
			// For U+1F44D this is 1389, and k = 2 is then record 1391, the variant for U+1F3FD.
			const auto first = int(e.color & 0xFFFFU);
			for (auto k = 0; k != 5; ++k) {
				const auto &v = emojiTable[first + k];
				QCOMPARE(v.code, e.code);
				QCOMPARE(v.color, kModifiers[k]);
				QCOMPARE(v.postfix, e.postfix);
				QCOMPARE(int(v.length), e.length + 2);
				// The sheet has a base and its five variants side by side: U+261D in cell 165, its
				// first tone in 166.
				QCOMPARE(cellOf(&v), cellOf(&e) + 1 + k);
				owned.insert(first + k);
			}
		}
		QCOMPARE(bases, 64);
		// A set, so two bases pointing at the same block would give fewer than 64 * 5. The 320 are
		// also the 30 and 290 records of the runs from 1037 and 1314.
		QCOMPARE(owned.size(), 320);
	}

	// Many of these rows are the first or last record of a run, where a shifted table shows first.
	// The last value of a base with tones is the variants mark plus an index.
	void tellingRows_data() {
		QTest::addColumn<int>("index");
		QTest::addColumn<QVector<uint32>>("values");
		// column, row, code, secondCode, length, postfix, color
		QTest::newRow("U+00A9") << 0 << QVector<uint32>{ 4, 32, 0xA9, 0, 1, 0, 0 };
		QTest::newRow("U+203C") << 2 << QVector<uint32>{ 13, 29, 0x203C, 0, 1, 0xFE0F, 0 };
		QTest::newRow("U+261D") << 50 << QVector<uint32>{ 5, 4, 0x261D, 0, 1, 0xFE0F, 0xFFFF0000U + 1037 };
		QTest::newRow("keycap #") << 163 << QVector<uint32>{ 25, 31, 0x2320E3, 0, 2, 0, 0 };
		QTest::newRow("U+1F004") << 175 << QVector<uint32>{ 3, 33, 0xD83CDC04U, 0, 2, 0xFE0F, 0 };
		QTest::newRow("U+1F44D") << 525 << QVector<uint32>{ 34, 3, 0xD83DDC4DU, 0, 2, 0, 0xFFFF0000U + 1389 };
		QTest::newRow("U+1F600") << 836 << QVector<uint32>{ 0, 0, 0xD83DDE00U, 0, 2, 0, 0 };
		QTest::newRow("U+1F918") << 1011 << QVector<uint32>{ 7, 5, 0xD83EDD18U, 0, 2, 0, 0xFFFF0000U + 1599 };
		QTest::newRow("sequence 0") << 1018 << QVector<uint32>{ 36, 10, 0xFFFF0000U, 0, 8, 0, 0 };
		QTest::newRow("sequence 18") << 1036 << QVector<uint32>{ 9, 33, 0xFFFF0012U, 0, 5, 0, 0 };
		QTest::newRow("U+261D tone 1") << 1037 << QVector<uint32>{ 6, 4, 0x261D, 0, 3, 0xFE0F, 0xD83CDFFBU };
		QTest::newRow("flag AD") << 1067 << QVector<uint32>{ 2, 34, 0xD83CDDE6U, 0xD83CDDE9U, 4, 0, 0 };
		QTest::newRow("flag ZW") << 1313 << QVector<uint32>{ 3, 40, 0xD83CDDFFU, 0xD83CDDFCU, 4, 0, 0 };
		QTest::newRow("U+1F918 tone 5") << 1603 << QVector<uint32>{ 12, 5, 0xD83EDD18U, 0, 4, 0, 0xD83CDFFFU };
	}
	void tellingRows() {
		QFETCH(int, index);
		QFETCH(QVector<uint32>, values);
		const auto &e = emojiTable[index];
		// Put in one vector of equal type, so that a single comparison covers the whole record.
		const QVector<uint32> actual = { e.column, e.row, e.code, e.secondCode, e.length, e.postfix, e.color };
		QCOMPARE(actual, values);
	}

	void lookups() {
		QCOMPARE(emojiForCode(0), nullptr);
		QCOMPARE(indexOf(emojiForCode(0xA9)), 0);
		QCOMPARE(base(0x2764)->postfix, ushort(0xFE0F));
		// The selector is not part of a code: U+2764 is found by its one unit and has 0xFE0F as
		// its postfix instead.
		QCOMPARE(emojiForCode(0x2764FE0FU), nullptr);
		QCOMPARE(emojiForCode(0x3020E3)->code, 0x3020E3U);
		QCOMPARE(emojiForCode(emojiPackUnits('0', 0xFE0F)), nullptr);
		QCOMPARE(emojiForCode('0'), nullptr);
		QCOMPARE(indexOf(emojiForCode(0xFFFF0012U)), 1036);
		QCOMPARE(emojiForCode(0xFFFF0000U + 19), nullptr);
		// A flag letter gives the marker, not null, so a caller has to compare with TwoSymbolEmoji
		// before using the result as an emoji.
		QCOMPARE(emojiForCode(0xD83CDDFAU), TwoSymbolEmoji);
		QCOMPARE(emojiForCode(0xD83CDFFBU), nullptr); // a modifier alone
		QCOMPARE(emojiForCode(0xD83D), nullptr); // a lone high surrogate
		QCOMPARE(emojiForCode(0xD83EDDC1U), nullptr);
		QCOMPARE(emojiForCode(cp(0x1F9C0))->code, 0xD83EDDC0U);

		QVERIFY(flag("US"));
		QCOMPARE(flag("UM"), nullptr);
		QCOMPARE(emojiForFlag(cp(0x1F600), regional('S')), nullptr);

		const auto thumbs = base(0x1F44D);
		const auto third = emojiVariant(thumbs, 0xD83CDFFDU);
		// 1389 + 2, the third of the five variants.
		QCOMPARE(indexOf(third), 1391);
		QCOMPARE(int(third->length), 4);
		QCOMPARE(emojiVariant(thumbs, 0x1F3FB), thumbs); // the unpacked code point is no modifier
		QCOMPARE(emojiVariant(base(0x1F600), 0xD83CDFFBU), base(0x1F600));
		// A record that already has a tone comes back unchanged; it is not turned into another
		// tone.
		QCOMPARE(emojiVariant(third, 0xD83CDFFBU), third);
		QCOMPARE(emojiVariant(nullptr, 0xD83CDFFBU), nullptr);

		QCOMPARE(emojiSequenceText(-1), QString());
		QCOMPARE(emojiSequenceText(19), QString());
		QCOMPARE(emojiSequenceText(18).size(), 5);
		// The selector after the heart is inside the sequence and so belongs to its text, unlike
		// the postfix of a single record.
		QCOMPARE(emojiSequenceText(14), fromCodePoints({ 0x1F469, 0x200D, 0x2764, 0xFE0F, 0x200D, 0x1F469 }));
	}

	void sequences_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("sequence"); // -1: none
		const uint32 man = 0x1F468, woman = 0x1F469, girl = 0x1F467, boy = 0x1F466, zwj = 0x200D;
		QTest::newRow("man woman boy") << fromCodePoints({ man, zwj, woman, zwj, boy }) << -1;
		QTest::newRow("man woman girl boy") << fromCodePoints({ man, zwj, woman, zwj, girl, zwj, boy }) << 1;
		// Sequence 0 is man, woman, girl; the second man is left over. In the row before, the same
		// beginning has a longer match, sequence 1, and that one must win.
		QTest::newRow("man woman girl man") << fromCodePoints({ man, zwj, woman, zwj, girl, zwj, man }) << 0;
		QTest::newRow("heart without selector") << fromCodePoints({ woman, zwj, 0x2764, zwj, woman }) << -1;
		QTest::newRow("eye bubble") << fromCodePoints({ 0x1F441, zwj, 0x1F5E8 }) << 18;
		// The whole is 5 units; the cut leaves the eye, the joiner and a lone high surrogate,
		// which must not be completed from beyond the end.
		QTest::newRow("eye bubble cut") << fromCodePoints({ 0x1F441, zwj, 0x1F5E8 }).left(4) << -1;
		QTest::newRow("kiss") << fromCodePoints({ man, zwj, 0x2764, 0xFE0F, zwj, 0x1F48B, zwj, man }) << 17;
	}
	void sequences() {
		QFETCH(QString, text);
		QFETCH(int, sequence);
		const ExactText exact(text);
		const auto found = emojiForSequence(exact.begin(), exact.end());
		if (sequence < 0) {
			QCOMPARE(found, nullptr);
		} else {
			QCOMPARE(indexOf(found), 1018 + sequence);
		}
	}

	void readEmojiAtEdges_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<EmojiPtr>("expected");
		QTest::addColumn<int>("length");
		// A length of -1 in the rows means that no emoji is read and the length is not touched.
		// The rows with left() end inside a surrogate pair.
		const auto keycap = emojiForCode(0x2320E3);
		const uint32 man = 0x1F468, woman = 0x1F469, girl = 0x1F467, boy = 0x1F466, zwj = 0x200D;
		const auto thumbs = base(0x1F44D);
		const auto up = base(0x261D);
		QTest::newRow("keycap") << fromCodePoints({ '#', 0x20E3 }) << keycap << 2;
		QTest::newRow("keycap with selector") << fromCodePoints({ '#', 0xFE0F, 0x20E3 }) << keycap << 3;
		QTest::newRow("keycap then selector") << fromCodePoints({ '#', 0x20E3, 0xFE0F }) << keycap << 3;
		QTest::newRow("lone #") << fromCodePoints({ '#' }) << EmojiPtr() << -1;
		QTest::newRow("# selector") << fromCodePoints({ '#', 0xFE0F }) << EmojiPtr() << -1;
		QTest::newRow("flag US") << fromCodePoints({ 0x1F1FA, 0x1F1F8 }) << flag("US") << 4;
		QTest::newRow("flag UM") << fromCodePoints({ 0x1F1FA, 0x1F1F2 }) << EmojiPtr() << -1;
		QTest::newRow("lone U") << fromCodePoints({ 0x1F1FA }) << EmojiPtr() << -1;
		QTest::newRow("U and half") << fromCodePoints({ 0x1F1FA, 0x1F1F8 }).left(3) << EmojiPtr() << -1;
		QTest::newRow("A U S") << fromCodePoints({ 0x1F1E6, 0x1F1FA, 0x1F1F8 }) << flag("AU") << 4;
		QTest::newRow("tone") << fromCodePoints({ 0x1F44D, 0x1F3FD }) << emojiVariant(thumbs, 0xD83CDFFDU) << 4;
		QTest::newRow("no tone") << fromCodePoints({ 0x1F44D, 0x1F600 }) << thumbs << 2;
		QTest::newRow("tone cut") << fromCodePoints({ 0x1F44D, 0x1F3FD }).left(3) << thumbs << 2;
		QTest::newRow("tone selector after") << fromCodePoints({ 0x261D, 0x1F3FB, 0xFE0F })
			<< emojiVariant(up, 0xD83CDFFBU) << 4;
		// A selector between the base and its tone is counted but does not part them: 1 + 1 + 2 =
		// 4, the same record as with the selector last.
		QTest::newRow("tone selector before") << fromCodePoints({ 0x261D, 0xFE0F, 0x1F3FB })
			<< emojiVariant(up, 0xD83CDFFBU) << 4;
		QTest::newRow("tone selector both") << fromCodePoints({ 0x261D, 0xFE0F, 0x1F3FB, 0xFE0F })
			<< emojiVariant(up, 0xD83CDFFBU) << 5;
		QTest::newRow("heart") << fromCodePoints({ 0x2764 }) << base(0x2764) << 1;
		QTest::newRow("heart selector") << fromCodePoints({ 0x2764, 0xFE0F }) << base(0x2764) << 2;
		QTest::newRow("family") << fromCodePoints({ man, zwj, woman, zwj, girl }) << emojiForCode(0xFFFF0000U) << 8;
		QTest::newRow("no family") << fromCodePoints({ man, zwj, woman, zwj, boy }) << base(man) << 2;
		QTest::newRow("trailing joiner") << fromCodePoints({ man, zwj }) << base(man) << 2;
		QTest::newRow("eye bubble cut") << fromCodePoints({ 0x1F441, zwj, 0x1F5E8 }).left(4) << base(0x1F441) << 2;
		QTest::newRow("empty") << QString() << EmojiPtr() << -1;
		QTest::newRow("lone low surrogate") << QString(QChar(0xDC00)) << EmojiPtr() << -1;
		QTest::newRow("plain") << QString("hello") << EmojiPtr() << -1;
		QTest::newRow("ideograph") << QString::fromUtf8("中") << EmojiPtr() << -1;
	}
	void readEmojiAtEdges() {
		QFETCH(QString, text);
		QFETCH(EmojiPtr, expected);
		QFETCH(int, length);
		auto actual = -1;
		QCOMPARE(read(text, &actual), expected);
		QCOMPARE(actual, length);
	}

	void textAndKeys() {
		QCOMPARE(emojiToText(flag("US")), fromCodePoints({ 0x1F1FA, 0x1F1F8 }));
		QCOMPARE(emojiToText(base(0x2764)), fromCodePoints({ 0x2764, 0xFE0F }));
		QCOMPARE(emojiToText(emojiVariant(base(0x261D), 0xD83CDFFBU)), fromCodePoints({ 0x261D, 0x1F3FB, 0xFE0F }));
		QCOMPARE(emojiKeyOf(base(0xA9)), uint64(0xA9));
		QCOMPARE(emojiImageName(base(0xA9)), QString("emoji://e.a9"));
		// A flag's key has the first letter in the upper 32 bits and the second in the lower. A
		// variant's has the code above and the modifier below, while a plain record's is its code
		// alone in the lower half.
		QCOMPARE(emojiKeyOf(flag("US")), 0xD83CDDFAD83CDDF8ULL);
		QCOMPARE(emojiKeyOf(emojiVariant(base(0x1F44D), 0xD83CDFFDU)), (0xD83DDC4DULL << 32) | 0xD83CDFFDULL);
		QCOMPARE(emojiKeyOf(base(0x1F44D)), uint64(0xD83DDC4DU));
		QCOMPARE(emojiForKey(0), nullptr);
		QCOMPARE(emojiForKey(0xD83CDDFAULL << 32), nullptr);
		// An upper half with nothing below still finds the plain record, but one that is only a
		// flag letter, as just above, finds none.
		QCOMPARE(emojiForKey(0xD83DDC4DULL << 32), base(0x1F44D));
		QCOMPARE(emojiFromImageName("emoji://e.zz"), nullptr);
		QCOMPARE(emojiFromImageName("emoji://e.2764"), base(0x2764));

		QCOMPARE(substituteEmoji(QString("a") + fromCodePoints({ 0x1F44D, 0x1F3FD }) + "b", "[emoji]"),
			QString("a[emoji]b"));
		QCOMPARE(substituteEmoji("plain text", "[emoji]"), QString("plain text"));
		const auto um = fromCodePoints({ 0x1F1FA, 0x1F1F2 });
		QCOMPARE(substituteEmoji(um, "[emoji]"), um);
	}

	// Unicode's test file as a corpus. A line that is one of our records (with the variation
	// selectors dropped where the record has none; joined sequences exactly as we write them)
	// reads as that record over its whole text;
	// no other line makes the reader go past its text.
	void unicodeTestFile() {
		// Keyed by the text without any selector, so the file's forms with and without them lead
		// to the same record.
		QHash<QString, EmojiPtr> byBareText;
		for (auto i = 0; i != kEmojiCount; ++i) {
			auto text = emojiToText(&emojiTable[i]);
			byBareText.insert(text.remove(QChar(0xFE0F)), &emojiTable[i]);
		}
		QFile file("/usr/share/unicode/emoji/emoji-test.txt");
		QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
		QSet<EmojiPtr> seen;
		while (!file.atEnd()) {
			// A line holds hex code points, then ';' and a status, then '#' and a remark. Cutting
			// at both leaves the code points, and nothing for empty lines and pure remarks.
			const auto data = QString::fromUtf8(file.readLine()).section('#', 0, 0).section(';', 0, 0).trimmed();
			if (data.isEmpty()) {
				continue;
			}
			QString text;
			for (const auto &word : data.split(' ', Qt::SkipEmptyParts)) {
				const char32_t value = word.toUInt(nullptr, 16);
				text += QString::fromUcs4(&value, 1);
			}
			auto bare = text;
			bare.remove(QChar(0xFE0F));
			auto length = -1;
			const auto emoji = read(text, &length);
			// Comes before the lines without a record are passed over, so that this bound is
			// checked for them too.
			QVERIFY(!emoji || (length > 0 && length <= text.size()));
			const auto record = byBareText.value(bare);
			if (!record) {
				continue;
			}
			// A joined sequence is read only in its exact form.
			const auto exact = (text == emojiToText(record));
			// Upper half 0xFFFF marks a joined sequence. The file also lists forms without the
			// inner selector, which the reader does not join.
			if (!exact && (record->code >> 16) == 0xFFFFU) {
				continue;
			}
			seen.insert(record);
			// U+00A9 has no postfix, so its line with 0xFE0F is read in the bare form, 1 unit
			// long; U+2764 has one, so its text is read as the file gives it.
			const auto &form = (exact || record->postfix) ? text : bare;
			QVERIFY2(read(form, &length) == record && length == form.size(), qPrintable(data));
		}
		// Unicode 15 still lists all but a handful of them.
		QVERIFY2(seen.size() > 1550, qPrintable(QString::number(seen.size())));
	}

	void shortcuts_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("matched"); // units, 0: none
		QTest::addColumn<uint>("codePoint");
		QTest::newRow(":-) at end") << ":-)" << 3 << 0x1F60Au;
		QTest::newRow(":-) then x") << ":-)x" << 3 << 0x1F60Au;
		QTest::newRow(":ok:") << ":ok:" << 4 << 0x1F44Cu;
		// Without the closing colon the long shortcut fails and the shorter one of 2 units counts.
		// ":dislike" has no such shorter one and gives nothing.
		QTest::newRow(":ok then space") << ":ok " << 2 << 0x1F628u;
		QTest::newRow(":ok at end") << ":ok" << 2 << 0x1F628u;
		QTest::newRow(">((") << ">((" << 3 << 0x1F621u;
		QTest::newRow(">( then x") << ">(x" << 2 << 0x1F620u;
		QTest::newRow(":)") << ":)" << 0 << 0u;
		QTest::newRow(":(") << ":(" << 0 << 0u;
		QTest::newRow(":P") << ":P" << 0 << 0u;
		QTest::newRow(":-P") << ":-P" << 0 << 0u;
		QTest::newRow(";-p") << ";-p" << 0 << 0u;
		QTest::newRow(":-p") << ":-p" << 3 << 0x1F60Bu;
		QTest::newRow(";-P") << ";-P" << 3 << 0x1F61Cu;
		QTest::newRow(":dislike") << ":dislike" << 0 << 0u;
		QTest::newRow(":dislike:") << ":dislike:" << 9 << 0x1F44Eu;
		QTest::newRow(": at end") << ":" << 0 << 0u;
		QTest::newRow("3(") << "3(" << 2 << 0x1F614u;
		QTest::newRow("<3") << "<3" << 2 << 0x2764u;
		QTest::newRow(":up:") << ":up:" << 4 << 0x261Du;
		QTest::newRow("}:)") << "}:)" << 3 << 0x1F608u;
		// A shortcut is looked for at the first unit only, not further on in the text.
		QTest::newRow("a") << "a:-)" << 0 << 0u;
	}
	void shortcuts() {
		QFETCH(QString, text);
		QFETCH(int, matched);
		QFETCH(uint, codePoint);
		const ExactText exact(text);
		const QChar *matchEnd = nullptr;
		uint32 code = 0;
		// matchEnd and code are set to null and 0 before the call, and both must still be so when
		// nothing matches.
		findEmojiShortcut(exact.begin(), exact.end(), matchEnd, code);
		if (!matched) {
			QCOMPARE(code, 0U);
			QCOMPARE(matchEnd, nullptr);
		} else {
			QCOMPARE(code, cp(codePoint));
			QCOMPARE(int(matchEnd - exact.begin()), matched);
			QVERIFY(emojiForCode(code)); // every shortcut names a base record
		}
	}

	// The skip over plain text never passes a place where an emoji or a shortcut is found, from
	// every starting place, up to the text's last unit.
	void skipStopsWhereSomethingStarts_data() {
		QTest::addColumn<QString>("text");
		QString mixed = QString::fromUtf8("at 10:30 <3 price: 3.5 #42 你好 :-) 8) 8-) xD x :like: ");
		// Adds 17 records spread over the table, indices 0 to 1552, with plain text between them
		// so that there is something to skip.
		for (auto i = 0; i < kEmojiCount; i += 97) {
			mixed += emojiToText(&emojiTable[i]) + QString::fromUtf8("明天 ok ");
		}
		mixed += QString::fromUtf8("1\xEF\xB8\x8F\xE2\x83\xA3 #\xE2\x83\xA3 *\xEF\xB8\x8F 7 \xC2\xA9 \xC2\xAE");
		QTest::newRow("mixed") << mixed;
		QTest::newRow("ends in a shortcut opener") << "see you :";
		QTest::newRow("ends in a digit") << "room 1";
		QTest::newRow("ends in a high surrogate") << (QString("a ") + QChar(0xD83D));
		QTest::newRow("one emoji unit") << QString(QChar(0x2764));
		QTest::newRow("plain") << QString::fromUtf8("nothing here 你好");
		QTest::newRow("empty") << QString();
	}
	void skipStopsWhereSomethingStarts() {
		QFETCH(QString, text);
		const ExactText exact(text);
		const auto finds = [&](const QChar *at) {
			auto length = 0;
			const QChar *matchEnd = nullptr;
			uint32 code = 0;
			findEmojiShortcut(at, exact.end(), matchEnd, code);
			return readEmojiAt(at, exact.end(), &length) || code;
		};
		auto found = 0;
		auto stopped = 0;
		// The end itself is a starting place too: from there the skip has to give the end back.
		for (auto from = exact.begin(); from <= exact.end(); ++from) {
			auto expected = from;
			while (expected != exact.end() && !finds(expected)) {
				++expected;
			}
			// It may stop early where something could open (the lookup there decides), never late.
			const auto stop = skipToEmojiOrShortcut(from, exact.end());
			QVERIFY2(stop >= from && stop <= expected, qPrintable(QString::number(from - exact.begin())));
			// At the end, from equals expected though nothing is found, so that place is left out
			// of both counts.
			found += (from != exact.end() && expected == from);
			stopped += (from != exact.end() && stop == from);
		}
		// Plain text is skipped: few stops find nothing.
		QVERIFY2(stopped <= found * 2 + 2, qPrintable(QString("%1 stops, %2 found").arg(stopped).arg(found)));
		if (QString(QTest::currentDataTag()) == "mixed") {
			QVERIFY2(found > 15, qPrintable(QString::number(found)));
		}
	}

	// The sixteen-unit screen lets through every place the exact check stops at: each unit before the
	// units that go on with keycaps and shortcuts, and every ASCII pair, in every lane of a block.
	void skipScreenMissesNothing() {
		// Long enough for blocks of sixteen units after the tried pair, which begins at 16 at the
		// latest; the filling 'a' opens neither an emoji nor a shortcut.
		QChar text[40];
		QString miss;
		const auto check = [&](int at, ushort unit, ushort next) {
			std::fill(std::begin(text), std::end(text), QChar('a'));
			text[at] = QChar(unit);
			text[at + 1] = QChar(next);
			const auto end = std::end(text);
			// Where the exact check stops from each place, found in one pass from the end: the place
			// itself when something may start there, else where it stops from the next place.
			const QChar *exacts[std::size(text) + 1];
			exacts[std::size(text)] = end;
			for (auto i = int(std::size(text)) - 1; i >= 0; --i) {
				// Going backwards, each place takes over the answer of the one after it, so one
				// pass serves all the starts below.
				exacts[i] = EmojiInternal::mayStartEmojiOrShortcut(text + i, end) ? text + i : exacts[i + 1];
			}
			if (EmojiInternal::skipToEmojiOrShortcutExact(text, end) != exacts[0]) {
				miss = QString("%1 %2 at %3: the exact check stops elsewhere").arg(unit, 4, 16, QChar('0'))
					.arg(next, 4, 16, QChar('0')).arg(at);
			}
			// Moving the start towards the pair puts it into each lane of the first block.
			// Position 16 is the first unit after a block begun at 0.
			for (auto from = text; from <= text + at && miss.isEmpty(); ++from) {
				const auto exact = exacts[from - text];
				const auto stop = skipToEmojiOrShortcut(from, end);
				// Equality is asked for, so stopping early is a miss here as well as stopping
				// late.
				if (stop != exact) {
					miss = QString("%1 %2 at %3 from %4: %5 instead of %6").arg(unit, 4, 16, QChar('0'))
						.arg(next, 4, 16, QChar('0')).arg(at).arg(from - text).arg(stop - text).arg(exact - text);
				}
			}
		};
		everyUnitAndNext(17, miss, check);
		QVERIFY2(miss.isEmpty(), qPrintable(miss));
	}

	// The screen of this processor's vectors (SSE2, NEON) gives each lane as its comparisons do,
	// for every unit and its next in every lane: the same lanes on every platform.
	void screenMatchesItsComparisons() {
#ifdef PEXI_EMOJI_SCREEN
		// One unit more than there are lanes, because the last lane looks at its next unit too.
		QChar text[EmojiInternal::kScreenLanes + 1];
		QString miss;
		const auto check = [&](int at, ushort unit, ushort next) {
			std::fill(std::begin(text), std::end(text), QChar('a'));
			text[at] = QChar(unit);
			text[at + 1] = QChar(next);
			uint32 expected = 0;
			for (auto i = 0; i != EmojiInternal::kScreenLanes; ++i) {
				// Bit i stands for lane i, lowest first, the same order in which screenLanes gives
				// its result.
				expected |= uint32(Reference::screenLane(text[i].unicode(), text[i + 1].unicode())) << i;
			}
			const auto lanes = EmojiInternal::screenLanes(text);
			if (lanes != expected) {
				miss = QString("%1 %2 at %3: %4 instead of %5").arg(unit, 4, 16, QChar('0')).arg(next, 4, 16, QChar('0'))
					.arg(at).arg(lanes, 4, 16, QChar('0')).arg(expected, 4, 16, QChar('0'));
			}
		};
		everyUnitAndNext(EmojiInternal::kScreenLanes, miss, check);
		QVERIFY2(miss.isEmpty(), qPrintable(miss));
#else
		QSKIP("no screen in this build");
#endif
	}

	// Every screen gives the finds the tests check, so a build that fell back to the unit-by-unit
	// check would pass them: arm64 screens with NEON, which every arm64 processor has.
	void scanTakesTheProcessorsScreen() {
#if defined(__aarch64__)
		QCOMPARE(QByteArray(EmojiInternal::screenPath()), QByteArray("neon"));
#else
		QSKIP("asked of the arm64 build");
#endif
	}

	// Where the processor has AVX2, the scan screens 32 units at a time: each lane as the
	// sixteen-unit screen has it, for every unit and its next in every lane.
	void wideScreenMatchesTheNarrow() {
#ifdef PEXI_EMOJI_SCREEN_WIDE
		// Asked at run time: the wide screen can be compiled in while the processor running the
		// test lacks AVX2.
		if (!EmojiInternal::hasWideScreen()) {
			QSKIP("no AVX2 here");
		}
		// Room for position 32, where the unit is only the next of the last lane, and for the unit
		// after it at 33.
		QChar text[2 * EmojiInternal::kScreenLanes + 2];
		QString miss;
		const auto check = [&](int at, ushort unit, ushort next) {
			std::fill(std::begin(text), std::end(text), QChar('a'));
			text[at] = QChar(unit);
			text[at + 1] = QChar(next);
			const auto wide = EmojiInternal::screenWideLanes(text);
			// Two neighbouring blocks of the narrow screen side by side, the second shifted above
			// the first, so bit 16 is the first lane of the second block.
			const auto narrow = EmojiInternal::screenLanes(text)
				| (EmojiInternal::screenLanes(text + EmojiInternal::kScreenLanes) << EmojiInternal::kScreenLanes);
			if (wide != narrow) {
				miss = QString("%1 %2 at %3: %4 instead of %5").arg(unit, 4, 16, QChar('0')).arg(next, 4, 16, QChar('0'))
					.arg(at).arg(wide, 8, 16, QChar('0')).arg(narrow, 8, 16, QChar('0'));
			}
		};
		everyUnitAndNext(33, miss, check);
		QVERIFY2(miss.isEmpty(), qPrintable(miss));
#else
		QSKIP("no wide screen in this build");
#endif
	}

	// The one-pass scan gives the finds of the plain rules: the same places, lengths, emoji and
	// shortcuts, in order, from every starting place (so each find also sits at every place of a
	// screened block); the readers agree with the rules at every place.
	void scanMatchesTheRules_data() {
		QTest::addColumn<QString>("text");
		const uint32 man = 0x1F468, woman = 0x1F469, girl = 0x1F467, boy = 0x1F466, zwj = 0x200D;
		const uint32 thumbs = 0x1F44D, up = 0x261D, heart = 0x2764, tone = 0x1F3FD, selector = 0xFE0F;
		const uint32 u = 0x1F1FA, s = 0x1F1F8, a = 0x1F1E6;
		QTest::newRow("keycaps") << fromCodePoints({ '1', 0x20E3, '#', selector, 0x20E3, '*', selector, ' ',
			'3', 0x20E3, 0x20E3, '8', selector, 0x20E3, selector, '(', '9', selector, '#' });
		QTest::newRow("keycap or shortcut") << fromCodePoints({ '3', '(', '3', 0x20E3, '(', '8', 'o', '8', selector, 'o' });
		QTest::newRow("flags") << fromCodePoints({ u, s, a, u, s, 'x', u, s, s, u, ' ', u });
		QTest::newRow("flag halves apart") << fromCodePoints({ u, ' ', s, u, 0x1F1F2, u, s, u });
		QTest::newRow("tones") << fromCodePoints({ thumbs, tone, thumbs, selector, tone, up, tone, selector, up,
			selector, tone, selector, tone, heart, tone, thumbs, 0x1F600, thumbs, tone, tone });
		QTest::newRow("families") << fromCodePoints({ man, zwj, woman, zwj, girl, zwj, boy, man, zwj, woman, zwj,
			boy, zwj, man, zwj, heart, selector, zwj, 0x1F48B, zwj, man, 0x1F441, zwj, 0x1F5E8, man, zwj });
		QTest::newRow("selectors") << fromCodePoints({ heart, selector, selector, 0xA9, selector, 0xAE, 0x3299,
			selector, 0x203C, 0x200D, heart });
		QTest::newRow("shortcuts run together") << ":-):-)<3<3(:ok:ok:o>((>(:dislike:dislike:like::-p;-P;-p";
		QTest::newRow("shortcut starts inside another") << "<3(<3-)}:)O:)xD:|8|8-)3-)B-)";
		QTest::newRow("shortcuts and emoji touch") << (QString(":-)") + fromCodePoints({ heart, selector })
			+ "<3" + fromCodePoints({ '3', 0x20E3 }) + "(" + fromCodePoints({ u, s }) + ":ok:");
		// The same 0x20E3 ends a keycap begun by the '3' inside "<3", but after ")" it ends
		// nothing.
		QTest::newRow("keycap end after a shortcut") << (QString("<3") + QChar(0x20E3) + "8-)" + QChar(0x20E3));
		QTest::newRow("edges: shortcut at both ends") << ":-) hello <3";
		QTest::newRow("edges: cut shortcut") << ":-) :dislike";
		QTest::newRow("edges: cut flag") << (QString("a") + fromCodePoints({ u }));
		QTest::newRow("edges: cut tone") << fromCodePoints({ thumbs, tone }).left(3);
		QTest::newRow("edges: lone surrogates") << (QString(QChar(0xDC00)) + "a" + QChar(0xD83D) + QChar(0xD83D)
			+ fromCodePoints({ 0x1F600 }) + QChar(0xD83D));
		QTest::newRow("plain") << QString::fromUtf8("price: 3.5 at 10:30, http://example.com/a?b=1 你好 Bob OK x");
		QTest::newRow("empty") << QString();

		// Finds across block edges: each tricky piece after 0 to 33 units of plain text.
		const QString pieces[] = {
			fromCodePoints({ man, zwj, woman, zwj, girl, zwj, boy }) + ":-)",
			fromCodePoints({ u, s, u, s }) + "<3",
			fromCodePoints({ up, selector, tone, selector, '7', selector, 0x20E3 }),
			":dislike::like:>((",
		};
		auto piece = 0;
		for (const auto &text : pieces) {
			// With 34 different distances, a piece begins in each lane of a 32-unit block, and its
			// parts fall on both sides of the edge.
			for (auto before = 0; before != 34; ++before) {
				QTest::addRow("piece %d after %d", piece, before) << QString(before, QChar('a')) + text + "b";
			}
			++piece;
		}

		// Random text of the units that matter.
		const uint32 alphabet[] = { 'a', ' ', ':', '-', ')', '(', '<', '3', '8', 'o', 'k', 'x', 'D', '#', '*', '1',
			'>', ';', 'O', '}', '|', 0x20E3, selector, zwj, man, woman, girl, boy, heart, thumbs, tone, up, u, s, a,
			0x1F600, 0x4F60, 0xA9 };
		// A fixed seed, and mt19937's numbers are set by the C++ standard, so the same rows come
		// up on each run and platform. Taking the remainder directly keeps that, where a library's
		// distribution may differ.
		std::mt19937 random(20261218);
		for (auto row = 0; row != 8; ++row) {
			QString text;
			for (auto i = 0; i != 400; ++i) {
				text += fromCodePoints({ alphabet[random() % (sizeof(alphabet) / sizeof(alphabet[0]))] });
			}
			QTest::addRow("random %d", row) << text;
		}
	}
	void scanMatchesTheRules() {
		QFETCH(QString, text);
		const ExactText exact(text);
		// Holds pointers into exact, which is declared before it and so outlives it.
		const Reference::Places rules(exact.begin(), exact.end());
		for (auto from = exact.begin(); from <= exact.end(); ++from) {
			const auto expected = rules.scan(from);
			const auto found = findEmojiAndShortcuts(from, exact.end());
			QVERIFY2(Reference::describe(found) == Reference::describe(expected),
				qPrintable(QString("from %1:\n %2\ninstead of\n %3").arg(from - exact.begin())
					.arg(Reference::describe(found), Reference::describe(expected))));
			// Passed over, a shortcut hides nothing that starts inside it ("<3" before a keycap end).
			QVector<EmojiFind> emojiOnly;
			EmojiScan scan(from, exact.end());
			for (EmojiFind find; scan.next(find);) {
				if (find.emoji) {
					emojiOnly.push_back(find);
				} else {
					// Tells the scan that the shortcut is not wanted, so it goes on inside it
					// rather than after it. The finds must then equal those of the rules with
					// shortcuts off.
					scan.passOver(find);
				}
			}
			const auto expectedEmoji = rules.scan(from, false);
			QVERIFY2(Reference::describe(emojiOnly) == Reference::describe(expectedEmoji),
				qPrintable(QString("emoji from %1:\n %2\ninstead of\n %3").arg(from - exact.begin())
					.arg(Reference::describe(emojiOnly), Reference::describe(expectedEmoji))));
			// The rules have no entry for the end, so the scans are compared there but single
			// places are not.
			if (from == exact.end()) {
				break;
			}
			// Both start at -1, so the comparison also holds the reader to leaving the length
			// alone where nothing is read.
			auto length = -1, expectedLength = -1;
			const auto emoji = readEmojiAt(from, exact.end(), &length);
			QCOMPARE(emoji, rules.readEmoji(from, &expectedLength));
			QCOMPARE(length, expectedLength);
			const QChar *matchEnd = nullptr;
			uint32 code = 0;
			findEmojiShortcut(from, exact.end(), matchEnd, code);
			const auto shortcut = rules.shortcut(from);
			QCOMPARE(code, shortcut.second);
			QCOMPARE(int(matchEnd ? matchEnd - from : 0), shortcut.first);
		}
	}

	// A single unit's record is the one a search of the sorted codes finds, for every unit.
	void singleCodesFoundWithoutSearch() {
		for (uint unit = 0; unit != 0x10000; ++unit) {
			const auto expected = Reference::forCode(unit);
			// Compared by hand and failed with the unit in hex, as the record pointers alone would
			// not tell which of the 65536 units was wrong.
			if (emojiForCode(unit) != expected) {
				QFAIL(qPrintable(QString::number(unit, 16)));
			}
		}
	}

	void categories() {
		// Their sum is 1284, which is the 1604 records without the 320 variants.
		const int counts[] = { 204, 147, 67, 57, 115, 178, 516 };
		const uint32 firsts[7][6] = {
			{ 0x1F600, 0x1F62C, 0x1F601, 0x1F602, 0x1F603, 0x1F604 },
			{ 0x1F436, 0x1F431, 0x1F42D, 0x1F439, 0x1F430, 0x1F43B },
			{ 0x1F34F, 0x1F34E, 0x1F350, 0x1F34A, 0x1F34B, 0x1F34C },
			{ 0x26BD, 0x1F3C0, 0x1F3C8, 0x26BE, 0x1F3BE, 0x1F3D0 },
			{ 0x1F697, 0x1F695, 0x1F699, 0x1F68C, 0x1F68E, 0x1F3CE },
			{ 0x231A, 0x1F4F1, 0x1F4F2, 0x1F4BB, 0x2328, 0x1F5A5 },
			{ 0x2764, 0x1F49B, 0x1F49A, 0x1F499, 0x1F49C, 0x1F494 },
		};
		QSet<EmojiPtr> listed;
		auto cell = 0;
		for (auto c = 0; c != 7; ++c) {
			const auto category = EmojiCategory(c);
			const auto pack = emojiPack(category);
			QCOMPARE(emojiPackCount(category), counts[c]);
			QCOMPARE(pack.size(), counts[c]);
			for (auto i = 0; i != 6; ++i) {
				QCOMPARE(pack[i], base(firsts[c][i]));
			}
			// Cells follow the lists, each base followed by its variants.
			for (const auto emoji : pack) {
				QVERIFY(!listed.contains(emoji));
				listed.insert(emoji);
				QCOMPARE(cellOf(emoji), cell);
				// Lists hold bases and plain records only; a record with a modifier as its color
				// would fail here.
				QVERIFY((emoji->color & kVariants) == kVariants || !emoji->color);
				// A base takes its own cell and five for its variants. Over all lists this comes
				// to 1284 + 64 * 5 = 1604, which is checked after the loop.
				cell += ((emoji->color & kVariants) == kVariants) ? 6 : 1;
			}
			QCOMPARE(emojiPack(category).constData(), pack.constData()); // shared, not rebuilt
		}
		QCOMPARE(listed.size(), 1284);
		QCOMPARE(cell, kEmojiCount);

		const auto people = emojiPack(EmojiCategory::People);
		const QVector<EmojiPtr> families = {
			base(0x1F491), emojiForCode(0xFFFF000EU), emojiForCode(0xFFFF000FU), base(0x1F48F),
			emojiForCode(0xFFFF0010U), emojiForCode(0xFFFF0011U), base(0x1F46A),
		};
		QCOMPARE(people.mid(154, 7), families);
		for (auto n = 0; n != 14; ++n) {
			QCOMPARE(people[161 + n], emojiForCode(0xFFFF0000U + uint32(n)));
		}
		const auto symbols = emojiPack(EmojiCategory::Symbols);
		for (auto d = 0; d != 10; ++d) {
			QCOMPARE(symbols[133 + d], emojiForCode(emojiPackUnits(ushort('0' + d), 0x20E3)));
		}
		QCOMPARE(symbols[177], emojiForCode(0x2320E3));
		QCOMPARE(symbols[178], emojiForCode(0x2A20E3));
		QCOMPARE(symbols[241], emojiForCode(0xFFFF0012U));
		QCOMPARE(symbols[269], flag("AF"));
		QCOMPARE(symbols[274], flag("AD"));
		QCOMPARE(symbols[514], flag("ZM"));
		QCOMPARE(symbols[515], flag("ZW"));
		// From 269 to the last place are 247 records, as many as the table's run of flags; a
		// second code is what sets a flag apart.
		for (auto i = 269; i != 516; ++i) {
			QVERIFY(symbols[i]->secondCode);
		}
		QCOMPARE(cellOf(base(0x1F600)), 0);
		QCOMPARE(cellOf(base(0x261D)), 165);
	}

	void recentCategory() {
		// Both the list and its preload are emptied before the list is asked for, so what earlier
		// use left behind has no part in it.
		cRefRecentEmojis().clear();
		cSetRecentEmojisPreload({});
		const auto &recent = recentEmojiList();
		QVERIFY(!recent.isEmpty());
		QCOMPARE(emojiPackCount(EmojiCategory::Recent), recent.size());
		const auto pack = emojiPack(EmojiCategory::Recent);
		QCOMPARE(pack.size(), recent.size());
		QCOMPARE(pack.front(), recent.front().first);
		QCOMPARE(emojiPackCount(EmojiCategory(7)), 0);

		// The count and the pack must follow the changed list at once, so neither may be kept from
		// the calls above.
		cRefRecentEmojis() = { qMakePair(base(0x1F600), ushort(1)) };
		QCOMPARE(emojiPackCount(EmojiCategory::Recent), 1);
		QCOMPARE(emojiPack(EmojiCategory::Recent), QVector<EmojiPtr>{ base(0x1F600) });
	}

	void scaleChoosesTheSheet_data() {
		QTest::addColumn<bool>("retina");
		QTest::addColumn<int>("realScale");
		QTest::addColumn<int>("screenScale");
		QTest::addColumn<int>("index");
		QTest::newRow("100 %") << false << 1 << 1 << 0;
		// With a real scale of 0 the screen's scale decides: 2 gives sheet 1. In the other rows
		// the screen's scale is 1 and must not matter.
		QTest::newRow("automatic 125 %") << false << 0 << 2 << 1;
		QTest::newRow("150 %") << false << 3 << 1 << 2;
		QTest::newRow("200 %") << false << 4 << 1 << 3;
		QTest::newRow("retina") << true << 2 << 1 << 3;
	}
	void scaleChoosesTheSheet() {
		QFETCH(bool, retina);
		QFETCH(int, realScale);
		QFETCH(int, screenScale);
		QFETCH(int, index);
		cSetRetina(retina);
		cSetRealScale(realScale);
		cSetScreenScale(screenScale);
		// Reads the three settings, so they have to be set before it.
		initEmojiTable();
		// Put back before the comparisons, because a failed QCOMPARE returns at once and would
		// leave retina on for the tests that follow.
		cSetRetina(false);
		QCOMPARE(EIndex, index);
		QCOMPARE(ESize, EmojiSizes[index]);
		QCOMPARE(QString(EName), QString(EmojiNames[index]));
		// U+1F600 comes from the corner, the flag ZW from the last row.
		QCOMPARE(base(0x1F600)->column * ESize, 0);
		QCOMPARE(flag("ZW")->row * ESize, 40 * ESize);
	}

	// The compiled-in sheets: the grid's size, art in every used cell, nothing in the others.
	void sheets() {
		initEmojiResources();
		QImage previous;
		for (auto i = 0; i != 5; ++i) {
			QImageReader reader(EmojiNames[i]);
			QCOMPARE(reader.format(), QByteArray("webp"));
			// In this format a pixel is one QRgb, which is what the cast of the scan line below
			// needs.
			const auto sheet = reader.read().convertToFormat(QImage::Format_ARGB32);
			const auto size = EmojiSizes[i];
			// 40 * 41 is 1640 cells for 1604 records, so the last 36 must be empty.
			QCOMPARE(sheet.size(), QSize(40 * size, 41 * size));
			for (auto cell = 0; cell != 40 * 41; ++cell) {
				auto opaque = 0;
				for (auto y = 0; y != size; ++y) {
					const auto line = reinterpret_cast<const QRgb *>(sheet.constScanLine((cell / 40) * size + y));
					for (auto x = 0; x != size; ++x) {
						opaque += (qAlpha(line[(cell % 40) * size + x]) > 0) ? 1 : 0;
					}
				}
				if (cell < kEmojiCount) {
					// More than an eighth of the cell's pixels must be at least partly opaque, so
					// a stray edge from a neighbouring picture is not enough.
					QVERIFY2(opaque > size * size / 8, qPrintable(QString("sheet %1 cell %2").arg(i).arg(cell)));
				} else {
					QCOMPARE(opaque, 0);
				}
			}
			// The first two cells must differ, which a sheet with one picture repeated would not
			// satisfy.
			QVERIFY(sheet.copy(0, 0, size, size) != sheet.copy(size, 0, size, size));
		}
	}
};

// Runs with a QCoreApplication only: QImage and QImageReader work without a display.
QTEST_GUILESS_MAIN(EmojiTableTest)
#include "tst_emojitable.moc"
