// Character classes and small text functions shared by the text layout, the entity finder, the
// message splitter and the inputs.
#pragma once

#include "core/types.h"
#include "gui/text/text_entity.h"

#include <QChar>
#include <QString>

inline bool isLineBreak(QChar ch) {
	return ch == QChar(0x0A) || ch == QChar(0x9C);
}

// Spaces and control characters of layout; U+0010 counts only without rich (it opens a command).
inline bool isTextSpace(QChar ch, bool rich = true) {
	const auto u = ch.unicode();
	return ch.isSpace() || (u < 0x20 && !(rich && u == 0x10)) || u == 0x2028 || u == 0x2029
		|| u == 0xFFFC || u == 0xAD || u == 0x0D || u == 0x09;
}

inline bool isDiacriticMark(QChar ch) {
	return ch.category() == QChar::Mark_NonSpacing || ch.unicode() == 0x0674;
}

// Characters never shown nor kept: NUL, direction and line controls, variation selectors other
// than the emoji one, and the C1 controls except U+009C.
inline bool isRejectedChar(QChar ch) {
	const auto u = ch.unicode();
	return u == 0 || (u >= 0x2028 && u <= 0x202C) || (u >= 0xFE00 && u <= 0xFE0E)
		|| (u >= 0x7F && u <= 0x9F && u != 0x9C);
}

inline bool isTrimmableChar(QChar ch, bool rich = false) {
	return (!rich || ch.unicode() != 0x10) && (isTextSpace(ch, false) || isRejectedChar(ch));
}

// Overrides and isolates, which the text keeps (embeddings are rejected above).
inline bool isDirectionOverride(QChar ch) {
	const auto u = ch.unicode();
	return u == 0x202D || u == 0x202E || (u >= 0x2066 && u <= 0x2069);
}

// A link cannot go on at ch (surrogates too: no link runs through characters beyond the BMP).
// Nor through an override: "example.com/<RLO>fdp.exe" would be shown as ".../exe.pdf" and open
// the program.
inline bool endsLink(QChar ch) {
	return ch.unicode() == 0x10 || isRejectedChar(ch) || isTextSpace(ch, false) || isLineBreak(ch)
		|| ch.isHighSurrogate() || ch.isLowSurrogate() || isDirectionOverride(ch);
}

// Punctuation that ends a link only when nothing but such punctuation follows up to a link end.
inline bool mayEndLink(QChar ch) {
	const auto u = ch.unicode();
	return u == '!' || u == '"' || u == '\'' || u == ',' || u == '.' || u == ':' || u == '?';
}

bool startsMentionName(const QChar *ch);
bool endsMentionName(const QChar *ch);

inline bool isWordSeparator(QChar ch) {
	const auto u = ch.unicode();
	return u == 0x0A || (u >= 0x20 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || u == 0x5B
		|| u == 0x5D || u == 0x5E || u == 0x60 || (u >= 0x7B && u <= 0x7E);
}
inline bool isSentenceEnd(QChar ch) {
	const auto u = ch.unicode();
	return u == '.' || u == '?' || u == '!';
}
inline bool isSentencePartEnd(QChar ch) {
	const auto u = ch.unicode();
	return u == ',' || u == ':' || u == ';';
}
inline bool isParagraphSeparator(QChar ch) {
	return ch.unicode() == 0x0A;
}
inline bool isReplacedBySpace(QChar ch) {
	const auto u = ch.unicode();
	return u <= 0x02 || (u >= 0x07 && u <= 0x09) || (u >= 0x0B && u <= 0x1F) || u == 0x030A
		|| u == 0x0333 || u == 0x033F || (u >= 0x2028 && u <= 0x202D);
}

// The characters a layout shows at most: a longer text is cut there, with an ellipsis.
constexpr int32 kTextShownLength = 0x8000;

// The part of a text that a layout can show, to prepare and lay out instead of the whole: twice
// what is shown (some characters are not), on to the end of the word or line there so that a
// link or a name that starts in it keeps its whole address, and an ellipsis in place of the rest.
// A shorter text comes back as it is. A message of 15 MB was prepared whole, for 32 768 shown
// characters: seconds on the window's thread and a copy or two of its size.
QString shownTextPart(const QString &text);

// Combining marks kept after one base character.
constexpr int32 maxDiacriticsAfterSymbol() {
	return 2;
}

// Direction of the first strong character of text[from..to); auto when there is none.
Qt::LayoutDirection paragraphDirection(const QString &text, int32 from, int32 to);

// Every UTF-8 byte outside letters, digits and "-._~" as %XX (upper-case hex), as Latin-1 text.
QString urlPercentEncode(const QString &part);

// Tabs become two spaces, carriage returns go, control characters become spaces; every entity
// keeps covering its own characters.
void cleanTextWithEntities(QString &text, TextEntities &entities);

// Typed emoji shortcuts outside entities and not glued to words become emoji.
QString replaceEmojiShortcuts(const QString &text, TextEntities &entities);

// Removes trimmable characters at both ends, cutting or moving the entities to match.
void trimEntityText(QString &text, TextEntities &entities);
