// The configuration sync's reply applied to the stores and the settings, without a server: the
// assistant account's record, the own private settings and per-peer properties, the friend, room
// and channel lists whole or as changes, and the replies that must change nothing.

#include "modelfixture.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "storage/localdb.h"
#include "xmppgroup.h"
#include "xmppiqsession.h"
#include "xmppmanager.h"
#include "xmppconfigsync.h"
#include "xmpprequestframe.h"
#include "handler/xmppinfosyncmanager.h"
#include "records/xmppdeployment.h"
#include "xmpppeers.h"
#include "xmppuser.h"
#include "xmppslices.h"
#include "xmppusersettings.h"

#include <QDomDocument>
#include <QSignalSpy>
#include <QTimer>
#include <QScopeGuard>
#include <QtTest>

using namespace Xmpp;

namespace {

const auto kAssistant = QStringLiteral("kefu");

QDomElement element(const QString &xml) {
	static QList<QDomDocument> keep;
	QDomDocument document;
	document.setContent(xml, true);
	keep.append(document);
	return document.documentElement();
}

protobuf::AllSyncResponse reply() {
	protobuf::AllSyncResponse response;
	response.mutable_result()->set_return_code(0);
	response.mutable_result()->set_description("");
	return response;
}

// The reply as the sync IQ brings it to the result handler, applied to the end: it is read on
// another thread and applied a slice each turn of the event loop.
void apply(const protobuf::AllSyncResponse &response, int fullSync = 0) {
	SyncConfigIQ iq(QStringLiteral("UkVR"), fullSync);
	iq.parse(element(QStringLiteral("<iq xmlns='jabber:client' type='result' id='sync-1'><allinfosync><result>%1"
		"</result></allinfosync></iq>").arg(QString::fromLatin1(protobuf::serializeToBase64(response)))));
	xmppManager()->sync().onConfigSyncResult(XmppResultSuccess, &iq);
	// A slice per turn: under the emulator on two busy cores 1 200 channels took longer than 10 s.
	QVERIFY(QTest::qWaitFor([] { return !xmppManager()->requestFrame().replySlices().busy(); }, TestSupport::scaledMs(10000)));
}

SyncVersions *versions() {
	return syncVersions(accountDatabaseName());
}

User *storedUser(const QString &id) {
	User record(id);
	return peerData()->addOrUpdateUser(&record, false);
}

Group *storedGroup(const QString &id) {
	Group record(id);
	record.setOwner(QStringLiteral("u1"));
	record.setMembers({ QStringLiteral("u1"), QStringLiteral("u2") });
	return peerData()->addOrUpdateGroup(&record, false);
}

// A whole friend list of count friends and one room of members members, the user among them.
protobuf::AllSyncResponse bigReply(int count, int members) {
	auto response = reply();
	auto friends = response.mutable_friendssyncresponse();
	friends->set_versioncode(21);
	for (int i = 0; i != count; ++i) {
		auto entry = friends->add_addfriends();
		entry->set_username(protobuf::utf8(QStringLiteral("u%1").arg(5000 + i)));
		entry->set_versioncode(1);
		entry->set_nickname("Friend");
	}
	auto rooms = response.mutable_mucroomsyncresponse();
	rooms->set_versioncode(22);
	auto room = rooms->add_addmucrooms();
	room->set_mucroommname("u1_77");
	room->set_versioncode(1);
	room->set_subject("Big room");
	room->set_owner("u1");
	room->add_memberinfolist()->set_username("u1");
	for (int i = 1; i < members; ++i) {
		room->add_memberinfolist()->set_username(protobuf::utf8(QStringLiteral("u%1").arg(20000 + i)));
	}
	return response;
}

// The reply handed to the result handler, not waited for.
void hand(const protobuf::AllSyncResponse &response, int fullSync) {
	SyncConfigIQ iq(QStringLiteral("UkVR"), fullSync);
	iq.parse(element(QStringLiteral("<iq xmlns='jabber:client' type='result' id='sync-2'><allinfosync><result>%1"
		"</result></allinfosync></iq>").arg(QString::fromLatin1(protobuf::serializeToBase64(response)))));
	xmppManager()->sync().onConfigSyncResult(XmppResultSuccess, &iq);
}

} // namespace

class ConfigSyncTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ModelFixture> _fixture;

private slots:
	void initTestCase() {
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
		setServiceNamespacePrefix(QStringLiteral("http://pexi.example.com"));
		xmppManager();
		initData();
	}

	void cleanup() {
		setCustomerServerName(QStringLiteral("customerservice"));
	}

	void assistantRecord_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("held");
		QTest::addColumn<bool>("everyField");
		QTest::newRow("held, only the required fields") << kAssistant << true << false;
		QTest::newRow("held, every field") << kAssistant << true << true;
		QTest::newRow("new, only the required fields") << "kefu2" << false << false;
		QTest::newRow("new, every field") << "kefu3" << false << true;
	}

	// The assistant's record replaces what is held: a field left out is emptied, and without a
	// sex the account is male. Its name becomes the customer-service name and a contact.
	void assistantRecord() {
		QFETCH(QString, name);
		QFETCH(bool, held);
		QFETCH(bool, everyField);
		if (held) {
			const auto user = storedUser(name);
			user->setGender(User::Female);
			user->setNickname(QStringLiteral("Old name"));
			user->setRemark(QStringLiteral("old remark"));
			user->setLocation(QStringLiteral("old region"));
			user->setAvatarThumb(QStringLiteral("old-thumb"));
			user->setAvatarSrc(QStringLiteral("old-photo"));
		}
		auto response = reply();
		auto assistant = response.mutable_pexigandorsyncresponse();
		assistant->set_username(protobuf::utf8(name));
		assistant->set_versioncode(7);
		assistant->set_nickname("Helper");
		if (everyField) {
			assistant->set_sex(protobuf::Female);
			assistant->set_remark("Ask me");
			assistant->set_region("Head office");
			assistant->set_photo_thumb_url("thumb-key");
			assistant->set_photo_original_url("photo-key");
		}
		apply(response);

		const auto user = peerData()->user(name);
		QVERIFY(user);
		QCOMPARE(user->nickname(), QStringLiteral("Helper"));
		QCOMPARE(user->remark(), everyField ? QStringLiteral("Ask me") : QString());
		QCOMPARE(user->location(), everyField ? QStringLiteral("Head office") : QString());
		QCOMPARE(user->avatarThumb(), everyField ? QStringLiteral("thumb-key") : QString());
		QCOMPARE(user->avatarSrc(), everyField ? QStringLiteral("photo-key") : QString());
		QCOMPARE(user->gender(), everyField ? User::Female : User::Male);
		QCOMPARE(customerServerName(), name);
		QVERIFY(peerData()->contacts().contains(name));
		QCOMPARE(versions()->gandorVersion, quint64(7));
	}

	// The signed-in user's own id as the assistant: its record and the name change, the contact
	// list does not.
	void assistantIsTheUserItself() {
		storedUser(QStringLiteral("u1"));
		auto response = reply();
		auto assistant = response.mutable_pexigandorsyncresponse();
		assistant->set_username("u1");
		assistant->set_versioncode(8);
		assistant->set_nickname("Me as helper");
		apply(response);
		QCOMPARE(peerData()->user(QStringLiteral("u1"))->nickname(), QStringLiteral("Me as helper"));
		QCOMPARE(customerServerName(), QStringLiteral("u1"));
		QVERIFY(!peerData()->contacts().contains(QStringLiteral("u1")));
	}

	void appLock_data() {
		QTest::addColumn<int>("lock");
		QTest::addColumn<int>("stored");
		QTest::newRow("security key") << int(protobuf::HESPER_LOCK) << 2;
		QTest::newRow("pattern") << int(protobuf::PATTERN_LOCK) << 3;
		QTest::newRow("touch id") << int(protobuf::TOUCH_ID_LOCK) << 1;
		QTest::newRow("none") << int(protobuf::CLOSE_LOCK) << 0;
	}

	void appLock() {
		QFETCH(int, lock);
		QFETCH(int, stored);
		userSettings(selfJid(), false)->appLock = 9;
		auto response = reply();
		auto own = response.mutable_userprivatesyncresponse();
		own->set_username("u1");
		own->set_versioncode(3);
		own->set_applock(protobuf::AppLockType(lock));
		apply(response);
		QCOMPARE(userSettings(selfJid(), false)->appLock, stored);
		QCOMPARE(userSettings(selfJid(), true)->appLock, stored);
	}

	// Every mapped field of the own private settings lands in the settings (and the own user
	// record where it belongs), is saved, and is announced once.
	void privateSettings() {
		const auto me = storedUser(QStringLiteral("u1"));
		me->setPushState(true);
		me->setPublicSwitch(false);
		auto settings = userSettings(selfJid(), false);
		settings->sendDestroyReceipts = true;
		settings->sendRecvReadReceipts = true;
		settings->showReceiptsLabel = true;
		settings->securityModeAutoClose = false;
		settings->phoneSearchable = true;
		settings->pexiIdSearchable = true;
		settings->secModeSwitchHidden = false;
		settings->publicSwitch = false;
		saveUserSettings(selfJid());

		auto response = reply();
		auto own = response.mutable_userprivatesyncresponse();
		own->set_username("u1");
		own->set_versioncode(4);
		own->set_senddestroyreceipts(false);
		own->set_sendrecvreadreceipts(false);
		own->set_showreceiptslabel(false);
		own->set_securitymodeautoclose(true);
		own->set_phonesearch(false);
		own->set_pexiidsearch(false);
		own->set_pushsoundswitch(false);
		own->set_secmodeswitchhidden(true);
		own->set_publicswitch(true);
		own->set_id_card("ID-42");
		QSignalSpy selfUpdated(xmppManager(), &XmppManager::peersSelfUpdated);
		apply(response);
		QCOMPARE(selfUpdated.count(), 1);
		QCOMPARE(versions()->privateVersion, quint64(4));
		QCOMPARE(userSettings(selfJid(), false)->idCard, QStringLiteral("ID-42"));

		for (const auto reload : { 0, 1 }) {
			settings = userSettings(selfJid(), reload);
			QCOMPARE(settings->sendDestroyReceipts, false);
			QCOMPARE(settings->sendRecvReadReceipts, false);
			QCOMPARE(settings->showReceiptsLabel, false);
			QCOMPARE(settings->securityModeAutoClose, true);
			QCOMPARE(settings->phoneSearchable, false);
			QCOMPARE(settings->pexiIdSearchable, false);
			QCOMPARE(settings->secModeSwitchHidden, true);
			QCOMPARE(settings->publicSwitch, true);
		}
		// The own user record the views read has the switches, not only its stored properties.
		QCOMPARE(peerData()->user(QStringLiteral("u1")), me);
		QCOMPARE(me->pushState(), false);
		QCOMPARE(me->publicSwitch(), true);

		// Settings of another account change nothing.
		own->set_username("u2");
		own->set_sendrecvreadreceipts(true);
		apply(response);
		QCOMPARE(userSettings(selfJid(), false)->sendRecvReadReceipts, false);
	}

	// Per-peer properties are set first, then the removals: a peer named in both ends with the
	// default. Push states take ids up to their "@", aliases and focus lists the whole id.
	void perPeerProperties() {
		const auto bob = storedUser(QStringLiteral("u2"));
		const auto carol = storedUser(QStringLiteral("u3"));
		const auto room = storedGroup(QStringLiteral("u1_7"));
		const auto other = storedGroup(QStringLiteral("u1_8"));
		bob->setPushState(true);
		bob->setAlias(QString());
		carol->setAlias(QStringLiteral("Caro"));
		carol->setPushState(true);
		room->setPushState(true);
		other->setFocusList({ QStringLiteral("u2") });

		auto response = reply();
		auto own = response.mutable_userprivatesyncresponse();
		own->set_username("u1");
		own->set_versioncode(5);
		auto with = own->mutable_with_properties();
		auto push = with->add_pushstatus();
		push->set_with_id("u2@example.org");
		push->set_value(false);
		push = with->add_pushstatus();
		push->set_with_id("u1_7@conference.example.org");
		push->set_value(false);
		push = with->add_pushstatus();
		push->set_with_id("u3");
		push->set_value(false);
		push = with->add_pushstatus();
		push->set_with_id("u99");
		push->set_value(false);
		auto alias = with->add_alias();
		alias->set_with_id("u2");
		alias->set_value("Bobby");
		alias = with->add_alias();
		alias->set_with_id("u3@example.org");
		alias->set_value("not applied");
		auto focus = with->add_focuslist();
		focus->set_with_id("u1_7");
		focus->set_value("[\"u2\", 5, null, \"u3\"]");
		auto removed = own->mutable_delwithproperties();
		removed->add_delpushstatuswith("u3");
		removed->add_delpushstatuswith("u1_7");
		removed->add_delaliaswith("u3");
		removed->add_delfocuslistwith("u1_8");
		apply(response);

		QCOMPARE(bob->pushState(), false);
		QCOMPARE(bob->alias(), QStringLiteral("Bobby"));
		QCOMPARE(carol->pushState(), true);
		QCOMPARE(carol->alias(), QString());
		// Only users are looked up among the push-state removals.
		QCOMPARE(room->pushState(), false);
		QCOMPARE(room->focusList(), (QStringList{ QStringLiteral("u2"), QStringLiteral("u3") }));
		QCOMPARE(other->focusList(), QStringList());
		QVERIFY(!peerData()->user(QStringLiteral("u99")));
	}

	// The sync and the push of the private settings read a focus list alike.
	void focusListAlikeFromSyncAndPush() {
		const auto room = storedGroup(QStringLiteral("u1_9"));
		room->setFocusList({});
		const auto value = QByteArrayLiteral("[\"u2\", {\"id\": \"u3\"}, 7, \"u3\"]");
		const QStringList expected{ QStringLiteral("u2"), QStringLiteral("u3") };

		protobuf::UserPrivateSyncResponse pushed;
		pushed.set_username("u1");
		pushed.set_versioncode(1);
		auto focus = pushed.mutable_with_properties()->add_focuslist();
		focus->set_with_id("u1_9");
		focus->set_value(value.toStdString());
		xmppManager()->pushManager().handleStanza(element(QStringLiteral("<presence xmlns='jabber:client' "
			"from='example.org'><properties><property><name>presence.privateprop.update.info</name><value>%1"
			"</value></property></properties></presence>").arg(QString::fromLatin1(protobuf::serializeToBase64(pushed)))));
		QCOMPARE(room->focusList(), expected);

		room->setFocusList({});
		auto response = reply();
		response.mutable_userprivatesyncresponse()->CopyFrom(pushed);
		apply(response);
		QCOMPARE(room->focusList(), expected);
	}

	void friendList_data() {
		QTest::addColumn<quint64>("held");
		QTest::addColumn<QStringList>("added");
		QTest::addColumn<QStringList>("deleted");
		QTest::addColumn<QStringList>("contacts");
		const QStringList before{ QStringLiteral("u2"), QStringLiteral("u3") };
		QTest::newRow("whole list") << quint64(0) << QStringList{ "u4" } << QStringList() << QStringList{ "u4" };
		QTest::newRow("whole list, empty") << quint64(0) << QStringList() << QStringList() << QStringList();
		QTest::newRow("whole list, some kept") << quint64(0) << QStringList{ "u2", "u5", "u6" } << QStringList()
			<< QStringList{ "u2", "u5", "u6" };
		QTest::newRow("changes") << quint64(5) << QStringList{ "u4" } << QStringList{ "u3" }
			<< QStringList{ "u2", "u4" };
		QTest::newRow("added and deleted") << quint64(5) << QStringList{ "u4" } << QStringList{ "u4" } << before;
		QTest::newRow("added twice") << quint64(5) << QStringList{ "u4", "u4" } << QStringList()
			<< QStringList{ "u2", "u3", "u4" };
	}

	// A friend list answered to version 0 is the whole list; any other is the changes. An entry a
	// turn: the list held before is looked through in slices, and so is the one after.
	void friendList() {
		const auto slice = SliceQueue::sliceMs();
		SliceQueue::setSliceMs(0);
		const auto restore = qScopeGuard([slice] { SliceQueue::setSliceMs(slice); });
		QFETCH(quint64, held);
		QFETCH(QStringList, added);
		QFETCH(QStringList, deleted);
		QFETCH(QStringList, contacts);
		peerData()->setContacts({ QStringLiteral("u2"), QStringLiteral("u3") }, false);
		for (const auto &id : peerData()->contacts()) {
			storedUser(id);
		}
		versions()->friendsVersion = held;
		auto response = reply();
		auto friends = response.mutable_friendssyncresponse();
		friends->set_versioncode(held + 1);
		for (const auto &id : added) {
			auto entry = friends->add_addfriends();
			entry->set_username(protobuf::utf8(id));
			entry->set_versioncode(1);
			entry->set_nickname(protobuf::utf8(id.toUpper()));
		}
		for (const auto &id : deleted) {
			friends->add_deletefriends(protobuf::utf8(id));
		}
		QSignalSpy synced(xmppManager(), &XmppManager::allSyncFetched);
		apply(response, 1);
		QCOMPARE(synced.count(), 1);
		QCOMPARE(peerData()->contacts(), contacts);
		QCOMPARE(versions()->friendsVersion, held + 1);
		for (const auto &id : contacts) {
			QVERIFY(peerData()->user(id));
		}
	}

	// The subscribed channels answered to version 0 are the whole list: a channel it lacks is
	// announced as removed and its record stays; any other answer is the changes.
	void channelList() {
		for (const auto whole : { true, false }) {
			peerData()->setSubscribedChannels({ QStringLiteral("ch_old"), QStringLiteral("ch_kept") }, false);
			versions()->channelsVersion = whole ? 0 : 4;
			auto response = reply();
			auto channels = response.mutable_channelssyncresponse();
			channels->set_versioncode(6);
			auto info = channels->add_addchannels();
			info->set_versioncode(1);
			info->set_inner_id("ch_new");
			info->set_name("News");
			info->set_organization("Pexi");
			info->set_manager("u9");
			info->set_create_time(1);
			info->set_update_time(2);
			if (!whole) {
				channels->add_deletechannels("ch_old");
			}
			QSignalSpy added(xmppManager(), &XmppManager::peersSubscribedChannelsAdded);
			QSignalSpy removed(xmppManager(), &XmppManager::peersSubscribedChannelsRemoved);
			apply(response);
			QCOMPARE(added.count(), 1);
			QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("ch_new"));
			QCOMPARE(peerData()->channels(), whole ? QStringList{ QStringLiteral("ch_new") }
				: (QStringList{ QStringLiteral("ch_kept"), QStringLiteral("ch_new") }));
			QStringList gone;
			for (const auto &args : removed) {
				gone.append(args.at(0).toString());
			}
			gone.sort();
			QCOMPARE(gone, whole ? (QStringList{ QStringLiteral("ch_kept"), QStringLiteral("ch_old") })
				: QStringList{ QStringLiteral("ch_old") });
			QCOMPARE(peerData()->channel(QStringLiteral("ch_new"))->nickname(), QStringLiteral("News"));
			QCOMPARE(versions()->channelsVersion, quint64(6));
		}
	}

	// Many channels at once: listed in one pass and one write, whatever their number (channel by
	// channel, each rescanned and wrote the whole list: the bytes written grew with its square);
	// each is still told, and channels the reply drops leave the list the same way.
	void manyChannelsListedInOneWrite() {
		const auto channelsReply = [](int first, int count, quint64 version, const QStringList &deleted) {
			auto response = reply();
			auto channels = response.mutable_channelssyncresponse();
			channels->set_versioncode(version);
			for (auto i = first; i != first + count; ++i) {
				auto info = channels->add_addchannels();
				info->set_versioncode(1);
				info->set_inner_id(protobuf::utf8(QStringLiteral("ch_many_%1").arg(i, 5, 10, QLatin1Char('0'))));
				info->set_name("Notices");
			}
			for (const auto &id : deleted) {
				channels->add_deletechannels(protobuf::utf8(id));
			}
			return response;
		};
		const auto written = [&](int count) {
			peerData()->setSubscribedChannels({}, false);
			versions()->channelsVersion = 0;
			QSignalSpy listChanged(xmppManager(), &XmppManager::peersSubscribedChannelsUpdated);
			QSignalSpy added(xmppManager(), &XmppManager::peersSubscribedChannelsAdded);
			const auto before = Local::DB::counters().putBytes;
			apply(channelsReply(0, count, 30, {}));
			const auto bytes = Local::DB::counters().putBytes - before;
			// Emptied for the whole list, then filled once.
			[&] { QCOMPARE(listChanged.count(), 2); }();
			[&] { QCOMPARE(added.count(), count); }();
			[&] { QCOMPARE(peerData()->subscribedChannelCount(), count); }();
			return bytes;
		};
		const auto small = written(300);
		const auto large = written(1200);
		QVERIFY2(large < 8 * small, qPrintable(QStringLiteral("%1 bytes written for 300 channels, %2 for 1 200")
			.arg(small).arg(large)));
		QCOMPARE(peerData()->channels().size(), 1200);
		QCOMPARE(peerData()->channels().at(1199), QStringLiteral("ch_many_01199"));

		// Changes: added and dropped ones together, one notification for the list.
		QStringList dropped;
		for (auto i = 0; i < 1200; i += 3) {
			dropped.append(QStringLiteral("ch_many_%1").arg(i, 5, 10, QLatin1Char('0')));
		}
		versions()->channelsVersion = 30;
		QSignalSpy listChanged(xmppManager(), &XmppManager::peersSubscribedChannelsUpdated);
		QSignalSpy removed(xmppManager(), &XmppManager::peersSubscribedChannelsRemoved);
		apply(channelsReply(1200, 10, 31, dropped));
		QCOMPARE(listChanged.count(), 2);
		QCOMPARE(removed.count(), dropped.size());
		QCOMPARE(peerData()->subscribedChannelCount(), 1200 - dropped.size() + 10);
		QVERIFY(!peerData()->isSubscribedChannel(QStringLiteral("ch_many_00003")));
		QVERIFY(peerData()->isSubscribedChannel(QStringLiteral("ch_many_00004")));
		QVERIFY(peerData()->isSubscribedChannel(QStringLiteral("ch_many_01209")));
		QCOMPARE(versions()->channelsVersion, quint64(31));
	}

	// The rooms answered to version 0 are the whole list; the strangers among the members get
	// records of their own without joining the contacts.
	void roomList() {
		for (const auto whole : { true, false }) {
			storedGroup(QStringLiteral("u1_30"));
			storedGroup(QStringLiteral("u1_31"));
			peerData()->setGroups({ QStringLiteral("u1_30"), QStringLiteral("u1_31") }, false);
			peerData()->setContacts({}, false);
			versions()->groupsVersion = whole ? 0 : 4;
			auto response = reply();
			auto rooms = response.mutable_mucroomsyncresponse();
			rooms->set_versioncode(7);
			auto info = rooms->add_addmucrooms();
			info->set_mucroommname("u1_32");
			info->set_versioncode(1);
			info->set_subject("Added room");
			info->set_owner("u1");
			for (const auto member : { "u1", "u8" }) {
				info->add_memberinfolist()->set_username(member);
			}
			if (!whole) {
				rooms->add_deletemucrooms("u1_30");
			}
			auto stranger = rooms->add_syncmucstrangers();
			stranger->set_username("u8");
			stranger->set_nickname("Erin");
			apply(response);
			QCOMPARE(peerData()->groups(), whole ? QStringList{ QStringLiteral("u1_32") }
				: (QStringList{ QStringLiteral("u1_31"), QStringLiteral("u1_32") }));
			QCOMPARE(peerData()->group(QStringLiteral("u1_32"))->nickname(), QStringLiteral("Added room"));
			QCOMPARE(peerData()->user(QStringLiteral("u8"))->nickname(), QStringLiteral("Erin"));
			QVERIFY(!peerData()->contacts().contains(QStringLiteral("u8")));
			QCOMPARE(versions()->groupsVersion, quint64(7));
		}
	}

	// A long reply is applied a slice each turn of the event loop: the window's timers fire while
	// it is applied, and what it leaves is what a reply applied in one go leaves. A second reply
	// waits for the first to end.
	void longReplyAppliedInSlices() {
		const auto slice = SliceQueue::sliceMs();
		SliceQueue::setSliceMs(0);
		peerData()->setContacts({}, false);
		peerData()->setGroups({}, false);
		versions()->friendsVersion = 0;
		versions()->groupsVersion = 0;
		auto later = reply();
		later.mutable_channelssyncresponse()->set_versioncode(23);
		QSignalSpy synced(xmppManager(), &XmppManager::allSyncFetched);
		auto turns = 0;
		auto contactsWhenLaterBegan = -1;
		QTimer tick;
		tick.setInterval(0);
		connect(&tick, &QTimer::timeout, [&] { ++turns; });
		tick.start();
		QSignalSpy channels(xmppManager(), &XmppManager::peersSubscribedChannelsAdded);
		hand(bigReply(200, 1500), 1);
		hand(later, 0);
		QVERIFY(xmppManager()->requestFrame().replySlices().busy());
		QVERIFY(QTest::qWaitFor([&] {
			if (contactsWhenLaterBegan < 0 && versions()->channelsVersion == 23) {
				contactsWhenLaterBegan = peerData()->contacts().size();
			}
			return !xmppManager()->requestFrame().replySlices().busy();
		}, 30000));
		tick.stop();
		SliceQueue::setSliceMs(slice);
		QVERIFY2(turns >= 100, qPrintable(QString::number(turns)));
		QCOMPARE(synced.count(), 1);
		QCOMPARE(peerData()->contacts().size(), 200);
		QCOMPARE(contactsWhenLaterBegan, 200);
		QCOMPARE(peerData()->groups(), QStringList{ QStringLiteral("u1_77") });
		QCOMPARE(peerData()->group(QStringLiteral("u1_77"))->members().size(), 1500);
		QCOMPARE(versions()->friendsVersion, quint64(21));
		QCOMPARE(versions()->groupsVersion, quint64(22));
		QCOMPARE(versions()->channelsVersion, quint64(23));
	}

	// No reply is applied while a write of the databases would wait for LevelDB to write a table
	// out (the window's thread waited there with it, up to a second): it is applied whole once
	// LevelDB is through.
	void replyWaitsWhileWritesWould() {
		peerData()->setContacts({}, false);
		versions()->friendsVersion = 0;
		Local::DB::setWritesWouldWaitForTests(true);
		const auto restore = qScopeGuard([] { Local::DB::setWritesWouldWaitForTests(false); });
		hand(bigReply(50, 10), 1);
		QTest::qWait(100);
		QVERIFY(xmppManager()->requestFrame().replySlices().busy());
		QCOMPARE(peerData()->contacts().size(), 0);
		Local::DB::setWritesWouldWaitForTests(false);
		QVERIFY(QTest::qWaitFor([] { return !xmppManager()->requestFrame().replySlices().busy(); }, 30000));
		QCOMPARE(peerData()->contacts().size(), 50);
		QCOMPARE(versions()->friendsVersion, quint64(21));
	}

	void largeRoomReadAndStoredInTwoTurns_data() {
		QTest::addColumn<int>("members");
		QTest::addColumn<bool>("heldBefore");
		QTest::addColumn<bool>("madeBetween"); // a record of the room made once it is read
		QTest::addColumn<bool>("twoTurns");
		QTest::newRow("small, new") << 10 << false << false << false;
		QTest::newRow("large, new") << 1500 << false << false << true;
		QTest::newRow("large, held") << 1500 << true << false << false;
		QTest::newRow("large, made meanwhile") << 1500 << false << true << true;
	}

	// A large room new to the store is read in one turn of the event loop and stored in the next,
	// and leaves what a room applied in one go leaves, in the store as well; a record of it made
	// between the two turns takes the reply as a held one does. A large room's members are read
	// and their records sealed with the reply, off the window's thread (its members and their
	// names: two records each a tenth of a second's work for a hundred thousand members).
	void largeRoomReadAndStoredInTwoTurns() {
		QFETCH(int, members);
		QFETCH(bool, heldBefore);
		QFETCH(bool, madeBetween);
		QFETCH(bool, twoTurns);
		static auto rooms = 0;
		const auto id = QStringLiteral("u1_%1").arg(900 + rooms++);
		if (heldBefore) {
			storedGroup(id);
		}
		peerData()->setGroups({ QStringLiteral("u1_30") }, false);
		versions()->groupsVersion = 0; // the whole list: emptied when the rooms begin
		auto response = reply();
		auto list = response.mutable_mucroomsyncresponse();
		list->set_versioncode(31);
		auto room = list->add_addmucrooms();
		room->set_mucroommname(protobuf::utf8(id));
		room->set_subject("Company");
		room->set_owner("u1");
		for (int i = 0; i != members; ++i) {
			auto member = room->add_memberinfolist();
			member->set_username(protobuf::utf8(i ? QStringLiteral("u%1").arg(30000 + i) : QStringLiteral("u1")));
			member->set_nickname(protobuf::utf8(QStringLiteral("Member %1").arg(i)));
		}
		const auto slice = SliceQueue::sliceMs();
		SliceQueue::setSliceMs(0);
		const auto sealedBefore = Local::DB::counters().sealedAhead;
		auto readNotStored = 0;
		QTimer tick;
		tick.setInterval(0);
		connect(&tick, &QTimer::timeout, [&] {
			if (xmppManager()->requestFrame().replySlices().busy() && peerData()->groups().isEmpty()) {
				++readNotStored;
				if (madeBetween && readNotStored == 1) {
					storedGroup(id);
				}
			}
		});
		tick.start();
		apply(response);
		tick.stop();
		SliceQueue::setSliceMs(slice);
		QCOMPARE(readNotStored > 0, twoTurns);
		QCOMPARE(Local::DB::counters().sealedAhead - sealedBefore, quint64(members >= 1000 ? 2 : 0));
		QCOMPARE(peerData()->groups(), QStringList{ id });
		const auto check = [&](const Group &group) {
			QCOMPARE(group.nickname(), QStringLiteral("Company"));
			QCOMPARE(group.members().size(), members);
			QCOMPARE(group.members().front(), QStringLiteral("u1"));
			QCOMPARE(group.members().back(), QStringLiteral("u%1").arg(30000 + members - 1));
			QCOMPARE(group.memberNicks().size(), members);
			QCOMPARE(group.memberNicks().value(QStringLiteral("u30001")).toString(), QStringLiteral("Member 1"));
		};
		check(*peerData()->group(id));
		Group stored(id);
		QVERIFY(stored.load());
		check(stored);
		QCOMPARE(versions()->groupsVersion, quint64(31));
	}

	// Signed out half-way: the rest of the reply is dropped and its codes are not taken, so the
	// next sign-in asks for the same changes again.
	void replyLeftHalfWayIsAskedAgain() {
		const auto slice = SliceQueue::sliceMs();
		SliceQueue::setSliceMs(0);
		peerData()->setContacts({}, false);
		versions()->friendsVersion = 0;
		versions()->groupsVersion = 0;
		QSignalSpy synced(xmppManager(), &XmppManager::allSyncFetched);
		QSignalSpy added(xmppManager(), &XmppManager::peersUserAdded);
		hand(bigReply(300, 10), 1);
		QVERIFY(QTest::qWaitFor([&] { return added.count() >= 10; }, 30000));
		setSelf(QStringLiteral("u2"));
		QVERIFY(QTest::qWaitFor([] { return !xmppManager()->requestFrame().replySlices().busy(); }, 30000));
		setSelf(QStringLiteral("u1"));
		SliceQueue::setSliceMs(slice);
		QCOMPARE(synced.count(), 0);
		QVERIFY2(added.count() < 300, qPrintable(QString::number(added.count())));
		QCOMPARE(versions()->friendsVersion, quint64(0));
		QCOMPARE(versions()->groupsVersion, quint64(0));
	}

	void repliesThatChangeNothing_data() {
		QTest::addColumn<bool>("header");
		QTest::addColumn<int>("code");
		QTest::newRow("refused") << true << 1;
		QTest::newRow("no header") << false << 0;
	}

	// A refused reply and one without a header apply nothing, keep the stored codes and end no
	// start-of-session sync.
	void repliesThatChangeNothing() {
		QFETCH(bool, header);
		QFETCH(int, code);
		peerData()->setContacts({ QStringLiteral("u2") }, false);
		versions()->friendsVersion = 0;
		protobuf::AllSyncResponse response;
		if (header) {
			response.mutable_result()->set_return_code(quint32(code));
			response.mutable_result()->set_description("busy");
		}
		auto friends = response.mutable_friendssyncresponse();
		friends->set_versioncode(9);
		friends->add_addfriends()->set_username("u5");
		QSignalSpy synced(xmppManager(), &XmppManager::allSyncFetched);
		apply(response, 1);
		QCOMPARE(synced.count(), 0);
		QCOMPARE(peerData()->contacts(), QStringList{ QStringLiteral("u2") });
		QCOMPARE(versions()->friendsVersion, quint64(0));
	}
};

QTEST_GUILESS_MAIN(ConfigSyncTest)
#include "tst_configsync.moc"
