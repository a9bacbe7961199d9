#include "intro/introsignup.h"

#include "intro/introappserver.h"
#include "intro/introcode.h"
#include "intro/introhost.h"

#include "boxes/confirmbox.h"
#include "boxes/passcodebox.h"
#include "http/pexinetwork.h"
#include "core/app_server_paths.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/version.h"
#include "gui/flatbutton.h"
#include "gui/inputs/countryinput.h"
#include "gui/inputs/flatinput.h"
#include "gui/inputs/phone_corrections.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "records/peerimage.h"
#include "records/vorin.h"
#include "xmpp/xmppkeypasscodechecker.h"
#include "records/xmppdeployment.h"
#include "records/xmppserver.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>

namespace {

constexpr int kPhoneDigits = 11;
constexpr int kPasscodeDigits = 6;

QString unknownError(const QString &description) {
	return description.isEmpty() ? lang(lng_intro_sign_up_unkonw_error) : description;
}

void wipe(QString &secret) {
	secret.fill(QChar(0));
	secret.clear();
}

bool allDigits(const QString &text) {
	for (const auto ch : text) {
		if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) {
			return false;
		}
	}
	return true;
}

void forget(QPointer<QNetworkReply> &reply) {
	if (reply) {
		PexiNetWork::forgetRequest(reply);
	}
	reply = nullptr;
}

// The server forbids self-registration: the box says so, and nothing is sent.
bool refusedByServer() {
	const auto server = Xmpp::server();
	if (server->serverName.isEmpty() || server->functionInfo.registerUser) {
		return false;
	}
	introHost().showBox(new InformBox(lang(lng_regist_forbidden)), false);
	return true;
}

QLabel *makeMark(QWidget *parent) {
	const auto result = new QLabel(QStringLiteral("*"), parent);
	auto palette = result->palette();
	palette.setColor(QPalette::WindowText, Qt::red);
	result->setPalette(palette);
	auto font = st::normalFont->qfont;
	font.setPixelSize(16);
	result->setFont(font);
	result->adjustSize();
	return result;
}

} // namespace

// IntroSignupRequest

QString IntroSignupRequest::userNameOf(const QString &phoneText, QString *failure) {
	const auto number = phoneText.trimmed().remove(QLatin1Char(' '));
	QString refusal;
	if (number.isEmpty()) {
		refusal = lang(lng_intro_sign_up_error_phone_empty);
	} else if (number.size() != kPhoneDigits || !allDigits(number)) {
		// Only digits: the number becomes the user name and goes into the request's address.
		refusal = lang(lng_intro_sign_up_error_wrong_phoneform);
	}
	if (failure) {
		*failure = refusal;
	}
	return refusal.isEmpty() ? (QStringLiteral("u") + number) : QString();
}

IntroSignupRequest::IntroSignupRequest(IntroWidget *parent, const QString &phone)
: IntroStage(parent)
, _next(new FlatButton(this, lang(lng_intro_sign_up_button), st::btnIntroNext))
, _enterprise(new EnterpriseInput(this, st::introCountry))
, _country(new CountryInput(this, st::introCountry))
, _phone(new PhonePartInput(this, st::inpIntroSignUpPhone))
, _code(new CodeInput(this, st::inpIntroCode, lang(lng_intro_sign_up_phone_code)))
, _resend(new FlatButton(this, lng_intro_sign_up_phone_code_send(lt_second, 0), st::btnEditSave))
, _phoneText(phone.trimmed()) {
	setErrorFields({ _phone });
	hide();
	setGeometry(parent->stageRect());
	setMouseTracking(true);
	_resend->resize(convertScale(120), _code->height());
	_code->resize(_next->width() - _resend->width() - convertScale(10), _code->height());
	_country->onChooseCountry(QStringLiteral("CN"));
	_country->setDisabled(true);
	if (!_phoneText.isEmpty()) {
		_phone->addedToNumber(_phoneText);
	}
	const auto saved = Local::serverConfig();
	if (!saved.isEmpty() && Xmpp::server()->parseServerInfo(saved.toUtf8())) {
		_enterprise->setDisplayedText(Xmpp::server()->serverName);
	}
	_resendTimer.setSingleShot(true);
	connect(_country, &CountryInput::codeChanged, _phone, &PhonePartInput::onChooseCode);
	connect(_country, &CountryInput::codeChanged, this, &IntroSignupRequest::onInputChange);
	connect(_phone, &FlatInput::changed, this, &IntroSignupRequest::onInputChange);
	connect(_enterprise, &EnterpriseInput::clicked, this, &IntroSignupRequest::onInputChange);
	connect(_enterprise, &EnterpriseInput::enterpriseBoxCloed, this, &IntroSignupRequest::onEnterpriseBoxClosed);
	connect(_enterprise, &EnterpriseInput::enterpriseChanged, this, &IntroSignupRequest::onEnterpriseChanged);
	connect(_code, &FlatInput::changed, this, &IntroSignupRequest::onInputChange);
	connect(_resend, &Button::clicked, this, &IntroSignupRequest::onResendPhoneCode);
	connect(_next, &Button::clicked, this, &IntroSignupRequest::onNext);
	connect(&_resendTimer, &QTimer::timeout, this, &IntroSignupRequest::refreshResend);
}

IntroSignupRequest::~IntroSignupRequest() {
	// Answers still under way must not reach a step that is gone.
	forget(_codeReply);
	forget(_verifyReply);
}

bool IntroSignupRequest::sms() const {
	return Xmpp::server()->functionInfo.smsMessage;
}

void IntroSignupRequest::activate() {
	show();
	(_phone->text().isEmpty() ? static_cast<QWidget*>(_phone) : _code)->setFocus();
	const auto name = Xmpp::server()->serverName;
	_enterprise->setDisplayedText(name.isEmpty() ? lang(lng_pexiserver_title) : name);
	refusedByServer();
	resizeEvent(nullptr);
}

void IntroSignupRequest::deactivate() {
	hide();
	setError(QString());
}

void IntroSignupRequest::onBack() {
}

void IntroSignupRequest::stopResendTimer() {
	_resendCountdown = 0;
	_resendTimer.stop();
}

void IntroSignupRequest::onEnterpriseChanged() {
	show();
	resizeEvent(nullptr);
	setError(QString());
}

void IntroSignupRequest::onEnterpriseBoxClosed() {
	refusedByServer();
}

bool IntroSignupRequest::registrationRefused() {
	if (Xmpp::server()->xmppHost.isEmpty()) {
		setError(lang(lng_bad_enterprise));
		_enterprise->setFocus();
		return true;
	}
	return refusedByServer();
}

void IntroSignupRequest::lock(bool locked) {
	_enterprise->setEnabled(!locked);
	_phone->setEnabled(!locked);
	_code->setEnabled(!locked);
	_next->setDisabled(locked);
}

void IntroSignupRequest::refreshResend() {
	_resendCountdown = qMax(_resendCountdown - 1, 0);
	_resend->setText(lng_intro_sign_up_phone_code_send(lt_second, _resendCountdown));
	if (_resendCountdown > 0) {
		_resendTimer.start(1000);
	} else {
		_resend->setDisabled(false);
	}
	_resend->update();
}

void IntroSignupRequest::onResendPhoneCode() {
	if (registrationRefused()) {
		return;
	}
	_phoneText = _phone->text().trimmed();
	QString failure;
	const auto userName = userNameOf(_phoneText, &failure);
	if (userName.isEmpty()) {
		setError(failure);
		_phone->setFocus();
		return;
	}
	_userName = userName;
	if (sms()) {
		_resend->setText(lang(lng_intro_sign_up_phone_code_sending));
		_resend->update();
		_resend->setDisabled(true);
	} else {
		_next->setText(lang(lng_intro_sign_up_button) + QStringLiteral("..."));
		_noSmsStep = 0;
	}
	setError(QString());
	lock(true);
	PEXI_LOG_INFO(QStringLiteral("sign up send sms code"));
	_codeRequested = false;
	forget(_codeReply);
	_codeReply = introAppServerGet(Pexi_app_server::RegisterUser, { { QStringLiteral("username"), _userName } },
		introAnswerTo(this, &IntroSignupRequest::codeAnswered));
	if (!_codeReply) {
		codeAnswered(nullptr);
	}
}

void IntroSignupRequest::codeAnswered(QNetworkReply *reply) {
	if (reply != _codeReply.data()) {
		PEXI_LOG_INFO(QStringLiteral("an earlier sign-up code request's answer dropped"));
		return;
	}
	_codeReply = nullptr;
	lock(false);
	const auto answer = introReadAnswer(reply);
	const auto reqid = answer.object.value(QStringLiteral("reqid")).toString();
	if (answer.ok() && !reqid.isEmpty()) {
		setError(QString());
		if (const auto parent = host()) {
			parent->setSignupRequestId(reqid);
		}
		_codeRequested = true;
		if (sms()) {
			_code->clear();
			_code->setFocus();
			_resend->setDisabled(true);
			_resendCountdown = host() ? host()->resendTimeout() : 60;
			_resendTimer.start(0);
		} else {
			_noSmsStep = 1;
			onNext();
		}
		return;
	}
	if (answer.networkError) {
		PEXI_LOG_ERROR(QStringLiteral("send sms code failed, request error:%1")
			.arg(reply ? QString::number(int(reply->error())) : QStringLiteral("null")));
	}
	setError(unknownError(answer.ok() || answer.networkError ? QString() : answer.description));
	_phone->setFocus();
	if (sms()) {
		_resendTimer.start(0);
	} else {
		_next->setText(lang(lng_intro_sign_up_button));
	}
}

void IntroSignupRequest::onSubmitPhoneCode() {
	if (registrationRefused()) {
		return;
	}
	const auto parent = host();
	if (!_codeRequested || !parent) {
		setError(lang(lng_get_verifycode));
		_code->setFocus();
		return;
	}
	lock(true);
	setError(QString());
	// Without SMS the server sent no code: the deployment's placeholder stands in.
	const auto code = sms() ? _code->text().trimmed() : Xmpp::deployment().signupPlaceholderCode;
	_next->setText(lang(lng_intro_sign_up_button) + QStringLiteral("..."));
	PEXI_LOG_INFO(QStringLiteral("sign up submit"));
	forget(_verifyReply);
	_verifyReply = introAppServerPost(Pexi_app_server::RegisterVerifySMSCode, {
		{ QStringLiteral("reqid"), parent->signupRequestId() },
		{ QStringLiteral("smscode"), code },
	}, introAnswerTo(this, &IntroSignupRequest::verifyAnswered));
	if (!_verifyReply) {
		verifyAnswered(nullptr);
	}
}

void IntroSignupRequest::verifyAnswered(QNetworkReply *reply) {
	if (reply != _verifyReply.data()) {
		PEXI_LOG_INFO(QStringLiteral("an earlier sign-up code submission's answer dropped"));
		return;
	}
	_verifyReply = nullptr;
	lock(false);
	_next->setText(lang(lng_intro_sign_up_button));
	const auto answer = introReadAnswer(reply);
	if (!answer.ok()) {
		if (answer.networkError) {
			PEXI_LOG_ERROR(QStringLiteral("submit code failed, request error:%1")
				.arg(reply ? QString::number(int(reply->error())) : QStringLiteral("null")));
		}
		setError(unknownError(answer.networkError ? QString() : answer.description));
		if (sms()) {
			_code->setFocus();
		} else {
			_phone->setFocus();
			_noSmsStep = 0;
		}
		return;
	}
	setError(QString());
	_noSmsStep = 0;
	_codeRequested = false;
	stopResendTimer();
	_resend->setDisabled(false);
	_resend->setText(lng_intro_sign_up_phone_code_send(lt_second, 0));
	if (const auto parent = host()) {
		parent->setPhone(_phoneText);
		parent->setSignupUserName(_userName);
		parent->onIntroNext();
	}
}

void IntroSignupRequest::onNext() {
	if (_next->state() & Button::FlagDisabled) {
		return;
	}
	if (sms()) {
		if (_phone->hasFocus()) {
			if (!(_resend->state() & Button::FlagDisabled)) {
				onResendPhoneCode();
			} else {
				_code->setFocus();
			}
		} else if (_code->isEnabled()) {
			// The code field, or the button clicked.
			onSubmitPhoneCode();
		}
		return;
	}
	if (_phone->hasFocus() || _noSmsStep == 1 || _next->underMouse()) {
		if (Xmpp::server()->xmppHost.isEmpty()) {
			setError(lang(lng_invalid_server));
		} else if (_noSmsStep == 0) {
			onResendPhoneCode();
		} else {
			onSubmitPhoneCode();
		}
	} else {
		_phone->setFocus();
	}
}

void IntroSignupRequest::resizeEvent(QResizeEvent *e) {
	const auto w = width();
	const auto x = (w - _next->width()) / 2;
	const auto skip = int(st::introSkip);
	auto y = st::introTextTop + st::introTextSize.height() - skip;
	_enterprise->move(x, y);
	y += _enterprise->height() + skip;
	_country->move(x, y);
	y += _country->height() + skip;
	_phone->move((w - _country->width()) / 2, y);
	y += _phone->height() + skip;
	if (sms()) {
		_code->show();
		_resend->show();
		_code->move(x, y);
		_resend->move(w - x - _resend->width(), y);
		y += _code->height() + skip;
	} else {
		_code->hide();
		_resend->hide();
	}
	_next->move(x, y);
	_textRect = QRect((w - st::introTextSize.width()) / 2, st::introTextTop, st::introTextSize.width(),
		st::introTextSize.height());
}

void IntroSignupRequest::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paintTitle(p, e, _textRect, lang(lng_intro_sign_up_title));
	paintError(p, QRect((width() - st::introErrWidth) / 2, _next->y() + _next->height(), st::introErrWidth,
		st::introErrHeight));
}

// IntroSignup

IntroSignup::RuleBreak IntroSignup::checkInput(const QString &name, const QString &password,
		const QString &confirm, const QString &passcode, const QString &passcodeConfirm) {
	const auto nick = name.trimmed();
	const auto secret = password.trimmed();
	if (nick.isEmpty()) {
		return { lang(lng_intro_sign_up_error_nonickname), Field::Name };
	}
	static const QString forbidden = QStringLiteral("/:*?\"<>|@#%");
	for (const auto ch : nick) {
		if (forbidden.contains(ch)) {
			return { lang(lng_intro_sign_up_error_invalidnickname), Field::Name };
		}
	}
	if (nick.size() >= 15) {
		return { lang(lng_intro_sign_up_error_longnickname), Field::Name };
	}
	if (password.startsWith(QLatin1Char(' ')) || password.endsWith(QLatin1Char(' '))) {
		return { lang(lng_intro_sign_up_error_invalidpassword), Field::Password };
	}
	if (secret.isEmpty()) {
		return { lang(lng_intro_sign_up_error_nopassword), Field::Password };
	}
	if (secret.size() < 8 || secret.size() > 30) {
		return { lang(lng_intro_sign_up_error_shortpassword), Field::Password };
	}
	if (!isPasswordCharsValid(secret)) {
		return { lang(lng_intro_sign_up_error_invalidpassword_format), Field::Password };
	}
	if (!isPasswordStrong(secret)) {
		return { lang(lng_intro_sign_up_error_invalidpassword_format_case_sensitive), Field::Password };
	}
	if (confirm.trimmed().isEmpty()) {
		return { lang(lng_intro_sign_up_error_confirmpassword), Field::Confirm };
	}
	if (confirm.trimmed() != secret) {
		return { lang(lng_intro_sign_up_error_errorpassword), Field::Password };
	}
	// The key's first passcode is the user's own: nothing built in that every new account shares.
	if (passcode.size() != kPasscodeDigits || !allDigits(passcode)) {
		return { lang(lng_intro_sign_up_error_passcode), Field::Passcode };
	}
	if (passcodeConfirm != passcode) {
		return { lang(lng_intro_sign_up_error_passcode_confirm), Field::PasscodeConfirm };
	}
	return {};
}

IntroSignup::IntroSignup(IntroWidget *parent)
: IntroStage(parent)
, _next(new FlatButton(this, lang(lng_intro_sign_up_button), st::btnIntroNext))
, _nameMark(makeMark(this))
, _name(new FlatInput(this, st::inpIntroName, lang(lng_intro_sign_up_nickname)))
, _passwordMark(makeMark(this))
, _confirmMark(makeMark(this))
, _password(new PasswordFlatInput(this, st::inpIntroName, lang(lng_intro_sign_up_password_rule)))
, _confirm(new PasswordFlatInput(this, st::inpIntroName, lang(lng_intro_sign_up_password_confirm)))
, _passcodeMark(makeMark(this))
, _passcodeConfirmMark(makeMark(this))
, _passcode(new PasswordFlatInput(this, st::inpIntroName, lang(lng_intro_sign_up_passcode)))
, _passcodeConfirm(new PasswordFlatInput(this, st::inpIntroName, lang(lng_intro_sign_up_passcode_confirm))) {
	const auto size = int(st::contactsPhotoSize);
	for (const auto &[index, avatar] : { std::make_pair(0, &_maleAvatar), std::make_pair(1, &_femaleAvatar) }) {
		if (const auto image = Xmpp::defaultUserAvatar(index)) {
			*avatar = QPixmap::fromImage(image->circleImage(size, size));
		}
	}
	hide();
	setGeometry(parent->stageRect());
	for (const auto field : { _name, static_cast<FlatInput*>(_password), static_cast<FlatInput*>(_confirm),
			static_cast<FlatInput*>(_passcode), static_cast<FlatInput*>(_passcodeConfirm) }) {
		field->resize(_next->width(), field->height());
		connect(field, &FlatInput::changed, this, &IntroSignup::onInputChange);
	}
	for (const auto field : { _password, _confirm, _passcode, _passcodeConfirm }) {
		field->setEchoMode(QLineEdit::Password);
		field->setAttribute(Qt::WA_InputMethodEnabled, false);
	}
	connect(_next, &Button::clicked, this, [this] { onSubmit(); });
	setMouseTracking(true);
}

IntroSignup::~IntroSignup() {
	forget(_registerReply);
	wipe(_sentPassword);
	for (const auto field : { _password, _confirm, _passcode, _passcodeConfirm }) {
		field->clear();
	}
}

void IntroSignup::activate() {
	show();
	_name->setFocus();
}

void IntroSignup::deactivate() {
	hide();
	setError(QString());
}

void IntroSignup::onBack() {
}

void IntroSignup::onOrganizationClick() {
}

void IntroSignup::onPhotoReady(const QImage &img) {
	_photoBig = img;
	const auto retina = std::max(cIntRetinaFactor(), 1);
	_photo = QPixmap::fromImage(img.scaled(st::introPhotoSize * retina, st::introPhotoSize * retina,
		Qt::IgnoreAspectRatio, Qt::SmoothTransformation), Qt::ColorOnly);
	_photo.setDevicePixelRatio(retina);
	update();
}

void IntroSignup::onNext() {
	if (_name->hasFocus()) {
		_password->setFocus();
	} else if (_password->hasFocus()) {
		_confirm->setFocus();
	} else if (_confirm->hasFocus()) {
		_passcode->setFocus();
	} else if (_passcode->hasFocus()) {
		_passcodeConfirm->setFocus();
	} else if (_passcodeConfirm->hasFocus() && !(_next->state() & Button::FlagDisabled)) {
		onSubmit();
	}
}

void IntroSignup::lock(bool locked) {
	_sending = locked;
	for (const auto field : { _name, static_cast<FlatInput*>(_password), static_cast<FlatInput*>(_confirm),
			static_cast<FlatInput*>(_passcode), static_cast<FlatInput*>(_passcodeConfirm) }) {
		field->setEnabled(!locked);
	}
	_next->setDisabled(locked);
	_next->setText(lang(lng_intro_sign_up_button) + (locked ? QStringLiteral("...") : QString()));
}

void IntroSignup::onSubmit(bool force) {
	if (!force && !_name->isEnabled()) {
		return;
	}
	const auto parent = host();
	if (!parent) {
		return;
	}
	const auto broken = checkInput(_name->text(), _password->text(), _confirm->text(), _passcode->text(),
		_passcodeConfirm->text());
	if (!broken.text.isEmpty()) {
		setError(broken.text);
		switch (broken.focus) {
		case Field::Name: _name->setFocus(); break;
		case Field::Password: _password->setFocus(); break;
		case Field::Confirm: _confirm->setFocus(); break;
		case Field::Passcode: _passcode->setFocus(); break;
		case Field::PasscodeConfirm: _passcodeConfirm->setFocus(); break;
		case Field::None: break;
		}
		return;
	}
	lock(true);
	setError(QString());
	wipe(_sentPassword);
	_sentPassword = _password->text().trimmed();
	const auto user = parent->signupUserName();
	const auto version = QStringLiteral("%1%2%3").arg(AppVersion / 10000, 2, 10, QLatin1Char('0'))
		.arg((AppVersion / 100) % 100, 2, 10, QLatin1Char('0')).arg(AppVersion % 100, 2, 10, QLatin1Char('0'));
	auto passcodeDigest = QString::fromLatin1(
		QCryptographicHash::hash(_passcode->text().toUtf8(), QCryptographicHash::Md5).toHex());
	PEXI_LOG_INFO(QStringLiteral("submit register"));
	forget(_registerReply);
	_registerReply = introAppServerPost(Pexi_app_server::RegisterUser, {
		{ QStringLiteral("reqid"), parent->signupRequestId() },
		{ QStringLiteral("password"), _sentPassword },
		{ QStringLiteral("name"), user },
		{ QStringLiteral("app_plt"), cUpdatePlatform() },
		{ QStringLiteral("app_ver"), version },
		{ QStringLiteral("nickname"), _name->text().trimmed() },
		{ QStringLiteral("sex"), _sex ? QStringLiteral("female") : QStringLiteral("male") },
		{ QStringLiteral("sn"), Pexi::softwareKeySerial(user) },
		{ QStringLiteral("passcode"), passcodeDigest },
		{ QStringLiteral("keydata"), QString() },
		{ QStringLiteral("ver"), QStringLiteral("2") },
	}, introAnswerTo(this, &IntroSignup::registerAnswered));
	wipe(passcodeDigest);
	if (!_registerReply) {
		registerAnswered(nullptr);
	}
}

void IntroSignup::registerAnswered(QNetworkReply *reply) {
	if (reply != _registerReply.data()) {
		PEXI_LOG_INFO(QStringLiteral("an earlier registration's answer dropped"));
		return;
	}
	_registerReply = nullptr;
	lock(false);
	const auto answer = introReadAnswer(reply);
	if (answer.networkError) {
		setError(unknownError(QString()));
		PEXI_LOG_ERROR(QStringLiteral("submit register result failed, request error:%1")
			.arg(reply ? QString::number(int(reply->error())) : QStringLiteral("null")));
	} else if (!answer.hasCode) {
		setError(unknownError(QString()));
		_name->setFocus();
	} else if (answer.code != 0) {
		setError(unknownError(answer.description));
	} else if (const auto parent = host()) {
		setError(QString());
		auto password = _sentPassword;
		wipe(_sentPassword);
		// The passcode was typed twice a moment ago: the new account's first sign-in does not ask
		// for it again.
		Xmpp::KeyPasscodeChecker::instance()->noteSetAtSignUp(parent->signupUserName());
		// The host moves to the password step, which signs the new account in.
		parent->onIntroPwd();
		parent->setSignupPassword(password);
		wipe(password);
		emit parent->registerSucceed();
		return;
	}
	wipe(_sentPassword);
}

QRect IntroSignup::photoRect() const {
	return QRect(_photoLeft, _photoTop, st::introPhotoSize, st::introPhotoSize);
}

QRect IntroSignup::sexRect() const {
	const auto icon = st::cbDefFlat.checkedImage.height() / std::max(cIntRetinaFactor(), 1);
	return QRect(_sexLeft, _sexTop, 2 * st::contactsPhotoSize + convertScale(20),
		st::contactsPhotoSize + convertScale(10) + icon);
}

QPoint IntroSignup::femaleChoicePoint() const {
	const auto rect = sexRect();
	return QPoint(_sexLeft + st::contactsPhotoSize + convertScale(20) + st::contactsPhotoSize / 2,
		rect.y() + st::contactsPhotoSize / 2);
}

void IntroSignup::mouseMoveEvent(QMouseEvent *e) {
	if (_sending) {
		return;
	}
	const auto over = photoRect().contains(e->pos());
	if (over != _photoOver) {
		_photoOver = over;
		if (_photo.isNull()) {
			_photoOverAlpha.start(_photoOver ? 1. : 0.);
			anim::startAnimation(this);
		}
	}
	// The photo area takes no click: no photo is chosen when signing up.
	setCursor(sexRect().contains(e->pos()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void IntroSignup::mousePressEvent(QMouseEvent *e) {
	mouseMoveEvent(e);
	if (_sending || photoRect().contains(e->pos()) || !sexRect().contains(e->pos())) {
		return;
	}
	_sex = (e->pos().x() >= _sexLeft + st::contactsPhotoSize + convertScale(10)) ? 1 : 0;
	update();
}

bool IntroSignup::animStep(double ms) {
	const auto dt = ms / st::introErrDuration;
	auto going = true;
	if (dt >= 1) {
		_photoOverAlpha.finish();
		going = false;
	} else {
		_photoOverAlpha.update(dt, anim::linear);
	}
	update(photoRect());
	return going;
}

void IntroSignup::resizeEvent(QResizeEvent *e) {
	const auto w = width();
	if (w == _laidOutWidth) {
		return;
	}
	_laidOutWidth = w;
	const auto x = (w - _next->width()) / 2;
	const auto skip = int(st::introSignupSkip);
	auto y = st::introTextTop + st::introSignupTextSize.height() + skip;
	_photoLeft = x;
	_photoTop = y;
	const auto chooser = 2 * st::contactsPhotoSize + convertScale(20);
	const auto icon = st::cbDefFlat.checkedImage.height() / std::max(cIntRetinaFactor(), 1);
	_sexLeft = x + st::introPhotoSize + (_next->width() - st::introPhotoSize - chooser) / 2;
	_sexTop = y + (st::introPhotoSize - st::contactsPhotoSize - icon - convertScale(10)) / 2;
	y += st::introPhotoSize + skip;
	for (const auto &[field, mark] : { std::make_pair(_name, _nameMark),
			std::make_pair(static_cast<FlatInput*>(_password), _passwordMark),
			std::make_pair(static_cast<FlatInput*>(_confirm), _confirmMark),
			std::make_pair(static_cast<FlatInput*>(_passcode), _passcodeMark),
			std::make_pair(static_cast<FlatInput*>(_passcodeConfirm), _passcodeConfirmMark) }) {
		field->move(x, y);
		mark->move(x - convertScale(20), y + (field->height() - convertScale(16)) / 2);
		y += field->height() + skip;
	}
	_next->move(x, y);
	_textRect = QRect((w - st::introSignupTextSize.width()) / 2, st::introTextTop, st::introSignupTextSize.width(),
		st::introSignupTextSize.height());
}

QString IntroSignup::shownPhone(const QString &phone) {
	// The login screens' country is China's: its calling code's groups.
	const auto pattern = phonePartPattern(QStringLiteral("86"));
	const auto digits = QString(phone).remove(QLatin1Char(' '));
	return pattern.isEmpty() ? phone : correctPhonePart(digits, 0, pattern).text.trimmed();
}

void IntroSignup::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paintTitle(p, e, _textRect, shownPhone(host() ? host()->phone() : QString()))) {
		// Under the number, never over it.
		const auto below = _textRect.adjusted(0, st::introHeaderFont->height, 0, 0);
		p.setFont(st::introFont->qfont);
		p.drawText(below, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, lang(lng_signup_desc));
	}
	paintError(p, QRect((width() - st::introErrWidth) / 2, _next->y() + _next->height() + st::introSignupSkip / 2,
		st::introErrWidth, st::introErrHeight));
	if (_photo.isNull()) {
		// Round, as the photo it stands for: the pictures' square corners stay on the sheet.
		const auto round = [&](const style::sprite &sprite) {
			p.save();
			p.setRenderHint(QPainter::Antialiasing);
			p.setPen(Qt::NoPen);
			p.setBrush(QBrush(spriteSheet().copy(sprite)));
			p.setBrushOrigin(_photoLeft, _photoTop);
			p.drawEllipse(QRect(_photoLeft, _photoTop, sprite.width(), sprite.height()));
			p.restore();
		};
		const auto over = _photoOverAlpha.current();
		if (over < 1.) {
			round(st::introPhotoImg);
		}
		if (over > 0.) {
			p.setOpacity(over);
			round(st::introOverPhotoImg);
			p.setOpacity(1.);
		}
	} else {
		p.drawPixmap(_photoLeft, _photoTop, _photo);
	}
	const auto size = int(st::contactsPhotoSize);
	const auto iconTop = _sexTop + size + convertScale(10);
	const auto icon = st::cbDefFlat.checkedImage.height() / std::max(cIntRetinaFactor(), 1);
	for (const auto index : { 0, 1 }) {
		const auto left = _sexLeft + index * (size + convertScale(20));
		p.drawPixmap(left, _sexTop, index ? _femaleAvatar : _maleAvatar);
		p.drawSpriteCenter(QRect(left, iconTop, size, icon),
			(_sex == index) ? st::cbDefFlat.checkedImage : st::cbDefFlat.image);
	}
}
