#pragma once

#include "core/settings.h"

// The recently used emoji (gRecentEmojis), built on first use from the stored codes
// (gRecentEmojisPreload, consumed) and topped up from a built-in list. Callers may change it in place.
RecentEmojiPack &recentEmojiList();
