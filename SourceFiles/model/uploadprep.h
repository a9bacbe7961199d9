#pragma once

// Upload preparation off the GUI thread: a picture is read once through the image reader, scaled
// once to its sent size and its thumbnail, encoded once as JPEG and written to the cache folder;
// a video's or a picture document's thumbnail is encoded and written the same way; a forwarded
// picture keeps its own bytes. The results come back on the GUI thread through a callback.

#include "storage/taskqueue.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace UploadPrep {

// Pictures from the file route above this size are not read.
constexpr qint64 kPictureFileLimit = 268435456; // 256 MiB
// Files from the dialogs and the document route: at most one byte below 1501 MiB.
constexpr qint64 kFileLimit = 1573912576;
// Dragged files: below 1500 MiB.
constexpr qint64 kDragFileLimit = 1572864000;
// Documents of at most this size are tried as pictures.
constexpr qint64 kPictureDocumentLimit = 11534335;
constexpr int kThumbSide = 640;
constexpr int kFullSide = 1280;

// The thumbnail's size: the picture fitted into 640 x 640 when a side exceeds 640.
QSize thumbSize(const QSize &picture);
// The sent size: halved when a side exceeds 1280 and the picture holds more than four times
// 1280 x 1280 pixels (integer division), else unchanged.
QSize fullSize(const QSize &picture);
QImage scaledTo(const QImage &image, const QSize &size);

struct CachedFile {
	QString path;
	QString name;
	qint64 size = 0;
	bool ok() const { return !path.isEmpty(); }
};

// The outcome of preparing a picture or a thumbnail.
struct PreparedPicture {
	bool read = false; // the source could be read as a still picture
	bool animated = false;
	CachedFile full; // empty for a thumbnail alone
	CachedFile thumb;
	QSize thumbSize;
};

// Writes bytes to a new file of the cache folder named by the MD5 of the signed-in user, the time
// and the index; a short write leaves no file and an empty result.
CachedFile writeCacheFile(const QByteArray &bytes, int index);

// What a preparation starts from.
struct PictureSource {
	QString path; // read from this file, or
	QImage image; // scaled here, or
	QImage full; // encoded as they are (already scaled by the caller), or
	QByteArray bytes; // sent as they are (a forward: the picture as it came, nothing decoded whole)
	QImage thumb; // made here from the picture when null (with bytes)
	bool thumbOnly = false; // only the thumbnail is written (documents and videos)
};

class PicturePrepareTask : public Task {
public:
	using Callback = std::function<void(PreparedPicture result)>;
	PicturePrepareTask(PictureSource source, Callback callback);

	void process() override;
	void finish() override;

private:
	void prepareBytes();

	PictureSource _source;
	PreparedPicture _result;
	Callback _callback;
};

} // namespace UploadPrep
