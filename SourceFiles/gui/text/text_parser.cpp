/*
 * Turns a source string, with its entities and inline commands, into the characters, blocks and
 * links of a Text. `begin` trims and resets, `readNext` takes one step through the source, and
 * `close` finishes links; `parse` runs them in one go, `parseSome` in slices. Characters gather at
 * the end of `_t->_text`, and `closeBlock` cuts those after `_blockStart` into a block with the
 * current flags, color and link. A change to that state therefore has to come after a
 * `closeBlock`, or text already read would take on the new look.
 */
#include "gui/text/text_parser.h"

#include "core/settings.h"
#include "gui/emoji/emoji_config.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_utilities.h"

#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// Parsed links are numbered from 0x8001 in a uint16. Link entities stop once the list holds more
// than this, that is 32767 links: 0x8000 + 32767 = 65535 still fits, one more would wrap to 0,
// which means no link.
constexpr auto kMaxLinks = 32766;

// Relies on the order of the enum: a link type placed outside this range would not be held back by
// the link limit.
bool isLinkEntity(int32 type) {
	return type >= EntityUrl && type <= EntityBotCommand;
}

} // namespace

TextParser::TextParser(Text *t, const QString &text, const TextParseOptions &options)
: _t(t)
, _source(shownTextPart(text))
, _rich(options.flags & TextOptCommands)
, _multiline(options.flags & TextOptMultiline)
, _stopAfterWidth(TextFixed::fromInt(kTextNoResizeWidth)) {
	if (options.flags & TextOptLinks) {
		// Searched in `_source` rather than `text`, so that the offsets fit the string that is
		// walked.
		_entities = findTextEntities(_source, options.flags, _rich);
	}
	parse(options);
}

TextParser::TextParser(Text *t, const QString &text, const TextEntities &preparsed, const TextParseOptions &options)
: _t(t)
, _source(text)
, _rich(options.flags & TextOptCommands)
, _multiline(options.flags & TextOptMultiline)
, _stopAfterWidth(TextFixed::fromInt(kTextNoResizeWidth)) {
	takeEntities(preparsed, options);
	parse(options);
}

// Only stores the input; the Text is not touched until the first `parseSome`.
TextParser::TextParser(Text *t, const QString &text, const TextEntities &preparsed, const TextParseOptions &options, InParts)
: _t(t)
, _source(text)
, _rich(options.flags & TextOptCommands)
, _multiline(options.flags & TextOptMultiline)
, _stopAfterWidth(TextFixed::fromInt(kTextNoResizeWidth))
, _options(options) {
	takeEntities(preparsed, options);
}

void TextParser::takeEntities(const TextEntities &preparsed, const TextParseOptions &options) {
	// Without TextOptLinks the formatting entities are dropped too, not just the links.
	if ((options.flags & TextOptLinks) && !preparsed.isEmpty()) {
		const auto all = TextOptMentions | TextOptHashtags | TextOptBotCommands | TextOptMarkup;
		if ((options.flags & all) == all) {
			_entities = preparsed;
		} else {
			// Types not named in the condition pass whatever the flags are, and the order of the
			// entities is kept, which `applyEntities` needs as it moves through them once.
			for (const auto &entity : preparsed) {
				const auto type = entity.type;
				if ((type == EntityMention && !(options.flags & TextOptMentions))
					|| (type == EntityHashtag && !(options.flags & TextOptHashtags))
					|| (type == EntityBotCommand && !(options.flags & TextOptBotCommands))
					|| (type >= EntityBold && type <= EntityPre && !(options.flags & TextOptMarkup))) {
					continue;
				}
				_entities.push_back(entity);
			}
		}
	}
}

// Returns true when the Text is complete, false when there is more to do. It must not be called
// again after true: a second `close` would shrink the link list back to the links given by index.
bool TextParser::parseSome(const std::function<bool()> &timeUp) {
	if (!_begun) {
		begin(_options);
		_begun = true;
	}
	constexpr auto kCharsBetweenChecks = 64;
	while (true) {
		for (auto i = 0; i != kCharsBetweenChecks; ++i) {
			if (!readNext()) {
				close(_options);
				return true;
			}
		}
		// Asked after 64 steps, not before them, so each call moves forward even if the time is
		// already up.
		if (timeUp()) {
			return false;
		}
	}
}

void TextParser::parse(const TextParseOptions &options) {
	begin(options);
	while (readNext()) {
	}
	close(options);
}

void TextParser::begin(const TextParseOptions &options) {
	if (options.maxw > 0 && options.maxh > 0) {
		const auto height = std::max(int(_t->_font->height), 1);
		// Estimates the total width that fills the box, with one spare row. With maxh 40, a font
		// height of 18 and maxw 200: 40 / 18 = 2, plus 1 is 3 rows, so parsing stops after 600.
		_stopAfterWidth = TextFixed::fromInt(((options.maxh / height) + 1) * options.maxw);
	}
	_start = _source.constData();
	_end = _start + _source.size();
	_ptr = _start;
	// Only `_ptr` moves past the leading blanks; `_start` stays at the beginning because entity
	// offsets count from it.
	while (_ptr != _end && isTrimmableChar(*_ptr, _rich)) {
		++_ptr;
	}
	while (_ptr != _end && isTrimmableChar(*(_end - 1), _rich)) {
		--_end;
	}
	// The blocks are not cleared here, and new ones are appended, so the Text has to come in
	// without any.
	_t->_text.resize(0);
	_t->_text.reserve(std::min(int(_end - _ptr), kTextShownLength + 1));

	_diacritics = 0;
	_sumWidth = TextFixed();
	_sumFinished = _newlineAwaited = false;
	_blockStart = 0;
	_emoji = nullptr;
	_emojiLookback = 0;
	_ch = QChar(0);
	_lastSkipped = false;
	_checkTilde = !cRetina() && _t->_font->size() == 13 && _t->_font->flags() == 0;

	_entitiesEnd = _entities.cend();
	_waitingEntity = _entities.cbegin();
	while (_waitingEntity != _entitiesEnd && _waitingEntity->length <= 0) {
		++_waitingEntity;
	}
}

// Runs once more with `_ptr` equal to `_end`, which lets `applyEntities` end the flags still open
// there.
bool TextParser::readNext() {
	if (_ptr > _end) {
		return false;
	}
	applyEntities();
	if (_rich && _ptr < _end && _ptr->unicode() == InlineCommandChar) {
		readCommands();
		// The commands moved `_ptr`, perhaps onto the start or end of an entity, which has to take
		// effect before the next character is read.
		applyEntities();
	}
	readChar();
	readEmoji();
	// Checked after a whole step, so a surrogate pair or an emoji is not split at the limit; the
	// text may run a little past it instead.
	if (_sumFinished || _t->_text.size() >= kTextShownLength) {
		return false;
	}
	++_ptr;
	return true;
}

void TextParser::close(const TextParseOptions &options) {
	// When the limit stops `readNext`, `_ptr` still stands on the last character taken, hence the
	// + 1: a source that ends exactly there gets no ellipsis.
	const auto cut = !_sumFinished && _t->_text.size() >= kTextShownLength && _ptr + 1 < _end;
	closeBlock(0);
	if (cut) {
		// A longer text is shown up to the limit and says that more follows, rather than
		// ending in the middle of a word as if that were all.
		_flags = 0;
		// The pending text was closed with its own link above, so the ellipsis is a separate block
		// that is not clickable.
		_lnkIndex = 0;
		_t->_text.push_back(QChar(0x2026));
		closeBlock(0);
	}
	_removeFlags.clear();

	// Links given by index keep their numbers, and the parsed ones follow them. If the highest
	// given index is 2, the second parsed link, 0x8002, becomes 4 and is built from
	// `_links.at(1)`.
	_t->_links.resize(_maxLnkIndex);
	for (const auto block : std::as_const(_t->_blocks)) {
		const auto index = block->linkIndex();
		if (index <= 0x8000) {
			continue;
		}
		const auto finalIndex = int32(_maxLnkIndex) + (index - 0x8000);
		// Parsed numbers rise along the blocks, so the first block of a link creates it and later
		// blocks of the same link only take its number.
		if (_t->_links.size() < finalIndex) {
			_t->_links.resize(finalIndex);
			_t->setLink(uint16(finalIndex), makeLink(_links.at(finalIndex - _maxLnkIndex - 1), options.flags));
		}
		block->setLinkIndex(uint16(finalIndex));
	}
	_t->_links.squeeze();
	_t->_blocks.squeeze();
	_t->_text.squeeze();
}

// The negative kinds are those set by `classifyLink`, with -5 for custom links; 0 comes from an
// inline command and 1 from a plain URL. `mid(1)` drops the leading @ or # for the site addresses.
TextLinkPtr TextParser::makeLink(const ParsedLink &link, int32 flags) const {
	const auto &url = link.url;
	switch (link.kind) {
	case -4: return TextLinkPtr(new BotCommandLink(url));
	case -3:
		if (flags & TextOptSiteALinks) {
			return TextLinkPtr(new TextLink(QStringLiteral("https://") + textSiteAHost() + '/' + url.mid(1), true));
		} else if (flags & TextOptSiteBLinks) {
			return TextLinkPtr(new TextLink(QStringLiteral("https://") + textSiteBHost() + '/' + url.mid(1) + '/', true));
		}
		return TextLinkPtr(new MentionLink(url));
	case -2:
		if (flags & TextOptSiteALinks) {
			return TextLinkPtr(new TextLink(QStringLiteral("https://") + textSiteAHost() + QStringLiteral("/hashtag/") + url.mid(1) + QStringLiteral("?src=hash"), true));
		} else if (flags & TextOptSiteBLinks) {
			return TextLinkPtr(new TextLink(QStringLiteral("https://") + textSiteBHost() + QStringLiteral("/explore/tags/") + url.mid(1) + '/', true));
		}
		return TextLinkPtr(new HashtagLink(url));
	case -1: return TextLinkPtr(new EmailLink(url));
	}
	if (link.kind < -4) {
		return TextLinkPtr(new CustomTextLink(url));
	}
	return TextLinkPtr(new TextLink(url, link.kind > 0));
}

void TextParser::applyEntities() {
	while (true) {
		// Ends come before starts, so bold over 0–3 is off before italic over 3–6 goes on. The map
		// is sorted by end position, and at the end of the source everything left is removed.
		while (!_removeFlags.empty() && (_ptr >= _removeFlags.begin()->first || _ptr >= _end)) {
			const auto &list = _removeFlags.begin()->second;
			for (auto i = list.size(); i > 0;) {
				const auto flag = list[--i];
				if (_flags & flag) {
					closeBlock(0);
					_flags &= ~flag;
					if (flag == BlockFlagPre) {
						// Text after a preformatted part has to begin on a new line; `closeBlock`
						// adds the line feed unless the next block is one already.
						_newlineAwaited = true;
					}
				}
			}
			_removeFlags.erase(_removeFlags.begin());
		}
		// Passes entities that lie wholly behind `_ptr`, such as those in trimmed blanks or inside
		// an applied link.
		while (_waitingEntity != _entitiesEnd && _start + _waitingEntity->offset + _waitingEntity->length <= _ptr) {
			++_waitingEntity;
		}
		if (_waitingEntity == _entitiesEnd || _ptr < _start + _waitingEntity->offset) {
			return;
		}
		const auto &entity = *_waitingEntity;
		const auto entityStart = _start + entity.offset;
		const auto entityEnd = entityStart + entity.length;
		auto flag = 0;
		auto isLink = false;
		ParsedLink link;
		QString visible;
		switch (entity.type) {
		case EntityCustomUrl:
			isLink = true;
			link.url = entity.data;
			link.kind = -5;
			visible = _source.mid(entity.offset, entity.length);
			break;
		case EntityBold: flag = BlockFlagSemibold; break;
		case EntityItalic: flag = BlockFlagItalic; break;
		case EntityCode: flag = BlockFlagCode; break;
		case EntityPre:
			flag = BlockFlagPre;
			// Pending text has to become a block first, or the check below would look at the one
			// before it.
			closeBlock(0);
			if (!_t->_blocks.isEmpty() && _t->_blocks.back()->type() != BlockTypeNewline) {
				addNewlineBlock();
			}
			break;
		default:
			isLink = true;
			link.url = _source.mid(entity.offset, entity.length);
			classifyLink(link.url, visible, link.kind);
			break;
		}
		auto linkApplied = false;
		// A link that starts inside text already laid out (it overlaps an applied link) is left
		// out: taking it would lay its first characters out twice.
		if (isLink && entityStart >= _ptr) {
			closeBlock(0);
			_links.push_back(link);
			_lnkIndex = uint16(0x8000 + _links.size());
			_t->_text += visible;
			// The link text was added whole, without `readChar`, and the source is skipped by the
			// entity's length, which may differ from that of `visible`. Bold over 2–8 after a link
			// over 0–5 takes effect from 5.
			_ptr = entityEnd;
			closeBlock(0);
			_lnkIndex = 0;
			linkApplied = true;
		} else if (flag && !(_flags & flag)) {
			closeBlock(0);
			_flags |= flag;
			_removeFlags[entityEnd].push_back(flag);
		}
		++_waitingEntity;
		const auto tooManyLinks = (_links.size() > kMaxLinks);
		while (_waitingEntity != _entitiesEnd
			&& (_waitingEntity->length <= 0 || (tooManyLinks && isLinkEntity(_waitingEntity->type)))) {
			++_waitingEntity;
		}
		// Entities that start where this one did (or right after an applied link) are taken
		// now, before any of their characters is read as plain text.
		if (!linkApplied && (_waitingEntity == _entitiesEnd || _start + _waitingEntity->offset > _ptr)) {
			return;
		}
	}
}

void TextParser::readCommands() {
	while (_ptr < _end && _ptr->unicode() == InlineCommandChar && readCommand()) {
	}
}

bool TextParser::readCommand() {
	// The last argument tells whether another link still fits the uint16 numbering.
	const auto after = skipInlineCommand(_ptr, _end, _links.size() < 0x7FFF);
	if (after == _ptr) {
		return false;
	}
	const auto code = _ptr[1].unicode();
	const auto args = _ptr + 2;
	switch (code) {
	case InlineBoldOn:
	case InlineItalicOn:
	case InlineUnderlineOn: {
		const auto flag = (code == InlineBoldOn) ? BlockFlagBold : (code == InlineItalicOn) ? BlockFlagItalic : BlockFlagUnderline;
		if (!(_flags & flag)) {
			closeBlock(0);
			_flags |= flag;
		}
	} break;
	case InlineBoldOff:
	case InlineItalicOff:
	case InlineUnderlineOff: {
		const auto flag = (code == InlineBoldOff) ? BlockFlagBold : (code == InlineItalicOff) ? BlockFlagItalic : BlockFlagUnderline;
		if (_flags & flag) {
			closeBlock(0);
			_flags &= ~flag;
		}
	} break;
	// Index 0 ends the current link, including one begun by URL.
	case InlineLinkByIndex:
		if (args->unicode() != _lnkIndex) {
			closeBlock(0);
			_lnkIndex = args->unicode();
		}
		break;
	case InlineLinkByUrl: {
		closeBlock(0);
		const auto length = int32(args->unicode());
		_links.push_back({ QString(args + 1, length), 0 });
		_lnkIndex = uint16(0x8000 + _links.size());
	} break;
	case InlineColorOn: {
		const style::color color(uchar(args[0].unicode()), uchar(args[1].unicode()), uchar(args[2].unicode()), uchar(args[3].unicode()));
		if (_color.isNull() || _color != color) {
			closeBlock(0);
			_color = color;
		}
	} break;
	case InlineColorOff:
		if (!_color.isNull()) {
			closeBlock(0);
			_color = style::color();
		}
		break;
	case InlineSkipBlock:
		closeBlock(0);
		addSkipBlock(args[0].unicode(), args[1].unicode());
		break;
	default: break;
	}
	_ptr = after;
	return true;
}

// Adds at most one symbol, dropping rejected characters, unpaired surrogates and diacritics that
// follow a dropped character or an emoji or exceed the limit per symbol.
void TextParser::readChar() {
	auto skipBack = 0;
	_ch = (_ptr < _end) ? *_ptr : QChar(0);
	_emojiLookback = 0;
	const auto isNewLine = _multiline && isLineBreak(_ch);
	const auto isSpace = isTextSpace(_ch, false);
	const auto isDiacritic = isDiacriticMark(_ch);
	const auto isTilde = _checkTilde && _ch == QChar('~');
	auto skip = false;
	if (isRejectedChar(_ch) || _ch.isLowSurrogate()) {
		skip = true;
	} else if (isDiacritic) {
		if (_lastSkipped || _emoji || ++_diacritics > maxDiacriticsAfterSymbol()) {
			skip = true;
		}
	} else if (_ch.isHighSurrogate()) {
		if (_ptr + 1 >= _end || !(_ptr + 1)->isLowSurrogate()) {
			skip = true;
		} else {
			_t->_text.push_back(_ch);
			// The high surrogate is already in the text, so a block closed below has to leave it
			// for the next one: with "ab" and the surrogate, 3 - 1 = 2 characters are closed.
			skipBack = -1;
			++_ptr;
			_ch = *_ptr;
			_emojiLookback = 1;
		}
	}
	_lastSkipped = skip;
	if (skip) {
		_ch = QChar(0);
		return;
	}
	if (isTilde) {
		if (!(_flags & BlockFlagTilde)) {
			closeBlock(skipBack);
			_flags |= BlockFlagTilde;
		}
	} else if (_flags & BlockFlagTilde) {
		closeBlock(skipBack);
		_flags &= ~BlockFlagTilde;
	}
	if (isNewLine) {
		addNewlineBlock();
	} else if (isSpace) {
		_t->_text.push_back(QChar(' '));
	} else {
		if (_emoji) {
			closeBlock(skipBack);
		}
		_t->_text.push_back(_ch);
	}
	if (!isDiacritic) {
		_diacritics = 0;
	}
}

void TextParser::readEmoji() {
	if (_ptr >= _end) {
		return;
	}
	auto length = 0;
	const auto emoji = readEmojiAt(_ptr - _emojiLookback, _end, &length);
	if (!emoji) {
		return;
	}
	// `readChar` has added the first one or two units. For an emoji of 4 units starting with a
	// surrogate pair, 4 - 1 - 1 = 2 are left.
	for (auto left = length - _emojiLookback - 1; left > 0; --left) {
		_t->_text.push_back(*++_ptr);
	}
	if (emoji->postfix && _t->_text.back() != QChar(emoji->postfix)) {
		_t->_text.push_back(QChar(emoji->postfix));
		++length;
	}
	// Closes only the text before the emoji. `_emoji` is set afterwards, since `closeBlock` would
	// otherwise turn that text into the emoji block; the emoji's own characters wait for the next
	// close.
	closeBlock(-length);
	_emoji = emoji;
}

// `skipBack` is zero or negative: the count of last characters to leave for the next block. With
// nothing to close, no block is made, but the link index still counts towards the highest.
void TextParser::closeBlock(int32 skipBack) {
	if (_lnkIndex < 0x8000 && _lnkIndex > _maxLnkIndex) {
		_maxLnkIndex = _lnkIndex;
	}
	const auto length = int32(_t->_text.size()) + skipBack - _blockStart;
	if (length <= 0) {
		return;
	}
	const auto newline = !_emoji && length == 1 && _t->_text.at(_blockStart) == QChar('\n');
	if (_newlineAwaited) {
		// Cleared before the nested call below, which would otherwise insert line feeds without
		// end.
		_newlineAwaited = false;
		if (!newline) {
			_t->_text.insert(_blockStart, QChar('\n'));
			// The inserted line feed is a line break even when an emoji waits behind it.
			const auto emoji = std::exchange(_emoji, nullptr);
			// Covers just the inserted line feed. With `_blockStart` 10, 15 characters and
			// `skipBack` 0, `length` is 5; after the insert, 16 - 5 - 10 = 1. The outer call then
			// closes the 5 characters from 11 on.
			closeBlock(skipBack - length);
			_emoji = emoji;
		}
	}
	_lastSkipped = false;
	const auto &font = _t->_font;
	if (_emoji) {
		_t->_blocks.push_back(new EmojiBlock(font, _t->_text, uint16(_blockStart), uint16(length), uchar(_flags), _color, _lnkIndex, _emoji));
		_emoji = nullptr;
		_lastSkipped = true;
	} else if (newline) {
		_t->_blocks.push_back(new NewlineBlock(font, _t->_text, uint16(_blockStart), uint16(length)));
	} else {
		_t->_blocks.push_back(new TextBlock(font, _t->_text, _t->_minResizeWidth, uint16(_blockStart), uint16(length), uchar(_flags), _color, _lnkIndex));
	}
	_blockStart += length;
	onBlockClosed();
}

// Widths are summed over all blocks regardless of lines. Passing the limit only raises a flag, and
// `readNext` stops at the end of its step.
void TextParser::onBlockClosed() {
	_sumWidth += _t->_blocks.back()->exactWidth();
	if (_sumWidth.floor() > _stopAfterWidth) {
		_sumFinished = true;
	}
}

void TextParser::addSkipBlock(int32 w, int32 h) {
	closeBlock(0);
	// A placeholder that gives the block one character of text. The block is made here and
	// `_blockStart` moved by hand, as `closeBlock` would make an ordinary text block of it.
	_t->_text.push_back(QChar('_'));
	_t->_blocks.push_back(new SkipBlock(_t->_font, _t->_text, uint16(_blockStart++), w, h, _lnkIndex));
	onBlockClosed();
}

void TextParser::addNewlineBlock() {
	// Pending text is closed first so that the line feed stands alone: `closeBlock` recognizes a
	// line break only in a block of exactly one character.
	closeBlock(0);
	_t->_text.push_back(QChar('\n'));
	closeBlock(0);
}

// The first character decides before the mail pattern is tried, and anything else counts as a URL.
void TextParser::classifyLink(const QString &source, QString &visible, int32 &kind) const {
	if (!source.isEmpty() && source.at(0) == QChar('/')) {
		visible = source;
		kind = -4;
	} else if (!source.isEmpty() && source.at(0) == QChar('@')) {
		visible = source;
		kind = -3;
	} else if (!source.isEmpty() && source.at(0) == QChar('#')) {
		visible = source;
		kind = -2;
	} else if (mailStartRegex().match(source).hasMatch()) {
		visible = source;
		kind = -1;
	} else {
		const QUrl url(source);
		// The URL is encoded and parsed again to get its display form; if either parse fails, the
		// source is shown as written.
		const auto good = url.isValid() ? QUrl(QString::fromUtf8(url.toEncoded())) : QUrl();
		visible = good.isValid() ? good.toDisplayString() : source;
		kind = 1;
	}
}
