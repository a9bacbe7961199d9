#pragma once

// The client's one call or meeting, kept in one place: the box that holds it, how far it got,
// and the marks the rest of the client reads from here (busy for further invitations, "in a call"
// for the title bar). Every ending passes through end(), whatever ended the call: either side
// hanging up, a video window closed, a refusal, a cancel, a failure, the call service lost, a
// meeting that died, the box itself going away. end() clears the busy marks, the SIP calls left
// and the SIP video window, so that the next invitation rings.

#include <QObject>

class VoipInCallBox;

namespace Calls {

enum class Backend {
	None,
	Sip,
	Meeting,
};

enum class Phase {
	None,      // no call
	Ringing,   // an invitation waits for the user's answer
	Calling,   // placed or accepted, not connected yet
	Connected, // in the call or in the meeting room
	Ending,    // the box says how it ended and closes
};

class CallState : public QObject {
	Q_OBJECT

public:
	static CallState &instance();

	// The box holds the client's call from now on; a call still held by another box ends first.
	void open(VoipInCallBox *box, Backend backend);
	// Ignored unless box holds the call.
	void setPhase(const VoipInCallBox *box, Phase phase);
	// The call of box is over (once; later calls and other boxes are ignored).
	void end(const VoipInCallBox *box);

	VoipInCallBox *box() const {
		return _box;
	}
	Backend backend() const {
		return _backend;
	}
	Phase phase() const {
		return _phase;
	}
	// A call box holds a call: further invitations are not shown.
	bool busy() const {
		return _box != nullptr;
	}
	// What the title bar tells ("in a video call") and brings the box back from.
	bool connected() const {
		return _phase == Phase::Connected;
	}

signals:
	// The holder or the phase changed.
	void changed();

private:
	CallState() = default;

	// Raw: the box ends its call from its destructor, so it never outlives the pointer.
	VoipInCallBox *_box = nullptr;
	Backend _backend = Backend::None;
	Phase _phase = Phase::None;
};

} // namespace Calls
