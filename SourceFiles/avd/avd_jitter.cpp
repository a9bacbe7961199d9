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

void Gaps::lost(uint64_t fromNs, uint64_t toNs) {
	if (toNs <= fromNs) {
		return;
	}
	std::lock_guard<std::mutex> guard(_lock);
	_gaps[_next++ % _gaps.size()] = {fromNs, toNs};
}

bool Gaps::covers(uint64_t atNs, uint64_t durationNs) const {
	// Resampling moves a part's edges by a sample or so; a frame beside a stretch is not in it.
	constexpr uint64_t kSlackNs = 1000000;
	const auto end = atNs + durationNs;
	std::lock_guard<std::mutex> guard(_lock);
	return std::any_of(_gaps.cbegin(), _gaps.cend(), [&](const std::pair<uint64_t, uint64_t> &gap) {
		return gap.second > gap.first && atNs + kSlackNs < gap.second && gap.first + kSlackNs < end;
	});
}

} // namespace avdjitter
