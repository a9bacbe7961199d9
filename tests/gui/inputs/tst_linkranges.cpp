/*
 * Checks how links are found in a text and how their ranges are kept right while the text is
 * edited. findLinkRanges() gives start and length pairs that take in one character on each side of
 * a link, and linkRangeTexts() turns them back into the links. shiftLinkRanges() takes an edit as
 * position, removed and added counts, moves the ranges behind it, drops those it touches and
 * returns whether it dropped one.
 */
#include "gui/inputs/link_ranges.h"

#include <QtTest>

// Lets LinkRanges serve as a test data column; it has to precede the first use as one.
Q_DECLARE_METATYPE(LinkRanges)

// Links of an editable text: the search and the upkeep of the ranges between searches.
class LinkRangesTest : public QObject {
	Q_OBJECT

private slots:
	void find_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QStringList>("links");
		QTest::newRow("empty") << "" << QStringList();
		QTest::newRow("plain") << "no links here" << QStringList();
		QTest::newRow("at start") << "example.com is up" << QStringList{ "example.com" };
		QTest::newRow("with path") << "see https://example.com/a/b?c=d now" << QStringList{ "https://example.com/a/b?c=d" };
		QTest::newRow("sentence end") << "go to example.com." << QStringList{ "example.com" };
		QTest::newRow("punctuation run") << "really example.com/x?!" << QStringList{ "example.com/x" };
		QTest::newRow("run then space") << "example.com/x?! next" << QStringList{ "example.com/x" };
		QTest::newRow("run inside") << "example.com/a.b,c" << QStringList{ "example.com/a.b,c" };
		QTest::newRow("closing without opening") << "(example.com/x) y" << QStringList{ "example.com/x" };
		QTest::newRow("bracket pair") << "example.com/a(b)c" << QStringList{ "example.com/a(b)c" };
		// A closing bracket of the wrong kind makes the link end before the opening one, so "(b]c"
		// is left out entirely.
		QTest::newRow("mismatched pair") << "example.com/a(b]c" << QStringList{ "example.com/a" };
		QTest::newRow("mail address") << "write to ann@example.com" << QStringList();
		QTest::newRow("domain runs into text") << "example.com_x" << QStringList();
		QTest::newRow("domain then fragment") << "example.com#top, a.org" << QStringList{ "a.org" };
		QTest::newRow("unknown top domain") << "file.txt and example.com" << QStringList{ "example.com" };
		QTest::newRow("unknown protocol") << "xyz://example.com" << QStringList();
		QTest::newRow("two links") << "a.com, b.org" << QStringList{ "a.com", "b.org" };
		QTest::newRow("image ends a link") << QString("example.com/x") + QChar(0xFFFC) << QStringList{ "example.com/x" };
	}
	void find() {
		QFETCH(QString, text);
		QFETCH(QStringList, links);
		const auto ranges = findLinkRanges(text);
		QCOMPARE(linkRangeTexts(ranges, text), links);
		for (const auto &range : ranges) {
			// A range may reach past the text: "example.com" alone gives start -1 and end -1 + 13
			// = 12, one more than its size. Code that indexes with a range has to allow for that.
			QVERIFY(range.start >= -1 && range.start + range.length <= text.size() + 1);
		}
	}

	void rangesCoverOneCharacterEachSide() {
		const auto ranges = findLinkRanges("example.com x");
		QCOMPARE(ranges, (LinkRanges{ { -1, 13 } }));
	}

	void upkeep_data() {
		QTest::addColumn<int>("position");
		QTest::addColumn<int>("removed");
		QTest::addColumn<int>("added");
		QTest::addColumn<LinkRanges>("after");
		QTest::addColumn<bool>("dropped");
		// The range (4, 13) covers "example.com" at 5..15 and the characters at 4 and 16.
		QTest::newRow("before") << 0 << 0 << 2 << LinkRanges{ { 6, 13 } } << false;
		QTest::newRow("removed before") << 1 << 2 << 0 << LinkRanges{ { 2, 13 } } << false;
		// Position 4 is in front of the left neighbour, so the link is still preceded by the same
		// character and just moves. At 5 the new character would touch the link.
		QTest::newRow("before the left edge") << 4 << 0 << 1 << LinkRanges{ { 5, 13 } } << false;
		QTest::newRow("right before the link") << 5 << 0 << 1 << LinkRanges() << true;
		QTest::newRow("inside") << 9 << 0 << 1 << LinkRanges() << true;
		// An insertion at 16 lands directly behind the link's last character at 15 and could
		// extend it.
		QTest::newRow("at the last position") << 16 << 0 << 1 << LinkRanges() << true;
		QTest::newRow("after") << 17 << 0 << 3 << LinkRanges{ { 4, 13 } } << false;
		// Removes 2, 3 and 4, and 4 is the left neighbour.
		QTest::newRow("removal reaching in") << 2 << 3 << 0 << LinkRanges() << true;
	}
	void upkeep() {
		QFETCH(int, position);
		QFETCH(int, removed);
		QFETCH(int, added);
		QFETCH(LinkRanges, after);
		QFETCH(bool, dropped);
		LinkRanges links{ { 4, 13 } };
		QCOMPARE(shiftLinkRanges(links, position, removed, added), dropped);
		QCOMPARE(links, after);
	}
};

QTEST_GUILESS_MAIN(LinkRangesTest)
#include "tst_linkranges.moc"
