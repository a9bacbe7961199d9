// Requests and results of the session manager about messages that already exist: the server's
// status of one message, group read status, the files of a conversation kept by the server, the
// clearing of local history before a sequence number and the last activity of a user.

#include "xmppmanager.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/storagepayloads.h"
#include "xmppgroup.h"
#include "xmppiqprotobuf.h"
#include "xmppiqsession.h"
#include "xmppiquser.h"
#include "xmppmessages.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmpprequestframe.h"
#include "xmppserver.h"
#include "xmpputils.h"

#include <QDomDocument>
#include <QSet>

#include <memory>

namespace Xmpp {

void XmppManager::updateMsgStatusFromServer(int status, Message *message) {
	if (!message) {
		return;
	}
	message->setLocalUpdateTime(quint64(QDateTime::currentMSecsSinceEpoch()));
	const auto with = message->with();
	const auto uid = message->uniqueId();
	// Moves the read state on only when that is a step forward.
	const auto advance = [&](Message::ReadStatus state) {
		if (!message->passedReadState(state)) {
			return false;
		}
		message->setReadState(state);
		return true;
	};
	switch (status) {
	case protobuf::Sended:
		message->setState(Message::Success);
		break;
	case protobuf::Received:
		message->setState(Message::Success);
		if (advance(Message::peerReceived)) {
			emit recvReceiptReceived(with, uid);
		}
		break;
	case protobuf::Readed:
		message->setState(Message::Success);
		if (message->src() == self()) {
			if (advance(Message::peerRead)) {
				emit readReceiptReceived(with, uid);
			}
		} else {
			message->setReadState(Message::Read);
			message->setMediaIsRead(true);
		}
		break;
	case protobuf::SomeReaded:
		message->setState(Message::Success);
		if (advance(Message::groupSomeoneRead)) {
			emit groupSomeoneReadReceiptReceived(with, uid);
		}
		break;
	case protobuf::AllReaded:
		message->setState(Message::Success);
		if (advance(Message::groupAllRead)) {
			emit groupAllReadReceiptReceived(with, uid);
		}
		break;
	case protobuf::Destroyed:
		message->setState(Message::Success);
		message->setReadState(Message::peerDestroyed);
		emit burnReceiptReceived(with, QStringList{ uid });
		break;
	case protobuf::SomeDestroyed:
		message->setState(Message::Success);
		if (advance(Message::groupSomeoneBurnt)) {
			emit groupSomeoneBurntReceiptReceived(with, uid);
		}
		break;
	case protobuf::AllDestroyed:
		message->setState(Message::Success);
		message->setReadState(Message::groupAllBurnt);
		emit groupAllBurntReceiptReceived(with, uid);
		break;
	case protobuf::Deleted:
		emit remoteDestroyReceived(with, QStringList{ uid });
		break;
	default:
		break;
	}
}

void XmppManager::clearPeerMsgsBeforeSeqno(const PeerName &peerName, SeqNo seqNo) {
	if (!peerData()->peer(peerName)) {
		PEXI_LOG_ERROR(QStringLiteral("no any valid peer named, src messages to be removed"));
		return;
	}
	const auto anchor = messageData()->messageBySeqNo(peerName, seqNo);
	if (!anchor) {
		return;
	}
	QStringList ids;
	auto id = messageData()->storedPrev(anchor->uniqueId());
	while (!id.isEmpty()) {
		PEXI_LOG_INFO(QStringLiteral("clearPeerMsgsBeforeSeqno %1, %2 messages to be removed").arg(seqNo).arg(id));
		// A chain that loops back ends the walk.
		if (ids.contains(id)) {
			PEXI_LOG_INFO(QStringLiteral("clearPeerMsgsBeforeSeqno %1, already had  %2").arg(seqNo).arg(id));
			break;
		}
		ids.append(id);
		id = messageData()->storedPrev(id);
	}
	if (ids.isEmpty()) {
		return;
	}
	emit deleteLocalMsgReceived(peerName, ids);
	for (const auto &removed : qAsConst(ids)) {
		messageData()->removeMessage(peerName, removed);
	}
}

void XmppManager::onGroupMessageStatusFetched(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<GroupMessageStatusIq*>(stanza);
	if (!iq) {
		return;
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_WARN(QStringLiteral("group histories fetched %1 failed(%2)").arg(iq->id()).arg(int(result)));
		return;
	}
	const auto message = messageData()->message(iq->messageId());
	const auto burnType = message ? int(message->burnType()) : 0;
	const auto group = peerData()->group(iq->group());
	if (!group) {
		return;
	}
	const auto members = group->members();
	const auto inGroup = [&](const QStringList &names) {
		QStringList kept;
		for (const auto &name : names) {
			if (members.contains(name)) {
				kept.append(name);
			}
		}
		return kept;
	};
	emit groupMessageStatusFetched(iq->id(), iq->group(), burnType, inGroup(iq->unreadMembers()),
		inGroup(iq->readMembers()));
}

bool XmppManager::querySessionFiles(const PeerName &peer, int contentType, quint64 index, quint64 length,
		const QString &filter) {
	if (!connectedFor("session file query failed! xmpp disconnect")) {
		return false;
	}
	if (isUserId(peer)) {
		const auto iq = new PublicPeerQuery();
		const auto element = QStringLiteral("messagemanagement");
		iq->setEleName(element);
		iq->setXlns(PublicPeerQuery::xlnsFor(element));
		iq->setKeyword(filter);
		iq->setReq(QString::fromLatin1(protobuf::messageManagementGetRequest(sessionIdOf(peer),
			protobuf::MessageContentType(contentType), index, length, filter)));
		return !handOver(iq, ownedHandler(this, &XmppManager::onQuerySingleSessionFile), 60, 3).isEmpty();
	}
	const auto iq = new CloudFileQuery(peer, filter);
	iq->setEleName(CloudFileQuery::eleName());
	iq->setXlns(CloudFileQuery::xlns());
	iq->setReq(QString::fromLatin1(protobuf::capacityManagementGetRequest(peer, index, length, filter,
		protobuf::SortByTimeDesc)));
	return !handOver(iq, ownedHandler(this, &XmppManager::onQueryGroupSessionFile), 60, 3).isEmpty();
}

namespace {

// Turns the message stanzas of a session file reply into messages for the overview. Messages new to
// the store are kept in its table for display only: they are not saved, so that the real delivery
// of such a message is not taken for a duplicate later.
template <typename Response>
void readSessionFiles(XmppResult result, ProtoBufBaseIQ *iq, const QString &filter,
		const std::function<void(QVector<Message*>*, qulonglong, QString)> &emitResult) {
	if (result != XmppResultSuccess) {
		PEXI_LOG_WARN(QStringLiteral("session file query Result failed"));
		return;
	}
	if (!iq) {
		PEXI_LOG_ERROR(QStringLiteral("session file query Result failed !resultIq"));
		return;
	}
	Response response;
	protobuf::parsePayloadText(iq->result().toLatin1(), response);
	if (!protobuf::hasReplyCode(response)) {
		PEXI_LOG_ERROR(QStringLiteral("session file query Result failed !res.has_result()"));
		return;
	}
	if (response.result().return_code() != 0) {
		PEXI_LOG_ERROR(QStringLiteral("session file query Result failed. result:%1")
			.arg(response.result().return_code()));
		return;
	}
	const qulonglong total = response.has_totalcount() ? response.totalcount() : 0;
	QVector<Message*> messages;
	const auto me = self();
	for (const auto &content : response.msgcontent()) {
		QDomDocument document;
		if (!document.setContent(QString::fromStdString(content), true)) {
			continue;
		}
		ChatMessage chat;
		chat.parse(document.documentElement());
		const auto uid = chat.uniqueId();
		auto message = messageData()->message(uid);
		if (!message) {
			if (uid.isEmpty()) {
				continue;
			}
			message = new Message(uid);
			message->setSaving(false);
			message->parse(&chat);
			if (isCustomerService(message->src())) {
				message->setSrc(customerServerName());
				message->setWith(customerServerName());
			}
			if (message->src() == me) {
				message->setDir(Message::Send);
				message->setState(Message::Success);
			}
		}
		if (message->with().isEmpty()) {
			message->setWith(message->src());
		}
		messageData()->cacheMessage(message->with(), message);
		messages.append(message);
	}
	emitResult(&messages, total, filter);
}

} // namespace

void XmppManager::onQuerySingleSessionFile(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<PublicPeerQuery*>(stanza);
	readSessionFiles<protobuf::MessageManagementGetResponse>(result, iq, iq ? iq->keyword() : QString(),
		[this](QVector<Message*> *messages, qulonglong total, QString filter) {
			emit sessionFileQueryReceived(messages, total, filter);
		});
}

void XmppManager::onQueryGroupSessionFile(XmppResult result, XcStanza *stanza) {
	const auto iq = dynamic_cast<CloudFileQuery*>(stanza);
	readSessionFiles<protobuf::CapacityManagementGetResponse>(result, iq, iq ? iq->filter() : QString(),
		[this](QVector<Message*> *messages, qulonglong total, QString filter) {
			emit sessionFileQueryReceived(messages, total, filter);
		});
}

bool XmppManager::queryLastActivity(const PeerName &user) {
	if (!connectedFor("query last activity failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(new LastActivityIq(user + QLatin1Char('@') + server()->xmppDomain),
		ownedHandler(this, &XmppManager::onLastActivityResult), 10, 6).isEmpty();
}

void XmppManager::onLastActivityResult(XmppResult, XcStanza*) {
}

} // namespace Xmpp
