#include "model/photofiles.h"

#include "model/images.h"
#include "model/structs.h"
#include "model/uploadprep.h"
#include "core/logs.h"
#include "storage/filelocation.h"
#include "storage/imagereader.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>

namespace PhotoFiles {
namespace {

bool isJpeg(const QByteArray &bytes) {
	return bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3));
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
	QSaveFile file(path);
	return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool writeJpeg(const QString &path, const QImage &image) {
	QSaveFile file(path);
	if (!file.open(QIODevice::WriteOnly)) {
		return false;
	}
	QImageWriter writer(&file, "JPG");
	return writer.write(image) && file.commit();
}

} // namespace

QByteArray undecodedBytes(const Image *image) {
	return (image && image->forgotten()) ? image->savedData() : QByteArray();
}

void wholePicture(const Image *image, const QObject *context, std::function<void(QImage whole)> done) {
	if (!image || image->isNull() || !image->isLoaded()) {
		done(QImage());
		return;
	}
	const auto bytes = undecodedBytes(image);
	if (!bytes.isEmpty()) {
		Images::readLater(context, bytes, QSize(), Qt::KeepAspectRatio, false,
			[done = std::move(done)](QImage whole, QByteArray) { done(std::move(whole)); });
		return;
	}
	// Decoded already (a picture of the program's own, or one read from a file): no decode here.
	// Nothing decoded is no picture: the blank stand-in is not the photo.
	done((image->forgotten() || image->dataWidth() <= 0) ? QImage()
		: image->pixmapNoCache(0, 0, ImageOptions()).toImage());
}

void saveJpeg(const QImage &whole, const QString &path, const QObject *context, std::function<void(bool ok)> done) {
	if (whole.isNull() || path.isEmpty()) {
		done(false);
		return;
	}
	// Encoded on a pool thread: a whole picture may be tens of thousands of pixels a side.
	QPointer<const QObject> guard(context);
	QThreadPool::globalInstance()->start([guard, whole, path, done = std::move(done)]() mutable {
		const auto ok = writeJpeg(path, whole);
		QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, ok, done = std::move(done)] {
			if (guard) {
				done(ok);
			}
		}, Qt::QueuedConnection);
	});
}

bool savedAsItsBytes(const Image *image) {
	if (!image || image->isNull() || !image->isLoaded()) {
		return false;
	}
	// Only a picture the reader takes: bytes it refuses are no photo to save.
	const auto bytes = image->savedData();
	return isJpeg(bytes) && Images::decodedSize(bytes).isValid();
}

void saveJpeg(const Image *image, const QString &path, const QObject *context, std::function<void(bool ok)> done) {
	if (path.isEmpty()) {
		done(false);
	} else if (savedAsItsBytes(image)) {
		const auto ok = writeBytes(path, image->savedData());
		if (!ok) {
			PEXI_LOG_WARN(QStringLiteral("photo not written to %1").arg(path));
		}
		done(ok);
	} else {
		QPointer<const QObject> guard(context);
		wholePicture(image, context, [guard, path, done = std::move(done)](QImage whole) mutable {
			if (guard) {
				saveJpeg(whole, path, guard.data(), std::move(done));
			}
		});
	}
}

QByteArray sendableBytes(const PhotoData *photo) {
	if (!photo) {
		return QByteArray();
	}
	const auto full = photo->full.v();
	if (full && !full->isNull() && full->isLoaded() && !full->savedData().isEmpty()) {
		return full->savedData();
	}
	const auto path = Local::readFileLocation(photo->id, true).path;
	QFile file(path);
	if (path.isEmpty() || file.size() > UploadPrep::kPictureFileLimit || !file.open(QIODevice::ReadOnly)) {
		return QByteArray();
	}
	return file.readAll();
}

void copyToClipboard(const Image *image, const QObject *context) {
	wholePicture(image, context, [](QImage whole) {
		// The picture at its own depth: a one-bit picture stays an eighth of a byte a pixel.
		if (!whole.isNull()) {
			QGuiApplication::clipboard()->setImage(whole);
		}
	});
}

} // namespace PhotoFiles
