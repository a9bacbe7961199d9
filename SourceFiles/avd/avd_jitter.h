#pragma once

// How long a received member's jitter buffer holds its sound. It starts at the shortest and grows
// by a step when packets come after their time or the sound comes close to the speaker's time, and
// comes back down a small step after a long calm: a fixed 60 ms played 20 ms after a browser on a
// quiet network, a fixed 40 or 50 lost sound under load. The shortest is 25 ms: at 40 a calm
// member was heard 6 to 8 ms after a browser, at 30 about 1 to 4 ms after it; at 20 the decoder's
// hold of one frame for in-band FEC left the sound so little room that it came close to the
// speaker's time and grew again and again.

#include <cstdint>
#include <deque>
#include <utility>

namespace avdjitter {

struct Limits {
	unsigned leastMs = 25;
	unsigned mostMs = 160;
	unsigned growMs = 20;
	unsigned shrinkMs = 10;
	// Lateness beyond the buffer in this many looks in a row is a jittery network, not a stall of a
	// moment: the buffer grows at once to the lateness seen, and this much more.
	int lateLooks = 2;
	unsigned marginMs = 10;
	// Without lateness this long, one step down.
	int64_t calmMs = 15000;
	// The speaker's time is set some while after its first sound and after each change: lateness
	// seen meanwhile says nothing of the buffer.
	int64_t settleMs = 2000;
};

class Follower {
public:
	explicit Follower(int64_t nowMs, Limits limits = Limits());

	unsigned ms() const {
		return _ms;
	}

	// One look at the sound since the last: the late packets the jitter buffers have counted so far,
	// whether some sound came close to its time at the speaker, and when the speaker first had sound
	// in time (0: not yet), and the most a packet since the last look came after the earliest of
	// late (Lateness). True when the buffer's time changed.
	bool follow(int64_t nowMs, uint64_t lateSoFar, bool close, int64_t firstPlayedMs, unsigned latenessMs = 0);

private:
	Limits _limits;
	unsigned _ms;
	uint64_t _lateSeen = 0;
	int64_t _calmSince;
	int64_t _changedAt = 0;
	int _lateLooks = 0; // looks in a row with packets later than the buffer holds
	bool _sized = false; // grown to the lateness seen, which it still holds
	unsigned _latenessSinceCalm = 0;
};

// How late the packets of one sound come against the earliest of the last 2 s, by their send
// times (RTP timestamps at a clock rate). With 100 ms of delay and 50 ms of jitter the buffer grew
// 20 ms at a time, one step each 2 s: 8 s of late packets, and a stall of the sound at each step.
class Lateness {
public:
	explicit Lateness(int clockRate = 48000);

	void packet(int64_t arrivalUs, uint32_t rtpTime);
	// The latest packet since the last take, in ms (rounded up; 0: none late).
	unsigned take();

private:
	int _rate;
	bool _started = false;
	uint32_t _lastTime = 0;
	int64_t _sent = 0; // the packet's time in the sender's clock, in its units, since the first
	std::deque<std::pair<int64_t, int64_t>> _earliest; // (arrival, transit), transit rising: the window's least first
	int64_t _mostUs = 0;
};

} // namespace avdjitter
