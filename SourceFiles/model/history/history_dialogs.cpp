/*
 * Keeps the chat lists in order and paints their rows. A DialogsList holds the same rows in three
 * structures that must agree: a linked list closed by the sentinel _end for walking, blocks of row
 * pointers for finding a place or a row by number, and a hash from peer name to row.
 * DialogsIndexed adds one such list per letter of the peers' pinyin names beside the full list,
 * and moves rows between the letters on a rename. Painting takes the draft, last message and
 * unread count from the History, reads stored drafts later and limits how many chats keep a
 * laid-out preview.
 */
#include "model/history/history_dialogs.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history/history_service.h"
#include "model/shellhost.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "gui/text/text_commands.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

namespace {

// Called just before a row is deleted, with the row to use instead or null, so that whoever keeps
// row pointers can let go of the old one. There is one handler; setting another replaces it.
std::function<void(DialogRow*, DialogRow*)> gRowReplaced;

// Rows per block: a block splits above twice this and merges with a neighbour below half of it.
constexpr auto kBlockRows = 64;

// A row without a history counts as order 0. Lists by order run from the greatest value down, so
// such a row belongs at the end.
uint64 orderOf(const DialogRow *row) {
	return row->history ? row->history->orderValue() : 0;
}

QString pinyinOf(const DialogRow *row) {
	const auto peer = row->history ? row->history->peer() : nullptr;
	return peer ? peer->pinyinName() : QString();
}

// Stored drafts are read after the paint that wanted them, once per chat, and the row is
// painted again when one was found.
void scheduleDraftRead(History *history) {
	static QSet<QString> asked;
	const auto peer = history->peerName();
	if (asked.contains(peer)) {
		return;
	}
	asked.insert(peer);
	// The chat's name is captured, not the History pointer: the timer runs after the paint, when
	// the History may be gone, so it is looked up again.
	QTimer::singleShot(0, [peer] {
		const auto draft = Local::readDraft(peer);
		const auto history = App::findHistory(peer);
		if (!history || draft.isEmpty()) {
			return;
		}
		history->setDraftText(draft.text);
		history->setDraftExtra(draft.extraText);
		emit App::allHistories().chatListRowChanged(history);
	});
}


} // namespace

void setDialogRowReplacedHandler(std::function<void(DialogRow*, DialogRow*)> handler) {
	gRowReplaced = std::move(handler);
}

int32 DialogRow::pos() const {
	return _list ? _list->placeOf(this) : 0;
}

// An empty list is the sentinel alone, with _begin and _current on it. Rows point at this object
// and at its _end, so a list must stay at its address. The sentinel's _list lets pos() on it give
// the row count.
DialogsList::DialogsList(ChatListSortMode mode)
: _begin(&_end)
, _mode(mode)
, _current(&_end) {
	_end._list = this;
}

// The place is the block's first number plus the index inside the block: the third row of a block
// starting at 64 is at 66. A row that is in no block gives 0.
int32 DialogsList::placeOf(const DialogRow *row) const {
	const auto block = row->_block;
	if (row == &_end || !block) {
		return (row == &_end) ? _count : 0;
	}
	validateBlocks(block->index);
	const auto &rows = block->rows;
	return block->first + int32(std::find(rows.cbegin(), rows.cend(), row) - rows.cbegin());
}

// _blocksValid counts the leading blocks whose first is right, so only the blocks from there to
// upTo are renewed. Blocks of 64, 70 and 50 rows get 0, 64 and 134.
void DialogsList::validateBlocks(int upTo) const {
	for (; _blocksValid <= upTo && _blocksValid < int(_blocks.size()); ++_blocksValid) {
		const auto before = _blocksValid ? _blocks[_blocksValid - 1].get() : nullptr;
		_blocks[_blocksValid]->first = before ? (before->first + int32(before->rows.size())) : 0;
	}
}

DialogRow *DialogsList::rowAt(int32 pos) const {
	if (pos < 0 || pos >= _count) {
		return nullptr;
	}
	validateBlocks(int(_blocks.size()) - 1);
	// Finds the first block that starts after pos; the one before it holds the row. With blocks
	// starting at 0, 64 and 134, place 100 stops at the third and steps back to the second, row
	// 36. A valid pos is at least 0, where the first block starts, so the step back stays inside.
	const auto after = std::upper_bound(_blocks.cbegin(), _blocks.cend(), pos,
		[](int32 place, const std::unique_ptr<DialogRowBlock> &block) { return place < block->first; });
	const auto block = (after - 1)->get();
	return block->rows[pos - block->first];
}

// Gives the blocks from this index on their new indexes. Their first numbers are no longer right
// either, so the count of valid blocks is cut back to match.
void DialogsList::renumberBlocks(int from) {
	for (auto i = from; i < int(_blocks.size()); ++i) {
		_blocks[i]->index = i;
	}
	_blocksValid = std::min(_blocksValid, from);
}

// Puts the row into the block of the row it goes before, or at the end of the last block for the
// sentinel. It leaves the linked list and _count to the caller.
void DialogsList::blockInsert(DialogRow *row, DialogRow *before) {
	row->_list = this;
	DialogRowBlock *block = nullptr;
	auto at = std::size_t(0);
	if (before == &_end || !before->_block) {
		if (_blocks.empty()) {
			_blocks.push_back(std::make_unique<DialogRowBlock>());
			renumberBlocks(int(_blocks.size()) - 1);
		}
		block = _blocks.back().get();
		at = block->rows.size();
	} else {
		block = before->_block;
		at = std::size_t(std::find(block->rows.cbegin(), block->rows.cend(), before) - block->rows.cbegin());
	}
	block->rows.insert(block->rows.begin() + at, row);
	row->_block = block;
	// The block's own first does not change when it gains a row, only those of the blocks after
	// it; hence index + 1.
	_blocksValid = std::min(_blocksValid, block->index + 1);
	if (block->rows.size() > std::size_t(2 * kBlockRows)) {
		splitBlock(block);
	}
}

// The 129th row causes the split: 64 rows stay and 65 go to a new block right after. The blocks
// are held by pointer, so growing the vector leaves the _block pointers of the other rows valid.
void DialogsList::splitBlock(DialogRowBlock *block) {
	auto upper = std::make_unique<DialogRowBlock>();
	const auto half = block->rows.begin() + block->rows.size() / 2;
	upper->rows.assign(half, block->rows.end());
	block->rows.erase(half, block->rows.end());
	for (const auto row : upper->rows) {
		row->_block = upper.get();
	}
	const auto index = block->index + 1;
	_blocks.insert(_blocks.begin() + index, std::move(upper));
	renumberBlocks(index);
}

// Destroys the block, so no row may still point to it when this is called.
void DialogsList::dropBlock(int index) {
	_blocks.erase(_blocks.begin() + index);
	renumberBlocks(index);
}

// Does nothing for a row in no block. The sorting methods rely on this: they take the row out
// first, and moveRowBefore then calls this again.
void DialogsList::blockErase(DialogRow *row) {
	const auto block = row->_block;
	if (!block) {
		return;
	}
	auto &rows = block->rows;
	rows.erase(std::find(rows.begin(), rows.end(), row));
	row->_block = nullptr;
	_blocksValid = std::min(_blocksValid, block->index + 1);
	// Empty blocks are not kept, because firstRowWhere reads the last row of each block it looks
	// at.
	if (rows.empty()) {
		dropBlock(block->index);
		return;
	}
	if (rows.size() >= std::size_t(kBlockRows / 2) || _blocks.size() < 2) {
		return;
	}
	// A small block joins a neighbour, so the blocks stay few for the places to be found fast.
	const auto lower = (block->index + 1 < int(_blocks.size())) ? block : _blocks[block->index - 1].get();
	// The pair is this block and the next, or the previous and this one when it is the last. At
	// least two blocks exist here, so both are there.
	const auto upper = _blocks[lower->index + 1].get();
	// The joined block must stay within the split limit: 31 rows join a neighbour of 90, making
	// 121, but not one of 100, which would make 131 and split again on the next insertion.
	if (lower->rows.size() + upper->rows.size() > std::size_t(2 * kBlockRows)) {
		return;
	}
	for (const auto moved : upper->rows) {
		moved->_block = lower;
	}
	lower->rows.insert(lower->rows.end(), upper->rows.cbegin(), upper->rows.cend());
	dropBlock(upper->index);
}

DialogsList::~DialogsList() {
	clear();
}

// Gives the chat's present row if it has one, so a peer has at most one row in a list. In a list
// by order a new row goes straight to its place; in a list by name it stays at the end for
// placeByKey to move. The list owns the row, not the History.
DialogRow *DialogsList::appendRow(History *history) {
	if (!history || !history->peer()) {
		return nullptr;
	}
	if (const auto existing = _rows.value(history->peerName())) {
		return existing;
	}
	const auto row = new DialogRow();
	row->prev = _end.prev;
	row->next = &_end;
	row->history = history;
	blockInsert(row, &_end);
	if (_begin == &_end) {
		_begin = _current = row;
	} else {
		_end.prev->next = row;
	}
	_rows.insert(history->peerName(), row);
	++_count;
	_end.prev = row;
	// Comes last because sorting reads the neighbours and relinks the row, so the links must be
	// complete.
	if (_mode == ChatListSortByOrder) {
		resortByOrder(row);
	}
	return row;
}

// Takes the row out of the chain; its own prev and next stay as they were until the caller sets
// them. next needs no null check, since the last row points at the sentinel. The first row has a
// null prev, and then _begin moves on.
void DialogsList::unlinkRow(DialogRow *row) {
	row->next->prev = row->prev;
	if (row->prev) {
		row->prev->next = row->next;
	} else {
		_begin = row->next;
	}
}

bool DialogsList::moveRowBefore(DialogRow *row, DialogRow *before) {
	if (row == before) {
		return false;
	}
	if (_current == row) {
		_current = row->prev;
	}
	const auto change = row->prev;
	unlinkRow(row);
	row->prev = before->prev;
	row->next = before;
	if (before->prev) {
		before->prev->next = row;
	} else {
		_begin = row;
	}
	before->prev = row;
	// The same row before it means the same place, so the blocks stay as they are. The second test
	// covers callers that took the row out of its block beforehand: it must go back in even if its
	// place did not change.
	if (change != row->prev || !row->_block) {
		blockErase(row);
		blockInsert(row, before);
	}
	return true;
}

// The row after must be a real one, not the sentinel, whose next is null.
bool DialogsList::moveRowAfter(DialogRow *row, DialogRow *after) {
	if (row == after) {
		return false;
	}
	if (_current == row) {
		_current = row->next;
	}
	const auto change = row->next;
	unlinkRow(row);
	row->next = after->next;
	row->prev = after;
	after->next->prev = row;
	after->next = row;
	if (change != row->next) {
		blockErase(row);
		blockInsert(row, row->next);
	}
	return true;
}

// Searches the blocks by their last rows, then the rows of the block found. Below must be false
// for a leading stretch of the list and true for the rest, so a row whose key changed has to leave
// the blocks first. With orders 9, 7 in one block and 5, 3 in the next, looking for less than 6
// skips the first block and gives the row of 5. Without a match the result is the sentinel.
template <typename Below>
DialogRow *DialogsList::firstRowWhere(Below below) const {
	const auto block = std::partition_point(_blocks.cbegin(), _blocks.cend(),
		[&](const std::unique_ptr<DialogRowBlock> &block) { return !below(block->rows.back()); });
	if (block == _blocks.cend()) {
		return const_cast<DialogRow*>(&_end);
	}
	const auto &rows = (*block)->rows;
	return *std::partition_point(rows.cbegin(), rows.cend(), [&](const DialogRow *row) { return !below(row); });
}

// The row goes up past the rows of smaller order and down past the rows of greater order, next to
// its equals where it was. The others are in order, so its place is searched, not walked to.
void DialogsList::resortByOrder(DialogRow *row) {
	if (_mode != ChatListSortByOrder || !row) {
		return;
	}
	const auto value = orderOf(row);
	if (row->prev && orderOf(row->prev) < value) {
		blockErase(row);
		// Going up, the row stops below its equals; going down, above them. In 9, 6, 6, 3 the last
		// row changed to 6 lands after both sixes, while the first row changed to 6 lands before
		// them.
		moveRowBefore(row, firstRowWhere([&](const DialogRow *other) { return orderOf(other) < value; }));
	} else if (row->next != &_end && orderOf(row->next) > value) {
		blockErase(row);
		moveRowBefore(row, firstRowWhere([&](const DialogRow *other) { return orderOf(other) <= value; }));
	}
}

// The ascending counterpart of resortByOrder, for any key that can be read from a row. Only the
// neighbours are compared at first, so a row already in place costs two comparisons at most. In b,
// d, f, the d changed to a goes before b, and changed to h goes to the end. An empty key sorts
// first.
template <typename Key>
DialogRow *DialogsList::placeByKey(DialogRow *row, Key key, Qt::CaseSensitivity sensitivity) {
	const auto mine = key(row);
	if (row->prev && key(row->prev).compare(mine, sensitivity) > 0) {
		blockErase(row);
		moveRowBefore(row, firstRowWhere([&](const DialogRow *other) {
			return key(other).compare(mine, sensitivity) > 0;
		}));
	} else if (row->next != &_end && key(row->next).compare(mine, sensitivity) < 0) {
		blockErase(row);
		moveRowBefore(row, firstRowWhere([&](const DialogRow *other) {
			return key(other).compare(mine, sensitivity) >= 0;
		}));
	}
	return row;
}

DialogRow *DialogsList::addSortedByName(History *history) {
	if (_mode != ChatListSortByName) {
		return nullptr;
	}
	// A new row starts at the end, so from there it can only move up. A peer already listed is put
	// in place again by its present name.
	const auto row = appendRow(history);
	return row ? placeByKey(row, pinyinOf, Qt::CaseInsensitive) : nullptr;
}

DialogRow *DialogsList::addSortedByMemberName(const QString &group, History *history) {
	if (_mode != ChatListSortByName) {
		return nullptr;
	}
	const auto row = appendRow(history);
	// The key is the name the peer has in this group, so the same chat can stand elsewhere here
	// than in a list by its own name.
	const auto key = [&](const DialogRow *r) {
		return r->history ? Xmpp::peerData()->memberPinyinName(group, r->history->peerName()) : QString();
	};
	return row ? placeByKey(row, key, Qt::CaseInsensitive) : nullptr;
}

DialogRow *DialogsList::resortByName(Xmpp::Peer *peer) {
	if (_mode != ChatListSortByName || !peer) {
		return nullptr;
	}
	// The hash is keyed by peer->name(), not by the pinyin name the rows are sorted by, so the row
	// is found after that name has changed.
	const auto row = _rows.value(peer->name());
	return row ? placeByKey(row, pinyinOf, Qt::CaseSensitive) : nullptr;
}

bool DialogsList::removePeerRow(const QString &peer, DialogRow *replacedBy) {
	const auto row = _rows.value(peer);
	if (!row) {
		return false;
	}
	// The handler runs while the row is still alive and linked, so it can read the row before it
	// is deleted.
	if (gRowReplaced) {
		gRowReplaced(row, replacedBy);
	}
	if (_current == row) {
		_current = row->next;
	}
	blockErase(row);
	unlinkRow(row);
	delete row;
	--_count;
	_rows.remove(peer);
	return true;
}

void DialogsList::clear() {
	for (auto row = _begin; row != &_end;) {
		const auto next = row->next;
		delete row;
		row = next;
	}
	_blocks.clear();
	_blocksValid = 0;
	// Resetting the sentinel also clears its back pointer, which is why _list is set again. The
	// rows are deleted above without calling the replaced handler.
	_end = DialogRow();
	_end._list = this;
	_current = _begin = &_end;
	_rows.clear();
	_count = 0;
}

// Makes _current the row at this offset, held within the list: with rows 60 high, y of 130 is row
// 2, a negative y is row 0 and a y past the end is the last row. An empty list leaves _current as
// it is.
void DialogsList::findCurrentRow(int32 y, int32 rowHeight) {
	const auto pos = (y > 0 && rowHeight > 0) ? (y / rowHeight) : 0;
	if (_count > 0) {
		_current = rowAt(std::clamp(pos, 0, _count - 1));
	}
}

DialogRow *DialogsList::rowAtOffset(int32 y, int32 rowHeight) {
	if (!_count) {
		return nullptr;
	}
	findCurrentRow(y, rowHeight);
	const auto pos = (y > 0 && rowHeight > 0) ? (y / rowHeight) : 0;
	// findCurrentRow settles on the last row for an offset below the list, so the place is
	// compared again: with three rows of 60, y of 200 asks for place 3, finds 2 and gives null.
	// Offsets above the top count as row 0.
	return (_current->pos() == pos) ? _current : nullptr;
}

void DialogsList::paintRows(Painter &p, int32 width, int32 yFrom, int32 yTo, Xmpp::Peer *active,
	Xmpp::Peer *selected, bool onlyBackground) {
	const auto height = int32(st::dlgHeight);
	findCurrentRow(yFrom, height);
	// Taken once, so that all rows of a paint judge today and this week by the same moment.
	const auto now = QDateTime::currentDateTime();
	auto pos = _current->pos();
	// Each row paints from its own top left corner, so the painter moves down row by row. It is
	// not moved back: the caller gets it translated past the last row painted.
	p.translate(0, pos * height);
	for (auto row = _current; row != &_end; row = row->next, ++pos) {
		if (pos * height >= yTo) {
			break;
		}
		const auto peer = row->history->peer();
		paintChatListRow(row, p, width, peer && peer == active, peer && peer == selected, onlyBackground, now);
		p.translate(0, height);
	}
}

void DialogsList::displayListForTest() const {
	qDebug() << "display dialog row list for: " << this;
	qDebug() << "rowbyname keys:" << _rows.keys();
	for (auto row = _begin; row != &_end; row = row->next) {
		qDebug() << row->pos() << (row->history ? row->history->peerName() : QString());
	}
	qDebug() << "display end for: " << this;
}

DialogsIndexed::DialogsIndexed(ChatListSortMode mode, bool byLetters) : _mode(mode), _byLetters(byLetters), _list(mode) {
}

DialogsIndexed::~DialogsIndexed() {
	clear();
}

// Makes the letter's list on first use. operator[] inserts a null entry, and the reference fills
// it in place. The lists belong to _index until clear() deletes them.
DialogsList *DialogsIndexed::indexList(QChar ch) {
	auto &result = _index[ch];
	if (!result) {
		result = new DialogsList(_mode);
	}
	return result;
}

History::DialogLinks DialogsIndexed::addToEnd(History *history) {
	History::DialogLinks links;
	if (!history || !history->peer()) {
		return links;
	}
	if (_list.rowFor(history->peerName())) {
		return history->dialogLinks();
	}
	// The links map each letter to the chat's row in that letter's list, with the null character
	// for the full list. resortByOrder takes this map to reach all the rows without searching.
	links.insert(QChar(0), _list.appendRow(history));
	if (!_byLetters) {
		return links;
	}
	const auto letters = history->peer()->pinyinName().toLower();
	qDebug().noquote() << QStringLiteral("history %1 add dialog names %2").arg(history->peerName(), letters);
	for (const auto ch : letters) {
		// Repeated letters do no harm: for "anna" the second n and a get the rows already there
		// and insert the same links again.
		links.insert(ch, indexList(ch)->appendRow(history));
	}
	return links;
}

DialogRow *DialogsIndexed::addSortedByName(History *history) {
	if (!history || !history->peer()) {
		return nullptr;
	}
	if (const auto existing = _list.rowFor(history->peerName())) {
		return existing;
	}
	const auto row = _list.addSortedByName(history);
	if (!_byLetters) {
		return row;
	}
	for (const auto ch : history->peer()->pinyinName().toLower()) {
		indexList(ch)->addSortedByName(history);
	}
	// Just the row of the full list is returned; the rows in the letter lists are reached through
	// _index.
	return row;
}

DialogRow *DialogsIndexed::addSortedByMemberName(const QString &group, History *history) {
	if (!history || !history->peer()) {
		return nullptr;
	}
	if (const auto existing = _list.rowFor(history->peerName())) {
		return existing;
	}
	const auto row = _list.addSortedByMemberName(group, history);
	if (!_byLetters) {
		return row;
	}
	for (const auto ch : Xmpp::peerData()->memberPinyinName(group, history->peerName()).toLower()) {
		indexList(ch)->addSortedByMemberName(group, history);
	}
	return row;
}

void DialogsIndexed::resortByOrder(const History::DialogLinks &links) {
	for (auto i = links.cbegin(); i != links.cend(); ++i) {
		if (i.key() == QChar(0)) {
			_list.resortByOrder(i.value());
		} else if (const auto list = _index.value(i.key())) {
			list->resortByOrder(i.value());
		}
	}
}

// Must run once the peer has its new name, with the old pinyin name passed in. Letters in both
// names keep their rows, letters only in the old one lose them and new ones gain them. In a list
// by order the History's links are changed along with the rows.
void DialogsIndexed::peerRenamed(Xmpp::Peer *peer, const QString &ignoredText, const QString &oldPinyinName) {
	if (!peer) {
		return;
	}
	const auto name = peer->pinyinName();
	auto toRemove = oldPinyinName;
	QString toAdd;
	const auto sortByName = (_mode == ChatListSortByName);
	const auto row = sortByName ? _list.resortByName(peer) : _list.rowFor(peer->name());
	if (!row || !_byLetters) {
		return;
	}
	for (const auto ch : name) {
		if (toRemove.contains(ch)) {
			// Removes each occurrence of the letter. From "anna" to "nadia", n and a leave nothing
			// to remove, while d, i and the second a go to toAdd. Adding that a is harmless, since
			// its list returns the row it has.
			toRemove.remove(ch);
			if (const auto list = _index.value(ch); list && sortByName) {
				list->resortByName(peer);
			}
		} else {
			toAdd.append(ch);
		}
	}
	const auto history = row->history;
	for (const auto ch : toRemove) {
		if (!sortByName) {
			// The link goes first, as the row it points to is deleted just below.
			history->dialogLinks().remove(ch);
		}
		if (const auto list = _index.value(ch)) {
			// The full list's row is named as the replacement, because it lives on through the
			// rename.
			list->removePeerRow(peer->name(), row);
		}
	}
	for (const auto ch : toAdd) {
		if (sortByName) {
			indexList(ch)->addSortedByName(history);
		} else {
			history->dialogLinks().insert(ch, indexList(ch)->appendRow(history));
		}
	}
}

void DialogsIndexed::removePeer(Xmpp::Peer *peer, DialogRow *replacedBy) {
	// The full list decides: a peer without a row there has its letter lists left alone. The
	// letters below come from the present name, so the removal has to happen while the rows still
	// stand under that name.
	if (!peer || !_list.removePeerRow(peer->name(), replacedBy)) {
		return;
	}
	for (const auto ch : peer->pinyinName()) {
		if (const auto list = _index.value(ch)) {
			list->removePeerRow(peer->name(), replacedBy);
		}
	}
}

void DialogsIndexed::clear() {
	qDeleteAll(_index);
	_index.clear();
	_list.clear();
}

void DialogsIndexed::displayListsForTest() const {
	for (const auto list : _index) {
		list->displayListForTest();
	}
}

QString chatListDateText(const QDateTime &date, bool foundMessage, const QDateTime &now) {
	const auto day = date.date(), today = now.date();
	if (day == today) {
		return date.toString(cTimeFormat());
	}
	int year = 0, nowYear = 0;
	// Late December can belong to week 1 of the next year, so week numbers alone could match it
	// with early January of the same calendar year. The year that weekNumber gives for the week
	// tells them apart.
	const auto week = day.weekNumber(&year), nowWeek = today.weekNumber(&nowYear);
	if (day.year() == today.year() && year == nowYear && week == nowWeek) {
		return weekdayShortText(day);
	}
	// A found message from an earlier week skips the short form and shows the full date, even
	// within this year.
	if (!foundMessage && day.year() == today.year()) {
		return historyDateText(day, today);
	}
	return day.toString(lang(lng_date_format));
}

namespace {

// The chats whose previews were painted, the longest unpainted first: past kChatListPreviewsKept
// the oldest's laid-out preview goes, so scrolling through an organisation's chats keeps a few
// screens of them laid out, not one a chat.
struct PaintedPreviews {
	std::list<QString> order;
	// List iterators stay valid while other entries come and go, and also when splice moves their
	// own entry, so they can be kept here.
	QHash<QString, std::list<QString>::iterator> places;
};

PaintedPreviews &paintedPreviews() {
	static PaintedPreviews painted;
	return painted;
}

void previewPainted(const QString &peer) {
	auto &painted = paintedPreviews();
	if (const auto i = painted.places.constFind(peer); i != painted.places.cend()) {
		// Relinks the entry to the recent end without copying the name, and the iterator in places
		// needs no update.
		painted.order.splice(painted.order.end(), painted.order, i.value());
		return;
	}
	painted.places.insert(peer, painted.order.insert(painted.order.end(), peer));
	while (int(painted.order.size()) > kChatListPreviewsKept) {
		// The name is taken out before the entry goes, as it is still needed for the hash and the
		// lookup. The History may no longer exist, hence the test.
		const auto oldest = std::move(painted.order.front());
		painted.order.pop_front();
		painted.places.remove(oldest);
		if (const auto history = App::findHistory(oldest)) {
			history->dropCachedPreview();
		}
	}
}

struct NamePlace {
	int32 nameLeft = 0;
	QRect rect;
};

// The space for the name before marks, badge or date take their share. With a left edge of 60 and
// a side padding of 10, a row 300 wide leaves 230.
NamePlace namePlace(int32 width) {
	NamePlace result;
	result.nameLeft = st::dlgPaddingHor + st::dlgPhotoSize + st::dlgPhotoPadding;
	const auto nameWidth = width - result.nameLeft - st::dlgPaddingHor;
	result.rect = QRect(result.nameLeft, st::dlgPaddingVer + st::dlgNameTop, nameWidth, st::msgNameFont->height);
	return result;
}

void paintRowBackground(Painter &p, int32 width, bool active, bool selected, bool pinned) {
	const auto rect = QRect(0, 0, width, int32(st::dlgHeight));
	p.fillRect(rect, (active ? st::dlgActBG : selected ? st::dlgHoverBG : st::dlgBG)->brush);
	// The pinned colour goes over the plain background; an open or hovered row keeps its own
	// colour.
	if (!active && !selected && pinned) {
		p.fillRect(rect, st::stickBG->brush);
	}
}

void paintRowAvatar(Painter &p, Xmpp::Peer *peer, bool startLoad) {
	const auto size = int32(st::dlgPhotoSize);
	const auto x = int32(st::dlgPaddingHor), y = int32(st::dlgPaddingVer);
	if (peer->isSelf()) {
		p.drawPixmap(QRect(x, y, size, size), App::pexiCloudIcon());
		return;
	}
	const auto photo = peer->photo();
	if (!photo) {
		return;
	}
	if (startLoad && !photo->isLoaded()) {
		scheduleAvatarLoad(photo);
	}
	p.drawImage(QRect(x, y, size, size), photo->circleImage(size, size));
}

// The names of the rows painted lately, each set once: otherwise every paint of the list parses and
// measures every row's name again (a tenth of a row's paint). A name is its own key, so a renamed
// peer gets a new text. Only the application's thread paints. The texts are never freed: the fonts
// they point to go with the application object, before static objects are destroyed.
const Text &rowNameText(const QString &name) {
	constexpr auto kNames = 256;
	static const auto texts = new std::unordered_map<QString, std::unique_ptr<Text>>();
	if (const auto i = texts->find(name); i != texts->end()) {
		return *i->second;
	}
	// A full cache is emptied at once instead of dropping single names. This destroys texts handed
	// out earlier, so a returned reference is for immediate use, as in paintRowName.
	if (texts->size() >= size_t(kNames)) {
		texts->clear();
	}
	auto text = std::make_unique<Text>(0x7FFFFF);
	text->setText(st::contactsNameFont, stripInlineCommands(name), _textNameOptions);
	return *texts->emplace(name, std::move(text)).first->second;
}

void paintRowName(Painter &p, Xmpp::Peer *peer, const QRect &rect) {
	p.setPen(st::dlgNameColor->pen);
	rowNameText(App::peerRowName(peer, rect.width(), st::contactsNameFont))
		.paintElided(p, rect.left(), rect.top(), rect.width(), 1, Qt::AlignLeft | Qt::AlignVCenter);
}

void paintSpriteAt(Painter &p, int32 x, int32 y, const style::sprite &sprite) {
	p.drawPixmap(QPoint(x, y), spriteSheet(), sprite);
}

// The marks before a chat's name, each st::dlgImgSkip wide.
enum class RowMark { VoiceForbidden, Voice, Muted, Group, Channel, Bot, CustomerService };

// Gives at most three marks: voice, muted and kind, in the order painted. A muted group with its
// voice state on has all three. chatListNameRect counts the same list to find where the name
// starts, so a mark added here moves the name too.
std::vector<RowMark> rowMarks(Xmpp::Peer *peer) {
	std::vector<RowMark> result;
	const auto group = peer->asGroup();
	if (group && group->forbiddenState()) {
		result.push_back(RowMark::VoiceForbidden);
	} else if (group && group->voiceState()) {
		result.push_back(RowMark::Voice);
	}
	if (!peer->isSelf() && !peer->pushState()) {
		result.push_back(RowMark::Muted);
	}
	if (group) {
		result.push_back(RowMark::Group);
	} else if (peer->isChannel()) {
		result.push_back(RowMark::Channel);
	} else if (peer->isBot()) {
		result.push_back(RowMark::Bot);
	} else if (peer->isCustomerService()) {
		result.push_back(RowMark::CustomerService);
	}
	return result;
}

void paintRowMark(Painter &p, RowMark mark, const QPoint &at, Xmpp::Peer *peer) {
	const auto half = QPoint(st::dlgChatImgPos.x(), st::dlgChatImgPos.y() / 2);
	switch (mark) {
	case RowMark::VoiceForbidden: p.drawPixmap(at + half, App::voiceOnlyBlackIcon()); break;
	case RowMark::Voice: p.drawPixmap(at + half, App::voiceOnlyIcon()); break;
	case RowMark::Muted: p.drawPixmap(at + half, App::mute16Icon()); break;
	case RowMark::Group: {
		// At most one icon goes with the group sprite, by the group's top message: attention comes
		// before a mention, and a mention before a reply.
		const auto top = Xmpp::messageData()->message(mediaHost().groupTopMessage(peer->name()));
		if (top && top->attention()) {
			p.drawPixmap(at + st::dlgChatImgPos, App::attentionMessageIcon());
		} else if (top && top->isAtMe()) {
			p.drawPixmap(at + st::dlgChatImgPos, App::unreadAtIcon());
		} else if (top && top->replyInfo()) {
			p.drawPixmap(at + st::dlgChatImgPos, App::unreadReplyIcon());
		}
		paintSpriteAt(p, at.x() + st::dlgChatImgPos.x(), at.y() + st::dlgChatImgPos.y(), st::dlgChatImg);
	} break;
	case RowMark::Channel: p.drawPixmap(at + half, App::channelIcon()); break;
	case RowMark::Bot: p.drawPixmap(at + half, App::botIcon()); break;
	case RowMark::CustomerService:
		paintSpriteAt(p, at.x() + st::dlgChannelImgPos.x(), at.y() + st::dlgChannelImgPos.y(), st::dlgChannelImg);
		break;
	}
}

// The badge shows with a draft (on a row not opened) or a last message.
bool showsUnreadBadge(History *history, bool active) {
	return history->unreadCount() && ((!history->draftText().isEmpty() && !active) || history->lastMessageItem());
}

} // namespace

QRect chatListNameRect(History *history, int32 width, bool active) {
	auto rect = namePlace(width).rect;
	// setLeft keeps the right edge and so shrinks the width: from left 60 and width 230, two marks
	// of 20 leave left 100 and width 190.
	rect.setLeft(rect.left() + int32(rowMarks(history->peer()).size()) * st::dlgImgSkip);
	if (showsUnreadBadge(history, active)) {
		const auto text = QString::number(history->unreadCount());
		// Leaves room for the badge and one gap. paintChatListRow works out the badge's width by
		// the same sum; if they differed, the name and the badge could overlap.
		rect.setWidth(rect.width() - (st::dlgUnreadFont->width(text) + 2 * st::dlgUnreadPaddingHor) - st::dlgPaddingHor);
	}
	return rect;
}

// Paints from the painter's origin as the row's top left corner. The second line shows one of
// three things: the draft, unless the row is the open one, else the last message with its time,
// else the text for an empty chat.
void paintChatListRow(DialogRow *row, Painter &p, int32 width, bool active, bool selected, bool onlyBackground,
		const QDateTime &now) {
	const auto history = row ? row->history : nullptr;
	const auto peer = history ? history->peer() : nullptr;
	if (!peer) {
		return;
	}
	paintRowBackground(p, width, active, selected, Xmpp::peerData()->topWeight(peer->name()) > 0);
	if (onlyBackground) {
		return;
	}
	paintRowAvatar(p, peer, true);
	const auto place = namePlace(width);
	auto markAt = place.rect.topLeft();
	for (const auto mark : rowMarks(peer)) {
		paintRowMark(p, mark, markAt, peer);
		markAt.rx() += st::dlgImgSkip;
	}
	// Reached at each paint of a chat without a draft; scheduleDraftRead itself remembers whom it
	// asked, so storage is read once.
	if (!history->hasDraft()) {
		scheduleDraftRead(history);
	}
	const auto draft = history->draftText();
	const auto nameLeft = place.nameLeft;
	const auto lineY = st::dlgPaddingVer + st::dlgFont->height + st::dlgFont->ascent + st::dlgSep;
	const auto rect = chatListNameRect(history, width, active);
	if (showsUnreadBadge(history, active)) {
		const auto text = QString::number(history->unreadCount());
		const auto badgeWidth = st::dlgUnreadFont->width(text) + 2 * st::dlgUnreadPaddingHor;
		const auto badgeHeight = st::dlgUnreadFont->height + 2 * st::dlgUnreadPaddingVer;
		const auto left = width - st::dlgPaddingHor - badgeWidth;
		const auto top = rect.top();
		p.setPen(Qt::NoPen);
		p.setBrush((active ? st::dlgActiveUnreadBG : st::dlgUnreadBG)->brush);
		p.setRenderHint(QPainter::Antialiasing);
		p.drawRoundedRect(QRectF(left, top, badgeWidth, badgeHeight), st::dlgUnreadRadius, st::dlgUnreadRadius);
		// Switched off again so that the rest of the row and the rows after it paint as before.
		p.setRenderHint(QPainter::Antialiasing, false);
		p.setFont(st::dlgUnreadFont->qfont);
		p.setPen((active ? st::dlgActiveUnreadColor : st::dlgUnreadColor)->pen);
		p.drawText(left + st::dlgUnreadPaddingHor, top + st::dlgUnreadPaddingVer + st::dlgUnreadFont->ascent, text);
	}
	if (!draft.isEmpty() && !active) {
		const auto label = lang(lng_in_dlg_draft);
		p.setFont(st::dlgHistFont->qfont);
		p.setPen(QColor(255, 0, 0));
		p.drawText(nameLeft, lineY, label);
		const auto textLeft = nameLeft + st::dlgHistFont->width(label);
		p.setPen(st::dlgTextColor->pen);
		// The label is part of the line, so the draft is cut to what is left after it. Line breaks
		// go first, as the row has one line for it.
		p.drawText(textLeft, lineY,
			App::elideTextRight(singleLineText(draft, true), width - textLeft - st::dlgPaddingHor, st::dlgHistFont));
	} else if (const auto last = history->lastMessageItem()) {
		// The preview line spans the whole name width: the marks and the badge sit on the name line
		// only, so every row's time ends at the same right edge.
		const auto date = chatListDateText(last->date(), false, now);
		// What is left after the date and the gap before it. The date is drawn at the preview's
		// right edge plus that same gap, so it ends at the row's padding.
		const auto lastWidth = int32(width - nameLeft - st::dlgPaddingHor) - st::dlgDateFont->width(date) - st::dlgDateSkip;
		const QRect preview(nameLeft, st::dlgPaddingVer + st::dlgFont->height + st::dlgSep, lastWidth, st::dlgFont->height);
		// The laid-out preview is kept in the History with the message it was made for. Noting the
		// paint afterwards puts this chat at the recent end, and may drop the preview of one not
		// painted for longer.
		last->paintChatListPreview(p, preview, false, history->cachedPreviewOwner(), history->cachedPreview());
		previewPainted(history->peerName());
		p.setFont(st::dlgDateFont->qfont);
		p.setPen(st::dlgDateColor->pen);
		p.drawText(preview.left() + preview.width() + st::dlgDateSkip,
			preview.top() + st::msgNameFont->height - st::msgDateFont->descent, date);
	} else {
		p.setFont(st::dlgHistFont->qfont);
		p.setPen(st::dlgSystemColor->pen);
		p.drawText(nameLeft, lineY, lang(lng_empty_history));
	}
	paintRowName(p, peer, rect);
}

// Unlike a chat row, this one has the date on the name line, so the preview gets the full width
// below. Pinned colour, badge and draft are left out, and photos are drawn without starting a
// load.
void paintFoundMessageRow(FoundMessageRow *row, Painter &p, int32 width, bool active, bool selected,
	bool onlyBackground, const QDateTime &now) {
	const auto item = row ? row->item : nullptr;
	const auto history = item ? item->history() : nullptr;
	const auto peer = history ? history->peer() : nullptr;
	if (!peer) {
		return;
	}
	paintRowBackground(p, width, active, selected, false);
	if (onlyBackground) {
		return;
	}
	paintRowAvatar(p, peer, false);
	auto place = namePlace(width);
	auto &rect = place.rect;
	if (peer->isGroup()) {
		paintSpriteAt(p, rect.left() + st::dlgChatImgPos.x(), rect.top() + st::dlgChatImgPos.y(), st::dlgChatImg);
		rect.setLeft(rect.left() + st::dlgImgSkip);
	} else if (peer->name() == Xmpp::customerServerName()) {
		paintSpriteAt(p, rect.left() + st::dlgChannelImgPos.x(), rect.top() + st::dlgChannelImgPos.y(), st::dlgChannelImg);
		rect.setLeft(rect.left() + st::dlgImgSkip);
	}
	const auto date = chatListDateText(item->date(), true, now);
	// The date's width and its gap come off after the mark has moved the left edge, so the name
	// ends before the date with or without a mark.
	rect.setWidth(rect.width() - st::dlgDateFont->width(date) - st::dlgDateSkip);
	p.setFont(st::dlgDateFont->qfont);
	p.setPen(st::dlgDateColor->pen);
	p.drawText(rect.left() + rect.width() + st::dlgDateSkip, rect.top() + st::msgNameFont->height - st::msgDateFont->descent, date);
	const auto nameWidth = width - place.nameLeft - st::dlgPaddingHor;
	const QRect preview(place.nameLeft, st::dlgPaddingVer + st::dlgFont->height + st::dlgSep, nameWidth, st::dlgFont->height);
	// The cache is in the row, not in the History, because one chat can have several found
	// messages, each with its own preview.
	item->paintChatListPreview(p, preview, false, row->cacheOwner, row->cache);
	paintRowName(p, peer, rect);
}
