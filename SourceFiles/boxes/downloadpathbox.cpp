/*
 * Lets the user switch between three download targets while the choice is kept in _path, a working
 * copy of the setting. A change of a radio button leads to onChange, which brings _path in line
 * with the checked button, asks for a folder through onEditPath when none is known, and then
 * refreshes the link and the box height through showChildren. The setting itself is written in
 * onSave, so Cancel drops the choice.
 */
#include "boxes/downloadpathbox.h"

#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/flatcheckbox.h"
#include "lang/lang.h"
#include "storage/localstorage.h"

#include <QDir>

namespace {

// Stored in the setting as it stands. A picked folder gets a slash at its end, so it can't be
// equal to this mark even when it is named "tmp".
const QString kTemp = QStringLiteral("tmp");

QString groupName() {
	return QStringLiteral("dir_type");
}

} // namespace

// _path has to be set before the radio buttons, whose checked states are derived from it: an empty
// path checks the first, "tmp" the second, "D:/Files/" the third.
DownloadPathBox::DownloadPathBox()
: AbstractBox(int(st::boxWideWidth))
, _path(cDownloadPath())
, _default(new Radiobutton(this, groupName(), 0, lang(lng_download_path_default_radio), _path.isEmpty(),
	st::defaultRadiobutton))
, _temp(new Radiobutton(this, groupName(), 1, lang(lng_download_path_temp_radio), _path == kTemp,
	st::defaultRadiobutton))
, _dir(new Radiobutton(this, groupName(), 2, lang(lng_download_path_dir_radio), !_path.isEmpty() && _path != kTemp,
	st::defaultRadiobutton))
, _pathLink(new LinkButton(this, QString(), st::defaultBoxLinkButton))
, _save(this, lang(lng_connection_save), st::defaultBoxButton)
, _cancel(this, lang(lng_cancel), st::cancelBoxButton) {
	connect(&_save, &Button::clicked, this, &DownloadPathBox::onSave);
	connect(&_cancel, &Button::clicked, this, &AbstractBox::onClose);
	connect(_default, &DrawnCheckBase::changed, this, &DownloadPathBox::onChange);
	connect(_temp, &DrawnCheckBase::changed, this, &DownloadPathBox::onChange);
	connect(_dir, &DrawnCheckBase::changed, this, &DownloadPathBox::onChange);
	connect(_pathLink, &Button::clicked, this, &DownloadPathBox::onEditPath);
	if (!_path.isEmpty() && _path != kTemp) {
		showFolderText(QDir::toNativeSeparators(_path));
	}
	updateHeight();
	prepareLayout();
}

// The link adds its height only while the folder option is checked, so this must run again after a
// change of the option; showChildren does that.
void DownloadPathBox::updateHeight() {
	auto h = int(st::boxTitleHeight) + 3 * st::boxOptionListPadding.top() + _default->height() + _temp->height()
		+ _dir->height();
	if (_dir->checked()) {
		h += int(st::downloadPathSkip) + _pathLink->height();
	}
	h += st::boxOptionListPadding.bottom() + st::boxButtonPadding.top() + _save.height() + st::boxButtonPadding.bottom();
	setMaxHeight(h);
}

void DownloadPathBox::showFolderText(const QString &text) {
	const auto room = int(st::boxWideWidth) - st::boxPadding.left() - st::defaultRadiobutton.textPosition.x()
		- st::boxPadding.right();
	_pathLink->setText(st::boxTextFont->elided(text, room));
}

void DownloadPathBox::onChange() {
	if (_dir->checked()) {
		// Switching back before the dialog opens leaves a usable option checked if the user
		// cancels. A picked folder makes the second check pass, and _dir is checked again.
		if (_path.isEmpty() || _path == kTemp) {
			// No folder chosen yet: the previous choice stays unless one is picked now.
			(_path.isEmpty() ? _default : _temp)->setChecked(true);
			onEditPath();
			if (!_path.isEmpty() && _path != kTemp) {
				_dir->setChecked(true);
			}
		} else {
			showFolderText(QDir::toNativeSeparators(_path));
		}
	} else if (_temp->checked()) {
		_path = kTemp;
	} else {
		_path = QString();
	}
	showChildren();
	update();
}

void DownloadPathBox::onEditPath() {
	fileDialogPrepare();
	// The last dialog path is changed for this one dialog and put back below, whether a folder was
	// picked or not, so other dialogs don't start from the download folder.
	const auto remembered = cDialogLastPath();
	if (!cDownloadPath().isEmpty()) {
		cSetDialogLastPath(cDownloadPath());
	}
	QString folder;
	if (fileDialogGetFolder(folder, lang(lng_download_path_choose)) && !folder.isEmpty()) {
		_path = folder + QLatin1Char('/');
		showFolderText(QDir::toNativeSeparators(_path));
	}
	cSetDialogLastPath(remembered);
}

void DownloadPathBox::onSave() {
	// The checked button decides; _path counts for the folder option alone. The setting has to
	// change before it is written out.
	cSetDownloadPath(_default->checked() ? QString() : _temp->checked() ? kTemp : _path);
	Local::writeUserSettings();
	onClose();
}

void DownloadPathBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_download_path_header));
}

void DownloadPathBox::resizeEvent(QResizeEvent *e) {
	const auto left = st::boxPadding.left() + st::boxOptionListPadding.left();
	_default->move(left, int(st::boxTitleHeight) + st::boxOptionListPadding.top());
	_temp->move(left, _default->y() + _default->height() + st::boxOptionListPadding.top());
	_dir->move(left, _temp->y() + _temp->height() + st::boxOptionListPadding.top());
	_pathLink->move(left + st::defaultRadiobutton.textPosition.x(), _dir->y() + _dir->height() + int(st::downloadPathSkip));
	// The buttons hang from the bottom edge and so follow the height set by updateHeight, while
	// the options are stacked from the title down.
	const auto top = height() - st::boxButtonPadding.bottom() - _save.height();
	_save.move(width() - st::boxButtonPadding.right() - _save.width(), top);
	_cancel.move(width() - st::boxButtonPadding.right() - _save.width() - st::boxButtonPadding.left() - _cancel.width(),
		top);
}

void DownloadPathBox::hideChildren() {
	_default->hide();
	_temp->hide();
	_dir->hide();
	_pathLink->hide();
	_save.hide();
	_cancel.hide();
}

void DownloadPathBox::showChildren() {
	_default->show();
	_temp->show();
	_dir->show();
	_pathLink->setVisible(_dir->checked());
	_save.show();
	_cancel.show();
	updateHeight();
}
