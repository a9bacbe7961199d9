// The catch-up after every login: the roster's and the bots' steps of the chain, then the changed
// sessions; the messages of a session, its open stretches, older history, message statuses; and the
// deletion and unread clearing of sessions, in both directions.

#include "xmppfetch.h"

#include "xmppcloudstorage.h"
#include "xmppconnectstate.h"
#include "xmppkeybundles.h"
#include "xmppmessagestatus.h"
#include "xmpprequestframe.h"
#include "xmppsessionhost.h"
#include "xmppcore/XcClient.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/types.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "protobuf/syncpayloads.h"
#include "smkeysstore.h"
#include "storage/localdb.h"
#include "xmppbot.h"
#include "xmppcore/XcRosterManager.h"
#include "xmppcore/XcStreamParser.h"
#include "xmppctrlmessages.h"
#include "xmppdeployment.h"
#include "xmpphost.h"
#include "xmppiqgroup.h"
#include "xmppiqprotobuf.h"
#include "xmppiqsession.h"
#include "xmppiquser.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppslices.h"
#include "xmppusersettings.h"
#include "xmpputils.h"

#include <QDateTime>
#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace Xmpp {
namespace {

// Request ticks (seconds) before a failed pull of a chat's open stretches is tried again, by the
// chat's failures in a row on the connection; the last wait repeats. The hole stays missing until
// a pull is answered, so the tries never stop while the connection lasts, but slow down.
constexpr int kOpenPullWaits[] = { 30, 120, 600 };
// A pull refused for its answer's size is asked again in as many pages, each smaller.
constexpr qint64 kTooLargePieces = 20;

// A message's stanza read from its XML text into a tree, on a worker: the reading of a long
// text's stanza is what held the window. Only the XML is read there; the stanza's meaning (its
// keys, the signed-in user, the stores) is taken on the window's thread. Unread when the text is
// not well-formed XML.
struct ReadMessage {
	bool read = false;
	QString id;
	QDomDocument document;
};

ReadMessage readMessageXml(const std::string &xml) {
	ReadMessage result;
	if (xml.empty()) {
		return result;
	}
	if (!readDomDocument(result.document, QByteArray::fromRawData(xml.data(), int(xml.size())))) {
		result.document = QDomDocument();
		return result;
	}
	result.read = true;
	result.id = result.document.documentElement().attribute(QStringLiteral("id"));
	return result;
}

// The message of a stanza read so: the stored one, else a temporary one parsed from the stanza
// (saving as asked). Null when the text was not well-formed XML.
struct ParsedMessage {
	Message *message = nullptr;
	std::unique_ptr<Message> temporary;
};

ParsedMessage messageFromRead(const ReadMessage &read, bool saving) {
	ParsedMessage result;
	if (!read.read) {
		return result;
	}
	if (const auto stored = messageData()->message(read.id)) {
		result.message = stored;
		return result;
	}
	ChatMessage chat;
	chat.parse(read.document.documentElement());
	auto message = std::make_unique<Message>(chat.uniqueId());
	message->setSaving(saving);
	message->parse(&chat);
	if (message->src() == self()) {
		message->setDir(Message::Send);
		message->setState(Message::Success);
	}
	result.message = message.get();
	if (saving) {
		messageData()->cacheMessage(message->with(), message.get());
		message.release();
	} else {
		result.temporary = std::move(message);
	}
	return result;
}

// The number of a chat's last message as the server lists it, 0 when it has none.
qint64 lastSeqNoOf(const ReadMessage &read) {
	if (!read.read) {
		return 0;
	}
	if (const auto stored = messageData()->message(read.id)) {
		return qMax<qint64>(stored->seqNo(), 0);
	}
	// Only its number: parsing the whole message copied a long text out of its tree and freed it
	// again, on the window's thread (a last text of 380 MB held it 0.6 s).
	auto ok = false;
	const auto number = ChatMessage::propertyOf(read.document.documentElement(), kMsgPropSeqNo).toLongLong(&ok, 10);
	return (ok && number > 0) ? number : 0;
}

qint64 localSeqNo(Peer *peer) {
	if (!peer || peer->lastMessage().isEmpty()) {
		return 0;
	}
	const auto found = messageData()->nearestMessageWithSeqNo(peer->lastMessage(), true);
	return found ? found->seqNo() : 0;
}

// 1, except 0 when last - first + 1 is exactly 0 (as unsigned 64-bit numbers).
qint64 oneUnlessBefore(quint64 last, quint64 first) {
	return (last - first + 1) == 0 ? 0 : 1;
}

// How many of a chat's newest messages are asked for again after a repair.
constexpr qint64 kFetchAgain = 200;

// A gap of a chat up to this many messages is pulled in one request; the open stretches below a
// stored message are pulled this many at a time.
constexpr qint64 kPulledAtOnce = 1000;
// How often a clear that waits for the databases to write again looks whether they do.
constexpr int kClearWritesPollMs = 500;

// The pull length from the server's newest message of a chat the client holds no number for: the
// newest alone for a chat new here. A chat whose newest stored message was lost (a log cut at its
// end) has no number left to pull a gap from, so its newest messages come again.
qint64 newestPullLength(const Peer *peer, quint64 last, quint64 first) {
	const auto one = oneUnlessBefore(last, first);
	const auto &newest = peer->lastMessage();
	if (one == 0 || newest.isEmpty() || messageData()->message(newest)) {
		return -one;
	}
	const auto from = qMax<quint64>(1, first);
	return -(last < from ? 1 : qint64(qMin<quint64>(last - from + 1, kFetchAgain)));
}


QString text(const char *key) {
	return uiText(QLatin1String(key));
}

// A pull asked for before the peer's keys are here waits for them, and they are asked for.
bool deferUntilKeys(XmppKeyBundles &keys, const QString &peer, int kind, const QString &sessionId, qint64 first,
		qint64 second) {
	auto request = new DeferredRequest();
	request->kind = kind;
	request->sessionId = sessionId;
	request->first = first;
	request->second = second;
	keys.deferUntilPeerKeys(request);
	keys.queryPeerE2EKeys(peer);
	return true;
}

} // namespace

// The bot sync's answer, a slice at a time: the records of the added and updated bots, each slice
// in one write; then the added bots listed as subscribed, a slice at a time, and the dropped ones
// taken off, the list written once (sealed on a worker: a hundred thousand ids held the window a
// tenth of a second); then each told, and the end of the sync. Bot by bot, the whole list was
// rebuilt, serialised and written for every bot added: a hundred thousand held the window for minutes.
class BotSyncApply {
public:
	// Made on a worker thread: nothing of the session is read here.
	BotSyncApply(QPointer<XmppFetch> manager, QString id, protobuf::AllBotsInfoSyncResponse response)
	: _manager(std::move(manager))
	, _id(std::move(id))
	, _response(std::move(response)) {
	}

	bool apply(const Slice &slice) {
		if (!_manager) {
			return true;
		}
		if (!_started) {
			_started = true;
			_self = self();
			if (!_response.has_result()) {
				PEXI_LOG_ERROR(QStringLiteral(" fetch all bot failed !res.has_result()"));
				emit _manager->events().fetchAllBotInfoResult(_id, -1, text("lng_pexi_error_server_error"));
				return true;
			}
			if (_response.result().return_code() != 0) {
				PEXI_LOG_ERROR(QStringLiteral(" fetch all bot failed."));
				emit _manager->events().fetchAllBotInfoResult(_id, int(_response.result().return_code()),
					QString::fromStdString(_response.result().description()));
				return true;
			}
		} else if (self() != _self) {
			return true; // signed out meanwhile: nothing of it belongs to who is signed in now
		}
		const auto peers = peerData();
		const auto added = _response.addbots_size();
		const auto records = added + _response.updatebots_size();
		if (_index < records) {
			Local::DB::Batch batch;
			do {
				const auto &info = (_index < added) ? _response.addbots(_index) : _response.updatebots(_index - added);
				Bot bot(QString::fromStdString(info.inner_id()));
				bot.setSaving(false);
				bot.parse(info);
				peers->addOrUpdateBot(&bot, true);
				++_index;
			} while (_index < records && !slice.over());
			if (!batch.commit()) {
				PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: storing the synced bots failed"));
			}
			if (_index < records || slice.over()) {
				return false;
			}
		}
		if (_listing < added) {
			// Listed a slice at a time, in memory; the list is written once, below.
			QStringList subscribed;
			do {
				subscribed.append(QString::fromStdString(_response.addbots(_listing).inner_id()));
				++_listing;
			} while (_listing < added && !slice.over());
			_subscribed.append(peers->listSubscribedBots(subscribed));
			if (_listing < added) {
				return false;
			}
		}
		if (!_listed) {
			_listed = true;
			QStringList dropped;
			dropped.reserve(_response.deletebots_size());
			for (const auto &id : _response.deletebots()) {
				dropped.append(QString::fromStdString(id));
			}
			const auto removed = peers->unlistSubscribedBots(dropped);
			if (!_subscribed.isEmpty() || !removed.isEmpty()) {
				peers->saveSubscribedBots(true);
			}
			_dropped = dropped;
			if (slice.over()) {
				return false;
			}
		}
		while (_told < _subscribed.size() + _dropped.size()) {
			if (_told < _subscribed.size()) {
				emit _manager->events().peersSubscribedBotsAdded(_subscribed.at(_told));
			} else {
				emit _manager->events().peersSubscribedBotsRemoved(_dropped.at(_told - _subscribed.size()));
			}
			++_told;
			if (_told < _subscribed.size() + _dropped.size() && slice.over()) {
				return false;
			}
		}
		emit _manager->events().fetchAllBotInfoResult(_id, 0, QString());
		return true;
	}

private:
	QPointer<XmppFetch> _manager;
	const QString _id;
	const protobuf::AllBotsInfoSyncResponse _response;
	bool _started = false;
	QString _self;
	int _index = 0; // of the records stored
	int _listing = 0; // of the added bots listed
	bool _listed = false;
	QStringList _subscribed;
	QStringList _dropped;
	int _told = 0;
};

void endHistoryPull(const PeerName &peer) {
	if (const auto chat = peerData()->peer(peer)) {
		chat->setHistoryPulling(false);
	}
}

XmppFetch::XmppFetch(XmppSessionEvents &events, RequestFrame &frame, XmppSessionHost &host, XmppKeyBundles &keys,
	XmppMessageStatus &status, XmppCloudStorage &cloud)
: XmppSessionPart(events, frame)
, _host(host)
, _keys(keys)
, _status(status)
, _cloud(cloud) {
}

bool XmppFetch::startFetch() {
	const auto connection = frame().client().connectionNumber();
	if (_fetchRunning && _fetchConnection == connection) {
		// The dialog load asks again while the sign-in's own fetch runs: a second chain would
		// fetch and apply the whole changed-chat list twice.
		PEXI_LOG_INFO(QStringLiteral("fetch asked again while one runs: joined"));
		_fetchAskedAgain = true;
		return true;
	}
	_fetchRunning = true;
	_fetchConnection = connection;
	_fetchAskedAgain = false;
	_host.setPexiConnectState(PexiStateFetching);
	PEXI_LOG_INFO(QStringLiteral("start to fetch all datas"));
	fetchRosterAndDepartments();
	return true;
}

bool XmppFetch::fetchRosterAndDepartments() {
	frame().client().rosterManager().requestRoster();
	emit events().departmentsWanted();
	return true;
}

// The local chats' states for the changed-session request, read a slice at a time: fifty thousand
// contacts or a hundred thousand bots took a fifth of a second in one turn. Sent on the connection
// it was started on only: on another one that connection's own fetch asks.
class ChangedSessionsGather {
public:
	ChangedSessionsGather(QPointer<XmppFetch> manager, LocalSessionList list, quint64 connection)
	: _manager(std::move(manager))
	, _list(std::move(list))
	, _connection(connection) {
	}

	bool gather(const Slice &slice) {
		if (!_manager) {
			return true;
		}
		const auto peers = peerData();
		const QStringList *parts[] = { &_list.contacts, &_list.groups, &_list.channels, &_list.bots };
		while (_part < 4) {
			const auto &ids = *parts[_part];
			while (_index < ids.size()) {
				const auto &id = ids.at(_index++);
				add(_part == 0 ? static_cast<const Peer*>(peers->user(id))
					: _part == 1 ? static_cast<const Peer*>(peers->group(id))
					: _part == 2 ? static_cast<const Peer*>(peers->channel(id))
					: static_cast<const Peer*>(peers->bot(id)));
				if (slice.over()) {
					return false;
				}
			}
			++_part;
			_index = 0;
		}
		if (!_list.self.isEmpty()) {
			add(peers->peer(_list.self));
		}
		if (_manager->frame().client().connectionNumber() == _connection) {
			_manager->sendChangedSessionRequest(_sessions);
		}
		return true;
	}

private:
	void add(const Peer *owner) {
		const auto info = messageData()->localSessionInfo(owner);
		if (!info) {
			return;
		}
		protobuf::ChangedSessionItem item;
		item.sessionId = sessionIdOf(info->peer);
		item.firstMessageSeqNo = quint64(qMax(0, info->firstSeqNo));
		item.lastMessageSeqNo = quint64(qMax<qint64>(0, info->lastSeqNo));
		item.unReadCount = quint32(qMax(0, info->unreadCount));
		_sessions.append(item);
	}

	QPointer<XmppFetch> _manager;
	const LocalSessionList _list;
	const quint64 _connection;
	int _part = 0;
	int _index = 0;
	QVector<protobuf::ChangedSessionItem> _sessions;
};

bool XmppFetch::fetchChangedSession() {
	const auto gather = std::make_shared<ChangedSessionsGather>(QPointer<XmppFetch>(this),
		messageData()->localSessionList(), frame().client().connectionNumber());
	replySlices().add([gather](const Slice &slice) {
		return gather->gather(slice);
	});
	return true;
}

bool XmppFetch::sendChangedSessionRequest(const QVector<protobuf::ChangedSessionItem> &sessions) {
	const auto iq = new ChangedMessageSync();
	iq->setEleName(ChangedMessageSync::eleName());
	iq->setXlns(ChangedMessageSync::xlns());
	iq->setReq(QString::fromLatin1(protobuf::changedMessageSyncRequest(sessions, true, true)));
	// Every chat of the account in one answer: about 2 KB each, past a stanza's bound from some
	// ten thousand chats on.
	iq->setLargeAnswer(true);
	if (_fetchRunning && _fetchConnection == frame().client().connectionNumber()) {
		_fetchSessionsId = iq->id();
	}
	return sendIq(iq, replyTo(this, &XmppFetch::onFetchChangedSessionResult), 60, 3);
}

// The changed-session reply, a slice at a time: the added, the updated and the deleted sessions in
// their order, then what follows the whole list (the own chat, online, the group requests). A
// client ended half-way reports at its next sign-in what it held, and the sessions not yet
// applied come again.
class SessionListApply {
public:
	// Made on a worker thread: nothing of the session is read here. The XML of the chats' long
	// last messages is read here too (read on the window's thread, a long text's stanza held it a
	// turn a chat), and their texts let go; the short ones are read as their chats are applied.
	SessionListApply(QPointer<XmppFetch> manager, protobuf::ChangedMessageSyncResponse response,
		QString requestId)
	: _manager(std::move(manager))
	, _response(std::move(response))
	, _requestId(std::move(requestId)) {
		readLast(_response.mutable_addedsessionlist(), _addedLast);
		readLast(_response.mutable_updatedsessionlist(), _updatedLast);
	}

	bool apply(const Slice &slice) {
		if (!_manager) {
			return true;
		}
		if (_step == 0) {
			if (!_response.has_result()) {
				PEXI_LOG_ERROR(QStringLiteral("fetch changed session failed !res.has_result()"));
				_manager->changedSessionsFailed(_requestId);
				return true;
			}
			if (_response.result().return_code() != 0) {
				PEXI_LOG_ERROR(QStringLiteral("fetch changed session failed."));
				_manager->changedSessionsFailed(_requestId);
				return true;
			}
			_self = self();
		} else if (self() != _self) {
			return true; // signed out meanwhile
		}
		if (_step == 0) {
			emit _manager->events().groupTopsReset();
			_step = 1;
		}
		if (_step == 1 && !each(_response.addedsessionlist(), slice, [&](const auto &info, int index) {
				added(info, readShort(info, _addedLast[size_t(index)]));
				_addedLast[size_t(index)] = Last();
			})) {
			return false;
		}
		if (_step == 2 && !each(_response.updatedsessionlist(), slice, [&](const auto &info, int index) {
				updated(info, readShort(info, _updatedLast[size_t(index)]));
				_updatedLast[size_t(index)] = Last();
			})) {
			return false;
		}
		if (_step == 3 && !each(_response.deletedsessionlist(), slice, [&](const auto &info, int) { deleted(info); })) {
			return false;
		}
		_manager->_host.sessionListApplied(_ownSession, _requestId);
		return true;
	}

private:
	// A chat's last message and its group's top message, read with the answer.
	struct Last {
		ReadMessage message;
		ReadMessage top;
		bool hasTop = false;
	};

	// Texts from this size on are read ahead on the worker. Read ahead, the trees of thousands of
	// short ones, made there and freed on the window's thread, slowed every turn of a large
	// sign-in (its longest from 26 to 66-108 ms).
	static constexpr size_t kReadAheadBytes = 64 << 10;

	template <typename List>
	static void readLast(List *list, std::vector<Last> &into) {
		into.resize(size_t(list->size()));
		for (auto i = 0; i != list->size(); ++i) {
			auto &info = *list->Mutable(i);
			auto &last = into[size_t(i)];
			last.hasTop = info.has_lasttopmessage();
			if (info.lastmessage().size() >= kReadAheadBytes) {
				last.message = readMessageXml(info.lastmessage());
				info.clear_lastmessage();
			}
			if (last.hasTop && info.lasttopmessage().size() >= kReadAheadBytes) {
				last.top = readMessageXml(info.lasttopmessage());
				info.clear_lasttopmessage();
			}
		}
	}

	// A chat's messages, the short ones read now (a long one's text is gone, read ahead).
	template <typename Info>
	static const Last &readShort(const Info &info, Last &last) {
		if (!last.message.read && !info.lastmessage().empty()) {
			last.message = readMessageXml(info.lastmessage());
		}
		if (last.hasTop && !last.top.read && !info.lasttopmessage().empty()) {
			last.top = readMessageXml(info.lasttopmessage());
		}
		return last;
	}

	template <typename List, typename Apply>
	bool each(const List &list, const Slice &slice, Apply &&apply) {
		while (_index < list.size()) {
			const auto index = _index++;
			apply(list.Get(index), index);
			if (_index < list.size() && slice.over()) {
				return false;
			}
		}
		++_step;
		_index = 0;
		return true;
	}

	void preloadTop(Peer *peer, const Last &last) {
		if (!last.hasTop) {
			return;
		}
		const auto top = messageFromRead(last.top, true);
		if (top.message && !top.message->topIsRead()) {
			emit _manager->events().groupTopMessageKnown(peer->name(), top.message->uniqueId());
		}
	}

	void added(const protobuf::ChatSessionInfo &info, const Last &read) {
		const auto peer = peerData()->peer(QString::fromStdString(info.peername()));
		if (!peer) {
			return;
		}
		const auto seq = lastSeqNoOf(read.message);
		const auto last = (seq > 0) ? quint64(seq) : quint64(0);
		_manager->requestChatMsg(peer->name(), qint64(last), newestPullLength(peer, last, info.firstmessageseqno()));
		peer->setUnreadNumber(unreadOf(peer, info));
		emit _manager->chatCountedByServer(peer->name(), seq);
		peer->setFirstSeqNo(int(info.firstmessageseqno()));
		if (peer->name() == _self) {
			_ownSession = true;
		}
		preloadTop(peer, read);
	}

	void updated(const protobuf::ChatSessionInfo &info, const Last &read) {
		const auto peer = peerData()->peer(QString::fromStdString(info.peername()));
		if (!peer) {
			return;
		}
		const auto local = localSeqNo(peer);
		const auto serverSeq = qMax<qint64>(0, lastSeqNoOf(read.message));
		const auto newest = [&] {
			_manager->requestChatMsg(peer->name(), serverSeq,
				newestPullLength(peer, quint64(serverSeq), info.firstmessageseqno()));
		};
		if (local == 0 && serverSeq > 0) {
			newest();
		} else if (serverSeq - local > 0 && serverSeq - local <= kPulledAtOnce) {
			_manager->requestChatMsg(peer->name(), serverSeq, local - serverSeq);
		} else if (serverSeq - local > kPulledAtOnce && isUserId(peer->name())) {
			// Each message of a chat with a user owes its sender a delivery receipt, and only what
			// is stored here is receipted: the newest page comes first, and the first of it stored
			// opens the stretch below it, pulled a page at a time, also after a kill (a burst of
			// thousands cut by one got its rest receipted only as it was scrolled back to).
			_manager->requestChatMsg(peer->name(), serverSeq, -kPulledAtOnce);
		} else if (serverSeq - local > kPulledAtOnce) {
			// Too many to pull at once: the chat starts again at its newest message and pages in its
			// history as it is scrolled back. The messages held before the gap go, the last of them
			// too: no message has local + 1, and one kept would have the newest message's arrival
			// pull the whole gap after all.
			_manager->_status.clearPeerMsgsUpToSeqno(peer->name(), SeqNo(local));
			newest();
		}
		const auto previousUnread = peer->unreadNumber();
		// Read here up to the server's newest before the server heard of it (the program ended
		// first): the count stays cleared, and the clear goes after the list.
		const auto cleared = _manager->unreadClearedUpTo(peer->name());
		if (cleared >= 0 && serverSeq > 0 && serverSeq <= cleared) {
			peer->setUnreadNumber(0);
		} else if (cleared >= 0 && serverSeq > cleared && info.unreadcount() > 0) {
			// Newer messages came meanwhile: the server's count still holds those read here before
			// them. Only what came after the clear is unread, no more than the server counts. The
			// clear is not sent: it would clear the newer ones at the server too.
			_manager->_unreadClearsOutrun.insert(peer->name());
			peer->setUnreadNumber(int(qMin<qint64>(unreadOf(peer, info), serverSeq - cleared)));
			emit _manager->chatCountedByServer(peer->name(), serverSeq);
		} else {
			if (cleared >= 0 && serverSeq > cleared) {
				// Read elsewhere meanwhile: nothing left to clear.
				_manager->forgetUnreadClear(peer->name());
			}
			peer->setUnreadNumber(unreadOf(peer, info));
			emit _manager->chatCountedByServer(peer->name(), serverSeq);
		}
		peer->setFirstSeqNo(int(info.firstmessageseqno()));
		_manager->_status.clearPeerMsgsBeforeSeqno(peer->name(), peer->firstSeqNo());
		if (peer->name() == _self) {
			_ownSession = true;
		}
		if (peer->unreadNumber() != previousUnread) {
			emit _manager->events().peerUnreadUpdate(peer->name());
		}
		preloadTop(peer, read);
	}

	// The user's own chat (the cloud disk) holds only what the user filed there: nothing in it is
	// unread, whatever the server counts (no clear is ever sent for it).
	int unreadOf(const Peer *peer, const protobuf::ChatSessionInfo &info) const {
		return (peer->name() == _self) ? 0 : int(info.unreadcount());
	}

	void deleted(const protobuf::ChatSessionRequest &info) {
		const auto peerName = peerNameFromSessionId(QString::fromStdString(info.sessionid()));
		if (peerName.isEmpty()) {
			return;
		}
		emit _manager->events().deleteDialog(peerName);
		if (const auto peer = peerData()->peer(peerName)) {
			peer->setUnreadNumber(0);
			peer->setFirstSeqNo(0);
			if (_ownSession && peerName == _self) {
				_ownSession = false;
			}
		}
	}

	QPointer<XmppFetch> _manager;
	protobuf::ChangedMessageSyncResponse _response;
	std::vector<Last> _addedLast;
	std::vector<Last> _updatedLast;
	const QString _requestId;
	QString _self;
	int _step = 0;
	int _index = 0;
	bool _ownSession = false;
};

void XmppFetch::onFetchChangedSessionResult(XmppResult result, ChangedMessageSync *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("fetch changed session failed! resultIq null"));
		return;
	}
	if (result == XmppResultFailed) {
		PEXI_LOG_WARN(QStringLiteral("%1 fetch changed session failed(%2)").arg(iq->id()).arg(int(result)));
		changedSessionsFailed(iq->id());
		return;
	}
	if (result == XmppResultTimeout) {
		PEXI_LOG_WARN(QStringLiteral("%1 fetch changed session timeout(%2)").arg(iq->id()).arg(int(result)));
		changedSessionsFailed(iq->id());
		return;
	}
	// Decoded and parsed on a worker thread: the list of five thousand changed chats is some 9 MB
	// of text. The reply keeps its place among the others meanwhile. The worker decodes the text
	// (two bytes a character) as it is, and lets it go before the parse: a copy of it in bytes was
	// held beside it, and through the parse.
	const QPointer<XmppFetch> manager(this);
	const auto id = iq->id();
	replySlices().addRead<std::shared_ptr<SessionListApply>>([manager, payload = iq->result(), id]() mutable {
		protobuf::ChangedMessageSyncResponse response;
		{
			const auto bytes = protobuf::decodePayloadText(std::exchange(payload, QString()));
			protobuf::parsePayloadBytes(bytes, response, protobuf::ParseForm::Strict);
		}
		return std::make_shared<SessionListApply>(manager, std::move(response), id);
	}, [](std::shared_ptr<SessionListApply> &job, const Slice &slice) {
		return job->apply(slice);
	});
}

// The sign-in goes online only after the changed chats are applied: a failed sync left it at
// "fetching" for good.
void XmppFetch::changedSessionsFailed(const QString &requestId) {
	if (fetchFailureEndsSignIn()) {
		_host.abandonLogin("lng_login_sessions_failed");
	} else if (!requestId.isEmpty() && requestId == _fetchSessionsId) {
		fetchFailedWhileChatsShown(QStringLiteral("changed chats"));
	}
	endFetchOf(requestId, false);
}

// A later fetch (the chat list's ask, a reconnection's) is in the "fetching" state too, but its
// failure must not end a session whose chats are shown: that signed the user out.
bool XmppFetch::fetchFailureEndsSignIn() const {
	return _host.signingIn() && !_sessionsApplied;
}

// The chats shown stay as they were; the session goes on, reachable, and the next ask fetches anew.
void XmppFetch::fetchFailedWhileChatsShown(const QString &what) {
	PEXI_LOG_WARN(QStringLiteral("the fetch ends without its %1; the chats shown stay").arg(what));
	if (frame().pexiConnectState() == PexiStateFetching) {
		_host.online();
	}
}

// An ask that joined the chain is answered by its changed chats; one that ended without them
// leaves the ask to run once more on the same connection.
void XmppFetch::endFetch(bool applied) {
	if (!_fetchRunning) {
		return;
	}
	const auto connection = frame().client().connectionNumber();
	const auto again = _fetchAskedAgain && !applied && connection != 0 && connection == _fetchConnection;
	forgetFetch();
	if (again) {
		PEXI_LOG_INFO(QStringLiteral("the fetch asked meanwhile runs now"));
		startFetch();
	}
}

// Only the chain's own request ends it: one of an earlier connection, sent again on this one,
// or one asked for outside the chain, is applied without it.
void XmppFetch::endFetchOf(const QString &requestId, bool applied) {
	if (!requestId.isEmpty() && requestId == _fetchSessionsId) {
		endFetch(applied);
	}
}

void XmppFetch::connectionLost() {
	// The chain of this connection is cut: the next connection fetches afresh, and the changed-chat
	// request whose answer went with the connection is not sent again on it, where it would fetch
	// and apply the whole list a second time.
	if (_fetchRunning && !_fetchSessionsId.isEmpty()) {
		frame().dropRequest(_fetchSessionsId);
	}
	forgetFetch();
	// Nothing is pulled again against a dead connection: the next one's sign-in pulls every stretch.
	forgetOpenPullRetries();
	dropSentUnreadClears();
}

void XmppFetch::signedOut() {
	forgetFetch();
	forgetOpenPullRetries();
	_sessionsApplied = false;
	// What waits is sent at the next sign-in, from the account's database.
	_unreadClears.clear();
	_unreadClearsOutrun.clear();
	_unreadClearsLoaded = false;
	_unreadClearsDue.clear();
	dropSentUnreadClears();
	if (_unreadClearTimer) {
		_unreadClearTimer->stop();
	}
}

void XmppFetch::dropSentUnreadClears() {
	// Sent again on the next connection, such a clear would take what came meanwhile with it: the
	// chat's kept clear goes after that sign-in's chat list instead, which tells.
	for (const auto &sent : std::exchange(_unreadClearsSent, {})) {
		frame().dropRequest(sent.id);
	}
}

void XmppFetch::forgetFetch() {
	_fetchRunning = false;
	_fetchConnection = 0;
	_fetchAskedAgain = false;
	_fetchSessionsId.clear();
}

void XmppFetch::pullOpenRanges() {
	for (const auto &peer : messageData()->chatsWithOpenRanges()) {
		for (const auto &range : messageData()->openRanges(peer)) {
			PEXI_LOG_INFO(QStringLiteral("open range of %1 pulled again: %2-%3").arg(peer).arg(range.from).arg(range.to));
			pullOpenRange(peer, range.from, range.to);
		}
	}
}

bool XmppFetch::pullOpenRange(const PeerName &peer, qint64 from, qint64 to, qint64 through) {
	if (peer.isEmpty() || from < 1 || from > to) {
		return false;
	}
	// As many as the sign-in pulls whole at once; the answer goes on with the rest.
	const auto last = (to - from < kPulledAtOnce) ? to : (from + kPulledAtOnce - 1);
	through = (last == to) ? qMax(through, to) : last;
	if (!_keys.hasPeerE2EKeys(peer)) {
		// Parked until the keys come; a kill meanwhile leaves the stretch stored for the next sign-in.
		return requestChatMsg(peer, from - 1, through - from + 1);
	}
	const auto connection = frame().client().connectionNumber();
	auto &pulls = _openPulls[peer];
	pulls.erase(std::remove_if(pulls.begin(), pulls.end(), [&](const OpenPull &pull) {
		return pull.connection != connection;
	}), pulls.end());
	for (const auto &pull : qAsConst(pulls)) {
		if (pull.from <= from && last <= pull.to) {
			return true;
		}
	}
	pulls.append({ from, last, connection });
	const auto iq = new ChatMsgReqeustIq(QString::fromLatin1(
		protobuf::chatSessionMessageGetRequest(sessionIdOf(peer), quint64(from - 1), through - from + 1)));
	iq->setRequestKind(1);
	iq->setOpenRange(peer, from, last, connection);
	if (!sendIq(iq, replyTo(this, &XmppFetch::onRequestChatMsgResult), 120, 3)) {
		endOpenPull(peer, from, last, connection);
		return false;
	}
	return true;
}

void XmppFetch::endOpenPull(const PeerName &peer, qint64 from, qint64 to, quint64 connection) {
	const auto found = _openPulls.find(peer);
	if (found == _openPulls.end()) {
		return;
	}
	auto &pulls = found.value();
	for (auto i = pulls.begin(); i != pulls.end(); ++i) {
		// A late outcome of an earlier connection's pull leaves this connection's pull of the same
		// stretch in place.
		if (i->from == from && i->to == to && (!connection || i->connection == connection)) {
			pulls.erase(i);
			break;
		}
	}
	if (pulls.isEmpty()) {
		_openPulls.erase(found);
	}
}

void XmppFetch::openPullFailed(const PeerName &peer, quint64 connection) {
	if (!connection || connection != frame().client().connectionNumber() || xmppConnectState() != 2) {
		return; // the next connection's sign-in pulls every stretch
	}
	if (messageData()->openRanges(peer).isEmpty()) {
		return;
	}
	if (_openPullRetryConnection != connection) {
		forgetOpenPullRetries();
		_openPullRetryConnection = connection;
	}
	auto &retry = _openPullRetries[peer];
	if (retry.due) {
		return; // one try waits already, for all of the chat's stretches
	}
	constexpr auto kSteps = int(std::size(kOpenPullWaits));
	const auto wait = kOpenPullWaits[qMin(retry.failures, kSteps - 1)];
	++retry.failures;
	retry.due = getms(true) + quint64(wait) * quint64(frame().tickInterval());
	PEXI_LOG_WARN(QStringLiteral("pull of the open ranges of %1 failed (%2 in a row), tried again in %3 ticks")
		.arg(peer).arg(retry.failures).arg(wait));
	armOpenPullRetry();
}

void XmppFetch::openPullServed(const PeerName &peer) {
	const auto found = _openPullRetries.find(peer);
	if (found == _openPullRetries.end()) {
		return;
	}
	// A try that waits stays for what is left; otherwise the next failure waits the shortest again.
	if (!found->due || messageData()->openRanges(peer).isEmpty()) {
		_openPullRetries.erase(found);
		armOpenPullRetry();
	}
}

void XmppFetch::retryOpenPulls() {
	if (!_openPullRetryConnection || frame().client().connectionNumber() != _openPullRetryConnection
			|| xmppConnectState() != 2) {
		forgetOpenPullRetries();
		return;
	}
	const auto now = getms(true);
	QStringList due;
	for (auto i = _openPullRetries.begin(); i != _openPullRetries.end(); ++i) {
		if (i->due && i->due <= now) {
			i->due = 0;
			due.append(i.key());
		}
	}
	for (const auto &peer : qAsConst(due)) {
		const auto ranges = messageData()->openRanges(peer);
		if (ranges.isEmpty()) {
			_openPullRetries.remove(peer);
			continue;
		}
		for (const auto &range : ranges) {
			PEXI_LOG_INFO(QStringLiteral("open range of %1 tried again: %2-%3").arg(peer).arg(range.from).arg(range.to));
			// A stretch whose pull is on its way is not asked for a second time.
			pullOpenRange(peer, range.from, range.to);
		}
	}
	armOpenPullRetry();
}

void XmppFetch::armOpenPullRetry() {
	quint64 next = 0;
	for (const auto &retry : qAsConst(_openPullRetries)) {
		if (retry.due && (!next || retry.due < next)) {
			next = retry.due;
		}
	}
	if (!next) {
		if (_openPullRetryTimer) {
			_openPullRetryTimer->stop();
		}
		return;
	}
	if (!_openPullRetryTimer) {
		_openPullRetryTimer = new SingleTimer();
		_openPullRetryTimer->setParent(this);
		_openPullRetryTimer->setObjectName(QStringLiteral("openPullRetry"));
		connect(_openPullRetryTimer, &QTimer::timeout, this, &XmppFetch::retryOpenPulls);
	}
	const auto now = getms(true);
	const auto left = (next > now) ? (next - now) : quint64(0);
	_openPullRetryTimer->start(int(qMin<quint64>(left, quint64(std::numeric_limits<int>::max()))));
}

void XmppFetch::forgetOpenPullRetries() {
	_openPullRetries.clear();
	_openPullRetryConnection = 0;
	if (_openPullRetryTimer) {
		_openPullRetryTimer->stop();
	}
}

void XmppFetch::openRangeAnswered(const PeerName &peer, qint64 from, qint64 to, const QVector<qint64> &numbers,
		const QStringList &ids, bool answered) {
	endOpenPull(peer, from, to);
	if (!answered) {
		openPullFailed(peer, frame().client().connectionNumber());
		return;
	}
	// The numbers of the messages to come; a message deleted here is refused when it comes.
	qint64 highest = 0;
	QVector<qint64> coming;
	for (int i = 0; i != numbers.size(); ++i) {
		const auto number = numbers[i];
		if (number < from || number > to) {
			continue;
		}
		highest = qMax(highest, number);
		const auto id = ids.value(i);
		if (!messageData()->wasRemovedRecently(id) && !messageData()->isGone(id)) {
			coming.append(number);
		}
	}
	std::sort(coming.begin(), coming.end());
	// The numbers between those brought hold nothing on the server. Past the last one brought the
	// reply may only have been cut short: those are asked for again, and settled by an empty reply.
	const auto settledTo = highest ? highest : to;
	{
		Local::DB::Batch batch;
		auto cursor = from;
		for (const auto number : qAsConst(coming)) {
			if (number > cursor) {
				messageData()->closeRange(peer, cursor, number - 1);
			}
			cursor = qMax(cursor, number + 1);
		}
		if (cursor <= settledTo) {
			messageData()->closeRange(peer, cursor, settledTo);
		}
		batch.commit();
	}
	openPullServed(peer);
	// What is left above: the rest of a reply cut short, or of a stretch longer than one pull.
	const auto next = settledTo + 1;
	for (const auto &range : messageData()->openRanges(peer)) {
		if (range.from <= next && next <= range.to) {
			pullOpenRange(peer, next, range.to);
			break;
		}
	}
}

bool XmppFetch::requestChatMsg(const PeerName &peer, qint64 seq, qint64 count) {
	const auto sessionId = sessionIdOf(peer);
	if (_keys.hasPeerE2EKeys(peer)) {
		return sendChatMsgRequest(sessionId, seq, count);
	}
	return deferUntilKeys(_keys, peer, DeferredRequest::ChatMessages, sessionId, seq, count);
}

bool XmppFetch::fetchSessionMessages(const QString &peer, qint64 start, qint64 count) {
	if (peer.isEmpty() || !count) {
		return false;
	}
	emit events().sessionMessagesRequested(peer, start, count);
	return requestChatMsg(peer, start, count);
}

bool XmppFetch::sendChatMsgRequest(const QString &sessionId, qint64 seq, qint64 count, bool largeAnswer) {
	const auto iq = new ChatMsgReqeustIq(QString::fromLatin1(
		protobuf::chatSessionMessageGetRequest(sessionId, quint64(seq), count)));
	iq->setRequestKind(1);
	iq->setPulled(sessionId, seq, count);
	iq->setLargeAnswer(largeAnswer);
	return sendIq(iq, replyTo(this, &XmppFetch::onRequestChatMsgResult), 120, 3);
}

bool XmppFetch::pullAnswerTooLarge(ChatMsgReqeustIq *iq) {
	const auto error = iq->error();
	if (iq->requestKind() != 1 || !iq->openRangePeer().isEmpty() || iq->pulledSession().isEmpty()
			|| error.condition() != XcStanza::Error::ResourceConstraint || error.type() != XcStanza::Error::Cancel) {
		return false;
	}
	// The messages asked for are those after low up to high, as the server reads the request.
	const auto seq = iq->pulledSeq();
	const auto count = iq->pulledCount();
	const auto low = (count < 0) ? seq + count : seq;
	const auto high = (count < 0) ? seq : seq + count;
	if (high - low < 1) {
		return false;
	}
	const auto session = iq->pulledSession();
	const auto peer = peerNameFromSessionId(session);
	if (high - low > 1) {
		// A page is refused whole: the messages beside a long one come in smaller pages, down to
		// one message a page.
		const auto size = (high - low + kTooLargePieces - 1) / kTooLargePieces;
		PEXI_LOG_WARN(QStringLiteral("pull of %1-%2 of %3 larger than an answer may be: asked again in pages of %4")
			.arg(low + 1).arg(high).arg(peer).arg(size));
		for (auto from = low; from < high; from += size) {
			const auto to = qMin(high, from + size);
			if (count < 0) {
				sendChatMsgRequest(session, to, from - to);
			} else {
				sendChatMsgRequest(session, from, to - from);
			}
		}
		return true;
	}
	if (!iq->largeAnswer()) {
		// One message past a stanza's bound (its text comes as base64 in the answer, a third larger
		// than it came live): asked once more as an answer that may be large, which the stream's
		// answer bound holds, as for the changed chats that carried the same text.
		PEXI_LOG_WARN(QStringLiteral("message %1 of %2 larger than a stanza may be: asked again alone").arg(high).arg(peer));
		sendChatMsgRequest(session, seq, count, true);
		return true;
	}
	PEXI_LOG_ERROR(QStringLiteral("message %1 of %2 is larger than an answer may be: not pulled").arg(high).arg(peer));
	emit events().pulledMessageTooLarge(peer, high);
	return true;
}

bool XmppFetch::fetchHistoryMsgs(const PeerName &peerName, SeqNo seq, int maxCount) {
	if (xmppConnectState() != 2) {
		return false;
	}
	const auto peer = peerData()->peer(peerName);
	if (!peer) {
		return false;
	}
	{
		QMutexLocker lock(&peer->lock);
		if (seq < 2 || seq <= peer->firstSeqNo() || peer->historyPulling()) {
			return false;
		}
		peer->setHistoryPulling(true);
	}
	const auto from = seq - 1;
	const auto count = -int(qMin<SeqNo>(maxCount, seq - peer->firstSeqNo()));
	const auto sessionId = sessionIdOf(peerName);
	if (_keys.hasPeerE2EKeys(peerName)) {
		return sendHistoryMsgRequest(sessionId, from, count);
	}
	return deferUntilKeys(_keys, peerName, DeferredRequest::History, sessionId, from, count);
}

bool XmppFetch::sendHistoryMsgRequest(const QString &sessionId, SeqNo seq, int count) {
	const auto peer = peerNameFromSessionId(sessionId);
	if (sessionId.isEmpty() || count == 0) {
		endHistoryPull(peer);
		return false;
	}
	const auto payload = QString::fromLatin1(
		protobuf::chatSessionMessageGetRequest(sessionId, quint64(qMax<SeqNo>(0, seq)), count));
	QPointer<XmppFetch> guard(this);
	++_delayedHistoryPulls;
	QTimer::singleShot(500, this, [guard, payload, peer] {
		if (!guard) {
			return;
		}
		--guard->_delayedHistoryPulls;
		const auto iq = new ChatMsgReqeustIq(payload);
		iq->setRequestKind(2);
		iq->setHistoryPeer(peer);
		guard->sendIq(iq, replyTo(guard.data(), &XmppFetch::onRequestChatMsgResult), 120, 3);
	});
	return true;
}

void XmppFetch::onRequestChatMsgResult(XmppResult result, ChatMsgReqeustIq *iq) {
	if (!iq) {
		return;
	}
	if (result == XmppResultSuccess || result == XmppResultFailed) {
		sendServerReceipt(iq->id());
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_ERROR(QStringLiteral("fetch session %1 failed(%2)").arg(iq->id()).arg(int(result)));
		if (iq->requestKind() == 2) {
			endHistoryPull(iq->historyPeer());
		}
		if (!iq->openRangePeer().isEmpty()) {
			endOpenPull(iq->openRangePeer(), iq->openRangeFrom(), iq->openRangeTo(), iq->openRangeConnection());
			openPullFailed(iq->openRangePeer(), iq->openRangeConnection());
		}
		if (result == XmppResultFailed) {
			pullAnswerTooLarge(iq);
		}
		return;
	}
	emit pulledPageArrived(iq->resultText(), iq->requestKind(), iq->historyPeer(),
		iq->openRangePeer(), iq->openRangeFrom(), iq->openRangeTo());
}

bool XmppFetch::requestChatStatusMsg(Peer *peer, const QString &fromMsgId, const QString &toMsgId) {
	if (!peer || xmppConnectState() != 2) {
		return false;
	}
	const auto now = QDateTime::currentMSecsSinceEpoch();
	if (peer->name() == _statusPeer && fromMsgId == _statusFrom && toMsgId == _statusTo
			&& now - _statusTime <= 49) {
		return true;
	}
	_statusPeer = peer->name();
	_statusFrom = fromMsgId;
	_statusTo = toMsgId;
	_statusTime = now;
	if (!peer->isUser() && !peer->isGroup()) {
		return false;
	}
	const auto limit = onlineTime.toMSecsSinceEpoch();
	const auto last = messageData()->prevSyncedMessage(peer->name(), toMsgId, fromMsgId, limit);
	const auto first = messageData()->nextSyncedMessage(peer->name(), fromMsgId, toMsgId, limit);
	if (!last || !first) {
		return true;
	}
	const auto iq = new ChatMsgStatusReqeustIq(QString::fromLatin1(protobuf::chatSessionMessageStatusGetRequest(
		sessionIdOf(peer->name()), quint64(first->seqNo()), quint64(last->seqNo()))));
	return sendIq(iq, replyTo(this, &XmppFetch::onRequestChatStatusMsgResult), 10, 6);
}

void XmppFetch::onRequestChatStatusMsgResult(XmppResult result, ChatMsgStatusReqeustIq *iq) {
	if (!iq) {
		return;
	}
	if (result == XmppResultSuccess || result == XmppResultFailed) {
		sendServerReceipt(iq->id());
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_ERROR(QStringLiteral("fetch session %1 failed(%2)").arg(iq->id()).arg(int(result)));
		return;
	}
	const auto response = protobuf::chatSessionMessageStatusGetResponseFrom(iq->resultText().toLatin1());
	PEXI_LOG_INFO(QStringLiteral("onRequestChatStatusMsgResult"));
	if (!response.has_result()) {
		PEXI_LOG_ERROR(QStringLiteral("fetch message statues failed. no result"));
		return;
	}
	if (response.result().return_code() != 0) {
		PEXI_LOG_ERROR(QStringLiteral("fetch message statues failed. result:%1").arg(response.result().return_code()));
		return;
	}
	for (const auto &status : response.msgs()) {
		const auto id = QString::fromStdString(status.id());
		if (!messageData()->contains(id)) {
			continue;
		}
		if (messageData()->wasRemovedRecently(id)) {
			PEXI_LOG_ERROR(QStringLiteral("message %1 has been deleted").arg(id));
			continue;
		}
		if (const auto message = messageData()->message(id)) {
			_status.updateMsgStatusFromServer(int(status.status()), message);
		}
	}
}

void XmppFetch::sendServerReceipt(const QString &stanzaId) {
	emit serverReceiptDue(stanzaId);
}

void XmppFetch::onPeerBundleKeysQueried(bool result, QString peer) {
	auto requests = _keys.takeDeferredRequests(peer);
	auto kept = false;
	for (auto &request : requests) {
		if (!request) {
			continue;
		}
		if (request->kind == DeferredRequest::History) {
			if (result) {
				sendHistoryMsgRequest(request->sessionId, request->first, int(request->second));
			} else {
				// The page is not asked for: the chat may ask again, which queries the keys again.
				endHistoryPull(peerNameFromSessionId(request->sessionId));
			}
		} else if (request->kind == DeferredRequest::ChatMessages) {
			if (result) {
				sendChatMsgRequest(request->sessionId, request->first, request->second);
			} else {
				// Received messages, acknowledged to the server: kept for the keys' next answer, or
				// they were lost from the chat.
				_keys.deferUntilPeerKeys(std::exchange(request, nullptr));
				kept = true;
			}
		}
	}
	qDeleteAll(requests);
	if (kept) {
		_keys.askKeysAgainLater(peer);
	}
}

// Session deletion and unread clearing.

bool XmppFetch::deleteSession(const PeerName &peer) {
	const auto iq = new DeleteSessionIq(QString::fromLatin1(protobuf::chatSessionDeleteRequest(sessionIdOf(peer))));
	return sendIq(iq, replyTo(this, &XmppFetch::onDeleteSessionResult), 10, 6);
}

bool XmppFetch::deleteSessionMsgs(const PeerName &peer, const QList<SeqNo> &seqNos) {
	QList<quint64> kept;
	for (const auto number : seqNos) {
		if (number > 0) {
			kept.append(quint64(number));
		}
	}
	const auto iq = new DeleteSessionMsgsIq(
		QString::fromLatin1(protobuf::chatMessageDeleteRequest(sessionIdOf(peer), kept)), peer);
	return sendIq(iq, replyTo(this, &XmppFetch::onDeleteSessionMsgsResult), 10, 60);
}

bool XmppFetch::cleanSessionUnread(const PeerName &peer) {
	_unreadClearsDue.remove(peer);
	if (xmppConnectState() != 2) {
		return false;
	}
	if (peer == customerServerName() || peer == self()) {
		return true;
	}
	if (Local::DB::writesHeld()) {
		// It tells the server and the account's other devices that the chat was read here: not
		// while the databases hold in memory what a kill loses. Killed so, the messages come back
		// counted unread, and are read and receipted then; sent, they came back read and their
		// read receipts, held with the writes, never went.
		cleanSessionUnreadAfter(peer, kClearWritesPollMs);
		return false;
	}
	if (const auto chat = peerData()->peer(peer); chat && chat->unreadNumber() > 0) {
		// Messages came after what was read: the server's clear would count them read there and on
		// the account's other devices. The kept clear goes once they are read here.
		return false;
	}
	loadUnreadClears();
	const auto upTo = _unreadClears.value(peer, -1);
	if (const auto sent = _unreadClearsSent.find(peer); sent != _unreadClearsSent.end()) {
		sent->again = sent->again || upTo > sent->upTo;
		return false;
	}
	const auto iq = new CleanSessionUnreadIq(
		QString::fromLatin1(protobuf::chatSessionCleanUnreadRequest(sessionIdOf(peer))), peer);
	iq->setKeptUpTo(upTo);
	const auto id = generateUuid();
	iq->setId(id);
	// Kept before it goes: a request that cannot be written now stays with the IQ manager.
	_unreadClearsSent.insert(peer, { id, upTo, false });
	return sendIq(iq, replyTo(this, &XmppFetch::onCleanSessionUnreadResult), 10, 60);
}

void XmppFetch::loadUnreadClears() {
	if (_unreadClearsLoaded || !Local::DB::isOpen()) {
		return;
	}
	_unreadClearsLoaded = true;
	const auto stored = Local::DB::getInfoValue(kUnreadClearsKey).toMap();
	for (auto i = stored.cbegin(); i != stored.cend(); ++i) {
		_unreadClears.insert(i.key(), i.value().toLongLong());
	}
}

void XmppFetch::saveUnreadClears() {
	QVariantMap stored;
	for (auto i = _unreadClears.cbegin(); i != _unreadClears.cend(); ++i) {
		stored.insert(i.key(), i.value());
	}
	if (stored.isEmpty()) {
		Local::DB::deleteInfoValue(kUnreadClearsKey);
	} else {
		Local::DB::putInfoValue(kUnreadClearsKey, stored);
	}
}

void XmppFetch::forgetUnreadClear(const PeerName &peer) {
	loadUnreadClears();
	if (_unreadClears.remove(peer)) {
		saveUnreadClears();
	}
}

void XmppFetch::cleanSessionUnreadAfter(const PeerName &peer, int ms, bool counted, qint64 upTo) {
	if (peer.isEmpty() || peer == customerServerName() || peer == self()) {
		return;
	}
	loadUnreadClears();
	// Kept only for a read: a chat shown is not read until it is loaded to its end in an active
	// window (opened from the search at an older message and killed, it came back read). A read
	// never takes back one kept further.
	const auto chat = peerData()->peer(peer);
	const auto seq = (upTo >= 0) ? upTo : localSeqNo(chat);
	if (chat && counted && _unreadClears.value(peer, -1) < seq) {
		_unreadClears.insert(peer, seq);
		_unreadClearsOutrun.remove(peer);
		saveUnreadClears();
	}
	const auto due = getms(true) + quint64(qMax(0, ms));
	const auto waiting = _unreadClearsDue.find(peer);
	if (waiting == _unreadClearsDue.end()) {
		_unreadClearsDue.insert(peer, due);
	} else if (waiting.value() > due) {
		waiting.value() = due;
	}
	if (!_unreadClearTimer) {
		_unreadClearTimer = new SingleTimer();
		_unreadClearTimer->setParent(this);
		_unreadClearTimer->setObjectName(QStringLiteral("unreadClear"));
		connect(_unreadClearTimer, &QTimer::timeout, this, &XmppFetch::sendDueUnreadClears);
	}
	// Also when it waits for a later one: a read's clear goes at once, not after the chat opened
	// before it.
	if (!_unreadClearTimer->isActive() || _unreadClearTimer->dueTime() > due) {
		_unreadClearTimer->start(qMax(0, ms));
	}
}

void XmppFetch::sendDueUnreadClears() {
	const auto now = getms(true);
	QStringList due;
	quint64 next = 0;
	for (auto i = _unreadClearsDue.cbegin(); i != _unreadClearsDue.cend(); ++i) {
		if (i.value() <= now) {
			due.append(i.key());
		} else if (!next || i.value() < next) {
			next = i.value();
		}
	}
	for (const auto &peer : qAsConst(due)) {
		cleanSessionUnread(peer);
	}
	if (next && _unreadClearTimer) {
		_unreadClearTimer->start(int(next - now));
	}
}

qint64 XmppFetch::unreadClearedUpTo(const PeerName &peer) {
	loadUnreadClears();
	return _unreadClears.value(peer, -1);
}

void XmppFetch::sendUnreadClearsAfterSignIn() {
	loadUnreadClears();
	// Those the chat list did not overrule (newer messages came meanwhile): a clear the server
	// has had already changes nothing.
	for (const auto &peer : _unreadClears.keys()) {
		if (!_unreadClearsOutrun.contains(peer)) {
			cleanSessionUnread(peer);
		}
	}
}

void XmppFetch::sendPendingBeforeQuit(const PeerName &openChat, int ms) {
	auto waiting = _unreadClearsDue.keys();
	// The open chat's messages that came after its clear were read too, as its count here says.
	const auto open = openChat.isEmpty() ? nullptr : peerData()->peer(openChat);
	if (open && open->unreadNumber() == 0 && !waiting.contains(openChat)) {
		waiting.append(openChat);
	}
	for (const auto &peer : qAsConst(waiting)) {
		cleanSessionUnread(peer);
	}
	if (!waiting.isEmpty() && xmppConnectState() == 2) {
		const auto written = frame().client().flushOutgoing(ms);
		PEXI_LOG_INFO(QStringLiteral("%1 unread clears sent at the quit%2")
			.arg(waiting.size()).arg(written ? QString() : QStringLiteral(", not all written")));
	}
}

bool XmppFetch::acknowledgeSessionReply(XmppResult result, const QString &stanzaId, const char *what) {
	if (result != XmppResultTimeout) {
		sendServerReceipt(stanzaId);
	}
	if (result != XmppResultSuccess) {
		PEXI_LOG_WARN(QStringLiteral("%1 %2 failed(%3)").arg(QLatin1String(what), stanzaId).arg(int(result)));
		return false;
	}
	return true;
}

void XmppFetch::onDeleteSessionResult(XmppResult result, DeleteSessionIq *iq) {
	if (iq && acknowledgeSessionReply(result, iq->id(), "delete session")) {
		protobuf::chatSessionDeleteResponseFrom(iq->resultText().toLatin1());
		PEXI_LOG_INFO(QStringLiteral("onDeleteSessionResult"));
	}
}

void XmppFetch::onCleanSessionUnreadResult(XmppResult result, CleanSessionUnreadIq *iq) {
	if (!iq) {
		return;
	}
	const auto peer = iq->peer();
	auto again = false;
	if (const auto sent = _unreadClearsSent.find(peer); sent != _unreadClearsSent.end() && sent->id == iq->id()) {
		again = sent->again;
		_unreadClearsSent.erase(sent);
	}
	if (acknowledgeSessionReply(result, iq->id(), "clean session unread")) {
		const auto response = protobuf::chatSessionCleanUnreadResponseFrom(iq->resultText().toLatin1());
		PEXI_LOG_INFO(QStringLiteral("onCleanSessionUnreadResult"));
		// A clear kept for newer messages read after this one went stays until its own answer.
		if (!peer.isEmpty() && response.has_result() && response.result().return_code() == 0
				&& unreadClearedUpTo(peer) <= iq->keptUpTo()) {
			forgetUnreadClear(peer);
		}
	}
	// Read further while it was on its way: that read's clear goes now.
	if (again && unreadClearedUpTo(peer) > iq->keptUpTo()) {
		cleanSessionUnread(peer);
	}
}

void XmppFetch::onDeleteSessionMsgsResult(XmppResult result, DeleteSessionMsgsIq *iq) {
	if (!iq || !acknowledgeSessionReply(result, iq->id(), "delete session msgs")) {
		return;
	}
	const auto response = protobuf::chatMessageDeleteResponseFrom(iq->resultText().toLatin1());
	if (response.has_result() && response.result().return_code() == 0 && iq->peer() == self()) {
		_cloud.queryPexiCloudCapacity();
	}
	PEXI_LOG_INFO(QStringLiteral("onDeleteSessionMsgsResult"));
}

void XmppFetch::onDeleteSessionPresence(QString sessionId) {
	const auto peer = peerNameFromSessionId(sessionId);
	if (!peer.isEmpty()) {
		emit events().deleteSessionReceived(peer);
	}
}

void XmppFetch::onCleanSessionUnreadPresence(QString sessionId) {
	const auto peerName = peerNameFromSessionId(sessionId);
	if (peerName.isEmpty()) {
		return;
	}
	if (const auto peer = peerData()->peer(peerName)) {
		peer->setUnreadNumber(0);
	}
	emit events().cleanSessionUnreadReceived(peerName);
}

void XmppFetch::onDeleteSessionMsgsPresence(QString sessionId, QList<quint64> seqNos) {
	if (seqNos.isEmpty()) {
		return;
	}
	const auto peer = peerNameFromSessionId(sessionId);
	if (peer.isEmpty()) {
		return;
	}
	QStringList ids;
	auto fileMessage = false;
	for (const auto number : seqNos) {
		if (const auto message = messageData()->messageBySeqNo(peer, qint64(number))) {
			ids.append(message->uniqueId());
			fileMessage = fileMessage || message->isFileMessage();
		}
	}
	if (!ids.isEmpty()) {
		emit events().deleteLocalMsgReceived(peer, ids);
	}
	if (fileMessage && peer == self()) {
		_cloud.queryPexiCloudCapacity();
	}
}

void XmppFetch::onDeleteAllMessage() {
	const auto me = self();
	for (const auto &id : peerData()->contacts()) {
		if (id != me) {
			emit events().deleteSessionReceived(id);
		}
	}
	for (const auto &id : peerData()->groups()) {
		emit events().deleteSessionReceived(id);
	}
	for (const auto &id : peerData()->channels()) {
		emit events().deleteSessionReceived(id);
	}
	for (const auto &id : peerData()->bots()) {
		emit events().deleteSessionReceived(id);
	}
}

void XmppFetch::pullNewestAgain() {
	// The newest messages of each chat; copies already stored are taken as repeats, older ones
	// come when the chat is scrolled to them. A chat whose newest stored message was lost has no
	// number here: the sign-in's sync pulls its newest ones (newestPullLength).
	for (const auto &info : messageData()->localSessionInfos()) {
		if (info.lastSeqNo <= 0) {
			continue;
		}
		const auto first = qMax<qint64>(1, info.firstSeqNo);
		requestChatMsg(info.peer, info.lastSeqNo, -qBound<qint64>(1, info.lastSeqNo - first + 1, kFetchAgain));
	}
}


// Roster and presence.

// Only the fetch asks for the roster: without one it would wait for it for good.
void XmppFetch::rosterFailed() {
	PEXI_LOG_ERROR(QStringLiteral("the roster request was answered without a roster"));
	if (!_fetchRunning) {
		return;
	}
	if (fetchFailureEndsSignIn()) {
		_host.abandonLogin("lng_login_sync_failed");
	} else {
		fetchFailedWhileChatsShown(QStringLiteral("roster"));
	}
	endFetch(false);
}

// The bot sync and the steps after the whole synchronisation.

void XmppFetch::fetchAllBots(bool whole) {
	protobuf::AllBotsInfoSyncRequest request;
	if (!whole) {
		for (const auto &bot : peerData()->subscribedBotVersions()) {
			auto entry = request.add_mybot();
			entry->set_versioncode(bot->versioncode);
			entry->set_inner_id(protobuf::utf8(bot->botId));
		}
	}
	const auto iq = new SyncAllBotsInfo();
	iq->setEleName(SyncAllBotsInfo::eleName());
	iq->setXlns(SyncAllBotsInfo::xlns());
	iq->setReq(QString::fromLatin1(protobuf::serializeToBase64(request)));
	_fetchAllBotsId = iq->id();
	_fetchAllBotsPending = true;
	sendIq(iq, replyTo(this, &XmppFetch::onFetchAllBotInfo), 30, 3);
}

void XmppFetch::onFetchAllBotInfo(XmppResult result, SyncAllBotsInfo *iq) {
	if (!iq) {
		PEXI_LOG_WARN(QStringLiteral("fetch all bot info failed! resultIq null"));
		return;
	}
	const auto id = iq->id();
	if (result == XmppResultFailed) {
		PEXI_LOG_WARN(QStringLiteral("%1 fetch all bot failed(%2)").arg(id).arg(int(result)));
		emit events().fetchAllBotInfoResult(id, -1, text("lng_pexi_error_server_error"));
		return;
	}
	if (result == XmppResultTimeout) {
		PEXI_LOG_WARN(QStringLiteral("%1 fetch all bot failed timeout(%2)").arg(id).arg(int(result)));
		emit events().fetchAllBotInfoResult(id, -2, text("lng_pexi_error_server_tiemout"));
		return;
	}
	// Parsed on a worker thread and applied a slice at a time: a hundred thousand bots are megabytes.
	const QPointer<XmppFetch> manager(this);
	const auto payload = iq->result();
	replySlices().addRead<std::shared_ptr<BotSyncApply>>([manager, id, payload] {
		protobuf::AllBotsInfoSyncResponse response;
		protobuf::parsePayloadText(payload.toLatin1(), response);
		return std::make_shared<BotSyncApply>(manager, id, std::move(response));
	}, [](std::shared_ptr<BotSyncApply> &job, const Slice &slice) {
		return job->apply(slice);
	});
}

void XmppFetch::onAllBotInfoFetched(QString requestId, int, QString) {
	if (!_fetchAllBotsPending || requestId != _fetchAllBotsId) {
		return;
	}
	SMKeysStore::instance().clearPendingQueries();
	_keys.restartKeyQueries();
	emit events().peersContactsFetched();
	emit events().peersGroupsFetched();
	onlineTime = QDateTime::currentDateTime();
	_cloud.queryPexiCloudCapacity();
	fetchChangedSession();
	const auto record = server();
	if (record->functionInfo.videoMcuOpenMcu && !record->mcuHost.isEmpty()) {
		emit events().sipServerKnown(self(), record->mcuHost, record->mcuPort);
	}
	if (record->functionInfo.videoMcuThree) {
		emit events().conferenceServerKnown();
	}
	_fetchAllBotsId = QString();
	_fetchAllBotsPending = false;
}

// Online and contact presence.

// The sign-in waits for its all-sync: without it neither the bots nor the changed chats are
// fetched, and the window stayed at "fetching" for good.
void XmppFetch::configSyncFailed(bool allSync) {
	if (!allSync) {
		return;
	}
	if (fetchFailureEndsSignIn()) {
		_host.abandonLogin("lng_login_sync_failed");
	} else if (_fetchRunning) {
		fetchFailedWhileChatsShown(QStringLiteral("all-sync"));
	}
	endFetch(false);
}

} // namespace Xmpp
