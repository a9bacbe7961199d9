#include "avd/avd_jitter.h"

#include <algorithm>

namespace avdjitter {

Follower::Follower(int64_t nowMs, Limits limits) : _limits(limits), _ms(limits.leastMs), _calmSince(nowMs) {
}

bool Follower::follow(int64_t nowMs, const Seen &seen) {
	const auto settled = nowMs - std::max(_changedAt, seen.firstPlayedMs) >= _limits.settleMs;
	const auto late = seen.lateSoFar > _lateSeen;
	const auto lost = seen.lostSoFar > _lostSeen;
	_lateSeen = seen.lateSoFar;
	_lostSeen = seen.lostSoFar;
	auto ms = _ms;
	if (lost && !_fec) {
		// Not waiting for the speaker to settle: the hold takes the room from the next frame on.
		_fec = true;
		ms = std::min(_limits.mostMs, std::max(_limits.leastFecMs, ms + _limits.holdMs));
		_calmSince = nowMs;
		_ms = ms;
		_changedAt = nowMs;
		return true;
	}
	const auto least = _fec ? _limits.leastFecMs : _limits.leastMs;
	if (settled && (late || (seen.close && seen.firstPlayedMs))) {
		ms = std::min(_limits.mostMs, ms + _limits.growMs);
		_calmSince = nowMs;
	} else if (nowMs - _calmSince >= _limits.calmMs) {
		ms = std::max(least, ms > _limits.shrinkMs ? ms - _limits.shrinkMs : 0u);
		_calmSince = nowMs;
	}
	if (ms == _ms) {
		return false;
	}
	_ms = ms;
	_changedAt = nowMs;
	return true;
}

} // namespace avdjitter
