#pragma once

#include "core/types.h"

#include <QByteArray>
#include <QChar>
#include <QString>

// Every user-visible text is looked up by a language key (lng_..., from lang_auto.h). A text can hold
// tags, places for values given at run time; a tag stands in a text as four units: U+0010, U+0020,
// U+0020 + the tag number, U+0010.

using LangTag = uint16;

// Names a tag at the call site of a tagged key's accessor, as in lng_reconnecting(lt_count, 5).
template <LangTag Tag>
struct LangTagName {
	constexpr operator LangTag() const { return Tag; }
};

// A text of the language table.
class LangString : public QString {
public:
	LangString() = default;
	LangString(const QString &text) : QString(text) {
	}
	LangString(QString &&text) : QString(std::move(text)) {
	}

	// This text with the first marker of tag replaced by value.
	LangString tag(LangTag tag, const QString &value) const;
};

#include "lang_auto.h"

// The current text of a key: its built-in text or what a language file put there. Empty for a key
// outside 0..LangKeyCount - 1.
LangString lang(LangKey key);

// The built-in text of a key, whatever language files set since.
LangString langBuiltIn(LangKey key);

// "lng_..." name of a key; "" for a key outside the table.
const char *langKeyNameOf(LangKey key);

// Name of a tag as language files write it; "" for a number outside the tag table.
const char *langTagName(LangTag tag);

// The text compiled in for a key (generated).
QString builtInLangText(LangKey key);

// text with the first marker of tag replaced by value; text unchanged when it holds no such marker.
// Embedded commands of the rich-text layer are stepped over whole (see setLangCommandSkipper).
LangString replaceLangTag(const QString &text, LangTag tag, const QString &value);

// How a message of a kind without text of its own reads where it is quoted or previewed (the reply
// bar above the composer, the quote in a reply's bubble): by the message kinds of the wire, 2 voice,
// 3 picture, 4 video, 5 file, 7 card, 8 vote and 9 review. The sender reads "You sent a picture",
// the others "sent you a picture", in a group after the sender's name. Empty for other kinds.
QString langSentKindText(int kind, const QString &senderName, bool outgoing, bool inGroup);

// The phrase of a counted tag for a number: the three keys from form0 serve 0, 1 and any other
// number (fractions included). A form with an empty text falls back to the form below it; form 0 is
// taken even when empty. The number replaces tag in the chosen form.
LangString langPluralText(LangKey form0, LangTag tag, double value);

// True when the length bytes of name from position from are exactly literal; false when the
// lengths differ or the range runs past the end of name.
bool nameTailEquals(const QByteArray &name, int32 from, int32 length, const char *literal, int32 literalLength);

// The rich-text layer owns the embedded commands that share the marker unit U+0010 with tags.
// It registers its command skipper here so that tag replacement steps over whole commands; the
// skipper returns the position after the command starting at from, or from when none starts there.
// Until one is registered tag replacement treats every non-tag U+0010 as a plain unit.
using LangCommandSkipper = const QChar *(*)(const QChar *from, const QChar *end, bool canLink);
void setLangCommandSkipper(LangCommandSkipper skipper);
