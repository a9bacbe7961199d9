#pragma once

#include "core/settings.h"

// The recently used emoji (gRecentEmojis), built on first use from the stored codes
// (gRecentEmojisPreload, consumed) and topped up from a built-in list. Callers may change it in place.
RecentEmojiPack &recentEmojiList();
// The list as the user settings store it: the stored codes while the list was not built yet,
// otherwise the key and count of every entry in order.
RecentEmojiPreload recentEmojiCodes();
