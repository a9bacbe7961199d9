/*
 * Records a voice note from the default microphone into an MP4 held in memory. A worker on its own
 * thread polls the device every 50 ms, hands 16-bit mono samples to the encoder and sends level
 * reports, errors and the finished bytes back as signals. The encoder silences and fades in the
 * start, holds back the end for a fade-out and passes whole frames through resampler, codec and
 * muxer into a byte array. It must be started before samples are pushed, and finishing or
 * releasing it drops its state, so each note needs a new start.
 */
#include "model/audio_p.h"

#include "core/logs.h"
#include "core/settings.h"

#include <QTimer>
#include <QVector>

#include <cmath>
#include <cstring>

namespace {

constexpr int kRate = 48000;
constexpr int kDeviceBufferSamples = 9600; // 200 ms
constexpr int kPollMs = 50;
constexpr int kBitRate = 44100;
constexpr int kSilentSamples = 19200; // the first 400 ms
constexpr int kFadeSamples = 14400; // 300 ms of fade in and out
constexpr int kFadeInEnd = kSilentSamples + kFadeSamples;
constexpr int kMinSamples = kRate; // shorter recordings are not kept
// In samples: a report comes once more than 4800 have gathered. With polls of 2400 samples, totals
// of 2400 and 4800 give none and 7200 gives the first.
constexpr int kReportEvery = 4800;
constexpr int kIoBufferSize = 4096;
constexpr int kRawReserve = 1024 * 1024;
constexpr int kVariableFrameSamples = 10000;
// A driver that reports more than this per poll is not believed: no more than one second is read.
constexpr int kMaxSamplesPerPoll = kRate;
// Far above the longest note the composer lets run (100 minutes are about 33 MB).
constexpr qint64 kDefaultOutputLimit = 256 * 1024 * 1024;

QString ffmpegError(int code) {
	char buffer[64] = { 0 };
	audioLib().av_strerror(code, buffer, sizeof(buffer));
	return QString::fromUtf8(buffer);
}

void logFailure(const char *what, int code) {
	PEXI_LOG_ERROR(QStringLiteral("Audio Error: Unable to %1 for capture, error %2, %3")
		.arg(QLatin1String(what)).arg(code).arg(ffmpegError(code)));
}

} // namespace

// All that one note needs, created by start() and destroyed by release(). The pointers begin as
// null, so a start that fails halfway is undone by the same release().
struct VoiceEncoder::Private {
	AVIOContext *ioContext = nullptr;
	AVFormatContext *formatContext = nullptr;
	AVStream *stream = nullptr;
	const AVCodec *codec = nullptr;
	AVCodecContext *codecContext = nullptr;
	SwrContext *resampler = nullptr;
	uint8_t **convertedData = nullptr;
	int frameSamples = 0;
	int convertedBytes = 0;
	// Samples already sent to the codec. Between pushes it is also the position in the note of the
	// first sample in rawSamples, and it gives the next frame's time stamp.
	qint32 encodedSamples = 0;
	qint32 samplesAtLastReport = 0;
	qint64 levelSum = 0;
	bool reportReady = false;
	qint16 reportLevel = 0;
	qint32 reportSamples = 0;
	QByteArray rawSamples;
	QByteArray output;
	qint64 outputPosition = 0;
	qint64 outputLimit = kDefaultOutputLimit;

	// The muxer writes into output and seeks back to patch sizes, so writes may overwrite.
	static int writeData(void *opaque, uint8_t *buffer, int size) {
		const auto d = static_cast<Private *>(opaque);
		if (size <= 0) {
			return 0;
		} else if (d->outputPosition + size > d->outputLimit) {
			PEXI_LOG_ERROR(QStringLiteral("Audio Error: the voice note grew beyond %1 bytes").arg(d->outputLimit));
			return AVERROR(ENOSPC);
		}
		// The array only grows. With 1000 bytes stored and the position at 40, a write of 8
		// replaces bytes 40 to 47 and leaves the size alone.
		if (d->output.size() < d->outputPosition + size) {
			d->output.resize(int(d->outputPosition + size));
		}
		std::memcpy(d->output.data() + d->outputPosition, buffer, size_t(size));
		d->outputPosition += size;
		return size;
	}
	static int64_t seekData(void *opaque, int64_t offset, int whence) {
		const auto d = static_cast<Private *>(opaque);
		qint64 position = 0;
		switch (whence) {
		case SEEK_SET: position = offset; break;
		case SEEK_CUR: position = d->outputPosition + offset; break;
		case SEEK_END: position = d->output.size() + offset; break;
		default: return -1;
		}
		if (position < 0 || position > INT_MAX) {
			return -1;
		}
		d->outputPosition = position;
		return position;
	}
	static int readData(void *opaque, uint8_t *buffer, int size) {
		const auto d = static_cast<Private *>(opaque);
		const auto available = qMin(qint64(d->output.size()) - d->outputPosition, qint64(size));
		if (available <= 0) {
			return AVERROR_EOF;
		}
		std::memcpy(buffer, d->output.constData() + d->outputPosition, size_t(available));
		d->outputPosition += available;
		return int(available);
	}
};

VoiceEncoder::VoiceEncoder() : _outputLimit(kDefaultOutputLimit) {
}

VoiceEncoder::~VoiceEncoder() {
	release();
}

bool VoiceEncoder::started() const {
	return _d != nullptr;
}

bool VoiceEncoder::failed() const {
	return _failed;
}

void VoiceEncoder::setOutputLimit(qint64 bytes) {
	_outputLimit = bytes;
}

// Builds the chain in dependency order: memory output, muxer, codec, resampler, sample buffer,
// file header. A failing step releases what exists and returns false. It leaves failed() false
// too, since only finish() sets that.
bool VoiceEncoder::start() {
	release();
	_failed = false;
	if (!Audio::loadLibrary()) {
		return false; // logged by the load
	}
	_d = std::make_unique<Private>();
	const auto d = _d.get();
	d->outputLimit = _outputLimit;
	const auto fail = [&] {
		release();
		return false;
	};

	// The I/O context takes this buffer over once it exists; if it cannot be made, the buffer has
	// to be freed by hand.
	const auto ioBuffer = static_cast<uint8_t *>(audioLib().av_malloc(kIoBufferSize));
	d->ioContext = audioLib().avio_alloc_context(ioBuffer, kIoBufferSize, 1, d, &Private::readData, &Private::writeData,
		&Private::seekData);
	if (!d->ioContext) {
		audioLib().av_free(ioBuffer);
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: Unable to avio_alloc_context for capture"));
		return fail();
	}
	const AVOutputFormat *format = nullptr;
	void *cursor = nullptr;
	while (const auto next = audioLib().av_muxer_iterate(&cursor)) {
		PEXI_LOG_INFO(QStringLiteral("av out format registered %1  codec %2")
			.arg(QString::fromUtf8(next->name)).arg(int(next->audio_codec)));
		if (!qstrcmp(next->name, "mp4")) {
			format = next;
			break;
		}
	}
	if (!format) {
		PEXI_LOG_WARN(QStringLiteral("Audio Error: no output format named mp4 for capture"));
		return fail();
	}
	auto result = audioLib().avformat_alloc_output_context2(&d->formatContext, format, nullptr, nullptr);
	if (result < 0) {
		PEXI_LOG_WARN(QStringLiteral("Audio Error: Unable to avformat_alloc_output_context2 for capture, error %1, %2")
			.arg(result).arg(ffmpegError(result)));
		return fail();
	}
	d->formatContext->pb = d->ioContext;
	d->formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
	d->codec = audioLib().avcodec_find_encoder(format->audio_codec);
	if (!d->codec) {
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: Unable to avcodec_find_encoder for capture"));
		return fail();
	}
	PEXI_LOG_INFO(QStringLiteral("av muxer %1, encoder %2")
		.arg(QLatin1String(format->name)).arg(QLatin1String(d->codec->name)));
	d->stream = audioLib().avformat_new_stream(d->formatContext, nullptr);
	if (!d->stream) {
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: Unable to avformat_new_stream for capture"));
		return fail();
	}
	d->stream->id = int(d->formatContext->nb_streams) - 1;
	d->codecContext = audioLib().avcodec_alloc_context3(d->codec);
	if (!d->codecContext) {
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: Unable to avcodec_alloc_context3 for capture"));
		return fail();
	}
	const auto context = d->codecContext;
	// Float samples were asked for; an encoder that takes only planar floats gets those.
	context->sample_fmt = AV_SAMPLE_FMT_FLT;
	if (d->codec->sample_fmts) {
		auto supported = false;
		for (auto i = d->codec->sample_fmts; *i != AV_SAMPLE_FMT_NONE; ++i) {
			supported = supported || (*i == AV_SAMPLE_FMT_FLT);
		}
		if (!supported) {
			context->sample_fmt = d->codec->sample_fmts[0];
		}
	}
	context->bit_rate = kBitRate;
	context->sample_rate = kRate;
	audioLib().av_channel_layout_default(&context->ch_layout, 1);
	context->time_base = AVRational{ 1, kRate };
	context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
	// The muxer wants the codec configuration in the file header, not in the packets. The flag
	// works only if set before the codec is opened.
	if (format->flags & AVFMT_GLOBALHEADER) {
		context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
	}
	result = audioLib().avcodec_open2(context, d->codec, nullptr);
	if (result < 0) {
		logFailure("avcodec_open2", result);
		return fail();
	}
	d->frameSamples = (d->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? kVariableFrameSamples
		: context->frame_size;
	// Copied after opening, because the configuration bytes that go into the header exist only
	// then.
	audioLib().avcodec_parameters_from_context(d->stream->codecpar, context);
	// Only a wish: avformat_write_header may choose another time base, which is why drain()
	// rescales the packets.
	d->stream->time_base = context->time_base;

	// The rates are equal and only the sample format changes, so a frame of input gives exactly
	// one frame of output.
	result = audioLib().swr_alloc_set_opts2(&d->resampler, &context->ch_layout, context->sample_fmt, kRate,
		&context->ch_layout, AV_SAMPLE_FMT_S16, kRate, 0, nullptr);
	if (result < 0 || !d->resampler || (result = audioLib().swr_init(d->resampler)) < 0) {
		logFailure("swr_init", result);
		return fail();
	}
	result = audioLib().av_samples_alloc_array_and_samples(&d->convertedData, nullptr, context->ch_layout.nb_channels,
		d->frameSamples, context->sample_fmt, 0);
	if (result < 0) {
		logFailure("av_samples_alloc_array_and_samples", result);
		return fail();
	}
	d->convertedBytes = audioLib().av_samples_get_buffer_size(nullptr, context->ch_layout.nb_channels, d->frameSamples,
		context->sample_fmt, 0);
	result = audioLib().avformat_write_header(d->formatContext, nullptr);
	if (result < 0) {
		logFailure("avformat_write_header", result);
		return fail();
	}
	d->rawSamples.reserve(kRawReserve);
	return true;
}

// Queues samples, updates the level and encodes whole frames beyond what the fade-out needs. False
// means that no note is started or encoding failed. After a failure the samples stay queued, some
// already faded, so the caller must release the encoder instead of pushing again.
bool VoiceEncoder::push(const qint16 *samples, int count) {
	const auto d = _d.get();
	if (!d || count <= 0) {
		return d != nullptr;
	}
	const auto before = d->rawSamples.size();
	d->rawSamples.append(reinterpret_cast<const char *>(samples), count * 2);

	// The level follows what will be heard: nothing in the silenced start, the fade-in weighted.
	const auto first = d->encodedSamples + before / 2;
	for (auto j = 0; j != count; ++j) {
		const auto i = first + j;
		const auto value = std::abs(int(samples[j]));
		if (i <= kSilentSamples) {
			continue;
		} else if (i < kFadeInEnd) {
			d->levelSum += std::lround(value * double(i - kSilentSamples) / kFadeSamples);
		} else {
			d->levelSum += value;
		}
	}
	const auto total = d->encodedSamples + d->rawSamples.size() / 2;
	if (total - d->samplesAtLastReport > kReportEvery) {
		d->reportReady = true;
		d->reportLevel = qint16(d->levelSum / (total - d->samplesAtLastReport));
		d->reportSamples = total;
		d->samplesAtLastReport = total;
		d->levelSum = 0;
	}

	// The last 300 ms stay unencoded, for the fade-out at the end.
	const auto frameBytes = d->frameSamples * 2;
	auto offset = 0;
	// With frames of 1024 samples this needs 2048 + 28800 bytes: 15424 waiting samples release one
	// frame and leave 14400.
	while (d->rawSamples.size() >= offset + frameBytes + kFadeSamples * 2) {
		if (!writeFrame(offset, frameBytes)) {
			return false;
		}
		offset += frameBytes;
	}
	d->rawSamples.remove(0, offset);
	return true;
}

// Hands out a report once. Only the newest is kept, and the arguments stay untouched when there is
// none.
bool VoiceEncoder::takeReport(qint16 *level, qint32 *samples) {
	if (!_d || !_d->reportReady) {
		return false;
	}
	_d->reportReady = false;
	*level = _d->reportLevel;
	*samples = _d->reportSamples;
	return true;
}

// Encodes one frame from rawSamples after shaping the note's start in place. The samples stay
// queued for the caller to remove, and the caller makes sure that a full frame exists from offset
// on.
bool VoiceEncoder::writeFrame(int offset, int frameBytes) {
	const auto d = _d.get();
	if (frameBytes % 2) {
		PEXI_LOG_ERROR(QStringLiteral("Audio Error: Bad framesize in writeFrame() for capture, framesize %1, %2")
			.arg(frameBytes).arg(QString()));
		return false;
	}
	const auto count = frameBytes / 2;
	const auto data = reinterpret_cast<qint16 *>(d->rawSamples.data() + offset);
	if (d->encodedSamples < kFadeInEnd) {
		// With 18432 samples encoded and a frame of 1024, the first 768 become zero and the other
		// 256 begin the fade-in at factor 0.
		const auto silent = qMin(count, qMax(0, kSilentSamples - d->encodedSamples));
		std::fill(data, data + silent, qint16(0));
		for (auto j = silent; j < count && d->encodedSamples + j < kFadeInEnd; ++j) {
			const auto i = d->encodedSamples + j;
			data[j] = qint16(std::lround(data[j] * double(i - kSilentSamples) / kFadeSamples));
		}
	}
	const uint8_t *in[] = { reinterpret_cast<const uint8_t *>(data) };
	auto result = audioLib().swr_convert(d->resampler, d->convertedData, d->frameSamples, in, d->frameSamples);
	if (result < 0) {
		logFailure("swr_convert", result);
		return false;
	}
	const auto context = d->codecContext;
	// The frame only points at convertedData, so freeing it leaves that buffer for the next one.
	// The codec copies such data if it has to keep it.
	auto frame = audioLib().av_frame_alloc();
	frame->nb_samples = d->frameSamples;
	frame->format = context->sample_fmt;
	frame->sample_rate = kRate;
	audioLib().av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
	audioLib().avcodec_fill_audio_frame(frame, context->ch_layout.nb_channels, context->sample_fmt, d->convertedData[0],
		d->convertedBytes, 0);
	frame->pts = d->encodedSamples;
	result = audioLib().avcodec_send_frame(context, frame);
	audioLib().av_frame_free(&frame);
	if (result < 0) {
		logFailure("avcodec_send_frame", result);
		return false;
	}
	d->encodedSamples += count;
	// Taking packets after each frame keeps the codec's output from filling up, which would make
	// it refuse the next frame.
	return drain();
}

// Moves the packets the codec has ready into the muxer. EAGAIN means that it wants more input, EOF
// that it is flushed; both end the loop as success.
bool VoiceEncoder::drain() {
	const auto d = _d.get();
	auto packet = audioLib().av_packet_alloc();
	auto ok = true;
	while (true) {
		const auto result = audioLib().avcodec_receive_packet(d->codecContext, packet);
		if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
			break;
		} else if (result < 0) {
			logFailure("avcodec_receive_packet", result);
			ok = false;
			break;
		}
		audioLib().av_packet_rescale_ts(packet, d->codecContext->time_base, d->stream->time_base);
		packet->stream_index = d->stream->index;
		const auto written = audioLib().av_interleaved_write_frame(d->formatContext, packet);
		if (written < 0) {
			logFailure("av_interleaved_write_frame", written);
			ok = false;
			break;
		}
	}
	audioLib().av_packet_free(&packet);
	return ok;
}

// Encodes the held-back end, closes the file and returns its bytes. The result is empty, with
// samples at 0, when nothing was started, the note is too short or a step failed; failed() tells
// the last case from the others. The state is released in each case.
QByteArray VoiceEncoder::finish(qint32 *samples, qint32 *writtenBytes) {
	*samples = 0;
	if (writtenBytes) {
		*writtenBytes = 0;
	}
	const auto d = _d.get();
	if (!d) {
		return QByteArray();
	}
	auto keep = (d->encodedSamples > 0);
	if (!d->rawSamples.isEmpty()) {
		const auto c = d->rawSamples.size() / 2;
		// Being too short is no failure: 40000 samples, under the 48000 of one second, are dropped
		// without setting _failed.
		if (c < kFadeSamples || d->encodedSamples + c < kMinSamples) {
			keep = false;
		} else {
			const auto data = reinterpret_cast<qint16 *>(d->rawSamples.data());
			// Runs backwards from the last sample, which becomes 0; 7200 samples before it the
			// factor is 0.5. The check above keeps the index from going below 0.
			for (auto k = 0; k != kFadeSamples; ++k) {
				auto &sample = data[c - 1 - k];
				sample = qint16(std::lround(sample * double(k) / kFadeSamples));
			}
			const auto frameBytes = d->frameSamples * 2;
			// The codec gets full frames only, so silence fills the last one: 15000 samples in
			// frames of 1024 leave 664 and get 360 more. The padding counts in the reported
			// samples.
			const auto tail = d->rawSamples.size() % frameBytes;
			if (tail) {
				d->rawSamples.append(QByteArray(frameBytes - tail, 0));
			}
			// A note with a frame missing is damaged: after a failure nothing is kept.
			for (auto offset = 0; offset < d->rawSamples.size() && !_failed; offset += frameBytes) {
				_failed = !writeFrame(offset, frameBytes);
			}
			d->rawSamples.clear();
			keep = !_failed;
		}
	}
	QByteArray result;
	if (keep) {
		// The encoder holds its last frames back until it is told the input ended.
		if (audioLib().avcodec_send_frame(d->codecContext, nullptr) < 0 || !drain()) {
			_failed = true;
		} else {
			if (writtenBytes) {
				*writtenBytes = qint32(d->output.size());
			}
			// Completes the MP4 index and writes out what the I/O context still buffers, so output
			// is copied only afterwards.
			const auto code = audioLib().av_write_trailer(d->formatContext);
			if (code < 0) {
				logFailure("av_write_trailer", code);
				_failed = true;
			} else {
				result = d->output;
				*samples = d->encodedSamples;
			}
		}
	}
	release();
	return result;
}

// Frees whatever start() got to allocate and may be called repeatedly. It leaves failed() as it
// was, so the outcome can still be asked for.
void VoiceEncoder::release() {
	if (!_d) {
		return;
	}
	const auto d = _d.get();
	if (d->ioContext) {
		// FFmpeg may have replaced the buffer given at the start, so the context's current one is
		// freed; avio_context_free leaves it alone.
		audioLib().av_freep(&d->ioContext->buffer);
		audioLib().avio_context_free(&d->ioContext);
	}
	audioLib().avcodec_free_context(&d->codecContext);
	if (d->convertedData) {
		audioLib().av_freep(&d->convertedData[0]);
		audioLib().av_freep(&d->convertedData);
	}
	audioLib().swr_free(&d->resampler);
	if (d->formatContext) {
		// The I/O context is already freed, so the format context must not point at it any more.
		d->formatContext->pb = nullptr;
		audioLib().avformat_free_context(d->formatContext);
	}
	_d.reset();
}

// Does the recording on the capture thread. The running timer marks a note in progress: onStart()
// does nothing while it runs, onStop() nothing while it does not.
class AudioCaptureInner : public QObject {
	Q_OBJECT

public:
	// As a child of this object, the timer moves to the capture thread with it.
	AudioCaptureInner() : _timer(this) {
		connect(&_timer, &QTimer::timeout, this, &AudioCaptureInner::onTimeout);
	}
	~AudioCaptureInner() override {
		onStop(false);
	}

signals:
	void noDevice();
	void error();
	void update(short level, int samples);
	void done(QByteArray data, int samples);

public slots:
	void onStart() {
		if (_timer.isActive()) {
			return;
		}
		if (!Audio::loadLibrary()) {
			emit noDevice();
			emit error();
			return;
		}
		const auto name = audioLib().alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
		PEXI_LOG_INFO(QStringLiteral("Audio Info: Capture device name '%1'").arg(QString::fromUtf8(name ? name : "")));
		_device = audioLib().alcCaptureOpenDevice(name, kRate, AL_FORMAT_MONO16, kDeviceBufferSamples);
		if (!_device) {
			PEXI_LOG_WARN(QStringLiteral("Audio Error: capture device not present!"));
			emit noDevice();
			emit error();
			return;
		}
		audioLib().alcCaptureStart(_device);
		// Capturing starts first; samples that arrive while the encoder is set up wait in the
		// device buffer.
		if (captureFailed() || !_encoder.start()) {
			closeDevice();
			emit error();
			return;
		}
		_timer.start(kPollMs);
		PEXI_LOG_INFO(QStringLiteral("Audio Capture: started!"));
	}

	// Ends the note. With needResult, done() is emitted even when the data is empty, so its
	// receiver has to check.
	void onStop(bool needResult) {
		if (!_timer.isActive()) {
			return;
		}
		_timer.stop();
		if (_device) {
			audioLib().alcCaptureStop(_device);
			// Fetches what the device still holds. If that fails, failRecording() has emitted the
			// error and released the encoder, so finish() returns nothing and failed() causes no
			// second error.
			poll();
		}
		qint32 samples = 0;
		qint32 written = 0;
		const auto result = _encoder.finish(&samples, &written);
		PEXI_LOG_INFO(QStringLiteral("Audio Capture: stopping (need result: %1), size: %2, samples: %3")
			.arg(needResult ? 1 : 0).arg(written).arg(samples));
		closeDevice();
		if (_encoder.failed()) {
			emit error();
		}
		if (needResult) {
			emit done(result, samples);
		}
	}

	void onTimeout() {
		if (!_device) {
			_timer.stop();
			return;
		}
		poll();
	}

private:
	void poll() {
		ALCint available = 0;
		audioLib().alcGetIntegerv(_device, ALC_CAPTURE_SAMPLES, 1, &available);
		if (captureFailed()) {
			failRecording();
			return;
		} else if (available < 1) {
			PEXI_LOG_WARN(QStringLiteral("Audio Capture: no samples to capture."));
			return;
		}
		available = qMin(available, ALCint(kMaxSamplesPerPoll));
		_buffer.resize(available);
		audioLib().alcCaptureSamples(_device, _buffer.data(), available);
		if (captureFailed() || !_encoder.push(_buffer.constData(), available)) {
			failRecording();
			return;
		}
		qint16 level = 0;
		qint32 samples = 0;
		if (_encoder.takeReport(&level, &samples)) {
			emit update(level, samples);
		}
	}

	bool captureFailed() {
		return !_checkCaptureError(_device);
	}

	// Drops the note. A later onStop() finds the timer stopped and emits nothing, so this error is
	// the only answer.
	void failRecording() {
		_timer.stop();
		_encoder.release();
		closeDevice();
		emit error();
	}

	void closeDevice() {
		if (_device) {
			audioLib().alcCaptureStop(_device);
			audioLib().alcCaptureCloseDevice(_device);
			_device = nullptr;
		}
	}

public:
	// On the capture thread.
	void setOutputLimit(qint64 bytes) {
		_encoder.setOutputLimit(bytes);
	}

private:
	ALCdevice *_device = nullptr;
	QTimer _timer;
	VoiceEncoder _encoder;
	QVector<qint16> _buffer;
};

// The worker has no parent, since an object with one cannot change threads. It gets these signals
// through its thread's queue, its own come back the same way, and it is deleted as the thread
// ends.
AudioCapture::AudioCapture() : _inner(new AudioCaptureInner()) {
	_inner->moveToThread(&_captureThread);
	connect(&_captureThread, &QThread::finished, _inner, &QObject::deleteLater);
	connect(this, &AudioCapture::captureOnStart, _inner, &AudioCaptureInner::onStart);
	connect(this, &AudioCapture::captureOnStop, _inner, &AudioCaptureInner::onStop);
	connect(_inner, &AudioCaptureInner::noDevice, this, &AudioCapture::onNoDevice);
	connect(_inner, &AudioCaptureInner::error, this, &AudioCapture::onError);
	connect(_inner, &AudioCaptureInner::update, this, &AudioCapture::onUpdate);
	connect(_inner, &AudioCaptureInner::done, this, &AudioCapture::onDone);
	_captureThread.start();
}

AudioCapture::~AudioCapture() {
	_captureThread.quit();
	_captureThread.wait();
}

void AudioCapture::start() {
	emit captureOnStart();
}

void AudioCapture::stop(bool needResult) {
	emit captureOnStop(needResult);
}

// Takes effect with the next start; a note in progress keeps the limit it began with.
void AudioCapture::setOutputLimit(qint64 bytes) {
	const auto inner = _inner;
	QMetaObject::invokeMethod(inner, [=] { inner->setOutputLimit(bytes); }, Qt::QueuedConnection);
}

#include "audiocapture.moc"
