/*
 * Gives the profile pages one access point to their host, and the answers used when none is
 * installed. setProfileHost puts a host into a single slot and profileHost reads it back, so a
 * page asks without knowing who answers. Each default method passes its own name to
 * Hosts::defaultAnswered, and those with a result then return a neutral value: null, 0, false or a
 * null pixmap.
 */
#include "profile/profilehost.h"

#include "core/hosts.h"

namespace {

// Being local to the function, the slot is built on the first call, so static initializers in
// other source files can use it whatever order they run in.
Hosts::Slot<ProfileHost> &hostSlot() {
	static Hosts::Slot<ProfileHost> slot("ProfileHost");
	return slot;
}

// The comma expression calls hostSlot() for its effect alone, so the slot is built at static
// initialization even if no page asks for a host.
const bool kHostRegistered = (hostSlot(), true);

} // namespace

void ProfileHost::shareContact(const QString &peer) {
	Hosts::defaultAnswered("ProfileHost::shareContact");
}

void ProfileHost::startVideoCall(const QString &peer) {
	Hosts::defaultAnswered("ProfileHost::startVideoCall");
}

void ProfileHost::searchInPeer(const QString &peer) {
	Hosts::defaultAnswered("ProfileHost::searchInPeer");
}

void ProfileHost::openMediaOverview(const QString &peer, int kind, qint64 source) {
	Hosts::defaultAnswered("ProfileHost::openMediaOverview");
}

void ProfileHost::clearPeerHistory(const QString &peer) {
	Hosts::defaultAnswered("ProfileHost::clearPeerHistory");
}

void ProfileHost::kickGroupMember(const QString &group, const QString &user) {
	Hosts::defaultAnswered("ProfileHost::kickGroupMember");
}

void ProfileHost::setGroupManagers(const QString &group, const QStringList &managers) {
	Hosts::defaultAnswered("ProfileHost::setGroupManagers");
}

void ProfileHost::acceptGroupApplication(const QString &group, const QString &user) {
	Hosts::defaultAnswered("ProfileHost::acceptGroupApplication");
}

void ProfileHost::rejectGroupApplication(const QString &group, const QString &user) {
	Hosts::defaultAnswered("ProfileHost::rejectGroupApplication");
}

void ProfileHost::showGroupNotFound() {
	Hosts::defaultAnswered("ProfileHost::showGroupNotFound");
}

void ProfileHost::openPeerPhoto(const QString &peer) {
	Hosts::defaultAnswered("ProfileHost::openPeerPhoto");
}

void ProfileHost::dropPendingPhotoUpdate(const QString &peer) {
	Hosts::defaultAnswered("ProfileHost::dropPendingPhotoUpdate");
}

QObject *ProfileHost::photoUpdates() {
	Hosts::defaultAnswered("ProfileHost::photoUpdates");
	// A null sender cannot be connected to, so callers have to test the result first.
	return nullptr;
}

QWidget *ProfileHost::topBar() {
	Hosts::defaultAnswered("ProfileHost::topBar");
	return nullptr;
}

void ProfileHost::topBarStartAnim() {
	Hosts::defaultAnswered("ProfileHost::topBarStartAnim");
}

void ProfileHost::topBarStopAnim() {
	Hosts::defaultAnswered("ProfileHost::topBarStopAnim");
}

void ProfileHost::topBarUpdate() {
	Hosts::defaultAnswered("ProfileHost::topBarUpdate");
}

void ProfileHost::topBarUpdateControls() {
	Hosts::defaultAnswered("ProfileHost::topBarUpdateControls");
}

int ProfileHost::scrollAddAfterResize() {
	Hosts::defaultAnswered("ProfileHost::scrollAddAfterResize");
	return 0;
}

bool ProfileHost::isContentCovered(QWidget *widget, const QRect &rect) {
	Hosts::defaultAnswered("ProfileHost::isContentCovered");
	return false;
}

QPixmap ProfileHost::icon(Icon which) {
	Hosts::defaultAnswered("ProfileHost::icon");
	return QPixmap();
}

// The slot does not own the host, so install null or another host before destroying the current
// one.
void setProfileHost(ProfileHost *host) {
	hostSlot().install(host);
}

ProfileHost &profileHost() {
	return hostSlot().get();
}
