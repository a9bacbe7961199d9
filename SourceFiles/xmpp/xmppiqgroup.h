#pragma once

#include "xmppiqdefine.h"

#include <QVariantMap>

// The group (room) requests of the service: membership, written as compact JSON, and the four
// group property switches, carrying one MucRoomSetPropertiesRequest.

namespace Xmpp {

// The base of the membership requests: type set, addressed to the XMPP domain; an answer fills
// resultCode and resultInfo (the error's description, or the "result" text).
class GroupMembershipIq : public XmppIq {
public:
	qint32 resultCode() const { return _resultCode; }
	QString resultInfo() const { return _resultInfo; }

protected:
	GroupMembershipIq(const QString &element, const QString &path);

	virtual QString requestText() const = 0;

	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _element;
	QString _path;
	qint32 _resultCode = 0;
	QString _resultInfo;
};

class GroupCreateIq : public GroupMembershipIq {
public:
	GroupCreateIq(const QString &name, const QStringList &members, const QString &subject, bool memberHide);
	QString name() const { return _name; }
	QString subject() const { return _subject; }
	QStringList members() const { return _members; }
	bool memberHide() const { return _memberHide; }

protected:
	QString requestText() const override;

private:
	QString _name;
	QString _subject;
	QStringList _members;
	bool _memberHide = false;
};

class GroupJoinApplicationIq : public GroupMembershipIq {
public:
	GroupJoinApplicationIq(const QString &group, const QString &reason);
	QString group() const { return _group; }
	QString reason() const { return _reason; }

protected:
	QString requestText() const override;

private:
	QString _group;
	QString _reason;
};

class GroupInviteMembersIq : public GroupMembershipIq {
public:
	GroupInviteMembersIq(const QString &group, const QStringList &members);
	QString group() const { return _group; }
	QStringList members() const { return _members; }

protected:
	QString requestText() const override;

private:
	QString _group;
	QStringList _members;
};

class GroupKickMembersIq : public GroupMembershipIq {
public:
	GroupKickMembersIq(const QString &group, const QStringList &members);
	QString group() const { return _group; }
	QStringList members() const { return _members; }

protected:
	QString requestText() const override;

private:
	QString _group;
	QStringList _members;
};

class GroupTranserIq : public GroupMembershipIq {
public:
	GroupTranserIq(const QString &group, const QString &newOwner);
	QString group() const { return _group; }
	QString newOwner() const { return _newOwner; }

protected:
	QString requestText() const override;

private:
	QString _group;
	QString _newOwner;
};

class GroupJoinAcceptIq : public GroupMembershipIq {
public:
	explicit GroupJoinAcceptIq(const QVariantMap &requesters);
	QVariantMap requesters() const { return _requesters; }

protected:
	QString requestText() const override;

private:
	QVariantMap _requesters;
};

class GroupJoinRejectIq : public GroupMembershipIq {
public:
	explicit GroupJoinRejectIq(const QVariantMap &requesters);
	QVariantMap requesters() const { return _requesters; }

protected:
	QString requestText() const override;

private:
	QVariantMap _requesters;
};

class GroupLeaveIq : public GroupMembershipIq {
public:
	explicit GroupLeaveIq(const QString &group);
	QString group() const { return _group; }

protected:
	QString requestText() const override;

private:
	QString _group;
};

class GroupDisbandIq : public GroupMembershipIq {
public:
	explicit GroupDisbandIq(const QString &group);
	QString group() const { return _group; }

protected:
	QString requestText() const override;

private:
	QString _group;
};

// The base of the property switches: type set, addressed to the XMPP domain, one
// MucRoomSetPropertiesRequest in "mucroom" (…#updatenew).
class GroupPropertyIq : public XmppIq {
public:
	QString room() const { return _room; }
	qint32 resultCode() const { return _resultCode; }
	QString resultInfo() const { return _resultInfo; }

protected:
	GroupPropertyIq(const QString &room, bool debugLines);

	// Serialised request with the class's one field set besides the room name.
	virtual QByteArray requestBytes() const = 0;

	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _room;
	bool _debugLines = true;
	qint32 _resultCode = 0;
	QString _resultInfo;
};

class GroupPexiIdSearchableIq : public GroupPropertyIq {
public:
	GroupPexiIdSearchableIq(const QString &room, bool searchable);
	bool pexiIdSearchable() const { return _value; }
	void setPexiIdSearchable(bool value) { _value = value; }

protected:
	QByteArray requestBytes() const override;

private:
	bool _value = false;
};

class GroupPublicSwitchIq : public GroupPropertyIq {
public:
	GroupPublicSwitchIq(const QString &room, bool isPublic);
	bool publicSwitch() const { return _value; }
	void setPublicSwitch(bool value) { _value = value; }

protected:
	QByteArray requestBytes() const override;

private:
	bool _value = false;
};

class GroupRemoteDestroyIq : public GroupPropertyIq {
public:
	GroupRemoteDestroyIq(const QString &room, bool allowed);
	bool remoteDestroy() const { return _value; }
	void setRemoteDestroy(bool value) { _value = value; }

protected:
	QByteArray requestBytes() const override;

private:
	bool _value = false;
};

class GroupEditPhotoIq : public GroupPropertyIq {
public:
	GroupEditPhotoIq(const QString &room, const QString &avatarUrl);
	QString avatarUrl() const { return _avatarUrl; }

protected:
	QByteArray requestBytes() const override;

private:
	QString _avatarUrl;
};

} // namespace Xmpp
