/*
 * Connects the cloud file code to the surrounding application: free functions ask the current
 * SessionHost for the access token and the server address, and the base class answers with empty
 * values, a zero port or a failure. It also turns a refused upload token into a network error for
 * the upload and, for some codes, a signal on the shared CloudEvents object.
 */
#include "cloudsession.h"
#include "cloudsettings.h"

#include "core/hosts.h"

#include <QRegularExpression>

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

// Runs hostSlot() during static initialisation, so the slot is constructed even if nothing asks
// for the host.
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
	// The callback runs before this function returns, so a caller must be ready for the answer
	// inside the call. uploadTokenRefused treats -1 as a failed request, not a refusal.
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

void uploadTokenRefused(int code, const QString &description, const PeerName &peer,
		const std::function<void(QNetworkReply::NetworkError error)> &fail) {
	const auto events = cloudEvents();
	switch (code) {
	case -1:
	case -2:
		// No refusal: the request failed or timed out, and a later try may get a token. Told as a
		// refusal, the upload ended at once with the notice that the chat's storage is full.
		fail(QNetworkReply::UnknownServerError);
		break;
	case 10103:
		// The upload is failed first, so fail has already returned when the notice is emitted.
		fail(QNetworkReply::ContentAccessDenied);
		emit events->zurodazCloudDiskFull();
		break;
	case 10106:
		fail(QNetworkReply::ContentAccessDenied);
		break;
	default: {
		fail(QNetworkReply::ContentAccessDenied);
		// Picks the group notice for names such as "u12_345"; the digits are optional, so "u_"
		// matches too, while "12_345" gets the other notice.
		static const QRegularExpression group(QStringLiteral("^u\\d*_\\d*$"));
		if (group.match(peer).hasMatch()) {
			emit events->zurodazGroupUploadFileError(description);
		} else {
			emit events->zurodazUploadFileError(description);
		}
	} break;
	}
}

CloudEvents *cloudEvents() {
	static CloudEvents events;
	return &events;
}

} // namespace cloudFile
