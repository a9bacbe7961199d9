// The rows of the attention panel form a two-level tree: date rows under an invisible root, the
// message rows of one local day under their date row, and a spacer above and below the dates. The
// item model owns every row; the tree links here are not QObject parents.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <limits>

class QPainter;
class PopupMenu;

class HistoryItemBase : public QObject {
	Q_OBJECT

public:
	enum Type {
		RootItem = 0,
		SpaceItem = 1,
		TimeItem = 2,
		TipItem = 3,
		TextItem = 4,
		ImageItem = 5,
		AudioItem = 6,
		VideoItem = 7,
		FileItem = 8,
		CardItem = 9,
		VoteItem = 10,
		ReviewItem = 11,
		ArticleItem = 12,
		ShareItem = 13,
	};

	struct PaintOption {
		QRect rect; // the row in viewport coordinates
		QPoint cursorPos; // the mouse, in viewport coordinates
	};

	HistoryItemBase(const QString &key, QObject *parent);
	~HistoryItemBase() override;

	virtual int type() const = 0;
	// Sibling rows are ordered by this time, in ms since the epoch.
	virtual quint64 time() const = 0;
	// Lays the row out for width and returns its height; a width of 0 or less, or the width already
	// laid out, only reads the height.
	virtual int resize(int width) = 0;
	virtual void paint(QPainter *painter, const PaintOption &option) = 0;
	// True over an active part; the row may choose a Qt::CursorShape.
	virtual bool cursorAt(const QPoint &pos, int *cursorShape);
	// A left click released at pos; true when something was hit.
	virtual bool clickAt(const QPoint &pos);
	// The row's menu for pos, or null; the caller shows it and keeps no pointer.
	virtual PopupMenu *contextMenuAt(const QPoint &pos);

	QString key() const {
		return _key;
	}
	HistoryItemBase *parentItem() const {
		return _parentItem;
	}
	void setParentItem(HistoryItemBase *parent) {
		_parentItem = parent;
	}
	bool isPainted() const {
		return _painted;
	}
	void setPainted() {
		_painted = true;
	}
	// The top of the row, in view coordinates, when it was last painted: its hit areas stand there
	// until it paints again (a scroll moves the pixels without painting every row).
	int paintedTop() const {
		return _paintedTop;
	}
	void setPaintedTop(int top) {
		_paintedTop = top;
	}
	// The rightmost x the last paint drew at, in view coordinates: right of it the row shows only
	// the background. A row that does not tell keeps the whole width.
	int inkRight() const {
		return _inkRight;
	}

	int childCount() const {
		return _children.size();
	}
	HistoryItemBase *child(int row) const;
	int indexOfChild(HistoryItemBase *child) const;
	int insertChild(int row, HistoryItemBase *child);
	HistoryItemBase *takeChild(int row);
	// Where item goes to keep the children in time order: after the earlier ones and after the
	// first equal one the search meets; -1 for null.
	int insertPosition(HistoryItemBase *item) const;
	static int compareTime(const HistoryItemBase *a, const HistoryItemBase *b);
	// The height of this row and all rows below it, laid out for width.
	int resizeTree(int width);

signals:
	void heightChanged(HistoryItemBase *item);

protected:
	void setInkRight(int right) {
		_inkRight = right;
	}
	void extendInk(int right) {
		_inkRight = qMax(_inkRight, right);
	}

private:
	QString _key;
	QList<HistoryItemBase*> _children;
	HistoryItemBase *_parentItem = nullptr;
	bool _painted = false;
	int _paintedTop = 0;
	int _inkRight = std::numeric_limits<int>::max();
};

class HistoryItemRoot : public HistoryItemBase {
	Q_OBJECT

public:
	static const QString RootKey;

	explicit HistoryItemRoot(QObject *parent);
	int type() const override {
		return RootItem;
	}
	quint64 time() const override {
		return 0;
	}
	int resize(int width) override {
		Q_UNUSED(width);
		return 0;
	}
	void paint(QPainter *painter, const PaintOption &option) override {
		Q_UNUSED(painter);
		Q_UNUSED(option);
	}
};

class HistoryItemSpace : public HistoryItemBase {
	Q_OBJECT

public:
	static const QString SpaceKey; // filled with the time and the first height

	HistoryItemSpace(quint64 time, int height, QObject *parent);
	int type() const override {
		return SpaceItem;
	}
	quint64 time() const override {
		return _time;
	}
	int resize(int width) override {
		Q_UNUSED(width);
		return _height;
	}
	void paint(QPainter *painter, const PaintOption &option) override {
		Q_UNUSED(painter);
		setInkRight(option.rect.left() - 1);
	}
	// Never lower than 1 px.
	void setHeight(int height);

private:
	quint64 _time = 0;
	int _height = 0;
};
