/*
 * Holds the session's users, groups, channels and bots in four tables run by the same templates. A
 * table pairs a map of loaded records with an ordered list of ids, and the two differ: a record
 * may be held for an id that is not listed, and a listed id may have no record yet. Records enter
 * through lookup, which reads the database on demand, or through heldOrNew, which the addOrUpdate
 * methods fill from a parsed copy. List changes happen under the table's mutex, are handed to the
 * database, and are signalled after the mutex is released. Searches take the table's search mutex
 * first and its mutex second. Record pointers belong to the tables and stay valid until clear().
 */
#include "xmpppeers.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/text_utilities.h"
#include "core/types.h"
#include "storage/localdb.h"
#include "storage/localdbwrites.h"
#include "xmpppeerfields.h"
#include "core/session_identity.h"
#include "xmppmessageobject.h"
#include "xmpptasksession.h"
#include "xmpphost.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace Xmpp {
namespace {

constexpr int kTopWeight = 10;
// Milliseconds during which a group passed to markGroupCreated still counts as recently created.
constexpr quint64 kRecentlyCreatedMs = 3000;
// A sort number at or below this means the user has no place of their own: 0 is unplaced, 0.5 is
// placed. A small bound is used instead of a test against zero because the number is a float.
constexpr double kNoPlace = 1e-5;

// Lists of this many ids or more are serialised and sealed on a worker: fifty thousand contacts
// held the window for tens of milliseconds.
constexpr int kListSealedElsewhere = 10000;

// A list of 9999 ids takes the ordinary path, one of 10000 goes to the worker. The QVariant shares
// the list's storage, so a caller that changes its list afterwards detaches from it and does not
// alter what is being written.
void saveList(const QString &key, const QStringList &list) {
	if (list.size() >= kListSealedElsewhere) {
		Local::DB::putInfoValueElsewhere(key, QVariant(list));
	} else {
		Local::DB::putInfoValue(key, QVariant(list));
	}
}

// The records and lists one change touches are written together.
void commitOrLog(Local::DB::Batch &batch) {
	// A failed commit is only logged. The records and lists in memory keep the change, and the
	// callers go on to send their signals.
	if (!batch.commit()) {
		PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: storing a peer change failed"));
	}
}

QStringList storedList(const QString &key) {
	return Local::DB::getInfoValue(key, false).toStringList();
}

} // namespace

// Looks in memory only and gives null for a record that is not loaded, so the removal paths that
// use it never read a record from the database just to drop it.
template <typename Record>
Record *Peers::held(Table<Record> &table, const QString &id) const {
	QMutexLocker lock(&table.mutex);
	return table.records.value(id);
}

// Finds a record in memory or loads it, and gives null for an empty id or one that cannot be
// loaded. The lock is dropped during the load, so two threads may load the same id at once; the
// second look at the table decides whose copy is kept.
template <typename Record>
Record *Peers::lookup(Table<Record> &table, const QString &id) {
	if (id.isEmpty()) {
		return nullptr;
	}
	// Counts hits and misses alike, but not empty ids. Nothing is ordered by this number, so
	// relaxed access is enough.
	_lookups.fetch_add(1, std::memory_order_relaxed);
	// Read before the database: a write after this point makes a miss below count for nothing.
	const auto generation = Local::DB::writeGeneration();
	{
		QMutexLocker lock(&table.mutex);
		if (Record *found = table.records.value(id)) {
			return found;
		}
		// Searches ask for the same absent owners and members again and again.
		const auto missing = table.missing.constFind(id);
		// A miss holds only for the write generation it was seen in: one noted at generation 41
		// answers at 41, but at 42 the database is asked again, as the write may have stored this
		// very record.
		if (missing != table.missing.cend() && *missing == generation) {
			return nullptr;
		}
	}
	// Loaded without the lock: loading replays the setters, which may tell the views.
	auto loaded = std::make_unique<Record>(id);
	if (!loaded->load()) {
		QMutexLocker lock(&table.mutex);
		table.missing.insert(id, generation);
		return nullptr;
	}
	QMutexLocker lock(&table.mutex);
	// Another thread may have inserted the record during the load. Its copy wins, since callers
	// may already hold that pointer; ours is parked in spare until clearTable instead of being
	// deleted, because its setters may have made it known to the views.
	if (Record *found = table.records.value(id)) {
		table.spare.append(loaded.release());
		return found;
	}
	Record *result = loaded.release();
	// An older entry for this id in the table's misses can stay: records are looked at first, so
	// it is no longer reached.
	table.records.insert(id, result);
	return result;
}

// The second value is true for just the one caller whose record went into the table, so two
// threads adding the same peer announce it as added once. Empty ids are not refused here; the
// addOrUpdate methods turn them away beforehand.
template <typename Record>
std::pair<Record *, bool> Peers::heldOrNew(Table<Record> &table, const QString &id) {
	if (Record *found = held(table, id)) {
		return { found, false };
	}
	// New to this session, so announced as added; but a record stored by an earlier one is read
	// first: a parsed copy leaves out the conversation's ends and what only this client knows, and
	// the record would show them empty and later write over them.
	auto created = std::make_unique<Record>(id);
	// The result is ignored on purpose of the flow: when nothing is stored, the record stays as
	// constructed and the caller's parse fills it.
	created->load();
	QMutexLocker lock(&table.mutex);
	if (Record *found = table.records.value(id)) {
		table.spare.append(created.release());
		return { found, false };
	}
	// The table gets the pointer before the unique_ptr lets go of it, so the record has an owner
	// at each step.
	table.records.insert(id, created.get());
	return { created.release(), true };
}

// Gives the records in list order, with null where an id has no loaded record, so that position i
// in the result belongs to position i in ids. Both are shared copies: the caller may write into
// the vector without touching the cached one.
template <typename Record>
QVector<Record *> Peers::heldInOrder(Table<Record> &table, QStringList &ids) {
	QMutexLocker lock(&table.mutex);
	// orderedIds shares storage with the list, so a write to the list detaches it and the test
	// sees the change without comparing ids. The count catches records loaded since; it is enough
	// because records leave the map only in clearTable, which sets it to -1.
	if (!table.orderedIds.isSharedWith(table.ids) || table.orderedRecords != table.records.size()) {
		table.ordered.clear();
		table.ordered.reserve(table.ids.size());
		for (const QString &id : qAsConst(table.ids)) {
			table.ordered.append(table.records.value(id));
		}
		table.orderedIds = table.ids;
		table.orderedRecords = table.records.size();
	}
	ids = table.orderedIds;
	return table.ordered;
}

template <typename Record>
QStringList Peers::readList(const Table<Record> &table) const {
	QMutexLocker lock(&table.mutex);
	return table.ids;
}

namespace {

// A set this large takes tens of milliseconds to free.
constexpr auto kSetFreedElsewhere = 4096;

// Leaves the set empty whichever path is taken. Without an application object the set is freed on
// the spot, whatever its size.
void letGoSet(QSet<QString> &set) {
	if (set.size() < kSetFreedElsewhere || !QCoreApplication::instance()) {
		set = QSet<QString>();
		return;
	}
	QThreadPool::globalInstance()->start([old = std::move(set)]() mutable {
		old = QSet<QString>();
	});
	// A moved-from set has no promised content, so it is given a known empty one before the caller
	// uses it again.
	set = QSet<QString>();
}

} // namespace

// Tests membership through a hash set that follows the list. The caller holds table.mutex. The set
// is rebuilt only when idSetOf no longer shares storage with the list, so repeated tests on an
// unchanged list cost one hash lookup. Callers that pass an empty id ignore the answer and only
// want the set brought up to date.
template <typename Record>
bool Peers::listedLocked(const Table<Record> &table, const QString &id) {
	if (!table.idSetOf.isSharedWith(table.ids)) {
		letGoSet(table.idSet);
		table.idSet = QSet<QString>(table.ids.cbegin(), table.ids.cend());
		table.idSetOf = table.ids;
	}
	return table.idSet.contains(id);
}

// Adds an id to both the list and its set. Needs table.mutex held and an id that is not yet
// listed, as duplicates are not looked for here.
template <typename Record>
void Peers::appendListedLocked(Table<Record> &table, const QString &id) {
	// The set must match the old list before it is changed: the last line declares it current, and
	// a stale set marked that way would give wrong answers until the list next changed.
	listedLocked(table, QString());
	table.ids.append(id);
	table.idSet.insert(id);
	// The append detached the list from idSetOf. Without this the next membership test would
	// rebuild the whole set.
	table.idSetOf = table.ids;
}

// The counterpart of appendListedLocked, with the same need for the lock and for a set that is
// current first. The list may hold an id twice if it was given so by replaceListLocked, hence
// removeAll, while the set holds it once.
template <typename Record>
void Peers::removeListedLocked(Table<Record> &table, const QString &id) {
	listedLocked(table, QString());
	table.ids.removeAll(id);
	table.idSet.remove(id);
	table.idSetOf = table.ids;
}

// A list with ids in it leaves the old set in place; listedLocked notices the different storage
// and rebuilds at the next test. An empty list drops the set at once, as nothing needs rebuilding.
template <typename Record>
void Peers::replaceListLocked(Table<Record> &table, const QStringList &ids) {
	table.ids = ids;
	if (ids.isEmpty()) {
		letGoSet(table.idSet);
		table.idSetOf = table.ids;
	}
}

// Frees the records of one table, so pointers handed out earlier dangle afterwards. It takes the
// search mutex before the table's, the order searchTable uses; taking them the other way round
// could deadlock with a running search.
template <typename Record>
void Peers::clearTable(Table<Record> &table) {
	QList<Record *> records;
	{
		// The search text points at the records freed below.
		QMutexLocker searching(&table.searchMutex);
		table.searchText.clear();
		table.searchStarts.clear();
		table.searchAlways.clear();
		table.searchRecords.clear();
		table.searchIds.clear();
		// No record count equals -1, so the next search builds its text anew even if the table is
		// still empty.
		table.searchHeld = -1;
		QMutexLocker lock(&table.mutex);
		// The spare copies that lost a loading race are owned by the table too and are freed
		// together with the rest.
		records = table.records.values() + table.spare;
		table.records.clear();
		table.spare.clear();
		table.ids.clear();
		table.idSet.clear();
		table.idSetOf.clear();
		table.awaitingNotice.clear();
		table.ordered.clear();
		table.orderedIds.clear();
		table.orderedRecords = -1;
		table.missing.clear();
	}
	// Runs after both locks are released, so that destroying many records keeps no other thread
	// waiting; by now nothing in the table points at them.
	qDeleteAll(records);
}

// Replaces the list in memory with the stored one. The ids are returned so that the caller can
// load the records without the lock held, since lookup takes the same mutex itself. The membership
// set is left alone and rebuilt when next asked.
template <typename Record>
QStringList Peers::loadList(Table<Record> &table, const QString &key) {
	const QStringList ids = storedList(key);
	QMutexLocker lock(&table.mutex);
	table.ids = ids;
	table.awaitingNotice.clear();
	return ids;
}

// Fills the lists and top order and pulls the listed records into memory; the lookups are called
// for that effect and their results dropped. An id without a stored record stays in its list.
// Views are told last, when the lists and the order can both be read.
void Peers::load() {
	QElapsedTimer timer;
	timer.start();
	for (const QString &id : loadList(_users, kContactsKey)) {
		user(id);
	}
	for (const QString &id : loadList(_groups, kGroupsKey)) {
		if (Group *loaded = group(id)) {
			// Group members need not be contacts, so the first loop may not have loaded them.
			for (const QString &member : loaded->members()) {
				user(member);
			}
		}
	}
	for (const QString &id : loadList(_channels, kChannelsKey)) {
		channel(id);
	}
	for (const QString &id : loadList(_bots, kBotsKey)) {
		bot(id);
	}
	{
		QMutexLocker lock(&_topLock);
		_topOrder = storedList(kPeerSortedKey);
		// The last saved order is this account's, not the previous one's: an order equal to what
		// another account saved before would otherwise never be written.
		_lastSavedTop = _topOrder;
		_lastSavedTopKnown = true;
	}
	PEXI_LOG_INFO(QString("peer data (contacts: %1, groups: %2, channels:%3, bots:%4) loaded on %5")
		.arg(contactCount()).arg(groupCount()).arg(subscribedChannelCount()).arg(subscribedBotCount())
		.arg(timer.elapsed()));
	emit peersLoaded();
}

// Empties everything before another account is loaded. Message tasks must end first: they hold no
// lock that would stop the records from being deleted under them.
void Peers::clear() {
	endMessageTasks(); // the tasks read peers too
	{
		QMutexLocker lock(&_groups.mutex);
		_removedGroups.clear();
	}
	clearTable(_groups);
	clearTable(_users);
	clearTable(_channels);
	clearTable(_bots);
	QMutexLocker lock(&_topLock);
	_topOrder.clear();
	_lastSavedTop.clear();
	// With no known last order, the next save is written even when the order is empty.
	_lastSavedTopKnown = false;
}

// Like the three getters after it, this may read the database. The record returned stays owned by
// the table.
User *Peers::user(const QString &id) {
	return lookup(_users, id);
}

Group *Peers::group(const QString &id) {
	return lookup(_groups, id);
}

Channel *Peers::channel(const QString &id) {
	return lookup(_channels, id);
}

Bot *Peers::bot(const QString &id) {
	return lookup(_bots, id);
}

// Picks the table from the form of the name. The service account is kept among the users and is
// tested for before the bot names. A name that fits none of the tests is looked up as a channel,
// so an unknown one ends as null from there.
Peer *Peers::peer(const QString &id) {
	if (isUserPeerName(id)) {
		return user(id);
	} else if (isGroupPeerName(id)) {
		return group(id);
	} else if (id == customerServerName()) {
		return user(id);
	} else if (isBotPeerName(id)) {
		return bot(id);
	}
	return channel(id);
}

QStringList Peers::contacts() const {
	return readList(_users);
}

int Peers::contactCount() const {
	QMutexLocker lock(&_users.mutex);
	return _users.ids.size();
}

// Asks the list, not the records: users loaded as group members or message senders are held
// without being contacts.
bool Peers::isContact(const QString &id) const {
	QMutexLocker lock(&_users.mutex);
	return listedLocked(_users, id);
}

// Replaces the whole contact list, leaving out the account's own id. The save is made under the
// lock so that two changes reach the database calls in the order they took effect; the signal
// waits until after it, as a slot may well ask isContact, which takes the same mutex.
void Peers::setContacts(const QStringList &list, bool notify) {
	QStringList contacts = list;
	contacts.removeAll(self());
	{
		QMutexLocker lock(&_users.mutex);
		replaceListLocked(_users, contacts);
		saveList(kContactsKey, contacts);
	}
	if (notify) {
		emit peersContactsUpdated();
	}
}

// Gives false for an id already listed and for the account itself, and then neither saves nor
// signals. No user record is created or loaded.
bool Peers::addContact(const QString &id, bool notify) {
	{
		QMutexLocker lock(&_users.mutex);
		if (listedLocked(_users, id) || id == self()) {
			return false;
		}
		appendListedLocked(_users, id);
		saveList(kContactsKey, _users.ids);
	}
	if (notify) {
		emit peersContactsUpdated();
	}
	return true;
}

// Adds many contacts with one save and one signal and returns those that were really new, in the
// order given. With a and b listed, the ids b, c, c give back only c, and the list becomes a, b,
// c.
QStringList Peers::addContacts(const QStringList &ids, bool notify) {
	QStringList added;
	{
		QMutexLocker lock(&_users.mutex);
		// The membership set grows with the list instead of being built again at the next test.
		listedLocked(_users, QString());
		const auto me = self();
		for (const auto &id : ids) {
			if (id != me && !_users.idSet.contains(id)) {
				// Entering the id in the set at once is what drops repeats within ids. The set
				// runs ahead of the list until the append below, which no one sees as the lock is
				// held throughout.
				_users.idSet.insert(id);
				added.append(id);
			}
		}
		if (added.isEmpty()) {
			return added;
		}
		_users.ids.append(added);
		_users.idSetOf = _users.ids;
		saveList(kContactsKey, _users.ids);
	}
	if (notify) {
		emit peersContactsUpdated();
	}
	return added;
}

// The notify flag governs only the contact list signal: the record's reset is announced
// regardless. The record is reset and the id taken out of the top order even when the id is not a
// contact, and that happens before the list changes.
void Peers::removeContact(const QString &id, bool notify) {
	removeUser(id, true);
	removeFromTop(id, true);
	{
		QMutexLocker lock(&_users.mutex);
		if (!listedLocked(_users, id)) {
			return;
		}
		removeListedLocked(_users, id);
		saveList(kContactsKey, _users.ids);
	}
	if (notify) {
		emit peersContactsUpdated();
	}
}

// The record is reset in place and stays in the table, so pointers to it remain usable. A user
// that is not loaded is left as it is.
void Peers::removeUser(const QString &id, bool notify) {
	User *removed = held(_users, id);
	if (!removed) {
		return;
	}
	removed->resetToStranger();
	if (notify) {
		emit peersPeerRemoved(removed);
	}
}

// Copies a parsed user into the one record the session holds for that name and returns the held
// one; parsed itself is neither kept nor deleted here. The contact list is not touched. The batch
// is committed before the signal, so slots run after the write was tried.
User *Peers::addOrUpdateUser(User *parsed, bool notify) {
	if (!parsed || parsed->name().isEmpty()) {
		return nullptr;
	}
	const auto [stored, added] = heldOrNew(_users, parsed->name());
	{
		Local::DB::Batch batch;
		stored->parse(parsed);
		commitOrLog(batch);
	}
	if (notify) {
		if (added) {
			emit peersUserAdded(stored);
		} else {
			emit peersUserUpdated(stored);
		}
	}
	return stored;
}

QStringList Peers::groups() const {
	return readList(_groups);
}

int Peers::groupCount() const {
	QMutexLocker lock(&_groups.mutex);
	return _groups.ids.size();
}

bool Peers::isJoinedGroup(const QString &id) const {
	QMutexLocker lock(&_groups.mutex);
	return listedLocked(_groups, id);
}

void Peers::setGroups(const QStringList &list, bool notify) {
	{
		QMutexLocker lock(&_groups.mutex);
		replaceListLocked(_groups, list);
		saveList(kGroupsKey, list);
	}
	if (notify) {
		emit peersGroupsUpdated();
	}
}

// Brings a parsed group into the held record and lists it as joined when the account is among its
// members. A group that was already held also has its members compared before and after, to report
// those who left. An update in which the account is missing does not unlist the group; removeGroup
// does that.
Group *Peers::addOrUpdateGroup(Group *parsed, bool notify) {
	if (!parsed || parsed->name().isEmpty()) {
		return nullptr;
	}
	const QString id = parsed->name();
	const QString me = self();
	const auto [stored, added] = heldOrNew(_groups, id);
	if (!added) {
		// Must be read before parse, which replaces the members.
		const QStringList old = stored->members();
		Local::DB::Batch batch;
		stored->parse(parsed);
		const QStringList current = stored->members();
		if (current.contains(me)) {
			QMutexLocker lock(&_groups.mutex);
			if (!listedLocked(_groups, id)) {
				appendListedLocked(_groups, id);
				saveList(kGroupsKey, _groups.ids);
			}
		}
		commitOrLog(batch);
		QStringList removed;
		// A set keeps the comparison linear in large groups. With old members a, b, c and current
		// members a, c, d, removed holds b; the newcomer d is covered by the general update
		// signal.
		const QSet<QString> kept(current.cbegin(), current.cend());
		for (const QString &member : old) {
			if (!kept.contains(member)) {
				removed.append(member);
			}
		}
		if (notify) {
			if (!removed.isEmpty()) {
				emit peersGroupMembersRemoved(stored, removed);
			}
			emit peersGroupUpdated(stored);
		}
		return stored;
	}
	// First time this session holds the group: there is no member comparison on this path, even if
	// an earlier session had stored the record.
	Local::DB::Batch batch;
	stored->parse(parsed);
	const bool member = stored->isMember(me);
	if (member) {
		QMutexLocker lock(&_groups.mutex);
		if (!listedLocked(_groups, id)) {
			appendListedLocked(_groups, id);
			saveList(kGroupsKey, _groups.ids);
		}
	}
	commitOrLog(batch);
	if (notify) {
		// A group the account is not in never enters the joined list, so it is not announced as
		// added; views are only told to read the groups again.
		if (member) {
			emit peersGroupAdded(stored);
		} else {
			emit peersGroupsUpdated();
		}
	}
	return stored;
}

// Leaves the record in the table but unlists the group and cuts its members down. An id that is
// not loaded is still unlisted and taken out of the top order, only without the removal signal. It
// does not enter the id among the removed groups; addRemovedGroup is a separate call.
void Peers::removeGroup(const QString &id, bool notify) {
	Group *removed = held(_groups, id);
	Local::DB::Batch batch;
	if (removed) {
		removed->remove();
		PEXI_LOG_WARN(QString("Peers::removeGroup. correct group member.%1").arg(id));
		// With only the owner left as a member, isValidMessage turns down group messages from
		// other senders.
		removed->setMembers(QStringList { removed->owner() });
	}
	{
		QMutexLocker lock(&_groups.mutex);
		if (listedLocked(_groups, id)) {
			removeListedLocked(_groups, id);
			saveList(kGroupsKey, _groups.ids);
		}
	}
	commitOrLog(batch);
	if (notify && removed) {
		emit peersPeerRemoved(removed);
	}
	removeFromTop(id, true);
}

bool Peers::isRemovedGroup(const QString &id) const {
	QMutexLocker lock(&_groups.mutex);
	return _removedGroups.contains(id);
}

// Remembered in memory only, until clear(). The groups' mutex guards this list as well.
void Peers::addRemovedGroup(const QString &id) {
	QMutexLocker lock(&_groups.mutex);
	_removedGroups.append(id);
}

void Peers::markGroupCreated(const QString &id) {
	QMutexLocker lock(&_createdLock);
	_createdGroups.insert(id, getms());
}

// The bound is exclusive: a group marked at 10000 counts as recent up to 12999 and no longer at
// 13000. Old marks are not removed when they run out; marking the group again renews its time, and
// clearCreatedGroups drops them all.
bool Peers::isRecentlyCreatedGroup(const QString &id) const {
	QMutexLocker lock(&_createdLock);
	const auto found = _createdGroups.constFind(id);
	return found != _createdGroups.cend() && getms() - found.value() < kRecentlyCreatedMs;
}

void Peers::clearCreatedGroups() {
	QMutexLocker lock(&_createdLock);
	_createdGroups.clear();
}

QStringList Peers::channels() const {
	return readList(_channels);
}

int Peers::subscribedChannelCount() const {
	QMutexLocker lock(&_channels.mutex);
	return _channels.ids.size();
}

bool Peers::isSubscribedChannel(const QString &id) const {
	QMutexLocker lock(&_channels.mutex);
	return listedLocked(_channels, id);
}

void Peers::setSubscribedChannels(const QStringList &list, bool notify) {
	{
		QMutexLocker lock(&_channels.mutex);
		replaceListLocked(_channels, list);
		saveList(kChannelsKey, list);
	}
	if (notify) {
		emit peersSubscribedChannelsUpdated();
	}
}

bool Peers::addSubscribedChannel(const QString &id, bool notify) {
	{
		QMutexLocker lock(&_channels.mutex);
		if (listedLocked(_channels, id)) {
			return false;
		}
		appendListedLocked(_channels, id);
		saveList(kChannelsKey, _channels.ids);
	}
	if (notify) {
		emit peersSubscribedChannelsUpdated();
	}
	return true;
}

// Skips empty ids, ids already subscribed and repeats, and returns the new ones in the order
// given. Nothing is saved or signalled when none is new.
QStringList Peers::addSubscribedChannels(const QStringList &ids, bool notify) {
	QStringList added;
	{
		QMutexLocker lock(&_channels.mutex);
		// A set local to this call. The table's own one falls behind at the append below, and the
		// next listedLocked sees that and rebuilds it.
		auto listed = QSet<QString>(_channels.ids.cbegin(), _channels.ids.cend());
		for (const auto &id : ids) {
			if (!id.isEmpty() && !listed.contains(id)) {
				listed.insert(id);
				added.append(id);
			}
		}
		if (added.isEmpty()) {
			return added;
		}
		_channels.ids.append(added);
		saveList(kChannelsKey, _channels.ids);
	}
	if (notify) {
		emit peersSubscribedChannelsUpdated();
	}
	return added;
}

// Returns what was really unsubscribed, in list order and not in the order asked: from a, b, c the
// ids c, a, x remove a and c, and leave b.
QStringList Peers::removeSubscribedChannels(const QStringList &ids, bool notify) {
	QStringList removed;
	if (ids.isEmpty()) {
		return removed;
	}
	{
		QMutexLocker lock(&_channels.mutex);
		const auto gone = QSet<QString>(ids.cbegin(), ids.cend());
		QStringList kept;
		kept.reserve(_channels.ids.size());
		for (const auto &id : qAsConst(_channels.ids)) {
			(gone.contains(id) ? removed : kept).append(id);
		}
		if (!removed.isEmpty()) {
			// Assigned only when something went. A needless assignment would give the list new
			// storage and make the cached set and search text count as stale.
			_channels.ids = kept;
			saveList(kChannelsKey, kept);
		}
	}
	if (!removed.isEmpty() && notify) {
		emit peersSubscribedChannelsUpdated();
	}
	// Applies to all the ids asked for, subscribed or not, since the top order is kept apart from
	// the subscriptions.
	removeFromTop(ids);
	return removed;
}

void Peers::removeSubscribedChannel(const QString &id, bool notify) {
	bool removed = false;
	{
		QMutexLocker lock(&_channels.mutex);
		if (listedLocked(_channels, id)) {
			removeListedLocked(_channels, id);
			saveList(kChannelsKey, _channels.ids);
			removed = true;
		}
	}
	if (removed && notify) {
		emit peersSubscribedChannelsUpdated();
	}
	removeFromTop(id, true);
}

bool Peers::isChannelAwaitingNotice(const QString &id) const {
	QMutexLocker lock(&_channels.mutex);
	return _channels.awaitingNotice.contains(id);
}

// Removing before appending keeps an id in the list once and moves it to the end when it is marked
// again. These marks are not stored, and loadList and clearTable drop them.
void Peers::markChannelAwaitingNotice(const QString &id) {
	QMutexLocker lock(&_channels.mutex);
	_channels.awaitingNotice.removeAll(id);
	_channels.awaitingNotice.append(id);
}

void Peers::clearChannelAwaitingNotice(const QString &id) {
	QMutexLocker lock(&_channels.mutex);
	_channels.awaitingNotice.removeAll(id);
}

Channel *Peers::addOrUpdateChannel(Channel *parsed, bool notify) {
	if (!parsed || parsed->name().isEmpty()) {
		return nullptr;
	}
	const QString id = parsed->name();
	const auto [stored, added] = heldOrNew(_channels, id);
	{
		Local::DB::Batch batch;
		stored->parse(parsed);
		commitOrLog(batch);
	}
	if (notify) {
		if (added) {
			emit peersChannelsAdded(id);
		} else {
			emit peersChannelsUpdated(id);
		}
	}
	return stored;
}

// Only announces the removal, and only for a channel that is loaded. The record, the subscription
// and the top order stay as they are; removeSubscribedChannel deals with the latter two.
void Peers::removeChannel(const QString &id, bool notify) {
	if (held(_channels, id) && notify) {
		emit peersChannelsRemoved(id);
	}
}

QStringList Peers::bots() const {
	return readList(_bots);
}

int Peers::subscribedBotCount() const {
	QMutexLocker lock(&_bots.mutex);
	return _bots.ids.size();
}

bool Peers::isSubscribedBot(const QString &id) const {
	QMutexLocker lock(&_bots.mutex);
	return listedLocked(_bots, id);
}

void Peers::setSubscribedBots(const QStringList &list, bool notify) {
	{
		QMutexLocker lock(&_bots.mutex);
		replaceListLocked(_bots, list);
	}
	saveList(kBotsKey, list);
	if (notify) {
		emit peersSubscribedBotsUpdated();
	}
}

bool Peers::addSubscribedBot(const QString &id, bool notify) {
	QStringList list;
	{
		QMutexLocker lock(&_bots.mutex);
		if (listedLocked(_bots, id)) {
			return false;
		}
		appendListedLocked(_bots, id);
		// A shared copy taken under the lock, so that the save can run after it is released
		// without holding up membership tests.
		list = _bots.ids;
	}
	saveList(kBotsKey, list);
	if (notify) {
		emit peersSubscribedBotsUpdated();
	}
	return true;
}

void Peers::removeSubscribedBot(const QString &id, bool notify) {
	QStringList list;
	bool removed = false;
	{
		QMutexLocker lock(&_bots.mutex);
		if (listedLocked(_bots, id)) {
			removeListedLocked(_bots, id);
			list = _bots.ids;
			removed = true;
		}
	}
	if (removed) {
		saveList(kBotsKey, list);
		if (notify) {
			emit peersSubscribedBotsUpdated();
		}
	}
	removeFromTop(id, true);
}

// Changes the list in memory only. Saving and signalling are left to the caller, so several runs
// can be followed by a single saveSubscribedBots. Empty ids and repeats are passed over, and the
// new ids are returned in the order given.
QStringList Peers::listSubscribedBots(const QStringList &ids) {
	QStringList added;
	QMutexLocker lock(&_bots.mutex);
	// The set kept for membership tests grows with the list: rebuilt, it would be the whole list
	// again at the next test.
	listedLocked(_bots, QString());
	for (const auto &id : ids) {
		if (!id.isEmpty() && !_bots.idSet.contains(id)) {
			_bots.idSet.insert(id);
			added.append(id);
		}
	}
	if (!added.isEmpty()) {
		_bots.ids.append(added);
		_bots.idSetOf = _bots.ids;
	}
	return added;
}

// The memory-only counterpart of listSubscribedBots: the bot list is not saved here. The top order
// is, as removeFromTop with a list of ids saves on its own.
QStringList Peers::unlistSubscribedBots(const QStringList &ids) {
	QStringList removed;
	if (ids.isEmpty()) {
		return removed;
	}
	{
		QMutexLocker lock(&_bots.mutex);
		const auto gone = QSet<QString>(ids.cbegin(), ids.cend());
		QStringList kept;
		kept.reserve(_bots.ids.size());
		for (const auto &id : qAsConst(_bots.ids)) {
			(gone.contains(id) ? removed : kept).append(id);
		}
		if (!removed.isEmpty()) {
			// Has to come while the list is still the old one. The removed ids are then taken out
			// of the set, which is cheaper than building it again from what is kept.
			listedLocked(_bots, QString());
			for (const auto &id : qAsConst(removed)) {
				_bots.idSet.remove(id);
			}
			_bots.ids = kept;
			_bots.idSetOf = _bots.ids;
		}
	}
	removeFromTop(ids);
	return removed;
}

void Peers::saveSubscribedBots(bool notify) {
	// Sealed and written on a worker: a hundred thousand ids are three megabytes to encrypt.
	Local::DB::putInfoValueElsewhere(kBotsKey, QVariant(bots()));
	if (notify) {
		emit peersSubscribedBotsUpdated();
	}
}

// Lists, saves and signals in one go. bots() takes the bots' mutex itself, so it is called after
// listSubscribedBots has released it, and the saved list includes changes made in between.
QStringList Peers::addSubscribedBots(const QStringList &ids, bool notify) {
	const auto added = listSubscribedBots(ids);
	if (!added.isEmpty()) {
		saveList(kBotsKey, bots());
		if (notify) {
			emit peersSubscribedBotsUpdated();
		}
	}
	return added;
}

QStringList Peers::removeSubscribedBots(const QStringList &ids, bool notify) {
	const auto removed = unlistSubscribedBots(ids);
	if (!removed.isEmpty()) {
		saveList(kBotsKey, bots());
		if (notify) {
			emit peersSubscribedBotsUpdated();
		}
	}
	return removed;
}

bool Peers::isBotAwaitingNotice(const QString &id) const {
	QMutexLocker lock(&_bots.mutex);
	return _bots.awaitingNotice.contains(id);
}

void Peers::markBotAwaitingNotice(const QString &id) {
	QMutexLocker lock(&_bots.mutex);
	_bots.awaitingNotice.removeAll(id);
	_bots.awaitingNotice.append(id);
}

void Peers::clearBotAwaitingNotice(const QString &id) {
	QMutexLocker lock(&_bots.mutex);
	_bots.awaitingNotice.removeAll(id);
}

// Unlike the users and channels, an update is signalled only when parse reports that it copied
// something, so receiving the same bot again stays quiet. A newly held bot is announced either
// way, and the record is returned in all these cases.
Bot *Peers::addOrUpdateBot(Bot *parsed, bool notify) {
	if (!parsed || parsed->name().isEmpty()) {
		return nullptr;
	}
	const QString id = parsed->name();
	const auto [stored, added] = heldOrNew(_bots, id);
	Local::DB::Batch batch;
	const bool copied = stored->parse(parsed);
	commitOrLog(batch);
	if (notify && (added || copied)) {
		if (added) {
			emit peersBotsAdded(id);
		} else {
			emit peersBotsUpdated(id);
		}
	}
	return stored;
}

void Peers::removeBot(const QString &id, bool notify) {
	if (held(_bots, id) && notify) {
		emit peersBotsRemoved(id);
	}
}

QList<QSharedPointer<LocalBotInfo>> Peers::subscribedBotVersions() const {
	QList<QSharedPointer<LocalBotInfo>> result;
	QMutexLocker lock(&_bots.mutex);
	for (const QString &id : _bots.ids) {
		// Reads the map directly, as bot() would take the mutex already held here. Subscribed bots
		// that are not loaded are left out, so the result may be shorter than the list.
		if (const Bot *found = _bots.records.value(id)) {
			result.append(QSharedPointer<LocalBotInfo>(new LocalBotInfo { id, found->versioncode() }));
		}
	}
	return result;
}

// Blanks the id's place instead of taking it out, so the other entries keep their positions: a, b,
// c without b becomes a, blank, c in memory, while a, c is what gets saved. Asking to save is
// cheap when nothing changed, as saveTopOrderLocked compares first.
void Peers::removeFromTop(const QString &id, bool save) {
	QMutexLocker lock(&_topLock);
	const int index = _topOrder.indexOf(id);
	if (index >= 0) {
		_topOrder[index] = QString();
	}
	if (save) {
		saveTopOrderLocked();
	}
}

void Peers::removeFromTop(const QStringList &ids) {
	if (ids.isEmpty()) {
		return;
	}
	const auto gone = QSet<QString>(ids.cbegin(), ids.cend());
	QMutexLocker lock(&_topLock);
	for (auto &entry : _topOrder) {
		if (!entry.isEmpty() && gone.contains(entry)) {
			entry = QString();
		}
	}
	saveTopOrderLocked();
}

// The old place is blanked first, so the id moves to the end instead of standing there twice. That
// call takes _topLock itself and so must come before the lock here.
void Peers::stickOnTop(const QString &id, bool save) {
	removeFromTop(id, false);
	QMutexLocker lock(&_topLock);
	_topOrder.append(id);
	if (save) {
		saveTopOrderLocked();
	}
}

// The position does not matter: all ids in the top order weigh the same.
int Peers::topWeight(const QString &id) const {
	QMutexLocker lock(&_topLock);
	return _topOrder.contains(id) ? kTopWeight : 0;
}

// Needs _topLock held. Skips the write when the order equals the one last saved, blanks included.
// The blanks are dropped only from the stored copy, so they are gone after the next load.
void Peers::saveTopOrderLocked() {
	if (_lastSavedTopKnown && _lastSavedTop == _topOrder) {
		return;
	}
	_lastSavedTop = _topOrder;
	_lastSavedTopKnown = true;
	QStringList stored = _topOrder;
	stored.removeAll(QString());
	saveList(kPeerSortedKey, stored);
}

quint64 Peers::recordLookups() const {
	return _lookups.load(std::memory_order_relaxed);
}

// Decides whether a message belongs to a conversation this account has. Messages with the service
// account and notes to oneself pass before the kind of chat is looked at; otherwise the name's
// form and the chat type must agree. withRecord is an optional shortcut that spares a lookup of
// the conversation's peer.
bool Peers::isValidMessage(const Message *message, Peer *withRecord) {
	if (!message) {
		return false;
	}
	const QString with = message->with();
	const QString src = message->src();
	const QString service = customerServerName();
	if (with == service || src == service) {
		return true;
	}
	const QString me = self();
	if (src == me && with == me) {
		return true;
	}
	const auto chatType = message->chatType();
	// A record of some other peer is ignored, and the checks below look up the right one.
	if (withRecord && withRecord->name() != with) {
		withRecord = nullptr;
	}
	// The other side must be a contact and the sender a known user. For a message the account sent
	// itself, this means its own user record must be found.
	if (isUserPeerName(with)) {
		// A received message's sender is the peer itself.
		return chatType == Message::SingleChat && isContact(with)
			&& ((withRecord && src == with) || user(src));
	} else if (isGroupPeerName(with)) {
		if (chatType != Message::GroupChat) {
			return false;
		}
		// A record that is not a group casts to null here, and the message is refused.
		const Group *found = withRecord ? withRecord->asGroup() : group(with);
		return found && found->isMember(src);
	} else if (chatType == Message::BotChat && isBotPeerName(with)) {
		// Both are needed: a record may outlast the subscription, and a listed id may have no
		// record.
		return bot(with) && isSubscribedBot(with);
	} else if (chatType == Message::ChannelChat && isChannelPeerName(with)) {
		return channel(with) && isSubscribedChannel(with);
	}
	return false;
}

// Ids without a user record are left out of the result. The sort keys are copied first, so
// comparing reads no records. Take A with place 2, C with place 1, and unplaced Bea and amy: the
// order is C, A, amy, Bea. Equal keys keep the order they came in.
QStringList Peers::sortUsers(const QStringList &ids) {
	struct Entry {
		QString id;
		bool placed = false;
		float place = 0.f;
		QString name;
	};
	std::vector<Entry> entries;
	entries.reserve(size_t(ids.size()));
	for (const QString &id : ids) {
		if (const User *found = user(id)) {
			entries.push_back({ id, double(found->sortNumber()) > kNoPlace, found->sortNumber(), found->pinyinName() });
		}
	}
	// The same order an insertion walk gives: placed users first by place, then the others by name.
	std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
		if (a.placed != b.placed) {
			return a.placed;
		}
		if (a.placed) {
			return a.place < b.place;
		}
		return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
	});
	QStringList result;
	result.reserve(int(entries.size()));
	for (const Entry &entry : entries) {
		result.append(entry.id);
	}
	return result;
}

// The alias this account gave wins, then the member's nick in the group, then the user's own
// nickname. Empty when the group or the user is unknown; membership itself is not checked.
QString Peers::memberNameInGroup(const QString &groupId, const QString &userId) {
	const Group *found = group(groupId);
	const User *member = found ? user(userId) : nullptr;
	if (!member) {
		return QString();
	}
	if (!member->alias().isEmpty()) {
		return withoutDirectionControls(member->alias());
	}
	const QString nick = found->memberNicks().value(userId).toString();
	return withoutDirectionControls(nick.isEmpty() ? member->nickname() : nick);
}

// Follows the same order as memberNameInGroup but puts the department prefix before an alias or a
// group nick. With neither, the user's displayName() is returned as it is.
QString Peers::memberDisplayName(const QString &groupId, const QString &userId) {
	const Group *found = group(groupId);
	const User *member = found ? user(userId) : nullptr;
	if (!member) {
		return QString();
	}
	if (!member->alias().isEmpty()) {
		return withoutDirectionControls(member->departmentPrefix() + member->alias());
	}
	const QString nick = found->memberNicks().value(userId).toString();
	return nick.isEmpty() ? member->displayName() : withoutDirectionControls(member->departmentPrefix() + nick);
}

// Unlike the two methods above, this gives an empty string for someone who is not a member. The
// order of choice matches theirs, so the result sorts by the name that is shown.
QString Peers::memberPinyinName(const QString &groupId, const QString &userId) {
	const Group *found = group(groupId);
	if (!found || !found->isMember(userId)) {
		return QString();
	}
	const User *member = user(userId);
	if (!member) {
		return QString();
	}
	if (!member->alias().isEmpty()) {
		return member->pinyinName();
	}
	const QString nick = found->memberNickCharsOf(userId);
	return nick.isEmpty() ? member->pinyinName() : nick;
}

namespace {

// Between the searched fields of one entry, and after its last one.
constexpr QChar kFieldEnd = QLatin1Char('\n');

// Empty fields add nothing, so an entry with no text starts at the same offset as the next one.
// The fields Ann and Lee become Ann, line end, Lee, line end, and a search for nL finds nothing.
void appendField(QString &text, const QString &field) {
	if (!field.isEmpty()) {
		text += field;
		text += kFieldEnd;
	}
}

// The fields filterUsers reads, or false when one is only known while searching (a department
// looked up by its id).
bool appendUserFields(QString &text, const User *user) {
	// Returns before anything is appended, so such an entry has no text at all; searchTable then
	// checks it in each search.
	if (user->departmentChars().isEmpty() && user->departmentID() && user->department().isEmpty()) {
		return false;
	}
	// These must cover what the match in filterUsers tests. A field left out here could only be
	// found when another field of the same user happens to match.
	appendField(text, user->nickname());
	appendField(text, user->nickNameChars());
	appendField(text, user->alias());
	appendField(text, user->aliasChars());
	appendField(text, user->remark());
	appendField(text, user->remarkChars());
	appendField(text, user->location());
	appendField(text, user->locationChars());
	appendField(text, user->pexiId());
	// The same condition guards the phone number in filterUsers, so a hidden one cannot be
	// searched for.
	if (user->showPhone() == Peer::On) {
		appendField(text, user->name());
	}
	appendField(text, user->department());
	appendField(text, user->departmentChars());
	appendField(text, user->departmentGroup());
	appendField(text, user->departmentGroupChars());
	return true;
}

} // namespace

bool filterPeerField(QList<QSharedPointer<PeerFilterFieldInfo>> &fields, const QString &keyword,
		const QString &value, const QString &pinyin, const QString &title) {
	if (keyword.isEmpty() || value.isEmpty() || title.isEmpty()) {
		return false;
	}
	// Case counts. In the value Lin Hao the keyword Hao is found at 4, giving start 4 and end 7,
	// the end being exclusive. A keyword found only in the pinyin still adds the field, but sets
	// no range, as its position there says nothing about the shown value.
	const int index = value.indexOf(keyword, 0, Qt::CaseSensitive);
	if (index < 0 && (pinyin.isEmpty() || !pinyin.contains(keyword, Qt::CaseSensitive))) {
		return false;
	}
	auto field = QSharedPointer<PeerFilterFieldInfo>::create();
	field->title = title;
	field->value = value;
	if (index >= 0) {
		field->start = index;
		field->end = index + keyword.size();
	}
	fields.append(field);
	return true;
}

// The joined text only narrows the entries down: every entry it points at is checked field by
// field, so a keyword that spans two fields or holds the separator finds nothing wrong.
template <typename Record, typename Append, typename Match>
QList<QSharedPointer<FilterPeerResult>> Peers::searchTable(Table<Record> &table, Record *(Peers::*find)(const QString &),
		const QString &keyword, Append append, Match match) {
	// Held for the whole search, so clearTable cannot free the records the text points at. The
	// append and match functions run under it too and must not start a search of the same table.
	QMutexLocker searching(&table.searchMutex);
	const auto stale = [&] {
		QMutexLocker lock(&table.mutex);
		// The text is rebuilt when the list changed, when records were loaded since, or when a
		// searched field changed. If some record was missing during the build, a database write
		// also counts, since it may have stored that record.
		return !table.searchIds.isSharedWith(table.ids) || table.searchHeld != table.records.size()
			|| table.searchFields != searchedFieldsGeneration()
			|| (table.searchMissed && table.searchWrites != Local::DB::writeGeneration());
	};
	if (stale()) {
		// Read before the records: a change while building leaves the text stale for the next search.
		const quint64 fields = searchedFieldsGeneration();
		const quint64 writes = Local::DB::writeGeneration();
		QStringList ids;
		QVector<Record *> records = heldInOrder(table, ids);
		bool missed = false;
		QString text;
		QVector<int> starts, always;
		starts.reserve(ids.size() + 1);
		for (int i = 0; i != ids.size(); ++i) {
			if (!records.at(i) && !ids.at(i).isEmpty()) {
				// Loads a listed record not yet in memory. The table's mutex is free here, as the
				// lookup takes it. The vector is our own copy, so filling the gap leaves the
				// cached one alone.
				records[i] = (this->*find)(ids.at(i));
				missed = missed || !records.at(i);
			}
			// Noted for entries without a record or text as well, so that the index into starts is
			// the index of the entry.
			starts.append(text.size());
			if (Record *record = records.at(i)) {
				if (!append(text, record, missed)) {
					always.append(i);
				}
			}
		}
		// One more start than there are entries: it lets the walk below step past the last entry
		// with starts.at(entry + 1).
		starts.append(text.size());
		{
			// After the loads above, which the next search must not take for a change.
			QMutexLocker lock(&table.mutex);
			table.searchHeld = table.records.size();
		}
		table.searchText = text;
		table.searchStarts = starts;
		table.searchAlways = always;
		table.searchRecords = records;
		table.searchIds = ids;
		table.searchFields = fields;
		table.searchWrites = writes;
		table.searchMissed = missed;
	}

	QList<QSharedPointer<FilterPeerResult>> result;
	const QString &text = table.searchText;
	const QVector<int> &starts = table.searchStarts;
	const auto check = [&](int entry) {
		if (Record *record = table.searchRecords.at(entry)) {
			if (auto found = match(record)) {
				result.append(found);
			}
		}
	};
	// Both the always list and the hits in the text run in ascending order; they are merged so
	// that the results come in list order.
	auto always = table.searchAlways.cbegin();
	const auto alwaysEnd = table.searchAlways.cend();
	int from = 0;
	while (from < text.size()) {
		const int at = text.indexOf(keyword, from, Qt::CaseSensitive);
		if (at < 0) {
			break;
		}
		// The entry is the last one starting at or before the hit. With starts 0, 8, 8, 15 a hit
		// at 9 gives upper_bound index 3 and so entry 2; entry 1, which has no text, is passed
		// over.
		const int entry = int(std::upper_bound(starts.cbegin(), starts.cend(), at) - starts.cbegin()) - 1;
		for (; always != alwaysEnd && *always < entry; ++always) {
			check(*always);
		}
		check(entry);
		// Goes on at the next entry, so one with several hits is checked only once.
		from = starts.at(entry + 1);
	}
	for (; always != alwaysEnd; ++always) {
		check(*always);
	}
	return result;
}

// Results come as users, then groups, then channels. Bots are not searched.
QList<QSharedPointer<FilterPeerResult>> Peers::filterPeers(const QString &keyword) {
	QList<QSharedPointer<FilterPeerResult>> result;
	if (keyword.isEmpty()) {
		return result;
	}
	// Each part makes entries of its own, so none repeats.
	for (const auto &part : { filterUsers(keyword), filterGroups(keyword), filterChannels(keyword) }) {
		for (const auto &entry : part) {
			if (entry) {
				result.append(entry);
			}
		}
	}
	return result;
}

QList<QSharedPointer<FilterPeerResult>> Peers::filterUsers(const QString &keyword) {
	if (keyword.isEmpty()) {
		return {};
	}
	const QString nicknameTitle = QStringLiteral("lng_profile_nickname");
	const QString aliasTitle = QStringLiteral("lng_profile_alias");
	const QString remarkTitle = QStringLiteral("lng_profile_signature_section");
	const QString locationTitle = QStringLiteral("lng_settings_region");
	const QString pexiIdTitle = QStringLiteral("lng_profile_pexiid");
	const QString phoneTitle = QStringLiteral("lng_profile_phoneNumber");
	const QString departmentTitle = QStringLiteral("lng_profile_department");
	const QString groupTitle = QStringLiteral("lng_profile_department_group");
	const auto append = [](QString &text, const User *found, bool &) {
		return appendUserFields(text, found);
	};
	const auto match = [&](User *found) {
		QList<QSharedPointer<PeerFilterFieldInfo>> fields;
		filterPeerField(fields, keyword, found->nickname(), found->nickNameChars(), nicknameTitle);
		filterPeerField(fields, keyword, found->alias(), found->aliasChars(), aliasTitle);
		filterPeerField(fields, keyword, found->remark(), found->remarkChars(), remarkTitle);
		filterPeerField(fields, keyword, found->location(), found->locationChars(), locationTitle);
		filterPeerField(fields, keyword, found->pexiId(), QString(), pexiIdTitle);
		if (found->showPhone() == Peer::On) {
			filterPeerField(fields, keyword, found->name(), QString(), phoneTitle);
		}
		// The department's name is fetched only now, for the entries appendUserFields left to be
		// checked each time. It has to be set before the two department tests below, which read
		// it.
		if (found->departmentChars().isEmpty() && found->departmentID() && found->department().isEmpty()) {
			const QString name = departmentName(found->departmentID());
			if (!name.isEmpty()) {
				found->setDepartment(name);
			}
		}
		filterPeerField(fields, keyword, found->department(), found->departmentChars(), departmentTitle);
		filterPeerField(fields, keyword, found->departmentGroup(), found->departmentGroupChars(), groupTitle);
		return fields.isEmpty() ? QSharedPointer<FilterPeerResult>()
			: QSharedPointer<FilterPeerResult>(new FilterPeerResult { fields, found->name() });
	};
	// Only listed contacts are searched; users held for other reasons do not turn up.
	return searchTable(_users, &Peers::user, keyword, append, match);
}

// A group is also found by its owner's nickname or alias. The text therefore depends on user
// records too, which works because the searched-fields counter covers changes on all kinds of
// peer.
QList<QSharedPointer<FilterPeerResult>> Peers::filterGroups(const QString &keyword) {
	if (keyword.isEmpty()) {
		return {};
	}
	const QString nameTitle = QStringLiteral("lng_profile_groupname");
	const QString newsTitle = QStringLiteral("lng_profile_news_section");
	const QString pexiIdTitle = QStringLiteral("lng_profile_pexiid");
	const QString nicknameTitle = QStringLiteral("lng_profile_nickname");
	const QString aliasTitle = QStringLiteral("lng_profile_alias");
	const auto append = [this](QString &text, const Group *found, bool &missed) {
		appendField(text, found->nickname());
		appendField(text, found->nickNameChars());
		appendField(text, found->news());
		appendField(text, found->newsChars());
		appendField(text, found->pexiId());
		const QString ownerId = found->owner();
		if (const User *owner = user(ownerId)) {
			appendField(text, owner->nickname());
			appendField(text, owner->nickNameChars());
			appendField(text, owner->alias());
			appendField(text, owner->aliasChars());
		} else if (!ownerId.isEmpty()) {
			// The owner's names are not in the text. Marking this makes the next search after a
			// database write rebuild it, when the owner may have been stored.
			missed = true;
		}
		return true;
	};
	const auto match = [&](Group *found) {
		QList<QSharedPointer<PeerFilterFieldInfo>> fields;
		filterPeerField(fields, keyword, found->nickname(), found->nickNameChars(), nameTitle);
		filterPeerField(fields, keyword, found->news(), found->newsChars(), newsTitle);
		filterPeerField(fields, keyword, found->pexiId(), QString(), pexiIdTitle);
		if (const User *owner = user(found->owner())) {
			filterPeerField(fields, keyword, owner->nickname(), owner->nickNameChars(), nicknameTitle);
			filterPeerField(fields, keyword, owner->alias(), owner->aliasChars(), aliasTitle);
		}
		return fields.isEmpty() ? QSharedPointer<FilterPeerResult>()
			: QSharedPointer<FilterPeerResult>(new FilterPeerResult { fields, found->name() });
	};
	return searchTable(_groups, &Peers::group, keyword, append, match);
}

QList<QSharedPointer<FilterPeerResult>> Peers::filterChannels(const QString &keyword) {
	if (keyword.isEmpty()) {
		return {};
	}
	const QString nicknameTitle = QStringLiteral("lng_channel_nickname");
	const QString idTitle = QStringLiteral("lng_channel_id_text");
	const QString organizationTitle = QStringLiteral("lng_channel_organization_channel");
	// Has to append the same fields that match tests below, as only entries hit in the text are
	// checked.
	const auto append = [](QString &text, const Channel *found, bool &) {
		appendField(text, found->nickname());
		appendField(text, found->nickNameChars());
		appendField(text, found->pexiId());
		appendField(text, found->organization());
		appendField(text, found->organizationChars());
		return true;
	};
	const auto match = [&](Channel *found) {
		QList<QSharedPointer<PeerFilterFieldInfo>> fields;
		filterPeerField(fields, keyword, found->nickname(), found->nickNameChars(), nicknameTitle);
		filterPeerField(fields, keyword, found->pexiId(), QString(), idTitle);
		filterPeerField(fields, keyword, found->organization(), found->organizationChars(), organizationTitle);
		return fields.isEmpty() ? QSharedPointer<FilterPeerResult>()
			: QSharedPointer<FilterPeerResult>(new FilterPeerResult { fields, found->name() });
	};
	return searchTable(_channels, &Peers::channel, keyword, append, match);
}

// The one instance is created on the first call and never deleted, so it can still be used while
// static objects are being destroyed. Changing accounts goes through clear() and load() on this
// same object.
Peers *peerData() {
	static Peers *peers = new Peers();
	return peers;
}

} // namespace Xmpp
