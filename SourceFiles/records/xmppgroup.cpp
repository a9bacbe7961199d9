#include "xmppgroup.h"

#include "core/constants.h"
#include "pexichat.pb.h"
#include "pinyin.h"
#include "protobuf/channelpayloads.h"
#include "protobuf/payloadcodec.h"
#include "smkeysstore.h"
#include "storage/localdb.h"
#include "core/session_identity.h"
#include "xmpppeerfields.h"
#include "xmpppeers.h"
#include "xmppuser.h"
#include "xmpputils.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QSet>

namespace Xmpp {
namespace {

// Edge of one member tile, in units of 3 pixels, by the row of the tile table.
constexpr int kTileEdges[4] = { 22, 20, 18, 16 };
constexpr int kMembersPhotoSize = 150;
constexpr int kMaxPhotoMembers = 5;

QString fromUtf8(const std::string &text) {
	return QString::fromUtf8(text.data(), int(text.size()));
}

QByteArray bytesOf(const std::string &bytes) {
	return QByteArray(bytes.data(), int(bytes.size()));
}

QString emptyText() {
	return QString(QLatin1String(""));
}

// A JSON value as text: a string as it is, anything else (or nothing) as the empty text.
QString jsonText(const QJsonValue &value) {
	return value.isString() ? value.toString() : emptyText();
}

// The part of a group id before the first "_" (the whole id without one).
QString creatorOf(const QString &groupId) {
	return groupId.section('_', 0, 0);
}

// The part after "_" when the id has exactly two parts, else empty.
QString creationStampOf(const QString &groupId) {
	const QStringList parts = groupId.split('_');
	return parts.size() == 2 ? parts.at(1) : emptyText();
}

} // namespace

const QPoint Group::membersPhotoTiles[4][5] = {
	{ QPoint(6, 6), QPoint(22, 22), QPoint(0, 0), QPoint(0, 0), QPoint(0, 0) },
	{ QPoint(15, 2), QPoint(4, 22), QPoint(26, 22), QPoint(0, 0), QPoint(0, 0) },
	{ QPoint(6, 6), QPoint(6, 26), QPoint(26, 6), QPoint(26, 26), QPoint(2, 2) },
	{ QPoint(2, 12), QPoint(8, 29), QPoint(17, 2), QPoint(26, 29), QPoint(32, 12) },
};

Group::Group(const QString &id) : Peer(id, new PeerLink(id), kGroupPropertyKeyFormat) {
}

void Group::setNickname(const QString &nickname) {
	if (setTransliterated(_nickname, _nickNameChars, "nickname", nickname)) {
		setPinyinName(displayName());
	}
}

void Group::setNews(const QString &news) {
	setTransliterated(_news, _newsChars, "news", news);
}

void Group::setPinyinName(const QString &text) {
	updatePinyinName(text, _displayNameChars);
}

void Group::setCreateTime(const QString &createTime) {
	assign(_createTime, "createTime", createTime);
}

void Group::setCreator(const QString &creator) {
	assign(_creator, "creator", creator);
}

void Group::setOwner(const QString &owner) {
	searchedFieldChanged();
	assign(_owner, "owner", owner);
}

void Group::setSecurity(bool security) {
	assign(_security, "security", security);
}

void Group::setAvatar(const QString &key) {
	assign(_avatar, "avatar", key);
}

void Group::setMembers(const QStringList &members) {
	bool changed = false;
	if (!autoSave || !_avatar.isEmpty()) {
		// Nothing to tell: the photo is redrawn only for a record that saves, without a picture.
	} else if (_members.isEmpty()) {
		changed = !members.isEmpty();
	} else {
		// The member photo changes with the member set: the order does not count, nor does an id
		// repeated in the new list; an id repeated in the current one does. A set, not the list:
		// a group of a hundred thousand members is compared in one pass.
		QSet<QString> rest(members.cbegin(), members.cend());
		for (const QString &id : qAsConst(_members)) {
			if (!rest.remove(id)) {
				changed = true;
				break;
			}
		}
		changed = changed || !rest.isEmpty();
	}
	_members = members;
	if (autoSave) {
		persist("members", members);
		if (changed) {
			resetPhoto();
			updatePhoto(_avatar);
		}
	}
}

void Group::setFocusList(const QStringList &list) {
	assign(_focusList, "focusList", list);
}

void Group::setMemberNicks(const QVariantMap &nicks) {
	assign(_memberNicks, "memberNicks", nicks);
	QMutexLocker lock(&_memberNickCharsLock);
	_memberNickCharsKnown = false;
	_memberNickChars.clear();
}

QVariantMap Group::memberNickChars() const {
	QMutexLocker lock(&_memberNickCharsLock);
	if (!_memberNickCharsKnown) {
		for (auto i = _memberNicks.cbegin(); i != _memberNicks.cend(); ++i) {
			const QString text = i.value().toString();
			const QString pinyin = Pinyin::toPinyin(text);
			_memberNickChars.insert(i.key(), (pinyin.isEmpty() ? text : pinyin).toLower());
		}
		_memberNickCharsKnown = true;
	}
	return _memberNickChars;
}

QString Group::memberNickCharsOf(const QString &userId) const {
	return memberNickChars().value(userId).toString();
}

void Group::setVoiceState(bool value) {
	assign(_voiceState, "voiceState", value);
}

void Group::setForbiddenState(bool value) {
	assign(_forbiddenState, "forbiddenState", value);
}

void Group::setPexiIdSearchable(bool value) {
	assign(_pexiIdSearchable, "pexiIdSearchable", value);
}

void Group::setLastAttention(const QString &uniqueId) {
	assign(_lastAttention, "lastAttention", uniqueId);
}

void Group::setLastAT(const QString &uniqueId) {
	assign(_lastAT, "lastAT", uniqueId);
}

void Group::setMemberLastMessages(const QVariantMap &map) {
	assign(_memberLastMessages, "memberLastMessages", map);
}

QString Group::memberLastMessage(const QString &userId) const {
	return _memberLastMessages.value(userId).toString();
}

void Group::setMemberLastMessage(const QString &userId, const QString &uniqueId) {
	_memberLastMessages.insert(userId, uniqueId);
	persist("memberLastMessages", _memberLastMessages);
}

void Group::setScreenshotPunish(Switch value) {
	_screenshotPunish = value;
	persist("screenshotPunish", int(value));
}

void Group::setGroupPublicSwitchState(bool value) {
	assign(_groupPublicSwitchState, "groupPublicSwitchState", value);
}

void Group::setMemberSendTopMessage(bool value) {
	assign(_memberSendTopMessage, "memberSendTopMessage", value);
}

void Group::setAutoRequestAgree(bool value) {
	assign(_autoRequestAgree, "autoRequestAgree", value);
}

void Group::setGroupManagers(const QVariantMap &managers) {
	assign(_groupManagers, "groupManagers", managers);
}

void Group::setLastReply(const QString &uniqueId) {
	assign(_lastReply, "lastReply", uniqueId);
}

void Group::setRemoteDestroy(bool value) {
	assign(_remoteDestroy, "remoteDestroy", value);
}

void Group::setKeyBundle(const QByteArray &bundle) {
	const QByteArray old = _keyBundle;
	assign(_keyBundle, "keyBundle", bundle);
	if (bundle == old) {
		return;
	}
	// Whatever parsed is handed over: a missing key reads as empty bytes.
	const auto keys = protobuf::KeyBundle::e2eKeysPrivateBundleFrom(bundle);
	auto &store = SMKeysStore::instance();
	store.setIdentityKey(_name, bytesOf(keys.identitykey().privatekey()), bytesOf(keys.identitykey().publickey()));
	store.setSignedKey(_name, bytesOf(keys.signedkey().privatekey()), bytesOf(keys.signedkey().publickey()));
	for (int i = 0; i != keys.onetimeprekeys_size(); ++i) {
		const auto &oneTime = keys.onetimeprekeys(i);
		store.setOneTimeKey(_name, i, bytesOf(oneTime.privatekey()), bytesOf(oneTime.publickey()));
	}
}

void Group::setMemberHide(bool value) {
	assign(_memberHide, "memberHide", value);
}

bool Group::memberPhotoHidden() const {
	const QString me = self();
	return _memberHide && _owner != me && !_groupManagers.contains(me);
}

void Group::updatePhoto(const QString &previousKey) {
	bool replaced = false;
	const auto ownPicture = [&] {
		// The own or default picture is final: it never turns into a member picture later.
		_photoComplete = true;
		return _avatar.isEmpty() ? defaultGroupAvatar() : cloudPeerImage(_name, _avatar);
	};
	if (memberPhotoHidden()) {
		if (_photo->isNull() || previousKey != _avatar) {
			_photo = ownPicture();
			replaced = true;
		}
	} else {
		if (previousKey != _avatar) {
			_photo = _avatar.isEmpty() ? buildMembersPhoto() : ownPicture();
			replaced = true;
		}
		if (_photo->isNull()) {
			if (!_avatar.isEmpty()) {
				_photo = ownPicture();
				replaced = true;
			} else if (const auto built = buildMembersPhoto(); !built->isNull()) {
				_photo = built;
				replaced = true;
			}
		} else if (!_photoComplete && _avatar.isEmpty()) {
			if (const auto built = buildMembersPhoto(); !built->isNull()) {
				_photo = built;
				replaced = true;
			}
		}
	}
	if (replaced) {
		notifyPhotoChanged();
	}
}

PeerImagePtr Group::buildMembersPhoto() {
	if (_members.isEmpty()) {
		return defaultGroupAvatar();
	}
	if (_members.size() == 1) {
		_photoComplete = true;
		User *user = peerData()->user(_members.front());
		return user ? user->photo() : defaultGroupAvatar();
	}
	const int count = qMin(int(_members.size()), kMaxPhotoMembers);
	QStringList difference = _photoPeers;
	_photoPeers.clear();
	int loaded = 0;
	QVector<PeerImagePtr> photos(count);
	for (int k = 0; k != count; ++k) {
		const QString &id = _members.at(k);
		User *user = peerData()->user(id);
		if (!user) {
			continue;
		}
		photos[k] = user->photo();
		if (!photos[k]->isLoaded()) {
			photos[k]->load();
		}
		if (photos[k]->isLoaded()) {
			++loaded;
			_photoPeers.append(id);
			if (difference.contains(id)) {
				difference.removeAll(id);
			} else {
				difference.append(id);
			}
		}
	}
	if (difference.isEmpty()) {
		return blankPeerImage();
	}
	QImage image(kMembersPhotoSize, kMembersPhotoSize, QImage::Format_ARGB32);
	image.fill(0);
	{
		QPainter p(&image);
		const int row = count - 2;
		const int edge = kTileEdges[row] * 3;
		for (int k = 0; k != count; ++k) {
			const PeerImagePtr photo = photos[k] ? photos[k] : defaultUserAvatar(0);
			const QPoint tile = membersPhotoTiles[row][k];
			p.drawImage(QPoint(tile.x() * 3, tile.y() * 3), photo->circleImage(edge, edge));
		}
	}
	_photoComplete = (loaded == count);
	return PeerImagePtr(new LocalPeerImage(image, "PNG"));
}

bool Group::parse(Group *other) {
	if (!other) {
		return true;
	}
	const QString previousKey = _avatar;
	if (!other->pexiId().isEmpty()) {
		setPexiId(other->pexiId());
	}
	if (!other->nickname().isEmpty()) {
		setNickname(other->nickname());
	}
	if (!other->createTime().isEmpty()) {
		setCreateTime(other->createTime());
	}
	if (!other->creator().isEmpty()) {
		setCreator(other->creator());
	}
	if (!other->owner().isEmpty()) {
		setOwner(other->owner());
	}
	setSecurity(other->security());
	if (!other->avatar().isEmpty()) {
		setAvatar(other->avatar());
	}
	setNews(other->news());
	setMembers(other->members());
	setMemberNicks(other->memberNicks());
	setPushState(other->pushState());
	setVoiceState(other->voiceState());
	setForbiddenState(other->forbiddenState());
	setPexiIdSearchable(other->pexiIdSearchable());
	setScreenshotPunish(Switch(other->screenshotPunish()));
	setRemoteDestroy(other->remoteDestroy());
	if (!other->lastMessage().isEmpty()) {
		setLastMessage(other->lastMessage());
	}
	if (!other->firstUnreadMessage().isEmpty()) {
		setFirstUnreadMessage(other->firstUnreadMessage());
	}
	if (!other->lastAttention().isEmpty()) {
		setLastAttention(other->lastAttention());
	}
	if (!other->lastAT().isEmpty()) {
		setLastAT(other->lastAT());
	}
	setMemberLastMessages(other->memberLastMessages());
	setGroupPublicSwitchState(other->groupPublicSwitchState());
	setMemberSendTopMessage(other->memberSendTopMessage());
	setGroupManagers(other->groupManagers());
	setAutoRequestAgree(other->autoRequestAgree());
	const bool hideWas = _memberHide;
	setMemberHide(other->memberHide());
	const bool hideChanged = (_memberHide != hideWas);
	if (hideChanged) {
		resetPhoto();
	}
	updatePhoto(hideChanged ? QString() : previousKey);
	if (other->firstSeqNo() > 0) {
		setFirstSeqNo(other->firstSeqNo());
	}
	// The room's keys come with the room's record: a copy without them left the stored group
	// with the keys only where a parsed copy had written them on its own.
	if (!other->keyBundle().isEmpty()) {
		setKeyBundle(other->keyBundle());
	}
	return true;
}

bool Group::parse(const QJsonObject &room) {
	const QString previousKey = _avatar;
	setName(userFromJid(jsonText(room.value(kGroupKeyJid))));
	setOwner(jsonText(room.value(kGroupKeyOwner)));
	setCreator(creatorOf(_name));
	setCreateTime(creationStampOf(_name));
	setPexiId(jsonText(room.value(kGroupKeyPexiId)));
	setPexiIdSearchable(jsonText(room.value(kGroupKeyPexiIdSearchSwitch)) == kSwitchOn);
	setNickname(jsonText(room.value(kGroupKeySubject)));
	setPushState(jsonText(room.value(kGroupKeyPushStatus)) == kSwitchOpen);
	setScreenshotPunish(switchEnumByString(jsonText(room.value(kGroupKeyScreenshotPunish))));
	setRemoteDestroy(jsonText(room.value(kGroupKeyRemoteDestroySwitch)) == kSwitchOn);

	const QJsonDocument descriptionDocument
		= QJsonDocument::fromJson(jsonText(room.value(QStringLiteral("description"))).toUtf8());
	const QJsonObject description = descriptionDocument.isObject() ? descriptionDocument.object() : QJsonObject();
	setVoiceState(jsonText(description.value(kGroupKeyOnlyAudio)) == kSwitchTrue);
	setForbiddenState(jsonText(description.value(kGroupKeyOnlyOwnerVoice)) == kSwitchTrue);
	setSecurity(jsonText(description.value(kGroupKeySecurity)) == kGroupKeySecurityGroup);
	setNews(jsonText(description.value(kGroupKeyNews)));
	setAvatar(jsonText(description.value(kGroupKeyAvatarUrl)));
	setGroupPublicSwitchState(jsonText(room.value(kGroupKeyIsPublic)) == kSwitchOn);

	QStringList members;
	for (const QJsonValue &member : room.value(kGroupKeyMemList).toArray()) {
		members.append(userFromJid(jsonText(member)));
	}
	QVariantMap nicks;
	const QJsonDocument nicksDocument = QJsonDocument::fromJson(jsonText(room.value(kGroupKeyMemberInfoList)).toUtf8());
	if (nicksDocument.isArray()) {
		for (const QJsonValue &entry : nicksDocument.array()) {
			const QJsonObject member = entry.toObject();
			nicks.insert(jsonText(member.value(kGroupKeyUsername)), jsonText(member.value(kGroupKeyNickname)));
		}
	}
	setMembers(members);
	setMemberNicks(nicks);

	QVariantMap managers;
	for (const QJsonValue &manager : room.value(kGroupKeyManagerList).toArray()) {
		const QString id = userFromJid(jsonText(manager));
		managers.insert(id, id);
	}
	setGroupManagers(managers);
	updatePhoto(previousKey);
	return true;
}

Group::Members Group::readMembers(const protobuf::MucRoomInfo &info, bool sealAhead) {
	Members result;
	result.listed = info.memberinfolist_size() > 0;
	for (const auto &member : info.memberinfolist()) {
		if (!member.has_username()) {
			continue;
		}
		const QString id = fromUtf8(member.username());
		result.ids.append(id);
		result.nicks.insert(id, member.has_nickname() ? fromUtf8(member.nickname()) : emptyText());
	}
	if (sealAhead && !result.ids.isEmpty()) {
		Local::DB::offerSealed(Local::DB::sealAhead(result.ids));
		Local::DB::offerSealed(Local::DB::sealAhead(result.nicks));
	}
	return result;
}

bool Group::parse(const protobuf::MucRoomInfo &info, const Members *read) {
	const QString previousKey = _avatar;
	if (info.has_mucroommname()) {
		setName(fromUtf8(info.mucroommname()));
	}
	if (info.has_owner()) {
		setOwner(fromUtf8(info.owner()));
	}
	setCreator(creatorOf(_name));
	setCreateTime(creationStampOf(_name));
	if (info.has_pexiid()) {
		setPexiId(fromUtf8(info.pexiid()));
	}
	if (info.has_pexiidsearch()) {
		setPexiIdSearchable(info.pexiidsearch());
	}
	if (info.has_subject()) {
		setNickname(fromUtf8(info.subject()));
	}
	if (info.has_screenshot_punish()) {
		setScreenshotPunish(switchEnumByBoolean(info.screenshot_punish()));
	}
	if (info.has_only_audio()) {
		setVoiceState(info.only_audio());
	}
	if (info.has_only_owner_voice()) {
		setForbiddenState(info.only_owner_voice());
	}
	if (info.has_security()) {
		setSecurity(info.security());
	}
	if (info.has_news()) {
		setNews(fromUtf8(info.news()));
	}
	if (info.has_avatarurl()) {
		setAvatar(fromUtf8(info.avatarurl()));
	}
	if (info.has_ispublic()) {
		setGroupPublicSwitchState(info.ispublic());
	}
	if (info.has_membersendtopmessage()) {
		setMemberSendTopMessage(info.membersendtopmessage());
	}
	if (info.has_autorequestagree()) {
		setAutoRequestAgree(info.autorequestagree());
	}
	if (info.has_remotedestroyallowed()) {
		setRemoteDestroy(info.remotedestroyallowed());
	}
	const bool hideWas = _memberHide;
	if (info.has_memberhide()) {
		setMemberHide(info.memberhide());
	}
	const auto members = read ? *read : readMembers(info, false);
	if (members.listed) {
		setMembers(members.ids.isEmpty() ? QStringList{ _owner } : members.ids);
		setMemberNicks(members.nicks);
	}
	if (info.has_emptymucroommanagers() && info.emptymucroommanagers()) {
		setGroupManagers(QVariantMap()); // stored, so the managers stay gone after a restart
	} else if (info.mucroommanagers_size() > 0) {
		QVariantMap managers;
		for (const auto &manager : info.mucroommanagers()) {
			managers.insert(fromUtf8(manager), fromUtf8(manager));
		}
		setGroupManagers(managers);
	}
	const bool hideChanged = (_memberHide != hideWas);
	if (hideChanged) {
		resetPhoto();
	}
	updatePhoto(hideChanged ? QString() : previousKey);
	if (info.has_privatekeybundle()) {
		setKeyBundle(protobuf::serializeToBase64(info.privatekeybundle()));
	}
	return true;
}

bool Group::parse(const protobuf::MucRoomUpdateInfo &info) {
	if (info.has_owner()) {
		setOwner(fromUtf8(info.owner()));
	}
	if (info.has_subject()) {
		setNickname(fromUtf8(info.subject()));
	}
	if (info.has_news()) {
		setNews(fromUtf8(info.news()));
	}
	if (info.has_security()) {
		setSecurity(info.security());
	}
	const QString previousKey = _avatar;
	if (info.has_avatarurl()) {
		setAvatar(fromUtf8(info.avatarurl()));
	}
	if (info.has_only_owner_voice()) {
		setForbiddenState(info.only_owner_voice());
	}
	if (info.has_only_audio()) {
		setVoiceState(info.only_audio());
	}
	if (info.has_pexiid()) {
		setPexiId(fromUtf8(info.pexiid()));
	}
	if (info.has_pexiidsearch()) {
		setPexiIdSearchable(info.pexiidsearch());
	}
	if (info.has_screenshot_punish()) {
		setScreenshotPunish(switchEnumByBoolean(info.screenshot_punish()));
	}
	if (info.memberinfolist_size() > 0) {
		// One pass over the list, whatever the update names: an added id not in the list now is
		// appended, a removed id drops every copy of it listed so far (those before its mark), so a
		// member removed and added again comes last. Searching the list for each named member froze
		// the sync of a large group.
		QStringList entries = _members;
		QHash<QString, int> copies; // of each id in the list now
		copies.reserve(entries.size());
		for (const QString &id : qAsConst(entries)) {
			++copies[id];
		}
		QHash<QString, int> removedBefore;
		QVariantMap nicks = _memberNicks;
		const auto addOrUpdate = [&](const protobuf::MucMemberInfo &member) {
			if (!member.has_username()) {
				return;
			}
			const QString id = fromUtf8(member.username());
			int &listed = copies[id];
			if (listed == 0) {
				entries.append(id);
				listed = 1;
			}
			nicks.insert(id, member.has_nickname() ? fromUtf8(member.nickname()) : emptyText());
		};
		for (const auto &update : info.memberinfolist()) {
			for (const auto &member : update.addmucmembers()) {
				addOrUpdate(member);
			}
			for (const auto &member : update.updatemucmembers()) {
				addOrUpdate(member);
			}
			for (const auto &removed : update.deletemucmembers()) {
				const QString id = fromUtf8(removed);
				copies.remove(id);
				removedBefore.insert(id, entries.size());
				nicks.remove(id);
			}
		}
		QStringList members;
		if (removedBefore.isEmpty()) {
			members = entries;
		} else {
			members.reserve(entries.size());
			for (int i = 0, count = entries.size(); i != count; ++i) {
				const auto mark = removedBefore.constFind(entries.at(i));
				if (mark == removedBefore.cend() || i >= *mark) {
					members.append(entries.at(i));
				}
			}
		}
		if (members.isEmpty()) {
			members.append(_owner);
		}
		setMembers(members);
		setMemberNicks(nicks);
	}
	if (info.has_ispublic()) {
		setGroupPublicSwitchState(info.ispublic());
	}
	if (info.has_membersendtopmessage()) {
		setMemberSendTopMessage(info.membersendtopmessage());
	}
	bool managersChanged = false;
	const bool emptyManagers = info.has_emptymucroommanagers() && info.emptymucroommanagers();
	if (!emptyManagers && info.mucroommanagers_size() > 0) {
		QVariantMap managers;
		for (const auto &manager : info.mucroommanagers()) {
			managers.insert(fromUtf8(manager), fromUtf8(manager));
		}
		setGroupManagers(managers);
		managersChanged = true;
	}
	if (emptyManagers && !_groupManagers.isEmpty()) {
		setGroupManagers(QVariantMap()); // stored, so the managers stay gone after a restart
		managersChanged = true;
	}
	if (info.has_autorequestagree()) {
		setAutoRequestAgree(info.autorequestagree());
	}
	const bool hideWas = _memberHide;
	if (info.has_memberhide()) {
		setMemberHide(info.memberhide());
	}
	if (info.has_remotedestroyallowed()) {
		setRemoteDestroy(info.remotedestroyallowed());
	}
	const bool hideChanged = (_memberHide != hideWas);
	if (hideChanged) {
		resetPhoto();
	}
	if (_memberHide || managersChanged) {
		resetPhoto();
		updatePhoto(QString());
	}
	updatePhoto(hideChanged ? QString() : previousKey);
	return true;
}

QString Group::toString() const {
	QStringList nicks;
	for (auto i = _memberNicks.cbegin(); i != _memberNicks.cend(); ++i) {
		nicks.append(i.key() + QStringLiteral(": ") + i.value().toString());
	}
	return QStringLiteral("Group: name ") + _name
		+ QStringLiteral(", pexiId ") + pexiId()
		+ QStringLiteral(", nickname ") + _nickname
		+ QStringLiteral(", createTime ") + _createTime
		+ QStringLiteral(", creator ") + _creator
		+ QStringLiteral(", owner ") + _owner
		+ QStringLiteral(", security ") + trueFalseText(_security)
		+ QStringLiteral(", avatar ") + _avatar
		+ QStringLiteral(", news ") + _news
		+ QStringLiteral(", members ") + listToString(_members)
		+ QStringLiteral(", focusList ") + listToString(_focusList)
		+ QStringLiteral(", memberNicks ") + '{' + nicks.join(QStringLiteral(", ")) + '}'
		+ QStringLiteral(", pushState ") + openCloseText(pushState())
		+ QStringLiteral(", screenshotPunish ") + switchStringByEnum(_screenshotPunish)
		+ QStringLiteral(", voiceState ") + trueFalseText(_voiceState)
		+ QStringLiteral(", forbiddenState ") + trueFalseText(_forbiddenState)
		+ QStringLiteral(", pexiIdSearchable ") + onOffText(_pexiIdSearchable)
		+ QStringLiteral(", lastMessage ") + lastMessage()
		+ QStringLiteral(", firstUnreadMessage ") + firstUnreadMessage()
		+ QStringLiteral(", lastAttention ") + _lastAttention
		+ QStringLiteral(", lastAT ") + _lastAT
		+ QStringLiteral(", groupPublicSwitchstate ") + QString::number(_groupPublicSwitchState ? 1 : 0)
		+ QStringLiteral(", _memberSendTopMessage ") + QString::number(_memberSendTopMessage ? 1 : 0)
		+ QStringLiteral(", unreadNumber ") + QString::number(unreadNumber())
		+ QStringLiteral(", autoRequestAgree ") + QString::number(_autoRequestAgree ? 1 : 0)
		+ QStringLiteral(", _firstSeqNo:") + QString::number(firstSeqNo())
		+ QStringLiteral(", _memberHide:") + trueFalseText(_memberHide);
}

} // namespace Xmpp
