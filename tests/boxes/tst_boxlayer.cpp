// The box layer and the box base: fades, the stack of boxes, modal layers, taking a box out, a box
// deleted from outside, window resizes, and a box replaced from its own button.
#include "boxtestsupport.h"

#include "boxes/confirmbox.h"
#include "gui/iconbutton.h"

#include <QSignalSpy>

namespace {

// A plain box of a given height limit with one child, counting its show and hide hooks.
class TestBox : public AbstractBox {
public:
	// With prepare set, the box has its cached picture and its child is hidden before it is ever
	// shown. Passing false skips prepareLayout(), which gives the tests a box without that
	// picture.
	explicit TestBox(int maxHeight, bool prepare = true) : AbstractBox(int(st::boxWidth)), child(new QWidget(this)) {
		child->resize(20, 20);
		setMaxHeight(maxHeight);
		if (prepare) {
			prepareLayout();
		}
	}
	void hideChildren() override {
		child->hide();
		AbstractBox::hideChildren();
	}
	void showChildren() override {
		child->show();
		AbstractBox::showChildren();
	}
	// Counts how often the base reports the box as shown. One means the box arrived once; a second
	// count after a hide fade would mean the box was treated as shown again.
	void onShown() override {
		++shown;
		AbstractBox::onShown();
	}
	void onParentResize() override {
		AbstractBox::onParentResize();
	}

	QWidget *child = nullptr;
	int shown = 0;
};

// A box whose button opens the next box in its place, as the group info and language boxes do.
class ChainBox : public AbstractBox {
public:
	explicit ChainBox(bool replace) : AbstractBox(int(st::boxWidth)), button(new QWidget(this)), _replace(replace) {
		setMaxHeight(200);
		prepareLayout();
	}
	void click() {
		// Runs as a click handler would: the box must still be alive when this returns.
		const auto next = new TestBox(150);
		// Over this box, the new one leaves it waiting on the stack. Through showBoxInMainWindow()
		// the whole layer that owns this box is replaced, so its deletion has to wait until
		// click() has returned.
		if (_replace) {
			replaceBoxInMainWindow(next);
		} else {
			showBoxInMainWindow(next);
		}
		// Both writes touch this object after the switch. Had the box been deleted inside the call
		// above, they would write to freed memory; the test reads the flag through a QPointer
		// afterwards.
		clickedAlive = true;
		setObjectName(QStringLiteral("still here"));
	}
	QWidget *button = nullptr;
	bool clickedAlive = false;

private:
	bool _replace = false;
};

} // namespace

// Each test builds its own window, so no layer carries over to the next one. Fades are driven by
// hand with animStep() or finishFade(), and settle() comes before a check that a box or layer is
// gone, since closing only queues the deletion. QPointer makes that check possible without
// touching a dead object.
class BoxLayerTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void firstBoxFadesInAndIsCentred() {
		BoxTest::Window window;
		auto box = new TestBox(300);
		QVERIFY(box->hasCache());
		QVERIFY(box->child->isHidden());
		window.layer->showBox(box);
		const auto layer = window.open();
		QVERIFY(layer);
		QCOMPARE(box->parentWidget(), layer);
		QCOMPARE(layer->size(), window.widget.size());
		// The box is centred in the 800 by 640 window: with a height of 300 its top is at (640 -
		// 300) / 2 = 170.
		QCOMPARE(box->geometry(), QRect((800 - box->width()) / 2, (640 - 300) / 2, box->width(), 300));
		QVERIFY(box->child->isHidden());
		QVERIFY(!layer->coversRect(QRect(box->mapToGlobal(QPoint(10, 10)), QSize(20, 20))));

		// Half of the slide lands somewhere inside the fade. The checks ask only for values
		// strictly between 0 and 1, so they do not depend on the easing curve.
		layer->animStep(st::layerSlideDuration / 2);
		QVERIFY(box->fadeOpacity() > 0. && box->fadeOpacity() < 1.);
		QVERIFY(layer->backgroundOpacity() > 0. && layer->backgroundOpacity() < 1.);
		QVERIFY(box->child->isHidden());

		BoxTest::finishFade(window);
		QVERIFY(!box->hasCache());
		QVERIFY(box->child->isVisible());
		QCOMPARE(box->shown, 1);
		QCOMPARE(layer->backgroundOpacity(), 1.);
		const auto inside = QRect(box->mapToGlobal(QPoint(10, 10)), QSize(20, 20));
		// This square starts 5 pixels left of the box, so 5 of its 20 columns lie outside. A
		// rectangle counts as covered only when the box hides all of it, and not before the fade
		// has ended.
		const auto across = QRect(box->mapToGlobal(QPoint(-5, 10)), QSize(20, 20));
		QVERIFY(layer->coversRect(inside));
		QVERIFY(!layer->coversRect(across));
	}

	void heightFollowsTheWindow() {
		BoxTest::Window window(QSize(600, 400));
		auto box = new TestBox(500);
		window.layer->showBox(box, true);
		// A limit of 500 does not fit a window 400 high, so the height is the window's less one
		// margin above and one below.
		QCOMPARE(box->height(), 400 - int(2 * st::boxVerticalMargin));
		QCOMPARE(box->y(), int(st::boxVerticalMargin));
		window.widget.resize(700, 900);
		QCoreApplication::processEvents();
		QCOMPARE(window.open()->size(), QSize(700, 900));
		// Now the limit fits and decides the height again: 500 in a window of 900 leaves (900 -
		// 500) / 2 = 200 above the box.
		QCOMPARE(box->height(), 500);
		QCOMPARE(box->geometry().center().x(), window.open()->rect().center().x());
		QCOMPARE(box->y(), 200);
	}

	void secondBoxOverTheFirst() {
		BoxTest::Window window;
		QPointer<TestBox> first = new TestBox(300);
		QPointer<TestBox> second = new TestBox(200);
		QPointer<TestBox> third = new TestBox(100);
		window.layer->showBox(first);
		BoxTest::finishFade(window);
		window.layer->replaceBox(second);
		const auto layer = window.open();
		QVERIFY(first->isHidden());
		QVERIFY(second->isVisible());
		// A box that comes on top shows at once, without a fade.
		QVERIFY(!second->hasCache());
		QVERIFY(second->child->isVisible());
		window.layer->replaceBox(third);
		// The stack holds the covered boxes, first and second. The current box, third, is not
		// counted in it.
		QCOMPARE(layer->stackedBoxes().size(), 2);

		third->onClose();
		// The box beneath becomes current inside onClose(), while the closed box is deleted later;
		// hence the null check only after settle().
		QCOMPARE(layer->currentBox(), second.data());
		QVERIFY(second->isVisible());
		// An uncovered box comes back without a fade, so it must already be painting itself live,
		// with Qt told that it fills all of its own pixels.
		QVERIFY(second->testAttribute(Qt::WA_OpaquePaintEvent));
		QVERIFY(!layer->hiding());
		BoxTest::settle();
		QVERIFY(third.isNull());
		QVERIFY(!second.isNull());

		QTest::keyClick(second.data(), Qt::Key_Escape);
		QCOMPARE(layer->currentBox(), first.data());
		QVERIFY(first->isVisible());
		QCOMPARE(first->geometry().height(), 300);
		BoxTest::settle();
		QVERIFY(second.isNull());

		// With nothing left on the stack, closing the current box hides the whole layer instead of
		// uncovering another box.
		first->onClose();
		QVERIFY(layer->hiding());
		QVERIFY(first->isHiding());
		BoxTest::finishFade(window);
		BoxTest::settle();
		QVERIFY(!window.layer->isBoxShown());
		QVERIFY(first.isNull());
	}

	void aStackedBoxClosingItselfOnlyShortensTheStack() {
		BoxTest::Window window;
		QPointer<TestBox> first = new TestBox(300);
		QPointer<TestBox> second = new TestBox(200);
		window.layer->showBox(first, true);
		window.layer->replaceBox(second);
		// The box that closes is the covered one, so the layer must look for it on the stack and
		// not assume that the current box is closing.
		first->onClose();
		const auto layer = window.open();
		QCOMPARE(layer->currentBox(), second.data());
		QVERIFY(layer->stackedBoxes().isEmpty());
		QVERIFY(!layer->hiding());
		BoxTest::settle();
		QVERIFY(first.isNull());
	}

	void modalLayerKeepsTheBox() {
		BoxTest::Window window;
		auto box = new TestBox(200);
		// The second argument shows the box without a fade-in, the third makes the layer modal.
		window.layer->showBox(box, true, true);
		const auto layer = window.open();
		QVERIFY(layer->modal());
		QTest::keyClick(layer, Qt::Key_Escape);
		// The point (5, 5) is in the layer's corner, well away from the centred box, so the press
		// reaches the layer itself.
		QTest::mouseClick(layer, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
		QVERIFY(!layer->hiding());
		// The box's own Escape still closes it.
		QTest::keyClick(box, Qt::Key_Escape);
		QVERIFY(layer->hiding());
	}

	void outsideClickAndEscapeCloseAPlainLayer() {
		for (const auto byKey : { false, true }) {
			BoxTest::Window window;
			QPointer<TestBox> box = new TestBox(200);
			window.layer->showBox(box, true);
			const auto layer = window.open();
			// Presses on the box stay with it.
			QTest::mouseClick(box.data(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
			QVERIFY(!layer->hiding());
			if (byKey) {
				QTest::keyClick(layer, Qt::Key_Escape);
			} else {
				QTest::mouseClick(layer, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
			}
			QVERIFY(layer->hiding());
			BoxTest::finishFade(window);
			BoxTest::settle();
			QVERIFY(box.isNull());
			QVERIFY(!window.layer->isBoxShown());
		}
	}

	void showBoxWhileOpenReplacesTheWholeLayer() {
		BoxTest::Window window;
		QPointer<TestBox> first = new TestBox(300);
		QPointer<TestBox> stacked = new TestBox(300);
		window.layer->showBox(first);
		window.layer->replaceBox(stacked);
		// The pointer turns null if the old layer is deleted, so the comparison below cannot be
		// made with a stale address.
		QPointer<BackgroundWidget> old = window.open();
		auto next = new TestBox(250);
		window.layer->showBox(next);
		QVERIFY(window.open() != old.data());
		// No fade-in after a layer that was open.
		QCOMPARE(next->fadeOpacity(), 1.);
		QVERIFY(next->child->isVisible());
		BoxTest::settle();
		QVERIFY(old.isNull());
		QVERIFY(first.isNull());
		QVERIFY(stacked.isNull());
	}

	void takeOutKeepsTheBoxAlive() {
		BoxTest::Window window;
		QPointer<TestBox> first = new TestBox(300);
		QPointer<TestBox> second = new TestBox(200);
		window.layer->showBox(first, true);
		window.layer->replaceBox(second);
		const auto layer = window.open();

		// A stacked box leaves; the current one stays on screen.
		QVERIFY(!layer->takeOutBox(first));
		QCOMPARE(layer->currentBox(), second.data());
		QVERIFY(first->parentWidget() == nullptr);
		QVERIFY(first->isHidden());
		QVERIFY(layer->stackedBoxes().isEmpty());

		// The current box leaves: nothing is stacked, so the layer hides.
		window.layer->takeOutBox(second);
		QVERIFY(layer->hiding());
		BoxTest::finishFade(window);
		BoxTest::settle();
		QVERIFY(!window.layer->isBoxShown());
		QVERIFY(!first.isNull());
		QVERIFY(!second.isNull());
		QVERIFY(!second->parentWidget());
		// A box taken out has no parent, so neither the layer nor the window deletes it: whoever
		// took it out owns it and must delete it.
		delete first.data();
		delete second.data();
	}

	void takingOutTheCurrentBoxUncoversTheNext() {
		BoxTest::Window window;
		auto first = new TestBox(300);
		auto second = new TestBox(200);
		window.layer->showBox(first, true);
		window.layer->replaceBox(second);
		QVERIFY(!window.open()->takeOutBox(second));
		QCOMPARE(window.open()->currentBox(), first);
		QVERIFY(first->isVisible());
		delete second;
	}

	void deletingTheCurrentBoxEndsTheLayer() {
		BoxTest::Window window;
		QPointer<TestBox> first = new TestBox(300);
		QPointer<TestBox> second = new TestBox(200);
		window.layer->showBox(first, true);
		window.layer->replaceBox(second);
		// Deletion from outside is not a close: the first box is not uncovered but goes away
		// together with the layer, unlike after onClose().
		delete second.data();
		BoxTest::settle();
		QVERIFY(!window.layer->isBoxShown());
		QVERIFY(first.isNull());
	}

	void deletingAStackedBoxOnlyShortensTheStack() {
		BoxTest::Window window;
		auto first = new TestBox(300);
		auto second = new TestBox(200);
		window.layer->showBox(first, true);
		window.layer->replaceBox(second);
		delete first;
		// Checked without running the event loop, so the layer has to forget the box while it is
		// being deleted. An entry left on the stack would point to freed memory.
		QCOMPARE(window.open()->stackedBoxes().size(), 0);
		QCOMPARE(window.open()->currentBox(), second);
	}

	void boxReplacedFromItsOwnButton_data() {
		QTest::addColumn<bool>("replace");
		QTest::newRow("over it") << true;
		QTest::newRow("new layer") << false;
	}
	void boxReplacedFromItsOwnButton() {
		QFETCH(bool, replace);
		BoxTest::Window window;
		QPointer<ChainBox> box = new ChainBox(replace);
		window.layer->showBox(box, true);
		box->click();
		QVERIFY(box->clickedAlive);
		QVERIFY(window.open()->currentBox() != box.data());
		BoxTest::settle();
		// Covered, it waits underneath; in a new layer, it went with the old layer.
		QCOMPARE(box.isNull(), !replace);
	}

	void aLayerThatFadedOutDoesNotTakeTheNextOneWithIt() {
		BoxTest::Window window;
		auto first = new TestBox(300);
		window.layer->showBox(first, true);
		first->onClose();
		// One long step takes the fade to its end without running the event loop, so the old
		// layer's removal is still waiting when the next box is shown.
		window.open()->animStep(1000.);
		// The old layer's removal is queued; a new box comes first.
		auto next = new TestBox(200);
		window.layer->showBox(next);
		QPointer<BackgroundWidget> current = window.open();
		BoxTest::settle();
		QVERIFY(!current.isNull());
		QVERIFY(window.layer->isBoxShown());
		QCOMPARE(window.open()->currentBox(), next);
	}

	void boxBaseRules() {
		BoxTest::Window window;
		// A box without a cached picture paints live and shows its children at once.
		auto live = new TestBox(200, false);
		QVERIFY(!live->hasCache());
		window.layer->showBox(live);
		QVERIFY(live->child->isVisible());

		// Closable only when set before the blue title.
		TestBox plain(100);
		plain.setClosable(false);
		plain.setBlueTitle(true);
		QVERIFY(!plain.closeButton());
		TestBox late(100);
		late.setBlueTitle(true);
		// The button was made together with the title and stays, and a click on it still emits
		// closed exactly once.
		late.setClosable(false);
		QVERIFY(late.closeButton());
		QSignalSpy closed(&late, &LayeredWidget::closed);
		QTest::mouseClick(late.closeButton(), Qt::LeftButton);
		QCOMPARE(closed.count(), 1);

		// The hide fade ends without showing the children again.
		auto hiding = new TestBox(200);
		window.layer->showBox(hiding, true);
		QCOMPARE(hiding->shown, 1);
		window.layer->hideBox(false);
		QVERIFY(hiding->isHiding());
		QVERIFY(hiding->child->isHidden());
		// Stops just short of the end, so the box is almost transparent but still in its hide fade
		// when it is painted below.
		window.open()->animStep(st::layerHideDuration * 0.999);
		QVERIFY(hiding->fadeOpacity() < 0.01);
		QImage canvas(hiding->size(), QImage::Format_ARGB32);
		Painter p(&canvas);
		QVERIFY(hiding->paint(p));
		hiding->animStep(1.);
		QVERIFY(hiding->child->isHidden());
		// Still the one count from showing the box: the end of a hide fade must not run onShown()
		// again.
		QCOMPARE(hiding->shown, 1);
	}

	void focusGoesToTheBoxAndBack() {
		BoxTest::Window window;
		auto box = new TestBox(200);
		window.layer->showBox(box, true);
		// The spy is attached after the box is shown, so that signals from the showing are not
		// counted.
		QSignalSpy focus(window.layer.get(), &WindowBoxLayer::innerFocusWanted);
		QVERIFY(window.layer->setInnerFocus());
		window.layer->hideBox(false);
		QCOMPARE(focus.count(), 1);
		// A layer on its way out no longer takes the focus, although it still exists until its
		// fade ends.
		QVERIFY(!window.layer->setInnerFocus());
		BoxTest::finishFade(window);
		BoxTest::settle();
		// One signal comes with the start of the hide, the second by the time the layer is gone.
		QCOMPARE(focus.count(), 2);
	}
};

QTEST_MAIN(BoxLayerTest)
#include "tst_boxlayer.moc"
