#pragma once

// The one reader of encoded pictures: cached cloud pictures, chat backgrounds, files the user
// picks and downloaded images all pass through it. It checks what the bytes declare before
// decoding anything (a picture larger than the limit is refused without being decoded, an icon
// by the pictures it holds, a JPEG also by the work of its scans), decodes once, turns JPEG
// pictures upright by their EXIF orientation and, when asked, flattens transparency onto white.
// It reads PNG, JPEG, BMP, GIF, WebP, TIFF, TGA, WBMP, the portable and X bitmaps and icons;
// drawings (SVG) and MNG animations, whose size is not known before they decode, are refused.
// Uses only local objects: callable on any thread.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QObject;

namespace Images {

// The largest picture decoded, as width x height in pixels of the picture its decoder makes (not
// the size a header or a reader tells); 128 Mi pixels by default (a 16000 x 16000 picture is
// refused). A decoder of more than four bytes a pixel (16 bits a channel) is held to the bytes of
// the limit at four. Any thread.
constexpr qint64 kDefaultMaxPixels = 128LL * 1024 * 1024;
qint64 maxPixels();
void setMaxPixels(qint64 pixels);
// The most a JPEG's scans may pass over in decoding, in blocks of 8 x 8 samples summed over its
// scans: as many passes as this over a picture of maxPixels(). A progressive picture is decoded one
// scan at a time, each over all of its blocks; the usual files have up to ten scans, and at this
// bound the scans of the largest picture decode in about half a second.
constexpr int kScanPasses = 16;
qint64 maxScanBlocks();

// Decodes one picture (the first frame of an animation); a null image when the bytes are no
// picture, are damaged, declare more than maxPixels() or scans past maxScanBlocks().
// format: in, a format hint (empty: detect); out, the detected format, written only on success.
// opaque: a picture with transparency, other than a JPEG, is flattened onto white.
// animated: set before decoding: the format animates and holds more than one frame.
QImage read(const QByteArray &data, QByteArray *format = nullptr, bool opaque = false, bool *animated = nullptr);
// The same, decoded to the size it is shown at: a picture larger than box is scaled down to fit
// it (mode Qt::KeepAspectRatio) or to cover it (Qt::KeepAspectRatioByExpanding). A JPEG decodes
// fewer pixels (QImageReader::setScaledSize); the other formats decode only whole pictures, within
// the limit, and are stepped down a band of rows at a time, so that no whole picture of four bytes
// a pixel is made besides what their decoder allocates. Only the shown size is kept. Large decodes
// (over 16 MB) off the window's thread, by this and read(), take turns one at a time. An invalid
// box: read().
QImage readScaled(const QByteArray &data, const QSize &box, Qt::AspectRatioMode mode, QByteArray *format = nullptr);
// The same on a pool thread (read() with an invalid box): done gets the picture (null when refused)
// and its format on the window's thread, and is not called once context is gone. Called on the
// window's thread. forPixmap: made
// there of 32 bits a pixel, the format a pixmap takes over; else at its decoder's own depth (a
// whole picture of one bit a pixel stays 16 MB, not 537 at four bytes).
void readLater(const QObject *context, const QByteArray &data, const QSize &box, Qt::AspectRatioMode mode,
	bool forPixmap, std::function<void(QImage image, QByteArray format)> done);
// The same for a whole file; content receives the file's bytes when a picture was read. A file
// that cannot be opened gives a null image with animated false, format and content untouched.
QImage readFile(const QString &path, QByteArray *format = nullptr, bool opaque = false, bool *animated = nullptr,
	QByteArray *content = nullptr);

// The size of the picture a decode of the bytes gives (a JPEG turned by its orientation), from
// what they declare and as their decoder takes it; invalid when they are refused or no picture.
QSize decodedSize(const QByteArray &data);
// Decodes started since the program started (for the tests and the logs).
qint64 decodeCount();

// Why the bytes are refused before decoding, from what they declare about themselves (empty when
// they may be decoded). Exposed for the tests.
QString declaredRefusal(const QByteArray &data, const QByteArray &formatHint = QByteArray());

} // namespace Images
