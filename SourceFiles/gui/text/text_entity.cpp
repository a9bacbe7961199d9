#include "gui/text/text_entity.h"

#include "core/settings.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_utilities.h"

#include <QtEndian>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>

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
	// A host given as a dotted IPv4 address: groups as in domain (scheme, host, last part).
	QRegularExpression ipAddress = unicodeRegex(
		"(?<![\\w\\$\\-\\_%=\\.])(?:([a-zA-Z]+)://)?((?:(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){3}"
		"(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(?:\\:\\d+)?)(?![\\w\\-]|\\.\\d)");
	QRegularExpression mailName = QRegularExpression(QStringLiteral("[a-zA-Z\\-_\\.0-9]{1,256}$"));
	QRegularExpression mailStart = QRegularExpression(QStringLiteral("^[a-zA-Z\\-_\\.0-9]{1,256}\\@"));
	QRegularExpression topicTag = unicodeRegex("^#\\S{1,100}\\s");
	QRegularExpression mention = unicodeRegex("(^|[" PEXI_ENTITY_SEPARATORS "])@(\\S+)((\\s*)|$)");
	QRegularExpression botCommand = QRegularExpression(QString::fromUtf8(
		"(^|[" PEXI_ENTITY_SEPARATORS "])/[A-Za-z_0-9]{1,64}(@[A-Za-z_0-9]{5,32})?([\\W]|$)"));
	QRegularExpression preBlock = unicodeRegex(
		"(^|[" PEXI_MONO_SEPARATORS "])(````?)[\\s\\S]+?(````?)([" PEXI_MONO_SEPARATORS "]|$)");
	QRegularExpression inlineCode = unicodeRegex(
		"(^|[" PEXI_MONO_SEPARATORS "])(`)[^\\n]+?(`)([" PEXI_MONO_SEPARATORS "]|$)");

	Patterns() {
		for (auto pattern : { &domain, &schemeDomain, &ipAddress, &mailName, &mailStart, &topicTag, &mention,
				&botCommand, &preBlock, &inlineCode }) {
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
	while (matchOffset < len) {
		if (commandOffset <= matchOffset) {
			commandOffset = nextCommand(text, matchOffset);
		}
		const auto mPre = patterns().preBlock.match(text, matchOffset);
		const auto mCode = patterns().inlineCode.match(text, matchOffset);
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
			const auto after = commandEnd(text, commandOffset);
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
	if (text.isEmpty()) {
		return result;
	}
	const auto mono = (flags & 0x40) ? findMonospace(text, rich) : TextEntities();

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
	while (offset < len) {
		if (commandOffset <= offset) {
			commandOffset = nextCommand(text, offset);
		}
		auto mDomain = p.domain.match(text, matchOffset);
		const auto mExplicit = p.schemeDomain.match(text, matchOffset);
		const auto mIp = p.ipAddress.match(text, matchOffset);
		const auto mHashtag = (flags & 0x10) ? p.topicTag.match(text, matchOffset) : QRegularExpressionMatch();
		auto mMention = (flags & 0x08) ? p.mention.match(text, std::max(mentionSkip, matchOffset)) : QRegularExpressionMatch();
		const auto mBot = (flags & 0x20) ? p.botCommand.match(text, matchOffset) : QRegularExpressionMatch();

		auto domainStart = startOf(mDomain), domainEnd = endOf(mDomain);
		const auto explicitStart = startOf(mExplicit), explicitEnd = endOf(mExplicit);
		const auto hashtagStart = startOf(mHashtag), hashtagEnd = mHashtag.hasMatch() ? mHashtag.capturedEnd() - 1 : kNotFound;
		auto mentionStart = startOf(mMention), mentionEnd = endOf(mMention);
		auto botStart = startOf(mBot), botEnd = endOf(mBot);

		while (mMention.hasMatch()) {
			if (mMention.capturedLength(1) > 0) {
				++mentionStart;
			}
			mentionEnd = mMention.capturedEnd(2);
			const auto valid = startsMentionName(data + mentionStart + 1) && endsMentionName(data + mentionEnd - 1);
			if (valid) {
				break;
			}
			mentionSkip = mentionEnd;
			mMention = p.mention.match(text, std::max(mentionSkip, matchOffset));
			mentionStart = startOf(mMention);
			mentionEnd = endOf(mMention);
		}
		if (mBot.hasMatch()) {
			if (mBot.capturedLength(1) > 0) {
				++botStart;
			}
			// The character after the command is left out whole: one beyond the first plane is two
			// units, and ending between them lost every entity after it.
			botEnd -= int32(mBot.capturedLength(3));
		}
		if (!mDomain.hasMatch() && !mExplicit.hasMatch() && !mIp.hasMatch() && !mHashtag.hasMatch()
			&& !mMention.hasMatch() && !mBot.hasMatch()) {
			break;
		}
		if (explicitStart < domainStart) {
			domainStart = explicitStart;
			domainEnd = explicitEnd;
			mDomain = mExplicit;
		}
		// An address has no top domain to check; where a name starts there too, the address wins.
		auto byAddress = false;
		if (mIp.hasMatch() && startOf(mIp) <= domainStart) {
			domainStart = startOf(mIp);
			domainEnd = endOf(mIp);
			mDomain = mIp;
			byAddress = true;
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
			const auto after = commandEnd(text, commandOffset);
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
		const auto topDomainOk = byAddress || !scheme.isEmpty() || topDomains().contains(linkNameHash(topDomain));
		if (scheme.isEmpty() && offset + 1 < domainStart && data[domainStart - 1] == QChar('@')) {
			const auto name = text.midRef(offset, domainStart - 1 - offset);
			const auto mail = p.mailName.match(name);
			// The name runs up to the "@" itself: "$" would also take one that ends a line before it.
			if (mail.hasMatch() && mail.capturedEnd() == name.size()) {
				accept(EntityEmail, offset + mail.capturedStart(), domainEnd);
				continue;
			}
		}
		if (!schemeOk || !topDomainOk) {
			matchOffset = domainEnd;
			continue;
		}
		auto position = domainEnd;
		QVarLengthArray<int32, 16> brackets;
		for (; position < len; ++position) {
			auto ch = data[position];
			if (endsLink(ch)) {
				break;
			}
			if (mayEndLink(ch)) {
				auto runEnd = position + 1;
				while (runEnd < len && mayEndLink(data[runEnd])) {
					++runEnd;
				}
				if (runEnd >= len || endsLink(data[runEnd])) {
					break;
				}
				position = runEnd;
				ch = data[position];
			}
			if (isOpeningBracket(ch)) {
				brackets.push_back(position);
			} else if (const auto opener = closingBracketOpener(ch); !opener.isNull()) {
				if (brackets.isEmpty()) {
					break;
				}
				const auto openedAt = brackets.back();
				brackets.pop_back();
				if (data[openedAt] != opener) {
					position = openedAt;
					break;
				}
			}
		}
		if (position > domainEnd && data[domainEnd] != QChar('/') && data[domainEnd] != QChar('?')) {
			matchOffset = domainEnd;
			continue;
		}
		accept(EntityUrl, domainStart, position);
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
