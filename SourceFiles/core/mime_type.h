#pragma once

#include "core/types.h"

#include <QByteArray>
#include <QFileInfo>
#include <QMimeType>
#include <QString>
#include <QStringList>

// A mime type of the platform database, or the built-in WebP type that the database may lack.
class MimeTypeInfo {
public:
	enum Kind : int32 {
		Platform = 0,
		WebP = 1,
	};

	explicit MimeTypeInfo(const QMimeType &type);
	explicit MimeTypeInfo(Kind kind);

	QStringList globPatterns() const;
	QString filterString() const;
	QString name() const;

	Kind kind() const { return _kind; }

private:
	QMimeType _type;
	Kind _kind = Platform;
};

MimeTypeInfo mimeTypeInfoForName(const QString &name);
MimeTypeInfo mimeTypeInfoForFile(const QFileInfo &file);
MimeTypeInfo mimeTypeInfoForData(const QByteArray &data);

// True when the desktop would run the file as a program rather than show it (executable bit,
// or a program's or script's type by content or by name).
bool isRunnableFile(const QString &path);
