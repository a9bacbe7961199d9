// Configuration sync: the version codes of the signed-in account's synchronised objects, the all-sync
// and the per-object syncs, and the application of a reply to the stores, the settings and the
// server record.

#include "xmppmanager.h"

#include "core/constants.h"
#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "protobuf/protocolenums.h"
#include "protobuf/syncpayloads.h"
#include "storage/localdb.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppuser.h"
#include "xmpphost.h"
#include "xmppiqgroup.h"
#include "xmppiqprotobuf.h"
#include "xmppiqsession.h"
#include "xmppiquser.h"
#include "xmppusersettings.h"
#include "xmpputils.h"

#include <QDataStream>
#include <QHash>

#include <memory>

namespace Xmpp {
namespace {

// Passed as a version, it asks for the stored code of the object. All 64 bits are set, so 0 stays
// free as an explicit version.
constexpr auto kAllVersions = ~quint64(0);

// Keyed by account jid and made on first use. syncVersions() hands out pointers into this hash, so
// an entry has to stay in place while such a pointer is in use.
QHash<QString, SyncVersions> &cache() {
	static QHash<QString, SyncVersions> value;
	return value;
}

QString accountJid() {
	return accountDatabaseName();
}

// The length is passed along, so a zero byte inside the value does not cut it short.
QString text(const std::string &value) {
	return QString::fromUtf8(value.data(), int(value.size()));
}

// Maps the lock kind on the wire to the number kept in the settings: PATTERN_LOCK gives 3,
// CLOSE_LOCK gives 0. A kind not listed leaves the current number as it is.
int appLockValue(int type, int current) {
	switch (type) {
	case protobuf::HESPER_LOCK: return 2;
	case protobuf::PATTERN_LOCK: return 3;
	case protobuf::TOUCH_ID_LOCK: return 1;
	case protobuf::CLOSE_LOCK: return 0;
	}
	return current;
}

// A user already held is parsed in place, and notify then plays no part; it reaches
// addOrUpdateUser() only for a user not held yet. A profile without a name is dropped, as there is
// nothing to file it under.
void applyPublicProfile(const protobuf::UserPublicSyncResponse &info, bool notify) {
	const auto name = text(info.username());
	if (name.isEmpty()) {
		return;
	}
	if (const auto user = peerData()->user(name)) {
		user->parse(&info);
	} else {
		User fresh(name);
		fresh.parse(&info);
		peerData()->addOrUpdateUser(&fresh, notify);
	}
}

} // namespace

// Built from the current self() and server domain at each call, so the result changes with either
// of them. It is also the key of the version codes.
QString accountDatabaseName() {
	return self() + QLatin1Char('@') + server()->xmppDomain;
}

// The index order is a storage and request format: the saved bytes, the all-sync codes and the
// slot of a single sync all go by it. Reordering the cases would give codes already stored to the
// wrong objects. Any index outside 0 to 5 lands on the tenant parameters.
quint64 &SyncVersions::slot(int index) {
	switch (index) {
	case 0: return publicVersion;
	case 1: return privateVersion;
	case 2: return gandorVersion;
	case 3: return friendsVersion;
	case 4: return groupsVersion;
	case 5: return channelsVersion;
	default: return globalParamsVersion;
	}
}

// Casting const away does no harm here: the other overload only picks a member, and the code is
// returned by value.
quint64 SyncVersions::slot(int index) const {
	return const_cast<SyncVersions*>(this)->slot(index);
}

// Loads the account's codes on first use and answers from memory afterwards; the result is never
// null. The dbVersion in memory is the number found at loading, and saveSyncVersions() does not
// change it.
SyncVersions *syncVersions(const QString &jid) {
	auto &records = cache();
	const auto found = records.find(jid);
	if (found != records.end()) {
		return &found.value();
	}
	SyncVersions record;
	// A number that was never stored reads as 0.
	record.dbVersion = Local::DB::getInfoValue(syncDbVersionKey(jid), false).toInt();
	if (record.dbVersion == kSyncDbVersion) {
		const auto bytes = Local::DB::getInfoValue(syncVersionKey(jid), false).toByteArray();
		if (!bytes.isEmpty()) {
			// Stream version and byte order have to match saveSyncVersions(). Seven codes of 8
			// bytes make 56 bytes; if fewer are there, the missing codes come out as 0, which asks
			// for those objects whole.
			QDataStream stream(bytes);
			stream.setVersion(QDataStream::Qt_5_6);
			stream.setByteOrder(QDataStream::BigEndian);
			for (int i = 0; i != 7; ++i) {
				quint64 code = 0;
				stream >> code;
				record.slot(i) = code;
			}
			// The assistant account and the tenant parameters are fetched whole once per run.
			record.gandorVersion = 0;
			record.globalParamsVersion = 0;
		}
	} else {
		// Codes saved under another layout number are dropped unread, and the record keeps its
		// initial codes.
		Local::DB::deleteInfoValue(syncVersionKey(jid));
	}
	// The pointer has to be to the hash's own copy, since the local record ends with this call.
	return &records.insert(jid, record).value();
}

// Writes the codes held in memory. If the account is not loaded yet, syncVersions() loads it
// first, so the stored codes are written back rather than blanks.
void saveSyncVersions(const QString &jid) {
	const auto record = syncVersions(jid);
	QByteArray bytes;
	{
		// The inner scope ends the stream before the bytes are handed to the database.
		QDataStream stream(&bytes, QIODevice::WriteOnly);
		stream.setVersion(QDataStream::Qt_5_6);
		stream.setByteOrder(QDataStream::BigEndian);
		for (int i = 0; i != 7; ++i) {
			stream << record->slot(i);
		}
	}
	Local::DB::putInfoValue(syncVersionKey(jid), bytes);
	// Without this number the next load would take the codes for another layout and delete them.
	Local::DB::putInfoValue(syncDbVersionKey(jid), kSyncDbVersion);
}

bool isSyncVersionsOutdated(const QString &jid) {
	return syncVersions(jid)->dbVersion != kSyncDbVersion;
}

// Drops the copy in memory only; what is stored stays, and the next syncVersions() reads it again.
// Pointers taken earlier for this jid are dead after this.
void forgetSyncVersionsOf(const QString &jid) {
	cache().remove(jid);
}

// Shared by the single-object syncs. The answer comes to onConfigSyncResult(), so true says
// nothing yet about the data having arrived.
bool XmppManager::sendObjectSync(int slot, quint64 version, const char *failureLog) {
	if (version == kAllVersions) {
		// The slot serves as index into the stored codes and as the object number in the request,
		// so the SyncSlot constants have to agree with SyncVersions::slot().
		version = syncVersions(accountJid())->slot(slot);
	}
	const auto request = protobuf::oneSyncRequest(version, slot);
	if (request.isEmpty()) {
		PEXI_LOG_ERROR(QString::fromLatin1(failureLog));
		return false;
	}
	// The 0 marks a single-object sync and allSyncWithVersion() passes 1; the reply handler tells
	// them apart by fullSync().
	const auto iq = new SyncConfigIQ(QString::fromLatin1(request), 0);
	return iqManager.iqRequest(iq, ownedHandler(this, &XmppManager::onConfigSyncResult), 30, 3);
}

bool XmppManager::syncPublicInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotPublicProfile, version, "syncPublicInfoWithVersion failed");
}

bool XmppManager::syncPrivateInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotPrivateSettings, version, "syncPrivateInfoWithVersion failed");
}

bool XmppManager::syncGandorInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotAssistant, version, "syncGandorInfoWithVersion failed");
}

bool XmppManager::syncFriendInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotFriends, version, "syncFriendInfoWithVersion failed");
}

bool XmppManager::syncGroupInfoWithVersion(const QString &, quint64 version) {
	return sendObjectSync(protobuf::SyncSlotRooms, version, "syncGroupInfoWithVersion failed");
}

bool XmppManager::syncChannelInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotChannels, version, "syncChannelInfoWithVersion failed");
}

bool XmppManager::syncGlobalParamWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotGlobalParams, version, "global param version error");
}

// Sends the seven stored codes in slot order, so one reply can bring the changes of several
// objects. Right after loading, the assistant's and the tenant parameters' codes are 0.
bool XmppManager::allSyncWithVersion() {
	const auto record = syncVersions(accountJid());
	protobuf::SyncVersionCodes codes;
	for (int i = 0; i != 7; ++i) {
		codes[i] = record->slot(i);
	}
	const auto request = protobuf::allSyncRequest(codes);
	if (request.isEmpty()) {
		PEXI_LOG_ERROR(QStringLiteral("allSyncWithVersion failed"));
		return false;
	}
	const auto iq = new SyncConfigIQ(QString::fromLatin1(request), 1);
	return iqManager.iqRequest(iq, ownedHandler(this, &XmppManager::onConfigSyncResult), 60, 3);
}

// With the codes at 0, the next friends, rooms and channels replies are taken as whole lists and
// replace what is held. The zeros are saved too, so this outlasts a restart.
void XmppManager::resetSyncVersions() {
	const auto jid = accountJid();
	const auto record = syncVersions(jid);
	for (int i = 0; i != 7; ++i) {
		record->slot(i) = 0;
	}
	saveSyncVersions(jid);
}

// The account is worked out now, so this has to run while self() and server() still name the
// account to be forgotten.
void XmppManager::forgetSyncVersions() {
	forgetSyncVersionsOf(accountJid());
}

// Passes on only a successful reply. After a failed request nothing is applied and allSyncFetched
// is not emitted, so a listener must not count on that signal alone.
void XmppManager::onConfigSyncResult(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<SyncConfigIQ*>(stanza);
	if (!iq) {
		return;
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_ERROR(QStringLiteral("config sync fetched %1 failed(%2)").arg(iq->id()).arg(int(result)));
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("config sync result."));
	applyConfigSync(iq->syncResult().toLatin1(), iq->fullSync() == 1);
}

// Each section is applied only if the reply has it, and its code is taken over after its changes.
// Friends and rooms come before the private settings on purpose: aliases, push states and focus
// lists land only on users and groups already held. A reply without a result or with an error code
// leaves before any store is touched.
void XmppManager::applyConfigSync(const QByteArray &payload, bool allSync) {
	const auto response = protobuf::allSyncResponseFrom(payload);
	if (!response.has_result()) {
		PEXI_LOG_INFO(QStringLiteral("config sync result. no result"));
		return;
	}
	if (response.result().return_code() != 0) {
		// An error reply never wipes what is stored.
		PEXI_LOG_ERROR(QStringLiteral("config sync result. return code %1").arg(response.result().return_code()));
		return;
	}
	const auto jid = accountJid();
	const auto me = self();
	auto record = syncVersions(jid);
	auto peers = peerData();

	if (response.has_friendssyncresponse()) {
		PEXI_LOG_INFO(QStringLiteral("config sync result. has_friendssyncresponse"));
		const auto &friends = response.friendssyncresponse();
		// A stored code of 0 means the reply is the complete list, otherwise it is a set of
		// changes. The stored code decides, not the version the request carried.
		const auto whole = record->friendsVersion == 0;
		// Copied before the list is emptied, to find below who is no longer in it.
		const auto before = peers->contacts();
		if (whole) {
			peers->setContacts(QStringList(), true);
		}
		// Listed in one go: one by one, each friend wrote and rescanned the whole list.
		QStringList listed;
		for (const auto &info : friends.addfriends()) {
			listed.append(text(info.username()));
		}
		for (const auto &info : friends.updatefriends()) {
			listed.append(text(info.username()));
		}
		// Listed before the profiles are applied and the signals sent, so a peersUserAdded
		// listener finds the friend among the contacts.
		peers->addContacts(listed, true);
		for (const auto &info : friends.addfriends()) {
			applyPublicProfile(info, true);
			if (const auto user = peers->user(text(info.username()))) {
				emit peersUserAdded(user);
			}
		}
		for (const auto &info : friends.updatefriends()) {
			applyPublicProfile(info, true);
		}
		// Deletions run after additions and updates, so an id named in both ends up removed.
		for (const auto &id : friends.deletefriends()) {
			peers->removeContact(text(id), true);
		}
		// With a, b and c held before and a reply listing a and b, c is the one passed to
		// removeContact(). The set keeps the lookup quick on long lists.
		if (whole) {
			const auto contacts = peers->contacts();
			const auto now = QSet<QString>(contacts.cbegin(), contacts.cend());
			for (const auto &id : before) {
				if (!now.contains(id)) {
					peers->removeContact(id, true);
				}
			}
		}
		record->friendsVersion = friends.versioncode();
	}

	if (response.has_mucroomsyncresponse()) {
		PEXI_LOG_INFO(QStringLiteral("config sync result. has_mucroomsyncresponse"));
		const auto &rooms = response.mucroomsyncresponse();
		const auto whole = record->groupsVersion == 0;
		const auto before = peers->groups();
		if (whole) {
			peers->setGroups(QStringList(), true);
		}
		// Serves added and updated rooms alike. A group can be held without being listed, as after
		// the list was emptied above; then it has to be added again, and a plain update signal
		// would not list it.
		const auto applyRoom = [&](const auto &info) {
			const auto name = text(info.mucroommname());
			if (const auto group = peers->group(name)) {
				group->parse(info);
				if (!peers->groups().contains(name)) {
					peers->addOrUpdateGroup(group, true);
				} else {
					emit peersGroupUpdated(group);
				}
			} else {
				Group fresh(name);
				fresh.parse(info);
				peers->addOrUpdateGroup(&fresh, true);
			}
		};
		for (const auto &info : rooms.addmucrooms()) {
			applyRoom(info);
		}
		for (const auto &info : rooms.updatemucrooms()) {
			applyRoom(info);
		}
		for (const auto &id : rooms.deletemucrooms()) {
			peers->removeGroup(text(id), true);
		}
		// These users get a record but are not put among the contacts. One held with saving off is
		// switched to saving and stored; one already saving is only parsed.
		for (const auto &info : rooms.syncmucstrangers()) {
			const auto name = text(info.username());
			if (const auto user = peers->user(name)) {
				user->parse(info);
				if (!user->saving()) {
					user->setSaving(true);
					user->save();
				}
			} else {
				User fresh(name);
				fresh.parse(info);
				peers->addOrUpdateUser(&fresh, false);
			}
		}
		if (whole) {
			const auto now = peers->groups();
			for (const auto &id : before) {
				if (!now.contains(id)) {
					peers->removeGroup(id, true);
				}
			}
		}
		record->groupsVersion = rooms.versioncode();
	}

	if (response.has_userpublicsyncresponse()) {
		PEXI_LOG_INFO(QStringLiteral("config sync result. has_userpublicsyncresponse"));
		const auto &info = response.userpublicsyncresponse();
		// Only the signed-in user's own profile is applied here.
		if (text(info.username()) == me) {
			applyPublicProfile(info, true);
			// The code moves only with an applied profile: a reply about another user leaves it,
			// and the own profile is asked for again from the old code.
			record->publicVersion = info.versioncode();
		}
	}

	if (response.has_userprivatesyncresponse()) {
		PEXI_LOG_INFO(QStringLiteral("config sync result. has_userprivatesyncresponse"));
		const auto &info = response.userprivatesyncresponse();
		// Without the empty check, a reply with no username would match while nobody is signed in.
		if (!me.isEmpty() && text(info.username()) == me) {
			auto settings = userSettings(selfJid(), false);
			// The own record the views read takes the switches; without one they are stored only.
			User temporary(me);
			const auto stored = peers->user(me);
			auto &own = stored ? *stored : temporary;
			// Here and below, a field the reply leaves out keeps its present value, so an absent
			// switch is not read as false.
			if (info.has_senddestroyreceipts()) settings->sendDestroyReceipts = info.senddestroyreceipts();
			if (info.has_sendrecvreadreceipts()) settings->sendRecvReadReceipts = info.sendrecvreadreceipts();
			if (info.has_showreceiptslabel()) settings->showReceiptsLabel = info.showreceiptslabel();
			if (info.has_securitymodeautoclose()) settings->securityModeAutoClose = info.securitymodeautoclose();
			if (info.has_applock()) settings->appLock = appLockValue(info.applock(), settings->appLock);
			if (info.has_phonesearch()) settings->phoneSearchable = info.phonesearch();
			if (info.has_pexiidsearch()) settings->pexiIdSearchable = info.pexiidsearch();
			if (info.has_pushsoundswitch()) own.setPushState(info.pushsoundswitch());
			if (info.has_secmodeswitchhidden()) settings->secModeSwitchHidden = info.secmodeswitchhidden();
			if (info.has_publicswitch()) {
				own.setPublicSwitch(info.publicswitch());
				settings->publicSwitch = info.publicswitch();
			}
			if (info.has_id_card()) settings->idCard = text(info.id_card());
			if (info.has_with_properties()) {
				const auto &with = info.with_properties();
				for (const auto &entry : with.pushstatus()) {
					// The push entries carry a jid, cut down to its user part here; aliases and
					// focus lists are looked up by the id as it comes. Entries for users or groups
					// not held are skipped.
					const auto id = userFromJid(text(entry.with_id()));
					if (isUserId(id)) {
						if (const auto user = peers->user(id)) user->setPushState(entry.value());
					} else if (isGroupRoomId(id)) {
						if (const auto group = peers->group(id)) group->setPushState(entry.value());
					}
				}
				for (const auto &entry : with.alias()) {
					if (const auto user = peers->user(text(entry.with_id()))) {
						user->setAlias(text(entry.value()));
					}
				}
				for (const auto &entry : with.focuslist()) {
					if (const auto group = peers->group(text(entry.with_id()))) {
						group->setFocusList(focusListFromJson(text(entry.value())));
					}
				}
			}
			if (info.has_delwithproperties()) {
				// A removed entry goes back to its default: push on, no alias, an empty focus
				// list. This runs after the entries above, so an id in both ends at the default.
				const auto &removed = info.delwithproperties();
				for (const auto &id : removed.delpushstatuswith()) {
					if (const auto user = peers->user(text(id))) user->setPushState(true);
				}
				for (const auto &id : removed.delaliaswith()) {
					if (const auto user = peers->user(text(id))) user->setAlias(QString());
				}
				for (const auto &id : removed.delfocuslistwith()) {
					if (const auto group = peers->group(text(id))) group->setFocusList(QStringList());
				}
			}
			saveUserSettings(selfJid());
			emit peersSelfUpdated();
			record->privateVersion = info.versioncode();
		}
	}

	if (response.has_pexigandorsyncresponse()) {
		PEXI_LOG_INFO(QStringLiteral("config sync result. has_pexigandorsyncresponse"));
		const auto &info = response.pexigandorsyncresponse();
		const auto name = text(info.username());
		if (!name.isEmpty()) {
			// The record replaces the one held, field by field: what it leaves out is emptied, and
			// an account without a sex is male.
			const auto stored = peers->user(name);
			User fresh(name);
			const auto assistant = stored ? stored : &fresh;
			// Read before setAvatarSrc() overwrites it, as updatePhoto() is given the former
			// source.
			const auto previousKey = assistant->avatarSrc();
			assistant->setGender(info.has_sex() ? User::Gender(protobuf::userGenderFrom(info.sex())) : User::Male);
			assistant->setNickname(text(info.nickname()));
			assistant->setRemark(text(info.remark()));
			assistant->setLocation(text(info.region()));
			assistant->setAvatarThumb(text(info.photo_thumb_url()));
			assistant->setAvatarSrc(text(info.photo_original_url()));
			assistant->updatePhoto(previousKey);
			peers->addContact(name, true);
			// A held record was changed in place and only needs the signal; a new one still has to
			// be put into the store.
			if (stored) {
				emit peersUserUpdated(stored);
			} else {
				peers->addOrUpdateUser(&fresh, true);
			}
			setCustomerServerName(name);
		}
		// Saved with the other codes, but zeroed whenever the record is loaded, so it counts only
		// while this record stays in memory.
		record->gandorVersion = info.versioncode();
	}

	if (response.has_channelssyncresponse()) {
		PEXI_LOG_INFO(QStringLiteral("config sync result. has_channelssyncresponse"));
		const auto &channels = response.channelssyncresponse();
		const auto whole = record->channelsVersion == 0;
		const auto before = peers->channels();
		if (whole) {
			peers->setSubscribedChannels(QStringList(), true);
		}
		for (const auto &info : channels.addchannels()) {
			const auto id = text(info.inner_id());
			if (const auto channel = peers->channel(id)) {
				channel->parse(info);
			} else {
				Channel fresh(id);
				fresh.parse(info);
				peers->addOrUpdateChannel(&fresh, true);
			}
			// The channel record is in the store before the subscription is added and announced,
			// so a listener can look it up by id.
			peers->addSubscribedChannel(id, true);
			emit peersSubscribedChannelsAdded(id);
		}
		for (const auto &id : channels.deletechannels()) {
			peers->removeSubscribedChannel(text(id), true);
			emit peersSubscribedChannelsRemoved(text(id));
		}
		// The list was already emptied above, so a channel the reply no longer names only has to
		// be announced as gone.
		if (whole) {
			const auto now = peers->channels();
			for (const auto &id : before) {
				if (!now.contains(id)) {
					emit peersSubscribedChannelsRemoved(id);
				}
			}
		}
		record->channelsVersion = channels.versioncode();
	}

	if (response.has_globalparamssyncresponse()) {
		const auto &params = response.globalparamssyncresponse();
		// This record is the server's and hides the sync record of the same name until the block
		// ends; the code below is therefore set through syncVersions(). Signals go out on a real
		// change only, so a repeated reply stays silent.
		const auto record = server();
		if (params.has_auto_add_friend() && params.auto_add_friend() != record->autoAddFriend) {
			record->autoAddFriend = params.auto_add_friend();
			emit serverParamAutoAddFriendChange(record->autoAddFriend);
		}
		if (params.has_forbidden_edit_user_basicinfo()
				&& params.forbidden_edit_user_basicinfo() != record->forbiddenEditUserBasicinfo) {
			record->forbiddenEditUserBasicinfo = params.forbidden_edit_user_basicinfo();
			emit serverForbiddenEditUserBasicinfoChange(record->forbiddenEditUserBasicinfo);
		}
		if (params.has_support_plain_mode() && params.support_plain_mode() != record->supportPlainMode) {
			record->supportPlainMode = params.support_plain_mode();
			// Only plain mode being switched off is announced; switching it on changes the record
			// without a signal.
			if (!record->supportPlainMode) {
				emit securityModeAllowed(true);
			}
		}
		if (params.has_support_group_watermark() && params.support_group_watermark() != record->supportGroupWatermark) {
			record->supportGroupWatermark = params.support_group_watermark();
			emit serverSupportGroupWaterMarkChange(record->supportGroupWatermark);
		}
		// A reply with no workspace part counts as switched off, while the name and banner held
		// before are kept.
		auto workspace = false;
		if (params.has_workspace()) {
			workspace = params.workspace().func_open();
			record->workspaceName = text(params.workspace().name());
			record->workspaceBannerUrl = text(params.workspace().banner_url());
		}
		if (workspace != record->functionInfo.workspaceEnabled) {
			record->functionInfo.workspaceEnabled = workspace;
			emit serverSupportWorkspaceChange(workspace);
		}
		syncVersions(jid)->globalParamsVersion = params.versioncode();
	}

	// Sent before the codes are saved, though those in memory are already the new ones.
	if (allSync) {
		emit allSyncFetched();
	}
	// Saved once, after the sections are applied. If the program ends before this, the old codes
	// are still stored and the next sync asks for the same changes again.
	saveSyncVersions(jid);
}

} // namespace Xmpp
