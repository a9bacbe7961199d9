#include "downloadfile/downloadfilemodel.h"

#include "resource.h"

#include <QDateTime>
#include <QDebug>
#include <QFont>
#include <QJsonValue>

#include <cmath>

namespace {

quint64 readCount(const QJsonValue &value) {
	double number = 0;
	if (value.isDouble()) {
		number = value.toDouble();
	} else if (value.isString()) {
		auto ok = false;
		number = value.toString().toDouble(&ok);
		if (!ok) {
			number = 0;
		}
	}
	if (!std::isfinite(number) || number <= 0) {
		return 0;
	}
	return quint64(std::llround(number));
}

} // namespace

ModelItemBase::~ModelItemBase() {
	qDebug() << "~ModelItemBase";
}

int ModelItemBase::compareTo(ModelItemBase *other) const {
	const auto mine = timeToCompare();
	const auto theirs = other->timeToCompare();
	if (mine > theirs) {
		return -1;
	}
	return (mine < theirs) ? 1 : 0;
}

int ModelItemBase::append(ModelItemBase *item) {
	item->setParent(this);
	auto row = 0;
	while (row < _children.size() && item->compareTo(_children.at(row)) != -1) {
		++row;
	}
	_children.insert(row, item);
	return row;
}

int ModelItemBase::prepend(ModelItemBase *item) {
	item->setParent(this);
	_children.prepend(item);
	return 0;
}

bool ModelItemBase::removechild(int index, int count) {
	if (index < 0 || index >= _children.size() || count <= 0) {
		return false;
	}
	const auto end = std::min(index + count, int(_children.size()));
	const auto removed = _children.mid(index, end - index);
	_children.erase(_children.begin() + index, _children.begin() + end);
	for (const auto child : removed) {
		child->setParent(nullptr);
		child->deleteLater();
	}
	return true;
}

int ModelItemBase::childIndex(ModelItemBase *item) const {
	return _children.indexOf(item);
}

bool ModelItemBase::isLastChild(ModelItemBase *item) const {
	return !_children.isEmpty() && _children.last() == item;
}

ModelItemFile::ModelItemFile(const QString &key) : _key(key), _nameFontMetrics(QFont()) {
}

QPixmap *ModelItemFile::iconFor(const QString &name, bool gray) {
	const auto resource = Resource::ShareInstance();
	const auto ends = [&](std::initializer_list<const char*> endings) {
		for (const auto ending : endings) {
			if (name.endsWith(QLatin1String(ending))) {
				return true;
			}
		}
		return false;
	};
	if (ends({ ".ppt", ".pptx" })) {
		return gray ? resource->pptGrayIcon() : resource->pptIcon();
	} else if (ends({ ".doc", ".docx" })) {
		return gray ? resource->docGrayIcon() : resource->docIcon();
	} else if (ends({ ".xls", ".xlsx" })) {
		return gray ? resource->xlsGrayIcon() : resource->xlsIcon();
	} else if (ends({ ".pdf" })) {
		return gray ? resource->pdfGrayIcon() : resource->pdfIcon();
	} else if (ends({ ".rar", ".zip", ".7z", ".tar", ".tar.gz", ".xz" })) {
		return gray ? resource->rarGrayIcon() : resource->rarIcon();
	} else if (ends({ ".mp3", ".wav" })) {
		return gray ? resource->audioGrayIcon() : resource->audioIcon();
	} else if (ends({ ".img", ".png", ".gif", ".jpg" })) {
		return gray ? resource->imgGrayIcon() : resource->imgIcon();
	} else if (ends({ ".mp4" })) {
		return gray ? resource->videoGrayIcon() : resource->videoIcon();
	} else if (ends({ ".txt", ".log" })) {
		return gray ? resource->txtGrayIcon() : resource->txtIcon();
	}
	return gray ? resource->otherGrayIcon() : resource->otherIcon();
}

QString ModelItemFile::formatSizeTextEx(quint64 bytes) {
	static const QStringList units = { QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"),
		QStringLiteral("GB") };
	auto unit = 0;
	auto tenths = bytes * 10;
	for (const auto shift : { 10, 20, 30 }) {
		if (tenths <= 10239) {
			break;
		}
		tenths = (bytes * 10) >> shift;
		++unit;
	}
	return QStringLiteral("%1.%2 %3").arg(tenths / 10).arg(tenths % 10).arg(units.at(unit));
}

void ModelItemFile::setName(const QString &name) {
	if (name == _name) {
		return;
	}
	_name = name;
	_nameText.clear();
	_icon = iconFor(name, false);
}

void ModelItemFile::setFileSize(quint64 size) {
	if (size == _fileSize) {
		return;
	}
	_fileSize = size;
	_fileSizeText = formatSizeTextEx(size);
}

void ModelItemFile::setDownloadOffset(quint64 offset) {
	if (offset == _downloadOffset) {
		_downloadSpeedText = QStringLiteral("0 kb");
		return;
	}
	if (offset < _downloadOffset) {
		// A new transfer started from the first byte again.
		_downloadSpeedText = QStringLiteral("0 kb");
	} else if (_downloadOffset != 0) {
		_downloadSpeedText = formatSizeTextEx(offset - _downloadOffset);
	}
	_downloadOffset = offset;
	if (_fileSize != 0) {
		const auto permille = std::min<quint64>(offset * 1000 / _fileSize, 1000);
		_downloadPercent = float(permille) * 0.1f;
		_downloadOffsetText = QStringLiteral("%1 %").arg(QString::number(double(_downloadPercent), 'g', 6));
	}
}

void ModelItemFile::setFileExists(bool exists) {
	if (exists == _fileExists) {
		return;
	}
	_fileExists = exists;
	if (!exists && _status == ModelItemStatusReady) {
		_icon = iconFor(_name, true);
	}
}

QString ModelItemFile::nameText(int width, const QFontMetrics &metrics) {
	if (_name.size() <= 4) {
		return _name;
	}
	if (!_nameText.isEmpty() && width == _nameWidth && metrics == _nameFontMetrics) {
		return _nameText;
	}
	_nameWidth = width;
	_nameFontMetrics = metrics;
	if (metrics.horizontalAdvance(_name) <= width) {
		_nameText = _name;
		return _nameText;
	}
	const auto probe = _name.right(5) + QStringLiteral("...") + _name.left(_name.size() - 5);
	auto lo = 0;
	auto hi = int(probe.size()) - 1;
	auto fit = 0;
	while (true) {
		const auto mid = (lo + hi) / 2;
		const auto w = metrics.horizontalAdvance(probe.left(mid));
		if (w < width) {
			lo = mid + 1;
			if (lo > hi) {
				fit = mid;
				break;
			}
		} else if (w == width) {
			fit = mid;
			break;
		} else {
			hi = mid - 1;
			if (hi < lo) {
				fit = mid - 1;
				break;
			}
		}
	}
	const auto head = std::max(0, fit - 8);
	_nameText = _name.left(head) + QStringLiteral("...") + _name.right(5);
	return _nameText;
}

void ModelItemFile::fromJson(const QJsonObject &record) {
	if (record.value(QLatin1String("key")).toString() != _key || !record.value(QLatin1String("key")).isString()) {
		return;
	}
	const auto has = [&](const char *name) { return record.contains(QLatin1String(name)); };
	const auto value = [&](const char *name) { return record.value(QLatin1String(name)); };
	if (has("name")) {
		setName(value("name").toString());
	}
	if (has("createTime")) {
		setCreateTime(readCount(value("createTime")));
	}
	if (has("updateTime")) {
		setUpdateTime(readCount(value("updateTime")));
	}
	if (has("fileSize")) {
		setFileSize(readCount(value("fileSize")));
	}
	if (has("status")) {
		setStatus(ModelItemStatus(value("status").isDouble() ? value("status").toInt() : 0));
	}
	if (has("downloadOffset")) {
		setDownloadOffset(readCount(value("downloadOffset")));
	}
	if (has("fileExists")) {
		setFileExists(value("fileExists").isBool() && value("fileExists").toBool());
	}
}

DownloadFileModel::DownloadFileModel(ModelItemRoot *root, QObject *parent) : QAbstractItemModel(parent), _root(root) {
}

quint64 DownloadFileModel::dayStart(quint64 msecs) {
	const auto date = QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::LocalTime).date();
	return quint64(QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
}

void DownloadFileModel::insertItem(ModelItemFile *item) {
	if (!item || !_root) {
		return;
	}
	const auto start = dayStart(item->createTime());
	const auto &groups = _root->childrenItem();
	ModelItemBase *group = nullptr;
	auto lo = 0;
	auto hi = int(groups.size()) - 1;
	while (lo <= hi) {
		const auto mid = (lo + hi) / 2;
		const auto time = groups.at(mid)->timeToCompare();
		if (time == start) {
			group = groups.at(mid);
			break;
		} else if (time > start) {
			lo = mid + 1;
		} else {
			hi = mid - 1;
		}
	}
	if (!group) {
		group = new ModelItemDate(start);
		const auto row = _root->append(group);
		insertRows(row, 1, QModelIndex());
	}
	const auto row = group->append(item);
	insertRows(row, 1, index(group));
}

QModelIndex DownloadFileModel::index(ModelItemBase *item) const {
	if (!item || item == _root) {
		return QModelIndex();
	}
	auto parent = qobject_cast<ModelItemBase*>(item->parent());
	for (auto up = parent; up != _root; up = qobject_cast<ModelItemBase*>(up->parent())) {
		if (!up) {
			return QModelIndex();
		}
	}
	return createIndex(parent->childIndex(item), 0, item);
}

ModelItemBase *DownloadFileModel::itemOf(const QModelIndex &index) const {
	return index.isValid() ? static_cast<ModelItemBase*>(index.internalPointer()) : _root;
}

QModelIndex DownloadFileModel::index(int row, int column, const QModelIndex &parent) const {
	const auto item = itemOf(parent);
	if (!item || row < 0 || row >= item->childrenItem().size()) {
		return QModelIndex();
	}
	return createIndex(row, column, item->childrenItem().at(row));
}

QModelIndex DownloadFileModel::parent(const QModelIndex &index) const {
	if (!index.isValid()) {
		return QModelIndex();
	}
	const auto item = static_cast<ModelItemBase*>(index.internalPointer());
	if (item->itemType() != ModelItemTypeFile) {
		return QModelIndex();
	}
	const auto group = qobject_cast<ModelItemBase*>(item->parent());
	if (!group || !_root) {
		return QModelIndex();
	}
	return createIndex(_root->childIndex(group), 0, group);
}

int DownloadFileModel::rowCount(const QModelIndex &parent) const {
	const auto item = itemOf(parent);
	return item ? item->childrenItem().size() : 0;
}

int DownloadFileModel::columnCount(const QModelIndex &parent) const {
	return 1;
}

QVariant DownloadFileModel::data(const QModelIndex &index, int role) const {
	return QVariant();
}

Qt::ItemFlags DownloadFileModel::flags(const QModelIndex &index) const {
	return Qt::ItemIsEnabled;
}

bool DownloadFileModel::insertRows(int row, int count, const QModelIndex &parent) {
	// The rows are in place already; the views learn about them here.
	beginInsertRows(parent, row, row + count - 1);
	endInsertRows();
	return true;
}

bool DownloadFileModel::removeRows(int position, int rows, const QModelIndex &parent) {
	const auto item = itemOf(parent);
	if (!item) {
		return false;
	}
	beginRemoveRows(parent, position, position + rows - 1);
	item->removechild(position, rows);
	endRemoveRows();
	return true;
}
