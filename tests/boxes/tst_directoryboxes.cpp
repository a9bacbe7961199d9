// The directory boxes signed in for real against the test chat server: the contact tree under the
// departments that matter, the contacts box with its server search, and the peer selection boxes
// that create a group or invite into one.
#include "boxtestsupport.h"
#include "drawntext.h"

#include "chatserver.h"

#include "core/navigation.h"
#include "boxes/confirmbox.h"
#include "boxes/contactsbox.h"
#include "boxes/organizationbox.h"
#include "boxes/organizationpeerbox.h"
#include "boxes/organizationinner.h"
#include "boxes/organizationtree.h"
#include "boxes/publicpeerbox.h"
#include "boxes/simplelistbox.h"
#include "gui/art_pictures.h"
#include "gui/painter.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/scrollarea.h"
#include "lang/lang.h"
#include "peximanager/departmentmanager.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "xmpp/xmppgroups.h"

#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QSignalSpy>

#include <tuple>

namespace {

const auto kResource = QStringLiteral("desktop.lnx.directory");
const auto kSearchPath = QStringLiteral("/protocol/xmpp/iq/publicuser");
const auto kCreatePath = QStringLiteral("/protocol/xmpp/iq/mucroom");
const auto kDepartmentPath = QStringLiteral("/protocol/xmpp/iq/publicuserdepartment");
const auto kUserPublicPath = QStringLiteral("/protocol/xmpp/iq/userpublicinfo");
const auto kJoinPath = QStringLiteral("/protocol/xmpp/iq/mucroom#sub");
const auto kRecordsPath = QStringLiteral("/protocol/xmpp/iq/mucroom#request_new");
const auto kGroupsPath = QStringLiteral("/protocol/xmpp/iq/publicmuc");

QJsonObject department(qint64 id, const QString &name, qint64 parent, bool canShow = false) {
	return { { "department_id", id }, { "name", name }, { "parent_department_id", parent }, { "can_show", canShow } };
}

const QJsonArray kDepartments{ department(1, "Head office", 0), department(2, "Research", 1), department(3, "Sales", 0) };

// The rows as short names: "d<id>" a department, a peer name a contact, "public" the public-user row.
QStringList rowNames(const QVector<OrganizationContactKey> &rows) {
	QStringList result;
	for (const auto &key : rows) {
		result.append(!key.name.isEmpty() ? key.name
			: key.id == kPublicUserRowId ? QStringLiteral("public") : QStringLiteral("d%1").arg(key.id));
	}
	return result;
}

QStringList rowNames(const QVector<OrganizationNodeKey> &rows) {
	QStringList result;
	for (const auto &key : rows) {
		result.append(key.second == OrganizationInnerTips::OrganizationInnerTipsSymbols ? QStringLiteral("tips%1").arg(key.first)
			: key.second == OrganizationInnerSwitch::OrganizationInnerSwitchSymbols ? QStringLiteral("switch")
			: !key.second.isEmpty() ? key.second : QStringLiteral("d%1").arg(key.first));
	}
	return result;
}

// The list reads where the mouse is from its last move over the rows.
void clickAt(ListView *list, QPoint at) {
	QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(list->inner(), &move);
	QTest::mouseClick(list->inner(), Qt::LeftButton, Qt::NoModifier, at);
}

void clickRow(ListView *list, int index) {
	const auto row = list->row(index);
	QVERIFY(row);
	clickAt(list, QPoint(60, row->top() + row->height() / 2));
}

void type(InputField *field, const QString &text) {
	QTest::keyClicks(field->editor(), text);
}

// A number of a recorded request's payload (64-bit numbers are written as strings).
int field(const QJsonValue &request, const char *name) {
	const auto value = request.toObject().value("payload").toObject().value(QLatin1String(name));
	return value.isString() ? value.toString().toInt() : value.toInt();
}

// The presences of one type the signed-in user sent since the records were cleared, by address.
QStringList sentPresences(ChatTest::ChatServer &server, const QString &type) {
	QStringList result;
	for (const auto &entry : server.state().value("presences").toArray()) {
		const auto presence = entry.toObject();
		if (presence.value("type").toString() == type) {
			result.append(presence.value("to").toString().section('@', 0, 0));
		}
	}
	return result;
}

// The public account box shown in the window, once its first page is in.
OrganizationPublicPeerBox *openPublicBox(BoxTest::Window &window) {
	const auto box = new OrganizationPublicPeerBox(int(st::boxWideWidth));
	window.layer->showBox(box, true);
	BoxTest::finishFade(window);
	if (!QTest::qWaitFor([&] { return !box->inner()->pages().loading(); }, ChatTest::kWait)) {
		qWarning("the first page did not come");
	}
	return box;
}

QString compact(const QJsonValue &value) {
	return QString::fromUtf8(QJsonDocument(QJsonArray{ value }).toJson(QJsonDocument::Compact));
}

// A click on a record row of a public peer list (its position among the rows shown).
void clickRecord(publicPeerBoxInner *list, int position) {
	const auto top = list->filter().isEmpty() ? list->topRowHeight() + position * list->rowHeight()
		: position * list->rowHeight();
	const QPoint at(60, top + list->rowHeight() / 2);
	QMouseEvent move(QEvent::MouseMove, at, list->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(list, &move);
	QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, at);
}

// The offsets of the public user (or group) pages asked since the records were cleared.
QList<int> pageOffsets(ChatTest::ChatServer &server, const QString &path) {
	QList<int> result;
	for (const auto &request : server.requests(path)) {
		if (request.toObject().value("payload").toObject().value("filter").toString().isEmpty()) {
			result.append(field(request, "index"));
		}
	}
	return result;
}

// A public peer box shown in the window, once its user list has its first page.
template <typename Box>
Box *openPeerBox(BoxTest::Window &window, Box *box) {
	window.layer->showBox(box, true);
	BoxTest::finishFade(window);
	if (!QTest::qWaitFor([&] { return !box->userList()->fullNames().isEmpty(); }, ChatTest::kWait)) {
		qWarning("the first page did not come");
	}
	return box;
}

} // namespace

class DirectoryBoxesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		_server.control({ { "action", "places" },
			{ "places", QJsonObject{ { "u1002", QJsonObject{ { "departmentId", 2 }, { "duty", "Engineer" } } } } } });
		_server.control({ { "action", "departments" }, { "list", kDepartments } });
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		// A profile box opened from another goes back to it.
		_host.backAvailable = true;
		setBoxHost(&_host);
		setNavigation(&_host);
		QSignalSpy loaded(DepartmentManager::instance(), &DepartmentManager::loadedDepartments);
		DepartmentManager::instance()->requestDepartment();
		QVERIFY(loaded.count() || loaded.wait(ChatTest::kWait));
		QCOMPARE(DepartmentManager::instance()->departments().size(), 3);
	}
	void cleanupTestCase() {
		setBoxHost(nullptr);
		setNavigation(nullptr);
		_session.end();
		GuiTest::stopWidgetLayer();
	}
	void init() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_server.clearRecords();
		_server.control({ { "action", "organisation" } });
		_host.profiles.clear();
		_host.steps.clear();
		_host.chats.clear();
		_host.meetings.clear();
	}

	void contactTreeOpensOneLevelAtATime() {
		QCOMPARE(Xmpp::peerData()->user(QStringLiteral("u1002"))->departmentID(), qulonglong(2));
		OrganizationContactListView view(nullptr, false, true);
		view.resize(400, 400);
		view.show();
		// Only the departments on a contact's way up show; the contacts without one sit at the top,
		// the customer-service account first.
		QCOMPARE(rowNames(view.rows()), (QStringList{ "d1", "customerservice", "u1003" }));
		QCOMPARE(view.listView()->inner()->rowCount(), 3);
		const auto head = static_cast<OCDepartmentItem*>(view.item({ QString(), 1 }));
		QCOMPARE(head->contactCount(), 1);

		const QVector<QPair<int, QStringList>> clicks{
			{ 0, { "d1", "d2", "customerservice", "u1003" } },
			{ 1, { "d1", "d2", "u1002", "customerservice", "u1003" } },
			{ 0, { "d1", "customerservice", "u1003" } },
			// Opened again, the branch shows one level: the sub-department starts closed.
			{ 0, { "d1", "d2", "customerservice", "u1003" } },
		};
		for (const auto &click : clicks) {
			clickRow(view.listView(), click.first);
			QCOMPARE(rowNames(view.rows()), click.second);
			QCOMPARE(view.listView()->inner()->rowCount(), click.second.size());
		}
		view.showAllNode();
		QCOMPARE(rowNames(view.rows()), (QStringList{ "d1", "d2", "u1002", "customerservice", "u1003" }));
		view.hideAllNode();
		QCOMPARE(rowNames(view.rows()), (QStringList{ "d1", "customerservice", "u1003" }));
		// A click on a contact closes the box layer and opens the profile.
		clickRow(view.listView(), 2);
		QCOMPARE(_host.profiles, QStringList{ "u1003" });

		OrganizationContactListView withPublic(nullptr, true, false);
		QCOMPARE(rowNames(withPublic.rows()), (QStringList{ "public", "d1", "u1003" }));
	}

	void contactTreeStopsAtAShowableDepartment() {
		auto departments = kDepartments;
		departments[1] = department(2, "Research", 1, true);
		DepartmentManager::instance()->loadFromJson(QJsonDocument(departments).toJson());
		const auto me = Xmpp::peerData()->user(Xmpp::self());
		QVERIFY(me);
		const auto was = me->departmentID();
		me->setSaving(false);
		me->setDepartmentID(2);
		{
			OrganizationContactListView view(nullptr, false, true);
			// The own department may be shown: its parents stay out and it is a top-level row.
			QCOMPARE(rowNames(view.rows()), (QStringList{ "d2", "customerservice", "u1003" }));
			view.showAllNode();
			QCOMPARE(rowNames(view.rows()), (QStringList{ "d2", "u1002", "customerservice", "u1003" }));
		}
		me->setDepartmentID(was);
		me->setSaving(true);
		DepartmentManager::instance()->loadFromJson(QJsonDocument(kDepartments).toJson());
	}

	void contactsBoxSearchesWhenTypingPauses() {
		BoxTest::Window window;
		auto box = new OrganizationContactBox(int(st::boxWideWidth));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QCOMPARE(box->title(), lang(lng_contacts_header) + QStringLiteral(" (3)"));
		QVERIFY(box->tree()->isVisible());

		type(box->filterField(), QStringLiteral("Car"));
		QVERIFY(!box->tree()->isVisible());
		QVERIFY(box->searchList()->isVisible());
		QTest::qWait(300);
		QVERIFY(_server.requests(kSearchPath).isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(box->searchList()->rows(), QStringList{ "u1003" }, ChatTest::kWait);
		QCOMPARE(_server.requests(kSearchPath).size(), 1);
		QVERIFY(compact(_server.requests(kSearchPath).at(0).toObject().value("payload")).contains("Car"));

		// A trailing blank leaves the trimmed text as it was: nothing new is asked.
		type(box->filterField(), QStringLiteral(" "));
		QTest::qWait(1300);
		QCOMPARE(_server.requests(kSearchPath).size(), 1);
		QCOMPARE(box->searchList()->rows(), QStringList{ "u1003" });

		clickRow(box->searchList()->listView(), 0);
		QCOMPARE(_host.profiles, QStringList{ "u1003" });
		QVERIFY(window.open()->hiding());
	}

	void contactsBoxFilterCancelShowsTheTreeAgain() {
		BoxTest::Window window;
		auto box = new OrganizationContactBox(int(st::boxWideWidth));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		clickRow(box->tree()->listView(), 0);
		QCOMPARE(box->tree()->rows().size(), 4);
		type(box->filterField(), QStringLiteral("Bob"));
		QTRY_COMPARE_WITH_TIMEOUT(box->searchList()->rows(), QStringList{ "u1002" }, ChatTest::kWait);
		box->onFilterCancel();
		QVERIFY(box->tree()->isVisible());
		QVERIFY(!box->searchList()->isVisible());
		QCOMPARE(box->tree()->rows().size(), 4);
		QTRY_VERIFY(box->searchList()->rows().isEmpty());

		QTest::mouseClick(box->spreadLink(), Qt::LeftButton);
		QCOMPARE(rowNames(box->tree()->rows()), (QStringList{ "d1", "d2", "u1002", "customerservice", "u1003" }));
		QVERIFY(box->foldLink()->isVisible());
		QTest::mouseClick(box->foldLink(), Qt::LeftButton);
		QCOMPARE(rowNames(box->tree()->rows()), (QStringList{ "d1", "customerservice", "u1003" }));
	}

	void searchThatFailsEndsQuietly_data() {
		QTest::addColumn<QString>("mode");
		QTest::newRow("error answer") << "error";
		QTest::newRow("refused") << "refuse";
		QTest::newRow("no answer") << "stall";
	}
	void searchThatFailsEndsQuietly() {
		QFETCH(QString, mode);
		auto &requests = Xmpp::xmppManager()->iqRequestManager();
		const auto tick = requests.tickInterval();
		requests.setTickInterval(5); // the 30 s wait of a search passes in a moment
		_server.setMode(kSearchPath, mode);
		ContactListView list(nullptr);
		list.search(QStringLiteral("Carol"));
		QVERIFY(list.searching());
		QTRY_VERIFY_WITH_TIMEOUT(!list.searching(), ChatTest::kWait);
		QVERIFY(list.rows().isEmpty());
		QVERIFY(list.noResultLabel()->isHidden());
		_server.setMode(kSearchPath, QStringLiteral("ok"));
		requests.setTickInterval(tick);
		// The same text may be asked again.
		list.search(QStringLiteral("Carol"));
		QTRY_COMPARE_WITH_TIMEOUT(list.rows(), QStringList{ "u1003" }, ChatTest::kWait);
	}

	void searchListKeepsOnlyOtherUsers() {
		ContactListView list(nullptr);
		// "l" finds Alice and Carol: the signed-in user never becomes a row.
		list.search(QStringLiteral("l"));
		QTRY_VERIFY_WITH_TIMEOUT(!list.searching(), ChatTest::kWait);
		QCOMPARE(list.rows(), QStringList{ "u1003" });
		list.search(QStringLiteral("nobody at all"));
		QTRY_VERIFY_WITH_TIMEOUT(!list.searching(), ChatTest::kWait);
		QVERIFY(list.rows().isEmpty());
		QVERIFY(!list.noResultLabel()->isHidden());
		list.search(QString());
		QVERIFY(!list.searching());
		QVERIFY(list.noResultLabel()->isHidden());
	}

	void createBoxSendsTheChosenMembersOnce() {
		BoxTest::Window window;
		auto box = new CreateGroupPeerSelectBox(QStringLiteral("u1001_900"), QStringLiteral("Team"), QImage(),
			int(st::boxWideWidth));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto contacts = box->contactList();
		QCOMPARE(contacts->fixedPeers(), QStringList{ "u1001" });
		QCOMPARE(box->titleTexts().second, QStringLiteral("0"));
		QCOMPARE(rowNames(contacts->rows()), (QStringList{ "public", "d1", "u1003" }));

		QSignalSpy selected(contacts, &PeerSelectListView::selectedPeer);
		QSignalSpy unselected(contacts, &PeerSelectListView::unSelectedPeer);
		clickRow(contacts->listView(), 2);
		clickRow(contacts->listView(), 2);
		clickRow(contacts->listView(), 2);
		QCOMPARE(selected.count(), 2);
		QCOMPARE(unselected.count(), 1);
		QCOMPARE(contacts->selectedPeers(), QStringList{ "u1003" });
		QCOMPARE(box->titleTexts().second, QStringLiteral("1"));

		// The search list takes the ticks along and hands its own back.
		type(box->filterField(), QStringLiteral("Bob"));
		const auto filtered = box->filterList();
		QVERIFY(filtered->isVisible());
		QCOMPARE(filtered->selectedPeers(), QStringList{ "u1003" });
		QTRY_COMPARE_WITH_TIMEOUT(filtered->rows(), QStringList{ "u1002" }, ChatTest::kWait);
		clickRow(filtered->listView(), 0);
		QCOMPARE(box->titleTexts().second, QStringLiteral("2"));
		QTest::mouseClick(box->foot()->cancelButton(), Qt::LeftButton);
		QVERIFY(contacts->isVisible());
		QVERIFY(!filtered->isVisible());
		QCOMPARE(contacts->selectedPeers(), (QStringList{ "u1003", "u1002" }));
		QVERIFY(filtered->selectedPeers().isEmpty());

		QSignalSpy created(Xmpp::xmppManager(), &Xmpp::XmppManager::groupCreated);
		QTest::mouseClick(box->foot()->okButton(), Qt::LeftButton);
		QTest::mouseClick(box->foot()->okButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), ChatTest::kWait);
		QTest::qWait(200);
		const auto sent = _server.requests(kCreatePath);
		QCOMPARE(sent.size(), 1);
		const auto payload = compact(sent.at(0).toObject().value("payload"));
		for (const auto &member : { "u1001", "u1003", "u1002" }) {
			QVERIFY2(payload.contains(QLatin1String(member)), qPrintable(payload));
		}
		QCOMPARE(created.count(), 1);
	}

	void failedCreationKeepsTheChoice() {
		_server.setMode(kCreatePath, QStringLiteral("error"));
		BoxTest::Window window;
		auto box = new CreateGroupPeerSelectBox(QStringLiteral("u1001_901"), QStringLiteral("Team"), QImage(),
			int(st::boxWideWidth));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		clickRow(box->contactList()->listView(), 2);
		QTest::mouseClick(box->foot()->okButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<InformBox*>(window.open()->currentBox()), ChatTest::kWait);
		// The message stands over the box, which keeps its choice for another try.
		QVERIFY(window.open()->stackedBoxes().contains(box));
		QVERIFY(box->requestId().isEmpty());
		QCOMPARE(box->contactList()->selectedPeers(), QStringList{ "u1003" });
		_server.setMode(kCreatePath, QStringLiteral("ok"));
	}

	void inviteBoxFixesTheMembers() {
		const auto group = Xmpp::peerData()->group(QStringLiteral("u1001_1"));
		QVERIFY(group);
		BoxTest::Window window;
		auto box = new InviteToGroupPeerSelectBox(QStringLiteral("u1001_1"), int(st::boxWideWidth));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QCOMPARE(box->contactList()->fixedPeers(), group->members());
		QCOMPARE(box->titleTexts().second, QString(lng_group_invite_select_and_total(lt_new_select, "0",
			lt_total_members, QString::number(group->members().size()))));
		QSignalSpy selected(box->contactList(), &PeerSelectListView::selectedPeer);
		clickRow(box->contactList()->listView(), 2);
		QCOMPARE(selected.count(), 0);
		// Nothing ticked: the box stays.
		QTest::mouseClick(box->foot()->okButton(), Qt::LeftButton);
		QVERIFY(!window.open()->hiding());
		QVERIFY(_host.chats.isEmpty());
	}

	void publicListLoadsTheOrganisationPageByPage() {
		PublicUserSelectListView list(nullptr);
		list.resize(400, 500);
		list.show();
		list.setFixedPeers({ "u1001" });
		list.loadFirstPage();
		list.loadFirstPage();
		QVERIFY(list.loading());
		QTRY_VERIFY_WITH_TIMEOUT(!list.loading(), ChatTest::kWait);
		QCOMPARE(_server.requests(kDepartmentPath).size(), 1);
		// The departments, then the users without one; the others wait under their departments.
		QCOMPARE(rowNames(list.visibleRows()), (QStringList{ "d1", "d3", "u1001", "u1003" }));
		QCOMPARE(list.listView()->inner()->rowCount(), 4);

		clickRow(list.listView(), 0);
		QCOMPARE(rowNames(list.visibleRows()), (QStringList{ "d1", "d2", "d3", "u1001", "u1003" }));
		// A department opened for the first time asks for its first page.
		QTRY_VERIFY_WITH_TIMEOUT(!list.loading(), ChatTest::kWait);
		QCOMPARE(_server.requests(kDepartmentPath).size(), 2);
		clickRow(list.listView(), 1);
		QCOMPARE(rowNames(list.visibleRows()), (QStringList{ "d1", "d2", "u1002", "d3", "u1001", "u1003" }));
		// Its users came with the first page: nothing more is asked.
		QTest::qWait(100);
		QCOMPARE(_server.requests(kDepartmentPath).size(), 2);

		QSignalSpy selected(&list, &PublicUserSelectListView::selectedPeer);
		QSignalSpy unselected(&list, &PublicUserSelectListView::unSelectedPeer);
		clickRow(list.listView(), 2);
		QCOMPARE(list.selectedPeers(), QStringList{ "u1002" });
		clickRow(list.listView(), 4); // fixed
		clickRow(list.listView(), 2);
		QCOMPARE(selected.count(), 1);
		QCOMPARE(unselected.count(), 1);
		QVERIFY(list.selectedPeers().isEmpty());

		// Closing a department closes the open ones below it.
		clickRow(list.listView(), 0);
		QCOMPARE(rowNames(list.visibleRows()), (QStringList{ "d1", "d3", "u1001", "u1003" }));
		clickRow(list.listView(), 0);
		QCOMPARE(rowNames(list.visibleRows()), (QStringList{ "d1", "d2", "d3", "u1001", "u1003" }));
	}

	void publicListPageThatFailsCanBeAskedAgain() {
		_server.setMode(kDepartmentPath, QStringLiteral("refuse"), 7, QStringLiteral("busy"));
		PublicUserSelectListView list(nullptr);
		list.resize(400, 500);
		list.show();
		// Another view's page on the same signal is not this list's.
		Xmpp::xmppManager()->queryDepartmentPublicUser(0, 0, 300, QString());
		list.loadFirstPage();
		QTRY_VERIFY_WITH_TIMEOUT(!list.loading() && ChatTest::settled(), ChatTest::kWait);
		QCOMPARE(list.failure(), QStringLiteral("busy"));
		QCOMPARE(rowNames(list.visibleRows()), QStringList{ "tips0" });
		_server.setMode(kDepartmentPath, QStringLiteral("ok"));
		clickRow(list.listView(), 0);
		QTRY_VERIFY_WITH_TIMEOUT(!list.loading(), ChatTest::kWait);
		QVERIFY(list.failure().isEmpty());
		QCOMPARE(rowNames(list.visibleRows()), (QStringList{ "d1", "d3", "u1001", "u1003" }));
	}

	void selectBoxCarriesTheChoiceThroughThePublicList() {
		BoxTest::Window window;
		auto box = new CreateGroupPeerSelectBox(QStringLiteral("u1001_902"), QStringLiteral("Team"), QImage(),
			int(st::boxWideWidth));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		clickRow(box->contactList()->listView(), 2);
		clickRow(box->contactList()->listView(), 0);
		const auto list = box->publicList();
		QVERIFY(list->isVisible());
		QVERIFY(!box->contactList()->isVisible());
		QCOMPARE(box->titleTexts().first, lang(lng_public_user));
		QCOMPARE(list->selectedPeers(), QStringList{ "u1003" });
		QTRY_VERIFY_WITH_TIMEOUT(!list->loading(), ChatTest::kWait);
		clickRow(list->listView(), 1); // d3 opens empty; then the root's users follow
		QCOMPARE(rowNames(list->visibleRows()).mid(2), (QStringList{ "u1001", "u1003" }));
		QTRY_VERIFY_WITH_TIMEOUT(!list->loading(), ChatTest::kWait);
		clickRow(list->listView(), 2); // the signed-in user is fixed
		QCOMPARE(list->selectedPeers(), QStringList{ "u1003" });
		QTest::mouseClick(box->foot()->cancelButton(), Qt::LeftButton);
		QVERIFY(box->contactList()->isVisible());
		QVERIFY(!list->isVisible());
		QCOMPARE(box->contactList()->selectedPeers(), QStringList{ "u1003" });
		QCOMPARE(box->titleTexts().second, QStringLiteral("1"));
		box->onClose();
	}

	void inviteBoxOfAnUnknownGroupCloses() {
		BoxTest::Window window;
		window.layer->showBox(new InviteToGroupPeerSelectBox(QStringLiteral("u1001_404"), int(st::boxWideWidth)), true);
		QTRY_VERIFY(window.open()->hiding());
	}

	void participantBoxChecksEachUserOnce() {
		const auto group = Xmpp::peerData()->group(QStringLiteral("u1001_1"));
		QVERIFY(group);
		BoxTest::Window window;
		auto box = new ContactsBox(QStringLiteral("u1001_1700000000000"), QString(), QImage(), 4, group);
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto inner = box->inner();
		// The members without the signed-in user, by name.
		QCOMPARE(inner->memberRows(), (QStringList{ "u1002", "u1003" }));
		QVERIFY(box->createButton()->isHidden());

		const auto rowY = [&](int index) { return index * inner->rowHeight() + inner->rowHeight() / 2; };
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(40, rowY(0)));
		QCOMPARE(inner->chosenCount(), 1);
		QVERIFY(!box->createButton()->isHidden());

		// One letter asks the server nothing; two do, once the typing pauses.
		QTest::keyClicks(box->filterField()->editor(), QStringLiteral("C"));
		QTest::qWait(1200);
		QVERIFY(_server.requests(kSearchPath).isEmpty());
		QTest::keyClicks(box->filterField()->editor(), QStringLiteral("a"));
		QCOMPARE(inner->memberRows(), QStringList{ "u1003" });
		QTRY_COMPARE_WITH_TIMEOUT(inner->serverRows(), QStringList{ "u1003" }, ChatTest::kWait);
		QCOMPARE(_server.requests(kSearchPath).size(), 1);
		// The user found wears the chat list's face: the name starts where a chat row's does, not
		// where the member rows above put theirs.
		const auto shot = inner->grab().toImage();
		const auto ratio = shot.devicePixelRatio();
		const auto foundTop = inner->memberRows().size() * inner->rowHeight() + int(st::searchedBarHeight);
		const auto inkFrom = [&](int top, int height) {
			for (auto x = 60; x < 120; ++x) {
				for (auto y = top; y < top + height; ++y) {
					if (shot.pixelColor(int(x * ratio), int(y * ratio)).lightness() < 160) {
						return x;
					}
				}
			}
			return -1;
		};
		const auto chatNameLeft = int(st::dlgPaddingHor) + int(st::dlgPhotoSize) + int(st::dlgPhotoPadding);
		const auto foundInk = inkFrom(foundTop + int(st::dlgPaddingVer), st::msgNameFont->height);
		QVERIFY2(foundInk >= chatNameLeft && foundInk < chatNameLeft + 4, qPrintable(QString::number(foundInk)));
		const auto memberInk = inkFrom(int(st::contactsPadding.top()), inner->rowHeight() - 2 * int(st::contactsPadding.top()));
		QVERIFY2(memberInk >= int(st::contactsPadding.left()) * 2 + int(st::contactsPhotoSize), qPrintable(QString::number(memberInk)));

		// Enter checks the selected member; the same user found by the search is the same check.
		QTest::keyClick(box->filterField()->editor(), Qt::Key_Return);
		QCOMPARE(inner->chosenCount(), 2);
		QTest::keyClick(box->filterField()->editor(), Qt::Key_Down);
		QCOMPARE(inner->selectedServer(), 0);
		QTest::keyClick(box->filterField()->editor(), Qt::Key_Return);
		QCOMPARE(inner->chosenCount(), 1);
		QTest::keyClick(box->filterField()->editor(), Qt::Key_Return);
		QCOMPARE(inner->chosenIds(), (QStringList{ "u1002", "u1003" }));

		// Back to a text answered before: the cached answer shows without a request.
		box->onFilterCancel();
		QTest::keyClicks(box->filterField()->editor(), QStringLiteral("Ca"));
		QCOMPARE(inner->serverRows(), QStringList{ "u1003" });
		QTest::qWait(1200);
		QCOMPARE(_server.requests(kSearchPath).size(), 1);

		QTest::mouseClick(box->createButton(), Qt::LeftButton);
		QVERIFY(window.open()->hiding());
		QCOMPARE(_host.meetings.size(), 1);
		QCOMPARE(_host.meetings[0].members, (QStringList{ "u1001", "u1002", "u1003" }));
		QCOMPARE(_host.meetings[0].group, QStringLiteral("u1001_1"));
	}

	// A member whose department does not leave room keeps his own name: the department gives way.
	void participantNamesKeepThePerson() {
		Xmpp::User user(QStringLiteral("u1098"));
		user.setSaving(false);
		user.setNickname(QStringLiteral("Eve"));
		user.setDepartmentGroup(QStringLiteral("Laboratory of very long department group names"));
		QVERIFY(Xmpp::peerData()->addOrUpdateUser(&user, false));
		Xmpp::Group group(QStringLiteral("u1001_990"));
		group.setSaving(false);
		group.setNickname(QStringLiteral("Lab"));
		group.setOwner(Xmpp::self());
		group.setMembers({ Xmpp::self(), QStringLiteral("u1098") });
		const auto stored = Xmpp::peerData()->addOrUpdateGroup(&group, false);
		QVERIFY(stored);
		ContactsInner inner(4, stored);
		QCOMPARE(inner.memberRows(), QStringList{ "u1098" });
		const auto full = inner.shownName(QStringLiteral("u1098"), 10000, st::contactsNameFont);
		QVERIFY2(full.startsWith(QStringLiteral("Laboratory")) && full.endsWith(QStringLiteral("Eve")), qPrintable(full));
		const auto narrow = inner.shownName(QStringLiteral("u1098"), 160, st::contactsNameFont);
		QVERIFY2(narrow.endsWith(QStringLiteral("Eve")) && narrow.size() < full.size(), qPrintable(narrow));
	}

	// A person's row in the member, peer, contact-tree and organisation lists, the department (or the
	// duty and group) with the name, narrow and wide, with and without the "not added" suffix: every
	// line drawn with at most one ellipsis, and where the department leads the name, the person's own
	// name kept.
	void listRowNames_data() {
		QTest::addColumn<QString>("list");
		QTest::addColumn<int>("name");
		QTest::addColumn<int>("width");
		const auto &names = GuiTest::rowNameCases();
		for (const auto list : { "members", "peers", "contact tree", "contact tree, not added", "organisation" }) {
			for (auto i = 0; i != int(names.size()); ++i) {
				for (const auto width : { 260, 400 }) {
					QTest::addRow("%s, %s, %d wide", list, names[i].tag, width) << QString::fromLatin1(list) << i << width;
				}
			}
		}
	}
	void listRowNames() {
		QFETCH(QString, list);
		QFETCH(int, name);
		QFETCH(int, width);
		const auto &names = GuiTest::rowNameCases()[name];
		const auto id = QStringLiteral("u1098");
		Xmpp::User user(id);
		user.setSaving(false);
		QVERIFY(Xmpp::peerData()->addOrUpdateUser(&user, false));
		// Set on the stored record: an update keeps the fields it leaves empty.
		const auto stored = Xmpp::peerData()->user(id);
		QVERIFY(stored && !Xmpp::peerData()->isContact(id));
		stored->setNickname(QString::fromUtf8(names.nickname));
		stored->setDuty(QStringLiteral("Receptionist"));
		stored->setDepartmentGroup(names.joinedGroup());

		const auto &padding = st::contactsPadding;
		const auto checkArea = 2 * int(st::contactsCheckPosition.x()) + st::contactsCheckIcon.width() / qMax(cIntRetinaFactor(), 1);
		// The width the name is drawn in where the department leads it; INT_MAX where the rows show no department.
		auto nameWidth = width - (padding.left() + int(st::contactsPhotoSize) + padding.left()) - padding.right() - checkArea - 20;
		std::unique_ptr<GuiTest::DrawnText> drawn;
		const auto paintRow = [&](int height, const std::function<void(Painter &)> &paint) {
			drawn = std::make_unique<GuiTest::DrawnText>(QSize(width, height));
			Painter p(drawn.get());
			paint(p);
		};
		Xmpp::Group group(QStringLiteral("u1001_991"));
		group.setSaving(false);
		group.setOwner(Xmpp::self());
		group.setMembers({ Xmpp::self(), id });
		if (list == QLatin1String("members")) {
			ContactsInner inner(4, Xmpp::peerData()->addOrUpdateGroup(&group, false));
			inner.resize(width, inner.height());
			QCOMPARE(inner.memberRows(), QStringList{ id });
			drawn = GuiTest::DrawnText::of(&inner);
		} else if (list == QLatin1String("peers")) {
			const auto height = int(padding.top() + st::contactsPhotoSize + padding.bottom());
			paintRow(height, [&](Painter &p) { paintPeerRow(p, stored, width, height, false); });
		} else if (list.startsWith(QLatin1String("contact tree"))) {
			OCContactItem contact(id, 0);
			OCPaintOptions options;
			options.notAddedTip = list.endsWith(QLatin1String("not added"));
			ListViewRow row;
			row.setWidth(width);
			row.setHeight(int(st::publicPeerBoxPeerHeight));
			paintRow(row.height(), [&](Painter &p) { contact.paint(p, 0, QPoint(-1, -1), row, options); });
			nameWidth = INT_MAX;
		} else {
			OrganizationInnerPeer peer(id, [](const QString &name) { return Xmpp::peerData()->peer(name); });
			ListViewRow row;
			row.setWidth(width);
			row.setHeight(int(st::publicPeerBoxPeerHeight));
			paintRow(row.height(), [&](Painter &p) { peer.paint(p, 0, QPoint(-1, -1), row, false, QColor(), true); });
			nameWidth = INT_MAX;
		}
		const auto lines = drawn->lines();
		QVERIFY2(!lines.isEmpty(), "nothing drawn");
		for (const auto &line : lines) {
			const auto fault = GuiTest::rowNameFault(line, names, line == lines.front() ? nameWidth : INT_MAX,
				st::contactsNameFont->width(QStringLiteral("...") + QString::fromUtf8(names.nickname)));
			QVERIFY2(fault.isEmpty(), qPrintable(fault));
		}
	}

	void joinBoxSendsTheTrimmedComment() {
		const auto group = Xmpp::peerData()->group(QStringLiteral("u1001_1"));
		BoxTest::Window window;
		auto box = new JoinGroupBox(group);
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QTest::keyClicks(box->commentField()->editor(), QString(16, 'x'));
		QTest::mouseClick(box->submitButton(), Qt::LeftButton);
		QCOMPARE(box->errorText(), lang(lng_comments_limited_fifteen_chars));
		QTest::qWait(100);
		QVERIFY(_server.requests(kJoinPath).isEmpty());

		box->commentField()->setText(QStringLiteral("  ") + QString(15, 'y') + QStringLiteral(" "));
		QTest::keyClick(box->commentField()->editor(), Qt::Key_Return);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), ChatTest::kWait);
		const auto sent = _server.requests(kJoinPath);
		QCOMPARE(sent.size(), 1);
		const auto payload = compact(sent.at(0).toObject().value("payload"));
		QVERIFY2(payload.contains(QString(15, 'y')) && !payload.contains(QString(15, 'y') + ' '), qPrintable(payload));
		// The sent applications are read again.
		QTRY_VERIFY_WITH_TIMEOUT(!_server.requests(kRecordsPath).isEmpty(), ChatTest::kWait);
	}

	void joinBoxShowsTheRefusal_data() {
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("error");
		QTest::newRow("refused") << "error" << "group is closed";
		QTest::newRow("no answer") << "stall" << QString(lang(lng_pexi_passcode_service_unavailable));
	}
	void joinBoxShowsTheRefusal() {
		QFETCH(QString, mode);
		QFETCH(QString, error);
		auto &requests = Xmpp::xmppManager()->iqRequestManager();
		const auto tick = requests.tickInterval();
		requests.setTickInterval(5);
		_server.setMode(kJoinPath, mode, 5, QStringLiteral("group is closed"));
		BoxTest::Window window;
		auto box = new JoinGroupBox(Xmpp::peerData()->group(QStringLiteral("u1001_1")));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		box->onSubmit();
		QTRY_COMPARE_WITH_TIMEOUT(box->errorText(), error, ChatTest::kWait);
		QVERIFY(!window.open()->hiding());

		// Closed while the next application waits: its answer finds nothing.
		box->onSubmit();
		box->onClose();
		BoxTest::settle();
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_server.setMode(kJoinPath, QStringLiteral("ok"));
		requests.setTickInterval(tick);
	}

	void subscribeBoxClosesWhenSent() {
		BoxTest::Window window;
		auto box = new SubscribeUserBox(Xmpp::peerData()->user(QStringLiteral("u1002")));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QTest::keyClicks(box->commentField()->editor(), QStringLiteral("hi"));
		QTest::mouseClick(box->submitButton(), Qt::LeftButton);
		QVERIFY(box->errorText().isEmpty());
		QVERIFY(window.open()->hiding());
	}

	void departmentTreeFollowsTheTable() {
		OrganizationListView view(nullptr);
		view.resize(400, 400);
		view.show();
		QTRY_COMPARE_WITH_TIMEOUT(view.visibleIds(), (QVector<quint64>{ 1, 3 }), ChatTest::kWait);
		const auto row = view.listView()->row(0);
		const auto triangle = QPoint(5 + int(st::organizationSpreadIconSize) / 2, row->top() + row->height() / 2);
		clickAt(view.listView(), triangle);
		QCOMPARE(view.visibleIds(), (QVector<quint64>{ 1, 2, 3 }));
		QCOMPARE(view.selectedId(), quint64(0));
		clickRow(view.listView(), 1);
		QCOMPARE(view.selectedId(), quint64(2));
		QCOMPARE(view.pathOf(view.selectedItem()), QStringLiteral("Head office - Research"));

		// A new table: what went is gone, what was open and selected stays.
		DepartmentManager::instance()->loadFromJson(
			QJsonDocument(QJsonArray{ kDepartments[0], kDepartments[1] }).toJson());
		QCOMPARE(view.visibleIds(), (QVector<quint64>{ 1, 2 }));
		QCOMPARE(view.listView()->inner()->rowCount(), 2);
		QCOMPARE(view.selectedId(), quint64(2));
		DepartmentManager::instance()->loadFromJson(QJsonDocument(kDepartments).toJson());
	}

	void departmentBoxSavesTheChoice() {
		QVector<std::tuple<quint64, QString, QString>> chosen;
		const auto callback = [&](quint64 id, QString name, QString path) { chosen.append({ id, name, path }); };
		BoxTest::Window window;
		auto box = new OrganizationListBox(callback, 1, int(st::boxWideWidth));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto tree = box->tree();
		QTRY_VERIFY_WITH_TIMEOUT(tree->visibleIds().size() == 2, ChatTest::kWait);
		tree->expandNode(1);
		clickRow(tree->listView(), 1);

		_server.setMode(kUserPublicPath, QStringLiteral("refuse"), 9, QStringLiteral("not now"));
		QTest::mouseClick(box->foot()->okButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(box->errorText(), QStringLiteral("not now"), ChatTest::kWait);
		QVERIFY(chosen.isEmpty());
		QVERIFY(!window.open()->hiding());

		_server.setMode(kUserPublicPath, QStringLiteral("ok"));
		QTest::mouseClick(box->foot()->okButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), ChatTest::kWait);
		QCOMPARE(chosen.size(), 1);
		QCOMPARE(chosen[0], std::make_tuple(quint64(2), QStringLiteral("Research"), QStringLiteral("Head office - Research")));
		QCOMPARE(_server.requests(kUserPublicPath).size(), 2);
	}

	void departmentBoxWithoutAChoiceSendsNothing() {
		auto called = 0;
		BoxTest::Window window;
		auto box = new OrganizationListBox([&](quint64, QString, QString) { ++called; }, 1, int(st::boxWideWidth));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QTest::mouseClick(box->foot()->okButton(), Qt::LeftButton);
		QVERIFY(window.open()->hiding());
		QTest::qWait(100);
		QVERIFY(_server.requests(kUserPublicPath).isEmpty());
		QCOMPARE(called, 0);
	}

	void departmentGroupBoxLimitsTheText() {
		QStringList accepted;
		BoxTest::Window window;
		auto box = new SetDepartmentGroupBox(QStringLiteral("Old"), [&](QString group) { accepted.append(group); });
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QCOMPARE(box->field()->lastText(), QStringLiteral("Old"));
		box->field()->setText(QString(49, 'g'));
		QTest::mouseClick(box->okButton(), Qt::LeftButton);
		QCOMPARE(box->errorText(), lang(lng_department_setting_too_long));
		QTest::keyClicks(box->field()->editor(), QStringLiteral("x"));
		QVERIFY(box->errorText().isEmpty());

		_server.setMode(kUserPublicPath, QStringLiteral("refuse"), 9, QStringLiteral("not now"));
		box->field()->setText(QStringLiteral(" Platform "));
		QTest::mouseClick(box->okButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(box->errorText(), QStringLiteral("not now"), ChatTest::kWait);
		_server.setMode(kUserPublicPath, QStringLiteral("ok"));
		box->field()->setText(QStringLiteral(" ") + QString(48, 'p') + QStringLiteral(" "));
		QTest::mouseClick(box->okButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), ChatTest::kWait);
		QCOMPARE(accepted, QStringList{ QString(48, 'p') });
	}

	void requestsBoxAnswersTheSelectedRequests() {
		const auto session = Xmpp::xmppManager();
		session->groups().addPendingSubscription(QStringLiteral("u1002"), QString());
		BoxTest::Window window;
		auto box = new ApplicationInformBox();
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto inner = box->inner();
		QCOMPARE(inner->rows(), QStringList{ "u1002" });
		const auto rowY = [&](int index) { return index * inner->rowHeight() + inner->rowHeight() / 2; };
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(40, rowY(0)));
		QCOMPARE(box->selection(), QStringList{ "u1002" });
		QVERIFY(inner->profileLink()->isVisible());

		// A new request rebuilds the rows; what was selected and is still there stays selected.
		session->groups().addPendingSubscription(QStringLiteral("u1003"), QStringLiteral("<b>let me in</b>"));
		QCOMPARE(inner->rows(), (QStringList{ "u1002", "u1003" }));
		QCOMPARE(box->selection(), QStringList{ "u1002" });
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(40, rowY(0)));
		QVERIFY(box->selection().isEmpty());
		QTest::mouseClick(box->selectAllButton(), Qt::LeftButton);
		QCOMPARE(box->selection(), (QStringList{ "u1002", "u1003" }));

		QTest::mouseClick(box->acceptButton(), Qt::LeftButton);
		const auto tips = qobject_cast<TipsMessageBox*>(window.open()->currentBox());
		QVERIFY(tips);
		const auto summary = tips->text().sourceText();
		// One indented line per user (the layout shows the tab as a blank).
		const auto lines = summary.split(QLatin1Char('\n'));
		QVERIFY2(lines.size() >= 3 && lines[1] != lines[1].trimmed() && lines[1].trimmed() == QStringLiteral("Bob"),
			qPrintable(summary));
		QVERIFY(summary.contains(QStringLiteral("Carol")));
		QVERIFY(!session->hasPendingSubscription(QStringLiteral("u1002")));
	}

	// The public account box of the title bar.

	void publicAccountBoxPicksUsersForFriendRequests() {
		_server.control({ { "action", "organisation" }, { "members", QJsonObject{ { "0", 2 }, { "3", 1 } } } });
		BoxTest::Window window;
		const auto box = openPublicBox(window);
		const auto inner = box->inner();
		QCOMPARE(box->titleText(), lang(lng_public_user));
		QVERIFY(!inner->pages().loading());
		// The switch, the departments, then the users without one.
		QCOMPARE(rowNames(inner->pages().rows().visible()), (QStringList{ "switch", "d1", "d3", "o0_0", "o0_1" }));
		QCOMPARE(box->titleAddition(),
			lng_box_title_members(lt_count, double(DepartmentManager::instance()->totalCount() + 2)));
		QVERIFY(box->footer()->isVisible());

		const auto list = inner->listView();
		// The mouse over a user shows its Profile link.
		inner->mouseEventItemIndex(list, 3, ListViewDelegate::MouseEventTypeMove);
		QVERIFY(inner->detailsButton()->isVisible());
		inner->mouseEventItemIndex(list, 1, ListViewDelegate::MouseEventTypeMove);
		QVERIFY(!inner->detailsButton()->isVisible());
		clickRow(list, 3);
		QCOMPARE(inner->selection(), QStringList{ "o0_0" });
		clickRow(list, 3);
		QVERIFY(inner->selection().isEmpty());
		// Opening a department shows its users above its sub-departments; closing drops their picks.
		clickRow(list, 2);
		QTRY_VERIFY_WITH_TIMEOUT(!inner->pages().loading(), ChatTest::kWait);
		QCOMPARE(rowNames(inner->pages().rows().visible()), (QStringList{ "switch", "d1", "d3", "o3_0", "o0_0", "o0_1" }));
		clickRow(list, 3);
		clickRow(list, 4);
		QCOMPARE(inner->selection(), (QStringList{ "o3_0", "o0_0" }));
		clickRow(list, 2);
		QCOMPARE(inner->selection(), QStringList{ "o0_0" });

		// Select All takes every user shown, a second time none; a hand-made choice is replaced.
		QTest::mouseClick(box->footer()->selectAllButton(), Qt::LeftButton);
		QCOMPARE(inner->selection(), (QStringList{ "o0_0", "o0_1" }));
		QTest::mouseClick(box->footer()->selectAllButton(), Qt::LeftButton);
		QVERIFY(inner->selection().isEmpty());
		QTest::mouseClick(box->footer()->selectAllButton(), Qt::LeftButton);

		_server.clearRecords();
		QTest::mouseClick(box->footer()->addFriendsButton(), Qt::LeftButton);
		// The summary stands over the box, which keeps its list and choice.
		const auto summary = qobject_cast<TipsMessageBox*>(window.open()->currentBox());
		QVERIFY(summary);
		QVERIFY(window.open()->stackedBoxes().contains(box));
		QVERIFY(summary->text().originalText().contains(QStringLiteral("Member 0-1")));
		QTRY_COMPARE_WITH_TIMEOUT(sentPresences(_server, "subscribe"), (QStringList{ "o0_0", "o0_1" }), ChatTest::kWait);
		QCOMPARE(inner->selection(), (QStringList{ "o0_0", "o0_1" }));
		summary->onClose();
		BoxTest::finishFade(window);

		// The hovered user's Profile link opens the profile and closes the box.
		inner->mouseEventItemIndex(list, 4, ListViewDelegate::MouseEventTypeMove);
		QVERIFY(inner->detailsButton()->isVisible());
		QTest::mouseClick(inner->detailsButton(), Qt::LeftButton);
		QCOMPARE(_host.profiles, QStringList{ "o0_1" });
		QTRY_VERIFY(!window.open() || window.open()->hiding());
		_server.control({ { "action", "organisation" } });
	}

	void publicAccountBoxSwitchesToGroups() {
		BoxTest::Window window;
		const auto box = openPublicBox(window);
		const auto inner = box->inner();
		QVERIFY(!inner->pages().loading());
		_server.setMode(kGroupsPath, QStringLiteral("refuse"), 7, QStringLiteral("busy"));
		clickRow(inner->listView(), 0);
		QCOMPARE(inner->type(), int(OrganizationPeerInnerTypeGroup));
		QCOMPARE(box->titleText(), lang(lng_public_group));
		QVERIFY(!box->footer()->isVisible());
		// A refused page can be asked again from its status row.
		QTRY_VERIFY_WITH_TIMEOUT(!inner->groupsLoading() && ChatTest::settled(), ChatTest::kWait);
		QVERIFY(inner->moreGroups());
		QCOMPARE(inner->groupKeys().size(), 2);
		_server.setMode(kGroupsPath, QStringLiteral("ok"));
		clickRow(inner->listView(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(!inner->groupsLoading() && inner->groupKeys().contains("u1001_1"), ChatTest::kWait);
		const auto pages = _server.requests(kGroupsPath);
		QCOMPARE(pages.size(), 2);
		QCOMPARE(field(pages.at(1), "index"), 1);
		QCOMPARE(inner->groupKeys().last(), OrganizationInnerTips::OrganizationInnerTipsSymbols);
		QVERIFY(!inner->moreGroups());
		QCOMPARE(box->titleAddition(), lng_box_title_groups(lt_count, double(inner->groupTotal())));

		// Back and forth again asks nothing more; the user face comes back as it was.
		clickRow(inner->listView(), 0);
		QCOMPARE(inner->type(), int(OrganizationPeerInnerTypeContact));
		QVERIFY(box->footer()->isVisible());
		QCOMPARE(inner->listView()->inner()->rowCount(), inner->pages().rows().visible().size());
		clickRow(inner->listView(), 0);
		QTest::qWait(100);
		QCOMPARE(_server.requests(kGroupsPath).size(), 2);

		// A group opens its profile.
		clickRow(inner->listView(), inner->groupKeys().indexOf("u1001_1"));
		QCOMPARE(_host.profiles, QStringList{ "u1001_1" });
	}

	void publicAccountBoxSearchesFromTwoCharacters_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<bool>("enter");
		QTest::addColumn<QString>("searched");
		QTest::newRow("one character waits") << "B" << false << "";
		QTest::newRow("two characters search") << "Bo" << false << "Bo";
		QTest::newRow("enter searches one") << "B" << true << "B";
		QTest::newRow("spaces are trimmed") << " Bob " << false << "Bob";
	}
	void publicAccountBoxSearchesFromTwoCharacters() {
		QFETCH(QString, typed);
		QFETCH(bool, enter);
		QFETCH(QString, searched);
		BoxTest::Window window;
		const auto box = openPublicBox(window);
		const auto inner = box->inner();
		QVERIFY(!inner->pages().loading());
		const auto tree = rowNames(inner->pages().rows().visible());
		type(box->filterField(), typed);
		if (enter) {
			QTest::keyClick(box->filterField()->editor(), Qt::Key_Return);
		}
		QTest::qWait(OrganizationPeerInner::kSearchDelay + 200);
		QTRY_VERIFY_WITH_TIMEOUT(!inner->pages().searching(), ChatTest::kWait);
		const auto sent = _server.requests(kSearchPath);
		QCOMPARE(sent.size(), searched.isEmpty() ? 0 : 1);
		QCOMPARE(inner->filter(), searched);
		if (searched.startsWith("Bo")) {
			QCOMPARE(inner->pages().found(), QStringList{ "u1002" });
		}
		// Clearing the filter shows the tree as it was.
		QTest::mouseClick(box->filterCancel(), Qt::LeftButton);
		QVERIFY(inner->filter().isEmpty());
		QCOMPARE(rowNames(inner->pages().rows().visible()), tree);
		QCOMPARE(inner->listView()->inner()->rowCount(), tree.size());
	}

	void publicAccountBoxWithAutomaticFriendsOpensProfiles() {
		Xmpp::server()->autoAddFriend = true;
		BoxTest::Window window;
		const auto box = openPublicBox(window);
		QVERIFY(!box->footer()->isVisible());
		const auto inner = box->inner();
		QVERIFY(!inner->pages().loading());
		const auto rows = rowNames(inner->pages().rows().visible());
		const auto at = rows.indexOf("u1003");
		QVERIFY(at > 0);
		inner->mouseEventItemIndex(inner->listView(), at, ListViewDelegate::MouseEventTypeMove);
		QVERIFY(!inner->detailsButton()->isVisible());
		clickRow(inner->listView(), at);
		QVERIFY(inner->selection().isEmpty());
		QCOMPARE(_host.profiles, QStringList{ "u1003" });
		QTRY_VERIFY(!window.open() || window.open()->hiding());
		Xmpp::server()->autoAddFriend = false;
	}

	// Who read a group message.

	// The user list pages through the organisation as it is scrolled, 30 at a time, and stops at
	// the end; a filter searches the server and its clearing brings the full list back unasked.
	void publicPeerListsPageAndSearch() {
		_server.control({ { "action", "organisation" }, { "members", QJsonObject{ { "0", 70 } } } });
		BoxTest::Window window(QSize(800, 900));
		const auto box = openPeerBox(window, new publicPeerScanBox());
		const auto users = box->userList();
		QCOMPARE(users->totalCount(), 70);
		const auto area = box->findChildren<ScrollArea*>().value(0);
		QVERIFY(area);
		for (auto i = 0; i != 6 && users->fullNames().size() < 70; ++i) {
			QVERIFY(QTest::qWaitFor([&] { return !users->loadingPage(); }, ChatTest::kWait));
			area->scrollToY(users->height());
			QTest::qWait(50);
		}
		QCOMPARE(users->fullNames().size(), 70);
		QCOMPARE(users->fullNames().mid(30, 2), (QStringList{ "o0_30", "o0_31" }));
		area->scrollToY(users->height());
		QTest::qWait(200);
		QCOMPARE(pageOffsets(_server, kSearchPath), (QList<int>{ 0, 30, 60 }));

		_server.clearRecords();
		type(box->filterField(), QStringLiteral("Member 0-6"));
		QVERIFY(box->filterCancel()->isVisible());
		QTRY_COMPARE_WITH_TIMEOUT(users->searchNames().size(), 11, ChatTest::kWait);
		QCOMPARE(users->totalCount(), 11);
		QCOMPARE(_server.requests(kSearchPath).size(), 1);
		QCOMPARE(field(_server.requests(kSearchPath).at(0), "len"), publicPeerBoxInner::kSearchLimit);
		// A record picked in the search is the same record in the full list.
		QVERIFY(users->record(QStringLiteral("o0_6")) == users->peers().value(0));
		QTest::mouseClick(box->filterCancel(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(users->filter().isEmpty(), ChatTest::kWait);
		QCOMPARE(users->fullNames().size(), 70);
		QCOMPARE(_server.requests(kSearchPath).size(), 1);

		// The top row shows the groups, asked from the server's first index.
		_server.clearRecords();
		QMouseEvent move(QEvent::MouseMove, QPoint(60, 10), users->mapToGlobal(QPoint(60, 10)), Qt::NoButton,
			Qt::NoButton, Qt::NoModifier);
		QApplication::sendEvent(users, &move);
		QTest::mouseClick(users, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
		QVERIFY(!box->showingUsers());
		// Groups made by earlier cases are listed too.
		QTRY_VERIFY_WITH_TIMEOUT(box->groupList()->fullNames().contains("u1001_1"), ChatTest::kWait);
		QCOMPARE(pageOffsets(_server, kGroupsPath), QList<int>{ 1 });
		const auto group = box->groupList()->record(QStringLiteral("u1001_1"));
		QVERIFY(group->isGroup() && group->isContact);
		QCOMPARE(group->memberCount, 3);

		// A group chosen opens its profile and closes the box.
		clickRecord(box->groupList(), box->groupList()->fullNames().indexOf("u1001_1"));
		QCOMPARE(_host.profiles, QStringList{ "u1001_1" });
		QVERIFY(window.open()->hiding());
	}

	// A total the server counts past the int range neither wraps to a negative or small count in
	// the title nor ends the list early; the list still ends at the server's last page.
	void publicPeerListTotalPastTheIntRange_data() {
		QTest::addColumn<double>("total");
		QTest::addColumn<int>("shown");
		QTest::newRow("past 2^31") << 3e9 << INT_MAX;
		QTest::newRow("past 2^32") << 4294967297.0 << INT_MAX;
		QTest::newRow("2^63") << 9223372036854775808.0 << INT_MAX;
	}
	void publicPeerListTotalPastTheIntRange() {
		QFETCH(double, total);
		_server.control({ { "action", "organisation" }, { "members", QJsonObject{ { "0", 3 } } }, { "total", total } });
		const auto restore = qScopeGuard([&] { _server.control({ { "action", "organisation" } }); });
		BoxTest::Window window(QSize(800, 900));
		const auto box = openPeerBox(window, new publicPeerScanBox());
		const auto users = box->userList();
		QTEST(users->totalCount(), "shown");
		QTRY_VERIFY_WITH_TIMEOUT(!users->loadingPage(), ChatTest::kWait);
		QCOMPARE(users->fullNames().size(), 3);
		// The short page did not end the list by the count; the next, empty one does.
		QTRY_COMPARE_WITH_TIMEOUT(pageOffsets(_server, kSearchPath), (QList<int>{ 0, 30 }), ChatTest::kWait);
		QTest::qWait(200);
		QCOMPARE(pageOffsets(_server, kSearchPath), (QList<int>{ 0, 30 }));
	}

	// A page the server refuses is not skipped: the list offers it again and the next try fills it.
	void publicPeerListPageThatFailsIsAskedAgain() {
		_server.control({ { "action", "organisation" }, { "members", QJsonObject{ { "0", 3 } } } });
		_server.setMode(kSearchPath, QStringLiteral("refuse"));
		BoxTest::Window window;
		const auto box = new publicPeerScanBox();
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto users = box->userList();
		QTRY_VERIFY_WITH_TIMEOUT(users->pageFailed(), ChatTest::kWait);
		QVERIFY(!users->loadingPage());
		QCOMPARE(users->messageText(), lang(lng_public_load_more));
		QTest::qWait(200);
		QCOMPARE(pageOffsets(_server, kSearchPath), QList<int>{ 0 });
		_server.setMode(kSearchPath, QStringLiteral("ok"));
		QTest::mouseClick(users, Qt::LeftButton, Qt::NoModifier, QPoint(60, users->topRowHeight() + 20));
		QTRY_COMPARE_WITH_TIMEOUT(users->fullNames(), (QStringList{ "o0_0", "o0_1", "o0_2" }), ChatTest::kWait);
		QCOMPARE(pageOffsets(_server, kSearchPath), (QList<int>{ 0, 0 }));
		QVERIFY(users->messageText().isEmpty());
	}

	// Users handed over and the signed-in user are fixed; the ticks of the box are counted once and
	// one creation goes out however often Create is pressed; a failure keeps the choice.
	void publicSelectBoxCreatesTheGroupOnce() {
		_server.control({ { "action", "organisation" }, { "members", QJsonObject{ { "0", QJsonArray{ "u1001", "u1002", "u1003", "u1004" } } } } });
		BoxTest::Window window;
		const auto box = new publicUserSelectBox(publicUserSelectBox::CreateMode);
		box->setSelected({ "u1002" });
		box->setCreationName(QStringLiteral("u1001_950"));
		box->setCreationSubject(QStringLiteral("Public team"));
		openPeerBox(window, box);
		const auto users = box->userList();
		QCOMPARE(users->fullNames(), (QStringList{ "u1001", "u1002", "u1003", "u1004" }));
		QVERIFY(users->record("u1001")->chosen && users->record("u1002")->chosen);
		clickRecord(users, 0);
		clickRecord(users, 1);
		QVERIFY(box->checkedIds().isEmpty());
		clickRecord(users, 2);
		clickRecord(users, 3);
		clickRecord(users, 3);
		clickRecord(users, 3);
		QCOMPARE(box->checkedIds(), (QStringList{ "u1003", "u1004" }));
		QCOMPARE(box->selectedCount(), 3);
		// The disabled top row does not lead to the groups.
		QTest::mouseClick(users, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
		QVERIFY(box->showingUsers());

		_server.setMode(kCreatePath, QStringLiteral("error"));
		QTest::mouseClick(box->actionButton(), Qt::LeftButton);
		QTest::mouseClick(box->actionButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<InformBox*>(window.open()->currentBox()), ChatTest::kWait);
		QVERIFY(window.open()->stackedBoxes().contains(box));
		QCOMPARE(_server.requests(kCreatePath).size(), 1);
		QCOMPARE(box->checkedIds(), (QStringList{ "u1003", "u1004" }));
		QVERIFY(users->record("u1003")->checked);
		qobject_cast<AbstractBox*>(window.open()->currentBox())->onClose();
		BoxTest::finishFade(window);

		_server.setMode(kCreatePath, QStringLiteral("ok"));
		QTest::mouseClick(box->actionButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(window.open()->hiding(), ChatTest::kWait);
		const auto sent = _server.requests(kCreatePath);
		QCOMPARE(sent.size(), 2);
		auto members = sent.at(1).toObject().value("payload").toObject().value("members").toVariant().toStringList();
		members.sort();
		QCOMPARE(members, (QStringList{ "u1001", "u1002", "u1003", "u1004" }));
	}

	// The invitation highlights the members, sends only the users not yet in the group and opens
	// its chat; with nothing picked the box stays.
	void publicSelectBoxInvitesOnlyNewMembers() {
		_server.control({ { "action", "organisation" }, { "members", QJsonObject{ { "0", QJsonArray{ "u1002", "u1004" } } } } });
		const auto group = Xmpp::peerData()->group(QStringLiteral("u1001_1"));
		QVERIFY(group);
		BoxTest::Window window;
		const auto box = new publicUserSelectBox(publicUserSelectBox::InviteMode);
		box->setCreationName(QStringLiteral("u1001_1"));
		box->setGroup(group);
		openPeerBox(window, box);
		QTest::mouseClick(box->actionButton(), Qt::LeftButton);
		QVERIFY(!window.open()->hiding());
		clickRecord(box->userList(), 0);
		clickRecord(box->userList(), 1);
		QCOMPARE(box->checkedIds(), (QStringList{ "u1002", "u1004" }));
		QTest::mouseClick(box->actionButton(), Qt::LeftButton);
		QVERIFY(window.open()->hiding());
		QCOMPARE(_host.chats, QStringList{ "u1001_1" });
		QTRY_VERIFY_WITH_TIMEOUT(!_server.requests().isEmpty(), ChatTest::kWait);
		auto invited = QString();
		for (const auto &request : _server.requests()) {
			const auto text = compact(request);
			if (text.contains("u1004")) {
				invited = text;
			}
		}
		QVERIFY2(!invited.isEmpty() && !invited.contains("u1002"), qPrintable(invited));
	}

	// The department tree leads to a department's public users, picked for friend requests; the
	// row above it to the public groups; a filter searches every public user and its clearing
	// brings the tree back.
	void organisationPeerBoxWalksTheTree() {
		_server.control({ { "action", "organisation" },
			{ "members", QJsonObject{ { "0", 1 }, { "1", QJsonArray{ "u1002", "u1004" } } } } });
		BoxTest::Window window;
		const auto box = new organizationPeerBox();
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto tree = box->tree();
		QVERIFY(tree->isVisible());
		QVERIFY(box->showingTree());
		QCOMPARE(tree->visibleIds(), (QVector<quint64>{ 1, 3, OrganizationListView::kNoDepartmentId }));
		QCOMPARE(tree->listView()->inner()->rowCount(), 4);
		// The size of the organisation: department 0, one user asked.
		QTRY_COMPARE_WITH_TIMEOUT(box->departmentList()->publicUserTotal(), 1, ChatTest::kWait);
		QCOMPARE(field(_server.requests(kDepartmentPath).at(0), "len"), 1);
		QCOMPARE(box->titleAddition(), lng_box_title_members(lt_count,
			double(DepartmentManager::instance()->totalCount() + 1)));
		QCOMPARE(tree->nodeById(OrganizationListView::kNoDepartmentId)->count(), quint64(1));

		_server.clearRecords();
		clickRow(tree->listView(), 1);
		QVERIFY(!box->showingTree());
		QVERIFY(!tree->isVisible());
		QVERIFY(box->footer()->isVisible());
		QVERIFY(box->titleAddition().startsWith(QStringLiteral("-  ")));
		const auto users = box->departmentList();
		QCOMPARE(users->departmentId(), quint64(1));
		QTRY_COMPARE_WITH_TIMEOUT(users->fullNames(), (QStringList{ "u1002", "u1004" }), ChatTest::kWait);
		QCOMPARE(field(_server.requests(kDepartmentPath).at(0), "departmentId"), 1);
		QCOMPARE(users->record("u1004")->department, QStringLiteral("Head office"));

		// Select All, then Add Friends: a request to the stranger only, told in a summary over the box.
		QTest::mouseClick(box->footer()->selectAllButton(), Qt::LeftButton);
		QCOMPARE(users->selectedPeers().size(), 2);
		QTest::mouseClick(box->footer()->addFriendsButton(), Qt::LeftButton);
		const auto summary = qobject_cast<TipsMessageBox*>(window.open()->currentBox());
		QVERIFY(summary);
		QVERIFY(window.open()->stackedBoxes().contains(box));
		QTRY_COMPARE_WITH_TIMEOUT(sentPresences(_server, "subscribe"), QStringList{ "u1004" }, ChatTest::kWait);
		QCOMPARE(users->selectedPeers().size(), 2);
		summary->onClose();
		BoxTest::finishFade(window);

		// Back to the tree; the same department keeps its list, another one loads its own.
		QTest::mouseClick(users, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
		QVERIFY(box->showingTree());
		QVERIFY(tree->isVisible());
		clickRow(tree->listView(), 2);
		QCOMPARE(users->departmentId(), quint64(3));
		QVERIFY(users->fullNames().isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(!users->loadingPage(), ChatTest::kWait);
		QCOMPARE(users->messageText(), lang(lng_no_public_contacts));
		QTest::mouseClick(users, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));

		// A filter over the tree searches every public user; clearing it shows the tree again.
		_server.clearRecords();
		type(box->filterField(), QStringLiteral("Member"));
		QVERIFY(!tree->isVisible());
		QTRY_COMPARE_WITH_TIMEOUT(users->searchNames(), QStringList{ "o0_0" }, ChatTest::kWait);
		QCOMPARE(_server.requests(kSearchPath).size(), 1);
		QTest::mouseClick(box->filterCancel(), Qt::LeftButton);
		QVERIFY(tree->isVisible());

		// The header row shows the groups; a group chosen opens its profile and closes the box.
		clickRow(tree->listView(), 0);
		QCOMPARE(box->titleText(), lang(lng_public_group));
		QTRY_VERIFY_WITH_TIMEOUT(box->groupList()->fullNames().contains("u1001_1"), ChatTest::kWait);
		clickRecord(box->groupList(), box->groupList()->fullNames().indexOf("u1001_1"));
		QCOMPARE(_host.profiles, QStringList{ "u1001_1" });
		QVERIFY(window.open()->hiding());
	}

	void readersBoxListsBothSides_data() {
		QTest::addColumn<int>("burnType");
		QTest::addColumn<QString>("upper");
		QTest::addColumn<QString>("lower");
		QTest::newRow("read") << 0 << QString(lang(lng_unread_message_members)) << QString(lang(lng_read_message_members));
		QTest::newRow("burnt") << 1 << QString(lang(lng_not_burn_message_members))
							   << QString(lang(lng_burn_message_members));
	}
	void readersBoxListsBothSides() {
		QFETCH(int, burnType);
		QFETCH(QString, upper);
		QFETCH(QString, lower);
		_server.control({ { "action", "readers" }, { "group", "u1001_1" }, { "message", "m-read" },
			{ "read", QJsonArray{ "u1002" } }, { "unread", QJsonArray{ "u1003", "u1001", "u7777" } } });
		QSignalSpy fetched(Xmpp::xmppManager(), &Xmpp::XmppManager::groupMessageStatusFetched);
		QVERIFY(!Xmpp::xmppManager()->fetchGroupMessageStatus(QStringLiteral("u1001_1"), QStringLiteral("m-read")).isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(fetched.count(), 1, ChatTest::kWait);
		auto unread = fetched.at(0).at(3).toStringList();
		const auto read = fetched.at(0).at(4).toStringList();
		QCOMPARE(read, QStringList{ "u1002" });
		QVERIFY(unread.contains("u1003"));
		QVERIFY(!unread.contains("u7777"));
		unread = QStringList{ "u1003", "u1001" };
		// An id the store cannot name is counted but not listed.
		unread.append(QStringLiteral("u7777"));

		BoxTest::Window window;
		auto box = new MembersReadGroupMessageBox(QStringLiteral("u1001_1"), burnType, unread, read);
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QCOMPARE(box->upperTitle(), upper + QStringLiteral(" (3)"));
		QCOMPARE(box->lowerTitle(), lower + QStringLiteral(" (1)"));
		// Members in their name order in the group: Alice, Carol.
		QCOMPARE(box->upperList()->rows(), (QStringList{ "u1001", "u1003" }));
		QCOMPARE(box->lowerList()->rows(), QStringList{ "u1002" });
		// Three members: room for two rows a list.
		const auto rowHeight = box->upperList()->rowHeight();
		QCOMPARE(box->height(), 2 * int(st::boxTitleHeight) + 2 * int(st::boxScrollSkip) + rowHeight * 2 * 2);

		const auto list = box->upperList();
		const QPoint second(40, rowHeight + rowHeight / 2);
		QTest::mousePress(list, Qt::LeftButton, Qt::NoModifier, second);
		QCOMPARE(list->hovered(), 1);
		QCOMPARE(_host.profiles, QStringList{ "u1003" });
		// The back step goes first: the profile replaces the view the box was opened over.
		QCOMPARE(_host.steps, (QStringList{ "back", "profile u1003" }));
		QTRY_VERIFY(!window.open() || window.open()->hiding());
	}

	void readersBoxWithEmptyListsShowsNoCounts() {
		BoxTest::Window window;
		auto box = new MembersReadGroupMessageBox(QStringLiteral("u1001_404"), 0, {}, {});
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QCOMPARE(box->upperTitle(), QString(lang(lng_unread_message_members)));
		QCOMPARE(box->lowerTitle(), QString(lang(lng_read_message_members)));
		QVERIFY(box->upperList()->rows().isEmpty());
		QCOMPARE(box->upperList()->height(), int(st::noContactsHeight));
		box->onClose();
	}

	// Pages, status rows and branches opened and closed in any order land where the tree says, and
	// the list told of each change shows the same rows.
	void treeRowsKeepTheirPlaces() {
		OrganizationTreeRows *rows = nullptr;
		QStringList mirror;
		OrganizationTreeRows::ListSync sync;
		sync.inserted = [&](int index) { mirror.insert(index, rowNames({ rows->visible()[index] }).front()); };
		sync.removed = [&](int index) { mirror.removeAt(index); };
		sync.insertedRun = [&](int index, int count) {
			mirror = mirror.mid(0, index) + rowNames(rows->visible().mid(index, count)) + mirror.mid(index);
		};
		sync.removedRun = [&](int index, int count) { mirror = mirror.mid(0, index) + mirror.mid(index + count); };
		sync.reset = [&] { mirror = rowNames(rows->visible()); };
		OrganizationTreeRows tree(sync);
		rows = &tree;
		tree.addDepartmentRow(std::make_unique<OrganizationInnerOrgnization>(0, 1, "A", 0));
		tree.addDepartmentRow(std::make_unique<OrganizationInnerOrgnization>(1, 2, "B", 0));
		tree.addDepartmentRow(std::make_unique<OrganizationInnerOrgnization>(0, 3, "C", 0));
		tree.showTopLevel();
		tree.resetList();
		const auto users = [&](quint64 department, QStringList names) {
			std::vector<std::unique_ptr<OrganizationInnerPeer>> page;
			for (const auto &name : names) {
				page.push_back(std::make_unique<OrganizationInnerPeer>(name, OrganizationInnerPeer::Lookup()));
			}
			tree.addUserRows(std::move(page), department);
		};
		// A page over several departments, shown in one go.
		const auto page = [&](std::vector<std::pair<quint64, QStringList>> runs) {
			std::vector<OrganizationTreeRows::UserRun> made;
			for (const auto &[department, names] : runs) {
				made.emplace_back(department, std::vector<std::unique_ptr<OrganizationInnerPeer>>());
				for (const auto &name : names) {
					made.back().second.push_back(std::make_unique<OrganizationInnerPeer>(name, OrganizationInnerPeer::Lookup()));
				}
			}
			tree.addUserPage(std::move(made));
		};
		// As the department pages do: the rows, then the department's mark.
		const auto open = [&](quint64 department) {
			tree.expandDepartment(department);
			tree.department(department)->setExpanded(true);
		};
		const auto close = [&](quint64 department) {
			tree.collapseDepartment(department);
			tree.department(department)->setExpanded(false);
		};
		const auto tips = [&](quint64 department) {
			tree.setDepartmentTips(std::make_unique<OrganizationInnerTips>(department, QStringLiteral("Load more")));
		};
		const std::vector<std::pair<std::function<void()>, QStringList>> steps = {
			{ [&] { open(3); users(3, { "x1", "x2" }); }, { "d1", "d3", "x1", "x2" } },
			{ [&] { tips(3); }, { "d1", "d3", "x1", "x2", "tips3" } },
			{ [&] { open(1); }, { "d1", "d2", "d3", "x1", "x2", "tips3" } },
			{ [&] { users(1, { "y1" }); tips(1); }, { "d1", "y1", "tips1", "d2", "d3", "x1", "x2", "tips3" } },
			{ [&] { tips(3); users(3, { "x3" }); }, { "d1", "y1", "tips1", "d2", "d3", "x1", "x2", "x3", "tips3" } },
			{ [&] { close(1); }, { "d1", "d3", "x1", "x2", "x3", "tips3" } },
			{ [&] { tree.removeDepartmentTips(3); users(3, { "x4" }); }, { "d1", "d3", "x1", "x2", "x3", "x4" } },
			{ [&] { open(1); open(2); users(2, { "z1" }); },
				{ "d1", "y1", "tips1", "d2", "z1", "d3", "x1", "x2", "x3", "x4" } },
			{ [&] { tree.collapseAll(); open(3); }, { "d1", "d3", "x1", "x2", "x3", "x4" } },
			// Pages whose runs land in an order of their own, above a status row, with a department
			// twice, and under a closed department.
			{ [&] { open(1); open(2); page({ { 3, { "x5" } }, { 1, { "y2" } }, { 2, { "z2", "z3" } } }); },
				{ "d1", "y1", "y2", "tips1", "d2", "z1", "z2", "z3", "d3", "x1", "x2", "x3", "x4", "x5" } },
			{ [&] { close(2); page({ { 2, { "z4" } }, { 3, { "x6", "x1" } }, { 2, { "z5" } } }); open(2); },
				{ "d1", "y1", "y2", "tips1", "d2", "z1", "z2", "z3", "z4", "z5", "d3", "x1", "x2", "x3", "x4", "x5",
					"x6" } },
			{ [&] { close(1); page({ { 1, { "y3" } }, { 3, { "x7" } } }); },
				{ "d1", "d3", "x1", "x2", "x3", "x4", "x5", "x6", "x7" } },
			{ [&] { open(1); }, { "d1", "y1", "y2", "y3", "tips1", "d2", "d3", "x1", "x2", "x3", "x4", "x5", "x6",
				"x7" } },
		};
		for (const auto &[step, expected] : steps) {
			step();
			QCOMPARE(rowNames(tree.visible()), expected);
			QCOMPARE(mirror, expected);
		}
	}

	// The key tree of the organisation views: children in order with the tail child last, one place
	// per key, and a key added again keeping its node and what hangs under it.
	void keyTreeKeepsItsOrder() {
		using Key = OrganizationNodeKey;
		const auto names = [](const QVector<Key> &keys) {
			QStringList result;
			for (const auto &key : keys) {
				result.append(key.second.isEmpty() ? QStringLiteral("d%1").arg(key.first) : key.second);
			}
			return result.join(' ');
		};
		NodeTree<Key> tree;
		const Key root = tree.rootKey();
		QCOMPARE(root, Key());
		QCOMPARE(tree.node(root)->key(), root);
		QVERIFY(tree.children(root).isEmpty());
		QCOMPARE(tree.indexOf(root), -1);
		const Key d1{ 1, QString() }, d2{ 2, QString() }, u{ 0, QStringLiteral("u5") };
		const Key tips{ 1, OrganizationInnerTips::OrganizationInnerTipsSymbols };
		const Key tips2{ 1, QStringLiteral("tips2") };
		// Under a parent the tree does not hold, nothing is added.
		tree.addChild(d1, u);
		QVERIFY(!tree.node(u));
		tree.addChild(root, d1);
		tree.addTailChild(d1, tips);
		tree.addChild(d1, u);
		tree.addChild(d1, d2);
		QCOMPARE(names(tree.children(d1)), QStringLiteral("u5 d2 %1").arg(tips.second));
		QCOMPARE(tree.indexOf(tips), 2);
		// Added again, a key moves to the end, still before the tail.
		tree.addChild(d1, u);
		QCOMPARE(names(tree.children(d1)), QStringLiteral("d2 u5 %1").arg(tips.second));
		// A new tail replaces the old one, whose node stays known.
		tree.addTailChild(d1, tips2);
		QCOMPARE(names(tree.children(d1)), QStringLiteral("d2 u5 tips2"));
		QVERIFY(tree.node(tips));
		// Inserted at or past the end, a key lands before the tail.
		tree.node(d1)->insertChild(tips, 2);
		QCOMPARE(names(tree.children(d1)), QStringLiteral("d2 u5 %1 tips2").arg(tips.second));
		tree.node(d1)->insertChild(d2, 99);
		QCOMPARE(names(tree.children(d1)), QStringLiteral("u5 %1 d2 tips2").arg(tips.second));
		// A department hung under another parent keeps what hangs under it.
		tree.addChild(d2, Key{ 0, QStringLiteral("u6") });
		tree.addChild(root, d2);
		QCOMPARE(names(tree.children(root)), QStringLiteral("d1 d2"));
		QCOMPARE(names(tree.children(d1)), QStringLiteral("u5 %1 tips2").arg(tips.second));
		QCOMPARE(names(tree.children(d2)), QStringLiteral("u6"));
		QCOMPARE(tree.node(d2)->parentKey(), root);
		tree.clear();
		QCOMPARE(tree.size(), 1);
		QVERIFY(tree.children(root).isEmpty());
		QVERIFY(!tree.node(d1));
	}

	void treeItemsKeepTheirChildrenInOrder() {
		OCDepartmentItem department(5, QStringLiteral("Dept"), 0, 0);
		department.addChild(7);
		department.addChild(8);
		department.addChild(7);
		QCOMPARE(department.children(), (QVector<quint64>{ 8, 7 }));
		QCOMPARE(department.childrenCount(), qint64(2));
		department.addContact(QStringLiteral("u1"));
		department.addContact(QStringLiteral("u2"));
		department.addContact(QStringLiteral("u1"));
		QCOMPARE(department.contactNames(), (QStringList{ "u2", "u1" }));

		const QVector<QPair<std::function<bool(const std::function<bool(OrganizationContactKey &)> &)>, QString>> walks{
			{ [&](auto visit) { return department.forEachChild(visit, true); }, "d8 d7 u2 u1" },
			{ [&](auto visit) { return department.forEachChild(visit, false); }, "u1 u2 d7 d8" },
			{ [&](auto visit) { return department.forEachChildBackward(visit, false); }, "d7 d8 u1 u2" },
			{ [&](auto visit) { return department.forEachChildBackward(visit, true); }, "u1 u2 d7 d8" },
		};
		for (const auto &walk : walks) {
			QStringList seen;
			QVERIFY(walk.first([&](OrganizationContactKey &key) {
				seen.append(key.name.isEmpty() ? QStringLiteral("d%1").arg(key.id) : key.name);
				return false;
			}));
			QCOMPARE(seen.join(' '), walk.second);
		}
		// The walk stops at the first visitor that says so.
		int visited = 0;
		QVERIFY(!department.forEachChild([&](OrganizationContactKey &) { return ++visited == 2; }, true));
		QCOMPARE(visited, 2);
		// Deleted through the row base, the department goes whole.
		OrganizationContactBase *item = new OCDepartmentItem(6, QStringLiteral("Other"), 0, 0);
		delete item;
	}

	// The mark beside a person's name is the gender the profile tells; one whose gender is not
	// known wears none, in the contact tree and in the organisation rows alike.
	void genderMarks_data() {
		QTest::addColumn<int>("gender");
		QTest::newRow("male") << int(Xmpp::User::Male);
		QTest::newRow("female") << int(Xmpp::User::Female);
		QTest::newRow("not known") << int(Xmpp::User::Unknown);
	}

	void genderMarks() {
		QFETCH(int, gender);
		const auto id = QStringLiteral("u1099");
		Xmpp::User user(id);
		user.setSaving(false);
		user.setNickname(QStringLiteral("Dana"));
		user.setGender(Xmpp::User::Gender(gender));
		const auto stored = Xmpp::peerData()->addOrUpdateUser(&user, false);
		QVERIFY(stored);
		QCOMPARE(int(stored->gender()), gender);
		// The colour most of a mark's picture is painted in.
		const auto colourOf = [](const char *name) {
			const auto image = artPicture(name).toImage();
			QHash<QRgb, int> counts;
			for (auto y = 0; y != image.height(); ++y) {
				for (auto x = 0; x != image.width(); ++x) {
					const auto pixel = image.pixel(x, y);
					if (qAlpha(pixel) == 255 && pixel != qRgb(255, 255, 255)) {
						++counts[pixel];
					}
				}
			}
			auto best = counts.constBegin();
			for (auto i = counts.constBegin(); i != counts.constEnd(); ++i) {
				if (i.value() > best.value()) {
					best = i;
				}
			}
			return best.key();
		};
		const auto male = colourOf("n_sex_man_icon");
		const auto female = colourOf("n_sex_woman_icon");
		QVERIFY(male != female);
		// The colours of a painted row right of its photo.
		const auto rowColours = [](const std::function<void(Painter &, const ListViewRow &)> &paint) {
			ListViewRow row;
			row.setWidth(400);
			row.setHeight(int(st::publicPeerBoxPeerHeight));
			QImage image(row.width(), row.height(), QImage::Format_RGB32);
			image.fill(Qt::white);
			{
				Painter p(&image);
				paint(p, row);
			}
			QSet<QRgb> seen;
			for (auto y = 0; y != image.height(); ++y) {
				for (auto x = int(st::publicPeerBoxPeerPhotoSize) + 1; x != image.width(); ++x) {
					seen.insert(image.pixel(x, y));
				}
			}
			return seen;
		};
		OCContactItem contact(id, 0);
		OrganizationInnerPeer peer(id, [](const QString &name) { return Xmpp::peerData()->peer(name); });
		const QVector<QPair<QString, QSet<QRgb>>> rows{
			{ "contact tree", rowColours([&](Painter &p, const ListViewRow &row) {
				contact.paint(p, 0, QPoint(-1, -1), row, OCPaintOptions());
			}) },
			{ "organisation", rowColours([&](Painter &p, const ListViewRow &row) {
				peer.paint(p, 0, QPoint(-1, -1), row, false, QColor(), false);
			}) },
		};
		for (const auto &row : rows) {
			QVERIFY2(row.second.contains(male) == (gender == Xmpp::User::Male), qPrintable(row.first));
			QVERIFY2(row.second.contains(female) == (gender == Xmpp::User::Female), qPrintable(row.first));
		}
	}

	// A user row names the user, and marks the signed-in user (listed among the others) and a
	// contact.
	void userRowsMarkTheUserAndContacts() {
		const auto rowText = [](const QString &id) {
			OrganizationInnerPeer peer(id, [](const QString &name) { return Xmpp::peerData()->peer(name); });
			ListViewRow row;
			row.setWidth(400);
			row.setHeight(int(st::publicPeerBoxPeerHeight));
			QImage image(row.width(), row.height(), QImage::Format_RGB32);
			Painter p(&image);
			peer.paint(p, 0, QPoint(-1, -1), row, false, QColor(), false);
			return peer.shownText();
		};
		const auto nickname = [](const QString &id) { return Xmpp::peerData()->user(id)->nickname(); };
		Xmpp::User stranger(QStringLiteral("u1098"));
		stranger.setSaving(false);
		stranger.setNickname(QStringLiteral("Erin"));
		QVERIFY(Xmpp::peerData()->addOrUpdateUser(&stranger, false));
		QVERIFY(Xmpp::peerData()->isContact(QStringLiteral("u1002")));
		QVERIFY(!Xmpp::peerData()->isContact(QStringLiteral("u1098")));
		QCOMPARE(rowText(Xmpp::self()), nickname(Xmpp::self()) + QStringLiteral("(%1)").arg(lang(lng_public_self_tip)));
		QCOMPARE(rowText(QStringLiteral("u1002")),
			nickname(QStringLiteral("u1002")) + QStringLiteral("(%1)").arg(lang(lng_public_already_friend_tip)));
		QCOMPARE(rowText(QStringLiteral("u1098")), QStringLiteral("Erin"));
	}

	// A group row tells what the group is: its name, with "(Joined)" for the user's own, the owner
	// and the Pexi ID under it, the member count and a security group's key at its right end.
	void groupRowsTellTheGroup() {
		struct Shape {
			QRect ink;
			int inked = 0;
		};
		const auto paintGroup = [](const QString &id, bool member, bool security, int count, const QString &pexiId) {
			Xmpp::Group group(id);
			group.setSaving(false);
			group.setNickname(QStringLiteral("Team"));
			group.setOwner(QStringLiteral("u1002"));
			group.setMembers(member ? QStringList{ QStringLiteral("u1002"), Xmpp::self() } : QStringList{ QStringLiteral("u1002") });
			group.setSecurity(security);
			group.setPexiId(pexiId);
			group.memberCount = count;
			Xmpp::peerData()->addOrUpdateGroup(&group, false);
			if (const auto stored = Xmpp::peerData()->group(id)) {
				stored->memberCount = count;
			}
			OrganizationInnerGroup row(id, [](const QString &name) { return Xmpp::peerData()->peer(name); });
			ListViewRow place;
			place.setWidth(420);
			place.setHeight(int(st::publicPeerBoxPeerHeight) + 20);
			QImage image(place.width(), place.height(), QImage::Format_RGB32);
			image.fill(Qt::white);
			{
				Painter p(&image);
				row.paint(p, 0, QPoint(-1, -1), place, false, QColor(), false);
			}
			Shape result;
			// Right of the photo, above the separator line.
			for (auto y = 0; y != image.height() - 1; ++y) {
				for (auto x = int(st::publicPeerBoxPeerPhotoSize) + 1; x != image.width(); ++x) {
					if (image.pixel(x, y) != qRgb(255, 255, 255)) {
						result.ink |= QRect(x, y, 1, 1);
						++result.inked;
					}
				}
			}
			return result;
		};
		const auto plain = paintGroup(QStringLiteral("u1002_801"), false, false, 0, QString());
		const auto withId = paintGroup(QStringLiteral("u1002_802"), false, false, 0, QStringLiteral("team01"));
		const auto secure = paintGroup(QStringLiteral("u1002_803"), false, true, 12, QString());
		const auto joined = paintGroup(QStringLiteral("u1002_804"), true, false, 0, QString());
		const Text name(st::contactsNameFont, QStringLiteral("Team"), _textNameOptions);
		// The owner line under the name, and the Pexi ID under that.
		QVERIFY2(plain.ink.height() > name.minHeight(), qPrintable(QString::number(plain.ink.height())));
		QVERIFY(withId.ink.bottom() > plain.ink.bottom());
		// Nothing at the right end of a plain group; the count and the key at a security group's.
		QVERIFY(plain.ink.right() < 420 * 2 / 3);
		QVERIFY(secure.ink.right() > 420 * 4 / 5);
		QVERIFY(joined.inked > plain.inked);
	}

	void footKeepsTheConfirmButtonAtTheRight() {
		OrganizationListBoxFoot foot(nullptr, QStringLiteral("OK"), QStringLiteral("Cancel"));
		foot.show();
		foot.resize(400, foot.height());
		const auto right = 400 - int(st::boxButtonPadding.right());
		QCOMPARE(foot.okButton()->geometry().right() + 1, right);
		QCOMPARE(foot.cancelButton()->geometry().right() + 1, foot.okButton()->x());
		const auto cancelX = foot.cancelButton()->x();
		foot.setButtonTexts(QStringLiteral("Create the group"), QStringLiteral("Back"));
		QCOMPARE(foot.okButton()->geometry().right() + 1, right);
		QCOMPARE(foot.cancelButton()->geometry().right() + 1, foot.okButton()->x());
		QVERIFY(foot.cancelButton()->x() < cancelX);
		const auto okAt = foot.okButton()->pos();
		foot.resize(400, foot.height() + 20);
		QCOMPARE(foot.okButton()->pos(), okAt);
	}

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	BoxTest::RecordingHost _host;
};

QTEST_MAIN(DirectoryBoxesTest)
#include "tst_directoryboxes.moc"
