/*
 * Feeds a two-level row tree to a Qt view, with each index carrying its row object as the internal
 * pointer. A new message goes through addMessageItem(), which finds or makes the date row, then
 * through insertItems(), which links the row, lays it out at the current width and registers it in
 * _rows. The key map is filled separately, after the insertion. Removal undoes both registrations
 * and defers the deletion of the row. Height changes reported by rows are turned into indexes and
 * passed on as itemHeightChanged().
 */
#include "historyUI/historymodel.h"

#include "historyUI/items/historyitembase.h"
#include "historyUI/items/historyitemmessagebase.h"
#include "historyUI/items/historyitemtime.h"
#include "historyUI/rowtexts.h"
#include "style/style.h"

HistoryModel::HistoryModel(QObject *parent) : QAbstractItemModel(parent), _root(new HistoryItemRoot(this)) {
}

HistoryModel::~HistoryModel() {
	// clear() walks _root, so the root can only be deleted after it.
	clear();
	delete _root;
}

HistoryItemBase *HistoryModel::rowOf(const QModelIndex &index) const {
	// An invalid index stands for the invisible root, which lets the callers treat top-level rows
	// and message rows alike.
	return index.isValid() ? static_cast<HistoryItemBase*>(index.internalPointer()) : _root;
}

QModelIndex HistoryModel::index(int row, int column, const QModelIndex &parent) const {
	const auto child = rowOf(parent)->child(row);
	return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex HistoryModel::parent(const QModelIndex &index) const {
	if (!index.isValid()) {
		return QModelIndex();
	}
	const auto row = static_cast<HistoryItemBase*>(index.internalPointer());
	const auto parentItem = row->parentItem();
	// A child of the root reports an invalid parent, since the root itself is never exposed as an
	// index.
	if (!parentItem || parentItem == _root) {
		return QModelIndex();
	}
	const auto grand = parentItem->parentItem();
	return createIndex(grand ? grand->indexOfChild(parentItem) : 0, 0, parentItem);
}

int HistoryModel::rowCount(const QModelIndex &parent) const {
	// By Qt convention only column 0 has children.
	if (parent.isValid() && parent.column() != 0) {
		return 0;
	}
	return rowOf(parent)->childCount();
}

int HistoryModel::columnCount(const QModelIndex &parent) const {
	Q_UNUSED(parent);
	return 1;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const {
	Q_UNUSED(index);
	Q_UNUSED(role);
	return QVariant();
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex &index) const {
	// Rows are neither selected nor edited; the invisible root has no flags at all. Only date rows
	// hold rows: the view's expandAll then keeps no persistent index per message row, which every
	// later removal would walk.
	if (!index.isValid()) {
		return Qt::NoItemFlags;
	}
	return (rowOf(index)->type() == HistoryItemBase::TimeItem) ? Qt::ItemIsEnabled
		: (Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
}

bool HistoryModel::removeRows(int row, int count, const QModelIndex &parent) {
	const auto parentRow = rowOf(parent);
	if (count <= 0 || row < 0 || row + count > parentRow->childCount()) {
		return false;
	}
	beginRemoveRows(parent, row, row + count - 1);
	for (auto i = 0; i != count; ++i) {
		// The same position is taken on each pass because the rows behind it move up: removing 2
		// rows at 3 takes 3 twice.
		const auto taken = parentRow->takeChild(row);
		if (!taken) {
			continue;
		}
		// The key is dropped only if it still leads to this very row, so another row registered
		// under the same key stays reachable.
		if (_keys.value(taken->key()) == taken) {
			_keys.remove(taken->key());
		}
		_rows.remove(taken);
		disconnect(taken, &HistoryItemBase::heightChanged, this, &HistoryModel::onItemHeightChanged);
		if (taken == _topSpace) {
			_topSpace = nullptr;
		} else if (taken == _bottomSpace) {
			_bottomSpace = nullptr;
		}
		// Its own children are message rows still owned through _rows; they leave with the
		// removal of their keys below, so a date row is removed only once it is empty.
		taken->deleteLater();
	}
	endRemoveRows();
	return true;
}

bool HistoryModel::insertItem(int row, HistoryItemBase *item, const QModelIndex &parent) {
	if (!item) {
		return false;
	}
	return insertItems(row, { item }, parent);
}

bool HistoryModel::insertItems(int row, const QList<HistoryItemBase*> &items, const QModelIndex &parent) {
	if (items.isEmpty()) {
		return false;
	}
	const auto parentRow = rowOf(parent);
	// The clamp comes before beginInsertRows() because the announced range must match what is
	// inserted: 3 rows asked for at 5 under a parent with 2 children are announced as 2 to 4.
	row = qBound(0, row, parentRow->childCount());
	beginInsertRows(parent, row, row + items.size() - 1);
	auto position = row;
	for (const auto item : items) {
		parentRow->insertChild(position, item);
		// The row is laid out before its signal is connected, so a height change of a new row
		// caused by this call isn't reported in the middle of the insertion.
		item->resizeTree(_width);
		if (!_rows.contains(item)) {
			_rows.insert(item);
			connect(item, &HistoryItemBase::heightChanged, this, &HistoryModel::onItemHeightChanged);
		}
		++position;
	}
	endInsertRows();
	return true;
}

// Returns the root position of the date row for the item's day, inserting that row if needed. The
// binary search relies on root rows standing in ascending time and leaves in found the last row
// not later than the item. With top spacer, Monday, Tuesday and bottom spacer at 0 to 3, a Tuesday
// noon message compares with 1, 2 and 3 and ends with found at 2. The spacers must already exist.
int HistoryModel::dateRowFor(HistoryItemBase *item) {
	auto lo = 0, hi = _root->childCount() - 1, found = -1;
	while (lo <= hi) {
		const auto mid = (lo + hi) / 2;
		const auto r = HistoryItemBase::compareTime(item, _root->child(mid));
		if (r < 0) {
			hi = mid - 1;
			found = mid - 1;
		} else if (r > 0) {
			lo = mid + 1;
			found = mid;
		} else {
			found = mid;
			break;
		}
	}
	const auto dayStart = AttentionRows::dayStartTime(item->time());
	// Nothing but the top spacer precedes the item, so its day belongs at position 1, right below
	// the spacer.
	if (found <= 0) {
		// Times at the epoch meet the top spacer: their day may already stand first.
		const auto first = _root->child(1);
		if (!first || first->type() != HistoryItemBase::TimeItem || first->time() != dayStart) {
			insertItem(1, new HistoryItemTime(dayStart, nullptr), QModelIndex());
		}
		return 1;
	}
	const auto existing = _root->child(found);
	if (existing->type() == HistoryItemBase::TimeItem && existing->time() == dayStart) {
		return found;
	}
	const auto date = new HistoryItemTime(dayStart, nullptr);
	const auto r = HistoryItemBase::compareTime(date, existing);
	if (r < 0) {
		insertItem(found, date, QModelIndex());
	} else if (r > 0) {
		// The usual case of a new day: if found is Monday's row at 1 and the message is from
		// Wednesday, the new row goes to 2, and the increment makes the returned position point at
		// it.
		insertItem(++found, date, QModelIndex());
	} else {
		delete date;
	}
	return found;
}

void HistoryModel::addMessageItem(HistoryItemBase *item) {
	if (!item) {
		return;
	}
	// Both spacers go in before the first date search, which needs their times as outer bounds.
	// They stay when the last message is removed, so this runs again only after the root has been
	// emptied, as clear() does.
	if (!_root->childCount()) {
		_topSpace = new HistoryItemSpace(0, 1, nullptr);
		insertItem(0, _topSpace, QModelIndex());
		_bottomSpace = new HistoryItemSpace(kBottomSpaceTime, int(st::historyPadding), nullptr);
		insertItem(1, _bottomSpace, QModelIndex());
	}
	const auto d = dateRowFor(item);
	const auto date = _root->child(d);
	const auto pos = date->insertPosition(item);
	insertItem(pos, item, createIndex(d, 0, date));
	// insertItems() doesn't touch _keys. A duplicate key would replace the pointer here and leave
	// the earlier row displayed but no longer found by key.
	_keys.insert(item->key(), item);
}

HistoryItemBase *HistoryModel::item(const QString &key) const {
	return _keys.value(key);
}

bool HistoryModel::containsKey(const QString &key) const {
	return _keys.contains(key);
}

bool HistoryModel::contains(HistoryItemBase *row) const {
	return row && _rows.contains(row);
}

QModelIndex HistoryModel::indexOf(HistoryItemBase *row) const {
	// Membership is tested by pointer value before the row is read, so a pointer to a row that
	// already left the model gives an invalid index. An unknown key in removeItem() arrives here
	// as null and ends the same way.
	if (!contains(row)) {
		return QModelIndex();
	}
	const auto parentItem = row->parentItem();
	if (!parentItem || (parentItem != _root && !_rows.contains(parentItem))) {
		return QModelIndex();
	}
	return createIndex(parentItem->indexOfChild(row), 0, row);
}

void HistoryModel::removeItem(const QString &key) {
	const auto row = item(key);
	const auto index = indexOf(row);
	if (!index.isValid()) {
		return;
	}
	// The parent is fetched before the removal, which detaches the row from it.
	const auto parentItem = row->parentItem();
	removeRows(index.row(), 1, index.parent());
	if (parentItem->childCount()) {
		return;
	}
	const auto parentIndex = indexOf(parentItem);
	if (parentIndex.isValid()) {
		removeRows(parentIndex.row(), 1, parentIndex.parent());
	}
}

void HistoryModel::clear() {
	beginResetModel();
	const auto top = _root->childCount();
	// Top-level rows are taken from the end and dropped from _rows, so the loop below deletes just
	// the rows that were not handed to deleteLater().
	for (auto i = top; i != 0; --i) {
		const auto taken = _root->takeChild(i - 1);
		_rows.remove(taken);
		taken->deleteLater();
	}
	// The message rows hung below the date rows: nothing points at them any more.
	for (const auto row : qAsConst(_rows)) {
		delete row;
	}
	_rows.clear();
	_keys.clear();
	_topSpace = _bottomSpace = nullptr;
	endResetModel();
}

void HistoryModel::setWidth(int width) {
	if (width == _width) {
		return;
	}
	// The width is kept even while there are no rows, because insertItems() lays out later rows
	// with it.
	_width = width;
	_root->resizeTree(width);
}

// Rows stand in time order, so the first match from the top is the oldest. The result is an empty
// string when no message row exists.
QString HistoryModel::firstMessageKey() const {
	for (auto i = 0; i != _root->childCount(); ++i) {
		const auto date = qobject_cast<HistoryItemTime*>(_root->child(i));
		if (!date) {
			continue;
		}
		for (auto j = 0; j != date->childCount(); ++j) {
			if (qobject_cast<HistoryItemMessageBase*>(date->child(j))) {
				return date->child(j)->key();
			}
		}
	}
	return QString();
}

int HistoryModel::totalHeight() const {
	auto result = 0;
	for (auto i = 0; i != _root->childCount(); ++i) {
		const auto top = _root->child(i);
		// Passing -1 reads the row's height here, as topSpaceHeight() does. The sum covers both
		// levels: spacers and date rows, then the rows below them.
		result += top->resize(-1);
		for (auto j = 0; j != top->childCount(); ++j) {
			result += top->child(j)->resize(-1);
		}
	}
	return result;
}

int HistoryModel::topSpaceHeight() const {
	return _topSpace ? _topSpace->resize(-1) : 0;
}

void HistoryModel::setTopSpaceHeight(int height) {
	if (_topSpace) {
		_topSpace->setHeight(height);
	}
}

void HistoryModel::onItemHeightChanged(HistoryItemBase *item) {
	// The signal takes a non-const reference, so the index has to be a named, mutable variable.
	auto index = indexOf(item);
	if (index.isValid()) {
		emit itemHeightChanged(index);
	}
}
