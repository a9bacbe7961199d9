// Outgoing chat messages, incoming chat messages, receipts, destruction notices, call signalling and
// the attention mark.

#include "xmppmanager.h"
#include "xmppslices.h"

#include "cloudfile/network/pexinetwork.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/types.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "protobuf/storagepayloads.h"
#include "protobuf/syncpayloads.h"
#include "protobuf/votepayloads.h"
#include "storage/localdb.h"
#include "xmppctrlmessages.h"
#include "xmppkeypasscodechecker.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppiqgroup.h"
#include "xmppiqprotobuf.h"
#include "xmppiqsession.h"
#include "xmppiquser.h"
#include "xmpphost.h"
#include "xmppusersettings.h"
#include "xmpputils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <iterator>
#include <utility>

namespace Xmpp {
namespace {

constexpr quint16 kTimeout = 10;
constexpr quint16 kTries = 6;

bool receiptsAllowed() {
	return userSettings(selfJid(), false)->sendRecvReadReceipts;
}

bool burnReceiptsAllowed() {
	return userSettings(selfJid(), false)->sendDestroyReceipts;
}

bool noReadReceipt(const Message *message) {
	return message->burnType() == Message::BurnShould || message->type() == Message::Audio
		|| message->type() == Message::Video || message->type() == Message::File;
}

QString bracketList(const QStringList &ids) {
	return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

bool XmppManager::sendCtrl(ChatMessage *message, XmppResultHandlerPtr handler) {
	return messageManager.sendMessage(message, handler, kTimeout, kTries);
}

bool XmppManager::sendIq(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries) {
	return iqManager.iqRequest(iq, handler, timeout, retries);
}

QString XmppManager::sendIqForId(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries) {
	const auto id = iq->id().isEmpty() ? generateUuid() : iq->id();
	iq->setId(id);
	return iqManager.iqRequest(iq, handler, timeout, retries) ? id : QString();
}

// Outgoing chat message addressing.

bool XmppManager::sendChatMessage(const PeerName &peer, ChatMessage *message, XmppResultHandlerPtr handler) {
	if (!message) {
		return false;
	}
	const auto domain = server()->xmppDomain;
	const auto chatType = message->chatType();
	if (chatType == QLatin1String("single")) {
		message->setTo(peer.contains(customerServerName())
			? peer + QLatin1Char('.') + domain
			: peer + QLatin1Char('@') + domain);
	} else if (chatType == QLatin1String("group")) {
		message->setTo(mucroomJid(peer, domain));
	} else if (chatType == QLatin1String("channel")) {
		message->setTo(peer + QStringLiteral("@channel.") + domain);
	} else if (chatType == QLatin1String("bot")) {
		message->setTo(peer + QStringLiteral("@bot.") + domain);
	}
	return messageManager.sendMessage(message, handler, kTimeout, kTries);
}

// Incoming chat messages.

void XmppManager::onXmppMessageReceived(ChatMessage *cm) {
	if (!cm) {
		return;
	}
	const auto uniqueId = cm->uniqueId();
	PEXI_LOG_INFO(QStringLiteral("message received: %1").arg(uniqueId));
	// The server forgets a message once it is acknowledged: the acknowledgement waits until what
	// this delivery changed (the message's records, its links, the chat's ends and count) is
	// written, all in one batch. A kill before that leaves nothing, and the server sends it again.
	const Slice slice;
	StoredReceived stored;
	auto written = true;
	{
		Local::DB::Batch batch;
		stored = receiveChatMessage(cm);
		written = batch.commit();
	}
	if (written) {
		ackStanza(uniqueId, cm->id());
	} else {
		PEXI_LOG_WARN(QStringLiteral("message %1 not stored, not acknowledged").arg(uniqueId));
	}
	if (stored.message && (!_toAnnounce.empty() || slice.over())) {
		_toAnnounce.emplace_back(stored.message, stored);
		announceLater();
		return;
	}
	announceReceivedMessage(stored);
}

void XmppManager::announceLater() {
	// A timer, not a posted call: posted calls run first in the next turn, before the window's
	// input and timers, so the turn went on as one.
	if (!_announceNext) {
		_announceNext = new QTimer(this);
		_announceNext->setSingleShot(true);
		_announceNext->setInterval(0);
		connect(_announceNext, &QTimer::timeout, this, &XmppManager::announceWaiting);
	}
	if (!_announceNext->isActive()) {
		_announceNext->start();
	}
}

void XmppManager::announceWaiting() {
	const Slice slice;
	while (!_toAnnounce.empty()) {
		const auto [message, stored] = _toAnnounce.front();
		_toAnnounce.pop_front();
		if (message) {
			announceReceivedMessage(stored);
		}
		if (!_toAnnounce.empty() && slice.over()) {
			announceLater();
			return;
		}
	}
}

XmppManager::StoredReceived XmppManager::receiveChatMessage(ChatMessage *cm) {
	// The id outlives the message in what is kept of it (the chat's orders, its receipt waiting to
	// go, the store's table): a copy of this thread's, not the string the message worker read, so
	// that all the worker read is freed together and its memory can go back to the system.
	cm->setUniqueId(QString(cm->uniqueId().constData(), cm->uniqueId().size()));
	const auto uniqueId = cm->uniqueId();
	const auto me = self();
	const auto held = messageData()->contains(uniqueId);
	if (held) {
		if (const auto m = messageData()->message(uniqueId)) {
			PEXI_LOG_INFO(QStringLiteral("recv msg %1 has been cached, may be duplicate").arg(uniqueId));
			// Records a damaged table took: the copy gives them back. (Every stored message has its
			// chat and sender; a received one has its number.)
			if (m->with().isEmpty() || m->src().isEmpty()) {
				PEXI_LOG_WARN(QStringLiteral("recv msg %1 had lost records, taken from the copy").arg(uniqueId));
				m->parse(cm);
			} else if (m->seqNo() <= 0 && m->src() != me && !cm->seqNo().isNull()) {
				auto ok = false;
				const auto seq = cm->seqNo().toLongLong(&ok, 10);
				if (ok && seq > 0) {
					PEXI_LOG_WARN(QStringLiteral("recv msg %1 had lost its number, taken from the copy").arg(uniqueId));
					m->setSeqNo(seq);
				}
			}
			const auto peer = peerData()->peer(m->with());
			// In the chat's chain. A message whose storing was cut short is kept without links and
			// shown nowhere: it is filed now, as a new one.
			const auto linked = peer && (!m->next().isEmpty() || peer->lastMessage() == uniqueId);
			if (linked) {
				messageData()->rejoinBelow(m->with(), m);
				if (m->seqNo() > 0) {
					messageData()->closeRange(m->with(), m->seqNo(), m->seqNo());
				}
			}
			if (userFromJid(cm->from()) == me) {
				// Sent by this account, here or on another device: refresh the stored copy.
				if (!peer) {
					return {};
				}
				if (linked) {
					if (!cm->timestamp().isNull()) {
						m->setTimestamp(cm->timestamp());
					}
					if (!cm->seqNo().isNull()) {
						auto ok = false;
						const auto seq = cm->seqNo().toLongLong(&ok, 10);
						if (ok && seq > 0) {
							m->setSeqNo(seq);
						}
					}
					m->setState(Message::Success);
					const auto status = messageData()->takeServerStatus(uniqueId);
					if (status >= 0) {
						updateMsgStatusFromServer(status, m);
					}
					return {};
				}
			} else if (linked) {
				// A copy of a message already stored (a repeat, or a pulled copy): refreshed with
				// the server's status, not counted, receipted or announced again.
				const auto status = messageData()->takeServerStatus(uniqueId);
				if (status >= 0) {
					updateMsgStatusFromServer(status, m);
				}
				return {};
			} else {
				PEXI_LOG_WARN(QStringLiteral("recv msg %1 was stored without its links, filed again").arg(uniqueId));
			}
		}
	}
	if (messageData()->wasRemovedRecently(uniqueId) || messageData()->isGone(uniqueId)) {
		PEXI_LOG_ERROR(QStringLiteral("message %1 has been deleted").arg(uniqueId));
		return {};
	}
	auto m = messageData()->message(uniqueId);
	const auto fresh = !m;
	if (fresh) {
		m = new Message(uniqueId);
		m->parse(cm);
	} else if (!held) {
		// What a damaged table left of it, its time among what went: the copy gives back the rest.
		PEXI_LOG_WARN(QStringLiteral("recv msg %1 had lost records, taken from the copy").arg(uniqueId));
		m->parse(cm);
	}
	const auto drop = [&] {
		if (fresh) {
			m->remove();
			delete m;
		}
	};
	// A chat the store has no record of: its peer is fetched (once for every such chat), and the
	// message comes again once the chat can take it. Asking for the keys of a peer unknown here
	// brought the message back unstorable, and asked again, in a loop.
	if (const auto kind = unknownPeerKind(m); kind >= 0) {
		if (_peersNotFound.contains(m->with())) {
			PEXI_LOG_WARN(QStringLiteral("recv msg %1 refused: %2 is no chat of the account").arg(uniqueId, m->with()));
		} else {
			parkReceived(m);
			fetchUnknownPeer(kind, m->with());
		}
		drop();
		return {};
	}
	if (hasPeerE2EKeys(m->with())) {
		return storeReceivedMessage(m);
	}
	if (_keysRefused.contains(m->with())) {
		PEXI_LOG_WARN(QStringLiteral("recv msg %1 refused: the keys of %2 were refused").arg(uniqueId, m->with()));
		drop();
		return {};
	}
	// Held back until the keys arrive; the parked request fetches it again.
	parkReceived(m);
	queryPeerE2EKeys(m->with());
	drop();
	return {};
}

void XmppManager::parkReceived(const Message *m) {
	const auto uniqueId = m->uniqueId();
	if (!messageData()->hasServerStatus(uniqueId) && !_heldLiveMessages.contains(uniqueId)) {
		constexpr auto kHeldLiveLimit = 1000;
		if (_heldLiveMessages.size() >= kHeldLiveLimit) {
			_heldLiveMessages.removeFirst();
		}
		_heldLiveMessages.push_back(uniqueId);
	}
	// The pull reaches this message: from the chat's newest stored number up to its own (from
	// just before it when nothing older is stored). Ten from the chat's end lost the rest of a
	// burst that came before the keys.
	const auto local = localSeqNoOf(m->with());
	const auto seq = m->seqNo();
	auto request = new DeferredRequest();
	request->kind = DeferredRequest::ChatMessages;
	request->sessionId = self() + QLatin1Char('_') + m->with();
	if (seq > 0) {
		request->first = (local > 0 && local < seq) ? local : (seq - 1);
		request->second = seq - request->first;
	} else {
		request->first = local;
		request->second = 10;
	}
	deferUntilPeerKeys(request);
}

int XmppManager::unknownPeerKind(const Message *m) const {
	const auto with = m->with();
	if (with.isEmpty() || with == self() || with == customerServerName() || isCustomerService(with)
		|| isCustomerService(m->src())) {
		return -1;
	}
	if (m->chatType() == Message::SingleChat) {
		return (isUserPeerName(with) && !peerData()->isContact(with)) ? FetchContacts : -1;
	} else if (m->chatType() == Message::GroupChat) {
		return (isGroupPeerName(with) && !peerData()->isJoinedGroup(with)) ? FetchGroups : -1;
	}
	return -1;
}

void XmppManager::fetchUnknownPeer(int kind, const PeerName &peer) {
	auto &fetch = _peerFetches[kind];
	if (fetch.waiting.contains(peer)) {
		return;
	}
	fetch.waiting.insert(peer);
	// One fetch for all the chats that come meanwhile; the sign-in's sync of everything answers
	// for them too.
	if (!fetch.requestId.isEmpty() || !_allSyncId.isEmpty() || fetch.due) {
		return;
	}
	// Senders that come one after the other wait a little and share a fetch: each of ten thousand
	// unknown ones fetching for itself would be ten thousand requests.
	constexpr quint64 kGapMs = 2000;
	const auto now = getms(true);
	if (fetch.endedMs && now < fetch.endedMs + kGapMs) {
		fetch.due = true;
		QTimer::singleShot(int(fetch.endedMs + kGapMs - now), this, [this, kind] {
			_peerFetches[kind].due = false;
			if (!_peerFetches[kind].waiting.isEmpty()) {
				startPeerFetch(kind);
			}
		});
		return;
	}
	startPeerFetch(kind);
}

void XmppManager::startPeerFetch(int kind) {
	auto &fetch = _peerFetches[kind];
	if (!fetch.requestId.isEmpty() || !_allSyncId.isEmpty()) {
		return;
	}
	// The first time the whole list (what is held may have lost them with no repair seen), then
	// what changed since the held version (a contact or group added on another device).
	const auto whole = !fetch.wholeAsked;
	fetch.wholeAsked = true;
	const auto version = whole ? quint64(0) : ~quint64(0);
	PEXI_LOG_WARN(QStringLiteral("messages of %1 chats the store does not know (%2 first): the %3 fetched%4")
		.arg(fetch.waiting.size()).arg(*fetch.waiting.cbegin())
		.arg(kind == FetchContacts ? QStringLiteral("contacts") : QStringLiteral("groups"))
		.arg(whole ? QStringLiteral(" whole") : QString()));
	const auto sent = (kind == FetchContacts)
		? sendObjectSync(protobuf::SyncSlotFriends, version, "fetch of the contacts failed", kind)
		: sendObjectSync(protobuf::SyncSlotRooms, version, "fetch of the groups failed", kind);
	if (!sent) {
		fetch.waiting.clear(); // their next messages try again; the pulls stay parked
	}
}

void XmppManager::peerFetchEnded(int kind, bool fetched) {
	if (kind < 0 || kind >= int(std::size(_peerFetches))) {
		return;
	}
	auto &fetch = _peerFetches[kind];
	fetch.requestId.clear();
	fetch.endedMs = getms(true);
	const auto waiting = std::exchange(fetch.waiting, {});
	for (const auto &peer : waiting) {
		const auto known = (kind == FetchContacts) ? peerData()->isContact(peer) : peerData()->isJoinedGroup(peer);
		if (known) {
			PEXI_LOG_INFO(QStringLiteral("chat %1 known again, its messages are pulled").arg(peer));
			if (hasPeerE2EKeys(peer)) {
				onPeerBundleKeysQueried(true, peer);
			} else {
				queryPeerE2EKeys(peer);
			}
		} else if (fetched) {
			PEXI_LOG_WARN(QStringLiteral("messages of %1 refused: no chat of the account").arg(peer));
			_peersNotFound.insert(peer);
			qDeleteAll(takeDeferredRequests(peer));
		}
		// Not fetched: the pulls stay parked, and the chat's next message fetches again.
	}
}

void XmppManager::allSyncEnded(bool applied) {
	_allSyncId.clear();
	for (auto kind = 0; kind != int(std::size(_peerFetches)); ++kind) {
		if (_peerFetches[kind].requestId.isEmpty() && !_peerFetches[kind].waiting.isEmpty()) {
			peerFetchEnded(kind, applied);
		}
	}
}

void XmppManager::forgetPeerFetches() {
	for (auto &fetch : _peerFetches) {
		fetch = PeerFetch();
	}
	_peersNotFound.clear();
	_keysRefused.clear();
	_lostRecordsSyncId.clear();
	_allSyncId.clear();
	_botsAgain = false;
}

void XmppManager::execReceiveChatMsg(Message *m) {
	StoredReceived stored;
	{
		Local::DB::Batch batch;
		stored = storeReceivedMessage(m);
		batch.commit();
	}
	announceReceivedMessage(stored);
}

XmppManager::StoredReceived XmppManager::storeReceivedMessage(Message *m) {
	if (!m) {
		return {};
	}
	const auto me = self();
	if (isCustomerService(m->src())) {
		m->setSrc(customerServerName());
		m->setWith(customerServerName());
	}
	if (m->src() == me) {
		m->setDir(Message::Send);
		m->setState(Message::Success);
	}
	// Asked of the table alone: a fresh message's records are written as it is parsed, so a lookup
	// by id loaded a second copy of it, which the store then kept retired until sign-out.
	const auto held = messageData()->holds(m);
	if (!peerData()->isValidMessage(m)) {
		PEXI_LOG_INFO(QStringLiteral("recv msg %1 has no valid peer or from info").arg(m->uniqueId()));
		if (!held) {
			m->remove();
			delete m;
		}
		return {};
	}
	StoredReceived stored;
	stored.message = m;
	stored.localSeqNo = localSeqNoOf(m->with());
	const auto status = messageData()->takeServerStatus(m->uniqueId());
	const auto heldLive = _heldLiveMessages.removeAll(m->uniqueId()) > 0;
	if (status >= 0) {
		updateMsgStatusFromServer(status, m);
	}
	// A message held back for its sender's keys is new as it was when it came, unless the server
	// says it was read meanwhile.
	stored.live = (status < 0) || (heldLive && m->readState() != Message::Read);
	if (m->type() == Message::Text) {
		emit messageData()->textMessageSeen(m->content(), true);
	}
	messageData()->cacheMessage(m->with(), m);
	messageData()->addMessage(m->with(), m);
	// The numbers below it that the chat lacks are kept with it: once it is the chat's newest, the
	// sign-in's sync would never ask for them again.
	if (stored.localSeqNo > 0 && stored.localSeqNo + 1 < m->seqNo()) {
		messageData()->openRange(m->with(), stored.localSeqNo + 1, m->seqNo() - 1);
	}
	// Counted in the same write as the message, so the count after a restart is what was shown.
	if (m->src() != me && stored.live) {
		if (const auto peer = peerData()->peer(m->with())) {
			peer->increaseUnreadNumber();
		}
	}
	return stored;
}

void XmppManager::announceReceivedMessage(const StoredReceived &stored) {
	const auto m = stored.message;
	if (!m) {
		return;
	}
	const auto me = self();
	if (m->attention()) {
		emit receiveAttentionMsg(m->with());
	}
	if (m->isAtMe()) {
		emit receiveAtMsg(m->with());
	}
	if (m->replyInfo()) {
		const auto quoted = messageData()->message(m->attachment().rMsgUid);
		if (quoted && quoted->dir() == Message::Send) {
			emit receiveReplayMsg(m->with());
		}
	}
	const auto local = stored.localSeqNo;
	const auto seq = m->seqNo();
	if (local + 1 < seq) {
		PEXI_LOG_WARN(QStringLiteral("new message received, request seq: %1, local seqno: %2").arg(seq).arg(local));
		if (local == 0) {
			requestChatMsg(m->with(), seq, -20);
		} else {
			pullOpenRange(m->with(), local + 1, seq - 1, seq);
		}
	}
	if (m->src() != me && m->chatType() == Message::SingleChat) {
		userMessageRecv(m->with(), m->uniqueId(), XmppResultHandlerPtr());
	}
	if (cSecurityMode() || !m->security()) {
		emit newMessageReceived(m);
	}
	if (stored.live) {
		emit onlineNewMessageReceived(m);
	}
}

// Receipts.

QString XmppManager::singleMessageRead(const QString &messageId, XmppResultHandlerPtr handler) {
	const auto message = messageData()->message(messageId);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("send read receipt for unknown message %1").arg(messageId));
		return QString();
	}
	if (message->chatType() == Message::SingleChat) {
		userMessageRead(message->with(), messageId, handler);
	} else if (message->chatType() == Message::GroupChat) {
		groupMessagesRead(message->with(), { messageId }, handler, true);
	}
	return QString();
}

QString XmppManager::userMessageRecv(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler) {
	if (!receiptsAllowed()) {
		return QString();
	}
	const auto message = messageData()->message(messageId);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("send recv receipt for unknown message %1").arg(messageId));
		return QString();
	}
	WaitingReceipt waiting { peer, messageId, message->sourceDevice() };
	if (!handler && (!_receiptsWaiting.empty() || messageManager.pendingCount() >= kReceiptsInFlight)) {
		_receiptsWaiting.push_back(std::move(waiting));
		return QString();
	}
	return sendRecvReceipt(waiting, handler);
}

QString XmppManager::sendRecvReceipt(const WaitingReceipt &waiting, XmppResultHandlerPtr handler) {
	const auto &messageId = waiting.messageId;
	const auto receipt = new RecvReceiptMessage(waiting.peer, messageId, waiting.sourceDevice);
	const auto id = receipt->uniqueId().isEmpty() ? generateUuid() : receipt->uniqueId();
	receipt->setUniqueId(id);
	if (!sendCtrl(receipt, handler)) {
		PEXI_LOG_ERROR(QStringLiteral("send recv receipt message for message %1 failed.").arg(messageId));
		return QString();
	}
	return id;
}

void XmppManager::sendWaitingReceipts() {
	_receiptsDrainAsked = false;
	// A slice a turn: the answers to a whole window of receipts come together, and the 256 receipts
	// they let go, built and sent at once, held the window 35 ms.
	const Slice slice;
	while (!_receiptsWaiting.empty() && messageManager.pendingCount() < kReceiptsInFlight) {
		if (!receiptsAllowed()) {
			_receiptsWaiting.clear();
			return;
		}
		const auto waiting = std::move(_receiptsWaiting.front());
		_receiptsWaiting.pop_front();
		sendRecvReceipt(waiting, XmppResultHandlerPtr());
		if (slice.over() && !_receiptsWaiting.empty()) {
			if (!std::exchange(_receiptsDrainAsked, true)) {
				QMetaObject::invokeMethod(this, [this] { sendWaitingReceipts(); }, Qt::QueuedConnection);
			}
			return;
		}
	}
}

void XmppManager::userMessagesRead(const PeerName &peer, const QStringList &messageIds, XmppResultHandlerPtr handler) {
	for (const auto &id : messageIds) {
		const auto message = messageData()->message(id);
		if (!message) {
			PEXI_LOG_WARN(QStringLiteral("send read receipt for unknown message %1").arg(id));
			continue;
		}
		if (noReadReceipt(message)) {
			if (handler) {
				handler->ctrlMessageResult(XmppResultSuccess, peer, id);
			}
			continue;
		}
		userMessageRead(peer, id, handler);
	}
}

QString XmppManager::userMessageRead(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler) {
	if (peer == self() || !receiptsAllowed()) {
		return QString();
	}
	const auto message = messageData()->message(messageId);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("send read receipt for unknown message %1").arg(messageId));
		return QString();
	}
	const auto burnType = int(message->burnType());
	const auto type = int(message->type());
	const auto receipt = new ReadReceiptMessage(peer, messageId);
	const auto id = receipt->uniqueId().isEmpty() ? generateUuid() : receipt->uniqueId();
	receipt->setUniqueId(id);
	if (!sendCtrl(receipt, handler)) {
		PEXI_LOG_ERROR(QStringLiteral("send read receipt message for peer message %1 failed.").arg(messageId));
		return QString();
	}
	PEXI_LOG_INFO(QStringLiteral("send user read receipt for message %1, burn type: %2, message type:%3")
		.arg(messageId).arg(burnType).arg(type));
	return id;
}

QString XmppManager::userMessageBurnt(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler) {
	if (!burnReceiptsAllowed()) {
		return QString();
	}
	if (!messageData()->message(messageId)) {
		PEXI_LOG_WARN(QStringLiteral("send burn receipt for unknown message %1").arg(messageId));
		return QString();
	}
	const auto receipt = new BurnReceiptMessage(peer, messageId);
	const auto id = receipt->uniqueId().isEmpty() ? generateUuid() : receipt->uniqueId();
	receipt->setUniqueId(id);
	if (!sendCtrl(receipt, handler)) {
		PEXI_LOG_ERROR(QStringLiteral("send burn receipt message for message %1 failed.").arg(messageId));
		return QString();
	}
	return id;
}

QString XmppManager::groupMessagesRead(const PeerName &group, const QStringList &messageIds,
		XmppResultHandlerPtr handler, bool direct) {
	if (!receiptsAllowed()) {
		return QString();
	}
	QStringList ids;
	if (direct) {
		ids = messageIds;
	} else {
		for (const auto &id : messageIds) {
			const auto message = messageData()->message(id);
			if (!message) {
				PEXI_LOG_WARN(QStringLiteral("send group read receipt for unknown message %1").arg(id));
				continue;
			}
			if (noReadReceipt(message)) {
				if (handler) {
					handler->ctrlMessageResult(XmppResultSuccess, group, id);
				}
				continue;
			}
			ids.append(id);
			PEXI_LOG_INFO(QStringLiteral("send group read receipt for message %1, burn type: %2, message type:%3")
				.arg(id).arg(int(message->burnType())).arg(int(message->type())));
		}
	}
	const auto receipt = new GroupReadReceiptMessage(group, ids);
	const auto id = receipt->uniqueId().isEmpty() ? generateUuid() : receipt->uniqueId();
	receipt->setUniqueId(id);
	if (!sendCtrl(receipt, handler)) {
		PEXI_LOG_ERROR(QStringLiteral("send group read receipt message for messages %1 failed.").arg(bracketList(ids)));
		return QString();
	}
	return id;
}

QString XmppManager::groupMessagesBurnt(const PeerName &group, const QStringList &messageIds,
		XmppResultHandlerPtr handler) {
	if (!burnReceiptsAllowed()) {
		return QString();
	}
	for (const auto &id : messageIds) {
		if (!messageData()->message(id)) {
			PEXI_LOG_WARN(QStringLiteral("send group burn receipt for unknown message %1").arg(id));
			return QString();
		}
	}
	const auto receipt = new GroupBurnReceiptMessage(group, messageIds);
	const auto id = receipt->uniqueId().isEmpty() ? generateUuid() : receipt->uniqueId();
	receipt->setUniqueId(id);
	if (!sendCtrl(receipt, handler)) {
		PEXI_LOG_ERROR(QStringLiteral("send group burn receipt message for messages %1 failed.").arg(bracketList(messageIds)));
		return QString();
	}
	return id;
}

QString XmppManager::fetchGroupMessageStatus(const QString &group, const QString &messageId) {
	if (xmppConnectState() != 2 || self().isEmpty() || group.isEmpty() || messageId.isEmpty()) {
		return QString();
	}
	const auto iq = new GroupMessageStatusIq(group, messageId);
	return sendIqForId(iq, ownedHandler(this, &XmppManager::onGroupMessageStatusFetched), 10, 1);
}

// Destruction notices.

bool XmppManager::remoteDestroyMessages(const PeerName &peer, const QStringList &messageIds) {
	ChatMessage *command = nullptr;
	QString failure;
	if (isUserId(peer)) {
		if (messageIds.isEmpty()) {
			command = new JidRemoteDestroyMessage(peer);
			failure = QStringLiteral("failed send jid remote destroy command");
		} else if (messageIds.size() == 1) {
			command = new RemoteDestroyMessage(peer, messageIds.front());
			failure = QStringLiteral("failed send remote destroy command to message uids %1").arg(bracketList(messageIds));
		} else {
			command = new BulkRemoteDestroyMessage(peer, messageIds);
			failure = QStringLiteral("failed send bulk remote destroy command to message uids %1").arg(bracketList(messageIds));
		}
	} else if (isGroupRoomId(peer)) {
		if (!messageIds.isEmpty()) {
			command = new GroupRemoteDestroyMessage(peer, messageIds);
			failure = QStringLiteral("failed send group remote destroy command messages uids %1").arg(bracketList(messageIds));
		} else {
			command = new RoomRemoteDestroyMessage(peer);
			failure = QStringLiteral("failed send room remote destroy command");
		}
	} else {
		return true;
	}
	if (!messageManager.sendMessage(command, XmppResultHandlerPtr(), kTimeout, kTries)) {
		PEXI_LOG_ERROR(failure);
		return false;
	}
	return true;
}

bool XmppManager::messageDestroyed(const PeerName &peer, const QStringList &messageIds, const QString &commandId) {
	ChatMessage *receipt = nullptr;
	QString failure;
	if (isUserId(peer)) {
		if (messageIds.isEmpty()) {
			return true;
		}
		if (messageIds.size() == 1) {
			receipt = new DestroyReceiptMessage(peer, messageIds.front(), commandId);
			failure = QStringLiteral("failed send remote destroy receipt command to message uids %1");
		} else {
			receipt = new BulkDestroyReceiptsMessage(peer, messageIds, commandId);
			failure = QStringLiteral("failed send bulk remote destroy receipts command to message uids %1");
		}
	} else if (isGroupRoomId(peer)) {
		if (messageIds.isEmpty()) {
			return true;
		}
		receipt = new GroupDestroyReceiptMessage(peer, messageIds.front(), commandId);
		failure = QStringLiteral("failed send group remote destroy receipt command to messages uids %1");
	} else {
		return true;
	}
	if (!messageManager.sendMessage(receipt, XmppResultHandlerPtr(), kTimeout, kTries)) {
		PEXI_LOG_WARN(failure.arg(bracketList(messageIds)));
		return false;
	}
	return true;
}

bool XmppManager::peerDestroyed(const PeerName &peer, const PeerName &sender, const QString &commandId) {
	ChatMessage *receipt = nullptr;
	QString failure;
	if (isUserId(peer)) {
		receipt = new BulkDestroyReceiptsMessage(peer, QStringList(), commandId);
		failure = QStringLiteral("failed send jid remote destroy receipts command");
	} else if (isGroupRoomId(peer)) {
		receipt = new RoomDestroyReceiptMessage(peer, sender, commandId);
		failure = QStringLiteral("failed send room remote destroy receipt command to group");
	} else {
		return true;
	}
	if (!messageManager.sendMessage(receipt, XmppResultHandlerPtr(), kTimeout, kTries)) {
		PEXI_LOG_WARN(failure);
		return false;
	}
	return true;
}

// Call signalling.

bool XmppManager::voipCall(const QString &callId, const QString &caller, const QString &subject,
		const QVariantList &callees, bool video, bool conference) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("voipCall failed! xmpp disconnect"));
		return false;
	}
	const auto me = self();
	for (const auto &entry : callees) {
		const auto name = entry.toMap().value(QStringLiteral("name")).toString();
		if (name == me) {
			continue;
		}
		if (!messageManager.sendMessage(new VoipCallMessage(name, callId, subject, caller, callees, video, conference),
				XmppResultHandlerPtr(), kTimeout, kTries)) {
			PEXI_LOG_WARN(QStringLiteral("failed send video call command"));
			return false;
		}
	}
	return true;
}

bool XmppManager::voipCallDuringVideo(const QString &callId, const QString &caller, const QString &subject,
		const QVariantList &allCallees, const QVariantList &newCallees, bool video, bool conference) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("voipCallDuringVideo failed! xmpp disconnect"));
		return false;
	}
	const auto me = self();
	for (const auto &entry : newCallees) {
		const auto name = entry.toMap().value(QStringLiteral("name")).toString();
		if (name == me) {
			continue;
		}
		if (!messageManager.sendMessage(new VoipCallMessage(name, callId, subject, caller, allCallees, video, conference),
				XmppResultHandlerPtr(), kTimeout, kTries)) {
			PEXI_LOG_WARN(QStringLiteral("failed send video call command during video"));
			return false;
		}
	}
	return true;
}

bool XmppManager::voipKick(const QString &callId, const QString &, const QString &member, const QString &caller,
		const QVariantList &callees) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_ERROR(QStringLiteral("voipKick failed! xmpp disconnect"));
		return false;
	}
	if (!messageManager.sendMessage(new VoipKickMessage(member, callId, caller, callees), XmppResultHandlerPtr(),
			kTimeout, kTries)) {
		PEXI_LOG_WARN(QStringLiteral("failed kick voip member command"));
		return false;
	}
	return true;
}

bool XmppManager::voipAudioCtrl(const QString &callId, const QString &, const QString &member, const QString &caller,
		const QVariantList &callees, bool on) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("voipAudioCtrl failed! xmpp disconnect"));
		return false;
	}
	if (!messageManager.sendMessage(new VoipAudioCtrlMessage(member, callId, caller, callees, on),
			XmppResultHandlerPtr(), kTimeout, kTries)) {
		PEXI_LOG_WARN(QStringLiteral("failed send audio ctrl command"));
		return false;
	}
	return true;
}

bool XmppManager::voipVideoCtrl(const QString &callId, const QString &, const QString &member, const QString &caller,
		const QVariantList &callees, bool on) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("voipVideoCtrl failed! xmpp disconnect"));
		return false;
	}
	if (!messageManager.sendMessage(new VoipVideoCtrlMessage(member, callId, caller, callees, on),
			XmppResultHandlerPtr(), kTimeout, kTries)) {
		PEXI_LOG_WARN(QStringLiteral("failed send video ctrl command"));
		return false;
	}
	return true;
}

QString XmppManager::voipVideoInviteRequest(const QString &callId, const QString &subject,
		const QStringList &memberList, const QStringList &pushList) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("voipVideoInviteRequest failed! xmpp disconnect"));
		return QString();
	}
	const auto iq = new MucVideoInvite(callId, subject, memberList, pushList);
	iq->setEleName(MucVideoInvite::eleName());
	iq->setXlns(MucVideoInvite::xlns());
	iq->setReq(QString::fromLatin1(protobuf::mcuInviteRequest(callId, subject, memberList, pushList)));
	return sendIqForId(iq, XmppResultHandlerPtr(), kTimeout, kTries);
}

// Attention mark and log-collection result.

bool XmppManager::addMsgToAttention(const PeerName &group, const QString &messageId) {
	if (!messageManager.sendMessage(new GroupAddMsgToAttentionMessage(group, messageId), XmppResultHandlerPtr(),
			kTimeout, kTries)) {
		PEXI_LOG_ERROR(QStringLiteral("send group add msg to attention. messages %1 failed.").arg(messageId));
		return false;
	}
	return true;
}

QString XmppManager::queryVorinData(const QString &username) {
	if (xmppConnectState() != 2 || self().isEmpty()) {
		return QString();
	}
	const auto iq = new operateVorinIq();
	iq->setOperation(3);
	iq->setRequestText(QString::fromLatin1(protobuf::ofVorinDataRequestForQR(username)));
	QPointer<XmppManager> guard(this);
	return sendIqForId(iq, makeResultHandler([guard](XcStanza *stanza, XmppResult result) {
		if (guard) {
			guard->onVorinOperateResult(stanza, int(result));
		}
	}), 30, 3);
}

bool XmppManager::sendLogsCollectResult(const QString &collectId, const QString &logUrl) {
	const auto record = server();
	const auto url = QStringLiteral("https://") + record->appSrvHost
		+ (record->appSrvPort ? QStringLiteral(":%1").arg(record->appSrvPort) : QString())
		+ QStringLiteral("/app/log/collect_result");
	PexiNetWork::httpsGet(url, {
		{ QStringLiteral("collect_id"), collectId },
		{ QStringLiteral("status"), QStringLiteral("success") },
		{ QStringLiteral("logurl"), logUrl },
	}, [](QNetworkReply*) {}, Server::isHostName(record->appSrvHost) ? 2 : 4);
	return true;
}

} // namespace Xmpp
