/*
 * Runs Qt's text engine inside the shaper's own byte storage, so callers deal in indexes, plain
 * structs and TextFixed. Items come from the engine's own itemisation or are appended from the
 * caller's analysis; a text item must then be shaped before its glyphs are read, measured or
 * drawn. The methods share one engine, which holds the string, the items, their glyphs and a
 * single current font. What item() returns points into that engine's memory, so it cannot outlive
 * the shaper. Reordering and script lookup are static and need no engine.
 */
#include "gui/text/text_shaper.h"

#include <QPainter>

#include <private/qfixed_p.h>
#include <private/qfontengine_p.h>
#include <private/qtextengine_p.h>
#include <private/qunicodetools_p.h>

#include <new>

// item() hands out the engine's advances as TextFixed through a cast, without copying, so both
// types must have the same size.
static_assert(sizeof(TextFixed) == sizeof(QFixed), "TextFixed mirrors QFixed");
static_assert(sizeof(QCharAttributes) == 1, "character attributes are read as bytes");
static_assert(sizeof(QGlyphAttributes) == 1, "glyph attributes are read as bytes");

struct TextShaper::Private {
	Private(const QString &text, const QFont &font) : engine(text, font) {
	}

	QStackTextEngine engine;
};


namespace {

QScriptAnalysis toScriptAnalysis(const TextAnalysis &analysis) {
	QScriptAnalysis result;
	result.script = analysis.script;
	result.flags = analysis.object ? QScriptAnalysis::Object : QScriptAnalysis::None;
	result.bidiFlags = 0;
	result.bidiLevel = analysis.level;
	result.bidiDirection = QChar::DirL;
	return result;
}

// The byte layout of QCharAttributes matches the kChar* bits.
[[maybe_unused]] const bool kAttributesChecked = [] {
	QCharAttributes attributes;
	memset(&attributes, 0, sizeof(attributes));
	// The three bits together read as 0x01 | 0x08 | 0x10 = 0x19; a different bit-field layout
	// gives another byte. Where Q_ASSERT is compiled out, a mismatch shows only in the stored
	// constant.
	attributes.graphemeBoundary = 1;
	attributes.lineBreak = 1;
	attributes.whiteSpace = 1;
	uint8 byte = 0;
	memcpy(&byte, &attributes, 1);
	Q_ASSERT(byte == (kCharGraphemeBoundary | kCharLineBreak | kCharWhiteSpace));
	return byte == (kCharGraphemeBoundary | kCharLineBreak | kCharWhiteSpace);
}();

[[maybe_unused]] const bool kGlyphAttributesChecked = [] {
	QGlyphAttributes attributes;
	memset(&attributes, 0, sizeof(attributes));
	attributes.clusterStart = 1;
	attributes.dontPrint = 1;
	uint8 byte = 0;
	memcpy(&byte, &attributes, 1);
	Q_ASSERT(byte == (kGlyphClusterStart | kGlyphNotPrinted));
	return byte == (kGlyphClusterStart | kGlyphNotPrinted);
}();

} // namespace

TextShaper::TextShaper(const QString &text, const QFont &font, Qt::LayoutDirection direction) {
	// Checked here because Private is complete only in this file. If the engine outgrows the
	// storage, the build stops instead of the placement new writing past the array.
	static_assert(sizeof(Private) <= sizeof(_storage), "the engine fits the inline storage");
	const auto d = new (_storage) Private(text, font);
	if (direction != Qt::LayoutDirectionAuto) {
		d->engine.option.setTextDirection(direction);
	}
}

TextShaper::~TextShaper() {
	// Placement new has no matching delete: the engine is destroyed by hand, and its bytes go with
	// the shaper.
	d()->~Private();
}

TextShaper::Private *TextShaper::d() const {
	// The const_cast lets const methods reach an engine whose lookups take it as non-const.
	return std::launder(reinterpret_cast<Private *>(const_cast<unsigned char *>(_storage)));
}

void TextShaper::itemize() {
	d()->engine.itemize();
}

void TextShaper::setHasBidi(bool hasBidi) {
	d()->engine.layoutData->hasBidi = hasBidi;
}

void TextShaper::appendItem(int32 position, const TextAnalysis &analysis) {
	// An item's length is the distance to the next item's position, or to the end of the string
	// for the last one. Items at 0 and 5 in a string of 9 get lengths 5 and 4, so positions must
	// rise.
	d()->engine.layoutData->items.append(QScriptItem(position, toScriptAnalysis(analysis)));
}

int32 TextShaper::itemCount() const {
	const auto &engine = d()->engine;
	return engine.layoutData ? engine.layoutData->items.size() : 0;
}

int32 TextShaper::findItem(int32 position) const {
	return d()->engine.findItem(position);
}

int32 TextShaper::itemPosition(int32 index) const {
	return d()->engine.layoutData->items[index].position;
}

int32 TextShaper::itemLength(int32 index) const {
	return d()->engine.length(index);
}

bool TextShaper::itemIsObject(int32 index) const {
	return d()->engine.layoutData->items[index].analysis.flags == QScriptAnalysis::Object;
}

uint8 TextShaper::itemLevel(int32 index) const {
	return uint8(d()->engine.layoutData->items[index].analysis.bidiLevel);
}

void TextShaper::setItemLevel(int32 index, uint8 level) {
	d()->engine.layoutData->items[index].analysis.bidiLevel = level;
}

void TextShaper::setObjectWidth(int32 index, TextFixed width) {
	// Both types count 1/64 pixel, so the raw value passes unscaled: 10 pixels is 640 on each
	// side.
	d()->engine.layoutData->items[index].width = QFixed::fromFixed(width.raw());
}

void TextShaper::setFont(const QFont &font) {
	auto &engine = d()->engine;
	engine.fnt = font;
	// Without the reset the engine could go on using the font engine cached for the previous font.
	// Items already shaped keep their old glyphs, and glyph numbers belong to one font, so set
	// that font again before measuring or drawing them.
	engine.resetFontEngineCache();
}

void TextShaper::shape(int32 index) {
	auto &engine = d()->engine;
	if (!engine.layoutData->items[index].num_glyphs) {
		engine.shape(index);
	}
}

ShapedItem TextShaper::item(int32 index) const {
	auto &engine = d()->engine;
	const auto &si = engine.layoutData->items[index];
	ShapedItem result;
	result.position = si.position;
	result.length = engine.length(index);
	result.object = (si.analysis.flags == QScriptAnalysis::Object);
	result.level = uint8(si.analysis.bidiLevel);
	result.width = TextFixed::fromRaw(si.width.value());
	// An object has no glyphs to point at: its count stays 0, its pointers null, and its width is
	// the one given to setObjectWidth.
	if (!result.object) {
		const auto glyphs = engine.shapedGlyphs(&si);
		result.glyphCount = glyphs.numGlyphs;
		result.advances = reinterpret_cast<const TextFixed *>(glyphs.advances);
		result.glyphAttributes = reinterpret_cast<const uint8 *>(glyphs.attributes);
		result.logClusters = engine.logClusters(&si);
	}
	return result;
}

TextFixed TextShaper::glyphRightBearing(int32 index, int32 glyph) const {
	auto &engine = d()->engine;
	auto &si = engine.layoutData->items[index];
	const auto glyphs = engine.shapedGlyphs(&si);
	qreal right = 0.;
	engine.fontEngine(si)->getGlyphBearings(glyphs.glyphs[glyph], nullptr, &right);
	return TextFixed::fromReal(right);
}

const uint8 *TextShaper::charAttributes() const {
	return reinterpret_cast<const uint8 *>(d()->engine.attributes());
}

void TextShaper::draw(QPainter &p, QPointF position, int32 index, int32 glyphFrom, int32 glyphTo, int32 charFrom, int32 charTo) const {
	auto &engine = d()->engine;
	auto &si = engine.layoutData->items[index];
	const auto glyphs = engine.shapedGlyphs(&si);
	// The item's constructors are not exported: fill the inline-constructed one as they would.
	QTextItemInt item;
	item.glyphs = glyphs.mid(glyphFrom, glyphTo - glyphFrom);
	item.f = &engine.fnt;
	item.chars = engine.layoutData->string.unicode() + charFrom;
	item.num_chars = charTo - charFrom;
	item.fontEngine = engine.fontEngine(si);
	// Cluster entries are counted from the item's first character, while chars above is counted
	// from the string's. For an item at 10 and charFrom 12 this skips 2 entries.
	item.logClusters = engine.logClusters(&si) + (charFrom - si.position);
	item.ascent = si.ascent;
	item.descent = si.descent;
	// The inline-constructed item starts with zero width. Glyphs marked as not printed add nothing
	// to it, so underlines and other decorations span only what is shown.
	for (auto i = 0; i != item.glyphs.numGlyphs; ++i) {
		if (!item.glyphs.attributes[i].dontPrint) {
			item.width += item.glyphs.advances[i];
		}
	}
	if (si.analysis.bidiLevel % 2) {
		item.flags |= QTextItem::RightToLeft;
	}
	if (engine.fnt.underline()) {
		item.underlineStyle = QTextCharFormat::SingleUnderline;
		item.flags |= QTextItem::Underline;
	}
	if (engine.fnt.overline()) {
		item.flags |= QTextItem::Overline;
	}
	if (engine.fnt.strikeOut()) {
		item.flags |= QTextItem::StrikeOut;
	}
	p.drawTextItem(position, item);
}

void TextShaper::bidiReorder(int32 count, const uint8 *levels, int32 *visualOrder) {
	// Entry i of visualOrder receives the logical index shown at place i from the left: levels 0,
	// 1, 1, 0 give 0, 2, 1, 3. Both arrays need count elements.
	QTextEngine::bidiReorder(count, levels, visualOrder);
}

void TextShaper::initScripts(const QChar *text, int32 length, uint8 *scripts) {
	QUnicodeTools::initScripts(reinterpret_cast<const ushort *>(text), length, scripts);
}
