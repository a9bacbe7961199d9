// Screenshots of the country selection box on a real X server, filtered and with nothing found,
// written to the build folder (countrybox.png) for a person to look at.
#include "boxes/countryselectbox.h"
#include "guitestsupport.h"

#include "core/settings.h"
#include "gui/animation.h"
#include "gui/inputs/inputfield.h"
#include "style/style.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QtTest>

class CountryBoxShotTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	// Puts three boxes in one window: the full list on the left, a filtered one at the top right
	// and an empty result below it.
	void shots() {
		QWidget window;
		window.resize(680, 640);
		window.setAutoFillBackground(true);
		window.setPalette(QPalette(QColor(120, 120, 120)));
		auto all = new CountrySelectBox();
		all->setParent(&window);
		all->move(10, 10);
		auto filtered = new CountrySelectBox();
		filtered->setParent(&window);
		filtered->move(350, 10);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		QTest::keyClicks(filtered->filterField()->editor(), "united");
		auto none = new CountrySelectBox();
		none->setParent(&window);
		none->move(350, 400);
		// A child added to a window that is already visible stays hidden until it is shown itself.
		none->show();
		QTest::keyClicks(none->filterField()->editor(), "zzz");
		QTest::qWait(200);
		QTest::keyClick(filtered, Qt::Key_Down);
		const auto shot = window.grab().toImage();
		QVERIFY(shot.save(QDir::current().filePath("countrybox.png")));

		// Samples every second pixel in both directions within the unfiltered box, 150 by 155
		// points or 23250 in all. The window's grey of 120 is above the limit of 100, so bare
		// background adds nothing, and more than 300 dark points mean that the rows were drawn.
		auto dark = 0;
		for (auto y = 100; y < 400; y += 2) {
			for (auto x = 20; x < 330; x += 2) {
				dark += (qGray(shot.pixel(x, y)) < 100) ? 1 : 0;
			}
		}
		QVERIFY2(dark > 300, qPrintable(QString::number(dark)));
	}
};

QTEST_MAIN(CountryBoxShotTest)
#include "tst_countryboxshot.moc"
