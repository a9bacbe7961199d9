// Layout of rich texts: parsing into blocks, the two line breakers, hit tests, selection, elision,
// source text round trips and the bidirectional levels.
#include "guitestsupport.h"
#include "core/settings.h"
#include "gui/emoji/emoji_config.h"
#include "gui/text/text.h"
#include "gui/text/text_bidi.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_entity.h"
#include "style/style.h"
#include "testsupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QThread>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

// Goes through the application's own emoji table instead of encoding the code point by hand, so
// the tests use the exact spelling that the parser works with.
QString emojiString(uint32 codePoint) {
	return emojiToText(emojiForCode(emojiPackCodePoint(codePoint)));
}

// "T(text)", "N", "E", "S" per block; flags as /f<hex>, links as @index.
QString describeBlocks(const Text &text) {
	QStringList parts;
	const auto &blocks = text.blocks();
	const auto &string = text.originalText();
	for (auto i = 0; i < blocks.size(); ++i) {
		const auto block = blocks[i];
		// A block stores only where it starts; it ends where the next one starts, and the last one
		// ends with the string. For "ab\ncd" the blocks start at 0, 2 and 3, so the texts come out
		// as mid(0, 2) and mid(3, 2).
		const auto end = (i + 1 < blocks.size()) ? blocks[i + 1]->from() : string.size();
		auto part = QString();
		switch (block->type()) {
		case BlockTypeNewline: part = "N"; break;
		case BlockTypeText: part = "T(" + string.mid(block->from(), end - block->from()) + ")"; break;
		case BlockTypeEmoji: part = "E"; break;
		case BlockTypeSkip: part = "S"; break;
		}
		if (block->flags()) {
			part += "/f" + QString::number(block->flags(), 16);
		}
		// Link numbers count from 1 and 0 means no link, so @1 in an expected row refers to the
		// first entry that describeLinks prints.
		if (block->linkIndex()) {
			part += "@" + QString::number(block->linkIndex());
		}
		parts.push_back(part);
	}
	return parts.join(' ');
}

QString describeLinks(const Text &text) {
	QStringList parts;
	for (const auto &link : text.links()) {
		// A link number can be in use while no link object was set for it. Printing such an entry
		// as "null" keeps the later entries at their places, so the position in this list still
		// matches the @ number in the blocks.
		parts.push_back(link ? (QString(link->type()) + ":" + link->text()) : QStringLiteral("null"));
	}
	return parts.join(' ');
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a matching _data slot
// runs once for each row which that one adds, with QFETCH reading the columns by name.
class TextTest : public QObject {
	Q_OBJECT

private slots:
	// Qt Test calls this once before the other slots and runs none of them if it fails. The tests
	// rely on it because fonts and text styles are used from the first one on.
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
	}

	// The flags column holds raw parse bits, so a row shows what the same kind of source gives
	// with a bit on or off. Display is the text after parsing, and the block offsets refer to it,
	// not to the source.
	void parses_data() {
		QTest::addColumn<QString>("source");
		QTest::addColumn<int>("flags");
		QTest::addColumn<QString>("display");
		QTest::addColumn<QString>("blocks");
		QTest::addColumn<QString>("links");

		const auto smile = emojiString(0x1F60A);
		const auto heart = QString(QChar(0x2764));
		QTest::newRow("trimmed") << "  \t hello \x01 " << 0 << "hello" << "T(hello)" << "";
		QTest::newRow("only trimmed") << " \t\r " << 1 << "" << "" << "";
		// This row and the next differ only in the lowest flag. Without it the line feed becomes a
		// space inside one text block; with it the line feed stays and gets a block of its own.
		QTest::newRow("line feed single line") << "ab\ncd" << 0 << "ab cd" << "T(ab cd)" << "";
		QTest::newRow("line feed multiline") << "ab\ncd" << 1 << "ab\ncd" << "T(ab) N T(cd)" << "";
		// A tab, a no-break space, an object replacement character and a soft hyphen each turn
		// into exactly one space, so the nine characters stay nine.
		QTest::newRow("spaces unified") << QString("a\tb") + QChar(0xA0) + "c" + QChar(0xFFFC) + "d" + QChar(0xAD) + "e" << 0
			<< "a b c d e" << "T(a b c d e)" << "";
		QTest::newRow("third mark dropped") << QString("e") + QChar(0x301) + QChar(0x302) + QChar(0x303) << 0
			<< QString("e") + QChar(0x301) + QChar(0x302) << QString("T(e") + QChar(0x301) + QChar(0x302) + ")" << "";
		// The high surrogate is followed by "b" and the low one comes after "b", so neither has a
		// partner and both are dropped.
		QTest::newRow("lone surrogates") << QString("a") + QChar(0xD83D) + "b" + QChar(0xDE00) << 0 << "ab" << "T(ab)" << "";
		// The space after the emoji belongs to the emoji's block, which is why the last text block
		// is T(you) and not T( you). The space before it stays with the text.
		QTest::newRow("emoji and space") << "hi " + smile + " you" << 0 << "hi " + smile + " you" << "T(hi ) E T(you)" << "";
		// The heart comes without its variation selector and parsing adds U+FE0F, so the display
		// text is one character longer than the source.
		QTest::newRow("emoji postfix") << "a" + heart + "b" << 0 << "a" + heart + QChar(0xFE0F) + "b" << "T(a) E T(b)" << "";
		QTest::newRow("link") << "see example.com/x now" << 3 << "see example.com/x now" << "T(see ) T(example.com/x)@1 T( now)" << "TextLink:example.com/x";
		QTest::newRow("hashtag and mention off") << "#tag @ann x" << 0x13 << "#tag @ann x" << "T(#tag)@1 T( @ann x)" << "HashtagLink:#tag";
		// The spaces around the fence are replaced by newlines, so the code stands on its own
		// line. Flag 40 is on the code's text block alone; the newline blocks carry none.
		QTest::newRow("pre in a line") << "word ```code``` next" << 0x43 << "word\ncode\nnext" << "T(word) N T(code)/f40 N T(next)" << "";
		QTest::newRow("inline code") << "a `b` c" << 0x43 << "a b c" << "T(a ) T(b)/f20 T( c)" << "";
		// The command takes link number 2 without setting a link object, so the address found
		// later gets 3 and the list starts with two nulls. Were the found link numbered 1 or 2, it
		// could answer for the command's text.
		QTest::newRow("command links") << inlineLinkStart(2) + "x" + inlineLinkEnd() + " example.com" << 7
			<< "x example.com" << "T(x)@2 T( ) T(example.com)@3" << "null null TextLink:example.com";
		QTest::newRow("command url") << inlineUrlLink("http://a.org", "here") << 5 << "here" << "T(here)@1" << "TextLink:http://a.org";
		// A skip block adds one "_" to the display text and a block of type S, so a text with a
		// skip is one character longer than what was typed.
		QTest::newRow("skip block") << "a" + inlineSkipBlock(10, 5) << 5 << "a_" << "T(a) S" << "";
		// The three command characters vanish from the display text and leave only flag 1 on the
		// text after them.
		QTest::newRow("bold command") << QString(QChar(0x10)) + QChar(1) + QChar(0x10) + "b" << 5 << "b" << "T(b)/f1" << "";
		// With flags 1 the link command is not carried out: its four characters come out as spaces
		// and no link number is set. The rows above that do act on commands have flags 5 or 7.
		QTest::newRow("commands plain") << "x" + inlineLinkStart(1) + "y" << 1 << "x    y" << "T(x    y)" << "";
	}

	void parses() {
		QFETCH(QString, source);
		QFETCH(int, flags);
		QFETCH(QString, display);
		QFETCH(QString, blocks);
		QFETCH(QString, links);
		TextParseOptions options{ flags, 0, 0, Qt::LayoutDirectionAuto };
		Text text;
		text.setText(st::normalFont, source, options);
		QCOMPARE(text.originalText(), display);
		QCOMPARE(describeBlocks(text), blocks);
		QCOMPARE(describeLinks(text), links);
	}

	void peerTextCarriesNoCommands() {
		// Outside text is stripped of command characters before it is laid out with command options.
		const auto peer = inlineUrlLink(QStringLiteral("file:///etc/passwd"), QStringLiteral("click"))
			+ inlineColorStart(255, 0, 0, 255) + QStringLiteral("red");
		Text text;
		text.setText(st::normalFont, stripInlineCommands(peer), _historyTextOptions);
		QVERIFY(!text.hasLinks());
		// The link list alone proves too little, because a block can carry a link number with no
		// link object behind it, as the "command links" row shows. So the blocks are checked one
		// by one as well.
		for (const auto block : text.blocks()) {
			QCOMPARE(int(block->linkIndex()), 0);
		}
	}

	void stopsAtWidthLimit() {
		Text text;
		QString source;
		for (auto i = 0; i != 2000; ++i) {
			source += QStringLiteral("word ") + emojiString(0x1F60A) + ' ';
		}
		text.setText(st::normalFont, source, _textNameOptions);
		// The source is well over 10 000 characters long, so a result under 2000 shows that layout
		// stopped early and did not merely clip the width.
		QVERIFY(text.originalText().size() < 2000);
		QVERIFY(text.maxWidth() > 4096);
		// The width passes 4096 before layout stops, so it may overshoot, but by less than half:
		// the upper bound is 6144.
		QVERIFY(text.maxWidth() < 4096 * 3 / 2);
	}

	// A text longer than the display limit (a 200 000-character message) is shown up to it and
	// ends with an ellipsis; one that ends at the limit has none.
	void longTextSaysItGoesOn_data() {
		QTest::addColumn<QString>("source");
		QTest::addColumn<bool>("cut");
		// Twelve characters repeated 16667 times make 200 004, far above the limit of 0x8000,
		// which is 32768.
		QTest::newRow("200 000 characters") << QStringLiteral("lorem ipsum ").repeated(16667) << true;
		QTest::newRow("one long word") << QString(200000, QChar('W')) << true;
		// The boundary case: 32768 characters fit completely, so no ellipsis may appear although
		// the limit is reached.
		QTest::newRow("exactly the limit") << QString(0x8000, QChar('W')) << false;
		QTest::newRow("under the limit") << QStringLiteral("short text") << false;
	}
	void longTextSaysItGoesOn() {
		QFETCH(QString, source);
		QFETCH(bool, cut);
		for (const auto options : { &_historyTextOptions, &_textPlainOptions }) {
			Text text;
			text.setText(st::normalFont, source, *options);
			const auto &shown = text.originalText();
			QCOMPARE(shown.endsWith(QChar(0x2026)), cut);
			// The one extra character is the ellipsis, which is added after the cut and does not
			// replace a character of the text.
			QVERIFY(shown.size() <= 0x8000 + 1);
			// When the text was cut, its last character is the ellipsis and not part of the
			// source, so it is taken off before the rest is compared as a prefix.
			QVERIFY(source.startsWith(cut ? shown.left(shown.size() - 1) : shown));
			QVERIFY(text.minHeight() > 0);
		}
	}

	// A message of 15 MB is laid out as fast as the part of it that can be shown, and the same.
	void longTextLaidOutForWhatIsShown() {
		const auto unit = QStringLiteral("lorem example.com ipsum a@b.org `code` ");
		const auto whole = unit.repeated(15000000 / unit.size());
		// A unit has 39 characters, so this makes 2564 units or 99 996 characters. That is still
		// well past the display limit, so both texts are cut at the same place and must come out
		// equal.
		const auto start = unit.repeated(100000 / unit.size());
		QElapsedTimer timer;
		timer.start();
		Text text;
		text.setText(st::normalFont, whole, _historyTextOptions);
		const auto elapsed = timer.elapsed();
		Text part;
		part.setText(st::normalFont, start, _historyTextOptions);
		QCOMPARE(text.originalText(), part.originalText());
		// The entity counts must match too: links or code found beyond the cut would show up here
		// even though the visible text is equal.
		QCOMPARE(text.sourceEntities().size(), part.sourceEntities().size());
		QVERIFY(text.originalText().endsWith(QChar(0x2026)));
		// The part takes milliseconds; the whole text took seconds (at native speed: the bound
		// grows under the emulator).
		QVERIFY2(elapsed < TestSupport::scaledMs(1500), qPrintable(QString::number(elapsed)));
	}

	// A text laid out a part at a time (here a few characters each) comes out as laid out in one
	// go: the same characters, blocks, links and sizes, also once the row sets its time's place.
	void laidOutInPartsAsInOne_data() {
		QTest::addColumn<QString>("source");
		QString links;
		for (auto i = 0; i != 1500; ++i) {
			// The number makes each address different, so the 1500 links are distinct and a mix-up
			// in their order would show in describeLinks.
			links += QStringLiteral("see https://e%1.example.com ").arg(i);
		}
		const auto unit = QStringLiteral("lorem example.com ipsum a@b.org `code` **bold** #tag\n");
		QTest::newRow("links") << links;
		QTest::newRow("cut at the shown length") << unit.repeated(100000 / unit.size());
		QTest::newRow("marks, emoji, lines and a fence") << QStringLiteral("a\n\n```\nfenced\n```\n")
			+ emojiString(0x1F60A) + QStringLiteral(" \u05e9\u05dc\u05d5\u05dd x") + QString(3, QChar(0x301)) + "  ";
		QTest::newRow("short") << QStringLiteral("hi");
	}
	void laidOutInPartsAsInOne() {
		QFETCH(QString, source);
		TextEntities entities;
		// Entities are found once and both layouts get the same prepared text and list, so a
		// difference can come only from laying out in parts.
		const auto prepared = parseTextEntities(source, entities, _historyTextOptions.flags);
		const auto width = 200;
		Text whole(width);
		whole.setTextWithEntities(st::normalFont, prepared + inlineSkipBlock(40, 12), entities, _historyTextOptions);
		// The parts version starts with an empty skip block of size 0 by 0, which is given its
		// real size after the layout is done. The whole version has 40 by 12 from the start, and
		// both have to end up the same.
		TextInParts inParts(st::normalFont, prepared + inlineSkipBlock(0, 0), entities, _historyTextOptions, width);
		auto parts = 1;
		// The callback answers true whenever it is asked, so layout pauses at each chance it gets
		// and the text is split as finely as possible. The call returns true once nothing is left,
		// and the counter starts at 1 to include that last call.
		while (!inParts.layOutSome([] { return true; })) {
			++parts;
		}
		QVERIFY(inParts.done());
		// A text under 1000 characters may be done in one call. A longer one must take more than
		// ten, or the comparison below would not test the pausing.
		QVERIFY2(prepared.size() < 1000 || parts > 10, qPrintable(QString::number(parts)));
		// The text is moved out of the helper, so this has to come after the check that layout is
		// done, and the helper's text is not used again below.
		Text text = std::move(inParts.text());
		// A text cut at the display limit may not end with a skip block. Setting a skip on a text
		// without one appends it, which would make a difference to the whole text that layout in
		// parts did not cause.
		if (!text.blocks().isEmpty() && text.blocks().back()->type() == BlockTypeSkip) {
			text.setTrailingSkip(40, 12);
		}
		QCOMPARE(text.originalText(), whole.originalText());
		QCOMPARE(describeBlocks(text), describeBlocks(whole));
		QCOMPARE(describeLinks(text), describeLinks(whole));
		// The block descriptions were compared first, and a failed comparison leaves the test, so
		// both lists have the same length here and the index stays in range for both.
		for (auto i = 0; i != text.blocks().size(); ++i) {
			// Raw widths are compared because rounding to pixels could hide a small difference
			// that adds up over a line.
			QCOMPARE(text.blocks()[i]->exactWidth().raw(), whole.blocks()[i]->exactWidth().raw());
		}
		QCOMPARE(text.maxWidth(), whole.maxWidth());
		QCOMPARE(text.minHeight(), whole.minHeight());
		// 100 is below the minimum width of 200 given to both texts, 300 is above it, and 1000
		// leaves room for longer lines.
		for (const auto at : { 100, 300, 1000 }) {
			QCOMPARE(text.heightForWidth(at), whole.heightForWidth(at));
			QCOMPARE(textPaintedHeight(text, at), textPaintedHeight(whole, at));
		}
	}

	// The measuring breaker (heightForWidth) and the painting breaker agree to the pixel.
	void lineBreakersAgree() {
		const auto smile = emojiString(0x1F60A);
		// The mix covers the cases where the breakers could part ways: words wider than some of
		// the lines, emoji next to each other, right-to-left text, text without spaces, a forced
		// line break and code.
		const QStringList words = {
			"a", "word", "longer", "example.com/path", QString(40, 'w'), smile, "中文字", QString::fromUtf8("שלום"),
			"@ann", "#tag", "x\ny", "`code`", smile + smile, "supercalifragilistic",
		};
		quint32 seed = 7;
		// A fixed seed gives the same word mixes on each run, so a failure can be repeated. The
		// unsigned product wraps at 32 bits by design, and the low 8 bits are dropped because in
		// such a generator they repeat after short periods.
		const auto next = [&] { seed = seed * 1664525 + 1013904223; return seed >> 8; };
		for (auto round = 0; round < 120; ++round) {
			QStringList parts;
			const auto count = 1 + next() % 30;
			for (auto i = 0u; i < count; ++i) {
				parts.push_back(words[int(next() % uint(words.size()))]);
			}
			// Message texts measure down to a minimum width; below it words are cut into pieces.
			const auto minResize = (round % 3 == 0) ? 0 : 30;
			Text text(minResize);
			text.setText(st::normalFont, parts.join(' '), _historyTextOptions);
			// In every fourth round the text ends with a skip, which may need a line of its own
			// when the last line has no room left for it.
			if (round % 4 == 0) {
				text.setTrailingSkip(30, 16);
			}
			for (const auto width : { 1, 37, 80, 133, 200, 320, 480 }) {
				const auto measured = text.heightForWidth(width);
				// Measuring takes the minimum width into account and painting is given the width
				// directly. With a minimum of 30, the height measured for width 1 must equal the
				// one painted at 30.
				const auto painted = textPaintedHeight(text, std::max(width, minResize));
				QVERIFY2(measured == painted, qPrintable(QString("%1 at %2: %3 vs %4").arg(parts.join(' ')).arg(width).arg(measured).arg(painted)));
			}
			// At its own maximum width the text wraps nowhere, so only its newlines make lines and
			// the height must be the minimum height.
			QCOMPARE(textPaintedHeight(text, text.maxWidth()), text.minHeight());
		}
	}

	// Texts of characters that take no width still paint a line; the prediction says so too.
	void oddTextsMeasureAsPainted_data() {
		QTest::addColumn<QString>("source");
		// Builds the string from single UTF-16 units, so that invisible characters and a surrogate
		// without its partner can be written, which a normal literal can't express readably.
		const auto u = [](std::initializer_list<char16_t> units) {
			QString result;
			for (const auto unit : units) {
				result += QChar(unit);
			}
			return result;
		};
		QTest::newRow("zero width space") << u({ 0x200B });
		QTest::newRow("U+FFF0") << u({ 0xFFF0 });
		QTest::newRow("U+FFF5") << u({ 0xFFF5 });
		QTest::newRow("zero width spaces") << u({ 0x200B, 0x200B, 0x200B });
		QTest::newRow("zero width joiner") << u({ 0x200D });
		QTest::newRow("byte order mark") << u({ 0xFEFF });
		QTest::newRow("right-to-left mark") << u({ 0x200F });
		QTest::newRow("soft hyphen") << u({ 0x00AD });
		QTest::newRow("combining accent") << u({ 0x0301 });
		QTest::newRow("variation selector") << u({ 0xFE0F });
		QTest::newRow("lone surrogate") << u({ 0xD83D });
		QTest::newRow("zero width after a line") << QString("a\n") + u({ 0x200B });
		QTest::newRow("zero width lines") << u({ 0x200B }) + "\n" + u({ 0x200B });
		QTest::newRow("zero width before a line") << u({ 0x200B }) + "\nab";
		QTest::newRow("word and zero width") << QString("word ") + u({ 0x200B });
		QTest::newRow("empty lines") << QString("a\n\n\nb");
		QTest::newRow("tabs before a backquote") << QString("a\t\t`");
		QTest::newRow("replacement, tabs, backquote") << u({ 0xFFFD }) + QString("a\t\t`");
		QTest::newRow("tabs after a backquote") << QString("`\t\ta");
		QTest::newRow("code, tabs, backquote") << QString("`a`\t\t`");
		QTest::newRow("replacement, code, tabs, backquote") << u({ 0xFFFD }) + QString("`a`\t\t`");
		// The spaces between two code pieces are a block without a word.
		QTest::newRow("code, shift-ins, code") << QString("`e`\x0f\x0f\x0f`o`");
		QTest::newRow("code, spaces, code") << QString("`e`   `o`");
		QTest::newRow("code, shift-ins, code") << QString("`e`\x0f\x0f\x0f`o`");
	}

	void oddTextsMeasureAsPainted() {
		QFETCH(QString, source);
		for (const auto options : { &_historyTextOptions, &_textPlainOptions, &_textNameOptions }) {
			// The same source goes in three ways: 0 as plain text, 1 with entities found
			// beforehand, 2 as rich text. They split a text into blocks differently, so each one
			// has its own odd cases.
			for (const auto way : { 0, 1, 2 }) {
				for (const auto minResize : { 0, 30 }) {
					Text text(minResize);
					if (way == 0) {
						text.setText(st::normalFont, source, *options);
					} else if (way == 1) {
						// As a message's text arrives: its entities found first.
						TextEntities entities;
						const auto parsed = parseTextEntities(source, entities, options->flags);
						text.setTextWithEntities(st::normalFont, parsed, entities, *options);
					} else {
						text.setRichText(st::normalFont, source, *options);
					}
					QCOMPARE(textPaintedHeight(text, text.maxWidth()), text.minHeight());
					// Narrow widths are tried pixel by pixel, since there one pixel can change the
					// breaks. From 64 on the step is 17, giving 81, 98 and so on up to exactly
					// 200.
					for (auto width = 1; width <= 200; width += (width < 64) ? 1 : 17) {
						QVERIFY2(text.heightForWidth(width) == textPaintedHeight(text, std::max(width, minResize)),
							qPrintable(QString("way %1, min %2, width %3: %4 against %5").arg(way).arg(minResize)
								.arg(width).arg(text.heightForWidth(width))
								.arg(textPaintedHeight(text, std::max(width, minResize)))));
					}
				}
			}
		}
	}

	// On plain left-to-right Latin text the line count matches QTextLayout's.
	void matchesQtLineCounts() {
		const auto &font = st::normalFont;
		const QString sample = QStringLiteral(
			"The quick brown fox jumps over the lazy dog while seven wizards quietly hex the jovial boxer "
			"near an old mill and a tall lighthouse.");
		// A minimum width of 1 keeps the widths below from being raised, so both layouts break at
		// the same width.
		Text text(1);
		text.setText(font, sample, _textPlainOptions);
		// A line is as high as the larger of the style's line height and the font's height. The
		// sample has no newline, emoji or skip, so dividing the total height by this gives the
		// number of lines.
		const auto height = std::max(int32(ensureTextStyle()->lineHeight), int(font->height));
		for (const auto width : { 90, 150, 230, 310, 470 }) {
			QTextLayout layout(sample, font->qfont);
			QTextOption option;
			// Breaks at word boundaries and inside a word only when the word alone is too wide,
			// which is the rule the application's breaker follows as well.
			option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
			layout.setTextOption(option);
			layout.beginLayout();
			auto lines = 0;
			while (true) {
				auto line = layout.createLine();
				if (!line.isValid()) {
					break;
				}
				// The width has to be set before the next line is created, because it decides how
				// much text this line takes and so where the next one starts.
				line.setLineWidth(width);
				++lines;
			}
			layout.endLayout();
			QCOMPARE(text.heightForWidth(width) / height, lines);
		}
	}

	void hitTests() {
		Text text;
		text.setText(st::normalFont, QStringLiteral("go to example.com now"), _defaultOptions);
		// The skip adds 40 pixels after the last word. The checks below use maxWidth() minus 40 as
		// the end of the real text and maxWidth() minus 10 as a point inside the skip.
		text.setTrailingSkip(40, st::normalFont->height);
		const auto width = 1000;
		const auto y = st::normalFont->height / 2;

		// Symbols grow from left to right along the line.
		auto previous = 0;
		for (auto x = 0; x < text.maxWidth() - 40; x += 2) {
			uint16 symbol = 0;
			bool after = false, upon = false;
			text.positionAt(symbol, after, upon, x, y, width);
			QVERIFY(upon);
			QVERIFY(symbol >= previous);
			previous = symbol;
		}
		uint16 symbol = 0;
		// The upon flag starts as true here, so the check fails if the call leaves it untouched
		// instead of clearing it.
		bool after = false, upon = true;
		text.positionAt(symbol, after, upon, text.maxWidth() - 10, y, width);
		QVERIFY(!upon);
		// A point far below the only line gives the position after the last character. The display
		// text includes the skip's "_", so that is 22 for a sentence of 21 characters.
		text.positionAt(symbol, after, upon, 5, 500, width);
		QCOMPARE(int(symbol), text.originalText().size());
		QVERIFY(!after && !upon);

		// The link answers over its glyphs; the skip area is not text.
		const auto linkX = st::normalFont->width(QStringLiteral("go to ")) + 5;
		TextLinkPtr link;
		bool inText = false;
		text.linkStateAt(link, inText, linkX, y, width);
		QVERIFY(link);
		QCOMPARE(link->text(), QStringLiteral("example.com"));
		QVERIFY(inText);
		// The link still holds the one found above, so this also checks that a miss clears both
		// results and doesn't keep the old ones.
		text.linkStateAt(link, inText, text.maxWidth() - 10, y, width);
		QVERIFY(!link);
		QVERIFY(!inText);
		QVERIFY(!text.linkAt(2, y, width));
	}

	// Hit tests and paints answer alike whether a line was shaped just before (by a paint or another
	// hit test) or not; a text set anew on the same object, or copied, is never answered from
	// another content's lines.
	void shapedLinesReused() {
		const auto width = 200;
		// Joins the results of both hit tests into one string, so two answers are compared at once
		// and a failure prints where they differ.
		const auto answer = [&](const Text &text, int x, int y) {
			uint16 symbol = 0;
			bool after = false, upon = false;
			text.positionAt(symbol, after, upon, x, y, width);
			TextLinkPtr link;
			bool inText = false;
			text.linkStateAt(link, inText, x, y, width);
			return QString("%1/%2/%3/%4/%5").arg(symbol).arg(after).arg(upon).arg(inText).arg(link ? link->text() : QString());
		};
		// Makes the grid from a text object of its own, so that measuring for it shapes nothing in
		// the text being tested. Steps of half a line height touch each line, and steps of 9
		// pixels give several points per word.
		const auto points = [&](const QString &string) {
			Text text;
			text.setText(st::normalFont, string, _defaultOptions);
			QVector<QPoint> result;
			for (auto y = 1; y < text.heightForWidth(width); y += st::normalFont->height / 2) {
				for (auto x = 0; x < width; x += 9) {
					result.push_back(QPoint(x, y));
				}
			}
			return result;
		};
		// Each answer from a text of its own: nothing shaped before.
		const auto cold = [&](const QString &string) {
			QStringList result;
			for (const auto point : points(string)) {
				Text text;
				text.setText(st::normalFont, string, _defaultOptions);
				result.push_back(answer(text, point.x(), point.y()));
			}
			return result;
		};
		const auto warm = [&](const Text &text) {
			QStringList result;
			for (const auto point : points(text.originalText())) {
				result.push_back(answer(text, point.x(), point.y()));
			}
			return result;
		};
		const auto painted = [&](const Text &text) {
			QImage image(width, 120, QImage::Format_ARGB32_Premultiplied);
			image.fill(Qt::white);
			QPainter p(&image);
			p.setPen(Qt::black);
			text.draw(p, 0, 0, width);
			return image;
		};

		const auto wrapped = QStringLiteral("please review example.com and the build server today, thanks");
		const auto coldWrapped = cold(wrapped);
		// Makes sure the grid really hits the link; otherwise the comparisons below could pass
		// without comparing a single link answer.
		QVERIFY(coldWrapped.join(' ').contains(QStringLiteral("example.com")));
		Text text;
		text.setText(st::normalFont, wrapped, _defaultOptions);
		const auto firstPaint = painted(text);
		QCOMPARE(painted(text), firstPaint);
		// The first pass runs right after a paint and the second right after other hit tests, the
		// two ways in which a line can have been shaped already.
		QCOMPARE(warm(text), coldWrapped);
		QCOMPARE(warm(text), coldWrapped);

		// One line each, at the same places, of different widths.
		const auto narrow = QStringLiteral("iiiiiiiiiiii"), wide = QStringLiteral("WWWWWWWWWWWW");
		const auto coldNarrow = cold(narrow), coldWide = cold(wide);
		// If both strings gave equal answers, an answer taken from the wrong text would go
		// unnoticed, so they must differ before the rest means anything.
		QVERIFY(coldNarrow != coldWide);
		text.setText(st::normalFont, narrow, _defaultOptions);
		QCOMPARE(warm(text), coldNarrow);
		text.setText(st::normalFont, wide, _defaultOptions);
		QCOMPARE(warm(text), coldWide);
		// The copy is made while the text holds the wide string, and the text is then set to the
		// narrow one. Each has to go on answering for its own content, so neither may read lines
		// kept for the other.
		const Text copy(text);
		text.setText(st::normalFont, narrow, _defaultOptions);
		QCOMPARE(warm(copy), coldWide);
		QCOMPARE(warm(text), coldNarrow);
	}

	// Paints and hit tests on the application's thread go to lines the text keeps from its last
	// width, and hit tests read what they kept of a line's shaping; on any other thread they walk
	// the blocks from the top and shape each time. Both answer alike, whatever widths the text was
	// laid out at before, and wherever the paint is placed.
	void keptLinesAnswerAsTheWalk() {
		const QStringList texts = {
			QStringLiteral("please review example.com and the build server today, thanks for the help"),
			QStringLiteral("first line\nsecond line that goes on and on past the width\n\nafter an empty one"),
			QStringLiteral("mixed \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD text and \u0645\u0631\u062D\u0628\u0627 words"),
			QStringLiteral("\u05E9\u05DC\u05D5\u05DD first, then latin words www.example.org/x and more"),
			emojiString(0x1F600) + QStringLiteral(" faces ") + emojiString(0x1F60A) + emojiString(0x1F44D)
				+ QStringLiteral(" between words @alice #release"),
			QStringLiteral("averyveryverylongwordwithoutanyplacetobreakitbutthewidthitself end"),
			QStringLiteral("\nstarts with a newline"),
		};
		const int widths[] = { 61, 137, 200, 480 };
		struct Answers {
			QStringList hits;
			QVector<QImage> paints;
		};
		// Every text at every width, in the order given; at each width the hit tests run twice, the
		// second time after enough other lines were shaped that the first pass's shaping is gone.
		const auto answers = [&](const QVector<int> &order) {
			Answers result;
			std::vector<std::unique_ptr<Text>> objects;
			for (const auto &string : texts) {
				objects.push_back(std::make_unique<Text>());
				objects.back()->setText(st::normalFont, string, _historyTextOptions);
			}
			std::vector<std::unique_ptr<Text>> others;
			// Shaping 100 other lines between the two passes pushes out what the first pass left,
			// so the second has to answer from what the texts themselves keep.
			for (auto i = 0; i != 100; ++i) {
				others.push_back(std::make_unique<Text>());
				others.back()->setText(st::normalFont, QStringLiteral("other line %1").arg(i), _historyTextOptions);
			}
			for (const auto width : order) {
				for (auto pass = 0; pass != 2; ++pass) {
					for (const auto &text : objects) {
						const auto height = text->heightForWidth(width);
						// The grid starts just outside the text and ends just past it, so points
						// above, below and beside the lines are compared as well.
						for (auto y = -1; y < height + 3; y += 3) {
							for (auto x = -2; x < width + 2; x += 7) {
								uint16 symbol = 0;
								bool after = false, upon = false;
								text->positionAt(symbol, after, upon, x, y, width);
								TextLinkPtr link;
								bool inText = false;
								text->linkStateAt(link, inText, x, y, width);
								result.hits.push_back(QString("%1/%2/%3/%4/%5").arg(symbol).arg(after).arg(upon)
									.arg(inText).arg(link ? link->text() : QString()));
							}
						}
					}
					for (const auto &other : others) {
						uint16 symbol = 0;
						bool after = false, upon = false;
						other->positionAt(symbol, after, upon, 5, 5, width);
					}
				}
				for (const auto &text : objects) {
					const auto height = text->heightForWidth(width);
					// The margins of 10 and 20 leave room for the paints placed at 5, 7, so the
					// text is compared at a position other than the image's corner.
					QImage image(width + 10, height + 20, QImage::Format_ARGB32_Premultiplied);
					image.fill(Qt::white);
					QPainter p(&image);
					p.setPen(Qt::black);
					text->draw(p, 5, 7, width, Qt::AlignLeft, 0, -1, 3, 20);
					text->draw(p, 5, 7, width, Qt::AlignRight, height / 2, height / 2 + 5);
					// The painter has to finish before the image is stored, since copying an image
					// that is still being painted on forces a full copy.
					p.end();
					result.paints.push_back(image);
				}
			}
			return result;
		};
		// Goes up through the four widths and then back to 137 and 61, so lines are also needed
		// for a width that was used earlier and replaced since.
		const QVector<int> order = { widths[0], widths[1], widths[2], widths[3], widths[1], widths[0] };
		Answers walked;
		const std::unique_ptr<QThread> thread(QThread::create([&] {
			walked = answers(order);
		}));
		thread->start();
		// The worker writes its results without a lock, so they may be read only after it has
		// finished. Waiting here also keeps the two runs from overlapping.
		QVERIFY(thread->wait(60000));
		// This run is on the application's thread, so it takes the path with kept lines, while the
		// worker's run took the one that walks the blocks.
		const auto kept = answers(order);
		QCOMPARE(kept.hits.size(), walked.hits.size());
		// Comparing one by one names the first answer that differs; the equal sizes checked above
		// keep the index in range.
		for (auto i = 0; i != kept.hits.size(); ++i) {
			QCOMPARE(kept.hits[i], walked.hits[i]);
		}
		QCOMPARE(kept.paints.size(), walked.paints.size());
		for (auto i = 0; i != kept.paints.size(); ++i) {
			QVERIFY2(kept.paints[i] == walked.paints[i], qPrintable(QString::number(i)));
		}
	}

	void selectsAndCopies() {
		Text text;
		text.setText(st::normalFont, QStringLiteral("hello big_world\nnext line"), _defaultOptions);
		const auto words = text.expandSelection(7, 8, SelectWords);
		// A selection is packed into 32 bits, the start in the upper 16 and the end in the lower
		// 16. Here it is 6 and 15, so mid(6, 9) gives "big_world": the underscore does not end a
		// word.
		QCOMPARE(text.originalText().mid(words >> 16, (words & 0xFFFF) - (words >> 16)), QStringLiteral("big_world"));
		const auto paragraph = text.expandSelection(2, 3, SelectParagraphs);
		QCOMPARE(int(paragraph >> 16), 0);
		// The paragraph ends at 15, the position of the newline, so the newline itself is not
		// selected.
		QCOMPARE(int(paragraph & 0xFFFF), 15);
		// The text has 25 characters, so 100 to 120 lies wholly behind it. Such a selection comes
		// back unchanged and no character is looked up.
		QCOMPARE(text.expandSelection(100, 120, SelectWords), (uint32(100) << 16) | 120);

		Text custom;
		custom.setTextWithEntities(st::normalFont, QStringLiteral("open this now"),
			{ TextEntity(EntityCustomUrl, 5, 4, QStringLiteral("http://x.org/a")), TextEntity(EntityBold, 10, 3) });
		// 0xFFFF as the end stands for the rest of the text. The address is put in after the
		// link's own text, so "this" at 5 is followed by it in brackets, while the last word keeps
		// its place after that.
		QCOMPARE(custom.sourceText(0, 0xFFFF, LinkExpandAll), QStringLiteral("open this ( http://x.org/a ) now"));
		QCOMPARE(custom.sourceText(0, 0xFFFF, LinkExpandNone), QStringLiteral("open this now"));
		const auto entities = custom.sourceEntities();
		QCOMPARE(entities.size(), 2);
		QCOMPARE(entities[0], TextEntity(EntityCustomUrl, 5, 4, QStringLiteral("http://x.org/a")));
		QCOMPARE(entities[1], TextEntity(EntityBold, 10, 3));

		Text found;
		found.setText(st::normalFont, QStringLiteral("at example.com"), _defaultOptions);
		// The visible text already is the whole address, so asking to expand shortened links adds
		// nothing.
		QCOMPARE(found.sourceText(0, 0xFFFF, LinkExpandShortened), QStringLiteral("at example.com"));
		QCOMPARE(found.sourceEntities(), TextEntities{ TextEntity(EntityUrl, 3, 11) });
	}

	void elisionRestoresBlocks() {
		Text text;
		const auto smile = emojiString(0x1F60A);
		text.setText(st::normalFont, QStringLiteral("one two three four five six seven eight nine ten ") + smile
			+ QStringLiteral(" eleven twelve example.com thirteen fourteen fifteen"), _defaultOptions);
		const auto before = text.blocks();
		QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::white);
		QPainter p(&image);
		for (const auto width : { 60, 90, 120, 150 }) {
			for (const auto lines : { 1, 2, 3 }) {
				text.paintElided(p, 0, 0, width, lines, Qt::AlignLeft, 0, -1, (lines == 2) ? 20 : 0);
				// Eliding works on the text's own blocks, so the same list must be back after each
				// paint. If a block changed for the ellipsis stayed behind, later layouts and hit
				// tests would be wrong.
				QCOMPARE(text.blocks(), before);
			}
		}
	}

	// A letter with hundreds of marks from a peer is one cluster wider than the text: painted in
	// lines or elided, nothing of it reaches past the text's right side.
	void markFloodStaysInside() {
		auto flood = QStringLiteral("ab Z");
		for (auto i = 0; i != 300; ++i) {
			flood += QChar(0x0489);
		}
		flood += QStringLiteral(" cd");
		Text text;
		text.setText(st::normalFont, flood, _defaultOptions);
		constexpr auto kWidth = 80;
		// The text is more than 320 pixels wide without wrapping, so ink would reach far beyond
		// the 80 allowed if it were not held back.
		QVERIFY(text.maxWidth() > 4 * kWidth);
		// Gives the rightmost column with a pixel that isn't pure white, or -1 when nothing was
		// painted.
		const auto inkRight = [](const QImage &image) {
			auto result = -1;
			for (auto y = 0; y != image.height(); ++y) {
				for (auto x = 0; x != image.width(); ++x) {
					if (image.pixel(x, y) != qRgb(255, 255, 255)) {
						result = std::max(result, x);
					}
				}
			}
			return result;
		};
		for (const auto lines : { 0, 1, 2 }) {
			// The image is six times as wide as the text's area, so ink that runs over is recorded
			// and not cut off by the image's own edge.
			QImage image(kWidth * 6, 200, QImage::Format_RGB32);
			image.fill(Qt::white);
			{
				QPainter p(&image);
				p.setPen(Qt::black);
				if (lines) {
					text.paintElided(p, 0, 0, kWidth, lines);
				} else {
					text.draw(p, 0, 0, kWidth);
				}
			}
			const auto right = inkRight(image);
			// A result of -1 fails too, because a blank image would otherwise count as staying
			// inside. Up to two pixels past the width are allowed, so the last column may be 81.
			QVERIFY2(right >= 0 && right < kWidth + 2, qPrintable(QString("%1 lines: ink up to x %2").arg(lines).arg(right)));
		}
	}

	void trailingSkip() {
		Text text;
		text.setText(st::normalFont, QStringLiteral("abc"), _defaultOptions);
		const auto width = text.maxWidth();
		text.setTrailingSkip(30, 10);
		const auto withSkip = text.maxWidth();
		QVERIFY(withSkip > width);
		const auto blocks = text.blocks();
		text.setTrailingSkip(30, 10);
		// Setting the same size again must keep the existing blocks and not build a new skip.
		QCOMPARE(text.blocks(), blocks);
		text.setTrailingSkip(50, 10);
		// A new size replaces the skip that is there. If it were added instead, the text would end
		// with two "_".
		QCOMPARE(text.originalText(), QStringLiteral("abc_"));
		text.removeTrailingSkip();
		QCOMPARE(text.originalText(), QStringLiteral("abc"));
		// Removing the skip has to bring back the width measured before it was first set, with
		// nothing of its 50 pixels left over.
		QCOMPARE(text.maxWidth(), width);
	}

	void copiesAndEmpty() {
		Text empty;
		empty.setText(st::normalFont, QString(), _defaultOptions);
		QCOMPARE(empty.maxWidth(), 0);
		QCOMPARE(empty.heightForWidth(10), 0);
		Text text;
		text.setText(st::normalFont, QStringLiteral("a\nb\n"), _textPlainOptions);
		const auto height = std::max(int32(ensureTextStyle()->lineHeight), int(st::normalFont->height));
		// The final newline ends the second line but does not open a third, so the height is that
		// of two lines.
		QCOMPARE(text.minHeight(), 2 * height);
		Text copy(text);
		QCOMPARE(copy.originalText(), text.originalText());
		QCOMPARE(copy.blocks().size(), text.blocks().size());
		// The blocks must be different objects: a copy that shared them would be changed or left
		// dangling when the first text is set anew or destroyed.
		QVERIFY(copy.blocks().front() != text.blocks().front());
		// Assigning to itself must not free the blocks it is about to copy. The next line then
		// replaces a filled text by an empty one.
		copy = copy;
		copy = empty;
		QVERIFY(copy.isEmpty());
	}

	// Levels has one digit per character: even ones run left to right, odd ones right to left.
	// Objects marks with 1 the characters that stand for an object such as an emoji, and reorder
	// is the function's return value.
	void bidiLevels_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("objects");
		QTest::addColumn<bool>("rtl");
		QTest::addColumn<QString>("levels");
		QTest::addColumn<bool>("reorder");

		QTest::newRow("latin") << "abc de" << "000000" << false << "000000" << false;
		// In a right-to-left paragraph the base level is 1, so Latin letters go up to the next
		// even level, 2.
		QTest::newRow("rtl base") << "abc" << "000" << true << "222" << true;
		QTest::newRow("hebrew in latin") << QString::fromUtf8("ab שלום cd") << "0000000000" << false << "0001111000" << true;
		// The object has no direction of its own. Standing between Hebrew letters on both sides it
		// takes theirs, so the word stays one run at level 1.
		QTest::newRow("object between hebrew") << QString::fromUtf8("של_ום") << "00100" << false << "11111" << true;
		// The digits after Arabic letters still run left to right, which puts them at level 2
		// inside the right-to-left run, while the space before them stays at 1.
		QTest::newRow("digits after arabic") << QString::fromUtf8("مم 12") << "00000" << false << "11122" << true;
	}

	void bidiLevels() {
		QFETCH(QString, text);
		QFETCH(QString, objects);
		QFETCH(bool, rtl);
		QFETCH(QString, levels);
		QFETCH(bool, reorder);
		QVector<uint8> marks;
		for (const auto ch : objects) {
			marks.push_back(ch == QChar('1') ? 1 : 0);
		}
		QVector<TextAnalysis> analysis(text.size());
		// The call fills the analysis while its return value is being compared, so the levels may
		// be read only after this line.
		QCOMPARE(textBidiLevels(text.constData(), marks.constData(), text.size(), rtl, analysis.data()), reorder);
		QString result;
		for (const auto &entry : analysis) {
			// One digit per level is enough here because the expected levels go no higher than 2.
			result.append(QChar('0' + entry.level));
		}
		QCOMPARE(result, levels);
	}

	void bidiEmbeddingCap() {
		// U+202B opens a right-to-left embedding and raises the level to the next odd one: 1, 3, 5
		// and so on. The 31st reaches 61, so the other half of the 62 must not raise it any
		// further.
		const auto text = QString(62, QChar(0x202B)) + QStringLiteral("a");
		QVector<uint8> marks(text.size(), 0);
		QVector<TextAnalysis> analysis(text.size());
		QVERIFY(textBidiLevels(text.constData(), marks.constData(), text.size(), false, analysis.data()));
		auto highest = 0;
		for (const auto &entry : analysis) {
			highest = std::max(highest, int(entry.level));
		}
		QVERIFY(highest <= 62);
		// The Latin letter inside the deepest embedding goes from 61 to 62 at most. The lower
		// bound shows that nesting really was followed up to the cap and not given up early.
		QVERIFY(highest >= 61);
	}
};

int main(int argc, char *argv[]) {
	// The application object has to exist before fonts, images and painters are used, and it makes
	// this thread the application's thread, which keptLinesAnswerAsTheWalk depends on.
	QApplication app(argc, argv);
	TextTest test;
	// The return value is the number of failed tests, so the process exits with 0 only when none
	// failed.
	return QTest::qExec(&test, argc, argv);
}
#include "tst_text.moc"
