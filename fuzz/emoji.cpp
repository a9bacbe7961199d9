// Emoji in texts from peers and in stored recent lists: read at every position, written back as
// text, shortcuts found, keys and picture names read.
#include "fuzzsupport.h"

#include "gui/emoji/emoji_config.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	// Done here, once per process, since the calls below run for each input and share this one
	// table.
	initEmojiTable();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	// Eight bytes go to the key before the text starts; bytes past the end of a short input count
	// as zero.
	const auto key = (quint64(input.number()) << 32) | input.number();
	const auto bytes = input.rest();
	const auto text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
	const auto begin = text.constData();
	const auto end = begin + text.size();
	for (auto at = begin; at < end;) {
		auto length = 0;
		if (const auto emoji = readEmojiAt(at, end, &length)) {
			// Zero has to be refused as well as too much: the loop advances by length, so an emoji
			// of length zero would keep it at the same place forever.
			if (length <= 0 || length > end - at) {
				Fuzz::fail("an emoji read past the text");
			}
			const auto written = emojiToText(emoji);
			auto again = 0;
			if (readEmojiAt(written.constData(), written.constData() + written.size(), &again) != emoji) {
				Fuzz::fail("an emoji written as text reads back as another");
			}
			emojiForKey(emojiKeyOf(emoji));
			emojiFromImageName(emojiImageName(emoji));
			at += length;
		} else {
			// One UTF-16 unit, not one character, so the second half of a surrogate pair is tried
			// as a start too.
			++at;
		}
	}
	// Unlike the loop above, a match is not skipped over: the search also starts inside a shortcut
	// just found. A null matchEnd counts as no match.
	for (auto at = begin; at < end; ++at) {
		const QChar *matchEnd = nullptr;
		uint32 code = 0;
		findEmojiShortcut(at, end, matchEnd, code);
		if (matchEnd && (matchEnd < at || matchEnd > end)) {
			Fuzz::fail("a shortcut ends outside the text");
		}
	}
	substituteEmoji(text, QStringLiteral("*"));
	emojiForKey(key);
	emojiFromImageName(text);
	return 0;
}
