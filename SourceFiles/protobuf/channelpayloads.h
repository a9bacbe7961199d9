#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

// Payload functions of channels, bots, end-to-end keys and workspace applications.
namespace protobuf {

enum E2EType : int;

class ChannelQueryResponse;
class SubscribeChannelResponse;
class UnSubscribeChannelResponse;
class ChannelUnSubscribePrecense;
class ChannelArticleHistoryQueryResponse;
class TopArticleQueryResponse;
class AllBotsInfoSyncResponse;
class BotInfoUpdatePresence;
class BotQueryResponse;
class SubscribeBotResponse;
class BotSubscribePresence;
class UnSubscribeBotResponse;
class BotUnSubscribePresence;
class ExternalApplicationsResponse;
class E2EKeyBundleQueryResponse;
class E2EKeysPublicBundle;
class E2EKeysPrivateBundle;
class E2EMessage;
class E2EMessageHead;
class FriendE2EKeyBundleQueryResponse;
class MucroomE2EKeyBundleQueryResponse;

// One bot the user has, with the version code of the record the client holds.
struct BotVersionEntry {
	quint64 versionCode = 0;
	QString innerId;
};

// A search by text matches a name or id exactly or in part; a look-up by inner id serves shared cards.
QByteArray channelQueryRequest(const QString &filter, bool exact);
QByteArray channelQueryRequestByInnerId(const QString &innerId);
QByteArray subscribeChannelRequest(const QString &innerId);
QByteArray unSubscribeChannelRequest(const QString &innerId);
QByteArray channelArticleHistoryQueryRequest(const QString &channelInnerId, quint64 index, quint64 len);
QByteArray topArticleQueryRequest(quint64 index, quint64 len);
// No bots give an empty text, which is still a valid (empty) request.
QByteArray allBotsInfoSyncRequest(const QList<QSharedPointer<BotVersionEntry>> &myBots);
QByteArray botQueryRequest(const QString &filter, bool exact);
QByteArray botQueryRequestByInnerId(const QString &innerId);
QByteArray subscribeBotRequest(const QString &innerId);
QByteArray unSubscribeBotRequest(const QString &innerId);
// The applications offered to this client's platform.
QByteArray externalApplicationsRequest();

ChannelQueryResponse channelQueryResponseFrom(const QByteArray &text);
SubscribeChannelResponse subscribeChannelResponseFrom(const QByteArray &text);
UnSubscribeChannelResponse unSubscribeChannelResponseFrom(const QByteArray &text);
ChannelUnSubscribePrecense channelUnSubscribePrecenseFrom(const QByteArray &text);
ChannelArticleHistoryQueryResponse channelArticleHistoryQueryResponseFrom(const QByteArray &text);
TopArticleQueryResponse topArticleQueryResponseFrom(const QByteArray &text);
AllBotsInfoSyncResponse allBotsInfoSyncResponseFrom(const QByteArray &text);
BotInfoUpdatePresence botInfoUpdatePresenceFrom(const QByteArray &text);
BotQueryResponse botQueryResponseFrom(const QByteArray &text);
SubscribeBotResponse subscribeBotResponseFrom(const QByteArray &text);
BotSubscribePresence botSubscribePresenceFrom(const QByteArray &text);
UnSubscribeBotResponse unSubscribeBotResponseFrom(const QByteArray &text);
BotUnSubscribePresence botUnSubscribePresenceFrom(const QByteArray &text);
ExternalApplicationsResponse externalApplicationsResponseFrom(const QByteArray &text);

namespace KeyBundle {

QByteArray friendE2EKeyBundleQueryRequest(const QString &username);
QByteArray mucroomE2EKeyBundleQueryRequest(const QString &mucroom);
// Raw wire bytes, not base64: the head is encrypted before it goes into the message. The two numbers
// are widened without sign, so a caller's -1 travels as 4294967295 and comes back as -1 in 32 bits.
QByteArray e2eMessageHead(quint32 otkIndex, quint32 ratchetCount, const QByteArray &messageMf,
	const QByteArray &messageSignature, const QByteArray &messageHmac);
QByteArray e2eMessage(E2EType type, const QByteArray &head, const QByteArray &messageContent);

E2EKeyBundleQueryResponse e2eKeyBundleQueryResponseFrom(const QByteArray &text);
E2EKeysPublicBundle e2eKeysPublicBundleFrom(const QByteArray &text);
E2EKeysPrivateBundle e2eKeysPrivateBundleFrom(const QByteArray &text);
E2EMessage e2eMessageFrom(const QByteArray &text);
// Takes the decrypted raw head bytes.
E2EMessageHead e2eMessageHeadFrom(const QByteArray &bytes);
FriendE2EKeyBundleQueryResponse friendE2EKeyBundleQueryResponseFrom(const QByteArray &text);
MucroomE2EKeyBundleQueryResponse mucroomE2EKeyBundleQueryResponseFrom(const QByteArray &text);

} // namespace KeyBundle
} // namespace protobuf
