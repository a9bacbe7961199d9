// The module itself: the only code of the program that links OpenAL and FFmpeg.
#include "model/audiolibrary.h"

extern "C" {
#include <libavutil/mem.h>
}

extern "C" __attribute__((visibility("default"))) const AudioLibrary *pexichat_audio_library(unsigned version) {
	if (version != Audio::libraryVersion()) {
		return nullptr;
	}
	// FFmpeg's demuxers allocate what a file's headers declare before reading it (a 93-byte WavPack
	// file with an APE tag asks for 1.8 GB in one block). No sound needs a block this large; a larger
	// one fails as if memory had run out, and the file is refused or read without it.
	static const auto capped = (av_max_alloc(Audio::kLargestFFmpegBlock), true);
	(void)capped;
	static const AudioLibrary library = {
#define PEXI_AUDIO_ADDRESS(name) &::name,
		PEXI_AUDIO_FUNCTIONS(PEXI_AUDIO_ADDRESS)
#undef PEXI_AUDIO_ADDRESS
	};
	return &library;
}
