#pragma once

// The new-message sound is read by a strict RIFF WAVE reader: PCM only, 8 or 16 bits, mono or
// stereo, the "data" chunk right after "fmt ". The build checks the shipped sound with the same
// reader, because a sound it refuses switches all audio output off.

#include <QByteArray>
#include <QString>

namespace Audio {

struct WaveSound {
	int channels = 0;
	int bytesPerSample = 0;
	int sampleRate = 0;
	int blockAlign = 0;
	QByteArray frames;

	qint64 frameCount() const { return blockAlign ? frames.size() / blockAlign : 0; }
	// Length in milliseconds, without the leading silence.
	quint64 lengthMs() const { return sampleRate ? quint64(frameCount()) * 1000 / quint64(sampleRate) : 0; }
	// 150 ms of silence followed by the frames: what is uploaded for playing.
	QByteArray withLeadingSilence() const;
};

// False with the broken rule in error (when given) when the file is not such a sound.
bool parseWave(const QByteArray &file, WaveSound *sound, QString *error = nullptr);

} // namespace Audio
