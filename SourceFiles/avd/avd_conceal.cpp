#include "avd/avd_conceal.h"

#include <algorithm>
#include <cmath>

namespace avdconceal {

namespace {

// The shortest and longest periods looked for, and the sound they are compared over. A voice's
// pitch period is 2 to 15 ms; two tones mixed repeat only every period of both (440 and 300 Hz:
// 50 ms), and a stretch of one tone's period repeated made a sound that was neither.
constexpr int kShortestPeriodUs = 1000;
constexpr int kLongestPeriodUs = 50000;
constexpr int kCompareUs = 10000;
// The history kept: the compared sound and a longest period before it, and some.
constexpr int kHistoryUs = 80000;
// A lost frame is the decoder's frame of the same time, give or take this.
constexpr uint64_t kSameFrameNs = 5000000;
// Periods alike at least this much are repeated; for less (noise, a sound just ending) the
// decoder's concealment stands.
constexpr float kLeastLikeness = 0.5f;
// Periods alike within this of the most alike are as good as it.
constexpr double kLikenessSlack = 0.005;
// The decoded sound after a loss is faded in from the repetition over this long: longer, a decoded
// tone whose phase the decoder's guess had moved partly cancelled the repetition's.
constexpr int kFadeInUs = 5000;
// A steady sound that comes back from the decoder far weaker than it was is repeated for up to this
// many frames more after each lost one: the decoder's state is its own concealment's, and its sound
// comes back slowly (a 300 Hz tone over five frames: 0.003, 0.09, 0.43, 0.73, 0.92 of its power).
constexpr int kMostExtended = 4;
// A repetition goes on through the decoder's weak frames for this long at most, whatever the losses
// among them: a sender gone quiet during it is not held for ever.
constexpr int kMostHeldUs = 400000;
// After a loss the decoder's state is a guess, and in its speech mode it can run away: a sweep's
// frames came out three to four times as loud as sent for 40 to 80 ms, one to three frames after a
// loss, with or without the next packet's copy. Its frames so long after a loss, and on while it
// runs away, are held to one and a half times the power of the loudest frame of the sound before
// that came clear of any loss (the last half second of it); a loss that interrupted silence holds
// nothing down, so that a voice that starts right after it is not cut.
constexpr int kSettleUs = 120000;
constexpr size_t kLevelsKept = 25;
constexpr double kMostRise = 1.5;
constexpr double kSilence = 16.0; // mean power of a frame (samples of 16 bits), about -66 dBFS
// The decoder's sound after a repeated run of a steady one comes back over a few frames (a 300 Hz
// tone: 0.43, 0.73, 0.92 of its power); those below half of it are repeated instead, and those
// below this share are raised to its power, for so many frames and while each is louder than the
// decoder's frame before it (a sender that fades, or goes on softer, is left so). At 5 % loss a low tone kept
// 0.98 of its power, each loss's frame at 0.73 the most of what it lost.
constexpr double kLiftBelow = 0.9;
constexpr int kLiftFrames = 3;
constexpr double kRising = 1.05;

// The length of a frame's size field in a packet of two or more frames, 0 where the packet ends.
size_t sizeField(const uint8_t *at, const uint8_t *end, size_t &frameSize) {
	if (at >= end) {
		return 0;
	}
	if (at[0] < 252) {
		frameSize = at[0];
		return 1;
	}
	if (at + 1 >= end) {
		return 0;
	}
	frameSize = at[0] + 4 * size_t(at[1]);
	return 2;
}

int16_t clamped(double value) {
	return int16_t(std::clamp(std::lround(value), -32768L, 32767L));
}

// Each sample of a frame times the gain at its place in the frame.
template <typename GainAt>
void scaled(int16_t *samples, size_t frames, int channels, GainAt gainAt) {
	for (size_t i = 0; i != frames; ++i) {
		const auto gain = gainAt(i);
		for (auto c = 0; c != channels; ++c) {
			auto &sample = samples[i * size_t(channels) + size_t(c)];
			sample = clamped(sample * gain);
		}
	}
}

} // namespace

bool carriesCopy(const uint8_t *packet, size_t size) {
	if (!packet || size < 2) {
		return false;
	}
	const auto toc = packet[0];
	const auto config = toc >> 3;
	if (config >= 16) {
		return false; // music mode: no speech layer
	}
	// The speech layer's frames in the packet's first frame: one for 10 and 20 ms, two for 40, three for 60.
	const auto duration = (config < 12) ? (config & 3) : (config & 1);
	const auto frames = (config < 12 && duration >= 2) ? duration : 1;
	const auto stereo = (toc & 0x04) != 0;
	const auto end = packet + size;
	auto first = packet + 1;
	switch (toc & 3) {
	case 0:
	case 1:
		break;
	case 2: {
		size_t length = 0;
		const auto field = sizeField(first, end, length);
		if (!field) {
			return false;
		}
		first += field;
		break;
	}
	default: {
		const auto count = packet[1];
		first = packet + 2;
		if (count & 0x40) {
			// Padding: its length in bytes of 255 and one more.
			while (first < end && *first++ == 255) {
			}
		}
		if (count & 0x80) {
			for (auto i = 1; i < (count & 0x3F); ++i) {
				size_t length = 0;
				const auto field = sizeField(first, end, length);
				if (!field) {
					return false;
				}
				first += field;
			}
		}
		break;
	}
	}
	if (first >= end) {
		return false;
	}
	// The speech layer opens with a voice activity flag for each of its frames and the copy's flag,
	// for the mid channel, then the same for the side channel; coded with even odds, they are the
	// leading bits of its first byte.
	const auto mid = (first[0] >> (7 - frames)) & 1;
	const auto side = stereo ? (first[0] >> (7 - (2 * frames + 1))) & 1 : 0;
	return mid || side;
}

Concealer::Concealer(int rate, int channels) : _rate(std::max(rate, 8000)), _channels(std::max(channels, 1)) {
}

void Concealer::lost(uint64_t pts) {
	_losses.push_back({pts, false});
	while (_losses.size() > 64) {
		_losses.pop_front();
	}
	_awaiting = true;
}

void Concealer::nextPacket(uint64_t, bool copy) {
	if (_awaiting && !_losses.empty()) {
		// Only the last frame before the packet can be made from its copy.
		_losses.back().copy = copy;
	}
	_awaiting = false;
}

bool Concealer::takeLoss(uint64_t pts, bool &copy) {
	while (!_losses.empty() && _losses.front().pts + kSameFrameNs < pts) {
		_losses.pop_front();
	}
	if (_losses.empty() || _losses.front().pts > pts + kSameFrameNs) {
		return false;
	}
	copy = _losses.front().copy;
	_losses.pop_front();
	return true;
}

void Concealer::remember(const int16_t *samples, size_t frames) {
	const auto kept = size_t(int64_t(_rate) * kHistoryUs / 1000000) * size_t(_channels);
	_history.insert(_history.end(), samples, samples + frames * size_t(_channels));
	if (_history.size() > kept) {
		_history.erase(_history.begin(), _history.end() - kept);
	}
}

void Concealer::findPeriod() {
	_period = 0;
	_likeness = 0;
	const auto count = _history.size() / size_t(_channels);
	const auto window = size_t(int64_t(_rate) * kCompareUs / 1000000);
	const auto shortest = size_t(int64_t(_rate) * kShortestPeriodUs / 1000000);
	const auto longest = std::min(size_t(int64_t(_rate) * kLongestPeriodUs / 1000000), count > window ? count - window : 0);
	if (longest < shortest) {
		return;
	}
	std::vector<float> mono(count);
	for (size_t i = 0; i != count; ++i) {
		float sum = 0;
		for (auto c = 0; c != _channels; ++c) {
			sum += _history[i * size_t(_channels) + size_t(c)];
		}
		mono[i] = sum / float(_channels);
	}
	double recent = 0;
	for (auto n = count - window; n != count; ++n) {
		recent += double(mono[n]) * mono[n];
	}
	// Silence, or nearly: nothing to repeat.
	if (recent < double(window) * 4.0) {
		return;
	}
	std::vector<double> likeness(longest + 1, 0.0);
	auto best = 0.0;
	for (auto lag = shortest; lag <= longest; ++lag) {
		double cross = 0, before = 0;
		for (auto n = count - window; n != count; ++n) {
			cross += double(mono[n]) * mono[n - lag];
			before += double(mono[n - lag]) * mono[n - lag];
		}
		likeness[lag] = (before > 0) ? cross / std::sqrt(recent * before) : 0.0;
		best = std::max(best, likeness[lag]);
	}
	// The shortest period (a peak of likeness) nearly as alike as the best: a longer one repeats
	// more of what came before, a low tone's weak frames after an earlier loss among it.
	for (auto lag = shortest; lag <= longest; ++lag) {
		const auto peak = (lag == shortest || likeness[lag] >= likeness[lag - 1])
			&& (lag == longest || likeness[lag] >= likeness[lag + 1]);
		if (peak && likeness[lag] >= best - kLikenessSlack) {
			_period = lag;
			_likeness = float(likeness[lag]);
			break;
		}
	}
	_template.assign(_history.end() - std::ptrdiff_t(_period * size_t(_channels)), _history.end());
	_phase = 0;
	// Never louder than the loudest frame clear of any loss: a runaway of the decoder's, held down to
	// one and a half times that, was repeated so for 400 ms through the weak frames after the next
	// losses (a sweep at 20 % loss: 1.06 of its power).
	if (!_levels.empty() && !_template.empty()) {
		double sum = 0;
		for (const auto value : _template) {
			sum += double(value) * value;
		}
		const auto power = sum / double(_template.size());
		const auto loudest = *std::max_element(_levels.begin(), _levels.end());
		if (power > loudest && loudest > 0) {
			const auto scale = float(std::sqrt(loudest / power));
			for (auto &value : _template) {
				value *= scale;
			}
		}
	}
}

double Concealer::energy(const int16_t *samples, size_t frames) const {
	double sum = 0;
	for (size_t i = 0; i != frames * size_t(_channels); ++i) {
		sum += double(samples[i]) * samples[i];
	}
	return sum;
}

// Mean power a sample.
double Concealer::power(const int16_t *samples, size_t frames) const {
	return energy(samples, frames) / double(frames * size_t(_channels));
}

double Concealer::repeatedEnergy(size_t frames) const {
	double sum = 0;
	for (size_t i = 0; i != frames; ++i) {
		const auto at = ((_phase + i) % _period) * size_t(_channels);
		for (auto c = 0; c != _channels; ++c) {
			sum += double(_template[at + size_t(c)]) * _template[at + size_t(c)];
		}
	}
	return sum;
}

void Concealer::repeat(int16_t *samples, size_t frames, bool fadeIn) {
	// A steady sound goes on at its level for 60 ms of losses and fades out by 200 ms; a less
	// steady one from 20 ms and by 80 ms.
	const auto steady = _likeness >= 0.9f;
	const auto holdFrames = double(_rate) * (steady ? 0.06 : 0.02);
	const auto goneFrames = double(_rate) * (steady ? 0.2 : 0.08);
	const auto fadeFrames = double(_rate) * kFadeInUs / 1e6;
	for (size_t i = 0; i != frames; ++i) {
		// Fading in, the decoded sound is back: the run of losses grows no longer.
		const auto run = double(_run + (fadeIn ? 0 : i));
		const auto gain = run <= holdFrames ? 1.0 : std::max(0.0, 1.0 - (run - holdFrames) / (goneFrames - holdFrames));
		const auto weight = fadeIn ? std::max(0.0, 1.0 - double(i) / fadeFrames) : 1.0;
		const auto at = ((_phase + i) % _period) * size_t(_channels);
		for (auto c = 0; c != _channels; ++c) {
			auto &sample = samples[i * size_t(_channels) + size_t(c)];
			const auto value = weight * gain * _template[at + size_t(c)] + (1.0 - weight) * sample;
			sample = clamped(value);
		}
	}
	_phase = (_phase + frames) % _period;
	if (!fadeIn) {
		_run += frames;
		_held += frames;
	}
}

void Concealer::follow(const int16_t *samples, size_t frames, bool held) {
	if (!frames || held) {
		return;
	}
	const auto settle = size_t(int64_t(_rate) * kSettleUs / 1000000);
	if (size_t(_sinceLoss) * frames >= settle) {
		_levels.push_back(power(samples, frames));
		while (_levels.size() > kLevelsKept) {
			_levels.pop_front();
		}
	}
}

bool Concealer::holdDown(int16_t *samples, size_t frames) {
	const auto settle = size_t(int64_t(_rate) * kSettleUs / 1000000);
	const auto most = size_t(int64_t(_rate) * kMostHeldUs / 1000000);
	// Held from a loss on while the decoder may run away, and then for as long as it does.
	const auto armed = _ceiling > 0 && frames
		&& (size_t(_sinceLoss) * frames < settle || (_runaway && _runaway * frames < most));
	if (!armed) {
		_gain = 1;
		_runaway = 0;
		return false;
	}
	const auto level = power(samples, frames);
	const auto target = (level > _ceiling) ? std::sqrt(_ceiling / level) : 1.0;
	_runaway = (target < 1.0) ? _runaway + 1 : 0;
	if (target >= 1.0 && _gain >= 1.0) {
		return false;
	}
	// From the last frame's gain to this one's: down within 2.5 ms (the runaway is on at once), back
	// up over the frame; no step in the sound either way.
	const auto ramp = (target < _gain) ? std::min(frames, size_t(_rate / 400)) : frames;
	scaled(samples, frames, _channels, [&](size_t i) {
		return (i < ramp) ? _gain + (target - _gain) * double(i + 1) / double(ramp) : target;
	});
	_gain = target;
	return true;
}

bool Concealer::liftUp(int16_t *samples, size_t frames) {
	if (!frames || (!_lifting && _liftGain <= 1.0)) {
		return false;
	}
	// The gain at the middle of each half of the frame: the decoder's sound rises within it too.
	auto first = 1.0, second = 1.0;
	if (_lifting) {
		--_lifting;
		const auto half = frames / 2;
		if (half && _raw > 0 && _raw < kLiftBelow * _liftTo && _raw > kRising * _rawBefore) {
			const auto gainOf = [&](const int16_t *from, size_t count) {
				const auto level = power(from, count);
				return level > 0 ? std::clamp(std::sqrt(_liftTo / level), 1.0, std::sqrt(2.0)) : 1.0;
			};
			first = gainOf(samples, half);
			second = gainOf(samples + half * size_t(_channels), frames - half);
		} else {
			_lifting = 0;
		}
	}
	// From the last frame's gain within 2.5 ms, then from the first half's to the second's: no step
	// in the sound.
	const auto ramp = std::min(frames / 4, size_t(_rate / 400));
	const auto quarter = double(frames) / 4, last = double(frames) * 3 / 4;
	scaled(samples, frames, _channels, [&](size_t i) {
		const auto x = double(i);
		const auto shape = x <= quarter ? first : x >= last ? second : first + (second - first) * (x - quarter) / (last - quarter);
		return (i < ramp) ? _liftGain + (shape - _liftGain) * double(i + 1) / double(ramp) : shape;
	});
	_liftGain = second;
	return true;
}

bool Concealer::decoded(uint64_t pts, int16_t *samples, size_t frames) {
	_rawBefore = _raw;
	_raw = frames ? power(samples, frames) : 0.0;
	auto copy = false;
	const auto isLost = takeLoss(pts, copy);
	if (isLost) {
		if (!_runaway && size_t(_sinceLoss) * frames >= size_t(int64_t(_rate) * kSettleUs / 1000000)) {
			// A new run of losses: what the sound before it may rise to, unless it was silent.
			const auto before = _history.size() >= frames * size_t(_channels)
				? power(_history.data() + _history.size() - frames * size_t(_channels), frames)
				: 0.0;
			const auto loudest = _levels.empty() ? 0.0 : *std::max_element(_levels.begin(), _levels.end());
			_ceiling = (before >= kSilence && loudest >= kSilence) ? kMostRise * loudest : 0.0;
		}
		_sinceLoss = 0;
	} else if (_sinceLoss < (1 << 20)) {
		++_sinceLoss;
	}
	// Held down first: what is remembered, and repeated at the next loss, is the sound as played.
	const auto held = (!isLost || copy) && holdDown(samples, frames);
	const auto changed = decodedFrame(isLost, copy, samples, frames);
	follow(samples, frames, held);
	return changed || held;
}

bool Concealer::decodedFrame(bool isLost, bool copy, int16_t *samples, size_t frames) {
	if (isLost && !copy) {
		// Each lost frame sets the decoder back again: its weak frames after it may be repeated anew.
		_extended = 0;
		_lifting = 0;
		_liftGain = 1;
		if (!_repeating) {
			findPeriod();
			_repeating = _period && _likeness >= kLeastLikeness;
			_run = 0;
			_held = 0;
		}
		if (_repeating) {
			repeat(samples, frames, false);
			++_concealed;
			remember(samples, frames);
			return true;
		}
		remember(samples, frames);
		return false;
	}
	if (_repeating) {
		// The decoder's sound after a loss comes back from a state it had to guess: faded in over
		// its first two frames from the repetition. A steady sound that comes back far weaker than
		// it was is the decoder's guess, not the sound: its first frames are repeated as well.
		const auto heldMost = size_t(int64_t(_rate) * kMostHeldUs / 1000000);
		if (_extended < kMostExtended && _held < heldMost && _likeness >= 0.9f
			&& energy(samples, frames) < 0.5 * repeatedEnergy(frames)) {
			++_extended;
			// Not a loss: the run of losses that fades the repetition out recedes by the frame the
			// decoder brought (counted, each loss of a few in a row began its fade 60 ms after the
			// first loss, and a low tone kept 0.78 of its power at 20 % loss).
			const auto run = _run;
			repeat(samples, frames, false);
			_run = run > frames ? run - frames : 0;
			++_concealed;
			remember(samples, frames);
			return true;
		}
		if (_likeness >= 0.9f && _period && !_levels.empty()) {
			// To the period repeated, and never above the loudest frame clear of any loss: what was
			// raised is repeated at the next loss, and raised to again.
			double sum = 0;
			for (const auto value : _template) {
				sum += double(value) * value;
			}
			_liftTo = std::min(sum / double(_template.size()), *std::max_element(_levels.begin(), _levels.end()));
			_lifting = kLiftFrames;
		}
		liftUp(samples, frames);
		repeat(samples, frames, true);
		_repeating = false;
		_extended = 0;
		remember(samples, frames);
		return true;
	}
	const auto lifted = liftUp(samples, frames);
	remember(samples, frames);
	return lifted;
}

} // namespace avdconceal
