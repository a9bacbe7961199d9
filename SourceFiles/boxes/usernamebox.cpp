/*
 * Implements small boxes with one text field and an OK button, for a contact's alias, the user's
 * own nickname and a value handed to a callback. FieldBox supplies layout, error line and
 * connection check, and the derived boxes add what happens on submit. A press on OK and the
 * field's submitted signal lead to the same onSubmit(), which checks the connection before it
 * passes the trimmed text on. Editing the field clears the error. The derived constructors finish
 * with prepareLayout(), which the base leaves to them.
 */
#include "boxes/usernamebox.h"

#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "xmpp/xmppmanager.h"

#include <QPointer>

namespace {

// QString::size() counts UTF-16 units, so 15 letters pass and 16 are refused, while an emoji
// outside the basic plane uses up two.
constexpr int kAliasLimit = 15;
constexpr int kNicknameLimit = 15;

int closeIconSide() {
	return st::boxBlueCloseIcon.height() / std::max(cIntRetinaFactor(), 1);
}

} // namespace

FieldBox::FieldBox(const QString &title, const QString &placeholder, const QString &value)
: AbstractBox(int(st::boxWideWidth))
, _title(title)
, _ok(this, lang(lng_box_ok), st::defaultBoxButton)
, _field(new InputField(this, st::defaultInputField, placeholder, value)) {
	setClosable(false);
	setBlueTitle(true);
	_close = new ImageButton(this, artPicture("close_white_12"));
	connect(_close, &Button::clicked, this, &AbstractBox::onClose);
	// The height includes passcodeSkip, the strip under the field where paintEvent() writes the
	// error, so the box need not grow when one appears.
	setMaxHeight(int(st::boxTitleHeight + st::passcodePadding.top() + _field->height() + st::passcodeSkip
		+ st::boxButtonPadding.top() + _ok.height() + st::boxButtonPadding.bottom()));
}

bool FieldBox::checkConnected() {
	const auto manager = Xmpp::xmppManager();
	// A missing manager and any state other than 2 are refused with the same message. After a true
	// result the callers use xmppManager() without another null check.
	if (!manager || manager->xmppConnectState() != 2) {
		showError(lang(lng_pexi_error_server_tiemout));
		return false;
	}
	return true;
}

void FieldBox::showError(const QString &text) {
	_error = text;
	update();
	_field->showError();
	_field->setFocus();
}

void FieldBox::clearError() {
	// Runs on each edit, so it repaints only when there was an error to remove.
	if (!_error.isEmpty()) {
		_error.clear();
		update();
	}
}

void FieldBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	if (!_error.isEmpty()) {
		// The text style outlives this painter, so the previous one is put back for whatever is
		// drawn next.
		const auto was = setTextStyle(&st::usernameTextStyle);
		p.setFont(st::boxTextFont->qfont);
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(st::boxPadding.left(), _field->y() + _field->height(), _field->width(), int(st::passcodeSkip)),
			_error, QTextOption(Qt::AlignLeft | Qt::AlignVCenter));
		setTextStyle(was);
	}
}

void FieldBox::resizeEvent(QResizeEvent *e) {
	// Centres the icon in the title bar and uses the same gap at the right: a title of 50 and an
	// icon of 12 give 19.
	const auto d = (int(st::boxTitleHeight) - closeIconSide()) / 2;
	_close->move(width() - d - _close->width(), d);
	_field->resize(int(st::boxWideWidth) - st::boxPadding.left() - st::boxPadding.right(), _field->height());
	_field->move(st::boxPadding.left(), int(st::boxTitleHeight) + st::passcodePadding.top());
	_ok.move(width() - st::boxButtonPadding.right() - _ok.width(), height() - st::boxButtonPadding.bottom() - _ok.height());
}

void FieldBox::hideChildren() {
	_field->hide();
	_ok.hide();
	AbstractBox::hideChildren();
}

void FieldBox::showChildren() {
	_field->show();
	_ok.show();
	AbstractBox::showChildren();
}

void FieldBox::onShown() {
	_field->setFocus();
	// The present value is selected, so typing replaces it at once.
	_field->selectAll();
}

SetUserAliasBox::SetUserAliasBox(const QString &user, const QString &alias)
: FieldBox(lang(lng_set_alias_title), lang(lng_set_alias_ph), alias)
, _user(user)
, _alias(alias) {
	connect(okButton(), &Button::clicked, this, &SetUserAliasBox::onSubmitClick);
	connect(field(), &BoxTextInput::submitted, this, &SetUserAliasBox::onSubmit);
	connect(field(), &BoxTextInput::changed, this, &SetUserAliasBox::onAliasChanged);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::setUserAliasResult, this, &SetUserAliasBox::onSetUserAliasResult);
	}
	prepareLayout();
}

void SetUserAliasBox::onSubmitClick() {
	onSubmit();
}

void SetUserAliasBox::onSubmit() {
	if (!checkConnected()) {
		return;
	}
	const auto text = field()->lastText().trimmed();
	// The length is checked after trimming, so outer spaces do not count. An empty alias is let
	// through, unlike an empty nickname.
	if (text.size() > kAliasLimit) {
		showError(lang(lng_set_alias_too_long));
		return;
	}
	// False closes the box at once. True keeps it open until onSetUserAliasResult() closes it or
	// shows an error.
	if (!Xmpp::xmppManager()->setUserAlias(_user, text)) {
		onClose();
	}
}

void SetUserAliasBox::onAliasChanged() {
	clearError();
}

void SetUserAliasBox::onSetUserAliasResult(bool flag, QString username, QString alias) {
	// Only the answer for this contact closes the box or reports a failure.
	if (username != _user) {
		return;
	}
	if (flag) {
		onClose();
	} else {
		showError(lang(lng_set_alias_error));
	}
}

ChangeSelfNicknameBox::ChangeSelfNicknameBox(const QString &user, const QString &nickname)
: FieldBox(lang(lng_set_nickname_title), lang(lng_set_nickname_ph), nickname)
, _user(user)
, _nickname(nickname) {
	connect(okButton(), &Button::clicked, this, &ChangeSelfNicknameBox::onSubmitClick);
	connect(field(), &BoxTextInput::submitted, this, &ChangeSelfNicknameBox::onSubmit);
	connect(field(), &BoxTextInput::changed, this, &ChangeSelfNicknameBox::onNicknameChanged);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::serverForbiddenEditUserBasicinfoChange, this,
			&ChangeSelfNicknameBox::onForbiddenChange);
	}
	prepareLayout();
}

void ChangeSelfNicknameBox::onSubmitClick() {
	onSubmit();
}

void ChangeSelfNicknameBox::onSubmit() {
	if (!checkConnected()) {
		return;
	}
	const auto text = field()->lastText().trimmed();
	if (text.isEmpty()) {
		showError(lang(lng_set_nickname_empty));
		return;
	} else if (text.size() > kNicknameLimit) {
		showError(lang(lng_set_nickname_too_long));
		return;
	}
	// Closes as soon as the call returns true, without waiting for a result signal as the alias
	// box does.
	if (Xmpp::xmppManager()->setSelfNickname(text)) {
		onClose();
	}
}

void ChangeSelfNicknameBox::onNicknameChanged() {
	clearError();
}

void ChangeSelfNicknameBox::onForbiddenChange(bool flag) {
	// A true flag closes the box and drops the typed text; false changes nothing.
	if (flag) {
		onClose();
	}
}

PropertySetBox::PropertySetBox(const QString &title, const QString &placeholder, const QString &value,
	SubmitCallback callback)
: FieldBox(title, placeholder, value)
, _callback(std::move(callback)) {
	connect(okButton(), &Button::clicked, this, &PropertySetBox::onSubmitClick);
	connect(field(), &BoxTextInput::submitted, this, &PropertySetBox::onSubmit);
	connect(field(), &BoxTextInput::changed, this, &PropertySetBox::onFieldChanged);
	prepareLayout();
}

void PropertySetBox::onSubmitClick() {
	onSubmit();
}

void PropertySetBox::onSubmit() {
	if (!checkConnected()) {
		return;
	}
	// The callback receives this box and may cause its deletion. The guard is tested after the
	// call, so onClose() is not run on a destroyed object. A false result keeps the box open, and
	// so does an empty callback.
	QPointer<PropertySetBox> guard(this);
	if (_callback && _callback(field()->lastText().trimmed(), this) && guard) {
		onClose();
	}
}

void PropertySetBox::onFieldChanged() {
	clearError();
}
