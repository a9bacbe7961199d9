// Message texts from peers: entities found and parsed, laid out at any width, painted, hit-tested
// and copied back out. The height predicted for a width is the height painted.
#include "fuzzsupport.h"

#include "core/settings.h"
#include "gui/emoji/emoji_config.h"
#include "gui/text/text.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_entity.h"
#include "gui/text/text_options.h"
#include "gui/text/text_split.h"
#include "style/style.h"

#include <QImage>
#include <QPainter>

// Runs once before any input: the styles, fonts and emoji table prepared here are process-wide,
// and the texts of every later input are laid out and painted with them.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startGui(argc, argv);
	style::initResources();
	style::registerFonts();
	cSetRealScale(dbisOne);
	style::initStyles();
	// The shared colours and fonts (texts' own colours among them) go with the application object
	// at exit, as in the program, not with their maps.
	style::stopManager();
	initEmojiTable();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	const auto choice = input.byte();
	// Odd widths from 1 (byte 0) to 511 (byte 255), so the width is never zero.
	const auto width = int(input.byte()) * 2 + 1;
	const auto minResize = (choice & 0x10) ? 30 : 0;
	const auto bytes = input.rest();
	// The UTF-16 branch halves the byte count, so an odd last byte is dropped, and unpaired
	// surrogates can reach the text code, which the UTF-8 decoder would have replaced.
	const auto source = (choice & 0x20)
		? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
		: QString::fromUtf8(bytes);
	if (source.size() > 4096) {
		return 0;
	}
	const TextParseOptions *options[] = { &_historyTextOptions, &_textPlainOptions, &_textNameOptions,
		&_defaultOptions };
	const auto &chosen = *options[choice % 4];

	TextEntities entities;
	const auto parsed = parseTextEntities(source, entities, chosen.flags);
	auto found = source;
	findTextEntities(found, chosen.flags, (choice & 0x40) != 0);
	{
		// Splitting consumes copies, because parsed and entities are still needed whole for the
		// layout below. The limit runs from 1 to 961: a low nibble of 5 gives 1 + 5 * 64 = 321.
		QString piece, left = parsed;
		TextEntities pieceEntities, leftEntities = entities;
		while (splitMessageText(piece, pieceEntities, left, leftEntities, 1 + (choice & 0x0F) * 64)) {
		}
	}
	stripInlineCommands(source);

	Text text(minResize);
	if (choice & 0x80) {
		text.setRichText(st::normalFont, source, chosen);
	} else {
		text.setTextWithEntities(st::normalFont, parsed, entities, chosen);
	}
	const auto measured = text.heightForWidth(width);
	// Below minResize the comparison is made at minResize: a width of 11 with a minimum of 30 is
	// painted at 30.
	const auto painted = textPaintedHeight(text, std::max(width, minResize));
	if (measured != painted) {
		Fuzz::fail("the height for a width differs from the height painted");
	}
	if (textPaintedHeight(text, text.maxWidth()) != text.minHeight()) {
		Fuzz::fail("the natural height differs from the height painted at the natural width");
	}

	// A measured height of 0 still gets one row, since QPainter cannot paint on a null image, and
	// 2000 rows cap the memory for tall texts.
	QImage canvas(std::max(width, 1), std::min(std::max(measured, 1), 2000), QImage::Format_ARGB32_Premultiplied);
	{
		QPainter painter(&canvas);
		text.draw(painter, 0, 0, width, Qt::AlignLeft, 0, -1, 0, 0xFFFF);
		text.paintElided(painter, 0, 0, width, 2);
	}
	text.linkAt(width / 2, measured / 2, width);
	uint16 symbol = 0;
	bool after = false, upon = false;
	text.positionAt(symbol, after, upon, width / 2, measured / 2, width);
	// The clamp comes before the cast, as a length of 65536 would otherwise wrap to 0.
	text.expandSelection(0, uint16(std::min(text.originalText().size(), 0xFFFF)), SelectWords);
	text.sourceText();
	text.sourceEntities();
	return 0;
}
