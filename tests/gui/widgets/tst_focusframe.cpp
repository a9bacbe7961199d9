// Where Tab sends the focus shows: a frame over the widget that took it, unless
// it is a text field (caret and border of its own); a click takes the frame away, and a window
// coming back shows it again. The picture goes to the test's folder as focus_frame.png.
#include "guitestsupport.h"
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/focusframe.h"
#include "gui/scrollarea.h"
#include "style/style.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The frame's colour in the picture of the window: a pixel on the framed widget's edge.
bool frameDrawnAround(const QImage &picture, const QRect &rect) {
	const auto at = [&](int x, int y) {
		const QColor colour(picture.pixel(x, y));
		return colour.blue() > 200 && colour.red() < 160;
	};
	const auto middleX = rect.center().x(), middleY = rect.center().y();
	return at(middleX, rect.top()) && at(middleX, rect.bottom()) && at(rect.left(), middleY)
		&& at(rect.right(), middleY) && !at(middleX, middleY);
}

} // namespace

class FocusFrameTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::Without, GuiTest::Fonts::System));
		FocusFrame::install();
		FocusFrame::install();
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void tabShowsWhereTheFocusWent() {
		QWidget window;
		window.resize(400, 360);
		const auto layout = new QVBoxLayout(&window);
		const auto first = new QLineEdit(&window);
		const auto area = new ScrollArea(&window);
		const auto content = new QWidget();
		content->resize(300, 600);
		area->setWidget(content);
		const auto second = new QLineEdit(&window);
		layout->addWidget(first);
		layout->addWidget(area);
		layout->addWidget(second);
		window.show();
		window.activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(&window));
		first->setFocus(Qt::MouseFocusReason);
		QTRY_VERIFY(first->hasFocus());
		QVERIFY(!FocusFrame::framed());

		// Tab goes to the scroll area, which shows nothing of its own: the frame does.
		QTest::keyClick(first, Qt::Key_Tab);
		QTRY_VERIFY(area->hasFocus());
		QCOMPARE(FocusFrame::framed(), area);
		const auto frame = FocusFrame::frame();
		QVERIFY(frame && frame->isVisible());
		QCOMPARE(frame->geometry(), area->geometry());
		QTest::qWait(50);
		const auto picture = window.grab().toImage();
		QVERIFY(picture.save(QDir(qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath())).filePath("focus_frame.png")));
		QVERIFY(frameDrawnAround(picture, area->geometry()));
		// Clicks still reach the framed widget.
		QTest::mouseClick(area->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));

		// A text field shows its own focus.
		QTest::keyClick(area, Qt::Key_Tab);
		QTRY_VERIFY(second->hasFocus());
		QVERIFY(!FocusFrame::framed());
		QTest::keyClick(second, Qt::Key_Backtab);
		QTRY_VERIFY(area->hasFocus());
		QCOMPARE(FocusFrame::framed(), area);

		// It follows its widget.
		window.resize(500, 420);
		QTRY_COMPARE(FocusFrame::frame()->geometry(), area->geometry());

		// Another window and back: the frame comes back with the focus.
		QWidget other;
		other.resize(100, 100);
		other.show();
		other.activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(&other));
		window.activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(&window));
		QTRY_COMPARE(FocusFrame::framed(), area);

		// Focus given by the program or a click takes it away.
		QTest::mouseClick(first, Qt::LeftButton);
		QTRY_VERIFY(first->hasFocus());
		QVERIFY(!FocusFrame::framed());
		area->setFocus(Qt::OtherFocusReason);
		QTRY_VERIFY(area->hasFocus());
		QVERIFY(!FocusFrame::framed());

		// A focused widget that goes away hands the focus on with the Tab reason: no Tab was
		// pressed, so nothing is framed.
		QTest::mouseClick(first, Qt::LeftButton);
		QTRY_VERIFY(first->hasFocus());
		first->hide();
		QTRY_VERIFY(!first->hasFocus() && QApplication::focusWidget());
		QVERIFY(!FocusFrame::framed());
		first->show();
	}

	// A widget drawn into a native window of its own (a video picture) is not framed: the frame
	// would be painted over it.
	void nativeWidgetIsNotFramed() {
		QWidget window;
		window.resize(300, 200);
		const auto layout = new QVBoxLayout(&window);
		const auto field = new QLineEdit(&window);
		const auto video = new QWidget(&window);
		video->setAttribute(Qt::WA_NativeWindow);
		video->setFocusPolicy(Qt::StrongFocus);
		layout->addWidget(field);
		layout->addWidget(video);
		window.show();
		window.activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(&window));
		field->setFocus(Qt::MouseFocusReason);
		QTest::keyClick(field, Qt::Key_Tab);
		QTRY_VERIFY(video->hasFocus());
		QVERIFY(!FocusFrame::framed());
	}
};

QTEST_MAIN(FocusFrameTest)
#include "tst_focusframe.moc"
