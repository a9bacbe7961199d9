// The login screens without a server: the host's moves between the steps, which step a session
// outcome reaches, the code field's correction, the rules of the reset, sign-up and change password
// forms, the form encoding of the application-server calls and the passcode box's lock-out.
#include "guitestsupport.h"
#include "testsupport.h"

#include "boxes/passcodebox.h"
#include "core/settings.h"
#include "gui/inputs/flatinput.h"
#include "gui/inputs/maskedinput.h"
#include "intro/intro.h"
#include "intro/introappserver.h"
#include "intro/introhost.h"
#include "intro/introcode.h"
#include "intro/introphone.h"
#include "intro/intropwdcheck.h"
#include "intro/intropwdreset.h"
#include "intro/introsignup.h"
#include "intro/introsteps.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "style/style.h"
#include "lang/lang.h"
#include "lang/langloader.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"
#include "xmpp/xmppkeypasscodechecker.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppserver.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

namespace {

class Host : public IntroHost {
public:
	QString resource() override {
		return QStringLiteral("desktop.lnx.test");
	}
};

// Until the slide under way has ended.
bool settle(IntroWidget &host) {
	return QTest::qWaitFor([&] { return !host.isSliding(); }, 5000);
}

} // namespace

class IntroStepsTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::TempDir _working;
	Host _host;

private slots:
	void initTestCase() {
		cSetWorkingDir(_working.path() + '/');
		QVERIFY(GuiTest::startWidgetLayer());
		setIntroHost(&_host);
	}
	void cleanupTestCase() {
		setIntroHost(nullptr);
		Local::finish();
		GuiTest::stopWidgetLayer();
	}

	// Back from the reset step lands on the account step, from the account step on the first page,
	// and at the first page nothing moves; keys are ignored while a slide runs.
	void movesBetweenSteps() {
		IntroWidget host(nullptr);
		host.resize(1000, 700);
		QCOMPARE(host.currentIndex(), 0);
		host.onIntroBack();
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 0);

		host.onIntroNext();
		QVERIFY(host.isSliding());
		QTest::keyClick(&host, Qt::Key_Escape);
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 1);
		QVERIFY(qobject_cast<IntroPhone*>(host.currentStage()));

		host.setPhone("13800000001");
		host.onIntroResetPwd();
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 5);
		QVERIFY(qobject_cast<IntroPwdReset*>(host.currentStage()));
		host.onIntroBack();
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 1);
		host.onIntroBack();
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 0);
	}

	// The first page's logo, title, slogan, welcome text and buttons do not overlap one another.
	void firstPageLeavesRoomAroundTheTitle_data() {
		QTest::addColumn<QSize>("size");
		QTest::newRow("default") << QSize(1000, 700);
		QTest::newRow("smallest") << QSize(st::wndMinWidth, st::wndMinHeight);
		QTest::newRow("large") << QSize(1600, 1100);
	}
	void firstPageLeavesRoomAroundTheTitle() {
		QFETCH(QSize, size);
		IntroWidget host(nullptr);
		host.resize(size);
		host.show();
		QVERIFY(QTest::qWaitForWindowExposed(&host));
		const auto steps = qobject_cast<IntroSteps*>(host.currentStage());
		QVERIFY(steps);
		// The round logo touching the title reads as overlapping it: its box is a little larger.
		const auto margin = QMargins(2, 2, 2, 2);
		QVector<QPair<QString, QRect>> boxes{ { "logo", steps->logoRect() + margin }, { "title", steps->titleRect() } };
		for (const auto label : steps->findChildren<FlatLabel*>()) {
			if (label->isVisible()) {
				boxes.append({ QStringLiteral("label"), label->geometry() });
			}
		}
		for (const auto button : steps->findChildren<FlatButton*>()) {
			if (button->isVisible()) {
				boxes.append({ button->text(), button->geometry() });
			}
		}
		QVERIFY(boxes.size() >= 6);
		QVERIFY(steps->logoRect().height() >= int(st::introLogoWidth) * 3 / 4);
		for (auto i = 0; i != boxes.size(); ++i) {
			for (auto j = i + 1; j != boxes.size(); ++j) {
				QVERIFY2(!boxes[i].second.intersects(boxes[j].second),
					qPrintable(boxes[i].first + " overlaps " + boxes[j].first));
			}
		}
	}

	// SIGN UP on the first page leads to the phone step, whose confirmed code leads on to the form;
	// back from the form is the phone step, back from there the first page. Every visit builds the
	// phone step afresh with the number typed so far.
	void signUpSteps() {
		IntroWidget host(nullptr);
		host.resize(1000, 700);
		host.setPhone("13800000009");
		host.onIntroSignup();
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 3);
		QPointer<IntroSignupRequest> request = qobject_cast<IntroSignupRequest*>(host.currentStage());
		QVERIFY(request);
		QCOMPARE(request->phoneField()->text().remove(' '), QString("13800000009"));
		// Submitting before any code was asked for says so, and sends nothing.
		request->codeField()->setFocus();
		request->onSubmitPhoneCode();
		QCOMPARE(request->error(), Xmpp::server()->xmppHost.isEmpty()
			? QString(lang(lng_bad_enterprise)) : QString(lang(lng_get_verifycode)));
		host.onIntroNext();
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 4);
		QVERIFY(qobject_cast<IntroSignup*>(host.currentStage()));
		host.onIntroBack();
		QVERIFY(settle(host));
		QCOMPARE(host.currentStage(), request.data());
		host.onIntroBack();
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 0);
		host.onIntroSignup();
		QVERIFY(settle(host));
		QTRY_VERIFY(request.isNull());
		QVERIFY(qobject_cast<IntroSignupRequest*>(host.currentStage()));
	}

	// The sign-up form's heading (the phone number) and the line under it stand apart and above the
	// photo row, in either language, and the line asks for no photo, which cannot be chosen.
	void signUpFormHeading_data() {
		QTest::addColumn<QString>("file");
		QTest::addColumn<QString>("cover");
		QTest::addColumn<QString>("photo");
		QTest::newRow("English") << ":/langs/lang_en.strings" << ":/langs/lang_en_cover.strings" << "photo";
		QTest::newRow("Chinese") << ":/langs/lang_zh.strings" << ":/langs/lang_zh_cover.strings" << "头像";
	}
	void signUpFormHeading() {
		QFETCH(QString, file);
		QFETCH(QString, cover);
		QFETCH(QString, photo);
		const auto english = qScopeGuard([] {
			LangFileLoader(QStringLiteral(":/langs/lang_en.strings"), LangKeyRequest(),
				QStringLiteral(":/langs/lang_en_cover.strings"));
		});
		const LangFileLoader language(file, LangKeyRequest(), cover);
		QVERIFY(language.errorText().isEmpty());

		IntroWidget host(nullptr);
		host.resize(1000, 700);
		host.setPhone("13800000009");
		host.onIntroSignup();
		QVERIFY(settle(host));
		host.onIntroNext();
		QVERIFY(settle(host));
		const auto form = qobject_cast<IntroSignup*>(host.currentStage());
		QVERIFY(form);
		host.show();
		QVERIFY(QTest::qWaitForWindowExposed(&host));
		const auto picture = form->grab().toImage();
		QVERIFY(picture.save(QDir::current().filePath(QStringLiteral("intro_signup_form_%1.png")
			.arg(QTest::currentDataTag()))));
		// The rows holding ink between the top and the photo row, in the text's column.
		const auto width = st::introSignupTextSize.width();
		const auto left = (form->width() - width) / 2;
		const auto photoTop = int(st::introTextTop) + st::introSignupTextSize.height() + int(st::introSignupSkip);
		const auto background = picture.pixel(left, photoTop - 1);
		QVector<int> inked;
		for (auto y = 0; y < photoTop; ++y) {
			for (auto x = left; x < left + width; ++x) {
				if (picture.pixel(x, y) != background) {
					inked.push_back(y);
					break;
				}
			}
		}
		QVERIFY(!inked.isEmpty());
		// Two bands of ink: the number, then the line, with a blank row between.
		auto bands = 1;
		for (auto i = 1; i < inked.size(); ++i) {
			bands += (inked[i] > inked[i - 1] + 1) ? 1 : 0;
		}
		QCOMPARE(bands, 2);
		QVERIFY(inked.back() < photoTop - 1);
		QVERIFY(!lang(lng_signup_desc).contains(photo, Qt::CaseInsensitive));

		// The photo's place is round: its corners are the form's background.
		const auto photoLeft = (form->width() - int(st::btnIntroNext.width)) / 2;
		const auto side = int(st::introPhotoSize);
		for (const auto corner : { QPoint(photoLeft + 12, photoTop + 2), QPoint(photoLeft + side - 13, photoTop + 2),
				QPoint(photoLeft + 2, photoTop + side - 13), QPoint(photoLeft + side - 3, photoTop + side - 13) }) {
			QCOMPARE(QColor(picture.pixel(corner)), QColor(background));
		}
		QVERIFY(QColor(picture.pixel(photoLeft + side / 2, photoTop + side / 2)) != QColor(background));
	}

	// The sign-up form's heading shows the number in the account step's groups, however it was typed.
	void signUpHeadingGroupsTheNumber_data() {
		QTest::addColumn<QString>("typed");
		QTest::newRow("digits") << "13800000088";
		QTest::newRow("grouped") << "138 0000 0088";
		QTest::newRow("grouped otherwise") << "1380 000 0088";
	}
	void signUpHeadingGroupsTheNumber() {
		QFETCH(QString, typed);
		QCOMPARE(IntroSignup::shownPhone(typed), QStringLiteral("138 0000 0088"));
	}

	// Each pass from the account step builds a fresh step of the chosen way; switching the way at
	// the second position replaces the step in place.
	void loginStepFollowsTheWay() {
		IntroWidget host(nullptr, true);
		host.resize(1000, 700);
		QCOMPARE(host.currentIndex(), 1);
		host.onIntroNext();
		QVERIFY(settle(host));
		QPointer<IntroStage> password = host.currentStage();
		QVERIFY(qobject_cast<IntroPwdCheck*>(password.data()));

		emit host.loginTypeChanged(IntroWidget::VerificationCodeLogin);
		host.onIntroCodeOrPexiidLogin();
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 2);
		QVERIFY(qobject_cast<IntroCode*>(host.currentStage()));
		QTRY_VERIFY(password.isNull());

		// Sign-up and reset log in with the password step whatever way was chosen.
		host.onIntroPwd();
		QVERIFY(settle(host));
		QCOMPARE(host.currentIndex(), 1);
		QCOMPARE(host.loginType(), IntroWidget::PasswordLogin);
	}

	// A session outcome reaches only the step whose login it is: a refusal shows on the account
	// step that started it, the lost connection after it changes nothing, and a hidden password
	// step stays untouched.
	void outcomeReachesTheStepThatAsked() {
		// Nobody listens there: the login the step starts is refused.
		Xmpp::server()->xmppHost = "127.0.0.1";
		Xmpp::server()->xmppPort = TestSupport::freeLoopbackPort();
		IntroWidget host(nullptr, true);
		host.resize(1000, 700);
		host.onIntroNext();
		QVERIFY(settle(host));
		const auto hidden = qobject_cast<IntroPwdCheck*>(host.currentStage());
		QVERIFY(hidden);
		host.onIntroBack();
		QVERIFY(settle(host));
		const auto phone = qobject_cast<IntroPhone*>(host.currentStage());
		QVERIFY(phone);

		const auto manager = Xmpp::xmppManager();
		emit manager->loginFailed(Xmpp::AuthFailBadCredentials, QString());
		QVERIFY(phone->error().isEmpty()); // nobody asked

		QTest::keyClicks(phone->phoneField(), "1001");
		QTest::keyClicks(phone->passwordField(), "secret");
		phone->passwordField()->setFocus();
		phone->onSubmitPwd(false);
		QVERIFY(!phone->passwordField()->isEnabled());
		// The refusal, then the lost connection, before the event loop runs again.
		emit manager->loginFailed(Xmpp::AuthFailBadCredentials, QString());
		QCOMPARE(phone->error(), lang(lng_bad_password));
		emit manager->loginFailed(Xmpp::AuthFailConnectionLost, QString());
		QCOMPARE(phone->error(), lang(lng_bad_password));
		QVERIFY(phone->passwordField()->isEnabled());
		QVERIFY(hidden->error().isEmpty());
		manager->logout(true);
		Xmpp::server()->xmppHost.clear();
	}

	// The code step says that a code was sent only once the server took the request, and the
	// reset link with an empty account field says what it needs.
	void stepsSayOnlyWhatHappened() {
		Xmpp::server()->xmppHost = "127.0.0.1";
		Xmpp::server()->appSrvHost = "127.0.0.1";
		Xmpp::server()->appSrvHttpPort = TestSupport::freeLoopbackPort();
		IntroWidget host(nullptr);
		host.resize(1000, 700);
		host.onIntroNext();
		QVERIFY(settle(host));
		const auto phone = qobject_cast<IntroPhone*>(host.currentStage());
		QVERIFY(phone);
		phone->phoneField()->clear(); // an earlier case kept an account
		emit phone->resetLink()->clicked();
		QCOMPARE(phone->error(), lang(lng_intro_login_empty_phone));
		QVERIFY(phone->phoneField()->hasFocus() || !host.isActiveWindow());
		QCOMPARE(host.currentIndex(), 1);

		emit host.loginTypeChanged(IntroWidget::VerificationCodeLogin);
		host.onIntroNext();
		QVERIFY(settle(host));
		const auto code = qobject_cast<IntroCode*>(host.currentStage());
		QVERIFY(code);
		host.show();
		QVERIFY(QTest::qWaitForWindowExposed(&host));
		QVERIFY(code->hintLabel()->isHidden());
		QVERIFY(host.grab().save(QDir::current().filePath("intro_code_step_unsent.png")));
		QTest::keyClicks(code->phoneField(), "13800000002");
		code->onGetCode();
		emit Xmpp::xmppManager()->desktopLoginRequest(0, QStringLiteral("session-1"));
		QVERIFY(code->hintLabel()->isVisible());
		QVERIFY(host.grab().save(QDir::current().filePath("intro_code_step_sent.png")));
		Xmpp::server()->xmppHost.clear();
		Xmpp::server()->appSrvHost.clear();
	}

	void codeCorrection_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<int>("cursor");
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("newCursor");
		QTest::addColumn<bool>("complete");
		QTest::newRow("letter in the middle") << "12a34" << 3 << "1234" << 2 << false;
		QTest::newRow("pasted with noise") << "ab-1 2 3-4 5 6789" << 17 << "12345" << 5 << true;
		QTest::newRow("cursor among kept digits") << "ab-1 2 3-4 5 6789" << 6 << "12345" << 2 << true;
		QTest::newRow("too long") << "1234567" << 7 << "12345" << 5 << true;
		QTest::newRow("empty") << "" << 0 << "" << 0 << false;
		QTest::newRow("cursor at start") << "x9" << 0 << "9" << 0 << false;
		QTest::newRow("other digits") << "١٢٣" << 3 << "" << 0 << false;
	}

	void codeCorrection() {
		QFETCH(QString, typed);
		QFETCH(int, cursor);
		QFETCH(QString, text);
		QFETCH(int, newCursor);
		QFETCH(bool, complete);
		const auto corrected = CodeInput::correct(typed, cursor);
		QCOMPARE(corrected.text, text);
		QCOMPARE(corrected.cursor, newCursor);
		QCOMPARE(corrected.complete, complete);
	}

	// Typed into the field: only digits stay, and the fifth one completes the code.
	void codeFieldKeepsDigits() {
		CodeInput input(nullptr, st::inpIntroCode, "code");
		QSignalSpy entered(&input, &CodeInput::codeEntered);
		QTest::keyClicks(&input, "a1b2 c3-4");
		QCOMPARE(input.text(), QString("1234"));
		QCOMPARE(entered.count(), 0);
		QTest::keyClicks(&input, "56");
		QCOMPARE(input.text(), QString("12345"));
		QVERIFY(entered.count() >= 1);
	}

	void resetRules_data() {
		QTest::addColumn<bool>("sms");
		QTest::addColumn<QString>("code");
		QTest::addColumn<QString>("password");
		QTest::addColumn<QString>("confirm");
		QTest::addColumn<int>("text"); // -1: all rules pass
		QTest::addColumn<bool>("codeField");
		const auto ok = QStringLiteral("abcdefg1");
		QTest::newRow("passes") << true << "13579" << ok << ok << -1 << false;
		QTest::newRow("no code") << true << " " << ok << ok << int(lng_empty_verifycode) << true;
		QTest::newRow("no code needed without SMS") << false << "" << ok << ok << -1 << false;
		QTest::newRow("leading space") << true << "1" << " abcdefg1" << " abcdefg1"
			<< int(lng_intro_sign_up_error_invalidpassword) << false;
		QTest::newRow("space inside") << true << "1" << "abcd efg1" << "abcd efg1"
			<< int(lng_intro_sign_up_error_invalidpassword_format) << false;
		QTest::newRow("not ASCII") << true << "1" << "pässwörd1" << "pässwörd1"
			<< int(lng_intro_sign_up_error_invalidpassword_format) << false;
		QTest::newRow("letters only") << true << "1" << "abcdefgh" << "abcdefgh"
			<< int(lng_intro_sign_up_error_invalidpassword_format_case_sensitive) << false;
		QTest::newRow("empty") << true << "1" << "" << "" << int(lng_intro_sign_up_error_invalidpassword_format_case_sensitive) << false;
		QTest::newRow("too short") << true << "1" << "abc1" << "abc1" << int(lng_change_password_invalid_new) << false;
		const auto longest = ok + QString(22, 'x');
		QTest::newRow("thirty") << true << "1" << longest << longest << -1 << false;
		QTest::newRow("thirty-one") << true << "1" << longest + 'x' << longest + 'x' << int(lng_change_password_invalid_new) << false;
		QTest::newRow("confirmation differs") << true << "1" << ok << "abcdefg2"
			<< int(lng_change_password_invalid_new_confirm) << false;
		QTest::newRow("plus and percent allowed") << true << "1" << "a+b%41&c=d1" << "a+b%41&c=d1" << -1 << false;
	}

	void resetRules() {
		QFETCH(bool, sms);
		QFETCH(QString, code);
		QFETCH(QString, password);
		QFETCH(QString, confirm);
		QFETCH(int, text);
		QFETCH(bool, codeField);
		const auto broken = IntroPwdReset::checkInput(sms, code, password, confirm);
		QCOMPARE(broken.text, text < 0 ? QString() : QString(lang(LangKey(text))));
		QCOMPARE(broken.codeField, codeField);
	}

	// The number goes into the request's address as the user name: only eleven digits pass, the
	// spaces between groups do not count.
	void signUpPhone_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<QString>("user");
		QTest::addColumn<int>("text"); // -1: no refusal
		QTest::newRow("grouped") << " 138 0000 0009 " << "u13800000009" << -1;
		QTest::newRow("empty") << "  " << "" << int(lng_intro_sign_up_error_phone_empty);
		QTest::newRow("ten digits") << "1380000000" << "" << int(lng_intro_sign_up_error_wrong_phoneform);
		QTest::newRow("twelve digits") << "138000000091" << "" << int(lng_intro_sign_up_error_wrong_phoneform);
		QTest::newRow("eleven, not all digits") << "1380000000a" << "" << int(lng_intro_sign_up_error_wrong_phoneform);
		QTest::newRow("query characters") << "123&x=1#abc" << "" << int(lng_intro_sign_up_error_wrong_phoneform);
	}

	void signUpPhone() {
		QFETCH(QString, typed);
		QFETCH(QString, user);
		QFETCH(int, text);
		QString failure;
		QCOMPARE(IntroSignupRequest::userNameOf(typed, &failure), user);
		QCOMPARE(failure, text < 0 ? QString() : QString(lang(LangKey(text))));
	}

	void signUpRules_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("password");
		QTest::addColumn<QString>("confirm");
		QTest::addColumn<QString>("passcode");
		QTest::addColumn<QString>("passcodeConfirm");
		QTest::addColumn<int>("text"); // -1: all rules pass
		QTest::addColumn<int>("focus");
		using F = IntroSignup::Field;
		const auto ok = QStringLiteral("abcdefg1");
		const auto pc = QStringLiteral("135790");
		QTest::newRow("passes, lower case and a digit") << "Dana" << ok << ok << pc << pc << -1 << int(F::None);
		QTest::newRow("no name") << "  " << ok << ok << pc << pc << int(lng_intro_sign_up_error_nonickname) << int(F::Name);
		QTest::newRow("at sign") << "da@na" << ok << ok << pc << pc << int(lng_intro_sign_up_error_invalidnickname) << int(F::Name);
		QTest::newRow("backslash allowed") << "da\\na" << ok << ok << pc << pc << -1 << int(F::None);
		QTest::newRow("fourteen characters") << QString(14, 'n') << ok << ok << pc << pc << -1 << int(F::None);
		QTest::newRow("fifteen characters") << QString(15, 'n') << ok << ok << pc << pc
			<< int(lng_intro_sign_up_error_longnickname) << int(F::Name);
		QTest::newRow("leading space beats the rest") << "Dana" << " abcdefg1" << " abcdefg1" << pc << pc
			<< int(lng_intro_sign_up_error_invalidpassword) << int(F::Password);
		QTest::newRow("no password") << "Dana" << "" << "" << pc << pc << int(lng_intro_sign_up_error_nopassword) << int(F::Password);
		QTest::newRow("seven") << "Dana" << "abcdef1" << "abcdef1" << pc << pc
			<< int(lng_intro_sign_up_error_shortpassword) << int(F::Password);
		QTest::newRow("thirty-one") << "Dana" << ok + QString(23, 'x') << ok + QString(23, 'x') << pc << pc
			<< int(lng_intro_sign_up_error_shortpassword) << int(F::Password);
		QTest::newRow("space inside") << "Dana" << "abcd efg1" << "abcd efg1" << pc << pc
			<< int(lng_intro_sign_up_error_invalidpassword_format) << int(F::Password);
		QTest::newRow("digits only") << "Dana" << "12345678" << "12345678" << pc << pc
			<< int(lng_intro_sign_up_error_invalidpassword_format_case_sensitive) << int(F::Password);
		QTest::newRow("no confirmation") << "Dana" << ok << " " << pc << pc
			<< int(lng_intro_sign_up_error_confirmpassword) << int(F::Confirm);
		QTest::newRow("confirmation differs") << "Dana" << ok << "abcdefg2" << pc << pc
			<< int(lng_intro_sign_up_error_errorpassword) << int(F::Password);
		QTest::newRow("no passcode") << "Dana" << ok << ok << "" << "" << int(lng_intro_sign_up_error_passcode) << int(F::Passcode);
		QTest::newRow("passcode of five") << "Dana" << ok << ok << "13579" << "13579"
			<< int(lng_intro_sign_up_error_passcode) << int(F::Passcode);
		QTest::newRow("passcode not digits") << "Dana" << ok << ok << "13579a" << "13579a"
			<< int(lng_intro_sign_up_error_passcode) << int(F::Passcode);
		QTest::newRow("passcodes differ") << "Dana" << ok << ok << pc << "135791"
			<< int(lng_intro_sign_up_error_passcode_confirm) << int(F::PasscodeConfirm);
	}

	void signUpRules() {
		QFETCH(QString, name);
		QFETCH(QString, password);
		QFETCH(QString, confirm);
		QFETCH(QString, passcode);
		QFETCH(QString, passcodeConfirm);
		QFETCH(int, text);
		QFETCH(int, focus);
		const auto broken = IntroSignup::checkInput(name, password, confirm, passcode, passcodeConfirm);
		QCOMPARE(broken.text, text < 0 ? QString() : QString(lang(LangKey(text))));
		QCOMPARE(int(broken.focus), focus);
	}

	void changePasswordRules_data() {
		QTest::addColumn<QString>("old");
		QTest::addColumn<QString>("fresh");
		QTest::addColumn<QString>("confirm");
		QTest::addColumn<int>("text"); // -1: all rules pass
		QTest::addColumn<bool>("oldField");
		const auto old = QStringLiteral("Old-pass1");
		const auto ok = QStringLiteral("abcdefg1");
		QTest::newRow("passes, lower case and a digit") << old << ok << ok << -1 << false;
		QTest::newRow("all empty") << "" << "" << "" << int(lng_change_password_invalid_old) << true;
		QTest::newRow("no new") << old << " " << "" << int(lng_change_password_new_empty) << false;
		QTest::newRow("leading blank") << old << " abcdefg1" << ok << int(lng_intro_sign_up_error_invalidpassword) << false;
		QTest::newRow("trailing blank") << old << "abcdefg1 " << ok << int(lng_intro_sign_up_error_invalidpassword) << false;
		QTest::newRow("blank inside") << old << "abcd efg1" << "abcd efg1" << int(lng_intro_sign_up_error_invalidpassword_format) << false;
		QTest::newRow("not ASCII") << old << "pässwörd1" << "pässwörd1" << int(lng_intro_sign_up_error_invalidpassword_format) << false;
		QTest::newRow("letters only") << old << "abcdefgh" << "abcdefgh"
			<< int(lng_intro_sign_up_error_invalidpassword_format_case_sensitive) << false;
		QTest::newRow("digits only") << old << "12345678" << "12345678"
			<< int(lng_intro_sign_up_error_invalidpassword_format_case_sensitive) << false;
		QTest::newRow("seven") << old << "abcdef1" << "abcdef1" << int(lng_change_password_invalid_new) << false;
		const auto thirty = ok + QString(22, 'x');
		QTest::newRow("thirty") << old << thirty << thirty << -1 << false;
		QTest::newRow("thirty-one") << old << thirty + 'x' << thirty + 'x' << int(lng_change_password_invalid_new) << false;
		QTest::newRow("confirm differs by blanks only") << old << ok << "  abcdefg1 " << -1 << false;
		QTest::newRow("confirm differs") << old << ok << "abcdefg2" << int(lng_change_password_invalid_new_confirm) << false;
		QTest::newRow("same as old") << old << old << old << int(lng_change_password_invalid_new_old_same) << false;
		QTest::newRow("wrong old") << "Old-pass2" << ok << ok << int(lng_change_password_incorrect_old) << true;
	}

	void changePasswordRules() {
		QFETCH(QString, old);
		QFETCH(QString, fresh);
		QFETCH(QString, confirm);
		QFETCH(int, text);
		QFETCH(bool, oldField);
		auto asked = 0;
		const auto broken = ChangePasswordBox::checkInput(old, fresh, confirm, [&](const QString &password) {
			++asked;
			return password == QLatin1String("Old-pass1");
		});
		QCOMPARE(broken.text, text < 0 ? QString() : QString(lang(LangKey(text))));
		if (text >= 0) {
			QCOMPARE(broken.focus, oldField ? ChangePasswordBox::Field::Old : ChangePasswordBox::Field::New);
		}
		// The session's password is asked only once every other rule holds.
		QCOMPARE(asked, (text < 0 || text == int(lng_change_password_incorrect_old)) ? 1 : 0);
	}

	// Enter walks from the old field to the new one and on to the confirmation; there it submits,
	// which without a connected session says so and keeps the box open.
	void changePasswordBoxKeys() {
		ChangePasswordBox box;
		box.show();
		QVERIFY(QTest::qWaitForWindowExposed(&box));
		box.oldField()->setFocus();
		QTest::keyClick(box.oldField(), Qt::Key_Return);
		QVERIFY(box.newField()->hasFocus());
		QTest::keyClick(box.newField(), Qt::Key_Return);
		QVERIFY(box.confirmField()->hasFocus());
		QTest::keyClick(box.confirmField(), Qt::Key_Return);
		QCOMPARE(box.error(), lang(lng_change_password_invalid_old));
		QVERIFY(box.oldField()->hasFocus());
		QTest::keyClicks(box.oldField(), "x");
		QVERIFY(box.error().isEmpty());
	}

	// Whatever a password holds reaches a standard form decoder as typed.
	void formBodyDecodesAsTyped() {
		const IntroForm form{
			{ "reqid", "r-1" },
			{ "password", "a+b %41&c=d#e" },
			{ "nick name", "Zoë 名" },
		};
		const auto body = introFormBody(form);
		QVERIFY(!body.contains(' '));
		QVERIFY(body.startsWith("reqid=r-1&password="));
		const QUrlQuery decoded(body);
		for (const auto &[key, value] : form) {
			QCOMPARE(decoded.queryItemValue(key, QUrl::FullyDecoded), value);
		}
		QCOMPARE(decoded.queryItems().size(), 3);
	}

	void passcodeLockOut_data() {
		QTest::addColumn<int>("tries");
		QTest::addColumn<int>("waited");
		QTest::addColumn<bool>("allowed");
		QTest::newRow("two wrong") << 2 << 0 << true;
		QTest::newRow("three, too soon") << 3 << 4999 << false;
		QTest::newRow("three, waited") << 3 << 5000 << true;
		QTest::newRow("four, too soon") << 4 << 9999 << false;
		QTest::newRow("four, waited") << 4 << 10000 << true;
		QTest::newRow("eight, too soon") << 8 << 29999 << false;
		QTest::newRow("eight, waited") << 8 << 30000 << true;
		QTest::newRow("twenty stays at 30 s") << 20 << 30000 << true;
	}

	void passcodeLockOut() {
		QFETCH(int, tries);
		QFETCH(int, waited);
		QFETCH(bool, allowed);
		const uint64 last = 1000000;
		QCOMPARE(PasscodeBox::tryAllowed(tries, last, last + waited), allowed);
	}

	// Three wrong passcodes of an earlier run still hold the next try back; once their wait has
	// passed, the check goes out. Runs before any other passcode box of this process.
	void passcodeWaitOutlivesRestart() {
		Local::readSettings();
		auto sent = 0;
		Xmpp::KeyPasscodeChecker::instance()->setQuery([&](const QString &) {
			return QStringLiteral("check-%1").arg(++sent);
		});
		Xmpp::setSelf("u1001");
		QVERIFY(Local::writePasscodeTries(3, qint64(PasscodeBox::clockMs()) - 1000));
		{
			PasscodeBox box;
			box.onSave();
			QCOMPARE(box.error(), lang(lng_flood_error));
			QCOMPARE(sent, 0);
			QCOMPARE(cPexiPasscodeBadTries(), 3);
		}
		// As if the wrong try had been long ago: the count stays, the wait is over.
		cSetPexiPasscodeLastTry(PasscodeBox::clockMs() - 6000);
		PasscodeBox box;
		box.onSave();
		QCOMPARE(sent, 1);
		emit Xmpp::KeyPasscodeChecker::instance()->authFailed(box.pendingRequest(),
			Xmpp::SecurityAuthFailCode::PasscodeWrong);
		int32 tries = 0;
		qint64 last = 0;
		QVERIFY(Local::readPasscodeTries(tries, last));
		QCOMPARE(tries, 4);
		QVERIFY(qAbs(last - qint64(PasscodeBox::clockMs())) < 5000);
		Xmpp::setSelf(QString());
	}

	// The box takes only the answer to its own check: a wrong passcode counts, an answer to
	// another request changes nothing, and the right passcode closes the box and resets the count.
	void passcodeAnswers() {
		auto sent = 0;
		Xmpp::KeyPasscodeChecker::instance()->setQuery([&](const QString &) {
			return QStringLiteral("check-%1").arg(++sent);
		});
		Xmpp::setSelf("u1001");
		cSetPexiPasscodeBadTries(0);
		PasscodeBox box;
		QSignalSpy authed(&box, &PasscodeBox::passcodeAuthed);
		QSignalSpy closed(&box, &PasscodeBox::closed);
		box.onSave();
		QCOMPARE(box.pendingRequest(), QString("check-1"));
		const auto checker = Xmpp::KeyPasscodeChecker::instance();
		emit checker->authFailed("check-0", Xmpp::SecurityAuthFailCode::PasscodeWrong);
		QCOMPARE(cPexiPasscodeBadTries(), 0);
		QVERIFY(box.error().isEmpty());
		emit checker->authFailed("check-1", Xmpp::SecurityAuthFailCode::PasscodeWrong);
		QCOMPARE(cPexiPasscodeBadTries(), 1);
		QCOMPARE(box.error(), lang(lng_pexi_passcode_wrong));
		box.onSave();
		emit checker->authFailed(box.pendingRequest(), Xmpp::SecurityAuthFailCode::ServiceUnavailable);
		QCOMPARE(cPexiPasscodeBadTries(), 1);
		QCOMPARE(box.error(), lang(lng_pexi_passcode_service_unavailable));
		box.onSave();
		emit checker->authSucceed(box.pendingRequest());
		QCOMPARE(authed.count(), 1);
		QCOMPARE(closed.count(), 1);
		QCOMPARE(cPexiPasscodeBadTries(), 0);

		// Nothing sent (no session): the service is unavailable at once.
		Xmpp::KeyPasscodeChecker::instance()->setQuery([](const QString &) { return QString(); });
		PasscodeBox offline;
		QTest::keyClicks(offline.field(), "other");
		offline.onSave();
		QCOMPARE(offline.error(), lang(lng_pexi_passcode_service_unavailable));
		Xmpp::setSelf(QString());
	}
};

QTEST_MAIN(IntroStepsTest)
#include "tst_intro_steps.moc"
