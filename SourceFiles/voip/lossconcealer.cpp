#include "voip/lossconcealer.h"

#include <algorithm>
#include <cmath>

namespace Voip {

void LossConcealer::remember(const int16_t *samples, int count) {
	_history.insert(_history.end(), samples, samples + count);
	if (int(_history.size()) > kHistory) {
		_history.erase(_history.begin(), _history.end() - kHistory);
	}
}

// The lag at which the last 10 ms match the sound before them best (normalised correlation).
int LossConcealer::period() const {
	const auto size = int(_history.size());
	const auto end = _history.data() + size;
	auto best = kMinPeriod;
	auto bestScore = -1.;
	for (auto lag = kMinPeriod; lag <= kMaxPeriod; ++lag) {
		double cross = 0., energy = 0.;
		for (auto i = 1; i <= kMatch; ++i) {
			const double earlier = end[-i - lag];
			cross += double(end[-i]) * earlier;
			energy += earlier * earlier;
		}
		const auto score = energy > 0. ? cross / std::sqrt(energy) : 0.;
		if (score > bestScore) {
			bestScore = score;
			best = lag;
		}
	}
	return best;
}

int16_t LossConcealer::next() {
	const auto value = _cycle[_position];
	_position = (_position + 1) % int(_cycle.size());
	return value;
}

void LossConcealer::conceal(int16_t *samples, int count) {
	if (int(_history.size()) < kHistory) {
		std::fill(samples, samples + count, int16_t(0));
		_concealed += count;
		return;
	}
	if (!_concealed) {
		_cycle.assign(_history.end() - period(), _history.end());
		_position = 0;
	}
	for (auto i = 0; i != count; ++i, ++_concealed) {
		const auto value = next();
		const auto gain = (_concealed < kFull) ? 1.
			: std::max(0., 1. - double(_concealed - kFull) / (kSilent - kFull));
		samples[i] = int16_t(std::lround(value * gain));
	}
}

void LossConcealer::received(int16_t *samples, int count) {
	if (_concealed && !_cycle.empty()) {
		// The filled sound fades into the received over a quarter period and a millisecond for each
		// 10 ms filled, as long as the filled sound is still heard.
		const auto fade = std::min(count, int(_cycle.size()) / 4 + (_concealed / kFull + 1) * (kRate / 1000));
		for (auto i = 0; i != fade; ++i) {
			const auto at = _concealed + i;
			const auto gain = (at < kFull) ? 1. : std::max(0., 1. - double(at - kFull) / (kSilent - kFull));
			const auto weight = double(i + 1) / (fade + 1);
			samples[i] = int16_t(std::lround(samples[i] * weight + next() * gain * (1. - weight)));
		}
	}
	_concealed = 0;
	remember(samples, count);
}

} // namespace Voip
