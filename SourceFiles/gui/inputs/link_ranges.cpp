#include "gui/inputs/link_ranges.h"

#include "gui/text/text_entity.h"
#include "gui/text/text_utilities.h"

#include <QRegularExpression>

namespace {

// Where the link that goes on after the domain ends: before a character that ends links, before
// trailing punctuation, or before a bracket that closes nothing opened inside it.
int linkEnd(const QString &text, int from) {
	const auto length = text.size();
	QVector<int> brackets;
	auto p = from;
	while (p < length) {
		const auto ch = text.at(p);
		if (endsLink(ch)) {
			return p;
		} else if (mayEndLink(ch)) {
			auto after = p + 1;
			while (after < length && mayEndLink(text.at(after))) {
				++after;
			}
			if (after == length || endsLink(text.at(after))) {
				return p;
			}
			p = after;
			continue;
		}
		switch (ch.unicode()) {
		case '(': case '[': case '{': case '<':
			brackets.push_back(p);
			break;
		case ')': case ']': case '}': case '>': {
			if (brackets.isEmpty()) {
				return p;
			}
			const auto q = brackets.takeLast();
			const auto open = text.at(q).unicode();
			const auto matching = (ch == ')' && open == '(') || (ch == ']' && open == '[')
				|| (ch == '}' && open == '{') || (ch == '>' && open == '<');
			if (!matching) {
				return q;
			}
		} break;
		}
		++p;
	}
	return p;
}

} // namespace

LinkRanges findLinkRanges(const QString &text) {
	LinkRanges result;
	if (text.isEmpty()) {
		return result;
	}
	fillLinkSets();
	const auto &pattern = domainRegex();
	const auto length = text.size();
	auto offset = 0;
	auto matchOffset = 0;
	while (offset < length) {
		const auto match = pattern.match(text, matchOffset);
		if (!match.hasMatch()) {
			break;
		}
		const auto domainOffset = match.capturedStart();
		const auto domainEnd = match.capturedEnd();
		const auto protocol = match.captured(1).toLower();
		const auto topDomain = match.captured(3).toLower();
		const auto protocolValid = protocol.isEmpty() || linkSchemes().contains(linkNameHash(protocol));
		const auto topDomainValid = !protocol.isEmpty() || topDomains().contains(linkNameHash(topDomain));
		if (protocol.isEmpty() && domainOffset > offset + 1 && text.at(domainOffset - 1) == '@') {
			const auto mailName = text.mid(offset, domainOffset - offset - 1);
			if (mailNameRegex().match(mailName).hasMatch()) {
				// The domain of an e-mail address.
				offset = matchOffset = domainEnd;
				continue;
			}
		}
		if (!protocolValid || !topDomainValid) {
			offset = matchOffset = domainEnd;
			continue;
		}
		const auto p = linkEnd(text, domainEnd);
		if (p > domainEnd && text.at(domainEnd) != '/' && text.at(domainEnd) != '?') {
			// The domain runs on into other text: no link here, look again behind the domain.
			matchOffset = domainEnd;
			continue;
		}
		result.push_back({ domainOffset - 1, p - domainOffset + 2 });
		offset = matchOffset = p;
	}
	return result;
}

bool shiftLinkRanges(LinkRanges &links, int position, int charsRemoved, int charsAdded) {
	auto dropped = false;
	for (auto i = links.begin(); i != links.end();) {
		if (i->start + i->length <= position) {
			++i;
		} else if (i->start < position + charsRemoved) {
			i = links.erase(i);
			dropped = true;
		} else {
			i->start += charsAdded - charsRemoved;
			++i;
		}
	}
	return dropped;
}

QStringList linkRangeTexts(const LinkRanges &links, const QString &text) {
	QStringList result;
	result.reserve(links.size());
	for (const auto &link : links) {
		result.push_back(text.mid(link.start + 1, link.length - 2));
	}
	return result;
}
