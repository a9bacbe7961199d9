#include "xmppiqmanager.h"

#include "xmppiqdefine.h"

#include "core/logs.h"
#include "xmppcore/XcClient.h"
#include "xmppcore/XcUtils.h"

namespace Xmpp {

namespace {

class FunctionHandler : public XmppResultHandler {
public:
	explicit FunctionHandler(std::function<void(XcStanza*, XmppResult)> callback) : _callback(std::move(callback)) {
	}
	void call(XcStanza *stanza, XmppResult result) override {
		if (_callback) {
			_callback(stanza, result);
		}
	}

private:
	std::function<void(XcStanza*, XmppResult)> _callback;
};

} // namespace

XmppResultHandlerPtr makeResultHandler(std::function<void(XcStanza *stanza, XmppResult result)> callback) {
	return XmppResultHandlerPtr(new FunctionHandler(std::move(callback)));
}

XmppIqManager::XmppIqManager() {
	_timer.setInterval(1000);
	connect(&_timer, &QTimer::timeout, this, &XmppIqManager::tick);
}

XmppIqManager::~XmppIqManager() = default;

void XmppIqManager::setTickInterval(int ms) {
	_timer.setInterval(ms);
}

bool XmppIqManager::send(Task &task) {
	task.sentTo = task.iq->to();
	return client() && client()->sendPacket(*task.iq);
}

bool XmppIqManager::iqRequest(XcIq *iq, XmppResultHandlerPtr handler, quint16 timeoutSeconds, quint16 tries) {
	if (!timeoutSeconds && tries > 0) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: iq request timeout and retries params invalid."));
		return false;
	}
	if (iq->id().isEmpty()) {
		iq->assignNextId();
	}
	const auto id = iq->id();
	Task task;
	task.iq.reset(iq);
	task.handler = std::move(handler);
	task.timeout = timeoutSeconds;
	task.triesLeft = tries;
	task.secondsLeft = timeoutSeconds;
	const auto sent = send(task);
	if (!timeoutSeconds) {
		if (task.handler) {
			task.handler->call(task.iq.get(), sent ? XmppResultOk : XmppResultFailed);
		}
		return sent;
	}
	if (task.triesLeft) {
		--task.triesLeft;
	}
	_pending[id] = std::move(task);
	if (!_timer.isActive()) {
		_timer.start();
	}
	if (!sent) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: low level iq request send failed."));
	}
	return sent;
}

bool XmppIqManager::handleStanza(const QDomElement &element) {
	if (element.tagName() != QLatin1String("iq")) {
		return false;
	}
	const auto i = _pending.find(element.attribute(QStringLiteral("id")));
	if (i == _pending.end()) {
		return false;
	}
	// Only an answer counts, and only from where the request went: ids are easy to guess.
	const auto type = element.attribute(QStringLiteral("type"));
	if (type != QLatin1String("result") && type != QLatin1String("error")) {
		return false;
	}
	const auto from = element.attribute(QStringLiteral("from"));
	if (!client() || !isExpectedReplySender(from, i->second.sentTo,
			client()->configuration().jid(), client()->configuration().domain())) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: reply to a pending request from an unexpected sender dropped."));
		return false;
	}
	i->second.iq->parse(element);
	finish(i->first, i->second.iq->type() == XcIq::Error ? XmppResultFailed : XmppResultOk);
	return true;
}

void XmppIqManager::finish(const QString &id, XmppResult result) {
	const auto i = _pending.find(id);
	if (i == _pending.end()) {
		return;
	}
	auto task = std::move(i->second);
	_pending.erase(i);
	if (_pending.empty()) {
		_timer.stop();
	}
	if (task.handler) {
		task.handler->call(task.iq.get(), result);
	}
}

void XmppIqManager::tick() {
	QStringList expired;
	for (auto &[id, task] : _pending) {
		if (--task.secondsLeft > 0) {
			continue;
		}
		if (!task.triesLeft) {
			expired.append(id);
			continue;
		}
		--task.triesLeft;
		task.secondsLeft = task.timeout;
		// Sent again as it was built: a reply parsed into it meanwhile may have changed its type.
		task.iq->setTo(QString());
		if (const auto service = dynamic_cast<XmppIq*>(task.iq.get())) {
			task.iq->setType(XcIq::Type(service->requestType()));
		}
		send(task);
	}
	for (const auto &id : expired) {
		finish(id, XmppResultTimeout);
	}
}

} // namespace Xmpp
