// The rules that the phone, port and user-name fields keep their text to, as functions of the text
// and cursor after an edit, so the fields only apply the result.
#pragma once

#include <QString>
#include <QVector>

struct CorrectedText {
	QString text;
	int cursor = 0;
};

// "+" and at most four digits; digits that do not fit go to overflow, and then only the longest
// known calling code stays and its other digits lead the overflow.
struct CorrectedCallingCode {
	QString text;
	int cursor = 0;
	QString overflow;
};
CorrectedCallingCode correctCallingCode(const QString &now, int cursor);

// The group lengths of the national number for a chosen calling code; empty when the grouping
// table does not know exactly that code.
QVector<int> phonePartPattern(const QString &code);
// The mask of a pattern: each group a space and as many U+2212 as its length.
QString phonePartMask(const QVector<int> &pattern);
// At most 18 digits; with a pattern each group opens with a space (or a typed separator at its
// boundary) and separators inside a group are dropped; anything else is dropped.
CorrectedText correctPhonePart(const QString &now, int cursor, const QVector<int> &pattern);

// A whole international number: "+", the calling code and the groups of its pattern, at most 22
// digits; empty when neither a digit nor "+" was typed.
struct CorrectedPhoneNumber {
	QString text;
	int cursor = 0;
	QVector<int> pattern; // phoneNumberGroups of the digits
};
CorrectedPhoneNumber correctPhoneNumber(const QString &now, int cursor);
// The placeholder for a number's pattern: the calling code and a U+2212 per digit still to come;
// noNumber while no calling code is recognised.
QString phoneNumberPlaceholder(const QVector<int> &pattern, const QString &digits, const QString &noNumber);

// Digits of a port from 1 to 65535; an edit past 65535 is undone, zero gives an empty text.
CorrectedText correctPort(const QString &was, int wasCursor, const QString &now, int nowCursor);

// A user name without white space at its ends, at most 32 characters (33 with a leading '@').
CorrectedText correctUsername(const QString &now, int nowCursor);
