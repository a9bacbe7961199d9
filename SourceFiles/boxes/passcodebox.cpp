#include "boxes/passcodebox.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flatinput.h"
#include "gui/inputs/maskedinput.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppserver.h"

#include <QDateTime>
#include <QFontMetrics>

bool isPasswordCharsValid(const QString &password) {
	for (const auto ch : password) {
		if (ch.unicode() <= 32 || ch.unicode() >= 128) {
			return false;
		}
	}
	return true;
}

bool isPasswordStrong(const QString &password) {
	auto digit = false;
	auto letter = false;
	for (const auto ch : password) {
		const auto u = ch.unicode();
		digit = digit || (u >= '0' && u <= '9');
		letter = letter || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
	}
	return digit && letter;
}

uint64 PasscodeBox::lockOutMs(int badTries) {
	return (badTries < 3) ? 0 : uint64(qMin(badTries - 2, 6)) * 5000;
}

bool PasscodeBox::tryAllowed(int badTries, uint64 lastTry, uint64 now) {
	const auto wait = lockOutMs(badTries);
	return !wait || (now >= lastTry && now - lastTry >= wait);
}

uint64 PasscodeBox::clockMs() {
	return uint64(qMax(QDateTime::currentMSecsSinceEpoch(), qint64(0)));
}

void PasscodeBox::loadTries() {
	// Once per run: the counters of this run are newer than the file from then on.
	static auto loaded = false;
	if (loaded) {
		return;
	}
	loaded = true;
	int32 tries = 0;
	qint64 last = 0;
	if (Local::readPasscodeTries(tries, last)) {
		cSetPexiPasscodeBadTries(tries);
		// A clock set back since then must not make the wait endless: it counts from now.
		cSetPexiPasscodeLastTry(qMin(uint64(qMax(last, qint64(0))), clockMs()));
	}
}

void PasscodeBox::countTry(bool wrong) {
	cSetPexiPasscodeBadTries(wrong ? cPexiPasscodeBadTries() + 1 : 0);
	if (wrong) {
		cSetPexiPasscodeLastTry(clockMs());
	}
	Local::writePasscodeTries(cPexiPasscodeBadTries(), qint64(cPexiPasscodeLastTry()));
}

PasscodeBox::PasscodeBox()
: _title(lang(lng_pexi_passcode_auth))
, _about(lang(lng_pexi_passcode_about))
, _saveButton(new BoxButton(this, lang(lng_pexi_passcode_auth_button), st::defaultBoxButton))
, _cancelButton(new BoxButton(this, lang(lng_cancel), st::cancelBoxButton))
, _passcode(new PasswordField(this, st::defaultInputField, lang(lng_pexi_passcode_enter_pexi))) {
	setBlueTitle(true);
	_aboutHeight = QFontMetrics(st::normalFont->qfont).boundingRect(QRect(0, 0, textWidth(), 1000),
		Qt::TextWordWrap, _about).height();
	_passcode->show();
	setMaxHeight(st::boxTitleHeight + st::passcodePadding.top() + _passcode->height() + st::passcodeSkip
		+ _aboutHeight + st::passcodePadding.bottom()
		+ st::boxButtonPadding.top() + _saveButton->height() + st::boxButtonPadding.bottom());
	connect(_saveButton, &Button::clicked, this, [this] { onSave(); });
	connect(_cancelButton, &Button::clicked, this, &AbstractBox::onClose);
	connect(_passcode, &MaskedInputField::changed, this, &PasscodeBox::onOldChanged);
	connect(_passcode, &MaskedInputField::submitted, this, &PasscodeBox::onSubmit);
	const auto checker = Xmpp::KeyPasscodeChecker::instance();
	connect(checker, &Xmpp::KeyPasscodeChecker::authSucceed, this, &PasscodeBox::pexiPasscodeAuthSucc);
	connect(checker, &Xmpp::KeyPasscodeChecker::authFailed, this, &PasscodeBox::pexiPasscodeAuthFail);
	_answerTimeout.setSingleShot(true);
	connect(&_answerTimeout, &QTimer::timeout, this, [this] {
		if (!_authRequestId.isEmpty()) {
			_authRequestId.clear();
			onBadOldPasscode(true);
		}
	});
	prepareLayout();
}

PasscodeBox::~PasscodeBox() {
	_passcode->clear();
}

int PasscodeBox::textWidth() const {
	return int(st::boxWidth - 1.5 * st::boxPadding.left());
}

void PasscodeBox::onSave(bool force) {
	Q_UNUSED(force);
	loadTries();
	const auto now = clockMs();
	if (cPexiPasscodeLastTry() > now) {
		cSetPexiPasscodeLastTry(now);
	}
	if (!tryAllowed(cPexiPasscodeBadTries(), cPexiPasscodeLastTry(), now)) {
		_error = lang(lng_flood_error);
		_passcode->setFocus();
		_passcode->showError();
		update();
		return;
	}
	const auto address = Xmpp::self() + QLatin1Char('@') + Xmpp::server()->xmppDomain;
	_authRequestId = Xmpp::self().isEmpty()
		? QString()
		: Xmpp::KeyPasscodeChecker::instance()->checkPasscode(address, _passcode->text());
	if (_authRequestId.isEmpty()) {
		onBadOldPasscode(true);
		return;
	}
	_answerTimeout.start(kAnswerTimeoutMs);
}

void PasscodeBox::onSubmit() {
	if (_passcode->hasFocus()) {
		onSave();
	}
}

void PasscodeBox::onOldChanged() {
	if (!_error.isEmpty()) {
		_error = QString();
		update();
	}
}

void PasscodeBox::onBadOldPasscode(bool serviceUnavailable) {
	_passcode->selectAll();
	_passcode->setFocus();
	_passcode->showError();
	_error = lang(serviceUnavailable ? lng_pexi_passcode_service_unavailable : lng_pexi_passcode_wrong);
	update();
}

void PasscodeBox::pexiPasscodeAuthSucc(QString id) {
	if (id.isEmpty() || id != _authRequestId) {
		return;
	}
	_authRequestId.clear();
	_answerTimeout.stop();
	countTry(false);
	emit closed();
	emit passcodeAuthed();
}

void PasscodeBox::pexiPasscodeAuthFail(QString id, Xmpp::SecurityAuthFailCode code) {
	if (id.isEmpty() || id != _authRequestId) {
		return;
	}
	_authRequestId.clear();
	_answerTimeout.stop();
	if (code == Xmpp::SecurityAuthFailCode::PasscodeWrong) {
		countTry(true);
		onBadOldPasscode(false);
	} else {
		onBadOldPasscode(true);
	}
}

void PasscodeBox::onShown() {
	_passcode->setFocus();
}

void PasscodeBox::hideChildren() {
	_passcode->hide();
	_saveButton->hide();
	_cancelButton->hide();
	AbstractBox::hideChildren();
}

void PasscodeBox::showChildren() {
	_passcode->show();
	_saveButton->show();
	_cancelButton->show();
	AbstractBox::showChildren();
}

void PasscodeBox::resizeEvent(QResizeEvent *e) {
	const auto &padding = st::boxPadding;
	_passcode->resize(st::boxWidth - padding.left() - padding.right(), _passcode->height());
	_passcode->move(padding.left(), st::boxTitleHeight + st::passcodePadding.top());
	const auto &buttons = st::boxButtonPadding;
	const auto top = height() - buttons.bottom() - _saveButton->height();
	_saveButton->move(width() - buttons.right() - _saveButton->width(), top);
	_cancelButton->move(width() - buttons.right() - _saveButton->width() - buttons.left() - _cancelButton->width(), top);
	AbstractBox::resizeEvent(e);
}

void PasscodeBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	const auto left = int(st::boxPadding.left());
	const auto bottom = _passcode->y() + _passcode->height();
	p.setFont(st::normalFont->qfont);
	p.setPen(st::black->pen);
	p.drawText(QRect(left, bottom + st::passcodeSkip, textWidth(), _aboutHeight),
		Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _about);
	if (!_error.isEmpty()) {
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(left, bottom, textWidth(), st::passcodeSkip), Qt::AlignLeft | Qt::AlignVCenter, _error);
	}
}

// ChangePasswordBox

ChangePasswordBox::RuleBreak ChangePasswordBox::checkInput(const QString &old, const QString &rawNew,
		const QString &rawConfirm, const std::function<bool(const QString&)> &isCurrentPassword) {
	const auto fresh = rawNew.trimmed();
	if (old.isEmpty()) {
		return { lang(lng_change_password_invalid_old), Field::Old };
	}
	if (fresh.isEmpty()) {
		return { lang(lng_change_password_new_empty), Field::New };
	}
	if (rawNew.startsWith(QLatin1Char(' ')) || rawNew.endsWith(QLatin1Char(' '))) {
		return { lang(lng_intro_sign_up_error_invalidpassword), Field::New };
	}
	if (!isPasswordCharsValid(fresh)) {
		return { lang(lng_intro_sign_up_error_invalidpassword_format), Field::New };
	}
	if (!isPasswordStrong(fresh)) {
		return { lang(lng_intro_sign_up_error_invalidpassword_format_case_sensitive), Field::New };
	}
	if (fresh.size() < 8 || fresh.size() > 30) {
		return { lang(lng_change_password_invalid_new), Field::New };
	}
	if (fresh != rawConfirm.trimmed()) {
		return { lang(lng_change_password_invalid_new_confirm), Field::New };
	}
	if (fresh == old) {
		return { lang(lng_change_password_invalid_new_old_same), Field::New };
	}
	if (!isCurrentPassword || !isCurrentPassword(old)) {
		return { lang(lng_change_password_incorrect_old), Field::Old };
	}
	return {};
}

ChangePasswordBox::ChangePasswordBox()
: AbstractBox(st::boxWideWidth)
, _old(new PasswordFlatInput(this, st::inpIntroName, lang(lng_change_password_placeholder_old)))
, _new(new PasswordFlatInput(this, st::inpIntroName, lang(lng_change_password_placeholder_new)))
, _confirm(new PasswordFlatInput(this, st::inpIntroName, lang(lng_change_password_placeholder_new_confirm)))
, _submit(new FlatButton(this, lang(lng_change_password_btn), st::btnIntroNext))
, _title(lang(lng_change_password_title)) {
	setClosable(false);
	setBlueTitle(true);
	const auto fieldWidth = st::boxWideWidth - 2 * st::boxTitlePosition.x();
	for (const auto field : { _old, _new, _confirm }) {
		field->setEchoMode(QLineEdit::Password);
		field->setAttribute(Qt::WA_InputMethodEnabled, false);
		field->setGeometry(0, 0, fieldWidth, field->height());
		connect(field, &FlatInput::submitted, this, &ChangePasswordBox::onNext);
		connect(field, &FlatInput::changed, this, &ChangePasswordBox::onCodeChanged);
	}
	_submit->setWidth(_old->width());
	_close = new ImageButton(this, artPicture("close_white_12"));
	connect(_close, &Button::clicked, this, &AbstractBox::onClose);
	setMaxHeight(int(double(st::boxTitleHeight) + st::passcodePadding.top() + _old->height() + st::introSkip
		+ _new->height() + st::introSkip + _confirm->height() + st::introSkip + _submit->height()
		+ st::boxButtonPadding.bottom() + st::introErrHeight));
	connect(_submit, &Button::clicked, this, &ChangePasswordBox::onSubmitClick);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::changePasswordResult, this, &ChangePasswordBox::onChangePasswordResult);
	}
	prepareLayout();
}

ChangePasswordBox::~ChangePasswordBox() {
	for (const auto field : { _old, _new, _confirm }) {
		field->clear();
	}
	delete _close;
}

void ChangePasswordBox::onSubmitClick() {
	submit();
}

void ChangePasswordBox::onNext(bool ctrlShiftEnter) {
	Q_UNUSED(ctrlShiftEnter);
	if (_old->hasFocus()) {
		_new->setFocus();
	} else if (_new->hasFocus()) {
		_confirm->setFocus();
	} else if (_confirm->hasFocus()) {
		submit();
	}
}

void ChangePasswordBox::onCodeChanged() {
	if (!_error.isEmpty()) {
		_error = QString();
		update();
	}
}

void ChangePasswordBox::setError(const QString &text) {
	_error = text;
	update();
}

void ChangePasswordBox::submit() {
	const auto manager = Xmpp::xmppManager();
	const auto broken = checkInput(_old->lastText(), _new->lastText(), _confirm->lastText(),
		[manager](const QString &password) { return manager && manager->isCurrentPassword(password); });
	if (!broken.text.isEmpty()) {
		setError(broken.text);
		(broken.focus == Field::Old ? _old : _new)->setFocus();
		return;
	}
	if (!manager || manager->xmppConnectState() != 2) {
		setError(lang(lng_change_password_timeout));
		return;
	}
	_submit->setText(lang(lng_change_password_title) + QStringLiteral("..."));
	update();
	// A request that could not go out gets no answer: say so instead of waiting for one.
	auto password = _new->lastText().trimmed();
	_waiting = manager->changePassword(password);
	password.fill(QChar(0));
	if (!_waiting) {
		_submit->setText(lang(lng_change_password_title));
		setError(lang(lng_change_password_timeout));
	}
}

void ChangePasswordBox::onChangePasswordResult(bool flag, QString description) {
	if (!_waiting) {
		return;
	}
	_waiting = false;
	_submit->setText(lang(lng_change_password_title));
	if (flag) {
		onClose();
	} else {
		setError(description);
	}
}

void ChangePasswordBox::onShown() {
	_old->setFocus();
}

void ChangePasswordBox::hideChildren() {
	for (const auto field : { _old, _new, _confirm }) {
		field->hide();
	}
	_submit->hide();
	AbstractBox::hideChildren();
}

void ChangePasswordBox::showChildren() {
	AbstractBox::showChildren();
	for (const auto field : { _old, _new, _confirm }) {
		field->show();
	}
	_submit->show();
}

void ChangePasswordBox::resizeEvent(QResizeEvent *e) {
	AbstractBox::resizeEvent(e);
	const auto margin = (st::boxTitleHeight - _close->height()) / 2;
	_close->move(width() - margin - _close->width(), margin);
	_close->raise();
	const auto x = (width() - _old->width()) / 2;
	_old->move(x, st::boxTitleHeight + st::passcodePadding.top());
	_new->move(x, _old->y() + _old->height() + st::introSkip);
	_confirm->move(x, _new->y() + _new->height() + st::introSkip);
	_submit->move(x, _confirm->y() + _confirm->height() + st::introSkip);
}

void ChangePasswordBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	if (!_error.isEmpty()) {
		p.setFont(st::normalFont->qfont);
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(st::boxPadding.left(), _submit->y() + _submit->height(), _old->width(), st::introErrHeight),
			Qt::AlignCenter, _error);
	}
}
