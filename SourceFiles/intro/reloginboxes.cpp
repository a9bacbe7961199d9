#include "intro/reloginboxes.h"

#include "intro/introcode.h"
#include "intro/introhost.h"
#include "intro/introphone.h"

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

namespace {

const auto kDesktopMechanism = QStringLiteral("NOLT-DESKTOP");
const auto kSignaturePwd = QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD");

ImageButton *makeLogoutButton(QWidget *parent) {
	return new ImageButton(parent, artPicture("close_white_12"));
}

void placeLogout(ImageButton *logout, int boxWidth) {
	if (logout) {
		logout->move(boxWidth - logout->width() - (st::boxTitleHeight - st::boxBlueCloseIcon.width()) / 2,
			(st::boxTitleHeight - st::boxBlueCloseIcon.height()) / 2);
		logout->raise();
	}
}

void logShown(const QString &text) {
	if (!text.isEmpty()) {
		PEXI_LOG_INFO(QStringLiteral("App Info: sign-in failure shown: %1").arg(text));
	}
}

} // namespace

// loginCodeVerifyBox

QString loginCodeVerifyBox::requestFailureText(int returnCode, const QString &description) {
	if (!description.isEmpty()) {
		return description;
	}
	switch (returnCode) {
	case 131474: return lang(lng_user_locked);
	case 131473: return lang(lng_user_unknown);
	case 131475: return lang(lng_max_login_sessions);
	default: return lang(lng_server_error);
	}
}

loginCodeVerifyBox::loginCodeVerifyBox()
: AbstractBox(st::boxWideWidth)
, _title(lang(lng_login_title))
, _hint(lang(lng_verification_code_sent_hint))
, _submit(new BoxButton(this, lang(lng_login_verifycode_login), st::defaultBoxButton))
, _request(new BoxButton(this, lang(lng_login_verifycode_request), st::defaultBoxButton))
, _code(new InputField(this, st::defaultInputField, lang(lng_login_verifycode_ph))) {
	setClosable(false);
	setBlueTitle(true);
	_logout = makeLogoutButton(this);
	connect(_logout, &Button::clicked, this, &loginCodeVerifyBox::onLogout);
	_hintHeight = QFontMetrics(st::normalFont->qfont).boundingRect(QRect(0, 0, textWidth(), 1000),
		Qt::TextWordWrap, _hint).height();
	setMaxHeight(st::boxTitleHeight + st::passcodePadding.top() + _code->height() + 2 * st::passcodeSkip
		+ _hintHeight + st::passcodePadding.bottom()
		+ st::boxButtonPadding.top() + _submit->height() + st::boxButtonPadding.bottom());
	connect(_submit, &Button::clicked, this, &loginCodeVerifyBox::onSubmitClick);
	connect(_request, &Button::clicked, this, &loginCodeVerifyBox::onRequestClick);
	connect(_code, &BoxTextInput::submitted, this, &loginCodeVerifyBox::onSubmit);
	connect(_code, &BoxTextInput::changed, this, &loginCodeVerifyBox::onCodeChanged);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::loginSucceed, this, &loginCodeVerifyBox::didLogin);
		connect(manager, &Xmpp::XmppManager::reloginSucceed, this, &loginCodeVerifyBox::didLogin);
		connect(manager, &Xmpp::XmppManager::loginFailed, this, &loginCodeVerifyBox::didLoginFailed);
		connect(manager, &Xmpp::XmppManager::upgradingDB, this, &loginCodeVerifyBox::onUpgradingDB);
		connect(manager, &Xmpp::XmppManager::upgradedDB, this, &loginCodeVerifyBox::onUpgradedDB);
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
	_error = requestFailureText(returnCode, session);
	logShown(_error);
	_code->selectAll();
	_code->setFocus();
	_code->showError();
	update();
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
		_error = lang(lng_verification_code_sent_hint);
		_code->showError();
		update();
		return;
	}
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return;
	}
	const auto accounts = XmppStorage::AccountManager::instance();
	const auto user = accounts->lastUsername();
	accounts->touchManualLogin(user);
	accounts->setLastUsername(user);
	accounts->setLoginType(user, kDesktopMechanism);
	manager->login(user, code, introHost().resource(), _sessionId, false);
}

void loginCodeVerifyBox::onCodeChanged() {
	if (!_error.isEmpty()) {
		_error = QString();
		update();
	}
}

void loginCodeVerifyBox::didLogin() {
	onClose();
}

void loginCodeVerifyBox::didLoginFailed(Xmpp::XmppAuthFailCode code, QString info) {
	_code->selectAll();
	_code->setFocus();
	_code->showError();
	if (code == Xmpp::AuthFailServerError) {
		introHost().showBox(new ForceUpgradeBox(QString()), true);
		return;
	}
	QString text;
	if (!info.isEmpty()) {
		text = info;
	} else {
		switch (int(code)) {
		case Xmpp::AuthFailBadCredentials: text = lang(lng_bad_passcode); break;
		case Xmpp::AuthFailTooManySessions:
		case Xmpp::AuthFailBadApp:
		case Xmpp::AuthFailTokenPlatformRequest:
		case Xmpp::AuthFailTokenPlatformUnsupported: text = introLoginFailureText(code, QString()); break;
		default: break;
		}
	}
	if (!text.isEmpty()) {
		_error = text;
		logShown(text);
	}
	update();
}

void loginCodeVerifyBox::onLogout() {
	introHost().signOut();
}

void loginCodeVerifyBox::onUpgradingDB() {
	onClose();
}

void loginCodeVerifyBox::onUpgradedDB() {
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
	placeLogout(_logout, width());
	const auto &padding = st::boxPadding;
	_code->resize(textWidth(), _code->height());
	_code->move(padding.left(), st::boxTitleHeight + st::passcodePadding.top());
	const auto &buttons = st::boxButtonPadding;
	const auto top = height() - buttons.bottom() - _submit->height();
	_submit->move(width() - buttons.right() - _submit->width(), top);
	_request->move(width() - buttons.right() - _submit->width() - buttons.left() - _request->width(), top);
	AbstractBox::resizeEvent(e);
	placeLogout(_logout, width());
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
	if (!_error.isEmpty()) {
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(left, bottom, textWidth(), st::passcodeSkip), Qt::AlignLeft | Qt::AlignVCenter, _error);
	}
}

// loginPasswordBox

loginPasswordBox::loginPasswordBox()
: AbstractBox(st::boxWideWidth)
, _password(new PasswordFlatInput(this, st::inpIntroName, lang(lng_intro_password)))
, _storePassword(new FlatCheckbox(this, lang(lng_signin_store_password), false, st::cbDefFlat))
, _submit(new FlatButton(this, lang(lng_login_verifycode_login), st::btnIntroNext))
, _title(lang(lng_login_title)) {
	setClosable(false);
	setBlueTitle(true);
	_logout = makeLogoutButton(this);
	connect(_logout, &Button::clicked, this, &loginPasswordBox::onLogout);
	_password->setEchoMode(QLineEdit::Password);
	_password->resize(st::boxWideWidth - 2 * st::boxTitlePosition.x(), _password->height());
	_submit->setWidth(_password->width());
	_storePassword->show();
	setMaxHeight(st::boxTitleHeight + st::passcodePadding.top() + _password->height() + st::passcodeSkip
		+ st::boxButtonPadding.top() + _submit->height() + st::boxButtonPadding.bottom() + st::introErrTop);
	connect(_submit, &Button::clicked, this, &loginPasswordBox::onSubmitClick);
	connect(_password, &FlatInput::submitted, this, &loginPasswordBox::onSubmit);
	connect(_password, &FlatInput::changed, this, &loginPasswordBox::onCodeChanged);
	connect(_storePassword, &FlatCheckbox::changed, this, &loginPasswordBox::onPasswordStore);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::loginSucceed, this, &loginPasswordBox::didLogin);
		connect(manager, &Xmpp::XmppManager::reloginSucceed, this, &loginPasswordBox::didLogin);
		connect(manager, &Xmpp::XmppManager::loginFailed, this, &loginPasswordBox::didLoginFailed);
		connect(manager, &Xmpp::XmppManager::upgradingDB, this, &loginPasswordBox::onUpgradingDB);
		connect(manager, &Xmpp::XmppManager::upgradedDB, this, &loginPasswordBox::onUpgradedDB);
	}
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
		_error = lang(lng_empty_password);
		update();
		return;
	}
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return;
	}
	const auto accounts = XmppStorage::AccountManager::instance();
	const auto user = accounts->lastUsername();
	accounts->touchManualLogin(user);
	accounts->setLastUsername(user);
	accounts->setLoginType(user, kSignaturePwd);
	manager->passwordLogin(user, password, introHost().resource(), false);
	password.fill(QChar(0));
}

void loginPasswordBox::onCodeChanged() {
	if (!_error.isEmpty()) {
		_error = QString();
		update();
	}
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
	if (code == Xmpp::AuthFailServerError) {
		introHost().showBox(new ForceUpgradeBox(QString()), true);
		return;
	}
	const auto text = introLoginFailureText(code, description);
	if (!text.isEmpty()) {
		_error = text;
		logShown(text);
	}
	update();
}

void loginPasswordBox::onLogout() {
	introHost().signOut();
}

void loginPasswordBox::onUpgradingDB() {
	didLogin();
}

void loginPasswordBox::onUpgradedDB() {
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
	placeLogout(_logout, width());
}

void loginPasswordBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	if (!_error.isEmpty()) {
		p.setFont(st::normalFont->qfont);
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(st::boxPadding.left(), _submit->y() + _submit->height(), _password->width(),
			st::introErrHeight), Qt::AlignCenter, _error);
	}
}
