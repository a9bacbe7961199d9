// The message list of one chat over the real message store: pages while scrolling, its place
// kept, selection by mouse and keyboard, copying, the context menu of each kind of row and
// kinetic touch scrolling on an injected clock.
#include "msglistfixture.h"

#include "core/navigation.h"
#include "core/clock_testing.h"
#include "gui/popupmenu.h"
#include "model/shellhost.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTouchEvent>
#include <limits>

using namespace Xmpp;

namespace {

int64 fakeNow = 0;
int64 fakeMonotonic() {
	return fakeNow;
}

// A list point over the row's link of the given type, null when the row shows none.
QPoint overLink(const ListView &view, HistoryItem *item, const char *type) {
	for (auto y = 0; y < item->height(); y += 2) {
		for (auto x = 0; x < view.list->width(); x += 2) {
			TextLinkPtr link;
			int32 state = 0;
			item->linkStateAt(link, state, x, y);
			if (link && link->type() == QLatin1String(type)) {
				return QPoint(x, view.list->itemTop(item) + y);
			}
		}
	}
	return QPoint();
}

// A list point on the row's bubble, null when none is found.
QPoint onBubble(const ListView &view, HistoryItem *item) {
	for (auto y = 0; y < item->height(); y += 2) {
		for (auto x = 0; x < view.list->width(); x += 2) {
			if (item->containsPoint(x, y)) {
				return QPoint(x, view.list->itemTop(item) + y);
			}
		}
	}
	return QPoint();
}

// Counts what the rows open in the window.
struct OpeningShell : NavigationHost, Navigation {
	int selfCards = 0;
	QStringList profiles;
	void showSelfCardMessage() override { ++selfCards; }
	void showPeerProfile(const QString &peer) override { profiles << peer; }
};

QStringList menuTexts(HistoryInner *list) {
	QStringList result;
	if (const auto menu = list->contextMenu()) {
		for (const auto action : menu->actions()) {
			result.append(action->text());
		}
	}
	return result;
}

} // namespace

class MessageListTest : public QObject {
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
		Xmpp::setSelf("u1");
		QApplication::clipboard()->clear();
	}
	void cleanup() {
		_fixture.reset();
	}

	// The first page lands at the bottom; scrolling up loads older pages while what was on screen
	// stays where it was; a chat of 24 messages is loaded at the top at once.
	void pagesKeepThePlace() {
		const auto ids = HistoryFixture::fill("u2", 0, 149);
		ListView view("u2");
		QVERIFY(view.showEnd());
		QCOMPARE(loadedIds(view.history).size(), 50);
		QCOMPARE(loadedIds(view.history).back(), ids.back());
		QCOMPARE(view.top(), view.scroll->maxScrollPosition());
		QVERIFY(view.history->isLoadedToEnd());
		QVERIFY(!view.history->isLoadedAtTop());

		// Two view heights from the top: the older page comes and nothing on screen moves.
		view.scrollTo(2 * view.scroll->height() - 20);
		const auto anchor = view.list->itemAt(QPoint(10, view.top() + 100));
		QVERIFY(anchor);
		const auto anchorOnScreen = view.list->itemTop(anchor) - view.top();
		// The page starts with the oldest loaded message itself: 49 new ones.
		QTRY_COMPARE(loadedIds(view.history).size(), 99);
		QCOMPARE(view.list->itemTop(anchor) - view.top(), anchorOnScreen);
		QCOMPARE(brokenInvariant(view.history), QString());

		// Down to the first message.
		QTRY_VERIFY_WITH_TIMEOUT(([&] {
			view.scrollTo(0);
			return view.history->isLoadedAtTop();
		}()), 10000);
		QCOMPARE(loadedIds(view.history), ids);
	}

	// A chat whose store held only its newest page (a new chat after a sign-in: the rest stays at
	// the server) is loaded at the top once that page is shown; the page older than it, pulled
	// from the server as the user scrolls back, is shown next, and the one after it, down to the
	// first message (the mark of the top stayed: every scroll asked the server for the same page
	// again and none of it came into the view).
	void pagesPulledFromTheServerAreShown() {
		const auto ids = HistoryFixture::fill("u2", 100, 119);
		ListView view("u2");
		QVERIFY(view.showEnd());
		QTRY_VERIFY_WITH_TIMEOUT(([&] {
			view.scrollTo(0);
			return view.history->isLoadedAtTop();
		}()), 10000);
		QCOMPARE(loadedIds(view.history), ids);
		auto all = ids;
		for (auto first = 80; first >= 0; first -= 20) {
			// The older page as a pull stores it, then the session tells of it.
			all = HistoryFixture::fill("u2", first, first + 19) + all;
			view.list->olderPulled();
			QTRY_VERIFY_WITH_TIMEOUT(([&] {
				view.scrollTo(0);
				return loadedIds(view.history) == all;
			}()), 10000);
			QVERIFY(view.history->isLoadedAtTop());
			QCOMPARE(brokenInvariant(view.history), QString());
		}
	}

	// The rows of each page are made while the rest of it is read, and placed by it: none is
	// left detached, and the older page keeps the place as above.
	void pageRowsMadeWhileRead() {
		const auto ids = HistoryFixture::fill("u2", 0, 149);
		ListView view("u2");
		QVERIFY(view.showEnd());
		QCOMPARE(loadedIds(view.history), ids.mid(100));
		QVERIFY2(view.list->rowsMadeAhead() >= 40 && view.list->rowsMadeAhead() < 50,
			qPrintable(QString::number(view.list->rowsMadeAhead())));
		view.list->loadMessages();
		QTRY_COMPARE(loadedIds(view.history), ids.mid(51));
		QVERIFY(view.list->rowsMadeAhead() >= 80);
		for (const auto item : App::registeredItems().value("u2")) {
			QVERIFY2(!item->isDetached(), qPrintable(item->id()));
		}
		QCOMPARE(brokenInvariant(view.history), QString());
	}

	void shortChatIsLoadedAtTop() {
		const auto ids = HistoryFixture::fill("u3", 0, 23);
		ListView view("u3", 640, 2000);
		QVERIFY(view.showEnd());
		QCOMPARE(loadedIds(view.history).size(), 24);
		QVERIFY(view.history->isLoadedAtTop());
		// Shorter than the view: the rows sit at its bottom.
		QCOMPARE(view.list->height(), view.scroll->height());
		const auto last = view.row(ids.back());
		QCOMPARE(view.list->itemTop(last) + last->height(), view.list->height() - int(st::historyPadding));
	}

	// Shown at its end, a short chat stays at its end when the view grows taller (the end's mark,
	// the largest number, was shifted by the rows' offset and overflowed).
	void shortChatAtItsEndWhenTheViewGrows() {
		add("u3", { "u3-long", HistoryFixture::timeOf(0), 1, false, "u2",
			QString(40, QLatin1Char(' ')).replace(QLatin1String(" "), QLatin1String("words wrap ")) });
		ListView view("u3", 320, 480);
		QVERIFY(view.showEnd());
		const auto narrow = view.history->height();
		view.history->scrollTop = std::numeric_limits<int>::max();
		// Wider, the long text takes fewer lines: the rows' offset above them grows.
		view.scroll->setGeometry(0, 0, 900, 480);
		QCOMPARE(view.list->resizeItems(nullptr), std::numeric_limits<int>::max());
		QVERIFY(view.history->height() < narrow);
	}

	// A message that is loaded is shown at once; one unknown to the store is ignored.
	void showAtMessage() {
		const auto ids = HistoryFixture::fill("u2", 0, 79);
		ListView view("u2");
		QVERIFY(view.showEnd());
		view.list->showAtMessage(ids[60]);
		QCOMPARE(view.top(), view.list->itemTop(view.row(ids[60])));
		QCOMPARE(view.list->showAtMsgId(), ids[60]);
		const auto before = view.top();
		view.list->showAtMessage("nowhere");
		QCOMPARE(view.top(), before);
		view.list->scrollToItem(nullptr);
		QCOMPARE(view.top(), before);
	}

	// Pressing in a message's text and dragging selects characters; pressing beside the bubbles
	// and dragging over rows selects them whole; Ctrl+C copies in the fixed form.
	void mouseSelection() {
		const auto ids = HistoryFixture::fill("u2", 0, 9);
		ListView view("u2");
		QVERIFY(view.showEnd());
		const auto row = view.row(ids[5]); // "message 5"
		const auto from = view.overSymbol(row, 0);
		const auto to = view.overSymbol(row, 7);
		QVERIFY(!from.isNull() && !to.isNull());
		QTest::mouseMove(view.list, from);
		QTest::mousePress(view.list, Qt::LeftButton, Qt::NoModifier, from);
		QTest::mouseMove(view.list, to);
		QTest::mouseRelease(view.list, Qt::LeftButton, Qt::NoModifier, to);
		QCOMPARE(view.list->selectedItems().size(), 1);
		QCOMPARE(view.list->getSelectedText(), QString("message"));
		int forForward = 0, forDelete = 0;
		view.list->countSelection(forForward, forDelete);
		QCOMPARE(forForward, -1);
		QCOMPARE(forDelete, 0);
		QTest::keyClick(view.list, Qt::Key_C, Qt::ControlModifier);
		QCOMPARE(QApplication::clipboard()->text(), QString("message"));

		// Whole rows 3 to 6 by a drag beside the bubbles.
		const auto start = view.besideRow(view.row(ids[3]));
		const auto end = view.besideRow(view.row(ids[6]));
		QTest::mousePress(view.list, Qt::LeftButton, Qt::NoModifier, start);
		QTest::mouseMove(view.list, QPoint(start.x(), start.y() + 30));
		QTest::mouseMove(view.list, end);
		QTest::mouseRelease(view.list, Qt::LeftButton, Qt::NoModifier, end);
		QCOMPARE(view.list->selectedItems().keys(), (QList<QString>{ ids[3], ids[4], ids[5], ids[6] }));
		view.list->countSelection(forForward, forDelete);
		QCOMPARE(forForward, 4);
		QCOMPARE(forDelete, 4);

		QTest::keyClick(view.list, Qt::Key_C, Qt::ControlModifier);
		QStringList blocks;
		for (auto n = 3; n <= 6; ++n) {
			const auto time = QDateTime::fromMSecsSinceEpoch(qint64(HistoryFixture::timeOf(n)));
			blocks << (QString("u2-nick") + time.toString(", [yyyy.MM.dd hh:mm]\n") + QString("message %1").arg(n));
		}
		QCOMPARE(QApplication::clipboard()->text(), blocks.join("\n\n"));

		// A click on a selected row takes it out; a click on another adds it.
		QTest::mouseClick(view.list, Qt::LeftButton, Qt::NoModifier, view.besideRow(view.row(ids[4])));
		QCOMPARE(view.list->selectedItems().keys(), (QList<QString>{ ids[3], ids[5], ids[6] }));
		QTest::mouseClick(view.list, Qt::LeftButton, Qt::NoModifier, view.besideRow(view.row(ids[8])));
		QCOMPARE(view.list->selectedItems().size(), 4);
		QVERIFY(view.screen.selectionChanges > 0);
	}

	// Delete asks the chat screen for the selected rows, Escape goes to the chat screen; a row
	// deleted while selected leaves the selection without a trace.
	void keysAndRemovedRows() {
		const auto ids = HistoryFixture::fill("u2", 0, 9);
		ListView view("u2");
		QVERIFY(view.showEnd());
		view.list->selectItem(view.row(ids[2]));
		view.list->selectItem(view.row(ids[3]));
		QTest::keyClick(view.list, Qt::Key_Delete);
		QTest::keyClick(view.list, Qt::Key_Escape);
		QCOMPARE(view.screen.calls, (QStringList{ "deleteSelected", "escape" }));

		const auto row = view.row(ids[3]);
		view.list->itemRemoved(row);
		row->destroy();
		QCOMPARE(view.list->selectedItems().keys(), QList<QString>{ ids[2] });
		int forForward = 0, forDelete = 0;
		view.list->countSelection(forForward, forDelete);
		QCOMPARE(forForward, 1);
		QVERIFY(view.list->getSelectedText().endsWith("message 2"));
	}

	// Never more than a hundred whole rows: by selectItem, by clicks and by a drag.
	void selectionCap() {
		const auto ids = HistoryFixture::fill("u2", 0, 119);
		ListView view("u2", 640, 4000);
		QVERIFY(view.showEnd());
		for (auto tries = 0; tries != 100 && !view.history->isLoadedAtTop(); ++tries) {
			view.list->loadMessages();
			QTest::qWait(20);
		}
		QCOMPARE(loadedIds(view.history), ids);
		for (auto n = 0; n < 105; ++n) {
			view.list->selectItem(view.row(ids[n]));
		}
		QCOMPARE(view.list->selectedItems().size(), MaxSelectedItems);
		QVERIFY(!view.list->selectedItems().contains(ids[100]));
		view.list->clearSelectedItems(false);
		QVERIFY(view.list->selectedItems().isEmpty());

		view.list->selectItem(view.row(ids[0]));
		const auto start = view.besideRow(view.row(ids[1]));
		const auto end = view.besideRow(view.row(ids[115]));
		view.scrollTo(0);
		QTest::mousePress(view.list, Qt::LeftButton, Qt::NoModifier, start);
		QTest::mouseMove(view.list, QPoint(start.x(), start.y() + 30));
		view.scrollTo(view.list->itemTop(view.row(ids[115])) - 100);
		QTest::mouseMove(view.list, end);
		QTest::mouseRelease(view.list, Qt::LeftButton, Qt::NoModifier, end);
		QCOMPARE(view.list->selectedItems().size(), MaxSelectedItems);
		QVERIFY(view.list->selectedItems().contains(ids[99]));
		QVERIFY(!view.list->selectedItems().contains(ids[100]));
	}

	// The entries of the context menu for the kinds of rows and chats.
	void contextMenu_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("src");
		QTest::addColumn<bool>("onAvatar");
		QTest::addColumn<QStringList>("entries");

		QTest::newRow("incoming text in a user chat") << "u2" << "u2" << false
			<< QStringList{ "Store Message", "Reply", "Copy Text", "Forward Message", "Delete Message", "Select Message" };
		QTest::newRow("outgoing text in a user chat") << "u2" << "u1" << false
			<< QStringList{ "Store Message", "Copy Text", "Forward Message", "Delete Message", "Remote Destroy Message",
				   "Select Message" };
		QTest::newRow("incoming text in a group") << "u1_1" << "u2" << false
			<< QStringList{ "Store Message", "Reply", "Copy Text", "Forward Message", "Delete Message", "Select Message" };
		QTest::newRow("sender's photo in a group") << "u1_1" << "u2" << true << QStringList{ "Mention" };
		QTest::newRow("outgoing in the own chat") << "u1" << "u1" << false
			<< QStringList{ "Move to Category", "Copy Text", "Forward Message", "Delete Message", "Select Message" };
	}
	void contextMenu() {
		QFETCH(QString, peer);
		QFETCH(QString, src);
		QFETCH(bool, onAvatar);
		QFETCH(QStringList, entries);

		const auto ids = QStringList{ peer + "-a", peer + "-b", peer + "-c" };
		for (auto n = 0; n != ids.size(); ++n) {
			add(peer, { ids[n], HistoryFixture::timeOf(n), n + 1, false, src, QString("text %1").arg(n) });
		}
		if (const auto group = peerData()->peer("u1_1")->asGroup()) {
			group->setRemoteDestroy(false);
		}
		ListView view(peer);
		QVERIFY(view.showEnd());
		const auto row = view.row(ids[1]);
		QVERIFY(row);
		auto point = onAvatar
			? QPoint(int(st::msgMargin.left() + st::msgPhotoSize / 2), int(view.list->itemTop(row) + st::msgMargin.bottom() + st::msgPhotoSize / 2))
			: view.overSymbol(row, 1);
		QVERIFY(!point.isNull());
		QTest::mouseMove(view.list, point);
		QContextMenuEvent event(QContextMenuEvent::Mouse, point, view.list->mapToGlobal(point));
		view.list->showContextMenu(&event);
		QCOMPARE(menuTexts(view.list), entries);
		QCOMPARE(App::contextMenuItemId(), ids[1]);
		delete view.list->contextMenu();
		QVERIFY(!view.list->contextMenu());
	}

	// With three whole rows selected, the menu of one of them acts on the selection, and Clear
	// Selection takes out only that row. A date separator has no menu.
	void contextMenuOnSelection() {
		const auto ids = HistoryFixture::fill("u2", 0, 5, "u1");
		ListView view("u2");
		QVERIFY(view.showEnd());
		for (auto n = 1; n <= 3; ++n) {
			view.list->selectItem(view.row(ids[n]));
		}
		const auto point = view.overSymbol(view.row(ids[2]), 1);
		QTest::mouseMove(view.list, point);
		QContextMenuEvent event(QContextMenuEvent::Mouse, point, view.list->mapToGlobal(point));
		view.list->showContextMenu(&event);
		QCOMPARE(menuTexts(view.list), (QStringList{ "Store Message", "Copy Selected Text", "Forward Selected",
			"Delete Selected", "Remote Destroy Selected", "Clear Selection" }));
		const auto clear = view.list->contextMenu()->actions().back();
		clear->trigger();
		QCOMPARE(view.screen.calls, QStringList{ "clearOne" });
		view.list->deselectContextItem(false);
		QCOMPARE(view.list->selectedItems().keys(), (QList<QString>{ ids[1], ids[3] }));
		delete view.list->contextMenu();

		const auto date = view.history->blocks.front()->items.front();
		QCOMPARE(date->type(), HistoryItemDate);
		const auto onDate = QPoint(view.list->width() / 2, view.list->itemTop(date) + date->height() / 2);
		QTest::mouseMove(view.list, onDate);
		QContextMenuEvent dateEvent(QContextMenuEvent::Mouse, onDate, view.list->mapToGlobal(onDate));
		view.list->showContextMenu(&dateEvent);
		QVERIFY(!view.list->contextMenu());
	}

	// A swipe scrolls with the finger, coasts on after the finger is lifted at the averaged speed,
	// slows by a pixel per second each millisecond and stops at the top; a short touch is a click.
	void kineticScrolling() {
		const auto ids = HistoryFixture::fill("u2", 0, 49);
		ListView view("u2");
		QVERIFY(view.showEnd());
		ClockTesting::overrideClocks(&fakeMonotonic, nullptr);
		fakeNow = 100000;
		ClockTesting::resetClocks();
		const auto device = QTest::createTouchDevice();
		const auto window = view.list->window()->windowHandle();
		const auto touch = [&](QEvent::Type type, Qt::TouchPointState state, int y) {
			QTouchEvent::TouchPoint point(0);
			point.setState(state);
			// The finger moves over the screen, not over the scrolled list.
			point.setScreenPos(view.scroll->mapToGlobal(QPoint(300, y)));
			point.setPos(view.list->mapFromGlobal(view.scroll->mapToGlobal(QPoint(300, y))));
			QTouchEvent event(type, device, Qt::NoModifier, Qt::TouchPointStates(state), { point });
			event.setWindow(window);
			QCoreApplication::sendEvent(view.list, &event);
		};
		const auto start = view.top();
		const auto y = 200;
		touch(QEvent::TouchBegin, Qt::TouchPointPressed, y);
		fakeNow += 10;
		touch(QEvent::TouchUpdate, Qt::TouchPointMoved, y + 10); // starts scrolling, first sample
		QCOMPARE(view.top(), start);
		fakeNow += 10;
		touch(QEvent::TouchUpdate, Qt::TouchPointMoved, y + 30); // 20 px in 10 ms: 2000 px/s
		QCOMPARE(view.top(), start - 20);
		fakeNow += 10;
		touch(QEvent::TouchUpdate, Qt::TouchPointMoved, y + 60); // 3000 px/s, averaged and bound
		QCOMPARE(view.top(), start - 50);
		touch(QEvent::TouchEnd, Qt::TouchPointReleased, y + 60);

		// Speed 2000 / 4 + 3000 * 3 / 4 = 2750, bound to 2500: 37.5 px in the first 15 ms.
		fakeNow += 15;
		view.list->onTouchScrollTimer();
		QCOMPARE(view.top(), start - 50 - 38);
		fakeNow += 15;
		view.list->onTouchScrollTimer();
		QCOMPARE(view.top(), start - 50 - 38 - 37); // (2500 - 15) * 15 / 1000 = 37.275
		for (auto step = 0; step != 400 && view.top() > 0; ++step) {
			fakeNow += 15;
			view.list->onTouchScrollTimer();
		}
		QCOMPARE(view.top(), 0);
		fakeNow += 15;
		view.list->onTouchScrollTimer(); // nothing left to scroll: coasting ends
		const auto stopped = view.top();
		fakeNow += 15;
		view.list->onTouchScrollTimer();
		QCOMPARE(view.top(), stopped);

		// A tap on a row beside its bubble while rows are selected toggles it, as a click does.
		view.list->selectItem(view.row(ids[47]));
		view.scrollTo(view.scroll->maxScrollPosition());
		const auto tapAt = view.besideRow(view.row(ids[48]));
		const auto tap = [&](QEvent::Type type, Qt::TouchPointState state) {
			QTouchEvent::TouchPoint point(0);
			point.setState(state);
			point.setScreenPos(view.list->mapToGlobal(tapAt));
			point.setPos(tapAt);
			QTouchEvent event(type, device, Qt::NoModifier, Qt::TouchPointStates(state), { point });
			event.setWindow(window);
			QCoreApplication::sendEvent(view.list, &event);
		};
		tap(QEvent::TouchBegin, Qt::TouchPointPressed);
		tap(QEvent::TouchEnd, Qt::TouchPointReleased);
		QCOMPARE(view.list->selectedItems().keys(), (QList<QString>{ ids[47], ids[48] }));
		ClockTesting::overrideClocks(nullptr, nullptr);
		ClockTesting::resetClocks();
	}

	// While whole rows are selected a click on a card toggles its row instead of opening it:
	// the shared-link card as the others.
	void cardClickWhileSelecting() {
		const auto ids = HistoryFixture::fill("u2", 0, 2);
		add("u2", { "u2-share", HistoryFixture::timeOf(3), 4, false, "u2",
			R"({"px_share_web_url":"https://example.com/n","px_share_app_name":"News app",)"
			R"("px_share_web_title":"Weekly news","px_share_web_des":"All that happened this week"})", false,
			Message::Share });
		ListView view("u2");
		QVERIFY(view.showEnd());
		const auto share = view.row("u2-share");
		QVERIFY(share);
		const auto link = overLink(view, share, "ShareMsgOpenLink");
		QVERIFY(!link.isNull());
		view.list->selectItem(view.row(ids[1]));
		QTest::mouseMove(view.list, link);
		QTest::mouseClick(view.list, Qt::LeftButton, Qt::NoModifier, link);
		QCOMPARE(view.list->selectedItems().keys(), (QList<QString>{ ids[1], "u2-share" }));
		QTest::mouseClick(view.list, Qt::LeftButton, Qt::NoModifier, link);
		QCOMPARE(view.list->selectedItems().keys(), QList<QString>{ ids[1] });
	}

	// A press on the card of the user's own account says what it is instead of opening a page;
	// another user's card opens that user's profile.
	void ownCardSaysWhatItIs() {
		add("u2", { "u2-own", HistoryFixture::timeOf(1), 2, false, "u2", R"({"name":"u1","nickname":"u1-nick"})", false,
			Message::Card });
		add("u2", { "u2-other", HistoryFixture::timeOf(2), 3, false, "u2", R"({"name":"u3","nickname":"u3-nick"})", false,
			Message::Card });
		ListView view("u2");
		QVERIFY(view.showEnd());
		OpeningShell shell;
		setNavigationHost(&shell);
		setNavigation(&shell);
		const auto restore = qScopeGuard([] {
			setNavigationHost(nullptr);
			setNavigation(nullptr);
		});
		for (const auto id : { "u2-own", "u2-other" }) {
			const auto point = onBubble(view, view.row(id));
			QVERIFY(!point.isNull());
			QTest::mouseMove(view.list, point);
			QTest::mouseClick(view.list, Qt::LeftButton, Qt::NoModifier, point);
		}
		QCOMPARE(shell.selfCards, 1);
		QCOMPARE(shell.profiles, QStringList{ "u3" });
	}

private:
	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(MessageListTest)
#include "tst_msglist.moc"
