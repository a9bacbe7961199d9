// Cutting a long message text with entities into pieces at natural break points.
#pragma once

#include "core/types.h"
#include "gui/text/text_entity.h"

// Cuts the next piece of at most limit code points off leftText: the piece and its entities go to
// sendingText and sendingEntities, the rest stays in leftText and leftEntities (moved to start at
// 0). False, with nothing changed, when leftText is empty or limit is 0.
bool splitMessageText(QString &sendingText, TextEntities &sendingEntities, QString &leftText,
	TextEntities &leftEntities, int32 limit);
