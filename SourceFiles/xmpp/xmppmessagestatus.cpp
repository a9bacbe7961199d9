// Requests and results of the session manager about messages that already exist: the server's
// status of one message, group read status, the files of a conversation kept by the server, the
// clearing of local history before a sequence number and the last activity of a user.

#include "xmppmessagestatus.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/storagepayloads.h"
#include "xmppcore/XcStreamParser.h"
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

// Turns server reports about known messages into state changes and signals, and sends queries
// whose answers come back through reply handlers. A query method returns the request id, or an
// empty string when nothing was sent, and its handler emits a signal carrying the same id. File
// pages share one path: readFilePage checks the reply, displayMessagesOf turns the stanzas into
// messages, and a received or failed signal ends the request. Clearing a chat closes the number
// range first, then walks the stored chain backwards and removes what it collected.
void XmppMessageStatus::updateMsgStatusFromServer(int status, Message *message) {
	if (!message) {
		return;
	}
	// Stamped before the status is looked at, so a status that matches no case below still renews
	// the time.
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
		// The server has the message but no device has answered for it yet, so the read state
		// stays as it is and nothing is emitted.
		message->setState(Message::Success);
		break;
	case protobuf::Received:
		message->setState(Message::Success);
		// The signal hangs on the step forward: a late Received for a message already past that
		// state changes nothing and stays silent.
		if (advance(Message::peerReceived)) {
			emit events().recvReceiptReceived(with, uid);
		}
		break;
	case protobuf::Readed:
		message->setState(Message::Success);
		// The same status means two things. For a message this account sent, the peer has read it;
		// for one it received, the account itself has read it, so the message becomes Read with
		// its media and no receipt signal is due.
		if (message->src() == self()) {
			if (advance(Message::peerRead)) {
				emit events().readReceiptReceived(with, uid);
			}
		} else {
			message->setReadState(Message::Read);
			message->setMediaIsRead(true);
		}
		break;
	case protobuf::SomeReaded:
		message->setState(Message::Success);
		if (advance(Message::groupSomeoneRead)) {
			emit events().groupSomeoneReadReceiptReceived(with, uid);
		}
		break;
	case protobuf::AllReaded:
		message->setState(Message::Success);
		if (advance(Message::groupAllRead)) {
			emit events().groupAllReadReceiptReceived(with, uid);
		}
		break;
	case protobuf::Destroyed:
		message->setState(Message::Success);
		// Set without the forward check, unlike the read states above, and the signal goes out on
		// each such report.
		message->setReadState(Message::peerDestroyed);
		emit events().burnReceiptReceived(with, QStringList{ uid });
		break;
	case protobuf::SomeDestroyed:
		message->setState(Message::Success);
		if (advance(Message::groupSomeoneBurnt)) {
			emit events().groupSomeoneBurntReceiptReceived(with, uid);
		}
		break;
	case protobuf::AllDestroyed:
		message->setState(Message::Success);
		message->setReadState(Message::groupAllBurnt);
		emit events().groupAllBurntReceiptReceived(with, uid);
		break;
	case protobuf::Deleted:
		// The message object is not changed here; the signal leaves the removal to its receivers.
		emit events().remoteDestroyReceived(with, QStringList{ uid });
		break;
	default:
		break;
	}
}

QString cloudWelcomeId() {
	return QStringLiteral("cloud-welcome");
}

// Only the account's chat with itself can hold this text, so any other peer gives false whatever
// the message looks like.
bool isCloudWelcome(const PeerName &peer, const Message *message) {
	if (!message || peer != self()) {
		return false;
	}
	return message->uniqueId() == cloudWelcomeId()
		|| (message->seqNo() <= 0 && message->dir() == Message::Recv && message->type() == Message::Text);
}

// With seqNo 50 this gives up numbers 1 to 49 and leaves message 50 in place.
void XmppMessageStatus::clearPeerMsgsBeforeSeqno(const PeerName &peerName, SeqNo seqNo) {
	clearPeerMsgs(peerName, seqNo, false);
}

// With seqNo 50 this gives up numbers 1 to 50 and removes message 50 as well.
void XmppMessageStatus::clearPeerMsgsUpToSeqno(const PeerName &peerName, SeqNo seqNo) {
	clearPeerMsgs(peerName, seqNo, true);
}

void XmppMessageStatus::clearPeerMsgs(const PeerName &peerName, SeqNo seqNo, bool withAnchor) {
	if (!peerData()->peer(peerName)) {
		PEXI_LOG_ERROR(QStringLiteral("no any valid peer named, src messages to be removed"));
		return;
	}
	// Numbers the chat gives up here are not pulled again.
	messageData()->closeRange(peerName, 1, withAnchor ? seqNo : seqNo - 1);
	// The range is already closed at this point, so the server's older messages stay away even
	// when no local message carries this number and there is no chain to walk.
	const auto anchor = messageData()->messageBySeqNo(peerName, seqNo);
	if (!anchor) {
		return;
	}
	QStringList ids;
	QSet<QString> seen;
	if (withAnchor) {
		ids.append(anchor->uniqueId());
	}
	const auto own = (peerName == self());
	// The walk starts at the message before the anchor and goes from newer to older, so ids
	// collects in that order. With a chain 3, 4, 5 and anchor 5 it takes 4, then 3, with 5 in
	// front of them when the anchor is included.
	auto id = messageData()->storedPrev(anchor->uniqueId());
	while (!id.isEmpty()) {
		PEXI_LOG_INFO(QStringLiteral("clearPeerMsgsBeforeSeqno %1, %2 messages to be removed").arg(seqNo).arg(id));
		// A chain that loops back ends the walk.
		if (seen.contains(id)) {
			PEXI_LOG_INFO(QStringLiteral("clearPeerMsgsBeforeSeqno %1, already had  %2").arg(seqNo).arg(id));
			break;
		}
		// Kept messages are noted here too, so a loop that runs through one of them is still
		// detected.
		seen.insert(id);
		// Only an unnumbered message of the own chat is loaded to be looked at.
		const auto kept = own && messageData()->storedSeqNo(id) <= 0
			&& isCloudWelcome(peerName, messageData()->message(id));
		if (!kept) {
			ids.append(id);
		}
		// A kept message does not end the walk: the messages before it are still collected.
		// Nothing is removed until the walk is over, because each step needs the stored link of
		// the message it stands on.
		id = messageData()->storedPrev(id);
	}
	if (ids.isEmpty()) {
		return;
	}
	// Emitted before the removal, so directly connected receivers can still look the messages up
	// by id.
	emit events().deleteLocalMsgReceived(peerName, ids);
	for (const auto &removed : qAsConst(ids)) {
		messageData()->removeMessage(peerName, removed);
	}
}

// Needs a connection, an account and both ids; otherwise nothing is sent and the returned id is
// empty.
QString XmppMessageStatus::fetchGroupMessageStatus(const QString &group, const QString &messageId) {
	if (xmppConnectState() != 2 || self().isEmpty() || group.isEmpty() || messageId.isEmpty()) {
		return QString();
	}
	const auto iq = new GroupMessageStatusIq(group, messageId);
	return sendIqForId(iq, replyTo(this, &XmppMessageStatus::onGroupMessageStatusFetched), 10, 1);
}

void XmppMessageStatus::onGroupMessageStatusFetched(XmppResult result, GroupMessageStatusIq *iq) {
	if (!iq) {
		return;
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_WARN(QStringLiteral("group histories fetched %1 failed(%2)").arg(iq->id()).arg(int(result)));
		return;
	}
	const auto message = messageData()->message(iq->messageId());
	// A message that is not in the store is reported with burn type 0; the member lists are still
	// delivered.
	const auto burnType = message ? int(message->burnType()) : 0;
	const auto group = peerData()->group(iq->group());
	if (!group) {
		return;
	}
	const auto members = group->members();
	// Keeps the names that are in the group's current member list, in the server's order. If the
	// server names a, b and c and b has left the group, the result is a and c.
	const auto inGroup = [&](const QStringList &names) {
		QStringList kept;
		for (const auto &name : names) {
			if (members.contains(name)) {
				kept.append(name);
			}
		}
		return kept;
	};
	emit events().groupMessageStatusFetched(iq->id(), iq->group(), burnType, inGroup(iq->unreadMembers()),
		inGroup(iq->readMembers()));
}

// A user's files and a group's files come from different server requests. Only the user request
// carries the content type and the filter; both kinds keep the filter in the request object so the
// answer can be labelled with it.
QString XmppMessageStatus::querySessionFiles(const PeerName &peer, int contentType, quint64 index, quint64 length,
		const QString &filter) {
	if (!connectedFor("session file query failed! xmpp disconnect")) {
		return QString();
	}
	if (isUserId(peer)) {
		const auto iq = new PublicPeerQuery();
		const auto element = QStringLiteral("messagemanagement");
		iq->setEleName(element);
		iq->setXlns(PublicPeerQuery::xlnsFor(element));
		iq->setKeyword(filter);
		// The payload travels as Latin-1 text, and readFilePage turns the reply back with
		// toLatin1, so both ends of this conversion must change together.
		iq->setReq(QString::fromLatin1(protobuf::messageManagementGetRequest(sessionIdOf(peer),
			protobuf::MessageContentType(contentType), index, length, filter)));
		return handOver(iq, replyTo(this, &XmppMessageStatus::onQuerySingleSessionFile), 60, 3);
	}
	// A group's files are asked for without the filter: the kept one only labels the answer.
	const auto iq = new CloudFileQuery(peer, filter);
	iq->setEleName(CloudFileQuery::eleName());
	iq->setXlns(CloudFileQuery::xlns());
	iq->setReq(QString::fromLatin1(protobuf::capacityManagementGetRequest(peer, index, length, protobuf::SortByTimeDesc)));
	return handOver(iq, replyTo(this, &XmppMessageStatus::onQueryGroupSessionFile), 60, 3);
}

// Gives the messages for a page of stanzas, taking the stored object where one exists so that its
// local state is kept. Stanzas that cannot be read or that carry no id are skipped, so the result
// can be shorter than the input.
QVector<Message*> displayMessagesOf(const QStringList &contents) {
	QVector<Message*> messages;
	const auto me = self();
	for (const auto &content : contents) {
		QDomDocument document;
		if (!readDomDocument(document, content)) {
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
			// Switched off before parse and the setters below, so that it already holds while they
			// fill the message in.
			message->setSaving(false);
			message->parse(&chat);
			// Every customer service sender is folded into one shared name, so these messages land
			// in a single chat.
			if (isCustomerService(message->src())) {
				message->setSrc(customerServerName());
				message->setWith(customerServerName());
			}
			// The server returned this message, so one sent by this account counts as sent
			// successfully.
			if (message->src() == me) {
				message->setDir(Message::Send);
				message->setState(Message::Success);
			}
		}
		// Must come before the caching below, which files the message under its peer.
		if (message->with().isEmpty()) {
			message->setWith(message->src());
		}
		messageData()->cacheMessage(message->with(), message);
		messages.append(message);
	}
	return messages;
}

namespace {

// Reads a reply with a page of message stanzas. Failures are logged with the query's words ("<what>
// Result failed" and so on), the later ones at the given level; the outcome says which it was.
template <typename Response>
ReplyOutcome readFilePage(XmppResult result, ProtoBufBaseIQ *iq, Response &response, const char *what, int level) {
	const auto log = [&](int lineLevel, const QString &line) {
		PEXI_LOG(lineLevel, 0, QString(), QString::fromLatin1(what) + line);
	};
	if (result != XmppResultSuccess) {
		log(30, QStringLiteral(" Result failed"));
		// A timeout gets its own code: it ends as -2, any other transport failure as -1.
		const auto code = (result == XmppResultTimeout) ? -2 : -1;
		return { code, requestErrorText(code) };
	}
	if (!iq) {
		log(level, QStringLiteral(" Result failed !resultIq"));
		return { -1, requestErrorText(-1) };
	}
	// The reply code must be present, not just the payload readable; the check below would
	// otherwise judge a reply that never stated its result.
	if (!protobuf::parsePayloadText(iq->result().toLatin1(), response) || !protobuf::hasReplyCode(response)) {
		log(level, QStringLiteral(" Result failed !res.has_result()"));
		return { -1, requestErrorText(-1) };
	}
	if (response.result().return_code() != 0) {
		log(level, QStringLiteral(" Result failed. result:%1").arg(response.result().return_code()));
		// From here the code and the text are the server's own, not the local -1 and -2.
		return { int(response.result().return_code()), protobuf::replyDescription(response) };
	}
	return {};
}

// Every page ends in one signal with its request id, so that a list never waits for good.
template <typename Response>
void readSessionFiles(XmppSessionEvents *events, XmppResult result, ProtoBufBaseIQ *iq, const QString &filter) {
	Response response;
	const auto outcome = readFilePage(result, iq, response, "session file query", 40);
	// Tested after readFilePage so that the failure is logged, but without a request there is no
	// id to report it under.
	if (!iq) {
		return;
	}
	if (!outcome.ok()) {
		emit events->sessionFileQueryFailed(iq->id(), outcome.code, outcome.info);
		return;
	}
	// A missing count is passed on as 0, even when the page itself holds messages.
	const qulonglong total = response.has_totalcount() ? response.totalcount() : 0;
	emit events->sessionFileQueryReceived(guardedRecords(displayMessagesOf(textsOf(response.msgcontent()))), total,
		filter, iq->id());
}

} // namespace

// The template argument picks the reply type; the request is tested for null here because its
// keyword is read before the shared code runs.
void XmppMessageStatus::onQuerySingleSessionFile(XmppResult result, PublicPeerQuery *iq) {
	readSessionFiles<protobuf::MessageManagementGetResponse>(&events(), result, iq, iq ? iq->keyword() : QString());
}

void XmppMessageStatus::onQueryGroupSessionFile(XmppResult result, CloudFileQuery *iq) {
	readSessionFiles<protobuf::CapacityManagementGetResponse>(&events(), result, iq, iq ? iq->filter() : QString());
}

// Asks for the largest files first and uses the same request for users and groups, where
// querySessionFiles splits them.
QString XmppMessageStatus::querySingleFile(const PeerName &peer, quint64 index, quint64 len, const QString &filter) {
	if (!connectedFor("cloud file query failed! xmpp disconnect")) {
		return QString();
	}
	// The kept filter labels the answer; the server is not asked to apply it.
	const auto iq = protobufIq(new CloudFileQuery(peer, filter),
		protobuf::capacityManagementGetRequest(peer, index, len, protobuf::SortBySizeDesc));
	return handOverBuilt(iq, replyTo(this, &XmppMessageStatus::onQuerySingleFileResult), 60, 3);
}

void XmppMessageStatus::onQuerySingleFileResult(XmppResult result, CloudFileQuery *iq) {
	protobuf::CapacityManagementGetResponse response;
	const auto outcome = readFilePage(result, iq, response, "cloud file query", 30);
	if (!iq) {
		return;
	}
	if (!outcome.ok()) {
		emit events().singleFileQueryFailed(iq->id(), outcome.code, outcome.info);
		return;
	}
	const qulonglong total = response.has_totalcount() ? response.totalcount() : 0;
	emit events().singleFileQueryReceived(guardedRecords(displayMessagesOf(textsOf(response.msgcontent()))), total, iq->filter(),
		iq->id());
}

// True means the request was handed over, not that it was answered: no reply handler is attached,
// so this class does not see the outcome.
bool XmppMessageStatus::queryLastActivity(const PeerName &user) {
	if (!connectedFor("query last activity failed! xmpp disconnect")) {
		return false;
	}
	return !handOver(new LastActivityIq(user + QLatin1Char('@') + server()->xmppDomain),
		XmppResultHandlerPtr(), 10, 6).isEmpty();
}

XmppMessageStatus::XmppMessageStatus(XmppSessionEvents &events, RequestFrame &frame) : XmppSessionPart(events, frame) {
}

} // namespace Xmpp
