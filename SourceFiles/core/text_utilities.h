#pragma once

#include "core/types.h"

#include <QChar>
#include <QString>

// Latin spelling of Russian, Ukrainian and Belarusian text; other characters pass unchanged.
QString cyrillicToLatin(const QString &text);
// One step of cyrillicToLatin: a letter pair (consumed = 2) or a single letter (consumed = 1).
QString cyrillicLetterToLatin(QChar letter, QChar next, int32 &consumed);

// What the same keys give on the other keyboard layout (US QWERTY and Russian, both ways).
QString switchKeyboardLayoutText(const QString &text);

// One field of a comma-separated line (RFC 4180): a field holding a comma, a double quote or a line
// break is wrapped in double quotes with its inner quotes doubled; any other field stays unchanged.
QString csvQuoteField(const QString &field);
// One field of an exported sheet, whose text may come from peers: as csvQuoteField, and a field a
// spreadsheet would take for a formula (starting with '=', '+', '-', '@', a tab or a carriage
// return) gets a leading apostrophe first, so that it is shown as text and never run.
QString csvExportField(const QString &field);

// A name from peers or the server without the explicit direction controls (embeddings, overrides
// and isolates, U+202A..U+202E and U+2066..U+2069): a name is shown inside other text (a chat
// list preview, a service line), where an override left open would turn the text after it around.
QString withoutDirectionControls(const QString &name);
