/*
 * Drives the profile page of one group. The stored record is looked up by peerName() whenever it
 * is needed; refreshGroupInfo() copies roles, texts and switch states out of it, relayout() turns
 * them into positions, and updateControls() decides what is shown and enabled, in that order.
 * paintEvent() draws the headings and texts between the child widgets from the positions
 * relayout() left behind, so the two must use the same conditions and skips. Clicks mostly send a
 * request to the session manager, and its signals lead back to a refresh of the page. The export
 * links at the end hand the work to ProfileExport.
 */
#include "profile/profilegroupinner.h"

#include "core/navigation.h"
#include "profile/profilehost.h"
#include "profile/profileqrcode.h"
#include "profile/profilewidget.h"

#include "boxes/contactsbox.h"
#include "boxes/organizationbox.h"
#include "boxes/photocropbox.h"
#include "boxes/usernamebox.h"
#include "core/constants.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/guihost.h"
#include "gui/painter.h"
#include "gui/text/format_text.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "storage/imagereader.h"
#include "style/style.h"
#include "records/peerimage.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "boxes/confirmbox.h"
#include "profile/profileexport.h"
#include "boxes/waitingbox.h"

#include <QCursor>
#include <QDateTime>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <QPointer>

namespace {

FlatButton *makeButton(QWidget *parent, LangKey key) {
	return new FlatButton(parent, lang(key), st::btnShareContact);
}

LinkButton *makeLink(QWidget *parent, LangKey key) {
	return new LinkButton(parent, lang(key), st::btnDefLink);
}

// Indexed by the Switch values, just as the handlers list in the constructor is: the box with text
// i calls handler i, so both lists must change together.
const LangKey kSwitchTexts[ProfileGroupInner::SwitchCount] = {
	lng_profile_enable_notifications,
	lng_settings_screenshot_punish,
	lng_profile_enable_group_member_send_remote_destroy,
	lng_profile_enable_group_voice_only,
	lng_profile_enable_group_members_muted,
	lng_profile_pexiid_or_nickname_searchable,
	lng_settings_open_group_to_public,
	lng_profile_enable_group_member_send_top_message,
	lng_profile_enable_group_auto_agree_request,
	lng_profile_enable_group_member_invisible,
};

// Through the program's one reader: a picture declaring more than it may decode is refused before
// any pixel is read, and a JPEG stands upright by its orientation.
QImage readPicture(const QByteArray &bytes, const QString &path) {
	// Bytes win over the path when both are given. With neither, the null image returned below is
	// refused by setPhotoImage().
	if (!bytes.isEmpty()) {
		return Images::read(bytes);
	} else if (!path.isEmpty()) {
		return Images::readFile(path);
	}
	return QImage();
}

} // namespace

// The child widgets are made first, then the record is stored and read, then signals are
// connected, and only then is the page laid out and more data asked for. peer may be null; the
// name is then empty.
ProfileGroupInner::ProfileGroupInner(ProfileWidget *profile, ScrollArea *scroll, Xmpp::Peer *peer)
: ProfileInnerBase(profile, scroll, peer ? peer->name() : QString())
, _nameText(0)
, _pexiIdLink(makeLink(this, lng_profile_no_pexiid))
, _upload(new BoxButton(this, lang(lng_settings_upload), st::avatarBoxButton))
, _send(makeButton(this, lng_profile_send_message))
, _share(makeButton(this, lng_profile_share_contact))
, _invite(makeButton(this, lng_profile_invite_to_group))
, _join(makeButton(this, lng_profile_join_group))
, _video(makeButton(this, lng_profile_video_meeting))
, _newsText(int(st::wndMinWidth) - st::profilePadding.left() - st::profilePadding.right())
, _search(makeLink(this, lng_profile_search_messages))
, _clear(makeLink(this, lng_profile_clear_history))
, _exportMembers(makeLink(this, lng_profile_export_members))
, _qrCode(makeLink(this, lng_profile_create_qrcode))
, _exportHistory(makeLink(this, lng_group_export_history_msg))
, _rowHeight(int(st::profileListPhotoSize) + 2 * st::profileListPadding.height())
, _removeWidth(st::linkFont->width(lang(lng_profile_kick)))
, _managerWidth(st::linkFont->width(lang(lng_group_manager_set))) {
	for (auto i = 0; i != SwitchCount; ++i) {
		_switches[i] = new FlatCheckbox(this, lang(kSwitchTexts[i]), false, st::cbDefFlat);
	}
	const auto peers = Xmpp::peerData();
	// Everything below finds the group in the store by name, so a group that was handed in but is
	// not stored yet is added first. Otherwise group() would stay null and the page would show no
	// group.
	if (!peers->group(peerName()) && peer && peer->isGroup()) {
		peers->addOrUpdateGroup(peer->asGroup(), true);
	}
	// Has to precede relayout() and updateControls() below, which read the roles and texts it
	// sets.
	refreshGroupInfo();

	const auto session = Xmpp::xmppManager();
	connect(session, &Xmpp::XmppManager::peersGroupUpdated, this, &ProfileGroupInner::onGroupUpdated);
	connect(session, &Xmpp::XmppManager::peersUserUpdated, this, &ProfileGroupInner::onUserUpdated);
	connect(session, &Xmpp::XmppManager::peersPeerRemoved, this, &ProfileGroupInner::onPeerRemoved);
	connect(session, &Xmpp::XmppManager::groupApplicationRecordsFetched, this,
		&ProfileGroupInner::onGroupApplicationRecordsUpdated);
	connect(session, &Xmpp::XmppManager::groupsSearchedForCardMsg, this,
		[this](QString id, Xmpp::XmppResult result, Xmpp::PeerRefs groups, bool found) {
			onGroupsSearched(id, int(result), groups.size(), found);
		});
	connect(session, &Xmpp::XmppManager::peersGroupPublicSwitchChanged, this,
		&ProfileGroupInner::onGroupPublicSwitchChanged);
	connect(session, &Xmpp::XmppManager::peersGroupPexiIdSearchableChanged, this,
		&ProfileGroupInner::onGroupPexiIdSearchableChanged);
	connect(session, &Xmpp::XmppManager::peersRemoteDestorySwitchChanged, this,
		&ProfileGroupInner::onGroupRemoteDestroyChange);
	connect(session, &Xmpp::XmppManager::groupSwitchRefused, this, [this](QString group) {
		// The request did not go through: the stored group is what holds.
		if (group == peerName()) {
			// The box already shows what was asked for, so it has to be set back from the record.
			refreshAll();
		}
	});
	connect(session, &Xmpp::XmppManager::sessionPexiCloudCapacityUpdate, this,
		&ProfileGroupInner::onCloudCapacityUpdate);
	connect(session, &Xmpp::XmppManager::setGroupPexiIDResult, this, &ProfileGroupInner::onGroupPexiIDSetResult);
	// There may be no photo updater. These connections go by string and are matched at run time,
	// so renaming a slot or changing its arguments breaks them without a compile error.
	if (const auto photos = profileHost().photoUpdates()) {
		connect(photos, SIGNAL(peerPhotoDone(QString)), this, SLOT(onPhotoUpdateDone(QString)));
		connect(photos, SIGNAL(peerPhotoFail(QString)), this, SLOT(onPhotoUpdateFail(QString)));
	}
	// Stays hidden until mouseMoveEvent() finds the mouse of someone who can manage the group over
	// the photo.
	_upload->hide();
	_upload->resize(int(st::setPhotoSize), _upload->height());
	connect(_upload, &BoxButton::clicked, this, &ProfileGroupInner::onUpdatePhoto);
	connect(_send, &FlatButton::clicked, this, &ProfileGroupInner::onSendMessage);
	connect(_share, &FlatButton::clicked, this, &ProfileGroupInner::onShareContact);
	connect(_pexiIdLink, &LinkButton::clicked, this, &ProfileGroupInner::onGroupPexiIdSet);
	connect(_video, &FlatButton::clicked, this, &ProfileGroupInner::onStartVideo);
	connect(_invite, &FlatButton::clicked, this, &ProfileGroupInner::onAddParticipant);
	connect(_join, &FlatButton::clicked, this, &ProfileGroupInner::onJoinGroup);
	using Slot = void (ProfileGroupInner::*)();
	const Slot handlers[SwitchCount] = {
		&ProfileGroupInner::onEnableNotifications,
		&ProfileGroupInner::onScreenshotPunish,
		&ProfileGroupInner::onEnableRemoteDestroy,
		&ProfileGroupInner::onVoiceOnlyMode,
		&ProfileGroupInner::onMembersMutedMode,
		&ProfileGroupInner::onGroupPexiIdSearchable,
		&ProfileGroupInner::onGroupPublicSwitch,
		&ProfileGroupInner::onMemberSendTopMessage,
		&ProfileGroupInner::onGroupAutoRequestAgree,
		&ProfileGroupInner::onHideMember,
	};
	for (auto i = 0; i != SwitchCount; ++i) {
		// On such a server updateControls() keeps this box hidden as well, so it needs no handler.
		if (i == VoiceOnly && Xmpp::server()->functionInfo.isOutsidePlatform()) {
			continue;
		}
		connect(_switches[i], &FlatCheckbox::clicked, this, handlers[i]);
	}
	connect(_search, &LinkButton::clicked, this, &ProfileGroupInner::onSearchInPeer);
	connect(_clear, &LinkButton::clicked, this, &ProfileGroupInner::onClearHistory);
	connect(_exportMembers, &LinkButton::clicked, this, &ProfileGroupInner::onExportMembers);
	connect(_qrCode, &LinkButton::clicked, this, &ProfileGroupInner::onCreateQrcode);
	connect(_exportHistory, &LinkButton::clicked, this, &ProfileGroupInner::onExportHistory);

	const auto &font = st::btnShareContact.font;
	// Both buttons are given the wider of the two texts to measure, so the font is chosen from the
	// same text for each and they look alike.
	const auto longer = font->width(_share->text()) >= font->width(_send->text()) ? _share->text() : _send->text();
	_send->setAutoFontSize(int(st::profileMinBtnPadding), longer);
	_share->setAutoFontSize(int(st::profileMinBtnPadding), longer);

	relayout();
	updateControls();

	// What is asked for depends on the role: join requests for those who manage, the cloud
	// capacity for members, and for an outsider the owner's record if it is not stored, which
	// paintEvent() needs for the key icon.
	if (const auto record = group()) {
		if (canManage()) {
			session->fetchGroupApplicationRecords();
		}
		if (_isMember) {
			session->queryPeerPexiCloudCapacity(peerName());
		} else if (!peers->user(record->owner())) {
			session->searchUsers(record->owner());
		}
	}
}

ProfileGroupInner::~ProfileGroupInner() = default;

// Looked up anew at each call, so no pointer to a record outlives its removal from the store. Null
// when the group is not stored; callers have to test for it.
Xmpp::Group *ProfileGroupInner::group() const {
	return Xmpp::peerData()->group(peerName());
}

Xmpp::Peer *ProfileGroupInner::peer() const {
	return group();
}

Xmpp::User *ProfileGroupInner::userOf(const QString &id) const {
	return id.isEmpty() ? nullptr : Xmpp::peerData()->user(id);
}

// Either kind of conference will do. relayout() and updateControls() both ask here, so the room
// left for the video button and its visibility follow the same rule.
bool ProfileGroupInner::serverVideo() const {
	const auto &info = Xmpp::server()->functionInfo;
	return info.videoMcuOpenMcu || info.videoMcuThree;
}

// A hidden member list is still shown to those who can manage the group. countHeight() and
// paintEvent() both rely on this answer, so the height reserved matches the rows drawn.
bool ProfileGroupInner::membersShown() const {
	const auto record = group();
	return record && !record->members().isEmpty() && (!record->memberHide() || canManage());
}

// Copies the record into the page's fields and widgets without moving anything; the caller has to
// lay out and repaint afterwards. Without a record the fields are emptied instead.
void ProfileGroupInner::refreshGroupInfo() {
	const auto record = group();
	if (record) {
		const auto me = Xmpp::self();
		// Roles are worked out here only, from the owner, the manager list and the member list, so
		// they stay as they were until the next refresh even if the record changes.
		_isOwner = record->owner() == me;
		_isManager = record->groupManagers().contains(me);
		_isMember = record->members().contains(me);
		_name = record->displayName();
		_pexiIdText = record->pexiId().isEmpty() ? lang(lng_profile_no_pexiid)
			: (QStringLiteral("@") + record->pexiId());
		_news = record->news();
		// For an outsider the old text may remain; paintEvent() draws it for members only.
		if (_isMember) {
			_memberCountText = langPluralText(lng_chat_status_members__count0, lt_count,
				double(record->members().size()));
		}
		_capacityText = lng_pexi_cloud_capacity_lite(lt_current, sizeToTextWithUnits(qint64(record->sessionCurrentCapacity())),
			lt_max, sizeToTextWithUnits(qint64(record->sessionMaxCapacity())));
		// True for any stored group, whether or not it has a picture of its own; a picture that is
		// not loaded yet is requested just below.
		_hasPhoto = true;
		if (const auto photo = record->photo(); photo && !photo->isLoaded()) {
			photo->load();
		}
		_nameText.setText(st::profileNameFont, _name, _textNameOptions);
		// The news is the owner's text: links and bot commands work, markup does not.
		_newsText.setText(st::linkFont, _news, _historyBotNoMonoOptions);
		_switches[Notifications]->setChecked(record->pushState());
		_switches[ScreenshotPunish]->setChecked(record->screenshotPunishSwitch() == Xmpp::Peer::On);
		_switches[RemoteDestroy]->setChecked(record->remoteDestroy());
		_switches[VoiceOnly]->setChecked(record->voiceState());
		_switches[MembersMuted]->setChecked(record->forbiddenState());
		_switches[PexiIdSearchable]->setChecked(record->pexiIdSearchable());
		_switches[Public]->setChecked(record->groupPublicSwitchState());
		_switches[MemberSendTopMessage]->setChecked(record->memberSendTopMessage());
		_switches[AutoAgree]->setChecked(record->autoRequestAgree());
		_switches[MemberInvisible]->setChecked(record->memberHide());
	} else {
		_isOwner = _isManager = _isMember = false;
		_name = _news = _memberCountText = _capacityText = QString();
		_pexiIdText = lang(lng_profile_no_pexiid);
		_hasPhoto = false;
		_nameText.setText(st::profileNameFont, QString(), _textNameOptions);
		_newsText.setText(st::linkFont, QString(), _historyBotNoMonoOptions);
		for (auto i = 0; i != SwitchCount; ++i) {
			// With no record the notifications box is ticked and the others are cleared.
			_switches[i]->setChecked(i == Notifications);
		}
	}
	_pexiIdLink->setText(_pexiIdText);
	// The link is an invitation to set an ID, so it shows only to someone who can manage a group
	// that has none. In the other cases paintEvent() draws the same text in its place.
	_pexiIdLink->setVisible(record && canManage() && record->pexiId().isEmpty());
}

// Sets visibility and rights from the roles, then rebuilds the member rows and the page height. It
// reads what refreshGroupInfo() stored, so that has to run first when the record has changed.
void ProfileGroupInner::updateControls() {
	_video->hide();
	const auto record = group();
	_pexiIdLink->setVisible(record && !_pexiIdText.isEmpty() && canManage() && record->pexiId().isEmpty());
	const auto outside = Xmpp::server()->functionInfo.isOutsidePlatform();
	if (record) {
		const auto manage = canManage();
		const auto member = _isMember || manage;
		// Send and invite share one place in relayout(), and these two conditions never hold
		// together: a plain member gets send, someone who can manage gets invite.
		_send->setVisible(_isMember && !manage);
		_share->setVisible(member);
		_invite->setVisible(manage);
		_video->setVisible(member && serverVideo());
		_join->setVisible(!member);
		for (auto i = 0; i != SwitchCount; ++i) {
			_switches[i]->setVisible(member && !(i == VoiceOnly && outside));
		}
		_qrCode->setVisible(member);
		_exportMembers->setVisible(manage);
		_exportHistory->setVisible(manage);
	} else {
		for (const auto widget : { static_cast<QWidget*>(_send), static_cast<QWidget*>(_share),
				static_cast<QWidget*>(_invite), static_cast<QWidget*>(_join) }) {
			widget->hide();
		}
	}
	// Comes after the block above and overrides it: someone who can manage the group but is not in
	// its member list loses the QR code and export links here, in keeping with relayout(), which
	// places the links for members only.
	if (_isMember) {
		_search->show();
		_clear->show();
	} else {
		_switches[Notifications]->setDisabled(true);
		_search->hide();
		_clear->hide();
		_qrCode->hide();
		_exportMembers->hide();
		_exportHistory->hide();
	}
	// Only ever disables: a new role shows its rights on a newly opened page.
	if (_isOwner) {
	} else if (_isManager) {
		// A manager who is not the owner keeps the other switches and loses just this one.
		_switches[ScreenshotPunish]->setDisabled(true);
	} else {
		// Starts at 1 to leave out the notifications box, the first entry, which a plain member
		// may still use. An outsider has had it disabled above.
		for (auto i = 1; i != SwitchCount; ++i) {
			_switches[i]->setDisabled(true);
		}
	}
	refreshMembers();
	resizeToContent();
}

// The order matters: the layout needs the new roles, name and news, so the record is read before
// anything is placed.
void ProfileGroupInner::refreshAll() {
	refreshGroupInfo();
	relayout();
	updateControls();
	update();
}

int ProfileGroupInner::nameLeft() const {
	return columnLeft() + int(st::profilePhotoSize) + int(st::profileNameLeft);
}

// The area that answers to the mouse as the group's name: the full width of the text but a single
// line high, even when the name is drawn on two.
QRect ProfileGroupInner::nameRect() const {
	return QRect(nameLeft(), st::profilePadding.top() + int(st::setNameTop), _nameText.maxWidth(),
		st::setNameFont->height);
}

void ProfileGroupInner::resizeEvent(QResizeEvent *e) {
	relayout();
}

// Walks down the page with a running y, placing the widgets and noting the tops of the news,
// settings and actions for paintEvent(). A block added or resized here must be matched there, or
// headings and texts will run into the widgets.
void ProfileGroupInner::relayout() {
	updateColumn();
	const auto left = columnLeft();
	const auto width = columnWidth();
	const auto record = group();
	const auto member = _isMember || canManage();
	// The video button has a place only for those who may see it; the row is then divided in three
	// instead of two.
	const auto three = serverVideo() && member;
	const auto w = profileButtonWidth(width, three ? 3 : 2);
	auto y = st::profilePadding.top();
	_upload->move(left + (int(st::profilePhotoSize) - _upload->width()) / 2,
		y + (int(st::profilePhotoSize) - _upload->height()) / 2);
	// paintEvent() uses the same sum for the ID when it is drawn as text, so link and text stand
	// at the same height.
	_pexiIdLink->move(nameLeft(), y + 2 * _nameText.minHeight() + int(st::profileHeaderTop) / 2);
	y += int(st::profilePhotoSize) + int(st::profileButtonTop);
	const auto place = [&](FlatButton *button, int x, int width) {
		button->setWidth(width);
		button->move(x, y);
	};
	if (record && member) {
		// Whichever of the two updateControls() shows stands at the left edge.
		place(canManage() ? _invite : _send, left, w);
		if (three) {
			place(_video, left + w + int(st::profileButtonSkip), w);
		}
		// Measured from the right edge, so the row ends flush with the column whether it holds two
		// buttons or three.
		place(_share, left + width - w, w);
	} else {
		place(_join, left, profileButtonWidth(width, 2));
	}
	y += _share->height();
	// Without news the block takes no room at all, not even that of its heading.
	if (_newsText.isEmpty()) {
		_newsTop = _newsHeight = 0;
	} else {
		y += int(st::profileHeaderSkip);
		_newsTop = y;
		_newsHeight = _newsText.heightForWidth(width);
		y += _newsHeight;
	}
	// Leaves room for the heading and the one line of cloud storage. paintEvent() tests the same
	// things before drawing them; if the two differed, the text would land on the settings or
	// leave a gap.
	if (!cNoFile() && record && _isMember && !_capacityText.isEmpty()) {
		y += int(st::profileHeaderSkip) + st::linkFont->height;
	}
	_settingsTop = y;
	if (member) {
		y += int(st::profileHeaderSkip);
		// The order on the page, which is not that of the Switch values: RemoteDestroy is third in
		// kSwitchTexts and eighth here.
		const Switch order[] = { Notifications, ScreenshotPunish, VoiceOnly, MembersMuted, PexiIdSearchable, Public,
			MemberSendTopMessage, RemoteDestroy, AutoAgree, MemberInvisible };
		for (const auto which : order) {
			const auto box = _switches[which];
			// A hidden voice-only box gives up its row; the other boxes are placed and counted
			// whether they are visible or not.
			if (which == VoiceOnly && (!record || box->isHidden())) {
				continue;
			}
			box->move(left, y);
			y += box->height() + int(st::setLittleSkip);
		}
	}
	_actionsTop = y;
	if (_isMember) {
		y += int(st::profileHeaderSkip);
		auto first = true;
		for (const auto link : { _search, _clear, _exportMembers, _qrCode, _exportHistory }) {
			// A hidden export or QR link leaves no hole in the column, while search and clear keep
			// their places regardless.
			if (link->isHidden() && (link == _exportMembers || link == _exportHistory || link == _qrCode)) {
				continue;
			}
			// The skip goes between links only: three visible links get two skips, none above the
			// first.
			if (!first) {
				y += int(st::setLittleSkip);
			}
			first = false;
			link->move(left, y);
			y += link->height();
		}
	}
	resizeToContent();
}

// The bottom of the fixed part of the page, from which the join requests and members are measured.
// It reads widget positions, so it is right only after relayout() has placed them.
int ProfileGroupInner::listsBase() const {
	if (_isMember) {
		// The export link is the lowest when it is there; for a plain member the column ends with
		// the QR code link.
		const auto last = (canManage() && !_exportHistory->isHidden()) ? _exportHistory : _qrCode;
		return last->y() + last->height();
	}
	// For an outsider the news stands below the join button, so it decides the bottom whenever
	// there is any.
	if (!_newsText.isEmpty()) {
		return _newsTop + _newsHeight;
	}
	return _join->y() + _join->height();
}

// The first request row, below the heading. The ascent of the heading's font is part of the sum,
// as the text is placed by its baseline.
int ProfileGroupInner::applicationRowsTop() const {
	return listsBase() + int(st::profileHeaderTop) + st::profileHeaderFont->ascent + int(st::setLittleSkip);
}

// The first member row. Requests push it down when they are shown: three of them at a row height
// of 50 put the base 150 below applicationRowsTop() instead of at listsBase().
int ProfileGroupInner::memberRowsTop() const {
	auto base = listsBase();
	if (!_applicants.isEmpty() && canManage()) {
		base = applicationRowsTop() + _applicants.size() * _rowHeight;
	}
	return base + int(st::profileHeaderSkip);
}

// Uses the same conditions as paintEvent(), so that each list drawn has its height counted and a
// list not drawn adds nothing.
int ProfileGroupInner::countHeight() const {
	auto bottom = listsBase();
	if (!_applicants.isEmpty() && canManage()) {
		bottom = applicationRowsTop() + _applicants.size() * _rowHeight;
	}
	if (membersShown()) {
		// Replaces the value instead of adding to it, since memberRowsTop() already lies below the
		// requests.
		bottom = memberRowsTop() + _members.size() * _rowHeight;
	}
	return bottom + int(st::profileHeaderSkip);
}

// Gives back spare height at the bottom, at most what there is: with 100 spare, a distance of 30
// leaves 70 and a distance of 150 leaves 0. updateControls() then applies the new height.
void ProfileGroupInner::decreaseExtraHeight(int distanceToBottom) {
	if (distanceToBottom > 0 && _extraHeight > 0) {
		_extraHeight -= std::min(distanceToBottom, _extraHeight);
		updateControls();
	}
}

// Draws what is not a child widget, from top to bottom. The tops come from relayout() and the row
// positions from the same helpers countHeight() uses, so nothing is measured afresh except the
// line under the buttons.
void ProfileGroupInner::paintEvent(QPaintEvent *e) {
	const auto r = e->rect();
	const auto record = group();
	// Past this test the record is known to be there, and the code below uses it without asking
	// again.
	if (paintCovered(r) || !record) {
		return;
	}
	QPainter p(this);
	p.setClipRect(r);
	const auto left = columnLeft();
	const auto width = columnWidth();
	const auto top = st::profilePadding.top();
	paintPhoto(p, _hasPhoto);
	const auto nameX = nameLeft();
	p.setPen(st::black->pen);
	// The Pexi ID line and the member count stand below two lines of the name: a longer name
	// is elided there, never drawn over them (one line beside a refused photo's reason).
	_nameText.paintElided(p, nameX, top + int(st::setNameTop), nameX, _photoStatus.isEmpty() ? 2 : 1);
	if (record->security()) {
		// The kind of key follows the owner's type, so no icon is drawn while the owner's record
		// is not in the store.
		if (const auto owner = userOf(record->owner())) {
			auto &host = profileHost();
			const auto key = owner->pexiType() == Xmpp::User::Hesper ? host.icon(ProfileHost::Icon::KeyHesper)
				: host.icon(ProfileHost::Icon::KeyVorin);
			if (!key.isNull()) {
				// A pixmap's height is in device pixels while the painter works in logical ones: a
				// key 32 pixels high at ratio 2 counts as 16. The ratio is kept from falling below
				// 1.
				const auto ratio = std::max(key.devicePixelRatio(), 1.);
				// nameX is also the width given to the name above, hence the cap. With nameX at
				// 200, a name 80 wide puts the key at 290, and one 500 wide, which is elided, puts
				// it at 410.
				p.drawPixmap(nameX + std::min(nameX, _nameText.maxWidth()) + 10,
					top + _nameText.minHeight() - int(key.height() / ratio), key);
			}
		}
	}
	p.setFont(st::linkFont->qfont);
	p.setPen(st::gray->pen);
	// The exact opposite of the condition that shows _pexiIdLink, so the text and the link are
	// never drawn over each other.
	if (!canManage() || !record->pexiId().isEmpty()) {
		p.drawText(nameX, top + 2 * _nameText.minHeight() + st::linkFont->ascent + int(st::profileHeaderTop) / 2,
			_pexiIdText);
	}
	// When members are hidden, their number is kept from plain members too.
	if (_isMember && (!record->memberHide() || canManage())) {
		p.drawText(nameX, top + int(st::profilePhotoSize) - _nameText.minHeight(), _memberCountText);
	}
	if (!_photoStatus.isEmpty()) {
		// Why the chosen picture was refused, between the name and the ID line.
		const auto nameBottom = top + int(st::setNameTop) + _nameText.minHeight();
		const auto idTop = top + 2 * _nameText.minHeight() + int(st::profileHeaderTop) / 2;
		p.setPen(st::setErrColor->pen);
		// Centred in the gap: with the name ending at 60, the ID line at 100 and a line height of
		// 20, the text starts 10 lower, at 70. If the gap is too small for a line, it starts right
		// at the name's bottom.
		p.drawText(nameX, nameBottom + std::max(0, idTop - nameBottom - st::linkFont->height) / 2
			+ st::linkFont->ascent, _photoStatus);
	}
	// Recomputes the bottom of the button row as relayout() does. From here on y is the end of the
	// previous block; its heading is drawn in the profileHeaderSkip left free above the next
	// content.
	auto y = top + int(st::profilePhotoSize) + int(st::profileButtonTop) + _share->height();
	if (!_newsText.isEmpty()) {
		paintHeader(p, y, lang(lng_profile_news_section));
		p.setPen(st::gray->pen);
		_newsText.draw(p, left, _newsTop, width);
		y = _newsTop + _newsHeight;
	}
	if (!cNoFile() && _isMember && !_capacityText.isEmpty()) {
		paintHeader(p, y, lang(lng_profile_cloud_storage));
		const auto content = y + int(st::profileHeaderSkip);
		p.setFont(st::linkFont->qfont);
		p.setPen(st::gray->pen);
		p.drawText(left, content + st::linkFont->ascent, lang(lng_profile_cloud_capacity));
		p.drawText(left + capacityValueSkip(), content + st::linkFont->ascent, _capacityText);
	}
	if (_isMember || canManage()) {
		paintHeader(p, _settingsTop, lang(lng_profile_settings_section));
	}
	if (_isMember) {
		paintHeader(p, _actionsTop, lang(lng_profile_actions_section));
	}
	if (canManage() && !_applicants.isEmpty()) {
		// Gets the top of the heading, not of the rows; applicationRowsTop() adds the heading's
		// height to the same base.
		paintApplications(p, listsBase(), r);
	}
	if (membersShown()) {
		// memberRowsTop() includes the skip for the heading, so it is taken off again to reach the
		// heading's top.
		paintMembers(p, memberRowsTop() - int(st::profileHeaderSkip), r);
	}
}

// Sees the move before the base class hands it on to mouseMoveEvent(), so the position and the
// hovered row are up to date by then.
bool ProfileGroupInner::event(QEvent *e) {
	if (e->type() == QEvent::MouseMove) {
		_lastMousePos = static_cast<QMouseEvent*>(e)->globalPos();
		updateSelected();
	}
	return ProfileInnerBase::event(e);
}

void ProfileGroupInner::enterEvent(QEvent *e) {
	_lastMousePos = QCursor::pos();
	updateSelected();
	ProfileInnerBase::enterEvent(e);
}

// A leave event carries no position, so the cursor itself is asked; it is normally outside by now,
// and the hovered row can be worked out anew from that.
void ProfileGroupInner::leaveEvent(QEvent *e) {
	_lastMousePos = QCursor::pos();
	updateSelected();
	ProfileInnerBase::leaveEvent(e);
}

void ProfileGroupInner::mouseLeftToChild(QEvent *e) {
	_lastMousePos = QCursor::pos();
	updateSelected();
	ProfileInnerBase::mouseLeftToChild(e);
}

void ProfileGroupInner::mouseMoveEvent(QMouseEvent *e) {
	_lastMousePos = e->globalPos();
	updateSelected();
	const auto record = group();
	const auto hovered = photoRect().contains(e->pos());
	// Acts only when the mouse crosses the edge of the photo, not at each move over it.
	if (hovered != photoHovered()) {
		setPhotoHovered(hovered, !_hasPhoto && record);
		if (record && canManage()) {
			_upload->setVisible(hovered);
		}
	}
	_nameOver = record && canManage() && nameRect().contains(e->pos());
	updateCursor();
}

// A link that is held down counts like one under the mouse, so the hand stays when the mouse
// slides off before the button is let go.
void ProfileGroupInner::updateCursor() {
	const auto overList = !_removeOver.isEmpty() || !_removeDown.isEmpty() || !_acceptOver.isEmpty()
		|| !_acceptDown.isEmpty() || !_rejectOver.isEmpty() || !_rejectDown.isEmpty() || !_managerOver.isEmpty();
	const auto pointer = overList || _nameOver || photoHovered() || bool(hoveredTextLink());
	setCursor(pointer ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ProfileGroupInner::onRenameGroup() {
	const auto record = group();
	if (!record || !canManage()) {
		return;
	}
	// Copied for the callback, which then needs neither the page nor the record: the box may still
	// be open when either is gone.
	const auto id = peerName();
	guiHost().showBox(new PropertySetBox(lang(lng_set_groupname_title), lang(lng_set_groupname_ph), record->nickname(),
		[id](const QString &text, PropertySetBox *box) {
			const auto refusal = groupNameRefusal(text);
			if (!refusal.isEmpty()) {
				box->showError(refusal);
				return false;
			}
			// The manager's own answer is passed on to the box, so a request it could not take is
			// not reported as done.
			return Xmpp::xmppManager()->setGroupName(id, text);
		}));
}

// The text to show for a name that cannot be used, empty for one that can. The limit counts UTF-16
// units: 15 pass and 16 are refused, and an emoji often takes two or more.
QString ProfileGroupInner::groupNameRefusal(const QString &text) {
	if (text.isEmpty()) {
		return lang(lng_set_groupname_empty);
	} else if (text.size() >= 16) {
		return lang(lng_set_groupname_too_long);
	}
	return QString();
}

void ProfileGroupInner::onUpdatePhoto() {
	// An earlier refusal is cleared at once, even if the dialog is then cancelled.
	setPhotoStatus(QString());
	// The extensions are joined into one pattern list: .jpg and .png would give "Image files
	// (*.jpg *.png);;" followed by the entry for all files.
	const auto filter = QStringLiteral("Image files (*") + cImgExtensions().join(QStringLiteral(" *"))
		+ QStringLiteral(");;") + cFileFilterAll();
	QString file;
	QByteArray bytes;
	if (!fileDialogGetOpenFile(file, bytes, lang(lng_choose_images), filter)) {
		return;
	}
	setPhotoImage(readPicture(bytes, file));
}

// Refuses a picture that could not be read and one more than ten times as long as it is wide, or
// the reverse: 1000 by 100 still passes, 1001 by 100 does not. The null test comes first.
void ProfileGroupInner::setPhotoImage(const QImage &image) {
	if (image.isNull() || image.width() > 10 * image.height() || image.height() > 10 * image.width()) {
		setPhotoStatus(lang(lng_bad_photo));
		return;
	}
	const auto box = new PhotoCropBox(image, peerName(), true);
	// closed does not tell whether a picture was cropped, and the slot does not need to know: it
	// just brings the page up to date.
	connect(box, &AbstractBox::closed, this, &ProfileGroupInner::onPhotoUpdateStart);
	guiHost().showBox(box);
}

int ProfileGroupInner::capacityValueSkip() {
	// Right of a title longer than the usual column (English, larger fonts), never over it.
	return std::max(int(st::setContactInfoLeft), st::linkFont->width(lang(lng_profile_cloud_capacity))) + 15;
}

// A notice takes the second line of the name in paintEvent(); an empty text removes it and gives
// the line back.
void ProfileGroupInner::setPhotoStatus(const QString &text) {
	_photoStatus = text;
	relayout();
	updateControls();
	update();
}

void ProfileGroupInner::onPhotoUpdateStart() {
	updateControls();
	update();
}

void ProfileGroupInner::onUpdatePhotoCancel() {
	profileHost().dropPendingPhotoUpdate(peerName());
	updateControls();
	update();
}

void ProfileGroupInner::onPhotoUpdateDone(QString peer) {
	// The updater reports on any peer, so results for others are passed over. The same test guards
	// the failure below.
	if (peer == peerName()) {
		setPhotoStatus(QString());
	}
}

void ProfileGroupInner::onPhotoUpdateFail(QString peer) {
	if (peer == peerName()) {
		setPhotoStatus(lang(lng_bad_photo));
	}
}

void ProfileGroupInner::onJoinGroup() {
	if (const auto record = group()) {
		guiHost().showBox(new JoinGroupBox(record));
	}
}

void ProfileGroupInner::onAddParticipant() {
	if (group()) {
		guiHost().showBox(new InviteToGroupPeerSelectBox(peerName(), int(st::boxWideWidth)));
	}
}

void ProfileGroupInner::onShareContact() {
	shareCard();
}

void ProfileGroupInner::onStartVideo() {
	startVideoCall();
}

void ProfileGroupInner::onSendMessage() {
	openChat();
}

void ProfileGroupInner::onSearchInPeer() {
	searchInChat();
}

void ProfileGroupInner::onClearHistory() {
	confirmClearHistory(true);
}

void ProfileGroupInner::onClearHistorySure() {
	clearHistorySure();
}

void ProfileGroupInner::onGroupUpdated(Xmpp::Group *updated) {
	if (updated && updated->name() == peerName()) {
		// The signal does not say what has changed, so the whole page is read again.
		refreshAll();
	}
}

// Leaves the page if the record is gone or the group was the user's own. A group that is still
// stored, owned by someone else, stays open and is shown according to the roles now found in it.
void ProfileGroupInner::onPeerRemoved(Xmpp::Peer *p) {
	if (!p || p->name() != peerName()) {
		return;
	}
	const auto record = group();
	if (!record || record->owner() == Xmpp::self()) {
		navigation().goBack();
	} else {
		refreshAll();
	}
}

// A successful search with results refreshes the page whatever id it was for, since it may have
// brought the group or its owner. A successful search for this very group that found nothing means
// it no longer exists. A failed search, with a result other than 0, changes nothing.
void ProfileGroupInner::onGroupsSearched(QString id, int result, int found, bool groupFound) {
	if (groupFound) {
		if (result == 0 && found > 0) {
			refreshAll();
		}
	} else if (result == 0 && id == peerName()) {
		clearGroupData();
		profileHost().showGroupNotFound();
	}
}

// Turns the page into an empty one. The record itself stays in the store but loses its members and
// security flag, so membersShown() is false from here on and no key is drawn.
void ProfileGroupInner::clearGroupData() {
	_isOwner = _isManager = _isMember = false;
	_name.clear();
	_nameText.setText(st::profileNameFont, QString(), _textNameOptions);
	if (const auto record = group()) {
		PEXI_LOG_WARN(QStringLiteral("ProfileGroupInner::clearGroupData. correct group member.%1").arg(peerName()));
		record->setSecurity(false);
		record->setMembers(QStringList());
	}
	_pexiIdText = lang(lng_profile_no_pexiid);
	_pexiIdLink->setText(_pexiIdText);
	_news.clear();
	_memberCountText.clear();
	_capacityText.clear();
	_newsText.setText(st::linkFont, QString(), _historyBotNoMonoOptions);
	_applicants.clear();
	_applicationRows.clear();
	// Done once the roles and texts are cleared, so no room is left for news, capacity, settings
	// or actions.
	relayout();
	for (const auto widget : { static_cast<QWidget*>(_send), static_cast<QWidget*>(_share),
			static_cast<QWidget*>(_invite), static_cast<QWidget*>(_join), static_cast<QWidget*>(_video),
			static_cast<QWidget*>(_pexiIdLink) }) {
		widget->hide();
	}
	for (const auto box : _switches) {
		box->hide();
		// Disabled as well as hidden: updateControls() may show a box again later, but it does not
		// enable one.
		box->setDisabled(true);
	}
	update();
}

// info is not used: the amounts are read from the record again. A failed query, with flag false,
// leaves the old text standing.
void ProfileGroupInner::onCloudCapacityUpdate(bool flag, QString peername, QString info) {
	if (flag && peername == peerName()) {
		refreshGroupInfo();
		relayout();
		update();
	}
}

void ProfileGroupInner::onCreateQrcode() {
	if (const auto record = group()) {
		ProfileQrCode::request(this, record->pexiId(), record->name(), QStringLiteral("groupinfo"));
	}
}


// The group page's switches and its Pexi ID. A click sends the negation of the stored value, not
// the box's new state; the box shows the request at once and the stored group wins at the next
// refresh, which a refused or unanswered request of the three answered switches brings at once.

namespace {

// Plain ranges instead of QChar's own tests, which would let in letters and digits of other
// scripts: "é" is refused here. An empty text counts as true, so the length has to be checked
// separately.
bool isLatinAlphanumeric(const QString &text) {
	for (const auto ch : text) {
		const auto c = ch.unicode();
		if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
			return false;
		}
	}
	return true;
}

} // namespace

// The common gate of the switch handlers: null for a disabled box as well as for a group that is
// not stored, and in both cases the handler sends nothing.
Xmpp::Group *ProfileGroupInner::switchClicked(Switch which) {
	if (_switches[which]->state() & Button::FlagDisabled) {
		return nullptr;
	}
	return group();
}

void ProfileGroupInner::onEnableNotifications() {
	// Does not go through switchClicked(): whether the box is disabled is handed on to
	// togglePushState().
	togglePushState(_switches[Notifications]->state() & Button::FlagDisabled);
}

void ProfileGroupInner::onScreenshotPunish() {
	if (const auto record = switchClicked(ScreenshotPunish)) {
		// Any stored value other than On counts as off, so a click then asks for on.
		Xmpp::xmppManager()->setScreenshotPunish(peerName(), record->screenshotPunishSwitch() != Xmpp::Peer::On);
	}
}

void ProfileGroupInner::onEnableRemoteDestroy() {
	if (const auto record = switchClicked(RemoteDestroy)) {
		// Taken from the record, not from the box: while the record still says off, a second quick
		// click asks for on again and does not undo the first.
		Xmpp::xmppManager()->setGroupRemoteDestroy(peerName(), !record->remoteDestroy());
	}
}

void ProfileGroupInner::onVoiceOnlyMode() {
	if (const auto record = switchClicked(VoiceOnly)) {
		Xmpp::xmppManager()->setGroupVoiceOnlyMode(peerName(), !record->voiceState());
	}
}

void ProfileGroupInner::onMembersMutedMode() {
	if (const auto record = switchClicked(MembersMuted)) {
		Xmpp::xmppManager()->setGroupMembersMutedMode(peerName(), !record->forbiddenState());
	}
}

void ProfileGroupInner::onGroupPexiIdSearchable() {
	if (const auto record = switchClicked(PexiIdSearchable)) {
		Xmpp::xmppManager()->setGroupPexiIdSearchable(peerName(), !record->pexiIdSearchable());
	}
}

void ProfileGroupInner::onGroupPublicSwitch() {
	if (const auto record = switchClicked(Public)) {
		Xmpp::xmppManager()->setGroupPublicSwitch(peerName(), !record->groupPublicSwitchState());
	}
}

void ProfileGroupInner::onMemberSendTopMessage() {
	if (const auto record = switchClicked(MemberSendTopMessage)) {
		Xmpp::xmppManager()->setGroupMemberSendTopMessage(peerName(), !record->memberSendTopMessage());
	}
}

void ProfileGroupInner::onGroupAutoRequestAgree() {
	if (const auto record = switchClicked(AutoAgree)) {
		Xmpp::xmppManager()->setGroupAutoRequestAgree(peerName(), !record->autoRequestAgree());
	}
}

void ProfileGroupInner::onHideMember() {
	// The right to manage is tested at the click too, not just through the disabled state that
	// updateControls() set earlier.
	if (const auto record = switchClicked(MemberInvisible); record && canManage()) {
		Xmpp::xmppManager()->setGroupHideMember(peerName(), !record->memberHide());
	}
}

// Shows the value the answer carries, without reading the record; the two handlers below work
// alike. Only the box is repainted into place, the layout does not depend on it.
void ProfileGroupInner::onGroupPublicSwitchChanged(QString group, bool ps) {
	if (group == peerName()) {
		_switches[Public]->setChecked(ps);
		update();
	}
}

void ProfileGroupInner::onGroupPexiIdSearchableChanged(QString group, bool as) {
	if (group == peerName()) {
		_switches[PexiIdSearchable]->setChecked(as);
		update();
	}
}

void ProfileGroupInner::onGroupRemoteDestroyChange(QString group, bool ps) {
	if (group == peerName()) {
		_switches[RemoteDestroy]->setChecked(ps);
		update();
	}
}

// Allows 4 to 20 characters, both ends included, and Latin letters and digits only. Length is
// tested first, so "a!" gets the message about length, and an empty text never reaches the
// character test.
QString ProfileGroupInner::pexiIdRefusal(const QString &text) {
	if (text.size() < 4 || text.size() > 20) {
		return lang(lng_set_grouppexiid_length_invalid);
	} else if (!isLatinAlphanumeric(text)) {
		return lang(lng_set_grouppexiid_content_invalid);
	}
	return QString();
}

void ProfileGroupInner::onGroupPexiIdSet() {
	const auto record = group();
	// An ID can be given here once only: a group that already has one is left alone, even if the
	// link was still visible when clicked.
	if (!record || !record->pexiId().isEmpty()) {
		return;
	}
	const auto id = peerName();
	guiHost().showBox(new PropertySetBox(lang(lng_set_grouppexiid_title), lang(lng_set_grouppexiid_ph), QString(),
		[id](const QString &text, PropertySetBox *box) {
			const auto refusal = pexiIdRefusal(text);
			if (!refusal.isEmpty()) {
				box->showError(refusal);
				return false;
			}
			return Xmpp::xmppManager()->setPexiID(id, text);
		}));
}

// The answer names no group, so it is not compared with peerName(). Success passes silently; a
// failure shows its code's info after the general text.
void ProfileGroupInner::onGroupPexiIDSetResult(int code, QString info) {
	if (code != 0) {
		guiHost().showBox(new InformBox(lang(lng_set_grouppexiid_failed) + info, QString(), st::defaultBoxButton));
	}
}


// The group page's export links: the save dialog, then the export of profileexport.h, a waiting box
// while the history walks, and a box with the file's place once it is closed.

namespace {

QString csvFilter() {
	return QStringLiteral("Comma Separated Value (*.csv);;") + cFileFilterAll();
}

// The separator stands between the label and the path, and the two exports pass slightly different
// ones.
void showSaved(const QString &separator, const QString &path) {
	guiHost().showBox(new InformBox(lang(lng_group_export_members_tip_title) + QStringLiteral("\n\n")
		+ lang(lng_goup_export_members_tip_saved_at) + separator + path));
}

void showFailed(const QString &error) {
	guiHost().showBox(new InformBox(error));
}

} // namespace

QString ProfileGroupInner::getGenderZH(int gender) {
	return ProfileExport::genderText(gender);
}

void ProfileGroupInner::onExportMembers() {
	QString file;
	if (!fileDialogGetSaveFile(file, lang(lng_save_file), csvFilter(),
			fileDialogDefaultName(QStringLiteral("members"), QStringLiteral(".csv"), QString(), false))
		|| file.isEmpty()) {
		return;
	}
	QString error;
	// Takes the ids the page lists and writes the whole file before returning, so the box below
	// can name a finished file.
	if (!ProfileExport::writeMembers(file, _members, &error)) {
		showFailed(error);
		return;
	}
	showSaved(QStringLiteral("\r\n"), file);
}

void ProfileGroupInner::onExportHistory() {
	const auto record = group();
	if (!record) {
		return;
	}
	// Tested before the dialog, so nobody is asked for a place for a file that will not be
	// written.
	if (!cSecurityMode()) {
		guiHost().showBox(new InformBox(lang(lng_profile_export_history_error_in_plain_mode), QString(),
			st::defaultBoxButton));
		return;
	}
	QString file;
	// A cancelled dialog and an empty name both end the export without a message.
	if (!fileDialogGetSaveFile(file, lang(lng_save_file), csvFilter(),
			fileDialogDefaultName(QStringLiteral("history"), QStringLiteral(".csv"), QString(), false))
		|| file.isEmpty()) {
		return;
	}
	// As a child of the page the exporter cannot outlive it: leaving a destroyed page's walk
	// unfinished also means no box is shown for it.
	const auto exporter = new ProfileExport::HistoryExport(peerName(), record->nickname(), file, this);
	QString error;
	if (!exporter->start(&error)) {
		// Nothing has been queued when start() returns false, so an immediate delete is enough.
		delete exporter;
		showFailed(error);
		return;
	}
	// Guarded because the box can go away during a long walk; the handler then skips it and still
	// reports the result.
	const auto waiting = QPointer<WaitingBox>(new WaitingBox(this));
	guiHost().showBox(waiting);
	// finished cannot come before this line: start() leaves the first slice to the event loop.
	connect(exporter, &ProfileExport::HistoryExport::finished, this, [=](bool ok, QString path, QString reason) {
		// The exporter is still inside its own step() here and touches its fields afterwards, so
		// it may only be deleted later.
		exporter->deleteLater();
		if (waiting) {
			waiting->exportHistoryFinish();
		}
		if (ok) {
			showSaved(QStringLiteral(" \r\n"), path);
		} else {
			showFailed(reason);
		}
	});
}
