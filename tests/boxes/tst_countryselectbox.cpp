// The country selection box driven with keys and the mouse: the last chosen country first, the
// word-prefix filter typed into its search field, keyboard selection and the choice it reports.
#include "boxes/countryselectbox.h"
#include "guitestsupport.h"

#include "core/settings.h"
#include "gui/animation.h"
#include "gui/iconbutton.h"
#include "gui/inputs/country_table.h"
#include "gui/inputs/inputfield.h"
#include "gui/scrollarea.h"
#include "style/style.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps the order in which the rows are displayed, so tests can check position as well as
// presence.
QStringList shownNames(const CountrySelectInner *inner) {
	QStringList result;
	for (const auto country : inner->list().shown()) {
		result.push_back(QString::fromUtf8(country->name));
	}
	return result;
}

// Replaces the whole query: the old text is selected and deleted first, so a second call on the
// same box doesn't append to the first.
void type(CountrySelectBox &box, const QString &text) {
	box.filterField()->editor()->selectAll();
	QTest::keyClick(box.filterField()->editor(), Qt::Key_Delete);
	// As an input method commits it, so that any script can be typed.
	QInputMethodEvent commit;
	commit.setCommitString(text);
	QApplication::sendEvent(box.filterField()->editor(), &commit);
}

} // namespace

// Drives the box through its search field, its keys and its rows, and reads the result from the
// inner list or from countryChosen. Most tests need no visible window; those that depend on
// showing or on the mouse put the box into one.
class CountrySelectBoxTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	// The code is set before a box is constructed, because the list takes its order from it at
	// that point. China moves to the front rather than being copied there: the total stays at
	// countriesCount and the name occurs once. An unknown code such as "XX" leaves the table order
	// as it is.
	void lastChosenComesFirst() {
		lastChosenIso() = "CN";
		CountrySelectBox box;
		const auto names = shownNames(box.inner());
		QCOMPARE(names.size(), countriesCount);
		QCOMPARE(names.front(), QString("China"));
		QCOMPARE(names.count("China"), 1);
		QCOMPARE(names.at(1), QString("Afghanistan"));
		lastChosenIso() = "XX";
		CountrySelectBox plain;
		QCOMPARE(shownNames(plain.inner()).front(), QString("Afghanistan"));
		// The value is shared between boxes, so it is cleared to keep the later tests on the plain
		// table order.
		lastChosenIso().clear();
	}

	void filter_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QStringList>("names");
		// Each typed word has to begin some word of the name: "united" fits several countries, and
		// the "k" then leaves only the one with "Kingdom".
		QTest::newRow("united k") << "united k" << QStringList{ "United Kingdom" };
		// Both words must match, so plain "Guinea" drops out.
		QTest::newRow("hyphen splits names") << "guinea bissau" << QStringList{ "Guinea-Bissau" };
		QTest::newRow("accents folded") << "sao" << QStringList{ QString::fromUtf8("São Tomé & Príncipe") };
		QTest::newRow("accented query") << QString::fromUtf8("réu") << QStringList{ QString::fromUtf8("Réunion") };
		QTest::newRow("backtick stays in the word") << "d`ivoire" << QStringList{ QString::fromUtf8("Côte d`Ivoire") };
		QTest::newRow("none") << "zzz" << QStringList();
	}
	void filter() {
		QFETCH(QString, typed);
		QFETCH(QStringList, names);
		CountrySelectBox box;
		type(box, typed);
		QCOMPARE(shownNames(box.inner()), names);
		// A filter that finds something selects its first row; with no rows the selection is -1.
		QCOMPARE(box.inner()->selected(), names.isEmpty() ? -1 : 0);
	}

	void filterUnKeepsListOrder() {
		CountrySelectBox box;
		type(box, "un");
		const auto names = shownNames(box.inner());
		QVERIFY(names.indexOf("United Arab Emirates") >= 0);
		QVERIFY(names.indexOf("United Arab Emirates") < names.indexOf("United Kingdom"));
		for (const auto &name : names) {
			// Splits a name at spaces and hyphens and requires one part to begin with "un".
			// "United Kingdom" gives "united" and "kingdom", and the first of them passes.
			QVERIFY2(name.toLower().split(QRegularExpression("[\\s\\-]")).filter(QRegularExpression("^un")).size() > 0,
				qPrintable(name));
		}
	}

	void chooseAndCancel() {
		QWidget window;
		window.resize(500, 700);
		auto box = new CountrySelectBox();
		box->setParent(&window);
		window.show();
		QSignalSpy chosen(box, &CountrySelectBox::countryChosen);
		type(*box, "zzz");
		QVERIFY(!box->filterCancel()->isHidden());
		QTest::keyClick(box->filterField()->editor(), Qt::Key_Return);
		// Return with no matching row still emits countryChosen, with an empty string, so
		// receivers have to expect one.
		QCOMPARE(chosen.back().front().toString(), QString());

		type(*box, "chin");
		QTest::keyClick(box->filterField()->editor(), Qt::Key_Return);
		QCOMPARE(chosen.back().front().toString(), QString("CN"));

		// Clearing the search empties the field, hides the clear button, brings the full list back
		// and selects the first row again.
		emit box->filterCancel()->clicked();
		QVERIFY(box->filterField()->lastText().isEmpty());
		QVERIFY(box->filterCancel()->isHidden());
		QCOMPARE(box->inner()->list().shown().size(), countriesCount);
		QCOMPARE(box->inner()->selected(), 0);
	}

	void keyboardSelectionWraps() {
		CountrySelectBox box;
		type(box, "united");
		const auto rows = box.inner()->list().shown().size();
		QVERIFY(rows >= 2);
		// Up on the first row stays there; it neither wraps to the end nor drops the selection.
		QTest::keyClick(&box, Qt::Key_Up);
		QCOMPARE(box.inner()->selected(), 0);
		// One press fewer than there are rows goes from row 0 to the last one.
		for (auto i = 1; i != rows; ++i) {
			QTest::keyClick(&box, Qt::Key_Down);
		}
		QCOMPARE(box.inner()->selected(), rows - 1);
		// Down past the end first clears the selection to -1, and only the next press returns to
		// row 0.
		QTest::keyClick(&box, Qt::Key_Down);
		QCOMPARE(box.inner()->selected(), -1);
		QTest::keyClick(&box, Qt::Key_Down);
		QCOMPARE(box.inner()->selected(), 0);
		// A page shorter than one row moves nothing.
		box.inner()->moveSelectionByPage(int(st::countryRowHeight) - 1, 1);
		QCOMPARE(box.inner()->selected(), 0);
	}

	void mouseChooses() {
		QWidget window;
		window.resize(500, 800);
		auto box = new CountrySelectBox();
		box->setParent(&window);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		QSignalSpy chosen(box, &CountrySelectBox::countryChosen);
		const auto inner = box->inner();
		// Two full rows and 3 pixels below the top skip is inside the third row, which is
		// countries[2] as long as no last chosen country has been moved to the front.
		const auto row = QPoint(20, int(st::countriesSkip + st::countryRowHeight * 2 + 3));
		QTest::mouseMove(inner, row);
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, row);
		QCOMPARE(chosen.count(), 1);
		QCOMPARE(chosen.front().front().toString(), QString::fromLatin1(countries[2].iso));
	}

	// Both boxes are alive at once, so a filter kept in shared state would let the second query
	// change the first list.
	void twoBoxesKeepTheirOwnFilters() {
		CountrySelectBox first;
		CountrySelectBox second;
		type(first, "united");
		type(second, "guinea");
		QVERIFY(shownNames(first.inner()).contains("United Kingdom"));
		QVERIFY(!shownNames(first.inner()).contains("Guinea"));
		QVERIFY(shownNames(second.inner()).contains("Guinea"));
	}

	void childrenWaitForTheShow() {
		QWidget window;
		auto box = new CountrySelectBox();
		box->setParent(&window);
		// The search field stays hidden while the box has a parent that isn't shown, and appears
		// together with the window.
		QVERIFY(box->filterField()->isHidden());
		window.show();
		QVERIFY(!box->filterField()->isHidden());
		// The full country list doesn't push the box beyond its height limit.
		QVERIFY(box->height() <= int(st::boxMaxListHeight));
	}
};

QTEST_MAIN(CountrySelectBoxTest)
#include "tst_countryselectbox.moc"
