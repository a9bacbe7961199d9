/*
 * Shows the message rows of one chat inside a scroll area and fills them page by page from the
 * local store. Opening at a message either lays out what is loaded or clears the chat and reads
 * its last page; scrolling near an edge then reads older or newer pages, with one task slot per
 * direction to drop late answers. Each page goes through the same order: add the rows, lay them
 * out, then resize the list and restore the scroll position, since the last step needs the new row
 * heights. Painting, hit testing and status requests share one cursor over blocks and rows, and
 * painting also starts the timer that asks for the status of the messages on screen.
 */
#include "chatscreen/historyinner.h"

#include "model/appregistry.h"
#include "model/history.h"
#include "chatscreen/historywidgetbase.h"
#include "model/shellhost.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "gui/popupmenu.h"
#include "gui/scrollarea.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagestore.h"
#include "records/xmppmessagetasks.h"
#include "records/xmpppeer.h"

#include <QDebug>
#include <QKeyEvent>
#include <QPaintEvent>

#include <climits>
#include <limits>

namespace {

// How many stored messages one page task reads.
constexpr int kPageSize = 50;
// How many older messages are asked of the server once the local store has no more.
constexpr int kServerPageSize = 20;
// Pages load this many view heights before either edge.
constexpr int kPreloadHeights = 3;
constexpr int kCleanUnreadDelayMs = 5000;
constexpr int kTaskQueueStopMs = 10000;
// The visible range is asked for once the list stood still this long.
constexpr int kStatusRequestDelayMs = 300;

} // namespace

HistoryInner::HistoryInner(HistoryWidgetBase *chatScreen, ScrollArea *scroll, History *history)
: HistoryInnerBase(chatScreen, scroll, history)
, _taskQueue(this, kTaskQueueStopMs) {
	setMouseTracking(true);
	boxLayerHost().followImageLoaded(this, [this] { update(); });
	_statusTimer.setSingleShot(true);
	_statusTimer.setInterval(kStatusRequestDelayMs);
	connect(&_statusTimer, &QTimer::timeout, this, [this] { sendStatusRequest(); });
	startCleanUnreadTimer();
}

HistoryInner::~HistoryInner() {
	delete menu;
	menu = nullptr;
	dragAction = NoDrag;
}

void HistoryInner::startCleanUnreadTimer() {
	if (!history || !history->peer()) {
		return;
	}
	// A chat closed or a program ended before the delay sends it then; a kill keeps only what the
	// chat read (the conversations' clear of the read, kept by the session).
	if (const auto manager = Xmpp::xmppManager()) {
		manager->cleanSessionUnreadAfter(history->peerName(), kCleanUnreadDelayMs);
	}
}

// Tells the history only of a real change. showHistoryAt writes the field directly, so its later
// call through showAtMessage with the same id returns here without a notice.
void HistoryInner::setShowAtMsgId(const QString &id) {
	if (_showAtMsgId == id) {
		return;
	}
	_showAtMsgId = id;
	if (history) {
		history->rowChanged();
	}
}

// Rows sit at the bottom of the list, so the top is counted back from its height: with a list of
// 1000, rows of 600 and a padding of 10, the first row starts at 390. Returns -1 for a row that is
// not part of this history. The result is right only while the list's height matches the layout,
// that is, before new rows are laid out or after updateListSize.
int HistoryInner::itemTop(const HistoryItem *item) const {
	if (!history || !item || item->isDetached() || item->history() != history) {
		return -1;
	}
	return int(height() - history->height() - st::historyPadding) + item->block()->y + item->y();
}

// The slot holds the unfinished task of one direction, so a second request for the same direction
// is refused while older and newer pages may load side by side. A true answer also guarantees a
// history with a peer, which the callers use without testing again.
bool HistoryInner::loadAllowed(TaskId slot) const {
	if (!history || !history->peer() || slot) {
		return false;
	}
	// Outside the security mode only the customer-service chat shows its stored messages.
	return cSecurityMode() || history->peerName() == Xmpp::customerServerName();
}

TaskId HistoryInner::addPageTask(MessageLoadTask *load) {
	// The id is the address of the task's base part, so the pointer goes through Task* first:
	// converted directly it could differ from the base address when a class has several bases. The
	// read-ahead callback compares this id with the slots, which the callers fill from the
	// returned value.
	const auto task = static_cast<TaskId>(static_cast<Task*>(load));
	const auto peer = history->peerName();
	load->readAhead(this, kRowsAheadRun, [=](QVector<Xmpp::Message*> messages) {
		// Only for a page still awaited, of the chat still shown.
		const auto awaited = (task == _firstLoadTask || task == _olderLoadTask || task == _newerLoadTask);
		if (awaited && history && history->peerName() == peer) {
			_rowsMadeAhead += history->makeRowsAhead(messages);
		}
	});
	return _taskQueue.addTask(load);
}

void HistoryInner::firstLoadMessages() {
	qDebug() << __FILE__ << __LINE__ << "load message when first load";
	// Tested before anything is cleared, so a repeated call during a running first load leaves the
	// history alone.
	if (!loadAllowed(_firstLoadTask)) {
		return;
	}
	history->clear(true);
	setShowAtMsgId(QString());
	history->setNotLoadedAtTop();
	const auto from = history->peer()->lastMessage();
	// The page starts at the chat's last message with offset 0 and reaches back over up to 50
	// messages.
	_firstLoadTask = addPageTask(new MessageLoadTask(history->peerName(), from, 0, kPageSize,
		Xmpp::taskReply(this, &HistoryInner::firstLoadedMessages)));
	qDebug() << __FILE__ << __LINE__
			 << QStringLiteral("first load message request(%1) for peer %2, from %3, offset %4, load count %5, show at msg id %6")
					.arg(quintptr(_firstLoadTask)).arg(history->peerName(), from).arg(0).arg(kPageSize).arg(_showAtMsgId);
}

void HistoryInner::firstLoadedMessages(QString peer, QVector<QString> ids, TaskId task) {
	if (!history) {
		_firstLoadTask = nullptr;
		return;
	}
	// An answer that is not the awaited one is dropped without touching the slot, which still
	// belongs to the newer request.
	if (task != _firstLoadTask) {
		return;
	}
	_firstLoadTask = nullptr;
	qDebug() << __FILE__ << __LINE__ << QStringLiteral("first loaded %1 messages from peer %2").arg(ids.size()).arg(peer);
	if (history->peerName() == peer) {
		// The first page ends at the chat's last message: the chat is loaded to its end.
		if (!history->isLoadedToEnd()) {
			history->addNewerSlice(QVector<QString>());
		}
		history->addOlderSlice(ids);
	}
	// The unread anchor is chosen before the layout, and the list is sized after it. A bottom
	// distance of 0 scrolls to the full list height, which means the very end.
	updateShowFrom();
	resizeItems(nullptr);
	updateListSize(true, true, true, history->unreadMarker() != nullptr, 0);
	emit loadedForShow();
}

void HistoryInner::loadMessages() {
	if (!loadAllowed(_olderLoadTask)) {
		return;
	}
	// The store is exhausted, so the server is asked for messages before the oldest known sequence
	// number. That request takes no task slot; olderPulled reopens the store's top and reads the
	// page from there.
	if (history->isLoadedAtTop()) {
		if (const auto manager = Xmpp::xmppManager()) {
			manager->fetchHistoryMsgs(history->peerName(), Xmpp::SeqNo(history->oldestSeqNo()), kServerPageSize);
		}
		return;
	}
	const auto from = history->oldestLoadedId();
	if (from.isEmpty()) {
		return;
	}
	_olderLoadTask = addPageTask(new MessageLoadTask(history->peerName(), from, 0, kPageSize,
		Xmpp::taskReply(this, &HistoryInner::preLoadedMessagesAtFont)));
	qDebug() << __FILE__ << __LINE__
			 << QStringLiteral("pre load message request(%1) for peer %2, from %3, offset %4, load count %5")
					.arg(quintptr(_olderLoadTask)).arg(history->peerName(), from).arg(0).arg(kPageSize);
}

// The top's mark said the store had nothing older, so each scroll to the top asked the server for
// the same page again and none of what it brought was shown: the page is read from the store now.
void HistoryInner::olderPulled() {
	if (!history || !history->isLoadedAtTop()) {
		return;
	}
	history->setNotLoadedAtTop();
	loadMessages();
}

void HistoryInner::preLoadedMessagesAtFont(QString peer, QVector<QString> ids, TaskId task) {
	// While a first load is waiting the history has been cleared, so a page requested for the
	// earlier rows must not be added. The slot is still freed, or this direction could never load
	// again.
	if (!history || _firstLoadTask) {
		_olderLoadTask = nullptr;
		return;
	}
	if (task != _olderLoadTask) {
		return;
	}
	qDebug() << __FILE__ << __LINE__ << QStringLiteral("pre loaded %1 messages at font from peer %2").arg(ids.size()).arg(peer);
	_olderLoadTask = nullptr;
	// Measured before the list is resized. Older rows grow the list above the view, so the
	// distance to the bottom is what stays fixed: at height 2000 and scroll 100 it is 1900, and if
	// the page makes the list 3500 high the scroll becomes 1600, showing the same rows.
	const auto top = scrollArea ? scrollArea->scrollPosition() : 0;
	const auto bottomDistance = height() - top;
	const auto wasAtBottom = scrollArea && (scrollArea->maxScrollPosition() < top + 1);
	if (history->peerName() == peer) {
		history->addOlderSlice(ids);
	}
	resizeItems(nullptr);
	updateListSize(false, true, wasAtBottom, false, bottomDistance);
	// Taken and emptied before the retry, because showAtMessage may store the id again when the
	// message is still not loaded, which keeps the search going to the next page.
	const auto pending = std::exchange(_pendingShowAtId, QString());
	if (!pending.isEmpty()) {
		showAtMessage(pending);
	}
	if (history->isLoadedToEnd()) {
		boxLayerHost().checkHistoryActivation();
	}
	// No older stored page is left. If the view is still near the top, this asks the server at
	// once instead of waiting for the user to scroll again.
	if (history->isLoadedAtTop()) {
		onListScroll();
	}
}

void HistoryInner::loadMessagesDown() {
	if (!loadAllowed(_newerLoadTask) || history->isLoadedToEnd()) {
		return;
	}
	const auto from = history->newestLoadedId();
	if (from.isEmpty()) {
		return;
	}
	// The negative offset moves the page to the newer side of the start message: -50 with a count
	// of 50 reads what follows the newest loaded row.
	_newerLoadTask = addPageTask(new MessageLoadTask(history->peerName(), from, -kPageSize, kPageSize,
		Xmpp::taskReply(this, &HistoryInner::preLoadedMessagesAtBack)));
	qDebug() << __FILE__ << __LINE__
			 << QStringLiteral("pre load message down request(%1) for peer %2, from %3, offset %4, load count %5")
					.arg(quintptr(_newerLoadTask)).arg(history->peerName(), from).arg(-kPageSize).arg(kPageSize);
}

void HistoryInner::preLoadedMessagesAtBack(QString peer, QVector<QString> ids, TaskId task) {
	if (!history || _firstLoadTask) {
		_newerLoadTask = nullptr;
		return;
	}
	if (task != _newerLoadTask) {
		return;
	}
	qDebug() << __FILE__ << __LINE__ << QStringLiteral("pre loaded %1 messages at back from peer %2").arg(ids.size()).arg(peer);
	_newerLoadTask = nullptr;
	const auto top = scrollArea ? scrollArea->scrollPosition() : 0;
	const auto bottomDistance = height() - top;
	const auto wasAtBottom = scrollArea && (scrollArea->maxScrollPosition() < top + 1);
	if (history->peerName() == peer) {
		history->addNewerSlice(ids);
	}
	// Rows were added below the view, so the scroll position needs no correction. With both keep
	// flags false the list moves only if it stood at the bottom, and then to the new end.
	resizeItems(nullptr);
	updateListSize(false, false, wasAtBottom, false, bottomDistance);
	if (history->isLoadedToEnd()) {
		boxLayerHost().checkHistoryActivation();
	}
}

// Both edges are tested, so a short list may load in both directions from one call. With a view
// 800 high, older pages load while the scroll is below 2400 and newer ones while less than 2400
// remains to the maximum.
void HistoryInner::onListScroll() {
	if (!scrollArea) {
		return;
	}
	emit listScrolled();
	const auto top = scrollArea->scrollPosition();
	const auto max = scrollArea->maxScrollPosition();
	const auto h = scrollArea->height();
	if (max < top + kPreloadHeights * h) {
		loadMessagesDown();
	}
	if (top < kPreloadHeights * h) {
		loadMessages();
	}
	// The rows moved under a pointer that may have stood still, so what it points at is worked out
	// again.
	dragActionUpdate(lastMousePos);
}

bool HistoryInner::isReadyFor(const QString &messageId) const {
	// A history that never had a page is not at its end, whatever its flags say.
	return history && history->hasLoadedItemFor(messageId) && (!messageId.isEmpty() || !history->isEmpty());
}

// An empty id means the end of the chat. When the rows are ready they are shown at once and
// loadedForShow is sent from here; otherwise firstLoadedMessages sends it after the page arrives.
// In that second case the id is dropped, so historyShown carries an empty one.
void HistoryInner::showHistoryAt(const QString &messageId) {
	_showAtMsgId = messageId;
	if (isReadyFor(messageId)) {
		updateShowFrom();
		resizeItems(nullptr);
		// The remembered scroll top; INT_MAX (none) lands at the bottom.
		const auto bottomDistance = int(qBound<qint64>(INT_MIN / 2, qint64(history->height()) - history->scrollTop, INT_MAX / 2));
		// The distance is computed in 64 bits and limited to half the int range because it is
		// subtracted again in updateListSize. For rows of 600 and no remembered top it would be
		// about -2147483047, and subtracting that from a taller list would overflow; limited to
		// -1073741824 it still lands far past the end.
		updateListSize(true, true, messageId.isEmpty(), false, bottomDistance);
		showAtMessage(_showAtMsgId);
		onListScroll();
		dragActionUpdate();
		emit loadedForShow();
	} else {
		_showAtMsgId = QString();
		firstLoadMessages();
	}
	emit historyShown(history, _showAtMsgId);
}

void HistoryInner::showAtMessage(const QString &messageId) {
	if (!history) {
		return;
	}
	if (isReadyFor(messageId)) {
		_pendingShowAtId = QString();
		setShowAtMsgId(messageId);
		if (!messageId.isEmpty()) {
			scrollToItem(App::itemById(history->peerName(), messageId));
		}
		return;
	}
	loadToMessage(messageId);
}

// Only a known message with a positive sequence number is searched for; without one, loading older
// pages gives no sure way to reach it.
void HistoryInner::loadToMessage(const QString &messageId) {
	if (!history || messageId.isEmpty()) {
		return;
	}
	const auto message = Xmpp::messageData()->message(messageId);
	if (!message || message->seqNo() <= 0) {
		return;
	}
	// Scrolling to the top loads older pages; each finished page tries again.
	_pendingShowAtId = messageId;
	if (scrollArea) {
		scrollArea->scrollToY(0);
	}
}

void HistoryInner::fastShowAtEnd() {
	if (!history) {
		return;
	}
	// The history gets a chance to prepare its end before it is asked whether it is loaded that
	// far. If it is not, the chat is cleared and read anew from its last message.
	history->getReadyFor(QString());
	setShowAtMsgId(QString());
	if (history->isLoadedToEnd()) {
		if (scrollArea) {
			scrollArea->scrollToY(INT_MAX);
		}
	} else {
		qDebug() << __FILE__ << __LINE__ << "fast show at the end, but not ready, and we will firstLoadMessages again.";
		firstLoadMessages();
	}
}

void HistoryInner::updateShowFrom() {
	if (!history) {
		return;
	}
	if (history->unreadCount() > 0) {
		history->findUnreadAnchor();
	} else {
		history->setUnreadAnchor(nullptr);
	}
}

void HistoryInner::relayoutItems() {
	if (!history || !scrollArea) {
		return;
	}
	// Height, scroll and bottom state are taken from the old layout, which the anchor's position
	// below is also measured in. Taking them after resizeItems would mix old and new heights.
	const auto h = height();
	const auto top = scrollArea->scrollPosition();
	const auto wasAtBottom = scrollArea->maxScrollPosition() < top + 1;
	updateShowFrom();
	if (const auto anchor = history->unreadAnchor(); anchor && anchor->block()) {
		const auto anchorTop = int(h - history->height() - st::historyPadding + anchor->block()->y + anchor->y());
		// A bar is added only when the first unread row lies high enough to be scrolled to about
		// the top of the view. With a maximum scroll of 1200 and a bar of 30, an anchor at 900
		// gets one, while an anchor at 1500 does not, since the unread rows fit on the last
		// screen.
		if (anchorTop < scrollArea->maxScrollPosition() + int(st::unreadBarHeight)) {
			history->insertUnreadBar();
		}
	}
	resizeItems(nullptr);
	updateListSize(false, false, wasAtBottom, true, h - top);
}

int HistoryInner::resizeItems(HistoryItem *resized) {
	if (!history || !scrollArea) {
		return 0;
	}
	// A copy, which the layout may move through the pointer; the history's own scrollTop is not
	// written here.
	auto top = history->scrollTop;
	const auto oldOffset = qMax(0, int(scrollArea->height() - (history->height() + st::historyPadding)));
	history->layoutForWidth(scrollArea->width(), &top, resized);
	// The end of the chat is marked by the largest number and stays the end: shifted by the
	// rows' offset, it overflowed when the view grew taller than a short chat.
	if (top == std::numeric_limits<int>::max()) {
		return top;
	}
	// A chat shorter than the view is pushed down by the free space, so a change of that space
	// shifts the rows. In a view of 800, growth from 600 to 700 shrinks the space from 200 to 100,
	// and the returned top moves by -100.
	const auto newOffset = qMax(0, int(scrollArea->height() - (history->height() + st::historyPadding)));
	return newOffset - oldOffset + top;
}

void HistoryInner::updateListSize(bool keepBottomDistance, bool keepBottomDistanceClamped, bool wasAtBottom,
	bool preferUnreadBar, int bottomDistance) {
	if (!history || !scrollArea) {
		return;
	}
	// Free space above a short chat keeps its rows at the bottom. In a view of 800, content of 600
	// gives a top of 200 and a list of 800; content of 900 gives 0 and 900.
	historyTop = qMax(0, int(scrollArea->height() - (history->height() + st::historyPadding)));
	const auto newHeight = int(history->height() + st::historyPadding + historyTop);
	if (width() != scrollArea->width() || height() != newHeight) {
		resize(scrollArea->width(), newHeight);
		// Where the pointer was last seen over the list (each move over it, and a drag, tells):
		// asking the display for it waited for an answer for every message that came.
		dragActionUpdate(lastMousePos);
	} else {
		update();
	}
	// The first flag that is set decides and the later ones are ignored, so a caller that wants
	// the unread bar must pass both keep flags as false. Scrolling comes after the resize because
	// the targets are measured in the new height.
	if (keepBottomDistance) {
		scrollArea->scrollToY(newHeight - bottomDistance);
	} else if (keepBottomDistanceClamped) {
		scrollArea->scrollToY(wasAtBottom ? INT_MAX : qMax(newHeight - bottomDistance, 0));
	} else if (preferUnreadBar) {
		// A reader who has scrolled up is left in place; only a list that stood at the bottom
		// jumps to the bar or, without one, to the end.
		if (wasAtBottom) {
			if (const auto bar = history->unreadMarker()) {
				scrollToItem(bar);
			} else {
				scrollArea->scrollToY(INT_MAX);
			}
		}
	} else if (wasAtBottom) {
		scrollArea->scrollToY(INT_MAX);
	}
}

bool HistoryInner::firstLoadIdle() {
	return !_firstLoadTask;
}

void HistoryInner::scrollToItem(HistoryItem *item) {
	const auto top = itemTop(item);
	if (top >= 0 && scrollArea) {
		scrollArea->scrollToY(top);
	}
}

// Moves the shared cursor to the row at the given height, starting from its last place, so nearby
// lookups take few steps. A bottom edge is exclusive: where one block ends at 300 and the next
// begins, 300 belongs to the next. Heights above the first row or below the last give that first
// or last row.
void HistoryInner::locateItemAt(int y) {
	if (!history || history->isEmpty()) {
		return;
	}
	const auto &blocks = history->blocks;
	// Blocks and rows may have gone since the last lookup, so the cursor is brought back into
	// range before it is used as an index.
	if (_curBlock >= blocks.size()) {
		_curBlock = blocks.size() - 1;
		_curItem = 0;
	}
	while (_curBlock > 0 && y < historyTop + blocks[_curBlock]->y) {
		--_curBlock;
		_curItem = 0;
	}
	while (_curBlock + 1 < blocks.size() && y >= historyTop + blocks[_curBlock]->y + blocks[_curBlock]->height) {
		++_curBlock;
		_curItem = 0;
	}
	const auto block = blocks[_curBlock];
	if (_curItem >= block->items.size()) {
		_curItem = block->items.size() - 1;
	}
	const auto blockTop = historyTop + block->y;
	while (_curItem > 0 && y < blockTop + block->items[_curItem]->y()) {
		--_curItem;
	}
	while (_curItem + 1 < block->items.size()
		&& y >= blockTop + block->items[_curItem]->y() + block->items[_curItem]->height()) {
		++_curItem;
	}
}

HistoryItem *HistoryInner::itemAt(QPoint localPos) {
	if (!history || history->isEmpty()) {
		return nullptr;
	}
	locateItemAt(localPos.y());
	const auto block = history->blocks[_curBlock];
	return block->items.isEmpty() ? nullptr : block->items[_curItem];
}

QPoint HistoryInner::mapPointToItem(QPoint localPos, HistoryItem *item) {
	const auto top = itemTop(item);
	return (top < 0) ? QPoint() : QPoint(localPos.x(), localPos.y() - top);
}

// Looks no further than the neighbouring block: null at the start of the chat, and also when the
// previous block has no rows.
HistoryItem *HistoryInner::itemBefore(HistoryItem *item) {
	if (!history || !item || !item->block() || item->history() != history) {
		return nullptr;
	}
	const auto block = item->block();
	const auto index = block->items.indexOf(item);
	if (index > 0) {
		return block->items[index - 1];
	}
	const auto blockIndex = history->blocks.indexOf(block);
	if (index < 0 || blockIndex <= 0) {
		return nullptr;
	}
	const auto previous = history->blocks[blockIndex - 1];
	return previous->items.isEmpty() ? nullptr : previous->items.back();
}

HistoryItem *HistoryInner::itemAfter(HistoryItem *item) {
	if (!history || !item || !item->block() || item->history() != history) {
		return nullptr;
	}
	const auto block = item->block();
	const auto index = block->items.indexOf(item);
	if (index >= 0 && index + 1 < block->items.size()) {
		return block->items[index + 1];
	}
	const auto blockIndex = history->blocks.indexOf(block);
	if (index < 0 || blockIndex < 0 || blockIndex + 1 >= history->blocks.size()) {
		return nullptr;
	}
	const auto next = history->blocks[blockIndex + 1];
	return next->items.isEmpty() ? nullptr : next->items.front();
}

bool HistoryInner::isSelectingDown(HistoryItem *from, HistoryItem *to) {
	Q_UNUSED(from);
	Q_UNUSED(to);
	return true;
}

void HistoryInner::repaintItem(const HistoryItem *item) {
	const auto top = itemTop(item);
	if (top >= 0) {
		update(0, top, width(), item->height());
	}
}

void HistoryInner::applyDragSelection(SelectedItems &sel) {
	if (!history || !dragSelFrom || !dragSelTo) {
		return;
	}
	// Whole-message selection replaces a partial one within a message. Only the first entry is
	// looked at, which relies on the two kinds not being mixed in the map.
	if (!sel.isEmpty() && sel.cbegin().value() != FullSelection) {
		sel.clear();
	}
	const auto fromBlock = history->blocks.indexOf(dragSelFrom->block());
	const auto toBlock = history->blocks.indexOf(dragSelTo->block());
	if (fromBlock < 0 || toBlock < 0) {
		return;
	}
	const auto fromTop = dragSelFrom->block()->y + dragSelFrom->y();
	const auto toBottom = dragSelTo->block()->y + dragSelTo->y() + dragSelTo->height();
	// When the drag deselects, the selected entries are walked instead of the rows, and those
	// whose top lies inside the range are removed. A row without a block gets -1, which is above
	// any range, so it stays selected.
	if (!dragSelecting) {
		for (auto i = sel.begin(); i != sel.end();) {
			const auto item = selectedItem(i.key());
			const auto top = (item && item->block()) ? (item->block()->y + item->y()) : -1;
			if (item && item->history() == history && top >= fromTop && top < toBottom) {
				i = sel.erase(i);
			} else {
				++i;
			}
		}
		return;
	}
	const auto fromIndex = dragSelFrom->block()->items.indexOf(dragSelFrom);
	const auto toIndex = dragSelTo->block()->items.indexOf(dragSelTo);
	// The range runs downwards, so dragSelFrom must not lie below dragSelTo. Rows that cannot be
	// selected are dropped from the map on the way.
	for (auto b = fromBlock; b <= toBlock; ++b) {
		const auto block = history->blocks[b];
		const auto first = (b == fromBlock) ? fromIndex : 0;
		const auto last = (b == toBlock) ? toIndex : block->items.size() - 1;
		for (auto i = first; i <= last; ++i) {
			const auto item = block->items[i];
			if (isSelectableItem(item)) {
				const auto found = sel.find(item->id());
				if (found == sel.end()) {
					// The limit stops new entries only; rows already selected can still be set.
					// With a limit of 100 and 98 selected, a range of five new rows adds the upper
					// two and ends.
					if (sel.size() >= MaxSelectedItems) {
						return;
					}
					sel.insert(item->id(), FullSelection);
				} else {
					found.value() = FullSelection;
				}
			} else {
				sel.remove(item->id());
			}
		}
		if (sel.size() >= MaxSelectedItems) {
			break;
		}
	}
}

void HistoryInner::paintEvent(QPaintEvent *e) {
	if (!history) {
		return;
	}
	const auto r = e->rect();
	if (boxLayerHost().isRectCovered(this, r)) {
		return;
	}
	Painter p(this);
	if (r != rect()) {
		p.setClipRect(r);
	}
	if (history->isEmpty()) {
		if (const auto dog = cChatDogImage(); dog && !dog->isNull()) {
			const QRect source = st::msgDogImg;
			const auto x = (width() - source.width()) / 2;
			const auto y = ((height() - source.height()) * 4) / 9;
			p.drawPixmap(QPoint(x, y), *dog, source);
		}
		return;
	}
	locateItemAt(r.top());
	const auto &blocks = history->blocks;
	auto blockIndex = _curBlock;
	auto itemIndex = _curItem;
	auto block = blocks[blockIndex];
	if (block->items.isEmpty()) {
		return;
	}
	// From here on heights are measured from the first row, without the free space above; the
	// painter's shift adds that space back.
	auto y = block->y + block->items[itemIndex]->y();
	p.translate(0, historyTop + y);

	// The drag range paints as selected before it is applied.
	auto rangeTop = 0, rangeBottom = 0;
	if (dragSelFrom && dragSelTo && dragSelFrom->block() && dragSelTo->block()) {
		rangeTop = dragSelFrom->block()->y + dragSelFrom->y();
		rangeBottom = dragSelTo->block()->y + dragSelTo->y() + dragSelTo->height();
	}
	// The lower edge of the painted area in the same row coordinates: with 200 free above, an area
	// from 0 to 800 ends at 600.
	const auto bottom = r.top() + r.height() - historyTop;
	while (y < bottom) {
		const auto item = block->items[itemIndex];
		uint32 selection = 0;
		// Inside the drag range the stored selection is ignored, so a deselecting drag already
		// shows its rows as unselected. Without a drag both limits are 0, no row matches, and the
		// stored selection is used.
		if (y >= rangeTop && y < rangeBottom) {
			selection = (dragSelecting && isSelectableItem(item)) ? FullSelection : 0;
		} else if (!selected.isEmpty()) {
			selection = selected.value(item->id(), 0);
		}
		item->draw(p, selection);
		p.translate(0, item->height());
		y += item->height();
		if (++itemIndex >= block->items.size()) {
			if (++blockIndex >= blocks.size()) {
				break;
			}
			block = blocks[blockIndex];
			itemIndex = 0;
			if (block->items.isEmpty()) {
				break;
			}
		}
	}
	// The status of what is on screen is asked for once the list settles, not from here.
	if (!_statusTimer.isActive()) {
		_statusTimer.start();
	}
}

void HistoryInner::collectShownRange() {
	_statusFrom = _statusTo = QString();
	if (!history || history->isEmpty() || !scrollArea) {
		return;
	}
	const auto top = scrollArea->scrollPosition();
	const auto bottom = top + scrollArea->height();
	locateItemAt(top);
	auto blockIndex = _curBlock;
	auto itemIndex = _curItem;
	// Walks down from the first visible row to the first one that starts below the view. Rows
	// without a message are passed over, so the two ids name the first and last visible messages,
	// or stay empty if there are none.
	while (blockIndex < history->blocks.size()) {
		const auto block = history->blocks[blockIndex];
		if (itemIndex >= block->items.size()) {
			++blockIndex;
			itemIndex = 0;
			continue;
		}
		const auto item = block->items[itemIndex++];
		if (historyTop + block->y + item->y() >= bottom) {
			break;
		}
		if (const auto message = item->message()) {
			if (_statusFrom.isEmpty()) {
				_statusFrom = message->uniqueId();
			}
			_statusTo = message->uniqueId();
		}
	}
}

void HistoryInner::sendStatusRequest() {
	if (!history || !history->peer() || history->peer()->isCustomerService()) {
		return;
	}
	collectShownRange();
	if (_statusFrom.isEmpty()) {
		return;
	}
	// Repaints without a scroll give the same range, which is not asked for twice.
	if (_statusFrom == _statusSentFrom && _statusTo == _statusSentTo) {
		return;
	}
	const auto manager = Xmpp::xmppManager();
	// The range counts as sent only if the manager took the request; otherwise the next timer run
	// tries it again.
	if (manager && manager->requestChatStatusMsg(history->peer(), _statusFrom, _statusTo)) {
		_statusSentFrom = _statusFrom;
		_statusSentTo = _statusTo;
	}
}

void HistoryInner::keyPressEvent(QKeyEvent *e) {
	HistoryInnerBase::keyPressEvent(e);
	// A voice-only group has no composer to send a waiting forward from: Enter in the list does.
	const auto main = chatScreen ? chatScreen->selectionHub() : nullptr;
	const auto group = (history && history->peer()) ? history->peer()->asGroup() : nullptr;
	if (!main || !group || !group->voiceState() || !main->hasForwardingItems()
		|| (e->key() != Qt::Key_Enter && e->key() != Qt::Key_Return)) {
		return;
	}
	// Read before the panel is hidden, since hiding it would change the answer.
	auto attention = chatScreen && chatScreen->isAttentionPanelShown();
	if (attention) {
		chatScreen->hideAttentionPanel(false);
		const auto self = Xmpp::self();
		// The choice made in the panel counts only for those allowed to use it: any member if the
		// group permits it, otherwise its owner and managers. For others the forward still goes
		// out, without attention.
		attention = group->memberSendTopMessage() || group->owner() == self || group->groupManagers().contains(self);
	}
	main->finishForwarding(history, attention);
}
