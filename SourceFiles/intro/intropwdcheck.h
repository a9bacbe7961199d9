#pragma once

// The password step: the account's password for the phone number typed before, "Store Password",
// LOGIN and, with SMS, the way to the password reset. After a sign-up or a reset it logs in by
// itself with the new password.

#include "intro/intro.h"
#include "xmpp/xmppmanager.h"

class FlatButton;
class FlatCheckbox;
class FlatInput;
class FlatLabel;
class LinkButton;

class IntroPwdCheck : public IntroStage {
	Q_OBJECT

public:
	explicit IntroPwdCheck(IntroWidget *parent);
	~IntroPwdCheck() override;

	void activate() override;
	void prepareStage() override;
	void deactivate() override;
	void onNext() override;
	void onBack() override;
	bool showsBack() const override {
		return true;
	}

	FlatInput *passwordField() const { return _password; }
	FlatButton *loginButton() const { return _next; }
	LinkButton *resetLink() const { return _resetLink; }
	QString loginUserName() const;

public slots:
	void onSubmitPwd(bool force = false);
	void onRegisterSucceed();
	void onResetPwdSucceed();
	void onLoginFailed(Xmpp::XmppAuthFailCode failCode, QString description);
	void onLoginSucceed();
	void onResetPwd();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void unlock();
	void autoLogin(const QString &user, const QString &password);
	// Reacts to the session while shown, or while the host slides to it.
	bool isOwnLogin() const;

	FlatButton *_next = nullptr;
	LinkButton *_resetLink = nullptr;
	FlatLabel *_label = nullptr;
	QRect _textRect;
	FlatInput *_password = nullptr;
	FlatCheckbox *_storePassword = nullptr;
	bool _loggingIn = false;
	int _laidOutWidth = -1;
};
