/*
 * Keeps one process-wide factory for file storage, chosen by vendor name, through which callers
 * create upload transmitters and build download addresses. applyCloudConfig drives the set-up: it
 * replaces the factory, then hands it the parameters found in the configuration. Before a known
 * vendor is set, or after a release, there is no factory and createCloudTransmitter returns null.
 * The back end for "seaweedfs" is also implemented here and points downloads at the application
 * server.
 */
#include "cloudfiletransmitter.h"

#include "cloudsession.h"
#include "qiniutransmitter.h"
#include "zurodaztransmitter.h"

#include "core/app_server_paths.h"

#include <QMutex>

namespace cloudFile {

const QString CloudFileTransmitterFactory::ParamsKeyQNUploadUrl = QStringLiteral("ParamsKeyQNUploadUrl");
const QString CloudFileTransmitterFactory::ParamsKeyQNDownloadUrlPrefix = QStringLiteral("ParamsKeyQNDownloadUrlPrefix");
const QString CloudFileTransmitterFactory::ParamsKeyQNBucketName = QStringLiteral("ParamsKeyQNBucketName");
const QString CloudFileTransmitterFactory::ParamsKeyQNUploadToken = QStringLiteral("ParamsKeyQNUploadToken");

namespace {

CloudFileTransmitterFactory *_cloudTransmitterFactory = nullptr;
QMutex _mutex;

CloudFileTransmitterFactory *createCloudTransmitterFactory(const QString &vendor) {
	const QString lower = vendor.toLower();
	if (lower == QLatin1String("qiniu")) {
		return new QiniuCloudFileTransmitterFactoryImpl(lower);
	} else if (lower == QLatin1String("seaweedfs")) {
		return new ZurodazFSCloudFileTransmitterFactoryImpl(lower);
	}
	return nullptr;
}

} // namespace

void ZurodazFSCloudFileTransmitterFactoryImpl::setParams(QVariantMap params) {
	Q_UNUSED(params);
}

// The retry count is worked out from a budget of three tries: triesLeft 3 gives 0, 1 gives 2, and
// anything above 3 is held at 0.
QUrl ZurodazFSCloudFileTransmitterFactoryImpl::downloadUrl(const QString &key, quint16 triesLeft) {
	QUrl url;
	url.setScheme(QStringLiteral("https"));
	url.setHost(appServerHost());
	// With port 0 the URL is left without a port, so https uses its default.
	if (const quint16 port = appServerPort()) {
		url.setPort(port);
	}
	url.setPath(Pexi_app_server::ZurodazRedirect);
	// The key is percent-encoded except for the "," that every file id holds.
	url.setQuery(QStringLiteral("fid=") + QString::fromLatin1(QUrl::toPercentEncoding(key, ","))
		+ QStringLiteral("&retryCount=") + QString::number(qMax(0, 3 - int(triesLeft))));
	return url;
}

QString ZurodazFSCloudFileTransmitterFactoryImpl::fileUrl(const QString &key) {
	return key;
}

CloudFileTransmitter *ZurodazFSCloudFileTransmitterFactoryImpl::create() {
	return new ZurodazFSTransmitter();
}

CloudFileTransmitterFactory *cloudTransmitterFactory() {
	return _cloudTransmitterFactory;
}

CloudFileTransmitter *createCloudTransmitter() {
	const auto factory = cloudTransmitterFactory();
	return factory ? factory->create() : nullptr;
}

CloudFileTransmitterFactory *initCloudTransmitterFactory(const QString &vendor) {
	// Must come before the lock, since it takes the same non-recursive mutex and would deadlock
	// under it. The old factory is deleted even when the new vendor is unknown, so pointers to it
	// kept by callers become invalid.
	releaseCloudTransmitterFactory();
	QMutexLocker lock(&_mutex);
	_cloudTransmitterFactory = createCloudTransmitterFactory(vendor);
	return _cloudTransmitterFactory;
}

void releaseCloudTransmitterFactory() {
	QMutexLocker lock(&_mutex);
	delete _cloudTransmitterFactory;
	_cloudTransmitterFactory = nullptr;
}

CloudFileTransmitterFactory *applyCloudConfig(const QJsonObject &cloudfs) {
	const auto factory = initCloudTransmitterFactory(cloudfs.value(QStringLiteral("cloudfstype")).toString());
	if (!factory) {
		return nullptr;
	}
	QVariantMap params;
	const auto take = [&](const char *name, const QString &key) {
		const QString value = cloudfs.value(QLatin1String(name)).toString();
		// A missing or non-string value reads as empty, so the factory gets no entry for it.
		if (!value.isEmpty()) {
			params.insert(key, value);
		}
	};
	take("download_url_prefix", CloudFileTransmitterFactory::ParamsKeyQNDownloadUrlPrefix);
	take("upload_url", CloudFileTransmitterFactory::ParamsKeyQNUploadUrl);
	take("file_bucket_name", CloudFileTransmitterFactory::ParamsKeyQNBucketName);
	factory->setParams(params);
	return factory;
}

} // namespace cloudFile
