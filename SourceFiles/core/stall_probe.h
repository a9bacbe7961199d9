#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <pthread.h>

// How long the event loop of the thread it lives on goes without turning: a timer due every few
// milliseconds that comes late by more than its interval waited for the loop all that time. The
// longest stall since the last restart is kept; each stall of at least a threshold is reported as it
// ends. A stall is only seen to end once the loop turns again: a watchdog thread beside the loop
// tells of a stall while it lasts, so that a freeze the user ends by killing the program is known.
class StallProbe : public QObject {
public:
	static constexpr int kIntervalMs = 2;
	// The watchdog tells of a stall first when it has lasted this long, then each time it doubles,
	// and at most this many times the first wait apart.
	static constexpr int kWatchFirstMs = 1000;
	static constexpr int kWatchEveryMax = 10;

	explicit StallProbe(QObject *parent = nullptr);
	~StallProbe() override;

	// Stalls of at least thresholdMs, as they end; none when no function is given.
	void reportStalls(int thresholdMs, std::function<void(qint64 ms)> report);
	// The same, with how long the loop's thread ran on a processor and waited for one meanwhile
	// (Linux's schedstat, read at every turn while this is set): a stall of the thread's own work
	// told apart from one of a busy machine.
	void reportStallsWithThreadTimes(int thresholdMs,
		std::function<void(qint64 ms, qint64 ranUs, qint64 waitedUs)> report);
	// Stalls that last firstMs and more, while they last: ongoing is called on the watchdog's own
	// thread with the wait so far, at firstMs, then each time the wait doubles (at most
	// kWatchEveryMax x firstMs apart). No function stops the watchdog.
	void watchStalls(int firstMs, std::function<void(qint64 soFarMs)> ongoing);
	// While the loop has not turned for fromMs, samples its thread every few milliseconds: its
	// scheduler state, its kernel stack and its own (a signal handler's backtrace). A stall of at
	// least thresholdMs hands the samples, counted alike, to report as text once it ends: what the
	// thread waited on when it neither ran nor waited for a processor. The thread calling this must
	// be the loop's.
	void sampleStalls(int fromMs, int thresholdMs, std::function<void(qint64 ms, const QString &samples)> report);

	// Forgets what was seen so far: the next stall counts from now.
	void restart();
	// The longest stall since the start or the last restart, in microseconds.
	qint64 longestUs() const;
	// The turns seen since then: a probe that never turned tells nothing.
	qint64 turns() const { return _turns; }

private:
	void turned();
	bool readThreadTimes(qint64 *ranNs, qint64 *waitedNs);
	void stopWatchdog();
	void watch();
	void sample();
	static qint64 nowNs();

	QTimer _timer;
	// When the loop last turned (or the probe restarted), on the steady clock; read by the watchdog.
	std::atomic<qint64> _lastNs { 0 };
	qint64 _longestNs = 0;
	qint64 _turns = 0;
	int _thresholdMs = 0;
	std::function<void(qint64)> _report;
	std::function<void(qint64, qint64, qint64)> _reportTimes;
	int _schedstat = -1; // the loop's thread's, opened by its first turn
	qint64 _ranNs = 0;
	qint64 _waitedNs = 0;

	std::thread _watchdog;
	std::mutex _watchLock;
	std::condition_variable _watchWake;
	bool _watchStop = false;
	int _watchFirstMs = 0;
	std::function<void(qint64)> _ongoing;

	std::thread _sampler;
	std::atomic<bool> _sampleStop { false };
	int _sampleFromMs = 0;
	int _sampleThresholdMs = 0;
	long _loopTid = 0;
	pthread_t _loopThread {};
	std::function<void(qint64, const QString &)> _sampleReport;
};

// The client under PEXI_STALL_LOG_MS=N logs every stall of its window's thread of N ms and more as
// it ends, and a stall of a second and more (or N ms, when longer) also while it lasts. With
// PEXI_STALL_STACKS=1 beside it, each such stall also logs its thread's sampled stacks.
void startStallLogFromEnvironment(QObject *parent);
