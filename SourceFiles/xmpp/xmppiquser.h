#pragma once

#include "xmppiqdefine.h"

#include <QMap>
#include <QVariantMap>

// The signed-in user's own requests that write their payload by hand (mostly compact JSON), and
// the request forms the client defines without sending them.

namespace Xmpp {

// Who may find the user by Pexi ID or phone number. Set: one switch; get: both (never sent).
class UserIdSearchableIq : public XmppIq {
public:
	UserIdSearchableIq();

	bool phoneSearchable() const { return _phoneSearchable; }
	bool pexiIdSearchable() const { return _pexiIdSearchable; }
	bool phoneSwitch() const { return _phoneSwitch; }
	// The request carries the phone switch.
	void setPhoneSearchable(bool value);
	// The request carries the Pexi ID switch.
	void setPexiIdSearchable(bool value);

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	bool _phoneSearchable = false;
	bool _pexiIdSearchable = false;
	bool _phoneSwitch = false;
};

// The user's setting switches. Set: the map as a JSON object; get: the keys asked for (never sent).
class UserSettingsIq : public XmppIq {
public:
	UserSettingsIq();

	QVariantMap settings() const { return _settings; }
	void setSetting(const QString &key, const QString &value);
	quint64 versionCode() const { return _versionCode; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QVariantMap _settings;
	quint64 _versionCode = 0;
};

// Rejoins every group of the user; a result ends the loop of its handler.
class joinAllGroupIq : public XmppIq {
public:
	joinAllGroupIq();
	bool joined() const { return _joined; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	bool _joined = false;
};

// XEP-0077 password change; the password travels in the encrypted stream and is masked in logs.
class ChangePasswordIQ : public XmppIq {
public:
	ChangePasswordIQ(const QString &username, const QString &password);
	QString username() const { return _username; }
	QString password() const { return _password; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _username;
	QString _password;
};

// A private alias for a contact.
class SetFriendAlias : public XmppIq {
public:
	SetFriendAlias(const QString &username, const QString &alias);
	QString username() const { return _username; }
	QString alias() const { return _alias; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _username;
	QString _alias;
};

// Mutes (or unmutes) the push notifications of a user's or group's chat.
class SetPushState : public XmppIq {
public:
	SetPushState(const QString &jid, bool open);
	QString jid() const { return _jid; }
	bool open() const { return _open; }

protected:
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _jid;
	bool _open = false;
};

// The element and namespace of the desktop's push registration and away state.
class PushIqConstants {
public:
	static QString eleName();
	static QString xlns();
};

class SetAwayIQ : public XmppIq, public PushIqConstants {
public:
	SetAwayIQ(const QString &username, bool away);
	QString username() const { return _username; }
	bool away() const { return _away; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _username;
	bool _away = false;
};

class RegisterPushIQ : public XmppIq, public PushIqConstants {
public:
	RegisterPushIQ(const QString &username, bool add, const QString &pushServiceType, const QString &deviceToken);
	QString username() const { return _username; }
	bool add() const { return _add; }
	QString pushServiceType() const { return _pushServiceType; }
	QString deviceToken() const { return _deviceToken; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _username;
	bool _add = false;
	QString _pushServiceType;
	QString _deviceToken;
};

// XEP-0012 last activity of an address (never sent).
class LastActivityIq : public XmppIq {
public:
	explicit LastActivityIq(const QString &jid);
	QString jid() const { return _jid; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _jid;
};

// Pexi IDs by user name: get asks for the first name, set sets the first ID (never sent).
class UserPexiIdIq : public XmppIq {
public:
	UserPexiIdIq() = default;
	QMap<QString, QString> pexiIds() const { return _pexiIds; }
	void setPexiIds(const QMap<QString, QString> &ids) { _pexiIds = ids; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QMap<QString, QString> _pexiIds;
};

// Push states by JID: get asks for the first, set sets the first (never sent).
class PushStateIq : public XmppIq {
public:
	PushStateIq() = default;
	QMap<QString, bool> pushStates() const { return _pushStates; }
	void setPushStates(const QMap<QString, bool> &states) { _pushStates = states; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QMap<QString, bool> _pushStates;
};

// Contacts' private properties (such as the alias): get asks for names, set sets the first
// user's properties (never sent).
class PeerSettingsIq : public XmppIq {
public:
	PeerSettingsIq() = default;
	QStringList propertyNames() const { return _propertyNames; }
	void setPropertyNames(const QStringList &names) { _propertyNames = names; }
	QMap<QString, QVariantMap> peerProperties() const { return _peerProperties; }
	void setPeerProperties(const QMap<QString, QVariantMap> &properties) { _peerProperties = properties; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QStringList _propertyNames;
	QMap<QString, QVariantMap> _peerProperties;
};

} // namespace Xmpp
