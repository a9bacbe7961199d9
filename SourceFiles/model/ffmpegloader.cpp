/*
 * Turns an audio file, read from disk or from bytes in memory, into PCM in one of the OpenAL
 * sample formats. open() builds the chain once: read and seek callbacks, demuxer, decoder and,
 * when the stream's own samples cannot be passed on as they are, a resampler to 16-bit stereo.
 * Each readMore() then takes one packet through that chain and appends what comes out, returning 1
 * to go on, 0 for a damaged packet that was skipped and -1 at the end or on a failure. FFmpeg is
 * reached through audioLib(), so nothing works before the library is loaded. Lengths and positions
 * are counted in output frames, one sample of each channel, not in bytes.
 */
#include "model/ffmpegloader.h"

#include "core/logs.h"

#include <cstring>

namespace {

// Also the measure for the first resample buffer: 4096 bytes hold 1024 frames of 16-bit stereo.
constexpr auto kIoBufferSize = 4096;

// What audio formats use; a declared rate outside it would make the resampler run for seconds
// and take gigabytes on every playback.
constexpr auto kMinFrequency = 1000;
constexpr auto kMaxFrequency = 768000;
constexpr auto kMaxChannels = 8;
// A day of sound is far beyond any voice note or played file.
constexpr auto kMaxDurationSeconds = int64(24 * 60 * 60);

QString ffmpegError(int code) {
	char buffer[64] = { 0 };
	audioLib().av_strerror(code, buffer, sizeof(buffer));
	return QString::fromUtf8(buffer);
}

// A played file never makes FFmpeg open another file or address, whatever it names inside.
int refuseIoOpen(AVFormatContext *context, AVIOContext **pb, const char *url, int flags, AVDictionary **options) {
	PEXI_LOG_WARN(QStringLiteral("Audio Error: a played file asked to open another input, refused"));
	// A negative code makes the nested open fail. The played file itself does not pass here, as
	// its I/O context is set before the input is opened.
	return AVERROR(EPERM);
}

// The length in output frames of duration ticks of timeBase, 0 when unknown; never overflows.
// Whatever FFmpeg code the resampler gave, its failure ends the decode: no bad packet to skip.
constexpr auto kResamplerFailed = AVERROR(EIO);

// Ticks times num / den are seconds, and times frequency frames: 22050 ticks of 1/44100 at 48000
// Hz give 24000. Both factors of the product are 32-bit, so it fits 64 bits, and av_rescale_rnd
// keeps a wider intermediate than a plain multiplication would.
int64 framesOf(int64 duration, AVRational timeBase, int32 frequency) {
	if (duration == AV_NOPTS_VALUE || duration <= 0 || timeBase.den <= 0 || timeBase.num <= 0 || frequency <= 0) {
		return 0;
	}
	return audioLib().av_rescale_rnd(duration, int64(frequency) * timeBase.num, timeBase.den, AV_ROUND_DOWN);
}

} // namespace

AudioPlayerLoader::AudioPlayerLoader(const QString &filePath, const QByteArray &fileData)
: filePath(filePath)
, fileData(fileData) {
}

AudioPlayerLoader::~AudioPlayerLoader() = default;

// Compares the length of the data and not its bytes, so the cost does not grow with the file;
// other data of the same length under the same path counts as the same.
bool AudioPlayerLoader::check(const QString &filePath, const QByteArray &fileData) {
	return this->filePath == filePath && this->fileData.size() == fileData.size();
}

// Data in memory wins over the path: when there is any, the disk is not touched. An open file is
// closed first, since a QFile cannot change its name while open. Either way reading starts from
// the beginning.
bool AudioPlayerLoader::openFile() {
	if (fileData.isEmpty()) {
		if (file.isOpen()) {
			file.close();
		}
		file.setFileName(filePath);
		if (!file.open(QIODevice::ReadOnly)) {
			PEXI_LOG_ERROR(QStringLiteral("Audio Error: could not open file '%1', data size '%2', error %3, %4")
				.arg(filePath).arg(fileData.size()).arg(int(file.error())).arg(file.errorString()));
			return false;
		}
	}
	dataPosition = 0;
	return true;
}

FFMpegLoader::FFMpegLoader(const QString &filePath, const QByteArray &fileData)
: AudioPlayerLoader(filePath, fileData) {
	// When the library does not load, neither object is made and open() returns false at its first
	// check.
	if (Audio::loadLibrary()) {
		decodedFrame = audioLib().av_frame_alloc();
		packet = audioLib().av_packet_alloc();
	}
}

FFMpegLoader::~FFMpegLoader() {
	if (!Audio::libraryLoaded()) {
		return; // nothing was made
	}
	// The input goes before the I/O context it reads from.
	if (inputOpened) {
		// FFmpeg leaves an I/O context supplied by the caller alone here, which is why it is freed
		// separately below.
		audioLib().avformat_close_input(&formatContext);
	} else if (formatContext) {
		// Reached only when the context was allocated but opening was never tried, because the I/O
		// context could not be made; a failed open has already nulled the pointer.
		audioLib().avformat_free_context(formatContext);
		formatContext = nullptr;
	}
	if (ioContext) {
		// FFmpeg may have replaced the buffer it was given.
		audioLib().av_freep(&ioContext->buffer);
		// Frees only the structure, so its buffer has to go before it.
		audioLib().avio_context_free(&ioContext);
	} else if (ioBuffer) {
		// Without an I/O context nothing took over the buffer, and the first pointer is still the
		// right one.
		audioLib().av_free(ioBuffer);
	}
	audioLib().avcodec_free_context(&codecContext);
	audioLib().swr_free(&resampler);
	if (resampledData) {
		// The samples and the array pointing to them are two allocations; interleaved stereo uses
		// only the first plane.
		audioLib().av_freep(&resampledData[0]);
		audioLib().av_freep(&resampledData);
	}
	audioLib().av_channel_layout_uninit(&inLayout);
	audioLib().av_packet_free(&packet);
	audioLib().av_frame_free(&decodedFrame);
}

const char *FFMpegLoader::formatWhitelist() {
	return "mov,mp4,m4a,3gp,3g2,mj2,aac,loas,mp3,ogg,flac,wv,asf,wav";
}

void FFMpegLoader::logError(const char *what, int code) {
	// The calls made per packet read "Unable to call() file ...", the others "Unable to call for file ...".
	const auto name = QLatin1String(what);
	const auto text = name.endsWith(QLatin1String("()"))
		? QStringLiteral("Audio Error: Unable to %1 file '%2', data size '%3', error %4, %5")
		: QStringLiteral("Audio Error: Unable to %1 for file '%2', data size '%3', error %4, %5");
	PEXI_LOG_ERROR(text.arg(name).arg(filePath).arg(fileData.size()).arg(code).arg(ffmpegError(code)));
}

// position is in frames at the output rate, 0 for the start. A failure returns at once and leaves
// what was made so far in the members, where the destructor frees it according to how far this
// got.
bool FFMpegLoader::open(qint64 position) {
	if (!Audio::libraryLoaded()) {
		return false; // logged by the load
	}
	if (!openFile()) {
		return false;
	}
	if (!decodedFrame || !packet) {
		logError("av_frame_alloc", AVERROR(ENOMEM));
		return false;
	}

	ioBuffer = static_cast<uchar *>(audioLib().av_malloc(kIoBufferSize));
	const auto fromMemory = !fileData.isEmpty();
	// The callbacks get this object as their opaque pointer, so it must stay at its address while
	// the context lives. The zero and the missing write callback make the context read-only.
	ioContext = audioLib().avio_alloc_context(ioBuffer, kIoBufferSize, 0, static_cast<void *>(this),
		fromMemory ? &FFMpegLoader::_read_data : &FFMpegLoader::_read_file, nullptr,
		fromMemory ? &FFMpegLoader::_seek_data : &FFMpegLoader::_seek_file);
	formatContext = audioLib().avformat_alloc_context();
	if (!ioContext || !formatContext) {
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: Unable to avformat_alloc_context for file '%1', data size '%2'")
			.arg(filePath).arg(fileData.size()));
		return false;
	}
	formatContext->pb = ioContext;
	// The format context frees its option strings with FFmpeg's allocator, so it needs a copy and
	// not the literal.
	formatContext->format_whitelist = audioLib().av_strdup(formatWhitelist());
	formatContext->protocol_whitelist = audioLib().av_strdup("");
	formatContext->io_open = &refuseIoOpen;

	auto result = audioLib().avformat_open_input(&formatContext, nullptr, nullptr, nullptr);
	if (result < 0) {
		// The context was freed by the failed call.
		logError("avformat_open_input", result);
		return false;
	}
	// Set only after success: it tells the destructor to close the input rather than free a bare
	// context.
	inputOpened = true;
	// Some formats have no header giving rate, channels or length; this reads ahead into the
	// packets to find them.
	if ((result = audioLib().avformat_find_stream_info(formatContext, nullptr)) < 0) {
		logError("avformat_find_stream_info", result);
		return false;
	}
	// Picks the decoder along with the stream; a file without sound, or with sound no decoder
	// handles, gives a negative index.
	streamIndex = audioLib().av_find_best_stream(formatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
	if (streamIndex < 0) {
		logError("av_find_best_stream", streamIndex);
		return false;
	}
	const auto stream = formatContext->streams[streamIndex];
	codecContext = audioLib().avcodec_alloc_context3(codec);
	if (!codecContext) {
		logError("avcodec_open2", AVERROR(ENOMEM));
		return false;
	}
	if ((result = audioLib().avcodec_parameters_to_context(codecContext, stream->codecpar)) < 0) {
		logError("avcodec_open2", result);
		return false;
	}
	codecContext->pkt_timebase = stream->time_base;
	if ((result = audioLib().avcodec_open2(codecContext, codec, nullptr)) < 0) {
		logError("avcodec_open2", result);
		return false;
	}

	// Checked once the decoder is open, as opening it may settle these values. The rate is a
	// divisor and sizes buffers further down, so a zero must not get past here.
	if (codecContext->sample_rate < kMinFrequency || codecContext->sample_rate > kMaxFrequency
			|| codecContext->ch_layout.nb_channels < 1 || codecContext->ch_layout.nb_channels > kMaxChannels) {
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: unusable sample rate %1 or channel count %2 in file '%3', data size '%4'")
			.arg(codecContext->sample_rate).arg(codecContext->ch_layout.nb_channels).arg(filePath).arg(fileData.size()));
		return false;
	}
	outFrequency = codecContext->sample_rate;
	// Without a length of its own the stream takes the container's, counted in microseconds:
	// 3000000 at 48000 Hz is 144000 frames. If that is unknown too, the length is 0 and the file
	// still plays.
	if (stream->duration == AV_NOPTS_VALUE) {
		lengthSamples = framesOf(formatContext->duration, AVRational{ 1, AV_TIME_BASE }, outFrequency);
	} else {
		lengthSamples = framesOf(stream->duration, stream->time_base, outFrequency);
	}
	// At 48000 Hz the limit is 4147200000 frames, more than 32 bits hold, hence the 64-bit
	// constant.
	if (lengthSamples > kMaxDurationSeconds * outFrequency) {
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: declared length %1 frames at %2 Hz is beyond reason in file '%3', data size '%4'")
			.arg(lengthSamples).arg(outFrequency).arg(filePath).arg(fileData.size()));
		return false;
	}

	// A stream that does not say which channels it has gets the usual ones for their count.
	audioLib().av_channel_layout_uninit(&inLayout);
	audioLib().av_channel_layout_copy(&inLayout, &codecContext->ch_layout);
	if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
		const auto channels = inLayout.nb_channels;
		audioLib().av_channel_layout_uninit(&inLayout);
		audioLib().av_channel_layout_default(&inLayout, channels);
	}
	inSampleFormat = codecContext->sample_fmt;
	const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
	const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
	// -1 stands for "needs the resampler"; a layout and sample format that OpenAL takes directly
	// replace it with the bytes per frame.
	outSampleSize = -1;
	// The comparison returns 0 for equal layouts. Only interleaved formats qualify for stereo,
	// since planar ones keep each channel in a separate buffer.
	if (!audioLib().av_channel_layout_compare(&inLayout, &stereo)) {
		if (inSampleFormat == AV_SAMPLE_FMT_U8) {
			outFormat = AL_FORMAT_STEREO8;
			outSampleSize = 2;
		} else if (inSampleFormat == AV_SAMPLE_FMT_S16) {
			outFormat = AL_FORMAT_STEREO16;
			outSampleSize = 4;
		}
	} else if (!audioLib().av_channel_layout_compare(&inLayout, &mono)) {
		// With one channel, planar and interleaved samples are the same bytes, so both kinds pass.
		if (inSampleFormat == AV_SAMPLE_FMT_U8 || inSampleFormat == AV_SAMPLE_FMT_U8P) {
			outFormat = AL_FORMAT_MONO8;
			outSampleSize = 1;
		} else if (inSampleFormat == AV_SAMPLE_FMT_S16 || inSampleFormat == AV_SAMPLE_FMT_S16P) {
			outFormat = AL_FORMAT_MONO16;
			outSampleSize = 2;
		}
	}
	// Any other rate goes through the resampler even when the format fits: 16-bit mono at 22050 Hz
	// comes out as stereo at 48000 Hz.
	if (outFrequency != 44100 && outFrequency != 48000) {
		outSampleSize = -1;
	}

	if (outSampleSize < 0) {
		resampler = audioLib().swr_alloc();
		if (!resampler) {
			PEXI_LOG_ERROR(QStringLiteral("Audio Error: Unable to swr_alloc for file '%1', data size '%2'")
				.arg(filePath).arg(fileData.size()));
			return false;
		}
		// The source rate is kept here because outFrequency is overwritten below, while each later
		// conversion still needs both rates.
		srcRate = outFrequency;
		dstRate = (outFrequency == 44100 || outFrequency == 48000) ? outFrequency : 48000;
		audioLib().av_opt_set_chlayout(resampler, "in_chlayout", &inLayout, 0);
		audioLib().av_opt_set_int(resampler, "in_sample_rate", srcRate, 0);
		audioLib().av_opt_set_sample_fmt(resampler, "in_sample_fmt", AVSampleFormat(inSampleFormat), 0);
		audioLib().av_opt_set_chlayout(resampler, "out_chlayout", &stereo, 0);
		audioLib().av_opt_set_int(resampler, "out_sample_rate", dstRate, 0);
		audioLib().av_opt_set_sample_fmt(resampler, "out_sample_fmt", AV_SAMPLE_FMT_S16, 0);
		if ((result = audioLib().swr_init(resampler)) < 0) {
			logError("swr_init", result);
			return false;
		}
		outSampleSize = 4;
		outFrequency = dstRate;
		// The length has to follow the new rate: 32000 frames at 32000 Hz become 48000.
		lengthSamples = audioLib().av_rescale_rnd(lengthSamples, dstRate, srcRate, AV_ROUND_UP);
		outFormat = AL_FORMAT_STEREO16;
		// A starting size only: from 32000 to 48000 Hz, 1024 frames become 1536.
		// growResampleBuffer() enlarges it when a frame needs more.
		maxResampleSamples = int32(audioLib().av_rescale_rnd(kIoBufferSize / outSampleSize, dstRate, srcRate, AV_ROUND_UP));
		if ((result = audioLib().av_samples_alloc_array_and_samples(&resampledData, nullptr, 2, maxResampleSamples,
				AV_SAMPLE_FMT_S16, 0)) < 0) {
			logError("av_samples_alloc", result);
			return false;
		}
	}

	// Comes after the resampler setup because position counts at the final output rate. Frame
	// 96000 at 48000 Hz with a time base of 1/44100 becomes timestamp 88200.
	if (position) {
		const auto base = stream->time_base;
		const auto divisor = int64(outFrequency) * base.num;
		const auto timestamp = (divisor > 0 && base.den > 0)
			? audioLib().av_rescale_rnd(position, base.den, divisor, AV_ROUND_DOWN)
			: int64(0);
		// The first try may land on any frame, the second only on a key frame. If both fail, the
		// open still succeeds and decoding goes on from where the input stands.
		if (audioLib().av_seek_frame(formatContext, streamIndex, timestamp, AVSEEK_FLAG_ANY) < 0) {
			audioLib().av_seek_frame(formatContext, streamIndex, timestamp, 0);
		}
	}
	return true;
}

int64 FFMpegLoader::duration() {
	return lengthSamples;
}

int32 FFMpegLoader::frequency() {
	return outFrequency;
}

int32 FFMpegLoader::format() {
	return outFormat;
}

// Appends to result and adds to samplesAdded without clearing either. A return of 1 may have added
// nothing, and the -1 at the end may come with the last sound, so the caller has to take the data
// before it stops.
int FFMpegLoader::readMore(QByteArray &result, int64 &samplesAdded) {
	if (inputEnded) {
		return -1;
	}
	auto code = audioLib().av_read_frame(formatContext, packet);
	if (code < 0) {
		if (code != AVERROR_EOF) {
			logError("audioLib().av_read_frame()", code);
			return -1;
		}
		// The end: the decoder and the resampler give what they still hold.
		inputEnded = true;
		// A null packet switches the decoder to draining; receiveFrames() then runs until it
		// reports the end. The resampler is flushed after that, as the drained frames pass through
		// it first.
		audioLib().avcodec_send_packet(codecContext, nullptr);
		if (receiveFrames(result, samplesAdded) >= 0) {
			flushResampler(result, samplesAdded);
		}
		return -1;
	}
	// Packets of other streams, such as a cover picture, are dropped; each packet read holds a
	// reference that must be released.
	if (packet->stream_index != streamIndex) {
		audioLib().av_packet_unref(packet);
		return 1;
	}
	code = audioLib().avcodec_send_packet(codecContext, packet);
	// The decoder keeps its own reference to what it needs, so the packet is released before the
	// result is looked at, on both paths.
	audioLib().av_packet_unref(packet);
	if (code < 0) {
		logError("audioLib().avcodec_send_packet()", code);
		// Invalid data costs only this packet; other errors end the decode.
		return (code == AVERROR_INVALIDDATA) ? 0 : -1;
	}
	code = receiveFrames(result, samplesAdded);
	if (code < 0) {
		return (code == AVERROR_INVALIDDATA) ? 0 : -1;
	}
	return 1;
}

// One packet can give no frame, one or several, so this loops until the decoder asks for more
// input or reports its end. Emptying it each time is what lets the next packet be accepted.
int FFMpegLoader::receiveFrames(QByteArray &result, int64 &samplesAdded) {
	while (true) {
		const auto code = audioLib().avcodec_receive_frame(codecContext, decodedFrame);
		if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
			return 0;
		} else if (code < 0) {
			logError("audioLib().avcodec_receive_frame()", code);
			return code;
		}
		const auto appended = appendFrame(result, samplesAdded);
		audioLib().av_frame_unref(decodedFrame);
		if (appended < 0) {
			return appended;
		}
	}
}

int FFMpegLoader::appendFrame(QByteArray &result, int64 &samplesAdded) {
	const auto frame = decodedFrame;
	// The output format was chosen from the stream's start; a frame that changed its channels or
	// sample format mid-stream would be read past its end, so it is left out.
	if (frame->format != inSampleFormat || frame->ch_layout.nb_channels != inLayout.nb_channels) {
		PEXI_LOG_WARN(QStringLiteral("Audio Error: a frame changed its format in file '%1', data size '%2', skipped")
			.arg(filePath).arg(fileData.size()));
		return 0;
	}
	if (!resampler) {
		// Without the resampler the samples are interleaved or mono, so the first plane holds them
		// all. The size comes from the sample count, 1024 frames of 16-bit stereo being 4096
		// bytes, because FFmpeg may pad the plane itself.
		result.append(reinterpret_cast<const char *>(frame->extended_data[0]), frame->nb_samples * outSampleSize);
		samplesAdded += frame->nb_samples;
		return 0;
	}
	// Room for what the resampler still holds as well as the new frame, rounded up: 16 held and
	// 1024 new at 32000 Hz need 1560 at 48000 Hz.
	const auto needed = audioLib().av_rescale_rnd(audioLib().swr_get_delay(resampler, srcRate) + frame->nb_samples, dstRate, srcRate,
		AV_ROUND_UP);
	// Its upper limit also makes the narrowing of needed to int below lossless.
	if (!growResampleBuffer(needed)) {
		return kResamplerFailed;
	}
	return appendResampled(result, samplesAdded, audioLib().swr_convert(resampler, resampledData, int(needed),
		const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples));
}

int FFMpegLoader::appendResampled(QByteArray &result, int64 &samplesAdded, int converted) {
	if (converted < 0) {
		logError("swr_convert", converted);
		return kResamplerFailed;
	} else if (!converted) {
		return 0; // the resampler holds the frames back for now
	}
	// 16-bit stereo: the count is bounded by the buffer, so the size cannot overflow.
	result.append(reinterpret_cast<const char *>(resampledData[0]), converted * outSampleSize);
	samplesAdded += converted;
	return 0;
}

int FFMpegLoader::flushResampler(QByteArray &result, int64 &samplesAdded) {
	if (!resampler) {
		return 0;
	}
	// An upper bound of what is still held; the conversion with null input below gives the actual
	// count.
	const auto needed = audioLib().swr_get_out_samples(resampler, 0);
	if (needed <= 0) {
		return 0;
	} else if (!growResampleBuffer(needed)) {
		return kResamplerFailed;
	}
	return appendResampled(result, samplesAdded, audioLib().swr_convert(resampler, resampledData, needed, nullptr, 0));
}

// The buffer only grows. The limit of 16777216 frames, 64 MiB of 16-bit stereo, stops a broken
// frame from asking for any amount of memory.
bool FFMpegLoader::growResampleBuffer(int64 samples) {
	if (samples <= maxResampleSamples) {
		return true;
	} else if (samples > (int64(1) << 24)) {
		logError("av_samples_alloc", AVERROR(ENOMEM));
		return false;
	}
	maxResampleSamples = int32(samples);
	// The old samples need not be carried over: appendResampled() copies them into the result
	// after each conversion.
	audioLib().av_freep(&resampledData[0]);
	const auto code = audioLib().av_samples_alloc(resampledData, nullptr, 2, maxResampleSamples, AV_SAMPLE_FMT_S16, 1);
	if (code < 0) {
		resampledData[0] = nullptr;
		logError("av_samples_alloc", code);
		return false;
	}
	return true;
}

int FFMpegLoader::_read_data(void *opaque, uint8_t *buffer, int size) {
	const auto l = static_cast<FFMpegLoader *>(opaque);
	// The last read is cut to what is left: 10000 bytes come as 4096, 4096 and 1808 when asked for
	// 4096 at a time. After that the answer is the end-of-file code, since FFmpeg does not take 0
	// for the end.
	const auto count = qMin(l->fileData.size() - l->dataPosition, int32(size));
	if (count <= 0) {
		return AVERROR_EOF;
	}
	std::memcpy(buffer, l->fileData.constData() + l->dataPosition, size_t(count));
	l->dataPosition += count;
	return count;
}

int64_t FFMpegLoader::_seek_data(void *opaque, int64_t offset, int whence) {
	const auto l = static_cast<FFMpegLoader *>(opaque);
	auto position = int64(-1);
	switch (whence) {
	case SEEK_SET: position = offset; break;
	case SEEK_CUR: position = l->dataPosition + offset; break;
	case SEEK_END: position = l->fileData.size() + offset; break;
	// FFmpeg's question for the size (AVSEEK_SIZE) ends here too; on the refusal it finds the size
	// by seeking to the end and back.
	default: return -1;
	}
	// The position just past the last byte is allowed, and the next read there reports the end. A
	// refused seek leaves dataPosition as it was.
	if (position < 0 || position > l->fileData.size()) {
		return -1;
	}
	l->dataPosition = int32(position);
	return position;
}

int FFMpegLoader::_read_file(void *opaque, uint8_t *buffer, int size) {
	const auto l = static_cast<FFMpegLoader *>(opaque);
	const auto count = l->file.read(reinterpret_cast<char *>(buffer), size);
	// QFile tells an error (-1) from the end (0), and FFmpeg gets a different code for each.
	if (count < 0) {
		return AVERROR(EIO);
	}
	return count ? int(count) : AVERROR_EOF;
}

int64_t FFMpegLoader::_seek_file(void *opaque, int64_t offset, int whence) {
	const auto l = static_cast<FFMpegLoader *>(opaque);
	auto position = int64(-1);
	switch (whence) {
	case SEEK_SET: position = offset; break;
	case SEEK_CUR: position = l->file.pos() + offset; break;
	case SEEK_END: position = l->file.size() + offset; break;
	default: return -1;
	}
	// No range check of its own, unlike the seek in memory: QFile decides, and its refusal becomes
	// -1.
	return l->file.seek(position) ? l->file.pos() : -1;
}
