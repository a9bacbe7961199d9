/*
 * Keeps the program's clocks: a monotonic one counted from the start, an adjusted one that also
 * takes in wall clock jumps, and server time as local time plus an offset. The start values are
 * captured once, and getms() and detectClockJump() measure from them. When detectClockJump() moves
 * the adjusted clock, it fires the registered signal, and connected SingleTimer objects work out
 * their remaining time anew in adjust(). The offset and the request counter share one lock, the
 * registered object and its signal another.
 */
#include "core/types.h"

#include "core/clock_testing.h"
#include "core/logs.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QReadWriteLock>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

// The message is kept as UTF-8 bytes because what() hands out a pointer into them, valid as long
// as the exception lives.
Exception::Exception(const QString &message, bool fatal)
: _fatal(fatal)
, _message(message.toUtf8()) {
	PEXI_LOG(LogLevelWarning, 0, QString(), QStringLiteral("Exception: %1").arg(message));
}

namespace {

std::atomic<ClockTesting::MonotonicSource> gMonotonicSource{ nullptr };
std::atomic<ClockTesting::UnixTimeSource> gUnixTimeSource{ nullptr };

std::once_flag gCaptureOnce;
std::atomic<int64> gStartValue{ 0 };
std::atomic<int32> gWallStart{ 0 };
std::atomic<int64> gClockAdjustment{ 0 };
std::atomic<int64> gWallCorrection{ 0 };

struct ServerTime {
	QReadWriteLock lock;
	int32 offset = 0;
	bool offsetSet = false;
	int32 requestCounter = 0;
};

ServerTime &serverTime() {
	static ServerTime result;
	return result;
}

int64 unixNow() {
	if (const auto source = gUnixTimeSource.load(std::memory_order_relaxed)) {
		return source();
	}
	return int64(::time(nullptr));
}

// Milliseconds of the monotonic clock; returns the clock call's error code, 0 on success.
int readMonotonic(int64 &ms) {
	if (const auto source = gMonotonicSource.load(std::memory_order_relaxed)) {
		ms = source();
		return 0;
	}
	timespec ts;
	const auto rc = ::clock_gettime(CLOCK_MONOTONIC, &ts);
	if (rc != 0) {
		return rc;
	}
	ms = int64(ts.tv_sec) * 1000 + int64(ts.tv_nsec) / 1000000;
	return 0;
}

// Runs inside call_once on the first getms(), so it must not call getms() itself: that would wait
// on the same flag for ever. Both clocks are read together because detectClockJump() compares the
// time passed since these two values.
void captureStart() {
	int64 ms = 0;
	readMonotonic(ms);
	gStartValue.store(ms, std::memory_order_relaxed);
	gWallStart.store(int32(unixNow()), std::memory_order_relaxed);
	::srand(uint32(uint64(ms) & 0xFFFFFFFFULL));
}

// The start of the clock is taken while the program loads.
[[maybe_unused]] const auto gLoadTime = getms(false);

struct Adjuster {
	QMutex mutex;
	QPointer<QObject> object;
	QByteArray signal; // as made by SIGNAL(), with its leading code
};

Adjuster &adjuster() {
	static Adjuster result;
	return result;
}

} // namespace

uint64 getms(bool adjusted) {
	std::call_once(gCaptureOnce, captureStart);
	int64 ms = 0;
	if (const auto rc = readMonotonic(ms)) {
		PEXI_LOG(LogLevelError, 0, QString(), QStringLiteral("Bad clock_gettime result: %1").arg(rc));
		return 0;
	}
	auto result = ms - gStartValue.load(std::memory_order_relaxed);
	if (adjusted) {
		result += gClockAdjustment.load(std::memory_order_relaxed);
	}
	return uint64(result);
}

int32 serverUnixtime() {
	const auto now = int32(unixNow());
	auto &state = serverTime();
	QReadLocker lock(&state.lock);
	return now + state.offset;
}

// The first stamp wins until resetServerUnixtime() or a forced call.
void unixtimeSet(int32 serverTime, bool force) {
	auto &state = ::serverTime();
	QWriteLocker lock(&state.lock);
	if (force) {
		qDebug().noquote() << QStringLiteral("Core Info: forced setting client unixtime to %1").arg(serverTime);
	} else {
		if (state.offsetSet) {
			return;
		}
		qDebug().noquote() << QStringLiteral("Core Info: setting client unixtime to %1").arg(serverTime);
	}
	state.offsetSet = true;
	// With a stamp of 1000 and a local clock at 990 the offset is 11, so serverUnixtime() gives
	// 1001 at that moment.
	state.offset = serverTime + 1 - int32(unixNow());
	qDebug().noquote() << QStringLiteral("Core Info: now unixtimeDelta is %1").arg(state.offset);
}

void resetServerUnixtime() {
	auto &state = serverTime();
	QWriteLocker lock(&state.lock);
	state.offsetSet = false;
	state.offset = 0;
}

int32 nextRequestNumber() {
	auto &state = serverTime();
	QWriteLocker lock(&state.lock);
	// Wraps before the increment, which would overflow a signed int: after 2147483647 comes 1, and
	// 0 is never handed out.
	if (state.requestCounter == 2147483647) {
		state.requestCounter = 0;
	}
	return ++state.requestCounter;
}

bool detectClockJump() {
	std::call_once(gCaptureOnce, captureStart);
	const auto wall = int64(int32(unixNow()) - gWallStart.load(std::memory_order_relaxed)) * 1000
		+ gWallCorrection.load(std::memory_order_relaxed);
	const auto mono = int64(getms(true));
	// Wall time is in whole seconds, so it can differ from the monotonic one by up to a second
	// with no jump; only a larger gap counts. Here the wall clock was set back, and just its own
	// correction grows: the adjusted clock and the timers stay untouched.
	if (wall + 1000 < mono) {
		gWallCorrection.fetch_add(((mono - wall) / 1000) * 1000, std::memory_order_relaxed);
		return false;
	} else if (mono + 1000 < wall) {
		// Whole seconds are added, and the rest stays below the threshold, so the same jump is not
		// reported twice. With mono at 10400 and wall at 70000, the gap of 59600 adds 59000 and
		// mono becomes 69400.
		gClockAdjustment.fetch_add(((wall - mono) / 1000) * 1000, std::memory_order_relaxed);
		QPointer<QObject> object;
		QByteArray name;
		{
			auto &state = adjuster();
			QMutexLocker lock(&state.mutex);
			object = state.object;
			// Cuts the bare method name that invokeMethod() takes out of the SIGNAL() text:
			// "2adjustSingleTimers()" gives "adjustSingleTimers".
			name = state.signal.mid(1, state.signal.indexOf('(') - 1);
		}
		// Called after the mutex is released: the slots run inside this call, and one that creates
		// a SingleTimer would lock the same mutex again.
		if (object) {
			QMetaObject::invokeMethod(object, name.constData(), Qt::DirectConnection);
		}
		return true;
	}
	return false;
}

void setSingleTimersAdjuster(QObject *object, const char *signal) {
	auto &state = adjuster();
	QMutexLocker lock(&state.mutex);
	state.object = (object && signal) ? object : nullptr;
	state.signal = (object && signal) ? QByteArray(signal) : QByteArray();
}

QObject *singleTimersAdjuster() {
	auto &state = adjuster();
	QMutexLocker lock(&state.mutex);
	return state.object;
}

SingleTimer::SingleTimer() : QTimer(nullptr) {
	QTimer::setSingleShot(true);
	connectAdjuster();
}

SingleTimer::~SingleTimer() = default;

void SingleTimer::connectAdjuster() {
	auto &state = adjuster();
	QMutexLocker lock(&state.mutex);
	if (!state.object) {
		return;
	}
	connect(state.object, state.signal.constData(), this, SLOT(adjust()));
	_connected = true;
}

// Hides QTimer::start(int), which is not virtual: a start through a QTimer pointer would leave
// _due as it was.
void SingleTimer::start(int msec) {
	_due = getms(true) + uint64(msec > 0 ? msec : 0);
	if (!_connected) {
		connectAdjuster();
	}
	QTimer::start(msec);
}

// The earlier deadline wins: with 300 ms left, a request for 100 re-arms the timer and one for 500
// changes nothing.
void SingleTimer::startIfNotActive(int msec) {
	if (!isActive()) {
		start(msec);
		return;
	}
	const auto remaining = remainingTime();
	if (remaining > msec) {
		start(msec);
	} else if (remaining == 0) {
		start(1);
	}
}

void SingleTimer::adjust() {
	const auto now = getms(true);
	if (!isActive()) {
		return;
	}
	// Compared before subtracting, as the unsigned difference would wrap for an overdue timer.
	// After a jump to 69400, a timer due at 90000 gets 20600 ms, and one due at 60000 fires on the
	// next pass of the event loop.
	if (_due > now) {
		start(int32(_due - now));
	} else {
		start(0);
	}
}

namespace ClockTesting {

void overrideClocks(MonotonicSource monotonic, UnixTimeSource unixTime) {
	gMonotonicSource.store(monotonic, std::memory_order_relaxed);
	gUnixTimeSource.store(unixTime, std::memory_order_relaxed);
}

// To be called after overrideClocks(), since captureStart() reads the start values through the
// sources set there. The empty call_once uses up the flag, so that a later getms() cannot capture
// the start again.
void resetClocks() {
	std::call_once(gCaptureOnce, [] {});
	captureStart();
	gClockAdjustment.store(0, std::memory_order_relaxed);
	gWallCorrection.store(0, std::memory_order_relaxed);
	auto &state = serverTime();
	QWriteLocker lock(&state.lock);
	state.offset = 0;
	state.offsetSet = false;
	state.requestCounter = 0;
}

void setRequestCounter(int32 value) {
	auto &state = serverTime();
	QWriteLocker lock(&state.lock);
	state.requestCounter = value;
}

} // namespace ClockTesting
