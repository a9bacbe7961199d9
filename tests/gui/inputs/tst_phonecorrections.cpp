/*
 * Checks the functions that turn the typed content of a phone, port or user-name field into the
 * text the field should hold and the cursor position in it. phonePartPattern() maps a calling code
 * to group sizes, which phonePartMask() and correctPhonePart() both work from. correctPort() also
 * receives the former text and cursor, because it goes back to them when the new number is too
 * large. Inputs and expected texts of the grouped phone numbers are written through spaced(), so
 * that group spaces are visible in the rows.
 */
#include "gui/inputs/country_table.h"
#include "gui/inputs/phone_corrections.h"

#include <QtTest>

namespace {

// "_" stands for a space and "~" for U+2212 in the texts.
QString spaced(QString text) {
	return text.replace('_', ' ').replace('~', QChar(0x2212));
}

} // namespace

// The rules of the phone, port and user-name fields.
class PhoneCorrectionsTest : public QObject {
	Q_OBJECT

private slots:
	void patterns() {
		QCOMPARE(phonePartPattern("7"), (QVector<int>{ 3, 3, 2, 2 }));
		// A space precedes each group, the first included: 4 spaces and 10 digit marks.
		QCOMPARE(phonePartMask(phonePartPattern("7")), spaced("_~~~_~~~_~~_~~"));
		QCOMPARE(phonePartPattern("86"), (QVector<int>{ 3, 4, 4 }));
		QCOMPARE(phonePartPattern("1"), (QVector<int>{ 3, 3, 4 }));
		// An unknown code gives an empty pattern, not an error; correctPhonePart() then adds no
		// spaces and keeps typed ones.
		QCOMPARE(phonePartPattern("999"), QVector<int>());
		QCOMPARE(phonePartPattern(""), QVector<int>());
	}

	void phonePart_data() {
		QTest::addColumn<QString>("code");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("text");
		QTest::newRow("7, ten digits") << "7" << "1234567890" << "_123_456_78_90";
		QTest::newRow("86, eleven digits") << "86" << "13812345678" << "_138_1234_5678";
		QTest::newRow("1, ten digits") << "1" << "2025550123" << "_202_555_0123";
		// Typed separators stand in for the group spaces: the typed space goes and none is added.
		QTest::newRow("1, brackets and hyphen") << "1" << "(202) 555-0123" << "(202)555-0123";
		QTest::newRow("no pattern, twenty digits") << "" << "12345678901234567890" << "123456789012345678";
		// The limit is 18 digits. The pattern uses up 3 + 3 + 4 = 10, and the remaining 8 follow
		// after one more space without further grouping.
		QTest::newRow("1, twenty ones") << "1" << QString(20, '1') << QString("_111_111_1111_") + QString(8, '1');
		QTest::newRow("letters and plus vanish") << "" << "+12a3b" << "123";
		QTest::newRow("trailing space trimmed, leading kept") << "" << " 12 " << "_12";
		QTest::newRow("7 to 1: old spaces regroup") << "1" << "_123_456_78_90" << "_123_456_7890";
		QTest::newRow("no pattern keeps spaces") << "" << "_123_456_78_90" << "_123_456_78_90";
	}
	void phonePart() {
		QFETCH(QString, code);
		QFETCH(QString, typed);
		QFETCH(QString, text);
		const auto now = spaced(typed);
		const auto result = correctPhonePart(now, now.size(), phonePartPattern(code));
		QCOMPARE(result.text, spaced(text));
		QCOMPARE(result.cursor, result.text.size());
	}

	void phonePartCursor() {
		// Every group space inserted before the cursor's character also moves the character the
		// cursor is found at one further: after "1" typed first, the cursor ends after "2".
		const auto pattern = phonePartPattern("7");
		auto result = correctPhonePart("1234", 1, pattern);
		QCOMPARE(result.text, spaced("_123_4"));
		QCOMPARE(result.cursor, 3);
		// The cursor stood at 4, behind the "x". With that letter gone it falls to 3, still behind
		// the "2".
		result = correctPhonePart(spaced("_12x3"), 4, pattern);
		QCOMPARE(result.text, spaced("_123"));
		QCOMPARE(result.cursor, 3);
	}

	void callingCode_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("overflow");
		QTest::newRow("empty") << "" << "+" << "";
		QTest::newRow("digits") << "86" << "+86" << "";
		QTest::newRow("letters dropped") << "+8a6" << "+86" << "";
		// The digits are split at the known code 86, and the rest is handed over as overflow
		// instead of being lost.
		QTest::newRow("full number pasted") << "+8613812345678" << "+86" << "13812345678";
		QTest::newRow("fifth digit") << "+86138" << "+86" << "138";
		// No known code matches, so the plus stays alone and all five digits overflow.
		QTest::newRow("unknown code") << "+99999" << "+" << "99999";
		QTest::newRow("four digits") << "+1684" << "+1684" << "";
	}
	void callingCode() {
		QFETCH(QString, typed);
		QFETCH(QString, text);
		QFETCH(QString, overflow);
		const auto result = correctCallingCode(typed, typed.size());
		QCOMPARE(result.text, text);
		QCOMPARE(result.overflow, overflow);
		QCOMPARE(result.cursor, text.size());
	}

	void phoneNumber_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("text");
		QTest::newRow("empty") << "" << "";
		QTest::newRow("lone plus") << "+" << "+";
		QTest::newRow("letters only") << "abc" << "";
		QTest::newRow("code alone") << "7" << "+7";
		QTest::newRow("groups") << "79161234567" << "+7_916_123_45_67";
		QTest::newRow("separator in a group dropped") << "+7 91-6" << "+7_916";
		// The hyphen falls where the group 916 ends and replaces the space; in the row above it
		// splits a group and is dropped.
		QTest::newRow("separator at a group end kept") << "+7916-123" << "+7_916-123";
		// 999 and twenty ones make 23 digits, of which 22 stay. What follows the cut goes too,
		// even the digit behind the "x".
		QTest::newRow("23rd digit and after dropped") << QString("+999") + QString(20, '1') + "x2"
			<< QString("+999") + QString(19, '1');
		QTest::newRow("trailing spaces") << "+7 916   " << "+7_916";
	}
	void phoneNumber() {
		QFETCH(QString, typed);
		QFETCH(QString, text);
		const auto result = correctPhoneNumber(typed, typed.size());
		QCOMPARE(result.text, spaced(text));
		QCOMPARE(result.cursor, result.text.size());
	}

	void phoneNumberPlaceholders() {
		const QString none = "Phone";
		QCOMPARE(phoneNumberPlaceholder({}, "", none), none);
		// The first size, 1, is the length of the code. Of "7916" just the 7 is shown, and the
		// other groups become marks although 916 is already typed.
		QCOMPARE(phoneNumberPlaceholder({ 1, 3, 3, 2, 2 }, "7916", none), spaced("+7_~~~_~~~_~~_~~"));
		// With no group after the code there is nothing to mark, so the plain hint is used, set
		// off by five spaces, one more than "+999" is long.
		QCOMPARE(phoneNumberPlaceholder({ 3 }, "999", none), QString("     ") + none);
	}

	void port_data() {
		QTest::addColumn<QString>("was");
		QTest::addColumn<int>("wasCursor");
		QTest::addColumn<QString>("now");
		QTest::addColumn<int>("nowCursor");
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("cursor");
		QTest::newRow("letter typed") << "80" << 1 << "8a0" << 2 << "80" << 1;
		// Letters are dropped and the cursor moves back by those before it, here from 5 to 4.
		QTest::newRow("pasted with a letter") << "" << 0 << "80a80" << 5 << "8080" << 4;
		QTest::newRow("zero") << "" << 0 << "0" << 1 << "" << 0;
		QTest::newRow("zeros") << "" << 0 << "00" << 2 << "" << 0;
		// The value decides, not the first digit: "0" and "00" are zero and are emptied, while
		// "080" is 80.
		QTest::newRow("leading zero stays") << "" << 0 << "080" << 3 << "080" << 3;
		QTest::newRow("limit") << "6553" << 4 << "65535" << 5 << "65535" << 5;
		// Above 65535 the former text and cursor come back; the number is not shortened.
		QTest::newRow("over the limit") << "65535" << 5 << "655351" << 6 << "65535" << 5;
		// Fifteen digits do not fit an int, so a number that cannot be converted has to count as
		// too large.
		QTest::newRow("too long to read") << "443" << 3 << "443999999999999" << 15 << "443" << 3;
	}
	void port() {
		QFETCH(QString, was);
		QFETCH(int, wasCursor);
		QFETCH(QString, now);
		QFETCH(int, nowCursor);
		QFETCH(QString, text);
		QFETCH(int, cursor);
		const auto result = correctPort(was, wasCursor, now, nowCursor);
		QCOMPARE(result.text, text);
		QCOMPARE(result.cursor, cursor);
	}

	void username_data() {
		QTest::addColumn<QString>("now");
		QTest::addColumn<int>("nowCursor");
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("cursor");
		// Two leading spaces take the cursor from 6 to 4, and the new length then limits it to 3.
		QTest::newRow("spaces around") << "  ann " << 6 << "ann" << 3;
		QTest::newRow("cursor never below 0") << "  ann" << 1 << "ann" << 0;
		QTest::newRow("inner space stays") << "a b" << 3 << "a b" << 3;
		QTest::newRow("40 characters") << QString(40, 'a') << 40 << QString(32, 'a') << 32;
		// A leading "@" is not counted in the limit of 32, so 33 characters stay.
		QTest::newRow("40 with at") << QString("@") + QString(39, 'a') << 40 << QString("@") + QString(32, 'a') << 33;
		// The cut to 32 leaves 31 letters and a space, which is trimmed afterwards. Trimming
		// before the cut alone would leave that space.
		QTest::newRow("cut then trimmed") << QString(31, 'a') + "  bb" << 35 << QString(31, 'a') << 31;
	}
	void username() {
		QFETCH(QString, now);
		QFETCH(int, nowCursor);
		QFETCH(QString, text);
		QFETCH(int, cursor);
		const auto result = correctUsername(now, nowCursor);
		QCOMPARE(result.text, text);
		QCOMPARE(result.cursor, cursor);
	}
};

QTEST_GUILESS_MAIN(PhoneCorrectionsTest)
#include "tst_phonecorrections.moc"
