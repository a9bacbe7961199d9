// The discrete slider: where the handle sits for each position, which position a pointer x
// chooses, and when the change is reported (once per completed drag, or per changed setSelected).
#include "guitestsupport.h"

#include "model/appart.h"
#include "settings/settingsslider.h"

#include "core/settings.h"
#include "gui/programart.h"

#include <QSignalSpy>
#include <QtTest>

class SliderTest : public QObject {
	Q_OBJECT

private:
	// A 20 x 20 handle on a bar 220 wide: the handle's left edge moves over 200 pixels.
	style::slider sliderStyle() const {
		return style::slider(style::sprite(0, 0, 20, 20), st::black, 4., 220.);
	}

private slots:
	void initTestCase() {
		initProgramArt();
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		qRegisterMetaType<int32>("int32");
	}

	void cleanupTestCase() {
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}

	void positions_data() {
		QTest::addColumn<int>("count");
		QTest::addColumn<int>("x");
		QTest::addColumn<int>("chosen");
		QTest::addColumn<int>("handle");
		// count 2: p = (x - 10) / 200; count 5: p = 4 (x - 10) / 200.
		QTest::newRow("left edge") << 2 << 0 << 0 << 0;
		QTest::newRow("just below half") << 2 << 109 << 0 << 0;
		QTest::newRow("half rounds up") << 2 << 110 << 1 << 200;
		QTest::newRow("right edge") << 2 << 219 << 1 << 200;
		QTest::newRow("left of the widget") << 5 << -300 << 0 << 0;
		QTest::newRow("negative half rounds up") << 5 << -15 << 0 << 0;
		QTest::newRow("right of the widget") << 5 << 900 << 4 << 200;
		QTest::newRow("second of five") << 5 << 60 << 1 << 50;
		QTest::newRow("middle of five") << 5 << 110 << 2 << 100;
		QTest::newRow("fourth of five, by floor") << 5 << 164 << 3 << 150;
	}

	void positions() {
		QFETCH(int, count);
		QFETCH(int, x);
		QFETCH(int, chosen);
		QFETCH(int, handle);
		Slider slider(nullptr, sliderStyle(), count, 0);
		QCOMPARE(slider.size(), QSize(220, 20));
		QCOMPARE(slider.positionAt(x), chosen);
		QCOMPARE(slider.handleLeft(chosen), handle);
	}

	// One report per completed drag with the position reported before; none without a change.
	void reports() {
		Slider slider(nullptr, sliderStyle(), 5, 9);
		QCOMPARE(slider.selected(), 4);
		QSignalSpy changed(&slider, &Slider::changed);
		QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
		QCOMPARE(slider.selected(), 1);
		QMouseEvent move(QEvent::MouseMove, QPoint(-40, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
		QCoreApplication::sendEvent(&slider, &move);
		QCOMPARE(slider.selected(), 0);
		QVERIFY(changed.isEmpty());
		QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(-40, 10));
		QCOMPARE(changed.size(), 1);
		QCOMPARE(changed[0][0].toInt(), 4);

		QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
		QCOMPARE(changed.size(), 1);

		slider.setSelected(0);
		QCOMPARE(changed.size(), 1);
		slider.setSelected(3);
		QCOMPARE(changed.size(), 2);
		QCOMPARE(changed[1][0].toInt(), 0);
		QCOMPARE(slider.selected(), 3);
	}

	void scaleLabels() {
		QCOMPARE(scaleLabel(1), QStringLiteral("100%"));
		QCOMPARE(scaleLabel(2), QStringLiteral("125%"));
		QCOMPARE(scaleLabel(3), QStringLiteral("150%"));
		QCOMPARE(scaleLabel(4), QStringLiteral("200%"));
		QVERIFY(scaleLabel(0).isEmpty());
		QVERIFY(scaleLabel(5).isEmpty());
		cSetScreenScale(dbisOneAndHalf);
		cSetRealScale(dbisAuto);
		QVERIFY(isCurrentScale(dbisOneAndHalf));
		QVERIFY(!isCurrentScale(dbisOne));
		cSetRealScale(dbisOne);
		QVERIFY(isCurrentScale(dbisOne));
		QVERIFY(!isCurrentScale(dbisOneAndHalf));
	}
};

QTEST_MAIN(SliderTest)
#include "tst_settings_slider.moc"
