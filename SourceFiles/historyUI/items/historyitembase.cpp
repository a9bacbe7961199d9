/*
 * Keeps the links of the row tree and finds where a row belongs in time order. insertChild does
 * not sort: the children stay ordered only if its row comes from insertPosition. The default hit
 * tests report nothing, so rows without active parts need not override them.
 */
#include "historyUI/items/historyitembase.h"

const QString HistoryItemRoot::RootKey = QStringLiteral("HistoryItemRootKey");
const QString HistoryItemSpace::SpaceKey = QStringLiteral("HistoryItemSpaceKey:%1:%2");

HistoryItemBase::HistoryItemBase(const QString &key, QObject *parent) : QObject(parent), _key(key) {
}

HistoryItemBase::~HistoryItemBase() = default;

bool HistoryItemBase::cursorAt(const QPoint &pos, int *cursorShape) {
	Q_UNUSED(pos);
	Q_UNUSED(cursorShape);
	return false;
}

bool HistoryItemBase::clickAt(const QPoint &pos) {
	Q_UNUSED(pos);
	return false;
}

PopupMenu *HistoryItemBase::contextMenuAt(const QPoint &pos) {
	Q_UNUSED(pos);
	return nullptr;
}

HistoryItemBase *HistoryItemBase::child(int row) const {
	return (row < 0 || row >= _children.size()) ? nullptr : _children.at(row);
}

int HistoryItemBase::indexOfChild(HistoryItemBase *child) const {
	return _children.indexOf(child);
}

int HistoryItemBase::insertChild(int row, HistoryItemBase *child) {
	// Out of range rows are clamped: with three children, 9 becomes 3 and -1 becomes 0. The caller
	// gets the row really used.
	row = qBound(0, row, _children.size());
	_children.insert(row, child);
	child->setParentItem(this);
	return row;
}

HistoryItemBase *HistoryItemBase::takeChild(int row) {
	if (row < 0 || row >= _children.size()) {
		return nullptr;
	}
	// The row is only unlinked, not deleted.
	const auto result = _children.takeAt(row);
	result->setParentItem(nullptr);
	return result;
}

int HistoryItemBase::insertPosition(HistoryItemBase *item) const {
	if (!item) {
		return -1;
	}
	// Needs children already in order. For 25 among 10, 20, 30 the search meets 20, then 30, and
	// returns 2; without children it returns 0.
	auto lo = 0, hi = _children.size() - 1, pos = 0;
	while (lo <= hi) {
		const auto m = (lo + hi) / 2;
		const auto r = compareTime(item, _children.at(m));
		if (r < 0) {
			hi = m - 1;
			pos = m;
		} else if (r > 0) {
			lo = m + 1;
			pos = m + 1;
		} else {
			pos = m + 1;
			break;
		}
	}
	return pos;
}

int HistoryItemBase::compareTime(const HistoryItemBase *a, const HistoryItemBase *b) {
	const auto ta = a->time(), tb = b->time();
	// Compared, not subtracted: the times are unsigned and a negative difference would wrap.
	return (ta < tb) ? -1 : (ta > tb) ? 1 : 0;
}

int HistoryItemBase::resizeTree(int width) {
	auto result = resize(width);
	for (const auto child : _children) {
		result += child->resizeTree(width);
	}
	return result;
}

HistoryItemRoot::HistoryItemRoot(QObject *parent) : HistoryItemBase(RootKey, parent) {
}

// The key keeps the first height even after setHeight changes it.
HistoryItemSpace::HistoryItemSpace(quint64 time, int height, QObject *parent)
: HistoryItemBase(SpaceKey.arg(time).arg(height), parent)
, _time(time)
, _height(height) {
}

void HistoryItemSpace::setHeight(int height) {
	height = qMax(height, 1);
	if (height != _height) {
		_height = height;
		emit heightChanged(this);
	}
}
