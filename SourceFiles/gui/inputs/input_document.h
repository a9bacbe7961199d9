// The document of the editable text widgets: emoji and mentions live in it as images, and what
// the widgets hand out is plain text. Shared by the multi-line text area and the box fields, so
// both correct and read their documents the same way.
#pragma once

#include "gui/emoji/emoji_config.h"

#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QTextImageFormat>

class QTextDocument;

namespace InputDocument {

// The image property that carries a mention's jid, so that the jids always follow the mentions
// present in the text.
constexpr int kMentionJidProperty = QTextFormat::UserProperty + 1;

// The format of an emoji image for a line of fontHeight pixels.
QTextImageFormat emojiImageFormat(EmojiPtr emoji, int fontHeight);
// Replaces the cursor's selection (or inserts at it) by one emoji image.
void insertEmojiImage(QTextCursor cursor, EmojiPtr emoji, int fontHeight);
// The emoji of an image name, or null when the name is no emoji image name.
EmojiPtr emojiOfImageName(const QString &name);

// How the corrections treat a document.
struct Corrections {
	int fontHeight = 0; // of emoji images
	// The '~' gets the semibold family in 13-pixel "Open Sans", where it is hard to read.
	bool tildeRule = false;
	// Line and paragraph breaks become spaces: the document stays one line.
	bool breaksToSpaces = false;
};

// Whether the tilde rule applies to a widget font.
bool tildeRuleFor(const QFont &font);

// Turns emoji text in the changed range [position, position + charsAdded) into images, applies
// the tilde rule and, when asked, turns breaks into spaces; one item per pass. Run inside the
// edit block of the change that caused it.
void processInsertedText(QTextDocument *document, int position, int charsAdded, const Corrections &corrections);

// Plain text of [start, end) of the document: emoji images give their text, mention images their
// name and a space; separators become '\n', no-break spaces ' '. end -1: to the end. With
// mentions false, images that are no emoji give nothing.
QString extractText(const QTextDocument *document, int start = 0, int end = -1, bool mentions = true);

// True when the document holds any text.
bool containsText(const QTextDocument *document);

// The emoji image just before the cursor (none while there is a selection): its document position,
// or -1.
int emojiImageBeforeCursor(const QTextCursor &cursor, EmojiPtr *emoji = nullptr);

// The word ending at the cursor that opens the mention ('@'), hashtag ('#') or bot command ('/')
// popup, with its trigger character; empty when there is none.
QString triggerWordBeforeCursor(const QTextCursor &cursor);

// Puts a chosen mention, hashtag or command in place of the trigger word before the cursor.
// A mention (str starts with '@') becomes an image of its text carrying the jid; anything else
// plain text. Either is followed by one space. The document gets the mention's picture.
void insertMentionHashtagOrBotCommand(QTextCursor cursor, const QString &str, const QString &jid,
	const QImage &mentionPicture);

// The jids of the mention images present in the document, in text order.
QStringList mentionJids(const QTextDocument *document);

} // namespace InputDocument
