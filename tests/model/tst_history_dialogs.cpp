// The chat-list rows: order- and name-sorted lists with their per-letter index, the row cursor,
// and the painted chat row.
#include "drawntext.h"
#include "historyfixture.h"

#include "model/appregistry.h"
#include "model/history/history_dialogs.h"
#include "gui/painter.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "records/xmpppeers.h"
#include "records/xmppgroup.h"
#include "records/xmpphost.h"
#include "records/xmppuser.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Empty when the list is well formed: count steps from begin to the end row, positions 0..count-1,
// the map naming each row, and (in order mode) descending order values.
QString brokenList(const DialogsList &list) {
	auto row = list.begin();
	DialogRow *prev = nullptr;
	for (auto i = 0; i != list.count(); ++i) {
		if (row == list.end()) {
			return QStringLiteral("end row after %1 of %2").arg(i).arg(list.count());
		}
		if (row->pos() != i || row->prev != prev) {
			return QStringLiteral("row %1 at pos %2").arg(i).arg(row->pos());
		}
		if (list.rowFor(row->history->peerName()) != row) {
			return QStringLiteral("map misses %1").arg(row->history->peerName());
		}
		if (list.sortMode() == ChatListSortByOrder && prev && prev->history->orderValue() < row->history->orderValue()) {
			return QStringLiteral("order broken at %1").arg(i);
		}
		prev = row;
		row = row->next;
	}
	if (row != list.end() || list.end()->pos() != list.count() || list.end()->prev != prev) {
		return QStringLiteral("end row wrong");
	}
	return list.rows().size() == list.count() ? QString() : QStringLiteral("map size");
}

QStringList peersOf(const DialogsList &list) {
	QStringList result;
	for (auto row = list.begin(); row != list.end(); row = row->next) {
		result.append(row->history->peerName());
	}
	return result;
}

} // namespace

class HistoryDialogsTest : public QObject {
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
		QStringList contacts;
		for (auto n = 2; n != 12; ++n) {
			const auto id = QStringLiteral("u%1").arg(n);
			Xmpp::User user(id);
			user.setNickname(id + "-nick");
			contacts.append(id);
		}
		Xmpp::peerData()->setContacts(contacts, false);
	}
	void cleanup() {
		_fixture.reset();
	}

	// Random appends, re-sorts and removals keep an order list well formed, and a history appended
	// twice keeps its one row.
	void orderListInvariants() {
		DialogsList list(ChatListSortByOrder);
		QRandomGenerator random(7);
		const auto base = QDateTime(QDate(2026, 6, 1), QTime(8, 0));
		for (auto step = 0; step != 300; ++step) {
			const auto peer = QStringLiteral("u%1").arg(2 + random.bounded(10));
			const auto history = App::historyForPeer(peer);
			switch (random.bounded(3)) {
			case 0: {
				const auto count = list.count();
				const auto had = list.rowFor(peer);
				const auto row = list.appendRow(history);
				QCOMPARE(row, had ? had : list.rowFor(peer));
				QCOMPARE(list.count(), count + (had ? 0 : 1));
			} break;
			case 1:
				if (const auto row = list.rowFor(peer)) {
					history->setChatListOrder(base.addSecs(random.bounded(50)), true);
					list.resortByOrder(row);
				}
				break;
			case 2: list.removePeerRow(peer, nullptr); break;
			}
			QCOMPARE(brokenList(list), QString());
		}
		list.clear();
		QCOMPARE(list.count(), 0);
		QCOMPARE(list.begin(), list.end());
	}

	// A long list under moves to the top, to the bottom and between rows, removals and appends:
	// the places stay right while the runs of rows behind them split and merge, and a place (or an
	// offset) finds its row.
	void longListPlaces() {
		DialogsList list(ChatListSortByName);
		QRandomGenerator random(11);
		QStringList ids;
		for (auto n = 0; n != 1200; ++n) {
			ids.append(QStringLiteral("u%1").arg(5000 + n));
			Xmpp::User user(ids.back());
			user.setNickname(ids.back());
		}
		Xmpp::peerData()->setContacts(ids, false);
		QStringList expected;
		const auto add = [&](const QString &id) {
			if (list.appendRow(App::historyForPeer(id))) {
				expected.append(id);
			}
		};
		for (auto n = 0; n != 700; ++n) {
			add(ids[n]);
		}
		QCOMPARE(list.count(), 700);
		QCOMPARE(brokenList(list), QString());
		auto added = 700;
		for (auto step = 0; step != 1500; ++step) {
			const auto from = int(random.bounded(quint32(expected.size())));
			const auto row = list.rowAt(from);
			QVERIFY(row);
			QCOMPARE(row->history->peerName(), expected[from]);
			const auto id = expected.takeAt(from);
			switch (random.bounded(5)) {
			case 0: // to the top, as a new message moves a chat
				list.moveRowBefore(row, list.begin());
				expected.prepend(id);
				break;
			case 1:
				list.moveRowAfter(row, list.end()->prev);
				expected.append(id);
				break;
			case 2:
			case 3: {
				const auto to = int(random.bounded(quint32(expected.size())));
				const auto target = list.rowFor(expected[to]);
				if (random.bounded(2)) {
					list.moveRowBefore(row, target);
					expected.insert(to, id);
				} else {
					list.moveRowAfter(row, target);
					expected.insert(to + 1, id);
				}
			} break;
			case 4: // gone, and now and then a new one at the end
				QVERIFY(list.removePeerRow(id, nullptr));
				if (random.bounded(2)) {
					add(ids[added++]);
				}
				break;
			}
			if (step % 50 == 0 || expected.size() < 40) {
				QCOMPARE(brokenList(list), QString());
				QCOMPARE(peersOf(list), expected);
			}
			if (expected.isEmpty()) {
				break;
			}
		}
		QCOMPARE(brokenList(list), QString());
		QCOMPARE(peersOf(list), expected);
		QCOMPARE(list.rowAt(list.count()), nullptr);
		QCOMPARE(list.rowAt(-1), nullptr);
		const auto last = list.count() - 1;
		QCOMPARE(list.rowAtOffset(62 * last + 5, 62), list.end()->prev);
		QCOMPARE(list.rowAtOffset(62 * (last / 2) + 61, 62)->history->peerName(), expected[last / 2]);
	}

	// A chat above the first goes to the top at once; one equal to its neighbour stays behind it.
	void orderMoves() {
		DialogsList list(ChatListSortByOrder);
		const auto when = QDateTime(QDate(2026, 6, 1), QTime(8, 0));
		QList<History*> histories;
		for (auto n = 2; n != 6; ++n) {
			const auto history = App::historyForPeer(QStringLiteral("u%1").arg(n));
			history->setChatListOrder(when.addSecs(-n * 60), true);
			list.appendRow(history);
			histories.append(history);
		}
		QCOMPARE(peersOf(list), (QStringList { "u2", "u3", "u4", "u5" }));
		histories[3]->setChatListOrder(when.addSecs(600), true);
		list.resortByOrder(list.rowFor("u5"));
		QCOMPARE(peersOf(list), (QStringList { "u5", "u2", "u3", "u4" }));
		histories[2]->setChatListOrder(when.addSecs(-1000), true);
		list.resortByOrder(list.rowFor("u4"));
		QCOMPARE(peersOf(list).back(), QStringLiteral("u4"));
		QCOMPARE(brokenList(list), QString());

		QVERIFY(list.removePeerRow("u2", nullptr));
		QVERIFY(!list.removePeerRow("u2", nullptr));
		QCOMPARE(brokenList(list), QString());
		QCOMPARE(list.rowAtOffset(-5, 62), list.begin());
		QCOMPARE(list.rowAtOffset(62 * 2 + 1, 62), list.end()->prev);
		QVERIFY(!list.rowAtOffset(62 * 3, 62));
	}

	// Name lists: equal keys of another case stand together; a letter met twice indexes once; a
	// rename in an order index moves the chat between letter lists and its history's links.
	void nameIndexAndRenames() {
		const auto name = [](const QString &peer, const QString &pinyin) {
			Xmpp::peerData()->peer(peer)->setPinyinName(pinyin);
			return App::historyForPeer(peer);
		};
		DialogsIndexed byName(ChatListSortByName);
		byName.addSortedByName(name("u2", "li"));
		byName.addSortedByName(name("u3", "anna"));
		byName.addSortedByName(name("u4", "LI"));
		byName.addSortedByName(name("u5", "bo"));
		QCOMPARE(peersOf(byName.list()), (QStringList { "u3", "u5", "u2", "u4" }));
		QCOMPARE(byName.index().value('n')->count(), 1);
		QCOMPARE(byName.index().value('a')->count(), 1);
		QCOMPARE(brokenList(byName.list()), QString());

		DialogsIndexed byOrder(ChatListSortByOrder);
		const auto bo = App::historyForPeer("u5");
		bo->dialogLinks() = byOrder.addToEnd(bo);
		QCOMPARE(bo->dialogLinks().keys(), (QList<QChar> { QChar(0), 'b', 'o' }));
		Xmpp::peerData()->peer("u5")->setPinyinName("bi");
		byOrder.peerRenamed(Xmpp::peerData()->peer("u5"), QString(), "bo");
		QCOMPARE(bo->dialogLinks().keys(), (QList<QChar> { QChar(0), 'b', 'i' }));
		QCOMPARE(byOrder.index().value('o')->count(), 0);
		QCOMPARE(byOrder.index().value('i')->rowFor("u5"), bo->dialogLinks().value('i'));
		QCOMPARE(byOrder.index().value('b')->rowFor("u5"), bo->dialogLinks().value('b'));

		QList<QPair<DialogRow*, DialogRow*>> replaced;
		setDialogRowReplacedHandler([&](DialogRow *row, DialogRow *by) { replaced.append(qMakePair(row, by)); });
		byOrder.removePeer(Xmpp::peerData()->peer("u5"), nullptr);
		setDialogRowReplacedHandler(nullptr);
		QCOMPARE(replaced.size(), 3);
		QCOMPARE(byOrder.list().count(), 0);
	}

	// A name list kept without letters (the chat list's contacts and groups, whose filter asks the
	// peer store) sorts, renames and removes as one with them, and makes no letter lists.
	void nameListWithoutLetters() {
		DialogsIndexed byName(ChatListSortByName, false);
		for (const auto &[peer, pinyin] : { std::pair("u2", "li"), std::pair("u3", "anna"), std::pair("u5", "bo") }) {
			Xmpp::peerData()->peer(peer)->setPinyinName(pinyin);
			QVERIFY(byName.addSortedByName(App::historyForPeer(peer)));
		}
		QCOMPARE(peersOf(byName.list()), (QStringList { "u3", "u5", "u2" }));
		Xmpp::peerData()->peer("u5")->setPinyinName("zed");
		byName.peerRenamed(Xmpp::peerData()->peer("u5"), QString(), "bo");
		QCOMPARE(peersOf(byName.list()), (QStringList { "u3", "u2", "u5" }));
		QCOMPARE(brokenList(byName.list()), QString());
		byName.removePeer(Xmpp::peerData()->peer("u3"), nullptr);
		QCOMPARE(peersOf(byName.list()), (QStringList { "u2", "u5" }));
		QVERIFY(byName.index().isEmpty());
	}

	// The painted row: the draft line instead of the last message unless the row is active, the
	// empty-history text without a last message, the pinned background only when idle.
	void paintedRow() {
		const auto ids = HistoryFixture::fill("u2", 0, 1);
		const auto history = App::historyForPeer("u2");
		history->addNewerSlice(HistoryFixture::page(ids));
		DialogsIndexed index(ChatListSortByOrder);
		history->dialogLinks() = index.addToEnd(history);
		const auto row = history->dialogLinks().value(QChar(0));
		const auto width = 300;
		const auto paintRow = [&](bool active, bool selected) {
			QImage picture(width, int(st::dlgHeight), QImage::Format_ARGB32_Premultiplied);
			picture.fill(Qt::transparent);
			Painter p(&picture);
			paintChatListRow(row, p, width, active, selected, false);
			return picture;
		};
		const auto plain = paintRow(false, false);
		QCOMPARE(history->cachedPreviewOwner(), history->lastMessageItem());
		QCOMPARE(history->cachedPreview().sourceText(0, 0xFFFF, LinkExpandNone), QStringLiteral("message 1"));
		QCOMPARE(QColor(plain.pixel(width - 2, 2)), st::dlgBG->pen.color());

		history->setDraftText("unsent words");
		const auto drafted = paintRow(false, false);
		QVERIFY(drafted != plain);
		const auto activeWithDraft = paintRow(true, false);
		history->setDraftText(QString());
		QCOMPARE(paintRow(true, false), activeWithDraft);

		// A renamed peer's row shows the new name at once, and the old one again when it comes back.
		const auto user = Xmpp::peerData()->peer("u2")->asUser();
		QVERIFY(user);
		const auto named = paintRow(false, false);
		const auto nickname = user->nickname();
		user->setNickname(QStringLiteral("someone else"));
		const auto renamed = paintRow(false, false);
		QVERIFY(renamed != named);
		user->setNickname(nickname);
		QCOMPARE(paintRow(false, false), named);
		user->setNickname(QStringLiteral("someone else"));
		QCOMPARE(paintRow(false, false), renamed);
		user->setNickname(nickname);

		Xmpp::peerData()->stickOnTop("u2", false);
		QCOMPARE(QColor(paintRow(false, false).pixel(width - 2, 2)), st::stickBG->pen.color());
		QCOMPARE(QColor(paintRow(false, true).pixel(width - 2, 2)), st::dlgHoverBG->pen.color());
	}

	// A user's row name, department first, with and without an unread badge of any width: at most one
	// ellipsis as the row draws it, and a name that fits its place as laid out, so that the row adds no
	// ellipsis of its own after the one in the middle; the person's own name stays whole where it fits.
	void rowNameBesideBadge_data() {
		QTest::addColumn<int>("name");
		QTest::addColumn<int>("unread");
		QTest::addColumn<int>("width");
		const auto &names = GuiTest::rowNameCases();
		for (auto i = 0; i != int(names.size()); ++i) {
			for (const auto unread : { 0, 1, 42, 999, 12345 }) {
				for (const auto width : { 260, 330 }) {
					QTest::addRow("%s, %d unread, %d wide", names[i].tag, unread, width) << i << unread << width;
				}
			}
		}
	}
	void rowNameBesideBadge() {
		QFETCH(int, name);
		QFETCH(int, unread);
		QFETCH(int, width);
		const auto &names = GuiTest::rowNameCases()[name];
		const auto department = QString::fromUtf8(names.department);
		const auto nickname = QString::fromUtf8(names.nickname);
		struct Departments : Xmpp::Host {
			QString name;
			QString departmentName(quint64) override { return name; }
		} departments;
		departments.name = department;
		Xmpp::setHost(&departments);
		const auto restore = qScopeGuard([] { Xmpp::setHost(nullptr); });
		const auto user = Xmpp::peerData()->user("u2");
		QVERIFY(user);
		user->setNickname(nickname);
		user->setDepartmentID(department.isEmpty() ? 0 : 7);
		user->setDepartmentGroup(QString::fromUtf8(names.group));
		const auto history = App::historyForPeer("u2");
		history->addNewerSlice(HistoryFixture::page(HistoryFixture::fill("u2", 0, 1)));
		history->setUnreadMessageCount(unread, false);
		const auto rect = chatListNameRect(history, width, false);
		if (unread) {
			// The badge takes its place from the name.
			history->setUnreadMessageCount(0, false);
			QVERIFY(rect.width() < chatListNameRect(history, width, false).width());
			history->setUnreadMessageCount(unread, false);
		}
		const auto shown = App::peerRowName(user, rect.width(), st::contactsNameFont);
		Text laidOut(0x7FFFFF);
		laidOut.setText(st::contactsNameFont, shown, _textNameOptions);
		QVERIFY2(laidOut.maxWidth() <= rect.width(), qPrintable(QStringLiteral("%1: %2 > %3")
			.arg(shown).arg(laidOut.maxWidth()).arg(rect.width())));

		DialogsIndexed index(ChatListSortByOrder);
		history->dialogLinks() = index.addToEnd(history);
		GuiTest::DrawnText drawn(QSize(width, int(st::dlgHeight)));
		{
			Painter p(&drawn);
			paintChatListRow(history->dialogLinks().value(QChar(0)), p, width, false, false, false);
		}
		const auto line = drawn.textIn(rect.top(), rect.bottom() + 1, rect.left(), rect.right() + 1);
		const auto fault = GuiTest::rowNameFault(line, names, rect.width(),
			st::contactsNameFont->width(QStringLiteral("...") + nickname));
		QVERIFY2(fault.isEmpty(), qPrintable(fault));
		QVERIFY2(line.endsWith(shown), qPrintable(line));
	}

	// A group's row names the sender of its last message as the chat does (department prefix and
	// alias or group nickname), also when what makes that name is known only after the row was
	// first painted (the departments, loaded after the chat list at a start).
	void groupRowNamesItsSender_data() {
		QTest::addColumn<QString>("change");
		QTest::addColumn<QString>("before");
		QTest::addColumn<QString>("after");
		QTest::newRow("department named later") << "department" << "Front desk - Bob" << "Head office - Front desk - Bob";
		QTest::newRow("alias given later") << "alias" << "Front desk - Bob" << "Front desk - Bobby";
		QTest::newRow("group nickname given later") << "nickname" << "Front desk - Bob" << "Front desk - Robert";
	}
	void groupRowNamesItsSender() {
		QFETCH(QString, change);
		QFETCH(QString, before);
		QFETCH(QString, after);
		struct Departments : Xmpp::Host {
			QHash<quint64, QString> names;
			QString departmentName(quint64 id) override { return names.value(id); }
		} departments;
		Xmpp::setHost(&departments);
		const auto restore = qScopeGuard([] { Xmpp::setHost(nullptr); });
		const auto user = Xmpp::peerData()->user("u2");
		QVERIFY(user);
		user->setNickname("Bob");
		user->setDepartmentID(7);
		user->setDepartmentGroup("Front desk");
		const auto history = App::historyForPeer("u1_1");
		history->addNewerSlice(HistoryFixture::page(HistoryFixture::fill("u1_1", 0, 0, "u2")));
		DialogsIndexed index(ChatListSortByOrder);
		history->dialogLinks() = index.addToEnd(history);
		const auto row = history->dialogLinks().value(QChar(0));
		const auto paintRow = [&] {
			QImage picture(300, int(st::dlgHeight), QImage::Format_ARGB32_Premultiplied);
			picture.fill(Qt::transparent);
			Painter p(&picture);
			paintChatListRow(row, p, 300, false, false, false);
			return history->cachedPreview().sourceText(0, 0xFFFF, LinkExpandNone);
		};
		const auto line = [](const QString &who) {
			return QString(lng_message_with_from(lt_from, who, lt_message, QStringLiteral("message 0")))
				.remove(QStringLiteral("[c]")).remove(QStringLiteral("[/c]"));
		};
		QCOMPARE(paintRow(), line(before));
		if (change == "department") {
			departments.names.insert(7, "Head office");
		} else if (change == "alias") {
			user->setAlias("Bobby");
		} else {
			const auto group = Xmpp::peerData()->group("u1_1");
			group->setMemberNicks({ { "u2", "Robert" } });
		}
		QCOMPARE(Xmpp::peerData()->memberDisplayName("u1_1", "u2"), after);
		QCOMPARE(paintRow(), line(after));
	}

	// A chat-list row's preview is laid out when the row is painted, and goes once more rows than
	// a few screens hold were painted after it; painted again, it is laid out again the same.
	void previewsOfRowsPaintedLately() {
		QStringList contacts;
		for (auto n = 0; n != kChatListPreviewsKept + 1; ++n) {
			const auto id = QStringLiteral("u%1").arg(100 + n);
			Xmpp::User user(id);
			user.setNickname(id + "-nick");
			contacts.append(id);
		}
		Xmpp::peerData()->setContacts(contacts, false);
		DialogsIndexed index(ChatListSortByOrder);
		const auto width = 300;
		const auto paintRow = [&](History *history) {
			QImage picture(width, int(st::dlgHeight), QImage::Format_ARGB32_Premultiplied);
			picture.fill(Qt::transparent);
			Painter p(&picture);
			paintChatListRow(history->dialogLinks().value(QChar(0)), p, width, false, false, false);
			return picture;
		};
		QList<History*> histories;
		for (const auto &id : contacts) {
			const auto history = App::historyForPeer(id);
			history->addNewerSlice(HistoryFixture::page(HistoryFixture::fill(id, 0, 0, id)));
			history->dialogLinks() = index.addToEnd(history);
			QVERIFY(history->lastMessageItem());
			QVERIFY(!history->cachedPreviewOwner());
			histories.append(history);
		}
		const auto first = paintRow(histories.front());
		QCOMPARE(histories.front()->cachedPreviewOwner(), histories.front()->lastMessageItem());
		for (auto i = 1; i != kChatListPreviewsKept; ++i) {
			paintRow(histories[i]);
		}
		// Painted again, a row is the newest painted: the next one pushes out the second.
		paintRow(histories.front());
		paintRow(histories.back());
		QCOMPARE(histories.front()->cachedPreviewOwner(), histories.front()->lastMessageItem());
		QVERIFY(!histories[1]->cachedPreviewOwner());
		QVERIFY(histories[1]->cachedPreview().isEmpty());
		QCOMPARE(histories[2]->cachedPreviewOwner(), histories[2]->lastMessageItem());
		QCOMPARE(histories.back()->cachedPreviewOwner(), histories.back()->lastMessageItem());
		// Rows painted afresh push out the longest unpainted, the first one in the end.
		for (auto i = 1; i != kChatListPreviewsKept; ++i) {
			paintRow(histories[i]);
			QVERIFY(!histories[i + 1]->cachedPreviewOwner() || i + 1 == kChatListPreviewsKept);
		}
		QVERIFY(!histories.front()->cachedPreviewOwner());
		QCOMPARE(paintRow(histories.front()), first);
		QCOMPARE(histories.front()->cachedPreview().sourceText(0, 0xFFFF, LinkExpandNone), QStringLiteral("message 0"));
	}

	void dateTexts_data() {
		QTest::addColumn<QDateTime>("date");
		QTest::addColumn<bool>("found");
		QTest::addColumn<QString>("text");
		QTest::newRow("today") << QDateTime(QDate(2026, 12, 17), QTime(9, 5)) << false << "09:05";
		QTest::newRow("this week") << QDateTime(QDate(2026, 12, 14), QTime(9, 5)) << false << "Mon";
		QTest::newRow("this year") << QDateTime(QDate(2026, 3, 5), QTime(9, 5)) << false << "Mar 5th";
		QTest::newRow("this year, found") << QDateTime(QDate(2026, 3, 5), QTime(9, 5)) << true << "5.03.26";
		QTest::newRow("last year") << QDateTime(QDate(2025, 3, 5), QTime(9, 5)) << false << "5.03.25";
	}
	void dateTexts() {
		QFETCH(QDateTime, date);
		QFETCH(bool, found);
		QFETCH(QString, text);
		cSetTimeFormat(QStringLiteral("hh:mm"));
		QCOMPARE(chatListDateText(date, found, QDateTime(QDate(2026, 12, 17), QTime(18, 0))), text);
	}

private:
	std::unique_ptr<HistoryFixture> _fixture;
};

QTEST_MAIN(HistoryDialogsTest)
#include "tst_history_dialogs.moc"
