#include "core/local_time.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>

QDateTime localDateTimeOf(qint64 msecsSinceEpoch) {
	struct DayOffset {
		qint64 day = std::numeric_limits<qint64>::min();
		int offset = 0;
		std::string zone;
		bool zoneSet = false;
		std::chrono::steady_clock::time_point checked;
	};
	thread_local DayOffset cached;
	constexpr auto kDayMs = qint64(86400000);
	// Up to the year 5000; other times are converted as they come.
	constexpr auto kCachedUpToMs = qint64(95617584000000);
	const auto ms = msecsSinceEpoch;
	if (ms < 0 || ms >= kCachedUpToMs) {
		return QDateTime::fromMSecsSinceEpoch(ms);
	}
	const auto day = ms / kDayMs;
	const auto zone = std::getenv("TZ");
	const auto sameZone = (zone != nullptr) == cached.zoneSet && (!zone || cached.zone == zone);
	const auto now = std::chrono::steady_clock::now();
	if (day == cached.day && sameZone && now - cached.checked < std::chrono::seconds(1)) {
		return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, cached.offset);
	}
	cached.day = std::numeric_limits<qint64>::min();
	const auto exact = QDateTime::fromMSecsSinceEpoch(ms);
	const auto offset = QDateTime::fromMSecsSinceEpoch(day * kDayMs).offsetFromUtc();
	if (offset == QDateTime::fromMSecsSinceEpoch((day + 1) * kDayMs - 1).offsetFromUtc()
		&& offset == exact.offsetFromUtc()) {
		cached.day = day;
		cached.offset = offset;
		cached.zoneSet = (zone != nullptr);
		cached.zone = zone ? zone : "";
		cached.checked = now;
	}
	return exact;
}
