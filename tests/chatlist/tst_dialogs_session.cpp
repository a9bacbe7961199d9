// The left column signed in for real against the test chat server, in a window under a window
// manager, typed into and clicked with X input: chat rows following the server's pushes, the server
// searches behind the field, and the organisation address book loading its department pages.
#include "guitestsupport.h"
#include "chatserver.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "core/navigation.h"
#include "chatlist/dialogsaddress.h"
#include "chatlist/dialogshost.h"
#include "chatlist/dialogsinner.h"
#include "chatlist/dialogswidget.h"
#include "model/history.h"

#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flatinput.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "peximanager/departmentmanager.h"
#include "boxes/aboutbox.h"
#include "style/style.h"
#include "records/xmpppeers.h"

#include <QJsonArray>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

const auto kResource = QStringLiteral("desktop.lnx.chatlist");
const auto kDepartmentPath = QStringLiteral("/protocol/xmpp/iq/publicuserdepartment");
const auto kUserSearchPath = QStringLiteral("/protocol/xmpp/iq/publicuser");
const auto kGroupSearchPath = QStringLiteral("/protocol/xmpp/iq/publicmuc");
const auto kChannelSearchPath = QStringLiteral("/protocol/xmpp/iq/querychannel");

QJsonObject department(qint64 id, const QString &name, qint64 parent) {
	return { { "department_id", id }, { "name", name }, { "parent_department_id", parent }, { "count", 0 } };
}

// What the hub does until the column sits in it: chats are opened and profiles shown on record.
// Received messages go to their chats below (the histories count the unread ones themselves).
struct Hub : HistoryHost, DialogsHost, Navigation {
	DialogsWidget *widget = nullptr;

	// What the main widget does on the histories' chatListRowChanged.
	void refreshChatListRow(History *history) {
		if (widget) {
			widget->refreshChatRow(history, QString());
		}
	}
	void choosePeer(const QString &peer, const QString &) override { chosen.append(peer); }
	void showPeerProfile(const QString &peer) override { profiles.append(peer); }
	void showPeerHistory(const QString &peer, const QString &) override { opened.append(peer); }

	QStringList chosen;
	QStringList profiles;
	QStringList opened;
};

QStringList rowsOf(DialogsInner *list) {
	QStringList result;
	auto &rows = list->dialogsList().list();
	for (auto row = rows.begin(); row != rows.end(); row = row->next) {
		result.append(row->history->peerName());
	}
	return result;
}

// The address book's rows as short names: "d<id>" a department, "tips<id>" its status row, else
// the user (generated users of a department counted as "<count>x d<id>").
QStringList treeNames(const AddressInner *book) {
	QStringList result;
	QString runDepartment;
	auto run = 0;
	const auto flush = [&] {
		if (run) {
			result.append(QStringLiteral("%1x %2").arg(run).arg(runDepartment));
			run = 0;
		}
	};
	for (const auto &key : book->rows().visible()) {
		if (key.second.startsWith('o')) {
			const auto dept = QStringLiteral("d") + key.second.mid(1).section('_', 0, 0);
			if (run && dept != runDepartment) {
				flush();
			}
			runDepartment = dept;
			++run;
			continue;
		}
		flush();
		result.append(key.second == OrganizationInnerTips::OrganizationInnerTipsSymbols
			? QStringLiteral("tips%1").arg(key.first)
			: !key.second.isEmpty() ? key.second : QStringLiteral("d%1").arg(key.first));
	}
	flush();
	return result;
}

qint64 field(const QJsonValue &request, const char *name) {
	return request.toObject().value("payload").toObject().value(QLatin1String(name)).toVariant().toLongLong();
}

QByteArray xdo(const QStringList &arguments) {
	QProcess process;
	process.start(QStringLiteral("xdotool"), arguments);
	process.waitForFinished(20000);
	return process.readAllStandardOutput();
}

// A real click of the pointer at a point of a widget.
void clickAt(QWidget *widget, QPoint at) {
	const auto global = widget->mapToGlobal(at);
	xdo({ "mousemove", "--sync", QString::number(global.x()), QString::number(global.y()) });
	QTest::qWait(50);
	xdo({ "click", "1" });
}

void clickRow(ListView *view, int index) {
	const auto row = view->row(index);
	QVERIFY(row);
	const QPoint at(60, row->top() + row->height() / 2 - view->scrollPosition());
	clickAt(view, at);
}

} // namespace

class DialogsSessionTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	TestSupport::ServerProcess _windowManager;
	Hub _hub;
	std::unique_ptr<QWidget> _window;
	DialogsWidget *_widget = nullptr;

	void shoot(const QString &name) {
		QApplication::processEvents();
		QVERIFY(_window->grab().save(QDir::current().filePath(name + ".png")));
	}

	void typeText(const QString &text) {
		xdo({ "type", "--delay", "40", text });
	}

private slots:
	void initTestCase() {
		initProgramArt();
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		QVERIFY(_windowManager.start("openbox", { "--sm-disable" }, 15000, 0, QRegularExpression(), [] {
			QProcess probe;
			probe.start("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" });
			probe.waitForFinished(5000);
			return probe.readAllStandardOutput().contains("window id");
		}));
		QVERIFY(_session.start());
		_server.control({ { "action", "departments" },
			{ "list", QJsonArray{ department(1, "Head office", 0), department(2, "Research", 1), department(3, "Sales", 0) } } });
		_server.control({ { "action", "organisation" },
			{ "members", QJsonObject{ { "0", QJsonArray{ "u1002" } }, { "2", 420 }, { "3", 5 } } } });
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		QSignalSpy loaded(DepartmentManager::instance(), &DepartmentManager::loadedDepartments);
		DepartmentManager::instance()->requestDepartment();
		QVERIFY(loaded.count() || loaded.wait(ChatTest::kWait));
		cSetSecurityMode(true);
		cSetWideMode(true);

		setHistoryHost(&_hub);
		setDialogsHost(&_hub);
		setNavigation(&_hub);
		// The hub's part of an incoming message: into its chat's history.
		connect(Xmpp::xmppManager(), &Xmpp::XmppManager::newMessageReceived, this, [](Xmpp::Message *message) {
			App::allHistories().appendMessage(message, NewMessageUnread);
		});
		_window = std::make_unique<QWidget>();
		_window->setWindowTitle("chat list");
		_window->resize(340, 720);
		_widget = new DialogsWidget(_window.get());
		_hub.widget = _widget;
		connect(&App::allHistories(), &Histories::chatListRowChanged, _widget, [this](History *history) {
			_hub.refreshChatListRow(history);
		});
		_widget->setGeometry(_window->rect());
		_window->show();
		QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
		_window->activateWindow();
		_widget->loadDialogs(false);
		QTRY_VERIFY(!_widget->isDialogsLoading());
		_widget->loadContacts();
		_widget->loadGroups();
	}
	void cleanupTestCase() {
		_hub.widget = nullptr;
		_window.reset();
		setDialogsHost(nullptr);
		setNavigation(nullptr);
		App::allHistories().clearAll();
		setHistoryHost(nullptr);
		_session.end();
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}

	void pushedMessagesMoveTheirChatsUp() {
		const auto list = _widget->chatList();
		_server.control({ { "action", "message" }, { "from", "u1002" }, { "to", "u1001" }, { "body", "hello from Bob" } });
		QTRY_VERIFY_WITH_TIMEOUT(rowsOf(list).contains("u1002"), ChatTest::kWait);
		_server.control({ { "action", "message" }, { "from", "u1003" }, { "to", "u1001" }, { "body", "Carol here" } });
		// Below the own chat (always first), the newest chat first.
		QTRY_VERIFY_WITH_TIMEOUT(rowsOf(list).indexOf("u1003") == 1, ChatTest::kWait);
		QCOMPARE(rowsOf(list).value(0), QStringLiteral("u1001"));
		QCOMPARE(rowsOf(list).indexOf("u1002"), 2);
		QCOMPARE(App::findHistory("u1003")->unreadCount(), 1);
		_server.control({ { "action", "message" }, { "from", "u1002" }, { "to", "u1001_1" }, { "body", "team news" } });
		QTRY_VERIFY_WITH_TIMEOUT(rowsOf(list).indexOf("u1001_1") == 1, ChatTest::kWait);
		_server.control({ { "action", "message" }, { "from", "u1002" }, { "to", "u1001" }, { "body", "again" } });
		QTRY_VERIFY_WITH_TIMEOUT(rowsOf(list).indexOf("u1002") == 1, ChatTest::kWait);
		QTRY_COMPARE(App::findHistory("u1002")->unreadCount(), 2);
		// One row per chat, whatever arrived.
		QCOMPARE(rowsOf(list).removeDuplicates(), 0);
		shoot("session-list");

		// A click on a row opens its chat.
		const auto scroll = _widget->listScroll();
		clickAt(scroll, QPoint(100, 2 * int(st::dlgHeight) + int(st::dlgHeight) / 2));
		QTRY_COMPARE(_hub.chosen, QStringList{ "u1001_1" });
	}

	// The user's other device read a chat: the chat list drops its unread count at once, and a
	// push that names no chat or comes from another user changes no count.
	void chatReadElsewhereLosesItsCount() {
		const auto unread = [] {
			const auto history = App::findHistory("u1003");
			return history ? history->unreadCount() : 0;
		};
		const auto before = unread() + 1;
		_server.control({ { "action", "message" }, { "from", "u1003" }, { "to", "u1001" }, { "body", "still there?" } });
		QTRY_COMPARE_WITH_TIMEOUT(unread(), before, ChatTest::kWait);
		QSignalSpy cleared(Xmpp::xmppManager(), &Xmpp::XmppManager::cleanSessionUnreadReceived);
		const auto push = [&](const QString &peer, const QString &from) {
			_server.control({ { "action", "hubpush" }, { "to", "u1001" }, { "kind", "clean-unread" }, { "peer", peer },
				{ "from", from } });
		};
		push(QStringLiteral("u1003"), QStringLiteral("u1002"));
		QTest::qWait(300);
		QCOMPARE(unread(), before);
		push(QStringLiteral("u1003"), QStringLiteral("self"));
		QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 1, ChatTest::kWait);
		QCOMPARE(unread(), 0);
		// Nothing named: no chat is made for it.
		const auto chats = App::allHistories().size();
		emit Xmpp::xmppManager()->cleanSessionUnreadReceived(QString());
		QCOMPARE(App::allHistories().size(), chats);
	}

	void typedTextSearchesTheServer() {
		const auto list = _widget->chatList();
		_server.clearRecords();
		clickAt(_widget->filterField(), QPoint(40, _widget->filterField()->height() / 2));
		typeText("news");
		QTRY_COMPARE(_widget->filterField()->text(), QStringLiteral("news"));
		// After the pause in typing: the people, the groups, the channels and the bots, once each.
		QTRY_COMPARE_WITH_TIMEOUT(list->sectionPeers(DialogsInner::ChannelSection), QStringList{ "ch_sport" },
			ChatTest::kWait);
		QTRY_VERIFY(ChatTest::settled());
		QCOMPARE(_server.requests(kChannelSearchPath).size(), 1);
		QCOMPARE(_server.requests(kUserSearchPath).size(), 1);
		QCOMPARE(_server.requests(kGroupSearchPath).size(), 1);
		shoot("session-search-channels");

		// Digits only up to 999 search no users; one character searches no channels.
		xdo({ "key", "ctrl+a", "BackSpace" });
		QTRY_VERIFY(_widget->filterField()->text().isEmpty());
		QCOMPARE(int(list->state()), int(DialogsInner::PlainListState));
		_server.clearRecords();
		typeText("12");
		QTRY_VERIFY_WITH_TIMEOUT(_server.requests(kGroupSearchPath).size() == 1, ChatTest::kWait);
		QTRY_VERIFY(ChatTest::settled());
		QCOMPARE(_server.requests(kUserSearchPath).size(), 0);

		// A local match stays in its section; the server's answer for it is not repeated.
		xdo({ "key", "ctrl+a", "BackSpace" });
		typeText("Carol");
		QTRY_VERIFY_WITH_TIMEOUT(_server.requests(kUserSearchPath).size() == 1, ChatTest::kWait);
		QTRY_VERIFY(ChatTest::settled());
		QCOMPARE(list->sectionPeers(DialogsInner::FilterSection), QStringList{ "u1003" });
		QVERIFY(list->sectionPeers(DialogsInner::PeopleSection).isEmpty());
		shoot("session-search-local");
		// Escape leaves the search.
		_widget->cancelSearch();
		QCOMPARE(int(list->state()), int(DialogsInner::PlainListState));
	}

	void addressBookLoadsTheOrganisationPageByPage() {
		_server.clearRecords();
		clickAt(_widget->addressBookSwitch(), QPoint(_widget->addressBookSwitch()->width() / 2,
			_widget->addressBookSwitch()->height() / 2));
		const auto book = _widget->addressBook();
		QTRY_VERIFY(_widget->addressBookShown());
		QTRY_VERIFY(_widget->listScroll()->isHidden());
		QTRY_VERIFY_WITH_TIMEOUT(!book->loading() && book->rows().visible().size() == 3, ChatTest::kWait);
		QCOMPARE(treeNames(book), (QStringList{ "d1", "d3", "u1002" }));
		QCOMPARE(_server.requests(kDepartmentPath).size(), 1);
		shoot("session-address");

		const auto view = book->listView();
		clickRow(view, 0);
		QTRY_COMPARE(treeNames(book), (QStringList{ "d1", "d2", "d3", "u1002" }));
		QTRY_VERIFY_WITH_TIMEOUT(!book->loading(), ChatTest::kWait);
		clickRow(view, 1);
		QTRY_VERIFY_WITH_TIMEOUT(!book->loading() && treeNames(book).size() == 6, ChatTest::kWait);
		// A full first page: a status row that loads more.
		QCOMPARE(treeNames(book), (QStringList{ "d1", "d2", "300x d2", "tips2", "d3", "u1002" }));
		QCOMPARE(view->inner()->rowCount(), 305);
		view->scrollToY(view->row(302)->top());
		QApplication::processEvents();
		shoot("session-address-more");
		clickRow(view, 302);
		QTRY_VERIFY_WITH_TIMEOUT(!book->loading() && treeNames(book).value(2) == "420x d2", ChatTest::kWait);
		const auto pages = _server.requests(kDepartmentPath);
		QCOMPARE(pages.size(), 4);
		QCOMPARE(field(pages.at(3), "departmentId"), 2);
		QCOMPARE(field(pages.at(3), "index"), 300);
		QCOMPARE(field(pages.at(3), "len"), 300);
		// A short second page after a full one: loading is finished.
		const auto tips = static_cast<OrganizationInnerTips*>(book->rows().row(OrganizationTreeRows::tipsKey(2)));
		QVERIFY(tips);
		QCOMPARE(tips->text(), lang(lng_public_load_finished));
		view->scrollToY(0);

		// Spread all opens every department and asks for the first page of those without users.
		QTest::mouseClick(book->spreadButton(), Qt::LeftButton);
		QVERIFY(book->allSpread());
		QVERIFY(book->foldButton()->isVisible());
		QTRY_VERIFY_WITH_TIMEOUT(!book->loading(), ChatTest::kWait);
		QCOMPARE(treeNames(book), (QStringList{ "d1", "d2", "420x d2", "tips2", "d3", "5x d3", "u1002" }));
		QTest::mouseClick(book->foldButton(), Qt::LeftButton);
		QCOMPARE(treeNames(book), (QStringList{ "d1", "d3", "u1002" }));
		QVERIFY(book->spreadButton()->isVisible());

		// A click chooses a user, a double click on a contact opens the chat.
		clickRow(view, 2);
		QTRY_COMPARE(book->selectedPeer(), QStringLiteral("u1002"));
		QCOMPARE(_hub.profiles, QStringList{ "u1002" });
		QTest::qWait(400);
		const auto row = view->row(2);
		const auto global = view->mapToGlobal(QPoint(60, row->top() + row->height() / 2 - view->scrollPosition()));
		xdo({ "mousemove", "--sync", QString::number(global.x()), QString::number(global.y()) });
		xdo({ "click", "--repeat", "2", "--delay", "80", "1" });
		QTRY_COMPARE(_hub.opened, QStringList{ "u1002" });
		// Opening the chat goes back to the chat list.
		QTRY_VERIFY(!_widget->addressBookShown());
	}

	void addressBookClickRightAfterADoubleClickBelongsToIt() {
		QTest::mouseClick(_widget->addressBookSwitch(), Qt::LeftButton);
		const auto book = _widget->addressBook();
		QTRY_VERIFY(_widget->listScroll()->isHidden());
		QTRY_VERIFY_WITH_TIMEOUT(treeNames(book) == (QStringList{ "d1", "d3", "u1002" }), ChatTest::kWait);
		QSignalSpy chosen(book, &AddressInner::choose);
		QSignalSpy doubled(book, &AddressInner::doubleSelect);
		const auto view = book->listView();
		// Clear of the double click that ended the test before.
		QTest::qWait(AddressInner::kDoubleClickGuardMs + 20);
		book->mouseEventItemIndex(view, 2, ListViewDelegate::MouseEventTypeDoubleClick);
		QCOMPARE(doubled.count(), 1);
		book->mouseEventItemIndex(view, 2, ListViewDelegate::MouseEventTypeClick);
		QCOMPARE(chosen.count(), 0);
		QTest::qWait(AddressInner::kDoubleClickGuardMs + 20);
		book->mouseEventItemIndex(view, 2, ListViewDelegate::MouseEventTypeClick);
		QCOMPARE(chosen.count(), 1);
		QCOMPARE(book->selectedPeer(), QStringLiteral("u1002"));
		// A department row's double click does nothing.
		book->mouseEventItemIndex(view, 0, ListViewDelegate::MouseEventTypeDoubleClick);
		QCOMPARE(treeNames(book), (QStringList{ "d1", "d3", "u1002" }));
		QTest::mouseClick(_widget->chatListSwitch(), Qt::LeftButton);
		QTRY_VERIFY(book->isHidden());
	}

	void addressBookSearchAndFailures() {
		QTest::mouseClick(_widget->addressBookSwitch(), Qt::LeftButton);
		const auto book = _widget->addressBook();
		QTRY_VERIFY(_widget->listScroll()->isHidden());
		_server.clearRecords();
		clickAt(_widget->filterField(), QPoint(40, _widget->filterField()->height() / 2));
		typeText("Bob");
		// Typing within the pause sends one search, for the whole text.
		QTRY_VERIFY_WITH_TIMEOUT(book->foundPeers() == QStringList{ "u1002" }, ChatTest::kWait);
		QCOMPARE(_server.requests(kUserSearchPath).size(), 1);
		QVERIFY(book->spreadButton()->isHidden());
		shoot("session-address-search");
		xdo({ "key", "ctrl+a", "BackSpace" });
		QTRY_VERIFY(book->searchText().isEmpty());
		QCOMPARE(treeNames(book), (QStringList{ "d1", "d3", "u1002" }));

		// A refresh whose first page fails tells why and asks again after a pause.
		_server.setMode(kDepartmentPath, QStringLiteral("refuse"), 7, QStringLiteral("busy"));
		QTest::mouseClick(book->refreshButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(book->failure(), QStringLiteral("busy"), ChatTest::kWait);
		QVERIFY(book->rows().visible().isEmpty());
		shoot("session-address-failed");
		_server.setMode(kDepartmentPath, QStringLiteral("ok"));
		QTRY_VERIFY_WITH_TIMEOUT(treeNames(book) == (QStringList{ "d1", "d3", "u1002" }), ChatTest::kWait);
		QVERIFY(book->failure().isEmpty());
		QTest::mouseClick(_widget->chatListSwitch(), Qt::LeftButton);
		QTRY_VERIFY(book->isHidden());
		QVERIFY(_widget->listScroll()->isVisible());
	}
};

QTEST_MAIN(DialogsSessionTest)
#include "tst_dialogs_session.moc"
