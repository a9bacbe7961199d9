#pragma once

// Peer searches and public peer queries. Peers the store does not keep are handed to the views only
// while a signal is delivered: receivers copy what they keep.

#include "xmppsessionpart.h"

namespace Xmpp {

class GroupsSearchIq;
class PublicPeerQuery;
class UsersSearchIq;

class XmppPeerSearch : public XmppSessionPart {
	Q_OBJECT

public:
	XmppPeerSearch(XmppSessionEvents &events, RequestFrame &frame);

	// Peer searches and public peer queries.
	QString searchUsers(const QString &text);
	QString searchGroups(const QString &name);
	QString searchGroupsForCardMsg(const QString &group);
	QString searchPeers(const QString &text);
	QString searchPublicUsers(const QString &key);
	QString searchPublicGroups(const QString &key);
	QString queryPublicUsers(quint64 index, quint64 len, const QString &key);
	QString queryPublicGroups(quint64 index, quint64 len, const QString &key);

public:
	// Request outcomes the session passes on, each with its request as the class it was sent as.
	void onGroupsSearched(Xmpp::XmppResult result, GroupsSearchIq *iq);

private:
	// Request outcomes, each with its request as the class it was sent as.
	void onUsersSearched(Xmpp::XmppResult result, UsersSearchIq *iq);
	void onGroupsSearchedForCardMsg(Xmpp::XmppResult result, GroupsSearchIq *iq);
	void onPeersSearched(Xmpp::XmppResult result, UsersSearchIq *users);
	void onPublicUsersSearchResult(Xmpp::XmppResult result, PublicPeerQuery *iq);
	void onPublicGroupsSearchResult(Xmpp::XmppResult result, PublicPeerQuery *iq);
	void onPublicUserQueryResult(Xmpp::XmppResult result, PublicPeerQuery *iq);
	void onPublicGroupQueryResult(Xmpp::XmppResult result, PublicPeerQuery *iq);
};

} // namespace Xmpp
