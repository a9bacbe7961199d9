#include "intro/intropwdreset.h"

#include "intro/introappserver.h"
#include "intro/introcode.h"

#include "boxes/passcodebox.h"
#include "http/pexinetwork.h"
#include "core/app_server_paths.h"
#include "core/logs.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/inputs/flatinput.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppserver.h"

#include <QPaintEvent>

namespace {

constexpr int kWrongCode = 65541;

QString unknownError(const QString &description) {
	return description.isEmpty() ? lang(lng_intro_sign_up_unkonw_error) : description;
}

void wipe(QString &secret) {
	secret.fill(QChar(0));
	secret.clear();
}

} // namespace

IntroPwdReset::RuleBreak IntroPwdReset::checkInput(bool sms, const QString &code, const QString &password,
		const QString &confirm) {
	if (sms && code.trimmed().isEmpty()) {
		return { lang(lng_empty_verifycode), true };
	}
	if (password.startsWith(QLatin1Char(' ')) || password.endsWith(QLatin1Char(' '))) {
		return { lang(lng_intro_sign_up_error_invalidpassword) };
	}
	const auto trimmed = password.trimmed();
	if (!isPasswordCharsValid(trimmed)) {
		return { lang(lng_intro_sign_up_error_invalidpassword_format) };
	}
	if (!isPasswordStrong(trimmed)) {
		return { lang(lng_intro_sign_up_error_invalidpassword_format_case_sensitive) };
	}
	if (trimmed.size() < 8 || trimmed.size() > 30) {
		return { lang(lng_change_password_invalid_new) };
	}
	if (confirm.trimmed() != trimmed) {
		return { lang(lng_change_password_invalid_new_confirm) };
	}
	return {};
}

IntroPwdReset::IntroPwdReset(IntroWidget *parent)
: IntroStage(parent)
, _newPassword(new PasswordFlatInput(this, st::inpIntroName, lang(lng_intro_sign_up_password_rule)))
, _confirmPassword(new PasswordFlatInput(this, st::inpIntroName, lang(lng_change_password_placeholder_new_confirm)))
, _next(new FlatButton(this, lang(lng_start_msgs_reset_pwd), st::btnIntroNext))
, _code(new CodeInput(this, st::inpIntroCode, lang(lng_intro_sign_up_phone_code)))
, _resend(new FlatButton(this, lng_intro_sign_up_phone_code_send(lt_second, 0), st::btnEditSave)) {
	hide();
	setGeometry(parent->stageRect());
	_resend->resize(convertScale(120), _code->height());
	_code->resize(_next->width() - _resend->width() - convertScale(10), _code->height());
	_newPassword->resize(_next->width(), _newPassword->height());
	_confirmPassword->resize(_next->width(), _confirmPassword->height());
	_newPassword->setEchoMode(QLineEdit::Password);
	_confirmPassword->setEchoMode(QLineEdit::Password);
	_resendTimer.setSingleShot(true);
	connect(_code, &FlatInput::changed, this, &IntroPwdReset::onInputChange);
	connect(_resend, &Button::clicked, this, &IntroPwdReset::onResendPhoneCode);
	connect(&_resendTimer, &QTimer::timeout, this, &IntroPwdReset::refreshResend);
	connect(_newPassword, &FlatInput::changed, this, &IntroPwdReset::onInputChange);
	connect(_confirmPassword, &FlatInput::changed, this, &IntroPwdReset::onInputChange);
	connect(_next, &Button::clicked, this, &IntroPwdReset::onSubmitPhoneCode);
	setMouseTracking(true);
}

IntroPwdReset::~IntroPwdReset() {
	// Answers still under way must not reach a step that is gone.
	for (const auto &reply : { _resetReply, _smsReply, _submitReply }) {
		if (reply) {
			PexiNetWork::forgetRequest(reply);
		}
	}
	wipe(_submittedPassword);
}

QString IntroPwdReset::resetUserName() const {
	const auto parent = host();
	return QStringLiteral("u") + (parent ? parent->phone() : QString()).trimmed().remove(QLatin1Char(' '));
}

void IntroPwdReset::activate() {
	show();
	_code->setFocus();
	const auto parent = host();
	if (parent && (parent->resetRequestId().isEmpty() || parent->resetUserName() != resetUserName())) {
		sendResetPwdRequest(resetUserName());
	}
	layout();
}

void IntroPwdReset::deactivate() {
	hide();
	setError(QString());
}

void IntroPwdReset::onBack() {
}

void IntroPwdReset::lock(bool locked) {
	_code->setEnabled(!locked);
	_next->setDisabled(locked);
	_newPassword->setEnabled(!locked);
	_confirmPassword->setEnabled(!locked);
}

void IntroPwdReset::refreshResend() {
	_resendCountdown = qMax(_resendCountdown - 1, 0);
	_resend->setText(lng_intro_sign_up_phone_code_send(lt_second, _resendCountdown));
	if (_resendCountdown > 0) {
		_resendTimer.start(1000);
	} else {
		_resend->setDisabled(false);
	}
	_resend->update();
	_code->update();
}

void IntroPwdReset::sendResetPwdRequest(const QString &user) {
	lock(true);
	setError(QString());
	if (const auto parent = host()) {
		parent->setResetRequestId(QString());
		parent->setResetUserName(QString());
		parent->setResetPassword(QString());
	}
	PEXI_LOG_INFO(QStringLiteral("sendResetPwdRequest"));
	if (_resetReply) {
		PexiNetWork::forgetRequest(_resetReply);
	}
	QPointer<IntroPwdReset> guard(this);
	_resetReply = introAppServerGet(Pexi_app_server::ResetPasswordRequest, {}, [guard, user](QNetworkReply *reply) {
		if (guard) {
			guard->resetAnswered(reply, user);
		}
	});
	if (!_resetReply) {
		lock(false);
		setError(unknownError(QString()));
	}
}

void IntroPwdReset::resetAnswered(QNetworkReply *reply, const QString &user) {
	if (reply != _resetReply.data()) {
		PEXI_LOG_INFO(QStringLiteral("an earlier reset request's answer dropped"));
		return;
	}
	_resetReply = nullptr;
	const auto answer = introReadAnswer(reply);
	const auto reqid = answer.object.value(QStringLiteral("reqid")).toString();
	// A failed request leaves the step usable: Send (or the reset button, without SMS) tries again.
	lock(false);
	if (!answer.ok() || reqid.isEmpty()) {
		setError(unknownError(answer.ok() ? QString() : answer.description));
		return;
	}
	setError(QString());
	if (const auto parent = host()) {
		parent->setResetRequestId(reqid);
		parent->setResetUserName(user);
	}
	onResendPhoneCode();
}

void IntroPwdReset::onResendPhoneCode() {
	const auto parent = host();
	if (!parent) {
		return;
	}
	if (parent->resetRequestId().isEmpty() || parent->resetUserName().isEmpty()) {
		sendResetPwdRequest(resetUserName());
		return;
	}
	_resend->setText(lang(lng_intro_sign_up_phone_code_sending));
	_resend->update();
	_resend->setDisabled(true);
	setError(QString());
	lock(true);
	PEXI_LOG_INFO(QStringLiteral("send sms code to reset pwd"));
	if (_smsReply) {
		PexiNetWork::forgetRequest(_smsReply);
	}
	_smsReply = introAppServerPost(Pexi_app_server::ResetPasswordRequest, {
		{ QStringLiteral("reqid"), parent->resetRequestId() },
		{ QStringLiteral("username"), parent->resetUserName() },
	}, introAnswerTo(this, &IntroPwdReset::smsAnswered));
	if (!_smsReply) {
		lock(false);
		setError(unknownError(QString()));
		_resendTimer.start(0);
	}
}

void IntroPwdReset::smsAnswered(QNetworkReply *reply) {
	if (reply != _smsReply.data()) {
		PEXI_LOG_INFO(QStringLiteral("an earlier SMS code request's answer dropped"));
		return;
	}
	_smsReply = nullptr;
	lock(false);
	const auto answer = introReadAnswer(reply);
	if (answer.networkError) {
		PEXI_LOG_ERROR(QStringLiteral("send sms code failed, request error:%1").arg(int(reply->error())));
		setError(unknownError(QString()));
	} else if (!answer.hasCode) {
		setError(unknownError(QString()));
	} else if (answer.code != 0) {
		setError(unknownError(answer.description));
	} else {
		setError(QString());
		_code->setFocus();
		_resend->setDisabled(true);
		_resendCountdown = host() ? host()->resendTimeout() : 60;
	}
	_resendTimer.start(0);
}

void IntroPwdReset::onSubmitPhoneCode() {
	if (_next->state() & Button::FlagDisabled) {
		return;
	}
	const auto parent = host();
	if (!parent) {
		return;
	}
	const auto sms = Xmpp::server()->functionInfo.smsMessage;
	const auto broken = checkInput(sms, _code->text(), _newPassword->text(), _confirmPassword->text());
	if (!broken.text.isEmpty()) {
		setError(broken.text);
		(broken.codeField ? static_cast<QWidget*>(_code) : _newPassword)->setFocus();
		return;
	}
	if (parent->resetRequestId().isEmpty()) {
		sendResetPwdRequest(resetUserName());
		return;
	}
	lock(true);
	setError(QString());
	_next->setText(lang(lng_start_msgs_reset_pwd) + QStringLiteral("..."));
	wipe(_submittedPassword);
	_submittedPassword = _newPassword->text().trimmed();
	PEXI_LOG_INFO(QStringLiteral("reset password submit"));
	if (_submitReply) {
		PexiNetWork::forgetRequest(_submitReply);
	}
	_submitReply = introAppServerPost(Pexi_app_server::ResetPasswordSubmit, {
		{ QStringLiteral("reqid"), parent->resetRequestId() },
		{ QStringLiteral("smscode"), _code->text().trimmed() },
		{ QStringLiteral("password"), _submittedPassword },
	}, introAnswerTo(this, &IntroPwdReset::submitAnswered));
	if (!_submitReply) {
		lock(false);
		_next->setText(lang(lng_start_msgs_reset_pwd));
		setError(unknownError(QString()));
	}
}

void IntroPwdReset::submitAnswered(QNetworkReply *reply) {
	if (reply != _submitReply.data()) {
		PEXI_LOG_INFO(QStringLiteral("an earlier reset submission's answer dropped"));
		return;
	}
	_submitReply = nullptr;
	lock(false);
	_next->setText(lang(lng_start_msgs_reset_pwd));
	const auto answer = introReadAnswer(reply);
	if (answer.networkError) {
		setError(unknownError(QString()));
		PEXI_LOG_ERROR(QStringLiteral("submit code failed, request error:%1, %2").arg(error()).arg(int(reply->error())));
	} else if (!answer.hasCode) {
		setError(unknownError(QString()));
		_newPassword->setFocus();
	} else if (answer.code != 0) {
		setError(unknownError(answer.description));
		(answer.code == kWrongCode ? static_cast<QWidget*>(_code) : _newPassword)->setFocus();
	} else {
		setError(QString());
		const auto parent = host();
		if (!parent) {
			return;
		}
		auto password = _submittedPassword;
		wipe(_submittedPassword);
		// The host moves to the password step, which logs in with the new password.
		parent->onIntroPwd();
		parent->setResetPassword(password);
		wipe(password);
		emit parent->resetPwdSucceed();
	}
	if (!_submittedPassword.isEmpty()) {
		wipe(_submittedPassword);
	}
}

void IntroPwdReset::onNext() {
	if (_next->state() & Button::FlagDisabled) {
		return;
	}
	if (Xmpp::server()->functionInfo.smsMessage && _code->hasFocus() && _code->isEnabled()) {
		_newPassword->setFocus();
		return;
	}
	if (_newPassword->hasFocus() && _newPassword->isEnabled()) {
		_confirmPassword->setFocus();
	} else if (_confirmPassword->hasFocus() && _confirmPassword->isEnabled()) {
		onSubmitPhoneCode();
	}
}

void IntroPwdReset::layout() {
	const auto w = width();
	const auto x = (w - _next->width()) / 2;
	auto y = st::introTextTop + st::introTextSize.height() - st::introSkip;
	if (Xmpp::server()->functionInfo.smsMessage) {
		_code->show();
		_resend->show();
		_code->move(x, y);
		_resend->move(w - x - _resend->width(), y);
		y += _code->height() + st::introSkip;
	} else {
		_code->hide();
		_resend->hide();
	}
	_newPassword->move(x, y);
	y += _newPassword->height() + st::introSkip;
	_confirmPassword->move(x, y);
	y += _confirmPassword->height() + st::introSkip;
	_next->move(x, y);
	_textRect = QRect((w - st::introTextSize.width()) / 2, st::introTextTop, st::introTextSize.width(),
		st::introTextSize.height());
}

void IntroPwdReset::resizeEvent(QResizeEvent *e) {
	layout();
}

void IntroPwdReset::paintEvent(QPaintEvent *e) {
	Painter p(this);
	paintTitle(p, e, _textRect, host() ? host()->phone() : QString());
	paintError(p, QRect((width() - st::introErrWidth) / 2, _next->y() + _next->height(),
		st::introErrWidth, st::introErrHeight));
}
