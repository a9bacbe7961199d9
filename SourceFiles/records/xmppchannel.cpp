/*
 * Fills a channel record from the server's ChannelInfo or from another Channel, with setters
 * passing values under their property names to Peer's helpers. Nickname and organization also get
 * a transliterated form, and the nickname drives the pinyin name. The two parse() forms differ in
 * what they overwrite: the server's form leaves some fields alone when absent and does not set
 * push state, json data or message positions, which the copy brings over.
 */
#include "xmppchannel.h"

#include "core/constants.h"
#include "pexichat.pb.h"
#include "xmpppeerfields.h"

namespace Xmpp {
namespace {

QString fromUtf8(const std::string &text) {
	return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

Channel::Channel(const QString &id) : Peer(id, new PeerLink(id), kChannelPropertyKeyFormat) {
}

void Channel::setNickname(const QString &nickname) {
	if (setTransliterated(_nickname, _nickNameChars, "nickname", nickname)) {
		// Has to run after the nickname is stored, since displayName() reads it.
		setPinyinName(displayName());
	}
}

// The result is not needed, because the organization has no part in displayName().
void Channel::setOrganization(const QString &organization) {
	setTransliterated(_organization, _organizationChars, "organization", organization);
}

void Channel::setPinyinName(const QString &text) {
	updatePinyinName(text, _displayNameChars);
}

void Channel::setDescription(const QString &description) {
	assign(_description, "description", description);
}

void Channel::setTitleImgKey(const QString &key) {
	// updatePhoto() is given the old key, so it is copied before assign() gets the member.
	const QString previous = _titleImgKey;
	assign(_titleImgKey, "titleImgKey", key);
	updatePhoto(previous);
}

void Channel::setOrganizationDescription(const QString &description) {
	assign(_organizationDescription, "organizationDescription", description);
}

void Channel::setManager(const QString &manager) {
	assign(_manager, "manager", manager);
}

void Channel::setCreateTime(qulonglong time) {
	assign(_createTime, "createTime", time);
}

void Channel::setUpdateTime(qulonglong time) {
	assign(_updateTime, "updateTime", time);
}

void Channel::setJsonData(const QString &data) {
	assign(_jsonData, "jsonData", data);
}

void Channel::updatePhoto(const QString &previousKey) {
	updateKeyedPhoto(previousKey, _titleImgKey, &defaultChannelAvatar);
}

// Name, picture key, organization, manager and both times are taken without a presence check, so a
// message without them replaces what was held. The id and the two descriptions survive such a
// message.
bool Channel::parse(const protobuf::ChannelInfo &info) {
	setNickname(fromUtf8(info.name()));
	if (info.has_channel_id()) {
		setPexiId(fromUtf8(info.channel_id()));
	}
	setTitleImgKey(fromUtf8(info.title_img_key())); // absent: no picture key, the default picture
	if (info.has_description()) {
		setDescription(fromUtf8(info.description()));
	}
	setOrganization(fromUtf8(info.organization()));
	if (info.has_organization_description()) {
		setOrganizationDescription(fromUtf8(info.organization_description()));
	}
	setManager(fromUtf8(info.manager()));
	setCreateTime(info.create_time());
	setUpdateTime(info.update_time());
	return true;
}

bool Channel::parse(Channel *other) {
	// Null changes nothing and still gives true, so the result does not tell whether a copy took
	// place.
	if (!other) {
		return true;
	}
	// The transliterated forms are not copied: the nickname and organization setters rebuild them.
	setNickname(other->nickname());
	setDescription(other->description());
	setOrganization(other->organization());
	setOrganizationDescription(other->organizationDescription());
	setManager(other->manager());
	setCreateTime(other->createTime());
	setUpdateTime(other->updateTime());
	setJsonData(other->jsonData());
	setTitleImgKey(other->titleImgKey());
	setPushState(other->pushState());
	// An empty id keeps the one already held.
	if (!other->pexiId().isEmpty()) {
		setPexiId(other->pexiId());
	}
	// screenshotPunish() gives an int, hence the cast back to Switch.
	_screenshotPunish = Switch(other->screenshotPunish());
	setLastMessage(other->lastMessage());
	setFirstUnreadMessage(other->firstUnreadMessage());
	// With 0 or less there is nothing to take over, so a held position stays.
	if (other->firstSeqNo() > 0) {
		setFirstSeqNo(other->firstSeqNo());
	}
	return true;
}

QString Channel::toString() const {
	return QStringLiteral("channel :") + _name
		+ QStringLiteral(", nickname:") + _nickname
		+ QStringLiteral(",_channel_id:") + pexiId()
		+ QStringLiteral(",_description:") + _description
		+ QStringLiteral(", _organization:") + _organization
		+ QStringLiteral(", _organization_description") + _organizationDescription
		+ QStringLiteral(", _manager:") + _manager
		+ QStringLiteral(", _create_time:") + QString::number(_createTime)
		+ QStringLiteral(", _update_time:") + QString::number(_updateTime)
		+ QStringLiteral(", _json_data:") + _jsonData
		+ QStringLiteral(", _title_img_key:") + _titleImgKey
		+ QStringLiteral(", _push_state:") + QString::number(pushState() ? 1 : 0)
		+ QStringLiteral(", _screen_shot_punish:") + QString::number(int(_screenshotPunish))
		+ QStringLiteral(", _lastMsgUid:") + lastMessage()
		+ QStringLiteral(", _firstUnreadMessage:") + firstUnreadMessage()
		+ QStringLiteral(", _displayNameChars:") + _displayNameChars
		+ QStringLiteral(", _firstSeqNo:") + QString::number(firstSeqNo());
}

} // namespace Xmpp
