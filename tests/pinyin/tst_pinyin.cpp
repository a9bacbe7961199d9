#include "pinyin.h"

#include <QtTest>

class PinyinTest : public QObject {
	Q_OBJECT

private slots:
	void spelling_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("expected");
		QTest::newRow("empty") << QString() << QString();
		QTest::newRow("spaces only") << QStringLiteral("  \t ") << QString();
		QTest::newRow("ascii kept, space dropped") << QStringLiteral("Li Lei") << QStringLiteral("LiLei");
		QTest::newRow("symbols and digits") << QStringLiteral("a-1_!~") << QStringLiteral("a-1_!~");
		QTest::newRow("two characters") << QStringLiteral("张三") << QStringLiteral("zhangsan");
		QTest::newRow("polyphone then plain") << QStringLiteral("重庆") << QStringLiteral("zhongchongqing");
		QTest::newRow("polyphone alone") << QStringLiteral("行") << QStringLiteral("xinghang");
		QTest::newRow("u with diaeresis") << QStringLiteral("绿") << QStringLiteral("lu:lu");
		QTest::newRow("full-width parentheses kept")
			<< QStringLiteral("（测试）") << QStringLiteral("（ceshi）");
		QTest::newRow("half-width parentheses") << QStringLiteral("(测试)") << QStringLiteral("(ceshi)");
		QTest::newRow("mixed with kept punctuation")
			<< QStringLiteral("Wang 小明。") << QStringLiteral("Wangxiaoming。");
		// Outside the table or the kept set: an emoji (both surrogates), an accented letter, an
		// extension-A ideograph, full-width letters and a control character.
		QTest::newRow("dropped") << (QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("é㐀Ａ\x01" "b"))
			<< QStringLiteral("ab");
	}

	void spelling() {
		QFETCH(QString, text);
		QFETCH(QString, expected);
		QCOMPARE(Pinyin::toPinyin(text), expected);
	}

	// Range ends and the reading list itself.
	void table() {
		QVERIFY(Pinyin::isHanzi(0x4E00) && Pinyin::isHanzi(0x9FA5));
		QVERIFY(!Pinyin::isHanzi(0x4DFF) && !Pinyin::isHanzi(0x9FA6));
		QCOMPARE(Pinyin::readings(0x4E00), QStringList { QStringLiteral("yi") });
		QCOMPARE(Pinyin::readings(QChar(u'重').unicode()), (QStringList { "zhong", "chong" }));
		QVERIFY(Pinyin::readings('a').isEmpty());
		// Every reading is plain lower-case Latin with the two marks, never a tone digit or a blank.
		int withReadings = 0;
		for (ushort unit = 0x4E00; unit <= 0x9FA5; ++unit) {
			const QStringList readings = Pinyin::readings(unit);
			withReadings += readings.isEmpty() ? 0 : 1;
			for (const QString &reading : readings) {
				for (const QChar ch : reading) {
					QVERIFY2((ch >= 'a' && ch <= 'z') || ch == ':' || ch == '^', qPrintable(reading));
				}
				QCOMPARE(readings.count(reading), 1);
			}
		}
		QVERIFY(withReadings > 20000);
	}
};

QTEST_APPLESS_MAIN(PinyinTest)
#include "tst_pinyin.moc"
