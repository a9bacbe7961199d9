#pragma once

// The boxes that sign the last account in again over the main window: with a verification code,
// or with the password. Their close icon signs the user out instead; a login (or the start of the
// first login's database upgrade) closes them.

#include "boxes/abstractbox.h"
#include "xmpp/xmppmanager.h"

class BoxButton;
class FlatButton;
class FlatCheckbox;
class ImageButton;
class InputField;
class PasswordFlatInput;

class loginCodeVerifyBox : public AbstractBox {
	Q_OBJECT

public:
	loginCodeVerifyBox();

	InputField *codeField() const { return _code; }
	BoxButton *submitButton() const { return _submit; }
	BoxButton *requestButton() const { return _request; }
	ImageButton *logoutButton() const { return _logout; }
	const QString &error() const { return _error; }
	const QString &sessionId() const { return _sessionId; }

	// What a failed desktop login request shows.
	static QString requestFailureText(int returnCode, const QString &description);

	void hideChildren() override;
	void showChildren() override;

public slots:
	void onSubmitClick();
	void onRequestClick();
	void onSubmit();
	void onCodeChanged();
	void didLogin();
	void didLoginFailed(Xmpp::XmppAuthFailCode code, QString info);
	void onDesktopLoginRequest(int returnCode, QString session);
	void onLogout();
	void onUpgradingDB();
	void onUpgradedDB();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void onShown() override;

private:
	int textWidth() const;

	int _hintHeight = 0;
	QString _title;
	QString _hint;
	BoxButton *_submit = nullptr;
	BoxButton *_request = nullptr;
	InputField *_code = nullptr;
	ImageButton *_logout = nullptr;
	QString _sessionId;
	QString _error;
	bool _requestSent = false;
};

class loginPasswordBox : public AbstractBox {
	Q_OBJECT

public:
	loginPasswordBox();
	~loginPasswordBox() override;

	PasswordFlatInput *passwordField() const { return _password; }
	FlatCheckbox *storePasswordBox() const { return _storePassword; }
	FlatButton *submitButton() const { return _submit; }
	ImageButton *logoutButton() const { return _logout; }
	const QString &error() const { return _error; }

	void hideChildren() override;
	void showChildren() override;

public slots:
	void onPasswordStore();
	void onSubmitClick();
	void onSubmit();
	void onCodeChanged();
	void didLogin();
	void didLoginFailed(Xmpp::XmppAuthFailCode code, QString description);
	void onLogout();
	void onUpgradingDB();
	void onUpgradedDB();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void onShown() override;

private:
	PasswordFlatInput *_password = nullptr;
	FlatCheckbox *_storePassword = nullptr;
	FlatButton *_submit = nullptr;
	ImageButton *_logout = nullptr;
	QString _title;
	QString _error;
	bool _done = false;
};
