// The rows behind the chat list: linked lists of chats kept by order value or by name, one per
// character of the chats' pinyin names for searching, and the painters of a chat row and of a
// found-message row.
#pragma once

#include "core/types.h"
#include "gui/text/text.h"
#include "model/history.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

class Painter;

namespace Xmpp {
class Peer;
} // namespace Xmpp

enum ChatListSortMode {
	ChatListSortByOrder = 0,
	ChatListSortByName = 1,
};

class DialogsList;
struct DialogRowBlock;

struct DialogRow {
	DialogRow *prev = nullptr;
	DialogRow *next = nullptr;
	History *history = nullptr;
	void *attached = nullptr;

	// The place in its list, 0 first; the end row's is the count.
	int32 pos() const;

private:
	friend class DialogsList;
	const DialogsList *_list = nullptr;
	DialogRowBlock *_block = nullptr;
};

// A run of neighbouring rows of a list. A row's place is its run's first place plus its place in
// the run, so a move touches two runs and renumbers no row.
struct DialogRowBlock {
	std::vector<DialogRow*> rows;
	int index = 0;
	int32 first = 0;
};

class DialogsList {
public:
	explicit DialogsList(ChatListSortMode mode = ChatListSortByOrder);
	DialogsList(const DialogsList &) = delete;
	DialogsList &operator=(const DialogsList &) = delete;
	~DialogsList();

	DialogRow *appendRow(History *history);
	DialogRow *addSortedByName(History *history);
	DialogRow *addSortedByMemberName(const QString &group, History *history);
	void resortByOrder(DialogRow *row);
	DialogRow *resortByName(Xmpp::Peer *peer);
	bool moveRowBefore(DialogRow *row, DialogRow *before);
	bool moveRowAfter(DialogRow *row, DialogRow *after);
	// replacedBy is handed to the views first, so they drop the row before it goes.
	bool removePeerRow(const QString &peer, DialogRow *replacedBy);
	void clear();

	void findCurrentRow(int32 y, int32 rowHeight);
	DialogRow *rowAtOffset(int32 y, int32 rowHeight);
	// The painter is left translated to below the last painted row.
	void paintRows(Painter &p, int32 width, int32 yFrom, int32 yTo, Xmpp::Peer *active, Xmpp::Peer *selected,
		bool onlyBackground);
	void displayListForTest() const;

	DialogRow *begin() const { return _begin; }
	DialogRow *end() const { return const_cast<DialogRow*>(&_end); }
	DialogRow *current() const { return _current; }
	int32 count() const { return _count; }
	ChatListSortMode sortMode() const { return _mode; }
	DialogRow *rowFor(const QString &peer) const { return _rows.value(peer); }
	const QHash<QString, DialogRow*> &rows() const { return _rows; }
	// The row at a place, null outside the list.
	DialogRow *rowAt(int32 pos) const;

private:
	friend struct DialogRow;

	template <typename Key>
	DialogRow *placeByKey(DialogRow *row, Key key, Qt::CaseSensitivity sensitivity);
	// The first row for which below() holds, the end row when none; it holds for a tail of the list.
	template <typename Below>
	DialogRow *firstRowWhere(Below below) const;
	void unlinkRow(DialogRow *row);
	int32 placeOf(const DialogRow *row) const;
	void validateBlocks(int upTo) const;
	void blockInsert(DialogRow *row, DialogRow *before);
	void blockErase(DialogRow *row);
	void splitBlock(DialogRowBlock *block);
	void dropBlock(int index);
	void renumberBlocks(int from);

	std::vector<std::unique_ptr<DialogRowBlock>> _blocks;
	// Blocks before this one know their first place; the rest learn it when a place is asked for.
	mutable int _blocksValid = 0;
	DialogRow _end;
	DialogRow *_begin = nullptr;
	ChatListSortMode _mode = ChatListSortByOrder;
	int32 _count = 0;
	QHash<QString, DialogRow*> _rows; // by peer name; an account may hold tens of thousands of chats
	DialogRow *_current = nullptr;
};

class DialogsIndexed {
public:
	// byLetters false keeps the main list only: a list whose filter asks the peer store is never
	// looked up by letter, and its rows for each letter of each name cost more than the chat's own.
	explicit DialogsIndexed(ChatListSortMode mode = ChatListSortByOrder, bool byLetters = true);
	DialogsIndexed(const DialogsIndexed &) = delete;
	DialogsIndexed &operator=(const DialogsIndexed &) = delete;
	~DialogsIndexed();

	History::DialogLinks addToEnd(History *history);
	DialogRow *addSortedByName(History *history);
	DialogRow *addSortedByMemberName(const QString &group, History *history);
	void resortByOrder(const History::DialogLinks &links);
	// The peer's pinyin name is already the new one; the old one comes along.
	void peerRenamed(Xmpp::Peer *peer, const QString &ignoredText, const QString &oldPinyinName);
	void removePeer(Xmpp::Peer *peer, DialogRow *replacedBy);
	void clear();
	void displayListsForTest() const;

	DialogsList &list() { return _list; }
	const QMap<QChar, DialogsList*> &index() const { return _index; }

private:
	DialogsList *indexList(QChar ch);

	ChatListSortMode _mode = ChatListSortByOrder;
	bool _byLetters = true;
	DialogsList _list;
	QMap<QChar, DialogsList*> _index;
};

// Views that hold rows hear of a row that goes (and what takes its place, possibly null).
void setDialogRowReplacedHandler(std::function<void(DialogRow *row, DialogRow *replacedBy)> handler);

struct FoundMessageRow {
	HistoryItem *item = nullptr;
	const HistoryItem *cacheOwner = nullptr;
	Text cache;
};

// How many chat-list rows keep their laid-out previews once painted: a few screens' worth.
constexpr int kChatListPreviewsKept = 128;

// A view painting several rows passes one "now" for all of them: reading the clock in local time
// costs a system call each time (the C library looks at the time zone file again).
void paintChatListRow(DialogRow *row, Painter &p, int32 width, bool active, bool selected, bool onlyBackground,
	const QDateTime &now = QDateTime::currentDateTime());
void paintFoundMessageRow(FoundMessageRow *row, Painter &p, int32 width, bool active, bool selected,
	bool onlyBackground, const QDateTime &now = QDateTime::currentDateTime());

// A chat-list row's name rectangle, less the marks before the name and the unread badge after it:
// the name is laid out to its width (App::peerRowName).
QRect chatListNameRect(History *history, int32 width, bool active);

// The date of a chat-list row: the time today, the weekday this week, the day this year and
// the numeric date otherwise (always numeric for found messages).
QString chatListDateText(const QDateTime &date, bool foundMessage, const QDateTime &now = QDateTime::currentDateTime());
