#pragma once

#include "core/types.h"

#include <QDateTime>

// Hooks that let tests drive the clocks instead of waiting for them. Not for program code.
namespace ClockTesting {

using MonotonicSource = int64 (*)(); // milliseconds on some monotonic scale
using UnixTimeSource = int64 (*)(); // seconds

// Replaces the clock readings of getms(), serverUnixtime() and detectClockJump(); nullptr restores
// the system clocks. Call resetClocks() afterwards to capture the start anew.
void overrideClocks(MonotonicSource monotonic, UnixTimeSource unixTime);
// Captures the start values again and forgets adjustments, the server offset and the request counter.
void resetClocks();
// Sets the request counter, so the wrap-around can be reached.
void setRequestCounter(int32 value);

// Local wall-clock time used by the debug log for its time stamps and quarter-hour files;
// nullptr restores QDateTime::currentDateTime.
using LocalTimeSource = QDateTime (*)();
void overrideLogClock(LocalTimeSource source);

} // namespace ClockTesting
