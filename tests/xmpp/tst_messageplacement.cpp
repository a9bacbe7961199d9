// Where the message store places what arrives, and what that costs: arrivals, late messages and
// late numbered ones cost the same however much the chat holds before them, and the chains come out
// as a walk from the newest end makes them.
#include "chatfixture.h"
#include "messagechains.h"

#include "records/xmppmessageobject.h"

#include <QRandomGenerator>
#include <QtTest>

#include <ctime>

using namespace Xmpp;
using namespace MessageChains;

class MessagePlacementTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		_fixture = std::make_unique<ChatFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		_fixture.reset();
	}

	// What an arriving message costs does not grow with what the chat holds before it: unread
	// messages (placed by time) or messages without a number (the chat's number is asked for at
	// every arrival). Thread CPU of the same arrivals into a chat of 2 000 and into an empty one,
	// in turns.
	void arrivalCostIndependentOfBacklog_data() {
		QTest::addColumn<bool>("numbered");
		QTest::newRow("unread, numbered") << true;
		QTest::newRow("unread, without numbers") << false;
	}
	void arrivalCostIndependentOfBacklog() {
		QFETCH(bool, numbered);
		constexpr int kBacklog = 2000;
		add("u2", { "first", 1, 1, true });
		add("u3", { "first3", 1, 1, true });
		for (int i = 0; i < kBacklog; ++i) {
			add("u2", { "b" + QString::number(i), quint64(10 + i), numbered ? i + 2 : 0, true });
		}
		const auto cpu = [] {
			timespec now {};
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
			return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
		};
		double spent[2] = { 0, 0 };
		int arrived[2] = { 0, 0 };
		for (int round = 0; round < 6; ++round) {
			for (int side = 0; side < 2; ++side) {
				const QString peer = side ? "u3" : "u2";
				const double start = cpu();
				for (int i = 0; i < 25; ++i, ++arrived[side]) {
					const QString id = peer + "-n" + QString::number(arrived[side]);
					QVERIFY(!messageData()->message(id));
					const qint64 number = numbered ? kBacklog + 10 + arrived[side] : 0;
					add(peer, { id, quint64(100000 + arrived[side]), number, true });
					const Message *local = messageData()->nearestMessageWithSeqNo(peerData()->peer(peer)->lastMessage(), true);
					QVERIFY(local && local->seqNo() == (numbered ? number : 1));
				}
				spent[side] += cpu() - start;
			}
		}
		const double ratio = spent[0] / spent[1];
		qInfo("%s: %.2fx (%.1f ms / %.1f ms)", numbered ? "numbered" : "without numbers", ratio, spent[0] * 1000,
			spent[1] * 1000);
		QVERIFY2(ratio < 2.5, qPrintable(QString("a chat of %1 costs %2x an empty one").arg(kBacklog).arg(ratio)));
		QCOMPARE(checkedUnread("u2").size(), kBacklog + 1 + arrived[0]);
	}

	// Messages that arrive late, their times deep inside the unread backlog, cost the same in a chat
	// of 2 000 unread as in one whose same 2 000 are read: once a walk (or the arrivals themselves)
	// saw the stretch in order, a message goes to its place without walking there again. Thread CPU,
	// in turns; the first late message of each chat is not counted (after a start it walks once).
	void lateArrivalCostIndependentOfBacklog_data() {
		QTest::addColumn<bool>("numbered");
		QTest::addColumn<bool>("restart");
		QTest::newRow("without numbers") << false << false;
		QTest::newRow("without numbers, after a start") << false << true;
		QTest::newRow("numbered, between the backlog's") << true << false;
	}
	void lateArrivalCostIndependentOfBacklog() {
		QFETCH(bool, numbered);
		QFETCH(bool, restart);
		constexpr int kBacklog = 2000;
		constexpr int kLate = 150;
		// The backlog at even times, the late ones at odd times spread through it, each apart.
		const auto late = [](int k) { return quint64(10 + 2 * ((k * 7919) % kBacklog) + 1); };
		for (int i = 0; i < kBacklog; ++i) {
			const qint64 number = numbered ? 2 * i + 1 : 0;
			add("u2", { "b" + QString::number(i), quint64(10 + 2 * i), number, true });
			add("u3", { "r" + QString::number(i), quint64(10 + 2 * i), number, false });
		}
		if (restart) {
			messageData()->clear();
		}
		const auto arrive = [&](const QString &peer, int k) {
			const quint64 time = late(k);
			add(peer, { peer + "-late" + QString::number(k), time, numbered ? qint64(time - 10 + 1) : 0, true });
		};
		arrive("u2", 0);
		arrive("u3", 0);
		const auto cpu = [] {
			timespec now {};
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
			return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
		};
		double spent[2] = { 0, 0 };
		for (int from = 1; from < kLate; from += 25) {
			for (int side = 0; side < 2; ++side) {
				const double start = cpu();
				for (int k = from; k < std::min(from + 25, kLate); ++k) {
					arrive(side ? "u3" : "u2", k);
				}
				spent[side] += cpu() - start;
			}
		}
		const double ratio = spent[0] / spent[1];
		qInfo("%s: %.2fx (%.1f ms / %.1f ms)", QTest::currentDataTag(), ratio, spent[0] * 1000, spent[1] * 1000);
		QVERIFY2(ratio < 2.5, qPrintable(QString("%1 unread cost %2x as many read").arg(kBacklog).arg(ratio)));
		// In their places by time: each late one right after the backlog message before it.
		const QStringList unread = checkedUnread("u2");
		QCOMPARE(unread.size(), kBacklog + kLate);
		for (int k = 0; k < kLate; ++k) {
			const int at = unread.indexOf("u2-late" + QString::number(k));
			QCOMPARE(unread.value(at - 1), "b" + QString::number((late(k) - 10) / 2));
		}
	}

	// Where late messages go in the unread chain is where a walk from the chain's newest end puts
	// them, with the order kept or not: the same operations into a second chat with the store
	// emptied before each one (as after a start: nothing kept, every place found by walking) give
	// the same chain at every step. Times drawn from a narrow range repeat; a message that takes
	// another time (or comes again as a new object with one) leaves the chain out of order, as a
	// walk then leaves it.
	void lateArrivalsPlacedAsWalked_data() {
		QTest::addColumn<quint32>("seed");
		QTest::addColumn<int>("times"); // the range the times are drawn from
		QTest::addColumn<bool>("numbered");
		QTest::addColumn<bool>("changes"); // reads, removals, messages placed again, times changed
		QTest::newRow("shuffled, without numbers") << 7u << 100000 << false << false;
		QTest::newRow("shuffled, numbered") << 8u << 100000 << true << false;
		QTest::newRow("repeated times") << 9u << 12 << false << false;
		QTest::newRow("repeated times, numbered") << 10u << 12 << true << false;
		QTest::newRow("with reads, removals and new times") << 11u << 60 << false << true;
		QTest::newRow("the same, numbered") << 12u << 60 << true << true;
	}
	void lateArrivalsPlacedAsWalked() {
		QFETCH(quint32, seed);
		QFETCH(int, times);
		QFETCH(bool, numbered);
		QFETCH(bool, changes);
		struct Step {
			// 0 arrives, 1 read, 2 removed, 3 placed again, 4 another time, 5 delivered again with
			// another time, 6 the same object held without placing it
			int action;
			int index;
			quint64 time;
		};
		const int count = walkSteps(160);
		QRandomGenerator random(seed);
		QVector<Step> steps;
		int made = 0;
		for (int i = 0; i < count; ++i) {
			const int action = (changes && made > 4) ? (random.bounded(10) < 6 ? 0 : random.bounded(1, 7)) : 0;
			const int index = action ? random.bounded(made) : made++;
			steps.append({ action, index, quint64(1000 + random.bounded(times)) });
		}
		const auto apply = [&](const QString &peer, const QString &id, Message *held, const Step &step) {
			switch (step.action) {
			case 0:
			case 5: // a new object with another time
				add(peer, { id, step.time, numbered ? qint64(step.index + 1) : 0, true });
				break;
			case 1:
				messageData()->messageRead(peer, id);
				break;
			case 2:
				messageData()->removeMessage(peer, id);
				break;
			case 3:
				if (held) {
					messageData()->addMessage(peer, held);
				}
				break;
			case 4:
				if (held) {
					held->setTimestamp(QString::number(step.time));
				}
				break;
			case 6:
				if (held) {
					messageData()->cacheMessage(peer, stored(peer, { id, step.time, held->seqNo(), held->isUnread() }));
				}
				break;
			}
		};
		const QStringList last = placedAsWalked<Step>(steps, apply, checkedUnread);
		if (QTest::currentTestFailed()) {
			return;
		}
		QVERIFY(last.size() > (changes ? count / 8 : count - 10));
	}

	// A numbered message older than the chat's newest costs the same in a chat of 2 000 messages as
	// in one of 200: once arrivals (or a walk) saw the chain, it goes to its place by time without
	// walking back there. Thread CPU, in turns; the first late message of each chat is not counted
	// (after a start it walks once).
	void lateNumberedCostIndependentOfChatLength_data() {
		QTest::addColumn<bool>("restart");
		QTest::addColumn<bool>("unread");
		QTest::newRow("read") << false << false;
		QTest::newRow("read, after a start") << true << false;
		QTest::newRow("unread") << false << true;
	}
	void lateNumberedCostIndependentOfChatLength() {
		QFETCH(bool, restart);
		QFETCH(bool, unread);
		constexpr int kLate = 150;
		const int sizes[2] = { 2000, 200 };
		const QString peers[2] = { "u2", "u3" };
		// The chat at even times, the late ones at odd times spread through it, each apart.
		const auto late = [&](int side, int k) { return quint64(10 + 2 * ((k * 7919) % sizes[side]) + 1); };
		for (int side = 0; side < 2; ++side) {
			for (int i = 0; i < sizes[side]; ++i) {
				add(peers[side], { peers[side] + "-b" + QString::number(i), quint64(10 + 2 * i), 2 * i + 1, unread });
			}
		}
		if (restart) {
			messageData()->clear();
		}
		const auto arrive = [&](int side, int k) {
			const quint64 time = late(side, k);
			add(peers[side], { peers[side] + "-late" + QString::number(k), time, qint64(time - 9), unread });
		};
		arrive(0, 0);
		arrive(1, 0);
		const auto cpu = [] {
			timespec now {};
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
			return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
		};
		double spent[2] = { 0, 0 };
		for (int from = 1; from < kLate; from += 25) {
			for (int side = 0; side < 2; ++side) {
				const double start = cpu();
				for (int k = from; k < std::min(from + 25, kLate); ++k) {
					arrive(side, k);
				}
				spent[side] += cpu() - start;
			}
		}
		const double ratio = spent[0] / spent[1];
		qInfo("%s: %.2fx (%.1f ms / %.1f ms)", QTest::currentDataTag(), ratio, spent[0] * 1000, spent[1] * 1000);
		QVERIFY2(ratio < 2.5, qPrintable(QString("a chat of %1 costs %2x one of %3").arg(sizes[0]).arg(ratio).arg(sizes[1])));
		// In their places by time: each late one right after the message before it.
		for (int side = 0; side < 2; ++side) {
			const QStringList chain = checkedChain(peers[side]);
			QCOMPARE(chain.size(), sizes[side] + kLate);
			for (int k = 0; k < kLate; ++k) {
				const int at = chain.indexOf(peers[side] + "-late" + QString::number(k));
				QCOMPARE(chain.value(at - 1), peers[side] + "-b" + QString::number((late(side, k) - 10) / 2));
			}
		}
	}

	// Where a message goes in the message chain is where the walk from the chat's newest message
	// puts it, with the chain's order kept or not: the same steps into a second chat with the store
	// emptied before each one (nothing kept, every place found by walking) give the same chains at
	// every step. Numbered messages go by time, after those of their own time; those without a
	// number go at the newest end whatever their time, so the chain is not in order by time. Times
	// drawn from a narrow range repeat; a message that takes another time leaves the chain out of
	// order, as a walk then leaves it.
	void messageChainPlacedAsWalked_data() {
		QTest::addColumn<quint32>("seed");
		QTest::addColumn<int>("times"); // the range the times are drawn from
		QTest::addColumn<int>("numbered"); // percent of the messages with a number
		QTest::addColumn<bool>("changes"); // reads, removals, messages placed again, times changed
		QTest::newRow("shuffled, numbered") << 21u << 100000 << 100 << false;
		QTest::newRow("shuffled, some without numbers") << 22u << 100000 << 70 << false;
		QTest::newRow("shuffled, mostly without numbers") << 23u << 100000 << 20 << false;
		QTest::newRow("repeated times, numbered") << 24u << 12 << 100 << false;
		QTest::newRow("repeated times, some without numbers") << 25u << 12 << 60 << false;
		QTest::newRow("with removals, reads and new times, numbered") << 26u << 60 << 100 << true;
		QTest::newRow("the same, some without numbers") << 27u << 60 << 60 << true;
		QTest::newRow("the same, repeated times") << 28u << 8 << 80 << true;
	}
	void messageChainPlacedAsWalked() {
		QFETCH(quint32, seed);
		QFETCH(int, times);
		QFETCH(int, numbered);
		QFETCH(bool, changes);
		struct Step {
			// 0 arrives, 1 read, 2 removed, 3 placed again, 4 another time, 5 delivered again with
			// another time, 6 a new object with another time held without placing it
			int action;
			int index;
			quint64 time;
			bool unread;
		};
		// Every step checks both whole chains of both chats: the cost grows with the square of the steps.
		const int count = walkSteps(120);
		QRandomGenerator random(seed);
		QVector<Step> steps;
		QVector<bool> hasNumber;
		for (int i = 0; i < count; ++i) {
			const int made = hasNumber.size();
			const int action = (changes && made > 4) ? (random.bounded(10) < 6 ? 0 : random.bounded(1, 7)) : 0;
			if (!action) {
				hasNumber.append(int(random.bounded(100)) < numbered);
			}
			const int index = action ? int(random.bounded(made)) : made;
			steps.append({ action, index, quint64(1000 + random.bounded(times)), random.bounded(2) == 1 });
		}
		const auto apply = [&](const QString &peer, const QString &id, Message *held, const Step &step) {
			const qint64 number = hasNumber.at(step.index) ? step.index + 1 : 0;
			switch (step.action) {
			case 0:
			case 5: // a new object with another time
				add(peer, { id, step.time, number, step.unread });
				break;
			case 1:
				messageData()->messageRead(peer, id);
				break;
			case 2:
				messageData()->removeMessage(peer, id);
				break;
			case 3:
				if (held) {
					messageData()->addMessage(peer, held);
				}
				break;
			case 4:
				if (held) {
					held->setTimestamp(QString::number(step.time));
				}
				break;
			case 6:
				if (held) {
					messageData()->cacheMessage(peer, stored(peer, { id, step.time, number, held->isUnread() }));
				}
				break;
			}
		};
		const auto chains = [](const QString &peer) { return checkedChain(peer) + QStringList { "|" } + checkedUnread(peer); };
		const QStringList last = placedAsWalked<Step>(steps, apply, chains);
		if (QTest::currentTestFailed()) {
			return;
		}
		QVERIFY(last.size() > (changes ? count / 5 : count - 10));
	}

	// A message of the unread chain that takes another time leaves the chain out of order; the
	// next message is placed where the walk from the newest end puts it (after the first older
	// one it meets), not where the order by time the chain had would.
	void unreadPlacedAsWalkedAfterATimeChange_data() {
		QTest::addColumn<int>("how"); // 0 the held message, 1 a new object held in its place, 2 placed again
		QTest::addColumn<QStringList>("expected");
		QTest::newRow("the held message's time") << 0
			<< QStringList { "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "x", "a9", "a10" };
		QTest::newRow("a new object with the other time") << 1
			<< QStringList { "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "x", "a9", "a10" };
		QTest::newRow("delivered again with the other time") << 2
			<< QStringList { "a8", "a1", "a2", "a3", "a4", "a5", "x", "a6", "a7", "a9", "a10" };
	}
	void unreadPlacedAsWalkedAfterATimeChange() {
		QFETCH(int, how);
		QFETCH(QStringList, expected);
		for (int i = 1; i <= 10; ++i) {
			add("u2", { "a" + QString::number(i), quint64(10 * i), 0, true });
		}
		add("u2", { "early", 35, 0, true }); // placed inside: the chain's order is in use
		messageData()->messageRead("u2", "early");
		const Recipe moved { "a8", 5, 0, true };
		switch (how) {
		case 0:
			messageData()->message("a8")->setTimestamp("5");
			break;
		case 1:
			messageData()->cacheMessage("u2", stored("u2", moved));
			break;
		case 2:
			add("u2", moved);
			break;
		}
		add("u2", { "x", 55, 0, true });
		QCOMPARE(checkedUnread("u2"), expected);
	}

private:
	std::unique_ptr<ChatFixture> _fixture;
};

QTEST_GUILESS_MAIN(MessagePlacementTest)
#include "tst_messageplacement.moc"
