#pragma once

// Tones in sound: a WAV file with a sine tone, the samples of a WAV file, and whether samples
// carry a tone (Goertzel), for the call tests and benchmarks.

#include <QDataStream>
#include <QFile>
#include <QString>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace SoundCheck {

// A mono 16-bit WAV file with a sine tone.
inline bool writeTone(const QString &path, int frequency, int seconds, int rate = 16000) {
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly)) {
		return false;
	}
	const quint32 samples = quint32(rate * seconds);
	QByteArray data;
	data.reserve(int(samples * 2));
	for (quint32 i = 0; i != samples; ++i) {
		const auto value = qint16(12000 * std::sin(2 * M_PI * frequency * double(i) / rate));
		data.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
	}
	QDataStream out(&file);
	out.setByteOrder(QDataStream::LittleEndian);
	out.writeRawData("RIFF", 4);
	out << quint32(36 + data.size());
	out.writeRawData("WAVEfmt ", 8);
	out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
	out.writeRawData("data", 4);
	out << quint32(data.size());
	out.writeRawData(data.constData(), data.size());
	return true;
}

// The samples of a 16-bit PCM WAV file (first channel), and its rate.
inline QVector<double> readWav(const QString &path, int *rate) {
	QFile file(path);
	QVector<double> result;
	if (!file.open(QIODevice::ReadOnly)) {
		return result;
	}
	const auto bytes = file.readAll();
	if (bytes.size() < 12 || !bytes.startsWith("RIFF")) {
		return result;
	}
	auto channels = 1;
	auto pos = 12;
	while (pos + 8 <= bytes.size()) {
		const auto id = bytes.mid(pos, 4);
		auto size = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + pos + 4));
		const auto body = pos + 8;
		if (id == "fmt " && body + 16 <= bytes.size()) {
			channels = qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + body + 2));
			*rate = int(qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + body + 4)));
		} else if (id == "data") {
			// A file still being written may declare no length yet.
			const auto available = quint32(bytes.size() - body);
			if (size == 0 || size > available) {
				size = available;
			}
			const auto frames = int(size / (2 * channels));
			result.reserve(frames);
			for (auto i = 0; i != frames; ++i) {
				const auto at = body + i * 2 * channels;
				result.push_back(qFromLittleEndian<qint16>(reinterpret_cast<const uchar*>(bytes.constData() + at)));
			}
			return result;
		}
		pos = body + int(size) + int(size & 1);
	}
	return result;
}

// The strength of one frequency in the samples (Goertzel), relative to the signal's energy,
// measured in blocks of 40 ms and summed: a loaded machine leaves gaps in the sound, and each
// gap jumps the tone's phase, so one filter over the whole window cancelled a tone that was
// there. A pure tone gives about 1.
inline double toneShare(const QVector<double> &samples, int rate, int frequency) {
	if (samples.isEmpty() || rate <= 0) {
		return 0.;
	}
	const auto block = std::max(rate / 25, 1);
	const auto w = 2 * M_PI * frequency / rate;
	const auto coefficient = 2 * std::cos(w);
	double power = 0., energy = 0.;
	for (auto start = 0; start < samples.size(); start += block) {
		const auto end = std::min(start + block, samples.size());
		double s1 = 0., s2 = 0.;
		for (auto i = start; i != end; ++i) {
			const auto x = samples[i];
			const auto s0 = x + coefficient * s1 - s2;
			s2 = s1;
			s1 = s0;
			energy += x * x;
		}
		power += 2. * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (end - start);
	}
	return (energy > 0.) ? (power / energy) : 0.;
}

// The tone's mean power per sample (Goertzel, in blocks of 40 ms as toneShare, so that a gap's
// phase jump costs only its block): what a lost packet takes of the tone, against the same sound
// without loss.
inline double tonePower(const QVector<double> &samples, int rate, int frequency) {
	const auto block = std::max(rate / 25, 1);
	const auto coefficient = 2 * std::cos(2 * M_PI * frequency / rate);
	double power = 0.;
	auto blocks = 0;
	for (auto start = 0; start + block <= samples.size(); start += block) {
		double s1 = 0., s2 = 0.;
		for (auto i = start; i != start + block; ++i) {
			const auto s0 = samples[i] + coefficient * s1 - s2;
			s2 = s1;
			s1 = s0;
		}
		power += 2. * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / block;
		++blocks;
	}
	return blocks ? power / blocks / block : 0.;
}

// The tone is what the samples mostly carry: clearly present, and stronger than the other tone and
// than frequencies in between (a loaded machine drops and stretches some of the sound).
inline bool hearsTone(const QVector<double> &samples, int rate, int frequency, int other) {
	const auto share = toneShare(samples, rate, frequency);
	for (const auto probe : { other, (frequency + other) / 2, 3 * frequency / 2 }) {
		if (share < 4 * toneShare(samples, rate, probe)) {
			return false;
		}
	}
	return share > 0.05;
}

// The frequency between from and to (in steps of a quarter hertz) that the samples carry most,
// summed over blocks of 200 ms: a tone at the wrong pitch (a sound card's clock drifting against
// the sender's) shows as a peak beside where it should be.
inline double peakFrequency(const QVector<double> &samples, int rate, double from, double to) {
	if (samples.isEmpty() || rate <= 0 || to <= from) {
		return 0.;
	}
	const auto block = std::max(rate / 5, 1);
	auto best = from;
	auto bestPower = -1.;
	for (auto frequency = from; frequency <= to; frequency += 0.25) {
		const auto w = 2 * M_PI * frequency / rate;
		const auto coefficient = 2 * std::cos(w);
		double power = 0.;
		for (auto start = 0; start + block <= samples.size(); start += block) {
			double s1 = 0., s2 = 0.;
			for (auto i = start; i != start + block; ++i) {
				const auto s0 = samples[i] + coefficient * s1 - s2;
				s2 = s1;
				s1 = s0;
			}
			power += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
		}
		if (power > bestPower) {
			bestPower = power;
			best = frequency;
		}
	}
	return best;
}

// The samples of raw 16-bit little-endian mono sound.
inline QVector<double> rawSamples(const QByteArray &bytes) {
	QVector<double> result;
	result.reserve(bytes.size() / 2);
	for (auto i = 0; i + 1 < bytes.size(); i += 2) {
		result.push_back(qFromLittleEndian<qint16>(reinterpret_cast<const uchar*>(bytes.constData() + i)));
	}
	return result;
}

} // namespace SoundCheck
