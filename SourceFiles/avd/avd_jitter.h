#pragma once

// How long a received member's jitter buffer holds its sound. It starts at the shortest and grows
// by a step when packets come after their time or the sound comes close to the speaker's time, and
// comes back down a small step after a long calm: a fixed 60 ms played 20 ms after a browser on a
// quiet network, a fixed 40 or 50 lost sound under load. The shortest is 25 ms: at 40 a calm
// member was heard 6 to 8 ms after a browser, at 30 about 1 to 4 ms after it; at 20 the decoder's
// hold of one frame for in-band FEC left the sound so little room that it came close to the
// speaker's time and grew again and again.

#include <cstdint>

namespace avdjitter {

struct Limits {
	unsigned leastMs = 25;
	unsigned mostMs = 160;
	unsigned growMs = 20;
	unsigned shrinkMs = 10;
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
	// in time (0: not yet). True when the buffer's time changed.
	bool follow(int64_t nowMs, uint64_t lateSoFar, bool close, int64_t firstPlayedMs);

private:
	Limits _limits;
	unsigned _ms;
	uint64_t _lateSeen = 0;
	int64_t _calmSince;
	int64_t _changedAt = 0;
};

} // namespace avdjitter
