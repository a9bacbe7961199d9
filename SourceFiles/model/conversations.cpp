#include "model/conversations.h"

#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_item.h"
#include "model/history/history_message.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/session_identity.h"
#include "gui/text/text_entity.h"
#include "gui/text/text_options.h"
#include "gui/text/text_split.h"
#include "gui/text/text_utilities.h"
#include "records/xmppbot.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"
#include "records/xmpputils.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "xmpp/xmppslices.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTimer>

namespace {

constexpr int kTextPartLength = 4096;

using Message = Xmpp::Message;

Conversations *gInstalled = nullptr;

QStringList ownPeers(const QString &peer) {
	return { peer, Xmpp::self() };
}

// Entities found in a text before it is cut: links, commands and topics keep the cut out of
// them. Monospace markup is left to the receiver: finding it would take the fences out of the
// text that goes, and the entities do not travel.
int32 sendParseFlags() {
	return _historyTextOptions.flags & ~int32(TextOptMarkup);
}

class SessionTransport final : public ConversationTransport {
public:
	bool ready() override {
		return Xmpp::xmppManager() != nullptr;
	}
	bool sendChatMessage(const QString &peer, Xmpp::ChatMessage *message, Xmpp::XmppResultHandlerPtr done) override {
		const auto session = Xmpp::xmppManager();
		return session && session->sendChatMessage(peer, message, done);
	}
	bool hasPeerKeys(const QString &peer) override {
		const auto session = Xmpp::xmppManager();
		return session && session->hasPeerE2EKeys(peer);
	}
	void queryPeerKeys(const QString &peer) override {
		if (const auto session = Xmpp::xmppManager()) {
			session->queryPeerE2EKeys(peer);
		}
	}
	void sendReadReceipts(const QString &peer, const QStringList &uids, Xmpp::XmppResultHandlerPtr done) override {
		const auto session = Xmpp::xmppManager();
		if (!session) {
			return;
		}
		if (Xmpp::isUserId(peer)) {
			session->userMessagesRead(peer, uids, done);
		} else if (Xmpp::isGroupRoomId(peer)) {
			session->groupMessagesRead(peer, uids, done, false);
		}
	}
	int receiptsWaiting() override {
		const auto session = Xmpp::xmppManager();
		return session ? session->waitingReceiptCount() : 0;
	}
	void readHere(const QString &peer, qint64 upTo) override {
		// At once: a kill a moment later, and messages while the program is away, would find the
		// clear kept, and the server would keep counting what was read until the chat is read again.
		if (const auto session = Xmpp::xmppManager()) {
			session->cleanSessionUnreadAfter(peer, 0, true, upTo);
		}
	}
	void storeInCloudCategory(quint64 category, qint64 seqNo) override {
		if (const auto session = Xmpp::xmppManager()) {
			session->setPexiCloudCategoryMsg(category, { Xmpp::SeqNo(seqNo) }, quint64(-1));
		}
	}
	void deleteChatOnServer(const QString &peer) override {
		if (const auto session = Xmpp::xmppManager()) {
			session->deleteSession(peer);
		}
	}
	void queryCloudCapacity() override {
		if (const auto session = Xmpp::xmppManager()) {
			session->queryPexiCloudCapacity();
		}
	}
	void followKeyAnswers(QObject *context, std::function<void(const QString &peer, bool result)> answered,
			std::function<void()> online) override {
		const auto session = Xmpp::sessionEvents();
		QObject::connect(session, &Xmpp::XmppSessionEvents::peerBundleKeyQueried, context,
			[answered](bool result, QString peer) { answered(peer, result); });
		QObject::connect(session, &Xmpp::XmppSessionEvents::xmppOnline, context, std::move(online));
	}
};

class LocalRecentHashtags final : public RecentHashtagStore {
public:
	RecentHashtagPack recent() override {
		// The stored list is read once, before the first tag counts into it.
		if (cRefRecentWriteHashtags().isEmpty() && cRefRecentSearchHashtags().isEmpty()) {
			Local::readRecentHashtags();
		}
		return cRefRecentWriteHashtags();
	}
	void keep(const RecentHashtagPack &recent) override {
		cSetRecentWriteHashtags(recent);
		Local::writeRecentHashtags();
	}
};

} // namespace

std::unique_ptr<RecentHashtagStore> localRecentHashtags() {
	return std::make_unique<LocalRecentHashtags>();
}

std::unique_ptr<ConversationTransport> sessionTransport() {
	return std::make_unique<SessionTransport>();
}

Conversations::Conversations(std::unique_ptr<ConversationTransport> transport, Xmpp::Messages *messages,
	Xmpp::Peers *peers, std::unique_ptr<RecentHashtagStore> hashtags, QObject *parent)
: QObject(parent)
, _transport(std::move(transport))
, _messages(messages ? messages : Xmpp::messageData())
, _peers(peers ? peers : Xmpp::peerData())
, _hashtags(hashtags ? std::move(hashtags) : localRecentHashtags())
, _readWalkTimer(new QTimer(this)) {
	_readWalkTimer->setSingleShot(true);
	_readWalkTimer->setInterval(0);
	connect(_readWalkTimer, &QTimer::timeout, this, [this] { walkReadReceiptsSlice(); });
	_readAnswerTimer = new QTimer(this);
	_readAnswerTimer->setSingleShot(true);
	connect(_readAnswerTimer, &QTimer::timeout, this, [this] { markAnsweredRead(true); });
	_laidOutTimer = new QTimer(this);
	_laidOutTimer->setSingleShot(true);
	_laidOutTimer->setInterval(0);
	connect(_laidOutTimer, &QTimer::timeout, this, [this] { layOutReceivedSlice(); });
	_readOnArrivalTimer = new QTimer(this);
	_readOnArrivalTimer->setSingleShot(true);
	_readOnArrivalTimer->setInterval(0);
	connect(_readOnArrivalTimer, &QTimer::timeout, this, [this] { sendReadOnArrival(); });
}

Conversations::~Conversations() {
	if (gInstalled == this) {
		install(nullptr);
	}
}

Conversations &Conversations::current() {
	if (!gInstalled) {
		qFatal("Conversations::current(): no conversations installed (the composition root builds them)");
	}
	return *gInstalled;
}

void Conversations::install(Conversations *conversations) {
	gInstalled = conversations;
	// The histories ask the installed conversations whether a row that came is read as it comes.
	if (conversations) {
		App::allHistories().setArrivalReader([conversations](History *history, HistoryItem *item) {
			return conversations->readOnArrival(history, item);
		});
		App::allHistories().setReadArrivalTeller([conversations](History *history, HistoryItem *item) {
			conversations->readBeforeArrival(history, item);
		});
	} else {
		App::allHistories().setArrivalReader(nullptr);
		App::allHistories().setReadArrivalTeller(nullptr);
	}
}

bool Conversations::installed() {
	return gInstalled != nullptr;
}

// Sending.

bool Conversations::mayWrite(const Xmpp::Peer *peer, bool attention) {
	if (!peer) {
		return false;
	}
	const auto customer = peer->isCustomerService();
	if (!cSecurityMode() && !customer) {
		return false;
	}
	if (peer->isUser()) {
		return true;
	}
	if (const auto group = peer->asGroup()) {
		const auto self = Xmpp::self();
		const auto manager = group->owner() == self || group->groupManagers().contains(self);
		if (group->forbiddenState() && !manager) {
			return false;
		}
		return !attention || group->memberSendTopMessage() || manager;
	}
	return customer || peer->isChannel() || peer->isBot();
}

void Conversations::setOpenChat(const QObject *screen, std::function<QString()> openChat,
		std::function<bool()> seen) {
	_openChatScreen = screen;
	_openChat = std::move(openChat);
	_openChatSeen = std::move(seen);
}

void Conversations::setWindowActive(bool active) {
	_windowActive = active;
}

bool Conversations::startSend(History *history) {
	if (!history || !history->peer()) {
		return false;
	}
	reportHistoryRead(history, false);
	emit sendingInto(history->peerName());
	return readyToSend(history);
}

bool Conversations::readyToSend(History *history) const {
	if (!history || !history->peer()) {
		return false;
	}
	const auto peer = history->peerName();
	// Only into the chat the user sees, and never into a group that is muted for its members.
	if (_openChatScreen && _openChat && _openChat() != peer && peer != Xmpp::self()) {
		return false;
	}
	const auto group = _peers->group(peer);
	return !group || !group->voiceState();
}

void Conversations::saveRecentHashtags(const QString &text) {
	const auto &pattern = hashtagRegExp();
	auto found = false;
	auto recent = RecentHashtagPack();
	for (auto from = 0; from < text.size();) {
		const auto match = pattern.match(text, from);
		if (!match.hasMatch()) {
			break;
		}
		if (!found) {
			found = true;
			recent = _hashtags->recent();
		}
		const auto start = match.capturedStart() + match.capturedLength(1) + 1;
		const auto end = match.capturedEnd() - match.capturedLength(2);
		Local::countRecentHashtag(recent, text.mid(start, end - start));
		// The space after a tag may come before the next one.
		from = end;
	}
	if (found) {
		_hashtags->keep(recent);
	}
}

QString Conversations::sendText(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool attention) {
	const auto history = peer.isEmpty() ? nullptr : App::historyForPeer(peer);
	if (!startSend(history)) {
		return QString();
	}
	saveRecentHashtags(text);
	const auto first = sendTextParts(peer, text, quotedMessageId, mentions, attention);
	// A forward waiting for this chat goes with the send, also with an empty composer.
	emit textSent(history, attention);
	return first;
}

QString Conversations::sendTextParts(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool attention) {
	const auto history = peer.isEmpty() ? nullptr : App::historyForPeer(peer);
	if (!history || !mayWrite(history->peer(), attention)) {
		return QString();
	}
	static const auto topic = QRegularExpression(QStringLiteral("^(?:^#|\\s+)\\S{1,100}\\s+$"));
	if (topic.match(text).hasMatch()) {
		return sendTextPart(peer, text.trimmed() + QLatin1Char(' '), quotedMessageId, mentions, attention);
	}
	TextEntities leftEntities;
	auto left = parseTextEntities(text, leftEntities, sendParseFlags());
	QString first;
	QString part;
	TextEntities partEntities;
	while (splitMessageText(part, partEntities, left, leftEntities, kTextPartLength)) {
		trimEntityText(part, partEntities);
		if (part.isEmpty()) {
			continue;
		}
		const auto id = sendTextPart(peer, part, quotedMessageId, mentions, attention);
		if (first.isEmpty()) {
			first = id;
		}
	}
	return first;
}

QString Conversations::sendCard(History *history, Xmpp::Peer *card, bool attention) {
	if (!card || !startSend(history)) {
		return QString();
	}
	if (!mayWrite(history->peer(), attention)) {
		return QString();
	}
	const auto peer = history->peerName();
	if (card->isBot()) {
		const auto bot = _peers->bot(card->name());
		if (!bot || !bot->isPublic()) {
			PEXI_LOG_WARN(QStringLiteral("cant send card. bot is not public."));
			return QString();
		}
	}
	const auto user = card->isUser() ? _peers->user(card->name()) : nullptr;
	const auto kind = card->isUser() ? QStringLiteral("single") : card->isGroup() ? QStringLiteral("group")
		: card->isChannel() ? QStringLiteral("channel") : card->isBot() ? QStringLiteral("bot") : QString();
	const QJsonObject content{
		{ QStringLiteral("card_type"), kind },
		{ QStringLiteral("name"), card->name() },
		{ QStringLiteral("pexiid"), card->pexiId() },
		{ QStringLiteral("nickname"), user ? user->nicknameWithDepartment() : card->displayName() },
		{ QStringLiteral("photo_thumb_url"), card->avatar() },
	};
	std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(Message::Card));
	if (!factory) {
		return QString();
	}
	factory->setAttention(attention);
	factory->setContent(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
	factory->setWith(peer);
	const auto msg = factory->create();
	if (!msg) {
		return QString();
	}
	const auto uid = msg->uniqueId();
	const auto messages = _messages;
	messages->cacheMessage(peer, msg);
	messages->addMessage(peer, msg);
	sendPreparedMessage(msg, false);
	history->addNewMessage(msg, NewMessageUnread);
	return uid;
}

QString Conversations::sendTextPart(const QString &peer, const QString &text, const QString &replyUid,
		const QStringList &atNames, bool attention) {
	const auto history = peer.isEmpty() ? nullptr : App::historyForPeer(peer);
	if (!history || !history->peer()) {
		return QString();
	}
	const auto messages = _messages;
	const auto quoted = replyUid.isEmpty() ? nullptr : messages->message(replyUid);
	std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(Message::Text));
	if (!factory) {
		return QString();
	}
	factory->setContent(text);
	factory->setWith(peer);
	factory->setAttention(attention);
	const auto msg = factory->create();
	if (!msg) {
		return QString();
	}
	if (quoted) {
		msg->setReplyInfo(true);
		const auto kind = quoted->type();
		const auto content = (kind == Message::Audio || kind == Message::Image || kind == Message::Video
			|| kind == Message::File) ? quoted->attachment().toJson() : quoted->content();
		msg->updateAttachment(content, qint16(kind), quoted->src() + QLatin1Char('@') + Xmpp::server()->xmppDomain,
			quoted->uniqueId(), quoted->attachment().encryptHead);
	}
	if (!atNames.isEmpty()) {
		msg->setAtNames(atNames);
	}
	const auto uid = msg->uniqueId();
	messages->cacheMessage(peer, msg);
	messages->addMessage(peer, msg);
	sendPreparedMessage(msg, attention);
	history->addNewMessage(msg, NewMessageUnread);
	return uid;
}

void Conversations::sendPreparedMessage(Xmpp::Message *message, bool attention) {
	if (!message) {
		return;
	}
	const auto with = message->with();
	const auto peer = _peers->peer(with);
	if (peer && (peer->isCustomerService() || peer->isChannel() || peer->isBot())) {
		message->setSecurity(false);
	}
	if (attention) {
		message->setAttention(true);
		message->setAttentioner(Xmpp::self() + QLatin1Char('@') + Xmpp::server()->xmppDomain);
	}
	message->setTopIsRead(true);
	const auto uid = message->uniqueId();
	if (!_transport->ready()) {
		chatMessageSent(Xmpp::XmppResultTimeout, uid);
		return;
	}
	if (_transport->hasPeerKeys(with)) {
		const auto handler = Xmpp::sentReply(this, &Conversations::chatMessageSent);
		if (!_transport->sendChatMessage(with, message->dump(), handler)) {
			chatMessageSent(Xmpp::XmppResultTimeout, uid);
		}
	} else {
		App::historyForPeer(with)->waitingForKeys(uid);
		_transport->queryPeerKeys(with);
	}
}

void Conversations::showSent(Xmpp::Message *message) {
	if (!message) {
		return;
	}
	const auto with = message->with();
	if (!cSecurityMode() && with != Xmpp::customerServerName()) {
		return;
	}
	const auto history = App::historyForPeer(with);
	history->addNewMessage(message, NewMessageUnread);
	// The open chat lays its rows out again, as for a message that came: a sent file's row was in the
	// history but not on the screen until the chat was opened again.
	history->messagesArrived();
	emit sendingInto(with);
}

void Conversations::chatMessageSent(Xmpp::XmppResult result, QString uid) {
	const auto messages = _messages;
	const auto msg = messages->message(uid);
	if (!msg) {
		PEXI_LOG_WARN(QStringLiteral("message %1 not exist").arg(uid));
		return;
	}
	const auto with = msg->with();
	messages->addMessage(with, msg);
	App::historyForPeer(with);
	const auto item = App::itemById(with, uid);
	if (result == Xmpp::XmppResultSuccess) {
		msg->setState(Message::Success);
		if (msg->passedReadState(Message::Sent)) {
			msg->setReadState(Message::Sent);
		}
	} else if (msg->state() != Message::Success) {
		msg->setState(Message::Error);
		App::dropPexiCloudStore(uid);
	}
	if (item) {
		App::unregisterItem(with, item, false, true);
		App::registerItem(with, item);
	}
	refreshMessageItem(with, uid, true);
	if (msg->state() == Message::Success) {
		const auto target = App::takePexiCloudStore(uid, true);
		if (target >= 0) {
			const auto seqNo = Xmpp::SeqNo(msg->seqNo());
			QTimer::singleShot(1000, this, [this, target, seqNo] {
				_transport->storeInCloudCategory(quint64(target), seqNo);
			});
		}
	}
}

void Conversations::refreshMessageItem(const QString &peer, const QString &uid, bool refreshTime) {
	const auto item = App::itemById(peer, uid);
	if (!item) {
		return;
	}
	if (refreshTime && item->type() == HistoryItemMessage) {
		if (const auto msg = _messages->message(uid)) {
			const auto date = QDateTime::fromMSecsSinceEpoch(qint64(msg->timestampValue()));
			const auto history = item->history();
			if (history && item->block() && date.date() != item->date().date()) {
				// Placed under the day of this machine's clock, which the server's time says was
				// wrong: the row comes again in its place, under the bar of its own day (it kept the
				// other day's bar until a restart).
				item->destroy();
				history->addNewMessage(msg, NewMessageLast);
				history->messagesArrived();
				return;
			}
			item->setDate(date);
		}
	}
	App::unregisterItem(peer, item, false, true);
	const auto registered = App::registerItem(peer, item);
	if (registered && registered != item) {
		const auto history = item->history();
		item->destroy();
		// The chat lays out again with the row that took its place.
		if (history) {
			history->messagesArrived();
		}
		return;
	}
	if (const auto history = item->history()) {
		history->itemChanged(item);
	}
}

// Read receipts.

void Conversations::reportHistoryRead(History *history, bool force) {
	const auto peer = history ? history->peer() : nullptr;
	if (!peer) {
		return;
	}
	// A chat counted read may still hold unread messages that owe their receipts: a page pulled
	// while a resumed walk ran, uncounted, or one read on arrival that a kill cut. Read here, the
	// chain is walked to the end as well.
	if (!force && !history->unreadCount() && !_messages->hasUnreadChain(peer->name())) {
		return;
	}
	// Before the unread are walked: those whose receipts went before a kill are read already, even
	// when the chat is read before the session is online.
	takeUpKeptReceipts();
	if (!cSecurityMode() && peer->isCustomerService()) {
		return;
	}
	const auto last = history->lastMessageItem();
	if (!last) {
		return;
	}
	const auto unread = history->unreadCount() > 0;
	history->markAllRead(last);
	const auto messages = _messages;
	auto msg = messages->message(last->messageId());
	if (!msg) {
		msg = messages->message(peer->lastMessage());
	}
	const auto until = msg ? quint64(msg->timestampValue()) : quint64(0);
	const auto name = peer->name();
	if (unread || force) {
		_transport->readHere(name, msg ? numberReadUpTo(msg->uniqueId()) : -1);
	}
	const auto found = _readWalks.find(name);
	if (found != _readWalks.end()) {
		// Read further while the walk goes on: it goes on to the new time.
		if (until > found->until) {
			found->until = until;
			if (found->kept) {
				keepReadWalk(name, until);
			}
		}
		return;
	}
	ReadWalk walk;
	walk.self = Xmpp::self();
	walk.until = until;
	const Xmpp::Slice slice;
	QElapsedTimer spent;
	spent.start();
	const auto ended = walkReadReceipts(name, walk, [&] { return slice.over() || spent.elapsed() >= kReadSliceMs; });
	if (ended) {
		return;
	}
	// More than a turn's work: the rest a slice a turn, kept until it is answered. (A walk can
	// have begun meanwhile only through what the receipts' answers set off.)
	walk.kept = walk.until != 0;
	if (walk.kept) {
		keepReadWalk(name, walk.until);
	}
	if (!_readWalks.contains(name)) {
		_readWalks.insert(name, walk);
	}
	_readWalkTimer->start(walkAheadOfAnswers() ? kReadWalkWaitMs : 0);
}

bool Conversations::walkReadReceipts(const QString &peer, ReadWalk &walk, const std::function<bool()> &over) {
	do {
		const auto stretch = _messages->unreadStretch(peer, walk.until, walk.next, kReadStretch, kReadSliceMs);
		if (stretch.restarted) {
			walk.mark.clear();
			walk.power = 1;
			walk.steps = 0;
		}
		sendReadReceiptsOf(peer, stretch.ids);
		walk.next = stretch.next;
		if (stretch.ended) {
			return true;
		}
		if (walk.next == walk.mark) {
			PEXI_LOG_WARN(QStringLiteral("the unread chain of %1 loops at %2: its read receipts end there").arg(peer, walk.next));
			walk.next.clear();
			return true;
		}
		if (++walk.steps == walk.power) {
			walk.mark = walk.next;
			walk.power *= 2;
			walk.steps = 0;
		}
	} while (!over() && !walkAheadOfAnswers());
	return false;
}

bool Conversations::walkAheadOfAnswers() {
	return _transport->receiptsWaiting() >= kReadWalkAhead || _readAnswers.size() >= std::size_t(kReadWalkAhead);
}

void Conversations::walkReadReceiptsSlice() {
	const Xmpp::Slice slice;
	QElapsedTimer spent;
	spent.start();
	const auto over = [&] { return slice.over() || spent.elapsed() >= kReadSliceMs; };
	const auto self = Xmpp::self();
	for (const auto &peer : _readWalks.keys()) {
		auto found = _readWalks.find(peer);
		if (found == _readWalks.end()) {
			continue;
		}
		if (found->self != self) {
			// Signed out meanwhile: a kept walk is that account's, for its next sign-in.
			_readWalks.erase(found);
			continue;
		}
		// Walked on a copy: the receipts' answers may add walks.
		auto walk = found.value();
		const auto until = walk.until;
		auto ended = walkReadReceipts(peer, walk, over);
		found = _readWalks.find(peer);
		if (found == _readWalks.end()) {
			continue;
		}
		if (found->until != until) {
			// Read further meanwhile: on from where it stopped.
			walk.until = found->until;
			ended = ended && walk.next.isEmpty();
		}
		if (!ended) {
			found.value() = walk;
			break;
		}
		_readWalks.erase(found);
		readWalkEnded(peer, walk);
		if (over()) {
			break;
		}
	}
	if (!_readWalks.isEmpty()) {
		_readWalkTimer->start(walkAheadOfAnswers() ? kReadWalkWaitMs : 0);
	}
}

bool Conversations::readOnArrival(History *history, HistoryItem *item) {
	const auto peer = history ? history->peer() : nullptr;
	if (!peer || !item || item->messageId().isEmpty() || !_openChatScreen || !_openChat || !_openChatSeen) {
		return false;
	}
	const auto name = peer->name();
	if (!_windowActive || _openChat() != name || !_openChatSeen()) {
		return false;
	}
	// Outside the security mode the customer service's chat reports nothing read.
	if (!cSecurityMode() && peer->isCustomerService()) {
		return false;
	}
	if (history->unreadCount() || _readWalks.contains(name)) {
		// Older messages of the chat wait to be read: the chat is read to its end, as when opened.
		history->setUnreadMessageCount(peer->unreadNumber(), false);
		reportHistoryRead(history, true);
	} else {
		// Nothing else waits: this message alone, without a walk of the chain. Kept for a kill
		// before the chat counts it read: cut before the turn's hand-over, the next start walks
		// the chain up to it (the count says read, nothing else would send its receipt).
		const auto message = item->message();
		keepReadWalk(name, message ? quint64(message->timestampValue()) : quint64(qMax<int64>(item->timestampMs(), 0)));
		peer->setUnreadNumber(0);
		history->markReadUntil(item->timestampMs());
		auto &read = _readOnArrival[name];
		if (read.isEmpty()) {
			read.reserve(64);
		}
		read.append(item->messageId());
		if (!_readOnArrivalTimer->isActive()) {
			_readOnArrivalTimer->start();
		}
	}
	return true;
}

void Conversations::readBeforeArrival(History *history, HistoryItem *item) {
	const auto peer = history ? history->peer() : nullptr;
	const auto message = item ? item->message() : nullptr;
	if (!peer || !message || item->isOutgoing() || message->uniqueId().isEmpty() || peer->isSelf()
			|| message->chatType() != Message::SingleChat || message->readState() != Message::Unread) {
		return;
	}
	if (!cSecurityMode() && peer->isCustomerService()) {
		return;
	}
	auto &read = _readOnArrival[peer->name()];
	read.append(message->uniqueId());
	if (!_readOnArrivalTimer->isActive()) {
		_readOnArrivalTimer->start();
	}
}

// The receipts of a burst read as it came, a hand-over a chat, and the server's count cleared.
void Conversations::sendReadOnArrival() {
	const auto read = std::exchange(_readOnArrival, {});
	for (auto i = read.cbegin(); i != read.cend(); ++i) {
		const auto &peer = i.key();
		sendReadReceiptsOf(peer, i.value());
		// Kept for a kill until answered, as a walk is: the clear below has the server count them
		// read, so after a kill nothing read the chat again (it counts none) and they never had
		// their receipts. The next start walks the chain up to the newest of them.
		if (!_readWalks.contains(peer) && readReceiptsPending(peer)) {
			quint64 until = 0;
			for (const auto &uid : i.value()) {
				if (const auto message = _messages->message(uid)) {
					until = qMax(until, quint64(message->timestampValue()));
				}
			}
			if (until) {
				keepReadWalk(peer, until);
				_readWalksAnswering.insert(peer);
			}
		} else if (!_readWalks.contains(peer) && !_readWalksAnswering.contains(peer)) {
			// Kept at the read, and nothing of it is owed any more.
			dropKeptReadWalk(peer);
		}
		_transport->readHere(peer, numberReadUpTo(i.value().back()));
	}
}

qint64 Conversations::numberReadUpTo(const QString &uid) const {
	const auto numbered = _messages->nearestMessageWithSeqNo(uid, true);
	return numbered ? qint64(numbered->seqNo()) : -1;
}

void Conversations::readWalkEnded(const QString &peer, const ReadWalk &walk) {
	if (!walk.kept) {
		return;
	}
	if (readReceiptsPending(peer)) {
		_readWalksAnswering.insert(peer);
	} else {
		dropKeptReadWalk(peer);
	}
}

bool Conversations::readReportRunning(const QString &peer) const {
	return _readWalks.contains(peer);
}

void Conversations::resumeReadReports() {
	const auto self = Xmpp::self();
	if (self.isEmpty()) {
		return;
	}
	takeUpKeptReceipts();
	const auto kept = keptReadWalks();
	for (auto i = kept.cbegin(); i != kept.cend(); ++i) {
		if (_readWalks.contains(i.key())) {
			continue;
		}
		if (!_peers->peer(i.key())) {
			dropKeptReadWalk(i.key());
			continue;
		}
		PEXI_LOG_INFO(QStringLiteral("the read receipts of %1 are walked again").arg(i.key()));
		ReadWalk walk;
		walk.self = self;
		walk.until = i.value();
		walk.kept = true;
		_readWalks.insert(i.key(), walk);
	}
	if (!_readWalks.isEmpty()) {
		_readWalkTimer->start(0);
	}
}

QHash<QString, quint64> Conversations::keptReadWalks() {
	const auto account = Xmpp::self();
	if (_keptReadWalksOf != account) {
		_keptReadWalksOf = account;
		_keptReadWalks.clear();
		const auto stored = Local::DB::getInfoValue(kReadWalksKey).toMap();
		for (auto i = stored.cbegin(); i != stored.cend(); ++i) {
			_keptReadWalks.insert(i.key(), i.value().toULongLong());
		}
	}
	return _keptReadWalks;
}

void Conversations::keepReadWalk(const QString &peer, quint64 until) {
	keptReadWalks();
	_readWalksAnswering.remove(peer);
	const auto held = _keptReadWalks.find(peer);
	if (held != _keptReadWalks.end() && held.value() >= until) {
		return;
	}
	_keptReadWalks.insert(peer, until);
	QVariantMap stored;
	for (auto i = _keptReadWalks.cbegin(); i != _keptReadWalks.cend(); ++i) {
		stored.insert(i.key(), i.value());
	}
	Local::DB::putInfoValue(kReadWalksKey, stored);
}

void Conversations::dropKeptReadWalk(const QString &peer) {
	keptReadWalks();
	_readWalksAnswering.remove(peer);
	if (!_keptReadWalks.remove(peer)) {
		return;
	}
	if (_keptReadWalks.isEmpty()) {
		Local::DB::deleteInfoValue(kReadWalksKey);
		return;
	}
	QVariantMap stored;
	for (auto i = _keptReadWalks.cbegin(); i != _keptReadWalks.cend(); ++i) {
		stored.insert(i.key(), i.value());
	}
	Local::DB::putInfoValue(kReadWalksKey, stored);
}

void Conversations::sendReadReceipts(History *history, const QStringList &uids) {
	if (!history || !history->peer()) {
		return;
	}
	sendReadReceiptsOf(history->peerName(), uids);
}

void Conversations::sendReadReceiptsOf(const QString &peer, const QStringList &uids) {
	QStringList fresh;
	{
		QMutexLocker lock(&_readReportLock);
		auto &pending = _readReported[peer];
		pending.reserve(pending.size() + uids.size());
		for (const auto &uid : uids) {
			const auto before = pending.size();
			pending.insert(uid);
			if (pending.size() != before) {
				fresh.append(uid);
			}
		}
		if (pending.isEmpty()) {
			_readReported.remove(peer);
		}
	}
	if (fresh.isEmpty()) {
		return;
	}
	const auto handler = Xmpp::sentReply(this, &Conversations::historyWasRead);
	_transport->sendReadReceipts(peer, fresh, handler);
}

void Conversations::keepAnsweredReceipts() {
	// Only answered ones: one kept before its answer would be taken for read by a restart after a
	// kill, and never go (what the server's system took its end may still drop unread).
	if (_readAnswersKept >= _readAnswers.size()) {
		return;
	}
	std::vector<std::pair<QString, QStringList>> out;
	for (auto i = _readAnswers.cbegin() + std::ptrdiff_t(_readAnswersKept); i != _readAnswers.cend(); ++i) {
		if (out.empty() || out.back().first != i->peer) {
			out.emplace_back(i->peer, QStringList());
		}
		out.back().second.append(i->uid);
	}
	_readAnswersKept = _readAnswers.size();
	if (out.empty()) {
		return;
	}
	takeUpKeptReceipts();
	Local::DB::Batch batch;
	auto kept = false;
	for (const auto &[peer, uids] : out) {
		KeptReceipts record;
		record.peer = peer;
		{
			// Those answered and marked meanwhile (at once, for messages that get no receipt) are
			// settled already.
			QMutexLocker lock(&_readReportLock);
			const auto pending = _readReported.constFind(peer);
			if (pending == _readReported.cend()) {
				continue;
			}
			for (const auto &uid : uids) {
				if (pending->contains(uid) && !_readSentIn.contains(peer + QLatin1Char('/') + uid)) {
					record.uids.append(uid);
				}
			}
		}
		if (record.uids.isEmpty()) {
			continue;
		}
		const auto number = _readKeptNext++;
		record.open = record.uids.size();
		for (const auto &uid : qAsConst(record.uids)) {
			_readSentIn.insert(peer + QLatin1Char('/') + uid, number);
		}
		Local::DB::putInfoValue(kReadSentRecordKeyFormat.arg(number), QStringList(peer) + record.uids);
		_readKept.insert(number, std::move(record));
		kept = true;
	}
	if (kept) {
		writeKeptReceiptsIndex();
	}
	batch.commit();
}

void Conversations::writeKeptReceiptsIndex() {
	if (_readKept.isEmpty()) {
		Local::DB::deleteInfoValue(kReadSentKey);
		return;
	}
	QVariantList numbers;
	numbers.reserve(_readKept.size());
	for (auto i = _readKept.cbegin(); i != _readKept.cend(); ++i) {
		numbers.append(i.key());
	}
	Local::DB::putInfoValue(kReadSentKey, numbers);
}

void Conversations::settleKeptReceipt(const QString &peer, const QString &uid, bool read) {
	if (_readSentIn.isEmpty()) {
		return;
	}
	const auto found = _readSentIn.find(peer + QLatin1Char('/') + uid);
	if (found == _readSentIn.end()) {
		return;
	}
	const auto number = found.value();
	_readSentIn.erase(found);
	const auto record = _readKept.find(number);
	if (record == _readKept.end() || _readKeptOf != Xmpp::self()) {
		return;
	}
	const auto key = kReadSentRecordKeyFormat.arg(number);
	if (!read) {
		// Not gone after all: its message is not to be marked read after a kill.
		record->uids.removeOne(uid);
	}
	if (--record->open > 0) {
		if (!read) {
			Local::DB::putInfoValue(key, QStringList(record->peer) + record->uids);
		}
		return;
	}
	_readKept.erase(record);
	Local::DB::Batch batch;
	Local::DB::deleteInfoValue(key);
	writeKeptReceiptsIndex();
	batch.commit();
}

void Conversations::takeUpKeptReceipts() {
	const auto self = Xmpp::self();
	if (self.isEmpty() || _readKeptOf == self) {
		return;
	}
	// Another account's records stay in its own database, for its next sign-in.
	_readKeptOf = self;
	_readKept.clear();
	_readSentIn.clear();
	_readKeptNext = 1;
	const auto index = Local::DB::getInfoValue(kReadSentKey).toList();
	if (index.isEmpty()) {
		return;
	}
	auto marked = 0;
	Local::DB::Batch batch;
	for (const auto &number : index) {
		const auto key = kReadSentRecordKeyFormat.arg(number.toUInt());
		const auto record = Local::DB::getInfoValue(key).toStringList();
		for (auto i = 1; i < record.size(); ++i) {
			_messages->messageRead(record.front(), record[i]);
			++marked;
		}
		Local::DB::deleteInfoValue(key);
	}
	Local::DB::deleteInfoValue(kReadSentKey);
	batch.commit();
	PEXI_LOG_INFO(QStringLiteral("%1 messages whose read receipts went before the program ended are marked read").arg(marked));
}

void Conversations::forgetReadReceipt(const QString &peer, const QString &uid) {
	settleKeptReceipt(peer, uid, false);
	auto emptied = false;
	{
		QMutexLocker lock(&_readReportLock);
		const auto pending = _readReported.find(peer);
		if (pending != _readReported.end() && pending->remove(uid) && pending->isEmpty()) {
			_readReported.erase(pending);
			emptied = true;
		}
	}
	if (emptied) {
		// Every receipt of a walk that ended answered: it is no longer kept.
		QMetaObject::invokeMethod(this, [this, peer] {
			if (_readWalksAnswering.contains(peer) && !_readWalks.contains(peer) && !readReceiptsPending(peer)) {
				dropKeptReadWalk(peer);
			}
		});
	}
}

int Conversations::readReceiptsPending(const QString &peer) const {
	QMutexLocker lock(&_readReportLock);
	return _readReported.value(peer).size();
}

void Conversations::historyWasRead(Xmpp::XmppResult result, QString peer, QString uid) {
	if (result != Xmpp::XmppResultSuccess) {
		forgetReadReceipt(peer, uid);
		return;
	}
	_readAnswers.push_back({ std::move(peer), std::move(uid) });
	// Marked once the answers that came with it are in too: each comes as an event of its own,
	// and dozens come in one turn, each mark a write of its own if marked at once.
	if (!_readAnswerTimer->isActive()) {
		_readAnswerTimer->start(0);
	}
}

void Conversations::markAnsweredRead(bool atLeastOne) {
	const Xmpp::Slice slice;
	// The slice's marks as one write: while LevelDB merges its tables each write sleeps a
	// millisecond, and a slice marks dozens. The marks go before the kept receipts they settle
	// (the message database is written first), as when each was written alone.
	Local::DB::Batch marks;
	while (!_readAnswers.empty()) {
		if (_readAnswersHold.holding()) {
			keepAnsweredReceipts();
			_readAnswerTimer->start(Local::DB::WritesHold::kPollMs);
			return;
		}
		if (!atLeastOne && slice.over()) {
			// Those left for later turns are kept meanwhile: a kill does not send them again.
			keepAnsweredReceipts();
			_readAnswerTimer->start(0);
			return;
		}
		atLeastOne = false;
		// Taken off first: the mark's signals may turn the event loop, which goes on with the next.
		const auto answer = std::move(_readAnswers.front());
		_readAnswers.pop_front();
		if (_readAnswersKept > 0) {
			--_readAnswersKept;
		}
		_messages->messageRead(answer.peer, answer.uid);
		settleKeptReceipt(answer.peer, answer.uid, true);
		forgetReadReceipt(answer.peer, answer.uid);
	}
}

// Receiving.

HistoryItem *Conversations::appendReceived(Xmpp::Message *message) {
	if (!message) {
		return nullptr;
	}
	// In the order received: a row is made only after those of the messages before it.
	auto body = HistoryBodyInParts::forMessage(message);
	if (!_laidOutFirst.empty() || body) {
		_laidOutFirst.push_back({ message, std::move(body) });
		if (!_laidOutTimer->isActive()) {
			_laidOutTimer->start();
		}
		return nullptr;
	}
	return appendReceivedNow(message);
}

void Conversations::layOutReceivedSlice() {
	const Xmpp::Slice slice;
	const auto over = [&] { return slice.over(); };
	while (!_laidOutFirst.empty()) {
		auto &first = _laidOutFirst.front();
		if (first.message && first.body && !first.body->layOutSome(over)) {
			break;
		}
		auto entry = std::move(first);
		_laidOutFirst.pop_front();
		if (entry.message) {
			HistoryBodyInParts::offer(std::move(entry.body));
			appendReceivedNow(entry.message);
			HistoryBodyInParts::withdraw();
		}
		if (slice.over()) {
			break;
		}
	}
	if (!_laidOutFirst.empty()) {
		_laidOutTimer->start();
	}
}

HistoryItem *Conversations::appendReceivedNow(Xmpp::Message *message) {
	const auto peers = _peers;
	if (!peers->isValidMessage(message) && message->type() != Message::Tips) {
		PEXI_LOG_WARN(QStringLiteral("message: %1  has no valied peer").arg(message->uniqueId()));
		return nullptr;
	}
	const auto with = message->with();
	if (!cSecurityMode()) {
		const auto peer = peers->peer(with);
		if (peer && !peer->isCustomerService()) {
			return nullptr;
		}
		if (with != Xmpp::customerServerName()) {
			emit received(message, false);
			return nullptr;
		}
	}
	const auto item = App::allHistories().appendMessage(message, NewMessageUnread);
	if (item && item->history() && item->history()->peer()) {
		item->history()->messagesArrived();
		emit received(message, true);
		return item;
	}
	return nullptr;
}

void Conversations::receiptReceived(const QString &peer, const QString &uid, int status) {
	const auto msg = _messages->message(uid);
	if (!msg) {
		PEXI_LOG_WARN(QStringLiteral("no valid message %1").arg(uid));
		return;
	}
	if (msg->state() != Message::Success) {
		msg->setState(Message::Success);
	}
	const auto state = Message::ReadStatus(status);
	if (msg->passedReadState(state)) {
		msg->setReadState(state);
		refreshMessageItem(peer, uid, false);
	}
	if (state == Message::peerRead) {
		msg->setMediaIsRead(true);
		refreshMessageItem(peer, uid, false);
	}
}

void Conversations::removeLocalMessages(const QString &peer, const QStringList &uids) {
	const auto messages = _messages;
	QStringList removed;
	for (const auto &uid : uids) {
		const auto msg = uid.isEmpty() ? nullptr : messages->message(uid);
		// Only messages of this very conversation: a command about one chat never reaches another.
		if (!msg || msg->with() != peer) {
			continue;
		}
		removed.append(uid);
		if (const auto item = App::itemById(peer, uid); item && item->type() == HistoryItemMessage) {
			item->destroy();
		}
	}
	if (removed.isEmpty()) {
		return;
	}
	messages->removeMessages(peer, removed);
	// The server keeps them in the chat's history: a later pull of that stretch (the peer's next
	// message numbered past the gap, a sign-in's sync) would bring them back.
	messages->markGone(removed);
	// Without a history of the chat no view shows its messages.
	if (const auto history = App::findHistory(peer)) {
		if (const auto last = history->lastMessageItem()) {
			const auto ms = last->date().toMSecsSinceEpoch();
			if (ms < history->readUntil()) {
				history->markReadUntil(ms);
			}
		}
		history->messagesRemoved(removed);
		history->lastMessageGone();
	}
}

void Conversations::remoteDestroyReceived(const QString &peer, const QStringList &uids) {
	// The session layer passes only commands whose sender may give them: the peer of the chat, a
	// group member for their own messages, or the user's own devices.
	PEXI_LOG_INFO(QStringLiteral("remote destroy of %1 messages in %2").arg(uids.size()).arg(peer));
	const auto messages = _messages;
	QStringList accepted;
	for (const auto &uid : uids) {
		const auto msg = uid.isEmpty() ? nullptr : messages->message(uid);
		if (!msg || msg->with() != peer) {
			continue;
		}
		// In a chat with a user only the two ends' messages exist; in a group the command names one
		// sender's messages, which the session layer checked.
		if (Xmpp::isUserId(peer) && !ownPeers(peer).contains(msg->src())) {
			continue;
		}
		accepted.append(uid);
	}
	if (accepted.size() != uids.size()) {
		PEXI_LOG_WARN(QStringLiteral("remote destroy in %1: %2 of %3 messages refused")
			.arg(peer).arg(uids.size() - accepted.size()).arg(uids.size()));
	}
	removeLocalMessages(peer, accepted);
}

void Conversations::peerRemoteDestroyReceived(const QString &peer, const QString &user, qulonglong timestamp) {
	PEXI_LOG_INFO(QStringLiteral("remote destroy of conversation %1 by %2 up to %3").arg(peer, user).arg(timestamp));
	QStringList senders;
	if (Xmpp::isUserId(peer)) {
		// Only the peer or the user's own devices empty a chat between the two.
		if (!ownPeers(peer).contains(user)) {
			PEXI_LOG_WARN(QStringLiteral("remote destroy of conversation %1 by %2 refused").arg(peer, user));
			return;
		}
		// Whoever destroys it takes only their own messages: the other side keeps what it sent.
		senders = QStringList{ user };
	} else if (Xmpp::isGroupRoomId(peer)) {
		// A member empties only their own messages of the group.
		if (user.isEmpty()) {
			return;
		}
		senders = QStringList{ user };
	} else {
		return;
	}
	// Everything up to the time stamp, the messages after it stay.
	const auto messages = _messages;
	QStringList ids;
	const auto record = _peers->peer(peer);
	auto from = record ? record->lastMessage() : QString();
	auto offset = 0;
	while (!from.isEmpty()) {
		const auto page = messages->loadMessages(peer, from, offset, 200, true);
		if (page.isEmpty() || (offset && page.front() == from)) {
			break;
		}
		offset = 1;
		for (const auto &id : page) {
			const auto msg = messages->message(id);
			if (msg && senders.contains(msg->src()) && msg->timestampValue() <= timestamp && !ids.contains(id)) {
				ids.append(id);
			}
		}
		if (page.back() == from) {
			break;
		}
		from = page.back();
	}
	removeLocalMessages(peer, ids);
	if (const auto history = App::findHistory(peer)) {
		history->conversationDestroyed(user, timestamp);
	}
}

// Deleting chats.

void Conversations::deleteChat(const QString &peer, bool removeStored, bool onServer) {
	if (const auto history = App::findHistory(peer)) {
		history->clear(false);
		if (!removeStored) {
			history->setNotLoadedAtTop();
		}
	}
	if (!removeStored) {
		return;
	}
	_messages->removeMessages(peer, QStringList());
	if (onServer && peer != Xmpp::customerServerName()) {
		_transport->deleteChatOnServer(peer);
	}
}

void Conversations::clearChat(const QString &peer) {
	if (const auto history = App::findHistory(peer)) {
		history->clear(false);
	}
	_messages->removeMessages(peer, QStringList());
	_transport->deleteChatOnServer(peer);
}

QVector<Xmpp::Peer*> Conversations::resetAllChats() {
	QStringList all{ Xmpp::self() };
	all += _peers->contacts();
	all += _peers->groups();
	all += _peers->channels();
	all += _peers->bots();
	QVector<Xmpp::Peer*> result;
	for (const auto &id : all) {
		if (const auto peer = _peers->peer(id)) {
			peer->setUnreadNumber(0);
			peer->setFirstSeqNo(0);
			result.push_back(peer);
		}
	}
	return result;
}
