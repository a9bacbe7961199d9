#include "core/turn_budget.h"
#include "core/clock_testing.h"
#include "core/constants.h"
#include "chatfixture.h"
#include "storagetestutil.h"
#include "messagechains.h"
#include "testsupport.h"
#include "xmppmanager.h"
#include "xmppmessagetable.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <leveldb/write_batch.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace Xmpp;
using namespace MessageChains;

namespace {

std::atomic<int64> fakeNow { 5000 };

int64 fakeMonotonic() {
	return fakeNow.load();
}

} // namespace

class MessageStoreTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		_fixture = std::make_unique<ChatFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		_fixture.reset();
		ClockTesting::overrideClocks(nullptr, nullptr);
		ClockTesting::resetClocks();
	}

	// Placement in the message and unread chains.
	void placement_data() {
		QTest::addColumn<QList<Recipe>>("recipes");
		QTest::addColumn<QStringList>("chain");
		QTest::addColumn<QStringList>("unread");
		QTest::newRow("first message") << QList<Recipe> { { "a", 10, 1 } } << QStringList { "a" } << QStringList();
		QTest::newRow("between two by time") << QList<Recipe> { { "a", 10, 1 }, { "c", 30, 3 }, { "b", 20, 2 } }
			<< QStringList { "a", "b", "c" } << QStringList();
		QTest::newRow("older than all") << QList<Recipe> { { "b", 20, 2 }, { "a", 10, 1 } }
			<< QStringList { "a", "b" } << QStringList();
		QTest::newRow("no number, old time: at the end") << QList<Recipe> { { "a", 10, 1 }, { "b", 5, 0 } }
			<< QStringList { "a", "b" } << QStringList();
		QTest::newRow("equal times keep arrival order")
			<< QList<Recipe> { { "a", 10, 1, true }, { "b", 10, 2, true } }
			<< QStringList { "a", "b" } << QStringList { "b", "a" };
		QTest::newRow("older unread becomes the first")
			<< QList<Recipe> { { "b", 20, 2, true }, { "a", 10, 1, true }, { "c", 30, 3, false } }
			<< QStringList { "a", "b", "c" } << QStringList { "a", "b" };
		QTest::newRow("added twice") << QList<Recipe> { { "a", 10, 1, true }, { "b", 20, 2, true }, { "a", 10, 1, true } }
			<< QStringList { "a", "b" } << QStringList { "a", "b" };
	}
	void placement() {
		QFETCH(QList<Recipe>, recipes);
		QFETCH(QStringList, chain);
		QFETCH(QStringList, unread);
		for (const Recipe &recipe : recipes) {
			Message *held = messageData()->message(recipe.id);
			held ? messageData()->addMessage("u2", held) : void(add("u2", recipe));
		}
		QCOMPARE(checkedChain("u2"), chain);
		QCOMPARE(checkedUnread("u2"), unread);
		QCOMPARE(peerData()->user("u2")->lastMessage(), chain.last());
	}

	// Random adds, re-adds, reads and removals against a plain list kept by the same rules.
	void randomModel() {
		QRandomGenerator random(20261216);
		QList<QPair<QString, quint64>> model; // oldest first: (id, time)
		QHash<QString, Recipe> recipes;
		const auto place = [&](const Recipe &recipe) {
			int position = model.size();
			if (recipe.seqNo > 0) {
				while (position > 0 && recipe.time < model.at(position - 1).second) {
					--position;
				}
			}
			model.insert(position, { recipe.id, recipe.time });
		};
		for (int step = 0; step != 300; ++step) {
			const int action = random.bounded(10);
			if (action < 6 || model.isEmpty()) {
				Recipe recipe { "m" + QString::number(step), quint64(random.bounded(1, 50)), random.bounded(3) ? qint64(step + 1) : 0,
					bool(random.bounded(2)) };
				recipes.insert(recipe.id, recipe);
				add("u2", recipe);
				place(recipe);
			} else if (action < 8) {
				const QString id = model.at(random.bounded(model.size())).first;
				messageData()->removeMessage("u2", id);
				model.erase(std::remove_if(model.begin(), model.end(), [&](const auto &entry) { return entry.first == id; }),
					model.end());
			} else if (action < 9) {
				// A re-added message stays where its neighbours agree with its place, else it is
				// placed again from the newest end.
				const int at = random.bounded(model.size());
				const Recipe recipe = recipes.value(model.at(at).first);
				const auto goesInward = [&](int neighbour) {
					return recipe.seqNo > 0 && recipe.time < model.at(neighbour).second;
				};
				messageData()->addMessage("u2", messageData()->message(recipe.id));
				if ((at + 1 < model.size() && !goesInward(at + 1)) || (at > 0 && goesInward(at - 1))) {
					model.removeAt(at);
					place(recipe);
				}
			} else {
				messageData()->messageRead("u2", model.at(random.bounded(model.size())).first);
			}
			QStringList expected;
			for (const auto &entry : model) {
				expected.append(entry.first);
			}
			const QStringList chain = checkedChain("u2");
			if (chain != expected) {
				QFAIL(qPrintable(QString("step %1: %2 != %3").arg(step).arg(chain.join(','), expected.join(','))));
			}
			// The unread chain holds exactly the unread messages, by time.
			const QStringList unread = checkedUnread("u2");
			QVERIFY(!unread.contains("broken"));
			quint64 last = 0;
			int unreadInModel = 0;
			for (const QString &id : unread) {
				QVERIFY(messageData()->message(id)->timestampValue() >= last);
				last = messageData()->message(id)->timestampValue();
			}
			for (const auto &entry : model) {
				unreadInModel += messageData()->message(entry.first)->isUnread() ? 1 : 0;
			}
			QCOMPARE(unread.size(), unreadInModel);
		}
		// The same chains from the database alone.
		messageData()->clear();
		QStringList expected;
		for (const auto &entry : model) {
			expected.append(entry.first);
		}
		QCOMPARE(checkedChain("u2"), expected);
	}

	// A message delivered again (a repeat, a history page that overlaps) is found in its place:
	// nothing is written and only its neighbours are read, wherever it sits in a long chain.
	void redeliveredStoredOnceAndCheaply_data() {
		QTest::addColumn<int>("index");
		QTest::newRow("oldest") << 0;
		QTest::newRow("middle") << 150;
		QTest::newRow("unread, in both chains") << 297;
		QTest::newRow("newest") << 299;
	}
	void redeliveredStoredOnceAndCheaply() {
		QFETCH(int, index);
		constexpr int kCount = 300;
		for (int i = 0; i < kCount; ++i) {
			add("u2", { "m" + QString::number(i), quint64(100 + i), i + 1, i >= kCount - 3 });
		}
		const QStringList chain = checkedChain("u2");
		QCOMPARE(chain.size(), kCount);
		const QStringList unread = checkedUnread("u2");
		messageData()->clear(); // nothing held: every step of a walk would be a load from disk

		Local::DB::Counters before = Local::DB::counters();
		QVERIFY(messageData()->message("m42"));
		const quint64 oneLoad = Local::DB::counters().gets - before.gets;
		QVERIFY(oneLoad > 0);

		const QString id = "m" + QString::number(index);
		before = Local::DB::counters();
		messageData()->addMessage("u2", messageData()->message(id));
		const Local::DB::Counters after = Local::DB::counters();
		QCOMPARE(after.puts - before.puts, quint64(0));
		QVERIFY2(after.gets - before.gets <= 4 * oneLoad,
			qPrintable(QString("%1 reads, one load is %2").arg(after.gets - before.gets).arg(oneLoad)));
		QCOMPARE(checkedChain("u2"), chain);
		QCOMPARE(checkedUnread("u2"), unread);
	}

	// A message arriving in a chat of many unread messages goes to its place in the unread chain
	// without reading them, also right after a start (nothing held); older and equal times still
	// go where the chain's order puts them.
	void arrivingUnreadReadsNoBacklog() {
		constexpr int kUnread = 2000;
		for (int i = 0; i < kUnread; ++i) {
			add("u2", { "m" + QString::number(i), quint64(1000 + 2 * i), i + 1, true });
		}
		messageData()->clear();
		Local::DB::Counters before = Local::DB::counters();
		QVERIFY(messageData()->message("m42"));
		const quint64 oneLoad = Local::DB::counters().gets - before.gets;
		before = Local::DB::counters();
		add("u2", { "new", quint64(1000 + 2 * kUnread), kUnread + 1, true });
		const quint64 reads = Local::DB::counters().gets - before.gets;
		QVERIFY2(reads <= 8 * oneLoad, qPrintable(QString("%1 reads, one load is %2").arg(reads).arg(oneLoad)));
		add("u2", { "equal", quint64(1000 + 2 * kUnread), 0, true });
		add("u2", { "between", quint64(1000 + 2 * (kUnread - 2) + 1), 0, true });
		add("u2", { "oldest", 1, 0, true });
		const QStringList unread = checkedUnread("u2");
		QCOMPARE(unread.size(), kUnread + 4);
		QCOMPARE(unread.first(), QString("oldest"));
		QCOMPARE(unread.mid(unread.size() - 5), (QStringList { "m1998", "between", "m1999", "equal", "new" }));
		// Read from the newest end: the chain's inner end moves back with it.
		messageData()->messageRead("u2", "new");
		messageData()->messageRead("u2", "equal");
		add("u2", { "after", quint64(1000 + 2 * kUnread + 5), kUnread + 2, true });
		QCOMPARE(checkedUnread("u2").mid(kUnread + 1), (QStringList { "m1999", "after" }));
	}

	// A read mark changes the marked message's read state and the unread links around it, and
	// writes nothing else of any message: those records alone could then be kept apart from the
	// texts, so that the database's merges of marks need not rewrite texts.
	void markWritesOnlyStateAndUnreadLinks_data() {
		QTest::addColumn<QString>("marked");
		QTest::addColumn<QStringList>("changed");
		QTest::newRow("oldest unread") << "m2" << QStringList { "m2:readState", "m2:nextUnread", "m3:prevUnread" };
		QTest::newRow("middle") << "m3"
			<< QStringList { "m2:nextUnread", "m3:readState", "m3:prevUnread", "m3:nextUnread", "m4:prevUnread" };
		QTest::newRow("newest") << "m5" << QStringList { "m4:nextUnread", "m5:readState", "m5:prevUnread" };
		QTest::newRow("already read") << "m0" << QStringList();
	}
	void markWritesOnlyStateAndUnreadLinks() {
		QFETCH(QString, marked);
		QFETCH(QStringList, changed);
		changed.sort();
		constexpr int kCount = 6;
		for (int i = 0; i < kCount; ++i) {
			add("u2", { "m" + QString::number(i), quint64(100 + i), i + 1, i >= 2 });
		}
		QCOMPARE(checkedUnread("u2"), (QStringList { "m2", "m3", "m4", "m5" }));
		const QVector<QString> &names = PersistentObject::storedNames(&Message::staticMetaObject);
		const auto records = [&] {
			QMap<QString, QVariant> result;
			for (int i = 0; i < kCount; ++i) {
				const QString id = "m" + QString::number(i);
				for (const QString &name : names) {
					result.insert(id + ':' + name, Local::DB::getMessageValue(messagePropertyKey(id, name), false));
				}
			}
			return result;
		};
		const QMap<QString, QVariant> before = records();
		const Local::DB::Counters counted = Local::DB::counters();
		messageData()->markRead(messageData()->message(marked));
		const quint64 written = Local::DB::counters().messageRecords - counted.messageRecords;
		const QMap<QString, QVariant> after = records();
		QStringList seen;
		for (auto i = before.cbegin(); i != before.cend(); ++i) {
			if (after.value(i.key()) != i.value()) {
				seen.append(i.key());
			}
		}
		QCOMPARE(seen, changed);
		// Every record written is one that changed: none of another key, none written unchanged.
		QCOMPARE(written, quint64(changed.size()));
		QVERIFY(!checkedUnread("u2").contains(marked));
	}

	// A message database of an earlier build keeps the read marks under the messages' own head;
	// opened, it reads as it did and keeps them apart, also where a move was cut short half way.
	void marksMovedApartOnceFromEarlierBuilds_data() {
		QTest::addColumn<bool>("halfMoved");
		QTest::newRow("earlier build") << false;
		QTest::newRow("move cut short") << true;
	}
	void marksMovedApartOnceFromEarlierBuilds() {
		QFETCH(bool, halfMoved);
		constexpr int kCount = 10;
		for (int i = 0; i < kCount; ++i) {
			add("u2", { "m" + QString::number(i), quint64(100 + i), i + 1, i >= 2 });
		}
		messageData()->messageRead("u2", "m5");
		messageData()->messageRead("u2", "m2");
		const auto seen = [] {
			QStringList result = checkedChain("u2") + QStringList { "|" } + checkedUnread("u2");
			result << peerData()->peer("u2")->firstUnreadMessage();
			for (int i = 0; i < kCount; ++i) {
				const Message *message = messageData()->message("m" + QString::number(i));
				result << (message ? QString::number(int(message->readState())) + message->prevUnread() + "/"
					+ message->nextUnread() : QString("none"));
			}
			return result << messageData()->unreadMessageIds("u2", 0);
		};
		const QStringList before = seen();
		QCOMPARE(before.mid(before.indexOf("|") + 1, 5), (QStringList { "m3", "m4", "m6", "m7", "m8" }));

		const QString account = QStringLiteral("u1@example.org");
		const QString path = cWorkingDir() + "zdata/" + Local::DB::folderName(account + "message");
		const auto layout = [&] {
			QMap<QString, int> heads;
			for (const auto &record : StorageTest::dumpRaw(path)) {
				const QString key = QString::fromStdString(record.first);
				const bool mark = key.endsWith(":readState") || key.endsWith(":prevUnread") || key.endsWith(":nextUnread");
				heads[mark ? key.section(':', 0, 0) : QString("other")] += 1;
			}
			return heads;
		};
		messageData()->clear();
		Local::DB::closeDB();
		const QMap<QString, int> apart = layout();
		QCOMPARE(apart.value("mark"), kCount + 2 * 5); // the read states and the links of six unread
		QCOMPARE(apart.value("message"), 0);
		{
			// Back to the earlier layout, every other message's records only when cut short.
			auto raw = StorageTest::openRaw(path);
			QVERIFY(raw);
			leveldb::WriteBatch batch;
			std::unique_ptr<leveldb::Iterator> it(raw->NewIterator(leveldb::ReadOptions()));
			for (it->Seek("mark:"); it->Valid() && it->key().starts_with("mark:"); it->Next()) {
				const std::string key = it->key().ToString();
				if (!halfMoved || (key[6] - '0') % 2 == 0) {
					batch.Put("message:" + key.substr(5), it->value());
					batch.Delete(key);
				}
			}
			it.reset();
			batch.Delete(Local::DB::kMarksApartKey);
			QVERIFY(raw->Write(leveldb::WriteOptions(), &batch).ok());
		}
		QVERIFY(layout().value("message") > 0);
		QCOMPARE(layout().value("mark") > 0, halfMoved);

		QVERIFY(Local::DB::initDB(account, QByteArray(32, 'k')));
		QCOMPARE(seen(), before);
		messageData()->clear();
		QCOMPARE(seen(), before); // read again from the store, nothing held
		messageData()->clear();
		Local::DB::closeDB();
		QCOMPARE(layout(), apart);
		QCOMPARE(StorageTest::dumpRaw(path).count(Local::DB::kMarksApartKey), size_t(1));
		// Opened again: nothing left to move, nothing changed.
		const auto records = StorageTest::dumpRaw(path);
		QVERIFY(Local::DB::initDB(account, QByteArray(32, 'k')));
		Local::DB::closeDB();
		QVERIFY(StorageTest::dumpRaw(path) == records);
		QVERIFY(Local::DB::initDB(account, QByteArray(32, 'k')));
		QCOMPARE(seen(), before);
	}

	// Held messages are a bounded cache: past the limit the longest held that nothing uses leave
	// the table (their objects stay valid a while, then go); what a row shows, what is being sent
	// and what a search page holds stay; a released message comes back from the store whole, and
	// the chains read the same.
	void heldMessagesAreABoundedCache() {
		const auto limit = Messages::kHeldLimit;
		const auto count = limit + 500;
		QSet<QString> used { "h0", "h1" };
		messageData()->setInUse([&](const Message *message) { return used.contains(message->uniqueId()); });
		QVector<Message *> objects;
		for (int i = 0; i < count; ++i) {
			objects.append(add("u2", { "h" + QString::number(i), quint64(1000 + 2 * i), i + 1, i % 2 == 0 }));
		}
		objects[2]->setState(Message::Inprogress);
		const QStringList chainBefore = checkedChain("u2");
		const QStringList unreadBefore = checkedUnread("u2");
		QCOMPARE(chainBefore.size(), count);
		// The trim runs a turn after the table outgrew its bound (a slice a turn, when slow).
		QTRY_VERIFY2(messageData()->heldCount() <= limit, qPrintable(QString::number(messageData()->heldCount())));
		QVERIFY(messageData()->releasedCount() > 0);
		for (const int kept : { 0, 1, 2 }) {
			QCOMPARE(messageData()->message("h" + QString::number(kept)), objects[kept]);
		}
		// Released, not freed yet: the old object still reads, the store hands out a new one.
		QCOMPARE(objects[10]->content(), QString("text"));
		const auto again = messageData()->message("h10");
		QVERIFY(again && again != objects[10]);
		QCOMPARE(again->prev(), QString("h9"));
		QCOMPARE(again->next(), QString("h11"));
		QCOMPARE(again->seqNo(), qint64(11));
		QCOMPARE(checkedChain("u2"), chainBefore);
		QCOMPARE(checkedUnread("u2"), unreadBefore);
		// The chats go on as before: the newest end and the unread chain take new messages.
		add("u2", { "h-new", quint64(1000 + 2 * count), count + 1, true });
		QCOMPARE(checkedChain("u2").last(), QString("h-new"));
		QCOMPARE(checkedUnread("u2").last(), QString("h-new"));
		// Freed once their delay is over: the timer armed for the longest released one (the whole
		// delay, 5 s, when the test runs fast) is not moved by a shorter delay.
		const auto delay = Messages::releaseDelayMs();
		Messages::setReleaseDelayMs(0);
		QTRY_COMPARE_WITH_TIMEOUT(messageData()->releasedCount(), 0, 20000);
		Messages::setReleaseDelayMs(delay);
		messageData()->setInUse(nullptr);
	}

	// Once a burst is over and what it released is freed, the orders that let arrivals skip the
	// walk keep only their near ends: kept whole (16 384 entries a chat each), their entries,
	// made all through the burst, kept tens of megabytes of the heap's pages after a hundred
	// thousand texts into a closed chat. Arrivals after the cut, at the end and deep inside the
	// backlog, go where a walk puts them.
	void burstOrdersCutOnceQuiet() {
		const auto delay = Messages::releaseDelayMs();
		const auto restore = qScopeGuard([delay] {
			Messages::setReleaseDelayMs(delay);
			messageData()->setInUse(nullptr);
		});
		Messages::setReleaseDelayMs(1000);
		messageData()->setInUse([](const Message *) { return false; });
		constexpr int kBurst = Messages::kHeldLimit + 2000;
		for (int i = 0; i < kBurst; ++i) {
			add("u2", { "q" + QString::number(i), quint64(1000 + 2 * i), i + 1, true });
			if (i % 250 == 0) {
				QCoreApplication::processEvents(); // the burst's trims
			}
		}
		QCoreApplication::processEvents();
		QVERIFY(messageData()->releasedCount() > 0);
		// Both orders follow the burst while it lasts.
		QVERIFY2(messageData()->orderedCount() >= std::size_t(2 * kBurst - 4),
			qPrintable(QString::number(messageData()->orderedCount())));
		QTRY_COMPARE_WITH_TIMEOUT(messageData()->releasedCount(), 0, 20000);
		QVERIFY2(messageData()->orderedCount() <= 2 * 64, qPrintable(QString::number(messageData()->orderedCount())));

		add("u2", { "deep", quint64(1000 + 2 * 100 + 1), 0, true });
		add("u2", { "near", quint64(1000 + 2 * (kBurst - 10) + 1), 0, true });
		add("u2", { "end", quint64(1000 + 2 * kBurst), kBurst + 1, true });
		const QStringList unread = checkedUnread("u2");
		QCOMPARE(unread.size(), kBurst + 3);
		QCOMPARE(unread.value(unread.indexOf("deep") - 1), QString("q100"));
		QCOMPARE(unread.value(unread.indexOf("near") - 1), "q" + QString::number(kBurst - 10));
		QCOMPARE(unread.last(), QString("end"));
		const QStringList chain = checkedChain("u2");
		QCOMPARE(chain.size(), kBurst + 3);
		QCOMPARE(chain.last(), QString("end"));
	}

	// A trim when most held messages are in use (a long chat's pages read) looks at them a slice a
	// turn: at once, the row lookups of tens of thousands held the window for tens of
	// milliseconds. Every unused one still leaves, the used ones stay.
	void trimLooksAtUsedOnesASliceATurn() {
		const auto limit = Messages::kHeldLimit;
		const auto used = limit + 1000;
		const auto count = used + 2000;
		int asked = 0;
		messageData()->setInUse([&](const Message *message) {
			++asked;
			return message->uniqueId().mid(1).toInt() < used;
		});
		QVector<Message *> objects;
		for (int i = 0; i < count; ++i) {
			objects.append(add("u2", { "t" + QString::number(i), quint64(1000 + 2 * i), i + 1, false }));
		}
		const auto slice = TurnBudget::sliceMs();
		TurnBudget::setSliceMs(0);
		asked = 0;
		QCoreApplication::processEvents();
		const auto first = asked;
		// An emulator reads the 2 000 left ones back slowly.
		QTRY_COMPARE_WITH_TIMEOUT(messageData()->heldCount(), used, 60000);
		TurnBudget::setSliceMs(slice);
		QVERIFY2(first > 0 && first <= 2 * int(Messages::kLookedBetweenChecks), qPrintable(QString::number(first)));
		for (const int kept : { 0, used - 1 }) {
			QCOMPARE(messageData()->message("t" + QString::number(kept)), objects[kept]);
		}
		const auto delay = Messages::releaseDelayMs();
		Messages::setReleaseDelayMs(0);
		QTRY_COMPARE_WITH_TIMEOUT(messageData()->releasedCount(), 0, 60000);
		Messages::setReleaseDelayMs(delay);
		messageData()->setInUse(nullptr);
	}

	// A long burst trims the table at every turn; what it released is freed on one timer. A timer
	// of each trim's own (each re-armed while anything waited) left thousands waiting in a burst
	// of a hundred thousand, and every timer the window's thread started or stopped then looked
	// through all of them: stalls of a fifth of a second, once a second.
	void releasedMessagesWaitOnOneTimer() {
		const auto delay = Messages::releaseDelayMs();
		Messages::setReleaseDelayMs(200);
		messageData()->setInUse([](const Message *) { return false; });
		struct TimerEvents : QObject {
			int count = 0;
			bool eventFilter(QObject *, QEvent *event) override {
				count += event->type() == QEvent::Timer;
				return false;
			}
		} timers;
		constexpr int kTurns = 60;
		auto index = 0;
		for (int turn = 0; turn < kTurns; ++turn) {
			for (int i = 0; i < (turn ? 50 : Messages::kHeldLimit + 50); ++i, ++index) {
				add("u2", { "r" + QString::number(index), quint64(1000 + 2 * index), index + 1, false });
			}
			// The trim of this turn.
			QCoreApplication::processEvents();
		}
		// From the burst's end until what it released is freed (a release delay), and a while after.
		QVERIFY(messageData()->releasedCount() > 0);
		QCoreApplication::instance()->installEventFilter(&timers);
		QTRY_COMPARE(messageData()->releasedCount(), 0);
		QTest::qWait(300);
		QCoreApplication::instance()->removeEventFilter(&timers);
		QVERIFY2(timers.count <= 12, qPrintable(QString("%1 timer events for %2 trims").arg(timers.count).arg(kTurns)));
		Messages::setReleaseDelayMs(delay);
		messageData()->setInUse(nullptr);
	}

	// The chat's number counted back from its newest message follows what the chat holds: a
	// message without a number added, a message taking a number later (the server's copy of one
	// sent from here), the numbered one removed.
	void chatNumberFollowsTheChain() {
		add("u2", { "n1", 10, 1 });
		add("u2", { "x1", 20, 0 });
		const auto local = [] {
			const Message *found = messageData()->nearestMessageWithSeqNo(peerData()->user("u2")->lastMessage(), true);
			return found ? found->uniqueId() : QString();
		};
		QCOMPARE(local(), QString("n1"));
		add("u2", { "x2", 30, 0 });
		QCOMPARE(local(), QString("n1"));
		messageData()->message("x1")->setSeqNo(2);
		QCOMPARE(local(), QString("x1"));
		messageData()->removeMessage("u2", "x1");
		QCOMPARE(local(), QString("n1"));
		messageData()->removeMessage("u2", "n1");
		QCOMPARE(local(), QString());
		add("u2", { "n3", 40, 3 });
		QCOMPARE(local(), QString("n3"));
	}

	// The chat's ends are stored apart from the message links (the peer's records, another
	// database, written second): a kill between the two leaves an end behind the links. The next
	// message moves it on instead of cutting off what lies beyond.
	void laggingEndsMoveOn() {
		add("u2", { "a", 10, 1, true });
		add("u2", { "b", 20, 2, true });
		User *peer = peerData()->user("u2");
		peer->setLastMessage("a");
		add("u2", { "c", 30, 3, true });
		QCOMPARE(checkedChain("u2"), (QStringList { "a", "b", "c" }));
		QCOMPARE(peer->lastMessage(), QString("c"));
		// An unread chain whose first message was not written: the new first one links to the old.
		add("u2", { "older", 5, 0, true });
		QCOMPARE(checkedUnread("u2"), (QStringList { "older", "a", "b", "c" }));
		peer->setFirstUnreadMessage("a");
		messageData()->clear();
		add("u2", { "d", 40, 4, true });
		QCOMPARE(checkedUnread("u2"), (QStringList { "older", "a", "b", "c", "d" }));
	}

	// The unread chain's first messages marked read (their records and their neighbours' links
	// written) while the peer's record that names the new first one was not (a kill between the two
	// databases' writes): the chain goes on at the first unread message after the one named, for
	// the read receipts' walk, for a message that comes, and when the one named is marked read
	// again (its answered receipt kept for the next start). It looked empty, or was emptied by that
	// mark: the walk after the restart reported none of the rest, and its record went.
	void unreadEndTakenOutMovesOn_data() {
		QTest::addColumn<int>("read"); // of a, b, c, d, oldest first
		QTest::addColumn<QString>("then"); // "walked", "a message comes", "marked again"
		QTest::newRow("the first read, walked") << 1 << "walked";
		QTest::newRow("the first two read, walked") << 2 << "walked";
		QTest::newRow("the first read, a message comes") << 1 << "a message comes";
		QTest::newRow("the first read, marked again") << 1 << "marked again";
		QTest::newRow("the first two read, marked again") << 2 << "marked again";
		QTest::newRow("all read, walked") << 4 << "walked";
	}
	void unreadEndTakenOutMovesOn() {
		QFETCH(int, read);
		QFETCH(QString, then);
		const QStringList ids { "a", "b", "c", "d" };
		for (int i = 0; i != ids.size(); ++i) {
			add("u2", { ids[i], quint64(10 * (i + 1)), i + 1, true });
		}
		for (int i = 0; i != read; ++i) {
			messageData()->messageRead("u2", ids[i]);
		}
		QCOMPARE(checkedUnread("u2"), ids.mid(read));
		peerData()->user("u2")->setFirstUnreadMessage("a");
		messageData()->clear();
		auto expected = ids.mid(read);
		if (then == QLatin1String("walked")) {
			QCOMPARE(messageData()->unreadMessageIds("u2", 0), expected);
		} else if (then == QLatin1String("marked again")) {
			for (int i = 0; i != read; ++i) {
				messageData()->messageRead("u2", ids[i]);
			}
		} else {
			add("u2", { "e", 50, 5, true });
			expected.append("e");
		}
		QCOMPARE(checkedUnread("u2"), expected);
		QCOMPARE(peerData()->user("u2")->firstUnreadMessage(), expected.value(0));
	}

	// A damaged database lost the chat's end (the peer's records) or its newest messages (their
	// records and the links to them): the messages stored below the gap are joined on again when
	// the server sends the ones after them, whichever comes first, instead of left out of the chat.
	void lostEndsJoinAgain_data() {
		QTest::addColumn<bool>("endLost");
		QTest::addColumn<QStringList>("lost");
		QTest::addColumn<QStringList>("sentAgain");
		QTest::newRow("end lost, newest sent again") << true << QStringList() << QStringList { "e" };
		QTest::newRow("end lost, all sent again") << true << QStringList()
			<< QStringList { "a", "b", "c", "d", "e" };
		QTest::newRow("newest two lost, sent again") << false << QStringList { "d", "e" } << QStringList { "d", "e" };
		QTest::newRow("newest two lost, newest first") << false << QStringList { "d", "e" } << QStringList { "e", "d" };
		QTest::newRow("newest two lost, all sent again") << false << QStringList { "d", "e" }
			<< QStringList { "a", "b", "c", "d", "e" };
		// A record of a message lost, not the message: its link below (the receiving path asks
		// for the join of a message it finds stored and in its chat).
		QTest::newRow("a link below lost, sent again") << false << QStringList { "c:prev" } << QStringList { "c" };
		QTest::newRow("middle lost, all sent again") << false << QStringList { "c" }
			<< QStringList { "a", "b", "c", "d", "e" };
		// Left by an earlier filing: the link below the gap steps over the lost message.
		QTest::newRow("middle lost and stepped over") << false << QStringList { "c", "b:next=d" }
			<< QStringList { "a", "b", "c", "d", "e" };
	}

	void lostEndsJoinAgain() {
		QFETCH(bool, endLost);
		QFETCH(QStringList, lost);
		QFETCH(QStringList, sentAgain);
		const QStringList ids { "a", "b", "c", "d", "e" };
		const auto place = [&](const QString &id) {
			const int i = ids.indexOf(id);
			add("u2", { id, quint64(10 * (i + 1)), qint64(i + 1), false });
		};
		for (const auto &id : ids) {
			place(id);
		}
		QCOMPARE(checkedChain("u2"), ids);
		User *peer = peerData()->user("u2");
		if (endLost) {
			peer->setLastMessage(QString());
		}
		for (const auto &id : lost) {
			if (id.endsWith(":prev")) {
				Local::DB::deleteMessageValue(messagePropertyKey(id.left(id.size() - 5), "prev"));
				continue;
			}
			if (id.contains(":next=")) {
				Local::DB::putMessageValue(messagePropertyKey(id.section(':', 0, 0), "next"), id.section('=', 1));
				continue;
			}
			const QString head = messagePropertyKey(id, QString());
			for (const char *name : { "content", "timestamp", "prev", "next", "seqNo", "with" }) {
				Local::DB::deleteMessageValue(head + name);
			}
			Local::DB::deleteMessageValue(messagePeerSeqKey("u2", ids.indexOf(id) + 1));
		}
		messageData()->clear();
		for (const auto &id : sentAgain) {
			if (Message *stored = messageData()->message(id); stored && !stored->next().isEmpty()) {
				messageData()->rejoinBelow("u2", stored);
			} else {
				place(id);
			}
		}
		QCOMPARE(checkedChain("u2"), ids);
		QCOMPARE(peer->lastMessage(), QString("e"));
	}

	// A damaged table took every record of a few messages of a longer chat, their numbers in the
	// chat's index kept (those lie elsewhere in the database), and their neighbours still link to
	// them. The repair's fetch brings the whole chat again, oldest first: the copies still stored
	// are joined where they lack a link, the lost ones are filed anew, and the chat is whole. A
	// lost message placed below its newer neighbour as if nothing were older cut the chat there.
	void lostMessagesFiledAgainInPlace_data() {
		QTest::addColumn<QStringList>("lost");
		QTest::addColumn<bool>("numbersLost");
		QTest::newRow("two apart") << QStringList { "c", "i" } << false;
		QTest::newRow("two side by side") << QStringList { "f", "g" } << false;
		QTest::newRow("the newest") << QStringList { "l" } << false;
		QTest::newRow("the newest and one below") << QStringList { "j", "l" } << false;
		QTest::newRow("two apart, numbers lost too") << QStringList { "c", "i" } << true;
	}
	void lostMessagesFiledAgainInPlace() {
		QFETCH(QStringList, lost);
		QFETCH(bool, numbersLost);
		QStringList ids;
		for (char c = 'a'; c <= 'l'; ++c) {
			ids.append(QString(QChar(c)));
		}
		const auto recipe = [&](const QString &id) {
			const int i = ids.indexOf(id);
			return Recipe { id, quint64(1000 + 10 * i), qint64(i + 1), false };
		};
		for (const auto &id : ids) {
			add("u2", recipe(id));
		}
		QCOMPARE(checkedChain("u2"), ids);
		for (const auto &id : lost) {
			const QString head = messagePropertyKey(id, QString());
			for (const auto &name : PersistentObject::storedNames(&Message::staticMetaObject)) {
				Local::DB::deleteMessageValue(head + name);
			}
			if (numbersLost) {
				Local::DB::deleteMessageValue(messagePeerSeqKey("u2", ids.indexOf(id) + 1));
			}
		}
		messageData()->clear();
		for (const auto &id : ids) {
			QCOMPARE(messageData()->contains(id), !lost.contains(id));
		}
		// As the receiving path takes each copy.
		User *peer = peerData()->user("u2");
		for (const auto &id : ids) {
			if (Message *held = messageData()->message(id)) {
				if (!held->next().isEmpty() || peer->lastMessage() == id) {
					messageData()->rejoinBelow("u2", held);
				}
				continue;
			}
			Message *fresh = stored("u2", recipe(id));
			messageData()->cacheMessage("u2", fresh);
			messageData()->addMessage("u2", fresh);
		}
		QCOMPARE(checkedChain("u2"), ids);
		QCOMPARE(peer->lastMessage(), QString("l"));
		// And so it is stored.
		messageData()->clear();
		QCOMPARE(checkedChain("u2"), ids);
	}

	// A chat that names a newest message the store lost (its log cut short, which LevelDB cannot
	// tell from a clean end) is told as a repair once, so that the chats are fetched again.
	void lostNewestToldOnce() {
		QVector<Local::DB::Problem> problems;
		Local::DB::setProblemListener([&problems](Local::DB::Problem problem) { problems.append(problem); });
		add("u2", { "a", 10, 1, false });
		add("u2", { "b", 20, 2, false });
		add("u3", { "x", 30, 1, false, "u3" });
		messageData()->lastDialogs(true, false);
		QCOMPARE(problems.size(), 0);
		for (const char *name : { "content", "timestamp", "prev", "next" }) {
			Local::DB::deleteMessageValue(messagePropertyKey("b", name));
		}
		messageData()->clear();
		const auto dialogs = messageData()->lastDialogs(true, false);
		messageData()->lastDialogs(true, false);
		Local::DB::setProblemListener({});
		QCOMPARE(problems, (QVector<Local::DB::Problem> { Local::DB::Problem::Repaired }));
		QCOMPARE(dialogs.value("u3").lastMessage, QString("x"));
	}

	// A message arriving for the first time is looked up, made and added as the receiving path
	// does: the lookup reads one record and the adding reads no stored links, since the message
	// was just found not to be stored. The chains come out as when every step read the store.
	void newMessageReadOnceWhenLookedUpFirst_data() {
		QTest::addColumn<bool>("lookUp");
		QTest::addColumn<int>("maxGets");
		QTest::newRow("looked up first") << true << 1;
		// Made without a lookup, the adding must read what may be stored (a copy made elsewhere).
		QTest::newRow("made without a lookup") << false << 9;
	}
	void newMessageReadOnceWhenLookedUpFirst() {
		QFETCH(bool, lookUp);
		QFETCH(int, maxGets);
		for (int i = 0; i < 5; ++i) {
			add("u2", { "m" + QString::number(i), quint64(100 + i), i + 1, false });
		}
		QStringList expected = checkedChain("u2");
		for (int i = 5; i < 10; ++i) {
			const QString id = "m" + QString::number(i);
			const Local::DB::Counters before = Local::DB::counters();
			Message *message = lookUp ? messageData()->message(id) : nullptr;
			QVERIFY(!message);
			message = stored("u2", { id, quint64(100 + i), i + 1, i == 9 });
			messageData()->addMessage("u2", message);
			const quint64 gets = Local::DB::counters().gets - before.gets;
			QVERIFY2(gets <= quint64(maxGets), qPrintable(QString("%1 reads for %2").arg(gets).arg(id)));
			expected.append(id);
		}
		QCOMPARE(checkedChain("u2"), expected);
		QCOMPARE(checkedUnread("u2"), QStringList { "m9" });
		messageData()->clear();
		QCOMPARE(checkedChain("u2"), expected);
	}

	// Adding a message looks its peer's record up once for the validity check and the chains; only
	// a sender other than the peer (the own messages, a group's members) is looked up beside it.
	void peerLookedUpOncePerMessage_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("src");
		QTest::addColumn<int>("lookups");
		QTest::newRow("received from a contact") << "u2" << "u2" << 1;
		QTest::newRow("sent to a contact") << "u2" << "u1" << 2;
		QTest::newRow("received in a group") << "u1_1" << "u3" << 1;
	}
	void peerLookedUpOncePerMessage() {
		QFETCH(QString, peer);
		QFETCH(QString, src);
		QFETCH(int, lookups);
		add(peer, { "m0", 100, 1, false, src });
		for (int i = 1; i < 4; ++i) {
			Message *message = stored(peer, { "m" + QString::number(i), quint64(100 + i), i + 1, false, src });
			const quint64 before = peerData()->recordLookups();
			messageData()->addMessage(peer, message);
			QCOMPARE(int(peerData()->recordLookups() - before), lookups);
		}
		QCOMPARE(checkedChain(peer), (QStringList { "m0", "m1", "m2", "m3" }));
	}

	// The lookup of a message not held asks first for the record a load needs (its content), so
	// it finds what a load finds, and a miss remembered for one id never stands for another.
	void lookupFindsWhatALoadFinds() {
		add("u2", { "a", 10, 1, false });
		add("u2", { "b", 20, 2, false });
		add("u2", { "c", 30, 3, false });
		messageData()->clear();
		// Only the content is stored: a load finds it, so the lookup does.
		Local::DB::putMessageValue(messagePropertyKey("x", "content"), QString("kept"));
		Message *x = messageData()->message("x");
		QVERIFY(x);
		QCOMPARE(x->content(), QString("kept"));
		// Only the time is stored: a load does not find it.
		Local::DB::putMessageValue(messagePropertyKey("y", "timestamp"), QString("40"));
		QVERIFY(!messageData()->message("y"));
		// A miss for z, then b as a new object while it is stored and not held: b keeps its links.
		QVERIFY(!messageData()->message("z"));
		add("u2", { "b", 20, 2, false });
		QCOMPARE(checkedChain("u2"), (QStringList { "a", "b", "c" }));
	}

	// The table of loaded messages spreads its ids over parts that grow on their own: through many
	// growth steps every id is found once, with its latest message, whether it was inserted,
	// replaced through its entry or removed; sizes and values count every part; clear empties all.
	void loadedTableGrowsInSteps() {
		MessageTable table;
		QHash<QString, Message *> model;
		const auto token = [](quintptr value) { return reinterpret_cast<Message *>(value); };
		const auto same = [&] {
			if (table.size() != model.size()) {
				return false;
			}
			auto seen = 0;
			table.forEach([&](Message *) { ++seen; });
			auto values = table.values();
			auto expected = model.values();
			std::sort(values.begin(), values.end());
			std::sort(expected.begin(), expected.end());
			return seen == model.size() && values == expected;
		};
		QRandomGenerator random(29);
		for (quintptr step = 1; step != 60000; ++step) {
			const auto id = QString::number(random.bounded(step < 30000 ? 40000 : 8000));
			switch (random.bounded(8)) {
			case 0:
				table.remove(id);
				model.remove(id);
				break;
			case 1:
				QCOMPARE(table.value(id), model.value(id));
				break;
			case 2: {
				// The store writes through the entry it got back.
				auto &entry = table[id];
				QCOMPARE(entry, model.value(id));
				entry = token(step);
				model[id] = token(step);
			} break;
			default:
				table.insert(id, token(step));
				model.insert(id, token(step));
			}
			if (step % 5000 == 0) {
				QVERIFY2(same(), qPrintable(QString::number(step)));
				for (auto i = model.cbegin(); i != model.cend(); ++i) {
					QCOMPARE(table.value(i.key()), i.value());
				}
			}
		}
		QVERIFY(same());
		table.clear();
		QCOMPARE(table.size(), 0);
		QVERIFY(!table.value(QStringLiteral("1")));
		table.insert(QStringLiteral("1"), token(1));
		QCOMPARE(table.value(QStringLiteral("1")), token(1));
	}

	void foreignAndTips() {
		// A chat message of an unknown peer is ignored; a tips message is held but chained nowhere.
		Message *lost = stored("u9", { "x1", 10, 1 });
		messageData()->addMessage("u9", lost);
		QVERIFY(messageData()->message("x1") != lost);
		delete lost;
		Message *tips = stored("u9", { "x2", 10, 0, false, "", "{}", false, Message::Tips });
		messageData()->addMessage("u9", tips);
		QCOMPARE(messageData()->message("x2"), tips);
		// A message from a stranger in a contact's chat fails the validity test.
		Message *stranger = stored("u2", { "x3", 10, 1, false, "u9" });
		messageData()->addMessage("u2", stranger);
		QVERIFY(peerData()->user("u2")->lastMessage().isEmpty());
		delete stranger;
	}

	void removal() {
		ClockTesting::overrideClocks(&fakeMonotonic, nullptr);
		ClockTesting::resetClocks();
		add("u2", { "a", 10, 1, true });
		add("u2", { "b", 20, 2, true });
		Message *c = add("u2", { "c", 30, 3 });
		messageData()->removeMessage("u2", "c");
		QCOMPARE(peerData()->user("u2")->lastMessage(), QString("b"));
		QVERIFY(!messageData()->messageBySeqNo("u2", 3));
		QVERIFY(!messageData()->contains("c"));
		QCOMPARE(c->uniqueId(), QString("c")); // still a valid object
		c->setContent("late change");
		QVERIFY(!Local::DB::getMessageValue(messagePropertyKey("c", "content"), false).isValid());
		QVERIFY(messageData()->wasRemovedRecently("c"));
		fakeNow += 59999;
		QVERIFY(messageData()->wasRemovedRecently("c"));
		fakeNow += 1;
		QVERIFY(!messageData()->wasRemovedRecently("c"));

		messageData()->removeMessage("u2", "a");
		QCOMPARE(peerData()->user("u2")->firstUnreadMessage(), QString("b"));
		QCOMPARE(checkedChain("u2"), QStringList { "b" });
		messageData()->removeMessage("u2", "b");
		QVERIFY(peerData()->user("u2")->firstUnreadMessage().isEmpty());

		for (int i = 0; i != 4; ++i) {
			add("u3", { "d" + QString::number(i), quint64(10 + i), i + 1 });
		}
		messageData()->removeMessages("u3", {});
		QVERIFY(peerData()->user("u3")->lastMessage().isEmpty());
		QVERIFY(!messageData()->contains("d2"));

		add("u1_1", { "g1", 10, 1, false, "u2" });
		add("u1_1", { "g2", 20, 2, false, "u3" });
		add("u1_1", { "g3", 30, 3, false, "u2" });
		messageData()->removeSendersMessages("u1_1", { "u2" }, 25);
		QCOMPARE(checkedChain("u1_1"), (QStringList { "g2", "g3" }));
	}

	// A message deleted or destroyed at both ends stays gone, however late the server's copy comes
	// again: after the objects are freed (a sign-out, a restart) the account's database still
	// knows it; another account's does not.
	void goneForGood() {
		messageData()->markGone({ "g1", "" });
		QVERIFY(messageData()->isGone("g1"));
		QVERIFY(!messageData()->isGone("g2"));
		QVERIFY(!messageData()->isGone(""));
		messageData()->clear();
		QVERIFY(messageData()->isGone("g1"));
		_fixture.reset();
		_fixture = std::make_unique<ChatFixture>();
		QVERIFY(_fixture->isOpen());
		QVERIFY(!messageData()->isGone("g1"));
	}

	// The stretches of a chat's numbers known missing: merged as they are opened, split and shrunk
	// as messages of them are stored or numbers are settled, gone with the chat, and the same after
	// the database is opened again. Each step is "open PEER FROM TO", "close PEER FROM TO",
	// "store PEER NUMBER", "remove PEER" (the whole chat) or "batch" (the steps after it in one write).
	void openRanges_data() {
		QTest::addColumn<QStringList>("steps");
		QTest::addColumn<QStringList>("expected"); // "PEER FROM-TO,FROM-TO" of each chat left
		QTest::newRow("opened") << QStringList { "open u2 5 9" } << QStringList { "u2 5-9" };
		QTest::newRow("joined with overlapping and adjacent ones")
			<< QStringList { "open u2 5 9", "open u2 10 12", "open u2 20 25", "open u2 8 21" }
			<< QStringList { "u2 5-25" };
		QTest::newRow("kept apart with a number between") << QStringList { "open u2 8 9", "open u2 5 6" }
			<< QStringList { "u2 5-6,8-9" };
		QTest::newRow("a number stored inside splits it") << QStringList { "open u2 5 9", "store u2 7" }
			<< QStringList { "u2 5-6,8-9" };
		QTest::newRow("numbers stored at the ends shrink it") << QStringList { "open u2 5 9", "store u2 5", "store u2 9" }
			<< QStringList { "u2 6-8" };
		QTest::newRow("every number stored: gone") << QStringList { "open u2 5 7", "store u2 6", "store u2 5", "store u2 7" }
			<< QStringList();
		QTest::newRow("numbers outside leave it") << QStringList { "open u2 5 9", "store u2 4", "store u2 10" }
			<< QStringList { "u2 5-9" };
		QTest::newRow("settled across two") << QStringList { "open u2 5 9", "open u2 12 15", "close u2 8 13" }
			<< QStringList { "u2 5-7,14-15" };
		QTest::newRow("other chat's numbers leave it") << QStringList { "open u2 5 9", "open u3 5 9", "store u3 7" }
			<< QStringList { "u2 5-9", "u3 5-6,8-9" };
		QTest::newRow("empty or below one") << QStringList { "open u2 9 5", "open u2 0 3", "open u2 -4 -1" }
			<< QStringList { "u2 1-3" };
		QTest::newRow("the chat removed") << QStringList { "store u2 4", "open u2 5 9", "open u3 2 2", "remove u2" }
			<< QStringList { "u3 2-2" };
		QTest::newRow("in the batch of the message that opens it")
			<< QStringList { "store u2 1", "batch", "store u2 10", "open u2 2 9", "store u2 3" }
			<< QStringList { "u2 2-2,4-9" };
	}
	void openRanges() {
		QFETCH(QStringList, steps);
		QFETCH(QStringList, expected);
		std::unique_ptr<Local::DB::Batch> batch;
		for (const auto &step : steps) {
			const auto words = step.split(' ');
			const auto number = [&](int i) { return words.value(i).toLongLong(); };
			if (words[0] == "open") {
				messageData()->openRange(words[1], number(2), number(3));
			} else if (words[0] == "close") {
				messageData()->closeRange(words[1], number(2), number(3));
			} else if (words[0] == "store") {
				add(words[1], { words[1] + "-" + words[2], quint64(number(2) * 10), number(2) });
			} else if (words[0] == "remove") {
				messageData()->removeMessages(words[1], {});
			} else if (words[0] == "batch") {
				batch = std::make_unique<Local::DB::Batch>();
			}
		}
		if (batch) {
			QVERIFY(batch->commit());
			batch.reset();
		}
		const auto described = [] {
			QStringList chats;
			for (const auto &peer : messageData()->chatsWithOpenRanges()) {
				QStringList ranges;
				for (const auto &range : messageData()->openRanges(peer)) {
					ranges.append(QStringLiteral("%1-%2").arg(range.from).arg(range.to));
				}
				chats.append(peer + ' ' + ranges.join(','));
			}
			return chats;
		};
		QCOMPARE(described(), expected);
		// As a restart finds them.
		messageData()->clear();
		peerData()->clear();
		Local::DB::closeDB();
		QVERIFY(Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k')));
		QCOMPARE(described(), expected);
	}

	void unreadIds() {
		add("u2", { "a", 10, 1, true });
		add("u2", { "b", 20, 2, true });
		add("u2", { "c", 30, 3, true });
		QCOMPARE(messageData()->unreadMessageIds("u2", 0), (QStringList { "a", "b", "c" }));
		QCOMPARE(messageData()->unreadMessageIds("u2", 20), (QStringList { "a", "b" }));
		messageData()->messageRead("u2", "b");
		QCOMPARE(checkedUnread("u2"), (QStringList { "a", "c" }));
		QCOMPARE(messageData()->message("b")->readState(), Message::Read);
		// A last message that cannot be loaded clears both ends.
		peerData()->user("u2")->setLastMessage("gone");
		QVERIFY(messageData()->unreadMessageIds("u2", 0).isEmpty());
		QVERIFY(peerData()->user("u2")->firstUnreadMessage().isEmpty());
		QVERIFY(peerData()->user("u2")->lastMessage().isEmpty());
	}

	// The read receipts' walk of a long unread chain, a stretch at a time as the window walks it:
	// a worker reads the messages' records ahead of it, at most kAhead messages past where it goes
	// on, so that every load but the first stretch's finds its blocks read. The walk sees the chain
	// as without it.
	void unreadWalkIsReadAhead() {
		constexpr int kCount = 1500;
		constexpr int kStretch = 32;
		constexpr int kAhead = UnreadReadAhead::kAhead;
		QStringList all;
		for (int i = 0; i != kCount; ++i) {
			all.append(QString("m%1").arg(i, 4, 10, QChar('0')));
			add("u2", { all.back(), quint64(1000 + i), i + 1, true });
		}
		messageData()->clear(); // as after a start: every message read from the store
		// Each read waits, as one from the disk does.
		UnreadReadAhead::setReadWaited([](const QString &) { return qint64(1000000); });
		const auto waitedOff = qScopeGuard([] { UnreadReadAhead::setReadWaited(nullptr); });
		QCOMPARE(messageData()->heldCount(), 0);
		const auto before = messageData()->unreadReadAheadCounts();
		const auto readAhead = [&] { return messageData()->unreadReadAheadCounts().readAhead - before.readAhead; };
		auto stretch = messageData()->unreadStretch("u2", 0, QString(), kStretch);
		QStringList walked = stretch.ids;
		// Ahead as far as the bound, no further.
		QTRY_COMPARE(readAhead(), quint64(kAhead));
		QTest::qWait(30);
		QCOMPARE(readAhead(), quint64(kAhead));
		while (!stretch.ended) {
			stretch = messageData()->unreadStretch("u2", 0, stretch.next, kStretch);
			walked += stretch.ids;
			const auto expected = std::min<qint64>(kCount - kStretch, walked.size() - kStretch + kAhead);
			QTRY_COMPARE(readAhead(), quint64(expected));
		}
		QCOMPARE(walked, all);
		const auto after = messageData()->unreadReadAheadCounts();
		QCOMPARE(after.missed - before.missed, quint64(kStretch));
		// All but the newest, loaded first for the chat's time.
		QCOMPARE(after.found - before.found, quint64(kCount - kStretch - 1));
	}

	// Reads ahead that wait for nothing (the tables' blocks in memory, a chat opened right after
	// its messages came) would only double the walk's own: after its first kProbe reads the worker
	// rests until the walk has gone kRest messages past it, then tries again. A stretch that ended
	// on its time (its loads waited) ends the rest, and reads that wait keep the worker going. The
	// walk sees the chain as without it.
	void unreadReadAheadRestsWhileReadsWaitForNothing() {
		constexpr int kCount = 1300;
		constexpr int kStretch = 32;
		constexpr int kProbe = UnreadReadAhead::kProbe;
		QStringList all;
		for (int i = 0; i != kCount; ++i) {
			all.append(QString("m%1").arg(i, 4, 10, QChar('0')));
			add("u2", { all.back(), quint64(1000 + i), i + 1, true });
		}
		messageData()->clear();
		std::atomic<qint64> wait { 0 };
		UnreadReadAhead::setReadWaited([&](const QString &) { return wait.load(); });
		const auto waitedOff = qScopeGuard([] { UnreadReadAhead::setReadWaited(nullptr); });
		const auto before = messageData()->unreadReadAheadCounts();
		const auto readAhead = [&] { return messageData()->unreadReadAheadCounts().readAhead - before.readAhead; };
		const auto rests = [&] { return messageData()->unreadReadAheadCounts().rests - before.rests; };
		auto stretch = messageData()->unreadStretch("u2", 0, QString(), kStretch);
		QStringList walked = stretch.ids;
		QTRY_COMPARE(rests(), quint64(1));
		QCOMPARE(readAhead(), quint64(kProbe));
		// It rests from the message after its probe until the walk is kRest messages past that.
		const int restEnds = kStretch + kProbe + UnreadReadAhead::kRest;
		while (walked.size() + kStretch < restEnds) {
			stretch = messageData()->unreadStretch("u2", 0, stretch.next, kStretch);
			walked += stretch.ids;
		}
		QTest::qWait(30);
		QCOMPARE(readAhead(), quint64(kProbe));
		stretch = messageData()->unreadStretch("u2", 0, stretch.next, kStretch);
		walked += stretch.ids;
		QTRY_COMPARE(rests(), quint64(2));
		QCOMPARE(readAhead(), quint64(2 * kProbe));
		// A stretch ended on its time: the worker reads again, and on past a probe while its reads
		// wait.
		wait = 1000000;
		const auto window = QThread::currentThread();
		Local::DB::setUnlockedReadHookForTests([window] {
			if (QThread::currentThread() == window) {
				QThread::msleep(3);
			}
		});
		auto hookOff = qScopeGuard([] { Local::DB::setUnlockedReadHookForTests(nullptr); });
		stretch = messageData()->unreadStretch("u2", 0, stretch.next, kStretch, 8);
		QVERIFY(!stretch.ended && stretch.ids.size() < kStretch);
		walked += stretch.ids;
		hookOff.dismiss();
		Local::DB::setUnlockedReadHookForTests(nullptr);
		QTRY_VERIFY(readAhead() > quint64(3 * kProbe));
		QCOMPARE(rests(), quint64(2));
		while (!stretch.ended) {
			stretch = messageData()->unreadStretch("u2", 0, stretch.next, kStretch);
			walked += stretch.ids;
		}
		QCOMPARE(walked, all);
	}

	// A cold store reads each message of the walk from the disk (2-3 ms a message): a stretch
	// ends once its time is spent, after one message at least, and the stretches still walk the
	// whole chain in order. Without a time a stretch is as long as asked.
	void unreadStretchEndsWhenItsTimeIsSpent() {
		constexpr int kCount = 100;
		QStringList all;
		for (int i = 0; i != kCount; ++i) {
			all.append(QString("m%1").arg(i, 3, 10, QChar('0')));
			add("u2", { all.back(), quint64(1000 + i), i + 1, true });
		}
		messageData()->clear();
		const auto window = QThread::currentThread();
		Local::DB::setUnlockedReadHookForTests([window] {
			if (QThread::currentThread() == window) {
				QThread::msleep(3);
			}
		});
		const auto hookOff = qScopeGuard([] { Local::DB::setUnlockedReadHookForTests(nullptr); });
		auto stretch = messageData()->unreadStretch("u2", 0, QString(), 32, 8);
		QVERIFY2(!stretch.ids.isEmpty() && stretch.ids.size() < 16, qPrintable(QString::number(stretch.ids.size())));
		QVERIFY(!stretch.ended);
		QStringList walked = stretch.ids;
		while (!stretch.ended) {
			stretch = messageData()->unreadStretch("u2", 0, stretch.next, 32, 0);
			QCOMPARE(stretch.ids.size(), stretch.ended ? stretch.ids.size() : 1);
			walked += stretch.ids;
		}
		QCOMPARE(walked, all);
		messageData()->clear();
		QCOMPARE(messageData()->unreadStretch("u2", 0, QString(), 32).ids.size(), 32);
	}

	// A read ahead under way when the account signs out (the store cleared) or the databases are
	// closed: either waits for it, and nothing is read after it returned.
	void readAheadEndsWithTheStore_data() {
		QTest::addColumn<bool>("signOut");
		QTest::newRow("signed out") << true;
		QTest::newRow("databases closed") << false;
	}
	void readAheadEndsWithTheStore() {
		QFETCH(bool, signOut);
		for (int i = 0; i != 200; ++i) {
			add("u2", { QString("m%1").arg(i), quint64(1000 + i), i + 1, true });
		}
		messageData()->clear();
		QSemaphore inside;
		QSemaphore go;
		std::atomic<bool> holdFirst { true };
		Local::DB::setReadAheadHookForTests([&] {
			if (holdFirst.exchange(false)) {
				inside.release();
				go.acquire();
			}
		});
		const auto hookOff = qScopeGuard([] { Local::DB::setReadAheadHookForTests(nullptr); });
		QCOMPARE(messageData()->unreadStretch("u2", 0, QString(), 32).ids.size(), 32);
		QVERIFY(inside.tryAcquire(1, 10000));
		auto releaser = std::async(std::launch::async, [&] {
			std::this_thread::sleep_for(std::chrono::milliseconds(150));
			go.release();
		});
		QElapsedTimer waited;
		waited.start();
		if (signOut) {
			messageData()->clear();
		} else {
			Local::DB::closeDB();
		}
		QVERIFY2(waited.elapsed() >= 120, qPrintable(QString::number(waited.elapsed())));
		releaser.get();
		const auto reads = Local::DB::counters().readAhead;
		QTest::qWait(50);
		QCOMPARE(Local::DB::counters().readAhead, reads);
		// Whatever the worker still does finds the store cleared or no database.
		messageData()->clear();
		if (!signOut) {
			QVERIFY(!Local::DB::isOpen());
			QVERIFY(Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k')));
		}
	}

	// What decides whether the worker rests: the time a read ahead waited beyond its own processor
	// time, as for a block read from the disk. The link comes back as without it.
	void readAheadTellsWhatItWaited() {
		add("u2", { "a", 10, 1, true });
		add("u2", { "b", 20, 2, true });
		messageData()->clear();
		Local::DB::setReadAheadHookForTests([] { QThread::msleep(20); });
		const auto hookOff = qScopeGuard([] { Local::DB::setReadAheadHookForTests(nullptr); });
		qint64 waited = -1;
		const QVariant next = Local::DB::readAheadMessage(UnreadReadAhead::contentKey("a"),
			UnreadReadAhead::unreadLinkKey("a"), &waited);
		QCOMPARE(next.toString(), QString("b"));
		QVERIFY2(waited >= 15000000, qPrintable(QString::number(waited)));
		QCOMPARE(Local::DB::readAheadMessage(UnreadReadAhead::contentKey("a"), UnreadReadAhead::unreadLinkKey("a")), next);
	}

	void sequenceNumbers() {
		add("u2", { "a", 10, 5 });
		add("u2", { "b", 20, 0 });
		add("u2", { "c", 30, 0 });
		QCOMPARE(messageData()->nearestMessageWithSeqNo("c", true)->uniqueId(), QString("a"));
		QVERIFY(!messageData()->nearestMessageWithSeqNo("b", false));
		QCOMPARE(messageData()->messageBySeqNo("u2", 5)->uniqueId(), QString("a"));
		messageData()->message("a")->setLocalUpdateTime(100);
		QCOMPARE(messageData()->prevSyncedMessage("u2", "c", "", 100)->uniqueId(), QString("a"));
		QVERIFY(!messageData()->prevSyncedMessage("u2", "c", "a", 99));
		QVERIFY(!messageData()->prevSyncedMessage("u2", "c", "b", 100));

		QCOMPARE(messageData()->takeRequestedMessage("x"), -1);
		messageData()->rememberRequestedMessage("x", 3);
		QCOMPARE(messageData()->takeRequestedMessage("x"), 3);
		QCOMPARE(messageData()->takeRequestedMessage("x"), -1);
		messageData()->recordServerStatus("y", 2);
		messageData()->recordServerStatus("y", 4);
		QCOMPARE(messageData()->takeServerStatus("y"), 4);
		QCOMPARE(messageData()->takeServerStatus("y"), -1);
	}

	void loadedStates() {
		const QList<QPair<Message::MessageStatus, Message::MessageStatus>> cases {
			{ Message::Inprogress, Message::Error }, { Message::Downloading, Message::Error },
			{ Message::Hide, Message::Hide }, { Message::Success, Message::Success },
		};
		int n = 0;
		for (const auto &entry : cases) {
			const QString id = "s" + QString::number(n++);
			{
				Message m(id);
				m.setContent("x");
				m.setState(entry.first);
			}
			QCOMPARE(messageData()->message(id)->state(), entry.second);
			QCOMPARE(Local::DB::getMessageValue(messagePropertyKey(id, "state"), false).toInt(), int(entry.second));
		}
	}

	void attention() {
		add("u1_1", { "g1", 10, 1, false, "u2" });
		add("u1_1", { "g2", 20, 0, false, "u3" });
		add("u1_1", { "g3", 30, 3, false, "u2" });
		messageData()->setAttention("g3");
		messageData()->setAttention("g1");
		messageData()->setAttention("g2");
		Group *group = peerData()->group("u1_1");
		QCOMPARE(group->lastAttention(), QString("g3"));
		QCOMPARE(messageData()->message("g1")->attentioner(), QString("u2@example.org"));
		QCOMPARE(messageData()->loadAttentionMessages("u1_1", "", 5), (QStringList { "g3", "g2", "g1" }));
		QCOMPARE(messageData()->loadAttentionMessages("u1_1", "", 0), QStringList());
		QCOMPARE(messageData()->nearestAttentionMessageWithSeqNo("g2", true), QString("g1"));
		messageData()->unsetAttention("g3");
		QCOMPARE(group->lastAttention(), QString("g2"));
		QVERIFY(!messageData()->message("g3")->attention());
		QCOMPARE(messageData()->loadAttentionMessages("u1_1", "g2", 1), QStringList { "g2" });
	}

	// A message delivered again as a new object keeps its place in the chains.
	void deliveredAgainAsNewObject() {
		add("u2", { "a", 10, 1, true });
		add("u2", { "b", 20, 2, true });
		add("u2", { "c", 30, 3, true });
		add("u2", { "b", 20, 2, true });
		add("u2", { "c", 30, 3, true });
		QCOMPARE(checkedChain("u2"), (QStringList { "a", "b", "c" }));
		QCOMPARE(checkedUnread("u2"), (QStringList { "a", "b", "c" }));
	}

	// An attention page files messages that share a millisecond, newest first, some of them again
	// as new objects: every one stays reachable from the group's newest attention.
	void attentionPageSameMillisecond() {
		QStringList ids;
		const auto file = [&](int i, quint64 time) {
			auto message = stored("u1_1", { "p" + QString::number(i), time, i, false, "u2" });
			message->setAttention(true);
			messageData()->addAttentionMessage("u1_1", message);
		};
		for (auto i = 29; i >= 1; --i) {
			ids.prepend("p" + QString::number(i));
			file(i, 1000 + quint64(i / 10));
		}
		for (auto i = 29; i >= 20; --i) {
			file(i, 1000 + quint64(i / 10));
		}
		const auto loaded = messageData()->loadAttentionMessages("u1_1", "", 100);
		QCOMPARE(loaded.size(), ids.size());
		QCOMPARE(QSet<QString>(loaded.begin(), loaded.end()), QSet<QString>(ids.begin(), ids.end()));
	}

	void dialogs() {
		add("u2", { "a", 10, 1, false, "u2", "plain" });
		add("u2", { "b", 20, 2, false, "u2", "secret", true });
		add("u3", { "c", 10, 1, false, "u3", "secret", true });
		User service("customerservice");
		service.setNickname("service");
		add("customerservice", { "d", 10, 0, false, "customerservice", "hello" });
		peerData()->user("u2")->setUnreadNumber(4);

		auto all = messageData()->lastDialogs(true, false);
		QCOMPARE(all.keys(), (QStringList { "u1", "u2", "u3" }));
		QCOMPARE(all.value("u2").lastMessage, QString("b"));
		QCOMPARE(all.value("u2").unreadCount, 4);
		QVERIFY(all.value("u1").lastMessage.isEmpty()); // the own chat is always listed

		// Security mode off: only the service and own chats, secure messages stepped over.
		auto plain = messageData()->lastDialogs(false, false);
		QCOMPARE(plain.keys(), QStringList { "customerservice" });

		const auto sessions = messageData()->localSessionInfos();
		QCOMPARE(sessions.size(), 3);
		QCOMPARE(sessions.at(0).peer, QString("u2"));
		QCOMPARE(sessions.at(0).lastSeqNo, qint64(2));
		QCOMPARE(sessions.at(2).peer, QString("u1"));
		QCOMPARE(sessions.at(2).lastSeqNo, qint64(0));
	}

	// Opening the chat list reads the chats' messages from the store in runs in key order, not
	// with a seek of every table per message (which grows with the tables), and holds what a load
	// of each one would hold. Ids come in an order unlike the chats', one begins inside another's
	// records, one was being sent when stored.
	void dialogsReadInRuns() {
		constexpr int kChats = 300;
		QStringList peers;
		for (int i = 0; i < kChats; ++i) {
			peers.append(QStringLiteral("u%1").arg(100 + i));
			User user(peers.back());
			user.setNickname("chat " + peers.back());
		}
		peerData()->setContacts(peers, false);
		QHash<QString, QString> lastOf;
		for (int i = 0; i < kChats; ++i) {
			const QString id = (i == 1) ? QStringLiteral("x7:2") : QStringLiteral("x%1").arg((i * 7) % kChats);
			Message *message = add(peers[i], { id, quint64(1000 + i), 1, i % 3 == 0, peers[i], "text " + id });
			if (i == 2) {
				message->setState(Message::Inprogress);
			}
			lastOf.insert(peers[i], id);
		}
		messageData()->clear();
		for (const QString &peer : qAsConst(peers)) {
			QVERIFY(peerData()->user(peer)); // the chats themselves are held, as after a start
		}

		const quint64 seeks = Local::DB::counters().seeks;
		const auto dialogs = messageData()->lastDialogs(true, false);
		const quint64 used = Local::DB::counters().seeks - seeks;
		// Each run seeks twice: into the messages' records and into their read marks, kept apart.
		QVERIFY2(used <= quint64(2 * kChats / 16), qPrintable(QString("%1 seeks for %2 chats").arg(used).arg(kChats)));
		QCOMPARE(dialogs.size(), kChats + 1); // and the own chat
		for (int i = 0; i < kChats; ++i) {
			const Dialog dialog = dialogs.value(peers[i]);
			QCOMPARE(dialog.lastMessage, lastOf.value(peers[i]));
			const Message *message = messageData()->message(dialog.lastMessage);
			QVERIFY(message);
			QCOMPARE(message->content(), "text " + dialog.lastMessage);
			QCOMPARE(message->with(), peers[i]);
			QCOMPARE(message->isUnread(), i % 3 == 0);
			QCOMPARE(message->state(), (i == 2) ? Message::Error : Message::Success);
		}
	}

	void search() {
		for (int i = 0; i != 6; ++i) {
			add("u2", { "t" + QString::number(i), quint64(10 + i), i + 1, false, i % 2 ? "u1" : "u2",
				i == 5 ? "nothing" : "Hello World " + QString::number(i) });
		}
		Message *file = stored("u2", { "f", 100, 20, false, "u2", "", false, Message::File });
		Attachment attachment;
		attachment.srcUri = "/files/REPORT.pdf";
		file->setAttachment(attachment);
		messageData()->addMessage("u2", file);
		add("u2", { "s", 101, 21, false, "u2", "hello secret", true });

		int count = 0;
		auto page = messageData()->searchMessages("WORLD", "u2", "", 2, count, false);
		QCOMPARE(page.size(), 2);
		QCOMPARE(count, 5); // every match counted
		QCOMPARE(page.at(0)->uniqueId(), QString("t4"));
		count = 0;
		page = messageData()->searchMessages("world", "u2", "t3", 2, count, false);
		QCOMPARE(page.size(), 2);
		QCOMPARE(page.at(0)->uniqueId(), QString("t2"));
		QCOMPARE(count, 3); // stops at the first match beyond the page

		count = 0;
		QCOMPARE(messageData()->searchMessages("report", "u2", "", 10, count, false).size(), 1);
		count = 0;
		QCOMPARE(messageData()->searchMessages("SECRET", "u2", "", 10, count, false).size(), 0);
		QCOMPARE(messageData()->searchMessages("SECRET", "u2", "", 10, count, true).size(), 1);
		count = 0;
		// The sender's name matches too: every message of u1.
		QCOMPARE(messageData()->searchMessages("U1-NICK", "u2", "", 10, count, false).size(), 3);

		// All chats: only the messages held in memory.
		messageData()->clear();
		count = 0;
		QCOMPARE(messageData()->searchMessages("world", "", "", 10, count, false).size(), 0);
		messageData()->message("t1");
		messageData()->message("t3");
		auto held = messageData()->searchMessages("world", "", "", 10, count, false);
		QCOMPARE(held.size(), 2);
		QCOMPARE(held.at(0)->uniqueId(), QString("t3"));
	}

	void loadPages() {
		for (int i = 0; i != 8; ++i) {
			add("u2", { "p" + QString::number(i), quint64(10 + i), i + 1, false, "u2", "x", i == 4 });
		}
		QCOMPARE(messageData()->loadMessages("u2", "p5", 0, 3, true), (QVector<QString> { "p5", "p4", "p3" }));
		QCOMPARE(messageData()->loadMessages("u2", "p3", -3, 2, true), (QVector<QString> { "p6", "p5" }));
		QCOMPARE(messageData()->loadMessages("u2", "p6", -5, 1, true), QVector<QString> { "p7" });
		QCOMPARE(messageData()->loadMessages("u2", "p1", 4, 5, true), QVector<QString> { "p0" });
		QCOMPARE(messageData()->loadMessages("u2", "p5", 0, 3, false), (QVector<QString> { "p5", "p3" }));
		QVERIFY(messageData()->loadMessages("u2", "", 0, 3, true).isEmpty());
		QVERIFY(messageData()->loadMessages("u2", "nope", 0, 3, true).isEmpty());

		// Hidden members: a plain member's page leaves tips out without shortening it.
		Group *group = peerData()->group("u1_1");
		group->setOwner("u3");
		group->setMemberHide(true);
		add("u1_1", { "g0", 10, 1, false, "u2" });
		messageData()->addMessage("u1_1", stored("u1_1", { "g1", 11, 2, false, "", "{}", false, Message::Tips }));
		add("u1_1", { "g2", 12, 3, false, "u2" });
		QCOMPARE(messageData()->loadMessages("u1_1", "g2", 0, 2, true), (QVector<QString> { "g2", "g0" }));
		group->setOwner("u1");
		QCOMPARE(messageData()->loadMessages("u1_1", "g2", 0, 2, true), (QVector<QString> { "g2", "g1" }));
	}

	// A page or the chat list reads its messages without the store's lock, taking it only to hold
	// what was read: another thread (the window's) gets the store meanwhile. What changed the store
	// between a read and its holding wins: a message removed meanwhile stays gone, one delivered
	// again is the one object the store and the page have, one read and let go meanwhile comes
	// back read.
	void readsOutsideTheLockRaceChanges_data() {
		QTest::addColumn<bool>("page"); // else the chat list
		QTest::addColumn<QString>("meanwhile");
		QTest::addColumn<QStringList>("shown");
		const QStringList all { "r4", "r3", "r2", "r1", "r0" };
		QTest::newRow("page, nothing") << true << "nothing" << all;
		QTest::newRow("page, removed") << true << "removed" << QStringList { "r4", "r3" };
		QTest::newRow("page, delivered again") << true << "delivered again" << all;
		QTest::newRow("page, read and let go") << true << "read and let go" << all;
		QTest::newRow("list, nothing") << false << "nothing" << QStringList();
		QTest::newRow("list, delivered again") << false << "delivered again" << QStringList();
		QTest::newRow("list, read and let go") << false << "read and let go" << QStringList();
	}
	void readsOutsideTheLockRaceChanges() {
		QFETCH(bool, page);
		QFETCH(QString, meanwhile);
		QFETCH(QStringList, shown);
		for (int i = 0; i != 5; ++i) {
			add("u2", { "r" + QString::number(i), quint64(10 + i), i + 1, true });
		}
		QSet<QString> given; // what the page holds stays
		messageData()->setInUse([&](const Message *message) { return given.contains(message->uniqueId()); });
		messageData()->releaseUnused();
		QCOMPARE(messageData()->heldCount(), 0);
		const QString raced = page ? "r2" : "r4";
		Message *again = nullptr;
		int gaps = 0;
		bool storeFree = false;
		std::future<int> other;
		Messages::setBetweenReadAndHold([&](const QString &id) {
			if (id != raced || gaps++) {
				return;
			}
			other = std::async(std::launch::async, [] { return messageData()->heldCount(); });
			storeFree = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
			if (meanwhile == "removed") {
				messageData()->removeMessage("u2", id);
			} else if (meanwhile == "delivered again") {
				again = stored("u2", { id, quint64(10 + id.mid(1).toInt()), id.mid(1).toInt() + 1, true });
				messageData()->addMessage("u2", again);
			} else if (meanwhile == "read and let go") {
				messageData()->markRead(messageData()->message(id));
				messageData()->releaseUnused();
			}
		});
		QHash<QString, Message *> read;
		if (page) {
			const auto ids = messageData()->loadMessages("u2", "r4", 0, 10, true, [&](Message *message) {
				given.insert(message->uniqueId());
				read.insert(message->uniqueId(), message);
			});
			QCOMPARE(QStringList(ids.toList()), shown);
		} else {
			QVERIFY(messageData()->lastDialogs(true, false).contains("u2"));
			read.insert(raced, messageData()->message(raced));
		}
		Messages::setBetweenReadAndHold(nullptr);
		if (other.valid()) {
			other.get();
		}
		QCOMPARE(gaps, 1);
		QVERIFY2(storeFree, "the store was locked while the loader read");
		if (meanwhile == "removed") {
			QVERIFY(!messageData()->message(raced));
			QVERIFY(!messageData()->contains(raced));
			QCOMPARE(checkedChain("u2"), (QStringList { "r0", "r1", "r3", "r4" }));
		} else {
			QVERIFY(read.value(raced));
			QCOMPARE(messageData()->message(raced), read.value(raced));
			if (again) {
				QCOMPARE(read.value(raced), again);
			}
			QCOMPARE(read.value(raced)->isUnread(), meanwhile != "read and let go");
			QCOMPARE(checkedChain("u2"), (QStringList { "r0", "r1", "r2", "r3", "r4" }));
		}
		for (auto i = read.cbegin(); i != read.cend(); ++i) {
			QCOMPARE(messageData()->message(i.key()), i.value()); // one object per id
		}
		messageData()->setInUse(nullptr);
	}

	// The walk to the nearest synced message (the chat's status request) reads each message it does
	// not hold with the store free: a page loader on another thread does not wait for the walk.
	void syncedWalkReadsOutsideTheLock() {
		add("u2", { "a", 10, 5 });
		add("u2", { "b", 20, 0 });
		add("u2", { "c", 30, 0 });
		messageData()->setInUse([](const Message *) { return false; });
		messageData()->releaseUnused();
		QCOMPARE(messageData()->heldCount(), 0);
		QStringList reads;
		auto storeFree = true;
		std::vector<std::future<int>> others; // waited for once the walk let the store go
		Messages::setBetweenReadAndHold([&](const QString &id) {
			reads.append(id);
			others.push_back(std::async(std::launch::async, [] { return messageData()->heldCount(); }));
			storeFree = storeFree && others.back().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
		});
		const Message *synced = messageData()->prevSyncedMessage("u2", "c", "", 100);
		Messages::setBetweenReadAndHold(nullptr);
		for (auto &other : others) {
			other.get();
		}
		QVERIFY(synced);
		QCOMPARE(synced->uniqueId(), QString("a"));
		QCOMPARE(reads, (QStringList { "c", "b", "a" }));
		QVERIFY2(storeFree, "the store was locked while the walk read");
		// Held now: a stop before the synced one ends the walk, and the other way finds it at once.
		QVERIFY(!messageData()->prevSyncedMessage("u2", "c", "b", 100));
		QCOMPARE(messageData()->nextSyncedMessage("u2", "a", "", 100), synced);
		messageData()->setInUse(nullptr);
	}

	void topics() {
		UpperServices services;
		services.topicOf = [](const QString &text) {
			return text.startsWith('#') ? text.mid(1).section(' ', 0, 0) : QString();
		};
		QStringList registered;
		services.topicFromMessage = [&](const QString &content) { registered.append(content); };
		setUpperServices(services);
		add("u1_1", { "a", 1700000000000ULL, 1, false, "u2", "#plan first" });
		add("u1_1", { "b", 1700000001000ULL, 2, false, "u3", "other" });
		std::unique_ptr<Message> refused(stored("u1_1", { "c", 1700000002000ULL, 3, false, "u9", "#plan unknown sender" }));
		messageData()->addMessage("u1_1", refused.get()); // not a member: refused, still the caller's
		add("u1_1", { "d", 1700000003000ULL, 4, false, "u3", "#plan second" });
		QCOMPARE(registered.size(), 3); // u9 is not a member: that message was never added
		QCOMPARE(messageData()->loadTopicMessages("plan", "d", 5), (QVector<QString> { "d", "a" }));
		QCOMPARE(messageData()->loadTopicMessages("plan", "d", 1), QVector<QString> { "d" });

		TestSupport::TempDir dir;
		const QString path = dir.filePath("plan.txt");
		QCOMPARE(messageData()->exportTopicHistory("u1_1", "", path, "Time"), QString());
		QVERIFY(!QFile::exists(path));
		QCOMPARE(messageData()->exportTopicHistory("u1_1", "plan", dir.filePath("missing/plan.txt"), "Time"), QString());
		QCOMPARE(messageData()->exportTopicHistory("u1_1", "plan", path, "Time"), path);
		QFile file(path);
		QVERIFY(file.open(QIODevice::ReadOnly));
		const QString time = QDateTime::fromMSecsSinceEpoch(1700000000000LL).toString("yyyy-MM-dd hh:mm:ss:zzz");
		const QString later = QDateTime::fromMSecsSinceEpoch(1700000003000LL).toString("yyyy-MM-dd hh:mm:ss:zzz");
		QCOMPARE(QString::fromUtf8(file.readAll()),
			"u2-nick: #plan first\r\nTime: " + time + "\r\n\r\nu3-nick: #plan second\r\nTime: " + later + "\r\n\r\n");
	}

	void tipsMessages() {
		QSignalSpy fetches(xmppManager(), &XmppManager::sessionMessagesRequested);
		add("u1_1", { "g1", 100, 50, false, "u2" });
		Message *tips = messageData()->createTipsMessage("t1", "u1_1", Tips::SomeoneQuitGroup, "u3", "Three", "", "",
			true, "", "57", "");
		QVERIFY(tips);
		QCOMPARE(tips->type(), Message::Tips);
		QVERIFY(tips->security() && tips->src().isEmpty() && tips->dir() == Message::Send);
		QCOMPARE(tips->content(), QString("{\"info\":\"\",\"source\":\"u3\",\"sourceNick\":\"Three\",\"sw\":true,"
			"\"target\":\"\",\"targetNick\":\"\",\"type\":34}"));
		QCOMPARE(fetches.count(), 1);
		QCOMPARE(fetches.at(0).at(1).toLongLong(), 50);
		QCOMPARE(fetches.at(0).at(2).toLongLong(), 7);
		QCOMPARE(checkedChain("u1_1").last(), QString("t1"));

		QVERIFY(!messageData()->createTipsMessage("t1", "u1_1", Tips::Info, "", "", "", "", false, "", "", "again"));
		QVERIFY(!messageData()->createTipsMessage("t2", "", Tips::Info, "", "", "", "", false, "", "", ""));
		QVERIFY(!messageData()->createTipsMessage("t2", "u1_1", Tips::NoTips, "", "", "", "", false, "", "", ""));

		// Without a local number it asks for the twenty before; the next one in line asks nothing.
		messageData()->createTipsMessage("t3", "u2", Tips::Info, "", "", "", "", false, "", "57", "x");
		QCOMPARE(fetches.count(), 2);
		QCOMPARE(fetches.at(1).at(1).toLongLong(), 57);
		QCOMPARE(fetches.at(1).at(2).toLongLong(), -20);
		messageData()->createTipsMessage("t4", "u2", Tips::Info, "", "", "", "", false, "", "58", "x");
		QCOMPARE(fetches.count(), 2);

		// An old time without a number still goes to the newest end; with a number it is placed.
		messageData()->createTipsMessage("t5", "u2", Tips::Info, "", "", "", "", false, "1", "", "x");
		QCOMPARE(checkedChain("u2").last(), QString("t5"));
		messageData()->createTipsMessage("t6", "u2", Tips::Info, "", "", "", "", false, "0", "59", "x");
		QCOMPARE(checkedChain("u2").first(), QString("t6"));

		QCOMPARE(Tips::Content::fromJson("[1]").type, 0);
		QCOMPARE(Tips::Content::fromJson("{\"type\":\"34\",\"sw\":true}").type, 0);
	}

	// No message text reaches the log or the debug output, whatever the store does with it.
	void contentsNeverLogged() {
		static QStringList captured;
		captured.clear();
		const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
			captured.append(text);
		});
		add("u2", { "a", 10, 1, true, "u2", "SECRET-TEXT-1" });
		add("u2", { "b", 20, 2, true, "u2", "SECRET-TEXT-2" });
		int count = 0;
		messageData()->searchMessages("secret", "u2", "", 10, count, true);
		messageData()->searchMessages("secret", "", "", 10, count, true);
		messageData()->unreadMessageIds("u2", 0);
		messageData()->lastDialogs(true, false);
		messageData()->removeMessage("u2", "a");
		messageData()->message("b")->toString();
		qInstallMessageHandler(previous);
		QVERIFY(!captured.isEmpty());
		QVERIFY(!captured.join('\n').contains("SECRET-TEXT"));
	}

private:
	std::unique_ptr<ChatFixture> _fixture;
};

QTEST_GUILESS_MAIN(MessageStoreTest)
#include "tst_messagestore.moc"
