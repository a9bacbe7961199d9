#include "core/stall_probe.h"

#include "core/logs.h"

StallProbe::StallProbe(QObject *parent) : QObject(parent) {
	_timer.setTimerType(Qt::PreciseTimer);
	_timer.setInterval(kIntervalMs);
	connect(&_timer, &QTimer::timeout, this, [this] { turned(); });
	restart();
	_timer.start();
}

void StallProbe::reportStalls(int thresholdMs, std::function<void(qint64 ms)> report) {
	_thresholdMs = thresholdMs;
	_report = std::move(report);
}

void StallProbe::restart() {
	_since.start();
	_lastNs = 0;
	_longestNs = 0;
	_turns = 0;
}

qint64 StallProbe::longestUs() const {
	// A loop stalled right now has not turned yet: its wait so far counts too.
	const auto current = _since.nsecsElapsed() - _lastNs - qint64(kIntervalMs) * 1000000;
	return qMax(_longestNs, current) / 1000;
}

void StallProbe::turned() {
	const auto now = _since.nsecsElapsed();
	const auto stall = now - _lastNs - qint64(kIntervalMs) * 1000000;
	_lastNs = now;
	++_turns;
	if (stall > _longestNs) {
		_longestNs = stall;
	}
	if (_report && stall >= qint64(_thresholdMs) * 1000000) {
		_report(stall / 1000000);
	}
}

void startStallLogFromEnvironment(QObject *parent) {
	auto ok = false;
	const auto threshold = qEnvironmentVariableIntValue("PEXI_STALL_LOG_MS", &ok);
	if (!ok || threshold <= 0) {
		return;
	}
	const auto probe = new StallProbe(parent);
	probe->reportStalls(threshold, [](qint64 ms) {
		PEXI_LOG_WARN(QStringLiteral("Stall: the window did not turn for %1 ms").arg(ms));
	});
}
