// The web links of an editable text, kept as ranges between two searches: each range covers the
// link and one character on either side, so an edit touching a link or its ends drops it.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

struct LinkRange {
	int start = 0; // first character of the link - 1
	int length = 0; // link length + 2
};

inline bool operator==(const LinkRange &a, const LinkRange &b) {
	return a.start == b.start && a.length == b.length;
}

using LinkRanges = QVector<LinkRange>;

// The links of a plain text (images count as U+FFFC), in text order.
LinkRanges findLinkRanges(const QString &text);

// Keeps ranges in step with a change at position that removed and added characters: ranges
// before it stay, ranges after it move, ranges it touches are dropped. True when one was dropped.
bool shiftLinkRanges(LinkRanges &links, int position, int charsRemoved, int charsAdded);

// The text of each link.
QStringList linkRangeTexts(const LinkRanges &links, const QString &text);
