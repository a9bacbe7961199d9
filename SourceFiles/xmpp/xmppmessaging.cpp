// Outgoing chat messages, receipts, destruction notices, call signalling, the attention mark, the
// key-data query and the log-collection result.

#include "xmppmessaging.h"

#include "core/constants.h"

#include "xmppaddresses.h"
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
#include "xmppiqvorin.h"
#include "xmppmessagemanager.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmpprequestframe.h"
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
#include <QUuid>

#include <algorithm>
#include <iterator>
#include <utility>

namespace Xmpp {
namespace {

// Builds outgoing control and chat stanzas and passes them to the message manager; two queries go
// out as IQ requests instead. Receipts take a longer path: they queue while too many sends are
// pending or the database still holds writes in memory, and sendWaitingReceipts drains the queue
// in slices. A delivery receipt sent without a caller's handler is also recorded under a running
// number in the account's database until its answer arrives. Those numbers form one gapless range,
// which resumeOwedReceipts reads back after a restart.
constexpr quint16 kTimeout = 10;
constexpr quint16 kTries = 6;

// One setting governs both delivery and read receipts. It is asked again at each step, so
// switching it off also stops receipts that are already queued.
bool receiptsAllowed() {
	return userSettings(selfJid(), false)->sendRecvReadReceipts;
}

bool burnReceiptsAllowed() {
	return userSettings(selfJid(), false)->sendDestroyReceipts;
}

// Messages that burn, and audio, video and file messages, are left out when a batch is marked as
// read; singleMessageRead goes around this test.
bool noReadReceipt(const Message *message) {
	return message->burnType() == Message::BurnShould || message->type() == Message::Audio
		|| message->type() == Message::Video || message->type() == Message::File;
}

// Log form of an id list: a and b give [a, b], an empty list gives [].
QString bracketList(const QStringList &ids) {
	return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// A name-based UUID: the same account, kind, peer and message give the same id each time. A
// receipt repeated after a restart therefore carries the id it had before. Changing the namespace
// or the order of the name's parts would give repeated receipts new ids.
QString XmppMessaging::receiptId(const QString &kind, const PeerName &peer, const QString &messageId) {
	static const QUuid space(QStringLiteral("{6f1e2b8a-43c7-4d25-9a0e-7c5b3f9d2e14}"));
	const auto name = self() + QLatin1Char('/') + kind + QLatin1Char('/') + peer + QLatin1Char('/') + messageId;
	return QUuid::createUuidV5(space, name).toString(QUuid::WithoutBraces);
}

bool XmppMessaging::sendCtrl(ChatMessage *message, XmppResultHandlerPtr handler) {
	return _messages.sendMessage(message, handler, kTimeout, kTries);
}

// Outgoing chat message addressing.

bool XmppMessaging::sendChatMessage(const PeerName &peer, ChatMessage *message, XmppResultHandlerPtr handler) {
	// Without a message there is nothing to address, and the caller gets the same false as for a
	// send that failed.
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
	return _messages.sendMessage(message, handler, kTimeout, kTries);
}
// Receipts.

QString XmppMessaging::singleMessageRead(const QString &messageId, XmppResultHandlerPtr handler) {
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

// Records the debt before any receipt is sent. The number goes to userMessageRecv later, which
// then reuses the record instead of making a second one; 0 means nothing was recorded.
quint64 XmppMessaging::oweRecvReceipt(const Message *message) {
	if (!message || !receiptsAllowed()) {
		return 0;
	}
	return owe({ message->with(), message->uniqueId(), message->sourceDevice(), false, XmppResultHandlerPtr() });
}

QString XmppMessaging::userMessageRecv(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler,
		quint64 owed) {
	if (!receiptsAllowed()) {
		return QString();
	}
	const auto message = messageData()->message(messageId);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("send recv receipt for unknown message %1").arg(messageId));
		return QString();
	}
	WaitingReceipt waiting { peer, messageId, message->sourceDevice(), false, XmppResultHandlerPtr() };
	// A caller with its own handler follows the answer itself, so its receipt is neither recorded
	// nor queued and goes at once. Otherwise the given number is used while it is still tracked,
	// and a new debt is made when it is not.
	if (!handler) {
		waiting.owed = (owed && owedByNumber(owed)) ? owed : owe(waiting);
	}
	if (!handler && receiptWaits()) {
		_receiptsWaiting.push(waiting);
		return QString();
	}
	return sendRecvReceipt(waiting, handler);
}

QString XmppMessaging::sendRecvReceipt(const WaitingReceipt &waiting, XmppResultHandlerPtr handler) {
	const auto &messageId = waiting.messageId;
	const auto receipt = new RecvReceiptMessage(waiting.peer, messageId, waiting.sourceDevice);
	const auto id = receiptId(kCtrlRecvReceipts, waiting.peer, messageId);
	receipt->setUniqueId(id);
	// Only a recorded receipt needs the answer, which recvReceiptAnswered uses to clear the
	// record. With the database closed owe gives 0, and the receipt goes out untracked.
	if (waiting.owed && !handler) {
		handler = sentReply(this, &XmppMessaging::recvReceiptAnswered);
	}
	if (!sendCtrl(receipt, handler)) {
		PEXI_LOG_ERROR(QStringLiteral("send recv receipt message for message %1 failed.").arg(messageId));
		if (waiting.owed) {
			// Still tracked: it goes with the next connection, and its answer settles it.
			owedHanded(waiting.owed, messageId);
		}
		return QString();
	}
	if (waiting.owed) {
		owedHanded(waiting.owed, messageId);
	}
	return id;
}

// Delivery receipts owed, in the account's database.

bool XmppMessaging::loadOwed() {
	const auto account = self();
	if (account.isEmpty() || !Local::DB::isOpen()) {
		return false;
	}
	if (_owedOf == account) {
		return true;
	}
	// Drops the previous account's numbers from memory only; its records stay in its own database.
	forgetOwed(false);
	_owedOf = account;
	const auto range = Local::DB::getInfoValue(kRecvOwedKey).toList();
	if (range.size() == 2) {
		_owedStoredFrom = range[0].toULongLong();
		// The end is exclusive and never below the start, so the loops that count from one to the
		// other come to an end.
		_owedStoredTo = qMax(_owedStoredFrom, range[1].toULongLong());
	}
	// Numbers from 1: 0 is none.
	_owedNext = _owedReserved = _owedReservedKept = qMax<quint64>(_owedStoredTo, 1);
	_owedFirstKept = _owedStoredFrom;
	// An empty stored range leaves nothing to resume.
	_owedResumed = (_owedStoredFrom == _owedStoredTo);
	return true;
}

// Counts the debts in memory that are not settled, plus the whole stored range while it has not
// been read. That range may include numbers never used, so the count can be too high until
// resumeOwedReceipts has run.
int XmppMessaging::owedReceiptCount() const {
	return int(std::count_if(_owed.cbegin(), _owed.cend(), [](const Owed &owed) { return !owed.done; }))
		+ int(_owedResumed ? 0 : _owedStoredTo - _owedStoredFrom);
}

// Gives the receipt the next number and stores its peer, message and device under it. Numbers are
// handed out without gaps, which owedByNumber relies on.
quint64 XmppMessaging::owe(const WaitingReceipt &receipt) {
	if (!loadOwed()) {
		return 0;
	}
	const auto number = _owedNext++;
	Owed owed;
	owed.number = number;
	_owed.push_back(std::move(owed));
	Local::DB::putInfoValue(kRecvOwedRecordKeyFormat.arg(number),
		QStringList{ receipt.peer, receipt.messageId, receipt.sourceDevice });
	// With the first number 1, _owedNext becomes 2 and the reserved end 257, so numbers 1 to 256
	// need no further write of the range. Reserved numbers that were never used have no record,
	// and resuming treats them as done.
	if (_owedNext > _owedReserved) {
		// The numbers in use are written a block at a time.
		_owedReserved = _owedNext + 255;
		writeOwedRange();
	}
	return number;
}

// The deque holds consecutive numbers, so the distance from the front is the index: with 40 in
// front, number 43 is at index 3. Entries may therefore leave only from the front. The pointer
// must not be kept across a change of the deque.
XmppMessaging::Owed *XmppMessaging::owedByNumber(quint64 number) {
	if (_owed.empty() || number < _owed.front().number || number - _owed.front().number >= _owed.size()) {
		return nullptr;
	}
	return &_owed[std::size_t(number - _owed.front().number)];
}

// Links the message id to the number, because the answer names the message and not the number. A
// second call for the same debt changes nothing.
void XmppMessaging::owedHanded(quint64 number, const QString &messageId) {
	const auto owed = owedByNumber(number);
	if (!owed || owed->done || owed->handed) {
		return;
	}
	// Its answer settles it wherever it went (sent again on a later connection, too).
	owed->handed = true;
	owed->messageId = messageId;
	_owedByMessage.insert(messageId, number);
}

// Deletes the stored record but leaves the entry in the deque, marked, since taking it out of the
// middle would shift the indexes. settleOwed removes it once it reaches the front.
void XmppMessaging::owedDone(Owed &owed) {
	owed.done = true;
	if (!owed.messageId.isEmpty()) {
		_owedByMessage.remove(owed.messageId);
		owed.messageId = QString();
	}
	Local::DB::deleteInfoValue(kRecvOwedRecordKeyFormat.arg(owed.number));
}

// Drops finished entries up to the first open one. With 5 done, 6 open and 7 done, only 5 goes; 7
// waits until 6 is settled.
void XmppMessaging::settleOwed() {
	while (!_owed.empty() && _owed.front().done) {
		_owed.pop_front();
	}
	if (_owed.empty()) {
		// The swap with a fresh deque gives back the memory, which clearing alone need not do.
		std::deque<Owed>().swap(_owed);
	}
	writeOwedRange();
}

void XmppMessaging::writeOwedRange() {
	// Until the stored debts are resumed the range must still begin at their first number, or a
	// restart would miss them. After that it begins at the oldest entry still held, or at the next
	// free number when none is.
	const auto first = !_owedResumed ? _owedStoredFrom : _owed.empty() ? _owedNext : _owed.front().number;
	// An unchanged range is not written again, so settling a debt behind an older open one costs
	// no write here.
	if (first == _owedFirstKept && _owedReserved == _owedReservedKept) {
		return;
	}
	_owedFirstKept = first;
	_owedReservedKept = _owedReserved;
	Local::DB::putInfoValue(kRecvOwedKey, QVariantList{ first, _owedReserved });
}

// With records set, the debts of the signed-in account are deleted from its database too.
// Otherwise, or when that account or its database is not at hand, only the memory is emptied, and
// the next loadOwed reads the stored range again.
void XmppMessaging::forgetOwed(bool records) {
	if (records && !_owedOf.isEmpty() && _owedOf == self() && Local::DB::isOpen()) {
		// The account no longer sends them: none goes at its next sign-in either.
		Local::DB::Batch batch;
		for (const auto &owed : _owed) {
			if (!owed.done) {
				Local::DB::deleteInfoValue(kRecvOwedRecordKeyFormat.arg(owed.number));
			}
		}
		// Debts not yet resumed exist only as stored records and are missing from _owed, so they
		// are deleted by number.
		if (!_owedResumed) {
			for (auto number = _owedStoredFrom; number != _owedStoredTo; ++number) {
				Local::DB::deleteInfoValue(kRecvOwedRecordKeyFormat.arg(number));
			}
		}
		Local::DB::putInfoValue(kRecvOwedKey, QVariantList{ _owedNext, _owedReserved });
		batch.commit();
		_owedResumed = true;
		// Numbering goes on from where it was: the account stays loaded, with an empty range that
		// begins at the next number.
		_owedStoredFrom = _owedStoredTo = _owedFirstKept = _owedNext;
		_owedReservedKept = _owedReserved;
	} else {
		_owedOf.clear();
		_owedStoredFrom = _owedStoredTo = _owedNext = _owedReserved = _owedReservedKept = _owedFirstKept = 0;
		_owedResumed = false;
	}
	std::deque<Owed>().swap(_owed);
	_owedByMessage.clear();
}

// Runs for each answered delivery receipt that was recorded. Success removes the record; after a
// failure it stays, so the debt outlives this run.
void XmppMessaging::recvReceiptAnswered(XmppResult result, QString peer, QString messageId) {
	Q_UNUSED(peer);
	if (result != XmppResultSuccess) {
		// Tried again by the request manager, or kept for the next start.
		return;
	}
	const auto found = _owedByMessage.constFind(messageId);
	if (found == _owedByMessage.cend()) {
		return;
	}
	// The record's removal and the new range are written as one batch.
	Local::DB::Batch batch;
	// The number is read from the map entry before owedDone, which removes that very entry; the
	// iterator must not be used after it.
	if (const auto owed = owedByNumber(found.value()); owed && !owed->done) {
		owedDone(*owed);
	}
	settleOwed();
	batch.commit();
}

// Queues the debts stored by the last run, once per loaded account. If receipts have been switched
// off meanwhile, the debts are deleted instead.
void XmppMessaging::resumeOwedReceipts() {
	if (!loadOwed()) {
		return;
	}
	if (!receiptsAllowed()) {
		forgetOwed(true);
		return;
	}
	if (_owedResumed) {
		return;
	}
	// Set before the work, so that settleOwed below writes the range from the entries now in
	// memory and not from the stored start.
	_owedResumed = true;
	const auto from = _owedStoredFrom, to = _owedStoredTo;
	std::vector<WaitingReceipt> resumed;
	// Runs downwards because each entry is pushed to the front, where debts made since the start
	// may already stand. A stored range of 5 to 8 adds 7, 6 and 5, and the deque then reads 5, 6,
	// 7, 8 and on without a gap.
	for (auto number = to; number != from;) {
		--number;
		Owed owed;
		owed.number = number;
		const auto record = Local::DB::getInfoValue(kRecvOwedRecordKeyFormat.arg(number)).toStringList();
		if (record.size() == 3 && !record[0].isEmpty() && !record[1].isEmpty()) {
			resumed.push_back({ record[0], record[1], record[2], false, XmppResultHandlerPtr(), number });
		} else {
			// Numbers without a complete record were settled or never used. They still need an
			// entry to keep the deque gapless, marked as done so that settleOwed can drop it.
			owed.done = true;
		}
		_owed.push_front(std::move(owed));
	}
	PEXI_LOG_INFO(QStringLiteral("%1 delivery receipts owed since the program last ran go now").arg(resumed.size()));
	// The list was filled from the highest number down, so walking it backwards queues the oldest
	// debt first.
	for (auto i = resumed.crbegin(); i != resumed.crend(); ++i) {
		_receiptsWaiting.push(*i);
	}
	settleOwed();
	if (!_receiptsWaiting.empty()) {
		sendWaitingReceipts();
	}
}

// A receipt also waits when others already do, so that it does not overtake them. waitForWrites
// comes last because it can start the poll timer, which is not needed when one of the cheaper
// tests has answered.
bool XmppMessaging::receiptWaits() {
	return !_receiptsWaiting.empty() || _messages.pendingCount() >= kReceiptsInFlight || waitForWrites();
}

bool XmppMessaging::waitForWrites() {
	// A receipt tells that this device keeps the message (or its read mark): not while the
	// databases hold what they were given in memory, which a kill loses. The messages come again
	// after the restart, and their receipts with them.
	if (!Local::DB::writesHeld()) {
		return false;
	}
	// The timer is made at first need and belongs to this object. It fires once per start and is
	// started again while writes are still held, so no polling goes on in normal running.
	if (!_writesPoll) {
		_writesPoll = new QTimer(this);
		_writesPoll->setSingleShot(true);
		_writesPoll->setInterval(kWritesPollMs);
		connect(_writesPoll, &QTimer::timeout, this, [this] {
			if (Local::DB::writesHeld()) {
				_writesPoll->start();
			} else if (!_receiptsWaiting.empty()) {
				PEXI_LOG_INFO(QStringLiteral("writes go through again: %1 receipts that waited go").arg(_receiptsWaiting.size()));
				sendWaitingReceipts();
			}
		});
	}
	// Restarting an active timer would push its end further away with each new receipt, so a
	// running one is left alone.
	if (!_writesPoll->isActive()) {
		_writesPoll->start();
	}
	return true;
}

void XmppMessaging::forgetWaitingReceipts() {
	dropWaitingReceipts();
}

// Empties the queue and the debts in memory; with forget set, the stored debts go as well.
void XmppMessaging::dropWaitingReceipts(bool forget) {
	forgetOwed(forget);
	// The queue is moved out first, so a handler that asks for a new receipt while being told of
	// the failure does not change the queue being emptied.
	auto dropped = std::exchange(_receiptsWaiting, {});
	while (!dropped.empty()) {
		const auto waiting = dropped.take();
		// Only read receipts are queued with a caller's handler, and it hears of the failure here;
		// queued delivery receipts have none.
		if (waiting.read && waiting.handler) {
			waiting.handler->ctrlMessageResult(XmppResultFailed, waiting.peer, waiting.messageId);
		}
	}
}

// Sends queued receipts until the queue is empty, the window is full, writes are held or the time
// slice is used up. Each stop has something that continues it: a settled task, the poll timer or a
// queued call.
void XmppMessaging::sendWaitingReceipts() {
	// Cleared on entry, so a task settling from now on can ask for another run.
	_receiptsDrainAsked = false;
	// A slice a turn: the answers to a whole window of receipts come together, and the 256 receipts
	// they let go, built and sent at once, held the window 35 ms.
	const Slice slice;
	while (!_receiptsWaiting.empty() && _messages.pendingCount() < kReceiptsInFlight) {
		// Tested for each receipt, as the setting may change while receipts wait.
		if (!receiptsAllowed()) {
			dropWaitingReceipts(true);
			return;
		}
		if (waitForWrites()) {
			return;
		}
		const auto waiting = _receiptsWaiting.take();
		if (waiting.read) {
			sendReadReceipt(waiting.peer, waiting.messageId, waiting.handler);
		} else {
			sendRecvReceipt(waiting, XmppResultHandlerPtr());
		}
		if (slice.over() && !_receiptsWaiting.empty()) {
			// The flag lets only one queued run stand at a time; the exchange sets it and tells
			// whether it was set already.
			if (!std::exchange(_receiptsDrainAsked, true)) {
				QMetaObject::invokeMethod(this, [this] { sendWaitingReceipts(); }, Qt::QueuedConnection);
			}
			return;
		}
	}
}

// Reads a batch in a single chat, one receipt per message. Messages that take no read receipt are
// reported to the handler as a success although nothing is sent, so a caller waiting for each id
// gets its answer.
void XmppMessaging::userMessagesRead(const PeerName &peer, const QStringList &messageIds, XmppResultHandlerPtr handler) {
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

// An empty result can mean that the receipt is queued, not only that none will go. The chat with
// oneself sends none.
QString XmppMessaging::userMessageRead(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler) {
	if (peer == self() || !receiptsAllowed()) {
		return QString();
	}
	const auto message = messageData()->message(messageId);
	if (!message) {
		PEXI_LOG_WARN(QStringLiteral("send read receipt for unknown message %1").arg(messageId));
		return QString();
	}
	if (receiptWaits()) {
		_receiptsWaiting.push({ peer, messageId, QString(), true, handler });
		return QString();
	}
	return sendReadReceipt(peer, messageId, handler);
}

// The last step for both direct and queued read receipts. Unlike delivery receipts these are not
// recorded in the database by this class.
QString XmppMessaging::sendReadReceipt(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler) {
	const auto receipt = new ReadReceiptMessage(peer, messageId);
	const auto id = receiptId(kCtrlReadReceipts, peer, messageId);
	receipt->setUniqueId(id);
	if (!sendCtrl(receipt, handler)) {
		PEXI_LOG_ERROR(QStringLiteral("send read receipt message for peer message %1 failed.").arg(messageId));
		return QString();
	}
	PEXI_LOG_INFO(QStringLiteral("send user read receipt for message %1").arg(messageId));
	return id;
}

// Has its own setting and bypasses the receipt queue: it is sent at once or reported as failed by
// an empty id.
QString XmppMessaging::userMessageBurnt(const PeerName &peer, const QString &messageId, XmppResultHandlerPtr handler) {
	if (!burnReceiptsAllowed()) {
		return QString();
	}
	if (!messageData()->message(messageId)) {
		PEXI_LOG_WARN(QStringLiteral("send burn receipt for unknown message %1").arg(messageId));
		return QString();
	}
	const auto receipt = new BurnReceiptMessage(peer, messageId);
	// An id the receipt already carries is kept; a random one is made only when it has none, where
	// the other receipts derive theirs from the message.
	const auto id = receipt->uniqueId().isEmpty() ? generateUuid() : receipt->uniqueId();
	receipt->setUniqueId(id);
	if (!sendCtrl(receipt, handler)) {
		PEXI_LOG_ERROR(QStringLiteral("send burn receipt message for message %1 failed.").arg(messageId));
		return QString();
	}
	return id;
}

// One receipt covers all the ids. With direct set, the list is taken as it is, without the lookup
// and the type filter; singleMessageRead uses that for a message it has already found.
QString XmppMessaging::groupMessagesRead(const PeerName &group, const QStringList &messageIds,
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
				// As in userMessagesRead, a skipped message counts as a success for the handler.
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

QString XmppMessaging::groupMessagesBurnt(const PeerName &group, const QStringList &messageIds,
		XmppResultHandlerPtr handler) {
	if (!burnReceiptsAllowed()) {
		return QString();
	}
	// One unknown id stops the whole receipt, whereas groupMessagesRead leaves out the unknown
	// ones and sends the rest.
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

// Destruction notices.

bool XmppMessaging::remoteDestroyMessages(const PeerName &peer, const QStringList &messageIds) {
	const auto command = remoteDestroyRequest(peer, messageIds);
	if (!command) {
		return true;
	}
	if (_messages.sendMessage(command, XmppResultHandlerPtr(), kTimeout, kTries)) {
		return true;
	}
	const auto ids = bracketList(messageIds);
	if (isUserId(peer)) {
		PEXI_LOG_ERROR(messageIds.isEmpty() ? QStringLiteral("failed send jid remote destroy command")
			: (messageIds.size() == 1)
			? QStringLiteral("failed send remote destroy command to message uids %1").arg(ids)
			: QStringLiteral("failed send bulk remote destroy command to message uids %1").arg(ids));
	} else {
		PEXI_LOG_ERROR(messageIds.isEmpty() ? QStringLiteral("failed send room remote destroy command")
			: QStringLiteral("failed send group remote destroy command messages uids %1").arg(ids));
	}
	return false;
}

// Confirms a destroy command for certain messages, with commandId naming the command that is
// answered. In a user chat one id takes the single form and several take the bulk form. An empty
// list, or a peer that is neither user nor group, needs no receipt and gives true.
bool XmppMessaging::messageDestroyed(const PeerName &peer, const QStringList &messageIds, const QString &commandId) {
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
	if (!_messages.sendMessage(receipt, XmppResultHandlerPtr(), kTimeout, kTries)) {
		PEXI_LOG_WARN(failure.arg(bracketList(messageIds)));
		return false;
	}
	return true;
}

// The counterpart of messageDestroyed for a command that took the whole chat: a user gets the bulk
// receipt with an empty id list, a group the room receipt that also names the sender.
bool XmppMessaging::peerDestroyed(const PeerName &peer, const PeerName &sender, const QString &commandId) {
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
	if (!_messages.sendMessage(receipt, XmppResultHandlerPtr(), kTimeout, kTries)) {
		PEXI_LOG_WARN(failure);
		return false;
	}
	return true;
}

// Call signalling.

bool XmppMessaging::voipCall(const QString &callId, const QString &caller, const QString &subject,
		const QVariantList &callees, bool video, bool conference, const QString &pin) {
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
		if (!_messages.sendMessage(new VoipCallMessage(name, callId, subject, caller, callees, video, conference, pin),
				XmppResultHandlerPtr(), kTimeout, kTries)) {
			PEXI_LOG_WARN(QStringLiteral("failed send video call command"));
			return false;
		}
	}
	return true;
}

// Only the new callees are called, but each is told of everyone: with a, b and c in the call and c
// new, one message goes to c and lists all three.
bool XmppMessaging::voipCallDuringVideo(const QString &callId, const QString &caller, const QString &subject,
		const QVariantList &allCallees, const QVariantList &newCallees, bool video, bool conference, const QString &pin) {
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
		if (!_messages.sendMessage(new VoipCallMessage(name, callId, subject, caller, allCallees, video, conference, pin),
				XmppResultHandlerPtr(), kTimeout, kTries)) {
			PEXI_LOG_WARN(QStringLiteral("failed send video call command during video"));
			return false;
		}
	}
	return true;
}

bool XmppMessaging::voipJoined(const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &answerTo, const QString &feed) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("voipJoined failed! xmpp disconnect"));
		return false;
	}
	QStringList members;
	// With answerTo the join goes to that one member and is marked as an answer. Without it, the
	// caller and all callees are told.
	if (!answerTo.isEmpty()) {
		members.push_back(answerTo);
	} else {
		members.push_back(callerUserId(caller));
		for (const auto &entry : callees) {
			// Callees come either as maps with a name or as plain strings.
			members.push_back(entry.type() == QVariant::Map ? entry.toMap().value(QStringLiteral("name")).toString()
				: entry.toString());
		}
	}
	const auto me = self();
	QStringList sent;
	for (const auto &name : members) {
		// The caller may also stand among the callees. For caller bob and callees bob, carol and
		// this account, bob and carol get one message each.
		if (name.isEmpty() || name == me || sent.contains(name)) {
			continue;
		}
		sent.push_back(name);
		if (!_messages.sendMessage(new VoipJoinMessage(name, callId, caller, callees, !answerTo.isEmpty(), feed),
				XmppResultHandlerPtr(), kTimeout, kTries)) {
			PEXI_LOG_WARN(QStringLiteral("failed send meeting join command"));
			return false;
		}
	}
	return true;
}

bool XmppMessaging::voipPlace(const QString &callId, const QString &caller, const QVariantList &callees,
		const QString &feed) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("voipPlace failed! xmpp disconnect"));
		return false;
	}
	QStringList sent;
	// This account is a receiver on purpose here, unlike in voipJoined. When it is also the
	// caller, the sent list keeps the message from going twice.
	for (const auto &name : {callerUserId(caller), self()}) {
		if (name.isEmpty() || sent.contains(name)) {
			continue;
		}
		sent.push_back(name);
		if (!_messages.sendMessage(new VoipPlaceMessage(name, callId, caller, callees, feed), XmppResultHandlerPtr(),
				kTimeout, kTries)) {
			PEXI_LOG_WARN(QStringLiteral("failed send meeting place command"));
			return false;
		}
	}
	return true;
}

// The command goes to the affected member alone; other participants get nothing from this call.
bool XmppMessaging::voipKick(const QString &callId, const QString &, const QString &member, const QString &caller,
		const QVariantList &callees) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_ERROR(QStringLiteral("voipKick failed! xmpp disconnect"));
		return false;
	}
	if (!_messages.sendMessage(new VoipKickMessage(member, callId, caller, callees), XmppResultHandlerPtr(),
			kTimeout, kTries)) {
		PEXI_LOG_WARN(QStringLiteral("failed kick voip member command"));
		return false;
	}
	return true;
}

bool XmppMessaging::voipAudioCtrl(const QString &callId, const QString &, const QString &member, const QString &caller,
		const QVariantList &callees, bool on) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("voipAudioCtrl failed! xmpp disconnect"));
		return false;
	}
	if (!_messages.sendMessage(new VoipAudioCtrlMessage(member, callId, caller, callees, on),
			XmppResultHandlerPtr(), kTimeout, kTries)) {
		PEXI_LOG_WARN(QStringLiteral("failed send audio ctrl command"));
		return false;
	}
	return true;
}

bool XmppMessaging::voipVideoCtrl(const QString &callId, const QString &, const QString &member, const QString &caller,
		const QVariantList &callees, bool on) {
	if (xmppConnectState() != 2) {
		PEXI_LOG_WARN(QStringLiteral("voipVideoCtrl failed! xmpp disconnect"));
		return false;
	}
	if (!_messages.sendMessage(new VoipVideoCtrlMessage(member, callId, caller, callees, on),
			XmppResultHandlerPtr(), kTimeout, kTries)) {
		PEXI_LOG_WARN(QStringLiteral("failed send video ctrl command"));
		return false;
	}
	return true;
}

// An IQ request to the server, not a message per callee. The returned id is the caller's only link
// to it, since no handler is attached.
QString XmppMessaging::voipVideoInviteRequest(const QString &callId, const QString &subject,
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

bool XmppMessaging::addMsgToAttention(const PeerName &group, const QString &messageId) {
	if (!_messages.sendMessage(new GroupAddMsgToAttentionMessage(group, messageId), XmppResultHandlerPtr(),
			kTimeout, kTries)) {
		PEXI_LOG_ERROR(QStringLiteral("send group add msg to attention. messages %1 failed.").arg(messageId));
		return false;
	}
	return true;
}

// The answer arrives as vorinOperateReceived with the id returned here. It waits longer than the
// messages in this class but is tried fewer times: 30 and 3 against 10 and 6.
QString XmppMessaging::queryVorinData(const QString &username) {
	if (xmppConnectState() != 2 || self().isEmpty()) {
		return QString();
	}
	const auto iq = new operateVorinIq();
	iq->setOperation(3);
	iq->setRequestText(QString::fromLatin1(protobuf::ofVorinDataRequestForQR(username)));
	return sendIqForId(iq, replyTo(this, &XmppMessaging::onVorinOperateResult), 30, 3);
}

bool XmppMessaging::sendLogsCollectResult(const QString &collectId, const QString &logUrl) {
	const auto record = server();
	// The port is written only when one is set: 8443 adds :8443 after the host, 0 adds nothing.
	const auto url = QStringLiteral("https://") + record->appSrvHost
		+ (record->appSrvPort ? QStringLiteral(":%1").arg(record->appSrvPort) : QString())
		+ QStringLiteral("/app/log/collect_result");
	PexiNetWork::httpsGet(url, {
		{ QStringLiteral("collect_id"), collectId },
		{ QStringLiteral("status"), QStringLiteral("success") },
		{ QStringLiteral("logurl"), logUrl },
	}, [](QNetworkReply*) {}, Server::isHostName(record->appSrvHost) ? 2 : 4);
	// The result says only that the request was started; the reply callback is empty, so its
	// outcome is not looked at.
	return true;
}

void XmppMessaging::onVorinOperateResult(XmppResult result, operateVorinIq *iq) {
	const auto requestResult = int(result);
	// Without the request there is no id or operation to report, so this case ends in the log.
	if (!iq) {
		PEXI_LOG(LogLevelWarning, 0, QString(), QStringLiteral("vorin Operate Result failed, no iq"));
		return;
	}
	if (requestResult != 0) {
		PEXI_LOG(LogLevelWarning, 0, QString(), QStringLiteral("vorin Operate Result failed"));
	}
	// A failure is passed on as well: the passcode check waits for an answer either way.
	emit events().vorinOperateReceived(requestResult, iq->id(), iq->operation(), iq->vorinResult());
}

XmppMessaging::XmppMessaging(XmppSessionEvents &events, RequestFrame &frame, XmppMessageManager &messages)
: XmppSessionPart(events, frame)
, _messages(messages) {
	// Asked for from inside the settling of a task, which holds the tracker: sent a turn later.
	connect(&messages, &XmppMessageManager::taskSettled, this, [this] {
		// Many tasks can settle in one turn; the flag folds them into a single queued drain, and
		// an empty queue asks for none.
		if (!_receiptsWaiting.empty() && !std::exchange(_receiptsDrainAsked, true)) {
			QMetaObject::invokeMethod(this, [this] { sendWaitingReceipts(); }, Qt::QueuedConnection);
		}
	});
}

} // namespace Xmpp
