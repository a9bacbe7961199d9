/*
 * Builds the recent emoji list on demand and turns it back into stored codes. The first
 * recentEmojiList() call takes the preloaded codes out of the settings, resolves them and appends
 * defaults; once the list has entries, later calls return it by reference. recentEmojiCodes() does
 * not trigger that build, so it hands back the preload as long as the list is empty.
 */
#include "gui/emoji/recent_emoji.h"

#include "gui/emoji/emoji_config.h"

#include <utility>

namespace {

// A new user's first page is topped up to this many entries.
constexpr auto kRecentPage = 42;

constexpr uint32 kDefaultRecent[] = {
	0x1F602, 0x1F618, 0x2764, 0x1F60D, 0x1F60A, 0x1F601, 0x1F44D, 0x263A, 0x1F614,
	0x1F604, 0x1F62D, 0x1F48B, 0x1F612, 0x1F633, 0x1F61C, 0x1F648, 0x1F609, 0x1F603,
	0x1F622, 0x1F61D, 0x1F631, 0x1F621, 0x1F60F, 0x1F61E, 0x1F605, 0x1F61A, 0x1F64A,
	0x1F60C, 0x1F600, 0x1F60B, 0x1F606, 0x1F44C, 0x1F610, 0x1F615,
};

} // namespace

RecentEmojiPack &recentEmojiList() {
	auto &recent = cRefRecentEmojis();
	if (!recent.isEmpty()) {
		return recent;
	}
	RecentEmojiPack result;
	const auto preload = std::exchange(cRefRecentEmojisPreload(), RecentEmojiPreload());
	for (const auto &[stored, count] : preload) {
		auto code = stored;
		// A two-unit code ending in U+FE0F is cut to its first unit: 0x2764FE0F becomes 0x2764,
		// the form looked up below.
		if (code <= 0xFFFFFFFFULL && (code & 0xFFFFULL) == 0xFE0FULL) {
			code = (code >> 16) & 0xFFFFULL;
		}
		const auto emoji = emojiForKey(code);
		if (!emoji) {
			continue;
		}
		// After that cut two stored codes can be equal, so an emoji with a postfix is added once
		// and keeps its first count.
		if (emoji->postfix) {
			auto known = false;
			for (const auto &entry : result) {
				if (emojiKeyOf(entry.first) == code) {
					known = true;
					break;
				}
			}
			if (known) {
				continue;
			}
		}
		result.push_back(qMakePair(emoji, count));
	}
	for (const auto codePoint : kDefaultRecent) {
		if (result.size() >= kRecentPage) {
			break;
		}
		const auto emoji = emojiForCode(emojiPackCodePoint(codePoint));
		if (!emoji || emoji == TwoSymbolEmoji) {
			continue;
		}
		auto known = false;
		for (const auto &entry : result) {
			if (entry.first == emoji) {
				known = true;
				break;
			}
		}
		if (!known) {
			result.push_back(qMakePair(emoji, ushort(1)));
		}
	}
	recent = result;
	return recent;
}

RecentEmojiPreload recentEmojiCodes() {
	const auto &recent = cRecentEmojis();
	if (recent.isEmpty()) {
		return cRecentEmojisPreload();
	}
	RecentEmojiPreload result;
	result.reserve(recent.size());
	for (const auto &[emoji, count] : recent) {
		result.push_back(qMakePair(emojiKeyOf(emoji), count));
	}
	return result;
}
