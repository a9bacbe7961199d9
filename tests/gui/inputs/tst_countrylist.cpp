/*
 * Checks which country rows a CountryList shows and in what order, comparing them as lists of iso
 * codes. lastChosenIso() is shared by the whole process and outlives a test: a list built while it
 * names a row of the table puts that row first, so tests that depend on the order set or clear it
 * before they build one. The filter belongs to each list, and applyFilter tells whether the filter
 * changed, not whether it matched.
 */
#include "gui/inputs/country_list.h"

#include <QtTest>

namespace {

QStringList isos(const CountryList &list) {
	QStringList result;
	for (const auto row : list.shown()) {
		result.push_back(QString::fromLatin1(row->iso));
	}
	return result;
}

} // namespace

// The countries of the selection box and its filter.
class CountryListTest : public QObject {
	Q_OBJECT

private slots:
	void lastChosenFirst() {
		lastChosenIso() = "CN";
		const CountryList list;
		const auto all = isos(list);
		QCOMPARE(all.size(), countriesCount);
		// China is moved to the front, not copied: the size stays the same, it occurs once, and
		// the table's own first row follows at index 1.
		QCOMPARE(all.front(), QString("CN"));
		QCOMPARE(all.count("CN"), 1);
		QCOMPARE(all[1], QString("AF"));

		// An iso that is not in the table moves nothing, so the list keeps the table's order.
		lastChosenIso() = "XX";
		QCOMPARE(isos(CountryList()).front(), QString("AF"));
		lastChosenIso().clear();
		QCOMPARE(isos(CountryList()).size(), countriesCount);
	}

	void filter_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QStringList>("shown");
		QTest::newRow("united k") << "united k" << QStringList{ "GB" };
		QTest::newRow("guinea bissau") << "guinea bissau" << QStringList{ "GW" };
		QTest::newRow("backtick word") << "d`ivoire" << QStringList{ "CI" };
		QTest::newRow("accents folded in names") << "reu" << QStringList{ "RE" };
		QTest::newRow("accents folded in the query") << QString::fromUtf8("Réu") << QStringList{ "RE" };
		QTest::newRow("sao") << "sao" << QStringList{ "ST" };
		QTest::newRow("cura") << "cura" << QStringList{ "CW" };
		QTest::newRow("split by punctuation") << "bosnia,herz" << QStringList{ "BA" };
		QTest::newRow("nothing") << "zzz" << QStringList();
		QTest::newRow("digit first") << "1" << QStringList();
	}
	void filter() {
		QFETCH(QString, text);
		QFETCH(QStringList, shown);
		lastChosenIso().clear();
		CountryList list;
		// Still true for a text that matches no row, since the filter itself did change.
		QVERIFY(list.applyFilter(text));
		QCOMPARE(isos(list), shown);
		// An index outside the shown rows, such as 0 in an empty result or -1, gives an empty
		// string.
		QCOMPARE(list.isoAt(0), shown.isEmpty() ? QString() : shown.front());
		QCOMPARE(list.isoAt(-1), QString());
	}

	void unInListOrder() {
		lastChosenIso().clear();
		CountryList list;
		QVERIFY(list.applyFilter("un"));
		const auto shown = isos(list);
		QVERIFY(shown.contains("AE"));
		QVERIFY(shown.contains("GB"));
		// Matches stay in table order.
		QVERIFY(shown.indexOf("AE") < shown.indexOf("GB"));
		QVERIFY(!list.applyFilter(" UN ")); // the same filter once normalised
		QVERIFY(list.applyFilter(""));
		QCOMPARE(isos(list).size(), countriesCount);
	}

	// Each list has its own state.
	void listsAreIndependent() {
		CountryList first;
		CountryList second;
		first.applyFilter("china");
		second.applyFilter("japan");
		QCOMPARE(isos(first), QStringList{ "CN" });
		QCOMPARE(isos(second), QStringList{ "JP" });
	}
};

QTEST_GUILESS_MAIN(CountryListTest)
#include "tst_countrylist.moc"
