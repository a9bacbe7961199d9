/*
 * Holds the ready-made parse options and the state that layout, drawing and hit tests share: the
 * selected style and the links under the mouse. There is one value of each for the whole process
 * and no lock, so the last setter wins. setTextStyle() turns null into the default style, and
 * ensureTextStyle() makes that choice on first need, so its callers never get null.
 */
#include "gui/text/text_options.h"

#include "style/style.h"

const TextParseOptions _defaultOptions = { TextOptMultiline | TextOptLinks, 0, 0, Qt::LayoutDirectionAuto };
const TextParseOptions _textPlainOptions = { TextOptMultiline, 0, 0, Qt::LayoutDirectionAuto };
// A maxh of 1 means one line, as 1 / font height is 0 in whole numbers and one is added.
const TextParseOptions _textNameOptions = { 0, 4096, 1, Qt::LayoutDirectionAuto };
const TextParseOptions _textDlgOptions = { 0, 0, 1, Qt::LayoutDirectionAuto };
const TextParseOptions _historyTextOptions = {
	TextOptMultiline | TextOptLinks | TextOptCommands | TextOptHashtags | TextOptMarkup,
	0, 0, Qt::LayoutDirectionAuto };
const TextParseOptions _historyTextNoMonoOptions = {
	TextOptMultiline | TextOptLinks | TextOptCommands | TextOptMentions | TextOptHashtags,
	0, 0, Qt::LayoutDirectionAuto };
const TextParseOptions _historyBotNoMonoOptions = {
	TextOptMultiline | TextOptLinks | TextOptCommands | TextOptMentions | TextOptHashtags | TextOptBotCommands,
	0, 0, Qt::LayoutDirectionAuto };
const TextParseOptions _confirmBoxTextOptions = {
	TextOptMultiline | TextOptLinks | TextOptCommands, 0, 0, Qt::LayoutDirectionAuto };

namespace {

// Borrowed, not owned: a selected style has to live as long as it stays selected.
const style::textStyle *CurrentStyle = nullptr;

TextLinkPtr &hovered() {
	static TextLinkPtr result;
	return result;
}

TextLinkPtr &pressed() {
	static TextLinkPtr result;
	return result;
}

QString &siteA() {
	static QString result;
	return result;
}

QString &siteB() {
	static QString result;
	return result;
}

} // namespace

const style::textStyle *setTextStyle(const style::textStyle *style) {
	CurrentStyle = style ? style : &st::defaultTextStyle;
	return CurrentStyle;
}

const style::textStyle *currentTextStyle() {
	return CurrentStyle;
}

const style::textStyle *ensureTextStyle() {
	return CurrentStyle ? CurrentStyle : setTextStyle(nullptr);
}

void resetTextStyle() {
	setTextStyle(nullptr);
}

void setHoveredTextLink(const TextLinkPtr &link) {
	hovered() = link;
}

const TextLinkPtr &hoveredTextLink() {
	return hovered();
}

void setPressedTextLink(const TextLinkPtr &link) {
	pressed() = link;
}

const TextLinkPtr &pressedTextLink() {
	return pressed();
}

const QString &textSiteAHost() {
	return siteA();
}

const QString &textSiteBHost() {
	return siteB();
}
