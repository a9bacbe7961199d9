// Key bundle queries: the user's own key pairs, a friend's public keys, a group room's key pairs;
// and the requests that wait for a peer's keys.

#include "xmppkeybundles.h"

#include "core/logs.h"
#include "core/types.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "smkeysstore.h"
#include "smsigningkeys.h"
#include "xmppconnectstate.h"
#include "xmppiqgroup.h"
#include "xmppiqprotobuf.h"
#include "xmppiqsession.h"
#include "xmppiquser.h"
#include "xmppkeybundlewrites.h"
#include "xmpppeers.h"
#include "xmpprequestframe.h"
#include "xmpputils.h"

#include <QMutexLocker>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace Xmpp {
namespace {

// The values index kTexts, so the rows there must keep this order. The queues carry them as plain
// int.
enum KeyKind {
	OwnKeys = 0,
	FriendKeys = 1,
	RoomKeys = 2,
};

// Log texts of one kind of query. In failed and timeout, %1 is the request id and %2 the numeric
// result; code takes the server's return code and description, giveUp the number of the last try.
struct KeyTexts {
	const char *null;
	const char *failed;
	const char *timeout;
	const char *noResult;
	const char *code;
	const char *giveUp;
};

const KeyTexts kTexts[] = {
	{ "query my key bundle! resultIq null", "%1 query my key bundle failed(%2)", "%1 query my key bundle timeout(%2)",
		"query my key bundle failed !res.has_result()", "query my key bundle failed: %1, %2",
		"query my key bundle! failed Times:%1" },
	{ "query friend key bundle! resultIq null", "%1 query friend key bundle failed(%2)",
		"%1 query friend key bundle timeout(%2)", "query friend key bundle failed !res.has_result()",
		"query friend key bundle failed: %1, %2", "query friend key bundle! failed Times:%1" },
	{ "query muc room key bundle! resultIq null", "%1 query muc room key bundle failed(%2)",
		"%1 query muc room key bundle timeout(%2)", "query muc room key bundle failed !res.has_result()",
		"query muc room key bundle failed: %1, %2", "query muc room key bundle! failed Times:%1" },
};

// Copies by length, so zero bytes inside a binary key do not cut it short.
QByteArray bytes(const std::string &value) {
	return QByteArray(value.data(), int(value.size()));
}

// The bundle writer holds the text until it is written, and a user's record reads it from there:
// not held twice. A group's private bundle stays with its record.
void handedToWriter(User *user) {
	user->keyBundleStoredElsewhere();
}

// Chosen by overload from takeBundle when the record is a group; it does nothing, but the template
// needs it to compile for both record types.
void handedToWriter(Group *) {
}

// The peer takes the bundle at once (its keys go to the key store); the record is written on the
// bundle writer's thread.
template <typename Record>
void takeBundle(Record *record, const QByteArray &bundle) {
	// Saving is off only while the bundle is set, then put back as it was. A record that was not
	// saving stays so, and its bundle is not handed to the writer.
	const auto saving = record->saving();
	record->setSaving(false);
	record->setKeyBundle(bundle);
	record->setSaving(saving);
	if (saving) {
		KeyBundleWrites::put(record->propertyKey("keyBundle"), bundle);
		handedToWriter(record);
	}
}

enum class Reply {
	Bundle,
	TryAgain, // no answer, one that could not be read, or the server's refusal
};

// Common checks of a reply.
template <typename Response>
Reply readReply(KeyKind kind, XmppResult result, ProtoBufBaseIQ *iq, Response &response) {
	// The request is used here without a null check, so each handler rules out null before
	// calling. Results other than failed and timeout go on to be parsed.
	const auto &texts = kTexts[kind];
	if (result == XmppResultFailed) {
		PEXI_LOG_WARN(QString::fromLatin1(texts.failed).arg(iq->id()).arg(int(result)));
		return Reply::TryAgain;
	}
	if (result == XmppResultTimeout) {
		PEXI_LOG_WARN(QString::fromLatin1(texts.timeout).arg(iq->id()).arg(int(result)));
		return Reply::TryAgain;
	}
	protobuf::parsePayloadText(iq->result().toLatin1(), response);
	// A payload that leaves the response without its result field counts as no answer and leads to
	// another try.
	if (!response.has_result()) {
		PEXI_LOG_ERROR(QString::fromLatin1(texts.noResult));
		return Reply::TryAgain;
	}
	if (response.result().return_code() != 0) {
		// Asked again as any failure is: a friend's keys come when their client has uploaded them.
		PEXI_LOG_ERROR(QString::fromLatin1(texts.code).arg(response.result().return_code())
			.arg(QString::fromStdString(response.result().description())));
		return Reply::TryAgain;
	}
	return Reply::Bundle;
}

} // namespace

// True means the keys are already held or a query was taken. This query does not go through
// keyQueryWaits or _keyQueriesOut, so it neither counts against kKeyQueriesAtOnce nor waits for
// the bundle writer.
bool XmppKeyBundles::queryMyKeyBundle(qint32 times) {
	PEXI_LOG_INFO(QStringLiteral("start to query self key bundle, times:%1").arg(times));
	auto &store = SMKeysStore::instance();
	if (store.hasPrivateBundle(self())) {
		// With the keys already held no answer will come to announce them, so a sign-in still
		// under way is told here. Once online, nobody is told.
		if (frame().pexiConnectState() != PexiStateOnline) {
			emit ownKeysReady();
		}
		return true;
	}
	const auto iq = new MyKeyBundleQuery(times);
	const auto taken = sendIq(iq, replyTo(this, &XmppKeyBundles::onQueryMyKeyBundleResult), 30, 1);
	if (taken) {
		store.addPendingQuery(self());
	}
	return taken;
}

bool XmppKeyBundles::queryFriendKeyBundle(qint32 times, const QString &friendName) {
	PEXI_LOG_INFO(QStringLiteral("start to query friend %1 key bundle, times:%2").arg(friendName).arg(times));
	// Checked before the query can be queued: false means it is neither out nor waiting, while
	// true may mean either.
	if (xmppConnectState() != 2) {
		PEXI_LOG_INFO(QStringLiteral("query friend key bundle but lost connect %1").arg(xmppConnectState()));
		return false;
	}
	if (keyQueryWaits(FriendKeys, times, friendName)) {
		return true;
	}
	protobuf::FriendE2EKeyBundleQueryRequest request;
	request.set_username(protobuf::utf8(friendName));
	const auto iq = new FriendKeyBundleQuery(times, friendName);
	iq->setReq(QString::fromLatin1(protobuf::serializeToBase64(request)));
	return sendKeyQuery(FriendKeys, times, friendName, iq);
}

bool XmppKeyBundles::queryMucroomKeyBundle(qint32 times, const QString &room) {
	PEXI_LOG_INFO(QStringLiteral("start to query muc room %1 key bundle, times:%2").arg(room).arg(times));
	if (xmppConnectState() != 2) {
		PEXI_LOG_INFO(QStringLiteral("query muc room key bundle but lost connect %1").arg(xmppConnectState()));
		return false;
	}
	if (keyQueryWaits(RoomKeys, times, room)) {
		return true;
	}
	protobuf::MucroomE2EKeyBundleQueryRequest request;
	request.set_mucroom(protobuf::utf8(room));
	const auto iq = new MucroomKeyBundleQuery(times, room);
	iq->setReq(QString::fromLatin1(protobuf::serializeToBase64(request)));
	return sendKeyQuery(RoomKeys, times, room, iq);
}

// False means the query may go out now. With 127 out and room in the writer it goes as the 128th;
// the next one finds 128 out and is queued.
bool XmppKeyBundles::keyQueryWaits(int kind, qint32 times, const QString &id) {
	// sendWaitingKeyQueries has checked both limits for the query it is sending. Checked again
	// here, that query could land at the back of the queue and still be reported as sent.
	if (_sendingWaiting) {
		return false;
	}
	const auto room = KeyBundleWrites::hasRoom();
	if (room && keyQueriesInFlight() < kKeyQueriesAtOnce) {
		return false;
	}
	_keyQueriesWaiting.push_back({ kind, times, id });
	SMKeysStore::instance().addPendingQuery(id);
	// Only a full writer needs the timer. When the limit on queries out is the reason, the handler
	// of the next answer sends the waiting ones.
	if (!room) {
		_writerRoom.start();
	}
	return true;
}

bool XmppKeyBundles::sendKeyQuery(int kind, qint32 times, const QString &id, XcIq *iq) {
	// The entry in _keyQueriesOut is added under the id handOver returns and removed under
	// iq->id(), so the request must have its id before it is handed over.
	if (iq->id().isEmpty()) {
		iq->setId(generateUuid());
	}
	// A first send that failed is still held and sent again, and ends in its handler: it is out.
	const auto requestId = (kind == FriendKeys)
		? handOver(iq, replyTo(this, &XmppKeyBundles::onQueryFriendKeyBundleResult), 30, 3)
		: handOver(iq, replyTo(this, &XmppKeyBundles::onQueryMucroomBundleResult), 30, 3);
	// An empty id means the request was not taken: it is not counted as out and gets no pending
	// mark here.
	if (requestId.isEmpty()) {
		return false;
	}
	SMKeysStore::instance().addPendingQuery(id);
	// The running number grows with each query and lets restartKeyQueries put lost ones back in
	// the order they were sent, which the hash does not keep.
	_keyQueriesOut.insert(requestId, { kind, times, id, ++_keyQueriesSent, false });
	return true;
}

// Frees one place under kKeyQueriesAtOnce. An id that is not out removes nothing, so a second call
// for the same request does no harm.
void XmppKeyBundles::keyQueryEnded(const QString &requestId) {
	_keyQueriesOut.remove(requestId);
}

void XmppKeyBundles::sendWaitingKeyQueries() {
	if (_sendingWaiting) {
		return;
	}
	auto &store = SMKeysStore::instance();
	// Both limits are looked at anew for each query, as every one sent takes a place. If the
	// writer is full, the timer brings control back here and the queue stays as it is.
	while (keyQueriesInFlight() < kKeyQueriesAtOnce && !_keyQueriesWaiting.empty()) {
		if (!KeyBundleWrites::hasRoom()) {
			_writerRoom.start();
			return;
		}
		// The entry leaves the queue before anything is called, since the query and the signals
		// below can lead to code that changes the queue.
		const auto next = std::move(_keyQueriesWaiting.front());
		_keyQueriesWaiting.pop_front();
		// sendKeyQuery sets the mark again if the query is taken. If it is not, no mark stays
		// behind to make queryPeerE2EKeys ignore this peer.
		store.removePendingQuery(next.id);
		_sendingWaiting = true;
		const auto sent = (next.kind == FriendKeys)
			? queryFriendKeyBundle(next.times, next.id)
			: queryMucroomKeyBundle(next.times, next.id);
		// Reset before the outcome is told: a query started by a listener of that signal must pass
		// the limits like any other.
		_sendingWaiting = false;
		if (!sent) {
			// The connection went: told as a query that could not be sent, as its retry would be.
			if (next.kind == FriendKeys) {
				friendQueried(false, next.id);
			} else {
				mucroomQueried(false, next.id);
			}
		}
	}
}

void XmppKeyBundles::connectionLost() {
	// The entries are only marked, and go on counting as out until restartKeyQueries takes them or
	// their handler runs.
	for (auto &out : _keyQueriesOut) {
		out.lost = true;
	}
}

void XmppKeyBundles::restartKeyQueries() {
	// Copied out first, because the loop below removes entries from the hash, which must not
	// happen while iterating over it.
	std::vector<std::pair<QString, OutKeyQuery>> lost;
	for (auto i = _keyQueriesOut.cbegin(); i != _keyQueriesOut.cend(); ++i) {
		if (i->lost) {
			lost.emplace_back(i.key(), i.value());
		}
	}
	// Sorted by sending order and then pushed to the front from last to first. Lost queries 3, 5
	// and 9 go in as 9, 5, 3, so the queue starts 3, 5, 9, followed by those that waited before.
	std::sort(lost.begin(), lost.end(), [](const auto &a, const auto &b) {
		return a.second.order < b.second.order;
	});
	// Asked again with the tries they had left, before those that wait.
	for (auto i = lost.rbegin(); i != lost.rend(); ++i) {
		// The old request is dropped before its query is queued again; otherwise the same keys
		// could be asked for twice, by its own resend and by the new query.
		frame().dropRequest(i->first);
		_keyQueriesOut.remove(i->first);
		_keyQueriesWaiting.push_front({ i->second.kind, i->second.times, i->second.id });
	}
	auto &store = SMKeysStore::instance();
	// Runs after the lost ones were moved, so this loop marks those still out and the next one
	// marks the waiting, the moved ones among them.
	for (const auto &out : qAsConst(_keyQueriesOut)) {
		store.addPendingQuery(out.id);
	}
	for (const auto &waiting : _keyQueriesWaiting) {
		store.addPendingQuery(waiting.id);
	}
	sendWaitingKeyQueries();
}

void XmppKeyBundles::forgetWaitingKeyQueries() {
	// Their answers would be taken as the next account's.
	for (auto i = _keyQueriesOut.cbegin(); i != _keyQueriesOut.cend(); ++i) {
		frame().dropRequest(i.key());
	}
	_keyQueriesOut.clear();
	_keyQueriesWaiting.clear();
	_writerRoom.stop();
	_keysAgain.clear();
	_keysAgainTimer.stop();
}

// Without its own keys the sign-in cannot go on (the account database is opened with them): it
// stayed at "connected" with nothing said.
void XmppKeyBundles::ownKeysFailed() {
	emit events().queryMyKeyBundleFiled(QString());
	emit ownKeysUnavailable();
}

// The number passed in is that of the try that just ended. Starting from 0, tries 1 to 6 follow,
// seven in all; when try 6 fails, or the next one cannot be sent, the query is given up. A retry
// that is only queued counts as sent.
void XmppKeyBundles::keyQueryRetry(int kind, qint32 times, const QString &id) {
	if (times < 6) {
		auto sent = false;
		switch (kind) {
		case OwnKeys: sent = queryMyKeyBundle(times + 1); break;
		case FriendKeys: sent = queryFriendKeyBundle(times + 1, id); break;
		default: sent = queryMucroomKeyBundle(times + 1, id); break;
		}
		if (sent) {
			return;
		}
	}
	PEXI_LOG_ERROR(QString::fromLatin1(kTexts[kind].giveUp).arg(times));
	// The mark goes before the failure is told, so that a listener can ask for the same peer again
	// at once. The id is empty for the user's own keys, hence self().
	SMKeysStore::instance().removePendingQuery(kind == OwnKeys ? self() : id);
	switch (kind) {
	case OwnKeys: ownKeysFailed(); break;
	case FriendKeys: friendQueried(false, id); break;
	default: mucroomQueried(false, id); break;
	}
}

void XmppKeyBundles::onQueryMyKeyBundleResult(XmppResult result, MyKeyBundleQuery *iq) {
	// Without the request the number of the try is unknown, so there is no retry and the failure
	// is final.
	if (!iq) {
		PEXI_LOG_ERROR(QString::fromLatin1(kTexts[OwnKeys].null));
		ownKeysFailed();
		return;
	}
	const auto times = iq->attempt();
	protobuf::E2EKeyBundleQueryResponse response;
	if (readReply(OwnKeys, result, iq, response) != Reply::Bundle) {
		keyQueryRetry(OwnKeys, times, QString());
		return;
	}
	const auto me = self();
	auto &store = SMKeysStore::instance();
	const auto &bundle = response.keybundle();
	// True if either half of a pair is empty, with a log line for the first one found missing.
	// Each caller then asks for the whole bundle again.
	const auto lacks = [&](const QByteArray &privateKey, const QByteArray &publicKey, const QString &privateText,
			const QString &publicText) {
		if (privateKey.isEmpty()) {
			PEXI_LOG_ERROR(privateText);
			return true;
		}
		if (publicKey.isEmpty()) {
			PEXI_LOG_ERROR(publicText);
			return true;
		}
		return false;
	};
	const auto idPrivate = bytes(bundle.identitykey().privatekey());
	const auto idPublic = bytes(bundle.identitykey().publickey());
	if (lacks(idPrivate, idPublic, QStringLiteral("query key bundle failed, lack of id private key."),
			QStringLiteral("query key bundle failed, lack of id public key."))) {
		keyQueryRetry(OwnKeys, times, QString());
		return;
	}
	// Each pair is stored as soon as it has passed its check, not together at the end.
	store.setIdentityKey(me, idPrivate, idPublic);
	const auto signedPrivate = bytes(bundle.signedkey().privatekey());
	const auto signedPublic = bytes(bundle.signedkey().publickey());
	if (lacks(signedPrivate, signedPublic, QStringLiteral("query key bundle failed, lack of sign private key."),
			QStringLiteral("query key bundle failed, lack of sign public key."))) {
		keyQueryRetry(OwnKeys, times, QString());
		return;
	}
	store.setSignedKey(me, signedPrivate, signedPublic);
	// The position in the list is the number a one-time key is stored under, so the order the
	// server sent must be kept. An empty list is accepted and stores none.
	for (int i = 0; i != bundle.onetimeprekeys_size(); ++i) {
		const auto &key = bundle.onetimeprekeys(i);
		const auto privateKey = bytes(key.privatekey());
		const auto publicKey = bytes(key.publickey());
		if (lacks(privateKey, publicKey, QStringLiteral("query key bundle failed, lack of ot private key %1.").arg(i),
				QStringLiteral("query key bundle failed, lack of ot public key %1.").arg(i))) {
			keyQueryRetry(OwnKeys, times, QString());
			return;
		}
		store.setOneTimeKey(me, i, privateKey, publicKey);
	}
	// Taken off only when the whole bundle is in. The retries above leave the mark, which keeps
	// queryPeerE2EKeys from starting a second query alongside.
	store.removePendingQuery(me);
	// Encrypted sends follow: their throw-away signing keys are made from now on, off this thread.
	sm2PrepareSigningKeys();
	if (frame().pexiConnectState() != PexiStateOnline) {
		emit ownKeysReady();
	}
}

void XmppKeyBundles::onQueryFriendKeyBundleResult(XmppResult result, FriendKeyBundleQuery *iq) {
	// Its retry, when it is tried again, takes the freed place first.
	keyQueryEnded(iq ? iq->id() : QString());
	// Runs on every way out, after the answer has been dealt with: a retry is sent or the result
	// told before the waiting queries compete for the place.
	const auto next = qScopeGuard([this] { sendWaitingKeyQueries(); });
	if (!iq) {
		PEXI_LOG_ERROR(QString::fromLatin1(kTexts[FriendKeys].null));
		return;
	}
	const auto id = iq->user();
	protobuf::FriendE2EKeyBundleQueryResponse response;
	const auto reply = readReply(FriendKeys, result, iq, response);
	if (reply == Reply::TryAgain) {
		keyQueryRetry(FriendKeys, iq->attempt(), id);
		return;
	}
	SMKeysStore::instance().removePendingQuery(id);
	// A user the store has no record of keeps the bundle in a new one: dropped, it was asked for
	// again with every message of theirs.
	auto user = peerData()->user(id);
	// The record used from here on is the one peerData returns; the local one ends with this
	// block.
	if (!user) {
		User fresh(id);
		user = peerData()->addOrUpdateUser(&fresh, true);
	}
	if (user) {
		takeBundle(user, protobuf::serializeToBase64(response.keybundle()));
	}
	// Told after takeBundle, so that listeners resuming work for this friend find the new keys.
	friendQueried(true, id);
}

void XmppKeyBundles::onQueryMucroomBundleResult(XmppResult result, MucroomKeyBundleQuery *iq) {
	keyQueryEnded(iq ? iq->id() : QString());
	const auto next = qScopeGuard([this] { sendWaitingKeyQueries(); });
	if (!iq) {
		PEXI_LOG_ERROR(QString::fromLatin1(kTexts[RoomKeys].null));
		return;
	}
	const auto id = iq->group();
	protobuf::MucroomE2EKeyBundleQueryResponse response;
	const auto reply = readReply(RoomKeys, result, iq, response);
	if (reply == Reply::TryAgain) {
		keyQueryRetry(RoomKeys, iq->attempt(), id);
		return;
	}
	SMKeysStore::instance().removePendingQuery(id);
	// Unlike a friend, a group without a record gets no new one: its bundle is not kept, yet the
	// query is still told as answered.
	if (const auto group = peerData()->group(id)) {
		takeBundle(group, protobuf::serializeToBase64(response.keybundle()));
	}
	mucroomQueried(true, id);
}

// Peer end-to-end key checks and the requests that wait for them.

bool XmppKeyBundles::hasPeerE2EKeys(const QString &peer) {
	if (peer.isEmpty()) {
		return false;
	}
	auto &store = SMKeysStore::instance();
	if (isUserId(peer)) {
		// queryPeerE2EKeys does not ask for this peer, nor for ids that are neither user nor room.
		// They must count as having keys, or requests parked for them would wait for an answer
		// that never comes.
		if (peer == customerServerName()) {
			return true;
		}
		if (peer == self()) {
			return store.hasPrivateBundle(peer);
		}
		return store.hasPublicBundle(peer);
	}
	if (isGroupRoomId(peer)) {
		return store.hasPrivateBundle(peer);
	}
	return true;
}

void XmppKeyBundles::queryPeerE2EKeys(const QString &peer) {
	// The pending mark, set for queries out and queued alike, keeps a burst of messages from one
	// peer down to a single query. Nothing is returned, so callers look at the mark afterwards to
	// learn whether the query was taken.
	if (peer.isEmpty() || SMKeysStore::instance().isQueryPending(peer)) {
		return;
	}
	if (isUserId(peer)) {
		if (peer == customerServerName()) {
			return;
		}
		if (peer == self()) {
			queryMyKeyBundle(0);
		} else {
			queryFriendKeyBundle(0, peer);
		}
	} else if (isGroupRoomId(peer)) {
		queryMucroomKeyBundle(0, peer);
	}
}

// Takes ownership: the request is parked or, once merged into another, deleted, so the caller must
// not touch it afterwards. Its sessionId must have the form sessionIdOf gives, as the list is
// looked up by that.
void XmppKeyBundles::deferUntilPeerKeys(DeferredRequest *request) {
	if (!request) {
		return;
	}
	QMutexLocker lock(&keyWaitsLock);
	auto &waiting = pendingKeyWaits[request->sessionId];
	if (request->kind == DeferredRequest::ChatMessages && request->second > 0) {
		// A burst held back for the keys parks one range per message: they become one pull.
		for (const auto parked : qAsConst(waiting)) {
			// Ranges that overlap or just touch are joined. Parked 10 with count 5 ends at 15; a
			// new 15 with count 1 joins it, giving first 10 and count 6. A new 17 leaves a gap and
			// is parked by itself.
			if (parked->kind != DeferredRequest::ChatMessages || parked->second <= 0
				|| request->first > parked->first + parked->second
				|| parked->first > request->first + request->second) {
				continue;
			}
			const auto end = qMax(parked->first + parked->second, request->first + request->second);
			parked->first = qMin(parked->first, request->first);
			parked->second = end - parked->first;
			delete request;
			return;
		}
	}
	waiting.append(request);
}

// The list leaves the map and the caller owns the requests in it. A peer with nothing parked gives
// an empty list.
QList<DeferredRequest*> XmppKeyBundles::takeDeferredRequests(const QString &peer) {
	QMutexLocker lock(&keyWaitsLock);
	return pendingKeyWaits.take(sessionIdOf(peer));
}

int XmppKeyBundles::deferredRequestCount(const QString &peer) {
	QMutexLocker lock(&keyWaitsLock);
	return pendingKeyWaits.value(sessionIdOf(peer)).size();
}

XmppKeyBundles::~XmppKeyBundles() {
	QMutexLocker lock(&keyWaitsLock);
	// Requests that nobody took are still owned here and are deleted with the object.
	for (auto &list : pendingKeyWaits) {
		qDeleteAll(list);
	}
	pendingKeyWaits.clear();
}

// Starts afresh: what an earlier call had left to ask for is dropped and the list is built again
// from the contacts and groups.
void XmppKeyBundles::fetchMissingKeys() {
	_missing.clear();
	_missingAsked.clear();
	const auto consider = [&](const QString &id) {
		const auto peer = peerData()->peer(id);
		if (!peer || peer->lastMessage().isEmpty() || hasPeerE2EKeys(id)) {
			return;
		}
		_missing.append(id);
	};
	for (const auto &id : peerData()->contacts()) {
		consider(id);
	}
	for (const auto &id : peerData()->groups()) {
		consider(id);
	}
	if (!_missing.isEmpty()) {
		PEXI_LOG_WARN(QStringLiteral("%1 chats without their keys (%2 first): asked for again")
			.arg(_missing.size()).arg(_missing.first()));
	}
	askNextMissing();
}

void XmppKeyBundles::askNextMissing() {
	auto &store = SMKeysStore::instance();
	// At most kMissingAtOnce (8) peers are out for this list. Each one answered makes room through
	// missingAnswered, which calls this again, so the list drains without a timer.
	while (_missingAsked.size() < kMissingAtOnce && !_missing.isEmpty()) {
		const auto id = _missing.takeFirst();
		if (hasPeerE2EKeys(id) || store.isQueryPending(id)) {
			continue; // came meanwhile, or asked for by a message of theirs
		}
		queryPeerE2EKeys(id);
		if (store.isQueryPending(id)) {
			_missingAsked.insert(id);
		} else {
			_missing.clear(); // not sent (the connection is down): the next sign-in asks again
		}
	}
}

void XmppKeyBundles::friendQueried(bool result, const QString &id) {
	if (result) {
		// Success also forgets how often the peer was asked again, so a later failure starts from
		// the shortest wait. A failure keeps the count, and the waits go on growing.
		_keysAgain.remove(id);
	}
	emit events().friendBundleQueried(result, id);
	missingAnswered(id);
}

void XmppKeyBundles::mucroomQueried(bool result, const QString &id) {
	if (result) {
		_keysAgain.remove(id);
	}
	emit events().mucroomBundleQueried(result, id);
	missingAnswered(id);
}

namespace {

qint64 KeysAgainFirstMs = 30 * 1000;
constexpr qint64 kKeysAgainMostMs = 15 * 60 * 1000;

} // namespace

void XmppKeyBundles::setKeysAgainMs(qint64 first) {
	KeysAgainFirstMs = first;
}

void XmppKeyBundles::askKeysAgainLater(const QString &peer) {
	auto &again = _keysAgain[peer];
	// The wait doubles with each round: 30, 60, 120, 240 and 480 s, then 960 s is cut to the 900 s
	// limit. The shift is held at 20 because an unbounded count would overflow; 30000 shifted by
	// 20 still fits 64 bits.
	const auto wait = std::min(KeysAgainFirstMs << std::min(again.rounds, 20), kKeysAgainMostMs);
	again.rounds = std::min(again.rounds + 1, 20);
	again.dueMs = qint64(getms(true)) + wait;
	PEXI_LOG_WARN(QStringLiteral("keys of %1 not given: messages wait for them, asked again in %2 s")
		.arg(peer).arg(wait / 1000));
	scheduleKeysAgain();
}

void XmppKeyBundles::scheduleKeysAgain() {
	if (_keysAgain.isEmpty()) {
		_keysAgainTimer.stop();
		return;
	}
	// One timer serves all peers, so it is set for the earliest due time. The upper bound also
	// keeps the value within the int that QTimer takes.
	auto soonest = std::numeric_limits<qint64>::max();
	for (const auto &again : qAsConst(_keysAgain)) {
		soonest = std::min(soonest, again.dueMs);
	}
	_keysAgainTimer.start(int(std::clamp<qint64>(soonest - qint64(getms(true)), 0, kKeysAgainMostMs)));
}

void XmppKeyBundles::keysAgainDue() {
	const auto now = qint64(getms(true));
	auto &store = SMKeysStore::instance();
	// keys() returns a copy, so entries can be removed or changed inside the loop.
	for (const auto &peer : _keysAgain.keys()) {
		if (_keysAgain.value(peer).dueMs > now) {
			continue;
		}
		if (hasPeerE2EKeys(peer) || !deferredRequestCount(peer)) {
			// Came meanwhile, or nothing waits for them any more.
			_keysAgain.remove(peer);
			continue;
		}
		queryPeerE2EKeys(peer);
		if (!store.isQueryPending(peer)) {
			// Not sent (the connection is down): the next round asks.
			askKeysAgainLater(peer);
		}
	}
	scheduleKeysAgain();
}

void XmppKeyBundles::missingAnswered(const QString &peer) {
	// Answers for peers that askNextMissing did not ask for are ignored here; only its own free a
	// place for the next.
	if (_missingAsked.remove(peer)) {
		askNextMissing();
	}
}

XmppKeyBundles::XmppKeyBundles(XmppSessionEvents &events, RequestFrame &frame)
: XmppSessionPart(events, frame)
, _writerRoom(this) {
	// Both timers fire once and are started again by the code that still finds something waiting,
	// so neither runs while there is nothing to do.
	_writerRoom.setSingleShot(true);
	_writerRoom.setInterval(50);
	connect(&_writerRoom, &QTimer::timeout, this, &XmppKeyBundles::sendWaitingKeyQueries);
	_keysAgainTimer.setSingleShot(true);
	connect(&_keysAgainTimer, &QTimer::timeout, this, &XmppKeyBundles::keysAgainDue);
}

} // namespace Xmpp
