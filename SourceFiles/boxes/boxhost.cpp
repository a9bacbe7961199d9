/*
 * Gives the boxes one access point to the program above them, with default answers for when no
 * host is installed. Callers go through boxHost(), which reads the slot that setBoxHost() fills.
 * Each default reports itself to Hosts::defaultAnswered() and then returns a neutral value;
 * switchTestMode() and availableDesktopRect() do a little more.
 */
#include "boxes/boxhost.h"

#include "core/hosts.h"
#include "core/settings.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// A function-local static is built on first call, so other static initialisers can use the slot
// whatever their order.
Hosts::Slot<BoxHost> &hostSlot() {
	static Hosts::Slot<BoxHost> slot("BoxHost");
	return slot;
}

// The comma expression exists for its call: it creates the slot during static initialisation
// instead of at the first request for a host.
const bool kHostRegistered = (hostSlot(), true);

} // namespace

QObject *BoxHost::updateSource() {
	Hosts::defaultAnswered("BoxHost::updateSource");
	return nullptr;
}

int BoxHost::updatingState() {
	Hosts::defaultAnswered("BoxHost::updatingState");
	return 0;
}

QString BoxHost::releaseNotes() {
	Hosts::defaultAnswered("BoxHost::releaseNotes");
	return QString();
}

void BoxHost::startUpdateCheck(bool forceWait, bool forceCheck) {
	Hosts::defaultAnswered("BoxHost::startUpdateCheck");
}

bool BoxHost::checkReadyUpdate() {
	Hosts::defaultAnswered("BoxHost::checkReadyUpdate");
	return false;
}

void BoxHost::dropPreparedUpdate() {
	Hosts::defaultAnswered("BoxHost::dropPreparedUpdate");
}

bool BoxHost::updatesFromPackageManager() {
	Hosts::defaultAnswered("BoxHost::updatesFromPackageManager");
	return false;
}

bool BoxHost::updateWaitsForSpace() {
	Hosts::defaultAnswered("BoxHost::updateWaitsForSpace");
	return false;
}

void BoxHost::startTestPackage(const QString &path) {
	Hosts::defaultAnswered("BoxHost::startTestPackage");
}

void BoxHost::switchTestMode() {
	Hosts::defaultAnswered("BoxHost::switchTestMode");
	// Flips the setting alone; the user is told nothing.
	cSetTestMode(!cTestMode());
}

void BoxHost::quitApplication() {
	Hosts::defaultAnswered("BoxHost::quitApplication");
}

QRect BoxHost::availableDesktopRect() {
	Hosts::defaultAnswered("BoxHost::availableDesktopRect");
	const auto screen = QGuiApplication::primaryScreen();
	// primaryScreen() is null when no screen is connected, so callers get a fixed area rather than
	// an empty one.
	return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void BoxHost::uploadProfilePhoto(const QImage &image, const QString &peer) {
	Hosts::defaultAnswered("BoxHost::uploadProfilePhoto");
}

void BoxHost::hideSettings() {
	Hosts::defaultAnswered("BoxHost::hideSettings");
}

void BoxHost::startVideoMeeting(const QString &name, const QString &subject, const QStringList &members, bool video,
	const QString &group) {
	Hosts::defaultAnswered("BoxHost::startVideoMeeting");
}

void setBoxHost(BoxHost *host) {
	hostSlot().install(host);
}

BoxHost &boxHost() {
	return hostSlot().get();
}
