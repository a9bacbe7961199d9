// The received sound's jitter buffer: when it grows, when it comes back down, and when it stays.

#include "avd/avd_jitter.h"

#include <QTest>

#include <algorithm>
#include <vector>

namespace {

// One look of the engine's watchdog, ms after the follower was made, and the buffer's time after it.
struct Look {
	int64_t at;
	uint64_t lateSoFar;
	bool close;
	int64_t firstPlayed; // 0: no sound played yet
	unsigned expectMs;
	unsigned latenessMs = 0; // the latest packet since the look before
};
using Looks = std::vector<Look>;
using Delays = std::vector<int>;
using Takes = std::vector<std::pair<int, unsigned>>; // (after so many packets, the take's ms)

constexpr int64_t kStart = 1000000;

// The rows' own limits: what they check is how the buffer follows, whatever the shipped floor.
avdjitter::Limits rowLimits() {
	avdjitter::Limits limits;
	limits.leastMs = 30;
	limits.mostMs = 160;
	limits.growMs = 20;
	limits.shrinkMs = 10;
	limits.calmMs = 15000;
	limits.settleMs = 2000;
	return limits;
}

// Looks every 500 ms from..to (inclusive) with nothing new, the buffer expected at ms throughout.
void calm(Looks &looks, int64_t from, int64_t to, uint64_t late, int64_t first, unsigned ms) {
	for (auto at = from; at <= to; at += 500) {
		looks.push_back({at, late, false, first, ms});
	}
}

} // namespace

Q_DECLARE_METATYPE(Looks)
Q_DECLARE_METATYPE(Delays)
Q_DECLARE_METATYPE(Takes)

class AvdJitterTest : public QObject {
	Q_OBJECT

private slots:
	void follows_data() {
		QTest::addColumn<Looks>("looks");

		QTest::newRow("late packets grow it by 20 ms a step, settled between, up to 160")
			<< Looks{{3000, 1, false, 500, 50}, {5000, 2, false, 500, 70}, {7000, 5, false, 500, 90},
				   {9000, 6, false, 500, 110}, {11000, 7, false, 500, 130}, {13000, 8, false, 500, 150},
				   {15000, 9, false, 500, 160}, {17000, 10, false, 500, 160}};
		QTest::newRow("sound close to the speaker's time grows it")
			<< Looks{{3000, 0, true, 500, 50}, {5000, 0, true, 500, 70}};
		QTest::newRow("no growth within 2 s of the first sound played, its lateness forgotten")
			<< Looks{{1000, 3, false, 500, 30}, {2000, 4, true, 500, 30}, {2500, 4, false, 500, 30},
				   {3000, 5, false, 500, 50}};
		QTest::newRow("no growth within 2 s of a change")
			<< Looks{{3000, 1, false, 500, 50}, {4000, 2, false, 500, 50}, {4500, 3, true, 500, 50},
				   {5000, 4, false, 500, 70}};
		QTest::newRow("close before any sound was played is no lateness")
			<< Looks{{3000, 0, true, 0, 30}, {6000, 0, true, 0, 30}};
		QTest::newRow("a count that fell (a buffer gone) is no lateness")
			<< Looks{{3000, 4, false, 500, 50}, {6000, 2, false, 500, 50}, {9000, 3, false, 500, 70}};
		{
			// Grown three times, then calm: 10 ms down after each 15 s of it, and never below 30.
			Looks looks{{3000, 1, false, 500, 50}, {5000, 2, false, 500, 70}, {7000, 3, false, 500, 90}};
			int64_t at = 7000;
			for (unsigned ms = 90; ms > 30; ms -= 10) {
				calm(looks, at + 500, at + 14500, 3, 500, ms);
				at += 15000;
				looks.push_back({at, 3, false, 500, ms - 10});
			}
			calm(looks, at + 500, at + 40000, 3, 500, 30);
			QTest::newRow("15 s of calm shrinks it by 10 ms, down to 30") << looks;
		}
		{
			// Lateness inside the calm starts it again.
			Looks looks{{3000, 1, false, 500, 50}};
			calm(looks, 3500, 13000, 1, 500, 50);
			looks.push_back({13500, 2, false, 500, 70});
			calm(looks, 14000, 28000, 2, 500, 70);
			looks.push_back({28500, 2, false, 500, 60});
			QTest::newRow("lateness starts the calm again") << looks;
		}
		{
			// A late packet at the ceiling keeps it there and starts the calm again.
			Looks looks;
			for (int step = 1; step <= 7; ++step) {
				looks.push_back({1000 + 2000 * step, uint64_t(step), false, 500, std::min(160u, 30 + 20 * unsigned(step))});
			}
			looks.push_back({20000, 8, false, 500, 160});
			calm(looks, 20500, 34500, 8, 500, 160);
			looks.push_back({35000, 8, false, 500, 150});
			QTest::newRow("lateness at the ceiling starts the calm again") << looks;
		}
		{
			Looks looks;
			calm(looks, 500, 60000, 0, 500, 30);
			QTest::newRow("a calm member stays at 30") << looks;
		}
		// A jittery network: packets up to 100 ms late in every look. The first step is the usual
		// one; the next goes to the lateness and 10 ms more, in steps of 5, and no more follow.
		QTest::newRow("lateness in looks in a row grows it to the lateness at once")
			<< Looks{{3000, 1, false, 500, 50, 140}, {3500, 2, false, 500, 50, 120}, {4000, 3, true, 500, 50, 98},
				   {4500, 3, false, 500, 50, 97}, {5000, 4, false, 500, 110, 96}, {5500, 4, true, 500, 110, 99},
				   {7500, 4, false, 500, 110, 95}, {9000, 4, false, 500, 110, 101}};
		// Then sound close to the speaker's time alone grows it no more while the lateness stays
		// within it; late packets, and lateness beyond it, still do.
		QTest::newRow("held lateness: close grows it no more")
			<< Looks{{3000, 1, false, 500, 50, 140}, {3500, 2, false, 500, 50, 120}, {5000, 3, false, 500, 110, 96},
				   {7500, 3, true, 500, 110, 97}, {10000, 3, true, 500, 110, 95}, {12500, 4, true, 500, 130, 96},
				   {15000, 4, false, 500, 130, 150}, {15500, 4, true, 500, 150, 90}};
		{
			// Fifteen seconds of the same jitter leave it where it is; without lateness it comes down.
			Looks looks{{3000, 1, false, 500, 50, 140}, {3500, 2, false, 500, 50, 120}, {5000, 3, false, 500, 110, 96}};
			for (int64_t at = 5500; at <= 20000; at += 500) {
				looks.push_back({at, 3, false, 500, 110, 98});
			}
			for (int64_t at = 20500; at <= 35000; at += 500) {
				looks.push_back({at, 3, false, 500, at < 35000 ? 110u : 100u, 0});
			}
			QTest::newRow("held lateness: no shrink below it") << looks;
		}
		QTest::newRow("to no more than 160")
			<< Looks{{3000, 1, false, 500, 50, 300}, {3500, 2, false, 500, 50, 300}, {5000, 3, false, 500, 160, 280}};
		// A stall of a moment (the machine busy) is one look of lateness: a step, as before.
		QTest::newRow("one look of lateness grows it a step only")
			<< Looks{{3000, 1, false, 500, 50, 140}, {3500, 1, false, 500, 50, 4}, {5000, 2, false, 500, 70, 3},
				   {5500, 2, false, 500, 70, 120}, {6000, 2, false, 500, 70, 2}, {7500, 3, false, 500, 90, 130}};
		QTest::newRow("lateness the buffer holds grows nothing")
			<< Looks{{3000, 0, false, 500, 30, 25}, {3500, 0, false, 500, 30, 28}, {6000, 0, false, 500, 30, 30}};
		QTest::newRow("lateness before any sound played counts no look")
			<< Looks{{2500, 0, false, 0, 30, 90}, {3000, 0, false, 0, 30, 90}, {3500, 1, false, 500, 50, 90},
				   {5500, 2, false, 500, 100, 90}};
	}

	void follows() {
		QFETCH(Looks, looks);
		avdjitter::Follower follower(kStart, rowLimits());
		QCOMPARE(follower.ms(), 30u);
		auto ms = follower.ms();
		for (const auto &look : looks) {
			const auto changed = follower.follow(kStart + look.at, look.lateSoFar, look.close,
				look.firstPlayed ? kStart + look.firstPlayed : 0, look.latenessMs);
			const auto where = QStringLiteral("at %1 ms").arg(look.at);
			QVERIFY2(follower.ms() == look.expectMs,
				qPrintable(where + QStringLiteral(": %1 ms, expected %2").arg(follower.ms()).arg(look.expectMs)));
			QVERIFY2(changed == (look.expectMs != ms), qPrintable(where + QStringLiteral(": told the change wrong")));
			ms = follower.ms();
		}
	}

	// How late packets of 20 ms come against the earliest of the last 2 s: each packet's delay on
	// the way (ms), and what each take after a number of them says.
	void lateness_data() {
		QTest::addColumn<Delays>("delays");
		QTest::addColumn<Takes>("takes");
		QTest::addColumn<uint32_t>("firstTime");

		QTest::newRow("a steady network: none late") << Delays(100, 40)
			<< Takes{{50, 0}, {100, 0}} << uint32_t(1000);
		{
			Delays delays;
			for (int i = 0; i != 100; ++i) {
				delays.push_back(50 + (i * 37) % 101); // 50 to 150 ms, reordered
			}
			QTest::newRow("100 ms of jitter: its spread") << delays
				<< Takes{{100, 100}} << uint32_t(1000);
		}
		{
			// One packet 90 ms late, then calm: told once, the window's earliest kept.
			Delays delays(60, 20);
			delays[30] = 110;
			QTest::newRow("a late packet is told once") << delays
				<< Takes{{30, 0}, {36, 90}, {60, 0}} << uint32_t(1000);
		}
		{
			// The network takes 100 ms longer from packet 50 on: late against the earlier packets
			// until they are out of the window (2 s, 100 packets), none after.
			Delays delays(300, 10);
			std::fill(delays.begin() + 50, delays.end(), 110);
			QTest::newRow("a longer road is late only while the window holds the shorter")
				<< delays << Takes{{60, 100}, {200, 100}, {300, 0}} << uint32_t(1000);
		}
		QTest::newRow("the send times wrap round") << Delays(100, 40)
			<< Takes{{100, 0}} << uint32_t(0xFFFFFFFFu - 960 * 40);
	}

	void lateness() {
		QFETCH(Delays, delays);
		QFETCH(Takes, takes);
		QFETCH(uint32_t, firstTime);
		std::vector<std::pair<int64_t, uint32_t>> arrivals; // (arrival µs, send time), in the order they arrive
		for (size_t i = 0; i != delays.size(); ++i) {
			arrivals.emplace_back(int64_t(i) * 20000 + delays[i] * 1000, firstTime + uint32_t(i) * 960u);
		}
		std::stable_sort(arrivals.begin(), arrivals.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
		avdjitter::Lateness lateness(48000);
		size_t next = 0;
		for (const auto &[after, expected] : takes) {
			for (; next != size_t(after); ++next) {
				lateness.packet(arrivals[next].first, arrivals[next].second);
			}
			const auto ms = lateness.take();
			QVERIFY2(ms == expected,
				qPrintable(QStringLiteral("after %1 packets: %2 ms, expected %3").arg(after).arg(ms).arg(expected)));
		}
	}

	// A new stream (its send times far from the last) starts anew, its own lateness against itself.
	void latenessOfANewStream() {
		avdjitter::Lateness lateness(48000);
		for (int i = 0; i != 50; ++i) {
			lateness.packet(int64_t(i) * 20000 + 20000, uint32_t(i) * 960u);
		}
		QCOMPARE(lateness.take(), 0u);
		// Arriving right after the last, with times a minute back: not a minute late.
		for (int i = 0; i != 50; ++i) {
			lateness.packet(int64_t(50 + i) * 20000 + 25000, uint32_t(0) - 48000u * 60u + uint32_t(i) * 960u);
		}
		QCOMPARE(lateness.take(), 0u);
	}
};

QTEST_GUILESS_MAIN(AvdJitterTest)
#include "tst_avdjitter.moc"
