/*
 * Passes picture requests to the installed host, or to a default that reports the call and returns
 * null.
 */
#include "boxes/windowpicture.h"

#include "core/hosts.h"

namespace {

Hosts::Slot<WindowPictureHost> &hostSlot() {
	static Hosts::Slot<WindowPictureHost> slot("WindowPictureHost");
	return slot;
}

// Touches the slot during static initialisation, so it exists from start-up, not from the first
// request.
const bool kHostRegistered = (hostSlot(), true);

} // namespace

WindowPicturePtr WindowPictureHost::picture(const QString &first, const QString &second) {
	Hosts::defaultAnswered("WindowPictureHost::picture");
	return nullptr;
}

void setWindowPictureHost(WindowPictureHost *host) {
	hostSlot().install(host);
}

WindowPicturePtr windowPicture(const QString &first, const QString &second) {
	return hostSlot().get().picture(first, second);
}
