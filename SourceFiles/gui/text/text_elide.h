#pragma once

// Texts cut to a pixel width with "...", as the rich text layout measures them.

#include "style/style_core.h"

#include <QString>

namespace TextElide {

int measureRichText(const QString &text, const style::font &font);
QString elideTextLeft(const QString &text, int width, const style::font &font);
QString elideTextRight(const QString &text, int width, const style::font &font);
// keepFrom is the index of the last character that may go; every character after it is kept.
QString elideTextMiddle(const QString &text, int width, const style::font &font, int keepFrom);

} // namespace TextElide
