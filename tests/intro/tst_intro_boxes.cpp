// The boxes of the login subsystem that work over a running session, against the test chat
// server: changing the password (the server then wants the new one), signing in again with the
// password or with a code, and the security-key passcode. Pictures of the boxes stay in the test's
// folder.
#include "boxtestsupport.h"
#include "chatserver.h"

#include "boxes/passcodebox.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flatinput.h"
#include "gui/inputs/inputfield.h"
#include "gui/inputs/maskedinput.h"
#include "intro/introhost.h"
#include "intro/reloginboxes.h"
#include "lang/lang.h"
#include "xmpp/xmppaccounts.h"
#include "records/xmpphost.h"
#include "xmpp/xmppkeypasscodechecker.h"

#include <QSignalSpy>

namespace {

const auto kResource = QStringLiteral("desktop.lnx.loginboxes");
const auto kUser = QStringLiteral("u1001");

class Host : public IntroHost {
public:
	QString resource() override {
		return kResource;
	}
	void signOut() override {
		++signedOut;
	}
	int signedOut = 0;
};

void typeInto(QWidget *field, const QString &text) {
	field->setFocus();
	QTest::keyClicks(field, text);
}

void shoot(BoxTest::Window &window, const QString &name) {
	BoxTest::finishFade(window);
	QTest::qWait(300);
	QVERIFY(window.widget.grab().save(QDir::current().filePath(name)));
}

} // namespace

class IntroBoxesTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	Host _host;
	QString _password = QStringLiteral("alice-pass");

	bool signedIn() {
		return Xmpp::xmppManager()->xmppConnectState() == 2;
	}

	void signOut() {
		Xmpp::xmppManager()->logout(true);
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::xmppManager()->xmppConnectState() == 0, ChatTest::kWait);
	}

	// The server refuses this password for the account.
	bool refused(const QString &password) {
		QSignalSpy failed(Xmpp::xmppManager(), &Xmpp::XmppManager::loginFailed);
		return Xmpp::xmppManager()->passwordLogin(kUser, password, kResource, false) && failed.wait(ChatTest::kWait)
			&& failed.front().front().value<Xmpp::XmppAuthFailCode>() == Xmpp::AuthFailBadCredentials;
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		setIntroHost(&_host);
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(kUser, _password, kResource));
		const auto accounts = XmppStorage::AccountManager::instance();
		accounts->setLastUsername(kUser);
		accounts->setLoginType(kUser, QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD"));
	}
	void cleanupTestCase() {
		_session.end();
		setIntroHost(nullptr);
		GuiTest::stopWidgetLayer();
	}
	void init() {
		_server.clearRecords();
	}

	// A wrong old password and a refusal keep the box open with their text; the server's yes
	// closes it, and from then on the server wants the new password.
	void changePassword() {
		QVERIFY(signedIn());
		BoxTest::Window window;
		auto box = new ChangePasswordBox();
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		typeInto(box->oldField(), "not-the-password");
		typeInto(box->newField(), "Fresh+pass1");
		typeInto(box->confirmField(), "Fresh+pass1");
		QTest::mouseClick(box->submitButton(), Qt::LeftButton);
		QCOMPARE(box->error(), lang(lng_change_password_incorrect_old));
		QVERIFY(box->oldField()->hasFocus());
		QVERIFY(_server.requests("jabber:iq:register").isEmpty());
		shoot(window, "change_password_wrong_old.png");

		box->oldField()->clear();
		typeInto(box->oldField(), _password);
		_server.setMode("jabber:iq:register", "error");
		QTest::mouseClick(box->submitButton(), Qt::LeftButton);
		QCOMPARE(box->submitButton()->text(), lang(lng_change_password_title) + "...");
		QTRY_VERIFY_WITH_TIMEOUT(!box->waiting(), ChatTest::kWait);
		// The session manager's own text of a refused change.
		QCOMPARE(box->error(), Xmpp::uiText("lng_change_password_failed"));
		QCOMPARE(box->submitButton()->text(), QString(lang(lng_change_password_title)));
		shoot(window, "change_password_refused.png");

		_server.setMode("jabber:iq:register", "ok");
		box->confirmField()->setFocus();
		QTest::keyClick(box->confirmField(), Qt::Key_Return);
		QTRY_VERIFY_WITH_TIMEOUT(window.open() == nullptr || window.open()->isHidden()
			|| box->isHiding(), ChatTest::kWait);
		QCOMPARE(_server.requests("jabber:iq:register").size(), 2);
		QVERIFY(Xmpp::xmppManager()->isCurrentPassword("Fresh+pass1"));

		const auto old = _password;
		_password = QStringLiteral("Fresh+pass1");
		signOut();
		QVERIFY(refused(old));
		signOut();
		QVERIFY(Xmpp::xmppManager()->passwordLogin(kUser, _password, kResource, false));
		QTRY_VERIFY_WITH_TIMEOUT(signedIn(), ChatTest::kWait);
	}

	// The password box signs the last account in again: a wrong password shows the refusal, the
	// right one closes the box, and with "Store Password" off no password is kept.
	void passwordReloginBox() {
		signOut();
		BoxTest::Window window;
		auto box = new loginPasswordBox();
		QPointer<loginPasswordBox> alive = box;
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		shoot(window, "relogin_password_box.png");
		QTest::mouseClick(box->submitButton(), Qt::LeftButton);
		QCOMPARE(box->error(), lang(lng_empty_password));

		typeInto(box->passwordField(), "wrong-pass1");
		QTest::mouseClick(box->submitButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(box->error(), Xmpp::uiText("lng_bad_password"), ChatTest::kWait);
		shoot(window, "relogin_password_refused.png");
		QVERIFY(alive);

		box->passwordField()->clear();
		typeInto(box->passwordField(), _password);
		QTest::keyClick(box->passwordField(), Qt::Key_Return);
		QTRY_VERIFY_WITH_TIMEOUT(alive.isNull() || alive->isHiding(), ChatTest::kWait);
		QTRY_VERIFY_WITH_TIMEOUT(signedIn(), ChatTest::kWait);
		const auto accounts = XmppStorage::AccountManager::instance();
		QVERIFY(accounts->password(kUser).isEmpty());
	}

	// The code box asks the application server for a desktop-login session at once; a wrong code
	// is refused with the code text, the account's code signs in and closes the box.
	void codeReloginBox() {
		signOut();
		BoxTest::Window window;
		auto box = new loginCodeVerifyBox();
		QPointer<loginCodeVerifyBox> alive = box;
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QTRY_VERIFY_WITH_TIMEOUT(!box->sessionId().isEmpty(), ChatTest::kWait);
		shoot(window, "relogin_code_box.png");

		typeInto(box->codeField()->editor(), "111111");
		QTest::mouseClick(box->submitButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(box->error(), Xmpp::uiText("lng_bad_passcode"), ChatTest::kWait);
		shoot(window, "relogin_code_refused.png");

		box->codeField()->setText(QString());
		typeInto(box->codeField()->editor(), "24680");
		QTest::mouseClick(box->submitButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(alive.isNull() || alive->isHiding(), ChatTest::kWait);
		QTRY_VERIFY_WITH_TIMEOUT(signedIn(), ChatTest::kWait);
		QCOMPARE(XmppStorage::AccountManager::instance()->loginType(kUser), QString("NOLT-DESKTOP"));
		XmppStorage::AccountManager::instance()->setLoginType(kUser, QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD"));
	}

	// The white cross of either box signs the user out instead of closing the box.
	void crossSignsOut() {
		for (const auto code : { false, true }) {
			BoxTest::Window window;
			ReloginBox *box = code ? static_cast<ReloginBox*>(new loginCodeVerifyBox())
				: static_cast<ReloginBox*>(new loginPasswordBox());
			window.layer->showBox(box, true);
			BoxTest::finishFade(window);
			const auto before = _host.signedOut;
			QTest::mouseClick(box->logoutButton(), Qt::LeftButton);
			QCOMPARE(_host.signedOut, before + 1);
			QVERIFY(!box->isHiding());
		}
	}

	// The key passcode is checked with the server's key data: a wrong one counts and says so, the
	// right one closes the box and clears the count.
	void passcodeBox() {
		QTRY_VERIFY_WITH_TIMEOUT(signedIn(), ChatTest::kWait);
		_server.control({ { "action", "account" }, { "user", kUser }, { "passcode", "135790" } });
		cSetPexiPasscodeBadTries(0);
		BoxTest::Window window;
		auto box = new PasscodeBox();
		QSignalSpy authed(box, &PasscodeBox::passcodeAuthed);
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		typeInto(box->field(), "135791");
		QTest::keyClick(box->field(), Qt::Key_Return);
		QTRY_COMPARE_WITH_TIMEOUT(box->error(), lang(lng_pexi_passcode_wrong), ChatTest::kWait);
		QCOMPARE(cPexiPasscodeBadTries(), 1);
		shoot(window, "passcode_wrong.png");
		box->field()->clear();
		typeInto(box->field(), "135790");
		QTest::keyClick(box->field(), Qt::Key_Return);
		QTRY_COMPARE_WITH_TIMEOUT(authed.count(), 1, ChatTest::kWait);
		QCOMPARE(cPexiPasscodeBadTries(), 0);
	}
};

QTEST_MAIN(IntroBoxesTest)
#include "tst_intro_boxes.moc"
