#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QVector>

#include <memory>

class QXmlStreamReader;

// Cuts the received byte stream into the server's stream header and its top-level elements.
// Work grows linearly with the bytes received: each byte is scanned once for element
// boundaries and each complete element is read once into its own DOM tree.
class XcStreamParser {
public:
	enum class Event {
		None,           // nothing complete yet: wait for more bytes
		StreamOpened,   // the server's stream header: element() holds it (no children)
		Element,        // one complete top-level element: element()
		KeepAlive,      // a chunk of white space only
		StreamClosed,   // the server's stream end tag
		Error,          // ill-formed or oversized input: errorText(); the parser stops
	};

	static constexpr int kDefaultMaxElementSize = 16 * 1024 * 1024;

	XcStreamParser();
	~XcStreamParser();

	// A new stream starts (after STARTTLS or SASL success): the header is expected again.
	// Bytes not consumed yet are kept; they belong to the new stream.
	void restart();
	// Forget everything, buffered bytes included.
	void clear();

	void setMaxElementSize(int bytes) { _maxElementSize = bytes; }
	int maxElementSize() const { return _maxElementSize; }

	void feed(const QByteArray &data);
	Event next();

	QDomElement element() const { return _element; }
	QByteArray elementBytes() const { return _elementBytes; }
	QString errorText() const { return _errorText; }
	// The server's stream header start tag exactly as received (with the XML declaration).
	QByteArray streamHeader() const { return _header; }
	int bufferedBytes() const { return _buffer.size() - _pos; }

private:
	enum class Scan { Complete, Incomplete, Invalid };

	Scan scanTag(int at, int &end, bool &isEmpty);
	Event fail(const QString &text);
	Event openStream(int tagStart, int tagEnd);
	bool buildElement(const QByteArray &bytes);
	void compact();

	QByteArray _buffer;
	int _pos = 0;
	int _depth = 0;
	int _elementStart = -1;
	int _declStart = -1;
	int _maxElementSize = kDefaultMaxElementSize;
	bool _failed = false;
	bool _keepAlive = false;
	QByteArray _header;
	QByteArray _headerName;
	QVector<QByteArray> _names; // open tags of the element in progress
	std::unique_ptr<QXmlStreamReader> _reader;
	QDomElement _element;
	QByteArray _elementBytes;
	QString _errorText;
};

// Writes received and sent XML for the traffic log with every secret replaced: SASL
// exchanges, passwords, service request and reply payloads and message text.
QString maskTrafficForLog(const QByteArray &xml, const QByteArray &streamHeader = QByteArray());
