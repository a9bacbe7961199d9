/*
 * Runs the settings page: it shows the signed-in user's profile and switches, and paints the text
 * that stands between its child widgets. Signals from the manager lead to reloadData(), which
 * copies the user's record into texts and ticks, then lays out and repaints. walkRows() serves
 * both layout and painting, while showAll() decides which controls are visible. The user's record
 * is looked up anew on each use, and without one no rows are placed or painted. Password retention
 * and the download folder follow account and application settings instead of the user's record.
 */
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
#include "boxes/organizationtree.h"
#include "boxes/usernamebox.h"
#include "gui/painter.h"

#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <cmath>

namespace {

// A remark of more than 125 characters is cut to 120 and "..."; one of 121 to 125 is still shown
// whole.
constexpr int kRemarkLimit = 125;
constexpr int kRemarkKept = 120;
// Loaded when no chat background is set; while it is the one in use, the reset link stays hidden.
constexpr int kDefaultBackground = 21;

// The name becomes the object name, so the box can be found independently of its translated
// caption.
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
	// Takes what follows the last "u": "u1001" gives "1001", and a name without a "u" comes back
	// whole. split() yields at least one part, so back() is valid for an empty name too.
	return user ? user->name().split(QLatin1Char('u')).back() : QString();
}

QString pexiIdTextOf(const Xmpp::User *user) {
	if (!user) {
		return QString();
	}
	const auto id = user->pexiId();
	// Without an id the text invites the user to choose one. The same text serves the link and the
	// line painted in its place.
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
		// A picture with a cloud key is fetched by that key, even if it is also a local one.
		return ImageHandle(peerCloudImage(user->name(), key));
	}
	// Only a picture held as a local image can be used without a key; any other kind ends at the
	// empty handle below.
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
	// Neither of these two boxes has a row in walkRows(), so both stay hidden here and in
	// showAll().
	_appLock->hide();
	_governmentDiscover->hide();

	// The four retention boxes start unticked; syncPasswordRetention() later ticks the one that
	// matches the stored duration.
	_neverSave = makeBox(this, lng_settings_save_password_never, false, "lng_settings_save_password_never");
	_saveWeek = makeBox(this, lng_settings_save_password_7_day, false, "lng_settings_save_password_7_day");
	_saveMonth = makeBox(this, lng_settings_save_password_30_day, false, "lng_settings_save_password_30_day");
	_saveForever = makeBox(this, lng_settings_save_password_forever, false, "lng_settings_save_password_forever");

	_dontAskDownloadPath = makeBox(this, lng_download_path_dont_ask, !cAskDownloadPath(), "lng_download_path_dont_ask");
	// Must be set before downloadPathText() runs on the next line, as that subtracts this width
	// when it shortens the path.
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
	// Builds a sender for one named switch. The inner lambda keeps only the pointer to the key, so
	// the key has to be a literal. Without a manager the result is an empty text.
	const auto sendSwitch = [manager](const char *key) {
		return [manager, key](bool on) {
			return manager ? manager->setUserSettingSwitch(QLatin1String(key), on) : QString();
		};
	};
	// Ties each box to its field in the settings record and to the call that sends a change. A new
	// privacy box needs an entry here to be ticked from the record, a show() in showAll() and a
	// row in walkRows().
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
	// Repaints only the background's square. Its top is the one remembered by the last painting in
	// _backgroundTop.
	connect(&_backgroundLoadingTimer, &QTimer::timeout, this, [this] { update(backgroundRect()); });

	if (self) {
		// Name and layout are set here, so the comparison in reloadData() finds the name unchanged
		// and does not lay it out a second time.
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
	// With an access token the button stays hidden and unconnected. showAll() tests the same
	// condition and asks for a password login besides.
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
	// These three act on the whole application, so without a main window they stay unconnected.
	if (boxLayerHost().hasMainWindow()) {
		connect(_syncData, &Button::clicked, this, [] { settingsPageHost().syncData(); });
		connect(_logout, &Button::clicked, this, [] { settingsPageHost().logout(); });
		connect(_logoutAndQuit, &Button::clicked, this, [] { settingsPageHost().logoutAndQuit(); });
	}
	connect(_capacity, &Button::clicked, this, &SettingsInner::onSingleCloudCapacityClick);
	connect(_editLabels, &Button::clicked, this, &SettingsInner::onEditLabels);
	settingsPageHost().followPeerPhotoUpload(this, [this](const QString &peer) { onPhotoUploadDone(peer); },
		[this](const QString &peer) { onPhotoUploadFailed(peer); });
	// The upload button lies over the photo and appears only while the pointer is there, see
	// mouseMoveEvent(). It gets the photo's width here.
	_setPhoto->hide();
	_setPhoto->setGeometry(0, 0, int(st::setPhotoSize), _setPhoto->height());
	_cancelUpload->hide();
	syncPasswordRetention();

	if (boxLayerHost().hasMainWindow()) {
		// The host answers with a number: 0 is a clearing still under way, 1 a folder with
		// something in it, and the rest count as empty.
		switch (settingsPageHost().downloadFolderState()) {
		case 0: _tempDirState = Clearing; break;
		case 1: _tempDirState = Exists; break;
		default: _tempDirState = Empty; break;
		}
	}
	if (!cChatBackground()) {
		// Makes sure a background has been loaded before updateChatBackground() is called.
		App::loadChatBackground(kDefaultBackground, QImage(), false);
	}
	updateChatBackground();
	// Reloads, lays out and shows the page. It has to follow the creation of all controls and the
	// choice of _tempDirState, which showAll() reads.
	updateOnlineDisplay();
	// Without tracking, move events come only with a button held down, and neither the hand cursor
	// nor the upload button would react to hovering.
	setMouseTracking(true);
}

SettingsInner::~SettingsInner() = default;

// Looks the user up on each call, so no pointer to a record is kept between events. Returns null
// when nobody is signed in.
Xmpp::User *SettingsInner::selfRecord() const {
	const auto me = Xmpp::self();
	return me.isEmpty() ? nullptr : Xmpp::peerData()->user(me);
}

// Callers use the result without a check, so it has to be a valid record.
Xmpp::UserSettings *SettingsInner::settingsRecord() const {
	return Xmpp::userSettings(Xmpp::selfJid(), false);
}

bool SettingsInner::editingForbidden() const {
	return Xmpp::server()->forbiddenEditUserBasicinfo;
}

// Stricter than the rule for the duty row: an access token locks the department and its group, but
// not the duty.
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
		// Without a source or a thumbnail the link made earlier, if there is one, stays in place.
		return;
	}
	const auto photo = App::photoRecord(user->name());
	if (withImage) {
		// The viewer's image goes into the photo record that the link points to, so it is filled
		// in before the link is made. The date is the moment of this refresh, in milliseconds.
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
	// The name found through the department's id goes first; the text in the user's own record is
	// used when there is no id, no manager or no name.
	_departmentText = name.isEmpty() ? user->department() : name;
	// Text and caption are kept apart: a locked row paints the text, which may be empty, while the
	// link needs a caption that can be clicked.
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

// Takes the whole record again. It runs on every update of the user, so the name, region and
// remark are laid out again only when they have changed.
void SettingsInner::reloadData() {
	const auto user = selfRecord();
	if (!user) {
		// With no record walkRows() returns at once, so this moves nothing and the repaint draws
		// no rows.
		relayout();
		update();
		return;
	}
	if (user->nickname() != _name) {
		_name = user->nickname();
		layoutName(_name);
	}
	refreshPhotoLink(user, true);
	// The link is for a user who has no id yet. Once it is hidden, walkRows() paints the id as
	// text in the same place.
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
		// Only the shown text is cut; _remark keeps the full one, so the comparison with the
		// record still works. A remark of 130 characters shows the first 120 and "...".
		const auto shown = (_remark.size() > kRemarkLimit) ? _remark.left(kRemarkKept) + QStringLiteral("...") : _remark;
		_remarkText.setText(st::linkFont, shown, _defaultOptions);
	}
	if (user->labels() != _labels) {
		_labels = user->labels();
		// Everything after the limit is dropped from the page's list, not from the record. Such a
		// record differs from the cut list on each reload and is simply cut again.
		if (_labels.size() > LabelChosenBox::TAG_MAX_NUM) {
			_labels = _labels.mid(0, LabelChosenBox::TAG_MAX_NUM);
		}
	}
	tickPrivacyFromRecord();
	user->photo()->load();
	// Needed after the texts: the heights of region and remark and the wrapping of the labels
	// decide where everything below them stands.
	relayout();
	update();
}

// A box whose change waits for the server keeps the tick it was given until the outcome.
void SettingsInner::tickPrivacyFromRecord() {
	const auto record = settingsRecord();
	for (const auto &entry : _privacy) {
		// key() searches the pending requests by box and gives an empty text when none is waiting
		// for it.
		if (!_pendingPrivacy.key(entry.box).isEmpty()) {
			continue;
		}
		entry.box->setChecked(record->*entry.field);
	}
	_appLock->setChecked(record->appLock != 0);
	_governmentDiscover->setChecked(record->publicSwitch);
}

void SettingsInner::onUserUpdated(Xmpp::User *user) {
	// Updates of other users do not touch this page.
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
			// Renews only the link and leaves the viewer's image alone; reloadData() is what
			// refreshes that image.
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
	// Acts only when the link's visibility changes. The link takes up a line, so showing or hiding
	// it moves the ones below and needs a new layout.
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
	// A failed query or another peer's answer leaves the capacity last shown.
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
	// A stored duration that fits none of the four boxes leaves their ticks unchanged.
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
	// An empty path means the default folder and "tmp" the temporary one; both are shown by a
	// name. Any other path is shown itself, shortened to what is left of the row beside its label.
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

// Decides visibility only; positions come from walkRows(). A new control needs its place in both,
// and the two must agree on when its row exists.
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
		// When the user is asked for a folder each time there is no fixed path to show, and
		// walkRows() leaves the row out as well.
		_downloadPath->hide();
		_downloadPathClear->hide();
	} else {
		_downloadPath->show();
		// The link is offered only for a temporary folder that has something in it. In the
		// clearing, cleared and failed states walkRows() paints a message at the same spot.
		_downloadPathClear->setVisible(cDownloadPath() == QLatin1String("tmp") && _tempDirState == Exists);
	}
	_newMsgRing->show();
	const auto monitor = NetworkMonitoring::instance();
	// A missing monitor counts as being offline.
	_backFromGallery->setVisible(monitor && monitor->isInternetAvailable());
	_backFromFile->show();
	_backReset->setVisible(cChatBackgroundId() != kDefaultBackground);
	for (const auto button : { _syncData, _logout, _logoutAndQuit }) {
		button->show();
	}
}


// Where the page's children go, what is painted between them, and the pointer and keys. The
// geometry pass and the painting walk the same rows in walkRows, so that the two cannot drift apart.

namespace {

// Puts a label in angle brackets: "work" is shown as "<work>". Measuring and painting both use
// this text, so the widths agree.
QString labelText(const QString &label) {
	return QStringLiteral("<%1>").arg(label);
}

} // namespace

void SettingsInner::relayout() {
	// Calls the handler directly, without a real resize, so resizeEvent() must not use its
	// argument.
	resizeEvent(nullptr);
}

void SettingsInner::updateSize(int width) {
	// Uses the width passed in, since width() still holds the old one until resize(). With a
	// content width of 500, a page 800 wide gets a left margin of 150.
	_left = int((width - st::setWidth) / 2);
	walkRows(nullptr);
	// The page's height is taken from where this button was just placed, so it has to remain the
	// lowest one in walkRows().
	const auto bottom = _logoutAndQuit->y() + _logoutAndQuit->height() - 1;
	resize(width, int(bottom + st::setBottom));
}

void SettingsInner::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	_left = int((width() - st::setWidth) / 2);
	walkRows(nullptr);
}

// Goes through the page from top to bottom. With a null painter it places the children and stores
// heights; with a painter it only draws. Each step that advances top must happen in both passes,
// or the text and the controls would part.
void SettingsInner::walkRows(Painter *p) {
	const auto user = selfRecord();
	if (!user) {
		return;
	}
	const auto geometry = (p == nullptr);
	const auto place = [&](QWidget *widget, int x, int y) {
		// Nothing is moved while painting, as a move would itself call for another repaint.
		if (geometry) {
			widget->move(x, y);
		}
	};
	const auto line = st::linkFont->height + int(st::setLittleSkip);
	const auto contactLeft = int(st::setContactInfoLeft);
	const auto column = _left + 2 * contactLeft;
	const auto english = (cLang() == 0);
	const auto forbidden = editingForbidden();
	// Draws a section title but does not advance; the caller adds the header's height to top in
	// both passes.
	const auto header = [&](int top, LangKey key) {
		if (p) {
			p->setFont(st::setHeaderFont->qfont);
			p->setPen(st::setHeaderColor->pen);
			p->drawText(_left + int(st::setHeaderLeft), top + int(st::setHeaderTop) + st::setHeaderFont->ascent, lang(key));
		}
	};
	const auto rowTitle = [&](int top, LangKey key) {
		if (p) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::gray->pen);
			p->drawText(_left, top + st::linkFont->ascent, lang(key));
		}
	};
	const auto rowText = [&](int x, int top, const QString &text) {
		if (p) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::gray->pen);
			p->drawText(x, top + st::linkFont->ascent, text);
		}
	};
	const auto boxRow = [&](int &top, QWidget *box) {
		place(box, _left, top);
		top += box->height() + int(st::setLittleSkip);
	};

	const auto passwordX = _left + int(st::setPhotoSize) + int(st::setVersionLeft);
	if (p) {
		const auto top = int(st::setTop);
		const auto retina = cRetina() ? 2 : 1;
		const auto nameLeft = passwordX + int(st::setNameLeft);
		// Keeps room beside the name for the gender mark and the key, and 20 for the two gaps of
		// 10 in front of them.
		const auto nameWidth = int(st::setWidth) + _left - passwordX - int(st::setNameLeft) - App::maleIcon().width()
			- App::vorinFilledIcon14().width() - 20;
		p->setFont(st::setNameFont->qfont);
		p->setPen(forbidden ? st::gray->pen : st::black->pen);
		_nameText.paintElided(*p, nameLeft, top + int(st::setNameTop), nameWidth);
		// The marks follow the end of the visible name. With 200 available, a name 80 wide puts
		// them after 80; a name 300 wide is shortened and they stand after 200.
		const auto nameRight = nameLeft + std::min(_nameText.maxWidth(), nameWidth);
		if (!_cancelUpload->isHidden()) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::black->pen);
			p->drawText(passwordX + int(st::setStatusLeft), _cancelUpload->y() + st::linkFont->ascent,
				lang(lng_settings_uploading_photo));
		}
		const auto size = int(st::setPhotoSize);
		const auto photo = user->photo();
		if (_photoLink) {
			const auto ratio = cIntRetinaFactor();
			// The picture is requested in device pixels and drawn into the logical square, so it
			// stays sharp at ratio 2.
			p->drawImage(QRect(_left, top, size, size), photo->circleImage(size * ratio, size * ratio));
		} else {
			// At a fade value between 0 and 1 both layers are drawn: the resting picture first,
			// then the hover picture over it with the fade as its opacity.
			if (_photoFade.current() < 1) {
				if (user->avatarSrc().isEmpty()) {
					p->drawPixmap(QPoint(_left, top), App::spriteSheet(), st::setOverPhotoImg);
				} else {
					const auto ratio = cIntRetinaFactor();
					p->drawImage(QRect(_left, top, size, size), photo->circleImage(size * ratio, size * ratio));
				}
			}
			if (_photoFade.current() > 0) {
				p->setOpacity(_photoFade.current());
				p->drawPixmap(QPoint(_left, top), App::spriteSheet(), st::setOverPhotoImg);
				// The rest of the page uses the same painter and would otherwise come out
				// translucent.
				p->setOpacity(1.);
			}
		}
		if (_pexiId->isHidden()) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::gray->pen);
			p->drawText(passwordX + int(st::setStatusLeft), top + int(st::setStatusTop) + st::setStatusFont->ascent,
				_pexiIdText);
		}
		// As everywhere else, a gender the profile does not tell wears no mark; the key keeps its place.
		const auto iconTop = top + _nameText.minHeight();
		if (const auto mark = Organization::genderMark(user->gender(), App::maleIcon(), App::femaleIcon())) {
			p->drawPixmap(nameRight + 10, iconTop - App::maleIcon().height() / retina, *mark);
		}
		const auto kind = user->pexiType();
		if (kind == Xmpp::User::Hesper || kind == Xmpp::User::Vorin) {
			const auto &key = (kind == Xmpp::User::Hesper) ? App::keyFilledIconB14() : App::vorinFilledIcon14();
			p->drawPixmap(nameRight + 10 + App::maleIcon().width() / retina + 10, iconTop - key.height() / retina, key);
		}
		// Stands one link line below the id, so both can be read at once.
		if (!_photoUploadError.isEmpty()) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::setErrColor->pen);
			p->drawText(passwordX + int(st::setStatusLeft),
				top + int(st::setStatusTop) + st::setStatusFont->ascent + st::linkFont->height, _photoUploadError);
		}
	}

	auto top = int(st::setTop + st::setPhotoSize);
	// The button's lower edge meets the photo's.
	const auto passwordY = top - _changePassword->height();
	place(_changePassword, passwordX, passwordY);
	// The cancel link shares the button's place, with its text on the same baseline. With a text
	// top of 8 and ascents of 14 and 12 it goes 10 below the button's top.
	place(_cancelUpload, passwordX, int(passwordY + st::btnSetUpload.textTop + st::btnSetUpload.font->ascent
		- st::linkFont->ascent));
	place(_pexiId, passwordX + int(st::setStatusLeft), int(st::setTop + st::setStatusTop) + st::setStatusFont->ascent / 2);
	// Centres the upload button on the photo: in a photo 100 high, a button 30 high starts 35
	// below its top.
	place(_setPhoto, _left + (int(st::setPhotoSize) - _setPhoto->width()) / 2,
		top - int(st::setPhotoSize) + (int(st::setPhotoSize) - _setPhoto->height()) / 2);

	// Department.
	header(top, lng_organization_box_title);
	top += int(st::setHeaderSkip);
	// A row that cannot be changed here shows its value as text, not as a link that does nothing.
	const std::tuple<LangKey, LinkButton*, QString, bool, bool> departmentRows[] = {
		{ lng_organization_setting_title, _department, _departmentText, false, departmentLocked() },
		{ lng_department_setting_title, _departmentGroup, _departmentGroupText, english, departmentLocked() },
		{ lng_duty_setting_title, _duty, _dutyCaption, false, forbidden },
	};
	for (const auto &[title, link, caption, afterTitle, locked] : departmentRows) {
		rowTitle(top, title);
		// The group's title does not keep to the column in English, so its value starts after the
		// measured title; the other values start at the common column.
		const auto x = afterTitle ? (_left + App::measureRichText(lang(title), st::linkFont) + contactLeft) : column;
		if (locked) {
			rowText(x, top, caption);
		}
		// Placed even when locked. reloadData() and showAll() hide such a link, so it does not
		// cover the painted text.
		place(link, x, top);
		top += line;
	}

	// Contact info.
	const auto outside = Xmpp::server()->functionInfo.isOutsidePlatform();
	const auto textWidth = int(st::setWidth) - contactLeft;
	// The header is left out when there is nothing to list. On an outside platform the phone
	// number neither counts here nor gets a row.
	if (!_location.isEmpty() || !_remark.isEmpty() || (!outside && !_phoneText.isEmpty())) {
		header(top, lng_settings_section_contact_info);
		top += int(st::setHeaderSkip);
		if (!outside) {
			rowTitle(top, lng_settings_phone_number);
			rowText(column, top, _phoneText);
			top += line;
		}
		const std::tuple<LangKey, const QString*, Text*, int*> texts[] = {
			{ lng_settings_region, &_location, &_locationText, &_locationHeight },
			{ lng_settings_remark, &_remark, &_remarkText, &_remarkHeight },
		};
		for (const auto &[title, source, text, height] : texts) {
			if (source->isEmpty()) {
				continue;
			}
			rowTitle(top, title);
			if (p) {
				p->setPen(st::black->pen);
				text->draw(*p, column, top, textWidth);
			} else {
				*height = text->heightForWidth(textWidth);
			}
			// The geometry pass stores the wrapped height and the painting pass reuses it, so a
			// changed text needs relayout() before it is painted.
			top += *height + int(st::setLittleSkip);
		}
	}

	// Labels: wrapped in the second column, each on one line.
	rowTitle(top, lng_settings_label);
	place(_editLabels, column, top);
	// The positions are rebuilt only in the geometry pass, in the order of _labels.
	if (geometry) {
		_labelX.clear();
		_labelY.clear();
	}
	auto x = column;
	const auto right = x + textWidth;
	top += line;
	for (const auto &label : _labels) {
		const auto text = labelText(label);
		const auto w = st::linkFont->width(text);
		// With a column from 100 to 400 and a spacing of 10, a label 160 wide stands at 100 and
		// the next would start at 270. If that one is 150 wide it would end at 420, so it moves to
		// the next line.
		if (x + w > right) {
			top += line;
			x = column;
		}
		if (geometry) {
			_labelX.append(x);
			_labelY.append(top);
		} else {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::black->pen);
			// A label wider than the whole column is shortened to it, as a single label is not
			// broken over lines.
			p->drawText(QRect(x, top, textWidth, st::linkFont->height), Qt::AlignLeft | Qt::AlignTop,
				st::linkFont->elided(text, textWidth));
		}
		x += w + int(st::labelSpacing);
	}
	top += line;

	// Cloud storage.
	header(top, lng_settings_section_cloud_storage);
	top += int(st::setHeaderSkip);
	rowTitle(top, lng_settings_single_cloud_capacity);
	place(_capacity, english
		? (_left + App::measureRichText(lang(lng_settings_single_cloud_capacity), st::linkFont) + contactLeft)
		: column, top);
	top += line;

	// Security and privacy.
	header(top, lng_settings_section_security);
	top += int(st::setHeaderSkip);
	boxRow(top, _secModeHidden);
	header(top, lng_settings_section_privacy);
	top += int(st::setHeaderSkip);
	for (const auto box : { _readReceipts, _burnReceipts, _showReceipts, _showPhone, _phoneSearchable,
			_pexiIdSearchable, _screenshotPunish }) {
		boxRow(top, box);
	}

	// Password retention, for password logins only.
	if (passwordLogin()) {
		// The condition is the one showAll() uses for these boxes. If the two differed, there
		// would be a gap, or boxes without a place.
		header(top, lng_settings_save_head);
		top += int(st::setHeaderSkip);
		for (const auto box : { _neverSave, _saveWeek, _saveMonth, _saveForever }) {
			boxRow(top, box);
		}
	}

	// Chat options.
	header(top, lng_settings_section_chat);
	top += int(st::setHeaderSkip);
	top += int(st::setLittleSkip);
	const auto linksLeft = _left + int(st::setBackgroundSize) + int(st::setLittleSkip);
	if (p) {
		p->setFont(st::linkFont->qfont);
		p->setPen(st::black->pen);
		p->drawText(linksLeft, top + st::linkFont->ascent, lang(lng_settings_section_background));
		paintBackgroundRow(*p, top);
	}
	// The links stand beside the background's square and run down on their own y, while top keeps
	// marking the start of the square.
	auto y = top + line;
	place(_backFromGallery, linksLeft, y);
	const auto monitor = NetworkMonitoring::instance();
	// A hidden gallery link takes no line, and the file link moves up into its place.
	if (monitor && monitor->isInternetAvailable() && !_backFromGallery->isHidden()) {
		y += _backFromGallery->height() + int(st::setLittleSkip);
	}
	place(_backFromFile, linksLeft, y);
	y += _backFromFile->height() + int(st::setLittleSkip);
	place(_backReset, linksLeft, y);
	// Advances by the square's height, however many links are visible beside it.
	top += int(st::setBackgroundSize);
	top += int(st::setLittleSkip);

	place(_dontAskDownloadPath, _left, top);
	top += _dontAskDownloadPath->height();
	if (!cAskDownloadPath()) {
		top += int(st::setLittleSkip);
		const auto pathX = _left + int(st::setVersionLeft) + _downloadPathWidth;
		place(_downloadPath, pathX, top);
		if (p) {
			p->setFont(st::linkFont->qfont);
			p->setPen(st::black->pen);
			p->drawText(_left + int(st::setVersionLeft), top + st::linkFont->ascent, lang(lng_download_path_label));
		}
		if (cDownloadPath() == QLatin1String("tmp")) {
			// Starts after the path link, so a new path text needs a new layout to move it.
			const auto clearX = pathX + int(st::setLittleSkip) + _downloadPath->width();
			place(_downloadPathClear, clearX, top);
			if (p) {
				// LangKeyCount stands for no message. That is the case for a folder with content,
				// where the link itself is shown, and for an empty one.
				const auto state = (_tempDirState == Clearing) ? lng_download_path_clearing
					: (_tempDirState == Cleared) ? lng_download_path_cleared
					: (_tempDirState == ClearFailed) ? lng_download_path_clear_failed
					: LangKeyCount;
				if (state != LangKeyCount) {
					p->drawText(clearX, top + st::linkFont->ascent, lang(state));
				}
			}
		}
		top += _downloadPath->height();
	}
	top += int(st::setLittleSkip);

	boxRow(top, _newMsgRing);
	top += int(st::setLittleSkip);

	for (const auto button : { _syncData, _logout, _logoutAndQuit }) {
		place(button, _left, top);
		top += button->height() + int(st::setLittleSkip);
	}
}

void SettingsInner::paintBackgroundRow(Painter &p, int top) {
	// Remembered for backgroundRect(), which the loading timer uses between paintings to repaint
	// just this square.
	_backgroundTop = top;
	if (_backgroundLoading) {
		paintBackgroundLoading(p, backgroundRect());
	} else {
		p.drawPixmap(_left, top, _background);
	}
}

QRect SettingsInner::backgroundRect() const {
	return QRect(_left, _backgroundTop, int(st::setBackgroundSize), int(st::setBackgroundSize));
}

void SettingsInner::paintBackgroundLoading(Painter &p, const QRect &square) {
	// While no thumbnail has arrived, only the loader is drawn.
	const auto thumb = settingsPageHost().newBackgroundThumb();
	if (!thumb.isNull() && thumb.cacheKey() != _loadingThumbKey) {
		// Blurred once per thumbnail, not on every step of the loader.
		const auto factor = cIntRetinaFactor();
		auto blurred = imageBlur(thumb.scaledToWidth(square.width() * factor, Qt::SmoothTransformation));
		_loadingThumb = QPixmap::fromImage(blurred);
		_loadingThumb.setDevicePixelRatio(cRetinaFactor());
		_loadingThumbKey = thumb.cacheKey();
	}
	if (!thumb.isNull()) {
		// The stored pixmap is in device pixels; this is the height it takes up on the page.
		const auto height = int(_loadingThumb.height() / _loadingThumb.devicePixelRatio());
		p.save();
		p.setClipRect(square, Qt::IntersectClip);
		// Centres the thumbnail vertically, and the clip cuts off the excess. In a square of 100,
		// one 150 high starts 25 above and loses 25 at the top and at the bottom.
		p.drawPixmap(square.x(), square.y() - (height - square.height()) / 2, _loadingThumb);
		p.restore();
	}
	const auto size = st::mediaviewLoader;
	const QRect loader(square.x() + (square.width() - size.width()) / 2,
		square.y() + (square.height() - size.height()) / 2, size.width(), size.height());
	p.fillRect(loader, st::photoLoaderBg->brush);
	const auto count = int(st::photoLoaderCnt);
	const auto point = st::mediaviewLoaderPoint;
	const auto skip = int(st::mediaviewLoaderSkip);
	// Centres the row of points: three points of 10 with gaps of 5 take 40, so in a loader 80 wide
	// they start 20 from its left.
	const auto x = loader.x() + (loader.width() - point.width() * count - (count - 1) * skip) / 2;
	const auto y = loader.y() + (loader.height() - point.height()) / 2;
	const auto period = int64(st::photoLoaderPeriod);
	const auto d1 = double(st::photoLoaderDuration1), d2 = double(st::photoLoaderDuration2);
	const auto alphaMin = double(st::photoLoaderAlphaMin);
	auto t = int64(getms() % uint64(period));
	p.save();
	p.setPen(Qt::NoPen);
	p.setBrush(st::white->brush);
	p.setRenderHint(QPainter::Antialiasing);
	for (auto i = 0; i != count; ++i) {
		// Each point runs one delta behind the one before it, which makes the light travel along
		// the row. A time below zero is wrapped into the previous period.
		t -= int64(st::photoLoaderDelta);
		while (t < 0) {
			t += period;
		}
		// Brightness rises to 1 during d1, falls back during d2 and then rests at 0 until the
		// period ends. With 200 and 400, both t = 100 and t = 400 give 0.5, and t = 700 gives 0.
		const auto a = (t >= d1 + d2) ? 0. : (t > d1) ? ((d1 + d2 - t) / d2) : (t / d1);
		p.setOpacity(alphaMin + (1. - alphaMin) * a);
		p.drawEllipse(QRect(x + i * (point.width() + skip), y, point.width(), point.height()));
	}
	p.restore();
}

void SettingsInner::paintEvent(QPaintEvent *e) {
	// A background chosen from the gallery may have arrived since; while it has not, its row
	// shows it loading.
	const auto wasLoading = _backgroundLoading;
	_backgroundLoading = false;
	if (settingsPageHost().chatBackgroundLoading()) {
		// This check may complete the loading, so the state is asked for again right after it.
		settingsPageHost().checkChatBackground();
		_backgroundLoading = settingsPageHost().chatBackgroundLoading();
		if (!_backgroundLoading) {
			updateChatBackground();
		}
	} else if (_needBackgroundUpdate || wasLoading) {
		// Also reached when the loading ended between two paintings, since the state before this
		// one was still loading.
		updateChatBackground();
	}
	// Started only when idle: start() on a running timer begins its interval anew, so frequent
	// repaints could hold back the next step.
	if (_backgroundLoading && !_backgroundLoadingTimer.isActive()) {
		_backgroundLoadingTimer.start();
	} else if (!_backgroundLoading) {
		_backgroundLoadingTimer.stop();
		// Releases the blurred thumbnail. With the key back at 0, the next background to load gets
		// its own.
		_loadingThumb = QPixmap();
		_loadingThumbKey = 0;
	}
	Painter p(this);
	p.setClipRect(e->rect());
	walkRows(&p);
}

QRect SettingsInner::nameRect() const {
	const auto passwordX = _left + int(st::setPhotoSize) + int(st::setVersionLeft);
	// Covers the painted name for hovering and clicking. It follows a short name's width and is
	// limited for a long one by the password button's width.
	return QRect(passwordX + int(st::setNameLeft), int(st::setTop + st::setNameTop),
		std::min(_changePassword->width() - int(st::setNameLeft), _nameText.maxWidth()), st::setNameFont->height);
}

QRect SettingsInner::photoRect() const {
	return QRect(_left, int(st::setTop), int(st::setPhotoSize), int(st::setPhotoSize));
}

void SettingsInner::mouseMoveEvent(QMouseEvent *e) {
	if (!selfRecord()) {
		setCursor(Qt::ArrowCursor);
		return;
	}
	_nameOver = !editingForbidden() && nameRect().contains(e->pos());
	const auto over = photoRect().contains(e->pos());
	// Acts only when the pointer enters or leaves the photo; restarting on each move would keep
	// the fade from finishing.
	if (over != _photoOver) {
		_photoOver = over;
		// The fade belongs to the placeholder. With a linked picture only the upload button
		// appears.
		if (!_photoLink) {
			_photoFade.start(over ? 1. : 0.);
			anim::startAnimation(this);
		}
		_setPhoto->setVisible(over);
	}
	setCursor((_nameOver || _photoOver) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SettingsInner::mousePressEvent(QMouseEvent *e) {
	// A press can come without a move before it, so the hover state is brought up to date first.
	mouseMoveEvent(e);
	const auto user = selfRecord();
	if (!user) {
		return;
	}
	if (nameRect().contains(e->pos())) {
		if (!editingForbidden()) {
			if (boxLayerHost().hasMainWindow()) {
				boxLayerHost().showBox(new ChangeSelfNicknameBox(Xmpp::self(), user->nickname()));
			}
		}
	} else if (photoRect().contains(e->pos())) {
		// A linked picture handles the press itself; without one, a press on the photo does the
		// same as the upload button.
		if (_photoLink) {
			_photoLink->onClick(e->button());
		} else {
			onUpdatePhoto();
		}
	}
}

void SettingsInner::keyPressEvent(QKeyEvent *e) {
	// Other keys go no further either: the event stays accepted, as the base class is not called
	// to ignore it.
	if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
		settingsPageHost().toggleSettings(nullptr);
	}
}

void SettingsInner::contextMenuEvent(QContextMenuEvent *e) {
	// Left empty on purpose of the event's default: it stays accepted, so a right click does not
	// pass on to the parent widget.
	Q_UNUSED(e);
}

bool SettingsInner::animStep(double ms) {
	// The elapsed time as a share of the fade's duration: 0.5 is halfway. From 1 on, the value
	// jumps to its target and the returned false ends the animation.
	const auto dt = ms / st::setPhotoDuration;
	auto result = true;
	if (dt >= 1) {
		_photoFade.finish();
		result = false;
	} else {
		_photoFade.update(dt, anim::linear);
	}
	// Only the photo changes during the fade, so the rest of the page is not repainted.
	update(photoRect());
	return result;
}

QList<QPoint> SettingsInner::labelPositions() const {
	QList<QPoint> result;
	// Both lists are filled together in the geometry pass, so they have the same length, and an
	// index here matches the label's index in _labels.
	for (auto i = 0; i != _labelX.size(); ++i) {
		result.append(QPoint(_labelX[i], _labelY[i]));
	}
	return result;
}
