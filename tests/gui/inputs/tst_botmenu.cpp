/*
 * Checks two functions, data row by data row: parseBotMenu, which turns a JSON text into link and
 * text items, and botMenuLinkUrl, which turns the content of a link item into a URL or an invalid
 * one. Each parsed item is flattened to one string, so that a whole menu compares as a list.
 * Parsing keeps the content as written, spaces included; only the link step trims it and settles
 * the scheme. No widgets are involved, so the program runs without a GUI application.
 */
#include "gui/inputs/bot_menu_items.h"

#include <QtTest>

// A bot's menu read from its JSON, and the addresses its link items may open.
class BotMenuTest : public QObject {
	Q_OBJECT

private slots:
	void parse_data() {
		QTest::addColumn<QString>("json");
		QTest::addColumn<QStringList>("items"); // "L:name:content" or "T:name:content"
		QTest::addColumn<bool>("emptyArray");
		QTest::newRow("link") << R"([{"name":"Site","content":" http://example.com ","type":0}])"
			<< QStringList{ "L:Site: http://example.com " } << false;
		QTest::newRow("text keeps spaces") << R"([{"name":"Hi","content":" hello ","type":1}])"
			<< QStringList{ "T:Hi: hello " } << false;
		// A numeric type other than 0 and 1 drops the item, and 1.5 must not be cut down to 1. A
		// type that is no number, or is missing, counts as a link instead.
		QTest::newRow("type 2 skipped") << R"([{"name":"a","content":"b","type":2}])" << QStringList() << false;
		QTest::newRow("type 1.5 skipped") << R"([{"name":"a","content":"b","type":1.5}])" << QStringList() << false;
		QTest::newRow("type as text is a link") << R"([{"name":"a","content":"b","type":"1"}])"
			<< QStringList{ "L:a:b" } << false;
		QTest::newRow("missing type is a link") << R"([{"name":"a"}])" << QStringList{ "L:a:" } << false;
		// The 5 reads like an object without members: no type makes it a link and both texts are
		// empty, hence "L::".
		QTest::newRow("non-object element") << R"([5, {"name":"x","content":"y","type":1}])"
			<< QStringList{ "L::", "T:x:y" } << false;
		QTest::newRow("name not a string") << R"([{"name":7,"content":"y","type":1}])" << QStringList{ "T::y" } << false;
		// Text that gives no array is reported like an empty array. A menu whose items were all
		// skipped is not, as the type 2 row shows.
		QTest::newRow("empty array") << "[]" << QStringList() << true;
		QTest::newRow("not json") << "menu" << QStringList() << true;
		QTest::newRow("object not array") << R"({"name":"a"})" << QStringList() << true;
		QTest::newRow("empty text") << "" << QStringList() << true;
	}
	void parse() {
		QFETCH(QString, json);
		QFETCH(QStringList, items);
		QFETCH(bool, emptyArray);
		const auto menu = parseBotMenu(json);
		QStringList actual;
		for (const auto &item : menu.items) {
			actual.push_back(QString(item.type == BotMenuItem::Link ? "L:" : "T:") + item.name + ":" + item.content);
		}
		QCOMPARE(actual, items);
		QCOMPARE(menu.emptyArray, emptyArray);
	}

	// A bot cannot make thousands of buttons or huge texts.
	void bounded() {
		QString json = "[";
		for (auto i = 0; i != 1000; ++i) {
			json += QString(R"({"name":"%1","content":"%2","type":1},)").arg(QString(100, 'n'), QString(5000, 'c'));
		}
		// Each object was written with a comma after it, and JSON allows none before the closing
		// bracket.
		json.chop(1);
		json += "]";
		const auto menu = parseBotMenu(json);
		QCOMPARE(menu.items.size(), kMaxBotMenuItems);
		QCOMPARE(menu.items.front().name.size(), kMaxBotMenuName);
		QCOMPARE(menu.items.front().content.size(), kMaxBotMenuContent);
	}

	void linkUrls_data() {
		QTest::addColumn<QString>("content");
		QTest::addColumn<QString>("url"); // empty: refused
		QTest::newRow("http") << " http://example.com/a?b=1 " << "http://example.com/a?b=1";
		QTest::newRow("https") << "https://example.com" << "https://example.com";
		QTest::newRow("no scheme") << "example.com/page" << "http://example.com/page";
		QTest::newRow("upper-case scheme") << "HTTPS://example.com" << "https://example.com";
		QTest::newRow("file") << "file:///etc/passwd" << "";
		QTest::newRow("javascript") << "javascript:alert(1)" << "";
		QTest::newRow("other program") << "pexichat://resolve?x=1" << "";
		QTest::newRow("ftp") << "ftp://example.com" << "";
		QTest::newRow("empty") << "" << "";
	}
	void linkUrls() {
		QFETCH(QString, content);
		QFETCH(QString, url);
		const auto result = botMenuLinkUrl(content);
		QCOMPARE(result.isValid() ? result.toString() : QString(), url);
	}
};

QTEST_GUILESS_MAIN(BotMenuTest)
#include "tst_botmenu.moc"
