#include "lang.h"

#include "langloader.h"

#include <cmath>
#include <cstring>

namespace {

constexpr ushort TagMarker = 0x10;
constexpr ushort TagMarkerSecond = 0x20;
constexpr ushort TagNumberBase = 0x20;
constexpr int TagMarkerLength = 4;

// The saved slot of a key whose text was empty when a language file first replaced it.
const char SavedEmpty[] = "{}";

// Both tables and their set-up live in this one unit, in this order: static initialisation builds
// the tables first and fills them afterwards, and exit destroys the saved table before the texts.
// Nothing else may read them during static initialisation. No lock: written only at start and by
// the loader on the GUI thread.
QString LangTexts[LangKeyCount];
QString LangSavedTexts[LangKeyCount];

LangCommandSkipper CommandSkipper = nullptr;

// Stores a text as the key's current text; the caller keeps key inside the table.
void setLangText(LangKey key, const QString &text) {
	LangTexts[key] = text;
}

// Every key gets its built-in text; the saved table stays empty, so langBuiltIn equals lang.
void initLangTexts() {
	for (int key = 0; key != LangKeyCount; ++key) {
		setLangText(LangKey(key), builtInLangText(LangKey(key)));
	}
}

const struct LangTextsInit {
	LangTextsInit() {
		initLangTexts();
	}
} LangTextsInitInstance;

bool isKey(LangKey key) {
	return key >= 0 && key < LangKeyCount;
}

} // namespace

LangString LangString::tag(LangTag tag, const QString &value) const {
	return replaceLangTag(*this, tag, value);
}

LangString lang(LangKey key) {
	return isKey(key) ? LangTexts[key] : LangString();
}

LangString langBuiltIn(LangKey key) {
	if (!isKey(key)) {
		return LangString();
	}
	const QString &saved = LangSavedTexts[key];
	if (saved == QLatin1String(SavedEmpty)) {
		return LangString();
	}
	return saved.isEmpty() ? LangTexts[key] : saved;
}

bool LangFileLoader::storeLoadedText(LangKey key, const QString &text) {
	if (!isKey(key)) {
		return false;
	}
	markKeyFound(key);
	QString &saved = LangSavedTexts[key];
	if (saved.isEmpty()) {
		saved = LangTexts[key].isEmpty() ? QString::fromLatin1(SavedEmpty) : LangTexts[key];
	}
	setLangText(key, text);
	return true;
}

void setLangCommandSkipper(LangCommandSkipper skipper) {
	CommandSkipper = skipper;
}

LangString replaceLangTag(const QString &text, LangTag tag, const QString &value) {
	const QChar *begin = text.constData();
	const QChar *end = begin + text.size();
	const ushort wanted = ushort(TagNumberBase + tag);
	for (const QChar *ch = begin; ch != end;) {
		if (ch->unicode() != TagMarker) {
			++ch;
			continue;
		}
		if (end - ch >= TagMarkerLength
			&& ch[1].unicode() == TagMarkerSecond
			&& ch[3].unicode() == TagMarker) {
			if (ch[2].unicode() == wanted) {
				const int at = int(ch - begin);
				QString result;
				result.reserve(text.size() - TagMarkerLength + value.size());
				result.append(begin, at);
				result.append(value);
				result.append(ch + TagMarkerLength, int(end - ch) - TagMarkerLength);
				return result;
			}
			ch += TagMarkerLength;
			continue;
		}
		const QChar *after = CommandSkipper ? CommandSkipper(ch, end, true) : ch;
		ch = (after > ch && after <= end) ? after : (ch + 1);
	}
	return text;
}

LangString langPluralText(LangKey form0, LangTag tag, double value) {
	const double down = std::floor(value);
	const bool whole = (down == std::ceil(value));
	int offset = 2;
	QString number;
	if (whole) {
		offset = (down == 0.) ? 0 : (down == 1.) ? 1 : 2;
		// Fixed notation with no fraction writes every whole number in decimal, however large.
		number = QString::number(down, 'f', 0);
		if (number == QLatin1String("-0")) {
			number = QStringLiteral("0");
		}
	} else {
		number = QString::number(value, 'g', 6);
	}
	int key = form0 + offset;
	while (key > form0 && lang(LangKey(key)).isEmpty()) {
		--key;
	}
	return replaceLangTag(lang(LangKey(key)), tag, number);
}

bool nameTailEquals(const QByteArray &name, int32 from, int32 length, const char *literal, int32 literalLength) {
	if (length != literalLength || from < 0 || length < 0 || int64(from) + length > name.size()) {
		return false;
	}
	return !length || !std::memcmp(name.constData() + from, literal, size_t(length));
}
