#pragma once

// Sounds for the audio tests, made at test time: WAVE files written here sample by sample, and
// other formats encoded by Debian's ffmpeg and sox.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cmath>
#include <functional>

namespace AudioTest {

// A PCM WAVE file; signal gives each sample in -1..1.
inline QByteArray makeWave(int channels, int bits, int rate, int frames,
		const std::function<double(int frame, int channel)> &signal) {
	const auto bytesPerSample = bits / 8;
	const auto blockAlign = channels * bytesPerSample;
	const auto dataSize = frames * blockAlign;
	QByteArray result(44 + dataSize, 0);
	const auto put32 = [&](int offset, quint32 value) { qToLittleEndian(value, result.data() + offset); };
	const auto put16 = [&](int offset, quint16 value) { qToLittleEndian(value, result.data() + offset); };
	result.replace(0, 4, "RIFF");
	put32(4, quint32(result.size() - 8));
	result.replace(8, 8, "WAVEfmt ");
	put32(16, 16);
	put16(20, 1);
	put16(22, quint16(channels));
	put32(24, quint32(rate));
	put32(28, quint32(rate * blockAlign));
	put16(32, quint16(blockAlign));
	put16(34, quint16(bits));
	result.replace(36, 4, "data");
	put32(40, quint32(dataSize));
	auto out = result.data() + 44;
	for (auto frame = 0; frame != frames; ++frame) {
		for (auto channel = 0; channel != channels; ++channel) {
			const auto value = qBound(-1., signal(frame, channel), 1.);
			if (bytesPerSample == 1) {
				*out++ = char(quint8(qRound(128 + value * 127)));
			} else {
				qToLittleEndian(qint16(qRound(value * 32767)), out);
				out += 2;
			}
		}
	}
	return result;
}

inline std::function<double(int, int)> sine(double frequency, int rate, double amplitude = 0.5) {
	return [=](int frame, int) { return amplitude * std::sin(2 * M_PI * frequency * frame / rate); };
}

// Runs a tool to its end; the output on failure goes to message.
inline bool run(const QString &program, const QStringList &arguments, const QString &dir, QString *message = nullptr) {
	QProcess process;
	process.setWorkingDirectory(dir);
	process.setProcessChannelMode(QProcess::MergedChannels);
	process.start(program, arguments);
	if (!process.waitForFinished(60000)) {
		process.kill();
		process.waitForFinished();
		if (message) *message = program + " did not finish";
		return false;
	}
	if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
		if (message) *message = program + ": " + QString::fromLocal8Bit(process.readAll());
		return false;
	}
	return true;
}

// ffmpeg quietly, never asking.
inline bool ffmpeg(const QStringList &arguments, const QString &dir, QString *message = nullptr) {
	return run(QStringLiteral("ffmpeg"), QStringList{ "-nostdin", "-hide_banner", "-loglevel", "error", "-y" } + arguments,
		dir, message);
}

// The samples of a WAVE file's data chunk (the first one), wherever it lies.
inline QByteArray waveData(const QByteArray &file, int *channels = nullptr, int *rate = nullptr) {
	auto offset = qint64(12);
	while (offset + 8 <= file.size()) {
		const auto id = file.mid(int(offset), 4);
		const auto size = qint64(qFromLittleEndian<quint32>(file.constData() + offset + 4));
		if (id == "fmt " && offset + 16 <= file.size()) {
			if (channels) *channels = qFromLittleEndian<quint16>(file.constData() + offset + 10);
			if (rate) *rate = int(qFromLittleEndian<quint32>(file.constData() + offset + 12));
		} else if (id == "data") {
			// A writer that was not closed leaves the size open: take what is there.
			return file.mid(int(offset + 8), (size && offset + 8 + size <= file.size()) ? int(size) : -1);
		}
		offset += 8 + size;
	}
	return QByteArray();
}

} // namespace AudioTest
