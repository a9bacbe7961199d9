// Turns a source string and parse options into the string, blocks and links of a Text.
#pragma once

#include "gui/text/text.h"

#include <functional>
#include <map>

class TextParser {
public:
	TextParser(Text *t, const QString &text, const TextParseOptions &options);
	TextParser(Text *t, const QString &text, const TextEntities &preparsed, const TextParseOptions &options);
	// Reads nothing yet: parseSome reads the text a part at a time.
	struct InParts {};
	TextParser(Text *t, const QString &text, const TextEntities &preparsed, const TextParseOptions &options, InParts);

	// Reads on until timeUp says so (asked every few characters; at least those are read), then
	// closes the text once all of it is read. True once it is: the text is as the other
	// constructors leave it, before its natural size is counted.
	bool parseSome(const std::function<bool()> &timeUp);

private:
	struct ParsedLink {
		QString url;
		int32 kind = 0; // -5 custom, -4 bot command, -3 mention, -2 hashtag, -1 e-mail, 0 hidden url, 1 shown url
	};

	void parse(const TextParseOptions &options);
	void begin(const TextParseOptions &options);
	// One character (and the entities and commands before it); false when the text is all read.
	bool readNext();
	void close(const TextParseOptions &options);
	void takeEntities(const TextEntities &preparsed, const TextParseOptions &options);
	void applyEntities();
	void readCommands();
	bool readCommand();
	void readChar();
	void readEmoji();
	void closeBlock(int32 skipBack);
	void addSkipBlock(int32 w, int32 h);
	void addNewlineBlock();
	void onBlockClosed();
	void classifyLink(const QString &source, QString &visible, int32 &kind) const;
	TextLinkPtr makeLink(const ParsedLink &link, int32 flags) const;

	Text *_t = nullptr;
	QString _source;
	const QChar *_start = nullptr;
	const QChar *_end = nullptr;
	const QChar *_ptr = nullptr;
	bool _rich = false;
	bool _multiline = false;
	TextEntities _entities;
	TextEntities::const_iterator _waitingEntity;
	TextEntities::const_iterator _entitiesEnd;
	QVector<ParsedLink> _links;
	std::map<const QChar *, QVector<int32>> _removeFlags;
	uint16 _maxLnkIndex = 0;
	int32 _flags = 0;
	uint16 _lnkIndex = 0;
	EmojiPtr _emoji = nullptr;
	int32 _blockStart = 0;
	int32 _diacritics = 0;
	TextFixed _sumWidth;
	TextFixed _stopAfterWidth;
	bool _sumFinished = false;
	bool _newlineAwaited = false;
	style::color _color;
	QChar _ch;
	int32 _emojiLookback = 0;
	bool _lastSkipped = false;
	bool _checkTilde = false;
	TextParseOptions _options;
	bool _begun = false;
};
