// Voice notes and played files from peers: the FFmpeg loader opens them from memory, refuses
// absurd rates, channel counts and lengths, and decodes packet by packet as the player does.
#include "fuzzsupport.h"

#include "model/audiolibrary.h"
#include "model/ffmpegloader.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	if (!Audio::loadLibrary()) {
		Fuzz::fail("the sound module did not load");
	}
	// Its complaints about garbage would cost more time than the decode.
	audioLib().av_log_set_level(AV_LOG_QUIET);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	// A start position as the player gives after a seek, mostly from the start.
	const auto steer = input.byte();
	const auto position = (steer & 0x80) ? qint64(input.number() & 0xFFFFF) : qint64(0);
	const auto bytes = input.rest();
	FFMpegLoader loader(QString(), bytes);
	if (!loader.open(position)) {
		return 0;
	}
	const auto frequency = loader.frequency();
	if (frequency != 44100 && frequency != 48000) {
		Fuzz::fail("the loader gives a rate that is played as it is only at 44.1 or 48 kHz");
	}
	int frameBytes = 0;
	switch (loader.format()) {
	case AL_FORMAT_MONO8: frameBytes = 1; break;
	case AL_FORMAT_MONO16:
	case AL_FORMAT_STEREO8: frameBytes = 2; break;
	case AL_FORMAT_STEREO16: frameBytes = 4; break;
	default: Fuzz::fail("an unknown output format");
	}
	QByteArray pcm;
	int64 frames = 0;
	// Bounded as a played note is: the whole decode is kept in memory here.
	for (auto i = 0; i != 20000 && pcm.size() < (64 << 20); ++i) {
		const auto before = pcm.size();
		const auto framesBefore = frames;
		const auto code = loader.readMore(pcm, frames);
		if (frames < framesBefore || pcm.size() < before) {
			Fuzz::fail("the decoded sound shrank");
		}
		if (qint64(pcm.size() - before) != (frames - framesBefore) * frameBytes) {
			Fuzz::fail("the bytes appended do not match the frames counted");
		}
		if (code < 0) {
			break;
		}
	}
	return 0;
}
