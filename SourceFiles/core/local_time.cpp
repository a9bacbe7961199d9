/*
 * Converts times to local time through a per-thread cache of one UTC day's offset, used while its
 * ZoneStamp is fresh. A miss converts exactly, then refills the cache only if the day's first and
 * last millisecond and the time itself share one offset.
 */
#include "core/local_time.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

bool ZoneStamp::sameZone() const {
	const auto zone = std::getenv("TZ");
	// An unset TZ and an empty one count as different.
	if ((zone != nullptr) != _zoneSet) {
		return false;
	}
	return !zone || (_zoneFits && !std::strcmp(_zone, zone));
}

bool ZoneStamp::fresh() const {
	return _taken && sameZone() && std::chrono::steady_clock::now() - _at < std::chrono::seconds(1);
}

void ZoneStamp::take() {
	const auto zone = std::getenv("TZ");
	_taken = true;
	_zoneSet = (zone != nullptr);
	const auto length = zone ? std::strlen(zone) : 0;
	// Strictly less leaves room for the terminating zero: 255 characters fit, 256 do not.
	_zoneFits = (length < sizeof(_zone));
	if (_zoneFits) {
		std::memcpy(_zone, zone ? zone : "", length + 1);
	}
	_at = std::chrono::steady_clock::now();
}

QDateTime localDateTimeOf(qint64 msecsSinceEpoch) {
	struct DayOffset {
		qint64 day = std::numeric_limits<qint64>::min();
		int offset = 0;
		ZoneStamp stamp;
	};
	// Trivially destroyed, as ZoneStamp: the window's thread meets this first while a sign-in
	// loads the sound libraries on another thread.
	static_assert(std::is_trivially_destructible_v<DayOffset>);
	thread_local DayOffset cached;
	constexpr auto kDayMs = qint64(86400000);
	// Up to the year 5000; other times are converted as they come.
	constexpr auto kCachedUpToMs = qint64(95617584000000);
	const auto ms = msecsSinceEpoch;
	// Negative times stay out because division truncates towards zero: -1 ms would land in day 0.
	if (ms < 0 || ms >= kCachedUpToMs) {
		return QDateTime::fromMSecsSinceEpoch(ms);
	}
	const auto day = ms / kDayMs;
	if (day == cached.day && cached.stamp.fresh()) {
		return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, cached.offset);
	}
	cached.day = std::numeric_limits<qint64>::min();
	cached.stamp.clear();
	const auto exact = QDateTime::fromMSecsSinceEpoch(ms);
	const auto offset = QDateTime::fromMSecsSinceEpoch(day * kDayMs).offsetFromUtc();
	// A switch from +3600 to +7200 at 01:00 UTC gives 3600 at the day's start and 7200 at its end,
	// so nothing is cached.
	if (offset == QDateTime::fromMSecsSinceEpoch((day + 1) * kDayMs - 1).offsetFromUtc()
		&& offset == exact.offsetFromUtc()) {
		cached.day = day;
		cached.offset = offset;
		cached.stamp.take();
	}
	return exact;
}
