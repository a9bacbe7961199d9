/*
 * Holds a channel's values in private members, with getters that return them and setters that go
 * through Peer's helpers. The overrides supply the channel's own answers to Peer's questions, such
 * as the display name and picture key. Values come in through single setters or in bulk through
 * one of the two parse() forms; the transliterated nickname and organization are derived on the
 * way and have no setters of their own.
 */
#pragma once

// One subscription channel, stored property by property under "channel:<id>:<property>" in the
// info database.

#include "core/text_utilities.h"
#include "xmpppeer.h"

namespace protobuf {
// A forward declaration is enough, because parse() takes only a reference.
class ChannelInfo;
} // namespace protobuf

namespace Xmpp {

class Channel : public Peer {
	Q_OBJECT
	// Index 1 is the id; the properties from index 2 (nickname) on are stored, in this order.
	Q_PROPERTY(QString name READ name WRITE setName)
	Q_PROPERTY(QString nickname READ nickname WRITE setNickname)
	Q_PROPERTY(QString pexiId READ pexiId WRITE setPexiId)
	Q_PROPERTY(bool pushState READ pushState WRITE setPushState)
	Q_PROPERTY(QString description READ description WRITE setDescription)
	Q_PROPERTY(QString titleImgKey READ titleImgKey WRITE setTitleImgKey)
	Q_PROPERTY(QString lastMessage READ lastMessage WRITE setLastMessage)
	Q_PROPERTY(QString firstUnreadMessage READ firstUnreadMessage WRITE setFirstUnreadMessage)
	Q_PROPERTY(QString organization READ organization WRITE setOrganization)
	Q_PROPERTY(QString organizationDescription READ organizationDescription WRITE setOrganizationDescription)
	Q_PROPERTY(QString manager READ manager WRITE setManager)
	Q_PROPERTY(qulonglong createTime READ createTime WRITE setCreateTime)
	Q_PROPERTY(qulonglong updateTime READ updateTime WRITE setUpdateTime)
	Q_PROPERTY(QString jsonData READ jsonData WRITE setJsonData)
	Q_PROPERTY(int firstSeqNo READ firstSeqNo WRITE setFirstSeqNo)
	Q_PROPERTY(int unreadNumber READ unreadNumber WRITE setUnreadNumber)

public:
	// explicit stops an id string from being converted to a Channel unasked.
	explicit Channel(const QString &id);

	bool isChannel() const override { return true; }
	// Only the shown name is stripped of direction controls; nickname() returns the text as held,
	// and that is what parse(Channel *) copies.
	QString displayName() const override { return withoutDirectionControls(_nickname); }
	// Filled by setPinyinName(), which setNickname() calls with the display name, not the raw
	// nickname.
	QString pinyinName() const override { return _displayNameChars; }
	void setPinyinName(const QString &text) override;
	// Changed only by parse(Channel *); it has no property or setter, and a new channel starts
	// with Off.
	int screenshotPunish() const override { return _screenshotPunish; }
	void updatePhoto(const QString &previousKey) override;
	QString avatar() const override { return _titleImgKey; }
	QString toString() const override;

	QString nickname() const { return _nickname; }
	QString description() const { return _description; }
	QString titleImgKey() const { return _titleImgKey; }
	QString organization() const { return _organization; }
	QString organizationDescription() const { return _organizationDescription; }
	QString manager() const { return _manager; }
	qulonglong createTime() const { return _createTime; }
	qulonglong updateTime() const { return _updateTime; }
	// Opaque text kept with the channel.
	QString jsonData() const { return _jsonData; }

	void setNickname(const QString &nickname);
	void setDescription(const QString &description);
	// Always rebuilds the picture against the previous key.
	void setTitleImgKey(const QString &key);
	void setOrganization(const QString &organization);
	void setOrganizationDescription(const QString &description);
	void setManager(const QString &manager);
	void setCreateTime(qulonglong time);
	void setUpdateTime(qulonglong time);
	void setJsonData(const QString &data);

	// These two follow the nickname and organization: setTransliterated() gets the text and its
	// transliteration together.
	QString nickNameChars() const { return _nickNameChars; }
	QString organizationChars() const { return _organizationChars; }

	// Gives true for any message and makes no version check.
	bool parse(const protobuf::ChannelInfo &info);
	// The peer store's copy; checks neither ids nor versions.
	bool parse(Channel *other);

private:
	QString _nickname;
	QString _description;
	QString _organization;
	QString _organizationDescription;
	QString _manager;
	// Both times are 0 until a setter or parse() brings a value.
	qulonglong _createTime = 0;
	qulonglong _updateTime = 0;
	QString _jsonData;
	QString _titleImgKey;
	Switch _screenshotPunish = Off;
	QString _displayNameChars;
	QString _nickNameChars;
	QString _organizationChars;
};

} // namespace Xmpp
