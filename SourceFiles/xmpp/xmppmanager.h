#pragma once

// The session manager: the one object through which the program talks to the messaging service. It
// owns the XMPP client, the four request and push managers that run inside it and the session's
// parts, keeps the service connection state and runs the login; the callers' requests are handed
// to the part that owns them.
// Its signals are declared by its base (XmppSessionEvents); its parts emit them and send through the
// request frame, and what they ask of the manager itself goes through XmppSessionHost. The catch-up
// after a sign-in is a part of its own (XmppFetch).

#include "http/cloudsession.h"
#include "core/session_identity.h"
#include "handler/xmppinfosyncmanager.h"
#include "xmppcore/XcClient.h"
#include "xmppconnectstate.h"
#include "xmppdata.h"
#include "xmppfetch.h"
#include "xmppiqmanager.h"
#include "xmppmessagemanager.h"
#include "xmpppresencemanager.h"
#include "xmppresulthandler.h"
#include "xmppsessionevents.h"
#include "xmppsessionhost.h"
#include "xmppsessiontypes.h"
#include "xmppreceiver.h"
#include "xmppconfigsync.h"
#include "xmppcontactpresence.h"
#include "xmppmessaging.h"
#include "xmppkeybundles.h"
#include "xmppgroups.h"
#include "xmppmessagestatus.h"
#include "xmppprofile.h"
#include "xmpppeersearch.h"
#include "xmppcloudstorage.h"
#include "xmppchannels.h"
#include "xmppcloudcategories.h"
#include "xmppgroupattention.h"
#include "xmppgrouppolls.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>

class QNetworkReply;
class QTimer;
class SingleTimer;

class XcStanza;

namespace protobuf {
class MucReviewInfo;
class MucVoteInfo;
class SelvaDirectory;
} // namespace protobuf

namespace Xmpp {

class Peer;
class User;
class Group;
class Message;
class ChatMessage;
class RequestFrame;
class SliceQueue;

enum XmppAuthType {
	XmppAuthToken = 1,
};

class XmppManager : public XmppSessionEvents, public XmppSessionHost {
	Q_OBJECT

public:
	explicit XmppManager(QObject *parent = nullptr);
	~XmppManager() override;

	XcClient &xmppClient() { return client; }
	// Stored received messages wait to be told: the next one is stored after them.
	bool announcing() const { return _receiver.announcing(); }
	// The session's catch-up.
	XmppFetch &fetch() { return _fetch; }
	XmppIqManager &iqRequestManager() { return iqManager; }
	XmppMessageManager &messageRequestManager() { return messageManager; }
	XmppPresenceManager &presenceRequestManager() { return presenceManager; }
	XmppInfoSyncManager &pushManager() { return infoSyncManager; }
	// What the session's parts send their requests through.
	RequestFrame &requestFrame() { return *_frame; }

	// Connection states.
	int xmppConnectState() const;
	int pexiConnectState() const;
	void setPexiConnectState(int state) override;
	QString accessToken() const;
	// The user name of the client configuration.
	QString user() const;

	void clearPendingRequests() {
		_groups.clearPendingRequests();
	}

	// Login (server configuration, desktop login, token login, the two XMPP logins, logout).
	void fetchServerConfig();
	void sendDesktopLoginRequest(const QMap<QString, QString> &form);
	bool tokenLogin(int type, const QString &token, const QString &resource);
	bool passwordLogin(const QString &user, const QString &password, const QString &resource, bool autoReconnect);
	bool login(const QString &user, const QString &password, const QString &resource, const QString &sessionId,
		bool autoReconnect);
	bool logout(bool force);


	// Session fetch, session deletion and unread clearing (the catch-up's).
	bool startFetch() { return _fetch.startFetch(); }
	bool fetchChangedSession() { return _fetch.fetchChangedSession(); }
	// After the local databases were repaired: what the server holds of each local chat, again.
	void fetchAgainAfterRepair();
	void pullOpenRanges() { _fetch.pullOpenRanges(); }
	bool fetchHistoryMsgs(const PeerName &peer, SeqNo seq, int maxCount) {
		return _fetch.fetchHistoryMsgs(peer, seq, maxCount);
	}
	bool requestChatStatusMsg(Peer *peer, const QString &fromMsgId, const QString &toMsgId) {
		return _fetch.requestChatStatusMsg(peer, fromMsgId, toMsgId);
	}
	bool deleteSession(const PeerName &peer) { return _fetch.deleteSession(peer); }
	bool deleteSessionMsgs(const PeerName &peer, const QList<SeqNo> &seqNos) {
		return _fetch.deleteSessionMsgs(peer, seqNos);
	}
	bool cleanSessionUnread(const PeerName &peer) { return _fetch.cleanSessionUnread(peer); }
	void cleanSessionUnreadAfter(const PeerName &peer, int ms, bool counted = false, qint64 upTo = -1) {
		_fetch.cleanSessionUnreadAfter(peer, ms, counted, upTo);
	}
	qint64 unreadClearedUpTo(const PeerName &peer) { return _fetch.unreadClearedUpTo(peer); }
	void sendPendingBeforeQuit(const PeerName &openChat, int ms) { _fetch.sendPendingBeforeQuit(openChat, ms); }

	// Key bundles and the requests that wait for them.
	bool queryMyKeyBundle(qint32 times) {
		return _keys.queryMyKeyBundle(times);
	}
	bool queryFriendKeyBundle(qint32 times, const QString &friendName) {
		return _keys.queryFriendKeyBundle(times, friendName);
	}
	int keyQueriesInFlight() const {
		return _keys.keyQueriesInFlight();
	}
	int keyQueriesWaiting() const {
		return _keys.keyQueriesWaiting();
	}
	bool hasPeerE2EKeys(const QString &peer) {
		return _keys.hasPeerE2EKeys(peer);
	}
	void queryPeerE2EKeys(const QString &peer) {
		_keys.queryPeerE2EKeys(peer);
	}
	void deferUntilPeerKeys(DeferredRequest *request) {
		_keys.deferUntilPeerKeys(request);
	}
	QList<DeferredRequest*> takeDeferredRequests(const QString &peer) {
		return _keys.takeDeferredRequests(peer);
	}
	int deferredRequestCount(const QString &peer) {
		return _keys.deferredRequestCount(peer);
	}
	// Chats whose missing keys the sign-in asks for and has no answer for yet.
	int missingKeysWaiting() const {
		return _keys.missingKeysWaiting();
	}
	// History pages decided and not sent yet: each leaves half a second after it is decided.
	int delayedHistoryPulls() const { return _fetch.delayedHistoryPulls(); }

	// Outgoing chat messages, receipts, destruction and call signalling.
	bool sendChatMessage(const PeerName &peer, ChatMessage *message, XmppResultHandlerPtr handler) {
		return _messaging.sendChatMessage(peer, message, handler);
	}
	QString singleMessageRead(const QString &messageId, XmppResultHandlerPtr handler) {
		return _messaging.singleMessageRead(messageId, handler);
	}
	// Without a handler the receipt may wait its turn (kReceiptsInFlight): then no id is returned.
	QString userMessageRecv(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler) {
		return _messaging.userMessageRecv(peer, messageId, handler);
	}
	int waitingReceiptCount() const { return _messaging.waitingReceiptCount(); }
	void userMessagesRead(const PeerName &peer, const QStringList &messageIds, XmppResultHandlerPtr handler) {
		_messaging.userMessagesRead(peer, messageIds, handler);
	}
	QString groupMessagesRead(const PeerName &group, const QStringList &messageIds, XmppResultHandlerPtr handler,
		bool direct) {
		return _messaging.groupMessagesRead(group, messageIds, handler, direct);
	}
	QString fetchGroupMessageStatus(const QString &group, const QString &messageId) {
		return _messageStatus.fetchGroupMessageStatus(group, messageId);
	}
	bool remoteDestroyMessages(const PeerName &peer, const QStringList &messageIds) {
		return _messaging.remoteDestroyMessages(peer, messageIds);
	}
	bool messageDestroyed(const PeerName &peer, const QStringList &messageIds, const QString &commandId) {
		return _messaging.messageDestroyed(peer, messageIds, commandId);
	}
	bool peerDestroyed(const PeerName &peer, const PeerName &sender, const QString &commandId) {
		return _messaging.peerDestroyed(peer, sender, commandId);
	}
	bool voipCall(const QString &callId, const QString &caller, const QString &subject, const QVariantList &callees,
		bool video, bool conference, const QString &pin = QString()) {
		return _messaging.voipCall(callId, caller, subject, callees, video, conference, pin);
	}
	bool voipCallDuringVideo(const QString &callId, const QString &caller, const QString &subject,
		const QVariantList &allCallees, const QVariantList &newCallees, bool video, bool conference,
		const QString &pin = QString()) {
		return _messaging.voipCallDuringVideo(callId, caller, subject, allCallees, newCallees, video, conference, pin);
	}
	bool voipJoined(const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &answerTo = QString(), const QString &feed = QString()) {
		return _messaging.voipJoined(callId, caller, callees, answerTo, feed);
	}
	bool voipPlace(const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &feed = QString()) {
		return _messaging.voipPlace(callId, caller, callees, feed);
	}
	bool voipKick(const QString &callId, const QString &unused, const QString &member, const QString &caller,
		const QVariantList &callees) {
		return _messaging.voipKick(callId, unused, member, caller, callees);
	}
	bool voipAudioCtrl(const QString &callId, const QString &unused, const QString &member, const QString &caller,
		const QVariantList &callees, bool on) {
		return _messaging.voipAudioCtrl(callId, unused, member, caller, callees, on);
	}
	bool voipVideoCtrl(const QString &callId, const QString &unused, const QString &member, const QString &caller,
		const QVariantList &callees, bool on) {
		return _messaging.voipVideoCtrl(callId, unused, member, caller, callees, on);
	}
	QString voipVideoInviteRequest(const QString &callId, const QString &subject, const QStringList &memberList,
		const QStringList &pushList) {
		return _messaging.voipVideoInviteRequest(callId, subject, memberList, pushList);
	}
	bool sendLogsCollectResult(const QString &collectId, const QString &logUrl) {
		return _messaging.sendLogsCollectResult(collectId, logUrl);
	}

	// Property setters and contact presence.
	bool setPeerPushState(const PeerName &peer, bool on) {
		return _groups.setPeerPushState(peer, on);
	}
	bool setScreenshotPunish(const PeerName &peer, bool on) {
		return _groups.setScreenshotPunish(peer, on);
	}
	bool setGroupVoiceOnlyMode(const PeerName &group, bool on) {
		return _groups.setGroupVoiceOnlyMode(group, on);
	}
	bool setGroupMembersMutedMode(const PeerName &group, bool on) {
		return _groups.setGroupMembersMutedMode(group, on);
	}
	bool setGroupName(const PeerName &group, const QString &name) {
		return _groups.setGroupName(group, name);
	}
	bool online() override;
	bool isContactOnline(const QString &user) {
		return _presence.isContactOnline(user);
	}
	QPair<int, QString> contactOnlineState(const QString &user) {
		return _presence.contactOnlineState(user);
	}

	// Configuration sync.
	bool syncPublicInfoWithVersion(quint64 version) {
		return _sync.syncPublicInfoWithVersion(version);
	}
	bool syncPrivateInfoWithVersion(quint64 version) {
		return _sync.syncPrivateInfoWithVersion(version);
	}
	bool syncGandorInfoWithVersion(quint64 version) {
		return _sync.syncGandorInfoWithVersion(version);
	}
	bool syncFriendInfoWithVersion(quint64 version) {
		return _sync.syncFriendInfoWithVersion(version);
	}
	bool syncGroupInfoWithVersion(const QString &group, quint64 version) {
		return _sync.syncGroupInfoWithVersion(group, version);
	}
	bool syncChannelInfoWithVersion(quint64 version) {
		return _sync.syncChannelInfoWithVersion(version);
	}
	bool syncGlobalParamWithVersion(quint64 version) {
		return _sync.syncGlobalParamWithVersion(version);
	}
	bool allSyncWithVersion() {
		return _sync.allSyncWithVersion();
	}
	void resetSyncVersions() {
		_sync.resetSyncVersions();
	}
	void forgetSyncVersions() {
		_sync.forgetSyncVersions();
	}
	// Sync replies are applied a slice each turn of the event loop: true while one is under way.
	bool applyingSyncReplies() const;
	// A sync that fetched the contacts or groups again for the chats of received messages the
	// store did not know ended (applied, or not).
	void peerFetchEnded(int kind, bool fetched) {
		_sync.peerFetchEnded(kind, fetched);
	}
	// The all-sync ended (applied, or not): it answers for the chats that waited meanwhile.
	void allSyncEnded(bool applied) {
		_sync.allSyncEnded(applied);
	}

	// Service requests. Every request that is handed over returns its id (or true) and ends in one
	// call of its result function; an empty id (or false) means nothing was sent or will be.

	// Group settings and switches.
	bool setGroupMemberSendTopMessage(const PeerName &group, bool on) {
		return _groups.setGroupMemberSendTopMessage(group, on);
	}
	bool setGroupAutoRequestAgree(const PeerName &group, bool on) {
		return _groups.setGroupAutoRequestAgree(group, on);
	}
	bool setGroupHideMember(const PeerName &group, bool on) {
		return _groups.setGroupHideMember(group, on);
	}
	QString setGroupManagers(const PeerName &group, const QStringList &managers,
		XmppResultHandlerPtr handler = XmppResultHandlerPtr()) {
		return _groups.setGroupManagers(group, managers, handler);
	}
	bool setGroupRemoteDestroy(const PeerName &group, bool on) {
		return _groups.setGroupRemoteDestroy(group, on);
	}
	bool setGroupPexiIdSearchable(const PeerName &group, bool on) {
		return _groups.setGroupPexiIdSearchable(group, on);
	}
	bool setGroupPublicSwitch(const PeerName &group, bool on) {
		return _groups.setGroupPublicSwitch(group, on);
	}
	bool setPexiID(const PeerName &peer, const QString &id) {
		return _groups.setPexiID(peer, id);
	}

	// Group management.
	QString createGroup(const PeerName &group, const QStringList &members, const QString &subject, bool memberHide) {
		return _groups.createGroup(group, members, subject, memberHide);
	}
	QString leaveGroup(const PeerName &group, XmppResultHandlerPtr handler) {
		return _groups.leaveGroup(group, handler);
	}
	QString disbandGroup(const PeerName &group, XmppResultHandlerPtr handler) {
		return _groups.disbandGroup(group, handler);
	}
	QString setGroupPhoto(const PeerName &group, const QString &photo, XmppResultHandlerPtr handler) {
		return _groups.setGroupPhoto(group, photo, handler);
	}
	QString inviteGroupMembers(const PeerName &group, const QStringList &users) {
		return _groups.inviteGroupMembers(group, users);
	}
	QString kickGroupMembers(const PeerName &group, const QStringList &users, XmppResultHandlerPtr handler) {
		return _groups.kickGroupMembers(group, users, handler);
	}
	QString transferGroupOwner(const PeerName &group, const PeerName &owner, XmppResultHandlerPtr handler) {
		return _groups.transferGroupOwner(group, owner, handler);
	}
	QString acceptGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler) {
		return _groups.acceptGroupJoin(applications, handler);
	}
	QString acceptGroupApplications(const QVariantMap &applications) {
		return _groups.acceptGroupApplications(applications);
	}
	QString rejectGroupJoin(const QVariantMap &applications, XmppResultHandlerPtr handler) {
		return _groups.rejectGroupJoin(applications, handler);
	}
	QString rejectGroupApplications(const QVariantMap &applications) {
		return _groups.rejectGroupApplications(applications);
	}
	bool joinAllGroups() {
		return _groups.joinAllGroups();
	}
	bool joinGroupRoom(const QString &group, const QDateTime &since) {
		return _groups.joinGroupRoom(group, since);
	}

	// Join applications and friend requests.
	QString sendGroupJoinApplication(const PeerName &group, const QString &reason, XmppResultHandlerPtr handler) {
		return _groups.sendGroupJoinApplication(group, reason, handler);
	}
	QString fetchGroupApplicationRecords() {
		return _groups.fetchGroupApplicationRecords();
	}
	bool autoSubscribeUser(const PeerName &user) {
		return _groups.autoSubscribeUser(user);
	}
	QMap<QString, QVariantMap> pendingGroupApplications() const { return _groups.pendingGroupApplications(); }
	int pendingGroupApplicationCount() const { return _groups.pendingGroupApplicationCount(); }
	QVariantMap pendingGroupApplicationsOf(const QString &group) const { return _groups.pendingGroupApplicationsOf(group); }
	QMap<QString, int> groupApplicationCounts() const { return _groups.groupApplicationCounts(); }
	QMap<QString, QMap<QString, QString>> groupApplicationRecords() const { return _groups.groupApplicationRecords(); }
	bool hasSentGroupApplication(const QString &group) const { return _groups.hasSentGroupApplication(group); }
	int removePendingGroupApplicationsOf(const QString &group) {
		return _groups.removePendingGroupApplicationsOf(group);
	}
	void removeGroupApplication(const QVariantMap &applications) {
		_groups.removeGroupApplication(applications);
	}
	QMap<QString, QString> pendingSubscriptions() const { return _groups.pendingSubscriptions(); }
	int pendingSubscriptionCount() const { return _groups.pendingSubscriptionCount(); }
	bool hasPendingSubscription(const QString &user) const { return _groups.hasPendingSubscription(user); }
	void addPendingSubscription(const QString &user, const QString &text) {
		_groups.addPendingSubscription(user, text);
	}
	void removePendingSubscription(const QString &user, bool notify) {
		_groups.removePendingSubscription(user, notify);
	}
	bool subscribeUser(const PeerName &user, const QString &reason) {
		return _groups.subscribeUser(user, reason);
	}
	bool acceptSubscription(const PeerName &user, const QString &reason, bool subscribeBack) {
		return _groups.acceptSubscription(user, reason, subscribeBack);
	}
	bool refuseSubscription(const PeerName &user, const QString &reason) {
		return _groups.refuseSubscription(user, reason);
	}
	bool deleteContact(const PeerName &user, const QString &reason) {
		return _groups.deleteContact(user, reason);
	}
	bool hasAskedSubscription(const PeerName &user) {
		return _groups.hasAskedSubscription(user);
	}

	// Message status, session files and history clearing.
	void clearPeerMsgsBeforeSeqno(const PeerName &peer, SeqNo seqNo) {
		_messageStatus.clearPeerMsgsBeforeSeqno(peer, seqNo);
	}
	// The same, the message of that number included.
	void clearPeerMsgsUpToSeqno(const PeerName &peer, SeqNo seqNo) {
		_messageStatus.clearPeerMsgsUpToSeqno(peer, seqNo);
	}
	// A page of a chat's files; returns the request id (empty when nothing was sent) and ends in one
	// of sessionFileQueryReceived or sessionFileQueryFailed carrying that id.
	QString querySessionFiles(const PeerName &peer, int contentType, quint64 index, quint64 length,
		const QString &filter) {
		return _messageStatus.querySessionFiles(peer, contentType, index, length, filter);
	}

	// Peer searches and public peer queries.
	QString searchUsers(const QString &text) {
		return _search.searchUsers(text);
	}
	QString searchGroupsForCardMsg(const QString &group) {
		return _search.searchGroupsForCardMsg(group);
	}
	QString searchPeers(const QString &text) {
		return _search.searchPeers(text);
	}
	QString searchPublicUsers(const QString &key) {
		return _search.searchPublicUsers(key);
	}
	QString searchPublicGroups(const QString &key) {
		return _search.searchPublicGroups(key);
	}
	QString queryPublicUsers(quint64 index, quint64 len, const QString &key) {
		return _search.queryPublicUsers(index, len, key);
	}
	QString queryPublicGroups(quint64 index, quint64 len, const QString &key) {
		return _search.queryPublicGroups(index, len, key);
	}

	// Profile, password and alias.
	bool changePassword(const QString &password) {
		return _profile.changePassword(password);
	}
	bool isCurrentPassword(const QString &password) {
		return _profile.isCurrentPassword(password);
	}
	bool setSelfNickname(const QString &nickname) {
		return _profile.setSelfNickname(nickname);
	}
	bool setSelfPhoto(const QString &photoUrl, const QString &thumbUrl) {
		return _profile.setSelfPhoto(photoUrl, thumbUrl);
	}
	// These three return the request id (empty when not sent); the outcome comes as
	// userSettingResult.
	QString setShowPhoneNumber(bool show) {
		return _profile.setShowPhoneNumber(show);
	}
	QString setSelfScreenshotPunish(bool on) {
		return _profile.setSelfScreenshotPunish(on);
	}
	QString setSelfDuty(const QString &duty) {
		return _profile.setSelfDuty(duty);
	}
	bool setSelfLabel(const QString &label) {
		return _profile.setSelfLabel(label);
	}
	bool setUserAlias(const PeerName &user, const QString &alias) {
		return _profile.setUserAlias(user, alias);
	}

	// User setting switches, away state and push registration. The switches report their outcome
	// as userSettingResult.
	QString setUserSettingSwitch(const QString &key, bool on) {
		return _profile.setUserSettingSwitch(key, on);
	}
	QString setUserSearchable(bool on, const QString &which) {
		return _profile.setUserSearchable(on, which);
	}
	QString sendAway() {
		return _profile.sendAway();
	}
	QString sendActive() {
		return _profile.sendActive();
	}
	QString registerPush() {
		return _profile.registerPush();
	}
	QString unregisterPush() {
		return _profile.unregisterPush();
	}

	// Departments and workspace apps.
	QString setDepartment(quint64 departmentId) {
		return _profile.setDepartment(departmentId);
	}
	QString setDepartmentGroup(const QString &group) {
		return _profile.setDepartmentGroup(group);
	}
	QString queryDepartmentPublicUser(quint64 departmentId, quint64 index, quint64 len, const QString &filter) {
		return _profile.queryDepartmentPublicUser(departmentId, index, len, filter);
	}
	QString requestWorkspace() {
		return _profile.requestWorkspace();
	}

	// Channels and bots.
	QString searchChannelByKey(const QString &key, bool exact) {
		return _channels.searchChannelByKey(key, exact);
	}
	QString searchChannelFromCard(const QString &channel) {
		return _channels.searchChannelFromCard(channel);
	}
	QString subscribeChannel(const PeerName &channel) {
		return _channels.subscribeChannel(channel);
	}
	QString unsubscribeChannel(const PeerName &channel) {
		return _channels.unsubscribeChannel(channel);
	}
	QString queryChannelArticleHistory(const QString &channel, quint64 index, quint64 len) {
		return _channels.queryChannelArticleHistory(channel, index, len);
	}
	QString queryChannelTopArticle(quint64 index, quint64 len) {
		return _channels.queryChannelTopArticle(index, len);
	}
	QString searchBotByKey(const QString &key, bool exact) {
		return _channels.searchBotByKey(key, exact);
	}
	QString searchBotFromCard(const QString &bot) {
		return _channels.searchBotFromCard(bot);
	}
	QString subscribeBot(const PeerName &bot) {
		return _channels.subscribeBot(bot);
	}
	QString unsubscribeBot(const PeerName &bot) {
		return _channels.unsubscribeBot(bot);
	}

	// Cloud storage used and allowed: of the session with oneself, of the session with a user or a
	// group, and of the whole account. The numbers go to the peer objects, then
	// sessionPexiCloudCapacityUpdate tells; the request id, or empty when nothing was sent.
	QString queryPexiCloudCapacity() {
		return _cloudStorage.queryPexiCloudCapacity();
	}
	QString queryPeerPexiCloudCapacity(const PeerName &peer) {
		return _cloudStorage.queryPeerPexiCloudCapacity(peer);
	}
	QString queryTotalPexiCloudCapacity() {
		return _cloudStorage.queryTotalPexiCloudCapacity();
	}

	// Upload tokens of the two cloud storage back ends. Every upload asks anew; nothing is kept.
	// Token back end: the callback hears the outcome once (at once, with -1, when nothing is sent);
	// true when the request went out.
	bool requestUploadToken(const PeerName &peer, const QString &policy, quint64 size, UploadTokenCallback callback) {
		return _cloudStorage.requestUploadToken(peer, policy, size, callback);
	}
	// Chunked back end: the request id, answered by one of the two token signals; empty when nothing
	// was sent.
	QString requestZurodazUploadToken(const PeerName &peer, quint64 size) {
		return _cloudStorage.requestZurodazUploadToken(peer, size);
	}

	// Queries the stored key data of a user (operation 3) and returns the request's stanza id;
	// empty when nothing was sent, as while there is no connection. The outcome arrives through
	// vorinOperateReceived.
	QString queryVorinData(const QString &username) {
		return _messaging.queryVorinData(username);
	}
	// The result function of that query: announces every outcome, failures included, so that a
	// waiting passcode check always gets its answer.
	void onVorinOperateResult(XcStanza *stanza, int requestResult);

	// Group attention and top messages. Each request returns its id (empty when nothing was sent) and
	// ends in one outcome signal with that id; error codes are -1 (error answer or unreadable reply),
	// -2 (no answer) or the server's. Marks and confirmations change locally only when the server
	// pushes them from the group's room (onGroupAttentionMsgsSet, onGroupTopMsgsConfrim).
	QString getGroupAttentionMsgs(const PeerName &group, quint64 seqNo, int count) {
		return _attention.getGroupAttentionMsgs(group, seqNo, count);
	}
	QString setGroupAttentionMsgs(const PeerName &group, quint64 seqNo, bool mark) {
		return _attention.setGroupAttentionMsgs(group, seqNo, mark);
	}
	QString confirmGroupTopMsgs(const PeerName &group, const QList<quint64> &seqNos) {
		return _attention.confirmGroupTopMsgs(group, seqNos);
	}
	QString getGroupTopMsgs(const PeerName &group, SeqNo seqNo, int count) {
		return _attention.getGroupTopMsgs(group, seqNo, count);
	}

	// Cloud-disk categories. Each request returns its id (empty when nothing was sent) and ends in
	// one signal: flag true with info = the id, or false with the failure text; then the error code
	// (0 on success) and the id. Records handed over by pointer live until the emission returns:
	// receivers connect directly and copy what they keep.
	QString createPexiCloudCategory(const QString &name, quint64 parentDirectoryId) {
		return _categories.createPexiCloudCategory(name, parentDirectoryId);
	}
	QString queryPexiCloudCategory() {
		return _categories.queryPexiCloudCategory();
	}
	QString deletePexiCloudCategory(quint64 directoryId) {
		return _categories.deletePexiCloudCategory(directoryId);
	}
	QString modifyPexiCloudCategory(quint64 directoryId, const QString &name) {
		return _categories.modifyPexiCloudCategory(directoryId, name);
	}
	// Numbers of 0 and below are not sent; the signal gives back all of them, and the source id.
	QString setPexiCloudCategoryMsg(quint64 directoryId, const QVector<Xmpp::SeqNo> &seqNos, quint64 sourceId) {
		return _categories.setPexiCloudCategoryMsg(directoryId, seqNos, sourceId);
	}
	QString queryPexiCloudCategoryMsg(quint64 directoryId, quint64 index, quint64 len) {
		return _categories.queryPexiCloudCategoryMsg(directoryId, index, len);
	}

	// Group votes and group reviews, one path for both. Each request returns its id (empty when
	// nothing was sent) and ends in one signal: flag true with an empty info, or false with the
	// failure text; then the error code (0 on success) and the id. A failed creation gives the id
	// all bits set. Records live until the emission returns: receivers connect directly.
	QString createGroupVote(const PeerName &group, const QString &subject, const QStringList &options,
		quint32 maxUserOptionCount, const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel) {
		return _polls.createGroupVote(group, subject, options, maxUserOptionCount, attachments, visiblePersonnel);
	}
	QString queryGroupVote(const PeerName &group, quint64 voteId) {
		return _polls.queryGroupVote(group, voteId);
	}
	QString queryAllGroupVote(const PeerName &group) {
		return _polls.queryAllGroupVote(group);
	}
	QString groupVoteSubmit(const PeerName &group, quint64 voteId, const QList<unsigned int> &options,
		const QString &feedback) {
		return _polls.groupVoteSubmit(group, voteId, options, feedback);
	}
	QString closeGroupVote(const PeerName &group, quint64 voteId) {
		return _polls.closeGroupVote(group, voteId);
	}
	QString deleteGroupVote(const PeerName &group, quint64 voteId) {
		return _polls.deleteGroupVote(group, voteId);
	}
	QString createGroupReview(const PeerName &group, const QString &subject,
		const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel,
		const QList<QPair<QString, QString>> &items) {
		return _polls.createGroupReview(group, subject, attachments, visiblePersonnel, items);
	}
	QString queryAllGroupReview(const PeerName &group) {
		return _polls.queryAllGroupReview(group);
	}
	QString queryGroupReview(const PeerName &group, quint64 reviewId) {
		return _polls.queryGroupReview(group, reviewId);
	}
	QString groupReviewSubmit(const PeerName &group, quint64 reviewId, const QString &feedback,
		const QList<QPair<quint64, QString>> &scores) {
		return _polls.groupReviewSubmit(group, reviewId, feedback, scores);
	}
	QString closeGroupReview(const PeerName &group, quint64 reviewId) {
		return _polls.closeGroupReview(group, reviewId);
	}
	QString deleteGroupReview(const PeerName &group, quint64 reviewId) {
		return _polls.deleteGroupReview(group, reviewId);
	}

	// The files of a chat in the cloud store, largest first; the filter is not sent, only given
	// back. Returns the request id (empty when nothing was sent); ends in one of the two signals.
	QString querySingleFile(const PeerName &peer, quint64 index, quint64 len, const QString &filter) {
		return _messageStatus.querySingleFile(peer, index, len, filter);
	}
public slots:
	void onXmppConnected();
	void onXmppDisconnected();
	void onXmppPresenceReceived(const XcPresence &presence);
	void onXmppIqReceived(const XcIq &iq);
	void onXmppError(XcClient::Error err, const QDomElement &nodeRecv);
	void onSaslError(const QByteArray &error);
	void onSslErrors(const QList<QSslError> &errors);
	void onRosterReceived();
	void onRosterAdded(const QString &bareJid);
	void onAllSyncFetched();
	void onFriendKeysQueried(bool result, QString friendName);
	void onMucroomKeysQueried(bool result, QString mucroomName);
	void onPeerBundleKeysQueried(bool result, QString peer) { _fetch.onPeerBundleKeysQueried(result, peer); }
	void onGroupAttentionMsgsSet(QString peer, QList<quint64> seqNos, bool set) {
		_attention.onGroupAttentionMsgsSet(peer, seqNos, set);
	}
	void onGroupTopMsgsConfrim(QString peer, QList<quint64> seqNos) {
		_attention.onGroupTopMsgsConfrim(peer, seqNos);
	}
	void onDBUpgradeFinish();

	// Result slots.
	void onConfigSyncResult(Xmpp::XmppResult result, XcStanza *stanza);
	void updateMsgStatusFromServer(int status, Xmpp::Message *message) {
		_messageStatus.updateMsgStatusFromServer(status, message);
	}

	void onGroupsSearched(Xmpp::XmppResult result, XcStanza *stanza);

private:
	void desktopLoginRequestResult(QNetworkReply *reply);
	void tokenPlatformResult(QNetworkReply *reply, const QString &platform, const QString &resource);
	void writeLoginConfiguration(const QString &user, const QString &password, const QString &resource,
		bool autoReconnect, const QString &mechanism);
	void afterQueryMyKeyBundleOnLogin();
	// Ends a sign-in whose step failed for good, with the text of key reason for the user.
	void abandonLogin(const char *reason) override;
	// Between the stream coming up and the session going online.
	bool signingIn() const override;
	// What follows the changed-session list once every session of it is applied.
	void sessionListApplied(bool ownSession, const QString &requestId) override;
	bool sendIq(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries);
	QString sendIqForId(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries);
	// The request frame: hands the IQ over and returns its id when the request manager recorded it
	// (it then ends in one call of the handler), else an empty text.
	QString handOver(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	// handOver for an IQ built by the caller: deleted when nothing was recorded.
	QString handOverBuilt(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 tries);
	// False, with the warning, while the stream is not connected.
	bool connectedFor(const char *failureText) const;
	void setAccessToken(const QString &token);

	XcClient client;
	SliceQueue *_replySlices = nullptr;
	bool _fetchAgainAfterRepairWaits = false;
	QString _accessToken;
	QString errorText;
	XmppIqManager iqManager;
	XmppMessageManager messageManager;
	XmppPresenceManager presenceManager;
	// The parts send through it; made before them.
	std::unique_ptr<RequestFrame> _frame;
	QString _lastSelf; // own id when the current connection came up; empty on a first login
	// The parts, last: gone before the request frame they send through.
	XmppGroupPolls _polls{ *this, *_frame };
	XmppGroupAttention _attention{ *this, *_frame };
	XmppCloudCategories _categories{ *this, *_frame };
	XmppChannels _channels{ *this, *_frame };
	XmppCloudStorage _cloudStorage{ *this, *_frame };
	XmppPeerSearch _search{ *this, *_frame };
	XmppProfile _profile{ *this, *_frame };
	XmppMessageStatus _messageStatus{ *this, *_frame };
	XmppGroups _groups{ *this, *_frame, presenceManager, _search };
	XmppKeyBundles _keys{ *this, *_frame };
	XmppMessaging _messaging{ *this, *_frame, messageManager };
	XmppContactPresence _presence{ *this, *_frame };
	XmppFetch _fetch{ *this, *_frame, *this, _keys, _messageStatus, _cloudStorage };
	XmppConfigSync _sync{ *this, *_frame, _fetch, _keys };
	XmppReceiver _receiver{ *this, *_frame, _fetch, _sync, _keys, _messageStatus, _messaging };
	// The server's pushes; made after the parts it calls.
	XmppInfoSyncManager infoSyncManager{ *this, _groups, _search, _sync, _fetch };
};

// The one session manager, created on first use on the application's thread.
XmppManager *xmppManager();
// Creates the manager when needed and starts the server configuration fetch.
void createXmppManager();
// Account switch: pending requests, the stores, the own id and the key store are emptied.
void reset();
void invalidLoginToken();
void addCloudWelcomeMessage();

} // namespace Xmpp
