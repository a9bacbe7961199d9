// Scanning chat text for emoji and typed shortcuts, as the text layout and the inputs do for every
// character, beside a plain pass over the same text that only reads each character.

#include "gui/emoji/emoji_scan.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kTextUnits = 512 * 1024; // 1 MiB of UTF-16

// Chat-like text: English and Chinese words, digits and punctuation, about one emoji in twenty
// characters (faces, skin tones, flags, keycaps, families) and a few typed faces.
const QString &chatText() {
	static const QString result = [] {
		std::mt19937 random(20240611);
		const QStringList words = {
			"hello", "meeting", "tomorrow", "at", "10:30", "the", "report", "is", "ready,", "thanks!",
			"ok", "see", "you", "#42", "(draft)", "price:", "3.5", "http://example.com/a?b=1",
			QString::fromUtf8("你好"), QString::fromUtf8("明天"), QString::fromUtf8("开会"),
			QString::fromUtf8("谢谢"), QString::fromUtf8("收到"), QString::fromUtf8("好的"),
			":-)", "<3", ":like:", "8)",
		};
		QVector<QString> emoji;
		for (auto i = 0; i < kEmojiCount; i += 7) {
			emoji.push_back(emojiToText(&emojiTable[i]));
		}
		QString text;
		text.reserve(kTextUnits + 64);
		while (text.size() < kTextUnits) {
			if (random() % 8 == 0) {
				text += emoji[int(random() % uint32(emoji.size()))];
			} else {
				text += words[int(random() % uint32(words.size()))];
			}
			text += QChar(' ');
		}
		text.truncate(kTextUnits);
		return text;
	}();
	return result;
}

// What the text preparation does (the scan that replaceEmojiShortcuts runs): plain runs skipped,
// then at each opener an emoji, else a shortcut, else one unit; the scan goes over the text once and
// gives the finds one at a time.
void scanEmojiAndShortcuts(benchmark::State &state) {
	const auto &text = chatText();
	for (auto _ : state) {
		const auto begin = text.constData();
		const auto end = begin + text.size();
		auto found = 0;
		EmojiScan scan(begin, end);
		for (EmojiFind find; scan.next(find);) {
			++found;
		}
		benchmark::DoNotOptimize(found);
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(scanEmojiAndShortcuts)->Unit(benchmark::kMicrosecond);

// The baseline: one read of every unit.
void plainPass(benchmark::State &state) {
	const auto &text = chatText();
	for (auto _ : state) {
		const auto begin = text.constData();
		const auto end = begin + text.size();
		uint32 sum = 0;
		for (auto ch = begin; ch != end; ++ch) {
			sum += ch->unicode();
			benchmark::DoNotOptimize(sum);
		}
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(plainPass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
