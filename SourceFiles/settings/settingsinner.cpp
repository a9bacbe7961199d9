#include "settings/settingsinner.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "boxes/labelchosenbox.h"
#include "core/constants.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/text/format_text.h"
#include "gui/text/text_options.h"
#include "model/images.h"
#include "lang/lang.h"
#include "peximanager/departmentmanager.h"
#include "peximanager/networkmonitoring.h"
#include "style/style.h"
#include "records/peerimage.h"
#include "xmpp/xmppaccounts.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmppusersettings.h"

#include <QDateTime>
#include <QDir>

namespace {

constexpr int kRemarkLimit = 125;
constexpr int kRemarkKept = 120;
constexpr int kDefaultBackground = 21;

FlatCheckbox *makeBox(QWidget *parent, LangKey key, bool checked, const char *name) {
	const auto box = new FlatCheckbox(parent, lang(key), checked, st::cbDefFlat);
	box->setObjectName(QLatin1String(name));
	return box;
}

LinkButton *makeLink(QWidget *parent, const QString &text, const char *name) {
	const auto link = new LinkButton(parent, text, st::btnDefLink);
	link->setObjectName(QLatin1String(name));
	return link;
}

FlatButton *makeButton(QWidget *parent, LangKey key, const style::flatButton &st, const char *name) {
	const auto button = new FlatButton(parent, lang(key), st);
	button->setObjectName(QLatin1String(name));
	return button;
}

QString phoneOf(const Xmpp::User *user) {
	return user ? user->name().split(QLatin1Char('u')).back() : QString();
}

QString pexiIdTextOf(const Xmpp::User *user) {
	if (!user) {
		return QString();
	}
	const auto id = user->pexiId();
	return id.isEmpty() ? lang(lng_settings_choose_username) : lang(lng_profile_pexiid) + QStringLiteral(": ") + id;
}

QString capacityTextOf(Xmpp::User *user) {
	if (!user) {
		return QString();
	}
	return lng_pexi_cloud_capacity_lite(lt_current, sizeToTextWithUnits(qint64(user->totalCurrentCapacity())),
		lt_max, sizeToTextWithUnits(qint64(user->totalMaxCapacity())));
}

// The registry's image of the user's picture, for the photo viewer.
ImageHandle fullImageOf(Xmpp::User *user) {
	const auto photo = user->photo();
	if (!photo || photo->isNull()) {
		return ImageHandle();
	}
	const auto key = photo->cloudKey();
	if (!key.isEmpty()) {
		return ImageHandle(peerCloudImage(user->name(), key));
	}
	if (const auto local = dynamic_cast<Xmpp::LocalPeerImage*>(photo.data())) {
		return ImageHandle(getImage(QPixmap::fromImage(local->image()), local->format()));
	}
	return ImageHandle();
}

} // namespace

SettingsInner::SettingsInner(QWidget *parent, Xmpp::User *self)
: QWidget(parent)
, _department(makeLink(this, QString(), "department"))
, _departmentGroup(makeLink(this, QString(), "departmentGroup"))
, _duty(makeLink(this, QString(), "duty"))
, _nameText(kTextNoResizeWidth)
, _changePassword(makeButton(this, lng_change_password_title, st::btnSetUpload, "lng_change_password_title"))
, _cancelUpload(makeLink(this, lang(lng_cancel), "lng_cancel"))
, _setPhoto(new BoxButton(this, lang(lng_settings_upload), st::avatarBoxButton))
, _photoFade(0.)
, _pexiId(makeLink(this, QString(), "lng_settings_choose_username"))
, _locationText(int(st::wndMinWidth - st::profilePadding.left() - st::profilePadding.right()))
, _remarkText(int(st::setWidth - st::setContactInfoLeft))
, _editLabels(makeLink(this, lang(lng_settings_edit_label), "lng_settings_edit_label"))
, _capacity(makeLink(this, QString(), "capacity")) {
	_setPhoto->setObjectName(QStringLiteral("lng_settings_upload"));
	const auto record = settingsRecord();
	_appLock = makeBox(this, lng_settings_app_lock, record->appLock != 0, "lng_settings_app_lock");
	_screenshotPunish = makeBox(this, lng_settings_screenshot_punish, record->screenshotPunish,
		"lng_settings_screenshot_punish");
	_secModeHidden = makeBox(this, lng_settings_sec_mode_hidden, record->secModeSwitchHidden,
		"lng_settings_sec_mode_hidden");
	_readReceipts = makeBox(this, lng_settings_send_message_recv_and_read_recipts, record->sendRecvReadReceipts,
		"lng_settings_send_message_recv_and_read_recipts");
	_burnReceipts = makeBox(this, lng_settings_send_message_destroy_recipts, record->sendDestroyReceipts,
		"lng_settings_send_message_destroy_recipts");
	_showReceipts = makeBox(this, lng_settings_show_receipts_label, record->showReceiptsLabel,
		"lng_settings_show_receipts_label");
	_showPhone = makeBox(this, lng_settings_show_friend_phone_number, record->showPhoneToContacts,
		"lng_settings_show_friend_phone_number");
	_phoneSearchable = makeBox(this, lng_settings_search_me_by_phone_number, record->phoneSearchable,
		"lng_settings_search_me_by_phone_number");
	_pexiIdSearchable = makeBox(this, lng_settings_search_me_by_pexiid, record->pexiIdSearchable,
		"lng_settings_search_me_by_pexiid");
	_governmentDiscover = makeBox(this, lng_allow_government_discover_self, record->publicSwitch,
		"lng_allow_government_discover_self");
	_appLock->hide();
	_governmentDiscover->hide();

	_neverSave = makeBox(this, lng_settings_save_password_never, false, "lng_settings_save_password_never");
	_saveWeek = makeBox(this, lng_settings_save_password_7_day, false, "lng_settings_save_password_7_day");
	_saveMonth = makeBox(this, lng_settings_save_password_30_day, false, "lng_settings_save_password_30_day");
	_saveForever = makeBox(this, lng_settings_save_password_forever, false, "lng_settings_save_password_forever");

	_dontAskDownloadPath = makeBox(this, lng_download_path_dont_ask, !cAskDownloadPath(), "lng_download_path_dont_ask");
	_downloadPathWidth = st::linkFont->width(lang(lng_download_path_label)) + st::linkFont->spaceWidth;
	_downloadPath = makeLink(this, downloadPathText(), "downloadPath");
	_downloadPathClear = makeLink(this, lang(lng_download_path_clear), "lng_download_path_clear");
	_newMsgRing = makeBox(this, lng_settings_new_message_ring, cNewMsgRing(), "lng_settings_new_message_ring");
	_backFromGallery = makeLink(this, lang(lng_settings_bg_from_gallery), "lng_settings_bg_from_gallery");
	_backFromFile = makeLink(this, lang(lng_settings_bg_from_file), "lng_settings_bg_from_file");
	_backReset = makeLink(this, lang(lng_settings_bg_clear), "lng_settings_bg_clear");
	_syncData = makeButton(this, lng_settings_sync_data, st::btnLogout, "lng_settings_sync_data");
	_logout = makeButton(this, lng_settings_logout, st::btnLogout, "lng_settings_logout");
	_logoutAndQuit = makeButton(this, lng_settings_logout_and_quit, st::btnLogout, "lng_settings_logout_and_quit");

	const auto manager = Xmpp::xmppManager();
	const auto sendSwitch = [manager](const char *key) {
		return [manager, key](bool on) {
			return manager ? manager->setUserSettingSwitch(QLatin1String(key), on) : QString();
		};
	};
	_privacy = {
		{ _readReceipts, &Xmpp::UserSettings::sendRecvReadReceipts, sendSwitch("sendRecvReadReceipts") },
		{ _burnReceipts, &Xmpp::UserSettings::sendDestroyReceipts, sendSwitch("sendDestroyReceipts") },
		{ _showReceipts, &Xmpp::UserSettings::showReceiptsLabel, sendSwitch("showReceiptsLabel") },
		{ _secModeHidden, &Xmpp::UserSettings::secModeSwitchHidden, sendSwitch("secModeSwitchHidden") },
		{ _showPhone, &Xmpp::UserSettings::showPhoneToContacts,
			[manager](bool on) { return manager ? manager->setShowPhoneNumber(on) : QString(); } },
		{ _screenshotPunish, &Xmpp::UserSettings::screenshotPunish,
			[manager](bool on) { return manager ? manager->setSelfScreenshotPunish(on) : QString(); } },
		{ _phoneSearchable, &Xmpp::UserSettings::phoneSearchable,
			[manager](bool on) { return manager ? manager->setUserSearchable(on, QStringLiteral("phonesearch")) : QString(); } },
		{ _pexiIdSearchable, &Xmpp::UserSettings::pexiIdSearchable,
			[manager](bool on) { return manager ? manager->setUserSearchable(on, QStringLiteral("pexiidsearch")) : QString(); } },
	};

	// The loader's points move while a chosen background downloads (started by the paint).
	_backgroundLoadingTimer.setInterval(int(st::photoLoaderDelta) / 3);
	connect(&_backgroundLoadingTimer, &QTimer::timeout, this, [this] { update(backgroundRect()); });

	if (self) {
		_name = self->nickname();
		_phoneText = phoneOf(self);
		_pexiIdText = pexiIdTextOf(self);
		_pexiId->setText(_pexiIdText);
		_capacityText = capacityTextOf(self);
		_capacity->setText(_capacityText);
		boxLayerHost().followImageLoaded(this, [this] { update(); });
		layoutName(_name);
		// The rest of the record is taken as a refill takes it.
		reloadData();
		if (manager) {
			manager->queryTotalPexiCloudCapacity();
		}
	}

	if (manager) {
		connect(manager, &Xmpp::XmppManager::peersUserUpdated, this, &SettingsInner::onUserUpdated);
		connect(manager, &Xmpp::XmppManager::peersSelfUpdated, this, &SettingsInner::reloadData);
		connect(manager, &Xmpp::XmppManager::serverForbiddenEditUserBasicinfoChange, this,
			&SettingsInner::onForbiddenChange);
		connect(manager, &Xmpp::XmppManager::setPexiIDResult, this, &SettingsInner::onPexiIDSetResult);
		connect(manager, &Xmpp::XmppManager::userSettingResult, this, &SettingsInner::onUserSettingResult);
		connect(manager, &Xmpp::XmppManager::sessionPexiCloudCapacityUpdate, this, &SettingsInner::onCapacityUpdate);
	}
	if (const auto monitor = NetworkMonitoring::instance()) {
		connect(monitor, &NetworkMonitoring::internetStateChange, this, &SettingsInner::onInternetStateChange);
	}
	if (cAccessToken().isEmpty()) {
		connect(_changePassword, &Button::clicked, this, &SettingsInner::onChangePassword);
	} else {
		_changePassword->hide();
	}
	connect(_setPhoto, &Button::clicked, this, &SettingsInner::onUpdatePhoto);
	connect(_pexiId, &Button::clicked, this, &SettingsInner::onPexiID);
	connect(_department, &Button::clicked, this, &SettingsInner::resetDepartment);
	connect(_departmentGroup, &Button::clicked, this, &SettingsInner::resetDepartmentGroup);
	connect(_duty, &Button::clicked, this, &SettingsInner::resetDuty);
	connect(_burnReceipts, &Button::clicked, this, &SettingsInner::onSendBurnReceipts);
	connect(_readReceipts, &Button::clicked, this, &SettingsInner::onSendReadReceipts);
	connect(_showPhone, &Button::clicked, this, &SettingsInner::onShowPhoneNumber);
	connect(_showReceipts, &Button::clicked, this, &SettingsInner::onShowReceipts);
	connect(_pexiIdSearchable, &Button::clicked, this, &SettingsInner::onMeCanbeSearchedByID);
	connect(_phoneSearchable, &Button::clicked, this, &SettingsInner::onMeCanSearchedByPhoneNum);
	connect(_screenshotPunish, &Button::clicked, this, &SettingsInner::onScreenshotPunishment);
	connect(_secModeHidden, &Button::clicked, this, &SettingsInner::onModeHide);
	connect(_neverSave, &Button::clicked, this, &SettingsInner::onNeverSavePassword);
	connect(_saveWeek, &Button::clicked, this, &SettingsInner::onSavePasswordOneWeek);
	connect(_saveMonth, &Button::clicked, this, &SettingsInner::onSavePasswordOneMonth);
	connect(_saveForever, &Button::clicked, this, &SettingsInner::onSavePasswordForever);
	connect(_dontAskDownloadPath, &Button::clicked, this, &SettingsInner::onDontAskDownloadPath);
	connect(_downloadPath, &Button::clicked, this, &SettingsInner::onDownloadPathEdit);
	connect(_downloadPathClear, &Button::clicked, this, &SettingsInner::onDownloadPathClear);
	settingsPageHost().followLocalDataClearing(this, [this](int task) { onTempDirCleared(task); },
		[this](int task) { onTempDirClearFailed(task); });
	connect(_newMsgRing, &Button::clicked, this, &SettingsInner::onNewMsgRing);
	connect(_backFromGallery, &Button::clicked, this, &SettingsInner::onBackFromGallery);
	connect(_backFromFile, &Button::clicked, this, &SettingsInner::onBackFromFile);
	connect(_backReset, &Button::clicked, this, &SettingsInner::onBackReset);
	if (boxLayerHost().hasMainWindow()) {
		connect(_syncData, &Button::clicked, this, [] { settingsPageHost().syncData(); });
		connect(_logout, &Button::clicked, this, [] { settingsPageHost().logout(); });
		connect(_logoutAndQuit, &Button::clicked, this, [] { settingsPageHost().logoutAndQuit(); });
	}
	connect(_capacity, &Button::clicked, this, &SettingsInner::onSingleCloudCapacityClick);
	connect(_editLabels, &Button::clicked, this, &SettingsInner::onEditLabels);
	settingsPageHost().followPeerPhotoUpload(this, [this](const QString &peer) { onPhotoUploadDone(peer); },
		[this](const QString &peer) { onPhotoUploadFailed(peer); });
	_setPhoto->hide();
	_setPhoto->setGeometry(0, 0, int(st::setPhotoSize), _setPhoto->height());
	_cancelUpload->hide();
	syncPasswordRetention();

	if (boxLayerHost().hasMainWindow()) {
		switch (settingsPageHost().downloadFolderState()) {
		case 0: _tempDirState = Clearing; break;
		case 1: _tempDirState = Exists; break;
		default: _tempDirState = Empty; break;
		}
	}
	if (!cChatBackground()) {
		App::loadChatBackground(kDefaultBackground, QImage(), false);
	}
	updateChatBackground();
	updateOnlineDisplay();
	setMouseTracking(true);
}

SettingsInner::~SettingsInner() = default;

Xmpp::User *SettingsInner::selfRecord() const {
	const auto me = Xmpp::self();
	return me.isEmpty() ? nullptr : Xmpp::peerData()->user(me);
}

Xmpp::UserSettings *SettingsInner::settingsRecord() const {
	return Xmpp::userSettings(Xmpp::selfJid(), false);
}

bool SettingsInner::editingForbidden() const {
	return Xmpp::server()->forbiddenEditUserBasicinfo;
}

bool SettingsInner::departmentLocked() const {
	return editingForbidden() || !cAccessToken().isEmpty();
}

bool SettingsInner::passwordLogin() const {
	return XmppStorage::AccountManager::instance()->loginType(Xmpp::self()) == kSaslMechanismSignaturePwd;
}

void SettingsInner::layoutName(const QString &name) {
	_nameText.setText(st::setNameFont, name, _textNameOptions);
}

void SettingsInner::refreshPhotoLink(Xmpp::User *user, bool withImage) {
	if (user->avatarSrc().isNull() || user->avatarThumb().isNull()) {
		return;
	}
	const auto photo = App::photoRecord(user->name());
	if (withImage) {
		photo->full = fullImageOf(user);
		photo->date = uint64(QDateTime::currentMSecsSinceEpoch());
	}
	_photoLink = TextLinkPtr(new PhotoLink(photo, user));
}

void SettingsInner::setDepartmentTexts(Xmpp::User *user) {
	QString name;
	if (user->departmentID()) {
		if (const auto departments = DepartmentManager::instance()) {
			name = departments->departmentName(user->departmentID());
		}
	}
	_departmentText = name.isEmpty() ? user->department() : name;
	_departmentCaption = _departmentText.isEmpty() ? lang(lng_organization_setting_button_ph) : _departmentText;
	_department->setText(_departmentCaption);
}

void SettingsInner::setDepartmentGroupText(const QString &group) {
	_departmentGroupText = group;
	_departmentGroupCaption = group.isEmpty() ? lang(lng_department_setting_button_ph) : group;
	_departmentGroup->setText(_departmentGroupCaption);
}

void SettingsInner::setDutyText(const QString &duty) {
	_dutyText = duty;
	_dutyCaption = duty.isEmpty() ? lang(lng_duty_setting_button_ph) : duty;
	_duty->setText(_dutyCaption);
}

void SettingsInner::reloadData() {
	const auto user = selfRecord();
	if (!user) {
		relayout();
		update();
		return;
	}
	if (user->nickname() != _name) {
		_name = user->nickname();
		layoutName(_name);
	}
	refreshPhotoLink(user, true);
	_pexiId->setVisible(user->pexiId().isEmpty());
	const auto forbidden = editingForbidden();
	_department->setVisible(!departmentLocked());
	_departmentGroup->setVisible(!departmentLocked());
	_duty->setVisible(!forbidden);
	_editLabels->show();
	setDepartmentTexts(user);
	setDepartmentGroupText(user->departmentGroup());
	setDutyText(user->duty());
	_phoneText = phoneOf(user);
	_pexiIdText = pexiIdTextOf(user);
	_pexiId->setText(_pexiIdText);
	_capacityText = capacityTextOf(user);
	_capacity->setText(_capacityText);
	if (user->location() != _location) {
		_location = user->location();
		_locationText.setText(st::linkFont, _location, _defaultOptions);
	}
	if (user->remark() != _remark) {
		_remark = user->remark();
		const auto shown = (_remark.size() > kRemarkLimit) ? _remark.left(kRemarkKept) + QStringLiteral("...") : _remark;
		_remarkText.setText(st::linkFont, shown, _defaultOptions);
	}
	if (user->labels() != _labels) {
		_labels = user->labels();
		if (_labels.size() > LabelChosenBox::TAG_MAX_NUM) {
			_labels = _labels.mid(0, LabelChosenBox::TAG_MAX_NUM);
		}
	}
	tickPrivacyFromRecord();
	user->photo()->load();
	relayout();
	update();
}

// A box whose change waits for the server keeps the tick it was given until the outcome.
void SettingsInner::tickPrivacyFromRecord() {
	const auto record = settingsRecord();
	for (const auto &entry : _privacy) {
		if (!_pendingPrivacy.key(entry.box).isEmpty()) {
			continue;
		}
		entry.box->setChecked(record->*entry.field);
	}
	_appLock->setChecked(record->appLock != 0);
	_governmentDiscover->setChecked(record->publicSwitch);
}

void SettingsInner::onUserUpdated(Xmpp::User *user) {
	if (user && user->name() == Xmpp::self()) {
		reloadData();
	}
}

void SettingsInner::peerUpdated(Xmpp::Peer *data) {
	const auto self = selfRecord();
	if (!self || !data || data->name() != self->name()) {
		return;
	}
	if (const auto user = data->asUser()) {
		if (!user->avatarSrc().isNull() && !user->avatarThumb().isNull()) {
			_photoLink = TextLinkPtr(new PhotoLink(App::photoRecord(user->name()), self));
		}
	}
	if (self->nickname() != _name) {
		_name = self->nickname();
		layoutName(_name);
		update();
	}
}

void SettingsInner::onInternetStateChange(bool isAvailable) {
	if (!selfRecord()) {
		return;
	}
	if (isAvailable && _backFromGallery->isHidden()) {
		_backFromGallery->show();
		relayout();
	} else if (!isAvailable && !_backFromGallery->isHidden()) {
		_backFromGallery->hide();
		relayout();
	}
}

void SettingsInner::onCapacityUpdate(bool ok, QString peer, QString info) {
	Q_UNUSED(info);
	if (ok && peer == Xmpp::self()) {
		reloadData();
	}
}

void SettingsInner::syncPasswordRetention() {
	const auto stored = XmppStorage::AccountManager::instance()->passwordSavedDuration(Xmpp::self());
	using Accounts = XmppStorage::AccountManager;
	const std::pair<FlatCheckbox*, qint64> boxes[] = {
		{ _neverSave, Accounts::kNeverKeep },
		{ _saveWeek, Accounts::kOneWeek },
		{ _saveMonth, Accounts::kOneMonth },
		{ _saveForever, Accounts::kForever },
	};
	FlatCheckbox *match = nullptr;
	for (const auto &[box, duration] : boxes) {
		if (duration == stored) {
			match = box;
		}
	}
	if (!match) {
		return;
	}
	match->setChecked(true);
	for (const auto &[box, duration] : boxes) {
		if (box != match) {
			box->setChecked(false);
		}
	}
}

QString SettingsInner::downloadPathText() const {
	const auto path = cDownloadPath();
	if (path.isEmpty()) {
		return lang(lng_download_path_default);
	} else if (path == QLatin1String("tmp")) {
		return lang(lng_download_path_temp);
	}
	return st::linkFont->elided(QDir::toNativeSeparators(path),
		int(st::setWidth - st::setVersionLeft) - _downloadPathWidth);
}

void SettingsInner::updateOnlineDisplay() {
	reloadData();
	relayout();
	showAll();
	update();
}

void SettingsInner::showAll() {
	const auto user = selfRecord();
	if (!user) {
		// Without the signed-in user's record nothing is placed: no control is left piled up in the
		// page's corner.
		for (const auto child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
			child->hide();
		}
		return;
	}
	const auto forbidden = editingForbidden();
	// The box asks for the old password: only a password login has one to give.
	_changePassword->setVisible(cAccessToken().isEmpty() && passwordLogin());
	_cancelUpload->hide();
	_pexiId->setVisible(user->pexiId().isEmpty());
	_department->setVisible(!departmentLocked());
	_departmentGroup->setVisible(!departmentLocked());
	_duty->setVisible(!forbidden);
	_editLabels->show();
	_capacity->show();
	_appLock->hide();
	_appLock->setDisabled(true);
	_screenshotPunish->show();
	_secModeHidden->show();
	for (const auto box : { _readReceipts, _burnReceipts, _showReceipts, _showPhone, _phoneSearchable,
			_pexiIdSearchable }) {
		box->show();
	}
	_governmentDiscover->hide();
	const auto password = passwordLogin();
	for (const auto box : { _neverSave, _saveWeek, _saveMonth, _saveForever }) {
		box->setVisible(password);
	}
	_dontAskDownloadPath->show();
	if (cAskDownloadPath()) {
		_downloadPath->hide();
		_downloadPathClear->hide();
	} else {
		_downloadPath->show();
		_downloadPathClear->setVisible(cDownloadPath() == QLatin1String("tmp") && _tempDirState == Exists);
	}
	_newMsgRing->show();
	const auto monitor = NetworkMonitoring::instance();
	_backFromGallery->setVisible(monitor && monitor->isInternetAvailable());
	_backFromFile->show();
	_backReset->setVisible(cChatBackgroundId() != kDefaultBackground);
	for (const auto button : { _syncData, _logout, _logoutAndQuit }) {
		button->show();
	}
}
