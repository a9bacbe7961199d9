// The scroll area: positions and scrollToY, bar visibility and track clicks, the frozen mode, keys,
// touch coasting and the lifetime of the content.
#include "guitestsupport.h"
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/scrollarea.h"
#include "style/style.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The slots put a content widget into an area 200 wide, move it by calls, clicks, keys or touch,
// and compare the resulting position. The content belongs to the test: its holder is declared
// before the area, so the area goes first and must let go of the content without deleting it.
// contentOutlivesArea checks that rule directly. scrollsToY runs once for each row of
// scrollsToY_data.
class ScrollAreaTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::Without, GuiTest::Fonts::System));
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void scrollsToY_data() {
		QTest::addColumn<int>("from");
		QTest::addColumn<int>("top");
		QTest::addColumn<int>("bottom");
		QTest::addColumn<int>("result");
		// Area 100 high over content 1000 high: positions 0..900.
		QTest::newRow("below zero") << 300 << -50 << -1 << 0;
		// Clamped to the last position, 1000 - 100 = 900.
		QTest::newRow("past the end") << 0 << 5000 << -1 << 900;
		// At 300 the area shows 300 to 400, which already holds the whole range, so nothing moves.
		QTest::newRow("visible range") << 300 << 320 << 380 << 300;
		QTest::newRow("above the top") << 300 << 250 << 330 << 250;
		// The bottom needs 450 - 100 = 350, which still leaves the top at the upper edge.
		QTest::newRow("show the bottom") << 300 << 350 << 450 << 350;
		// The range is 110 high and cannot fit. Showing its bottom would take 320 and hide the top
		// at 310, so the top wins.
		QTest::newRow("bottom only as needed") << 300 << 310 << 420 << 310;
		// Moves only until the bottom shows: 405 - 100 = 305.
		QTest::newRow("bottom near") << 300 << 320 << 405 << 305;
	}

	void scrollsToY() {
		QFETCH(int, from);
		QFETCH(int, top);
		QFETCH(int, bottom);
		QFETCH(int, result);
		auto holder = std::make_unique<QWidget>(); // the creator deletes the content
		const auto inner = holder.get();
		ScrollArea area(nullptr, st::scrollDef);
		area.resize(200, 100);
		inner->resize(200, 1000);
		area.setWidget(inner);
		area.show();
		area.scrollToY(from);
		// Confirms the start, so that a row expecting no movement cannot pass by accident.
		QCOMPARE(area.scrollPosition(), from);
		area.scrollToY(top, bottom);
		QCOMPARE(area.scrollPosition(), result);
	}

	void barsAndShadows() {
		auto holder = std::make_unique<QWidget>(); // the creator deletes the content
		const auto inner = holder.get();
		ScrollArea area(nullptr, st::scrollDef);
		area.resize(200, 100);
		inner->resize(200, 100);
		area.setWidget(inner);
		area.show();
		QCOMPARE(area.maxScrollPosition(), 0);
		QVERIFY(area.verticalBar()->isHidden());

		// A proportional handle would be about a tenth of a pixel high here, so the minimum height
		// has to take over.
		inner->resize(200, 100000);
		area.verticalBar()->updateBar();
		QVERIFY(!area.verticalBar()->isHidden());
		QCOMPARE(area.verticalBar()->handleRect().height(), int(st::scrollDef.minHeight));
		area.scrollToY(area.maxScrollPosition());
		const auto handle = area.verticalBar()->handleRect();
		// QRect::bottom() is the last row inside, hence the added 1: at the last position the
		// handle touches the end of the bar.
		QCOMPARE(handle.bottom() + 1, area.verticalBar()->height());

		// A click on the track jumps proportionally and emits the drag signals.
		area.scrollToY(0);
		QSignalSpy started(&area, &ScrollArea::scrollStarted);
		QSignalSpy finished(&area, &ScrollArea::scrollFinished);
		const auto bar = area.verticalBar();
		const auto y = bar->height() / 2;
		QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, y));
		QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, y));
		QCOMPARE(started.size(), 1);
		QCOMPARE(finished.size(), 1);
		// The click's share of the track between the two skips, applied to the scroll range. With
		// a bar of 100 and no skips, y = 50 gives 50 * 99900 / 100 = 49950. Multiplying first
		// keeps the fraction, and qint64 gives the product room.
		const auto expected = int(qint64(y - int(st::scrollDef.topSkip)) * area.maxScrollPosition()
			/ (bar->height() - int(st::scrollDef.topSkip) - int(st::scrollDef.bottomSkip)));
		QCOMPARE(area.scrollPosition(), expected);
	}

	// A scroll shadow starts hidden, so that a new area shows none, and follows its slot.
	void shadowShownOnlyWhenAsked() {
		ScrollArea area(nullptr, st::scrollDef);
		ScrollShadow shadow(&area, &st::scrollDef);
		// The area is never shown, so isVisible() would be false either way; isHidden() tells the
		// shadow's own state.
		QVERIFY(shadow.isHidden());
		QVERIFY(!shadow.isWindow());
		shadow.changeVisibility(true);
		QVERIFY(!shadow.isHidden());
		shadow.changeVisibility(false);
		QVERIFY(shadow.isHidden());
	}

	void frozenAndKeys() {
		auto holder = std::make_unique<QWidget>(); // the creator deletes the content
		const auto inner = holder.get();
		ScrollArea area(nullptr, st::scrollDef);
		area.resize(200, 100);
		inner->resize(200, 1000);
		area.setWidget(inner);
		QSignalSpy scrolled(&area, &ScrollArea::scrolled);
		area.scrollToY(100);
		QCOMPARE(scrolled.size(), 1);
		area.disableScroll(true);
		// While frozen the call is dropped: no movement and no signal.
		area.scrollToY(500);
		QCOMPARE(area.scrollPosition(), 100);
		QCOMPARE(scrolled.size(), 1);
		area.disableScroll(false);

		// A new key event counts as accepted, so the area has to ignore it explicitly for it to
		// travel on to its parent.
		QKeyEvent altUp(QEvent::KeyPress, Qt::Key_Up, Qt::AltModifier);
		area.keyPressEvent(&altUp);
		QVERIFY(!altUp.isAccepted());
	}

	void touchCoasts() {
		const auto device = QTest::createTouchDevice(QTouchDevice::TouchScreen);
		auto holder = std::make_unique<QWidget>();
		const auto inner = holder.get();
		ScrollArea area(nullptr, st::scrollDef, true);
		area.resize(200, 300);
		inner->resize(200, 20000);
		area.setWidget(inner);
		area.show();
		QVERIFY(QTest::qWaitForWindowExposed(&area));
		QTest::touchEvent(area.viewport(), device).press(0, QPoint(100, 250), area.viewport());
		// Eleven moves carry the finger from 250 up to 40. The pauses give it a measurable speed;
		// without one there would be nothing to coast on.
		for (auto y = 240; y >= 40; y -= 20) {
			QTest::qWait(8);
			QTest::touchEvent(area.viewport(), device).move(0, QPoint(100, y), area.viewport());
		}
		// The finger travelled 210 pixels; asking for over 100 leaves slack for the distance that
		// first tells a drag from a tap.
		QVERIFY(area.scrollPosition() > 100);
		QTest::touchEvent(area.viewport(), device).release(0, QPoint(100, 40), area.viewport());
		QCOMPARE(area.kineticState(), ScrollArea::Coasting);
		const auto released = area.scrollPosition();
		// No more input arrives, so only the coasting can move the position now.
		QTRY_VERIFY_WITH_TIMEOUT(area.scrollPosition() > released, 2000);
		// Coasting has to run out by itself and return to the resting state.
		QTRY_COMPARE_WITH_TIMEOUT(area.kineticState(), ScrollArea::FingerDrag, 15000);
	}

	void contentOutlivesArea() {
		QPointer<QWidget> inner = new QWidget();
		{
			ScrollArea area(nullptr, st::scrollDef);
			area.setWidget(inner);
		}
		QVERIFY(inner);
		// A parent left behind would point to the destroyed area.
		QVERIFY(!inner->parentWidget());
		delete inner;
	}
};

int main(int argc, char *argv[]) {
	QApplication app(argc, argv);
	ScrollAreaTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_scrollarea.moc"
