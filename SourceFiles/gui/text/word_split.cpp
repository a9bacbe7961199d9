/*
 * Builds the word-splitting expression on the first call and shares it afterwards.
 */
#include "gui/text/word_split.h"

const QRegularExpression &cWordSplit() {
	static const QRegularExpression result(QStringLiteral("[\\@\\s\\-\\+\\(\\)\\[\\]\\{\\}\\<\\>\\,\\.\\:\\!\\_\\;\\\"\\'\\x{0}]"));
	return result;
}
