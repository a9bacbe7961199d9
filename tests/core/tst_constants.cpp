/*
 * Compares built storage keys, fixed constants and request paths with literal text, so a changed
 * spelling fails here before it reaches stored data or a peer. The key checks are data-driven:
 * keys_data() calls the builders while it fills its table, and keys() then compares each result
 * with its expected text. The other slots read the constants directly. No state is shared between
 * slots, so their order does not matter.
 */
#include "core/app_server_paths.h"
#include "core/constants.h"

#include <QtTest>

// Storage keys and the spellings that peers and stored data rely on.
class ConstantsTest : public QObject {
	Q_OBJECT

private slots:
	// Expected values are plain literals because QTest stores a streamed const char* as a QString,
	// the type both columns declare.
	void keys_data() {
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("expected");

		QTest::newRow("user property") << userPropertyKey("u12", "nickname") << "user:u12:nickname";
		QTest::newRow("group property") << groupPropertyKey("g1", "subject") << "group:g1:subject";
		QTest::newRow("group member") << groupMemberLastMessageKey("g1", "u2") << "group:g1:member:u2:last_message";
		QTest::newRow("channel property") << channelPropertyKey("c1", "name") << "channel:c1:name";
		QTest::newRow("bot property") << botPropertyKey("b1", "name") << "bot:b1:name";
		QTest::newRow("message property") << messagePropertyKey("m-1", "body") << "message:m-1:body";
		// The number goes in as plain decimal, so keys do not sort by number as text:
		// "message:peer:u12:1000" comes before "message:peer:u12:305".
		QTest::newRow("sequence number unpadded") << messagePeerSeqKey("u12", 305) << "message:peer:u12:305";
		// This is 2^53 + 1, which a double cannot hold: a detour through one would end the key in
		// 992 instead of 993.
		QTest::newRow("large sequence number") << messagePeerSeqKey("u12", 9007199254740993LL)
			<< "message:peer:u12:9007199254740993";
		QTest::newRow("sync version") << syncVersionKey("alice@example.com") << "sync:version:alice@example.com";
		QTest::newRow("sync format version") << syncDbVersionKey("alice@example.com")
			<< "sync:db:version:alice@example.com";
		QTest::newRow("topic list") << topicListOwnerKey("u1") << "topic:list:owner:u1";
		QTest::newRow("topic property") << topicPropertyKey("t1", "title") << "topic:t1:title";
		QTest::newRow("topic with") << topicWithKey("t1", "u2", "x") << "topic:t1:with:u2:x";
		QTest::newRow("topic msg") << topicMsgKey("t1", "m2", "x") << "topic:t1:msg:m2:x";
		QTest::newRow("group top message") << groupLastTopMsgKey("g1") << "group:lasttop:msg:g1";
		QTest::newRow("user settings") << userSettingsKey("alice@example.com") << "user:settings:alice@example.com";

		// An id holding a placeholder must not reach into the next part.
		QTest::newRow("id holding %2") << messagePropertyKey("evil%2", "body") << "message:evil%2:body";
		// Filling the parts one after another would break this row: "user:%1:%2" would become
		// "user:a%1b:%2", and "x" would then land inside the id as "user:axb:%2". Text already
		// inserted must not be searched for placeholders again.
		QTest::newRow("id holding %1") << userPropertyKey("a%1b", "x") << "user:a%1b:x";
		QTest::newRow("property holding %1") << groupPropertyKey("g", "%1%2") << "group:g:%1%2";
		QTest::newRow("three parts") << topicWithKey("%3", "%2", "%1") << "topic:%3:with:%2:%1";
		// Empty parts keep their separators, so the number of colons does not depend on the
		// values.
		QTest::newRow("empty parts") << userPropertyKey(QString(), QString()) << "user::";
		// A placeholder without a matching part stays in the key as written; it is neither dropped
		// nor an error.
		QTest::newRow("generic builder, missing part") << storageKey("a:%1:%2", { "x" }) << "a:x:%2";
		// A percent sign counts as a placeholder only before a number: here the first stands
		// before a colon and the last ends the text, so both are kept.
		QTest::newRow("generic builder, lone percent") << storageKey("100%:%1%", { "x" }) << "100%:x%";
		// Parts are numbered from 1, which leaves %0 as ordinary text.
		QTest::newRow("generic builder, %0") << storageKey("%0:%1", { "x" }) << "%0:x";
	}

	void keys() {
		QFETCH(QString, key);
		QFETCH(QString, expected);
		QCOMPARE(key, expected);
	}

	void fixedKeys() {
		QCOMPARE(kDbVersionKey, QStringLiteral("pexi:db:version"));
		QCOMPARE(kDbVersionValue, QStringLiteral("2"));
		QCOMPARE(kUpgradeSyncFlagKey, QStringLiteral("upgrade:sync:flag"));
		QCOMPARE(kPeerSortedKey, QStringLiteral("peer:sorted"));
		QCOMPARE(kSyncDbVersion, 20218);
	}

	void spellings() {
		// Values that differ only in case are different constants.
		QVERIFY(kGenderMale != kGenderMaleCapital);
		QVERIFY(kGenderFemale != kGenderFemaleCapital);
		QCOMPARE(kGenderMaleCapital, QStringLiteral("Male"));
		// Values that occur twice compare equal.
		QCOMPARE(kSwitchOn, kUserSwitchOn);
		// Each pair is declared under two names; editing one without the other fails here.
		QCOMPARE(kSwitchClose, kAppLockClose);
		QCOMPARE(kVCardScreenshotPunish, kGroupKeyScreenshotPunish);
		QCOMPARE(kUploadSize, kAttachSize);
		QCOMPARE(kDefaultXmppServerIp, kDefaultXmppServerDomain);
		QCOMPARE(kDefaultSipServerIp, kDefaultSipServerDomain);
		// Sent and compared exactly as spelt.
		QCOMPARE(kMsgPropWithDevice, QStringLiteral("message.prop.with_divice"));
		QCOMPARE(kGroupKeyRemoteDestroySwitch, QStringLiteral("remoteDestorySwitch"));
		QCOMPARE(kSaslMechanismDesktop, QStringLiteral("NOLT-DESKTOP"));
		QCOMPARE(kSaslMechanismSignaturePwd, QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD"));
		QCOMPARE(kSettingPasscodeAuthTouchId, QStringLiteral("passcodeAuthTouchID"));
		// Only the scheme and the closing slash are fixed, not the host.
		QVERIFY(kStorageUrlPrefix.startsWith("http://") && kStorageUrlPrefix.endsWith('/'));
	}

	void appServerPaths() {
		const QStringList paths = {
			Pexi_app_server::GetDepartment, Pexi_app_server::ZurodazRedirect, Pexi_app_server::PexiLoginRequest,
			Pexi_app_server::QuellmarkSSOLogin, Pexi_app_server::KetrovaSSOLogin, Pexi_app_server::PretoxaSSOLogin,
			Pexi_app_server::LogCollectResult, Pexi_app_server::DiscoveryServer, Pexi_app_server::ResetPasswordRequest,
			Pexi_app_server::ResetPasswordSubmit, Pexi_app_server::RegisterUser, Pexi_app_server::RegisterVerifySMSCode,
			Pexi_app_server::ParseUrlContent, Pexi_app_server::GetQRCode, Pexi_app_server::ChannelArticleUrl,
			Pexi_app_server::AppUpgrade, Pexi_app_server::ShareParty, Pexi_app_server::Ldap,
		};
		// The set drops duplicates, so two equal paths among the 18 listed would give 17. A path
		// added to the list needs this number raised too.
		QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 18);
		for (const auto &path : paths) {
			// One slash between host and path; only the token platform's path ends with one.
			QVERIFY2(path.startsWith('/') && !path.startsWith("//"), qPrintable(path));
			// Comparing two booleans checks both directions: PretoxaSSOLogin must end with a
			// slash, and a path that differs from it must not.
			QCOMPARE(path.endsWith('/'), path == Pexi_app_server::PretoxaSSOLogin);
		}
		// These two are fixed letter for letter; the rest of the list is checked for shape and
		// distinctness.
		QCOMPARE(Pexi_app_server::PexiLoginRequest, QStringLiteral("/app/desktopLogin"));
		QCOMPARE(Pexi_app_server::AppUpgrade, QStringLiteral("/app/firmware/upgrade"));
	}
};

// Supplies a main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(ConstantsTest)
#include "tst_constants.moc"
