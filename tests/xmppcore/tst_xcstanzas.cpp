/*
 * Checks how the core value classes read, write and default, mostly by comparing the exact XML
 * they write with a literal, so attribute order and omitted parts are pinned too. Qt Test runs the
 * private slots one after another, and a slot with a _data partner runs once for each row. In the
 * XML tests domOf turns text into a DOM element to parse, and xmlOf turns an object back into
 * text. The slots share no fixture: the logger tests work in temporary folders of their own and
 * call XcLogger::flush before reading a file, because logging a line and writing it to disk are
 * separate steps.
 */
#include "xmlhelpers.h"

#include "XcConfiguration.h"
#include "XcElement.h"
#include "XcIq.h"
#include "XcLogger.h"
#include "core/logs.h"
#include "XcNonSASLAuthIq.h"
#include "XcStreamFeatures.h"
#include "XcStreamIqs.h"
#include "XcUtils.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>

namespace {

// The smallest concrete IQ: it inherits the constructors and adds one empty child, so a test can
// see where the payload lands among the other parts of the stanza.
class TestIq : public XcIq {
public:
	using XcIq::XcIq;

protected:
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override {
		writer->writeEmptyElement(QStringLiteral("payload"));
	}
};

} // namespace

// Values of the core: utilities, the generic element, stanza base, IQ, stream features and
// the stream's own IQs, the configuration and the logger.
class StanzasTest : public QObject {
	Q_OBJECT

private slots:
	// An invalid QDateTime in the second column means that the text must be rejected.
	void dateTimes_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QDateTime>("utc");
		const auto base = QDateTime(QDate(2026, 12, 16), QTime(4, 18, 41), Qt::UTC);
		QTest::newRow("zulu") << "2026-12-16T04:18:41Z" << base;
		// A zone east of Greenwich is ahead of UTC, so its offset is subtracted: 04:18:41+02:00 is
		// 02:18:41 UTC, 7200 seconds earlier.
		QTest::newRow("east") << "2026-12-16T04:18:41+02:00" << base.addSecs(-7200);
		// West is the other way round: 5 h 30 min is 19800 seconds, which gives 09:48:41 UTC.
		QTest::newRow("west half hour") << "2026-12-16T04:18:41-05:30" << base.addSecs(19800);
		// The fraction is a decimal part of a second and not a count of milliseconds, so .5 means
		// 500 ms.
		QTest::newRow("one digit fraction") << "2026-12-16T04:18:41.5Z" << base.addMSecs(500);
		// QDateTime holds milliseconds, so the digits after the third are lost.
		QTest::newRow("six digit fraction") << "2026-12-16T04:18:41.123456Z" << base.addMSecs(123);
		QTest::newRow("no zone") << "2026-12-16T04:18:41" << QDateTime();
		QTest::newRow("fraction without zone") << "2026-12-16T04:18:41.5" << QDateTime();
		QTest::newRow("impossible date") << "2026-02-30T04:18:41Z" << QDateTime();
		QTest::newRow("empty") << "" << QDateTime();
	}

	void dateTimes() {
		QFETCH(QString, text);
		QFETCH(QDateTime, utc);
		const auto parsed = parseXmppDateTime(text);
		// Validity is compared first, for the rows with a rejected text have nothing further to
		// compare.
		QCOMPARE(parsed.isValid(), utc.isValid());
		if (utc.isValid()) {
			QCOMPARE(parsed, utc);
			// Two QDateTime values are equal when they name the same instant, even in different
			// zones, so the line above would also accept a result in local time. This one demands
			// UTC.
			QCOMPARE(parsed.timeSpec(), Qt::UTC);
		}
	}

	void writesDateTimesAndZones() {
		const auto base = QDateTime(QDate(2026, 12, 16), QTime(4, 18, 41), Qt::UTC);
		QCOMPARE(formatXmppDateTime(base), QStringLiteral("2026-12-16T04:18:41Z"));
		// Milliseconds appear only when they are not zero, and are padded to three digits: 7 ms
		// becomes .007.
		QCOMPARE(formatXmppDateTime(base.addMSecs(7)), QStringLiteral("2026-12-16T04:18:41.007Z"));
		// The input reads 05:18:41+01:00; it is converted to UTC before writing, so the text is
		// that of the base time.
		QCOMPARE(formatXmppDateTime(base.toOffsetFromUtc(3600)), QStringLiteral("2026-12-16T04:18:41Z"));
		QCOMPARE(formatXmppDateTime(QDateTime()), QString());
		// Offsets are in seconds, positive to the east: -19800 is -(5 * 3600 + 30 * 60). Zero is
		// written as Z and not as +00:00.
		QCOMPARE(formatTimezoneOffset(-19800), QStringLiteral("-05:30"));
		QCOMPARE(formatTimezoneOffset(0), QStringLiteral("Z"));
		QCOMPARE(formatTimezoneOffset(28800), QStringLiteral("+08:00"));
		QCOMPARE(parseTimezoneOffset(QStringLiteral("+02:00")), 7200);
		QCOMPARE(parseTimezoneOffset(QStringLiteral("-05:30")), -19800);
		QCOMPARE(parseTimezoneOffset(QStringLiteral("Z")), 0);
		// Trailing characters make the whole text invalid, and the result is then 0. A caller
		// cannot tell this from a real Z by the number alone.
		QCOMPARE(parseTimezoneOffset(QStringLiteral("+02:00x")), 0);
	}

	void jidParts_data() {
		QTest::addColumn<QString>("jid");
		QTest::addColumn<QString>("bare");
		QTest::addColumn<QString>("domain");
		QTest::addColumn<QString>("resource");
		QTest::addColumn<QString>("user");
		QTest::newRow("full") << "u@d/r" << "u@d" << "d" << "r" << "u";
		QTest::newRow("bare domain") << "d" << "d" << "d" << "" << "";
		// An @ after the slash belongs to the resource, so bare JID and domain stop at the slash.
		// The user part is expected to be all the text before the @, slash included.
		QTest::newRow("at in resource") << "d/r@x" << "d" << "d" << "r@x" << "d/r";
		// The first slash ends the bare JID; later ones are part of the resource.
		QTest::newRow("slash in resource") << "u@d/r/s" << "u@d" << "d" << "r/s" << "u";
	}

	void jidParts() {
		QFETCH(QString, jid);
		QFETCH(QString, bare);
		QFETCH(QString, domain);
		QFETCH(QString, resource);
		QFETCH(QString, user);
		QCOMPARE(bareJidOf(jid), bare);
		QCOMPARE(domainOfJid(jid), domain);
		QCOMPARE(resourceOfJid(jid), resource);
		QCOMPARE(userOfJid(jid), user);
	}

	void checksumsAndRandom() {
		// This fixed value pins the CRC variant: another polynomial, start value or final
		// inversion would give a different number.
		QCOMPARE(crc32("123456789"), 0xCBF43926U);
		// RFC 2202 cases 1 and 6 (a key longer than a block is hashed first).
		QCOMPARE(hmacMd5(QByteArray(16, '\x0b'), "Hi There").toHex(), QByteArray("9294727a3638bb1c13f48ef8158bfc9d"));
		QCOMPARE(hmacMd5(QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First").toHex(),
			QByteArray("6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"));
		QCOMPARE(hmacSha1(QByteArray(20, '\x0b'), "Hi There").toHex(), QByteArray("b617318655057264e28bc0b6fb378c8ef146be00"));
		QCOMPARE(hmacSha1(QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First").toHex(),
			QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112"));
		// A length of zero is valid and gives an empty result.
		QVERIFY(randomBytes(0).isEmpty());
		QVERIFY(randomAlphanumeric(0).isEmpty());
		QCOMPARE(randomBytes(33).size(), 33);
		const auto text = randomAlphanumeric(64);
		QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-zA-Z]{64}$")).match(text).hasMatch());
		// The upper bound is exclusive. If 3 could be drawn as well, about one draw in four would
		// give it, so a hundred draws would almost surely show it.
		for (int i = 0; i < 100; ++i) {
			const auto value = randomInteger(3);
			QVERIFY(value >= 0 && value < 3);
		}
	}

	// The rows pair the sender of a reply with the address the request went to. An empty text
	// stands for a missing attribute.
	void replySenders_data() {
		QTest::addColumn<QString>("from");
		QTest::addColumn<QString>("sentTo");
		QTest::addColumn<bool>("expected");
		QTest::newRow("server, no from") << "" << "" << true;
		QTest::newRow("server domain") << "test.local" << "test.local" << true;
		// A request without an address goes to the user's own account, so the server may answer it
		// in the name of the account's bare JID.
		QTest::newRow("own bare for no to") << "u1@test.local" << "" << true;
		QTest::newRow("peer asked") << "u2@test.local/x" << "u2@test.local/x" << true;
		QTest::newRow("other peer for server request") << "u2@test.local/x" << "test.local" << false;
		QTest::newRow("server for peer request") << "test.local" << "u2@test.local/x" << false;
		// Peers are compared by full JID: another resource of the same user may not answer for the
		// one that was asked.
		QTest::newRow("other resource of peer") << "u2@test.local/y" << "u2@test.local/x" << false;
	}

	void replySenders() {
		QFETCH(QString, from);
		QFETCH(QString, sentTo);
		QFETCH(bool, expected);
		// The own JID is passed with its resource, while the row above that expects the bare one
		// must still match, so the function has to cut the resource off itself.
		QCOMPARE(isExpectedReplySender(from, sentTo, QStringLiteral("u1@test.local/desktop"), QStringLiteral("test.local")), expected);
	}

	void elementSharingAndTree() {
		XcElement a;
		a.setTagName(QStringLiteral("a"));
		// Copying an element copies a handle to the same node. The attribute set through the copy
		// is therefore seen through the original, unlike with Qt's copy-on-write types.
		XcElement copy = a;
		copy.setAttribute(QStringLiteral("k"), QStringLiteral("v"));
		QCOMPARE(a.attribute(QStringLiteral("k")), QStringLiteral("v"));

		XcElement parent1;
		parent1.setTagName(QStringLiteral("p1"));
		XcElement parent2;
		parent2.setTagName(QStringLiteral("p2"));
		XcElement child;
		child.setTagName(QStringLiteral("c"));
		parent1.appendChild(child);
		parent1.appendChild(child); // already a child: not added twice
		QCOMPARE(xmlOf(parent1), QStringLiteral("<p1><c/></p1>"));
		parent2.appendChild(child); // moves
		QCOMPARE(xmlOf(parent1), QStringLiteral("<p1/>"));
		QCOMPARE(xmlOf(parent2), QStringLiteral("<p2><c/></p2>"));
		parent1.removeChild(child); // not its child: nothing happens
		QCOMPARE(xmlOf(parent2), QStringLiteral("<p2><c/></p2>"));
		XcElement second;
		second.setTagName(QStringLiteral("d"));
		parent2.appendChild(second);
		// Siblings are found through the parent, so child, an older handle, sees the element that
		// was appended after it.
		QCOMPARE(child.nextSiblingElement().tagName(), QStringLiteral("d"));
		// A tag name limits the search; without a match the result is a null element.
		QVERIFY(child.nextSiblingElement(QStringLiteral("x")).isNull());
		QCOMPARE(parent2.firstChildElement().tagName(), QStringLiteral("c"));
		QCOMPARE(parent2.firstChildElement(QStringLiteral("d")).tagName(), QStringLiteral("d"));
		parent2.removeChild(child);
		QCOMPARE(xmlOf(parent2), QStringLiteral("<p2><d/></p2>"));
		QVERIFY(child.nextSiblingElement().isNull()); // no parent any more
		QCOMPARE(child.tagName(), QStringLiteral("c")); // the handle keeps it alive
	}

	// Trees as deep as a peer may send are read, written and freed without recursion; a handle
	// to a node outlives its freed ancestors safely.
	void deepElementTrees() {
		// Large enough to expose recursion: at 100 bytes of stack for each level, a recursive walk
		// would need about 10 MB.
		const auto levels = 100000;
		XcElement root;
		root.setTagName(QStringLiteral("l"));
		// This handle walks down the tree while root keeps the top. Assigning to it below only
		// points it at another node and changes no node.
		auto last = root;
		for (int i = 1; i < levels; ++i) {
			XcElement child;
			child.setTagName(QStringLiteral("l"));
			last.appendChild(child);
			last = child;
		}
		last.setValue(QStringLiteral("core"));
		const auto xml = xmlOf(root);
		// The innermost element has text and so gets an opening tag too; the count is the full
		// number of levels.
		QCOMPARE(xml.count(QStringLiteral("<l>")), levels);
		QVERIFY(xml.contains(QStringLiteral("<l>core</l>")));

		XcElement sibling;
		sibling.setTagName(QStringLiteral("s"));
		// The temporary is one more handle to the second level, so the sibling lands in the real
		// tree, next to the third level element that kept will hold.
		XcElement(root.firstChildElement()).appendChild(sibling);
		const auto kept = root.firstChildElement().firstChildElement();
		root = XcElement(); // frees every node no handle holds
		QCOMPARE(kept.tagName(), QStringLiteral("l"));
		// The sibling node still lives through its own handle, but the parent that linked the two
		// is gone, so no sibling is found.
		QVERIFY(kept.nextSiblingElement().isNull());
		// The deepest node also survives through its handle, with its text, although the levels
		// between it and kept were freed or cut off.
		QCOMPARE(last.value(), QStringLiteral("core"));

		QDomDocument document;
		auto domLast = document.appendChild(document.createElement(QStringLiteral("l")));
		const auto domLevels = 20000;
		for (int i = 1; i < domLevels; ++i) {
			domLast = domLast.appendChild(document.createElement(QStringLiteral("l")));
		}
		const XcElement fromDom(document.documentElement());
		// Here the innermost element is empty and is written as <l/>, which the search does not
		// count, hence one less than the number of levels.
		QCOMPARE(xmlOf(fromDom).count(QStringLiteral("<l>")), domLevels - 1);
	}

	void elementWriting() {
		XcElement element;
		element.setTagName(QStringLiteral("e"));
		element.setAttribute(QStringLiteral("z"), QStringLiteral("1"));
		element.setAttribute(QStringLiteral("a"), QStringLiteral("2"));
		element.setAttribute(QStringLiteral("empty"), QString());
		element.setAttribute(QStringLiteral("xmlns"), QStringLiteral("urn:x"));
		// The namespace comes first and the other attributes follow sorted by name, whatever the
		// order of the calls. An attribute with an empty value is left out of the text but remains
		// in the element, as the next check shows.
		QCOMPARE(xmlOf(element), QStringLiteral("<e xmlns=\"urn:x\" a=\"2\" z=\"1\"/>"));
		QVERIFY(element.attributeNames().contains(QStringLiteral("empty")));
		// The namespace is the exception to that rule: once set, it is written even when empty,
		// because xmlns="" has a meaning of its own in XML, namely no namespace.
		element.setAttribute(QStringLiteral("xmlns"), QString());
		QCOMPARE(xmlOf(element), QStringLiteral("<e xmlns=\"\" a=\"2\" z=\"1\"/>"));
		// A null element writes nothing at all, not even an empty tag.
		QCOMPARE(xmlOf(XcElement()), QString());
	}

	void elementFromDom() {
		const auto dom = domOf(QStringLiteral(
			"<message><properties xmlns='urn:p' xml:lang='en'>x<property><name>n</name></property>y</properties></message>"));
		const XcElement element(dom.firstChildElement());
		QCOMPARE(element.tagName(), QStringLiteral("properties"));
		QCOMPARE(element.attribute(QStringLiteral("xmlns")), QStringLiteral("urn:p"));
		// The prefix is dropped on reading, so xml:lang is stored as lang and is written back
		// without its prefix.
		QCOMPARE(element.attribute(QStringLiteral("lang")), QStringLiteral("en"));
		// The pieces of text around a child are joined, and writing puts them before the children.
		// The position of text in mixed content is thus not kept.
		QCOMPARE(element.value(), QStringLiteral("xy"));
		// A child in its parent's namespace gets no xmlns of its own.
		QVERIFY(element.firstChildElement().attributeNames().isEmpty());
		QCOMPARE(xmlOf(element), QStringLiteral("<properties xmlns=\"urn:p\" lang=\"en\">xy<property><name>n</name></property></properties>"));
		// An element read from a DOM remembers its source; one built by hand has a null source.
		QCOMPARE(element.sourceDomElement().tagName(), QStringLiteral("properties"));
		QVERIFY(XcElement().sourceDomElement().isNull());
	}

	// Type and condition are compared as enum numbers, where -1 means none was recognised. The
	// code is 0 when absent.
	void stanzaErrors_data() {
		QTest::addColumn<QString>("xml");
		QTest::addColumn<int>("type");
		QTest::addColumn<int>("condition");
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("text");
		QTest::newRow("full") << "<error type='wait' code='500'><resource-constraint xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>busy</text></error>"
			<< int(XcStanza::Error::Wait) << int(XcStanza::Error::ResourceConstraint) << 500 << "busy";
		// The type is matched with regard to case, so Cancel is not taken for cancel.
		QTest::newRow("capitalised type") << "<error type='Cancel'/>" << -1 << -1 << 0 << "";
		// A condition counts only in the stanza error namespace. This one has a known name but a
		// foreign namespace, so it is ignored, while the type is still read.
		QTest::newRow("foreign condition") << "<error type='cancel'><conflict xmlns='urn:other'/></error>" << 0 << -1 << 0 << "";
		// A code that is not a number is read as 0 and does not spoil the rest of the error.
		QTest::newRow("bad code") << "<error code='abc' type='auth'><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"
			<< 3 << 10 << 0 << "";
	}

	void stanzaErrors() {
		QFETCH(QString, xml);
		QFETCH(int, type);
		QFETCH(int, condition);
		QFETCH(int, code);
		QFETCH(QString, text);
		XcStanza::Error error;
		error.parse(domOf(xml));
		QCOMPARE(int(error.type()), type);
		QCOMPARE(int(error.condition()), condition);
		QCOMPARE(error.code(), code);
		QCOMPARE(error.text(), text);
	}

	void writesStanzaErrors() {
		XcStanza::Error error(XcStanza::Error::Wait, XcStanza::Error::ResourceConstraint, QStringLiteral("busy"));
		QCOMPARE(xmlOf(error), QStringLiteral("<error type=\"wait\"><resource-constraint xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>"
			"<text xml:lang=\"en\" xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\">busy</text></error>"));
		// Without a type and a condition there is no error to write, so text and code alone give
		// no output.
		XcStanza::Error textOnly;
		textOnly.setText(QStringLiteral("t"));
		textOnly.setCode(400);
		QCOMPARE(xmlOf(textOnly), QString());
		XcStanza::Error negative(XcStanza::Error::Cancel, XcStanza::Error::NoCondition);
		// A negative code can be set but is not written.
		negative.setCode(-3);
		QCOMPARE(xmlOf(negative), QStringLiteral("<error type=\"cancel\"/>"));
	}

	void iqBasics() {
		TestIq first(XcIq::Get);
		TestIq second(XcIq::Get);
		// An id is the two characters xc followed by a running number, which mid(2) cuts out. The
		// two IQs must be created directly one after the other: another one in between would take
		// a number and break the next check.
		QVERIFY(first.id().startsWith(QStringLiteral("xc")));
		QCOMPARE(second.id().mid(2).toInt(), first.id().mid(2).toInt() + 1);

		XcIq iq(XcIq::Get);
		// The upper case type is not recognised, so the IQ keeps the type from its constructor.
		// The id is still read, and the unknown query is kept as an extension and written back.
		iq.parse(domOf(QStringLiteral("<iq type='RESULT' id='a1'><query xmlns='urn:q'/></iq>")));
		QCOMPARE(iq.type(), XcIq::Get);
		QCOMPARE(iq.id(), QStringLiteral("a1"));
		QCOMPARE(xmlOf(iq), QStringLiteral("<iq id=\"a1\" type=\"get\"><query xmlns=\"urn:q\"/></iq>"));

		// An error reply carries its error both as stanza error and among its extensions.
		XcIq error(XcIq::Get);
		error.parse(domOf(QStringLiteral("<iq type='error' id='e'><error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")));
		QCOMPARE(error.type(), XcIq::Error);
		QCOMPARE(error.error().condition(), XcStanza::Error::ItemNotFound);
		// Both copies are written, so an error reply that is parsed and sent on contains the error
		// element twice.
		QCOMPARE(xmlOf(error).count(QStringLiteral("<error")), 2);

		TestIq set(XcIq::Set);
		set.setId(QStringLiteral("s"));
		set.setTo(QStringLiteral("d"));
		set.setLang(QStringLiteral("en"));
		set.setError(XcStanza::Error(XcStanza::Error::Modify, XcStanza::Error::BadRequest));
		// The payload precedes the error. The language set above does not appear in the text of an
		// IQ.
		QCOMPARE(xmlOf(set), QStringLiteral("<iq id=\"s\" to=\"d\" type=\"set\"><payload/><error type=\"modify\">"
			"<bad-request xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>"));
	}

	void extendedAddresses() {
		XcIq iq;
		iq.parse(domOf(QStringLiteral("<iq type='get'><addresses xmlns='http://jabber.org/protocol/address'>"
			"<address type='to' jid='a@d' delivered='TRUE'/><address type='cc'/><address type='bcc' jid='b@d' delivered='true' desc='x'/>"
			"</addresses></iq>")));
		const auto addresses = iq.extendedAddresses();
		// The address without a jid is dropped, which leaves the first and the third.
		QCOMPARE(addresses.size(), 2);
		// Only the exact lower case text true counts as delivered; TRUE does not.
		QVERIFY(!addresses.at(0).isDelivered());
		QVERIFY(addresses.at(1).isDelivered());
		QCOMPARE(xmlOf(addresses.at(1)), QStringLiteral("<address delivered=\"true\" desc=\"x\" jid=\"b@d\" type=\"bcc\"/>"));
		XcIq noError;
		noError.setError(XcStanza::Error(XcStanza::Error::Auth, XcStanza::Error::Forbidden));
		// Parsing a stanza without an error leaves an error set earlier in place, so reusing an
		// object does not reset it.
		noError.parse(domOf(QStringLiteral("<iq type='result'/>")));
		QCOMPARE(noError.error().condition(), XcStanza::Error::Forbidden);
	}

	void streamFeatures() {
		XcStreamFeatures features;
		// The input mixes cases on purpose: a required feature, an optional one, and a bind
		// element in a foreign namespace, which must count as not offered.
		features.parse(domOf(QStringLiteral("<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
			"<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>SCRAM-SHA-1</mechanism><mechanism>NOLT-DESKTOP</mechanism></mechanisms>"
			"<bind xmlns='urn:other'/><session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>"
			"<compression xmlns='http://jabber.org/features/compress'><method>zlib</method></compression></stream:features>")));
		QVERIFY(XcStreamFeatures::isStreamFeatures(domOf(QStringLiteral("<stream:features/>"))));
		QCOMPARE(features.tlsMode(), XcStreamFeatures::Required);
		QCOMPARE(features.bindMode(), XcStreamFeatures::Disabled);
		QCOMPARE(features.sessionMode(), XcStreamFeatures::Enabled);
		QCOMPARE(features.authMechanisms(), (QStringList{ "SCRAM-SHA-1", "NOLT-DESKTOP" }));
		QCOMPARE(features.compressionMethods(), QStringList{ "zlib" });

		XcStreamFeatures foreign;
		foreign.parse(domOf(QStringLiteral("<stream:features><mechanisms xmlns='urn:x'><mechanism>A</mechanism></mechanisms></stream:features>")));
		QVERIFY(foreign.authMechanisms().isEmpty());

		XcStreamFeatures tlsOnly;
		tlsOnly.setTlsMode(XcStreamFeatures::Required);
		// Features that were not set are left out, and Required adds the inner element that an
		// optional feature would lack.
		QCOMPARE(xmlOf(tlsOnly), QStringLiteral("<stream:features><starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"><required/></starttls></stream:features>"));
	}

	void streamIqs() {
		XcBindIq bind;
		bind.setId(QStringLiteral("b"));
		// A new bind IQ is a get, so a caller that wants to bind must set the type itself. An
		// empty resource leaves the bind element without a child.
		QCOMPARE(xmlOf(bind), QStringLiteral("<iq id=\"b\" type=\"get\"><bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"/></iq>"));
		bind.setType(XcIq::Set);
		bind.setResource(QStringLiteral("desktop"));
		QCOMPARE(xmlOf(bind), QStringLiteral("<iq id=\"b\" type=\"set\"><bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"><resource>desktop</resource></bind></iq>"));
		XcBindIq result;
		result.parse(domOf(QStringLiteral("<iq type='result' id='b'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></iq>")));
		// A result without a jid parses to an empty JID; the caller has to check for that.
		QVERIFY(result.jid().isEmpty());
		QVERIFY(!XcBindIq::isBindIq(domOf(QStringLiteral("<iq><bind xmlns='urn:x'/></iq>"))));
		QVERIFY(XcPingIq::isPingIq(domOf(QStringLiteral("<iq type='get'><ping xmlns='urn:xmpp:ping'/></iq>"))));
		// The type is part of the test for a ping: the same child in a set is not one.
		QVERIFY(!XcPingIq::isPingIq(domOf(QStringLiteral("<iq type='set'><ping xmlns='urn:xmpp:ping'/></iq>"))));
		XcSessionIq session;
		session.setId(QStringLiteral("s"));
		session.setType(XcIq::Set);
		session.setTo(QStringLiteral("d"));
		QCOMPARE(xmlOf(session), QStringLiteral("<iq id=\"s\" to=\"d\" type=\"set\"><session xmlns=\"urn:ietf:params:xml:ns:xmpp-session\"/></iq>"));
	}

	void nonSaslAuth() {
		XcNonSASLAuthIq iq;
		// The digest is the SHA-1 of the stream id directly followed by the password, so the order
		// of the arguments matters.
		iq.setDigest(QStringLiteral("3EE948B0"), QStringLiteral("Calli0pe"));
		QCOMPARE(iq.digest().toHex(), QByteArray("48fc78be9ec8f86d8ce1c39c320c97c21d62334d"));
		iq.setUsername(QStringLiteral("bill"));
		iq.setResource(QStringLiteral("globe"));
		iq.setId(QStringLiteral("a"));
		const auto xml = xmlOf(iq);
		// This IQ is a set from the start. The digest is written as lower case hex, and no
		// password element appears when only the digest is set.
		QCOMPARE(xml, QStringLiteral("<iq id=\"a\" type=\"set\"><query xmlns=\"jabber:iq:auth\"><username>bill</username>"
			"<digest>48fc78be9ec8f86d8ce1c39c320c97c21d62334d</digest><resource>globe</resource></query></iq>"));
		XcNonSASLAuthIq read;
		read.parse(domOf(xml));
		QCOMPARE(read.username(), QStringLiteral("bill"));
		// digest() holds the raw bytes, so reading must turn the hex text back into them for the
		// two to be equal.
		QCOMPARE(read.digest(), iq.digest());
		QVERIFY(read.password().isEmpty());
		QVERIFY(XcNonSASLAuthIq::isNonSASLAuthIq(domOf(xml)));
		QVERIFY(!XcNonSASLAuthIq::isNonSASLAuthIq(domOf(QStringLiteral("<iq><query xmlns='jabber:iq:roster'/></iq>"))));
	}

	// Pins the defaults a client gets without setting anything, then how the parts of a JID
	// combine.
	void configuration() {
		XcConfiguration config;
		QCOMPARE(config.port(), 5222);
		QCOMPARE(config.resource(), QStringLiteral("desktop"));
		QCOMPARE(config.keepAliveInterval(), 60);
		QCOMPARE(config.keepAliveTimeout(), 20);
		QCOMPARE(config.streamSecurityMode(), XcConfiguration::TLSEnabled);
		QCOMPARE(config.nonSASLAuthMechanism(), XcConfiguration::NonSASLDigest);
		QCOMPARE(config.saslAuthMechanism(), QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD"));
		QVERIFY(config.sendInitialPresence() && config.sendRosterRequest() && config.autoReconnectionEnabled()
			&& config.useSASLAuthentication() && config.useNonSASLAuthentication());
		QVERIFY(!config.autoAcceptSubscriptions() && !config.ignoreSslErrors() && !config.ldapLogin());
		QVERIFY(config.host().isEmpty() && config.caCertificates().isEmpty() && config.saslParameters().isEmpty());

		config.setJid(QStringLiteral("u@d/r"));
		QCOMPARE(config.jid(), QStringLiteral("u@d/r"));
		// A JID without a resource replaces user and domain only; the resource r of the JID before
		// it stays.
		config.setJid(QStringLiteral("u2@d2"));
		QCOMPARE(config.jid(), QStringLiteral("u2@d2/r"));
		const auto copy = config;
		// Configurations are values, so this must not reach the copy taken just before.
		config.setUser(QString());
		// Without a user the JID is the domain alone: the resource is left out too, although it
		// was not cleared.
		QCOMPARE(config.jid(), QStringLiteral("d2"));
		QCOMPARE(config.jidBare(), QStringLiteral("d2"));
		QCOMPARE(copy.jidBare(), QStringLiteral("u2@d2"));
	}

	void loggerFiltersAndFiles() {
		TestSupportDir dir;
		XcLogger logger;
		logger.setLoggingType(XcLogger::FileLogging);
		logger.setLogFilePath(dir.path + QStringLiteral("/one.log"));
		logger.setMessageTypes(XcLogger::WarningMessage);
		logger.log(XcLogger::DebugMessage, QStringLiteral("dropped"));
		logger.log(XcLogger::WarningMessage, QStringLiteral("kept"));
		// Waits until the lines logged so far are on disk; without it the file might not exist yet
		// when it is opened.
		XcLogger::flush();
		QFile one(dir.path + QStringLiteral("/one.log"));
		QVERIFY(one.open(QIODevice::ReadOnly));
		const auto text = QString::fromUtf8(one.readAll());
		QVERIFY(text.contains(QStringLiteral(" WARNING kept")));
		QVERIFY(!text.contains(QStringLiteral("dropped")));
		// One line: the local time as text, the type, the message.
		QVERIFY2(text.endsWith(QStringLiteral(" WARNING kept\n")) && text.count(QLatin1Char('\n')) == 1, qPrintable(text));
		// Cutting the known end off the line leaves only the time. That text has whole seconds, so
		// a small difference from the present is allowed.
		const auto time = QDateTime::fromString(text.left(text.size() - int(strlen(" WARNING kept\n"))), Qt::TextDate);
		QVERIFY2(time.isValid() && qAbs(time.secsTo(QDateTime::currentDateTime())) <= 2, qPrintable(text));
		// The log can hold private traffic, so the file must not be readable by the group or by
		// others.
		QCOMPARE(one.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
		// A new path applies to the lines logged after it, and the file is created by the first of
		// them.
		logger.setLogFilePath(dir.path + QStringLiteral("/two.log"));
		logger.log(XcLogger::WarningMessage, QStringLiteral("second"));
		XcLogger::flush();
		QVERIFY(QFile::exists(dir.path + QStringLiteral("/two.log")));

		logger.setLoggingType(XcLogger::SignalLogging);
		logger.setMessageTypes(XcLogger::AnyMessage);
		QSignalSpy messages(&logger, &XcLogger::message);
		logger.log(XcLogger::SentMessage, QStringLiteral("raw"));
		// No flush is needed here: the signal reaches the spy within the call to log.
		QCOMPARE(messages.count(), 1);
		QCOMPARE(messages.first().at(1).toString(), QStringLiteral("raw"));
	}

	// The log file is bounded: past its bound it is kept under ".1" (replacing an older one) and a
	// new one begins, so a client reconnecting for hours holds two files' worth of its traffic.
	void loggerFileIsBounded() {
		TestSupportDir dir;
		const auto path = dir.path + QStringLiteral("/traffic.log");
		XcLogger logger;
		logger.setLoggingType(XcLogger::FileLogging);
		logger.setLogFilePath(path);
		logger.setMaxFileBytes(10000);
		const auto line = QString(200, QLatin1Char('x'));
		// A line has more than 205 bytes, so a thousand make over 205000 and pass the bound about
		// twenty times or more.
		for (auto i = 0; i != 1000; ++i) {
			logger.log(XcLogger::ReceivedMessage, QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')) + line);
		}
		XcLogger::flush();
		QVERIFY(QFileInfo(path).size() <= 10000);
		QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() <= 10000);
		// The file is replaced only when the next line no longer fits, so the older one must be
		// nearly full.
		QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() > 9000);
		QCOMPARE(QDir(dir.path).entryList(QDir::Files).size(), 2);
		// The newest lines are in the file in use, the ones before them in the older file.
		QFile current(path);
		QVERIFY(current.open(QIODevice::ReadOnly));
		const auto text = QString::fromUtf8(current.readAll());
		QVERIFY(text.contains(QStringLiteral(" RECEIVED 0999 ")));
		QFile older(path + QStringLiteral(".1"));
		QVERIFY(older.open(QIODevice::ReadOnly));
		const auto first = QString::fromUtf8(older.readLine());
		// The marker with its spaces is 10 characters long, and the number behind it is padded to
		// 4 digits.
		const auto number = first.mid(first.indexOf(QStringLiteral(" RECEIVED ")) + 10, 4).toInt();
		// Two files of 10000 bytes hold at most 97 lines of more than 205 bytes, so the oldest
		// line kept can be no earlier than 0903.
		QVERIFY(number > 900);
		// No line may be in both files, so the oldest one must be missing from the current file.
		QVERIFY(!text.contains(QStringLiteral(" RECEIVED %1 ").arg(number, 4, 10, QLatin1Char('0'))));
		// A file left by an earlier run counts towards the bound.
		XcLogger again;
		again.setLoggingType(XcLogger::FileLogging);
		again.setLogFilePath(path);
		again.setMaxFileBytes(10000);
		for (auto i = 0; i != 60; ++i) {
			again.log(XcLogger::ReceivedMessage, line);
		}
		XcLogger::flush();
		QVERIFY(QFileInfo(path).size() <= 10000);
	}

	// The caller (the window's thread, the stream's) never writes the file itself: with the log's
	// writes held, lines past the bound are logged at once and nothing is in the folder yet; once
	// released every line is in the two files, in order.
	void loggerWritesLeaveTheCaller() {
		TestSupportDir dir;
		const auto path = dir.path + QStringLiteral("/traffic.log");
		// The hook below captures nothing, so whatever it shares with the test has to be static.
		static QSemaphore release;
		static std::atomic<bool> armed;
		// A static semaphore keeps its permits between runs. Any left over are taken here, or the
		// hook would not wait.
		release.acquire(release.available());
		armed = true;
		LogTesting::overrideFileWrite([] {
			// The exchange lets only the first write wait; those after it pass straight through.
			if (armed.exchange(false)) {
				// The wait has a limit so that a logger writing in the caller's own thread fails
				// the 2 second check below instead of hanging the test.
				release.tryAcquire(1, 5000);
			}
		});
		// A failed check returns early from the slot, so the guard removes the hook and frees a
		// writer that may still wait. After a normal run it leaves a spare permit, which the
		// acquire above removes next time.
		const auto unhook = qScopeGuard([] {
			LogTesting::overrideFileWrite(nullptr);
			release.release();
		});
		XcLogger logger;
		logger.setLoggingType(XcLogger::FileLogging);
		logger.setLogFilePath(path);
		logger.setMaxFileBytes(10000);
		const auto line = QString(200, QLatin1Char('x'));
		QElapsedTimer timer;
		timer.start();
		// The 80 lines must pass the bound once but not twice, or the first would be lost. At
		// about 240 bytes a line, 41 fit in the first file and 39 go to the second; from 251 bytes
		// on they would no longer fit in two.
		for (auto i = 0; i != 80; ++i) {
			logger.log(XcLogger::ReceivedMessage, QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')) + line);
		}
		QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
		// The held write has not even created the file, so the folder is still empty.
		QCOMPARE(QDir(dir.path).entryList(QDir::Files).size(), 0);
		release.release();
		XcLogger::flush();
		QFile older(path + QStringLiteral(".1"));
		QFile current(path);
		QVERIFY(older.open(QIODevice::ReadOnly));
		QVERIFY(current.open(QIODevice::ReadOnly));
		// The older file goes first, so that the joined lines are in the order they were logged.
		const auto lines = (older.readAll() + current.readAll()).split('\n');
		// Each line ends with a newline, so the split gives one empty piece after the 80 lines.
		QCOMPARE(lines.size(), 81);
		for (auto i = 0; i != 80; ++i) {
			QVERIFY2(lines[i].contains(QStringLiteral(" RECEIVED %1 ").arg(i, 4, 10, QLatin1Char('0')).toUtf8()),
				lines[i].constData());
		}
	}

private:
	// A temporary folder that is removed with its contents at the end of the test. The path is
	// initialised from dir, so dir must stay declared before it.
	struct TestSupportDir {
		QTemporaryDir dir;
		QString path = dir.path();
	};
};

// Provides a main function with a core application and no GUI, so the tests run without a display.
// The moc file is included after it because the class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(StanzasTest)
#include "tst_xcstanzas.moc"
