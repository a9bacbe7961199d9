#include "gui/text/text_commands.h"

#include "gui/text/text_utilities.h"
#include "lang/lang.h"

namespace {

QChar unit(int32 value) {
	return QChar(ushort(value & 0xFFFF));
}

QString command(std::initializer_list<int32> values) {
	QString result;
	result.reserve(int(values.size()) + 2);
	result.append(QChar(InlineCommandChar));
	for (const auto value : values) {
		result.append(unit(value));
	}
	result.append(QChar(InlineCommandChar));
	return result;
}

[[maybe_unused]] const bool kSkipperRegistered = [] {
	setLangCommandSkipper(&skipInlineCommand);
	return true;
}();

} // namespace

void registerInlineCommandSkipper() {
	setLangCommandSkipper(&skipInlineCommand);
}

QString inlineSkipBlock(int32 w, int32 h) {
	return command({ InlineSkipBlock, w, h });
}

QString inlineLinkStart(int32 index) {
	return command({ InlineLinkByIndex, index });
}

QString inlineLinkEnd() {
	return inlineLinkStart(0);
}

QString inlineUrlStart(const QString &url) {
	if (url.size() > kInlineUrlMaxLength) {
		return QString();
	}
	QString result;
	result.reserve(url.size() + 4);
	result.append(QChar(InlineCommandChar)).append(QChar(ushort(InlineLinkByUrl)));
	result.append(unit(int32(url.size()))).append(url).append(QChar(InlineCommandChar));
	return result;
}

QString inlineLink(int32 index, const QString &text) {
	return inlineLinkStart(index) + text + inlineLinkEnd();
}

QString inlineUrlLink(const QString &url, const QString &text) {
	return inlineUrlStart(url) + text + inlineLinkEnd();
}

QString inlineColorStart(int32 r, int32 g, int32 b, int32 a) {
	return command({ InlineColorOn, r, g, b, a });
}

QString inlineColorEnd() {
	return command({ InlineColorOff });
}

const QChar *skipInlineCommand(const QChar *from, const QChar *end, bool canLink) {
	if (!from || from >= end || from->unicode() != InlineCommandChar || end - from < 2) {
		return from;
	}
	const auto code = from[1].unicode();
	// Index arithmetic keeps every step inside [from, end).
	const auto available = end - from;
	auto p = ptrdiff_t(2);
	if (p >= available) {
		return from;
	}
	switch (code) {
	case InlineLinkByIndex:
		if (from[p].unicode() >= 0x8000) {
			return from;
		}
		p += 1;
		break;
	case InlineLinkByUrl: {
		const auto length = ptrdiff_t(from[p].unicode());
		if (length > kInlineUrlMaxLength || !canLink) {
			return from;
		}
		p += length + 1;
	} break;
	case InlineColorOn:
		if (p + 4 >= available) {
			return from;
		}
		for (auto i = 0; i != 4; ++i) {
			if (from[p + i].unicode() > 255) {
				return from;
			}
		}
		p += 4;
		break;
	case InlineSkipBlock: p += 2; break;
	case InlineTag: p += 1; break;
	default: break;
	}
	if (p < available && from[p].unicode() == InlineCommandChar) {
		return from + p + 1;
	}
	return from;
}

QString singleLineText(const QString &text, bool trim) {
	QString result = text;
	if (trim) {
		const auto isTrimmed = [](QChar ch) {
			return ch.unicode() == InlineCommandChar || isTrimmableChar(ch);
		};
		auto start = 0;
		auto end = int32(text.size());
		while (start < end && isTrimmed(text.at(start))) {
			++start;
		}
		while (end > start && isTrimmed(text.at(end - 1))) {
			--end;
		}
		if (start > 0 || end < text.size()) {
			result = text.mid(start, end - start);
		}
	}
	for (auto &ch : result) {
		if (isLineBreak(ch)) {
			ch = QChar(' ');
		}
	}
	return result;
}

QString stripInlineCommands(const QString &text) {
	if (!text.contains(QChar(InlineCommandChar))) {
		return text;
	}
	QString result = text;
	for (auto &ch : result) {
		if (ch.unicode() == InlineCommandChar) {
			ch = QChar(' ');
		}
	}
	return result;
}

QString escapeRichText(const QString &text) {
	QString result;
	result.reserve(text.size() * 2);
	for (const auto ch : text) {
		if (ch.unicode() == InlineCommandChar) {
			result.append(QChar(' '));
		} else {
			if (ch == QChar('\\') || ch == QChar('[')) {
				result.append(QChar('\\'));
			}
			result.append(ch);
		}
	}
	return result;
}
