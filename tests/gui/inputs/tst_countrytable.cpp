/*
 * Checks the constant country table and the ways into it: by iso, by calling code, and by the
 * longest code that begins a string of digits. Qt Test runs the slots in the order they are
 * declared, so longestCode has to stay first to see the search before another test builds the
 * lookups. The sizes are tied to the table's rows, so a change there has to be carried into the
 * numbers here.
 */
#include "gui/inputs/country_table.h"

#include <QtTest>

#include <cstring>

// The country table and its lookups.
class CountryTableTest : public QObject {
	Q_OBJECT

private slots:
	// First: nothing has built the lookups yet, and the search must still find the codes.
	void longestCode_data() {
		QTest::addColumn<QString>("digits");
		QTest::addColumn<QString>("code");
		// Both 1 and 1684 begin these digits and the longer one wins, while 1800 below falls back
		// to 1.
		QTest::newRow("16845") << "16845" << "1684";
		QTest::newRow("1800") << "1800" << "1";
		QTest::newRow("861") << "861" << "86";
		QTest::newRow("0") << "0" << "";
		QTest::newRow("44") << "44" << "44";
		// A digit that only begins longer codes, such as 44, is not a code itself and gives an
		// empty result.
		QTest::newRow("4") << "4" << "";
		QTest::newRow("13401") << "13401" << "1340";
		QTest::newRow("empty") << "" << "";
		QTest::newRow("not digits") << "abc" << "";
	}
	void longestCode() {
		QFETCH(QString, digits);
		QFETCH(QString, code);
		QCOMPARE(longestKnownCallingCode(digits), code);
	}

	void tableShape() {
		QSet<QString> isos;
		// Indexed by code length. The check below keeps the length within 1 to 4 before it is
		// used, so slot 0 stays zero.
		int byLength[5] = {};
		for (auto i = 0; i != countriesCount; ++i) {
			const auto &row = countries[i];
			if (i > 0) {
				// Byte order of the UTF-8 names; equal names keep their order.
				QVERIFY2(std::strcmp(countries[i - 1].name, row.name) <= 0, row.name);
			}
			const auto iso = QString::fromLatin1(row.iso);
			QVERIFY(!isos.contains(iso));
			isos.insert(iso);
			// SH2 is the one three-character iso: Saint Helena has two rows, with the codes 247
			// and 290, and each row needs its own key.
			QVERIFY(iso.size() == 2 || iso == "SH2");
			const auto code = QString::fromLatin1(row.code);
			QVERIFY(code.size() >= 1 && code.size() <= 4);
			QVERIFY(!code.startsWith('+'));
			++byLength[code.size()];
		}
		// The four counts add up to 231, the number of isos in the lookup: 6 + 44 + 160 + 21.
		QCOMPARE(byLength[1], 6);
		QCOMPARE(byLength[2], 44);
		QCOMPARE(byLength[3], 160);
		QCOMPARE(byLength[4], 21);
		QCOMPARE(QString(countries[0].iso), QString("AF"));
		QCOMPARE(QString(countries[countriesCount - 1].iso), QString("ZW"));
	}

	void lookups_data() {
		QTest::addColumn<QString>("iso");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("code");
		QTest::newRow("SH2") << "SH2" << "Saint Helena" << "290";
		QTest::newRow("SH") << "SH" << "Saint Helena" << "247";
		QTest::newRow("CN") << "CN" << "China" << "86";
		QTest::newRow("CI") << "CI" << QString::fromUtf8("Côte d`Ivoire") << "225";
		QTest::newRow("ST") << "ST" << QString::fromUtf8("São Tomé & Príncipe") << "239";
		QTest::newRow("RE") << "RE" << QString::fromUtf8("Réunion") << "262";
		QTest::newRow("AS") << "AS" << "American Samoa" << "1684";
		QTest::newRow("BQ") << "BQ" << "Bonaire, Sint Eustatius & Saba" << "599";
	}
	void lookups() {
		QFETCH(QString, iso);
		QFETCH(QString, name);
		QFETCH(QString, code);
		const auto row = countriesByIso().value(iso);
		// value() gives null for a missing iso, so this stops the row before the pointer is used.
		QVERIFY(row);
		QCOMPARE(QString::fromUtf8(row->name), name);
		QCOMPARE(QString::fromLatin1(row->code), code);
	}

	void sharedCodesGiveTheLastRow() {
		QCOMPARE(QString(countriesByCode().value("1")->iso), QString("US"));
		QCOMPARE(QString(countriesByCode().value("7")->iso), QString("RU"));
		// BQ has the code 599 too, but its row comes earlier by name, so CW replaces it in the
		// lookup.
		QCOMPARE(QString(countriesByCode().value("599")->iso), QString("CW"));
		// Keys are matched by exact case.
		QCOMPARE(countriesByIso().value("cn"), nullptr);
		ensureCountryLookups();
		ensureCountryLookups();
		// A repeated build must not change the sizes. 231 rows share 226 codes, so five rows can
		// be reached by iso but not by code.
		QCOMPARE(countriesByCode().size(), 226);
		QCOMPARE(countriesByIso().size(), 231);
	}

};

QTEST_GUILESS_MAIN(CountryTableTest)
#include "tst_countrytable.moc"
