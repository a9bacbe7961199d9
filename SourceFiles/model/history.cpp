/*
 * Keeps what is loaded of a chat as blocks of rows with vertical positions, and the state derived
 * from them: day separators, the unread bar, the last message, unread sums and the ids of media
 * rows by kind. Live messages enter through addNewMessage and pages through the slice methods; a
 * message id that has a registered row gets that row again from createItem. The first block holds
 * just the separator of the oldest loaded day. Code that adds, removes or resizes rows must move
 * later rows, later blocks and the total height by the same amount, and drop pointers to deleted
 * rows.
 */
#include "model/history.h"

#include "model/appregistry.h"
#include "model/shellhost.h"
#include "model/history/history_media.h"
#include "model/history/history_message.h"
#include "model/history/history_service.h"

#include "core/hosts.h"
#include "core/local_time.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "gui/animated_gif.h"
#include "style/style.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QDebug>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace {

// A function-local static, so the slot exists whenever it is first asked for, whatever the order
// of static initialization.
Hosts::Slot<HistoryHost> &hostSlot() {
	static Hosts::Slot<HistoryHost> slot("HistoryHost");
	return slot;
}

// Builds the slot during static initialization instead of at the first call.
const bool kHostRegistered = (hostSlot(), true);

std::unique_ptr<AnimatedGif> gGifPlayer;

// One player serves all chats. Callers that just stop or query pass false and get null when
// nothing was ever played, so they do not create it.
AnimatedGif *gifPlayer(bool create) {
	if (!gGifPlayer && create) {
		gGifPlayer = std::make_unique<AnimatedGif>();
		QObject::connect(gGifPlayer.get(), &AnimatedGif::relayoutWanted, [](HistoryItem *item) {
			item->computeLayout();
			emit App::allHistories().itemResized(item, false);
		});
		QObject::connect(gGifPlayer.get(), &AnimatedGif::repaintWanted, [](HistoryItem *item) {
			emit App::allHistories().itemRepaint(item->history() ? item->history()->peerName() : QString(), item);
		});
	}
	return gGifPlayer.get();
}

// Sixteen bits wide on purpose of the order value in setChatListOrder: it wraps from 65535 to 0
// and cannot spill into the seconds above it.
uint16 gOrderCounter = 0;

// A local time's seconds since the epoch. Turning a local time into an epoch time makes the C
// library look at the time zone again, which costs microseconds on every new message; the offset
// is taken once per local day instead. A day with a daylight-saving switch is converted time by
// time, and the offset is checked again when TZ changes and at least once a second, so a change of
// the system zone is seen as soon as the C library would see it, or within that second.
qint64 epochSecondsOf(const QDateTime &date) {
	if (date.timeSpec() != Qt::LocalTime) {
		return date.toSecsSinceEpoch();
	}
	struct DayOffset {
		qint64 day = std::numeric_limits<qint64>::min();
		qint64 offsetMs = 0;
		ZoneStamp stamp;
	};
	// Chat-list order is set on the main thread only.
	static DayOffset cached;
	constexpr auto kUnixEpochDay = qint64(2440588);
	constexpr auto kDayMs = qint64(86400000);
	const auto day = date.date().toJulianDay();
	// The wall-clock time counted as if it were UTC; subtracting the zone offset gives the epoch
	// time. At three hours east of UTC, midnight of 2 January 1970 gives 86,400,000 ms, less
	// 10,800,000 ms is 75,600 seconds.
	const auto localMs = (day - kUnixEpochDay) * kDayMs + date.time().msecsSinceStartOfDay();
	if (day == cached.day && cached.stamp.fresh()) {
		return (localMs - cached.offsetMs) / 1000;
	}
	const auto exact = date.toMSecsSinceEpoch();
	// The stamp has aged, but the zone is the same and the cached offset still gives the exact
	// result: renewing the stamp is enough.
	if (day == cached.day && cached.stamp.sameZone() && localMs - cached.offsetMs == exact) {
		cached.stamp.take();
		return exact / 1000;
	}
	// The entry is invalidated before the offset is measured again, so a day that fails the test
	// below leaves nothing cached.
	cached.day = std::numeric_limits<qint64>::min();
	cached.stamp.clear();
	const auto offsetAt = [&](const QTime &time) {
		const QDateTime local(date.date(), time, Qt::LocalTime);
		return (day - kUnixEpochDay) * kDayMs + time.msecsSinceStartOfDay() - local.toMSecsSinceEpoch();
	};
	// The offset counts as constant for the day when the first and the last millisecond agree and
	// it reproduces this very time. On a day with a switch the ends differ, and each time is
	// converted exactly.
	const auto offset = offsetAt(QTime(0, 0));
	if (offset == offsetAt(QTime(23, 59, 59, 999)) && localMs - offset == exact) {
		cached.day = day;
		cached.offsetMs = offset;
		cached.stamp.take();
	}
	return exact / 1000;
}

void logHistory(const QString &text) {
	qDebug().noquote() << "history" << text;
}

bool sameDay(const HistoryItem *a, const HistoryItem *b) {
	return a->date().date() == b->date().date();
}

} // namespace

TextParseOptions serviceTextOptions = {
	TextOptMultiline | TextOptLinks | TextOptCommands | TextOptMentions | TextOptHashtags,
	0, 0, Qt::LayoutDirectionAuto };
// Computed at each call from the style's metrics, unlike the constant options above.
TextParseOptions webPageTextOptions() {
	return { TextOptMultiline | TextOptCommands,
		int32(st::msgMaxWidth - st::msgPadding.left() - st::msgPadding.right() - st::webPageLeft),
		2 * st::webPageTitleFont->height, Qt::LayoutDirectionAuto };
}

void setHistoryHost(HistoryHost *host) {
	hostSlot().install(host);
}

HistoryHost *historyHost() {
	return &hostSlot().get();
}

// OverviewCount stands for no kind: callers must test for it before using the result as an index
// into the overview arrays.
int overviewKindOf(const HistoryItem *item) {
	const auto media = item ? item->media(true) : nullptr;
	return media ? media->overviewKind() : OverviewCount;
}

// Blocks.

int32 HistoryBlock::layoutForWidth(int32 width, int32 *keepY, HistoryItem *resizedItem) {
	// Stacks the rows from 0 and returns the block's height. keepY is a position inside the block
	// that must stay on the same row: at 130 in a row that starts at 100 it is 30 into the row,
	// and if that row moves to 120 it becomes 150.
	int32 y = 0;
	for (const auto item : qAsConst(items)) {
		const auto oldY = item->y();
		const auto oldHeight = item->height();
		const auto keep = keepY && *keepY >= oldY && *keepY < oldY + oldHeight;
		if (keep) {
			*keepY -= oldY;
		}
		item->setY(y);
		// With a single resized row the others keep their known height and are just moved, which
		// spares laying them out again.
		const auto h = (resizedItem && resizedItem != item) ? item->height() : item->resize(width);
		if (keep) {
			*keepY += y;
			// Cleared after the first match, or the moved position could match a later row and be
			// shifted twice.
			keepY = nullptr;
		}
		y += h;
	}
	height = y;
	return height;
}

void HistoryBlock::clear(bool leaveItems) {
	// The list is emptied before the walk, so nothing that a row's deletion sets off can change
	// the list being walked.
	const auto list = std::exchange(items, {});
	for (const auto item : list) {
		item->setBlock(nullptr);
		if (!leaveItems) {
			delete item;
		}
	}
}

// Takes a row out and repairs what depended on it: the unread anchor, the day separator above it,
// the unread count, the bar pointer and the positions below. The row itself is not deleted here,
// but the block is when this was its last row.
void HistoryBlock::removeItem(HistoryItem *item) {
	const auto h = _history;
	auto index = items.indexOf(item);
	// The anchor moves first, while the row's index still tells where the search for the next
	// message starts.
	if (item == h->_unreadAnchor) {
		h->moveUnreadAnchorAfter(this, index);
	}
	if (index < 0) {
		return;
	}
	QDateTime remakeTopDate;
	auto blockIndex = int(h->blocks.indexOf(this));
	if (blockIndex >= 0 && item->type() != HistoryItemDate) {
		// The row after it, past the unread bar.
		const auto after = [&](int b, int i) -> HistoryItem* {
			for (auto skipped = 0; b < h->blocks.size(); ++b, i = 0) {
				const auto &list = h->blocks[b]->items;
				for (; i < list.size(); ++i) {
					if (list[i]->type() == HistoryItemUnreadBar && !skipped++) {
						continue;
					}
					return list[i];
				}
			}
			return nullptr;
		};
		const auto next = after(blockIndex, index + 1);
		// The row was the last of its day. If a separator stands right above it, past the unread
		// bar, that separator announces nothing any more and goes too.
		if (!next || next->type() == HistoryItemDate) {
			auto p = index - 1;
			if (p >= 0 && items[p]->type() == HistoryItemUnreadBar) {
				--p;
			}
			if (p < 0) {
				const auto previous = (blockIndex > 0) ? h->blocks[blockIndex - 1] : nullptr;
				const auto lonelyDate = previous && previous->items.size() == 1
					&& previous->items.front()->type() == HistoryItemDate;
				// A first content block must follow a top block made of one separator. Anything
				// else is logged and left as it is.
				if (!previous || previous->items.isEmpty() || (blockIndex == 1 && !lonelyDate)) {
					const auto first = h->blocks.front()->items.size();
					PEXI_LOG_WARN(QStringLiteral("App Error: Found bad history, with no first date block: %1").arg(first));
				} else if (previous->items.back()->type() == HistoryItemDate) {
					// With Monday in the top block and the rows Monday message, Tuesday separator,
					// Tuesday message, removing the Monday message makes Tuesday the oldest day.
					// The inner Tuesday separator goes, and a new top block for Tuesday is made
					// below.
					if (blockIndex == 1 && next) {
						remakeTopDate = next->date();
						next->destroy();
					}
					previous->items.back()->destroy();
				}
			} else if (items[p]->type() == HistoryItemDate) {
				items[p]->destroy();
			}
		}
	}
	// Looked up again, because destroying a separator above moves the row: with the separator at 3
	// and the row at 4, the row is now at 3.
	index = items.indexOf(item);
	const auto dh = item->height();
	items.remove(index);
	// Only message rows count: a separator or the unread bar going lowers nothing.
	if (item->type() == HistoryItemMessage && item->message() && !item->isOutgoing() && item->isUnread()
		&& h->_unreadCount && h->_peer) {
		// The peer's number is lowered first and the chat's count copied from it, so both stay
		// equal.
		h->_peer->decreaseUnreadNumber();
		h->setUnreadMessageCount(h->_peer->unreadNumber(), true);
	}
	if (item->type() == HistoryItemUnreadBar && h->_unreadBar == item) {
		h->_unreadBar = nullptr;
	}
	if (remakeTopDate.isValid()) {
		h->prependDateBlock(remakeTopDate);
	}
	if (!items.isEmpty()) {
		for (auto i = index; i < items.size(); ++i) {
			items[i]->setY(items[i]->y() - dh);
		}
		height -= dh;
		h->shiftBlocksAfter(this, dh);
	} else {
		// This deletes the block whose method is running: nothing of it may be touched afterwards.
		h->dropBlock(this);
	}
}

// History.

History::History(const QString &peer)
: _peerName(peer)
, _peer(Xmpp::peerData()->peer(peer))
, _cachedPreview(int32(st::dlgRichMinWidth)) {
	// Rows are made only for histories: from the first one on, the store keeps in its table what a
	// row shows, and no more than a bounded cache of the rest.
	static const auto watched = [] {
		Xmpp::messageData()->setInUse([](const Xmpp::Message *message) {
			return App::itemById(message->with(), message->uniqueId()) != nullptr;
		});
		return true;
	}();
	Q_UNUSED(watched);
	logHistory(QStringLiteral("init history with peer: %1").arg(peer));
	// -1 means that the total of a kind is not known.
	for (auto &total : _overviewTotals) {
		total = -1;
	}
	if (_peer) {
		// Set before the count, which adds to the muted sum as well when the chat is muted.
		_muted = !_peer->pushState();
		setUnreadMessageCount(_peer->unreadNumber(), true);
	}
}

History::~History() {
	// Goes first: it also takes this chat's unread count out of the sums kept by Histories.
	clear(false);
	// Their owners delete them later: they must not reach back into a freed history.
	for (const auto row : std::exchange(_outsideRows, {})) {
		row->leaveHistory();
	}
	// Detached rows of this chat go with it: nothing may keep pointing at a freed history.
	const auto &registered = App::registeredItems();
	const auto i = registered.constFind(_peerName);
	if (i != registered.cend()) {
		// Collected before deletion, because deleting a row may change the registry that is being
		// walked.
		QList<HistoryItem*> detached;
		for (const auto item : *i) {
			if (item->history() == this && item->isDetached()) {
				detached.push_back(item);
			}
		}
		qDeleteAll(detached);
	}
}

// Returns the row of a message, registered under its id, and makes one if there is none. A given
// block is just noted in the row; the caller must add the row to the block's list. Returns null
// without a message or a peer.
HistoryItem *History::createItem(HistoryBlock *block, Xmpp::Message *message) {
	if (!message) {
		logHistory(QStringLiteral("no valid msg to create item"));
		return nullptr;
	}
	if (!_peer) {
		logHistory(QStringLiteral("no valid peer to create item"));
		return nullptr;
	}
	const auto id = message->uniqueId();
	if (const auto existing = App::itemById(_peerName, id)) {
		if (block) {
			// A row has one block at a time, so it leaves the old one before it is given the new
			// one.
			if (existing->block()) {
				existing->detach();
			}
			existing->setBlock(block);
		}
		if (message->hasMedia()) {
			existing->refreshMedia(message, false);
			existing->computeLayout();
		}
		logHistory(QStringLiteral("create %1 his item: msg id %2 already exist.").arg(_peerName, id));
		return existing;
	}
	logHistory(QStringLiteral("create %1 his item: msg id %2").arg(_peerName, id));
	HistoryItem *item = (message->type() == Xmpp::Message::Tips)
		? static_cast<HistoryItem*>(new HistoryTipsMsg(this, block, message))
		: new HistoryMessage(this, block, message);
	return registerHistoryItem(_peerName, item, false);
}

// The caller owns the row. It is not registered, so a lookup by id does not find it, and the same
// message may have a registered row as well. The history remembers the pointer so that its
// destructor can cut the row's link back.
std::unique_ptr<HistoryItem> History::createOutsideItem(Xmpp::Message *message) {
	if (!message || !_peer) {
		return nullptr;
	}
	std::unique_ptr<HistoryItem> row((message->type() == Xmpp::Message::Tips)
		? static_cast<HistoryItem*>(new HistoryTipsMsg(this, nullptr, message))
		: new HistoryMessage(this, nullptr, message));
	row->setOutside();
	_outsideRows.insert(row.get());
	row->computeLayout();
	return row;
}

// Brings a live message into the chat and returns its row. It stays a detached row while newer
// messages are not loaded, goes before its successor if that one is loaded, and is otherwise
// appended. Null means that no row could be made.
HistoryItem *History::addNewMessage(Xmpp::Message *message, NewMessageType type) {
	logHistory(QStringLiteral("history %1 (inboxReadBefor %2) add message %3")
		.arg(_peer ? _peerName : QString()).arg(_readUntil).arg(message ? message->uniqueId() : QString()));
	if (!message) {
		return nullptr;
	}
	// Just makes sure the row exists: neither the last message nor the unread state changes.
	if (type == NewMessageExisting) {
		return createItem(nullptr, message);
	}
	// Newer messages are missing between the loaded rows and this one, so appending it would hide
	// the gap. It can still become the last message.
	if (!_loadedAtBottom) {
		const auto item = createItem(nullptr, message);
		if (!item) {
			return nullptr;
		}
		setLastMessage(item, false);
		// Each message of a burst made a row of its own that stayed until sign-out.
		if (item->detached() && item == _lastMessage) {
			keepDetachedLast(item);
		}
		if (type == NewMessageUnread) {
			newItemAdded(item);
		}
		return item;
	}
	if (!_peer) {
		return nullptr;
	}
	if (const auto existing = App::itemById(_peerName, message->uniqueId())) {
		// Delivered twice: the placed row is returned and the message is not counted as new again.
		if (isInBlocks(existing)) {
			return existing;
		}
		// A fresh row replaces the stale one, which goes for good instead of leaking.
		existing->destroy();
	}
	if (!blocks.isEmpty() && _rowsPlaced >= kUnshownRowsKept && !historyHost()->historyShown(this)) {
		// A chat that is not open: what came before is in the store. Kept, every message of a
		// burst into it stayed in memory until sign-out.
		unloadRows();
	}
	// Filed inside the chat (a message that came after newer ones: at the first sign-in the newest
	// comes first, the ones before it with the pull it sets off): it goes before the row the chat
	// has after it, not at the end.
	if (const auto next = blocks.isEmpty() ? nullptr : App::itemById(_peerName, message->next());
			next && isInBlocks(next)) {
		// A null here falls through to appending at the end.
		if (const auto item = insertBefore(next, message)) {
			++_rowsPlaced;
			if (type == NewMessageUnread) {
				newItemAdded(item);
			}
			const auto kind = overviewKindOf(item);
			if (kind < OverviewCount) {
				overviewAppend(item, kind);
			}
			return item;
		}
	}
	const auto wasEmpty = blocks.isEmpty();
	const auto block = wasEmpty ? new HistoryBlock(this) : blocks.back();
	const auto item = createItem(block, message);
	return appendNewItem(block, wasEmpty, item, type == NewMessageUnread);
}

// Puts a message's row above next and keeps the day separators right. Null means nothing was
// placed, and the row made for it is gone.
HistoryItem *History::insertBefore(HistoryItem *next, Xmpp::Message *message) {
	const auto nextBlock = next->block();
	const auto blockIndex = int(blocks.indexOf(nextBlock));
	const auto itemIndex = int(nextBlock->items.indexOf(next));
	if (blockIndex < 0 || itemIndex < 0 || !_peer) {
		return nullptr;
	}
	const auto made = [&]() -> HistoryItem * {
		return (message->type() == Xmpp::Message::Tips)
			? static_cast<HistoryItem*>(new HistoryTipsMsg(this, nullptr, message))
			: new HistoryMessage(this, nullptr, message);
	};
	const auto item = made();
	const auto day = item->date().date();
	const auto nextDay = next->date().date();
	if (day == nextDay) {
		logHistory(QStringLiteral("history %1 message %2 placed before %3").arg(_peerName, message->uniqueId(), next->id()));
		return insertItemAt(item, blockIndex, itemIndex);
	}
	// Of an earlier day: above the separator of the next one's day, under one of its own.
	auto separatorBlock = blockIndex;
	auto separatorIndex = itemIndex - 1;
	// The separator can be the last row of the block before, when next opens its own block.
	if (separatorIndex < 0 && separatorBlock > 0) {
		--separatorBlock;
		separatorIndex = int(blocks[separatorBlock]->items.size()) - 1;
	}
	const auto separator = (separatorIndex >= 0) ? blocks[separatorBlock]->items[separatorIndex] : nullptr;
	// A message of a later day cannot stand above next, and without a separator directly above
	// next there is no day boundary to insert at.
	if (day > nextDay || !separator || separator->type() != HistoryItemDate) {
		delete item;
		return nullptr;
	}
	logHistory(QStringLiteral("history %1 message %2 of an earlier day placed before %3").arg(_peerName, message->uniqueId(), next->id()));
	if (separatorBlock == 0) {
		// The top date block announces the next one's day: the message is the oldest row now. It
		// and a separator of that day go before it, and the top block announces the message's day.
		if (!insertItemAt(item, blockIndex, itemIndex)) {
			return nullptr;
		}
		// The message took the index of next, so the separator of the next day goes one below it,
		// between the two.
		insertItemAt(new HistoryDateMsg(this, nullptr, nextDay), blockIndex, itemIndex + 1);
		dropBlock(blocks.front());
		prependDateBlock(item->date());
		return item;
	}
	// Takes the separator's index and pushes it down. With Monday message, Wednesday separator,
	// Wednesday message, a Tuesday message lands between the first two; the row above is Monday's,
	// so a Tuesday separator is then inserted at the same index, above the message.
	const auto placed = insertItemAt(item, separatorBlock, separatorIndex);
	if (!placed) {
		return nullptr;
	}
	const auto above = (separatorIndex > 0)
		? blocks[separatorBlock]->items[separatorIndex - 1]
		: (separatorBlock > 0 && !blocks[separatorBlock - 1]->items.isEmpty())
		? blocks[separatorBlock - 1]->items.back()
		: nullptr;
	if (!above || above->date().date() != day) {
		insertItemAt(new HistoryDateMsg(this, nullptr, day), separatorBlock, separatorIndex);
	}
	return placed;
}

// Frees the chat's rows but keeps its last message as a detached row, which the chat list still
// needs. The chat counts as loaded at the bottom, so the next new message starts a fresh block.
void History::unloadRows() {
	if (const auto bar = std::exchange(_unreadBar, nullptr)) {
		bar->destroy();
	}
	_unreadAnchor = nullptr;
	const auto last = _lastMessage;
	const auto list = std::exchange(blocks, {});
	for (const auto block : list) {
		const auto items = std::exchange(block->items, {});
		for (const auto item : items) {
			// With its block forgotten and the block's list already empty, a row is deleted
			// without the repairs of removeItem, which would be wasted on a chat being emptied.
			item->setBlock(nullptr);
			if (item != last) {
				delete item;
			}
		}
		delete block;
	}
	if (last) {
		keepDetachedLast(last);
		last->dropLaidOutText();
	}
	forgetOverviewRows();
	_height = 0;
	// The older messages are no longer loaded, so paging up has to fetch them again.
	_loadedAtTop = false;
	_loadedAtBottom = true;
	_rowsPlaced = 0;
	// Opened again, the chat shows its newest messages.
	scrollTop = 2147483647;
	scrollItemId = QString();
	scrollItemOffset = 0;
}

void History::dropLaidOutTexts() {
	for (const auto block : qAsConst(blocks)) {
		for (const auto item : qAsConst(block->items)) {
			item->dropLaidOutText();
		}
	}
	// The last message may be detached, and the walk over the blocks does not reach it then.
	if (_lastMessage) {
		_lastMessage->dropLaidOutText();
	}
}

void History::dropCachedPreview() {
	_cachedPreviewOwner = nullptr;
	_cachedPreview = Text(int32(st::dlgRichMinWidth));
}

// Puts a row at the end of the last block, or of a new one that is not yet in the list. With
// newBlock the method owns the block: it files it, or deletes it when there is no row.
HistoryItem *History::appendNewItem(HistoryBlock *block, bool newBlock, HistoryItem *item, bool isNew) {
	if (!item) {
		if (newBlock) {
			delete block;
		}
		return nullptr;
	}
	if (newBlock) {
		// The date block goes first because it raises the total height: with a separator 30 high
		// the new block starts at 30.
		prependDateBlock(item->date());
		block->y = _height;
		blocks.push_back(block);
	} else if (!block->items.isEmpty() && !sameDay(block->items.back(), item)) {
		if (const auto date = createDateSeparator(this, block, item->date())) {
			block->items.push_back(date);
			layoutItemInBlock(date, block, true);
		}
	}
	block->items.push_back(item);
	item->setBlock(block);
	++_rowsPlaced;
	setLastMessage(item, false);
	layoutItemInBlock(item, block, true);
	// Announced after the row is placed and laid out, so listeners find it in the chat.
	if (isNew) {
		newItemAdded(item);
	}
	const auto kind = overviewKindOf(item);
	if (kind < OverviewCount) {
		overviewAppend(item, kind);
	}
	return item;
}

// Places a row at the block's current end. Without a width nothing is measured; the first
// layoutForWidth does it. addToHistory is false for a block that is not filed yet, whose whole
// height the caller adds later, so that it is not counted twice.
void History::layoutItemInBlock(HistoryItem *item, HistoryBlock *block, bool addToHistory) {
	if (!_width) {
		return;
	}
	item->setY(block->height);
	const auto h = item->resize(_width);
	block->height += h;
	if (addToHistory) {
		_height += h;
	}
}

// Files a block with one separator above the rest. It does not look for a top block already there:
// the caller must have removed that one.
void History::prependDateBlock(const QDateTime &date) {
	const auto block = new HistoryBlock(this);
	const auto item = createDateSeparator(this, block, date);
	if (!item) {
		delete block;
		return;
	}
	block->items.push_back(item);
	if (_width) {
		item->setY(0);
		block->height = item->resize(_width);
		_height += block->height;
		for (const auto other : qAsConst(blocks)) {
			other->y += block->height;
		}
	}
	blocks.push_front(block);
}

// Read at once where the user sees the chat, as the conversations decide. Otherwise the chat
// counts the message, also when open in the active window while the user is away: the window's
// read check takes the count when he is back, with the read receipts.
void History::unreadItemAdded(HistoryItem *item) {
	const auto read = App::allHistories().readOnArrival(this, item);
	if (!read && _peer) {
		setUnreadMessageCount(_peer->unreadNumber(), true);
	}
	emit App::allHistories().unreadItemAdded(this, item);
}

// This and the forwards below emit on the shared Histories object, so listeners connect once
// instead of to every chat.
void History::itemChanged(const HistoryItem *item) {
	emit App::allHistories().itemRepaint(_peerName, item);
}

void History::itemResized(HistoryItem *item, bool scrollToIt) {
	emit App::allHistories().itemResized(item, scrollToIt);
}

void History::orderChanged() {
	emit App::allHistories().chatOrderChanged(this);
}

void History::rowChanged() {
	emit App::allHistories().chatListRowChanged(this);
}

void History::messagesArrived() {
	emit App::allHistories().messagesArrived(_peerName);
}

void History::messagesRemoved(const QStringList &ids) {
	emit App::allHistories().messagesRemoved(_peerName, ids);
}

void History::lastMessageGone() {
	emit App::allHistories().lastMessageGone(_peerName);
}

void History::conversationDestroyed(const QString &user, qulonglong timestamp) {
	emit App::allHistories().conversationDestroyed(_peerName, user, timestamp);
}

void History::waitingForKeys(const QString &uid) {
	emit App::allHistories().waitingForKeys(_peerName, uid);
}

void History::newItemAdded(HistoryItem *item) {
	App::checkImageCacheSize();
	if (item->isOutgoing()) {
		// Writing into the chat takes the unread bar away.
		if (_unreadBar) {
			_unreadBar->destroy();
		}
	} else if (const auto message = item->message(); (message && message->takeCountedNew()) || item->isUnread()) {
		// One the session counted is unread though it is older than the newest read: it was held
		// back for its sender's keys, and the chat's count would stay short of the store's.
		unreadItemAdded(item);
	} else {
		PEXI_LOG_INFO(QStringLiteral("not handle unread events with new item already read"));
		App::allHistories().arrivedRead(this, item);
	}
}

// Appends a row to the block of a page being built. When the day changes, the separator goes at
// the end of the previous row's block. That may be a block already filed, and then the total
// height grows here, while the new block is added as a whole by the caller.
HistoryItem *History::appendToSliceBlock(HistoryItem *item, HistoryItem *prev, HistoryBlock *block) {
	if (prev && !sameDay(prev, item)) {
		const auto prevBlock = prev->block();
		if (const auto date = createDateSeparator(this, prevBlock, item->date())) {
			prevBlock->items.push_back(date);
			layoutItemInBlock(date, prevBlock, prevBlock != block);
		}
	}
	block->items.push_back(item);
	item->setBlock(block);
	layoutItemInBlock(item, block, false);
	return item;
}

// Accepts null. A detached row, or one of another history, is not in the blocks.
bool History::isInBlocks(const HistoryItem *item) const {
	return item && item->history() == this && item->block() && blocks.contains(item->block());
}

QVector<Xmpp::Message*> History::sliceMessages(const QVector<QString> &ids) const {
	QVector<Xmpp::Message*> result;
	result.reserve(ids.size());
	// The ids come newest first and are walked from the end, so the result is oldest first: c, b,
	// a gives a, b, c. Messages already placed or not in the store are left out.
	for (auto i = ids.size(); i != 0;) {
		const auto &id = ids[--i];
		if (isInBlocks(App::itemById(_peerName, id))) {
			continue;
		}
		if (const auto message = Xmpp::messageData()->message(id)) {
			result.push_back(message);
		}
	}
	return result;
}

// Rows made ahead for these messages are no longer pending. One that still shows the store's
// object stays registered, and createItem picks it up.
void History::takeRowsAhead(const QVector<Xmpp::Message*> &messages) {
	for (auto i = messages.cbegin(); i != messages.cend() && !_rowsAhead.isEmpty(); ++i) {
		const auto message = *i;
		if (_rowsAhead.remove(message->uniqueId())) {
			const auto row = App::itemById(_peerName, message->uniqueId());
			if (row && row->message() != message && !row->block()) {
				row->destroy(); // made from an object the store has replaced since
			}
		}
	}
}

// Adds a page above the loaded rows. The top date block is dropped, the page filed, and a new date
// block made for the day that is now the oldest.
void History::addOlderSlice(const QVector<QString> &ids) {
	const auto messages = sliceMessages(ids);
	takeRowsAhead(messages);
	// A page of 24 ids or fewer is taken as the start of the chat, and so is one that brings
	// nothing new: 25 ids with one new message leave it open.
	if (ids.size() <= 24 || messages.isEmpty()) {
		logHistory(QStringLiteral("add older slice at top"));
		_loadedAtTop = true;
		if (messages.isEmpty()) {
			return;
		}
	}
	int32 dh = 0;
	int added = 0;
	if (!blocks.isEmpty()) {
		const auto top = blocks.takeFirst();
		if (_width) {
			// dh gathers the net shift of the old blocks. With the old separator 30 high, a page
			// of 500 and a new separator of 30, it is -30 + 500 + 30 = 500; if no row was made,
			// the separators cancel out to 0.
			dh = -top->height;
		}
		delete top;
	}
	const auto oldFirst = blocks.isEmpty() || blocks.front()->items.isEmpty()
		? nullptr
		: blocks.front()->items.front();
	const auto block = new HistoryBlock(this);
	block->items.reserve(messages.size() + 1);
	HistoryItem *prev = nullptr;
	for (const auto message : messages) {
		if (const auto item = createItem(block, message)) {
			prev = appendToSliceBlock(item, prev, block);
		}
	}
	// The dropped date block had announced the day of the old first row. If the page ends on
	// another day, that row needs a separator of its own at the end of the page.
	if (oldFirst && prev && !sameDay(oldFirst, prev)) {
		if (const auto date = createDateSeparator(this, block, oldFirst->date())) {
			block->items.push_back(date);
			layoutItemInBlock(date, block, false);
		}
	}
	if (!block->items.isEmpty()) {
		blocks.push_front(block);
		if (_width) {
			dh += block->height;
			++added;
		}
		if (_loadedAtBottom) {
			// Walked newest first because each id is put in front: rows 1, 2, 3 before a list of 4
			// are added as 3, 2, 1 and give 1, 2, 3, 4.
			for (auto i = block->items.size(); i != 0;) {
				const auto item = block->items[--i];
				const auto kind = overviewKindOf(item);
				if (kind < OverviewCount) {
					overviewPrepend(item, kind);
				}
			}
		}
	} else {
		delete block;
	}
	if (!blocks.isEmpty() && !blocks.front()->items.isEmpty()) {
		const auto dateBlock = new HistoryBlock(this);
		if (const auto date = createDateSeparator(this, dateBlock, blocks.front()->items.front()->date())) {
			dateBlock->items.push_back(date);
			if (_width) {
				date->setY(0);
				dateBlock->height = date->resize(_width);
				if (added) {
					blocks.front()->y += dateBlock->height;
				}
				dh += dateBlock->height;
				++added;
			}
			blocks.push_front(dateBlock);
		} else {
			delete dateBlock;
		}
	}
	if (_width && dh) {
		// The first added blocks are new and already have their positions; the older ones after
		// them move.
		for (auto i = added; i < blocks.size(); ++i) {
			blocks[i]->y += dh;
		}
		_height += dh;
	}
	if (_loadedAtBottom && !_lastMessage) {
		setLastMessage(newestRegularItem(), false);
	}
}

// Adds a page below the loaded rows, or the first page of an empty chat, which then gets its top
// date block at the end.
void History::addNewerSlice(const QVector<QString> &ids) {
	const auto wasEmpty = blocks.isEmpty();
	const auto messages = sliceMessages(ids);
	takeRowsAhead(messages);
	// A page that reaches the chat's last message, or brings little new, is its end.
	const auto reachesEnd = !ids.isEmpty() && _peer && ids.front() == _peer->lastMessage();
	if (messages.size() <= 24 || reachesEnd) {
		logHistory(QStringLiteral("add new slice at bottom"));
		_loadedAtBottom = true;
		if (!_lastMessage) {
			setLastMessage(newestRegularItem(), false);
		}
	}
	if (!messages.isEmpty()) {
		// Starting from the last loaded row lets a change of day between the pages get its
		// separator too.
		HistoryItem *prev = (blocks.isEmpty() || blocks.back()->items.isEmpty()) ? nullptr : blocks.back()->items.back();
		const auto block = new HistoryBlock(this);
		block->items.reserve(messages.size() + 1);
		for (const auto message : messages) {
			if (const auto item = createItem(block, message)) {
				prev = appendToSliceBlock(item, prev, block);
			}
		}
		if (!block->items.isEmpty()) {
			// Read after the loop, because a separator added to the previous block has raised the
			// height meanwhile.
			block->y = _height;
			blocks.push_back(block);
			_height += block->height;
			logHistory(QStringLiteral("add new slice at bottom\u3002 blocks count:%1, last block's items count:%2,  newest seqno:%3")
				.arg(blocks.size()).arg(block->items.size()).arg(block->items.back()->id()));
			// Only the new rows join the overview lists: they follow every loaded row.
			QSet<int> touched;
			for (const auto item : qAsConst(block->items)) {
				const auto kind = overviewKindOf(item);
				if (kind < OverviewCount && _overviewTotals[kind] != 0 && !_overviewSets[kind].contains(item->id())) {
					_overviewIds[kind].push_back(item->id());
					_overviewSets[kind].insert(item->id(), true);
					touched.insert(kind);
				}
			}
			// One signal for a kind, however many rows of it the page had.
			for (const auto kind : touched) {
				reportOverview(kind);
			}
			if (_loadedAtBottom) {
				setLastMessage(newestRegularItem(), false);
			}
		} else {
			delete block;
			// No message of the page gave a row, so the loaded rows are taken as the end.
			_loadedAtBottom = true;
			setLastMessage(newestRegularItem(), false);
		}
	}
	if (wasEmpty && !blocks.isEmpty() && !blocks.front()->items.isEmpty()) {
		const auto dateBlock = new HistoryBlock(this);
		if (const auto date = createDateSeparator(this, dateBlock, blocks.front()->items.front()->date())) {
			dateBlock->items.push_back(date);
			date->setY(0);
			dateBlock->height = date->resize(_width);
			for (const auto other : qAsConst(blocks)) {
				other->y += dateBlock->height;
			}
			blocks.push_front(dateBlock);
			_height += dateBlock->height;
		} else {
			delete dateBlock;
		}
	}
}

// Makes detached rows for messages that a later page will bring and returns how many. Messages
// with media or with a row already are passed over. The ids are remembered, which keeps
// keepDetachedLast from deleting such a row before its page comes.
int History::makeRowsAhead(const QVector<Xmpp::Message*> &messages) {
	auto made = 0;
	for (const auto message : messages) {
		const auto &id = message->uniqueId();
		if (!message->hasMedia() && !App::itemById(_peerName, id) && createItem(nullptr, message)) {
			_rowsAhead.insert(id);
			++made;
		}
	}
	return made;
}

// An empty id asks for the end of the chat instead of a message.
bool History::hasLoadedItemFor(const QString &id) const {
	if (id.isEmpty()) {
		return _loadedAtBottom;
	}
	return isInBlocks(App::itemById(_peerName, id));
}

void History::getReadyFor(const QString &id) {
	if (hasLoadedItemFor(id)) {
		logHistory(QStringLiteral("is ready for %1 ,and success").arg(id));
		return;
	}
	PEXI_LOG_WARN(QStringLiteral("is ready for %1 , but false").arg(id));
	// The rows are detached but stay alive, so pages loaded next can reuse them.
	clear(true);
	// Rows around a message are not the end of the chat until a newer page says so.
	_loadedAtBottom = false;
	_loadedAtTop = false;
	scrollItemOffset = 0;
}

// With leaveItems the blocks go while the rows, the last message and the unread count stay, for
// loading around another place. Without it the rows are deleted and the chat is emptied, and
// listeners are told.
void History::clear(bool leaveItems) {
	if (const auto bar = std::exchange(_unreadBar, nullptr)) {
		bar->destroy();
	}
	_unreadAnchor = nullptr;
	if (!leaveItems) {
		// Dropped while the rows still exist, so the refresh it sets off does not meet a deleted
		// row.
		setLastMessage(nullptr, false);
		_rowsAhead.clear();
	}
	if (leaveItems) {
		forgetOverviewRows();
	} else {
		for (auto kind = 0; kind != OverviewCount; ++kind) {
			if (_overviewIds[kind].isEmpty() && _overviewSets[kind].isEmpty()) {
				continue;
			}
			_overviewTotals[kind] = -1;
			_overviewIds[kind].clear();
			_overviewSets[kind].clear();
			// No reports without a main window or while the application quits.
			if (boxLayerHost().hasMainWindow() && !Xmpp::quiting()) {
				reportOverview(kind);
			}
		}
	}
	_rowsPlaced = 0;
	const auto list = std::exchange(blocks, {});
	for (const auto block : list) {
		if (leaveItems) {
			block->clear(true);
		}
		delete block;
	}
	if (!leaveItems) {
		// Through the setter, so the chat's share also leaves the sums over all chats.
		setUnreadMessageCount(0, true);
	}
	_height = 0;
	_loadedAtTop = false;
	if (!leaveItems) {
		emit App::allHistories().historyWasCleared(this);
	}
}

// Takes ownership of the row: null means it was not placed, and the caller must not use its
// pointer again. itemIndex may equal the number of rows, which appends. The returned row replaces
// the caller's pointer.
HistoryItem *History::insertItemAt(HistoryItem *item, int blockIndex, int itemIndex) {
	if (!_peer) {
		delete item;
		return nullptr;
	}
	item = registerHistoryItem(_peerName, item, false);
	if (!item) {
		return nullptr;
	}
	if (blockIndex < 0 || itemIndex < 0 || blockIndex >= blocks.size()
		|| itemIndex > blocks[blockIndex]->items.size()) {
		delete item;
		return nullptr;
	}
	const auto block = blocks[blockIndex];
	item->setBlock(block);
	// The new row takes the position of the one it displaces: inserted at 100 with a height of 40,
	// it moves that one from 100 to 140, and later rows and blocks by 40 as well.
	item->setY(itemIndex < block->items.size() ? block->items[itemIndex]->y() : block->height);
	block->items.insert(itemIndex, item);
	if (_width) {
		const auto h = item->resize(_width);
		for (auto i = itemIndex + 1; i < block->items.size(); ++i) {
			block->items[i]->setY(block->items[i]->y() + h);
		}
		block->height += h;
		for (auto i = blockIndex + 1; i < blocks.size(); ++i) {
			blocks[i]->y += h;
		}
		_height += h;
	}
	return item;
}

int32 History::layoutForWidth(int32 width, int32 *keepY, HistoryItem *resizedItem) {
	// A new width changes the height of any row, so the shortcut for one resized row is given up.
	// With the same width and no resized row the known height still holds.
	if (width != _width) {
		resizedItem = nullptr;
	} else if (!resizedItem) {
		return _height;
	}
	int32 y = 0;
	for (const auto block : qAsConst(blocks)) {
		const auto oldY = block->y;
		const auto keep = keepY && *keepY >= oldY && *keepY < oldY + block->height;
		if (keep) {
			*keepY -= oldY;
		}
		block->y = y;
		// keepY is relative to the block during this call, as the rows' positions are, and is
		// turned back into a chat position below.
		y += block->layoutForWidth(width, keep ? keepY : nullptr, resizedItem);
		if (keep) {
			*keepY += block->y;
			keepY = nullptr;
		}
	}
	_width = width;
	_height = y;
	return _height;
}

void History::shiftBlocksAfter(HistoryBlock *block, int32 dh) {
	// A block that is not filed gives 0 here, which the i > 0 test turns into no shift of other
	// blocks.
	for (auto i = blocks.indexOf(block) + 1; i > 0 && i < blocks.size(); ++i) {
		blocks[i]->y -= dh;
	}
	_height -= dh;
}

void History::dropBlock(HistoryBlock *block) {
	const auto index = int(blocks.indexOf(block));
	// Read before the block is deleted. After the removal, index points at the block that followed
	// it.
	const auto dh = block->height;
	if (index >= 0) {
		blocks.removeAt(index);
	}
	delete block;
	// A lone block left after dropping a later one is the top date block. With index 0 the date
	// block itself was dropped, and a single block left holds messages and must stay.
	if (index > 0 && blocks.size() == 1) {
		// Only the top date block is left: it announces nothing.
		delete blocks.takeFirst();
		_height = 0;
	} else if (dh && index >= 0) {
		for (auto i = index; i < blocks.size(); ++i) {
			blocks[i]->y -= dh;
		}
		_height -= dh;
	}
}

namespace {

// Walks blocks and rows from the end, so the first match is the newest.
template <typename Filter>
HistoryItem *newestItem(const QList<HistoryBlock*> &blocks, Filter filter) {
	for (auto b = blocks.size(); b != 0;) {
		const auto &items = blocks[--b]->items;
		for (auto i = items.size(); i != 0;) {
			if (const auto item = items[--i]; filter(item)) {
				return item;
			}
		}
	}
	return nullptr;
}

// Excludes what the chat adds by itself, the day separators and the unread bar.
bool isRegular(const HistoryItem *item) {
	return item->type() == HistoryItemMessage || item->type() == HistoryItemTips;
}

} // namespace

QString History::oldestLoadedId() const {
	for (const auto block : blocks) {
		for (const auto item : qAsConst(block->items)) {
			if (isRegular(item)) {
				return item->id();
			}
		}
	}
	return QString();
}

QString History::newestLoadedId() const {
	const auto item = newestRegularItem();
	return item ? item->id() : QString();
}

// Unlike newestLoadedId, this passes over tips.
QString History::newestMessageId() const {
	const auto item = newestItem(blocks, [](const HistoryItem *item) { return item->type() == HistoryItemMessage; });
	return item ? item->id() : QString();
}

// Messages without a positive number are passed over; 0 means that no loaded one has a number.
quint64 History::oldestSeqNo() const {
	for (const auto block : blocks) {
		for (const auto item : qAsConst(block->items)) {
			if (item->type() == HistoryItemMessage && item->message() && item->message()->seqNo() > 0) {
				return quint64(item->message()->seqNo());
			}
		}
	}
	return 0;
}

HistoryItem *History::newestRegularItem() const {
	return newestItem(blocks, isRegular);
}

// Away from the bottom the newest loaded row is not the end of the chat, so the last message is
// taken, and a tip there gives an empty id.
QString History::lastItemIdForRead() const {
	if (_loadedAtBottom) {
		return newestMessageId();
	}
	return (_lastMessage && _lastMessage->type() == HistoryItemMessage) ? _lastMessage->id() : QString();
}

// Unread state.

void History::setUnreadMessageCount(int32 count, bool updateWindow) {
	if (!_peer || count == _unreadCount) {
		return;
	}
	if (count == 1 || count == 0) {
		// One unread message that is not among the loaded rows has no loaded row as its anchor.
		_unreadAnchor = (count == 1 && _loadedAtBottom) ? newestRegularItem() : nullptr;
		if (const auto item = App::itemById(_peerName, lastItemIdForRead())) {
			markReadUntil(item->timestampMs());
		}
	}
	auto &histories = App::allHistories();
	// The sums move by the difference: from 5 to 2 unread they change by -3, and the muted sum
	// just for a muted chat.
	histories.unreadCount += count - _unreadCount;
	if (_muted) {
		histories.mutedUnreadCount += count - _unreadCount;
	}
	_unreadCount = count;
	if (updateWindow) {
		emit App::allHistories().unreadCountsChanged();
	}
	if (_unreadBar) {
		static_cast<HistoryUnreadBar*>(_unreadBar)->setCount(count);
	}
}

void History::setMuted(bool muted) {
	if (_muted == muted) {
		return;
	}
	auto &histories = App::allHistories();
	// The chat's whole count enters or leaves the muted sum; the overall sum holds muted chats as
	// well and does not change.
	histories.mutedUnreadCount += muted ? _unreadCount : -_unreadCount;
	_muted = muted;
	emit App::allHistories().unreadCountsChanged();
	refreshRow();
}

QString History::markAllRead(HistoryItem *item) {
	return markAllRead(item ? item->id() : QString());
}

// Clears the unread count and returns the peer's last message id, or an empty one if neither the
// given nor the last message is in the store. The given id is just a way to find out that there is
// something to read.
QString History::markAllRead(QString id) {
	if (_unreadCount) {
		if (!id.isEmpty() && _loadedAtBottom) {
			emit App::allHistories().historyReadToEnd(this);
		}
		// The peer's number first: the count's report then tells a settled state, and nothing
		// reads the count back after it.
		if (_peer) {
			_peer->setUnreadNumber(0);
		}
		setUnreadMessageCount(0, true);
	}
	if (_peer) {
		if (id.isEmpty()) {
			id = _peer->lastMessage();
		}
		// The given message may be gone from the store; the peer's last one then takes its place.
		auto message = Xmpp::messageData()->message(id);
		if (!message) {
			message = Xmpp::messageData()->message(_peer->lastMessage());
		}
		if (message) {
			id = _peer->lastMessage();
			if (const auto item = App::itemById(_peerName, id)) {
				markReadUntil(item->timestampMs());
			}
		} else {
			id.clear();
		}
	}
	refreshRow();
	_unreadAnchor = nullptr;
	emit App::allHistories().historyRead(this);
	return id;
}

// Last message and order.

void History::setLastMessage(HistoryItem *item, bool force) {
	if (!item) {
		_lastMessage = nullptr;
	} else if (force || !_lastMessage || item->timestampMs() > _lastMessage->timestampMs()) {
		_lastMessage = item;
		setChatListOrder(item->date(), false);
	}
	refreshRow();
}

// Forced, because after the last message went the new one is usually older.
void History::pickLastMessage(bool loadedAtBottom) {
	setLastMessage(loadedAtBottom ? newestRegularItem() : nullptr, true);
}

void History::setChatListOrder(const QDateTime &date, bool force) {
	// A chat already listed keeps its place for a date that is not newer, but the signal still
	// goes out.
	if (!force && !_lastMessageDate.isNull() && _lastMessageDate >= date && !_dialogLinks.isEmpty()) {
		emit App::allHistories().chatOrderChanged(this);
		return;
	}
	_lastMessageDate = date;
	const uint64 top = !_peer ? 0 : _peer->isSelf() ? 0xFFFF : uint64(Xmpp::peerData()->topWeight(_peerName));
	// A chat without a valid date goes below the dated ones instead of above them all.
	const uint64 seconds = date.isValid() ? (uint64(epochSecondsOf(date)) & 0xFFFFFFFFULL) : 0;
	// The pinned weight takes the top 16 bits, the seconds the next 32 and the counter the low 16,
	// so weight decides first, then time, then the latest update. Weight 1, second 2, counter 3
	// gives 281474976841731. A weight must fit into 16 bits.
	_orderValue = (top << 48) | (seconds << 16) | ++gOrderCounter;
	emit App::allHistories().chatOrderChanged(this);
}

void History::refreshRow() {
	if (!_dialogLinks.isEmpty()) {
		emit App::allHistories().chatListRowChanged(this);
	}
}

// Unread anchor and bar.

void History::findUnreadAnchor() {
	// An anchor already found is kept. The walk goes from the newest row up: with messages at 100,
	// 200 and 300 and a read time of 150 it passes 300 and 200, stops at 100 and leaves 200. An
	// own message is passed over once a later row is the candidate.
	if (_unreadAnchor) {
		return;
	}
	HistoryItem *anchor = nullptr;
	for (auto b = blocks.size(); b != 0;) {
		const auto &items = blocks[--b]->items;
		for (auto i = items.size(); i != 0;) {
			const auto item = items[--i];
			if (item->type() != HistoryItemMessage || (item->isOutgoing() && anchor)) {
				continue;
			}
			// Rows up to the read time are read: the anchor is the oldest row after it.
			if (_readUntil > 0 && item->timestampMs() <= _readUntil) {
				_unreadAnchor = anchor;
				return;
			}
			anchor = item;
		}
	}
	_unreadAnchor = anchor;
}

void History::moveUnreadAnchorAfter(HistoryBlock *block, int index) {
	_unreadAnchor = nullptr;
	auto b = blocks.indexOf(block);
	if (b < 0) {
		return;
	}
	// The search starts below index in the first block and at the top of the following ones. If no
	// message follows, the chat has no anchor.
	for (auto i = index + 1; b < blocks.size(); ++b, i = 0) {
		const auto &items = blocks[b]->items;
		for (; i < items.size(); ++i) {
			if (items[i]->type() == HistoryItemMessage) {
				_unreadAnchor = items[i];
				return;
			}
		}
	}
}

void History::insertUnreadBar() {
	if (_unreadBar || !_unreadAnchor || !_unreadAnchor->block() || !_unreadCount) {
		return;
	}
	const auto block = _unreadAnchor->block();
	const auto bar = new HistoryUnreadBar(this, block, _unreadCount, _unreadAnchor->date());
	// Inserting at the anchor's own index puts the bar right above it. On failure insertItemAt has
	// deleted the bar and the pointer stays null.
	_unreadBar = insertItemAt(bar, blocks.indexOf(block), block->items.indexOf(_unreadAnchor));
}

// Overview lists.

void History::reportOverview(int kind) {
	emit App::allHistories().overviewChanged(this, kind);
}

// The set guards against listing a row twice. The total is raised just when it is a known positive
// number.
void History::overviewAppend(HistoryItem *item, int kind) {
	if (_overviewSets[kind].contains(item->id())) {
		return;
	}
	_overviewIds[kind].push_back(item->id());
	_overviewSets[kind].insert(item->id(), true);
	if (_overviewTotals[kind] > 0) {
		++_overviewTotals[kind];
	}
	reportOverview(kind);
}

// Returns whether the id was new. The total is left alone and no signal goes out.
bool History::overviewPrepend(HistoryItem *item, int kind) {
	if (_overviewSets[kind].contains(item->id())) {
		return false;
	}
	_overviewIds[kind].push_front(item->id());
	_overviewSets[kind].insert(item->id(), true);
	return true;
}

void History::overviewErase(int kind, const QString &id) {
	if (kind < 0 || kind >= OverviewCount || !_overviewSets[kind].remove(id)) {
		return;
	}
	_overviewIds[kind].removeOne(id);
	if (_overviewTotals[kind] > 0) {
		// The last one known gone: how many remain is no longer known.
		_overviewTotals[kind] = (_overviewTotals[kind] == 1) ? -1 : _overviewTotals[kind] - 1;
	}
	reportOverview(kind);
}

int History::overviewCount(int kind) const {
	return (kind >= 0 && kind < OverviewCount) ? _overviewIds[kind].size() : 0;
}

int History::overviewTotal(int kind) const {
	return (kind >= 0 && kind < OverviewCount) ? _overviewTotals[kind] : -1;
}

// An index out of range gives an empty id.
QString History::overviewIdAt(int kind, int index) const {
	return (kind >= 0 && kind < OverviewCount) ? _overviewIds[kind].value(index) : QString();
}

// Moves the pointers to a row over to its replacement. The cached preview was laid out for the old
// row, so its owner is dropped instead.
void History::itemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	if (_lastMessage == oldItem) {
		_lastMessage = newItem;
	}
	if (_unreadAnchor == oldItem) {
		_unreadAnchor = newItem;
	}
	if (_unreadBar == oldItem) {
		_unreadBar = newItem;
	}
	if (_cachedPreviewOwner == oldItem) {
		_cachedPreviewOwner = nullptr;
	}
	gifItemReplaced(oldItem, newItem);
}

void History::keepDetachedLast(HistoryItem *row) {
	// The new row is stored before the old one is deleted, so itemDeleted, comparing with the old
	// row, does not clear it. The old one survives if it is still the last message, is placed in a
	// block or was made ahead for a page.
	const auto before = std::exchange(_detachedLast, row);
	if (before && before != row && before != _lastMessage && before->detached()
			&& !_rowsAhead.contains(before->id())) {
		delete before;
	}
}

void History::forgetOverviewRows() {
	for (auto kind = 0; kind != OverviewCount; ++kind) {
		if (_overviewIds[kind].isEmpty() && _overviewSets[kind].isEmpty()) {
			continue;
		}
		// A total of 0 turns into the length of the list before the list goes: with 12 ids listed
		// it becomes 12, so the count outlives the rows.
		if (_overviewTotals[kind] == 0) {
			_overviewTotals[kind] = _overviewIds[kind].size();
		}
		_overviewIds[kind].clear();
		_overviewSets[kind].clear();
		if (boxLayerHost().hasMainWindow() && !Xmpp::quiting()) {
			reportOverview(kind);
		}
	}
}

// Compares pointers and never looks into the row, which may be partly destroyed by now. A new
// member that points at rows must be reset here as well.
void History::itemDeleted(const HistoryItem *item) {
	_outsideRows.remove(const_cast<HistoryItem*>(item));
	if (_detachedLast == item) {
		_detachedLast = nullptr;
	}
	if (_lastMessage == item) {
		_lastMessage = nullptr;
	}
	if (_unreadAnchor == item) {
		_unreadAnchor = nullptr;
	}
	if (_unreadBar == item) {
		_unreadBar = nullptr;
	}
	if (_cachedPreviewOwner == item) {
		_cachedPreviewOwner = nullptr;
	}
}

// Histories.

Histories::~Histories() {
	clear();
}

void Histories::clearIncomingCallMark() {
	incomingCallPending = false;
	emit unreadCountsChanged();
}

History *Histories::find(const QString &peer) const {
	return _map.value(peer);
}

// Returns the chat, making it on first use. The count is applied just to a new chat, without a
// signal.
History *Histories::getOrCreate(const QString &peer, int32 unreadCount) {
	auto &result = _map[peer];
	if (!result) {
		result = new History(peer);
		// A count of 0 keeps the one the peer carries: opening a chat does not read it.
		if (unreadCount > 0) {
			result->setUnreadMessageCount(unreadCount, false);
		}
	}
	return result;
}

HistoryItem *Histories::appendMessage(Xmpp::Message *message, NewMessageType type) {
	if (!message) {
		return nullptr;
	}
	return getOrCreate(message->with(), 0)->addNewMessage(message, type);
}

void Histories::remove(const QString &peer) {
	// Taken out first, so a lookup made during the destructor no longer finds the chat.
	delete _map.take(peer);
}

void Histories::clearAll() {
	// Emitted while the chats still exist, so listeners can let go of their rows.
	emit historiesClearing();
	App::historyClearMsgs();
	clear();
	App::clearStorage();
}

void Histories::clear() {
	// The player may refer to a row, so it goes before the rows do.
	gGifPlayer.reset();
	const auto map = std::exchange(_map, {});
	qDeleteAll(map);
	// Set after the deletions, because the destructors still change the sums.
	unreadCount = 0;
	mutedUnreadCount = 0;
	incomingCallPending = false;
}

void startGifPlayback(HistoryItem *item, const QString &path) {
	const auto player = gifPlayer(true);
	// Starting the row that plays already stops it, which is why toggleGifPlayback can simply
	// forward here.
	if (player->item() == item && !player->isIdle()) {
		player->stopPlayback(false);
	} else {
		player->startPlayback(item, path);
	}
}

void toggleGifPlayback(HistoryItem *item, const QString &path) {
	startGifPlayback(item, path);
}

void stopGifPlayback() {
	if (const auto player = gifPlayer(false)) {
		player->stopPlayback(false);
	}
}

AnimatedGif *gifPlayingItem(const HistoryItem *item) {
	const auto player = gifPlayer(false);
	return (item && player && !player->isIdle() && player->item() == item) ? player : nullptr;
}

void gifItemReplaced(HistoryItem *oldItem, HistoryItem *newItem) {
	if (const auto player = gifPlayer(false); player && player->item() == oldItem) {
		player->replaceItem(newItem);
	}
}

void gifItemRemoved(HistoryItem *item) {
	if (const auto player = gifPlayer(false); player && player->item() == item) {
		player->stopPlayback(true);
	}
}

// The map is ordered by id, which says nothing about the place in a chat. Rows that all stand in
// the blocks of one chat are sorted by block and row, others by time; null entries are dropped.
QVector<HistoryItem*> itemsInChatOrder(const QMap<QString, HistoryItem*> &items) {
	struct Place {
		HistoryItem *item = nullptr;
		int64 time = 0;
		int block = -1;
		int row = -1;
	};
	QVector<Place> places;
	places.reserve(items.size());
	auto allPlaced = true;
	const History *common = nullptr;
	for (const auto item : items) {
		if (!item) {
			continue;
		}
		Place place{ item, item->timestampMs() ? item->timestampMs() : item->date().toMSecsSinceEpoch() };
		const auto block = item->block();
		const auto history = item->history();
		if (block && history) {
			place.block = history->blocks.indexOf(block);
			place.row = block->items.indexOf(item);
		}
		if (!common) {
			common = history;
		}
		// One row without a place, or of another chat, switches the whole sort to time: mixing the
		// two rules would not give a consistent order.
		allPlaced = allPlaced && place.block >= 0 && place.row >= 0 && history == common;
		places.append(place);
	}
	// Stable, so rows with the same time keep the order of their ids. By place, row 5 of block 0
	// comes before row 0 of block 1.
	std::stable_sort(places.begin(), places.end(), [&](const Place &a, const Place &b) {
		if (allPlaced) {
			return std::make_pair(a.block, a.row) < std::make_pair(b.block, b.row);
		}
		return a.time < b.time;
	});
	QVector<HistoryItem*> result;
	result.reserve(places.size());
	for (const auto &place : places) {
		result.append(place.item);
	}
	return result;
}
