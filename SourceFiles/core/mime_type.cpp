/*
 * Determines the mime type of a name, a file or a block of data, and whether a file would be run
 * rather than shown. The three lookups recognise WebP themselves and leave the rest to
 * QMimeDatabase.
 */
#include "core/mime_type.h"

#include <QFile>
#include <QMimeDatabase>

namespace {

// "RIFF", four bytes of size, "WEBP".
bool hasWebPSignature(const QByteArray &data) {
	// Twelve bytes is the least that holds all three parts; the size at offsets 4 to 7 is not
	// checked.
	return data.size() >= 12
		&& data.startsWith("RIFF")
		&& data.mid(8, 4) == "WEBP";
}

// The mime types that make a desktop run a file instead of showing it.
bool runnableMime(const QMimeType &type) {
	static const char *const kinds[] = {
		"application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
		"application/x-desktop", "application/x-shellscript", "application/x-appimage",
		"application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
		"application/java-archive", "application/x-java-archive", "application/x-perl", "text/x-python",
		"application/x-ruby", "application/x-csh", "application/x-executable-script", "text/x-script.python",
		"application/vnd.microsoft.portable-executable",
	};
	for (const auto kind : kinds) {
		// inherits() also accepts types derived from a listed one, so subtypes need no entry of
		// their own.
		if (type.inherits(QString::fromLatin1(kind))) {
			return true;
		}
	}
	return false;
}

} // namespace

MimeTypeInfo::MimeTypeInfo(const QMimeType &type) : _type(type) {
}

// Leaves _type default-constructed, so the accessors must test _kind before they use it.
MimeTypeInfo::MimeTypeInfo(Kind kind) : _kind(kind) {
}

QStringList MimeTypeInfo::globPatterns() const {
	return (_kind == WebP) ? QStringList(QStringLiteral("*.webp")) : _type.globPatterns();
}

QString MimeTypeInfo::filterString() const {
	return (_kind == WebP) ? QStringLiteral("WebP image (*.webp)") : _type.filterString();
}

QString MimeTypeInfo::name() const {
	return (_kind == WebP) ? QStringLiteral("image/webp") : _type.name();
}

MimeTypeInfo mimeTypeInfoForName(const QString &name) {
	if (name == QLatin1String("image/webp")) {
		return MimeTypeInfo(MimeTypeInfo::WebP);
	}
	return MimeTypeInfo(QMimeDatabase().mimeTypeForName(name));
}

MimeTypeInfo mimeTypeInfoForFile(const QFileInfo &file) {
	// The name decides first: a file called "a.webp" counts as WebP without being opened, whatever
	// it holds.
	if (file.absoluteFilePath().endsWith(QLatin1String(".webp"), Qt::CaseInsensitive)) {
		return MimeTypeInfo(MimeTypeInfo::WebP);
	}
	QFile input(file.absoluteFilePath());
	// A file that cannot be opened falls through to the database lookup.
	if (input.open(QIODevice::ReadOnly)) {
		const auto head = input.read(12);
		input.close();
		if (hasWebPSignature(head)) {
			return MimeTypeInfo(MimeTypeInfo::WebP);
		}
	}
	return MimeTypeInfo(QMimeDatabase().mimeTypeForFile(file));
}

MimeTypeInfo mimeTypeInfoForData(const QByteArray &data) {
	if (hasWebPSignature(data)) {
		return MimeTypeInfo(MimeTypeInfo::WebP);
	}
	return MimeTypeInfo(QMimeDatabase().mimeTypeForData(data));
}

bool isRunnableFile(const QString &path) {
	const QFileInfo info(path);
	if (info.isExecutable()) {
		return true;
	}
	static const QMimeDatabase database;
	// Content and name are asked separately because either can hide the other: a shell script
	// saved as "photo.png" is caught by its content, an empty "run.sh" by its extension.
	return runnableMime(database.mimeTypeForFile(path, QMimeDatabase::MatchContent))
		|| runnableMime(database.mimeTypeForFile(path, QMimeDatabase::MatchExtension));
}
