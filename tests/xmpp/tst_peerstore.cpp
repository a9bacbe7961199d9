#include "core/clock_testing.h"
#include "core/constants.h"
#include "core/resident_pages.h"
#include "sanitizers.h"
#include "storefixture.h"
#include "xmppkeybundlewrites.h"
#include "xmppmanager.h"
#include "xmpputils.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QElapsedTimer>
#include <QtTest>
#include <QFile>

#include <atomic>
#include <type_traits>
#include <memory>

using namespace Xmpp;

namespace {

std::atomic<int64> fakeNow { 1000 };

int64 fakeMonotonic() {
	return fakeNow.load();
}

void storeUser(const QString &id, const QString &nickname, float sortNumber = 0.f, const QString &alias = QString()) {
	User user(id);
	user.setNickname(nickname);
	user.setSortNumber(sortNumber);
	if (!alias.isNull()) {
		user.setAlias(alias);
	}
}

Message *newMessage(const QString &with, const QString &src, Message::ChatType chatType) {
	auto message = new Message(generateUuid());
	message->autoSave = false;
	message->setWith(with);
	message->setSrc(src);
	message->setChatType(chatType);
	return message;
}

// A record stored by an earlier sign-in but not read yet: a parsed copy makes it a new record
// (announced as added) that keeps the stored values the copy leaves out.
template <typename Record, typename Added, typename Updated>
void checkStoredNotHeldIsAdded(const QString &id, Record *(Peers::*addOrUpdate)(Record *, bool), Added addedSignal,
		Updated updatedSignal) {
	{
		Record record(id);
		record.setNickname("old");
		record.setPexiId("p-old");
	}
	QSignalSpy added(xmppManager(), addedSignal);
	QSignalSpy updated(xmppManager(), updatedSignal);
	Record parsed(id);
	parsed.autoSave = false;
	parsed.setNickname("new");
	if constexpr (std::is_same_v<Record, Group>) {
		parsed.setMembers({ "u1", "u2" });
	}
	Record *stored = (peerData()->*addOrUpdate)(&parsed, true);
	QVERIFY(stored && stored != &parsed);
	QCOMPARE(added.count(), 1);
	QCOMPARE(updated.count(), 0);
	QCOMPARE(stored->nickname(), QString("new"));
	QCOMPARE(stored->pexiId(), QString("p-old"));
	QCOMPARE((peerData()->*addOrUpdate)(&parsed, true), stored);
	QCOMPARE(added.count(), 1);
	QCOMPARE(updated.count(), 1);
}

QStringList peersOf(const QList<QSharedPointer<FilterPeerResult>> &results) {
	QStringList ids;
	for (const auto &result : results) {
		ids.append(result->peer);
	}
	return ids;
}

} // namespace

class PeerStoreTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		_fixture = std::make_unique<StoreFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		_fixture.reset();
		ClockTesting::overrideClocks(nullptr, nullptr);
		ClockTesting::resetClocks();
	}

	void keyBundleWrittenLater_data() {
		QTest::addColumn<QString>("then");
		QTest::newRow("written in its turn") << "flush";
		QTest::newRow("replaced by a usual write") << "write";
		QTest::newRow("dropped at sign-out") << "drop";
	}

	// A bundle handed to the writer is what the record reads until it is written; a write of the
	// record made the usual way meanwhile is the one that stays, and sign-out drops what waits.
	void keyBundleWrittenLater() {
		QFETCH(QString, then);
		const auto stored = [](const QString &id) {
			User record(id);
			record.load();
			return record.keyBundle();
		};
		const auto id = QStringLiteral("u7701");
		storeUser(id, QStringLiteral("Kim"));
		const auto key = User(id).propertyKey("keyBundle");
		const QByteArray ahead(2000, 'a');
		const QByteArray waiting(2000, 'w');
		const QByteArray usual(16, 'u');
		// Paced: the first write holds the second back for some two seconds.
		KeyBundleWrites::setBytesPerSecond(1000);
		KeyBundleWrites::put(User(QStringLiteral("u7700")).propertyKey("keyBundle"), ahead);
		KeyBundleWrites::put(key, waiting);
		QCOMPARE(stored(id), waiting);
		if (then == QLatin1String("write")) {
			User(id).setKeyBundle(usual);
		} else if (then == QLatin1String("drop")) {
			KeyBundleWrites::drop();
		}
		KeyBundleWrites::flush();
		KeyBundleWrites::setBytesPerSecond(4 * 1024 * 1024);
		const auto expected = (then == QLatin1String("flush")) ? waiting
			: (then == QLatin1String("write")) ? usual : QByteArray();
		QCOMPARE(Local::DB::getInfoValue(key).toByteArray(), expected);
		QCOMPARE(stored(id), expected);
	}

	// The sign-in's bundles go out with the database's write table on the writer's own thread, whose
	// heap then kept the table's megabytes free at its top: a trim reaches the main heap's top only.
	void keyBundlesWrittenOutLeaveNoTopResident() {
#if defined(PEXI_TEST_ASAN)
		QSKIP("the sanitizer's allocator keeps blocks its own way");
#endif
		ResidentPages::mapLargeBlocksApart();
		// The other threads' heaps lie on 64 MiB boundaries. Their pages are counted from the map
		// of the program's own mappings: an emulator's smaps are its own, heaps of its threads too.
		const auto heaps = [] {
			QFile maps(QStringLiteral("/proc/self/maps"));
			maps.open(QIODevice::ReadOnly);
			qint64 result = 0;
			for (const auto &line : maps.readAll().split('\n')) {
				const auto fields = line.simplified().split(' ');
				const auto range = fields[0].split('-');
				if (fields.size() != 5 || range.size() != 2) {
					continue; // a file's, or the end
				}
				const auto from = range[0].toULongLong(nullptr, 16);
				const auto till = range[1].toULongLong(nullptr, 16);
				if (!(from % (64ull << 20)) && till > from) {
					result += qint64(ResidentPages::residentBytes(reinterpret_cast<const void *>(from), till - from));
				}
			}
			return result;
		};
		const auto writeOut = [](int count, int size) {
			for (auto i = 0; i != count; ++i) {
				KeyBundleWrites::put(User(QStringLiteral("u78%1").arg(i)).propertyKey("keyBundle"), QByteArray(size, 'k'));
			}
			KeyBundleWrites::flush();
		};
		KeyBundleWrites::setBytesPerSecond(0);
		writeOut(1, 16); // the writer's thread and its heap
		QTest::qWait(200);
		const auto before = heaps();
		writeOut(40, 200 << 10);
		QTRY_VERIFY2_WITH_TIMEOUT(heaps() - before < (2 << 20), qPrintable(QString::number(heaps() - before)), 5000);
		KeyBundleWrites::setBytesPerSecond(4 * 1024 * 1024);
	}

	// Sign-out drops what waits while the writer is about to take the next bundle: it finds nothing
	// and waits again, rather than taking a bundle that is no longer there.
	void keyBundleDroppedWhileTaken() {
		const auto key = User(QStringLiteral("u7702")).propertyKey("keyBundle");
		const QByteArray bundle(64, 'b');
		for (int i = 0; i != 10000; ++i) {
			KeyBundleWrites::put(key, bundle);
			KeyBundleWrites::drop();
		}
		KeyBundleWrites::flush();
		QVERIFY(!KeyBundleWrites::pending(key));
	}

	// Once every bundle handed over is written and no more come, the database's write table that
	// took them is written out, not after the databases' quiet delay (set past the test's end
	// here), and every bundle reads back from the tables.
	void keyBundlesWrittenOutOnceWritten() {
		Local::DB::setTablesQuietMs(600000);
		const auto restore = qScopeGuard([] { Local::DB::setTablesQuietMs(5000); });
		const auto before = Local::DB::writeTableBytes();
		const QByteArray bundle(9400, 'k');
		QStringList keys;
		for (int i = 0; i != 100; ++i) {
			keys << User(QStringLiteral("u78%1").arg(i)).propertyKey("keyBundle");
			KeyBundleWrites::put(keys.back(), bundle + QByteArray::number(i));
		}
		KeyBundleWrites::flush();
		QTRY_VERIFY2_WITH_TIMEOUT(Local::DB::writeTableBytes() < before + (64 << 10),
			QByteArray::number(Local::DB::writeTableBytes()).constData(), 3000);
		for (int i = 0; i != keys.size(); ++i) {
			QCOMPARE(Local::DB::getInfoValue(keys[i]).toByteArray(), bundle + QByteArray::number(i));
		}
	}

	// A sign-in's bundles come in rounds of key queries with pauses between them: the write table
	// is written out after the last round, not at each pause (each made a small table that the
	// database then merged with the megabytes of the level below).
	void keyBundlesWrittenOutAfterTheLastRound() {
		Local::DB::setTablesQuietMs(600000);
		const auto restore = qScopeGuard([] { Local::DB::setTablesQuietMs(5000); });
		const QByteArray bundle(9400, 'k');
		const auto round = [&](int first) {
			for (int i = first; i != first + 60; ++i) {
				KeyBundleWrites::put(User(QStringLiteral("u79%1").arg(i)).propertyKey("keyBundle"),
					bundle + QByteArray::number(i));
			}
			KeyBundleWrites::flush();
		};
		const auto before = Local::DB::writeTableBytes();
		round(100);
		QTest::qWait(250); // the pause before the next round's answers
		const auto held = Local::DB::writeTableBytes();
		QVERIFY2(held > before + (512 << 10), QByteArray::number(held - before).constData());
		round(200);
		QTRY_VERIFY2_WITH_TIMEOUT(Local::DB::writeTableBytes() < before + (64 << 10),
			QByteArray::number(Local::DB::writeTableBytes()).constData(), 5000);
		for (const int first : { 100, 200 }) {
			for (int i = first; i != first + 60; ++i) {
				const auto key = User(QStringLiteral("u79%1").arg(i)).propertyKey("keyBundle");
				QCOMPARE(Local::DB::getInfoValue(key).toByteArray(), bundle + QByteArray::number(i));
			}
		}
	}

	void lookupsByIdForm_data() {
		QTest::addColumn<QString>("id");
		QTest::addColumn<QString>("kind");
		QTest::newRow("lone u") << "u" << "user";
		QTest::newRow("user") << "u123" << "user";
		QTest::newRow("group") << "u12_34" << "group";
		QTest::newRow("group with empty stamp") << "u_" << "group";
		QTest::newRow("bot") << "bot_x" << "bot";
		QTest::newRow("customer service") << "customerservice" << "user";
		QTest::newRow("channel") << "c100" << "channel";
		QTest::newRow("digits") << "12" << "channel";
	}
	void lookupsByIdForm() {
		QFETCH(QString, id);
		QFETCH(QString, kind);
		Peers *peers = peerData();
		QVERIFY(!peers->peer(id)); // nothing stored, and the table stays empty
		const QString format = kind == "user" ? kUserPropertyKeyFormat : kind == "group" ? kGroupPropertyKeyFormat
			: kind == "bot" ? kBotPropertyKeyFormat : kChannelPropertyKeyFormat;
		QVERIFY(Local::DB::putInfoValue(storageKey(format, { id, "nickname" }), QString("n")));
		Peer *found = peers->peer(id);
		QVERIFY(found);
		QCOMPARE(found->name(), id);
		QCOMPARE(found->isUser(), kind == "user");
		QCOMPARE(found->isGroup(), kind == "group");
		QCOMPARE(found->isBot(), kind == "bot");
		QCOMPARE(found->isChannel(), kind == "channel");
		QCOMPARE(peers->peer(id), found);
	}

	void contactsList() {
		Peers *peers = peerData();
		QSignalSpy updated(xmppManager(), &XmppManager::peersContactsUpdated);
		peers->setContacts({ "u2", "u1", "u3" }, true);
		QCOMPARE(peers->contacts(), (QStringList { "u2", "u3" }));
		QCOMPARE(StoreFixture::info(kContactsKey).toStringList(), (QStringList { "u2", "u3" }));
		QVERIFY(!peers->addContact("u1", true));
		QVERIFY(!peers->addContact("u2", true));
		QVERIFY(peers->addContact("u4", false));
		QCOMPARE(updated.count(), 1);
		QCOMPARE(peers->contactCount(), 3);

		// Removing a contact turns the held user into a stranger, announced whatever notify says.
		storeUser("u2", "two", 0.f, "buddy");
		User *two = peers->user("u2");
		two->setType(User::Friend);
		two->setPushState(false);
		peers->stickOnTop("u2", true);
		QSignalSpy removed(xmppManager(), &XmppManager::peersPeerRemoved);
		peers->removeContact("u2", false);
		QCOMPARE(removed.count(), 1);
		QCOMPARE(two->type(), User::Stranger);
		QVERIFY(two->alias().isEmpty() && two->pushState());
		QVERIFY(!peers->isContact("u2"));
		QCOMPARE(peers->topWeight("u2"), 0);
		QCOMPARE(updated.count(), 1);
		QCOMPARE(StoreFixture::info(kContactsKey).toStringList(), (QStringList { "u3", "u4" }));
	}

	// A sync's friends are listed together: those not listed yet, in their order, with one write of
	// the list and one notification (one by one, each wrote and rescanned the whole list).
	void contactsAddedTogether() {
		Peers *peers = peerData();
		peers->setContacts({ "u2", "u3" }, false);
		QSignalSpy updated(xmppManager(), &XmppManager::peersContactsUpdated);
		QStringList many { "u3", "u1", "u9", "u2", "u9" };
		for (auto i = 0; i != 5000; ++i) {
			many.append(QStringLiteral("u%1").arg(10000 + i));
		}
		const auto added = peers->addContacts(many, true);
		QCOMPARE(added.size(), 5001);
		QCOMPARE(added.front(), QStringLiteral("u9"));
		QCOMPARE(added.back(), QStringLiteral("u14999"));
		QCOMPARE(updated.count(), 1);
		QCOMPARE(peers->contactCount(), 5003);
		QVERIFY(peers->isContact("u12345") && !peers->isContact("u1"));
		QCOMPARE(StoreFixture::info(kContactsKey).toStringList(), QStringList({ "u2", "u3" }) + added);
		// Nothing new: nothing written, nothing announced.
		QVERIFY(peers->addContacts({ "u2", "u9", "u1" }, true).isEmpty());
		QCOMPARE(updated.count(), 1);
	}

	// A bot sync's bots the same: listed together in their order, one write and one notification;
	// dropped ones leave in one pass, pinned ones unpinned, the rest in their order.
	void botsAddedAndDroppedTogether() {
		Peers *peers = peerData();
		peers->setSubscribedBots({ "bot_2", "bot_3" }, false);
		peers->stickOnTop("bot_3", true);
		QSignalSpy updated(xmppManager(), &XmppManager::peersSubscribedBotsUpdated);
		QStringList many { "bot_3", "bot_9", "bot_2", "bot_9", QString() };
		for (auto i = 0; i != 5000; ++i) {
			many.append(QStringLiteral("bot_%1").arg(10000 + i));
		}
		const auto before = Local::DB::counters().puts;
		const auto added = peers->addSubscribedBots(many, true);
		QCOMPARE(Local::DB::counters().puts - before, quint64(1));
		QCOMPARE(added.size(), 5001);
		QCOMPARE(added.front(), QStringLiteral("bot_9"));
		QCOMPARE(updated.count(), 1);
		QCOMPARE(peers->subscribedBotCount(), 5003);
		QVERIFY(peers->isSubscribedBot("bot_12345"));
		QCOMPARE(StoreFixture::info(kBotsKey).toStringList(), QStringList({ "bot_2", "bot_3" }) + added);
		QVERIFY(peers->addSubscribedBots({ "bot_2", "bot_9" }, true).isEmpty());
		QCOMPARE(updated.count(), 1);

		QStringList dropped { "bot_3", "bot_1", "bot_9" };
		for (auto i = 0; i != 5000; i += 2) {
			dropped.append(QStringLiteral("bot_%1").arg(10000 + i));
		}
		const auto removed = peers->removeSubscribedBots(dropped, true);
		QCOMPARE(removed.size(), 2 + 2500);
		QCOMPARE(updated.count(), 2);
		QCOMPARE(peers->subscribedBotCount(), 5003 - 2502);
		QCOMPARE(peers->topWeight("bot_3"), 0);
		const auto stored = StoreFixture::info(kBotsKey).toStringList();
		QCOMPARE(stored.size(), 2501);
		QCOMPARE(stored.mid(0, 3), (QStringList { "bot_2", "bot_10001", "bot_10003" }));
		QVERIFY(peers->removeSubscribedBots({ "bot_1" }, true).isEmpty());
		QCOMPARE(updated.count(), 2);
	}

	// Membership follows every change of a list, also one made right after a question.
	void membershipFollowsListChanges_data() {
		QTest::addColumn<QString>("kind");
		QTest::newRow("contacts") << "contacts";
		QTest::newRow("channels") << "channels";
		QTest::newRow("bots") << "bots";
	}
	void membershipFollowsListChanges() {
		QFETCH(QString, kind);
		Peers *peers = peerData();
		const QString prefix = kind == "contacts" ? "u" : kind == "channels" ? "c" : "bot_";
		const auto id = [&](int n) { return prefix + QString::number(n); };
		const auto listed = [&](int n) {
			return kind == "contacts" ? peers->isContact(id(n)) : kind == "channels" ? peers->isSubscribedChannel(id(n))
				: peers->isSubscribedBot(id(n));
		};
		const auto set = [&](const QList<int> &numbers) {
			QStringList ids;
			for (const int n : numbers) {
				ids.append(id(n));
			}
			kind == "contacts" ? peers->setContacts(ids, false) : kind == "channels" ? peers->setSubscribedChannels(ids, false)
				: peers->setSubscribedBots(ids, false);
		};
		const auto add = [&](int n) {
			return kind == "contacts" ? peers->addContact(id(n), false) : kind == "channels"
				? peers->addSubscribedChannel(id(n), false) : peers->addSubscribedBot(id(n), false);
		};
		const auto remove = [&](int n) {
			kind == "contacts" ? peers->removeContact(id(n), false) : kind == "channels"
				? peers->removeSubscribedChannel(id(n), false) : peers->removeSubscribedBot(id(n), false);
		};
		set({ 10, 11 });
		QVERIFY(listed(10) && listed(11) && !listed(12));
		QVERIFY(add(12));
		QVERIFY(!add(12));
		QVERIFY(listed(12));
		remove(10);
		QVERIFY(!listed(10) && listed(11) && listed(12));
		QVERIFY(add(10));
		QVERIFY(listed(10));
		set({});
		QVERIFY(!listed(10) && !listed(11) && !listed(12));
		set({ 13 });
		QVERIFY(listed(13));
		peers->clear();
		QVERIFY(!listed(13));
		peers->load();
		QVERIFY(listed(13) && !listed(11));
	}

	// A contact added or removed one at a time keeps the membership set in step: built again at the
	// next test, it was the whole list each time (45-53 ms at 50 000 in the sign-in's sync).
	void membershipKeptInStepWithOneByOneChanges() {
		Peers *peers = peerData();
		QStringList many;
		for (int i = 0; i != 20000; ++i) {
			many.append(QStringLiteral("m%1").arg(i));
		}
		// One whole build of the set, for the scale of the machine at this moment.
		QElapsedTimer clock;
		clock.start();
		peers->setContacts(many, false);
		QVERIFY(peers->isContact("m19999"));
		const auto wholeBuild = std::max<qint64>(clock.nsecsElapsed(), 1000000);
		// The tests after the changes, timed on their own (each change writes the list).
		qint64 tests = 0;
		const auto listed = [&](const QString &id) {
			clock.restart();
			const auto result = peers->isContact(id);
			tests += clock.nsecsElapsed();
			return result;
		};
		constexpr auto kChanges = 200;
		for (int i = 0; i != kChanges; ++i) {
			QVERIFY(peers->addContact(QStringLiteral("n%1").arg(i), false));
			QVERIFY(listed(QStringLiteral("n%1").arg(i)));
			peers->removeContact(QStringLiteral("m%1").arg(i), false);
			QVERIFY(!listed(QStringLiteral("m%1").arg(i)));
		}
		QVERIFY(peers->isContact("m19999") && peers->isContact("n0") && !peers->isContact("m0"));
		QCOMPARE(peers->contactCount(), 20000);
		// Built again at every test, they cost about 2 * kChanges whole builds.
		QVERIFY2(tests < 20 * wholeBuild, qPrintable(QStringLiteral("%1 ms for the tests, %2 ms for one build")
			.arg(tests / 1000000).arg(wholeBuild / 1000000)));
	}

	void addOrUpdateUser() {
		Peers *peers = peerData();
		QSignalSpy added(xmppManager(), &XmppManager::peersUserAdded);
		QSignalSpy updated(xmppManager(), &XmppManager::peersUserUpdated);
		User parsed("u5");
		parsed.autoSave = false; // a search result: only the store's copy is written
		parsed.setNickname(QString::fromUtf8("赵六"));
		User *stored = peers->addOrUpdateUser(&parsed, true);
		QVERIFY(stored && stored != &parsed);
		QCOMPARE(added.count(), 1);
		QCOMPARE(StoreFixture::info(userPropertyKey("u5", "nickname")).toString(), QString::fromUtf8("赵六"));
		QCOMPARE(peers->user("u5"), stored);
		parsed.setRemark("r");
		QCOMPARE(peers->addOrUpdateUser(&parsed, true), stored);
		QCOMPARE(updated.count(), 1);
		QCOMPARE(stored->remark(), QString("r"));

		// A record that is stored but not held yet is read first: its own values survive the merge.
		storeUser("u6", "six", 0.f, "friend six");
		User other("u6");
		other.autoSave = false;
		other.setRemark("hi");
		User *six = peers->addOrUpdateUser(&other, false);
		QCOMPARE(six->alias(), QString("friend six"));
		QCOMPARE(six->remark(), QString("hi"));
		QCOMPARE(added.count(), 1);
	}

	void storedButNotHeldIsAdded_data() {
		QTest::addColumn<QString>("kind");
		for (const char *kind : { "user", "group", "channel", "bot" }) {
			QTest::newRow(kind) << QString(kind);
		}
	}
	void storedButNotHeldIsAdded() {
		QFETCH(QString, kind);
		if (kind == "user") {
			checkStoredNotHeldIsAdded<User>("u8", &Peers::addOrUpdateUser, &XmppManager::peersUserAdded,
				&XmppManager::peersUserUpdated);
		} else if (kind == "group") {
			checkStoredNotHeldIsAdded<Group>("u1_8", &Peers::addOrUpdateGroup, &XmppManager::peersGroupAdded,
				&XmppManager::peersGroupUpdated);
			QCOMPARE(peerData()->groups(), QStringList { "u1_8" });
		} else if (kind == "channel") {
			checkStoredNotHeldIsAdded<Channel>("c8", &Peers::addOrUpdateChannel, &XmppManager::peersChannelsAdded,
				&XmppManager::peersChannelsUpdated);
		} else {
			checkStoredNotHeldIsAdded<Bot>("bot_8", &Peers::addOrUpdateBot, &XmppManager::peersBotsAdded,
				&XmppManager::peersBotsUpdated);
		}
	}

	void groups() {
		Peers *peers = peerData();
		QSignalSpy added(xmppManager(), &XmppManager::peersGroupAdded);
		QSignalSpy updated(xmppManager(), &XmppManager::peersGroupUpdated);
		QSignalSpy listUpdated(xmppManager(), &XmppManager::peersGroupsUpdated);
		QSignalSpy membersRemoved(xmppManager(), &XmppManager::peersGroupMembersRemoved);

		// Quietly added, still listed because it lists the own user.
		Group mine("u1_1");
		mine.autoSave = false;
		mine.setNickname("mine");
		mine.setOwner("u1");
		mine.setMembers({ "u1", "u2", "u3", "u4" });
		Group *stored = peers->addOrUpdateGroup(&mine, false);
		QVERIFY(stored);
		QCOMPARE(peers->groups(), QStringList { "u1_1" });
		QCOMPARE(StoreFixture::info(kGroupsKey).toStringList(), QStringList { "u1_1" });
		QCOMPARE(added.count() + updated.count() + listUpdated.count(), 0);

		// A group without the own user is held but not listed.
		Group foreign("u9_1");
		foreign.autoSave = false;
		foreign.setNickname("foreign");
		foreign.setMembers({ "u9" });
		peers->addOrUpdateGroup(&foreign, true);
		QCOMPARE(listUpdated.count(), 1);
		QCOMPARE(added.count(), 0);
		QCOMPARE(peers->groupCount(), 1);
		QVERIFY(peers->group("u9_1"));

		// Two members dropped: one signal with both, in the old order, then the update.
		mine.setMembers({ "u1", "u3" });
		peers->addOrUpdateGroup(&mine, true);
		QCOMPARE(membersRemoved.count(), 1);
		QCOMPARE(membersRemoved.at(0).at(1).toStringList(), (QStringList { "u2", "u4" }));
		QCOMPARE(updated.count(), 1);

		// Removal keeps the object with the owner as its only member.
		peers->stickOnTop("u1_1", true);
		QSignalSpy removed(xmppManager(), &XmppManager::peersPeerRemoved);
		peers->removeGroup("u1_1", true);
		QCOMPARE(removed.count(), 1);
		QCOMPARE(peers->group("u1_1"), stored);
		QCOMPARE(stored->members(), QStringList { "u1" });
		QVERIFY(peers->groups().isEmpty());
		QCOMPARE(peers->topWeight("u1_1"), 0);
		QVERIFY(!StoreFixture::info(groupPropertyKey("u1_1", "nickname")).isValid());

		// Listed but not held: unlisted and unpinned without a signal.
		peers->setGroups({ "u7_7" }, false);
		peers->stickOnTop("u7_7", true);
		peers->removeGroup("u7_7", true);
		QCOMPARE(removed.count(), 1);
		QVERIFY(peers->groups().isEmpty());
		QCOMPARE(peers->topWeight("u7_7"), 0);

		QVERIFY(!peers->isRemovedGroup("u7_7"));
		peers->addRemovedGroup("u7_7");
		QVERIFY(peers->isRemovedGroup("u7_7"));
	}

	void channelsAndBots() {
		Peers *peers = peerData();
		QSignalSpy channelAdded(xmppManager(), &XmppManager::peersChannelsAdded);
		QSignalSpy channelUpdated(xmppManager(), &XmppManager::peersChannelsUpdated);
		Channel channel("c1");
		channel.autoSave = false;
		channel.setNickname("news");
		Channel *stored = peers->addOrUpdateChannel(&channel, true);
		QCOMPARE(channelAdded.count(), 1);
		QCOMPARE(peers->addOrUpdateChannel(&channel, true), stored);
		QCOMPARE(channelUpdated.count(), 1);
		QVERIFY(peers->addSubscribedChannel("c1", false));
		QVERIFY(!peers->addSubscribedChannel("c1", false));
		peers->markChannelAwaitingNotice("c1");
		QVERIFY(peers->isChannelAwaitingNotice("c1"));
		peers->clearChannelAwaitingNotice("c1");
		QVERIFY(!peers->isChannelAwaitingNotice("c1"));

		QSignalSpy botAdded(xmppManager(), &XmppManager::peersBotsAdded);
		QSignalSpy botUpdated(xmppManager(), &XmppManager::peersBotsUpdated);
		Bot bot("bot_1");
		bot.autoSave = false;
		bot.setNickname("helper");
		bot.setVersioncode(5);
		peers->addOrUpdateBot(&bot, true);
		QCOMPARE(botAdded.count(), 1);
		bot.setVersioncode(4);
		bot.setNickname("older");
		peers->addOrUpdateBot(&bot, true);
		QCOMPARE(botUpdated.count(), 0); // the older copy was refused
		QCOMPARE(peers->bot("bot_1")->nickname(), QString("helper"));
		QCOMPARE(StoreFixture::info(botPropertyKey("bot_1", "nickname")).toString(), QString("helper"));

		peers->setSubscribedBots({ "bot_1", "bot_2" }, false);
		const auto versions = peers->subscribedBotVersions();
		QCOMPARE(versions.size(), 1);
		QCOMPARE(versions.front()->botId, QString("bot_1"));
		QCOMPARE(versions.front()->versioncode, quint64(5));
		peers->removeSubscribedBot("bot_2", true);
		QCOMPARE(peers->bots(), QStringList { "bot_1" });
		QCOMPARE(StoreFixture::info(kBotsKey).toStringList(), QStringList { "bot_1" });
	}

	void topOrder() {
		Peers *peers = peerData();
		peers->stickOnTop("a", true);
		peers->stickOnTop("b", true);
		peers->removeFromTop("a", true);
		QCOMPARE(StoreFixture::info(kPeerSortedKey).toStringList(), QStringList { "b" });
		QCOMPARE(peers->topWeight("a"), 0);
		QCOMPARE(peers->topWeight("b"), 10);
		// An unchanged order is not written again.
		QVERIFY(Local::DB::deleteInfoValue(kPeerSortedKey));
		peers->removeFromTop("a", true);
		QVERIFY(!StoreFixture::info(kPeerSortedKey).isValid());
		// Pinning again moves the entry to the end.
		peers->stickOnTop("a", true);
		peers->stickOnTop("b", true);
		QCOMPARE(StoreFixture::info(kPeerSortedKey).toStringList(), (QStringList { "a", "b" }));

		// After a clear (another account) the same order is written again.
		peers->clear();
		peers->stickOnTop("a", false);
		peers->stickOnTop("b", false);
		QVERIFY(Local::DB::deleteInfoValue(kPeerSortedKey));
		peers->removeFromTop("x", true);
		QCOMPARE(StoreFixture::info(kPeerSortedKey).toStringList(), (QStringList { "a", "b" }));
	}

	void recentlyCreatedGroups() {
		ClockTesting::overrideClocks(&fakeMonotonic, nullptr);
		ClockTesting::resetClocks();
		Peers *peers = peerData();
		peers->markGroupCreated("u1_5");
		fakeNow += 2999;
		QVERIFY(peers->isRecentlyCreatedGroup("u1_5"));
		fakeNow += 1;
		QVERIFY(!peers->isRecentlyCreatedGroup("u1_5"));
		peers->markGroupCreated("u1_5");
		peers->clearCreatedGroups();
		QVERIFY(!peers->isRecentlyCreatedGroup("u1_5"));
	}

	void validMessages_data() {
		QTest::addColumn<QString>("with");
		QTest::addColumn<QString>("src");
		QTest::addColumn<int>("chatType");
		QTest::addColumn<bool>("valid");
		QTest::newRow("contact") << "u2" << "u2" << int(Message::SingleChat) << true;
		QTest::newRow("to a contact") << "u2" << "u1" << int(Message::SingleChat) << true;
		QTest::newRow("contact, group type") << "u2" << "u2" << int(Message::GroupChat) << false;
		QTest::newRow("contact not loadable") << "u3" << "u3" << int(Message::SingleChat) << false;
		QTest::newRow("stranger") << "u9" << "u9" << int(Message::SingleChat) << false;
		QTest::newRow("group member") << "u1_1" << "u2" << int(Message::GroupChat) << true;
		QTest::newRow("group non-member") << "u1_1" << "u9" << int(Message::GroupChat) << false;
		QTest::newRow("group, single type") << "u1_1" << "u2" << int(Message::SingleChat) << false;
		QTest::newRow("subscribed bot") << "bot_1" << "bot_1" << int(Message::BotChat) << true;
		QTest::newRow("bot not subscribed") << "bot_2" << "bot_2" << int(Message::BotChat) << false;
		QTest::newRow("subscribed channel") << "c1" << "c1" << int(Message::ChannelChat) << true;
		QTest::newRow("channel as bot") << "c1" << "c1" << int(Message::BotChat) << false;
		QTest::newRow("customer service sender") << "u9" << "customerservice" << int(Message::GroupChat) << true;
		QTest::newRow("own devices") << "u1" << "u1" << int(Message::SingleChat) << true;
	}
	void validMessages() {
		QFETCH(QString, with);
		QFETCH(QString, src);
		QFETCH(int, chatType);
		QFETCH(bool, valid);
		Peers *peers = peerData();
		storeUser("u1", "me");
		storeUser("u2", "two");
		storeUser("u9", "nine");
		peers->setContacts({ "u2", "u3" }, false);
		Group group("u1_1");
		group.setNickname("g");
		group.setMembers({ "u1", "u2" });
		Bot subscribed("bot_1");
		subscribed.setNickname("b1");
		Bot other("bot_2");
		other.setNickname("b2");
		peers->setSubscribedBots({ "bot_1" }, false);
		Channel channel("c1");
		channel.setNickname("c");
		peers->setSubscribedChannels({ "c1" }, false);
		std::unique_ptr<Message> message(newMessage(with, src, Message::ChatType(chatType)));
		QCOMPARE(peers->isValidMessage(message.get()), valid);
	}

	void sortUsers() {
		storeUser("u2", "b", 3.f);
		storeUser("u3", "a", 1.f);
		storeUser("u4", "c", 0.f);
		storeUser("u5", "d", 2.f);
		storeUser("u6", "Zed", 0.00001f); // as a float just below the bound: no place
		storeUser("u7", "zed", 0.f);
		storeUser("u8", QString::fromUtf8("阿"), 0.f);
		const QStringList sorted = peerData()->sortUsers({ "u2", "u3", "u4", "u5", "u6", "u7", "u99", "u8" });
		QCOMPARE(sorted, (QStringList { "u3", "u5", "u2", "u8", "u4", "u6", "u7" }));
	}

	void memberNames() {
		UpperServices services;
		services.departmentName = [](quint64 id) { return id == 1 ? QString("Dept") : QString(); };
		setUpperServices(services);
		storeUser("u2", "Two", 0.f, "Buddy");
		storeUser("u3", "Three");
		storeUser("u4", "Four");
		User *four = peerData()->user("u4");
		four->setDepartmentID(1);
		Group group("u1_1");
		group.setNickname("g");
		group.setMembers({ "u2", "u3", "u4" });
		group.setMemberNicks({ { "u2", "dos" }, { "u3", QString::fromUtf8("老三") }, { "u4", "" } });
		Peers *peers = peerData();
		QCOMPARE(peers->memberNameInGroup("u1_1", "u2"), QString("Buddy"));
		QCOMPARE(peers->memberNameInGroup("u1_1", "u3"), QString::fromUtf8("老三"));
		QCOMPARE(peers->memberNameInGroup("u1_1", "u4"), QString("Four"));
		QCOMPARE(peers->memberDisplayName("u1_1", "u4"), QString("Dept - Four"));
		QCOMPARE(peers->memberDisplayName("u1_1", "u3"), QString::fromUtf8("老三"));
		QCOMPARE(peers->memberPinyinName("u1_1", "u2"), QString("buddy"));
		QCOMPARE(peers->memberPinyinName("u1_1", "u3"), QString("laosan"));
		QCOMPARE(peers->memberPinyinName("u1_1", "u4"), QString("four"));
		// Not a member: a name, but no sort name.
		storeUser("u5", "Five");
		QCOMPARE(peers->memberNameInGroup("u1_1", "u5"), QString("Five"));
		QCOMPARE(peers->memberPinyinName("u1_1", "u5"), QString());
		QCOMPARE(peers->memberNameInGroup("u1_9", "u5"), QString());
	}

	// Chinese names are found by their pinyin, Latin and mixed ones by their text, case-sensitive.
	void localSearch_data() {
		QTest::addColumn<QString>("keyword");
		QTest::addColumn<QStringList>("found");
		QTest::addColumn<QString>("firstFields");
		QTest::newRow("empty") << "" << QStringList() << "";
		QTest::newRow("chinese by text") << QString::fromUtf8("小明") << QStringList { "u2" } << "lng_profile_nickname:4-6";
		QTest::newRow("chinese by pinyin") << "xiaoming" << QStringList { "u2" } << "lng_profile_nickname:0-0";
		QTest::newRow("pinyin of several") << "zhang" << QStringList { "u3", "u1_1", "c1" }
			<< "lng_profile_nickname:0-0,lng_profile_alias:0-0";
		QTest::newRow("latin, case-sensitive") << "Lee" << QStringList { "u4" } << "lng_profile_nickname:6-9";
		QTest::newRow("latin lower misses the text") << "lee" << QStringList { "u4" } << "lng_profile_nickname:0-0";
		QTest::newRow("mixed name") << "Wang" << QStringList { "u2" } << "lng_profile_nickname:0-4";
		QTest::newRow("group news") << "tongzhi" << QStringList { "u1_1" } << "lng_profile_news_section:0-0";
		QTest::newRow("hidden phone") << "u5" << QStringList() << "";
		QTest::newRow("shown phone") << "u4" << QStringList { "u4" } << "lng_profile_phoneNumber:0-2";
		QTest::newRow("channel organization") << "she" << QStringList { "c1" } << "lng_channel_organization_channel:0-0";
		QTest::newRow("department filled in") << "yanfa" << QStringList { "u5" } << "lng_profile_department:0-0";
	}
	void localSearch() {
		QFETCH(QString, keyword);
		QFETCH(QStringList, found);
		QFETCH(QString, firstFields);
		UpperServices services;
		services.departmentName = [](quint64 id) { return id == 7 ? QString::fromUtf8("研发") : QString(); };
		services.text = [](const QString &key, const TextTags &) { return key; };
		setUpperServices(services);
		Peers *peers = peerData();
		storeUser("u2", QString::fromUtf8("Wang小明"));
		storeUser("u3", QString::fromUtf8("张三"), 0.f, QString::fromUtf8("老张"));
		storeUser("u4", "Bruce Lee");
		peers->user("u4")->setShowPhone(Peer::On);
		storeUser("u5", "Five");
		peers->user("u5")->setDepartmentID(7);
		peers->setContacts({ "u2", "u3", "u4", "u5", "u404" }, false);
		Group group("u1_1");
		group.setNickname(QString::fromUtf8("张家群"));
		group.setNews(QString::fromUtf8("通知"));
		group.setOwner("u9");
		peers->setGroups({ "u1_1" }, false);
		Channel channel("c1");
		channel.setNickname(QString::fromUtf8("张报"));
		channel.setOrganization(QString::fromUtf8("报社"));
		peers->setSubscribedChannels({ "c1" }, false);

		const auto results = peers->filterPeers(keyword);
		QCOMPARE(peersOf(results), found);
		if (!results.isEmpty()) {
			QStringList fields;
			for (const auto &field : results.front()->fields) {
				fields.append(QString("%1:%2-%3").arg(field->title).arg(field->start).arg(field->end));
			}
			QCOMPARE(fields.join(','), firstFields);
		}
		if (QString(QTest::currentDataTag()) == "department filled in") {
			QCOMPARE(StoreFixture::info(userPropertyKey("u5", "department")).toString(), QString::fromUtf8("研发"));
		}
	}

	// A search after a change sees it, though the one before built its text from the old fields;
	// a keyword running over the end of a field finds nothing.
	void searchFollowsChanges_data() {
		QTest::addColumn<QString>("change");
		QTest::addColumn<QString>("keyword");
		QTest::addColumn<QStringList>("before");
		QTest::addColumn<QStringList>("after");
		QTest::newRow("nickname") << "nickname" << "Tom" << QStringList() << QStringList { "u2", "u1_1" };
		QTest::newRow("old nickname gone") << "nickname" << "Two" << QStringList { "u2", "u1_1" } << QStringList();
		QTest::newRow("owner's alias") << "owner alias" << "Boss" << QStringList() << QStringList { "u2", "u1_1" };
		QTest::newRow("phone shown") << "phone" << "u3" << QStringList() << QStringList { "u3" };
		QTest::newRow("channel id") << "channel id" << "paper" << QStringList() << QStringList { "c1" };
		QTest::newRow("contact added") << "contact" << "Four" << QStringList() << QStringList { "u4" };
		QTest::newRow("owner changed") << "owner" << "Four" << QStringList() << QStringList { "u4", "u1_1" };
		QTest::newRow("over a field's end") << "none" << QString::fromUtf8("二两\nerliang") << QStringList() << QStringList();
		QTest::newRow("over an entry's end") << "none" << "erliang\nThree" << QStringList() << QStringList();
	}
	void searchFollowsChanges() {
		QFETCH(QString, change);
		QFETCH(QString, keyword);
		QFETCH(QStringList, before);
		QFETCH(QStringList, after);
		Peers *peers = peerData();
		storeUser("u2", "Two", 0.f, QString::fromUtf8("二两"));
		storeUser("u3", "Three");
		storeUser("u4", "Four");
		peers->setContacts({ "u2", "u3" }, false);
		Group group("u1_1");
		group.setNickname("g");
		group.setOwner("u2");
		peers->setGroups({ "u1_1" }, false);
		Channel channel("c1");
		channel.setNickname("news");
		peers->setSubscribedChannels({ "c1" }, false);
		QCOMPARE(peersOf(peers->filterPeers(keyword)), before);

		if (change == "nickname") {
			peers->user("u2")->setNickname("Tom");
		} else if (change == "owner alias") {
			peers->user("u2")->setAlias("Boss");
		} else if (change == "phone") {
			peers->user("u3")->setShowPhone(Peer::On);
		} else if (change == "channel id") {
			peers->channel("c1")->setPexiId("paper");
		} else if (change == "contact") {
			peers->setContacts({ "u2", "u3", "u4" }, false);
		} else if (change == "owner") {
			peers->setContacts({ "u2", "u3", "u4" }, false);
			peers->group("u1_1")->setOwner("u4");
		}
		QCOMPARE(peersOf(peers->filterPeers(keyword)), after);
	}

	// A lookup that found nothing is not asked of the database again, until something is written:
	// a record stored afterwards, however it was written, is found (also by a search, as an owner).
	void missingRecordsFoundOnceStored_data() {
		QTest::addColumn<QString>("how");
		QTest::newRow("put") << "put";
		QTest::newRow("batch") << "batch";
		QTest::newRow("batch of another thread") << "thread";
	}
	void missingRecordsFoundOnceStored() {
		QFETCH(QString, how);
		Peers *peers = peerData();
		Group group("u1_1");
		group.setNickname("g");
		group.setOwner("u9");
		peers->setGroups({ "u1_1" }, false);
		QVERIFY(peersOf(peers->filterPeers("Nine")).isEmpty());
		QVERIFY(!peers->user("u9"));
		const auto gets = Local::DB::counters().gets;
		QVERIFY(!peers->user("u9"));
		QVERIFY(peersOf(peers->filterPeers("Nine")).isEmpty());
		QCOMPARE(Local::DB::counters().gets, gets);

		const auto write = [] {
			Local::DB::Batch batch;
			storeUser("u9", "Nine");
			QVERIFY(batch.commit());
		};
		if (how == "put") {
			storeUser("u9", "Nine");
		} else if (how == "batch") {
			write();
		} else {
			std::unique_ptr<QThread> thread(QThread::create(write));
			thread->start();
			QVERIFY(thread->wait(10000));
		}
		QCOMPARE(peersOf(peers->filterPeers("Nine")), QStringList { "u1_1" });
		QVERIFY(peers->user("u9"));
	}

	// Loading keeps the records handed out before, loads group members and announces itself.
	void loadKeepsRecords() {
		Peers *peers = peerData();
		storeUser("u2", "two");
		storeUser("u3", "three");
		Group group("u1_1");
		group.setNickname("g");
		group.setMembers({ "u1", "u3" });
		peers->setContacts({ "u2", "u404" }, false);
		peers->setGroups({ "u1_1" }, false);
		peers->stickOnTop("u2", true);
		User *held = peers->user("u2");
		QSignalSpy loaded(xmppManager(), &XmppManager::peersLoaded);
		peers->load();
		QCOMPARE(loaded.count(), 1);
		QCOMPARE(peers->user("u2"), held);
		QCOMPARE(peers->contacts(), (QStringList { "u2", "u404" }));
		QVERIFY(!peers->user("u404"));
		QCOMPARE(peers->topWeight("u2"), 10);
		QVERIFY(peers->user("u3"));
	}

	// Lookups race a load on other threads: every id ends as one record, nothing is freed early.
	void concurrentLookups() {
		QStringList ids;
		for (int i = 0; i != 200; ++i) {
			const QString id = "u" + QString::number(100 + i);
			storeUser(id, id);
			ids.append(id);
		}
		peerData()->setContacts(ids, false);
		QList<QThread *> threads;
		QVector<QHash<QString, User *>> seen(3);
		for (int t = 0; t != 3; ++t) {
			threads.append(QThread::create([&, t] {
				for (int round = 0; round != 3; ++round) {
					for (const QString &id : qAsConst(ids)) {
						seen[t].insert(id, peerData()->user(id));
					}
				}
			}));
		}
		threads.append(QThread::create([] { peerData()->load(); }));
		for (QThread *thread : threads) {
			thread->start();
		}
		for (QThread *thread : threads) {
			QVERIFY(thread->wait(30000));
		}
		qDeleteAll(threads);
		for (const QString &id : ids) {
			User *record = peerData()->user(id);
			QVERIFY(record);
			for (const auto &view : seen) {
				QCOMPARE(view.value(id), record);
			}
		}
	}

private:
	std::unique_ptr<StoreFixture> _fixture;
};

QTEST_GUILESS_MAIN(PeerStoreTest)
#include "tst_peerstore.moc"
