#pragma once

// The signed-in account's chat messages: one table of the messages in use, loaded from the message
// database on first request, and per peer three doubly linked chains whose links are stored message
// properties (all messages oldest to newest, the received unread ones, and in groups the attention
// messages). The peer records hold the chain ends, so the chains survive a restart. Every
// operation that changes several records writes them in one database batch.

#include "xmppdialog.h"
#include "xmppmessageobject.h"
#include "xmppmessagetable.h"
#include "xmppunreadahead.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace Xmpp {

class Peer;
class Group;

// One local session for the changed-session synchronisation.
struct LocalSessionInfo {
	QString peer;
	int firstSeqNo = 0;
	qint64 lastSeqNo = 0; // of the newest message that has one, 0 when none
	int unreadCount = 0;
};

// The chats the changed-session request tells of, in its order: the contacts, the groups, the
// subscribed channels and bots, then the own chat when it is none of them.
struct LocalSessionList {
	QStringList contacts;
	QStringList groups;
	QStringList channels;
	QStringList bots;
	QString self;
};

// Numbers of a chat, from and to included.
struct SeqRange {
	qint64 from = 0;
	qint64 to = 0;
	bool operator==(const SeqRange &other) const { return from == other.from && to == other.to; }
};

namespace Tips {

enum Type {
	NoTips = 0,
	Screenshot = 10,
	BecomeFriend = 20,
	JoinGroupByInvitation = 30,
	JoinGroupByApplication = 31,
	SomeoneJoinGroupByInvitation = 32,
	SomeoneJoinGroupByApplication = 33,
	SomeoneQuitGroup = 34,
	SomeoneBeKickedFromGroup = 35,
	JoinGroupByCreate = 36,
	GroupOwnerChanged = 40,
	GroupNameChanged = 41,
	GroupNewsChanged = 42,
	GroupAvatarChanged = 43,
	GroupPexiIdChanged = 44,
	GroupScreenshotPunish = 45,
	GroupForbiddenMode = 46,
	GroupAudioMode = 47,
	GroupPublicSwitch = 48,
	GroupPexiIdOrNicknameSearchable = 49,
	GroupMemberSendAttention = 50,
	Info = 51,
	FileSendFailed = 52,
	FileSendSucceed = 53,
	FileReceived = 54,
	GroupManagerChanged = 55,
	GroupAutoRequestAgree = 56,
	ChannelSubscribed = 57,
	GroupRemoteDestroySwitch = 58,
	BotSubscribed = 59,
};

// The content of a tips message: compact JSON with sorted keys.
struct Content {
	int type = NoTips;
	QString source; // the acting user, or the channel or bot
	QString sourceNick;
	QString target; // the user acted on
	QString targetNick;
	QString info; // a file name, or the whole text of an Info notice
	bool sw = false; // the switch: opened or set

	QString toJson() const;
	// Text that is not a JSON object reads as an empty record of type 0.
	static Content fromJson(const QString &text);
};

} // namespace Tips

class Messages : public QObject {
	Q_OBJECT

public:
	Messages() = default;

	// The held message, else the stored one, loaded now; null when nothing is stored. A message
	// stored while it was still being sent or downloaded comes back failed.
	//
	// Held messages are a bounded cache: past kHeldLimit, the longest held that nothing uses (no
	// row shows it, it is not being sent or downloaded, no search page holds it) leave the table
	// and are freed releaseDelayMs() later (5 s), or at clear(). A pointer stays valid while its
	// message is used so, and for that delay after it was handed out otherwise; beyond that ask
	// again by id.
	Message *message(const QString &id);
	// The chat of the message; empty when none is stored under the id.
	QString chatOf(const QString &id);
	static constexpr int kHeldLimit = 2000;
	// A trim on the window's thread looks at this many held ids between looks at the turn's
	// slice, and frees at most kFreedAtOnce released messages; what is left waits a turn.
	static constexpr std::size_t kLookedBetweenChecks = 1024;
	static constexpr std::size_t kFreedAtOnce = 1024;
	static qint64 releaseDelayMs();
	// Tests wait less.
	static void setReleaseDelayMs(qint64 ms);
	// Tests: runs on the loading thread between a message's records read (without the store's
	// lock) and their taking into the table, to change the store in that gap.
	static void setBetweenReadAndHold(std::function<void(const QString &id)> hook);
	// Whether something above the store uses the held object (a row shows it); such objects stay
	// in the table. Called on the window's thread only. Without it every held object stays.
	void setInUse(std::function<bool(const Message *message)> inUse);
	// Messages held in the table now, and released and not freed yet.
	int heldCount();
	int releasedCount();
	// Tests: the entries both orders keep, over every chat.
	std::size_t orderedCount();
	// The message database holds the message (its timestamp is stored).
	bool contains(const QString &id);
	// The table holds this very object under its id (nothing is loaded to tell).
	bool holds(const Message *message);
	// Holds the message under its id; the store owns it from now on.
	void cacheMessage(const QString &peer, Message *message);

	// Holds and chains a message of a peer. Messages other than tips must belong to a conversation
	// the account has; tips of an unknown peer are held but chained nowhere.
	void addMessage(const QString &peer, Message *message);
	// A message delivered again that is in its chat but leads nowhere below (that link lost with a
	// damaged database) is joined to the stored message numbered before it.
	void rejoinBelow(const QString &peer, Message *message);
	// Only the attention chain: attention messages fetched from the server.
	void addAttentionMessage(const QString &peer, Message *message);
	// Unchains a message, deletes its stored data and remembers its removal for a minute. The
	// object stays valid until clear().
	void removeMessage(const QString &peer, const QString &id);
	// An empty list removes every message of the peer.
	void removeMessages(const QString &peer, const QStringList &ids);
	// The peer's messages of the senders older than before (milliseconds since the epoch).
	void removeSendersMessages(const QString &peer, const QStringList &senders, quint64 before);

	Message *messageBySeqNo(const QString &peer, qint64 seqNo);
	// The first message with a sequence number from id on, walking back (prev) or forth (next).
	Message *nearestMessageWithSeqNo(const QString &id, bool backward);
	QString nearestAttentionMessageWithSeqNo(const QString &id, bool backward);
	// The nearest message at or before (after) fromId that has a sequence number and was not
	// refreshed after limit, not passing stopId.
	Message *prevSyncedMessage(const QString &peer, const QString &fromId, const QString &stopId, qint64 limit);
	Message *nextSyncedMessage(const QString &peer, const QString &fromId, const QString &stopId, qint64 limit);

	// The unread chain up to a time (0: the newest message's time).
	QStringList unreadMessageIds(const QString &peer, quint64 until);
	// Whether the chat's unread chain holds a message (what its count says aside).
	bool hasUnreadChain(const QString &peer);
	// A stretch of that walk: at most most messages of the chain from the message from on (from
	// the chain's oldest end when from is empty or no longer in the chain: restarted says so), the
	// unread ids among them and the message to go on from. Ended once the walk met the chain's end
	// (next empty) or a message past the time (next names it: a later time goes on from there).
	// Each message is a read of the store: a chat of a hundred thousand unread is walked a stretch
	// a turn. With spentMs, a stretch also ends once it took that long (after one message at
	// least): a cold store reads each message from the disk, 2-3 ms, and 32 of them held the
	// window 60-100 ms.
	struct UnreadStretch {
		QStringList ids;
		QString next;
		bool restarted = false;
		bool ended = false;
	};
	UnreadStretch unreadStretch(const QString &peer, quint64 until, const QString &from, int most, qint64 spentMs = -1);
	// The walk's stretches are read ahead on a worker of their own (UnreadReadAhead); what it
	// counted, for measurements and tests.
	UnreadReadAhead::Counts unreadReadAheadCounts() const { return _unreadAhead.counts(); }
	void messageRead(const QString &peer, const QString &id);
	void markRead(Message *message);

	void setAttention(const QString &id);
	void unsetAttention(const QString &id);

	// One property without loading the message (from the held object when there is one).
	QVariant storedValue(const QString &id, const QString &name);
	qint64 storedSeqNo(const QString &id);
	bool storedSecurity(const QString &id);
	QString storedPrev(const QString &id);
	QString storedNext(const QString &id);

	void rememberRequestedMessage(const QString &id, int value);
	// -1 when none.
	int takeRequestedMessage(const QString &id);

	// A message status from the server for a message that is not stored yet.
	void recordServerStatus(const QString &id, int status);
	// -1 when none.
	int takeServerStatus(const QString &id);
	bool hasServerStatus(const QString &id);

	void markRemoved(const QString &id);
	// Removed less than 60000 ms ago.
	bool wasRemovedRecently(const QString &id);
	void clearRemoved();
	// Messages deleted here or destroyed at both ends for good: the server keeps its copy in the
	// chat's numbered history, and a later pull of that stretch must not bring them back however
	// late it comes. Kept in the account's database.
	void markGone(const QStringList &ids);
	bool isGone(const QString &id);

	// Numbers of a chat known to be missing below a stored message: the server holds them, and the
	// chat's newest number is past them, so the sign-in's sync never brings them. Written in the
	// batch of the message that opened the stretch, closed number by number in the batch of each
	// message stored in it, and pulled again at each sign-in while any is left. Kept in the
	// message database.
	void openRange(const QString &peer, qint64 from, qint64 to);
	// Takes numbers out of the peer's open stretches (stored, or settled otherwise).
	void closeRange(const QString &peer, qint64 from, qint64 to);
	// Ascending, not overlapping.
	QVector<SeqRange> openRanges(const QString &peer);
	QStringList chatsWithOpenRanges();

	// Frees every message object (sign-out). Waits for the message and dialog tasks inside process()
	// first and ends the results of all tasks made before.
	void clear();
	// Frees every held message that nothing uses (no row shows it), as after a restart: the
	// benchmarks' start from the store. Ends the tasks as clear() does.
	void releaseUnused();

	// The chat list: with all, every contact, group, subscribed channel and bot that has a message
	// to show, and the own chat always; else the customer-service and own chats. Secure messages
	// are skipped unless all is set.
	QMap<QString, Dialog> lastDialogs(bool all, bool fetch);
	QList<LocalSessionInfo> localSessionInfos();
	// The same in parts, for a caller that reads them a slice at a time: the list (the own user made
	// first when missing), then each chat's entry, nothing for a chat that is not there or has no
	// numbered message (but for the own chat).
	LocalSessionList localSessionList();
	std::optional<LocalSessionInfo> localSessionInfo(const Peer *owner);
	// Messages whose sender's name, group member name, text or file name holds the keyword;
	// count grows by every match. An empty peer searches the messages held in memory.
	QVector<Message *> searchMessages(const QString &keyword, const QString &peer, const QString &fromId,
		int limit, int &count, bool includeSecure);
	// A page of a chat from fromId (moved by offset: negative newer, positive older) towards older
	// messages. Each message taken into the page is also given to read as soon as it is loaded
	// (the object lives until clear()).
	QVector<QString> loadMessages(const QString &peer, const QString &fromId, int offset, int count,
		bool includeSecure, const std::function<void(Message *message)> &read = nullptr);
	QVector<QString> loadTopicMessages(const QString &topic, const QString &fromId, int count);
	QStringList loadAttentionMessages(const QString &group, const QString &fromId, int count);
	// Writes the topic's text messages of known senders, oldest first, each time under timeLabel (the
	// screen's word for it); the path, or empty on failure.
	QString exportTopicHistory(const QString &peer, const QString &topic, const QString &path, const QString &timeLabel);

	// Creates, stores and chains a tips message; null (after a warning) for an empty peer, type 0
	// or an id that is already stored. A sequence number beyond the local ones asks for the gap.
	Message *createTipsMessage(const QString &id, const QString &peer, Tips::Type type,
		const QString &source, const QString &sourceNick, const QString &target, const QString &targetNick,
		bool sw, const QString &timestamp, const QString &seqNo, const QString &info);

signals:
	// Messages between the local ones and a newer one are missing (count below zero: that many
	// before start); the session asks the server for them.
	void sessionMessagesMissing(QString peer, qint64 start, qint64 count);
	// The chat list was read for a fresh sign-in; the session may fetch what changed meanwhile.
	void changedSessionsWanted();
	// A text message was received or stored: the topic list registers its hash-tag topic, as the
	// most recent one when it arrived now (recent), else at the end of the list.
	void textMessageSeen(QString content, bool recent);
	// A message left the store: the group's list of top messages forgets it.
	void messageRemoved(QString peer, QString uniqueId);

private:
	// Held, or read from the store: for ids expected to be stored (chain walks, pages).
	Message *loaded(const QString &id);
	Message *lookupLocked(const QString &id);
	// A read without the lock begins (what to hand its end) and ends (false: the read is out of
	// date); an id left the table.
	quint64 startReadLocked(const QString &id);
	bool endReadLocked(const QString &id, quint64 drops);
	void droppedLocked(const QString &id);
	Message *holdLoadedLocked(std::unique_ptr<Message> loaded);
	// A message came into the table: it joins the cache's order, and a trim is asked for when the
	// table outgrew its bound.
	void heldLocked(const QString &id);
	bool releasableLocked(const Message *message) const;
	// On the window's thread: the longest held unused messages leave the table, and those released
	// long enough ago are freed.
	void trimHeld();
	// Cuts every chat's orders to what arrivals need; false when none was longer.
	bool cutOrdersLocked(std::vector<std::shared_ptr<void>> &cutAway);
	// Loads the stored messages of ids that are not held, many in one read of the store.
	void preload(const QStringList &ids);
	// Holds a message that belongs to a conversation of the account (tips always, also of an
	// unknown peer); the peer's record, null when there is none or the message was refused.
	Peer *acceptLocked(const QString &peer, Message *message);
	void cacheLocked(Message *message);
	void retireLocked(Message *message);
	struct Chain;
	Chain messageChain(Peer *peer);
	Chain unreadChain(Peer *peer);
	static Chain attentionChain(Group *group);
	void insertInto(const Chain &chain, Message *message);
	// Puts a message that lost its records back between its numbered neighbours that still link
	// to it; false when nothing says it was in the chain.
	bool relinkLost(const Chain &chain, Message *message);
	void placeOutward(const Chain &chain, Message *message, Message *visited);
	void placeInnermost(const Chain &chain, Message *message, Message *innermost);
	// The innermost message of a chain that keeps it (found again when the kept one no longer is).
	Message *farMessage(const Chain &chain);
	// Moves an end that lags behind the stored links on to where they lead.
	void mendEnd(const Chain &chain);
	// Joins a message left innermost to the stored one numbered before it that lost its outer link.
	void joinInner(const Chain &chain, Message *message);
	void numberedPlaced(const QString &peer, const Message *message, bool atEnd);
	struct UnreadOrder;
	// The kept stretch of the chat's unread chain, made empty when asked to and none is kept; null
	// when none is (or the one kept went out of date with a message's time).
	UnreadOrder *unreadOrder(const QString &peer, bool make);
	void forgetUnreadOrder(const QString &peer);
	// Follows a message placed between outer and inner in a chain that keeps an order.
	void orderPlaced(const Chain &chain, const Message *message, const QString &outer, const QString &inner);
	struct TimeOrder;
	// The kept stretch of the chat's message chain; null when none is kept (or the one kept went
	// out of date with a message's time, or no longer ends at end, the chat's newest message).
	TimeOrder *timeOrder(const QString &peer, const QString &end);
	void forgetTimeOrder(const QString &peer);
	// Places a message older than the chat's newest in the message chain from the kept stretch,
	// walking only what it does not cover; false when the walk from the newest end must decide.
	bool placeByTime(const Chain &chain, Message *message, Message *endMessage);
	// Follows a message placed in the message chain on the outer side of visited (atEnd: as the
	// newest), or as the innermost message (visited then the old innermost).
	void timeOrderPlaced(const Chain &chain, const Message *message, const Message *visited, bool atEnd, bool innermost);
	void unlinkFrom(const Chain &chain, Message *message);
	Message *nearestNumbered(const QString &id, QString (Message::*link)() const);
	Message *syncedMessage(const QString &fromId, const QString &stopId, qint64 limit, QString (Message::*link)() const);
	void removeLocked(Peer *peer, const QString &peerId, const QString &id);
	// The message ids of a peer's chain, newest first.
	QStringList chainIds(Peer *peer);
	bool matchesKeyword(const Message *message, const QString &keyword);
	QStringList peerIds(bool all);

	QRecursiveMutex _lock; // the table, the retired objects, the search list and the chat ends
	MessageTable _table;
	// Per chat, what lets an arriving message go to its place without walking the chain: the unread
	// chain's newest message, and the newest numbered message counted back from the chat's newest
	// (numberedFrom), valid while no message took a number since (numberedChanges). In memory only.
	struct ChatEnds {
		QString unreadTail;
		QString numberedFrom;
		QString numbered;
		quint64 numberedChanges = 0;
		bool numberedKnown = false;
	};
	QHash<QString, ChatEnds> _ends;
	QHash<QString, std::shared_ptr<UnreadOrder>> _unreadOrders; // per chat, in memory only
	QHash<QString, std::shared_ptr<TimeOrder>> _timeOrders; // per chat, in memory only
	QString _lastAbsent; // the last id looked up and not stored
	// The ids read without the lock now, each with its readers and how often it left the table
	// since it was first read: a read is taken only when its id did not leave meanwhile (a message
	// held and let go may have been changed or removed after the read).
	struct Reading {
		int readers = 0;
		quint64 drops = 0;
	};
	QHash<QString, Reading> _reading;
	QList<Message *> _retired; // removed or replaced: freed by clear()
	QSet<Message *> _retiredSet; // the same, to look up
	QVector<Message *> _searchList;
	QSet<const Message *> _searchHeld; // the same, to look up
	std::deque<QString> _heldOrder; // ids in the order they came into the table (some gone since)
	struct Released {
		qint64 at = 0;
		Message *message = nullptr;
	};
	std::deque<Released> _released; // out of the table, freed releaseDelayMs() after
	std::function<bool(const Message *)> _inUse;
	bool _trimAsked = false;
	int _heldSinceTrim = 0;
	std::size_t _trimCarried = 0; // ids a trim's slice ended before, looked at by the next
	bool _trimRetrying = false; // a trim that found the store busy comes again kTrimRetryMs later
	static constexpr int kTrimRetryMs = 4;
	int _churnSinceGiveBack = 0; // messages held and freed since memory was last given back
	bool _ordersCutDue = false; // messages came and went since the orders were last cut
	quint64 _ordersGrownSeen = 0; // gOrdersGrownPastQuiet at the last cut
	QTimer *_releaseDue = nullptr; // when the longest released message is to be freed

	QMutex _removedLock;
	QHash<QString, quint64> _removedAt;
	QSet<QString> _gone;

	QMutex _requestsLock;
	QHash<QString, int> _requested;

	QMutex _statusLock;
	QHash<QString, int> _serverStatus;

	// The stored open stretches, read once per account: a stored message looks here, not in the
	// database, for a stretch it closes.
	void loadOpenRangesLocked();
	void writeOpenRangesLocked(const QString &peer, const QStringList &before);
	QMutex _rangesLock;
	bool _rangesLoaded = false;
	QHash<QString, QVector<SeqRange>> _openRanges;
	// Last: destroyed first, its worker stopped before the rest of the store goes.
	UnreadReadAhead _unreadAhead;
};

Messages *messageData();

} // namespace Xmpp
