#pragma once

// One person the client knows (a contact, a stranger met in a group or a search, or the signed-in
// user), stored property by property under "user:<id>:<property>" in the info database.

#include "xmpppeer.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

namespace protobuf {
class StrangerInfo;
class UserPublicSyncResponse;
} // namespace protobuf

namespace Xmpp {

class User : public Peer {
	Q_OBJECT
	// Index 1 is the id; the properties from index 2 (nickname) on are stored, in this order.
	Q_PROPERTY(QString name READ name WRITE setName)
	Q_PROPERTY(QString nickname READ nickname WRITE setNickname)
	Q_PROPERTY(Xmpp::User::UserType type READ type WRITE setType)
	Q_PROPERTY(QString pexiId READ pexiId WRITE setPexiId)
	Q_PROPERTY(QString alias READ alias WRITE setAlias)
	Q_PROPERTY(bool pushState READ pushState WRITE setPushState)
	Q_PROPERTY(Xmpp::User::Gender gender READ gender WRITE setGender)
	Q_PROPERTY(QString remark READ remark WRITE setRemark)
	Q_PROPERTY(QString location READ location WRITE setLocation)
	Q_PROPERTY(QString avatarThumb READ avatarThumb WRITE setAvatarThumb)
	Q_PROPERTY(QString avatarSrc READ avatarSrc WRITE setAvatarSrc)
	Q_PROPERTY(QString publicKey READ publicKey WRITE setPublicKey)
	Q_PROPERTY(QString bindingId READ bindingId WRITE setBindingId)
	Q_PROPERTY(bool passcode READ passcode WRITE setPasscode)
	Q_PROPERTY(QString appVer READ appVer WRITE setAppVer)
	Q_PROPERTY(Xmpp::User::Platform appPlt READ appPlt WRITE setAppPlt)
	Q_PROPERTY(Xmpp::Peer::Switch showPhone READ showPhone WRITE setShowPhone)
	Q_PROPERTY(QString lastMessage READ lastMessage WRITE setLastMessage)
	Q_PROPERTY(QString firstUnreadMessage READ firstUnreadMessage WRITE setFirstUnreadMessage)
	Q_PROPERTY(Xmpp::Peer::Switch screenshotPunish READ screenshotPunishSwitch WRITE setScreenshotPunish)
	Q_PROPERTY(bool publicSwitch READ publicSwitch WRITE setPublicSwitch)
	Q_PROPERTY(QString department READ department WRITE setDepartment)
	Q_PROPERTY(QString departmentGroup READ departmentGroup WRITE setDepartmentGroup)
	Q_PROPERTY(qulonglong departmentID READ departmentID WRITE setDepartmentID)
	Q_PROPERTY(float sortNumber READ sortNumber WRITE setSortNumber)
	Q_PROPERTY(int firstSeqNo READ firstSeqNo WRITE setFirstSeqNo)
	Q_PROPERTY(QByteArray keyBundle READ keyBundle WRITE setKeyBundle)
	Q_PROPERTY(QString duty READ duty WRITE setDuty)
	Q_PROPERTY(QStringList labels READ labels WRITE setLabels)
	Q_PROPERTY(int unreadNumber READ unreadNumber WRITE setUnreadNumber)

public:
	// All stored as their integers.
	enum Gender { Male = 0, Female = 1, Unknown = 2 };
	Q_ENUM(Gender)
	enum UserType { Friend = 0, Stranger = 1 };
	Q_ENUM(UserType)
	// Fixed type: a number read from a server or a file that names no platform is still a value.
	enum Platform : int { iOS = 0, Android = 1, WP = 2, Windows = 3, OSX = 4, Linux = 5 };
	Q_ENUM(Platform)
	// Kind of the security device bound to the user.
	enum PexiType { None = 0, Vorin = 1, Hesper = 2, Lunet = 3, Kaldor = 4 };
	Q_ENUM(PexiType)

	explicit User(const QString &id);

	bool isUser() const override { return true; }
	QString displayName() const override;
	QString pinyinName() const override { return _displayNameChars; }
	void setPinyinName(const QString &text) override;
	int screenshotPunish() const override { return _screenshotPunish; }
	void updatePhoto(const QString &previousKey) override;
	QString avatar() const override { return _avatarSrc; }
	QString toString() const override;

	QString nickname() const { return _nickname; }
	UserType type() const { return _type; }
	QString alias() const { return _alias; }
	Gender gender() const { return _gender; }
	QString remark() const { return _remark; }
	QString location() const { return _location; }
	QString avatarThumb() const { return _avatarThumb; }
	QString avatarSrc() const { return _avatarSrc; }
	QString publicKey() const { return _publicKey; }
	QString bindingId() const { return _bindingId; }
	bool passcode() const { return _passcode; }
	QString appVer() const { return _appVer; }
	Platform appPlt() const { return _appPlt; }
	Switch showPhone() const { return _showPhone; }
	Switch screenshotPunishSwitch() const { return _screenshotPunish; }
	bool publicSwitch() const { return _publicSwitch; }
	QString department() const { return _department; }
	QString departmentGroup() const { return _departmentGroup; }
	qulonglong departmentID() const { return _departmentID; }
	float sortNumber() const { return _sortNumber; }
	// Read from where it is stored unless this record alone holds it (see setKeyBundle).
	QByteArray keyBundle() const;
	QString duty() const { return _duty; }
	QStringList labels() const { return _labels; }

	void setNickname(const QString &nickname);
	void setType(UserType type);
	void setAlias(const QString &alias);
	void setGender(Gender gender);
	void setRemark(const QString &remark);
	void setLocation(const QString &location);
	void setAvatarThumb(const QString &key);
	void setAvatarSrc(const QString &key);
	void setPublicKey(const QString &publicKey);
	// Trimmed; an unchanged id is neither written nor logged.
	void setBindingId(const QString &bindingId);
	void setPasscode(bool passcode);
	void setAppVer(const QString &appVer);
	void setAppPlt(Platform platform);
	void setShowPhone(Switch value);
	void setScreenshotPunish(Switch value);
	void setPublicSwitch(bool value);
	void setDepartment(const QString &department);
	void setDepartmentGroup(const QString &group);
	void setDepartmentID(qulonglong id);
	void setSortNumber(float number);
	// Base64 of the user's public key bundle; a changed bundle is handed to the key store under the
	// user's id, which reads its keys again from the stored text when it needs them. The text is
	// held here only while nothing else keeps it: a record that writes it through or was loaded
	// from its records reads it back from the database (or the bundle writer).
	void setKeyBundle(const QByteArray &bundle);
	// The bundle set with saving off was handed to the bundle writer: it is read from there on.
	void keyBundleStoredElsewhere();
	// The stored bundle text of a user (the one waiting for the bundle writer first).
	static QByteArray storedKeyBundle(const QString &id);
	void setDuty(const QString &duty);
	void setLabels(const QStringList &labels);

	// Lower-case pinyin forms kept for the local search; empty until the text had one.
	QString nickNameChars() const { return _nickNameChars; }
	QString aliasChars() const { return _aliasChars; }
	QString remarkChars() const { return _remarkChars; }
	QString locationChars() const { return _locationChars; }
	QString departmentChars() const { return _departmentChars; }
	QString departmentGroupChars() const { return _departmentGroupChars; }

	// Names with the department (looked up by departmentID) and the group; an empty part is left
	// out with its separator.
	QString departmentPrefix() const;
	QString aliasOrNickname() const;
	QString nicknameWithDepartment() const;
	QString organizationText() const;
	QString departmentAndGroupText() const;
	QString dutyAndGroupText() const;
	QString nicknameWithOrganization() const;

	PexiType pexiType() const;

	// A removed contact: stranger again, no alias, notifications on.
	void resetToStranger();

	// Takes another record's values (the peer store's merge); never changes this record's
	// autoSave, so the values are stored exactly when this record saves.
	bool parse(User *other);
	bool parse(const protobuf::StrangerInfo &info);
	// A null response changes nothing.
	bool parse(const protobuf::UserPublicSyncResponse *info);

	static QString genderText(Gender gender);
	QString vCardValue(const QString &key) const;

public slots:
	QString userTypeStringByEnum(Xmpp::User::UserType type) const;
	Xmpp::User::UserType userTypeEnumByString(const QString &text) const;
	bool switchBooleanByString(const QString &text) const;
	QString switchStringByBoolean(bool value) const;
	Xmpp::User::Gender genderEnumByVCardString(const QString &text) const;
	QString genderVCardStringByEnum(Xmpp::User::Gender gender) const;
	Xmpp::User::Platform platformEnumByString(const QString &text) const;
	QString platformStringByEnum(Xmpp::User::Platform platform) const;

private:
	UserType _type = Stranger;
	QString _alias;
	QString _nickname;
	Gender _gender = Unknown;
	QString _remark;
	QString _location;
	QString _avatarThumb;
	QString _avatarSrc;
	QString _publicKey;
	QString _bindingId;
	bool _passcode = false;
	QString _appVer;
	Platform _appPlt = iOS;
	Switch _showPhone = NoSet;
	Switch _screenshotPunish = NoSet;
	bool _publicSwitch = true;
	qulonglong _departmentID = 0;
	QString _department;
	QString _departmentGroup;
	QString _displayNameChars;
	QString _nickNameChars;
	QString _aliasChars;
	QString _remarkChars;
	QString _locationChars;
	QString _departmentChars;
	QString _departmentGroupChars;
	float _sortNumber = 0.f;
	QByteArray _keyBundle; // only while no store keeps it
	bool _keyBundleStored = false;
	quint64 _keyBundleDigest[2] = { 0, 0 }; // of the last bundle set; zeros for none
	QString _duty;
	QStringList _labels;
};

// Text forms shared by the peer records, the user settings and the contact-information sync.
bool switchIsOn(const QString &text); // exactly "on"
bool switchIsOpen(const QString &text); // exactly "open"
QString onOffText(bool value);
QString openCloseText(bool value);
QString trueFalseText(bool value);
// "{a: 1, b: x}" in key order; "{}" when empty.
QString variantMapText(const QVariantMap &map);
// The elements of a JSON array of strings (a non-string element gives ""); empty for other text.
QStringList jsonStringList(const QString &text);
// A group's focus list from its JSON array of member ids: the string elements only, in order (an
// empty entry would name nobody); empty for other text. The sync and the push read it alike.
QStringList focusListFromJson(const QString &text);

} // namespace Xmpp
