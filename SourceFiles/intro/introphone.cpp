#include "intro/introphone.h"

#include "intro/introhost.h"
#include "intro/intrologin.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/flatlabel.h"
#include "gui/iconbutton.h"
#include "gui/inputs/countryinput.h"
#include "gui/inputs/flatinput.h"
#include "gui/painter.h"
#include "gui/popupmenu.h"
#include "lang/lang.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "records/smkeysstore.h"
#include "xmpp/xmppaccounts.h"
#include "records/xmppserver.h"

#include <QAction>
#include <QPaintEvent>

IntroPhone::IntroPhone(IntroWidget *parent)
: IntroStage(parent)
, _next(new FlatButton(this, lang(lng_intro_login), st::btnIntroNext))
, _enterprise(new EnterpriseInput(this, st::introCountry))
, _country(new CountryInput(this, st::introCountry))
, _phone(new PhonePartInput(this, st::inpIntroPhone))
, _password(new PasswordFlatInput(this, st::inpIntroPassword, lang(lng_intro_password)))
, _historyButton(new ImageButton(this, artPicture("down_arrow")))
, _splitLabel(new FlatLabel(this, QStringLiteral("/"), st::introSplitLabel, st::introLabelSplitTextStyle))
, _codeLoginLink(new LinkButton(this, lang(lng_verification_code_login), st::btnDefLink))
, _ldapLoginLink(new LinkButton(this, lang(lng_verification_ldap_login), st::btnDefLink))
, _resetLink(new LinkButton(this, lang(lng_login_password_reset_link), st::btnDefLink))
, _storePassword(new FlatCheckbox(this, lang(lng_signin_store_password), false, st::cbDefFlat)) {
	setErrorFields({ _phone });
	auto palette = _splitLabel->palette();
	palette.setColor(QPalette::WindowText, st::btnYesColor->color);
	_splitLabel->setPalette(palette);
	_enterprise->show();
	const auto saved = Local::serverConfig();
	if (!saved.isEmpty() && Xmpp::server()->parseServerInfo(saved.toUtf8())) {
		_enterprise->setDisplayedText(Xmpp::server()->serverName);
	}
	hide();
	setGeometry(parent->stageRect());
	_password->setEchoMode(QLineEdit::Password);
	_password->setAttribute(Qt::WA_InputMethodEnabled, false);
	if (tokenMode()) {
		_codeLoginLink->hide();
		_ldapLoginLink->hide();
		_resetLink->hide();
	}
	connect(_next, &Button::stateChanged, parent, &IntroWidget::onDoneStateChanged);
	// A click on LOGIN logs in wherever the focus is; Enter walks from the account to the password.
	connect(_next, &Button::clicked, this, [this] {
		if (tokenMode()) {
			onAccessTokenLogin();
		} else {
			onSubmitPwd(false);
		}
	});
	connect(_codeLoginLink, &Button::clicked, this, &IntroPhone::onVerificationCodeLogin);
	connect(_ldapLoginLink, &Button::clicked, this, &IntroPhone::onVerificationLdapLogin);
	connect(_country, &CountryInput::codeChanged, _phone, &PhonePartInput::onChooseCode);
	connect(_phone, &FlatInput::changed, this, &IntroPhone::onAccountChange);
	connect(parent, &IntroWidget::countryChanged, this, &IntroPhone::countryChanged);
	connect(_password, &FlatInput::changed, this, &IntroPhone::onAccountChange);
	connect(_resetLink, &Button::clicked, this, &IntroPhone::onResetPwd);
	connect(_enterprise, &EnterpriseInput::enterpriseChanged, this, &IntroPhone::onEnterpriseChanged);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::sslFatalError, this, &IntroPhone::onSslFatalError);
		connect(manager, &Xmpp::XmppManager::loginFailed, this, &IntroPhone::onLoginFailed);
		connect(manager, &Xmpp::XmppManager::loginSucceed, this, &IntroPhone::onLoginSucceed);
	}

	// The accounts kept on this computer, the first one ready in the field.
	_keptAccounts = XmppStorage::AccountManager::instance()->recentUsernames().mid(0, 5);
	if (_keptAccounts.isEmpty()) {
		_phone->setGeometry(0, 0, _next->width(), _phone->height());
		_historyButton->hide();
	} else {
		connect(_historyButton, &Button::clicked, this, &IntroPhone::showHistory);
		_phone->setGeometry(0, 0, convertScale(258), _phone->height());
		_phone->clear();
		_phone->addedToNumber(_keptAccounts.front().mid(1));
		_historyButton->show();
	}
	_country->onChooseCountry(QStringLiteral("CN"));
	_changed = false;
	_country->setDisabled(true);
	if (tokenMode()) {
		_country->hide();
		_phone->hide();
		_password->hide();
		_historyButton->hide();
		_splitLabel->hide();
		_storePassword->hide();
	}
}

IntroPhone::~IntroPhone() {
	if (_historyMenu) {
		_historyMenu->deleteLater();
	}
}

bool IntroPhone::tokenMode() const {
	return !cAccessToken().isEmpty();
}

QString IntroPhone::accountDigits() const {
	return _phone->text().trimmed().remove(QLatin1Char(' '));
}

QString IntroPhone::loginUserName() const {
	return QStringLiteral("u") + accountDigits();
}

void IntroPhone::activate() {
	setError(QString());
	const auto name = Xmpp::server()->serverName;
	_enterprise->setDisplayedText(name.isEmpty() ? lang(lng_pexiserver_title) : name);
	_enterprise->update();
	setError(QString());
	show();
	unlock(true);
}

void IntroPhone::deactivate() {
	hide();
	_phone->clearFocus();
}

void IntroPhone::onNext() {
	if (tokenMode()) {
		onAccessTokenLogin();
	} else if (_phone->hasFocus() && _password->isEnabled()) {
		_password->setFocus();
	} else if (_password->hasFocus()) {
		onSubmitPwd(false);
	}
}

void IntroPhone::onBack() {
}

void IntroPhone::onAccountChange() {
	_changed = true;
	onInputChange();
}

void IntroPhone::onEnterpriseChanged() {
	setError(QString());
}

void IntroPhone::countryChanged() {
	if (!_changed) {
		_country->onChooseCountry(host() ? host()->currentCountry() : QStringLiteral("CN"));
	}
}

void IntroPhone::showHistory() {
	if (_historyMenu) {
		_historyMenu->closeMenu(true);
		return;
	}
	_historyMenu = new PopupMenu();
	for (const auto &name : qAsConst(_keptAccounts)) {
		const auto shown = name.mid(1);
		auto action = new QAction(shown, _historyMenu);
		connect(action, &QAction::triggered, this, [this, shown] { onSelectHistoryAccount(shown); });
		_historyMenu->addAction(action);
	}
	_historyMenu->setSelfDeleting(true);
	_historyMenu->popup(_phone->mapToGlobal(QPoint(0, _phone->height())));
}

void IntroPhone::onSelectHistoryAccount(const QString &name) {
	if (name.isEmpty()) {
		return;
	}
	_phone->clear();
	_phone->addedToNumber(name);
}

void IntroPhone::onSubmitPwd(bool force) {
	setError(QString());
	if (Xmpp::server()->xmppHost.isEmpty()) {
		setError(lang(lng_bad_enterprise));
		_enterprise->setFocus();
		return;
	}
	if (!tokenMode()) {
		if (accountDigits().isEmpty()) {
			setError(lang(lng_intro_login_empty_phone));
			_phone->setFocus();
			return;
		}
		if (_password->text().isEmpty()) {
			setError(lang(lng_empty_password));
			_password->setFocus();
			return;
		}
	}
	if (!force && _loggingIn) {
		return;
	}
	_loggingIn = true;
	_password->setEnabled(false);
	_next->setDisabled(true);
	_storePassword->setDisabled(true);
	setFocus();
	setError(QString());
	if (tokenMode()) {
		onAccessTokenLogin();
		return;
	}
	auto password = _password->text();
	const auto user = loginUserName();
	const auto resource = introHost().resource();
	introRecordLogin(user, kIntroPasswordMechanism);
	const auto manager = Xmpp::xmppManager();
	if (!manager || !manager->passwordLogin(user, password, resource, false)) {
		_loggingIn = false;
		setError(lang(lng_bad_network));
		unlock(false);
		_password->setFocus();
	}
	// The login holds its own copy from here on.
	password.fill(QChar(0));
}

void IntroPhone::onAccessTokenLogin() {
	if (Xmpp::server()->xmppHost.isEmpty()) {
		setError(lang(lng_bad_enterprise));
		return;
	}
	if (const auto manager = Xmpp::xmppManager()) {
		_loggingIn = manager->tokenLogin(Xmpp::XmppAuthToken, cAccessToken(), introHost().resource());
	}
}

void IntroPhone::onLoginFailed(Xmpp::XmppAuthFailCode failCode, QString description) {
	// Only the outcome of this step's own login: a refusal is followed by a lost connection, and
	// that second failure must not replace the first one's text.
	if (takeLoginAnswer(isCurrent(), _loggingIn)) {
		showLoginRefusal(introLoginFailureShown(failCode, description), [this] { unlock(false); }, _password);
	}
}

void IntroPhone::onLoginSucceed() {
	if (!takeLoginAnswer(isCurrent(), _loggingIn)) {
		return;
	}
	unlock(false);
	// Records and database under the name the session signed in as (a token login types none).
	finishAccountLogin(Xmpp::self().isEmpty() ? loginUserName() : Xmpp::self(), _storePassword->checked(), _password);
}

void IntroPhone::onResetPwd() {
	if (Xmpp::server()->xmppHost.isEmpty()) {
		setError(lang(lng_bad_enterprise));
		_enterprise->setFocus();
	} else if (accountDigits().isEmpty()) {
		// The reset is for an account: say which field it needs, as LOGIN does.
		setError(lang(lng_intro_login_empty_phone));
		_phone->setFocus();
	} else if (const auto parent = host()) {
		parent->setPhone(accountDigits());
		parent->onIntroResetPwd();
	}
}

void IntroPhone::onVerificationCodeLogin() {
	const auto parent = host();
	if (!parent) {
		return;
	}
	emit parent->loginTypeChanged(IntroWidget::VerificationCodeLogin);
	parent->setPhone(_phone->text());
	parent->onIntroNext();
}

void IntroPhone::onVerificationLdapLogin() {
	const auto parent = host();
	if (!parent) {
		return;
	}
	_next->setDisabled(true);
	_codeLoginLink->setDisabled(true);
	_ldapLoginLink->setDisabled(true);
	_phone->setEnabled(false);
	_country->setEnabled(false);
	setFocus();
	emit parent->loginTypeChanged(IntroWidget::verificationLdapLogin);
	parent->onIntroNext();
}

void IntroPhone::onSslFatalError() {
	if (!isCurrent()) {
		return;
	}
	_loggingIn = false;
	setError(lang(lng_security_ssl_fatal_error));
	unlock(true);
}

void IntroPhone::unlock(bool focus) {
	_next->setDisabled(false);
	_codeLoginLink->setDisabled(false);
	_ldapLoginLink->setDisabled(false);
	_phone->setEnabled(true);
	_password->setEnabled(true);
	_storePassword->setDisabled(false);
	if (focus) {
		_phone->setFocus();
	}
}

void IntroPhone::resizeEvent(QResizeEvent *e) {
	const auto w = width();
	if (w == _laidOutWidth) {
		return;
	}
	_laidOutWidth = w;
	// Token mode shows the server and LOGIN only (the children's own hidden flags are not yet
	// meaningful before the first show).
	const auto full = !tokenMode();
	const auto skip = int(st::introSkip);
	_textRect = QRect((w - st::introTextSize.width()) / 2, 0, st::introTextSize.width(), st::introTextSize.height());
	auto y = _textRect.height();
	_enterprise->move((w - _enterprise->width()) / 2, y);
	y += _enterprise->height() + skip / 2;
	if (full) {
		_country->move((w - _country->width()) / 2, y);
		y += _country->height() + skip / 2;
	}
	if (full) {
		_phone->move((w - _country->width()) / 2, y);
		y += _phone->height() + skip / 2;
	}
	_historyButton->move(_country->x() + _country->width() - _historyButton->width(), _phone->y());
	if (full) {
		_password->move((w - _password->width()) / 2, y);
		y += _password->height() + skip / 2;
	}
	const auto nextX = (w - _next->width()) / 2 - convertScale(2);
	auto row = 0;
	if (full) {
		_storePassword->move(nextX, y);
		row = _storePassword->height() + skip / 2;
	}
	if (full) {
		_resetLink->move(nextX + _next->width() - _resetLink->width(), y);
		row = _storePassword->height() + skip / 2;
	}
	_next->move(nextX, y + row);
	const auto y2 = y + row + _next->height() + skip / 2;
	auto x = nextX;
	if (full) {
		_ldapLoginLink->move(x, y2);
		x += _ldapLoginLink->width() + skip / 2;
		_splitLabel->move(x, _ldapLoginLink->y() + (_ldapLoginLink->height() - _splitLabel->height()) / 2);
		x += _splitLabel->width() + skip / 2;
	}
	if (full) {
		_codeLoginLink->move(x, y2);
	}
}

void IntroPhone::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paintTitle(p, e, _textRect, lang(tokenMode() ? lng_pexiserver_title : lng_verification_phone_login));
	const auto top = (!tokenMode()
		? (_ldapLoginLink->y() + _ldapLoginLink->height())
		: (_next->y() + _next->height())) + st::introSkip / 2;
	paintError(p, QRect(_textRect.x(), top, _textRect.width(), st::introErrFont->height * 3));
}
