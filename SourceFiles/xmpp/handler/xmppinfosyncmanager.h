#pragma once

// Takes the server's pushes about people, groups and bots: applies each change to the peer store at
// once, writes tips messages into group histories, emits the session's outcomes and asks the
// configuration sync for the version-based update of the same information. The session hands it its
// outcomes and the parts it calls.

#include "xmppcore/XcClientExtension.h"

#include <QMap>
#include <QPointer>
#include <QStringList>

class XcClient;

namespace Xmpp {

class Group;
class User;
class XmppConfigSync;
class XmppFetch;
class XmppGroups;
class XmppPeerSearch;
class XmppSessionEvents;

class XmppInfoSyncManager : public XcClientExtension {
	Q_OBJECT

public:
	XmppInfoSyncManager(XmppSessionEvents &events, XmppGroups &groups, XmppPeerSearch &search, XmppConfigSync &sync,
		XmppFetch &fetch);

	void setup(XcClient *client);
	// Connects the session's peer signals; once the session is reachable.
	void connectPeerSignals();

	bool handleStanza(const XcNode &element) override;
	bool handleStanza(const QDomElement &element) override;
	QStringList discoveryFeatures() const override;

	bool groupInfoUpdate(QString id, QString from, const QDomElement &x);
	bool groupStatusUpdate(QString id, QString from, const QDomElement &x);
	bool groupMemberInfoUpdate(QString id, QString from, const QDomElement &x);
	bool groupApplicationUpdate(QString id, QString body);
	bool syncContactInfoUpdate(QString id, QString from, QString name, QString value);

public slots:
	void onGroupAdded(Xmpp::Group *group);
	void onUserAdded(Xmpp::User *user);
	void onSubscriptionReceived(const QString &bareJid, const QString &text);

private:
	// Pushes come from the server itself or the account's own address; room pushes from rooms.
	bool fromService(const QString &from) const;
	// The address is one of that user's own, on this server.
	bool fromUser(const QString &from, const QString &user) const;
	bool fromRoomService(const QString &from) const;
	bool subscriptionPush(const QDomElement &x);
	template <typename Element>
	bool takeElement(const Element &element);
	template <typename Element>
	bool presenceProperties(const Element &element);
	void botPush(const QString &kind, const QDomElement &x);
	void requestGroupSync();
	bool publicProfile(const QString &from, const QString &value);
	bool privateSettings(const QString &value);
	void announce(class Message *tips);

	XmppSessionEvents &_events;
	XmppGroups &_groups;
	XmppPeerSearch &_search;
	XmppConfigSync &_sync;
	XmppFetch &_fetch;
	XcClient *client = nullptr;
	QStringList invitedGroups;
	QStringList approvedGroups;
	QStringList newFriends;
	QMap<QString, QString> pendingGroupMembers;
	QMap<QString, QString> pendingSubscriptionTexts;
};

} // namespace Xmpp
