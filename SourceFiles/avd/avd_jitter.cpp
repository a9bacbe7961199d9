#include "avd/avd_jitter.h"

#include <algorithm>
#include <cstdlib>

namespace avdjitter {

Follower::Follower(int64_t nowMs, Limits limits) : _limits(limits), _ms(limits.leastMs), _calmSince(nowMs) {
}

bool Follower::follow(int64_t nowMs, uint64_t lateSoFar, bool close, int64_t firstPlayedMs, unsigned latenessMs) {
	const auto settled = nowMs - std::max(_changedAt, firstPlayedMs) >= _limits.settleMs;
	const auto late = lateSoFar > _lateSeen;
	_lateSeen = lateSoFar;
	const auto beyond = firstPlayedMs && latenessMs > _ms;
	_lateLooks = beyond ? _lateLooks + 1 : 0;
	if (beyond) {
		_sized = false;
	}
	_latenessSinceCalm = std::max(_latenessSinceCalm, firstPlayedMs ? latenessMs : 0u);
	auto ms = _ms;
	// Once the buffer holds the lateness of a jittery network, sound close to its time at the
	// speaker is not the buffer's: it comes as close at 160 ms as at 110, and each step stalled it.
	if (settled && (late || (close && firstPlayedMs && !_sized))) {
		ms = ms + _limits.growMs;
		if (_lateLooks >= _limits.lateLooks) {
			// To the lateness seen in steps of 5 ms: one stall of the sound, not one each 2 s.
			ms = std::max(ms, (latenessMs + _limits.marginMs + 4) / 5 * 5);
			_sized = true;
		}
		ms = std::min(_limits.mostMs, ms);
		_calmSince = nowMs;
		_latenessSinceCalm = 0;
	} else if (nowMs - _calmSince >= _limits.calmMs) {
		// Not below the lateness of the calm: it would only grow again.
		const auto floor = std::max(_limits.leastMs, _latenessSinceCalm ? (_latenessSinceCalm + _limits.marginMs + 4) / 5 * 5 : 0u);
		if (ms > floor) {
			ms = std::max(floor, ms > _limits.shrinkMs ? ms - _limits.shrinkMs : 0u);
		}
		_calmSince = nowMs;
		_latenessSinceCalm = 0;
	}
	if (ms == _ms) {
		return false;
	}
	_ms = ms;
	_changedAt = nowMs;
	return true;
}

} // namespace avdjitter

namespace avdjitter {

namespace {

constexpr int64_t kWindowUs = 2000000;
// A step in the send times longer than this is another stream (or the sender's clock set anew).
constexpr int64_t kLongestStepUs = 10000000;

} // namespace

Lateness::Lateness(int clockRate) : _rate(clockRate > 0 ? clockRate : 48000) {
}

void Lateness::packet(int64_t arrivalUs, uint32_t rtpTime) {
	const auto step = int64_t(int32_t(rtpTime - _lastTime));
	if (!_started || std::abs(step) * 1000000 / _rate > kLongestStepUs) {
		_started = true;
		_sent = 0;
		_earliest.clear();
	} else {
		_sent += step;
	}
	_lastTime = rtpTime;
	const auto transit = arrivalUs - _sent * 1000000 / _rate;
	while (!_earliest.empty() && _earliest.back().second >= transit) {
		_earliest.pop_back();
	}
	_earliest.emplace_back(arrivalUs, transit);
	while (_earliest.front().first < arrivalUs - kWindowUs) {
		_earliest.pop_front();
	}
	_mostUs = std::max(_mostUs, transit - _earliest.front().second);
}

unsigned Lateness::take() {
	const auto result = unsigned((_mostUs + 999) / 1000);
	_mostUs = 0;
	return result;
}

} // namespace avdjitter
