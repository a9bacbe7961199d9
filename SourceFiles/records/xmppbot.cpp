/*
 * Keeps one bot's record current from two sources: the server's BotInfo and another Bot object.
 * Both parse() forms go through the setters, which hand the member, the property name and the new
 * value to Peer's helpers. A nickname change also refreshes the pinyin form of the display name,
 * and a picture key goes on to updatePhoto(). Only the copy from another Bot compares ids and
 * versions.
 */
#include "xmppbot.h"

#include "core/constants.h"
#include "pexichat.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Xmpp {
namespace {

// The length is passed along, so a zero byte inside the text does not end it.
QString fromUtf8(const std::string &text) {
	return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

Bot::Bot(const QString &id) : Peer(id, new PeerLink(id), kBotPropertyKeyFormat) {
}

void Bot::setNickname(const QString &nickname) {
	if (setTransliterated(_nickname, _nickNameChars, "nickname", nickname)) {
		// displayName() is built from _nickname, so this has to follow the assignment above.
		setPinyinName(displayName());
	}
}

void Bot::setPinyinName(const QString &text) {
	updatePinyinName(text, _displayNameChars);
}

void Bot::setTitleImgKey(const QString &key) {
	// assign() gets _titleImgKey itself, so the old key is copied first for updatePhoto().
	const QString previous = _titleImgKey;
	assign(_titleImgKey, "titleImgKey", key);
	updatePhoto(previous);
}

void Bot::setDescription(const QString &description) {
	assign(_description, "description", description);
}

void Bot::setManager(const QString &manager) {
	assign(_manager, "manager", manager);
}

void Bot::setMenuITemsJsonData(const QString &json) {
	assign(_menuITemsJsonData, "menuITemsJsonData", json);
}

void Bot::setVersioncode(qulonglong version) {
	assign(_versioncode, "versioncode", version);
}

void Bot::setCreateTime(qulonglong time) {
	assign(_createTime, "createTime", time);
}

void Bot::setUpdateTime(qulonglong time) {
	assign(_updateTime, "updateTime", time);
}

void Bot::setIsPublic(bool value) {
	assign(_isPublic, "isPublic", value);
}

void Bot::updatePhoto(const QString &previousKey) {
	updateKeyedPhoto(previousKey, _titleImgKey, &defaultBotAvatar);
}

// The name is set even when absent; the optional fields below keep their value unless the message
// carries them.
bool Bot::parse(const protobuf::BotInfo &info) {
	setNickname(fromUtf8(info.name()));
	if (info.has_bot_id()) {
		setPexiId(fromUtf8(info.bot_id()));
	}
	if (info.has_title_img_key()) {
		setTitleImgKey(fromUtf8(info.title_img_key()));
	}
	if (info.has_description()) {
		setDescription(fromUtf8(info.description()));
	}
	if (info.has_manager()) {
		setManager(fromUtf8(info.manager()));
	}
	// A repeated field cannot tell "not sent" from "no entries", so either one replaces the stored
	// menu.
	if (info.menu_size() == 0) {
		setMenuITemsJsonData(QString(QLatin1String("")));
	} else {
		QJsonArray items;
		for (const auto &item : info.menu()) {
			QJsonObject entry;
			entry.insert(QStringLiteral("name"), fromUtf8(item.name()));
			entry.insert(QStringLiteral("content"), fromUtf8(item.content()));
			// Only a text entry gets 1. A text entry named Help with content hi is written as
			// {"content":"hi","name":"Help","type":1}, as QJsonObject sorts its keys.
			entry.insert(QStringLiteral("type"), item.type() == protobuf::BotMenuTypeText ? 1 : 0);
			items.append(entry);
		}
		setMenuITemsJsonData(QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)));
	}
	if (info.has_versioncode()) {
		setVersioncode(info.versioncode());
	}
	if (info.has_create_time()) {
		setCreateTime(info.create_time());
	}
	if (info.has_update_time()) {
		setUpdateTime(info.update_time());
	}
	if (info.has_is_public()) {
		setIsPublic(info.is_public());
	}
	return true;
}

bool Bot::parse(Bot *other) {
	// An equal version is accepted: with 5 held, 4 is refused while 5 and 6 are copied.
	if (!other || other->name() != _name || _versioncode > other->versioncode()) {
		return false;
	}
	setNickname(other->nickname());
	// An empty id or, below, a sequence number of 0 does not erase a known one.
	if (!other->pexiId().isEmpty()) {
		setPexiId(other->pexiId());
	}
	setTitleImgKey(other->titleImgKey());
	setDescription(other->description());
	setManager(other->manager());
	setMenuITemsJsonData(other->menuITemsJsonData());
	setPushState(other->pushState());
	setLastMessage(other->lastMessage());
	setFirstUnreadMessage(other->firstUnreadMessage());
	if (other->firstSeqNo() > 0) {
		setFirstSeqNo(other->firstSeqNo());
	}
	// This is no stored property and has no setter here, so the member is written directly.
	_screenshotPunish = Switch(other->screenshotPunish());
	setVersioncode(other->versioncode());
	setCreateTime(other->createTime());
	setUpdateTime(other->updateTime());
	setIsPublic(other->isPublic());
	return true;
}

// The labels differ from the property names: _menus_json_data, for one, shows menuITemsJsonData.
QString Bot::toString() const {
	return QStringLiteral("bot :") + _name
		+ QStringLiteral(", nickname:") + _nickname
		+ QStringLiteral(",_pexi_id:") + pexiId()
		+ QStringLiteral(", _title_img_key:") + _titleImgKey
		+ QStringLiteral(",_description:") + _description
		+ QStringLiteral(", _manager:") + _manager
		+ QStringLiteral(", _menus_json_data:") + _menuITemsJsonData
		+ QStringLiteral(", _push_state:") + QString::number(pushState() ? 1 : 0)
		+ QStringLiteral(", _lastMsgUid:") + lastMessage()
		+ QStringLiteral(", _firstUnreadMessage:") + firstUnreadMessage()
		+ QStringLiteral(", _firstSeqNo:") + QString::number(firstSeqNo())
		+ QStringLiteral(", _displayNameChars:") + _displayNameChars
		+ QStringLiteral(", _nickNameChars:") + _nickNameChars
		+ QStringLiteral(", _screen_shot_punish:") + QString::number(int(_screenshotPunish))
		+ QStringLiteral(", _versionCode:") + QString::number(_versioncode)
		+ QStringLiteral(", _create_time:") + QString::number(_createTime)
		+ QStringLiteral(", _update_time:") + QString::number(_updateTime);
}

} // namespace Xmpp
