#pragma once

// The token-based storage back end ("qiniu"): one multipart POST per file, authorised by an upload
// token that the chat server issues for the conversation the file belongs to.

#include "cloudfiletransmitter.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

namespace cloudFile {

class FormUpload;

class QiniuCloudFileTransmitterFactoryImpl : public CloudFileTransmitterFactory {
public:
	using CloudFileTransmitterFactory::CloudFileTransmitterFactory;

	void setParams(QVariantMap params) override;
	QUrl downloadUrl(const QString &key, quint16 triesLeft) override;
	QString fileUrl(const QString &key) override;
	CloudFileTransmitter *create() override;

	// {"scope": bucket} as indented JSON: the policy the chat server signs.
	QString putPolicy() const;
	static QString putPolicy(const QString &bucket);

	QString uploadUrl() const { return _uploadUrl; }
	QString downloadUrlPrefix() const { return _downloadUrlPrefix; }
	QString bucketName() const { return _bucketName; }

private:
	QString _uploadUrl;
	QString _downloadUrlPrefix;
	QString _bucketName;
	QString _uploadToken;
};

// Where the token back end posts: the server configuration's upload address, or the setting.
QString tokenUploadAddress(const QString &configured);

class QiniuCloudFileTransmitter : public CloudFileTransmitter {
	Q_OBJECT

public:
	QiniuCloudFileTransmitter(const QString &vendor, const QString &downloadUrlPrefix, const QString &uploadUrl,
		const QString &bucketName, const QString &uploadToken);
	~QiniuCloudFileTransmitter() override;

	void tuploadFile(quint32 taskId, PeerName peerName, QString fileName, QString filePath, quint16 timeout) override;
	void abort() override;

private slots:
	void onTimeout();
	void onUploadFinished(QNetworkReply::NetworkError err, int status);
	void onUploadProgress(qint64 sent, qint64 total);

private:
	void tokenReceived(quint64 generation, bool ok, const QString &token, int code, const QString &description,
		const QString &fileName, quint16 timeout, const PeerName &peer);
	void fail(QNetworkReply::NetworkError err);
	void end();
	void dropUpload();

	QString _cloudVendor;
	QString _downloadUrlPrefix;
	QString _uploadUrl;
	QString _bucketName;
	FormUpload *_upload = nullptr;
	QTimer _timer;
	QTimer _idleTimer;
	QFile _file;
	QString _uploadFileName;
	// Each tuploadFile starts a new generation: a token answer for an older one is ignored.
	quint64 _generation = 0;
	bool _running = false;
	bool _aborted = false;
};

} // namespace cloudFile
