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
#include "xmppcore/XcClient.h"
#include "xmppconnectstate.h"
#include "xmppdata.h"
#include "xmppresulthandler.h"
#include "xmppsessionevents.h"
#include "xmppsessionhost.h"
#include "xmppsessiontypes.h"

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
// The parts and the request and push managers: a caller that asks one directly includes its header.
class XmppChannels;
class XmppCloudCategories;
class XmppCloudStorage;
class XmppConfigSync;
class XmppContactPresence;
class XmppFetch;
class XmppGroupAttention;
class XmppGroupPolls;
class XmppGroups;
class XmppInfoSyncManager;
class XmppIqManager;
class XmppKeyBundles;
class XmppMessageManager;
class XmppMessageStatus;
class XmppMessaging;
class XmppPeerSearch;
class XmppPresenceManager;
class XmppProfile;
class XmppReceiver;

enum XmppAuthType {
	XmppAuthToken = 1,
};

class XmppManager : public XmppSessionEvents, public XmppSessionHost {
	Q_OBJECT

public:
	explicit XmppManager(QObject *parent = nullptr);
	~XmppManager() override;

	XcClient &xmppClient() { return client; }
	// The session's parts its callers (tests among them) ask directly: the catch-up, the key
	// bundles, the configuration sync, messaging, peer search, the groups and the receiver.
	XmppFetch &fetch() { return *_fetch; }
	XmppKeyBundles &keys() { return *_keys; }
	XmppConfigSync &sync() { return *_sync; }
	XmppMessaging &messaging() { return *_messaging; }
	XmppPeerSearch &search() { return *_search; }
	XmppGroups &groups() { return *_groups; }
	XmppReceiver &receiver() { return *_receiver; }
	XmppIqManager &iqRequestManager() { return *iqManager; }
	XmppMessageManager &messageRequestManager() { return *messageManager; }
	XmppPresenceManager &presenceRequestManager() { return *presenceManager; }
	XmppInfoSyncManager &pushManager() { return *infoSyncManager; }
	// What the session's parts send their requests through.
	RequestFrame &requestFrame() { return *_frame; }

	// Connection states.
	int xmppConnectState() const;
	int pexiConnectState() const;
	void setPexiConnectState(int state) override;
	QString accessToken() const;
	// The user name of the client configuration.
	QString user() const;

	void clearPendingRequests();

	// Login (server configuration, desktop login, token login, the two XMPP logins, logout).
	void fetchServerConfig();
	void sendDesktopLoginRequest(const QMap<QString, QString> &form);
	bool tokenLogin(int type, const QString &token, const QString &resource);
	bool passwordLogin(const QString &user, const QString &password, const QString &resource, bool autoReconnect);
	bool login(const QString &user, const QString &password, const QString &resource, const QString &sessionId,
		bool autoReconnect);
	bool logout(bool force);


	// Session fetch, session deletion and unread clearing (the catch-up's).
	bool startFetch();
	// After the local databases were repaired: what the server holds of each local chat, again.
	void fetchAgainAfterRepair();
	void pullOpenRanges();
	bool fetchHistoryMsgs(const PeerName &peer, SeqNo seq, int maxCount);
	bool requestChatStatusMsg(Peer *peer, const QString &fromMsgId, const QString &toMsgId);
	bool deleteSession(const PeerName &peer);
	bool deleteSessionMsgs(const PeerName &peer, const QList<SeqNo> &seqNos);
	bool cleanSessionUnread(const PeerName &peer);
	void cleanSessionUnreadAfter(const PeerName &peer, int ms, bool counted = false, qint64 upTo = -1);
	void sendPendingBeforeQuit(const PeerName &openChat, int ms);

	// Key bundles and the requests that wait for them.
	bool queryMyKeyBundle(qint32 times);
	bool hasPeerE2EKeys(const QString &peer);
	void queryPeerE2EKeys(const QString &peer);

	// Outgoing chat messages, receipts, destruction and call signalling.
	bool sendChatMessage(const PeerName &peer, ChatMessage *message, XmppResultHandlerPtr handler);
	QString singleMessageRead(const QString &messageId, XmppResultHandlerPtr handler);
	// Without a handler the receipt may wait its turn (kReceiptsInFlight): then no id is returned.
	QString userMessageRecv(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler);
	int waitingReceiptCount() const;
	void userMessagesRead(const PeerName &peer, const QStringList &messageIds, XmppResultHandlerPtr handler);
	QString groupMessagesRead(const PeerName &group, const QStringList &messageIds, XmppResultHandlerPtr handler,
		bool direct);
	QString fetchGroupMessageStatus(const QString &group, const QString &messageId);
	bool remoteDestroyMessages(const PeerName &peer, const QStringList &messageIds);
	bool messageDestroyed(const PeerName &peer, const QStringList &messageIds, const QString &commandId);
	bool peerDestroyed(const PeerName &peer, const PeerName &sender, const QString &commandId);
	bool voipCall(const QString &callId, const QString &caller, const QString &subject, const QVariantList &callees,
		bool video, bool conference, const QString &pin = QString());
	bool voipCallDuringVideo(const QString &callId, const QString &caller, const QString &subject,
		const QVariantList &allCallees, const QVariantList &newCallees, bool video, bool conference,
		const QString &pin = QString());
	bool voipJoined(const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &answerTo = QString(), const QString &feed = QString());
	bool voipPlace(const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &feed = QString());
	bool voipKick(const QString &callId, const QString &unused, const QString &member, const QString &caller,
		const QVariantList &callees);
	bool voipAudioCtrl(const QString &callId, const QString &unused, const QString &member, const QString &caller,
		const QVariantList &callees, bool on);
	bool voipVideoCtrl(const QString &callId, const QString &unused, const QString &member, const QString &caller,
		const QVariantList &callees, bool on);
	QString voipVideoInviteRequest(const QString &callId, const QString &subject, const QStringList &memberList,
		const QStringList &pushList);
	bool sendLogsCollectResult(const QString &collectId, const QString &logUrl);

	// Property setters and contact presence.
	bool setPeerPushState(const PeerName &peer, bool on);
	bool setScreenshotPunish(const PeerName &peer, bool on);
	bool setGroupVoiceOnlyMode(const PeerName &group, bool on);
	bool setGroupMembersMutedMode(const PeerName &group, bool on);
	bool setGroupName(const PeerName &group, const QString &name);
	bool online() override;
	bool isContactOnline(const QString &user);
	QPair<int, QString> contactOnlineState(const QString &user);

	// Configuration sync.
	bool syncGroupInfoWithVersion(const QString &group, quint64 version);
	bool allSyncWithVersion();
	void resetSyncVersions();
	void forgetSyncVersions();

	// Service requests. Every request that is handed over returns its id (or true) and ends in one
	// call of its result function; an empty id (or false) means nothing was sent or will be.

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

	// Join applications and friend requests.
	QString sendGroupJoinApplication(const PeerName &group, const QString &reason, XmppResultHandlerPtr handler);
	QString fetchGroupApplicationRecords();
	bool autoSubscribeUser(const PeerName &user);
	QMap<QString, QVariantMap> pendingGroupApplications() const;
	int pendingGroupApplicationCount() const;
	QVariantMap pendingGroupApplicationsOf(const QString &group) const;
	QMap<QString, int> groupApplicationCounts() const;
	QMap<QString, QMap<QString, QString>> groupApplicationRecords() const;
	bool hasSentGroupApplication(const QString &group) const;
	QMap<QString, QString> pendingSubscriptions() const;
	int pendingSubscriptionCount() const;
	bool hasPendingSubscription(const QString &user) const;
	bool subscribeUser(const PeerName &user, const QString &reason);
	bool acceptSubscription(const PeerName &user, const QString &reason, bool subscribeBack);
	bool refuseSubscription(const PeerName &user, const QString &reason);
	bool deleteContact(const PeerName &user, const QString &reason);
	bool hasAskedSubscription(const PeerName &user);

	// A page of a chat's files; returns the request id (empty when nothing was sent) and ends in one
	// of sessionFileQueryReceived or sessionFileQueryFailed carrying that id.
	QString querySessionFiles(const PeerName &peer, int contentType, quint64 index, quint64 length,
		const QString &filter);

	// Peer searches and public peer queries.
	QString searchUsers(const QString &text);
	QString searchGroupsForCardMsg(const QString &group);
	QString searchPublicUsers(const QString &key);
	QString searchPublicGroups(const QString &key);
	QString queryPublicUsers(quint64 index, quint64 len, const QString &key);
	QString queryPublicGroups(quint64 index, quint64 len, const QString &key);

	// Profile, password and alias.
	bool changePassword(const QString &password);
	bool isCurrentPassword(const QString &password);
	bool setSelfNickname(const QString &nickname);
	bool setSelfPhoto(const QString &photoUrl, const QString &thumbUrl);
	// These three return the request id (empty when not sent); the outcome comes as
	// userSettingResult.
	QString setShowPhoneNumber(bool show);
	QString setSelfScreenshotPunish(bool on);
	QString setSelfDuty(const QString &duty);
	bool setSelfLabel(const QString &label);
	bool setUserAlias(const PeerName &user, const QString &alias);

	// User setting switches, away state and push registration. The switches report their outcome
	// as userSettingResult.
	QString setUserSettingSwitch(const QString &key, bool on);
	QString setUserSearchable(bool on, const QString &which);
	QString sendAway();
	QString sendActive();
	QString registerPush();
	QString unregisterPush();

	// Departments and workspace apps.
	QString setDepartment(quint64 departmentId);
	QString setDepartmentGroup(const QString &group);
	QString queryDepartmentPublicUser(quint64 departmentId, quint64 index, quint64 len, const QString &filter);
	QString requestWorkspace();

	// Channels and bots.
	QString searchChannelByKey(const QString &key, bool exact);
	QString searchChannelFromCard(const QString &channel);
	QString subscribeChannel(const PeerName &channel);
	QString unsubscribeChannel(const PeerName &channel);
	QString queryChannelArticleHistory(const QString &channel, quint64 index, quint64 len);
	QString queryChannelTopArticle(quint64 index, quint64 len);
	QString searchBotByKey(const QString &key, bool exact);
	QString searchBotFromCard(const QString &bot);
	QString subscribeBot(const PeerName &bot);
	QString unsubscribeBot(const PeerName &bot);

	// Cloud storage used and allowed: of the session with oneself, of the session with a user or a
	// group, and of the whole account. The numbers go to the peer objects, then
	// sessionPexiCloudCapacityUpdate tells; the request id, or empty when nothing was sent.
	QString queryPexiCloudCapacity();
	QString queryPeerPexiCloudCapacity(const PeerName &peer);
	QString queryTotalPexiCloudCapacity();

	// Upload tokens of the two cloud storage back ends. Every upload asks anew; nothing is kept.
	// Token back end: the callback hears the outcome once (at once, with -1, when nothing is sent);
	// true when the request went out.
	bool requestUploadToken(const PeerName &peer, const QString &policy, quint64 size, UploadTokenCallback callback);
	// Chunked back end: the request id, answered by one of the two token signals; empty when nothing
	// was sent.
	QString requestZurodazUploadToken(const PeerName &peer, quint64 size);

	// Queries the stored key data of a user (operation 3) and returns the request's stanza id;
	// empty when nothing was sent, as while there is no connection. The outcome arrives through
	// vorinOperateReceived.
	QString queryVorinData(const QString &username);

	// Group attention and top messages. Each request returns its id (empty when nothing was sent) and
	// ends in one outcome signal with that id; error codes are -1 (error answer or unreadable reply),
	// -2 (no answer) or the server's. Marks and confirmations change locally only when the server
	// pushes them from the group's room (onGroupAttentionMsgsSet, onGroupTopMsgsConfrim).
	QString getGroupAttentionMsgs(const PeerName &group, quint64 seqNo, int count);
	QString setGroupAttentionMsgs(const PeerName &group, quint64 seqNo, bool mark);
	QString confirmGroupTopMsgs(const PeerName &group, const QList<quint64> &seqNos);
	QString getGroupTopMsgs(const PeerName &group, SeqNo seqNo, int count);

	// Cloud-disk categories. Each request returns its id (empty when nothing was sent) and ends in
	// one signal: flag true with info = the id, or false with the failure text; then the error code
	// (0 on success) and the id. Records handed over by pointer live until the emission returns:
	// receivers connect directly and copy what they keep.
	QString createPexiCloudCategory(const QString &name, quint64 parentDirectoryId);
	QString queryPexiCloudCategory();
	QString deletePexiCloudCategory(quint64 directoryId);
	QString modifyPexiCloudCategory(quint64 directoryId, const QString &name);
	// Numbers of 0 and below are not sent; the signal gives back all of them, and the source id.
	QString setPexiCloudCategoryMsg(quint64 directoryId, const QVector<Xmpp::SeqNo> &seqNos, quint64 sourceId);
	QString queryPexiCloudCategoryMsg(quint64 directoryId, quint64 index, quint64 len);

	// Group votes and group reviews, one path for both. Each request returns its id (empty when
	// nothing was sent) and ends in one signal: flag true with an empty info, or false with the
	// failure text; then the error code (0 on success) and the id. A failed creation gives the id
	// all bits set. Records live until the emission returns: receivers connect directly.
	QString createGroupVote(const PeerName &group, const QString &subject, const QStringList &options,
		quint32 maxUserOptionCount, const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel);
	QString queryGroupVote(const PeerName &group, quint64 voteId);
	QString queryAllGroupVote(const PeerName &group);
	QString groupVoteSubmit(const PeerName &group, quint64 voteId, const QList<unsigned int> &options,
		const QString &feedback);
	QString closeGroupVote(const PeerName &group, quint64 voteId);
	QString deleteGroupVote(const PeerName &group, quint64 voteId);
	QString createGroupReview(const PeerName &group, const QString &subject,
		const QList<QPair<QString, QString>> &attachments, quint32 visiblePersonnel,
		const QList<QPair<QString, QString>> &items);
	QString queryAllGroupReview(const PeerName &group);
	QString queryGroupReview(const PeerName &group, quint64 reviewId);
	QString groupReviewSubmit(const PeerName &group, quint64 reviewId, const QString &feedback,
		const QList<QPair<quint64, QString>> &scores);
	QString closeGroupReview(const PeerName &group, quint64 reviewId);
	QString deleteGroupReview(const PeerName &group, quint64 reviewId);

	// The files of a chat in the cloud store, largest first; the filter is not sent, only given
	// back. Returns the request id (empty when nothing was sent); ends in one of the two signals.
	QString querySingleFile(const PeerName &peer, quint64 index, quint64 len, const QString &filter);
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
	void onPeerBundleKeysQueried(bool result, QString peer);
	void onGroupAttentionMsgsSet(QString peer, QList<quint64> seqNos, bool set);
	void onGroupTopMsgsConfrim(QString peer, QList<quint64> seqNos);
	void onDBUpgradeFinish();

	// Result slots.
	void updateMsgStatusFromServer(int status, Xmpp::Message *message);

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
	void setAccessToken(const QString &token);

	XcClient client;
	SliceQueue *_replySlices = nullptr;
	bool _fetchAgainAfterRepairWaits = false;
	QString _accessToken;
	QString errorText;
	std::unique_ptr<XmppIqManager> iqManager;
	std::unique_ptr<XmppMessageManager> messageManager;
	std::unique_ptr<XmppPresenceManager> presenceManager;
	// The parts send through it; made before them.
	std::unique_ptr<RequestFrame> _frame;
	QString _lastSelf; // own id when the current connection came up; empty on a first login
	// The parts, last, each handed the parts it calls: gone before the request frame they send
	// through (made in this order by the constructor).
	std::unique_ptr<XmppGroupPolls> _polls;
	std::unique_ptr<XmppGroupAttention> _attention;
	std::unique_ptr<XmppCloudCategories> _categories;
	std::unique_ptr<XmppChannels> _channels;
	std::unique_ptr<XmppCloudStorage> _cloudStorage;
	std::unique_ptr<XmppPeerSearch> _search;
	std::unique_ptr<XmppProfile> _profile;
	std::unique_ptr<XmppMessageStatus> _messageStatus;
	std::unique_ptr<XmppGroups> _groups;
	std::unique_ptr<XmppKeyBundles> _keys;
	std::unique_ptr<XmppMessaging> _messaging;
	std::unique_ptr<XmppContactPresence> _presence;
	std::unique_ptr<XmppFetch> _fetch;
	std::unique_ptr<XmppConfigSync> _sync;
	std::unique_ptr<XmppReceiver> _receiver;
	// The server's pushes; made after the parts it calls.
	std::unique_ptr<XmppInfoSyncManager> infoSyncManager;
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
