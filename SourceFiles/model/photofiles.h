#pragma once

// What the user does with a photo's whole picture (copy it, save it) without decoding it on the
// window's thread: a peer's picture of a few kilobytes may decode to hundreds of megabytes, and a
// peer's picture is kept as its bytes until one of these asks for it.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

class Image;
class PhotoData;
class QObject;

namespace PhotoFiles {

// The picture's own bytes when it is decoded only on use (a peer's whole picture), else empty.
QByteArray undecodedBytes(const Image *image);

// The whole picture: decoded from its bytes on a pool thread, within the reader's limit, or the one
// the image holds already. done gets a null image when there is none (not loaded, refused); it is
// called on the window's thread, at once when nothing is decoded, and not at all once context is gone.
void wholePicture(const Image *image, const QObject *context, std::function<void(QImage whole)> done);

// Writes the picture to path as a JPEG: a JPEG as its own bytes (a second encoding only loses, and a
// copy decodes nothing), any other picture encoded from its whole one on a pool thread. done(ok) on
// the window's thread; a failed write leaves no file.
void saveJpeg(const Image *image, const QString &path, const QObject *context, std::function<void(bool ok)> done);
// Whether saveJpeg() writes the picture's own bytes: a JPEG the reader takes.
bool savedAsItsBytes(const Image *image);
// The same for a picture in hand: encoded on a pool thread.
void saveJpeg(const QImage &whole, const QString &path, const QObject *context, std::function<void(bool ok)> done);

// A photo's picture as its encoded bytes, nothing decoded, for sending it on: its whole picture's
// own bytes once loaded, else the file of one the user sent; empty when neither is there (a picture
// decoded already has no bytes of its own).
QByteArray sendableBytes(const PhotoData *photo);

// The whole picture onto the system clipboard, once decoded.
void copyToClipboard(const Image *image, const QObject *context);

} // namespace PhotoFiles
