// The one file that builds the constants the header declares.
#define PEXI_DEFINE_STRING_CONSTANTS 1
#include "core/constants.h"
#undef PEXI_DEFINE_STRING_CONSTANTS

QString storageKey(const QString &format, std::initializer_list<QString> parts) {
	const auto count = int(parts.size());
	QString result;
	result.reserve(format.size() + 16 * count);
	const auto begin = format.constData();
	const auto size = format.size();
	for (auto i = 0; i < size; ++i) {
		const auto ch = begin[i];
		if (ch == QLatin1Char('%') && i + 1 < size) {
			const auto digit = begin[i + 1].unicode();
			if (digit >= '1' && digit <= '9' && int(digit - '1') < count) {
				result += *(parts.begin() + (digit - '1'));
				++i;
				continue;
			}
		}
		result += ch;
	}
	return result;
}

QString userPropertyKey(const QString &userId, const QString &property) {
	return storageKey(kUserPropertyKeyFormat, { userId, property });
}

QString groupPropertyKey(const QString &groupId, const QString &property) {
	return storageKey(kGroupPropertyKeyFormat, { groupId, property });
}

QString groupMemberLastMessageKey(const QString &groupId, const QString &memberId) {
	return storageKey(kGroupMemberLastMessageKeyFormat, { groupId, memberId });
}

QString channelPropertyKey(const QString &channelId, const QString &property) {
	return storageKey(kChannelPropertyKeyFormat, { channelId, property });
}

QString botPropertyKey(const QString &botId, const QString &property) {
	return storageKey(kBotPropertyKeyFormat, { botId, property });
}

QString messagePropertyKey(const QString &messageUid, const QString &property) {
	return storageKey(kMessagePropertyKeyFormat, { messageUid, property });
}

QString messagePeerSeqKey(const QString &peerId, qint64 seqNo) {
	return storageKey(kMessagePeerSeqKeyFormat, { peerId, QString::number(seqNo) });
}

QString syncVersionKey(const QString &account) {
	return storageKey(kSyncVersionKeyFormat, { account });
}

QString syncDbVersionKey(const QString &account) {
	return storageKey(kSyncDbVersionKeyFormat, { account });
}

QString topicListOwnerKey(const QString &owner) {
	return storageKey(kTopicListOwnerKeyFormat, { owner });
}

QString topicPropertyKey(const QString &topicId, const QString &property) {
	return storageKey(kTopicPropertyKeyFormat, { topicId, property });
}

QString topicWithKey(const QString &topicId, const QString &with, const QString &third) {
	return storageKey(kTopicWithKeyFormat, { topicId, with, third });
}

QString topicMsgKey(const QString &topicId, const QString &msg, const QString &third) {
	return storageKey(kTopicMsgKeyFormat, { topicId, msg, third });
}

QString groupLastTopMsgKey(const QString &groupId) {
	return storageKey(kGroupLastTopMsgKeyFormat, { groupId });
}

QString userSettingsKey(const QString &account) {
	return storageKey(kUserSettingsKeyFormat, { account });
}

const QStringList &cImgExtensions() {
	static const QStringList result{ QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
		QStringLiteral(".gif") };
	return result;
}
