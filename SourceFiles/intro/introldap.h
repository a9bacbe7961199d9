#pragma once

// The directory login step: an ID of the organisation's directory and its password. The
// application server names the service account of that ID; the step then signs in to it with the
// same password.

#include "intro/intro.h"
#include "xmpp/xmppmanager.h"

#include <QPointer>

class EnterpriseInput;
class FlatButton;
class FlatInput;
class FlatLabel;
class LinkButton;
class QNetworkReply;

class IntroLdap : public IntroStage {
	Q_OBJECT

public:
	explicit IntroLdap(IntroWidget *parent);
	~IntroLdap() override;

	void activate() override;
	void prepareStage() override;
	void deactivate() override;
	void onNext() override;
	void onBack() override;
	bool showsBack() const override {
		return true;
	}

	EnterpriseInput *enterpriseField() const { return _enterprise; }
	FlatInput *passwordField() const { return _password; }
	FlatButton *loginButton() const { return _next; }
	// The service account named by the server, spaces removed: one spelling for the login, the
	// account records and the local databases.
	const QString &userName() const { return _userName; }

signals:
	void getUsernameResult();

public slots:
	void onLoginFailed(Xmpp::XmppAuthFailCode failCode, QString description);
	void onLoginSucceed();
	void login();
	void loginWithPassword();
	void onVerificationCodeLogin();
	void onVerificationPhoneLogin();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void getUsernameByPexiID();
	void usernameAnswered(QNetworkReply *reply);
	void unlock();

	FlatButton *_next = nullptr;
	EnterpriseInput *_enterprise = nullptr;
	LinkButton *_codeLoginLink = nullptr;
	LinkButton *_phoneLoginLink = nullptr;
	QRect _textRect;
	FlatInput *_pexiId = nullptr;
	FlatInput *_password = nullptr;
	FlatLabel *_splitLabel = nullptr;
	QString _userName;
	QString _passwordText;
	QString _pexiIdText;
	QPointer<QNetworkReply> _request;
	bool _loggingIn = false;
	int _laidOutWidth = -1;
};
