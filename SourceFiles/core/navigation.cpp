/*
 * Gives Navigation its default behaviour, in which each action only reports to
 * Hosts::defaultAnswered, and keeps the current instance in one slot shared by the three free
 * functions at the end.
 */
#include "core/navigation.h"

#include "core/hosts.h"

namespace {

Hosts::Slot<Navigation> &navigationSlot() {
	static Hosts::Slot<Navigation> slot("Navigation");
	return slot;
}

// Builds the slot during static initialization, without waiting for the first navigation() call;
// the comma drops the reference and yields true.
const bool kRegistered = (navigationSlot(), true);

} // namespace

void Navigation::showPeerHistory(const QString &peer, const QString &messageId) {
	Q_UNUSED(peer);
	Q_UNUSED(messageId);
	Hosts::defaultAnswered("Navigation::showPeerHistory");
}

void Navigation::showPeerProfile(const QString &peer) {
	Q_UNUSED(peer);
	Hosts::defaultAnswered("Navigation::showPeerProfile");
}

void Navigation::goBack() {
	Hosts::defaultAnswered("Navigation::goBack");
}

bool Navigation::canGoBack() const {
	Hosts::defaultAnswered("Navigation::canGoBack");
	return false;
}

void Navigation::openLink(const QString &url) {
	Q_UNUSED(url);
	Hosts::defaultAnswered("Navigation::openLink");
}

Navigation &navigation() {
	return navigationSlot().get();
}

void setNavigation(Navigation *navigation) {
	navigationSlot().install(navigation);
}

bool navigationInstalled() {
	return navigationSlot().installed();
}
