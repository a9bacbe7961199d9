/*
 * Drives the four peer record classes and their helpers end to end against a real store that a
 * fixture opens anew for each test run. The usual path is to set values on one record, look at the
 * raw stored values by key, then load a second record with the same id and compare. Server
 * messages, JSON and other records are also fed to the parse() overloads to pin down which fields
 * they overwrite, clear or keep. Pictures, keys and settings live in shared objects (the fixture's
 * images, the key store, the settings cache), so several tests first plant a marker there and then
 * check whether it was touched. Signal spies count changes, which makes the order of calls before
 * each count part of the test.
 */
#include "core/constants.h"
#include "pexichat.pb.h"
#include "protobuf/channelpayloads.h"
#include "protobuf/payloadcodec.h"
#include "storefixture.h"
#include "xmpppeerfields.h"
#include "xmppusersettings.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Xmpp;

namespace {

using Values = QList<QPair<QByteArray, QVariant>>;

// The kind strings are those of the data tables. Whatever is not one of the first three becomes a
// Bot, so a misspelt kind in a new row builds a bot instead of stopping.
std::unique_ptr<Peer> makePeer(const QString &kind, const QString &id) {
	if (kind == "user") {
		return std::make_unique<User>(id);
	} else if (kind == "group") {
		return std::make_unique<Group>(id);
	} else if (kind == "channel") {
		return std::make_unique<Channel>(id);
	}
	return std::make_unique<Bot>(id);
}

// Every stored property name of a record, from its meta-object (index 2 on).
QStringList storedNames(const QObject &object) {
	QStringList names;
	const QMetaObject *meta = object.metaObject();
	// Index 0 is QObject's own objectName, and starting at 2 skips one more property that is not
	// stored. Inherited properties come before those of the derived class, so the result follows
	// declaration order from the base down.
	for (int i = 2; i < meta->propertyCount(); ++i) {
		names.append(QString::fromLatin1(meta->property(i).name()));
	}
	return names;
}

// An empty entry in oneTime still adds a key message with empty bytes, so positions are kept: {
// "o0", "", "o2" } leaves o2 at index 2.
QByteArray publicBundle(const QByteArray &identity, const QByteArray &signedKey, const QList<QByteArray> &oneTime) {
	protobuf::E2EKeysPublicBundle bundle;
	bundle.mutable_identitykey()->set_publickey(identity.toStdString());
	bundle.mutable_signedkey()->set_publickey(signedKey.toStdString());
	for (const QByteArray &key : oneTime) {
		bundle.add_onetimeprekeys()->set_publickey(key.toStdString());
	}
	return protobuf::serializeToBase64(bundle);
}

// Key bytes are readable text made from the seed, so a test can name what it expects: seed "g"
// with two one-time keys gives g-ip, g-is, g-sp, g-ss, then g-op0, g-os0, g-op1 and g-os1. Equal
// arguments give equal bundles, which the copy test relies on.
QByteArray privateBundle(const QByteArray &seed, int oneTime) {
	protobuf::E2EKeysPrivateBundle bundle;
	bundle.mutable_identitykey()->set_publickey((seed + "-ip").toStdString());
	bundle.mutable_identitykey()->set_privatekey((seed + "-is").toStdString());
	bundle.mutable_signedkey()->set_publickey((seed + "-sp").toStdString());
	bundle.mutable_signedkey()->set_privatekey((seed + "-ss").toStdString());
	for (int i = 0; i != oneTime; ++i) {
		auto key = bundle.add_onetimeprekeys();
		key->set_publickey((seed + "-op" + QByteArray::number(i)).toStdString());
		key->set_privatekey((seed + "-os" + QByteArray::number(i)).toStdString());
	}
	return protobuf::serializeToBase64(bundle);
}

// Returns 0 for a picture that is not held as a local image. That is also the value of a
// transparent pixel, so a test must check a coloured pixel as well to know it has a drawn picture.
QRgb pixel(const PeerImagePtr &image, int x, int y) {
	const auto local = image.dynamicCast<LocalPeerImage>();
	return local ? local->image().pixel(x, y) : 0;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the matching _data slot. Records with
// the same id in one test share their stored keys, but nothing stored is meant to pass from one
// run to the next.
class PeerModelTest : public QObject {
	Q_OBJECT

private slots:
	// Runs before each test and each data row. When the check here fails, Qt Test skips the test
	// function itself, so the tests can use _fixture without looking at it again.
	void init() {
		_fixture = std::make_unique<StoreFixture>();
		QVERIFY(_fixture->isOpen());
	}
	// Destroying the fixture here lets the old store go before init() builds the next one.
	// Assigning over a live pointer would construct the new fixture while the old one still
	// exists.
	void cleanup() {
		_fixture.reset();
	}

	// Every property of every kind written through its setter comes back from a fresh record,
	// under the key "<kind>:<id>:<property>" with the stored type.
	void roundTrip_data() {
		// The values are a list of pairs and not a map because their order counts: it is compared
		// with the declaration order and is also the order in which the setters run.
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("id");
		QTest::addColumn<Values>("values");
		// One nick is null on purpose. Null and empty strings compare equal, so what the rows
		// check is that the entry itself survives.
		const QVariantMap map { { "u2", "n2" }, { "u3", QString() } };
		// Enumerations appear as int because the stored type is compared too. 5000000000 is above
		// 4294967295, so a department id cut to 32 bits would show, and 2.5 has an exact float
		// form, so it can be compared directly.
		QTest::newRow("user") << "user" << "u7" << Values {
			{ "nickname", QString::fromUtf8("张三") }, { "type", int(User::Friend) }, { "pexiId", "px7" },
			{ "alias", "" }, { "pushState", false }, { "gender", int(User::Female) }, { "remark", "r" },
			{ "location", QString::fromUtf8("北京") }, { "avatarThumb", "t" }, { "avatarSrc", "#ff0000" },
			{ "publicKey", "pk" }, { "bindingId", "pexi.bt_1" }, { "passcode", true }, { "appVer", "1.2" },
			{ "appPlt", int(User::Linux) }, { "showPhone", int(Peer::On) }, { "lastMessage", "m9" },
			{ "firstUnreadMessage", "m3" }, { "screenshotPunish", int(Peer::Off) }, { "publicSwitch", false },
			{ "department", "dept" }, { "departmentGroup", "grp" }, { "departmentID", qulonglong(5000000000ULL) },
			{ "sortNumber", 2.5f }, { "firstSeqNo", 41 }, { "keyBundle", publicBundle("i", "s", { "o" }) },
			{ "duty", "lead" }, { "labels", QStringList { "a", "b" } }, { "unreadNumber", 12 } };
		// Each boolean here is the opposite of the default checked in groupDefaults(), so a
		// property that load() skipped would be noticed. createTime is text for a group, while
		// channels and bots keep a number.
		QTest::newRow("group") << "group" << "u7_99" << Values {
			{ "nickname", "g" }, { "pexiId", "gp" }, { "createTime", "99" }, { "creator", "u7" }, { "owner", "u7" },
			{ "security", false }, { "avatar", "#00ff00" }, { "news", "n" }, { "members", QStringList { "u7", "u2" } },
			{ "focusList", QStringList { "u2" } }, { "memberNicks", map }, { "pushState", false },
			{ "voiceState", true }, { "forbiddenState", true }, { "pexiIdSearchable", false },
			{ "lastMessage", "m1" }, { "firstUnreadMessage", "m2" }, { "lastAttention", "m3" }, { "lastAT", "m4" },
			{ "memberLastMessages", QVariantMap { { "u2", "m5" } } }, { "screenshotPunish", int(Peer::On) },
			{ "groupPublicSwitchState", false }, { "memberSendTopMessage", false }, { "autoRequestAgree", true },
			{ "groupManagers", QVariantMap { { "u2", "u2" } } }, { "firstSeqNo", 7 }, { "lastReply", "m6" },
			{ "remoteDestroy", false }, { "keyBundle", privateBundle("g", 2) }, { "memberHide", true }, { "unreadNumber", 3 } };
		QTest::newRow("channel") << "channel" << "c1" << Values {
			{ "nickname", "c" }, { "pexiId", "cp" }, { "pushState", false }, { "description", "d" },
			{ "titleImgKey", "#0000ff" }, { "lastMessage", "m1" }, { "firstUnreadMessage", "m2" },
			{ "organization", "o" }, { "organizationDescription", "od" }, { "manager", "mg" },
			{ "createTime", qulonglong(1) }, { "updateTime", qulonglong(2) }, { "jsonData", "{}" }, { "firstSeqNo", 3 }, { "unreadNumber", 4 } };
		// The property name is also the last part of the storage key, so menuITemsJsonData must be
		// spelled exactly as declared, odd capitals included.
		QTest::newRow("bot") << "bot" << "bot_1" << Values {
			{ "nickname", "b" }, { "pexiId", "bp" }, { "titleImgKey", "#0000ff" }, { "description", "d" },
			{ "manager", "mg" }, { "menuITemsJsonData", "[]" }, { "pushState", false }, { "lastMessage", "m1" },
			{ "firstUnreadMessage", "m2" }, { "firstSeqNo", 4 }, { "versioncode", qulonglong(9) },
			{ "createTime", qulonglong(1) }, { "updateTime", qulonglong(2) }, { "isPublic", false }, { "unreadNumber", 5 } };
	}
	void roundTrip() {
		QFETCH(QString, kind);
		QFETCH(QString, id);
		QFETCH(Values, values);
		{
			// The writing record lives in its own block and is gone before the second one is made,
			// so what is read back can come only from the store.
			auto written = makePeer(kind, id);
			// The table names every stored property of the kind, in declaration order.
			QStringList names;
			for (const auto &entry : values) {
				names.append(QString::fromLatin1(entry.first));
			}
			// A property added to a class without a value in the table stops the test here, before
			// anything is written.
			QCOMPARE(storedNames(*written), names);
			for (const auto &entry : values) {
				// setProperty() returns false for a name that is not declared, because it then
				// makes a dynamic property instead. The check therefore also proves that the
				// declared setter was reached.
				QVERIFY(written->setProperty(entry.first.constData(), entry.second));
			}
			// The raw values are read after all setters have run, so a setter that overwrote
			// another property's key with a different type would be seen as well.
			for (const auto &entry : values) {
				const QVariant stored = StoreFixture::info(storageKey(written->keyFormat(), { id, entry.first }));
				QVERIFY2(stored.isValid(), entry.first.constData());
				QCOMPARE(stored.userType(), entry.second.userType());
			}
			// The id is already part of each key, so the name is not stored a second time.
			QVERIFY(!StoreFixture::info(storageKey(written->keyFormat(), { id, "name" })).isValid());
		}
		auto loaded = makePeer(kind, id);
		QVERIFY(loaded->load());
		// Loading must leave saving switched on, or later setters on the loaded record would
		// change memory and not the store.
		QVERIFY(loaded->autoSave);
		for (const auto &entry : values) {
			QVariant value = loaded->property(entry.first.constData());
			// For an enumeration, property() returns the enumeration's own type while the table
			// holds an int, and a comparison of the two variants needs matching types.
			if (value.userType() != entry.second.userType()) {
				value.convert(entry.second.userType()); // enumerations
			}
			QCOMPARE(value, entry.second);
		}
		// A removed record does not load any more.
		QVERIFY(loaded->remove());
		// A new record is asked because the loaded one still holds its values in memory.
		QVERIFY(!makePeer(kind, id)->load());
	}

	// The fields every kind shares, set through the base: stored among the kind's own properties,
	// and a new pexi id outdates the local search texts of the searched kinds only.
	void sharedFields_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("id");
		QTest::addColumn<bool>("searched");
		QTest::newRow("user") << "user" << "u8" << true;
		QTest::newRow("group") << "group" << "u8_5" << true;
		QTest::newRow("channel") << "channel" << "c8" << true;
		// Bots are the one kind whose new pexi id must leave the search generation as it was.
		QTest::newRow("bot") << "bot" << "bot_8" << false;
	}
	void sharedFields() {
		QFETCH(QString, kind);
		QFETCH(QString, id);
		QFETCH(bool, searched);
		{
			const auto written = makePeer(kind, id);
			Peer *peer = written.get();
			// A stored nickname marks a stored record.
			QVERIFY(peer->setProperty("nickname", "n"));
			QVERIFY(peer->pushState());
			QCOMPARE(peer->firstSeqNo(), 0);
			// Read directly before setPexiId(), so the nickname written earlier cannot be what
			// moved the counter.
			const auto generation = searchedFieldsGeneration();
			peer->setPexiId("px8");
			// Both directions are checked at once: the counter must differ for searched kinds and
			// must be equal for the bot.
			QCOMPARE(searchedFieldsGeneration() != generation, searched);
			peer->setPushState(false);
			peer->setLastMessage("m8");
			peer->setFirstUnreadMessage("m7");
			peer->setFirstSeqNo(17);
			// The writing record is still alive here, so this shows that the setter itself stores
			// the value and that no later save is needed.
			QCOMPARE(StoreFixture::info(storageKey(peer->keyFormat(), { id, "lastMessage" })).toString(), QString("m8"));
		}
		const auto loaded = makePeer(kind, id);
		QVERIFY(loaded->load());
		QCOMPARE(loaded->pexiId(), QString("px8"));
		QVERIFY(!loaded->pushState());
		QCOMPARE(loaded->lastMessage(), QString("m8"));
		QCOMPARE(loaded->firstUnreadMessage(), QString("m7"));
		QCOMPARE(loaded->firstSeqNo(), 17);
	}

	void loadRules() {
		// Nothing stored: false, nothing assigned.
		User missing("u1");
		// Switched off first so that a load() which turned saving on even without a record would
		// be caught two lines below.
		missing.autoSave = false;
		QVERIFY(!missing.load());
		QVERIFY(!missing.autoSave);
		// isNull() is stricter than isEmpty(): an empty but non-null nickname would count as a
		// stored record.
		QVERIFY(missing.nickname().isNull() && missing.pushState());

		// An empty nickname marks a stored record, a null one does not.
		QVERIFY(Local::DB::putInfoValue(userPropertyKey("u2", "nickname"), QString("")));
		User empty("u2");
		QVERIFY(empty.load());
		// The key is written here as well, so the refusal depends on the value being null and not
		// on a failed write.
		QVERIFY(Local::DB::putInfoValue(userPropertyKey("u3", "nickname"), QString()));
		QVERIFY(!User("u3").load());

		// Keys never written keep the record's own defaults, also those that are true.
		User sparse("u2");
		// Only the nickname of u2 is stored. A missing key reads as an invalid variant, which
		// converts to false, so load() has to skip such keys or pushState and publicSwitch would
		// be switched off.
		QVERIFY(sparse.load());
		QVERIFY(sparse.pushState() && sparse.publicSwitch());
		QCOMPARE(sparse.showPhone(), Peer::NoSet);
		Bot bot("bot_x");
		bot.setNickname("b");
		Bot reloaded("bot_x");
		QVERIFY(reloaded.load() && reloaded.isPublic() && reloaded.pushState());

		// No id: nothing read or written.
		User nameless("");
		// With an empty id there is nothing to tell one record's keys from another's, so both
		// calls report false.
		QVERIFY(!nameless.load());
		QVERIFY(!nameless.save());

		// save() writes every property whatever autoSave says; enumerations as integers.
		User quiet("u4");
		quiet.autoSave = false;
		quiet.setNickname("q");
		quiet.setGender(User::Female);
		// With autoSave off the setters touch memory alone, which the absent key proves before
		// save() is called.
		QVERIFY(!StoreFixture::info(userPropertyKey("u4", "nickname")).isValid());
		QVERIFY(quiet.save());
		QCOMPARE(StoreFixture::info(userPropertyKey("u4", "gender")), QVariant(int(User::Female)));
		// pushState was not set on this record, yet it is stored: save() writes the default values
		// too.
		QCOMPARE(StoreFixture::info(userPropertyKey("u4", "pushState")), QVariant(true));
	}

	// An id from the network cannot move a key: the parts go in in one pass.
	void keysFromOutsideIds() {
		User odd("x%1y%2");
		odd.setNickname("n");
		QVERIFY(StoreFixture::info("user:x%1y%2:nickname").isValid());
		// This is the key that would result if the markers inside the id were filled in as well:
		// %1 would become the id and %2 the property name, turning x%1y%2 into xx%1y%2ynickname.
		// Filling the parts in one after the other with arg() has that kind of effect.
		QVERIFY(!StoreFixture::info("user:xx%1y%2ynickname:nickname").isValid());
		User again("x%1y%2");
		QVERIFY(again.load());
		QCOMPARE(again.nickname(), QString("n"));
	}

	void peerIds_data() {
		QTest::addColumn<QString>("id");
		QTest::addColumn<QString>("kind");
		// The digits after the u may be missing altogether, so "u" is a user and "u_" a group with
		// two empty runs. Matching is case-sensitive, and names that fit no other pattern, such as
		// "u1_2_3" or "12", count as channels.
		QTest::newRow("lone u") << "u" << "user";
		QTest::newRow("user") << "u123" << "user";
		QTest::newRow("capital U") << "U12" << "channel";
		QTest::newRow("group") << "u12_34" << "group";
		QTest::newRow("group, empty runs") << "u_" << "group";
		QTest::newRow("three parts") << "u1_2_3" << "channel";
		QTest::newRow("bot") << "bot_x" << "bot";
		QTest::newRow("capital Bot") << "Bot_x" << "channel";
		// The kind "service" equals none of the four names compared in peerIds(), so this row
		// demands that all four predicates say no.
		QTest::newRow("customer service") << "customerservice" << "service";
		QTest::newRow("digits") << "12" << "channel";
	}
	void peerIds() {
		QFETCH(QString, id);
		QFETCH(QString, kind);
		// Each id goes through all four predicates, which proves that the patterns do not overlap.
		QCOMPARE(isUserPeerName(id), kind == "user");
		QCOMPARE(isGroupPeerName(id), kind == "group");
		QCOMPARE(isBotPeerName(id), kind == "bot");
		QCOMPARE(isChannelPeerName(id), kind == "channel");
	}

	void peerBase() {
		QCOMPARE(Peer::switchEnumByString("on"), Peer::On);
		QCOMPARE(Peer::switchEnumByString("off"), Peer::Off);
		// The text match is exact, and unknown text gives NoSet rather than Off. Going the other
		// way, NoSet and values outside the enumeration, such as 7, both become an empty string.
		QCOMPARE(Peer::switchEnumByString("ON"), Peer::NoSet);
		QCOMPARE(Peer::switchStringByEnum(Peer::NoSet), QString());
		QCOMPARE(Peer::switchStringByEnum(7), QString());
		QCOMPARE(Peer::switchEnumByBoolean(false), Peer::Off);

		// This id is not a user name for isUserPeerName(), but the record is still a User, so
		// asUser() goes by the class and not by the pattern of the id.
		User service("customerservice");
		QVERIFY(service.asUser() == &service && service.isCustomerService());
		User user("u2");
		QVERIFY(!user.asGroup() && !user.asChannel() && !user.asBot() && user.asUser());
		Group group("u2_3");
		QVERIFY(group.asGroup() == &group && !group.asUser());

		// The counter stops at zero. Going down from 0 stays at 0, and then up, up and down leaves
		// 1 and not 0.
		user.decreaseUnreadNumber();
		QCOMPARE(user.unreadNumber(), 0);
		user.increaseUnreadNumber();
		user.increaseUnreadNumber();
		user.decreaseUnreadNumber();
		QCOMPARE(user.unreadNumber(), 1);

		// A first photo request builds the default picture of the gender, once.
		const auto first = user.photo();
		// A user whose gender was not set gets the male picture. These comparisons are on the
		// pointers, so the second call must return the very same image object.
		QCOMPARE(first, _fixture->images->maleAvatar);
		QCOMPARE(user.photo(), first);
		User female("u3");
		// Saving is off, so the gender is used for the picture without leaving a record of u3
		// behind.
		female.autoSave = false;
		female.setGender(User::Female);
		QCOMPARE(female.photo(), _fixture->images->femaleAvatar);

		QSignalSpy profile(peerSignals(), &PeerSignals::showPeerProfileSignal);
		// The right click must be ignored. Both clicks are made before counting, so a single
		// signal proves that it came from the left button.
		user.link()->onClick(Qt::RightButton);
		user.link()->onClick(Qt::LeftButton);
		QCOMPARE(profile.count(), 1);
		QCOMPARE(profile.at(0).at(0).toString(), QString("u2"));
		QCOMPARE(user.link()->type(), QString("PeerLink"));
	}

	void userNames() {
		QSignalSpy names(peerSignals(), &PeerSignals::peerNameChanged);
		User user("u2");
		user.setNickname(QString::fromUtf8("王小明"));
		QCOMPARE(user.nickNameChars(), QString("wangxiaoming"));
		QCOMPARE(user.pinyinName(), QString("wangxiaoming"));
		QCOMPARE(names.count(), 1);
		// Arguments 1 and 2 are empty for a first nickname. Argument 2 carries the pinyin form
		// from before the change, as the last check on this spy shows: it still holds
		// "wangxiaoming" when the nickname has just been cleared.
		QCOMPARE(names.at(0).at(1).toString(), QString());
		QCOMPARE(names.at(0).at(2).toString(), QString());

		// The same value is written again but changes nothing else.
		QVERIFY(Local::DB::deleteInfoValue(userPropertyKey("u2", "nickname")));
		// The key was deleted first because a second write of an equal value over an existing key
		// could not be told from no write at all.
		user.setNickname(QString::fromUtf8("王小明"));
		QVERIFY(StoreFixture::info(userPropertyKey("u2", "nickname")).isValid());
		QCOMPARE(names.count(), 1);

		// An alias takes over the display name; an empty nickname keeps its pinyin form.
		user.setAlias("Boss");
		// The display name is the alias when there is one, and its search form is lower-cased, so
		// "Boss" gives "boss".
		QCOMPARE(user.pinyinName(), QString("boss"));
		QCOMPARE(user.aliasChars(), QString("boss"));
		user.setAlias(QString());
		user.setNickname(QString());
		QCOMPARE(user.nickNameChars(), QString("wangxiaoming"));
		// The two forms part here: nickNameChars keeps the last spelling, while pinyinName follows
		// the display name and is now empty.
		QCOMPARE(user.pinyinName(), QString());
		// Four real changes were made: the nickname set, the alias set, the alias cleared and the
		// nickname cleared. Writing the same nickname again added none.
		QCOMPARE(names.count(), 4);
		QCOMPARE(names.last().at(2).toString(), QString("wangxiaoming"));

		// A text without any spelling keeps itself, lower-cased, as display name.
		user.setNickname(QString::fromUtf8("Émile"));
		// The accented capital has no spelling here and is dropped, leaving "mile". In the next
		// case nothing would be left of the text, so the text itself is used instead of an empty
		// name.
		QCOMPARE(user.pinyinName(), QString("mile"));
		user.setNickname(QString::fromUtf8("éé"));
		QCOMPARE(user.pinyinName(), QString::fromUtf8("éé"));
	}

	void userDisplayNames_data() {
		QTest::addColumn<qulonglong>("departmentId");
		QTest::addColumn<QString>("group");
		QTest::addColumn<QString>("alias");
		QTest::addColumn<QString>("displayName");
		QTest::addColumn<QString>("organization");
		// Parts are joined with " - " and empty ones drop out together with their separator. The
		// display name is department, group, then the alias or else the nickname; the organization
		// text is department, duty, group. With department 3 and group G that gives "Sales - G -
		// nick" and "Sales - lead - G".
		QTest::newRow("nothing") << qulonglong(0) << "" << "" << "nick" << "lead";
		QTest::newRow("group and alias") << qulonglong(0) << "G" << "Al" << "G - Al" << "lead - G";
		QTest::newRow("group, no alias") << qulonglong(0) << "G" << "" << "G - nick" << "lead - G";
		QTest::newRow("known department") << qulonglong(3) << "G" << "" << "Sales - G - nick" << "Sales - lead - G";
		QTest::newRow("unknown department") << qulonglong(4) << "" << "Al" << "Al" << "lead";
	}
	void userDisplayNames() {
		QFETCH(qulonglong, departmentId);
		QFETCH(QString, group);
		QFETCH(QString, alias);
		QFETCH(QString, displayName);
		QFETCH(QString, organization);
		UpperServices services;
		// The record holds just the department's number and gets the name through this callback.
		// An id other than 3 yields an empty string, which must remove the department part and not
		// leave a bare separator.
		services.departmentName = [](quint64 id) { return id == 3 ? QString("Sales") : QString(); };
		setUpperServices(services);
		User user("u2");
		user.setNickname("nick");
		user.setDepartmentID(departmentId);
		user.setDepartmentGroup(group);
		user.setAlias(alias);
		user.setDuty("lead");
		QCOMPARE(user.displayName(), displayName);
		QCOMPARE(user.organizationText(), organization);
		// This text ends in the nickname even in the rows with an alias, unlike the display name.
		QCOMPARE(user.nicknameWithOrganization(), organization + " - nick");
	}

	// Names are shown inside other text (previews, notifications, service lines): an override or
	// isolate from the server would reach past them, so the names shown carry none; the stored
	// fields keep what came.
	void shownNamesCarryNoDirectionControls() {
		// U+202E is the right-to-left override and U+2066 the left-to-right isolate. With the
		// override in place, "gpj.exe" would be drawn as "exe.jpg" and later text on the same line
		// could be turned around too.
		const auto rlo = QChar(0x202E), lri = QChar(0x2066);
		User user("u2");
		user.setNickname(QStringLiteral("Dave") + rlo + QStringLiteral("gpj.exe"));
		user.setDepartmentGroup(QStringLiteral("G") + lri);
		// The stored field is compared with the control character included, so the removal has to
		// happen where a shown name is built and not in the setter.
		QCOMPARE(user.nickname(), QStringLiteral("Dave") + rlo + QStringLiteral("gpj.exe"));
		QCOMPARE(user.aliasOrNickname(), QStringLiteral("Davegpj.exe"));
		QCOMPARE(user.displayName(), QStringLiteral("G - Davegpj.exe"));
		QCOMPARE(user.nicknameWithDepartment(), QStringLiteral("G - Davegpj.exe"));
		// Here the control character comes first and sits in the alias, so cleaning the nickname
		// alone would not be enough.
		user.setAlias(rlo + QStringLiteral("ecila"));
		QCOMPARE(user.aliasOrNickname(), QStringLiteral("ecila"));

		Group group("u2_9");
		// The group builds its shown name separately from the user, so the same rule is checked
		// for it.
		group.setNickname(QStringLiteral("Sales") + rlo + QStringLiteral("txt.exe"));
		QCOMPARE(group.displayName(), QStringLiteral("Salestxt.exe"));
		QCOMPARE(group.nickname(), QStringLiteral("Sales") + rlo + QStringLiteral("txt.exe"));
	}

	void userBindingAndKind() {
		User user("u2");
		user.setBindingId("  pexi.bt_42 ");
		QCOMPARE(StoreFixture::info(userPropertyKey("u2", "bindingId")).toString(), QString("pexi.bt_42"));
		QVERIFY(Local::DB::deleteInfoValue(userPropertyKey("u2", "bindingId")));
		// The value equals the trimmed one already held, and the deleted key stays absent: unlike
		// setNickname(), this setter does not write an unchanged value again.
		user.setBindingId("pexi.bt_42");
		QVERIFY(!StoreFixture::info(userPropertyKey("u2", "bindingId")).isValid());

		// The number after the underscore plays no part, since "pexi.bt" and "pexi.bt_1" give the
		// same type. A non-empty id that is not recognised gives Vorin, the same as "pexi.sw_1",
		// and the empty id gives None.
		const QList<QPair<QString, User::PexiType>> kinds {
			{ "", User::None }, { "pexi.bt_1", User::Hesper }, { "pexi.sw_1", User::Vorin },
			{ "pexi.tf_1", User::Kaldor }, { "pexi.usb_1", User::Lunet }, { "other", User::Vorin },
			{ "_1", User::Vorin }, { "pexi.bt", User::Hesper },
		};
		for (const auto &kind : kinds) {
			// One record takes all the ids in turn, so the type has to follow each change and
			// cannot be kept from an earlier one.
			user.setBindingId(kind.first);
			QCOMPARE(user.pexiType(), kind.second);
		}
	}

	// Public keys of a changed bundle go to the key store; repeated bytes change nothing there.
	void userKeyBundle() {
		// The key store is one shared object addressed by peer id. The record hands its keys over,
		// and the test looks at them there and not in the record.
		auto &store = SMKeysStore::instance();
		User user("u2");
		user.setKeyBundle(publicBundle("id1", "sg1", { "o0", "", "o2" }));
		QCOMPARE(store.identityPublicKey("u2"), QByteArray("id1"));
		QCOMPARE(store.signedPublicKey("u2"), QByteArray("sg1"));
		QCOMPARE(store.oneTimePublicKey("u2", 0), QByteArray("o0"));
		// The empty key between the other two must not shift this one to index 1.
		QCOMPARE(store.oneTimePublicKey("u2", 2), QByteArray("o2"));

		// A marker in the key store makes a repeated hand-over visible: if equal bundle bytes were
		// processed again, "id1" would replace it.
		store.setIdentityPublicKey("u2", "changed");
		user.setKeyBundle(publicBundle("id1", "sg1", { "o0", "", "o2" }));
		QCOMPARE(store.identityPublicKey("u2"), QByteArray("changed"));

		// A bundle without one-time keys keeps the old ones; an unreadable one is still stored.
		user.setKeyBundle(publicBundle("id2", "", {}));
		QCOMPARE(store.identityPublicKey("u2"), QByteArray("id2"));
		// The new bundle's signed key is empty, and an empty key leaves the earlier one in place,
		// just as missing one-time keys do.
		QCOMPARE(store.signedPublicKey("u2"), QByteArray("sg1"));
		QCOMPARE(store.oneTimePublicKey("u2", 2), QByteArray("o2"));
		user.setKeyBundle("!!not a bundle");
		QCOMPARE(StoreFixture::info(userPropertyKey("u2", "keyBundle")).toByteArray(), QByteArray("!!not a bundle"));

		// Loading replays the bundle into a fresh key store.
		user.setKeyBundle(publicBundle("id3", "sg3", {}));
		// The reset comes after setKeyBundle(), so the key found at the end must have come from
		// load(). The nickname is needed because load() refuses a record without one.
		store.reset();
		user.setNickname("n");
		User loaded("u2");
		QVERIFY(loaded.load());
		QCOMPARE(store.identityPublicKey("u2"), QByteArray("id3"));
	}

	void userPhoto() {
		QSignalSpy photos(peerSignals(), &PeerSignals::peerPhotoChanged);
		User user("u2");
		user.setAvatarSrc("#ff0000");
		// The empty argument differs from the current source, so the picture is taken anew and one
		// signal is sent. Passing the current source further down changes nothing.
		user.updatePhoto(QString());
		QCOMPARE(photos.count(), 1);
		QCOMPARE(user.photo()->cloudKey(), QString("#ff0000"));
		user.updatePhoto("#ff0000");
		QCOMPARE(photos.count(), 1);
	}

	// Circles are kept between paints: the same picture and size give the same circle, a picture
	// painted over or another size gives a new one.
	void circlesFollowTheirPicture() {
		QImage picture(60, 60, QImage::Format_ARGB32_Premultiplied);
		picture.fill(Qt::red);
		const auto red = circleCut(picture, 30, 30);
		QCOMPARE(red.size(), QSize(30, 30));
		// The corner lies outside the circle and must be transparent, while (15, 15) is the middle
		// of the 30 by 30 result and shows the picture.
		QCOMPARE(qAlpha(red.pixel(0, 0)), 0);
		QCOMPARE(QColor(red.pixel(15, 15)), QColor(Qt::red));
		QCOMPARE(circleCut(picture, 30, 30), red);

		// The same QImage object is painted over, so a circle remembered by object or size alone
		// would still come back red.
		picture.fill(Qt::blue);
		QCOMPARE(QColor(circleCut(picture, 30, 30).pixel(15, 15)), QColor(Qt::blue));
		const auto small = circleCut(picture, 10, 12);
		QCOMPARE(small.size(), QSize(10, 12));
		QCOMPARE(QColor(small.pixel(5, 6)), QColor(Qt::blue));

		// What a caller paints on its circle stays its own.
		auto painted = circleCut(picture, 30, 30);
		// QImage shares its data until it is written to, so fill() gives this copy its own pixels
		// and the kept circle remains blue.
		painted.fill(Qt::green);
		QCOMPARE(QColor(circleCut(picture, 30, 30).pixel(15, 15)), QColor(Qt::blue));
		// An empty picture is accepted, and a width of 0 is raised to 1, so the caller gets an
		// image of a valid size.
		QCOMPARE(circleCut(QImage(), 0, 5).size(), QSize(1, 5));
	}

	void userFromStranger() {
		protobuf::StrangerInfo info;
		info.set_username("u9"); // not compared with the record's id
		info.set_nickname(std::string("李雷"));
		info.set_sex(protobuf::Female);
		info.set_region("here");
		info.set_photo_original_url("#00ff00");
		info.set_departmentid(12);
		info.set_sortnumber(1.5f);
		info.mutable_publickeybundle()->mutable_identitykey()->set_publickey("pk");
		QSignalSpy photos(peerSignals(), &PeerSignals::peerPhotoChanged);
		User user("u2");
		// The message carries no remark, so this value shows that parsing leaves alone what the
		// message does not mention.
		user.setRemark("kept");
		QVERIFY(user.parse(info));
		QCOMPARE(user.nickname(), QString::fromUtf8("李雷"));
		// The spelling used for searching is renewed along with the nickname, so parsing must not
		// bypass that step.
		QCOMPARE(user.nickNameChars(), QString("lilei"));
		QCOMPARE(user.gender(), User::Female);
		QCOMPARE(user.location(), QString("here"));
		QCOMPARE(user.remark(), QString("kept"));
		QCOMPARE(user.avatarSrc(), QString("#00ff00"));
		QCOMPARE(user.departmentID(), qulonglong(12));
		QCOMPARE(user.sortNumber(), 1.5f);
		// The keys are filed under the record's id u2 and not under the username u9 from the
		// message.
		QCOMPARE(SMKeysStore::instance().identityPublicKey("u2"), QByteArray("pk"));
		// However many fields the message sets, the picture change is announced once.
		QCOMPARE(photos.count(), 1);
	}

	void userFromPublicSync() {
		// The cast chooses the overload, since a bare nullptr would fit several pointer types. A
		// null message is accepted and reported as success.
		QVERIFY(User("u2").parse(static_cast<const protobuf::UserPublicSyncResponse *>(nullptr)));
		protobuf::UserPublicSyncResponse info;
		info.set_photo_thumb_url("thumb");
		info.set_show_phone_switch(false);
		info.set_screenshot_punish(true);
		info.set_app_plt(protobuf::iOS);
		info.set_label("not an array");
		info.set_binding_id(" pexi.sw_1");

		// Passing true reads the stored values back into the cached record. The flag set next
		// exists in memory alone, so a later false must come from parsing.
		UserSettings *settings = userSettings(selfJid(), true);
		settings->showPhoneToContacts = true;
		User other("u2");
		other.setAvatarSrc("#ff0000");
		other.setLabels({ "x" });
		other.parse(&info);
		QCOMPARE(other.avatarThumb(), QString("thumb"));
		QCOMPARE(other.avatarSrc(), QString()); // the thumbnail travels with its original
		// With the source cleared, the picture falls back to the default one and does not stay
		// red.
		QCOMPARE(other.photo(), _fixture->images->maleAvatar);
		QCOMPARE(other.showPhone(), Peer::Off);
		QCOMPARE(other.screenshotPunishSwitch(), Peer::On);
		QCOMPARE(other.appPlt(), User::iOS);
		// The label text is not a JSON array, so the earlier { "x" } is replaced by an empty list
		// and not kept.
		QCOMPARE(other.labels(), QStringList());
		QCOMPARE(other.bindingId(), QString("pexi.sw_1"));
		QVERIFY(settings->showPhoneToContacts);

		// u1 is the fixture's own account. The same message that left the settings untouched for
		// u2 now also changes the settings of the signed-in user.
		User me("u1");
		info.set_label("[\"a\", 3, \"b\"]");
		me.parse(&info);
		QVERIFY(!settings->showPhoneToContacts);
		QVERIFY(settings->screenshotPunish);
		// The number 3 is not a string and becomes an empty entry. The array keeps its length, so
		// "b" stays in third place.
		QCOMPARE(me.labels(), (QStringList { "a", "", "b" }));
		// The cached settings changed; the stored ones did not.
		QVERIFY(userSettings(selfJid(), true)->showPhoneToContacts);
	}

	// The merge takes what the parsed record carries, under its own saving switch.
	void userMerge() {
		User stored("u2");
		stored.setNickname("old");
		stored.setRemark("r");
		stored.setAlias("mine");
		stored.setFirstSeqNo(5);
		stored.setAvatarSrc("#ff0000");

		User parsed("u2");
		// Both records have the id u2 and therefore the same keys. With saving on, the setters
		// below would overwrite the stored record before the merge is even tried.
		parsed.autoSave = false;
		parsed.setRemark(""); // empty clears, null keeps
		parsed.setNickname("");
		parsed.setAlias("theirs");
		parsed.setFirstSeqNo(0);
		parsed.setAvatarSrc("#ff0000");
		QSignalSpy photos(peerSignals(), &PeerSignals::peerPhotoChanged);
		// The picture is settled and the spy cleared first, so the zero below speaks of the merge
		// alone.
		stored.updatePhoto(QString());
		photos.clear();
		QVERIFY(stored.parse(&parsed));
		// The nickname is an exception to the rule that empty clears, because an empty name keeps
		// the old one. The alias stays local whatever the other record says, and a sequence number
		// of 0 does not replace 5.
		QCOMPARE(stored.nickname(), QString("old"));
		QCOMPARE(stored.remark(), QString(""));
		QCOMPARE(stored.alias(), QString("mine"));
		QCOMPARE(stored.firstSeqNo(), 5);
		QCOMPARE(photos.count(), 0);
		// The source had saving off, and that switch must not be copied along with the data.
		QVERIFY(stored.autoSave);
		QCOMPARE(StoreFixture::info(userPropertyKey("u2", "remark")).toString(), QString(""));

		User changed("u2");
		changed.autoSave = false;
		changed.setAvatarSrc("#00ff00");
		stored.parse(&changed);
		QCOMPARE(photos.count(), 1);
		// The new picture source reaches the store although the record it came from was not
		// saving, because the target's own switch decides.
		QCOMPARE(StoreFixture::info(userPropertyKey("u2", "avatarSrc")).toString(), QString("#00ff00"));
	}

	void userTexts() {
		User user("u2");
		QCOMPARE(user.userTypeStringByEnum(User::Friend), QString("Friend"));
		// The texts are case-sensitive, and unknown input falls back to a fixed value instead of
		// an error: Stranger for the type and Android for the platform, the latter in both
		// directions.
		QCOMPARE(user.userTypeEnumByString("friend"), User::Stranger);
		QVERIFY(user.switchBooleanByString("on") && !user.switchBooleanByString("On"));
		QCOMPARE(user.genderEnumByVCardString("female"), User::Female);
		QCOMPARE(user.genderVCardStringByEnum(User::Unknown), QString(""));
		QCOMPARE(user.platformEnumByString("Linux"), User::Linux);
		QCOMPARE(user.platformEnumByString("BeOS"), User::Android);
		QCOMPARE(user.platformStringByEnum(User::Platform(9)), QString("Android"));
		user.setShowPhone(Peer::On);
		QCOMPARE(user.vCardValue(kVCardShowPhoneSwitch), QString("on"));
		QCOMPARE(user.vCardValue("nope"), QString(""));
		user.setUnreadNumber(12);
		user.setSortNumber(0.5f);
		const QString text = user.toString();
		QVERIFY(text.startsWith("User: name u2, type Stranger, pexiId , alias , pushState on"));
		QVERIFY(text.contains(", unreadNumber 12, sortNumber:0.5, _firstSeqNo:0"));

		// QVariantMap is ordered by key, so the text comes out sorted whatever the order of
		// insertion.
		QCOMPARE(variantMapText({ { "b", 2 }, { "a", "x" } }), QString("{a: x, b: 2}"));
		QCOMPARE(variantMapText({}), QString("{}"));
		// Valid JSON that is an object and not an array gives an empty list.
		QCOMPARE(jsonStringList("{\"a\":1}"), QStringList());
		// Two word pairs are in use, open/close and on/off, each with its own helper, and "true"
		// belongs to neither.
		QVERIFY(switchIsOpen("open") && !switchIsOn("true"));
		QCOMPARE(openCloseText(false), QString("close"));
	}

	void userSettingsRecord() {
		UserSettings defaults;
		// The default record is twenty bytes with a fixed layout, so adding, removing or moving a
		// field changes this text and makes records already stored read differently.
		QCOMPARE(defaults.serialize().toHex(), QByteArray("0000000000000000000000000001010101000101"));
		// The identity-card number is never part of the stored bytes.
		UserSettings withCard;
		withCard.idCard = QStringLiteral("TEST-ID-0002");
		QCOMPARE(withCard.serialize(), defaults.serialize());
		QVERIFY(UserSettings::deserialize(withCard.serialize()).idCard.isEmpty());
		// Only the keys present are applied, so sendRecvReadReceipts stays true. A switch is on
		// for the exact text "on"; "ON" and, further down, "true" both switch it off.
		defaults.parse({ { "appLock", "hesper" }, { "sendDestroyReceipts", "off" }, { "publicSwitch", "ON" } });
		QCOMPARE(defaults.appLock, 2);
		QVERIFY(!defaults.sendDestroyReceipts && defaults.sendRecvReadReceipts && !defaults.publicSwitch);
		defaults.parse({ { "appLock", "TouchID" }, { "showReceiptsLabel", "true" }, { "appLockPattern", "ab" } });
		// An unknown lock name resets appLock to 0 and does not leave the earlier 2.
		QCOMPARE(defaults.appLock, 0);
		QVERIFY(!defaults.showReceiptsLabel);
		// The default twenty bytes grow by four for the pattern "ab", that is two bytes for each
		// letter.
		QCOMPARE(defaults.serialize().size(), 24);
		// Fields 8 and 9 are stored the other way round.
		UserSettings swapped;
		swapped.sendDestroyReceipts = false;
		// Both bytes are 1 by default, so a single 0 shows which position belongs to
		// sendDestroyReceipts. Reading has to use the same swapped order, as the next round trip
		// checks.
		QCOMPARE(swapped.serialize().at(13), char(0));
		QCOMPARE(swapped.serialize().at(14), char(1));
		QVERIFY(!UserSettings::deserialize(swapped.serialize()).sendDestroyReceipts);

		const QString jid = "u5@example.org";
		// Nothing is stored for this address yet, so the cached record starts with the
		// constructor's defaults.
		UserSettings *cached = userSettings(jid, false);
		QVERIFY(cached->sendRecvReadReceipts);
		saveUserSettings(jid);
		QCOMPARE(StoreFixture::info(userSettingsKey(jid)).toByteArray(), UserSettings().serialize());
		cached->appLock = 3;
		// Reloading fills the existing object, so pointers taken earlier stay usable, but changes
		// that were not saved are lost: appLock goes from 3 back to 0.
		QCOMPARE(userSettings(jid, true), cached); // the same record, its stored values back
		QCOMPARE(cached->appLock, 0);
		cached->appLockPattern = "xy";
		saveUserSettings(jid);
		// Cleared in memory so that "xy" can come back only from the saved bytes.
		cached->appLockPattern.clear();
		QCOMPARE(userSettings(jid, true)->appLockPattern, QString("xy"));
		// A short record reads the rest as false, 0 and empty.
		QVERIFY(Local::DB::putInfoValue(userSettingsKey(jid), QByteArray::fromHex("0101")));
		// The two bytes fill the first two fields. Fields past the end do not keep their defaults:
		// sendRecvReadReceipts is true in a new record but false here.
		const UserSettings *cut = userSettings(jid, true);
		QVERIFY(cut->passcodeAuthTouchID && cut->securityModeAutoClose && !cut->sendRecvReadReceipts);
	}

	void groupDefaults() {
		Group group("u2_3");
		QVERIFY(group.security() && group.pushState() && group.pexiIdSearchable() && group.groupPublicSwitchState());
		QVERIFY(group.memberSendTopMessage() && group.remoteDestroy());
		QVERIFY(!group.voiceState() && !group.forbiddenState() && !group.autoRequestAgree() && !group.memberHide());
		QCOMPARE(group.screenshotPunishSwitch(), Peer::NoSet);
		QVERIFY(group.isGroup() && !group.isUser() && !group.isChannel() && !group.isBot());
		// The text is compared as a whole. Booleans are written in several ways (true, open, on,
		// 1), and a NoSet switch prints as nothing, so the wording of each field matters.
		QCOMPARE(group.toString(),
			QString("Group: name u2_3, pexiId , nickname , createTime , creator , owner , security true, avatar , "
				"news , members [], focusList [], memberNicks {}, pushState open, screenshotPunish , "
				"voiceState false, forbiddenState false, pexiIdSearchable on, lastMessage , firstUnreadMessage , "
				"lastAttention , lastAT , groupPublicSwitchstate 1, _memberSendTopMessage 1, unreadNumber 0, "
				"autoRequestAgree 0, _firstSeqNo:0, _memberHide:false"));

		QSignalSpy names(peerSignals(), &PeerSignals::peerNameChanged);
		group.setNickname(QString::fromUtf8("研发部"));
		// The repeated nickname sends no second signal.
		group.setNickname(QString::fromUtf8("研发部"));
		QCOMPARE(names.count(), 1);
		group.setNickname(QString::fromUtf8("ééé"));
		// The new name has no spelling, so the old search text stays, while the display form
		// becomes the name itself.
		QCOMPARE(group.nickNameChars(), QString("yanfabu"));
		QCOMPARE(group.pinyinName(), QString::fromUtf8("ééé"));

		group.setNews(QString::fromUtf8("通知"));
		QCOMPARE(group.newsChars(), QString("tongzhi"));
		group.setMemberNicks({ { "u4", QString::fromUtf8("小王") }, { "u5", "" } });
		QCOMPARE(group.memberNickCharsOf("u4"), QString("xiaowang"));
		// A member with an empty nick and one without an entry look the same to the caller: both
		// give an empty text.
		QCOMPARE(group.memberNickCharsOf("u5"), QString());
		QCOMPARE(group.memberNickCharsOf("u6"), QString());
		// One entry is changed, but the store keeps the map under a single key, so the whole map
		// is written again.
		group.setMemberLastMessage("u4", "m1");
		QCOMPARE(StoreFixture::info(groupPropertyKey("u2_3", "memberLastMessages")).toMap().value("u4").toString(),
			QString("m1"));
	}

	// A group without its own picture shows up to five member pictures on fixed tiles.
	void groupMemberPhoto_data() {
		QTest::addColumn<int>("members");
		QTest::newRow("none") << 0;
		QTest::newRow("one") << 1;
		QTest::newRow("two") << 2;
		QTest::newRow("three") << 3;
		QTest::newRow("four") << 4;
		QTest::newRow("five") << 5;
		// Two more members than there are places, to show that the drawing stops at five.
		QTest::newRow("seven") << 7;
	}
	void groupMemberPhoto() {
		QFETCH(int, members);
		// Each member has a colour of its own, so the colour in a tile tells which member was
		// drawn there.
		const QStringList colors { "#ff0000", "#00ff00", "#0000ff", "#ffff00", "#ff00ff", "#00ffff", "#808080" };
		QStringList ids;
		for (int i = 0; i != members; ++i) {
			const QString id = "u" + QString::number(10 + i);
			// The users are stored through their setters because the group is given nothing but
			// their ids. The nickname makes each record loadable.
			User user(id);
			user.setNickname(id);
			user.setAvatarSrc(colors.at(i));
			ids.append(id);
		}
		Group group("u10_1");
		group.setMembers(ids);
		const PeerImagePtr photo = group.photo();
		// No member gives the shared default picture and one member gives that member's own
		// picture, so a composed picture starts at two.
		if (members == 0) {
			QCOMPARE(photo, _fixture->images->groupAvatar);
			return;
		} else if (members == 1) {
			QCOMPARE(photo->cloudKey(), colors.at(0));
			return;
		}
		QVERIFY(group.photoComplete());
		const int shown = qMin(members, 5);
		// The list starts at two members, hence the index shown - 2, and positions and edges are
		// scaled by 3. Three members use index 1: 20 * 3 = 60 pixels, checked 30 pixels in from
		// the tile's corner. Seven members count as five, giving 16 * 3 = 48.
		const int edge = QList<int> { 22, 20, 18, 16 }.at(shown - 2) * 3;
		// The corner is not covered by a tile and must stay transparent.
		QCOMPARE(pixel(photo, 0, 0), QRgb(0));
		for (int k = 0; k != shown; ++k) {
			const QPoint tile = Group::membersPhotoTiles[shown - 2][k] * 3;
			QCOMPARE(QColor(pixel(photo, tile.x() + edge / 2, tile.y() + edge / 2)).name(), colors.at(k));
		}
		// Nothing new to draw: the same picture stays.
		QSignalSpy photos(peerSignals(), &PeerSignals::peerPhotoChanged);
		// Passing the current avatar says that the group's own picture has not changed, and the
		// members are still the same.
		group.updatePhoto(group.avatar());
		QCOMPARE(group.photo(), photo);
		QCOMPARE(photos.count(), 0);
	}

	void groupPhotoRules() {
		for (const QString &id : { "u10", "u11", "u12" }) {
			User user(id);
			user.setNickname(id);
			// The fixture holds back a source ending in /slow until loadPending() is called, which
			// leaves the first composed picture incomplete.
			user.setAvatarSrc(id == QString("u12") ? "#0000ff/slow" : "#ff0000");
		}
		Group group("u10_1");
		group.setMembers({ "u10", "u11", "u12" });
		const auto partial = group.photo();
		QVERIFY(!group.photoComplete()); // one member picture is still loading
		_fixture->images->loadPending();
		QSignalSpy photos(peerSignals(), &PeerSignals::peerPhotoChanged);
		// The spy was created after the late picture arrived, so the one signal comes from asking
		// for the photo again, which is when the incomplete picture is replaced.
		const auto complete = group.photo();
		QVERIFY(complete != partial && group.photoComplete());
		QCOMPARE(photos.count(), 1);

		// Another order or a repeated id is the same member set; one more member is not.
		group.setMembers({ "u12", "u11", "u10", "u10" });
		QCOMPARE(group.photo(), complete);
		group.setMembers({ "u10", "u11" });
		QVERIFY(group.photo() != complete);
		// The reordered list in between sent nothing; the second signal belongs to the smaller
		// member set.
		QCOMPARE(photos.count(), 2);

		// The group's own picture is never replaced by member changes.
		group.setAvatar("#123456");
		group.updatePhoto(QString());
		const auto own = group.photo();
		QCOMPARE(own->cloudKey(), QString("#123456"));
		group.setMembers({ "u10" });
		QCOMPARE(group.photo(), own);

		// Hidden members: a plain member sees the own or the default picture, the owner the members.
		Group hidden("u10_2");
		// The signed-in user is u1. In this group u10 is the owner, so u1 counts as a plain member
		// and must not see the members through the picture.
		hidden.setOwner("u10");
		hidden.setMemberHide(true);
		hidden.setMembers({ "u10", "u11" });
		QCOMPARE(hidden.photo(), _fixture->images->groupAvatar);
		Group owned("u1_2");
		owned.setOwner("u1");
		owned.setMemberHide(true);
		owned.setMembers({ "u10", "u11" });
		// A composed picture is a local image. The default picture is ruled out separately, since
		// the cast alone would not exclude it.
		QVERIFY(owned.photo().dynamicCast<LocalPeerImage>());
		QVERIFY(owned.photo() != _fixture->images->groupAvatar);
	}

	// The member photo is made again exactly when the member set changes.
	void groupMemberSetChanges_data() {
		QTest::addColumn<QStringList>("current");
		QTest::addColumn<QStringList>("next");
		QTest::addColumn<bool>("changed");
		const QStringList abc { "u10", "u11", "u12" };
		QTest::newRow("same") << abc << abc << false;
		QTest::newRow("another order") << abc << QStringList { "u12", "u10", "u11" } << false;
		QTest::newRow("repeated in the new list") << abc << QStringList { "u10", "u11", "u12", "u11" } << false;
		QTest::newRow("one more") << QStringList { "u10", "u11" } << abc << true;
		QTest::newRow("first one gone") << abc << QStringList { "u11", "u12" } << true;
		QTest::newRow("last one gone") << abc << QStringList { "u10", "u11" } << true;
		// The new list also has fewer different ids than the old one, and the repeated u10 must
		// not stand in for the missing two.
		QTest::newRow("last two gone, first repeated") << abc << QStringList { "u10", "u10" } << true;
		QTest::newRow("one replaced") << abc << QStringList { "u10", "u11", "u13" } << true;
		// A repeat is treated differently on this side: three current entries against two ids in
		// the new list count as a change, while a repeat in the new list does not.
		QTest::newRow("repeated in the current list") << QStringList { "u10", "u10", "u11" }
			<< QStringList { "u10", "u11" } << true;
	}

	void groupMemberSetChanges() {
		QFETCH(QStringList, current);
		QFETCH(QStringList, next);
		QFETCH(bool, changed);
		for (const auto id : { "u10", "u11", "u12", "u13" }) {
			User user(QString::fromLatin1(id));
			user.setNickname(QString::fromLatin1(id));
			user.setAvatarSrc("#ff0000");
		}
		Group group("u10_7");
		group.setMembers(current);
		// Pictures are finished before the first request, so a late arrival cannot replace the
		// photo and look like a change of members.
		_fixture->images->loadPending();
		const auto before = group.photo();
		group.setMembers(next);
		// The list is kept exactly as given, with its order and repeats; ignoring them concerns
		// the photo alone.
		QCOMPARE(group.members(), next);
		QCOMPARE(group.photo() != before, changed);
	}

	void groupCopy() {
		Group stored("u1_5");
		stored.setNickname("name");
		stored.setOwner("u1");
		stored.setPexiId("px");
		stored.setNews("news");
		stored.setMembers({ "u1", "u2" });
		stored.setFocusList({ "u2" });
		stored.setLastReply("m1");
		stored.setFirstSeqNo(9);
		stored.setKeyBundle(privateBundle("k", 0));

		Group parsed("u1_5");
		// Both groups share the keys of u1_5, so with saving on the empty nickname would overwrite
		// the stored one before the copy.
		parsed.autoSave = false;
		parsed.setNickname("");
		parsed.setMemberHide(true);
		// Fields fall into three groups. Nickname, owner and pexi id are kept when the other
		// record has none; news and members are taken over even when empty; the focus list, last
		// reply, sequence number and key bundle stay as they were.
		QVERIFY(stored.parse(&parsed));
		QCOMPARE(stored.nickname(), QString("name"));
		QCOMPARE(stored.owner(), QString("u1"));
		QCOMPARE(stored.pexiId(), QString("px"));
		QCOMPARE(stored.news(), QString());
		QCOMPARE(stored.members(), QStringList());
		QCOMPARE(stored.focusList(), QStringList { "u2" });
		QCOMPARE(stored.lastReply(), QString("m1"));
		QCOMPARE(stored.firstSeqNo(), 9);
		QCOMPARE(stored.keyBundle(), privateBundle("k", 0));
		QVERIFY(stored.memberHide() && stored.autoSave);
		// The copied switch also reaches the store, because the target was saving all along.
		QCOMPARE(StoreFixture::info(groupPropertyKey("u1_5", "memberHide")), QVariant(true));
	}

	void groupFromRoomInfo() {
		protobuf::MucRoomInfo info;
		info.set_mucroommname("u1_77");
		info.set_owner("u1");
		info.set_subject(std::string("群"));
		info.set_screenshot_punish(true);
		// This member has a nickname but no user name, so it cannot be listed.
		info.add_memberinfolist()->set_nickname("nameless");
		info.add_mucroommanagers("u3");
		// The message names a manager and sets the empty flag as well. The flag wins, and the
		// manager set beforehand is cleared too.
		info.set_emptymucroommanagers(true);
		*info.mutable_privatekeybundle() = protobuf::KeyBundle::e2eKeysPrivateBundleFrom(privateBundle("g", 2));

		Group group("u1_77");
		group.setGroupManagers({ { "u2", "u2" } });
		QVERIFY(group.parse(info));
		// Creator and creation time are cut from the room name at the underscore: u1_77 gives "u1"
		// and "77".
		QCOMPARE(group.creator(), QString("u1"));
		QCOMPARE(group.createTime(), QString("77"));
		QCOMPARE(group.nickname(), QString::fromUtf8("群"));
		QCOMPARE(group.screenshotPunishSwitch(), Peer::On);
		QCOMPARE(group.members(), QStringList { "u1" }); // no usable member: the owner alone
		QCOMPARE(group.memberNicks(), QVariantMap());
		QVERIFY(group.groupManagers().isEmpty());
		auto &store = SMKeysStore::instance();
		QCOMPARE(store.identityPrivateKey("u1_77"), QByteArray("g-is"));
		// One-time keys arrive with their index, so index 1 must hold g-op1 and not the first key.
		QCOMPARE(store.oneTimePublicKey("u1_77", 1), QByteArray("g-op1"));

		// Emptied managers stay empty after a restart.
		Group reloaded("u1_77");
		QVERIFY(reloaded.load());
		QVERIFY(reloaded.groupManagers().isEmpty());

		// Without member records the members stay; managers without the empty flag replace.
		protobuf::MucRoomInfo next;
		next.add_mucroommanagers("u4");
		// Asking for the mutable list adds no entry, so this message still carries no member
		// records.
		auto member = next.mutable_memberinfolist();
		Q_UNUSED(member);
		group.parse(next);
		QCOMPARE(group.members(), QStringList { "u1" });
		QCOMPARE(group.groupManagers().keys(), QStringList { "u4" });

		// The same bundle again hands nothing to the key store.
		store.setIdentityKey("u1_77", "x", "y");
		// The marker "x" would be replaced by g-is if the unchanged bundle were handed over again.
		group.setKeyBundle(group.keyBundle());
		QCOMPARE(store.identityPrivateKey("u1_77"), QByteArray("x"));
	}

	void groupFromRoomUpdate() {
		Group group("u1_8");
		group.setOwner("u1");
		group.setMembers({ "u1", "u2" });
		group.setMemberNicks({ { "u2", "two" } });

		protobuf::MucRoomUpdateInfo update;
		auto changes = update.add_memberinfolist();
		// u2 is already a member. Adding it again must not list it twice, but it does bring the
		// new nickname.
		auto again = changes->add_addmucmembers();
		again->set_username("u2");
		again->set_nickname("second");
		changes->add_addmucmembers()->set_username("u3");
		changes->add_deletemucmembers("u1");
		QVERIFY(group.parse(update));
		QCOMPARE(group.members(), (QStringList { "u2", "u3" }));
		// u3 came without a nickname and still gets an entry, with an empty text. u1 was removed
		// and has none.
		QCOMPARE(group.memberNicks(), (QVariantMap { { "u2", "second" }, { "u3", "" } }));

		protobuf::MucRoomUpdateInfo dropAll;
		auto removal = dropAll.add_memberinfolist();
		removal->add_deletemucmembers("u2");
		removal->add_deletemucmembers("u3");
		dropAll.set_emptymucroommanagers(true);
		group.setGroupManagers({ { "u2", "u2" } });
		group.parse(dropAll);
		// A group is not left without members: when all are removed, the owner is put back alone.
		QCOMPARE(group.members(), QStringList { "u1" });
		QVERIFY(group.groupManagers().isEmpty());
		QVERIFY(StoreFixture::info(groupPropertyKey("u1_8", "groupManagers")).toMap().isEmpty());

		// Switching hidden members on shows a plain member the default picture.
		Group other("u9_1");
		// u1, the signed-in user, is a plain member here, so hiding the members takes the composed
		// picture away. One signal tells the views to draw again.
		other.setOwner("u9");
		other.setMembers({ "u9", "u1" });
		protobuf::MucRoomUpdateInfo hide;
		hide.set_memberhide(true);
		QSignalSpy photos(peerSignals(), &PeerSignals::peerPhotoChanged);
		other.parse(hide);
		QCOMPARE(other.photo(), _fixture->images->groupAvatar);
		QCOMPARE(photos.count(), 1);
	}

	// A room update's member changes, applied in order: "+id" adds, "~id" updates, "-id" removes,
	// "|" starts the next change record (each record's adds, then updates, then removals). The kept
	// members stay in place, a new one comes last, a removal drops every copy of its id.
	void groupRoomUpdateMembers_data() {
		// The nicks column lists map keys, which come sorted. That is why "+u5 +u4" expects u5
		// before u4 among the members but after it among the nicks.
		QTest::addColumn<QStringList>("current");
		QTest::addColumn<QString>("changes");
		QTest::addColumn<QStringList>("members");
		QTest::addColumn<QStringList>("nicks");
		const QStringList abc { "u1", "u2", "u3" };
		QTest::newRow("new ones appended") << abc << "+u5 +u4" << QStringList { "u1", "u2", "u3", "u5", "u4" }
			<< QStringList { "u1", "u2", "u3", "u4", "u5" };
		QTest::newRow("a listed one keeps its place") << abc << "+u2 ~u1" << abc << abc;
		QTest::newRow("repeated in the update, listed once") << QStringList { "u1" } << "+u2 +u2 ~u2 | +u2"
			<< QStringList { "u1", "u2" } << QStringList { "u1", "u2" };
		QTest::newRow("an update of an unlisted one adds it") << abc << "~u4" << QStringList { "u1", "u2", "u3", "u4" }
			<< QStringList { "u1", "u2", "u3", "u4" };
		QTest::newRow("removed") << abc << "-u2" << QStringList { "u1", "u3" } << QStringList { "u1", "u3" };
		QTest::newRow("an unlisted one removed") << abc << "-u9 | -u9" << abc << abc;
		QTest::newRow("removed twice") << abc << "-u1 | -u1" << QStringList { "u2", "u3" } << QStringList { "u2", "u3" };
		// Removals come last within a record, so u4 is added and then dropped again. The same rule
		// removes the listed u2 in the next row.
		QTest::newRow("added and removed in one record") << abc << "+u4 -u4" << abc << abc;
		QTest::newRow("a listed one added and removed in one record") << abc << "+u2 -u2"
			<< QStringList { "u1", "u3" } << QStringList { "u1", "u3" };
		QTest::newRow("removed, then added: last") << abc << "-u1 | +u1" << QStringList { "u2", "u3", "u1" } << abc;
		QTest::newRow("removed, added, removed") << abc << "-u2 | +u2 | -u2" << QStringList { "u1", "u3" }
			<< QStringList { "u1", "u3" };
		// Traced by record: u4 comes in and u1 goes, leaving u2 u3 u4; u1 returns at the end and
		// u3 goes, leaving u2 u4 u1; u1 goes again, leaving u2 u4; in the last record the add runs
		// before the update although it is written second, giving u2 u4 u1 u3.
		QTest::newRow("removed and added back twice") << abc << "-u1 +u4 | +u1 -u3 | -u1 | ~u3 +u1"
			<< QStringList { "u2", "u4", "u1", "u3" } << QStringList { "u1", "u2", "u3", "u4" };
		QTest::newRow("a repeated listed one: copies kept") << QStringList { "u1", "u2", "u1" } << "+u1 +u4"
			<< QStringList { "u1", "u2", "u1", "u4" } << QStringList { "u1", "u2", "u4" };
		QTest::newRow("a repeated listed one: all copies removed") << QStringList { "u1", "u2", "u1", "u3" } << "-u1"
			<< QStringList { "u2", "u3" } << QStringList { "u2", "u3" };
		// Removing drops both copies of u1, but adding puts back one, at the end.
		QTest::newRow("a repeated listed one removed and added") << QStringList { "u1", "u2", "u1" } << "-u1 | +u1"
			<< QStringList { "u2", "u1" } << QStringList { "u1", "u2" };
		// The owner put back in this case gets no nick entry, so the nicks stay empty.
		QTest::newRow("all removed: the owner alone") << abc << "-u3 -u2 -u1" << QStringList { "u1" } << QStringList();
		// After the first record the list is empty, yet the owner does not appear. The owner is
		// filled in after the whole update and not after each record, otherwise u1 would stand
		// before u3.
		QTest::newRow("all removed, one added back") << abc << "-u1 -u2 -u3 | +u3" << QStringList { "u3" }
			<< QStringList { "u3" };
		QTest::newRow("nothing before") << QStringList() << "+u2 -u9" << QStringList { "u2" } << QStringList { "u2" };
	}
	void groupRoomUpdateMembers() {
		QFETCH(QStringList, current);
		QFETCH(QString, changes);
		QFETCH(QStringList, members);
		QFETCH(QStringList, nicks);
		Group group("u1_9");
		group.setOwner("u1");
		group.setMembers(current);
		QVariantMap named;
		// Each member's nick is its own id, so the keys left over show whose entry was removed. A
		// repeated member has one entry.
		for (const QString &id : qAsConst(current)) {
			named.insert(id, id);
		}
		group.setMemberNicks(named);

		protobuf::MucRoomUpdateInfo update;
		for (const QString &record : changes.split('|')) {
			auto list = update.add_memberinfolist();
			// Skipping empty parts drops the blanks around the separator. Adds, updates and
			// removals go into separate lists of the message, so their order inside one record is
			// lost.
			for (const QString &change : record.split(' ', Qt::SkipEmptyParts)) {
				const std::string id = change.mid(1).toStdString();
				if (change.startsWith('+')) {
					list->add_addmucmembers()->set_username(id);
				} else if (change.startsWith('~')) {
					list->add_updatemucmembers()->set_username(id);
				} else {
					list->add_deletemucmembers(id);
				}
			}
		}
		QVERIFY(group.parse(update));
		QCOMPARE(group.members(), members);
		QCOMPARE(group.memberNicks().keys(), nicks);
		// The stored list must match the one in memory, with the copies and the order included.
		QCOMPARE(StoreFixture::info(groupPropertyKey("u1_9", "members")).toStringList(), members);
	}

	void groupFromRoomList_data() {
		QTest::addColumn<QByteArray>("json");
		QTest::addColumn<QString>("expected");
		// The addresses are cut at the @, and the name u3_45 gives creator and time. Two values
		// are JSON inside a string and have to be parsed a second time. The number 7 in the member
		// list becomes an empty entry, hence the trailing comma in "u3,u4,". u3 has no nickname
		// and appears as "u3=".
		QTest::newRow("full") << QByteArray("{\"jid\":\"u3_45@muc.example.org\",\"owner\":\"u3\",\"pexiid\":\"p\", \"pexiidsearchswitch\":\"on\",\"subject\":\"S\",\"pushstatus\":\"open\",\"screenshot_punish\":\"off\", \"remoteDestorySwitch\":\"on\",\"ispublic\":\"on\", \"description\":\"{\\\"only_audio\\\":\\\"true\\\",\\\"only_owner_voice\\\":true,\\\"security\\\":\\\"security_group\\\",\\\"news\\\":\\\"N\\\",\\\"avatarUrl\\\":\\\"\\\"}\", \"memlist\":[\"u3@example.org\",\"u4@example.org\",7], \"memberinfolist\":\"[{\\\"username\\\":\\\"u4\\\",\\\"nickname\\\":\\\"four\\\"},{\\\"username\\\":\\\"u3\\\"}]\", \"managerlist\":[\"u4@example.org\"]}")
			<< "u3_45|u3|45|p|1|S|1|1|1|1|1|0|1|N|u3,u4,|u3=,u4=four|u4";
		// A missing key gives false here and not the default of a new group, so security and
		// searchability are 0. The push state is 0 because it expects "open" and not "on". Nested
		// text that is not JSON, or not an array, leaves its fields empty.
		QTest::newRow("missing keys") << QByteArray("{\"jid\":\"u3\",\"description\":\"not json\",\"pushstatus\":\"on\", \"remoteDestorySwitch\":\"off\",\"memberinfolist\":\"{}\"}")
			<< "u3|u3|||0||0|2|0|0|0|0|0||||";
	}
	void groupFromRoomList() {
		QFETCH(QByteArray, json);
		QFETCH(QString, expected);
		// The starting id is a placeholder that parsing replaces with the name taken from the jid.
		Group group("x");
		QVERIFY(group.parse(QJsonDocument::fromJson(json).object()));
		QStringList nicks;
		for (auto i = group.memberNicks().cbegin(); i != group.memberNicks().cend(); ++i) {
			nicks.append(i.key() + '=' + i.value().toString());
		}
		// All fields are joined in one fixed order, so a mismatch shows the whole record. The
		// expected strings in the table follow the same order and must be extended together with
		// it.
		const QString actual = QStringList {
			group.name(), group.creator(), group.createTime(), group.pexiId(), QString::number(group.pexiIdSearchable()),
			group.nickname(), QString::number(group.pushState()), QString::number(int(group.screenshotPunishSwitch())),
			QString::number(group.remoteDestroy()), QString::number(group.groupPublicSwitchState()),
			QString::number(group.voiceState()), QString::number(group.forbiddenState()),
			QString::number(group.security()), group.news(), group.members().join(','), nicks.join(','),
			group.groupManagers().keys().join(','),
		}.join('|');
		QCOMPARE(actual, expected);
	}

	void channelRecord() {
		Channel channel("c1");
		QVERIFY(channel.pushState() && channel.isChannel() && !channel.isBot());
		// A channel starts with Off, while a group starts with NoSet.
		QCOMPARE(channel.screenshotPunish(), int(Peer::Off));
		QCOMPARE(channel.toString(),
			QString("channel :c1, nickname:,_channel_id:,_description:, _organization:, _organization_description, "
				"_manager:, _create_time:0, _update_time:0, _json_data:, _title_img_key:, _push_state:1, "
				"_screen_shot_punish:1, _lastMsgUid:, _firstUnreadMessage:, _displayNameChars:, _firstSeqNo:0"));

		QSignalSpy photos(peerSignals(), &PeerSignals::peerPhotoChanged);
		channel.setTitleImgKey("#ff0000");
		channel.setTitleImgKey("#ff0000");
		QCOMPARE(photos.count(), 1);
		// Clearing the key counts as a change, so it sends a second signal and the default picture
		// returns.
		channel.setTitleImgKey("");
		QCOMPARE(photos.count(), 2);
		QCOMPARE(channel.photo(), _fixture->images->channelAvatar);

		protobuf::ChannelInfo info;
		info.set_name(std::string("新闻"));
		info.set_organization(std::string("报社"));
		info.set_title_img_key("#00ff00");
		info.set_create_time(5);
		channel.setDescription("kept");
		channel.parse(info);
		QCOMPARE(channel.nickNameChars(), QString("xinwen"));
		QCOMPARE(channel.organizationChars(), QString("baoshe"));
		// The message has no description, and the old one stays. The title picture is handled the
		// other way: once it is missing from the message, the key is cleared.
		QCOMPARE(channel.description(), QString("kept"));
		QCOMPARE(channel.createTime(), qulonglong(5));
		info.clear_title_img_key();
		channel.parse(info);
		QCOMPARE(channel.titleImgKey(), QString());

		Channel stored("c1");
		stored.setPexiId("keep");
		stored.setFirstSeqNo(4);
		stored.setLastMessage("m1");
		channel.setFirstSeqNo(0);
		// An empty pexi id and a sequence number of 0 do not replace what is stored, but the empty
		// last message does overwrite "m1".
		stored.parse(&channel);
		QCOMPARE(stored.pexiId(), QString("keep"));
		QCOMPARE(stored.firstSeqNo(), 4);
		QCOMPARE(stored.lastMessage(), QString());
		QCOMPARE(stored.nickname(), QString::fromUtf8("新闻"));
	}

	void botRecord() {
		Bot bot("bot_1");
		QVERIFY(bot.pushState() && bot.isPublic() && bot.isBot());
		QCOMPARE(bot.versioncode(), qulonglong(0));
		QCOMPARE(bot.screenshotPunish(), int(Peer::Off));
		QVERIFY(bot.toString().endsWith(", _push_state:1, _lastMsgUid:, _firstUnreadMessage:, _firstSeqNo:0, "
			"_displayNameChars:, _nickNameChars:, _screen_shot_punish:1, _versionCode:0, _create_time:0, _update_time:0"));

		protobuf::BotInfo info;
		info.set_name("helper");
		bot.setDescription("kept");
		bot.parse(info);
		// Without menu entries the text is empty and not "[]".
		QCOMPARE(bot.menuITemsJsonData(), QString(""));
		QCOMPARE(bot.description(), QString("kept"));
		// The message does not set the flag, so the bot keeps its default of being public.
		QVERIFY(bot.isPublic());
		auto item = info.add_menu();
		item->set_name("A");
		item->set_content("B \"q\"");
		item->set_type(protobuf::BotMenuTypeText);
		info.add_menu()->set_name("U");
		info.set_versioncode(3);
		bot.parse(info);
		// Keys inside each entry are sorted by name, quotes are escaped, and the second entry
		// shows the values of unset fields: empty content and type 0.
		QCOMPARE(bot.menuITemsJsonData(),
			QString("[{\"content\":\"B \\\"q\\\"\",\"name\":\"A\",\"type\":1},{\"content\":\"\",\"name\":\"U\",\"type\":0}]"));

		// Copies refuse another id and an older version; an equal version copies.
		Bot older("bot_1");
		// This record shares the keys of bot_1, so its setters must not save.
		older.autoSave = false;
		older.setVersioncode(2);
		older.setLastMessage("m1");
		// The record already holds version 3 and refuses version 2. The empty last message checked
		// next shows that nothing was copied before the refusal.
		QVERIFY(!bot.parse(&older));
		QCOMPARE(bot.lastMessage(), QString());
		Bot stranger("bot_2");
		stranger.autoSave = false;
		// The version is higher, so the refusal can come only from the different id.
		stranger.setVersioncode(5);
		QVERIFY(!bot.parse(&stranger));
		older.setVersioncode(3);
		older.setPexiId("");
		bot.setPexiId("keep");
		QVERIFY(bot.parse(&older));
		QCOMPARE(bot.lastMessage(), QString("m1"));
		// The empty pexi id from the other record does not replace the existing one, as with
		// groups and channels.
		QCOMPARE(bot.pexiId(), QString("keep"));
	}

private:
	// Owns the open store and the shared images for one test run, so records made in a test must
	// not outlive it.
	std::unique_ptr<StoreFixture> _fixture;
};


// Runs the tests on a QCoreApplication, without a display, which is why the pictures here are
// QImage objects. The moc include below is needed because a class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(PeerModelTest)
#include "tst_peermodel.moc"
