// Inline commands, text cleaning with entities, emoji shortcuts, search keys and message splitting.
#include "core/settings.h"
#include "gui/emoji/emoji_config.h"
#include "gui/text/search_keys.h"
#include "gui/text/text_commands.h"
#include "gui/text/text_split.h"
#include "gui/text/text_utilities.h"
#include "lang/lang.h"

#include <QtTest>

namespace {

// Marks both ends of an inline command: marker, code, parameters, marker. The rows below build
// commands by hand from it.
const QChar kCmd(InlineCommandChar);

QString covered(const QString &text, const TextEntity &entity) {
	return text.mid(entity.offset, entity.length);
}

// Reading the covered text back is how the tests check offsets: an entity that was not moved along
// with the text shows the wrong characters.
QStringList coveredAll(const QString &text, const TextEntities &entities) {
	QStringList result;
	for (const auto &entity : entities) {
		result.push_back(covered(text, entity));
	}
	return result;
}

QString emojiString(uint32 codePoint) {
	// Goes through the emoji tables and not straight from the code point, so expected strings have
	// the very form that the code under test writes.
	return emojiToText(emojiForCode(emojiPackCodePoint(codePoint)));
}

} // namespace

class TextToolsTest : public QObject {
	Q_OBJECT

private slots:
	void skipsCommands_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("canLink");
		// The number of characters stepped over, both markers included, or 0 where no complete,
		// valid command begins.
		QTest::addColumn<int>("skipped");

		QTest::newRow("lone marker") << QString(kCmd) << true << 0;
		QTest::newRow("marker and code") << QString(kCmd) + QChar(1) << true << 0;
		QTest::newRow("bold on") << QString(kCmd) + QChar(1) + kCmd << true << 3;
		QTest::newRow("unknown code") << QString(kCmd) + QChar(20) + kCmd << true << 3;
		QTest::newRow("link by index") << inlineLinkStart(5) << false << 4;
		// An index with the top bit set is no valid link index, so the command is not skipped even
		// though its shape is right.
		QTest::newRow("link index top bit") << QString(kCmd) + QChar(7) + QChar(0x8000) + kCmd << true << 0;
		// The four extra characters are the opening marker, the code, the length and the closing
		// marker.
		QTest::newRow("url 4095") << inlineUrlStart(QString(4095, 'a')) << true << 4095 + 4;
		// Built by hand, because inlineUrlStart() gives an empty string for a URL of this length.
		QTest::newRow("url 4096") << QString(kCmd) + QChar(8) + QChar(4096) + QString(4096, 'a') + kCmd << true << 0;
		// Where links are not allowed a link with a URL is no command, unlike the link by index
		// above.
		QTest::newRow("url without links") << inlineUrlStart(QStringLiteral("x")) << false << 0;
		// The length claims 50 characters and 2 are there: the count must be checked against the
		// end of the text before it is followed.
		QTest::newRow("url length past end") << QString(kCmd) + QChar(8) + QChar(50) + QStringLiteral("ab") << true << 0;
		QTest::newRow("colour") << inlineColorStart(1, 2, 3, 255) << true << 7;
		QTest::newRow("colour above 255") << inlineColorStart(1, 256, 3, 4) << true << 0;
		// The full command has 7 characters; cutting it to 6 takes away the closing marker.
		QTest::newRow("colour cut") << inlineColorStart(1, 2, 3, 4).left(6) << true << 0;
		QTest::newRow("skip block") << inlineSkipBlock(30, 10) << true << 5;
		QTest::newRow("tag") << QString(kCmd) + QChar(32) + QChar(9) + kCmd << true << 4;
	}

	void skipsCommands() {
		QFETCH(QString, text);
		QFETCH(bool, canLink);
		QFETCH(int, skipped);
		// The result is a pointer into the same text, and its distance from the start is the
		// number skipped. A refused command gives back the start itself.
		const auto from = text.constData();
		QCOMPARE(int(skipInlineCommand(from, from + text.size(), canLink) - from), skipped);
	}

	void encodesCommands() {
		QVERIFY(inlineUrlStart(QString(4096, 'a')).isEmpty());
		// The end of a link is the link command with index 0, which is why a real link needs a
		// higher index.
		QCOMPARE(inlineLinkEnd(), QString(kCmd) + QChar(7) + QChar(0) + kCmd);
		QCOMPARE(inlineLink(3, QStringLiteral("x")), inlineLinkStart(3) + 'x' + inlineLinkEnd());
		QCOMPARE(inlineColorEnd(), QString(kCmd) + QChar(10) + kCmd);
	}

	void languageTagsStepOverCommands() {
		// A link command whose URL holds the tag marker must not be taken for a tag.
		registerInlineCommandSkipper();
		// The URL holds a marker followed by 1, which looks like the start of tag 1. With the
		// skipper registered the command is passed as a whole, and the text must come back
		// unchanged.
		const auto text = inlineUrlStart(QString(kCmd) + QChar(1)) + QStringLiteral("x") + inlineLinkEnd();
		QCOMPARE(QString(replaceLangTag(text, LangTag(1), QStringLiteral("VALUE"))), text);
	}

	void formsTexts() {
		// The second argument asks for trimming. The line break becomes a space either way.
		QCOMPARE(singleLineText(QStringLiteral("  one\ntwo  "), true), QStringLiteral("one two"));
		QCOMPARE(singleLineText(QStringLiteral("  one\ntwo  "), false), QStringLiteral("  one two  "));
		QCOMPARE(singleLineText(QString(kCmd) + QStringLiteral("a") + QChar(0x9C) + 'b', true), QStringLiteral("a b"));
		// Just the markers turn into spaces: the code and the index between them stay in the text
		// as characters.
		QCOMPARE(stripInlineCommands(inlineLinkStart(1) + 'x'), QString(' ') + QChar(7) + QChar(1) + QStringLiteral(" x"));
		// Backslashes and square brackets get a backslash in front, as they have a meaning in the
		// markup. The marker can't be escaped and becomes a space.
		QCOMPARE(escapeRichText(QStringLiteral("a\\b[c]") + kCmd), QStringLiteral("a\\\\b\\[c] "));
	}

	void classifiesCharacters() {
		for (const auto ch : { 0x09, 0x0D, 0xA0, 0x2028, 0x2029, 0xFFFC, 0xAD }) {
			QVERIFY2(isTextSpace(QChar(ch), false), qPrintable(QString::number(ch, 16)));
		}
		// The second argument says whether the text is rich. In a rich text this character belongs
		// to commands and must be neither treated as a space nor trimmed.
		QVERIFY(isTextSpace(QChar(0x10), false));
		QVERIFY(!isTextSpace(QChar(0x10), true));
		// Of the two variation selectors the one asking for text style is dropped, and the one
		// asking for emoji style stays.
		QVERIFY(isRejectedChar(QChar(0xFE0E)));
		QVERIFY(!isRejectedChar(QChar(0xFE0F)));
		QVERIFY(!isRejectedChar(QChar(0x9C)));
		QVERIFY(isTrimmableChar(QChar(0x10), false));
		QVERIFY(!isTrimmableChar(QChar(0x10), true));
		QVERIFY(!isWordSeparator(QChar('_')));
		QVERIFY(!isWordSeparator(QChar('\\')));
		QVERIFY(isWordSeparator(QChar('~')));
		const QChar alef(0x05D0), digit('1'), cjk(0x4E2D);
		QVERIFY(startsMentionName(&alef));
		// A digit may end a name but not begin one, the same rule that makes the entity finder
		// refuse "@1abc".
		QVERIFY(!startsMentionName(&digit));
		QVERIFY(endsMentionName(&digit));
		QVERIFY(endsMentionName(&cjk));
	}

	void findsParagraphDirection() {
		QCOMPARE(paragraphDirection(QStringLiteral("123 !?"), 0, 6), Qt::LayoutDirectionAuto);
		// Digits, spaces and marks have no strong direction. The first letter decides: here a
		// Hebrew one after "12 ", and the Latin letters behind it change nothing.
		QCOMPARE(paragraphDirection(QString::fromUtf8("12 שלום abc"), 0, 11), Qt::RightToLeft);
		QCOMPARE(paragraphDirection(QString::fromUtf8("ok مرحبا"), 0, 8), Qt::LeftToRight);
		QCOMPARE(paragraphDirection(QString(), 0, 0), Qt::LayoutDirectionAuto);
		// An Old Hungarian letter (R) as a pair; cut inside the pair it is a lone surrogate.
		const auto pair = QString::fromUcs4(U"\U00010C80");
		QCOMPARE(paragraphDirection(pair, 0, 2), Qt::RightToLeft);
		QCOMPARE(paragraphDirection(pair, 0, 1), Qt::LeftToRight); // a lone surrogate is class L
	}

	void percentEncodes() {
		// The slash is encoded too, so the result fits into a single query value. The accented
		// letter becomes its two UTF-8 bytes.
		QCOMPARE(urlPercentEncode(QString::fromUtf8("a b/é~_")), QStringLiteral("a%20b%2F%C3%A9~_"));
	}

	void cleansKeepingEntities_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<TextEntities>("entities");
		QTest::addColumn<QString>("cleaned");
		QTest::addColumn<QStringList>("covered");

		// A dropped character pulls a later entity back by one, here from 2 to 1; in the next row
		// a tab grows to two spaces and pushes it from 1 to 2.
		QTest::newRow("carriage return") << QStringLiteral("a\rb") << TextEntities{ { EntityUrl, 2, 1 } }
			<< QStringLiteral("ab") << QStringList{ "b" };
		QTest::newRow("tab before") << QStringLiteral("\tab") << TextEntities{ { EntityUrl, 1, 2 } }
			<< QStringLiteral("  ab") << QStringList{ "ab" };
		// A change inside an entity alters its length and not its offset: 3 becomes 4.
		QTest::newRow("tab inside") << QStringLiteral("a\tb") << TextEntities{ { EntityUrl, 0, 3 } }
			<< QStringLiteral("a  b") << QStringList{ "a  b" };
		// Three characters go from inside the first entity, so its length falls from 6 to 3 and
		// the second moves from 6 to 3. The two still touch.
		QTest::newRow("dropped inside") << QStringLiteral("x\r\ry\rz!") << TextEntities{ { EntityUrl, 0, 6 }, { EntityCode, 6, 1 } }
			<< QStringLiteral("xyz!") << QStringList{ "xyz", "!" };
		// The literal is split because the b would otherwise be read as another digit of the
		// hexadecimal escape.
		QTest::newRow("controls") << QStringLiteral("a\x01\x0b" "b") << TextEntities{ { EntityUrl, 3, 1 } }
			<< QStringLiteral("a  b") << QStringList{ "b" };
	}

	void cleansKeepingEntities() {
		QFETCH(QString, text);
		QFETCH(TextEntities, entities);
		QFETCH(QString, cleaned);
		QFETCH(QStringList, covered);
		cleanTextWithEntities(text, entities);
		QCOMPARE(text, cleaned);
		QCOMPARE(coveredAll(text, entities), covered);
	}

	void replacesEmojiShortcuts() {
		const auto smile = emojiString(0x1F60A);
		QVERIFY(!smile.isEmpty());
		// Covers example.com, 11 characters from 13. The first smile is replaced ahead of it, so
		// the entity must move by the difference in length; the later one must leave it alone.
		TextEntities entities{ { EntityUrl, 13, 11 } };
		const auto text = QStringLiteral("hi :-) x:-Dy example.com :-)");
		const auto replaced = replaceEmojiShortcuts(text, entities);
		QCOMPARE(replaced, QStringLiteral("hi ") + smile + QStringLiteral(" x:-Dy example.com ") + smile);
		QCOMPARE(coveredAll(replaced, entities), QStringList{ "example.com" });

		// A shortcut inside an entity stays.
		entities = { { EntityCode, 0, 3 } };
		QCOMPARE(replaceEmojiShortcuts(QStringLiteral(":-)"), entities), QStringLiteral(":-)"));
	}

	// Shortcuts beside emoji and refused shortcuts: a shortcut refused inside an entity or glued to
	// a word does not hide one that starts inside it.
	void replacesShortcutsBesideEmoji_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<TextEntities>("entities");
		QTest::addColumn<QString>("replaced");
		const auto smile = emojiString(0x1F60A);
		const auto heart = emojiString(0x2764);
		const auto flag = QString::fromUtf8("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8");
		const auto keycapEnd = QString(QChar(0x20E3));
		const auto tone = QString::fromUtf8("\xF0\x9F\x8F\xBD");
		// "<3" begins inside the entity and is refused. The search must go on from its next
		// character: "3(" starts at 3, where the entity ends, and is replaced.
		QTest::newRow("refused in an entity, then one inside it") << QStringLiteral("ab<3(")
			<< TextEntities{ { EntityUrl, 0, 3 } } << QStringLiteral("ab<") + emojiString(0x1F614);
		// Whichever shortcut is tried, a letter or a digit touches it, so the text stays.
		QTest::newRow("glued on both sides") << QStringLiteral("8o8o") << TextEntities{} << QStringLiteral("8o8o");
		QTest::newRow("keycap, then a bracket") << (QStringLiteral("3") + keycapEnd + "(") << TextEntities{}
			<< (QStringLiteral("3") + keycapEnd + "(");
		QTest::newRow("heart, then a keycap end") << (QStringLiteral("<3") + keycapEnd) << TextEntities{}
			<< heart + keycapEnd;
		QTest::newRow("flag, then a smile") << flag + ":-)" << TextEntities{} << flag + smile;
		// The second smile follows an emoji and not a word, so it does not count as glued.
		QTest::newRow("smiles run together") << QStringLiteral(":-):-)") << TextEntities{} << smile + smile;
		QTest::newRow("heart, then a skin tone") << QStringLiteral("<3") + tone << TextEntities{} << heart + tone;
	}
	void replacesShortcutsBesideEmoji() {
		QFETCH(QString, text);
		QFETCH(TextEntities, entities);
		QFETCH(QString, replaced);
		QCOMPARE(replaceEmojiShortcuts(text, entities), replaced);
	}

	// What a layout can show of a long text, cut where no word or link goes on, the rest an ellipsis.
	void cutsToWhatIsShown_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("kept"); // characters kept before the ellipsis; -1: the text as it is
		// Texts up to this length are handed back whole. Beyond it the cut is looked for from here
		// on, over at most kTextShownLength more characters.
		const auto prepared = 2 * kTextShownLength;
		// The pattern has 12 characters, so the 100 extra repeats make the text longer than the
		// limit whatever the remainder of the division.
		const auto words = QStringLiteral("lorem ipsum ").repeated(prepared / 12 + 100);
		QTest::newRow("short") << QStringLiteral("a short text") << -1;
		QTest::newRow("twice the shown length") << QString(prepared, QChar('a')) << -1;
		// The word at the cut runs on to its space.
		QTest::newRow("words") << words << int(words.indexOf(' ', prepared));
		// The link begins 4 characters before the limit, so a plain cut would fall right after
		// "http". It has to be kept to its last character.
		const auto link = QString(prepared - 4, QChar(' ')) + QStringLiteral("http://example.com/") + QString(900, 'x')
			+ QStringLiteral(" more");
		QTest::newRow("a link at the cut") << link << int(link.indexOf(QStringLiteral(" more")));
		QTest::newRow("a line at the cut") << QString(prepared + 10, QChar('b')) + QStringLiteral("\nnext") << prepared + 10;
		// One word longer than can be shown is cut where the search for its end stops.
		QTest::newRow("one long word") << QString(4 * kTextShownLength, QChar('W')) << prepared + kTextShownLength;
		// A character beyond the first plane is kept whole.
		const auto smile = emojiString(0x1F60A);
		// The first half of the emoji is the last character the search may reach. Keeping both
		// halves takes the result one past the end of the search.
		const auto pair = QString(prepared + kTextShownLength - 1, QChar('W')) + smile + QStringLiteral("WWW");
		QTest::newRow("a pair at the end of the search") << pair << prepared + kTextShownLength + 1;
	}
	void cutsToWhatIsShown() {
		QFETCH(QString, text);
		QFETCH(int, kept);
		const auto part = shownTextPart(text);
		if (kept < 0) {
			// Compares the pointers and not the characters: a text that needs no cut must come
			// back as the same shared data, without a copy.
			QCOMPARE(part.constData(), text.constData());
			return;
		}
		QCOMPARE(part.size(), kept + 1);
		QCOMPARE(part.back(), QChar(0x2026));
		QVERIFY(text.startsWith(part.left(kept)));
	}

	void trimsKeepingEntities() {
		auto text = QStringLiteral("  ab cd  ");
		// The first entity starts in the leading spaces and the second runs into the trailing
		// ones, so both shrink to their words. The third lies wholly in the trimmed end and stays
		// in the list with nothing to cover.
		TextEntities entities{ { EntityUrl, 0, 4 }, { EntityCode, 5, 4 }, { EntityPre, 8, 1 } };
		trimEntityText(text, entities);
		QCOMPARE(text, QStringLiteral("ab cd"));
		QCOMPARE(coveredAll(text, entities), (QStringList{ "ab", "cd", "" }));

		text = QStringLiteral(" \t ");
		trimEntityText(text, entities);
		QVERIFY(text.isEmpty());
		// Once nothing is left of the text the entities are removed, not merely emptied.
		QVERIFY(entities.isEmpty());
	}

	void makesSearchKeys_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("key");

		QTest::newRow("trim and case") << QStringLiteral("  Word\t") << QStringLiteral("word");
		QTest::newRow("accents") << QString::fromUtf8("Ÿvès Ñoël") << QStringLiteral("yves noel");
		// Combining marks are dropped whether they stand alone or come from a composed letter, so
		// both spellings of an accented word give the same key.
		QTest::newRow("combining") << QString::fromUtf8("e\u0301\u0300x") << QStringLiteral("ex");
		QTest::newRow("fullwidth") << QString::fromUtf8("ＡＢｃ１２") << QStringLiteral("abc12");
		// These letters have no decomposition into a base letter and a mark, so they need entries
		// of their own. The sharp s becomes one "s", not two.
		QTest::newRow("table exceptions") << QString::fromUtf8("ßđł") << QStringLiteral("sdl");
		QTest::newRow("no base letter") << QString::fromUtf8("Æ") << QString::fromUtf8("æ");
		QTest::newRow("untouched scripts") << QString::fromUtf8("Привет 中文 😀") << QString::fromUtf8("привет 中文 😀");
		// Dropping the mark shifts what follows, and the surrogate pair must move as a whole.
		QTest::newRow("pair after mark") << QString::fromUtf8("a\u0301😀b") << QString::fromUtf8("a😀b");
		QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
	}

	void makesSearchKeys() {
		QFETCH(QString, text);
		QFETCH(QString, key);
		QCOMPARE(searchKeyForText(text), key);
	}

	void splitsMessages_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<TextEntities>("entities");
		QTest::addColumn<int>("limit");
		QTest::addColumn<QString>("first");
		QTest::addColumn<QStringList>("firstCovered");
		QTest::addColumn<QStringList>("restCovered");

		QTest::newRow("fits exactly") << QStringLiteral("abcdefghij") << TextEntities() << 10
			<< QStringLiteral("abcdefghij") << QStringList() << QStringList();
		// The kind of break counts before the length: a cut at the limit would send 18 characters,
		// yet the paragraph break at 10 is taken.
		QTest::newRow("paragraph break wins") << QStringLiteral("aaaaaaaaaa\n\nbb. cc\ndd") << TextEntities() << 18
			<< QStringLiteral("aaaaaaaaaa") << QStringList() << QStringList();
		QTest::newRow("line break over sentence") << QStringLiteral("aaaaaaaaa\nbb. cc dd") << TextEntities() << 15
			<< QStringLiteral("aaaaaaaaa") << QStringList() << QStringList();
		// The last space within the limit is at 11, but the sentence ends at 8 and wins.
		QTest::newRow("sentence end over space") << QStringLiteral("aaaa bb. cc dd ee") << TextEntities() << 13
			<< QStringLiteral("aaaa bb.") << QStringList() << QStringList();
		QTest::newRow("no break") << QStringLiteral("abcdefghijklmnop") << TextEntities() << 10
			<< QStringLiteral("abcdefghij") << QStringList() << QStringList();
		// Half a link would lead elsewhere, so a cut link is dropped from both parts. The code in
		// the next row is divided instead: 7 characters go with the first part and 9 stay.
		QTest::newRow("link dropped") << QStringLiteral("ab xxxxxxxxxxxxxxxx") << TextEntities{ { EntityUrl, 3, 16 } } << 10
			<< QStringLiteral("ab xxxxxxx") << QStringList() << QStringList();
		QTest::newRow("code cut") << QStringLiteral("ab cccccccccccccccc") << TextEntities{ { EntityCode, 3, 16 } } << 10
			<< QStringLiteral("ab ccccccc") << QStringList{ "ccccccc" } << QStringList{ "ccccccccc" };
		// The rest begins with the space at 8, so the second entity moves from 9 to 1.
		QTest::newRow("entities kept whole") << QStringLiteral("aa bb cc dd") << TextEntities{ { EntityUrl, 0, 2 }, { EntityUrl, 9, 2 } } << 8
			<< QStringLiteral("aa bb cc") << QStringList{ "aa" } << QStringList{ "dd" };
	}

	void splitsMessages() {
		QFETCH(QString, text);
		QFETCH(TextEntities, entities);
		QFETCH(int, limit);
		QFETCH(QString, first);
		QFETCH(QStringList, firstCovered);
		QFETCH(QStringList, restCovered);
		QString sending;
		TextEntities sendingEntities;
		auto left = text;
		auto leftEntities = entities;
		// What is left and its entities are changed in place, so copies are passed and the source
		// text stays for the comparison below.
		QVERIFY(splitMessageText(sending, sendingEntities, left, leftEntities, limit));
		QCOMPARE(sending, first);
		// No character may be lost at the cut, not even the space or line break it was made at.
		QCOMPARE(sending + left, text);
		QCOMPARE(coveredAll(sending, sendingEntities), firstCovered);
		QCOMPARE(coveredAll(left, leftEntities), restCovered);
	}

	void splitKeepsPairsAndRefusesNothing() {
		QString sending = QStringLiteral("keep");
		TextEntities sendingEntities;
		QString left;
		TextEntities leftEntities;
		// With nothing left, or with a limit of 0 as below, the call returns false and changes
		// nothing, which lets a caller loop until false.
		QVERIFY(!splitMessageText(sending, sendingEntities, left, leftEntities, 10));
		QCOMPARE(sending, QStringLiteral("keep"));
		left = QStringLiteral("x");
		QVERIFY(!splitMessageText(sending, sendingEntities, left, leftEntities, 0));
		QCOMPARE(left, QStringLiteral("x"));

		// Pairs and emoji are counted as code points and never cut.
		const auto face = emojiString(0x1F600);
		const auto thumb = emojiToText(emojiVariant(emojiForCode(emojiPackCodePoint(0x1F44D)), 0xD83CDFFBU));
		left = QStringLiteral("abc") + face + face + thumb + QStringLiteral("defgh");
		// The letters and two faces count 5. The thumb counts 2 and would make 7, so it opens the
		// next part, where it leaves room for 4 letters.
		QVERIFY(splitMessageText(sending, sendingEntities, left, leftEntities, 6));
		QCOMPARE(sending, QStringLiteral("abc") + face + face);
		QVERIFY(splitMessageText(sending, sendingEntities, left, leftEntities, 6));
		QCOMPARE(sending, thumb + QStringLiteral("defg"));
		QVERIFY(splitMessageText(sending, sendingEntities, left, leftEntities, 6));
		QCOMPARE(sending, QStringLiteral("h"));
		QVERIFY(left.isEmpty());

		// A limit below an emoji's code points still moves on, one emoji at a time.
		left = thumb + face + QStringLiteral("a");
		// The thumb alone is above the limit of 1. It is sent whole all the same, because
		// otherwise a loop over the parts would never end.
		QVERIFY(splitMessageText(sending, sendingEntities, left, leftEntities, 1));
		QCOMPARE(sending, thumb);
		QVERIFY(splitMessageText(sending, sendingEntities, left, leftEntities, 1));
		QCOMPARE(sending, face);
		QVERIFY(splitMessageText(sending, sendingEntities, left, leftEntities, 1));
		QCOMPARE(sending, QStringLiteral("a"));
		QVERIFY(left.isEmpty());
	}
};

// Runs the tests with a core application, so no display is needed.
QTEST_GUILESS_MAIN(TextToolsTest)
#include "tst_texttools.moc"
