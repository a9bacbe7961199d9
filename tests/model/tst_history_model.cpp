// The history model fed by the real message store (leveldb in a temporary folder) through the
// store's load tasks: pages, overlaps, gaps, deletes and the unread bookkeeping.
#include "historyfixture.h"

#include "model/history/history_loader.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;

class HistoryModelTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		startHistoryMedia();
	}
	void cleanupTestCase() {
		stopHistoryMedia();
	}
	void init() {
		_fixture = std::make_unique<HistoryFixture>();
		QVERIFY(_fixture->isOpen());
	}
	void cleanup() {
		_fixture.reset();
	}

	// The newest page, then older pages down to the first message, through the store's tasks:
	// every message once, the separators of all five days, the top loaded at the last page.
	void pagesThroughTasks() {
		const auto ids = HistoryFixture::fill("u2", 0, 419); // 420 messages over five days
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		HistoryLoader loader(nullptr, 100);
		QSignalSpy pages(&loader, &HistoryLoader::pageAdded);
		QVERIFY(loader.loadNewest(history));
		QVERIFY(!loader.loadNewest(history)); // one request per direction at a time
		QTRY_COMPARE(pages.size(), 1);
		QVERIFY(history->isLoadedToEnd());
		QCOMPARE(loadedIds(history), ids.mid(320));
		QCOMPARE(history->lastMessageItem()->id(), ids.back());
		QCOMPARE(brokenInvariant(history), QString());

		while (!history->isLoadedAtTop()) {
			const auto before = pages.size();
			QVERIFY(loader.loadOlder(history));
			QTRY_COMPARE(pages.size(), before + 1);
			QCOMPARE(brokenInvariant(history), QString());
		}
		QCOMPARE(loadedIds(history), ids);
		QVERIFY(!loader.loadOlder(history));
		QCOMPARE(history->blocks.front()->items.front()->date().date(), QDate(2026, 3, 1));
		auto separators = 0;
		for (const auto block : qAsConst(history->blocks)) {
			for (const auto item : qAsConst(block->items)) {
				separators += (item->type() == HistoryItemDate) ? 1 : 0;
			}
		}
		QCOMPARE(separators, 5);
		QVERIFY(history->height() > 0);
	}

	// Rows of a page are made while the store still reads the rest of it, and the page places
	// those same rows: each once, none left detached, laid out as rows the page makes itself.
	void rowsMadeWhileThePageIsRead_data() {
		QTest::addColumn<int>("direction");
		QTest::addColumn<int>("first"); // the page's oldest message
		QTest::newRow("newest") << int(HistoryLoader::Direction::Newest) << 150;
		QTest::newRow("older") << int(HistoryLoader::Direction::Older) << 100;
		QTest::newRow("newer") << int(HistoryLoader::Direction::Newer) << 50;
	}
	void rowsMadeWhileThePageIsRead() {
		QFETCH(int, direction);
		QFETCH(int, first);
		const auto ids = HistoryFixture::fill("u2", 0, 199);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		HistoryLoader loader(nullptr, 50);
		QSignalSpy pages(&loader, &HistoryLoader::pageAdded);
		auto loaded = ids.mid(first, 50);
		switch (HistoryLoader::Direction(direction)) {
		case HistoryLoader::Direction::Newest: QVERIFY(loader.loadNewest(history)); break;
		case HistoryLoader::Direction::Older:
			history->addNewerSlice(HistoryFixture::page(ids.mid(150)));
			loaded += ids.mid(150);
			QVERIFY(loader.loadOlder(history));
			break;
		case HistoryLoader::Direction::Newer:
			history->getReadyFor(ids[10]);
			history->addNewerSlice(HistoryFixture::page(ids.mid(0, 50)));
			loaded = ids.mid(0, 100);
			QVERIFY(loader.loadNewer(history));
			break;
		}
		QTRY_COMPARE(pages.size(), 1);
		QCOMPARE(loadedIds(history), loaded);
		QCOMPARE(brokenInvariant(history), QString());
		// All but the page's last few rows were made before the page came.
		QVERIFY2(loader.rowsMadeAhead() >= 40 && loader.rowsMadeAhead() < 50,
			qPrintable(QString::number(loader.rowsMadeAhead())));
		for (const auto item : App::registeredItems().value("u2")) {
			QVERIFY2(!item->isDetached(), qPrintable(item->id()));
		}

		QVector<QPair<int, int>> geometry;
		for (const auto block : qAsConst(history->blocks)) {
			for (const auto item : qAsConst(block->items)) {
				geometry.append({ block->y + item->y(), item->height() });
			}
		}
		QCOMPARE(App::registeredItems().value("u2").size(), geometry.size());
		const auto height = history->height();
		history->clear(false);
		if (HistoryLoader::Direction(direction) == HistoryLoader::Direction::Newer) {
			history->getReadyFor(ids[10]);
		}
		history->addNewerSlice(HistoryFixture::page(loaded));
		QCOMPARE(history->height(), height);
		QVector<QPair<int, int>> made;
		for (const auto block : qAsConst(history->blocks)) {
			for (const auto item : qAsConst(block->items)) {
				made.append({ block->y + item->y(), item->height() });
			}
		}
		QCOMPARE(made, geometry);
	}

	// A row made ahead from a message object that the store replaces before the page is placed
	// is made again from the object the page finds; the other rows made ahead are kept.
	void rowMadeAheadOfAReplacedObject() {
		const auto ids = HistoryFixture::fill("u2", 0, 59);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		QCOMPARE(history->makeRowsAhead({ messageData()->message(ids[40]), messageData()->message(ids[41]) }), 2);
		const auto kept = App::itemById("u2", ids[41]);
		QVERIFY(kept && kept->isDetached());
		const auto fresh = stored("u2", { ids[40], HistoryFixture::timeOf(40), 41, false, "u2", "message 40, edited" });
		messageData()->cacheMessage("u2", fresh);
		QCOMPARE(messageData()->message(ids[40]), fresh);
		history->addNewerSlice(HistoryFixture::page(ids));
		QCOMPARE(App::itemById("u2", ids[40])->message(), fresh);
		QCOMPARE(App::itemById("u2", ids[41]), kept);
		QVERIFY(!kept->isDetached());
		QCOMPARE(loadedIds(history), ids);
		QCOMPARE(brokenInvariant(history), QString());
	}

	// A history shown at an older place loads newer pages up to the end; the page that brings
	// nothing new ends the loading, and a message received then lands in the blocks.
	void newerPagesToTheEnd() {
		const auto ids = HistoryFixture::fill("u2", 0, 129);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		history->getReadyFor(ids[10]);
		QVERIFY(history->isEmpty());
		history->addNewerSlice(HistoryFixture::page(ids.mid(0, 40)));
		QVERIFY(!history->isLoadedToEnd());
		HistoryLoader loader(nullptr, 50);
		QSignalSpy pages(&loader, &HistoryLoader::pageAdded);
		while (!history->isLoadedToEnd()) {
			const auto before = pages.size();
			QVERIFY(loader.loadNewer(history));
			QTRY_COMPARE(pages.size(), before + 1);
			QCOMPARE(brokenInvariant(history), QString());
			QVERIFY(pages.size() < 5);
		}
		QCOMPARE(loadedIds(history), ids);

		const auto received = add("u2", { "late", HistoryFixture::timeOf(200), 201, true, "u2", "late one" });
		const auto item = history->addNewMessage(received, NewMessageUnread);
		QVERIFY(item && !item->isDetached());
		QCOMPARE(history->lastMessageItem(), item);
		QCOMPARE(_fixture->host.unreadAdded, 1);
		QCOMPARE(brokenInvariant(history), QString());
	}

	// Pages that overlap what is loaded (the view's older page starts with its own first row, a
	// newer page at the end repeats the newest rows) never duplicate a row.
	void overlappingPagesKeepOneRowEach() {
		const auto ids = HistoryFixture::fill("u2", 0, 99);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(500);
		history->getReadyFor(ids[50]);
		history->addNewerSlice(HistoryFixture::page(ids.mid(40, 30)));
		const auto firstRow = App::itemById("u2", ids[40]);
		history->addOlderSlice(HistoryFixture::page(ids.mid(10, 31))); // ends with the loaded ids[40]
		QCOMPARE(App::itemById("u2", ids[40]), firstRow);
		QCOMPARE(loadedIds(history), ids.mid(10, 60));
		QCOMPARE(brokenInvariant(history), QString());
		QVERIFY(!history->isLoadedToEnd());
		history->addNewerSlice(HistoryFixture::page(ids.mid(40, 30))); // nothing new
		QVERIFY(history->isLoadedToEnd());
		QCOMPARE(loadedIds(history), ids.mid(10, 60));
		QCOMPARE(brokenInvariant(history), QString());
	}

	// The page-size rules: 24 ids or fewer end the loading in their direction, 25 do not.
	void sliceSizeEndsLoading_data() {
		QTest::addColumn<int>("count");
		QTest::addColumn<bool>("older");
		QTest::addColumn<bool>("ends");
		QTest::newRow("older 24") << 24 << true << true;
		QTest::newRow("older 25") << 25 << true << false;
		QTest::newRow("newer 24") << 24 << false << true;
		QTest::newRow("newer 25") << 25 << false << false;
	}
	void sliceSizeEndsLoading() {
		QFETCH(int, count);
		QFETCH(bool, older);
		QFETCH(bool, ends);
		const auto ids = HistoryFixture::fill("u3", 0, 99, "u3");
		const auto history = App::historyForPeer("u3");
		if (older) {
			history->getReadyFor(ids[60]);
			history->addNewerSlice(HistoryFixture::page(ids.mid(60, 30)));
			history->addOlderSlice(HistoryFixture::page(ids.mid(60 - count, count)));
			QCOMPARE(history->isLoadedAtTop(), ends);
		} else {
			history->getReadyFor(ids[0]);
			history->setNotLoadedAtBottom();
			history->addNewerSlice(HistoryFixture::page(ids.mid(0, 30)));
			QVERIFY(!history->isLoadedToEnd());
			history->addNewerSlice(HistoryFixture::page(ids.mid(30, count)));
			QCOMPARE(history->isLoadedToEnd(), ends);
		}
		QCOMPARE(brokenInvariant(history), QString());
	}

	// Removing rows keeps the separators right: the only message of a day takes its separator
	// along, the only message of the first day moves the top date block to the next day, and the
	// last message is chosen again.
	void destroyKeepsDays() {
		QStringList ids;
		for (const auto &[n, day] : { std::pair { 0, 1 }, { 1, 2 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 4 } }) {
			const auto time = QDateTime(QDate(2026, 4, day), QTime(12, n)).toMSecsSinceEpoch();
			const auto id = QStringLiteral("d%1").arg(n);
			add("u2", { id, quint64(time), n + 1, false, "u2", "x" });
			ids.append(id);
		}
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(600);
		history->addNewerSlice(HistoryFixture::page(ids));
		QCOMPARE(brokenInvariant(history), QString());
		const auto days = [&] {
			QList<QDate> result;
			for (const auto block : qAsConst(history->blocks)) {
				for (const auto item : qAsConst(block->items)) {
					if (item->type() == HistoryItemDate) {
						result.append(item->date().date());
					}
				}
			}
			return result;
		};
		QCOMPARE(days().size(), 4);

		App::itemById("u2", "d3")->destroy(); // the only one of April 3rd
		QCOMPARE(brokenInvariant(history), QString());
		QCOMPARE(days(), (QList<QDate> { QDate(2026, 4, 1), QDate(2026, 4, 2), QDate(2026, 4, 4) }));

		App::itemById("u2", "d0")->destroy(); // the only one of the first day
		QCOMPARE(brokenInvariant(history), QString());
		QCOMPARE(days(), (QList<QDate> { QDate(2026, 4, 2), QDate(2026, 4, 4) }));

		App::itemById("u2", "d5")->destroy(); // the last message
		QCOMPARE(history->lastMessageItem(), App::itemById("u2", "d4"));
		QCOMPARE(brokenInvariant(history), QString());

		for (const auto &id : { "d1", "d2", "d4" }) {
			App::itemById("u2", id)->destroy();
			QCOMPARE(brokenInvariant(history), QString());
		}
		QVERIFY(history->isEmpty());
		QCOMPARE(history->height(), 0);
		QVERIFY(!history->lastMessageItem());
	}

	// clear(true) keeps the rows registered and detached; a later page re-attaches the same rows.
	// A history for an id it has not loaded starts over.
	void detachedRowsComeBack() {
		const auto ids = HistoryFixture::fill("u2", 0, 59);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(600);
		history->addNewerSlice(HistoryFixture::page(ids));
		const auto row = App::itemById("u2", ids[30]);
		QVERIFY(history->hasLoadedItemFor(ids[30]));
		history->getReadyFor(ids[30]);
		QVERIFY(!_fixture->host.cleared); // it was loaded: nothing changes
		history->clear(true);
		QVERIFY(history->isEmpty());
		QCOMPARE(App::itemById("u2", ids[30]), row);
		QVERIFY(row->isDetached());
		QVERIFY(!history->hasLoadedItemFor(ids[30]));
		history->addOlderSlice(HistoryFixture::page(ids.mid(20, 30)));
		QCOMPARE(App::itemById("u2", ids[30]), row);
		QVERIFY(!row->isDetached());
		QCOMPARE(brokenInvariant(history), QString());

		history->getReadyFor(ids[5]);
		QVERIFY(history->isEmpty());
		QVERIFY(!history->isLoadedToEnd());
		QVERIFY(!history->isLoadedAtTop());
		history->getReadyFor(QString());
		QVERIFY(history->isEmpty());
		QVERIFY(!history->isLoadedToEnd());
	}

	// A row made for a view apart from the chat's list (the pinned panel's) stays that view's: the
	// chat makes its own row of the message, from a page or as the message arrives, and neither
	// frees the other's, whichever is made first and whichever goes first, also when the whole
	// history goes before the view lets its row go.
	void outsideRowStaysApart_data() {
		QTest::addColumn<bool>("arrives"); // the chat's row: the message arriving, else a page
		QTest::addColumn<bool>("chatFirst"); // the chat's row made before the outside one
		QTest::addColumn<int>("end"); // 0 the view lets go first, 1 the chat is emptied first, 2 every history goes
		const char *ends[] = { "view goes first", "chat emptied first", "histories cleared first" };
		for (const auto arrives : { false, true }) {
			for (const auto chatFirst : { false, true }) {
				for (auto end = 0; end != 3; ++end) {
					QTest::addRow("%s, %s, %s", arrives ? "arrival" : "page",
						chatFirst ? "chat's row first" : "outside row first", ends[end])
						<< arrives << chatFirst << end;
				}
			}
		}
	}
	void outsideRowStaysApart() {
		QFETCH(bool, arrives);
		QFETCH(bool, chatFirst);
		QFETCH(int, end);
		const auto ids = HistoryFixture::fill("u2", 0, 39);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		const auto pinnedId = QStringLiteral("pinned");
		const auto pinned = add("u2", { pinnedId, HistoryFixture::timeOf(40), 41, false, "u2", "look at this" });
		const auto chatRow = [&] {
			if (arrives) {
				history->addNewerSlice(HistoryFixture::page(ids));
				QVERIFY(history->isLoadedToEnd());
				QVERIFY(history->addNewMessage(pinned, NewMessageUnread));
			} else {
				history->addNewerSlice(HistoryFixture::page(ids + QStringList{ pinnedId }));
			}
		};
		if (chatFirst) {
			chatRow();
		}
		auto outside = history->createOutsideItem(pinned);
		QVERIFY(outside);
		if (!chatFirst) {
			chatRow();
		}
		const auto own = App::itemById("u2", pinnedId);
		QVERIFY(own && own != outside.get());
		QVERIFY(!own->isDetached());
		QVERIFY(outside->isDetached());
		QCOMPARE(outside->history(), history);
		QCOMPARE(outside->inDialogsText(), own->inDialogsText());
		QCOMPARE(loadedIds(history), ids + QStringList{ pinnedId });
		QCOMPARE(brokenInvariant(history), QString());

		switch (end) {
		case 0:
			outside.reset();
			QCOMPARE(App::itemById("u2", pinnedId), own);
			QCOMPARE(loadedIds(history).count(pinnedId), 1);
			QCOMPARE(brokenInvariant(history), QString());
			break;
		case 1:
			history->clear(false);
			QVERIFY(!App::itemById("u2", pinnedId));
			QCOMPARE(outside->history(), history);
			outside.reset();
			break;
		case 2:
			App::allHistories().clearAll();
			QVERIFY(!outside->history());
			QVERIFY(!outside->inDialogsText().isEmpty());
			outside.reset();
			QVERIFY(App::registeredItems().isEmpty());
			break;
		}
	}

	// Picked rows come back in the chat's order, whatever their ids sort like ("m10" before "m8"),
	// across days and blocks, and by time once the rows are out of their blocks.
	void itemsInChatOrder_data() {
		QTest::addColumn<QList<int>>("picked");
		QTest::addColumn<bool>("detached");
		QTest::newRow("ids sort otherwise") << QList<int>{ 10, 8, 9 } << false;
		QTest::newRow("across days") << QList<int>{ 110, 2, 95, 97 } << false;
		QTest::newRow("one") << QList<int>{ 42 } << false;
		QTest::newRow("neighbours") << QList<int>{ 99, 100, 101 } << false;
		QTest::newRow("out of their blocks") << QList<int>{ 100, 9, 10 } << true;
	}
	void itemsInChatOrder() {
		QFETCH(QList<int>, picked);
		QFETCH(bool, detached);
		const auto ids = HistoryFixture::fill("u2", 0, 119);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(600);
		history->addNewerSlice(HistoryFixture::page(ids));
		QMap<QString, HistoryItem*> items;
		for (const auto n : picked) {
			const auto item = App::itemById("u2", ids[n]);
			QVERIFY(item);
			items.insert(item->id(), item);
		}
		if (detached) {
			history->clear(true);
		}
		auto sorted = picked;
		std::sort(sorted.begin(), sorted.end());
		QStringList expected;
		for (const auto n : sorted) {
			expected.append(ids[n]);
		}
		QStringList result;
		for (const auto item : ::itemsInChatOrder(items)) {
			result.append(item->id());
		}
		QCOMPARE(result, expected);
	}

	// While the end is not loaded a new message only becomes the chat's last one; once loaded a
	// known message is not added twice.
	void newMessagesWhileNotAtTheEnd() {
		const auto ids = HistoryFixture::fill("u2", 0, 59);
		const auto history = App::historyForPeer("u2");
		history->getReadyFor(ids[0]);
		history->setNotLoadedAtBottom();
		history->addNewerSlice(HistoryFixture::page(ids.mid(0, 30)));
		const auto received = add("u2", { "fresh", HistoryFixture::timeOf(300), 301, true, "u2", "new" });
		const auto item = history->addNewMessage(received, NewMessageUnread);
		QVERIFY(item && item->isDetached());
		QCOMPARE(history->lastMessageItem(), item);
		QVERIFY(!loadedIds(history).contains("fresh"));

		const auto shown = history->addNewMessage(Xmpp::messageData()->message(ids[3]), NewMessageUnread);
		QCOMPARE(shown, App::itemById("u2", ids[3]));
		QCOMPARE(loadedIds(history).count(ids[3]), 1);
		QCOMPARE(history->addNewMessage(nullptr, NewMessageUnread), nullptr);
	}

	// Messages that came while the user was away, fetched at the first sign-in: the newest comes
	// first (the chat list names it), the ones before it with the pull it sets off. The open chat
	// shows them in their order, whatever the order they came in, and so after a restart. Each
	// was added at the end: 3, 1, then the picture (2).
	void arrivalsOutOfOrderShownInOrder_data() {
		QTest::addColumn<QList<int>>("arrivals"); // the indexes of the messages in their arrival order
		QTest::addColumn<int>("hoursApart");
		QTest::newRow("newest first, then the older ones") << QList<int>{ 2, 0, 1 } << 1;
		QTest::newRow("newest first, then the older ones newest first") << QList<int>{ 2, 1, 0 } << 1;
		QTest::newRow("the middle one first") << QList<int>{ 1, 2, 0 } << 1;
		QTest::newRow("newest first, over three days") << QList<int>{ 2, 0, 1 } << 30;
		QTest::newRow("after ones shown, a late one between") << QList<int>{ 0, 2, 3, 1 } << 1;
	}
	void arrivalsOutOfOrderShownInOrder() {
		QFETCH(QList<int>, arrivals);
		QFETCH(int, hoursApart);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		QVERIFY(history->isLoadedToEnd());
		QStringList ids;
		for (auto n = 0; n != arrivals.size(); ++n) {
			ids.append(QStringLiteral("offline-%1").arg(n));
		}
		for (const auto n : arrivals) {
			// The second one a picture: its row is of another kind.
			auto recipe = Recipe { ids[n], HistoryFixture::timeOf(4 * hoursApart * n), n + 1, true, "u2",
				QStringLiteral("offline %1").arg(n) };
			if (n == 1) {
				recipe.type = Xmpp::Message::Image;
			}
			const auto message = add("u2", recipe);
			QVERIFY(history->addNewMessage(message, NewMessageUnread));
			QCOMPARE(brokenInvariant(history), QString());
		}
		QCOMPARE(loadedIds(history), ids);
		QCOMPARE(history->lastMessageItem()->id(), ids.back());

		// After a restart: what the store keeps.
		App::allHistories().clearAll();
		Xmpp::messageData()->clear();
		const auto again = App::historyForPeer("u2");
		again->layoutForWidth(640);
		HistoryLoader loader(nullptr, 100);
		QSignalSpy pages(&loader, &HistoryLoader::pageAdded);
		QVERIFY(loader.loadNewest(again));
		QTRY_COMPARE(pages.size(), 1);
		QCOMPARE(loadedIds(again), ids);
		QCOMPARE(brokenInvariant(again), QString());
	}

	// A chat that is not shown keeps a bounded run of its newest rows as messages come (each made a
	// row that stayed until sign-out); the last message's row stays for the chat list, the rows
	// left are consistent, and a shown chat keeps every row. While its end is not loaded, a burst
	// leaves one detached row, not one for each message.
	void unshownChatKeepsABoundedRun_data() {
		QTest::addColumn<bool>("shown");
		QTest::addColumn<bool>("atEnd");
		QTest::newRow("shown") << true << true;
		QTest::newRow("not shown") << false << true;
		QTest::newRow("not shown, end not loaded") << false << false;
	}
	void unshownChatKeepsABoundedRun() {
		QFETCH(bool, shown);
		QFETCH(bool, atEnd);
		struct Host final : HistoryHost {
			bool shown = true;
			bool historyShown(const History *) override { return shown; }
		} host;
		host.shown = shown;
		setHistoryHost(&host);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(640);
		if (!atEnd) {
			history->setNotLoadedAtBottom();
		}
		constexpr int kBurst = 3 * kUnshownRowsKept + 10;
		QStringList ids;
		for (int i = 0; i < kBurst; ++i) {
			ids.append("b" + QString::number(i));
			const auto message = add("u2", { ids.back(), HistoryFixture::timeOf(i), i + 1, true, "u2", "burst" });
			QVERIFY(history->addNewMessage(message, NewMessageUnread));
			QCOMPARE(history->lastMessageItem()->id(), ids.back());
		}
		auto registered = 0;
		for (const auto &id : qAsConst(ids)) {
			registered += App::itemById("u2", id) ? 1 : 0;
		}
		const auto loaded = loadedIds(history);
		QCOMPARE(brokenInvariant(history), QString());
		if (shown) {
			QCOMPARE(loaded, ids);
		} else if (atEnd) {
			QVERIFY2(loaded.size() <= kUnshownRowsKept, qPrintable(QString::number(loaded.size())));
			QVERIFY(!loaded.isEmpty());
			QCOMPARE(loaded, ids.mid(kBurst - loaded.size()));
			QVERIFY2(registered <= kUnshownRowsKept + 1, qPrintable(QString::number(registered)));
			QVERIFY(!history->isLoadedAtTop());
		} else {
			QVERIFY(loaded.isEmpty());
			QCOMPARE(registered, 1);
		}
		setHistoryHost(nullptr);
	}

	// The unread totals of all histories stay the sums of their counts through counts, muting,
	// reading and removal; an unchanged count does not touch the window.
	void unreadTotals() {
		for (const auto &peer : { "u2", "u3" }) {
			Xmpp::peerData()->peer(peer)->setUnreadNumber(0);
		}
		auto &histories = App::allHistories();
		const auto a = App::historyForPeer("u2");
		const auto b = App::historyForPeer("u3");
		const auto unknown = App::historyForPeer("nobody");
		a->setUnreadMessageCount(4, true);
		b->setUnreadMessageCount(3, true);
		unknown->setUnreadMessageCount(9, true);
		QCOMPARE(histories.unreadCount, 7);
		const auto updates = _fixture->host.counterUpdates;
		a->setUnreadMessageCount(4, true);
		QCOMPARE(_fixture->host.counterUpdates, updates);
		b->setMuted(true);
		QCOMPARE(histories.mutedUnreadCount, 3);
		b->setUnreadMessageCount(5, true);
		QCOMPARE(histories.unreadCount, 9);
		QCOMPARE(histories.mutedUnreadCount, 5);
		b->setMuted(false);
		QCOMPARE(histories.mutedUnreadCount, 0);
		b->setMuted(true);
		// Who follows the counts reads a settled state when told: the peer's number already cleared.
		Xmpp::peerData()->peer("u2")->setUnreadNumber(4);
		QVector<int> told;
		const auto watch = QObject::connect(&histories, &Histories::unreadCountsChanged, [&] {
			told.append(Xmpp::peerData()->peer("u2")->unreadNumber());
		});
		a->markAllRead(QString());
		QObject::disconnect(watch);
		QVERIFY(!told.isEmpty());
		QCOMPARE(told, QVector<int>(told.size(), 0));
		QCOMPARE(a->unreadCount(), 0);
		QCOMPARE(Xmpp::peerData()->peer("u2")->unreadNumber(), 0);
		QCOMPARE(histories.unreadCount, 5);
		histories.remove("u3");
		QCOMPARE(histories.unreadCount, 0);
		QCOMPARE(histories.mutedUnreadCount, 0);
		// A history made for a peer keeps the peer's count unless given one.
		Xmpp::peerData()->peer("u3")->setUnreadNumber(2);
		QCOMPARE(App::historyForPeer("u3")->unreadCount(), 2);
		QCOMPARE(histories.unreadCount, 2);
	}

	// Removing an unread incoming row lowers the chat's count; the unread bar follows the count
	// and goes when the user sends a message.
	void unreadRowsAndBar() {
		QStringList ids;
		for (auto n = 0; n != 6; ++n) {
			const auto id = QStringLiteral("r%1").arg(n);
			add("u2", { id, HistoryFixture::timeOf(n), n + 1, n >= 3, "u2", "x" });
			ids.append(id);
		}
		Xmpp::peerData()->peer("u2")->setUnreadNumber(3);
		const auto history = App::historyForPeer("u2");
		QCOMPARE(history->unreadCount(), 3);
		history->layoutForWidth(600);
		history->addNewerSlice(HistoryFixture::page(ids));
		history->markReadUntil(qint64(HistoryFixture::timeOf(2)));
		history->findUnreadAnchor();
		QCOMPARE(history->unreadAnchor(), App::itemById("u2", "r3"));
		history->insertUnreadBar();
		const auto bar = static_cast<HistoryUnreadBar*>(history->unreadMarker());
		QVERIFY(bar);
		QCOMPARE(bar->text(), QStringLiteral("3 unread messages"));
		QCOMPARE(brokenInvariant(history), QString());

		App::itemById("u2", "r4")->destroy();
		QCOMPARE(history->unreadCount(), 2);
		QCOMPARE(bar->text(), QStringLiteral("2 unread messages"));

		const auto sent = add("u2", { "mine", HistoryFixture::timeOf(10), 11, false, "u1", "reply" });
		history->addNewMessage(sent, NewMessageUnread);
		QVERIFY(!history->unreadMarker());
		QCOMPARE(brokenInvariant(history), QString());
	}

	// The chat-list order: the own chat first, pinned chats next, then by date; equal seconds by
	// which was computed later. An older message does not replace the last one unless forced.
	void chatListOrder() {
		const auto when = QDateTime(QDate(2026, 5, 1), QTime(8, 0));
		const auto own = App::historyForPeer("u1");
		const auto pinned = App::historyForPeer("u1_1");
		const auto plain = App::historyForPeer("u2");
		const auto later = App::historyForPeer("u3");
		Xmpp::peerData()->stickOnTop("u1_1", false);
		own->setChatListOrder(when.addDays(-100));
		pinned->setChatListOrder(when.addDays(-10));
		plain->setChatListOrder(when);
		later->setChatListOrder(when);
		QVERIFY(own->orderValue() > pinned->orderValue());
		QVERIFY(pinned->orderValue() > later->orderValue());
		QVERIFY(later->orderValue() > plain->orderValue());
		const auto undated = App::historyForPeer("nobody");
		undated->setChatListOrder(QDateTime());
		QVERIFY(undated->orderValue() < plain->orderValue());

		const auto ids = HistoryFixture::fill("u2", 0, 1);
		plain->addNewerSlice(HistoryFixture::page(ids));
		const auto newer = App::itemById("u2", ids[1]);
		const auto older = App::itemById("u2", ids[0]);
		QCOMPARE(plain->lastMessageItem(), newer);
		plain->setLastMessage(older, false);
		QCOMPARE(plain->lastMessageItem(), newer);
		plain->setLastMessage(older, true);
		QCOMPARE(plain->lastMessageItem(), older);
	}

	// A width change re-lays every row and keeps the point given in the same row.
	void layoutKeepsThePoint() {
		const auto ids = HistoryFixture::fill("u2", 0, 39);
		const auto history = App::historyForPeer("u2");
		history->addNewerSlice(HistoryFixture::page(ids));
		const auto wide = history->layoutForWidth(900);
		QVERIFY(wide > 0);
		QCOMPARE(brokenInvariant(history), QString());
		const auto row = App::itemById("u2", ids[20]);
		auto keep = row->block()->y + row->y() + 3;
		const auto narrow = history->layoutForWidth(200, &keep);
		QVERIFY(narrow >= wide);
		QCOMPARE(keep, row->block()->y + row->y() + 3);
		QCOMPARE(brokenInvariant(history), QString());
		QCOMPARE(history->layoutForWidth(200), narrow);
	}

private:
	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(HistoryModelTest)
#include "tst_history_model.moc"
