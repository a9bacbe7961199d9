// What the page's switches, links and buttons do: the privacy switches wait for the server's
// outcome, the profile fields go through their boxes, the password retention and the ring are kept
// locally.

#include "settings/settingsinner.h"

#include "model/appregistry.h"
#include "model/shellhost.h"

#include "boxes/confirmbox.h"
#include "boxes/labelchosenbox.h"
#include "boxes/organizationbox.h"
#include "boxes/passcodebox.h"
#include "boxes/photocropbox.h"
#include "boxes/usernamebox.h"
#include "core/constants.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/xmppaccounts.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmppusersettings.h"
#include "model/appart.h"
#include "boxes/backgroundbox.h"
#include "boxes/downloadpathbox.h"
#include "storage/clearmanager.h"

#include <QPainter>

namespace {

constexpr int kPexiIdMin = 4;
constexpr int kPexiIdMax = 20;
constexpr int kDutyMax = 48;
constexpr int kPhotoAspectMax = 10;

void showBox(LayeredWidget *box) {
	boxLayerHost().showBox(box);
}

} // namespace

void SettingsInner::onForbiddenChange(bool forbidden) {
	Q_UNUSED(forbidden);
	reloadData();
}

// Privacy switches: the box shows what is sent and stays disabled until the server answers; a
// refusal, failure or time-out gives it back the record's tick.

void SettingsInner::sendPrivacy(const PrivacySwitch &entry) {
	const auto box = entry.box;
	if ((box->state() & Button::FlagDisabled) || !_pendingPrivacy.key(box).isEmpty()) {
		return;
	}
	const auto requestId = entry.send(box->checked());
	if (requestId.isEmpty()) {
		box->setChecked(settingsRecord()->*entry.field);
		return;
	}
	_pendingPrivacy.insert(requestId, box);
	box->setDisabled(true);
}

void SettingsInner::onUserSettingResult(QString requestId, bool accepted) {
	if (!_pendingDuty.isEmpty() && requestId == _pendingDuty) {
		_pendingDuty = QString();
		if (!accepted) {
			// Shown as the server keeps it, and the refusal told (the profile boxes' failure text).
			if (const auto user = selfRecord()) {
				setDutyText(user->duty());
			}
			update();
			showBox(new InformBox(lang(lng_set_nickname_error)));
		}
		return;
	}
	const auto box = _pendingPrivacy.take(requestId);
	if (!box) {
		return;
	}
	box->setDisabled(false);
	for (const auto &entry : _privacy) {
		if (entry.box != box) {
			continue;
		}
		const auto record = settingsRecord();
		if (accepted) {
			// The server took the value: the record holds it until its own push confirms it.
			record->*entry.field = box->checked();
			Xmpp::saveUserSettings(Xmpp::selfJid());
		} else {
			box->setChecked(record->*entry.field);
		}
	}
}

#define PEXI_PRIVACY_SLOT(slot, member) \
	void SettingsInner::slot() { \
		for (const auto &entry : _privacy) { \
			if (entry.box == member) { \
				sendPrivacy(entry); \
			} \
		} \
	}

PEXI_PRIVACY_SLOT(onSendReadReceipts, _readReceipts)
PEXI_PRIVACY_SLOT(onSendBurnReceipts, _burnReceipts)
PEXI_PRIVACY_SLOT(onShowReceipts, _showReceipts)
PEXI_PRIVACY_SLOT(onModeHide, _secModeHidden)
PEXI_PRIVACY_SLOT(onShowPhoneNumber, _showPhone)
PEXI_PRIVACY_SLOT(onScreenshotPunishment, _screenshotPunish)
PEXI_PRIVACY_SLOT(onMeCanSearchedByPhoneNum, _phoneSearchable)
PEXI_PRIVACY_SLOT(onMeCanbeSearchedByID, _pexiIdSearchable)

#undef PEXI_PRIVACY_SLOT

// Password retention: one radio group over the kept duration.

void SettingsInner::retentionClicked(FlatCheckbox *box, qint64 duration) {
	if (box->state() & Button::FlagDisabled) {
		return;
	}
	if (box->checked()) {
		XmppStorage::AccountManager::instance()->setPasswordSavedDuration(Xmpp::self(), duration);
	}
	syncPasswordRetention();
}

void SettingsInner::onNeverSavePassword() {
	retentionClicked(_neverSave, XmppStorage::AccountManager::kNeverKeep);
}

void SettingsInner::onSavePasswordOneWeek() {
	retentionClicked(_saveWeek, XmppStorage::AccountManager::kOneWeek);
}

void SettingsInner::onSavePasswordOneMonth() {
	retentionClicked(_saveMonth, XmppStorage::AccountManager::kOneMonth);
}

void SettingsInner::onSavePasswordForever() {
	retentionClicked(_saveForever, XmppStorage::AccountManager::kForever);
}

// Profile.

void SettingsInner::onPexiID() {
	const auto user = selfRecord();
	if (!user || !user->pexiId().isEmpty()) {
		return;
	}
	showBox(new PropertySetBox(lang(lng_set_pexiid_title), lang(lng_set_pexiid_ph), QString(),
		[](const QString &text, PropertySetBox *box) {
			if (text.size() < kPexiIdMin || text.size() > kPexiIdMax) {
				box->showError(lang(lng_set_pexiid_length_invalid));
				return false;
			}
			if (!App::isLatinAlphanumeric(text)) {
				box->showError(lang(lng_set_pexiid_content_invalid));
				return false;
			}
			const auto manager = Xmpp::xmppManager();
			return manager && manager->setPexiID(Xmpp::self(), text);
		}));
}

void SettingsInner::onPexiIDSetResult(int code, QString info) {
	if (code == 0) {
		return;
	}
	// The box strips layout commands from the server's text.
	showBox(new InformBox(lang(lng_set_pexiid_failed) + info));
}

void SettingsInner::resetDepartment() {
	if (departmentLocked()) {
		return;
	}
	const QPointer<SettingsInner> guard(this);
	showBox(new OrganizationListBox([guard](quint64 id, QString name, QString path) {
		Q_UNUSED(path);
		if (!guard || !id) {
			return;
		}
		guard->_departmentText = name;
		guard->_department->setText(name);
		if (const auto user = guard->selfRecord()) {
			user->setDepartmentID(id);
			user->setDepartment(name);
			guard->peerUpdated(user);
		}
	}, 1, int(st::boxWideWidth)));
}

void SettingsInner::resetDepartmentGroup() {
	if (departmentLocked()) {
		return;
	}
	const QPointer<SettingsInner> guard(this);
	showBox(new SetDepartmentGroupBox(_departmentGroupText, [guard](QString group) {
		if (!guard) {
			return;
		}
		guard->setDepartmentGroupText(group);
		if (const auto user = guard->selfRecord()) {
			user->setDepartmentGroup(group);
			guard->peerUpdated(user);
		}
	}));
}

void SettingsInner::resetDuty() {
	if (editingForbidden()) {
		return;
	}
	const QPointer<SettingsInner> guard(this);
	showBox(new PropertySetBox(lang(lng_duty_setting_title), lang(lng_duty_setting_button_ph), _dutyText,
		[guard](const QString &text, PropertySetBox *box) {
			if (Xmpp::server()->forbiddenEditUserBasicinfo) {
				return true;
			}
			if (text.size() > kDutyMax) {
				box->showError(lang(lng_duty_setting_too_long));
				return false;
			}
			const auto manager = Xmpp::xmppManager();
			const auto requestId = manager ? manager->setSelfDuty(text) : QString();
			if (requestId.isEmpty()) {
				box->showError(lang(lng_pexi_error_server_tiemout));
				return false;
			}
			if (guard) {
				guard->_pendingDuty = requestId;
				guard->setDutyText(text);
				if (const auto user = guard->selfRecord()) {
					guard->peerUpdated(user);
				}
				guard->update();
			}
			return true;
		}));
}

void SettingsInner::onEditLabels() {
	// The box edits a list of its own: it may outlive the page.
	const auto list = new QStringList(_labels);
	const auto box = new LabelChosenBox(list);
	connect(box, &QObject::destroyed, [list] { delete list; });
	connect(box, &LabelChosenBox::labelsChanged, this, &SettingsInner::onLabelsChanged);
	showBox(box);
}

void SettingsInner::onLabelsChanged() {
	peerUpdated(selfRecord());
	relayout();
	update();
}

bool SettingsInner::pickImage(QImage &image) {
	QString file;
	QByteArray content;
	const auto filter = QStringLiteral("Image files (*") + cImgExtensions().join(QStringLiteral(" *"))
		+ QStringLiteral(");;") + cFileFilterAll();
	if (!fileDialogGetOpenFile(file, content, lang(lng_choose_images), filter)) {
		return false;
	}
	if (!content.isEmpty()) {
		image = App::readImage(content);
	} else if (!file.isEmpty()) {
		image = App::loadImageFile(file);
	} else {
		return false;
	}
	return true;
}

void SettingsInner::onUpdatePhoto() {
	QImage image;
	if (!pickImage(image)) {
		return;
	}
	if (image.isNull() || image.width() > kPhotoAspectMax * image.height()
			|| image.height() > kPhotoAspectMax * image.width()) {
		return;
	}
	_photoUploadError = QString();
	showBox(new PhotoCropBox(image, Xmpp::self(), true));
}

void SettingsInner::onPhotoUploadDone(QString peer) {
	if (peer == Xmpp::self() && !_photoUploadError.isEmpty()) {
		_photoUploadError = QString();
		update();
	}
}

void SettingsInner::onPhotoUploadFailed(QString peer) {
	if (peer == Xmpp::self()) {
		_photoUploadError = lang(lng_settings_photo_upload_failed);
		update();
	}
}

void SettingsInner::onChangePassword() {
	if (!cAccessToken().isEmpty() || !passwordLogin()) {
		return;
	}
	if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showModalBox(new ChangePasswordBox());
	}
}

void SettingsInner::onSingleCloudCapacityClick() {
	if (const auto user = selfRecord()) {
		navigationHost().showSelfCloudFiles(user);
	}
}

void SettingsInner::onNewMsgRing() {
	if (_newMsgRing->state() & Button::FlagDisabled) {
		return;
	}
	cSetNewMsgRing(_newMsgRing->checked());
	Local::writeSettings();
}


// The page's local files and looks: asking for a download folder, the folder itself, clearing the
// temporary download folder, and the chat background with its square preview.

namespace {

constexpr int kDefaultBackground = 21;
constexpr int kCustomBackground = -1;
constexpr int kMaxBackgroundAspect = 4096;

} // namespace

void SettingsInner::onDontAskDownloadPath() {
	if (_dontAskDownloadPath->state() & Button::FlagDisabled) {
		return;
	}
	cSetAskDownloadPath(!_dontAskDownloadPath->checked());
	Local::writeUserSettings();
	showAll();
	relayout();
	update();
}

void SettingsInner::onDownloadPathEdit() {
	const auto box = new DownloadPathBox();
	connect(box, &LayeredWidget::closed, this, &SettingsInner::onDownloadPathEdited);
	showBox(box);
}

void SettingsInner::onDownloadPathEdited() {
	_downloadPath->setText(downloadPathText());
	showAll();
	relayout();
	update();
}

void SettingsInner::onDownloadPathClear() {
	const auto box = new ConfirmBox(lang(lng_sure_clear_downloads), QString(), st::defaultBoxButton, QString(),
		st::cancelBoxButton);
	connect(box, &ConfirmBox::confirmed, this, &SettingsInner::onDownloadPathClearSure);
	showBox(box);
}

void SettingsInner::onDownloadPathClearSure() {
	if (!boxLayerHost().hasMainWindow()) {
		return;
	}
	boxLayerHost().hideBox();
	settingsPageHost().clearLocalData(Local::ClearManagerDownloads);
	_tempDirState = Clearing;
	showAll();
	update();
}

// After a clearing, successful or not, the folder is looked at again: what is left can be cleared
// once more.
void SettingsInner::onTempDirCleared(int task) {
	if (task & Local::ClearManagerDownloads) {
		_tempDirState = Cleared;
	}
	showAll();
	if ((task & Local::ClearManagerDownloads) && settingsPageHost().downloadFolderState() == 1) {
		_downloadPathClear->setVisible(!cAskDownloadPath() && cDownloadPath() == QLatin1String("tmp"));
	}
	update();
}

void SettingsInner::onTempDirClearFailed(int task) {
	if (task & Local::ClearManagerDownloads) {
		_tempDirState = ClearFailed;
	}
	showAll();
	if ((task & Local::ClearManagerDownloads) && settingsPageHost().downloadFolderState() == 1) {
		_downloadPathClear->setVisible(!cAskDownloadPath() && cDownloadPath() == QLatin1String("tmp"));
	}
	update();
}

void SettingsInner::onBackFromGallery() {
	showBox(new BackgroundBox());
}

void SettingsInner::onBackFromFile() {
	QImage image;
	if (!pickImage(image)) {
		return;
	}
	if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
		showBox(new InformBox(lang(lng_settings_bg_from_file_invalid)));
		return;
	}
	const auto w = qint64(image.width()), h = qint64(image.height());
	if (w > kMaxBackgroundAspect * h) {
		image = image.copy(int((w - kMaxBackgroundAspect * h) / 2), 0, int(kMaxBackgroundAspect * h), int(h));
	} else if (h > kMaxBackgroundAspect * w) {
		image = image.copy(0, int((h - kMaxBackgroundAspect * w) / 2), int(w), int(kMaxBackgroundAspect * w));
	}
	App::loadChatBackground(kCustomBackground, image, false);
	updateChatBackground();
	update();
}

void SettingsInner::onBackReset() {
	App::loadChatBackground(kDefaultBackground, QImage(), false);
	updateChatBackground();
	update();
}

void SettingsInner::needBackgroundUpdate(bool tile) {
	Q_UNUSED(tile);
	_needBackgroundUpdate = true;
	updateChatBackground();
	update();
}

void SettingsInner::updateChatBackground() {
	const auto side = int(st::setBackgroundSize);
	QImage preview(side * cIntRetinaFactor(), side * cIntRetinaFactor(), QImage::Format_ARGB32_Premultiplied);
	preview.setDevicePixelRatio(cRetinaFactor());
	preview.fill(Qt::transparent);
	if (const auto background = cChatBackground(); background && !background->isNull()) {
		const auto w = background->width(), h = background->height();
		const auto square = std::min(w, h);
		const QRect from((w > h) ? (w - h) / 2 : 0, (h > w) ? (h - w) / 2 : 0, square, square);
		QPainter p(&preview);
		p.setRenderHint(QPainter::SmoothPixmapTransform);
		p.drawPixmap(QRect(0, 0, side, side), *background, from);
	}
	_background = QPixmap::fromImage(preview);
	_background.setDevicePixelRatio(cRetinaFactor());
	_needBackgroundUpdate = false;
	showAll();
}
