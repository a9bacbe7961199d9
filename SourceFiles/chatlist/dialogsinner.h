#pragma once

// The chat list of the left column: one row per chat in the order of the chats' order values, and,
// while a search text is typed, the sections of local matches, people, channels and bots found by
// the server, and found messages. Sections keep peer names and message ids, never pointers to
// records the stores may free; the people found on the server are kept as copies of their records.

#include "gui/scrollarea.h"
#include "model/history/history_dialogs.h"
#include "records/xmppmessagestore.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class DialogsHost;
class History;
class HistoryItem;
class IconedButton;
class LinkButton;
class PopupMenu;

namespace Xmpp {
class Message;
class Peer;
} // namespace Xmpp

class DialogsInner : public SplittedWidget {
	Q_OBJECT

public:
	enum State {
		PlainListState = 0,
		FilteringState = 1,
		MessagesFoundState = 2,
	};
	enum Section {
		FilterSection = 0,
		PeopleSection = 1,
		ChannelSection = 2,
		BotSection = 3,
		MessageSection = 4,
		SectionCount = 5,
	};

	explicit DialogsInner(QWidget *parent);
	~DialogsInner() override;

	// The model.
	void dialogsReceived(const QMap<QString, Xmpp::Dialog> &dialogs);
	void moveChatRow(History *history);
	// Chats listed between these are laid out once at the end, not once each as they come.
	void startRowBatch();
	void finishRowBatch();
	void dropChat(const QString &peer);
	void dropContact(const QString &peer);
	// The y of the peer's chat row; -1 without a row, -2 for an unknown peer, 0 for a group the
	// signed-in user is not a member of.
	int addPeer(Xmpp::Peer *peer, bool select);
	int addUserContact(Xmpp::Peer *peer, bool select);
	void refreshPeer(Xmpp::Peer *peer);
	void peersFetched(const QVector<Xmpp::Peer*> &peers);
	// The same by name: each looked up as its turn comes (unknown ones are passed over).
	void namesFetched(const QStringList &names);
	void refresh(bool toTop = false);
	void clearAll();
	void activate() {}

	State state() const { return _state; }
	DialogsIndexed &dialogsList() { return _dialogs; }
	DialogsIndexed &contactsList() { return _contacts; }
	DialogsIndexed &groupsList() { return _groups; }
	DialogRow *selectedRow() const { return _selectedRow; }

	// Painting and input.
	void paintRegion(Painter &p, const QRegion &region, bool paintingOther) override;
	void selectUnderCursor(bool byMouse, bool toTop);
	QString selectUnderDrag(QPoint globalPos);
	void updateSelectedRow(const QString &peer = QString());
	void repaintChatRow(DialogRow *row);
	void repaintHistoryRow(History *history, const QString &messageId);
	void repaintPeerRow(const QString &peer);
	void moveSelection(int direction);
	void moveSelectionByPage(int pixels, int direction);
	bool choosePeer();
	void preloadAvatars(int yFrom);
	// The selected entry of a section, -1 when none.
	int selectedIndex(Section section) const { return _selected[section]; }

	// The filter and the search sections.
	void setFilterText(const QString &text, bool force);
	void resetFilter();
	QString filter() const { return _filter; }
	void searchInPeer(const QString &peer);
	void searchReceived(const QVector<Xmpp::Message*> &messages, bool fromStart, int fullCount);
	void takePeopleResults(const QString &query, const QVector<Xmpp::Peer*> &peers, bool clear);
	void takeChannelResults(const QString &query, const QStringList &ids);
	void takeBotResults(const QString &query, const QStringList &ids);
	void dropFoundMessages(bool clearPeople);
	void dropFoundPeople();
	void dropFoundChannels();
	void dropFoundBots();
	void itemRemoved(HistoryItem *item);
	bool itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);
	void previousChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer, QString &outMessageId) const;
	void nextChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer, QString &outMessageId) const;
	void bringChatIntoView(const QString &peer, const QString &messageId);
	bool hasLocalMatches() const { return !_filtered.isEmpty(); }
	// A section's entries: peer names (the message section gives the chats of the found messages).
	QStringList sectionPeers(Section section) const;
	QStringList foundMessageIds() const;
	QString lastFoundMessageId() const { return _lastFoundMessageId; }
	int foundMessageTotal() const { return _foundMessageTotal; }
	QString peopleSearchKey() const { return _peopleSearchKey; }
	// A record of a people row: the store's, else the copy the server search delivered.
	Xmpp::Peer *peerOf(const QString &name) const;

	// Section geometry.
	int filteredOffset() const { return 0; }
	int peopleOffset() const;
	int channelsOffset() const;
	int botsOffset() const;
	int searchedOffset() const;
	int sectionOffset(Section section) const;

	// The open context menu (tests read its entries).
	PopupMenu *contextMenu() const { return _menu; }
	QString contextPeer() const { return _contextPeer; }

signals:
	void mustScrollTo(int scrollToTop, int scrollToBottom);
	void dialogMoved(int movedFrom, int movedTo);
	void searchMessages();
	void searchResultChosen();
	void cancelSearchInPeer();

public slots:
	void onUpdateDialog(QString peer);
	void onDeleteDialog(QString peer);
	void onUpdateSelected(bool force = false);
	void onParentGeometryChanged();
	void onPeerNameChanged(Xmpp::Peer *peer, QString oldName, QString oldPinyinName);
	void onPeerPhotoChanged();
	void onDialogRowReplaced(DialogRow *oldRow, DialogRow *newRow);
	void onStartChat();
	void onStartChatOpenSecurity();
	void onContextProfile();
	void onContextSearch();
	void onContextClearHistory();
	void onContextClearHistorySure();
	void onContextRemoteDestroyConversation();
	void onContextRemoteDestroyConversationSure();
	void onStickyOnTop();
	void onUnstickyFromTop();
	void onMenuDestroyed(QObject *object);
	void onMsgAttentionChanged(QString group, QString uuid);
	void onGroupTopConfirmed(QString group);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	// The fetched peers not yet in the lists, added a slice at a time.
	void addFetchedSlice();
	QStringList _fetching;
	int _fetched = 0; // of _fetching, added
	bool _fetchTurnWaits = false;

	struct FoundMessage {
		QString peer;
		QString id;
		std::unique_ptr<FoundMessageRow> row;
	};
	struct Entry {
		Section section = FilterSection;
		int index = -1;
	};

	int sectionSize(Section section) const;
	QString entryPeer(Section section, int index) const;
	QVector<Entry> entries() const;
	int entryIndexOf(const QString &peer, const QString &messageId) const;
	void entryNeighbour(const QString &inPeer, const QString &inMessageId, int step, QString &outPeer,
		QString &outMessageId) const;
	bool anySelected() const;
	// The chat of the first selected entry (filter, people, channels, bots, messages).
	QString firstSelectedPeer(QString *messageId = nullptr, Section *section = nullptr) const;
	int rowY(Section section, int index) const;
	void repaintEntry(Section section, int index);
	// The part of the list inside the scroll area's viewport, all of it without one.
	QRect shownRect() const;
	HistoryItem *foundItem(FoundMessage &found) const;
	bool isSelf(const QString &peer) const;
	void paintPeopleRow(Painter &p, Xmpp::Peer *peer, int width, bool active, bool selected, bool onlyBackground);
	void paintServiceRow(Painter &p, Xmpp::Peer *peer, bool bot, int width, bool active, bool selected,
		bool onlyBackground);
	void paintChatSearchBar(Painter &p, int width, bool onlyBackground);
	void paintBar(Painter &p, int width, const QString &text, bool onlyBackground);
	void confirm(const QString &text, const QString &button, const char *slot);

	DialogsIndexed _dialogs;
	DialogsIndexed _contacts;
	DialogsIndexed _groups;
	DialogRow *_selectedRow = nullptr;
	bool _selectionOffList = false;
	bool _selectionByMouse = false;

	QString _filter;
	QStringList _filtered;
	std::vector<FoundMessage> _foundMessages;
	int _foundMessageTotal = 0;
	QString _peopleSearchKey;
	QStringList _foundPeople;
	QString _channelSearchKey;
	QStringList _foundChannels;
	QString _botSearchKey;
	QStringList _foundBots;
	QHash<QString, std::shared_ptr<Xmpp::Peer>> _strangers;
	int _selected[SectionCount] = { -1, -1, -1, -1, -1 };
	QString _lastFoundMessageId;
	State _state = PlainListState;
	int _rowBatch = 0;
	bool _rowBatchGrew = false;
	QPoint _lastCursorPos;

	LinkButton *_startChat = nullptr;
	LinkButton *_startChatSecurity = nullptr;
	IconedButton *_leaveChatSearch = nullptr;
	QString _searchInPeer;
	QString _contextPeer;
	QString _contextActionPeer;
	PopupMenu *_menu = nullptr;
};
