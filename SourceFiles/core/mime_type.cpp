#include "core/mime_type.h"

#include <QFile>
#include <QMimeDatabase>

namespace {

// "RIFF", four bytes of size, "WEBP".
bool hasWebPSignature(const QByteArray &data) {
	return data.size() >= 12
		&& data.startsWith("RIFF")
		&& data.mid(8, 4) == "WEBP";
}

} // namespace

MimeTypeInfo::MimeTypeInfo(const QMimeType &type) : _type(type) {
}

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
	if (file.absoluteFilePath().endsWith(QLatin1String(".webp"), Qt::CaseInsensitive)) {
		return MimeTypeInfo(MimeTypeInfo::WebP);
	}
	QFile input(file.absoluteFilePath());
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
