#pragma once

// One group chat (a room of the chat server), stored property by property under
// "group:<id>:<property>" in the info database. Its picture is its own, the default group picture,
// or one composed of up to five member pictures.

#include "core/text_utilities.h"
#include "xmpppeer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPoint>
#include <QStringList>
#include <QMutex>
#include <QVariantMap>

namespace protobuf {
class MucRoomInfo;
class MucRoomUpdateInfo;
} // namespace protobuf

namespace Xmpp {

class Group : public Peer {
	Q_OBJECT
	// Index 1 is the id; the properties from index 2 (nickname) on are stored, in this order.
	Q_PROPERTY(QString name READ name WRITE setName)
	Q_PROPERTY(QString nickname READ nickname WRITE setNickname)
	Q_PROPERTY(QString pexiId READ pexiId WRITE setPexiId)
	Q_PROPERTY(QString createTime READ createTime WRITE setCreateTime)
	Q_PROPERTY(QString creator READ creator WRITE setCreator)
	Q_PROPERTY(QString owner READ owner WRITE setOwner)
	Q_PROPERTY(bool security READ security WRITE setSecurity)
	Q_PROPERTY(QString avatar READ avatar WRITE setAvatar)
	Q_PROPERTY(QString news READ news WRITE setNews)
	Q_PROPERTY(QStringList members READ members WRITE setMembers)
	Q_PROPERTY(QStringList focusList READ focusList WRITE setFocusList)
	Q_PROPERTY(QVariantMap memberNicks READ memberNicks WRITE setMemberNicks)
	Q_PROPERTY(bool pushState READ pushState WRITE setPushState)
	Q_PROPERTY(bool voiceState READ voiceState WRITE setVoiceState)
	Q_PROPERTY(bool forbiddenState READ forbiddenState WRITE setForbiddenState)
	Q_PROPERTY(bool pexiIdSearchable READ pexiIdSearchable WRITE setPexiIdSearchable)
	Q_PROPERTY(QString lastMessage READ lastMessage WRITE setLastMessage)
	Q_PROPERTY(QString firstUnreadMessage READ firstUnreadMessage WRITE setFirstUnreadMessage)
	Q_PROPERTY(QString lastAttention READ lastAttention WRITE setLastAttention)
	Q_PROPERTY(QString lastAT READ lastAT WRITE setLastAT)
	Q_PROPERTY(QVariantMap memberLastMessages READ memberLastMessages WRITE setMemberLastMessages)
	Q_PROPERTY(Xmpp::Peer::Switch screenshotPunish READ screenshotPunishSwitch WRITE setScreenshotPunish)
	Q_PROPERTY(bool groupPublicSwitchState READ groupPublicSwitchState WRITE setGroupPublicSwitchState)
	Q_PROPERTY(bool memberSendTopMessage READ memberSendTopMessage WRITE setMemberSendTopMessage)
	Q_PROPERTY(bool autoRequestAgree READ autoRequestAgree WRITE setAutoRequestAgree)
	Q_PROPERTY(QVariantMap groupManagers READ groupManagers WRITE setGroupManagers)
	Q_PROPERTY(int firstSeqNo READ firstSeqNo WRITE setFirstSeqNo)
	Q_PROPERTY(QString lastReply READ lastReply WRITE setLastReply)
	Q_PROPERTY(bool remoteDestroy READ remoteDestroy WRITE setRemoteDestroy)
	Q_PROPERTY(QByteArray keyBundle READ keyBundle WRITE setKeyBundle)
	Q_PROPERTY(bool memberHide READ memberHide WRITE setMemberHide)
	Q_PROPERTY(int unreadNumber READ unreadNumber WRITE setUnreadNumber)

public:
	explicit Group(const QString &id);

	bool isGroup() const override { return true; }
	QString displayName() const override { return withoutDirectionControls(_nickname); }
	QString pinyinName() const override { return _displayNameChars; }
	void setPinyinName(const QString &text) override;
	int screenshotPunish() const override { return _screenshotPunish; }
	void updatePhoto(const QString &previousKey) override;
	QString avatar() const override { return _avatar; }
	QString toString() const override;

	QString nickname() const { return _nickname; }
	QString createTime() const { return _createTime; }
	QString creator() const { return _creator; }
	QString owner() const { return _owner; }
	bool security() const { return _security; }
	QString news() const { return _news; }
	QStringList members() const { return _members; }
	QStringList focusList() const { return _focusList; }
	QVariantMap memberNicks() const { return _memberNicks; }
	bool voiceState() const { return _voiceState; }
	bool forbiddenState() const { return _forbiddenState; }
	bool pexiIdSearchable() const { return _pexiIdSearchable; }
	QString lastAttention() const { return _lastAttention; }
	QString lastAT() const { return _lastAT; }
	QVariantMap memberLastMessages() const { return _memberLastMessages; }
	Switch screenshotPunishSwitch() const { return _screenshotPunish; }
	bool groupPublicSwitchState() const { return _groupPublicSwitchState; }
	bool memberSendTopMessage() const { return _memberSendTopMessage; }
	bool autoRequestAgree() const { return _autoRequestAgree; }
	const QVariantMap &groupManagers() const { return _groupManagers; }
	QString lastReply() const { return _lastReply; }
	bool remoteDestroy() const { return _remoteDestroy; }
	QByteArray keyBundle() const { return _keyBundle; }
	bool memberHide() const { return _memberHide; }

	void setNickname(const QString &nickname);
	void setCreateTime(const QString &createTime);
	void setCreator(const QString &creator);
	void setOwner(const QString &owner);
	void setSecurity(bool security);
	// No picture step of its own: the parses rebuild the picture after changing the key.
	void setAvatar(const QString &key);
	void setNews(const QString &news);
	// A changed member set of a group without its own picture empties the picture (saving on).
	void setMembers(const QStringList &members);
	void setFocusList(const QStringList &list);
	void setMemberNicks(const QVariantMap &nicks);
	void setVoiceState(bool value);
	void setForbiddenState(bool value);
	void setPexiIdSearchable(bool value);
	void setLastAttention(const QString &uniqueId);
	void setLastAT(const QString &uniqueId);
	void setMemberLastMessages(const QVariantMap &map);
	void setScreenshotPunish(Switch value);
	void setGroupPublicSwitchState(bool value);
	void setMemberSendTopMessage(bool value);
	void setAutoRequestAgree(bool value);
	// Manager id -> the same id; only the keys carry meaning.
	void setGroupManagers(const QVariantMap &managers);
	void setLastReply(const QString &uniqueId);
	void setRemoteDestroy(bool value);
	// Base64 of the group's private key bundle; a changed bundle hands its key pairs to the key
	// store under the group's id. Never logged.
	void setKeyBundle(const QByteArray &bundle);
	void setMemberHide(bool value);

	bool isMember(const QString &userId) const { return _members.contains(userId); }
	bool isManager(const QString &userId) const { return _groupManagers.contains(userId); }

	QString nickNameChars() const { return _nickNameChars; }
	QString newsChars() const { return _newsChars; }
	QVariantMap memberNickChars() const;
	// The member's pinyin group nickname; empty when it has none.
	QString memberNickCharsOf(const QString &userId) const;

	QString memberLastMessage(const QString &userId) const;
	void setMemberLastMessage(const QString &userId, const QString &uniqueId);

	// Members the public group directory reports; never stored.
	int memberCount = 0;

	// Copies another group (the peer store's merge); never changes this record's autoSave, so the
	// values are stored exactly when this record saves.
	bool parse(Group *other);
	// One room object of the room list.
	bool parse(const QJsonObject &room);
	// The members of a room of the list, as parse() reads them: read on any thread, for a room of
	// a hundred thousand members to take no turn of the window's thread. Its values are sealed for
	// their records there too (Local::DB::offerSealed).
	struct Members {
		QStringList ids; // empty when the room lists none
		QVariantMap nicks;
		bool listed = false; // the room lists members at all
	};
	static Members readMembers(const protobuf::MucRoomInfo &info, bool sealAhead);
	// With its members read before, when given.
	bool parse(const protobuf::MucRoomInfo &info, const Members *read = nullptr);
	bool parse(const protobuf::MucRoomUpdateInfo &info);

	// Tile corners of the member picture, in units of 3 pixels: row r serves r + 2 members.
	static const QPoint membersPhotoTiles[4][5];

private:
	// The member picture, or the blank image when nothing changed since the last build.
	PeerImagePtr buildMembersPhoto();
	bool memberPhotoHidden() const;

	QString _nickname;
	QString _createTime;
	QString _creator;
	QString _owner;
	bool _security = true;
	QString _avatar;
	QString _news;
	QStringList _members;
	QStringList _focusList;
	QVariantMap _memberNicks;
	// The pinyin forms of the member nicknames, worked out when first asked for: a sync that brings
	// a group of twenty thousand members would otherwise transliterate every name each time.
	mutable QVariantMap _memberNickChars;
	mutable bool _memberNickCharsKnown = false;
	mutable QMutex _memberNickCharsLock;
	QVariantMap _memberLastMessages;
	QVariantMap _groupManagers;
	bool _voiceState = false;
	bool _forbiddenState = false;
	bool _pexiIdSearchable = true;
	QString _lastAttention;
	QString _lastAT;
	QString _lastReply;
	Switch _screenshotPunish = NoSet;
	bool _remoteDestroy = true;
	QString _displayNameChars;
	bool _groupPublicSwitchState = true;
	bool _memberSendTopMessage = true;
	bool _autoRequestAgree = false;
	QByteArray _keyBundle;
	bool _memberHide = false;
	QString _nickNameChars;
	QString _newsChars;
};

} // namespace Xmpp
