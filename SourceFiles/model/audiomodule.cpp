// The module itself: the only code of the program that links OpenAL and FFmpeg.
#include "model/audiolibrary.h"

extern "C" __attribute__((visibility("default"))) const AudioLibrary *pexichat_audio_library(unsigned version) {
	if (version != Audio::libraryVersion()) {
		return nullptr;
	}
	static const AudioLibrary library = {
#define PEXI_AUDIO_ADDRESS(name) &::name,
		PEXI_AUDIO_FUNCTIONS(PEXI_AUDIO_ADDRESS)
#undef PEXI_AUDIO_ADDRESS
	};
	return &library;
}
