#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// How long the event loop of the thread it lives on goes without turning: a timer due every few
// milliseconds that comes late by more than its interval waited for the loop all that time. The
// longest stall since the last restart is kept; each stall of at least a threshold is reported.
class StallProbe : public QObject {
public:
	static constexpr int kIntervalMs = 2;

	explicit StallProbe(QObject *parent = nullptr);

	// Stalls of at least thresholdMs, as they end; none when no function is given.
	void reportStalls(int thresholdMs, std::function<void(qint64 ms)> report);

	// Forgets what was seen so far: the next stall counts from now.
	void restart();
	// The longest stall since the start or the last restart, in microseconds.
	qint64 longestUs() const;
	// The turns seen since then: a probe that never turned tells nothing.
	qint64 turns() const { return _turns; }

private:
	void turned();

	QTimer _timer;
	QElapsedTimer _since;
	qint64 _lastNs = 0;
	qint64 _longestNs = 0;
	qint64 _turns = 0;
	int _thresholdMs = 0;
	std::function<void(qint64)> _report;
};

// The client under PEXI_STALL_LOG_MS=N logs every stall of its window's thread of N ms and more.
void startStallLogFromEnvironment(QObject *parent);
