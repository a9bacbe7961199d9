// Button states from mouse events, the text buttons' sizes and colours, labels with links, the
// widget base's parent notifications and the painter's right-edge placement.
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/iconbutton.h"
#include "gui/painter.h"
#include "gui/guihost.h"
#include "gui/text/text_commands.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The two helpers here write down what widgets tell their parent or the host, as strings whose
// order can be compared. The slots below build widgets, mostly without showing them, send them
// synthetic events and check states, sizes and painted pixels. Styles are copied before a field is
// changed, because the st values are shared by all slots. Hosts are local objects behind a global
// pointer, so a slot that sets one must reset it before the object goes.
class NotifiedParent : public TWidget {
public:
	using TWidget::TWidget;
	QStringList events;
	void mouseLeftToChild(QEvent *) override {
		events.push_back("left");
	}
	void mouseEnteredFromChild(QEvent *) override {
		events.push_back("entered");
	}
};

class RecordingHandlers : public GuiHost {
public:
	QStringList calls;
	void confirmLink(const QString &url) override {
		calls.push_back("confirm:" + url);
	}
	// Returning true reports the link as handled, so labelsSizeAndLinks expects no confirm entry
	// beside this one.
	bool openInWebView(const QString &url) override {
		calls.push_back("webview:" + url);
		return true;
	}
};

} // namespace

class WidgetsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void buttonStates() {
		Button button(nullptr);
		button.resize(50, 20);
		QSignalSpy clicks(&button, &Button::clicked);
		QSignalSpy states(&button, &Button::stateChanged);

		// Pressed without an enter event first: hover, then press.
		QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
		QCOMPARE(states.size(), 2);
		QCOMPARE(states[0][1].value<ButtonStateChangeSource>(), ButtonSourceHover);
		QCOMPARE(states[1][1].value<ButtonStateChangeSource>(), ButtonSourcePress);
		QCOMPARE(button.state(), Button::FlagOver | Button::FlagDown);
		// Control is held only for the release, which shows that the click takes its modifiers
		// from there and not from the press.
		QTest::mouseRelease(&button, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
		QCOMPARE(clicks.size(), 1);
		QCOMPARE(button.clickModifiers(), Qt::ControlModifier);

		// Dragged out and released outside: no click.
		QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
		QTest::mouseMove(&button, QPoint(80, 5));
		// A hand-made event reaches the button at once and carries the held left button. At x = 80
		// it is outside the width of 50, so the over flag goes while the down flag stays.
		QMouseEvent move(QEvent::MouseMove, QPointF(80, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(&button, &move);
		QCOMPARE(button.state(), int(Button::FlagDown));
		QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(80, 5));
		QCOMPARE(clicks.size(), 1);
		QCOMPARE(button.state(), 0);

		// Right button only with accept-any-button; disabled buttons still click.
		QTest::mouseClick(&button, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
		QCOMPARE(clicks.size(), 1);
		button.setAcceptAnyButton(true);
		button.setDisabled(true);
		QTest::mouseClick(&button, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
		QCOMPARE(clicks.size(), 2);

		states.clear();
		// Already disabled, so this is no change and no signal; clearState below reports each
		// call, even the second, which finds nothing to clear.
		button.setDisabled(true);
		QCOMPARE(states.size(), 0);
		button.clearState();
		button.clearState();
		QCOMPARE(states.size(), 2);
		QCOMPARE(states[1][0].toInt(), 0);
	}

	void parentNotifications() {
		NotifiedParent parent;
		TWidget child(&parent);
		QEvent enter(QEvent::Enter), leave(QEvent::Leave);
		QApplication::sendEvent(&child, &enter);
		QApplication::sendEvent(&child, &leave);
		// The view is the parent's: the pointer entering the child has left the parent, and
		// leaving the child brings it back.
		QCOMPARE(parent.events, (QStringList{ "left", "entered" }));

		QWidget plain;
		// With a plain QWidget as parent there is nobody to notify, and the event must still pass
		// without harm.
		TWidget orphan(&plain);
		QApplication::sendEvent(&orphan, &enter);
		QVERIFY(!orphan.parentTWidget());
	}

	void flatButtonSizes() {
		auto style = st::groupNewVoteButton;
		const QString text = QStringLiteral("Create");
		const auto textWidth = style.font->width(text);
		// A negative width means the text's width plus that much padding: -10 gives the text plus
		// 10.
		style.width = -10;
		QCOMPARE(FlatButton(nullptr, text, style).width(), textWidth + 10);
		// Zero pads the sides by as much as the height leaves around the font, so the text has
		// equal space both ways.
		style.width = 0;
		QCOMPARE(FlatButton(nullptr, text, style).width(), int(textWidth + style.height - style.font->height));
		style.width = 120;
		FlatButton fixed(nullptr, text, style);
		QCOMPARE(fixed.width(), 120);
		fixed.resize(120, 77);
		// setWidth follows the same negative rule but must keep the height of 77 set by hand.
		fixed.setWidth(-4);
		QCOMPARE(fixed.size(), QSize(textWidth + 4, 77));
	}

	void flatButtonColours() {
		FlatButton button(nullptr, QStringLiteral("Go"), st::groupNewVoteButton);
		QEvent enter(QEvent::Enter);
		QApplication::sendEvent(&button, &enter);
		QVERIFY(button.isRunning()); // hover fades
		// The press comes while the hover fade is still running and has to end it, not wait for
		// it.
		QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
		QVERIFY(!button.isRunning()); // presses jump
		QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
	}

	void boxButtonText() {
		BoxButton button(nullptr, QStringLiteral("Cancel"), st::defaultBoxButton);
		QCOMPARE(button.shownText(), QStringLiteral("CANCEL"));
		button.setText(QStringLiteral("cancel"));
		QCOMPARE(button.shownText(), QStringLiteral("CANCEL"));
		auto narrow = st::defaultBoxButton;
		narrow.width = 60;
		BoxButton shortened(nullptr, QStringLiteral("a very long caption"), narrow);
		QVERIFY(shortened.shownText().endsWith(QChar(0x2026)));
		QCOMPARE(shortened.width(), 60);
		// Too narrow even for the ellipsis; the button must still keep the width it was given.
		narrow.width = 1;
		BoxButton tiny(nullptr, QStringLiteral("abc"), narrow);
		QCOMPARE(tiny.width(), 1);
	}

	void labelsSizeAndLinks() {
		RecordingHandlers handlers;
		setGuiHost(&handlers);
		auto style = st::aboutLabel;
		// Zero lets the label take its natural width, that of its longest line, without wrapping.
		style.width = 0;
		FlatLabel natural(nullptr, QStringLiteral("one line\nand a much longer second line"), style, st::defaultTextStyle);
		QCOMPARE(natural.width(), natural.text().maxWidth());

		style.width = 120;
		// The second link is escaped and must stay plain text, which is why just one link is
		// counted below.
		FlatLabel label(nullptr, QStringLiteral("read [a href=\"https://example.org/x\"]the terms[/a] now, ") + escapeRichText(QStringLiteral("[a href=\"http://evil\"]x[/a]")), style, st::defaultTextStyle);
		QCOMPARE(label.width(), 120);
		QVERIFY(label.height() > label.text().minHeight() / 2);
		QCOMPARE(label.text().links().size(), 1);
		// Without tracking, Qt sends moves only while a button is held, and hovering over a link
		// would go unnoticed.
		QVERIFY(label.hasMouseTracking());
		const auto y = style.font->height / 2;
		auto linkX = -1;
		// The search lays the text out outside the label's own painting, so the text style is set
		// around it and reset afterwards.
		setTextStyle(&st::defaultTextStyle);
		// Where the link starts depends on the font, so the first line is probed pixel by pixel; 2
		// is added to land inside the link and not on its edge.
		for (auto x = 0; x < label.width() && linkX < 0; ++x) {
			if (label.text().linkAt(x, y, label.width(), Qt::Alignment(style.align))) {
				linkX = x + 2;
			}
		}
		resetTextStyle();
		QVERIFY(linkX > 0);
		QTest::mouseMove(&label, QPoint(linkX, y));
		QMouseEvent move(QEvent::MouseMove, QPointF(linkX, y), label.mapToGlobal(QPoint(linkX, y)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
		QApplication::sendEvent(&label, &move);
		QVERIFY(hoveredTextLink());
		QTest::mouseClick(&label, Qt::LeftButton, Qt::NoModifier, QPoint(linkX, y));
		// Waits through the event loop, as the link need not be opened within the click itself.
		QTRY_COMPARE(handlers.calls, QStringList{ "webview:https://example.org/x" });
		QVERIFY(!pressedTextLink());

		QEvent leave(QEvent::Leave);
		// The hovered link is shared state, so leaving the label has to clear it or it would stay
		// lit for others.
		QApplication::sendEvent(&label, &leave);
		QVERIFY(!hoveredTextLink());
		setGuiHost(nullptr);
	}

	void waitingLabelCycles() {
		// Its bubble is the service messages' one, which the program paints in the colour of the
		// chat background.
		struct Bubbles : GuiHost {
			QList<QRect> painted;
			void paintServiceBubble(QPainter &p, const QRect &rect) override {
				painted.append(rect);
				// A colour of its own makes the bubble recognisable in the grabbed picture.
				p.fillRect(rect, Qt::green);
			}
		} bubbles;
		setGuiHost(&bubbles);
		// A failed check returns from the slot early; the guard resets the host even then, and
		// before bubbles is destroyed, being declared after it.
		const auto restore = qScopeGuard([] { setGuiHost(nullptr); });
		WaitingLabel label(nullptr, QStringLiteral("Loading"), 10);
		// Taken before any dots appear: the label must reserve room for them, or it would jump
		// with every step.
		const auto size = label.size();
		QCOMPARE(label.shownText(), QStringLiteral("Loading"));
		label.show();
		QTRY_COMPARE(label.shownText(), QStringLiteral("Loading.."));
		QTRY_COMPARE(label.shownText(), QStringLiteral("Loading..."));
		QTRY_COMPARE(label.shownText(), QStringLiteral("Loading."));
		QCOMPARE(label.size(), size);
		const auto picture = label.grab().toImage();
		QVERIFY(!bubbles.painted.isEmpty());
		QCOMPARE(bubbles.painted.last(), label.rect());
		QCOMPARE(picture.pixelColor(1, 1), QColor(Qt::green));
	}

	void iconButtons() {
		auto style = st::replyCancel;
		style.width = -10;
		IconedButton button(nullptr, style, QStringLiteral("Cancel"));
		QCOMPARE(button.width(), style.font->width(QStringLiteral("Cancel")) + 10);
		const auto size = button.size();
		button.setText(QStringLiteral("Cancel"));
		QCOMPARE(button.size(), size);
		QEvent enter(QEvent::Enter);
		QApplication::sendEvent(&button, &enter);
		// The fade depends on the style: a duration of 1 or less switches at once and starts no
		// animation.
		QCOMPARE(button.isRunning(), style.duration > 1);
		QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
		QVERIFY(!button.isRunning());
		QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
		QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
		// Painting into an image runs the paint code without a window; the pixels are not
		// compared.
		button.render(&image);

		MaskedButton masked(nullptr, style);
		masked.render(&image);

		QPixmap picture(41, 41);
		picture.fill(Qt::red);
		// A global switch, so it is turned off again before the plain button is built.
		cSetRetina(true);
		ImageButton retina(nullptr, picture);
		QCOMPARE(retina.size(), QSize(21, 21)); // 20.5 rounds up
		cSetRetina(false);
		ImageButton plain(nullptr, picture);
		QCOMPARE(plain.size(), QSize(41, 41));
	}

	void painterPlacement() {
		QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::white);
		Painter p(&image);
		p.setPen(Qt::black);
		p.setFont(st::normalFont->qfont);
		p.drawTextRight(10, 0, 200, QStringLiteral("|||"), 50); // starts at 140, whatever the text
		QPixmap pix(40, 10);
		pix.fill(Qt::red);
		// At a ratio of 2 the 40 x 10 pixels cover 20 x 5 units. With 5 free at the right of 100,
		// the picture spans x from 75 to 94, which the three pixels checked at the end confirm.
		pix.setDevicePixelRatio(2.);
		p.drawPixmapRight(5, 20, 100, pix, QRect(0, 0, 40, 10));
		p.end();
		auto firstDark = -1;
		for (auto x = 0; x < 200 && firstDark < 0; ++x) {
			// Only the rows above 20 are searched: the red picture starts there, and its grey
			// value of 87 would count as dark too.
			for (auto y = 0; y < 20; ++y) {
				if (qGray(image.pixel(x, y)) < 128) {
					firstDark = x;
					break;
				}
			}
		}
		// The first stroke may start a little after 140, as glyphs have some space on their left.
		QVERIFY(firstDark >= 140 && firstDark < 150);
		QCOMPARE(image.pixelColor(75, 22), QColor(Qt::red));
		QCOMPARE(image.pixelColor(74, 22), QColor(Qt::white));
		QCOMPARE(image.pixelColor(95, 22), QColor(Qt::white));
	}

	void grabsUnshownWidgets() {
		QWidget parent;
		parent.resize(30, 20);
		PlainShadow shadow(&parent, st::lightGreen);
		shadow.setGeometry(0, 0, 30, 5);
		TWidget target;
		target.resize(30, 20);
		const auto pixmap = grabWidget(&target);
		QCOMPARE(pixmap.size(), QSize(30, 20));
		// The widget paints nothing, so the picture must be see-through there and not hold
		// leftover pixels.
		QCOMPARE(pixmap.toImage().pixelColor(3, 3).alpha(), 0);
	}
};

int main(int argc, char *argv[]) {
	QApplication app(argc, argv);
	WidgetsTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_widgets.moc"
