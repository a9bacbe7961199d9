#include "intro/introhost.h"

#include "boxes/abstractbox.h"
#include "core/hosts.h"
#include "core/session_identity.h"
#include "gui/guihost.h"

namespace {

Hosts::Slot<IntroHost> &hostSlot() {
	static Hosts::Slot<IntroHost> slot("IntroHost");
	return slot;
}

const bool kHostRegistered = (hostSlot(), true);

} // namespace

QString IntroHost::resource() {
	Hosts::defaultAnswered("IntroHost::resource");
	return Xmpp::resource();
}

void IntroHost::showMainScreen() {
	Hosts::defaultAnswered("IntroHost::showMainScreen");
}

void IntroHost::showBox(LayeredWidget *box, bool modal) {
	Hosts::defaultAnswered("IntroHost::showBox");
	guiHost().showBox(box);
}

void IntroHost::hideBox() {
	Hosts::defaultAnswered("IntroHost::hideBox");
}

void IntroHost::signOut() {
	Hosts::defaultAnswered("IntroHost::signOut");
}

void setIntroHost(IntroHost *host) {
	hostSlot().install(host);
}

IntroHost &introHost() {
	return hostSlot().get();
}
