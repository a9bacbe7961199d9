// The fill of lost packets of a G.711 call (voip/lossconcealer.h), as the call's sound is measured
// (a tone's power in blocks of 40 ms): a tone or a voice with a share of its 20 ms packets lost
// keeps more of its power than silence in their place would, the sound received comes out as it
// came, and a long loss fades to silence. The fault: the stack's fill, out of phase with the sound
// around it, lost more of a tone than silence does (1.7 dB at 20 % loss, silence 1.5 dB).

#include "soundcheck.h"
#include "voip/lossconcealer.h"

#include <QtTest>

#include <cmath>
#include <vector>

namespace {

using Voip::LossConcealer;
using Tones = std::vector<std::pair<double, double>>;

constexpr int kRate = LossConcealer::kRate;
constexpr int kPacket = kRate / 50; // 20 ms

// A sum of tones (Hz, amplitude) from the start of the call.
std::vector<int16_t> sound(const Tones &tones, int count) {
	std::vector<int16_t> result(static_cast<size_t>(count));
	for (auto i = 0; i != count; ++i) {
		double value = 0.;
		for (const auto &[hz, amplitude] : tones) {
			value += amplitude * std::sin(2 * M_PI * hz * i / kRate);
		}
		result[size_t(i)] = int16_t(std::lround(value));
	}
	return result;
}

// The packets lost: each packet whose number the pattern's step divides, past the first second
// (the first second fills the concealer's memory).
bool lost(int packet, int every, int run) {
	return packet >= 50 && (packet % every) < run;
}

// What comes out when the packets the pattern names are lost, filled (or left silent).
std::vector<int16_t> through(const std::vector<int16_t> &sent, int every, int run, bool fill) {
	LossConcealer concealer;
	std::vector<int16_t> heard(sent.size());
	for (size_t start = 0; start + kPacket <= sent.size(); start += kPacket) {
		const auto out = heard.data() + start;
		if (lost(int(start / kPacket), every, run)) {
			if (fill) {
				concealer.conceal(out, kPacket / 2);
				concealer.conceal(out + kPacket / 2, kPacket / 2);
			}
		} else {
			std::copy(sent.begin() + long(start), sent.begin() + long(start) + kPacket, out);
			concealer.received(out, kPacket);
		}
	}
	return heard;
}

double db(double power, double clean) {
	return 10. * std::log10(power / clean);
}

} // namespace

Q_DECLARE_METATYPE(Tones)

class LossConcealerTest : public QObject {
	Q_OBJECT

private slots:
	void keepsTheSound_data() {
		QTest::addColumn<Tones>("tones");
		QTest::addColumn<double>("measured");
		QTest::addColumn<int>("every");
		QTest::addColumn<int>("run");
		// The most of what silence would cost that the fill may cost: two packets in a row fade.
		QTest::addColumn<double>("share");
		const Tones call440 = { { 440., 8000. } };
		const Tones call660 = { { 660., 8000. } };
		// A voice's pitch and its harmonics.
		const Tones voice = { { 150., 6000. }, { 300., 4000. }, { 450., 3000. },
			{ 600., 2000. } };
		QTest::newRow("440 Hz, one packet in 10") << call440 << 440. << 10 << 1 << 1. / 3;
		QTest::newRow("440 Hz, one in 5") << call440 << 440. << 5 << 1 << 1. / 3;
		QTest::newRow("660 Hz, one in 10") << call660 << 660. << 10 << 1 << 1. / 3;
		QTest::newRow("660 Hz, one in 5") << call660 << 660. << 5 << 1 << 1. / 3;
		QTest::newRow("660 Hz, two in a row of 10") << call660 << 660. << 10 << 2 << 0.6;
		QTest::newRow("voice, one in 5") << voice << 300. << 5 << 1 << 1. / 3;
	}
	void keepsTheSound() {
		QFETCH(Tones, tones);
		QFETCH(double, measured);
		QFETCH(int, every);
		QFETCH(int, run);
		QFETCH(double, share);
		const auto sent = sound(tones, 10 * kRate);
		const auto clean = SoundCheck::tonePower(sent, kRate, measured);
		const auto filled = db(SoundCheck::tonePower(through(sent, every, run, true), kRate, measured), clean);
		const auto silent = db(SoundCheck::tonePower(through(sent, every, run, false), kRate, measured), clean);
		QVERIFY2(filled > silent * share, qPrintable(QStringLiteral("filled %1 dB, silent %2 dB").arg(filled)
			.arg(silent)));
	}

	// Without a loss the sound comes out as it came, and after a loss from the first blended sample on.
	void passesTheSoundReceived() {
		const auto sent = sound({ { 440., 8000. }, { 1250., 3000. } }, 2 * kRate);
		const auto heard = through(sent, 1000, 0, true);
		QCOMPARE(heard, sent);
		LossConcealer concealer;
		auto first = std::vector<int16_t>(sent.begin(), sent.begin() + kRate);
		concealer.received(first.data(), int(first.size()));
		std::vector<int16_t> gap(kPacket);
		concealer.conceal(gap.data(), kPacket);
		QCOMPARE(concealer.concealing(), kPacket);
		auto next = std::vector<int16_t>(sent.begin() + kRate + kPacket, sent.end());
		concealer.received(next.data(), int(next.size()));
		QCOMPARE(concealer.concealing(), 0);
		// The blend is over within a period and its millisecond.
		QVERIFY(std::equal(next.begin() + 160, next.end(), sent.begin() + kRate + kPacket + 160));
	}

	// A long loss fades: full for 10 ms, silent from 60 ms; and the first second of a call, with
	// nothing yet to repeat, is filled with silence.
	void fadesToSilence() {
		const auto sent = sound({ { 660., 8000. } }, kRate);
		LossConcealer concealer;
		std::vector<int16_t> start(kPacket, 1);
		concealer.conceal(start.data(), kPacket);
		QVERIFY(std::all_of(start.begin(), start.end(), [](int16_t v) { return v == 0; }));
		auto first = sent;
		concealer.received(first.data(), int(first.size()));
		std::vector<int16_t> gap(kRate / 10);
		for (auto at = 0; at != int(gap.size()); at += kRate / 100) {
			concealer.conceal(gap.data() + at, kRate / 100);
		}
		const auto peak = [&](int from, int to) {
			auto result = 0;
			for (auto i = from; i != to; ++i) {
				result = std::max(result, std::abs(int(gap[size_t(i)])));
			}
			return result;
		};
		QVERIFY(peak(0, 80) > 7000);
		QVERIFY(peak(240, 320) < peak(80, 160));
		QCOMPARE(peak(480, 800), 0);
	}
};

QTEST_GUILESS_MAIN(LossConcealerTest)
#include "tst_lossconcealer.moc"
