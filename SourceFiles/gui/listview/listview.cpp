#include "gui/listview/listview.h"

#include "style/style.h"

#include <QContextMenuEvent>

#include <algorithm>
#include <cstring>
#include <QMouseEvent>
#include <QPaintEvent>

void ListViewRowStore::moveGap(int index) {
	const auto gap = _gapEnd - _gapStart;
	const auto data = _buffer.data();
	if (index < _gapStart) {
		std::memmove(data + index + gap, data + index, sizeof(ListViewRow*) * std::size_t(_gapStart - index));
	} else if (index > _gapStart) {
		std::memmove(data + _gapStart, data + _gapEnd, sizeof(ListViewRow*) * std::size_t(index - _gapStart));
	}
	_gapStart = index;
	_gapEnd = index + gap;
}

void ListViewRowStore::insert(int index, int count) {
	if (count <= 0) {
		return;
	}
	if (_gapEnd - _gapStart < count) {
		// A new buffer with the gap at the index, room for this run and as many rows again.
		const auto rows = size();
		const auto gap = count + std::max(rows, 64);
		std::vector<ListViewRow*> buffer(std::size_t(rows + gap), nullptr);
		for (auto i = 0; i != rows; ++i) {
			buffer[std::size_t(i < index ? i : i + gap)] = (*this)[i];
		}
		_buffer = std::move(buffer);
		_gapStart = index;
		_gapEnd = index + gap;
	} else {
		moveGap(index);
	}
	std::fill(_buffer.begin() + _gapStart, _buffer.begin() + _gapStart + count, nullptr);
	_gapStart += count;
}

void ListViewRowStore::remove(int index, int count) {
	if (count <= 0) {
		return;
	}
	moveGap(index);
	_gapEnd += count;
}

ListViewScrollInner::ListViewScrollInner(ListView *view) : TWidget(nullptr), _view(view) {
}

ListViewScrollInner::~ListViewScrollInner() {
	clearRows();
}

ListViewRow *ListViewScrollInner::row(int index) const {
	if (index < 0 || index >= _rows.size()) {
		return nullptr;
	}
	if (!_preparing) {
		validateTops(index);
	}
	return _rows[index];
}

void ListViewScrollInner::validateTops(int upTo) const {
	upTo = std::min(upTo, int(_rows.size()) - 1);
	if (_topsValid > upTo) {
		return;
	}
	auto top = 0;
	if (_topsValid > 0) {
		const auto before = _rows[_topsValid - 1];
		top = before->top() + before->height();
	}
	for (auto i = _topsValid; i <= upTo; ++i) {
		_rows[i]->setTop(top);
		top += _rows[i]->height();
	}
	_topsValid = upTo + 1;
}

// Lays out rows until one starts below y, so a search for y sees every row that can hold it.
void ListViewScrollInner::validateTopsBelow(int y) const {
	const auto count = int(_rows.size());
	auto top = 0;
	if (_topsValid > 0) {
		const auto before = _rows[_topsValid - 1];
		if (before->top() > y) {
			return;
		}
		top = before->top() + before->height();
	}
	while (_topsValid < count) {
		const auto row = _rows[_topsValid++];
		row->setTop(top);
		if (top > y) {
			return;
		}
		top += row->height();
	}
}

int ListViewScrollInner::findIndexByPos(const QPoint &pos) const {
	const auto y = pos.y();
	validateTopsBelow(y);
	auto lo = 0, hi = _topsValid - 1;
	while (lo <= hi) {
		const auto mid = (lo + hi) / 2;
		const auto row = _rows[mid];
		if (y < row->top()) {
			hi = mid - 1;
		} else if (y > row->top() + row->height()) {
			lo = mid + 1;
		} else {
			return mid;
		}
	}
	return -1;
}

void ListViewScrollInner::clearRows() {
	QMutexLocker lock(&_rowsMutex);
	for (auto i = 0; i != _rows.size(); ++i) {
		delete _rows[i];
	}
	_rows.clear();
	_topsValid = 0;
}

void ListViewScrollInner::reloadRows(bool repaint) {
	clearRows();
	{
		QMutexLocker lock(&_rowsMutex);
		const auto count = _view->rowCount();
		_rows.insert(0, count);
		for (auto i = 0; i < count; ++i) {
			_rows[i] = new ListViewRow();
		}
	}
	relayoutRows(width());
	resizeToRows();
	if (repaint) {
		update();
	}
}

int ListViewScrollInner::insertRow(int index, bool resize) {
	auto height = 0;
	auto inserted = false;
	{
		QMutexLocker lock(&_rowsMutex);
		if (index >= 0 && index <= _rows.size()) {
			const auto row = new ListViewRow();
			_rows.insert(index, 1);
			_rows[index] = row;
			recomputeTops(index);
			row->setWidth(width());
			_preparing = true;
			_view->prepareRow(index, width());
			_preparing = false;
			height = row->height();
			shiftIndices(index, 1);
			inserted = true;
		}
	}
	if (inserted && resize && height > 0) {
		TWidget::resize(width(), this->height() + height);
	}
	return index;
}

int ListViewScrollInner::removeRow(int index, bool resize) {
	auto height = 0;
	{
		QMutexLocker lock(&_rowsMutex);
		if (index >= 0 && index < _rows.size()) {
			const auto row = _rows[index];
			_rows.remove(index, 1);
			height = row->height();
			delete row;
			recomputeTops(index);
			shiftIndices(index, -1);
		}
	}
	if (resize && height > 0) {
		TWidget::resize(width(), this->height() - height);
	}
	return index;
}

// A run of rows at once: one move of the rows after it; their tops wait until asked for.
int ListViewScrollInner::insertRows(int index, int count) {
	auto height = 0;
	{
		QMutexLocker lock(&_rowsMutex);
		if (index < 0 || index > _rows.size() || count <= 0) {
			return index;
		}
		_rows.insert(index, count);
		recomputeTops(index);
		_preparing = true;
		for (auto i = index; i != index + count; ++i) {
			const auto row = new ListViewRow();
			_rows[i] = row;
			row->setWidth(width());
			_view->prepareRow(i, width());
			height += row->height();
		}
		_preparing = false;
		shiftIndices(index, count);
	}
	if (height > 0) {
		TWidget::resize(width(), this->height() + height);
	}
	return index;
}

int ListViewScrollInner::removeRows(int index, int count) {
	auto height = 0;
	{
		QMutexLocker lock(&_rowsMutex);
		if (index < 0 || count <= 0 || index + count > _rows.size()) {
			return index;
		}
		for (auto i = index; i != index + count; ++i) {
			height += _rows[i]->height();
			delete _rows[i];
		}
		_rows.remove(index, count);
		recomputeTops(index);
		for (auto i = 0; i != count; ++i) {
			shiftIndices(index, -1);
		}
	}
	if (height > 0) {
		TWidget::resize(width(), this->height() - height);
	}
	return index;
}

int ListViewScrollInner::reloadRow(int index, bool resize) {
	auto delta = 0;
	{
		QMutexLocker lock(&_rowsMutex);
		if (index >= 0 && index < _rows.size()) {
			const auto row = _rows[index];
			const auto old = row->height();
			row->setWidth(width());
			validateTops(index);
			_preparing = true;
			_view->prepareRow(index, width());
			_preparing = false;
			delta = row->height() - old;
			if (delta) {
				recomputeTops(index + 1);
			}
		}
	}
	if (resize && delta) {
		TWidget::resize(width(), height() + delta);
	}
	return index;
}

void ListViewScrollInner::updateRow(int index) {
	QMutexLocker lock(&_rowsMutex);
	if (const auto r = row(index)) {
		update(0, r->top(), width(), r->height());
	}
}

void ListViewScrollInner::relayoutRows(int width) {
	auto top = 0;
	for (auto i = 0; i < _rows.size(); ++i) {
		const auto row = _rows[i];
		row->setTop(top);
		row->setWidth(width);
		_view->prepareRow(i, width);
		top += row->height();
	}
	_topsValid = int(_rows.size());
	_view->rowsLaidOut();
}

void ListViewScrollInner::resizeToRows() {
	auto height = 0;
	for (auto i = 0; i != _rows.size(); ++i) {
		height += _rows[i]->height();
	}
	TWidget::resize(width(), height);
}

void ListViewScrollInner::recomputeTops(int from) {
	_topsValid = std::clamp(from, 0, std::min(_topsValid, int(_rows.size())));
}

void ListViewScrollInner::shiftIndices(int at, int delta) {
	for (const auto index : { &_hoverIndex, &_pressIndex, &_clickIndex, &_doubleClickIndex, &_menuIndex,
			&_newHoverIndex, &_newPressIndex, &_newClickIndex, &_newDoubleClickIndex, &_newMenuIndex }) {
		if (*index == at) {
			*index = (delta > 0) ? (*index + delta) : -1;
		} else if (*index > at) {
			*index += delta;
		}
	}
}

void ListViewScrollInner::remember(int found, int &current, int &fresh) {
	fresh = found;
	if (current != fresh) {
		updateRow(current);
		updateRow(fresh);
		current = fresh;
	}
}

void ListViewScrollInner::mouseMoveEvent(QMouseEvent *e) {
	if (!_view) {
		return;
	}
	_mousePos = e->pos();
	const auto index = findIndexByPos(e->pos());
	if (index >= 0) {
		_view->rowMouseMoved(index);
	}
	remember(index, _hoverIndex, _newHoverIndex);
}

void ListViewScrollInner::mousePressEvent(QMouseEvent *e) {
	if (!_view) {
		return;
	}
	// A press or a release without a move before it (a touch, a synthetic click) is where the mouse is.
	_mousePos = e->pos();
	const auto index = findIndexByPos(e->pos());
	if (index >= 0) {
		_view->rowMousePressed(index);
	}
	remember(index, _pressIndex, _newPressIndex);
}

void ListViewScrollInner::mouseReleaseEvent(QMouseEvent *e) {
	if (_view) {
		_mousePos = e->pos();
	}
	if (_view && e->button() == Qt::LeftButton) {
		clickRow(findIndexByPos(e->pos()));
	}
}

void ListViewScrollInner::clickRow(int index) {
	if (!_view) {
		return;
	}
	if (index >= _rows.size()) {
		index = -1;
	}
	if (index >= 0) {
		_view->rowClicked(index);
	}
	remember(index, _clickIndex, _newClickIndex);
}

void ListViewScrollInner::mouseDoubleClickEvent(QMouseEvent *e) {
	if (!_view || e->button() != Qt::LeftButton) {
		return;
	}
	const auto index = findIndexByPos(e->pos());
	if (index >= 0) {
		_view->rowDoubleClicked(index);
	}
	remember(index, _doubleClickIndex, _newDoubleClickIndex);
}

void ListViewScrollInner::contextMenuEvent(QContextMenuEvent *e) {
	if (!_view) {
		return;
	}
	const auto index = findIndexByPos(e->pos());
	if (index >= 0) {
		_view->rowContextMenu(index);
	}
	remember(index, _menuIndex, _newMenuIndex);
}

void ListViewScrollInner::enterEvent(QEvent *e) {
	setMouseTracking(true);
	TWidget::enterEvent(e);
}

void ListViewScrollInner::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	_newHoverIndex = -1;
	if (_hoverIndex != -1) {
		updateRow(_hoverIndex);
		_hoverIndex = -1;
	}
	if (cursor().shape() != Qt::ArrowCursor) {
		setCursor(Qt::ArrowCursor);
	}
	_mousePos = QPoint(-1, -1);
	TWidget::leaveEvent(e);
}

void ListViewScrollInner::resizeEvent(QResizeEvent *e) {
	// Only a new width lays the rows out again: inserts and removes set their heights and tops
	// themselves, and a long list would otherwise be walked whole for every row added.
	if (e->oldSize().width() != e->size().width()) {
		relayoutRows(e->size().width());
		resizeToRows();
	}
	update();
}

void ListViewScrollInner::paintEvent(QPaintEvent *e) {
	if (!_view) {
		return;
	}
	Painter p(this);
	const auto r = e->rect();
	p.setClipRect(r);
	p.fillRect(r, _view->backgroundColor());
	if (_rows.isEmpty()) {
		return;
	}
	const auto last = int(_rows.size()) - 1;
	auto from = findIndexByPos(r.topLeft());
	auto to = findIndexByPos(r.bottomLeft());
	from = (from < 0) ? ((r.top() <= 0) ? 0 : last) : from;
	to = (to < 0) ? last : to;
	from = std::clamp(from, 0, last);
	to = std::clamp(to, 0, last);
	p.translate(0, _rows[from]->top());
	for (auto i = from; i <= to; ++i) {
		auto state = 0;
		if (i == _newHoverIndex) {
			state |= RowStateOver;
		}
		if (i == _newClickIndex) {
			state |= RowStateActive;
		}
		if (i == _newDoubleClickIndex) {
			state |= RowStateDoubleClicked;
		}
		if (i == _menuIndex) {
			state |= RowStateContextMenu;
		}
		if (_view->isRowActive(i, state)) {
			state |= RowStateActive;
		}
		p.save();
		_view->paintRow(p, i, state);
		p.restore();
		p.translate(0, _rows[i]->height());
	}
}

ListView::ListView(QWidget *parent, ListViewDelegate *delegate, ListViewDataSource *dataSource)
: TWidget(parent)
, _scroll(this, st::dlgScroll, true)
, _inner(this)
, _delegate(delegate)
, _dataSource(dataSource) {
	_scroll.setWidget(&_inner);
	_scroll.setFocusPolicy(Qt::NoFocus);
	connect(&_scroll, &ScrollArea::scrolled, this, &ListView::scrolled);
	_scroll.show();
}

void ListView::refresh() {
	_inner.reloadRows(true);
	if (_header) {
		_header->hide();
	}
	if (_footer) {
		_footer->hide();
	}
	_header = _delegate->headerWidget(this);
	_footer = _delegate->footerWidget(this);
	_headerSpacing = _delegate->headerSpacing(this);
	_footerSpacing = _delegate->footerSpacing(this);
	for (const auto widget : { _header, _footer }) {
		if (widget) {
			widget->setParent(this);
			widget->show();
		}
	}
	updateScrollSize();
	layoutChildren();
	update();
	emit _scroll.scrolled();
}

int ListView::insertRow(int index) {
	return _inner.insertRow(index, true);
}

int ListView::removeRow(int index) {
	return _inner.removeRow(index, true);
}

int ListView::insertRows(int index, int count) {
	return _inner.insertRows(index, count);
}

int ListView::removeRows(int index, int count) {
	return _inner.removeRows(index, count);
}

int ListView::reloadRow(int index) {
	return _inner.reloadRow(index, true);
}

void ListView::updateRow(int index) {
	_inner.updateRow(index);
}

void ListView::clickRow(int index) {
	_inner.clickRow(index);
}

ListViewRow *ListView::row(int index) const {
	return _inner.row(index);
}

QPoint ListView::mousePosition() const {
	return _inner.mousePosition();
}

void ListView::scrollToY(int y) {
	_scroll.scrollToY(y, -1);
}

int ListView::scrollPosition() const {
	return _scroll.scrollPosition();
}

int ListView::innerHeight() const {
	return _inner.height();
}

int ListView::visibleBottom() const {
	return _inner.height() + _scroll.scrollPosition() - const_cast<ScrollArea &>(_scroll).verticalScrollBar()->maximum();
}

int ListView::firstVisibleRow() const {
	return _inner.findIndexByPos(QPoint(0, scrollPosition()));
}

int ListView::lastVisibleRow() const {
	return _inner.findIndexByPos(QPoint(0, visibleBottom()));
}

void ListView::installScrollEventFilter(QObject *filter) {
	_inner.installEventFilter(filter);
}

void ListView::removeScrollEventFilter(QObject *filter) {
	_inner.removeEventFilter(filter);
}

void ListView::setInnerProperty(const char *name, const QVariant &value) {
	_inner.setProperty(name, value);
}

QVariant ListView::innerProperty(const char *name) const {
	return _inner.property(name);
}

void ListView::addInnerWidget(QWidget *widget) {
	if (widget) {
		widget->setParent(&_inner);
	}
}

void ListView::hideAll() {
	if (_header) {
		_header->hide();
	}
	_scroll.hide();
	if (_footer) {
		_footer->hide();
	}
}

void ListView::showListOnly() {
	if (_header) {
		_header->hide();
	}
	if (_footer) {
		_footer->hide();
	}
	_scroll.show();
}

void ListView::paintRow(Painter &p, int index, int state) {
	if (_delegate) {
		_delegate->paintRow(p, this, index, state);
	}
}

bool ListView::isRowActive(int index, int state) {
	return _delegate->isRowActive(this, index, state);
}

QColor ListView::backgroundColor() {
	return _delegate->backgroundColor(this);
}

int ListView::rowCount() {
	return _dataSource->rowCount(this);
}

void ListView::prepareRow(int index, int width) {
	_dataSource->prepareRow(this, index, width);
}

void ListView::rowEvent(int index, ListViewDelegate::MouseEventType type) {
	_delegate->mouseEventItemIndex(this, index, type);
	int shape = Qt::ArrowCursor;
	_delegate->rowCursor(this, index, type, &shape);
	if (_inner.cursor().shape() != Qt::CursorShape(shape)) {
		_inner.setCursor(Qt::CursorShape(shape));
	}
}

void ListView::rowMouseMoved(int index) {
	rowEvent(index, ListViewDelegate::MouseEventTypeMove);
}

void ListView::rowMousePressed(int index) {
	rowEvent(index, ListViewDelegate::MouseEventTypePress);
}

void ListView::rowClicked(int index) {
	rowEvent(index, ListViewDelegate::MouseEventTypeClick);
}

void ListView::rowDoubleClicked(int index) {
	rowEvent(index, ListViewDelegate::MouseEventTypeDoubleClick);
}

void ListView::rowContextMenu(int index) {
	rowEvent(index, ListViewDelegate::MouseEventTypeContextMenu);
}

void ListView::rowsLaidOut() {
	_delegate->rowsLaidOut();
}

void ListView::layoutChildren() {
	auto y = marginTop();
	const auto x = marginLeft();
	if (_header) {
		_header->move(x, y);
		y += _header->height();
	}
	y += _headerSpacing;
	_scroll.move(x + _delegate->marginLeft(), y + _delegate->marginTop());
	y += _delegate->marginTop() + _scroll.height() + _delegate->marginBottom() + _footerSpacing;
	if (_footer) {
		_footer->move(x, y);
	}
}

void ListView::updateScrollSize() {
	const auto w = width() - marginLeft() - marginRight() - _delegate->marginLeft() - _delegate->marginRight();
	const auto h = height() - marginTop() - (_header ? _header->height() : 0) - _headerSpacing
		- _delegate->marginTop() - _delegate->marginBottom() - _footerSpacing - (_footer ? _footer->height() : 0) - marginBottom();
	_scroll.resize(std::max(w, 0), std::max(h, 0));
	_inner.resize(_scroll.width(), _inner.height());
}

void ListView::resizeEvent(QResizeEvent *e) {
	TWidget::resizeEvent(e);
	updateScrollSize();
	layoutChildren();
}

void ListView::edgeEvent(const QPoint &pos, ListViewDelegate::MouseEventType type) {
	int shape = Qt::ArrowCursor;
	if (_header && _header->rect().contains(_header->mapFrom(this, pos))) {
		_delegate->headerMouseEvent(this, type);
		_delegate->headerCursor(this, type, &shape);
		if (_header->cursor().shape() != Qt::CursorShape(shape)) {
			_header->setCursor(Qt::CursorShape(shape));
		}
	} else if (_footer && _footer->rect().contains(_footer->mapFrom(this, pos))) {
		_delegate->footerMouseEvent(this, type);
		_delegate->footerCursor(this, type, &shape);
		if (_footer->cursor().shape() != Qt::CursorShape(shape)) {
			_footer->setCursor(Qt::CursorShape(shape));
		}
	}
}

void ListView::mousePressEvent(QMouseEvent *e) {
	edgeEvent(e->pos(), ListViewDelegate::MouseEventTypePress);
}

void ListView::mouseReleaseEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton) {
		edgeEvent(e->pos(), ListViewDelegate::MouseEventTypeClick);
	}
}

void ListView::mouseDoubleClickEvent(QMouseEvent *e) {
	edgeEvent(e->pos(), ListViewDelegate::MouseEventTypeDoubleClick);
}

void ListView::mouseMoveEvent(QMouseEvent *e) {
	edgeEvent(e->pos(), ListViewDelegate::MouseEventTypeMove);
}

void ListView::contextMenuEvent(QContextMenuEvent *e) {
	edgeEvent(e->pos(), ListViewDelegate::MouseEventTypeContextMenu);
}

void ListView::enterEvent(QEvent *e) {
	setMouseTracking(true);
	TWidget::enterEvent(e);
}

void ListView::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	if (cursor().shape() != Qt::ArrowCursor) {
		setCursor(Qt::ArrowCursor);
	}
	TWidget::leaveEvent(e);
}
