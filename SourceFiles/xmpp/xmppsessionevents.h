#pragma once

// The session's outcomes: every signal the session manager gives its callers, declared once. The
// manager derives from this class, so its callers connect to XmppManager as ever; the session's
// parts and request managers are handed it and emit the outcomes of their families themselves.

#include "core/session_identity.h"
#include "xmppsessiontypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

namespace protobuf {
class MucReviewInfo;
class MucVoteInfo;
class SelvaDirectory;
} // namespace protobuf

namespace Xmpp {

class Group;
class Message;
class Peer;
class User;

enum XmppAuthFailCode {
	AuthFailUnknown = 0,
	AuthFailBadCredentials = 401,
	AuthFailAccountLocked = 403,
	AuthFailConflict = 409,
	AuthFailTooManySessions = 998,
	AuthFailBadApp = 999,
	AuthFailServerError = 1001,
	AuthFailTokenPlatformRequest = 1002,
	AuthFailTokenPlatformUnsupported = 1003,
	AuthFailConnectionLost = 9999,
};

enum XmppStreamError {
	StreamErrorConflict = 1,
	StreamErrorOther = 999,
};

class XmppSessionEvents : public QObject {
	Q_OBJECT

public:
	explicit XmppSessionEvents(QObject *parent = nullptr) : QObject(parent) {
	}

signals:
	void sessionMessagesRequested(QString peer, qint64 start, qint64 count);
	void pexiConnectStateChanged();
	void connectionChanged();
	void serverDiscoverSucceed();
	void serverDiscoverFailed();
	void desktopLoginRequest(int returnCode, QString sessionID);
	void loginFailed(Xmpp::XmppAuthFailCode failCode, QString description);
	void xmppStreamError(Xmpp::XmppStreamError errorCode, QString errroInfo);
	void sslFatalError();
	void logoutSucceed();
	void loginSucceed();
	void reloginSucceed();
	void upgradingDB();
	void upgradedDB();
	void xmppOnline();
	void userAndGroupInform();

	void newMessageReceived(Xmpp::Message *message);
	void onlineNewMessageReceived(Xmpp::Message *message);
	void receiveAttentionMsg(QString peer);
	void receiveAtMsg(QString peer);
	void receiveReplayMsg(QString peer);
	void historyMsgPulled(Xmpp::Peer *peer);
	// A chat's message whose pull the stream refused for its size, alone: it is not held here.
	void pulledMessageTooLarge(QString peer, qint64 seqNo);
	void deleteDialog(QString peer);
	void deleteAllDialog();
	void peerUnreadUpdate(QString peer);
	void verifyPasscodeWhenFirstLogin();
	void deleteSessionReceived(QString peer);
	void deleteLocalMsgReceived(QString peer, QStringList ids);
	void cleanSessionUnreadReceived(QString peer);

	void queryMyKeyBundleFiled(QString errorInfo);
	void friendBundleQueried(bool result, QString friendName);
	void mucroomBundleQueried(bool result, QString mucroomName);
	void peerBundleKeyQueried(bool result, QString peer);

	void recvReceiptReceived(QString peer, QString uid);
	void readReceiptReceived(QString peer, QString uid);
	void burnReceiptReceived(QString peer, QStringList uids);
	void groupSomeoneReadReceiptReceived(QString peer, QString uid);
	void groupAllReadReceiptReceived(QString peer, QString uid);
	void groupSomeoneBurntReceiptReceived(QString peer, QString uid);
	void groupAllBurntReceiptReceived(QString peer, QString uid);
	void remoteDestroyReceived(QString peer, QStringList uids);
	void peerRemoteDestroyReceived(QString peer, QString user, qulonglong timestamp);
	// pin: what the meeting room admits with (empty from a caller whose program sends none).
	void incomingVoipCall(QString peer, QString callId, QString subject, QString caller, QVariantList callees,
		bool isVideo, bool isConference, QString pin);
	void incomingVoipKick(QString peer, QString callId, QString caller, QVariantList callees);
	// peer (the sender, as the server has it) is in the meeting callId's room.
	// feed: the tag of the member's join its streams carry (empty: its program names none).
	void incomingVoipJoin(QString peer, QString callId, QString caller, QVariantList callees, bool answer, QString feed);
	// peer asks for its place in the meeting callId's room (its id is taken there), for the join
	// that feed tags (empty where its program names none).
	void incomingVoipPlace(QString peer, QString callId, QString feed);
	void incomingVoipAudioCtrl(QString peer, QString callId, QString caller, QVariantList callees, bool flag);
	void incomingVoipVideoCtrl(QString peer, QString callId, QString caller, QVariantList callees, bool flag);
	void translateAttention(QString peer, QString uid);
	void logsCollectionCmdReceived(QString collectId, QString startTime, QString endTime);
	void groupMessageStatusFetched(QString id, QString groupName, int burnType, QStringList unreadMembers,
		QStringList readMembers);

	void fetchAllBotInfoResult(QString requestId, int code, QString text);
	void allSyncFetched();
	void groupAttentionMsgsSetByPresence(QString peer, QList<quint64> seqNos, bool set);
	void groupTopMsgsConfrimByPresence(QString peer, QList<quint64> seqNos);

	void serverParamAutoAddFriendChange(bool on);
	void serverForbiddenEditUserBasicinfoChange(bool on);
	void serverSupportGroupWaterMarkChange(bool on);
	void serverSupportWorkspaceChange(bool on);

	// The outcome of a key-data operation: the result code (0 a reply arrived), the request's
	// stanza id, the operation and the reply's base64 text.
	void vorinOperateReceived(int requestResult, QString id, int type, QString responseBase64);

	// Service request results.
	// A setting switch or profile switch was accepted by the server (false: refused, failed or
	// timed out; the record keeps its value).
	void userSettingResult(QString requestId, bool accepted);
	void setPexiIDResult(int errorCode, QString info);
	void setGroupPexiIDResult(int errorCode, QString info);
	// The three group switches with an answer: the value the service took, for that group; a refusal,
	// an error or no answer gives groupSwitchRefused, after which the views show the stored value.
	void peersRemoteDestorySwitchChanged(QString group, bool ps);
	void peersGroupPexiIdSearchableChanged(QString group, bool as);
	void peersGroupPublicSwitchChanged(QString group, bool ps);
	void groupSwitchRefused(QString group);
	void groupCreated(QString id, Xmpp::XmppResult result, QString info);
	void groupApplicationRecordsFetched();
	void sessionFileQueryReceived(Xmpp::MessageRefs msgs, qulonglong total, QString filter, QString id);
	void sessionFileQueryFailed(QString id, int errorCode, QString info);
	void usersSearched(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs users);
	void groupsSearched(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs groups);
	void groupsSearchedForCardMsg(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs groups, bool found);
	void publicUsersSearchReceived(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs groups);
	void publicGroupsSearchReceived(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs groups);
	void publicUserQueryReceived(QString id, Xmpp::PeerRefs peers, qulonglong total, QString filter);
	void publicGroupQueryReceived(QString id, Xmpp::PeerRefs peers, qulonglong total, QString filter);
	void changePasswordResult(bool flag, QString description);
	void setUserAliasResult(bool flag, QString username, QString alias);
	void setDepartmentIDResult(bool flag, qulonglong departmentid, QString info);
	void setDepartmentGroupResult(bool flag, QString departmentGroup, QString info);
	void queryDepartmentPublicUserResult(bool flag, qulonglong departmentid, Xmpp::UserRefs users,
		qulonglong total, QString filter, QString info);
	void requestWorkspaceFailed(QString id);
	void requestWorkspaceReceived(QString id, QByteArray protocontent);
	void searchChannelResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info);
	void subscribeChannelResult(QString channelName, int errorCode, QString info);
	void unsubscribeChannelResult(QString channelName, int errorCode, QString info);
	void queryChannelArticleHistoryResult(QString id, QString channelName, QStringList articleContent,
		qulonglong total, int errorcode, QString info);
	void queryChannelTopArticleResult(QString id, QString articlesJson, qulonglong total, int errorcode, QString info);
	void searchBotResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info);
	void subscribeBotResult(QString botName, int errorCode, QString info);
	void unsubscribeBotResult(QString botName, int errorCode, QString info);
	void getZurodazChunksUploadTokenSucc(QString id, QString url, QString fid, qulonglong chunksize,
		QStringList chunksFid);
	void getZurodazChunksUploadTokenFailed(QString id, int errorCode, QString errorInfo);
	// flag: the numbers are stored; username: whose they are (empty when unknown); info: the request
	// id on success, else the error text.
	void sessionPexiCloudCapacityUpdate(bool flag, QString username, QString info);

	// What the managers above the session follow (departments, topics, group tops, network
	// monitor, security mode, calls and meetings).
	void departmentsWanted();
	void departmentsReset();
	// A page of department users: the reply's payload text (PublicUserDepartmentResponse), then
	// each department's user count.
	void departmentUsersReceived(QByteArray response);
	void departmentUserCountReceived(quint64 departmentId, quint64 count);
	void groupTopsReset();
	void groupTopMessageKnown(QString group, QString messageId);
	void reachabilityHostKnown(QString host);
	// The server configuration allows (true) or asks to leave (false) the security mode.
	void securityModeAllowed(bool on);
	void sipServerKnown(QString self, QString host, quint16 port);
	void conferenceServerKnown();

	// The peer store's changes.
	void peersLoaded();
	void peersUserUpdated(Xmpp::User *user);
	void peersUserAdded(Xmpp::User *user);
	void peersSelfUpdated();
	void peersSelfPexiChanged();
	void peersGroupUpdated(Xmpp::Group *group);
	void peersGroupAdded(Xmpp::Group *group);
	void peersPeerRemoved(Xmpp::Peer *peer);
	void peersGroupMembersRemoved(Xmpp::Peer *group, QStringList members);
	void peersContactsUpdated();
	void peersContactsFetched();
	void peersGroupsUpdated();
	void peersGroupsFetched();
	void peersSubscribedChannelsUpdated();
	void peersSubscribedChannelsAdded(QString id);
	void peersSubscribedChannelsRemoved(QString id);
	void peersChannelsUpdated(QString id);
	void peersChannelsAdded(QString id);
	void peersChannelsRemoved(QString id);
	void peersSubscribedBotsUpdated();
	void peersSubscribedBotsAdded(QString id);
	void peersSubscribedBotsRemoved(QString id);
	void peersBotsUpdated(QString id);
	void peersBotsAdded(QString id);
	void peersBotsRemoved(QString id);
	void groupDestroyed();
	void groupJoinReqeust();
	void userSubscribedReqeust();
	void newPeerAdded(QString id);

	// Group attention and top messages.
	void getGroupAttentionMsgsFailed(QString id, int errorCode, QString info);
	// uids: the page's messages, filed in the store's attention chain of peer.
	void getGroupAttentionMsgsReceived(QString id, Xmpp::PeerName peer, QStringList uids, bool attentionMsgsAllDownloaded);
	void setGroupAttentionMsgsResult(QString id, int errorCode, QString info);
	void confirmGroupTopMsgsResult(QString id, int errorCode, QString info);
	void msgAttentionChanged(QString groupname, QString uuid);
	void groupTopConfirmed(QString groupname);
	void getGroupTopMsgsFailed(QString id, int errorCode, QString info);
	// content: the accepted reply, still as its base64 text, for the group top messages' keeper.
	void getGroupTopMsgsReceived(QString id, QByteArray content);

	// Cloud-disk categories.
	void createPexiCloudCategoryResult(bool flag, qulonglong resid, QString info, int errorCode, QString id);
	void queryPexiCloudCategoryResult(bool flag, QVector<Xmpp::SharedRecord<protobuf::SelvaDirectory>> dirs,
		QString info, int errorCode, QString id);
	void deletePexiCloudCategoryResult(bool flag, qulonglong resid, QString info, int errorCode, QString id);
	void modifyPexiCloudCategoryResult(bool flag, qulonglong resid, QString info, int errorCode, QString id);
	void setPexiCloudCategoryMsgResult(bool flag, qulonglong resid, QVector<Xmpp::SeqNo> seqnos, qulonglong fromid,
		QString info, int errorCode, QString id);
	// msgs belong to the message store.
	void queryPexiCloudCategoryMsgResult(bool flag, qulonglong categoryId, Xmpp::MessageRefs msgs,
		qulonglong total, QString info, int errorCode, QString id);

	// Group votes and group reviews.
	void createVoteResult(bool flag, Xmpp::PeerName groupName, QString createID, qulonglong voteID, QString info,
		int errorCode);
	void queryGroupVoteResult(bool flag, Xmpp::PeerName groupName, Xmpp::SharedRecord<protobuf::MucVoteInfo> vinfo,
		QString info, int errorCode, QString id);
	void queryGroupVoteListResult(bool flag, Xmpp::PeerName groupName, Xmpp::SharedRecords<protobuf::MucVoteInfo> list,
		QString info, int errorCode, QString id);
	void submitGroupVoteResult(bool flag, Xmpp::PeerName groupName, qulonglong voteID, QString info, int errorCode,
		QString id);
	void closeGroupVoteResult(bool flag, Xmpp::PeerName groupName, qulonglong voteID, QString info, int errorCode,
		QString id);
	void deleteGroupVoteResult(bool flag, Xmpp::PeerName groupName, qulonglong voteID, QString info, int errorCode,
		QString id);
	void createReviewResult(bool flag, Xmpp::PeerName groupName, QString createID, qulonglong reviewID, QString info,
		int errorCode);
	void queryGroupReviewListResult(bool flag, Xmpp::PeerName groupName,
		Xmpp::SharedRecords<protobuf::MucReviewInfo> list, QString info, int errorCode, QString id);
	void queryGroupReviewResult(bool flag, Xmpp::PeerName groupName, Xmpp::SharedRecord<protobuf::MucReviewInfo> rinfo,
		QString info, int errorCode, QString id);
	void submitGroupReviewResult(bool flag, Xmpp::PeerName groupName, qulonglong reviewID, QString info,
		int errorCode, QString id);
	void closeGroupReviewResult(bool flag, Xmpp::PeerName groupName, qulonglong reviewID, QString info,
		int errorCode, QString id);
	void deleteGroupReviewResult(bool flag, Xmpp::PeerName groupName, qulonglong reviewID, QString info,
		int errorCode, QString id);

	// The files of a chat in the cloud store.
	// msgs lives until the emission returns; the messages belong to the message store.
	void singleFileQueryReceived(Xmpp::MessageRefs msgs, qulonglong total, QString filter, QString id);
	void singleFileQueryFailed(QString id, int errorCode, QString info);
};

// The one session's outcomes (the session manager's, made on first use).
XmppSessionEvents *sessionEvents();

} // namespace Xmpp

Q_DECLARE_METATYPE(Xmpp::XmppResult)
Q_DECLARE_METATYPE(Xmpp::XmppAuthFailCode)
Q_DECLARE_METATYPE(Xmpp::XmppStreamError)
