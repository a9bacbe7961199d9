#pragma once

// A received member's sound where packets were lost. The decoder's own concealment of a lost Opus
// frame in its speech modes (SILK) is noise for a voiced sound it took for no speech: a steady tone
// keeps 2 to 4 % of its power in the lost frame and 7 % in the frame after, so at 20 % loss a tone
// kept 0.62 of its power where a browser's receiver keeps 0.99. A frame the next packet carries no
// copy of is made here instead by repeating the last stretch of the sound that repeats itself (a
// voice's pitch period, or the longer one of a mix of tones), fading only over a longer run of
// losses, and the decoded sound after it is faded in from that repetition. After a loss the
// decoder's own frames are held to the level of the sound before it: its state a guess, it can run
// away to several times the sender's power.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace avdconceal {

// Whether an Opus packet carries a coarse copy of the frame before it (in-band FEC): the flag after
// the voice activity flags that open its speech layer. Packets of the music mode (CELT) carry none.
bool carriesCopy(const uint8_t *packet, size_t size);

class Concealer {
public:
	// Interleaved 16-bit sound at rate, channels.
	Concealer(int rate, int channels);

	// The frames lost, as the decoder is told of them (their times, ns), and whether the packet that
	// came next carries a copy of the last of them.
	void lost(uint64_t pts);
	void nextPacket(uint64_t pts, bool carriesCopy);

	// Each frame the decoder gives, in order: the frames it concealed of those without a copy are
	// made anew, the first one decoded after them fades in. True when the frame was changed.
	bool decoded(uint64_t pts, int16_t *samples, size_t frames);

	uint64_t concealed() const {
		return _concealed;
	}

private:
	struct Loss {
		uint64_t pts = 0;
		bool copy = false;
	};
	bool takeLoss(uint64_t pts, bool &copy);
	bool decodedFrame(bool lost, bool copy, int16_t *samples, size_t frames);
	void remember(const int16_t *samples, size_t frames);
	// The period of the sound heard (in frames of samples), and how alike the periods are.
	void findPeriod();
	void repeat(int16_t *samples, size_t frames, bool fadeIn);
	double energy(const int16_t *samples, size_t frames) const;
	double power(const int16_t *samples, size_t frames) const;
	double repeatedEnergy(size_t frames) const; // of the next frames repeated, before any fade
	// The sender's sound as it was before the losses, told frame by frame; and the decoder's frames
	// after a loss held to it.
	void follow(const int16_t *samples, size_t frames, bool held);
	bool holdDown(int16_t *samples, size_t frames);
	// The decoder's first frames after a repeated run, coming back weaker than the sound repeated,
	// raised to it while they rise.
	bool liftUp(int16_t *samples, size_t frames);

	int _rate;
	int _channels;
	std::vector<int16_t> _history; // the last sound given, interleaved
	std::deque<Loss> _losses;
	std::vector<float> _template; // a period of the sound before the run of losses, interleaved
	size_t _period = 0;
	size_t _phase = 0;
	float _likeness = 0;
	size_t _run = 0; // frames of samples made in the current run of losses
	size_t _held = 0; // frames of samples made since the repetition began
	bool _repeating = false;
	int _extended = 0; // decoded frames after the run repeated instead
	bool _awaiting = false; // a loss told, the packet after it not yet
	uint64_t _concealed = 0;
	std::deque<double> _levels; // the mean power of the last frames decoded well clear of a loss
	int _sinceLoss = 1 << 20; // decoded frames since the last loss
	double _ceiling = 0; // the most a frame after the last loss may have (0: none held)
	double _gain = 1; // what the last frame held down ended at
	size_t _runaway = 0; // frames of the decoder's in a row held down
	double _raw = 0; // the mean power of the decoder's frame before any change, and of the one before
	double _rawBefore = 0;
	double _liftTo = 0; // the mean power of the repeated period
	int _lifting = 0; // decoded frames still to be raised after a repeated run
	double _liftGain = 1; // what the last frame raised ended at
};

} // namespace avdconceal
