// Search keys of list filters: trimmed, lower case and without diacritics, so that a query without
// accents finds an accented name.
#pragma once

#include "core/types.h"

#include <QChar>
#include <QString>

QString searchKeyForText(const QString &text);
QString removeDiacritics(const QString &text);
// The base letter of a letter with diacritics (or the ASCII form of a fullwidth letter or digit);
// the null character when the code has none.
QChar diacriticBaseChar(uint32 code);
