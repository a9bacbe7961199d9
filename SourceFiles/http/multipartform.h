#pragma once

// The multipart/form-data bodies (RFC 7578) that the storage services take. Parts carry only their
// Content-Disposition; the file part streams from its device and is never read into memory here.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QHttpMultiPart;
class QIODevice;

namespace cloudFile {

// A file name as it may stand inside a quoted Content-Disposition parameter: '"', CR and LF are
// percent-encoded, everything else stays (as UTF-8).
QByteArray escapeFormFileName(const QString &name);

// Name and value of the text parts of a form, in their order.
using FormFields = QList<QPair<QByteArray, QByteArray>>;

// The Content-Disposition of a text part, and of the file part named "file".
QByteArray fieldDisposition(const QByteArray &name);
QByteArray fileDisposition(const QString &fileName);

// The text parts of the token back end's form: "token", then "key" when not empty.
FormFields tokenFormFields(const QString &token, const QString &key);

// The token back end's form: "token", "key" (only when not empty) and "file" named fileName,
// streamed from the open device. Null when the device is not open.
QHttpMultiPart *buildTokenUploadForm(const QString &token, const QString &key, QIODevice *file, const QString &fileName);
QHttpMultiPart *buildTokenUploadForm(const QString &token, const QString &key, const QByteArray &data, const QString &fileName);

// The chunked back end's form: one part named "file" with the file name, from the open device
// (null when it is not open) or the bytes.
QHttpMultiPart *buildSingleFileForm(QIODevice *device, const QString &fileName);
QHttpMultiPart *buildSingleFileForm(const QByteArray &data, const QString &fileName);

} // namespace cloudFile
