#pragma once

// The password reset step: the application server opens a reset request for the account, sends an
// SMS code to its phone, and takes the code with the new password. On success the password step
// logs in with the new password.

#include "intro/intro.h"

#include <QPointer>
#include <QTimer>

class CodeInput;
class FlatButton;
class PasswordFlatInput;
class QNetworkReply;

class IntroPwdReset : public IntroStage {
	Q_OBJECT

public:
	explicit IntroPwdReset(IntroWidget *parent);
	~IntroPwdReset() override;

	void activate() override;
	void deactivate() override;
	void onNext() override;
	void onBack() override;
	bool showsBack() const override {
		return true;
	}

	CodeInput *codeField() const { return _code; }
	FlatButton *resendButton() const { return _resend; }

	// The first rule the new password and its confirmation break: its text and whether it is the
	// code field (not the new password) that is to blame; an empty text when all pass.
	struct RuleBreak {
		QString text;
		bool codeField = false;
	};
	static RuleBreak checkInput(bool sms, const QString &code, const QString &password, const QString &confirm);

public slots:
	void refreshResend();
	void onResendPhoneCode();
	void onSubmitPhoneCode();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QString resetUserName() const;
	void sendResetPwdRequest(const QString &user);
	void resetAnswered(QNetworkReply *reply, const QString &user);
	void smsAnswered(QNetworkReply *reply);
	void submitAnswered(QNetworkReply *reply);
	void lock(bool locked);
	void layout();

	PasswordFlatInput *_newPassword = nullptr;
	PasswordFlatInput *_confirmPassword = nullptr;
	FlatButton *_next = nullptr;
	QRect _textRect;
	CodeInput *_code = nullptr;
	QTimer _resendTimer;
	int _resendCountdown = 0;
	FlatButton *_resend = nullptr;
	QPointer<QNetworkReply> _resetReply;
	QPointer<QNetworkReply> _smsReply;
	QPointer<QNetworkReply> _submitReply;
	QString _submittedPassword;
};
