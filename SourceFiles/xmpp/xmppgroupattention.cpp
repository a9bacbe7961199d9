// Group attention and top messages: pages of a group's attention messages, filed in the message
// store's attention chain; marking a message for attention and confirming top messages as read,
// which change the local messages only when the group's room pushes the change back; and the
// unconfirmed top messages, handed to the keeper of the group's top messages as they came.

#include "xmppgroupattention.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/syncpayloads.h"
#include "xmppcore/XcStreamParser.h"
#include "xmppiqprotobuf.h"
#include "xmppmessages.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmpprequestframe.h"

#include <QDomDocument>

#include <memory>

namespace Xmpp {
namespace {

// Asked for by a page size: the server counts back from the sequence number.
qint64 pageLength(int count) {
	return -qint64(count);
}

// A sequence number of the two page requests, widened with its sign.
quint64 pageStart(SeqNo seqNo) {
	return quint64(seqNo);
}

} // namespace

QString XmppGroupAttention::getGroupAttentionMsgs(const PeerName &group, quint64 seqNo, int count) {
	if (!connectedFor(nullptr) || self().isEmpty() || group.isEmpty()) {
		return QString();
	}
	const auto iq = protobufIq(new GroupAttentionMsgsGetIQ(group, count),
		protobuf::groupAttentionMessageGetRequest(sessionIdOf(group), seqNo, pageLength(count)));
	return handOverBuilt(iq, replyTo(this, &XmppGroupAttention::onGetGroupAttentionMsgsResult), 60, 3);
}

void XmppGroupAttention::onGetGroupAttentionMsgsResult(XmppResult result, GroupAttentionMsgsGetIQ *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("group attention msgs get Result failed !resultIq"));
		return;
	}
	protobuf::GroupAttentionMessageGetResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "group attention msgs get Result failed",
		"group attention msgs get Result failed", nullptr, nullptr });
	if (!outcome.ok()) {
		if (outcome.code > 0) {
			PEXI_LOG_WARN(QStringLiteral("group attention msgs get Result failed. result:%1").arg(outcome.code));
		} else if (result == XmppResultSuccess) {
			PEXI_LOG_WARN(QStringLiteral("group attention msgs get Result failed !res.has_result()"));
		}
		emit events().getGroupAttentionMsgsFailed(iq->id(), outcome.code, outcome.info);
		return;
	}
	const auto me = self();
	QStringList ids;
	for (const auto &entry : response.msgs()) {
		QDomDocument document;
		if (!readDomDocument(document, QString::fromStdString(entry.content()))) {
			continue;
		}
		ChatMessage chat;
		chat.parse(document.documentElement());
		const auto uid = chat.uniqueId();
		if (uid.isEmpty()) {
			continue;
		}
		if (!messageData()->message(uid)) {
			// Built unsaved and stored only once the store will hold it: a message of no
			// conversation of ours is dropped, not left behind in the database.
			auto message = std::make_unique<Message>(uid);
			message->setSaving(false);
			message->parse(&chat);
			if (message->src() == me) {
				message->setDir(Message::Send);
				message->setState(Message::Success);
			}
			if (!peerData()->peer(message->with()) || !peerData()->isValidMessage(message.get())) {
				continue;
			}
			message->setSaving(true);
			message->save();
			// The save keeps the properties only: the group's number index is what pushes of
			// marks and confirmations find the message by.
			message->setSeqNo(message->seqNo());
			const auto with = message->with();
			messageData()->addAttentionMessage(with, message.release());
		}
		ids.append(uid);
	}
	// A short page is the last one; entries that were skipped still count.
	const auto allDownloaded = response.msgs_size() < iq->count();
	emit events().getGroupAttentionMsgsReceived(iq->id(), iq->group(), ids, allDownloaded);
}

QString XmppGroupAttention::setGroupAttentionMsgs(const PeerName &group, quint64 seqNo, bool mark) {
	if (!connectedFor(nullptr) || self().isEmpty() || group.isEmpty()) {
		return QString();
	}
	const auto iq = protobufIq(new GroupAttentionMsgSetIQ(group, seqNo, mark),
		protobuf::attentionMessageManagementRequest(sessionIdOf(group), { seqNo }, !mark));
	return handOverBuilt(iq, replyTo(this, &XmppGroupAttention::onSetGroupAttentionMsgsResult), 30, 3);
}

void XmppGroupAttention::onSetGroupAttentionMsgsResult(XmppResult result, GroupAttentionMsgSetIQ *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("group attention msg set Result failed !resultIq"));
		return;
	}
	protobuf::AttentionMessageManagementResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 group attention msg set failed(%2)",
		"%1 group attention msg set failed timeout(%2)", "group attention msg set failed !res.has_result()",
		"group attention msg set failed." });
	emit events().setGroupAttentionMsgsResult(iq->id(), outcome.code, outcome.info);
}

QString XmppGroupAttention::confirmGroupTopMsgs(const PeerName &group, const QList<quint64> &seqNos) {
	if (!connectedFor(nullptr) || self().isEmpty() || group.isEmpty()) {
		return QString();
	}
	const auto iq = protobufIq(new GroupTopMsgConfirmIQ(group),
		protobuf::groupTopMessageConfirmRequest(sessionIdOf(group), seqNos));
	return handOverBuilt(iq, replyTo(this, &XmppGroupAttention::onConfirmGroupTopMsgsResult), 30, 3);
}

void XmppGroupAttention::onConfirmGroupTopMsgsResult(XmppResult result, GroupTopMsgConfirmIQ *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("group top msgs confirm Result failed !resultIq"));
		return;
	}
	protobuf::GroupTopMessageConfirmResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "%1 group top msgs confirm failed(%2)",
		"%1 group top msgs confirm failed timeout(%2)", "group top msgs confirm failed !res.has_result()",
		"group top msgs confirm failed." });
	emit events().confirmGroupTopMsgsResult(iq->id(), outcome.code, outcome.info);
}

QString XmppGroupAttention::getGroupTopMsgs(const PeerName &group, SeqNo seqNo, int count) {
	if (!connectedFor(nullptr) || self().isEmpty() || group.isEmpty()) {
		return QString();
	}
	const auto iq = protobufIq(new GroupTopMsgsGetIQ(group, count),
		protobuf::groupUnconfirmedTopMessageGetRequest(sessionIdOf(group), pageStart(seqNo), pageLength(count)));
	return handOverBuilt(iq, replyTo(this, &XmppGroupAttention::onGetGroupTopMsgsResult), 60, 3);
}

void XmppGroupAttention::onGetGroupTopMsgsResult(XmppResult result, GroupTopMsgsGetIQ *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("group top msgs get Result failed !resultIq"));
		return;
	}
	// Read here only to tell a refusal from an answer; the keeper reads the answer itself.
	protobuf::GroupUnconfirmedTopMessageGetResponse response;
	const auto outcome = readProtobufReply(result, iq, response, { "group top msgs get Result failed",
		"group top msgs get Result failed", nullptr, nullptr });
	if (!outcome.ok()) {
		if (outcome.code > 0) {
			PEXI_LOG_WARN(QStringLiteral("group top msgs get Result failed. result:%1").arg(outcome.code));
		} else if (result == XmppResultSuccess) {
			PEXI_LOG_WARN(QStringLiteral("group top msgs get Result failed !res.has_result()"));
		}
		emit events().getGroupTopMsgsFailed(iq->id(), outcome.code, outcome.info);
		return;
	}
	emit events().getGroupTopMsgsReceived(iq->id(), iq->result().toLocal8Bit());
}

void XmppGroupAttention::onGroupAttentionMsgsSet(QString peer, QList<quint64> seqNos, bool set) {
	if (peer.isEmpty() || seqNos.isEmpty()) {
		return;
	}
	for (const auto seqNo : qAsConst(seqNos)) {
		const auto message = messageData()->messageBySeqNo(peer, qint64(seqNo));
		if (!message) {
			continue;
		}
		const auto uid = message->uniqueId();
		if (set) {
			messageData()->setAttention(uid);
		} else {
			messageData()->unsetAttention(uid);
		}
		emit events().msgAttentionChanged(message->with(), uid);
	}
}

void XmppGroupAttention::onGroupTopMsgsConfrim(QString peer, QList<quint64> seqNos) {
	if (peer.isEmpty() || seqNos.isEmpty()) {
		return;
	}
	auto found = false;
	for (const auto seqNo : qAsConst(seqNos)) {
		if (const auto message = messageData()->messageBySeqNo(peer, qint64(seqNo))) {
			message->setTopIsRead(true);
			found = true;
		}
	}
	if (found) {
		emit events().groupTopConfirmed(peer);
	}
}

XmppGroupAttention::XmppGroupAttention(XmppSessionEvents &events, RequestFrame &frame) : XmppSessionPart(events, frame) {
}

} // namespace Xmpp
