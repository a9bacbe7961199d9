#include "syncpayloads.h"

#include "payloadcodec.h"
#include "pexichat.pb.h"

namespace protobuf {
namespace {

template <typename List>
void addSeqNos(const QList<quint64> &seqNos, List *target) {
	for (const auto seqNo : seqNos) {
		target->Add(seqNo);
	}
}

MucRoomSetPropertiesRequest roomRequest(const QString &room) {
	MucRoomSetPropertiesRequest request;
	request.set_mucroommname(utf8(room));
	return request;
}

} // namespace

QByteArray allSyncRequest(const SyncVersionCodes &codes) {
	AllSyncRequest request;
	const auto wanted = [&](SyncSlot slot) { return codes[slot] != kSyncNotRequested; };
	if (wanted(SyncSlotPublicProfile)) {
		request.mutable_my_public_sync()->set_versioncode(codes[SyncSlotPublicProfile]);
	}
	if (wanted(SyncSlotPrivateSettings)) {
		request.mutable_my_private_sync()->set_versioncode(codes[SyncSlotPrivateSettings]);
	}
	if (wanted(SyncSlotAssistant)) {
		request.mutable_pexi_gandor_sync()->set_versioncode(codes[SyncSlotAssistant]);
	}
	if (wanted(SyncSlotFriends)) {
		request.mutable_friends_sync_request()->set_versioncode(codes[SyncSlotFriends]);
	}
	if (wanted(SyncSlotRooms)) {
		request.mutable_mucrooms_sync_request()->set_versioncode(codes[SyncSlotRooms]);
	}
	if (wanted(SyncSlotChannels)) {
		request.mutable_channels_sync()->set_versioncode(codes[SyncSlotChannels]);
	}
	if (wanted(SyncSlotGlobalParams)) {
		request.mutable_global_params_sync()->set_versioncode(codes[SyncSlotGlobalParams]);
	}
	return serializeToBase64(request);
}

QByteArray oneSyncRequest(quint64 versionCode, int slot) {
	if (slot < 0 || slot >= SyncSlotCount) {
		return QByteArray();
	}
	SyncVersionCodes codes;
	codes[slot] = versionCode;
	return allSyncRequest(codes);
}

QByteArray chatSessionMessageGetRequest(const QString &sessionId, quint64 messageSeqNo, qint64 len) {
	ChatSessionMessageGetRequest request;
	request.set_sessionid(utf8(sessionId));
	request.set_messageseqno(messageSeqNo);
	request.set_len(len);
	return serializeToBase64(request);
}

QByteArray chatSessionCleanUnreadRequest(const QString &sessionId) {
	ChatSessionCleanUnreadRequest request;
	request.set_sessionid(utf8(sessionId));
	return serializeToBase64(request);
}

QByteArray chatSessionDeleteRequest(const QString &sessionId) {
	ChatSessionDeleteRequest request;
	request.set_sessionid(utf8(sessionId));
	return serializeToBase64(request);
}

QByteArray chatSessionMessageStatusGetRequest(const QString &sessionId, quint64 firstMessageSeqNo,
		quint64 lastMessageSeqNo) {
	ChatSessionMessageStatusGetRequest request;
	request.set_sessionid(utf8(sessionId));
	request.set_firstmessageseqno(firstMessageSeqNo);
	request.set_lastmessageseqno(lastMessageSeqNo);
	return serializeToBase64(request);
}

QByteArray chatMessageDeleteRequest(const QString &sessionId, const QList<quint64> &seqNos) {
	ChatMessageDeleteRequest request;
	request.set_sessionid(utf8(sessionId));
	addSeqNos(seqNos, request.mutable_seqnos());
	return serializeToBase64(request);
}

QByteArray changedMessageSyncRequest(const QVector<ChangedSessionItem> &sessions, bool enableChannel,
		bool enableBot) {
	ChangedMessageSyncRequest request;
	for (const auto &session : sessions) {
		auto info = request.add_changedsessionlist();
		info->set_sessionid(utf8(session.sessionId));
		info->set_firstmessageseqno(session.firstMessageSeqNo);
		info->set_lastmessageseqno(session.lastMessageSeqNo);
		info->set_unreadcount(session.unReadCount);
	}
	request.set_enablechannel(enableChannel);
	request.set_enablebot(enableBot);
	return serializeToBase64(request);
}

QByteArray groupAttentionMessageGetRequest(const QString &sessionId, quint64 messageSeqNo, qint64 len) {
	GroupAttentionMessageGetRequest request;
	request.set_sessionid(utf8(sessionId));
	request.set_messageseqno(messageSeqNo);
	request.set_len(len);
	return serializeToBase64(request);
}

QByteArray attentionMessageManagementRequest(const QString &sessionId, const QList<quint64> &seqNos,
		bool cancel) {
	AttentionMessageManagementRequest request;
	request.set_sessionid(utf8(sessionId));
	addSeqNos(seqNos, request.mutable_seqnos());
	request.set_cancel(cancel);
	return serializeToBase64(request);
}

QByteArray groupUnconfirmedTopMessageGetRequest(const QString &sessionId, quint64 messageSeqNo, qint64 len) {
	GroupUnconfirmedTopMessageGetRequest request;
	request.set_sessionid(utf8(sessionId));
	request.set_messageseqno(messageSeqNo);
	request.set_len(len);
	return serializeToBase64(request);
}

QByteArray groupTopMessageConfirmRequest(const QString &sessionId, const QList<quint64> &seqNos) {
	GroupTopMessageConfirmRequest request;
	request.set_sessionid(utf8(sessionId));
	addSeqNos(seqNos, request.mutable_seqnos());
	return serializeToBase64(request);
}

QByteArray addFriendRequest(const QString &username) {
	AddFriendRequest request;
	request.set_username(utf8(username));
	return serializeToBase64(request);
}

QByteArray userPublicSetRequestDepartmentId(quint64 departmentId) {
	UserPublicSetRequest request;
	request.set_departmentid(departmentId);
	return serializeToBase64(request);
}

QByteArray userPublicSetRequestGroup(const QString &group) {
	UserPublicSetRequest request;
	request.set_group(utf8(group));
	return serializeToBase64(request);
}

QByteArray userPublicSetRequestNickname(const QString &nickname) {
	UserPublicSetRequest request;
	request.set_nickname(utf8(nickname));
	return serializeToBase64(request);
}

QByteArray userPublicSetRequestPhoto(const QString &originalUrl, const QString &thumbUrl) {
	UserPublicSetRequest request;
	request.set_photo_original_url(utf8(originalUrl));
	request.set_photo_thumb_url(utf8(thumbUrl));
	return serializeToBase64(request);
}

QByteArray userPublicSetRequestShowPhoneSwitch(bool show) {
	UserPublicSetRequest request;
	request.set_show_phone_switch(show);
	return serializeToBase64(request);
}

QByteArray userPublicSetRequestScreenshotPunish(bool punish) {
	UserPublicSetRequest request;
	request.set_screenshot_punish(punish);
	return serializeToBase64(request);
}

QByteArray userPublicSetRequestDuty(const QString &duty) {
	UserPublicSetRequest request;
	request.set_duty(utf8(duty));
	return serializeToBase64(request);
}

QByteArray userPublicSetRequestLabel(const QString &label) {
	UserPublicSetRequest request;
	request.set_label(utf8(label));
	return serializeToBase64(request);
}

QByteArray userPublicSetRequestPexiId(const QString &pexiId) {
	UserPublicSetRequest request;
	request.set_pexiid(utf8(pexiId));
	return serializeToBase64(request);
}

QByteArray mucRoomSetPropertiesRequestScreenshotPunish(const QString &room, bool punish) {
	auto request = roomRequest(room);
	request.set_screenshot_punish(punish);
	return serializeToBase64(request);
}

QByteArray mucRoomSetPropertiesRequestMemberSendTopMessage(const QString &room, bool allowed) {
	auto request = roomRequest(room);
	request.set_membersendtopmessage(allowed);
	return serializeToBase64(request);
}

QByteArray mucRoomSetPropertiesRequestOnlyAudio(const QString &room, bool onlyAudio) {
	auto request = roomRequest(room);
	request.set_only_audio(onlyAudio);
	return serializeToBase64(request);
}

QByteArray mucRoomSetPropertiesRequestOnlyOwnerVoice(const QString &room, bool onlyOwnerVoice) {
	auto request = roomRequest(room);
	request.set_only_owner_voice(onlyOwnerVoice);
	return serializeToBase64(request);
}

QByteArray mucRoomSetPropertiesRequestSubject(const QString &room, const QString &subject) {
	auto request = roomRequest(room);
	request.set_subject(utf8(subject));
	return serializeToBase64(request);
}

QByteArray mucRoomSetPropertiesRequestPexiId(const QString &room, const QString &pexiId) {
	auto request = roomRequest(room);
	request.set_pexiid(utf8(pexiId));
	return serializeToBase64(request);
}

QByteArray mucRoomSetPropertiesRequestAutoRequestAgree(const QString &room, bool autoAgree) {
	auto request = roomRequest(room);
	request.set_autorequestagree(autoAgree);
	return serializeToBase64(request);
}

QByteArray mucRoomSetPropertiesRequestManagers(const QString &room, const QStringList &managers) {
	auto request = roomRequest(room);
	request.set_emptymucroommanagers(managers.isEmpty());
	for (const auto &manager : managers) {
		request.add_mucroommanagers(utf8(manager));
	}
	return serializeToBase64(request);
}

QByteArray mucRoomSetPropertiesRequestMemberHide(const QString &room, bool hide) {
	auto request = roomRequest(room);
	request.set_memberhide(hide);
	return serializeToBase64(request);
}

AllSyncResponse allSyncResponseFrom(const QByteArray &text) {
	return partialFrom<AllSyncResponse>(text);
}

UserPublicPresenceMessage userPublicPresenceMessageFrom(const QByteArray &text) {
	return partialFrom<UserPublicPresenceMessage>(text);
}

UserPrivateSyncResponse userPrivateSyncResponseFrom(const QByteArray &text) {
	return partialFrom<UserPrivateSyncResponse>(text);
}

ChatSessionMessageGetResponse chatSessionMessageGetResponseFrom(const QByteArray &text) {
	return partialFrom<ChatSessionMessageGetResponse>(text);
}

ChatSessionCleanUnreadResponse chatSessionCleanUnreadResponseFrom(const QByteArray &text) {
	return partialFrom<ChatSessionCleanUnreadResponse>(text);
}

ChatSessionCleanUnreadPresence chatSessionCleanUnreadPresenceFrom(const QByteArray &text) {
	return partialFrom<ChatSessionCleanUnreadPresence>(text);
}

ChatSessionDeleteResponse chatSessionDeleteResponseFrom(const QByteArray &text) {
	return partialFrom<ChatSessionDeleteResponse>(text);
}

ChatSessionDeletePresence chatSessionDeletePresenceFrom(const QByteArray &text) {
	return partialFrom<ChatSessionDeletePresence>(text);
}

ChatSessionMessageStatusGetResponse chatSessionMessageStatusGetResponseFrom(const QByteArray &text) {
	return partialFrom<ChatSessionMessageStatusGetResponse>(text);
}

ChatMessageDeleteResponse chatMessageDeleteResponseFrom(const QByteArray &text) {
	return partialFrom<ChatMessageDeleteResponse>(text);
}

ChatMessageDeletePresence chatMessageDeletePresenceFrom(const QByteArray &text) {
	return partialFrom<ChatMessageDeletePresence>(text);
}

ChangedMessageSyncResponse changedMessageSyncResponseFrom(const QByteArray &text) {
	return strictFrom<ChangedMessageSyncResponse>(text);
}

CleanAllMessageForUserPresenece cleanAllMessageForUserPreseneceFrom(const QByteArray &text) {
	return partialFrom<CleanAllMessageForUserPresenece>(text);
}

GroupAttentionMessageGetResponse groupAttentionMessageGetResponseFrom(const QByteArray &text) {
	return partialFrom<GroupAttentionMessageGetResponse>(text);
}

AttentionMessageManagementPresence attentionMessageManagementPresenceFrom(const QByteArray &text) {
	return partialFrom<AttentionMessageManagementPresence>(text);
}

GroupUnconfirmedTopMessageGetResponse groupUnconfirmedTopMessageGetResponseFrom(const QByteArray &text) {
	return partialFrom<GroupUnconfirmedTopMessageGetResponse>(text);
}

GroupTopMessageConfirmPresence groupTopMessageConfirmPresenceFrom(const QByteArray &text) {
	return partialFrom<GroupTopMessageConfirmPresence>(text);
}

MucroomBasicGetResponse mucroomBasicGetResponseFrom(const QByteArray &text) {
	return strictFrom<MucroomBasicGetResponse>(text);
}

UserBasicGetResponse userBasicGetResponseFrom(const QByteArray &text) {
	return strictFrom<UserBasicGetResponse>(text);
}

MucRoomSetPropertiesResponse mucRoomSetPropertiesResponseFrom(const QByteArray &text) {
	return strictFrom<MucRoomSetPropertiesResponse>(text);
}

MucRoomUpdatePresenceMessage mucRoomUpdatePresenceMessageFrom(const QByteArray &text) {
	return strictFrom<MucRoomUpdatePresenceMessage>(text);
}

UserPublicSetResponse userPublicSetResponseFrom(const QByteArray &text) {
	return strictFrom<UserPublicSetResponse>(text);
}

SubscribedMessage subscribedMessageFrom(const QByteArray &text) {
	return strictFrom<SubscribedMessage>(text);
}

} // namespace protobuf
