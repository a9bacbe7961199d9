#pragma once

#include "xmppiqdefine.h"

#include <QMap>
#include <QVariantMap>
#include <QVector>

#include <memory>
#include <vector>

// Requests that read from the server into the peer store: join applications, group and user
// searches, the group list and group histories.

namespace Xmpp {

class Group;
class Peer;
class User;

// The join applications concerning the signed-in user.
class GroupApplicationRecordsIq : public XmppIq {
public:
	GroupApplicationRecordsIq();

	// Applications the user sent: group -> (applicant -> reason).
	QMap<QString, QVariantMap> sentApplications() const { return _sentApplications; }
	// Applications to groups the store knows: the last record of each group.
	QMap<QString, QVariantMap> pendingApplications() const { return _pendingApplications; }
	QMap<QString, qint32> applicationCounts() const { return _applicationCounts; }
	QMap<QString, QMap<QString, QString>> applicationRecords() const { return _applicationRecords; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QMap<QString, QVariantMap> _sentApplications;
	QMap<QString, QVariantMap> _pendingApplications;
	QMap<QString, qint32> _applicationCounts;
	QMap<QString, QMap<QString, QString>> _applicationRecords;
};

// Groups found by a filter that the user is not a member of. The list may start with peers given
// by setPeers (a combined search); the groups this request found are appended after them and
// belong to the request until taken with takeFoundGroups.
class GroupsSearchIq : public XmppIq {
public:
	explicit GroupsSearchIq(const QString &filter);
	~GroupsSearchIq() override;

	QString filter() const { return _filter; }
	QVector<Peer*> peers() const;
	void setPeers(const QVector<Peer*> &peers);
	bool found() const { return _found; }
	// A reply arrived that could be read and whose code was 0.
	bool answered() const { return _answered; }
	// Hands the found groups to the caller, who then deletes them.
	std::vector<std::unique_ptr<Group>> takeFoundGroups();

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _filter;
	QVector<Peer*> _given;
	std::vector<std::unique_ptr<Group>> _foundGroups;
	bool _found = false;
	bool _answered = false;
};

// Users found by a filter; the list points at the peer store's own records.
class UsersSearchIq : public XmppIq {
public:
	explicit UsersSearchIq(const QString &filter);

	QString filter() const { return _filter; }
	QVector<Peer*> peers() const { return _peers; }
	QString requestId() const { return _requestId; }
	void setRequestId(const QString &id) { _requestId = id; }
	// A reply arrived that could be read and whose code was 0.
	bool answered() const { return _answered; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QString _requestId;
	QString _filter;
	QVector<Peer*> _peers;
	bool _answered = false;
};

// The user's group list (never sent); the groups belong to the request.
class GroupsIq : public XmppIq {
public:
	GroupsIq();
	~GroupsIq() override;

	QList<Group*> groups() const;

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	std::vector<std::unique_ptr<Group>> _groups;
};

// History message ids per known group (never sent).
class GroupHistoriesIq : public XmppIq {
public:
	GroupHistoriesIq();
	QMap<QString, QStringList> histories() const { return _histories; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QMap<QString, QStringList> _histories;
};

// Confirms history messages (never sent).
class GroupHistoryConfirmsIq : public XmppIq {
public:
	explicit GroupHistoryConfirmsIq(const QStringList &messageIds);
	QStringList messageIds() const { return _messageIds; }

protected:
	void parseElementFromChild(const QDomElement &element) override;
	void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
	QStringList _messageIds;
};

} // namespace Xmpp
