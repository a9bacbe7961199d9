#pragma once

// One bot account, stored property by property under "bot:<id>:<property>" in the info database.
// Its menu is kept as one compact JSON text.

#include "core/text_utilities.h"
#include "xmpppeer.h"

namespace protobuf {
class BotInfo;
} // namespace protobuf

namespace Xmpp {

class Bot : public Peer {
	Q_OBJECT
	// Index 1 is the id; the properties from index 2 (nickname) on are stored, in this order.
	Q_PROPERTY(QString name READ name WRITE setName)
	Q_PROPERTY(QString nickname READ nickname WRITE setNickname)
	Q_PROPERTY(QString pexiId READ pexiId WRITE setPexiId)
	Q_PROPERTY(QString titleImgKey READ titleImgKey WRITE setTitleImgKey)
	Q_PROPERTY(QString description READ description WRITE setDescription)
	Q_PROPERTY(QString manager READ manager WRITE setManager)
	Q_PROPERTY(QString menuITemsJsonData READ menuITemsJsonData WRITE setMenuITemsJsonData)
	Q_PROPERTY(bool pushState READ pushState WRITE setPushState)
	Q_PROPERTY(QString lastMessage READ lastMessage WRITE setLastMessage)
	Q_PROPERTY(QString firstUnreadMessage READ firstUnreadMessage WRITE setFirstUnreadMessage)
	Q_PROPERTY(int firstSeqNo READ firstSeqNo WRITE setFirstSeqNo)
	Q_PROPERTY(qulonglong versioncode READ versioncode WRITE setVersioncode)
	Q_PROPERTY(qulonglong createTime READ createTime WRITE setCreateTime)
	Q_PROPERTY(qulonglong updateTime READ updateTime WRITE setUpdateTime)
	Q_PROPERTY(bool isPublic READ isPublic WRITE setIsPublic)
	Q_PROPERTY(int unreadNumber READ unreadNumber WRITE setUnreadNumber)

public:
	explicit Bot(const QString &id);

	bool isBot() const override { return true; }
	QString displayName() const override { return withoutDirectionControls(_nickname); }
	QString pinyinName() const override { return _displayNameChars; }
	void setPinyinName(const QString &text) override;
	int screenshotPunish() const override { return _screenshotPunish; }
	void updatePhoto(const QString &previousKey) override;
	QString avatar() const override { return _titleImgKey; }
	QString toString() const override;

	QString nickname() const { return _nickname; }
	QString titleImgKey() const { return _titleImgKey; }
	QString description() const { return _description; }
	QString manager() const { return _manager; }
	// A JSON array of {"content", "name", "type"}; empty when the bot has no menu.
	QString menuITemsJsonData() const { return _menuITemsJsonData; }
	qulonglong versioncode() const { return _versioncode; }
	qulonglong createTime() const { return _createTime; }
	qulonglong updateTime() const { return _updateTime; }
	bool isPublic() const { return _isPublic; }

	void setNickname(const QString &nickname);
	// Always rebuilds the picture against the previous key.
	void setTitleImgKey(const QString &key);
	void setDescription(const QString &description);
	void setManager(const QString &manager);
	void setMenuITemsJsonData(const QString &json);
	void setVersioncode(qulonglong version);
	void setCreateTime(qulonglong time);
	void setUpdateTime(qulonglong time);
	void setIsPublic(bool value);

	QString nickNameChars() const { return _nickNameChars; }

	bool parse(const protobuf::BotInfo &info);
	// The peer store's copy: refused (false, nothing changes) for another id or an older version.
	bool parse(Bot *other);

private:
	QString _nickname;
	QString _titleImgKey;
	QString _description;
	QString _manager;
	QString _menuITemsJsonData;
	qulonglong _versioncode = 0;
	qulonglong _createTime = 0;
	qulonglong _updateTime = 0;
	bool _isPublic = true;
	QString _displayNameChars;
	QString _nickNameChars;
	Switch _screenshotPunish = Off;
};

} // namespace Xmpp
