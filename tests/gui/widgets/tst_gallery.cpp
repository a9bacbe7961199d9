// A gallery of laid-out messages and widgets shown on a real X server; the screenshot is written to
// the build folder (gallery.png) for a person to look at, and checked for painted content.
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/painter.h"
#include "gui/flatcheckbox.h"
#include "gui/popupmenu.h"
#include "gui/scrollarea.h"
#include "gui/switcher.h"
#include "gui/text/text.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QtTest>

namespace {

// The code point is packed, looked up as an emoji and turned back into text, so a message can join
// it to ordinary characters and Text finds it while parsing.
QString emojiString(uint32 codePoint) {
	return emojiToText(emojiForCode(emojiPackCodePoint(codePoint)));
}

// Parses its sample texts once, in the constructor, and stacks them in a single column on each
// paint. The position in _texts decides how an entry is drawn, so a new sample belongs at the end,
// or the indices in paintEvent must move with it.
class Messages : public TWidget {
public:
	explicit Messages(QWidget *parent) : TWidget(parent) {
		const auto add = [&](const QString &text, const TextParseOptions &options = _historyTextOptions) {
			auto item = std::make_unique<Text>(int32(st::msgMinWidth));
			item->setText(st::normalFont, text, options);
			_texts.push_back(std::move(item));
		};
		add(QStringLiteral("Plain message with a link example.com/docs?id=7 and an e-mail ann@example.org, ")
			+ QStringLiteral("a #topic and `inline code` in one paragraph that wraps over lines."));
		add(QString::fromUtf8("中文消息：今天下午三点开会，请准时参加。") + emojiString(0x1F600) + emojiString(0x1F44D)
			+ QString::fromUtf8(" 混排 Latin text ") + emojiString(0x1F60A));
		add(QString::fromUtf8("Hebrew inside: שלום עולם and Arabic مرحبا بالعالم then back to English."));
		add(QStringLiteral("Code block:\n```\nint main() {\n    return 0;\n}\n```\nafter the block."));
		// Must stay the fifth entry: paintEvent draws index 4 with a selection whose offsets are
		// counted in this very sentence.
		add(QStringLiteral("Selected part of this text is highlighted to show the selection background."));
		add(QStringLiteral("An elided preview: this long text is cut to two lines with an ellipsis at the end of the second "
			"line even though much more text follows in the message body here."));
	}

protected:
	void paintEvent(QPaintEvent *e) override {
		Painter p(this);
		p.fillRect(rect(), QColor(250, 250, 250));
		// Running y of the next message. The column starts at x 8 and is 360 wide, so it ends at
		// 368, inside the 380 pixels gallery() gives this widget.
		auto top = 8;
		for (auto i = 0; i < int(_texts.size()); ++i) {
			const auto &text = *_texts[i];
			p.setPen(QColor(20, 20, 20));
			if (i == 4) {
				// The last two numbers are the selection: offset 9 is the "p" of "part" and 27 the
				// "i" of "is".
				text.draw(p, 8, top, 360, Qt::AlignLeft, 0, -1, 9, 27);
				top += text.heightForWidth(360) + 12;
			} else if (i == 5) {
				text.paintElided(p, 8, top, 360, 2);
				// heightForWidth would count the whole text, so the step is made from the same two
				// lines that paintElided was given.
				top += 2 * st::normalFont->height + 12;
			} else {
				text.draw(p, 8, top, 360);
				top += text.heightForWidth(360) + 12;
			}
			// The gap after a message is 12, which puts this rule in its middle.
			p.fillRect(8, top - 6, 360, 1, QColor(220, 220, 220));
		}
	}

private:
	std::vector<std::unique_ptr<Text>> _texts;
};

} // namespace

class GalleryTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// When this check fails, QtTest runs none of the test functions.
		QVERIFY(GuiTest::startWidgetLayer());
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void gallery() {
		// Declared before its children: locals are destroyed in reverse order, so each child
		// leaves the window before the window would delete it.
		TWidget window;
		window.resize(620, 520);
		window.setAutoFillBackground(true);
		Messages messages(&window);
		messages.setGeometry(0, 0, 380, 520);
		FlatButton flat(&window, QStringLiteral("Create vote"), st::groupNewVoteButton);
		flat.move(400, 10);
		BoxButton box(&window, QStringLiteral("Cancel"), st::defaultBoxButton);
		box.move(400, 70);
		LinkButton link(&window, QStringLiteral("Forgot password?"), st::btnDefLink);
		link.move(400, 120);
		// A copy, so the narrower width does not leak into the shared style.
		auto labelStyle = st::aboutLabel;
		labelStyle.width = 200;
		FlatLabel label(&window, QStringLiteral("A [b]label[/b] with [a href=\"https://example.org\"]a link[/a] that wraps inside two hundred pixels."),
			labelStyle, st::defaultTextStyle);
		label.move(400, 150);
		WaitingLabel waiting(&window, QStringLiteral("Connecting"), 1000);
		waiting.move(400, 260);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		QTest::qWait(50);
		const auto shot = window.grab().toImage();
		const auto path = QDir::current().filePath(QStringLiteral("gallery.png"));
		QVERIFY(shot.save(path));
		// Samples every second pixel both ways in the message column, about 190 by 260 points. The
		// background (250) and the rules (220) are too light to count, while text drawn with the
		// pen at 20 does, so a blank column fails. The count is printed on failure.
		auto dark = 0;
		for (auto y = 0; y < shot.height(); y += 2) {
			for (auto x = 0; x < 380; x += 2) {
				dark += (qGray(shot.pixel(x, y)) < 100) ? 1 : 0;
			}
		}
		QVERIFY2(dark > 500, qPrintable(QString::number(dark)));
	}

	void menuAndChecks() {
		TWidget window;
		window.resize(500, 320);
		window.setAutoFillBackground(true);
		FlatCheckbox remember(&window, QStringLiteral("Remember me"), true, st::cbDefFlat);
		remember.move(20, 20);
		Radiobutton first(&window, QStringLiteral("gallery"), 1, QStringLiteral("First choice"), true, st::defaultRadiobutton);
		first.move(20, 60);
		Radiobutton second(&window, QStringLiteral("gallery"), 2, QStringLiteral("Second choice"), false, st::defaultRadiobutton);
		second.move(20, 95);
		ScrollArea area(&window, st::scrollDef);
		area.setGeometry(260, 20, 200, 260);
		// Declared after the scroll area so that it goes first and detaches from any Qt parent it
		// was given; the reverse order could delete it twice.
		auto inner = std::make_unique<QWidget>();
		inner->resize(200, 2000);
		inner->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ddeeff, stop:1 #336699);"));
		area.setWidget(inner.get());
		// The picture below is cut from the corner of the screen, so the window has to be there.
		window.move(0, 0);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		// Content 2000 high in a view of 260 can scroll by 1740 at most, so 500 is well within
		// range.
		area.scrollToY(500);

		const auto menu = new PopupMenu();
		menu->addAction(QStringLiteral("Copy\tCtrl+C"), this, SLOT(noop()));
		menu->addAction(QStringLiteral("Forward"), this, SLOT(noop()));
		menu->addAction(new QAction(menu))->setSeparator(true);
		const auto submenu = new QMenu();
		submenu->addAction(QStringLiteral("To a chat"));
		submenu->addAction(QStringLiteral("To a group"));
		const auto more = new QAction(QStringLiteral("More"), menu);
		more->setMenu(submenu);
		menu->addAction(more);
		menu->openAt(window.mapToGlobal(QPoint(120, 140)), nullptr, PopupMenu::FromKeyboard);
		// The entry with the submenu is the last one added, and Up followed by Right heads for it
		// from the keyboard. Nothing checks that it opened; only the picture shows it.
		QTest::keyClick(menu, Qt::Key_Up);
		QTest::keyClick(menu, Qt::Key_Right);
		QTest::qWait(100);
		// The menu is a window of its own, which window.grab() would leave out, so the screen
		// itself is grabbed, 20 pixels beyond the window's size each way.
		const auto shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 520, 340);
		QVERIFY(shot.save(QDir::current().filePath(QStringLiteral("menu.png"))));
		QVERIFY(!shot.isNull());
		menu->closeMenu(true);
		// Lets events queued by the closing run while the window still exists.
		QTest::qWait(10);
	}

	// The segmented switch with one button hovered, the vote-type choices and a scrollable label
	// whose text needs its scroll bar.
	void choices() {
		TWidget window;
		window.resize(420, 260);
		window.setAutoFillBackground(true);
		Switcher switcher(&window, st::defaultSwitcher);
		switcher.setLabels({ QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month") });
		switcher.setGeometry(20, 20, 300, switcher.height());
		switcher.setCurrentIndex(1);
		const auto side = RadioVoteTypeBtn::markSize();
		RadioVoteTypeBtn single(&window, QStringLiteral("Single"));
		single.setWidth(-(2 * side + 5));
		single.setSelected(true);
		single.move(20, 80);
		RadioVoteTypeBtn multi(&window, QStringLiteral("Multiple"));
		multi.setWidth(-(2 * side + 5));
		multi.move(140, 80);
		QStringList lines;
		for (auto i = 0; i < 12; ++i) {
			lines.push_back(QStringLiteral("Subject line %1: which day suits the team meeting best?").arg(i + 1));
		}
		ScrollableLabel label(&window, lines.join('\n'), st::taMsgField);
		// The height of 10 is below the minimum set next, so the 120 checked later can only come
		// from the limits: twelve lines need more than the maximum.
		label.setGeometry(20, 120, 300, 10);
		label.setMinHeight(60);
		label.setMaxHeight(120);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		// The pointer of the X server is elsewhere: enter and move by hand.
		QEvent enter(QEvent::Enter);
		QApplication::sendEvent(&switcher, &enter);
		// The position is local to the switcher. With 300 pixels for three labels, 250 falls on
		// "Month", while "Week" is the current one.
		QMouseEvent hover(QEvent::MouseMove, QPointF(250, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
		QApplication::sendEvent(&switcher, &hover);
		// The colours are compared exactly, so a blend from a running animation would fail the
		// checks below.
		QTRY_VERIFY(!switcher.isRunning());
		QCOMPARE(label.height(), 120);
		// A scroll shows the bar, which hides itself again after a while.
		label.scrollArea()->scrollToY(40);
		QTest::qWait(50);
		const auto shot = window.grab().toImage();
		QVERIFY(shot.save(QDir::current().filePath(QStringLiteral("choices.png"))));
		// Both samples sit 3 pixels below the switcher's top edge, away from the label text: x 150
		// is in the current button, and 205 just inside the hovered one.
		QCOMPARE(shot.pixelColor(20 + 150, 20 + 3), st::defaultSwitcher.activeFill->color);
		QCOMPARE(shot.pixelColor(20 + 205, 20 + 3), st::defaultSwitcher.bgOver->color);
	}

public slots:
	// Target of the menu actions. It has to be a slot for SLOT() to find it by name, and a public
	// one because QtTest runs private slots as tests.
	void noop() {
	}
};

// Widgets need the QApplication to exist first. qExec returns the number of failed tests, so the
// exit code is 0 only when none failed.
int main(int argc, char *argv[]) {
	QApplication app(argc, argv);
	GalleryTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_gallery.moc"
