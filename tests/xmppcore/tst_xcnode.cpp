#include "XcIq.h"
#include "XcMessage.h"
#include "XcPresence.h"
#include "XcRosterIq.h"
#include "XcStreamParser.h"
#include "XcNode_p.h"
#include "xmlhelpers.h"

#include <QtTest>

#include <ctime>
#include <memory>

// A received element is read once into a light tree; the stanza classes read that tree and the
// DOM tree is made from it only when asked for. Both must show a receiver exactly what reading
// the bytes into a DOM tree shows: names, namespaces, attributes, text and order, whatever the
// bytes' chunking.
class NodeTest : public QObject {
	Q_OBJECT

private:
	static QByteArray header() {
		return QByteArrayLiteral("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
			"xmlns:stream='http://etherx.jabber.org/streams' id='s1' version='1.0'>");
	}

	// Every element of the stream up to an error, fed in chunks of the given size (0: at once);
	// the handles are kept while the later elements are read.
	static QList<XcNode> nodesOf(const QByteArray &stanzas, int chunk, XcStreamParser &parser) {
		const auto bytes = header() + stanzas;
		QList<XcNode> result;
		for (int at = 0; at < bytes.size();) {
			const auto size = chunk ? chunk : bytes.size();
			parser.feed(bytes.mid(at, size));
			at += size;
			for (auto event = parser.next(); event != XcStreamParser::Event::None; event = parser.next()) {
				if (event == XcStreamParser::Event::Error) {
					return result;
				} else if (event == XcStreamParser::Event::Element) {
					result.append(parser.node());
				}
			}
		}
		return result;
	}

	static QString describe(const XcElement &element) {
		QString result = element.tagName() + QLatin1Char('(');
		for (const auto &name : element.attributeNames()) {
			result += name + QLatin1Char('=') + element.attribute(name) + QLatin1Char(',');
		}
		result += QStringLiteral(")\"") + element.value() + QLatin1Char('"');
		for (auto child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
			result += QLatin1Char('[') + describe(child) + QLatin1Char(']');
		}
		return result;
	}

	// What a receiver reads through the node, asked the same questions as the DOM element.
	static void compareNode(const XcNode &node, const QDomElement &dom, const QString &where) {
		const auto at = qPrintable(where + QLatin1Char('/') + dom.tagName());
		QVERIFY2(!node.isNull(), at);
		QCOMPARE(node.tagName(), dom.tagName());
		QCOMPARE(node.namespaceURI(), dom.namespaceURI());
		QCOMPARE(node.text(), dom.text());
		QCOMPARE(node.textView().toString(), dom.text()); // read in place for lookups
		// An empty element's text is empty, not null, as in the DOM: callers tell the two apart.
		QVERIFY2(node.text().isNull() == dom.text().isNull(), at);
		const auto attributes = dom.attributes();
		for (int i = 0; i < attributes.size(); ++i) {
			const auto attr = attributes.item(i).toAttr();
			QVERIFY2(node.attribute(attr.name()) == dom.attribute(attr.name()), at);
			QVERIFY2(node.attribute(attr.nodeName(), QStringLiteral("-")) == dom.attribute(attr.nodeName(), QStringLiteral("-")), at);
			QVERIFY2(node.attributeNS(attr.namespaceURI(), attr.name(), QStringLiteral("-"))
				== dom.attributeNS(attr.namespaceURI(), attr.name(), QStringLiteral("-")), at);
		}
		QVERIFY2(node.attribute(QStringLiteral("absent"), QStringLiteral("-")) == QLatin1String("-"), at);
		auto child = node.firstChildElement();
		for (auto d = dom.firstChildElement(); !d.isNull(); d = d.nextSiblingElement()) {
			compareNode(child, d, where);
			QCOMPARE(node.firstChildElement(d.tagName()).tagName(), dom.firstChildElement(d.tagName()).tagName());
			child = child.nextSiblingElement();
		}
		QVERIFY2(child.isNull(), at);
	}

	// What the stanza classes make of an element: written back, plus what toXml() leaves out.
	static QString readAs(const XcNode &node, const QDomElement &dom, bool fromNode) {
		const auto extras = [](const XcStanza &stanza) {
			QString result = stanza.lang() + QLatin1Char('|') + QString::number(stanza.error().code())
				+ stanza.error().text() + QLatin1Char('|');
			for (const auto &address : stanza.extendedAddresses()) {
				result += address.jid() + address.type() + QLatin1Char(';');
			}
			for (const auto &extension : stanza.extensions()) {
				result += describe(extension) + QLatin1Char('<')
					+ describeDom(extension.sourceDomElement()) + QLatin1Char('>');
			}
			return result;
		};
		const auto name = dom.tagName();
		if (name == QLatin1String("message")) {
			XcMessage message;
			fromNode ? message.parse(node) : message.parse(dom);
			return xmlOf(message) + extras(message) + message.xhtml() + message.stamp().toString(Qt::ISODate);
		} else if (name == QLatin1String("presence")) {
			XcPresence presence;
			fromNode ? presence.parse(node) : presence.parse(dom);
			return xmlOf(presence) + extras(presence) + presence.capsExt().join(QLatin1Char(' '));
		}
		XcIq iq;
		fromNode ? iq.parse(node) : iq.parse(dom);
		iq.setId(QString()); // drawn per object
		return xmlOf(iq) + extras(iq) + dom.attribute(QStringLiteral("id"));
	}

	static QByteArray stanzas() {
		return QByteArrayLiteral(
			// Text with entities and CDATA, an extension in its own namespace, white space between children.
			"<message from='u2@test.local/x' to='u1@test.local/desktop' type='chat' id='m1' xml:lang='de'>\n"
			"  <subject>plan</subject><body>caf\xc3\xa9 &amp; &lt;x&gt; <![CDATA[<raw>]]> &#x263A;</body>\n"
			"  <thread>t1</thread><request xmlns='urn:xmpp:receipts'/>"
			"<properties xmlns='http://www.marbelo.com/xmlns/xmpp/properties'><property><name>a</name>"
			"<value>  spaced  </value></property><property><name>b</name><value/></property></properties></message>"
			// Prefixed namespaces, namespaced attributes, an empty attribute, text between children.
			"<message type='groupchat' from='room@muc.test.local/nick'><e:x xmlns:e='urn:e' e:a='1' b='' c='3'>"
			"one<e:y e:z='4'>two</e:y>three<w xmlns=''>four</w></e:x>"
			"<delay xmlns='urn:xmpp:delay' stamp='2026-12-18T04:00:00.250+01:00'/>"
			"<x xmlns='jabber:x:conference' jid='room@muc.test.local' password='pw' reason='join'/>"
			"<displayed xmlns='urn:xmpp:chat-markers:0' id='m0' thread='t1'/><composing xmlns='http://jabber.org/protocol/chatstates'/>"
			"<addresses xmlns='http://jabber.org/protocol/address'><address type='to' jid='a@test.local' desc='A'/>"
			"<address type='cc' jid='b@test.local' delivered='true'/></addresses></message>"
			// XHTML body: read through the DOM writer.
			"<message type='chat'><body>plain</body><html xmlns='http://jabber.org/protocol/xhtml-im'>"
			"<body xmlns='http://www.w3.org/1999/xhtml'><p style='x'>rich <b>text</b></p></body></html>"
			"<x xmlns='jabber:x:delay' stamp='20261218T04:00:00'/></message>"
			// Presence with room, photo and capabilities.
			"<presence from='room@muc.test.local/n' type='unavailable'><show>dnd</show><status>away &gt; all</status>"
			"<priority>-3</priority><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='Admin' role='moderator' "
			"jid='u3@test.local/d' nick='n'><actor jid='u4@test.local'/><reason>why</reason></item><status code='110'/>"
			"<status code='307'/></x><x xmlns='vcard-temp:x:update'><photo>01b87fcd</photo></x>"
			"<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='n' ver='QgayPKawpkPSDYmwT/WM94uAlu0=' ext='a b'/>"
			"<x xmlns='http://jabber.org/protocol/muc'><password>secret</password></x><nick xmlns='http://jabber.org/protocol/nick'>N</nick></presence>"
			// IQ with a stanza error and payload.
			"<iq type='error' id='q1' from='test.local'><query xmlns='jabber:iq:roster' ver='3'><item jid='a@test.local' "
			"subscription='both' name='A'><group>G</group></item></query><error type='cancel' code='503'>"
			"<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas' "
			"xml:lang='en'>down</text></error></iq>"
			"<iq type='result' id='q2'/>")
			// Long plain texts, which the parser takes from the bytes rather than through the reader:
			// first in an element, between children, white space only, next to an empty one.
			+ plainTexts();
	}

	static QByteArray plainTexts() {
		const auto run = [](char c, int size) {
			QByteArray result;
			for (auto i = 0; i < size; ++i) {
				result += (c == 'b') ? "AZaz09+/="[i % 9] : (c == 's') ? " \n\t"[i % 3] : c;
			}
			return result;
		};
		return "<iq type='result' id='q3' from='test.local'><mucvote xmlns='urn:v'><result>" + run('b', 600)
			+ "</result><note>" + run('>', 530) + "\"quoted\"" + run('>', 10) + "</note>" + run('s', 600) + "<e/>"
			+ run('x', 520) + "<f a='1'>" + run('y', 511) + "</f>" + run('z', 512) + "</mucvote>" + run('w', 700) + "</iq>";
	}

private slots:
	void sameAsTheDomReadingUnderEverySplit_data() {
		QTest::addColumn<int>("chunk");
		QTest::newRow("at once") << 0;
		QTest::newRow("bytes") << 1;
		QTest::newRow("7 bytes") << 7;
		QTest::newRow("1 KiB") << 1024;
		QTest::newRow("600 bytes") << 600;
		QTest::newRow("4 KiB") << 4096;
	}

	void sameAsTheDomReadingUnderEverySplit() {
		QFETCH(int, chunk);
		// The reference: the same bytes read by the DOM's own reader.
		QDomDocument reference;
		QVERIFY(reference.setContent(header() + stanzas() + "</stream:stream>", true));
		XcStreamParser parser;
		const auto nodes = nodesOf(stanzas(), chunk, parser);
		auto dom = reference.documentElement().firstChildElement();
		for (int i = 0; i < nodes.size(); ++i, dom = dom.nextSiblingElement()) {
			const auto where = QStringLiteral("element %1").arg(i);
			QVERIFY2(!dom.isNull(), qPrintable(where));
			// The DOM tree made on request, also after later elements were read.
			QCOMPARE(describeDom(nodes[i].domElement()), describeDom(dom));
			compareNode(nodes[i], dom, where);
			if (QTest::currentTestFailed()) {
				return;
			}
			// The stanza classes as they read the parser's DOM tree (the reference differs in
			// prefixes, which only a DOM writer shows).
			QCOMPARE(readAs(nodes[i], nodes[i].domElement(), true), readAs(nodes[i], nodes[i].domElement(), false));
		}
		QVERIFY(dom.isNull());
		QCOMPARE(nodes.size(), 7);
		QCOMPARE(describeDom(parser.element()), describeDom(nodes.last().domElement()));
	}

	// Attributes whose local names meet: the DOM files them by local name and setting one may
	// change another. The node and the stanza classes must read what the parser's DOM tree reads.
	void clashingAttributeNamesReadAsTheDom_data() {
		QTest::addColumn<QByteArray>("stanza");
		QTest::newRow("lang, then xml:lang") << QByteArray("<message lang='plain' xml:lang='xl'><body>b</body></message>");
		QTest::newRow("xml:lang, then lang") << QByteArray("<message xml:lang='xl' lang='plain'><body>b</body></message>");
		QTest::newRow("prefixed id, then id") << QByteArray(
			"<iq type='result' xmlns:a='urn:a' a:id='1' id='2'><q xmlns='urn:q' xmlns:b='urn:b' a:k='x' b:k='y' k='z'/></iq>");
		QTest::newRow("extension with both") << QByteArray(
			"<presence><x xmlns='urn:x' xmlns:p='urn:p' p:v='1' v='2'><y v='3' p:v='4'/></x></presence>");
		QTest::newRow("one name in three namespaces, plain between") << QByteArray(
			"<message xmlns:a='urn:a' xmlns:b='urn:b' xmlns:c='urn:c' a:to='1' to='2' b:to='3' c:to='4' id='i'>"
			"<x xmlns='urn:x' v='0' a:v='1' b:v='2' a:w='3' w='4' b:w='5'/></message>");
		QTest::newRow("plain first, namespaced after") << QByteArray(
			"<iq type='get' id='1' xmlns:a='urn:a' xmlns:b='urn:b' b:id='2' a:type='set' a:id='3'/>");
		// Past a few attributes they are found through a hash: the same filing, more of them.
		QByteArray crowd = "<presence id='p' xmlns:z='urn:p3'";
		QByteArray child = "<x xmlns='urn:x' v='first'";
		for (int i = 0; i < 24; ++i) {
			const auto n = QByteArray::number(i);
			crowd += " xmlns:p" + n + "='urn:p" + n + "'";
			child += " p" + n + ":v='" + n + "'" + ((i % 5 == 0) ? " w" + n + "='plain'" : QByteArray());
		}
		for (int i = 0; i < 20; ++i) {
			child += " a" + QByteArray::number(i) + "='" + QByteArray::number(i) + "'";
		}
		QTest::newRow("one name in 24 namespaces") << (crowd + " z:id='z'>" + child.replace("p23:v", "z:w") + "/></presence>");
		QTest::newRow("many names, one namespaced") << QByteArray(
			"<message xmlns:a='urn:a' id='m' a:k='n' k0='0' k1='1' k2='2' k3='3' k4='4' k5='5' k6='6' k7='7' k8='8' k9='9'/>");
	}

	void clashingAttributeNamesReadAsTheDom() {
		QFETCH(QByteArray, stanza);
		XcStreamParser parser;
		const auto nodes = nodesOf(stanza, 0, parser);
		QCOMPARE(nodes.size(), 1);
		const auto dom = parser.element();
		compareNode(nodes.first(), dom, QStringLiteral("stanza"));
		QCOMPARE(readAs(nodes.first(), dom, true), readAs(nodes.first(), dom, false));
		for (auto child = dom.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
			QCOMPARE(describe(XcElement(nodes.first().firstChildElement(child.tagName()))), describe(XcElement(child)));
		}
	}

	// Reading an attribute of an element with a namespaced one costs its attributes once, not
	// their square: 32 times the attributes read a 32nd as often take about as long (thread
	// time), where a rebuild of the whole list per lookup takes 32 times as long.
	void lookupsGrowWithTheAttributes() {
		const auto threadMilliseconds = [] {
			timespec now{};
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
			return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
		};
		const auto element = [](int count) {
			QByteArray result = "<message xmlns:p='urn:p' p:k='n' id='m'";
			for (int i = 0; i < count; ++i) {
				result += " a" + QByteArray::number(i) + "='" + QByteArray::number(i) + "'";
			}
			return result + "/>";
		};
		// The same number of attributes read in both runs; the larger gets a time cap, so a slow
		// lookup fails soon instead of running on.
		const auto run = [&](int count, int rounds, qint64 cap) {
			XcStreamParser parser;
			parser.setMaxAttributes(count + 8);
			const auto nodes = nodesOf(element(count), 0, parser);
			[&] { QCOMPARE(nodes.size(), 1); }();
			if (nodes.isEmpty()) return qint64(-1);
			const auto node = nodes.first();
			const auto last = QStringLiteral("a%1").arg(count - 1);
			const auto started = threadMilliseconds();
			for (int i = 0; i < rounds && threadMilliseconds() - started <= cap && !QTest::currentTestFailed(); ++i) {
				[&] {
					QCOMPARE(node.attribute(last), QString::number(count - 1));
					QCOMPARE(node.attribute(QLatin1String("id")), QStringLiteral("m"));
					QCOMPARE(node.attributeNS(QStringLiteral("urn:p"), QStringLiteral("k")), QStringLiteral("n"));
					QVERIFY(!node.hasAttribute(QStringLiteral("absent")));
				}();
			}
			return threadMilliseconds() - started;
		};
		const auto small = run(500, 640, 1000000);
		if (QTest::currentTestFailed()) return;
		const auto limit = 4 * small + 100;
		const auto large = run(16000, 20, limit);
		if (QTest::currentTestFailed()) return;
		QVERIFY2(large <= limit, qPrintable(QStringLiteral("500 attributes %1 ms, 16 000 %2 ms").arg(small).arg(large)));
	}

	// A subclass of IQ given a node reads its payload as it reads the DOM.
	void subclassesReadTheirPayload() {
		XcStreamParser parser;
		const auto nodes = nodesOf("<iq type='result' id='r1'><query xmlns='jabber:iq:roster'>"
			"<item jid='a@test.local' name='A' subscription='both'><group>G</group></item></query></iq>", 0, parser);
		QCOMPARE(nodes.size(), 1);
		XcRosterIq fromNode;
		static_cast<XcIq &>(fromNode).parse(nodes.first());
		XcRosterIq fromDom;
		fromDom.parse(parser.element());
		QCOMPARE(fromNode.items().size(), 1);
		QCOMPARE(xmlOf(fromNode).remove(fromNode.id()), xmlOf(fromDom).remove(fromDom.id()));
	}

	// An extension read from a node is filled on first use; edits then act as on one read from
	// the DOM, also edits made before anything was read.
	void extensionsEditLikeDomBuiltOnes() {
		XcStreamParser parser;
		const auto nodes = nodesOf("<message><x xmlns='urn:x' a='1'>t<y b='2'><z/></y></x></message>", 0, parser);
		QCOMPARE(nodes.size(), 1);
		const auto edit = [](XcElement element) {
			XcElement added;
			added.setTagName(QStringLiteral("added"));
			element.appendChild(added);
			element.setAttribute(QStringLiteral("c"), QStringLiteral("3"));
			auto y = element.firstChildElement(QStringLiteral("y"));
			y.setValue(QStringLiteral("v"));
			element.removeChild(y.firstChildElement().isNull() ? XcElement() : y);
			return describe(element) + xmlOf(element) + describe(y);
		};
		const auto fromNode = XcElement(nodes.first().firstChildElement());
		QCOMPARE(edit(fromNode), edit(XcElement(parser.element().firstChildElement())));
		QCOMPARE(fromNode.attribute(QStringLiteral("c")), QStringLiteral("3"));
	}

	// The parser's element stays the last good one when the next is ill-formed.
	void illFormedElementKeepsTheLastOne() {
		XcStreamParser parser;
		const auto nodes = nodesOf("<message id='good'><body>b</body></message><message id='bad'><body a='1' a='2'/></message>", 0, parser);
		QCOMPARE(nodes.size(), 1);
		QCOMPARE(parser.next(), XcStreamParser::Event::Error);
		QCOMPARE(parser.node().attribute(QStringLiteral("id")), QStringLiteral("good"));
		QCOMPARE(parser.element().attribute(QStringLiteral("id")), QStringLiteral("good"));
		parser.clear();
		QVERIFY(parser.node().isNull());
		QVERIFY(parser.element().isNull());
	}
	// A handle handed on while walking a tree is moved: the one it came from is empty, and the
	// tree's holders are as many as before.
	void handlesMoveWithoutCounting() {
		XcStreamParser parser;
		const auto nodes = nodesOf("<message><a/>t<b/><c/></message>", 0, parser);
		QCOMPARE(nodes.size(), 1);
		auto child = nodes.first().firstChildElement();
		const auto tree = child.tree()->weak_from_this();
		const auto holders = tree.use_count();
		auto moved = std::move(child);
		QVERIFY(child.isNull());
		QCOMPARE(tree.use_count(), holders);
		QCOMPARE(moved.tagName(), QStringLiteral("a"));
		QString names;
		for (; !moved.isNull(); moved = moved.nextSiblingElement()) {
			names += moved.tagName();
			QCOMPARE(tree.use_count(), holders);
		}
		QCOMPARE(names, QStringLiteral("abc"));
		child = std::move(moved);
		QCOMPARE(tree.use_count(), holders - 1);
	}
};

QTEST_GUILESS_MAIN(NodeTest)
#include "tst_xcnode.moc"
