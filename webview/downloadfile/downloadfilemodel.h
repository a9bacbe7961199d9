#pragma once

// The download history as a two-level tree behind an item model: a root, one group per local
// day (newest first) and the files created that day (newest first). A file item keeps the record
// the main program sent and the texts its row shows. The views read the items themselves: an
// index's internal pointer is its ModelItemBase.

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

enum ModelItemType {
	ModelItemTypeRoot = 0,
	ModelItemTypeDate = 1,
	ModelItemTypeFile = 2,
};

class ModelItemBase : public QObject {
	Q_OBJECT

public:
	ModelItemBase() = default;
	~ModelItemBase() override;

	virtual ModelItemType itemType() const = 0;
	virtual quint64 timeToCompare() const = 0;

	// -1 when this item is newer than other, 1 when older, 0 when of the same time.
	int compareTo(ModelItemBase *other) const;
	// Inserted before the first older child (after those of the same time); its row.
	int append(ModelItemBase *item);
	int prepend(ModelItemBase *item);
	// Detaches count children from index on; they are deleted on the next turn of the event loop.
	bool removechild(int index, int count);
	int childIndex(ModelItemBase *item) const;
	bool isLastChild(ModelItemBase *item) const;
	const QList<ModelItemBase*> &childrenItem() const { return _children; }

private:
	QList<ModelItemBase*> _children;
};

class ModelItemRoot : public ModelItemBase {
	Q_OBJECT

public:
	ModelItemType itemType() const override { return ModelItemTypeRoot; }
	quint64 timeToCompare() const override { return 0; }
};

class ModelItemDate : public ModelItemBase {
	Q_OBJECT

public:
	explicit ModelItemDate(quint64 time) : _time(time) {
	}

	ModelItemType itemType() const override { return ModelItemTypeDate; }
	quint64 timeToCompare() const override { return _time; }
	quint64 time() const { return _time; }

private:
	const quint64 _time;
};

class ModelItemFile : public ModelItemBase {
	Q_OBJECT

public:
	enum ModelItemStatus {
		ModelItemStatusAdded = 0,
		ModelItemStatusDownloading = 1,
		ModelItemStatusReady = 2,
		ModelItemStatusFailed = 3,
	};

	explicit ModelItemFile(const QString &key);

	ModelItemType itemType() const override { return ModelItemTypeFile; }
	quint64 timeToCompare() const override { return _createTime; }

	QString key() const { return _key; }
	QString name() const { return _name; }
	quint64 createTime() const { return _createTime; }
	quint64 updateTime() const { return _updateTime; }
	quint64 fileSize() const { return _fileSize; }
	ModelItemStatus status() const { return _status; }
	quint64 downloadOffset() const { return _downloadOffset; }
	bool fileExists() const { return _fileExists; }
	QPixmap *icon() const { return _icon; }
	QString fileSizeText() const { return _fileSizeText; }
	float downloadPercent() const { return _downloadPercent; }
	QString downloadOffsetText() const { return _downloadOffsetText; }
	QString downloadSpeedText() const { return _downloadSpeedText; }

	void setName(const QString &name);
	void setCreateTime(quint64 time) { _createTime = time; }
	void setUpdateTime(quint64 time) { _updateTime = time; }
	void setFileSize(quint64 size);
	void setStatus(ModelItemStatus status) { _status = status; }
	void setDownloadOffset(quint64 offset);
	void setFileExists(bool exists);

	// The name shortened to width pixels in metrics: head, "...", the last 5 characters.
	QString nameText(int width, const QFontMetrics &metrics);
	// Takes the members of a record whose "key" is this item's; anything else changes nothing.
	void fromJson(const QJsonObject &record);

	// "<whole>.<tenth> <unit>" with B, KB, MB or GB, the tenth truncated.
	static QString formatSizeTextEx(quint64 bytes);
	// The colour or grey icon of a file name's type.
	static QPixmap *iconFor(const QString &name, bool gray);

private:
	const QString _key;
	QString _name;
	QString _nameText;
	qint32 _nameWidth = 0;
	QFontMetrics _nameFontMetrics;
	quint64 _createTime = 0;
	quint64 _updateTime = 0;
	quint64 _fileSize = 0;
	ModelItemStatus _status = ModelItemStatusAdded;
	quint64 _downloadOffset = 0;
	bool _fileExists = true;
	QPixmap *_icon = nullptr;
	QString _fileSizeText;
	float _downloadPercent = 0.f;
	QString _downloadOffsetText;
	QString _downloadSpeedText;
};

class DownloadFileModel : public QAbstractItemModel {
	Q_OBJECT

public:
	DownloadFileModel(ModelItemRoot *root, QObject *parent = nullptr);

	ModelItemRoot *root() const { return _root; }
	void insertItem(ModelItemFile *item);
	QModelIndex index(ModelItemBase *item) const;

	QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
	QModelIndex parent(const QModelIndex &index) const override;
	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	int columnCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
	Qt::ItemFlags flags(const QModelIndex &index) const override;
	bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
	bool removeRows(int position, int rows, const QModelIndex &parent = QModelIndex()) override;

	// Local midnight at the start of the day of a time in milliseconds since the epoch.
	static quint64 dayStart(quint64 msecs);

private:
	ModelItemBase *itemOf(const QModelIndex &index) const;

	ModelItemRoot *_root = nullptr;
};
