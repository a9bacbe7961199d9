#pragma once

// The peers the signed-in account knows: its id lists (contacts, joined groups, subscribed channels
// and bots, kept in the info database) and the records by id, loaded on demand. Changes are
// announced through the store's signals (the session manager repeats them as its own), never while
// a lock of the store is held.
// Records handed out stay valid until clear() (sign-out): reloading never frees them.

#include "xmppbot.h"
#include "xmppchannel.h"
#include "xmppgroup.h"
#include "xmppuser.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <utility>

namespace Xmpp {

class Message;

// A subscribed bot with its stored version, for the bots synchronisation.
struct LocalBotInfo {
	QString botId;
	quint64 versioncode = 0;
};

// One field that matched in the local search. start and end are 0 when only the field's pinyin
// form matched.
struct PeerFilterFieldInfo {
	QString title; // the language key (lng_...) of the field's name: a screen that shows it looks it up
	QString value;
	int start = 0;
	int end = 0;
};

struct FilterPeerResult {
	QList<QSharedPointer<PeerFilterFieldInfo>> fields;
	QString peer;
};

// Tests one field: the keyword in the text (case-sensitive, position reported) or in its pinyin
// form; appends the field on a match.
bool filterPeerField(QList<QSharedPointer<PeerFilterFieldInfo>> &fields, const QString &keyword,
	const QString &value, const QString &pinyin, const QString &title);

class Peers : public QObject {
	Q_OBJECT

public:
	Peers() = default;

	// Reads the lists and loads their records (group members too); records already held stay as
	// they are. Always announces peersLoaded.
	void load();
	// Frees every record and empties the lists in memory (sign-out). Waits for the message and dialog
	// tasks inside process() first and ends the results of all tasks made before.
	void clear();

	// The record of an id, loaded on first use; null when nothing is stored for it.
	User *user(const QString &id);
	Group *group(const QString &id);
	Channel *channel(const QString &id);
	Bot *bot(const QString &id);
	// By the id's form: user, group, customer service (a user), bot, else channel.
	Peer *peer(const QString &id);

	QStringList contacts() const;
	int contactCount() const;
	bool isContact(const QString &id) const;
	// The own user is never a contact.
	void setContacts(const QStringList &list, bool notify);
	bool addContact(const QString &id, bool notify);
	// Those not listed yet, in their order, with one write of the list and one notification: a
	// sync's thousands of friends added one by one wrote and rescanned the whole list for each.
	// The ones added.
	QStringList addContacts(const QStringList &ids, bool notify);
	void removeContact(const QString &id, bool notify);
	// A held user becomes a stranger again.
	void removeUser(const QString &id, bool notify);
	// Merges a parsed record into the held one (announced as updated), or into a new one (announced
	// as added) that first reads what an earlier session stored. The parsed record stays the caller's.
	User *addOrUpdateUser(User *parsed, bool notify);

	QStringList groups() const;
	int groupCount() const;
	bool isJoinedGroup(const QString &id) const;
	void setGroups(const QStringList &list, bool notify);
	Group *addOrUpdateGroup(Group *parsed, bool notify);
	void removeGroup(const QString &id, bool notify);
	bool isRemovedGroup(const QString &id) const;
	void addRemovedGroup(const QString &id);
	void markGroupCreated(const QString &id);
	// Marked less than 3000 ms ago.
	bool isRecentlyCreatedGroup(const QString &id) const;
	void clearCreatedGroups();

	QStringList channels() const;
	int subscribedChannelCount() const;
	bool isSubscribedChannel(const QString &id) const;
	void setSubscribedChannels(const QStringList &list, bool notify);
	bool addSubscribedChannel(const QString &id, bool notify);
	void removeSubscribedChannel(const QString &id, bool notify);
	// Many at once, as a configuration sync brings them: one pass over the list and one write. The
	// ids added (those not listed before), the ids removed.
	QStringList addSubscribedChannels(const QStringList &ids, bool notify);
	QStringList removeSubscribedChannels(const QStringList &ids, bool notify);
	bool isChannelAwaitingNotice(const QString &id) const;
	void markChannelAwaitingNotice(const QString &id);
	void clearChannelAwaitingNotice(const QString &id);
	Channel *addOrUpdateChannel(Channel *parsed, bool notify);
	void removeChannel(const QString &id, bool notify);

	QStringList bots() const;
	int subscribedBotCount() const;
	bool isSubscribedBot(const QString &id) const;
	void setSubscribedBots(const QStringList &list, bool notify);
	bool addSubscribedBot(const QString &id, bool notify);
	void removeSubscribedBot(const QString &id, bool notify);
	// Many at once, as a bot sync brings them: one pass over the list and one write. The ids
	// added (those not listed before), the ids removed.
	QStringList addSubscribedBots(const QStringList &ids, bool notify);
	QStringList removeSubscribedBots(const QStringList &ids, bool notify);
	// The same in parts, as a bot sync of a hundred thousand takes them a slice a turn: listed or
	// taken off in memory only (the ids listed or removed now), then the list written once, sealed
	// on a worker thread.
	QStringList listSubscribedBots(const QStringList &ids);
	QStringList unlistSubscribedBots(const QStringList &ids);
	void saveSubscribedBots(bool notify);
	bool isBotAwaitingNotice(const QString &id) const;
	void markBotAwaitingNotice(const QString &id);
	void clearBotAwaitingNotice(const QString &id);
	// A copy refused for an older version is not announced.
	Bot *addOrUpdateBot(Bot *parsed, bool notify);
	void removeBot(const QString &id, bool notify);
	// The held subscribed bots with their versions; nothing is loaded.
	QList<QSharedPointer<LocalBotInfo>> subscribedBotVersions() const;

	// Pinned conversations.
	void stickOnTop(const QString &id, bool save);
	void removeFromTop(const QString &id, bool save);
	// Many at once, saved once.
	void removeFromTop(const QStringList &ids);
	// 10 when pinned, else 0.
	int topWeight(const QString &id) const;

	// Whether a received or synchronised message belongs to a conversation the account has. with:
	// the record of the message's with() when the caller holds it, so it is not looked up again.
	bool isValidMessage(const Message *message, Peer *with = nullptr);

	// Records asked for by id (user(), group(), channel(), bot()), for measurements: each looks
	// into a table that holds every loaded peer of its kind.
	quint64 recordLookups() const;

	// Users that have a place (sortNumber above 1e-5) by ascending place, then the others by their
	// pinyin names, case-insensitive; equal keys keep the input order. Unknown ids are left out.
	QStringList sortUsers(const QStringList &ids);
	// A user's name inside a group: alias, else the group nickname, else the nickname.
	QString memberNameInGroup(const QString &groupId, const QString &userId);
	// The same with the department prefix (the display name in the last case).
	QString memberDisplayName(const QString &groupId, const QString &userId);
	// Sort name of a member; empty for a user who is not a member.
	QString memberPinyinName(const QString &groupId, const QString &userId);

	// The local search of the chat list over contacts, joined groups and subscribed channels.
	QList<QSharedPointer<FilterPeerResult>> filterPeers(const QString &keyword);
	QList<QSharedPointer<FilterPeerResult>> filterUsers(const QString &keyword);
	QList<QSharedPointer<FilterPeerResult>> filterGroups(const QString &keyword);
	QList<QSharedPointer<FilterPeerResult>> filterChannels(const QString &keyword);

signals:
	// Emitted on the thread that made the change; records stay valid until clear().
	void peersLoaded();
	void peersUserUpdated(Xmpp::User *user);
	void peersUserAdded(Xmpp::User *user);
	void peersGroupUpdated(Xmpp::Group *group);
	void peersGroupAdded(Xmpp::Group *group);
	void peersPeerRemoved(Xmpp::Peer *peer);
	void peersGroupMembersRemoved(Xmpp::Peer *group, QStringList members);
	void peersContactsUpdated();
	void peersGroupsUpdated();
	void peersSubscribedChannelsUpdated();
	void peersChannelsUpdated(QString id);
	void peersChannelsAdded(QString id);
	void peersChannelsRemoved(QString id);
	void peersSubscribedBotsUpdated();
	void peersBotsUpdated(QString id);
	void peersBotsAdded(QString id);
	void peersBotsRemoved(QString id);

private:
	template <typename Record>
	struct Table {
		mutable QMutex mutex;
		QStringList ids; // the account's list, in stored order
		// ids as a set for membership tests (a message is checked against the list as it arrives);
		// rebuilt when ids changed, which then no longer share their data with idSetOf.
		mutable QSet<QString> idSet;
		mutable QStringList idSetOf;
		QHash<QString, Record *> records;
		QList<Record *> spare; // lost a loading race; kept alive for signals already sent
		QStringList awaitingNotice;
		// The records in the list's order, for searches; rebuilt when the list or the records change.
		QVector<Record *> ordered;
		QStringList orderedIds;
		int orderedRecords = -1;
		// Ids the database did not hold, with its write generation before that read.
		QHash<QString, quint64> missing;
		// The searched fields of the records in the list's order, joined into one text so that a
		// keyword is looked up once; rebuilt when the list, the held records or a searched field
		// change, or the database was written after a record was missing from it.
		QMutex searchMutex;
		QString searchText;
		QVector<int> searchStarts; // where each entry begins; the last one is the text's end
		QVector<int> searchAlways; // entries whose fields are only known while searching
		QVector<Record *> searchRecords;
		QStringList searchIds;
		int searchHeld = -1;
		quint64 searchFields = 0;
		quint64 searchWrites = 0;
		bool searchMissed = false;
	};

	template <typename Record>
	Record *lookup(Table<Record> &table, const QString &id);
	template <typename Record>
	Record *held(Table<Record> &table, const QString &id) const;
	// The held record of an id, or a new one put into the table (true), its stored values read.
	template <typename Record>
	std::pair<Record *, bool> heldOrNew(Table<Record> &table, const QString &id);
	template <typename Record>
	QStringList readList(const Table<Record> &table) const;
	// Whether the table's list holds id; the caller holds the table's lock.
	template <typename Record>
	static bool listedLocked(const Table<Record> &table, const QString &id);
	// The list changed with its membership set kept in step: a set built again is the whole list in
	// one turn, at the next test.
	template <typename Record>
	static void appendListedLocked(Table<Record> &table, const QString &id);
	template <typename Record>
	static void removeListedLocked(Table<Record> &table, const QString &id);
	template <typename Record>
	static void replaceListLocked(Table<Record> &table, const QStringList &ids);
	template <typename Record>
	void clearTable(Table<Record> &table);
	// The list and its records in its order; null where an id has no record in memory yet.
	template <typename Record>
	QVector<Record *> heldInOrder(Table<Record> &table, QStringList &ids);
	template <typename Record>
	QStringList loadList(Table<Record> &table, const QString &key);
	// The entries of a table whose search text holds the keyword, checked field by field.
	template <typename Record, typename Append, typename Match>
	QList<QSharedPointer<FilterPeerResult>> searchTable(Table<Record> &table, Record *(Peers::*find)(const QString &),
		const QString &keyword, Append append, Match match);

	void saveTopOrderLocked();

	std::atomic<quint64> _lookups { 0 };
	Table<User> _users;
	Table<Group> _groups;
	QStringList _removedGroups; // under the groups lock
	Table<Channel> _channels;
	Table<Bot> _bots;

	mutable QMutex _topLock;
	QStringList _topOrder;
	QStringList _lastSavedTop;
	bool _lastSavedTopKnown = false;

	mutable QMutex _createdLock;
	QHash<QString, quint64> _createdGroups;
};

Peers *peerData();

} // namespace Xmpp
