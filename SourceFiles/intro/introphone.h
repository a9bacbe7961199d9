#pragma once

// The account entry step: the organisation server, the phone number (with the accounts kept on
// this computer), the password and "Store Password"; LOGIN signs in with the password here, the
// links below lead to the code and directory logins and to the password reset. With a login token
// only the server and LOGIN show, and LOGIN signs in with the token.

#include "intro/intro.h"
#include "xmpp/xmppmanager.h"

class CountryInput;
class EnterpriseInput;
class FlatButton;
class FlatCheckbox;
class FlatInput;
class FlatLabel;
class ImageButton;
class LinkButton;
class PhonePartInput;
class PopupMenu;

class IntroPhone : public IntroStage {
	Q_OBJECT

public:
	explicit IntroPhone(IntroWidget *parent);
	~IntroPhone() override;

	void activate() override;
	void deactivate() override;
	void onNext() override;
	void onBack() override;
	bool showsBack() const override {
		return true;
	}

	EnterpriseInput *enterpriseField() const { return _enterprise; }
	PhonePartInput *phoneField() const { return _phone; }
	FlatInput *passwordField() const { return _password; }
	FlatButton *loginButton() const { return _next; }
	LinkButton *codeLoginLink() const { return _codeLoginLink; }
	LinkButton *ldapLoginLink() const { return _ldapLoginLink; }
	LinkButton *resetLink() const { return _resetLink; }

	// "u" and the account field's digits (spaces removed).
	QString loginUserName() const;
	QString accountDigits() const;

public slots:
	void countryChanged();
	void onAccountChange();
	void onVerificationCodeLogin();
	void onVerificationLdapLogin();
	void onSslFatalError();
	void onSelectHistoryAccount(const QString &name);
	void onSubmitPwd(bool force = false);
	void onLoginFailed(Xmpp::XmppAuthFailCode failCode, QString description);
	void onLoginSucceed();
	void onResetPwd();
	void onAccessTokenLogin();
	void onEnterpriseChanged();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	bool tokenMode() const;
	void unlock(bool focus);
	void showHistory();

	FlatButton *_next = nullptr;
	QRect _textRect;
	EnterpriseInput *_enterprise = nullptr;
	bool _changed = false;
	CountryInput *_country = nullptr;
	PhonePartInput *_phone = nullptr;
	FlatInput *_password = nullptr;
	ImageButton *_historyButton = nullptr;
	QPointer<PopupMenu> _historyMenu;
	QStringList _keptAccounts;
	FlatLabel *_splitLabel = nullptr;
	LinkButton *_codeLoginLink = nullptr;
	LinkButton *_ldapLoginLink = nullptr;
	LinkButton *_resetLink = nullptr;
	FlatCheckbox *_storePassword = nullptr;
	bool _loggingIn = false;
	int _laidOutWidth = -1;
};
