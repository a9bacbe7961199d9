#include "intro/reloginboxes.h"

#include "intro/introcode.h"
#include "intro/introhost.h"
#include "intro/intrologin.h"

#include "boxes/aboutbox.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/version.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flatinput.h"
#include "gui/inputs/inputfield.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmppaccounts.h"

#include <QFontMetrics>

// ReloginBox

ReloginBox::ReloginBox() : AbstractBox(st::boxWideWidth) {
	setClosable(false);
	setBlueTitle(true);
	_logout = new ImageButton(this, artPicture("close_white_12"));
	connect(_logout, &Button::clicked, this, &ReloginBox::onLogout);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::loginSucceed, this, &ReloginBox::didLogin);
		connect(manager, &Xmpp::XmppManager::reloginSucceed, this, &ReloginBox::didLogin);
		connect(manager, &Xmpp::XmppManager::loginFailed, this, &ReloginBox::didLoginFailed);
		connect(manager, &Xmpp::XmppManager::upgradingDB, this, &ReloginBox::onUpgradingDB);
		connect(manager, &Xmpp::XmppManager::upgradedDB, this, &ReloginBox::onUpgradedDB);
	}
}

void ReloginBox::onCodeChanged() {
	if (!_error.isEmpty()) {
		_error = QString();
		update();
	}
}

void ReloginBox::setError(const QString &text) {
	if (!text.isEmpty()) {
		_error = text;
		introLogShownFailure(text);
	}
	update();
}

void ReloginBox::onLogout() {
	introHost().signOut();
}

void ReloginBox::onUpgradingDB() {
	onClose();
}

void ReloginBox::onUpgradedDB() {
}

void ReloginBox::placeLogout() {
	_logout->move(width() - _logout->width() - (st::boxTitleHeight - st::boxBlueCloseIcon.width()) / 2,
		(st::boxTitleHeight - st::boxBlueCloseIcon.height()) / 2);
	_logout->raise();
}

QString ReloginBox::recordLogin(const QString &mechanism) {
	const auto user = XmppStorage::AccountManager::instance()->lastUsername();
	introRecordLogin(user, mechanism);
	return user;
}

// loginCodeVerifyBox

loginCodeVerifyBox::loginCodeVerifyBox()
: _title(lang(lng_login_title))
, _hint(lang(lng_verification_code_sent_hint))
, _submit(new BoxButton(this, lang(lng_login_verifycode_login), st::defaultBoxButton))
, _request(new BoxButton(this, lang(lng_login_verifycode_request), st::defaultBoxButton))
, _code(new InputField(this, st::defaultInputField, lang(lng_login_verifycode_ph))) {
	_hintHeight = QFontMetrics(st::normalFont->qfont).boundingRect(QRect(0, 0, textWidth(), 1000),
		Qt::TextWordWrap, _hint).height();
	setMaxHeight(st::boxTitleHeight + st::passcodePadding.top() + _code->height() + 2 * st::passcodeSkip
		+ _hintHeight + st::passcodePadding.bottom()
		+ st::boxButtonPadding.top() + _submit->height() + st::boxButtonPadding.bottom());
	connect(_submit, &Button::clicked, this, &loginCodeVerifyBox::onSubmitClick);
	connect(_request, &Button::clicked, this, &loginCodeVerifyBox::onRequestClick);
	connect(_code, &BoxTextInput::submitted, this, &loginCodeVerifyBox::onSubmit);
	connect(_code, &BoxTextInput::changed, this, &ReloginBox::onCodeChanged);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::desktopLoginRequest, this, &loginCodeVerifyBox::onDesktopLoginRequest);
	}
	prepareLayout();
	onRequestClick();
}

int loginCodeVerifyBox::textWidth() const {
	return st::boxWideWidth - st::boxPadding.left() - st::boxPadding.right();
}

void loginCodeVerifyBox::onRequestClick() {
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return;
	}
	QMap<QString, QString> form;
	form.insert(QStringLiteral("username"), XmppStorage::AccountManager::instance()->lastUsername());
	form.insert(QStringLiteral("deviceName"), cUpdateDeviceType());
	form.insert(QStringLiteral("platform"), cUpdatePlatform());
	// The same version text as the code step sends, so the server sees one form.
	form.insert(QStringLiteral("appVersion"), QString::fromLatin1(AppVersionStr)
		+ (cDevVersion() ? QStringLiteral("dev") : QString()));
	form.insert(QStringLiteral("resource"), introHost().resource());
	_requestSent = true;
	manager->sendDesktopLoginRequest(form);
	update();
}

void loginCodeVerifyBox::onDesktopLoginRequest(int returnCode, QString session) {
	if (!_requestSent) {
		return;
	}
	if (returnCode == 0) {
		_sessionId = session;
		return;
	}
	if (returnCode == 1001) {
		introHost().showBox(new ForceUpgradeBox(QString()), true);
		return;
	}
	setError(IntroCode::requestFailureText(returnCode, session));
	_code->selectAll();
	_code->setFocus();
	_code->showError();
}

void loginCodeVerifyBox::onSubmitClick() {
	onSubmit();
}

void loginCodeVerifyBox::onSubmit() {
	const auto code = _code->lastText().trimmed();
	if (code.isEmpty()) {
		_code->showError();
		return;
	}
	// Without a session of a code request there is nothing the code could belong to.
	if (_sessionId.isEmpty()) {
		setError(lang(lng_verification_code_sent_hint));
		_code->showError();
		return;
	}
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return;
	}
	const auto user = recordLogin(kIntroCodeMechanism);
	manager->login(user, code, introHost().resource(), _sessionId, false);
}

void loginCodeVerifyBox::didLogin() {
	onClose();
}

void loginCodeVerifyBox::didLoginFailed(Xmpp::XmppAuthFailCode code, QString info) {
	_code->selectAll();
	_code->setFocus();
	_code->showError();
	// Without a description only the refusals a code can cause have a text here.
	switch (int(code)) {
	case Xmpp::AuthFailBadCredentials:
	case Xmpp::AuthFailTooManySessions:
	case Xmpp::AuthFailBadApp:
	case Xmpp::AuthFailTokenPlatformRequest:
	case Xmpp::AuthFailTokenPlatformUnsupported:
		break;
	default:
		if (code != Xmpp::AuthFailServerError && info.isEmpty()) {
			update();
			return;
		}
	}
	setError(introLoginFailureShown(code, info, lang(lng_bad_passcode)));
}

void loginCodeVerifyBox::onShown() {
	_code->setFocus();
}

void loginCodeVerifyBox::hideChildren() {
	_code->hide();
	_submit->hide();
	AbstractBox::hideChildren();
}

void loginCodeVerifyBox::showChildren() {
	_code->show();
	_submit->show();
	AbstractBox::showChildren();
}

void loginCodeVerifyBox::resizeEvent(QResizeEvent *e) {
	const auto &padding = st::boxPadding;
	_code->resize(textWidth(), _code->height());
	_code->move(padding.left(), st::boxTitleHeight + st::passcodePadding.top());
	const auto &buttons = st::boxButtonPadding;
	const auto top = height() - buttons.bottom() - _submit->height();
	_submit->move(width() - buttons.right() - _submit->width(), top);
	_request->move(width() - buttons.right() - _submit->width() - buttons.left() - _request->width(), top);
	AbstractBox::resizeEvent(e);
	placeLogout();
}

void loginCodeVerifyBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	const auto left = int(st::boxPadding.left());
	const auto bottom = _code->y() + _code->height();
	p.setFont(st::normalFont->qfont);
	p.setPen(st::black->pen);
	p.drawText(QRect(left, bottom + st::passcodePadding.bottom() + st::passcodeSkip, textWidth(), _hintHeight),
		Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _hint);
	if (!error().isEmpty()) {
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(left, bottom, textWidth(), st::passcodeSkip), Qt::AlignLeft | Qt::AlignVCenter, error());
	}
}

// loginPasswordBox

loginPasswordBox::loginPasswordBox()
: _password(new PasswordFlatInput(this, st::inpIntroName, lang(lng_intro_password)))
, _storePassword(new FlatCheckbox(this, lang(lng_signin_store_password), false, st::cbDefFlat))
, _submit(new FlatButton(this, lang(lng_login_verifycode_login), st::btnIntroNext))
, _title(lang(lng_login_title)) {
	_password->setEchoMode(QLineEdit::Password);
	_password->resize(st::boxWideWidth - 2 * st::boxTitlePosition.x(), _password->height());
	_submit->setWidth(_password->width());
	_storePassword->show();
	setMaxHeight(st::boxTitleHeight + st::passcodePadding.top() + _password->height() + st::passcodeSkip
		+ st::boxButtonPadding.top() + _submit->height() + st::boxButtonPadding.bottom() + st::introErrTop);
	connect(_submit, &Button::clicked, this, &loginPasswordBox::onSubmitClick);
	connect(_password, &FlatInput::submitted, this, &loginPasswordBox::onSubmit);
	connect(_password, &FlatInput::changed, this, &ReloginBox::onCodeChanged);
	connect(_storePassword, &FlatCheckbox::changed, this, &loginPasswordBox::onPasswordStore);
	prepareLayout();
}

loginPasswordBox::~loginPasswordBox() {
	_password->clear();
}

void loginPasswordBox::onPasswordStore() {
}

void loginPasswordBox::onSubmitClick() {
	onSubmit();
}

void loginPasswordBox::onSubmit() {
	// Sent as typed, as on the login screens; only the emptiness test ignores spaces.
	auto password = _password->text();
	if (password.trimmed().isEmpty()) {
		setError(lang(lng_empty_password));
		return;
	}
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return;
	}
	const auto user = recordLogin(kIntroPasswordMechanism);
	manager->passwordLogin(user, password, introHost().resource(), false);
	password.fill(QChar(0));
}

void loginPasswordBox::didLogin() {
	if (_done) {
		return;
	}
	_done = true;
	onClose();
	const auto accounts = XmppStorage::AccountManager::instance();
	const auto user = accounts->lastUsername();
	const auto keep = _storePassword->checked();
	accounts->setPasswordSavedDuration(user,
		keep ? XmppStorage::AccountManager::kForever : XmppStorage::AccountManager::kNeverKeep);
	if (!keep) {
		accounts->setPassword(user, QString());
	}
}

void loginPasswordBox::didLoginFailed(Xmpp::XmppAuthFailCode code, QString description) {
	_password->setFocus();
	setError(introLoginFailureShown(code, description));
}

void loginPasswordBox::onUpgradingDB() {
	didLogin();
}

void loginPasswordBox::onShown() {
	_password->setFocus();
}

void loginPasswordBox::hideChildren() {
	_submit->hide();
	AbstractBox::hideChildren();
}

void loginPasswordBox::showChildren() {
	_submit->show();
	AbstractBox::showChildren();
}

void loginPasswordBox::resizeEvent(QResizeEvent *e) {
	const auto x = (width() - _password->width()) / 2;
	_password->move(x, st::boxTitleHeight + st::passcodePadding.top());
	_storePassword->move(x, _password->y() + _password->height() + 5);
	_submit->move(x, _storePassword->y() + _storePassword->height() + st::introSkip - 10);
	AbstractBox::resizeEvent(e);
	placeLogout();
}

void loginPasswordBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	if (!error().isEmpty()) {
		p.setFont(st::normalFont->qfont);
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(st::boxPadding.left(), _submit->y() + _submit->height(), _password->width(),
			st::introErrHeight), Qt::AlignCenter, error());
	}
}
