#pragma once

// Voice notes from the default microphone, encoded in memory as an MP4 file with one AAC stream at
// 48,000 Hz mono. AudioCapture lives on the GUI thread; the capture and the encoding run on a
// thread of their own and report back through queued signals. The audio start-up leaves
// recording switched off (gHasAudioCapture), so the composer offers it only when that is set.

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <memory>

class AudioCaptureInner;

// The encoding of one recording, apart from the device: samples in, an MP4 file out. The first
// 400 ms are silenced and the next 300 ms fade in; 300 ms always stay unencoded until the end,
// which fades out and is padded to a whole encoder frame.
class VoiceEncoder {
public:
	VoiceEncoder();
	~VoiceEncoder();

	// Sets up the muxer and the encoder; false (logged, everything released) when that fails.
	bool start();
	// Takes captured mono 16-bit samples and encodes the whole frames it may; false when the
	// encoding failed (the recording is then over, without a result).
	bool push(const qint16 *samples, int count);
	// A level report is due once more than 4,800 samples arrived since the last one.
	bool takeReport(qint16 *level, qint32 *samples);
	// Ends the recording: the file and its length in samples, or nothing and 0 when it was too
	// short to keep (under 14,400 samples left or under one second in all).
	QByteArray finish(qint32 *samples);
	// Frees everything; a recording under way is dropped.
	void release();

	bool started() const;

private:
	struct Private;
	bool writeFrame(int offset, int frameBytes);
	bool drain();

	std::unique_ptr<Private> _d;
};

class AudioCapture : public QObject {
	Q_OBJECT

public:
	AudioCapture();
	~AudioCapture() override;

signals:
	// Commands: start a recording; stop it, with or without its result.
	void captureOnStart();
	void captureOnStop(bool needResult);

	// The finished file and its length (empty and 0 when it was too short to keep).
	void onDone(QByteArray data, int samples);
	// While recording: the level of the last chunk (0..32767) and the samples so far.
	void onUpdate(short level, int samples);
	void onError();
	void updateCapture();

private:
	QThread _captureThread;
	AudioCaptureInner *_inner = nullptr;
};

// The process-wide capture object, or null before audioInitCapture and after audioFinishCapture.
AudioCapture *audioCapture();
void audioInitCapture();
void audioFinishCapture();
