#include "intro/introldap.h"

#include "intro/introappserver.h"
#include "intro/introhost.h"
#include "intro/intrologin.h"

#include "http/pexinetwork.h"
#include "core/logs.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/inputs/countryinput.h"
#include "gui/inputs/flatinput.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/xmppaccounts.h"
#include "records/xmppserver.h"

#include <QPaintEvent>

namespace {

const auto kLdapPath = QStringLiteral("/app/get_user");

void wipe(QString &secret) {
	secret.fill(QChar(0));
	secret.clear();
}

} // namespace

IntroLdap::IntroLdap(IntroWidget *parent)
: IntroStage(parent)
, _next(new FlatButton(this, lang(lng_intro_login), st::btnIntroNext))
, _enterprise(new EnterpriseInput(this, st::introCountry))
, _codeLoginLink(new LinkButton(this, lang(lng_verification_code_login), st::btnDefLink))
, _phoneLoginLink(new LinkButton(this, lang(lng_verification_phone_login), st::btnDefLink))
, _pexiId(new FlatInput(this, st::inpIntroPassword, lang(lng_intro_pexiid)))
, _password(new PasswordFlatInput(this, st::inpIntroPassword, lang(lng_intro_password)))
, _splitLabel(new FlatLabel(this, QStringLiteral("/"), st::introSplitLabel, st::introLabelSplitTextStyle)) {
	setErrorFields({ _password });
	auto palette = _splitLabel->palette();
	palette.setColor(QPalette::WindowText, st::btnYesColor->color);
	_splitLabel->setPalette(palette);
	hide();
	setGeometry(parent->stageRect());
	connect(_next, &Button::clicked, this, &IntroLdap::login);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::loginFailed, this, &IntroLdap::onLoginFailed);
		connect(manager, &Xmpp::XmppManager::loginSucceed, this, &IntroLdap::onLoginSucceed);
	}
	connect(_codeLoginLink, &Button::clicked, this, &IntroLdap::onVerificationCodeLogin);
	connect(_phoneLoginLink, &Button::clicked, this, &IntroLdap::onVerificationPhoneLogin);
	connect(this, &IntroLdap::getUsernameResult, this, &IntroLdap::loginWithPassword);
	connect(_pexiId, &FlatInput::changed, this, &IntroLdap::onInputChange);
	connect(_password, &FlatInput::changed, this, &IntroLdap::onInputChange);
	_password->setEchoMode(QLineEdit::Password);
	_password->setAttribute(Qt::WA_InputMethodEnabled, false);
	_enterprise->show();
	const auto saved = Local::serverConfig();
	if (!saved.isEmpty() && Xmpp::server()->parseServerInfo(saved.toUtf8())) {
		_enterprise->setDisplayedText(Xmpp::server()->serverName);
	}
	update();
}

IntroLdap::~IntroLdap() {
	// The step may go with its request under way: the answer must not reach it.
	if (_request) {
		PexiNetWork::forgetRequest(_request);
	}
	wipe(_passwordText);
}

void IntroLdap::activate() {
	const auto name = Xmpp::server()->serverName;
	_enterprise->setDisplayedText(name.isEmpty() ? lang(lng_pexiserver_title) : name);
	show();
	_pexiId->setFocus();
}

void IntroLdap::prepareStage() {
	_password->clear();
	_pexiId->clear();
}

void IntroLdap::deactivate() {
	hide();
	_password->clearFocus();
	_pexiId->clearFocus();
}

void IntroLdap::onNext() {
	if (_pexiId->hasFocus() && _password->isEnabled()) {
		_password->setFocus();
	} else if (_password->hasFocus()) {
		login();
	}
}

void IntroLdap::onBack() {
	if (const auto parent = host()) {
		parent->onIntroBack();
	}
}

void IntroLdap::login() {
	setError(QString());
	if (Xmpp::server()->xmppHost.isEmpty()) {
		setError(lang(lng_bad_enterprise));
		_enterprise->setFocus();
		return;
	}
	if (_pexiId->text().isEmpty()) {
		setError(lang(lng_intro_login_empty_pexiid));
		_pexiId->setFocus();
		return;
	}
	if (_password->text().isEmpty()) {
		setError(lang(lng_empty_password));
		_password->setFocus();
		return;
	}
	// One login at a time: a second press while the first runs sends nothing.
	if (_request || _loggingIn) {
		return;
	}
	_pexiIdText = _pexiId->text().trimmed();
	wipe(_passwordText);
	_passwordText = _password->text().trimmed();
	_next->setDisabled(true);
	_pexiId->setEnabled(false);
	_password->setEnabled(false);
	getUsernameByPexiID();
}

void IntroLdap::getUsernameByPexiID() {
	_request = introAppServerPost(kLdapPath, {
		{ QStringLiteral("type"), QStringLiteral("pexiid") },
		{ QStringLiteral("key"), _pexiIdText },
		{ QStringLiteral("passwd"), _passwordText },
	}, introAnswerTo(this, &IntroLdap::usernameAnswered));
	if (!_request) {
		unlock();
		setError(lang(lng_pexi_error_server_tiemout));
	}
}

void IntroLdap::usernameAnswered(QNetworkReply *reply) {
	if (reply != _request.data()) {
		PEXI_LOG_INFO(QStringLiteral("directory login: an earlier answer dropped"));
		return;
	}
	_request = nullptr;
	const auto answer = introReadAnswer(reply);
	if (answer.networkError) {
		unlock();
		setError(lang(lng_pexi_error_server_tiemout));
	} else if (!answer.hasCode) {
		unlock();
		setError(lang(lng_pexi_error_server_error));
	} else if (answer.code != 0) {
		unlock();
		setError(answer.description);
	} else {
		_userName = answer.object.value(QStringLiteral("user_name")).toString().remove(QLatin1Char(' '));
		if (_userName.isEmpty()) {
			unlock();
			setError(lang(lng_pexi_error_server_error));
		} else {
			emit getUsernameResult();
		}
	}
}

void IntroLdap::loginWithPassword() {
	const auto manager = Xmpp::xmppManager();
	if (!manager || _userName.isEmpty()) {
		unlock();
		return;
	}
	introRecordLogin(_userName, kIntroPasswordMechanism);
	_loggingIn = true;
	if (!manager->passwordLogin(_userName, _passwordText, introHost().resource(), false)) {
		_loggingIn = false;
		unlock();
		setError(lang(lng_bad_network));
	}
	wipe(_passwordText);
}

void IntroLdap::unlock() {
	_next->setDisabled(false);
	_pexiId->setEnabled(true);
	_password->setEnabled(true);
}

void IntroLdap::onLoginFailed(Xmpp::XmppAuthFailCode failCode, QString description) {
	if (takeLoginAnswer(isCurrent(), _loggingIn)) {
		showLoginRefusal(introLoginFailureShown(failCode, description), [this] { unlock(); }, _password);
	}
}

void IntroLdap::onLoginSucceed() {
	if (!takeLoginAnswer(isCurrent(), _loggingIn)) {
		return;
	}
	unlock();
	if (_userName.isEmpty() || _password->text().isEmpty()) {
		return;
	}
	// A directory login always keeps its password.
	finishAccountLogin(_userName, true, _password);
}

void IntroLdap::onVerificationCodeLogin() {
	const auto parent = host();
	if (!parent) {
		return;
	}
	emit parent->loginTypeChanged(IntroWidget::VerificationCodeLogin);
	// Replaces this very step: nothing of it may be touched afterwards.
	parent->onIntroCodeOrPexiidLogin();
}

void IntroLdap::onVerificationPhoneLogin() {
	if (const auto parent = host()) {
		parent->onIntroBack();
	}
}

void IntroLdap::resizeEvent(QResizeEvent *e) {
	const auto w = width();
	_textRect = QRect((w - st::introTextSize.width()) / 2, 0, st::introTextSize.width(), st::introTextSize.height());
	if (w == _laidOutWidth) {
		return;
	}
	_laidOutWidth = w;
	const auto skip = int(st::introSkip);
	_next->move((w - _next->width()) / 2, st::introBtnTop - st::introFinishSkip);
	const auto linksTop = _next->y() + _next->height() + skip;
	_phoneLoginLink->move(_next->x(), linksTop);
	_splitLabel->move(_phoneLoginLink->x() + _phoneLoginLink->width() + skip / 2,
		_phoneLoginLink->y() + _phoneLoginLink->height() / 2 - _splitLabel->height() / 2);
	_codeLoginLink->move(_splitLabel->x() + _splitLabel->width() + skip / 2, linksTop);
	_password->move((w - _password->width()) / 2, _next->y() - _password->height() - skip);
	_pexiId->move((w - _pexiId->width()) / 2, _password->y() - _pexiId->height() - skip);
	_enterprise->move((w - _enterprise->width()) / 2, _pexiId->y() - _enterprise->height() - skip);
}

void IntroLdap::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paintTitle(p, e, _textRect, lang(lng_verification_ldap_login));
	paintError(p, QRect((width() - st::introErrWidth) / 2, _codeLoginLink->y() + _codeLoginLink->height(),
		st::introErrWidth, st::introErrHeight));
}
