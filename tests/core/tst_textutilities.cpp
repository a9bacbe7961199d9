/*
 * Checks the text helpers for Cyrillic transliteration, the keyboard layout switch, CSV quoting
 * and the removal of direction controls from names. Most cases are tables: a slot ending in _data
 * fills the rows, and Qt Test runs the slot of the same name once for each row, which fetches its
 * columns and compares one call's result. The remaining slots check what a table can't show well:
 * the letter count of a single step, the layout map as a whole, and a CSV file read back by
 * Python. No state is shared between the cases, so their order doesn't matter.
 */
#include "testsupport.h"

#include "core/text_utilities.h"

#include <QtTest>

// Transliteration, the keyboard layout switch and CSV fields.
class TextUtilitiesTest : public QObject {
	Q_OBJECT

private slots:
	// The literals reach the QString columns through Qt Test's conversion from UTF-8, so this
	// source must stay saved as UTF-8.
	void transliteration_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("expected");

		QTest::newRow("empty") << QString() << QString();
		QTest::newRow("Щука") << "Щука" << "Schuka";
		QTest::newRow("pair кс") << "кси" << "xi";
		QTest::newRow("capital Й") << "Йод" << "Jod";
		QTest::newRow("small й") << "йод" << "yod";
		QTest::newRow("hard sign vanishes") << "Объём" << "Obyom";
		// Case matters for the signs: a small ъ gives nothing, while a capital one goes through as
		// the Cyrillic letter, so the expected text mixes both alphabets.
		QTest::newRow("capital hard sign stays") << "СЪЕЗД" << "SЪEZD";
		QTest::newRow("capital soft sign stays") << "ЬЕ" << "ЬE";
		// The pair ий gives one y; the next row's lone и gives i, so the two must not be merged.
		QTest::newRow("ий at the end") << "синий" << "siny";
		QTest::newRow("и at the end") << "сини" << "sini";
		QTest::newRow("ый") << "новый" << "novy";
		QTest::newRow("Ый") << "Ый" << "Y";
		QTest::newRow("ия") << "Мария" << "Maria";
		QTest::newRow("ье") << "Вьетнам" << "Vyetnam";
		QTest::newRow("pairs across words") << "кс ий и" << "x y i";
		QTest::newRow("Belarusian ў") << "Ўў" << "Ww";
		QTest::newRow("Ukrainian") << "Київ, Ґанок, Єва, Іра" << "Kiyiv, Ganok, Yeva, Ira";
		QTest::newRow("ё and Ё") << "Ёлка ёж" << "Yolka yozh";
		QTest::newRow("Latin, digits, punctuation") << "Hello, world 123!?" << "Hello, world 123!?";
		QTest::newRow("Chinese passes") << "你好" << "你好";
		QTest::newRow("whole-word exception") << "Александр" << "Alexander";
		QTest::newRow("exception, small letters") << "юрий" << "yuri";
		// The ordinary rules apply here: кс becomes x and др becomes dr, giving Alexandr, without
		// the e that the exception puts in when the name stands alone.
		QTest::newRow("exception only as the whole text") << "Александр Пушкин" << "Alexandr Pushkin";
		// Neither the exception юрий nor the small pair ий matches capitals, so ИЙ goes letter by
		// letter to IJ.
		QTest::newRow("exception is case-sensitive") << "ЮРИЙ" << "YuRIJ";
	}

	void transliteration() {
		QFETCH(QString, text);
		QFETCH(QString, expected);
		QCOMPARE(cyrillicToLatin(text), expected);
	}

	void letterStep() {
		// Set by each call to the number of source letters used: 2 for the pair кс, then back to 1
		// for к before a blank.
		int32 consumed = 0;
		QCOMPARE(cyrillicLetterToLatin(QChar(0x043A), QChar(0x0441), consumed), QStringLiteral("x"));
		QCOMPARE(consumed, 2);
		QCOMPARE(cyrillicLetterToLatin(QChar(0x043A), QChar(' '), consumed), QStringLiteral("k"));
		QCOMPARE(consumed, 1);
		// The small soft sign gives no text but still counts as one letter, so a caller stepping
		// by this count moves past it.
		QCOMPARE(cyrillicLetterToLatin(QChar(0x044C), QChar(' '), consumed), QString());
		QCOMPARE(consumed, 1);
		QCOMPARE(cyrillicLetterToLatin(QChar('q'), QChar(' '), consumed), QStringLiteral("q"));
	}

	void layoutSwitch_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("expected");

		QTest::newRow("latin to russian") << "ghbdtn" << "привет";
		QTest::newRow("russian to latin") << "привет" << "ghbdtn";
		QTest::newRow("capitals and shifted keys") << "Ghbdtn{}:\"<>" << "ПриветХЪЖЭБЮ";
		QTest::newRow("unshifted punctuation") << "[];',." << "хъжэбю";
		QTest::newRow("digits stay") << "123" << "123";
		QTest::newRow("ё and other keys stay") << "ё`~!@/?" << "ё`~!@/?";
		// Direction is chosen per character, not per text: the Latin word turns Russian and the
		// Russian one Latin in the same call.
		QTest::newRow("mixed") << "Ntcn 2 тест" << "Тест 2 ntcn";
	}

	void layoutSwitch() {
		QFETCH(QString, text);
		QFETCH(QString, expected);
		QCOMPARE(switchKeyboardLayoutText(text), expected);
		// A new row must therefore hold in both directions.
		QCOMPARE(switchKeyboardLayoutText(expected), text);
	}

	void layoutSwitchIsItsOwnInverse() {
		const auto keys = QStringLiteral("QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>qwertyuiop[]asdfghjkl;'zxcvbnm,.");
		const auto switched = switchKeyboardLayoutText(keys);
		// The range checked below, U+0410 to U+044F, has exactly 64 code points. With 64 distinct
		// results inside it, the keys cover each letter from А to я once; ё lies outside the
		// range.
		QCOMPARE(switched.size(), 64);
		QCOMPARE(QSet<QChar>(switched.begin(), switched.end()).size(), 64);
		for (const auto ch : switched) {
			QVERIFY(ch.unicode() >= 0x0410 && ch.unicode() <= 0x044F);
		}
		QCOMPARE(switchKeyboardLayoutText(switched), keys);
	}

	void csvField_data() {
		QTest::addColumn<QString>("field");
		QTest::addColumn<QString>("expected");

		QTest::newRow("comma") << "a,b" << "\"a,b\"";
		QTest::newRow("plain") << "plain text" << "plain text";
		QTest::newRow("empty") << QString() << QString();
		QTest::newRow("inner quotes") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
		QTest::newRow("comma and quotes") << "a,\"b\"" << "\"a,\"\"b\"\"\"";
		QTest::newRow("line feed") << "line\nbreak" << "\"line\nbreak\"";
		// A lone carriage return is enough to need quotes, as it may end a record for a reader.
		QTest::newRow("carriage return") << "cr\r" << "\"cr\r\"";
		// Four quotes: the outer two, and the inner one doubled.
		QTest::newRow("only a quote") << "\"" << "\"\"\"\"";
		QTest::newRow("semicolon and blanks stay") << " a; b " << " a; b ";
	}

	void csvField() {
		QFETCH(QString, field);
		QFETCH(QString, expected);
		QCOMPARE(csvQuoteField(field), expected);
	}

	// Exports: a cell a spreadsheet would run as a formula is guarded with an apostrophe, then quoted.
	void csvExportField_data() {
		QTest::addColumn<QString>("field");
		QTest::addColumn<QString>("expected");

		QTest::newRow("formula") << "=1+2" << "'=1+2";
		QTest::newRow("formula with a comma") << "=SUM(A1,B1)" << "\"'=SUM(A1,B1)\"";
		QTest::newRow("link formula with quotes") << "=HYPERLINK(\"http://x\")" << "\"'=HYPERLINK(\"\"http://x\"\")\"";
		QTest::newRow("plus") << "+cmd" << "'+cmd";
		QTest::newRow("minus") << "-2+3" << "'-2+3";
		QTest::newRow("at") << "@SUM(1)" << "'@SUM(1)";
		// Guarded but not quoted, while the carriage return in the next row needs both.
		QTest::newRow("tab") << "\t=1" << "'\t=1";
		QTest::newRow("carriage return") << "\r=1" << "\"'\r=1\"";
		QTest::newRow("formula later") << "a=1" << "a=1";
		QTest::newRow("blank first") << " =1" << " =1";
		QTest::newRow("plain") << "plain text" << "plain text";
		QTest::newRow("quoted, not a formula") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
		QTest::newRow("empty") << QString() << QString();
		QTest::newRow("apostrophe stays") << "'x" << "'x";
	}

	// Names shown inside other text lose the controls that would reach past their end; marks and
	// joiners, which do not, stay.
	void withoutDirectionControls_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("expected");
		QTest::newRow("plain") << "Dave" << "Dave";
		QTest::newRow("empty") << QString() << QString();
		QTest::newRow("override") << QStringLiteral("Dave\u202Egpj.exe") << "Davegpj.exe";
		QTest::newRow("every embedding and override") << QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd\u202E") << "abcd";
		QTest::newRow("isolates") << QStringLiteral("\u2066a\u2067b\u2068c\u2069") << "abc";
		QTest::newRow("only controls") << QStringLiteral("\u202E\u202E") << "";
		QTest::newRow("marks and joiners stay") << QStringLiteral("a\u200Eb\u200Fc\u200Dd\u061C")
			<< QStringLiteral("a\u200Eb\u200Fc\u200Dd\u061C");
		QTest::newRow("right-to-left letters stay") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1")
			<< QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1");
		// One code point to either side of U+202A–U+202E and U+2066–U+2069, to catch a range that
		// is off by one.
		QTest::newRow("neighbours of the ranges") << QStringLiteral("\u2029\u202F\u2065\u206A")
			<< QStringLiteral("\u2029\u202F\u2065\u206A");
	}

	void withoutDirectionControls() {
		QFETCH(QString, name);
		QFETCH(QString, expected);
		// The leading :: is needed: inside the class the plain name finds this slot, which takes
		// no arguments.
		QCOMPARE(::withoutDirectionControls(name), expected);
	}

	void csvExportField() {
		QFETCH(QString, field);
		QFETCH(QString, expected);
		QCOMPARE(::csvExportField(field), expected);
		// The plain field quoting is not changed by it.
		if (!field.isEmpty() && !QString("=+-@\t\r").contains(field.at(0))) {
			QCOMPARE(csvQuoteField(field), expected);
		}
	}

	// What a spreadsheet reads back is what was written.
	void csvReadsBack() {
		const QStringList fields = { "plain", "a,b", "say \"hi\"", "two\nlines", "", "\"", ",", "x\r\ny", "中文,字段" };
		QStringList quoted;
		for (const auto &field : fields) {
			quoted << csvQuoteField(field);
		}
		TestSupport::TempDir dir;
		QFile file(dir.filePath("export.csv"));
		QVERIFY(file.open(QIODevice::WriteOnly));
		// Two equal records: a field with broken quoting could swallow the line end or split its
		// record, changing the row count or the fields. The field holding \r\n is kept whole by
		// its quotes alone.
		file.write((quoted.join(',') + "\r\n" + quoted.join(',') + "\r\n").toUtf8());
		file.close();

		QProcess python;
		// The script opens the file with newline='' so that Python leaves line ends inside fields
		// as written; otherwise \r\n would come back as \n.
		python.start("/usr/bin/python3", { "-c",
			"import csv, json, sys\n"
			"with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
			"    print(json.dumps(list(csv.reader(f))))\n",
			file.fileName() });
		QVERIFY(python.waitForFinished(30000));
		QCOMPARE(python.exitCode(), 0);
		const auto rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
		QCOMPARE(rows.size(), 2);
		for (const auto &row : rows) {
			QCOMPARE(row.toArray().toVariantList(), QVariant(fields).toList());
		}
	}
};

QTEST_GUILESS_MAIN(TextUtilitiesTest)
#include "tst_textutilities.moc"
