/*
 * Checks how an attachment is written to and read from JSON, how the deployment file is loaded,
 * and how addresses and ids are taken apart. The attachment tests share three helpers: one fills a
 * sample, one compares two attachments field by field, and one reads JSON over the filled sample
 * so that leftovers show. The deployment tests write real files into a temporary folder and look
 * at state that belongs to the whole process, so their order matters and the second of them puts
 * back what it changed.
 */
#include "xmppdeployment.h"
#include "testsupport.h"
#include "vorin.h"
#include "xmppattachment.h"
#include "xmppctrlmessages.h"
#include "xmppmessages.h"
#include "xmpputils.h"

#include "core/settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using Xmpp::Attachment;

namespace {

// Sets each field that same() compares. The negative height shows a lost sign, and the size of
// 5000000000 shows a value cut to 32 bits. A field added to Attachment belongs both here and in
// same(), or the round trip cannot notice its loss.
Attachment filled() {
	Attachment a;
	a.srcUri = "src";
	a.thumbUri = "thumb";
	a.originUri = "origin";
	a.key = "k1";
	a.thumbKey = "k2";
	a.originKey = "k3";
	a.width = 640;
	a.height = -480;
	a.audioLength = 12;
	a.size = 5000000000LL;
	a.thumbSize = 3;
	a.originSize = 4;
	a.antiShot = true;
	a.originTextLen = 9;
	a.noshotEffect = "fx";
	a.mimeType = "image/png";
	a.aTitle = QString::fromUtf8("标题");
	a.aImgUrl = "img";
	a.aDesc = "desc";
	a.aUrl = "url";
	a.rMsgContent = "quoted";
	a.rMsgType = 3;
	a.rMsgSrc = "u7";
	a.rMsgUid = "uid";
	a.rMsgEncryptHead = "{\"otkIndex\":1}";
	a.encryptHead = "{\"otkIndex\":2}";
	return a;
}

// With heads false the two encryption heads are left out, since the wire reader treats them
// differently from the other fields.
bool same(const Attachment &a, const Attachment &b, bool heads) {
	return a.srcUri == b.srcUri && a.thumbUri == b.thumbUri && a.originUri == b.originUri && a.key == b.key
		&& a.thumbKey == b.thumbKey && a.originKey == b.originKey && a.width == b.width && a.height == b.height
		&& a.audioLength == b.audioLength && a.size == b.size && a.thumbSize == b.thumbSize
		&& a.originSize == b.originSize && a.antiShot == b.antiShot && a.originTextLen == b.originTextLen
		&& a.noshotEffect == b.noshotEffect && a.mimeType == b.mimeType && a.aTitle == b.aTitle
		&& a.aImgUrl == b.aImgUrl && a.aDesc == b.aDesc && a.aUrl == b.aUrl && a.rMsgContent == b.rMsgContent
		&& a.rMsgType == b.rMsgType && a.rMsgSrc == b.rMsgSrc && a.rMsgUid == b.rMsgUid
		&& (!heads || (a.rMsgEncryptHead == b.rMsgEncryptHead && a.encryptHead == b.encryptHead));
}

// Reads over a filled attachment, not an empty one, so a member missing from the JSON must be
// reset to pass: after {"width":70000} the size has to be 0 and no longer 5000000000.
Attachment read(const QByteArray &json) {
	Attachment a = filled();
	a.fromJson(QString::fromUtf8(json));
	return a;
}

} // namespace

class AttachmentTest : public QObject {
	Q_OBJECT

private slots:
	void forms() {
		const Attachment a = filled();
		const QJsonObject wire = QJsonDocument::fromJson(a.toJson().toUtf8()).object();
		const QJsonObject full = QJsonDocument::fromJson(a.toFullJson().toUtf8()).object();
		QCOMPARE(wire.size(), 26);
		// The full form has two members more than the wire form: the two heads, which the wire
		// form must not carry.
		QCOMPARE(full.size(), 28);
		QVERIFY(!wire.contains("rMsgEncryptHead") && !wire.contains("encryptHead"));
		// The values of key and thumbKey also go out under the names hash and thumbHash.
		QCOMPARE(wire["hash"].toString(), QString("k1"));
		QCOMPARE(wire["thumbHash"].toString(), QString("k2"));
		QCOMPARE(wire["antiShot"], QJsonValue(true));
		// The JSON is written compactly. This check works only while no value in filled() contains
		// a space.
		QVERIFY(!a.toJson().contains(' '));

		Attachment back;
		// The target starts out empty, so whatever matches came through the JSON, the heads
		// included.
		QVERIFY(back.fromFullJson(a.toFullJson()));
		QVERIFY(same(a, back, true));

		// The wire reader takes the quoted head but leaves the attachment's own head alone.
		Attachment wireRead;
		wireRead.encryptHead = "kept";
		wireRead.fromJson(a.toFullJson());
		QCOMPARE(wireRead.rMsgEncryptHead, a.rMsgEncryptHead);
		QCOMPARE(wireRead.encryptHead, QString("kept"));
	}

	void lenientNumbers_data() {
		QTest::addColumn<QByteArray>("json");
		QTest::addColumn<int>("width");
		QTest::addColumn<qint64>("size");
		QTest::addColumn<int>("rMsgType");
		QTest::newRow("numbers") << QByteArray(R"({"width":640,"size":10,"rMsgType":3})") << 640 << qint64(10) << 3;
		// Width and size are also taken from strings, but a quoted rMsgType is not and reads as 0.
		QTest::newRow("strings") << QByteArray(R"({"width":"640","size":"10","rMsgType":"3"})") << 640 << qint64(10) << 0;
		// Width keeps the low 16 bits: 70000 - 65536 = 4464.
		QTest::newRow("16-bit wrap") << QByteArray(R"({"width":70000})") << 4464 << qint64(0) << 0;
		// The 16 bits are signed, so 40000 comes out as 40000 - 65536 = -25536.
		QTest::newRow("16-bit sign") << QByteArray(R"({"width":40000})") << -25536 << qint64(0) << 0;
		// A fraction is not cut to its whole part: 12.5 gives 0, not 12.
		QTest::newRow("fraction") << QByteArray(R"({"width":12.5,"size":1.5})") << 0 << qint64(0) << 0;
		QTest::newRow("large size") << QByteArray(R"({"size":"3000000000"})") << 0 << qint64(3000000000LL) << 0;
		QTest::newRow("large size number") << QByteArray(R"({"size":5000000000})") << 0 << qint64(5000000000LL) << 0;
		QTest::newRow("not a number") << QByteArray(R"({"width":"wide","size":true})") << 0 << qint64(0) << 0;
	}
	void lenientNumbers() {
		QFETCH(QByteArray, json);
		QFETCH(int, width);
		QFETCH(qint64, size);
		QFETCH(int, rMsgType);
		const Attachment a = read(json);
		// The field is narrower than the int column, and QCOMPARE wants both sides of one type,
		// hence the cast.
		QCOMPARE(int(a.width), width);
		QCOMPARE(a.size, size);
		QCOMPARE(int(a.rMsgType), rMsgType);
	}

	void flagsAndKeys() {
		QCOMPARE(read(R"({"antiShot":"true"})").antiShot, true);
		QCOMPARE(read(R"({"antiShot":true})").antiShot, true);
		// Only true and the string "true" switch the flag on. The sample starts with it on, so a
		// false here shows that the reader cleared it.
		QCOMPARE(read(R"({"antiShot":"yes"})").antiShot, false);
		QCOMPARE(read(R"({"antiShot":1})").antiShot, false);
		// When both names are present, key wins over hash. The numeric thumbKey gives an empty
		// string, neither "7" nor the sample's "k2".
		const Attachment keyed = read(R"({"key":"real","hash":"other","thumbKey":7})");
		QCOMPARE(keyed.key, QString("real"));
		QCOMPARE(keyed.thumbKey, QString()); // not a string
	}

	// Malformed text resets every field it reads.
	void malformedResets() {
		// Four ways to fail: no text, valid JSON that is not an object, no JSON at all, and an
		// object cut short.
		for (const char *text : { "", "[]", "not json", "{" }) {
			const Attachment a = read(text);
			// The heads are compared separately below because they part ways: the quoted one is
			// reset, while the attachment's own keeps the sample's value.
			QVERIFY2(same(a, Attachment(), false), text);
			QCOMPARE(a.rMsgEncryptHead, QString());
			QCOMPARE(a.encryptHead, filled().encryptHead);
		}
	}

	// Kinds without a name of their own, such as 0, 6 and 12, fall back to "text"; 12 lies just
	// past the last named one. The hash's iteration order does not matter, as each turn uses a
	// fresh attachment.
	void quotedKindNames() {
		const QHash<int, QString> names {
			{ 0, "text" }, { 1, "text" }, { 2, "audio" }, { 3, "image" }, { 4, "video" }, { 5, "file" },
			{ 6, "text" }, { 7, "card" }, { 8, "muc_vote" }, { 9, "muc_review" }, { 10, "articles" },
			{ 11, "webpage" }, { 12, "text" },
		};
		for (auto it = names.begin(); it != names.end(); ++it) {
			Attachment a;
			a.rMsgType = qint16(it.key());
			QCOMPARE(a.rMsgTypeName(), it.value());
		}
	}

	void deploymentConfiguration() {
		TestSupport::TempDir dir;
		// Returns the path so that a call can sit inside the load call. The file is closed, and so
		// flushed, when the lambda ends, before the loader opens it.
		const auto write = [&](const QByteArray &text) {
			QFile file(dir.filePath("deployment.json"));
			file.open(QIODevice::WriteOnly);
			file.write(text);
			return dir.filePath("deployment.json");
		};
		// Holds only while nothing in this process has loaded a key. Qt Test runs the slots in the
		// order they are declared, so a test that loads one must not be placed above this.
		QVERIFY(!Pexi::hasDataBlockKey());
		QVERIFY(!Xmpp::loadDeploymentConfig(dir.filePath("missing.json")));
		QVERIFY(!Xmpp::loadDeploymentConfig(write("[]")));
		// The key and the vector are too short here, and the namespace beside them is valid; the
		// checks below show that it is not applied either.
		QVERIFY(!Xmpp::loadDeploymentConfig(write(R"({"dataBlockKey":"00ff","dataBlockIv":"00","propertiesNamespace":"urn:x"})")));
		QVERIFY(!Pexi::hasDataBlockKey());
		QVERIFY(Xmpp::messagePropertiesNamespace().isEmpty());
		// The accepted sizes are 64 hex digits for the key, which is 32 bytes, and 32 digits for
		// the vector, which is 16.
		QVERIFY(Xmpp::loadDeploymentConfig(write("{\"dataBlockKey\":\"" + QByteArray(64, 'a') + "\",\"dataBlockIv\":\""
			+ QByteArray(32, 'b') + "\",\"propertiesNamespace\":\"urn:props\",\"serviceNamespacePrefix\":\"urn:svc\"}")));
		QVERIFY(Pexi::hasDataBlockKey());
		QCOMPARE(Xmpp::messagePropertiesNamespace(), QString("urn:props"));
		QCOMPARE(Xmpp::serviceNamespacePrefix(), QString("urn:svc"));
	}

	// One reader, one store: the members of the file, the session's and the crypto's alike, land in
	// the same store; a refused file changes none of them; the file beside the program is read once
	// and again only when it changed.
	void oneReaderOneStore() {
		QVERIFY(Xmpp::defaultDeployment().trustedCertificates.isEmpty());
		// The deployment values are shared by the process, so they are kept here and set again at
		// the end, together with the program folder.
		const auto saved = Xmpp::deployment();
		TestSupport::TempDir dir;
		cSetExeDir(dir.path() + "/");
		// QVERIFY leaves the enclosing function with a plain return, so this lambda can return
		// nothing, and a failed open ends the lambda, not the test.
		const auto write = [&](const QByteArray &text) {
			QFile file(dir.filePath("deployment.json"));
			QVERIFY(file.open(QIODevice::WriteOnly));
			file.write(text);
		};
		write(R"({"saslSignatureKey":"sig-1","reachabilityHost":"probe.example","serviceNamespacePrefix":"urn:one",
			"tenantHosts":{"acme":"discovery.acme.example"}})");
		QVERIFY(Xmpp::loadDeploymentBesideProgram());
		// This is a copy, which later loads do not change; that is why the check after the refused
		// file calls deployment() again.
		auto values = Xmpp::deployment();
		QCOMPARE(values.saslSignatureKey, QString("sig-1"));
		QCOMPARE(Xmpp::saslSignatureKey(), QString("sig-1"));
		QCOMPARE(values.reachabilityHost, QString("probe.example"));
		QCOMPARE(values.tenantHosts.value("acme"), QString("discovery.acme.example"));
		QCOMPARE(Xmpp::serviceNamespacePrefix(), QString("urn:one"));

		// Unchanged: not read again, so a value set meanwhile stays.
		Xmpp::setSaslSignatureKey("set-by-test");
		// An unchanged file still counts as success, though nothing is read.
		QVERIFY(Xmpp::loadDeploymentBesideProgram());
		QCOMPARE(Xmpp::saslSignatureKey(), QString("set-by-test"));

		// A refused file (a key of the wrong size) applies none of its members.
		write(R"({"dataBlockKey":"00","dataBlockIv":"00","saslSignatureKey":"sig-2","reachabilityHost":"other.example"})");
		QVERIFY(!Xmpp::loadDeploymentBesideProgram());
		QCOMPARE(Xmpp::saslSignatureKey(), QString("set-by-test"));
		QCOMPARE(Xmpp::deployment().reachabilityHost, QString("probe.example"));
		Xmpp::setDeployment(saved);
		cSetExeDir(QString());
	}

	void addressFunctions() {
		QCOMPARE(Xmpp::userFromJid("u1@example.org/res"), QString("u1"));
		// Without the separator these helpers give back the whole input, not an empty string; the
		// same holds for firstDotPart(), resourceFromJid() and bindingIdPrefix() below.
		QCOMPARE(Xmpp::userFromJid("plain"), QString("plain"));
		QCOMPARE(Xmpp::firstDotPart("customerservice.example.org"), QString("customerservice"));
		QCOMPARE(Xmpp::firstDotPart("nodot"), QString("nodot"));
		QCOMPARE(Xmpp::resourceFromJid("u3_15@conference.example.org/u7"), QString("u7"));
		QCOMPARE(Xmpp::resourceFromJid("noslash"), QString("noslash"));
		QCOMPARE(Xmpp::bindingIdPrefix(QString()), QString());
		QCOMPARE(Xmpp::bindingIdPrefix("pexi.sw_123"), QString("pexi.sw"));
		QCOMPARE(Xmpp::bindingIdPrefix("pexi.bt"), QString("pexi.bt"));
		// A user id is a lowercase "u" followed by ASCII digits only, and the digits may be
		// absent. The trailing newline below matters because a pattern ending in "$" can match
		// just before one.
		QVERIFY(Xmpp::isUserId("u12") && Xmpp::isUserId("u") && !Xmpp::isUserId("u12_3") && !Xmpp::isUserId("xu1"));
		QVERIFY(!Xmpp::isUserId(QString()) && !Xmpp::isUserId("U12") && !Xmpp::isUserId("u12 ") && !Xmpp::isUserId("u1\n"));
		// QChar::isDigit() would accept this character, so the check has to compare with '0' to
		// '9'.
		QVERIFY(!Xmpp::isUserId(QString::fromUtf8("u\xd9\xa1"))); // a digit, not an ASCII one
		// A room id is a user id, one underscore and more digits. Either run of digits may be
		// empty, so "u_" passes, while a second underscore or a letter after it does not.
		QVERIFY(Xmpp::isGroupRoomId("u12_3") && !Xmpp::isGroupRoomId("u12") && !Xmpp::isGroupRoomId("u1_2_3"));
		QVERIFY(Xmpp::isGroupRoomId("u_") && Xmpp::isGroupRoomId("u1_") && !Xmpp::isGroupRoomId("_1")
			&& !Xmpp::isGroupRoomId("x1_2") && !Xmpp::isGroupRoomId("u1_2a") && !Xmpp::isGroupRoomId(QString()));
		// 36 characters are 32 hex digits and 4 hyphens, so the form without braces; QUuid's
		// default text has 38.
		QCOMPARE(Xmpp::generateUuid().size(), 36);
		QVERIFY(Xmpp::generateUuid() != Xmpp::generateUuid());
		QCOMPARE(listToString({ "u1", "u2" }), QString("[u1, u2]"));
		QCOMPARE(listToString({}), QString("[]"));
	}
};

QTEST_GUILESS_MAIN(AttachmentTest)
#include "tst_xmppattachment.moc"
