#pragma once

// The chat a start link asked for (a contact's number or a group's name, from the command line or a
// second instance): opened as soon as the session knows it, or, when it does not, the friend request
// or join application sent only if the user agrees. A chat is opened once: the wish is then dropped.

#include "core/session_identity.h"

#include <functional>

class TWindow;

class WantedChats final {
public:
	using Open = std::function<void(const PeerName &)>;

	// window: the questions (none asked without); open: shows a chat.
	WantedChats(TWindow *window, Open open);

	// The session is online: open what is known, ask about the rest.
	void online();
	// A contact came: the wanted one opens.
	void peerAdded(const PeerName &name);
	// A group changed; whether a wanted group is still waiting (the changed one is opened).
	bool groupUpdated(const PeerName &id);

private:
	void open(const PeerName &peer);

	TWindow *_window = nullptr;
	Open _open;
};
