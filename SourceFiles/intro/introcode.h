#pragma once

// The verification code step: the server, the phone number, a code the application server sends
// to the user's mobile app, and a login with that code under the desktop-login session it opened.

#include "intro/intro.h"
#include "gui/inputs/flatinput.h"
#include "xmpp/xmppmanager.h"

#include <QTimer>

class CountryInput;
class EnterpriseInput;
class FlatButton;
class FlatLabel;
class LinkButton;

// Digits only, at most five.
class CodeInput : public FlatInput {
	Q_OBJECT

public:
	CodeInput(QWidget *parent, const style::flatInput &st, const QString &placeholder);

	// The text kept from now and the cursor position in it (was: the cursor before).
	struct Corrected {
		QString text;
		int cursor = 0;
		bool complete = false;
	};
	static Corrected correct(const QString &now, int cursor);

signals:
	void codeEntered();

protected:
	void correctInput(const QString &wasText, QString &nowText) override;
};

class IntroCode : public IntroStage {
	Q_OBJECT

public:
	explicit IntroCode(IntroWidget *parent);
	~IntroCode() override;

	void activate() override;
	void prepareStage() override;
	void deactivate() override;
	void onNext() override;
	void onBack() override;
	bool showsBack() const override {
		return true;
	}

	EnterpriseInput *enterpriseField() const { return _enterprise; }
	PhonePartInput *phoneField() const { return _phone; }
	CodeInput *codeField() const { return _code; }
	FlatButton *codeButton() const { return _getCode; }
	FlatLabel *hintLabel() const { return _hint; }
	FlatButton *loginButton() const { return _next; }
	LinkButton *ldapLoginLink() const { return _ldapLink; }
	QString accountName() const;

	// What a failed code request shows.
	static QString requestFailureText(int returnCode, const QString &description);

public slots:
	void onSubmitCode(bool force = false);
	void onLoginFailed(Xmpp::XmppAuthFailCode failCode, QString description);
	void onLoginSucceed();
	void onVerificationPexiidLogin();
	void onVerificationPhoneLogin();
	void onDesktopLoginRequest(int returnCode, QString session);
	void onGetCode();
	void refreshResend();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void updateCodeButton();

	QTimer _resendTimer;
	FlatButton *_next = nullptr;
	FlatLabel *_hint = nullptr;
	FlatLabel *_splitLabel = nullptr;
	QRect _textRect;
	CodeInput *_code = nullptr;
	QString _sentCode;
	int _countdown = 0;
	EnterpriseInput *_enterprise = nullptr;
	CountryInput *_country = nullptr;
	PhonePartInput *_phone = nullptr;
	FlatButton *_getCode = nullptr;
	LinkButton *_ldapLink = nullptr;
	LinkButton *_phoneLink = nullptr;
	bool _requestSent = false;
	bool _codeEnabled = true;
	int _laidOutWidth = -1;
};
