#pragma once

// Group requests: group settings and switches, group management and the join-all loop, join
// applications and friend requests, with the applications and requests waiting for an answer.

#include "xmppsessionpart.h"

#include <QMap>
#include <QVariantMap>

class QDateTime;
class QTimer;

namespace Xmpp {

class GroupApplicationRecordsIq;
class GroupCreateIq;
class GroupPexiIDSetMessage;
class GroupPexiIdSearchableIq;
class GroupPublicSwitchIq;
class GroupRemoteDestroyIq;
class PexiIDSetMessage;
class joinAllGroupIq;
class XmppPeerSearch;
class XmppPresenceManager;

class XmppGroups : public XmppSessionPart {
	Q_OBJECT

public:
	// Joins go out as presences; the applicants of a group's applications are looked up by the
	// search.
	XmppGroups(XmppSessionEvents &events, RequestFrame &frame, XmppPresenceManager &presences,
		XmppPeerSearch &search);

	QMap<QString, QVariantMap> pendingGroupApplications() const { return _pendingGroupApplications; }
	int pendingGroupApplicationCount() const { return _pendingGroupApplications.size(); }
	QVariantMap pendingGroupApplicationsOf(const QString &group) const { return _pendingGroupApplications.value(group); }
	QMap<QString, int> groupApplicationCounts() const { return _groupApplicationCounts; }
	QMap<QString, QMap<QString, QString>> groupApplicationRecords() const { return _groupApplicationRecords; }
	bool hasSentGroupApplication(const QString &group) const { return _sentGroupApplications.contains(group); }
	QMap<QString, QString> pendingSubscriptions() const { return _pendingSubscriptions; }
	int pendingSubscriptionCount() const { return _pendingSubscriptions.size(); }
	bool hasPendingSubscription(const QString &user) const { return _pendingSubscriptions.contains(user); }

	void clearPendingRequests();
	// Group settings and switches.
	bool setGroupMemberSendTopMessage(const PeerName &group, bool on);
	bool setGroupAutoRequestAgree(const PeerName &group, bool on);
	bool setGroupHideMember(const PeerName &group, bool on);
	QString setGroupManagers(const PeerName &group, const QStringList &managers,
		XmppResultHandlerPtr handler = XmppResultHandlerPtr());
	bool setGroupRemoteDestroy(const PeerName &group, bool on);
	bool setGroupPexiIdSearchable(const PeerName &group, bool on);
	bool setGroupPublicSwitch(const PeerName &group, bool on);
	bool setPexiID(const PeerName &peer, const QString &id);
	// Group management.
	QString createGroup(const PeerName &group, const QStringList &members, const QString &subject, bool memberHide);
	QString leaveGroup(const PeerName &group, XmppResultHandlerPtr handler);
	QString disbandGroup(const PeerName &group, XmppResultHandlerPtr handler);
	QString setGroupPhoto(const PeerName &group, const QString &photo, XmppResultHandlerPtr handler);
	QString inviteGroupMembers(const PeerName &group, const QStringList &users);
	QString kickGroupMembers(const PeerName &group, const QStringList &users, XmppResultHandlerPtr handler);
	QString transferGroupOwner(const PeerName &group, const PeerName &owner, XmppResultHandlerPtr handler);
	QString acceptGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler);
	QString acceptGroupApplications(const QVariantMap &applications);
	QString rejectGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler);
	QString rejectGroupApplications(const QVariantMap &applications);
	bool joinAllGroups();
	bool joinGroupRoom(const QString &group, const QDateTime &since);
	// Join applications and friend requests.
	QString sendGroupJoinApplication(const PeerName &group, const QString &reason, XmppResultHandlerPtr handler);
	QString fetchGroupApplicationRecords();
	bool autoSubscribeUser(const PeerName &user);
	int removePendingGroupApplicationsOf(const QString &group);
	void removeGroupApplication(const QVariantMap &applications);
	void addPendingSubscription(const QString &user, const QString &text);
	void removePendingSubscription(const QString &user, bool notify);
	bool subscribeUser(const PeerName &user, const QString &reason);
	bool acceptSubscription(const PeerName &user, const QString &reason, bool subscribeBack);
	bool refuseSubscription(const PeerName &user, const QString &reason);
	bool deleteContact(const PeerName &user, const QString &reason);
	bool hasAskedSubscription(const PeerName &user);

	// Chat property setters.
	bool setPeerPushState(const PeerName &peer, bool on);
	bool setScreenshotPunish(const PeerName &peer, bool on);
	bool setGroupVoiceOnlyMode(const PeerName &group, bool on);
	bool setGroupMembersMutedMode(const PeerName &group, bool on);
	bool setGroupName(const PeerName &group, const QString &name);

private:
	void scheduleJoinAllGroups();

public slots:
	// Service request result slots.

private:
	// Request outcomes, each with its request as the class it was sent as.
	void onAllGroupsJoined(Xmpp::XmppResult result, joinAllGroupIq *iq);
	void onSetPexiID(Xmpp::XmppResult result, PexiIDSetMessage *iq);
	void onSetGroupPexiID(Xmpp::XmppResult result, GroupPexiIDSetMessage *iq);
	void onRemoteDestroySwitchChanged(Xmpp::XmppResult result, GroupRemoteDestroyIq *iq);
	void onGroupPexiIdSearchableChanged(Xmpp::XmppResult result, GroupPexiIdSearchableIq *iq);
	void onGroupPublicSwitchChanged(Xmpp::XmppResult result, GroupPublicSwitchIq *iq);
	void onGroupsCreateResult(Xmpp::XmppResult result, GroupCreateIq *iq);
	void onGroupApplicationRecordsFetched(Xmpp::XmppResult result, GroupApplicationRecordsIq *iq);

private:
	QMap<QString, QVariantMap> _sentGroupApplications;
	QMap<QString, QVariantMap> _pendingGroupApplications;
	QMap<QString, int> _groupApplicationCounts;
	QMap<QString, QMap<QString, QString>> _groupApplicationRecords;
	QMap<QString, QString> _pendingSubscriptions;
	// The join-all loop: one request at a time, a failure waits before the next (in request ticks).
	bool _joinAllPending = false;
	int _joinAllBackoff = 0;
	QTimer *_joinAllTimer = nullptr;
	XmppPresenceManager &_presences;
	XmppPeerSearch &_search;
};

} // namespace Xmpp
