#include "intro/introcode.h"

#include "intro/introhost.h"
#include "intro/intrologin.h"

#include "core/logs.h"
#include "core/settings.h"
#include "core/version.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/inputs/countryinput.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/xmppaccounts.h"
#include "records/xmppserver.h"

#include <QPaintEvent>

namespace {

constexpr int kCodeDigits = 5;

bool isAsciiDigit(QChar ch) {
	return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

} // namespace

CodeInput::CodeInput(QWidget *parent, const style::flatInput &st, const QString &placeholder)
: FlatInput(parent, st, placeholder) {
}

CodeInput::Corrected CodeInput::correct(const QString &now, int cursor) {
	Corrected result;
	auto newCursor = -1;
	for (auto i = 0; i < now.size() && result.text.size() < kCodeDigits; ++i) {
		if (i == cursor) {
			newCursor = result.text.size();
		}
		if (isAsciiDigit(now[i])) {
			result.text += now[i];
		}
	}
	result.cursor = (newCursor < 0) ? result.text.size() : newCursor;
	result.complete = (result.text.size() == kCodeDigits);
	return result;
}

void CodeInput::correctInput(const QString &wasText, QString &nowText) {
	const auto oldCursor = cursorPosition();
	const auto corrected = correct(nowText, oldCursor);
	if (corrected.text != nowText) {
		nowText = corrected.text;
		setText(nowText);
		updatePlaceholder();
		if (corrected.cursor != oldCursor) {
			setCursorPosition(corrected.cursor);
		}
	}
	if (corrected.complete) {
		emit codeEntered();
	}
}

QString IntroCode::requestFailureText(int returnCode, const QString &description) {
	if (!description.isEmpty()) {
		return description;
	}
	switch (returnCode) {
	case 131473: return lang(lng_user_unknown);
	case 131474: return lang(lng_user_locked);
	case 131475: return lang(lng_max_login_sessions);
	case 131476: return lang(lng_pexi_error_server_discovery);
	case 400001: return lang(lng_invalid_server);
	default: return lang(lng_server_error);
	}
}

IntroCode::IntroCode(IntroWidget *parent)
: IntroStage(parent)
, _next(new FlatButton(this, lang(lng_intro_login), st::btnIntroNext))
, _hint(new FlatLabel(this, lang(lng_login_verifycode_sent_code), st::introLabel, st::introLabelTextStyle))
, _splitLabel(new FlatLabel(this, QStringLiteral("/"), st::introSplitLabel, st::introLabelSplitTextStyle))
, _code(new CodeInput(this, st::inpIntroCode, lang(lng_login_verifycode_ph)))
, _enterprise(new EnterpriseInput(this, st::introCountry))
, _country(new CountryInput(this, st::introCountry))
, _phone(new PhonePartInput(this, st::inpIntroPhone))
, _getCode(new FlatButton(this, QString(), st::btnEditSave))
, _ldapLink(new LinkButton(this, lang(lng_verification_ldap_login), st::btnDefLink))
, _phoneLink(new LinkButton(this, lang(lng_verification_phone_login), st::btnDefLink)) {
	setErrorFields({ _code, _phone });
	hide();
	setGeometry(parent->stageRect());
	auto palette = _splitLabel->palette();
	palette.setColor(QPalette::WindowText, st::btnYesColor->color);
	_splitLabel->setPalette(palette);
	// It says that a code was sent: not before the server took a request for one.
	_hint->hide();
	_enterprise->show();
	const auto saved = Local::serverConfig();
	if (!saved.isEmpty() && Xmpp::server()->parseServerInfo(saved.toUtf8())) {
		_enterprise->setDisplayedText(Xmpp::server()->serverName);
	}
	updateCodeButton();
	_resendTimer.setSingleShot(true);
	_getCode->resize(convertScale(120), _code->height());
	_code->resize(_next->width() - st::introSkip - _getCode->width(), _code->height());
	_phone->resize(convertScale(300), _phone->height());
	connect(_country, &CountryInput::codeChanged, _phone, &PhonePartInput::onChooseCode);
	if (!parent->phone().isEmpty()) {
		_phone->clear();
		_phone->addedToNumber(parent->phone());
	}
	_country->onChooseCountry(QStringLiteral("CN"));
	_country->setDisabled(true);
	connect(_next, &Button::stateChanged, parent, &IntroWidget::onDoneStateChanged);
	connect(_next, &Button::clicked, this, [this] { onSubmitCode(false); });
	connect(_code, &FlatInput::changed, this, &IntroCode::onInputChange);
	connect(_phone, &FlatInput::changed, this, &IntroCode::onInputChange);
	connect(_getCode, &Button::clicked, this, &IntroCode::onGetCode);
	connect(_ldapLink, &Button::clicked, this, &IntroCode::onVerificationPexiidLogin);
	connect(_phoneLink, &Button::clicked, this, &IntroCode::onVerificationPhoneLogin);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::loginFailed, this, &IntroCode::onLoginFailed);
		connect(manager, &Xmpp::XmppManager::loginSucceed, this, &IntroCode::onLoginSucceed);
		connect(manager, &Xmpp::XmppManager::desktopLoginRequest, this, &IntroCode::onDesktopLoginRequest);
	}
	connect(&_resendTimer, &QTimer::timeout, this, &IntroCode::refreshResend);
	update();
}

IntroCode::~IntroCode() {
	_sentCode.fill(QChar(0));
}

QString IntroCode::accountName() const {
	return QStringLiteral("u") + _phone->text().simplified().remove(QLatin1Char(' '));
}

void IntroCode::activate() {
	if (const auto parent = host()) {
		_countdown = parent->resendTimeout();
	}
	setError(QString());
	_sentCode.clear();
	const auto name = Xmpp::server()->serverName;
	_enterprise->setDisplayedText(name.isEmpty() ? lang(lng_pexiserver_title) : name);
	show();
	_code->setEnabled(true);
	_code->setFocus();
}

void IntroCode::prepareStage() {
	_code->clear();
}

void IntroCode::deactivate() {
	hide();
	_code->clearFocus();
}

void IntroCode::onNext() {
	if (_next->state() & Button::FlagDisabled) {
		return;
	}
	if (_phone->hasFocus()) {
		if (!(_getCode->state() & Button::FlagDisabled)) {
			onGetCode();
		} else if (_code->isEnabled()) {
			_code->setFocus();
		}
	} else if (_code->hasFocus()) {
		onSubmitCode(false);
	}
}

void IntroCode::onBack() {
	if (const auto parent = host()) {
		parent->onIntroBack();
	}
}

void IntroCode::updateCodeButton() {
	_getCode->setText(lng_intro_sign_up_phone_code_send(lt_second, _countdown));
	_getCode->update();
}

void IntroCode::onGetCode() {
	if (_getCode->state() & Button::FlagDisabled) {
		return;
	}
	if (Xmpp::server()->appSrvHost.isEmpty()) {
		setError(lang(lng_bad_enterprise));
		_enterprise->setFocus();
		return;
	}
	if (_phone->text().trimmed().isEmpty()) {
		setError(lang(lng_intro_sign_up_title));
		_phone->setFocus();
		return;
	}
	const auto manager = Xmpp::xmppManager();
	if (!manager) {
		return;
	}
	_getCode->setText(lang(lng_intro_sign_up_phone_code_sending));
	_getCode->update();
	_getCode->setDisabled(true);
	QMap<QString, QString> form;
	form.insert(QStringLiteral("username"), accountName());
	form.insert(QStringLiteral("deviceName"), cUpdateDeviceType());
	form.insert(QStringLiteral("platform"), cUpdatePlatform());
	form.insert(QStringLiteral("appVersion"), QString::fromLatin1(AppVersionStr)
		+ (cDevVersion() ? QStringLiteral("dev") : QString()));
	form.insert(QStringLiteral("resource"), introHost().resource());
	_requestSent = true;
	manager->sendDesktopLoginRequest(form);
}

void IntroCode::onDesktopLoginRequest(int returnCode, QString session) {
	// Only the answer to this step's own request, and only while the user sees it.
	if (!_requestSent || !isCurrent()) {
		return;
	}
	_requestSent = false;
	if (returnCode != 0) {
		setError(requestFailureText(returnCode, session));
		_getCode->setDisabled(false);
		_resendTimer.stop();
		_countdown = 0;
		updateCodeButton();
		return;
	}
	if (session.isEmpty()) {
		_getCode->setDisabled(false);
		updateCodeButton();
		return;
	}
	if (const auto parent = host()) {
		parent->setSession(session);
	}
	_hint->show();
	_code->setFocus();
	_getCode->setDisabled(true);
	_countdown = host() ? host()->resendTimeout() : 60;
	_resendTimer.start(0);
}

void IntroCode::refreshResend() {
	_countdown = qMax(_countdown - 1, 0);
	updateCodeButton();
	if (_countdown > 0) {
		_resendTimer.start(1000);
	} else {
		_getCode->setDisabled(false);
	}
}

void IntroCode::onSubmitCode(bool force) {
	if (Xmpp::server()->appSrvHost.isEmpty()) {
		setError(lang(lng_bad_enterprise));
		_enterprise->setFocus();
		return;
	}
	if (_phone->text().trimmed().remove(QLatin1Char(' ')).isEmpty()) {
		setError(lang(lng_intro_sign_up_title));
		_phone->setFocus();
		return;
	}
	if (_code->text().isEmpty()) {
		setError(lang(lng_empty_verifycode));
		return;
	}
	if (!force && (_code->text() == _sentCode || !_code->isEnabled())) {
		return;
	}
	const auto parent = host();
	const auto manager = Xmpp::xmppManager();
	if (!parent || !manager) {
		return;
	}
	_code->setEnabled(false);
	setFocus();
	setError(QString());
	_sentCode = _code->text();
	const auto user = accountName();
	const auto accounts = XmppStorage::AccountManager::instance();
	accounts->setActiveTime(user);
	accounts->setLastUsername(user);
	accounts->setLoginType(user, kIntroCodeMechanism);
	manager->login(user, _sentCode, introHost().resource(), parent->session(), false);
}

void IntroCode::onLoginFailed(Xmpp::XmppAuthFailCode failCode, QString description) {
	// Only this step's own login, once: the lost connection after a refusal changes nothing.
	if (!isCurrent() || _sentCode.isEmpty()) {
		return;
	}
	const auto text = (int(failCode) == 1000 && description.isEmpty())
		? QString()
		: introLoginFailureShown(failCode, description, lang(lng_bad_passcode));
	if (!text.isEmpty()) {
		setError(text);
	}
	_code->setEnabled(true);
	_code->selectAll();
	_code->setFocus();
	_sentCode.clear();
}

void IntroCode::onLoginSucceed() {
	if (!isCurrent()) {
		return;
	}
	_code->setEnabled(true);
	if (accountName().size() <= 1 || _sentCode.isEmpty()) {
		return;
	}
	_sentCode.fill(QChar(0));
	_sentCode.clear();
	finishAccountLogin(accountName(), std::nullopt, nullptr);
}

void IntroCode::onVerificationPexiidLogin() {
	const auto parent = host();
	if (!parent || (_ldapLink->state() & Button::FlagDisabled)) {
		return;
	}
	emit parent->loginTypeChanged(IntroWidget::verificationLdapLogin);
	// Replaces this very step: nothing of it may be touched afterwards.
	parent->onIntroCodeOrPexiidLogin();
}

void IntroCode::onVerificationPhoneLogin() {
	const auto parent = host();
	if (!parent || (_phoneLink->state() & Button::FlagDisabled)) {
		return;
	}
	parent->onIntroBack();
}

void IntroCode::resizeEvent(QResizeEvent *e) {
	const auto w = width();
	if (w == _laidOutWidth) {
		return;
	}
	_laidOutWidth = w;
	const auto skip = int(st::introSkip);
	const auto centred = [&](QWidget *widget, int y) {
		widget->move((w - widget->width()) / 2, y);
	};
	centred(_hint, st::introHeaderFont->height);
	centred(_next, st::introBtnTop + skip);
	_phoneLink->move(_next->x(), _next->y() + _next->height() + skip);
	_splitLabel->move(_phoneLink->x() + _phoneLink->width() + skip / 2,
		_phoneLink->y() + (_phoneLink->height() - _splitLabel->height()) / 2);
	_ldapLink->move(_splitLabel->x() + _splitLabel->width() + skip / 2, _phoneLink->y());
	_code->move(_next->x(), _next->y() - _code->height() - skip / 2);
	_getCode->move(_next->x() + _next->width() - _getCode->width(), _code->y());
	centred(_phone, _code->y() - skip / 2 - _phone->height());
	centred(_country, _phone->y() - skip / 2 - _country->height());
	centred(_enterprise, _country->y() - skip / 2 - _enterprise->height());
	_textRect = QRect((w - st::introTextSize.width()) / 2, 0, st::introTextSize.width(), st::introTextSize.height());
}

void IntroCode::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paintTitle(p, e, _textRect, lang(lng_verification_code_login));
	paintError(p, QRect(_textRect.x(), _ldapLink->y() + _ldapLink->height() + st::introErrTop,
		st::introTextSize.width(), st::introErrHeight));
}
