// Grouping of phone numbers by their country calling code.

#include "style/phone_groups.h"

#include <QtTest>

// Feeds digit strings to phoneNumberGroups and compares the vectors it returns. In an expected
// vector the first number is the length of the calling code and the rest are the lengths of the
// groups after it; an empty vector means that no code was recognised. The groups test runs once
// for each row of groups_data, while onlyFourCharactersCount checks rules that hold over whole
// ranges of numbers.
class PhoneGroupsTest : public QObject {
	Q_OBJECT

private slots:
	void groups_data();
	void groups();
	void onlyFourCharactersCount();
};

void PhoneGroupsTest::groups_data() {
	QTest::addColumn<QString>("digits");
	QTest::addColumn<QVector<int>>("expected");
	const QVector<int> none;
	QTest::newRow("empty") << QString() << none;
	QTest::newRow("plus sign") << "+7" << none;
	QTest::newRow("letter first") << "a1" << none;
	QTest::newRow("1") << "1" << QVector<int>{ 1, 3, 3, 4 };
	QTest::newRow("12") << "12" << QVector<int>{ 1, 3, 3, 4 };
	// The answer stays with the one-digit code 1 until a fourth digit completes 1264.
	QTest::newRow("126, shorter than 1264") << "126" << QVector<int>{ 1, 3, 3, 4 };
	QTest::newRow("letter inside") << "12a4" << QVector<int>{ 1, 3, 3, 4 };
	QTest::newRow("1264") << "1264" << QVector<int>{ 4, 3, 4 };
	QTest::newRow("1264 and more") << "12645551234" << QVector<int>{ 4, 3, 4 };
	QTest::newRow("7") << "7" << QVector<int>{ 1, 3, 3, 2, 2 };
	QTest::newRow("7 and more") << "79161234567" << QVector<int>{ 1, 3, 3, 2, 2 };
	QTest::newRow("2") << "2" << none;
	QTest::newRow("21") << "21" << none;
	QTest::newRow("212") << "212" << QVector<int>{ 3, 2, 3, 4 };
	QTest::newRow("4420") << "4420" << QVector<int>{ 2, 4, 6 };
	// The code is recognised but has no grouping, so its length stands alone; that differs from an
	// empty answer.
	QTest::newRow("43, code without groups") << "43" << QVector<int>{ 2 };
	QTest::newRow("852") << "852" << QVector<int>{ 3 };
	QTest::newRow("85, prefix of nothing") << "85" << none;
	QTest::newRow("8612") << "8612" << QVector<int>{ 2, 3, 4, 4 };
	QTest::newRow("86 and more") << "8613800138000" << QVector<int>{ 2, 3, 4, 4 };
	QTest::newRow("998") << "998901234567" << QVector<int>{ 3, 2, 7 };
	QTest::newRow("31") << "31612345678" << QVector<int>{ 2, 1, 2, 2, 2, 2 };
	QTest::newRow("1876") << "1876" << QVector<int>{ 4, 3, 4 };
	QTest::newRow("1877, not a four-digit code") << "1877" << QVector<int>{ 1, 3, 3, 4 };
	QTest::newRow("fullwidth digit") << QString::fromUtf8("\xef\xbc\x91") << none;
}

void PhoneGroupsTest::groups() {
	QFETCH(QString, digits);
	QFETCH(QVector<int>, expected);
	QCOMPARE(phoneNumberGroups(digits), expected);
}

// For every number of up to four digits: the code length never exceeds the digits given, the
// code is a prefix of them, and digits after the fourth never change the answer.
void PhoneGroupsTest::onlyFourCharactersCount() {
	int known = 0;
	for (int length = 1; length <= 4; ++length) {
		int limit = 1;
		for (int i = 0; i < length; ++i) {
			limit *= 10;
		}
		for (int n = 0; n < limit; ++n) {
			// Zero padding keeps the length, so n = 7 at length 3 is tested as "007".
			const QString digits = QStringLiteral("%1").arg(n, length, 10, QLatin1Char('0'));
			const QVector<int> groups = phoneNumberGroups(digits);
			if (groups.isEmpty()) {
				continue;
			}
			QVERIFY(groups.first() >= 1 && groups.first() <= length);
			QCOMPARE(phoneNumberGroups(digits.left(groups.first())).first(), groups.first());
			// Shorter input can still change its answer: "126" gives code length 1, but "1264"
			// gives 4.
			if (length == 4) {
				QCOMPARE(phoneNumberGroups(digits + QStringLiteral("5")), groups);
				QCOMPARE(phoneNumberGroups(digits + QStringLiteral("x99")), groups);
				++known;
			}
		}
	}
	// Empty answers are skipped above, so without this check a lookup that recognised nothing
	// would pass.
	QVERIFY(known > 0);
}

QTEST_APPLESS_MAIN(PhoneGroupsTest)
#include "tst_phone_groups.moc"
