// The message store: finding, loading and holding a chat's messages, their chains (the messages, the
// unread and the attention chain) and how a message is placed in them or taken out.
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

// A new object for a message the store already has (delivered again, filed again by a page)
// starts without links while the chains still name the message at its place: it takes them over,
// or the chains end at it and lose what lay beyond.
void adoptLinks(Message *message, const Message *held) {
	const QString id = message->uniqueId();
	struct Link {
		QString (Message::*get)() const;
		void (Message::*set)(const QString &);
		const char *name;
	};
	static const Link links[] = {
		{ &Message::prev, &Message::setPrev, "prev" },
		{ &Message::next, &Message::setNext, "next" },
		{ &Message::prevFrom, &Message::setPrevFrom, "prevFrom" },
		{ &Message::nextFrom, &Message::setNextFrom, "nextFrom" },
		{ &Message::prevAttention, &Message::setPrevAttention, "prevAttention" },
		{ &Message::nextAttention, &Message::setNextAttention, "nextAttention" },
		{ &Message::prevUnread, &Message::setPrevUnread, "prevUnread" },
		{ &Message::nextUnread, &Message::setNextUnread, "nextUnread" },
	};
	constexpr int kLinks = int(sizeof(links) / sizeof(links[0]));
	// Without a held object the stored records tell: the timestamp (stored at all) and the links,
	// read in one pass.
	QVector<QVariant> stored;
	if (!held) {
		static const QVector<QString> names = [] {
			QVector<QString> result { QStringLiteral("timestamp") };
			for (const auto &link : links) {
				result.append(QString::fromLatin1(link.name));
			}
			return result;
		}();
		stored = Local::DB::getMessageValues(messagePropertyKey(id, QString()), names);
		if (stored.value(0).isNull()) {
			return;
		}
	}
	for (int i = 0; i < kLinks; ++i) {
		const auto &link = links[i];
		if (!(message->*link.get)().isEmpty()) {
			continue;
		}
		const QString value = held ? (held->*link.get)() : stored.value(i + 1).toString();
		if (!value.isEmpty()) {
			(message->*link.set)(value);
		}
	}
}

} // namespace

// A chain seen from the end the peer holds: walking goes inward, a message is placed on the outer
// side of the first message it may follow. The message and attention chains hold their newest end
// and go inward by prev; the unread chain holds its oldest end and goes inward by nextUnread.
struct Messages::Chain {
	const char *name;
	QString (Message::*inward)() const;
	QString (Message::*outward)() const;
	void (Message::*setInward)(const QString &);
	void (Message::*setOutward)(const QString &);
	std::function<QString()> end;
	std::function<void(const QString &)> setEnd;
	// True: the message goes further inward than the visited one.
	std::function<bool(const Message *message, const Message *visited)> walkOn;
	// The message chain's end moves to the inner neighbour even when that one cannot be loaded.
	bool endMayBeUnloadable = false;
	// The innermost message, kept in memory where messages mostly arrive at that end (the unread
	// chain's newest): placing a message starts there instead of walking the whole chain. A hint
	// that no longer holds is found again, from candidate (a message near that end) when given.
	std::function<QString()> far;
	std::function<void(const QString &)> setFar;
	std::function<QString()> candidate;
	// Told of every change: placed says whether the message became the outer end.
	std::function<void(const Message *message, bool atEnd)> placed;
	std::function<void()> unlinked;
	// The stored message numbered just before the given one in the chat, if any.
	std::function<Message *(const Message *message)> numberedBefore;
	// The chat whose unread order the chain keeps (the unread chain); empty for the others.
	QString orderOf;
	// The chat whose order by time the chain keeps (the message chain); empty for the others.
	QString timeOrderOf;
	// The stored message numbered just after the given one in the chat, if any.
	std::function<Message *(const Message *message)> numberedAfter;
	// Whether an end without links is out of the chain, taken out in the message database while
	// a kill kept the end's record in the info database from following; then where the chain goes
	// on (empty: nowhere). Null: the chain cannot tell.
	std::function<bool(const Message *end, QString *next)> endLeft;
};

namespace {

// The most messages either order keeps of a chat: its stretch is cut there, at the end away from
// where messages arrive, so that a long burst leaves no entry per message in memory. Beyond it a
// late message is placed by a walk, as without an order.
constexpr std::size_t kOrderKept = 16384;

// What either order keeps of a chat once the store has nothing more to free after a burst: the
// burst's entries, made between its short-lived blocks, would keep those pages of the heap from
// going back to the system. Arrivals need only the near end; a walk makes the rest again.
constexpr std::size_t kOrderKeptQuiet = 64;

// How many times an order grew past what it keeps once quiet, in any store: the cut looks through
// a store's orders only when this moved. Looked through at every quiet trim, the orders of a
// sign-in's fifty thousand chats (each of one or two entries) took a seventh of its window thread.
std::atomic<quint64> gOrdersGrownPastQuiet { 0 };

void noteOrderSize(std::size_t size) {
	if (size == kOrderKeptQuiet + 1) {
		gOrdersGrownPastQuiet.fetch_add(1, std::memory_order_relaxed);
	}
}

} // namespace

// The stretch of a chat's unread chain from its inner end outward, as far as walks saw it in order
// by time: a message arriving deep inside the backlog finds its place there instead of walking to
// it again. In chain order, as the walk places messages: times never go down inward, and a message
// goes before those of its own time. Kept only while every change of the chain comes through
// placing and unlinking and no message of the chat took another time; at any doubt it is dropped
// and the walk decides, as without it.
struct Messages::UnreadOrder {
	using Map = std::multimap<quint64, QString>;
	// Up to this many entries an id is looked for along byTime: nearly every chat keeps one or
	// two, and a hash of one entry cost 200 bytes a chat.
	static constexpr size_t kFoundAlong = 8;
	Map byTime;
	// By id, once byTime has held more than kFoundAlong; empty until then.
	QHash<QString, Map::iterator> at;
	quint64 timingChanges = 0;

	// byTime.end() when the id is not in the stretch.
	Map::iterator find(const QString &id) {
		if (at.isEmpty()) {
			return std::find_if(byTime.begin(), byTime.end(), [&](const auto &entry) { return entry.second == id; });
		}
		return at.value(id, byTime.end());
	}
	bool contains(const QString &id) {
		return find(id) != byTime.end();
	}
	// Just before the given entry; false when the time does not fit there.
	bool insert(Map::iterator before, const Message *message) {
		return std::next(place(before, message->timestampValue(), message->uniqueId())) == before;
	}
	Map::iterator place(Map::iterator before, quint64 time, const QString &id) {
		const auto made = byTime.emplace_hint(before, time, id);
		noteOrderSize(byTime.size());
		if (!at.isEmpty()) {
			at.insert(id, made);
		} else if (byTime.size() > kFoundAlong) {
			for (auto i = byTime.begin(); i != byTime.end(); ++i) {
				at.insert(i->second, i);
			}
		}
		return made;
	}
	void erase(const QString &id) {
		const auto found = find(id);
		if (found != byTime.end()) {
			at.remove(id);
			byTime.erase(found);
		}
	}
	// The stretch ends nearer the inner end: what lies outward of it is walked to again.
	void trimOuter() {
		while (byTime.size() > kOrderKept) {
			at.remove(byTime.begin()->second);
			byTime.erase(byTime.begin());
		}
	}
	// The same stretch cut to its inner kept entries, in new blocks.
	std::shared_ptr<UnreadOrder> cut(std::size_t kept) const {
		auto result = std::make_shared<UnreadOrder>();
		result->timingChanges = timingChanges;
		for (auto i = std::prev(byTime.end(), std::ptrdiff_t(std::min(kept, byTime.size()))); i != byTime.end(); ++i) {
			result->place(result->byTime.end(), i->first, i->second);
		}
		return result;
	}
};

// The stretch of a chat's message chain from its newest end inward, as far as arrivals and walks
// saw it. Of its messages it keeps only those older than every message between them and the
// newest end (the lows), by time: the walk from the newest end places a numbered message on the
// outer side of the first message it meets that is not newer, and that one is always a low, the
// one with the greatest time not above the message's. So messages without a number, placed at the
// newest end whatever their time, and equal times (a message goes after those of its own time)
// need nothing of their own. Kept only while every change of the chain comes through placing and
// unlinking and no message of the chat took another time; at any doubt it is dropped and the walk
// decides, as without it.
struct Messages::TimeOrder {
	using Map = std::map<quint64, QString>; // each low is older than those outward: times differ
	Map lows;
	QHash<QString, quint64> lowAt;
	QString end; // the chain's newest message, the outermost low
	quint64 timingChanges = 0;

	bool add(const Message *message) {
		const quint64 time = message->timestampValue();
		if (lowAt.contains(message->uniqueId()) || !lows.emplace(time, message->uniqueId()).second) {
			return false;
		}
		lowAt.insert(message->uniqueId(), time);
		noteOrderSize(lows.size());
		return true;
	}
	void erase(Map::iterator from, Map::iterator to) {
		while (from != to) {
			lowAt.remove(from->second);
			from = lows.erase(from);
		}
	}
	bool isLow(const Message *message) const {
		const auto found = lowAt.constFind(message->uniqueId());
		return found != lowAt.cend() && found.value() == message->timestampValue();
	}
	// The stretch ends nearer the newest end, at a low still: what lies inward of it is walked to
	// again.
	void trimInner() {
		while (lows.size() > kOrderKept) {
			lowAt.remove(lows.begin()->second);
			lows.erase(lows.begin());
		}
	}
	// The same stretch cut to its kept lows nearest the newest end, in new blocks.
	std::shared_ptr<TimeOrder> cut(std::size_t kept) const {
		auto result = std::make_shared<TimeOrder>();
		result->timingChanges = timingChanges;
		result->end = end;
		for (auto i = std::prev(lows.end(), std::ptrdiff_t(std::min(kept, lows.size()))); i != lows.end(); ++i) {
			result->lows.emplace_hint(result->lows.end(), i->first, i->second);
			result->lowAt.insert(i->second, i->first);
		}
		return result;
	}
};

Messages::Chain Messages::messageChain(Peer *peer) {
	const QString id = peer->name();
	Chain result { "message", &Message::prev, &Message::next, &Message::setPrev, &Message::setNext,
		[peer] { return peer->lastMessage(); }, [peer](const QString &id) { peer->setLastMessage(id); },
		// Messages without a sequence number are not ordered by time: they go at the newest end.
		[](const Message *m, const Message *v) { return m->seqNo() > 0 && m->timestampValue() < v->timestampValue(); },
		true, nullptr, nullptr, nullptr,
		[this, id](const Message *m, bool atEnd) { numberedPlaced(id, m, atEnd); },
		[this, id] { _ends[id].numberedKnown = false; },
		[this, id](const Message *m) -> Message * {
			if (m->seqNo() <= 1) {
				return nullptr;
			}
			const QString before = Local::DB::getMessageValue(messagePeerSeqKey(id, m->seqNo() - 1), false).toString();
			return before.isEmpty() ? nullptr : lookupLocked(before);
		},
		QString(), id };
	result.numberedAfter = [this, id](const Message *m) -> Message * {
		if (m->seqNo() <= 0) {
			return nullptr;
		}
		const QString after = Local::DB::getMessageValue(messagePeerSeqKey(id, m->seqNo() + 1), false).toString();
		return after.isEmpty() ? nullptr : lookupLocked(after);
	};
	return result;
}

Messages::Chain Messages::unreadChain(Peer *peer) {
	const QString id = peer->name();
	Chain result { "unread", &Message::nextUnread, &Message::prevUnread, &Message::setNextUnread, &Message::setPrevUnread,
		[peer] { return peer->firstUnreadMessage(); }, [peer](const QString &id) { peer->setFirstUnreadMessage(id); },
		[](const Message *m, const Message *v) { return v->timestampValue() < m->timestampValue(); }, false,
		[this, id] { return _ends.value(id).unreadTail; }, [this, id](const QString &tail) { _ends[id].unreadTail = tail; },
		// An unread chat's newest messages are mostly its newest unread ones.
		[this, peer] {
			QString cursor = peer->lastMessage();
			for (int step = 0; step < 64 && !cursor.isEmpty(); ++step) {
				const Message *current = lookupLocked(cursor);
				if (!current) {
					break;
				}
				if (!current->prevUnread().isEmpty() || !current->nextUnread().isEmpty()
					|| cursor == peer->firstUnreadMessage()) {
					return cursor;
				}
				cursor = current->prev();
			}
			return QString();
		},
		nullptr, nullptr, nullptr, id, QString() };
	// Read, it left the chain, which went on at its newer neighbour there: the first unread message
	// after it (its older ones had left before it).
	result.endLeft = [this](const Message *end, QString *next) {
		if (end->isUnread()) {
			return false;
		}
		next->clear();
		Walk walk("unread end");
		walk.enter(end->uniqueId());
		for (QString cursor = end->next(); !cursor.isEmpty() && walk.enter(cursor);) {
			const Message *current = lookupLocked(cursor);
			if (!current) {
				break;
			}
			if (current->isUnread()) {
				*next = cursor;
				break;
			}
			cursor = current->next();
		}
		return true;
	};
	return result;
}

Messages::UnreadOrder *Messages::unreadOrder(const QString &peer, bool make) {
	auto found = _unreadOrders.find(peer);
	const quint64 timing = Message::timingChanges(peer);
	if (found != _unreadOrders.end() && found.value()->timingChanges != timing) {
		_unreadOrders.erase(found);
		found = _unreadOrders.end();
	}
	if (found == _unreadOrders.end()) {
		if (!make) {
			return nullptr;
		}
		found = _unreadOrders.insert(peer, std::make_shared<UnreadOrder>());
		found.value()->timingChanges = timing;
	}
	return found.value().get();
}

void Messages::forgetUnreadOrder(const QString &peer) {
	_unreadOrders.remove(peer);
}

void Messages::orderPlaced(const Chain &chain, const Message *message, const QString &outer, const QString &inner) {
	if (chain.orderOf.isEmpty()) {
		return;
	}
	if (message->with() != chain.orderOf) {
		forgetUnreadOrder(chain.orderOf); // its time changes would be counted for another chat
		return;
	}
	UnreadOrder *order = unreadOrder(chain.orderOf, false);
	if (!order && inner.isEmpty()) {
		// Messages mostly arrive at the inner end: from there on the stretch is known as it grows,
		// without a walk.
		const Message *innermost = lookupLocked(outer);
		if (!innermost || innermost->timestampValue() > message->timestampValue() || innermost->with() != chain.orderOf) {
			return;
		}
		order = unreadOrder(chain.orderOf, true);
		order->insert(order->byTime.end(), innermost);
	}
	if (!order) {
		return;
	}
	const quint64 time = message->timestampValue();
	const auto none = order->byTime.end();
	const auto outerAt = outer.isEmpty() ? none : order->find(outer);
	const auto innerAt = inner.isEmpty() ? none : order->find(inner);
	const bool outerKept = outerAt != none;
	bool kept = false;
	if (inner.isEmpty()) {
		// The new inner end, after the stretch's.
		kept = outerKept && std::next(outerAt) == order->byTime.end() && outerAt->first <= time
			&& order->insert(order->byTime.end(), message);
		if (kept) {
			order->trimOuter();
		}
	} else if (innerAt == none) {
		kept = !outerKept; // outside the stretch
	} else {
		const auto before = innerAt;
		const bool fits = before == order->byTime.begin()
			? !outerKept
			: (outerKept && std::next(outerAt) == before && outerAt->first <= time);
		kept = fits && time <= before->first && order->insert(before, message);
	}
	if (!kept) {
		forgetUnreadOrder(chain.orderOf);
	}
}

Messages::TimeOrder *Messages::timeOrder(const QString &peer, const QString &end) {
	const auto found = _timeOrders.find(peer);
	if (found == _timeOrders.end()) {
		return nullptr;
	}
	TimeOrder *order = found.value().get();
	if (order->timingChanges != Message::timingChanges(peer) || order->end != end || order->lows.empty()
		|| std::prev(order->lows.end())->second != end) {
		_timeOrders.erase(found);
		return nullptr;
	}
	return order;
}

void Messages::forgetTimeOrder(const QString &peer) {
	_timeOrders.remove(peer);
}

bool Messages::placeByTime(const Chain &chain, Message *message, Message *endMessage) {
	const QString &peer = chain.timeOrderOf;
	if (message->with() != peer || endMessage->with() != peer || endMessage == message) {
		forgetTimeOrder(peer); // its time changes would be counted for another chat
		return false;
	}
	if (!chain.walkOn(message, endMessage)) {
		placeOutward(chain, message, endMessage); // the newest, or without a number
		return true;
	}
	const quint64 time = message->timestampValue();
	// A kept low whose message is still in the chain with the time it was kept by.
	const auto kept = [&](TimeOrder::Map::iterator entry) -> Message * {
		Message *found = lookupLocked(entry->second);
		if (!found || found->timestampValue() != entry->first || found->with() != peer) {
			return nullptr;
		}
		if (found == endMessage) {
			return found;
		}
		const Message *outer = lookupLocked(found->next());
		return (outer && outer->prev() == found->uniqueId()) ? found : nullptr;
	};
	TimeOrder *order = timeOrder(peer, endMessage->uniqueId());
	Message *visited = endMessage; // a low: the stretch is known from the newest end to it
	if (order) {
		const auto outward = order->lows.upper_bound(time);
		if (outward != order->lows.begin()) {
			Message *low = kept(std::prev(outward));
			const Message *outer = low ? lookupLocked(low->next()) : nullptr;
			// Newer than the message: so are all the messages between it and the newest end.
			if (outer && outward != order->lows.end() && outer->timestampValue() > time && kept(outward)) {
				placeOutward(chain, message, low);
				return true;
			}
			forgetTimeOrder(peer); // a time or a link that disagrees: walk
			return false;
		}
		visited = kept(order->lows.begin()); // older than the whole stretch: walk on from its inner end
		if (!visited) {
			forgetTimeOrder(peer);
			return false;
		}
	} else {
		order = _timeOrders.insert(peer, std::make_shared<TimeOrder>()).value().get();
		order->timingChanges = Message::timingChanges(peer);
		order->end = endMessage->uniqueId();
		order->add(endMessage);
	}
	Walk walk(chain.name);
	walk.enter(visited->uniqueId());
	while (true) {
		const QString inner = visited->prev();
		if (inner.isEmpty()) {
			placeInnermost(chain, message, visited);
			joinInner(chain, message);
			return true;
		}
		Message *next = walk.enter(inner) ? lookupLocked(inner) : nullptr;
		if (!next || next == message || next->next() != visited->uniqueId() || next->with() != peer) {
			forgetTimeOrder(peer); // links that disagree: the walk from the end decides
			return false;
		}
		// Older than every message walked so far: a low (always so for the one the message follows).
		// Past the most kept the stretch grows no further; placing the message then drops it.
		if (order->lows.size() < kOrderKept && next->timestampValue() < order->lows.begin()->first
				&& !order->add(next)) {
			forgetTimeOrder(peer);
			return false;
		}
		if (!chain.walkOn(message, next)) {
			placeOutward(chain, message, next);
			return true;
		}
		visited = next;
	}
}

void Messages::timeOrderPlaced(const Chain &chain, const Message *message, const Message *visited, bool atEnd,
		bool innermost) {
	const QString &peer = chain.timeOrderOf;
	if (peer.isEmpty()) {
		return;
	}
	TimeOrder *order = timeOrder(peer, atEnd ? visited->uniqueId() : chain.end());
	if (message->with() != peer || visited->with() != peer) {
		forgetTimeOrder(peer);
		return;
	}
	const quint64 time = message->timestampValue();
	if (atEnd) {
		if (!order) {
			// Messages mostly arrive at the newest end: from there on the stretch is known as it
			// grows, without a walk.
			order = _timeOrders.insert(peer, std::make_shared<TimeOrder>()).value().get();
			order->timingChanges = Message::timingChanges(peer);
			if (visited->timestampValue() < time) {
				order->add(visited);
			}
		} else if (!order->isLow(visited)) {
			forgetTimeOrder(peer);
			return;
		}
		// Not older than the new end: no longer lows.
		order->erase(order->lows.lower_bound(time), order->lows.end());
		order->end = message->uniqueId();
		if (!order->add(message)) {
			forgetTimeOrder(peer);
			return;
		}
		order->trimInner();
		return;
	}
	if (!order) {
		return;
	}
	if (innermost) {
		// Placed after a walk through all of the chain: older than all of it.
		if (order->lows.size() >= kOrderKept || time >= order->lows.begin()->first || !order->add(message)) {
			forgetTimeOrder(peer);
		}
		return;
	}
	// Between a low and its outer neighbour: a low, while the lows inward of it that are not older
	// (the one it follows, of its own time) no longer are.
	const auto outward = order->isLow(visited) ? order->lows.upper_bound(visited->timestampValue()) : order->lows.end();
	if (outward == order->lows.end() || outward->first <= time) {
		forgetTimeOrder(peer);
		return;
	}
	order->erase(order->lows.lower_bound(time), outward);
	if (!order->add(message)) {
		forgetTimeOrder(peer);
	}
}

Messages::Chain Messages::attentionChain(Group *group) {
	return { "attention", &Message::prevAttention, &Message::nextAttention, &Message::setPrevAttention,
		&Message::setNextAttention, [group] { return group->lastAttention(); },
		[group](const QString &id) { group->setLastAttention(id); },
		[](const Message *m, const Message *v) { return m->timestampValue() < v->timestampValue(); } };
}

QString Tips::Content::toJson() const {
	QJsonObject object;
	object.insert(QStringLiteral("type"), type);
	object.insert(QStringLiteral("source"), source);
	object.insert(QStringLiteral("sourceNick"), sourceNick);
	object.insert(QStringLiteral("target"), target);
	object.insert(QStringLiteral("targetNick"), targetNick);
	object.insert(QStringLiteral("sw"), sw);
	object.insert(QStringLiteral("info"), info);
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Tips::Content Tips::Content::fromJson(const QString &text) {
	Content result;
	const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
	if (!document.isObject()) {
		return result;
	}
	const QJsonObject object = document.object();
	const QJsonValue type = object.value(QStringLiteral("type"));
	result.type = type.isDouble() ? type.toInt() : NoTips;
	result.source = object.value(QStringLiteral("source")).toString();
	result.sourceNick = object.value(QStringLiteral("sourceNick")).toString();
	result.target = object.value(QStringLiteral("target")).toString();
	result.targetNick = object.value(QStringLiteral("targetNick")).toString();
	result.info = object.value(QStringLiteral("info")).toString();
	result.sw = object.value(QStringLiteral("sw")).toBool();
	return result;
}

Message *Messages::message(const QString &id) {
	QMutexLocker lock(&_lock);
	if (id.isEmpty() || _table.value(id)) {
		return lookupLocked(id);
	}
	// Ids asked for from outside and not held are mostly messages arriving for the first time: the
	// record a load needs first tells, before an object is made and all its records are read.
	if (Local::DB::getMessageValue(messagePropertyKey(id, QStringLiteral("content")), false).isNull()) {
		_lastAbsent = id;
		return nullptr;
	}
	return lookupLocked(id);
}

bool Messages::holds(const Message *message) {
	if (!message) {
		return false;
	}
	QMutexLocker lock(&_lock);
	return _table.value(message->uniqueId()) == message;
}

namespace {

std::function<void(const QString &id)> gBetweenReadAndHold;

} // namespace

void Messages::setBetweenReadAndHold(std::function<void(const QString &id)> hook) {
	gBetweenReadAndHold = std::move(hook);
}

quint64 Messages::startReadLocked(const QString &id) {
	auto &reading = _reading[id];
	++reading.readers;
	return reading.drops;
}

bool Messages::endReadLocked(const QString &id, quint64 drops) {
	const auto reading = _reading.find(id);
	const bool current = (reading->drops == drops);
	if (--reading->readers == 0) {
		_reading.erase(reading);
	}
	return current;
}

void Messages::droppedLocked(const QString &id) {
	if (_reading.isEmpty()) {
		return;
	}
	const auto reading = _reading.find(id);
	if (reading != _reading.end()) {
		++reading->drops;
	}
}

Message *Messages::loaded(const QString &id) {
	if (id.isEmpty()) {
		return nullptr;
	}
	quint64 drops = 0;
	{
		QMutexLocker lock(&_lock);
		if (Message *held = _table.value(id)) {
			return held;
		}
		drops = startReadLocked(id);
	}
	// Read without the lock: a page loader's reads under it held the window's thread waiting.
	auto read = std::make_unique<Message>(id);
	const bool found = read->load();
	if (gBetweenReadAndHold) {
		gBetweenReadAndHold(id);
	}
	QMutexLocker lock(&_lock);
	const bool current = endReadLocked(id, drops);
	if (Message *held = _table.value(id)) {
		return held; // taken meanwhile: that object is the one, whatever was read
	}
	if (!current) {
		// It was held and left the table meanwhile (removed, or changed and let go): the read may
		// be older than the store.
		return lookupLocked(id);
	}
	if (!found) {
		_lastAbsent = id;
		return nullptr;
	}
	return holdLoadedLocked(std::move(read));
}

Message *Messages::lookupLocked(const QString &id) {
	if (id.isEmpty()) {
		return nullptr;
	}
	if (Message *held = _table.value(id)) {
		return held;
	}
	auto loaded = std::make_unique<Message>(id);
	if (!loaded->load()) {
		_lastAbsent = id;
		return nullptr;
	}
	return holdLoadedLocked(std::move(loaded));
}

Message *Messages::holdLoadedLocked(std::unique_ptr<Message> loaded) {
	Message *result = loaded.release();
	_table.insert(result->uniqueId(), result);
	heldLocked(result->uniqueId());
	// A message that was still being sent or downloaded when it was stored has failed; a hidden one
	// stays hidden.
	if (result->state() == Message::Inprogress || result->state() == Message::Downloading) {
		result->setState(Message::Error);
	}
	return result;
}

void Messages::preload(const QStringList &ids) {
	// In key order: then the records of neighbouring messages share the blocks of every table level
	// that one read after the other reads again each time. A short run at a time, so that a reader
	// on the event loop waits for the databases' lock no longer than for a few loads.
	std::vector<std::pair<QString, QString>> wanted; // where the message's records start, its id
	wanted.reserve(std::size_t(ids.size()));
	for (const QString &id : ids) {
		if (!id.isEmpty()) {
			wanted.emplace_back(messagePropertyKey(id, QString()), id);
		}
	}
	std::sort(wanted.begin(), wanted.end());
	wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
	constexpr std::size_t kRun = 32;
	const QVector<QString> &names = PersistentObject::storedNames(&Message::staticMetaObject);
	for (std::size_t from = 0; from < wanted.size(); from += kRun) {
		std::vector<std::unique_ptr<Message>> made;
		std::vector<quint64> drops;
		QVector<QString> heads;
		{
			QMutexLocker lock(&_lock);
			for (auto i = from; i < std::min(from + kRun, wanted.size()); ++i) {
				if (!_table.value(wanted[i].second)) {
					made.push_back(std::make_unique<Message>(wanted[i].second));
					heads.append(made.back()->storedHead(wanted[i].second));
					drops.push_back(startReadLocked(wanted[i].second));
				}
			}
		}
		if (heads.isEmpty()) {
			continue;
		}
		// Read and filled without the lock, taken into the table as loaded() takes its read.
		const QVector<QVector<QVariant>> values = Local::DB::getMessageValuesOfMany(heads, names);
		std::vector<bool> found(made.size());
		for (std::size_t i = 0; i != made.size(); ++i) {
			found[i] = made[i]->loadFrom(values.at(int(i)));
		}
		if (gBetweenReadAndHold) {
			for (const auto &message : made) {
				gBetweenReadAndHold(message->uniqueId());
			}
		}
		QMutexLocker lock(&_lock);
		for (std::size_t i = 0; i != made.size(); ++i) {
			const QString id = made[i]->uniqueId();
			const bool current = endReadLocked(id, drops[i]);
			if (_table.value(id)) {
				continue;
			}
			if (!current) {
				lookupLocked(id);
			} else if (found[i]) {
				holdLoadedLocked(std::move(made[i]));
			} else {
				_lastAbsent = id;
			}
		}
	}
}

bool Messages::contains(const QString &id) {
	return !id.isEmpty() && Message::cached(id);
}

void Messages::cacheMessage(const QString &peer, Message *message) {
	if (peer.isEmpty() || !message) {
		return;
	}
	QMutexLocker lock(&_lock);
	cacheLocked(message);
}

void Messages::cacheLocked(Message *message) {
	Message *&slot = _table[message->uniqueId()];
	// A message just looked up and not found has no stored links to adopt: the object that
	// stores them is this one.
	const bool knownAbsent = !slot && _lastAbsent == message->uniqueId();
	_lastAbsent = QString();
	if (slot != message && !knownAbsent) {
		adoptLinks(message, slot);
	}
	if (slot && slot != message) {
		// The new object may bring other links or another time than the kept order knows.
		const auto order = _unreadOrders.find(slot->with());
		if (order != _unreadOrders.end() && order.value()->contains(slot->uniqueId())) {
			_unreadOrders.erase(order);
		}
		if (message->timestampValue() != slot->timestampValue() || message->prev() != slot->prev()
			|| message->next() != slot->next() || message->with() != slot->with()) {
			forgetTimeOrder(slot->with());
		}
		retireLocked(slot); // views may still show the replaced object
	}
	const auto fresh = (slot != message);
	slot = message;
	if (_retiredSet.remove(message)) {
		_retired.removeOne(message);
	}
	if (fresh) {
		heldLocked(message->uniqueId());
	}
}

void Messages::retireLocked(Message *message) {
	if (message && !_retiredSet.contains(message)) {
		_retiredSet.insert(message);
		_retired.append(message);
	}
}

namespace {

std::atomic<qint64> gReleaseDelayMs { 5000 };

} // namespace

qint64 Messages::releaseDelayMs() {
	return gReleaseDelayMs.load();
}

void Messages::setReleaseDelayMs(qint64 ms) {
	gReleaseDelayMs = qMax<qint64>(0, ms);
}

void Messages::setInUse(std::function<bool(const Message *message)> inUse) {
	QMutexLocker lock(&_lock);
	_inUse = std::move(inUse);
}

int Messages::heldCount() {
	QMutexLocker lock(&_lock);
	return _table.size();
}

std::size_t Messages::orderedCount() {
	QMutexLocker lock(&_lock);
	std::size_t count = 0;
	for (const auto &order : std::as_const(_unreadOrders)) {
		count += order->byTime.size();
	}
	for (const auto &order : std::as_const(_timeOrders)) {
		count += order->lows.size();
	}
	return count;
}

int Messages::releasedCount() {
	QMutexLocker lock(&_lock);
	return int(_released.size());
}

void Messages::heldLocked(const QString &id) {
	_heldOrder.push_back(id);
	++_heldSinceTrim;
	if (_trimAsked || !_inUse || _table.size() <= kHeldLimit) {
		return;
	}
	const auto app = QCoreApplication::instance();
	if (!app) {
		return;
	}
	_trimAsked = true;
	// A turn later on the window's thread: whoever holds a message now is done with this turn.
	QMetaObject::invokeMethod(app, [this] { trimHeld(); }, Qt::QueuedConnection);
}

bool Messages::releasableLocked(const Message *message) const {
	const auto state = message->state();
	return state != Message::Inprogress && state != Message::Downloading && !_searchHeld.contains(message)
		&& !_inUse(message);
}

void Messages::releaseUnused() {
	endMessageTasks(); // as clear(): no task may read or hand out the objects freed here
	std::vector<Message *> freed;
	{
		QMutexLocker lock(&_lock);
		if (!_inUse) {
			return;
		}
		for (auto left = _heldOrder.size(); left != 0; --left) {
			auto id = std::move(_heldOrder.front());
			_heldOrder.pop_front();
			const auto held = _table.value(id);
			if (!held) {
				continue;
			}
			if (!releasableLocked(held)) {
				_heldOrder.push_back(std::move(id));
				continue;
			}
			_table.remove(id);
			droppedLocked(id);
			if (_lastAbsent == id) {
				_lastAbsent = QString();
			}
			freed.push_back(held);
		}
	}
	for (const auto message : freed) {
		delete message;
	}
}

bool Messages::cutOrdersLocked(std::vector<std::shared_ptr<void>> &cutAway) {
	const auto grown = gOrdersGrownPastQuiet.load(std::memory_order_relaxed);
	if (grown == _ordersGrownSeen) {
		return false;
	}
	_ordersGrownSeen = grown;
	auto cut = false;
	for (auto i = _unreadOrders.begin(); i != _unreadOrders.end(); ++i) {
		if (i.value()->byTime.size() > kOrderKeptQuiet) {
			cutAway.push_back(std::exchange(i.value(), i.value()->cut(kOrderKeptQuiet)));
			cut = true;
		}
	}
	for (auto i = _timeOrders.begin(); i != _timeOrders.end(); ++i) {
		if (i.value()->lows.size() > kOrderKeptQuiet) {
			cutAway.push_back(std::exchange(i.value(), i.value()->cut(kOrderKeptQuiet)));
			cut = true;
		}
	}
	return cut;
}

void Messages::trimHeld() {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	std::vector<Message *> freed;
	std::vector<std::shared_ptr<void>> cutAway; // freed after the lock is let go
	auto later = false;
	auto again = false;
	qint64 dueInMs = 0;
	{
		// A worker reading a page holds the store for as long as its reads take (tens of
		// milliseconds on a cold table): the trim is not urgent, it comes again in a moment
		// instead of the window's thread waiting.
		const auto app = QCoreApplication::instance();
		if (app && !_lock.tryLock()) {
			if (!std::exchange(_trimRetrying, true)) {
				QTimer::singleShot(kTrimRetryMs, app, [this] {
					_trimRetrying = false;
					trimHeld();
				});
			}
			return;
		}
		if (!app) {
			_lock.lock();
		}
		const auto unlock = qScopeGuard([this] { _lock.unlock(); });
		_trimAsked = false;
		// A long chat paged through releases thousands at once: they are freed a part a turn.
		while (!_released.empty() && now - _released.front().at >= releaseDelayMs()) {
			if (freed.size() == kFreedAtOnce && QCoreApplication::instance()) {
				_trimAsked = again = true;
				break;
			}
			freed.push_back(_released.front().message);
			_released.pop_front();
		}
		if (_inUse) {
			// What is in use goes to the back and waits. A trim looks at a few more ids than came
			// since the last one: when most are in use (a long chat open), each is looked at again
			// only after as many others, not at every trim.
			auto size = _table.size();
			auto left = std::min(_heldOrder.size(), std::size_t(64 + 2 * _heldSinceTrim) + _trimCarried);
			_churnSinceGiveBack += _heldSinceTrim;
			_heldSinceTrim = 0;
			_trimCarried = 0;
			// Each in-use test asks the rows: after a long chat's pages were read a trim looks at
			// tens of thousands, a slice a turn.
			// A short walk (a burst's turn) leaves the turn's count alone: it starts with the
			// first look at it.
			const auto sliced = QCoreApplication::instance() && TurnBudget::onWindowThread();
			for (std::size_t looked = 0; size > kHeldLimit && left != 0; --left, ++looked) {
				if (sliced && looked != 0 && (looked % kLookedBetweenChecks) == 0) {
					TurnBudget::start();
					if (TurnBudget::over()) {
						_trimCarried = left;
						_trimAsked = again = true;
						break;
					}
				}
				const auto id = std::move(_heldOrder.front());
				_heldOrder.pop_front();
				const auto held = _table.value(id);
				if (!held) {
					continue;
				}
				if (!releasableLocked(held)) {
					_heldOrder.push_back(id);
					continue;
				}
				_table.remove(id);
				droppedLocked(id);
				if (_lastAbsent == id) {
					_lastAbsent = QString();
				}
				_released.push_back({ now, held });
				--size;
			}
			// Ids of messages gone from the table meanwhile are dropped now and then.
			if (_heldOrder.size() > std::size_t(2 * size + kHeldLimit)) {
				std::deque<QString> kept;
				for (auto &id : _heldOrder) {
					if (_table.value(id)) {
						kept.push_back(std::move(id));
					}
				}
				_heldOrder = std::move(kept);
			}
		}
		later = !_released.empty();
		if (later) {
			// What was released over the next few turns is freed together.
			const auto delay = releaseDelayMs();
			dueInMs = qBound<qint64>(delay / 8, _released.front().at + delay - now, delay);
		}
		_churnSinceGiveBack += int(freed.size());
		if (_churnSinceGiveBack != 0) {
			_ordersCutDue = true;
		}
		// Nothing more to free: the burst is over, and what its orders kept goes back with the rest.
		if (!later && !again && std::exchange(_ordersCutDue, false) && cutOrdersLocked(cutAway)) {
			_churnSinceGiveBack = std::max(_churnSinceGiveBack, kHeldLimit);
		}
	}
	for (const auto message : freed) {
		delete message;
	}
	cutAway.clear();
	if (_churnSinceGiveBack >= kHeldLimit) {
		// The allocator keeps what a burst freed (its stanzas, texts and objects) for the process:
		// a second after the burst it goes back to the system, off the window's thread.
		_churnSinceGiveBack = 0;
		FreedMemory::giveBackSoon();
	}
	if (again) {
		// The next part a turn later; that trim arms the timer for what is not due yet.
		QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { trimHeld(); }, Qt::QueuedConnection);
	} else if (later) {
		// One timer, for the longest released message: a timer of each trim's own left one more
		// waiting at every turn of a burst (a hundred thousand texts: thousands), and each timer
		// the window's thread starts or stops looks through all of them.
		if (!_releaseDue) {
			_releaseDue = new QTimer(QCoreApplication::instance());
			_releaseDue->setSingleShot(true);
			QObject::connect(_releaseDue, &QTimer::timeout, [this] { trimHeld(); });
		}
		if (!_releaseDue->isActive()) {
			_releaseDue->start(int(dueInMs));
		}
	}
}

Peer *Messages::acceptLocked(const QString &peer, Message *message) {
	if (!message) {
		return nullptr;
	}
	// One lookup of the peer serves the check and the chains: each looks into the table of every
	// loaded peer, which misses the processor's caches more the more chats there are.
	Peers *peers = peerData();
	Peer *owner = peers->peer(peer);
	if (message->type() != Message::Tips && (!owner || !peers->isValidMessage(message, owner))) {
		return nullptr;
	}
	if (_table.value(message->uniqueId()) != message) {
		cacheLocked(message);
	}
	return owner;
}

void Messages::addMessage(const QString &peer, Message *message) {
	QMutexLocker lock(&_lock);
	OperationBatch batch;
	Peer *owner = acceptLocked(peer, message);
	if (!owner) {
		return;
	}
	insertInto(messageChain(owner), message);
	if (message->isUnread()) {
		insertInto(unreadChain(owner), message);
	}
	if (Group *group = owner->asGroup(); group && message->attention()) {
		insertInto(attentionChain(group), message);
	}
	if (message->seqNo() > 0) {
		closeRange(peer, message->seqNo(), message->seqNo());
	}
	if (message->type() == Message::Text) {
		emit textMessageSeen(message->content(), false);
	}
}

void Messages::rejoinBelow(const QString &peer, Message *message) {
	if (!message || !message->prev().isEmpty() || message->seqNo() <= 1) {
		return;
	}
	QMutexLocker lock(&_lock);
	OperationBatch batch;
	if (Peer *owner = peerData()->peer(peer)) {
		joinInner(messageChain(owner), message);
	}
}

void Messages::addAttentionMessage(const QString &peer, Message *message) {
	QMutexLocker lock(&_lock);
	OperationBatch batch;
	Peer *owner = acceptLocked(peer, message);
	if (Group *group = owner ? owner->asGroup() : nullptr; group && message->attention()) {
		insertInto(attentionChain(group), message);
	}
}

void Messages::insertInto(const Chain &chain, Message *message) {
	// A message delivered again whose neighbours still agree with its place stays there: two
	// lookups instead of a walk from the newest end.
	const auto inPlace = [&] {
		const QString id = message->uniqueId();
		const QString outer = (message->*chain.outward)();
		if (outer.isEmpty()) {
			if (chain.end() != id) {
				return false;
			}
		} else {
			const Message *outerMessage = lookupLocked(outer);
			if (!outerMessage || (outerMessage->*chain.inward)() != id || !chain.walkOn(message, outerMessage)) {
				return false;
			}
		}
		const QString inner = (message->*chain.inward)();
		if (inner.isEmpty()) {
			return true;
		}
		const Message *innerMessage = lookupLocked(inner);
		return innerMessage && (innerMessage->*chain.outward)() == id && !chain.walkOn(message, innerMessage);
	};
	if (relinkLost(chain, message)) {
		return;
	}
	if (inPlace()) {
		return;
	}
	unlinkFrom(chain, message);
	mendEnd(chain);
	const QString id = message->uniqueId();
	Message *endMessage = lookupLocked(chain.end());
	if (!endMessage) {
		if (!chain.orderOf.isEmpty()) {
			forgetUnreadOrder(chain.orderOf); // a chain begun again
			if (message->with() == chain.orderOf) {
				UnreadOrder *order = unreadOrder(chain.orderOf, true);
				order->insert(order->byTime.end(), message);
			}
		}
		if (!chain.timeOrderOf.isEmpty()) {
			forgetTimeOrder(chain.timeOrderOf);
		}
		chain.setEnd(id);
		if (chain.setFar) {
			chain.setFar(id);
		}
		if (chain.placed) {
			chain.placed(message, true);
		}
		joinInner(chain, message);
		return;
	}
	if (chain.far && chain.walkOn(message, endMessage)) {
		if (Message *far = farMessage(chain)) {
			if (chain.walkOn(message, far)) {
				placeInnermost(chain, message, far);
				return;
			}
			// From the inner end outward to the first message it goes further inward than; the
			// message then follows that one's inner neighbour. The stretch kept in order gives that
			// place at once, or, for a message older than all of it, where to walk on from.
			Message *visited = far;
			UnreadOrder *order = nullptr;
			if (!chain.orderOf.isEmpty() && message->with() == chain.orderOf && far->with() == chain.orderOf) {
				order = unreadOrder(chain.orderOf, true);
				if (!order->byTime.empty() && std::prev(order->byTime.end())->second != far->uniqueId()) {
					forgetUnreadOrder(chain.orderOf); // it no longer ends where the chain does
					order = unreadOrder(chain.orderOf, true);
				}
				if (order->byTime.empty()) {
					order->insert(order->byTime.end(), far);
				}
				// A kept entry whose message still has the time it was kept by.
				const auto keyed = [&](UnreadOrder::Map::iterator entry) -> Message * {
					Message *found = lookupLocked(entry->second);
					return (found && found->timestampValue() == entry->first) ? found : nullptr;
				};
				const auto inner = order->byTime.lower_bound(message->timestampValue());
				Message *innerMessage = inner == order->byTime.end() ? nullptr : keyed(inner);
				if (innerMessage && inner != order->byTime.begin()) {
					const Message *outerMessage = keyed(std::prev(inner));
					if (outerMessage && (outerMessage->*chain.inward)() == innerMessage->uniqueId()
						&& (innerMessage->*chain.outward)() == outerMessage->uniqueId()) {
						placeOutward(chain, message, innerMessage);
						return;
					}
					innerMessage = nullptr;
				}
				if (innerMessage) {
					visited = innerMessage; // older than the whole stretch
				} else {
					forgetUnreadOrder(chain.orderOf); // a time or a link that disagrees: walk
					order = nullptr;
				}
			}
			Walk walk(chain.name);
			walk.enter(visited->uniqueId());
			bool growing = order != nullptr; // visited is the kept stretch's outer end
			while (visited != endMessage) {
				const QString outer = (visited->*chain.outward)();
				// A link back into the stretch loops, as one back to a message this walk saw.
				const bool looped = order && order->contains(outer);
				Message *next = (!looped && walk.enter(outer)) ? lookupLocked(outer) : nullptr;
				if (!next || (next->*chain.inward)() != visited->uniqueId()) {
					break; // links that disagree: the walk from the end decides
				}
				if (chain.walkOn(message, next)) {
					placeOutward(chain, message, visited);
					UnreadOrder *kept = growing ? unreadOrder(chain.orderOf, false) : nullptr;
					if (kept && kept->byTime.begin()->second == message->uniqueId()
						&& (next->*chain.inward)() == message->uniqueId() && next->with() == chain.orderOf
						&& !kept->insert(kept->byTime.begin(), next)) {
						forgetUnreadOrder(chain.orderOf);
					}
					return;
				}
				if (growing && order->byTime.size() < kOrderKept && next->timestampValue() <= order->byTime.begin()->first
						&& next->with() == chain.orderOf) {
					order->insert(order->byTime.begin(), next);
				} else {
					growing = false; // out of order from here on: the stretch stays as it is
				}
				visited = next;
			}
			if (order) {
				forgetUnreadOrder(chain.orderOf);
			}
		}
	}
	if (!chain.timeOrderOf.isEmpty() && placeByTime(chain, message, endMessage)) {
		return;
	}
	Walk walk(chain.name);
	Message *visited = nullptr;
	QString cursor = chain.end();
	while (true) {
		Message *current = walk.enter(cursor) ? lookupLocked(cursor) : nullptr;
		// A link to the message itself is a neighbour's from before its records were lost.
		if (!current || current == message) {
			// Past the innermost message: the new one is the innermost now.
			if (visited) {
				placeInnermost(chain, message, visited);
			} else {
				if (!chain.orderOf.isEmpty()) {
					forgetUnreadOrder(chain.orderOf);
				}
				chain.setEnd(id);
			}
			joinInner(chain, message);
			return;
		}
		visited = current;
		if (chain.walkOn(message, visited)) {
			cursor = (visited->*chain.inward)();
			continue;
		}
		placeOutward(chain, message, visited);
		return;
	}
}

bool Messages::relinkLost(const Chain &chain, Message *message) {
	// A message whose records a damaged table took, filed again: the messages numbered next to it
	// still link to it (or lost their link with it, when lost too), and the chat's end may still
	// name it. It goes back between them. Placed by a walk instead, it was taken for the innermost
	// message below its newer neighbour, and the whole chat below it was cut off.
	if (!chain.numberedBefore || !chain.numberedAfter || message->seqNo() <= 0
		|| !(message->*chain.inward)().isEmpty() || !(message->*chain.outward)().isEmpty()) {
		return false;
	}
	const QString id = message->uniqueId();
	const bool isEnd = chain.end() == id;
	if (!isEnd) {
		// A message newer than the chat's end is new to it: no stored number needs reading. (An
		// end that cannot be loaded was lost too.)
		const QString endId = chain.end();
		const Message *end = endId.isEmpty() ? nullptr : lookupLocked(endId);
		if (endId.isEmpty() || (end && !chain.walkOn(message, end))) {
			return false;
		}
	}
	Message *inner = chain.numberedBefore(message);
	Message *outer = isEnd ? nullptr : chain.numberedAfter(message);
	if (inner == message || outer == message) {
		return false;
	}
	const QString innerLink = inner ? (inner->*chain.outward)() : QString();
	const QString outerLink = outer ? (outer->*chain.inward)() : QString();
	if (!isEnd && innerLink != id && outerLink != id) {
		return false; // nothing says it was here: the ordinary placing decides
	}
	// A neighbour lost with it links to nothing; one still in the chat links to it, or (filed when
	// it was missing) steps over it to its other neighbour.
	const bool joinOuter = outer && (outerLink == id || outerLink.isEmpty()) && chain.walkOn(message, outer);
	const bool joinInner = inner && chain.walkOn(inner, message)
		&& (innerLink == id || (innerLink.isEmpty() && inner->uniqueId() != chain.end())
			|| (joinOuter && innerLink == outer->uniqueId()));
	if (!joinInner && !joinOuter && !isEnd) {
		return false;
	}
	PEXI_LOG_WARN(QString("Xmpp Warning: %1 chain takes %2 back between %3 and %4")
		.arg(chain.name, id, joinInner ? inner->uniqueId() : QString(), joinOuter ? outer->uniqueId() : QString()));
	if (joinInner) {
		(message->*chain.setInward)(inner->uniqueId());
		(inner->*chain.setOutward)(id);
	}
	if (joinOuter) {
		(message->*chain.setOutward)(outer->uniqueId());
		(outer->*chain.setInward)(id);
	}
	if (!chain.timeOrderOf.isEmpty()) {
		forgetTimeOrder(chain.timeOrderOf);
	}
	if (!chain.orderOf.isEmpty()) {
		forgetUnreadOrder(chain.orderOf);
	}
	if (chain.placed) {
		chain.placed(message, isEnd);
	}
	if (chain.unlinked) {
		chain.unlinked();
	}
	return true;
}

void Messages::placeOutward(const Chain &chain, Message *message, Message *visited) {
	const QString id = message->uniqueId();
	const QString outer = (visited->*chain.outward)();
	(message->*chain.setInward)(visited->uniqueId());
	(message->*chain.setOutward)(outer);
	if (Message *neighbour = lookupLocked(outer)) {
		(neighbour->*chain.setInward)(id);
	}
	(visited->*chain.setOutward)(id);
	const bool atEnd = visited->uniqueId() == chain.end();
	if (atEnd) {
		chain.setEnd(id);
	}
	orderPlaced(chain, message, outer, visited->uniqueId());
	timeOrderPlaced(chain, message, visited, atEnd, false);
	if (chain.placed) {
		chain.placed(message, atEnd);
	}
}

void Messages::placeInnermost(const Chain &chain, Message *message, Message *innermost) {
	(message->*chain.setOutward)(innermost->uniqueId());
	(innermost->*chain.setInward)(message->uniqueId());
	if (chain.setFar) {
		chain.setFar(message->uniqueId());
	}
	orderPlaced(chain, message, innermost->uniqueId(), QString());
	timeOrderPlaced(chain, message, innermost, false, true);
	if (chain.placed) {
		chain.placed(message, false);
	}
}

Message *Messages::farMessage(const Chain &chain) {
	const QString end = chain.end();
	// In the chain: linked outward, or its end.
	const auto linked = [&](const QString &id) -> Message * {
		Message *found = id.isEmpty() ? nullptr : lookupLocked(id);
		return (found && (id == end || !(found->*chain.outward)().isEmpty())) ? found : nullptr;
	};
	Message *current = linked(chain.far());
	if (!current && chain.candidate) {
		current = linked(chain.candidate());
	}
	if (!current) {
		current = lookupLocked(end);
	}
	if (!current) {
		return nullptr;
	}
	Walk walk(chain.name);
	walk.enter(current->uniqueId());
	for (QString inner = (current->*chain.inward)(); !inner.isEmpty() && walk.enter(inner);
			inner = (current->*chain.inward)()) {
		Message *next = lookupLocked(inner);
		if (!next || (next->*chain.outward)() != current->uniqueId()) {
			break;
		}
		current = next;
	}
	chain.setFar(current->uniqueId());
	return current;
}

void Messages::mendEnd(const Chain &chain) {
	// The chat's ends are in the info database, written after the message database: a kill between
	// the two leaves an end behind the links, which lead on to the real one, or an end taken out of
	// the chain (its links gone), which the chain tells the way on from.
	Message *end = lookupLocked(chain.end());
	QString next;
	if (end && chain.endLeft && (end->*chain.inward)().isEmpty() && (end->*chain.outward)().isEmpty()
			&& chain.endLeft(end, &next)) {
		PEXI_LOG_WARN(QString("Xmpp Warning: %1 chain end %2 had left it: it goes on at %3")
			.arg(chain.name, end->uniqueId(), next));
		chain.setEnd(next);
		if (chain.unlinked) {
			chain.unlinked();
		}
		if (!chain.orderOf.isEmpty()) {
			forgetUnreadOrder(chain.orderOf);
		}
		if (!chain.timeOrderOf.isEmpty()) {
			forgetTimeOrder(chain.timeOrderOf);
		}
		end = next.isEmpty() ? nullptr : lookupLocked(next);
	}
	if (!end || (end->*chain.outward)().isEmpty()) {
		return;
	}
	const QString stale = end->uniqueId();
	Walk walk(chain.name);
	walk.enter(stale);
	for (QString outer = (end->*chain.outward)(); !outer.isEmpty() && walk.enter(outer); outer = (end->*chain.outward)()) {
		Message *next = lookupLocked(outer);
		if (!next || (next->*chain.inward)() != end->uniqueId()) {
			break;
		}
		end = next;
	}
	if (end->uniqueId() != stale) {
		PEXI_LOG_WARN(QString("Xmpp Warning: %1 chain end moved on from %2 to %3").arg(chain.name, stale, end->uniqueId()));
		chain.setEnd(end->uniqueId());
		if (chain.unlinked) {
			chain.unlinked();
		}
		if (!chain.orderOf.isEmpty()) {
			forgetUnreadOrder(chain.orderOf);
		}
		if (!chain.timeOrderOf.isEmpty()) {
			forgetTimeOrder(chain.timeOrderOf);
		}
	}
}

void Messages::joinInner(const Chain &chain, Message *message) {
	// A chat's end or its newest records lost with a damaged database: the messages stored below
	// the gap still lead up to it (or to nothing). The message now innermost, numbered just after
	// the newest of them, joins them back on instead of leaving them out of the chat for good.
	if (!chain.numberedBefore || !(message->*chain.inward)().isEmpty()) {
		return;
	}
	Message *before = chain.numberedBefore(message);
	if (!before || before == message || before->uniqueId() == chain.end() || !chain.walkOn(before, message)) {
		return;
	}
	// Its outer link is lost, leads to this message, or skips it (to the one this message was
	// placed below): anything else is a chain that goes on without this message.
	const QString outer = (before->*chain.outward)();
	if (!outer.isEmpty() && outer != message->uniqueId() && outer != (message->*chain.outward)()
		&& lookupLocked(outer)) {
		return;
	}
	PEXI_LOG_WARN(QString("Xmpp Warning: %1 chain joined again below %2 at %3")
		.arg(chain.name, message->uniqueId(), before->uniqueId()));
	(message->*chain.setInward)(before->uniqueId());
	(before->*chain.setOutward)(message->uniqueId());
	if (!chain.timeOrderOf.isEmpty()) {
		forgetTimeOrder(chain.timeOrderOf); // joined where no placing saw it
	}
	if (chain.unlinked) {
		chain.unlinked();
	}
}

void Messages::numberedPlaced(const QString &peer, const Message *message, bool atEnd) {
	ChatEnds &ends = _ends[peer];
	const quint64 changes = Message::numberingChanges(peer);
	if (atEnd && message->seqNo() > 0) {
		ends.numberedKnown = true;
		ends.numbered = message->uniqueId();
	} else if (!atEnd || ends.numberedChanges != changes || ends.numberedFrom != message->prev()) {
		// Placed inside the chain, or after an end the answer was not worked out for.
		ends.numberedKnown = false;
	}
	ends.numberedFrom = message->uniqueId();
	ends.numberedChanges = changes;
}

void Messages::unlinkFrom(const Chain &chain, Message *message) {
	const QString inner = (message->*chain.inward)();
	const QString outer = (message->*chain.outward)();
	const bool wasEnd = chain.end() == message->uniqueId();
	UnreadOrder *order = chain.orderOf.isEmpty() ? nullptr : unreadOrder(chain.orderOf, false);
	TimeOrder *timed = chain.timeOrderOf.isEmpty() ? nullptr : timeOrder(chain.timeOrderOf, chain.end());
	if (inner.isEmpty() && outer.isEmpty() && !wasEnd) {
		if (order && order->contains(message->uniqueId())) {
			forgetUnreadOrder(chain.orderOf); // kept as linked, but it is not
		}
		if (timed && timed->lowAt.contains(message->uniqueId())) {
			forgetTimeOrder(chain.timeOrderOf);
		}
		return; // in no chain: nothing to unlink, nothing to forget
	}
	if (timed) {
		// Taking out a message that is not a low leaves the lows as they are; a low's going may
		// make lows of messages not kept, and links that do not point back to it join others.
		const Message *innerLinked = inner.isEmpty() ? nullptr : lookupLocked(inner);
		const Message *outerLinked = outer.isEmpty() ? nullptr : lookupLocked(outer);
		const bool linked = (inner.isEmpty() || (innerLinked && (innerLinked->*chain.outward)() == message->uniqueId()))
			&& (outer.isEmpty() ? wasEnd : (outerLinked && (outerLinked->*chain.inward)() == message->uniqueId()));
		if (wasEnd || !linked || timed->lowAt.contains(message->uniqueId())) {
			forgetTimeOrder(chain.timeOrderOf);
		}
	}
	if (order) {
		order->erase(message->uniqueId());
		if (order->byTime.empty()) {
			forgetUnreadOrder(chain.orderOf);
		}
	}
	Message *innerMessage = lookupLocked(inner);
	if (innerMessage) {
		(innerMessage->*chain.setOutward)(outer);
	}
	if (Message *outerMessage = lookupLocked(outer)) {
		(outerMessage->*chain.setInward)(inner);
	}
	(message->*chain.setInward)(QString());
	(message->*chain.setOutward)(QString());
	if (wasEnd) {
		chain.setEnd((innerMessage || chain.endMayBeUnloadable) ? inner : QString());
	}
	if (chain.far && chain.far() == message->uniqueId()) {
		chain.setFar(outer);
	}
	if (chain.unlinked) {
		chain.unlinked();
	}
}

void Messages::removeMessage(const QString &peer, const QString &id) {
	QMutexLocker lock(&_lock);
	if (Peer *owner = peerData()->peer(peer)) {
		OperationBatch batch;
		removeLocked(owner, peer, id);
	}
}

void Messages::removeLocked(Peer *peer, const QString &peerId, const QString &id) {
	Message *removed = lookupLocked(id);
	if (!removed) {
		return;
	}
	unlinkFrom(messageChain(peer), removed);
	unlinkFrom(unreadChain(peer), removed);
	if (Group *group = peer->asGroup()) {
		unlinkFrom(attentionChain(group), removed);
	}
	_searchList.removeAll(removed);
	_searchHeld.remove(removed);
	_table.remove(id);
	droppedLocked(id);
	retireLocked(removed);
	if (removed->seqNo() > 0) {
		Local::DB::deleteMessageValue(messagePeerSeqKey(peerId, removed->seqNo()));
	}
	removed->remove();
	// Views may still hold the object: later changes must not bring a part of it back.
	removed->autoSave = false;
	markRemoved(id);
	emit messageRemoved(peerId, id);
}

QStringList Messages::chainIds(Peer *peer) {
	QStringList ids;
	Walk walk("message");
	QString cursor = peer->lastMessage();
	while (!cursor.isEmpty() && walk.enter(cursor)) {
		Message *current = lookupLocked(cursor);
		if (!current) {
			break;
		}
		ids.append(cursor);
		cursor = current->prev();
	}
	return ids;
}

void Messages::removeMessages(const QString &peer, const QStringList &ids) {
	QMutexLocker lock(&_lock);
	Peer *owner = peerData()->peer(peer);
	if (!owner) {
		return;
	}
	QStringList collected;
	OperationBatch batch;
	if (ids.isEmpty()) {
		// The whole chat goes: nothing of it is to be pulled again.
		collected = chainIds(owner);
		closeRange(peer, 1, std::numeric_limits<qint64>::max());
	} else {
		for (const QString &id : ids) {
			if (!id.isEmpty()) {
				collected.append(id);
			}
		}
	}
	for (const QString &id : collected) {
		removeLocked(owner, peer, id);
	}
}

void Messages::removeSendersMessages(const QString &peer, const QStringList &senders, quint64 before) {
	QMutexLocker lock(&_lock);
	Peer *owner = peerData()->peer(peer);
	if (!owner) {
		return;
	}
	OperationBatch batch;
	for (const QString &sender : senders) {
		QStringList collected;
		for (const QString &id : chainIds(owner)) {
			const Message *current = lookupLocked(id);
			if (current && current->src() == sender && current->timestampValue() < before) {
				collected.append(id);
			}
		}
		for (const QString &id : collected) {
			removeLocked(owner, peer, id);
		}
	}
}

QString Messages::chatOf(const QString &id) {
	const auto found = message(id);
	return found ? found->with() : QString();
}

Message *Messages::messageBySeqNo(const QString &peer, qint64 seqNo) {
	const QString id = Local::DB::getMessageValue(messagePeerSeqKey(peer, seqNo), false).toString();
	return id.isEmpty() ? nullptr : loaded(id);
}

Message *Messages::nearestNumbered(const QString &id, QString (Message::*link)() const) {
	QMutexLocker lock(&_lock);
	Walk walk("message");
	Message *current = walk.enter(id) ? lookupLocked(id) : nullptr;
	// From a chat's newest message back, the answer is kept while messages without a number are
	// added after it: the chat's number is asked for at every message that arrives.
	ChatEnds *ends = nullptr;
	if (current && current->seqNo() <= 0 && link == &Message::prev) {
		const Peer *owner = peerData()->peer(current->with());
		if (owner && owner->lastMessage() == id) {
			ends = &_ends[current->with()];
			if (ends->numberedKnown && ends->numberedFrom == id
				&& ends->numberedChanges == Message::numberingChanges(current->with())) {
				Message *known = ends->numbered.isEmpty() ? nullptr : lookupLocked(ends->numbered);
				if (ends->numbered.isEmpty() || (known && known->seqNo() > 0)) {
					return known;
				}
			}
		}
	}
	const quint64 changes = current ? Message::numberingChanges(current->with()) : 0;
	Message *found = current;
	while (found && found->seqNo() <= 0) {
		const QString next = (found->*link)();
		if (next.isEmpty() || !walk.enter(next)) {
			found = nullptr;
			break;
		}
		found = lookupLocked(next);
	}
	if (ends) {
		ends->numberedKnown = true;
		ends->numbered = found ? found->uniqueId() : QString();
		ends->numberedFrom = id;
		ends->numberedChanges = changes;
	}
	return found;
}

Message *Messages::nearestMessageWithSeqNo(const QString &id, bool backward) {
	return nearestNumbered(id, backward ? &Message::prev : &Message::next);
}

QString Messages::nearestAttentionMessageWithSeqNo(const QString &id, bool backward) {
	const Message *found = nearestNumbered(id, backward ? &Message::prevAttention : &Message::nextAttention);
	return found ? found->uniqueId() : QString();
}

Message *Messages::syncedMessage(const QString &fromId, const QString &stopId, qint64 limit,
		QString (Message::*link)() const) {
	// Each message that is not held is read without the store's lock (loaded()): a page loader
	// waited for the whole walk's reads otherwise.
	const auto synced = [&](const Message *m) {
		QMutexLocker lock(&_lock);
		return m->seqNo() > 0 && limit >= 0 && m->localUpdateTime() <= quint64(limit);
	};
	Walk walk("message");
	Message *current = walk.enter(fromId) ? loaded(fromId) : nullptr;
	while (current && !synced(current)) {
		QString next;
		{
			QMutexLocker lock(&_lock);
			next = (current->*link)();
		}
		current = walk.enter(next) ? loaded(next) : nullptr;
		if (current && current->uniqueId() == stopId) {
			return synced(current) ? current : nullptr;
		}
	}
	return current;
}

Message *Messages::prevSyncedMessage(const QString &, const QString &fromId, const QString &stopId, qint64 limit) {
	return syncedMessage(fromId, stopId, limit, &Message::prev);
}

Message *Messages::nextSyncedMessage(const QString &, const QString &fromId, const QString &stopId, qint64 limit) {
	return syncedMessage(fromId, stopId, limit, &Message::next);
}

QStringList Messages::unreadMessageIds(const QString &peer, quint64 until) {
	return unreadStretch(peer, until, QString(), -1).ids;
}

bool Messages::hasUnreadChain(const QString &peer) {
	QMutexLocker lock(&_lock);
	const Peer *owner = peerData()->peer(peer);
	return owner && !owner->firstUnreadMessage().isEmpty();
}

Messages::UnreadStretch Messages::unreadStretch(const QString &peer, quint64 until, const QString &from, int most,
		qint64 spentMs) {
	QElapsedTimer spent;
	spent.start();
	QMutexLocker lock(&_lock);
	UnreadStretch result;
	result.ended = true;
	Peer *owner = peerData()->peer(peer);
	if (!owner || owner->firstUnreadMessage().isEmpty()) {
		return result;
	}
	OperationBatch batch;
	if (owner->lastMessage().isEmpty()) {
		owner->setFirstUnreadMessage(QString());
		return result;
	}
	const Message *last = lookupLocked(owner->lastMessage());
	if (!last) {
		owner->setFirstUnreadMessage(QString());
		owner->setLastMessage(QString());
		return result;
	}
	const quint64 limit = until ? until : last->timestampValue();
	// The walk's loads of messages it did not hold, told to the read ahead (a stretch alone).
	const auto load = [&](const QString &id) {
		if (most >= 0 && !_table.value(id)) {
			_unreadAhead.loading(id);
		}
		return lookupLocked(id);
	};
	QString cursor = owner->firstUnreadMessage();
	if (from.isEmpty() || from == cursor) {
		result.restarted = from.isEmpty();
		// A first message that left the chain (a kill between the two databases' writes, see
		// mendEnd): the chain goes on after it.
		if (const Message *first = load(cursor); first && !first->isUnread() && first->nextUnread().isEmpty()) {
			mendEnd(unreadChain(owner));
			cursor = owner->firstUnreadMessage();
		}
	} else if (const Message *resumed = load(from); resumed && resumed->isUnread()
			&& !resumed->prevUnread().isEmpty()) {
		cursor = from;
	} else {
		// Read or taken out of the chain meanwhile: from the start again.
		result.restarted = true;
	}
	Walk walk("unread");
	int visited = 0;
	while (!cursor.isEmpty() && walk.enter(cursor)) {
		if (visited == most || (spentMs >= 0 && visited != 0 && spent.elapsed() >= spentMs)) {
			result.next = cursor;
			result.ended = false;
			break;
		}
		const Message *current = load(cursor);
		if (!current) {
			break;
		}
		if (current->timestampValue() > limit) {
			result.next = cursor;
			break;
		}
		++visited;
		if (current->isUnread()) {
			PEXI_LOG_INFO(QString("unread msg:%1").arg(cursor));
			result.ids.append(cursor);
		}
		cursor = current->nextUnread();
	}
	if (most >= 0) {
		// The next stretches' records are read into memory meanwhile, off this thread; a stretch
		// that ended on its time waited for its reads.
		const bool slow = spentMs >= 0 && !result.ended && spent.elapsed() >= spentMs;
		_unreadAhead.followed(peer, result.restarted, visited, result.ended ? QString() : result.next, slow);
	}
	return result;
}

void Messages::messageRead(const QString &peer, const QString &id) {
	QMutexLocker lock(&_lock);
	if (!peerData()->peer(peer)) {
		return;
	}
	Message *read = lookupLocked(id);
	if (!read) {
		PEXI_LOG_WARN(QString("no valid message %1 was read").arg(id));
	} else if (read->dir() == Message::Recv) {
		markRead(read);
	}
}

void Messages::markRead(Message *message) {
	if (!message) {
		return;
	}
	QMutexLocker lock(&_lock);
	OperationBatch batch;
	const auto again = message->readState() == Message::Read;
	if (!again) {
		message->setReadState(Message::Read); // marked again (a second answer, a kept receipt): no write
	}
	if (Peer *owner = peerData()->peer(message->with())) {
		const auto chain = unreadChain(owner);
		if (again) {
			// A chat's first unread message that a kill left named there after it was read (see
			// mendEnd) moves on first: taken out again, it ended the chain there.
			mendEnd(chain);
		}
		unlinkFrom(chain, message);
	}
}

void Messages::setAttention(const QString &id) {
	QMutexLocker lock(&_lock);
	Message *marked = lookupLocked(id);
	Peer *owner = marked ? peerData()->peer(marked->with()) : nullptr;
	if (!owner) {
		return;
	}
	OperationBatch batch;
	marked->setAttention(true);
	marked->setAttentioner(marked->src() + '@' + xmppServer().domain);
	if (Group *group = owner->asGroup()) {
		insertInto(attentionChain(group), marked);
	}
}

void Messages::unsetAttention(const QString &id) {
	QMutexLocker lock(&_lock);
	Message *marked = lookupLocked(id);
	Peer *owner = marked ? peerData()->peer(marked->with()) : nullptr;
	if (!owner) {
		return;
	}
	OperationBatch batch;
	marked->setAttention(false);
	marked->setAttentioner(QString());
	marked->setTopIsRead(false);
	if (Group *group = owner->asGroup()) {
		unlinkFrom(attentionChain(group), marked);
	}
}

void Messages::clear() {
	endMessageTasks(); // no task may read or hand out the objects freed here
	_unreadAhead.stop();
	QList<Message *> objects;
	{
		QMutexLocker lock(&_lock);
		objects = _table.values() + _retired;
		for (const auto &released : _released) {
			objects.append(released.message);
		}
		_table.clear();
		for (auto &reading : _reading) {
			++reading.drops;
		}
		_retired.clear();
		_retiredSet.clear();
		_released.clear();
		_heldOrder.clear();
		_searchHeld.clear();
		_ends.clear();
		_unreadOrders.clear();
		_timeOrders.clear();
		_lastAbsent = QString();
		_searchList.clear();
	}
	{
		// The next account's come from its own database.
		QMutexLocker lock(&_removedLock);
		_gone.clear();
	}
	{
		QMutexLocker lock(&_rangesLock);
		_rangesLoaded = false;
		_openRanges.clear();
	}
	std::sort(objects.begin(), objects.end());
	objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
	qDeleteAll(objects);
}

Messages *messageData() {
	static Messages *messages = new Messages();
	return messages;
}

} // namespace Xmpp
