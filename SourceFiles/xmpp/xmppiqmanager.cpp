/*
 * Follows request stanzas by id from sending to their outcome and hands that outcome to the
 * handler registered with them. iqRequest puts the stanza into _tracker and sends it; takeReply
 * parses an answer into that same stanza, and finishAnswered reports it at once or queues its id;
 * timeoutHandler drives resends and timeouts. These paths meet in taskDone, and clearIqTask frees
 * the task together with its stanza. Nested calls take the tracker's lock again on the same
 * thread, so it has to be recursive.
 */
#include "xmppiqmanager.h"

#include "core/logs.h"
#include "core/types.h"
#include "xmppcore/XcClient.h"
#include "xmppcore/XcUtils.h"
#include "xmppslices.h"
#include "xmpputils.h"

#include <QDomElement>
#include <QThread>
#include <QTimer>

namespace Xmpp {
namespace {

int &tickInterval() {
	static int value = 1000;
	return value;
}

} // namespace

int requestTickInterval() {
	return tickInterval();
}

void setRequestTickInterval(int ms) {
	// Zero or a negative value becomes 1 ms, since a zero QTimer interval would fire on each pass
	// of the event loop. A running timer keeps its old length until it is next started.
	tickInterval() = qMax(1, ms);
}

IqTask::~IqTask() {
	delete stanza;
}

XmppIqManager::XmppIqManager() : _timer(new SingleTimer()) {
	_timer->setParent(this);
	// The manager listens to its own signals. On its own thread these connections are direct, so
	// an emit returns only after the slot, and the result handler inside it, has run.
	connect(this, &XmppIqManager::taskResend, this, &XmppIqManager::iqResend);
	connect(this, &XmppIqManager::taskTimeout, this, &XmppIqManager::iqTimeout);
	connect(this, &XmppIqManager::taskFinish, this, &XmppIqManager::iqFinish);
	connect(_timer, &QTimer::timeout, this, &XmppIqManager::timeoutHandler);
	_timer->start(requestTickInterval());
	_finishWaiting = new QTimer(this);
	_finishWaiting->setSingleShot(true);
	_finishWaiting->setInterval(0);
	connect(_finishWaiting, &QTimer::timeout, this, &XmppIqManager::finishWaiting);
}

XmppIqManager::~XmppIqManager() = default;

void XmppIqManager::setTickInterval(int ms) {
	// The minimum of 1 keeps a set value apart from 0, which stands for "use the shared interval".
	_tickInterval = qMax(1, ms);
	_timer->start(_tickInterval);
}

bool XmppIqManager::transmit(const XcStanza &stanza) {
	const auto c = client();
	return c && c->sendPacket(stanza);
}

bool XmppIqManager::iqRequest(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeout, quint16 retries) {
	if (!iq) {
		return false;
	}
	// A refusal here comes before a task exists: the handler is not called and the stanza stays
	// with the caller.
	if (!RequestTracker<IqTask>::acceptable(timeout, retries)) {
		PEXI_LOG_WARN(QStringLiteral("iq request timeout and retries params invalid."));
		return false;
	}
	if (iq->id().isEmpty()) {
		iq->setId(generateUuid());
	}
	if (QThread::currentThread() != thread()) {
		// The stream belongs to this manager's thread: hand the request over.
		QMetaObject::invokeMethod(this, [=] {
			iqRequest(iq, handler, timeout, retries);
		}, Qt::QueuedConnection);
		// True means queued here, not sent; a later send failure is not seen by this caller.
		return true;
	}
	// Copied because taskDone below may delete the stanza, and the id with it.
	const auto id = iq->id();
	QMutexLocker lock(&_tracker.lock());
	auto task = new IqTask();
	task->stanza = iq;
	task->handler = handler;
	task->timeout = timeout;
	task->retries = retries;
	task->savedType = iq->type();
	task->sentTo = iq->to();
	_tracker.add(id, task, timeout, retries);
	if (transmit(*iq)) {
		// With timeout 0 no answer is awaited: the handler gets the request itself and the task is
		// freed. With a timeout the task stays tracked, even when the send failed and false is
		// returned, so the stanza no longer belongs to the caller.
		if (!timeout) {
			taskDone(id, XmppResultSuccess, iq, true);
		}
		return true;
	}
	PEXI_LOG_WARN(QStringLiteral("low level iq request send failed."));
	if (!timeout) {
		taskDone(id, XmppResultFailed, iq, true);
	}
	return false;
}

// One body for both forms: only a pending request's answer is read further (its DOM tree for a
// request of a subclass).
template <typename Element>
bool XmppIqManager::takeReply(const Element &element) {
	if (element.tagName() != QLatin1String("iq")) {
		return false;
	}
	const auto id = element.attribute(QStringLiteral("id"));
	QMutexLocker lock(&_tracker.lock());
	const auto task = _tracker.find(id);
	if (!task) {
		return false;
	}
	// Only an answer counts, and only from where the request went: ids are easy to guess.
	const auto type = element.attribute(QStringLiteral("type"));
	if (type != QLatin1String("result") && type != QLatin1String("error")) {
		return false;
	}
	// Most answers come from where the request went: the own address is put together only for the rest.
	const auto from = element.attribute(QStringLiteral("from"));
	if (const auto c = (from == task->sentTo) ? nullptr : client()) {
		auto &config = c->configuration();
		if (!isExpectedReplySender(from, task->sentTo, config.jid(), config.domain())) {
			PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: reply to a pending request from an unexpected sender dropped."));
			return false;
		}
	}
	// The answer overwrites the request in place, so the handler receives the object that was
	// sent, now holding the reply.
	task->stanza->parse(element);
	// Stopped before finishing, because an answer queued for a later turn must not time out while
	// it waits.
	_tracker.stopCountdown(id);
	finishAnswered(id);
	return true;
}

// A burst of answers (thousands of key bundles, message pulls) is read from the stream in one go;
// handled all at once it would hold the window for seconds.
void XmppIqManager::finishAnswered(const QString &reqId) {
	// A non-empty queue forces this answer to wait too, even with time left, or it would overtake
	// earlier ones.
	if (_answered.empty() && !Slice().over()) {
		const auto task = _tracker.find(reqId);
		emit taskFinish(reqId, task ? task->stanza : nullptr);
		return;
	}
	_answered.push_back(reqId);
	if (!_finishWaiting->isActive()) {
		_finishWaiting->start();
	}
}

void XmppIqManager::finishWaiting() {
	const Slice slice;
	while (!_answered.empty()) {
		const auto id = _answered.front();
		_answered.pop_front();
		// The task may have been cleared while its id was waiting; such an id is passed over.
		if (const auto task = _tracker.find(id)) {
			emit taskFinish(id, task->stanza);
		}
		// Checked after the work, so each turn finishes at least one id and the queue keeps
		// moving.
		if (!_answered.empty() && slice.over()) {
			_finishWaiting->start();
			return;
		}
	}
}

bool XmppIqManager::handleStanza(const XcNode &element) {
	return takeReply(element);
}

bool XmppIqManager::handleStanza(const QDomElement &element) {
	return takeReply(element);
}

QStringList XmppIqManager::discoveryFeatures() const {
	return QStringList();
}

void XmppIqManager::timeoutHandler() {
	const auto expired = tickTracker("iq", [&](const QString &id) {
		emit taskResend(id);
	}, [&](const QString &id) {
		emit taskTimeout(id);
	});
	_timer->start(_tickInterval ? _tickInterval : requestTickInterval());
	for (const auto &id : expired) {
		clearIqTask(id);
	}
}

void XmppIqManager::taskDone(QString reqId, XmppResult result, XcIq *iqResult, bool clear) {
	QMutexLocker lock(&_tracker.lock());
	const auto task = _tracker.find(reqId);
	if (!task) {
		return;
	}
	const auto handler = task->handler;
	if (handler) {
		// iqFinish reports success for every answer; an answer of type error is turned into a
		// failure here.
		if (iqResult && iqResult->type() == XcIq::Error) {
			result = XmppResultFailed;
		}
		handler->stanzaResult(result, iqResult);
	}
	// Comes last, since clearing deletes the stanza that iqResult may point to.
	if (clear) {
		clearIqTask(reqId);
	}
}

void XmppIqManager::clearIqTask(QString reqId) {
	QMutexLocker lock(&_tracker.lock());
	if (_tracker.contains(reqId)) {
		PEXI_LOG_INFO(QStringLiteral("iq request %1 cleared").arg(reqId));
	}
	delete _tracker.take(reqId);
}

void XmppIqManager::iqResend(QString reqId) {
	PEXI_LOG_INFO(QStringLiteral("iq request %1 task resend.").arg(reqId));
	QMutexLocker lock(&_tracker.lock());
	const auto task = _tracker.find(reqId);
	if (!task) {
		return;
	}
	// The address is dropped for the resend, which is why takeReply compares senders with sentTo
	// and not with the stanza.
	task->stanza->setTo(QString());
	task->stanza->setType(task->savedType);
	if (!transmit(*task->stanza)) {
		PEXI_LOG_INFO(QStringLiteral("iq request %1 resend failed.").arg(reqId));
	}
}

void XmppIqManager::iqTimeout(QString reqId) {
	PEXI_LOG_WARN(QStringLiteral("iq request %1 task timeout.").arg(reqId));
	QMutexLocker lock(&_tracker.lock());
	if (const auto task = _tracker.find(reqId)) {
		// Not cleared here: timeoutHandler still holds the expired ids and clears them after the
		// tick.
		taskDone(reqId, XmppResultTimeout, task->stanza, false);
	}
}

void XmppIqManager::iqFinish(QString reqId, XcIq *result) {
	PEXI_LOG_INFO(QStringLiteral("iq request %1 recv result.").arg(reqId));
	taskDone(reqId, XmppResultSuccess, result, true);
}

} // namespace Xmpp
