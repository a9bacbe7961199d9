#pragma once

// The login screens shown while nobody is signed in: one host widget over the main window holding
// up to six steps (first page, account entry, the login step of the chosen way, two sign-up steps,
// password reset), created on demand and slid between with a cross-fade.

#include "gui/animation.h"
#include "gui/button.h"
#include "gui/twidget.h"

#include <QPixmap>
#include <QPointer>
#include <QVector>

#include <functional>
#include <initializer_list>
#include <optional>

class FlatInput;
class IconedButton;
class IntroCode;
class IntroLdap;
class IntroPhone;
class IntroPwdCheck;
class IntroPwdReset;
class IntroSignup;
class IntroSignupRequest;
class IntroStage;
class IntroSteps;

class IntroWidget : public TWidget {
	Q_OBJECT

public:
	enum LoginType {
		PasswordLogin = 0,
		VerificationCodeLogin = 1,
		verificationLdapLogin = 2,
	};
	Q_ENUM(LoginType)

	static constexpr int kStages = 6;

	// With skipFirstStep the host opens on the account step (a last user name is known).
	IntroWidget(QWidget *window, bool skipFirstStep = false);
	~IntroWidget() override;

	// Shows why a sign-in did not happen in the error line of the current step (on the first page
	// under its buttons); an empty text clears it.
	void showFailure(const QString &text);
	const QString &failure() const { return _failure; }

	QRect stageRect() const;
	IntroStage *currentStage() const;
	// The step a running slide goes to; null when none runs.
	IntroStage *comingStage() const;
	int currentIndex() const { return _current; }
	IntroStage *stageAt(int index) const;
	bool isSliding() const;

	QString currentCountry() const;
	void setPhone(const QString &phone) { _phone = phone; }
	QString phone() const { return _phone; }
	void setSession(const QString &session) { _session = session; }
	QString session() const { return _session; }
	int resendTimeout() const { return 60; }
	LoginType loginType() const { return _loginType; }

	void setSignupRequestId(const QString &id) { _signupRequestId = id; }
	QString signupRequestId() const { return _signupRequestId; }
	void setSignupUserName(const QString &name) { _signupUserName = name; }
	QString signupUserName() const { return _signupUserName; }
	void setSignupPassword(const QString &password) { _signupPassword = password; }
	QString signupPassword() const { return _signupPassword; }
	void setResetRequestId(const QString &id) { _resetRequestId = id; }
	QString resetRequestId() const { return _resetRequestId; }
	void setResetUserName(const QString &name) { _resetUserName = name; }
	QString resetUserName() const { return _resetUserName; }
	void setResetPassword(const QString &password) { _resetPassword = password; }
	QString resetPassword() const { return _resetPassword; }
	// The passwords of sign-up and reset are needed only until their automatic login has started.
	void forgetPasswords();

	// Ends the login screens: the main screen takes over and deletes the host.
	void finishLogin();

	void slideScreen(const QPixmap &background, bool back);
	void stopScreenSlide();

	bool animStep_stage(double ms);
	bool animStep_show(double ms);

signals:
	void countryChanged();
	void loginTypeChanged(IntroWidget::LoginType type);
	void registerSucceed();
	void resetPwdSucceed();

public slots:
	void onIntroNext();
	void onIntroSignup();
	void onIntroBack();
	void onIntroPwd();
	void onIntroResetPwd();
	void onIntroCodeOrPexiidLogin();
	void onDoneStateChanged(int oldState, ButtonStateChangeSource source);
	void onParentResize(const QSize &newSize);
	void onLoginTypeChanged(IntroWidget::LoginType type);
	void onUpgradingDB();
	void onUpgradedDB();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	bool buildNextStage();
	void rebuildLoginStage();
	void startStageSlide();
	void grabLeavingPicture(int index = -1);
	void grabComingPicture(int index = -1);
	void setStage(int index, IntroStage *stage);

	bool _skipFirstStep = false;
	QString _failure;

	Animation _a_stage;
	QPixmap _leavingPicture;
	QPixmap _comingPicture;
	int _leavingIndex = 0;
	int _comingIndex = 0;
	anim::IntValue _leavingPosition;
	anim::IntValue _comingPosition;
	anim::FloatValue _leavingOpacity;
	anim::FloatValue _comingOpacity;

	Animation _a_show;
	QPixmap _pictureUnder;
	QPixmap _pictureOver;
	anim::IntValue _positionUnder;
	anim::IntValue _positionOver;
	anim::FloatValue _shadow;

	IntroStage *_stages[kStages] = {};
	int _current = 0;
	int _moving = 0;

	IntroSteps *_introSteps = nullptr;
	IntroPhone *_introPhone = nullptr;
	QPointer<IntroPwdCheck> _introPwdCheck;
	QPointer<IntroLdap> _introLdap;
	QPointer<IntroCode> _introCode;
	IntroSignupRequest *_introSignupRequest = nullptr;
	IntroSignup *_introSignup = nullptr;
	IntroPwdReset *_introPwdReset = nullptr;

	QString _phone;
	QString _session;
	LoginType _loginType = PasswordLogin;
	QString _signupRequestId;
	QString _signupUserName;
	QString _signupPassword;
	QString _resetRequestId;
	QString _resetUserName;
	QString _resetPassword;

	IconedButton *_back = nullptr;
	double _backFrom = 0.;
	double _backTo = 0.;
	bool _upgradeBoxShown = false;
};

// The fading error line of a step: one text, its opacity, and the step it repaints.
class IntroErrorLine : public Animated {
public:
	explicit IntroErrorLine(QWidget *owner) : _owner(owner) {
	}

	// A non-empty text fades in (the fields given take the error look; a new text is logged as
	// shown); an empty one fades the shown text out.
	void set(const QString &text, const QVector<FlatInput*> &fields = {});
	void reset();
	const QString &text() const { return _text; }
	bool visible() const { return isRunning() || !_text.isEmpty(); }
	// Centred at the top of rect in the error font and colour.
	void paint(QPainter &p, const QRect &rect) const;

	bool animStep(double ms) override;

private:
	QWidget *_owner = nullptr;
	QString _text;
	anim::FloatValue _alpha;
};

// The base of every login step: how the host shows and hides it and hands it Enter and Escape.
class IntroStage : public TWidget {
	Q_OBJECT

public:
	explicit IntroStage(IntroWidget *parent);

	virtual void activate() = 0;
	virtual void prepareStage() {
	}
	virtual void deactivate() = 0;
	virtual void onNext() = 0;
	virtual void onBack() = 0;
	virtual bool showsBack() const {
		return false;
	}
	// Shows a text in the step's error line (an empty one clears it); false when the step has none.
	virtual bool showError(const QString &text);
	const QString &error() const { return _error.text(); }

	IntroWidget *host() const;
	bool isCurrent() const;

public slots:
	// Any change in an input clears the error.
	void onInputChange();

protected:
	// The fields that take the error look with a failure.
	void setErrorFields(std::initializer_list<FlatInput*> fields);
	void setError(const QString &text);
	void paintError(QPainter &p, const QRect &rect) const {
		_error.paint(p, rect);
	}
	// A step's paint starts here: clipped to what the event repaints and, when that reaches the
	// step's text rectangle, its title at the top in the header font (true: the rest of the text
	// may follow).
	bool paintTitle(QPainter &p, QPaintEvent *e, const QRect &textRect, const QString &title) const;

	// The end of this step's own successful login: the account's data opened, how long the
	// password is kept (nothing for a login without one; not kept also drops a kept one), the typed
	// password cleared, the main screen. False, signed out and the reason shown when the data
	// cannot be opened.
	bool finishAccountLogin(const QString &user, std::optional<bool> keepPassword, FlatInput *typed);
	// The session's answer to a login: false, with nothing done, when it is not this step's (own
	// false, or no login of the step waits); else the wait ends.
	static bool takeLoginAnswer(bool own, bool &loggingIn);
	// A refused login of this step: the text in the error line (an empty one shows nothing), the
	// fields given back by unlock and the password selected for another try.
	void showLoginRefusal(const QString &text, const std::function<void()> &unlock, FlatInput *password);

private:
	IntroErrorLine _error;
	QVector<FlatInput*> _errorFields;
};
