#include "cloudsession.h"
#include "cloudsettings.h"

#include "core/hosts.h"

QString gCloudUploadHost = QStringLiteral("https://upload.example.com");
QString gCloudLegacyDownloadHost = QStringLiteral("download.example.com");
QString gCloudLegacyCdnHost = QStringLiteral("cdn.example.com");
QString gCloudFileStorageHost = QStringLiteral("files.example.com");
QString gCloudDumpCdnHost = QStringLiteral("dumps.example.com");
int gCloudInactivityTimeoutMs = 60000;
int gCloudMaxRedirects = 10;

namespace cloudFile {

namespace {

Hosts::Slot<SessionHost> &hostSlot() {
	static Hosts::Slot<SessionHost> slot("cloudFile::SessionHost");
	return slot;
}

const bool kHostRegistered = (hostSlot(), true);

} // namespace

QString SessionHost::accessToken() {
	Hosts::defaultAnswered("cloudFile::SessionHost::accessToken");
	return QString();
}

QString SessionHost::appServerHost() {
	Hosts::defaultAnswered("cloudFile::SessionHost::appServer");
	return QString();
}

quint16 SessionHost::appServerPort() {
	Hosts::defaultAnswered("cloudFile::SessionHost::appServer");
	return 0;
}

bool SessionHost::requestUploadToken(const PeerName &peer, const QString &policy, quint64 size,
		UploadTokenCallback callback) {
	Hosts::defaultAnswered("cloudFile::SessionHost::uploadTokens");
	if (callback) {
		callback(false, QString(), -1, QString());
	}
	return false;
}

QString SessionHost::requestZurodazUploadToken(const PeerName &peer, quint64 size) {
	Hosts::defaultAnswered("cloudFile::SessionHost::uploadTokens");
	return QString();
}

SessionHost &sessionHost() {
	return hostSlot().get();
}

void setSessionHost(SessionHost *host) {
	hostSlot().install(host);
}

QString accessToken() {
	return sessionHost().accessToken();
}

QString appServerHost() {
	return sessionHost().appServerHost();
}

quint16 appServerPort() {
	return sessionHost().appServerPort();
}

CloudEvents *cloudEvents() {
	static CloudEvents events;
	return &events;
}

} // namespace cloudFile
