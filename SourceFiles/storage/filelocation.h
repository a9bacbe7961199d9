#pragma once

#include "framedfile.h"
#include "localstorage.h"
#include "taskqueue.h"

#include <QDateTime>
#include <QImage>
#include <QPixmap>

namespace Local {

// Where a downloaded or uploaded file lies on disk.
struct FileLocation {
	FileLocation() = default;
	// Takes the file's modification time and size; a missing file, or one of 2^31 bytes or more,
	// gives an empty location.
	FileLocation(quint32 type, const QString &path);

	bool isEmpty() const { return path.isEmpty(); }
	// The recorded file is still there, under 2^31 bytes, with the recorded time and size.
	bool check() const;

	quint32 type = 0;
	QString path;
	QDateTime modified;
	qint32 size = 0;
};

// Kept in the info database under "localfilekey::" + key; an empty path is not stored.
void writeFileLocation(const QString &key, const FileLocation &location);
// With check, a location whose file is gone or changed is dropped (office documents are only
// checked for existence) and the empty location returned.
FileLocation readFileLocation(const QString &key, bool check = false);

constexpr quint32 kStorageUnknownType = 0xAA963B05;

struct StorageImageSaved {
	StorageImageSaved() = default;
	StorageImageSaved(quint32 type, const QByteArray &data) : type(type), data(data) {}

	quint32 type = kStorageUnknownType;
	QByteArray data;
};

// Receives a cached cloud image read back in the background (the cloud file downloader).
class CloudImageReceiver {
public:
	virtual void localLoaded(const StorageImageSaved &image, const QByteArray &format, const QPixmap &pixmap) = 0;

protected:
	~CloudImageReceiver() = default;
};

void writeCloudImage(const CloudFileKey &key, const StorageImageSaved &image, bool overwrite = true);
// Queues the read of a cached image on the local task queue; 0 when none is cached for the key.
// The receiver must cancel the load before it goes away.
TaskId startCloudImageLoad(const CloudFileKey &key, CloudImageReceiver *loader);
void cancelCloudImageLoad(TaskId id);
bool hasCloudImage(const CloudFileKey &key);

// Reads one cached file on the worker thread and hands it over on the GUI thread.
class BaseCachedLoadTask : public Task {
public:
	BaseCachedLoadTask(LocalFileKey fileKey, const CloudFileKey &key, bool decodeImage, CloudImageReceiver *loader);

	void process() override;
	void finish() override;

protected:
	virtual void readFromStream(QDataStream &stream, QString &first, QString &second, quint32 &type, QByteArray &data) = 0;
	virtual void clearInMap() = 0;

	LocalFileKey _fileKey = 0;
	CloudFileKey _key;

private:
	bool _decodeImage = false;
	CloudImageReceiver *_loader = nullptr;
	bool _found = false;
	StorageImageSaved _result;
	QByteArray _format;
	// Decoded on the worker thread; made a pixmap on the GUI thread, where pixmaps may live.
	QImage _image;
};

class CloudImageLoadTask : public BaseCachedLoadTask {
public:
	CloudImageLoadTask(LocalFileKey fileKey, const CloudFileKey &key, CloudImageReceiver *loader);

protected:
	void readFromStream(QDataStream &stream, QString &first, QString &second, quint32 &type, QByteArray &data) override;
	void clearInMap() override;
};

} // namespace Local
