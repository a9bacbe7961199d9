#include "boxes/passcodebox.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/inputs/maskedinput.h"
#include "gui/painter.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmpp/xmppserver.h"

#include <QFontMetrics>

uint64 PasscodeBox::lockOutMs(int badTries) {
	return (badTries < 3) ? 0 : uint64(qMin(badTries - 2, 6)) * 5000;
}

bool PasscodeBox::tryAllowed(int badTries, uint64 lastTry, uint64 now) {
	const auto wait = lockOutMs(badTries);
	return !wait || (now >= lastTry && now - lastTry >= wait);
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
	if (!tryAllowed(cPexiPasscodeBadTries(), cPexiPasscodeLastTry(), getms(true))) {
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
	cSetPexiPasscodeBadTries(0);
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
		cSetPexiPasscodeBadTries(cPexiPasscodeBadTries() + 1);
		cSetPexiPasscodeLastTry(getms(true));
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
