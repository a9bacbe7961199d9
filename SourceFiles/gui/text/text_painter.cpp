/*
 * Breaks a text into lines at a given width and paints them, tells what lies under a point or
 * measures the height, all through draw(). There walk() chooses the breaks, processLine() places
 * and shapes a line, and processItems() goes over its pieces in visual order. On the application's
 * thread breaks and shaped lines are kept per text and replayed, so forgetShapedLines() has to be
 * called when a text changes or goes. An elided paint walks anew and may swap a block of the text,
 * which is put back when its line is done.
 */
#include "gui/text/text_painter.h"

#include "core/settings.h"
#include "gui/emoji/emoji_sheet.h"
#include "gui/text/text_bidi.h"
#include "style/style.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

// Where the lines of a text break at one width: what the walk over its blocks hands each line, so
// that a paint or a hit test goes to its lines without walking the words above them.
struct TextKeptLine {
	int32 y = 0; // from the text's top
	int32 lineHeight = 0;
	// What the words leave of the text's width. It shifts the line for its alignment, and a
	// negative value marks a line wider than the room.
	TextFixed widthLeft;
	int32 lineStart = 0;
	int32 lineStartBlock = 0;
	int32 lineEnd = 0;
	int32 endBlockIndex = 0;
	int32 parStartBlock = 0;
	int32 parStart = 0;
	int32 parLength = 0;
	Qt::LayoutDirection parDirection = Qt::LeftToRight;
};

// What a hit test reads of a shaped line: its items, and the glyph advances and clusters of the
// items the line shows. Kept per text for its lines, they answer hit tests without shaping again,
// for a few bytes per character instead of a shaping engine.
struct TextFrozenItem {
	int32 position = 0;
	int32 length = 0;
	bool object = false;
	uint8 level = 0;
	TextFixed width;
	int32 glyphFrom = 0; // into the line's advances and attributes
	int32 glyphCount = 0;
	int32 clusterFrom = 0; // into the line's clusters
};

// A shaped line within its text: its place, its direction and the links whose hover changes its
// fonts.
struct TextLineShape {
	// from and end bound the shaped piece in the text, while lineStart counts from that piece. A
	// line at 40 shaped with two characters of context before it has from 38 and lineStart 2.
	int32 from = 0;
	int32 end = 0;
	int32 lineStart = 0;
	int32 lineLength = 0;
	int32 direction = 0;
	const ITextLink *hovered = nullptr;
	const ITextLink *pressed = nullptr;
	const style::textStyle *style = nullptr; // its link fonts

	bool samePlace(const TextLineShape &other) const {
		return from == other.from && end == other.end && lineStart == other.lineStart
			&& lineLength == other.lineLength && direction == other.direction;
	}
	bool operator==(const TextLineShape &other) const {
		return samePlace(other) && hovered == other.hovered && pressed == other.pressed && style == other.style;
	}
};

struct TextFrozenLine : TextLineShape {
	int32 firstItem = -1;
	int32 lastItem = -1;
	std::vector<TextFrozenItem> items;
	std::vector<TextFixed> advances;
	std::vector<uint8> attributes;
	std::vector<ushort> clusters;
};

struct TextKeptLineBreaks {
	int32 width = -1;
	Qt::LayoutDirection langDirection = Qt::LeftToRight; // what an automatic paragraph became
	// Of the text walked: a text is forgotten when it changes or goes, these only guard the indices.
	int32 blockCount = -1;
	int32 textLength = -1;
	// Holds the lines of the whole text, also those outside the painted part, so a record made
	// under one clip serves the next.
	std::vector<TextKeptLine> lines;
	std::vector<TextFrozenLine> frozen; // lines shaped at this width
};

namespace {

const TextLinkPtr &emptyLink() {
	static const TextLinkPtr result;
	return result;
}

const QString &ellipsisText() {
	static const QString result = QStringLiteral("...");
	return result;
}

bool isObjectBlock(const ITextBlock *block) {
	const auto type = block->type();
	return type == BlockTypeEmoji || type == BlockTypeSkip;
}

// Lines shaped lately, for the hit tests that follow a paint (or one another) on the same lines:
// shaping is the dearest part of a line. A line is named by its text, its place, its direction and
// the links whose hover changes its fonts; a text forgets its lines whenever its blocks or links
// change and when it goes. Only the application's thread keeps and reads them.
struct ShapedLineKey : TextLineShape {
	// An address, not an owner. Entries must be dropped by forget() when a text goes, or they
	// would answer for a new text built at the same place.
	const Text *text = nullptr;

	bool operator==(const ShapedLineKey &other) const {
		return text == other.text && TextLineShape::operator==(other);
	}
};

class ShapedLines {
public:
	static constexpr auto kLines = 64;

	TextShaper *find(const ShapedLineKey &key) {
		for (auto &entry : _entries) {
			if (entry.key == key) {
				entry.used = ++_clock;
				return entry.engine.get();
			}
		}
		return nullptr;
	}
	// Meant for a key that find() has just missed, as duplicates are not looked for. Growing the
	// list moves the owning pointers but not the engines, so a returned engine keeps its address
	// until its slot is reused or its text forgotten.
	TextShaper *store(const ShapedLineKey &key, std::unique_ptr<TextShaper> engine) {
		auto slot = _entries.end();
		if (_entries.size() < size_t(kLines)) {
			_entries.emplace_back();
			slot = _entries.end() - 1;
		} else {
			slot = std::min_element(_entries.begin(), _entries.end(), [](const Entry &a, const Entry &b) {
				return a.used < b.used;
			});
		}
		slot->key = key;
		slot->engine = std::move(engine);
		slot->used = ++_clock;
		return slot->engine.get();
	}
	// The breaks of the last width the text was laid out at; a text keeps them until it changes or
	// goes, so they cost a few words per line.
	TextKeptLineBreaks &lineBreaks(const Text *text) {
		// Makes an entry for a text not met before. Its block count of -1 matches no text, which
		// makes draw() walk the lines first.
		return _breaks[text];
	}
	void forget(const Text *text) {
		_breaks.remove(text);
		_entries.erase(std::remove_if(_entries.begin(), _entries.end(), [&](const Entry &entry) {
			return entry.key.text == text;
		}), _entries.end());
	}

private:
	struct Entry {
		ShapedLineKey key;
		std::unique_ptr<TextShaper> engine;
		uint64 used = 0;
	};
	std::vector<Entry> _entries;
	uint64 _clock = 0;
	QHash<const Text*, TextKeptLineBreaks> _breaks;
};

// Right after shaping, before the paint or hit test sets object widths and levels.
TextFrozenLine freezeLine(const TextShaper &engine, const ShapedLineKey &key) {
	TextFrozenLine result;
	static_cast<TextLineShape &>(result) = key;
	result.firstItem = engine.findItem(key.lineStart);
	result.lastItem = engine.findItem(key.lineStart + key.lineLength - 1);
	const auto count = engine.itemCount();
	result.items.resize(size_t(count));
	for (auto i = 0; i != count; ++i) {
		auto &item = result.items[size_t(i)];
		item.position = engine.itemPosition(i);
		item.length = engine.itemLength(i);
		item.object = engine.itemIsObject(i);
		item.level = engine.itemLevel(i);
		// Items that hold only context around the line were not shaped: they keep position, length
		// and level but no glyphs.
		if (i < result.firstItem || i > result.lastItem) {
			continue;
		}
		const auto shaped = engine.item(i);
		item.width = shaped.width;
		if (shaped.object) {
			continue;
		}
		// The items share one set of arrays. If the first has 5 glyphs for 6 characters, the next
		// starts at glyph 5 and cluster 6: advances and attributes go by glyph, clusters by
		// character.
		item.glyphFrom = int32(result.advances.size());
		item.glyphCount = shaped.glyphCount;
		item.clusterFrom = int32(result.clusters.size());
		result.advances.insert(result.advances.end(), shaped.advances, shaped.advances + shaped.glyphCount);
		result.attributes.insert(result.attributes.end(), shaped.glyphAttributes, shaped.glyphAttributes + shaped.glyphCount);
		result.clusters.insert(result.clusters.end(), shaped.logClusters, shaped.logClusters + shaped.length);
	}
	return result;
}

// Answers what a hit test asks of a shaping engine from a frozen line; the levels and object
// widths the hit test sets are its own, per call.
class FrozenShaper {
public:
	// Levels and widths are copied because processItems() overwrites them, and the frozen line
	// must stay as shaped for the next test. The line itself is borrowed and has to outlive this
	// object.
	explicit FrozenShaper(const TextFrozenLine &line) : _line(line) {
		for (const auto &item : line.items) {
			_levels.push_back(item.level);
			_widths.push_back(item.width);
		}
	}

	// Answers just the two positions that processItems() asks for, the line's first and last
	// character. In a line of one character they are the same.
	int32 findItem(int32 position) const {
		return (position == _line.lineStart) ? _line.firstItem
			: (position == _line.lineStart + _line.lineLength - 1) ? _line.lastItem
			: -1;
	}
	int32 itemPosition(int32 index) const {
		return _line.items[size_t(index)].position;
	}
	bool itemIsObject(int32 index) const {
		return _line.items[size_t(index)].object;
	}
	uint8 itemLevel(int32 index) const {
		return _levels[index];
	}
	void setItemLevel(int32 index, uint8 level) {
		_levels[index] = level;
	}
	void setObjectWidth(int32 index, TextFixed width) {
		_widths[index] = width;
	}
	void setFont(const QFont &font) {
		Q_UNUSED(font);
	}
	ShapedItem item(int32 index) const {
		const auto &item = _line.items[size_t(index)];
		ShapedItem result;
		result.position = item.position;
		result.length = item.length;
		result.object = item.object;
		result.level = _levels[index];
		result.width = _widths[index];
		if (!item.object) {
			result.glyphCount = item.glyphCount;
			result.advances = _line.advances.data() + item.glyphFrom;
			result.glyphAttributes = _line.attributes.data() + item.glyphFrom;
			result.logClusters = _line.clusters.data() + item.clusterFrom;
		}
		return result;
	}
	// Frozen lines serve hit tests only: a paint always has the shaped glyphs.
	void draw(QPainter &p, QPointF position, int32 index, int32 glyphFrom, int32 glyphTo, int32 charFrom, int32 charTo) const {
		Q_UNUSED(p); Q_UNUSED(position); Q_UNUSED(index); Q_UNUSED(glyphFrom); Q_UNUSED(glyphTo); Q_UNUSED(charFrom); Q_UNUSED(charTo);
		Q_ASSERT_X(false, "FrozenShaper::draw", "frozen lines are not painted");
	}

private:
	const TextFrozenLine &_line;
	QVarLengthArray<uint8, 16> _levels;
	QVarLengthArray<TextFixed, 16> _widths;
};

ShapedLines *gShapedLines = nullptr;

ShapedLines *shapedLines() {
	const auto app = QCoreApplication::instance();
	if (!app || QThread::currentThread() != app->thread()) {
		return nullptr;
	}
	if (!gShapedLines) {
		gShapedLines = new ShapedLines();
		// Freed while the fonts the engines hold are still there.
		qAddPostRoutine([] {
			delete gShapedLines;
			gShapedLines = nullptr;
		});
	}
	return gShapedLines;
}

// The first glyph of a cluster and the advance of the whole cluster.
TextFixed clusterAdvance(const ShapedItem &item, int32 glyph) {
	TextFixed result;
	// Runs up to the next glyph that starts a cluster and leaves out those not printed. With
	// cluster starts at glyphs 0, 1 and 3, a call for glyph 1 adds the advances of 1 and 2.
	for (auto g = glyph; g < item.glyphCount;) {
		if (!(item.glyphAttributes[g] & kGlyphNotPrinted)) {
			result += item.advances[g];
		}
		++g;
		if (g >= item.glyphCount || (item.glyphAttributes[g] & kGlyphClusterStart)) {
			break;
		}
	}
	return result;
}

} // namespace

// Needed whenever a text's blocks or links change: kept lines hold block indices and positions,
// and a replay with old ones could reach past the new blocks.
void forgetShapedLines(const Text *text) {
	// Texts change on the application's thread; one that another thread uses never had lines kept.
	if (gShapedLines && QCoreApplication::instance()
		&& QThread::currentThread() == QCoreApplication::instance()->thread()) {
		gShapedLines->forget(text);
	}
}

TextPainter::TextPainter(QPainter *p, const Text *t) : _p(p), _t(t), _blocks(t->_blocks) {
}

// A block's end is the next block's start, and the last one runs to the end of the text. Positions
// are 16 bits wide, so they reach 65535 at most.
uint16 TextPainter::blockEnd(int32 index) const {
	return (index + 1 < _blocks.size()) ? _blocks[index + 1]->from() : uint16(_t->_text.size());
}

// Link indices count from 1: index 3 gives the link at place 2, and 0 means no link. An index
// beyond the list also gives null.
const TextLinkPtr *TextPainter::blockLink(const ITextBlock *block) const {
	const auto index = block->linkIndex();
	return (index > 0 && index <= _t->_links.size()) ? &_t->_links[index - 1] : nullptr;
}

// The members set beforehand tell what a call is for: _p for a paint, _lookupLink or _getSymbol
// for a lookup, none of them for measuring. yFrom and yTo count from top, and a negative yTo means
// no lower limit. The selection ends before selectedTo.
void TextPainter::draw(int32 left, int32 top, int32 w, style::align align, int32 yFrom, int32 yTo,
		uint16 selectedFrom, uint16 selectedTo) {
	if (_t->_text.isEmpty() || _blocks.isEmpty()) {
		return;
	}
	_blocksSize = _blocks.size();
	ensureTextStyle();
	if (_p) {
		_p->setFont(_t->_font->qfont);
		_originalPen = _p->pen();
	}
	_x = TextFixed::fromInt(left);
	_y = top;
	_yFrom = yFrom + top;
	_yTo = (yTo < 0) ? -1 : (yTo + top);
	_selectedFrom = selectedFrom;
	_selectedTo = selectedTo;
	_wLeft = _w = TextFixed::fromInt(w);
	_str = _t->_text.unicode();
	if (_p) {
		const auto clip = _p->hasClipping() ? _p->clipBoundingRect() : QRectF();
		if (clip.width() > 0 || clip.height() > 0) {
			if (_yFrom < clip.y()) {
				_yFrom = int32(clip.y());
			}
			if (_yTo < 0 || _yTo > clip.y() + clip.height()) {
				_yTo = int32(clip.y() + clip.height());
			}
		}
	}
	_align = align;
	_fontHeight = _t->_font->height;
	// An elided last line depends on where the paint stops: such paints walk on their own.
	const auto lines = _elideLast ? nullptr : shapedLines();
	if (!lines) {
		if (walk() && _getSymbol) {
			lookupPastTheEnd();
		}
		return;
	}
	// processLine() asks for this entry again during the replay. It exists by then, so nothing is
	// inserted and the reference stays good.
	auto &kept = lines->lineBreaks(_t);
	if (kept.width != w || kept.langDirection != cLangDir() || kept.blockCount != _blocksSize
		|| kept.textLength != _t->_text.size()) {
		// Walked once from the top, with nothing painted or shaped, then replayed.
		kept.width = w;
		kept.langDirection = cLangDir();
		kept.blockCount = _blocksSize;
		kept.textLength = _t->_text.size();
		kept.lines.clear();
		kept.frozen.clear();
		_kept = &kept.lines;
		// Recorded from 0 instead of top, so the breaks hold wherever the text is painted: a line
		// kept at 36 goes to 136 when top is 100.
		_y = 0;
		walk();
		_kept = nullptr;
	}
	for (const auto &line : kept.lines) {
		_y = top + line.y;
		_lineHeight = line.lineHeight;
		_wLeft = line.widthLeft;
		_lineStart = line.lineStart;
		_lineStartBlock = line.lineStartBlock;
		_parDirection = line.parDirection;
		if (_parStartBlock != line.parStartBlock || _parStart != line.parStart || _parLength != line.parLength) {
			_parStartBlock = line.parStartBlock;
			_parStart = line.parStart;
			_parLength = line.parLength;
			_parAnalysis.clear();
		}
		// Has to leave before the lookup below, which would overwrite a symbol that a line has
		// just found.
		if (!processLine(uint16(line.lineEnd), line.endBlockIndex)) {
			return;
		}
	}
	if (_getSymbol) {
		lookupPastTheEnd();
	}
}

void TextPainter::lookupPastTheEnd() {
	*_getSymbol = uint16(_t->_text.size());
	*_getSymbolAfter = false;
	*_getSymbolUpon = false;
}

// Fills lines greedily and calls processLine() at each break. At width 100, words 30 wide with 5
// of padding behind them and no bearings leave 70, 35 and 0, so three fit and the fourth opens the
// next line with 70 left. Padding behind the last word of a line is not charged.
bool TextPainter::walk() {
	_wLeft = _w;
	_parDirection = _t->_startDir;
	if (_parDirection == Qt::LayoutDirectionAuto) {
		_parDirection = cLangDir();
	}
	if (_blocks.front()->type() != BlockTypeNewline) {
		startParagraph(0);
	}

	_lineStart = 0;
	_lineStartBlock = 0;
	_lineHeight = 0;
	// Only the last word of a line is charged for its right bearing; the next one undoes it. A
	// word 30 wide with a bearing of -2 takes 32 while it is last, and the word after it gives the
	// 2 back.
	auto last_rBearing = TextFixed();
	auto last_rPadding = TextFixed();
	// True while no whole word or block has ended on the line. A word in pieces may then break
	// after any piece, as there is no earlier place to break.
	auto longWordLine = true;
	const auto reduceForElision = [&](int32 blockHeight) {
		if (_elideLast && _elideRemoveFromEnd > 0 && (_y + blockHeight >= _yTo)) {
			_wLeft -= TextFixed::fromInt(_elideRemoveFromEnd);
		}
	};
	for (auto blockIndex = 0; blockIndex < _blocksSize; ++blockIndex) {
		const auto b = _blocks[blockIndex];
		const auto type = b->type();
		const auto blockHeight = textBlockHeight(b, _t->_font);
		const auto rBearing = textBlockRightBearing(b);

		if (type == BlockTypeNewline) {
			if (!_lineHeight) {
				_lineHeight = blockHeight;
			}
			if (!processLine(blockEnd(blockIndex), blockIndex + 1)) {
				return false;
			}
			_y += _lineHeight;
			_lineHeight = 0;
			_lineStart = blockEnd(blockIndex);
			_lineStartBlock = blockIndex + 1;

			last_rBearing = rBearing;
			last_rPadding = b->rightPadding();
			_wLeft = _w - (b->exactWidth() - last_rBearing);
			reduceForElision(blockHeight);

			_parDirection = static_cast<const NewlineBlock *>(b)->nextDirection();
			if (_parDirection == Qt::LayoutDirectionAuto) {
				_parDirection = cLangDir();
			}
			startParagraph(blockIndex + 1);
			longWordLine = true;
			continue;
		}

		const auto newWidthLeft = _wLeft - b->leftPadding() - last_rBearing - (last_rPadding + b->exactWidth() - rBearing);
		if (newWidthLeft >= TextFixed()) {
			last_rBearing = rBearing;
			last_rPadding = b->rightPadding();
			_wLeft = newWidthLeft;
			_lineHeight = std::max(_lineHeight, blockHeight);
			longWordLine = false;
			continue;
		}

		if (type == BlockTypeText) {
			const auto &words = static_cast<const TextBlock *>(b)->words();
			auto leftPadding = b->leftPadding();
			const auto count = int32(words.size());
			// The last place where the line may break, with the room and height it had there.
			// Stepping back restores all three, or the line would be aligned by words it no longer
			// holds.
			auto fallback = 0;
			auto fallbackWidthLeft = _wLeft;
			auto fallbackLineHeight = _lineHeight;
			for (auto j = 0; j < count;) {
				const auto &word = words[j];
				// A negative width marks a piece of a word that goes on in the next entry. Entries
				// of -40 and 25 make one word 65 wide, which is kept together when an earlier
				// break is possible.
				const auto wordEndsHere = (word.width() >= TextFixed());
				const auto wordWidth = wordEndsHere ? word.width() : -word.width();
				const auto newWidthLeft = _wLeft - leftPadding - last_rBearing - (last_rPadding + wordWidth - word.rightBearing());
				leftPadding = TextFixed();
				if (newWidthLeft >= TextFixed()) {
					last_rBearing = word.rightBearing();
					last_rPadding = word.rightPadding();
					_wLeft = newWidthLeft;
					_lineHeight = std::max(_lineHeight, blockHeight);
					if (wordEndsHere) {
						longWordLine = false;
					}
					if (wordEndsHere || longWordLine) {
						fallback = j + 1;
						fallbackWidthLeft = _wLeft;
						fallbackLineHeight = _lineHeight;
					}
					++j;
					continue;
				}
				const auto h = std::max(_lineHeight, blockHeight);
				// The line to be elided does not step back: it keeps the word that overflows, so
				// that the ellipsis can cut into it.
				const auto elidedLine = _elideLast && (_y + h >= _yTo);
				if (elidedLine) {
					_lineHeight = h;
				} else if (fallback != j) {
					j = fallback;
					_wLeft = fallbackWidthLeft;
					_lineHeight = fallbackLineHeight;
				}
				// After stepping back this is the word that opens the next line. If entries 4 and
				// 5 are pieces of one word and 5 does not fit, the fallback is 4 and the line ends
				// before it.
				const auto &lineWord = words[j];
				const auto lineEnd = elidedLine
					? ((j + 1 < count) ? words[j + 1].from() : blockEnd(blockIndex))
					: lineWord.from();
				if (!processLine(uint16(lineEnd), blockIndex)) {
					return false;
				}
				_y += _lineHeight;
				_lineHeight = std::max(0, blockHeight);
				_lineStart = lineWord.from();
				_lineStartBlock = blockIndex;

				last_rBearing = lineWord.rightBearing();
				last_rPadding = lineWord.rightPadding();
				const auto lineWordWidth = (lineWord.width() >= TextFixed()) ? lineWord.width() : -lineWord.width();
				// The word goes on the new line even when it is wider than the text. _wLeft then
				// turns negative, and processLine() clips the paint.
				_wLeft = _w - (lineWordWidth - last_rBearing);
				reduceForElision(blockHeight);

				longWordLine = true;
				fallback = j + 1;
				fallbackWidthLeft = _wLeft;
				fallbackLineHeight = _lineHeight;
				++j;
			}
			// A block of spaces alone (between two differently styled pieces) has no word to carry
			// its padding: the spaces still take their room on the line, as the measure counts them.
			_wLeft -= leftPadding;
			continue;
		}

		const auto h = std::max(_lineHeight, blockHeight);
		const auto elidedLine = _elideLast && (_y + h >= _yTo);
		if (elidedLine) {
			_lineHeight = h;
		}
		if (!processLine(elidedLine ? blockEnd(blockIndex) : b->from(), blockIndex)) {
			return false;
		}
		_y += _lineHeight;
		_lineHeight = std::max(0, blockHeight);
		_lineStart = b->from();
		_lineStartBlock = blockIndex;

		last_rBearing = rBearing;
		last_rPadding = b->rightPadding();
		_wLeft = _w - (b->exactWidth() - last_rBearing);
		reduceForElision(blockHeight);
		longWordLine = true;
	}
	// What is left after the last break makes one more line. Behind a closing line feed nothing is
	// left, and no empty line is added.
	if (_lineStart < _t->_text.size()) {
		if (!processLine(uint16(_t->_text.size()), _blocksSize)) {
			return false;
		}
	}
	return true;
}

void TextPainter::drawElided(int32 left, int32 top, int32 w, style::align align, int32 lines, int32 yFrom,
		int32 yTo, int32 removeFromEnd) {
	if (lines <= 0 || !_t->_font.valid()) {
		return;
	}
	const auto height = _t->_font->height;
	// Eliding is set up only when the paint reaches into the last allowed line. With 2 lines of
	// 18, a yTo of 40 becomes 36 and the second line may be elided; a yTo of 18 ends with the
	// first line and stays as it is.
	if (yTo < 0 || (lines - 1) * height < yTo) {
		yTo = lines * height;
		_elideLast = true;
		_elideRemoveFromEnd = removeFromEnd;
	}
	draw(left, top, w, align, yFrom, yTo);
}

// Runs draw() over a band one pixel high. At y 20 with lines of 18, the first is skipped, the
// second tested, and the third starts at 36, past the limit of 21. The result refers to the text's
// own link list or a shared empty link, so it must not be used after the text changes.
const TextLinkPtr &TextPainter::linkAt(int32 x, int32 y, int32 w, style::align align) {
	_lookupX = TextFixed::fromInt(x);
	_lookupY = y;
	_lookupLink = &emptyLink();
	if (_t->_font.valid() && x >= 0 && x < w && y >= 0) {
		draw(0, 0, w, align, y, y + 1);
	}
	return *_lookupLink;
}

void TextPainter::linkStateAt(TextLinkPtr &link, bool &inText, int32 x, int32 y, int32 w, style::align align) {
	link = TextLinkPtr();
	inText = false;
	if (_t->_font.valid() && x >= 0 && x < w && y >= 0) {
		_lookupX = TextFixed::fromInt(x);
		_lookupY = y;
		_lookupLink = &emptyLink();
		_inTextFlag = &inText;
		draw(0, 0, w, align, y, y + 1);
		link = *_lookupLink;
	}
}

// Unlike the link lookups it takes any x, as a point beside a line resolves to one of that line's
// ends. Above the text the answer stays at 0 with both flags unset.
void TextPainter::positionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y, int32 w, style::align align) {
	symbol = 0;
	after = false;
	upon = false;
	if (_t->_font.valid() && y >= 0) {
		_lookupX = TextFixed::fromInt(x);
		_lookupY = y;
		_getSymbol = &symbol;
		_getSymbolAfter = &after;
		_getSymbolUpon = &upon;
		draw(0, 0, w, align, y, y + 1);
	}
}

int32 TextPainter::layoutHeight(int32 w) {
	_lastLineBottom = 0;
	if (_t->_font.valid()) {
		draw(0, 0, w, Qt::AlignLeft, 0, -1);
	}
	return _lastLineBottom;
}

// A paragraph runs from the given block to the next line feed block behind it, which is left out.
// Past the last block it is empty.
void TextPainter::startParagraph(int32 blockIndex) {
	_parStartBlock = blockIndex;
	if (blockIndex >= _blocks.size()) {
		_parStart = _t->_text.size();
		_parLength = 0;
	} else {
		_parStart = _blocks[blockIndex]->from();
		auto end = int32(_t->_text.size());
		for (auto i = blockIndex + 1; i < _blocks.size(); ++i) {
			if (_blocks[i]->type() == BlockTypeNewline) {
				end = _blocks[i]->from();
				break;
			}
		}
		_parLength = end - _parStart;
	}
	_parAnalysis.clear();
}

// Levels are found for the whole paragraph, since the direction of characters on one line can
// depend on text on another. A filled _parAnalysis is taken as done, so it has to be cleared when
// the paragraph changes.
void TextPainter::analyseParagraph() {
	if (!_parLength || !_parAnalysis.isEmpty()) {
		return;
	}
	const auto rtl = (_parDirection == Qt::RightToLeft);
	auto needed = rtl;
	QVarLengthArray<uint8, 4096> objects(_parLength);
	auto blockIndex = _parStartBlock;
	for (auto i = 0; i < _parLength; ++i) {
		while (blockIndex + 1 < _blocks.size() && _blocks[blockIndex + 1]->from() <= _parStart + i) {
			++blockIndex;
		}
		const auto object = isObjectBlock(_blocks[blockIndex]);
		objects[i] = object ? 1 : 0;
		// In Unicode no character below U+0590 is written right to left, so a left to right
		// paragraph without higher ones skips the bidi pass. Objects are left out of the test, or
		// the characters of an emoji would force it.
		if (!object && _str[_parStart + i].unicode() >= 0x590) {
			needed = true;
		}
	}
	_parAnalysis.resize(_parLength);
	for (auto &entry : _parAnalysis) {
		entry = TextAnalysis();
	}
	_parHasBidi = needed
		? textBidiLevels(_str + _parStart, objects.constData(), _parLength, rtl, _parAnalysis.data())
		: false;
}

bool TextPainter::processLine(uint16 lineEnd, int32 endBlockIndex) {
	// Recording for draw(): the line is noted without a look at the vertical range, and true lets
	// the walk go on to the end of the text.
	if (_kept) {
		TextKeptLine line;
		line.y = _y;
		line.lineHeight = _lineHeight;
		line.widthLeft = _wLeft;
		line.lineStart = _lineStart;
		line.lineStartBlock = _lineStartBlock;
		line.lineEnd = lineEnd;
		line.endBlockIndex = endBlockIndex;
		line.parStartBlock = _parStartBlock;
		line.parStart = _parStart;
		line.parLength = _parLength;
		line.parDirection = _parDirection;
		_kept->push_back(line);
		return true;
	}
	// Centers the font's height in the line: in a line of 24 a font of 18 starts 3 lower. The
	// tests below go by this band, not by the whole line.
	_yDelta = (_lineHeight - _fontHeight) / 2;
	// Lines come from top to bottom, so the first one below the range ends the draw with false.
	// One above it gives true and is just passed over.
	if (_yTo >= 0 && _y + _yDelta >= _yTo) {
		return false;
	}
	if (_y + _yDelta + _fontHeight <= _yFrom) {
		return true;
	}
	_lastLineBottom = _y + _lineHeight;
	if (!_p && !_lookupLink && !_getSymbol) {
		return true; // measuring: nothing is painted or looked up
	}

	// Cuts the line feed and the spaces at the end, so "ab " is shaped as "ab". A line of one
	// single space keeps it and still has something to shape.
	auto trimmedLineEnd = int32(lineEnd);
	for (; trimmedLineEnd > _lineStart; --trimmedLineEnd) {
		const auto ch = _t->_text.at(trimmedLineEnd - 1);
		if ((ch != QChar(' ') || trimmedLineEnd == _lineStart + 1) && ch != QChar('\n')) {
			break;
		}
	}

	auto endBlock = (endBlockIndex < _blocks.size()) ? _blocks[endBlockIndex] : nullptr;
	const auto elidedLine = _elideLast && endBlock && (_y + _lineHeight >= _yTo);

	const auto firstBlock = _blocks[_lineStartBlock];
	// Up to two characters before the line, and up to two behind it, are shaped along as context,
	// so that joining letters keep their forms at a break. The context stays within the block, and
	// processItems() leaves its glyphs out.
	const auto delta = (firstBlock->from() < _lineStart) ? std::min(_lineStart - firstBlock->from(), 2) : 0;
	_localFrom = _lineStart - delta;
	const auto shapingEnd = (endBlock && endBlock->from() < trimmedLineEnd && !elidedLine)
		? std::min(trimmedLineEnd + 2, int32(blockEnd(endBlockIndex)))
		: trimmedLineEnd;

	auto lineText = _t->_text.mid(_localFrom, shapingEnd - _localFrom);
	const auto lineStart = delta;
	auto lineLength = trimmedLineEnd - _lineStart;

	if (elidedLine) {
		// Has to come before the ellipsis writes its levels: once _parAnalysis has entries,
		// analyseParagraph() takes the paragraph as done and would not fill in the rest.
		analyseParagraph();
		prepareElidedLine(lineText, lineStart, lineLength, endBlockIndex);
		endBlock = (endBlockIndex < _blocks.size()) ? _blocks[endBlockIndex] : nullptr;
	}

	auto x = _x;
	// Left means the side where the paragraph begins, so a right to left paragraph aligned left
	// moves to the right edge. Right alignment mirrors this.
	if (_align & Qt::AlignHCenter) {
		x += TextFixed::fromInt((_wLeft / 2).toInt());
	} else if (((_align & Qt::AlignLeft) && _parDirection == Qt::RightToLeft)
		|| ((_align & Qt::AlignRight) && _parDirection == Qt::LeftToRight)) {
		x += _wLeft;
	}

	const auto textLength = int32(_t->_text.size());
	const auto endIsSkip = endBlock && endBlock->type() == BlockTypeSkip;
	if (_getSymbol) {
		// A point left of the line is before its first character in a left to right paragraph and
		// behind its last one otherwise. The answer is complete, so false ends the draw.
		if (_lookupX < x) {
			if (_parDirection == Qt::RightToLeft) {
				*_getSymbol = uint16((lineEnd > _lineStart) ? (lineEnd - 1) : _lineStart);
				*_getSymbolAfter = (lineEnd > _lineStart);
				*_getSymbolUpon = (_lookupX >= _x) && (lineEnd < textLength) && !endIsSkip;
			} else {
				*_getSymbol = uint16(_lineStart);
				*_getSymbolAfter = false;
				*_getSymbolUpon = (_lookupX >= _x) && (_lineStart > 0);
			}
			restoreReplacedBlock();
			return false;
		} else if (_lookupX >= x + (_w - _wLeft)) {
			if (_parDirection == Qt::RightToLeft) {
				*_getSymbol = uint16(_lineStart);
				*_getSymbolAfter = false;
				*_getSymbolUpon = (_lookupX < _x + _w) && (_lineStart > 0);
			} else {
				*_getSymbol = uint16((lineEnd > _lineStart) ? (lineEnd - 1) : _lineStart);
				*_getSymbolAfter = (lineEnd > _lineStart);
				*_getSymbolUpon = (_lookupX < _x + _w) && (lineEnd < textLength) && !endIsSkip;
			}
			restoreReplacedBlock();
			return false;
		}
	}

	// Tell that the selection crosses the break before or behind this line, so the blank side
	// there is painted too. The start and the end of the text have no break to cross.
	const auto selectFromStart = (_selectedTo > _lineStart) && (_lineStart > 0) && (_selectedFrom <= _lineStart);
	const auto selectTillEnd = (_selectedTo >= lineEnd) && (lineEnd < textLength) && (_selectedFrom < lineEnd) && !endIsSkip;
	const auto &selectBg = ensureTextStyle()->selectBg;
	if (_p && !selectBg.isNull()) {
		const auto rtl = (_parDirection == Qt::RightToLeft);
		if (((selectFromStart && !rtl) || (selectTillEnd && rtl)) && x > _x) {
			_p->fillRect(QRectF(_x.toReal(), _y + _yDelta, (x - _x).toReal(), _fontHeight), selectBg->brush);
		}
		if (((selectTillEnd && !rtl) || (selectFromStart && rtl)) && x < _x + _wLeft) {
			_p->fillRect(QRectF((x + _w - _wLeft).toReal(), _y + _yDelta, (_x + _wLeft - x).toReal(), _fontHeight), selectBg->brush);
		}
	}

	// Comes after the selection above, so that an empty line within a selection still shows its
	// background.
	if (trimmedLineEnd == _lineStart && !elidedLine) {
		return true;
	}

	// An elided line is shaped from replaced blocks and text: it is never kept.
	const auto lines = elidedLine ? nullptr : shapedLines();
	ShapedLineKey key;
	TextShaper *shaped = nullptr;
	if (lines) {
		key.text = _t;
		key.from = _localFrom;
		key.end = shapingEnd;
		key.lineStart = lineStart;
		key.lineLength = lineLength;
		key.direction = int32(_parDirection);
		// Hover and press choose the link font in updateBlockFont(), so a line shaped under
		// another state can have other advances and must not be reused.
		key.hovered = hoveredTextLink().data();
		key.pressed = pressedTextLink().data();
		key.style = ensureTextStyle();
		shaped = lines->find(key);
	}
	// A hit test reads a line frozen at this width when the shaped one is gone. Only hit tests
	// freeze lines: a text that is only painted keeps nothing of its shaping.
	auto frozen = (TextFrozenLine*)nullptr;
	auto sameLine = (TextFrozenLine*)nullptr;
	auto kept = (TextKeptLineBreaks*)nullptr;
	if (lines && !shaped && !_p && !_elideLast) {
		kept = &lines->lineBreaks(_t);
		for (auto &line : kept->frozen) {
			if (line.samePlace(key)) {
				sameLine = &line;
				// Hovering a link anywhere changes the key: a line keeps one frozen state, the latest.
				frozen = (line == key) ? &line : nullptr;
				break;
			}
		}
	}
	std::unique_ptr<TextShaper> own;
	if (shaped) {
		// The painter's idea of the engine's font must match the engine: both start from the text's.
		_font = _t->_font;
		shaped->setFont(_font->qfont);
	} else if (frozen) {
		_font = _t->_font;
	} else {
		if (!elidedLine) {
			analyseParagraph();
		}
		_font = _t->_font;
		own = std::make_unique<TextShaper>(lineText, _font->qfont, _parDirection);
		itemizeLine(*own, lineText);
		shapeLine(*own, lineStart, lineLength);
		if (sameLine && !frozen) {
			*sameLine = freezeLine(*own, key);
		} else if (kept && !frozen) {
			kept->frozen.push_back(freezeLine(*own, key));
		}
		// The cache takes the engine over. The pointer stays good through processItems(), as no
		// other line is stored before that ends.
		shaped = lines ? lines->store(key, std::move(own)) : own.get();
	}
	// A line wider than the room holds one piece that cannot be broken (a letter with hundreds of
	// marks from a peer): it is cut at the text's sides instead of drawn over its neighbours.
	const auto overflows = _p && (_wLeft < TextFixed());
	if (overflows) {
		constexpr auto kTall = 1 << 20;
		_p->save();
		_p->setClipRect(QRectF(_x.toReal(), qreal(-kTall), _w.toReal(), qreal(2 * kTall)), Qt::IntersectClip);
	}
	const auto result = shaped
		? processItems(*shaped, lineStart, lineLength, trimmedLineEnd, endBlock, x)
		: [&] {
			FrozenShaper engine(*frozen);
			return processItems(engine, lineStart, lineLength, trimmedLineEnd, endBlock, x);
		}();
	if (overflows) {
		_p->restore();
	}
	return result;
}

// Goes over the line's items from left to right, moving x on by each width. It paints them, or
// ends with false at the item under the lookup point. As a template it runs the same steps on a
// frozen line. On entry _font must match the engine's font.
template <typename Engine>
bool TextPainter::processItems(Engine &engine, int32 lineStart, int32 lineLength, int32 trimmedLineEnd,
		const ITextBlock *endBlock, TextFixed x) {
	const auto &selectBg = ensureTextStyle()->selectBg;
	const auto firstItem = engine.findItem(lineStart);
	const auto lastItem = engine.findItem(lineStart + lineLength - 1);
	const auto nItems = (firstItem >= 0 && lastItem >= firstItem) ? (lastItem - firstItem + 1) : 0;
	if (!nItems) {
		restoreReplacedBlock();
		return true;
	}

	QVarLengthArray<int32> visualOrder(nItems);
	QVarLengthArray<uint8> levels(nItems);
	auto blockIndex = _lineStartBlock;
	const auto nextOf = [&](int32 index) {
		return (index + 1 < _blocksSize) ? _blocks[index + 1] : nullptr;
	};
	for (auto i = 0; i < nItems; ++i) {
		const auto item = firstItem + i;
		const auto position = engine.itemPosition(item);
		while (nextOf(blockIndex) && nextOf(blockIndex)->from() <= _localFrom + position) {
			++blockIndex;
		}
		const auto current = _blocks[blockIndex];
		const auto next = nextOf(blockIndex);
		// Level 0 keeps a skip block that ends the line on the right, also in a right to left
		// paragraph: levels 1 1 0 are placed in the order 1 0 2.
		if (current->type() == BlockTypeSkip) {
			engine.setItemLevel(item, 0);
		}
		levels[i] = engine.itemLevel(item);
		if (engine.itemIsObject(item) && isObjectBlock(current)) {
			// The walk did not charge the line for the padding behind its last block, so an object
			// that closes the line goes without it. Otherwise the line would outgrow the width it
			// was aligned by.
			const auto withPadding = (next != endBlock) || (next && next->from() < trimmedLineEnd);
			engine.setObjectWidth(item, current->exactWidth() + (withPadding ? current->rightPadding() : TextFixed()));
		}
	}
	// Maps places from left to right to items: levels 0 1 1 0 give the order 0 2 1 3.
	TextShaper::bidiReorder(nItems, levels.constData(), visualOrder.data());

	blockIndex = _lineStartBlock;
	const auto textY = _y + _yDelta + _t->_font->ascent;
	const auto emojiY = int32((_fontHeight - st::emojiSize) / 2);
	setBlockFont(engine, _blocks[blockIndex]);
	if (_p) {
		_p->setPen(blockPen(_blocks[blockIndex]));
	}
	const auto moveToBlock = [&](int32 index) {
		blockIndex = index;
		setBlockFont(engine, _blocks[blockIndex]);
		if (_p) {
			_p->setPen(blockPen(_blocks[blockIndex]));
		}
	};
	const auto lineFrom = lineStart;
	const auto lineTo = lineStart + lineLength;
	for (auto i = 0; i < nItems; ++i) {
		const auto item = firstItem + visualOrder[i];
		const auto si = engine.item(item);
		const auto rtl = (si.level % 2) != 0;
		// In visual order the next item can lie earlier in the text, so the block index moves both
		// ways.
		while (blockIndex > _lineStartBlock && _blocks[blockIndex]->from() > _localFrom + si.position) {
			moveToBlock(blockIndex - 1);
		}
		while (nextOf(blockIndex) && nextOf(blockIndex)->from() <= _localFrom + si.position) {
			moveToBlock(blockIndex + 1);
		}
		const auto current = _blocks[blockIndex];
		const auto next = nextOf(blockIndex);

		if (si.object) {
			const auto itemWidth = si.width;
			const auto blockWidth = current->exactWidth();
			if (_lookupLink && _lookupX >= x && _lookupX < x + itemWidth) {
				if (current->linkIndex() && _lookupY >= _y + _yDelta && _lookupY < _y + _yDelta + _fontHeight) {
					if (const auto link = blockLink(current)) {
						_lookupLink = link;
					}
				}
				if (_inTextFlag && current->type() != BlockTypeSkip) {
					*_inTextFlag = true;
				}
				return false;
			}
			auto chFrom = int32(current->from());
			auto chTo = int32(next ? next->from() : blockEnd(blockIndex));
			const auto hasSpace = (chTo > chFrom) && _t->_text.at(chTo - 1) == QChar(' ');
			if (_getSymbol && _lookupX >= x && _lookupX < x + itemWidth) {
				if (current->type() == BlockTypeSkip) {
					if (_parDirection == Qt::RightToLeft) {
						*_getSymbol = uint16(_lineStart);
						*_getSymbolAfter = false;
					} else {
						*_getSymbol = uint16((trimmedLineEnd > _lineStart) ? (trimmedLineEnd - 1) : _lineStart);
						*_getSymbolAfter = (trimmedLineEnd > _lineStart);
					}
					*_getSymbolUpon = false;
					return false;
				}
				// For an emoji at 10 and 11 with a space at 12, chTo starts at 13. A point on the
				// space gives 12. Otherwise chTo drops to 12, and left to right the halves of the
				// emoji give 10, or 11 with after set.
				if (hasSpace) {
					if (rtl) {
						if (_lookupX < x + (itemWidth - blockWidth)) {
							*_getSymbol = uint16(chTo - 1);
							*_getSymbolAfter = (_lookupX < x + (itemWidth - blockWidth) / 2);
							*_getSymbolUpon = true;
							return false;
						}
					} else if (_lookupX >= x + blockWidth) {
						*_getSymbol = uint16(chTo - 1);
						*_getSymbolAfter = (_lookupX >= x + blockWidth + current->rightPadding() / 2);
						*_getSymbolUpon = true;
						return false;
					}
					--chTo;
				}
				const auto center = x + (rtl ? (itemWidth - blockWidth) : TextFixed()) + blockWidth / 2;
				if (chTo <= chFrom) {
					*_getSymbol = uint16(chFrom);
					*_getSymbolAfter = false;
				} else if (_lookupX < center) {
					*_getSymbol = uint16(rtl ? (chTo - 1) : chFrom);
					*_getSymbolAfter = rtl;
				} else {
					*_getSymbol = uint16(rtl ? chFrom : (chTo - 1));
					*_getSymbolAfter = !rtl;
				}
				*_getSymbolUpon = true;
				return false;
			}
			if (_p && current->type() == BlockTypeEmoji) {
				auto glyphX = x;
				if (rtl) {
					glyphX += itemWidth - blockWidth;
				}
				if (!selectBg.isNull() && _localFrom + si.position < _selectedTo) {
					const auto top = _y + _yDelta;
					if (_localFrom + si.position >= _selectedFrom) {
						if (hasSpace && chTo - 1 >= _selectedTo) {
							_p->fillRect(QRectF(glyphX.toReal(), top, blockWidth.toReal(), _fontHeight), selectBg->brush);
						} else {
							_p->fillRect(QRectF(x.toReal(), top, itemWidth.toReal(), _fontHeight), selectBg->brush);
						}
					} else if (hasSpace && chTo - 1 >= _selectedFrom) {
						if (rtl) {
							_p->fillRect(QRectF(x.toReal(), top, (glyphX - x).toReal(), _fontHeight), selectBg->brush);
						} else {
							_p->fillRect(QRectF((x + blockWidth).toReal(), top, (itemWidth - blockWidth).toReal(), _fontHeight), selectBg->brush);
						}
					}
				}
				const auto emoji = static_cast<const EmojiBlock *>(current)->emoji();
				drawEmoji(*_p, emoji, (glyphX + TextFixed::fromInt(int32(st::emojiPadding))).toInt(), _y + _yDelta + emojiY);
			}
			x += itemWidth;
			continue;
		}

		// Leaves out context characters before the line. Behind it the range ends at the first
		// glyph of the first character past the line.
		const auto itemStart = std::max(lineFrom, si.position);
		auto itemEnd = si.position + si.length;
		auto glyphsEnd = si.glyphCount;
		if (lineTo < itemEnd) {
			itemEnd = lineTo;
			glyphsEnd = si.logClusters[itemEnd - si.position];
		}
		const auto glyphsStart = int32(si.logClusters[itemStart - si.position]);
		const auto glyphFrom = std::min(glyphsStart, glyphsEnd);
		const auto glyphTo = std::max(glyphsStart, glyphsEnd);
		TextFixed itemWidth;
		for (auto g = glyphFrom; g < glyphTo; ++g) {
			if (!(si.glyphAttributes[g] & kGlyphNotPrinted)) {
				itemWidth += si.advances[g];
			}
		}
		if (_lookupLink && _lookupX >= x && _lookupX < x + itemWidth) {
			if (current->linkIndex() && _lookupY >= _y + _yDelta && _lookupY < _y + _yDelta + _fontHeight) {
				if (const auto link = blockLink(current)) {
					_lookupLink = link;
				}
			}
			if (_inTextFlag) {
				*_inTextFlag = true;
			}
			return false;
		}
		// Clusters of the item's part of the line in logical order: characters and advance.
		const auto forEachCluster = [&](auto callback) {
			// Characters with the same glyph number form one cluster. Numbers 0 0 1 3 put the
			// first two characters on glyph 0, the third on glyphs 1 and 2 and the last on glyph
			// 3.
			for (auto ch = itemStart; ch < itemEnd;) {
				const auto glyph = si.logClusters[ch - si.position];
				auto chEnd = ch + 1;
				while (chEnd < itemEnd && si.logClusters[chEnd - si.position] == glyph) {
					++chEnd;
				}
				if (!callback(ch, chEnd, clusterAdvance(si, glyph))) {
					return;
				}
				ch = chEnd;
			}
		};
		if (_getSymbol && _lookupX >= x && _lookupX < x + itemWidth) {
			auto t = rtl ? (x + itemWidth) : x;
			auto found = false;
			forEachCluster([&](int32 ch, int32 chEnd, TextFixed advance) {
				const auto n = chEnd - ch;
				for (auto k = 0; k < n; ++k) {
					// The characters of a cluster share its advance evenly. For two on an advance
					// of 20, the spans end at 10 and 20 with middles at 5 and 15, so left to right
					// a point at 12 is the second character with after unset.
					const auto spanEnd = advance * (k + 1) / n;
					const auto inside = rtl ? (_lookupX >= t - spanEnd) : (_lookupX < t + spanEnd);
					if (inside) {
						const auto middle = advance * (2 * k + 1) / (2 * n);
						*_getSymbol = uint16(_localFrom + ch + k);
						*_getSymbolAfter = rtl ? (_lookupX < t - middle) : (_lookupX >= t + middle);
						*_getSymbolUpon = true;
						found = true;
						return false;
					}
				}
				t += rtl ? -advance : advance;
				return true;
			});
			if (!found) {
				if (itemEnd > itemStart) {
					*_getSymbol = uint16(_localFrom + itemEnd - 1);
					*_getSymbolAfter = true;
				} else {
					*_getSymbol = uint16(_localFrom + itemStart);
					*_getSymbolAfter = false;
				}
				*_getSymbolUpon = true;
			}
			return false;
		}
		if (_p) {
			const auto from = _localFrom + itemStart;
			const auto to = _localFrom + itemEnd;
			if (!selectBg.isNull() && from < _selectedTo && to > _selectedFrom) {
				auto selectStart = x;
				auto selectWidth = itemWidth;
				// Selected in part, so start and width are gathered by cluster. If the selection
				// starts at the second of two characters on an advance of 20, before and inside
				// are both 1 and add 10 to each.
				if (from < _selectedFrom || to > _selectedTo) {
					selectWidth = TextFixed();
					auto started = false;
					forEachCluster([&](int32 ch, int32 chEnd, TextFixed advance) {
						const auto p0 = _localFrom + ch;
						const auto p1 = _localFrom + chEnd;
						const auto n = p1 - p0;
						if (p0 >= _selectedTo) {
							return false;
						}
						if (p1 <= _selectedFrom) {
							selectStart += advance;
							return true;
						}
						const auto before = std::max(0, int32(_selectedFrom) - p0);
						const auto inside = std::min(p1, int32(_selectedTo)) - std::max(p0, int32(_selectedFrom));
						if (!started) {
							selectStart += advance * before / n;
							started = true;
						}
						selectWidth += advance * inside / n;
						return true;
					});
					if (rtl) {
						// The start was counted as if from the left and is mirrored here. In an
						// item 50 wide at 0, a start of 10 with a width of 10 becomes a start at
						// 30.
						selectStart = x + itemWidth - (selectStart - x) - selectWidth;
					}
				}
				_p->fillRect(QRectF(selectStart.toReal(), _y + _yDelta, selectWidth.toReal(), _fontHeight), selectBg->brush);
			}
			engine.draw(*_p, QPointF(x.toReal(), textY), item, glyphFrom, glyphTo, itemStart, itemEnd);
		}
		x += itemWidth;
	}
	restoreReplacedBlock();
	return true;
}

void TextPainter::itemizeLine(TextShaper &engine, const QString &lineText) {
	const auto length = int32(lineText.size());
	if (engine.itemCount() || !length) {
		return;
	}
	engine.setHasBidi(_parHasBidi);
	const auto needed = (_localFrom - _parStart) + length;
	if (_parAnalysis.size() < needed) {
		const auto old = _parAnalysis.size();
		_parAnalysis.resize(needed);
		for (auto i = old; i < needed; ++i) {
			_parAnalysis[i] = TextAnalysis();
		}
	}
	const auto analysis = _parAnalysis.data() + (_localFrom - _parStart);
	QVarLengthArray<uint8, 1024> scripts(length);
	TextShaper::initScripts(lineText.constData(), length, scripts.data());

	QVarLengthArray<int32, 1024> blockOf(length);
	auto blockIndex = _lineStartBlock;
	for (auto i = 0; i < length; ++i) {
		while (blockIndex + 1 < _blocksSize && _blocks[blockIndex + 1]->from() <= _localFrom + i) {
			++blockIndex;
		}
		blockOf[i] = blockIndex;
		// Only script and object are set anew for each line; the levels stay as analyseParagraph()
		// or the ellipsis left them.
		if (isObjectBlock(_blocks[blockIndex])) {
			analysis[i].script = uint8(QChar::Script_Common);
			analysis[i].object = 1;
		} else {
			analysis[i].script = scripts[i];
			analysis[i].object = 0;
		}
	}
	auto start = 0;
	for (auto i = 1; i < length; ++i) {
		const auto &a = analysis[i];
		const auto &s = analysis[start];
		// An item keeps to one block, level and kind, so it can be shaped with one font in one
		// direction. A point does not open a new item by its script alone. An item from 0 is split
		// at 4096 at the latest.
		const auto split = (blockOf[i] != blockOf[start])
			|| (a.level != s.level)
			|| (a.object != s.object)
			|| (a.script != s.script && lineText.at(i) != QChar('.'))
			|| (i - start > 4095);
		if (split) {
			engine.appendItem(start, analysis[start]);
			start = i;
		}
	}
	engine.appendItem(start, analysis[start]);
}

// Shapes only the items that show some of the line and passes over those made of context alone.
// The block's font has to be set before shape() is called on its item.
void TextPainter::shapeLine(TextShaper &engine, int32 lineFrom, int32 lineLength) {
	const auto firstItem = engine.findItem(lineFrom);
	const auto lastItem = engine.findItem(lineFrom + lineLength - 1);
	if (firstItem < 0 || lastItem < firstItem) {
		return;
	}
	auto blockIndex = _lineStartBlock;
	setBlockFont(engine, _blocks[blockIndex]);
	for (auto item = firstItem; item <= lastItem; ++item) {
		const auto position = engine.itemPosition(item);
		while (blockIndex + 1 < _blocksSize && _blocks[blockIndex + 1]->from() <= _localFrom + position) {
			++blockIndex;
			setBlockFont(engine, _blocks[blockIndex]);
		}
		engine.shape(item);
	}
}

// The engine hears only of changes to _font, which works as long as both agree when a line is
// begun.
template <typename Engine>
void TextPainter::setBlockFont(Engine &engine, const ITextBlock *block) {
	if (updateBlockFont(block)) {
		engine.setFont(_font->qfont);
	}
}

bool TextPainter::updateBlockFont(const ITextBlock *block) {
	auto font = _t->_font;
	const auto flags = block->flags();
	if (flags) {
		font = textFontForFlags(flags, _t->_font);
	}
	if (block->linkIndex()) {
		const auto link = blockLink(block);
		const auto &hovered = hoveredTextLink();
		const auto &pressed = pressedTextLink();
		// A hovered link gets the hover font only while no other link is pressed, so a press
		// dragged over other links does not mark them.
		const auto over = link && *link && (*link == hovered) && (!pressed || pressed == *link);
		const auto style = ensureTextStyle();
		const auto &styleFont = over ? style->linkFontOver : style->linkFont;
		if (styleFont.valid() && _t->_font != styleFont) {
			font = styleFont;
		}
	}
	if (font != _font) {
		// Within the text's family the font is built from the text's own one, with the flags of
		// the block and of the chosen font together. A font of another family is used as it is.
		if (font->family() == _t->_font->family()) {
			font = textFontForFlags(flags | int32(font->flags()), _t->_font);
		}
		_font = font;
		return true;
	}
	return false;
}

const QPen &TextPainter::blockPen(const ITextBlock *block) {
	const auto style = ensureTextStyle();
	if (block->linkIndex()) {
		const auto link = blockLink(block);
		if (link && *link && (*link)->type() == QLatin1String("HashtagLink")) {
			static const QPen hashtagPen(st::lightGreen->color);
			return hashtagPen;
		}
		if (link && *link && *link == hoveredTextLink() && *link == pressedTextLink()) {
			return style->linkFgDown->pen;
		}
		return style->linkFg->pen;
	} else if (block->flags() & (BlockFlagCode | BlockFlagPre)) {
		return style->monoFg->pen;
	}
	return _originalPen;
}

// Cuts the line to end in an ellipsis, going by shaped advances. After a cut inside text it calls
// itself on the shorter line, because letters at the new end may take other forms and widths;
// repeat ends this after four cuts. The caller's text, length and end block are changed to match.
void TextPainter::prepareElidedLine(QString &lineText, int32 lineStart, int32 &lineLength, int32 &endBlockIndex, int32 repeat) {
	const auto &ellipsis = ellipsisText();
	const auto ellipsisWidth = TextFixed::fromInt(_t->_font->width(ellipsis));
	_font = _t->_font;
	TextShaper engine(lineText, _font->qfont, _parDirection);
	itemizeLine(engine, lineText);
	shapeLine(engine, lineStart, lineLength);

	// Room for the ellipsis and the caller's margin is set aside first: a width of 100, an
	// ellipsis of 12 and a margin of 8 leave 80 for the text.
	_wLeft = _w - ellipsisWidth - TextFixed::fromInt(_elideRemoveFromEnd);

	const auto firstItem = engine.findItem(lineStart);
	const auto lastItem = engine.findItem(lineStart + lineLength - 1);
	const auto nItems = (firstItem >= 0 && lastItem >= firstItem) ? (lastItem - firstItem + 1) : 0;
	auto blockIndex = _lineStartBlock;
	const auto nextIndex = [&] {
		return (blockIndex + 1 < _blocksSize) ? (blockIndex + 1) : int32(_blocks.size());
	};
	for (auto i = 0; i < nItems; ++i) {
		const auto item = firstItem + i;
		const auto position = engine.itemPosition(item);
		while (blockIndex + 1 < _blocksSize && _blocks[blockIndex + 1]->from() <= _localFrom + position) {
			++blockIndex;
		}
		const auto current = _blocks[blockIndex];
		const auto type = current->type();
		if (engine.itemIsObject(item) && isObjectBlock(current)) {
			engine.setObjectWidth(item, current->exactWidth() + current->rightPadding());
		}
		const auto si = engine.item(item);
		if (type == BlockTypeEmoji || type == BlockTypeSkip || type == BlockTypeNewline) {
			if (_wLeft < si.width) {
				const auto from = int32(current->from());
				// An object is not split: the dots take its place in the line. They need a text
				// block there, so the object's block is swapped until the line is done.
				lineText = lineText.mid(0, from - _localFrom) + ellipsis;
				lineLength = from + int32(ellipsis.size()) - _lineStart;
				_selectedTo = uint16(std::min(int32(_selectedTo), from));
				setEllipsisLevels(from, int32(ellipsis.size()));
				replaceBlockForEllipsis(blockIndex, endBlockIndex, from);
				return;
			}
			_wLeft -= si.width;
		} else if (!si.object) {
			const auto itemStart = std::max(lineStart, si.position);
			auto itemEnd = si.position + si.length;
			auto glyphsEnd = si.glyphCount;
			if (lineStart + lineLength < itemEnd) {
				itemEnd = lineStart + lineLength;
				glyphsEnd = si.logClusters[itemEnd - si.position];
			}
			const auto glyphsStart = int32(si.logClusters[itemStart - si.position]);
			for (auto g = glyphsStart; g < glyphsEnd; ++g) {
				const auto advance = (si.glyphAttributes[g] & kGlyphNotPrinted) ? TextFixed() : si.advances[g];
				if (_wLeft < advance) {
					// The ellipsis goes before the cluster that does not fit, also when its first
					// glyphs did: a letter with hundreds of marks is one cluster.
					auto clusterStart = g;
					while (clusterStart > glyphsStart && !(si.glyphAttributes[clusterStart] & kGlyphClusterStart)) {
						--clusterStart;
					}
					// Turns the glyph back into a character, the first one at or past the
					// cluster's start. With cluster numbers 0 0 1 3 and a cut at glyph 1 this is
					// the third character.
					auto pos = itemStart;
					while (pos < itemEnd && si.logClusters[pos - si.position] < clusterStart) {
						++pos;
					}
					_blocksSize = blockIndex + 1;
					endBlockIndex = nextIndex();
					if (lineText.size() <= pos || repeat > 3) {
						lineText += ellipsis;
						lineLength = _localFrom + pos + int32(ellipsis.size()) - _lineStart;
						_selectedTo = uint16(std::min(int32(_selectedTo), _localFrom + pos));
						setEllipsisLevels(_localFrom + pos, int32(ellipsis.size()));
					} else {
						lineText = lineText.mid(0, pos);
						lineLength = _localFrom + pos - _lineStart;
						prepareElidedLine(lineText, lineStart, lineLength, endBlockIndex, repeat + 1);
					}
					return;
				}
				_wLeft -= advance;
			}
		}
	}
	const auto elideStart = _localFrom + int32(lineText.size());
	_selectedTo = uint16(std::min(int32(_selectedTo), elideStart));
	setEllipsisLevels(elideStart, int32(ellipsis.size()));
	lineText += ellipsis;
	lineLength += int32(ellipsis.size());
	// In the first pass the range of blocks is not cut yet, and the dots would fall to the block
	// that follows. That one is swapped for a text block starting at the dots.
	if (!repeat) {
		auto index = blockIndex + 1;
		while (index < _blocksSize && index != endBlockIndex && _blocks[index]->from() < elideStart) {
			++index;
		}
		if (index < _blocksSize) {
			replaceBlockForEllipsis(index, endBlockIndex, elideStart);
		}
	}
}

// The dots take the paragraph's own direction instead of the levels of the text they cover. In a
// paragraph from 100, three dots at 130 set entries 30 to 32, which are added when missing.
void TextPainter::setEllipsisLevels(int32 start, int32 count) {
	const auto newLength = start + count - _parStart;
	if (newLength > _parAnalysis.size()) {
		const auto old = _parAnalysis.size();
		_parAnalysis.resize(newLength);
		for (auto i = old; i < newLength; ++i) {
			_parAnalysis[i] = TextAnalysis();
		}
	}
	const auto level = uint8((_parDirection == Qt::RightToLeft) ? 1 : 0);
	for (auto i = std::max(newLength - count, 0); i < newLength; ++i) {
		_parAnalysis[i].level = level;
	}
}

// Puts a temporary block into the text itself, with the flags and link of the one it replaces. The
// painter holds the old block until restoreReplacedBlock(), and there is room for one, so two
// swaps must not overlap.
void TextPainter::replaceBlockForEllipsis(int32 index, int32 &endBlockIndex, int32 from) {
	auto &blocks = const_cast<Text *>(_t)->_blocks;
	_elideSavedBlock = blocks[index];
	_elideSavedIndex = index;
	blocks[index] = new TextBlock(_t->_font, _t->_text, TextFixed::fromInt(kTextNoResizeWidth), uint16(from), 0,
		uchar(_elideSavedBlock->flags()), style::color(), _elideSavedBlock->linkIndex());
	_blocksSize = index + 1;
	endBlockIndex = index + 1;
}

// Does nothing when no block is swapped, so it can be called wherever a line ends. Clearing the
// saved pointer keeps a second call from deleting the text's own block.
void TextPainter::restoreReplacedBlock() {
	if (_elideSavedBlock) {
		auto &blocks = const_cast<Text *>(_t)->_blocks;
		delete blocks[_elideSavedIndex];
		blocks[_elideSavedIndex] = _elideSavedBlock;
		_elideSavedBlock = nullptr;
	}
}
