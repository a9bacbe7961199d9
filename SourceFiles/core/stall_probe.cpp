#include "core/stall_probe.h"

#include "core/logs.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

StallProbe::StallProbe(QObject *parent) : QObject(parent) {
	_timer.setTimerType(Qt::PreciseTimer);
	_timer.setInterval(kIntervalMs);
	connect(&_timer, &QTimer::timeout, this, [this] { turned(); });
	restart();
	_timer.start();
}

StallProbe::~StallProbe() {
	stopWatchdog();
	if (_schedstat >= 0) {
		::close(_schedstat);
	}
}

qint64 StallProbe::nowNs() {
	return std::chrono::duration_cast<std::chrono::nanoseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

void StallProbe::reportStalls(int thresholdMs, std::function<void(qint64 ms)> report) {
	_thresholdMs = thresholdMs;
	_report = std::move(report);
}

void StallProbe::reportStallsWithThreadTimes(int thresholdMs,
		std::function<void(qint64 ms, qint64 ranUs, qint64 waitedUs)> report) {
	_thresholdMs = thresholdMs;
	_reportTimes = std::move(report);
}

bool StallProbe::readThreadTimes(qint64 *ranNs, qint64 *waitedNs) {
	if (_schedstat < 0) {
		_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
	}
	char text[128];
	const auto size = _schedstat >= 0 ? ::pread(_schedstat, text, sizeof(text) - 1, 0) : -1;
	if (size <= 0) {
		return false;
	}
	text[size] = 0;
	long long ran = 0, waited = 0;
	if (std::sscanf(text, "%lld %lld", &ran, &waited) != 2) {
		return false;
	}
	*ranNs = ran;
	*waitedNs = waited;
	return true;
}

void StallProbe::watchStalls(int firstMs, std::function<void(qint64 soFarMs)> ongoing) {
	stopWatchdog();
	if (!ongoing || firstMs <= 0) {
		return;
	}
	_watchFirstMs = firstMs;
	_ongoing = std::move(ongoing);
	_watchStop = false;
	_watchdog = std::thread([this] { watch(); });
}

void StallProbe::stopWatchdog() {
	if (!_watchdog.joinable()) {
		return;
	}
	{
		std::lock_guard<std::mutex> lock(_watchLock);
		_watchStop = true;
	}
	_watchWake.notify_all();
	_watchdog.join();
	_ongoing = nullptr;
}

void StallProbe::watch() {
	const auto firstNs = qint64(_watchFirstMs) * 1000000;
	// Looks a tenth of the first wait apart: a stall is told at most that late.
	const auto step = std::chrono::nanoseconds(qMax(firstNs / 10, qint64(1000000)));
	auto stallFrom = qint64(-1); // the turn the stall told of last followed
	auto nextNs = firstNs;
	std::unique_lock<std::mutex> lock(_watchLock);
	while (!_watchWake.wait_for(lock, step, [this] { return _watchStop; })) {
		const auto last = _lastNs.load(std::memory_order_relaxed);
		const auto waited = nowNs() - last - qint64(kIntervalMs) * 1000000;
		if (last != stallFrom) {
			// The loop turned since: a stall now is a new one.
			stallFrom = last;
			nextNs = firstNs;
		}
		if (waited < nextNs) {
			continue;
		}
		_ongoing(waited / 1000000);
		nextNs = qMin(waited * 2, waited + firstNs * kWatchEveryMax);
	}
}

void StallProbe::restart() {
	_lastNs.store(nowNs(), std::memory_order_relaxed);
	_longestNs = 0;
	_turns = 0;
}

qint64 StallProbe::longestUs() const {
	// A loop stalled right now has not turned yet: its wait so far counts too.
	const auto current = nowNs() - _lastNs.load(std::memory_order_relaxed) - qint64(kIntervalMs) * 1000000;
	return qMax(_longestNs, current) / 1000;
}

void StallProbe::turned() {
	const auto now = nowNs();
	const auto stall = now - _lastNs.load(std::memory_order_relaxed) - qint64(kIntervalMs) * 1000000;
	_lastNs.store(now, std::memory_order_relaxed);
	++_turns;
	if (stall > _longestNs) {
		_longestNs = stall;
	}
	if (_report && stall >= qint64(_thresholdMs) * 1000000) {
		_report(stall / 1000000);
	}
	qint64 ranNs = 0, waitedNs = 0;
	if (_reportTimes && readThreadTimes(&ranNs, &waitedNs)) {
		if (stall >= qint64(_thresholdMs) * 1000000 && _ranNs) {
			_reportTimes(stall / 1000000, (ranNs - _ranNs) / 1000, (waitedNs - _waitedNs) / 1000);
		}
		_ranNs = ranNs;
		_waitedNs = waitedNs;
	}
}

void startStallLogFromEnvironment(QObject *parent) {
	auto ok = false;
	const auto threshold = qEnvironmentVariableIntValue("PEXI_STALL_LOG_MS", &ok);
	if (!ok || threshold <= 0) {
		return;
	}
	const auto probe = new StallProbe(parent);
	probe->reportStallsWithThreadTimes(threshold, [](qint64 ms, qint64 ranUs, qint64 waitedUs) {
		PEXI_LOG_WARN(QStringLiteral("Stall: the window did not turn for %1 ms (its thread ran %2 ms, waited for a processor %3 ms)")
			.arg(ms).arg(ranUs / 1000.0, 0, 'f', 1).arg(waitedUs / 1000.0, 0, 'f', 1));
	});
	probe->watchStalls(qMax(threshold, int(StallProbe::kWatchFirstMs)), [](qint64 ms) {
		PEXI_LOG_WARN(QStringLiteral("Stall: the window has not turned for %1 ms and still does not").arg(ms));
	});
}
