#pragma once

// How long a received member's jitter buffer holds its sound. It starts at the shortest and grows
// by a step when packets come after their time or the sound comes close to the speaker's time, and
// comes back down a small step after a long calm: a fixed 60 ms played 20 ms after a browser on a
// quiet network, a fixed 40 or 50 lost sound under load.
//
// The decoder's in-band FEC holds one frame back to make a lost packet from the next one's copy,
// which takes a frame of the buffer's room. It is switched on with the first lost packet and the
// buffer grows by that frame at once; the shortest then is 30 ms (the hold leaves it 10), against
// 20 ms without it (a calm member at 40 was heard 6 to 8 ms after a browser, at 30 with the hold 1
// to 5). It stays on: the decoder keeps its frame's delay when it is switched off while playing.

#include <cstdint>

namespace avdjitter {

struct Limits {
	unsigned leastMs = 20;
	// The shortest once the decoder holds a frame for in-band FEC.
	unsigned leastFecMs = 30;
	// The decoder's hold: added at once when it starts.
	unsigned holdMs = 20;
	unsigned mostMs = 160;
	unsigned growMs = 20;
	unsigned shrinkMs = 10;
	// Without lateness this long, one step down.
	int64_t calmMs = 15000;
	// The speaker's time is set some while after its first sound and after each change: lateness
	// seen meanwhile says nothing of the buffer.
	int64_t settleMs = 2000;
};

// One look at the sound since the last.
struct Seen {
	uint64_t lateSoFar = 0; // late packets the jitter buffers have counted so far
	uint64_t lostSoFar = 0; // and lost ones
	bool close = false; // some sound came close to its time at the speaker
	int64_t firstPlayedMs = 0; // when the speaker first had sound in time (0: not yet)
};

class Follower {
public:
	explicit Follower(int64_t nowMs, Limits limits = Limits());

	unsigned ms() const {
		return _ms;
	}
	// Whether the decoder should use in-band FEC (and hold its frame for it).
	bool fec() const {
		return _fec;
	}

	// True when the buffer's time or fec() changed.
	bool follow(int64_t nowMs, const Seen &seen);

private:
	Limits _limits;
	unsigned _ms;
	bool _fec = false;
	uint64_t _lateSeen = 0;
	uint64_t _lostSeen = 0;
	int64_t _calmSince;
	int64_t _changedAt = 0;
};

} // namespace avdjitter
