#pragma once

// The channel and bot boxes of the title bar: the subscribed channels (or bots) while the filter is
// empty, the service's search results while it is not. One list serves both kinds; the bot box only
// animates its "Searching" text. A click opens the chat of a subscribed peer, else its profile.

#include "boxes/abstractbox.h"
#include "gui/listview/listview.h"

#include <QMap>
#include <QStringList>
#include <QTimer>

class InputField;
class IconedButton;

namespace Xmpp {
class Peer;
} // namespace Xmpp

class SubscribedPeerList : public TWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	enum class Kind {
		Channel,
		Bot,
	};

	SubscribedPeerList(QWidget *parent, Kind kind);

	// Reads the subscribed peers once; later subscriptions do not reach an open box.
	void init();
	void updateFilter(const QString &filter);
	void setSearchDelay(int ms);

	Kind kind() const {
		return _kind;
	}
	// The rows: the result ids while a filter is set, else the subscribed ids.
	const QStringList &shownIds() const;
	bool searching() const {
		return _searching;
	}
	const QString &requestId() const {
		return _requestId;
	}
	// The text painted over the empty list, empty when none.
	QString stateText() const;
	ListView *listView() const {
		return _list;
	}

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

public slots:
	void onAutoSearch(bool local = false);
	void onSearchResult(QString id, QString key, QStringList resultIDs, int errorcode, QString info);

protected:
	void timerEvent(QTimerEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	struct Item {
		QString id;
		QString nickname;
		QString pexiId;
	};

	Xmpp::Peer *lookup(const QString &id) const;
	bool isSubscribed(const QString &id) const;
	bool makeItem(const QString &id, Item &item) const;
	void clearSearch();
	void setDots(int index);

	const Kind _kind;
	ListView *_list = nullptr;
	QStringList _subscribed;
	QMap<QString, Item> _items;
	QString _filter;
	QString _requestId;
	bool _searching = false;
	bool _searchDone = true;
	QStringList _results;
	// A failed search shows its reason instead of the empty-result text.
	QString _failure;
	QString _searchingText;
	int _dotIndex = 2;
	QTimer _searchTimer;
};

class ChannelListView : public SubscribedPeerList {
	Q_OBJECT

public:
	explicit ChannelListView(QWidget *parent) : SubscribedPeerList(parent, Kind::Channel) {
	}
};

class PeerSearchBox : public AbstractBox {
	Q_OBJECT

public:
	PeerSearchBox(int width, SubscribedPeerList::Kind kind);

	QString title() const;
	InputField *filterField() const {
		return _filter;
	}
	IconedButton *filterCancel() const {
		return _filterCancel;
	}
	SubscribedPeerList *list() const {
		return _inner;
	}

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

public slots:
	void onFilterUpdate();
	void onFilterCancel();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	SubscribedPeerList *_inner = nullptr;
	InputField *_filter = nullptr;
	IconedButton *_filterCancel = nullptr;
	ScrollableBoxShadow *_topShadow = nullptr;
	int _innerTop = 0;
};

class ChannelBox : public PeerSearchBox {
	Q_OBJECT

public:
	explicit ChannelBox(int width) : PeerSearchBox(width, SubscribedPeerList::Kind::Channel) {
	}
};
