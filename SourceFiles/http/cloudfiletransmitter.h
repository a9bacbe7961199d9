#pragma once

// The upload back ends behind one interface, and the one process-wide factory that the server
// configuration chooses: it creates transmitters and turns stored keys into download addresses and
// into the texts published in profiles.

#include "cloudsession.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace cloudFile {

// One upload of one local file. Every try ends with exactly one finished or one failed (a time-out
// first emits timeout, then failed(OperationCanceledError)); after abort() nothing more follows.
// A failure found at once is signalled before tuploadFile returns. Signals come on the calling thread.
class CloudFileTransmitter : public QObject {
	Q_OBJECT

public:
	CloudFileTransmitter() = default;

	virtual void tuploadFile(quint32 taskId, PeerName peerName, QString fileName, QString filePath, quint16 timeout) = 0;
	// Harmless at any time, also when nothing runs.
	virtual void abort() = 0;

signals:
	void finished(QString fid);
	void failed(QNetworkReply::NetworkError err);
	void progress(qint64 bytesReceived, qint64 bytesTotal);
	void timeout();
};

class CloudFileTransmitterFactory {
public:
	explicit CloudFileTransmitterFactory(const QString &vendor) : _vendor(vendor) {
	}
	virtual ~CloudFileTransmitterFactory() = default;

	virtual void setParams(QVariantMap params) = 0;
	// Where the stored file is fetched from; triesLeft is the caller's count of tries still allowed.
	virtual QUrl downloadUrl(const QString &key, quint16 triesLeft) = 0;
	// The text that names the stored file in profiles.
	virtual QString fileUrl(const QString &key) = 0;
	// A new transmitter of this vendor, owned by the caller.
	virtual CloudFileTransmitter *create() = 0;

	QString vendor() const { return _vendor; }

	static const QString ParamsKeyQNUploadUrl;
	static const QString ParamsKeyQNDownloadUrlPrefix;
	static const QString ParamsKeyQNBucketName;
	static const QString ParamsKeyQNUploadToken;

private:
	QString _vendor;
};

// The factory of the chunked storage: downloads go through the application server.
class ZurodazFSCloudFileTransmitterFactoryImpl : public CloudFileTransmitterFactory {
public:
	using CloudFileTransmitterFactory::CloudFileTransmitterFactory;

	void setParams(QVariantMap params) override;
	QUrl downloadUrl(const QString &key, quint16 triesLeft) override;
	QString fileUrl(const QString &key) override;
	CloudFileTransmitter *create() override;
};

// May be null: no server configuration with a known vendor was read.
CloudFileTransmitterFactory *cloudTransmitterFactory();
// Null when there is no factory.
CloudFileTransmitter *createCloudTransmitter();
// Replaces the factory by one for the vendor ("qiniu" or "seaweedfs", any letter case); null and
// no factory for any other text.
CloudFileTransmitterFactory *initCloudTransmitterFactory(const QString &vendor);
void releaseCloudTransmitterFactory();

// What the server configuration reader does with the configuration's "cloudfs" object: builds the
// factory for its "cloudfstype" and hands it the non-empty "download_url_prefix", "upload_url" and
// "file_bucket_name". Returns the factory, or null.
CloudFileTransmitterFactory *applyCloudConfig(const QJsonObject &cloudfs);

} // namespace cloudFile
