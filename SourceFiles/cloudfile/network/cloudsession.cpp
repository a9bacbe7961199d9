#include "cloudsession.h"
#include "cloudsettings.h"

QString gCloudUploadHost = QStringLiteral("https://upload.example.com");
QString gCloudLegacyDownloadHost = QStringLiteral("download.example.com");
QString gCloudLegacyCdnHost = QStringLiteral("cdn.example.com");
QString gCloudFileStorageHost = QStringLiteral("files.example.com");
QString gCloudDumpCdnHost = QStringLiteral("dumps.example.com");
int gCloudInactivityTimeoutMs = 60000;
int gCloudMaxRedirects = 10;

namespace cloudFile {

SessionHooks &sessionHooks() {
	static SessionHooks hooks;
	return hooks;
}

QString accessToken() {
	const auto &hooks = sessionHooks();
	return hooks.accessToken ? hooks.accessToken() : QString();
}

QString appServerHost() {
	const auto &hooks = sessionHooks();
	return hooks.appServerHost ? hooks.appServerHost() : QString();
}

quint16 appServerPort() {
	const auto &hooks = sessionHooks();
	return hooks.appServerPort ? hooks.appServerPort() : 0;
}

CloudEvents *cloudEvents() {
	static CloudEvents events;
	return &events;
}

} // namespace cloudFile
