/*
 * Builds upload forms: header texts and text fields that can be used alone, and complete
 * QHttpMultiPart objects made from them. Text fields come first and the file part last. The forms
 * are created without a parent, so the caller has to take ownership.
 */
#include "multipartform.h"

#include <QHttpMultiPart>
#include <QHttpPart>
#include <QIODevice>
#include <QNetworkRequest>

namespace cloudFile {
namespace {

QHttpPart filePart(const QString &fileName) {
	QHttpPart part;
	part.setRawHeader("Content-Disposition", fileDisposition(fileName));
	return part;
}

QHttpMultiPart *tokenForm(const QString &token, const QString &key) {
	auto form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
	for (const auto &field : tokenFormFields(token, key)) {
		QHttpPart part;
		part.setRawHeader("Content-Disposition", fieldDisposition(field.first));
		part.setBody(field.second);
		form->append(part);
	}
	return form;
}

} // namespace

// Quotes and line breaks would end the quoted name or the header line early: a"b.txt becomes
// a%22b.txt. Other bytes, "%" included, pass as UTF-8.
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

QByteArray fieldDisposition(const QByteArray &name) {
	return "form-data; name=\"" + name + "\"";
}

QByteArray fileDisposition(const QString &fileName) {
	return "form-data; name=\"file\"; filename=\"" + escapeFormFileName(fileName) + "\"";
}

FormFields tokenFormFields(const QString &token, const QString &key) {
	FormFields fields{ { QByteArrayLiteral("token"), token.toUtf8() } };
	// An empty key leaves the field out altogether instead of sending it empty.
	if (!key.isEmpty()) {
		fields.append({ QByteArrayLiteral("key"), key.toUtf8() });
	}
	return fields;
}

QHttpMultiPart *buildTokenUploadForm(const QString &token, const QString &key, QIODevice *file, const QString &fileName) {
	// Tested before the form is allocated, so a refusal leaves nothing to free.
	if (!file || !file->isOpen()) {
		return nullptr;
	}
	auto form = tokenForm(token, key);
	QHttpPart part = filePart(fileName);
	// The part only refers to the device, which must stay alive and open until the form has been
	// sent.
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
	// The part holds the bytes itself, so no device has to be kept for it.
	part.setBody(data);
	form->append(part);
	return form;
}

} // namespace cloudFile
