// The received sound's concealment of lost frames: a frame the decoder concealed without a copy is
// made from the pitch period before it, a frame made from the next packet's copy is left as the
// decoder made it, and the copy's flag is read from the packet's speech layer.

#include "avd/avd_conceal.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr size_t kFrame = 960; // 20 ms
constexpr uint64_t kFrameNs = 20000000;

// The power of frequency in samples, against a full-scale sine's.
double tonePower(const int16_t *samples, size_t count, int channels, double frequency) {
	const auto coefficient = 2 * std::cos(2 * M_PI * frequency / kRate);
	double s1 = 0, s2 = 0;
	for (size_t i = 0; i != count; ++i) {
		const auto s0 = samples[i * size_t(channels)] / 32768.0 + coefficient * s1 - s2;
		s2 = s1;
		s1 = s0;
	}
	return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (double(count) * double(count) / 4.0);
}

std::vector<int16_t> toneFrame(int index, int channels, double frequency, double level) {
	std::vector<int16_t> frame(kFrame * size_t(channels));
	for (size_t i = 0; i != kFrame; ++i) {
		const auto value = level * 32767 * std::sin(2 * M_PI * frequency * double(size_t(index) * kFrame + i) / kRate);
		for (auto c = 0; c != channels; ++c) {
			frame[i * size_t(channels) + size_t(c)] = int16_t(std::lround(value));
		}
	}
	return frame;
}

// A tone through the concealer frame by frame at levelOf(index), the frames in lost told lost
// (the packet after each without a copy); each frame's power of the tone, against reference's.
template <typename LevelOf>
std::vector<double> throughConcealer(int count, std::initializer_list<int> lost, double frequency, double reference,
	LevelOf levelOf) {
	avdconceal::Concealer concealer(kRate, 1);
	std::vector<double> kept;
	for (auto index = 0; index != count; ++index) {
		const auto pts = uint64_t(index) * kFrameNs;
		const auto isLost = std::find(lost.begin(), lost.end(), index) != lost.end();
		if (isLost) {
			concealer.lost(pts);
		} else if (std::find(lost.begin(), lost.end(), index - 1) != lost.end()) {
			concealer.nextPacket(pts, false);
		}
		auto frame = toneFrame(index, 1, frequency, levelOf(index, isLost));
		concealer.decoded(pts, frame.data(), kFrame);
		kept.push_back(tonePower(frame.data(), kFrame, 1, frequency) / (reference * reference));
	}
	return kept;
}

} // namespace

class AvdConcealTest : public QObject {
	Q_OBJECT

private slots:
	// A steady tone through runs of lost frames, as the decoder's concealment leaves them (a twentieth
	// of the level: what the speech mode's concealment kept of a tone), or as a copy brought one back.
	void lostFramesKeepTheTone_data() {
		QTest::addColumn<int>("channels");
		QTest::addColumn<double>("frequency");
		QTest::addColumn<QList<int>>("lost");
		QTest::addColumn<bool>("copy"); // the packet after the last of each run carries a copy
		// The level of the decoder's frames after a lost one, in turn (its state its own guess), the
		// frames after them whole.
		QTest::addColumn<QList<double>>("after");
		QTest::addColumn<double>("least"); // the least power kept in any frame, against the tone's
		const QList<double> whole;
		const QList<double> weak{0.25};
		// As libopus's speech mode brought a 300 Hz tone back: 0.003, 0.09, 0.43, 0.73, 0.92 of its power.
		const QList<double> slow{0.055, 0.3, 0.66, 0.85, 0.96};
		QTest::newRow("one lost, 440 Hz") << 1 << 440.0 << QList<int>{20} << false << whole << 0.9;
		QTest::newRow("one lost, 300 Hz") << 1 << 300.0 << QList<int>{20} << false << whole << 0.9;
		QTest::newRow("two lost, 660 Hz, stereo") << 2 << 660.0 << QList<int>{20, 21} << false << whole << 0.9;
		QTest::newRow("one in three lost") << 1 << 440.0 << QList<int>{20, 23, 26, 29, 32} << false << whole << 0.9;
		QTest::newRow("weak after the loss") << 1 << 440.0 << QList<int>{20, 30} << false << weak << 0.9;
		QTest::newRow("weak after, one in three lost") << 1 << 440.0 << QList<int>{20, 23, 26, 29} << false << weak << 0.9;
		// Its frames at half the power and more are raised to the tone's while they rise: at 0.73
		// each loss of a low tone cost a quarter of a frame.
		QTest::newRow("slow comeback, 300 Hz") << 1 << 300.0 << QList<int>{20} << false << slow << 0.9;
		QTest::newRow("slow comeback, lost again in it") << 1 << 300.0 << QList<int>{20, 23} << false << slow << 0.9;
		QTest::newRow("slow comeback, one in three lost") << 1 << 300.0 << QList<int>{20, 23, 26, 29, 32, 35} << false << slow
														  << 0.9;
		QTest::newRow("slow comeback, stereo, pairs lost") << 2 << 440.0 << QList<int>{20, 21, 25, 26} << false << slow << 0.9;
		// A long run fades out: a member gone quiet is not held for ever.
		QTest::newRow("fifteen lost") << 1 << 440.0 << QList<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}
									 << false << whole << 0.0;
		QTest::newRow("a copy came") << 1 << 440.0 << QList<int>{20} << true << whole << 0.0;
	}
	void lostFramesKeepTheTone() {
		QFETCH(int, channels);
		QFETCH(double, frequency);
		QFETCH(QList<int>, lost);
		QFETCH(bool, copy);
		QFETCH(QList<double>, after);
		QFETCH(double, least);
		avdconceal::Concealer concealer(kRate, channels);
		const auto level = 0.3;
		const auto full = level * level;
		auto lowest = 1.0;
		auto changed = 0;
		std::vector<double> kept;
		// The decoder holds a frame for the next packet's copy: a frame comes out once the packet
		// after it went in.
		for (auto index = 0; index != 61; ++index) {
			const auto pts = uint64_t(index) * kFrameNs;
			if (lost.contains(index)) {
				concealer.lost(pts);
			} else if (lost.contains(index - 1)) {
				concealer.nextPacket(pts, copy);
			}
			if (index == 0) {
				continue;
			}
			auto frame = toneFrame(index - 1, channels, frequency, level);
			auto since = 1;
			while (since <= after.size() && !lost.contains(index - 1 - since)) {
				++since;
			}
			const auto scale = lost.contains(index - 1) ? 0.05 : (since <= after.size()) ? after[since - 1] : 1.0;
			for (auto &sample : frame) {
				sample = int16_t(std::lround(sample * scale));
			}
			changed += concealer.decoded(pts - kFrameNs, frame.data(), kFrame) ? 1 : 0;
			const auto power = tonePower(frame.data(), kFrame, channels, frequency) / full;
			kept.push_back(power);
			lowest = std::min(lowest, power);
		}
		if (copy) {
			// Left as the decoder made it.
			QCOMPARE(changed, 0);
			QVERIFY(kept[20] < 0.01);
			return;
		}
		if (lost.size() > 10) {
			// Held at first, gone by the end of the run, the tone back after it.
			QVERIFY2(kept[21] > 0.9, qPrintable(QString::number(kept[21])));
			QVERIFY2(kept[34] < 0.01, qPrintable(QString::number(kept[34])));
			QVERIFY2(kept[40] > 0.95, qPrintable(QString::number(kept[40])));
			return;
		}
		if (after.size() < 2) {
			QCOMPARE(int(concealer.concealed()), lost.size() * (after.isEmpty() ? 1 : 2));
		}
		QVERIFY2(lowest >= least, qPrintable(QStringLiteral("a frame kept %1 of the tone").arg(lowest)));
	}

	// After a loss the decoder's frames that run away (several times as loud as the sound before)
	// are held to about its level; a sound that starts right after a loss in silence is left whole,
	// and so is one that only goes on.
	void runawayIsHeld_data() {
		QTest::addColumn<double>("before"); // the tone's level before the loss (0: silence)
		QTest::addColumn<double>("after"); // the decoder's level after it, for five frames
		QTest::addColumn<double>("most"); // the most power kept of the frames after, against the tone's before
		QTest::addColumn<double>("least");
		QTest::newRow("runs away") << 0.1 << 0.4 << 1.6 << 0.0;
		QTest::newRow("starts in silence") << 0.0 << 0.3 << 100.0 << 0.95;
		QTest::newRow("goes on") << 0.2 << 0.2 << 1.05 << 0.95;
	}
	void runawayIsHeld() {
		QFETCH(double, before);
		QFETCH(double, after);
		QFETCH(double, most);
		QFETCH(double, least);
		avdconceal::Concealer concealer(kRate, 1);
		const auto reference = std::max(before, after);
		std::vector<double> kept;
		for (auto index = 0; index != 40; ++index) {
			const auto pts = uint64_t(index) * kFrameNs;
			if (index == 30) {
				concealer.lost(pts);
			} else if (index == 31) {
				concealer.nextPacket(pts, false);
			}
			if (index == 0) {
				continue;
			}
			const auto frameIndex = index - 1;
			// The decoder's own concealment of the lost frame, then its frames after it.
			const auto level = frameIndex < 30 ? before : frameIndex == 30 ? before * 0.05 : (frameIndex <= 35 ? after : before);
			auto frame = toneFrame(frameIndex, 1, 440, level);
			concealer.decoded(pts - kFrameNs, frame.data(), kFrame);
			kept.push_back(tonePower(frame.data(), kFrame, 1, 440) / (reference * reference));
		}
		for (auto i = 31; i != 36; ++i) {
			const auto againstBefore = before > 0 ? kept[size_t(i)] * (reference * reference) / (before * before) : kept[size_t(i)];
			QVERIFY2(againstBefore <= most && kept[size_t(i)] >= least,
				qPrintable(QStringLiteral("frame %1 kept %2 of the tone before").arg(i).arg(againstBefore)));
		}
	}

	// A sender that fades, or goes on softer, after a loss: the decoder's frames after the first are
	// left as it made them, and none is raised above the tone before.
	void softerSenderIsNotRaised_data() {
		QTest::addColumn<QList<double>>("after"); // the sender's level after the loss, against before
		QTest::newRow("fades") << QList<double>{0.85, 0.7, 0.5, 0.3, 0.1, 0.0};
		QTest::newRow("goes on softer") << QList<double>{0.85, 0.85, 0.85, 0.85, 0.85, 0.85};
	}
	void softerSenderIsNotRaised() {
		QFETCH(QList<double>, after);
		const auto kept = throughConcealer(30, {20}, 300.0, 0.3, [&](int index, bool) {
			return 0.3 * (index < 20 ? 1.0 : index == 20 ? 0.05 : after[std::min(index - 21, int(after.size()) - 1)]);
		});
		QVERIFY2(kept[21] <= 1.02, qPrintable(QString::number(kept[21])));
		// The second frame after eases back from the first's gain; from the third on, the decoder's own.
		QVERIFY2(kept[22] <= std::max(after[0], after[1]) * std::max(after[0], after[1]) * 1.05, qPrintable(QString::number(kept[22])));
		for (auto index = 23; index != 30; ++index) {
			const auto level = after[std::min(index - 21, int(after.size()) - 1)];
			QVERIFY2(std::abs(kept[size_t(index)] - level * level) <= 0.01,
				qPrintable(QStringLiteral("frame %1 kept %2, sent %3").arg(index).arg(kept[size_t(index)]).arg(level * level)));
		}
	}

	// A loss among the decoder's frames held down after a runaway: what is repeated is no louder than
	// the sound before the runaway.
	void heldRunawayIsNotRepeated() {
		// The tone at 0.1; the decoder's concealment of each lost frame weak, its frames after the
		// first loss running away to 0.4, then weak again after the next (0.02).
		const auto kept = throughConcealer(40, {30, 33, 35}, 440.0, 0.1, [](int index, bool lost) {
			return index < 30 ? 0.1 : lost ? 0.005 : index < 33 ? 0.4 : 0.02;
		});
		for (auto index = 33; index != 40; ++index) {
			QVERIFY2(kept[size_t(index)] <= 1.05,
				qPrintable(QStringLiteral("frame %1 kept %2 of the tone before").arg(index).arg(kept[size_t(index)])));
		}
	}

	// A sender gone quiet as the losses began: its silence, weaker than the repetition, is repeated
	// over only so long, whatever the losses among it.
	void quietSenderIsNotHeld() {
		avdconceal::Concealer concealer(kRate, 1);
		std::vector<double> kept;
		for (auto index = 0; index != 100; ++index) {
			const auto pts = uint64_t(index) * kFrameNs;
			const auto lost = index >= 20 && index % 3 == 2;
			if (lost) {
				concealer.lost(pts);
			} else if (index >= 20 && index % 3 == 0) {
				concealer.nextPacket(pts, false);
			}
			auto frame = toneFrame(index, 1, 440.0, 0.3);
			if (index >= 20) {
				std::fill(frame.begin(), frame.end(), int16_t(0));
			}
			concealer.decoded(pts, frame.data(), kFrame);
			kept.push_back(tonePower(frame.data(), kFrame, 1, 440.0) / 0.09);
		}
		QVERIFY2(kept[20] > 0.9, qPrintable(QString::number(kept[20])));
		// Within 400 ms of repetition and its fade.
		for (auto index = 50; index != 100; ++index) {
			QVERIFY2(kept[size_t(index)] < 0.01, qPrintable(QStringLiteral("frame %1 kept %2").arg(index).arg(kept[size_t(index)])));
		}
	}

	// Silence and noise are not repeated: the decoder's concealment stands.
	void noiseIsLeftAlone() {
		avdconceal::Concealer concealer(kRate, 1);
		uint32_t seed = 1;
		for (auto index = 0; index != 30; ++index) {
			std::vector<int16_t> frame(kFrame);
			for (auto &sample : frame) {
				seed = seed * 1664525u + 1013904223u;
				sample = int16_t(int32_t(seed >> 16) - 32768) / 4;
			}
			const auto pts = uint64_t(index) * kFrameNs;
			if (index == 20) {
				concealer.lost(pts);
			} else if (index == 21) {
				concealer.nextPacket(pts, false);
			}
			QVERIFY(!concealer.decoded(pts, frame.data(), kFrame));
		}
		QCOMPARE(int(concealer.concealed()), 0);
	}

	// The copy's flag: the bit after the voice activity flags of the speech layer's frames, in the
	// first byte of the packet's first frame; none in the music mode.
	void copyFlag_data() {
		QTest::addColumn<QByteArray>("packet");
		QTest::addColumn<bool>("copy");
		// Speech mode, wideband, 20 ms (configuration 9), one frame: flags V L . . . . . .
		QTest::newRow("speech, 20 ms, copy") << QByteArray::fromHex("48" "40aabb") << true;
		QTest::newRow("speech, 20 ms, voice, no copy") << QByteArray::fromHex("48" "80aabb") << false;
		// 40 ms (configuration 10): two voice flags, then the copy's.
		QTest::newRow("speech, 40 ms, copy") << QByteArray::fromHex("50" "20aabb") << true;
		QTest::newRow("speech, 40 ms, no copy") << QByteArray::fromHex("50" "c0aabb") << false;
		// Stereo: the side channel's copy flag after its own voice flag (bit 3 from the top).
		QTest::newRow("stereo, side's copy") << QByteArray::fromHex("4c" "10aabb") << true;
		// Hybrid, 20 ms (configuration 13).
		QTest::newRow("hybrid, copy") << QByteArray::fromHex("68" "40aabb") << true;
		// Two frames of different sizes (code 2): the first's size, then its bytes.
		QTest::newRow("two frames, copy") << QByteArray::fromHex("4a" "02" "4000" "00") << true;
		// Any number of frames (code 3), sizes given, with padding.
		QTest::newRow("frames with padding, copy") << QByteArray::fromHex("4b" "c2" "01" "02" "4000" "0000") << true;
		QTest::newRow("music mode") << QByteArray::fromHex("f8" "ffffff") << false;
		QTest::newRow("too short") << QByteArray::fromHex("48") << false;
		QTest::newRow("size past the end") << QByteArray::fromHex("4a" "fd") << false;
	}
	void copyFlag() {
		QFETCH(QByteArray, packet);
		QFETCH(bool, copy);
		QCOMPARE(avdconceal::carriesCopy(reinterpret_cast<const uint8_t *>(packet.constData()), size_t(packet.size())), copy);
	}
};

QTEST_APPLESS_MAIN(AvdConcealTest)
#include "tst_avdconceal.moc"
