// The received sound's jitter buffer: when it grows, when it comes back down, and when it stays;
// when the decoder's in-band FEC comes on and what it does to the buffer.

#include "avd/avd_jitter.h"

#include <QTest>

#include <algorithm>
#include <vector>

namespace {

// One look of the engine's watchdog, ms after the follower was made, and the buffer's time after it.
struct Look {
	int64_t at;
	uint64_t lateSoFar;
	uint64_t lostSoFar;
	bool close;
	int64_t firstPlayed; // 0: no sound played yet
	unsigned expectMs;
	bool expectFec = false;
};
using Looks = std::vector<Look>;

constexpr int64_t kStart = 1000000;

// Looks every 500 ms from..to (inclusive) with nothing new, the buffer expected at ms throughout.
void calm(Looks &looks, int64_t from, int64_t to, uint64_t late, int64_t first, unsigned ms, uint64_t lost = 0,
	bool fec = false) {
	for (auto at = from; at <= to; at += 500) {
		looks.push_back({at, late, lost, false, first, ms, fec});
	}
}

} // namespace

Q_DECLARE_METATYPE(Looks)

class AvdJitterTest : public QObject {
	Q_OBJECT

private slots:
	void follows_data() {
		QTest::addColumn<Looks>("looks");

		QTest::newRow("late packets grow it by 20 ms a step, settled between, up to 160")
			<< Looks{{3000, 1, 0, false, 500, 40}, {5000, 2, 0, false, 500, 60}, {7000, 5, 0, false, 500, 80},
				   {9000, 6, 0, false, 500, 100}, {11000, 7, 0, false, 500, 120}, {13000, 8, 0, false, 500, 140},
				   {15000, 9, 0, false, 500, 160}, {17000, 10, 0, false, 500, 160}};
		QTest::newRow("sound close to the speaker's time grows it")
			<< Looks{{3000, 0, 0, true, 500, 40}, {5000, 0, 0, true, 500, 60}};
		QTest::newRow("no growth within 2 s of the first sound played, its lateness forgotten")
			<< Looks{{1000, 3, 0, false, 500, 20}, {2000, 4, 0, true, 500, 20}, {2500, 4, 0, false, 500, 20},
				   {3000, 5, 0, false, 500, 40}};
		QTest::newRow("no growth within 2 s of a change")
			<< Looks{{3000, 1, 0, false, 500, 40}, {4000, 2, 0, false, 500, 40}, {4500, 3, 0, true, 500, 40},
				   {5000, 4, 0, false, 500, 60}};
		QTest::newRow("close before any sound was played is no lateness")
			<< Looks{{3000, 0, 0, true, 0, 20}, {6000, 0, 0, true, 0, 20}};
		QTest::newRow("a count that fell (a buffer gone) is no lateness")
			<< Looks{{3000, 4, 0, false, 500, 40}, {6000, 2, 0, false, 500, 40}, {9000, 3, 0, false, 500, 60}};
		{
			// Grown three times, then calm: 10 ms down after each 15 s of it, and never below 20.
			Looks looks{{3000, 1, 0, false, 500, 40}, {5000, 2, 0, false, 500, 60}, {7000, 3, 0, false, 500, 80}};
			int64_t at = 7000;
			for (unsigned ms = 80; ms > 20; ms -= 10) {
				calm(looks, at + 500, at + 14500, 3, 500, ms);
				at += 15000;
				looks.push_back({at, 3, 0, false, 500, ms - 10});
			}
			calm(looks, at + 500, at + 40000, 3, 500, 20);
			QTest::newRow("15 s of calm shrinks it by 10 ms, down to 20") << looks;
		}
		{
			// Lateness inside the calm starts it again.
			Looks looks{{3000, 1, 0, false, 500, 40}};
			calm(looks, 3500, 13000, 1, 500, 40);
			looks.push_back({13500, 2, 0, false, 500, 60});
			calm(looks, 14000, 28000, 2, 500, 60);
			looks.push_back({28500, 2, 0, false, 500, 50});
			QTest::newRow("lateness starts the calm again") << looks;
		}
		{
			// A late packet at the ceiling keeps it there and starts the calm again.
			Looks looks;
			for (int step = 1; step <= 7; ++step) {
				looks.push_back({1000 + 2000 * step, uint64_t(step), 0, false, 500, std::min(160u, 20 + 20 * unsigned(step))});
			}
			looks.push_back({20000, 8, 0, false, 500, 160});
			calm(looks, 20500, 34500, 8, 500, 160);
			looks.push_back({35000, 8, 0, false, 500, 150});
			QTest::newRow("lateness at the ceiling starts the calm again") << looks;
		}
		{
			Looks looks;
			calm(looks, 500, 60000, 0, 500, 20);
			QTest::newRow("a calm member stays at 20, without FEC") << looks;
		}
		{
			// The hold takes a frame of the room from the next frame on: no waiting for the speaker,
			// more losses add nothing, and the calm brings it down to 30 with FEC kept on.
			Looks looks{{1000, 0, 1, false, 0, 40, true}, {1500, 0, 3, false, 500, 40, true},
				{2000, 0, 9, true, 500, 40, true}};
			calm(looks, 2500, 15500, 0, 500, 40, 9, true);
			looks.push_back({16000, 0, 9, false, 500, 30, true});
			calm(looks, 16500, 60000, 0, 500, 30, 12, true);
			QTest::newRow("the first lost packet switches FEC on and grows it by a frame at once, down to 30 after")
				<< looks;
		}
		{
			Looks looks{{3000, 1, 0, false, 500, 40}, {3500, 1, 1, false, 500, 60, true}};
			calm(looks, 4000, 18000, 1, 500, 60, 1, true);
			looks.push_back({18500, 1, 1, false, 500, 50, true});
			QTest::newRow("a loss on a grown buffer adds the frame to it") << looks;
		}
		QTest::newRow("with FEC on, lateness grows it as before")
			<< Looks{{1000, 0, 1, false, 500, 40, true}, {2000, 1, 1, false, 500, 40, true},
				   {3000, 2, 1, false, 500, 60, true}, {5000, 3, 2, true, 500, 80, true}};
		{
			Looks looks;
			for (int step = 1; step <= 7; ++step) {
				looks.push_back({1000 + 2000 * step, uint64_t(step), 0, false, 500, std::min(160u, 20 + 20 * unsigned(step))});
			}
			looks.push_back({15500, 7, 1, false, 500, 160, true});
			QTest::newRow("a loss at the ceiling switches FEC on and keeps it there") << looks;
		}
	}

	void follows() {
		QFETCH(Looks, looks);
		avdjitter::Follower follower(kStart);
		QCOMPARE(follower.ms(), 20u);
		QVERIFY(!follower.fec());
		auto ms = follower.ms();
		auto fec = follower.fec();
		for (const auto &look : looks) {
			avdjitter::Seen seen;
			seen.lateSoFar = look.lateSoFar;
			seen.lostSoFar = look.lostSoFar;
			seen.close = look.close;
			seen.firstPlayedMs = look.firstPlayed ? kStart + look.firstPlayed : 0;
			const auto changed = follower.follow(kStart + look.at, seen);
			const auto where = QStringLiteral("at %1 ms").arg(look.at);
			QVERIFY2(follower.ms() == look.expectMs,
				qPrintable(where + QStringLiteral(": %1 ms, expected %2").arg(follower.ms()).arg(look.expectMs)));
			QVERIFY2(follower.fec() == look.expectFec, qPrintable(where + QStringLiteral(": FEC %1").arg(follower.fec())));
			QVERIFY2(changed == (look.expectMs != ms || look.expectFec != fec),
				qPrintable(where + QStringLiteral(": told the change wrong")));
			ms = follower.ms();
			fec = follower.fec();
		}
	}
};

QTEST_GUILESS_MAIN(AvdJitterTest)
#include "tst_avdjitter.moc"
