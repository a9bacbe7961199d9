#include "gui/text/text_block.h"

#include "gui/text/text_options.h"
#include "style/style.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace {

// One accumulated run of clusters: its characters and its width.
struct ClusterRun {
	int32 length = 0;
	TextFixed width;
};

// Walks the items of one shaped run and cuts it into words (see TextBlock).
class WordSplitter {
public:
	WordSplitter(TextShaper &shaper, TextFixed minResizeWidth) : _shaper(shaper), _minResizeWidth(minResizeWidth) {
	}

	// Returns false when the engine gave no character attributes (the words found so far stay).
	bool split(uint16 blockFrom, int32 length, QVector<TextWord> &words, TextFixed &width, TextFixed &leftPadding);

private:
	void addNextCluster(int32 &position, int32 end, ClusterRun &run) const;
	void takeCurrentBearing(int32 position);
	void takePreviousBearing();
	void saveCurrentGlyph(int32 position);

	TextShaper &_shaper;
	TextFixed _minResizeWidth;
	int32 _itemIndex = -1;
	ShapedItem _item;
	TextFixed _rightBearing;
	int32 _previousItem = -1;
	int32 _previousGlyph = -1;
};

void WordSplitter::addNextCluster(int32 &position, int32 end, ClusterRun &run) const {
	const auto clusters = _item.logClusters - _item.position;
	auto glyph = int32(clusters[position]);
	do {
		++position;
		++run.length;
	} while (position < end && clusters[position] == glyph);
	do {
		if (!(_item.glyphAttributes[glyph] & kGlyphNotPrinted)) {
			run.width += _item.advances[glyph];
		}
		++glyph;
	} while (glyph < _item.glyphCount && !(_item.glyphAttributes[glyph] & kGlyphClusterStart));
}

void WordSplitter::takeCurrentBearing(int32 position) {
	if (position <= 0) {
		return;
	}
	const auto glyph = int32((_item.logClusters - _item.position)[position - 1]);
	_rightBearing = qMin(_shaper.glyphRightBearing(_itemIndex, glyph), TextFixed());
}

void WordSplitter::takePreviousBearing() {
	if (_previousGlyph >= 0) {
		_rightBearing = qMin(_shaper.glyphRightBearing(_previousItem, _previousGlyph), TextFixed());
	}
}

void WordSplitter::saveCurrentGlyph(int32 position) {
	const auto glyph = (position > _item.position) ? int32((_item.logClusters - _item.position)[position - 1]) : -1;
	if (glyph >= 0 && glyph < _item.glyphCount) {
		_previousItem = _itemIndex;
		_previousGlyph = glyph;
	} else {
		_previousItem = _previousGlyph = -1;
	}
}

bool WordSplitter::split(uint16 blockFrom, int32 length, QVector<TextWord> &words, TextFixed &width, TextFixed &leftPadding) {
	words.clear();
	leftPadding = TextFixed();
	auto attributes = _shaper.charAttributes();
	if (!attributes) {
		return false;
	}
	ClusterRun word, space, lastBoundaryRun;
	auto wordStart = 0;
	auto graphemeMode = false;
	auto lastBoundary = -1;
	const auto count = _shaper.itemCount();
	for (_itemIndex = 0; _itemIndex < count; ++_itemIndex) {
		_shaper.shape(_itemIndex);
		attributes = _shaper.charAttributes();
		if (!attributes) {
			return false;
		}
		_item = _shaper.item(_itemIndex);
		if (!_item.glyphCount) {
			continue;
		}
		auto position = _item.position;
		const auto end = _item.position + _item.length;
		while (position < end) {
			if (attributes[position] & kCharWhiteSpace) {
				while (position < end && (attributes[position] & kCharWhiteSpace)) {
					addNextCluster(position, end, space);
				}
				if (words.isEmpty()) {
					leftPadding = space.width;
				} else {
					words.back().addRightPadding(space.width);
					width += space.width;
				}
				space = ClusterRun();
				wordStart = position;
				graphemeMode = false;
				lastBoundary = -1;
				lastBoundaryRun = ClusterRun();
				continue;
			}
			do {
				addNextCluster(position, end, word);
				if (position >= length
					|| (attributes[position] & (kCharWhiteSpace | kCharLineBreak))) {
					takeCurrentBearing(position);
					words.push_back(TextWord(uint16(wordStart + blockFrom), word.width, qMin(TextFixed(), _rightBearing)));
					width += word.width;
					word = ClusterRun();
					wordStart = position;
					break;
				} else if (attributes[position] & kCharGraphemeBoundary) {
					if (!graphemeMode && word.width > _minResizeWidth) {
						if (lastBoundary >= 0) {
							takePreviousBearing();
							words.push_back(TextWord(uint16(wordStart + blockFrom), -lastBoundaryRun.width, qMin(TextFixed(), _rightBearing)));
							width += lastBoundaryRun.width;
							word.width -= lastBoundaryRun.width;
							word.length -= lastBoundaryRun.length;
							wordStart = lastBoundary;
						}
						graphemeMode = true;
					}
					if (graphemeMode) {
						takeCurrentBearing(position);
						words.push_back(TextWord(uint16(wordStart + blockFrom), -word.width, qMin(TextFixed(), _rightBearing)));
						width += word.width;
						word = ClusterRun();
						wordStart = position;
					} else {
						lastBoundary = position;
						lastBoundaryRun = word;
						saveCurrentGlyph(position);
					}
				}
			} while (position < end);
		}
	}
	return true;
}

} // namespace

const style::color &ITextBlock::color() const {
	static const style::color result;
	return result;
}

ITextBlock::ITextBlock(const style::font &font, const QString &str, uint16 from, uint16 length, uchar flags, uint16 linkIndex)
: _from(from)
, _flags(uint32(flags) | (uint32(linkIndex) << 12)) {
	if (length > 0 && str.at(from + length - 1).unicode() == ' ') {
		_rpadding = TextFixed::fromInt(font->spaceWidth);
	}
	if (length > 1 && str.at(from).unicode() == ' ') {
		_lpadding = TextFixed::fromInt(font->spaceWidth);
	}
}

NewlineBlock::NewlineBlock(const style::font &font, const QString &str, uint16 from, uint16 length)
: ITextBlock(font, str, from, length, 0, 0) {
	_flags |= (BlockTypeNewline << 8);
}

TextBlock::TextBlock(const style::font &font, const QString &str, TextFixed minResizeWidth, uint16 from,
	uint16 length, uchar flags, const style::color &color, uint16 linkIndex)
: ITextBlock(font, str, from, length, flags, linkIndex) {
	_flags |= (BlockTypeText << 8);
	if (length > 0) {
		splitWords(str, textFontForFlags(flags, font), minResizeWidth, from, length);
	}
}

void TextBlock::splitWords(const QString &str, const style::font &font, TextFixed minResizeWidth, uint16 from, uint16 length) {
	TextShaper shaper(str.mid(from, length), font->qfont);
	shaper.itemize();
	WordSplitter splitter(shaper, minResizeWidth);
	_width = TextFixed();
	if (!splitter.split(from, length, _words, _width, _lpadding)) {
		return;
	}
	if (_words.isEmpty()) {
		_rpadding = TextFixed();
	} else {
		_rpadding = _words.back().rightPadding();
		_width -= _rpadding;
		_words.squeeze();
	}
}

EmojiBlock::EmojiBlock(const style::font &font, const QString &str, uint16 from, uint16 length, uchar flags,
	const style::color &color, uint16 linkIndex, EmojiPtr emoji)
: ITextBlock(font, str, from, length, flags, linkIndex)
, _emoji(emoji) {
	_flags |= (BlockTypeEmoji << 8);
	_width = textEmojiBlockWidth();
}

SkipBlock::SkipBlock(const style::font &font, const QString &str, uint16 from, int32 width, int32 height, uint16 linkIndex)
: ITextBlock(font, str, from, 1, 0, linkIndex)
, _height(height) {
	_flags |= (BlockTypeSkip << 8);
	_width = TextFixed::fromInt(width);
}

TextFixed textEmojiBlockWidth() {
	return TextFixed::fromInt(int32(st::emojiSize + 2 * st::emojiPadding));
}

const style::font &textMonospaceFont() {
	static const style::font result = [] {
		const auto size = st::normalFont->size();
		for (const auto family : { "Consolas", "Liberation Mono", "Menlo", "Courier" }) {
			const auto name = QString::fromLatin1(family);
			if (QFontInfo(QFont(name)).family().trimmed().compare(name, Qt::CaseInsensitive) == 0) {
				return style::font(size, 0, name);
			}
		}
		return style::font(size, 0, QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
	}();
	return result;
}

style::font textFontForFlags(int32 flags, const style::font &base) {
	const auto remade = [&](const style::font &font) {
		return (font->size() != base->size() || font->flags() != base->flags())
			? style::font(base->size(), base->flags(), font->family())
			: font;
	};
	if (flags & (BlockFlagPre | BlockFlagCode)) {
		return remade(textMonospaceFont());
	}
	auto result = base;
	if (flags & BlockFlagBold) {
		result = result->bold();
	} else if (flags & BlockFlagSemibold) {
		result = remade(st::semiboldFont);
	}
	if (flags & BlockFlagItalic) {
		result = result->italic();
	}
	if (flags & BlockFlagUnderline) {
		result = result->underline();
	}
	if (flags & BlockFlagTilde) {
		result = st::semiboldFont;
	}
	return result;
}

int32 textBlockHeight(const ITextBlock *block, const style::font &font) {
	if (block->type() == BlockTypeSkip) {
		return static_cast<const SkipBlock *>(block)->height();
	}
	const auto lineHeight = ensureTextStyle()->lineHeight;
	return (lineHeight > font->height) ? int32(lineHeight) : font->height;
}

TextFixed textBlockRightBearing(const ITextBlock *block) {
	return (block->type() == BlockTypeText) ? static_cast<const TextBlock *>(block)->rightBearing() : TextFixed();
}
