// The message store's answers about its chats: the values stored with a message, what the session
// remembers of requested, removed and gone messages, a chat's open stretches, the chat lists, and
// the search over stored messages.
#include "xmppmessagestore.h"

#include "core/constants.h"
#include "core/freed_memory.h"
#include "core/logs.h"
#include "core/turn_budget.h"
#include "core/types.h"
#include "storage/localdb.h"
#include "core/session_identity.h"
#include "xmppmessagefactory.h"
#include "xmpptasksession.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmpphost.h"
#include "xmppstorewalk.h"

#include <QScopeGuard>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace Xmpp {
namespace {

// One minute in milliseconds. An id removed 59999 ms ago still counts as recent, one removed 60000
// ms ago does not.
constexpr quint64 kRemovedRecentlyMs = 60000;

QString emptyText() {
	return QString(QLatin1String(""));
}

// The signed-in user's record, created as a contact-like user when the store lacks it.
User *ensureSelfUser() {
	const QString me = self();
	if (User *found = peerData()->user(me)) {
		return found;
	}
	// The temporary only carries the id and dies with this call, so the type is set on the record
	// that the peer store returns.
	User created(me);
	created.autoSave = false;
	User *stored = peerData()->addOrUpdateUser(&created, true);
	if (stored) {
		stored->setType(User::Friend);
	}
	return stored;
}

} // namespace

// Answers from the message in memory while the table holds it, otherwise from its stored record,
// without building a Message. The lock covers the table read alone, so the database is not read
// under it. An invalid value becomes 0, false or empty text in the typed readers below.
QVariant Messages::storedValue(const QString &id, const QString &name) {
	{
		QMutexLocker lock(&_lock);
		if (const Message *held = _table.value(id)) {
			return held->property(name.toLatin1().constData());
		}
	}
	return Message::valueByIDAndValueName(id, name, true);
}

qint64 Messages::storedSeqNo(const QString &id) {
	return storedValue(id, QStringLiteral("seqNo")).toLongLong();
}

bool Messages::storedSecurity(const QString &id) {
	return storedValue(id, QStringLiteral("security")).toBool();
}

QString Messages::storedPrev(const QString &id) {
	return storedValue(id, QStringLiteral("prev")).toString();
}

QString Messages::storedNext(const QString &id) {
	return storedValue(id, QStringLiteral("next")).toString();
}

// A second request for the same id replaces the earlier value.
void Messages::rememberRequestedMessage(const QString &id, int value) {
	QMutexLocker lock(&_requestsLock);
	_requested.insert(id, value);
}

// Reads once: the entry is erased with the answer, so a second call gives -1. As -1 also means
// that nothing was remembered, it should not be used as a value.
int Messages::takeRequestedMessage(const QString &id) {
	QMutexLocker lock(&_requestsLock);
	const auto found = _requested.find(id);
	if (found == _requested.end()) {
		return -1;
	}
	const int value = found.value();
	_requested.erase(found);
	return value;
}

void Messages::recordServerStatus(const QString &id, int status) {
	QMutexLocker lock(&_statusLock);
	_serverStatus.insert(id, status);
}

// Works like takeRequestedMessage(), but under its own lock and table; hasServerStatus() looks
// without using the entry up.
int Messages::takeServerStatus(const QString &id) {
	QMutexLocker lock(&_statusLock);
	const auto found = _serverStatus.find(id);
	if (found == _serverStatus.end()) {
		return -1;
	}
	const int value = found.value();
	_serverStatus.erase(found);
	return value;
}

bool Messages::hasServerStatus(const QString &id) {
	QMutexLocker lock(&_statusLock);
	return _serverStatus.contains(id);
}

// Marking an id again restarts its minute.
void Messages::markRemoved(const QString &id) {
	QMutexLocker lock(&_removedLock);
	_removedAt.insert(id, getms());
}

bool Messages::wasRemovedRecently(const QString &id) {
	QMutexLocker lock(&_removedLock);
	const auto found = _removedAt.constFind(id);
	return found != _removedAt.cend() && getms() - found.value() < kRemovedRecentlyMs;
}

void Messages::clearRemoved() {
	QMutexLocker lock(&_removedLock);
	_removedAt.clear();
}

namespace {

QString goneKey(const QString &id) {
	return QStringLiteral("gone:%1").arg(id);
}

} // namespace

// Each id goes to two places: the set answers quickly during this session, and the info record
// answers for ids that the set does not hold. The lock is released before the database write.
void Messages::markGone(const QStringList &ids) {
	for (const auto &id : ids) {
		if (id.isEmpty()) {
			continue;
		}
		{
			QMutexLocker lock(&_removedLock);
			_gone.insert(id);
		}
		Local::DB::putInfoValue(goneKey(id), true);
	}
}

bool Messages::isGone(const QString &id) {
	if (id.isEmpty()) {
		return false;
	}
	{
		// _removedLock guards both _removedAt and _gone. clearRemoved() empties only the first, so
		// gone ids outlast it.
		QMutexLocker lock(&_removedLock);
		if (_gone.contains(id)) {
			return true;
		}
	}
	return Local::DB::getInfoValue(goneKey(id), true).toBool();
}

namespace {

// Lists the chats that have stretches, so that loading knows which per-chat keys to read.
const auto kOpenRangeChatsKey = QStringLiteral("openranges:chats");

QString openRangesKey(const QString &peer) {
	return QStringLiteral("openranges:%1").arg(peer);
}

// Stored as one list of numbers, from and to of each stretch in turn.
QVariantList rangesValue(const QVector<SeqRange> &ranges) {
	QVariantList value;
	value.reserve(ranges.size() * 2);
	for (const auto &range : ranges) {
		value.append(range.from);
		value.append(range.to);
	}
	return value;
}

// Reads pairs back and drops what cannot be a stretch: a start below 1, an end before its start,
// or a last number without a partner. For example 5, 9, 0, 3, 12 gives only 5 to 9.
QVector<SeqRange> rangesFromValue(const QVariant &stored) {
	const auto value = stored.toList();
	QVector<SeqRange> ranges;
	for (int i = 0; i + 1 < value.size(); i += 2) {
		const SeqRange range { value[i].toLongLong(), value[i + 1].toLongLong() };
		if (range.from > 0 && range.from <= range.to) {
			ranges.append(range);
		}
	}
	return ranges;
}

} // namespace

// The caller must hold _rangesLock. While the database is closed the flag stays unset, so a later
// call tries again; once loaded, the map in memory is the one that is read and changed.
void Messages::loadOpenRangesLocked() {
	if (_rangesLoaded || !Local::DB::isOpen()) {
		return;
	}
	_rangesLoaded = true;
	_openRanges.clear();
	for (const auto &peer : Local::DB::getMessageValue(kOpenRangeChatsKey).toStringList()) {
		auto ranges = rangesFromValue(Local::DB::getMessageValue(openRangesKey(peer)));
		// Keeps the rule that a chat in the map has at least one stretch; closeRange() keeps it by
		// erasing the chat with its last one.
		if (!ranges.isEmpty()) {
			_openRanges.insert(peer, std::move(ranges));
		}
	}
}

// Writes one chat's stretches, and the list of chats only when a chat has joined or left it. The
// caller holds _rangesLock and passes the sorted chat names from before its change; both lists are
// sorted so that equal sets compare equal.
void Messages::writeOpenRangesLocked(const QString &peer, const QStringList &before) {
	const auto found = _openRanges.constFind(peer);
	if (found == _openRanges.cend()) {
		Local::DB::deleteMessageValue(openRangesKey(peer));
	} else {
		Local::DB::putMessageValue(openRangesKey(peer), rangesValue(found.value()));
	}
	auto chats = _openRanges.keys();
	std::sort(chats.begin(), chats.end());
	if (chats == before) {
		return;
	} else if (chats.isEmpty()) {
		Local::DB::deleteMessageValue(kOpenRangeChatsKey);
	} else {
		Local::DB::putMessageValue(kOpenRangeChatsKey, QVariant(chats));
	}
}

// Adds a stretch of sequence numbers, both ends included, and keeps the chat's list sorted with a
// gap of at least one number between neighbours. With 3-5 and 10-12 open, adding 6-8 gives 3-8 and
// 10-12, while adding 6-9 joins all of it into 3-12.
void Messages::openRange(const QString &peer, qint64 from, qint64 to) {
	// Numbers start at 1, so a lower start is raised; a stretch lying wholly below 1 then has its
	// start after its end and is refused.
	from = qMax<qint64>(1, from);
	if (peer.isEmpty() || from > to) {
		return;
	}
	QMutexLocker lock(&_rangesLock);
	loadOpenRangesLocked();
	// Must be taken before the [] below, which inserts a new chat into the map. Taken later, the
	// list would already name that chat and the stored chat list would not be updated.
	auto before = _openRanges.keys();
	std::sort(before.begin(), before.end());
	auto &ranges = _openRanges[peer];
	QVector<SeqRange> merged;
	merged.reserve(ranges.size() + 1);
	SeqRange added { from, to };
	auto placed = false;
	for (const auto &range : qAsConst(ranges)) {
		// The + 1 makes touching stretches join: 3-5 and 6-8 fall through to the last branch and
		// become one.
		if (range.to + 1 < added.from) {
			merged.append(range);
		} else if (added.to + 1 < range.from) {
			if (!placed) {
				merged.append(added);
				placed = true;
			}
			merged.append(range);
		} else {
			// The grown stretch is not appended yet, as it may also reach the next ones.
			added = { qMin(added.from, range.from), qMax(added.to, range.to) };
		}
	}
	// Still unplaced when it lies after the others, has absorbed the last of them, or is the first
	// for this chat.
	if (!placed) {
		merged.append(added);
	}
	// The stretch was already covered, so nothing needs writing. A newly inserted chat cannot end
	// here, since its list was empty and merged is not.
	if (merged == ranges) {
		return;
	}
	ranges = std::move(merged);
	writeOpenRangesLocked(peer, before);
}

// Takes the numbers from through to, both included, out of the open stretches. Closing 5-7 in an
// open 3-12 leaves 3-4 and 8-12; closing 1-20 leaves nothing and removes the chat.
void Messages::closeRange(const QString &peer, qint64 from, qint64 to) {
	if (from > to) {
		return;
	}
	QMutexLocker lock(&_rangesLock);
	loadOpenRangesLocked();
	const auto found = _openRanges.find(peer);
	if (found == _openRanges.end()) {
		return;
	}
	auto before = _openRanges.keys();
	std::sort(before.begin(), before.end());
	QVector<SeqRange> left;
	auto changed = false;
	for (const auto &range : qAsConst(found.value())) {
		// Wholly outside the closed part, so it is kept as it is.
		if (range.to < from || range.from > to) {
			left.append(range);
			continue;
		}
		changed = true;
		if (range.from < from) {
			left.append({ range.from, from - 1 });
		}
		if (range.to > to) {
			left.append({ to + 1, range.to });
		}
	}
	if (!changed) {
		return;
	}
	if (left.isEmpty()) {
		_openRanges.erase(found);
	} else {
		found.value() = std::move(left);
	}
	writeOpenRangesLocked(peer, before);
}

// Returns the list by value, so a caller can go through it while openRange() or closeRange()
// changes the stored one. It is empty for a chat without stretches.
QVector<SeqRange> Messages::openRanges(const QString &peer) {
	QMutexLocker lock(&_rangesLock);
	loadOpenRangesLocked();
	return _openRanges.value(peer);
}

QStringList Messages::chatsWithOpenRanges() {
	QMutexLocker lock(&_rangesLock);
	loadOpenRangesLocked();
	auto chats = _openRanges.keys();
	std::sort(chats.begin(), chats.end());
	return chats;
}

// With all set, gives the names of contacts, groups, channels and bots, in that order, passing
// over ids whose record is not found. Otherwise it gives the customer-service account alone.
QStringList Messages::peerIds(bool all) {
	Peers *peers = peerData();
	QStringList ids;
	if (all) {
		for (const QString &id : peers->contacts()) {
			if (const User *found = peers->user(id)) {
				ids.append(found->name());
			}
		}
		for (const QString &id : peers->groups()) {
			if (const Group *found = peers->group(id)) {
				ids.append(found->name());
			}
		}
		for (const QString &id : peers->channels()) {
			if (const Channel *found = peers->channel(id)) {
				ids.append(found->name());
			}
		}
		for (const QString &id : peers->bots()) {
			if (const Bot *found = peers->bot(id)) {
				ids.append(found->name());
			}
		}
	} else {
		ids.append(customerServerName());
	}
	return ids;
}

// Works in three passes: pick each chat's message to show by id, load those messages together,
// then build the dialogs. Without all, the message shown is the newest that is not secure, and a
// chat with none is left out.
QMap<QString, Dialog> Messages::lastDialogs(bool all, bool) {
	QElapsedTimer timer;
	timer.start();
	QStringList ids = peerIds(all);
	if (const User *me = ensureSelfUser()) {
		ids.append(me->name());
	}
	struct Found {
		Dialog dialog;
		QString last; // the message to show, once it is loaded
		bool listedEmpty = false;
	};
	std::vector<Found> found;
	found.reserve(std::size_t(ids.size()));
	QStringList lasts;
	lasts.reserve(ids.size());
	for (const QString &id : qAsConst(ids)) {
		Peer *owner = peerData()->peer(id);
		if (!owner) {
			continue;
		}
		Found one;
		one.dialog.peer = id;
		one.dialog.unreadCount = owner->unreadNumber();
		one.dialog.firstUnreadMessage = owner->firstUnreadMessage();
		// The user's own chat is listed even without a message, but only in the full list.
		one.listedEmpty = owner->isSelf() && all;
		// Secure messages are stepped over by their stored links, without building them.
		Walk walk("message");
		QString cursor = owner->lastMessage();
		while (!cursor.isEmpty() && walk.enter(cursor)) {
			// With all set the first message is taken at once; otherwise the walk goes back until
			// a message is not secure or the chain ends.
			if (all || !storedSecurity(cursor)) {
				one.last = cursor;
				lasts.append(cursor);
				break;
			}
			cursor = storedPrev(cursor);
		}
		found.push_back(std::move(one));
	}
	// Every chat's message at once, in the order the store keeps them.
	preload(lasts);
	QMap<QString, Dialog> result;
	bool lost = false;
	for (auto &one : found) {
		if (!one.last.isEmpty() && loaded(one.last)) {
			one.dialog.lastMessage = one.last;
		} else if (!one.last.isEmpty()) {
			// The chat names a newest message the store no longer has.
			lost = true;
		}
		if (!one.dialog.lastMessage.isEmpty() || one.listedEmpty) {
			result.insert(one.dialog.peer, one.dialog);
		}
	}
	PEXI_LOG_INFO(QString("load dialogs %1 on %2").arg(result.size()).arg(timer.elapsed()));
	// Reported once after the loop, however many chats are affected. Such a chat is missing from
	// the result unless it may be listed empty.
	if (lost) {
		Local::DB::reportLostRecords();
	}
	return result;
}

QList<LocalSessionInfo> Messages::localSessionInfos() {
	const auto list = localSessionList();
	Peers *peers = peerData();
	QList<LocalSessionInfo> result;
	// Lookups may give null here; localSessionInfo() answers that with no value, so the entry is
	// skipped.
	const auto add = [&](const Peer *owner) {
		if (const auto info = localSessionInfo(owner)) {
			result.append(*info);
		}
	};
	for (const QString &id : list.contacts) {
		add(peers->user(id));
	}
	for (const QString &id : list.groups) {
		add(peers->group(id));
	}
	for (const QString &id : list.channels) {
		add(peers->channel(id));
	}
	for (const QString &id : list.bots) {
		add(peers->bot(id));
	}
	if (!list.self.isEmpty()) {
		add(peers->peer(list.self));
	}
	return result;
}

LocalSessionList Messages::localSessionList() {
	Peers *peers = peerData();
	LocalSessionList list { peers->contacts(), peers->groups(), peers->channels(), peers->bots(), QString() };
	// The user is named separately only when the contacts do not already contain them, or
	// localSessionInfos() would list that chat twice.
	if (const User *me = ensureSelfUser(); me && !list.contacts.contains(me->name())) {
		list.self = me->name();
	}
	return list;
}

// A chat is described only when a numbered message is found for it; the user's own chat is the
// exception and may be returned with 0 as its last number.
std::optional<LocalSessionInfo> Messages::localSessionInfo(const Peer *owner) {
	if (!owner) {
		return std::nullopt;
	}
	qint64 lastSeqNo = 0;
	if (!owner->lastMessage().isEmpty()) {
		if (const Message *newest = nearestMessageWithSeqNo(owner->lastMessage(), true)) {
			lastSeqNo = newest->seqNo();
		}
	}
	if (lastSeqNo > 0 || owner->isSelf()) {
		return LocalSessionInfo { owner->name(), owner->firstSeqNo(), lastSeqNo, owner->unreadNumber() };
	}
	return std::nullopt;
}

// The keyword must already be in lower case, as searchMessages() passes it. The sender's name is
// tried first, then the sender's name within the group, then the text or file name. Other media
// can match by sender only, and so can a text with an article title, since hasMedia() counts it as
// media.
bool Messages::matchesKeyword(const Message *message, const QString &keyword) {
	Peers *peers = peerData();
	if (const Peer *sender = peers->peer(message->src()); sender && sender->displayName().toLower().contains(keyword)) {
		return true;
	}
	if (const Peer *chat = peers->peer(message->with()); chat && chat->isGroup()
		&& peers->memberDisplayName(message->with(), message->src()).toLower().contains(keyword)) {
		return true;
	}
	QString text;
	if (!message->hasMedia()) {
		text = message->content().toLower();
	} else if (message->type() == Message::File) {
		const QString uri = message->attachment().srcUri;
		// Only the part after the last slash is searched, so files/Report.pdf matches as
		// report.pdf. Without a slash lastIndexOf() gives -1, and mid(0) keeps the whole name.
		text = uri.mid(uri.lastIndexOf('/') + 1).toLower();
	}
	return !text.isEmpty() && text.contains(keyword);
}

// Puts up to limit matches into the result and adds every match met to count, which the caller
// must set beforehand as it is not reset here. Without fromId the search runs on past the limit,
// so count grows by the total. With fromId it stops at the first match beyond the limit: for limit
// 20, a growth of 21 means that there are more.
QVector<Message *> Messages::searchMessages(const QString &keyword, const QString &peer, const QString &fromId,
		int limit, int &count, bool includeSecure) {
	QVector<Message *> result;
	// reserve() must not get a negative size, so a negative limit is treated as 0 here.
	result.reserve(qMax(limit, 0));
	const QString lowered = keyword.toLower().trimmed();
	Peers *peers = peerData();
	const auto skipped = [&](const Message *m) {
		return !peers->isValidMessage(m) || (!includeSecure && m->security()) || m->burnType() == Message::BurnShould;
	};
	// True when the search is over.
	const auto take = [&](Message *m) {
		if (!matchesKeyword(m, lowered)) {
			return false;
		}
		++count;
		if (result.size() < limit) {
			result.append(m);
			return false;
		}
		return !fromId.isEmpty();
	};
	if (!peer.isEmpty()) {
		Peer *owner = peers->peer(peer);
		if (!owner) {
			return result;
		}
		QString cursor = owner->lastMessage();
		if (!fromId.isEmpty()) {
			if (const Message *from = loaded(fromId)) {
				// A further page starts at the message just older than the last one delivered.
				cursor = from->prev();
			}
		}
		// No debug line per visited message: its text would carry the message's content.
		Walk walk("message");
		while (!cursor.isEmpty() && walk.enter(cursor)) {
			Message *current = loaded(cursor);
			if (!current || cursor == fromId) {
				break;
			}
			// Moved on before the tests, so that a skipped message does not stop the walk.
			cursor = current->prev();
			if (!skipped(current) && take(current)) {
				break;
			}
		}
		return result;
	}
	QVector<Message *> list;
	{
		// Without a peer, the messages held in the table are searched. Only their pointers are
		// copied under the lock; sorting and matching run after it is released.
		QMutexLocker lock(&_lock);
		list.reserve(_table.size());
		_table.forEach([&](Message *held) {
			list.append(held);
		});
	}
	// Newest first. Messages with equal times keep the order in which the table gave them, and a
	// timestamp that is not a number counts as 0 and goes last.
	std::stable_sort(list.begin(), list.end(), [](const Message *a, const Message *b) {
		return a->timestampValue() > b->timestampValue();
	});
	int start = 0;
	if (!fromId.isEmpty()) {
		if (Message *from = loaded(fromId)) {
			// indexOf() gives -1 when the message is not in the list, and the search then starts
			// at the newest. The message itself is skipped by its id in the loop.
			start = qMax(0, list.indexOf(from));
		}
	}
	for (int i = start; i < list.size(); ++i) {
		Message *current = list.at(i);
		if (!current || current->uniqueId() == fromId || skipped(current)
			|| (current->hasMedia() && current->type() != Message::File)) {
			continue;
		}
		if (take(current)) {
			break;
		}
	}
	QMutexLocker lock(&_lock);
	// The list and the set are replaced under one lock, so they name the same messages.
	_searchList = list;
	_searchHeld = QSet<const Message *>(list.cbegin(), list.cend());
	return result;
}

// Gives a page of ids from newer to older, beginning at fromId moved by offset: negative steps go
// to newer messages, positive ones to older. In a chain m1 to m5 with m5 newest, fromId m3, offset
// -1 and count 2 give m4 and m3. If read is given, it is called for each id returned.
QVector<QString> Messages::loadMessages(const QString &peer, const QString &fromId, int offset, int count,
		bool includeSecure, const std::function<void(Message *message)> &read) {
	QVector<QString> result;
	if (fromId.isEmpty()) {
		PEXI_LOG_WARN(QStringLiteral("loadMessages, emtpy uuid"));
		return result;
	}
	Message *start = loaded(fromId);
	if (!start) {
		PEXI_LOG_WARN(QString("loadMessages, no message %1").arg(fromId));
		return result;
	}
	for (int step = 0; step < qAbs(offset); ++step) {
		const QString link = offset < 0 ? start->next() : start->prev();
		Message *moved = link.isEmpty() ? nullptr : loaded(link);
		// At the end of the chain the page begins at the furthest message reached.
		if (!moved || moved == start) {
			break;
		}
		start = moved;
	}
	bool hideTips = false;
	if (const Group *group = peerData()->group(peer)) {
		const QString me = self();
		// In a group that hides its members, tips are withheld from everyone but the owner and the
		// managers.
		hideTips = group->memberHide() && group->owner() != me && !group->groupManagers().contains(me);
	}
	Walk walk("message");
	QString cursor = start->uniqueId();
	int visited = 0;
	while (visited < count && walk.enter(cursor)) {
		Message *current = loaded(cursor);
		if (!current) {
			break;
		}
		if (!includeSecure && current->security()) {
			// A secure message that is left out still uses up a place, so the page may hold fewer
			// than count ids.
			++visited;
		} else if (hideTips && current->type() == Message::Tips) {
			// left out without shortening the page
		} else {
			result.append(cursor);
			++visited;
			if (read) {
				read(current);
			}
		}
		// Read after the callback, which must therefore leave current alive.
		cursor = current->prev();
		if (cursor.isEmpty()) {
			break;
		}
	}
	return result;
}

// Collects up to count texts of one topic, from newer to older, and examines fromId itself too.
// Messages that do not match are passed over without being counted, so the walk may go far back.
QVector<QString> Messages::loadTopicMessages(const QString &topic, const QString &fromId, int count) {
	QVector<QString> result;
	if (fromId.isEmpty()) {
		PEXI_LOG_WARN(QStringLiteral("loadTopicMessages, empty uuid"));
		return result;
	}
	Walk walk("message");
	QString cursor = fromId;
	int remaining = count;
	while (remaining > 0 && walk.enter(cursor)) {
		const Message *current = loaded(cursor);
		if (!current) {
			break;
		}
		if (current->type() == Message::Text && topicOf(current->content()) == topic) {
			result.append(cursor);
			--remaining;
		}
		cursor = storedPrev(cursor);
		if (cursor.isEmpty()) {
			break;
		}
	}
	return result;
}

QStringList Messages::loadAttentionMessages(const QString &group, const QString &fromId, int count) {
	QStringList result;
	const Group *found = count > 0 ? peerData()->group(group) : nullptr;
	if (!found) {
		return result;
	}
	Walk walk("attention");
	// Follows the group's separate chain of attention messages. A message on it whose mark has
	// been cleared is left out, but its link still leads on.
	QString cursor = fromId.isEmpty() ? found->lastAttention() : fromId;
	while (result.size() < count && walk.enter(cursor)) {
		const Message *current = loaded(cursor);
		if (!current) {
			break;
		}
		if (current->attention()) {
			result.append(cursor);
		}
		cursor = current->prevAttention();
	}
	return result;
}

// Writes the topic's texts to the file at path, replacing its contents, and returns path; an
// unknown peer, an empty topic or a file that cannot be opened gives an empty string.
QString Messages::exportTopicHistory(const QString &peer, const QString &topic, const QString &path,
		const QString &timeLabel) {
	PEXI_LOG_INFO(QString("start export %1's topic(%2) history to %3").arg(peer, topic, path));
	Peer *owner = peerData()->peer(peer);
	if (!owner) {
		PEXI_LOG_INFO(QStringLiteral("export failed, peer not exist"));
		return QString();
	}
	if (topic.isEmpty()) {
		PEXI_LOG_INFO(QStringLiteral("export failed, topic is empty"));
		return QString();
	}
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
		PEXI_LOG_INFO(QStringLiteral("export failed, file cant write"));
		return QString();
	}
	QStringList ids;
	{
		// lookupLocked() needs the lock held, so only ids are gathered here and the texts are
		// written after it is released. Prepending reverses the order that chainIds() gives.
		QMutexLocker lock(&_lock);
		for (const QString &id : chainIds(owner)) {
			const Message *current = lookupLocked(id);
			if (current && current->type() == Message::Text && topicOf(current->content()) == topic) {
				ids.prepend(id);
			}
		}
	}
	QTextStream stream(&file);
	// UTF-8 whatever the locale: under a Latin-1 or C locale the names and texts would be lost.
	stream.setCodec("UTF-8");
	for (const QString &id : qAsConst(ids)) {
		const Message *current = loaded(id);
		const User *sender = current ? peerData()->user(current->src()) : nullptr;
		// Leaves out a message that no longer loads and one whose sender has no user record.
		if (!sender) {
			continue;
		}
		const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(current->timestampValue())).toLocalTime();
		stream << sender->displayName() << ": " << current->content() << "\r\n"
			<< timeLabel << ": " << time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")) << "\r\n"
			<< "\r\n";
		stream.flush();
	}
	file.close();
	return path;
}

// Makes a tip and adds it to the chat. Returns null without adding anything for an empty peer, for
// NoTips, or for an id that already has a message.
Message *Messages::createTipsMessage(const QString &id, const QString &peer, Tips::Type type,
		const QString &source, const QString &sourceNick, const QString &target, const QString &targetNick,
		bool sw, const QString &timestamp, const QString &seqNo, const QString &info) {
	if (peer.isEmpty() || type == Tips::NoTips) {
		PEXI_LOG_WARN(QStringLiteral("invalid peer or tips type for msg creation"));
		return nullptr;
	}
	if (message(id)) {
		PEXI_LOG_WARN(QStringLiteral("duplicate tips message"));
		return nullptr;
	}
	Tips::Content content;
	content.type = type;
	content.source = source;
	content.sourceNick = sourceNick;
	content.target = target;
	content.targetNick = targetNick;
	content.info = info;
	content.sw = sw;
	const std::unique_ptr<MessageFactory> factory(MessageFactory::create(Message::Tips));
	if (!factory) {
		return nullptr;
	}
	factory->setContent(content.toJson());
	factory->setWith(peer);
	factory->setUniqueId(id);
	Message *created = factory->create();
	if (!created) {
		return nullptr;
	}
	// Lives until the return, so it spans the setters below as well as adding the message.
	OperationBatch batch;
	created->setSrc(emptyText());
	created->setDir(Message::Send);
	// The factory prepared a message in the middle of sending; this and the next setters overrule
	// its state, encryption and burn type.
	created->setState(Message::Success);
	created->setSecurity(true);
	created->setBurnType(Message::BurnNever);
	// Without a given time, the factory's current time stays.
	if (!timestamp.isEmpty()) {
		created->setTimestamp(timestamp);
	}
	if (!seqNo.isEmpty()) {
		const qint64 number = seqNo.toLongLong();
		created->setSeqNo(number);
		PEXI_LOG_INFO(QString("create tips with valid seqno for:%1").arg(created->uniqueId()));
		// The gap check has to come before addMessage(), while the chat's last message is still
		// the one before this tip.
		if (const Peer *owner = peerData()->peer(peer)) {
			qint64 newest = 0;
			if (!owner->lastMessage().isEmpty()) {
				if (const Message *found = nearestMessageWithSeqNo(owner->lastMessage(), true)) {
					newest = found->seqNo();
				}
			}
			// Numbers are missing in between. With 10 as the newest and 14 arriving, 11-13 is
			// opened and the signal carries 10 and 4; with 11 arriving there is no gap. If the
			// chat has no numbered message, no stretch is opened and the signal carries the new
			// number with -20.
			if (newest + 1 < number) {
				PEXI_LOG_WARN(QString("new tips message received, request seq: %1, local seqno: %2").arg(number).arg(newest));
				if (newest) {
					openRange(peer, newest + 1, number - 1);
					emit sessionMessagesMissing(peer, newest, number - newest);
				} else {
					emit sessionMessagesMissing(peer, number, -20);
				}
			}
		}
	}
	cacheMessage(peer, created);
	addMessage(peer, created);
	return created;
}

} // namespace Xmpp
