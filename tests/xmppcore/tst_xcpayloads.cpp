/*
 * Feeds short stanza strings through domOf into the message, presence and IQ payload classes, then
 * checks their getters and the text xmlOf gives back. Each test builds its own objects and shares
 * none, so the tests can run alone or in any order; the table-driven ones get their rows from the
 * function of the same name ending in _data. Most written forms are compared as whole strings, so
 * the order of attributes and children is pinned too: moving a write in a payload class fails here
 * even if the XML means the same.
 */
#include "xmlhelpers.h"

#include "XcDataForm.h"
#include "XcDiscoveryIq.h"
#include "XcEntityTime.h"
#include "XcMessage.h"
#include "XcMucIq.h"
#include "XcMucItem.h"
#include "XcPresence.h"
#include "XcRosterIq.h"

#include <QtTest>

// Message, presence and the payload classes: what is read, what is kept as extension, and
// what is written back.
class PayloadsTest : public QObject {
	Q_OBJECT

private slots:
	// A message made in code starts as Chat, but parsing replaces that default: a missing type
	// reads as Normal. The match is case-sensitive, so 'Chat' is an unknown type and reads as
	// Normal as well.
	void messageTypes() {
		XcMessage fresh;
		QCOMPARE(fresh.type(), XcMessage::Chat);
		QVERIFY(xmlOf(fresh).contains(QStringLiteral("type=\"chat\"")));
		XcMessage noType;
		noType.parse(domOf(QStringLiteral("<message/>")));
		QCOMPARE(noType.type(), XcMessage::Normal);
		XcMessage unknown;
		unknown.parse(domOf(QStringLiteral("<message type='Chat'/>")));
		QCOMPARE(unknown.type(), XcMessage::Normal);
	}

	// Puts nearly every child a message knows into one stanza, to separate the children that end
	// up only in fields from those that also stay in the extension list.
	void messageExtensionsAndConsumedChildren() {
		XcMessage message;
		message.parse(domOf(QStringLiteral(
			"<message id='m1' from='a@d/r' type='chat'>"
			"<properties xmlns='urn:props'><property><name>message.prop.id</name><value>1</value></property></properties>"
			"<body>hi</body><composing xmlns='http://jabber.org/protocol/chatstates'/>"
			"<active xmlns='http://jabber.org/protocol/chatstates'/>"
			"<received xmlns='urn:xmpp:receipts'/>"
			"<request xmlns='urn:xmpp:receipts'/>"
			"<markable xmlns='urn:xmpp:chat-markers:0'/>"
			"<displayed xmlns='urn:xmpp:chat-markers:0' id='m0' thread='t'/>"
			"<x xmlns='jabber:x:delay' stamp='20261216T04:18:41'/>"
			"<delay xmlns='urn:xmpp:delay' stamp='2026-12-16T05:00:00Z'/>"
			"<x xmlns='jabber:x:conference' jid='room@muc' reason='join'/>"
			"<x xmlns='urn:other'/>"
			"<error type='cancel'><gone xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"
			"</message>")));
		QCOMPARE(message.body(), QStringLiteral("hi"));
		QCOMPARE(message.state(), XcMessage::Active); // table order wins over document order
		QCOMPARE(message.receiptId(), QStringLiteral("m1")); // old form without id
		QVERIFY(message.isReceiptRequested());
		QVERIFY(message.isMarkable());
		QCOMPARE(message.marker(), XcMessage::Displayed);
		QCOMPARE(message.markedId(), QStringLiteral("m0"));
		// Both delay forms are present and disagree, 04:18:41 in the old one and 05:00:00 in
		// urn:xmpp:delay. The newer form wins.
		QCOMPARE(message.stamp(), QDateTime(QDate(2026, 12, 16), QTime(5, 0), Qt::UTC));
		QCOMPARE(message.mucInvitationJid(), QStringLiteral("room@muc"));
		QCOMPARE(message.mucInvitationReason(), QStringLiteral("join"));
		QCOMPARE(message.error().condition(), XcStanza::Error::Gone);
		QStringList names;
		for (const auto &extension : message.extensions()) {
			names.append(extension.tagName());
		}
		// Extensions keep document order. The markers and the error are read into fields and still
		// stay here, while body, chat states, receipts, delays and the invitation are gone. The
		// one "x" left is therefore the urn:other element.
		QCOMPARE(names, (QStringList{ "properties", "markable", "displayed", "x", "error" }));
		QCOMPARE(message.extensions().first().firstChildElement().firstChildElement(QStringLiteral("value")).value(), QStringLiteral("1"));
	}

	// Each row pairs the children of a message with the six values expected from them, joined by
	// bars. States and markers appear as their enum numbers: gone gives 3 and paused 5,
	// acknowledged gives 3 and displayed 2; 0 is the value when nothing was recognised.
	void onlyTheFirstChildOfANameCounts_data() {
		QTest::addColumn<QString>("children");
		QTest::addColumn<QString>("reading"); // body|receipt id|receipt requested|state|marker|stamp
		QTest::newRow("alone") << "<body>a</body><received xmlns='urn:xmpp:receipts' id='r'/>"
			"<request xmlns='urn:xmpp:receipts'/><gone xmlns='http://jabber.org/protocol/chatstates'/>"
			"<acknowledged xmlns='urn:xmpp:chat-markers:0'/><delay xmlns='urn:xmpp:delay' stamp='2026-12-16T05:00:00Z'/>"
			<< "a|r|1|3|3|1";
		// Every name comes first with a foreign or missing namespace and then with the right one.
		// The first occurrence uses up the name, so the correct second one is ignored and only
		// body "a" is left.
		QTest::newRow("first of each in another namespace") << "<body>a</body><body>b</body>"
			"<received xmlns='urn:other' id='x'/><received xmlns='urn:xmpp:receipts' id='r'/>"
			"<request xmlns='urn:other'/><request xmlns='urn:xmpp:receipts'/>"
			"<gone xmlns='urn:other'/><gone xmlns='http://jabber.org/protocol/chatstates'/>"
			"<acknowledged/><acknowledged xmlns='urn:xmpp:chat-markers:0'/>"
			"<delay xmlns='urn:other'/><delay xmlns='urn:xmpp:delay' stamp='2026-12-16T05:00:00Z'/>"
			<< "a||0|0|0|0";
		// The foreign gone blocks only its own name: paused is another name and still gives state
		// 5. The foreign received yields no receipt id, and displayed gives marker 2.
		QTest::newRow("a later name still found") << "<gone xmlns='urn:other'/><paused xmlns='http://jabber.org/protocol/chatstates'/>"
			"<received xmlns='urn:other'/><displayed xmlns='urn:xmpp:chat-markers:0'/>"
			<< "||0|5|2|0";
	}

	// A message reads the first child of each name it knows, in whatever order they come: a
	// later one of the same name is not looked at, another name is.
	void onlyTheFirstChildOfANameCounts() {
		QFETCH(QString, children);
		QFETCH(QString, reading);
		// The message has an id on purpose. A received element of the receipts namespace without
		// an id falls back to the message's id, so the empty receipt id in the rows with a foreign
		// one shows that this fallback is not taken there.
		const auto xml = QStringLiteral("<message id='m1'>") + children + QStringLiteral("</message>");
		const auto dom = domOf(xml);
		XcMessage message;
		message.parse(dom);
		// Joining the values gives one comparison per row, so a failure shows all six readings
		// together. Booleans become 0 or 1.
		const auto read = QStringList{ message.body(), message.receiptId(), QString::number(message.isReceiptRequested()),
			QString::number(message.state()), QString::number(message.marker()),
			QString::number(message.stamp().isValid()) }.join(QLatin1Char('|'));
		QCOMPARE(read, reading);
	}

	// The old stamp carries no zone and is read as UTC. It is also written back in the old form,
	// whereas a stamp set in code, as in writesMessage, comes out as urn:xmpp:delay.
	void legacyDelayAlone() {
		XcMessage message;
		message.parse(domOf(QStringLiteral("<message><x xmlns='jabber:x:delay' stamp='20261216T04:18:41'/></message>")));
		QCOMPARE(message.stamp(), QDateTime(QDate(2026, 12, 16), QTime(4, 18, 41), Qt::UTC));
		QVERIFY(xmlOf(message).contains(QStringLiteral("<x xmlns=\"jabber:x:delay\" stamp=\"20261216T04:18:41\"/>")));
	}

	// Sets fields in an order unlike the output, which shows that the writer has a fixed order of
	// its own, with extensions last. The empty sender leaves out the from attribute.
	void writesMessage() {
		XcMessage message(QString(), QStringLiteral("b@d"), QStringLiteral("text"));
		message.setId(QStringLiteral("i"));
		message.setState(XcMessage::Composing);
		message.setReceiptId(QStringLiteral("r"));
		// The receipt and this marker share the element name received and differ only by
		// namespace, so both must be written. No marked id is given, and the marker then carries
		// an empty id attribute rather than none.
		message.setMarker(XcMessage::Received);
		message.setStamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
		message.setMucInvitationPassword(QStringLiteral("pw")); // without a jid nothing is written
		XcElement extension;
		extension.setTagName(QStringLiteral("properties"));
		extension.setAttribute(QStringLiteral("xmlns"), QStringLiteral("urn:props"));
		message.setExtensions({ extension });
		QCOMPARE(xmlOf(message), QStringLiteral(
			"<message id=\"i\" to=\"b@d\" type=\"chat\"><body>text</body>"
			"<composing xmlns=\"http://jabber.org/protocol/chatstates\"/>"
			"<delay xmlns=\"urn:xmpp:delay\" stamp=\"2026-01-02T03:04:05Z\"/>"
			"<received xmlns=\"urn:xmpp:receipts\" id=\"r\"/>"
			"<received xmlns=\"urn:xmpp:chat-markers:0\" id=\"\"/>"
			"<properties xmlns=\"urn:props\"/></message>"));
	}

	// A receipt refers to the id of the message it confirms, so requesting one gives a message
	// without an id a drawn one. An id set beforehand is kept.
	void receiptRequestDrawsId() {
		XcMessage message;
		message.setReceiptRequested(true);
		QVERIFY(message.id().startsWith(QStringLiteral("xc")));
		XcMessage withId;
		withId.setId(QStringLiteral("own"));
		withId.setReceiptRequested(true);
		QCOMPARE(withId.id(), QStringLiteral("own"));
	}

	// Well-formed markup is written as it stands inside the XHTML body. Text that closes body and
	// html early must not add an iq element to the output.
	void xhtmlCannotBreakOut() {
		XcMessage message;
		message.setXhtml(QStringLiteral("<p>a <b>b</b></p>"));
		QVERIFY(xmlOf(message).contains(QStringLiteral("<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>a <b>b</b></p></body>")));
		XcMessage hostile;
		hostile.setXhtml(QStringLiteral("</body></html><iq type='set'/><html><body>"));
		const auto xml = xmlOf(hostile);
		QVERIFY(!xml.contains(QStringLiteral("<iq")));
		QDomDocument check;
		// Parsing the whole output again also catches unbalanced end tags, which the search for
		// "<iq" would miss.
		QVERIFY(check.setContent(xml));
		XcMessage read;
		read.parse(domOf(QStringLiteral("<message><html xmlns='http://jabber.org/protocol/xhtml-im'>"
			"<body xmlns='http://www.w3.org/1999/xhtml'><p>x</p></body></html></message>")));
		// Reading returns the content of the body element only, without the wrapper or its
		// namespace, so it has the same shape as what setXhtml takes.
		QCOMPARE(read.xhtml(), QStringLiteral("<p>x</p>"));
	}

	// Type and show are compared as integers. The bare 1 is Available and the bare 0 is Online, as
	// the first row shows for a presence with neither given.
	void presence_data() {
		QTest::addColumn<QString>("xml");
		QTest::addColumn<int>("type");
		QTest::addColumn<int>("show");
		QTest::addColumn<int>("priority");
		QTest::newRow("available") << "<presence/>" << int(XcPresence::Available) << int(XcPresence::Online) << 0;
		QTest::newRow("error before empty") << "<presence type='error'/>" << int(XcPresence::Error) << 0 << 0;
		// Unknown words are not a parse failure. The type reads as Available, which is also what
		// the object under test is constructed with, and the show reads as Online.
		QTest::newRow("unknown type kept") << "<presence type='bogus'><show>bogus</show></presence>" << int(XcPresence::Available) << 0 << 0;
		QTest::newRow("negative priority") << "<presence><show>dnd</show><priority>-5</priority></presence>" << 1 << int(XcPresence::DND) << -5;
		// Text that is no number gives priority 0, the same as no priority element.
		QTest::newRow("bad priority") << "<presence><priority>high</priority></presence>" << 1 << 0 << 0;
	}

	void presence() {
		QFETCH(QString, xml);
		QFETCH(int, type);
		QFETCH(int, show);
		QFETCH(int, priority);
		XcPresence presence(XcPresence::Available);
		presence.parse(domOf(xml));
		QCOMPARE(int(presence.type()), type);
		QCOMPARE(int(presence.show()), show);
		QCOMPARE(presence.priority(), priority);
	}

	// The first half reads a presence with repeated and odd children, the second writes one that
	// is only partly filled in.
	void presenceExtensions() {
		XcPresence presence;
		presence.parse(domOf(QStringLiteral(
			"<presence from='r@muc/n'><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='OWNER' role='moderator' jid='a@d/x'/><status code='110'/></x>"
			"<x xmlns='http://jabber.org/protocol/muc#user'><status code='307'/><status code='x'/></x>"
			"<x xmlns='vcard-temp:x:update'><photo/></x>"
			"<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='n' ver='QgayPKawpkPSDYmwT/WM94uAlu0=' ext='a  b'/>"
			"<d xmlns='http://jabber.org/protocol/caps'/><status>s</status><custom xmlns='urn:x'/></presence>")));
		// Of several room-user elements the last one decides, item and codes alike.
		QVERIFY(presence.mucItem().isNull());
		// Code 110 stood in the earlier element and is dropped. The code 'x' is not a number but
		// keeps its place in the list as 0.
		QCOMPARE(presence.mucStatusCodes(), (QList<int>{ 307, 0 }));
		// An empty photo element says there is no photo. That differs from an update element with
		// no photo child, which is what PhotoUpdateNotReady writes below.
		QCOMPARE(presence.photoUpdate(), XcPresence::PhotoUpdateNoPhoto);
		// The ver attribute is base64 on the wire, while capsVer holds the decoded bytes, so it
		// has to be encoded again to compare.
		QCOMPARE(presence.capsVer().toBase64(), QByteArray("QgayPKawpkPSDYmwT/WM94uAlu0="));
		// The two spaces in 'a  b' must not produce an empty entry between the names.
		QCOMPARE(presence.capsExt(), (QStringList{ "a", "b" }));
		QStringList names;
		for (const auto &extension : presence.extensions()) {
			names.append(extension.tagName());
		}
		// The element d has the capabilities namespace but not the name c, so it is kept as an
		// extension: the namespace alone does not make a child consumed.
		QCOMPARE(names, (QStringList{ "d", "custom" }));

		XcPresence written(XcPresence::Available);
		written.setPriority(-2);
		written.setPhotoUpdate(XcPresence::PhotoUpdateNotReady);
		written.setMucStatusCodes({ 110 });
		written.setCapsNode(QStringLiteral("n"));
		written.setCapsHash(QStringLiteral("sha-1"));
		// Codes without an item still write the room-user element, just without an item child.
		// Node and hash are set but no capabilities element appears, because there is no ver yet.
		QCOMPARE(xmlOf(written), QStringLiteral("<presence><priority>-2</priority>"
			"<x xmlns=\"http://jabber.org/protocol/muc#user\"><status code=\"110\"/></x>"
			"<x xmlns=\"vcard-temp:x:update\"/></presence>"));
		// Setting ver is what makes the c element appear. The bytes 01 02 encode to "AQI=", and
		// the empty ext list leaves its attribute out.
		written.setCapsVer("\x01\x02");
		QVERIFY(xmlOf(written).contains(QStringLiteral("<c xmlns=\"http://jabber.org/protocol/caps\" hash=\"sha-1\" node=\"n\" ver=\"AQI=\"/>")));
	}

	// Affiliation is matched without regard to case and written in lower case, so 'OWNER' comes
	// back as "owner". The unknown role 'Boss' becomes unspecified and its attribute is dropped on
	// writing.
	void mucItem() {
		XcMucItem item;
		item.parse(domOf(QStringLiteral("<item affiliation='OWNER' role='Boss' nick='n'><actor jid='a@d'/><reason>r</reason></item>")));
		QCOMPARE(item.affiliation(), XcMucItem::OwnerAffiliation);
		QCOMPARE(item.role(), XcMucItem::UnspecifiedRole);
		QCOMPARE(xmlOf(item), QStringLiteral("<item affiliation=\"owner\" nick=\"n\"><actor jid=\"a@d\"/><reason>r</reason></item>"));
		XcMucItem reasonOnly;
		reasonOnly.setReason(QStringLiteral("why"));
		// A reason alone is enough to make an item non-null; otherwise it would be lost wherever
		// null items are skipped.
		QVERIFY(!reasonOnly.isNull());
		QCOMPARE(xmlOf(reasonOnly), QStringLiteral("<item><reason>why</reason></item>"));
		QVERIFY(XcMucItem().isNull());
	}

	// The unknown junk child is skipped, so three items remain, and the repeated group g counts
	// once. A missing subscription and the unknown 'weird' both read as Unset.
	void rosterIq() {
		XcRosterIq iq;
		iq.parse(domOf(QStringLiteral("<iq type='result'><query xmlns='jabber:iq:roster'><junk/>"
			"<item jid='a@d' name='A'><group>g</group><group>g</group></item>"
			"<item jid='b@d' subscription='remove'/><item jid='c@d' subscription='weird'/></query></iq>")));
		const auto items = iq.items();
		QCOMPARE(items.size(), 3);
		QCOMPARE(items.at(0).subscriptionType(), XcRosterIq::Item::Unset);
		QCOMPARE(items.at(0).groups().size(), 1);
		QCOMPARE(items.at(1).subscriptionType(), XcRosterIq::Item::Remove);
		QCOMPARE(items.at(2).subscriptionType(), XcRosterIq::Item::Unset);
		QVERIFY(iq.extensions().isEmpty());
		// Pins the numeric value as well as the name, so reordering or inserting enum entries
		// ahead of it fails here.
		QCOMPARE(int(XcRosterIq::Item::Unset), 8);
		QCOMPARE(xmlOf(items.at(1)), QStringLiteral("<item jid=\"b@d\" subscription=\"remove\"/>"));
		// Unset is written as no subscription attribute at all, so an item read without one goes
		// back unchanged.
		QCOMPARE(xmlOf(items.at(0)), QStringLiteral("<item jid=\"a@d\" name=\"A\"><group>g</group></item>"));
		XcRosterIq request;
		request.setId(QStringLiteral("r"));
		QCOMPARE(xmlOf(request), QStringLiteral("<iq id=\"r\" type=\"get\"><query xmlns=\"jabber:iq:roster\"/></iq>"));
		QVERIFY(!XcRosterIq::isRosterIq(domOf(QStringLiteral("<iq><query xmlns='jabber:iq:other'/></iq>"))));
	}

	void dataForm() {
		XcDataForm form;
		// The expected warning must be announced before the parse that prints it, and the test
		// fails if it never comes. The text ends in a space because the missing type is printed as
		// nothing.
		QTest::ignoreMessage(QtWarningMsg, "Unknown form type ");
		form.parse(domOf(QStringLiteral("<x xmlns='jabber:x:data'><field var='a'/></x>")));
		// Without a known type the whole element is refused: the form stays null and its field is
		// not taken over.
		QVERIFY(form.isNull());
		QVERIFY(form.fields().isEmpty());

		form.parse(domOf(QStringLiteral("<x xmlns='jabber:x:data' type='form'><title>T</title>"
			"<field var='b' type='boolean'><value>True</value></field>"
			"<field var='s'><value>1</value><value>2</value></field>"
			"<field var='m' type='text-multi'><value>1</value><value>2</value></field>"
			"<field var='f' type='fixed'><option label='x'><value>y</value></option></field>"
			"<field var='l' type='list-single'><option label='x'><value>y</value></option><required/></field>"
			"<field var='e'><value/></field><field var='n'/>"
			"<field var='md'><media xmlns='urn:xmpp:media-element' height='big'/></field></x>")));
		const auto fields = form.fields();
		QCOMPARE(fields.size(), 8);
		// The capitalised 'True' does not count as true, so the field reads false and is written
		// below as 0.
		QCOMPARE(fields.at(0).value().toBool(), false);
		// A field without a type is treated as text-single and keeps only the first of its two
		// values, where text-multi keeps both.
		QCOMPARE(fields.at(1).value().toString(), QStringLiteral("1"));
		QCOMPARE(fields.at(2).value().toStringList(), (QStringList{ "1", "2" }));
		// Options belong to list fields. The same option is dropped for the fixed field and kept
		// for list-single.
		QVERIFY(fields.at(3).options().isEmpty());
		QCOMPARE(fields.at(4).options().size(), 1);
		QVERIFY(fields.at(4).isRequired());
		// An unreadable height gives 0 and a missing width gives -1, so the two cases can be told
		// apart. The media is still null and is not written.
		QCOMPARE(fields.at(7).media().height(), 0);
		QCOMPARE(fields.at(7).media().width(), -1);
		QVERIFY(fields.at(7).media().isNull());
		const auto xml = xmlOf(form);
		QVERIFY(xml.contains(QStringLiteral("<field type=\"boolean\" var=\"b\"><value>0</value></field>")));
		QVERIFY(xml.contains(QStringLiteral("<field type=\"list-single\" var=\"l\"><option label=\"x\"><value>y</value></option><required/></field>")));
		// Field e had an empty value element and n had none. Both hold no text, yet the difference
		// survives writing.
		QVERIFY(xml.contains(QStringLiteral("<field type=\"text-single\" var=\"e\"><value/></field>")));
		QVERIFY(xml.contains(QStringLiteral("<field type=\"text-single\" var=\"n\"/>")));
		QVERIFY(xml.contains(QStringLiteral("<field type=\"fixed\" var=\"f\"/>")));
		QVERIFY(!xml.contains(QStringLiteral("media")));

		// A second element appends its fields.
		form.parse(domOf(QStringLiteral("<x xmlns='jabber:x:data' type='submit'><field var='z'/></x>")));
		// Parsing into a used form adds to its fields, 8 + 1 = 9, but replaces its type. A caller
		// that wants only the new fields needs a fresh form.
		QCOMPARE(form.fields().size(), 9);
		QCOMPARE(form.type(), XcDataForm::Submit);
		QCOMPARE(xmlOf(XcDataForm(XcDataForm::Cancel)), QStringLiteral("<x xmlns=\"jabber:x:data\" type=\"cancel\"/>"));
	}

	// Checks the capabilities hash against fixed results. Any change in sorting, separators or
	// duplicate handling changes the hash, and other clients would then no longer agree with it.
	void capabilitiesVectors() {
		XcDiscoveryIq simple;
		XcDiscoveryIq::Identity exodus;
		exodus.setCategory(QStringLiteral("client"));
		exodus.setType(QStringLiteral("pc"));
		exodus.setName(QStringLiteral("Exodus 0.9.1"));
		simple.setIdentities({ exodus });
		// The features are unsorted and muc is listed twice. The hash must come out as for the
		// sorted list with each feature once.
		simple.setFeatures({ "http://jabber.org/protocol/disco#info", "http://jabber.org/protocol/disco#items",
			"http://jabber.org/protocol/muc", "http://jabber.org/protocol/caps", "http://jabber.org/protocol/muc" });
		QCOMPARE(simple.verificationString().toBase64(), QByteArray("QgayPKawpkPSDYmwT/WM94uAlu0="));

		XcDiscoveryIq complex;
		// The second name holds a non-ASCII letter as UTF-8 bytes, hence fromUtf8. This case adds
		// two languages and a form with a two-valued field, all of which enter the hash.
		complex.parse(domOf(QString::fromUtf8(
			"<iq type='result'><query xmlns='http://jabber.org/protocol/disco#info'>"
			"<identity xml:lang='en' category='client' name='Psi 0.11' type='pc'/>"
			"<identity xml:lang='el' category='client' name='\xce\xa8 0.11' type='pc'/>"
			"<feature var='http://jabber.org/protocol/caps'/><feature var='http://jabber.org/protocol/disco#info'/>"
			"<feature var='http://jabber.org/protocol/disco#items'/><feature var='http://jabber.org/protocol/muc'/>"
			"<x xmlns='jabber:x:data' type='result'>"
			"<field var='FORM_TYPE' type='hidden'><value>urn:xmpp:dataforms:softwareinfo</value></field>"
			"<field var='ip_version' type='text-multi'><value>ipv4</value><value>ipv6</value></field>"
			"<field var='os'><value>Mac</value></field><field var='os_version'><value>10.5.1</value></field>"
			"<field var='software'><value>Psi</value></field><field var='software_version'><value>0.11</value></field>"
			"</x></query></iq>")));
		QCOMPARE(complex.identities().first().language(), QStringLiteral("en"));
		QCOMPARE(complex.verificationString().toBase64(), QByteArray("q07IKJEyjvHSyhy//CH0CxmKi8w="));
		// With no identities, features or form the hashed input is empty, so the result is the
		// SHA-1 of nothing and not an empty array.
		QCOMPARE(XcDiscoveryIq().verificationString(), QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha1));
	}

	// The namespace of the query decides the query type. Reading accepts a feature even in an
	// items query, but writing follows the type, so the feature is missing from the output.
	void discoveryQueries() {
		XcDiscoveryIq items;
		items.parse(domOf(QStringLiteral("<iq type='result'><query xmlns='http://jabber.org/protocol/disco#items' node='n'>"
			"<item jid='a' name='b'/><feature var='f'/></query></iq>")));
		QCOMPARE(items.queryType(), XcDiscoveryIq::ItemsQuery);
		QCOMPARE(items.features(), QStringList{ "f" });
		items.setId(QStringLiteral("i"));
		QCOMPARE(xmlOf(items), QStringLiteral("<iq id=\"i\" type=\"result\"><query xmlns=\"http://jabber.org/protocol/disco#items\" node=\"n\">"
			"<item jid=\"a\" name=\"b\"/></query></iq>"));
		QVERIFY(!XcDiscoveryIq::isDiscoveryIq(domOf(QStringLiteral("<iq><query xmlns='urn:x'/></iq>"))));
	}

	void mucIqs() {
		XcMucAdminIq admin;
		admin.setId(QStringLiteral("a"));
		QCOMPARE(xmlOf(admin), QStringLiteral("<iq id=\"a\" type=\"get\"><query xmlns=\"http://jabber.org/protocol/muc#admin\"/></iq>"));
		XcMucOwnerIq owner;
		owner.parse(domOf(QStringLiteral("<iq type='result'><query xmlns='http://jabber.org/protocol/muc#owner'><x xmlns='urn:foreign' type='form'><field var='v'/></x></query></iq>")));
		// The form is found although its x element has a foreign namespace, so here the namespace
		// does not decide.
		QCOMPARE(owner.form().fields().size(), 1);
	}

	void entityTime() {
		XcEntityTimeIq iq;
		iq.parse(domOf(QStringLiteral("<iq type='result'><time xmlns='urn:xmpp:time'><tzo>-05:00</tzo><utc>2026-12-16T04:18:41Z</utc></time></iq>")));
		// The offset is kept in seconds with its sign: -5 × 3600 = -18000.
		QCOMPARE(iq.tzo(), -18000);
		QCOMPARE(iq.utc(), QDateTime(QDate(2026, 12, 16), QTime(4, 18, 41), Qt::UTC));
		XcEntityTimeIq request;
		request.setTzo(3600);
		request.setId(QStringLiteral("t"));
		// A request writes an empty time element even though an offset was set.
		QCOMPARE(xmlOf(request), QStringLiteral("<iq id=\"t\" type=\"get\"><time xmlns=\"urn:xmpp:time\"/></iq>"));
		// Ties the library's version string to this test, so raising the version means changing
		// this line too.
		QCOMPARE(XcVersion(), QStringLiteral("0.9.3"));
	}
};

QTEST_GUILESS_MAIN(PayloadsTest)
#include "tst_xcpayloads.moc"
