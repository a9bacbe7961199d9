// Configuration sync: the version codes of the signed-in account's synchronised objects, the all-sync
// and the per-object syncs, and the application of a reply to the stores, the settings and the
// server record; and the fetches of the contacts or groups again for messages of chats the store
// does not know.

#include "xmppconfigsync.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/types.h"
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
#include "xmppmessagestore.h"
#include "xmppiqprotobuf.h"
#include "xmppiqsession.h"
#include "xmppkeybundles.h"
#include "xmppfetch.h"
#include "xmppiquser.h"
#include "xmppslices.h"
#include "xmppusersettings.h"
#include "xmpputils.h"

#include <QDataStream>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <iterator>
#include <memory>
#include <type_traits>

namespace Xmpp {
namespace {

constexpr auto kAllVersions = ~quint64(0);

QHash<QString, SyncVersions> &cache() {
	static QHash<QString, SyncVersions> value;
	return value;
}

QString accountJid() {
	return accountDatabaseName();
}

QString text(const std::string &value) {
	return QString::fromUtf8(value.data(), int(value.size()));
}

int appLockValue(int type, int current) {
	switch (type) {
	case protobuf::HESPER_LOCK: return 2;
	case protobuf::PATTERN_LOCK: return 3;
	case protobuf::TOUCH_ID_LOCK: return 1;
	case protobuf::CLOSE_LOCK: return 0;
	}
	return current;
}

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

QString accountDatabaseName() {
	return self() + QLatin1Char('@') + server()->xmppDomain;
}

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

quint64 SyncVersions::slot(int index) const {
	return const_cast<SyncVersions*>(this)->slot(index);
}

SyncVersions *syncVersions(const QString &jid) {
	auto &records = cache();
	const auto found = records.find(jid);
	if (found != records.end()) {
		return &found.value();
	}
	SyncVersions record;
	record.dbVersion = Local::DB::getInfoValue(syncDbVersionKey(jid), false).toInt();
	if (record.dbVersion == kSyncDbVersion) {
		const auto bytes = Local::DB::getInfoValue(syncVersionKey(jid), false).toByteArray();
		if (!bytes.isEmpty()) {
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
		Local::DB::deleteInfoValue(syncVersionKey(jid));
	}
	return &records.insert(jid, record).value();
}

void saveSyncVersions(const QString &jid) {
	const auto record = syncVersions(jid);
	QByteArray bytes;
	{
		QDataStream stream(&bytes, QIODevice::WriteOnly);
		stream.setVersion(QDataStream::Qt_5_6);
		stream.setByteOrder(QDataStream::BigEndian);
		for (int i = 0; i != 7; ++i) {
			stream << record->slot(i);
		}
	}
	Local::DB::putInfoValue(syncVersionKey(jid), bytes);
	Local::DB::putInfoValue(syncDbVersionKey(jid), kSyncDbVersion);
}

bool isSyncVersionsOutdated(const QString &jid) {
	return syncVersions(jid)->dbVersion != kSyncDbVersion;
}

void forgetSyncVersionsOf(const QString &jid) {
	cache().remove(jid);
}

bool XmppConfigSync::sendObjectSync(int slot, quint64 version, const char *failureLog, int peerFetch) {
	if (version == kAllVersions) {
		version = syncVersions(accountJid())->slot(slot);
	}
	const auto request = protobuf::oneSyncRequest(version, slot);
	if (request.isEmpty()) {
		PEXI_LOG_ERROR(QString::fromLatin1(failureLog));
		return false;
	}
	const auto iq = new SyncConfigIQ(QString::fromLatin1(request), 0);
	const auto id = iq->id();
	if (!sendIq(iq, replyTo(this, &XmppConfigSync::onConfigSyncResult), 30, 3)) {
		return false;
	}
	if (peerFetch >= 0) {
		_peerFetches[peerFetch].requestId = id;
	}
	return true;
}

bool XmppConfigSync::syncPublicInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotPublicProfile, version, "syncPublicInfoWithVersion failed");
}

bool XmppConfigSync::syncPrivateInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotPrivateSettings, version, "syncPrivateInfoWithVersion failed");
}

bool XmppConfigSync::syncGandorInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotAssistant, version, "syncGandorInfoWithVersion failed");
}

bool XmppConfigSync::syncFriendInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotFriends, version, "syncFriendInfoWithVersion failed");
}

bool XmppConfigSync::syncGroupInfoWithVersion(const QString &, quint64 version) {
	return sendObjectSync(protobuf::SyncSlotRooms, version, "syncGroupInfoWithVersion failed");
}

bool XmppConfigSync::syncChannelInfoWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotChannels, version, "syncChannelInfoWithVersion failed");
}

bool XmppConfigSync::syncGlobalParamWithVersion(quint64 version) {
	return sendObjectSync(protobuf::SyncSlotGlobalParams, version, "global param version error");
}

bool XmppConfigSync::allSyncWithVersion() {
	const auto record = syncVersions(accountJid());
	// A repair may have dropped any peer of the lists whose versions say they are held: the whole
	// configuration is asked for again, and each list is replaced by what comes.
	const auto lost = Local::DB::infoRecordsLost();
	if (lost) {
		PEXI_LOG_WARN(QStringLiteral("records of the info database were lost in a repair: everything is synced again"));
		for (int i = 0; i != 7; ++i) {
			record->slot(i) = 0;
		}
	}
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
	const auto id = iq->id();
	if (!sendIq(iq, replyTo(this, &XmppConfigSync::onConfigSyncResult), 60, 3)) {
		return false;
	}
	_allSyncId = id;
	if (lost) {
		_lostRecordsSyncId = id;
		_botsAgain = true;
	}
	return true;
}

void XmppConfigSync::resetSyncVersions() {
	const auto jid = accountJid();
	const auto record = syncVersions(jid);
	for (int i = 0; i != 7; ++i) {
		record->slot(i) = 0;
	}
	saveSyncVersions(jid);
}

void XmppConfigSync::forgetSyncVersions() {
	forgetSyncVersionsOf(accountJid());
}

void XmppConfigSync::onConfigSyncResult(XmppResult result, SyncConfigIQ *iq) {
	if (!iq) {
		return;
	}
	const auto lost = !_lostRecordsSyncId.isEmpty() && iq->id() == _lostRecordsSyncId;
	if (lost) {
		_lostRecordsSyncId.clear();
	}
	auto peerFetch = -1;
	for (auto kind = 0; kind != 2; ++kind) {
		if (!_peerFetches[kind].requestId.isEmpty() && _peerFetches[kind].requestId == iq->id()) {
			peerFetch = kind;
		}
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_ERROR(QStringLiteral("config sync fetched %1 failed(%2)").arg(iq->id()).arg(int(result)));
		if (peerFetch >= 0) {
			peerFetchEnded(peerFetch, false);
		}
		if (iq->fullSync() == 1) {
			allSyncEnded(false);
		}
		_fetch.configSyncFailed(iq->fullSync() == 1);
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("config sync result."));
	applyConfigSync(iq->syncResult(), iq->fullSync() == 1, lost, peerFetch);
}

namespace {

// Members from which one room's record is work enough for a slice of its own.
constexpr int kLargeRoom = 1000;

// One reply of the configuration sync on its way into the stores, a slice at a time: the sections
// in their order, each one function, which says where it stopped (its step and the entry of that
// step) and picks up there. The new version codes are saved only after the last section, so that
// a client ended half-way asks for the same changes again at its next sync.
class ConfigSyncApply {
public:
	// Made on a worker thread: nothing of the session is read here.
	ConfigSyncApply(QPointer<XmppSessionEvents> events, XmppConfigSync *sync, XmppFetch *fetch,
		protobuf::AllSyncResponse response, bool allSync, bool lostRecords, int peerFetch)
	: _events(std::move(events))
	, _sync(sync)
	, _fetch(fetch)
	, _response(std::move(response))
	, _allSync(allSync)
	, _lostRecords(lostRecords)
	, _peerFetch(peerFetch) {
		// A large room's members are read here too, and their records sealed: for a hundred
		// thousand members each took a tenth of a second of the window's thread.
		// (A room's update lists changes to the members it has, read where they are.)
		for (const auto &info : _response.mucroomsyncresponse().addmucrooms()) {
			if (info.memberinfolist_size() >= kLargeRoom) {
				_readMembers.insert(text(info.mucroommname()), Group::readMembers(info, true));
			}
		}
	}

	// True once every section is applied, the codes saved and the end of an all-sync told.
	bool apply(const Slice &slice) {
		if (!_events) {
			return true;
		}
		if (!_started) {
			if (!start()) {
				if (_peerFetch >= 0) {
					_sync->peerFetchEnded(_peerFetch, false);
				}
				if (_allSync) {
					_sync->allSyncEnded(false);
				}
				_fetch->configSyncFailed(_allSync);
				return true;
			}
		} else if (self() != _self) {
			return true; // signed out meanwhile: nothing of it belongs to who is signed in now
		}
		while (_section != kSections) {
			if (!section(slice)) {
				return false;
			}
			++_section;
			_step = _index = 0;
			if (slice.over() && _section != kSections) {
				return false;
			}
		}
		if (_allSync) {
			emit _events->allSyncFetched();
		}
		saveSyncVersions(_jid);
		if (_lostRecords) {
			// Saved first: a kill in between asks for everything once more.
			Local::DB::infoRecordsFetched();
		}
		if (_peerFetch >= 0) {
			_sync->peerFetchEnded(_peerFetch, true);
		}
		if (_allSync) {
			_sync->allSyncEnded(true);
		}
		return true;
	}

	void dropRoomRead() {
		_readRoom.reset();
	}

private:
	static constexpr int kSections = 7;

	// The sections in the order they are applied.
	bool section(const Slice &slice) {
		switch (_section) {
		case 0: return friends(slice);
		case 1: return rooms(slice);
		case 2: return ownPublicProfile(slice);
		case 3: return privateSettings(slice);
		case 4: return assistant(slice);
		case 5: return channels(slice);
		default: return globalParams(slice);
		}
	}

	// Whether the reply is to be applied at all, for the account signed in when it comes up.
	bool start() {
		_started = true;
		if (!_response.has_result()) {
			PEXI_LOG_INFO(QStringLiteral("config sync result. no result"));
			return false;
		}
		if (_response.result().return_code() != 0) {
			// An error reply never wipes what is stored.
			PEXI_LOG_ERROR(QStringLiteral("config sync result. return code %1").arg(_response.result().return_code()));
			return false;
		}
		_jid = accountJid();
		_self = self();
		return true;
	}

	SyncVersions *versions() const {
		return syncVersions(_jid);
	}

	// The entries of the current step from where it stopped; false when the slice ended first.
	// Done, it moves on to the next step. An entry heavy on its own (a room of thousands of
	// members) starts a slice of its own instead of ending one. An apply that returns false is
	// called with the same entry again in the next slice.
	template <typename List, typename Apply, typename Heavy>
	bool each(const List &list, const Slice &slice, Apply &&apply, Heavy &&heavy) {
		auto first = true;
		while (_index < list.size()) {
			if (!first && heavy(list.Get(_index))) {
				return false;
			}
			if constexpr (std::is_same_v<decltype(apply(list.Get(_index))), bool>) {
				if (!apply(list.Get(_index))) {
					return false;
				}
				++_index;
			} else {
				apply(list.Get(_index++));
			}
			first = false;
			if (_index < list.size() && slice.over()) {
				return false;
			}
		}
		++_step;
		_index = 0;
		return true;
	}
	template <typename List, typename Apply>
	bool each(const List &list, const Slice &slice, Apply &&apply) {
		return each(list, slice, std::forward<Apply>(apply), [](const auto &) { return false; });
	}

	// The whole list replaced when nothing was held (code 0): what was held before and is no longer
	// listed goes, after the entries.
	void startWhole(quint64 held, QStringList before) {
		_whole = (held == 0);
		_before = std::move(before);
	}
	template <typename Remove>
	bool removeUnlisted(const QStringList &now, const Slice &slice, Remove &&remove) {
		if (!_whole) {
			++_step;
			return true;
		}
		if (_index == 0 && !_nowListing) {
			// The list as it is now, set up a slice at a time: 50 000 friends took the turn 30 ms.
			_nowList = now;
			_nowListing = true;
			_nowListed = 0;
			_now.reserve(_nowList.size());
		}
		while (_nowListed < _nowList.size()) {
			_now.insert(_nowList.at(_nowListed++));
			if (slice.over()) {
				return false;
			}
		}
		while (_index < _before.size()) {
			const auto &id = _before.at(_index++);
			if (!_now.contains(id)) {
				remove(id);
			}
			if (_index < _before.size() && slice.over()) {
				return false;
			}
		}
		// Freed on a worker, as large.
		QThreadPool::globalInstance()->start([set = std::move(_now)]() mutable {
			set = QSet<QString>();
		});
		_now = QSet<QString>();
		_nowList = QStringList();
		_nowListing = false;
		++_step;
		_index = 0;
		return true;
	}

	bool friends(const Slice &slice) {
		if (!_response.has_friendssyncresponse()) {
			return true;
		}
		const auto &friends = _response.friendssyncresponse();
		const auto peers = peerData();
		if (_step == 0) {
			PEXI_LOG_INFO(QStringLiteral("config sync result. has_friendssyncresponse"));
			startWhole(versions()->friendsVersion, peers->contacts());
			if (_whole) {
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
			peers->addContacts(listed, true);
			_step = 1;
			if (slice.over()) {
				return false;
			}
		}
		if (_step == 1 && !each(friends.addfriends(), slice, [&](const auto &info) {
			applyPublicProfile(info, true);
			if (const auto user = peers->user(text(info.username()))) {
				emit _events->peersUserAdded(user);
			}
		})) {
			return false;
		}
		if (_step == 2 && !each(friends.updatefriends(), slice, [&](const auto &info) {
			applyPublicProfile(info, true);
		})) {
			return false;
		}
		if (_step == 3 && !each(friends.deletefriends(), slice, [&](const auto &id) {
			peers->removeContact(text(id), true);
		})) {
			return false;
		}
		if (_step == 4 && !removeUnlisted(peers->contacts(), slice, [&](const QString &id) {
			peers->removeContact(id, true);
		})) {
			return false;
		}
		versions()->friendsVersion = friends.versioncode();
		return true;
	}

	bool rooms(const Slice &slice) {
		if (!_response.has_mucroomsyncresponse()) {
			return true;
		}
		const auto &rooms = _response.mucroomsyncresponse();
		const auto peers = peerData();
		if (_step == 0) {
			PEXI_LOG_INFO(QStringLiteral("config sync result. has_mucroomsyncresponse"));
			startWhole(versions()->groupsVersion, peers->groups());
			if (_whole) {
				peers->setGroups(QStringList(), true);
			}
			_step = 1;
		}
		const auto large = [](const auto &info) {
			return info.memberinfolist_size() >= kLargeRoom;
		};
		// A large room new to the store is read into its record in one slice and stored in the
		// next: the two at once held the window for some forty milliseconds.
		const auto applyRoom = [&](const auto &info) {
			const auto name = text(info.mucroommname());
			const auto members = _readMembers.constFind(name);
			const auto read = (members != _readMembers.cend()) ? &*members : nullptr;
			const auto parse = [&](Group *group) {
				if constexpr (std::is_same_v<std::decay_t<decltype(info)>, protobuf::MucRoomInfo>) {
					group->parse(info, read);
				} else {
					group->parse(info);
				}
			};
			const auto done = [&] {
				_readMembers.remove(name);
				return true;
			};
			if (const auto group = peers->group(name)) {
				// A record made since the room was read takes the reply as any held one does.
				_readRoom.reset();
				parse(group);
				if (!peers->groups().contains(name)) {
					peers->addOrUpdateGroup(group, true);
				} else {
					emit _events->peersGroupUpdated(group);
				}
				return done();
			}
			if (!_readRoom) {
				// Written once, by the store's own record: a new record written as well was read
				// back at once (a group of twenty thousand members twice over).
				_readRoom = std::make_unique<Group>(name);
				_readRoom->setSaving(false);
				parse(_readRoom.get());
				if (large(info)) {
					return false;
				}
			}
			const auto fresh = std::move(_readRoom);
			peers->addOrUpdateGroup(fresh.get(), true);
			return done();
		};
		if (_step == 1 && !each(rooms.addmucrooms(), slice, applyRoom, large)) {
			return false;
		}
		if (_step == 2 && !each(rooms.updatemucrooms(), slice, applyRoom, large)) {
			return false;
		}
		if (_step == 3 && !each(rooms.deletemucrooms(), slice, [&](const auto &id) {
			peers->removeGroup(text(id), true);
		})) {
			return false;
		}
		if (_step == 4 && !each(rooms.syncmucstrangers(), slice, [&](const auto &info) {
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
		})) {
			return false;
		}
		if (_step == 5 && !removeUnlisted(peers->groups(), slice, [&](const QString &id) {
			peers->removeGroup(id, true);
		})) {
			return false;
		}
		versions()->groupsVersion = rooms.versioncode();
		return true;
	}

	bool ownPublicProfile(const Slice &) {
		if (!_response.has_userpublicsyncresponse()) {
			return true;
		}
		PEXI_LOG_INFO(QStringLiteral("config sync result. has_userpublicsyncresponse"));
		const auto &info = _response.userpublicsyncresponse();
		// Only the signed-in user's own profile is applied here.
		if (text(info.username()) == _self) {
			applyPublicProfile(info, true);
			versions()->publicVersion = info.versioncode();
		}
		return true;
	}

	bool privateSettings(const Slice &) {
		if (!_response.has_userprivatesyncresponse()) {
			return true;
		}
		PEXI_LOG_INFO(QStringLiteral("config sync result. has_userprivatesyncresponse"));
		const auto &info = _response.userprivatesyncresponse();
		const auto &me = _self;
		if (me.isEmpty() || text(info.username()) != me) {
			return true;
		}
		const auto peers = peerData();
		auto settings = userSettings(selfJid(), false);
		// The own record the views read takes the switches; without one they are stored only.
		User temporary(me);
		const auto stored = peers->user(me);
		auto &own = stored ? *stored : temporary;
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
		emit _events->peersSelfUpdated();
		versions()->privateVersion = info.versioncode();
		return true;
	}

	bool assistant(const Slice &) {
		if (!_response.has_pexigandorsyncresponse()) {
			return true;
		}
		PEXI_LOG_INFO(QStringLiteral("config sync result. has_pexigandorsyncresponse"));
		const auto &info = _response.pexigandorsyncresponse();
		const auto name = text(info.username());
		if (!name.isEmpty()) {
			const auto peers = peerData();
			// The record replaces the one held, field by field: what it leaves out is emptied, and
			// an account without a sex is male.
			const auto stored = peers->user(name);
			User fresh(name);
			const auto assistant = stored ? stored : &fresh;
			const auto previousKey = assistant->avatarSrc();
			assistant->setGender(info.has_sex() ? User::Gender(protobuf::userGenderFrom(info.sex())) : User::Male);
			assistant->setNickname(text(info.nickname()));
			assistant->setRemark(text(info.remark()));
			assistant->setLocation(text(info.region()));
			assistant->setAvatarThumb(text(info.photo_thumb_url()));
			assistant->setAvatarSrc(text(info.photo_original_url()));
			assistant->updatePhoto(previousKey);
			peers->addContact(name, true);
			if (stored) {
				emit _events->peersUserUpdated(stored);
			} else {
				peers->addOrUpdateUser(&fresh, true);
			}
			setCustomerServerName(name);
		}
		versions()->gandorVersion = info.versioncode();
		return true;
	}

	bool channels(const Slice &slice) {
		if (!_response.has_channelssyncresponse()) {
			return true;
		}
		const auto &channels = _response.channelssyncresponse();
		const auto peers = peerData();
		if (_step == 0) {
			PEXI_LOG_INFO(QStringLiteral("config sync result. has_channelssyncresponse"));
			startWhole(versions()->channelsVersion, peers->channels());
			if (_whole) {
				peers->setSubscribedChannels(QStringList(), true);
			}
			_step = 1;
		}
		// The records a slice at a time; then the list in one pass and one write each way, and
		// each change told. Channel by channel, the whole list was rescanned and written for
		// every one.
		if (_step == 1 && !each(channels.addchannels(), slice, [&](const auto &info) {
			const auto id = text(info.inner_id());
			if (const auto channel = peers->channel(id)) {
				channel->parse(info);
			} else {
				Channel fresh(id);
				fresh.parse(info);
				peers->addOrUpdateChannel(&fresh, true);
			}
		})) {
			return false;
		}
		if (_step == 2) {
			QStringList added;
			added.reserve(channels.addchannels_size());
			for (const auto &info : channels.addchannels()) {
				added.append(text(info.inner_id()));
			}
			peers->addSubscribedChannels(added, true);
			QStringList deleted;
			deleted.reserve(channels.deletechannels_size());
			for (const auto &id : channels.deletechannels()) {
				deleted.append(text(id));
			}
			peers->removeSubscribedChannels(deleted, true);
			_step = 3;
		}
		if (_step == 3 && !each(channels.addchannels(), slice, [&](const auto &info) {
			emit _events->peersSubscribedChannelsAdded(text(info.inner_id()));
		})) {
			return false;
		}
		if (_step == 4 && !each(channels.deletechannels(), slice, [&](const auto &id) {
			emit _events->peersSubscribedChannelsRemoved(text(id));
		})) {
			return false;
		}
		// The channel records stay in the store.
		if (_step == 5 && !removeUnlisted(peers->channels(), slice, [&](const QString &id) {
			emit _events->peersSubscribedChannelsRemoved(id);
		})) {
			return false;
		}
		versions()->channelsVersion = channels.versioncode();
		return true;
	}

	bool globalParams(const Slice &) {
		if (!_response.has_globalparamssyncresponse()) {
			return true;
		}
		const auto &params = _response.globalparamssyncresponse();
		const auto record = server();
		if (params.has_auto_add_friend() && params.auto_add_friend() != record->autoAddFriend) {
			record->autoAddFriend = params.auto_add_friend();
			emit _events->serverParamAutoAddFriendChange(record->autoAddFriend);
		}
		if (params.has_forbidden_edit_user_basicinfo()
				&& params.forbidden_edit_user_basicinfo() != record->forbiddenEditUserBasicinfo) {
			record->forbiddenEditUserBasicinfo = params.forbidden_edit_user_basicinfo();
			emit _events->serverForbiddenEditUserBasicinfoChange(record->forbiddenEditUserBasicinfo);
		}
		if (params.has_support_plain_mode() && params.support_plain_mode() != record->supportPlainMode) {
			record->supportPlainMode = params.support_plain_mode();
			if (!record->supportPlainMode) {
				emit _events->securityModeAllowed(true);
			}
		}
		if (params.has_support_group_watermark() && params.support_group_watermark() != record->supportGroupWatermark) {
			record->supportGroupWatermark = params.support_group_watermark();
			emit _events->serverSupportGroupWaterMarkChange(record->supportGroupWatermark);
		}
		auto workspace = false;
		if (params.has_workspace()) {
			workspace = params.workspace().func_open();
			record->workspaceName = text(params.workspace().name());
			record->workspaceBannerUrl = text(params.workspace().banner_url());
		}
		if (workspace != record->functionInfo.workspaceEnabled) {
			record->functionInfo.workspaceEnabled = workspace;
			emit _events->serverSupportWorkspaceChange(workspace);
		}
		versions()->globalParamsVersion = params.versioncode();
		return true;
	}

	// The session, gone with its parts.
	QPointer<XmppSessionEvents> _events;
	XmppConfigSync *_sync = nullptr;
	XmppFetch *_fetch = nullptr;
	const protobuf::AllSyncResponse _response;
	const bool _allSync = false;
	const bool _lostRecords = false;
	const int _peerFetch = -1;
	bool _started = false;
	QString _jid;
	QString _self;
	int _section = 0;
	int _step = 0;
	int _index = 0;
	bool _whole = false;
	QStringList _before;
	QSet<QString> _now;
	QStringList _nowList; // what _now is made of, as it was when the removal began
	int _nowListed = 0;
	bool _nowListing = false;
	std::unique_ptr<Group> _readRoom; // a large room read, stored in the next slice
	QHash<QString, Group::Members> _readMembers; // of the large rooms, read with the reply
};

} // namespace

void XmppConfigSync::applyConfigSync(const QString &payload, bool allSync, bool lostRecords, int peerFetch) {
	// Decoded and parsed on a worker thread: five thousand friends and a group of twenty thousand
	// members are megabytes of text. The reply keeps its place among the others meanwhile.
	const QPointer<XmppSessionEvents> events(&this->events());
	const auto catchUp = &_fetch;
	replySlices().addRead<std::shared_ptr<ConfigSyncApply>>([events, this, catchUp, payload, allSync, lostRecords,
			peerFetch] {
		return std::make_shared<ConfigSyncApply>(events, this, catchUp, protobuf::allSyncResponseFrom(payload.toLatin1()),
			allSync, lostRecords, peerFetch);
	}, [](std::shared_ptr<ConfigSyncApply> &job, const Slice &slice) {
		if (!job->apply(slice)) {
			return false;
		}
		// The reply is freed on a worker: a room of the window's thread is not.
		job->dropRoomRead();
		return true;
	});
}

// The peer fetches of chats the store does not know.

int XmppConfigSync::unknownPeerKind(const Message *m) const {
	const auto with = m->with();
	if (with.isEmpty() || with == self() || with == customerServerName() || isCustomerService(with)
		|| isCustomerService(m->src())) {
		return -1;
	}
	if (m->chatType() == Message::SingleChat) {
		return (isUserPeerName(with) && !peerData()->isContact(with)) ? FetchContacts : -1;
	} else if (m->chatType() == Message::GroupChat) {
		return (isGroupPeerName(with) && !peerData()->isJoinedGroup(with)) ? FetchGroups : -1;
	}
	return -1;
}

void XmppConfigSync::fetchUnknownPeer(int kind, const PeerName &peer) {
	auto &fetch = _peerFetches[kind];
	if (fetch.waiting.contains(peer)) {
		return;
	}
	fetch.waiting.insert(peer);
	// One fetch for all the chats that come meanwhile; the sign-in's sync of everything answers
	// for them too.
	if (!fetch.requestId.isEmpty() || !_allSyncId.isEmpty() || fetch.due) {
		return;
	}
	// Senders that come one after the other wait a little and share a fetch: each of ten thousand
	// unknown ones fetching for itself would be ten thousand requests.
	constexpr quint64 kGapMs = 2000;
	const auto now = getms(true);
	if (fetch.endedMs && now < fetch.endedMs + kGapMs) {
		fetch.due = true;
		QTimer::singleShot(int(fetch.endedMs + kGapMs - now), this, [this, kind] {
			_peerFetches[kind].due = false;
			if (!_peerFetches[kind].waiting.isEmpty()) {
				startPeerFetch(kind);
			}
		});
		return;
	}
	startPeerFetch(kind);
}

void XmppConfigSync::startPeerFetch(int kind) {
	auto &fetch = _peerFetches[kind];
	if (!fetch.requestId.isEmpty() || !_allSyncId.isEmpty()) {
		return;
	}
	// The first time the whole list (what is held may have lost them with no repair seen), then
	// what changed since the held version (a contact or group added on another device).
	const auto whole = !fetch.wholeAsked;
	fetch.wholeAsked = true;
	const auto version = whole ? quint64(0) : ~quint64(0);
	PEXI_LOG_WARN(QStringLiteral("messages of %1 chats the store does not know (%2 first): the %3 fetched%4")
		.arg(fetch.waiting.size()).arg(*fetch.waiting.cbegin())
		.arg(kind == FetchContacts ? QStringLiteral("contacts") : QStringLiteral("groups"))
		.arg(whole ? QStringLiteral(" whole") : QString()));
	const auto sent = (kind == FetchContacts)
		? sendObjectSync(protobuf::SyncSlotFriends, version, "fetch of the contacts failed", kind)
		: sendObjectSync(protobuf::SyncSlotRooms, version, "fetch of the groups failed", kind);
	if (!sent) {
		fetch.waiting.clear(); // their next messages try again; the pulls stay parked
	}
}

void XmppConfigSync::peerFetchEnded(int kind, bool fetched) {
	if (kind < 0 || kind >= int(std::size(_peerFetches))) {
		return;
	}
	auto &fetch = _peerFetches[kind];
	fetch.requestId.clear();
	fetch.endedMs = getms(true);
	const auto waiting = std::exchange(fetch.waiting, {});
	for (const auto &peer : waiting) {
		const auto known = (kind == FetchContacts) ? peerData()->isContact(peer) : peerData()->isJoinedGroup(peer);
		if (known) {
			PEXI_LOG_INFO(QStringLiteral("chat %1 known again, its messages are pulled").arg(peer));
			if (_keys.hasPeerE2EKeys(peer)) {
				_fetch.onPeerBundleKeysQueried(true, peer);
			} else {
				_keys.queryPeerE2EKeys(peer);
			}
		} else if (fetched) {
			PEXI_LOG_WARN(QStringLiteral("messages of %1 refused: no chat of the account").arg(peer));
			_peersNotFound.insert(peer);
			qDeleteAll(_keys.takeDeferredRequests(peer));
		}
		// Not fetched: the pulls stay parked, and the chat's next message fetches again.
	}
}

void XmppConfigSync::allSyncEnded(bool applied) {
	_allSyncId.clear();
	for (auto kind = 0; kind != int(std::size(_peerFetches)); ++kind) {
		if (_peerFetches[kind].requestId.isEmpty() && !_peerFetches[kind].waiting.isEmpty()) {
			peerFetchEnded(kind, applied);
		}
	}
}

void XmppConfigSync::forgetPeerFetches() {
	for (auto &fetch : _peerFetches) {
		fetch = PeerFetch();
	}
	_peersNotFound.clear();
	_lostRecordsSyncId.clear();
	_allSyncId.clear();
	_botsAgain = false;
}

XmppConfigSync::XmppConfigSync(XmppSessionEvents &events, RequestFrame &frame, XmppFetch &fetch,
		XmppKeyBundles &keys)
: XmppSessionPart(events, frame)
, _fetch(fetch)
, _keys(keys) {
}

} // namespace Xmpp
