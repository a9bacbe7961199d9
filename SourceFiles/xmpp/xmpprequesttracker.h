#pragma once

// The request tracking shared by the IQ, presence and message request managers: a table of pending
// requests and a table of count-downs, both ordered by request id, counted down one tick at a time.
// A request with time-out T seconds and R tries is sent at registration and again every T ticks
// while tries remain; the T x max(R, 1)-th unpaused tick reports it as timed out.

#include "core/logs.h"

#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <utility>

namespace Xmpp {

// Length of one tick in milliseconds: 1000, so that time-outs are seconds. Tests shorten it.
int requestTickInterval();
void setRequestTickInterval(int ms);

struct RequestCountdown {
	quint16 secondsLeft = 0;
	quint16 triesLeft = 0;
};

template <typename Task>
class RequestTracker {
public:
	RequestTracker() = default;
	RequestTracker(const RequestTracker &) = delete;
	RequestTracker &operator=(const RequestTracker &) = delete;
	~RequestTracker() {
		qDeleteAll(_tasks);
	}

	// A time-out of 0 only goes with 0 tries (send and report at once).
	static bool acceptable(quint16 timeout, quint16 retries) {
		return timeout != 0 || retries == 0;
	}

	// Recursive: a request reported at once, or from inside a handler, runs under the same lock.
	QRecursiveMutex &lock() const {
		return _lock;
	}

	// Takes the task; a pending task of the same id is dropped without a report.
	void add(const QString &id, Task *task, quint16 timeout, quint16 retries) {
		QMutexLocker locker(&_lock);
		if (Task *old = _tasks.value(id)) {
			if (old != task) {
				delete old;
			}
		}
		_tasks.insert(id, task);
		_countdown.insert(id, RequestCountdown { timeout, retries });
	}

	Task *find(const QString &id) const {
		QMutexLocker locker(&_lock);
		return _tasks.value(id);
	}

	bool contains(const QString &id) const {
		QMutexLocker locker(&_lock);
		return _tasks.contains(id);
	}

	// Removes the request from both tables and hands its task to the caller.
	Task *take(const QString &id) {
		QMutexLocker locker(&_lock);
		_countdown.remove(id);
		return _tasks.take(id);
	}

	// The request was answered: it is neither sent again nor timed out while its answer waits to be
	// handled; its task stays until taken.
	void stopCountdown(const QString &id) {
		QMutexLocker locker(&_lock);
		_countdown.remove(id);
	}

	RequestCountdown countdown(const QString &id) const {
		QMutexLocker locker(&_lock);
		return _countdown.value(id);
	}

	QStringList ids() const {
		QMutexLocker locker(&_lock);
		return _tasks.keys();
	}

	int size() const {
		QMutexLocker locker(&_lock);
		return _tasks.size();
	}

	void pause() {
		QMutexLocker locker(&_lock);
		_paused = true;
	}
	void resume() {
		QMutexLocker locker(&_lock);
		_paused = false;
	}
	bool paused() const {
		QMutexLocker locker(&_lock);
		return _paused;
	}

	// One tick. Calls resend(id, secondsLeft, triesLeft) (the values before the change) for each
	// request whose wait ended with tries left, and timedOut(id) for each whose tries ran out; returns
	// the timed-out ids, which the caller clears after the walk. The walk goes in ascending id order
	// over the ids pending when it began, and stops as soon as the pause flag is set.
	template <typename Resend, typename TimedOut>
	QStringList tick(Resend &&resend, TimedOut &&timedOut) {
		QMutexLocker locker(&_lock);
		QStringList expired;
		const auto pending = _countdown.keys();
		for (const auto &id : pending) {
			if (_paused) {
				break;
			}
			const auto it = _countdown.constFind(id);
			if (it == _countdown.cend()) {
				continue; // finished by an earlier callback of this walk
			}
			auto left = it.value();
			if (left.secondsLeft >= 2) {
				--left.secondsLeft;
			} else if (left.triesLeft <= 1) {
				expired.append(id);
				timedOut(id);
				continue;
			} else {
				resend(id, left.secondsLeft, left.triesLeft);
				--left.triesLeft;
				const auto task = _tasks.value(id);
				left.secondsLeft = task ? task->timeout : 0;
			}
			if (_countdown.contains(id)) {
				_countdown.insert(id, left);
			}
		}
		return expired;
	}

private:
	QMap<QString, Task*> _tasks;
	QMap<QString, RequestCountdown> _countdown;
	bool _paused = false;
	mutable QRecursiveMutex _lock;
};

// The tracking calls the IQ, presence and message request managers share; each manager derives
// from it with its own task type.
template <typename Task>
class TrackedRequests {
public:
	void pauseTracking() {
		_tracker.pause();
	}
	void resumeTracking() {
		_tracker.resume();
	}
	bool isPending(const QString &id) const {
		return _tracker.contains(id);
	}
	int pendingCount() const {
		return _tracker.size();
	}

protected:
	// One tick, logging every resend: calls resend(id) and timedOut(id), returns the timed-out ids.
	template <typename Resend, typename TimedOut>
	QStringList tickTracker(const char *kind, Resend &&resend, TimedOut &&timedOut) {
		return _tracker.tick([&](const QString &id, quint16 seconds, quint16 tries) {
			PEXI_LOG_INFO(QStringLiteral("check %1 %2 timeout para %3 %4")
				.arg(QLatin1String(kind), id).arg(seconds).arg(tries));
			resend(id);
		}, timedOut);
	}

	RequestTracker<Task> _tracker;
};

} // namespace Xmpp
