#pragma once

// The chat a start link asked for (a contact's number or a group's name, from the command line or a
// second instance): opened as soon as the session knows it, or, when it does not, the friend request
// or join application sent only if the user agrees. A chat is opened once: the wish is then dropped.
// A group the user has just created opens on its first change, unless a wanted group is waiting.

#include "core/session_identity.h"

#include <QObject>

#include <functional>

class BoxLayerHost;

namespace Xmpp {
class Group;
class XmppSessionEvents;
} // namespace Xmpp

class WantedChats final {
public:
	using Open = std::function<void(const PeerName &)>;

	// boxes: the window's, for the questions (none asked without); open: shows a chat; events: the session whose
	// contacts and groups arriving are followed (none without).
	WantedChats(BoxLayerHost *boxes, Open open, Xmpp::XmppSessionEvents *events);

	// The session is online: open what is known, ask about the rest.
	void online();
	// A contact came: the wanted one opens.
	void peerAdded(const PeerName &name);
	// A group changed; whether a wanted group is still waiting (the changed one is opened).
	bool groupUpdated(const PeerName &id);
	// A group came or changed: the wanted one opens, else a group just created.
	void groupChanged(Xmpp::Group *group);

private:
	void open(const PeerName &peer);

	BoxLayerHost *_boxes = nullptr;
	Open _open;
	QObject _lifetime; // the session's connects end with the wishes
};
