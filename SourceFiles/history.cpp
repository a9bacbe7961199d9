/*
 * Keeps one owned History per peer, along with the unread totals. Lookup returns null for an
 * unknown peer, while creation fills the map; pointers handed out die with clear().
 */
#include "history.h"

#include "app.h"

HistoryItem::HistoryItem(History *history, const QString &messageId, const QString &from, HistoryBlock *block)
: _history(history)
, _messageId(messageId)
, _from(from)
, _block(block) {
}

History::History(const QString &peer, int32 unreadCount) : _peer(peer), _unreadCount(unreadCount) {
}

void History::setChatListOrder(const QDateTime &when, bool force) {
	if (_chatListOrder == when && !force) {
		return;
	}
	_chatListOrder = when;
}

void History::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	if (_lastMessage == oldItem) {
		_lastMessage = newItem;
	}
}

Histories::~Histories() {
	clear();
}

History *Histories::find(const QString &peer) const {
	return _map.value(peer);
}

History *Histories::getOrCreate(const QString &peer, int32 unreadCount) {
	// operator[] inserts a null entry for a new peer, which is filled at once. For an existing
	// history the given unread count is ignored.
	auto &result = _map[peer];
	if (!result) {
		result = new History(peer, unreadCount);
	}
	return result;
}

void Histories::clearAll() {
	// Items go while their histories still exist, since they point to them.
	App::historyClearMsgs();
	clear();
	App::clearStorage();
}

void Histories::clear() {
	qDeleteAll(_map);
	_map.clear();
	unreadCount = 0;
	mutedUnreadCount = 0;
	incomingCallPending = false;
}

void toggleGifPlayback(HistoryItem *item, const QString &path) {
	Q_UNUSED(item);
	Q_UNUSED(path);
}
