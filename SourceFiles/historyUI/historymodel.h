// The item model of the attention panel: the row tree in time order, one date row per local day
// between two spacers, message rows found by key. The model is the one owner of its rows.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QMap>
#include <QSet>

class HistoryItemBase;
class HistoryItemRoot;
class HistoryItemSpace;

class HistoryModel : public QAbstractItemModel {
	Q_OBJECT

public:
	// Far beyond any message: the bottom spacer sorts after every date row.
	static constexpr quint64 kBottomSpaceTime = 4527120000000ULL;

	explicit HistoryModel(QObject *parent = nullptr);
	~HistoryModel() override;

	QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
	QModelIndex parent(const QModelIndex &index) const override;
	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	int columnCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
	Qt::ItemFlags flags(const QModelIndex &index) const override;
	bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

	bool insertItem(int row, HistoryItemBase *item, const QModelIndex &parent);
	bool insertItems(int row, const QList<HistoryItemBase*> &items, const QModelIndex &parent);
	// Files a new message row under the date row of its day, creating the spacers and the date row
	// as needed. The model takes the row; the caller makes sure its key is not shown yet.
	void addMessageItem(HistoryItemBase *item);
	HistoryItemBase *item(const QString &key) const;
	bool containsKey(const QString &key) const;
	bool contains(HistoryItemBase *row) const;
	QModelIndex indexOf(HistoryItemBase *row) const;
	// Removes a message row, and its date row when it was the last of its day.
	void removeItem(const QString &key);
	void clear();

	void setWidth(int width);
	int width() const {
		return _width;
	}
	// The oldest message row's key; tip rows are passed over.
	QString firstMessageKey() const;
	int totalHeight() const;
	int topSpaceHeight() const;
	void setTopSpaceHeight(int height);
	HistoryItemRoot *root() const {
		return _root;
	}

signals:
	void itemHeightChanged(QModelIndex &index);

public slots:
	void onItemHeightChanged(HistoryItemBase *item);

private:
	HistoryItemBase *rowOf(const QModelIndex &index) const;
	int dateRowFor(HistoryItemBase *item);

	HistoryItemRoot *_root = nullptr;
	HistoryItemSpace *_topSpace = nullptr;
	HistoryItemSpace *_bottomSpace = nullptr;
	QMap<QString, HistoryItemBase*> _keys;
	// Every row inserted through the model: the owning set and the membership test (a list would
	// make removal quadratic).
	QSet<HistoryItemBase*> _rows;
	int _width = 0;
};
