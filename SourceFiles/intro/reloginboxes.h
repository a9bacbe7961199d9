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

// What both boxes share: the blue title whose white cross signs out, one error line, and the
// session's answers.
class ReloginBox : public AbstractBox {
	Q_OBJECT

public:
	ImageButton *logoutButton() const { return _logout; }
	const QString &error() const { return _error; }

public slots:
	void onCodeChanged();
	virtual void didLogin() = 0;
	virtual void didLoginFailed(Xmpp::XmppAuthFailCode code, QString description) = 0;
	void onLogout();
	virtual void onUpgradingDB();
	void onUpgradedDB();

protected:
	ReloginBox();

	// A non-empty text is logged as shown.
	void setError(const QString &text);
	void placeLogout();
	// The last user of the account records, recorded as signing in now by mechanism.
	static QString recordLogin(const QString &mechanism);

private:
	ImageButton *_logout = nullptr;
	QString _error;
};

class loginCodeVerifyBox : public ReloginBox {
	Q_OBJECT

public:
	loginCodeVerifyBox();

	InputField *codeField() const { return _code; }
	BoxButton *submitButton() const { return _submit; }
	const QString &sessionId() const { return _sessionId; }

	void hideChildren() override;
	void showChildren() override;

public slots:
	void onSubmitClick();
	void onRequestClick();
	void onSubmit();
	void didLogin() override;
	void didLoginFailed(Xmpp::XmppAuthFailCode code, QString info) override;
	void onDesktopLoginRequest(int returnCode, QString session);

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
	QString _sessionId;
	bool _requestSent = false;
};

class loginPasswordBox : public ReloginBox {
	Q_OBJECT

public:
	loginPasswordBox();
	~loginPasswordBox() override;

	PasswordFlatInput *passwordField() const { return _password; }
	FlatButton *submitButton() const { return _submit; }

	void hideChildren() override;
	void showChildren() override;

public slots:
	void onPasswordStore();
	void onSubmitClick();
	void onSubmit();
	void didLogin() override;
	void didLoginFailed(Xmpp::XmppAuthFailCode code, QString description) override;
	void onUpgradingDB() override;

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void onShown() override;

private:
	PasswordFlatInput *_password = nullptr;
	FlatCheckbox *_storePassword = nullptr;
	FlatButton *_submit = nullptr;
	QString _title;
	bool _done = false;
};
