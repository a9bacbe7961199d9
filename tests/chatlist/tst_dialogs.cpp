// The chat list over the real stores: loading from local storage in order and once per chat, rows
// following new messages and stickiness, unread badges, the filter and the message search with its
// pages and caches, the keyboard, the context menu of every chat kind, and drags onto chat rows.
#include "drawntext.h"
#include "historyfixture.h"

#include "core/navigation.h"
#include "chatlist/dialogshost.h"
#include "chatlist/dialogsinner.h"
#include "chatlist/dialogswidget.h"

#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flatinput.h"
#include "gui/popupmenu.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppbot.h"
#include "records/xmppchannel.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"
#include "xmpp/xmppslices.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <ctime>

namespace {

// The hub as the list sees it: chats opened, profiles shown, conversations deleted, drops taken.
struct Hub : HistoryHost, DialogsHost, Navigation {
	DialogsWidget *widget = nullptr;

	// What the main widget does on the histories' chatListRowChanged.
	void refreshChatListRow(History *history) {
		if (widget) {
			widget->refreshChatRow(history, QString());
		}
	}
	void choosePeer(const QString &peer, const QString &messageId) override {
		chosen.append(peer + (messageId.isEmpty() ? QString() : "#" + messageId));
	}
	void showPeerProfile(const QString &peer) override { profiles.append(peer); }
	void deleteConversation(const QString &peer, bool, bool tellServer) override {
		deleted.append(peer + (tellServer ? "+server" : ""));
	}
	void remoteDestroyConversation(const QString &peer) override { destroyed.append(peer); }
	void queryCloudCapacity() override { ++capacityQueries; }
	int historyDragState(const QMimeData *data) override { return data->hasUrls() ? 1 : 0; }
	void dropOnPeer(const QString &peer, const QMimeData *data) override { drops.append(peer); }

	QStringList chosen;
	QStringList profiles;
	QStringList deleted;
	QStringList destroyed;
	QStringList drops;
	int capacityQueries = 0;
};

// The session counts what arrives unread on its peer before the chat takes the message; the chat
// takes the count from there.
void appendUnread(Xmpp::Message *message) {
	const auto history = App::historyForPeer(message->with());
	if (const auto peer = history->peer()) {
		peer->setUnreadNumber(history->unreadCount() + 1);
	}
	App::allHistories().appendMessage(message, NewMessageUnread);
}

QStringList rowsOf(DialogsInner *list) {
	QStringList result;
	auto &rows = list->dialogsList().list();
	for (auto row = rows.begin(); row != rows.end(); row = row->next) {
		result.append(row->history->peerName());
	}
	return result;
}

QStringList actionTexts(PopupMenu *menu) {
	QStringList result;
	if (menu) {
		for (const auto action : menu->actions()) {
			result.append(action->text());
		}
	}
	return result;
}

int rowY(DialogsInner *list, const QString &peer) {
	const auto row = list->dialogsList().list().rowFor(peer);
	return row ? row->pos() * int(st::dlgHeight) : -1;
}

// How often a widget was resized.
struct ResizeCounter : QObject {
	int resizes = 0;
	bool eventFilter(QObject *, QEvent *e) override {
		resizes += (e->type() == QEvent::Resize) ? 1 : 0;
		return false;
	}
};

// The union of what a widget was asked to paint.
struct PaintRecorder : QObject {
	QRegion painted;
	bool eventFilter(QObject *, QEvent *e) override {
		if (e->type() == QEvent::Paint) {
			painted += static_cast<QPaintEvent*>(e)->region();
		}
		return false;
	}
};

void storeGroup(const QString &id, const QString &owner, const QStringList &members, bool remoteDestroy,
	const QVariantMap &managers = {}, bool voiceOnly = false) {
	Xmpp::Group group(id);
	group.autoSave = false;
	group.setNickname(id + "-team");
	group.setOwner(owner);
	group.setMembers(members);
	group.setGroupManagers(managers);
	group.setRemoteDestroy(remoteDestroy);
	group.setVoiceState(voiceOnly);
	Xmpp::peerData()->addOrUpdateGroup(&group, false);
}

} // namespace

class DialogsTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<HistoryFixture> _fixture;
	std::unique_ptr<DialogsWidget> _widget;
	Hub _hub;

	DialogsInner *list() const { return _widget->chatList(); }

	// The fixture's chats with stored messages: u2 (the oldest), u3 (two unread), the group and the
	// own chat; the group is stuck on top.
	void fillStore() {
		HistoryFixture::fill("u2", 0, 2);
		add("u3", { "u3-m10", HistoryFixture::timeOf(10), 11, true, "u3", "hello there" });
		add("u3", { "u3-m11", HistoryFixture::timeOf(11), 12, true, "u3", "are you there" });
		Xmpp::peerData()->user("u3")->setUnreadNumber(2);
		Xmpp::peerData()->user("u3")->setFirstUnreadMessage("u3-m10");
		add("u1_1", { "g-m5", HistoryFixture::timeOf(5), 6, false, "u2", "group talk" });
		add("u1", { "self-m1", HistoryFixture::timeOf(1), 2, false, "u1", "a note to myself" });
		Xmpp::peerData()->stickOnTop("u1_1", true);
	}

	void load() {
		_widget->loadDialogs(false);
		QTRY_VERIFY(!_widget->isDialogsLoading());
	}

private slots:
	void initTestCase() {
		startHistoryMedia();
	}
	void cleanupTestCase() {
		stopHistoryMedia();
	}
	void init() {
		_fixture = std::make_unique<HistoryFixture>();
		cSetDialogsReceived(false);
		cSetContactsReceived(false);
		setHistoryHost(&_hub);
		setDialogsHost(&_hub);
		setNavigation(&_hub);
		_hub = Hub();
		_widget = std::make_unique<DialogsWidget>(nullptr);
		_hub.widget = _widget.get();
		connect(&App::allHistories(), &Histories::chatListRowChanged, _widget.get(), [this](History *history) {
			_hub.refreshChatListRow(history);
		});
		_widget->resize(320, 640);
		_widget->show();
	}
	void cleanup() {
		_hub.widget = nullptr;
		_widget.reset();
		setDialogsHost(nullptr);
		setNavigation(nullptr);
		App::allHistories().clearAll();
		_fixture.reset();
	}

	// Fetched contacts go into the list a slice a turn, the first at once (fifty thousand in one turn
	// held the window 120 ms), each once; a clear of the list meanwhile drops the rest.
	void fetchedContactsAddedASliceATurn() {
		QStringList ids { "u2", "u3" };
		for (auto i = 0; i != 200; ++i) {
			const auto id = QStringLiteral("u%1").arg(1000 + i);
			Xmpp::User user(id);
			user.setNickname(QStringLiteral("contact %1").arg(i, 3, 10, QLatin1Char('0')));
			ids.append(id);
		}
		// A contact whose record is gone is passed over.
		Xmpp::peerData()->setContacts(ids + QStringList{ QStringLiteral("u99999") }, false);
		const auto listed = [&] { return list()->contactsList().list().count(); };
		const auto slice = Xmpp::SliceQueue::sliceMs();
		// An entry a turn.
		Xmpp::SliceQueue::setSliceMs(0);
		_widget->loadContacts();
		const auto first = listed();
		QVERIFY2(first >= 1 && first < ids.size(), qPrintable(QString::number(first)));
		QTRY_COMPARE(listed(), ids.size());
		_widget->loadContacts();
		QTRY_COMPARE(listed(), ids.size());
		QTest::qWait(20);
		QCOMPARE(listed(), ids.size());

		list()->clearAll();
		_widget->loadContacts();
		list()->clearAll();
		Xmpp::SliceQueue::setSliceMs(slice);
		QTest::qWait(50);
		QCOMPARE(listed(), 0);
	}

	void storedChatsLoadInOrderOncePerChat() {
		fillStore();
		QVERIFY(!cDialogsReceived());
		QSignalSpy moved(list(), &DialogsInner::dialogMoved);
		ResizeCounter layouts;
		list()->installEventFilter(&layouts);
		_widget->loadDialogs(false);
		// A second request while one runs is dropped.
		_widget->loadDialogs(false);
		QVERIFY(_widget->isDialogsLoading());
		QTRY_VERIFY(!_widget->isDialogsLoading());
		list()->removeEventFilter(&layouts);
		QVERIFY(cDialogsReceived());
		// The list grows once for all the stored chats, not once for each.
		QCOMPARE(layouts.resizes, 1);
		QCOMPARE(list()->height(), 4 * int(st::dlgHeight));
		QCOMPARE(_widget->loadedDialogCount(), 4);
		// The own chat first, the stuck group next, then by the time of the last message.
		QCOMPARE(rowsOf(list()), (QStringList{ "u1", "u1_1", "u3", "u2" }));
		QCOMPARE(list()->selectedRow(), list()->dialogsList().list().begin());
		QCOMPARE(App::findHistory("u3")->unreadCount(), 2);
		QCOMPARE(App::findHistory("u2")->lastMessageItem()->id(), QStringLiteral("u2-m2"));

		// A reload finds every chat listed already: no second row, and known counts stay.
		App::findHistory("u3")->setUnreadMessageCount(5, false);
		load();
		QCOMPARE(rowsOf(list()), (QStringList{ "u1", "u1_1", "u3", "u2" }));
		QCOMPARE(list()->dialogsList().list().count(), 4);
		QCOMPARE(App::findHistory("u3")->unreadCount(), 5);
		QVERIFY(moved.count() >= 4);
	}

	void rowsFollowNewMessagesAndShowUnreadBadges() {
		fillStore();
		load();
		QSignalSpy moved(list(), &DialogsInner::dialogMoved);
		const auto fresh = add("u2", { "u2-m40", HistoryFixture::timeOf(40), 41, true, "u2", "news" });
		appendUnread(fresh);
		// Above the other chats, below the own chat and the stuck one.
		QCOMPARE(rowsOf(list()), (QStringList{ "u1", "u1_1", "u2", "u3" }));
		QCOMPARE(moved.count(), 1);
		QCOMPARE(moved.at(0).at(0).toInt(), 3 * int(st::dlgHeight));
		QCOMPARE(moved.at(0).at(1).toInt(), 2 * int(st::dlgHeight));
		QCOMPARE(App::findHistory("u2")->unreadCount(), 1);

		// The badge sits at the right of the name line of a chat with unread messages only.
		const auto image = _widget->listScroll()->grab().toImage();
		const auto badgeColor = st::dlgUnreadBG->color.rgb();
		const auto hasBadge = [&](const QString &peer) {
			const auto top = rowY(list(), peer) - _widget->listScroll()->scrollPosition();
			for (auto y = top; y < top + int(st::dlgHeight) / 2; ++y) {
				for (auto x = image.width() / 2; x < image.width(); ++x) {
					if (image.pixel(x, y) == badgeColor) {
						return true;
					}
				}
			}
			return false;
		};
		QVERIFY(hasBadge("u2"));
		QVERIFY(hasBadge("u3"));
		QVERIFY(!hasBadge("u1_1"));

		// A second message in the same chat moves nothing and emits an unmoved move.
		const auto again = add("u2", { "u2-m41", HistoryFixture::timeOf(41), 42, true, "u2", "more news" });
		appendUnread(again);
		QCOMPARE(moved.count(), 2);
		QCOMPARE(moved.at(1).at(0), moved.at(1).at(1));
		QCOMPARE(App::findHistory("u2")->unreadCount(), 2);
	}

	// A chat's order holds the epoch seconds of its time whatever the local zone does: the last
	// second of a day and the first of the next, the hours around a daylight-saving switch (a
	// repeated local hour included), and the same local day again after the zone changed.
	void orderHoldsEpochSecondsAcrossDaysAndZones() {
		fillStore();
		load();
		const auto history = App::findHistory("u2");
		QVERIFY(history);
		const auto hadZone = qEnvironmentVariableIsSet("TZ");
		const auto zone = qgetenv("TZ");
		const auto restore = qScopeGuard([&] {
			if (hadZone) {
				qputenv("TZ", zone);
			} else {
				qunsetenv("TZ");
			}
			tzset();
		});
		const auto utc = [](int y, int m, int d, int h, int min, int s) {
			return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC).toSecsSinceEpoch();
		};
		// The first and the last fall on the same local day in each zone, so the first one after a
		// zone change lands on the day the previous zone left behind.
		const QList<qint64> instants{
			utc(2027, 1, 1, 12, 0, 0),
			utc(2026, 3, 28, 22, 59, 59), // 23:59:59 in Central Europe
			utc(2026, 3, 28, 23, 0, 0), // its midnight, on the day of the spring switch
			utc(2026, 3, 29, 0, 59, 59),
			utc(2026, 3, 29, 1, 0, 0), // the switch: 02:00 becomes 03:00
			utc(2026, 3, 29, 12, 0, 0),
			utc(2026, 10, 25, 0, 30, 0), // 02:30 summer time
			utc(2026, 10, 25, 1, 30, 0), // 02:30 again, winter time
			utc(2026, 12, 31, 14, 59, 59), // midnight in Tokyo
			utc(2026, 12, 31, 15, 0, 0),
			utc(2026, 12, 31, 23, 59, 59),
			utc(2027, 1, 1, 0, 0, 0),
			utc(2027, 1, 1, 12, 0, 0),
		};
		for (const auto tz : { "UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "JST-9", "EST5EDT,M3.2.0,M11.1.0", "UTC0" }) {
			qputenv("TZ", tz);
			tzset();
			for (const auto seconds : instants) {
				// Twice: the second time a remembered offset of the day may answer.
				for (auto round = 0; round != 2; ++round) {
					const auto local = QDateTime::fromSecsSinceEpoch(seconds);
					QCOMPARE(local.timeSpec(), Qt::LocalTime);
					history->setChatListOrder(local, true);
					const auto stored = qint64((history->orderValue() >> 16) & 0xFFFFFFFFULL);
					if (stored != seconds) {
						QFAIL(qPrintable(QStringLiteral("%1 in %2: %3 stored for %4").arg(local.toString(Qt::ISODate),
							QString::fromLatin1(tz)).arg(stored).arg(seconds)));
					}
				}
			}
		}
	}

	// A move paints again the shifted rows that are on screen, in a scrolled view too: a chat
	// coming into view from below, one leaving it downwards, and one landing inside a view scrolled
	// half-way down. Thirty chats, u10 (oldest) to u39 (newest, on top).
	void movedRowsOnScreenArePainted_data() {
		QTest::addColumn<int>("scrollRows");
		QTest::addColumn<int>("fromRow");
		// The chat goes just above the one on this row, -1 for below them all.
		QTest::addColumn<int>("aboveRow");
		QTest::addColumn<int>("landedRow");
		QTest::newRow("into view from below") << 0 << 20 << 0 << 0;
		QTest::newRow("out of view downwards") << 0 << 2 << -1 << 29;
		QTest::newRow("into a scrolled view") << 10 << 25 << 13 << 13;
		QTest::newRow("within a scrolled view") << 10 << 11 << 15 << 14;
	}
	void movedRowsOnScreenArePainted() {
		QFETCH(int, scrollRows);
		QFETCH(int, fromRow);
		QFETCH(int, aboveRow);
		QFETCH(int, landedRow);
		constexpr auto kChats = 30;
		QStringList peers;
		for (auto i = 0; i != kChats; ++i) {
			peers.append(QStringLiteral("u%1").arg(10 + i));
			Xmpp::User user(peers.back());
			user.setNickname(peers.back() + "-nick");
		}
		Xmpp::peerData()->setContacts(peers, false);
		for (auto i = 0; i != kChats; ++i) {
			const auto message = add(peers[i], { peers[i] + "-m", HistoryFixture::timeOf(i), 1, false, peers[i], "hi" });
			App::allHistories().appendMessage(message, NewMessageLast);
		}
		const auto rowAt = [&](int row) { return peers[kChats - 1 - row]; };
		QCOMPARE(rowsOf(list()).value(0), rowAt(0));
		QVERIFY(QTest::qWaitForWindowExposed(_widget.get()));
		const auto height = int(st::dlgHeight);
		const auto scroll = _widget->listScroll();
		QVERIFY(scroll->height() < 10 * height);
		scroll->scrollToY(scrollRows * height);
		QCOMPARE(scroll->scrollPosition(), scrollRows * height);
		QApplication::processEvents();

		PaintRecorder recorder;
		list()->installEventFilter(&recorder);
		const auto moved = rowAt(fromRow);
		const auto when = (aboveRow < 0) ? HistoryFixture::timeOf(-1)
			: HistoryFixture::timeOf(kChats - 1 - aboveRow) + 60 * 1000;
		App::findHistory(moved)->setChatListOrder(QDateTime::fromMSecsSinceEpoch(qint64(when)), true);
		QCOMPARE(rowsOf(list()).indexOf(moved), landedRow);
		QCOMPARE(scroll->scrollPosition(), scrollRows * height);

		const auto top = qMin(fromRow, landedRow) * height;
		const auto band = QRect(0, top, list()->width(), (qAbs(fromRow - landedRow) + 1) * height);
		const auto view = QRect(0, scroll->scrollPosition(), list()->width(), scroll->height());
		const auto wanted = QRegion(band.intersected(view));
		QVERIFY(!wanted.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(wanted.subtracted(recorder.painted).isEmpty(), 2000);
		list()->removeEventFilter(&recorder);
	}

	// The time on the preview line ends at the same right edge in every row, whatever marks or
	// badge sit on the name line: a stuck group, a chat with unread messages, a plain chat.
	void rowTimesShareTheirRightEdge() {
		fillStore();
		load();
		QVERIFY(QTest::qWaitForWindowExposed(_widget.get()));
		QApplication::processEvents();
		// The rows run on under the scroll bar's strip: the whole scroll area is what shows.
		const auto image = _widget->listScroll()->grab().toImage();
		QCOMPARE(image.width(), list()->fullWidth());
		const auto lineTop = int(st::dlgPaddingVer) + st::dlgFont->height + int(st::dlgSep);
		// Right of the row's padding lies the list's edge, not the row's text.
		const auto edge = image.width() - int(st::dlgPaddingHor);
		const auto rightInk = [&](const QString &peer) {
			const auto top = rowY(list(), peer);
			const auto background = image.pixel(edge, top + 1);
			auto right = -1;
			for (auto y = top + lineTop; y < top + lineTop + st::dlgFont->height; ++y) {
				for (auto x = edge; x > right; --x) {
					if (image.pixel(x, y) != background) {
						right = x;
						break;
					}
				}
			}
			return right;
		};
		const auto plain = rightInk("u2");
		QVERIFY(plain > image.width() / 2);
		QVERIFY2(plain < edge, qPrintable(QStringLiteral("%1 of %2").arg(plain).arg(edge)));
		QCOMPARE(rightInk("u1_1"), plain);
		QCOMPARE(rightInk("u3"), plain);
	}

	void stickingFromTheMenuMovesTheRow() {
		fillStore();
		load();
		const auto open = [&](const QString &peer) {
			const QPoint at(20, rowY(list(), peer) + 10);
			QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->mapToGlobal(at));
			QApplication::sendEvent(list(), &event);
			return list()->contextMenu();
		};
		auto menu = open("u2");
		QVERIFY(menu);
		QCOMPARE(list()->contextPeer(), QStringLiteral("u2"));
		QCOMPARE(actionTexts(menu).value(0), lang(lng_context_sticky_on_top));
		menu->actions().at(0)->trigger();
		QCOMPARE(rowsOf(list()), (QStringList{ "u1", "u2", "u1_1", "u3" }));
		QCOMPARE(Xmpp::peerData()->topWeight("u2"), 10);

		menu = open("u2");
		QCOMPARE(actionTexts(menu).value(0), lang(lng_context_unsticky_from_top));
		menu->actions().at(0)->trigger();
		// Unstuck, it keeps the current time: first among the chats that are not stuck.
		QCOMPARE(rowsOf(list()), (QStringList{ "u1", "u1_1", "u2", "u3" }));
		QCOMPARE(Xmpp::peerData()->topWeight("u2"), 0);
		menu->deleteLater();
	}

	void contextMenuOffersWhatEachChatAllows_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QStringList>("entries");
		const auto stick = lang(lng_context_sticky_on_top);
		const auto del = lang(lng_profile_delete_session);
		const auto search = lang(lng_profile_search_messages);
		const auto destroy = lang(lng_context_remote_destroy_conversation);
		QTest::newRow("own chat") << "u1" << QStringList{ search, lang(lng_profile_clear_history) };
		QTest::newRow("contact") << "u2"
			<< QStringList{ stick, del, lang(lng_context_view_user_profile), search, destroy };
		QTest::newRow("customer service") << "customerservice"
			<< QStringList{ stick, del, lang(lng_context_view_user_profile), search };
		const auto group = lang(lng_context_view_group_profile);
		QTest::newRow("group with remote destruction") << "u2_7" << QStringList{ stick, del, group, search, destroy };
		QTest::newRow("own group without it") << "u1_8" << QStringList{ stick, del, group, search, destroy };
		QTest::newRow("managed group without it") << "u2_9" << QStringList{ stick, del, group, search, destroy };
		QTest::newRow("member of a group without it") << "u3_5" << QStringList{ stick, del, group, search };
		QTest::newRow("channel") << "chnews" << QStringList{ stick, del, lang(lng_context_view_channel_profile), search };
		QTest::newRow("bot") << "bot_help" << QStringList{ stick, del, lang(lng_context_view_bot_profile), search };
	}
	void contextMenuOffersWhatEachChatAllows() {
		QFETCH(QString, peer);
		QFETCH(QStringList, entries);
		{
			Xmpp::User service("customerservice");
			service.setNickname("Service");
		}
		const QStringList members{ "u1", "u2", "u3" };
		storeGroup("u2_7", "u2", members, true);
		storeGroup("u1_8", "u1", members, false);
		storeGroup("u2_9", "u2", members, false, { { "u1", "u1" } });
		storeGroup("u3_5", "u3", members, false, { { "u2", "u2" } });
		Xmpp::Channel channel("chnews");
		channel.autoSave = false;
		channel.setNickname("News");
		Xmpp::peerData()->addOrUpdateChannel(&channel, false);
		Xmpp::Bot bot("bot_help");
		bot.autoSave = false;
		bot.setNickname("Helper");
		Xmpp::peerData()->addOrUpdateBot(&bot, false);
		Xmpp::peerData()->addSubscribedChannel("chnews", false);
		Xmpp::peerData()->addSubscribedBot("bot_help", false);
		// The chat gets its row as a message arrives.
		const auto message = stored(peer, { peer + "-m", HistoryFixture::timeOf(3), 1, false, peer, "hi" });
		if (peer == "chnews") {
			message->setChatType(Xmpp::Message::ChannelChat);
		} else if (peer == "bot_help") {
			message->setChatType(Xmpp::Message::BotChat);
		} else if (Xmpp::isGroupPeerName(peer)) {
			message->setSrc("u2");
		}
		Xmpp::messageData()->addMessage(peer, message);
		QVERIFY(Xmpp::messageData()->message(message->uniqueId()));
		App::allHistories().appendMessage(message, NewMessageLast);
		QVERIFY(rowY(list(), peer) >= 0);

		const QPoint at(20, rowY(list(), peer) + 10);
		QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->mapToGlobal(at));
		QApplication::sendEvent(list(), &event);
		QCOMPARE(actionTexts(list()->contextMenu()), entries);

		// What the confirmed entries do: the own chat is cleared with the cloud text.
		if (peer == "u1") {
			list()->contextMenu()->actions().at(1)->trigger();
			list()->onContextClearHistorySure();
			QCOMPARE(_hub.deleted, QStringList{ "u1+server" });
		} else if (entries.contains(lang(lng_context_remote_destroy_conversation))) {
			list()->contextMenu()->actions().last()->trigger();
			list()->onContextRemoteDestroyConversationSure();
			QCOMPARE(_hub.destroyed, QStringList{ peer });
		}
		delete list()->contextMenu();
		QVERIFY(!list()->contextMenu());
	}

	void filterTextIsNormalised_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("filter");
		QTest::addColumn<int>("state");
		QTest::newRow("words in brackets") << "Al(ice)" << "al ice" << int(DialogsInner::FilteringState);
		QTest::newRow("spaced") << "  al   ICE " << "al ice" << int(DialogsInner::FilteringState);
		QTest::newRow("separators only") << "--" << "" << int(DialogsInner::PlainListState);
		QTest::newRow("empty") << "" << "" << int(DialogsInner::PlainListState);
	}
	void filterTextIsNormalised() {
		QFETCH(QString, typed);
		QFETCH(QString, filter);
		QFETCH(int, state);
		QSignalSpy search(list(), &DialogsInner::searchMessages);
		list()->setFilterText(typed, false);
		QCOMPARE(list()->filter(), filter);
		QCOMPARE(int(list()->state()), state);
		QCOMPARE(search.count(), state == DialogsInner::PlainListState ? 0 : 1);
		// The same text again changes nothing but asks for the searches while searching.
		list()->setFilterText(typed, false);
		QCOMPARE(search.count(), state == DialogsInner::PlainListState ? 0 : 2);
	}

	void filterFindsLocalPeersAndKeepsServerResultsApart() {
		fillStore();
		load();
		list()->setFilterText("u3", false);
		QCOMPARE(list()->sectionPeers(DialogsInner::FilterSection), QStringList{ "u3" });
		// People found on the server: not those with a chat row, not those matched locally, not me.
		Xmpp::User stranger("u9");
		stranger.autoSave = false;
		stranger.setNickname("Stranger");
		Xmpp::User me("u1");
		me.autoSave = false;
		Xmpp::User listed("u2");
		listed.autoSave = false;
		Xmpp::User local("u3");
		local.autoSave = false;
		list()->takePeopleResults(" U9 ", { &stranger, &me, &listed, &local }, true);
		QCOMPARE(list()->sectionPeers(DialogsInner::PeopleSection), QStringList{ "u9" });
		QCOMPARE(list()->peopleSearchKey(), QStringLiteral("u9"));
		// The stranger's record outlives the reply that brought it.
		QCOMPARE(list()->peerOf("u9")->displayName(), stranger.displayName());

		// The sections stack: local matches, a bar and the people.
		const auto row = int(st::dlgHeight), bar = int(st::searchedBarHeight);
		QCOMPARE(list()->peopleOffset(), row + bar);
		QCOMPARE(list()->height(), row + bar + row);
		// Neighbours run across the sections.
		QString peer, message;
		list()->nextChatOf("u3", QString(), peer, message);
		QCOMPARE(peer, QStringLiteral("u9"));
		list()->previousChatOf("u3", QString(), peer, message);
		QVERIFY(peer.isEmpty());

		// A people row opens the profile, a filter row the chat.
		list()->moveSelection(1);
		list()->moveSelection(1);
		QCOMPARE(list()->selectedIndex(DialogsInner::PeopleSection), 0);
		QVERIFY(list()->choosePeer());
		QCOMPARE(_hub.profiles, QStringList{ "u9" });
		QVERIFY(Xmpp::peerData()->peer("u9"));
		// The filter rows have a menu, the people rows none.
		list()->moveSelection(1);
		QContextMenuEvent onFilter(QContextMenuEvent::Keyboard, QPoint(5, 5), list()->mapToGlobal(QPoint(5, 5)));
		QApplication::sendEvent(list(), &onFilter);
		QCOMPARE(list()->contextPeer(), QStringLiteral("u3"));
		delete list()->contextMenu();
		list()->moveSelection(1);
		QCOMPARE(list()->selectedIndex(DialogsInner::PeopleSection), 0);
		QContextMenuEvent onPeople(QContextMenuEvent::Keyboard, QPoint(5, 5), list()->mapToGlobal(QPoint(5, 5)));
		QApplication::sendEvent(list(), &onPeople);
		QVERIFY(!list()->contextMenu());
	}

	// A person found by the search, department first, in a narrow and a wide list: drawn with at most one
	// ellipsis and the person's own name kept, as the chat rows are.
	void foundPersonNames_data() {
		QTest::addColumn<int>("name");
		QTest::addColumn<int>("width");
		const auto &names = GuiTest::rowNameCases();
		for (auto i = 0; i != int(names.size()); ++i) {
			for (const auto width : { 260, 330 }) {
				QTest::addRow("%s, %d wide", names[i].tag, width) << i << width;
			}
		}
	}
	void foundPersonNames() {
		QFETCH(int, name);
		QFETCH(int, width);
		const auto &names = GuiTest::rowNameCases()[name];
		Xmpp::User found("u9");
		found.autoSave = false;
		found.setNickname(QString::fromUtf8(names.nickname));
		found.setDepartmentGroup(names.joinedGroup());
		_widget->resize(width, 640);
		load();
		list()->setFilterText("someone", false);
		list()->takePeopleResults("someone", { &found }, true);
		QCOMPARE(list()->sectionPeers(DialogsInner::PeopleSection), QStringList{ "u9" });
		const auto nameLeft = int(st::dlgPaddingHor + st::dlgPhotoSize + st::dlgPhotoPadding);
		const auto nameWidth = list()->width() - nameLeft - int(st::dlgPaddingHor);
		const auto top = list()->peopleOffset() + int(st::dlgPaddingVer + st::dlgNameTop);
		const auto drawn = GuiTest::DrawnText::of(list());
		const auto line = drawn->textIn(top, top + st::msgNameFont->height, nameLeft);
		QVERIFY2(line.endsWith(QString::fromUtf8(names.nickname).right(1)) || line.endsWith(QStringLiteral("...")),
			qPrintable(line));
		const auto fault = GuiTest::rowNameFault(line, names, nameWidth,
			st::msgNameFont->width(QStringLiteral("...") + QString::fromUtf8(names.nickname)));
		QVERIFY2(fault.isEmpty(), qPrintable(fault));
	}

	void messageSearchFillsPagesAndCachesIds() {
		fillStore();
		for (auto n = 0; n != 60; ++n) {
			add("u2", { QStringLiteral("u2-s%1").arg(n), HistoryFixture::timeOf(100 + n), 200 + n, false, "u2",
				QStringLiteral("lunch plan %1").arg(n) });
		}
		load();
		QTest::keyClicks(_widget->filterField(), "lunch");
		QCOMPARE(int(list()->state()), int(DialogsInner::FilteringState));
		QVERIFY(_widget->cancelSearchButton()->isVisible());
		// The search waits for a pause in typing.
		QVERIFY(!_widget->messageSearchRunning());
		QTRY_COMPARE_WITH_TIMEOUT(int(list()->state()), int(DialogsInner::MessagesFoundState), 5000);
		QCOMPARE(list()->foundMessageIds().size(), DialogsWidget::kSearchPageSize);
		QCOMPARE(list()->foundMessageTotal(), 60);
		// Scrolled near the end, the next page follows and the one after it finds nothing more.
		_widget->listScroll()->scrollToY(list()->height());
		QTRY_COMPARE(list()->foundMessageIds().size(), 60);
		_widget->listScroll()->scrollToY(list()->height());
		QTRY_VERIFY(_widget->messageSearchComplete());
		QCOMPARE(list()->foundMessageIds().size(), 60);

		// Return opens the found message in its chat.
		list()->moveSelection(1);
		QTest::keyClick(_widget.get(), Qt::Key_Return);
		QCOMPARE(_hub.chosen.size(), 1);
		QVERIFY(_hub.chosen.front().startsWith("u2#u2-s"));

		// A message deleted after it was cached is left out when the cache serves the query again.
		const auto cachedFirst = list()->foundMessageIds().front();
		_widget->filterField()->setText("lunc");
		_widget->onFilterUpdate(false);
		Xmpp::messageData()->removeMessages("u2", { cachedFirst });
		_widget->filterField()->setText("lunch");
		_widget->onFilterUpdate(false);
		QTRY_VERIFY(!list()->foundMessageIds().isEmpty());
		QVERIFY(!list()->foundMessageIds().contains(cachedFirst));

		// Emptying the field returns to the chats.
		QVERIFY(_widget->cancelSearch());
		QCOMPARE(int(list()->state()), int(DialogsInner::PlainListState));
		QCOMPARE(rowsOf(list()).size(), 4);
	}

	void keyboardWalksAndOpensChats() {
		fillStore();
		load();
		// The first row is selected after loading; Down moves, Return opens.
		QTest::keyClick(_widget.get(), Qt::Key_Down);
		QTest::keyClick(_widget.get(), Qt::Key_Return);
		QCOMPARE(_hub.chosen, QStringList{ "u1_1" });
		// Nothing selected after opening: Return opens the first row, the own chat, with a capacity query.
		QTest::keyClick(_widget.get(), Qt::Key_Return);
		QCOMPARE(_hub.chosen, (QStringList{ "u1_1", "u1" }));
		QCOMPARE(_hub.capacityQueries, 1);
		// Down selects the first row again; Up on it stays there; a move of 0 goes up.
		list()->moveSelection(1);
		list()->moveSelection(-1);
		QCOMPARE(list()->selectedRow()->history->peerName(), QStringLiteral("u1"));
		list()->moveSelection(1);
		QCOMPARE(list()->selectedRow()->history->peerName(), QStringLiteral("u1_1"));
		list()->moveSelection(0);
		QCOMPARE(list()->selectedRow()->history->peerName(), QStringLiteral("u1"));
	}

	void filesDroppedOnChatRows() {
		fillStore();
		storeGroup("u1_2", "u2", { "u1", "u2" }, true, {}, true);
		add("u1_2", { "vo-m", HistoryFixture::timeOf(0), 1, false, "u2", "voice only" });
		load();
		const auto scroll = _widget->listScroll();
		QMimeData files;
		files.setUrls({ QUrl::fromLocalFile("/tmp/report.pdf") });
		const auto over = [&](const QString &peer) {
			return scroll->mapTo(_widget.get(), QPoint(40, rowY(list(), peer) + 20 - scroll->scrollPosition()));
		};
		QDragEnterEvent enter(over("u3"), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(_widget.get(), &enter);
		QVERIFY(enter.isAccepted());
		QDragMoveEvent move(over("u3"), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(_widget.get(), &move);
		QVERIFY(move.isAccepted());
		QVERIFY(_widget->dropChooseWaiting());
		// Resting over the row for a second opens its chat.
		QTRY_COMPARE_WITH_TIMEOUT(_hub.chosen, QStringList{ "u3" }, 3000);

		// A voice-only group takes nothing.
		QDragMoveEvent refused(over("u1_2"), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(_widget.get(), &refused);
		QVERIFY(!refused.isAccepted());

		QDropEvent drop(over("u2"), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(_widget.get(), &drop);
		QCOMPARE(_hub.drops, QStringList{ "u2" });

		// Text the chat screen would not take is not accepted, and nothing is taken while filtering.
		QMimeData text;
		text.setText("just words");
		QDragEnterEvent words(over("u2"), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(_widget.get(), &words);
		QVERIFY(!words.isAccepted());
		list()->setFilterText("u", false);
		QDragEnterEvent filtering(over("u2"), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(_widget.get(), &filtering);
		QVERIFY(!filtering.isAccepted());
	}

	// Pictures kept beside the test for a look: the loaded list and a search with found messages.
	void screenshots() {
		fillStore();
		add("u2", { "u2-s1", HistoryFixture::timeOf(50), 60, false, "u2", "lunch at noon?" });
		load();
		appendUnread(add("u3", { "u3-m60", HistoryFixture::timeOf(60), 61, true, "u3", "lunch!" }));
		QApplication::processEvents();
		const auto list = _widget->grab();
		QVERIFY(list.save(QDir::current().filePath("dialogs-list.png")));
		QTest::keyClicks(_widget->filterField(), "lunch");
		QTRY_COMPARE_WITH_TIMEOUT(int(this->list()->state()), int(DialogsInner::MessagesFoundState), 5000);
		QApplication::processEvents();
		QVERIFY(_widget->grab().save(QDir::current().filePath("dialogs-search.png")));
		QCOMPARE(this->list()->foundMessageIds().size(), 2);
		// The rows span the list, the scroll bar's strip included.
		QCOMPARE(this->list()->fullWidth(), _widget->listScroll()->width());
	}

	void emptyListShowsTheButtonOfTheMode() {
		QVERIFY(!cDialogsReceived());
		const auto buttons = list()->findChildren<LinkButton*>();
		QCOMPARE(buttons.size(), 2);
		const auto visible = [&] {
			auto result = 0;
			for (const auto button : buttons) {
				result += button->isVisible() ? 1 : 0;
			}
			return result;
		};
		QCOMPARE(visible(), 0);
		cSetContactsReceived(true);
		list()->refresh(false);
		QCOMPARE(visible(), 1);
		cSetSecurityMode(false);
		list()->refresh(false);
		QCOMPARE(visible(), 1);
		cSetSecurityMode(true);
	}
};

QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
