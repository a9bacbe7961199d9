/*
 * Keeps the rows in two structures that have to change together: the vector gives their order, the
 * map finds them by id. addNode chooses the place, insertNode writes both structures, and
 * relayoutFrom then renews the tops that the bisections in nodeByPoint and firstEndingBelow rely
 * on. Hover and selection are stored as ids rather than pointers, so a removed row leaves no
 * dangling pointer behind.
 */
#include "overview/overviewmodel.h"

#include <QUuid>

OverviewNodePtr OverviewModel::sharedAt(int index) const {
	return (index >= 0 && index < _rows.size()) ? _rows[index] : OverviewNodePtr();
}

OverviewModelNode *OverviewModel::nodeById(const QString &id) const {
	// The map holds exactly the listed rows: no walk over the list (pages come by the hundred).
	const auto i = _nodes.constFind(id);
	return (i == _nodes.cend()) ? nullptr : i->data();
}

int OverviewModel::indexOf(const OverviewModelNode *node) const {
	return node ? indexOf(node->id) : -1;
}

int OverviewModel::indexOf(const QString &id) const {
	for (auto i = 0, count = int(_rows.size()); i != count; ++i) {
		if (_rows[i]->id == id) {
			return i;
		}
	}
	return -1;
}

QDateTime OverviewModel::dayEnd(const QDate &date) {
	return QDateTime(date, QTime(23, 59, 59));
}

OverviewNodePtr OverviewModel::createDateNode(const QDate &date) {
	const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces);
	return OverviewNodePtr(new OverviewModelDateNode(id, dayEnd(date)));
}

OverviewNodePtr OverviewModel::createNode(Xmpp::Message *message, OverviewCategory category) {
	const auto factory = createNodeFactory(message);
	return OverviewNodePtr(factory ? factory->make(category) : nullptr);
}

// Lays out nothing: the caller has to run relayoutFrom from the first changed index, or the tops
// no longer match the order.
bool OverviewModel::insertNode(const OverviewNodePtr &node, int index) {
	if (!node) {
		return false;
	}
	if (_nodes.contains(node->id)) {
		const auto old = indexOf(node->id);
		if (old >= 0) {
			_rows.removeAt(old);
		}
	}
	_rows.insert(qBound(0, index, int(_rows.size())), node);
	_nodes.insert(node->id, node);
	return true;
}

bool OverviewModel::appendNode(const OverviewNodePtr &node) {
	return insertNode(node, _rows.size());
}

bool OverviewModel::addNode(const OverviewNodePtr &node) {
	if (!node || !node->isMessageRow() || nodeById(node->id)) {
		return false;
	}
	const auto day = node->date.date();
	// Rows (day rows included) run newest first: the place is after every row not older, found by
	// bisection, so that equal times keep their arrival order.
	auto low = 0;
	auto high = int(_rows.size());
	while (low < high) {
		const auto middle = (low + high) / 2;
		if (_rows[middle]->date < node->date) {
			high = middle;
		} else {
			low = middle + 1;
		}
	}
	auto i = low;
	const auto dayAt = [&](int index) { return _rows[index]->date.date(); };
	// Day rows end at 23:59:59, so a row never goes above its own day's row.
	const auto needDay = (i == 0 || dayAt(i - 1) != day) && (i == _rows.size() || dayAt(i) != day);
	// With the rows "day row of 5 May, 10:00, 08:00", a new row of 09:00 gets place 2 and needs no
	// day row, as the row above shares its date. A row of 4 May gets place 3, so its day row goes
	// to 3 and the message to 4.
	if (needDay) {
		insertNode(createDateNode(day), i);
		++i;
	}
	insertNode(node, i);
	relayoutFrom(needDay ? i - 1 : i);
	return true;
}

bool OverviewCleanFileModel::addNode(const OverviewNodePtr &node) {
	if (!node || !node->isMessageRow() || nodeById(node->id)) {
		return false;
	}
	const auto first = _rows.size();
	// Compares with the last row alone, as the list is not in date order: files of 3, 5 and 3 May
	// get three day rows.
	if (_rows.isEmpty() || _rows.back()->date.date() != node->date.date()) {
		appendNode(createDateNode(node->date.date()));
	}
	appendNode(node);
	relayoutFrom(first);
	return true;
}

bool OverviewModel::removeNode(const QString &id) {
	// Done before the lookup, so that a selected id without a row is dropped too.
	_selected.remove(id);
	const auto index = indexOf(id);
	if (index < 0) {
		return false;
	}
	_rows.removeAt(index);
	_nodes.remove(id);
	auto from = index;
	// After the removal, index names the row that moved up. If that is a day row, or there is
	// none, the day row above has lost its last message and goes as well.
	if (index > 0 && nodeAt(index - 1)->kind == OverviewNodeDate) {
		const auto below = nodeAt(index);
		if (!below || below->kind == OverviewNodeDate) {
			_nodes.remove(_rows[index - 1]->id);
			_rows.removeAt(index - 1);
			from = index - 1;
		}
	}
	relayoutFrom(from);
	return true;
}

// Resets the paging state with the rows: the received count returns to 0, so the next page is the
// first one again.
void OverviewModel::clear() {
	_selected.clear();
	_rows.clear();
	_nodes.clear();
	_hover.clear();
	_fetchLocked = false;
	_complete = false;
	_received = 0;
	_pending.clear();
}

OverviewModelNode *OverviewModel::nodeByPoint(const QPoint &point) const {
	if (point.x() < 0) {
		return nullptr;
	}
	auto low = 0;
	auto high = int(_rows.size()) - 1;
	while (low <= high) {
		const auto middle = (low + high) / 2;
		const auto node = nodeAt(middle);
		if (point.y() < node->top) {
			high = middle - 1;
		} else if (point.y() > node->top + node->height) {
			low = middle + 1;
		} else {
			return node;
		}
	}
	return nullptr;
}

int OverviewModel::firstEndingBelow(int y) const {
	// Tops grow with the index, and so do the bottoms.
	auto low = 0;
	auto high = int(_rows.size());
	while (low < high) {
		const auto middle = (low + high) / 2;
		const auto &node = *_rows[middle];
		// A row that ends exactly at y is the answer: with bottoms at 30, 90 and 150, a y of 90
		// gives index 1.
		if (node.top + node.height < y) {
			low = middle + 1;
		} else {
			high = middle;
		}
	}
	return low;
}

int OverviewModel::rowHeight(int index) const {
	const auto node = nodeAt(index);
	return node ? node->height : 0;
}

int OverviewModel::totalHeight() const {
	// The rows are laid out one under the other: the last one ends the list.
	const auto last = nodeAt(int(_rows.size()) - 1);
	return last ? (last->top + last->height) : 0;
}

void OverviewModel::relayoutFrom(int index) {
	if (index < 0) {
		index = 0;
	}
	if (index >= _rows.size()) {
		return;
	}
	// Heights of 30, 60 and 60 give the tops 0, 30 and 90. A start at index 2 takes 30 + 60 from
	// the row above, so the rows before index must already be laid out.
	auto y = 0;
	if (index > 0) {
		const auto above = nodeAt(index - 1);
		y = above->top + above->height;
	}
	for (auto i = index, count = int(_rows.size()); i < count; ++i) {
		const auto node = nodeAt(i);
		node->top = y;
		y += node->height;
	}
}

void OverviewModel::setHoverNode(OverviewModelNode *node) {
	_hover = node ? node->id : QString();
}

OverviewModelNode *OverviewModel::hoverNode() const {
	return _hover.isEmpty() ? nullptr : nodeById(_hover);
}

bool OverviewModel::isSelected(const OverviewModelNode *node) const {
	return node && _selected.contains(node->id);
}

void OverviewModel::selectAt(int index) {
	const auto node = nodeAt(index);
	if (node && node->isMessageRow()) {
		_selected.insert(node->id, 1);
	}
}

void OverviewModel::select(const QString &id) {
	const auto node = nodeById(id);
	if (node && node->isMessageRow()) {
		_selected.insert(id, 1);
	}
}

void OverviewModel::unselectAt(int index) {
	if (const auto node = nodeAt(index)) {
		_selected.remove(node->id);
	}
}

void OverviewModel::unselect(const QString &id) {
	_selected.remove(id);
}

void OverviewModel::forEachSelected(
		const std::function<void(const QString &id, const OverviewModelNode *node)> &callback) const {
	// The callback must not change the selection, because the loop holds iterators into it.
	for (auto i = _selected.cbegin(); i != _selected.cend(); ++i) {
		callback(i.key(), _nodes.value(i.key()).data());
	}
}
