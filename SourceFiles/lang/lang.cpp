#include "lang.h"

#include "langloader.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr ushort TagMarker = 0x10;
constexpr ushort TagMarkerSecond = 0x20;
constexpr ushort TagNumberBase = 0x20;
constexpr int TagMarkerLength = 4;

// The saved slot of a key whose text was empty when a language file first replaced it.
const char SavedEmpty[] = "{}";

// The texts language files put in place of the built-in ones, made when a file first stores one: a
// key none replaced reads its built-in text, which costs no start-up work. No lock: written only at
// start (before anything reads a text) and by the loader on the GUI thread.
struct StoredTexts {
	QString texts[LangKeyCount];
	// The built-in text of a replaced key, SavedEmpty when it had none.
	QString saved[LangKeyCount];
	bool replaced[LangKeyCount] = {};
};
std::unique_ptr<StoredTexts> Stored;

LangCommandSkipper CommandSkipper = nullptr;

bool isKey(LangKey key) {
	return key >= 0 && key < LangKeyCount;
}

} // namespace

LangString LangString::tag(LangTag tag, const QString &value) const {
	return replaceLangTag(*this, tag, value);
}

LangString lang(LangKey key) {
	if (!isKey(key)) {
		return LangString();
	}
	return (Stored && Stored->replaced[key]) ? Stored->texts[key] : builtInLangText(key);
}

LangString langBuiltIn(LangKey key) {
	if (!isKey(key)) {
		return LangString();
	}
	if (!Stored || !Stored->replaced[key]) {
		return builtInLangText(key);
	}
	const QString &saved = Stored->saved[key];
	return (saved == QLatin1String(SavedEmpty)) ? LangString() : saved;
}

bool LangFileLoader::storeLoadedText(LangKey key, const QString &text) {
	if (!isKey(key)) {
		return false;
	}
	markKeyFound(key);
	if (!Stored) {
		Stored = std::make_unique<StoredTexts>();
	}
	if (!Stored->replaced[key]) {
		const auto builtIn = builtInLangText(key);
		Stored->saved[key] = builtIn.isEmpty() ? QString::fromLatin1(SavedEmpty) : builtIn;
		Stored->replaced[key] = true;
	}
	Stored->texts[key] = text;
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

QString langSentKindText(int kind, const QString &senderName, bool outgoing, bool inGroup) {
	struct Wording {
		int kind;
		LangKey sent;
		LangKey received;
	};
	static const Wording wordings[] = {
		{ 2, lng_in_dlg_audio_sent, lng_in_dlg_audio_recv },
		{ 3, lng_in_dlg_photo_sent, lng_in_dlg_photo_recv },
		{ 4, lng_in_dlg_video_sent, lng_in_dlg_video_recv },
		{ 5, lng_in_dlg_file_sent, lng_in_dlg_file_recv },
		{ 7, lng_in_dlg_card_sent, lng_in_dlg_card_recv },
		{ 8, lng_in_dlg_vote_sent, lng_in_dlg_vote_recv },
		{ 9, lng_in_dlg_review_sent, lng_in_dlg_review_recv },
	};
	for (const auto &wording : wordings) {
		if (wording.kind == kind) {
			if (outgoing) {
				return lang(wording.sent);
			}
			return inGroup ? (senderName + lang(wording.received)) : QString(lang(wording.received));
		}
	}
	return QString();
}

bool nameTailEquals(const QByteArray &name, int32 from, int32 length, const char *literal, int32 literalLength) {
	if (length != literalLength || from < 0 || length < 0 || int64(from) + length > name.size()) {
		return false;
	}
	return !length || !std::memcmp(name.constData() + from, literal, size_t(length));
}
