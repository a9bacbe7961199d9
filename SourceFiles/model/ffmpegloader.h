#pragma once

// Decoders of played files, given as a path or as the whole file in memory, into PCM that OpenAL
// queues as it is: 8 or 16 bits, mono or stereo, at 44,100 or 48,000 Hz; anything else is
// resampled to 16-bit stereo at 48,000 Hz. Received files are opened only as the audio
// containers we play, and nothing named inside one (a playlist entry) is ever opened.

#include "core/types.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include "model/audiolibrary.h"

class AudioPlayerLoader {
public:
	AudioPlayerLoader(const QString &filePath, const QByteArray &fileData);
	virtual ~AudioPlayerLoader();

	// The decoder still serves a slot with this file (the bytes are compared by count only).
	bool check(const QString &filePath, const QByteArray &fileData);

	// Prepares decoding from position, in produced sample frames.
	virtual bool open(qint64 position = 0) = 0;
	virtual int64 duration() = 0;
	virtual int32 frequency() = 0;
	// An OpenAL buffer format.
	virtual int32 format() = 0;
	// Decodes one packet into result: 1 a packet was read, 0 a bad packet was skipped, -1 the end
	// (what the decoder still held is in result by then) or a failure.
	virtual int readMore(QByteArray &result, int64 &samplesAdded) = 0;

protected:
	bool openFile();

	QString filePath;
	QByteArray fileData;
	QFile file;
	int32 dataPosition = 0;
};

class FFMpegLoader : public AudioPlayerLoader {
public:
	FFMpegLoader(const QString &filePath, const QByteArray &fileData);
	~FFMpegLoader() override;

	bool open(qint64 position = 0) override;
	int64 duration() override;
	int32 frequency() override;
	int32 format() override;
	int readMore(QByteArray &result, int64 &samplesAdded) override;

	// The custom input over fileData and over file.
	static int _read_data(void *opaque, uint8_t *buffer, int size);
	static int64_t _seek_data(void *opaque, int64_t offset, int whence);
	static int _read_file(void *opaque, uint8_t *buffer, int size);
	static int64_t _seek_file(void *opaque, int64_t offset, int whence);

	// The containers a played file may be.
	static const char *formatWhitelist();

private:
	void logError(const char *what, int code);
	int receiveFrames(QByteArray &result, int64 &samplesAdded);
	int appendFrame(QByteArray &result, int64 &samplesAdded);
	int flushResampler(QByteArray &result, int64 &samplesAdded);
	int appendResampled(QByteArray &result, int64 &samplesAdded, int converted);
	bool growResampleBuffer(int64 samples);

	int32 outFrequency = 48000;
	int32 outFormat = 0x1103; // AL_FORMAT_STEREO16
	int32 outSampleSize = 4;
	int32 srcRate = 48000;
	int32 dstRate = 48000;
	int32 maxResampleSamples = 1024;
	uint8_t **resampledData = nullptr;
	int64 lengthSamples = 0;

	uchar *ioBuffer = nullptr;
	AVIOContext *ioContext = nullptr;
	AVFormatContext *formatContext = nullptr;
	const AVCodec *codec = nullptr;
	AVCodecContext *codecContext = nullptr;
	AVPacket *packet = nullptr;
	int32 streamIndex = 0;
	int32 inSampleFormat = AV_SAMPLE_FMT_NONE;
	AVChannelLayout inLayout = {};
	AVFrame *decodedFrame = nullptr;
	SwrContext *resampler = nullptr;
	bool inputOpened = false;
	bool inputEnded = false;
};
