#include "multipartform.h"

#include <QHttpMultiPart>
#include <QHttpPart>
#include <QIODevice>
#include <QNetworkRequest>

namespace cloudFile {
namespace {

QHttpPart fieldPart(const QByteArray &name, const QByteArray &value) {
	QHttpPart part;
	part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + "\"");
	part.setBody(value);
	return part;
}

QHttpPart filePart(const QString &fileName) {
	QHttpPart part;
	part.setRawHeader("Content-Disposition",
		"form-data; name=\"file\"; filename=\"" + escapeFormFileName(fileName) + "\"");
	return part;
}

QHttpMultiPart *tokenForm(const QString &token, const QString &key) {
	auto form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
	form->append(fieldPart("token", token.toUtf8()));
	if (!key.isEmpty()) {
		form->append(fieldPart("key", key.toUtf8()));
	}
	return form;
}

} // namespace

QByteArray escapeFormFileName(const QString &name) {
	QByteArray result;
	const QByteArray utf8 = name.toUtf8();
	result.reserve(utf8.size());
	for (const char c : utf8) {
		switch (c) {
		case '"': result.append("%22"); break;
		case '\r': result.append("%0D"); break;
		case '\n': result.append("%0A"); break;
		default: result.append(c); break;
		}
	}
	return result;
}

QHttpMultiPart *buildTokenUploadForm(const QString &token, const QString &key, QIODevice *file, const QString &fileName) {
	if (!file || !file->isOpen()) {
		return nullptr;
	}
	auto form = tokenForm(token, key);
	QHttpPart part = filePart(fileName);
	part.setBodyDevice(file);
	form->append(part);
	return form;
}

QHttpMultiPart *buildTokenUploadForm(const QString &token, const QString &key, const QByteArray &data, const QString &fileName) {
	auto form = tokenForm(token, key);
	QHttpPart part = filePart(fileName);
	part.setBody(data);
	form->append(part);
	return form;
}

QHttpMultiPart *buildSingleFileForm(QIODevice *device, const QString &fileName) {
	if (!device || !device->isOpen()) {
		return nullptr;
	}
	auto form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
	QHttpPart part = filePart(fileName);
	part.setBodyDevice(device);
	form->append(part);
	return form;
}

QHttpMultiPart *buildSingleFileForm(const QByteArray &data, const QString &fileName) {
	auto form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
	QHttpPart part = filePart(fileName);
	part.setBody(data);
	form->append(part);
	return form;
}

} // namespace cloudFile
