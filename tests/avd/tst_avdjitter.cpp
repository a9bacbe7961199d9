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
};
using Looks = std::vector<Look>;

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
	}

	void follows() {
		QFETCH(Looks, looks);
		avdjitter::Follower follower(kStart, rowLimits());
		QCOMPARE(follower.ms(), 30u);
		auto ms = follower.ms();
		for (const auto &look : looks) {
			const auto changed = follower.follow(kStart + look.at, look.lateSoFar, look.close,
				look.firstPlayed ? kStart + look.firstPlayed : 0);
			const auto where = QStringLiteral("at %1 ms").arg(look.at);
			QVERIFY2(follower.ms() == look.expectMs,
				qPrintable(where + QStringLiteral(": %1 ms, expected %2").arg(follower.ms()).arg(look.expectMs)));
			QVERIFY2(changed == (look.expectMs != ms), qPrintable(where + QStringLiteral(": told the change wrong")));
			ms = follower.ms();
		}
	}
};

QTEST_GUILESS_MAIN(AvdJitterTest)
#include "tst_avdjitter.moc"
