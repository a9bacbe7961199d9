/*
 * Remembers where files lie on disk and keeps a cache of cloud images. Locations are serialized
 * into the info database; images go to encrypted framed files, while the map holds each one's file
 * key and size. A cached image is loaded by a task: process() reads, verifies and decodes the
 * file, and finish() hands the result to the receiver or, when the read failed, drops the map
 * entry.
 */
#include "filelocation.h"

#include "imagereader.h"
#include "localdb.h"
#include "localstorage_p.h"

#include "core/logs.h"

#include <QBuffer>
#include <QFileInfo>

namespace Local {

namespace {

const QString kLocationPrefix = QStringLiteral("localfilekey::");

bool isOfficeDocument(const QString &path) {
	static const QStringList extensions = { "doc", "docx", "xls", "xlsx", "ppt", "pptx" };
	const int dot = path.lastIndexOf('.');
	return dot >= 0 && extensions.contains(path.mid(dot + 1));
}

// Computes the size on disk instead of measuring it; text counts two bytes per character. Key
// parts of 10 and 6 characters with 1000 bytes of data give 20 + 20 + 12 + 1000 = 1052, rounded up
// to a multiple of 16 as 1056, plus 44 makes 1100.
quint32 cloudImageFileSize(const CloudFileKey &key, const StorageImageSaved &image) {
	const quint32 content = 20 + 2 * quint32(key.first.size()) + 2 * quint32(key.second.size()) + quint32(image.data.size());
	return 44 + ((content + 15) & ~15U);
}

} // namespace

FileLocation::FileLocation(quint32 type, const QString &path)
: type(type)
, path(path) {
	const QFileInfo info(path);
	// The size is kept in a qint32, which cannot hold 2^31 or more.
	if (path.isEmpty() || !info.exists() || info.size() >= (qint64(1) << 31)) {
		this->path.clear();
		return;
	}
	modified = info.lastModified();
	size = qint32(info.size());
}

bool FileLocation::check() const {
	if (path.isEmpty()) {
		return false;
	}
	const QFileInfo info(path);
	if (!info.exists() || info.size() >= (qint64(1) << 31)) {
		return false;
	}
	return info.lastModified() == modified && info.size() == size;
}

void writeFileLocation(const QString &key, const FileLocation &location) {
	if (location.path.isEmpty()) {
		return;
	}
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	QDataStream stream(&buffer);
	// Reader and writer must set the same stream version, or the stored date and text could be
	// read differently.
	stream.setVersion(QDataStream::Qt_5_6);
	// The type is written with 64 bits and must be read with 64; readFileLocation() narrows it
	// afterwards. The order of the fields is the stored format.
	stream << quint64(location.type) << location.path << location.modified << qint32(location.size);
	DB::putInfoValue(kLocationPrefix + key, bytes);
}

FileLocation readFileLocation(const QString &key, bool check) {
	const QByteArray bytes = DB::getInfoValue(kLocationPrefix + key, false).toByteArray();
	if (bytes.isEmpty()) {
		return FileLocation();
	}
	QDataStream stream(bytes);
	stream.setVersion(QDataStream::Qt_5_6);
	quint64 type = 0;
	FileLocation result;
	stream >> type >> result.path >> result.modified >> result.size;
	result.type = quint32(type);
	// A truncated record gives an empty location, not a half-filled one.
	if (stream.status() != QDataStream::Ok) {
		return FileLocation();
	}
	if (check) {
		const QFileInfo info(result.path);
		const bool stale = !info.exists()
			|| (!isOfficeDocument(result.path) && (info.lastModified() != result.modified || info.size() != result.size));
		if (stale) {
			DB::deleteInfoValue(kLocationPrefix + key);
			return FileLocation();
		}
	}
	return result;
}

void writeCloudImage(const CloudFileKey &key, const StorageImageSaved &image, bool overwrite) {
	if (!internal::storageReady(UserFolder)) {
		return;
	}
	auto &m = internal::map();
	const qint32 size = qint32(cloudImageFileSize(key, image));
	auto i = m.cloudImages.find(key);
	if (i == m.cloudImages.end()) {
		const LocalFileKey fileKey = newFileKey(UserFolder);
		// Zero means no key could be given, so no entry is made.
		if (!fileKey) {
			return;
		}
		// The entry exists before its file is written. If the write fails, the next load finds no
		// readable file and clearInMap() drops the entry.
		i = m.cloudImages.insert(key, StoredFileEntry{ fileKey, size });
		m.cloudImagesSize += size;
		m.mapChanged = true;
		_writeMap(MapWriteDelayed);
	} else if (!overwrite) {
		return;
	}
	PEXI_LOG(LogLevelInfo, 0, QString(), QString("write cloud image %1, %2 type %3 length %4")
		.arg(key.first, key.second).arg(image.type).arg(image.data.size()));

	EncryptedDescriptor data(streamedSize(key.first) + streamedSize(key.second) + 4 + streamedSize(image.data));
	data.stream << key.first << key.second << quint32(image.type) << image.data;
	FramedFileWriter file(i->key, UserFolder);
	file.writeEncryptedRecord(data, m.storageKey);
	file.finish();
	// An overwritten image may differ in size, so the total moves by the difference: from 1100 to
	// 1500 adds 400. A new entry already has the right size.
	if (i->size != size) {
		m.cloudImagesSize += size - i->size;
		i->size = size;
	}
}

bool hasCloudImage(const CloudFileKey &key) {
	return internal::map().cloudImages.contains(key);
}

TaskId startCloudImageLoad(const CloudFileKey &key, CloudImageReceiver *loader) {
	const auto i = internal::map().cloudImages.constFind(key);
	if (i == internal::map().cloudImages.cend() || !loader || !localTaskQueue()) {
		return nullptr;
	}
	return localTaskQueue()->addTask(new CloudImageLoadTask(i->key, key, loader));
}

void cancelCloudImageLoad(TaskId id) {
	if (localTaskQueue()) {
		localTaskQueue()->cancelTask(id);
	}
}

BaseCachedLoadTask::BaseCachedLoadTask(LocalFileKey fileKey, const CloudFileKey &key, bool decodeImage, CloudImageReceiver *loader)
: _fileKey(fileKey)
, _key(key)
, _decodeImage(decodeImage)
, _loader(loader) {
}

void BaseCachedLoadTask::process() {
	FileReadDescriptor file;
	if (!readEncryptedFramedFile(file, _fileKey, UserFolder, internal::map().storageKey)) {
		return;
	}
	QString first, second;
	quint32 type = 0;
	QByteArray data;
	readFromStream(file.stream, first, second, type, data);
	// The file carries its own key, so a file that belongs to another image is treated as not
	// found.
	if (file.stream.status() != QDataStream::Ok || first != _key.first || second != _key.second) {
		return;
	}
	// Set before decoding: bytes that are no readable picture still reach the receiver, with a
	// null pixmap and an empty format.
	_found = true;
	_result = StorageImageSaved(type, data);
	if (_decodeImage) {
		QByteArray format;
		_image = Images::read(data, &format);
		if (!_image.isNull()) {
			_format = format;
		}
	}
}

void BaseCachedLoadTask::finish() {
	if (!_found) {
		// Done before the receiver is told, so a receiver that asks again at once does not meet
		// the failed entry.
		clearInMap();
		if (_loader) {
			_loader->localLoaded(StorageImageSaved(), QByteArray(), QPixmap());
		}
		return;
	}
	QPixmap pixmap;
	if (!_image.isNull()) {
		pixmap = QPixmap::fromImage(_image, Qt::ColorOnly);
	}
	if (_loader) {
		_loader->localLoaded(_result, pixmap.isNull() ? QByteArray() : _format, pixmap);
	}
}

CloudImageLoadTask::CloudImageLoadTask(LocalFileKey fileKey, const CloudFileKey &key, CloudImageReceiver *loader)
: BaseCachedLoadTask(fileKey, key, true, loader) {
}

void CloudImageLoadTask::readFromStream(QDataStream &stream, QString &first, QString &second, quint32 &type, QByteArray &data) {
	// The order must match what writeCloudImage() writes.
	stream >> first >> second >> type >> data;
	PEXI_LOG(LogLevelInfo, 0, QString(), QString("cloud image read from local: %1, %2, type %3, len %4")
		.arg(first, second).arg(type).arg(data.size()));
}

void CloudImageLoadTask::clearInMap() {
	auto &m = internal::map();
	const auto i = m.cloudImages.find(_key);
	// The entry may have been replaced since the task was queued; only the one that still points
	// to the file read here is removed.
	if (i != m.cloudImages.end() && i->key == _fileKey) {
		removeKeyFiles(i->key, UserFolder);
		m.cloudImagesSize -= i->size;
		m.cloudImages.erase(i);
	}
}

} // namespace Local
