// The fields of the dialog boxes driven with keys and the clipboard: the one-line text field, the
// growing text area, and the masked fields with their rules (password, port, user name, phone).
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "gui/inputs/inputfield.h"
#include "gui/inputs/maskedinput.h"
#include "inputs_test_support.h"
#include "lang/lang.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTextBlock>
#include <QtTest>

using namespace InputsTest;

namespace {

// Counts the calls of correctInput and leaves text and cursor alone, so that maskedKeys can see
// the correction run even after a key that changes nothing.
class CountingField : public MaskedInputField {
public:
	using MaskedInputField::MaskedInputField;
	int corrections = 0;

protected:
	void correctInput(const QString &wasText, int wasCursor, QString &nowText, int &nowCursor) override {
		++corrections;
	}
};

} // namespace

// Each test builds its own fields; shared are the widget layer started in initTestCase and the
// application clipboard. Most fields have no parent and are never shown, since keys are sent
// straight to the widget. Tests that depend on focus put the fields in a shown box and make it the
// active window, because Qt gives the keyboard focus only within the active window.
class BoxInputsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// The styles must be ready before a field is built from st::defaultInputField, and the
		// emoji table before an emoji can be looked up.
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
	}
	void cleanupTestCase() {
		GuiTest::stopWidgetLayer();
	}

	void fieldStaysOneLine_data() {
		QTest::addColumn<QString>("pasted");
		QTest::addColumn<QString>("text");
		QTest::newRow("line break") << "a\nb" << "a b";
		// Each break becomes one space, so the two breaks after "one" leave two spaces in a row.
		QTest::newRow("paragraphs") << "one\n\ntwo\nthree" << "one  two three";
		QTest::newRow("separators") << QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c" << "a b c";
	}
	void fieldStaysOneLine() {
		QFETCH(QString, pasted);
		QFETCH(QString, text);
		InputField field(nullptr, st::defaultInputField);
		field.resize(300, field.height());
		paste(field.editor(), pasted);
		QCOMPARE(field.lastText(), text);
		// The document itself must hold a single block; lastText alone would not show how the text
		// is stored.
		QCOMPARE(field.editor()->document()->blockCount(), 1);
	}

	void fieldKeys_data() {
		QTest::addColumn<int>("modifiers");
		QTest::addColumn<bool>("ctrlShift");
		QTest::newRow("alone") << int(Qt::NoModifier) << false;
		// The signal's bool is true only for Control and Shift together. The other combinations
		// submit as well, and none of them adds a line break.
		QTest::newRow("control shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
		QTest::newRow("control") << int(Qt::ControlModifier) << false;
		QTest::newRow("shift") << int(Qt::ShiftModifier) << false;
	}
	void fieldKeys() {
		QFETCH(int, modifiers);
		QFETCH(bool, ctrlShift);
		InputField field(nullptr, st::defaultInputField);
		QSignalSpy submitted(&field, &BoxTextInput::submitted);
		QTest::keyClicks(field.editor(), "ab");
		QTest::keyClick(field.editor(), Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
		QCOMPARE(submitted.count(), 1);
		// The first front() is the first emission, the second one its first argument.
		QCOMPARE(submitted.front().front().toBool(), ctrlShift);
		QCOMPARE(field.lastText(), QString("ab"));
	}

	void fieldNavigation() {
		QWidget box;
		InputField first(&box, st::defaultInputField);
		InputField second(&box, st::defaultInputField);
		first.resize(200, first.height());
		box.show();
		QApplication::setActiveWindow(&box);
		first.setFocus();
		QSignalSpy cancelled(&first, &BoxTextInput::cancelled);
		QVERIFY(!sendKey(first.editor(), Qt::Key_Escape)); // the box gets it too
		QCOMPARE(cancelled.count(), 1);
		// A false result goes with the keys the field leaves to the box: Escape, Control+Tab, and
		// Up and Down, which have no other line to go to.
		QVERIFY(!sendKey(first.editor(), Qt::Key_Tab, Qt::ControlModifier));
		QVERIFY(!sendKey(first.editor(), Qt::Key_Up));
		QVERIFY(!sendKey(first.editor(), Qt::Key_Down));

		QTest::keyClicks(first.editor(), "abc");
		// PageUp and PageDown jump to the ends of the text and count as used only when the cursor
		// moves: from 3 to 0 the first time, nowhere the second.
		QVERIFY(sendKey(first.editor(), Qt::Key_PageUp));
		QCOMPARE(first.editor()->textCursor().position(), 0);
		QVERIFY(!sendKey(first.editor(), Qt::Key_PageUp));
		QVERIFY(sendKey(first.editor(), Qt::Key_PageDown));
		QCOMPARE(first.editor()->textCursor().position(), 3);

		sendKey(first.editor(), Qt::Key_Tab);
		QVERIFY(second.hasFocus());
		// Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still
		// set.
		sendKey(second.editor(), Qt::Key_Backtab, Qt::ShiftModifier);
		QVERIFY(first.hasFocus());
	}

	void fieldLimits_data() {
		QTest::addColumn<QString>("before");
		QTest::addColumn<int>("limit");
		QTest::addColumn<QString>("pasted");
		QTest::addColumn<QString>("after");
		// "abc" takes 3 of the 5 characters, so only "de" of the pasted text fits.
		QTest::newRow("cut what does not fit") << "abc" << 5 << "defgh" << "abcde";
		// The limit is set below the length of the text already there: "abcdef" comes down to
		// "abc", and no room is left for the pasted "x".
		QTest::newRow("lowered limit cuts the text") << "abcdef" << 3 << "x" << "abc";
	}
	void fieldLimits() {
		QFETCH(QString, before);
		QFETCH(int, limit);
		QFETCH(QString, pasted);
		QFETCH(QString, after);
		InputField field(nullptr, st::defaultInputField, QString(), before);
		field.setMaxLength(limit);
		field.setFocus();
		paste(field.editor(), pasted);
		QCOMPARE(field.lastText(), after);
		// The cursor belongs after the kept text, not where the uncut paste would have ended.
		QCOMPARE(field.editor()->textCursor().position(), after.size());
	}

	void fieldEmojiAndCopy() {
		InputField field(nullptr, st::defaultInputField);
		const auto smile = fromCodePoints({ 0x1F600 });
		QTest::keyClicks(field.editor(), "a");
		commit(field.editor(), smile);
		// The document holds the emoji as a picture while lastText gives back its characters, so
		// both sides are checked.
		QCOMPARE(imageCount(field.editor()->document()), 1);
		QCOMPARE(field.lastText(), "a" + smile);
		// One undo must take away the emoji altogether. If swapping the characters for the picture
		// were a step of its own, this undo would leave the bare characters behind.
		field.editor()->undo();
		QCOMPARE(field.lastText(), QString("a"));
		QCOMPARE(imageCount(field.editor()->document()), 0);

		field.setText("x" + smile + "y");
		field.selectAll();
		// Qt stands a picture in plain text as U+FFFC, so the copy has to put the emoji's
		// characters back.
		field.editor()->copy();
		QCOMPARE(QApplication::clipboard()->text(), "x" + smile + "y");
	}

	void fieldTakesTextAsItStands() {
		InputField field(nullptr, st::defaultInputField);
		QSignalSpy changed(&field, &BoxTextInput::changed);
		// Markup must stay plain characters: tags and entity read back unchanged, and the img tag
		// makes no picture in the document.
		field.setText("<b>Team</b> &amp; <img src=\"file:///etc/passwd\">");
		QCOMPARE(field.lastText(), QString("<b>Team</b> &amp; <img src=\"file:///etc/passwd\">"));
		QCOMPARE(imageCount(field.editor()->document()), 0);
		// Setting the text by code is announced here, once per call; in a masked field setText
		// stays silent, see maskedKeys.
		QCOMPARE(changed.count(), 1);
		// Replacing the whole text reads back exactly the new text.
		field.setText("short");
		QCOMPARE(field.lastText(), QString("short"));
		QVERIFY(!field.canUndo() || field.lastText() == "short");
	}

	void fieldError() {
		QWidget box;
		InputField field(&box, st::defaultInputField);
		box.show();
		// showError is also to move the focus into the field, which works only in an active
		// window.
		QApplication::setActiveWindow(&box);
		QVERIFY(!field.look().error());
		field.showError();
		QVERIFY(field.look().error());
		QVERIFY(field.hasFocus());
		// The error mark lasts until the text changes; one typed letter is enough.
		QTest::keyClicks(field.editor(), "a");
		QVERIFY(!field.look().error());
	}

	void fieldPlaceholder() {
		// 200 wide letters do not fit into 200 pixels, so the placeholder is tested with a text
		// longer than the field.
		InputField field(nullptr, st::defaultInputField, QString(200, 'w'));
		field.resize(200, field.height());
		QVERIFY(field.look().placeholderVisible());
		QTest::keyClicks(field.editor(), "a");
		QVERIFY(!field.look().placeholderVisible());
		// Visible is the state aimed at and flips at once with the first letter; shifting tells
		// that the move towards it is still running.
		QVERIFY(field.look().placeholderShifting());
		QTest::keyClick(field.editor(), Qt::Key_Backspace);
		QVERIFY(field.look().placeholderVisible());
	}

	void areaGrowsAndShrinks() {
		// Works on a copy of the style, so the limits of 40 and 144 hold for this area alone. The
		// variable may share the namespace's name because a name before :: is looked up only among
		// namespaces and types.
		auto st = st::newGroupDescription;
		st.heightMin = 40;
		st.heightMax = 144;
		InputArea area(nullptr, st);
		area.resize(200, area.height());
		QCOMPARE(area.height(), 40);
		QSignalSpy resized(&area, &InputArea::resized);
		// Gets one entry per height, the starting one included, so size() - 1 is the number of
		// resized signals due. With heights 40, 80, 120 and 144 that would be 3, and shrinking
		// back to 40 adds the fourth, which equals the size.
		auto heights = QList<int>{ area.height() };
		for (auto i = 0; i != 12; ++i) {
			QTest::keyClicks(area.editor(), "line");
			// Shift+Return breaks the line; Return alone would submit.
			QTest::keyClick(area.editor(), Qt::Key_Return, Qt::ShiftModifier);
			if (area.height() != heights.back()) {
				heights.push_back(area.height());
			}
		}
		QCOMPARE(area.height(), 144);
		QCOMPARE(resized.count(), heights.size() - 1);
		// Three entries or more mean at least two growing steps, not one jump to the maximum.
		QVERIFY(heights.size() > 2);
		area.editor()->selectAll();
		QTest::keyClick(area.editor(), Qt::Key_Delete);
		QCOMPARE(area.height(), 40);
		QCOMPARE(resized.count(), heights.size());
	}

	void areaKeys() {
		InputArea area(nullptr, st::newGroupDescription);
		area.resize(200, area.height());
		QSignalSpy submitted(&area, &BoxTextInput::submitted);
		QTest::keyClicks(area.editor(), "a");
		QTest::keyClick(area.editor(), Qt::Key_Return);
		QTest::keyClick(area.editor(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
		// Return alone and Control+Shift+Return submit and leave the text as it is. Control or
		// Shift by itself breaks the line instead.
		QCOMPARE(submitted.count(), 2);
		QCOMPARE(submitted[1].front().toBool(), true);
		QTest::keyClick(area.editor(), Qt::Key_Return, Qt::ControlModifier);
		QTest::keyClicks(area.editor(), "b");
		QTest::keyClick(area.editor(), Qt::Key_Return, Qt::ShiftModifier);
		QTest::keyClicks(area.editor(), "c");
		QCOMPARE(area.lastText(), QString("a\nb\nc"));
		// Two breaks but only two blocks: one of the breaks stays a line separator inside its
		// block. lastText reports both alike as "\n".
		QCOMPARE(area.editor()->document()->blockCount(), 2);

		area.editor()->moveCursor(QTextCursor::Start);
		area.editor()->moveCursor(QTextCursor::Right);
		// On the first line Up takes the cursor from 1 to the start and is used up. At 0 it has
		// nowhere to go and is let through.
		QVERIFY(sendKey(area.editor(), Qt::Key_Up));
		QCOMPARE(area.editor()->textCursor().position(), 0);
		QVERIFY(!sendKey(area.editor(), Qt::Key_Up));
	}

	void areaLimitAndFixedHeight() {
		InputArea area(nullptr, st::newGroupDescription);
		area.setMaxLength(120);
		paste(area.editor(), QString(200, 'z'));
		QCOMPARE(area.lastText(), QString(120, 'z'));

		auto st = st::newGroupDescription;
		// A maximum of -1 turns growing off, so seven lines leave the height as it was.
		st.heightMax = -1;
		InputArea fixed(nullptr, st);
		const auto height = fixed.height();
		paste(fixed.editor(), "1\n2\n3\n4\n5\n6\n7");
		QCOMPARE(fixed.height(), height);
	}

	void maskedKeys() {
		QWidget box;
		CountingField field(&box, st::defaultInputField, "Name");
		box.show();
		QApplication::setActiveWindow(&box);
		QSignalSpy changed(&field, &MaskedInputField::changed);
		QSignalSpy submitted(&field, &MaskedInputField::submitted);
		QSignalSpy cancelled(&field, &MaskedInputField::cancelled);
		QTest::keyClicks(&field, "ab");
		QCOMPARE(field.lastText(), QString("ab"));
		QCOMPARE(changed.count(), 2);
		// typing "ab" has already run corrections, so only the difference made by the next key
		// counts.
		const auto before = field.corrections;
		QTest::keyClick(&field, Qt::Key_Delete); // changes neither text nor cursor
		// Delete at the end of the text still runs the correction once, but must not emit changed.
		QCOMPARE(field.corrections, before + 1);
		QCOMPARE(changed.count(), 2);
		QVERIFY(!sendKey(&field, Qt::Key_Escape));
		QCOMPARE(cancelled.count(), 1);
		// Meta with Shift counts like Control with Shift. On macOS Qt reports the Control key as
		// Meta and the Command key as Control.
		QTest::keyClick(&field, Qt::Key_Return, Qt::MetaModifier | Qt::ShiftModifier);
		QTest::keyClick(&field, Qt::Key_Return, Qt::ControlModifier);
		QCOMPARE(submitted[0].front().toBool(), true);
		QCOMPARE(submitted[1].front().toBool(), false);

		field.showError();
		QVERIFY(field.look().error());
		// Losing the focus keeps the error mark; a new text clears it. The changed count stays at
		// 2, so setText on a masked field emits nothing.
		field.clearFocus();
		QVERIFY(field.look().error());
		field.setText("new");
		QVERIFY(!field.look().error());
		QCOMPARE(changed.count(), 2);
		QCOMPARE(field.lastText(), QString("new"));
	}

	void passwordField() {
		PasswordField field(nullptr, st::defaultInputField);
		QCOMPARE(field.echoMode(), QLineEdit::Password);
		// Hiding the characters is not enough by itself: an input method could still show what is
		// being composed.
		QVERIFY(!field.testAttribute(Qt::WA_InputMethodEnabled));
	}

	void port_data() {
		QTest::addColumn<QString>("before");
		QTest::addColumn<int>("cursor");
		QTest::addColumn<QString>("pasted");
		QTest::addColumn<QString>("after");
		QTest::addColumn<int>("afterCursor");
		QTest::newRow("letter") << "80" << 1 << "a" << "80" << 1;
		// Only the letter is dropped; the digits on both sides of it join up.
		QTest::newRow("mixed paste") << "" << 0 << "80a80" << "8080" << 4;
		// Zero is no port, so a text worth 0 is emptied. "080" is worth 80 and keeps its digits as
		// they were entered.
		QTest::newRow("zero") << "" << 0 << "0" << "" << 0;
		QTest::newRow("zeros") << "" << 0 << "00" << "" << 0;
		QTest::newRow("leading zero stays") << "" << 0 << "080" << "080" << 3;
		// A 1 at position 3 would give 655135, above 65535, so both the old text and the old
		// cursor come back.
		QTest::newRow("past the top") << "65535" << 3 << "1" << "65535" << 3;
		// A 1 followed by twenty nines fits no 64-bit integer. It must be refused like other
		// values that are too large, not wrap round to a small one.
		QTest::newRow("huge") << "1" << 1 << "99999999999999999999" << "1" << 1;
	}
	void port() {
		QFETCH(QString, before);
		QFETCH(int, cursor);
		QFETCH(QString, pasted);
		QFETCH(QString, after);
		QFETCH(int, afterCursor);
		PortInput field(nullptr, st::defaultInputField, QString(), before);
		field.setCursorPosition(cursor);
		paste(&field, pasted);
		QCOMPARE(field.lastText(), after);
		// lastText is the field's own record and text() what the line edit shows; after a
		// correction the two must agree.
		QCOMPARE(field.text(), after);
		QCOMPARE(field.cursorPosition(), afterCursor);
	}

	void portStartValues() {
		// A value given to the constructor has to pass the rules too. One that fails leaves the
		// field empty, as there is no earlier text to return to.
		for (const auto &[value, kept] : std::initializer_list<std::pair<const char *, bool>>{
				{ "70000", false }, { "0", false }, { "abc", false }, { "443", true } }) {
			PortInput field(nullptr, st::defaultInputField, QString(), value);
			QCOMPARE(field.text(), kept ? QString(value) : QString());
		}
	}

	void username_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("after");
		QTest::newRow("spaces at the ends") << "  ann " << "ann";
		QTest::newRow("inner spaces stay") << "a b" << "a b";
		QTest::newRow("long") << QString(40, 'n') << QString(32, 'n');
		// A leading @ does not count towards the 32 characters, so 33 remain.
		QTest::newRow("long with at") << "@" + QString(40, 'n') << "@" + QString(32, 'n');
		// The text has 34 characters. Cutting at 32 leaves the 31 letters and one space, which
		// trimming then removes; trimming before the cut would leave that space in.
		QTest::newRow("cut then trimmed") << QString(31, 'n') + "  x" << QString(31, 'n');
	}
	void username() {
		QFETCH(QString, typed);
		QFETCH(QString, after);
		UsernameInput field(nullptr, st::defaultInputField, QString(), QString(), false);
		paste(&field, typed);
		QCOMPARE(field.lastText(), after);
		QVERIFY(field.cursorPosition() <= after.size());
	}

	void usernameCursorAndLink() {
		UsernameInput field(nullptr, st::defaultInputField, "name", QString(), false);
		QTest::keyClicks(&field, "  ");
		// Each typed space is removed again, and the cursor must not move on as if it had stayed.
		QCOMPARE(field.cursorPosition(), 0);
		QTest::keyClicks(&field, "ann");
		QCOMPARE(field.lastText(), QString("ann"));

		// The host is static and so shared by the fields. It is reset right after this field is
		// built, to keep it from later ones; the check below therefore also shows that the field
		// kept what it needs from its construction.
		UsernameInput::setLinkHost("chat.example.org");
		UsernameInput link(nullptr, st::defaultInputField, "name", QString(), true);
		UsernameInput::setLinkHost(QString());
		QVERIFY(link.textRect().left() > field.textRect().left() + 40);
	}

	void phone_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("after");
		QTest::newRow("nothing") << "" << "";
		QTest::newRow("lone plus") << "+" << "+";
		QTest::newRow("letters") << "abc" << "";
		QTest::newRow("code alone") << "86" << "+86";
		// After the code 86 the digits fall into groups of 3, 4 and 4.
		QTest::newRow("groups") << "8613812345678" << "+86 138 1234 5678";
		// The dash comes after 2 of the 3 digits of the first group and is dropped.
		QTest::newRow("separator inside a group") << "86 13-8" << "+86 138";
		// Here the group 138 is complete, so the dash stays and no space is added.
		QTest::newRow("separator at a boundary") << "86 138-1" << "+86 138-1";
		// 2 digits of code and 21 more make 23, and the last is dropped. The 20 left after the
		// code fill 3, 4 and 4, and the other 9 follow without further grouping.
		QTest::newRow("23rd digit") << "+86" + QString(21, '1') << "+86 111 1111 1111 111111111";
		QTest::newRow("trailing spaces") << "86 138  " << "+86 138";
		// No grouping is applied here, and the separators stay as typed.
		QTest::newRow("unknown code") << "+999 12-34" << "+999 12-34";
	}
	void phone() {
		QFETCH(QString, typed);
		QFETCH(QString, after);
		PhoneInput field(nullptr, st::defaultInputField, "ignored");
		QCOMPARE(field.look().placeholderVisible(), true);
		paste(&field, typed);
		QCOMPARE(field.lastText(), after);
		// Checked only where the result has no groups; there the cursor belongs at the very end,
		// after the added plus.
		if (!after.isEmpty() && !after.contains(' ')) {
			QCOMPARE(field.cursorPosition(), after.size());
		}
		// Counts digits alone, since spaces and dashes do not use up the limit of 22.
		auto digits = 0;
		for (const auto ch : field.lastText()) {
			digits += ch.isDigit() ? 1 : 0;
		}
		QVERIFY(digits <= 22);
	}

	void phoneTypedDigitByDigit() {
		PhoneInput field(nullptr, st::defaultInputField);
		// The text is formatted anew as digits arrive, so the cursor has to move past the added
		// plus and spaces. If it lagged behind, the next digit would land inside the number.
		QTest::keyClicks(&field, "86");
		QCOMPARE(field.lastText(), QString("+86"));
		QTest::keyClicks(&field, "1381");
		QCOMPARE(field.lastText(), QString("+86 138 1"));
		QCOMPARE(field.cursorPosition(), field.text().size());
		QTest::keyClicks(&field, "abc");
		QCOMPARE(field.lastText(), QString("+86 138 1"));
		field.clearText();
		QCOMPARE(field.lastText(), QString());
		// A lone plus must survive as the start of a number, yet Backspace must be able to remove
		// it without the formatting putting it back.
		QTest::keyClicks(&field, "+");
		QCOMPARE(field.lastText(), QString("+"));
		QTest::keyClick(&field, Qt::Key_Backspace);
		QCOMPARE(field.lastText(), QString());
	}

	void phoneFocusSelectsNothing() {
		QWidget box;
		PhoneInput field(&box, st::defaultInputField, QString(), "+86 138 1234 5678");
		QLineEdit other(&box);
		box.show();
		QApplication::setActiveWindow(&box);
		// Takes the focus first, so that the phone field really gains it below, with its cursor
		// already placed at 5.
		other.setFocus();
		field.setCursorPosition(5);
		field.setFocus(Qt::OtherFocusReason);
		QVERIFY(!field.hasSelectedText());
		QCOMPARE(field.cursorPosition(), 5);
		// The next digit goes in where the cursor is, nothing is replaced.
		QTest::keyClicks(&field, "9");
		// The number starts with 2 + 11 = 13 digits, and the new one makes 14. Counting digits
		// leaves the grouping out of the check.
		QCOMPARE(field.lastText().count(QRegularExpression("\\d")), 14);
	}
};

QTEST_MAIN(BoxInputsTest)
#include "tst_boxinputs.moc"
