#pragma once

#include <QDateTime>

#include <chrono>
#include <string>

// The local date and time of a time in ms since the epoch, as QDateTime::fromMSecsSinceEpoch gives
// it. Every local-time conversion makes the C library look at the time zone file again (three file
// lookups each); here the offset from UTC is taken once per UTC day and the result carries it as a
// fixed offset: the same local date and time and the same instant. A day with a daylight-saving
// switch is converted time by time, and the offset is looked at again when TZ changes and at least
// once a second, so a change of the system zone is seen within that second.
QDateTime localDateTimeOf(qint64 msecsSinceEpoch);

// When an offset from UTC was taken, and under which TZ: it holds while TZ is the same and for a
// second, so a change of the system zone is seen within that second.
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
	bool _taken = false;
	bool _zoneSet = false;
	std::string _zone;
	std::chrono::steady_clock::time_point _at;
};
