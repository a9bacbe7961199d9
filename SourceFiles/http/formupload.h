#pragma once

// One multipart/form-data POST of a local file over HTTP/1.1 through libcurl, on a thread of its
// own that reads the file in large blocks: posted through QNetworkAccessManager, the body crossed
// threads in 16 KiB steps, which held large uploads well below the link's speed.
// The request carries the same bytes as that form did (request line, headers, framing), and the
// answer ends it the same way: the HTTP status maps onto the same network errors.

#include "multipartform.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>

#include <memory>

namespace cloudFile {

class FormUploadWorker;

class FormUpload : public QObject {
	Q_OBJECT

public:
	// The text fields go before the file part, which carries fileName and the bytes at filePath.
	// The request's address and raw headers are used as given; over TLS the server is verified
	// against the authorities its TLS configuration trusts.
	FormUpload(const QNetworkRequest &request, const FormFields &fields, const QString &filePath, const QString &fileName);
	// Stops the transfer: the file is not read any more and nothing is reported.
	~FormUpload() override;

	// False when the file can not be read; nothing is reported then.
	bool start();
	// Harmless at any time; nothing is reported after it.
	void abort();

	// The error a QNetworkReply reports for an answer with this status (NoError below 400).
	static QNetworkReply::NetworkError errorOfStatus(int status);
	// What is sent before the body: request line and headers, as QNetworkAccessManager writes
	// them for a form of this boundary and body size.
	static QByteArray requestHead(const QNetworkRequest &request, const QByteArray &boundary, qint64 bodySize);
	// A new boundary of the form QHttpMultiPart gives every form.
	static QByteArray newBoundary();

signals:
	void uploadProgress(qint64 sent, qint64 total);
	// Once, unless aborted. status: that of the answer, 0 when none came.
	void finished(QNetworkReply::NetworkError error, int status);

private:
	void stopThread();
	void workerFinished(QNetworkReply::NetworkError error, int status);
	void workerProgress(qint64 sent, qint64 total);

	QNetworkRequest _request;
	FormFields _fields;
	QString _filePath;
	QString _fileName;
	std::unique_ptr<FormUploadWorker> _worker;
	bool _ended = false;

	friend class FormUploadWorker;
};

} // namespace cloudFile
