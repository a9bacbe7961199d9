#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

// Payload functions of the configuration synchronisation, chat sessions, the own profile and room
// settings. Builders return payload text; parsers take it and return their message as far as it could
// be read, without a success flag: callers test has_result() and the header first.
namespace protobuf {

class AllSyncResponse;
class UserPublicPresenceMessage;
class UserPrivateSyncResponse;
class ChatSessionMessageGetResponse;
class ChatSessionCleanUnreadResponse;
class ChatSessionCleanUnreadPresence;
class ChatSessionDeleteResponse;
class ChatSessionDeletePresence;
class ChatSessionMessageStatusGetResponse;
class ChatMessageDeleteResponse;
class ChatMessageDeletePresence;
class ChangedMessageSyncResponse;
class CleanAllMessageForUserPresenece;
class GroupAttentionMessageGetResponse;
class AttentionMessageManagementPresence;
class GroupUnconfirmedTopMessageGetResponse;
class GroupTopMessageConfirmPresence;
class MucroomBasicGetResponse;
class UserBasicGetResponse;
class MucRoomSetPropertiesResponse;
class MucRoomUpdatePresenceMessage;
class UserPublicSetResponse;
class SubscribedMessage;

// The seven synchronised objects, in the order of their stored version codes.
enum SyncSlot {
	SyncSlotPublicProfile = 0,
	SyncSlotPrivateSettings = 1,
	SyncSlotAssistant = 2,
	SyncSlotFriends = 3,
	SyncSlotRooms = 4,
	SyncSlotChannels = 5,
	SyncSlotGlobalParams = 6,
	SyncSlotCount = 7,
};

// A slot holding this value is not asked for; it never reaches the wire.
constexpr quint64 kSyncNotRequested = ~quint64(0);

struct SyncVersionCodes {
	SyncVersionCodes() { codes.fill(kSyncNotRequested); }

	quint64 &operator[](int slot) { return codes[size_t(slot)]; }
	quint64 operator[](int slot) const { return codes[size_t(slot)]; }

	std::array<quint64, SyncSlotCount> codes;
};

// One local chat session as the changed-session fetch reports it.
struct ChangedSessionItem {
	QString sessionId;
	quint64 firstMessageSeqNo = 0;
	quint64 lastMessageSeqNo = 0;
	quint32 unReadCount = 0;
};

// Synchronisation. A code of 0 asks for the whole object; an empty text means nothing was asked for
// (every slot unrequested, or a slot outside 0 to 6).
QByteArray allSyncRequest(const SyncVersionCodes &codes);
QByteArray oneSyncRequest(quint64 versionCode, int slot);

// Chat sessions, messages, attention and top messages.
QByteArray chatSessionMessageGetRequest(const QString &sessionId, quint64 messageSeqNo, qint64 len);
QByteArray chatSessionCleanUnreadRequest(const QString &sessionId);
QByteArray chatSessionDeleteRequest(const QString &sessionId);
QByteArray chatSessionMessageStatusGetRequest(const QString &sessionId, quint64 firstMessageSeqNo,
	quint64 lastMessageSeqNo);
QByteArray chatMessageDeleteRequest(const QString &sessionId, const QList<quint64> &seqNos);
QByteArray changedMessageSyncRequest(const QVector<ChangedSessionItem> &sessions, bool enableChannel,
	bool enableBot);
QByteArray groupAttentionMessageGetRequest(const QString &sessionId, quint64 messageSeqNo, qint64 len);
QByteArray attentionMessageManagementRequest(const QString &sessionId, const QList<quint64> &seqNos,
	bool cancel);
QByteArray groupUnconfirmedTopMessageGetRequest(const QString &sessionId, quint64 messageSeqNo, qint64 len);
QByteArray groupTopMessageConfirmRequest(const QString &sessionId, const QList<quint64> &seqNos);
QByteArray addFriendRequest(const QString &username);

// The signed-in user's public profile: one field each (the photo sets its two keys).
QByteArray userPublicSetRequestDepartmentId(quint64 departmentId);
QByteArray userPublicSetRequestGroup(const QString &group);
QByteArray userPublicSetRequestNickname(const QString &nickname);
QByteArray userPublicSetRequestPhoto(const QString &originalUrl, const QString &thumbUrl);
QByteArray userPublicSetRequestShowPhoneSwitch(bool show);
QByteArray userPublicSetRequestScreenshotPunish(bool punish);
QByteArray userPublicSetRequestDuty(const QString &duty);
QByteArray userPublicSetRequestLabel(const QString &label);
QByteArray userPublicSetRequestPexiId(const QString &pexiId);

// Room settings: the room id and exactly one setting.
QByteArray mucRoomSetPropertiesRequestScreenshotPunish(const QString &room, bool punish);
QByteArray mucRoomSetPropertiesRequestMemberSendTopMessage(const QString &room, bool allowed);
QByteArray mucRoomSetPropertiesRequestOnlyAudio(const QString &room, bool onlyAudio);
QByteArray mucRoomSetPropertiesRequestOnlyOwnerVoice(const QString &room, bool onlyOwnerVoice);
QByteArray mucRoomSetPropertiesRequestSubject(const QString &room, const QString &subject);
QByteArray mucRoomSetPropertiesRequestPexiId(const QString &room, const QString &pexiId);
QByteArray mucRoomSetPropertiesRequestAutoRequestAgree(const QString &room, bool autoAgree);
// An empty list clears the managers: only emptyMucroomManagers tells that apart from "unchanged".
QByteArray mucRoomSetPropertiesRequestManagers(const QString &room, const QStringList &managers);
QByteArray mucRoomSetPropertiesRequestMemberHide(const QString &room, bool hide);

// Replies and pushes.
AllSyncResponse allSyncResponseFrom(const QByteArray &text);
UserPublicPresenceMessage userPublicPresenceMessageFrom(const QByteArray &text);
UserPrivateSyncResponse userPrivateSyncResponseFrom(const QByteArray &text);
ChatSessionMessageGetResponse chatSessionMessageGetResponseFrom(const QByteArray &text);
ChatSessionCleanUnreadResponse chatSessionCleanUnreadResponseFrom(const QByteArray &text);
ChatSessionCleanUnreadPresence chatSessionCleanUnreadPresenceFrom(const QByteArray &text);
ChatSessionDeleteResponse chatSessionDeleteResponseFrom(const QByteArray &text);
ChatSessionDeletePresence chatSessionDeletePresenceFrom(const QByteArray &text);
ChatSessionMessageStatusGetResponse chatSessionMessageStatusGetResponseFrom(const QByteArray &text);
ChatMessageDeleteResponse chatMessageDeleteResponseFrom(const QByteArray &text);
ChatMessageDeletePresence chatMessageDeletePresenceFrom(const QByteArray &text);
ChangedMessageSyncResponse changedMessageSyncResponseFrom(const QByteArray &text);
CleanAllMessageForUserPresenece cleanAllMessageForUserPreseneceFrom(const QByteArray &text);
GroupAttentionMessageGetResponse groupAttentionMessageGetResponseFrom(const QByteArray &text);
AttentionMessageManagementPresence attentionMessageManagementPresenceFrom(const QByteArray &text);
GroupUnconfirmedTopMessageGetResponse groupUnconfirmedTopMessageGetResponseFrom(const QByteArray &text);
GroupTopMessageConfirmPresence groupTopMessageConfirmPresenceFrom(const QByteArray &text);
MucroomBasicGetResponse mucroomBasicGetResponseFrom(const QByteArray &text);
UserBasicGetResponse userBasicGetResponseFrom(const QByteArray &text);
MucRoomSetPropertiesResponse mucRoomSetPropertiesResponseFrom(const QByteArray &text);
MucRoomUpdatePresenceMessage mucRoomUpdatePresenceMessageFrom(const QByteArray &text);
UserPublicSetResponse userPublicSetResponseFrom(const QByteArray &text);
SubscribedMessage subscribedMessageFrom(const QByteArray &text);

} // namespace protobuf
