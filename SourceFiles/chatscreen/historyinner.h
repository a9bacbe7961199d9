#pragma once

// The message list of a chat: the scrolled widget that shows a chat's message rows. The base
// tracks the mouse, the keyboard and the touch screen over the rows, selects text inside one row
// or whole rows, drags them out, copies them and offers each row's context menu; the list of one
// chat loads the rows page by page from the message store, keeps its place while pages arrive and
// paints them.
//
// For the chat screen: construct HistoryInner(chatScreen, scrollArea, history), put it into the
// scroll area (ScrollArea::setWidget), then showHistoryAt(id) (empty id: the end of the chat).
// The scroll area does not delete its widget: the chat screen deletes the list itself. The list
// handles the touch screen itself: its scroll area is made with handleTouch false.
// The chat screen hears back through HistoryWidgetBase (commands, updateSelection) and through
// the signals of HistoryInner (shown, loaded, scrolled).

#include "core/types.h"
#include "gui/text/text_links.h"
#include "gui/twidget.h"
#include "model/history/history_item.h"
#include "storage/taskqueue.h"

#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

class History;
class HistoryItem;
class HistoryWidgetBase;
class MessageLoadTask;
class PopupMenu;
class ScrollArea;
class QContextMenuEvent;
class QDrag;
class QTouchEvent;

// A whole row selected; any other value is a text range of one row, from << 16 | to.
constexpr uint32 FullSelection = FullItemSelection;
// Most whole rows a selection holds.
constexpr int MaxSelectedItems = 100;

// The selection by message id: whole rows only (each FullSelection) or exactly one row with a
// text range. Ids, not rows: a row deleted meanwhile is simply not found again.
using SelectedItems = QMap<QString, uint32>;
// Whole selected rows by message id, as the chat screen takes them.
using SelectedItemSet = QMap<QString, HistoryItem*>;

// A row that can be selected whole: a message with an id, not a service row.
bool isSelectableItem(const HistoryItem *item);

class HistoryInnerBase : public TWidget {
	Q_OBJECT

public:
	enum DragAction {
		NoDrag = 0,
		PrepareDrag = 1,
		Dragging = 2,
		PrepareSelect = 3,
		Selecting = 4,
	};
	enum TouchScrollState {
		TouchScrollManual = 0,
		TouchScrollAuto = 1,
		TouchScrollAcceleration = 2,
	};

	HistoryInnerBase(HistoryWidgetBase *parent, ScrollArea *scrollArea, History *history);
	~HistoryInnerBase() override;

	History *shownHistory() const { return history; }
	HistoryWidgetBase *chat() const { return chatScreen; }

	// The layout and navigation operations of a concrete list.
	virtual HistoryItem *itemAt(QPoint localPos) = 0;
	virtual QPoint mapPointToItem(QPoint localPos, HistoryItem *item) = 0;
	virtual HistoryItem *itemBefore(HistoryItem *item) = 0;
	virtual HistoryItem *itemAfter(HistoryItem *item) = 0;
	virtual bool isSelectingDown(HistoryItem *from, HistoryItem *to) = 0;
	virtual void repaintItem(const HistoryItem *item) = 0;
	virtual void relayoutItems() = 0;
	virtual int resizeItems(HistoryItem *resizedItem) = 0;
	virtual void updateListSize(bool keepBottomDistance, bool keepBottomDistanceClamped, bool wasAtBottom,
		bool preferUnreadBar, int bottomDistance) = 0;
	virtual bool firstLoadIdle() = 0;
	virtual void showAtMessage(const QString &messageId) = 0;
	virtual void fastShowAtEnd() = 0;
	virtual void scrollToItem(HistoryItem *item) = 0;
	virtual bool canSendMessages();
	virtual void applyDragSelection(SelectedItems &selected) = 0;

	// Mouse and drag machinery, in screen coordinates.
	void dragActionStart(const QPoint &screenPos, Qt::MouseButton button = Qt::LeftButton);
	void dragActionUpdate(const QPoint &screenPos);
	void dragActionUpdate();
	void dragActionFinish(const QPoint &screenPos, Qt::MouseButton button = Qt::LeftButton);
	void dragActionCancel();
	void updateDragSelection(HistoryItem *from, HistoryItem *to, bool selecting, bool force);

	void itemRemoved(HistoryItem *item);
	void itemReplaced(HistoryItem *oldItem, HistoryItem *newItem);

	bool wasSelectedText() const { return _wasSelectedText; }
	QString getSelectedText() const;
	void countSelection(int &forForward, int &forDelete) const;
	bool selectionHasBurnAfterRead() const;
	bool selectionHasVoteOrReview() const;
	void selectionPermissions(int &storeState, int &forwardState) const;
	void clearSelectedItems(bool onlyTextSelection);
	void deselectContextItem(bool onlyTextSelection);
	void selectItem(HistoryItem *item);
	void fillSelectedItems(SelectedItemSet &sel, bool forDelete = true) const;
	const SelectedItems &selectedItems() const { return selected; }

	void showContextMenu(QContextMenuEvent *e, bool showFromTouch = false);
	PopupMenu *contextMenu() const { return menu; }

signals:
	// Store Message: the main widget sends copies to the own chat, which the cloud disk keeps.
	void storeToCloudRequested(QStringList messageIds);
	// Move to Category in the own chat: the category box sends the sequence numbers to the server
	// and, for the selection, clears it (clearSelectedItems) once done.
	void moveToCategoryRequested(QVector<qint64> seqNos, bool selection);

public slots:
	void onScrollerScrolled();
	void onScrollerGeometryChanged();
	void onVisibleChanged();
	virtual void onListScroll() = 0;

	void mentionContextPeer();
	void copySelectedText();
	void openContextUrl();
	void openUrl();
	void openArticle();
	void onOpenAttentionContextImage();
	void copyContextUrl();
	void saveContextImage();
	void onSaveAttentionContextImage();
	void copyContextImage();
	void onCopyAttentionContextImage();
	void cancelContextDownload();
	void showContextInFolder();
	void onUpdateContextLink();
	void openContextFile();
	void saveContextFile();
	void copyContextText();
	void onMenuDestroy(QObject *obj);
	void storeToPexiCloud();
	void storeMultiToPexiCloud();
	void setMsgToCategory();
	void setMsgsToCategory();
	void forwardMessage();
	void forwardMultiMessage();
	void deleteMessage();
	void deleteMultiMessage();
	void remoteDestroyMessage();
	void remoteDestroyMultiMessage();
	void addToAttention();
	void groupMessageStatusFetch();
	void selectMessage();
	void clearSelectedMessage();
	void replyMessage();

	void onScrollTimer();
	void onShowLinkTip();
	void onTouchScrollTimer();
	void onTouchSelectTimer();
	void onDragExec();

protected:
	bool event(QEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseDoubleClickEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

	// Items of the registry's id globals, null when the id names nothing.
	static HistoryItem *hoveredItem();
	static HistoryItem *pressedItem();
	static HistoryItem *hoverLinkItem();
	static HistoryItem *pressLinkItem();
	bool selectionIsWholeItems() const;
	bool selectionIsText() const;
	// The row of a selected id in this list's chat, null when it is gone.
	HistoryItem *selectedItem(const QString &id) const;
	HistoryItem *textSelectionItem() const;
	void checkAutoScroll(const QPoint &localPos);
	void execDrag(QDrag *drag);
	void touchEvent(QTouchEvent *e);
	void touchScrollUpdated(const QPoint &screenPos);
	void touchUpdateSpeed();
	void touchResetSpeed();
	bool touchScrollBy(const QPoint &delta);
	void setCursorShape(int shape);
	QPoint clampToViewport(const QPoint &localPos) const;
	bool pressOnCardMessage(QMouseEvent *e);

	History *history = nullptr;
	int historyTop = 0;
	HistoryWidgetBase *chatScreen = nullptr;
	ScrollArea *scrollArea = nullptr;
	int cursorShape = Qt::ArrowCursor;
	PopupMenu *menu = nullptr;
	TextLinkPtr contextLink;
	QTimer scrollTimer;
	int scrollDelta = 0;
	QTimer linkTipTimer;
	SelectedItems selected;
	bool _wasSelectedText = false;

	bool touchScroll = false;
	bool touchSelect = false;
	bool touchInProgress = false;
	QPoint touchStart, touchPrevPos, touchPos;
	QTimer touchSelectTimer;
	int touchScrollState = TouchScrollManual;
	bool touchPrevPosValid = false;
	bool touchWaitingAcceleration = false;
	QPoint touchSpeed;
	uint64 touchSpeedTime = 0;
	uint64 touchAccelerationTime = 0;
	uint64 touchTime = 0;
	QTimer touchScrollTimer;

	int dragAction = NoDrag;
	int dragSelType = 1;
	QPoint dragStartPos;
	QPoint lastMousePos;
	HistoryItem *dragItem = nullptr;
	int dragCursorState = 0;
	uint16 dragSymbol = 0;
	bool dragWasInactive = false;
	HistoryItem *dragSelFrom = nullptr;
	HistoryItem *dragSelTo = nullptr;
	bool dragSelecting = false;
	QPoint tripleClickPoint;
	QTimer tripleClickTimer;
};

class HistoryInner : public HistoryInnerBase {
	Q_OBJECT

public:
	HistoryInner(HistoryWidgetBase *chatScreen, ScrollArea *scroll, History *history);
	~HistoryInner() override;

	// Shows the chat at a message, or at its end for an empty id, loading it first when needed.
	void showHistoryAt(const QString &messageId);
	void startCleanUnreadTimer();
	QString showAtMsgId() const { return _showAtMsgId; }
	void setShowAtMsgId(const QString &id);

	HistoryItem *itemAt(QPoint localPos) override;
	QPoint mapPointToItem(QPoint localPos, HistoryItem *item) override;
	HistoryItem *itemBefore(HistoryItem *item) override;
	HistoryItem *itemAfter(HistoryItem *item) override;
	bool isSelectingDown(HistoryItem *from, HistoryItem *to) override;
	void repaintItem(const HistoryItem *item) override;
	void relayoutItems() override;
	int resizeItems(HistoryItem *resizedItem) override;
	void updateListSize(bool keepBottomDistance, bool keepBottomDistanceClamped, bool wasAtBottom,
		bool preferUnreadBar, int bottomDistance) override;
	bool firstLoadIdle() override;
	void showAtMessage(const QString &messageId) override;
	void fastShowAtEnd() override;
	void scrollToItem(HistoryItem *item) override;
	void applyDragSelection(SelectedItems &selected) override;

	// The top of an item in the widget, -1 for one of another chat or detached.
	int itemTop(const HistoryItem *item) const;
	// Rows made while their page was still being read.
	int rowsMadeAhead() const { return _rowsMadeAhead; }

	void firstLoadMessages();
	void loadMessages();
	// A page older than the store's top came from the server and is stored now: read on from it.
	void olderPulled();
	void loadMessagesDown();
	void firstLoadedMessages(QString peer, QVector<QString> ids, TaskId task);
	void preLoadedMessagesAtFont(QString peer, QVector<QString> ids, TaskId task);
	void preLoadedMessagesAtBack(QString peer, QVector<QString> ids, TaskId task);

signals:
	// The chat is shown (at the message, empty for its end).
	void historyShown(History *history, QString atMessageId);
	// A first page arrived: the chat screen refreshes its controls and focus.
	void loadedForShow();
	// The list scrolled: the chat screen refreshes its scroll-to-end button.
	void listScrolled();

public slots:
	void onListScroll() override;

protected:
	void paintEvent(QPaintEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;

private:
	bool isReadyFor(const QString &messageId) const;
	void locateItemAt(int y);
	void updateShowFrom();
	void collectShownRange();
	void sendStatusRequest();
	bool loadAllowed(TaskId slot) const;
	// Queues a page of the shown chat; its rows are made as its messages are read.
	TaskId addPageTask(MessageLoadTask *load);
	void loadToMessage(const QString &messageId);

	TaskQueue _taskQueue;
	TaskId _firstLoadTask = nullptr;
	TaskId _olderLoadTask = nullptr;
	TaskId _newerLoadTask = nullptr;
	int _rowsMadeAhead = 0;
	QString _pendingShowAtId;
	QString _showAtMsgId;
	int _curBlock = 0;
	int _curItem = 0;
	// The visible range is asked for after painting settles, never from the paint itself.
	QTimer _statusTimer;
	QString _statusFrom, _statusTo;
	QString _statusSentFrom, _statusSentTo;
};
