// Cloud storage requests: the capacity used and allowed, stored on the peer objects, and the upload
// tokens of the two storage back ends: the token back end's token, reported to the asker's
// callback, and the chunked back end's file id, address and chunk ids, reported by signal with the
// request id. Tokens are secrets: they go to the asker only, never to a log line.

#include "xmppcloudstorage.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/storagepayloads.h"
#include "xmppiqprotobuf.h"
#include "xmpppeer.h"
#include "xmpppeers.h"
#include "xmpprequestframe.h"

namespace Xmpp {
namespace {

// Validity asked for a token of the token back end, in seconds (twelve hours).
constexpr quint64 kUploadTokenDuration = 43200;

// The conversation kind of a receiver, by its id form; the customer-service account is a user.
protobuf::ChatType uploadChatType(const PeerName &peer) {
	if (isUserPeerName(peer)) {
		return protobuf::SingleChat;
	} else if (isGroupPeerName(peer)) {
		return protobuf::GroupChat;
	} else if (peer == customerServerName()) {
		return protobuf::SingleChat;
	} else if (isBotPeerName(peer)) {
		return protobuf::BotChat;
	}
	return protobuf::ChannelChat;
}

} // namespace

QString XmppCloudStorage::queryPexiCloudCapacity() {
	return sendCapacityQuery(sessionIdOf(self()));
}

QString XmppCloudStorage::queryPeerPexiCloudCapacity(const PeerName &peer) {
	return sendCapacityQuery(sessionIdOf(peer));
}

QString XmppCloudStorage::queryTotalPexiCloudCapacity() {
	return sendCapacityQuery(self());
}

QString XmppCloudStorage::sendCapacityQuery(const QString &sessionId) {
	if (!connectedFor(nullptr)) {
		return QString();
	}
	const auto iq = protobufIq(new ZurodazfsSessionCapacityQuery(sessionId),
		protobuf::getZurodazfsCapacityRequest(sessionId));
	const auto id = handOver(iq, replyTo(this, &XmppCloudStorage::onQueryPexiCloudCapacityResult), 10, 3);
	if (id.isEmpty()) {
		delete iq;
	}
	return id;
}

void XmppCloudStorage::onQueryPexiCloudCapacityResult(XmppResult result, ZurodazfsSessionCapacityQuery *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("query Pexi Cloud Capacity failed! resultIq null"));
		emit events().sessionPexiCloudCapacityUpdate(false, QString(), requestErrorText(-1));
		return;
	}
	// The whole account is asked by the user's name alone; a session by "<user>_<peer>".
	const auto totals = (iq->sessionId() == self());
	const auto name = totals ? self() : peerNameFromSessionId(iq->sessionId());
	if (name.isEmpty()) {
		PEXI_LOG_ERROR(QStringLiteral("query Pexi Cloud Capacity failed! peerName null"));
		emit events().sessionPexiCloudCapacityUpdate(false, name, requestErrorText(-1));
		return;
	}
	protobuf::GetZurodazfsCapacityResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 query Pexi Cloud Capacity failed failed(%2)",
		"%1 query Pexi Cloud Capacity failed timeout(%2)", "query Pexi Cloud Capacity failed !res.has_result()",
		"query Pexi Cloud Capacity failed." });
	if (!outcome.ok()) {
		emit events().sessionPexiCloudCapacityUpdate(false, name, outcome.info);
		return;
	}
	const auto peer = peerData()->peer(name);
	if (!peer) {
		return;
	}
	// An absent number leaves the stored one as it was.
	if (response.has_currentcapacity()) {
		totals ? peer->setTotalCurrentCapacity(response.currentcapacity())
			: peer->setSessionCurrentCapacity(response.currentcapacity());
	}
	if (response.has_maxcapacity()) {
		totals ? peer->setTotalMaxCapacity(response.maxcapacity()) : peer->setSessionMaxCapacity(response.maxcapacity());
	}
	emit events().sessionPexiCloudCapacityUpdate(true, name, iq->id());
}

bool XmppCloudStorage::requestUploadToken(const PeerName &peer, const QString &policy, quint64 size,
		UploadTokenCallback callback) {
	const auto refuse = [&] {
		if (callback) {
			callback(false, QString(), -1, QString());
		}
		return false;
	};
	if (!connectedFor(nullptr)) {
		PEXI_LOG_ERROR(QStringLiteral("request seaweed fid failed! xmpp disconnect"));
		return refuse();
	}
	// An empty id has no conversation kind and names no receiver.
	if (peer.isEmpty()) {
		PEXI_LOG_ERROR(QStringLiteral("request upload token failed! no peer type"));
		return refuse();
	}
	const auto iq = protobufIq(new requestUploadTokenIq(peer, callback),
		protobuf::getUploadTokeRequest(policy, kUploadTokenDuration, peer, uploadChatType(peer), size));
	if (handOver(iq, replyTo(this, &XmppCloudStorage::onRequestUploadtokenResult), 10, 60).isEmpty()) {
		// Not taken by the request manager: nobody else will answer the asker.
		delete iq;
		return refuse();
	}
	return true;
}

void XmppCloudStorage::onRequestUploadtokenResult(XmppResult result, requestUploadTokenIq *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("request upload token failed! resultIq null"));
		return;
	}
	const auto callback = iq->completion();
	protobuf::GetUploadToketResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 request upload token failed(%2)",
		"%1 request upload token failed timeout(%2)", "request upload token failed !res.has_result()",
		"request upload token failed." });
	if (!callback) {
		return;
	}
	if (!outcome.ok()) {
		callback(false, QString(), outcome.code, outcome.info);
		return;
	}
	// A token of no characters is no token: the upload could only be refused with it.
	if (response.uploadtoken().empty()) {
		PEXI_LOG_ERROR(QStringLiteral("request upload token failed."));
		callback(false, QString(), -1, requestErrorText(-1));
		return;
	}
	callback(true, QString::fromStdString(response.uploadtoken()), 0, iq->id());
}

QString XmppCloudStorage::requestZurodazUploadToken(const PeerName &peer, quint64 size) {
	if (!connectedFor("request seaweed fid failed! xmpp disconnect")) {
		return QString();
	}
	// The kind goes on the wire only for a bot or a channel; the payload leaves it out otherwise.
	const auto type = isBotPeerName(peer) ? protobuf::BotChat
		: isChannelPeerName(peer) ? protobuf::ChannelChat
		: protobuf::SingleChat;
	const auto iq = protobufIq(new ZurodazfsUploadTokenRequest(peer, size),
		protobuf::getZurodazfsUploadTokenRequest(sessionIdOf(peer), size, type));
	const auto id = handOver(iq, replyTo(this, &XmppCloudStorage::onRequestZurodazUploadToken), 10, 3);
	if (id.isEmpty()) {
		delete iq;
	}
	return id;
}

void XmppCloudStorage::onRequestZurodazUploadToken(XmppResult result, ZurodazfsUploadTokenRequest *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("request seaweed fid failed! resultIq null"));
		return;
	}
	const auto id = iq->id();
	protobuf::GetZurodazfsUploadTokenResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 request seaweed fid failed(%2)",
		"%1 request seaweed fid failed timeout(%2)", "request seaweed fid failed !res.has_result()",
		"request seaweed fid failed." });
	if (!outcome.ok()) {
		emit events().getZurodazChunksUploadTokenFailed(id, outcome.code, outcome.info);
		return;
	}
	// The address to post to is the public one; the reply's inner "url" and "count" are not used.
	if (response.fid().empty() || response.publicurl().empty()) {
		PEXI_LOG_ERROR(QStringLiteral("request seaweed fid failed."));
		emit events().getZurodazChunksUploadTokenFailed(id, -1, requestErrorText(-1));
		return;
	}
	QStringList chunks;
	for (const auto &chunk : response.chunkfidlist()) {
		if (!chunk.empty()) {
			chunks.append(QString::fromStdString(chunk));
		}
	}
	emit events().getZurodazChunksUploadTokenSucc(id, QString::fromStdString(response.publicurl()),
		QString::fromStdString(response.fid()), qulonglong(response.chunksize()), chunks);
}

XmppCloudStorage::XmppCloudStorage(XmppSessionEvents &events, RequestFrame &frame) : XmppSessionPart(events, frame) {
}

} // namespace Xmpp
