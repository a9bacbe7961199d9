#pragma once

#include <QByteArray>
#include <QStringList>
#include <QDomDocument>
#include <QDomElement>
#include "XcNode.h"

#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QXmlStreamReader;
class XcNameCache;
class XcNodeTree;
class XcTrafficMasker;

// Cuts the received byte stream into the server's stream header and its top-level elements.
// Work grows linearly with the bytes received: each byte is scanned once for element
// boundaries, also when a tag, comment or processing instruction arrives in pieces, and each
// complete element is read once into a light tree (XcNode); its DOM tree is made only when asked
// for. What the parser holds is bounded: an
// element by its size (one larger is skipped to its end, kept nowhere), nesting depth and attributes
// per tag, the bytes before the stream header by kMaxHeaderBytes.
class XcStreamParser {
public:
	enum class Event {
		None,           // nothing complete yet: wait for more bytes
		StreamOpened,   // the server's stream header: element() holds it (no children)
		Element,        // one complete top-level element: element()
		KeepAlive,      // a chunk of white space only
		StreamClosed,   // the server's stream end tag
		// An element larger than it may be, skipped to its end without keeping it: droppedText()
		// says what it was. For the answer to a request, node() holds an error answer in its place,
		// so that the request ends instead of waiting for what will never come.
		Dropped,
		Error,          // ill-formed or oversized input: errorText(); the parser stops
		// A large element is being read a part at a time (setReadSlice): next() goes on with it
		// when called again, before anything else.
		Pending,
	};

	static constexpr int kDefaultMaxElementSize = 16 * 1024 * 1024;
	// The answer to a request that said it may be large (allowLargeAnswer): the changed chats of an
	// account of tens of thousands of chats come in one reply of about 2 KB a chat.
	static constexpr int kDefaultMaxAnswerSize = 512 * 1024 * 1024;
	// Requests whose large answers are awaited at once; an older one is forgotten past this.
	static constexpr int kMaxLargeAnswers = 32;
	// Levels of elements in one top-level element, itself included. Trees are built and freed
	// by code that recurses over them (the DOM among it), so depth must stay far from what
	// exhausts a thread's stack.
	static constexpr int kDefaultMaxElementDepth = 128;
	// Attributes of one start tag, namespace declarations among them. The XML reader checks each
	// against all before it for duplicates, so their cost grows as the square of their number.
	static constexpr int kDefaultMaxAttributes = 256;
	// The XML declaration, white space, comments and the header itself.
	static constexpr int kMaxHeaderBytes = 64 * 1024;
	// An element this large leaves nothing of its size behind once it is read and let go: its
	// bytes, the reader's buffers, the buffer's room and its tree's long texts are given back.
	static constexpr int kLargeElement = 1024 * 1024;

	XcStreamParser();
	~XcStreamParser();

	// A new stream starts (after STARTTLS or SASL success): the header is expected again.
	// Bytes not consumed yet are kept; they belong to the new stream.
	void restart();
	// Forget everything, buffered bytes included.
	void clear();

	void setMaxElementSize(int bytes) { _maxElementSize = bytes; }
	void setMaxAnswerSize(int bytes) { _maxAnswerSize = bytes; }
	// The answer (an iq of type result or error) to the request of this id may be as large as
	// the answer bound; once it arrives the allowance is spent. clear() forgets all.
	void allowLargeAnswer(const QString &id);
	void setMaxElementDepth(int levels) { _maxElementDepth = levels; }
	void setMaxAttributes(int count) { _maxAttributes = count; }
	int maxAttributes() const { return _maxAttributes; }

	// Each element read from now on is also written for the traffic log, in the same pass, as
	// maskTrafficForLog writes it: maskedTraffic().
	void setMaskTraffic(bool mask) { _maskTraffic = mask; }
	bool maskTraffic() const { return _maskTraffic; }

	// While over tells true, the reading of an element of kSlicedElement bytes or more stops
	// between its tags and next() tells Pending: the reader of the window's thread takes such
	// an element over several turns. None: every element is read at once.
	void setReadSlice(std::function<bool()> over) { _readOver = std::move(over); }
	// Read a part at a time under a slice; a part is at least kReadPart tags and texts.
	static constexpr int kSlicedElement = 256 * 1024;
	static constexpr int kReadPart = 64;

	void feed(const QByteArray &data);
	Event next();

	// The stream header or the last element; the DOM tree of an element is built on the first
	// call for it. A large element (kLargeElement) is there until the next call of next().
	QDomElement element() const;
	// The last element, read without a DOM tree; null after the stream header. A large one is there
	// until the next call of next().
	XcNode node() const;
	// The last element's bytes, but for its long plain texts read as they arrived (node() holds
	// them); a large element's until the next call of next().
	QByteArray elementBytes() const { return _elementBytes; }
	// The last element's size as it was received, those texts among it; 0 after the next call of next().
	int elementSize() const { return _elementSize; }
	// The last element as the traffic log shows it, when it was read with setMaskTraffic(true).
	QString maskedTraffic() const { return _maskedTraffic; }
	QString errorText() const { return _errorText; }
	// What the last Dropped element was (its name, id and type, and the bound it passed).
	QString droppedText() const { return _droppedText; }
	// The server's stream header start tag exactly as received (with the XML declaration).
	QByteArray streamHeader() const { return _header; }
	int bufferedBytes() const { return _buffer.size() - _pos; }
	// Bytes of room kept for the next elements by the trees no element holds.
	size_t keptTreeRoom() const;

private:
	enum class Scan { Complete, Incomplete, Invalid, TooManyAttributes };

	Scan scanTag(int at, int &end, bool &isEmpty);
	int findEnd(const char *terminator, int terminatorSize, int from);
	Event wait();
	Event fail(const QString &text);
	Event openStream(int tagStart, int tagEnd);
	// Whether the element in progress holds no more than it may, after passBound when it does.
	bool withinBound();
	// The element in progress passed its bound: false when nothing else can be done than fail;
	// otherwise its bound is raised for an awaited answer, or its dropping begins.
	bool passBound();
	int elementLimit() const { return _largeAnswer ? _maxAnswerSize : _maxElementSize; }
	// The end of a dropped element: the stand-in answer read when it was one.
	Event finishDropped();
	// The tree the next element is read into, emptied.
	std::shared_ptr<XcNodeTree> takeTree();
	void countRoom(XcNodeTree &tree);
	// Trees no element holds give back their room until the kept trees fit their bound.
	void giveBackRoom();
	// Trees no element holds let go of their long texts.
	void letGoOwnTexts();
	// Text inside the element in progress, scanned from from to to (before a "<" when ended).
	// Tells how many bytes before to it took out of the buffer (fewer than none: put back).
	int scanText(int from, int to, bool ended);
	void endTextRun();
	void dropTextRuns();
	// The element's bytes with the texts taken out of them put back.
	QByteArray withTakenTexts(const QByteArray &bytes) const;
	bool buildElement(const QByteArray &bytes);
	enum class Built { Done, Failed, Paused };
	// The element's read into a tree, begun, then gone on with until it ends or, when it may
	// pause, the slice is over.
	void startBuild(const QByteArray &bytes);
	Built continueBuild(bool mayPause);
	// What follows an element's read: its event.
	Event elementBuilt(bool built, int size);
	// The element in progress ends at _pos: its bytes taken and read into a tree.
	Event completeElement();
	void giveBackLargeRoom();
	void compact();

	QByteArray _buffer;
	int _pos = 0;
	int _depth = 0;
	int _elementStart = -1;
	int _declStart = -1;
	int _maxElementSize = kDefaultMaxElementSize;
	int _maxAnswerSize = kDefaultMaxAnswerSize;
	bool _largeAnswer = false; // the element in progress is an awaited large answer
	int _elementTagEnd = 0; // its start tag's end, from the element's start
	QStringList _largeAnswers; // ids of the requests whose large answers are awaited, oldest first
	// Skipping an element that passed its bound: nothing of it is kept, its levels are counted.
	bool _dropping = false;
	QString _droppedName;
	QString _droppedId;
	QString _droppedType;
	QString _droppedFrom;
	QString _droppedTo;
	int _droppedBound = 0;
	QString _droppedText;
	int _maxElementDepth = kDefaultMaxElementDepth;
	int _maxAttributes = kDefaultMaxAttributes;
	// Where the scan of an unfinished construct at _pos goes on when more bytes arrive, and
	// the quote of a start tag's attribute value open there.
	int _resumeAt = -1;
	char _resumeQuote = 0;
	int _resumeAttributes = 0; // attributes of that tag scanned so far
	int _longestText = 0; // of the texts between the tags of the element in progress
	// A long plain text (a service reply's payload of megabytes) is read into UTF-16 as its bytes
	// arrive, a socket read at a time, instead of all in the turn its element ends. Places are
	// counted from the element's start, as the buffer is compacted in between.
	// Once read, its bytes leave the buffer (they are the text, as they are): the element's bytes
	// are not held beside its text while the rest arrives. A text found not to be plain after all
	// has them put back, for the reader.
	struct TextRun {
		int begin = -1;
		int end = 0;
		QString text;
		int taken = 0; // bytes read into text and taken out of the buffer
	};
	TextRun _textRun; // the text being scanned, begin -1 when none
	bool _textRunPlain = false;
	std::vector<TextRun> _textRuns; // the element's texts read so, in order
	int _textTaken = 0; // bytes of the element in progress taken out of the buffer so
	int _elementSize = 0; // the last element's bytes as received, its texts taken out among them
	bool _failed = false;
	bool _keepAlive = false;
	QByteArray _header;
	QByteArray _headerTag; // its start tag alone, read again by a new reader
	QByteArray _headerName;
	QByteArray _headerLocalName; // its name without the prefix
	// Open tags of the element in progress: where each name starts, from the element's start,
	// and its length (the element's bytes stay in the buffer until it ends).
	QVector<QPair<int, int>> _names;
	std::unique_ptr<QXmlStreamReader> _reader;
	QDomElement _element; // the stream header
	std::shared_ptr<XcNodeTree> _tree; // the last element, when it is the current one
	// Trees made by this parser, each reused once no handle holds it any more: received chat
	// messages are held on their way to the message worker, and a tree of their own each time
	// would be allocated here and freed there. Used in turn, so the oldest is tried first.
	std::vector<std::shared_ptr<XcNodeTree>> _trees;
	size_t _nextTree = 0;
	size_t _treesRoom = 0; // of all of them, as last counted
	bool _ownTextsKept = false; // some tree may still hold long texts
	int _elementsToGivingBack = 0;
	std::unique_ptr<XcNameCache> _nameCache;
	QByteArray _elementBytes;
	bool _maskTraffic = false;
	std::unique_ptr<XcTrafficMasker> _masker; // made once the log is on
	QString _maskedTraffic;
	struct Build;
	std::unique_ptr<Build> _build; // the element being read, while its read spans calls
	int _buildSize = 0; // its size
	std::function<bool()> _readOver;
	QString _errorText;
};

// Writes received and sent XML for the traffic log with every secret replaced: SASL
// exchanges, passwords, service request and reply payloads and message text.
QString maskTrafficForLog(const QByteArray &xml, const QByteArray &streamHeader = QByteArray());

// Reads XML that did not arrive through a stream parser (message texts the server keeps and
// returns) as QDomDocument::setContent with namespaces does, but refuses an element nested deeper
// than a received stanza may be: the DOM reader recurses once per level, and a few tens of
// kilobytes of open tags would overflow the stack. Nothing is kept of a refused text.
bool readDomDocument(QDomDocument &document, const QByteArray &xml,
	int maxDepth = XcStreamParser::kDefaultMaxElementDepth);
bool readDomDocument(QDomDocument &document, const QString &xml,
	int maxDepth = XcStreamParser::kDefaultMaxElementDepth);
