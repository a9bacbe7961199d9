// The cloud disk's category column: the rows (icon, name, count) in id order, a row to add a
// category, switching, renaming and deleting, and the drop target for rows dragged from the list.
#pragma once

#include "boxes/overviewcategorybox.h"
#include "boxes/selectcategorybox.h"
#include "overview/overviewnode.h"

#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QVector>
#include <QWidget>

class OverviewWidget;
class Painter;
class PopupMenu;

namespace protobuf {
class SelvaDirectory;
} // namespace protobuf

// The drag format of overview rows; the column takes nothing else.
extern const char kOverviewMoveMime[];

class OverViewTypeCategory {
public:
	static constexpr quint64 kMaxCount = 9999999;

	OverViewTypeCategory(const QPixmap &icon, const QString &name, quint64 id, quint64 count);

	quint64 id() const {
		return _id;
	}
	const QString &name() const {
		return _name;
	}
	quint64 count() const {
		return _count;
	}
	QString countText() const;
	void setName(const QString &name) {
		_name = name;
	}
	void setCount(quint64 count) {
		_count = qMin(count, kMaxCount);
	}
	// Every category but the default and the favourites can be renamed and deleted; a deletion is
	// asked of the service only for ids from 100 on.
	bool editable() const;
	bool deletable() const;
	void paint(Painter &p, bool hovered, bool active) const;

	int top = 0;
	int width = 0;
	int height = 0;

private:
	QPixmap _icon;
	QString _name;
	quint64 _id = 0;
	quint64 _count = 0;
};

class OverViewTypeCategoryModel {
public:
	int size() const {
		return _ids.size();
	}
	OverViewTypeCategory *categoryAt(int index) const;
	OverViewTypeCategory *category(quint64 id) const;
	bool contains(quint64 id) const {
		return _rows.contains(id);
	}
	OverViewTypeCategory *categoryByPoint(const QPoint &point) const;
	// A new id goes into id order; a known one takes the new name and count.
	void add(const QPixmap &icon, const QString &name, quint64 id, quint64 count);
	void remove(quint64 id);
	void setCount(quint64 id, quint64 count);
	void reduceCount(quint64 id, quint64 count);
	void setGeometry(int width, int height);
	int totalHeight() const;
	QVector<quint64> ids() const {
		return _ids;
	}

private:
	void relayout();

	QVector<quint64> _ids;
	QMap<quint64, std::shared_ptr<OverViewTypeCategory>> _rows;
	int _width = 0;
	int _height = 0;
};

class OverViewTypeInner : public QWidget {
	Q_OBJECT

public:
	OverViewTypeInner(OverviewWidget *overview, quint64 categoryId);

	void startLoading();
	void fitWidth(int width, int minHeight);
	void setCategoryCount(quint64 id, quint64 count);
	void reduceCategoryCount(quint64 id, quint64 count);
	quint64 current() const {
		return _current;
	}
	const OverViewTypeCategoryModel &model() const {
		return _model;
	}
	// The list was answered and holds no category to show (none made yet).
	bool noCategory() const;
	QRect addRowRect() const;
	// The confirmation asks first; the rows move when the server's answer comes.
	void dropSelectionOn(quint64 id);
	// The rows as the category chooser copies them.
	QVector<SelectCategoryInner::Row> chooserRows() const;
	void addCategory(quint64 id, const QString &name);
	void renameCategory(quint64 id, const QString &name);
	bool nameIsFree(const QString &name) const;

public slots:
	void onQueryAllCategory(bool flag, QVector<QSharedPointer<const protobuf::SelvaDirectory>> dirs, QString info,
		int errorCode, QString id);
	void onDeleteCategory(bool flag, qulonglong resid, QString info, int errorCode, QString id);
	void onSetCategoryMsg(bool flag, qulonglong resid, QVector<qint64> seqnos, qulonglong fromid, QString info,
		int errorCode, QString id);
	void onContextDeleteCategory();
	void onContextRenameCategory();
	void createCategory();
	void selectCategory(quint64 id);

protected:
	void paintEvent(QPaintEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;
	void dragEnterEvent(QDragEnterEvent *e) override;
	void dragMoveEvent(QDragMoveEvent *e) override;
	void dropEvent(QDropEvent *e) override;

private:
	QPixmap iconFor(quint64 id) const;
	// What the name boxes call back: the name check, and the row to add or rename once the
	// service confirmed.
	PexiCloudCategoryBox::NameCheck nameCheck();
	PexiCloudCategoryBox::Done completion(bool rename);
	void refreshHeight();
	// Shows a listed category when the shown one is not (or no longer) listed.
	void showListedCategory();
	bool acceptsDrag(const QDropEvent *e) const;

	OverviewWidget *_overview = nullptr;
	quint64 _current = 1;
	OverViewTypeCategoryModel _model;
	int _rowHeight = 0;
	int _minHeight = 0;
	qint64 _hovered = -1;
	bool _addHovered = false;
	quint64 _contextId = 0;
	bool _hasContext = false;
	QPointer<PopupMenu> _menu;
	bool _loaded = false;
};
