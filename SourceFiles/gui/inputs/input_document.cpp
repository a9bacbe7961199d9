#include "gui/inputs/input_document.h"

#include "style/style.h"

#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace InputDocument {
namespace {

constexpr ushort kObjectReplacement = 0xFFFC;

const QString &objectReplacement() {
	static const QString result = QString(QChar(kObjectReplacement));
	return result;
}

const QString &regularFamily() {
	static const QString result = QStringLiteral("Open Sans");
	return result;
}

const QString &semiboldFamily() {
	static const QString result = QStringLiteral("Open Sans Semibold");
	return result;
}

bool isEmojiImageName(const QString &name) {
	return name.startsWith(kEmojiImagePrefix);
}

bool isBreak(ushort unit) {
	return unit == 0xFDD0 || unit == 0xFDD1 || unit == 0x2029 || unit == 0x2028 || unit == 0x0A || unit == 0x0D;
}

bool isWordCharacter(QChar ch) {
	return ch.isLetterOrNumber() || ch == '_';
}

// Trigger words carry at most this many word characters after '@', '#' or '/'.
constexpr int kMaxTriggerWord = 64;

enum class Replacement {
	None,
	Emoji,
	Tilde,
	Break,
};

// Copies a fragment's units as plain text.
void appendPlain(QString &result, const QString &text, EmojiPtr emoji) {
	QString emojiText;
	for (const auto ch : text) {
		switch (ch.unicode()) {
		case 0x2028: case 0x2029: case 0xFDD0: case 0xFDD1:
			result.append(QChar('\n'));
			break;
		case 0xA0:
			result.append(QChar(' '));
			break;
		case kObjectReplacement:
			if (emoji) {
				if (emojiText.isEmpty()) {
					emojiText = emojiToText(emoji);
				}
				result.append(emojiText);
			}
			break;
		default:
			result.append(ch);
		}
	}
}

// The part [start, end) of a fragment [p, e) that overlaps it.
QString cutFragmentText(const QString &text, int p, int e, int start, int end) {
	if (p < start) {
		return text.mid(start - p, end - start);
	} else if (e > end) {
		return text.mid(0, end - p);
	}
	return text;
}

} // namespace

QTextImageFormat emojiImageFormat(EmojiPtr emoji, int fontHeight) {
	const auto factor = qMax(cIntRetinaFactor(), 1);
	QTextImageFormat result;
	result.setName(emojiImageName(emoji));
	result.setWidth(int(ESize + 2 * st::emojiPadding * factor) / factor);
	result.setHeight((fontHeight * factor) / factor);
	result.setVerticalAlignment(QTextCharFormat::AlignBaseline);
	return result;
}

void insertEmojiImage(QTextCursor cursor, EmojiPtr emoji, int fontHeight) {
	cursor.insertText(objectReplacement(), emojiImageFormat(emoji, fontHeight));
}

EmojiPtr emojiOfImageName(const QString &name) {
	return isEmojiImageName(name) ? emojiFromImageName(name) : nullptr;
}

bool tildeRuleFor(const QFont &font) {
	return !cRetina() && font.pixelSize() == 13 && font.family() == regularFamily();
}

void processInsertedText(QTextDocument *document, int position, int charsAdded, const Corrections &corrections) {
	auto semibold = false;
	while (charsAdded > 0) {
		const auto start = position;
		const auto end = position + charsAdded;
		auto kind = Replacement::None;
		auto replacementStart = 0;
		auto replacementLength = 0;
		EmojiPtr emoji = nullptr;

		const auto till = document->findBlock(end);
		for (auto block = document->findBlock(start); block.isValid(); block = block.next()) {
			for (auto i = block.begin(); !i.atEnd(); ++i) {
				const auto fragment = i.fragment();
				if (!fragment.isValid()) {
					continue;
				}
				const auto fp = fragment.position();
				const auto fe = fp + fragment.length();
				if (fp >= end || fe <= start) {
					continue;
				}
				if (corrections.tildeRule) {
					semibold = (fragment.charFormat().fontFamily() == semiboldFamily());
				}
				const auto text = fragment.text();
				const auto begin = text.constData();
				const auto textEnd = begin + text.size();
				for (auto ch = begin; ch < textEnd;) {
					const auto at = fp + int(ch - begin);
					if (corrections.breaksToSpaces && isBreak(ch->unicode())) {
						if (kind == Replacement::None) {
							kind = Replacement::Break;
							replacementStart = at;
							replacementLength = 1;
						}
						break;
					}
					auto length = 0;
					if (const auto found = readEmojiAt(ch, textEnd, &length)) {
						if (kind == Replacement::None) {
							kind = Replacement::Emoji;
							replacementStart = at;
							replacementLength = length;
							emoji = found;
						}
						break;
					}
					if (corrections.tildeRule && at >= position) {
						if ((ch->unicode() == '~') != semibold) {
							if (kind == Replacement::None) {
								kind = Replacement::Tilde;
								replacementStart = at;
								replacementLength = 1;
							} else {
								++replacementLength;
							}
						} else if (kind == Replacement::Tilde) {
							break;
						}
					}
					ch += (ch->isHighSurrogate() && ch + 1 < textEnd && (ch + 1)->isLowSurrogate()) ? 2 : 1;
				}
				if (kind != Replacement::None) {
					break;
				}
			}
			if (kind != Replacement::None) {
				break;
			}
			if (corrections.breaksToSpaces && block.next().isValid()) {
				// The paragraph break after this block.
				kind = Replacement::Break;
				replacementStart = block.next().position() - 1;
				replacementLength = 1;
				break;
			}
			if (block == till) {
				break;
			}
		}
		if (kind == Replacement::None) {
			return;
		}
		if (!document->pageSize().isNull()) {
			document->setPageSize(QSizeF(0, 0));
		}
		QTextCursor cursor(document);
		cursor.setPosition(replacementStart);
		cursor.setPosition(replacementStart + replacementLength, QTextCursor::KeepAnchor);
		switch (kind) {
		case Replacement::Emoji:
			insertEmojiImage(cursor, emoji, corrections.fontHeight);
			break;
		case Replacement::Tilde: {
			QTextCharFormat format;
			format.setFontFamily(semibold ? regularFamily() : semiboldFamily());
			cursor.mergeCharFormat(format);
		} break;
		case Replacement::Break: {
			QTextCharFormat format;
			format.setFontFamily(regularFamily());
			cursor.mergeCharFormat(format);
			cursor.insertText(QStringLiteral(" "));
		} break;
		case Replacement::None:
			break;
		}
		const auto next = replacementStart + ((kind == Replacement::Tilde) ? replacementLength : 1);
		charsAdded -= (replacementStart + replacementLength - position);
		position = next;
	}
}

QString extractText(const QTextDocument *document, int start, int end, bool mentions) {
	if (end >= 0 && end <= start) {
		return QString();
	}
	start = qMax(start, 0);
	const auto full = (start == 0 && end < 0);
	const auto first = full ? document->begin() : document->findBlock(start);
	const auto last = (full || end < 0) ? document->lastBlock() : document->findBlock(end);
	auto possible = 1;
	for (auto block = first; block.isValid(); block = block.next()) {
		possible += block.length();
		if (block == last) {
			break;
		}
	}
	if (end < 0) {
		end = last.position() + last.length();
	}
	QString result;
	result.reserve(possible);
	for (auto block = first; block.isValid(); block = block.next()) {
		for (auto i = block.begin(); !i.atEnd(); ++i) {
			const auto fragment = i.fragment();
			if (!fragment.isValid()) {
				continue;
			}
			const auto p = fragment.position();
			const auto e = p + fragment.length();
			auto text = fragment.text();
			if (!full) {
				if (p >= end || e <= start) {
					continue;
				}
				text = cutFragmentText(text, p, e, start, end);
			}
			const auto format = fragment.charFormat();
			if (format.isImageFormat()) {
				const auto name = format.toImageFormat().name();
				if (isEmojiImageName(name)) {
					appendPlain(result, text, emojiFromImageName(name));
				} else if (mentions) {
					// One name per picture; the blank typed or inserted after it is its own text.
					for (const auto ch : text) {
						if (ch.unicode() == kObjectReplacement) {
							result.append(name);
						}
					}
				}
			} else {
				appendPlain(result, text, nullptr);
			}
		}
		result.append(QChar('\n'));
		if (block == last) {
			break;
		}
	}
	result.chop(1);
	return result;
}

bool containsText(const QTextDocument *document) {
	const auto first = document->begin();
	if (!first.isValid()) {
		return false;
	}
	for (auto i = first.begin(); !i.atEnd(); ++i) {
		const auto fragment = i.fragment();
		if (fragment.isValid() && !fragment.text().isEmpty()) {
			return true;
		}
	}
	return first.next().isValid();
}

int emojiImageBeforeCursor(const QTextCursor &cursor, EmojiPtr *emoji) {
	if (cursor.hasSelection()) {
		return -1;
	}
	const auto document = cursor.document();
	const auto pos = cursor.position();
	const auto start = qMax(pos - 1, 0);
	const auto till = document->findBlock(pos);
	for (auto block = document->findBlock(start); block.isValid(); block = block.next()) {
		for (auto i = block.begin(); !i.atEnd(); ++i) {
			const auto fragment = i.fragment();
			if (!fragment.isValid()) {
				continue;
			}
			const auto p = fragment.position();
			const auto e = p + fragment.length();
			if (p >= pos || e <= start) {
				continue;
			}
			const auto format = fragment.charFormat();
			const auto text = cutFragmentText(fragment.text(), p, e, start, pos);
			if (!format.isImageFormat() || text.isEmpty() || text.at(0).unicode() != kObjectReplacement) {
				return -1;
			}
			const auto found = emojiOfImageName(format.toImageFormat().name());
			if (!found) {
				return -1;
			}
			if (emoji) {
				*emoji = found;
			}
			return qMax(p, start);
		}
		if (block == till) {
			break;
		}
	}
	return -1;
}

QString triggerWordBeforeCursor(const QTextCursor &cursor) {
	if (cursor.hasSelection()) {
		return QString();
	}
	const auto pos = cursor.position();
	const auto block = cursor.block();
	for (auto i = block.begin(); !i.atEnd(); ++i) {
		const auto fragment = i.fragment();
		if (!fragment.isValid()) {
			continue;
		}
		const auto S = fragment.position();
		const auto E = S + fragment.length();
		if (S >= pos || E < pos || fragment.charFormat().isImageFormat()) {
			continue;
		}
		const auto t = fragment.text();
		for (auto i = pos - S; i > 0; --i) {
			const auto ch = t.at(i - 1);
			const auto k = pos - S - i;
			if (ch == '@') {
				return (k == 0 || t.at(i).isLetter()) ? t.mid(i - 1, k + 1) : QString();
			} else if (ch == '#') {
				const auto free = (i == 1) || !isWordCharacter(t.at(i - 2));
				return free ? t.mid(i - 1, k + 1) : QString();
			} else if (ch == '/') {
				return (i == 1) ? t.mid(i - 1, k + 1) : QString();
			} else if (k >= kMaxTriggerWord || !isWordCharacter(ch)) {
				return QString();
			}
		}
		return QString();
	}
	return QString();
}

void insertMentionHashtagOrBotCommand(QTextCursor cursor, const QString &str, const QString &jid,
		const QImage &mentionPicture) {
	const auto isMention = str.startsWith('@');
	const auto insertItem = [&](QTextCursor &c) {
		if (isMention) {
			// The jid goes with the image: undoing or deleting the mention takes it away too.
			c.document()->addResource(QTextDocument::ImageResource, QUrl(str), mentionPicture);
			QTextImageFormat format;
			format.setName(str);
			// The picture is a line of the field's font: standing on the line's bottom puts its
			// text on the baseline of the words around it (the default puts it on the baseline).
			format.setVerticalAlignment(QTextCharFormat::AlignBottom);
			if (!jid.isEmpty()) {
				format.setProperty(kMentionJidProperty, jid);
			}
			c.insertText(objectReplacement(), format);
			c.insertText(QStringLiteral(" "), QTextCharFormat());
		} else {
			c.insertText(str + ' ');
		}
	};

	// One undo step takes the item back.
	cursor.beginEditBlock();
	const auto guard = qScopeGuard([&] { cursor.endEditBlock(); });
	auto pos = cursor.position();
	cursor.clearSelection();
	auto block = cursor.block();
	if (isMention && !block.text().contains('@')) {
		cursor.insertText(QStringLiteral("@"));
		pos = cursor.position();
		block = cursor.block();
	}
	for (auto it = block.begin(); !it.atEnd(); ++it) {
		const auto fragment = it.fragment();
		if (!fragment.isValid()) {
			continue;
		}
		const auto S = fragment.position();
		const auto E = S + fragment.length();
		if (S >= pos || E < pos || fragment.charFormat().isImageFormat()) {
			continue;
		}
		const auto t = fragment.text();
		auto trigger = -1;
		for (auto i = pos - S; i > 0; --i) {
			const auto ch = t.at(i - 1);
			const auto k = pos - S - i;
			if (ch == '@') {
				if (k == 0 || t.at(i).isLetter()) {
					trigger = i;
				}
				break;
			} else if (ch == '#' || ch == '/') {
				const auto opens = (k == 0) || t.at(i).isLetter() || ch == '#';
				const auto free = (i == 1) || !isWordCharacter(t.at(i - 2));
				if (opens && free) {
					trigger = i;
				}
				break;
			} else if (k >= kMaxTriggerWord || !isWordCharacter(ch)) {
				break;
			}
		}
		if (trigger < 0) {
			break;
		}
		const auto i = trigger;
		cursor.setPosition(S + i - 1);
		auto j = S + i;
		while (j < E && j - S - i + 1 < str.size() && t.at(j - S).toLower() == str.at(j - S - i + 1).toLower()) {
			++j;
		}
		if (j - S - i + 1 == str.size() && j < E && t.at(j - S) == ' ') {
			++j;
		}
		cursor.setPosition(j, QTextCursor::KeepAnchor);
		insertItem(cursor);
		return;
	}
	// No trigger before the cursor: the item goes in at the cursor, a mention still as a mention.
	insertItem(cursor);
}

QStringList mentionJids(const QTextDocument *document) {
	QStringList result;
	for (auto block = document->begin(); block.isValid(); block = block.next()) {
		for (auto i = block.begin(); !i.atEnd(); ++i) {
			const auto fragment = i.fragment();
			if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) {
				continue;
			}
			const auto jid = fragment.charFormat().property(kMentionJidProperty).toString();
			if (jid.isEmpty()) {
				continue;
			}
			// One fragment can hold several equal images next to each other.
			for (auto k = 0; k != fragment.length(); ++k) {
				result.push_back(jid);
			}
		}
	}
	return result;
}

} // namespace InputDocument
