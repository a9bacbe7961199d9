#include "history.h"

History::History(const QString &peer, int32 unreadCount) : _peer(peer), _unreadCount(unreadCount) {
}

void History::setChatListOrder(const QDateTime &when, bool force) {
	if (_chatListOrder == when && !force) {
		return;
	}
	_chatListOrder = when;
}

Histories::~Histories() {
	clear();
}

History *Histories::find(const QString &peer) const {
	return _map.value(peer);
}

History *Histories::getOrCreate(const QString &peer, int32 unreadCount) {
	auto &result = _map[peer];
	if (!result) {
		result = new History(peer, unreadCount);
	}
	return result;
}

void Histories::clear() {
	qDeleteAll(_map);
	_map.clear();
	unreadCount = 0;
	mutedUnreadCount = 0;
	incomingCallPending = false;
}
