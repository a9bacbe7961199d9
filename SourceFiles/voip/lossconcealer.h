#pragma once

#include <cstdint>
#include <vector>

namespace Voip {

// Fills the sound of lost packets of a narrow-band call (8 kHz) from the sound before them: the
// last pitch period repeated, so that what is heard goes on in phase, fading out after 10 ms and
// silent after 60 ms; the first sound after a loss is blended in from the filled one. A voice or a
// tone then loses about what the missing packets held, where a continuation out of phase cancels
// the sound around it.
class LossConcealer {
public:
	static constexpr int kRate = 8000;

	// Received sound, in place: blended in after a loss, then remembered.
	void received(int16_t *samples, int count);
	// Sound for count lost samples.
	void conceal(int16_t *samples, int count);
	// Samples concealed since the last received (0 when none).
	int concealing() const {
		return _concealed;
	}

private:
	static constexpr int kMinPeriod = 40; // 200 Hz
	static constexpr int kMaxPeriod = 120; // 66 Hz
	static constexpr int kMatch = 80; // the 10 ms compared
	static constexpr int kHistory = kMaxPeriod + kMatch;
	static constexpr int kFull = kRate / 100; // full strength for 10 ms
	static constexpr int kSilent = 6 * kRate / 100; // silent after 60 ms

	void remember(const int16_t *samples, int count);
	int period() const;
	int16_t next();

	std::vector<int16_t> _history; // the newest kHistory samples heard, oldest first
	std::vector<int16_t> _cycle; // the period repeated
	int _position = 0;
	int _concealed = 0;
};

} // namespace Voip
