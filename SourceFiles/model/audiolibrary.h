#pragma once

// OpenAL and FFmpeg (with the codecs they pull in, over a hundred shared libraries) are not linked
// into the program: the module pexichat-audio.so links them and hands out a table of the functions
// the sound code calls, loaded when sound is first needed. Code that runs before the table is
// loaded asks Audio::loadLibrary() first; everything that can only run after it calls audioLib().

// The device pause extension.
#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#define PEXI_AUDIO_FUNCTIONS(X) \
	X(alBufferData) X(alDeleteBuffers) X(alDeleteSources) X(alDistanceModel) X(alGenBuffers) \
	X(alGenSources) X(alGetError) X(alGetSourcef) X(alGetSourcei) X(alGetString) X(alIsBuffer) \
	X(alIsSource) X(alListener3f) X(alListenerfv) X(alSource3f) X(alSourcePause) X(alSourcePlay) \
	X(alSourceQueueBuffers) X(alSourceStop) X(alSourceUnqueueBuffers) X(alSourcef) X(alSourcei) \
	X(alcCaptureCloseDevice) X(alcCaptureOpenDevice) X(alcCaptureSamples) X(alcCaptureStart) \
	X(alcCaptureStop) X(alcCloseDevice) X(alcCreateContext) X(alcDestroyContext) \
	X(alcDevicePauseSOFT) X(alcDeviceResumeSOFT) X(alcGetError) X(alcGetIntegerv) X(alcGetString) \
	X(alcMakeContextCurrent) X(alcOpenDevice) \
	X(av_channel_layout_compare) X(av_channel_layout_copy) X(av_channel_layout_default) \
	X(av_channel_layout_uninit) X(av_codec_is_decoder) X(av_codec_iterate) X(av_demuxer_iterate) \
	X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_free) \
	X(av_freep) X(av_interleaved_write_frame) X(av_log_format_line2) X(av_log_get_level) \
	X(av_log_set_callback) X(av_log_set_level) X(av_malloc) X(av_muxer_iterate) \
	X(av_opt_set_chlayout) X(av_opt_set_int) X(av_opt_set_sample_fmt) X(av_packet_alloc) \
	X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref) X(av_read_frame) X(av_rescale_rnd) \
	X(av_samples_alloc) X(av_samples_alloc_array_and_samples) X(av_samples_get_buffer_size) \
	X(av_seek_frame) X(av_strdup) X(av_strerror) X(av_write_trailer) X(avcodec_alloc_context3) \
	X(avcodec_fill_audio_frame) X(avcodec_find_encoder) X(avcodec_free_context) X(avcodec_open2) \
	X(avcodec_parameters_from_context) X(avcodec_parameters_to_context) X(avcodec_receive_frame) \
	X(avcodec_receive_packet) X(avcodec_send_frame) X(avcodec_send_packet) X(avformat_alloc_context) \
	X(avformat_alloc_output_context2) X(avformat_close_input) X(avformat_configuration) \
	X(avformat_find_stream_info) X(avformat_free_context) X(avformat_new_stream) \
	X(avformat_open_input) X(avformat_write_header) X(avio_alloc_context) X(avio_context_free) \
	X(swr_alloc) X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_delay) \
	X(swr_get_out_samples) X(swr_init)

struct AudioLibrary {
#define PEXI_AUDIO_POINTER(name) decltype(&::name) name;
	PEXI_AUDIO_FUNCTIONS(PEXI_AUDIO_POINTER)
#undef PEXI_AUDIO_POINTER
};

namespace Audio {

// The table's layout: the names in order, so a module built from another list is refused.
constexpr unsigned libraryVersion() {
#define PEXI_AUDIO_NAME(name) #name ","
	constexpr char names[] = PEXI_AUDIO_FUNCTIONS(PEXI_AUDIO_NAME);
#undef PEXI_AUDIO_NAME
	auto hash = 2166136261u;
	for (const auto ch : names) {
		hash = (hash ^ unsigned(static_cast<unsigned char>(ch))) * 16777619u;
	}
	return hash ^ unsigned(sizeof(AudioLibrary));
}

// The largest block FFmpeg may allocate at once in this program.
constexpr size_t kLargestFFmpegBlock = size_t(64) << 20;

constexpr char kLibraryFile[] = "pexichat-audio.so";
constexpr char kLibraryEntry[] = "pexichat_audio_library";
// Null when the module was built from another list.
using LibraryEntry = const AudioLibrary *(*)(unsigned version);

// Loads the module on the first call (the reason of a failure is logged once); false when the
// sound and decoder libraries are not there. Any thread.
bool loadLibrary();
// Whether loadLibrary() succeeded, without trying to load.
bool libraryLoaded();

} // namespace Audio

// The table; only after Audio::loadLibrary() returned true.
const AudioLibrary &audioLib();
