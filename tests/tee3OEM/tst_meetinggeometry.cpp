// Geometry of the meeting window's parts: the tile grid, the frameless window's grips and drags,
// and the control rectangles of the caller's member rows; and how the own panel's camera and
// microphone buttons read.

#include "guitestsupport.h"

#include "tee3OEM/window/framewindow.h"
#include "tee3OEM/window/videolayout.h"
#include "tee3OEM/window/videomemberlistview.h"

#include "gui/iconbutton.h"
#include "core/session_identity.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace {

void sendMouse(QWidget *window, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
	QMouseEvent event(type, local, window->mapToGlobal(local), button, buttons, Qt::NoModifier);
	QApplication::sendEvent(window, &event);
}

// Moves use the press position's global frame: the window moves under the pointer.
void sendMove(QWidget *window, QPoint global, Qt::MouseButtons buttons) {
	QMouseEvent event(QEvent::MouseMove, window->mapFromGlobal(global), global, Qt::NoButton, buttons, Qt::NoModifier);
	QApplication::sendEvent(window, &event);
}

using Rects = QVector<QRect>;

// Every geometry a widget is given, as its move and resize events see it.
class GeometryTrail : public QObject {
public:
	explicit GeometryTrail(QWidget *widget) : _widget(widget) {
		widget->installEventFilter(this);
	}
	Rects seen;

protected:
	bool eventFilter(QObject *watched, QEvent *event) override {
		if (watched == _widget && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
			seen.push_back(_widget->geometry());
		}
		return false;
	}

private:
	QWidget *_widget = nullptr;
};

} // namespace

class MeetingGeometryTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		Q_INIT_RESOURCE(app_art);
		QVERIFY(GuiTest::startWidgetLayer());
	}

	void tileGrid_data() {
		QTest::addColumn<QSize>("size");
		QTest::addColumn<int>("members");
		QTest::addColumn<Rects>("expected"); // an empty rectangle: the tile is not placed

		QTest::newRow("one") << QSize(800, 600) << 1 << Rects{QRect(110, 10, 580, 580)};
		QTest::newRow("two, not centred") << QSize(800, 600) << 2
			<< Rects{QRect(10, 105, 390, 390), QRect(400, 105, 390, 390)};
		QTest::newRow("three in one row") << QSize(1600, 600) << 3
			<< Rects{QRect(510, 10, 290, 290), QRect(800, 10, 290, 290), QRect(1090, 10, 290, 290)};
		QTest::newRow("four") << QSize(800, 600) << 4
			<< Rects{QRect(110, 10, 290, 290), QRect(400, 10, 290, 290), QRect(110, 300, 290, 290),
				   QRect(400, 300, 290, 290)};
		// Past four, the first four in order only: a window holds its own tile and three received.
		QTest::newRow("five, four placed") << QSize(800, 600) << 5
			<< Rects{QRect(110, 10, 290, 290), QRect(400, 10, 290, 290), QRect(110, 300, 290, 290),
				   QRect(400, 300, 290, 290), QRect()};
		// Six in the video area of a meeting window as it opens (800x600).
		QTest::newRow("six in a meeting window, four placed") << QSize(505, 551) << 6
			<< Rects{QRect(10, 33, 242, 242), QRect(252, 33, 242, 242), QRect(10, 275, 242, 242),
				   QRect(252, 275, 242, 242), QRect(), QRect()};
		QTest::newRow("too small for one") << QSize(20, 20) << 1 << Rects{QRect()};
		QTest::newRow("too small for a grid") << QSize(15, 15) << 3 << Rects{QRect(), QRect(), QRect()};
	}

	void tileGrid() {
		QFETCH(QSize, size);
		QFETCH(int, members);
		QFETCH(Rects, expected);
		VideoLayout layout(nullptr, true);
		layout.resize(size);
		layout.show();
		for (auto i = 0; i != members; ++i) {
			layout.addVideoWidget(QStringLiteral("u%1").arg(2000 + i), new QWidget());
		}
		for (auto i = 0; i != members; ++i) {
			const auto tile = layout.tile(QStringLiteral("u%1").arg(2000 + i));
			QVERIFY(tile);
			if (expected[i].isNull()) {
				QVERIFY2(tile->width() != tile->height() || tile->width() < 1 || tile->pos() == QPoint(0, 0),
					qPrintable(QStringLiteral("tile %1 placed").arg(i)));
			} else {
				QCOMPARE(tile->geometry(), expected[i]);
				QCOMPARE(tile->videoWidget()->size(), expected[i].size());
			}
		}
	}

	// A member added again keeps one tile and moves to the end; removing one regrids the rest.
	void tileOrder() {
		VideoLayout layout(nullptr, true);
		layout.resize(800, 600);
		layout.addVideoWidget(QStringLiteral("u1"), new QWidget());
		layout.addVideoWidget(QStringLiteral("u2"), new QWidget());
		layout.addVideoWidget(QStringLiteral("u1"), new QWidget());
		QCOMPARE(layout.members(), QStringList({"u2", "u1"}));
		QCOMPARE(layout.tile(QStringLiteral("u2"))->geometry(), QRect(10, 105, 390, 390));
		QCOMPARE(layout.tile(QStringLiteral("u1"))->geometry(), QRect(400, 105, 390, 390));
		layout.removeVideoWidget(QStringLiteral("u2"));
		QCOMPARE(layout.members(), QStringList({"u1"}));
		QVERIFY(!layout.tile(QStringLiteral("u2")));
		QCOMPARE(layout.tile(QStringLiteral("u1"))->geometry(), QRect(110, 10, 580, 580));
		layout.removeVideoWidget(QStringLiteral("nobody"));
		QCOMPARE(layout.members(), QStringList({"u1"}));
	}

	// A member's tile that went and comes back at once (its pictures made anew: a renewed
	// connection, a sound device back) takes its place again; one added while it has a tile still
	// goes to the end.
	void tileComesBackInPlace() {
		VideoLayout layout(nullptr, true);
		layout.resize(800, 600);
		for (const auto id : {"u1", "u2", "u3"}) {
			layout.addVideoWidget(QString::fromLatin1(id), new QWidget());
		}
		layout.removeVideoWidget(QStringLiteral("u1"));
		QCOMPARE(layout.members(), QStringList({"u2", "u3"}));
		layout.addVideoWidget(QStringLiteral("u1"), new QWidget());
		QCOMPARE(layout.members(), QStringList({"u1", "u2", "u3"}));
		layout.removeVideoWidget(QStringLiteral("u2"));
		layout.addVideoWidget(QStringLiteral("u2"), new QWidget());
		QCOMPARE(layout.members(), QStringList({"u1", "u2", "u3"}));
		QCOMPARE(layout.tile(QStringLiteral("u2"))->geometry(), QRect(400, 10, 290, 290));
		layout.addVideoWidget(QStringLiteral("u1"), new QWidget());
		QCOMPARE(layout.members(), QStringList({"u2", "u3", "u1"}));
	}

	// A regridded tile goes to its new place in one step: it never lies, not even for one event,
	// outside the area (as a native window, what it covered there was not shown again).
	void tileRegridInOneStep() {
		VideoLayout layout(nullptr, true);
		layout.resize(800, 600);
		layout.show();
		layout.addVideoWidget(QStringLiteral("u1"), new QWidget());
		layout.addVideoWidget(QStringLiteral("u2"), new QWidget());
		const auto tile = layout.tile(QStringLiteral("u1"));
		QCOMPARE(tile->geometry(), QRect(10, 105, 390, 390));
		GeometryTrail trail(tile);
		layout.removeVideoWidget(QStringLiteral("u2"));
		QVERIFY(!trail.seen.isEmpty());
		for (const auto &rect : trail.seen) {
			QVERIFY2(layout.rect().contains(rect), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y())
				.arg(rect.width()).arg(rect.height())));
		}
		QCOMPARE(tile->geometry(), QRect(110, 10, 580, 580));
	}

	void hitTest_data() {
		QTest::addColumn<bool>("moveOnly");
		QTest::addColumn<QPoint>("point");
		QTest::addColumn<int>("expected");
		using F = FrameWindow;
		QTest::newRow("corner grip edge") << false << QPoint(11, 11) << int(F::DragTopLeft);
		QTest::newRow("top border") << false << QPoint(12, 5) << int(F::DragTop);
		// The corner rules come first: (6, 6) lies in the 12 px grip.
		QTest::newRow("inside corner grip") << false << QPoint(6, 6) << int(F::DragTopLeft);
		QTest::newRow("body") << false << QPoint(12, 12) << int(F::DragClient);
		QTest::newRow("left border") << false << QPoint(5, 150) << int(F::DragLeft);
		QTest::newRow("right border") << false << QPoint(395, 150) << int(F::DragRight);
		QTest::newRow("inside right") << false << QPoint(394, 150) << int(F::DragClient);
		QTest::newRow("top right grip") << false << QPoint(389, 11) << int(F::DragTopRight);
		QTest::newRow("top next to grip") << false << QPoint(388, 5) << int(F::DragTop);
		QTest::newRow("bottom left grip") << false << QPoint(0, 299) << int(F::DragBottomLeft);
		QTest::newRow("bottom right grip") << false << QPoint(399, 299) << int(F::DragBottomRight);
		QTest::newRow("bottom border") << false << QPoint(200, 295) << int(F::DragBottom);
		QTest::newRow("move only corner") << true << QPoint(0, 0) << int(F::DragClient);
		QTest::newRow("move only border") << true << QPoint(399, 150) << int(F::DragClient);
		QTest::newRow("move only outside") << true << QPoint(-1, 5) << int(F::DragNone);
	}

	void hitTest() {
		QFETCH(bool, moveOnly);
		QFETCH(QPoint, point);
		QFETCH(int, expected);
		FrameWindow window(nullptr, Qt::FramelessWindowHint);
		window.resize(400, 300);
		window.setMoveOnly(moveOnly);
		QCOMPARE(int(window.hitTest(point.x(), point.y())), expected);
	}

	// Dragging borders past the minimum size stops there with the opposite border still; other
	// buttons neither move nor resize.
	void dragging() {
		FrameWindow window(nullptr, Qt::FramelessWindowHint);
		window.setMinimumSize(300, 200);
		window.setGeometry(100, 100, 400, 300);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		const auto start = window.geometry();

		sendMouse(&window, QEvent::MouseButtonPress, QPoint(2, 150), Qt::RightButton, Qt::RightButton);
		sendMove(&window, window.mapToGlobal(QPoint(150, 150)), Qt::RightButton);
		QCOMPARE(window.geometry(), start);
		QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
		sendMouse(&window, QEvent::MouseButtonRelease, QPoint(2, 150), Qt::RightButton, Qt::NoButton);

		// Left border to the right by 200: the width stops at 300, the right border stays.
		const auto pressLeft = window.mapToGlobal(QPoint(2, 150));
		sendMouse(&window, QEvent::MouseButtonPress, QPoint(2, 150), Qt::LeftButton, Qt::LeftButton);
		QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
		sendMove(&window, pressLeft + QPoint(200, 0), Qt::LeftButton | Qt::RightButton);
		QCOMPARE(window.geometry(), start);
		sendMove(&window, pressLeft + QPoint(200, 0), Qt::LeftButton);
		QCOMPARE(window.geometry(), QRect(200, 100, 300, 300));
		sendMouse(&window, QEvent::MouseButtonRelease, QPoint(2, 150), Qt::LeftButton, Qt::NoButton);

		// Top border down by 250: the height stops at 200 with the bottom border still.
		const auto pressTop = window.mapToGlobal(QPoint(150, 2));
		sendMouse(&window, QEvent::MouseButtonPress, QPoint(150, 2), Qt::LeftButton, Qt::LeftButton);
		sendMove(&window, pressTop + QPoint(0, 250), Qt::LeftButton);
		QCOMPARE(window.geometry(), QRect(200, 200, 300, 200));
		sendMouse(&window, QEvent::MouseButtonRelease, QPoint(150, 2), Qt::LeftButton, Qt::NoButton);

		// The body moves the window; a move-only window cannot be resized at its border.
		window.setMoveOnly(true);
		const auto pressBody = window.mapToGlobal(QPoint(2, 100));
		sendMouse(&window, QEvent::MouseButtonPress, QPoint(2, 100), Qt::LeftButton, Qt::LeftButton);
		sendMove(&window, pressBody + QPoint(-50, 30), Qt::LeftButton);
		QCOMPARE(window.geometry(), QRect(150, 230, 300, 200));
		sendMouse(&window, QEvent::MouseButtonRelease, QPoint(2, 100), Qt::LeftButton, Qt::NoButton);
		QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
	}

	// The caller's row controls are hit strictly inside their pictures (40 px wide at 100 %),
	// laid out with equal gaps: for a 260 px row the gap is 35.
	void rowControls_data() {
		QTest::addColumn<QPoint>("point");
		QTest::addColumn<int>("expected");
		using V = VideoMemberListView;
		const auto T = 10 + 30 + 10;
		QTest::newRow("camera") << QPoint(50, T + 5) << int(V::ControlCamera);
		QTest::newRow("camera left edge") << QPoint(35, T + 5) << int(V::ControlNone);
		QTest::newRow("camera right edge") << QPoint(75, T + 5) << int(V::ControlNone);
		QTest::newRow("between") << QPoint(90, T + 5) << int(V::ControlNone);
		QTest::newRow("microphone") << QPoint(111, T + 20) << int(V::ControlMicrophone);
		QTest::newRow("membership") << QPoint(224, T + 40) << int(V::ControlMembership);
		QTest::newRow("below the pictures") << QPoint(50, T + 41) << int(V::ControlNone);
		QTest::newRow("above the pictures") << QPoint(50, T - 1) << int(V::ControlNone);
	}

	void rowControls() {
		QFETCH(QPoint, point);
		QFETCH(int, expected);
		QCOMPARE(int(VideoMemberListView::controlAt(point.x(), point.y(), 260)), expected);
	}

	// The own panel's camera and microphone buttons show each device as it stands: blue while it
	// is on, red while it is off (the button shown is the one that does the opposite).
	void ownDevicesReadAsTheyStand_data() {
		QTest::addColumn<bool>("cameraOn");
		QTest::addColumn<bool>("microphoneOn");
		QTest::newRow("both on") << true << true;
		QTest::newRow("both off") << false << false;
		QTest::newRow("camera on, microphone off") << true << false;
		QTest::newRow("camera off, microphone on") << false << true;
	}
	void ownDevicesReadAsTheyStand() {
		QFETCH(bool, cameraOn);
		QFETCH(bool, microphoneOn);
		const auto self = Xmpp::self();
		VideoMemberListView view(QStringLiteral("room"), QStringLiteral("Weekly"), {}, self, true, nullptr);
		view.resize(260, 600);
		view.show();
		QTRY_VERIFY(view.selfInfo());
		const auto panel = view.selfInfo();
		// As the room tells it: first both on, as the window opens them, then as the row asks.
		view.onUserPublicCamera(self);
		view.onUserMicrophoneOpen(self);
		if (!cameraOn) {
			view.onUserUnpublicCamera(self);
		}
		if (!microphoneOn) {
			view.onUserMicrophoneClose(self);
		}
		const auto shown = [](ImageButton *open, ImageButton *close) {
			return open->isHidden() ? close : open;
		};
		const auto camera = shown(panel->cameraOpenButton(), panel->cameraCloseButton());
		const auto microphone = shown(panel->audioOpenButton(), panel->audioCloseButton());
		QCOMPARE(camera == panel->cameraCloseButton(), cameraOn);
		QCOMPARE(microphone == panel->audioCloseButton(), microphoneOn);
		// The disc's colour, beside the white picture in its middle.
		const auto disc = [](QWidget *button) {
			return button->grab().toImage().pixelColor(button->width() / 8, button->height() / 2);
		};
		const auto reads = [](const QColor &color) {
			return color.blue() > color.red() + 60 ? QStringLiteral("on")
				: color.red() > color.blue() + 60 ? QStringLiteral("off") : color.name();
		};
		QCOMPARE(reads(disc(camera)), cameraOn ? QStringLiteral("on") : QStringLiteral("off"));
		QCOMPARE(reads(disc(microphone)), microphoneOn ? QStringLiteral("on") : QStringLiteral("off"));
	}
};

QTEST_MAIN(MeetingGeometryTest)
#include "tst_meetinggeometry.moc"
