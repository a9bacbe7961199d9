#pragma once

// Key bundles: the user's own key pairs, a friend's public keys and a group room's key pairs, asked
// for with their retries; and the requests that wait for a peer's keys.

#include "xmppsessionpart.h"

#include <QHash>
#include <QTimer>

#include <deque>

namespace Xmpp {

class FriendKeyBundleQuery;
class MucroomKeyBundleQuery;
class MyKeyBundleQuery;

// A request parked until a peer's end-to-end keys arrive.
struct DeferredRequest {
	enum Kind {
		History = 1, // sendHistoryMsgRequest
		ChatMessages = 2, // sendChatMsgRequest
	};
	int kind = 0;
	QString sessionId;
	qint64 first = 0; // sequence number
	qint64 second = 0; // count
};

class XmppKeyBundles : public XmppSessionPart {
	Q_OBJECT

public:
	XmppKeyBundles(XmppSessionEvents &events, RequestFrame &frame);
	~XmppKeyBundles() override;

	// Key bundles and the requests that wait for them.
	bool queryMyKeyBundle(qint32 times);
	bool queryFriendKeyBundle(qint32 times, const QString &friendName);
	bool queryMucroomKeyBundle(qint32 times, const QString &room);
	bool hasPeerE2EKeys(const QString &peer);
	void queryPeerE2EKeys(const QString &peer);
	void deferUntilPeerKeys(DeferredRequest *request);
	// The contacts and groups with a chat whose keys are not held are asked for, a few at a time:
	// a sign-in that ended before the bundles it fetched were written left them without (their
	// lists' versions kept, the next sign-in brings none). Called once a sign-in's chats are applied.
	void fetchMissingKeys();
	// Those not answered yet.
	int missingKeysWaiting() const { return _missing.size() + _missingAsked.size(); }
	QList<DeferredRequest*> takeDeferredRequests(const QString &peer);
	int deferredRequestCount(const QString &peer);
	// A friend's or room's bundle query goes out while fewer than this are unanswered; the rest wait
	// their turn as names, each marked pending as if sent. A sign-in asks for every chat's keys at
	// once, and each unanswered query holds its request, stanza and timers (about 6 KiB): 10 000 of
	// them were 57 MiB at the sign-in's peak.
	// Nor while the bundle writer holds its fill of answered bundles (KeyBundleWrites::hasRoom): the
	// answers come faster than they are written, and 10 000 of them waiting were some 90 MB.
	static constexpr int kKeyQueriesAtOnce = 128;
	int keyQueriesInFlight() const { return int(_keyQueriesOut.size()); }
	int keyQueriesWaiting() const { return int(_keyQueriesWaiting.size()); }
	// The stream went: the answers to the queries out on it went with it, though the request
	// manager holds them (it sends them again only when their wait ends, half a minute on).
	void connectionLost();
	// A new sign-in, after the store's pending marks were cleared: the queries out on a lost
	// connection are taken from the request manager and asked for again first, so that what waits
	// for their keys (a held burst) is not left to their next try; the rest of those out still
	// count. Those out and those waiting are marked pending again, and the waiting go out as there
	// is room.
	void restartKeyQueries();
	// Signed out: the queries out and waiting are not the next account's.
	void forgetWaitingKeyQueries();
	// Received messages wait for the keys of a peer whose query failed (a friend who has not
	// uploaded any yet): they are asked for again later, each time after longer, while something
	// waits for them. The first wait, for tests.
	void askKeysAgainLater(const QString &peer);
	static void setKeysAgainMs(qint64 first);

private:
	void keyQueryRetry(int kind, qint32 times, const QString &id);
	// Whether a query has to wait (it is queued then, and counts as taken).
	bool keyQueryWaits(int kind, qint32 times, const QString &id);
	// A query was answered (or ended unanswered): the next waiting ones go out.
	void keyQueryEnded(const QString &requestId);
	// Hands the query to the request manager; whether it took it (it is counted out then).
	bool sendKeyQuery(int kind, qint32 times, const QString &id, XcIq *iq);
	void sendWaitingKeyQueries();
	void ownKeysFailed();
	void askNextMissing();
	// A peer's bundle query ended: told as the session's, then the next missing keys are asked for.
	void friendQueried(bool result, const QString &id);
	void mucroomQueried(bool result, const QString &id);
	void missingAnswered(const QString &peer);
	void scheduleKeysAgain();
	void keysAgainDue();

private:
	// Request outcomes, each with its request as the class it was sent as.
	void onQueryMyKeyBundleResult(Xmpp::XmppResult result, MyKeyBundleQuery *iq);
	void onQueryFriendKeyBundleResult(Xmpp::XmppResult result, FriendKeyBundleQuery *iq);
	void onQueryMucroomBundleResult(Xmpp::XmppResult result, MucroomKeyBundleQuery *iq);

signals:
	// The session's own: the user's keys are here while signing in, or could not be had at all.
	void ownKeysReady();
	void ownKeysUnavailable();

private:
	QMutex keyWaitsLock;
	QMap<QString, QList<DeferredRequest*>> pendingKeyWaits;
	static constexpr int kMissingAtOnce = 8;
	QStringList _missing;
	QSet<QString> _missingAsked;
	struct WaitingKeyQuery {
		int kind = 0;
		qint32 times = 0;
		QString id;
	};
	struct OutKeyQuery {
		int kind = 0;
		qint32 times = 0;
		QString id;
		quint64 order = 0; // the order they went out in
		bool lost = false; // went out on a connection that was lost since
	};
	// Those out, by request id.
	QHash<QString, OutKeyQuery> _keyQueriesOut;
	quint64 _keyQueriesSent = 0;
	std::deque<WaitingKeyQuery> _keyQueriesWaiting;
	bool _sendingWaiting = false;
	// Looks again for room in the bundle writer while queries wait for it.
	QTimer _writerRoom;
	struct KeysAgain {
		qint64 dueMs = 0;
		int rounds = 0;
	};
	QHash<QString, KeysAgain> _keysAgain;
	QTimer _keysAgainTimer;
};

} // namespace Xmpp
