// The list view: rows from a data source, index shifting on inserts and removes, the binary
// search (also with rows of height 0), painting only the exposed rows, clicks and hover.
#include "guitestsupport.h"
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/listview/listview.h"
#include "style/style.h"

#include <QApplication>
#include <QtTest>

namespace {

class Owner : public ListViewDelegate, public ListViewDataSource {
public:
	QVector<int> heights;
	QVector<int> painted;
	QVector<QPair<int, int>> events;
	int laidOut = 0;

	void paintRow(Painter &p, ListView *view, int index, int state) override {
		painted.push_back(index);
		p.fillRect(0, 0, view->row(index)->width(), view->row(index)->height(), (state & RowStateOver) ? Qt::gray : Qt::white);
	}
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override {
		events.push_back({ index, int(type) });
	}
	void rowsLaidOut() override {
		++laidOut;
	}
	int rowCount(ListView *view) override {
		return heights.size();
	}
	void prepareRow(ListView *view, int index, int width) override {
		view->row(index)->setHeight(heights.value(index));
	}
};

} // namespace

class ListViewTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::Without, GuiTest::Fonts::System));
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void rowsAndIndices() {
		Owner owner;
		owner.heights = { 20, 30, 40 };
		ListView list(nullptr, &owner, &owner);
		list.resize(200, 300);
		list.refresh();
		QCOMPARE(list.innerHeight(), 90);
		QCOMPARE(list.row(2)->top(), 50);
		QVERIFY(!list.row(3));
		QVERIFY(owner.laidOut >= 1);

		list.clickRow(1);
		QCOMPARE(list.inner()->clickIndex(), 1);
		owner.heights.insert(0, 10);
		list.insertRow(0);
		QCOMPARE(list.inner()->clickIndex(), 2);
		QCOMPARE(list.innerHeight(), 100);
		QCOMPARE(list.row(3)->top(), 60);
		owner.heights.removeAt(2);
		list.removeRow(2);
		QCOMPARE(list.inner()->clickIndex(), -1);
		QCOMPARE(list.insertRow(10), 10);
		QCOMPARE(list.insertRow(-1), -1);
		QCOMPARE(list.inner()->rowCount(), 3);

		// A row of height 0 still gets its place, so the search keeps working after it.
		owner.heights.insert(1, 0);
		list.insertRow(1);
		QCOMPARE(list.row(1)->top(), 10);
		QCOMPARE(list.inner()->findIndexByPos(QPoint(0, 45)), 3);
		QCOMPARE(list.inner()->findIndexByPos(QPoint(0, 5)), 0);
		QCOMPARE(list.inner()->findIndexByPos(QPoint(0, 500)), -1);
	}

	// Tops after inserts and removes are laid out when asked for: whatever order the rows are
	// asked in, each top is the sum of the heights above it, and the search agrees.
	void topsAfterChanges() {
		Owner owner;
		for (auto i = 0; i != 40; ++i) {
			owner.heights.push_back(10 + i % 3);
		}
		ListView list(nullptr, &owner, &owner);
		list.resize(200, 300);
		list.refresh();
		const auto check = [&](const char *step) {
			// A far row first, then every row from the top.
			const auto last = owner.heights.size() - 1;
			auto expectedLast = 0;
			for (auto i = 0; i != last; ++i) {
				expectedLast += owner.heights[i];
			}
			QVERIFY2(list.row(last)->top() == expectedLast, step);
			auto top = 0;
			for (auto i = 0; i != owner.heights.size(); ++i) {
				QVERIFY2(list.row(i)->top() == top, step);
				QVERIFY2(list.inner()->findIndexByPos(QPoint(0, top + 1)) == i || owner.heights[i] <= 1, step);
				top += owner.heights[i];
			}
			QVERIFY2(list.innerHeight() == top, step);
		};
		check("laid out");

		// A run near the top, then a search far below before any row is asked for.
		owner.heights.insert(2, 5, 7);
		list.insertRows(2, 5);
		QCOMPARE(list.inner()->findIndexByPos(QPoint(0, 10 + 11 + 5 * 7 + 3)), 7);
		check("run inserted");

		// Changes at several places before anything is asked.
		owner.heights.insert(30, 20);
		list.insertRow(30);
		owner.heights.remove(4, 3);
		list.removeRows(4, 3);
		owner.heights.insert(0, 0);
		list.insertRow(0);
		owner.heights.removeAt(10);
		list.removeRow(10);
		check("changes at several places");

		owner.heights[5] = 33;
		list.reloadRow(5);
		check("row grown");
	}

	void emptyAndPainting() {
		Owner owner;
		ListView list(nullptr, &owner, &owner);
		list.resize(200, 300);
		list.refresh();
		QCOMPARE(list.innerHeight(), 0);
		QCOMPARE(list.inner()->findIndexByPos(QPoint(0, 0)), -1);

		owner.heights = QVector<int>(200, 25);
		list.refresh();
		list.show();
		QVERIFY(QTest::qWaitForWindowExposed(&list));
		owner.painted.clear();
		list.inner()->repaint(0, 100, 200, 60);
		QVERIFY(!owner.painted.isEmpty());
		QVERIFY(owner.painted.front() >= 3 && owner.painted.back() <= 7);

		// Taller rows inserted above: the exposed band is found among the moved rows.
		owner.heights.insert(0, 2, 50);
		list.insertRows(0, 2);
		QApplication::processEvents();
		owner.painted.clear();
		list.inner()->repaint(0, 100, 200, 60);
		QVERIFY(!owner.painted.isEmpty());
		QVERIFY(owner.painted.front() >= 1 && owner.painted.front() <= 2);
		QCOMPARE(owner.painted.back(), 4);
	}

	void mouseEvents() {
		Owner owner;
		owner.heights = { 20, 20, 20 };
		ListView list(nullptr, &owner, &owner);
		list.resize(200, 100);
		list.refresh();
		list.show();
		QVERIFY(QTest::qWaitForWindowExposed(&list));
		const auto inner = list.inner();
		QTest::mouseClick(inner, Qt::RightButton, Qt::NoModifier, QPoint(5, 25));
		QCOMPARE(inner->clickIndex(), -1); // not a click
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(5, 25));
		QCOMPARE(inner->clickIndex(), 1);
		// A click without a move before it is where the mouse is.
		QCOMPARE(list.mousePosition(), QPoint(5, 25));
		QVERIFY(owner.events.contains(qMakePair(1, int(ListViewDelegate::MouseEventTypeClick))));
		QVERIFY(owner.events.contains(qMakePair(1, int(ListViewDelegate::MouseEventTypePress))));
		QEvent enter(QEvent::Enter);
		QApplication::sendEvent(inner, &enter); // tracking on
		QMouseEvent move(QEvent::MouseMove, QPointF(5, 45), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
		QApplication::sendEvent(inner, &move);
		QCOMPARE(inner->hoverIndex(), 2);
		QEvent leave(QEvent::Leave);
		QApplication::sendEvent(inner, &leave);
		QCOMPARE(inner->hoverIndex(), -1);
		QCOMPARE(list.mousePosition(), QPoint(-1, -1));
		list.clickRow(3);
		QCOMPARE(inner->clickIndex(), -1);
	}
};

int main(int argc, char *argv[]) {
	QApplication app(argc, argv);
	ListViewTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_listview.moc"
