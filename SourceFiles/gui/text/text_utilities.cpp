/*
 * Prepares message text: cleaning, emoji shortcut replacement, trimming, shortening for display,
 * and small character and direction tests. The functions that edit text take its entities along,
 * because offsets and lengths count UTF-16 units of that very string. Cleaning and shortcut
 * replacement pass the text on in parts, from left to right, and re-base entity starts and ends as
 * the part holding them is passed on. This needs entities sorted by offset, since the scan stops
 * at the first one starting beyond the part.
 */
#include "gui/text/text_utilities.h"

#include "core/settings.h"
#include "gui/emoji/emoji_scan.h"

#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

bool isLetterCategory(QChar::Category category) {
	return category == QChar::Letter_Uppercase || category == QChar::Letter_Lowercase
		|| category == QChar::Letter_Titlecase || category == QChar::Letter_Modifier
		|| category == QChar::Letter_Other;
}

bool isNumberCategory(QChar::Category category) {
	return category == QChar::Number_DecimalDigit || category == QChar::Number_Letter
		|| category == QChar::Number_Other;
}

bool isAsciiLetter(ushort u) {
	return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isLetterOrDigit(QChar ch) {
	return ch.isLetterOrNumber();
}

// Moves count characters from read position from to write position to, re-basing the entities
// whose starts or ends lie in the moved part; both positions then advance by count.
void moveTextPart(QString &text, TextEntities &entities, int32 &from, int32 &to, int32 count) {
	if (count > 0) {
		if (to < from) {
			const auto shift = from - to;
			auto data = text.data();
			memmove(data + to, data + from, size_t(count) * sizeof(QChar));
			for (auto &entity : entities) {
				if (entity.offset >= from + count) {
					break;
				}
				// The old end is taken before the offset changes. A moved start stretches the
				// length, so offset + length still gives the old end until the part holding that
				// end is moved. In "a\rbc" an entity on "bc" goes from offset 2, length 2 to
				// offset 1, length 3, then back to length 2.
				const auto end = entity.offset + entity.length;
				if (entity.offset >= from) {
					entity.offset -= shift;
					entity.length += shift;
				}
				if (end >= from && end <= from + count) {
					entity.length -= shift;
				}
			}
		}
		from += count;
		to += count;
	}
}

// Appends text[from..to) to result, moving the entities that start or end in that part by the
// difference between their old and new positions.
void appendTextPart(QString &result, const QString &text, int32 from, int32 to, TextEntities &entities) {
	if (from < to) {
		// Positive when the result has grown longer than the text read so far, negative when
		// shorter. Start and end are shifted separately, as a replacement may lie between their
		// parts.
		const auto delta = int32(result.size()) - from;
		for (auto &entity : entities) {
			if (entity.offset >= to) {
				break;
			}
			const auto end = entity.offset + entity.length;
			if (entity.offset >= from) {
				entity.offset += delta;
				entity.length -= delta;
			}
			if (end >= from && end <= to) {
				entity.length += delta;
			}
		}
		result.append(text.midRef(from, to - from));
	}
}

} // namespace

bool startsMentionName(const QChar *ch) {
	const auto u = ch->unicode();
	return (u < 128) ? isAsciiLetter(u) : isLetterCategory(ch->category());
}

// Digits may end a name but not start one. ASCII is tested by range, so an underscore is refused;
// other characters go by Unicode category.
bool endsMentionName(const QChar *ch) {
	const auto u = ch->unicode();
	if (u < 128) {
		return isAsciiLetter(u) || (u >= '0' && u <= '9');
	}
	const auto category = ch->category();
	return isLetterCategory(category) || isNumberCategory(category);
}

QString shownTextPart(const QString &text) {
	constexpr auto kPrepared = 2 * kTextShownLength;
	if (text.size() <= kPrepared) {
		return text;
	}
	const auto data = text.constData();
	const auto size = int32(text.size());
	// Looks for a space from twice kTextShownLength on, for at most one more kTextShownLength, to
	// avoid cutting a word. A longer unbroken run is cut at the farthest point.
	const auto farthest = std::min(size, kPrepared + kTextShownLength);
	auto end = kPrepared;
	while (end < farthest && !isTextSpace(data[end], false)) {
		++end;
	}
	// Keeps a surrogate pair whole. When end equals size, this reads the string's terminating
	// null, which is no surrogate.
	if (data[end].isLowSurrogate() && data[end - 1].isHighSurrogate()) {
		++end;
	}
	if (end >= size) {
		return text;
	}
	QString result;
	result.reserve(end + 1);
	result.append(data, end).append(QChar(0x2026));
	return result;
}

// The first strongly directional character decides; digits, spaces and punctuation are passed
// over. A range without one, or an empty range, gives LayoutDirectionAuto.
Qt::LayoutDirection paragraphDirection(const QString &text, int32 from, int32 to) {
	const auto data = text.constData();
	for (auto i = from; i < to; ++i) {
		uint code = data[i].unicode();
		if (data[i].isHighSurrogate() && i + 1 < to && data[i + 1].isLowSurrogate()) {
			code = QChar::surrogateToUcs4(data[i], data[i + 1]);
			++i;
		}
		switch (QChar::direction(code)) {
		case QChar::DirL: return Qt::LeftToRight;
		case QChar::DirR:
		case QChar::DirAL: return Qt::RightToLeft;
		default: break;
		}
	}
	return Qt::LayoutDirectionAuto;
}

QString urlPercentEncode(const QString &part) {
	// The text is encoded as UTF-8 first, and separators are escaped as well: "a/b" becomes
	// "a%2Fb". Pass single parts, not a whole address.
	return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

void cleanTextWithEntities(QString &text, TextEntities &entities) {
	// Tabs first: each becomes two spaces and the entities grow or move with them.
	if (text.contains(QChar('\t'))) {
		QString expanded;
		expanded.reserve(text.size() + text.count(QChar('\t')));
		QVector<int32> tabs;
		for (auto i = 0, size = int32(text.size()); i < size; ++i) {
			if (text.at(i) == QChar('\t')) {
				tabs.push_back(i);
			}
		}
		// Counts the tabs strictly before a position. In "a\tb" an entity on the tab (offset 1,
		// length 1) has none before and one inside, so it grows to length 2, while one on "b"
		// moves from 2 to 3.
		auto tabsBefore = [&](int32 position) {
			return int32(std::lower_bound(tabs.cbegin(), tabs.cend(), position) - tabs.cbegin());
		};
		for (auto &entity : entities) {
			const auto before = tabsBefore(entity.offset);
			const auto inside = tabsBefore(entity.offset + entity.length) - before;
			entity.offset += before;
			entity.length += inside;
		}
		for (const auto ch : text) {
			if (ch == QChar('\t')) {
				expanded.append(QLatin1String("  "));
			} else {
				expanded.append(ch);
			}
		}
		text = expanded;
	}

	auto from = 0;
	auto to = 0;
	const auto length = int32(text.size());
	auto data = text.data();
	for (auto i = 0; i < length; ++i) {
		const auto ch = data[i];
		if (ch.unicode() == '\r') {
			// Everything kept since the last carriage return moves down over the gap, then from
			// steps past this one. Characters replaced by spaces below are changed at their read
			// position, before their part moves.
			moveTextPart(text, entities, from, to, i - from);
			data = text.data();
			++from;
		} else if (isReplacedBySpace(ch)) {
			data[i] = QChar(' ');
		}
	}
	// The part after the last carriage return is still to be moved. Without any, from and to are
	// equal and nothing is copied.
	moveTextPart(text, entities, from, to, length - from);
	if (to < length) {
		text.resize(to);
	}
}

QString replaceEmojiShortcuts(const QString &text, TextEntities &entities) {
	auto result = QString();
	const auto begin = text.constData();
	const auto end = begin + text.size();
	auto currentEntity = entities.begin();
	const auto entitiesEnd = entities.end();
	auto copiedUpTo = 0;
	auto replaced = false;
	// Emoji are passed by whole: no shortcut starts inside one, as only a keycap has an ASCII unit
	// and its second unit goes on with no shortcut.
	EmojiScan scan(begin, end);
	for (EmojiFind find; scan.next(find);) {
		if (find.emoji) {
			continue;
		}
		const auto ch = begin + find.offset;
		const auto shortcutEnd = ch + find.length;
		const auto position = int32(find.offset);
		// Entities that end at or before the shortcut are done with. The current one has not been
		// re-based yet, so its offset can still be compared with positions in the source text.
		while (currentEntity != entitiesEnd && currentEntity->offset + currentEntity->length <= position) {
			++currentEntity;
		}
		auto emoji = emojiForCode(find.shortcut);
		const auto valid = emoji && emoji != TwoSymbolEmoji;
		// Only a letter or digit at the shortcut's edge can be glued to a neighbour: one ending in
		// "D" is refused before "a", while one ending in ")" is accepted there.
		const auto notGluedLeft = (ch == begin) || !isLetterOrDigit(*ch) || !isLetterOrDigit(*(ch - 1));
		const auto notGluedRight = valid
			&& ((shortcutEnd == end) || !isLetterOrDigit(*shortcutEnd) || !isLetterOrDigit(*(shortcutEnd - 1)));
		// A shortcut that lies inside an entity or overlaps the next one stays as typed, so no
		// replacement changes the text an entity covers.
		const auto beforeEntity = valid
			&& (currentEntity == entitiesEnd || currentEntity->offset >= int32(shortcutEnd - begin));
		if (valid && notGluedLeft && notGluedRight && beforeEntity) {
			if (!replaced) {
				result.reserve(text.size());
				replaced = true;
			}
			appendTextPart(result, text, copiedUpTo, position, entities);
			if (emoji->color) {
				const auto i = cRefEmojiVariants().constFind(emoji->code);
				if (i != cRefEmojiVariants().cend()) {
					const auto variant = emojiForKey(i.value());
					// The saved variant is taken only if it resolves to an emoji of the same code;
					// otherwise the plain one stays.
					if (variant && variant != TwoSymbolEmoji && variant->code == emoji->code) {
						emoji = variant;
					}
				}
			}
			result.append(emojiToText(emoji));
			copiedUpTo = int32(shortcutEnd - begin);
		} else {
			// A shortcut may start inside the refused one.
			scan.passOver(find);
		}
	}
	// Nothing was copied, so the text is returned as it came and the entities are untouched.
	if (!replaced) {
		return text;
	}
	appendTextPart(result, text, copiedUpTo, int32(text.size()), entities);
	return result;
}

void trimEntityText(QString &text, TextEntities &entities) {
	auto size = int32(text.size());
	auto end = size;
	// The tail goes first, so the scan from the front runs on the shortened text. An entity
	// reaching into the tail is cut at end, and one starting beyond it is left there with length
	// 0.
	while (end > 0 && isTrimmableChar(text.at(end - 1))) {
		--end;
	}
	if (end < size) {
		for (auto &entity : entities) {
			if (entity.offset > end) {
				entity.offset = end;
				entity.length = 0;
			} else if (entity.offset + entity.length > end) {
				entity.length = end - entity.offset;
			}
		}
		text.resize(end);
		size = end;
	}
	auto start = 0;
	while (start < size && isTrimmableChar(text.at(start))) {
		++start;
	}
	// Also true for an empty text: with no characters left, no entity has anything to cover.
	if (start == size) {
		text.clear();
		entities.clear();
		return;
	}
	if (start > 0) {
		for (auto &entity : entities) {
			if (entity.offset + entity.length <= start) {
				entity.offset = 0;
				entity.length = 0;
			} else if (entity.offset < start) {
				// Only the part before start is lost. Trimming "  hi " with an entity at offset 1,
				// length 3 gives "hi" with offset 0, length 2. Entities emptied above stay in the
				// list with length 0.
				entity.length -= start - entity.offset;
				entity.offset = 0;
			} else {
				entity.offset -= start;
			}
		}
		text = text.mid(start);
	}
}
