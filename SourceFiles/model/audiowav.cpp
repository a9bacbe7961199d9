/*
 * Checks a whole WAVE file held in memory, field by field in file order, and copies out its frames
 * only when every rule holds; the first broken rule ends the check with its reason.
 */
#include "model/audiowav.h"

#include <QtEndian>

namespace Audio {
namespace {

// The caller makes sure that the bytes are there; the offset needs no alignment.
quint32 read32(const QByteArray &file, int offset) {
	return qFromLittleEndian<quint32>(file.constData() + offset);
}

quint16 read16(const QByteArray &file, int offset) {
	return qFromLittleEndian<quint16>(file.constData() + offset);
}

bool fail(QString *error, const char *text) {
	if (error) {
		*error = QString::fromLatin1(text);
	}
	return false;
}

} // namespace

// Silence is 128 for 8-bit samples, which are unsigned, and 0 for 16-bit ones. At 44100 Hz in
// 16-bit stereo it takes 6615 frames, or 26460 bytes.
QByteArray WaveSound::withLeadingSilence() const {
	const auto silentFrames = qint64(sampleRate) * 15 / 100;
	QByteArray result(int(silentFrames * blockAlign), char(bytesPerSample == 1 ? 128 : 0));
	return result + frames;
}

bool parseWave(const QByteArray &file, WaveSound *sound, QString *error) {
	const auto size = qint64(file.size());
	// The smallest header has 44 bytes, so the reads at fixed offsets below stay inside the file.
	if (size <= 43) {
		return fail(error, "shorter than a header");
	} else if (file.mid(0, 4) != "RIFF" || file.mid(8, 4) != "WAVE" || file.mid(12, 4) != "fmt ") {
		return fail(error, "not a RIFF WAVE file starting with its fmt chunk");
	} else if (read32(file, 4) != quint32(size - 8)) {
		return fail(error, "RIFF size is not the file size less 8");
	}
	const auto fmtSize = read32(file, 16);
	if (fmtSize < 16) {
		return fail(error, "fmt chunk shorter than 16 bytes");
	}
	// Bytes of fmt beyond the basic 16, which shift all that follows. With a chunk of 18, extra is
	// 2, the extension size at 36 must be 0, "data" stands at 38, its size at 42 and the frames at
	// 46.
	const auto extra = qint64(fmtSize) - 16;
	// An extension begins with a size field of two bytes, which a single byte cannot hold.
	if (extra == 1) {
		return fail(error, "fmt chunk of 17 bytes");
	} else if (read16(file, 20) != 1) {
		return fail(error, "not PCM");
	}
	const int channels = read16(file, 22);
	const auto sampleRate = read32(file, 24);
	const auto byteRate = read32(file, 28);
	const int blockAlign = read16(file, 32);
	const int bitsPerSample = read16(file, 34);
	const auto bytesPerSample = bitsPerSample / 8;
	if (channels != 1 && channels != 2) {
		return fail(error, "neither mono nor stereo");
	} else if (bitsPerSample % 8 || (bytesPerSample != 1 && bytesPerSample != 2)) {
		return fail(error, "neither 8 nor 16 bits per sample");
	} else if (blockAlign != channels * bytesPerSample) {
		// Multiplied in 64 bits, as a large rate times the block align could wrap in 32 and match
		// by chance.
		return fail(error, "block align does not match the channels and bits");
	} else if (quint64(byteRate) != quint64(blockAlign) * sampleRate) {
		return fail(error, "byte rate does not match the sample rate");
	} else if (!sampleRate || sampleRate > 1000000) {
		// A rate of 0 would make the length a division by zero.
		return fail(error, "unusable sample rate");
	}
	if (extra) {
		// Also keeps the shifted reads of the data tag and its size inside the file.
		if (size < 44 + extra) {
			return fail(error, "cut short in the fmt chunk");
		} else if (read16(file, 36) != extra - 2) {
			return fail(error, "fmt extension size does not match the chunk");
		}
	}
	if (file.mid(int(36 + extra), 4) != "data") {
		return fail(error, "the data chunk does not follow the fmt chunk");
	}
	const auto dataSize = read32(file, int(40 + extra));
	if (dataSize % quint32(blockAlign)) {
		// Bytes after the data are allowed and ignored.
		return fail(error, "data is not a whole number of frames");
	} else if (size < 44 + extra + qint64(dataSize)) {
		return fail(error, "cut short in the data");
	}
	// Written only on success; a null sound just checks the file.
	if (sound) {
		sound->channels = channels;
		sound->bytesPerSample = bytesPerSample;
		sound->sampleRate = int(sampleRate);
		sound->blockAlign = blockAlign;
		sound->frames = file.mid(int(44 + extra), int(dataSize));
	}
	return true;
}

} // namespace Audio
