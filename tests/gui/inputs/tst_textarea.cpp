// The multi-line text area and the composer's message field driven with keys, the clipboard and
// drops: emoji replacement, limits, key rules, mentions, link upkeep and uploads to the host.
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "gui/inputs/messagefield.h"
#include "inputs_test_support.h"
#include "gui/text/text_links.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

using namespace InputsTest;

// Each test builds its own field, so text and undo history do not carry over. The clipboard and
// the file-sending setting are shared by the whole process, so a test that depends on one sets it
// first.
class TextAreaTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void typingAndPastingEmoji() {
		FlatTextarea area(nullptr, st::taDefFlat);
		area.resize(300, 40);
		QSignalSpy changed(&area, &FlatTextarea::changed);
		QSignalSpy spaced(&area, &FlatTextarea::spacedReturnedPasted);
		QTest::keyClicks(&area, "hi ");
		QCOMPARE(area.lastText(), QString("hi "));
		QCOMPARE(changed.count(), 3);
		QCOMPARE(spaced.count(), 1); // the space

		const auto thumbs = fromCodePoints({ 0x1F44D });
		const auto flag = fromCodePoints({ 0x1F1FA, 0x1F1F8 });
		// The flag consists of two code points but must become a single image, which makes two
		// images with the thumb. The paragraph separator U+2029 reads back as "\n".
		paste(&area, thumbs + "a" + flag + QChar(0x2029) + "b");
		QCOMPARE(imageCount(area.document()), 2);
		QCOMPARE(area.lastText(), "hi " + thumbs + "a" + flag + "\nb");
		// The whole paste adds one signal, however many characters it holds.
		QCOMPARE(spaced.count(), 2);

		// One undo takes back the paste with its images.
		QTest::keyClick(&area, Qt::Key_Z, Qt::ControlModifier);
		QCOMPARE(area.lastText(), QString("hi "));
		// The images are made within the same undo step as the insertion. As a step of their own
		// they would need a second undo and leave raw emoji text in between.
		QCOMPARE(imageCount(area.document()), 0);
		// Redo brings the text back as it was, images included, without converting again.
		QTest::keyClick(&area, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
		QCOMPARE(area.lastText(), "hi " + thumbs + "a" + flag + "\nb");

		// An emoji typed as text (an input method commits it) turns into an image at once.
		commit(&area, thumbs);
		QCOMPARE(imageCount(area.document()), 3);
	}

	void copyGivesEmojiText() {
		FlatTextarea area(nullptr, st::taDefFlat);
		const auto smile = fromCodePoints({ 0x1F600 });
		area.setTextFast("a" + smile + "b");
		// Text set by code is converted as well, not just typed or pasted text.
		QCOMPARE(imageCount(area.document()), 1);
		area.selectAll();
		area.copy();
		// In the document an image is a single placeholder character, so copying has to put the
		// emoji's own text back in its place.
		QCOMPARE(QApplication::clipboard()->text(), "a" + smile + "b");
	}

	void maximumLength_data() {
		QTest::addColumn<QString>("before");
		QTest::addColumn<int>("limit");
		QTest::addColumn<QString>("pasted");
		QTest::addColumn<QString>("after");
		// The text has 8 characters and the limit is 10, so "ab" still fits and "cde" is cut off.
		QTest::newRow("cut to the limit") << "12345678" << 10 << "abcde" << "12345678ab";
		QTest::newRow("fits") << "123" << 10 << "abc" << "123abc";
		// A limit lowered under the text cuts it at the next change.
		QTest::newRow("lowered limit") << "12345678" << 5 << "x" << "12345";
		QTest::newRow("at the limit") << "12345" << 5 << "xy" << "12345";
	}
	void maximumLength() {
		QFETCH(QString, before);
		QFETCH(int, limit);
		QFETCH(QString, pasted);
		QFETCH(QString, after);
		FlatTextarea area(nullptr, st::taDefFlat);
		area.setTextFast(before);
		// Puts the cursor at the end, so that the paste appends and the expected text shows which
		// part was cut.
		area.moveCursor(QTextCursor::End);
		area.setMaxLength(limit);
		// Setting the limit does not shorten the text by itself; the cut comes with the paste
		// below.
		QCOMPARE(area.lastText(), before);
		paste(&area, pasted);
		QCOMPARE(area.lastText(), after);
	}

	// Under a lowered limit a deletion cuts the text too; then it keeps to the limit.
	void loweredLimitCutsOnTheNextEdit() {
		FlatTextarea area(nullptr, st::taDefFlat);
		area.setTextFast("12345678");
		area.moveCursor(QTextCursor::End);
		area.setMaxLength(5);
		QCOMPARE(area.lastText(), QString("12345678"));
		// Backspace leaves seven characters, still over the limit of 5, so the correction after
		// the edit removes two more.
		QTest::keyClick(&area, Qt::Key_Backspace);
		QCOMPARE(area.lastText(), QString("12345"));
		QTest::keyClicks(&area, "x");
		QCOMPARE(area.lastText(), QString("12345"));
		QTest::keyClick(&area, Qt::Key_Backspace);
		// With "1234" there is room for one character: "x" goes in and "y" is refused.
		QTest::keyClicks(&area, "xy");
		QCOMPARE(area.lastText(), QString("1234x"));
	}

	void keys_data() {
		QTest::addColumn<int>("modifiers");
		QTest::addColumn<int>("submitted"); // -1 none, 0 false, 1 true
		QTest::addColumn<QString>("text");
		QTest::newRow("return") << int(Qt::NoModifier) << 0 << "ab";
		QTest::newRow("control shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << 1 << "ab";
		QTest::newRow("meta shift") << int(Qt::MetaModifier | Qt::ShiftModifier) << 1 << "ab";
		QTest::newRow("shift: line break") << int(Qt::ShiftModifier) << -1 << "a\nb";
		QTest::newRow("control: paragraph") << int(Qt::ControlModifier) << -1 << "a\nb";
	}
	void keys() {
		QFETCH(int, modifiers);
		QFETCH(int, submitted);
		QFETCH(QString, text);
		FlatTextarea area(nullptr, st::taDefFlat);
		QSignalSpy spy(&area, &FlatTextarea::submitted);
		QTest::keyClicks(&area, "ab");
		// The cursor stands between "a" and "b", so an inserted break shows as "a\nb", while a key
		// that submits leaves "ab" as it was.
		area.moveCursor(QTextCursor::Left);
		QTest::keyClick(&area, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
		QCOMPARE(spy.count(), submitted < 0 ? 0 : 1);
		// Without a signal the spy is empty, and front() on it would be invalid.
		if (submitted >= 0) {
			QCOMPARE(spy.front().front().toBool(), submitted == 1);
		}
		QCOMPARE(area.lastText(), text);
		// lastText() gives "\n" for both kinds of break, so the block count is what tells them
		// apart: a paragraph starts a new block, a line break stays in the same one.
		if (modifiers == int(Qt::ControlModifier)) {
			QCOMPARE(area.document()->blockCount(), 2);
		} else if (modifiers == int(Qt::ShiftModifier)) {
			QCOMPARE(area.document()->blockCount(), 1);
		}
	}

	void escapeTabAndArrows() {
		FlatTextarea area(nullptr, st::taDefFlat);
		area.resize(300, 40);
		QSignalSpy cancelled(&area, &FlatTextarea::cancelled);
		QSignalSpy tabbed(&area, &FlatTextarea::tabbed);
		QTest::keyClick(&area, Qt::Key_Escape);
		QTest::keyClick(&area, Qt::Key_Tab);
		QCOMPARE(cancelled.count(), 1);
		QCOMPARE(tabbed.count(), 1);
		// The event is built by hand because keyClick() does not show whether it was accepted. The
		// area has no parent to pass the key on to, so the flag stays as the area left it.
		QKeyEvent controlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
		QApplication::sendEvent(&area, &controlTab);
		QVERIFY(!controlTab.isAccepted());
		QCOMPARE(tabbed.count(), 1);

		area.setTextFast("one\ntwo");
		area.moveCursor(QTextCursor::End);
		// From the second line Up moves one line, as usual. The two events below cover the first
		// line, where there is nowhere further up to go.
		QTest::keyClick(&area, Qt::Key_Up);
		QCOMPARE(area.textCursor().blockNumber(), 0);
		// Up on the first line goes to the start; at the start the parent gets the key.
		QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
		QApplication::sendEvent(&area, &up);
		QVERIFY(up.isAccepted());
		QCOMPARE(area.textCursor().position(), 0);
		QKeyEvent again(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
		QApplication::sendEvent(&area, &again);
		QVERIFY(!again.isAccepted());
	}

	void automaticHeight() {
		FlatTextarea area(nullptr, st::taDefFlat);
		area.resize(200, 10);
		QSignalSpy resized(&area, &FlatTextarea::resized);
		QVERIFY(!area.setMinHeight(50)); // one bound alone changes nothing
		QCOMPARE(area.height(), 10);
		QVERIFY(area.setMaxHeight(100));
		// The height of 10 is below the minimum and is raised to 50 as soon as both bounds are
		// known.
		QCOMPARE(area.height(), 50);
		const auto line = area.height();
		for (auto i = 0; i != 20; ++i) {
			QTest::keyClick(&area, Qt::Key_Return, Qt::ShiftModifier);
		}
		// Twenty line breaks need more than 100, so the maximum holds.
		QCOMPARE(area.height(), 100);
		QVERIFY(resized.count() >= 1);
		area.setTextFast(QString());
		// Height also shrinks with the text: the empty area returns to the minimum of 50 stored
		// above.
		QCOMPARE(area.height(), line);
	}

	void mentionsFollowTheText() {
		FlatTextarea area(nullptr, st::taDefFlat);
		QTest::keyClicks(&area, "hi @an");
		QString word;
		area.triggerWordBeforeCursor(word);
		QCOMPARE(word, QString("@an"));
		area.onMentionHashtagOrBotCommandInsert("@Ann", "ann@example.org");
		// The insertion replaces the typed "@an" instead of adding to it, and puts a space behind
		// the mention.
		QCOMPARE(area.lastText(), QString("hi @Ann "));
		QCOMPARE(area.mentionJids(), QStringList{ "ann@example.org" });

		// A second mention with the same name but another jid keeps both apart.
		area.onMentionHashtagOrBotCommandInsert("@Ann", "other@example.org");
		QCOMPARE(area.mentionJids(), (QStringList{ "ann@example.org", "other@example.org" }));

		// Undo takes the last mention and its jid away; deleting the first takes the other.
		area.undo();
		QCOMPARE(area.mentionJids(), QStringList{ "ann@example.org" });
		auto cursor = area.textCursor();
		// "hi " takes positions 0 to 2 and the mention is one image at 3, so removing a single
		// character takes the whole name and its jid with it.
		cursor.setPosition(3);
		cursor.setPosition(4, QTextCursor::KeepAnchor);
		cursor.removeSelectedText();
		QVERIFY(area.mentionJids().isEmpty());

		// The list operations work on the images present.
		area.setTextFast(QString());
		area.onMentionHashtagOrBotCommandInsert("@Bob", QString());
		area.onMentionHashtagOrBotCommandInsert("@Cy", "cy@example.org");
		// A mention without a jid is in the text but not in the list.
		QCOMPARE(area.mentionJids(), QStringList{ "cy@example.org" });
		area.addMentionJid("bob@example.org");
		// The new jid goes to "@Bob", the mention that had none, and so comes first: the list
		// follows the order in the text, not the order of the calls.
		QCOMPARE(area.mentionJids(), (QStringList{ "bob@example.org", "cy@example.org" }));
		// Indexes outside the list, here -1 and 2 with two entries, change nothing.
		area.removeMentionJidAt(-1);
		area.removeMentionJidAt(2);
		QCOMPARE(area.mentionJids().size(), 2);
		area.removeMentionJidAt(0);
		QCOMPARE(area.mentionJids(), QStringList{ "cy@example.org" });
		area.clearMentionJids();
		QVERIFY(area.mentionJids().isEmpty());
	}

	void linksFollowCorrections() {
		FlatTextarea area(nullptr, st::taDefFlat);
		QSignalSpy links(&area, &FlatTextarea::linksChanged);
		area.setTextFast("ab see example.com now");
		area.findLinks();
		QCOMPARE(area.linkTexts(), QStringList{ "example.com" });
		QCOMPARE(links.count(), 1);
		// A search that finds the same links does not emit again.
		area.findLinks();
		QCOMPARE(links.count(), 1);

		// An emoji typed before the link becomes one image: the range moves with the text.
		auto cursor = area.textCursor();
		cursor.setPosition(1);
		area.setTextCursor(cursor);
		// The emoji arrives as two UTF-16 units and is then replaced by one image character. The
		// range has to follow both edits, ending one place further on; being off by one would show
		// in linkTexts() as a shifted text.
		commit(&area, fromCodePoints({ 0x1F600 }));
		QCOMPARE(imageCount(area.document()), 1);
		QCOMPARE(area.linkTexts(), QStringList{ "example.com" });
		QCOMPARE(links.count(), 1);

		// Typing at the link's end drops it, with one signal.
		cursor.setPosition(area.toPlainText().indexOf("com") + 3);
		area.setTextCursor(cursor);
		QTest::keyClicks(&area, "x");
		QVERIFY(area.linkTexts().isEmpty());
		QCOMPARE(links.count(), 2);

		area.setTextFast(QString());
		area.findLinks();
		// There were no links before and there are none now, so the count stays at 2.
		QCOMPARE(links.count(), 2);
	}

	void placeholderHidesAtOnceWithFastText() {
		FlatTextarea area(nullptr, st::taDefFlat, "Write");
		area.setTextFast("text");
		// Asked directly after the call, with no event processed in between, so the placeholder
		// cannot still be fading.
		QVERIFY(!area.isRunning());
	}

	void refusesDraggedFilesWithoutFileSending() {
		FlatTextarea area(nullptr, st::taDefFlat);
		QMimeData files;
		files.setUrls({ QUrl::fromLocalFile("/tmp/a.txt") });
		QMimeData text;
		text.setText("plain");
		for (const auto noFile : { true, false }) {
			cSetNoFile(noFile);
			// A new event for each pass, because the accepted flag stays in the event. It is sent
			// to the viewport, where a scroll area receives its drags.
			QDragEnterEvent withFile(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
			QApplication::sendEvent(area.viewport(), &withFile);
			QCOMPARE(withFile.isAccepted(), !noFile);
			QDragEnterEvent withText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
			QApplication::sendEvent(area.viewport(), &withText);
			// Text is accepted under both settings; the setting concerns files alone.
			QVERIFY(withText.isAccepted());
		}
		cSetNoFile(false);
	}

	void messageFieldUploads() {
		ChatScreen host;
		MessageField field(nullptr, &host, st::taMsgField);
		QCOMPARE(field.height(), int((st::btnSend.height - 2 * st::sendPadding) * 3));

		// One local file among web addresses counts as one file.
		auto one = new QMimeData();
		one->setUrls({ QUrl::fromLocalFile("/tmp/photo.png"), QUrl("https://example.org/") });
		QApplication::clipboard()->setMimeData(one);
		QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
		QCOMPARE(host.files, QStringList{ "/tmp/photo.png" });
		QCOMPARE(host.types.back(), PrepareDocument);
		QVERIFY(field.lastText().isEmpty());

		auto two = new QMimeData();
		two->setUrls({ QUrl::fromLocalFile("/tmp/a"), QUrl::fromLocalFile("/tmp/b") });
		QApplication::clipboard()->setMimeData(two);
		QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
		// Two local files are not sent from a paste: the count stays at 1, and their addresses do
		// not end up in the text either.
		QCOMPARE(host.files.size(), 1);
		QVERIFY(field.lastText().isEmpty());

		auto image = new QMimeData();
		QImage picture(4, 4, QImage::Format_ARGB32);
		picture.fill(Qt::red);
		image->setImageData(picture);
		image->setText("caption");
		QApplication::clipboard()->setMimeData(image);
		QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
		QCOMPARE(host.images.size(), 1);
		// The image takes precedence over the text that comes with it. The text travels to the
		// host with the picture and is not inserted in the field.
		QCOMPARE(host.imageTexts, QStringList{ "caption" });
		QCOMPARE(host.types.back(), PreparePhoto);
		QVERIFY(field.lastText().isEmpty());

		paste(&field, "https://example.org/");
		// A web address pasted as text has no local file behind it and is inserted like any other
		// text.
		QCOMPARE(field.lastText(), QString("https://example.org/"));
	}

	void sendableText_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("sendable");
		QTest::newRow("empty") << "" << false;
		QTest::newRow("blanks") << " \n \t " << false;
		// A line separator and a direction mark paint nothing, so a text made of them counts as
		// empty although its length is 2.
		QTest::newRow("invisible") << QString(QChar(0x2028)) + QChar(0x202A) << false;
		QTest::newRow("one letter") << "  \n x" << true;
	}
	void sendableText() {
		QFETCH(QString, text);
		QFETCH(bool, sendable);
		ChatScreen host;
		MessageField field(nullptr, &host, st::taMsgField);
		field.setTextFast(text);
		QCOMPARE(field.hasSendText(), sendable);
	}

	void emojiInsertionNeedsAShownField() {
		ChatScreen host;
		QWidget window;
		// The field needs a parent here: show() on a field without one would open a window of its
		// own.
		MessageField field(&window, &host, st::taMsgField);
		const auto smile = emojiForCode(emojiPackCodePoint(0x1F600));
		field.hide();
		field.onEmojiInsert(smile);
		QVERIFY(field.lastText().isEmpty());
		// The window itself is not shown, so isVisible() stays false even now. What decides is
		// whether the field itself is hidden, which show() changes.
		field.show();
		field.onEmojiInsert(smile);
		QCOMPARE(field.lastText(), emojiToText(smile));
	}
};

QTEST_MAIN(TextAreaTest)
#include "tst_textarea.moc"
