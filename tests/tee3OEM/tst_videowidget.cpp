// The native window a meeting tile's pictures are painted into, and the toolkit's window of the
// widget around it: the pictures are shown at the tile's size whatever size the server was last
// given for the widget's window.

#include "guitestsupport.h"

#include "tee3OEM/window/videolayout.h"

#include "testsupport.h"

#include <QApplication>
#include <QTest>

#include <X11/Xlib.h>

namespace {

QSize serverSize(Display *display, unsigned long window) {
	XWindowAttributes attributes;
	if (!window || !XGetWindowAttributes(display, Window(window), &attributes)) {
		return QSize();
	}
	return QSize(attributes.width, attributes.height);
}

} // namespace

class VideoWidgetTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		Q_INIT_RESOURCE(app_art);
		QVERIFY(GuiTest::startWidgetLayer());
	}

	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	// As a subscription's tile is made: the widget made in the layout, moved into a tile not yet
	// shown, the tile shown and laid out, and the render's window made.
	void tileSequenceShowsTheTilesSize_data() {
		QTest::addColumn<bool>("turnBetween"); // the event loop turns between the steps
		QTest::newRow("at once") << false;
		QTest::newRow("the loop turning between") << true;
	}

	void tileSequenceShowsTheTilesSize() {
		QFETCH(bool, turnBetween);
		QWidget layout;
		layout.resize(800, 600);
		layout.show();
		QVERIFY(QTest::qWaitForWindowExposed(&layout));
		const auto display = XOpenDisplay(nullptr);
		QVERIFY(display);
		QStringList wrong;
		for (auto i = 0; i != 20; ++i) {
			const auto video = new Tee3VideoWidget(&layout);
			video->hide();
			const auto tile = new QWidget(&layout);
			video->setParent(tile);
			video->resizeRender(tile->width(), tile->height());
			video->move(0, 0);
			video->show();
			if (turnBetween) {
				QCoreApplication::processEvents();
			}
			tile->show();
			tile->setGeometry(20 + (i % 3) * 250, 20, 242, 242);
			video->resizeRender(242, 242);
			video->createRender();
			if (turnBetween) {
				QCoreApplication::processEvents();
			}
			QTest::qWait(20);
			const auto own = serverSize(display, video->internalWinId());
			const auto render = serverSize(display, video->nativeWindow());
			if (own != QSize(242, 242) || render != QSize(242, 242)) {
				wrong << QStringLiteral("%1: widget's %2x%3, render's %4x%5")
							 .arg(i)
							 .arg(own.width())
							 .arg(own.height())
							 .arg(render.width())
							 .arg(render.height());
			}
			delete tile;
		}
		XCloseDisplay(display);
		QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
	}

	// The server tells the video's window another size than its tile's (a late word of the size
	// it had before the tile was laid out: 100 x 30, in a 242 x 242 tile, on a loaded machine);
	// the toolkit follows it, and the tile gives its video its own size again, the render's
	// window with it.
	void videoKeepsTheTilesSize() {
		QWidget window;
		window.resize(600, 400);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		const auto tile = new VideoRenderWidget(QString(), QStringLiteral("Bob"), &window);
		const auto video = new Tee3VideoWidget(&window);
		video->hide();
		tile->setVideoWidget(video);
		tile->show();
		tile->setGeometry(20, 20, 242, 242);
		video->createRender();
		QVERIFY(video->nativeWindow());
		const auto display = XOpenDisplay(nullptr);
		QVERIFY(display);
		const auto own = video->internalWinId();
		QTRY_COMPARE(serverSize(display, own), QSize(242, 242));
		XResizeWindow(display, Window(own), 100, 30);
		XSync(display, False);
		QTRY_COMPARE_WITH_TIMEOUT(serverSize(display, own), QSize(242, 242), TestSupport::scaledMs(3000));
		QTRY_COMPARE(video->size(), QSize(242, 242));
		QCOMPARE(serverSize(display, video->nativeWindow()), QSize(242, 242));
		XCloseDisplay(display);
	}
};

QTEST_MAIN(VideoWidgetTest)
#include "tst_videowidget.moc"
