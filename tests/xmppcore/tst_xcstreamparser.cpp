#include "XcMessage.h"
#include "XcStreamParser.h"
#include "XcNode_p.h"
#include "xmlhelpers.h"
#include "heapuse.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QXmlStreamWriter>
#include <QtTest>
#include <QThreadPool>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

// The receive path cuts bytes into elements. Whatever the chunking, the same elements must come
// out, and the stream restarts (after STARTTLS and SASL success) must be honoured.
class StreamParserTest : public QObject {
	Q_OBJECT

private:
	static qint64 threadMilliseconds() {
		timespec now{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
		return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
	}

	// Opens a stream and feeds one stanza in pieces of the given size (0: at once) up to the first
	// event after the header.
	static XcStreamParser::Event feedStanza(XcStreamParser &parser, const QByteArray &stanza, int piece) {
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		if (parser.next() != XcStreamParser::Event::StreamOpened) {
			return XcStreamParser::Event::Error;
		}
		auto event = XcStreamParser::Event::None;
		for (int at = 0; at < stanza.size() && event == XcStreamParser::Event::None;) {
			const auto size = piece ? piece : stanza.size();
			parser.feed(stanza.mid(at, size));
			at += size;
			event = parser.next();
		}
		return event;
	}

	// Feeds the chunks and returns every event but keep-alives, restarting the stream after
	// "proceed" and "success" as the client does.
	static QStringList run(const QList<QByteArray> &chunks, int maxElement = XcStreamParser::kDefaultMaxElementSize) {
		XcStreamParser parser;
		parser.setMaxElementSize(maxElement);
		QStringList events;
		for (const auto &chunk : chunks) {
			parser.feed(chunk);
			while (true) {
				const auto event = parser.next();
				if (event == XcStreamParser::Event::None) {
					break;
				} else if (event == XcStreamParser::Event::StreamOpened) {
					events.append(QStringLiteral("open ") + parser.element().attribute(QStringLiteral("id")));
				} else if (event == XcStreamParser::Event::Element) {
					events.append(describeDom(parser.element()));
					const auto name = parser.element().tagName();
					if (name == QLatin1String("proceed") || name == QLatin1String("success")) {
						parser.restart();
					}
				} else if (event == XcStreamParser::Event::StreamClosed) {
					events.append(QStringLiteral("close"));
				} else if (event == XcStreamParser::Event::Error) {
					events.append(QStringLiteral("error"));
					return events;
				}
			}
		}
		return events;
	}

	static QByteArray loginTranscript() {
		return QByteArrayLiteral(
			"<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='test.local' version='1.0' xml:lang='en'>"
			"<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>"
			"<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
			"<?xml version='1.0'?>\n<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s2' version='1.0'>"
			"<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>NOLT-DESKTOP</mechanism></mechanisms></stream:features>"
			"<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>cmVhbG09InRlc3QubG9jYWwiLG5vbmNlPSJhYmMiLHFvcD0iYXV0aCI=</challenge>"
			"<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"
			"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id=\"s3\" version='1.0'>"
			"<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>"
			"<iq type='result' id='xc1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>u1@test.local/desktop</jid></bind></iq>"
			" \n\t "
			"<message from='u2@test.local/x' to='u1@test.local/desktop' type='chat'><body>caf\xc3\xa9 \xe2\x82\xac &amp; &lt;x&gt; <![CDATA[<raw>]]></body>"
			"<!-- note --><properties xmlns='http://example.com/xmlns/xmpp/properties'><property><name>a</name><value>attr=\"q\" &#x263A;</value></property></properties></message>"
			"<presence from='u2@test.local/x'><status>online &gt; all</status><x xmlns='vcard-temp:x:update'><photo/></x></presence>"
			"<iq type='get' id='p1' from='test.local'><ping xmlns='urn:xmpp:ping'/></iq>"
			"</stream:stream>");
	}

private slots:
	void sameElementsUnderEverySplit() {
		const auto transcript = loginTranscript();
		const auto whole = run({ transcript });
		QCOMPARE(whole.size(), 14);
		QCOMPARE(whole.first(), QStringLiteral("open s1"));
		QCOMPARE(whole.last(), QStringLiteral("close"));
		QVERIFY(!whole.contains(QStringLiteral("error")));
		QVERIFY(whole.join('\n').contains(QString::fromUtf8("\"caf\xc3\xa9 \xe2\x82\xac & <x> <raw>\"")));
		QVERIFY(whole.join('\n').contains(QString::fromUtf8("attr=\"q\" \xe2\x98\xba")));

		for (int at = 1; at < transcript.size(); ++at) {
			const auto split = run({ transcript.left(at), transcript.mid(at) });
			QVERIFY2(split == whole, qPrintable(QStringLiteral("split at %1").arg(at)));
		}
		auto *random = QRandomGenerator::global();
		for (int round = 0; round < 200; ++round) {
			QList<QByteArray> chunks;
			int pos = 0;
			while (pos < transcript.size()) {
				const auto size = 1 + random->bounded(12);
				chunks.append(transcript.mid(pos, size));
				pos += size;
			}
			QCOMPARE(run(chunks), whole);
		}
		QList<QByteArray> bytes;
		for (const auto c : transcript) {
			bytes.append(QByteArray(1, c));
		}
		QCOMPARE(run(bytes), whole);
	}

	void keepAliveOnlyForWhiteSpaceChunks() {
		XcStreamParser parser;
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
		parser.feed(" \n");
		QCOMPARE(parser.next(), XcStreamParser::Event::KeepAlive);
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
		// White space together with an element is no keep-alive.
		parser.feed(" <presence/>");
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
		// Nor is white space inside an element in progress.
		parser.feed("<message><body>");
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
		parser.feed("  ");
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
		parser.feed("x</body></message>");
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.element().firstChildElement(QStringLiteral("body")).text(), QStringLiteral("  x"));
	}

	void rejectsBadInput_data() {
		QTest::addColumn<QByteArray>("input");
		QTest::addColumn<int>("limit");
		const QByteArray open = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
		QTest::newRow("mismatched end tag") << open + "<iq><query></iq><presence/>" << 0;
		QTest::newRow("mismatched end tag, same length, deep in a long element") << open + "<iq><a><b>"
			+ QByteArray(9000, 'x') + "</b><abc></abd></a></iq><presence/>" << 0;
		QTest::newRow("undeclared prefix") << open + "<foo:bar/>" << 0;
		QTest::newRow("doctype") << QByteArray("<!DOCTYPE x [<!ENTITY a 'b'>]>") + open << 0;
		QTest::newRow("text between stanzas") << open + "garbage<presence/>" << 0;
		QTest::newRow("undefined entity") << open + "<message><body>&bomb;</body></message>" << 0;
		QTest::newRow("oversized start tag") << open + "<message to='" + QByteArray(5000, 'a') << 4096;
		// Everything after it would be held as the children of an element that never ends.
		QTest::newRow("second stream header") << open + "<presence/><?xml version='1.0'?>" + open
			+ "<message><body>hi</body></message>" << 0;
		QTest::newRow("second stream header, another prefix") << open + "<s:stream xmlns:s='http://etherx.jabber.org/streams'>"
			+ "<message><body>hi</body></message>" << 0;
	}

	void rejectsBadInput() {
		QFETCH(QByteArray, input);
		QFETCH(int, limit);
		const auto events = run({ input }, limit ? limit : XcStreamParser::kDefaultMaxElementSize);
		QVERIFY(!events.isEmpty());
		QCOMPARE(events.last(), QStringLiteral("error"));
		// Fed in small pieces the outcome is the same.
		QList<QByteArray> chunks;
		for (int i = 0; i < input.size(); i += 7) {
			chunks.append(input.mid(i, 7));
		}
		QCOMPARE(run(chunks, limit ? limit : XcStreamParser::kDefaultMaxElementSize).last(), QStringLiteral("error"));
	}

	// An element past its bound is skipped to its end, kept nowhere while it streams in, and the
	// stream goes on with the next element. An answer to a request is replaced by an error answer
	// for the request; an answer the client said may be large passes up to the answer bound.
	void oversizedElementsAreSkipped_data() {
		QTest::addColumn<QByteArray>("start");
		QTest::addColumn<QByteArray>("end");
		QTest::addColumn<QString>("allowed"); // the id of a request whose large answer is awaited
		QTest::addColumn<int>("answerBound");
		QTest::addColumn<QString>("outcome"); // "element", "dropped" or "stand-in"
		const QByteArray body = "<body xmlns='jabber:client'>";
		QTest::newRow("message") << QByteArray("<message from='u2@d/x'><body>") << QByteArray("</body></message>")
			<< QString() << 0 << QStringLiteral("dropped");
		QTest::newRow("answer not awaited as large") << QByteArray("<iq type='result' id='r1' from='d'><x>")
			<< QByteArray("</x></iq>") << QString() << 0 << QStringLiteral("stand-in");
		QTest::newRow("error answer not awaited as large") << QByteArray("<iq type='error' id='r1' from='d'><x>")
			<< QByteArray("</x></iq>") << QString() << 0 << QStringLiteral("stand-in");
		QTest::newRow("large answer awaited") << QByteArray("<iq type='result' id='r1' from='d'><x>")
			<< QByteArray("</x></iq>") << QStringLiteral("r1") << 1024 * 1024 << QStringLiteral("element");
		QTest::newRow("large answer past the answer bound") << QByteArray("<iq type='result' id='r1' from='d'><x>")
			<< QByteArray("</x></iq>") << QStringLiteral("r1") << 40000 << QStringLiteral("stand-in");
		// Its text read as it arrives, its bytes taken out of the buffer: they still count.
		QTest::newRow("large answer past the answer bound in a long text") << QByteArray("<iq type='result' id='r1' from='d'><x>")
			<< QByteArray("</x></iq>") << QStringLiteral("r1") << 72000 << QStringLiteral("stand-in");
		QTest::newRow("answer to another request") << QByteArray("<iq type='result' id='r2' from='d'><x>")
			<< QByteArray("</x></iq>") << QStringLiteral("r1") << 1024 * 1024 << QStringLiteral("stand-in");
		// The server's own request is no answer: the allowance is for answers alone.
		QTest::newRow("request of the awaited id") << QByteArray("<iq type='set' id='r1' from='d'><x>")
			<< QByteArray("</x></iq>") << QStringLiteral("r1") << 1024 * 1024 << QStringLiteral("dropped");
		QTest::newRow("nested, with comments and sections") << QByteArray("<message><a><b/><c><![CDATA[</a>]]>")
			<< QByteArray("<!-- </message> --></c></a></message>") << QString() << 0 << QStringLiteral("dropped");
	}

	void oversizedElementsAreSkipped() {
		QFETCH(QByteArray, start);
		QFETCH(QByteArray, end);
		QFETCH(QString, allowed);
		QFETCH(int, answerBound);
		QFETCH(QString, outcome);
		constexpr int kBound = 4096;
		for (const auto piece : { 100, 1000, 100000 }) {
			XcStreamParser parser;
			parser.setMaxElementSize(kBound);
			if (answerBound) {
				parser.setMaxAnswerSize(answerBound);
			}
			parser.allowLargeAnswer(allowed);
			parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
			QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
			const auto input = start + QByteArray(80000, 'a') + end + "<presence id='after'/>";
			QStringList events;
			auto held = 0;
			for (auto at = 0; at < input.size(); at += piece) {
				parser.feed(input.mid(at, piece));
				for (auto event = parser.next(); event != XcStreamParser::Event::None; event = parser.next()) {
					if (event == XcStreamParser::Event::Element) {
						events.append(QStringLiteral("element ") + parser.element().tagName()
							+ QLatin1Char(' ') + QString::number(parser.elementSize()));
					} else if (event == XcStreamParser::Event::Dropped) {
						const auto node = parser.node().isNull() ? QDomElement() : parser.element();
						events.append(node.isNull() ? QStringLiteral("dropped") : QStringLiteral("stand-in %1 %2 %3 %4")
							.arg(node.tagName(), node.attribute(QStringLiteral("type")),
								node.attribute(QStringLiteral("id")), node.attribute(QStringLiteral("from"))));
						QVERIFY(!parser.droppedText().isEmpty());
					} else {
						events.append(QStringLiteral("other %1 %2").arg(int(event)).arg(parser.errorText()));
						if (event == XcStreamParser::Event::Error) {
							break;
						}
					}
				}
				held = qMax(held, parser.bufferedBytes());
			}
			const auto after = QStringLiteral("element presence %1").arg(QByteArray("<presence id='after'/>").size());
			QVERIFY2(events.size() == 2, qPrintable(events.join(QStringLiteral(" / "))));
			QCOMPARE(events.last(), after);
			if (outcome == QLatin1String("element")) {
				QCOMPARE(events.first(), QStringLiteral("element iq %1").arg(start.size() + 80000 + end.size()));
				continue;
			}
			// What is skipped is not held: the bound and a piece of the input at most.
			QVERIFY2(held <= kBound + piece, qPrintable(QString::number(held)));
			if (outcome == QLatin1String("dropped")) {
				QCOMPARE(events.first(), QStringLiteral("dropped"));
			} else {
				const auto id = start.mid(start.indexOf("id='") + 4, 2);
				QCOMPARE(events.first(), QStringLiteral("stand-in iq error %1 d").arg(QString::fromLatin1(id)));
			}
		}
	}

	// An allowance serves one answer: the next large answer of the same id is skipped.
	void largeAnswerAllowedOnce() {
		XcStreamParser parser;
		parser.setMaxElementSize(4096);
		parser.allowLargeAnswer(QStringLiteral("r1"));
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		const auto answer = "<iq type='result' id='r1'><x>" + QByteArray(10000, 'a') + "</x></iq>";
		parser.feed(answer);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.element().firstChildElement().text().size(), 10000);
		parser.feed(answer);
		QCOMPARE(parser.next(), XcStreamParser::Event::Dropped);
		QCOMPARE(parser.element().attribute(QStringLiteral("type")), QStringLiteral("error"));
		QCOMPARE(parser.element().firstChildElement(QStringLiteral("error")).firstChildElement().tagName(),
			QStringLiteral("resource-constraint"));
	}

	// A peer's message nested deeper than the limit closes the stream like any ill-formed input;
	// one at the limit is read, parsed and written back whole.
	void nestingIsBounded_data() {
		QTest::addColumn<int>("limit");
		QTest::addColumn<int>("levels");
		QTest::addColumn<bool>("emptyInnermost");
		QTest::addColumn<bool>("accepted");
		const auto standard = XcStreamParser::kDefaultMaxElementDepth;
		QTest::newRow("at the limit") << standard << standard << false << true;
		QTest::newRow("at the limit, innermost empty") << standard << standard << true << true;
		QTest::newRow("one level deeper") << standard << standard + 1 << false << false;
		QTest::newRow("one level deeper, innermost empty") << standard << standard + 1 << true << false;
		QTest::newRow("ten thousand levels") << standard << 10000 << false << false;
		QTest::newRow("lower limit") << 3 << 3 << false << true;
		QTest::newRow("above the lower limit") << 3 << 4 << true << false;
	}

	void nestingIsBounded() {
		QFETCH(int, limit);
		QFETCH(int, levels);
		QFETCH(bool, emptyInnermost);
		QFETCH(bool, accepted);
		QByteArray message = "<message from='u2@d/x' id='deep'>";
		for (int i = 2; i < levels; ++i) {
			message += "<x xmlns='urn:deep'>";
		}
		message += emptyInnermost ? "<y/>" : "<y>core</y>";
		for (int i = 2; i < levels; ++i) {
			message += "</x>";
		}
		message += "</message>";

		for (const auto piece : { 0, 7 }) {
			XcStreamParser parser;
			parser.setMaxElementDepth(limit);
			const auto event = feedStanza(parser, message, piece);
			if (!accepted) {
				QCOMPARE(event, XcStreamParser::Event::Error);
				QVERIFY(parser.errorText().contains(QStringLiteral("deeper")));
				continue;
			}
			QCOMPARE(event, XcStreamParser::Event::Element);
			XcMessage parsed;
			parsed.parse(parser.element());
			QCOMPARE(parsed.id(), QStringLiteral("deep"));
			QByteArray written;
			QXmlStreamWriter writer(&written);
			parsed.toXml(&writer);
			QCOMPARE(written.count("<x"), levels - 2);
			QCOMPARE(written.count("</x>"), levels - 2);
			QCOMPARE(written.contains("core"), !emptyInnermost);
		}
	}

	// A start tag with more attributes than the limit, namespace declarations among them, closes
	// the stream like ill-formed input before the XML reader checks each against all others; one
	// at the limit is read whole. Whole or in pieces, in the stanza or in a child.
	void attributesAreBounded_data() {
		QTest::addColumn<int>("limit");
		QTest::addColumn<QByteArray>("stanza");
		QTest::addColumn<bool>("accepted");
		const auto standard = XcStreamParser::kDefaultMaxAttributes;
		const auto attributes = [](int count) {
			QByteArray result;
			for (int i = 0; i < count; ++i) {
				result += " a" + QByteArray::number(i) + "='" + QByteArray::number(i) + "'";
			}
			return result;
		};
		const auto declarations = [](int count) {
			QByteArray result;
			for (int i = 0; i < count; ++i) {
				result += " xmlns:p" + QByteArray::number(i) + "='urn:p" + QByteArray::number(i) + "'";
			}
			return result;
		};
		const auto message = [](const QByteArray &stanzaAttributes, const QByteArray &childAttributes) {
			return "<message id='m'" + stanzaAttributes + "><x xmlns='urn:x'" + childAttributes + "/><body>b</body></message>";
		};
		QTest::newRow("at the limit") << standard << message(attributes(standard - 1), QByteArray()) << true;
		QTest::newRow("one more") << standard << message(attributes(standard), QByteArray()) << false;
		QTest::newRow("declarations at the limit") << standard << message(declarations(standard - 1), QByteArray()) << true;
		QTest::newRow("declarations, one more") << standard << message(declarations(standard), QByteArray()) << false;
		QTest::newRow("attributes and declarations") << standard << message(attributes(standard / 2), declarations(standard / 2)) << true;
		QTest::newRow("in a child, one more") << standard
			<< message(QByteArray(), attributes(standard / 2) + declarations(standard / 2)) << false;
		QTest::newRow("16 000 in a child") << standard << message(QByteArray(), attributes(16000)) << false;
		QTest::newRow("equals signs in values") << standard
			<< message(" v='" + QByteArray("a=b ").repeated(1000) + "'", attributes(standard - 1)) << true;
		QTest::newRow("lower limit") << 3 << message(attributes(2), attributes(2)) << true;
		QTest::newRow("above the lower limit") << 3 << message(attributes(3), QByteArray()) << false;
	}

	void attributesAreBounded() {
		QFETCH(int, limit);
		QFETCH(QByteArray, stanza);
		QFETCH(bool, accepted);
		for (const auto piece : { 0, 7 }) {
			XcStreamParser parser;
			parser.setMaxAttributes(limit);
			const auto event = feedStanza(parser, stanza, piece);
			if (!accepted) {
				QCOMPARE(event, XcStreamParser::Event::Error);
				QVERIFY2(parser.errorText().contains(QStringLiteral("attributes")), qPrintable(parser.errorText()));
				parser.feed("<message id='after'/>");
				QCOMPARE(parser.next(), XcStreamParser::Event::Error);
				continue;
			}
			QCOMPARE(event, XcStreamParser::Event::Element);
			QCOMPARE(parser.node().attribute(QStringLiteral("id")), QStringLiteral("m"));
			QCOMPARE(parser.node().firstChildElement(QStringLiteral("body")).text(), QStringLiteral("b"));
		}
	}

	// Message texts the server keeps do not pass the stream parser: read on their own they get the
	// same depth bound, and open tags by the ten thousand are refused instead of overflowing the
	// stack inside the DOM reader.
	void storedTextsAreBoundedToo_data() {
		QTest::addColumn<QByteArray>("xml");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<QString>("warning"); // what the log says of a refused text
		const auto nested = [](int levels, bool closed) {
			QByteArray result = "<message xmlns='jabber:client' id='m1'>";
			for (int i = 1; i < levels; ++i) {
				result += "<x>";
			}
			for (int i = 1; closed && i < levels; ++i) {
				result += "</x>";
			}
			return closed ? result + "</message>" : result;
		};
		const auto standard = XcStreamParser::kDefaultMaxElementDepth;
		QTest::newRow("plain message") << QByteArray("<message xmlns='jabber:client' id='m1'><body>hi</body></message>") << true << QString();
		QTest::newRow("at the limit") << nested(standard, true) << true << QString();
		QTest::newRow("one level deeper") << nested(standard + 1, true) << false << QStringLiteral("nested deeper");
		QTest::newRow("100 000 open tags") << nested(100000, false) << false << QStringLiteral("nested deeper");
		QTest::newRow("ill-formed") << QByteArray("<message><body></message>") << false << QStringLiteral("ill-formed at line 1");
		QTest::newRow("unfinished, shallow") << QByteArray("<message xmlns='jabber:client' id='m1'><body>hi") << false
			<< QStringLiteral("ill-formed at line 1");
		// Elements nested inside an entity: the depth scan does not see them, the DOM reader would.
		QTest::newRow("nesting in an entity") << QByteArray("<!DOCTYPE message [<!ENTITY e \"" + QByteArray("<x>").repeated(20000)
			+ QByteArray("</x>").repeated(20000) + "\">]><message xmlns='jabber:client' id='m1'>&e;</message>") << false
			<< QStringLiteral("document type");
		QTest::newRow("a document type") << QByteArray("<!DOCTYPE message><message xmlns='jabber:client' id='m1'/>") << false
			<< QStringLiteral("document type");
		QTest::newRow("empty") << QByteArray() << false << QStringLiteral("ill-formed");
		// Attributes are bounded as in the stream, namespace declarations among them.
		const auto attributes = [](const char *name, int count) {
			QByteArray result;
			for (int i = 0; i < count; ++i) {
				result += " " + QByteArray(name) + QByteArray::number(i) + "='u" + QByteArray::number(i) + "'";
			}
			return result;
		};
		const auto limit = XcStreamParser::kDefaultMaxAttributes;
		QTest::newRow("attributes at the limit") << "<message xmlns='jabber:client' id='m1'" + attributes("a", limit - 2)
			+ "><x" + attributes("a", limit) + "/></message>" << true << QString();
		QTest::newRow("attributes, one more") << "<message xmlns='jabber:client' id='m1'><x" + attributes("a", limit + 1)
			+ "/></message>" << false << QStringLiteral("more than %1 attributes").arg(limit);
		QTest::newRow("declarations, one more") << "<message xmlns='jabber:client' id='m1'" + attributes("xmlns:p", limit - 1)
			+ "/>" << false << QStringLiteral("more than %1 attributes").arg(limit);
		QTest::newRow("equals signs outside tags") << "<message xmlns='jabber:client' id='m1'><body>" + QByteArray("a=b ").repeated(1000)
			+ "<!-- " + QByteArray("=").repeated(1000) + " --><![CDATA[" + QByteArray("=").repeated(1000) + "]]></body>"
			+ "<?note " + QByteArray("=").repeated(1000) + "?><x v='" + QByteArray("=").repeated(1000) + "'/></message>" << true << QString();
	}

	void storedTextsAreBoundedToo() {
		QFETCH(QByteArray, xml);
		QFETCH(bool, accepted);
		QFETCH(QString, warning);
		if (!warning.isEmpty()) {
			// Once for the bytes, once for the text; only that line, never "deeper" for a shallow fault.
			const QRegularExpression line(QStringLiteral("^\\[XmppCore\\] XML refused: .*") + QRegularExpression::escape(warning));
			QTest::ignoreMessage(QtWarningMsg, line);
			QTest::ignoreMessage(QtWarningMsg, line);
		}
		QDomDocument fromBytes;
		QCOMPARE(readDomDocument(fromBytes, xml), accepted);
		QDomDocument fromText;
		QCOMPARE(readDomDocument(fromText, QString::fromUtf8(xml)), accepted);
		if (accepted) {
			QCOMPARE(fromBytes.documentElement().attribute(QStringLiteral("id")), QStringLiteral("m1"));
			QCOMPARE(fromBytes.documentElement().namespaceURI(), QStringLiteral("jabber:client"));
			QCOMPARE(fromText.toByteArray(), fromBytes.toByteArray());
		} else {
			QVERIFY(fromBytes.documentElement().isNull());
		}
	}

	// Unfinished tags, comments and instructions that arrive in pieces cost work in proportion to
	// their bytes: fed in 4 KiB pieces, 4 MiB take as long as a few reads, not the many seconds
	// of a scan that starts over with every piece.
	void piecesAreScannedOnce_data() {
		QTest::addColumn<QByteArray>("head");
		QTest::addColumn<char>("filler");
		QTest::addColumn<QByteArray>("tail");
		QTest::newRow("start tag") << QByteArray("<message to='") << 'a' << QByteArray("'><body>t</body></message>");
		QTest::newRow("start tag, quoted >") << QByteArray("<message to='") << '>' << QByteArray("'/>");
		QTest::newRow("end tag") << QByteArray("<message><body>t</body></message") << ' ' << QByteArray(">");
		QTest::newRow("comment") << QByteArray("<message><!--") << 'c' << QByteArray(" --></message>");
		QTest::newRow("instruction") << QByteArray("<message><?note ") << '?' << QByteArray(" ?></message>");
		QTest::newRow("character data section") << QByteArray("<message><body><![CDATA[") << ']'
			<< QByteArray(" ]]></body></message>");
	}

	void piecesAreScannedOnce() {
		QFETCH(QByteArray, head);
		QFETCH(char, filler);
		QFETCH(QByteArray, tail);
		const auto total = 4 * 1024 * 1024;
		// The same bytes fed whole and in 4 KiB pieces, timed on this thread's processor clock so a
		// busy machine does not count: a scan that starts over with every piece costs hundreds of
		// times the whole feed, one that scans each byte once about the same.
		const auto run = [&](int pieceSize) {
			const QByteArray piece(pieceSize, filler);
			XcStreamParser parser;
			parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
			[&] { QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened); }();
			const auto started = threadMilliseconds();
			parser.feed(head);
			auto event = parser.next();
			for (int fed = 0; fed < total && event == XcStreamParser::Event::None; fed += pieceSize) {
				parser.feed(piece);
				event = parser.next();
			}
			// The end arrives a byte at a time: a terminator split over pieces is still found.
			for (int i = 0; i + 1 < tail.size() && event == XcStreamParser::Event::None; ++i) {
				parser.feed(tail.mid(i, 1));
				event = parser.next();
			}
			[&] { QCOMPARE(event, XcStreamParser::Event::None); }();
			parser.feed(tail.right(1));
			event = parser.next();
			const auto elapsed = threadMilliseconds() - started;
			[&] {
				QCOMPARE(event, XcStreamParser::Event::Element);
				QCOMPARE(parser.element().tagName(), QStringLiteral("message"));
			}();
			return elapsed;
		};
		const auto whole = run(total);
		if (QTest::currentTestFailed()) return;
		const auto pieced = run(4096);
		if (QTest::currentTestFailed()) return;
		QVERIFY2(pieced < 20 * whole + 200,
			qPrintable(QStringLiteral("whole %1 ms, in pieces %2 ms").arg(whole).arg(pieced)));
	}

	// A megabyte read at once holds a thousand small stanzas: reading them costs about twenty
	// times as much for twenty times the stanzas in one feed, not four hundred times (the rest of
	// the buffer moved down after each few of them).
	void manySmallElementsOfOneFeedInLinearTime() {
		const auto run = [&](int count) {
			QByteArray input;
			for (auto i = 0; i != count; ++i) {
				input += "<message from='u2@test.local/x' to='u1@test.local/desktop' type='chat' id='m"
					+ QByteArray::number(i) + "'><body>" + QByteArray(200, 'a') + "</body></message>";
			}
			XcStreamParser parser;
			parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
			[&] { QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened); }();
			const auto started = threadMilliseconds();
			parser.feed(input);
			auto elements = 0;
			while (parser.next() == XcStreamParser::Event::Element) {
				++elements;
			}
			const auto elapsed = threadMilliseconds() - started;
			[&] { QCOMPARE(elements, count); }();
			return elapsed;
		};
		const auto small = run(2000);
		if (QTest::currentTestFailed()) return;
		const auto large = run(40000);
		if (QTest::currentTestFailed()) return;
		// The fixed part grows with a slow emulator (a loaded one read 286 ms and 9 073 ms: linear, and
		// over the native bound by its fixed part), and the larger feed's per-element cost with a busy
		// machine's caches (a sanitised run beside a build read 43 ms and 1 742 ms: forty times); four
		// hundred times would be far past sixty.
		QVERIFY2(large < 60 * small + TestSupport::scaledMs(300), qPrintable(QStringLiteral("2 000 in %1 ms, 40 000 in %2 ms").arg(small).arg(large)));
	}

	// Before the server's header only a bounded amount is kept, whatever arrives.
	void bytesBeforeTheHeaderAreBounded_data() {
		QTest::addColumn<QByteArray>("head");
		QTest::addColumn<char>("filler");
		QTest::newRow("white space") << QByteArray() << ' ';
		QTest::newRow("unfinished comment") << QByteArray("<!--") << 'c';
		QTest::newRow("unfinished declaration") << QByteArray("<?xml ") << ' ';
		QTest::newRow("unfinished header") << QByteArray("<stream:stream id='") << 'i';
		QTest::newRow("white space after the declaration") << QByteArray("<?xml version='1.0'?>") << '\n';
	}

	void bytesBeforeTheHeaderAreBounded() {
		QFETCH(QByteArray, head);
		QFETCH(char, filler);
		const QByteArray piece(4096, filler);
		XcStreamParser parser;
		parser.feed(head);
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
		auto fed = head.size();
		auto event = XcStreamParser::Event::None;
		while (event == XcStreamParser::Event::None && fed < 1024 * 1024) {
			parser.feed(piece);
			fed += piece.size();
			QVERIFY(parser.bufferedBytes() <= XcStreamParser::kMaxHeaderBytes + piece.size());
			event = parser.next();
		}
		QCOMPARE(event, XcStreamParser::Event::Error);
		QVERIFY(fed <= XcStreamParser::kMaxHeaderBytes + piece.size());

		// Under the bound the header opens the stream.
		XcStreamParser fits;
		fits.feed(QByteArray(XcStreamParser::kMaxHeaderBytes - 200, ' ')
			+ "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(fits.next(), XcStreamParser::Event::StreamOpened);
	}

	void bytesAfterRestartBelongToTheNewStream() {
		XcStreamParser parser;
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='a'>"
			"<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"
			"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='b'><presence/>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		parser.restart();
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		QCOMPARE(parser.element().attribute(QStringLiteral("id")), QStringLiteral("b"));
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.element().tagName(), QStringLiteral("presence"));
		QCOMPARE(parser.element().namespaceURI(), QStringLiteral("jabber:client"));
	}

	void maskHidesSecretsButKeepsNames_data() {
		QTest::addColumn<QByteArray>("xml");
		QTest::addColumn<QString>("secret");
		QTest::addColumn<QString>("kept");
		QTest::newRow("sasl response") << QByteArray("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>c2VjcmV0</response>")
			<< "c2VjcmV0" << "<response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">***</response>";
		QTest::newRow("password change") << QByteArray("<iq type='set' id='a'><query xmlns='jabber:iq:register'><username>u1</username><password>n3w</password></query></iq>")
			<< "n3w" << "<username>u1</username><password>***</password>";
		QTest::newRow("service reply") << QByteArray("<iq type='result' id='b'><keysbundlequery xmlns='http://x/protocol/xmpp/iq/keysbundlequery'><result>UFJJVkFURQ==</result></keysbundlequery></iq>")
			<< "UFJJVkFURQ==" << "<result>[12 chars]</result>";
		QTest::newRow("message text") << QByteArray("<message to='u2@d'><body>hello there</body><properties xmlns='p'><property><name>message.prop.ref_body</name><value>quoted</value></property></properties></message>")
			<< "hello there" << "<name>message.prop.ref_body</name>";
	}

	void maskHidesSecretsButKeepsNames() {
		QFETCH(QByteArray, xml);
		QFETCH(QString, secret);
		QFETCH(QString, kept);
		const auto text = maskTrafficForLog(xml);
		QVERIFY2(!text.contains(secret), qPrintable(text));
		QVERIFY2(text.contains(kept), qPrintable(text));
		QVERIFY(!text.contains(QStringLiteral("quoted")));
	}

	// The log of a received element is written while the parser reads it, and reads as the log of
	// the same bytes read again did: white space, prefixes and namespaces kept, secrets masked.
	void receivedTrafficIsMaskedInTheSameRead_data() {
		QTest::addColumn<QByteArray>("xml");
		QTest::addColumn<QString>("logged");
		QTest::newRow("sasl success") << QByteArray("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>dG9rZW4=</success>")
			<< "<success xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">***</success>";
		QTest::newRow("indented message") << QByteArray("<message to='u2@d' id='m1'>\n  <body>hello &amp; bye</body>\n"
			"  <properties xmlns='p'><property><name>n</name><value><![CDATA[<x/>]]></value></property></properties>\n</message>")
			<< "<message to=\"u2@d\" id=\"m1\">\n  <body>[11 chars]</body>\n  <properties xmlns=\"p\"><property>"
				"<name>n</name><value>[4 chars]</value></property></properties>\n</message>";
		QTest::newRow("prefixed child") << QByteArray("<iq type='get' id='q'><x:ping xmlns:x='urn:xmpp:ping' x:a='1'/></iq>")
			<< "<iq type=\"get\" id=\"q\"><x:ping xmlns=\"urn:xmpp:ping\" x:a=\"1\"/></iq>";
		QTest::newRow("service reply") << QByteArray("<iq type='result' id='b'><q xmlns='urn:q'><result>UFJJVkFURQ==</result></q></iq>")
			<< "<iq type=\"result\" id=\"b\"><q xmlns=\"urn:q\"><result>[12 chars]</result></q></iq>";
		// Escaped as an XML writer escapes: white space a reader would fold kept as references in
		// attribute values, quotes as entities, an element with nothing inside closed at once.
		QTest::newRow("escapes") << QByteArray("<message id='a&#9;b&#10;c&#13;d' x='&quot;&lt;&gt;&amp;&apos;' y='1\n2'>"
			"<thread>&lt;&gt;&amp;&quot;'&#9;&#10;&#13;\xc3\xa9</thread><e></e><x:p xmlns:x='urn:x'><x:q/></x:p></message>")
			<< "<message id=\"a&#9;b&#10;c&#13;d\" x=\"&quot;&lt;&gt;&amp;'\" y=\"1 2\"><thread>&lt;&gt;&amp;&quot;'\t\n\r\xc3\xa9"
				"</thread><e/><x:p xmlns=\"urn:x\"><x:q/></x:p></message>";
		// Long plain texts are taken from the bytes, not through the reader: masked or escaped alike.
		const QByteArray payload(2000, 'Q');
		const QByteArray plain = QByteArray(600, '>') + "\"" + QByteArray(100, 'a');
		QTest::newRow("long plain texts") << ("<iq type='result' id='c'><q xmlns='urn:q'><result>" + payload
			+ "</result><note>" + plain + "</note>" + QByteArray(520, ' ') + "<e/>" + QByteArray(512, 'z') + "</q></iq>")
			<< QStringLiteral("<iq type=\"result\" id=\"c\"><q xmlns=\"urn:q\"><result>[2000 chars]</result><note>")
				+ QString(600 * 4, QLatin1Char('x')).replace(QStringLiteral("xxxx"), QStringLiteral("&gt;")) + "&quot;"
				+ QString(100, QLatin1Char('a')) + "</note>" + QString(520, QLatin1Char(' ')) + "<e/>"
				+ QString(512, QLatin1Char('z')) + "</q></iq>";
		QTest::newRow("stream features as they are") << QByteArray("<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>")
			<< "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>";
	}

	void receivedTrafficIsMaskedInTheSameRead() {
		QFETCH(QByteArray, xml);
		QFETCH(QString, logged);
		const QByteArray header = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
			"xmlns:stream='http://etherx.jabber.org/streams' id='s'>";
		XcStreamParser parser;
		parser.setMaskTraffic(true);
		parser.feed(header + "<presence/>" + xml + "<presence/>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.maskedTraffic(), QStringLiteral("<presence/>"));
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.maskedTraffic(), logged);
		QCOMPARE(maskTrafficForLog(parser.elementBytes(), parser.streamHeader()), logged);
		// Nothing is written for the log when nothing logs.
		parser.setMaskTraffic(false);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QVERIFY(parser.maskedTraffic().isEmpty());
	}

	// The log's text is written in place and keeps its room from element to element; a text still
	// held (a line on its way to the log's file) stays as it was while the next ones are written.
	void maskedTrafficKeepsItsRoomButNotWhatIsHeld() {
		XcStreamParser parser;
		parser.setMaskTraffic(true);
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"
			"<message to='u2@d' id='m1'><body>" + QByteArray(3000, 'x') + "</body><thread>" + QByteArray(600, 't')
			+ "</thread></message><presence id='p1'/><presence id='p2'><status>away &amp; back</status></presence>"
			"<presence id='p3'/>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		const auto first = QStringLiteral("<message to=\"u2@d\" id=\"m1\"><body>[3000 chars]</body><thread>")
			+ QString(600, 't') + QStringLiteral("</thread></message>");
		const auto held = parser.maskedTraffic();
		QCOMPARE(held, first);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.maskedTraffic(), QStringLiteral("<presence id=\"p1\"/>"));
		QCOMPARE(held, first);
		const auto room = parser.maskedTraffic().constData();
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.maskedTraffic(), QStringLiteral("<presence id=\"p2\"><status>away &amp; back</status></presence>"));
		QCOMPARE(parser.maskedTraffic().constData(), room);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.maskedTraffic(), QStringLiteral("<presence id=\"p3\"/>"));
		QCOMPARE(parser.maskedTraffic().constData(), room);
		QCOMPARE(held, first);
	}
	// A long element's log text (a roster of thousands) is let go once the element was handed on,
	// at the next read, whether more came or not: its room stayed for good. It is whole until then,
	// and the short ones after it keep their room as before.
	void longLogTextLetGoOnceHandedOn() {
		XcStreamParser parser;
		parser.setMaskTraffic(true);
		QByteArray items;
		for (auto i = 0; i < 400; ++i) {
			items += "<item jid='user" + QByteArray::number(i) + "@d' name='User &amp; " + QByteArray::number(i)
				+ "' subscription='both'><group>G</group></item>";
		}
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"
			"<iq type='result' id='r1'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		const auto held = parser.maskedTraffic();
		QVERIFY2(held.size() > 8 * 4096, qPrintable(QString::number(held.size())));
		QCOMPARE(held, maskTrafficForLog(parser.elementBytes(), parser.streamHeader()));
		QVERIFY(held.contains(QLatin1String("<item jid=\"user399@d\" name=\"User &amp; 399\"")));
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
		QVERIFY2(parser.maskedTraffic().capacity() <= 4096, qPrintable(QString::number(parser.maskedTraffic().capacity())));
		parser.feed("<presence id='p1'/><presence id='p2'><status>back</status></presence>");
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.maskedTraffic(), QStringLiteral("<presence id=\"p1\"/>"));
		const auto room = parser.maskedTraffic().constData();
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.maskedTraffic(), QStringLiteral("<presence id=\"p2\"><status>back</status></presence>"));
		QCOMPARE(parser.maskedTraffic().constData(), room);
		// What the log still holds stays as it was.
		QVERIFY(held.endsWith(QLatin1String("</query></iq>")));
	}

	// Received elements are held for a while (chat messages on their way to the message worker):
	// each keeps what it read however many come after it, and a tree its holders let go is read
	// into again rather than made anew, up to a bounded number of kept trees.
	void heldTreesStayAndFreedOnesAreReused() {
		XcStreamParser parser;
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		const auto read = [&](int n) {
			parser.feed("<message id='m" + QByteArray::number(n) + "'><body>text " + QByteArray::number(n)
				+ "</body></message>");
			return (parser.next() == XcStreamParser::Event::Element) ? parser.node() : XcNode();
		};
		std::vector<XcNode> held;
		for (auto n = 0; n < 300; ++n) {
			held.push_back(read(n));
			QVERIFY(!held.back().isNull());
		}
		for (auto n = 0; n < 300; ++n) {
			QCOMPARE(held[size_t(n)].attribute(QStringLiteral("id")), QStringLiteral("m%1").arg(n));
			QCOMPARE(held[size_t(n)].text(), QStringLiteral("text %1").arg(n));
		}
		std::vector<std::weak_ptr<const XcNodeTree>> trees;
		for (const auto &node : held) {
			trees.push_back(node.tree()->weak_from_this());
		}
		// One of the latest let go (the last one stays the parser's node()).
		const auto freed = trees[290];
		held.erase(held.begin() + 290);
		QVERIFY(!freed.expired());
		const auto next = read(300);
		QCOMPARE(next.tree(), freed.lock().get());
		QCOMPARE(next.attribute(QStringLiteral("id")), QStringLiteral("m300"));
		QCOMPARE(held[290].attribute(QStringLiteral("id")), QStringLiteral("m291"));
		held.clear();
		const auto kept = std::count_if(trees.begin(), trees.end(), [](const auto &tree) { return !tree.expired(); });
		QVERIFY(kept > 1);
		QVERIFY(kept < 100);
	}
	// A burst of large elements, held then let go, leaves the kept trees with bounded room once a
	// few more are read: the next elements read into them as before.
	void keptTreesRoomIsBounded() {
		XcStreamParser parser;
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		const auto read = [&](int n, int textSize) {
			parser.feed("<iq id='q" + QByteArray::number(n) + "'><result>" + QByteArray(textSize, 'a' + n % 26)
				+ "</result><a/><b/><c/></iq>");
			return (parser.next() == XcStreamParser::Event::Element) ? parser.node() : XcNode();
		};
		const auto small = read(0, 100);
		QVERIFY(!small.isNull());
		const auto oneTree = parser.keptTreeRoom();
		std::vector<XcNode> held;
		for (auto n = 1; n <= 100; ++n) {
			// Less than a single tree keeps of its own.
			held.push_back(read(n, 60 * 1024));
			QCOMPARE(held.back().firstChildElement().text().size(), 60 * 1024);
		}
		held.clear();
		for (auto n = 101; n <= 120; ++n) {
			const auto next = read(n, 100);
			QCOMPARE(next.attribute(QStringLiteral("id")), QStringLiteral("q%1").arg(n));
			QCOMPARE(next.firstChildElement().text(), QString(100, QChar('a' + n % 26)));
		}
		const auto kept = parser.keptTreeRoom();
		QVERIFY2(kept < oneTree + 900 * 1024, qPrintable(QString::number(kept)));
		// Let go of as they come, they still keep enough for one.
		for (auto n = 121; n <= 130; ++n) {
			QCOMPARE(read(n, 60 * 1024).firstChildElement().text().size(), 60 * 1024);
		}
		QVERIFY(parser.keptTreeRoom() >= 60 * 1024 * sizeof(QChar));
	}
	// A text of megabytes (a long message's body) reaches its reader as the one string the tree
	// made of it, and once the element is read and let go the parser keeps nothing of its size:
	// its bytes, the buffer's room, the XML reader's buffers and the tree's text were kept until
	// the next large element (a 15 MB text held 11 times its size).
	void largeElementLeavesNothingBehind_data() {
		QTest::addColumn<QByteArray>("unit");
		QTest::addColumn<QString>("read");
		QTest::newRow("plain text, taken from the bytes") << QByteArray("lorem ipsum example.com ") << "lorem ipsum example.com ";
		QTest::newRow("other characters, through the reader") << QByteArray("caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 ")
			<< QString::fromUtf8("caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 ");
		QTest::newRow("entities, in pieces") << QByteArray("a &amp; b &lt; c ") << "a & b < c ";
	}
	void largeElementLeavesNothingBehind() {
		QFETCH(QByteArray, unit);
		QFETCH(QString, read);
		const auto count = 4 * 1024 * 1024 / unit.size();
		const auto stanza = "<message id='m1' type='chat'><body>" + unit.repeated(count)
			+ "</body><thread>t</thread></message>";
		const auto expected = read.repeated(count);
		XcStreamParser parser;
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		const auto before = TestSupport::heapInUse();
		QString text;
		{
			auto event = XcStreamParser::Event::None;
			constexpr auto kPiece = 64 * 1024;
			for (auto at = 0; at < stanza.size() && event == XcStreamParser::Event::None; at += kPiece) {
				parser.feed(QByteArray::fromRawData(stanza.constData() + at, qMin(kPiece, stanza.size() - at)));
				event = parser.next();
			}
			QCOMPARE(event, XcStreamParser::Event::Element);
			const auto body = parser.node().firstChildElement(QStringLiteral("body"));
			text = body.text();
			QCOMPARE(text, expected);
			QCOMPARE(body.text().constData(), text.constData());
			QCOMPARE(body.textView().data(), text.constData());
			QCOMPARE(parser.node().firstChildElement(QStringLiteral("thread")).text(), QStringLiteral("t"));
		}
		for (const auto id : { "p1", "p2" }) {
			parser.feed(QByteArray("<presence id='") + id + "'><status>here</status></presence>");
			QCOMPARE(parser.next(), XcStreamParser::Event::Element);
			QCOMPARE(parser.node().attribute(QStringLiteral("id")), QString::fromLatin1(id));
		}
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
		// What the parser let go of its size is freed on a pool thread.
		QVERIFY(TestSupport::poolIdle(5000 * TestSupport::timeScale()));
		const auto held = [&] {
			return qint64(TestSupport::heapInUse()) - qint64(before) - qint64(text.capacity()) * 2;
		};
		QTRY_VERIFY2_WITH_TIMEOUT(held() < 512 * 1024, qPrintable(QString::number(held())), 2000 * TestSupport::timeScale());
		QCOMPARE(text, expected);
	}

	// A large element refused past its bound leaves no more behind than one that was read: the
	// buffer that grew to hold it and the reader's room are given back as well.
	void droppedElementLeavesNothingBehind_data() {
		QTest::addColumn<QByteArray>("start");
		QTest::addColumn<QByteArray>("end");
		QTest::addColumn<bool>("awaited");
		QTest::addColumn<QString>("outcome");
		QTest::addColumn<bool>("payload");
		for (const auto payload : { false, true }) {
			const auto shape = payload ? " (one payload)" : " (chats)";
			QTest::newRow(QByteArray("awaited answer past the answer bound") + shape)
				<< QByteArray("<iq type='result' id='r1' from='d'><x>") << QByteArray("</x></iq>") << true
				<< QStringLiteral("stand-in") << payload;
			QTest::newRow(QByteArray("answer not awaited") + shape) << QByteArray("<iq type='result' id='r2' from='d'><x>")
				<< QByteArray("</x></iq>") << false << QStringLiteral("stand-in") << payload;
			QTest::newRow(QByteArray("message past the element bound") + shape) << QByteArray("<message id='m1'><body>")
				<< QByteArray("</body></message>") << false << QStringLiteral("dropped") << payload;
		}
	}
	void droppedElementLeavesNothingBehind() {
		QFETCH(QByteArray, start);
		QFETCH(QByteArray, end);
		QFETCH(bool, awaited);
		QFETCH(QString, outcome);
		QFETCH(bool, payload);
		constexpr int kElementBound = 2 * 1024 * 1024;
		constexpr int kAnswerBound = 8 * 1024 * 1024;
		XcStreamParser parser;
		parser.setMaxElementSize(kElementBound);
		parser.setMaxAnswerSize(kAnswerBound);
		if (awaited) {
			parser.allowLargeAnswer(QStringLiteral("r1"));
		}
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		const auto before = TestSupport::heapInUse();
		QStringList events;
		const auto take = [&] {
			for (auto event = parser.next(); event != XcStreamParser::Event::None; event = parser.next()) {
				if (event == XcStreamParser::Event::Dropped) {
					events.append(parser.node().isNull() ? QStringLiteral("dropped") : QStringLiteral("stand-in"));
				} else if (event == XcStreamParser::Event::Element) {
					events.append(parser.node().attribute(QStringLiteral("id")));
				} else {
					events.append(QStringLiteral("other %1").arg(int(event)));
				}
			}
		};
		{
			// Chats of about 2 KB each, as the changed chats come, or one payload in base64, in
			// socket reads that end anywhere; the read that ends it brings the next stanzas, the
			// last of them not whole yet.
			const auto chat = QByteArray("<chat id='c1' type='chat'><name>") + QByteArray(2000, 'n') + "</name></chat>";
			const auto size = kAnswerBound + kAnswerBound / 2;
			const auto stanza = start + (payload ? QByteArray("QUJD").repeated(size / 4) : chat.repeated(size / chat.size()))
				+ end + "<presence id='p1'><status>here</status></presence><presence id='p2'><sta";
			constexpr auto kPiece = 65521;
			for (auto at = 0; at < stanza.size(); at += kPiece) {
				const auto piece = (stanza.size() - at < 2 * kPiece) ? stanza.size() - at : kPiece;
				parser.feed(QByteArray::fromRawData(stanza.constData() + at, piece));
				take();
				at += piece - kPiece;
			}
		}
		QCOMPARE(events, (QStringList{ outcome, QStringLiteral("p1") }));
		// Held while the stream waits for the rest of a stanza.
		const auto held = qint64(TestSupport::heapInUse()) - qint64(before);
		QVERIFY2(held < 512 * 1024, qPrintable(QString::number(held)));
		parser.feed("tus>here</status></presence>");
		take();
		QCOMPARE(events.last(), QStringLiteral("p2"));
	}

	// The long texts of an element let go (a reply of tens of megabytes) are freed on a pool
	// thread, where giving their pages back does not hold up the stream: a reader that still holds
	// one keeps it whole, and the rest is freed all the same.
	void longTextsLetGoAreFreedElsewhere() {
		const auto length = 2 * XcNodeTree::kFreedElsewhere;
		XcStreamParser parser;
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		// The readers' copies: once the parser let its own go, each is the text's only holder.
		std::vector<QString> read;
		for (const auto c : { 'a', 'b', 'c' }) {
			const auto stanza = "<message id='m' type='chat'><body>" + QByteArray(int(length), c) + "</body></message>";
			auto event = XcStreamParser::Event::None;
			constexpr auto kPiece = 64 * 1024;
			for (auto at = 0; at < stanza.size() && event == XcStreamParser::Event::None; at += kPiece) {
				parser.feed(QByteArray::fromRawData(stanza.constData() + at, qMin(kPiece, stanza.size() - at)));
				event = parser.next();
			}
			QCOMPARE(event, XcStreamParser::Event::Element);
			read.push_back(parser.node().firstChildElement(QStringLiteral("body")).text());
			QVERIFY(read.back().data_ptr()->ref.isShared());
		}
		for (const auto id : { "p1", "p2" }) {
			parser.feed(QByteArray("<presence id='") + id + "'/>");
			QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		}
		QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
		for (auto i = 0; i != 3; ++i) {
			QCOMPARE(read[size_t(i)], QString(int(length), QLatin1Char(char('a' + i))));
			QVERIFY2(!read[size_t(i)].data_ptr()->ref.isShared(), qPrintable(QString::number(i)));
		}
	}

	// A long plain text (a reply's payload of hundreds of megabytes) is held once while it arrives:
	// read into its text a socket read at a time, its bytes leave the buffer. They stayed until the
	// element ended, beside the text, and the element's bound still counts them.
	void longTextHeldOnceWhileItArrives() {
		// Just under a power of two: the text's room is its size, not twice it.
		constexpr int kLength = 8 * 1024 * 1024 - 1024;
		QByteArray payload(kLength, 'A');
		for (auto i = 0; i < kLength; i += 77) {
			payload[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/\n"[i % 65];
		}
		const auto stanza = "<iq type='result' id='r1'><sync xmlns='urn:s'><result>" + payload
			+ "</result></sync></iq><presence id='p1'/>";
		XcStreamParser parser;
		parser.allowLargeAnswer(QStringLiteral("r1"));
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		const auto before = qint64(TestSupport::heapInUse());
		qint64 peak = 0;
		auto event = XcStreamParser::Event::None;
		constexpr auto kRead = 64 * 1024;
		for (auto at = 0; at < stanza.size() && event == XcStreamParser::Event::None; at += kRead) {
			parser.feed(QByteArray::fromRawData(stanza.constData() + at, qMin(kRead, stanza.size() - at)));
			event = parser.next();
			peak = qMax(peak, qint64(TestSupport::heapInUse()) - before);
		}
		QCOMPARE(event, XcStreamParser::Event::Element);
		QCOMPARE(parser.elementSize(), stanza.indexOf("<presence"));
		const auto text = parser.node().firstChildElement(QStringLiteral("sync"))
			.firstChildElement(QStringLiteral("result")).text();
		QVERIFY(text == QLatin1String(payload));
		qInfo("held while it arrived: %.2f times the text's bytes", double(peak) / kLength);
		// Its text (two bytes a character) and some reads' room.
		QVERIFY2(peak < kLength * 5 / 2, qPrintable(QString::number(peak)));
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.node().attribute(QStringLiteral("id")), QStringLiteral("p1"));
	}

	// A large answer is let go as soon as its reader is done with it and the stream reads on: its
	// bytes (when the reader read its text) and its long text, both freed on a pool thread (held
	// here while the pool is busy), not kept until the next element comes.
	void largeElementLetGoElsewhereAtOnce_data() {
		QTest::addColumn<QByteArray>("filling");
		QTest::addColumn<bool>("bytesKept");
		// A plain text's bytes leave as it is read: only its text is large.
		QTest::newRow("a plain text") << QByteArray("Q") << false;
		QTest::newRow("a text the reader reads") << QByteArray("Q&amp;") << true;
	}
	void largeElementLetGoElsewhereAtOnce() {
		QFETCH(QByteArray, filling);
		QFETCH(bool, bytesKept);
		const auto length = 2 * XcNodeTree::kFreedElsewhere;
		XcStreamParser parser;
		parser.allowLargeAnswer(QStringLiteral("r1"));
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		const auto stanza = "<iq type='result' id='r1'><sync xmlns='urn:s'><result>"
			+ filling.repeated(int(length)) + "</result></sync></iq>";
		auto event = XcStreamParser::Event::None;
		constexpr auto kPiece = 64 * 1024;
		for (auto at = 0; at < stanza.size() && event == XcStreamParser::Event::None; at += kPiece) {
			parser.feed(QByteArray::fromRawData(stanza.constData() + at, qMin(kPiece, stanza.size() - at)));
			event = parser.next();
		}
		QCOMPARE(event, XcStreamParser::Event::Element);
		// The reader's copies.
		auto bytes = parser.elementBytes();
		auto text = parser.node().firstChildElement(QStringLiteral("sync"))
			.firstChildElement(QStringLiteral("result")).text();
		QVERIFY(text.size() >= int(length));
		QCOMPARE(bytes.size() > int(length), bytesKept);
		// Every thread of the pool busy: what is freed there waits.
		const auto pool = QThreadPool::globalInstance();
		QSemaphore release;
		QSemaphore started;
		const auto threads = pool->maxThreadCount();
		for (auto i = 0; i != threads; ++i) {
			pool->start([&] {
				started.release();
				release.acquire();
			});
		}
		auto held = qScopeGuard([&] {
			release.release(threads);
			pool->waitForDone(5000);
		});
		QVERIFY(started.tryAcquire(threads, 5000));
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
		QCOMPARE(bytes.data_ptr()->ref.isShared(), bytesKept);
		QVERIFY(text.data_ptr()->ref.isShared());
		held.dismiss();
		release.release(threads);
		QVERIFY(pool->waitForDone(5000));
		QVERIFY(!bytes.data_ptr()->ref.isShared());
		QVERIFY(!text.data_ptr()->ref.isShared());
	}

	// A long plain text (a service reply's payload of megabytes, arriving a socket read at a time)
	// is read as its pieces come; the tree must be the one the whole element read at once gives,
	// whatever the pieces, for texts the reader has to see too, and for the elements that follow.
	void longTextsReadAsTheyArriveGiveTheSameTree_data() {
		QTest::addColumn<QByteArray>("element");
		const auto run = [](char c, int size) { return QByteArray(size, c); };
		const auto payload = [](int size) {
			QByteArray result;
			result.reserve(size);
			const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
			for (auto i = 0; i != size; ++i) {
				result.append((i % 77 == 76) ? '\n' : alphabet.at((i * 7 + i / 64) % 64));
			}
			return result;
		};
		QTest::newRow("a service reply's payload") << ("<iq type='result' id='s1'><sync xmlns='urn:s'><result>"
			+ payload(3 * 1024 * 1024 + 17) + "=</result></sync></iq>");
		QTest::newRow("two long texts, short ones between") << ("<message id='m1'><body>" + run('a', 200000)
			+ "</body><x xmlns='urn:x' k='v'>short</x><data>" + payload(300001) + "</data></message>");
		QTest::newRow("about the length read as it arrives") << ("<message><a>" + run('a', 65535) + "</a><b>"
			+ run('b', 65536) + "</b><c>" + run('c', 65537) + "</c></message>");
		QTest::newRow("an entity after a long plain start") << ("<message><body>" + run('a', 200000) + "&amp;"
			+ run('b', 1000) + "</body></message>");
		QTest::newRow("UTF-8 deep in a long text") << ("<message><body>" + run('a', 150000) + "caf\xc3\xa9"
			+ run('b', 150000) + "</body></message>");
		QTest::newRow("CR LF line ends, made one by the reader") << ("<message><body>"
			+ QByteArray("line\r\n").repeated(40000) + "</body></message>");
		QTest::newRow("a long text and a CDATA section after it") << ("<message><body>" + run('a', 200000)
			+ "<![CDATA[<x>]]>" + run('b', 100) + "</body></message>");
		QTest::newRow("long white space between children") << ("<message><a>x</a>"
			+ QByteArray(" \n\t").repeated(70000) + "<b>y</b></message>");
		QTest::newRow("mixed content") << ("<message><body>" + payload(100000) + "<b>bold</b>" + payload(90000)
			+ "<br/>" + run('z', 80000) + "</body></message>");
	}
	void longTextsReadAsTheyArriveGiveTheSameTree() {
		QFETCH(QByteArray, element);
		// Twice, and a small one after: what the first read keeps must not reach the next.
		const auto stream = element + element + QByteArray("<presence id='p1'><status>here</status></presence>");
		// Everything the tree holds, in its order: what any reader of the element sees.
		const auto describeTree = [](const XcNode &node) {
			const auto &tree = *node.tree();
			QStringList result;
			for (const auto &n : tree.nodes) {
				auto line = QStringLiteral("%1 {%2}%3 p%4 n%5 f%6 l%7 e%8 ").arg(n.isText ? "text" : "element",
					n.ns, n.name).arg(n.parent).arg(n.next).arg(n.firstChild).arg(n.lastChild).arg(n.end);
				for (auto a = n.attributesBegin; a != n.attributesEnd; ++a) {
					const auto &attribute = tree.attributes[size_t(a)];
					line += QStringLiteral("{%1}%2/%3=%4 ").arg(attribute.ns, attribute.name, attribute.qualifiedName,
						attribute.value);
				}
				if (n.isText) {
					const auto text = tree.textOf(n);
					line += QStringLiteral("%1 chars, hash %2").arg(text.size()).arg(qHash(text));
				}
				result.append(line);
			}
			return result;
		};
		const auto read = [&](int piece) {
			QList<QStringList> trees;
			QStringList doms;
			XcStreamParser parser;
			parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
			if (parser.next() != XcStreamParser::Event::StreamOpened) {
				return std::make_pair(trees, doms);
			}
			for (auto at = 0; at < stream.size(); at += piece) {
				parser.feed(stream.mid(at, piece));
				for (auto event = parser.next(); event != XcStreamParser::Event::None; event = parser.next()) {
					if (event != XcStreamParser::Event::Element) {
						trees.append({ QStringLiteral("event %1").arg(int(event)) });
						return std::make_pair(trees, doms);
					}
					trees.append(describeTree(parser.node()));
					doms.append(describeDom(parser.element()));
				}
			}
			return std::make_pair(trees, doms);
		};
		const auto whole = read(stream.size());
		QCOMPARE(whole.first.size(), 3);
		// XML reads a CR LF as one line feed; the DOM reader of a string leaves it.
		QCOMPARE(whole.second.at(0), describeDom(domOf(QString::fromUtf8(element).replace("\r\n", "\n"))));
		for (const auto piece : { 1024 * 1024, 65537, 4093, 509 }) {
			if (piece * 2000 < stream.size()) {
				continue; // some thousands of reads are enough
			}
			const auto pieced = read(piece);
			QVERIFY2(pieced.first == whole.first, qPrintable(QStringLiteral("pieces of %1").arg(piece)));
			QVERIFY2(pieced.second == whole.second, qPrintable(QStringLiteral("pieces of %1").arg(piece)));
		}
	}

	// An element of megabytes is read a part at a time while the reader's slice is over (the
	// window's thread reads it over several turns): the same element comes out, then the ones after
	// it, and a restart in between drops what was read of it.
	void largeElementReadInParts_data() {
		QTest::addColumn<bool>("masked");
		QTest::addColumn<bool>("restartInBetween");
		QTest::newRow("plain") << false << false;
		QTest::newRow("with the traffic log") << true << false;
		QTest::newRow("restarted while read") << false << true;
	}
	void largeElementReadInParts() {
		QFETCH(bool, masked);
		QFETCH(bool, restartInBetween);
		QByteArray roster("<iq type='result' id='r1'><query xmlns='jabber:iq:roster'>");
		for (auto i = 0; i != 8000; ++i) {
			roster += "<item jid='u" + QByteArray::number(i) + "@fake.local' name='Member " + QByteArray::number(i)
				+ "' subscription='both'><group>Staff</group></item>";
		}
		roster += "</query></iq>";
		QVERIFY(roster.size() >= XcStreamParser::kSlicedElement);
		const QByteArray after("<presence id='p1'><status>here</status></presence>");
		const auto header = QByteArray("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
		const auto read = [&](bool sliced, int *pending, QString *traffic) {
			const auto restarting = sliced && restartInBetween;
			QStringList events;
			XcStreamParser parser;
			parser.setMaskTraffic(masked);
			if (sliced) {
				parser.setReadSlice([] { return true; });
			}
			parser.feed(header);
			if (parser.next() != XcStreamParser::Event::StreamOpened) {
				return events;
			}
			// After a restart the rest comes on the new stream.
			parser.feed(restarting ? roster : roster + after);
			for (auto event = parser.next(); event != XcStreamParser::Event::None; event = parser.next()) {
				if (event == XcStreamParser::Event::Pending) {
					++*pending;
					if (restarting && *pending == 3) {
						parser.restart();
						parser.feed(header + after);
					}
					continue;
				}
				if (event == XcStreamParser::Event::StreamOpened && restarting) {
					continue;
				}
				if (event != XcStreamParser::Event::Element) {
					events.append(QStringLiteral("event %1").arg(int(event)));
					break;
				}
				events.append(describeDom(parser.element()));
				if (masked && traffic->isEmpty()) {
					*traffic = parser.maskedTraffic();
				}
			}
			return events;
		};
		auto pendingAtOnce = 0;
		QString trafficAtOnce;
		const auto atOnce = read(false, &pendingAtOnce, &trafficAtOnce);
		QCOMPARE(pendingAtOnce, 0);
		QCOMPARE(atOnce.size(), 2);
		auto pending = 0;
		QString traffic;
		const auto inParts = read(true, &pending, &traffic);
		if (restartInBetween) {
			// The new stream's header, then what it brought: nothing of the element read before.
			QCOMPARE(inParts.size(), 1);
			QCOMPARE(inParts.at(0), atOnce.at(1));
			return;
		}
		// Some thousands of tags and texts, a part of 64 at a time.
		QVERIFY2(pending > 100, qPrintable(QString::number(pending)));
		QCOMPARE(inParts, atOnce);
		QCOMPARE(traffic, trafficAtOnce);
		if (masked) {
			QVERIFY(traffic.contains(QLatin1String("u7999@fake.local")));
		}
	}

	// Names and namespaces of received elements are one string per spelling, kept for good, so
	// that copying one (a tree, the log, another thread) writes no reference count; past what is
	// kept, and for long names, each is an ordinary string with the same characters.
	void namesAreSharedForGood() {
		XcStreamParser parser;
		parser.feed("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"
			"<message xmlns:e='urn:e' e:k='v' id='m1'><body>b</body></message>");
		QCOMPARE(parser.next(), XcStreamParser::Event::StreamOpened);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		const auto node = parser.node();
		const auto lasting = [](QString text) { return text.data_ptr()->ref.isStatic(); };
		QVERIFY(lasting(node.tagName()));
		QVERIFY(lasting(node.namespaceURI()));
		QVERIFY(lasting(node.firstChildElement().tagName()));
		for (const auto &attribute : node.tree()->attributes) {
			QVERIFY(lasting(attribute.name));
			QVERIFY(attribute.ns.isEmpty() || lasting(attribute.ns));
		}
		QCOMPARE(node.attributeNS(QStringLiteral("urn:e"), QStringLiteral("k")), QStringLiteral("v"));
		// A copy changed is a string of its own.
		auto copy = node.tagName();
		copy[0] = QLatin1Char('M');
		QCOMPARE(node.tagName(), QStringLiteral("message"));
		QCOMPARE(copy, QStringLiteral("Message"));

		const QByteArray longName(300, 'n');
		QByteArray many;
		for (auto n = 0; n < 20000; ++n) {
			many += "<e" + QByteArray::number(n) + "/>";
		}
		parser.feed("<" + longName + "/>" + many);
		QCOMPARE(parser.next(), XcStreamParser::Event::Element);
		QCOMPARE(parser.node().tagName(), QString::fromLatin1(longName));
		for (auto n = 0; n < 20000; ++n) {
			QCOMPARE(parser.next(), XcStreamParser::Event::Element);
			QCOMPARE(parser.node().tagName(), QStringLiteral("e%1").arg(n));
		}
		QCOMPARE(parser.next(), XcStreamParser::Event::None);
	}
};

QTEST_GUILESS_MAIN(StreamParserTest)
#include "tst_xcstreamparser.moc"
