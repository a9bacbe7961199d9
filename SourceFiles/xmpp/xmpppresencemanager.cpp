#include "xmpppresencemanager.h"

#include "core/logs.h"
#include "core/types.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "xmppcore/XcClient.h"
#include "xmppctrlmessages.h"
#include "xmppdeployment.h"
#include "xmppservicesettings.h"
#include "xmppaddresses.h"
#include "xmpppeers.h"
#include "xmppsessionevents.h"
#include "xmppconfigsync.h"
#include "xmppfetch.h"
#include "xmppserver.h"
#include "xmpputils.h"

#include <QDomElement>
#include <QThread>

namespace Xmpp {
namespace {

QList<quint64> sequenceList(const google::protobuf::RepeatedField<google::protobuf::uint64> &numbers) {
	QList<quint64> result;
	result.reserve(numbers.size());
	for (const auto number : numbers) {
		result.append(number);
	}
	return result;
}

} // namespace

PresenceTask::~PresenceTask() {
	delete presence;
}

XmppPresenceManager::XmppPresenceManager() : _timer(new SingleTimer()) {
	_timer->setParent(this);
	connect(this, &XmppPresenceManager::taskResend, this, &XmppPresenceManager::presenceResend);
	connect(this, &XmppPresenceManager::taskTimeout, this, &XmppPresenceManager::presenceTimeout);
	connect(this, &XmppPresenceManager::taskFinish, this, &XmppPresenceManager::presenceFinish);
	connect(_timer, &QTimer::timeout, this, &XmppPresenceManager::timeoutHandler);
	_timer->start(requestTickInterval());
}

XmppPresenceManager::~XmppPresenceManager() = default;

void XmppPresenceManager::setSession(XmppSessionEvents *events, XmppFetch *fetch, XmppConfigSync *sync) {
	_events = events;
	_fetch = fetch;
	_sync = sync;
}

bool XmppPresenceManager::transmit(const XcStanza &stanza) {
	const auto c = client();
	return c && c->sendPacket(stanza);
}

bool XmppPresenceManager::sendPresence(XcPresence *presence, XmppResultHandlerPtr handler, quint16 timeout,
		quint16 retries) {
	if (!presence) {
		return false;
	}
	if (!RequestTracker<PresenceTask>::acceptable(timeout, retries)) {
		PEXI_LOG_WARN(QStringLiteral("presence send timeout and retries params invalid."));
		return false;
	}
	if (QThread::currentThread() != thread()) {
		QMetaObject::invokeMethod(this, [=] {
			sendPresence(presence, handler, timeout, retries);
		}, Qt::QueuedConnection);
		return true;
	}
	const auto id = generateUuid();
	presence->setId(id);
	QMutexLocker lock(&_tracker.lock());
	auto task = new PresenceTask();
	task->presence = presence;
	task->handler = handler;
	task->timeout = timeout;
	task->retries = retries;
	_tracker.add(id, task, timeout, retries);
	if (transmit(*presence)) {
		if (!timeout) {
			taskDone(id, XmppResultSuccess, true);
		}
		return true;
	}
	PEXI_LOG_WARN(QStringLiteral("low level presence send failed."));
	if (!timeout) {
		taskDone(id, XmppResultFailed, true);
	}
	return false;
}

// One body for both forms: nothing here needs a DOM tree.
template <typename Element>
bool XmppPresenceManager::takeElement(const Element &element) {
	const auto tag = element.tagName();
	if (tag == QLatin1String("message")) {
		const auto received = element.firstChildElement(QStringLiteral("received"));
		if (received.isNull() || !AckMessage::isServerReceipt(element)) {
			return false;
		}
		const auto id = received.attribute(QStringLiteral("id"));
		if (!id.isEmpty() && _tracker.contains(id)) {
			emit taskFinish(id);
			return true;
		}
		return false;
	}
	if (tag == QLatin1String("presence")) {
		const auto x = element.firstChildElement(QStringLiteral("x"));
		if (!x.isNull()) {
			handleServicePresence(x, element.attribute(QStringLiteral("from")));
		}
		// Service presences still reach the client's own presence handling.
		return false;
	}
	return false;
}

bool XmppPresenceManager::handleStanza(const XcNode &element) {
	return takeElement(element);
}

bool XmppPresenceManager::handleStanza(const QDomElement &element) {
	return takeElement(element);
}

template <typename Element>
void XmppPresenceManager::handleServicePresence(const Element &x, const QString &from) {
	const auto events = _events.data();
	if (!events) {
		return;
	}
	// Most presences carry a standard extension here (an avatar's hash): told apart by the prefix
	// before the payload is read.
	const auto namespaceUri = x.namespaceURI();
	const auto servicePath = serviceNamespacePath(namespaceUri);
	if (servicePath.isNull()) {
		return;
	}
	const auto payload = x.text().toLatin1();
	const auto is = [&](const char *path) {
		return servicePath == QLatin1String(path);
	};
	constexpr auto kAllVersions = ~quint64(0);
	// Marks of a group's messages are taken only from that group's room.
	const auto fromRoomOf = [&](const QString &group) {
		if (from.section(QLatin1Char('/'), 0, 0) == mucroomJid(group, xmppServer().domain)) {
			return true;
		}
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: push about %1 from %2 ignored").arg(group, from));
		return false;
	};
	// What the user's other devices did to the conversations reaches here from the service or from
	// the user's own address, never from another user.
	const auto fromSelfOrService = [&] {
		const auto bare = from.section(QLatin1Char('/'), 0, 0);
		const auto domain = xmppServer().domain;
		const auto service = !bare.contains(QLatin1Char('@'))
			&& (bare == domain || bare.endsWith(QLatin1Char('.') + domain));
		if (!domain.isEmpty() && (bare.isEmpty() || service || bare == self() + QLatin1Char('@') + domain)) {
			return true;
		}
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: session push from %1 ignored").arg(from));
		return false;
	};
	if (is("/protocol/xmpp/presence/session#cleanunread")) {
		const auto message = protobuf::partialFrom<protobuf::ChatSessionCleanUnreadPresence>(payload);
		if (fromSelfOrService()) {
			_fetch->onCleanSessionUnreadPresence(QString::fromStdString(message.sessionid()));
		}
	} else if (is("/protocol/xmpp/presence/session#delete")) {
		const auto message = protobuf::partialFrom<protobuf::ChatSessionDeletePresence>(payload);
		if (fromSelfOrService()) {
			_fetch->onDeleteSessionPresence(QString::fromStdString(message.sessionid()));
		}
	} else if (is("/protocol/xmpp/presence/singlechatmessage#delete")) {
		const auto message = protobuf::partialFrom<protobuf::ChatMessageDeletePresence>(payload);
		if (message.seqnos_size() > 0 && fromSelfOrService()) {
			_fetch->onDeleteSessionMsgsPresence(QString::fromStdString(message.sessionid()),
				sequenceList(message.seqnos()));
		}
	} else if (is("/protocol/xmpp/iq/subscribechannel")) {
		// Subscriptions are the service's to announce, as the bots' are.
		if (!fromSelfOrService()) {
			return;
		}
		// The server sends the unsubscribe layout here: field 3 carries the channel id. The sync
		// that follows adds the channel; the mark makes its chat tell the user.
		const auto message = protobuf::partialFrom<protobuf::ChannelUnSubscribePrecense>(payload);
		const auto channel = QString::fromStdString(message.channel_inner_id());
		if (!channel.isEmpty()) {
			peerData()->markChannelAwaitingNotice(channel);
		}
		_sync->syncChannelInfoWithVersion(kAllVersions);
	} else if (is("/protocol/xmpp/iq/unsubscribechannel")) {
		if (fromSelfOrService()) {
			_sync->syncChannelInfoWithVersion(kAllVersions);
		}
	} else if (is("/protocol/xmpp/presence/cleanmessage#cleanallmessageforuser")) {
		const auto message = protobuf::partialFrom<protobuf::CleanAllMessageForUserPresenece>(payload);
		const auto user = QString::fromStdString(message.username());
		if (!user.isEmpty() && user == self() && fromSelfOrService()) {
			_fetch->onDeleteAllMessage();
		}
	} else if (is("/protocol/xmpp/presence/attentionmessagemanagement")) {
		const auto message = protobuf::partialFrom<protobuf::AttentionMessageManagementPresence>(payload);
		const auto peer = peerNameFromSessionId(QString::fromStdString(message.sessionid()));
		if (!peer.isEmpty() && fromRoomOf(peer)) {
			emit events->groupAttentionMsgsSetByPresence(peer, sequenceList(message.seqnos()), !message.cancel());
		}
	} else if (is("/protocol/xmpp/presence/sessiongrouptopmessageconfirm")) {
		const auto message = protobuf::partialFrom<protobuf::GroupTopMessageConfirmPresence>(payload);
		const auto peer = peerNameFromSessionId(QString::fromStdString(message.sessionid()));
		if (!peer.isEmpty() && fromRoomOf(peer)) {
			emit events->groupTopMsgsConfrimByPresence(peer, sequenceList(message.seqnos()));
		}
	}
}

QStringList XmppPresenceManager::discoveryFeatures() const {
	return QStringList();
}

void XmppPresenceManager::timeoutHandler() {
	const auto expired = tickTracker("presence", [&](const QString &id) {
		emit taskResend(id);
	}, [&](const QString &id) {
		emit taskTimeout(id);
	});
	_timer->start(requestTickInterval());
	for (const auto &id : expired) {
		clearPresenceTask(id);
	}
}

void XmppPresenceManager::taskDone(QString reqId, XmppResult result, bool clear) {
	QMutexLocker lock(&_tracker.lock());
	const auto task = _tracker.find(reqId);
	if (!task) {
		return;
	}
	if (const auto handler = task->handler) {
		handler->stanzaResult(result, task->presence);
	}
	if (clear) {
		clearPresenceTask(reqId);
	}
}

void XmppPresenceManager::clearPresenceTask(QString reqId) {
	QMutexLocker lock(&_tracker.lock());
	if (_tracker.contains(reqId)) {
		PEXI_LOG_INFO(QStringLiteral("presence task %1 cleared").arg(reqId));
	}
	delete _tracker.take(reqId);
}

void XmppPresenceManager::presenceResend(QString reqId) {
	PEXI_LOG_INFO(QStringLiteral("presence %1 task resend.").arg(reqId));
	QMutexLocker lock(&_tracker.lock());
	if (const auto task = _tracker.find(reqId)) {
		if (!transmit(*task->presence)) {
			PEXI_LOG_INFO(QStringLiteral("presence task %1 resend failed.").arg(reqId));
		}
	}
}

void XmppPresenceManager::presenceTimeout(QString reqId) {
	PEXI_LOG_WARN(QStringLiteral("presence %1 task timeout.").arg(reqId));
	taskDone(reqId, XmppResultTimeout, false);
}

void XmppPresenceManager::presenceFinish(QString reqId) {
	PEXI_LOG_INFO(QStringLiteral("presence %1 recv result.").arg(reqId));
	taskDone(reqId, XmppResultSuccess, true);
}

} // namespace Xmpp
