/*
 * Sends messages and follows them until they are settled, and sorts, reads and stores the messages
 * that come in from the stream or from pulled pages. An outgoing message becomes a task in the
 * tracker, is written to the stream, and is resent or timed out by a timer until a receipt or the
 * server's copy settles it. Incoming chat stanzas go in batches to a worker thread that parses
 * them, come back to a queue here and are handled in short slices, so a burst does not block the
 * event loop. Pulled pages are read on threads of their own; their texts join the stream's path or
 * are stored as history. Stores, stream and timers are used on the manager's thread, setSession()
 * supplies the listeners, and finish() has to end the threads before the manager goes.
 */
#include "xmppmessagemanager.h"

#include "core/freed_memory.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/types.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "xmppctrlmessages.h"
#include "xmppcore/XcClient.h"
#include "xmppcore/XcOutgoingClient.h"
#include "xmppcore/XcStreamParser.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppsessionevents.h"
#include "xmppfetch.h"
#include "xmppreceiptline.h"
#include "xmppreceivedqueue.h"
#include "xmpphost.h"
#include "xmppslices.h"
#include "xmpputils.h"
#include "storage/localdb.h"

#include <QDateTime>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

namespace Xmpp {
namespace {

// A chat message of any other kind is neither tracked as a send of the user's own nor passed on
// when received.
bool isChatType(const QString &type) {
	return type == QLatin1String("single") || type == QLatin1String("group") || type == QLatin1String("channel")
		|| type == QLatin1String("bot");
}

// A template, as stream nodes and DOM elements both come through here. Errors count as chat
// stanzas too; one without an id does not, since nothing could be matched to it.
template <typename Element>
bool isChatStanza(const Element &element) {
	const auto type = element.attribute(QStringLiteral("type"));
	return (type == QLatin1String("chat") || type == QLatin1String("groupchat") || type == QLatin1String("error"))
		&& !element.attribute(QStringLiteral("id")).isEmpty();
}

// Text that is not wholly a number, such as 12a, gives 0, which the callers take as no number.
qint64 seqNoOf(const QString &text) {
	auto ok = false;
	const auto value = text.toLongLong(&ok, 10);
	return ok ? value : 0;
}

// The ids of the chat messages handed over and not settled yet, in the order they were, in the
// account's message database.
const auto kUnsettledKey = QStringLiteral("sending:unsettled");

// A message of the user's own (not a receipt, notice or signal) that waits for the server's copy.
bool awaitsServerCopy(const XcMessage *message, quint16 timeout) {
	// A timeout of 0 means nobody waits for an answer, so such a message is never noted as
	// unsettled.
	const auto chat = dynamic_cast<const ChatMessage*>(message);
	return timeout && chat && !chat->isCtrlMessage() && isChatType(chat->chatType());
}

// With the database closed this is an empty list, so the two functions below then have nothing to
// change.
QStringList readUnsettled() {
	return Local::DB::isOpen() ? Local::DB::getMessageValue(kUnsettledKey).toStringList() : QStringList();
}

void noteUnsettled(const QString &id) {
	auto ids = readUnsettled();
	// An id is listed once and keeps its first place, so the order of handing over survives a
	// second note.
	if (Local::DB::isOpen() && !ids.contains(id)) {
		ids.append(id);
		Local::DB::putMessageValue(kUnsettledKey, ids);
	}
}

void dropUnsettled(const QString &id) {
	auto ids = readUnsettled();
	// Nothing is written when the id is not listed. With the last id gone the key itself is
	// deleted instead of storing an empty list.
	if (!ids.removeAll(id)) {
		return;
	} else if (ids.isEmpty()) {
		Local::DB::deleteMessageValue(kUnsettledKey);
	} else {
		Local::DB::putMessageValue(kUnsettledKey, ids);
	}
}

} // namespace

// The newest message may have no number yet, for instance one just sent, so the store is asked for
// the nearest one that has. 0 stands for an unknown peer, an empty chat or no numbered message,
// and callers must not take it for a real number.
qint64 localSeqNoOf(const QString &peerName) {
	const auto peer = peerData()->peer(peerName);
	if (!peer || peer->lastMessage().isEmpty()) {
		return 0;
	}
	const auto found = messageData()->nearestMessageWithSeqNo(peer->lastMessage(), true);
	return found ? found->seqNo() : 0;
}

// The task owns its message, so removing a task from the tracker and deleting it also ends the
// message.
MessageTask::~MessageTask() {
	delete message;
}

// The type is registered because the signal carries it across threads in a queue. The worker is
// connected to itself so that text posted from another thread is read on the worker's own thread.
MessageWorker::MessageWorker() {
	qRegisterMetaType<QVector<QSharedPointer<Xmpp::ChatMessage>>>("QVector<QSharedPointer<Xmpp::ChatMessage>>");
	connect(this, &MessageWorker::handleChatElementString, this, &MessageWorker::onHandleChatElementString);
}

// The element crosses to the worker as text, so no DOM nodes are shared between threads. The
// indent of -1 adds no white space, which would otherwise get into message bodies, and the flush
// has to come before the bytes are used.
void MessageWorker::postElement(const QDomElement &element) {
	QByteArray text;
	QTextStream stream(&text);
	stream.setCodec("UTF-8");
	element.save(stream, -1);
	stream.flush();
	emit handleChatElementString(text);
}

void MessageWorker::postElementText(const QByteArray &text) {
	emit handleChatElementString(text);
}

void MessageWorker::postElement(const XcNode &element) {
	postElements({ element });
}

// On the worker's own thread the elements are read at once. From any other thread they are queued,
// and one wake-up serves however many are added before the worker empties the queue.
void MessageWorker::postElements(std::vector<XcNode> &&elements) {
	if (elements.empty()) {
		return;
	}
	if (QThread::currentThread() == thread()) {
		QVector<QSharedPointer<ChatMessage>> read;
		read.reserve(int(elements.size()));
		for (const auto &element : elements) {
			read.append(readElement(element));
		}
		elements.clear();
		emit receiveChatMessages(read);
		return;
	}
	auto schedule = false;
	{
		QMutexLocker lock(&_queueLock);
		// An empty queue is swapped with the new elements, which moves no element; otherwise they
		// are moved to the end, which keeps the order of arrival.
		if (_queue.empty()) {
			std::swap(_queue, elements);
		} else {
			_queue.insert(_queue.end(), std::make_move_iterator(elements.begin()),
				std::make_move_iterator(elements.end()));
		}
		// True only for the post that finds no read scheduled. Flag and queue change under one
		// lock, as in readQueued(); apart, an element added just as the worker stops could lie
		// there with nobody woken for it.
		schedule = !std::exchange(_readScheduled, true);
	}
	// After the swap or the moves only leftovers are in here; the caller's vector is handed back
	// empty.
	elements.clear();
	if (schedule) {
		QMetaObject::invokeMethod(this, [this] { readQueued(); }, Qt::QueuedConnection);
	}
}

namespace {

// Messages read go back to the manager's thread this many at a time at most, so a long burst is
// being stored there while the rest is read here.
constexpr int kReturnBatch = 32;

} // namespace

// Runs on the worker until the queue is found empty, so elements posted while it reads need no
// wake-up of their own.
void MessageWorker::readQueued() {
	std::vector<XcNode> batch;
	QVector<QSharedPointer<ChatMessage>> read;
	// Each batch sent back starts a new vector: made at its size once, not grown message by message.
	const auto nextBatch = [&] {
		QVector<QSharedPointer<ChatMessage>> next;
		next.reserve(kReturnBatch);
		return std::exchange(read, std::move(next));
	};
	read.reserve(kReturnBatch);
	while (true) {
		{
			// The lock covers only the swap, so posting is not held up while a batch is being
			// parsed.
			QMutexLocker lock(&_queueLock);
			if (_queue.empty()) {
				_readScheduled = false;
				return;
			}
			std::swap(batch, _queue);
		}
		for (const auto &element : batch) {
			read.append(readElement(element));
			// A batch of 70 elements goes back as 32, 32 and then 6 messages.
			if (read.size() >= kReturnBatch) {
				emit receiveChatMessages(nextBatch());
			}
		}
		// The rest is sent before the queue is looked at again, so a few messages never wait for a
		// full batch.
		if (!read.isEmpty()) {
			emit receiveChatMessages(nextBatch());
		}
		// Each handle is let go here, so the parser may reuse the tree.
		batch.clear();
	}
}

QSharedPointer<ChatMessage> MessageWorker::readElement(const XcNode &element) {
	// The message and its reference counts in one block: what the worker allocates is freed on the
	// interface thread, so each allocation here misses the worker's cache.
	const auto message = QSharedPointer<ChatMessage>::create();
	message->parse(element);
	// Sealing a long body takes time, so it is done here rather than on the manager's thread.
	if (message->body().size() >= ChatMessage::kSealedAheadLength) {
		message->sealBodyAhead();
	}
	return message;
}

// The counterpart of readElement() for messages that came as text; each one goes back alone.
void MessageWorker::onHandleChatElementString(QByteArray eleString) {
	QSharedPointer<ChatMessage> message(new ChatMessage());
	QDomDocument document;
	document.setContent(eleString, true);
	message->parse(document.documentElement());
	if (message->body().size() >= ChatMessage::kSealedAheadLength) {
		message->sealBodyAhead();
	}
	emit receiveChatMessages({ message });
}

// Registers the types that travel through queued signals, sets up the timers and starts the
// worker. The timers with interval 0 fire on the next turn of the event loop, which lets work pile
// up into one batch or be cut into slices.
XmppMessageManager::XmppMessageManager() : _timer(new SingleTimer()) {
	qRegisterMetaType<QSharedPointer<Xmpp::ChatMessage>>("QSharedPointer<Xmpp::ChatMessage>");
	qRegisterMetaType<QDomElement*>("QDomElement*");
	qRegisterMetaType<XcNode>("XcNode");
	qRegisterMetaType<Xmpp::PulledElements>("Xmpp::PulledElements");
	qRegisterMetaType<QList<int>>("QList<int>");
	qRegisterMetaType<QVector<qint64>>("QVector<qint64>");
	_timer->setParent(this);
	_handOver = new QTimer(this);
	_handOver->setSingleShot(true);
	_handOver->setInterval(0);
	connect(_handOver, &QTimer::timeout, this, &XmppMessageManager::handOverReceived);
	_handReturned = new QTimer(this);
	_handReturned->setSingleShot(true);
	_handReturned->setInterval(0);
	connect(_handReturned, &QTimer::timeout, this, &XmppMessageManager::handleReturned);
	// This one and _pulledAfterTables call the same handlers as the zero timers but wait a poll
	// interval, for use while holdForTables() keeps the handling back.
	_returnedAfterTables = new QTimer(this);
	_returnedAfterTables->setSingleShot(true);
	_returnedAfterTables->setInterval(Local::DB::WritesHold::kPollMs);
	connect(_returnedAfterTables, &QTimer::timeout, this, &XmppMessageManager::handleReturned);
	_pulledAfterTables = new QTimer(this);
	_pulledAfterTables->setSingleShot(true);
	_pulledAfterTables->setInterval(Local::DB::WritesHold::kPollMs);
	connect(_pulledAfterTables, &QTimer::timeout, this, &XmppMessageManager::handlePulled);
	_handPulled = new QTimer(this);
	_handPulled->setSingleShot(true);
	_handPulled->setInterval(0);
	connect(_handPulled, &QTimer::timeout, this, &XmppMessageManager::handlePulled);
	// One thread only, so long pulled texts are read one after another.
	_pulledReads.setMaxThreadCount(1);
	_workerThread = new QThread(this);
	releaseOpenSSLOnFinish(_workerThread);
	// From here on the worker's slots and its queued calls run on the worker thread, once that is
	// started below.
	_worker.moveToThread(_workerThread);
	connect(&_worker, &MessageWorker::receiveChatMessages, this, &XmppMessageManager::onReceiveChatMessages,
		Qt::QueuedConnection);
	_workerThread->start(QThread::InheritPriority);
	// The manager listens to its own signals, so resend, timeout and finish do their work in these
	// slots while others may listen as well.
	connect(this, &XmppMessageManager::taskResend, this, &XmppMessageManager::messageResend);
	connect(this, &XmppMessageManager::taskTimeout, this, &XmppMessageManager::messageTimeout);
	connect(this, &XmppMessageManager::taskFinish, this, &XmppMessageManager::messageSent);
	connect(_timer, &QTimer::timeout, this, &XmppMessageManager::timeoutHandler);
	// The timer fires once per start; timeoutHandler() starts it again after each tick.
	_timer->start(requestTickInterval());
}

XmppMessageManager::~XmppMessageManager() {
	// The pulls' threads are children: deleted running, they end the process.
	finish();
	_worker.moveToThread(thread());
}

// Ends all background reading and may be called more than once; the destructor calls it as well.
// With _finished set first, no new pull thread or long read is started while the running ones are
// waited for.
void XmppMessageManager::finish() {
	if (_finished) {
		return;
	}
	_finished = true;
	const auto pulls = findChildren<receivePulledSessionMsgThread*>(QString(), Qt::FindDirectChildrenOnly);
	// All are asked to stop before the first is waited for, so they wind down side by side and not
	// in turn.
	for (const auto pull : pulls) {
		pull->requestInterruption();
	}
	for (const auto pull : pulls) {
		pull->wait();
	}
	// Reads not begun are dropped and a running one is waited for, because it uses this manager
	// when it is done.
	_pulledReads.clear();
	_pulledReads.waitForDone();
	_workerThread->quit();
	_workerThread->wait();
}

// The three belong together: the other code checks only events before it uses the queue or the
// fetch, so both have to be valid whenever events is set.
void XmppMessageManager::setSession(XmppSessionEvents *events, const XmppReceivedQueue *received,
		XmppFetch *fetch) {
	_events = events;
	_receivedQueue = received;
	_fetch = fetch;
}

bool XmppMessageManager::transmit(const XcStanza &stanza) {
	const auto c = client();
	return c && c->sendPacket(stanza);
}

// 0 means there is no client, and callers take it as no connection.
quint64 XmppMessageManager::connectionNumber() const {
	const auto c = client();
	return c ? c->connectionNumber() : 0;
}

bool XmppMessageManager::transmitTask(MessageTask &task) {
	// Read before the write: if the connection changes meanwhile, the task keeps the older number
	// and resumeTracking() writes it again. A failed write leaves the task's former number
	// untouched.
	const auto connection = connectionNumber();
	if (!transmit(*task.message)) {
		return false;
	}
	task.connection = connection;
	return true;
}

// Gives the message an id, tracks it and writes it. The id is set before the change of thread, so
// a caller on another thread can read it from the message as soon as this returns; true then only
// means the send was queued.
bool XmppMessageManager::sendMessage(XcMessage *message, XmppResultHandlerPtr handler, quint16 timeout,
		quint16 retries) {
	if (!message) {
		return false;
	}
	// A message refused here or above stays with the caller. Once a task is made for it, the
	// tracker owns it.
	if (!RequestTracker<MessageTask>::acceptable(timeout, retries)) {
		PEXI_LOG_WARN(QStringLiteral("send message timeout and retries params invalid."));
		return false;
	}
	if (const auto chat = dynamic_cast<ChatMessage*>(message)) {
		if (chat->uniqueId().isEmpty()) {
			chat->setUniqueId(generateUuid());
		}
	} else if (message->id().isEmpty()) {
		message->setId(generateUuid());
	}
	if (QThread::currentThread() != thread()) {
		// The stream belongs to this manager's thread.
		QMetaObject::invokeMethod(this, [=] {
			sendMessage(message, handler, timeout, retries);
		}, Qt::QueuedConnection);
		return true;
	}
	const auto id = message->id();
	// Held while the task is set up and written, and taken again by taskDone() on this same
	// thread, so the tracker's lock has to allow that.
	QMutexLocker lock(&_tracker.lock());
	auto task = new MessageTask();
	task->message = message;
	task->handler = handler;
	task->timeout = timeout;
	task->retries = retries;
	// Counts the sends; resumeTracking() sorts by it to repeat them in the order they were handed
	// over.
	task->order = ++_handedOver;
	// Tracked before it is written, so an answer finds the task however early it comes.
	_tracker.add(id, task, timeout, retries);
	// Noted before the write too: if the program ends between write and answer, unsettledSends()
	// still reports the id on the next run.
	if (awaitsServerCopy(message, timeout)) {
		noteUnsettled(id);
	}
	if (transmitTask(*task)) {
		// With no timeout there is no answer to wait for: being written to the stream is the
		// result, and the task ends here.
		if (!timeout) {
			taskDone(id, XmppResultSuccess, true);
		}
		return true;
	}
	PEXI_LOG_ERROR(QStringLiteral("low level message send failed."));
	// With a timeout the task stays in the tracker although false is returned, and later ticks
	// write it again. Without one it has failed for good and is removed together with its message.
	if (!timeout) {
		taskDone(id, XmppResultFailed, true);
	}
	return false;
}

bool XmppMessageManager::sendServerReceipt(const QString &stanzaId) {
	const auto ack = new AckMessage();
	ack->setReceivedId(stanzaId);
	return sendAckMessage(ack);
}

// Takes over the message and deletes it after one attempt. Receipts are not tracked, so a failed
// one is logged and not repeated.
bool XmppMessageManager::sendAckMessage(AckMessage *ack) {
	if (!ack) {
		return false;
	}
	// Writing and deleting both happen on the manager's thread; true here only means the receipt
	// was queued.
	if (QThread::currentThread() != thread()) {
		QMetaObject::invokeMethod(this, [=] {
			sendAckMessage(ack);
		}, Qt::QueuedConnection);
		return true;
	}
	const auto sent = transmit(*ack);
	if (!sent) {
		PEXI_LOG_ERROR(QStringLiteral("ack message for %1 send failed.").arg(ack->receivedId()));
	}
	delete ack;
	return sent;
}

// One body for both forms: nothing here needs the DOM tree of a node.
template <typename Element>
bool XmppMessageManager::takeElement(const Element &element) {
	// Sorts a stanza by shape: server receipt, chat, destroy notice, system message, group burn
	// receipt. False is the answer for whatever is not acted on here.
	if (element.tagName() != QLatin1String("message")) {
		return false;
	}
	const auto received = element.firstChildElement(QStringLiteral("received"));
	if (!received.isNull()) {
		// Only the server's own receipts confirm a send; a peer's receipt of the same shape does not.
		if (!AckMessage::isServerReceipt(element)) {
			return false;
		}
		const auto id = received.attribute(QStringLiteral("id"));
		// Held over the lookup and the use of the task below, so it cannot be removed from another
		// thread in between.
		QMutexLocker lock(&_tracker.lock());
		const auto task = _tracker.find(id);
		if (!task) {
			return false;
		}
		// For a control message the server's receipt is all that comes back, so it settles the
		// task. An ordinary message goes on waiting for the server's copy, which brings its time
		// and number.
		const auto chat = dynamic_cast<ChatMessage*>(task->message);
		if (chat && chat->isCtrlMessage()) {
			emit taskFinish(id);
			return true;
		}
		// Messages to the customer service account are settled by the receipt as well. Only the
		// part before the first dot is compared: help.desk gives help.
		const auto to = task->message->to();
		if (to.section(QLatin1Char('.'), 0, 0) == customerServerName()) {
			emit taskFinish(id);
			return true;
		}
		return false;
	}
	if (isChatStanza(element)) {
		const auto id = element.attribute(QStringLiteral("id"));
		const auto type = element.attribute(QStringLiteral("type"));
		// An error answer to a pending message is dropped: the count-down decides.
		if (!(type == QLatin1String("error") && _tracker.contains(id))) {
			// Told before the worker has read the message, so listeners know of the id while the
			// content is still on its way.
			emit chatElementPosted(id);
			postChatElement(element);
		}
		return true;
	}
	// These stanzas fail the chat test above and are known by their sender address. They are
	// parsed right here, without the worker.
	if (element.attribute(QStringLiteral("from")).contains(QLatin1String("ciphertextdestroy"))) {
		QSharedPointer<ChatMessage> message(new ChatMessage());
		message->parse(element);
		handleCtrlMessage(message);
		return true;
	}
	if (element.attribute(QStringLiteral("type")) == QLatin1String("normal")) {
		QSharedPointer<ChatMessage> message(new ChatMessage());
		message->parse(element);
		if (message->isSysMessage()) {
			handleSysMessage(message);
			return true;
		}
		return false;
	}
	QSharedPointer<ChatMessage> message(new ChatMessage());
	message->parse(element);
	if (message->ctrlMsgType() == QLatin1String("muc_destroy_receipts")) {
		handleCtrlMessage(message);
		return true;
	}
	return false;
}

namespace {

// Large enough that a burst wakes the worker seldom, small enough that it starts reading early.
constexpr size_t kHandOverBatch = 32;

} // namespace

// Elements are gathered and go to the worker 32 at a time, or on the next turn of the event loop
// if fewer came.
void XmppMessageManager::postChatElement(const XcNode &element) {
	// _received belongs to the manager's thread, so an element from elsewhere goes to the worker
	// directly; only the counter is shared.
	if (QThread::currentThread() != thread()) {
		++_atWorker;
		_worker.postElement(element);
		return;
	}
	_received.push_back(element);
	if (_received.size() >= kHandOverBatch) {
		handOverReceived();
	} else if (!_handOver->isActive()) {
		_handOver->start();
	}
	boundReadAhead();
}

void XmppMessageManager::postChatElement(const QDomElement &element) {
	handOverReceived(); // the elements before it are read first
	++_atWorker;
	// Set only while handlePulledText() runs: the message is at hand as the text it came as, which
	// saves writing the element out again.
	if (_pulledText) {
		_worker.postElementText(*_pulledText);
	} else {
		_worker.postElement(element);
	}
	if (QThread::currentThread() == thread()) {
		boundReadAhead();
	}
}

void XmppMessageManager::handOverReceived() {
	// Counted first: the worker may return them before the call is back.
	_atWorker += int(_received.size());
	_worker.postElements(std::move(_received));
	_received.clear();
}

// Adds up the three places a message can be in: waiting to be handed over, at the worker, and back
// but not handled. Pulled texts still in _pulled are not counted.
int XmppMessageManager::unhandledCount() const {
	return int(_received.size()) + _atWorker.load() + int(_returned.size());
}

// Stops reading from the stream while too many messages wait. The two limits keep it from
// switching on and off at each message: with a kReadAhead of 100, say, reading stops at 100, stays
// stopped at 51 and goes on at 50.
void XmppMessageManager::boundReadAhead() {
	const auto count = unhandledCount();
	const auto full = _readAheadFull ? (count > kReadAhead / 2) : (count >= kReadAhead);
	if (full != _readAheadFull) {
		_readAheadFull = full;
		if (const auto c = client(); c && c->stream()) {
			c->stream()->setReadingHeld(full);
		}
	}
	// handlePulled() stops by itself when too many messages wait, so it has to be woken from here
	// once the count has fallen to half its limit.
	if (!full && count <= kPulledAhead / 2 && !_pulled.empty() && !_handPulled->isActive()) {
		_handPulled->start();
	}
}

bool XmppMessageManager::handleStanza(const XcNode &element) {
	return takeElement(element);
}

bool XmppMessageManager::handleStanza(const QDomElement &element) {
	return takeElement(element);
}

QStringList XmppMessageManager::discoveryFeatures() const {
	return QStringList();
}

// One tick for all tracked messages: those due are written again, and those out of tries are
// reported and then removed.
void XmppMessageManager::timeoutHandler() {
	const auto expired = tickTracker("message", [&](const QString &id) {
		emit taskResend(id);
	}, [&](const QString &id) {
		emit taskTimeout(id);
	});
	_timer->start(requestTickInterval());
	// Removed only after the tick, so the handlers told of the timeout still find the task and the
	// tracker is not changed while it is gone through.
	for (const auto &id : expired) {
		clearMessageTask(id);
	}
}

// Tells the handler the outcome and, with clear set, ends the task. An unknown uid is ignored, so
// an answer that comes twice is reported once.
void XmppMessageManager::taskDone(const QString &uid, XmppResult result, bool clear) {
	QMutexLocker lock(&_tracker.lock());
	const auto task = _tracker.find(uid);
	if (!task) {
		return;
	}
	if (const auto handler = task->handler) {
		const auto chat = dynamic_cast<ChatMessage*>(task->message);
		const auto ctrl = chat ? dynamic_cast<CtrlMessage*>(chat) : nullptr;
		// A control message stands for other messages, so the result is reported for each id it
		// carries and not for its own. A receipt for three messages gives three calls.
		if (chat && chat->isCtrlMessage()) {
			if (ctrl) {
				for (const auto &id : ctrl->messageIds()) {
					handler->ctrlMessageResult(result, ctrl->peer(), id);
				}
			}
		} else {
			handler->messageResult(result, uid);
		}
	}
	if (clear) {
		clearMessageTask(uid);
	}
}

// Ends a task however it went; a timeout comes here too. The id leaves the unsettled list, and the
// message is deleted when this returns.
void XmppMessageManager::clearMessageTask(QString uid) {
	QMutexLocker lock(&_tracker.lock());
	if (_tracker.contains(uid)) {
		PEXI_LOG_INFO(QStringLiteral("message %1 task cleared").arg(uid));
	}
	const std::unique_ptr<MessageTask> task(_tracker.take(uid));
	if (task && awaitsServerCopy(task->message, task->timeout)) {
		dropUnsettled(uid);
	}
	// Sent only if there was a task, and while it still exists.
	if (task) {
		emit taskSettled();
	}
}

void XmppMessageManager::messageResend(QString uid) {
	PEXI_LOG_INFO(QStringLiteral("message %1 task resend.").arg(uid));
	QMutexLocker lock(&_tracker.lock());
	const auto task = _tracker.find(uid);
	if (!task) {
		return;
	}
	// A connection of 0 means the message was never written, so it goes out now.
	if (task->connection && task->connection == connectionNumber()) {
		// The stream it went out on is still up: the server reads it, or the stream ends and it goes
		// again on the next one. Another copy would only wait behind it (a stalled server read
		// each message six times once it woke).
		PEXI_LOG_INFO(QStringLiteral("message %1 still on its stream, not written again.").arg(uid));
		return;
	}
	if (!transmitTask(*task)) {
		PEXI_LOG_ERROR(QStringLiteral("message %1 task resend failed.").arg(uid));
	}
}

// Called when the stream is back: what was written on an earlier connection, or never, goes out
// again now instead of at its next tick.
void XmppMessageManager::resumeTracking() {
	TrackedRequests<MessageTask>::resumeTracking();
	const auto connection = connectionNumber();
	if (!connection) {
		return;
	}
	QMutexLocker lock(&_tracker.lock());
	std::vector<std::pair<quint64, QString>> gone;
	for (const auto &id : _tracker.ids()) {
		const auto task = _tracker.find(id);
		if (task && task->connection != connection) {
			gone.emplace_back(task->order, id);
		}
	}
	// The tracker need not list ids in sending order, so they are sorted by their order number:
	// tasks 7, 3 and 5 go out as 3, 5, 7, and the chat keeps its sequence.
	std::sort(gone.begin(), gone.end());
	for (const auto &entry : gone) {
		const auto &id = entry.second;
		// Looked up again, since a task may have ended since the ids were gathered.
		if (const auto task = _tracker.find(id)) {
			PEXI_LOG_INFO(QStringLiteral("message %1 sent again on the new stream.").arg(id));
			if (!transmitTask(*task)) {
				PEXI_LOG_ERROR(QStringLiteral("message %1 task resend failed.").arg(id));
			}
		}
	}
}

// The ids noted as unsettled that have no task now, such as those left by a run that ended before
// the server's answer. Ids still tracked are left out, as their outcome is yet to come.
QStringList XmppMessageManager::unsettledSends() const {
	auto result = readUnsettled();
	result.erase(std::remove_if(result.begin(), result.end(), [&](const QString &id) {
		return _tracker.contains(id);
	}), result.end());
	return result;
}

void XmppMessageManager::forgetUnsettledSend(const QString &uid) {
	// While a task exists its note has to stay, or the id would be lost if the program ended now.
	if (!_tracker.contains(uid)) {
		dropUnsettled(uid);
	}
}

void XmppMessageManager::messageTimeout(QString uid) {
	PEXI_LOG_INFO(QStringLiteral("message %1 task timeout.").arg(uid));
	// Not cleared here: timeoutHandler() removes the task after the tick.
	taskDone(uid, XmppResultTimeout, false);
}

void XmppMessageManager::messageSent(QString uid) {
	PEXI_LOG_INFO(QStringLiteral("message %1 task recv result.").arg(uid));
	taskDone(uid, XmppResultSuccess, true);
}

void XmppMessageManager::onReceiveChatMessages(QVector<QSharedPointer<ChatMessage>> messages) {
	// Handled from the timer, a slice each turn: the worker's batches queued meanwhile are all
	// delivered in one turn, and a slice for each of them would add up to the whole burst again.
	_returned.insert(_returned.end(), messages.cbegin(), messages.cend());
	// The messages move from one count to the other, so unhandledCount() stays the same.
	_atWorker -= messages.size();
	if (!_handReturned->isActive()) {
		_handReturned->start();
	}
}

// Handles returned messages in order until the slice of time is used up, then leaves the rest to
// the timer, so other events get their turn.
void XmppMessageManager::handleReturned() {
	const Slice slice;
	while (!_returned.empty()) {
		if (_events && _receivedQueue->announcing()) {
			// The messages stored before are told first, in a turn of their own.
			_handReturned->start();
			return;
		}
		// While table work holds the writes back, the messages stay in the queue and the polling
		// timer comes back to them.
		if (holdForTables(_returnedAfterTables)) {
			return;
		}
		// Taken off first: a message's handling may turn the event loop, which goes on with the next.
		const auto message = std::move(_returned.front());
		_returned.pop_front();
		onReceiveChatMessage(message);
		// One message fewer is waiting, so the stream may be read again or pulled texts taken up.
		boundReadAhead();
		if (++_handledSinceGiveBack >= kGiveBackAfter && _returned.empty()) {
			// A burst is handled: what reading it took goes back.
			_handledSinceGiveBack = 0;
			FreedMemory::giveBackSoon();
		}
		if (!_returned.empty() && slice.over()) {
			_handReturned->start();
			return;
		}
	}
}

void XmppMessageManager::queuePulled(QByteArray text, int status) {
	_pulled.push_back({ std::move(text), status, nullptr });
	if (!_handPulled->isActive()) {
		_handPulled->start();
	}
}

// Takes pulled texts strictly in order. It stops when too many messages wait, and boundReadAhead()
// starts it again.
void XmppMessageManager::handlePulled() {
	const Slice slice;
	// Pulled messages wait as their elements while the worker's are many: once read they are
	// heavier, and thousands come at once after a sign-in.
	while (!_pulled.empty() && !_readAheadFull && unhandledCount() < kPulledAhead) {
		if (holdForTables(_pulledAfterTables)) {
			return;
		}
		auto &front = _pulled.front();
		// A long text is parsed on the pool thread. The entry stays at the front meanwhile and
		// those behind it wait, so the order is kept; no timer is set, since the finished read
		// starts one.
		if (front.text.size() >= kReadPulledElsewhere) {
			if (!front.read) {
				if (_finished) {
					return;
				}
				front.read = std::make_shared<PulledRead>();
				readPulledElsewhere(front.read, front.text);
			}
			if (!front.read->ready) {
				return; // woken once it is read
			}
		}
		// Taken off the queue before it is handled, as handling may add to the queue or come back
		// here. This local copy also keeps the text alive while _pulledText points to it.
		const auto pulled = std::move(front);
		_pulled.pop_front();
		handlePulledText(pulled.text, pulled.status, pulled.read.get());
		if (!_pulled.empty() && slice.over()) {
			_handPulled->start();
			return;
		}
	}
}

// True tells the caller to stop at once; the given timer calls it again. A timer already running
// is not restarted, so repeated calls do not push the next try back.
bool XmppMessageManager::holdForTables(QTimer *again) {
	if (!_tablesHold.holding()) {
		return false;
	}
	if (!again->isActive()) {
		again->start();
	}
	return true;
}

// Sorts a parsed message: control messages are carried out, the server's copy of an own message
// settles its task, and the rest is announced as received.
void XmppMessageManager::onReceiveChatMessage(const QSharedPointer<ChatMessage> &msg) {
	if (!msg) {
		return;
	}
	if (msg->isCtrlMessage()) {
		handleCtrlMessage(msg);
		return;
	}
	if (!isChatType(msg->chatType())) {
		return;
	}
	const auto id = msg->uniqueId();
	if (_tracker.contains(id)) {
		// The server's copy of a message this client sent.
		if (!msg->timestamp().isEmpty()) {
			const auto stored = messageData()->message(id);
			if (!stored) {
				return;
			}
			qint64 local = 0, seq = 0;
			{
				// The number and the stretch it leaves open below it are written together.
				Local::DB::Batch batch;
				stored->setTimestamp(msg->timestamp());
				stored->setLocalUpdateTime(quint64(QDateTime::currentMSecsSinceEpoch()));
				// Has to be read before setSeqNo(), or the message's own new number could be found
				// as the newest one held and the gap below it would not show.
				local = localSeqNoOf(stored->with());
				if (!msg->seqNo().isEmpty()) {
					seq = seqNoOf(msg->seqNo());
					if (seq > 0) {
						stored->setSeqNo(seq);
						messageData()->closeRange(stored->with(), seq, seq);
						// With 10 as the newest number held and a copy numbered 14, 14 is closed
						// and 11 to 13 are opened as missing. With 11 there is no gap. Without a
						// known number nothing is opened, as the lower end is not known.
						if (local > 0 && local + 1 < seq) {
							messageData()->openRange(stored->with(), local + 1, seq - 1);
						}
					}
				}
				batch.commit();
			}
			// The missing messages are asked for once the writes are committed. In the example
			// above 11 to 13 are pulled; with nothing held and number 5, the request is for 5
			// messages from 0.
			if (seq > 0 && local + 1 < seq) {
				PEXI_LOG_INFO(QStringLiteral("send message, request seq: %1, len: %2").arg(seq).arg(local));
				if (_events) {
					if (local > 0) {
						_fetch->pullOpenRange(stored->with(), local + 1, seq - 1);
					} else {
						_fetch->requestChatMsg(stored->with(), local, seq - local);
					}
				}
			}
		}
		emit taskFinish(id);
		return;
	}
	// A bare pointer, good only during the signal: a listener that needs the message later has to
	// keep its own copy.
	emit messageReceived(msg.data());
}

// A history page's message that is not stored as history: handled as one the stream brought.
void XmppMessageManager::onChatDomRequested(QDomElement *element, int status) {
	// Takes over the element and deletes it on each path.
	if (!element) {
		return;
	}
	if (element->tagName() != QLatin1String("message")) {
		delete element;
		return;
	}
	// A deep copy in a document of its own, so the stanza no longer depends on the element deleted
	// below.
	QDomDocument document;
	const auto copy = document.importNode(*element, true).toElement();
	document.appendChild(copy);
	delete element;
	const auto id = copy.attribute(QStringLiteral("id"));
	// Recorded before the stanza is handled, so the status is there when the message comes back
	// from the worker.
	if (!id.isEmpty()) {
		messageData()->recordServerStatus(id, status);
	}
	handleStanza(copy);
}

// The queue entry and the pool's job share the result object, so it outlives whichever lets go
// first.
void XmppMessageManager::readPulledElsewhere(const std::shared_ptr<PulledRead> &read, const QByteArray &text) {
	// Waited for by finish(), before this manager goes.
	_pulledReads.start([this, read, text] {
		read->read = readDomDocument(read->document, text);
		// Set last: handlePulled() uses the document as soon as it sees this.
		read->ready = true;
		// A timer can only be started on its own thread, so the wake-up is queued to the manager.
		QMetaObject::invokeMethod(this, [this] {
			if (!_handPulled->isActive()) {
				_handPulled->start();
			}
		}, Qt::QueuedConnection);
	});
}

// Read again here (a long text on a worker, just before) and let go in the same call: the worker
// reads the text it came as.
void XmppMessageManager::handlePulledText(const QByteArray &text, int status, const PulledRead *read) {
	QDomDocument document;
	if (read) {
		// A text that could not be parsed is dropped without a sign to the caller, as in the
		// branch below.
		if (!read->read) {
			return;
		}
		document = read->document;
	} else if (!readDomDocument(document, text)) {
		return;
	}
	const auto element = document.documentElement();
	if (element.tagName() != QLatin1String("message")) {
		return;
	}
	const auto id = element.attribute(QStringLiteral("id"));
	if (!id.isEmpty()) {
		messageData()->recordServerStatus(id, status);
	}
	// Lets postChatElement() pass the text on as it is. It points to the caller's text, so it has
	// to be reset before this returns.
	_pulledText = &text;
	handleStanza(element);
	_pulledText = nullptr;
}

// Pulled session messages.

PulledElements::PulledElements(QList<QDomElement*> elements)
: _owned(std::make_shared<Owned>()) {
	// The elements sit in a shared holder because a queued signal copies its arguments; the copies
	// then share one set of pointers.
	_owned->elements = std::move(elements);
}

// The first taker gets the elements and has to delete them; a later call gets an empty list, so
// nothing is deleted twice.
QList<QDomElement*> PulledElements::take() {
	return _owned ? std::exchange(_owned->elements, {}) : QList<QDomElement*>();
}

// Deletes what nobody took, as when the signal is never delivered because its receiver is gone.
PulledElements::Owned::~Owned() {
	qDeleteAll(elements);
}

receivePulledSessionMsgThread::receivePulledSessionMsgThread(QObject *parent) : QThread(parent) {
	releaseOpenSSLOnFinish(this);
}

// The thread's one job: read the reply, then report by mode. An interrupted read reports nothing
// and deletes its elements, which no one else has yet.
void receivePulledSessionMsgThread::run() {
	QList<QDomElement*> elements;
	QList<int> statuses;
	QVector<qint64> numbers;
	QStringList ids;
	const auto answered = readMessages(&elements, &statuses, &numbers, &ids);
	if (isInterruptionRequested()) {
		qDeleteAll(elements);
		return;
	}
	// Sent for a failed reply too, with answered false, so the asker can tell it from a reply that
	// held no messages.
	if (_mode == 1 && !_rangePeer.isEmpty()) {
		// Queued behind the reply's messages.
		emit openRangeAnswered(_rangePeer, _rangeFrom, _rangeTo, numbers, ids, answered);
	}
	if (_mode == 2) {
		// History is stored on the manager's thread, where the stores and the stream are used; a
		// reply that brings nothing to store ends the chat's page there all the same.
		emit historyMessagesReady(_historyPeer, PulledElements(std::move(elements)), statuses);
	}
}

// False means no usable reply: empty payload, no result, an error code or an interruption. A mode
// other than 1 or 2 gives true with nothing read, and a message whose text cannot be parsed is
// skipped.
bool receivePulledSessionMsgThread::readMessages(QList<QDomElement*> *elements, QList<int> *statuses,
		QVector<qint64> *numbers, QStringList *ids) {
	if (_payload.isEmpty()) {
		return false;
	}
	protobuf::ChatSessionMessageGetResponse response;
	protobuf::parsePayloadText(_payload.toLatin1(), response);
	if (!response.has_result()) {
		PEXI_LOG_ERROR(QStringLiteral("fetch session failed. no result"));
		return false;
	}
	if (response.result().return_code() != 0) {
		PEXI_LOG_ERROR(QStringLiteral("fetch session failed. result:%1").arg(response.result().return_code()));
		return false;
	}
	if (_mode != 1 && _mode != 2) {
		return true;
	}
	for (const auto &message : response.msgs()) {
		if (isInterruptionRequested()) {
			return false;
		}
		QDomDocument document;
		const auto &content = message.content();
		const QByteArray text(content.data(), int(content.size()));
		if (!readDomDocument(document, text)) {
			continue;
		}
		// Only what can be stored: a number whose text cannot be read is not asked for again.
		if (message.seqno() > 0) {
			numbers->append(qint64(message.seqno()));
			ids->append(QString::fromStdString(message.id()));
		}
		// In mode 1 the parse was only a check, so the document is let go and the text travels on.
		// In mode 2 the element itself is kept, with its status at the same index of the other
		// list.
		if (_mode == 1) {
			document.clear();
			emit chatTextRequested(text, int(message.status()));
		} else {
			elements->append(new QDomElement(document.documentElement()));
			statuses->append(int(message.status()));
		}
	}
	return true;
}

// Starts one thread per reply. Everything is set and connected before the start, so no signal can
// be missed.
void XmppMessageManager::startPulledSessionThread(const QString &payload, int mode, const QString &historyPeer,
		const QString &rangePeer, qint64 from, qint64 to) {
	if (_finished) {
		PEXI_LOG_WARN(QStringLiteral("pulled session messages after the end, not read"));
		return;
	}
	// Being a child of the manager is what lets finish() find the thread and wait for it.
	const auto thread = new receivePulledSessionMsgThread(this);
	thread->setPayload(payload);
	thread->setMode(mode);
	thread->setHistoryPeer(historyPeer);
	thread->setOpenRange(rangePeer, from, to);
	connect(thread, &QThread::finished, thread, &QObject::deleteLater);
	// Queued after the thread's own signals: counted down once what it read is here.
	++_readingPulls;
	connect(thread, &QThread::finished, this, [this] { --_readingPulls; });
	if (mode == 2 && !historyPeer.isEmpty()) {
		// Queued after the page's messages, which are stored first.
		connect(thread, &QThread::finished, this, [historyPeer] {
			if (const auto peer = peerData()->peer(historyPeer)) {
				peer->setHistoryPulling(false);
			}
		});
	}
	connect(thread, &receivePulledSessionMsgThread::chatTextRequested, this, &XmppMessageManager::queuePulled,
		Qt::QueuedConnection);
	connect(thread, &receivePulledSessionMsgThread::historyMessagesReady, this,
		&XmppMessageManager::onHistoryMessagesReady, Qt::QueuedConnection);
	connect(thread, &receivePulledSessionMsgThread::openRangeAnswered, this,
		&XmppMessageManager::onOpenRangeAnswered, Qt::QueuedConnection);
	thread->start(QThread::InheritPriority);
}

// The texts of this reply may still wait in _pulled when this runs; numbers and ids tell which
// messages it held.
void XmppMessageManager::onOpenRangeAnswered(QString peer, qint64 from, qint64 to, QVector<qint64> numbers,
		QStringList ids, bool answered) {
	if (_events) {
		_fetch->openRangeAnswered(peer, from, to, numbers, ids, answered);
	}
}

// Stores a page of history in the order it came and takes over its elements. Listeners hear of the
// page once, for the chat of the first message stored, and not at all if none was.
void XmppMessageManager::onHistoryMessagesReady(QString asked, PulledElements pulled, QList<int> statuses) {
	const auto elements = pulled.take();
	Peer *peer = nullptr;
	for (int i = 0; i != elements.size(); ++i) {
		const auto message = storeHistoryMessage(elements[i], statuses.value(i));
		if (message && !peer) {
			peer = peerData()->peer(message->with());
		}
	}
	// The page is over however it went: a mark left on would keep the chat from ever asking for
	// its older history again.
	if (const auto chat = peerData()->peer(asked)) {
		chat->setHistoryPulling(false);
	}
	if (peer) {
		peer->setHistoryPulling(false);
		if (_events) {
			emit _events->historyMsgPulled(peer);
		}
	}
}

// Returns the message to be shown, or null if it was refused, handled another way or not meant for
// display now. The element is used up on each path: deleted here or passed to
// onChatDomRequested().
Message *XmppMessageManager::storeHistoryMessage(QDomElement *element, int status) {
	if (element->tagName() != QLatin1String("message")) {
		delete element;
		return nullptr;
	}
	if (!isChatStanza(*element)) {
		onChatDomRequested(element, status);
		return nullptr;
	}
	ChatMessage chat;
	chat.parse(*element);
	// A screenshot notice becomes a tip in the chat, so it belongs to the history. Other control
	// messages are carried out as if the stream had brought them.
	if (chat.isCtrlMessage()) {
		if (chat.ctrlMsgType() == QLatin1String("screenshot")) {
			delete element;
			return screenshotTips(chat);
		}
		onChatDomRequested(element, status);
		return nullptr;
	}
	delete element;
	if (!isChatType(chat.chatType())) {
		return nullptr;
	}
	const auto id = chat.uniqueId();
	// History still holds messages deleted on this side; without this check, loading an older page
	// would bring them back.
	if (messageData()->wasRemovedRecently(id) || messageData()->isGone(id)) {
		PEXI_LOG_ERROR(QStringLiteral("message %1 has been deleted").arg(id));
		return nullptr;
	}
	// A message already held is used as it is and not parsed again; only the steps below apply to
	// it.
	auto message = messageData()->message(id);
	const auto fresh = !message;
	if (fresh) {
		message = new Message(id);
		message->parse(&chat);
	}
	if (!peerData()->isValidMessage(message)) {
		PEXI_LOG_WARN(QStringLiteral("recv msg %1 has no valid peer or from info").arg(id));
		// Only the object made above is freed. One that was held belongs to the store.
		if (fresh) {
			message->remove();
			delete message;
		}
		return nullptr;
	}
	const auto me = self();
	// Customer service messages are filed under the one current account name, so they end up in a
	// single chat.
	if (isCustomerService(message->src())) {
		message->setSrc(customerServerName());
		message->setWith(customerServerName());
	}
	if (message->src() == me) {
		message->setDir(Message::Send);
	}
	if (_events) {
		emit statusFromServer(status, message);
	}
	if (message->type() == Message::Text) {
		emit messageData()->textMessageSeen(message->content(), true);
	}
	messageData()->cacheMessage(message->with(), message);
	messageData()->addMessage(message->with(), message);
	if (_events) {
		// Only a message from the other side of a single chat is owed a receipt, and only if its
		// server status says none was given yet.
		if (message->chatType() == Message::SingleChat && message->src() != me
				&& deliveryReceiptDue(status)) {
			emit deliveryReceiptOwed(message->with(), message->uniqueId());
		}
		if (message->attention()) {
			emit _events->receiveAttentionMsg(message->with());
		}
		if (message->isAtMe()) {
			emit _events->receiveAtMsg(message->with());
		}
		if (message->replyInfo()) {
			const auto quoted = messageData()->message(message->attachment().rMsgUid);
			// Only a reply to a message the user sent is announced; replies between others are
			// not.
			if (quoted && quoted->dir() == Message::Send) {
				emit _events->receiveReplayMsg(message->with());
			}
		}
	}
	// A message marked as secure is stored as well, but returned only in security mode, so a page
	// of nothing else announces no new history.
	return (cSecurityMode() || !message->security()) ? message : nullptr;
}

// Control and system messages.

Message *XmppMessageManager::screenshotTips(const ChatMessage &msg) {
	const auto me = self();
	const auto body = msg.body();
	QString actor, peer;
	if (body == QLatin1String("single_chat")) {
		actor = userFromJid(msg.from());
		// The chat is filed under the other side: if the user took the screenshot, that is the
		// addressee, otherwise the one who took it.
		peer = actor == me ? userFromJid(msg.with()) : actor;
	} else if (body == QLatin1String("group_chat")) {
		// In a group the sender's address is the room's, and the member is named in its resource
		// part.
		actor = resourceFromJid(msg.from());
		peer = userFromJid(msg.with());
		const auto group = peerData()->group(peer);
		if (!group) {
			return nullptr;
		}
		const auto admin = group->owner() == me || group->groupManagers().contains(me);
		// Where members are hidden, only the owner and the managers learn who took the screenshot.
		if (group->memberHide() && !admin) {
			return nullptr;
		}
	} else {
		return nullptr;
	}
	return messageData()->createTipsMessage(msg.id(), peer, Tips::Screenshot, actor, QString(), QString(),
		QString(), false, msg.timestamp(), msg.seqNo(), QString());
}

// Turns each kind of control message into signals and then acknowledges the stanza. With no
// listener set it returns before that, so a message nobody could act on is not acknowledged.
void XmppMessageManager::handleCtrlMessage(QSharedPointer<ChatMessage> msg) {
	const auto events = _events.data();
	if (!events) {
		return;
	}
	const auto kind = msg->ctrlMsgType();
	const auto stanzaId = msg->id();
	// The typed control messages take their peer from the stanza's address and tell whether its
	// sender may ask for what it asks: only authorised ones are acted on.
	const auto rejected = [&](const CtrlMessage &ctrl) {
		if (ctrl.isAuthorised()) {
			return false;
		}
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: control message %1 from %2 ignored").arg(kind, msg->from()));
		return true;
	};
	if (kind == QLatin1String("recv_receipts")) {
		const RecvReceiptMessage ctrl(msg);
		if (!rejected(ctrl)) {
			// These receipts are passed on one message at a time; burn receipts and remote
			// destroys go out as one list.
			for (const auto &id : ctrl.messageIds()) {
				emit events->recvReceiptReceived(ctrl.peer(), id);
			}
		}
	} else if (kind == QLatin1String("read_receipts")) {
		const ReadReceiptMessage ctrl(msg);
		if (!rejected(ctrl)) {
			for (const auto &id : ctrl.messageIds()) {
				emit events->readReceiptReceived(ctrl.peer(), id);
			}
		}
	} else if (kind == QLatin1String("destroy_receipts")) {
		const BurnReceiptMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->burnReceiptReceived(ctrl.peer(), ctrl.messageIds());
		}
	} else if (kind == QLatin1String("muc_read_receipts")) {
		const GroupReadReceiptMessage ctrl(msg);
		if (!rejected(ctrl)) {
			for (const auto &id : ctrl.messageIds()) {
				emit events->readReceiptReceived(ctrl.peer(), id);
			}
		}
	} else if (kind == QLatin1String("muc_destroy_receipts")) {
		const GroupBurnReceiptMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->burnReceiptReceived(ctrl.peer(), ctrl.messageIds());
		}
	} else if (kind == QLatin1String("muc_someone_read_receipts")) {
		const GroupSomeoneReadReceiptMessage ctrl(msg);
		if (!rejected(ctrl)) {
			for (const auto &id : ctrl.messageIds()) {
				emit events->groupSomeoneReadReceiptReceived(ctrl.peer(), id);
			}
		}
	} else if (kind == QLatin1String("muc_all_read_receipts")) {
		const GroupAllReadReceiptMessage ctrl(msg);
		if (!rejected(ctrl)) {
			for (const auto &id : ctrl.messageIds()) {
				emit events->groupAllReadReceiptReceived(ctrl.peer(), id);
			}
		}
	} else if (kind == QLatin1String("muc_someone_destroy_receipts")) {
		const GroupSomeoneBurnReceiptMessage ctrl(msg);
		if (!rejected(ctrl)) {
			for (const auto &id : ctrl.messageIds()) {
				emit events->groupSomeoneBurntReceiptReceived(ctrl.peer(), id);
			}
		}
	} else if (kind == QLatin1String("muc_all_destroy_receipts")) {
		const GroupAllBurnReceiptMessage ctrl(msg);
		if (!rejected(ctrl)) {
			for (const auto &id : ctrl.messageIds()) {
				emit events->groupAllBurntReceiptReceived(ctrl.peer(), id);
			}
		}
	} else if (kind == QLatin1String("remote_destroy")) {
		const RemoteDestroyMessage ctrl(msg);
		if (!rejected(ctrl)) {
			// The first signal carries the stanza id and comes before the one to the session's
			// listeners; the bulk form keeps the same order.
			emit messagesDestroyedByPeer(ctrl.peer(), ctrl.messageIds(), stanzaId);
			emit events->remoteDestroyReceived(ctrl.peer(), ctrl.messageIds());
		}
	} else if (kind == QLatin1String("remote_destroy_receipts")) {
		const auto peer = userFromJid(msg->from());
		if (!peer.isEmpty()) {
			// This kind has no typed message: the sender is the peer and the body is the id of the
			// one message.
			emit events->remoteDestroyReceived(peer, { msg->body() });
		}
	} else if (kind == QLatin1String("bulk_remote_destroy")) {
		const BulkRemoteDestroyMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit messagesDestroyedByPeer(ctrl.peer(), ctrl.messageIds(), stanzaId);
			emit events->remoteDestroyReceived(ctrl.peer(), ctrl.messageIds());
		}
	} else if (kind == QLatin1String("bulk_remote_destroy_receipts")) {
		const BulkDestroyReceiptsMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->remoteDestroyReceived(ctrl.peer(), ctrl.messageIds());
		}
	} else if (kind == QLatin1String("jid_remote_destroy")) {
		const JidRemoteDestroyMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit chatDestroyedByPeer(ctrl.peer(), QString(), stanzaId);
			// The second argument names who destroyed the chat: the peer here, the user's own
			// account in the receipt below. A time that cannot be read as a number becomes 0.
			emit events->peerRemoteDestroyReceived(ctrl.peer(), ctrl.peer(), ctrl.destroyTime().toULongLong());
		}
	} else if (kind == QLatin1String("jid_destroy_all_receipts")) {
		const JidDestroyReceiptsMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->peerRemoteDestroyReceived(ctrl.peer(), self(), ctrl.destroyTime().toULongLong());
		}
	} else if (kind == QLatin1String("room_remote_destroy")) {
		const RoomRemoteDestroyMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit chatDestroyedByPeer(ctrl.peer(), ctrl.sender(), stanzaId);
			// A room's destruction carries no time, so the largest value is passed, and no message
			// can be later than that.
			emit events->peerRemoteDestroyReceived(ctrl.peer(), ctrl.sender(), ~qulonglong(0));
		}
	} else if (kind == QLatin1String("voip_call")) {
		const VoipCallMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->incomingVoipCall(ctrl.peer(), ctrl.callId(), ctrl.subject(), ctrl.caller(), ctrl.callees(),
				ctrl.isVideo(), ctrl.isConference(), ctrl.pin());
		}
	} else if (kind == QLatin1String("voip_kick")) {
		const VoipKickMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->incomingVoipKick(ctrl.peer(), ctrl.callId(), ctrl.caller(), ctrl.callees());
		}
	} else if (kind == QLatin1String("meeting_join")) {
		const VoipJoinMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->incomingVoipJoin(ctrl.peer(), ctrl.callId(), ctrl.caller(), ctrl.callees(), ctrl.isAnswer(),
				ctrl.feed());
		}
	} else if (kind == QLatin1String("meeting_place")) {
		const VoipPlaceMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->incomingVoipPlace(ctrl.peer(), ctrl.callId(), ctrl.feed());
		}
	} else if (kind == QLatin1String("voip_audio_control")) {
		const VoipAudioCtrlMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->incomingVoipAudioCtrl(ctrl.peer(), ctrl.callId(), ctrl.caller(), ctrl.callees(),
				ctrl.outputSwitch());
		}
	} else if (kind == QLatin1String("voip_video_control")) {
		const VoipVideoCtrlMessage ctrl(msg);
		if (!rejected(ctrl)) {
			emit events->incomingVoipVideoCtrl(ctrl.peer(), ctrl.callId(), ctrl.caller(), ctrl.callees(),
				ctrl.outputSwitch());
		}
	} else if (kind == QLatin1String("screenshot")) {
		if (const auto tips = screenshotTips(*msg)) {
			emit events->newMessageReceived(tips);
		}
	} else if (kind == QLatin1String("ciphertext_destroy")) {
		// Answered with a message of its own, tracked with a timeout of 10 and 6 retries; there is
		// no handler, so nobody is told how it went.
		sendMessage(new CipherTextDestroyMessage(msg), XmppResultHandlerPtr(), 10, 6);
	} else if (kind == QLatin1String("translate_atten_msg")) {
		const auto peer = userFromJid(msg->from());
		messageData()->setAttention(msg->uniqueId());
		emit events->translateAttention(peer, msg->body());
	} else {
		PEXI_LOG_WARN(QStringLiteral("cannot handle ctrl message"));
	}
	// Reached for rejected and unknown kinds too: the receipt says the stanza arrived, not that it
	// was acted on.
	sendServerReceipt(stanzaId);
}

// Handles the one system message known here, the request to collect logs, and leaves any other
// without an answer.
void XmppMessageManager::handleSysMessage(QSharedPointer<ChatMessage> msg) {
	if (msg->sysMsgType() != QLatin1String("collect_log")) {
		return;
	}
	const auto events = _events.data();
	if (!events) {
		return;
	}
	// The log-collection command is obeyed only when the service itself sends it.
	const auto from = msg->from();
	const auto domain = xmppServer().domain;
	// For the domain example.com, both example.com and push.example.com pass, and so does an empty
	// sender. The dot is needed: without it myexample.com would pass as well.
	if (!from.isEmpty() && from != domain && !from.endsWith(QLatin1Char('.') + domain)) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: log collection command from %1 ignored").arg(from));
		return;
	}
	// A body that is not a JSON object gives an empty one, so the three values are then sent as
	// empty strings.
	const auto json = QJsonDocument::fromJson(msg->body().toUtf8()).object();
	emit events->logsCollectionCmdReceived(json.value(QLatin1String("collect_id")).toString(),
		json.value(QLatin1String("start_time")).toString(), json.value(QLatin1String("end_time")).toString());
}

} // namespace Xmpp
