// Lays the blocks of a Text out into lines for a width, and paints them or answers which link or
// character lies under a point. Painting and hit tests run through the same pass.
#pragma once

#include "gui/text/text.h"

#include <QPen>
#include <QVarLengthArray>

#include <vector>

struct TextKeptLine;

// Drops the shaped lines kept for the text: its blocks or links change, or it goes.
void forgetShapedLines(const Text *text);

class TextPainter {
public:
	TextPainter(QPainter *p, const Text *t);

	void draw(int32 left, int32 top, int32 w, style::align align, int32 yFrom, int32 yTo,
		uint16 selectedFrom = 0, uint16 selectedTo = 0);
	void drawElided(int32 left, int32 top, int32 w, style::align align, int32 lines, int32 yFrom,
		int32 yTo, int32 removeFromEnd);
	const TextLinkPtr &linkAt(int32 x, int32 y, int32 w, style::align align);
	void linkStateAt(TextLinkPtr &link, bool &inText, int32 x, int32 y, int32 w, style::align align);
	void positionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y, int32 w, style::align align);
	// The bottom of the last line laid out at width w.
	int32 layoutHeight(int32 w);

private:
	// The walk over the blocks from the top: false when a line stopped it.
	bool walk();
	void lookupPastTheEnd();
	bool processLine(uint16 lineEnd, int32 endBlockIndex);
	void startParagraph(int32 blockIndex);
	void analyseParagraph();
	void itemizeLine(TextShaper &engine, const QString &lineText);
	void shapeLine(TextShaper &engine, int32 lineFrom, int32 lineLength);
	// The items of a line, from its shaping engine or from what a hit test kept of it.
	template <typename Engine>
	bool processItems(Engine &engine, int32 lineStart, int32 lineLength, int32 trimmedLineEnd,
		const ITextBlock *endBlock, TextFixed x);
	template <typename Engine>
	void setBlockFont(Engine &engine, const ITextBlock *block);
	bool updateBlockFont(const ITextBlock *block);
	const QPen &blockPen(const ITextBlock *block);
	const TextLinkPtr *blockLink(const ITextBlock *block) const;
	uint16 blockEnd(int32 index) const;

	void prepareElidedLine(QString &lineText, int32 lineStart, int32 &lineLength, int32 &endBlockIndex, int32 repeat = 0);
	void setEllipsisLevels(int32 start, int32 count);
	void replaceBlockForEllipsis(int32 index, int32 &endBlockIndex, int32 from);
	void restoreReplacedBlock();

	QPainter *_p = nullptr;
	const Text *_t = nullptr;
	const QVector<ITextBlock *> &_blocks;
	bool _elideLast = false;
	int32 _elideRemoveFromEnd = 0;
	style::align _align = Qt::Alignment();
	QPen _originalPen;
	int32 _yFrom = 0;
	int32 _yTo = -1;
	uint16 _selectedFrom = 0;
	uint16 _selectedTo = 0;
	const QChar *_str = nullptr;

	int32 _parStartBlock = 0;
	Qt::LayoutDirection _parDirection = Qt::LeftToRight;
	int32 _parStart = 0;
	int32 _parLength = 0;
	bool _parHasBidi = false;
	QVarLengthArray<TextAnalysis, 4096> _parAnalysis;

	style::font _font;
	TextFixed _x, _w, _wLeft;
	int32 _y = 0;
	int32 _yDelta = 0;
	int32 _lineHeight = 0;
	int32 _fontHeight = 0;
	int32 _lastLineBottom = 0;

	int32 _blocksSize = 0;
	int32 _elideSavedIndex = 0;
	ITextBlock *_elideSavedBlock = nullptr;

	int32 _lineStart = 0;
	int32 _localFrom = 0;
	int32 _lineStartBlock = 0;

	TextFixed _lookupX;
	int32 _lookupY = 0;
	const TextLinkPtr *_lookupLink = nullptr;
	bool *_inTextFlag = nullptr;
	uint16 *_getSymbol = nullptr;
	bool *_getSymbolAfter = nullptr;
	bool *_getSymbolUpon = nullptr;

	// Set while the walk only notes where lines break.
	std::vector<TextKeptLine> *_kept = nullptr;
};
