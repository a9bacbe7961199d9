#pragma once

// Two lists of peers: the members a group's owner may hand the group to (a press asks to confirm,
// then sends the transfer), and the user's groups in two folds (own and others') with a filter by
// name and pinyin and a search of the service's public groups.

#include "boxes/abstractbox.h"

#include <QPointer>
#include <QStringList>
#include <QVector>

class IconedButton;
class InputField;
class LinkButton;
class Painter;

namespace Xmpp {
class Group;
class Peer;
class User;
} // namespace Xmpp

// One peer row: avatar, name and, for a secure group, its key icon.
void paintPeerRow(Painter &p, Xmpp::Peer *peer, int width, int height, bool selected);

class ContentInner : public TWidget {
	Q_OBJECT

public:
	ContentInner(const QStringList &memberIds, Xmpp::Peer *group);

	int selectedRow() const {
		return _selected;
	}
	int rowHeight() const {
		return _rowHeight;
	}

public slots:
	void onGroupOwnerTransfer();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void updateSelected();

	int _rowHeight = 0;
	int _selected = -1;
	QPoint _lastMousePos;
	QStringList _memberIds;
	QPointer<Xmpp::Peer> _group;
	QString _chosen;
};

class SimpleListBox : public ItemListBox {
	Q_OBJECT

public:
	SimpleListBox(const QStringList &memberIds, Xmpp::Peer *group, const QString &title);

	ContentInner *content() const {
		return _content;
	}

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	ContentInner *_content = nullptr;
	QString _title;
};

struct GroupFoldItem {
	int height = 0;
	int width = 0;
	QString id;
	bool hovered = false;
};

struct GroupFold {
	QString title;
	int kind = 0;
	int count = 0;
	int headerHeight = 0;
	int rowHeight = 0;
	int width = 0;
	bool open = true;
	QVector<GroupFoldItem> rows;
	int hoveredRow = -1;

	int height() const;
};

class FoldContentInner : public TWidget {
	Q_OBJECT

public:
	FoldContentInner();

	void setFolds(const QVector<GroupFold> &folds);
	void setSearching(bool searching);
	bool searching() const {
		return _searching;
	}
	void clearFilterResults();
	void clearServerResults();
	void addFilterResult(const QString &id);
	void addServerResult(const QString &id);
	// A group gone from the store leaves both result lists.
	void removeResult(const QString &id);
	void refresh();
	const QStringList &filterResults() const {
		return _filterResults;
	}
	const QStringList &serverResults() const {
		return _serverResults;
	}
	const QVector<GroupFold> &folds() const {
		return _folds;
	}
	int rowHeight() const {
		return _rowHeight;
	}
	// The peer of a search result index (filter results first), or null.
	Xmpp::Peer *resultPeer(int index) const;

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void updateSelected();
	void openGroup(const QString &id);
	int barHeight() const;

	QVector<GroupFold> _folds;
	QPoint _lastMousePos;
	int _hoveredFold = -1;
	int _rowHeight = 0;
	int _selected = -1;
	QStringList _filterResults;
	QStringList _serverResults;
	bool _searching = false;
};

class SimpleFoldListBox : public ItemListBox {
	Q_OBJECT

public:
	struct GroupKey {
		QString id;
		QString name;
		QString pinyin;
	};
	// The ids the filter text finds, in order: the groups whose name or pinyin holds the key's
	// letters in order, then those whose name holds the whole key.
	static QStringList filterGroups(const QVector<GroupKey> &groups, const QString &text);

	// The same filter kept over keystrokes: the names are lower-cased once, and a key that only
	// grows looks again at the last finds alone (a longer key never finds a group a shorter one
	// missed).
	class GroupFilter {
	public:
		// Keeps the prepared names and the last finds while the groups stay the same.
		void setGroups(const QVector<GroupKey> &groups);
		QStringList filter(const QString &text);

	private:
		QVector<GroupKey> _groups;
		QVector<QString> _names; // lower-cased
		QVector<QString> _pinyins; // lower-cased
		QString _lastKey;
		QVector<int> _lastFound; // indexes into _groups, ascending
	};

	explicit SimpleFoldListBox(const QStringList &groupIds);

	FoldContentInner *content() const {
		return _content;
	}
	InputField *filterField() const {
		return _filter;
	}
	IconedButton *filterCancel() const {
		return _cancel;
	}
	LinkButton *createLink() const {
		return _link;
	}
	const QString &pendingSearchId() const {
		return _searchId;
	}

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

public slots:
	void onFilterUpdate();
	void onFilterCancel();
	void onSearchServerResult(QString id, int result, QStringList groups);
	void onGroupsUpdated();
	void onGroupsUpdated4Delect(Xmpp::Peer *p);

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void buildFolds();
	void filter(const QString &text);
	void searchServer(const QString &key);
	void leaveSearch();

	QStringList _groupIds;
	FoldContentInner *_content = nullptr;
	InputField *_filter = nullptr;
	LinkButton *_link = nullptr;
	IconedButton *_cancel = nullptr;
	bool _filtering = false;
	int _topSkip = -1;
	QString _searchId;
	QString _searchKey;
	GroupFilter _groupFilter;
};
