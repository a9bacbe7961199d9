// The characters at which list filters split a query into words.
#pragma once

#include <QRegularExpression>

// At sign, white space, hyphen, plus, brackets of all kinds, comma, full stop, colon, exclamation
// mark, underscore, semicolon, double quote, apostrophe and NUL.
const QRegularExpression &cWordSplit();
