#pragma once

// The session's catch-up: the fetch chain after every sign-in (roster, bots, the changed chats),
// the pulls of a chat's messages, of its history and of its open stretches, the server receipts
// of those replies, the chats deleted or cleared at the server, and the unread clears it is told.
// The receiver, the message manager and the configuration sync are handed it; what it needs of
// the sign-in goes through XmppSessionHost, and what it reads goes out by its signals.

#include "core/session_identity.h"
#include "xmppsessionpart.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class SingleTimer;

namespace protobuf {
struct ChangedSessionItem;
} // namespace protobuf

namespace Xmpp {

class ChangedMessageSync;
class ChatMsgReqeustIq;
class ChatMsgStatusReqeustIq;
class CleanSessionUnreadIq;
class DeleteSessionIq;
class DeleteSessionMsgsIq;
class SyncAllBotsInfo;
class XmppCloudStorage;
class XmppKeyBundles;
class XmppMessageStatus;
class XmppSessionHost;

class XmppFetch : public XmppSessionPart {
	Q_OBJECT

public:
	XmppFetch(XmppSessionEvents &events, RequestFrame &frame, XmppSessionHost &host, XmppKeyBundles &keys,
		XmppMessageStatus &status, XmppCloudStorage &cloud);

	// The fetch chain: a second ask on the connection of the one under way joins it, and is run
	// after it only if it ended without the changed chats applied.
	bool startFetch();
	bool running() const { return _fetchRunning; }
	// The changed-session request, once the local chats' states are read (a slice at a time).
	bool fetchChangedSession();
	// The bots' sync of the chain; whole: every bot comes as to a new store.
	void fetchAllBots(bool whole);
	// The roster request of the chain was answered without a roster.
	void rosterFailed();
	// The connection went down, the sign-in stopped, or the account signed out: the chain ends
	// with it, and nothing is pulled again against that connection.
	void connectionLost();
	void signedOut();
	// The sign-in gave up: the chain ends with it.
	void forgetFetch();
	// The account signed in again: another account's chats are not this one's.
	void accountChanged() { _sessionsApplied = false; }

	bool requestChatMsg(const PeerName &peer, qint64 seq, qint64 count);
	// The message store's way to ask for the messages of a gap: announced, then requestChatMsg.
	bool fetchSessionMessages(const QString &peer, qint64 start, qint64 count);
	// The newest messages of each local chat again (after the local databases were repaired).
	void pullNewestAgain();
	bool sendChatMsgRequest(const QString &sessionId, qint64 seq, qint64 count, bool largeAnswer = false);
	// A pull whose answer the stream dropped for its size: asked again in smaller pages, a lone
	// message once more as a large answer, and past that told as lost. False when the failure was
	// another.
	bool pullAnswerTooLarge(ChatMsgReqeustIq *iq);
	// Pulls the numbers from and to (included) of a chat's open stretch, unless a pull on this
	// connection asks for them already; the request reaches through (when past to), the number
	// of the message that opened it.
	bool pullOpenRange(const PeerName &peer, qint64 from, qint64 to, qint64 through = 0);
	// Every stored open stretch again, whatever the server's numbers say: the sign-in's sync sees
	// none of them (the chat's newest number is past them).
	void pullOpenRanges();
	// The reply to an open stretch's pull was read (the numbers it brought, with their messages'
	// ids): the numbers the server holds no message for, and those of messages deleted here, are
	// settled; the others close as their messages are stored. What is left above (a reply cut
	// short, a stretch longer than one pull) is pulled at once.
	void openRangeAnswered(const PeerName &peer, qint64 from, qint64 to, const QVector<qint64> &numbers,
		const QStringList &ids, bool answered);
	bool fetchHistoryMsgs(const PeerName &peer, SeqNo seq, int maxCount);
	bool sendHistoryMsgRequest(const QString &sessionId, SeqNo seq, int count);
	// History pages decided and not sent yet: each leaves half a second after it is decided.
	int delayedHistoryPulls() const { return _delayedHistoryPulls; }
	bool requestChatStatusMsg(Peer *peer, const QString &fromMsgId, const QString &toMsgId);
	void sendServerReceipt(const QString &stanzaId);
	// A peer's keys were asked for: the pulls that waited for them go, or are dropped.
	void onPeerBundleKeysQueried(bool result, QString peer);

	// Session deletion and unread clearing.
	bool deleteSession(const PeerName &peer);
	bool deleteSessionMsgs(const PeerName &peer, const QList<SeqNo> &seqNos);
	// Not sent while the chat counts messages unread here (the server's clear takes its whole
	// count, those too: it goes once they are read), nor while one of the chat is unanswered (it
	// goes after that answer), nor while the databases hold writes in memory (it goes once they
	// write). False when not sent.
	bool cleanSessionUnread(const PeerName &peer);
	// The chat was shown, or with counted read here: its unread count on the server is cleared
	// after ms (at once when the chat closes, cleanSessionUnread, or the program quits). A read is
	// kept in the account's database until the server took it, with the chat's number read up to
	// (upTo; -1: its newest): a quit, a kill or a lost connection before that clears it at the
	// next sign-in, unless newer messages came meanwhile.
	void cleanSessionUnreadAfter(const PeerName &peer, int ms, bool counted = false, qint64 upTo = -1);
	// The chat's number up to which it was read here and the server not yet told; -1 for none.
	qint64 unreadClearedUpTo(const PeerName &peer);
	// The program quits: the clears that wait are sent (the open chat's too when it has nothing
	// unread here), and the connection gets up to ms to write out what was sent.
	void sendPendingBeforeQuit(const PeerName &openChat, int ms);

	// The sign-in's steps after the changed-session list that are the catch-up's own.
	void markSessionsApplied() { _sessionsApplied = true; }
	void endFetchOf(const QString &requestId, bool applied);
	void sendUnreadClearsAfterSignIn();

	// A sync reply that failed or brought nothing to apply: during the sign-in the all-sync's ends it.
	void configSyncFailed(bool allSync);

	// The server's pushes about the account's chats.
	void onDeleteSessionPresence(QString sessionId);
	void onCleanSessionUnreadPresence(QString sessionId);
	void onDeleteSessionMsgsPresence(QString sessionId, QList<quint64> seqNos);
	void onDeleteAllMessage();

	void onAllBotInfoFetched(QString requestId, int code, QString text);

	// Result functions.
	void onFetchChangedSessionResult(Xmpp::XmppResult result, ChangedMessageSync *iq);
	void onRequestChatMsgResult(Xmpp::XmppResult result, ChatMsgReqeustIq *iq);
	void onRequestChatStatusMsgResult(Xmpp::XmppResult result, ChatMsgStatusReqeustIq *iq);
	void onDeleteSessionResult(Xmpp::XmppResult result, DeleteSessionIq *iq);
	void onDeleteSessionMsgsResult(Xmpp::XmppResult result, DeleteSessionMsgsIq *iq);
	void onCleanSessionUnreadResult(Xmpp::XmppResult result, CleanSessionUnreadIq *iq);
	void onFetchAllBotInfo(Xmpp::XmppResult result, SyncAllBotsInfo *iq);

signals:
	// A pulled page came: the message manager reads it on a thread of its own.
	void pulledPageArrived(const QString &payload, int mode, const QString &historyPeer, const QString &rangePeer,
		qint64 from, qint64 to);
	// A reply of the catch-up is acknowledged to the server.
	void serverReceiptDue(const QString &stanzaId);
	// The changed-session list took the server's unread count for the chat, up to upTo.
	void chatCountedByServer(const QString &chat, qint64 upTo);

private:
	friend class BotSyncApply;
	friend class ChangedSessionsGather;
	friend class SessionListApply;

	bool fetchRosterAndDepartments();
	bool sendChangedSessionRequest(const QVector<protobuf::ChangedSessionItem> &sessions);
	// Sends the server receipt of a session reply unless it timed out; true on success, else logs.
	bool acknowledgeSessionReply(Xmpp::XmppResult result, const QString &stanzaId, const char *what);
	void changedSessionsFailed(const QString &requestId);
	bool fetchFailureEndsSignIn() const;
	void fetchFailedWhileChatsShown(const QString &what);
	void endFetch(bool applied);

	XmppSessionHost &_host;
	XmppKeyBundles &_keys;
	XmppMessageStatus &_status;
	XmppCloudStorage &_cloud;

	QDateTime onlineTime;
	// Chats read here whose unread count the server is to clear: the chat's newest number then,
	// as stored; and when each is due.
	QHash<QString, qint64> _unreadClears;
	// Kept clears the server's newer messages outran while the program was away: not sent (the
	// server's clear takes its whole count, those newer too), kept to count only what came after
	// them until the chat is read again.
	QSet<QString> _unreadClearsOutrun;
	bool _unreadClearsLoaded = false;
	QHash<QString, quint64> _unreadClearsDue;
	// The clear of each chat sent on this connection and not answered yet. One that waits over a
	// lost connection is not sent again on the next: newer messages may have come meanwhile, and
	// the chat's kept clear goes after the next sign-in's chat list, as it tells.
	struct SentClear {
		QString id;
		qint64 upTo = -1;
		bool again = false; // read further meanwhile: another goes after the answer
	};
	QHash<QString, SentClear> _unreadClearsSent;
	SingleTimer *_unreadClearTimer = nullptr;
	void loadUnreadClears();
	void saveUnreadClears();
	void forgetUnreadClear(const PeerName &peer);
	void sendDueUnreadClears();
	void dropSentUnreadClears();
	// Open stretches asked for and not answered yet, by chat; a pull of an earlier connection no
	// longer counts.
	struct OpenPull {
		qint64 from = 0;
		qint64 to = 0;
		quint64 connection = 0;
	};
	QHash<QString, QVector<OpenPull>> _openPulls;
	// A connection number of 0 ends the chat's pull of that stretch whatever connection it went on.
	void endOpenPull(const PeerName &peer, qint64 from, qint64 to, quint64 connection = 0);
	// A pull of a chat's open stretches that failed while its connection stays up is tried again on
	// that connection, after waits that grow with the chat's failures in a row; a dropped connection
	// takes the waiting tries with it (the next sign-in pulls every stretch anyway).
	struct OpenPullRetry {
		int failures = 0;
		quint64 due = 0; // on the adjusted clock (getms(true)); 0 while no try waits
	};
	QHash<QString, OpenPullRetry> _openPullRetries;
	quint64 _openPullRetryConnection = 0;
	SingleTimer *_openPullRetryTimer = nullptr;
	void openPullFailed(const PeerName &peer, quint64 connection);
	void openPullServed(const PeerName &peer);
	void retryOpenPulls();
	void armOpenPullRetry();
	void forgetOpenPullRetries();

	// Remembered status request, against repeats within 49 ms.
	QString _statusPeer;
	QString _statusFrom;
	QString _statusTo;
	qint64 _statusTime = 0;
	QString _fetchAllBotsId;
	bool _fetchAllBotsPending = false;
	// The fetch chain under way (roster, syncs, bots, changed chats) and its connection: a second
	// ask on that connection joins it, and is run after it only if it ended without the changed
	// chats applied. A new connection or a sign-out starts afresh.
	bool _fetchRunning = false;
	quint64 _fetchConnection = 0;
	bool _fetchAskedAgain = false;
	// A chain has applied the changed chats since this account signed in: the chats are shown.
	bool _sessionsApplied = false;
	int _delayedHistoryPulls = 0; // history pages on their half-second timers
	QString _fetchSessionsId; // the chain's changed-chat request, once sent
};

// Lets the chat ask for its next page of older history: every end of a history pull does.
void endHistoryPull(const PeerName &peer);

} // namespace Xmpp
