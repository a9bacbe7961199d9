// Laid-out rich text: a parsed string with its blocks and links, measured once when set, drawn and
// hit-tested line by line.
#pragma once

#include "core/types.h"
#include "gui/text/text_block.h"
#include "gui/text/text_entity.h"
#include "gui/text/text_links.h"
#include "gui/text/text_options.h"
#include "style/style_core.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QPainter;

namespace style {
using align = Qt::Alignment;
} // namespace style

enum SelectionUnit {
	SelectWords = 2,
	SelectParagraphs = 3,
};

enum LinkExpandMode {
	LinkExpandNone = 0,
	LinkExpandShortened = 1,
	LinkExpandAll = 2,
};

class Text {
public:
	explicit Text(int32 minResizeWidth = kTextNoResizeWidth);
	Text(const style::font &font, const QString &text, const TextParseOptions &options = _defaultOptions,
		int32 minResizeWidth = kTextNoResizeWidth, bool richText = false);
	Text(const Text &other);
	Text &operator=(const Text &other);
	Text(Text &&other) noexcept;
	Text &operator=(Text &&other) noexcept;
	~Text();

	void setText(const style::font &font, const QString &text, const TextParseOptions &options = _defaultOptions);
	void setTextWithEntities(const style::font &font, const QString &text, const TextEntities &entities,
		const TextParseOptions &options = _historyTextOptions);
	// Reads a small markup: "\" escapes, [b] [i] [u] and their closing forms, [a href="url"]...[/a],
	// and the tags of customTags (first string opens, second closes).
	void setRichText(const style::font &font, const QString &text, TextParseOptions options = _defaultOptions,
		const QMap<QChar, QStringList> &customTags = QMap<QChar, QStringList>());
	void setLink(uint16 index, const TextLinkPtr &link);
	void clear();

	void setTrailingSkip(int32 width, int32 height);
	void removeTrailingSkip();

	int32 maxWidth() const {
		return _maxWidth.ceil().toInt();
	}
	int32 minHeight() const {
		return _minHeight;
	}
	int32 heightForWidth(int32 width) const;
	bool isEmpty() const {
		return _text.isEmpty();
	}
	bool hasLinks() const {
		return !_links.isEmpty();
	}
	// (from << 16) | to after widening to whole words or paragraphs.
	uint32 expandSelection(uint16 from, uint16 to, SelectionUnit unit) const;
	QString sourceText(uint16 from = 0, uint16 to = 0xFFFF, LinkExpandMode mode = LinkExpandShortened) const;
	TextEntities sourceEntities() const;

	void draw(QPainter &p, int32 left, int32 top, int32 width, style::align align = Qt::AlignLeft,
		int32 yFrom = 0, int32 yTo = -1, uint16 selectedFrom = 0, uint16 selectedTo = 0) const;
	void paintElided(QPainter &p, int32 left, int32 top, int32 width, int32 lines = 1,
		style::align align = Qt::AlignLeft, int32 yFrom = 0, int32 yTo = -1, int32 removeFromEnd = 0) const;
	void paintElidedLeft(QPainter &p, int32 left, int32 top, int32 width, int32 outerWidth, int32 lines = 1,
		style::align align = Qt::AlignLeft, int32 yFrom = 0, int32 yTo = -1, int32 removeFromEnd = 0) const;

	const TextLinkPtr &linkAt(int32 x, int32 y, int32 width, style::align align = Qt::AlignLeft) const;
	void linkStateAt(TextLinkPtr &link, bool &inText, int32 x, int32 y, int32 width, style::align align = Qt::AlignLeft) const;
	void positionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y, int32 width, style::align align = Qt::AlignLeft) const;

	const QString &originalText() const {
		return _text;
	}
	const style::font &font() const {
		return _font;
	}
	const QVector<ITextBlock *> &blocks() const {
		return _blocks;
	}
	const QVector<TextLinkPtr> &links() const {
		return _links;
	}
	// Bytes held by the blocks, words, string and link slots (not the shared link objects).
	int64 memoryUsage() const;

private:
	void recountNaturalSize(bool initial, Qt::LayoutDirection optionsDir = Qt::LayoutDirectionAuto);
	void clearBlocks();

	TextFixed _minResizeWidth;
	TextFixed _maxWidth;
	int32 _minHeight = 0;
	QString _text;
	style::font _font;
	QVector<ITextBlock *> _blocks;
	QVector<TextLinkPtr> _links;
	Qt::LayoutDirection _startDir = Qt::LayoutDirectionAuto;

	friend class TextParser;
	friend class TextPainter;
	friend class TextInParts;
};

class TextParser;

// A text laid out a part at a time, into what setTextWithEntities makes of it in one go: a long
// text with many links takes tens of milliseconds to lay out, more than one turn should hold.
class TextInParts {
public:
	TextInParts(const style::font &font, const QString &text, const TextEntities &entities,
		const TextParseOptions &options = _historyTextOptions, int32 minResizeWidth = kTextNoResizeWidth);
	TextInParts(const TextInParts &other) = delete;
	TextInParts &operator=(const TextInParts &other) = delete;
	~TextInParts();

	// Lays out more of it until timeUp says so (asked now and then, after some of it). True once
	// all of it is.
	bool layOutSome(const std::function<bool()> &timeUp);
	bool done() const {
		return !_parser;
	}
	// The text, whole once done.
	Text &text() {
		return _text;
	}

private:
	Text _text;
	Qt::LayoutDirection _direction = Qt::LayoutDirectionAuto;
	std::unique_ptr<TextParser> _parser;
};

// The bottom of the last line the painter lays out at width: equals heightForWidth when the two
// line breakers agree (checked by the tests and the benchmark).
int32 textPaintedHeight(const Text &text, int32 width);
