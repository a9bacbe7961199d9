// Pictures of the directory boxes on a real X server, signed in against the test chat server: the
// contacts box with its tree spread and with search results, and the member chooser of a new group
// with ticks, its search list and the public user list, the public account box with users picked
// and its group list, the readers of a group message, the public user and group lists with a
// pick, and the department tree of public users with a department's users. Written to the build folder as
// directory_<n>.png for a person to look at.
#include "boxtestsupport.h"
#include "picturecolours.h"

#include "chatserver.h"

#include "boxes/contactsbox.h"
#include "boxes/organizationbox.h"
#include "boxes/organizationpeerbox.h"
#include "boxes/publicpeerbox.h"
#include "gui/flatbutton.h"
#include "gui/inputs/inputfield.h"
#include "peximanager/departmentmanager.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace {

using TestSupport::colours;

// One entry of the department list sent to the test server. A parent of 0 matches no id in that
// list, so such a department stands at the top: 1 and 3 do, while 2 hangs under 1.
QJsonObject department(qint64 id, const QString &name, qint64 parent) {
	return { { "department_id", id }, { "name", name }, { "parent_department_id", parent } };
}

// Clicks the middle of a row, 60 pixels in, in the coordinates of the list's inner widget. A
// missing row fails the test, but QVERIFY returns from this helper alone and the calling slot runs
// on, so callers wait for the rows to load first.
void clickRow(ListView *list, int index) {
	const auto row = list->row(index);
	QVERIFY(row);
	QTest::mouseClick(list->inner(), Qt::LeftButton, Qt::NoModifier, QPoint(60, row->top() + row->height() / 2));
}


} // namespace

// One sign-in serves the whole class, and a single slot takes all the pictures in one window, so
// the order of the steps in it fixes the number of each picture.
class DirectoryShotsTest : public QObject {
	Q_OBJECT

private slots:
	// The duties and departments are given to the server before the sign-in, so that they are in
	// place when the boxes ask for them. The widget layer comes first and is taken down last.
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		_server.control({ { "action", "places" }, { "places", QJsonObject{
			{ "u1002", QJsonObject{ { "departmentId", 2 }, { "duty", "Engineer" }, { "group", "Platform" } } },
			{ "u1003", QJsonObject{ { "departmentId", 3 }, { "duty", "Sales lead" } } } } } });
		_server.control({ { "action", "departments" }, { "list", QJsonArray{ department(1, "Head office", 0),
			department(2, "Research and development", 1), department(3, "Sales", 0) } } });
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.shots")));
		// The spy is made before the request so that no signal is missed. A signal that came
		// during the call shows in count(); wait() alone would then sit out its time for a second
		// one.
		QSignalSpy loaded(DepartmentManager::instance(), &DepartmentManager::loadedDepartments);
		DepartmentManager::instance()->requestDepartment();
		QVERIFY(loaded.count() || loaded.wait(ChatTest::kWait));
	}
	void cleanupTestCase() {
		_session.end();
		GuiTest::stopWidgetLayer();
	}

	void shots() {
		BoxTest::Window window(QSize(900, 760));
		QVector<QImage> shots;
		// Runs the event loop for 150 ms so that pending repaints get done, then keeps a picture
		// of the whole window, not of the box alone.
		const auto shoot = [&] {
			QTest::qWait(150);
			shots.append(window.widget.grab().toImage());
		};

		auto contacts = new OrganizationContactBox(int(st::boxWideWidth));
		window.layer->showBox(contacts, true);
		BoxTest::finishFade(window);
		QTest::mouseClick(contacts->spreadLink(), Qt::LeftButton);
		shoot();
		const auto tree = contacts->tree();
		// The picture covers the window, so the top 40 pixels of the tree are mapped to window
		// coordinates. The colour count then tells a drawn row from a plain background.
		const auto firstRow = QRect(tree->mapTo(&window.widget, QPoint(0, 0)), QSize(tree->width(), 40));
		QVERIFY(colours(shots.back(), firstRow) > 8);
		QTest::keyClicks(contacts->filterField()->editor(), QStringLiteral("o"));
		QTRY_VERIFY_WITH_TIMEOUT(!contacts->searchList()->rows().isEmpty(), ChatTest::kWait);
		shoot();

		auto create = new CreateGroupPeerSelectBox(QStringLiteral("u1001_77"), QStringLiteral("Team"), QImage(),
			int(st::boxWideWidth));
		window.layer->showBox(create, true);
		BoxTest::finishFade(window);
		QTest::mouseClick(create->spreadLink(), Qt::LeftButton);
		const auto rows = create->contactList()->rows();
		// The row is looked up by name, so the test does not depend on the sort order of the
		// contacts; the index in rows() serves as the index in the list view.
		for (auto i = 0; i != rows.size(); ++i) {
			if (rows[i].name == QLatin1String("u1003")) {
				clickRow(create->contactList()->listView(), i);
			}
		}
		shoot();
		QTest::keyClicks(create->filterField()->editor(), QStringLiteral("Bob"));
		QTRY_VERIFY_WITH_TIMEOUT(!create->filterList()->rows().isEmpty(), ChatTest::kWait);
		clickRow(create->filterList()->listView(), 0);
		shoot();
		QTest::mouseClick(create->foot()->cancelButton(), Qt::LeftButton);
		clickRow(create->contactList()->listView(), 0);
		// Both waits on loading() matter: the first lets the list fill before its row 0 is
		// clicked, the second lets whatever that click loads arrive before the picture.
		QTRY_VERIFY_WITH_TIMEOUT(!create->publicList()->loading(), ChatTest::kWait);
		clickRow(create->publicList()->listView(), 0);
		QTRY_VERIFY_WITH_TIMEOUT(!create->publicList()->loading(), ChatTest::kWait);
		shoot();

		auto publicBox = new OrganizationPublicPeerBox(int(st::boxWideWidth));
		window.layer->showBox(publicBox, true);
		BoxTest::finishFade(window);
		const auto inner = publicBox->inner();
		QTRY_VERIFY_WITH_TIMEOUT(!inner->pages().loading(), ChatTest::kWait);
		clickRow(inner->listView(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(!inner->pages().loading(), ChatTest::kWait);
		// The row count is read after the wait, so the last row is the last one loaded once row 1
		// was clicked, not the last of the first load.
		clickRow(inner->listView(), inner->listView()->inner()->rowCount() - 1);
		shoot();
		clickRow(inner->listView(), 0);
		QTRY_VERIFY_WITH_TIMEOUT(!inner->groupsLoading(), ChatTest::kWait);
		shoot();

		window.layer->showBox(new MembersReadGroupMessageBox(QStringLiteral("u1001_1"), 0,
			{ QStringLiteral("u1003"), QStringLiteral("u1001") }, { QStringLiteral("u1002") }), true);
		BoxTest::finishFade(window);
		shoot();

		auto select = new publicUserSelectBox(publicUserSelectBox::CreateMode);
		// The choice is set before the box is shown and before its users have arrived, so the
		// picture also shows whether the list takes up an earlier choice.
		select->setSelected({ QStringLiteral("u1002") });
		window.layer->showBox(select, true);
		BoxTest::finishFade(window);
		// At least three names are needed because the click below goes to the third row. With a
		// top row of 30 and rows of 40 it lands at y = 30 + 80 + 20 = 130, the middle of 110 to
		// 150.
		QTRY_VERIFY_WITH_TIMEOUT(select->userList()->fullNames().size() > 2, ChatTest::kWait);
		const auto users = select->userList();
		QTest::mouseClick(users, Qt::LeftButton, Qt::NoModifier,
			QPoint(60, users->topRowHeight() + 2 * users->rowHeight() + users->rowHeight() / 2));
		shoot();

		auto scan = new publicPeerScanBox();
		window.layer->showBox(scan, true);
		BoxTest::finishFade(window);
		QTRY_VERIFY_WITH_TIMEOUT(!scan->userList()->fullNames().isEmpty(), ChatTest::kWait);
		// The switch waits until the users are in, and the picture until the groups are.
		scan->switchTag();
		QTRY_VERIFY_WITH_TIMEOUT(!scan->groupList()->fullNames().isEmpty(), ChatTest::kWait);
		shoot();

		auto organisation = new organizationPeerBox();
		window.layer->showBox(organisation, true);
		BoxTest::finishFade(window);
		QTRY_VERIFY_WITH_TIMEOUT(organisation->departmentList()->publicUserTotal() > 0, ChatTest::kWait);
		shoot();
		// A click on the second tree row asks for that department's users. They must be listed
		// before the select-all button is pressed, or it would have nothing to tick.
		clickRow(organisation->tree()->listView(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(!organisation->departmentList()->fullNames().isEmpty(), ChatTest::kWait);
		QTest::mouseClick(organisation->footer()->selectAllButton(), Qt::LeftButton);
		shoot();

		// The twelve pictures are saved at the end as directory_1.png to directory_12.png,
		// relative to the working directory. A check that fails earlier in this slot leaves it at
		// once, and then no picture is written.
		for (auto i = 0; i != shots.size(); ++i) {
			QVERIFY(shots[i].save(QStringLiteral("directory_%1.png").arg(i + 1)));
		}
	}

private:
	ChatTest::SignedInSession _session;
	// Bound to the server inside _session, so it must stay declared after it: members are
	// initialised in the order of their declaration.
	ChatTest::ChatServer &_server = _session.server();
};

QTEST_MAIN(DirectoryShotsTest)
#include "tst_directoryshots.moc"
