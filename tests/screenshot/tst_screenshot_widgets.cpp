// The capture editor's tool bar, its option panels and the in-picture text box, on their own:
// one tool at a time with the signals in order, the undo button's lock, the panels editing the
// overlay's pens in place, the text box's size limits and its font report guard.
#include "guitestsupport.h"

#include "screenshot/screenshotbar.h"
#include "screenshot/screenshoteditor.h"
#include "screenshot/screenshoticons.h"
#include "screenshot/screenshotpanels.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Every tool signal of the bar in the order it came, as "rect+" / "text-".
class BarRecorder {
public:
	explicit BarRecorder(ScreenShotBar *bar) {
		const auto record = [this](const char *name) {
			return [this, name](bool on) { events.push_back(QString::fromLatin1(name) + (on ? '+' : '-')); };
		};
		QObject::connect(bar, &ScreenShotBar::shotRect, record("rect"));
		QObject::connect(bar, &ScreenShotBar::shotEllipse, record("ellipse"));
		QObject::connect(bar, &ScreenShotBar::shotPainting, record("pen"));
		QObject::connect(bar, &ScreenShotBar::shotText, record("text"));
		const auto action = [this](const char *name) {
			return [this, name] { events.push_back(QString::fromLatin1(name)); };
		};
		QObject::connect(bar, &ScreenShotBar::shotPaintUndo, action("undo"));
		QObject::connect(bar, &ScreenShotBar::shotCollect, action("collect"));
		QObject::connect(bar, &ScreenShotBar::shotSave, action("save"));
		QObject::connect(bar, &ScreenShotBar::shotRefused, action("cancel"));
		QObject::connect(bar, &ScreenShotBar::shotConfirmed, action("confirm"));
	}
	QStringList events;
};

void click(QAbstractButton *button) {
	QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

QImage shot(QWidget *widget) {
	return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class ScreenShotWidgetsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
	}

	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	// Four 30-pixel tools, five 60-pixel actions and five 2-pixel lines side by side; every icon
	// is there.
	void barLayout() {
		ScreenShotBar bar(nullptr);
		bar.show();
		QVERIFY(QTest::qWaitForWindowExposed(&bar));
		QCOMPARE(bar.size(), QSize(430, 30));
		QCOMPARE(bar.rectBtnCorner(), QPoint(29, 29));
		QCOMPARE(bar.ellipseBtnCorner(), QPoint(59, 29));
		QCOMPARE(bar.paintBtnCorner(), QPoint(89, 29));
		QCOMPARE(bar.textBtnCorner(), QPoint(119, 29));
		for (const auto icon : { &App::screenShotConfirmIcon, &App::screenShotRefuseIcon, &App::screenShotSaveIcon,
				&App::screenShotCollectIcon, &App::screenShotUndoIcon, &App::screenShotPaintIcon, &App::screenShotRectIcon,
				&App::screenShotEllipseIcon, &App::screenShotTextIcon, &App::screenShotSmallDotIcon,
				&App::screenShotMidDotIcon, &App::screenShotBigDotIcon }) {
			QVERIFY(!icon().isNull());
		}
	}

	// Clicks in order and the signals they give: switching tools reports the old one off first,
	// the checked tool clicked again leaves none on, actions leave the tools alone.
	void oneToolAtATime_data() {
		QTest::addColumn<QStringList>("clicks");
		QTest::addColumn<QStringList>("events");
		QTest::addColumn<QString>("checked");
		QTest::newRow("text then ellipse") << QStringList{ "text", "ellipse" }
			<< QStringList{ "text+", "text-", "ellipse+" } << "ellipse";
		QTest::newRow("pen then rectangle") << QStringList{ "pen", "rect" }
			<< QStringList{ "pen+", "pen-", "rect+" } << "rect";
		QTest::newRow("rectangle twice") << QStringList{ "rect", "rect" } << QStringList{ "rect+", "rect-" } << "";
		QTest::newRow("actions keep the tool") << QStringList{ "pen", "undo", "collect", "save", "cancel", "confirm" }
			<< QStringList{ "pen+", "undo", "collect", "save", "cancel", "confirm" } << "pen";
	}
	void oneToolAtATime() {
		QFETCH(QStringList, clicks);
		QFETCH(QStringList, events);
		QFETCH(QString, checked);
		ScreenShotBar bar(nullptr);
		bar.show();
		BarRecorder recorder(&bar);
		const QMap<QString, QAbstractButton*> buttons = {
			{ "rect", bar.rectButton() }, { "ellipse", bar.ellipseButton() }, { "pen", bar.paintButton() },
			{ "text", bar.textButton() }, { "undo", bar.undoButton() }, { "collect", bar.collectButton() },
			{ "save", bar.saveButton() }, { "cancel", bar.refuseButton() }, { "confirm", bar.confirmButton() },
		};
		for (const auto &name : clicks) {
			click(buttons[name]);
		}
		QCOMPARE(recorder.events, events);
		for (const auto name : { "rect", "ellipse", "pen", "text" }) {
			QCOMPARE(buttons[name]->isChecked(), checked == name);
		}
	}

	// A locked undo button swallows clicks until it is unlocked.
	void undoLock() {
		ScreenShotBar bar(nullptr);
		bar.show();
		BarRecorder recorder(&bar);
		bar.setUndoDisabled(true);
		click(bar.undoButton());
		QVERIFY(recorder.events.isEmpty());
		bar.setUndoDisabled(false);
		click(bar.undoButton());
		QCOMPARE(recorder.events, QStringList{ "undo" });
	}

	// The checked veil covers all but the last column and row; a white swatch has a grey outline,
	// the others none.
	void buttonPaint() {
		IconButton tool(nullptr, App::screenShotRectIcon(), QSize(30, 30));
		tool.setCheckable(true);
		const auto plain = shot(&tool);
		tool.setChecked(true);
		const auto veiled = shot(&tool);
		QVERIFY(veiled.pixel(1, 1) != plain.pixel(1, 1));
		QCOMPARE(veiled.pixel(29, 29), plain.pixel(29, 29));

		ColorButton white(nullptr, QColor(255, 255, 255));
		ColorButton black(nullptr, QColor(0, 0, 0));
		QCOMPARE(white.size(), QSize(12, 12));
		QCOMPARE(shot(&white).pixelColor(0, 5), QColor(193, 193, 193));
		QCOMPARE(shot(&white).pixelColor(5, 5), QColor(255, 255, 255));
		QCOMPARE(shot(&black).pixelColor(0, 5), QColor(0, 0, 0));
		QSignalSpy colors(&black, &ColorButton::colorClicked);
		click(&black);
		QCOMPARE(colors.size(), 1);
		QCOMPARE(colors.at(0).at(0).value<QColor>(), QColor(0, 0, 0));

		NowColorButton now(nullptr);
		QVERIFY(!now.isEnabled());
		now.setColor(QColor(63, 188, 239));
		QCOMPARE(shot(&now).pixelColor(10, 10), QColor(63, 188, 239));
	}

	// The drawing panel shows and edits the pen it is bound to: a width of no dot takes the big
	// dot's width; a colour changes only the pen's colour; no font report.
	void paintPanel_data() {
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("checkedWidth");
		QTest::newRow("small") << 2 << 2;
		QTest::newRow("middle") << 4 << 4;
		QTest::newRow("big") << 8 << 8;
		QTest::newRow("no such dot") << 3 << 8;
	}
	void paintPanel() {
		QFETCH(int, width);
		QFETCH(int, checkedWidth);
		QPen other(QBrush(Qt::blue), 4);
		ScreenShotPaint panel(nullptr, &other);
		QPen pen(QBrush(Qt::red), width);
		panel.setPen(&pen);
		QCOMPARE(pen.width(), checkedWidth);
		QCOMPARE(panel.smallDot()->isChecked(), checkedWidth == 2);
		QCOMPARE(panel.midDot()->isChecked(), checkedWidth == 4);
		QCOMPARE(panel.bigDot()->isChecked(), checkedWidth == 8);
		QCOMPARE(panel.nowColor()->color(), QColor(Qt::red));
		QCOMPARE(other.width(), 4);

		panel.show();
		// The checked dot clicked again stays checked.
		const auto checked = (checkedWidth == 2) ? panel.smallDot() : (checkedWidth == 4) ? panel.midDot() : panel.bigDot();
		click(checked);
		QVERIFY(checked->isChecked());
		click(panel.smallDot());
		QCOMPARE(pen.width(), 2);
		const auto swatches = panel.findChildren<ColorButton*>();
		QCOMPARE(swatches.size(), 10);
		for (const auto swatch : swatches) {
			if (swatch->color() == QColor(40, 224, 94)) {
				click(swatch);
			}
		}
		QCOMPARE(pen.color(), QColor(40, 224, 94));
		QCOMPARE(panel.nowColor()->color(), QColor(40, 224, 94));
		QCOMPARE(pen.width(), 2);
	}

	// 46 sizes from 9 to 96; the bound pen's width picks the entry, an unknown width keeps the
	// box where it was and the pen as it is; colour and size each report once.
	void textPanel() {
		QPen pen(QBrush(Qt::red), 14);
		ScreenShotText panel(nullptr, &pen);
		const auto box = panel.sizeBox();
		QCOMPARE(box->count(), 46);
		QCOMPARE(box->itemText(0), QStringLiteral("9"));
		QCOMPARE(box->itemText(3), QStringLiteral("12"));
		QCOMPARE(box->itemText(45), QStringLiteral("96"));
		QCOMPARE(box->currentText(), QStringLiteral("14"));
		QCOMPARE(box->size(), QSize(52, 20));

		QSignalSpy reports(&panel, &ScreenShotText::fontChanged);
		QPen odd(QBrush(Qt::black), 13);
		panel.setPen(&odd);
		QCOMPARE(box->currentText(), QStringLiteral("14"));
		QCOMPARE(odd.width(), 13);
		QCOMPARE(reports.size(), 0);

		panel.setPen(&pen);
		box->setCurrentIndex(box->findText(QStringLiteral("20")));
		QCOMPARE(pen.width(), 20);
		QCOMPARE(reports.size(), 1);
		panel.onColorChosen(QColor(0, 255, 255));
		QCOMPARE(pen.color(), QColor(0, 255, 255));
		QCOMPARE(reports.size(), 2);
	}

	// The box grows with its text to the area's edges and never below three times the point size,
	// even where the room left is smaller.
	void editorSize() {
		QWidget parent;
		parent.resize(400, 300);
		const QRect area(10, 10, 300, 200);
		ScreenShotEditor editor(&parent, &area, 0);
		editor.setFontPointSize(14);
		editor.moveTo(QPoint(20, 20));
		QCOMPARE(editor.minTextSize(), QSize(42, 42));
		// Empty: as wide as the minimum, as high as a line and the point size (at least the minimum).
		QCOMPARE(editor.width(), 42);
		QVERIFY(editor.height() >= 42 && editor.height() < 60);
		editor.setPlainText(QStringLiteral("a line long enough to reach the right edge of the area and wrap"));
		QCOMPARE(editor.width(), area.right() - 20);
		QVERIFY(editor.height() > 42);
		// Near the corner the minimum wins over the room.
		editor.setPlainText(QString());
		editor.setFontPointSize(14);
		editor.moveTo(QPoint(area.right() - 10, area.bottom() - 10));
		QCOMPARE(editor.size(), QSize(42, 42));
	}

	// The cursor at the start reports the font once, also when the receiver moves it again.
	void fontReportGuard() {
		QWidget parent;
		const QRect area(0, 0, 300, 200);
		ScreenShotEditor editor(&parent, &area, 3);
		editor.setPlainText(QStringLiteral("abc"));
		auto cursor = editor.textCursor();
		cursor.movePosition(QTextCursor::End);
		editor.setTextCursor(cursor);
		auto reports = 0;
		connect(&editor, &ScreenShotEditor::fontChanged, &editor, [&] {
			++reports;
			auto again = editor.textCursor();
			again.movePosition(QTextCursor::End);
			editor.setTextCursor(again);
			again.movePosition(QTextCursor::Start);
			editor.setTextCursor(again);
		});
		cursor.movePosition(QTextCursor::Start);
		editor.setTextCursor(cursor);
		QCOMPARE(reports, 1);
	}
};

QTEST_MAIN(ScreenShotWidgetsTest)
#include "tst_screenshot_widgets.moc"
