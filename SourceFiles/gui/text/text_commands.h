// Inline commands: runs opened and closed by U+0010 inside a rich text that switch formatting,
// open links, set colours or reserve room for an inline object. Also the one-line, stripped and
// escaped forms of texts.
#pragma once

#include "core/types.h"

#include <QChar>
#include <QString>

constexpr ushort InlineCommandChar = 0x0010;

enum InlineCommand : ushort {
	InlineBoldOn = 1,
	InlineBoldOff = 2,
	InlineItalicOn = 3,
	InlineItalicOff = 4,
	InlineUnderlineOn = 5,
	InlineUnderlineOff = 6,
	InlineLinkByIndex = 7, // 1 argument: the link index (below 0x8000), 0 ends the link
	InlineLinkByUrl = 8, // 1 + n arguments: n (below 4096), then the URL
	InlineColorOn = 9, // 4 arguments: red, green, blue, alpha (each below 256)
	InlineColorOff = 10,
	InlineSkipBlock = 11, // 2 arguments: width, height
	InlineTag = 32, // 1 argument, no effect on layout
};

constexpr int32 kInlineUrlMaxLength = 4095;

QString inlineSkipBlock(int32 w, int32 h);
QString inlineLinkStart(int32 index);
QString inlineLinkEnd();
// Empty when the URL is longer than kInlineUrlMaxLength.
QString inlineUrlStart(const QString &url);
QString inlineLink(int32 index, const QString &text);
QString inlineUrlLink(const QString &url, const QString &text);
QString inlineColorStart(int32 r, int32 g, int32 b, int32 a);
QString inlineColorEnd();

// The position after the well-formed command starting at from, or from itself. With canLink false
// a link-by-URL command does not count.
const QChar *skipInlineCommand(const QChar *from, const QChar *end, bool canLink);

// Line breaks become spaces; with trim the trimmable ends (U+0010 included) go first.
QString singleLineText(const QString &text, bool trim);
// Every U+0010 becomes a space, so text from outside never carries commands.
QString stripInlineCommands(const QString &text);
// U+0010 becomes a space, "\" and "[" get a "\" before them: safe for the rich-text setter.
QString escapeRichText(const QString &text);

// Registers skipInlineCommand with the language layer (done once when this file is linked in).
void registerInlineCommandSkipper();
