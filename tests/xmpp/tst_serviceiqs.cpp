/*
 * Checks the XML that the service's request classes write and the values they read back from an
 * answer. Most tests build a request, serialize it through xmlOf and compare the text after
 * withoutId has dropped the generated id, or feed it a reply through domOf and look at its
 * accessors. Larger sets are data-driven: a "_data" slot lists rows, often with an IqFactory, and
 * the slot of the same name runs once per row. The namespace prefix and server set in initTestCase
 * are process-wide, and the expected strings depend on them. One test parses each reply twice,
 * from a DOM element and from a received node, and requires both readings to agree.
 */
#include "stanzautil.h"

#include "core/settings.h"
#include "xmppcore/XcNode_p.h"
#include "xmppctrlmessages.h"
#include "xmppgroupid.h"
#include "xmppiqgroup.h"
#include "xmppiqprotobuf.h"
#include "xmppiqsession.h"
#include "xmppiquser.h"
#include "xmppkeypasscodechecker.h"
#include "xmppserver.h"
#include "xmppservicesettings.h"

#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"

#include <QtTest>

#include <functional>
#include <memory>

using IqFactory = std::function<XcIq*()>;
// Qt Test keeps data columns as QVariant, so the factory type must be a known metatype before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(IqFactory)

namespace {

// The protobuf tests spell this prefix out in their expected XML while the JSON rows build it from
// the constant, so a change here has to be made in those literals too.
const auto kPrefix = QStringLiteral("http://svc.test");

// The writer escapes quotes in character data; the JSON compared is the decoded text.
QString withoutId(QString xml) {
	// The space before the attribute goes with it, so <iq id="xc12" type="set"> becomes <iq
	// type="set">. Only quotes are unescaped; other entities stay, which is why the password row
	// expects n&lt;w.
	return xml.replace(QRegularExpression(QStringLiteral(" id=\"xc[0-9]+\"")), QString()).replace(QStringLiteral("&quot;"), QStringLiteral("\""));
}

// Lets a reply carry a payload built from a real message, so the tests hold no hand-written base64
// for it.
QString base64Of(const google::protobuf::MessageLite &message) {
	return QString::fromLatin1(protobuf::serializeToBase64(message));
}

// What a request makes of its answer: written back, type, and what its class read.
QString readingOf(XcIq &iq) {
	// QString compares null and empty as equal, so null gets a visible marker; otherwise a reader
	// that leaves null where the other leaves "" would go unnoticed.
	const auto orNull = [](const QString &value) { return value.isNull() ? QStringLiteral("(null)") : value; };
	QString result = withoutId(xmlOf(iq)) + '|' + QString::number(iq.type()) + '|';
	for (const auto &extension : iq.extensions()) {
		result += extension.tagName() + ':' + extension.value() + ';';
	}
	// This cast and the next are tried independently, so an object that matches both adds both
	// parts. A failed cast gives null and adds nothing.
	if (const auto own = dynamic_cast<Xmpp::XmppIq*>(&iq)) {
		result += QString::number(own->requestType()) + orNull(own->resultText()) + '|';
	}
	if (const auto protobuf = dynamic_cast<Xmpp::ProtoBufBaseIQ*>(&iq)) {
		result += orNull(protobuf->result()) + '|';
	}
	// From here at most one branch adds its part, the first class in the chain that matches. A new
	// class with accessors of its own needs a branch here, or differences in them stay invisible
	// to the node and DOM comparison.
	if (const auto created = dynamic_cast<Xmpp::PexiCloudCreateCategory*>(&iq)) {
		result += orNull(created->errorDescription());
	} else if (const auto pexiId = dynamic_cast<Xmpp::PexiIDSetMessage*>(&iq)) {
		result += orNull(pexiId->errorDescription()) + QString::number(pexiId->returnCode());
	} else if (const auto group = dynamic_cast<Xmpp::GroupPexiIDSetMessage*>(&iq)) {
		result += orNull(group->errorDescription()) + QString::number(group->returnCode());
	} else if (const auto membership = dynamic_cast<Xmpp::GroupMembershipIq*>(&iq)) {
		result += QString::number(membership->resultCode()) + membership->resultInfo();
	}
	return result;
}

// Takes the request over, lets it read the reply and hands it back with its concrete type, so the
// caller can use that class's accessors without a cast. The request keeps the type its constructor
// gave it; tests that need another type set it first and call parse themselves.
template <typename Iq>
std::unique_ptr<Iq> answered(std::unique_ptr<Iq> iq, const QString &reply) {
	iq->parse(domOf(reply));
	return iq;
}

} // namespace

// The service's IQs byte for byte on the way out, and what each one reads from its answer.
class ServiceIqsTest : public QObject {
	Q_OBJECT

private slots:
	// Qt Test runs this slot once before the others. The prefix ends up in the service namespaces,
	// and the server's domain is the to="example.org" that the group rows expect although they
	// never pass it.
	void initTestCase() {
		Xmpp::setServiceNamespacePrefix(kPrefix);
		Xmpp::setXmppServer(Xmpp::XmppServer{ QStringLiteral("example.org") });
	}

	void settingsHaveDefaults() {
		const auto key = Xmpp::saslSignatureKey();
		QCOMPARE(key.size(), 200);
		// The three runs add up to 64 + 64 + 60 = 188 characters, so the other 12 of the 200 are
		// three separators of four spaces. Two of them divide the runs; the third leaves an empty
		// part, which SkipEmptyParts drops.
		const auto runs = key.split(QStringLiteral("    "), Qt::SkipEmptyParts);
		QCOMPARE(runs.size(), 3);
		QCOMPARE(runs.at(0).size(), 64);
		QCOMPARE(runs.at(1).size(), 64);
		QCOMPARE(runs.at(2).size(), 60);
		// The prefix and the path are joined as they are, so the path has to bring its own leading
		// slash.
		QCOMPARE(Xmpp::serviceNamespace(QStringLiteral("/protocol/xmpp/iq/x")), kPrefix + QStringLiteral("/protocol/xmpp/iq/x"));
	}

	void protobufRequests() {
		// These classes take their element name, namespace and payload from the caller, so the
		// three setters must run before the request is serialized.
		const auto write = [](Xmpp::ProtoBufBaseIQ &iq, const QString &element, const QString &ns, const QString &req) {
			iq.setEleName(element);
			iq.setXlns(ns);
			iq.setReq(req);
			return withoutId(xmlOf(iq));
		};
		// Only language 1 is written as zh-cn; 0 and the negative values fall back to en.
		for (const auto lang : { 1, 0, -1, -2 }) {
			cSetLang(lang);
			Xmpp::CreateGroupVote vote(QStringLiteral("g_1"));
			QCOMPARE(write(vote, Xmpp::CreateGroupVote::eleName(), Xmpp::CreateGroupVote::xlns(), QStringLiteral("AAE=")),
				QStringLiteral("<iq type=\"set\" xml:lang=\"%1\"><mucvote xmlns=\"http://svc.test/protocol/xmpp/iq/mucvote#create\">"
					"<req>AAE=</req></mucvote></iq>").arg(lang == 1 ? "zh-cn" : "en"));
		}
		// The language is process-wide, and later tests expect xml:lang="en", so the loop must not
		// leave its last value behind.
		cSetLang(0);
		// Without a payload the "req" is empty; the eight classes that name themselves need no setters.
		Xmpp::MyKeyBundleQuery bundle(2);
		QCOMPARE(withoutId(xmlOf(bundle)), QStringLiteral("<iq type=\"get\" xml:lang=\"en\"><keysbundlequery "
			"xmlns=\"http://svc.test/protocol/xmpp/iq/keysbundlequery\"><req></req></keysbundlequery></iq>"));
		// The attempt number is kept on the object for the caller and does not show up in the XML
		// compared above.
		QCOMPARE(bundle.attempt(), 2);
		// The request goes out under the name and namespace of SetUserPublic, since the caller
		// chooses them. The 7 given to the constructor is not written, and the null payload still
		// gives an empty "req" element.
		Xmpp::SetDepartment department(7);
		QCOMPARE(write(department, Xmpp::SetUserPublic::eleName(), Xmpp::SetUserPublic::xlns(), QString()),
			QStringLiteral("<iq type=\"set\" xml:lang=\"en\"><userpublicinfo xmlns=\"http://svc.test/protocol/xmpp/iq/userpublicinfo\"><req></req></userpublicinfo></iq>"));
		// xlnsFor derives the namespace from the element name, so both must be given the same
		// name. The keyword stays on the object; only the text passed to setReq is sent.
		Xmpp::PublicPeerQuery search;
		search.setKeyword(QStringLiteral("k"));
		QCOMPARE(write(search, QStringLiteral("publicmuc"), Xmpp::PublicPeerQuery::xlnsFor(QStringLiteral("publicmuc")), QStringLiteral("eA==")),
			QStringLiteral("<iq type=\"get\" xml:lang=\"en\"><publicmuc xmlns=\"http://svc.test/protocol/xmpp/iq/publicmuc\"><req>eA==</req></publicmuc></iq>"));
		// The constructor without a value leaves it false.
		QVERIFY(!Xmpp::GroupPropertySetMessage(QStringLiteral("g")).value());
		QCOMPARE(Xmpp::GroupTopMsgsGetIQ(QStringLiteral("s"), 3).eleName(), QStringLiteral("sessiongrouptopmessagequery"));
		// The type comes from the constructor, without a setType call.
		QCOMPARE(Xmpp::GroupAttentionMsgSetIQ(QStringLiteral("s"), 9, true).type(), XcIq::Set);
	}

	// The base reading ignores element names on the first level: it takes the "result" of the
	// first child and never falls through to a later child.
	void protobufReplies() {
		Xmpp::QueryGroupVoteList list(QStringLiteral("g"));
		// Any child, any name: the first child's "result".
		list.parse(domOf(QStringLiteral("<iq xmlns='jabber:client' type='result'><other xmlns='urn:x'><result>UEFZ</result></other>"
			"<second><result>NO</result></second></iq>")));
		QCOMPARE(list.result(), QStringLiteral("UEFZ"));
		Xmpp::QueryGroupVoteList failed(QStringLiteral("g"));
		// The reply holds a "result" in the usual place, yet an answer of type error must not be
		// taken for a payload.
		failed.parse(domOf(QStringLiteral("<iq xmlns='jabber:client' type='error'><mucvote><result>UEFZ</result></mucvote></iq>")));
		QVERIFY(failed.result().isEmpty());
		// After parsing, type() is the type of the answer while requestType() still tells what was
		// asked. Code that repeats a request depends on the second one surviving.
		QCOMPARE(failed.type(), XcIq::Error);
		QCOMPARE(failed.requestType(), int(XcIq::Get));
	}

	// Parsing an answer overwrites the type of the request object, so sending the same object
	// again needs its type restored. This test takes a request through an answer and back to the
	// form it was first sent in.
	void resendGoesOutAsBuilt() {
		Xmpp::CloseGroupVote close(QStringLiteral("g"), 5);
		close.setEleName(Xmpp::CloseGroupVote::eleName());
		close.setXlns(Xmpp::CloseGroupVote::xlns());
		close.setTo(QStringLiteral("example.org"));
		close.parse(domOf(QStringLiteral("<iq xmlns='jabber:client' type='result' from='example.org'/>")));
		QCOMPARE(close.type(), XcIq::Result);
		// What the request manager does before sending again.
		close.setTo(QString());
		// The qualified call goes straight to the base setter and bypasses any version in a
		// derived class. The value comes from requestType(), as type() is Result by now.
		close.XcIq::setType(XcIq::Type(close.requestType()));
		const auto xml = withoutId(xmlOf(close));
		// Searching for the type, language and element as one run of text also fixes their order.
		// The XML is printed on failure, because a bare QVERIFY would only show the expression.
		QVERIFY2(xml.contains(QStringLiteral(" type=\"set\" xml:lang=\"en\"><mucvote")), qPrintable(xml));
		QVERIFY(!xml.contains(QStringLiteral(" to=")));
	}

	void serviceErrorText_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("description");
		QTest::addColumn<int>("code");
		// A JSON object with a text description and a numeric code is the form that is read in
		// full.
		QTest::newRow("json") << "{\"description\":\"no rights\",\"return_code\":403}" << "no rights" << 403;
		// Text that is not JSON is dropped and not passed on as the description.
		QTest::newRow("plain text") << "Not allowed here" << "" << 0;
		// A code given as a string is not converted: "403" reads as 0, while the description
		// beside it is still taken.
		QTest::newRow("code as string") << "{\"description\":\"d\",\"return_code\":\"403\"}" << "d" << 0;
		// A code that is not a whole number counts as absent; 4.5 becomes 0 and is not rounded to
		// 4 or 5.
		QTest::newRow("fraction") << "{\"return_code\":4.5}" << "" << 0;
		// The two fields are judged separately, so a description of the wrong type is left empty
		// and the code 1 is still read.
		QTest::newRow("description not a string") << "{\"description\":7,\"return_code\":1}" << "" << 1;
	}

	void serviceErrorText() {
		QFETCH(QString, text);
		QFETCH(QString, description);
		QFETCH(int, code);
		// The quotes of the JSON are escaped for the XML text here, and the XML parser turns them
		// back before the service error is read.
		const auto xml = QStringLiteral("<iq xmlns='jabber:client' type='error'><error type='cancel'><text>%1</text></error></iq>").arg(text.toHtmlEscaped());
		const auto error = Xmpp::parseServiceError(domOf(xml));
		QCOMPARE(error.description, description);
		QCOMPARE(error.returnCode, code);
		// The group requests read it the same way.
		auto leave = answered(std::make_unique<Xmpp::GroupLeaveIq>(QStringLiteral("g")), xml);
		QCOMPARE(leave->resultCode(), code);
		QCOMPARE(leave->resultInfo(), description);
	}

	void ownReadingProtobufIqs() {
		// An error type in capitals is still recognised by this class, and the description is read
		// from the JSON.
		auto created = answered(std::make_unique<Xmpp::PexiCloudCreateCategory>(QStringLiteral("n"), 1),
			QStringLiteral("<iq xmlns='jabber:client' type='ERROR'><error><text>{\"description\":\"full\"}</text></error></iq>"));
		QCOMPARE(created->errorDescription(), QStringLiteral("full"));
		// The tolerance does not extend to results: with the type "Result" the payload is left
		// unread.
		auto capitalised = answered(std::make_unique<Xmpp::PexiCloudCreateCategory>(QStringLiteral("n"), 1),
			QStringLiteral("<iq xmlns='jabber:client' type='Result'><x><result>UEFZ</result></x></iq>"));
		QVERIFY(capitalised->result().isEmpty());
		// An error without JSON leaves the same state as one without details: empty description
		// and code 0. Callers cannot tell the two apart.
		auto pexiId = answered(std::make_unique<Xmpp::PexiIDSetMessage>(),
			QStringLiteral("<iq xmlns='jabber:client' type='error'><error><text>not json</text></error></iq>"));
		QVERIFY(pexiId->errorDescription().isEmpty());
		QCOMPARE(pexiId->returnCode(), 0);
		auto group = answered(std::make_unique<Xmpp::GroupPexiIDSetMessage>(QStringLiteral("g")),
			QStringLiteral("<iq xmlns='jabber:client' type='error'><error><text>{\"description\":\"taken\",\"return_code\":9}</text></error></iq>"));
		QCOMPARE(group->returnCode(), 9);
		// The group given to the constructor survives the parsing of an error, so the caller can
		// still tell which request failed.
		QCOMPARE(group->group(), QStringLiteral("g"));
	}

	void answersReadFromNodesAsFromDom_data() {
		QTest::addColumn<IqFactory>("make");
		QTest::addColumn<QString>("reply");
		QTest::addColumn<bool>("domMade"); // reading the node made its DOM tree
		// A factory is called twice per row, so each call has to return a new object. Sharing one
		// would let the first reading leak into the second.
		const IqFactory voteList = [] { return new Xmpp::QueryGroupVoteList(QStringLiteral("g")); };
		const IqFactory created = [] { return new Xmpp::PexiCloudCreateCategory(QStringLiteral("n"), 1); };
		const IqFactory pexiId = [] { return new Xmpp::PexiIDSetMessage(); };
		// The class sets by default; turning the request into a get before the answer arrives
		// covers the reading that depends on what was asked.
		const IqFactory pexiIdGet = [] {
			const auto iq = new Xmpp::PexiIDSetMessage();
			iq->setType(XcIq::Get);
			return iq;
		};
		const IqFactory groupPexiId = [] { return new Xmpp::GroupPexiIDSetMessage(QStringLiteral("g")); };
		// The attributes stay the same for each row made here, so rows differ only in the answer's
		// type and its children.
		const auto iq = [](const QString &type, const QString &children) {
			return QStringLiteral("<iq xmlns='jabber:client' type='%1' id='a1' from='example.org'>%2</iq>").arg(type, children);
		};
		const auto error = iq(QStringLiteral("error"),
			QStringLiteral("<error type='cancel'><text>{\"description\":\"taken\",\"return_code\":9}</text></error>"));
		QTest::newRow("payload") << voteList << iq("result", "<mucvote xmlns='urn:v'><result>UEFZ</result></mucvote>") << false;
		// The payload arrives as plain text, a character reference, a CDATA section and a line
		// break, together "UEFZAB" and a newline. Both routes have to join the pieces alike and
		// stop before the second "result" and the second child.
		QTest::newRow("payload in pieces") << voteList
			<< iq("result", "<mucvote><result>UE&#x46;Z<![CDATA[AB]]>\n</result><result>NO</result></mucvote><x><result>NO</result></x>")
			<< false;
		// This row and the next differ in an element that is empty and one that is missing. Both
		// routes must agree on null or empty here, which orNull makes visible.
		QTest::newRow("empty payload") << voteList << iq("result", "<mucvote><result/></mucvote>") << false;
		QTest::newRow("no payload element") << voteList << iq("result", "<mucvote><other>x</other></mucvote>") << false;
		QTest::newRow("no child") << voteList << iq("result", QString()) << false;
		QTest::newRow("error answer") << voteList << error << false;
		QTest::newRow("error, read by the class") << created << error << false;
		// Type matching is repeated for the node route, so the capitals are covered there too.
		QTest::newRow("error in capitals") << created << iq("ERROR", "<error><text>{\"description\":\"full\"}</text></error>")
			<< false;
		QTest::newRow("result in capitals") << created << iq("Result", "<x><result>UEFZ</result></x>") << false;
		QTest::newRow("error with a code") << pexiId << error << false;
		QTest::newRow("error not JSON") << pexiId << iq("error", "<error><text>not json</text></error>") << false;
		// An error element without "text" has nothing to parse, and both routes must end up with
		// the same defaults.
		QTest::newRow("error without text") << pexiId << iq("error", "<error type='cancel'/>") << false;
		QTest::newRow("result") << pexiId << iq("result", "<userpublicinfo><result>UEFZ</result></userpublicinfo>") << false;
		QTest::newRow("answer to a get") << pexiIdGet << error << false;
		QTest::newRow("group error") << groupPexiId << error << false;
		QTest::newRow("group result") << groupPexiId << iq("result", "<mucroom><result>UEFZ</result></mucroom>") << false;
		// Classes that read only DOM elements are given the DOM tree.
		QTest::newRow("membership answer") << IqFactory([] { return new Xmpp::GroupLeaveIq(QStringLiteral("g")); })
			<< error << true;
		QTest::newRow("user settings") << IqFactory([] { return new Xmpp::UserSettingsIq(); })
			<< iq("result", "<userproperties><result>ok</result><versioncode>42</versioncode></userproperties>") << true;
		// The base class has no reading of its own, so the row compares the extension tree:
		// namespace, attribute, text, nested item and a second child, both written back and
		// through extensions().
		QTest::newRow("plain answer") << IqFactory([] { return new XcIq(XcIq::Get); })
			<< iq("result", "<query xmlns='urn:q' a='1'>t<item/></query><other/>") << false;
	}

	// Pending requests read their answers from the received node, without a DOM tree where their
	// class reads nodes; what they read is what they read from the DOM element.
	void answersReadFromNodesAsFromDom() {
		QFETCH(IqFactory, make);
		QFETCH(QString, reply);
		QFETCH(bool, domMade);
		std::unique_ptr<XcIq> fromDom(make());
		std::unique_ptr<XcIq> fromNode(make());
		// Both requests start with the same empty id, so a difference between the readings can
		// only come from parsing.
		fromDom->setId(QString());
		fromNode->setId(QString());
		fromDom->parse(domOf(reply));
		// The node is kept in a variable because its tree is asked at the end whether a DOM tree
		// was made.
		const auto node = nodeOf(reply);
		// A null node means the reply of the row is not usable XML; without this check the
		// mismatch further down would look like a reading error.
		QVERIFY(!node.isNull());
		fromNode->parse(node);
		QCOMPARE(readingOf(*fromNode), readingOf(*fromDom));
		// Checked after readingOf, so writing the answer back and walking its extensions must not
		// have made a DOM tree either. For the rows marked true the tree has to exist.
		QCOMPARE(node.tree()->hasDomTree(), domMade);
	}

	void jsonRequests_data() {
		QTest::addColumn<IqFactory>("make");
		QTest::addColumn<QString>("expected");
		// Rows give only the path, and the prefix in front is the one initTestCase installs.
		const auto ns = [](const char *path) { return kPrefix + QLatin1String(path); };
		// The switch that was not set is sent as an empty string and not left out, so each request
		// names both keys.
		QTest::newRow("pexi id switch off") << IqFactory([] {
			auto iq = new Xmpp::UserIdSearchableIq();
			iq->setType(XcIq::Set);
			iq->setPexiIdSearchable(false);
			return iq;
		}) << QStringLiteral("<iq type=\"set\"><user xmlns=\"%1\"><req>{\"pexiidsearch\":\"off\",\"phonesearch\":\"\"}</req></user></iq>").arg(ns("/protocol/xmpp/iq/user#setsearchswitch"));
		QTest::newRow("phone switch on") << IqFactory([] {
			auto iq = new Xmpp::UserIdSearchableIq();
			iq->setType(XcIq::Set);
			iq->setPhoneSearchable(true);
			return iq;
		}) << QStringLiteral("<iq type=\"set\"><user xmlns=\"%1\"><req>{\"pexiidsearch\":\"\",\"phonesearch\":\"on\"}</req></user></iq>").arg(ns("/protocol/xmpp/iq/user#setsearchswitch"));
		// The JSON keys come out sorted: appLock precedes showReceiptsLabel although it was set
		// second. Expected strings in these rows must list keys in that order.
		QTest::newRow("settings") << IqFactory([] {
			auto iq = new Xmpp::UserSettingsIq();
			iq->setType(XcIq::Set);
			iq->setSetting(QStringLiteral("showReceiptsLabel"), QStringLiteral("on"));
			iq->setSetting(QStringLiteral("appLock"), QStringLiteral("off"));
			return iq;
		}) << QStringLiteral("<iq type=\"set\"><userpropertise xmlns=\"%1\"><req>{\"appLock\":\"off\",\"showReceiptsLabel\":\"on\"}</req></userpropertise></iq>").arg(ns("/protocol/xmpp/iq/userpropertiesset"));
		// With no settings the payload is an empty object, so the "req" element is still there.
		QTest::newRow("no settings") << IqFactory([] {
			auto iq = new Xmpp::UserSettingsIq();
			iq->setType(XcIq::Set);
			return iq;
		}) << QStringLiteral("<iq type=\"set\"><userpropertise xmlns=\"%1\"><req>{}</req></userpropertise></iq>").arg(ns("/protocol/xmpp/iq/userpropertiesset"));
		// This request has no payload, so its element closes itself and has no empty "req".
		QTest::newRow("join all groups") << IqFactory([] { return new Xmpp::joinAllGroupIq(); })
			<< QStringLiteral("<iq type=\"get\"><joinallmucroom xmlns=\"%1\"/></iq>").arg(ns("/protocol/xmpp/iq/joinallmucroom"));
		// Uses the standard registration namespace, which takes no service prefix, and plain child
		// elements in place of JSON.
		QTest::newRow("password") << IqFactory([] {
			auto iq = new Xmpp::ChangePasswordIQ(QStringLiteral("u1"), QStringLiteral("n<w"));
			iq->setType(XcIq::Set);
			return iq;
		}) << QStringLiteral("<iq type=\"set\"><query xmlns=\"jabber:iq:register\"><username>u1</username><password>n&lt;w</password></query></iq>");
		// Quotes are escaped twice, first by JSON and then by XML. withoutId undoes only the XML
		// step, so the JSON backslashes remain in the expected text.
		QTest::newRow("alias") << IqFactory([] {
			auto iq = new Xmpp::SetFriendAlias(QStringLiteral("u2"), QStringLiteral("Bob \"B\""));
			iq->setType(XcIq::Set);
			return iq;
		}) << QStringLiteral("<iq type=\"set\"><userexproperties xmlns=\"%1\"><req>{\"alias\":\"Bob \\\"B\\\"\",\"name\":\"u2\"}</req></userexproperties></iq>").arg(ns("/protocol/xmpp/iq/userexpropertiesset"));
		// The base setter changes the type after construction, and the payload must still be
		// written. The false argument becomes the text "close".
		QTest::newRow("push state, even as get") << IqFactory([] {
			auto iq = new Xmpp::SetPushState(QStringLiteral("g@rooms"), false);
			iq->XcIq::setType(XcIq::Get);
			return iq;
		}) << QStringLiteral("<iq type=\"get\"><pushstatus xmlns=\"%1\"><req>{\"jid\":\"g@rooms\",\"pushstatus\":\"close\"}</req></pushstatus></iq>").arg(ns("/protocol/xmpp/iq/userprop#pushstatus"));
		QTest::newRow("away") << IqFactory([] { return new Xmpp::SetAwayIQ(QStringLiteral("u1"), true); })
			<< QStringLiteral("<iq type=\"set\"><xiaomipush xmlns=\"%1\"><req>{\"operation\":\"away\",\"phonetype\":\"desktop\",\"username\":\"u1\"}</req></xiaomipush></iq>").arg(ns("/protocol/xmpp/iq/xiaomipush"));
		// Removing sends only the operation and the user name, while the registration below adds
		// the token, the service type and the phone type.
		QTest::newRow("push removal") << IqFactory([] { return new Xmpp::RegisterPushIQ(QStringLiteral("u1"), false, QString(), QString()); })
			<< QStringLiteral("<iq type=\"set\"><xiaomipush xmlns=\"%1\"><req>{\"operation\":\"remove\",\"username\":\"u1\"}</req></xiaomipush></iq>").arg(ns("/protocol/xmpp/iq/xiaomipush"));
		QTest::newRow("push registration") << IqFactory([] { return new Xmpp::RegisterPushIQ(QStringLiteral("u1"), true, QStringLiteral("p"), QStringLiteral("t")); })
			<< QStringLiteral("<iq type=\"set\"><xiaomipush xmlns=\"%1\"><req>{\"deviceToken\":\"t\",\"operation\":\"add\",\"phonetype\":\"desktop\",\"pushServiceType\":\"p\",\"username\":\"u1\"}</req></xiaomipush></iq>").arg(ns("/protocol/xmpp/iq/xiaomipush"));
		QTest::newRow("last activity") << IqFactory([] { return new Xmpp::LastActivityIq(QStringLiteral("u2@example.org")); })
			<< QStringLiteral("<iq to=\"u2@example.org\" type=\"get\"><query xmlns=\"jabber:iq:last\"/></iq>");
		// The map key u1 is not sent; only the id stored under it is.
		QTest::newRow("pexi id setting writes only the id") << IqFactory([] {
			auto iq = new Xmpp::UserPexiIdIq();
			iq->setType(XcIq::Set);
			iq->setPexiIds({ { QStringLiteral("u1"), QStringLiteral("pid") } });
			return iq;
		}) << QStringLiteral("<iq type=\"set\"><pexiid xmlns=\"%1\"><req>{\"pexiid\":\"pid\"}</req></pexiid></iq>").arg(ns("/protocol/xmpp/iq/setpexiid"));
		// The payload is the bare key and not JSON. Only the first entry in key order is asked
		// for: a@x sorts before b@x although it was given second, and the stored states are not
		// sent.
		QTest::newRow("push state query is plain text") << IqFactory([] {
			auto iq = new Xmpp::PushStateIq();
			iq->setPushStates({ { QStringLiteral("b@x"), true }, { QStringLiteral("a@x"), false } });
			return iq;
		}) << QStringLiteral("<iq type=\"get\"><pushstatus xmlns=\"%1\"><req>a@x</req></pushstatus></iq>").arg(ns("/protocol/xmpp/iq/userprop#pushstatus"));
		// Peers are listed in key order, u1 before u2, while property names keep the order of the
		// caller's list.
		QTest::newRow("peer settings query") << IqFactory([] {
			auto iq = new Xmpp::PeerSettingsIq();
			iq->setPropertyNames({ QStringLiteral("remark"), QStringLiteral("alias") });
			iq->setPeerProperties({ { QStringLiteral("u2"), {} }, { QStringLiteral("u1"), {} } });
			return iq;
		}) << QStringLiteral("<iq type=\"get\"><userexproperties xmlns=\"%1\"><req>{\"names\":[\"u1\",\"u2\"],"
			"\"userexproperties\":[\"remark\",\"alias\"]}</req></userexproperties></iq>").arg(ns("/protocol/xmpp/iq/userexpropertiesget"));
		// A setting carries one peer, the first in key order, so u1 goes out and u2 is left out.
		// The peer's key is written as "name" and replaces a property of that name, here "x".
		QTest::newRow("peer settings setting takes the first peer") << IqFactory([] {
			auto iq = new Xmpp::PeerSettingsIq();
			iq->setType(XcIq::Set);
			iq->setPeerProperties({ { QStringLiteral("u2"), { { QStringLiteral("alias"), QStringLiteral("Al") } } },
				{ QStringLiteral("u1"), { { QStringLiteral("alias"), QStringLiteral("Bo") }, { QStringLiteral("name"), QStringLiteral("x") } } } });
			return iq;
		}) << QStringLiteral("<iq type=\"set\"><userexproperties xmlns=\"%1\"><req>{\"alias\":\"Bo\",\"name\":\"u1\"}</req>"
			"</userexproperties></iq>").arg(ns("/protocol/xmpp/iq/userexpropertiesset"));
		// Flags are sent as the strings "true" and "false" and not as JSON booleans, and unset
		// texts are sent empty. The group's settings sit in a nested description object, whose
		// keys are sorted too.
		QTest::newRow("group create") << IqFactory([] {
			return new Xmpp::GroupCreateIq(QStringLiteral("Team"), { QStringLiteral("u2"), QStringLiteral("u3") }, QStringLiteral("Plans"), false);
		}) << QStringLiteral("<iq to=\"example.org\" type=\"set\"><create xmlns=\"%1\"><req>{\"description\":{\"avatarUrl\":\"\",\"memberHide\":\"false\","
			"\"news\":\"\",\"only_audio\":\"false\",\"only_owner_voice\":\"false\",\"security\":\"security_group\"},\"isPublic\":\"false\","
			"\"members\":[\"u2\",\"u3\"],\"name\":\"Team\",\"reason\":\"\",\"subject\":\"Plans\"}</req></create></iq>").arg(ns("/protocol/xmpp/iq/mucroom"));
		// An empty member list is still sent as [], so the request keeps its usual shape.
		QTest::newRow("invite nobody") << IqFactory([] { return new Xmpp::GroupInviteMembersIq(QStringLiteral("g"), {}); })
			<< QStringLiteral("<iq to=\"example.org\" type=\"set\"><invitemember xmlns=\"%1\"><req>{\"members\":[],\"name\":\"g\"}</req></invitemember></iq>").arg(ns("/protocol/xmpp/iq/mucroom#invitemember"));
		// Each map entry, group to requester, becomes one object with the reply "allow". Map order
		// decides the sequence, so g1 comes first although it was given second.
		QTest::newRow("accept two") << IqFactory([] {
			return new Xmpp::GroupJoinAcceptIq(QVariantMap{ { QStringLiteral("g2"), QStringLiteral("u9") }, { QStringLiteral("g1"), QStringLiteral("u8") } });
		}) << QStringLiteral("<iq to=\"example.org\" type=\"set\"><mucroom xmlns=\"%1\"><req>[{\"mucroomname\":\"g1\",\"reply\":\"allow\",\"requester\":\"u8\"},"
			"{\"mucroomname\":\"g2\",\"reply\":\"allow\",\"requester\":\"u9\"}]</req></mucroom></iq>").arg(ns("/protocol/xmpp/iq/mucroom#reply"));
		// Rejecting shares the element and namespace of accepting. With an empty map the payload
		// is an empty array and the request is still written.
		QTest::newRow("reject none") << IqFactory([] { return new Xmpp::GroupJoinRejectIq(QVariantMap()); })
			<< QStringLiteral("<iq to=\"example.org\" type=\"set\"><mucroom xmlns=\"%1\"><req>[]</req></mucroom></iq>").arg(ns("/protocol/xmpp/iq/mucroom#reply"));
		QTest::newRow("ownership") << IqFactory([] { return new Xmpp::GroupTranserIq(QStringLiteral("g"), QStringLiteral("u2")); })
			<< QStringLiteral("<iq to=\"example.org\" type=\"set\"><mucroom xmlns=\"%1\"><req>{\"mucroom\":\"g\",\"owner\":\"u2\"}</req></mucroom></iq>").arg(ns("/protocol/xmpp/iq/mucroomownerchange"));
		// Membership requests write their content only for the type they are meant for. Once
		// turned into a get, nothing but the addressed iq element remains.
		QTest::newRow("membership as get writes nothing") << IqFactory([] {
			auto iq = new Xmpp::GroupDisbandIq(QStringLiteral("g"));
			iq->setType(XcIq::Get);
			return iq;
		}) << QStringLiteral("<iq to=\"example.org\" type=\"get\"/>");
		// The empty payload is written as an open and a closed tag, unlike the self-closing
		// element of the join request.
		QTest::newRow("control messages") << IqFactory([] { return new Xmpp::CtrlMsgReqeustIq(); })
			<< QStringLiteral("<iq type=\"get\"><controlmessage xmlns=\"%1\"><req></req></controlmessage></iq>").arg(ns("/protocol/xmpp/iq/controlmessage"));
		// The text given to the constructor is sent unchanged as the payload.
		QTest::newRow("delete session") << IqFactory([] { return new Xmpp::DeleteSessionIq(QStringLiteral("UkVR")); })
			<< QStringLiteral("<iq type=\"get\"><session xmlns=\"%1\"><req>UkVR</req></session></iq>").arg(ns("/protocol/xmpp/iq/session#delete"));
		QTest::newRow("group messages") << IqFactory([] { return new Xmpp::GroupMessagesIq(QStringLiteral("g"), {}); })
			<< QStringLiteral("<iq type=\"get\"><muchistorymessages xmlns=\"%1\"><req>{\"jid\":\"g\",\"message_id_list\":[]}</req></muchistorymessages></iq>").arg(ns("/protocol/xmpp/iq/muchistorymessages"));
		QTest::newRow("read state") << IqFactory([] { return new Xmpp::GroupMessageStatusIq(QStringLiteral("g"), QStringLiteral("m1")); })
			<< QStringLiteral("<iq to=\"example.org\" type=\"get\"><mucmessagestatus xmlns=\"%1\"><req>{\"messageid\":\"m1\",\"messagetype\":\"read\",\"mucroom\":\"g\"}</req></mucmessagestatus></iq>").arg(ns("/protocol/xmpp/iq/mucmessagestatus"));
		// The operation number selects the element and the namespace, and the request text is sent
		// as it is.
		QTest::newRow("key data query") << IqFactory([] {
			auto iq = new Xmpp::operateVorinIq();
			iq->setOperation(3);
			iq->setRequestText(QStringLiteral("UQ=="));
			return iq;
		}) << QStringLiteral("<iq type=\"get\"><queryvorindata xmlns=\"%1\"><req>UQ==</req></queryvorindata></iq>").arg(ns("/protocol/xmpp/iq/queryvorindata"));
		// Without an operation there is no element to write, so the iq stays empty.
		QTest::newRow("key data without operation") << IqFactory([] { return new Xmpp::operateVorinIq(); })
			<< QStringLiteral("<iq type=\"get\"/>");
	}

	void jsonRequests() {
		// The factory's object is owned here from the start, so it is freed even when the
		// comparison fails and returns early.
		QFETCH(IqFactory, make);
		QFETCH(QString, expected);
		std::unique_ptr<XcIq> iq(make());
		QCOMPARE(withoutId(xmlOf(*iq)), expected);
	}

	// Decodes the payload and checks its fields, which shows what the service would read and keeps
	// base64 out of the expected values.
	void groupPropertyRequests() {
		Xmpp::GroupPexiIdSearchableIq searchable(QStringLiteral("g_1"), false);
		const auto xml = xmlOf(searchable);
		// The pattern takes everything up to the next tag. Base64 holds no characters that XML
		// escapes, so the captured text can be decoded directly.
		const auto req = QRegularExpression(QStringLiteral("<req>([^<]*)</req>")).match(xml).captured(1);
		protobuf::MucRoomSetPropertiesRequest request;
		QVERIFY(protobuf::parsePayloadText(req.toLatin1(), request));
		QCOMPARE(request.mucroommname(), std::string("g_1"));
		QVERIFY(request.has_pexiidsearch()); // present with false, not absent
		QVERIFY(!request.pexiidsearch());
		// Only the property being changed may be present, as another one in the message would look
		// like a change to it.
		QVERIFY(!request.has_ispublic());
		QVERIFY(xml.contains(QStringLiteral("<mucroom xmlns=\"http://svc.test/protocol/xmpp/iq/mucroom#updatenew\">")));

		Xmpp::GroupEditPhotoIq photo(QStringLiteral("g_1"), QString());
		const auto photoReq = QRegularExpression(QStringLiteral("<req>([^<]*)</req>")).match(xmlOf(photo)).captured(1);
		protobuf::MucRoomSetPropertiesRequest photoRequest;
		QVERIFY(protobuf::parsePayloadText(photoReq.toLatin1(), photoRequest));
		// A null photo address still marks the field as present, so the request says "empty" and
		// not "unchanged".
		QVERIFY(photoRequest.has_avatarurl());
	}

	void groupPropertyAnswers_data() {
		QTest::addColumn<QString>("reply");
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("info");
		protobuf::MucRoomSetPropertiesResponse seven;
		seven.mutable_result()->set_return_code(7);
		seven.mutable_result()->set_description("busy");
		protobuf::MucRoomSetPropertiesResponse large;
		// 0x80000001 is 2147483649, two above the largest 32-bit int. The row expects it to come
		// back as the int with the same bits, -2147483647.
		large.mutable_result()->set_return_code(0x80000001U);
		// Setting the description to an empty string keeps it present, and the expected info is
		// empty too.
		large.mutable_result()->set_description("");
		QTest::newRow("code and text") << QStringLiteral("<iq xmlns='jabber:client' type='result'><mucroom><result>%1</result></mucroom></iq>").arg(base64Of(seven))
			<< 7 << "busy";
		QTest::newRow("large code") << QStringLiteral("<iq xmlns='jabber:client' type='result'><mucroom><result>%1</result></mucroom></iq>").arg(base64Of(large))
			<< int(0x80000001U) << "";
		// A result without a child element counts as a failure: the code is -1 and the info is the
		// literal text lng_server_error.
		QTest::newRow("no answer element") << QStringLiteral("<iq xmlns='jabber:client' type='result'/>") << -1 << "lng_server_error";
		// An error answer takes its code and text from the JSON in the error element, as the
		// membership requests do.
		QTest::newRow("error json") << QStringLiteral("<iq xmlns='jabber:client' type='error'><error><text>{\"description\":\"no\",\"return_code\":403}</text></error></iq>")
			<< 403 << "no";
	}

	void groupPropertyAnswers() {
		QFETCH(QString, reply);
		QFETCH(int, code);
		QFETCH(QString, info);
		auto iq = answered(std::make_unique<Xmpp::GroupPublicSwitchIq>(QStringLiteral("g"), true), reply);
		QCOMPARE(iq->resultCode(), code);
		QCOMPARE(iq->resultInfo(), info);
		// The switch value belongs to the request and survives the answer, including the failing
		// rows, so the caller can still see what was asked for.
		QVERIFY(iq->publicSwitch());
	}

	void userAnswers() {
		auto settings = std::make_unique<Xmpp::UserSettingsIq>();
		// The type has to be set before parsing, because it decides how the answer is read: for a
		// set the result is plain text, for a get it is JSON.
		settings->setType(XcIq::Set);
		settings->parse(domOf(QStringLiteral("<iq xmlns='jabber:client' type='result'><userproperties><result>ok</result><versioncode>42</versioncode></userproperties></iq>")));
		QCOMPARE(settings->resultText(), QStringLiteral("ok"));
		// The version is read from an element beside "result", not from inside it.
		QCOMPARE(settings->versionCode(), quint64(42));

		auto query = std::make_unique<Xmpp::UserSettingsIq>();
		// The setting stored here stands for a key the caller asks about; it must be gone after
		// the answer.
		query->setSetting(QStringLiteral("asked"), QStringLiteral("on"));
		query->parse(domOf(QStringLiteral("<iq xmlns='jabber:client' type='result'><userproperties><result>[1]</result></userproperties></iq>")));
		QVERIFY(query->settings().isEmpty()); // not an object: everything goes, the keys asked for too

		auto join = answered(std::make_unique<Xmpp::joinAllGroupIq>(), QStringLiteral("<iq xmlns='jabber:client' type='result'/>"));
		// Joining depends on the type of the answer alone; an empty result is enough for success.
		QVERIFY(join->joined());
		auto joinFailed = answered(std::make_unique<Xmpp::joinAllGroupIq>(), QStringLiteral("<iq xmlns='jabber:client' type='error'/>"));
		QVERIFY(!joinFailed->joined());

		auto pushStates = std::make_unique<Xmpp::PushStateIq>();
		pushStates->parse(domOf(QStringLiteral("<iq xmlns='jabber:client' type='result'><pushstatus><result>"
			"[{\"jid\":\"a@x\",\"pushstatus\":\"open\"},{\"jid\":\"b@x\",\"pushstatus\":\"OPEN\"}]</result></pushstatus></iq>")));
		// Only the exact lower-case "open" counts as on, so "OPEN" gives false. The peer is still
		// listed with that value.
		QCOMPARE(pushStates->pushStates(), (QMap<QString, bool>{ { "a@x", true }, { "b@x", false } }));

		// Each listed peer's properties, without its name, replace what the peer held.
		auto peerSettings = std::make_unique<Xmpp::PeerSettingsIq>();
		// The old remark is there to show that the answer replaces a peer's properties as a whole
		// and does not merge into them: only the alias is left afterwards.
		peerSettings->setPeerProperties({ { QStringLiteral("u1"), { { QStringLiteral("remark"), QStringLiteral("old") } } } });
		peerSettings->parse(domOf(QStringLiteral("<iq xmlns='jabber:client' type='result'><userexproperties><result>"
			"[{\"name\":\"u1\",\"alias\":\"Bo\"},{\"name\":\"u2\",\"alias\":\"Al\"}]</result></userexproperties></iq>")));
		QCOMPARE(peerSettings->peerProperties(), (QMap<QString, QVariantMap>{
			{ "u1", { { "alias", "Bo" } } }, { "u2", { { "alias", "Al" } } } }));
		auto peerSetting = std::make_unique<Xmpp::PeerSettingsIq>();
		// As with the user settings, a set reads its answer as plain text, so "ok" is kept
		// although it is not JSON.
		peerSetting->setType(XcIq::Set);
		peerSetting->parse(domOf(QStringLiteral("<iq xmlns='jabber:client' type='result'><userexproperties><result>ok</result>"
			"</userexproperties></iq>")));
		QCOMPARE(peerSetting->resultText(), QStringLiteral("ok"));
	}

	void sessionAnswers() {
		auto sync = answered(std::make_unique<Xmpp::SyncConfigIQ>(QStringLiteral("UkVR"), 1),
			QStringLiteral("<iq xmlns='jabber:client' type='result'><allinfosync><result>UkVT</result></allinfosync></iq>"));
		// The payload goes to syncResult() and the general resultText() stays empty, so callers
		// must ask the right one.
		QCOMPARE(sync->syncResult(), QStringLiteral("UkVT"));
		QVERIFY(sync->resultText().isEmpty());
		QCOMPARE(sync->fullSync(), 1);

		auto carrier = std::make_unique<Xmpp::ChatMsgReqeustIq>(QStringLiteral("UkVR"));
		carrier->setType(XcIq::Set);
		carrier->parse(domOf(QStringLiteral("<iq xmlns='jabber:client' type='result'><sessionmessage><result>X</result></sessionmessage></iq>")));
		QVERIFY(carrier->resultText().isEmpty()); // a set carrier ignores its answer
		// The payload written after the answer is still the one given to the constructor; the "X"
		// of the answer has not replaced it.
		QVERIFY(xmlOf(*carrier).contains(QStringLiteral("<req>UkVR</req>")));

		auto errorAnswer = answered(std::make_unique<Xmpp::CleanSessionUnreadIq>(QStringLiteral("x")),
			QStringLiteral("<iq xmlns='jabber:client' type='error'><error><text>bad</text></error></iq>"));
		// The error's text is not passed off as a result, so an empty resultText() can also mean
		// failure.
		QVERIFY(errorAnswer->resultText().isEmpty());

		// The answer is looked up by the name muchistory, which is not the name the request is
		// sent under. The first child has the request's name and must be skipped, unlike in the
		// protobuf requests, which take the first child whatever it is called.
		auto history = answered(std::make_unique<Xmpp::GroupMessagesIq>(QStringLiteral("g"), QStringList{ QStringLiteral("1") }),
			QStringLiteral("<iq xmlns='jabber:client' type='result'><muchistorymessages><result>wrong</result></muchistorymessages>"
				"<muchistory><result>right</result></muchistory></iq>"));
		QCOMPARE(history->resultText(), QStringLiteral("right"));
	}

	// The creator is the text before the first underscore. The time is given only when there is
	// exactly one underscore: "a_b" gives "b", while "a_b_c" and "a__b" give an empty time.
	void groupIdsAndSwitches_data() {
		QTest::addColumn<QString>("id");
		QTest::addColumn<QString>("creator");
		QTest::addColumn<QString>("createTime");
		QTest::newRow("a_b") << "a_b" << "a" << "b";
		QTest::newRow("no underscore") << "abc" << "abc" << "";
		QTest::newRow("two underscores") << "a_b_c" << "a" << "";
		QTest::newRow("adjacent") << "a__b" << "a" << "";
		QTest::newRow("leading") << "_b" << "" << "b";
		QTest::newRow("trailing") << "a_" << "a" << "";
		QTest::newRow("lone") << "_" << "" << "";
		QTest::newRow("empty") << "" << "" << "";
	}

	void groupIdsAndSwitches() {
		QFETCH(QString, id);
		QFETCH(QString, creator);
		QFETCH(QString, createTime);
		QCOMPARE(Xmpp::groupIdCreator(id), creator);
		const auto time = Xmpp::groupIdCreateTime(id);
		QCOMPARE(time, createTime);
		// QCOMPARE treats null and empty alike, so the rule that the time is never null needs a
		// check of its own.
		QVERIFY(!time.isNull());
		// The match is exact: no other case, no surrounding spaces and no synonyms such as "1" or
		// "yes". A null string is false as well.
		QVERIFY(Xmpp::isTrueText(QStringLiteral("true")));
		for (const auto &text : { "True", "TRUE", " true", "true ", "1", "yes", "false", "" }) {
			QVERIFY(!Xmpp::isTrueText(QString::fromLatin1(text)));
		}
		QVERIFY(!Xmpp::isTrueText(QString()));
	}
};

// Runs the slots with a core application only, so no display is needed. The moc file has to be
// included because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(ServiceIqsTest)
#include "tst_serviceiqs.moc"
