#include "boxes/boxhost.h"

#include "core/settings.h"

namespace {

BoxHost *Host = nullptr;

} // namespace

QObject *BoxHost::updateSource() {
	return nullptr;
}

int BoxHost::updatingState() {
	return 0;
}

void BoxHost::startUpdateCheck(bool forceWait, bool forceCheck) {
}

bool BoxHost::checkReadyUpdate() {
	return false;
}

void BoxHost::startTestPackage(const QString &path) {
}

void BoxHost::switchTestMode() {
	cSetTestMode(!cTestMode());
}

void BoxHost::quitApplication() {
}

QObject *BoxHost::networkMonitor() {
	return nullptr;
}

bool BoxHost::isInternetAvailable() {
	return false;
}

void BoxHost::openLink(const QString &url) {
}

void BoxHost::setVideoConference(VoipInCallBox *box) {
}

bool BoxHost::destroyVideoConference(VoipInCallBox *box) {
	return false;
}

void BoxHost::clearIncomingCallMark() {
}

void BoxHost::applyWallpaper(const WallPaper &paper) {
}

void BoxHost::refreshBackgroundPreview() {
}

void BoxHost::uploadProfilePhoto(const QImage &image, const QString &peer) {
}

LayeredWidget *BoxHost::createPeerSelectBox(const QString &creationId, const QString &name, const QImage &photo, int width) {
	return nullptr;
}

LayeredWidget *BoxHost::createContactsBox(const QString &creationId, const QString &name, const QImage &photo, int kind,
	Xmpp::Group *group) {
	return nullptr;
}

void setBoxHost(BoxHost *host) {
	Host = host;
}

BoxHost &boxHost() {
	static BoxHost defaults;
	return Host ? *Host : defaults;
}
