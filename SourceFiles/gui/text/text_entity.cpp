#include "gui/text/text_entity.h"

#include "core/settings.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_utilities.h"

#include <QtEndian>
#include <QVarLengthArray>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr auto kNotFound = std::numeric_limits<int32>::max();

// The separators allowed before and after an entity (the monospace patterns add "?").
#define PEXI_ENTITY_SEPARATORS "\\s\\.,:;<>|'\"\\[\\]\\{\\}`\\~\\!\\%\\^\\*\\(\\)\\-\\+=\\x10"
#define PEXI_MONO_SEPARATORS "\\s\\.,:;<>|'\"\\[\\]\\{\\}`\\~\\!\\?\\%\\^\\*\\(\\)\\-\\+=\\x10"

QRegularExpression unicodeRegex(const char *pattern) {
	return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

struct Patterns {
	QRegularExpression domain = unicodeRegex(
		"(?<![\\w\\$\\-\\_%=\\.])(?:([a-zA-Z]+)://)?((?:[A-Za-zА-Яа-яёЁ0-9\\-\\_]+\\.){1,10}([A-Za-zрф\\-\\d]{2,22})(\\:\\d+)?)");
	QRegularExpression schemeDomain = unicodeRegex(
		"(?<![\\w\\$\\-\\_%=\\.])(?:([a-zA-Z]+)://)((?:[A-Za-zА-ЯЁа-яё0-9\\-\\_]+\\.){0,5}([A-Za-zрф\\-\\d]{2,22})(\\:\\d+)?)");
	QRegularExpression mailName = QRegularExpression(QStringLiteral("[a-zA-Z\\-_\\.0-9]{1,256}$"));
	QRegularExpression mailStart = QRegularExpression(QStringLiteral("^[a-zA-Z\\-_\\.0-9]{1,256}\\@"));
	QRegularExpression topicTag = unicodeRegex("^#\\S{1,100}\\s");
	// A hashtag anywhere in a text: "#" after a separator and a word as a topic takes it (no
	// space, no other "#"), up to a space or the end. Groups 1 and 2 are the separators.
	QRegularExpression hashtag = unicodeRegex("(^|[" PEXI_ENTITY_SEPARATORS "])#[^\\s#]{1,100}(\\s|$)");
	// Where a mention starts; its name runs on to the next space.
	QRegularExpression mention = unicodeRegex("(^|[" PEXI_ENTITY_SEPARATORS "])@(?=\\S)");
	QRegularExpression space = unicodeRegex("\\s");
	QRegularExpression botCommand = QRegularExpression(QString::fromUtf8(
		"(^|[" PEXI_ENTITY_SEPARATORS "])/[A-Za-z_0-9]{1,64}(@[A-Za-z_0-9]{5,32})?([\\W]|$)"));
	QRegularExpression preBlock = unicodeRegex(
		"(^|[" PEXI_MONO_SEPARATORS "])(````?)[\\s\\S]+?(````?)([" PEXI_MONO_SEPARATORS "]|$)");
	QRegularExpression inlineCode = unicodeRegex(
		"(^|[" PEXI_MONO_SEPARATORS "])(`)[^\\n]+?(`)([" PEXI_MONO_SEPARATORS "]|$)");
	// The places where a block or a code span may open or close, and line breaks.
	QRegularExpression preOpener = unicodeRegex("(^|[" PEXI_MONO_SEPARATORS "])```");
	QRegularExpression preCloser = unicodeRegex("```(?=[" PEXI_MONO_SEPARATORS "]|$)");
	QRegularExpression codeOpener = unicodeRegex("(^|[" PEXI_MONO_SEPARATORS "])`");
	QRegularExpression codeCloser = unicodeRegex("`(?=[" PEXI_MONO_SEPARATORS "]|$)");
	QRegularExpression lineBreak = QRegularExpression(QStringLiteral("\\n"));

	Patterns() {
		for (auto pattern : { &domain, &schemeDomain, &mailName, &mailStart, &topicTag, &hashtag, &mention,
				&space, &botCommand, &preBlock, &inlineCode, &preOpener, &preCloser, &codeOpener, &codeCloser,
				&lineBreak }) {
			pattern->optimize();
		}
	}
};

#undef PEXI_ENTITY_SEPARATORS
#undef PEXI_MONO_SEPARATORS

const Patterns &patterns() {
	static const Patterns result;
	return result;
}

QSet<int32> &schemeSet() {
	static QSet<int32> result;
	return result;
}

QSet<int32> &domainSet() {
	static QSet<int32> result;
	return result;
}

const char *const kLinkSchemes[] = { "itmss", "http", "https", "ftp", "mv" };

const char *const kTopDomains[] = {
	"ac", "ad", "ae", "af", "ag", "ai", "al", "am", "an", "ao", "aq", "ar", "as", "at", "au", "aw", "ax", "az",
	"ba", "bb", "bd", "be", "bf", "bg", "bh", "bi", "bj", "bm", "bn", "bo", "br", "bs", "bt", "bv", "bw", "by",
	"bz", "ca", "cc", "cd", "cf", "cg", "ch", "ci", "ck", "cl", "cm", "cn", "co", "cr", "cu", "cv", "cx", "cy",
	"cz", "de", "dj", "dk", "dm", "do", "dz", "ec", "ee", "eg", "eh", "er", "es", "et", "eu", "fi", "fj", "fk",
	"fm", "fo", "fr", "ga", "gd", "ge", "gf", "gg", "gh", "gi", "gl", "gm", "gn", "gp", "gq", "gr", "gs", "gt",
	"gu", "gw", "gy", "hk", "hm", "hn", "hr", "ht", "hu", "id", "ie", "il", "im", "in", "io", "iq", "ir", "is",
	"it", "je", "jm", "jo", "jp", "ke", "kg", "kh", "ki", "km", "kn", "kp", "kr", "kw", "ky", "kz", "la", "lb",
	"lc", "li", "lk", "lr", "ls", "lt", "lu", "lv", "ly", "ma", "mc", "md", "me", "mg", "mh", "mk", "ml", "mm",
	"mn", "mo", "mp", "mq", "mr", "ms", "mt", "mu", "mv", "mw", "mx", "my", "mz", "na", "nc", "ne", "nf", "ng",
	"ni", "nl", "no", "np", "nr", "nu", "nz", "om", "pa", "pe", "pf", "pg", "ph", "pk", "pl", "pm", "pn", "pr",
	"ps", "pt", "pw", "py", "qa", "re", "ro", "ru", "rs", "rw", "sa", "sb", "sc", "sd", "se", "sg", "sh", "si",
	"sj", "sk", "sl", "sm", "sn", "so", "sr", "ss", "st", "su", "sv", "sx", "sy", "sz", "tc", "td", "tf", "tg",
	"th", "tj", "tk", "tl", "tm", "tn", "to", "tp", "tr", "tt", "tv", "tw", "tz", "ua", "ug", "uk", "um", "us",
	"uy", "uz", "va", "vc", "ve", "vg", "vi", "vn", "vu", "wf", "ws", "ye", "yt", "yu", "za", "zm", "zw",
	"arpa", "aero", "asia", "biz", "cat", "com", "coop", "info", "int", "jobs", "mobi", "museum", "name", "net",
	"org", "post", "pro", "tel", "travel", "xxx", "edu", "gov", "mil", "local",
	"xn--lgbbat1ad8j", "xn--54b7fta0cc", "xn--fiqs8s", "xn--fiqz9s", "xn--wgbh1c", "xn--node", "xn--j6w193g",
	"xn--h2brj9c", "xn--mgbbh1a71e", "xn--fpcrj9c3d", "xn--gecrj9c", "xn--s9brj9c", "xn--xkc2dl3a5ee0h",
	"xn--45brj9c", "xn--mgba3a4f16a", "xn--mgbayh7gpa", "xn--80ao21a", "xn--mgbx4cd0ab", "xn--l1acc",
	"xn--mgbc0a9azcg", "xn--mgb9awbf", "xn--mgbai9azgqp6j", "xn--ygbi2ammx", "xn--wgbl6a", "xn--p1ai",
	"xn--mgberp4a5d4ar", "xn--90a3ac", "xn--yfro4i67o", "xn--clchc0ea0b2g2a9gcd", "xn--3e0b707e",
	"xn--fzc2c9e2c", "xn--xkc2al3hye2a", "xn--mgbtf8fl", "xn--kprw13d", "xn--kpry57d", "xn--o3cw4h",
	"xn--pgbs0dh", "xn--j1amh", "xn--mgbaam7a8h", "xn--mgb2ddes", "xn--ogbpf8fl",
};

int32 startOf(const QRegularExpressionMatch &match) {
	return match.hasMatch() ? match.capturedStart() : kNotFound;
}

int32 endOf(const QRegularExpressionMatch &match) {
	return match.hasMatch() ? match.capturedEnd() : kNotFound;
}

int32 nextCommand(const QString &text, int32 from) {
	const auto data = text.constData();
	const auto size = int32(text.size());
	while (from < size && data[from].unicode() != InlineCommandChar) {
		++from;
	}
	return from;
}

// The end of a command that starts at commandOffset, or commandOffset when none does.
int32 commandEnd(const QString &text, int32 commandOffset) {
	const auto data = text.constData();
	return int32(skipInlineCommand(data + commandOffset, data + text.size(), true) - data);
}

QChar closingBracketOpener(QChar ch) {
	switch (ch.unicode()) {
	case ')': return QChar('(');
	case ']': return QChar('[');
	case '}': return QChar('{');
	case '>': return QChar('<');
	}
	return QChar();
}

bool isOpeningBracket(QChar ch) {
	const auto u = ch.unicode();
	return u == '(' || u == '[' || u == '{' || u == '<';
}

// A lone surrogate makes every expression refuse the text from any place before it: nothing is
// found in such a text.
bool hasLoneSurrogate(const QString &text) {
	const auto data = text.constData();
	const auto size = int32(text.size());
	for (auto i = 0; i < size; ++i) {
		if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
			++i;
		} else if (data[i].isSurrogate()) {
			return true;
		}
	}
	return false;
}

bool insidePair(const QString &text, int32 place) {
	return place > 0 && place < text.size() && text.at(place).isLowSurrogate() && text.at(place - 1).isHighSurrogate();
}

// A match of an expression from a place in a text without lone surrogates. The expressions would
// check the whole rest of the text for them at every search, which alone costs the square of the
// length; a place inside a surrogate pair matches nothing, as there.
QRegularExpressionMatch matchFrom(const QRegularExpression &expression, const QString &text, int32 place) {
	if (insidePair(text, place)) {
		return QRegularExpressionMatch();
	}
	return expression.match(text, place, QRegularExpression::NormalMatch,
		QRegularExpression::DontCheckSubjectStringMatchOption);
}

// The first match of an expression at or after a place, kept. What matches at a place does not
// depend on where the search began, so the match found from one place is the first from any place
// up to its start, and a search that found nothing needs no repeating further on: each expression
// runs over the text about once, however many entities come before its next match.
class NextMatch {
public:
	using Search = std::function<QRegularExpressionMatch(int32 place)>;

	NextMatch(const QRegularExpression &expression, const QString &text)
	: NextMatch([&expression, &text](int32 place) { return matchFrom(expression, text, place); }, text) {
	}
	// A search that answers as an expression's would.
	NextMatch(Search search, const QString &text)
	: _search(std::move(search))
	, _text(text) {
	}

	const QRegularExpressionMatch &from(int32 place) {
		if (insidePair(_text, place)) {
			// Nothing there, but perhaps further on.
			static const QRegularExpressionMatch none;
			return none;
		}
		if (_searched < 0 || place < _searched || (_match.hasMatch() && _match.capturedStart() < place)) {
			_match = _search(place);
			_searched = place;
		}
		return _match;
	}

	// Where that match starts, or the text's length.
	int32 startFrom(int32 place) {
		const auto &match = from(place);
		return match.hasMatch() ? int32(match.capturedStart()) : int32(_text.size());
	}

private:
	Search _search;
	const QString &_text;
	QRegularExpressionMatch _match;
	int32 _searched = -1;
};

// The units of the character at a place: a surrogate pair is one.
int32 charWidth(const QString &text, int32 at) {
	return (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate()) ? 2 : 1;
}

// The searches of the monospace expressions. A fence that never closes makes an expression try
// every later fence against the whole rest of the text (a block) or of the line (a code span);
// without the expression compiler 100 KB of "(`a" took a minute. Whether a fence can close is read
// from where the closing fences are instead, and the expression itself runs only from a fence
// that closes, with the same result.
class MonospaceSearch {
public:
	explicit MonospaceSearch(const QString &text)
	: _text(text)
	, _preOpeners(patterns().preOpener, text)
	, _codeOpeners(patterns().codeOpener, text)
	, _codeClosers(patterns().codeCloser, text)
	, _lineBreaks(patterns().lineBreak, text) {
	}

	// As patterns().preBlock.match(text, from).
	QRegularExpressionMatch block(int32 from) {
		const auto &opener = _preOpeners.from(from);
		if (!opener.hasMatch()) {
			return QRegularExpressionMatch();
		}
		// The shortest block: three backticks, a character, the closing fence. A later opener
		// needs a closing fence later still.
		const auto inner = int32(opener.capturedStart() + opener.capturedLength(1) + 3);
		if (inner >= _text.size() || lastBlockCloser() < inner + charWidth(_text, inner)) {
			return QRegularExpressionMatch();
		}
		return matchFrom(patterns().preBlock, _text, int32(opener.capturedStart()));
	}

	// As patterns().inlineCode.match(text, from).
	QRegularExpressionMatch code(int32 from) {
		for (auto place = from;;) {
			const auto &opener = _codeOpeners.from(place);
			if (!opener.hasMatch()) {
				return QRegularExpressionMatch();
			}
			const auto start = int32(opener.capturedStart());
			const auto fence = start + int32(opener.capturedLength(1));
			// At the very start the fence may also be the second backtick.
			if (codeCloses(fence) || (fence == 0 && _text.size() > 1 && _text.at(1) == QChar('`') && codeCloses(1))) {
				return matchFrom(patterns().inlineCode, _text, start);
			}
			place = start + 1;
		}
	}

private:
	// A span from this fence needs a character and a closing backtick before the line ends.
	bool codeCloses(int32 fence) {
		const auto inner = fence + 1;
		if (inner >= _text.size() || _text.at(inner) == QChar('\n')) {
			return false;
		}
		return _codeClosers.startFrom(inner + charWidth(_text, inner)) < _lineBreaks.startFrom(inner);
	}

	int32 lastBlockCloser() {
		if (_lastBlockCloser == kUnknown) {
			_lastBlockCloser = -1;
			const auto &closer = patterns().preCloser;
			for (auto match = matchFrom(closer, _text, 0); match.hasMatch();
				match = matchFrom(closer, _text, int32(match.capturedStart() + 1))) {
				_lastBlockCloser = int32(match.capturedStart());
			}
		}
		return _lastBlockCloser;
	}

	static constexpr auto kUnknown = -2;
	const QString &_text;
	NextMatch _preOpeners;
	NextMatch _codeOpeners;
	NextMatch _codeClosers;
	NextMatch _lineBreaks;
	int32 _lastBlockCloser = kUnknown;
};

// The end of an inline command at a place, kept for the next look at the same place.
class CommandEnds {
public:
	explicit CommandEnds(const QString &text)
	: _text(text) {
	}

	int32 at(int32 commandOffset) {
		if (commandOffset != _at) {
			_at = commandOffset;
			_end = commandEnd(_text, commandOffset);
		}
		return _end;
	}

private:
	const QString &_text;
	int32 _at = -1;
	int32 _end = -1;
};

// Where a link that goes on from a domain's end stops: trailing punctuation left out, brackets
// paired.
class LinkEnds {
public:
	explicit LinkEnds(const QString &text)
	: _data(text.constData())
	, _size(int32(text.size())) {
	}

	int32 from(int32 position) const {
		return scan(position, nullptr);
	}

	// Whether a link from there stops at once, found without the scan: a domain followed by anything
	// but "/" or "?" is no link when its link would go on, and a word of many such domains would
	// otherwise be scanned to its end from each of them.
	bool stopsAt(int32 position) {
		if (position >= _size || endsLink(_data[position])) {
			return true;
		}
		const auto ch = _data[position];
		if (mayEndLink(ch)) {
			const auto after = punctuationEnd(position);
			return after >= _size || endsLink(_data[after]);
		}
		if (isOpeningBracket(ch)) {
			return bracketStops(position);
		}
		return !closingBracketOpener(ch).isNull();
	}

private:
	enum class Opened : uchar {
		Unknown,
		Stops, // closed by a bracket of another kind: a scan from it stops there
		GoesOn,
	};

	int32 punctuationEnd(int32 position) const {
		auto result = position + 1;
		while (result < _size && mayEndLink(_data[result])) {
			++result;
		}
		return result;
	}

	// With opened, each bracket the scan opens is marked with how a scan from it would go: while
	// it is open, that scan goes as this one.
	int32 scan(int32 position, std::vector<Opened> *opened) const {
		QVarLengthArray<int32, 16> brackets;
		for (; position < _size; ++position) {
			auto ch = _data[position];
			if (endsLink(ch)) {
				break;
			}
			if (mayEndLink(ch)) {
				const auto after = punctuationEnd(position);
				if (after >= _size || endsLink(_data[after])) {
					break;
				}
				position = after;
				ch = _data[position];
			}
			if (isOpeningBracket(ch)) {
				brackets.push_back(position);
			} else if (const auto opener = closingBracketOpener(ch); !opener.isNull()) {
				if (brackets.isEmpty()) {
					break;
				}
				const auto openedAt = brackets.back();
				brackets.pop_back();
				const auto paired = (_data[openedAt] == opener);
				if (opened) {
					(*opened)[size_t(openedAt)] = paired ? Opened::GoesOn : Opened::Stops;
				}
				if (!paired) {
					position = openedAt;
					break;
				}
			}
		}
		if (opened) {
			for (const auto openedAt : brackets) {
				(*opened)[size_t(openedAt)] = Opened::GoesOn;
			}
		}
		return position;
	}

	bool bracketStops(int32 position) {
		if (_opened.empty()) {
			_opened.resize(size_t(_size), Opened::Unknown);
		}
		if (_opened[size_t(position)] == Opened::Unknown) {
			scan(position, &_opened);
		}
		return _opened[size_t(position)] == Opened::Stops;
	}

	const QChar *_data = nullptr;
	int32 _size = 0;
	std::vector<Opened> _opened;
};

// Monospace markup: fences removed, blocks moved onto lines of their own. Returns the entities
// of the code spans and blocks in the rewritten text.
TextEntities findMonospace(QString &text, bool rich) {
	TextEntities mono;
	QString newText;
	const auto len = int32(text.size());
	auto copied = 0;
	auto matchOffset = 0;
	auto commandOffset = rich ? 0 : len;
	auto accepted = false;
	MonospaceSearch search(text);
	NextMatch blocks([&](int32 place) { return search.block(place); }, text);
	NextMatch spans([&](int32 place) { return search.code(place); }, text);
	CommandEnds commands(text);
	while (matchOffset < len) {
		if (commandOffset <= matchOffset) {
			commandOffset = nextCommand(text, matchOffset);
		}
		const auto mPre = blocks.from(matchOffset);
		const auto mCode = spans.from(matchOffset);
		if (!mPre.hasMatch() && !mCode.hasMatch()) {
			break;
		}
		auto preStart = kNotFound, preEnd = kNotFound, codeStart = kNotFound, codeEnd = kNotFound;
		if (mPre.hasMatch()) {
			preStart = mPre.capturedStart() + (mPre.capturedLength(1) > 0 ? 1 : 0);
			preEnd = mPre.capturedEnd() - (mPre.capturedLength(4) > 0 ? 1 : 0);
		}
		if (mCode.hasMatch()) {
			codeStart = mCode.capturedStart() + (mCode.capturedLength(1) > 0 ? 1 : 0);
			codeEnd = mCode.capturedEnd() - (mCode.capturedLength(4) > 0 ? 1 : 0);
		}
		const auto pre = (preStart <= codeStart);
		const auto start = pre ? preStart : codeStart;
		const auto end = pre ? preEnd : codeEnd;
		const auto &match = pre ? mPre : mCode;
		if (start > commandOffset) {
			const auto after = commands.at(commandOffset);
			if (after > commandOffset && start < after) {
				matchOffset = commandOffset = after;
				continue;
			}
		}
		if (!accepted) {
			newText.reserve(len);
			accepted = true;
		}
		auto outerStart = start;
		auto outerEnd = end;
		auto innerStart = start + match.capturedLength(2);
		auto innerEnd = end - match.capturedLength(3);
		auto newlineBefore = false;
		auto newlineAfter = false;
		if (pre) {
			while (outerStart > 0 && isTextSpace(text.at(outerStart - 1), rich)
				&& !isLineBreak(text.at(outerStart - 1))) {
				--outerStart;
			}
			newlineBefore = (outerStart > 0) && !isLineBreak(text.at(outerStart - 1));
			for (auto i = innerStart; i < innerEnd; ++i) {
				if (isLineBreak(text.at(i))) {
					innerStart = i + 1;
					break;
				} else if (!isTextSpace(text.at(i), false)) {
					break;
				}
			}
			for (auto i = innerEnd; i > innerStart; --i) {
				if (isLineBreak(text.at(i - 1))) {
					innerEnd = i - 1;
					break;
				} else if (!isTextSpace(text.at(i - 1), false)) {
					break;
				}
			}
			while (outerEnd < len && isTextSpace(text.at(outerEnd), rich) && !isLineBreak(text.at(outerEnd))) {
				++outerEnd;
			}
			newlineAfter = (outerEnd < len) && !isLineBreak(text.at(outerEnd));
		}
		if (outerStart > copied) {
			newText.append(text.midRef(copied, outerStart - copied));
		}
		if (newlineBefore) {
			newText.append(QChar('\n'));
		}
		mono.push_back(TextEntity(pre ? EntityPre : EntityCode, int32(newText.size()), innerEnd - innerStart));
		newText.append(text.midRef(innerStart, innerEnd - innerStart));
		if (newlineAfter) {
			newText.append(QChar('\n'));
		}
		copied = matchOffset = outerEnd;
	}
	if (!newText.isEmpty()) {
		newText.append(text.midRef(copied));
		text = newText;
	}
	return mono;
}

} // namespace

int32 linkNameHash(const QString &lowerCaseName) {
	QVarLengthArray<ushort, 64> units(lowerCaseName.size());
	for (auto i = 0, size = int32(lowerCaseName.size()); i != size; ++i) {
		units[i] = qToLittleEndian(lowerCaseName.at(i).unicode());
	}
	return int32(crc32Hash(units.constData(), uint32(units.size() * sizeof(ushort))));
}

const QRegularExpression &domainRegex() {
	return patterns().domain;
}
const QRegularExpression &mailNameRegex() {
	return patterns().mailName;
}
const QRegularExpression &mailStartRegex() {
	return patterns().mailStart;
}
const QRegularExpression &topicTagRegex() {
	return patterns().topicTag;
}
const QRegularExpression &hashtagRegExp() {
	return patterns().hashtag;
}
const QRegularExpression &botCommandRegex() {
	return patterns().botCommand;
}

QSet<int32> &linkSchemes() {
	return schemeSet();
}

QSet<int32> &topDomains() {
	return domainSet();
}

void addLinkScheme(const QString &name) {
	schemeSet().insert(linkNameHash(name));
}

void addTopDomain(const QString &name) {
	domainSet().insert(linkNameHash(name));
}

void fillLinkSets() {
	if (!schemeSet().isEmpty() || !domainSet().isEmpty()) {
		return;
	}
	for (const auto name : kLinkSchemes) {
		addLinkScheme(QString::fromLatin1(name));
	}
	for (const auto name : kTopDomains) {
		addTopDomain(QString::fromLatin1(name));
	}
	addTopDomain(QString::fromUtf8("рф"));
}

TextEntities findTextEntities(QString &text, int32 flags, bool rich) {
	TextEntities result;
	if (text.isEmpty() || hasLoneSurrogate(text)) {
		return result;
	}
	const auto mono = (flags & 0x40) ? findMonospace(text, rich) : TextEntities();
	if (!mono.isEmpty() && hasLoneSurrogate(text)) {
		return mono;
	}

	fillLinkSets();
	const auto &p = patterns();
	const auto len = int32(text.size());
	const auto data = text.constData();
	auto offset = 0;
	auto matchOffset = 0;
	auto mentionSkip = 0;
	auto commandOffset = rich ? 0 : len;
	auto monoIndex = 0;
	auto monoTill = 0;
	const auto accept = [&](int32 type, int32 start, int32 end) {
		while (monoIndex < mono.size() && mono[monoIndex].offset <= start) {
			const auto &entity = mono[monoIndex++];
			result.push_back(entity);
			monoTill = std::max(monoTill, entity.offset + entity.length);
		}
		if (start >= monoTill) {
			result.push_back(TextEntity(type, start, end - start));
		}
		offset = matchOffset = end;
	};
	const auto none = QRegularExpressionMatch();
	NextMatch domains(p.domain, text);
	NextMatch explicitDomains(p.schemeDomain, text);
	NextMatch hashtags(p.topicTag, text);
	NextMatch mentions(p.mention, text);
	NextMatch spaces(p.space, text);
	NextMatch botCommands(p.botCommand, text);
	CommandEnds commands(text);
	LinkEnds links(text);
	// A mention from "@" to the end of its name, or kNotFound.
	struct Mention {
		int32 start = kNotFound;
		int32 end = kNotFound;
	};
	const auto mentionFrom = [&](int32 place) {
		const auto &match = mentions.from(place);
		if (!match.hasMatch()) {
			return Mention();
		}
		const auto at = int32(match.capturedStart() + match.capturedLength(1));
		return Mention{ at, spaces.startFrom(int32(match.capturedEnd())) };
	};
	while (offset < len) {
		if (commandOffset <= offset) {
			commandOffset = nextCommand(text, offset);
		}
		auto mDomain = domains.from(matchOffset);
		const auto mExplicit = explicitDomains.from(matchOffset);
		const auto mHashtag = (flags & 0x10) ? hashtags.from(matchOffset) : none;
		auto mention = (flags & 0x08) ? mentionFrom(std::max(mentionSkip, matchOffset)) : Mention();
		const auto mBot = (flags & 0x20) ? botCommands.from(matchOffset) : none;

		auto domainStart = startOf(mDomain), domainEnd = endOf(mDomain);
		const auto explicitStart = startOf(mExplicit), explicitEnd = endOf(mExplicit);
		const auto hashtagStart = startOf(mHashtag), hashtagEnd = mHashtag.hasMatch() ? mHashtag.capturedEnd() - 1 : kNotFound;
		auto botStart = startOf(mBot), botEnd = endOf(mBot);

		while (mention.start != kNotFound) {
			const auto valid = startsMentionName(data + mention.start + 1) && endsMentionName(data + mention.end - 1);
			if (valid) {
				break;
			}
			mentionSkip = mention.end;
			mention = mentionFrom(std::max(mentionSkip, matchOffset));
		}
		const auto mentionStart = mention.start, mentionEnd = mention.end;
		if (mBot.hasMatch()) {
			if (mBot.capturedLength(1) > 0) {
				++botStart;
			}
			// The character after the command is left out whole: one beyond the first plane is two
			// units, and ending between them lost every entity after it.
			botEnd -= int32(mBot.capturedLength(3));
		}
		if (!mDomain.hasMatch() && !mExplicit.hasMatch() && !mHashtag.hasMatch() && mentionStart == kNotFound
			&& !mBot.hasMatch()) {
			break;
		}
		if (explicitStart < domainStart) {
			domainStart = explicitStart;
			domainEnd = explicitEnd;
			mDomain = mExplicit;
		}

		auto type = EntityUrl;
		auto start = domainStart;
		auto end = domainEnd;
		if (mentionStart < hashtagStart && mentionStart < domainStart && mentionStart < botStart) {
			type = EntityMention;
			start = mentionStart;
			end = mentionEnd;
		} else if (hashtagStart < domainStart && hashtagStart < botStart) {
			type = EntityHashtag;
			start = hashtagStart;
			end = hashtagEnd;
		} else if (botStart < domainStart) {
			type = EntityBotCommand;
			start = botStart;
			end = botEnd;
		}
		if (start > commandOffset) {
			const auto after = commands.at(commandOffset);
			if (after > commandOffset && start < after) {
				offset = matchOffset = commandOffset = after;
				continue;
			}
		}
		if (type != EntityUrl) {
			accept(type, start, end);
			continue;
		}

		const auto scheme = mDomain.captured(1).toLower();
		const auto topDomain = mDomain.captured(3).toLower();
		const auto schemeOk = scheme.isEmpty() || linkSchemes().contains(linkNameHash(scheme));
		const auto topDomainOk = !scheme.isEmpty() || topDomains().contains(linkNameHash(topDomain));
		if (scheme.isEmpty() && offset + 1 < domainStart && data[domainStart - 1] == QChar('@')) {
			// The name runs up to the "@" itself: "$" would also take one that ends a line before it.
			const auto nameStart = std::max(offset, domainStart - 1 - 256);
			const auto name = text.midRef(nameStart, domainStart - 1 - nameStart);
			const auto mail = p.mailName.match(name);
			if (mail.hasMatch() && mail.capturedEnd() == name.size()) {
				accept(EntityEmail, nameStart + int32(mail.capturedStart()), domainEnd);
				continue;
			}
		}
		if (!schemeOk || !topDomainOk) {
			matchOffset = domainEnd;
			continue;
		}
		const auto goesOn = (domainEnd < len) && (data[domainEnd] == QChar('/') || data[domainEnd] == QChar('?'));
		if (goesOn) {
			accept(EntityUrl, domainStart, links.from(domainEnd));
		} else if (links.stopsAt(domainEnd)) {
			accept(EntityUrl, domainStart, domainEnd);
		} else {
			matchOffset = domainEnd;
		}
	}
	while (monoIndex < mono.size()) {
		result.push_back(mono[monoIndex++]);
	}
	return result;
}

QString parseTextEntities(QString text, TextEntities &entities, int32 flags) {
	cleanTextWithEntities(text, entities);
	if (flags) {
		entities = findTextEntities(text, flags, false);
	}
	if (cReplaceEmojis()) {
		text = replaceEmojiShortcuts(text, entities);
	}
	trimEntityText(text, entities);
	return text;
}
