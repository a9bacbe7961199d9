#include "langloader.h"

#include <QFile>

#include <bitset>

// The built-in language files live in this library's resources; a static library has to ask for
// them to be registered.
static void initLangResources() {
	static const bool done = [] {
		Q_INIT_RESOURCE(langs);
		return true;
	}();
	Q_UNUSED(done);
}

namespace {

constexpr qint64 MaxFileSize = 1024 * 1024;

enum class Comment {
	None, // nothing skipped, or a comment with input after it
	AtEnd, // a complete comment ran to the end of the input
	Unclosed, // a block comment without its "*/"
};

bool isNameChar(char ch) {
	return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

QByteArray tagMarker(LangTag tag) {
	const char marker[] = { 0x10, 0x20, char(0x20 + tag), 0x10 };
	return QByteArray(marker, sizeof(marker));
}

QString latin(const QByteArray &name) {
	return QString::fromLatin1(name);
}

[[noreturn]] void fail(const QString &message) {
	throw Exception(message);
}

// Blanks: space, line feed, tab, carriage return. True when input is left.
bool skipBlanks(const char *&from, const char *end) {
	while (from < end && (*from == ' ' || *from == '\n' || *from == '\t' || *from == '\r')) {
		++from;
	}
	return from < end;
}

Comment passComment(const char *&from, const char *end) {
	if (from >= end || *from != '/' || from + 1 >= end) {
		return Comment::None;
	}
	if (from[1] == '*') {
		from += 2;
		while (from + 1 < end && !(from[0] == '*' && from[1] == '/')) {
			++from;
		}
		if (from + 1 >= end) {
			from = end;
			return Comment::Unclosed;
		}
		from += 2;
	} else if (from[1] == '/') {
		from += 2;
		while (from < end && *from != '\n' && *from != '\r') {
			++from;
		}
	} else {
		return Comment::None;
	}
	return (from < end) ? Comment::None : Comment::AtEnd;
}

// Blanks and comments; false at the end of the input. A file may end right after a complete
// comment; only a block comment left open is an error.
bool skipFiller(const char *&from, const char *end) {
	const char *start = nullptr;
	do {
		start = from;
		if (!skipBlanks(from, end)) {
			return false;
		}
		switch (passComment(from, end)) {
		case Comment::Unclosed: fail(QStringLiteral("Unexpected end of comment!"));
		case Comment::AtEnd: return false;
		case Comment::None: break;
		}
	} while (from != start);
	return true;
}

// UTF-16 with a byte-order mark, or without one in the given order. False for an odd number of
// bytes or a broken surrogate pair.
bool decodeUtf16(const QByteArray &data, bool bigEndian, QByteArray &utf8) {
	const auto byte = [&](int index) { return uchar(data.at(index)); };
	int from = 0;
	if (data.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
		bigEndian = false;
		from = 2;
	} else if (data.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
		bigEndian = true;
		from = 2;
	}
	if ((data.size() - from) % 2) {
		return false;
	}
	QString text;
	text.reserve((data.size() - from) / 2);
	for (int i = from; i < data.size(); i += 2) {
		const ushort unit = bigEndian
			? ushort((byte(i) << 8) | byte(i + 1))
			: ushort(byte(i) | (byte(i + 1) << 8));
		text.append(QChar(unit));
	}
	for (int i = 0; i < text.size(); ++i) {
		const QChar ch = text.at(i);
		if (ch.isHighSurrogate()) {
			if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) {
				return false;
			}
			++i;
		} else if (ch.isLowSurrogate()) {
			return false;
		}
	}
	utf8 = text.toUtf8();
	return true;
}

} // namespace

struct LangFileLoader::FileKind {
	QString cannotOpen;
	QString tooBig;
	QString badInput;
	QString notUtf16;
};

LangKeyRequest::LangKeyRequest(LangKey key) {
	insert(key, true);
}

LangKeyRequest::LangKeyRequest(LangKey first, LangKey second, LangKey third) {
	insert(first, true);
	insert(second, true);
	insert(third, true);
}

QString LangLoadBase::errorText() const {
	if (_joinedErrors.isEmpty() && !_errors.isEmpty()) {
		_joinedErrors = _errors.join(QLatin1Char('\n'));
	}
	return _joinedErrors;
}

QString LangLoadBase::warningText() const {
	if (!_missingChecked) {
		for (int key = 0; key != LangKeyCount; ++key) {
			if (!_found[key]) {
				_warnings.push_back(QStringLiteral("No value found for key '%1'")
					.arg(QLatin1String(langKeyNameOf(LangKey(key)))));
			}
		}
		_missingChecked = true;
	}
	if (_joinedWarnings.isEmpty() && !_warnings.isEmpty()) {
		_joinedWarnings = _warnings.join(QLatin1Char('\n'));
	}
	return _joinedWarnings;
}

void LangLoadBase::addError(const QString &text) {
	_errors.push_back(text);
}

void LangLoadBase::addWarning(const QString &text) {
	_warnings.push_back(text);
}

void LangLoadBase::markKeyFound(LangKey key) {
	if (key >= 0 && key < LangKeyCount) {
		_found[key] = true;
	}
}

LangFileLoader::LangFileLoader(const QString &filePath, const LangKeyRequest &request, const QString &coverPath)
: _filePath(filePath)
, _coverPath(coverPath)
, _request(request)
, _collectAllKeys(request.contains(LangKeyCount)) {
	initLangResources();

	const FileKind file = {
		QStringLiteral("Could not open input file!"),
		QStringLiteral("Too big file: %1"),
		QStringLiteral("Bad lang input file: %1"),
		QStringLiteral("Could not read UTF-16 text of file: %1"),
	};
	const FileKind cover = {
		QStringLiteral("Could not open input cover file!"),
		QStringLiteral("Too big cover file: %1"),
		QStringLiteral("Bad lang input cover file: %1"),
		QStringLiteral("Could not read UTF-16 text of cover file: %1"),
	};
	if (readFile(_filePath, file) && !_coverPath.isEmpty()) {
		readFile(_coverPath, cover);
	}
}

QMap<LangKey, QString> LangFileLoader::foundTexts() const {
	return _foundTexts;
}

bool LangFileLoader::readFile(const QString &path, const FileKind &kind) {
	QFile f(path);
	if (!f.open(QIODevice::ReadOnly)) {
		addError(kind.cannotOpen);
		return false;
	}
	if (f.size() > MaxFileSize) {
		addError(kind.tooBig.arg(f.size()));
		return false;
	}
	QByteArray data = f.read(MaxFileSize + 1);
	f.close();
	if (data.size() < 3) {
		addError(kind.badInput.arg(path));
		return false;
	}
	if (data.size() > MaxFileSize) {
		addError(kind.tooBig.arg(data.size()));
		return false;
	}

	const uchar b0 = uchar(data.at(0)), b1 = uchar(data.at(1));
	int skip = 0;
	if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF) || b1 == 0 || b0 == 0) {
		QByteArray utf8;
		if (!decodeUtf16(data, (b0 == 0 && b1 != 0), utf8)) {
			addError(kind.notUtf16.arg(path));
			return false;
		}
		data = utf8;
	} else if (b0 == 0xEF && b1 == 0xBB && uchar(data.at(2)) == 0xBF) {
		skip = 3;
	}

	const char *from = data.constData() + skip;
	const char *end = data.constData() + data.size();
	try {
		while (readEntry(from, end)) {
		}
	} catch (const std::exception &e) {
		addError(QString::fromUtf8(e.what()));
		return false;
	}
	return true;
}

bool LangFileLoader::readEntry(const char *&from, const char *end) {
	if (!skipFiller(from, end)) {
		return false;
	}
	if (*from != '"') {
		fail(QStringLiteral("Expected quote before key name!"));
	}
	++from;
	const char *nameStart = from;
	while (from < end && isNameChar(*from)) {
		++from;
	}
	const QByteArray name(nameStart, int(from - nameStart));
	if (from >= end || *from != '"') {
		fail(QStringLiteral("Expected quote after key name '%1'!").arg(latin(name)));
	}
	++from;

	if (!skipFiller(from, end)) {
		fail(QStringLiteral("Unexpected end of file in key '%1'!").arg(latin(name)));
	}
	if (*from != '=') {
		fail(QStringLiteral("'=' expected in key '%1'!").arg(latin(name)));
	}
	++from;
	if (!skipFiller(from, end)) {
		fail(QStringLiteral("Unexpected end of file in key '%1'!").arg(latin(name)));
	}
	if (*from != '"') {
		fail(QStringLiteral("Expected string after '=' in key '%1'!").arg(latin(name)));
	}
	++from;

	LangKey key = langKeyOf(name);
	if (_request.isEmpty()) {
		if (key == LangKeyCount) {
			addWarning(QStringLiteral("Unknown key '%1'!").arg(latin(name)));
		}
	} else if (!_collectAllKeys && !_request.contains(key)) {
		key = LangKeyCount;
	}

	QByteArray value;
	QVector<PendingForm> forms;
	const bool useValue = readValue(from, end, name, key, value, forms);

	if (!skipFiller(from, end)) {
		fail(QStringLiteral("Unexpected end of file in key '%1'!").arg(latin(name)));
	}
	if (*from != ';') {
		fail(QStringLiteral("';' expected after \"value\" in key '%1'!").arg(latin(name)));
	}
	++from;
	skipFiller(from, end);

	if (useValue) {
		takeValue(name, key, value, forms);
	}
	return true;
}

bool LangFileLoader::readValue(const char *&from, const char *end, const QByteArray &name, LangKey key,
		QByteArray &value, QVector<PendingForm> &forms) {
	bool useValue = (key != LangKeyCount);
	std::bitset<LangTagCount> used;
	const char *start = from;
	const auto flush = [&] {
		if (useValue && from > start) {
			value.append(start, int(from - start));
		}
	};
	while (from < end && *from != '"') {
		const char ch = *from;
		if (ch == '\n') {
			fail(QStringLiteral("Unexpected end of string in key '%1'!").arg(latin(name)));
		} else if (ch == '\\') {
			if (from + 1 >= end) {
				fail(QStringLiteral("Unexpected end of file in key '%1'!").arg(latin(name)));
			}
			const char next = from[1];
			if (next == '"' || next == '\\' || next == '{') {
				flush();
				start = from + 1;
				from += 2;
			} else if (next == 'n') {
				flush();
				if (useValue) {
					value.append('\n');
				}
				from += 2;
				start = from;
			} else {
				++from;
			}
		} else if (ch == '{' && useValue) {
			flush();
			++from;
			const char *tagStart = from;
			while (from < end && isNameChar(*from)) {
				++from;
			}
			if (from == tagStart) {
				fail(QStringLiteral("Expected tag name in key '%1'!").arg(latin(name)));
			}
			if (from >= end || (*from != '}' && *from != ':')) {
				fail(QStringLiteral("Expected '}' or ':' after tag name in key '%1'!").arg(latin(name)));
			}
			const QByteArray tagName(tagStart, int(from - tagStart));
			const LangTag tag = langTagOf(tagName);
			if (tag == LangTagCount) {
				addWarning(QStringLiteral("Tag '%1' not found in key '%2', not using value.")
					.arg(latin(tagName), latin(name)));
				useValue = false;
			} else if (!keyAllowsTag(key, tag)) {
				addWarning(QStringLiteral("Unexpected tag '%1' in key '%2', not using value.")
					.arg(latin(tagName), latin(name)));
				useValue = false;
			} else if (used[tag]) {
				fail(QStringLiteral("Tag '%1' double used in key '%2'!").arg(latin(tagName), latin(name)));
			} else {
				used[tag] = true;
				value.append(tagMarker(tag));
				const bool counted = (*from == ':');
				++from;
				if (counted) {
					useValue = readCountedTag(from, end, name, key, tagName, tag, forms);
				}
			}
			start = from;
		} else {
			++from;
		}
	}
	if (from >= end) {
		fail(QStringLiteral("Unexpected end of file in key '%1'!").arg(latin(name)));
	}
	flush();
	++from;
	return useValue;
}

bool LangFileLoader::readCountedTag(const char *&from, const char *end, const QByteArray &name, LangKey key,
		const QByteArray &tagName, LangTag tag, QVector<PendingForm> &forms) {
	QByteArray piece;
	int32 index = 0;
	bool hashUsed = false;
	const char *start = from;
	const auto flush = [&] {
		if (from > start) {
			piece.append(start, int(from - start));
		}
	};
	const auto inside = [&](const char *text) {
		return QString::fromLatin1(text).arg(latin(tagName), latin(name));
	};
	// Ends the form read so far at a '|' or the closing '}'. The forms are kept until the whole
	// value has proved good; false when this form has no key and the value is to be dropped.
	const auto finishForm = [&] {
		flush();
		if (index > 5) {
			fail(inside("Too many values inside counted tag '%1' in '%2' key!"));
		}
		const LangKey formKey = pluralFormKey(key, tag, index++);
		if (formKey == LangKeyCount) {
			addWarning(inside("Unexpected counted tag '%1' in key '%2', not using value."));
			return false;
		}
		forms.push_back({ formKey, tagName, piece });
		piece.clear();
		hashUsed = false;
		return true;
	};
	while (from < end && *from != '"' && *from != '}') {
		const char ch = *from;
		if (ch == '|') {
			if (!finishForm()) {
				return false;
			}
			start = ++from;
		} else if (ch == '\n') {
			fail(inside("Unexpected end of string inside counted tag '%1' in '%2' key!"));
		} else if (ch == '\\') {
			if (from + 1 >= end) {
				fail(inside("Unexpected end of file inside counted tag '%1' in '%2' key!"));
			}
			const char next = from[1];
			if (next == '"' || next == '\\' || next == '{' || next == '#') {
				flush();
				start = from + 1;
				from += 2;
			} else if (next == 'n') {
				flush();
				piece.append('\n');
				from += 2;
				start = from;
			} else {
				++from;
			}
		} else if (ch == '{') {
			fail(inside("Unexpected tag inside counted tag '%1' in '%2' key!"));
		} else if (ch == '#') {
			if (hashUsed) {
				fail(inside("Replacement '#' double used inside counted tag '%1' in '%2' key!"));
			}
			hashUsed = true;
			flush();
			piece.append(tagMarker(tag));
			start = ++from;
		} else {
			++from;
		}
	}
	if (from >= end) {
		fail(inside("Unexpected end of file inside counted tag '%1' in '%2' key!"));
	} else if (*from == '"') {
		fail(inside("Unexpected end of string inside counted tag '%1' in '%2' key!"));
	}
	if (!finishForm()) {
		return false;
	}
	++from;
	return true;
}

void LangFileLoader::takeValue(const QByteArray &name, LangKey key, const QByteArray &value,
		const QVector<PendingForm> &forms) {
	if (_request.isEmpty()) {
		for (const PendingForm &form : forms) {
			if (!storeLoadedText(form.key, QString::fromUtf8(form.text))) {
				fail(QStringLiteral("Tag '%1' is not counted in key '%2'!").arg(latin(form.tagName), latin(name)));
			}
		}
		if (!storeLoadedText(key, QString::fromUtf8(value))) {
			fail(QStringLiteral("Could not write value in key '%1'!").arg(latin(name)));
		}
	} else {
		for (const PendingForm &form : forms) {
			markKeyFound(form.key);
		}
		markKeyFound(key);
		_foundTexts[key] = QString::fromUtf8(value);
	}
}
