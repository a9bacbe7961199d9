#pragma once

// The organisation address book of the left column: the department tree with each department's
// public users, loaded page by page from the server, and a server search of public users while a
// text is typed. Clicks report the chosen peer to the column.

#include "boxes/organizationinner.h"
#include "gui/listview/listview.h"
#include "gui/twidget.h"

#include <QStringList>
#include <QTimer>


class LinkButton;

class AddressInner : public TWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT
	Q_PROPERTY(int leftPos READ leftPos WRITE setLeftPos)

public:
	explicit AddressInner(QWidget *parent);
	~AddressInner() override;

	static constexpr int kPageSize = 300;
	static constexpr int kAutoSearchDelay = 900;
	// A click this soon after a double-click belongs to it.
	static constexpr int kDoubleClickGuardMs = 299;

	int leftPos() const { return x(); }
	void setLeftPos(int left) { move(left, y()); }

	void startFirstLoad();
	void setSearchText(const QString &text);
	void clearSearch();

	// What tests and the column read.
	const OrganizationTreeRows &rows() const { return _pages->rows(); }
	const QStringList &foundPeers() const { return _pages->found(); }
	QString searchText() const { return _searchText; }
	bool loading() const { return _pages->loading(); }
	bool searching() const { return _pages->searching() || _autoSearch.isActive(); }
	bool allSpread() const { return _allSpread; }
	QString selectedPeer() const { return _selectedPeer; }
	// The error of the last failed page, empty after a page arrived.
	const QString &failure() const { return _pages->failure(); }
	ListView *listView() const { return _list; }
	LinkButton *spreadButton() const { return _spread; }
	LinkButton *foldButton() const { return _fold; }
	LinkButton *refreshButton() const { return _refresh; }
	Xmpp::Peer *peerById(const QString &id) const;

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

signals:
	void choose(QString peerName);
	void doubleSelect(QString peerName);

public slots:
	void onAutoSearchPeer();
	void onSpreadAll();
	void onFoldAll();
	void onRefresh();

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	// The row of a list index and its peer name, in the face shown.
	OrganizationInnerNode *rowAt(int index, QString *name = nullptr) const;
	void choosePeerRow(const QString &id, bool doubleClick, bool searching);
	void firstLoadFailed();

	ListView *_list = nullptr;
	LinkButton *_spread = nullptr;
	LinkButton *_fold = nullptr;
	LinkButton *_refresh = nullptr;
	PlainShadow *_shadow = nullptr;
	OrganizationUserPages *_pages = nullptr;
	bool _allSpread = false;
	bool _needFirstLoad = true;
	int _firstLoadRetries = 0;
	QTimer _retryTimer;
	quint64 _lastDoubleClick = 0;
	QString _selectedPeer;
	QString _searchText;
	QTimer _autoSearch;
};
