#include "avd/avd_jitter.h"

#include <algorithm>

namespace avdjitter {

Follower::Follower(int64_t nowMs, Limits limits) : _limits(limits), _ms(limits.leastMs), _calmSince(nowMs) {
}

bool Follower::follow(int64_t nowMs, uint64_t lateSoFar, bool close, int64_t firstPlayedMs) {
	const auto settled = nowMs - std::max(_changedAt, firstPlayedMs) >= _limits.settleMs;
	const auto late = lateSoFar > _lateSeen;
	_lateSeen = lateSoFar;
	auto ms = _ms;
	if (settled && (late || (close && firstPlayedMs))) {
		ms = std::min(_limits.mostMs, ms + _limits.growMs);
		_calmSince = nowMs;
	} else if (nowMs - _calmSince >= _limits.calmMs) {
		ms = std::max(_limits.leastMs, ms > _limits.shrinkMs ? ms - _limits.shrinkMs : 0u);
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
