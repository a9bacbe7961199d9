#pragma once

// Configuration sync: the all-sync and the per-object syncs and the application of their replies, a
// slice each turn; and the fetches of the contacts or groups again for messages of chats the store
// does not know.

#include "xmppsessionpart.h"

namespace Xmpp {

class SyncConfigIQ;
class XmppKeyBundles;
class XmppFetch;

// The version codes of the signed-in account's synchronised objects, in slot order.
struct SyncVersions {
	quint64 publicVersion = 0;
	quint64 privateVersion = 0;
	quint64 gandorVersion = 0;
	quint64 friendsVersion = 0;
	quint64 groupsVersion = 0;
	quint64 channelsVersion = 0;
	quint64 globalParamsVersion = 0;
	int dbVersion = 0;

	quint64 &slot(int index);
	quint64 slot(int index) const;
};

// The cached record of an account (loaded on first use); changed in place by the callers.
SyncVersions *syncVersions(const QString &jid);
void saveSyncVersions(const QString &jid);
// True when the codes were not loaded from the current storage format.
bool isSyncVersionsOutdated(const QString &jid);
void forgetSyncVersionsOf(const QString &jid);
// The signed-in account's name for its local databases and its sync record: user "@" XMPP domain.
QString accountDatabaseName();

class XmppConfigSync : public XmppSessionPart {
	Q_OBJECT

public:
	// Asks the key bundles for a peer's keys once its chat is known again.
	XmppConfigSync(XmppSessionEvents &events, RequestFrame &frame, XmppFetch &fetch, XmppKeyBundles &keys);

	// Configuration sync.
	bool syncPublicInfoWithVersion(quint64 version);
	bool syncPrivateInfoWithVersion(quint64 version);
	bool syncGandorInfoWithVersion(quint64 version);
	bool syncFriendInfoWithVersion(quint64 version);
	bool syncGroupInfoWithVersion(const QString &group, quint64 version);
	bool syncChannelInfoWithVersion(quint64 version);
	bool syncGlobalParamWithVersion(quint64 version);
	bool allSyncWithVersion();
	void resetSyncVersions();
	void forgetSyncVersions();
	// A sync that fetched the contacts or groups again for the chats of received messages the
	// store did not know ended (applied, or not).
	void peerFetchEnded(int kind, bool fetched);
	// The all-sync ended (applied, or not): it answers for the chats that waited meanwhile.
	void allSyncEnded(bool applied);

	// Received messages of a chat the store has no record of (a contact or group whose records a
	// repair lost, or one added on another device meanwhile): parked as a keys wait is, while the
	// list of that kind of peer is fetched again, once for all of them; what is still unknown after
	// that is refused for the rest of the session, as a stranger's message is, with no key query.
	enum PeerFetchKind { FetchContacts = 0, FetchGroups = 1 };
	int unknownPeerKind(const Message *message) const;
	void fetchUnknownPeer(int kind, const PeerName &peer);
	bool peerNotFound(const PeerName &peer) const { return _peersNotFound.contains(peer); }
	// A sign-out: no fetch is waited for, and every peer may be found again.
	void forgetPeerFetches();
	// After a repair that lost records, the bot sync asks for every bot too: once.
	bool takeBotsAgain() { return std::exchange(_botsAgain, false); }
	// The all-sync that asks for everything after such a repair was sent.
	bool lostRecordsSyncSent() const { return !_lostRecordsSyncId.isEmpty(); }

private:
	// Sends a sync of one slot; peerFetch: the kind of peer fetch it is (-1 for none).
	bool sendObjectSync(int slot, quint64 version, const char *failureLog, int peerFetch = -1);
	// lostRecords: the all-sync asked for everything after a repair lost records of the info
	// database, which are whole again once it is applied. peerFetch as for sendObjectSync.
	void applyConfigSync(const QString &payload, bool allSync, bool lostRecords = false, int peerFetch = -1);
	void startPeerFetch(int kind);

public:
	// Request outcomes the session passes on, each with its request as the class it was sent as.
	void onConfigSyncResult(Xmpp::XmppResult result, SyncConfigIQ *iq);

private:
	// The peer fetches of unknown chats: who waits, whether a fetch is on its way, by kind; and
	// the peers a fetch did not find.
	struct PeerFetch {
		QSet<QString> waiting;
		QString requestId;
		bool wholeAsked = false; // the first fetch of a sign-in asks for the whole list
		quint64 endedMs = 0;
		bool due = false; // a fetch waits for the gap after the last one
	};
	PeerFetch _peerFetches[2];
	QSet<QString> _peersNotFound;
	// The all-sync that asks for everything after a repair lost records, once sent; the bot sync
	// that follows it asks for every bot too.
	QString _lostRecordsSyncId;
	bool _botsAgain = false;
	QString _allSyncId; // the all-sync on its way, if any
	XmppFetch &_fetch;
	XmppKeyBundles &_keys;
};

} // namespace Xmpp
