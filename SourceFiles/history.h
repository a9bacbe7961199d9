#pragma once

// The chat histories registry, only as far as the window shell and the data registry need it so
// far: the unread totals the main window shows, a history per peer with its place in the chat list,
// and message items with the few fields the item registry reads. The history model with its blocks
// and item kinds grows here.

#include "core/types.h"

#include <QDateTime>
#include <QHash>
#include <QString>

class History;
class HistoryBlock;

// The kinds of shared media lists. The audio player takes 3 for songs and 4 for voice messages.
enum MediaOverviewType {
	OverviewAudioDocuments = 3,
	OverviewAudios = 4,
};

// One message item of a history. Attached items belong to a block of their history; an item without
// a block is detached and belongs to whoever made it (the item registry deletes detached items).
class HistoryItem {
public:
	HistoryItem(History *history, const QString &messageId, const QString &from, HistoryBlock *block = nullptr);
	virtual ~HistoryItem() = default;

	History *history() const { return _history; }
	QString messageId() const { return _messageId; }
	// The peer name of the sender.
	QString from() const { return _from; }
	HistoryBlock *block() const { return _block; }
	void attachToBlock(HistoryBlock *block) { _block = block; }
	bool detached() const { return !_block; }

	// 0 for a message; other item kinds (service notices, dates) answer other values.
	virtual int type() const { return 0; }

private:
	History *_history = nullptr;
	QString _messageId;
	QString _from;
	HistoryBlock *_block = nullptr;
};

class History {
public:
	History(const QString &peer, int32 unreadCount);

	QString peer() const { return _peer; }
	int32 unreadCount() const { return _unreadCount; }
	QDateTime chatListOrder() const { return _chatListOrder; }
	HistoryItem *lastMessage() const { return _lastMessage; }
	void setLastMessage(HistoryItem *item) { _lastMessage = item; }

	// Moves the chat in the chat list to the given time. Without force an unchanged time only redraws.
	void setChatListOrder(const QDateTime &when, bool force = false);
	// A replaced item takes over the last-message place of the one it replaces.
	void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);

private:
	QString _peer;
	int32 _unreadCount = 0;
	QDateTime _chatListOrder;
	HistoryItem *_lastMessage = nullptr;
};

class Histories {
public:
	Histories() = default;
	Histories(const Histories &) = delete;
	Histories &operator=(const Histories &) = delete;
	~Histories();

	History *find(const QString &peer) const;
	// The peer's history, created with the given unread count when there is none.
	History *getOrCreate(const QString &peer, int32 unreadCount);
	// Clears the items of every history, deletes the histories and then every media record.
	void clearAll();
	// Deletes the histories and zeroes the counters, leaving the items and records alone.
	void clear();
	int32 size() const { return _map.size(); }

	int32 unreadCount = 0;
	int32 mutedUnreadCount = 0;
	bool incomingCallPending = false;

private:
	QHash<QString, History *> _map;
};

// Starts the item's animated picture in the shared player of the message views, or stops it there.
void toggleGifPlayback(HistoryItem *item, const QString &path);
