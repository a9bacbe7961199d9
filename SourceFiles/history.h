#pragma once

// The chat histories registry, only as far as the application shell needs it so far: the unread
// totals the main window shows, and a history per peer with its place in the chat list. The
// history model with its message items grows here.

#include "core/types.h"

#include <QDateTime>
#include <QHash>
#include <QString>

// The kinds of shared media lists. The audio player takes 3 for songs and 4 for voice messages.
enum MediaOverviewType {
	OverviewAudioDocuments = 3,
	OverviewAudios = 4,
};

class History {
public:
	History(const QString &peer, int32 unreadCount);

	QString peer() const { return _peer; }
	int32 unreadCount() const { return _unreadCount; }
	QDateTime chatListOrder() const { return _chatListOrder; }

	// Moves the chat in the chat list to the given time. Without force an unchanged time only redraws.
	void setChatListOrder(const QDateTime &when, bool force = false);

private:
	QString _peer;
	int32 _unreadCount = 0;
	QDateTime _chatListOrder;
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
	void clear();

	int32 unreadCount = 0;
	int32 mutedUnreadCount = 0;
	bool incomingCallPending = false;

private:
	QHash<QString, History *> _map;
};
