#include "intro/intropwdcheck.h"

#include "intro/introhost.h"
#include "intro/intrologin.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/flatlabel.h"
#include "gui/inputs/flatinput.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmppaccounts.h"
#include "records/xmppserver.h"

#include <QPaintEvent>

IntroPwdCheck::IntroPwdCheck(IntroWidget *parent)
: IntroStage(parent)
, _next(new FlatButton(this, lang(lng_intro_login), st::btnIntroNext))
, _resetLink(new LinkButton(this, lang(lng_login_password_reset_link), st::btnDefLink))
, _label(new FlatLabel(this, lang(lng_login_password_input), st::introLabel, st::introLabelTextStyle))
, _password(new PasswordFlatInput(this, st::inpIntroPassword, lang(lng_intro_password)))
, _storePassword(new FlatCheckbox(this, lang(lng_signin_store_password), false, st::cbDefFlat)) {
	setErrorFields({ _password });
	_resetLink->hide();
	_storePassword->show();
	hide();
	setGeometry(parent->stageRect());
	_password->setEchoMode(QLineEdit::Password);
	_password->setAttribute(Qt::WA_InputMethodEnabled, false);
	connect(_next, &Button::stateChanged, parent, &IntroWidget::onDoneStateChanged);
	connect(_next, &Button::clicked, this, [this] { onSubmitPwd(false); });
	connect(_password, &FlatInput::changed, this, &IntroPwdCheck::onInputChange);
	connect(parent, &IntroWidget::registerSucceed, this, &IntroPwdCheck::onRegisterSucceed);
	connect(parent, &IntroWidget::resetPwdSucceed, this, &IntroPwdCheck::onResetPwdSucceed);
	connect(_resetLink, &Button::clicked, this, &IntroPwdCheck::onResetPwd);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::loginFailed, this, &IntroPwdCheck::onLoginFailed);
		connect(manager, &Xmpp::XmppManager::loginSucceed, this, &IntroPwdCheck::onLoginSucceed);
	}
}

IntroPwdCheck::~IntroPwdCheck() = default;

QString IntroPwdCheck::loginUserName() const {
	const auto parent = host();
	return QStringLiteral("u") + (parent ? parent->phone() : QString()).trimmed().remove(QLatin1Char(' '));
}

bool IntroPwdCheck::isOwnLogin() const {
	const auto parent = host();
	return parent && (parent->currentStage() == this || parent->comingStage() == this);
}

void IntroPwdCheck::activate() {
	_resetLink->setVisible(Xmpp::server()->functionInfo.smsMessage);
	show();
	_password->setFocus();
}

void IntroPwdCheck::prepareStage() {
	if (!_loggingIn) {
		_password->clear();
	}
}

void IntroPwdCheck::deactivate() {
	hide();
	_password->clearFocus();
}

void IntroPwdCheck::onNext() {
	onSubmitPwd(false);
}

void IntroPwdCheck::onBack() {
	if (const auto parent = host()) {
		parent->onIntroBack();
	}
}

void IntroPwdCheck::onResetPwd() {
	if (const auto parent = host()) {
		parent->onIntroResetPwd();
	}
}

void IntroPwdCheck::onSubmitPwd(bool force) {
	auto password = _password->text();
	if (password.isEmpty()) {
		setError(lang(lng_empty_password));
		return;
	}
	if (!force && _loggingIn) {
		return;
	}
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return;
	}
	_loggingIn = true;
	_password->setEnabled(false);
	_next->setDisabled(true);
	_storePassword->setDisabled(true);
	setFocus();
	setError(QString());
	const auto user = loginUserName();
	introRecordLogin(user, kIntroPasswordMechanism);
	if (!manager->passwordLogin(user, password, introHost().resource(), false)) {
		_loggingIn = false;
		unlock();
		setError(lang(lng_bad_network));
	}
	password.fill(QChar(0));
}

void IntroPwdCheck::unlock() {
	_password->setEnabled(true);
	_next->setDisabled(false);
	_storePassword->setDisabled(false);
}

void IntroPwdCheck::onLoginFailed(Xmpp::XmppAuthFailCode failCode, QString description) {
	// The session's answer to another step's login is not this step's business.
	if (takeLoginAnswer(isOwnLogin(), _loggingIn)) {
		showLoginRefusal(introLoginFailureShown(failCode, description), [this] { unlock(); }, _password);
	}
}

void IntroPwdCheck::onLoginSucceed() {
	if (!takeLoginAnswer(isOwnLogin(), _loggingIn)) {
		return;
	}
	unlock();
	if (_password->text().isEmpty() || loginUserName().size() <= 1) {
		return;
	}
	finishAccountLogin(Xmpp::self().isEmpty() ? loginUserName() : Xmpp::self(), _storePassword->checked(), _password);
}

void IntroPwdCheck::autoLogin(const QString &user, const QString &password) {
	const auto parent = host();
	if (!parent || user.isEmpty() || password.isEmpty()) {
		return;
	}
	parent->setPhone(user.mid(1));
	_password->clear();
	_password->setText(password);
	_password->onTextEdited();
	_storePassword->setChecked(true);
	onSubmitPwd(true);
	// The session holds its own copy now.
	parent->forgetPasswords();
	update();
}

void IntroPwdCheck::onRegisterSucceed() {
	if (const auto parent = host()) {
		autoLogin(parent->signupUserName(), parent->signupPassword());
	}
}

void IntroPwdCheck::onResetPwdSucceed() {
	if (const auto parent = host()) {
		autoLogin(parent->resetUserName(), parent->resetPassword());
	}
}

void IntroPwdCheck::resizeEvent(QResizeEvent *e) {
	const auto w = width();
	if (w == _laidOutWidth) {
		return;
	}
	_laidOutWidth = w;
	_next->move((w - _next->width()) / 2, st::introBtnTop + st::introFinishSkip);
	_password->move((w - _password->width()) / 2,
		_next->y() - _password->height() - 2 * st::introSkip - st::introFinishSkip);
	_storePassword->move(_next->x(), _password->y() + _password->height() + st::introFinishSkip);
	_textRect = QRect((w - st::introTextSize.width()) / 2,
		_password->y() - st::introTextSize.height() - 2 * st::introSkip,
		st::introTextSize.width(), st::introTextSize.height());
	_label->move((w - _label->width()) / 2, _textRect.y() + _textRect.height() - st::introFont->height);
	_resetLink->move((w - _resetLink->width()) / 2, _next->y() + _next->height() + st::introErrTop);
}

void IntroPwdCheck::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paintTitle(p, e, _textRect, host() ? host()->phone() : QString());
	paintError(p, QRect(_textRect.x(), _resetLink->y() + _resetLink->height() + st::introErrTop,
		st::introTextSize.width(), st::introErrHeight));
}
