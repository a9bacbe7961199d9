/*
 * Holds a text as one string plus an ordered list of owned blocks, each reaching from its from()
 * to the start of the next. The setters clear the old content, let TextParser fill the string,
 * blocks and links, then measure the result with recountNaturalSize(). Height, selection and
 * copying walk the blocks here, while drawing and hit tests go to a short-lived TextPainter.
 * Shaped lines are kept elsewhere for each text, so code that changes blocks or links must call
 * forgetShapedLines() too.
 */
#include "gui/text/text.h"

#include "gui/text/text_commands.h"
#include "gui/text/text_painter.h"
#include "gui/text/text_parser.h"
#include "gui/text/text_utilities.h"

#include <QUrl>

namespace {

// The shown text of a link range when it stands for its whole url (or a shortened form of it).
// A shortened form ends in "...": matched by its start alone, a link text such as "Open" would be
// copied as any url that begins with "O".
bool showsWholeUrl(const QString &range, const QString &url) {
	const auto display = QUrl(url, QUrl::TolerantMode).isValid()
		? QUrl(url, QUrl::TolerantMode).toDisplayString()
		: url;
	// The three dots are cut off before comparing, and the minimum of four characters leaves at
	// least one to compare.
	if (range.size() >= 4 && display.startsWith(range.midRef(0, range.size() - 3))
		&& range.endsWith(QLatin1String("..."))) {
		return true;
	}
	// Equal start and equal length mean equal strings. The url as written is tried as well, since
	// the display string can differ from it, for example by leaving out a password.
	return display.startsWith(range) && display.size() == range.size()
		? true
		: (range == url.left(range.size()) && url.size() == range.size());
}

} // namespace

Text::Text(int32 minResizeWidth) : _minResizeWidth(TextFixed::fromInt(minResizeWidth)) {
}

Text::Text(const style::font &font, const QString &text, const TextParseOptions &options, int32 minResizeWidth, bool richText)
: _minResizeWidth(TextFixed::fromInt(minResizeWidth)) {
	if (richText) {
		setRichText(font, text, options);
	} else {
		setText(font, text, options);
	}
}

Text::Text(const Text &other)
: _minResizeWidth(other._minResizeWidth)
, _maxWidth(other._maxWidth)
, _minHeight(other._minHeight)
, _text(other._text)
, _font(other._font)
, _links(other._links)
, _startDir(other._startDir) {
	_blocks.reserve(other._blocks.size());
	// Each text deletes its own blocks, so they are cloned: sharing the pointers would delete them
	// twice.
	for (const auto block : other._blocks) {
		_blocks.push_back(block->clone());
	}
}

Text &Text::operator=(const Text &other) {
	// Needed before clearBlocks(), which would otherwise destroy the very blocks about to be
	// cloned.
	if (this == &other) {
		return *this;
	}
	clearBlocks();
	_minResizeWidth = other._minResizeWidth;
	_maxWidth = other._maxWidth;
	_minHeight = other._minHeight;
	_text = other._text;
	_font = other._font;
	_links = other._links;
	_startDir = other._startDir;
	_blocks.reserve(other._blocks.size());
	for (const auto block : other._blocks) {
		_blocks.push_back(block->clone());
	}
	return *this;
}

Text::Text(Text &&other) noexcept
: _minResizeWidth(other._minResizeWidth)
, _maxWidth(other._maxWidth)
, _minHeight(other._minHeight)
, _text(std::move(other._text))
, _font(other._font)
, _blocks(std::move(other._blocks))
, _links(std::move(other._links))
, _startDir(other._startDir) {
	// Lines kept for the other text were shaped from blocks this one now holds.
	forgetShapedLines(&other);
	// Emptied before clear(), which deletes any block still listed there; those blocks belong to
	// this text now.
	other._blocks.clear();
	other.clear();
}

Text &Text::operator=(Text &&other) noexcept {
	if (this == &other) {
		return *this;
	}
	clearBlocks();
	forgetShapedLines(&other);
	_minResizeWidth = other._minResizeWidth;
	_maxWidth = other._maxWidth;
	_minHeight = other._minHeight;
	_text = std::move(other._text);
	_font = other._font;
	_blocks = std::move(other._blocks);
	_links = std::move(other._links);
	_startDir = other._startDir;
	other._blocks.clear();
	other.clear();
	return *this;
}

Text::~Text() {
	clearBlocks();
}

void Text::clearBlocks() {
	// Comes before the deletes, as kept lines were shaped from these blocks.
	forgetShapedLines(this);
	for (const auto block : std::as_const(_blocks)) {
		delete block;
	}
	_blocks.clear();
}

// Leaves the string, the font and the minimum width alone. sourceText() still returns nothing
// afterwards, because it walks the blocks and not the string.
void Text::clear() {
	clearBlocks();
	_links.clear();
	_maxWidth = TextFixed();
	_minHeight = 0;
	_startDir = Qt::LayoutDirectionAuto;
}

void Text::setText(const style::font &font, const QString &text, const TextParseOptions &options) {
	ensureTextStyle();
	_font = font;
	clear();
	{
		// The inner scope ends the parser before the blocks it made are measured.
		TextParser parser(this, text, options);
	}
	recountNaturalSize(true, options.dir);
}

void Text::setTextWithEntities(const style::font &font, const QString &text, const TextEntities &entities, const TextParseOptions &options) {
	ensureTextStyle();
	_font = font;
	clear();
	{
		TextParser parser(this, text, entities, options);
	}
	recountNaturalSize(true, options.dir);
}

TextInParts::TextInParts(const style::font &font, const QString &text, const TextEntities &entities,
	const TextParseOptions &options, int32 minResizeWidth)
: _text(minResizeWidth)
, _direction(options.dir) {
	ensureTextStyle();
	_text._font = font;
	_text.clear();
	_parser = std::make_unique<TextParser>(&_text, text, entities, options, TextParser::InParts());
}

// Defined here, where TextParser is a complete type, as unique_ptr needs that to delete it.
TextInParts::~TextInParts() = default;

// Returns true once everything is laid out, and again on any later call. The text is measured only
// after the last part, so its natural size isn't to be relied on while this returns false.
bool TextInParts::layOutSome(const std::function<bool()> &timeUp) {
	if (!_parser) {
		return true;
	}
	if (!_parser->parseSome(timeUp)) {
		return false;
	}
	_parser.reset();
	_text.recountNaturalSize(true, _direction);
	return true;
}

// Rewrites the tags into inline commands and hands the result to setText(). Whatever doesn't form
// a known tag stays in the text as written.
void Text::setRichText(const style::font &font, const QString &text, TextParseOptions options, const QMap<QChar, QStringList> &customTags) {
	QString parsed;
	parsed.reserve(text.size());
	const auto size = int32(text.size());
	const auto data = text.constData();
	auto i = 0;
	while (i < size) {
		const auto ch = data[i];
		// A backslash makes the next character literal, so "\[b]" shows as "[b]". One at the very
		// end is dropped.
		if (ch == QChar('\\')) {
			if (i + 1 < size) {
				parsed.append(data[i + 1]);
			}
			i += 2;
			continue;
		} else if (ch != QChar('[')) {
			parsed.append(ch);
			++i;
			continue;
		}
		// A tag: "[", an optional "/", a letter or custom tag, "]"; or [a href="..."].
		auto p = i + 1;
		const auto closing = (p < size && data[p] == QChar('/'));
		if (closing) {
			++p;
		}
		auto matched = false;
		if (p + 1 < size && data[p + 1] == QChar(']')) {
			const auto letter = data[p];
			if (letter == QChar('b') || letter == QChar('i') || letter == QChar('u')) {
				// The code that switches a style off must directly follow the one that switches it
				// on, since closing just adds 1.
				const auto code = (letter == QChar('b')) ? InlineBoldOn : (letter == QChar('i')) ? InlineItalicOn : InlineUnderlineOn;
				parsed.append(QChar(InlineCommandChar)).append(QChar(ushort(code + (closing ? 1 : 0)))).append(QChar(InlineCommandChar));
				matched = true;
			} else if (customTags.contains(letter)) {
				// The first string replaces the opening tag and the second the closing one. With a
				// string missing, the tag vanishes without a trace. The letters b, i and u never
				// get here, as they are matched above.
				const auto &strings = customTags[letter];
				const auto index = closing ? 1 : 0;
				parsed.append(index < strings.size() ? strings[index] : QString());
				matched = true;
			} else if (closing && letter == QChar('a')) {
				parsed.append(inlineLinkEnd());
				matched = true;
			}
			if (matched) {
				i = p + 2;
				continue;
			}
		}
		if (!closing && p < size && data[p] == QChar('a')) {
			auto q = p + 1;
			auto spaces = 0;
			while (q < size && data[q] == QChar(' ')) {
				++q;
				++spaces;
			}
			if (spaces > 0 && q + 6 < size && text.midRef(q, 6) == QLatin1String("href=\"")) {
				const auto urlStart = q + 6;
				const auto urlEnd = text.indexOf(QChar('"'), urlStart);
				// The closing quote must be followed at once by "]"; with another attribute in
				// between, the "[" is kept as plain text.
				if (urlEnd > 0 && urlEnd + 1 < size && data[urlEnd + 1] == QChar(']')) {
					parsed.append(inlineUrlStart(text.mid(urlStart, urlEnd - urlStart)));
					i = urlEnd + 2;
					continue;
				}
			}
		}
		parsed.append(ch);
		++i;
	}
	// Without this flag the parser isn't told to act on the commands inserted above. The options
	// are a by-value copy, so the caller's stay unchanged.
	options.flags |= TextOptCommands;
	setText(font, parsed, options);
}

void Text::setLink(uint16 index, const TextLinkPtr &link) {
	// Link indices start at 1, as 0 marks a block without a link. An index beyond the parsed links
	// is ignored.
	if (index > 0 && index <= _links.size()) {
		_links[index - 1] = link;
		forgetShapedLines(this);
	}
}

// Measures the text with line breaks only at newline blocks: _maxWidth becomes the widest line,
// _minHeight the sum of line heights. With initial false the paragraph directions are left as they
// were.
void Text::recountNaturalSize(bool initial, Qt::LayoutDirection optionsDir) {
	forgetShapedLines(this);
	NewlineBlock *lastNewline = nullptr;
	_maxWidth = TextFixed();
	_minHeight = 0;
	TextFixed width;
	auto lineHeight = 0;
	TextFixed last_rBearing, last_rPadding;
	// A line holding only zero-width characters is painted too, so it counts by its blocks,
	// not by its width.
	auto lineHasBlocks = false;
	auto paragraphStart = 0;
	const auto setDirection = [&](int32 until) {
		auto direction = optionsDir;
		if (direction == Qt::LayoutDirectionAuto) {
			direction = paragraphDirection(_text, paragraphStart, until);
		}
		// A newline block stores the direction of the paragraph after it. The first paragraph has
		// no newline ahead of it, so its direction goes to _startDir.
		if (lastNewline) {
			lastNewline->setNextDirection(direction);
		} else {
			_startDir = direction;
		}
	};
	for (const auto block : std::as_const(_blocks)) {
		const auto blockHeight = textBlockHeight(block, _font);
		const auto rBearing = textBlockRightBearing(block);
		if (block->type() == BlockTypeNewline) {
			// An empty line has no other block to give it a height, so the newline's own is used.
			if (!lineHeight) {
				lineHeight = blockHeight;
			}
			if (initial) {
				setDirection(block->from());
			}
			paragraphStart = block->from();
			lastNewline = static_cast<NewlineBlock *>(block);
			_minHeight += lineHeight;
			lineHeight = 0;
			lineHasBlocks = false;
			last_rBearing = rBearing;
			last_rPadding = block->rightPadding();
			_maxWidth = qMax(_maxWidth, width);
			width = block->exactWidth() - last_rBearing;
			continue;
		}
		lineHasBlocks = true;
		width += block->leftPadding();
		// Bearing and padding of a block count only once another follows, so a trailing space
		// doesn't widen the line. A block 50 wide with bearing 2 and padding 4 gives 48; a plain
		// one of 30 after it gives 48 + 2 + 4 + 30 = 84.
		width += last_rBearing + (last_rPadding + block->exactWidth() - rBearing);
		lineHeight = std::max(lineHeight, blockHeight);
		last_rBearing = rBearing;
		last_rPadding = block->rightPadding();
	}
	if (initial) {
		setDirection(int32(_text.size()));
	}
	if (lineHasBlocks || width > TextFixed()) {
		if (!lineHeight) {
			lineHeight = textBlockHeight(_blocks.back(), _font);
		}
		_minHeight += lineHeight;
		_maxWidth = qMax(_maxWidth, width);
	}
}

// Wraps the blocks as a painter would, but only adds up line heights. Widths below the minimum are
// raised to it, and a text that fits unwrapped takes the measured height at once.
int32 Text::heightForWidth(int32 width) const {
	const auto w = qMax(TextFixed::fromInt(width), _minResizeWidth);
	if (w >= _maxWidth) {
		return _minHeight;
	}
	auto result = 0;
	auto lineHeight = 0;
	auto widthLeft = w;
	TextFixed last_rBearing, last_rPadding;
	auto longWordLine = true;
	auto lineHasBlocks = false;
	for (const auto block : _blocks) {
		const auto type = block->type();
		const auto blockHeight = textBlockHeight(block, _font);
		const auto rBearing = textBlockRightBearing(block);
		if (type == BlockTypeNewline) {
			if (!lineHeight) {
				lineHeight = blockHeight;
			}
			result += lineHeight;
			lineHeight = 0;
			lineHasBlocks = false;
		} else {
			lineHasBlocks = true;
			widthLeft -= block->leftPadding();
			// The block is tried whole first; only a text block that doesn't fit is taken apart
			// into words.
			const auto newWidthLeft = widthLeft - last_rBearing - (last_rPadding + block->exactWidth() - rBearing);
			if (newWidthLeft >= TextFixed()) {
				widthLeft = newWidthLeft;
				lineHeight = std::max(lineHeight, blockHeight);
				last_rBearing = rBearing;
				last_rPadding = block->rightPadding();
				longWordLine = false;
				continue;
			}
			if (type == BlockTypeText) {
				const auto &words = static_cast<const TextBlock *>(block)->words();
				const auto count = int32(words.size());
				auto fallback = 0;
				auto fallbackWidthLeft = widthLeft;
				auto fallbackLineHeight = lineHeight;
				for (auto j = 0; j < count;) {
					const auto &word = words[j];
					// A negative width marks a piece whose word goes on in the next piece; its
					// size is the absolute value.
					const auto wordEndsHere = (word.width() >= TextFixed());
					const auto wordWidth = wordEndsHere ? word.width() : -word.width();
					const auto newWidthLeft = widthLeft - last_rBearing - (last_rPadding + wordWidth - word.rightBearing());
					if (newWidthLeft >= TextFixed()) {
						last_rBearing = word.rightBearing();
						last_rPadding = word.rightPadding();
						widthLeft = newWidthLeft;
						lineHeight = std::max(lineHeight, blockHeight);
						longWordLine = longWordLine && !wordEndsHere;
						// A line may end after a finished word, or inside a word when the line
						// holds nothing but pieces of it. That point is remembered as the
						// fallback.
						if (wordEndsHere || longWordLine) {
							fallback = j + 1;
							fallbackWidthLeft = widthLeft;
							fallbackLineHeight = lineHeight;
						}
						++j;
						continue;
					}
					// Goes back so that an unfinished word moves down whole. In a line of 100,
					// take a word of 60 with padding 4, then pieces -30 and 20: 40 is left, then
					// 6, then the 20 doesn't fit. The fallback is piece 1, which opens the next
					// line and leaves 70 there for the 20.
					if (fallback != j) {
						j = fallback;
						widthLeft = fallbackWidthLeft;
						lineHeight = fallbackLineHeight;
					}
					const auto &lineWord = words[j];
					const auto lineWordWidth = (lineWord.width() >= TextFixed()) ? lineWord.width() : -lineWord.width();
					// When the very first word is already too wide, lineHeight is still 0, so no
					// empty line is counted ahead of it.
					result += lineHeight;
					lineHeight = std::max(0, blockHeight);
					last_rBearing = lineWord.rightBearing();
					last_rPadding = lineWord.rightPadding();
					widthLeft = w - (lineWordWidth - last_rBearing);
					longWordLine = true;
					fallback = j + 1;
					fallbackWidthLeft = widthLeft;
					fallbackLineHeight = lineHeight;
					++j;
				}
				continue;
			}
			result += lineHeight;
			lineHeight = std::max(0, blockHeight);
		}
		last_rBearing = rBearing;
		last_rPadding = block->rightPadding();
		widthLeft = w - (block->exactWidth() - last_rBearing);
		longWordLine = true;
	}
	if (lineHasBlocks || widthLeft < w) {
		result += lineHeight;
	}
	return result;
}

// Widens a selection to whole words or paragraphs and packs it with from in the high 16 bits and
// to in the low ones. In "one two" the point 5, 5 becomes 4, 7, with the end exclusive; on the
// space, 3, 3 becomes 3, 4. A start at or past the end of the text comes back unchanged.
uint32 Text::expandSelection(uint16 from, uint16 to, SelectionUnit unit) const {
	const auto length = int32(_text.size());
	if (from < length && from <= to) {
		if (to > length) {
			to = uint16(length - 1);
		}
		const auto separator = [&](QChar ch) {
			return (unit == SelectParagraphs) ? isParagraphSeparator(ch) : isWordSeparator(ch);
		};
		if (unit == SelectParagraphs || unit == SelectWords) {
			if (!separator(_text.at(from))) {
				while (from > 0 && !separator(_text.at(from - 1))) {
					--from;
				}
			}
			if (to < length) {
				if (separator(_text.at(to))) {
					++to;
				} else {
					while (to < length && !separator(_text.at(to))) {
						++to;
					}
				}
			}
		}
	}
	return (uint32(from) << 16) | uint32(to);
}

QString Text::sourceText(uint16 from, uint16 to, LinkExpandMode mode) const {
	QString result;
	const auto length = int32(_text.size());
	const int32 selectFrom = from;
	const int32 selectTo = std::min(int32(to), length);
	if (selectFrom >= selectTo) {
		return result;
	}
	result.reserve(selectTo - selectFrom);
	auto linkIndex = 0;
	auto linkStart = 0;
	const auto count = int32(_blocks.size());
	// Runs one step past the last block: the null block there has link index 0, which closes a
	// link that reaches the end of the text.
	for (auto i = 0; i <= count; ++i) {
		const auto block = (i < count) ? _blocks[i] : nullptr;
		const auto blockLinkIndex = block ? int32(block->linkIndex()) : 0;
		const auto blockFrom = block ? int32(block->from()) : length;
		if (blockLinkIndex != linkIndex) {
			if (linkIndex) {
				const auto &link = (linkIndex <= _links.size()) ? _links[linkIndex - 1] : TextLinkPtr();
				const auto url = link ? link->text() : QString();
				const auto rangeFrom = std::max(selectFrom, linkStart);
				const auto rangeTo = std::min(blockFrom, selectTo);
				if (rangeTo > rangeFrom) {
					const auto range = _text.mid(rangeFrom, rangeTo - rangeFrom);
					// Only a link selected from end to end is expanded; a part of one is copied as
					// it is shown.
					const auto whole = (rangeFrom == linkStart && rangeTo == blockFrom);
					if (url.isEmpty() || mode == LinkExpandNone || !whole) {
						result += range;
					} else if (showsWholeUrl(range, url)) {
						result += url;
					} else if (mode == LinkExpandAll) {
						result += range + QStringLiteral(" ( ") + url + QStringLiteral(" )");
					} else {
						result += range;
					}
				}
			}
			linkIndex = blockLinkIndex;
			linkStart = blockFrom;
		}
		if (!block) {
			break;
		}
		// The placeholder character of a skip block must not end up in the copied text.
		if (!blockLinkIndex && block->type() != BlockTypeSkip) {
			const auto blockTo = (i + 1 < count) ? int32(_blocks[i + 1]->from()) : length;
			const auto rangeFrom = std::max(selectFrom, blockFrom);
			const auto rangeTo = std::min(selectTo, blockTo);
			if (rangeTo > rangeFrom) {
				result += _text.midRef(rangeFrom, rangeTo - rangeFrom);
			}
		}
	}
	return result;
}

// Offsets match the whole text from sourceText() in a mode other than LinkExpandNone and
// LinkExpandAll. There a shortened url is written out: one shown in 20 characters but 50 long
// moves all later offsets by 30.
TextEntities Text::sourceEntities() const {
	TextEntities result;
	const auto length = int32(_text.size());
	auto offset = 0;
	auto linkIndex = 0;
	auto linkStart = 0;
	auto linkOffset = 0;
	auto flags = 0;
	int32 italicStart = 0, boldStart = 0, codeStart = 0, preStart = 0;
	const auto count = int32(_blocks.size());
	const auto flagChanges = [&](int32 newFlags) {
		const auto check = [&](int32 flag, int32 type, int32 &start) {
			// An entity is added when its flag ends, so the list follows the ends of the ranges,
			// not their starts.
			if ((flags & flag) && !(newFlags & flag)) {
				result.push_back(TextEntity(type, start, offset - start));
			} else if (!(flags & flag) && (newFlags & flag)) {
				start = offset;
			}
		};
		check(BlockFlagItalic, EntityItalic, italicStart);
		check(BlockFlagSemibold, EntityBold, boldStart);
		check(BlockFlagCode, EntityCode, codeStart);
		check(BlockFlagPre, EntityPre, preStart);
		flags = newFlags;
	};
	for (auto i = 0; i <= count; ++i) {
		const auto block = (i < count) ? _blocks[i] : nullptr;
		const auto blockLinkIndex = block ? int32(block->linkIndex()) : 0;
		const auto blockFrom = block ? int32(block->from()) : length;
		if (blockLinkIndex != linkIndex) {
			if (linkIndex) {
				const auto &link = (linkIndex <= _links.size()) ? _links[linkIndex - 1] : TextLinkPtr();
				const auto url = link ? link->text() : QString();
				const auto range = _text.mid(linkStart, blockFrom - linkStart);
				if (url.isEmpty()) {
					offset += range.size();
				} else if (showsWholeUrl(range, url)) {
					offset += url.size();
					auto type = EntityUrl;
					if (url.at(0) == QChar('@')) {
						type = EntityMention;
					} else if (url.at(0) == QChar('#')) {
						type = EntityHashtag;
					} else if (url.at(0) == QChar('/')) {
						type = EntityBotCommand;
					} else if (url.indexOf(QChar('@')) > 0 && url.indexOf(QChar('/')) <= 0) {
						type = EntityEmail;
					}
					result.push_back(TextEntity(type, linkOffset, offset - linkOffset));
				} else {
					offset += range.size();
					result.push_back(TextEntity(EntityCustomUrl, linkOffset, offset - linkOffset, url));
				}
			}
			linkIndex = blockLinkIndex;
			linkStart = blockFrom;
			linkOffset = offset;
		}
		// Must follow the link handling, which moves offset past the link just ended; otherwise a
		// style ending with the link would come out too short. The null block passes 0 and so
		// closes every open style.
		flagChanges(block ? block->flags() : 0);
		if (!block) {
			break;
		}
		if (!blockLinkIndex && block->type() != BlockTypeSkip) {
			const auto blockTo = (i + 1 < count) ? int32(_blocks[i + 1]->from()) : length;
			offset += blockTo - blockFrom;
		}
	}
	return result;
}

// Keeps at most one skip block at the end, replacing one of another size. An equal size returns
// early and saves the measuring.
void Text::setTrailingSkip(int32 width, int32 height) {
	if (!_blocks.isEmpty() && _blocks.back()->type() == BlockTypeSkip) {
		const auto skip = static_cast<SkipBlock *>(_blocks.back());
		if (skip->width() == width && skip->height() == height) {
			return;
		}
		// Cuts off the old placeholder while the block that knows its position still exists.
		_text.resize(skip->from());
		delete skip;
		_blocks.pop_back();
	}
	// A block needs a position in the string, so the skip gets one character of its own.
	_text.push_back(QChar('_'));
	_blocks.push_back(new SkipBlock(_font, _text, uint16(_text.size() - 1), width, height, 0));
	recountNaturalSize(false);
}

void Text::removeTrailingSkip() {
	if (!_blocks.isEmpty() && _blocks.back()->type() == BlockTypeSkip) {
		_text.resize(_blocks.back()->from());
		delete _blocks.back();
		_blocks.pop_back();
		recountNaturalSize(false);
	}
}

void Text::draw(QPainter &p, int32 left, int32 top, int32 width, style::align align, int32 yFrom, int32 yTo,
		uint16 selectedFrom, uint16 selectedTo) const {
	TextPainter(&p, this).draw(left, top, width, align, yFrom, yTo, selectedFrom, selectedTo);
}

void Text::paintElided(QPainter &p, int32 left, int32 top, int32 width, int32 lines, style::align align,
		int32 yFrom, int32 yTo, int32 removeFromEnd) const {
	TextPainter(&p, this).drawElided(left, top, width, align, lines, yFrom, yTo, removeFromEnd);
}

void Text::paintElidedLeft(QPainter &p, int32 left, int32 top, int32 width, int32 outerWidth, int32 lines,
		style::align align, int32 yFrom, int32 yTo, int32 removeFromEnd) const {
	paintElided(p, left, top, width, lines, align, yFrom, yTo, removeFromEnd);
}

// Without a QPainter the layout runs only to find what lies at the point, so width and align must
// be those the text is drawn with.
const TextLinkPtr &Text::linkAt(int32 x, int32 y, int32 width, style::align align) const {
	return TextPainter(nullptr, this).linkAt(x, y, width, align);
}

void Text::linkStateAt(TextLinkPtr &link, bool &inText, int32 x, int32 y, int32 width, style::align align) const {
	TextPainter(nullptr, this).linkStateAt(link, inText, x, y, width, align);
}

void Text::positionAt(uint16 &symbol, bool &after, bool &upon, int32 x, int32 y, int32 width, style::align align) const {
	TextPainter(nullptr, this).positionAt(symbol, after, upon, x, y, width, align);
}

// An estimate from capacities rather than sizes, as reserved room takes memory too. What the link
// pointers refer to isn't counted.
int64 Text::memoryUsage() const {
	int64 result = sizeof(Text) + int64(_text.capacity()) * 2 + int64(_blocks.capacity()) * sizeof(ITextBlock *)
		+ int64(_links.capacity()) * sizeof(TextLinkPtr);
	for (const auto block : _blocks) {
		switch (block->type()) {
		case BlockTypeText:
			result += sizeof(TextBlock) + int64(static_cast<const TextBlock *>(block)->words().capacity()) * sizeof(TextWord);
			break;
		case BlockTypeEmoji: result += sizeof(EmojiBlock); break;
		case BlockTypeSkip: result += sizeof(SkipBlock); break;
		default: result += sizeof(NewlineBlock); break;
		}
	}
	return result;
}

int32 textPaintedHeight(const Text &text, int32 width) {
	// Asks the painter's own layout instead of adding up block widths as heightForWidth() does. A
	// negative width counts as 0.
	return TextPainter(nullptr, &text).layoutHeight(qMax(width, 0));
}
