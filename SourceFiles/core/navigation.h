#pragma once

// Where the user goes: a peer's chat, a peer's profile, back to what was shown before, a link.
// Every screen that opens one of these asks here, by the peer's id, and nothing else; the
// composition root (apphosts.cpp) installs the one that moves the main widget. A main widget
// built where nothing is installed (programs and tests without the application's hosts) installs
// its own. Without either nothing opens, and the default says so in the log the first time.

#include <QString>

class Navigation {
public:
	virtual ~Navigation() = default;

	// Opens the chat of peer at a message (empty: where the chat opens by itself).
	virtual void showPeerHistory(const QString &peer, const QString &messageId = QString());
	// Opens the profile page of peer (an unknown or empty one opens nothing).
	virtual void showPeerProfile(const QString &peer);
	// Back to the view shown before (a chat, profile or overview); with nothing stacked the open
	// chat closes.
	virtual void goBack();
	// Something is stacked to go back to; false by default.
	virtual bool canGoBack() const;
	// Opens a web address in the web-view program or the desktop's browser.
	virtual void openLink(const QString &url);
};

// The installed navigation, else the default. Not owned; null puts the default back.
Navigation &navigation();
void setNavigation(Navigation *navigation);
bool navigationInstalled();
