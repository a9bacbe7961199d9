/*
 * Turns a picture, given as raw bytes, a file path or decoded images, into files of the cache
 * folder, ready to be sent. The task's process() hands a source with bytes to prepareBytes() and
 * otherwise scales and encodes what it reads or was given; both fill _result, which finish()
 * passes to the callback. Failure is not signalled apart: an early return leaves the read flag
 * false, so the callback still gets a result and must look at its flags and at whether each file
 * is there.
 */
#include "model/uploadprep.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "core/types.h"
#include "storage/filecachetask.h"
#include "storage/imagereader.h"
#include "storage/localfs.h"
#include "storage/localstorage.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

namespace UploadPrep {

QSize thumbSize(const QSize &picture) {
	// A side of exactly 640 passes unchanged; 1280 x 960 becomes 640 x 480.
	if (picture.width() > kThumbSide || picture.height() > kThumbSide) {
		return picture.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio);
	}
	return picture;
}

QSize fullSize(const QSize &picture) {
	const qint64 w = picture.width(), h = picture.height();
	if (w > kFullSide || h > kFullSide) {
		// The quotient is whole, so halving begins at 5: 4000 x 2000 gives 8000000 / 1638400 = 4
		// and stays, 4000 x 3000 gives 7 and becomes 2000 x 1500. The product is 64-bit, so large
		// sides do not overflow it.
		const auto divisor = ((w * h) / (qint64(kFullSide) * kFullSide) > 4) ? 2 : 1;
		return QSize(int(w / divisor), int(h / divisor));
	}
	return picture;
}

QImage scaledTo(const QImage &image, const QSize &size) {
	if (image.size() == size) {
		return image;
	}
	return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

namespace {

QString cacheFolder() {
	const auto user = Local::userBasePath();
	return QDir(user.isEmpty() ? cWorkingDir() + QStringLiteral("cache/") : user).absolutePath() + '/';
}

QByteArray encodeJpeg(const QImage &image) {
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "JPG");
	return bytes;
}

} // namespace

CachedFile writeCacheFile(const QByteArray &bytes, int index) {
	const auto folder = cacheFolder();
	// The index keeps the names of a picture (0) and its thumbnail (1) apart when both are written
	// in the same millisecond.
	const auto stamp = QString::number(QDateTime::currentMSecsSinceEpoch()) + QString::number(index);
	const auto base = textMd5Hex(QStringLiteral("%1_%2").arg(Xmpp::self(), stamp));
	const auto name = Local::writeUniqueFile(folder, base, bytes);
	CachedFile result;
	if (name.isEmpty()) {
		return result;
	}
	const auto size = QFileInfo(folder + name).size();
	if (size != bytes.size()) {
		// A short write (a full disk) would upload a truncated file.
		PEXI_LOG_ERROR(QStringLiteral("cache file %1 written with %2 of %3 bytes").arg(name).arg(size).arg(bytes.size()));
		QFile::remove(folder + name);
		return result;
	}
	result.path = folder + name;
	result.name = name;
	result.size = size;
	return result;
}

PicturePrepareTask::PicturePrepareTask(PictureSource source, Callback callback)
: _source(std::move(source))
, _callback(std::move(callback)) {
}

void PicturePrepareTask::process() {
	if (!_source.bytes.isEmpty()) {
		prepareBytes();
		return;
	}
	QImage full = _source.full, thumb = _source.thumb;
	auto image = _source.image;
	if (!_source.path.isEmpty()) {
		const QFileInfo info(_source.path);
		if (info.isDir() || info.size() > kPictureFileLimit) {
			return;
		}
		bool animated = false;
		image = Images::readFile(_source.path, nullptr, true, &animated);
		if (animated) {
			_result.animated = true;
			return;
		}
	}
	if (!image.isNull()) {
		// A decoded image takes precedence over a thumbnail or full picture that the caller
		// supplied.
		thumb = scaledTo(image, thumbSize(image.size()));
		if (!_source.thumbOnly) {
			full = scaledTo(image, fullSize(image.size()));
		}
	}
	if (thumb.isNull() || (!_source.thumbOnly && full.isNull())) {
		return;
	}
	// Set before anything is written: it tells that the picture was readable, while ok() of each
	// file tells whether the write succeeded.
	_result.read = true;
	_result.thumbSize = thumb.size();
	if (!_source.thumbOnly) {
		_result.full = writeCacheFile(encodeJpeg(full), 0);
	}
	_result.thumb = writeCacheFile(encodeJpeg(thumb), 1);
}

void PicturePrepareTask::prepareBytes() {
	// Bytes the reader refuses are no picture to send.
	if (!Images::decodedSize(_source.bytes).isValid()) {
		return;
	}
	auto thumb = _source.thumb.isNull()
		? Images::readScaled(_source.bytes, QSize(kThumbSide, kThumbSide), Qt::KeepAspectRatio)
		: _source.thumb;
	if (thumb.isNull()) {
		return;
	}
	if (thumb.hasAlphaChannel()) {
		// A JPEG has no transparency: flattened onto white, as a picture read from a file is.
		QImage opaque(thumb.size(), QImage::Format_RGB32);
		opaque.fill(Qt::white);
		QPainter p(&opaque);
		p.drawImage(0, 0, thumb);
		p.end();
		thumb = opaque;
	}
	_result.read = true;
	_result.thumbSize = thumb.size();
	// The bytes go out unchanged, so the picture is not compressed a second time; just the
	// thumbnail is encoded.
	_result.full = writeCacheFile(_source.bytes, 0);
	_result.thumb = writeCacheFile(encodeJpeg(thumb), 1);
}

void PicturePrepareTask::finish() {
	if (_callback) {
		_callback(_result);
	}
}

} // namespace UploadPrep
