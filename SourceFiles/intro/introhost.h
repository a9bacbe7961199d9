#pragma once

// What the login screens ask of the program above them: this client's resource, the main screen
// that replaces them after a login, and the box layer of the main window. The application installs
// its own host (core/hosts.h, apphosts.cpp); the defaults log once that they answered.

#include <QString>

class LayeredWidget;

class IntroHost {
public:
	virtual ~IntroHost() = default;

	// The XMPP resource of this client; by default the one of the last session.
	virtual QString resource();
	// Replaces the login screens by the main screen once the account's databases are open;
	// nothing by default.
	virtual void showMainScreen();
	// Shows a box in the main window's layer (which owns it from then on); by default the box
	// becomes a window of its own.
	virtual void showBox(LayeredWidget *box, bool modal);
	// Closes the open box layer; nothing by default.
	virtual void hideBox();
	// Signs the user out: the window returns to the login screens; nothing by default.
	virtual void signOut();
};

// Installs a host (not owned); null restores the defaults.
void setIntroHost(IntroHost *host);
IntroHost &introHost();
