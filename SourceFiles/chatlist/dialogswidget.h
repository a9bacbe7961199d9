#pragma once

// The left column of the main screen: the search field, the switch between the chat list and the
// organisation address book, the list itself in its scroll area and the security mode buttons.
// It loads the chat list from local storage (and only then lets the server fetch start), runs the
// message, people, channel and bot searches the field drives, and takes drags onto chat rows.

#include "gui/animation.h"
#include "model/hubpanes.h"
#include "storage/taskqueue.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagestore.h"

#include <QMap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSet>
#include <QTimer>

class AddressInner;
class DialogsHost;
struct DialogRow;
class DialogsIndexed;
class DialogsInner;
class FlatInput;
class History;
class HistoryItem;
class IconedButton;
class ImageButton;
class ScrollArea;

class DialogsWidget : public ChatListPane {
	Q_OBJECT

public:
	static constexpr int kSearchDelay = 900;
	static constexpr int kSearchPageSize = 50;
	static constexpr int kDropChooseDelay = 1000;
	static constexpr int kSwitchDuration = 100;

	explicit DialogsWidget(QWidget *parent);
	~DialogsWidget() override;

	void activate() override;
	void startShowAnimation(const QPixmap &previous) override;
	bool animStep_show(double ms);

	// Loading.
	bool isDialogsLoading() const override { return _dialogsLoadTask != nullptr; }
	int loadedDialogCount() const { return _loadedDialogCount; }

	// What the main widget calls.
	void searchInPeer(const PeerName &peer) override;
	void searchMessagesFor(const QString &query, const QString &peer);
	bool selectContact(const QString &name, bool open);
	void scrollChatListToTop();
	void chatOrderChanged(History *history) override;
	void refreshChatRow(DialogRow *row);
	void refreshChatRow(History *history, const QString &messageId);
	// The hub's names of these.
	void refreshRow(DialogRow *row) override { refreshChatRow(row); }
	void refreshRow(History *history, const QString &messageId) override { refreshChatRow(history, messageId); }
	void removePeer(const PeerName &peer, bool full) override;
	void onPeerUpdated(const PeerName &peer) override;
	void scrollToPeer(const PeerName &peer, const QString &messageId) override { bringChatIntoView(peer, messageId); }
	void scrollToTop() override { scrollChatListToTop(); }
	void dialogsUpdated() override;
	void onCancelSearch() override { cancelSearch(); }
	void itemRemoved(HistoryItem *item);
	bool itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);
	void previousChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer, QString &outMessageId) const override;
	void nextChatOf(const QString &inPeer, const QString &inMessageId, QString &outPeer, QString &outMessageId) const override;
	void bringChatIntoView(const QString &peer, const QString &messageId);
	void dropChat(const QString &peer);
	void dropContact(const QString &peer);
	void clearAll() override;
	DialogsIndexed &contactsList();
	DialogsIndexed &groupsList();
	DialogsIndexed &dialogsList();

	// Parts, for the hub and tests.
	DialogsInner *chatList() const { return _chatList; }
	AddressInner *addressBook() const { return _addressBook; }
	ScrollArea *listScroll() const { return _listScroll; }
	FlatInput *filterField() const { return _filter; }
	QList<QWidget*> focusStops() const override;
	IconedButton *cancelSearchButton() const { return _cancelSearch; }
	ImageButton *chatListSwitch() const { return _chatListSwitch; }
	ImageButton *addressBookSwitch() const { return _addressBookSwitch; }
	void setBottomCover(int height) override;
	ImageButton *securityOnButton() const { return _securityOn; }
	ImageButton *securityOffButton() const { return _securityOff; }
	bool addressBookShown() const { return _addressShown; }
	bool messageSearchRunning() const { return _messageSearchTask != nullptr; }
	bool messageSearchComplete() const { return _messageSearchComplete; }
	QString peopleSearchText() const { return _peopleSearchText; }
	bool dropChooseWaiting() const { return _dropChooseTimer.isActive(); }
	bool dragOverList() const { return _dragOverList; }

public slots:
	void loadDialogs(bool firstLoad = true) override;
	void loadContacts() override;
	void loadGroups() override;
	void onPeerUpdated(Xmpp::Peer *peer);
	void onPeerSelfUpdated();
	void onFilterUpdate(bool force = false);
	void onNeedSearchMessages();
	bool onSearchMessages(bool searchCache = false);
	void onListScroll();
	bool cancelSearch();
	void onCancelSearchInPeer();
	void onCancel();
	void onDialogMoved(int movedFrom, int movedTo);
	void onChooseByDrag();
	void onSecurityModeOn();
	void onSecurityModeOff();
	void onPeersSearched(QString id, Xmpp::XmppResult result, Xmpp::PeerRefs peers);
	void onSearchChannelResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info);
	void onSearchBotResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info);
	void switchToAddress();
	void switchToDialog();
	void addressChoose(QString name);
	void addressDoubleSelect(QString name);

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void dragEnterEvent(QDragEnterEvent *e) override;
	void dragMoveEvent(QDragMoveEvent *e) override;
	void dragLeaveEvent(QDragLeaveEvent *e) override;
	void dropEvent(QDropEvent *e) override;

private:
	void dialogsReceived(QMap<QString, Xmpp::Dialog> dialogs, TaskId task);
	void searchReceived(bool fromStart, int count, QVector<Xmpp::Message*> messages, TaskId task);
	void onContactsFetched(const QVector<Xmpp::Peer*> &contacts);
	void onGroupsFetched(const QVector<Xmpp::Peer*> &groups);
	void loadMoreSearchResults(const QString &fromId);
	void layoutList(int gap);
	void setSwitchStripShown(bool shown);
	void clearField();
	void setDragOverList(bool over);
	void startSwitch(int from, int to, bool toAddress);
	void updateSecurityButtons();
	void placeSecurityButtons();

	bool _dragOverList = false;
	bool _dragIsForward = false;
	QTimer _dropChooseTimer;
	int _loadedDialogCount = -1;
	TaskId _dialogsLoadTask = nullptr;
	FlatInput *_filter = nullptr;
	IconedButton *_cancelSearch = nullptr;
	ScrollArea *_listScroll = nullptr;
	DialogsInner *_chatList = nullptr;
	AddressInner *_addressBook = nullptr;
	int _bottomCover = 0;
	ImageButton *_securityOn = nullptr;
	ImageButton *_securityOff = nullptr;
	ImageButton *_chatListSwitch = nullptr;
	ImageButton *_addressBookSwitch = nullptr;
	PlainShadow *_switchShadow = nullptr;
	bool _addressShown = false;
	QPointer<QPropertyAnimation> _switchAnimation;

	Animation _showAnimation;
	QPixmap _ownPicture;
	QPixmap _previousPicture;
	anim::IntValue _underOffset;
	anim::IntValue _overOffset;
	anim::FloatValue _shadeLevel;

	QString _inPeerFilter;
	QTimer _searchDelayTimer;
	QString _messageSearchText;
	QString _peopleSearchText;
	QString _channelSearchText;
	bool _messageSearchComplete = false;
	TaskId _messageSearchTask = nullptr;
	QString _usersRequestId;
	QString _groupsRequestId;
	QString _channelRequestId;
	QString _botSearchText;
	QString _botRequestId;
	// Caches keep ids and names: the messages and peers behind them may be gone at the next hit.
	QMap<QString, QVector<QString>> _messageResultCache;
	QMap<TaskId, QString> _messageQueryByTask;
	QMap<QString, QStringList> _peopleResultCache;
	QMap<QString, QString> _peopleQueryByRequest;
	QSet<QString> _peopleCacheFilling;
	TaskQueue *_taskQueue = nullptr;
};
