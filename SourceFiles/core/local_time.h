#pragma once

#include <QDateTime>

#include <chrono>
#include <type_traits>

// The local date and time of a time in ms since the epoch, as QDateTime::fromMSecsSinceEpoch gives
// it. Every local-time conversion makes the C library look at the time zone file again (three file
// lookups each); here the offset from UTC is taken once per UTC day and the result carries it as a
// fixed offset: the same local date and time and the same instant. A day with a daylight-saving
// switch is converted time by time, and the offset is looked at again when TZ changes and at least
// once a second, so a change of the system zone is seen within that second.
QDateTime localDateTimeOf(qint64 msecsSinceEpoch);

// When an offset from UTC was taken, and under which TZ: it holds while TZ is the same and for a
// second, so a change of the system zone is seen within that second. Trivially destroyed: a
// thread_local of it registers no destructor at its first use, which takes the dynamic loader's
// lock, held for as long as another thread loads a library.
class ZoneStamp {
public:
	bool fresh() const;
	// TZ is what it was when the stamp was taken.
	bool sameZone() const;
	// Takes the stamp now, under the current TZ.
	void take();
	void clear() {
		_taken = false;
	}

private:
	// A longer TZ is never the same: each conversion under it looks at the zone again.
	static constexpr auto kZoneBytes = 256;

	bool _taken = false;
	bool _zoneSet = false;
	bool _zoneFits = false;
	char _zone[kZoneBytes] = {};
	std::chrono::steady_clock::time_point _at;
};
static_assert(std::is_trivially_destructible_v<ZoneStamp>);
