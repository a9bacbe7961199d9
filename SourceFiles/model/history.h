#pragma once

// The loaded, laid-out message history of every chat: its rows in blocks with date separators,
// its unread state, last message and chat-list order, and the per-kind lists of its media rows.

#include "core/types.h"
#include "gui/text/text.h"
#include "model/history/history_item.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class History;
class HistoryBlock;
struct DialogRow;
class AnimatedGif;

namespace Xmpp {
class Message;
class Peer;
} // namespace Xmpp

// The kinds of shared media lists of a history. The audio player takes 3 for songs and 4 for
// voice messages.
enum MediaOverviewType {
	OverviewPhotos = 0,
	OverviewVideos = 1,
	OverviewAudioDocuments = 2,
	OverviewDocuments = 3,
	OverviewAudios = 4,
	OverviewLinks = 5,
	OverviewCount = 6,
};
using OverviewMediaKind = MediaOverviewType;

enum NewMessageType {
	NewMessageUnread = 0, // just received or sent
	NewMessageLast = 1, // a known message shown as the chat's last one
	NewMessageExisting = 2, // made for display elsewhere, never placed in the blocks
};

// What a history asks of the shell around it (a host, core/hosts.h): the application installs the
// window's, the main widget the one over its screens while it lives (app/shownhistories.h). Without a host the defaults answer. What the
// histories only report (new unread rows, resized and repainted rows, the chat order, messages
// arrived or gone, a history read or cleared, the counts) are the signals of Histories.
class HistoryHost {
public:
	virtual ~HistoryHost() = default;

	// The history's rows are on a screen (the open chat, or the chat whose files are shown). One
	// that is not keeps a bounded run of its newest rows: the store holds the rest. Hosts that
	// cannot tell keep every row.
	virtual bool historyShown(const History *history) { return true; }
	// Milliseconds since the item's highlight started, 0 when it is not highlighted.
	virtual uint64 highlightElapsed(const QString &itemId) { return 0; }
	virtual void stopHighlight() {}
	// A click on the quote of fromId in peer's chat: the chat opens at quotedId and keeps the way
	// back to fromId.
	virtual void showQuotedMessage(const QString &peer, const QString &fromId, const QString &quotedId) {}
};
void setHistoryHost(HistoryHost *host);
HistoryHost *historyHost(); // never null

// Text options of the history's rows. A web page's are fitted to the style when asked for: their
// fonts are measured by the first row that shows one, not at start.
extern TextParseOptions serviceTextOptions;
TextParseOptions webPageTextOptions();

class HistoryBlock {
public:
	explicit HistoryBlock(History *history) : _history(history) {}
	HistoryBlock(const HistoryBlock &) = delete;
	HistoryBlock &operator=(const HistoryBlock &) = delete;
	~HistoryBlock() { clear(false); }

	QVector<HistoryItem*> items;
	int32 y = 0;
	int32 height = 0;

	History *history() const { return _history; }
	int32 layoutForWidth(int32 width, int32 *keepY, HistoryItem *resizedItem);
	// With leaveItems the rows survive, detached; else they are deleted.
	void clear(bool leaveItems);
	void removeItem(HistoryItem *item);

private:
	History *_history = nullptr;
};

// Rows of a page are made in runs of this many messages while the rest of it is read: the page
// then lays out only its last run once it is read, not all of it.
constexpr int kRowsAheadRun = 8;

class History {
public:
	using DialogLinks = QMap<QChar, DialogRow*>;

	explicit History(const QString &peer);
	History(const History &) = delete;
	History &operator=(const History &) = delete;
	virtual ~History();

	const QString &peerName() const { return _peerName; }
	Xmpp::Peer *peer() const { return _peer; }

	HistoryItem *createItem(HistoryBlock *block, Xmpp::Message *message);
	// A row of the message for a view that shows it apart from the chat's list (the pinned panel),
	// owned by the caller. It is never registered: the chat's own rows neither adopt nor replace
	// it, and the chat's row for the message is another object. One that outlives the history is
	// cut loose from it.
	std::unique_ptr<HistoryItem> createOutsideItem(Xmpp::Message *message);
	HistoryItem *addNewMessage(Xmpp::Message *message, NewMessageType type);
	void newItemAdded(HistoryItem *item);
	// An unread row was added: the conversations read it at once or the chat counts it.
	void unreadItemAdded(HistoryItem *item);
	// What changed in this history, told to the views that show it: a row to repaint (in the chat
	// screen, the chat list and the overview), a row's new height (null: any of the open chat's
	// rows may have changed), its place in the chat list, and what its chat-list row shows.
	void itemChanged(const HistoryItem *item);
	void itemResized(HistoryItem *item, bool scrollToIt);
	void orderChanged();
	void rowChanged();
	// And what changed in its messages: some came or went (the open chat lays out again), the last
	// one went, everything of a user's up to a time stamp went, a message to the peer waits for
	// the peer's keys.
	void messagesArrived();
	void messagesRemoved(const QStringList &ids);
	void lastMessageGone();
	void conversationDestroyed(const QString &user, qulonglong timestamp);
	void waitingForKeys(const QString &uid);
	// Slices of message ids, newest first. Ids whose row is already in this history's blocks are
	// left out, so overlapping pages never duplicate rows.
	void addOlderSlice(const QVector<QString> &ids);
	void addNewerSlice(const QVector<QString> &ids);
	// Rows made, not placed, for messages of a page still being read (in runs of kRowsAheadRun
	// as the loaders hand them), so that its slice finds them made; the number made. Media rows
	// are left to the slice, which refreshes their media as it places them. A row whose message
	// object the store has replaced before the slice is made again by it.
	int makeRowsAhead(const QVector<Xmpp::Message*> &messages);
	bool hasLoadedItemFor(const QString &id) const;
	void getReadyFor(const QString &id);
	void clear(bool leaveItems);
	// The rows of a chat that is not shown, which hold no more than the store does, go; the last
	// message's row stays for the chat list. The next open reads its first page from the store.
	void unloadRows();
	// The chat was let go: its rows' laid-out texts go, made again when it is next shown.
	void dropLaidOutTexts();
	HistoryItem *insertItemAt(HistoryItem *item, int blockIndex, int itemIndex);

	int32 layoutForWidth(int32 width, int32 *keepY = nullptr, HistoryItem *resizedItem = nullptr);
	void shiftBlocksAfter(HistoryBlock *block, int32 dh);
	void dropBlock(HistoryBlock *block);
	void prependDateBlock(const QDateTime &date);

	QString oldestLoadedId() const;
	QString newestLoadedId() const;
	QString newestMessageId() const;
	quint64 oldestSeqNo() const;
	HistoryItem *newestRegularItem() const;
	QString lastItemIdForRead() const;

	// Unread state.
	int32 unreadCount() const { return _unreadCount; }
	void setUnreadMessageCount(int32 count, bool updateWindow);
	bool isMuted() const { return _muted; }
	void setMuted(bool muted);
	QString markAllRead(QString id);
	QString markAllRead(HistoryItem *item);
	int64 readUntil() const { return _readUntil; }
	void markReadUntil(int64 ms) { _readUntil = qMax(_readUntil, ms); }

	// Last message and chat-list order.
	HistoryItem *lastMessageItem() const { return _lastMessage; }
	HistoryItem *lastMessage() const { return _lastMessage; }
	void setLastMessage(HistoryItem *item, bool force = false);
	void pickLastMessage(bool loadedAtBottom);
	void setChatListOrder(const QDateTime &date, bool force = false);
	QDateTime chatListOrder() const { return _lastMessageDate; }
	uint64 orderValue() const { return _orderValue; }
	DialogLinks &dialogLinks() { return _dialogLinks; }
	const HistoryItem *&cachedPreviewOwner() { return _cachedPreviewOwner; }
	Text &cachedPreview() { return _cachedPreview; }
	// The chat-list row left the screen: its laid-out preview goes, made again when it is painted.
	void dropCachedPreview();

	// Unread anchor and bar.
	HistoryItem *unreadAnchor() const { return _unreadAnchor; }
	void setUnreadAnchor(HistoryItem *item) { _unreadAnchor = item; }
	HistoryItem *unreadMarker() const { return _unreadBar; }
	void setUnreadMarker(HistoryItem *item) { _unreadBar = item; }
	void findUnreadAnchor();
	void moveUnreadAnchorAfter(HistoryBlock *block, int index);
	void insertUnreadBar();

	// Overview lists.
	void overviewAppend(HistoryItem *item, int kind);
	bool overviewPrepend(HistoryItem *item, int kind);
	void overviewErase(int kind, const QString &id);
	int overviewCount(int kind) const;
	int overviewTotal(int kind) const;
	QString overviewIdAt(int kind, int index) const;

	// A replaced row takes over the places of the one it replaces.
	void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);
	// A row is being deleted: every pointer to it is forgotten.
	void itemDeleted(const HistoryItem *item);

	bool isEmpty() const { return blocks.isEmpty(); }
	bool isLoadedToEnd() const { return _loadedAtBottom; }
	bool isLoadedAtTop() const { return _loadedAtTop; }
	void setNotLoadedAtTop() { _loadedAtTop = false; }
	void setNotLoadedAtBottom() { _loadedAtBottom = false; }
	int32 width() const { return _width; }
	int32 height() const { return _height; }

	QString draftText() const { return _draftText; }
	void setDraftText(const QString &text) { _draftText = text; }
	QString draftExtra() const { return _draftExtra; }
	void setDraftExtra(const QString &text) { _draftExtra = text; }
	bool hasDraft() const { return !_draftText.isEmpty() || !_draftExtra.isEmpty(); }
	int32 draftCursorPosition = 0;
	int32 draftCursorAnchor = 0;
	int32 draftScroll = 8388607;
	int32 draftFlag = 0;
	int32 scrollItemOffset = 0;
	int32 scrollTop = 2147483647;
	QString scrollItemId;

	QList<HistoryBlock*> blocks;

private:
	friend class HistoryBlock;

	HistoryItem *appendNewItem(HistoryBlock *block, bool newBlock, HistoryItem *item, bool isNew);
	// A row for the message placed right before next, a row of the blocks (with the separators of
	// the days as they must be); null when it cannot go there.
	HistoryItem *insertBefore(HistoryItem *next, Xmpp::Message *message);
	HistoryItem *appendToSliceBlock(HistoryItem *item, HistoryItem *prev, HistoryBlock *block);
	bool isInBlocks(const HistoryItem *item) const;
	// The messages of a slice that have no row in the blocks yet, oldest first.
	QVector<Xmpp::Message*> sliceMessages(const QVector<QString> &ids) const;
	// The rows made ahead for the slice's messages are its own now; one made from an object the
	// store has replaced since goes, and the slice makes it again. Rows made ahead for pages that
	// never came stay as detached rows do.
	void takeRowsAhead(const QVector<Xmpp::Message*> &messages);
	void layoutItemInBlock(HistoryItem *item, HistoryBlock *block, bool addToHistory);
	// The overview lists forget their rows; their counts stay known.
	void forgetOverviewRows();
	// The last message's row is kept outside the blocks: the one kept so before goes, unless a
	// page being read made it or it is still the last.
	void keepDetachedLast(HistoryItem *row);
	void refreshRow();
	void reportOverview(int kind);

	QString _peerName;
	Xmpp::Peer *_peer = nullptr;
	int32 _width = 0;
	int32 _height = 0;
	int32 _unreadCount = 0;
	int64 _readUntil = 0;
	bool _loadedAtTop = false;
	bool _loadedAtBottom = true;
	QString _draftText;
	QString _draftExtra;
	bool _muted = false;
	HistoryItem *_lastMessage = nullptr;
	QDateTime _lastMessageDate;
	const HistoryItem *_cachedPreviewOwner = nullptr;
	Text _cachedPreview;
	HistoryItem *_unreadAnchor = nullptr;
	HistoryItem *_unreadBar = nullptr;
	DialogLinks _dialogLinks;
	uint64 _orderValue = 0;
	QList<QString> _overviewIds[OverviewCount];
	QMap<QString, bool> _overviewSets[OverviewCount];
	int32 _overviewTotals[OverviewCount];
	QSet<QString> _rowsAhead; // made for a page being read, not placed yet
	int _rowsPlaced = 0; // rows added to the blocks since they were last emptied: a bound, not a count
	HistoryItem *_detachedLast = nullptr; // the last message's row, kept outside the blocks
	QSet<HistoryItem*> _outsideRows; // made by createOutsideItem and still alive
};

// A history that is not shown holds at most this many rows placed since it was emptied.
constexpr int kUnshownRowsKept = 100;

// The overview list a row's media goes to, OverviewCount when none.
int overviewKindOf(const HistoryItem *item);

// Every chat's history, and what the views follow of them. The signals are emitted on the one
// registry (App::allHistories()) in the thread of the views, by each history of its own chat or by
// the registry of what it does itself: no other part emits them. Connections are direct.
class Histories : public QObject {
	Q_OBJECT

public:
	Histories() = default;
	Histories(const Histories &) = delete;
	Histories &operator=(const Histories &) = delete;
	~Histories();

	History *find(const QString &peer) const;
	// The peer's history, created with the given unread count when there is none.
	History *getOrCreate(const QString &peer, int32 unreadCount);
	HistoryItem *appendMessage(Xmpp::Message *message, NewMessageType type);
	void remove(const QString &peer);
	// Clears the items of every history, deletes the histories and then every media record.
	void clearAll();
	// Deletes the histories (and their rows) and zeroes the counters, leaving the records alone.
	void clear();
	int32 size() const { return _map.size(); }
	const QHash<QString, History*> &all() const { return _map; }

	int32 unreadCount = 0;
	int32 mutedUnreadCount = 0;
	bool incomingCallPending = false;
	// No invitation waits any longer: the mark goes and the counters follow.
	void clearIncomingCallMark();

	// Who decides whether an unread row that came is read at once where the user sees its chat
	// (true), or counted: the conversations install it. With none each is counted.
	using ArrivalReader = std::function<bool(History *history, HistoryItem *item)>;
	void setArrivalReader(ArrivalReader reader) { _arrivalReader = std::move(reader); }
	bool readOnArrival(History *history, HistoryItem *item) const {
		return _arrivalReader && _arrivalReader(history, item);
	}
	// Who hears of a row that came already read, older than what its chat was read up to (a stretch
	// of the chat pulled after it was read): the conversations install it.
	using ReadArrivalTeller = std::function<void(History *history, HistoryItem *item)>;
	void setReadArrivalTeller(ReadArrivalTeller teller) { _readArrivalTeller = std::move(teller); }
	void arrivedRead(History *history, HistoryItem *item) const {
		if (_readArrivalTeller) {
			_readArrivalTeller(history, item);
		}
	}

signals:
	// An unread row came into its history, after the conversations decided whether it is read at
	// once or counted (as the store counts it). The chat screen showing it draws its unread bar.
	void unreadItemAdded(History *history, HistoryItem *item);
	// A row changed its height (null: the rows of the open chat may have), or wants a repaint.
	void itemResized(HistoryItem *item, bool scrollToIt);
	void itemRepaint(const QString &peer, const HistoryItem *item);
	// The history's place in the chat list may have changed.
	void chatOrderChanged(History *history);
	// The history's row in the chat list shows something else (its last message, count, mute).
	void chatListRowChanged(History *history);
	// Messages were added to or taken out of the peer's chat.
	void messagesArrived(const QString &peer);
	void messagesRemoved(const QString &peer, const QStringList &ids);
	// The peer's last message went: the views take it again from the store.
	void lastMessageGone(const QString &peer);
	// Everything of the user's in the peer's chat up to the time stamp went.
	void conversationDestroyed(const QString &peer, const QString &user, qulonglong timestamp);
	// A message to the peer waits for the peer's keys.
	void waitingForKeys(const QString &peer, const QString &uid);
	// The history was read to its loaded end, or read as a whole (its notifications go).
	void historyReadToEnd(History *history);
	void historyRead(History *history);
	// The history's rows were emptied (the open chat lays out again).
	void historyWasCleared(History *history);
	// Every history is about to be deleted: nothing may keep one after the signal returns.
	void historiesClearing();
	// The unread totals changed (the window's counter follows them).
	void unreadCountsChanged();
	// A list of the history's media of that kind (OverviewMediaKind) changed.
	void overviewChanged(History *history, int kind);

private:
	ArrivalReader _arrivalReader;
	ReadArrivalTeller _readArrivalTeller;
	QHash<QString, History*> _map;
};

// The one animated-picture player of the message views.
void startGifPlayback(HistoryItem *item, const QString &path);
void stopGifPlayback();
// The player while it plays the item's picture, else null.
AnimatedGif *gifPlayingItem(const HistoryItem *item);
void gifItemReplaced(HistoryItem *oldItem, HistoryItem *newItem);
void gifItemRemoved(HistoryItem *item);
// Starts the item's animated picture, or stops it when it plays already.
void toggleGifPlayback(HistoryItem *item, const QString &path);

// The rows in the order the chat shows them: by their place in their history's blocks, rows
// outside any block by time. A map keyed by message id holds them in no meaningful order.
QVector<HistoryItem*> itemsInChatOrder(const QMap<QString, HistoryItem*> &items);
