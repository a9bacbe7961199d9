// Embedding levels of one paragraph of a Text (the bidirectional algorithm with explicit embeddings
// up to level 61). Emoji and reserved areas count as common separators.
#pragma once

#include "core/types.h"
#include "gui/text/text_shaper.h"

#include <QChar>

// Class of position i of the paragraph (0 <= i < length): the code unit's bidirectional class,
// or CS when objects[i] is set.
// Writes analysis[0..length).level; true when the paragraph needs visual reordering.
bool textBidiLevels(const QChar *text, const uint8 *objects, int32 length, bool rtl, TextAnalysis *analysis);
