#include "boxes/overviewcategorybox.h"

#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "xmpp/xmppmanager.h"

#include <QRegularExpression>

namespace {

constexpr int kNameLimit = 45;
constexpr quint64 kNoParent = ~quint64(0);

int closeIconSide() {
	return st::boxBlueCloseIcon.height() / std::max(cIntRetinaFactor(), 1);
}

} // namespace

QString PexiCloudCategoryBox::nameError(const QString &name) {
	// Category names become the service's directory names; the backslash the message lists is
	// refused with the others.
	static const QRegularExpression forbidden(QStringLiteral("[/\\\\:*?\"<>|]"));
	if (name.isEmpty()) {
		return lang(lng_overview_type_add_new_name_empty);
	} else if (name.size() > kNameLimit) {
		return lang(lng_overview_type_add_new_name_length);
	} else if (name.contains(forbidden)) {
		return lang(lng_overview_type_add_new_name_invalid);
	}
	return QString();
}

PexiCloudCategoryBox::PexiCloudCategoryBox(bool rename, const QString &oldName, quint64 categoryId, NameCheck nameCheck,
	Done onDone)
: AbstractBox(int(st::boxWideWidth))
, _rename(rename)
, _oldName(oldName)
, _field(new InputField(this, st::defaultInputField, lang(lng_overview_type_add_new_name)))
, _submit(this, lang(rename ? lng_overview_type_rename_category_comfirm : lng_overview_type_add_new_comfirm),
	st::defaultBoxButton)
, _title(lang(rename ? lng_overview_type_rename_category_title : lng_overview_type_add_new))
, _categoryId(rename ? QString::number(categoryId) : QString())
, _nameCheck(std::move(nameCheck))
, _onDone(std::move(onDone)) {
	setClosable(false);
	setBlueTitle(true);
	_field->resize(width() - 2 * int(st::boxTitlePosition.x()), _field->height());
	_close = new ImageButton(this, artPicture("close_white_12"));
	connect(_close, &Button::clicked, this, &AbstractBox::onClose);
	setMaxHeight(int(st::boxTitleHeight + st::passcodePadding.top() + _field->height() + st::passcodeSkip
		+ st::boxButtonPadding.top() + _submit.height() + st::boxButtonPadding.bottom()));
	connect(&_submit, &Button::clicked, this, &PexiCloudCategoryBox::onSubmitClick);
	connect(_field, &InputField::submitted, this, &PexiCloudCategoryBox::onSubmit);
	connect(_field, &InputField::changed, this, &PexiCloudCategoryBox::onCodeChanged);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, rename ? &Xmpp::XmppManager::modifyPexiCloudCategoryResult
			: &Xmpp::XmppManager::createPexiCloudCategoryResult, this, &PexiCloudCategoryBox::onCategoryResult);
	}
	prepareLayout();
}

void PexiCloudCategoryBox::setError(const QString &text, bool markField) {
	_error = text;
	update();
	if (markField) {
		_field->showError();
	}
}

void PexiCloudCategoryBox::setWaiting(bool waiting) {
	_field->setEnabled(!waiting);
	_submit.setDisabled(waiting);
}

void PexiCloudCategoryBox::onSubmitClick() {
	onSubmit();
}

void PexiCloudCategoryBox::onSubmit() {
	// A disabled button still reports clicks: one request at a time.
	if (!_requestId.isEmpty()) {
		return;
	}
	const auto manager = Xmpp::xmppManager();
	if (!manager || manager->xmppConnectState() != 2) {
		setError(lang(lng_pexi_error_server_tiemout), false);
		return;
	}
	const auto name = _field->lastText().trimmed();
	auto error = nameError(name);
	if (error.isEmpty() && _nameCheck && !_nameCheck(name)) {
		error = lang(lng_overview_type_add_new_name_exist);
	}
	if (!error.isEmpty()) {
		setError(error, true);
		return;
	}
	_submitted = name;
	_requestId = _rename ? manager->modifyPexiCloudCategory(_categoryId.toULongLong(nullptr, 10), name)
		: manager->createPexiCloudCategory(name, kNoParent);
	if (_requestId.isEmpty()) {
		setError(lang(lng_pexi_error_server_tiemout), false);
		return;
	}
	setWaiting(true);
}

void PexiCloudCategoryBox::onCodeChanged() {
	if (!_error.isEmpty()) {
		_error.clear();
		update();
	}
}

void PexiCloudCategoryBox::onCategoryResult(bool flag, qulonglong resid, QString info, int errorCode, QString id) {
	// Every box and the overview hear every reply of the kind: only this box's own request counts.
	if (_requestId.isEmpty() || id != _requestId) {
		return;
	}
	_requestId.clear();
	setWaiting(false);
	if (!flag) {
		setError(info.isEmpty() ? lang(lng_pexi_error_server_error) : info, false);
		return;
	}
	_categoryId = QString::number(resid);
	const QMap<QString, QString> category{
		{ QStringLiteral("categoryName"), _submitted },
		{ QStringLiteral("categoryId"), _categoryId },
	};
	if (_onDone) {
		_onDone(category);
	}
	onClose();
}

void PexiCloudCategoryBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	if (!_error.isEmpty()) {
		const auto was = setTextStyle(&st::usernameTextStyle);
		p.setFont(st::normalFont->qfont);
		p.setPen(st::setErrColor->pen);
		p.drawText(QRect(st::boxPadding.left(), _field->y() + _field->height(), _field->width(), int(st::introErrHeight)),
			_error, QTextOption(Qt::AlignCenter));
		setTextStyle(was);
	}
}

void PexiCloudCategoryBox::resizeEvent(QResizeEvent *e) {
	const auto rtl = (layoutDirection() == Qt::RightToLeft);
	const auto d = (int(st::boxTitleHeight) - closeIconSide()) / 2;
	_close->move(rtl ? d : (width() - d - _close->width()), d);
	_field->move((width() - _field->width()) / 2, int(st::boxTitleHeight + st::passcodePadding.top()));
	const auto right = int(st::passcodePadding.right()) + 20;
	_submit.move(rtl ? right : (width() - right - _submit.width()),
		int(_field->y() + _field->height() + st::introSkip + 20));
}

void PexiCloudCategoryBox::hideChildren() {
	_field->hide();
	_close->hide();
	_submit.hide();
	AbstractBox::hideChildren();
}

void PexiCloudCategoryBox::showChildren() {
	_field->show();
	_close->show();
	_submit.show();
	AbstractBox::showChildren();
}

CreatePexiCloudCategoryBox::CreatePexiCloudCategoryBox(NameCheck nameCheck, Done onDone)
: PexiCloudCategoryBox(false, QString(), 0, std::move(nameCheck), std::move(onDone)) {
}

void CreatePexiCloudCategoryBox::onShown() {
	_field->setFocus();
}

RenamePexiCloudCategoryBox::RenamePexiCloudCategoryBox(const QString &oldName, quint64 categoryId, NameCheck nameCheck,
	Done onDone)
: PexiCloudCategoryBox(true, oldName, categoryId, std::move(nameCheck), std::move(onDone)) {
}

void RenamePexiCloudCategoryBox::onShown() {
	_field->setFocus();
	_field->setText(_oldName);
	if (!_oldName.isEmpty()) {
		_field->selectAll();
	}
}
