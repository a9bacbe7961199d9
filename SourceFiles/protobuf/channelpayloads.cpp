/*
 * Builds the requests and reads the replies for channels, bots, end-to-end keys and applications,
 * as thin wrappers over the payload codec. Requests of the same shape go through two templates;
 * the others fill their message directly, and nearly all end in serializeToBase64. The exception
 * is the end-to-end message head, which is written and read as raw bytes because it travels
 * encrypted inside another message. Readers differ in whether they use partialFrom or strictFrom,
 * so a change to one of them changes what its callers may receive.
 */
#include "channelpayloads.h"

#include "payloadcodec.h"
#include "pexichat.pb.h"

namespace protobuf {
namespace {

// Works for a message type that has a set_inner_id setter; one without it fails to compile.
// Request cannot be deduced from the argument, so callers name it.
template <typename Request>
QByteArray innerIdRequest(const QString &innerId) {
	Request request;
	request.set_inner_id(utf8(innerId));
	return serializeToBase64(request);
}

// Channel and bot queries share one shape: the kind of match and the text (or inner id) to match.
template <typename Request, typename QueryType>
QByteArray queryRequest(QueryType type, const QString &filter) {
	Request request;
	request.set_query_type(type);
	request.set_filter(utf8(filter));
	return serializeToBase64(request);
}

} // namespace

QByteArray channelQueryRequest(const QString &filter, bool exact) {
	// Both kinds of match fill the same filter field, and only the query type tells the server how
	// to compare: "news" with exact false goes out as SubChannelNameOrId.
	return queryRequest<ChannelQueryRequest>(exact ? ExactChannelNameOrId : SubChannelNameOrId, filter);
}

QByteArray channelQueryRequestByInnerId(const QString &innerId) {
	// The inner id travels in the filter field too, so the query type is what keeps it from being
	// matched as a name.
	return queryRequest<ChannelQueryRequest>(ChannelInnerIdType, innerId);
}

QByteArray subscribeChannelRequest(const QString &innerId) {
	return innerIdRequest<SubscribeChannelRequest>(innerId);
}

QByteArray unSubscribeChannelRequest(const QString &innerId) {
	return innerIdRequest<UnSubscribeChannelRequest>(innerId);
}

QByteArray channelArticleHistoryQueryRequest(const QString &channelInnerId, quint64 index, quint64 len) {
	ChannelArticleHistoryQueryRequest request;
	request.set_channel_inner_id(utf8(channelInnerId));
	// Both numbers go out as given, with no range check or limit here.
	request.set_index(index);
	request.set_len(len);
	return serializeToBase64(request);
}

QByteArray topArticleQueryRequest(quint64 index, quint64 len) {
	TopArticleQueryRequest request;
	request.set_index(index);
	request.set_len(len);
	return serializeToBase64(request);
}

QByteArray allBotsInfoSyncRequest(const QList<QSharedPointer<BotVersionEntry>> &myBots) {
	AllBotsInfoSyncRequest request;
	for (const auto &bot : myBots) {
		// Null entries are left out, so a list of three with one null sends two bots, in their
		// original order.
		if (!bot) {
			continue;
		}
		// The request owns the added entry; the pointer is only for filling it and must not be
		// deleted.
		auto info = request.add_mybot();
		info->set_versioncode(bot->versionCode);
		info->set_inner_id(utf8(bot->innerId));
	}
	return serializeToBase64(request);
}

QByteArray botQueryRequest(const QString &filter, bool exact) {
	return queryRequest<BotQueryRequest>(exact ? ExactBotNameOrId : SubBotNameOrId, filter);
}

QByteArray botQueryRequestByInnerId(const QString &innerId) {
	return queryRequest<BotQueryRequest>(BotInnerIdType, innerId);
}

QByteArray subscribeBotRequest(const QString &innerId) {
	return innerIdRequest<SubscribeBotRequest>(innerId);
}

QByteArray unSubscribeBotRequest(const QString &innerId) {
	return innerIdRequest<UnSubscribeBotRequest>(innerId);
}

QByteArray externalApplicationsRequest() {
	ExternalApplicationsRequest request;
	// Fixed rather than detected, so a build for another platform would still ask for the Linux
	// applications.
	request.set_app_plt(Linux);
	return serializeToBase64(request);
}

ChannelQueryResponse channelQueryResponseFrom(const QByteArray &text) {
	return partialFrom<ChannelQueryResponse>(text);
}

SubscribeChannelResponse subscribeChannelResponseFrom(const QByteArray &text) {
	// The channel replies to subscribing and unsubscribing use strictFrom, while their bot
	// counterparts use partialFrom. In parsePayloadBytes the Strict form also rejects a message
	// that lacks a required field, where the Partial form accepts it, so the two are not
	// interchangeable.
	return strictFrom<SubscribeChannelResponse>(text);
}

UnSubscribeChannelResponse unSubscribeChannelResponseFrom(const QByteArray &text) {
	return strictFrom<UnSubscribeChannelResponse>(text);
}

ChannelUnSubscribePrecense channelUnSubscribePrecenseFrom(const QByteArray &text) {
	return strictFrom<ChannelUnSubscribePrecense>(text);
}

ChannelArticleHistoryQueryResponse channelArticleHistoryQueryResponseFrom(const QByteArray &text) {
	return partialFrom<ChannelArticleHistoryQueryResponse>(text);
}

TopArticleQueryResponse topArticleQueryResponseFrom(const QByteArray &text) {
	return partialFrom<TopArticleQueryResponse>(text);
}

AllBotsInfoSyncResponse allBotsInfoSyncResponseFrom(const QByteArray &text) {
	return partialFrom<AllBotsInfoSyncResponse>(text);
}

BotInfoUpdatePresence botInfoUpdatePresenceFrom(const QByteArray &text) {
	return partialFrom<BotInfoUpdatePresence>(text);
}

BotQueryResponse botQueryResponseFrom(const QByteArray &text) {
	return partialFrom<BotQueryResponse>(text);
}

SubscribeBotResponse subscribeBotResponseFrom(const QByteArray &text) {
	// Fields may be absent after a partial read, and a getter then returns the default; test for
	// presence where that difference matters.
	return partialFrom<SubscribeBotResponse>(text);
}

BotSubscribePresence botSubscribePresenceFrom(const QByteArray &text) {
	return partialFrom<BotSubscribePresence>(text);
}

UnSubscribeBotResponse unSubscribeBotResponseFrom(const QByteArray &text) {
	return partialFrom<UnSubscribeBotResponse>(text);
}

BotUnSubscribePresence botUnSubscribePresenceFrom(const QByteArray &text) {
	return partialFrom<BotUnSubscribePresence>(text);
}

ExternalApplicationsResponse externalApplicationsResponseFrom(const QByteArray &text) {
	return partialFrom<ExternalApplicationsResponse>(text);
}

namespace KeyBundle {

QByteArray friendE2EKeyBundleQueryRequest(const QString &username) {
	FriendE2EKeyBundleQueryRequest request;
	request.set_username(utf8(username));
	return serializeToBase64(request);
}

QByteArray mucroomE2EKeyBundleQueryRequest(const QString &mucroom) {
	MucroomE2EKeyBundleQueryRequest request;
	request.set_mucroom(utf8(mucroom));
	return serializeToBase64(request);
}

QByteArray e2eMessageHead(quint32 otkIndex, quint32 ratchetCount, const QByteArray &messageMf,
		const QByteArray &messageSignature, const QByteArray &messageHmac) {
	E2EMessageHead head;
	head.set_otkindex(qint64(otkIndex));
	head.set_ratchetcount(qint64(ratchetCount));
	// These three are binary values, not text, so they go through rawBytes and not utf8.
	head.set_message_mf(rawBytes(messageMf));
	head.set_message_signature(rawBytes(messageSignature));
	head.set_message_hmac(rawBytes(messageHmac));
	return serializeToBytes(head);
}

QByteArray e2eMessage(E2EType type, const QByteArray &head, const QByteArray &messageContent) {
	E2EMessage message;
	// The enum is backed by an int, so a cast can bring in a number the schema does not know. The
	// type is then left unset and the rest is still sent, as serializeToBase64 does not check for
	// required fields.
	if (E2EType_IsValid(type)) {
		message.set_type(type);
	}
	// Takes the head as finished bytes: the output of e2eMessageHead after encryption, not the
	// message object.
	message.set_head(rawBytes(head));
	message.set_messagecontent(rawBytes(messageContent));
	return serializeToBase64(message);
}

E2EKeyBundleQueryResponse e2eKeyBundleQueryResponseFrom(const QByteArray &text) {
	return partialFrom<E2EKeyBundleQueryResponse>(text);
}

E2EKeysPublicBundle e2eKeysPublicBundleFrom(const QByteArray &text) {
	return partialFrom<E2EKeysPublicBundle>(text);
}

E2EKeysPrivateBundle e2eKeysPrivateBundleFrom(const QByteArray &text) {
	return partialFrom<E2EKeysPrivateBundle>(text);
}

E2EMessage e2eMessageFrom(const QByteArray &text) {
	return partialFrom<E2EMessage>(text);
}

E2EMessageHead e2eMessageHeadFrom(const QByteArray &bytes) {
	E2EMessageHead head;
	// The bytes are parsed directly, since a base64 decoder would skip the bytes outside its
	// alphabet and garble the head. The result is not passed on: a failed parse is logged there,
	// and the caller gets a head holding at most the fields read before the failure.
	parsePayloadBytes(bytes, head, ParseForm::Partial);
	return head;
}

FriendE2EKeyBundleQueryResponse friendE2EKeyBundleQueryResponseFrom(const QByteArray &text) {
	return partialFrom<FriendE2EKeyBundleQueryResponse>(text);
}

MucroomE2EKeyBundleQueryResponse mucroomE2EKeyBundleQueryResponseFrom(const QByteArray &text) {
	return partialFrom<MucroomE2EKeyBundleQueryResponse>(text);
}

} // namespace KeyBundle
} // namespace protobuf
