// The overview list: the rows of one peer's files (or a cloud-disk category, the files to clean, a
// channel's articles), fetched 24 at a time, narrowed by the page's search, painted in a centred
// column, hovered, clicked, selected and acted on from a row's context menu.
#pragma once

#include "overview/overviewmodel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

class OverviewWidget;
class ScrollArea;
class PopupMenu;
class QTouchEvent;
class History;
class HistoryItem;

namespace Xmpp {
class Message;
class Peer;
using MessageRefs = QVector<QPointer<Message>>;
} // namespace Xmpp

class OverviewInner : public QWidget {
	Q_OBJECT

public:
	static constexpr int kPageSize = 24;
	// A page whose reply never comes unlocks after the request's own time-outs (60 s, 3 tries).
	static constexpr int kPageTimeoutMs = 200 * 1000;

	OverviewInner(OverviewWidget *overview, ScrollArea *scroll, Xmpp::Peer *peer, int kind,
		OverviewCategory category);
	~OverviewInner() override;

	Xmpp::Peer *peer() const {
		return _peer;
	}
	int kind() const {
		return _kind;
	}
	OverviewCategory category() const {
		return _category;
	}
	void setKind(int kind);
	void setCategory(OverviewCategory category);
	void setSelectMode(bool enabled) {
		_selectMode = enabled;
	}

	// Keeps the scroll position it is given; returns where the list should now be scrolled to.
	int fitWidth(int width, int scrollTop, int minHeight);
	void loadMore();
	void filter(const QString &text);
	const QString &searchText() const {
		return _searchText;
	}
	void activate();

	void repaintItem(const HistoryItem *item);
	void itemRemoved(HistoryItem *item);
	// Rows of messages deleted here go at once; the item notices that follow find nothing.
	void removeRows(const QVector<QString> &ids);
	// A move between cloud-disk categories succeeded: the rows leave source; target loads again.
	void moveCategoryMessages(const QVector<qint64> &seqNos, OverviewCategory target, OverviewCategory source);

	// Selected for forwarding, selected for deleting.
	QPair<int, int> selectionState() const;
	// Unique ids of the selected messages.
	QStringList selectedIds() const;
	void clearSelectedItems();
	void clear();

	OverviewModel *model(OverviewCategory category) const;
	OverviewModel *activeModel() const;
	// The pending request of the shown category's model (empty while none).
	QString pendingRequest() const;

	// The pointer is at screenPos (mouse or touch): hover, sweep and drag follow it.
	void updateDragState(const QPoint &screenPos);
	// 0 none, 1 drag pending, 2 dragging, 3 select pending, 4 selecting.
	int dragAction() const {
		return _dragAction;
	}
	int kineticState() const {
		return _kineticState;
	}

public slots:
	void onUpdateSelected();
	void onTouchSelect();
	void onTouchScrollTimer();
	void onDragExec();

	// Row context-menu actions.
	void selectMessage();
	void onClearSelected();
	void storeToPexiCloud();
	void setToCategory();
	void cleanFileSelectedItems();
	void goToMessage();
	void openContextFile();
	void showContextInFolder();
	void saveContextFile();
	void downloadContextFile();
	void cancelContextDownload();
	void onForwardSelected();
	void onDeleteSelected();
	void forwardMessage();
	void deleteMessage();

	void onSessionFileQueryReceived(Xmpp::MessageRefs msgs, qulonglong total, QString filter, QString id);
	void onSingleFileQueryReceived(Xmpp::MessageRefs msgs, qulonglong total, QString filter, QString id);
	void onPexiCloudMsgQueryReceived(bool flag, qulonglong categoryId, Xmpp::MessageRefs msgs, qulonglong total,
		QString info, int errorCode, QString id);
	void onQueryChannelArticleHistoryReceived(QString id, QString channelName, QStringList articleContent,
		qulonglong total, int errorcode, QString info);
	void onPageFailed(QString id);

protected:
	bool event(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseDoubleClickEvent(QMouseEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;

private:
	// The page whose main widget the list acts on; null: the main window's.
	const QWidget *hubPage() const;
	OverviewModel *ensureModel(OverviewCategory category);
	// The model a reply with this request id fills (null: not ours, or no longer wanted).
	OverviewModel *modelOfRequest(const QString &id, OverviewCategory *category = nullptr) const;
	void takePage(OverviewModel *model, OverviewCategory category, const Xmpp::MessageRefs &msgs, qulonglong total,
		bool toTitle);
	void unlock(OverviewModel *model);
	void updateHeight();
	QPoint contentPoint(const QPoint &widgetPoint) const;
	bool isCloudList() const;
	int nearestIndex(const QPoint &contentPoint) const;
	void setSelectRange(int from, int to, bool selects);
	bool inSelectRange(int index) const;
	void applySelectRange();
	void dragActionStart(const QPoint &screenPos, Qt::MouseButton button);
	void dragActionFinish(const QPoint &screenPos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
	void dragActionCancel();
	void showContextMenu(QContextMenuEvent *e, bool fromTouch);
	void touchEvent(QTouchEvent *e);
	void touchUpdateSpeed();
	OverviewModelNode *contextNode() const;
	void refreshPageSelection();

	OverviewWidget *_overview = nullptr;
	ScrollArea *_scroll = nullptr;
	Xmpp::Peer *_peer = nullptr;
	QString _peerName;
	int _kind = 3;
	OverviewCategory _category = OverviewChatFiles;
	History *_history = nullptr;
	bool _selectMode = false;
	std::map<OverviewCategory, std::unique_ptr<OverviewModel>> _models;
	std::unique_ptr<OverviewModel> _searchModel;
	QString _searchText;
	QMargins _margins;
	int _width = 0;
	int _minHeight = 0;
	QPointer<PopupMenu> _menu;
	QString _contextId; // the row the menu was opened on
	QString _pressId;
	QTimer _pageTimer;

	static constexpr int kMaxTouchSpeed = 2500;
	int _dragAction = 0;
	QPoint _dragStartPos;
	QPoint _dragPos;
	int _rangeFrom = -1;
	int _rangeTo = -1;
	bool _rangeSelects = false;

	bool _touchScrolling = false;
	bool _touchSelecting = false;
	bool _touchActive = false;
	QPoint _touchStartPos, _touchLastPos, _touchPos;
	QTimer _longPressTimer;
	int _kineticState = 0;
	bool _speedSampleValid = false;
	bool _refingerPending = false;
	QPoint _touchSpeed;
	qint64 _speedSampleTime = 0;
	qint64 _refingerTime = 0;
	qint64 _coastTime = 0;
	QTimer _kineticTimer;
};
