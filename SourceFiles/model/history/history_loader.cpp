#include "model/history/history_loader.h"

#include "model/appregistry.h"
#include "model/history.h"

#include "records/xmppmessagetasks.h"
#include "records/xmpppeer.h"

namespace {

// The queue's worker stops after this much idle time.
constexpr int kQueueIdleMs = 60000;

} // namespace

HistoryLoader::HistoryLoader(QObject *parent, int pageSize)
: QObject(parent)
, _pageSize(pageSize)
, _queue(this, kQueueIdleMs) {
}

HistoryLoader::~HistoryLoader() {
	for (auto i = _requests.cbegin(); i != _requests.cend(); ++i) {
		_queue.cancelTask(i.key());
	}
}

bool HistoryLoader::isLoading(const QString &peer, Direction direction) const {
	for (const auto &request : _requests) {
		if (request.peer == peer && request.direction == direction) {
			return true;
		}
	}
	return false;
}

bool HistoryLoader::loadNewest(History *history) {
	const auto peer = history ? history->peer() : nullptr;
	if (!peer || peer->lastMessage().isEmpty()) {
		return false;
	}
	return request(history, Direction::Newest, peer->lastMessage(), 0);
}

bool HistoryLoader::loadOlder(History *history) {
	if (!history || history->isLoadedAtTop()) {
		return false;
	}
	const auto from = history->oldestLoadedId();
	return !from.isEmpty() && request(history, Direction::Older, from, 1);
}

bool HistoryLoader::loadNewer(History *history) {
	if (!history || history->isLoadedToEnd()) {
		return false;
	}
	const auto from = history->newestLoadedId();
	return !from.isEmpty() && request(history, Direction::Newer, from, -_pageSize);
}

bool HistoryLoader::request(History *history, Direction direction, const QString &fromId, int offset) {
	if (isLoading(history->peerName(), direction)) {
		return false;
	}
	const auto load = new MessageLoadTask(history->peerName(), fromId, offset, _pageSize,
		Xmpp::taskReply(this, &HistoryLoader::messagesLoaded));
	const auto task = static_cast<TaskId>(static_cast<Task*>(load));
	load->readAhead(this, kRowsAheadRun, [=](QVector<Xmpp::Message*> messages) {
		messagesReadAhead(messages, task);
	});
	_requests.insert(_queue.addTask(load), { history->peerName(), direction });
	return true;
}

void HistoryLoader::messagesReadAhead(const QVector<Xmpp::Message*> &messages, TaskId task) {
	const auto request = _requests.constFind(task);
	const auto history = (request != _requests.cend()) ? App::findHistory(request->peer) : nullptr;
	if (history) {
		_rowsMadeAhead += history->makeRowsAhead(messages);
	}
}

void HistoryLoader::messagesLoaded(QString peer, QVector<QString> ids, TaskId task) {
	const auto request = _requests.take(task);
	// The history may have been cleared or removed since the request: look it up again.
	const auto history = App::findHistory(peer);
	if (!history || request.peer != peer) {
		return;
	}
	switch (request.direction) {
	case Direction::Newest:
		// Rows of the chat added meanwhile are re-attached in their place by the page.
		history->clear(true);
		history->addNewerSlice(ids);
		break;
	case Direction::Newer: history->addNewerSlice(ids); break;
	case Direction::Older: history->addOlderSlice(ids); break;
	}
	emit pageAdded(peer, request.direction, ids.size());
}
