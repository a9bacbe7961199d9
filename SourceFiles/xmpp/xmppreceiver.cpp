// Incoming chat messages: stored, acknowledged and told in their order; those of chats the store
// does not know wait while the peer lists are fetched again.

#include "xmppreceiver.h"

#include "xmppconfigsync.h"
#include "xmppfetch.h"
#include "xmppkeybundles.h"
#include "xmppmessagemanager.h"
#include "xmppmessagestatus.h"
#include "xmppmessaging.h"
#include "xmppslices.h"

#include "http/pexinetwork.h"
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

// Incoming chat messages.

void XmppReceiver::onXmppMessageReceived(ChatMessage *cm) {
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
		_fetch.sendServerReceipt(cm->id());
	} else {
		PEXI_LOG_WARN(QStringLiteral("message %1 not stored, not acknowledged").arg(uniqueId));
	}
	if (stored.receiptAgain && written) {
		const auto m = stored.receiptAgain;
		PEXI_LOG_INFO(QStringLiteral("recv msg %1 came again, its delivery receipt goes (again)").arg(uniqueId));
		_messaging.userMessageRecv(m->with(), m->uniqueId(), XmppResultHandlerPtr(), stored.owedReceipt);
	}
	if (stored.message && (!_toAnnounce.empty() || slice.over())) {
		_toAnnounce.emplace_back(stored.message, stored);
		announceLater();
		return;
	}
	announceReceivedMessage(stored);
}

void XmppReceiver::announceLater() {
	// A timer, not a posted call: posted calls run first in the next turn, before the window's
	// input and timers, so the turn went on as one.
	if (!_announceNext) {
		_announceNext = new QTimer(this);
		_announceNext->setSingleShot(true);
		_announceNext->setInterval(0);
		connect(_announceNext, &QTimer::timeout, this, &XmppReceiver::announceWaiting);
	}
	if (!_announceNext->isActive()) {
		_announceNext->start();
	}
}

void XmppReceiver::announceWaiting() {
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

XmppReceiver::StoredReceived XmppReceiver::receiveChatMessage(ChatMessage *cm) {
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
						_status.updateMsgStatusFromServer(status, m);
					}
					return {};
				}
			} else if (linked) {
				// A copy of a message already stored (a repeat, or a pulled copy): refreshed with
				// the server's status, not counted or announced again.
				const auto status = messageData()->takeServerStatus(uniqueId);
				if (status >= 0) {
					_status.updateMsgStatusFromServer(status, m);
				}
				// Receipted again where the server still has it as not received (a pulled copy) or
				// delivers it again unacknowledged, unless its receipt went from here this run: the
				// message database is written before the one that keeps its owed receipt, and a
				// kill between the two left it stored with none owed. One sent twice goes under its
				// id, which the server takes once.
				StoredReceived again;
				if (deliveryReceiptDue(status) && m->chatType() == Message::SingleChat
						&& !_messaging.recvReceiptHanded(uniqueId)) {
					again.receiptAgain = m;
					again.owedReceipt = _messaging.oweRecvReceipt(m);
				}
				return again;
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
	if (const auto kind = _sync.unknownPeerKind(m); kind >= 0) {
		if (_sync.peerNotFound(m->with())) {
			PEXI_LOG_WARN(QStringLiteral("recv msg %1 refused: %2 is no chat of the account").arg(uniqueId, m->with()));
		} else {
			parkReceived(m);
			_sync.fetchUnknownPeer(kind, m->with());
		}
		drop();
		return {};
	}
	if (_keys.hasPeerE2EKeys(m->with())) {
		return storeReceivedMessage(m);
	}
	// Held back until the keys arrive, however long the peer's take; the parked request fetches
	// it again.
	parkReceived(m);
	_keys.queryPeerE2EKeys(m->with());
	drop();
	return {};
}

void XmppReceiver::parkReceived(const Message *m) {
	if (!messageData()->hasServerStatus(m->uniqueId())) {
		holdLive(m);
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
	_keys.deferUntilPeerKeys(request);
}

void XmppReceiver::holdLive(const Message *m) {
	const auto seq = m->seqNo();
	if (seq <= 0) {
		constexpr auto kHeldWithoutNumber = 1000;
		if (_heldLiveMessages.contains(m->uniqueId())) {
			return;
		}
		if (_heldLiveMessages.size() >= kHeldWithoutNumber) {
			_heldLiveMessages.removeFirst();
		}
		_heldLiveMessages.push_back(m->uniqueId());
		return;
	}
	auto &stretches = _heldLiveNumbers[m->with()];
	// The stretch that ends just below seq, or holds it, grows; one that starts just above joins.
	auto next = stretches.upperBound(seq);
	if (next != stretches.begin()) {
		const auto before = std::prev(next);
		if (before.value() >= seq) {
			return;
		}
		if (before.value() + 1 == seq) {
			before.value() = seq;
			if (next != stretches.end() && next.key() == seq + 1) {
				before.value() = next.value();
				stretches.erase(next);
			}
			return;
		}
	}
	if (next != stretches.end() && next.key() == seq + 1) {
		const auto last = next.value();
		stretches.erase(next);
		stretches.insert(seq, last);
		return;
	}
	// A chat's numbers scattered past all sense (a server numbering at random): the oldest go.
	constexpr auto kStretchesPerChat = 4096;
	if (stretches.size() >= kStretchesPerChat) {
		stretches.erase(stretches.begin());
	}
	stretches.insert(seq, seq);
}

void XmppReceiver::countedByServer(const QString &chat, qint64 upTo) {
	if (upTo > 0 && _heldLiveNumbers.contains(chat)) {
		auto &counted = _heldCountedUpTo[chat];
		counted = qMax(counted, upTo);
	}
}

bool XmppReceiver::takeHeldLive(const Message *m) {
	const auto seq = m->seqNo();
	const auto chat = _heldLiveNumbers.find(m->with());
	if (seq <= 0 || chat == _heldLiveNumbers.end()) {
		return _heldLiveMessages.removeAll(m->uniqueId()) > 0;
	}
	auto &stretches = chat.value();
	auto next = stretches.upperBound(seq);
	if (next == stretches.begin()) {
		return _heldLiveMessages.removeAll(m->uniqueId()) > 0;
	}
	const auto stretch = std::prev(next);
	const auto first = stretch.key();
	const auto last = stretch.value();
	if (last < seq) {
		return _heldLiveMessages.removeAll(m->uniqueId()) > 0;
	}
	stretches.erase(stretch);
	if (first < seq) {
		stretches.insert(first, seq - 1);
	}
	if (seq < last) {
		stretches.insert(seq + 1, last);
	}
	if (stretches.isEmpty()) {
		_heldLiveNumbers.erase(chat);
		_heldCountedUpTo.remove(m->with());
	}
	return true;
}

void XmppReceiver::execReceiveChatMsg(Message *m) {
	StoredReceived stored;
	{
		Local::DB::Batch batch;
		stored = storeReceivedMessage(m);
		batch.commit();
	}
	announceReceivedMessage(stored);
}

XmppReceiver::StoredReceived XmppReceiver::storeReceivedMessage(Message *m) {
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
	const auto countedUpTo = _heldCountedUpTo.value(m->with(), 0);
	const auto heldLive = takeHeldLive(m);
	if (status >= 0) {
		_status.updateMsgStatusFromServer(status, m);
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
	// Owed in the same write as the message: the server forgets it once it is acknowledged, and a
	// kill before its receipt was answered sends the receipt at the next start.
	stored.receiptDue = m->src() != me && m->chatType() == Message::SingleChat && deliveryReceiptDue(status);
	if (stored.receiptDue) {
		stored.owedReceipt = _messaging.oweRecvReceipt(m);
	}
	// Counted in the same write as the message, so the count after a restart is what was shown.
	if (m->src() != me && stored.live) {
		if (const auto peer = peerData()->peer(m->with())) {
			if (!heldLive || m->seqNo() <= 0 || m->seqNo() > countedUpTo) {
				peer->increaseUnreadNumber();
			}
			m->setCountedNew(true);
		}
	}
	return stored;
}

void XmppReceiver::announceReceivedMessage(const StoredReceived &stored) {
	const auto m = stored.message;
	if (!m) {
		return;
	}
	const auto me = self();
	if (m->attention()) {
		emit events().receiveAttentionMsg(m->with());
	}
	if (m->isAtMe()) {
		emit events().receiveAtMsg(m->with());
	}
	if (m->replyInfo()) {
		const auto quoted = messageData()->message(m->attachment().rMsgUid);
		if (quoted && quoted->dir() == Message::Send) {
			emit events().receiveReplayMsg(m->with());
		}
	}
	const auto local = stored.localSeqNo;
	const auto seq = m->seqNo();
	if (local + 1 < seq) {
		PEXI_LOG_WARN(QStringLiteral("new message received, request seq: %1, local seqno: %2").arg(seq).arg(local));
		if (local == 0) {
			_fetch.requestChatMsg(m->with(), seq, -20);
		} else {
			_fetch.pullOpenRange(m->with(), local + 1, seq - 1, seq);
		}
	}
	if (stored.receiptDue) {
		_messaging.userMessageRecv(m->with(), m->uniqueId(), XmppResultHandlerPtr(), stored.owedReceipt);
	}
	if (cSecurityMode() || !m->security()) {
		emit events().newMessageReceived(m);
	}
	if (stored.live) {
		emit events().onlineNewMessageReceived(m);
	}
}

XmppReceiver::XmppReceiver(XmppSessionEvents &events, RequestFrame &frame, XmppFetch &fetch,
		XmppConfigSync &sync, XmppKeyBundles &keys, XmppMessageStatus &status, XmppMessaging &messaging)
: XmppSessionPart(events, frame)
, _fetch(fetch)
, _sync(sync)
, _keys(keys)
, _status(status)
, _messaging(messaging) {
}

} // namespace Xmpp
