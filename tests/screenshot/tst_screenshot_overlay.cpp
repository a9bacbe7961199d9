// The capture overlay on a real X server over a known picture: what is grabbed, the selection as
// the mouse makes it (clamped at the screen's edges, never shrinking past what is drawn), the tool
// bar's place, the delivered picture pixel by pixel (never the frame, handles or size label),
// strokes, text boxes and undo, saving, and with two screens the first press owning the capture.
#include "guitestsupport.h"

#include "app/window/screenshotpart.h"

#include "boxes/confirmbox.h"
#include "core/settings.h"
#include "gui/guihost.h"
#include "screenshot/screenshotbar.h"
#include "screenshot/screenshoteditor.h"
#include "screenshot/screenshotpanels.h"

#include <QClipboard>
#include <QComboBox>
#include <QTextBlock>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

namespace {

// A picture no two neighbouring pixels share, with a white and a black band for the text cursor.
QImage pattern(QSize size, int seed) {
	QImage result(size, QImage::Format_RGB32);
	for (auto y = 0; y != size.height(); ++y) {
		for (auto x = 0; x != size.width(); ++x) {
			if (x >= 300 && x < 500) {
				result.setPixel(x, y, qRgb(255, 255, 255));
			} else if (x >= 500 && x < 600) {
				result.setPixel(x, y, qRgb(0, 0, 0));
			} else {
				result.setPixel(x, y, qRgb((x * 7 + seed) & 0xff, (y * 5) & 0xff, ((x + y) * 3 + seed) & 0xff));
			}
		}
	}
	return result;
}

// A frameless window covering one screen with a picture, for the overlay to grab.
class Backdrop : public QWidget {
public:
	Backdrop(QScreen *screen, int seed) : picture(pattern(screen->geometry().size(), seed)) {
		setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
		createWinId();
		windowHandle()->setScreen(screen);
		setGeometry(screen->geometry());
	}
	QImage picture;

protected:
	void paintEvent(QPaintEvent*) override {
		QPainter(this).drawImage(0, 0, picture);
	}
};

// Answers the save dialog with a prepared name and filter and keeps the boxes shown.
class Answers : public GuiHost {
public:
	Answers() {
		setGuiHost(this);
	}
	~Answers() override {
		setGuiHost(nullptr);
		qDeleteAll(boxes);
	}
	QString runSaveFileDialog(QWidget*, const QString&, const QString &startFile, const QString &filter,
			QString *selectedFilter) override {
		proposed = startFile;
		filters = filter;
		if (selectedFilter) {
			*selectedFilter = nextFilter;
		}
		++asked;
		return next;
	}
	void showBox(QWidget *box) override {
		boxes.push_back(box);
	}
	QString next;
	QString nextFilter;
	QString proposed;
	QString filters;
	int asked = 0;
	QList<QWidget*> boxes;
};

void send(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton,
		Qt::MouseButtons buttons = Qt::LeftButton) {
	QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
	QCoreApplication::sendEvent(widget, &event);
}

void drag(QWidget *widget, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
	send(widget, QEvent::MouseButtonPress, from, button, button);
	send(widget, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
	send(widget, QEvent::MouseMove, to, Qt::NoButton, button);
	send(widget, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

void clickAt(QWidget *widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
	send(widget, QEvent::MouseButtonPress, at, button, button);
	send(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

void click(QAbstractButton *button) {
	QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

QImage rgb(const QPixmap &pixmap) {
	return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

void settleDeletes() {
	for (auto i = 0; i != 3; ++i) {
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QCoreApplication::processEvents();
	}
}

} // namespace

class ScreenShotOverlayTest : public QObject {
	Q_OBJECT

private:
	QList<Backdrop*> _backdrops;
	QTemporaryDir _dir;
	QPointer<ScreenShotPart> _part;

	QScreen *screen(int index) const {
		return QGuiApplication::screens().value(index);
	}

	// An overlay on the first screen, its first selection made.
	ScreenShotPart *open(QRect selection) {
		ScreenShotPart::openOnAllScreens(false);
		_part = ScreenShotPart::_screenShotParts.value(0);
		if (!_part || !QTest::qWaitForWindowExposed(_part)) {
			return nullptr;
		}
		if (!selection.isNull()) {
			drag(_part, selection.topLeft(), selection.bottomRight());
		}
		return _part;
	}

	QImage expectedCrop(QRect rect, int screenIndex = 0) const {
		return _backdrops.value(screenIndex)->picture.copy(rect);
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());

		QVERIFY(_dir.isValid());
		const auto screens = QGuiApplication::screens();
		for (auto i = 0; i != screens.size(); ++i) {
			auto backdrop = new Backdrop(screens[i], i * 50);
			backdrop->show();
			QVERIFY(QTest::qWaitForWindowExposed(backdrop));
			_backdrops.push_back(backdrop);
		}
		QTest::qWait(200);
	}

	void cleanupTestCase() {
		qDeleteAll(_backdrops);
		GuiTest::stopWidgetLayer();
	}

	void cleanup() {
		for (const auto part : ScreenShotPart::_screenShotParts) {
			part->deleteLater();
		}
		ScreenShotPart::_screenShotParts.clear();
		ScreenShotPart::_nowScreenIndex = -1;
		settleDeletes();
		// The backdrops are drawn again once the X server tells them the overlay is gone, which
		// under load comes after the deletes: the next case's grab must find them whole.
		for (auto i = 0; i != _backdrops.size(); ++i) {
			QTRY_VERIFY_WITH_TIMEOUT(rgb(screen(i)->grabWindow(0)) == _backdrops[i]->picture.convertToFormat(QImage::Format_RGB32), 5000);
		}
	}

	// The overlay covers its screen with the screen's own picture, dimmed until a selection.
	void grabsItsScreen() {
		const auto part = open(QRect());
		QVERIFY(part);
		QCOMPARE(part->geometry(), screen(0)->geometry());
		QCOMPARE(rgb(part->grabbed()), _backdrops[0]->picture);
		const auto dimmed = rgb(part->grab()).pixelColor(600, 300);
		const auto plain = _backdrops[0]->picture.pixelColor(600, 300);
		QVERIFY(dimmed.red() < plain.red() || dimmed.green() < plain.green());
		QVERIFY(part->bar()->isHidden());
	}

	// Where a drag puts the selection, the bar and the size label; the delivered picture is the
	// crop of the screen exactly.
	void selections_data() {
		QTest::addColumn<QPoint>("press");
		QTest::addColumn<QPoint>("release");
		QTest::addColumn<QRect>("selection");
		QTest::addColumn<int>("bar"); // 0 below, 1 above, 2 inside
		const auto size = QGuiApplication::primaryScreen()->geometry().size();
		const auto w = size.width();
		const auto h = size.height();
		QTest::newRow("one pixel") << QPoint(100, 100) << QPoint(100, 100) << QRect(100, 100, 1, 1) << 0;
		// Both the pressed and the released pixel are in the picture: 400..800 is 401 wide.
		QTest::newRow("dragged down-right, both ends kept") << QPoint(400, 300) << QPoint(800, 700)
			<< QRect(400, 300, 401, 401) << (h >= 1024 ? 0 : 1);
		QTest::newRow("dragged up-left") << QPoint(500, 400) << QPoint(200, 150) << QRect(200, 150, 301, 251) << 0;
		QTest::newRow("past the top-left corner") << QPoint(250, 200) << QPoint(-40, -70) << QRect(0, 0, 251, 201) << 0;
		QTest::newRow("past the bottom-right corner") << QPoint(w - 300, h - 200) << QPoint(w + 50, h + 90)
			<< QRect(w - 300, h - 200, 300, 200) << 1;
		QTest::newRow("whole screen") << QPoint(-5, -5) << QPoint(w + 5, h + 5) << QRect(0, 0, w, h) << 2;
		QTest::newRow("touching the top, label inside") << QPoint(50, 0) << QPoint(450, 200) << QRect(50, 0, 401, 201) << 0;
	}
	void selections() {
		QFETCH(QPoint, press);
		QFETCH(QPoint, release);
		QFETCH(QRect, selection);
		QFETCH(int, bar);
		const auto part = open(QRect());
		QVERIFY(part);
		drag(part, press, release);
		QVERIFY(part->selected());
		QCOMPARE(part->selection(), selection);
		QVERIFY(part->bar()->isVisible());
		QVERIFY(!part->bar()->undoButton()->isEnabled());
		const auto barRect = part->bar()->geometry();
		const auto gap = int(st::screenShotBarGap);
		if (bar == 0) {
			QVERIFY(!part->barAbove());
			QCOMPARE(barRect.top(), selection.bottom() + gap);
		} else if (bar == 1) {
			QVERIFY(part->barAbove());
			QCOMPARE(barRect.bottom() + 1, selection.top() - gap);
		} else {
			QVERIFY(!part->barAbove());
			QCOMPARE(barRect.top(), selection.top() + gap);
		}
		const auto left = selection.right() - barRect.width();
		QCOMPARE(barRect.left(), (left < 0) ? selection.left() : left);

		// What the user sees has the handles and the label; the picture has neither.
		const auto shown = rgb(part->grab());
		QVERIFY(shown.copy(selection) != expectedCrop(selection) || selection.width() == 1);
		const auto output = rgb(part->outputPicture());
		QCOMPARE(output.size(), selection.size());
		QVERIFY(output == expectedCrop(selection));
		// And the overlay looks as before once the picture is taken.
		QVERIFY(part->bar()->isVisible());
	}

	// The size label counts the selected pixels.
	void sizeLabel() {
		const auto part = open(QRect(QPoint(100, 200), QPoint(100, 200)));
		QVERIFY(part);
		QCOMPARE(part->selection().size(), QSize(1, 1));
		// The label stands above the selection: it changes the dimmed area there.
		const auto shown = rgb(part->grab());
		auto changed = 0;
		for (auto x = 100; x != 160; ++x) {
			for (auto y = 180; y != 196; ++y) {
				changed += (shown.pixelColor(x, y).lightness() > 200) ? 1 : 0;
			}
		}
		QVERIFY2(changed > 10, qPrintable(QString::number(changed)));
	}

	// A drag repaints only what it changed: what reaches the screen move by move is what a full
	// repaint shows, no frame, handle, label or mask left behind where the selection was.
	void dragLeavesNothingBehind() {
		const auto part = open(QRect());
		QVERIFY(part);
		const auto onScreen = [&] {
			QCoreApplication::sendPostedEvents(part, QEvent::UpdateRequest);
			QGuiApplication::sync();
			return rgb(screen(0)->grabWindow(part->winId()));
		};
		const auto moveThrough = [&](QPoint press, const QVector<QPoint> &moves) {
			send(part, QEvent::MouseButtonPress, press);
			for (const auto &to : moves) {
				send(part, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
				onScreen();
			}
		};
		const auto release = [&](QPoint at) {
			send(part, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
		};
		// Grown, shrunk to a pixel, across its start and up to the top (the label goes inside).
		moveThrough(QPoint(300, 300), { { 700, 600 }, { 301, 301 }, { 150, 120 }, { 420, 0 }, { 600, 450 } });
		QCOMPARE(onScreen(), rgb(part->grab()));
		release(QPoint(600, 450));
		// Moved inside, to the screen's corner and back; then a corner dragged across.
		moveThrough(QPoint(450, 350), { { 250, 150 }, { -500, -500 }, { 700, 500 }, { 460, 360 } });
		QCOMPARE(onScreen(), rgb(part->grab()));
		release(QPoint(460, 360));
		const auto before = part->selection();
		const auto corner = before.bottomRight();
		moveThrough(corner, { corner + QPoint(200, 80), QPoint(120, 90), corner });
		QCOMPARE(onScreen(), rgb(part->grab()));
		release(corner);
		QCOMPARE(part->selection(), before);
	}

	// Handles move the edges they stand for; a move inside keeps the size and stops at the
	// screen's edges.
	void reshape() {
		const auto part = open(QRect(200, 200, 201, 101));
		QVERIFY(part);
		drag(part, QPoint(400, 250), QPoint(500, 260)); // right edge: only the width
		QCOMPARE(part->selection(), QRect(200, 200, 301, 101));
		QVERIFY(part->bar()->undoButton()->isEnabled());
		drag(part, QPoint(200, 200), QPoint(150, 120)); // top-left corner
		QCOMPARE(part->selection(), QRect(150, 120, 351, 181));
		drag(part, QPoint(300, 200), QPoint(-1000, -1000)); // moved inside, stopped at the corner
		QCOMPARE(part->selection(), QRect(0, 0, 351, 181));
		QCOMPARE(part->historySize(), 3);
		// A press outside with nothing there starts nothing.
		drag(part, QPoint(900, 700), QPoint(950, 750));
		QCOMPARE(part->selection(), QRect(0, 0, 351, 181));
		QCOMPARE(part->historySize(), 3);
	}

	// A rectangle drawn beyond the selection ends at its edge; the picture has it over the crop;
	// the selection cannot shrink past it nor move it out; undo takes back the stroke, then the
	// selection.
	void strokesAndUndo() {
		const auto part = open(QRect(100, 100, 401, 301));
		QVERIFY(part);
		drag(part, QPoint(500, 250), QPoint(400, 250)); // right edge in to 400
		QCOMPARE(part->selection(), QRect(100, 100, 301, 301));
		click(part->bar()->rectButton());
		QVERIFY(part->paintPanel()->isVisible());
		drag(part, QPoint(150, 150), QPoint(900, 300));
		QCOMPARE(part->drawnTopLeft(), QPoint(150, 150));
		QCOMPARE(part->drawnBottomRight(), QPoint(400, 300));
		const auto output = rgb(part->outputPicture());
		QCOMPARE(output.pixelColor(150 - 100, 200 - 100), QColor(Qt::red));
		QCOMPARE(output.pixelColor(250 - 100, 150 - 100), QColor(Qt::red));
		QCOMPARE(output.pixelColor(200 - 100, 200 - 100), expectedCrop(QRect(200, 200, 1, 1)).pixelColor(0, 0));
		QCOMPARE(output.pixelColor(10, 10), expectedCrop(QRect(110, 110, 1, 1)).pixelColor(0, 0));

		// Tools off: a resize cannot cut the rectangle, a move keeps it inside.
		click(part->bar()->rectButton());
		drag(part, QPoint(100, 100), QPoint(300, 300)); // top-left corner past the stroke box
		QCOMPARE(part->selection().topLeft(), QPoint(150, 150));
		QCOMPARE(part->historySize(), 3);

		part->metaObject()->invokeMethod(part, "undo");
		QCOMPARE(part->selection(), QRect(100, 100, 301, 301));
		part->metaObject()->invokeMethod(part, "undo");
		QCOMPARE(part->drawnTopLeft(), QPoint(-1, -1));
		QCOMPARE(rgb(part->layer()).pixelColor(150, 200), QColor(0, 0, 0));
		QTest::keyClick(part, Qt::Key_Z, Qt::ControlModifier);
		QCOMPARE(part->selection(), QRect(100, 100, 401, 301));
		QCOMPARE(part->historySize(), 0);
		QVERIFY(!part->bar()->undoButton()->isEnabled());
		// Nothing more to take back: the first selection stays.
		QTest::keyClick(part, Qt::Key_Z, Qt::ControlModifier);
		QCOMPARE(part->selection(), QRect(100, 100, 401, 301));
	}

	// A pen click without a move leaves a dot and a stroke box of that point.
	void penDot() {
		const auto part = open(QRect(100, 100, 301, 301));
		QVERIFY(part);
		click(part->bar()->paintButton());
		clickAt(part, QPoint(200, 210));
		QCOMPARE(part->drawnTopLeft(), QPoint(200, 210));
		QCOMPARE(part->drawnBottomRight(), QPoint(200, 210));
		QCOMPARE(part->historySize(), 1);
		QVERIFY(rgb(part->layer()).pixelColor(200, 210).red() > 100);
	}

	// Text boxes: typed text is in the picture; an empty box finished goes alone, the user's
	// stroke stays; a moved box goes back on undo and only its creation removes it; the text
	// cursor is dark over white.
	void textBoxes() {
		const auto part = open(QRect(QPoint(250, 100), QPoint(700, 500)));
		QVERIFY(part);
		part->activateWindow();
		click(part->bar()->paintButton());
		drag(part, QPoint(600, 150), QPoint(650, 200));
		QCOMPARE(part->historySize(), 1);
		click(part->bar()->textButton());
		QVERIFY(part->textPanel()->isVisible());
		QVERIFY(part->paintPanel()->isHidden());

		// Empty, then finished by a click inside the selection: only the box goes.
		clickAt(part, QPoint(300, 300));
		QCOMPARE(part->texts().size(), 1);
		QCOMPARE(part->historySize(), 2);
		clickAt(part, QPoint(500, 400));
		settleDeletes();
		QVERIFY(!part->texts().at(0));
		QCOMPARE(part->historySize(), 1);
		QVERIFY(!part->nowText());

		// A box over the white band, typed into: its cursor is black.
		clickAt(part, QPoint(320, 300));
		const auto box = part->nowText();
		QVERIFY(box);
		QCOMPARE(box->pos(), QPoint(320, 300));
		QTest::keyClicks(box, QStringLiteral("<b>x</b>"));
		QCOMPARE(box->palette().color(QPalette::Text), QColor(Qt::black));
		// A colour change keeps the typed text plain.
		part->textPanel()->onColorChosen(QColor(0, 0, 255));
		QCOMPARE(box->toPlainText(), QStringLiteral("<b>x</b>"));
		QCOMPARE(box->document()->firstBlock().begin().fragment().charFormat().foreground().color(), QColor(0, 0, 255));
		QVERIFY(box->document()->firstBlock().begin().fragment().charFormat().fontWeight() <= QFont::Normal);
		QCOMPARE(part->historySize(), 2);

		// Moved by its border, then taken back step by step.
		QEvent enter(QEvent::Enter);
		QCoreApplication::sendEvent(box, &enter);
		drag(part, QPoint(321, 301), QPoint(521, 351));
		QCOMPARE(box->pos(), QPoint(520, 350));
		QCOMPARE(part->historySize(), 3);
		// The picture has the text: something blue over the black band.
		const auto output = rgb(part->outputPicture());
		auto blue = 0;
		for (auto y = 350 - 100; y != 400 - 100; ++y) {
			for (auto x = 520 - 250; x != 580 - 250; ++x) {
				blue += (output.pixelColor(x, y).blue() > 150 && output.pixelColor(x, y).red() < 100) ? 1 : 0;
			}
		}
		QVERIFY(blue > 5);
		part->metaObject()->invokeMethod(part, "undo");
		QCOMPARE(box->pos(), QPoint(320, 300));
		QVERIFY(part->texts().at(1));
		part->metaObject()->invokeMethod(part, "undo");
		settleDeletes();
		QVERIFY(!part->texts().at(1));
		QCOMPARE(part->historySize(), 1);
		part->metaObject()->invokeMethod(part, "undo");
		QCOMPARE(part->historySize(), 0);
		QCOMPARE(part->drawnTopLeft(), QPoint(-1, -1));
	}

	// A right press inside while a box is current ends its editing and starts nothing.
	void rightPressEndsText() {
		const auto part = open(QRect(QPoint(100, 100), QPoint(600, 500)));
		QVERIFY(part);
		click(part->bar()->textButton());
		clickAt(part, QPoint(150, 150));
		QVERIFY(part->nowText());
		QTest::keyClicks(part->nowText(), QStringLiteral("note"));
		clickAt(part, QPoint(400, 400), Qt::RightButton);
		QVERIFY(!part->nowText());
		QCOMPARE(part->texts().size(), 1);
		QVERIFY(part->texts().at(0));
		QVERIFY(!part->texts().at(0)->frameShown());
	}

	// Esc closes before any press; Ctrl+Z and Ctrl+S do nothing before the first selection.
	void keysBeforeSelection() {
		Answers answers;
		const auto part = open(QRect());
		QVERIFY(part);
		QTest::keyClick(part, Qt::Key_S, Qt::ControlModifier);
		QTest::keyClick(part, Qt::Key_Z, Qt::ControlModifier);
		QTest::keyClick(part, Qt::Key_Return);
		QTest::qWait(150);
		QCOMPARE(answers.asked, 0);
		QVERIFY(ScreenShotPart::_screenShotParts.contains(part));
		QTest::keyClick(part, Qt::Key_Escape);
		QVERIFY(ScreenShotPart::_screenShotParts.isEmpty());
		settleDeletes();
		QVERIFY(!_part);
	}

	// Confirm with no main window: nothing on the clipboard and no box, the overlays still close.
	void confirmWithoutWindow() {
		QGuiApplication::clipboard()->setText(QStringLiteral("before"));
		const auto part = open(QRect(10, 10, 50, 50));
		QVERIFY(part);
		click(part->bar()->confirmButton());
		settleDeletes();
		QVERIFY(!_part);
		QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
	}

	// Saved under the chosen name, the filter's extension added to a bare name, in the format the
	// extension names; a read-only folder is told to the user.
	void save_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("filter");
		QTest::addColumn<QString>("written");
		QTest::addColumn<QByteArray>("format");
		QTest::newRow("png") << "a.png" << "PNG (*.png)" << "a.png" << QByteArray("png");
		QTest::newRow("bmp") << "b.bmp" << "BMP (*.bmp)" << "b.bmp" << QByteArray("bmp");
		QTest::newRow("jpeg") << "c.jpeg" << "JPEG (*.jpg *.jpeg)" << "c.jpeg" << QByteArray("jpeg");
		QTest::newRow("bare png") << "d" << "PNG (*.png)" << "d.png" << QByteArray("png");
		QTest::newRow("bare bmp") << "e" << "BMP (*.bmp)" << "e.bmp" << QByteArray("bmp");
		QTest::newRow("bare jpeg") << "f" << "JPEG (*.jpg *.jpeg)" << "f.jpg" << QByteArray("jpeg");
		QTest::newRow("extension over filter") << "g.bmp" << "PNG (*.png)" << "g.bmp" << QByteArray("bmp");
	}
	void save() {
		QFETCH(QString, name);
		QFETCH(QString, filter);
		QFETCH(QString, written);
		QFETCH(QByteArray, format);
		Answers answers;
		answers.next = _dir.filePath(name);
		answers.nextFilter = filter;
		const auto part = open(QRect(20, 30, 120, 80));
		QVERIFY(part);
		QTest::keyClick(part, Qt::Key_S, Qt::ControlModifier);
		QVERIFY(ScreenShotPart::_screenShotParts.isEmpty());
		QTRY_COMPARE(answers.asked, 1);
		QCOMPARE(answers.filters, QStringLiteral("PNG (*.png);;BMP (*.bmp);;JPEG (*.jpg *.jpeg)"));
		QVERIFY2(QFileInfo(answers.proposed).fileName().contains(QRegularExpression(
			"^screenShot_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d( \\(\\d+\\))?\\.png$")), qPrintable(answers.proposed));
		const auto path = _dir.filePath(written);
		QTRY_VERIFY(QFile::exists(path));
		QImageReader reader(path);
		QCOMPARE(reader.format(), format);
		const auto image = reader.read().convertToFormat(QImage::Format_RGB32);
		QCOMPARE(image.size(), QSize(120, 80));
		if (format != "jpeg") {
			QVERIFY(image == expectedCrop(QRect(20, 30, 120, 80)));
		}
		QVERIFY(answers.boxes.isEmpty());
	}

	void saveRefused() {
		Answers answers;
		// A folder that is not there cannot be written to, whoever runs the test.
		answers.next = _dir.filePath(QStringLiteral("missing/shot.png"));
		answers.nextFilter = QStringLiteral("PNG (*.png)");
		const auto part = open(QRect(20, 30, 120, 80));
		QVERIFY(part);
		click(part->bar()->saveButton());
		QTRY_COMPARE(answers.asked, 1);
		QTRY_COMPARE(answers.boxes.size(), 1);
		QVERIFY(qobject_cast<InformBox*>(answers.boxes[0]));
		QVERIFY(!QFile::exists(answers.next));
		// Cancelled: nothing written, nothing told.
		answers.next = QString();
		QVERIFY(open(QRect(20, 30, 120, 80)));
		click(_part->bar()->saveButton());
		QTRY_COMPARE(answers.asked, 2);
		QTest::qWait(50);
		QCOMPARE(answers.boxes.size(), 1);
	}

	// Pictures of the overlay with its bar and each panel at 100 % and 200 %, kept in the test's
	// folder; the bar and panels grow with the scale.
	void pictures_data() {
		QTest::addColumn<int>("scale");
		QTest::addColumn<int>("percent");
		QTest::newRow("100 %") << int(dbisOne) << 100;
		QTest::newRow("200 %") << int(dbisTwo) << 200;
	}
	void pictures() {
		QFETCH(int, scale);
		QFETCH(int, percent);
		if (QGuiApplication::screens().size() > 1) {
			QSKIP("taken on the one-screen display");
		}
		cSetRealScale(DBIScale(scale));
		style::initStyles();
		const auto part = open(QRect(QPoint(260, 120), QPoint(1010, 600)));
		QVERIFY(part);
		QCOMPARE(part->bar()->size(), QSize(430, 30) * percent / 100);
		QVERIFY(!part->bar()->confirmButton()->icon().isNull());
		const auto name = [&](const char *what) {
			return QStringLiteral("screenshot-%1-%2.png").arg(QLatin1String(what)).arg(percent);
		};
		part->grab().save(name("bar"));
		click(part->bar()->rectButton());
		drag(part, QPoint(300, 160), QPoint(560, 300));
		QVERIFY(part->paintPanel()->isVisible());
		part->grab().save(name("rectangle"));
		click(part->bar()->textButton());
		clickAt(part, QPoint(600, 350));
		QVERIFY(part->nowText());
		QTest::keyClicks(part->nowText(), QStringLiteral("Look here"));
		QVERIFY(part->textPanel()->isVisible());
		part->grab().save(name("text"));
		part->outputPicture().save(name("output"));
		cSetRealScale(dbisOne);
		style::initStyles();
	}

	// Two screens: each overlay on its own screen with that screen's picture; after the first
	// press on one the other ignores presses, moves and keys; Esc on the first closes both.
	void twoScreens() {
		if (QGuiApplication::screens().size() < 2) {
			QSKIP("one screen on this display");
		}
		ScreenShotPart::openOnAllScreens(false);
		QCOMPARE(ScreenShotPart::_screenShotParts.size(), 2);
		QPointer<ScreenShotPart> first = ScreenShotPart::_screenShotParts[0];
		QPointer<ScreenShotPart> second = ScreenShotPart::_screenShotParts[1];
		QVERIFY(QTest::qWaitForWindowExposed(first) && QTest::qWaitForWindowExposed(second));
		QCOMPARE(second->windowHandle()->screen(), screen(1));
		QCOMPARE(second->geometry(), screen(1)->geometry());
		QCOMPARE(rgb(second->grabbed()), _backdrops[1]->picture);
		QCOMPARE(rgb(first->grabbed()), _backdrops[0]->picture);

		send(first, QEvent::MouseButtonPress, QPoint(10, 10));
		QCOMPARE(ScreenShotPart::_nowScreenIndex, 0);
		drag(second, QPoint(20, 20), QPoint(200, 200));
		QTest::keyClick(second, Qt::Key_Escape);
		QVERIFY(!second->selected());
		QCOMPARE(ScreenShotPart::_screenShotParts.size(), 2);
		send(first, QEvent::MouseMove, QPoint(110, 90), Qt::NoButton);
		send(first, QEvent::MouseButtonRelease, QPoint(110, 90), Qt::LeftButton, Qt::NoButton);
		QCOMPARE(first->selection(), QRect(10, 10, 101, 81));
		QVERIFY(rgb(first->outputPicture()) == expectedCrop(QRect(10, 10, 101, 81), 0));

		QTest::keyClick(first, Qt::Key_Escape);
		settleDeletes();
		QVERIFY(!first && !second);
		QCOMPARE(ScreenShotPart::_nowScreenIndex, -1);
	}
};

QTEST_MAIN(ScreenShotOverlayTest)
#include "tst_screenshot_overlay.moc"
