// Pages of a chat read from the message store on a background queue and handed to its history:
// the newest page, older pages above the loaded rows and newer pages below them. One request per
// chat and direction runs at a time; a reply for a history that went meanwhile is dropped. The rows
// of a page are made on this thread while the queue still reads the rest of the page.
#pragma once

#include "core/types.h"
#include "storage/taskqueue.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

class History;
namespace Xmpp {
class Message;
} // namespace Xmpp

class HistoryLoader : public QObject {
	Q_OBJECT

public:
	enum class Direction { Newest, Older, Newer };

	explicit HistoryLoader(QObject *parent = nullptr, int pageSize = 50);
	~HistoryLoader() override;

	// The page that ends at the chat's last message; it replaces the loaded rows.
	bool loadNewest(History *history);
	// The page before the oldest loaded row; nothing when the top is loaded.
	bool loadOlder(History *history);
	// The page after the newest loaded row; nothing when the end is loaded.
	bool loadNewer(History *history);
	bool isLoading(const QString &peer, Direction direction) const;
	int pageSize() const { return _pageSize; }
	// Rows made while their page was still being read, since the loader was made.
	int rowsMadeAhead() const { return _rowsMadeAhead; }

signals:
	void pageAdded(QString peer, HistoryLoader::Direction direction, int count);

private:
	struct Request {
		QString peer;
		Direction direction = Direction::Newest;
	};
	bool request(History *history, Direction direction, const QString &fromId, int offset);
	void messagesLoaded(QString peer, QVector<QString> ids, TaskId task);
	void messagesReadAhead(const QVector<Xmpp::Message*> &messages, TaskId task);

	int _pageSize = 50;
	int _rowsMadeAhead = 0;
	TaskQueue _queue;
	QHash<TaskId, Request> _requests;
};
