// Parse options of a text layout, the named option sets and the state all texts share: the text
// style in use and the links under the mouse.
#pragma once

#include "core/types.h"
#include "gui/text/text_links.h"

namespace style {
struct textStyle;
} // namespace style

enum TextParseFlags {
	TextOptMultiline = 0x001, // line feeds and U+009C break lines
	TextOptLinks = 0x002, // entities are found or taken at all
	TextOptCommands = 0x004, // inline commands are read
	TextOptMentions = 0x008,
	TextOptHashtags = 0x010,
	TextOptBotCommands = 0x020,
	TextOptMarkup = 0x040, // bold, italic, code and pre
	TextOptSiteALinks = 0x100, // mentions and hashtags link to outside site A
	TextOptSiteBLinks = 0x400, // ... or to outside site B
};

struct TextParseOptions {
	int32 flags = 0;
	int32 maxw = 0; // with maxh: lay out about (maxh / font height + 1) lines of maxw pixels at most
	int32 maxh = 0;
	Qt::LayoutDirection dir = Qt::LayoutDirectionAuto;
};

extern const TextParseOptions _defaultOptions; // multiline, links
extern const TextParseOptions _textPlainOptions; // multiline
extern const TextParseOptions _textNameOptions; // one line of about 4096 pixels
extern const TextParseOptions _textDlgOptions; // one line
extern const TextParseOptions _historyTextOptions; // multiline, links, commands, hashtags, markup
extern const TextParseOptions _historyTextNoMonoOptions; // multiline, links, commands, mentions, hashtags
extern const TextParseOptions _historyBotNoMonoOptions; // the same with bot commands
extern const TextParseOptions _confirmBoxTextOptions; // multiline, links, commands

// Selects the style of the following layout and drawing calls; null selects the default style.
const style::textStyle *setTextStyle(const style::textStyle *style);
// The selected style; null before the first selection.
const style::textStyle *currentTextStyle();
// The selected style, selecting the default one first when none is.
const style::textStyle *ensureTextStyle();
void resetTextStyle();

void setHoveredTextLink(const TextLinkPtr &link);
const TextLinkPtr &hoveredTextLink();
void setPressedTextLink(const TextLinkPtr &link);
const TextLinkPtr &pressedTextLink();

// Host names of the two outside sites that mentions and hashtags may link to (empty: links
// without a host).
const QString &textSiteAHost();
const QString &textSiteBHost();
