// The single-line fields of the login forms driven with keys, the clipboard and the mouse: the flat
// input and its password form, the calling-code and phone-part fields, the country and the
// enterprise server fields.
#include "core/settings.h"
#include "gui/animation.h"
#include "gui/inputs/country_list.h"
#include "gui/inputs/country_table.h"
#include "gui/inputs/countryinput.h"
#include "gui/inputs/flatinput.h"
#include "gui/guihost.h"
#include "inputs_test_support.h"
#include "lang/lang.h"
#include "style/style.h"
#include "guitestsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

// Lets a QVariant hold the pointer, which QSignalSpy needs to record a signal argument of this
// type.
Q_DECLARE_METATYPE(QKeyEvent *)

using namespace InputsTest;

namespace {

// Counts how often the field runs its correction hook. The override leaves nowText alone, so the
// text stays as typed.
class CountingInput : public FlatInput {
public:
	using FlatInput::FlatInput;
	int corrections = 0;

protected:
	void correctInput(const QString &wasText, QString &nowText) override {
		++corrections;
	}
};

// The enterprise server search of the login screens, as far as the field sees it.
class ServerBox : public QWidget {
	Q_OBJECT

signals:
	// The test emits these two itself, playing the part of the search box.
	void eServerSearching();
	void eServerSelected();
};

// Stands in for the window and records what the fields ask of it. It does not own the boxes it is
// shown: a pointer stays in the list after its box is gone, so the test that opens a box also
// deletes it.
class Host : public GuiHost {
public:
	void showBox(QWidget *box) override {
		shown.push_back(box);
	}
	void hideBox() override {
		++hides;
	}
	QWidget *createEnterpriseBox() override {
		return new ServerBox();
	}
	QString enterpriseName() override {
		return name;
	}

	QList<QWidget *> shown;
	int hides = 0;
	QString name;
};

// Runs the event loop until the animation ends, for at most two seconds. On a timeout the test is
// marked as failed, but the macro returns only from this function and the caller goes on.
void waitForAnimation(Animated *object) {
	QTRY_VERIFY_WITH_TIMEOUT(!object->isRunning(), 2000);
}

} // namespace

// The tests share one host and the process-wide lastChosenIso(), so a test either compares with a
// count taken at its start or relies on no earlier test having touched that state.
class FlatInputsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		// The host is a member and is registered by address, so cleanupTestCase takes it out again
		// before this object is destroyed.
		setGuiHost(&_host);
		qRegisterMetaType<QKeyEvent *>();
	}
	void cleanupTestCase() {
		setGuiHost(nullptr);
		GuiTest::stopWidgetLayer();
	}

	void keysAndSignals() {
		CountingInput input(nullptr, st::inpIntroPhone, "Name");
		QSignalSpy changed(&input, &FlatInput::changed);
		QSignalSpy submitted(&input, &FlatInput::submitted);
		QSignalSpy cancelled(&input, &FlatInput::cancelled);
		QTest::keyClicks(&input, "ab");
		QCOMPARE(input.lastText(), QString("ab"));
		// One signal for each typed character.
		QCOMPARE(changed.count(), 2);
		// A key that changes no text still runs the correction, and changes nothing.
		const auto before = input.corrections;
		// The cursor stands at the end of the text, so Delete has nothing to remove.
		QTest::keyClick(&input, Qt::Key_Delete);
		QCOMPARE(input.corrections, before + 1);
		QCOMPARE(changed.count(), 2);

		QTest::keyClick(&input, Qt::Key_Return);
		QTest::keyClick(&input, Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier);
		QTest::keyClick(&input, Qt::Key_Return, Qt::MetaModifier | Qt::ShiftModifier);
		QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
		// Every one of these keys submits. The flag is true only where Control or Meta is held
		// together with Shift; Shift alone gives false, like the plain key.
		QCOMPARE(submitted.size(), 4);
		QCOMPARE(submitted[0].front().toBool(), false);
		QCOMPARE(submitted[1].front().toBool(), true);
		QCOMPARE(submitted[2].front().toBool(), true);
		QCOMPARE(submitted[3].front().toBool(), false);
		QTest::keyClick(&input, Qt::Key_Escape);
		QCOMPARE(cancelled.count(), 1);

		input.setIgnoreUpDown(true);
		// Built by hand because the accepted flag has to be read afterwards, which keyClick does
		// not allow. An event left unaccepted can go on to the parent widget.
		QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
		QApplication::sendEvent(&input, &up);
		QVERIFY(!up.isAccepted());
	}

	void placeholderSlidesAndFades() {
		FlatInput empty(nullptr, st::inpIntroPhone, "Phone");
		FlatInput filled(nullptr, st::inpIntroPhone, "Phone", "x");
		QVERIFY(!empty.isRunning());
		// The first character sends the placeholder away and removing the last one brings it back,
		// and both moves are animated.
		QTest::keyClicks(&empty, "1");
		QVERIFY(empty.isRunning());
		waitForAnimation(&empty);
		QTest::keyClick(&empty, Qt::Key_Backspace);
		QVERIFY(empty.isRunning());
		waitForAnimation(&empty);

		// Text set from code leaves the placeholder until it is asked to follow.
		empty.setPlaceholderInstant(true);
		empty.setText("12");
		QCOMPARE(empty.lastText(), QString("12"));
		// With the instant mode on, the placeholder takes its new state at once and no animation
		// starts.
		empty.updatePlaceholder();
		QVERIFY(!empty.isRunning());
	}

	void errorFlashRunsTwice() {
		// Declared before the field so that it is destroyed after it. In the other order the
		// window would delete a child that lives on the stack.
		QWidget window;
		FlatInput input(&window, st::inpIntroPhone);
		window.show();
		input.showError();
		QVERIFY(input.isRunning());
		waitForAnimation(&input);
	}

	void passwordField() {
		PasswordFlatInput input(nullptr, st::passcodeInput);
		QCOMPARE(input.echoMode(), QLineEdit::Password);
		QVERIFY(!input.testAttribute(Qt::WA_InputMethodEnabled));
		QTest::keyClicks(&input, "secret");
		// With nothing selected Copy and Cut would be disabled anyway, so the selection makes the
		// check tell something about the password form.
		input.selectAll();
		const auto menu = input.createStandardContextMenu();
		for (const auto action : menu->actions()) {
			if (action->text().contains("Copy") || action->text().contains("Cut")) {
				QVERIFY(!action->isEnabled());
			}
		}
		// createStandardContextMenu hands the menu over to the caller.
		delete menu;
		input.copy();
		QVERIFY(QApplication::clipboard()->text() != "secret");
	}

	// Each row picks a calling code, pastes a text and gives the text that must remain. The code
	// decides the grouping: 7 gives 3-3-2-2 digits, 86 gives 3-4-4 and 1 gives 3-3-4, each group
	// after a space.
	void phonePart_data() {
		QTest::addColumn<QString>("code");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("text");
		QTest::newRow("7") << "7" << "9161234567" << " 916 123 45 67";
		QTest::newRow("86") << "86" << "13812345678" << " 138 1234 5678";
		QTest::newRow("1") << "1" << "2125550100" << " 212 555 0100";
		// A separator typed where a group begins takes the place of the inserted space: the
		// brackets and the dash stay, and the typed space after the closing bracket goes.
		QTest::newRow("1, separators at boundaries") << "1" << "(212) 555-0100" << "(212)555-0100";
		// Eighteen digits are kept. Ten fill the groups 3-3-4 and the other eight follow as one
		// unbroken tail.
		QTest::newRow("1, twenty ones") << "1" << QString(20, '1') << " 111 111 1111 11111111";
		// 999 has no grouping, so no spaces are inserted, but the limit of eighteen digits still
		// holds.
		QTest::newRow("none, twenty digits") << "999" << "12345678901234567890" << "123456789012345678";
		QTest::newRow("letters and plus vanish") << "7" << "+9a16" << " 916";
		// Without a grouping a leading space survives, while the spaces after the last digit are
		// dropped.
		QTest::newRow("trailing spaces") << "999" << " 12  " << " 12";
	}
	void phonePart() {
		QFETCH(QString, code);
		QFETCH(QString, typed);
		QFETCH(QString, text);
		PhonePartInput input(nullptr, st::inpIntroPhone);
		// The code comes first because the pasted digits are grouped by the pattern it selects.
		input.onChooseCode(code);
		paste(&input, typed);
		QCOMPARE(input.lastText(), text);
		QCOMPARE(input.text(), text);
	}

	void phonePartTypedAndSwitched() {
		PhonePartInput input(nullptr, st::inpIntroPhone);
		input.onChooseCode("7");
		QTest::keyClicks(&input, "9161234567");
		QCOMPARE(input.lastText(), QString(" 916 123 45 67"));
		// The inserted spaces must not leave the cursor behind, or the next digit would land
		// inside the number.
		QCOMPARE(input.cursorPosition(), input.text().size());
		// A new code regroups the digits already there, from 916 123 45 67 to 916 123 4567. The
		// unknown code 999 below has no pattern and leaves the text as it stands.
		input.onChooseCode("1");
		QCOMPARE(input.lastText(), QString(" 916 123 4567"));
		input.onChooseCode("999");
		QCOMPARE(input.lastText(), QString(" 916 123 4567"));

		QSignalSpy voidBackspace(&input, &PhonePartInput::voidBackspace);
		input.setText(QString());
		// Backspace in an empty field has nothing to erase here, so the field reports it and the
		// code field can take over.
		QTest::keyClick(&input, Qt::Key_Backspace);
		QCOMPARE(voidBackspace.count(), 1);

		input.onChooseCode("86");
		// Digits handed over by the code field are grouped like typed ones, and the cursor ends up
		// behind them.
		input.addedToNumber("13812345678");
		QCOMPARE(input.lastText(), QString(" 138 1234 5678"));
		QCOMPARE(input.cursorPosition(), input.text().size());
	}

	void callingCode() {
		ensureCountryLookups();
		CountryCodeInput code(nullptr, st::inpIntroCountryCode);
		QSignalSpy codes(&code, &CountryCodeInput::codeChanged);
		QSignalSpy added(&code, &CountryCodeInput::addedToNumber);
		QSignalSpy changed(&code, &FlatInput::changed);
		// The longest known code at the start, 86, stays in the field behind its plus. codeChanged
		// carries it without the plus, and the other eleven digits leave through addedToNumber.
		paste(&code, "+8613812345678");
		QCOMPARE(code.lastText(), QString("+86"));
		QCOMPARE(codes.back().front().toString(), QString("86"));
		QCOMPARE(added.back().front().toString(), QString("13812345678"));

		code.setText(QString());
		codes.clear();
		added.clear();
		QTest::keyClicks(&code, "86138");
		QCOMPARE(code.lastText(), QString("+86"));
		// Typed key by key, the last signal still carries all the digits beyond the code and not
		// just the latest one.
		QCOMPARE(added.back().front().toString(), QString("138"));

		// Any key on an empty field gives "+" and an empty code.
		code.setText(QString());
		codes.clear();
		changed.clear();
		QTest::keyClick(&code, Qt::Key_Left);
		QCOMPARE(code.text(), QString("+"));
		QCOMPARE(codes.back().front().toString(), QString());
		QCOMPARE(changed.count(), 1);

		codes.clear();
		changed.clear();
		// Setting a code from outside emits changed but not codeChanged, so whoever set it gets no
		// echo.
		code.codeSelected("7");
		QCOMPARE(code.text(), QString("+7"));
		QCOMPARE(codes.count(), 0);
		QCOMPARE(changed.count(), 1);
	}

	void codeAndPhoneWorkAsAPair() {
		ensureCountryLookups();
		CountryCodeInput code(nullptr, st::inpIntroCountryCode);
		PhonePartInput phone(nullptr, st::inpIntroPhone);
		// These three connections make the two fields act as one number: the code picks the
		// grouping, surplus digits move on to the phone part, and erasing moves back from it.
		connect(&code, &CountryCodeInput::codeChanged, &phone, &PhonePartInput::onChooseCode);
		connect(&code, &CountryCodeInput::addedToNumber, &phone, &PhonePartInput::addedToNumber);
		connect(&phone, &PhonePartInput::voidBackspace, &code, &CountryCodeInput::startErasing);
		paste(&code, "+8613812345678");
		QCOMPARE(phone.lastText(), QString(" 138 1234 5678"));
		phone.setText(QString());
		// The phone part is empty, so the key goes through voidBackspace to startErasing, which
		// removes the last digit of the code: +86 becomes +8.
		QTest::keyClick(&phone, Qt::Key_Backspace);
		QCOMPARE(code.lastText(), QString("+8"));
	}

	void countryField() {
		CountryInput country(nullptr, st::introCountry);
		QCOMPARE(country.displayedText(), QString(lang(lng_country_code)));
		QSignalSpy codes(&country, &CountryInput::codeChanged);
		// Taken first because the host's counter runs on through all the tests.
		const auto hides = _host.hides;
		QVERIFY(country.onChooseCountry("CN"));
		QCOMPARE(country.displayedText(), QString("China"));
		QCOMPARE(lastChosenIso(), QString("CN"));
		QCOMPARE(codes.back().front().toString(), QString("86"));
		// An unknown iso is refused: the shown country stays and no codeChanged follows. The box
		// is hidden all the same, which is why the counter rises by two.
		QVERIFY(!country.onChooseCountry("cn"));
		QCOMPARE(codes.count(), 1);
		QCOMPARE(country.displayedText(), QString("China"));
		QCOMPARE(_host.hides, hides + 2);

		// Choosing by code goes through the lookup by code, where US stands for the shared code 1.
		// It updates lastChosenIso() but emits no codeChanged, so the count is still 1 at the end
		// and a connected code field is not called back.
		country.onChooseCode("1");
		QCOMPARE(country.displayedText(), QString("USA"));
		QCOMPARE(lastChosenIso(), QString("US"));
		// An unknown code shows the error text and keeps the last chosen country; an empty code
		// goes back to the prompt.
		country.onChooseCode("999");
		QCOMPARE(country.displayedText(), QString(lang(lng_bad_country_code)));
		QCOMPARE(lastChosenIso(), QString("US"));
		country.onChooseCode(QString());
		QCOMPARE(country.displayedText(), QString(lang(lng_country_code)));
		QCOMPARE(codes.count(), 1);

		// At this width the name does not fit and is cut with an ellipsis character.
		country.resize(120, country.height());
		country.onChooseCountry("VC");
		QVERIFY(country.displayedText().endsWith(QChar(0x2026)));
	}

	// The country shows in the interface's language, in the field and in the selection box's list,
	// which finds it by either name.
	void countryNamesInTheInterfaceLanguage_data() {
		QTest::addColumn<bool>("chinese");
		QTest::addColumn<QString>("iso");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("search");
		QTest::newRow("English, China") << false << "CN" << "China" << "chin";
		QTest::newRow("English, USA") << false << "US" << "USA" << "usa";
		QTest::newRow("Chinese, China") << true << "CN" << QString::fromUtf8("中国") << QString::fromUtf8("中国");
		QTest::newRow("Chinese, USA") << true << "US" << QString::fromUtf8("美国") << QString::fromUtf8("美国");
		QTest::newRow("Chinese, found by English name") << true << "GB" << QString::fromUtf8("英国") << "united k";
	}
	void countryNamesInTheInterfaceLanguage() {
		QFETCH(bool, chinese);
		QFETCH(QString, iso);
		QFETCH(QString, name);
		QFETCH(QString, search);
		const GuiTest::ChineseTexts texts(chinese);
		// An error text ends the row here and is printed as the message.
		QVERIFY2(texts.errorText().isEmpty(), qPrintable(texts.errorText()));
		CountryInput country(nullptr, st::introCountry);
		QVERIFY(country.onChooseCountry(iso));
		QCOMPARE(country.displayedText(), name);
		const auto code = QString::fromLatin1(countriesByIso().value(iso)->code);
		// The way back by code works only for the row that the lookup holds for it. With a shared
		// code another country's name could appear.
		if (countriesByCode().value(code) == countriesByIso().value(iso)) {
			// Back to the prompt first, so that the name checked next must come from the code and
			// is not left over from onChooseCountry.
			country.onChooseCode(QString());
			country.onChooseCode(code);
			QCOMPARE(country.displayedText(), name);
		}

		// onChooseCountry has just stored this iso, which would put the row at the front of the
		// new list. Cleared, the front row is there because of the filter alone.
		lastChosenIso().clear();
		CountryList list;
		QVERIFY(list.applyFilter(search));
		QVERIFY(!list.shown().isEmpty());
		QCOMPARE(QString::fromLatin1(list.shown().front()->iso), iso);
		QCOMPARE(countryName(*list.shown().front()), name);
	}

	void enterpriseField() {
		// The field opens its box through the host, listens to the box's signals and reports on to
		// its own listeners. The steps below build on each other, as the signal counts run through
		// the whole test.
		EnterpriseInput server(nullptr, st::introCountry);
		QCOMPARE(server.displayedText(), QString(lang(lng_pexiserver_title)));
		QSignalSpy clicked(&server, &EnterpriseInput::clicked);
		QSignalSpy changed(&server, &EnterpriseInput::enterpriseChanged);
		QSignalSpy closed(&server, &EnterpriseInput::enterpriseBoxCloed);

		// Below the field proper nothing opens.
		QTest::mouseClick(&server, Qt::LeftButton, Qt::NoModifier, QPoint(5, server.height() - 2));
		QCOMPARE(clicked.count(), 0);
		// Relies on no earlier test having shown a box through the shared host.
		QVERIFY(_host.shown.isEmpty());

		// The right button opens the box as well.
		QTest::mouseClick(&server, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
		QCOMPARE(clicked.count(), 1);
		QCOMPARE(_host.shown.size(), 1);
		// Gives null if the shown widget is not the box made by createEnterpriseBox.
		const auto box = qobject_cast<ServerBox *>(_host.shown.front());
		QVERIFY(box);

		emit box->eServerSearching();
		QCOMPARE(server.displayedText(), QString(lang(lng_pexiserver_title)));
		// Set before the signal because the field asks the host for the name when a server is
		// selected. Markup in the name is shown as plain characters.
		_host.name = "<b>Example Corporation</b>";
		emit box->eServerSelected();
		QCOMPARE(server.displayedText(), QString("<b>Example Corporation</b>"));
		// Searching and selecting give two signals between them, although searching leaves the
		// title in place.
		QCOMPARE(changed.count(), 2);
		// Destroying the box is what the field reports as its closing.
		delete box;
		QCOMPARE(closed.count(), 1);
	}

private:
	Host _host;
};

// Widgets and the clipboard need a full QApplication.
QTEST_MAIN(FlatInputsTest)
#include "tst_flatinputs.moc"
