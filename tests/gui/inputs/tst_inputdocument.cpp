/*
 * Checks the InputDocument functions on bare QTextDocuments, without an editor widget. Emoji and
 * mentions are stored as images that take one position each, and extractText turns them back into
 * their text, so document positions and string lengths differ. CorrectedDocument supplies the
 * correction step that runs after a change, while tests of reading, trigger words and chosen items
 * work on a plain document. The emoji table has to be filled before an emoji is looked up, which
 * initTestCase does.
 */
#include "gui/emoji/emoji_sheet.h"
#include "gui/inputs/input_document.h"
#include "style/style.h"

#include <QImage>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QtTest>

namespace {

// Builds UTF-16 text from code points. One above 0xFFFF becomes a surrogate pair, so 0x1F44D adds
// two QChars.
QString fromCodePoints(std::initializer_list<uint32> codePoints) {
	QString result;
	for (const auto codePoint : codePoints) {
		const char32_t value = codePoint;
		result += QString::fromUcs4(&value, 1);
	}
	return result;
}

// Counts the images of one kind: emoji when the flag is set, otherwise images with other names,
// such as mentions.
int imageCount(const QTextDocument &document, bool emoji) {
	auto result = 0;
	for (auto block = document.begin(); block.isValid(); block = block.next()) {
		for (auto i = block.begin(); !i.atEnd(); ++i) {
			const auto format = i.fragment().charFormat();
			if (format.isImageFormat()
				&& format.toImageFormat().name().startsWith(kEmojiImagePrefix) == emoji) {
				// Neighbouring images with the same format share one fragment, so its length is
				// added and not one.
				result += i.fragment().length();
			}
		}
	}
	return result;
}

// A document corrected after every change the way the text widgets do it: inside the change's
// edit block, from three characters before it, not while redo steps are available.
class CorrectedDocument : public QObject {
public:
	// In the initialiser the name outside the brackets is the member and the one inside is the
	// parameter.
	explicit CorrectedDocument(InputDocument::Corrections corrections) : corrections(corrections) {
		document.documentLayout(); // the document reports its changes only once it has a layout
		connect(&document, &QTextDocument::contentsChange, this, &CorrectedDocument::changed);
	}

	void insert(int position, const QString &text) {
		// As the editor pastes: one edit block, which the corrections join.
		QTextCursor cursor(&document);
		cursor.setPosition(position);
		cursor.beginEditBlock();
		cursor.insertText(text);
		cursor.endEditBlock();
	}

	QString text() const {
		return InputDocument::extractText(&document);
	}

	QTextDocument document;
	InputDocument::Corrections corrections;

private:
	// Runs inside the document's own change signal. It joins the change's edit block, widens the
	// changed range and lets processInsertedText replace what it finds there, so one undo step
	// covers both the change and its corrections.
	void changed(int position, int removed, int added) {
		// The corrections change the document too and bring the signal back here; without this
		// check they would start themselves again.
		if (correcting) {
			return;
		}
		QTextCursor(&document).joinPreviousEditBlock();
		// Undo also reports a change, and at that moment a redo step exists. Editing then would
		// throw the redo steps away.
		if (document.isRedoAvailable()) {
			// Each joinPreviousEditBlock needs its own endEditBlock, on this early return as well,
			// or the document would stay in an open block.
			QTextCursor(&document).endEditBlock();
			return;
		}
		// An emoji completed by this change may begin in older text. One character inserted at 3
		// gives position 0 and length 4, which takes in the three before it.
		position -= 3;
		added += 3;
		if (position < 0) {
			// Near the start fewer than three characters exist. A paste of 10 at position 0
			// becomes -3 and 13, and then 0 and 10 again, so the range never starts before the
			// document.
			added += position;
			position = 0;
		}
		correcting = true;
		QTextCursor cursor(&document);
		cursor.joinPreviousEditBlock();
		InputDocument::processInsertedText(&document, position, added, corrections);
		cursor.endEditBlock();
		correcting = false;
		QTextCursor(&document).endEditBlock();
	}

	// True only while processInsertedText is editing the document.
	bool correcting = false;
};

} // namespace

// The editable document shared by the text widgets: emoji and mention images, plain-text read
// back, the corrections and the trigger words.
class InputDocumentTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		initEmojiTable();
	}

	void pastedTextGetsImages_data() {
		QTest::addColumn<bool>("breaksToSpaces");
		QTest::addColumn<QString>("pasted");
		QTest::addColumn<int>("emoji");
		QTest::addColumn<QString>("text");
		const auto thumbs = fromCodePoints({ 0x1F44D });
		const auto flag = fromCodePoints({ 0x1F1FA, 0x1F1F8 });
		const auto family = fromCodePoints({ 0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467 });
		const auto heart = fromCodePoints({ 0x2764, 0xFE0F });
		// Holds four emoji: the thumb, the flag of two code points, the family joined into one,
		// and the heart. Between them stand a paragraph separator, a no-break space and a line
		// separator.
		const auto mixed = QString("a") + thumbs + flag + QString("~b") + family + QChar(0x2029) + heart
			+ QChar(0xA0) + QChar(0x2028) + "c";
		// In an area both separators read back as line breaks and the no-break space as a plain
		// space.
		QTest::newRow("area") << false << mixed << 4
			<< QString("a") + thumbs + flag + "~b" + family + "\n" + heart + " \nc";
		// In a field both separators turn into spaces, so two spaces follow the heart.
		QTest::newRow("field") << true << mixed << 4
			<< QString("a") + thumbs + flag + "~b" + family + " " + heart + "  c";
		// An image reads back as the emoji's own code, not as what was pasted: the heart gains its
		// selector, and the keycap below loses the one it had.
		QTest::newRow("heart without selector") << false << QString(QChar(0x2764)) << 1 << heart;
		QTest::newRow("keycap with selector") << false << fromCodePoints({ '#', 0xFE0F, 0x20E3 }) << 1
			<< fromCodePoints({ '#', 0x20E3 });
		// One regional indicator alone makes no flag and stays as text.
		QTest::newRow("half a flag") << false << fromCodePoints({ 0x1F1FA }) << 0 << fromCodePoints({ 0x1F1FA });
	}
	void pastedTextGetsImages() {
		QFETCH(bool, breaksToSpaces);
		QFETCH(QString, pasted);
		QFETCH(int, emoji);
		QFETCH(QString, text);
		// The line height for the images, the tilde rule, and whether breaks become spaces.
		CorrectedDocument corrected({ 17, false, breaksToSpaces });
		corrected.insert(0, pasted);
		QCOMPARE(imageCount(corrected.document, true), emoji);
		QCOMPARE(corrected.text(), text);
		if (breaksToSpaces) {
			// The pasted paragraph separator must not leave a second block in a single-line field.
			QCOMPARE(corrected.document.blockCount(), 1);
		}
		// One undo takes the paste back with its images.
		corrected.document.undo();
		QCOMPARE(corrected.text(), QString());
		QCOMPARE(imageCount(corrected.document, true), 0);
		// While redo is possible nothing is converted.
		corrected.document.redo();
		QCOMPARE(corrected.text(), text);
	}

	void emojiImageFormat() {
		const auto thumbs = emojiForCode(emojiPackCodePoint(0x1F44D));
		const auto format = InputDocument::emojiImageFormat(thumbs, 17);
		// The name ends in the UTF-16 code in hex: 0x1F44D is the pair d83d dc4d. This makes it
		// possible to find the emoji again from the image name alone.
		QCOMPARE(format.name(), QString("emoji://e.d83ddc4d"));
		// The height follows the line, while the width is the fixed cell size.
		QCOMPARE(int(format.height()), 17);
		QCOMPARE(int(format.width()), ESize);
		QCOMPARE(InputDocument::emojiOfImageName(format.name()), thumbs);
		// A name without the emoji prefix, or with an ending that is no known code, gives null.
		QCOMPARE(InputDocument::emojiOfImageName("@Ann"), nullptr);
		QCOMPARE(InputDocument::emojiOfImageName("emoji://e.zz"), nullptr);
	}

	// The picture the editor shows for an emoji image: the sheet's cell centred in a line.
	void emojiPictures() {
		const auto thumbs = emojiForCode(emojiPackCodePoint(0x1F44D));
		QVERIFY(!emojiSheet().isNull());
		const auto &picture = emojiImageForHeight(thumbs, 30);
		// The padding is added on both sides, and the height is the one asked for.
		QCOMPARE(picture.size(), QSize(ESize + 2 * int(st::emojiPadding), 30));
		const auto image = picture.toImage();
		QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // above the cell
		QVERIFY(qAlpha(image.pixel(ESize / 2, 15)) > 0);
		// An equal cache key means the same pixmap comes back and is not drawn again. Each height
		// has its own.
		QCOMPARE(emojiImageForHeight(thumbs, 30).cacheKey(), picture.cacheKey());
		QVERIFY(emojiImageForHeight(thumbs, 20).cacheKey() != picture.cacheKey());
	}

	void typedEmojiJoinsEarlierText() {
		// The second half of a surrogate pair arrives in its own change.
		CorrectedDocument corrected({ 17, false, false });
		const auto face = fromCodePoints({ 0x1F600 });
		corrected.insert(0, "ab");
		// Half a pair is no emoji, so it has to stay in the text untouched until the other half
		// arrives.
		corrected.insert(2, face.left(1));
		QCOMPARE(imageCount(corrected.document, true), 0);
		corrected.insert(3, face.mid(1));
		QCOMPARE(imageCount(corrected.document, true), 1);
		QCOMPARE(corrected.text(), QString("ab") + face);
	}

	void tildeRule() {
		CorrectedDocument corrected({ 17, true, false });
		corrected.insert(0, "a~b");
		QTextCursor cursor(&corrected.document);
		cursor.setPosition(2);
		// A cursor's format is that of the character before it, so position 2 reads the tilde and
		// position 3 the letter after it.
		QCOMPARE(cursor.charFormat().fontFamily(), QString("Open Sans Semibold"));
		cursor.setPosition(3);
		QVERIFY(cursor.charFormat().fontFamily() != QString("Open Sans Semibold"));
		// A letter typed right after the '~' gets the regular family back.
		corrected.insert(2, "x");
		cursor.setPosition(3);
		QCOMPARE(cursor.charFormat().fontFamily(), QString("Open Sans"));
		QCOMPARE(corrected.text(), QString("a~xb"));

		QFont font("Open Sans");
		font.setPixelSize(13);
		// The rule depends on the pixel size: it holds for this family at 13 and not at 14.
		QVERIFY(InputDocument::tildeRuleFor(font));
		font.setPixelSize(14);
		QVERIFY(!InputDocument::tildeRuleFor(font));
	}

	void extractRanges() {
		QTextDocument document;
		QTextCursor cursor(&document);
		cursor.insertText("ab");
		cursor.insertBlock();
		cursor.insertText("cd");
		QCOMPARE(InputDocument::extractText(&document), QString("ab\ncd"));
		// The block break takes a position of its own: a is 0, b is 1, the break 2, c 3 and d 4.
		// The end is not included, so 1 to 4 gives b, the break and c.
		QCOMPARE(InputDocument::extractText(&document, 1, 4), QString("b\nc"));
		// An end of -1 means the end of the document.
		QCOMPARE(InputDocument::extractText(&document, 3, -1), QString("cd"));
		QCOMPARE(InputDocument::extractText(&document, 5, 5), QString());
		// A start at or behind the end gives an empty string, and a negative start counts as 0.
		QCOMPARE(InputDocument::extractText(&document, 6, 5), QString());
		QCOMPARE(InputDocument::extractText(&document, -3, 2), InputDocument::extractText(&document, 0, 2));
		QVERIFY(InputDocument::containsText(&document));
		QTextDocument empty;
		QVERIFY(!InputDocument::containsText(&empty));
	}

	void emojiBeforeCursor() {
		CorrectedDocument corrected({ 17, false, false });
		corrected.insert(0, QString("a") + fromCodePoints({ 0x1F600 }));
		QTextCursor cursor(&corrected.document);
		// The emoji is two QChars in the string but one position in the document, so 2 is right
		// behind it.
		cursor.setPosition(2);
		EmojiPtr emoji = nullptr;
		// Returns the position of the image, or -1 when the character before the cursor is not an
		// emoji. The emoji itself is an optional result.
		QCOMPARE(InputDocument::emojiImageBeforeCursor(cursor, &emoji), 1);
		QCOMPARE(emoji, emojiForCode(emojiPackCodePoint(0x1F600)));
		cursor.setPosition(1);
		QCOMPARE(InputDocument::emojiImageBeforeCursor(cursor), -1);
		cursor.setPosition(0);
		cursor.setPosition(2, QTextCursor::KeepAnchor);
		// The cursor is behind the image again, but with a selection there is no match.
		QCOMPARE(InputDocument::emojiImageBeforeCursor(cursor), -1);
	}

	void triggerWords_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("word");
		QTest::newRow("mention") << "hi @an" << "@an";
		QTest::newRow("lone at") << "hi @" << "@";
		// The signs differ in what may stand before them: a mention may follow a letter, a hashtag
		// may not, and the command row after a space finds nothing.
		QTest::newRow("after a letter") << "x@an" << "@an";
		QTest::newRow("at then digit") << "@1a" << "";
		QTest::newRow("hashtag") << "see #ta" << "#ta";
		QTest::newRow("hashtag after letter") << "x#ta" << "";
		QTest::newRow("command at start") << "/st" << "/st";
		QTest::newRow("command after space") << "a /st" << "";
		// Up to 64 characters may follow the sign; one more and there is no word at all.
		QTest::newRow("64 letters") << QString("@") + QString(64, 'a') << QString("@") + QString(64, 'a');
		QTest::newRow("65 letters") << QString("@") + QString(65, 'a') << "";
		QTest::newRow("space breaks") << "@an b" << "";
	}
	void triggerWords() {
		QFETCH(QString, text);
		QFETCH(QString, word);
		QTextDocument document;
		QTextCursor cursor(&document);
		cursor.insertText(text);
		QCOMPARE(InputDocument::triggerWordBeforeCursor(cursor), word);
		// Moving only the position leaves the text selected, and a selection has no trigger word.
		cursor.setPosition(0, QTextCursor::KeepAnchor);
		QCOMPARE(InputDocument::triggerWordBeforeCursor(cursor), QString());
	}

	void insertChosenItems_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("item");
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("mentions");
		// The item replaces the typed start of the word, and a space is added behind it.
		QTest::newRow("mention") << "hi @an" << "@Ann" << "hi @Ann " << 1;
		QTest::newRow("no at in the block") << "hi " << "@Ann" << "hi @Ann " << 1;
		// The sign here does not lead up to the cursor, so nothing is replaced and the item goes
		// in at the cursor.
		QTest::newRow("at elsewhere, fallback") << "a@ b c" << "@Ann" << "a@ b c@Ann " << 1;
		QTest::newRow("hashtag") << "see #ta" << "#tag" << "see #tag " << 0;
		QTest::newRow("hashtag after letter") << "x#ta" << "#tag" << "x#ta#tag " << 0;
		QTest::newRow("command at start") << "/st" << "/start" << "/start " << 0;
		// The typed command is replaced here too, although triggerWordBeforeCursor finds no word
		// in the same text.
		QTest::newRow("command after space") << "a /st" << "/start" << "a /start " << 0;
	}
	void insertChosenItems() {
		QFETCH(QString, typed);
		QFETCH(QString, item);
		QFETCH(QString, text);
		QFETCH(int, mentions);
		QTextDocument document;
		QTextCursor cursor(&document);
		cursor.insertText(typed);
		QImage picture(10, 10, QImage::Format_ARGB32);
		picture.fill(Qt::black);
		// Only a mention row passes a jid. With an empty one the item goes in as plain text and
		// the picture is not used.
		InputDocument::insertMentionHashtagOrBotCommand(cursor, item, mentions ? "ann@host" : QString(), picture);
		QCOMPARE(InputDocument::extractText(&document), text);
		QCOMPARE(imageCount(document, false), mentions);
		QCOMPARE(InputDocument::mentionJids(&document).size(), mentions);
	}

	// The jids come from the mentions in the text: deleting or undoing a mention takes its jid.
	void mentionJidsFollowTheText() {
		QTextDocument document;
		QTextCursor cursor(&document);
		cursor.insertText("@an");
		QImage picture(10, 10, QImage::Format_ARGB32);
		InputDocument::insertMentionHashtagOrBotCommand(cursor, "@Ann", "ann@host", picture);
		cursor.insertText("and @bo");
		InputDocument::insertMentionHashtagOrBotCommand(cursor, "@Bob", "bob@host", picture);
		// Without a jid this adds text but nothing to the list.
		InputDocument::insertMentionHashtagOrBotCommand(cursor, "@Nobody", QString(), picture);
		QCOMPARE(InputDocument::mentionJids(&document), (QStringList{ "ann@host", "bob@host" }));
		// The first undo takes back only the item without a jid, so the list stays the same. The
		// second removes Bob's mention and his jid with it.
		document.undo();
		QCOMPARE(InputDocument::mentionJids(&document), (QStringList{ "ann@host", "bob@host" }));
		document.undo();
		QCOMPARE(InputDocument::mentionJids(&document), (QStringList{ "ann@host" }));
		QTextCursor all(&document);
		all.select(QTextCursor::Document);
		all.removeSelectedText();
		QCOMPARE(InputDocument::mentionJids(&document), QStringList());
	}

	// A mention's picture is a line of the field's font with its text drawn at the font's ascent:
	// the line keeps the ascent and height of plain text, so the name shares the baseline.
	void mentionSharesTheBaseline() {
		QFont font(QStringLiteral("Open Sans"));
		font.setPixelSize(13);
		const QFontMetrics metrics(font);
		// Lays out the same typing with and without a mention and returns the ascent and height of
		// the first line.
		const auto firstLine = [&](bool mention) {
			QTextDocument document;
			document.setDefaultFont(font);
			QTextCursor cursor(&document);
			cursor.insertText("hi @an");
			if (mention) {
				QImage picture(40, metrics.height(), QImage::Format_ARGB32);
				picture.fill(Qt::black);
				InputDocument::insertMentionHashtagOrBotCommand(cursor, "@Ann", "ann@host", picture);
			}
			cursor.insertText("go");
			// Asking for the size forces the layout; before that the block might have no line to
			// read.
			document.size(); // lays the document out
			const auto line = document.begin().layout()->lineAt(0);
			return qMakePair(line.ascent(), line.height());
		};
		// A picture standing with its bottom edge on the baseline would raise the ascent and make
		// the two lines differ.
		QCOMPARE(firstLine(true), firstLine(false));
	}
};

// Fonts and pixmaps need a GUI application, so the guiless main would not do here.
QTEST_MAIN(InputDocumentTest)
#include "tst_inputdocument.moc"
