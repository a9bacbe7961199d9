#pragma once

#include <QString>
#include <QStringList>

// The Latin spelling that names are sorted and searched by: printable ASCII stays as it is, each
// Chinese character of U+4E00..U+9FA5 becomes all its readings (toneless, "u:" for u with
// diaeresis, "e^" for e with circumflex) one after the other, a few Chinese punctuation marks stay,
// and everything else is dropped. Stateless; safe on any thread.
class Pinyin {
public:
	static QString toPinyin(const QString &text);

	// U+4E00 through U+9FA5.
	static bool isHanzi(ushort unit);
	// The readings of one character in table order, each once; empty when it has none.
	static QStringList readings(ushort unit);
};
