// What the player really sends to the sound card, taken from OpenAL's wave back end, which writes
// the mixed output in real time. It writes into a pipe read here: on a file the back end patches
// the header each time the device pauses and then goes on writing where the patch left it, over
// the header; on a pipe the patches fail and the stream stays whole, with nothing in it for the
// paused times. The level of each track is measured on the samples
// (a Goertzel filter per 10 ms at the track's own frequency) through cross-fades, the song duck
// under a voice message and the duck under the new-message sound, and the silence put in front
// of the new-message sound, counted from where the paused device resumed.
#include "audioplayersupport.h"
#include "audiotestsupport.h"
#include "core/settings.h"
#include "testsupport.h"

#include <QFile>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto kRate = 48000;
constexpr auto kWindow = 480; // 10 ms

QByteArray tone(double seconds, double frequency, int channels = 1, double amplitude = 0.3) {
	return AudioTest::makeWave(channels, 16, kRate, int(seconds * kRate), AudioTest::sine(frequency, kRate, amplitude));
}

// The level of one frequency in each 10 ms window of the left channel.
std::vector<double> levels(const std::vector<double> &samples, double frequency) {
	std::vector<double> result;
	const auto coefficient = 2 * std::cos(2 * M_PI * frequency / kRate);
	for (size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
		double previous = 0., beforePrevious = 0.;
		for (auto i = 0; i != kWindow; ++i) {
			const auto current = samples[start + i] + coefficient * previous - beforePrevious;
			beforePrevious = previous;
			previous = current;
		}
		const auto power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
		result.push_back(2 * std::sqrt(qMax(power, 0.)) / kWindow);
	}
	return result;
}

// The first window from `from` on whose level crosses the given fraction of full, going down or up.
int firstBelow(const std::vector<double> &level, double full, double fraction, int from = 0) {
	for (auto i = qMax(from, 0); i < int(level.size()); ++i) {
		if (level[i] < full * fraction) {
			return i;
		}
	}
	return -1;
}
int firstAbove(const std::vector<double> &level, double full, double fraction, int from = 0) {
	for (auto i = qMax(from, 0); i < int(level.size()); ++i) {
		if (level[i] > full * fraction) {
			return i;
		}
	}
	return -1;
}

using AudioTest::current;
using AudioTest::sounding;

} // namespace

class AudioOutputTest : public QObject {
	Q_OBJECT

private:
	AudioMsgUid voice(const QByteArray &data) {
		return _records.voice(data);
	}
	SongMsgUid song(const QByteArray &data) {
		return _records.song(data);
	}
	// Ends the output and hands back its left channel; headerBytes gets what came before the samples.
	std::vector<double> finishOutput(int *headerBytes = nullptr) {
		audioFinish();
		if (_reader.joinable()) {
			_reader.join();
		}
		auto channels = 0;
		auto rate = 0;
		const auto data = AudioTest::waveData(_written, &channels, &rate);
		if (channels != 2 || rate != kRate) {
			qWarning() << "output" << channels << rate;
			return {};
		}
		if (headerBytes) {
			*headerBytes = _written.size() - data.size();
		}
		std::vector<double> result;
		const auto samples = reinterpret_cast<const qint16 *>(data.constData());
		for (auto i = 0; i + 1 < data.size() / 2; i += 2) {
			result.push_back(samples[i] / 32768.);
		}
		return result;
	}

	// Everything the device wrote is in _written: nothing waits in the pipe or in a read under way.
	bool drained() const {
		auto pending = 0;
		const auto fd = _fd.load();
		return fd >= 0 && !_reading && ioctl(fd, FIONREAD, &pending) == 0 && pending == 0;
	}

	TestSupport::TempDir _dir;
	QString _output;
	std::thread _reader;
	QByteArray _written;
	std::atomic<int> _fd{ -1 };
	std::atomic<int> _taken{ 0 };
	std::atomic<bool> _reading{ false };
	AudioTest::Records _records;

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		_output = _dir.filePath("output.wav");
		QCOMPARE(mkfifo(QFile::encodeName(_output).constData(), 0600), 0);
		const auto config = _dir.filePath("alsoft.conf");
		QFile file(config);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(QString("[general]\ndrivers = wave\nfrequency = %1\nchannels = stereo\nsample-type = int16\n"
			"[wave]\nfile = %2\n").arg(kRate).arg(_output).toUtf8());
		file.close();
		qputenv("ALSOFT_CONF", QFile::encodeName(config));
		qputenv("ALSOFT_DRIVERS", "wave");
	}
	void init() {
		cSetSongVolume(0.9);
		// Reads until the device is closed.
		_written.clear();
		_taken = 0;
		_reader = std::thread([this] {
			const auto fd = open(QFile::encodeName(_output).constData(), O_RDONLY);
			_fd = fd;
			char buffer[65536];
			pollfd ready{ fd, POLLIN, 0 };
			while (fd >= 0) {
				if (poll(&ready, 1, -1) < 0) {
					if (errno == EINTR) {
						continue;
					}
					break;
				}
				// Marked before the bytes leave the pipe, cleared once they are in _written.
				_reading = true;
				const auto size = read(fd, buffer, sizeof(buffer));
				if (size > 0) {
					_written.append(buffer, int(size));
					_taken += int(size);
				}
				_reading = false;
				if (size <= 0) {
					break;
				}
			}
			_fd = -1;
			if (fd >= 0) {
				close(fd);
			}
		});
		audioInit();
		QVERIFY(audioPlayer());
		QVERIFY(cHasAudioPlayer());
	}
	void cleanup() {
		audioFinish();
		if (_reader.joinable()) {
			_reader.join();
		}
		_records.clear();
	}

	void silenceBeforeTheNotification() {
		// The device paused at its start: what it wrote until then is read before the sound begins.
		QVERIFY(AudioPlayerInspector::devicePaused());
		QTRY_VERIFY(drained());
		const auto beforePlay = _taken.load();
		audioPlayNotify();
		QTest::qWait(700);
		auto header = 0;
		const auto left = finishOutput(&header);
		QVERIFY(left.size() > size_t(kRate / 2));
		const auto resumedAt = size_t(qMax(beforePlay - header, 0) / 4);
		auto first = resumedAt;
		while (first < left.size() && std::abs(left[first]) < 0.01) {
			++first;
		}
		// 150 ms of silence from where the output resumed: on a machine busy with other work the
		// mixer thread starts late by up to a hundred milliseconds or so.
		const auto silence = first - resumedAt;
		QVERIFY2(silence >= size_t(kRate * 15 / 100) && silence < size_t(kRate * 35 / 100),
			qPrintable(QString("%1 from %2").arg(silence).arg(resumedAt)));
	}

	void crossFadeRamps() {
		const auto player = audioPlayer();
		player->play(voice(tone(4, 1000)));
		QTRY_VERIFY_WITH_TIMEOUT(current(OverviewAudios).state == AudioPlayer::Playing && sounding(current(OverviewAudios)), 3000);
		QTest::qWait(300);
		player->play(voice(tone(4, 2000)));
		QTest::qWait(1200);
		const auto left = finishOutput();
		const auto first = levels(left, 1000);
		const auto second = levels(left, 2000);
		const auto full = *std::max_element(first.begin(), first.end());
		QVERIFY(full > 0.05);

		// The first falls from full to nothing in 500 ms while the second rises the same way.
		const auto fallStart = firstBelow(first, full, 0.95, firstAbove(first, full, 0.95));
		const auto fallEnd = firstBelow(first, full, 0.05, fallStart);
		const auto riseStart = firstAbove(second, full, 0.05);
		const auto riseEnd = firstAbove(second, full, 0.95, riseStart);
		QVERIFY(fallStart > 0 && fallEnd > 0 && riseStart > 0 && riseEnd > 0);
		const auto info = QString("fall %1..%2 rise %3..%4").arg(fallStart).arg(fallEnd).arg(riseStart).arg(riseEnd);
		QVERIFY2(qAbs(fallEnd - fallStart - 45) <= 6, qPrintable(info));
		QVERIFY2(qAbs(riseEnd - riseStart - 45) <= 6, qPrintable(info));
		// The new voice sounds once the loader thread has filled its buffers: on a busy machine that
		// is up to a tenth of a second after the old one began to fall (more under the emulator,
		// where the loader decodes several times slower).
		const auto lateWindows = TestSupport::scaledMs(100) / 10;
		QVERIFY2(riseStart >= fallStart - 4 && riseStart - fallStart <= lateWindows, qPrintable(info));
		// Linear: halfway through its ramp, each is at half. (The second's ramp starts when it first
		// sounds, which the check above bounds; halfway through the first's it is not at half yet.)
		const auto fallMiddle = (fallStart + fallEnd) / 2;
		const auto riseMiddle = (riseStart + riseEnd) / 2;
		QVERIFY2(qAbs(first[fallMiddle] / full - 0.5) < 0.12, qPrintable(QString::number(first[fallMiddle] / full)));
		QVERIFY2(qAbs(second[riseMiddle] / full - 0.5) < 0.12, qPrintable(QString::number(second[riseMiddle] / full)));
		// And then the second plays on at full volume.
		QVERIFY(qAbs(second[riseEnd + 20] / full - 1.) < 0.05);
	}

	void songDucksUnderAVoiceMessage() {
		const auto player = audioPlayer();
		player->play(song(tone(5, 300, 2)));
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudioDocuments)), 3000);
		QTest::qWait(300);
		player->play(voice(tone(1.5, 1000)));
		QTRY_COMPARE_WITH_TIMEOUT(current(OverviewAudios).state, int32(AudioPlayer::StoppedAtEnd), 4000);
		QTest::qWait(800);
		const auto left = finishOutput();
		const auto music = levels(left, 300);
		const auto speech = levels(left, 1000);
		const auto full = *std::max_element(music.begin(), music.end());
		const auto voiceFull = *std::max_element(speech.begin(), speech.end());
		QVERIFY(full > 0.05 && voiceFull > 0.05);

		// The song goes down to 5 % within 500 ms of the voice message's start...
		const auto voiceStart = firstAbove(speech, voiceFull, 0.5);
		const auto ducked = firstBelow(music, full, 0.06, voiceStart - 5);
		QVERIFY2(voiceStart > 0 && ducked > 0 && ducked - voiceStart <= 56, qPrintable(QString("%1 %2").arg(voiceStart).arg(ducked)));
		QVERIFY(qAbs(music[ducked + 30] / full - 0.05) < 0.015);
		// ...and comes back over 500 ms once the voice message ended.
		const auto voiceEnd = firstBelow(speech, voiceFull, 0.5, voiceStart + 10);
		const auto back = firstAbove(music, full, 0.95, voiceEnd);
		QVERIFY2(voiceEnd > 0 && back > 0 && back - voiceEnd >= 35 && back - voiceEnd <= 70,
			qPrintable(QString("%1 %2").arg(voiceEnd).arg(back)));
	}

	void notificationDucksAndFollowsItsSilence() {
		const auto player = audioPlayer();
		QVERIFY(Audio::loadNotifySound(tone(1, 2000)));
		player->play(voice(tone(4, 1000)));
		QTRY_VERIFY_WITH_TIMEOUT(sounding(current(OverviewAudios)), 3000);
		QTest::qWait(300);
		audioPlayNotify();
		QTest::qWait(1500);
		const auto left = finishOutput();
		const auto speech = levels(left, 1000);
		const auto chime = levels(left, 2000);
		const auto full = *std::max_element(speech.begin(), speech.end());
		const auto chimeFull = *std::max_element(chime.begin(), chime.end());
		QVERIFY(full > 0.05 && chimeFull > 0.05);

		// Down to 20 % within 150 ms, held, then back up over the last 500 ms of the one-second sound.
		const auto duckStart = firstBelow(speech, full, 0.95, firstAbove(speech, full, 0.95));
		const auto low = firstBelow(speech, full, 0.22, duckStart);
		const auto info = QString("duck %1 low %2").arg(duckStart).arg(low);
		QVERIFY2(duckStart > 0 && low > 0 && low - duckStart <= 17, qPrintable(info));
		QVERIFY2(qAbs(speech[duckStart + 40] / full - 0.2) < 0.03, qPrintable(info));
		const auto rising = firstAbove(speech, full, 0.3, duckStart + 20);
		const auto back = firstAbove(speech, full, 0.95, rising);
		QVERIFY2(rising - duckStart >= 48 && rising - duckStart <= 66, qPrintable(info + QString(" rising %1").arg(rising)));
		QVERIFY2(back - duckStart >= 90 && back - duckStart <= 110, qPrintable(info + QString(" back %1").arg(back)));

		// The sound itself begins 150 ms after it was started, which is when the duck began; the
		// mixer takes a new gain up to one of its updates (about 20 ms) later than a new source.
		const auto chimeStart = firstAbove(chime, chimeFull, 0.5);
		QVERIFY2(chimeStart - duckStart >= 10 && chimeStart - duckStart <= 18,
			qPrintable(info + QString(" chime %1").arg(chimeStart)));
	}
};

QTEST_GUILESS_MAIN(AudioOutputTest)
#include "tst_audiooutput.moc"
