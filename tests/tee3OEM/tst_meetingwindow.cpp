// The meeting window on a real X display with the room server and other members on engines of
// their own: the own camera and a subscribed member's camera render into their tiles, the member
// column follows the room, and every way out leaves the room exactly once.

#include "meetingtestsupport.h"

#include "guitestsupport.h"
#include "storefixture.h"

#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "lang/lang.h"
#include "avd/avd_frames.h"
#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/videoboxes.h"
#include "tee3OEM/window/videolayout.h"
#include "tee3OEM/window/videomainwindow.h"
#include "tee3OEM/window/videomemberlistview.h"
#include "xmppgroup.h"
#include "xmppuser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>
#include <optional>

using MeetingTest::Peer;

namespace {

// What the screen shows in the middle of widget (the engine draws into native child windows that
// only a grab of the screen sees).
QColor shownColor(QWidget *widget, QPoint at = QPoint()) {
	const auto point = widget->mapToGlobal(at.isNull() ? widget->rect().center() + QPoint(0, 20) : at);
	const auto shot = QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage();
	return shot.pixelColor(0, 0);
}

// A point of widget beside the box in the middle of the window and the name at the tile's foot.
QPoint besideTheBox(QWidget *widget) {
	return QPoint(widget->width() * 7 / 8, widget->height() / 4);
}

using MeetingTest::nearColor;
using MeetingTest::ownerColor;

// Saved for a person to look at: PEXI_SHOT_DIR, else the test's working folder.
void saveShot(QWidget *window, const QString &name) {
	const auto folder = qEnvironmentVariable("PEXI_SHOT_DIR", QDir::currentPath());
	const auto top = window->mapToGlobal(QPoint(0, 0));
	QGuiApplication::primaryScreen()
		->grabWindow(0, top.x(), top.y(), window->width(), window->height())
		.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

class MeetingWindowTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		Q_INIT_RESOURCE(app_art);
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_store.isOpen());
		MeetingTest::nameUsers({{"u1", "Alice"}, {"u2", "Bob"}, {"u3", "Carol"}, {"u4", "Dave"}});
		Xmpp::Group group(QStringLiteral("u1_1"));
		group.setNickname(QStringLiteral("team"));
		group.setMembers({"u1", "u2", "u3", "u4"});
		Xmpp::peerData()->setGroups({"u1_1"}, false);

		PEXI_SKIP_WITHOUT_MEETING_NET();
		QVERIFY(_server.start());
		MeetingTest::useJanus(_server.port);
		_manager = Tee3AVDManager::instance();
		// The engine's own connections on ports of their own, which a test may hold; the other
		// members (started below) take any.
		qputenv("PEXI_AVD_ICE_PORTS", QByteArray::number(kIcePorts.first) + '-' + QByteArray::number(kIcePorts.second));
		_manager->initEngine();
		qunsetenv("PEXI_AVD_ICE_PORTS");
		// Every leaving of the window's, whatever the engine answered.
		connect(_manager, &Tee3AVDManager::leaveRoomResult, this, [this](QString room, bool) { ++_leaves[room]; });
		QVERIFY(_bob.start(_server, QStringLiteral("u2")));
		QVERIFY(_carol.start(_server, QStringLiteral("u3")));
	}

	void cleanupTestCase() {
		if (_manager) {
			_manager->uninitEngine();
		}
	}

	// The choice box: picks within its limit (3 videos, or 31 members with those already in the
	// meeting), the members in the meeting kept picked when adding, and the result with the new
	// picks first.
	void memberBoxPicks_data() {
		QTest::addColumn<int>("mode");
		QTest::addColumn<QStringList>("chosen");
		QTest::addColumn<QList<int>>("clicks");
		QTest::addColumn<QStringList>("result");
		const auto subscribe = int(VideoMemberListBox::ModeSubscribe);
		const auto add = int(VideoMemberListBox::ModeAdd);
		QStringList inMeeting;
		for (auto i = 0; i != 31; ++i) {
			inMeeting.append(QStringLiteral("u%1").arg(100 + i));
		}
		// The candidates are u2, u3, u4 and u5, rows 0 to 3.
		QTest::newRow("subscribe: a fourth video is refused") << subscribe << QStringList{ "u2", "u3" }
			<< QList<int>{ 2, 3 } << QStringList{ "u4", "u2", "u3" };
		QTest::newRow("subscribe: three received, a fourth click does nothing") << subscribe
			<< QStringList{ "u2", "u3", "u4" } << QList<int>{ 3 } << QStringList{ "u2", "u3", "u4" };
		QTest::newRow("subscribe: unpicking makes room") << subscribe << QStringList{ "u2", "u3", "u4" }
			<< QList<int>{ 0, 3 } << QStringList{ "u5", "u3", "u4" };
		QTest::newRow("subscribe: everything unpicked") << subscribe << QStringList{ "u2" }
			<< QList<int>{ 0 } << QStringList();
		QTest::newRow("add: the members stay picked") << add << QStringList{ "u2" }
			<< QList<int>{ 0, 1, 1, 2 } << QStringList{ "u4", "u2" };
		QTest::newRow("add: no new picks") << add << QStringList{ "u2", "u3" }
			<< QList<int>() << QStringList{ "u2", "u3" };
		QTest::newRow("add: 31 members leave no room") << add << inMeeting << QList<int>{ 1 } << inMeeting;
	}

	void memberBoxPicks() {
		QFETCH(int, mode);
		QFETCH(QStringList, chosen);
		QFETCH(QList<int>, clicks);
		QFETCH(QStringList, result);
		Xmpp::User extra(QStringLiteral("u5"));
		extra.setNickname(QStringLiteral("Eve"));
		QWidget window;
		window.resize(800, 600);
		std::optional<QStringList> confirmed;
		VideoMemberListBox box(&window, { "u1", "u2", "u3", "u9", "u4", "u5" }, QStringLiteral("Pick"), QString(),
			mode, [&](QWidget *, QStringList ids) { confirmed = ids; }, nullptr);
		// Neither the own user nor a name without a record is offered.
		QCOMPARE(box.candidates(), QStringList({ "u2", "u3", "u4", "u5" }));
		box.setChosenMembers(chosen);
		for (const auto row : clicks) {
			box.clickRow(row);
		}
		QCOMPARE(box.titleText(), result.isEmpty() ? QStringLiteral("Pick")
			: QStringLiteral("Pick(%1)").arg(result.size()));
		box.onCancel();
		box.onConfirm();
		QVERIFY(confirmed.has_value());
		QCOMPARE(*confirmed, result);
	}

	// Caller's window: own and remote video in tiles, the member column, the subscribe box, and
	// leaving once when the window system closes it.
	void callerWindow() {
		// As the call box does: the window is made once the room is joined.
		const auto room = MeetingTest::scheduleAndJoin(_manager, 11);
		QVERIFY(!room.isEmpty());
		auto window = new VideoMainWindow(QStringLiteral("u1_1"), room, QStringLiteral("u1"), QStringLiteral("Weekly"),
			{"u2", "u3"}, true, true, nullptr, Qt::FramelessWindowHint);
		QPointer<VideoMainWindow> alive(window);
		window->resize(800, 600);
		window->setMoveOnly(true);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QCOMPARE(_manager->hostWidget(), static_cast<ITee3VideoHostWidget *>(window));
		QVERIFY(bobPublishesIn(room));

		// The window opened the own camera and microphone, and subscribed to Bob's published camera.
		const auto layout = window->videoLayout();
		QTRY_VERIFY_WITH_TIMEOUT(layout->members().contains("u1") && layout->members().contains("u2"), 10000);
		const auto list = window->memberList();
		QCOMPARE(list->members(), QStringList({"u2", "u3"}));
		QTRY_VERIFY_WITH_TIMEOUT(list->record("u2")->subscribed, 5000);
		QVERIFY(list->record("u2")->joined);
		QVERIFY(list->record("u2")->cameraPublished);
		QVERIFY(!list->record("u3")->joined);
		QTRY_VERIFY_WITH_TIMEOUT(list->selfInfo()->audioOpenButton()->isHidden(), 5000);
		QVERIFY(list->selfInfo()->cameraOpenButton()->isHidden());
		// The own panel's captions keep clear of each other (the second row's are long) and lie
		// within the panel.
		QList<QLabel *> captions;
		for (const auto label : list->selfInfo()->findChildren<QLabel *>()) {
			if (label->isVisible()) {
				captions.push_back(label);
			}
		}
		QVERIFY(captions.size() >= 7);
		for (auto i = 0; i != captions.size(); ++i) {
			QVERIFY2(list->selfInfo()->rect().contains(captions[i]->geometry()), qPrintable(captions[i]->text()));
			for (auto j = i + 1; j != captions.size(); ++j) {
				QVERIFY2(!captions[i]->geometry().adjusted(-2, 0, 2, 0).intersects(captions[j]->geometry()),
					qPrintable(captions[i]->text() + " / " + captions[j]->text()));
			}
		}

		// Each tile shows its owner's frames.
		QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u2")), ownerColor("u2")), 10000);
		QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u1")), ownerColor("u1")), 10000);
		QCOMPARE(layout->tile("u2")->labelText(), QStringLiteral("Bob"));

		// Carol joins: her row turns to "in the room".
		QVERIFY(_carol.command("join " + room));
		QTRY_VERIFY_WITH_TIMEOUT(list->record("u3")->joined, 5000);
		saveShot(window, QStringLiteral("meeting_caller"));

		// The subscribe box lists the members with Bob picked; cancelling changes nothing.
		window->onSubMemberClick();
		const auto box = window->findChild<VideoMemberListBox *>();
		QVERIFY(box);
		QVERIFY(window->maskWidget()->isVisible());
		QCOMPARE(box->candidates(), QStringList({"u2", "u3"}));
		QCOMPARE(box->titleText(), lang(lng_voip_subscribe) + QStringLiteral("(1)"));
		QTest::qWait(200);
		saveShot(window, QStringLiteral("meeting_subscribe_box"));
		box->onCancel();
		QVERIFY(!window->maskWidget()->isVisible());

		// Confirming it as it stands asks nothing of the room; unpicking Bob stops his video and
		// picking him again brings it back.
		const auto openBox = [&] {
			QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
			window->onSubMemberClick();
			return window->findChild<VideoMemberListBox *>();
		};
		QSignalSpy subscribed(list, &VideoMemberListView::scribeClick);
		QSignalSpy unsubscribed(list, &VideoMemberListView::unScribeClick);
		openBox()->onConfirm();
		QCOMPARE(subscribed.count() + unsubscribed.count(), 0);
		auto changed = openBox();
		changed->clickRow(0);
		changed->onConfirm();
		QCOMPARE(unsubscribed.count(), 1);
		QCOMPARE(unsubscribed.at(0).at(0).toString(), QStringLiteral("u2"));
		QTRY_VERIFY_WITH_TIMEOUT(!list->record("u2")->subscribed, 5000);
		changed = openBox();
		QCOMPARE(changed->titleText(), lang(lng_voip_subscribe));
		changed->clickRow(0);
		changed->onConfirm();
		QCOMPARE(subscribed.count(), 1);
		QCOMPARE(subscribed.at(0).at(0).toString(), QStringLiteral("u2"));
		QTRY_VERIFY_WITH_TIMEOUT(list->record("u2")->subscribed, 5000);
		QVERIFY(!window->maskWidget()->isVisible());

		// The quit box asks first; cancelling leaves the meeting untouched.
		window->onQuitClick(QStringLiteral("u1"));
		const auto quit = window->findChild<VideoInformBox *>();
		QVERIFY(quit);
		QTest::qWait(200);
		saveShot(window, QStringLiteral("meeting_quit_box"));
		quit->onCancel();
		QVERIFY(!window->isLeft());
		// The video goes on under and after the boxes.
		QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u2")), ownerColor("u2")), 10000);
		QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u1")), ownerColor("u1")), 10000);
		saveShot(window, QStringLiteral("meeting_after_boxes"));

		// Folding the member column away and back.
		QTest::mouseClick(window->sideRightButton(), Qt::LeftButton);
		QTRY_COMPARE(list->x(), -list->width());
		QVERIFY(window->sideLeftButton()->isVisible());
		QCOMPARE(window->videoArea()->x(), 10);
		QTest::mouseClick(window->sideLeftButton(), Qt::LeftButton);
		QTRY_COMPARE(list->x(), 5);

		// Closed by the window system: the room is left once, the window goes by itself, and its
		// going does not leave again.
		window->close();
		QVERIFY(window->isLeft());
		QVERIFY(!_manager->hostWidget());
		QVERIFY(!_bob.waitFor("^userLeftRoom " + room + " u1$").isEmpty());
		QTRY_VERIFY(!alive);
		QTest::qWait(300);
		QCOMPARE(leaveCount(room), 1);
		QVERIFY(_bob.command("leave"));
		QVERIFY(_carol.command("leave"));
	}

	// A member leaves, with the quit box (and the window's mask) open or not: the screen keeps
	// nothing of the member's tile and name, and the own name shows once, on the own tile.
	void memberLeaves_data() {
		QTest::addColumn<bool>("masked");
		QTest::newRow("window clear") << false;
		QTest::newRow("box open") << true;
	}
	void memberLeaves() {
		QFETCH(bool, masked);
		const auto room = MeetingTest::scheduleAndJoin(_manager, masked ? 14 : 13);
		QVERIFY(!room.isEmpty());
		// Deleted (and the room left) also when a check fails.
		auto window = MeetingTest::showWindow(room, {"u2"});
		QVERIFY(window);
		QVERIFY(bobPublishesIn(room));
		const auto layout = window->videoLayout();
		// The tiles come in the order the cameras do: Bob's may come before the own one.
		QTRY_COMPARE_WITH_TIMEOUT(sorted(layout->members()), QStringList({"u1", "u2"}), 10000);
		QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u2")), ownerColor("u2")), 10000);
		QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u1")), ownerColor("u1")), 10000);
		if (masked) {
			window->onQuitClick(QStringLiteral("u1"));
			QVERIFY(window->maskWidget()->isVisible());
			// Under the question the tiles go on showing their pictures.
			QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u2")), ownerColor("u2")), 5000);
			QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u1"), besideTheBox(layout->tile("u1"))), ownerColor("u1")), 5000);
		}

		QVERIFY(_bob.command("leave"));
		QTRY_COMPARE_WITH_TIMEOUT(layout->members(), QStringList({"u1"}), 10000);
		QCOMPARE(tileNames(layout), QStringList({"Alice"}));
		if (masked) {
			// Under the mask the whole area has one tint, apart from the box and the own tile.
			const auto box = window->findChild<VideoInformBox *>();
			QVERIFY(box);
			QTRY_VERIFY2_WITH_TIMEOUT(plainBeside(window->videoArea(), {box, layout->tile("u1")}),
				"old tiles or names under the mask", 5000);
			QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u1"), besideTheBox(layout->tile("u1"))), ownerColor("u1")), 5000);
			saveShot(window.get(), QStringLiteral("meeting_left_masked"));
			box->onCancel();
		}
		// Outside the own tile the area is white again, and the own name is the only one shown.
		QTRY_VERIFY_WITH_TIMEOUT(nearColor(shownColor(layout->tile("u1")), ownerColor("u1")), 10000);
		QTRY_VERIFY2_WITH_TIMEOUT(plainBeside(window->videoArea(), {layout->tile("u1")}, qRgb(255, 255, 255)),
			"old tiles or names beside the own tile", 5000);
		saveShot(window.get(), masked ? QStringLiteral("meeting_left_after_box") : QStringLiteral("meeting_left"));
		// Closed, the window goes by itself.
		window.release()->close();
	}

	// A member is not left alone in a meeting whose caller left: when the caller of a call between
	// two, or of a conference the user is alone in, leaves the room, the window leaves it too, once,
	// and closes (a conference that others are still in goes on: tst_meetingendings).
	void callerLeaves_data() {
		QTest::addColumn<bool>("conference");
		QTest::newRow("call between two") << false;
		QTest::newRow("conference, the user alone in it") << true;
	}
	void callerLeaves() {
		QFETCH(bool, conference);
		const auto room = MeetingTest::scheduleAndJoin(_manager, conference ? 16 : 15);
		QVERIFY(!room.isEmpty());
		auto window = new VideoMainWindow(QString(), room, QStringLiteral("u2"), QStringLiteral("Talk"), {"u1"}, true,
			conference, nullptr, Qt::FramelessWindowHint);
		QPointer<VideoMainWindow> alive(window);
		QSignalSpy ended(window, &VideoMainWindow::endedByOthers);
		auto bobIn = false;
		const auto cleanup = qScopeGuard([&] {
			delete alive.data();
			if (bobIn) {
				_bob.command("leave");
			}
		});
		window->resize(800, 600);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QVERIFY(_bob.command("join " + room));
		QVERIFY(!_bob.waitFor("^joinRoomResult " + room + " true$").isEmpty());
		bobIn = true;
		QVERIFY(_bob.command("publish"));
		QTRY_VERIFY_WITH_TIMEOUT(window->videoLayout()->members().contains("u2"), 10000);

		QVERIFY(_bob.command("leave"));
		bobIn = false;
		QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
		QTRY_COMPARE_WITH_TIMEOUT(leaveCount(room), 1, 10000);
		// Told as ended by the caller, for the call box to say so.
		QCOMPARE(ended.size(), 1);
		QCOMPARE(ended.first().value(0).toInt(), int(VideoMainWindow::EndedByCaller));
	}

	// A member who is not the caller: only a duplicate join for this very room ends the window.
	void duplicateJoin() {
		const auto room = MeetingTest::scheduleAndJoin(_manager, 12);
		auto window = new VideoMainWindow(QString(), room, QStringLiteral("u2"), QStringLiteral("Talk"), {"u2"}, true,
			false, nullptr, Qt::FramelessWindowHint);
		QPointer<VideoMainWindow> alive(window);
		window->resize(800, 600);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QTRY_VERIFY_WITH_TIMEOUT(window->videoLayout()->members().contains("u1"), 10000);
		saveShot(window, QStringLiteral("meeting_member"));

		window->onUserDuplicateJoin(QStringLiteral("another-room"), QStringLiteral("u1"));
		QVERIFY(!window->isLeft());
		Peer again;
		QVERIFY(again.start(_server, QStringLiteral("u1")));
		QVERIFY(again.command("join " + room));
		QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
		QCOMPARE(leaveCount(room), 1);
	}

	// The room's media cannot reach the server (another program holds every port the engine may
	// take): within seconds the title bar says so, beside the title; the engine keeps making its
	// connections anew, and once the ports are free Bob's pictures come and the notice goes, in
	// the same meeting.
	void mediaFailureIsTold() {
		std::vector<std::unique_ptr<QUdpSocket>> held;
		for (auto port = kIcePorts.first; port <= kIcePorts.second; ++port) {
			auto socket = std::make_unique<QUdpSocket>();
			QVERIFY(socket->bind(QHostAddress::AnyIPv4, quint16(port), QUdpSocket::DontShareAddress));
			held.push_back(std::move(socket));
		}
		const auto room = MeetingTest::scheduleAndJoin(_manager, 17);
		QVERIFY(!room.isEmpty());
		auto window = MeetingTest::showWindow(room, {"u2"});
		QVERIFY(window);
		const auto bobLeaves = qScopeGuard([&] { _bob.command("leave"); });
		QVERIFY(bobPublishesIn(room));
		QCOMPARE(window->mediaNoticeText(), QString());
		QTRY_COMPARE_WITH_TIMEOUT(window->mediaNoticeText(), lang(lng_voip_meeting_media_failing),
			TestSupport::scaledMs(30000));
		QVERIFY(window->titleText() != window->mediaNoticeText());
		saveShot(window.get(), QStringLiteral("meeting_media_failing"));

		held.clear();
		const auto layout = window->videoLayout();
		QTRY_VERIFY_WITH_TIMEOUT(layout->tile("u2") && nearColor(shownColor(layout->tile("u2")), ownerColor("u2")),
			TestSupport::scaledMs(60000));
		QTRY_COMPARE_WITH_TIMEOUT(window->mediaNoticeText(), QString(), TestSupport::scaledMs(30000));
		QVERIFY(!window->isLeft());
		saveShot(window.get(), QStringLiteral("meeting_media_back"));
		window.release()->close();
	}

	// The device notice as the screen shows it (the tiles beside it are native windows, and so is
	// the notice): what it says no more goes from the screen too, as one line of it goes and as the
	// last one does. The screen kept the speaker's line once the notice was hidden.
	void deviceNoticeGoesFromTheScreen() {
		const auto room = MeetingTest::scheduleAndJoin(_manager, 22);
		QVERIFY(!room.isEmpty());
		auto window = MeetingTest::showWindow(room, {"u2"});
		QVERIFY(window);
		const auto bobLeaves = qScopeGuard([&] { _bob.command("leave"); });
		QVERIFY(bobPublishesIn(room));
		const auto layout = window->videoLayout();
		QTRY_VERIFY_WITH_TIMEOUT(layout->tile("u2") && nearColor(shownColor(layout->tile("u2")), ownerColor("u2")),
			TestSupport::scaledMs(60000));
		const auto tell = [&](bool microphone, bool gone) { emit _manager->soundDevice(room, microphone, gone); };
		tell(true, true);
		tell(false, true);
		QTRY_COMPARE(window->mediaNoticeText(), lang(lng_voip_microphone_gone) + ' ' + lang(lng_voip_speaker_gone));
		QLabel *notice = nullptr;
		for (const auto label : window->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
			if (label->isVisible() && (label->text() == window->mediaNoticeText() || label->toolTip() == window->mediaNoticeText())) {
				notice = label;
			}
		}
		QVERIFY(notice);
		// Both lines are longer than the title bar has room for: cut short before its buttons, whole
		// in the tip (they ran on under the minimise and close buttons).
		for (const auto widget : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
			if (widget != notice && widget->isVisible() && widget->x() > notice->x() && widget->y() < notice->geometry().bottom()) {
				QVERIFY2(notice->geometry().right() < widget->x(), qPrintable(QStringLiteral("the notice ends at %1, a button starts at %2")
					.arg(notice->geometry().right()).arg(widget->x())));
			}
		}
		QCOMPARE(notice->toolTip(), window->mediaNoticeText());
		// Where both lines stood, short of the window's buttons.
		const auto covered = notice->geometry() & QRect(0, 0, window->width() - 100, window->height());
		QVERIFY(covered.width() > 100);
		// The screen's points there that are not the title's colour, outside what the notice says now.
		const auto marked = [&](bool besideNotice = true) {
			const auto shot = screenOf(window.get());
			const auto title = shot.pixel(covered.left() - 2, covered.top() + 1);
			const auto now = (besideNotice && notice->isVisible()) ? notice->geometry() : QRect();
			auto result = 0;
			for (auto y = covered.top(); y <= covered.bottom(); ++y) {
				for (auto x = covered.left(); x <= covered.right(); ++x) {
					result += (!now.contains(QPoint(x, y)) && shot.pixel(x, y) != title) ? 1 : 0;
				}
			}
			return result;
		};
		// The text is seen where it stands.
		QTRY_VERIFY(marked(false) > 100);
		tell(true, false);
		QTRY_COMPARE(window->mediaNoticeText(), lang(lng_voip_speaker_gone));
		QVERIFY(notice->width() < covered.width());
		QTRY_COMPARE(marked(), 0);
		tell(false, false);
		QTRY_COMPARE(window->mediaNoticeText(), QString());
		QTRY_COMPARE(marked(), 0);
		// Still so a moment later, and nothing in the meeting changed.
		QTest::qWait(500);
		QCOMPARE(marked(), 0);
		QVERIFY(!window->isLeft());
		saveShot(window.get(), QStringLiteral("meeting_device_notice_gone"));
		window.release()->close();
	}

	// A member whose first connection cannot come up (another program holds every port his engine
	// may take while he publishes) is seen within the meeting's first 20 s all the same: his engine
	// makes the connection anew 15 s after it was made, and publishes again at once.
	void memberSeenAfterFirstConnectionFailed() {
		const auto room = MeetingTest::scheduleAndJoin(_manager, 20);
		QVERIFY(!room.isEmpty());
		auto window = MeetingTest::showWindow(room, {"u4"});
		QVERIFY(window);
		std::vector<std::unique_ptr<QUdpSocket>> held;
		for (auto port = kOtherPorts.first; port <= kOtherPorts.second; ++port) {
			auto socket = std::make_unique<QUdpSocket>();
			QVERIFY(socket->bind(QHostAddress::AnyIPv4, quint16(port), QUdpSocket::DontShareAddress));
			held.push_back(std::move(socket));
		}
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert("PEXI_AVD_ICE_PORTS", QString::number(kOtherPorts.first) + '-' + QString::number(kOtherPorts.second));
		Peer dave;
		QVERIFY(dave.start(_server, QStringLiteral("u4"), QString::fromLatin1(MeetingTest::kSecretKey), environment));
		QVERIFY(dave.command("join " + room));
		QVERIFY(!dave.waitFor("^joinRoomResult " + room + " true$").isEmpty());
		const auto daveLeaves = qScopeGuard([&] { dave.command("leave"); });
		QElapsedTimer clock;
		clock.start();
		QVERIFY(dave.command("publish"));
		// His connection is made without a port to gather on; the next one finds them free.
		QTest::qWait(TestSupport::scaledMs(2000));
		held.clear();
		const auto layout = window->videoLayout();
		const auto seen = MeetingTest::waitUntil(
			[&] { return layout->tile("u4") && nearColor(shownColor(layout->tile("u4")), ownerColor("u4")); },
			TestSupport::scaledMs(20000) - int(clock.elapsed()));
		qInfo("Dave %s %lld ms after he published", seen ? "seen" : "not seen", static_cast<long long>(clock.elapsed()));
		QVERIFY(seen);
		// Seen by way of the connection made anew, not the first.
		QVERIFY(clock.elapsed() >= 14000);
		window.release()->close();
	}

	// Six members, Alice coming in last to five cameras: the window receives three of the others'
	// pictures, each tile in its owner's colour beside the own one, and subscribes no fourth. The
	// five cameras are told at once as she joins, before any subscription is answered: each of them
	// found none received, and all five were subscribed.
	void sixMembersThreeReceived() {
		for (const auto &[id, nick] : {std::pair{"u5", "Eve"}, {"u6", "Frank"}}) {
			Xmpp::User user(QString::fromLatin1(id));
			user.setNickname(QString::fromLatin1(nick));
		}
		// Small pictures: five more members on a test machine.
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert("PEXI_AVD_TEST_CAMERA_FORMAT", "160x120@5");
		std::vector<std::unique_ptr<Peer>> others;
		const auto leave = qScopeGuard([&] {
			for (const auto &peer : others) {
				peer->command("leave");
			}
		});
		const QStringList ids{"u2", "u3", "u4", "u5", "u6"};
		for (const auto &id : ids) {
			others.push_back(std::make_unique<Peer>());
			QVERIFY(others.back()->start(_server, id, QString::fromLatin1(MeetingTest::kSecretKey), environment));
		}
		QVERIFY(others.front()->command("schedule 18 u2"));
		const auto created = others.front()->waitFor("^createRoomResult 18 [0-9a-f]+ true$");
		QVERIFY(!created.isEmpty());
		const auto room = created.section(' ', 2, 2);
		for (const auto &peer : others) {
			QVERIFY(peer->joinSending(room));
		}
		// As the call box does: the window is made as the join's result comes.
		std::unique_ptr<VideoMainWindow> window;
		const auto made = connect(_manager, &Tee3AVDManager::joinRoomResult, this, [&](QString joined, bool ok) {
			if (joined == room && ok && !window) {
				window = std::make_unique<VideoMainWindow>(QStringLiteral("u1_1"), room, QStringLiteral("u2"),
					QStringLiteral("Weekly"), ids, true, true, nullptr, Qt::FramelessWindowHint);
				window->resize(800, 600);
				window->show();
			}
		});
		QVERIFY(_manager->joinRoomByRoomID(room, MeetingTest::roomPin(room)));
		QTRY_VERIFY_WITH_TIMEOUT(window, TestSupport::scaledMs(10000));
		disconnect(made);
		const auto layout = window->videoLayout();
		const auto list = window->memberList();
		const auto shown = [&] {
			auto result = 0;
			for (const auto &id : layout->members()) {
				const auto tile = layout->tile(id);
				result += (tile && tile->isVisible() && layout->rect().contains(tile->geometry())
					&& nearColor(shownColor(tile), ownerColor(id.toLatin1().constData()))) ? 1 : 0;
			}
			return result;
		};
		QTRY_COMPARE_WITH_TIMEOUT(shown(), 4, TestSupport::scaledMs(30000));
		QVERIFY(layout->members().contains("u1"));
		// Nothing more comes later, nor is received unseen.
		QTest::qWait(2000);
		QCOMPARE(layout->members().size(), 4);
		QCOMPARE(list->subscribedMembers().size(), 3);
		QCOMPARE(list->publishedMembers().size(), 5);
		for (const auto &a : layout->members()) {
			for (const auto &b : layout->members()) {
				QVERIFY(a == b || !layout->tile(a)->geometry().intersects(layout->tile(b)->geometry()));
			}
		}
		saveShot(window.get(), QStringLiteral("meeting_six"));
		window.release()->close();
	}

	// A member of another program (a web page of Janus's own) goes by its plain display: listed by
	// it, in the room, when it was there before the window opened; and Janus holds this member's
	// display as its name, which such a page shows.
	void browserMemberGoesByItsName() {
		const auto room = MeetingTest::scheduleAndJoin(_manager, 19);
		QVERIFY(!room.isEmpty());
		MeetingTest::Attendee carol;
		QVERIFY(carol.join(_server, room, QStringLiteral("carol")));
		QString id;
		QTRY_VERIFY_WITH_TIMEOUT(!(id = idOf(_server.participants(room), QStringLiteral("carol"))).isEmpty(), 10000);
		QTRY_COMPARE_WITH_TIMEOUT(_manager->participantName(id), QStringLiteral("carol"), 10000);
		QCOMPARE(_server.participant(room, QStringLiteral("u1")).value("display").toString(), QStringLiteral("Alice"));

		auto window = MeetingTest::showWindow(room, {"u2"});
		QVERIFY(window);
		const auto list = window->memberList();
		QVERIFY2(list->members().contains(id), qPrintable(list->members().join(", ")));
		QCOMPARE(list->record(id)->displayName, QStringLiteral("carol"));
		// Shown as a guest (in quotes, marked, without the host's controls), never as a colleague.
		QVERIFY(list->record(id)->guest && !list->record("u2")->guest);
		QVERIFY(list->record(id)->joined);
		QVERIFY(!list->record("u2")->joined);
		saveShot(window.get(), QStringLiteral("meeting_browser_member"));
		carol.leave();
		window.release()->close();
	}

	// Somebody holding the pin comes under an invited colleague's id and name before the colleague:
	// without the colleague's word it is a guest, listed under its own display in quotes and marked
	// so, with none of the host's controls but the one that puts it out; the colleague's own row
	// stays as invited, not joined. The host clicks that control and confirms: the room has it no
	// more (the guest's row had no control at all).
	void squatterIsAGuest() {
		const auto room = MeetingTest::scheduleAndJoin(_manager, 21);
		QVERIFY(!room.isEmpty());
		auto window = std::make_unique<VideoMainWindow>(QStringLiteral("u1_1"), room, QStringLiteral("u1"),
			QStringLiteral("Weekly"), QStringList{"u2"}, true, true, nullptr, Qt::FramelessWindowHint);
		window->resize(800, 600);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window.get()));
		MeetingTest::Attendee squatter;
		QVERIFY(squatter.join(_server, room, QStringLiteral("Bob"), QStringLiteral("u2")));
		const auto list = window->memberList();
		const auto guest = Tee3AVDManager::guestId(QStringLiteral("u2"));
		QTRY_VERIFY2_WITH_TIMEOUT(list->record(guest), qPrintable(list->members().join(", ")), 10000);
		QVERIFY(list->record(guest)->guest && list->record(guest)->joined);
		QCOMPARE(list->record(guest)->displayName, QStringLiteral("Bob"));
		QVERIFY(!list->record(guest)->photo);
		QVERIFY(!list->record("u2")->guest && !list->record("u2")->joined);
		QVERIFY(!window->videoLayout()->members().contains("u2"));
		saveShot(window.get(), QStringLiteral("meeting_squatter_guest"));
		const auto view = list->listView();
		const auto row = view->row(list->members().indexOf(guest));
		QVERIFY(row);
		for (const auto control : {VideoMemberListView::ControlCamera, VideoMemberListView::ControlMicrophone}) {
			QTest::mouseClick(view->inner(), Qt::LeftButton, {}, controlPoint(row, control));
			QVERIFY(!window->findChild<VideoInformBox *>());
		}
		QTest::mouseClick(view->inner(), Qt::LeftButton, {}, controlPoint(row, VideoMemberListView::ControlMembership));
		VideoInformBox *confirm = nullptr;
		QTRY_VERIFY_WITH_TIMEOUT((confirm = window->findChild<VideoInformBox *>()), 5000);
		QCOMPARE(confirm->text(), lang(lng_voip_kick_member_confirm));
		QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(_server.participant(room, QStringLiteral("u2")).isEmpty(), 10000);
		QTRY_VERIFY_WITH_TIMEOUT(!list->members().contains(guest), 10000);
		QVERIFY(!list->record("u2")->joined);
		QVERIFY(!window->isLeft());
		squatter.leave();
		window.release()->close();
	}

	// Somebody holding the pin is in the meeting under the user's id when the user comes: the join
	// puts that one out, and the window tells the user.
	void placeTakenIsTold() {
		QSignalSpy created(_manager, &Tee3AVDManager::createRoomResult);
		QSignalSpy joined(_manager, &Tee3AVDManager::joinRoomResult);
		const auto pin = Tee3AVDManager::newPin();
		QVERIFY(_manager->scheduleRoom(20, QStringLiteral("u1"), QStringLiteral("Weekly"), pin));
		QTRY_VERIFY_WITH_TIMEOUT(!created.isEmpty(), 10000);
		const auto room = created.first().value(1).toString();
		MeetingTest::roomPins().insert(room, pin);
		MeetingTest::Attendee squatter;
		QVERIFY(squatter.join(_server, room, QStringLiteral("Alice"), QStringLiteral("u1")));
		QTRY_VERIFY_WITH_TIMEOUT(!_server.participant(room, QStringLiteral("u1")).isEmpty(), 10000);
		QVERIFY(_manager->joinRoomByRoomID(room, MeetingTest::roomPin(room)));
		QTRY_VERIFY_WITH_TIMEOUT(!joined.isEmpty(), 10000);
		QVERIFY(joined.first().value(1).toBool());
		QVERIFY(_manager->placeWasTaken(room));

		auto window = MeetingTest::showWindow(room, {"u2"});
		QVERIFY(window);
		VideoInformBox *notice = nullptr;
		QTRY_VERIFY_WITH_TIMEOUT((notice = window->findChild<VideoInformBox *>()), 5000);
		QCOMPARE(notice->text(), lang(lng_voip_meeting_place_taken));
		QTest::mouseClick(notice->confirmButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<VideoInformBox *>(), 5000);
		QVERIFY(!window->isLeft());
		squatter.leave();
		window.release()->close();
	}

private:
	static constexpr std::pair<int, int> kIcePorts{ 43100, 43149 };

	// Bob joined to room and sending his camera and tone.
	bool bobPublishesIn(const QString &room) {
		return _bob.command("join " + room) && !_bob.waitFor("^joinRoomResult " + room + " true$").isEmpty()
			&& _bob.command("publish");
	}
	// Another member's, where a test holds them.
	static constexpr std::pair<int, int> kOtherPorts{ 43150, 43159 };

	// A point well inside a row's control, in the list's own coordinates.
	static QPoint controlPoint(ListViewRow *row, VideoMemberListView::Control control) {
		for (auto y = 0; y + 4 < row->height(); ++y) {
			for (auto x = 0; x + 4 < row->width(); ++x) {
				const auto on = [&](int dx, int dy) {
					return VideoMemberListView::controlAt(x + dx, y + dy, row->width()) == control;
				};
				if (on(0, 0) && on(4, 0) && on(0, 4) && on(4, 4)) {
					return QPoint(x + 2, row->top() + y + 2);
				}
			}
		}
		return QPoint();
	}

	// The id of the participant whose display is display.
	static QString idOf(const QJsonArray &participants, const QString &display) {
		for (const auto &entry : participants) {
			if (entry.toObject().value("display").toString() == display) {
				return entry.toObject().value("id").toVariant().toString();
			}
		}
		return QString();
	}

	int leaveCount(const QString &room) const {
		return _leaves.value(room);
	}

	static QStringList sorted(QStringList list) {
		list.sort();
		return list;
	}

	// The names on the tiles shown.
	static QStringList tileNames(VideoLayout *layout) {
		QStringList result;
		for (const auto tile : layout->findChildren<VideoRenderWidget *>()) {
			for (const auto label : tile->findChildren<QLabel *>()) {
				if (label->isVisible()) {
					result.push_back(label->text());
				}
			}
		}
		return result;
	}

	static QImage screenOf(QWidget *widget) {
		const auto top = widget->mapToGlobal(QPoint());
		return QGuiApplication::primaryScreen()->grabWindow(0, top.x(), top.y(), widget->width(), widget->height())
			.toImage();
	}

	// Whether the screen shows area in one colour (white, or without one the colour of its top left
	// corner) outside except's rectangle.
	static bool plainBeside(QWidget *area, std::initializer_list<QWidget *> except,
		std::optional<QRgb> colour = std::nullopt) {
		const auto shot = screenOf(area);
		const auto window = area->window();
		QRegion skip;
		for (const auto widget : except) {
			skip += QRect(widget->mapTo(window, QPoint()) - area->mapTo(window, QPoint()), widget->size());
		}
		const auto wanted = colour.value_or(shot.pixel(0, 0));
		for (auto y = 0; y != shot.height(); ++y) {
			for (auto x = 0; x != shot.width(); ++x) {
				if (!skip.contains(QPoint(x, y)) && shot.pixel(x, y) != wanted) {
					return false;
				}
			}
		}
		return true;
	}

	StoreFixture _store;
	MeetingTest::JanusServer _server;
	QHash<QString, int> _leaves;
	Tee3AVDManager *_manager = nullptr;
	Peer _bob;
	Peer _carol;
};

PEXI_MEETING_TEST_MAIN(MeetingWindowTest, QApplication)
#include "tst_meetingwindow.moc"
