#pragma once

// Messages sent again: a failed one the user asks to resend, and those still being sent when the
// program last ended. A message whose file never reached the storage is uploaded again through the
// chat screen as a new message; every other goes again under its own id.

#include "core/session_identity.h"

#include <QString>

#include <functional>

class ChatComposerPane;
class ChatSelection;
class BoxLayerHost;

namespace Xmpp {
class Message;
} // namespace Xmpp

class MessageResends final {
public:
	// What the resends work with, from the hub that builds them; not owned, each outlives them.
	struct Parts {
		// The window's box layer, where a refusal is told; none without.
		BoxLayerHost *boxes = nullptr;
		// Takes a failed copy away, at the peer and here.
		ChatSelection *selection = nullptr;
		// The chat screen's uploads, while there is a chat screen.
		std::function<ChatComposerPane*()> composer;
	};
	explicit MessageResends(Parts parts);

	// A failed message goes again under its own id, which the server takes once: a copy that
	// reached it before is not made a second message. Only a file, picture, voice or video that
	// never reached the storage is uploaded again as a new message, the failed one going.
	void resendFailed(const PeerName &peer, const QString &messageId);
	// The messages still being sent when the program last ended (a kill, a crash, a lost power)
	// go again under their ids: the server keeps or makes each one once, and its copy settles it.
	void resendUnsettled();

private:
	// Uploads the stored file of a failed media message again (telling the user when it is gone).
	// True when the new message is under way.
	bool resendMedia(const PeerName &peer, Xmpp::Message *msg);

	Parts _parts;
};
