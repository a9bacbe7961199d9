// The overview page: shown by the main widget in place of the chat screen with the shared files of
// a chat, the files offered for cleaning, or the signed-in user's cloud disk. It owns the list,
// paints its title into the top bar and carries out the top bar's actions on the selection.
#pragma once

#include "overview/overviewnode.h"

#include "gui/animation.h"
#include "gui/slidepaint.h"
#include "gui/twidget.h"

#include <QMap>
#include <QPixmap>
#include <QTimer>

class FlatInput;
class HistoryItem;
class OverviewInner;
class OverViewTypeInner;
class QPainter;
class ScrollArea;

namespace Xmpp {
class Peer;
} // namespace Xmpp

class OverviewWidget : public TWidget {
	Q_OBJECT

public:
	OverviewWidget(QWidget *parent, Xmpp::Peer *peer, int kind, OverviewCategory category);
	~OverviewWidget() override;

	Xmpp::Peer *peer() const;
	int kind() const;
	OverviewCategory category() const;
	int currentWidth() const {
		return width();
	}
	int scrollTop() const;
	OverviewInner *list() const {
		return _inner;
	}
	// The cloud disk's category column; null in the other modes.
	OverViewTypeInner *categories() const {
		return _categories;
	}
	// Width of the category column for a page width (cloud disk mode).
	static int categoryColumnWidth(int pageWidth);
	// The category column's search field; null in the other modes.
	FlatInput *searchField() const {
		return _search;
	}
	ScrollArea *scrollArea() const {
		return _scroll;
	}
	bool isCloudDisk() const;
	QString title() const {
		return _title + _titleCount;
	}

	void selectKind(int kind);
	void selectCategory(OverviewCategory category);
	void showAtOnce(bool back, int lastScrollTop);
	// Slides in over the pictures of what was shown before (the page under when going forward, the
	// page over when going back); the live widgets are hidden until it ends.
	void showAnimated(const QPixmap &underCache, const QPixmap &underTopBarCache, bool back, int lastScrollTop);
	bool animStep_show(double ms);
	bool isSliding() const {
		return _showAnimation.isRunning();
	}
	// Where the pointer may select: within the list's width and its visible part.
	QPoint clampToVisible(const QPoint &point) const;
	// Scrolls while a sweep goes beyond the visible part (list coordinates).
	void autoScrollTowards(const QPoint &point);
	void stopAutoScroll();
	// Scrolls by a finger's move; false when the list could not move.
	bool scrollByTouch(const QPoint &delta);
	void paintInTopBar(QPainter &p, double over, int decreaseWidth);
	void titleClicked();

	void refreshSelectionState();
	void setTitleCount(const QString &count);
	void setCategoryCount(OverviewCategory category, quint64 count);
	void reduceCategoryCount(OverviewCategory category, int count);
	bool isSearching() const {
		return _searching;
	}
	// The search field's text: narrows the shown category at once; empty shows it whole again.
	void setSearchText(const QString &text);
	// Asks before the context row's message goes, here and on the server.
	void deleteContextMessage(const QString &id);

	void repaintListItem(const QString &peerName, HistoryItem *item);
	void listItemRemoved(HistoryItem *item);
	// The selected items by message id (for forwarding).
	void fillSelectedItems(QMap<QString, HistoryItem*> &items);
	void moveCategoryMessages(const QVector<qint64> &seqNos, OverviewCategory target, OverviewCategory source);
	void clearList();

public slots:
	void activate();
	void onFilterUpdate();
	void onScroll();
	void onForwardSelected();
	void onDeleteSelected();
	void onDeleteSelectedSure();
	void onMoveToCategorySelected();
	void onClearSelected();
	void onCleanFileSelected();
	void onScrollTimer();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	void finishShow();
	// Message ids grouped by chat; an id whose chat is unknown is left out.
	QMap<QString, QVector<QString>> idsByChat(const QStringList &ids) const;

	ScrollArea *_scroll = nullptr;
	OverviewInner *_inner = nullptr;
	ScrollArea *_categoryScroll = nullptr;
	OverViewTypeInner *_categories = nullptr;
	FlatInput *_search = nullptr;
	QString _title;
	QString _titleCount;
	int _scrollToApply = -1;
	int _selectedCount = 0;
	bool _searching = false;
	bool _shownOnce = false;

	Animation _showAnimation;
	QPixmap _underCache, _overCache, _underTopBarCache, _overTopBarCache;
	SlideValues _slide;
	QTimer _autoScrollTimer;
	int _autoScrollDistance = 0;
};
