#include "XcStreamParser.h"

#include "XcConstants.h"
#include "XcNode_p.h"
#include "XcUtils.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

bool isSpace(char c) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isAllSpace(const QByteArray &data, int from) {
	for (int i = from; i < data.size(); ++i) {
		if (!isSpace(data.at(i))) {
			return false;
		}
	}
	return true;
}

// QByteArray::indexOf(char) steps byte by byte; the texts between tags (payloads of kilobytes) are
// searched a word at a time.
int indexOfByte(const QByteArray &data, char c, int from) {
	if (from >= data.size()) {
		return -1;
	}
	const auto start = data.constData();
	const auto found = static_cast<const char *>(memchr(start + from, c, size_t(data.size() - from)));
	return found ? int(found - start) : -1;
}

bool startsWithAt(const QByteArray &data, int at, const char *prefix, int prefixSize) {
	return data.size() - at >= prefixSize && !memcmp(data.constData() + at, prefix, size_t(prefixSize));
}

// The length of the qualified name of a start or end tag that begins at "from" (after "<" or "</").
int tagNameLength(const QByteArray &data, int from, int end) {
	int i = from;
	while (i < end && !isSpace(data.at(i)) && data.at(i) != '>' && data.at(i) != '/') {
		++i;
	}
	return i - from;
}

QByteArray tagName(const QByteArray &data, int from, int end) {
	return data.mid(from, tagNameLength(data, from, end));
}

// Whether the tag name at from (after "<") has the local part local, whatever its prefix.
bool hasLocalName(const QByteArray &data, int from, int end, const QByteArray &local) {
	const auto length = tagNameLength(data, from, end);
	const auto name = data.constData() + from;
	const auto colon = static_cast<const char *>(memchr(name, ':', size_t(length)));
	const auto start = colon ? int(colon - name) + 1 : 0;
	return !local.isEmpty() && length - start == local.size()
		&& !memcmp(name + start, local.constData(), size_t(local.size()));
}

enum class TagEnd { Closed, StrayOpen, Unfinished, TooManyAttributes };

// Reads a start tag on from at to its ">", counting its attributes (each has one "=" outside
// quoted values, and quoted values may hold ">"): at stops on the ">" or a stray "<", or at size
// when the tag goes on past the units there, with quote and attributes as far as read. One loop
// for the received bytes, where a tag that arrives in pieces is read on later, and for stored
// UTF-16 texts.
template <typename Unit>
TagEnd scanStartTag(const Unit *data, int size, int &at, Unit &quote, int &attributes, int maxAttributes) {
	// Worked on in locals: a write through a reference to a character could be a write into data.
	auto i = at;
	auto open = quote;
	auto count = attributes;
	auto result = TagEnd::Unfinished;
	for (; i < size; ++i) {
		const auto c = data[i];
		if (open) {
			if (c == open) {
				open = 0;
			}
		} else if (c == '"' || c == '\'') {
			open = c;
		} else if (c == '=') {
			if (++count > maxAttributes) {
				result = TagEnd::TooManyAttributes;
				break;
			}
		} else if (c == '<') {
			result = TagEnd::StrayOpen;
			break;
		} else if (c == '>') {
			result = TagEnd::Closed;
			break;
		}
	}
	at = i;
	quote = open;
	attributes = count;
	return result;
}

} // namespace

namespace {

enum class Mask {
	None,
	Secret,   // credentials: a fixed mask
	Payload,  // payloads and message text: a length marker
};

bool is(const QString &name, QLatin1String text) {
	return isLatin1Name(name, text);
}

// Names of the stream come from its name cache, so equal ones most often share their characters.
bool is(const QString &ns, const QString &other) {
	return ns.size() == other.size() && (ns.constData() == other.constData() || ns == other);
}

Mask maskFor(const QString &name, const QString &ns, const QString &parentName, const QString &parentNs) {
	if (is(ns, ns_sasl)
		&& (is(name, QLatin1String("auth")) || is(name, QLatin1String("response"))
			|| is(name, QLatin1String("challenge")) || is(name, QLatin1String("success")))) {
		return Mask::Secret;
	}
	if (is(parentName, QLatin1String("query")) && (is(parentNs, ns_register) || is(parentNs, ns_auth))
		&& (is(name, QLatin1String("password")) || is(name, QLatin1String("digest")))) {
		return Mask::Secret;
	}
	if (is(name, QLatin1String("req")) || is(name, QLatin1String("result"))) {
		return Mask::Payload;
	}
	if (is(parentName, QLatin1String("message"))
		&& (is(name, QLatin1String("body")) || is(name, QLatin1String("subject")) || is(name, QLatin1String("html")))) {
		return Mask::Payload;
	}
	if (is(parentName, QLatin1String("property")) && is(name, QLatin1String("value"))) {
		return Mask::Payload;
	}
	return Mask::None;
}

// The most room the traffic log's text keeps from one element to the next, in characters.
constexpr int kKeptLogRoom = 4096;

// Writes a text of the traffic log into a QString it keeps the room of: the characters go straight
// into its buffer, which grows only when an element is larger than all before it. Text still held
// by someone else (a line on its way to the log's file) is left to them and a new buffer started.
class LogText {
public:
	void start(QString *text) {
		_text = text;
		if (!_text->isDetached()) {
			*_text = QString();
		}
		_size = 0;
		_text->resize(_text->capacity());
		_room = _text->size();
		_chars = _room ? _text->data() : nullptr;
	}

	// The text at its size (null when nothing was written). Nothing is written after it until the
	// next start.
	void finish() {
		if (_size) {
			_text->resize(_size);
		} else {
			*_text = QString();
		}
	}

	void append(QChar c) {
		reserve(1);
		_chars[_size++] = c;
	}

	void append(const QChar *chars, int size) {
		if (size > 0) {
			reserve(size);
			memcpy(_chars + _size, chars, size_t(size) * sizeof(QChar));
			_size += size;
		}
	}

	void append(const QString &text) {
		append(text.constData(), text.size());
	}

	void append(const QStringRef &text) {
		append(text.constData(), text.size());
	}

	template <int N>
	void append(const char (&latin1)[N]) {
		constexpr auto size = N - 1;
		reserve(size);
		for (auto i = 0; i < size; ++i) {
			_chars[_size + i] = QLatin1Char(latin1[i]);
		}
		_size += size;
	}

	void appendNumber(int value) {
		char digits[12];
		auto count = 0;
		auto rest = unsigned(value);
		do {
			digits[count++] = char('0' + rest % 10);
			rest /= 10;
		} while (rest);
		reserve(count);
		while (count) {
			_chars[_size++] = QLatin1Char(digits[--count]);
		}
	}

private:
	void reserve(int more) {
		if (_room - _size < more) {
			grow(_size + more);
		}
	}

	void grow(int needed) {
		_text->resize(qMax(needed, qMax(256, _room * 2)));
		_room = _text->size();
		_chars = _text->data();
	}

	QString *_text = nullptr;
	QChar *_chars = nullptr;
	int _size = 0;
	int _room = 0;
};

// Appends text escaped as QXmlStreamWriter escapes it, so the log reads as it always did: markup
// characters as entities, in attribute values also the white space a reader would fold, and the
// characters XML cannot carry left out.
void appendEscaped(LogText &out, const QChar *chars, int size, bool attribute) {
	auto run = 0; // where the characters copied as they are start
	const auto entity = [&](int at, const auto &text) {
		out.append(chars + run, at - run);
		out.append(text);
		run = at + 1;
	};
	for (auto i = 0; i < size; ++i) {
		const auto c = chars[i].unicode();
		if (c > '>' && c < 0xFFFE) {
			continue;
		}
		switch (c) {
		case '<': entity(i, "&lt;"); break;
		case '>': entity(i, "&gt;"); break;
		case '&': entity(i, "&amp;"); break;
		case '"': entity(i, "&quot;"); break;
		case '\t': if (attribute) entity(i, "&#9;"); break;
		case '\n': if (attribute) entity(i, "&#10;"); break;
		case '\r': if (attribute) entity(i, "&#13;"); break;
		default:
			if (c >= 0x20 && c < 0xFFFE) {
				continue;
			}
			out.append(chars + run, i - run); // left out
			run = i + 1;
			continue;
		}
	}
	out.append(chars + run, size - run);
}

} // namespace

// Writes the tokens of stanzas as the traffic log shows them, with every secret replaced. Fed
// the tokens of a reader positioned inside a stream: the stream parser's own while it reads a
// received element, or a reader of its own for what is sent. Writes straight into the text, as
// QXmlStreamWriter wrote it (a start tag closed only once content follows, "/>" when none does);
// names come from the stream's name cache, and the text keeps its room from element to element, so
// an element costs no allocation once the text has grown to its size.
class XcTrafficMasker {
public:
	explicit XcTrafficMasker(XcNameCache &names) : _names(names) {
	}

	// Starts the log of the next element, written into result.
	void reset(QString *result) {
		_out.start(result);
		_parents.clear();
		_maskDepth = 0;
		_mask = Mask::None;
		_maskedChars = 0;
		_startOpen = false;
	}

	// The log of the element is complete.
	void finish() {
		_out.finish();
	}

	// name and ns: the element's, from the name cache; attributes: the reader's, read once.
	void startElement(const QXmlStreamReader &reader, const QString &name, const QString &ns,
			const QXmlStreamAttributes &attributes) {
		flushMask();
		const auto parent = _parents.empty() ? nullptr : &_parents.back();
		if (!_maskDepth) {
			const auto m = parent ? maskFor(name, ns, parent->name, parent->ns) : maskFor(name, ns, QString(), QString());
			if (m != Mask::None) {
				_mask = m;
				_maskDepth = int(_parents.size()) + 1;
			}
		}
		closeStart();
		const auto qualifiedName = reader.qualifiedName();
		Parent entry { name, ns, qualifiedName.size() == name.size() ? name : _names.get(qualifiedName) };
		_out.append(QLatin1Char('<'));
		_out.append(entry.qualifiedName);
		_startOpen = true;
		const auto &parentNs = parent ? parent->ns : ns_client;
		if (!ns.isEmpty() && !is(ns, parentNs)) {
			appendAttribute("xmlns", ns);
		}
		for (const auto &attr : attributes) {
			appendAttribute(attr.qualifiedName(), attr.value());
		}
		_parents.push_back(std::move(entry));
	}

	void endElement() {
		if (_maskDepth) {
			flushMask();
			if (_maskDepth == int(_parents.size())) {
				_maskDepth = 0;
			}
		}
		if (_startOpen) {
			_out.append("/>");
			_startOpen = false;
		} else {
			_out.append("</");
			_out.append(_parents.back().qualifiedName);
			_out.append(QLatin1Char('>'));
		}
		_parents.pop_back();
	}

	// Text between stanzas is not written.
	void characters(const QXmlStreamReader &reader) {
		if (_parents.empty()) {
			return;
		}
		const auto text = reader.text();
		if (_maskDepth) {
			_maskedChars += text.size();
		} else {
			closeStart();
			appendEscaped(_out, text.constData(), text.size(), false);
		}
	}

	// The same for text the reader was not given (ASCII).
	void characters(QLatin1String text) {
		if (_parents.empty()) {
			return;
		}
		if (_maskDepth) {
			_maskedChars += text.size();
		} else {
			characters(QString(text));
		}
	}
	void characters(const QString &text) {
		if (_parents.empty()) {
			return;
		}
		if (_maskDepth) {
			_maskedChars += text.size();
		} else {
			closeStart();
			appendEscaped(_out, text.constData(), text.size(), false);
		}
	}

	bool atStreamLevel() const {
		return _parents.empty();
	}

private:
	struct Parent {
		QString name;
		QString ns;
		QString qualifiedName;
	};

	template <typename Name, typename Value>
	void appendAttribute(const Name &name, const Value &value) {
		_out.append(QLatin1Char(' '));
		_out.append(name);
		_out.append("=\"");
		appendEscaped(_out, value.constData(), value.size(), true);
		_out.append(QLatin1Char('"'));
	}

	void closeStart() {
		if (_startOpen) {
			_out.append(QLatin1Char('>'));
			_startOpen = false;
		}
	}

	void flushMask() {
		if (_maskedChars) {
			closeStart();
			if (_mask == Mask::Secret) {
				_out.append("***");
			} else {
				_out.append(QLatin1Char('['));
				_out.appendNumber(_maskedChars);
				_out.append(" chars]");
			}
			_maskedChars = 0;
		}
	}

	XcNameCache &_names;
	LogText _out;
	std::vector<Parent> _parents;
	int _maskDepth = 0; // the level of the masked element, 1 for the stanza
	Mask _mask = Mask::None;
	int _maskedChars = 0;
	bool _startOpen = false;
};

namespace {

// Stream headers and end tags carry no secrets and do not parse on their own: logged as they are.
bool loggedAsItIs(const QByteArray &xml) {
	const auto trimmed = xml.trimmed();
	return trimmed.startsWith("<?xml") || trimmed.startsWith("<stream:") || trimmed.startsWith("</stream:");
}

} // namespace

XcStreamParser::XcStreamParser() : _nameCache(std::make_unique<XcNameCache>()) {
}

XcStreamParser::~XcStreamParser() = default;

void XcStreamParser::restart() {
	_build.reset();
	_buffer.remove(0, _pos);
	_pos = 0;
	_depth = 0;
	_elementStart = -1;
	_declStart = -1;
	_resumeAt = -1;
	_resumeQuote = 0;
	_resumeAttributes = 0;
	_failed = false;
	_keepAlive = false;
	_header.clear();
	_headerTag.clear();
	_headerName.clear();
	_headerLocalName.clear();
	_names.clear();
	_longestText = 0;
	dropTextRuns();
	_reader.reset();
	_largeAnswer = false;
	_dropping = false;
}

void XcStreamParser::clear() {
	_buffer.clear();
	restart();
	_element = QDomElement();
	_tree.reset();
	_elementBytes.clear();
	_elementSize = 0;
	_maskedTraffic.clear();
	_errorText.clear();
	_droppedText.clear();
	_largeAnswers.clear();
}

void XcStreamParser::allowLargeAnswer(const QString &id) {
	if (id.isEmpty() || _largeAnswers.contains(id)) {
		return;
	}
	if (_largeAnswers.size() >= kMaxLargeAnswers) {
		_largeAnswers.removeFirst();
	}
	_largeAnswers.append(id);
}

void XcStreamParser::feed(const QByteArray &data) {
	if (data.isEmpty() || _failed) {
		return;
	}
	// A chunk of white space between elements is the server's keep-alive.
	const auto wasIdle = (_depth == 1 && _elementStart < 0 && isAllSpace(_buffer, _pos));
	_buffer.append(data);
	if (wasIdle && isAllSpace(data, 0)) {
		_keepAlive = true;
		_pos = _buffer.size();
	}
}

XcStreamParser::Event XcStreamParser::fail(const QString &text) {
	_failed = true;
	dropTextRuns();
	_errorText = text;
	return Event::Error;
}

void XcStreamParser::compact() {
	if (_depth == 0) {
		return; // keep the XML declaration for the header
	}
	const auto keepFrom = (_elementStart >= 0) ? _elementStart : _pos;
	// Only once what was read is as much as what is kept: a megabyte read at once holds a thousand
	// small stanzas, and moving the rest down after each of them moved the megabyte hundreds of
	// times (a tenth of a second of the window's thread per megabyte). So each byte moves about once.
	if (keepFrom > 0 && ((keepFrom >= 4096 && 2 * qint64(keepFrom) >= _buffer.size()) || keepFrom == _buffer.size())) {
		_buffer.remove(0, keepFrom);
		_pos -= keepFrom;
		if (_elementStart >= 0) {
			_elementStart -= keepFrom;
		}
		if (_resumeAt >= 0) {
			_resumeAt -= keepFrom;
		}
		if (_declStart >= 0) {
			_declStart = qMax(_declStart - keepFrom, -1);
		}
	}
}

XcStreamParser::Event XcStreamParser::wait() {
	// Before the header nothing is dropped (the declaration belongs to it), so it is bounded.
	if (_depth == 0 && _buffer.size() > kMaxHeaderBytes) {
		return fail(QStringLiteral("No stream header in the first %1 bytes").arg(kMaxHeaderBytes));
	}
	if (_depth > 0 && !withinBound()) {
		return fail(QStringLiteral("Element exceeds %1 bytes").arg(elementLimit()));
	}
	compact();
	return Event::None;
}

int XcStreamParser::findEnd(const char *terminator, int terminatorSize, int from) {
	// The bytes scanned already hold no terminator, except perhaps the start of one at their end.
	if (_resumeAt >= 0) {
		from = qMax(from, _resumeAt - (terminatorSize - 1));
	}
	const auto end = (terminatorSize == 1)
		? indexOfByte(_buffer, *terminator, from)
		: _buffer.indexOf(QByteArray::fromRawData(terminator, terminatorSize), from);
	_resumeAt = (end < 0) ? _buffer.size() : -1;
	return end;
}

XcStreamParser::Scan XcStreamParser::scanTag(int at, int &end, bool &isEmpty) {
	// at points at "<" of a start tag. A tag that arrives in pieces is scanned on from where the
	// last piece ended.
	const auto resumed = (_resumeAt >= 0);
	auto quote = resumed ? _resumeQuote : char(0);
	auto attributes = resumed ? _resumeAttributes : 0;
	const auto size = _buffer.size();
	const auto data = _buffer.constData();
	auto i = resumed ? _resumeAt : at + 1;
	switch (scanStartTag(data, size, i, quote, attributes, _maxAttributes)) {
	case TagEnd::Closed:
		_resumeAt = -1;
		end = i + 1;
		isEmpty = (data[i - 1] == '/');
		return Scan::Complete;
	case TagEnd::StrayOpen:
		_resumeAt = -1;
		return Scan::Invalid;
	case TagEnd::TooManyAttributes:
		_resumeAt = -1;
		return Scan::TooManyAttributes;
	case TagEnd::Unfinished:
		break;
	}
	_resumeAt = size;
	_resumeQuote = quote;
	_resumeAttributes = attributes;
	return Scan::Incomplete;
}

XcStreamParser::Event XcStreamParser::openStream(int tagStart, int tagEnd) {
	const auto headerStart = (_declStart >= 0) ? _declStart : tagStart;
	_header = _buffer.mid(headerStart, tagEnd - headerStart);
	const auto tag = _buffer.mid(tagStart, tagEnd - tagStart);
	_headerTag = tag;
	_headerName = tagName(_buffer, tagStart + 1, tagEnd);
	_headerLocalName = _headerName.mid(_headerName.indexOf(':') + 1);
	_declStart = -1;

	// One reader serves the whole stream: it reads the header once and then each element.
	_reader = std::make_unique<QXmlStreamReader>();
	_reader->setNamespaceProcessing(true);
	_reader->addData(tag);
	QDomDocument document;
	while (!_reader->atEnd()) {
		const auto token = _reader->readNext();
		if (token == QXmlStreamReader::StartElement) {
			auto header = document.createElementNS(_reader->namespaceUri().toString(),
				_reader->name().toString());
			for (const auto &attr : _reader->attributes()) {
				header.setAttribute(attr.qualifiedName().toString(), attr.value().toString());
			}
			document.appendChild(header);
			_element = header;
			_tree.reset();
			return Event::StreamOpened;
		} else if (token == QXmlStreamReader::Invalid) {
			break;
		}
	}
	return fail(QStringLiteral("Invalid stream header: ") + _reader->errorString());
}

QDomElement XcStreamParser::element() const {
	return _tree ? _tree->domElement(0) : _element;
}

XcNode XcStreamParser::node() const {
	return _tree ? _tree->root() : XcNode();
}

namespace {

// Text of this many bytes or more between two tags, of printable ASCII, tabs and line feeds only
// (service payloads in base64), is taken from the element's bytes as it is instead of through the
// XML reader: it means in XML what it is, so the reader has nothing to check in it.
constexpr int kPlainTextRun = 512;

bool isPlainText(const char *data, int size) {
	for (auto i = 0; i != size; ++i) {
		const auto c = uchar(data[i]);
		if ((c < 0x20 || c >= 0x7F || c == '&' || c == '<' || c == ']') && c != '\t' && c != '\n') {
			return false;
		}
	}
	return true;
}

// A plain text this long that arrives over several socket reads is read as it arrives: it is a
// string of its own in the tree (XcNodeTree::kKeptTextRoom) either way.
constexpr int kTextReadAsItArrives = 64 * 1024;
static_assert(kTextReadAsItArrives >= kPlainTextRun, "a text read as it arrives is a plain run");

struct PlainRun {
	int tokens; // start and end tags before it, an empty one counted twice: as the reader tells them
	int begin;
	int end;
	int read; // the text already read of it (an index into the texts read as they arrived), or -1
};

using PlainRuns = QVarLengthArray<PlainRun, 4>;

// The plain runs of a complete element; none where it holds comments, processing instructions or
// CDATA sections (which the count of tags does not follow). The texts read as they arrived (in
// order, each from a tag to the next "<") are taken as they are, not scanned again.
template <typename ReadTexts>
PlainRuns plainRunsOf(const QByteArray &bytes, const ReadTexts &read) {
	PlainRuns runs;
	const auto data = bytes.constData();
	const auto size = bytes.size();
	auto tokens = 0;
	auto nextRead = size_t(0);
	for (auto i = 0; i < size;) {
		while (nextRead < read.size() && read[nextRead].begin < i) {
			++nextRead;
		}
		// Its bytes were taken out as it was read: it stands before the tag that ended it.
		if (nextRead < read.size() && read[nextRead].begin == i) {
			const auto end = read[nextRead].end;
			runs.append({ tokens, i, end, int(nextRead) });
			++nextRead;
			i = end;
			continue;
		}
		if (data[i] != '<') {
			const auto lt = indexOfByte(bytes, '<', i);
			const auto end = (lt < 0) ? size : lt;
			if (end - i >= kPlainTextRun && isPlainText(data + i, end - i)) {
				runs.append({ tokens, i, end, -1 });
			}
			i = end;
			continue;
		}
		if (i + 1 >= size || data[i + 1] == '!' || data[i + 1] == '?') {
			return PlainRuns();
		}
		auto at = i + 1;
		char quote = 0;
		auto attributes = 0;
		if (scanStartTag(data, size, at, quote, attributes, INT_MAX) != TagEnd::Closed) {
			return PlainRuns();
		}
		tokens += (data[i + 1] != '/' && data[at - 1] == '/') ? 2 : 1;
		i = at + 1;
	}
	return runs;
}

} // namespace

namespace {

// Enough for the chat messages held on their way to the message worker (a batch waiting here and
// one being read there) and the few elements around them.
constexpr size_t kKeptTrees = 72;
// What the kept trees may keep in all: the usual room of every one, or that of a few large
// elements. Past it, trees no element holds give theirs back, so that a burst of large elements
// leaves nothing behind.
constexpr size_t kKeptTreesRoom = 896 * 1024;
// Looking for trees to give back reads the reference count of every one, which the threads holding
// them write: when held ones keep the room, that many elements are read before the next look.
constexpr int kElementsBetweenGivingBack = 16;

} // namespace

void XcStreamParser::countRoom(XcNodeTree &tree) {
	const auto room = tree.room();
	_treesRoom = _treesRoom - tree.countedRoom + room;
	tree.countedRoom = room;
}

void XcStreamParser::giveBackRoom() {
	for (const auto &tree : _trees) {
		if (_treesRoom <= kKeptTreesRoom) {
			return;
		}
		if (tree->countedRoom && tree.use_count() == 1) {
			std::atomic_thread_fence(std::memory_order_acquire);
			tree->clear(false);
			countRoom(*tree);
		}
	}
	_elementsToGivingBack = kElementsBetweenGivingBack;
}

size_t XcStreamParser::keptTreeRoom() const {
	size_t result = 0;
	for (const auto &tree : _trees) {
		if (tree.use_count() == 1) {
			result += tree->room();
		}
	}
	return result;
}

void XcStreamParser::letGoOwnTexts() {
	auto held = false;
	for (const auto &tree : _trees) {
		if (tree->ownTexts.empty()) {
			continue;
		} else if (tree.use_count() == 1) {
			std::atomic_thread_fence(std::memory_order_acquire);
			tree->letGoOwnTexts();
			countRoom(*tree);
		} else {
			held = true;
		}
	}
	_ownTextsKept = held;
}

std::shared_ptr<XcNodeTree> XcStreamParser::takeTree() {
	// The long texts of trees let go are not kept for the next elements.
	if (_ownTextsKept) {
		letGoOwnTexts();
	}
	if (_treesRoom > kKeptTreesRoom && --_elementsToGivingBack <= 0) {
		giveBackRoom();
	}
	const auto count = _trees.size();
	for (size_t step = 0; step != count; ++step) {
		const auto at = (_nextTree + step) % count;
		auto &candidate = _trees[at];
		// The last element's tree is held by _tree as well: it stays as it is while the next one
		// is read, node() gives it.
		if (candidate.use_count() == 1) {
			// The last handle may have been dropped on another thread (the message worker): what
			// it read of the tree happens before the tree is cleared here.
			std::atomic_thread_fence(std::memory_order_acquire);
			_nextTree = (at + 1) % count;
			// Held elements alone may take the whole room: then this one keeps none either.
			candidate->clear(_treesRoom <= kKeptTreesRoom);
			countRoom(*candidate);
			return candidate;
		}
	}
	// Every tree is held: the new one starts with room for as much as the last, as most elements
	// are alike.
	auto tree = std::make_shared<XcNodeTree>();
	if (_tree) {
		tree->nodes.reserve(_tree->nodes.size());
		tree->attributes.reserve(_tree->attributes.size());
		if (const auto room = qMin(_tree->texts.size(), XcNodeTree::kKeptTextRoom)) {
			tree->texts.reserve(room);
		}
	}
	if (count < kKeptTrees) {
		// In turn after the ones tried: the oldest stays next.
		const auto at = count ? _nextTree : 0;
		_trees.insert(_trees.begin() + std::ptrdiff_t(at), tree);
		_nextTree = (at + 1) % _trees.size();
	} else {
		// The oldest is held for long (a message kept by the interface): it is left to its
		// holders, and the new one, likelier to be let go soon, kept in its place.
		_treesRoom -= _trees[_nextTree]->countedRoom;
		_trees[_nextTree] = tree;
		_nextTree = (_nextTree + 1) % count;
	}
	countRoom(*tree);
	return tree;
}

int XcStreamParser::scanText(int from, int to, bool ended) {
	const auto begin = from - _elementStart;
	if (_textRun.begin >= 0 && _textRun.end != begin) {
		// The text scanned last ended where the bytes did, and a tag came next.
		endTextRun();
	}
	if (_textRun.begin < 0) {
		_textRun.begin = begin;
		_textRunPlain = true;
	}
	_textRun.end = to - _elementStart;
	const auto length = _textRun.end - _textRun.begin + _textRun.taken;
	_longestText = qMax(_longestText, length);
	auto taken = 0;
	// A text that ends in the bytes at hand is read with its element, as are the short ones.
	if (_textRunPlain && (!_textRun.text.isNull() || (!ended && length >= kTextReadAsItArrives))) {
		const auto readFrom = _elementStart + _textRun.begin + (_textRun.text.size() - _textRun.taken);
		const auto data = _buffer.constData() + readFrom;
		const auto size = to - readFrom;
		if (isPlainText(data, size)) {
			_textRun.text.append(QLatin1String(data, size));
			// Most often the buffer's end: cut off, not moved.
			_buffer.remove(readFrom, size);
			_textRun.taken += size;
			_textRun.end -= size;
			_textTaken += size;
			taken = size;
		} else {
			if (_textRun.taken) {
				_buffer.insert(_elementStart + _textRun.begin, _textRun.text.left(_textRun.taken).toLatin1());
				_textRun.end += _textRun.taken;
				_textTaken -= _textRun.taken;
				taken = -_textRun.taken;
				_textRun.taken = 0;
			}
			_textRunPlain = false;
			_textRun.text = QString();
		}
	}
	if (ended) {
		endTextRun();
	}
	return taken;
}

void XcStreamParser::endTextRun() {
	if (_textRunPlain && !_textRun.text.isNull()) {
		// Read in pieces, it grew by more than it holds; the tree keeps it as it is.
		if (_textRun.text.capacity() > _textRun.text.size() + _textRun.text.size() / 8) {
			_textRun.text.squeeze();
		}
		_textRuns.push_back(std::move(_textRun));
	}
	_textRun = TextRun();
	_textRunPlain = false;
}

QByteArray XcStreamParser::withTakenTexts(const QByteArray &bytes) const {
	QByteArray whole;
	whole.reserve(bytes.size() + _textTaken);
	auto from = 0;
	for (const auto &run : _textRuns) {
		if (run.taken) {
			whole.append(bytes.constData() + from, run.begin - from);
			// A plain text is its bytes.
			whole.append(run.text.left(run.taken).toLatin1());
			from = run.begin;
		}
	}
	whole.append(bytes.constData() + from, bytes.size() - from);
	return whole;
}

void XcStreamParser::dropTextRuns() {
	_textRun = TextRun();
	_textRunPlain = false;
	_textRuns.clear();
	_textTaken = 0;
}

// What an element's read holds between its parts.
struct XcStreamParser::Build {
	QByteArray bytes;
	PlainRuns runs;
	int nextRun = 0;
	int tokens = 0;
	std::shared_ptr<XcNodeTree> tree;
	XcTrafficMasker *masker = nullptr;
	int open = -1;
	int textBegin = 0;
	QString own;
};

bool XcStreamParser::buildElement(const QByteArray &bytes) {
	startBuild(bytes);
	return continueBuild(false) == Built::Done;
}

void XcStreamParser::startBuild(const QByteArray &bytes) {
	if (_textRun.begin >= 0) {
		endTextRun();
	}
	_build = std::make_unique<Build>();
	auto &b = *_build;
	b.bytes = bytes;
	b.runs = (_longestText >= kPlainTextRun) ? plainRunsOf(bytes, _textRuns) : PlainRuns();
	if (b.runs.isEmpty() && _textTaken) {
		// The reader reads it all (a CDATA section or a comment among its texts): the texts
		// taken out go back in.
		b.bytes = withTakenTexts(bytes);
		_reader->addData(b.bytes);
	} else if (b.runs.isEmpty()) {
		_reader->addData(bytes);
	} else {
		QByteArray rest;
		rest.reserve(bytes.size());
		auto from = 0;
		for (const auto &run : b.runs) {
			rest.append(bytes.constData() + from, run.begin - from);
			from = run.end;
		}
		rest.append(bytes.constData() + from, bytes.size() - from);
		_reader->addData(rest);
	}
	b.tree = takeTree();
	// The traffic log is written from this same read of the element.
	if (_maskTraffic && !loggedAsItIs(bytes)) {
		if (!_masker) {
			_masker = std::make_unique<XcTrafficMasker>(*_nameCache);
		}
		b.masker = _masker.get();
		b.masker->reset(&_maskedTraffic);
	} else {
		_maskedTraffic = _maskTraffic ? QString::fromUtf8(bytes) : QString();
	}
	b.textBegin = b.tree->texts.size();
}

XcStreamParser::Built XcStreamParser::continueBuild(bool mayPause) {
	auto &b = *_build;
	const auto &bytes = b.bytes;
	auto &runs = b.runs;
	auto &nextRun = b.nextRun;
	auto &tokens = b.tokens;
	const auto tree = b.tree;
	const auto masker = b.masker;
	auto &open = b.open;
	auto &textBegin = b.textBegin;
	auto &own = b.own;
	const auto finished = [&](Built result) {
		if (result != Built::Paused) {
			_build.reset();
		}
		return result;
	};
	// The room the element took is counted however the read ends.
	struct Counted {
		XcStreamParser *parser;
		XcNodeTree *tree;
		~Counted() { parser->countRoom(*tree); }
	} counted{ this, tree.get() };
	auto &names = *_nameCache;
	// Text nodes of white space only are dropped, as the DOM parser does; adjacent pieces
	// (entities, CDATA sections) form one text node, made when the text ends. The pieces are
	// written straight into the tree's texts.
	auto &texts = tree->texts;
	// A text node longer than the room a tree keeps is written into a string of its own: what the
	// tree gives its reader then, not a copy of its part of texts.
	const auto appendText = [&](auto &&piece) {
		using Piece = std::decay_t<decltype(piece)>;
		if constexpr (std::is_same_v<Piece, QString>) {
			// A text read as it arrived becomes the node's string as it is.
			if (own.isNull() && texts.size() == textBegin && piece.size() > XcNodeTree::kKeptTextRoom) {
				own = std::forward<decltype(piece)>(piece);
				return;
			}
		}
		if (!own.isNull()) {
			own += piece;
		} else if (texts.size() - textBegin + piece.size() > XcNodeTree::kKeptTextRoom) {
			own.reserve(texts.size() - textBegin + piece.size());
			own.append(texts.constData() + textBegin, texts.size() - textBegin);
			own += piece;
			texts.resize(textBegin);
		} else {
			texts += piece;
		}
	};
	const auto flushText = [&] {
		if (!own.isNull()) {
			tree->appendOwnText(open, std::move(own));
			own = QString();
		} else if (texts.size() > textBegin) {
			tree->appendText(open, textBegin);
			textBegin = texts.size();
		}
	};
	// A plain run stands where the reader would have told its text: before the next tag.
	const auto readPlainRun = [&] {
		const auto &run = runs[nextRun++];
		if (run.read >= 0) {
			auto &read = _textRuns[size_t(run.read)].text;
			if (masker) {
				masker->characters(read);
			}
			// At least kTextReadAsItArrives long: white space alone is dropped all the same.
			if (!std::all_of(read.cbegin(), read.cend(), [](QChar c) { return isSpace(char(c.unicode())); })) {
				appendText(std::move(read));
			}
			return;
		}
		const QLatin1String text(bytes.constData() + run.begin, run.end - run.begin);
		if (masker) {
			masker->characters(text);
		}
		if (!std::all_of(text.begin(), text.end(), [](char c) { return isSpace(c); })) {
			appendText(text);
		}
	};
	auto part = 0;
	while (true) {
		// Between two tokens the reader stands where the next part starts.
		if (mayPause && ++part >= kReadPart) {
			part = 0;
			if (_readOver && _readOver()) {
				return finished(Built::Paused);
			}
		}
		const auto token = _reader->readNext();
		if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EndElement) {
			while (nextRun < runs.size() && runs[nextRun].tokens == tokens && open >= 0) {
				readPlainRun();
			}
			++tokens;
		}
		switch (token) {
		case QXmlStreamReader::StartElement: {
			if (open >= 0) {
				flushText();
			}
			auto name = names.get(_reader->name());
			auto ns = names.get(_reader->namespaceUri());
			// A const copy: iterating a temporary one would detach it.
			const auto attributes = _reader->attributes();
			if (masker) {
				masker->startElement(*_reader, name, ns, attributes);
			}
			const auto index = tree->appendElement(open, std::move(name), std::move(ns));
			auto namespaced = false;
			for (const auto &attr : attributes) {
				XcNodeTree::Attribute attribute;
				attribute.ns = names.get(attr.namespaceUri());
				attribute.name = names.get(attr.name());
				if (!attribute.ns.isEmpty()) {
					attribute.qualifiedName = names.get(attr.qualifiedName());
					namespaced = true;
				}
				attribute.value = attr.value().toString();
				tree->attributes.push_back(std::move(attribute));
			}
			auto &node = tree->nodes[size_t(index)];
			node.attributesEnd = int(tree->attributes.size());
			node.namespacedAttributes = namespaced;
			open = index;
		} break;
		case QXmlStreamReader::Characters:
			if (open >= 0) {
				if (masker) {
					masker->characters(*_reader);
				}
				if (!_reader->isWhitespace()) {
					appendText(_reader->text());
				}
			}
			break;
		case QXmlStreamReader::EndElement: {
			if (open < 0) {
				_maskedTraffic = QString();
				return finished(Built::Failed);
			}
			if (masker) {
				masker->endElement();
			}
			flushText();
			auto &node = tree->nodes[size_t(open)];
			node.end = int(tree->nodes.size());
			open = node.parent;
			if (open < 0) {
				if (nextRun != runs.size()) {
					// A text not placed (the tags were not counted as the reader told them): the
					// element is read again, all of it through the reader.
					Q_ASSERT(false);
					if (_textTaken) {
						// Texts taken out as they arrived were handed to the tree already.
						_maskedTraffic = QString();
						return finished(Built::Failed);
					}
					runs.clear();
					nextRun = 0;
					_reader->addData(bytes);
					tree->clear();
					own = QString();
					textBegin = texts.size();
					if (masker) {
						masker->reset(&_maskedTraffic);
					}
					break;
				}
				if (masker) {
					masker->finish();
				}
				_ownTextsKept = _ownTextsKept || !tree->ownTexts.empty();
				_tree = tree;
				return finished(Built::Done);
			}
		} break;
		case QXmlStreamReader::Invalid:
			_maskedTraffic = QString();
			return finished(Built::Failed);
		default:
			break;
		}
	}
}

XcStreamParser::Event XcStreamParser::completeElement() {
	const auto kept = _pos - _elementStart;
	const auto size = kept + _textTaken;
	_elementSize = size;
	if (_elementStart == 0 && _pos == _buffer.size() && kept >= kLargeElement) {
		// A large element most often fills the buffer: its bytes are taken over, not copied.
		_elementBytes = std::move(_buffer);
		_buffer = QByteArray();
		_pos = 0;
	} else {
		_elementBytes = _buffer.mid(_elementStart, kept);
	}
	_elementStart = -1;
	_largeAnswer = false;
	startBuild(_elementBytes);
	_buildSize = size;
	const auto built = continueBuild(size >= kSlicedElement);
	if (built == Built::Paused) {
		return Event::Pending;
	}
	return elementBuilt(built == Built::Done, size);
}

XcStreamParser::Event XcStreamParser::elementBuilt(bool built, int size) {
	_longestText = 0;
	dropTextRuns();
	if (!built) {
		return fail(QStringLiteral("Ill-formed element: ") + _reader->errorString());
	}
	compact();
	if (size >= kLargeElement) {
		giveBackLargeRoom();
	}
	return Event::Element;
}

void XcStreamParser::giveBackLargeRoom() {
	// The reader keeps the room of the largest text it read: a new one, placed inside the stream
	// as the old one was.
	_reader = std::make_unique<QXmlStreamReader>();
	_reader->setNamespaceProcessing(true);
	_reader->addData(_headerTag);
	while (!_reader->atEnd() && _reader->readNext() != QXmlStreamReader::StartElement) {
	}
	// The buffer grew to hold the element; what follows it is small.
	if (_buffer.capacity() > qMax(4 * _buffer.size(), kLargeElement)) {
		_buffer.squeeze();
	}
}

bool XcStreamParser::withinBound() {
	// What the element in progress holds: its bytes scanned, and a construct waiting for its end.
	const auto from = (_elementStart >= 0) ? _elementStart : _pos;
	if (qint64(qMax(_pos, _resumeAt)) - from + _textTaken <= elementLimit()) {
		return true;
	}
	// A tag, comment or section of a skipped element larger than an element may be would be held.
	return !_dropping && _elementStart >= 0 && passBound();
}

bool XcStreamParser::passBound() {
	// Only an element whose start tag was read can be told apart; the bytes before it are no
	// element's, and a start tag this long is no stanza.
	if (_elementStart < 0 || _depth < 2) {
		return false;
	}
	QXmlStreamReader reader;
	reader.addData(_headerTag);
	reader.addData(QByteArray::fromRawData(_buffer.constData() + _elementStart, _elementTagEnd));
	auto starts = 0;
	while (!reader.atEnd() && (reader.readNext() != QXmlStreamReader::StartElement || ++starts < 2)) {
	}
	if (starts < 2) {
		return false;
	}
	const auto attributes = reader.attributes();
	const auto name = reader.name().toString();
	const auto id = attributes.value(QLatin1String("id")).toString();
	const auto type = attributes.value(QLatin1String("type")).toString();
	const auto answer = name == QLatin1String("iq")
		&& (type == QLatin1String("result") || type == QLatin1String("error"));
	if (answer && !_largeAnswer && _maxAnswerSize > _maxElementSize && _largeAnswers.removeOne(id)) {
		_largeAnswer = true;
		return withinBound();
	}
	// Skipped to its end: a stanza too large is lost, not the stream and everything after it.
	_dropping = true;
	_droppedName = name;
	_droppedId = id;
	_droppedType = type;
	_droppedFrom = attributes.value(QLatin1String("from")).toString();
	_droppedTo = attributes.value(QLatin1String("to")).toString();
	_droppedBound = elementLimit();
	_largeAnswer = false;
	_elementStart = -1;
	_names.clear();
	_longestText = 0;
	dropTextRuns();
	compact();
	// Nothing of it is kept from here on: the room it took is not held while the rest streams by.
	if (_buffer.capacity() > qMax(4 * _buffer.size(), kLargeElement)) {
		_buffer.squeeze();
	}
	return true;
}

XcStreamParser::Event XcStreamParser::finishDropped() {
	_dropping = false;
	_droppedText = QStringLiteral("%1 id '%2' type '%3' of more than %4 bytes")
		.arg(_droppedName, _droppedId, _droppedType).arg(_droppedBound);
	_tree.reset();
	_elementBytes.clear();
	_maskedTraffic.clear();
	compact();
	// The buffer grew towards the bound before the element was found too large: its room goes
	// back as a large element's does, also while the bytes of the next stanza are in it.
	if (_droppedBound >= kLargeElement) {
		giveBackLargeRoom();
	}
	if (_droppedName != QLatin1String("iq") || _droppedId.isEmpty()
			|| (_droppedType != QLatin1String("result") && _droppedType != QLatin1String("error"))) {
		return Event::Dropped;
	}
	// The request this answered hears that its answer will not come, as an error the server could
	// have sent.
	const auto attribute = [](const char *key, const QString &value) {
		if (value.isEmpty()) {
			return QByteArray();
		}
		auto escaped = value.toHtmlEscaped();
		escaped.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
		return QByteArray(" ") + key + "='" + escaped.toUtf8() + "'";
	};
	const auto stand = QByteArray("<iq type='error'") + attribute("id", _droppedId) + attribute("from", _droppedFrom)
		+ attribute("to", _droppedTo) + "><error type='cancel'>"
		"<resource-constraint xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
		"<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>answer of more than "
		+ QByteArray::number(_droppedBound) + " bytes dropped</text></error></iq>";
	_elementBytes = stand;
	if (!buildElement(stand)) {
		return fail(QStringLiteral("Ill-formed element: ") + _reader->errorString());
	}
	dropTextRuns();
	return Event::Dropped;
}

XcStreamParser::Event XcStreamParser::next() {
	if (_failed) {
		return Event::Error;
	}
	if (_build) {
		const auto built = continueBuild(true);
		if (built == Built::Paused) {
			return Event::Pending;
		}
		return elementBuilt(built == Built::Done, _buildSize);
	}
	// A large element is let go once its reader is done with it: its bytes, and its tree as far
	// as the parser holds it, the tree's long texts with it (they were kept until the next element
	// came, however long the stream stayed quiet). What is long is freed on a pool thread, where
	// giving its pages back does not hold up the stream's thread.
	if (std::exchange(_elementSize, 0) >= kLargeElement || _elementBytes.size() >= kLargeElement) {
		auto bytes = std::exchange(_elementBytes, QByteArray());
		_tree.reset();
		_element = QDomElement();
		letGoOwnTexts();
		if (bytes.size() >= XcNodeTree::kFreedElsewhere && QCoreApplication::instance()) {
			QThreadPool::globalInstance()->start([bytes = std::move(bytes)]() mutable {
				bytes = QByteArray();
			});
		}
	}
	// So is the log's text of a long one, once handed on: a short element's room is kept for the
	// next, but the room of the longest seen (a roster of thousands) stayed for good.
	if (_maskedTraffic.capacity() > kKeptLogRoom) {
		_maskedTraffic = QString();
	}
	if (_keepAlive) {
		_keepAlive = false;
		compact();
		return Event::KeepAlive;
	}
	while (true) {
		if (!withinBound()) {
			return fail(QStringLiteral("Element exceeds %1 bytes").arg(elementLimit()));
		}
		// Taken after the bound's check: an element found too large leaves the buffer moved.
		const auto data = _buffer.constData();
		const auto size = _buffer.size();
		if (_pos >= size) {
			return wait();
		}
		if (data[_pos] != '<') {
			// Character data: only inside an element, or white space between elements.
			const auto lt = indexOfByte(_buffer, '<', _pos);
			const auto textEnd = (lt < 0) ? size : lt;
			if (_depth < 2) {
				for (int i = _pos; i < textEnd; ++i) {
					if (!isSpace(data[i])) {
						return fail(QStringLiteral("Text outside of an element"));
					}
				}
			} else if (!_dropping) {
				_pos = textEnd - scanText(_pos, textEnd, lt >= 0);
				continue;
			}
			_pos = textEnd;
			continue;
		}
		if (size - _pos < 2) {
			return wait();
		}
		const auto second = data[_pos + 1];
		if (second == '?') {
			const auto end = findEnd("?>", 2, _pos + 2);
			if (end < 0) {
				return wait();
			}
			if (_depth == 0) {
				_declStart = _pos;
			}
			_pos = end + 2;
			continue;
		} else if (second == '!') {
			if (size - _pos < 9) {
				return wait();
			}
			if (startsWithAt(_buffer, _pos, "<!--", 4)) {
				const auto end = findEnd("-->", 3, _pos + 4);
				if (end < 0) {
					return wait();
				}
				_pos = end + 3;
				continue;
			} else if (_depth >= 2 && startsWithAt(_buffer, _pos, "<![CDATA[", 9)) {
				const auto end = findEnd("]]>", 3, _pos + 9);
				if (end < 0) {
					return wait();
				}
				_pos = end + 3;
				continue;
			}
			return fail(QStringLiteral("Document type declarations are not allowed"));
		} else if (second == '/') {
			const auto end = findEnd(">", 1, _pos + 2);
			if (end < 0) {
				return wait();
			}
			const auto tagStart = _pos;
			_pos = end + 1;
			if (_depth >= 2 && !_dropping) {
				const auto length = tagNameLength(_buffer, tagStart + 2, end);
				if (_names.isEmpty() || length != _names.last().second
						|| memcmp(data + tagStart + 2, data + _elementStart + _names.last().first, size_t(length))) {
					return fail(QStringLiteral("Mismatched end tag"));
				}
				_names.removeLast();
			}
			if (_depth <= 0) {
				return fail(QStringLiteral("End tag outside of the stream"));
			} else if (_depth == 1) {
				_depth = 0;
				_reader.reset();
				compact();
				return Event::StreamClosed;
			}
			--_depth;
			if (_depth == 1) {
				return _dropping ? finishDropped() : completeElement();
			}
			continue;
		}
		// A start tag.
		auto end = 0;
		auto isEmpty = false;
		const auto scan = scanTag(_pos, end, isEmpty);
		if (scan == Scan::Incomplete) {
			if (_depth == 1 && _elementStart < 0) {
				_elementStart = _pos;
			}
			return wait();
		} else if (scan == Scan::Invalid) {
			return fail(QStringLiteral("Ill-formed start tag"));
		} else if (scan == Scan::TooManyAttributes) {
			return fail(QStringLiteral("Start tag with more than %1 attributes").arg(_maxAttributes));
		}
		const auto tagStart = _pos;
		_pos = end;
		if (_depth == 0) {
			if (isEmpty) {
				return fail(QStringLiteral("Empty stream"));
			} else if (end > kMaxHeaderBytes) {
				return fail(QStringLiteral("No stream header in the first %1 bytes").arg(kMaxHeaderBytes));
			}
			_depth = 1;
			return openStream(tagStart, end);
		} else if (_depth == 1) {
			// A stream header inside the stream would make every later stanza a child of an
			// element that never ends: delivery would stop with nothing said.
			if (hasLocalName(_buffer, tagStart + 1, end, _headerLocalName)) {
				return fail(QStringLiteral("A second stream header inside the stream"));
			}
			_elementStart = tagStart;
			_elementTagEnd = end - tagStart;
			_largeAnswer = false;
			_names.clear();
			if (!isEmpty) {
				_names.append({ 1, tagNameLength(_buffer, tagStart + 1, end) });
			}
			if (isEmpty) {
				return completeElement();
			}
			_depth = 2;
		} else {
			// The new element's level: _depth counts the stream, not the element itself.
			if (_depth > _maxElementDepth) {
				return fail(QStringLiteral("Element nested deeper than %1 levels").arg(_maxElementDepth));
			}
			if (!isEmpty) {
				if (!_dropping) {
					_names.append({ tagStart + 1 - _elementStart, tagNameLength(_buffer, tagStart + 1, end) });
				}
				++_depth;
			}
		}
	}
}

QString maskTrafficForLog(const QByteArray &xml, const QByteArray &streamHeader) {
	if (loggedAsItIs(xml)) {
		return QString::fromUtf8(xml);
	}
	const QByteArray open = streamHeader.isEmpty()
		? QByteArrayLiteral("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>")
		: streamHeader.mid(streamHeader.indexOf("<stream"));
	QXmlStreamReader reader(open + xml + QByteArrayLiteral("</stream:stream>"));
	QString result;
	XcNameCache names;
	XcTrafficMasker masker(names);
	masker.reset(&result);
	auto inStream = false;
	while (!reader.atEnd()) {
		const auto token = reader.readNext();
		if (token == QXmlStreamReader::StartElement) {
			if (!std::exchange(inStream, true)) {
				continue;
			}
			// A const copy: iterating a temporary one would detach it.
			const auto attributes = reader.attributes();
			masker.startElement(reader, names.get(reader.name()), names.get(reader.namespaceUri()), attributes);
		} else if (token == QXmlStreamReader::EndElement) {
			if (masker.atStreamLevel()) {
				break;
			}
			masker.endElement();
		} else if (token == QXmlStreamReader::Characters) {
			masker.characters(reader);
		}
	}
	masker.finish();
	if (reader.hasError()) {
		// Whatever could not be read is left out rather than risk a secret.
		return result + QStringLiteral("[unreadable %1 bytes]").arg(xml.size());
	}
	return result;
}

namespace {

// The DOM reader recurses per level, so the depth is judged here first, on the whole text: what
// this reader cannot read to its end (the DOM reader read on past such places), and any document
// type declaration (no stanza has one; its entities nest elements this scan would not count),
// is refused, and the log says which it was.
template <typename Xml>
bool nestedWithin(const Xml &xml, int maxDepth) {
	QXmlStreamReader reader(xml);
	auto depth = 0;
	while (!reader.atEnd()) {
		const auto token = reader.readNext();
		if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
			qWarning("[XmppCore] XML refused: a document type declaration at line %lld",
				static_cast<long long>(reader.lineNumber()));
			return false;
		} else if (token == QXmlStreamReader::StartElement) {
			if (++depth > maxDepth) {
				qWarning("[XmppCore] XML refused: elements nested deeper than %d levels", maxDepth);
				return false;
			}
		} else if (token == QXmlStreamReader::EndElement) {
			--depth;
		}
	}
	if (reader.hasError()) {
		// Where, not what: the reader's message may quote the text.
		qWarning("[XmppCore] XML refused: ill-formed at line %lld, column %lld (%d bytes)",
			static_cast<long long>(reader.lineNumber()), static_cast<long long>(reader.columnNumber()),
			int(xml.size()));
		return false;
	}
	return true;
}

const char *unitsOf(const QByteArray &xml) {
	return xml.constData();
}

const ushort *unitsOf(const QString &xml) {
	return xml.utf16();
}

uint unitAt(const QByteArray &xml, int at) {
	return uchar(xml.at(at));
}

uint unitAt(const QString &xml, int at) {
	return xml.at(at).unicode();
}

template <typename Xml>
bool startsAt(const Xml &xml, int at, const char *text) {
	for (int i = 0; text[i]; ++i) {
		if (at + i >= xml.size() || unitAt(xml, at + i) != uint(uchar(text[i]))) {
			return false;
		}
	}
	return true;
}

int indexOfText(const QString &xml, const char *text, int from) {
	return xml.indexOf(QLatin1String(text), from);
}

int indexOfText(const QByteArray &xml, const char *text, int from) {
	return xml.indexOf(text, from);
}

// The XML reader checks each attribute of a tag against all before it, and the DOM element
// each one set against all it holds: a start tag's attributes, namespace declarations among
// them, are counted first, in one pass, as the stream parser counts them.
template <typename Xml>
bool attributesWithin(const Xml &xml, int maxAttributes) {
	const auto size = int(xml.size());
	const auto units = unitsOf(xml);
	for (int i = 0; i < size; ++i) {
		if (unitAt(xml, i) != '<') {
			continue;
		}
		const char *skipTo = nullptr;
		if (startsAt(xml, i, "<!--")) {
			skipTo = "-->";
		} else if (startsAt(xml, i, "<![CDATA[")) {
			skipTo = "]]>";
		} else if (startsAt(xml, i, "<?")) {
			skipTo = "?>";
		}
		if (skipTo) {
			const auto end = indexOfText(xml, skipTo, i + 2);
			if (end < 0) {
				return true; // unfinished: the reader refuses it
			}
			i = end;
			continue;
		}
		auto attributes = 0;
		std::decay_t<decltype(*units)> quote = 0;
		++i;
		const auto tagEnd = scanStartTag(units, size, i, quote, attributes, maxAttributes);
		if (tagEnd == TagEnd::TooManyAttributes) {
			qWarning("[XmppCore] XML refused: a start tag with more than %d attributes", maxAttributes);
			return false;
		} else if (tagEnd == TagEnd::StrayOpen) {
			--i; // a stray "<" starts the next tag
		}
	}
	return true;
}

template <typename Xml>
bool readBoundedDocument(QDomDocument &document, const Xml &xml, int maxDepth) {
	if (!attributesWithin(xml, XcStreamParser::kDefaultMaxAttributes) || !nestedWithin(xml, maxDepth)) {
		document.clear();
		return false;
	}
	if (!document.setContent(xml, true)) {
		document.clear(); // no half-read tree
		return false;
	}
	return true;
}

} // namespace

bool readDomDocument(QDomDocument &document, const QByteArray &xml, int maxDepth) {
	return readBoundedDocument(document, xml, maxDepth);
}

bool readDomDocument(QDomDocument &document, const QString &xml, int maxDepth) {
	return readBoundedDocument(document, xml, maxDepth);
}
