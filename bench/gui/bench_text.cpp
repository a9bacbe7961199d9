// Rich text layout over 10 000 generated chat messages, side by side with QTextLayout on the same
// display strings: setting a text, re-measuring at a new width, painting and hit tests.
#include "medianturns.h"

#include "core/settings.h"
#include "gui/emoji/emoji_config.h"
#include "gui/text/text.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_painter.h"
#include "gui/text/text_utilities.h"
#include "style/style.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// The number of generated messages; the benchmarks index the corpus up to it and divide their cost
// by it.
constexpr auto kMessages = 10000;
// BM_Measure and BM_QtRelayout count kMessages * 3 items, one for each of these widths, so the 3
// there has to follow the length of this list.
const int kWidths[] = { 320, 480, 720 };

// Parallel vectors: index i is the same message in all of them, so every message adds exactly one
// element to each.
struct Corpus {
	std::vector<QString> sources;
	std::vector<std::unique_ptr<Text>> texts; // set at the first width's minimum
	std::vector<QString> displays; // our display strings, emoji as one fixed-advance character
	std::vector<QVector<QTextLayout::FormatRange>> formats;
	std::vector<std::unique_ptr<QTextLayout>> layouts; // laid out at 480
	qint64 units = 0;
};

// Filled by the first call of corpus() and kept until the process ends, so that the benchmarks
// share one set of messages.
Corpus *TheCorpus = nullptr;

// Everything random comes from the caller's engine, so one seed gives the same corpus in every
// run. A draw added, removed or moved here changes the rest of this message and all later ones.
QString generateMessage(std::mt19937 &random) {
	static const QStringList latin = {
		"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "meeting", "tomorrow", "please",
		"review", "document", "project", "release", "build", "server", "thanks", "agreed", "later",
	};
	static const QStringList chinese = { "你好", "今天", "会议", "文件", "项目", "服务器", "谢谢", "明天" };
	static const QStringList rtl = { "שלום", "עולם", "مرحبا", "عالم", "كتاب" };
	static const QStringList links = {
		"example.com", "https://example.org/path/to/page?id=42", "(see docs.example.net/a_(b))",
		"www.example.co.uk/x", "http://localhost:8080/status",
	};
	static const QStringList tagged = { "@alice", "#release", "/start", "@bob_smith" };
	const auto pick = [&](const QStringList &list) {
		return list[int(random() % uint(list.size()))];
	};
	const auto percent = [&](int value) {
		return int(random() % 100) < value;
	};
	// Sixty messages in a hundred get a target of 1 to 40 units, thirty get 40 to 399 and ten get
	// 400 to 4095. The loop below checks the target only between words, so a message may run past
	// it.
	const auto kind = int(random() % 100);
	const auto targetLength = (kind < 60) ? (1 + int(random() % 40))
		: (kind < 90) ? (40 + int(random() % 360))
		: (400 + int(random() % 3696));
	// These are drawn once per message and the smaller chances in the loop once per word: a fifth
	// of the messages may hold links, and in those about three words in a hundred are followed by
	// one. A trait that is off draws nothing in the loop, because && stops before percent().
	const auto isChinese = percent(20);
	const auto isRtl = percent(3);
	const auto hasLink = percent(20);
	const auto hasTag = percent(10);
	const auto hasEmoji = percent(25);
	const auto hasCode = percent(5);
	QString result;
	while (result.size() < targetLength) {
		if (!result.isEmpty()) {
			result += (random() % 30 == 0) ? QChar('\n') : QChar(' ');
		}
		if (isChinese && percent(60)) {
			result += pick(chinese);
		} else if (isRtl && percent(40)) {
			result += pick(rtl);
		} else {
			result += pick(latin);
		}
		if (hasLink && percent(3)) {
			result += ' ' + pick(links);
		}
		if (hasTag && percent(3)) {
			result += ' ' + pick(tagged);
		}
		if (hasEmoji && percent(8)) {
			const auto which = int(random() % 4);
			if (which == 0) {
				result += emojiToText(emojiForCode(emojiPackCodePoint(0x1F600 + random() % 0x50)));
			} else if (which == 1) {
				// 0xD83CDFFB is the surrogate pair D83C DFFB, the first skin tone U+1F3FB, packed
				// into 32 bits; adding 0 to 4 reaches the five tones up to DFFF.
				result += emojiToText(emojiVariant(emojiForCode(emojiPackCodePoint(0x1F44D)), 0xD83CDFFBU + random() % 5));
			} else if (which == 2) {
				// A bare heart, with no variation selector after it.
				result += QString(QChar(0x2764));
			} else {
				// Two faces held together by a zero-width joiner.
				result += emojiToText(emojiForCode(emojiPackCodePoint(0x1F600))) + QChar(0x200D)
					+ emojiToText(emojiForCode(emojiPackCodePoint(0x1F60A)));
			}
		}
		if (hasCode && percent(4)) {
			result += percent(50) ? QStringLiteral(" `inline code` ") : QStringLiteral("\n```\nlet x = 1;\nreturn x;\n```\n");
		}
	}
	return result;
}

// Turns the styled and linked blocks into Qt format ranges. The offsets are those of
// originalText(), and they also fit the string of displayForQt, which keeps the length.
QVector<QTextLayout::FormatRange> formatsOf(const Text &text) {
	QVector<QTextLayout::FormatRange> result;
	const auto &blocks = text.blocks();
	const auto style = ensureTextStyle();
	for (auto i = 0; i < blocks.size(); ++i) {
		const auto block = blocks[i];
		// The end of a block is the start of the next, or the end of the text for the last: starts
		// 0, 10 and 25 in a text of 40 units give 0-10, 10-25 and 25-40.
		const auto end = (i + 1 < blocks.size()) ? blocks[i + 1]->from() : text.originalText().size();
		if (!block->flags() && !block->linkIndex()) {
			continue;
		}
		QTextLayout::FormatRange range;
		range.start = block->from();
		range.length = end - block->from();
		range.format.setFont(textFontForFlags(block->flags(), text.font())->qfont);
		if (block->linkIndex()) {
			range.format.setForeground(style->linkFg->color);
		}
		result.push_back(range);
	}
	return result;
}

// Gives Qt a string of the same length with each emoji as one em space. The first unit of an emoji
// block becomes U+2003, its other units zero-width spaces, and spaces stay as they are: a two-unit
// emoji with a space after it in its block becomes U+2003, U+200B, space. Replacing unit for unit
// is what keeps the ranges of formatsOf valid.
QString displayForQt(const Text &text) {
	auto result = text.originalText();
	const auto &blocks = text.blocks();
	for (auto i = 0; i < blocks.size(); ++i) {
		if (blocks[i]->type() != BlockTypeEmoji) {
			continue;
		}
		const auto end = (i + 1 < blocks.size()) ? blocks[i + 1]->from() : result.size();
		for (auto j = blocks[i]->from(); j < end; ++j) {
			result[j] = (j == blocks[i]->from()) ? QChar(0x2003) : (result[j] == QChar(' ') ? QChar(' ') : QChar(0x200B));
		}
	}
	return result;
}

// Breaks the text anew at this width, dropping the lines the layout had, and returns the number of
// lines. The lines are stacked by y, which hitQt later reads to find the line under a point.
int qtLayout(QTextLayout &layout, int width) {
	layout.beginLayout();
	auto lines = 0;
	qreal y = 0;
	while (true) {
		auto line = layout.createLine();
		if (!line.isValid()) {
			break;
		}
		// The width comes before the height is read: the line is filled with text only when its
		// width is set.
		line.setLineWidth(width);
		line.setPosition(QPointF(0, y));
		y += line.height();
		++lines;
	}
	layout.endLayout();
	return lines;
}

// The result has no lines yet; qtLayout has to run before it is drawn or hit. The wrap mode lets a
// word wider than the line, such as a long link, break inside.
std::unique_ptr<QTextLayout> makeLayout(const QString &display, const QVector<QTextLayout::FormatRange> &formats) {
	auto result = std::make_unique<QTextLayout>(display, st::normalFont->qfont);
	QTextOption option;
	option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
	result->setTextOption(option);
	result->setFormats(formats);
	return result;
}

// Builds the corpus on first use. The benchmarks call it before their timed loop, so the building
// is not measured. It needs the fonts and styles that main() sets up.
Corpus &corpus() {
	if (!TheCorpus) {
		TheCorpus = new Corpus();
		std::mt19937 random(20261216);
		auto &c = *TheCorpus;
		auto mismatches = 0;
		for (auto i = 0; i != kMessages; ++i) {
			c.sources.push_back(generateMessage(random));
			c.units += c.sources.back().size();
			auto text = std::make_unique<Text>(int32(st::msgMinWidth));
			text->setText(st::normalFont, c.sources.back(), _historyTextOptions);
			for (const auto width : kWidths) {
				// Counts the widths at which the measured height differs from the painted one; the
				// sum is printed with the corpus line.
				if (text->heightForWidth(width) != textPaintedHeight(*text, width)) {
					++mismatches;
				}
			}
			c.displays.push_back(displayForQt(*text));
			c.formats.push_back(formatsOf(*text));
			c.layouts.push_back(makeLayout(c.displays.back(), c.formats.back()));
			qtLayout(*c.layouts.back(), 480);
			// Moved last, since the lines above still read *text.
			c.texts.push_back(std::move(text));
		}
		qint64 memory = 0;
		for (const auto &text : c.texts) {
			memory += text->memoryUsage();
		}
		fprintf(stderr, "corpus: %d messages, %.1f units on average, %lld bytes per Text, "
			"%d measure/paint disagreements\n", kMessages, double(c.units) / kMessages,
			memory / kMessages, mismatches);
	}
	return *TheCorpus;
}

void perMessage(benchmark::State &state, int64_t messagesPerIteration) {
	state.SetItemsProcessed(state.iterations() * messagesPerIteration);
	// The rate is messages * 1e-6 times the iterations over the elapsed time, and kInvert turns it
	// into microseconds per message. Ten iterations of 10000 messages in 0.5 s give 10 * 0.01 /
	// 0.5 = 0.2, inverted 5.
	state.counters["us_per_msg"] = benchmark::Counter(double(messagesPerIteration) * 1e-6,
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Prepare(benchmark::State &state) {
	auto &c = corpus();
	for (auto _ : state) {
		for (const auto &source : c.sources) {
			TextEntities entities;
			benchmark::DoNotOptimize(parseTextEntities(source, entities, _historyTextOptions.flags));
		}
	}
	perMessage(state, kMessages);
}

void BM_SetText(benchmark::State &state) {
	auto &c = corpus();
	for (auto _ : state) {
		for (const auto &source : c.sources) {
			Text text(static_cast<int32>(st::msgMinWidth));
			text.setText(st::normalFont, source, _historyTextOptions);
			benchmark::DoNotOptimize(text.maxWidth());
		}
	}
	perMessage(state, kMessages);
}

void BM_QtFirstLayout(benchmark::State &state) {
	auto &c = corpus();
	for (auto _ : state) {
		// Display strings and formats come ready from the corpus, so finding links and styles is
		// no part of this time.
		for (auto i = 0; i != kMessages; ++i) {
			auto layout = makeLayout(c.displays[i], c.formats[i]);
			benchmark::DoNotOptimize(qtLayout(*layout, 480));
		}
	}
	perMessage(state, kMessages);
}

void BM_Measure(benchmark::State &state) {
	auto &c = corpus();
	for (auto _ : state) {
		for (const auto &text : c.texts) {
			for (const auto width : kWidths) {
				benchmark::DoNotOptimize(text->heightForWidth(width));
			}
		}
	}
	perMessage(state, kMessages * 3);
}

void BM_QtRelayout(benchmark::State &state) {
	auto &c = corpus();
	for (auto _ : state) {
		for (const auto &layout : c.layouts) {
			for (const auto width : kWidths) {
				benchmark::DoNotOptimize(qtLayout(*layout, width));
			}
		}
		// The widths end at 720, while BM_QtDraw and BM_QtHitTest take the shared layouts as laid
		// out at 480, so they are put back.
		for (const auto &layout : c.layouts) {
			qtLayout(*layout, 480);
		}
	}
	perMessage(state, kMessages * 3);
}

// Paints every message at 480 pixels into a 720 x 4000 picture, wrapping to the top when full;
// with a band only the lines meeting 200 pixels from the message top are painted.
template <typename Paint>
void paintAll(benchmark::State &state, Paint paint) {
	auto &c = corpus();
	QImage image(720, 4000, QImage::Format_ARGB32_Premultiplied);
	image.fill(Qt::white);
	// Declared after the image, so that it is destroyed before the image it paints on.
	QPainter p(&image);
	p.setPen(Qt::black);
	for (auto _ : state) {
		auto top = 0;
		for (auto i = 0; i != kMessages; ++i) {
			const auto height = c.texts[i]->heightForWidth(480);
			// A message takes at most 200 pixels of the picture: at top 3900 a height of 300
			// counts as 200, 4100 passes 4000, and the message goes to the top, over earlier ones.
			if (top + std::min(height, 200) > 4000) {
				top = 0;
			}
			paint(p, i, top);
			top += std::min(height, 200);
		}
	}
	perMessage(state, kMessages);
}

void BM_Paint(benchmark::State &state) {
	auto &c = corpus();
	paintAll(state, [&](QPainter &p, int i, int top) {
		c.texts[i]->draw(p, 0, top, 480, Qt::AlignLeft, 0, 200);
	});
}

void BM_QtDraw(benchmark::State &state) {
	auto &c = corpus();
	paintAll(state, [&](QPainter &p, int i, int top) {
		p.save();
		// The clip limits Qt to the same 200 pixels as the band in BM_Paint; save and restore keep
		// it from reaching the next message.
		p.setClipRect(0, top, 480, 200);
		c.layouts[i]->draw(&p, QPointF(0, top));
		p.restore();
	});
}

void BM_PaintElided(benchmark::State &state) {
	auto &c = corpus();
	paintAll(state, [&](QPainter &p, int i, int top) {
		c.texts[i]->paintElided(p, 0, top, 480, 2);
	});
}

// A hit test's first look at a line does the line's work once (ours shapes and keeps what the next
// look reads, Qt's works out the characters' attributes); later looks at the same lines read what
// the first kept. Each side is measured both ways, from a fresh layout and over lines hit before, and
// every pass hits the same points: a pass never depends on how many ran before it.
void hitOurs(const Corpus &c) {
	// Seeded on every call, so each pass repeats its points. hitQt uses the same seed and draws in
	// the same order, x then y, but takes y within its own layout's height.
	std::mt19937 random(7);
	for (const auto &text : c.texts) {
		// At least 1, as the height is a divisor below.
		const auto height = std::max(text->heightForWidth(480), 1);
		for (auto k = 0; k != 10; ++k) {
			const auto x = int(random() % 480), y = int(random() % uint(height));
			uint16 symbol = 0;
			bool after = false, upon = false;
			text->positionAt(symbol, after, upon, x, y, 480);
			TextLinkPtr link;
			bool inText = false;
			text->linkStateAt(link, inText, x, y, 480);
			benchmark::DoNotOptimize(symbol);
		}
	}
}

void hitQt(const Corpus &c) {
	std::mt19937 random(7);
	for (auto i = 0; i != kMessages; ++i) {
		auto &layout = *c.layouts[i];
		const auto height = std::max(int(layout.boundingRect().height()), 1);
		for (auto k = 0; k != 10; ++k) {
			const auto x = int(random() % 480), y = int(random() % uint(height));
			// Looked up twice, as hitOurs asks twice for each point, once for the position and
			// once for the link.
			for (auto j = 0; j != 2; ++j) {
				auto cursor = 0;
				for (auto l = 0; l != layout.lineCount(); ++l) {
					const auto line = layout.lineAt(l);
					// The lower edge is excluded, so a point on the border of two lines belongs to
					// the lower one. With no line found the cursor stays 0.
					if (y >= line.y() && y < line.y() + line.height()) {
						cursor = line.xToCursor(x);
						break;
					}
				}
				auto link = -1;
				for (const auto &range : c.formats[i]) {
					if (cursor >= range.start && cursor < range.start + range.length) {
						link = range.start;
					}
				}
				benchmark::DoNotOptimize(link);
			}
		}
	}
}

void BM_HitTestFirst(benchmark::State &state) {
	auto &c = corpus();
	for (auto _ : state) {
		// Dropping the kept lines is not timed, only the first look that has to shape them again.
		state.PauseTiming();
		for (const auto &text : c.texts) {
			forgetShapedLines(text.get());
		}
		state.ResumeTiming();
		hitOurs(c);
	}
	perMessage(state, kMessages);
}

void BM_QtHitTestFirst(benchmark::State &state) {
	auto &c = corpus();
	for (auto _ : state) {
		state.PauseTiming();
		for (const auto &layout : c.layouts) {
			// Laying out again gives fresh lines at 480, outside the timed part.
			qtLayout(*layout, 480);
		}
		state.ResumeTiming();
		hitQt(c);
	}
	perMessage(state, kMessages);
}

void BM_HitTest(benchmark::State &state) {
	auto &c = corpus();
	// An untimed pass over the same points, so that every timed pass meets lines already hit.
	hitOurs(c);
	for (auto _ : state) {
		hitOurs(c);
	}
	perMessage(state, kMessages);
}

void BM_QtHitTest(benchmark::State &state) {
	auto &c = corpus();
	hitQt(c);
	for (auto _ : state) {
		hitQt(c);
	}
	perMessage(state, kMessages);
}

// A message text of 15 MB beside one of 100 KB, as a message row prepares and lays out its text (the
// part it can show, its entities, the layout, a height), in turns (medianturns.h). The whole text
// took seconds and copies of its size.
void showMessageText(const QString &content) {
	// The text is cut to its shown part first, so the steps after it work on that part alone.
	const auto shown = stripInlineCommands(shownTextPart(content));
	TextEntities entities;
	parseTextEntities(shown, entities, _historyTextOptions.flags);
	Text text(static_cast<int32>(st::msgMinWidth));
	// The space is added at the end, so the entity offsets found in shown still hold.
	text.setTextWithEntities(st::msgFont, shown + QChar(' '), entities, _historyTextOptions);
	benchmark::DoNotOptimize(text.heightForWidth(480));
}

void BM_LongMessageText(benchmark::State &state) {
	const auto unit = QStringLiteral("lorem example.com ipsum a@b.org `code` see you ");
	// The unit has 47 characters, so this repeats it 2127 times (99969 characters) and the large
	// text 319148 times (14999956). The large one is about 150 times longer, and a ratio near 150
	// would mean that the cost follows the full length.
	const auto small = unit.repeated(100000 / unit.size());
	const auto large = unit.repeated(15000000 / unit.size());
	BenchTurns::medianRatioInTurns(state, [&] { showMessageText(large); }, [&] { showMessageText(small); });
}

BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtFirstLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtRelayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintElided)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTestFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtHitTestFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtHitTest)->Unit(benchmark::kMillisecond);
// Manual time is needed because medianRatioInTurns reports the time of the large step itself; the
// minimum time gives the medians more turns.
BENCHMARK(BM_LongMessageText)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);

} // namespace

// The application object comes first, as Qt needs it for fonts and text, and the styles are ready
// before any benchmark runs, since the corpus is built with st::normalFont.
int main(int argc, char **argv) {
	QApplication app(argc, argv);
	style::initResources();
	style::registerFonts();
	cSetRealScale(dbisOne);
	style::initStyles();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
