// The rows of one overview list, newest first under one day row per calendar date: laid out from
// the top, found under a point, hovered and selected. Nodes are shared, so that the search results
// can show the rows of a category and either side can drop them safely.
#pragma once

#include "overview/overviewnode.h"

#include <QMap>
#include <QSharedPointer>
#include <QVector>

#include <functional>

using OverviewNodePtr = QSharedPointer<OverviewModelNode>;

class OverviewModel {
public:
	OverviewModel() = default;
	OverviewModel(const OverviewModel &) = delete;
	OverviewModel &operator=(const OverviewModel &) = delete;
	virtual ~OverviewModel() = default;

	// Adds a message row in its place; false for null, day rows or an id already shown.
	virtual bool addNode(const OverviewNodePtr &node);
	bool insertNode(const OverviewNodePtr &node, int index);
	bool appendNode(const OverviewNodePtr &node);
	// Takes a row out, and its day row when that day has no other row left.
	bool removeNode(const QString &id);
	void clear();

	int count() const {
		return _rows.size();
	}
	OverviewModelNode *nodeAt(int index) const {
		return (index >= 0 && index < _rows.size()) ? _rows[index].data() : nullptr;
	}
	OverviewNodePtr sharedAt(int index) const;
	OverviewModelNode *nodeById(const QString &id) const;
	int indexOf(const OverviewModelNode *node) const;
	int indexOf(const QString &id) const;
	// The row under a point in content coordinates (y from the first row's top).
	OverviewModelNode *nodeByPoint(const QPoint &point) const;
	// The first row that ends at or below y (content coordinates); count() when none does.
	int firstEndingBelow(int y) const;
	int rowHeight(int index) const;
	int totalHeight() const;
	void relayoutFrom(int index);

	void setHoverNode(OverviewModelNode *node);
	OverviewModelNode *hoverNode() const;

	bool isSelected(const OverviewModelNode *node) const;
	bool isSelected(const QString &id) const {
		return _selected.contains(id);
	}
	void selectAt(int index);
	void select(const QString &id);
	void unselectAt(int index);
	void unselect(const QString &id);
	void clearSelection() {
		_selected.clear();
	}
	int selectedCount() const {
		return _selected.size();
	}
	// Ascending id order; node is null for an id without a row.
	void forEachSelected(const std::function<void(const QString &id, const OverviewModelNode *node)> &callback) const;
	QStringList selectedIds() const {
		return _selected.keys();
	}

	void setFetchLocked(bool locked) {
		_fetchLocked = locked;
	}
	bool fetchLocked() const {
		return _fetchLocked;
	}
	// Entries the server has handed over for this list (rows skipped here included): where the
	// next page starts.
	quint64 received() const {
		return _received;
	}
	void addReceived(quint64 count) {
		_received += count;
	}
	// Paging has reached the server's end.
	bool complete() const {
		return _complete;
	}
	void setComplete(bool complete) {
		_complete = complete;
	}
	// The request whose reply fills this model; empty while none is pending.
	const QString &pendingRequest() const {
		return _pending;
	}
	void setPendingRequest(const QString &id) {
		_pending = id;
	}

	static OverviewNodePtr createDateNode(const QDate &date);
	static OverviewNodePtr createNode(Xmpp::Message *message, OverviewCategory category);
	static OverviewNodePtr createArticleHistoryNode(const QString &entry) {
		return OverviewNodePtr(::createArticleHistoryNode(entry));
	}

protected:
	// The last second of the day in local time, also on days with a clock change.
	static QDateTime dayEnd(const QDate &date);

	// The rows in display order, kept in step with the map: painting walks them without lookups.
	QVector<OverviewNodePtr> _rows;
	QMap<QString, OverviewNodePtr> _nodes;
	QString _hover;
	QMap<QString, int> _selected;
	bool _fetchLocked = false;
	bool _complete = false;
	quint64 _received = 0;
	QString _pending;
};

// The files offered for cleaning stay in the order the server sends them (largest first).
class OverviewCleanFileModel final : public OverviewModel {
public:
	bool addNode(const OverviewNodePtr &node) override;
};
