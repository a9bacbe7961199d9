// The blocks of a laid-out text: runs of words in one style, single emoji, line breaks and reserved
// empty areas. Each covers a range of its text's string and is measured once, when made.
#pragma once

#include "core/types.h"
#include "gui/emoji/emoji_config.h"
#include "gui/text/text_shaper.h"
#include "style/style_core.h"

#include <QString>
#include <QVector>

enum TextBlockType {
	BlockTypeNewline = 0x01,
	BlockTypeText = 0x02,
	BlockTypeEmoji = 0x03,
	BlockTypeSkip = 0x04,
};

enum TextBlockFlags {
	BlockFlagBold = 0x01,
	BlockFlagItalic = 0x02,
	BlockFlagUnderline = 0x04,
	BlockFlagTilde = 0x08, // "~" drawn in the semibold font
	BlockFlagSemibold = 0x10,
	BlockFlagCode = 0x20,
	BlockFlagPre = 0x40,
};

// The minimum resize width most texts have: no word is ever cut into pieces.
constexpr int32 kTextNoResizeWidth = 0x7FFFFF;

class ITextBlock {
public:
	ITextBlock(const style::font &font, const QString &str, uint16 from, uint16 length, uchar flags, uint16 linkIndex);
	virtual ITextBlock *clone() const = 0;
	virtual ~ITextBlock() = default;

	uint16 from() const {
		return _from;
	}
	int32 width() const {
		return _width.toInt();
	}
	TextFixed exactWidth() const {
		return _width;
	}
	TextFixed leftPadding() const {
		return _lpadding;
	}
	TextFixed rightPadding() const {
		return _rpadding;
	}
	uint16 linkIndex() const {
		return uint16((_flags >> 12) & 0xFFFF);
	}
	void setLinkIndex(uint16 index) {
		_flags = (_flags & ~(0xFFFFU << 12)) | (uint32(index) << 12);
	}
	TextBlockType type() const {
		return TextBlockType((_flags >> 8) & 0x0F);
	}
	int32 flags() const {
		return int32(_flags & 0xFF);
	}
	// Blocks keep no colour of their own: always the null colour.
	const style::color &color() const;

protected:
	ITextBlock(const ITextBlock &other) = default;

	uint16 _from = 0;
	uint32 _flags = 0; // 0-7 style flags, 8-11 type, 12-27 link index
	TextFixed _width;
	TextFixed _lpadding;
	TextFixed _rpadding;
};

class NewlineBlock : public ITextBlock {
public:
	NewlineBlock(const style::font &font, const QString &str, uint16 from, uint16 length);
	ITextBlock *clone() const override {
		return new NewlineBlock(*this);
	}

	// Direction of the paragraph after this break; auto until the text measures itself.
	Qt::LayoutDirection nextDirection() const {
		return _nextDirection;
	}
	void setNextDirection(Qt::LayoutDirection direction) {
		_nextDirection = direction;
	}

private:
	NewlineBlock(const NewlineBlock &other) = default;

	Qt::LayoutDirection _nextDirection = Qt::LayoutDirectionAuto;
};

// One word of a text run. A negative width marks a piece of an over-long word cut at grapheme
// boundaries; the line breaker may break between such pieces only when nothing else fits.
class TextWord {
public:
	TextWord() = default;
	TextWord(uint16 from, TextFixed width, TextFixed rightBearing, TextFixed rightPadding = TextFixed())
	: _from(from)
	, _rbearing(int16(qBound(-32767, rightBearing.raw(), 32767)))
	, _width(width)
	, _rpadding(rightPadding) {
	}

	uint16 from() const {
		return _from;
	}
	TextFixed rightBearing() const {
		return TextFixed::fromRaw(_rbearing);
	}
	TextFixed width() const {
		return _width;
	}
	TextFixed rightPadding() const {
		return _rpadding;
	}
	void addRightPadding(TextFixed padding) {
		_rpadding += padding;
	}

private:
	uint16 _from = 0;
	int16 _rbearing = 0;
	TextFixed _width;
	TextFixed _rpadding;
};

class TextBlock : public ITextBlock {
public:
	TextBlock(const style::font &font, const QString &str, TextFixed minResizeWidth, uint16 from,
		uint16 length, uchar flags, const style::color &color, uint16 linkIndex);
	ITextBlock *clone() const override {
		return new TextBlock(*this);
	}

	TextFixed rightBearing() const {
		return _words.isEmpty() ? TextFixed() : _words.back().rightBearing();
	}
	const QVector<TextWord> &words() const {
		return _words;
	}

private:
	TextBlock(const TextBlock &other) = default;
	void splitWords(const QString &str, const style::font &font, TextFixed minResizeWidth, uint16 from, uint16 length);

	QVector<TextWord> _words;
};

class EmojiBlock : public ITextBlock {
public:
	EmojiBlock(const style::font &font, const QString &str, uint16 from, uint16 length, uchar flags,
		const style::color &color, uint16 linkIndex, EmojiPtr emoji);
	ITextBlock *clone() const override {
		return new EmojiBlock(*this);
	}

	EmojiPtr emoji() const {
		return _emoji;
	}

private:
	EmojiBlock(const EmojiBlock &other) = default;

	EmojiPtr _emoji = nullptr;
};

class SkipBlock : public ITextBlock {
public:
	SkipBlock(const style::font &font, const QString &str, uint16 from, int32 width, int32 height, uint16 linkIndex);
	ITextBlock *clone() const override {
		return new SkipBlock(*this);
	}

	int32 height() const {
		return _height;
	}

private:
	SkipBlock(const SkipBlock &other) = default;

	int32 _height = 0;
};

// The font a block with these style flags is measured and drawn in, for a text in base.
style::font textFontForFlags(int32 flags, const style::font &base);

// The monospace font of code and pre blocks: the first installed of the usual families at the
// normal font's size.
const style::font &textMonospaceFont();

// A skip block's own height; for other blocks the larger of the text style's line height and the
// font height.
int32 textBlockHeight(const ITextBlock *block, const style::font &font);
TextFixed textBlockRightBearing(const ITextBlock *block);

// The width of an emoji block: emojiSize + 2 * emojiPadding of the style.
TextFixed textEmojiBlockWidth();
