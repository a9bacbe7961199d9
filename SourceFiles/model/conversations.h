#pragma once

// The messages of the chats between the session and the histories: a typed message is split,
// stored, held for the peer's keys and sent; a received one, its receipts and the deletes and
// destructions of messages reach the store and the histories here. The views hear of it through
// the histories' signals, not through the shell.

#include "core/settings.h"
#include "core/types.h"
#include "records/xmppresulthandler.h"
#include "storage/localdb.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>

class History;
class HistoryItem;
class HistoryBodyInParts;
class QTimer;

namespace Xmpp {
class ChatMessage;
class Message;
class Messages;
class Peer;
class Peers;
} // namespace Xmpp

// What the conversations need of the session; a test hands in its own.
class ConversationTransport {
public:
	virtual ~ConversationTransport() = default;

	// False when no session can take a message now: what is sent fails at once.
	virtual bool ready() = 0;
	// Takes the message; false when it could not be queued. done hears the server's answer.
	virtual bool sendChatMessage(const QString &peer, Xmpp::ChatMessage *message, Xmpp::XmppResultHandlerPtr done) = 0;
	virtual bool hasPeerKeys(const QString &peer) = 0;
	virtual void queryPeerKeys(const QString &peer) = 0;
	// The read receipts of the chat's messages; done hears each answer. One sent again goes under
	// the id it first went with, which the server takes once.
	virtual void sendReadReceipts(const QString &peer, const QStringList &uids, Xmpp::XmppResultHandlerPtr done) = 0;
	// How many receipts wait their turn in the session now, not yet gone to the connection.
	virtual int receiptsWaiting() { return 0; }
	// The chat was read here up to the message numbered upTo (-1: its newest), which the server
	// counted among its unread: the server's count is cleared at once, and the clear kept until
	// the server has it.
	virtual void readHere(const QString &peer, qint64 upTo) {}
	// A message sent to be kept in the cloud store goes into its category there, by its number.
	// A transport without a cloud store keeps nothing.
	virtual void storeInCloudCategory(quint64 category, qint64 seqNo) {}
	// The server deletes the chat's messages it keeps. A transport without a server keeps none.
	virtual void deleteChatOnServer(const QString &peer) {}
	// The cloud store's capacity asked for again (a file went into the user's own chat, the cloud
	// disk). A transport without a cloud store asks nothing.
	virtual void queryCloudCapacity() {}
	// Each answer to a key query (the peer, whether the keys were got) and each time the session
	// comes online, told to the functions while context lives. A transport without a session tells
	// nothing.
	virtual void followKeyAnswers(QObject *context, std::function<void(const QString &peer, bool result)> answered,
		std::function<void()> online) {}
};

// The signed-in session (Xmpp::xmppManager()) as the conversations' transport.
std::unique_ptr<ConversationTransport> sessionTransport();

// Where the tags of typed texts are counted, for the composer to offer the recent ones; a test
// hands in its own.
class RecentHashtagStore {
public:
	virtual ~RecentHashtagStore() = default;

	// The list the next tags count into.
	virtual RecentHashtagPack recent() = 0;
	// The counted list, kept in place of the one before.
	virtual void keep(const RecentHashtagPack &recent) = 0;
};

// The program's list: the setting the composer reads, kept in the account's local storage (the
// stored list read before the first tag counts into it).
std::unique_ptr<RecentHashtagStore> localRecentHashtags();

class Conversations final : public QObject {
	Q_OBJECT

public:
	// Over the session's transport and the message, peer and recent-tag stores; null stores are the
	// program's own (Xmpp::messageData(), Xmpp::peerData(), localRecentHashtags()).
	explicit Conversations(std::unique_ptr<ConversationTransport> transport, Xmpp::Messages *messages = nullptr,
		Xmpp::Peers *peers = nullptr, std::unique_ptr<RecentHashtagStore> hashtags = nullptr, QObject *parent = nullptr);
	~Conversations();

	// The one the composition root installed. None installed is a fault of the program (or test)
	// that builds the screens: it stops there, naming it.
	static Conversations &current();
	// Null leaves none installed. The caller keeps ownership.
	static void install(Conversations *conversations);
	static bool installed();

	// Whether the signed-in user may write into the peer's chat; attention asks for the group's
	// top-message list (the attention panel). Outside the security mode only the customer-service
	// chat takes messages.
	static bool mayWrite(const Xmpp::Peer *peer, bool attention);

	// The chat the screens have open (the chat screen's, else the peer of what is shown), asked
	// before a send; screen (the main widget) answers while it stands. None (a program without
	// screens): any chat takes a send. seen: whether the screens show that chat to the user now
	// (the chat screen showing it, the user not away); none: never.
	void setOpenChat(const QObject *screen, std::function<QString()> openChat, std::function<bool()> seen = {});
	// Whether the main window is active (shown, not minimised, focused): the window reports each
	// change. Until it does, it is not; an arrival is read at once only in an active window.
	void setWindowActive(bool active);
	// A message just added to its history as unread: true when it is read at once, arriving into
	// the chat the user sees. It is marked read here once: only the whole chat is walked again, and
	// only while older messages of it wait; its receipt goes with the others of the burst at the
	// end of the turn, and the server's count of the chat is cleared after it. False: the chat
	// counts it.
	bool readOnArrival(History *history, HistoryItem *item);
	// A message added to its history already read, older than what the chat was read up to here,
	// while the server says nobody read it (a stretch pulled after the chat was read: its messages
	// were counted read, here and at the server's clear, and their sender never heard of it): its
	// read receipt goes with those read on arrival.
	void readBeforeArrival(History *history, HistoryItem *item);
	// Whether a typed text or a card may go into the chat now: only the open chat (or the user's
	// own) takes it, never a group silenced by voice. It only asks.
	bool readyToSend(History *history) const;
	// The tags of a typed text counted into the recent ones the composer offers, and stored.
	void saveRecentHashtags(const QString &text);

	// Sending. Each returns the id of the (first) message made, empty when none was. sendText and
	// sendCard send nothing into a chat the user may not write to.
	// A send reads the chat to its end and tells sendingInto, also one readyToSend refuses.
	// A typed text: sent only when readyToSend, its tags counted; the text, its links and other
	// entities found, in parts of at most the message length cut where no entity breaks, each
	// trimmed; a lone topic goes as it is.
	QString sendText(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool attention);
	QString sendTextPart(const QString &peer, const QString &text, const QString &replyUid,
		const QStringList &atNames, bool attention);
	QString sendCard(History *history, Xmpp::Peer *card, bool attention);
	// A stored message to the session, or held until the peer's keys are known.
	void sendPreparedMessage(Xmpp::Message *message, bool attention);
	// A stored message the user made besides a text (a file, shared content), shown in its chat as
	// a sent one: its row, then the chat, when open, shows its end. Outside the security mode only
	// the customer service's chat shows it, as of what arrives.
	void showSent(Xmpp::Message *message);
	// The server's answer to a sent message.
	void chatMessageSent(Xmpp::XmppResult result, QString uid);
	// The message's row takes its state (and with refreshTime its time) from the store again.
	void refreshMessageItem(const QString &peer, const QString &uid, bool refreshTime);

	// Read receipts. The chat read up to its last row, its unread messages reported once each
	// until the server answers, and the server's count cleared up to there (readHere), whichever
	// way it was read: opened, its window activated, a send into it, a message arriving. The
	// unread chain is walked and its receipts sent a stretch at a time, the first in the call and
	// the rest a slice each turn of the event loop (a chat opened with a hundred thousand unread
	// held the window for sixteen seconds in one turn); the walk goes on when the chat is closed. One that spans turns is kept in the account's database
	// until every receipt of it is answered: a quit or a kill before that walks it again at the
	// next sign-in (resumeReadReports), where what was answered has left the unread chain. A
	// receipt answered and not marked within its turn is kept too, until its message is marked
	// read: after a kill it is not sent again, its message is marked read at the next sign-in.
	// One not answered at a kill goes again (the server takes it once): what has left the program,
	// even what the server's system acknowledged, may never have been read there.
	void reportHistoryRead(History *history, bool force);
	void sendReadReceipts(History *history, const QStringList &uids);
	void forgetReadReceipt(const QString &peer, const QString &uid);
	// The server's answer to a receipt. An answered message is marked read in the store in the
	// turn's time for sliced work, the rest a slice a turn, and held back while a write of the
	// databases would wait for LevelDB to write a table out (the window's thread waited
	// there up to a second, answers of a chat opened with a hundred thousand unread): a receipt
	// counts as reported until its message is marked.
	void historyWasRead(Xmpp::XmppResult result, QString peer, QString uid);
	// The chat's read receipts reported and not answered yet, or answered and not marked yet.
	int readReceiptsPending(const QString &peer) const;
	// Answered receipts whose messages wait to be marked read.
	int readAnswersWaiting() const {
		return int(_readAnswers.size());
	}
	// Whether the chat's unread chain is still being walked.
	bool readReportRunning(const QString &peer) const;
	// The walks a quit or a kill cut short, from the database of the account signed in; the
	// messages whose receipts had left the program marked read first.
	void resumeReadReports();
	// Receipts answered and kept in the database until their messages are marked read.
	int readReceiptsKept() const {
		return _readSentIn.size();
	}
	// At most this many messages of the chain are walked at a time; a slice walks stretches until
	// the turn's time for sliced work is spent.
	static constexpr int kReadStretch = 32;
	// and at most this long in a turn: the answers to a slice's receipts come in a later turn,
	// a few milliseconds more.
	static constexpr int kReadSliceMs = 8;
	// A walk waits while this many receipts wait their turn in the session: it stays that close
	// to the answers, whose messages are then still held when they are marked read (far ahead,
	// each answered message was read from the store again with its neighbours in the chain).
	static constexpr int kReadWalkAhead = 512;
	// and looks again this much later.
	static constexpr int kReadWalkWaitMs = 5;

	// Receiving.
	// A received message of a known peer (or a tip) into its history, as unread; its row, null
	// when none was made. Outside the security mode only the customer service's messages count,
	// and only its server's chat shows them; the others are heard (received) and not shown.
	// A long text is laid out a part a turn first (HistoryBodyInParts): its row, and those of the
	// messages received after it, are made once it is laid out; null is returned meanwhile.
	HistoryItem *appendReceived(Xmpp::Message *message);
	// Received messages whose rows wait for a text laid out before them.
	int receivedWaiting() const {
		return int(_laidOutFirst.size());
	}
	void receiptReceived(const QString &peer, const QString &uid, int status);
	// Messages of this very conversation out of the rows and the store.
	void removeLocalMessages(const QString &peer, const QStringList &uids);
	// Destructions the session passed: a chat with a user takes only its two ends' messages.
	void remoteDestroyReceived(const QString &peer, const QStringList &uids);
	// The user's messages in the chat up to the time stamp, when the user may destroy them.
	void peerRemoteDestroyReceived(const QString &peer, const QString &user, qulonglong timestamp);

	// Deleting chats. deleteChat: the chat's history emptied (with removeStored its stored
	// messages too, else what is stored is read again as the user scrolls back); onServer with
	// removeStored: the server's copy too, never the customer service's. clearChat, the user's
	// clear: the history, the stored messages and the server's copy (the customer service's too).
	void deleteChat(const QString &peer, bool removeStored, bool onServer);
	void clearChat(const QString &peer);
	// The server dropped every chat: the chats the session knows (the user's own, contacts,
	// groups, channels and bots) lose their unread counts and first numbers; the caller deletes
	// each, its rows before its history.
	QVector<Xmpp::Peer*> resetAllChats();

signals:
	// A text, card or file goes into peer's chat: the chat, when it is open, shows its end.
	void sendingInto(const QString &peer);
	// A typed text from history's chat was handled (also when nothing went): a forward waiting
	// there goes with it.
	void textSent(History *history, bool attention);
	// A received message passed: shown, now a row of its history; not shown, one outside the
	// security mode that no history takes. Whoever alerts the user decides on it.
	void received(Xmpp::Message *message, bool shown);

private:
	// A send's start: the chat read to its end and the send told, then whether it may go.
	bool startSend(History *history);
	HistoryItem *appendReceivedNow(Xmpp::Message *message);
	void layOutReceivedSlice();

	QString sendTextParts(const QString &peer, const QString &text, const QString &quotedMessageId,
		const QStringList &mentions, bool attention);
	// A chat's unread chain on its way into read receipts.
	struct ReadWalk {
		QString self; // the account it belongs to
		QString next; // the message to go on from; empty: the chain's oldest end
		quint64 until = 0; // the time the chat was read up to
		bool kept = false; // in the account's database
		// A chain that loops (a damaged store) is found by the stretches' ends coming round again.
		QString mark;
		int power = 1;
		int steps = 0;
	};
	void sendReadReceiptsOf(const QString &peer, const QStringList &uids);
	// The answered receipts whose messages still wait to be marked, kept in the account's database.
	void keepAnsweredReceipts();
	// The server's number of the message, or of the nearest numbered one before it; -1: none.
	qint64 numberReadUpTo(const QString &uid) const;
	// A kept receipt answered (read: its message marked read) or failed.
	void settleKeptReceipt(const QString &peer, const QString &uid, bool read);
	// The account's kept receipts from its database, once after each sign-in: their messages are
	// marked read (the receipts went before the program ended) and the records go.
	void takeUpKeptReceipts();
	void writeKeptReceiptsIndex();
	void sendReadOnArrival();
	// Walks stretches of the chat's chain until the slice is over; true once the walk is.
	bool walkReadReceipts(const QString &peer, ReadWalk &walk, const std::function<bool()> &over);
	// The session holds enough receipts waiting their turn: the walk goes on when some went.
	bool walkAheadOfAnswers();
	void walkReadReceiptsSlice();
	// Marks answered messages read until the turn's time is spent (at least one when atLeastOne).
	void markAnsweredRead(bool atLeastOne);
	void readWalkEnded(const QString &peer, const ReadWalk &walk);
	// The walks kept in the database: the chats, each with its time.
	QHash<QString, quint64> keptReadWalks();
	void keepReadWalk(const QString &peer, quint64 until);
	void dropKeptReadWalk(const QString &peer);

	std::unique_ptr<ConversationTransport> _transport;
	Xmpp::Messages *_messages = nullptr;
	Xmpp::Peers *_peers = nullptr;
	std::unique_ptr<RecentHashtagStore> _hashtags;
	QPointer<const QObject> _openChatScreen;
	std::function<QString()> _openChat;
	std::function<bool()> _openChatSeen;
	bool _windowActive = false;
	// Read on arrival, per chat, until the end of the turn.
	QHash<QString, QStringList> _readOnArrival;
	QTimer *_readOnArrivalTimer = nullptr;
	mutable QMutex _readReportLock;
	// Per peer, reported and not yet answered: a chat opened with a hundred thousand unread checks
	// and forgets each of them.
	QHash<QString, QSet<QString>> _readReported;
	QHash<QString, ReadWalk> _readWalks;
	QTimer *_readWalkTimer = nullptr;
	struct ReadAnswer {
		QString peer;
		QString uid;
	};
	std::deque<ReadAnswer> _readAnswers;
	// How many of the first answers are kept in the database (or went unkept, their chat settled).
	std::size_t _readAnswersKept = 0;
	QTimer *_readAnswerTimer = nullptr;
	Local::DB::WritesHold _readAnswersHold;
	// The walks kept in the database whose receipts are all sent, until all are answered.
	QSet<QString> _readWalksAnswering;
	// Whose kept walks were read from the database.
	QString _keptReadWalksOf;
	QHash<QString, quint64> _keptReadWalks;
	// Answered receipts until their messages are marked, a record each keeping: in the account's
	// database, the record under its number and the numbers of those open in an index.
	struct KeptReceipts {
		QString peer;
		QStringList uids;
		int open = 0;
	};
	QHash<quint32, KeptReceipts> _readKept;
	QHash<QString, quint32> _readSentIn; // peer + '/' + uid: its record
	QString _readKeptOf; // the account whose records these are
	quint32 _readKeptNext = 1;
	struct LaidOutFirst {
		QPointer<Xmpp::Message> message;
		std::unique_ptr<HistoryBodyInParts> body; // null: its row waits only for those before it
	};
	std::deque<LaidOutFirst> _laidOutFirst;
	QTimer *_laidOutTimer = nullptr;
};
