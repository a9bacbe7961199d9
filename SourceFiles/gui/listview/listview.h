// A scrolled list of rows of varying height: the owner paints rows and answers mouse events through
// a delegate, and gives the row count and heights through a data source.
#pragma once

#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "gui/twidget.h"

#include <QMargins>
#include <QMutex>
#include <QVariant>
#include <QVector>

#include <vector>

class ListView;

class ListViewMargins {
public:
	ListViewMargins() = default;
	explicit ListViewMargins(const QMargins &margins) : margins(margins) {
	}

	int marginLeft() const {
		return margins.left();
	}
	int marginTop() const {
		return margins.top();
	}
	int marginRight() const {
		return margins.right();
	}
	int marginBottom() const {
		return margins.bottom();
	}

	QMargins margins;
};

class ListViewRow : public ListViewMargins {
public:
	int top() const {
		return _top;
	}
	void setTop(int top) {
		_top = top;
	}
	int height() const {
		return _height;
	}
	void setHeight(int height) {
		_height = height;
	}
	int width() const {
		return _width;
	}
	void setWidth(int width) {
		_width = width;
	}

private:
	int _top = 0;
	int _height = 0;
	int _width = 0;
};

// The rows in order with a gap at the last change: pages of rows land next to each other, so an
// insert moves the rows between it and the last one, not every row after it.
class ListViewRowStore {
public:
	int size() const {
		return int(_buffer.size()) - (_gapEnd - _gapStart);
	}
	bool isEmpty() const {
		return size() == 0;
	}
	ListViewRow *operator[](int index) const {
		return _buffer[std::size_t(index < _gapStart ? index : index + (_gapEnd - _gapStart))];
	}
	ListViewRow *&operator[](int index) {
		return _buffer[std::size_t(index < _gapStart ? index : index + (_gapEnd - _gapStart))];
	}
	// count null rows at index, for the caller to fill.
	void insert(int index, int count);
	void remove(int index, int count);
	void clear() {
		_buffer.clear();
		_gapStart = _gapEnd = 0;
	}

private:
	void moveGap(int index);

	std::vector<ListViewRow *> _buffer;
	int _gapStart = 0;
	int _gapEnd = 0;
};

enum ListViewRowState {
	RowStateOver = 2,
	RowStateActive = 4,
	RowStateDoubleClicked = 8,
	RowStateContextMenu = 16,
};

class ListViewDelegate : public ListViewMargins {
public:
	enum MouseEventType {
		MouseEventTypeMove = 1,
		MouseEventTypePress = 2,
		MouseEventTypeClick = 3,
		MouseEventTypeDoubleClick = 4,
		MouseEventTypeContextMenu = 5,
	};

	virtual void paintRow(Painter &p, ListView *view, int index, int state) = 0;
	virtual bool isRowActive(ListView *view, int index, int state) {
		return false;
	}
	virtual QWidget *headerWidget(ListView *view) {
		return nullptr;
	}
	virtual QWidget *footerWidget(ListView *view) {
		return nullptr;
	}
	virtual int headerSpacing(ListView *view) {
		return 0;
	}
	virtual int footerSpacing(ListView *view) {
		return 0;
	}
	virtual void headerMouseEvent(ListView *view, MouseEventType type) {
	}
	virtual void headerCursor(ListView *view, MouseEventType type, int *cursorShape) {
	}
	virtual void footerMouseEvent(ListView *view, MouseEventType type) {
	}
	virtual void footerCursor(ListView *view, MouseEventType type, int *cursorShape) {
	}
	virtual void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) {
	}
	virtual void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) {
	}
	virtual QColor backgroundColor(ListView *view) {
		return Qt::white;
	}
	virtual void rowsLaidOut() {
	}

protected:
	~ListViewDelegate() = default;
};

class ListViewDataSource {
public:
	virtual int rowCount(ListView *view) = 0;
	// Looks the row up with view->row(index) and sets its height for width. Called with the row
	// lock held: it must not change the list.
	virtual void prepareRow(ListView *view, int index, int width) = 0;

protected:
	~ListViewDataSource() = default;
};

class ListViewScrollInner : public TWidget {
	Q_OBJECT

public:
	explicit ListViewScrollInner(ListView *view);
	~ListViewScrollInner() override;

	int findIndexByPos(const QPoint &pos) const;
	// The row with its top up to date.
	ListViewRow *row(int index) const;
	QPoint mousePosition() const {
		return _mousePos;
	}
	int rowCount() const {
		return _rows.size();
	}
	void clearRows();
	void reloadRows(bool repaint);
	int insertRow(int index, bool resize);
	int removeRow(int index, bool resize);
	int insertRows(int index, int count);
	int removeRows(int index, int count);
	int reloadRow(int index, bool resize);
	void updateRow(int index);
	void clickRow(int index);
	void relayoutRows(int width);
	void resizeToRows();
	// Tops from this row on are found again when next asked for.
	void recomputeTops(int from);
	void shiftIndices(int at, int delta);

	int hoverIndex() const {
		return _hoverIndex;
	}
	int clickIndex() const {
		return _clickIndex;
	}
	int menuIndex() const {
		return _menuIndex;
	}

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseDoubleClickEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	void remember(int found, int &current, int &fresh);
	void validateTops(int upTo) const;
	void validateTopsBelow(int y) const;

	ListView *_view = nullptr;
	ListViewRowStore _rows;
	// Rows before this one have their tops right; the rest are laid out when painted, hit or asked
	// for, so an insert costs the rows it adds and not the rows after it.
	mutable int _topsValid = 0;
	// While the data source sizes new rows: their tops are not known yet and not asked for.
	bool _preparing = false;
	QMutex _rowsMutex;
	int _hoverIndex = -1, _pressIndex = -1, _clickIndex = -1, _doubleClickIndex = -1, _menuIndex = -1;
	int _newHoverIndex = -1, _newPressIndex = -1, _newClickIndex = -1, _newDoubleClickIndex = -1, _newMenuIndex = -1;
	QPoint _mousePos = QPoint(-1, -1);
};

class ListView : public TWidget, public ListViewMargins {
	Q_OBJECT

public:
	ListView(QWidget *parent, ListViewDelegate *delegate, ListViewDataSource *dataSource);

	void refresh();
	int insertRow(int index);
	int removeRow(int index);
	// Runs of rows, told to the data source in one go.
	int insertRows(int index, int count);
	int removeRows(int index, int count);
	int reloadRow(int index);
	void updateRow(int index);
	void clickRow(int index);
	ListViewRow *row(int index) const;
	QPoint mousePosition() const;
	void scrollToY(int y);
	int scrollPosition() const;
	int innerHeight() const;
	int visibleBottom() const;
	int firstVisibleRow() const;
	int lastVisibleRow() const;
	void installScrollEventFilter(QObject *filter);
	void removeScrollEventFilter(QObject *filter);
	void setInnerProperty(const char *name, const QVariant &value);
	QVariant innerProperty(const char *name) const;
	void addInnerWidget(QWidget *widget);
	void hideAll();
	void showListOnly();

	ListViewScrollInner *inner() {
		return &_inner;
	}
	ScrollArea *scrollArea() {
		return &_scroll;
	}

	virtual void paintRow(Painter &p, int index, int state);
	virtual bool isRowActive(int index, int state);
	virtual QColor backgroundColor();
	virtual int rowCount();
	virtual void prepareRow(int index, int width);
	virtual void rowMouseMoved(int index);
	virtual void rowMousePressed(int index);
	virtual void rowClicked(int index);
	virtual void rowDoubleClicked(int index);
	virtual void rowContextMenu(int index);
	virtual void rowsLaidOut();

signals:
	void scrolled();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseDoubleClickEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	void rowEvent(int index, ListViewDelegate::MouseEventType type);
	void edgeEvent(const QPoint &pos, ListViewDelegate::MouseEventType type);
	void layoutChildren();
	void updateScrollSize();

	ScrollArea _scroll;
	ListViewScrollInner _inner;
	ListViewDelegate *_delegate = nullptr;
	ListViewDataSource *_dataSource = nullptr;
	QWidget *_header = nullptr;
	int _headerSpacing = 0;
	QWidget *_footer = nullptr;
	int _footerSpacing = 0;
};
