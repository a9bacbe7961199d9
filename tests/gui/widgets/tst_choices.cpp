// The choice widgets and the scrollable label: the segmented switch's hover, press and fade rules
// and its painting, the vote-type button's round mark, and the label whose height follows its
// text between two bounds.
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/switcher.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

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

void send(QWidget *widget, QEvent::Type type, int x, Qt::MouseButton button = Qt::NoButton,
		Qt::MouseButtons held = Qt::NoButton) {
	QMouseEvent e(type, QPointF(x, 5), widget->mapToGlobal(QPoint(x, 5)), button, held, Qt::NoModifier);
	QApplication::sendEvent(widget, &e);
}

void move(QWidget *widget, int x, Qt::MouseButtons held = Qt::NoButton) {
	send(widget, QEvent::MouseMove, x, Qt::NoButton, held);
}

// Moves reach a widget without a held button only while it tracks the mouse, as after an enter.
void enter(QWidget *widget) {
	QEvent e(QEvent::Enter);
	QApplication::sendEvent(widget, &e);
}

QImage render(QWidget *widget) {
	QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
	image.fill(Qt::white);
	widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
	return image;
}

// A switcher style whose fills are far apart, so that fades can be read from the pixels.
style::switcher contrastStyle() {
	auto result = st::defaultSwitcher;
	result.bgColor = style::color(QColor(0, 0, 0));
	result.bgOver = style::color(QColor(200, 200, 200));
	result.activeFill = style::color(QColor(255, 0, 0));
	result.border = 0;
	result.duration = 100;
	return result;
}

// Grey level of button i's fill, read at its top left corner where no text is drawn.
int fillAt(Switcher &switcher, int i) {
	const auto button = switcher.buttonRect(i);
	return qRed(render(&switcher).pixel(button.x() + 2, 1));
}

// Bounding box of the pixels that differ from white in the leftmost square of the widget.
QRect markBox(const QImage &image, int side) {
	QRect result;
	for (auto y = 0; y < image.height(); ++y) {
		for (auto x = 0; x < side; ++x) {
			if (image.pixel(x, y) != qRgb(255, 255, 255)) {
				result |= QRect(x, y, 1, 1);
			}
		}
	}
	return result;
}

QString lines(int count) {
	QStringList result;
	for (auto i = 0; i < count; ++i) {
		result.push_back(QStringLiteral("Line %1 of the subject").arg(i + 1));
	}
	return result.join('\n');
}

} // namespace

class ChoicesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void switcherGeometryAndHover() {
		Switcher switcher(nullptr, st::defaultSwitcher);
		QCOMPARE(switcher.height(), int(st::defaultSwitcher.height));

		// No labels: only background and border, and a move still hovers index 0.
		switcher.resize(100, switcher.height());
		enter(&switcher);
		move(&switcher, 50);
		QCOMPARE(switcher.hoveredIndex(), 0);

		switcher.setLabels({ "A", "B", "C" });
		QCOMPARE(switcher.currentIndex(), 0);
		QCOMPARE(switcher.buttonRect(0), QRect(0, 0, 33, switcher.height()));
		QCOMPARE(switcher.buttonRect(1), QRect(33, 0, 34, switcher.height()));
		QCOMPARE(switcher.buttonRect(2), QRect(67, 0, 33, switcher.height()));
		const struct {
			int x;
			int hovered;
			Qt::CursorShape cursor;
		} moves[] = {
			{ 32, 0, Qt::ArrowCursor }, // the current button is not a link
			{ 34, 1, Qt::PointingHandCursor },
			{ 99, 2, Qt::PointingHandCursor },
			{ 100, -1, Qt::ArrowCursor }, // right of the widget
			{ -1, -1, Qt::ArrowCursor },
		};
		for (const auto &m : moves) {
			move(&switcher, m.x);
			QCOMPARE(switcher.hoveredIndex(), m.hovered);
			QCOMPARE(switcher.cursor().shape(), m.cursor);
		}
		move(&switcher, 50);
		QVERIFY(switcher.isRunning());
		switcher.setCurrentIndex(0); // same index: no signal, but hover and animation end
		QCOMPARE(switcher.hoveredIndex(), -1);
		QVERIFY(!switcher.isRunning());
	}

	void switcherClicks_data() {
		QTest::addColumn<int>("buttonValue");
		QTest::addColumn<int>("pressX");
		QTest::addColumn<int>("releaseX");
		QTest::addColumn<int>("current");
		QTest::addColumn<int>("emitted");
		QTest::addColumn<bool>("parentTold");
		QTest::newRow("another button") << int(Qt::LeftButton) << 150 << 150 << 1 << 1 << false;
		QTest::newRow("the current button") << int(Qt::LeftButton) << 50 << 50 << 0 << 0 << false;
		QTest::newRow("released over a third") << int(Qt::LeftButton) << 150 << 250 << 0 << 0 << false;
		QTest::newRow("released outside") << int(Qt::LeftButton) << 150 << 350 << 0 << 0 << false;
		QTest::newRow("right button") << int(Qt::RightButton) << 150 << 150 << 0 << 0 << true;
	}
	void switcherClicks() {
		QFETCH(int, buttonValue);
		const auto button = Qt::MouseButton(buttonValue);
		QFETCH(int, pressX);
		QFETCH(int, releaseX);
		QFETCH(int, current);
		QFETCH(int, emitted);
		QFETCH(bool, parentTold);

		NotifiedParent parent;
		Switcher switcher(&parent, st::defaultSwitcher);
		switcher.setLabels({ "Day", "Week", "Month" });
		switcher.resize(300, switcher.height());
		QSignalSpy changed(&switcher, &Switcher::changed);
		enter(&switcher);
		QVERIFY(switcher.hasMouseTracking());
		parent.events.clear();

		move(&switcher, pressX);
		send(&switcher, QEvent::MouseButtonPress, pressX, button, button);
		QCOMPARE(switcher.pressedIndex(), button == Qt::LeftButton ? pressX / 100 : -1);
		move(&switcher, releaseX, button);
		send(&switcher, QEvent::MouseButtonRelease, releaseX, button, Qt::NoButton);

		QCOMPARE(switcher.currentIndex(), current);
		QCOMPARE(changed.size(), emitted);
		QCOMPARE(switcher.hoveredIndex(), -1);
		QCOMPARE(switcher.pressedIndex(), -1);
		QCOMPARE(parent.events.contains("entered"), parentTold);
		QCOMPARE(switcher.hasMouseTracking(), !parentTold);
	}

	// A leave during a press keeps the tracking, so the release still finds its way back.
	void switcherLeaveDuringPress() {
		NotifiedParent parent;
		Switcher switcher(&parent, st::defaultSwitcher);
		switcher.setLabels({ "A", "B" });
		switcher.resize(200, switcher.height());
		QEvent leave(QEvent::Leave);
		enter(&switcher);
		move(&switcher, 150);
		send(&switcher, QEvent::MouseButtonPress, 150, Qt::LeftButton, Qt::LeftButton);
		parent.events.clear();
		QApplication::sendEvent(&switcher, &leave);
		QCOMPARE(switcher.hoveredIndex(), -1);
		QVERIFY(switcher.hasMouseTracking());
		QVERIFY(parent.events.isEmpty());
		move(&switcher, 150, Qt::LeftButton);
		send(&switcher, QEvent::MouseButtonRelease, 150, Qt::LeftButton, Qt::NoButton);
		QCOMPARE(switcher.currentIndex(), 1);
	}

	// Back on a button that is still fading out, it fades in again from the fill it had reached.
	void switcherFadesBack() {
		Switcher switcher(nullptr, contrastStyle());
		switcher.setLabels({ "A", "B", "C" });
		switcher.resize(300, switcher.height());
		switcher.setCurrentIndex(2);

		enter(&switcher);
		move(&switcher, 10);
		switcher.animStep(50);
		QVERIFY(qAbs(fillAt(switcher, 0) - 100) <= 1);
		move(&switcher, 110);
		switcher.animStep(25); // A fades out from 100 toward 0, B in from 0 toward 200
		QVERIFY(qAbs(fillAt(switcher, 0) - 75) <= 1);
		QVERIFY(qAbs(fillAt(switcher, 1) - 50) <= 1);
		move(&switcher, 10);
		QVERIFY(qAbs(fillAt(switcher, 0) - 75) <= 1); // not back to the resting black
		QVERIFY(qAbs(fillAt(switcher, 1) - 50) <= 1);
		QVERIFY(!switcher.animStep(100));
		QCOMPARE(fillAt(switcher, 0), 200);
		QCOMPARE(fillAt(switcher, 1), 0);
		QCOMPARE(fillAt(switcher, 2), 255); // current button: active fill
	}

	// Driven by the animation manager, the fade ends by itself on the hover fill; a click then
	// makes the hovered button current with one signal and paints it in the active fill.
	void switcherFadeEndsAndClickSelects() {
		Switcher switcher(nullptr, contrastStyle());
		switcher.setLabels({ "A", "B", "C" });
		switcher.resize(300, switcher.height());
		QSignalSpy changed(&switcher, &Switcher::changed);
		enter(&switcher);
		move(&switcher, 150);
		QVERIFY(switcher.isRunning());
		QTRY_VERIFY(!switcher.isRunning());
		QCOMPARE(fillAt(switcher, 1), 200);
		QCOMPARE(fillAt(switcher, 0), 255);

		send(&switcher, QEvent::MouseButtonPress, 150, Qt::LeftButton, Qt::LeftButton);
		send(&switcher, QEvent::MouseButtonRelease, 150, Qt::LeftButton, Qt::NoButton);
		QCOMPARE(changed.size(), 1);
		QCOMPARE(switcher.currentIndex(), 1);
		QCOMPARE(fillAt(switcher, 1), 255);
		QCOMPARE(fillAt(switcher, 0), 0);
		QCOMPARE(switcher.cursor().shape(), Qt::ArrowCursor);

		// Setting the index by program signals too, once per change.
		switcher.setCurrentIndex(2);
		switcher.setCurrentIndex(2);
		QCOMPARE(changed.size(), 2);
	}

	void switcherBorder_data() {
		QTest::addColumn<double>("border");
		QTest::addColumn<bool>("framed");
		QTest::newRow("none") << 0. << false;
		QTest::newRow("half a pixel truncates to nothing") << 0.5 << false;
		QTest::newRow("two pixels") << 2. << true;
	}
	void switcherBorder() {
		QFETCH(double, border);
		QFETCH(bool, framed);
		auto style = contrastStyle();
		style.border = border;
		style.borderColor = style::color(QColor(0, 0, 255));
		Switcher switcher(nullptr, style);
		switcher.resize(60, 20);
		const auto image = render(&switcher);
		const auto blue = qRgb(0, 0, 255), black = qRgb(0, 0, 0);
		for (const auto &corner : { QPoint(0, 0), QPoint(59, 0), QPoint(59, 19), QPoint(0, 19), QPoint(1, 10), QPoint(58, 10) }) {
			QCOMPARE(image.pixel(corner), framed ? blue : black);
		}
		QCOMPARE(image.pixel(30, 10), black);
		QCOMPARE(image.pixel(2, 2), black);
	}

	// The vote boxes keep one choice of each row selected: a click only reports itself and the
	// owner moves the selection.
	void voteTypeGroup_data() {
		QTest::addColumn<QList<int>>("clicks");
		QTest::addColumn<int>("selected");
		QTest::newRow("none") << QList<int>{} << 0;
		QTest::newRow("another") << QList<int>{ 2 } << 2;
		QTest::newRow("the selected one") << QList<int>{ 0 } << 0;
		QTest::newRow("several") << QList<int>{ 1, 2, 1 } << 1;
	}
	void voteTypeGroup() {
		QFETCH(QList<int>, clicks);
		QFETCH(int, selected);
		TWidget owner;
		std::vector<std::unique_ptr<RadioVoteTypeBtn>> buttons;
		for (auto i = 0; i != 3; ++i) {
			buttons.push_back(std::make_unique<RadioVoteTypeBtn>(&owner, QStringLiteral("Choice %1").arg(i)));
			buttons.back()->move(0, i * 30);
		}
		buttons[0]->setSelected(true);
		auto selections = 0;
		for (auto i = 0; i != 3; ++i) {
			QObject::connect(buttons[i].get(), &Button::clicked, &owner, [&, i] {
				for (auto j = 0; j != 3; ++j) {
					buttons[j]->setSelected(j == i);
				}
				++selections;
			});
		}
		owner.show();
		for (const auto i : clicks) {
			QTest::mouseClick(buttons[i].get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
		}
		QCOMPARE(selections, int(clicks.size()));
		for (auto i = 0; i != 3; ++i) {
			QCOMPARE(buttons[i]->isSelected(), i == selected);
		}
	}

	void voteTypeMark() {
		RadioVoteTypeBtn off(nullptr, QStringLiteral("Single"));
		RadioVoteTypeBtn on(nullptr, QStringLiteral("Single"));
		QCOMPARE(off.size(), QSize(int(st::voteTypeRadioButton.width), int(st::voteTypeRadioButton.height)));
		QCOMPARE(RadioVoteTypeBtn::markSize(), 19);
		QVERIFY(!on.isSelected());
		on.setSelected(true);
		QVERIFY(on.isSelected());

		// The boxes make room for the mark on both sides of the centred text.
		const auto side = RadioVoteTypeBtn::markSize();
		off.setWidth(-(2 * side + 5));
		on.setWidth(-(2 * side + 5));

		// Both marks fill the same square at the left edge, centred vertically.
		const auto top = (off.height() - side) / 2;
		const auto offImage = render(&off), onImage = render(&on);
		const auto box = markBox(onImage, side);
		QCOMPARE(markBox(offImage, side), box);
		QVERIFY(box.left() <= 1 && box.width() >= side - 2);
		QVERIFY(box.top() >= top && box.top() <= top + 1 && box.bottom() < top + side);

		// Selected is a filled coloured disc, unselected a grey ring round a white inside.
		const auto at = QPoint(6, top + 4);
		QVERIFY(qBlue(onImage.pixel(at)) > qRed(onImage.pixel(at)) + 100);
		QCOMPARE(offImage.pixel(at), qRgb(255, 255, 255));

		// A click leaves the choice to the owner.
		QTest::mouseClick(&off, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
		QVERIFY(!off.isSelected());
	}

	void scrollableLabelHeightFollowsText() {
		ScrollableLabel label(nullptr, QStringLiteral("Short subject"), st::taMsgField);
		label.show(); // hidden widgets get their resize events only when shown
		QVERIFY(label.textArea()->isReadOnly());
		QVERIFY(!label.textArea()->isEnabled());
		QSignalSpy resized(&label, &ScrollableLabel::resized);
		label.resize(200, 30);
		label.setMinHeight(40);
		label.setMaxHeight(120);
		QCOMPARE(label.height(), 40);

		const auto barWidth = int(st::historyScroll.width);
		label.setText(lines(30));
		QCOMPARE(label.height(), 120);
		QCOMPARE(label.scrollArea()->size(), QSize(200, 120));
		QCOMPARE(label.textArea()->width(), 200 - barWidth); // the bar takes its column
		QVERIFY(label.textArea()->height() > 120);
		QVERIFY(!resized.isEmpty());

		label.scrollArea()->scrollToY(50);
		QCOMPARE(label.scrollArea()->scrollPosition(), 50);
		label.setText(lines(31));
		QCOMPARE(label.scrollArea()->scrollPosition(), 0);

		label.setText(QStringLiteral("Short again"));
		QCOMPARE(label.height(), 40);
		QCOMPARE(label.textArea()->width(), 200);
	}

	void scrollableLabelBounds() {
		// A minimum with no maximum brings a maximum one pixel above it; a maximum below that
		// minimum is then ignored.
		ScrollableLabel quirk(nullptr, QString(), st::taMsgField);
		quirk.show(); // hidden widgets get their resize events only when shown
		quirk.resize(200, 10);
		quirk.setMinHeight(50);
		QCOMPARE(quirk.height(), 50);
		quirk.setMaxHeight(30);
		quirk.setText(lines(20));
		QCOMPARE(quirk.height(), 51);

		// A lower maximum applies at once, not only at the next change of the text.
		ScrollableLabel label(nullptr, lines(20), st::taMsgField);
		label.show(); // hidden widgets get their resize events only when shown
		label.resize(200, 10);
		QTRY_VERIFY(label.height() > 200);
		label.setMaxHeight(100);
		QCOMPARE(label.height(), 100);
		QCOMPARE(label.textArea()->width(), 200 - int(st::historyScroll.width));
	}

	// The vote viewer sets the font after the text: the height follows the new font.
	void scrollableLabelFollowsFont() {
		ScrollableLabel label(nullptr, lines(3), st::taMsgField);
		label.show();
		label.resize(300, 10);
		label.setMinHeight(10);
		label.setMaxHeight(500);
		const auto before = label.height();
		QSignalSpy resized(&label, &ScrollableLabel::resized);
		auto font = label.textArea()->font();
		font.setPixelSize(30);
		label.setTextFont(font);
		QVERIFY(label.height() > before + 30);
		QCOMPARE(label.height(), label.textArea()->height());
		QCOMPARE(resized.size(), 1);
	}

	void scrollableLabelShowsMarkupAsText() {
		const auto text = QStringLiteral("<b>bold</b> <img src=\"file:///dev/zero\"> &amp;");
		ScrollableLabel label(nullptr, text, st::taMsgField);
		QCOMPARE(label.textArea()->toPlainText(), text);
		label.setText(QStringLiteral("<i>x</i>"));
		QCOMPARE(label.textArea()->toPlainText(), QStringLiteral("<i>x</i>"));
	}
};

int main(int argc, char *argv[]) {
	QApplication app(argc, argv);
	ChoicesTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_choices.moc"
