#pragma once

#include <QDateTime>

// The local date and time of a time in ms since the epoch, as QDateTime::fromMSecsSinceEpoch gives
// it. Every local-time conversion makes the C library look at the time zone file again (three file
// lookups each); here the offset from UTC is taken once per UTC day and the result carries it as a
// fixed offset: the same local date and time and the same instant. A day with a daylight-saving
// switch is converted time by time, and the offset is looked at again when TZ changes and at least
// once a second, so a change of the system zone is seen within that second.
QDateTime localDateTimeOf(qint64 msecsSinceEpoch);
