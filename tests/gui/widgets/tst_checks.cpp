// Check boxes and radio buttons with their groups, and the box shadow built from a corner picture.
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/boxshadow.h"
#include "gui/flatcheckbox.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A corner picture: a grey gradient from white (outside) to dark (next to the box).
QImage cornerImage(const QVector<int> &rowGreys) {
	const auto size = rowGreys.size();
	QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
	for (auto y = 0; y < size; ++y) {
		for (auto x = 0; x < size; ++x) {
			// The smaller coordinate picks the grey, which makes the picture symmetric about its
			// diagonal. The last row and the last column each hold the whole list: with six greys,
			// pixel (1, 5) takes entry 1.
			const auto grey = rowGreys[std::min(x, y)];
			image.setPixel(x, y, qRgb(grey, grey, grey));
		}
	}
	return image;
}

} // namespace

// Widgets are made without a parent on the stack and clicked through QTest. Radio groups are found
// by name in a shared registry, so buttons meant to be independent need different group names.
class ChecksTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// A failure here makes QtTest skip the tests, which could not build their widgets without
		// the styles.
		QVERIFY(GuiTest::startWidgetLayer());
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void flatCheckbox() {
		auto style = st::cbDefFlat;
		// With width 0 the box fits its caption: the text offset of 30, the text itself and 2
		// pixels more.
		style.width = 0;
		style.textLeft = 30;
		const QString text = QStringLiteral("Remember me");
		FlatCheckbox box(nullptr, text, false, style);
		QCOMPARE(box.width(), 30 + style.font->width(text) + 2);
		QSignalSpy changed(&box, &FlatCheckbox::changed);
		// Setting the state it already has must not signal.
		box.setChecked(false);
		QCOMPARE(changed.size(), 0);
		QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
		QVERIFY(box.checked());
		QCOMPARE(changed.size(), 1);
		box.setDisabled(true);
		QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
		QVERIFY(box.checked());
		QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
		// Only runs the painting of the disabled state; no pixels are compared.
		box.render(&image);
	}

	void flatRadioGroups() {
		const auto group = QStringLiteral("flat-group");
		{
			FlatRadiobutton a(nullptr, group, 1, "a", false, st::rbEmoji);
			FlatRadiobutton b(nullptr, group, 2, "b", true, st::rbEmoji);
			// Shares value 2 with b but is created unchecked, so it leaves the group's value
			// alone.
			FlatRadiobutton c(nullptr, group, 2, "c", false, st::rbEmoji);
			QCOMPARE(Radiobuttons<FlatRadiobutton>::instance().reg(group)->val(), 2);
			QSignalSpy changed(&b, &FlatCheckbox::changed);
			QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
			QVERIFY(b.checked());
			QCOMPARE(changed.size(), 2); // unchecked and at once checked again
			c.setChecked(true);
			// The group moves from 2 to 1, which has to clear both buttons that stand for 2.
			a.setChecked(true);
			QVERIFY(!b.checked());
			QVERIFY(!c.checked());
		}
		// The last member took the group away: a new one starts again from 0.
		FlatRadiobutton fresh(nullptr, group, 5, "x", false, st::rbEmoji);
		// An unchecked member does not hand its own value, 5, to the group.
		QCOMPARE(Radiobuttons<FlatRadiobutton>::instance().reg(group)->val(), 0);
	}

	void drawnRadios() {
		const auto group = QStringLiteral("drawn-group");
		Radiobutton zero(nullptr, group, 0, QStringLiteral("zero"), true, st::defaultRadiobutton);
		Radiobutton one(nullptr, group, 1, QStringLiteral("one"), false, st::defaultRadiobutton);
		Radiobutton other(nullptr, group, 2, QStringLiteral("two"), true, st::defaultRadiobutton);
		QVERIFY(!zero.checked()); // value 0 held the group at first, then two took it
		QVERIFY(other.checked());
		QSignalSpy changed(&one, &DrawnCheckBase::changed);
		QTest::mouseClick(&one, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
		QVERIFY(one.checked());
		QVERIFY(!other.checked());
		QCOMPARE(changed.size(), 1);
		one.setDisabled(true);
		QTest::mouseClick(&one, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
		QVERIFY(one.checked());

		auto narrow = st::defaultRadiobutton;
		narrow.width = 120;
		// The caption does not fit into 120 pixels, so it is cut and ends in an ellipsis (U+2026)
		// while the width stays fixed. The separate group name keeps this button away from the
		// three above.
		Radiobutton shortened(nullptr, QStringLiteral("other"), 1, QStringLiteral("a rather long caption text for a radio button"), false, narrow);
		QVERIFY(shortened.shownText().endsWith(QChar(0x2026)));
		QCOMPARE(shortened.width(), 120);
		QImage image(one.size(), QImage::Format_ARGB32_Premultiplied);
		one.render(&image);
	}

	void checkboxProgress() {
		const auto &r = st::defaultRadiobutton;
		// Built from the radio button's style; the arguments go by position, so their order must
		// follow the fields of style::Checkbox.
		const style::Checkbox style(r.checkFg, r.checkFgActive, r.checkFgOver, style::sprite(), r.diameter, r.duration,
			r.font, r.height, r.textBg, r.textFg, r.textPosition, r.thickness, r.width);
		Checkbox box(nullptr, QStringLiteral("check"), false, style);
		QSignalSpy changed(&box, &DrawnCheckBase::changed);
		box.setChecked(true);
		QCOMPARE(changed.size(), 1);
		// The state and the signal change at once, but the drawn progress still stands at 0 and
		// needs the event loop to reach 1.
		QCOMPARE(box.checkedProgress(), 0.);
		QTRY_COMPARE(box.checkedProgress(), 1.);
	}

	void shadowFromCorner() {
		const BoxShadow shadow(cornerImage({ 255, 250, 230, 200, 150, 90 }));
		QCOMPARE(shadow.size(), 6);
		QCOMPARE(shadow.colors().size(), 6);
		// A colour's alpha is 255 minus the grey: white 255 gives 0 at the outer end, and 90 gives
		// 165 next to the box.
		QCOMPARE(shadow.colors().front()->color.alpha(), 0);
		QCOMPARE(shadow.colors().back()->color.alpha(), 165);
		QCOMPARE(shadow.margins(0), QMargins(6, 6, 6, 6));
		// A shift of 2 narrows the shadow to 4 at the sides and moves it down by 2: 4 - 2 = 2
		// above, 4 + 2 = 6 below.
		QCOMPARE(shadow.margins(2), QMargins(4, 2, 4, 6));

		// The alphas run 5, 55, 155 and then fall back to 55, so the list ends after the third.
		const BoxShadow falling(cornerImage({ 250, 200, 100, 200, 240, 250 }));
		QCOMPARE(falling.colors().size(), 3); // only the rising part of the row counts

		// The braces matter: with parentheses this line would declare a function.
		const BoxShadow empty{ QImage() };
		QCOMPARE(empty.margins(0), QMargins());

		QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::white);
		{
			// The scope ends the painter before the pixels are read.
			QPainter p(&image);
			shadow.paint(p, QRect(20, 20, 20, 20), 0, BoxShadow::ShadowTop);
		}
		// The box covers pixels 20 to 39 both ways, so row 19 is the first one above it.
		QVERIFY(qGray(image.pixel(30, 19)) < 255); // top edge
		QCOMPARE(qGray(image.pixel(18, 18)), 255); // no corner
		QCOMPARE(qGray(image.pixel(30, 41)), 255); // no bottom
		{
			QPainter p(&image);
			// Without the last argument more than the top is drawn: row 40 is the first below the
			// box, column 19 the nearest on its left.
			shadow.paint(p, QRect(20, 20, 20, 20), 0);
		}
		QVERIFY(qGray(image.pixel(30, 40)) < 255);
		QVERIFY(qGray(image.pixel(19, 30)) < 255);
	}
};

int main(int argc, char *argv[]) {
	// Must exist before any widget is made. The exit code below is the number of failed tests, 0
	// when all pass.
	QApplication app(argc, argv);
	ChecksTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_checks.moc"
