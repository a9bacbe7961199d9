#pragma once

// Self-registration on the login screens, in two steps: the phone number and the SMS code that
// confirms it (the application server opens a registration request), then the new account's nick
// name, password, Pexi passcode and sex. On success the password step signs the new account in.

#include "intro/intro.h"

#include <QPointer>
#include <QTimer>

class CodeInput;
class CountryInput;
class EnterpriseInput;
class FlatButton;
class FlatInput;
class PasswordFlatInput;
class PhonePartInput;
class QLabel;
class QNetworkReply;

class IntroSignupRequest : public IntroStage {
	Q_OBJECT

public:
	IntroSignupRequest(IntroWidget *parent, const QString &phone);
	~IntroSignupRequest() override;

	void activate() override;
	void deactivate() override;
	void onNext() override;
	void onBack() override;
	bool showsBack() const override {
		return true;
	}

	void stopResendTimer();

	EnterpriseInput *enterpriseField() const { return _enterprise; }
	PhonePartInput *phoneField() const { return _phone; }
	CodeInput *codeField() const { return _code; }
	FlatButton *resendButton() const { return _resend; }
	FlatButton *signupButton() const { return _next; }

	// The user name a phone text stands for ("u" and its 11 digits; spaces do not count); empty,
	// with the refusal in failure, when the text is no phone number.
	static QString userNameOf(const QString &phoneText, QString *failure);

public slots:
	void refreshResend();
	void onResendPhoneCode();
	void onSubmitPhoneCode();
	void onEnterpriseChanged();
	void onEnterpriseBoxClosed();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	bool registrationRefused();
	bool sms() const;
	void lock(bool locked);
	void codeAnswered(QNetworkReply *reply);
	void verifyAnswered(QNetworkReply *reply);

	bool _codeRequested = false;
	FlatButton *_next = nullptr;
	QRect _textRect;
	EnterpriseInput *_enterprise = nullptr;
	CountryInput *_country = nullptr;
	PhonePartInput *_phone = nullptr;
	CodeInput *_code = nullptr;
	QTimer _resendTimer;
	int _resendCountdown = 0;
	FlatButton *_resend = nullptr;
	QString _phoneText;
	QString _userName;
	QPointer<QNetworkReply> _codeReply;
	QPointer<QNetworkReply> _verifyReply;
	int _noSmsStep = 0;
};

class IntroSignup : public IntroStage, public Animated {
	Q_OBJECT

public:
	explicit IntroSignup(IntroWidget *parent);
	~IntroSignup() override;

	// The verified number as the heading shows it: in the groups of the account step's field
	// ("138 0000 0088"), whatever spaces it was typed with.
	static QString shownPhone(const QString &phone);

	void activate() override;
	void deactivate() override;
	void onNext() override;
	void onBack() override;
	bool showsBack() const override {
		return true;
	}
	bool animStep(double ms) override;

	enum class Field { None, Name, Password, Confirm, Passcode, PasscodeConfirm };
	struct RuleBreak {
		QString text; // empty when every rule holds
		Field focus = Field::None;
	};
	// The form's rules in their order; the texts as typed.
	static RuleBreak checkInput(const QString &name, const QString &password, const QString &confirm,
		const QString &passcode, const QString &passcodeConfirm);

	FlatInput *nameField() const { return _name; }
	PasswordFlatInput *passwordField() const { return _password; }
	PasswordFlatInput *confirmField() const { return _confirm; }
	FlatButton *signupButton() const { return _next; }
	int sex() const { return _sex; }
	// Where a click chooses the female avatar (the right half of the sex chooser).
	QPoint femaleChoicePoint() const;

public slots:
	void onSubmit(bool force = false);
	void onPhotoReady(const QImage &img);
	void onOrganizationClick();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QRect photoRect() const;
	QRect sexRect() const;
	void lock(bool locked);
	void registerAnswered(QNetworkReply *reply);

	anim::FloatValue _photoOverAlpha;
	FlatButton *_next = nullptr;
	QRect _textRect;
	bool _photoOver = false;
	QImage _photoBig;
	QPixmap _photo;
	int _photoLeft = 0;
	int _photoTop = 0;
	QLabel *_nameMark = nullptr;
	FlatInput *_name = nullptr;
	QPixmap _maleAvatar;
	QPixmap _femaleAvatar;
	int _sexLeft = 0;
	int _sexTop = 0;
	int _sex = 0;
	QLabel *_passwordMark = nullptr;
	QLabel *_confirmMark = nullptr;
	PasswordFlatInput *_password = nullptr;
	PasswordFlatInput *_confirm = nullptr;
	QLabel *_passcodeMark = nullptr;
	QLabel *_passcodeConfirmMark = nullptr;
	PasswordFlatInput *_passcode = nullptr;
	PasswordFlatInput *_passcodeConfirm = nullptr;
	bool _sending = false;
	QPointer<QNetworkReply> _registerReply;
	QString _sentPassword;
	int _laidOutWidth = -1;
};
