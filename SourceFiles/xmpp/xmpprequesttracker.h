#pragma once

// The request tracking shared by the IQ, presence and message request managers: a table of pending
// requests ordered by request id, and their count-downs, counted in unpaused ticks. A request with
// time-out T seconds and R tries is sent at registration and again every T ticks while tries remain;
// the T x max(R, 1)-th unpaused tick reports it as timed out. Each count-down is kept as the tick it
// ends at, so that a tick looks only at the requests whose wait ends there (in id order): walking
// every pending request each second, a sign-in's fifty thousand chat pulls held the window 80 ms a tick.

#include "core/logs.h"

#include <QHash>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>
#include <vector>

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
		unschedule(id);
		schedule(id, Entry { _ticks + qMax<quint64>(timeout, 1), retries });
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
		unschedule(id);
		return _tasks.take(id);
	}

	// The request was answered: it is neither sent again nor timed out while its answer waits to be
	// handled; its task stays until taken.
	void stopCountdown(const QString &id) {
		QMutexLocker locker(&_lock);
		unschedule(id);
	}

	RequestCountdown countdown(const QString &id) const {
		QMutexLocker locker(&_lock);
		const auto found = _countdown.constFind(id);
		if (found == _countdown.cend()) {
			return {};
		}
		return { quint16(qMin<quint64>(found->due > _ticks ? found->due - _ticks : 0, 0xFFFF)), found->triesLeft };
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
	// over the requests pending when it began, and stops as soon as the pause flag is set: for the
	// requests it did not reach, the tick did not count.
	template <typename Resend, typename TimedOut>
	QStringList tick(Resend &&resend, TimedOut &&timedOut) {
		QMutexLocker locker(&_lock);
		QStringList expired;
		if (_paused) {
			return expired;
		}
		++_ticks;
		std::vector<QString> ending;
		for (auto i = _due.cbegin(); i != _due.cend() && i->first <= _ticks; ++i) {
			ending.push_back(i->second);
		}
		for (const auto &id : ending) {
			const auto it = _countdown.constFind(id);
			if (it == _countdown.cend() || it->due > _ticks) {
				continue; // finished, or registered anew, by an earlier callback of this walk
			}
			auto left = *it;
			if (left.triesLeft <= 1) {
				// Out of the schedule; the caller takes it after the walk.
				unschedule(id);
				expired.append(id);
				timedOut(id);
			} else {
				resend(id, quint16(1), left.triesLeft);
				if (_countdown.contains(id)) {
					--left.triesLeft;
					const auto task = _tasks.value(id);
					left.due = _ticks + qMax<quint64>(task ? task->timeout : 0, 1);
					unschedule(id);
					schedule(id, left);
				}
			}
			if (_paused) {
				notReached(id);
				break;
			}
		}
		return expired;
	}

private:
	struct Entry {
		quint64 due = 0; // the unpaused tick whose walk ends the wait
		quint16 triesLeft = 0;
	};

	void schedule(const QString &id, Entry entry) {
		_countdown.insert(id, entry);
		_due.insert({ entry.due, id });
	}
	void unschedule(const QString &id) {
		const auto found = _countdown.find(id);
		if (found != _countdown.end()) {
			_due.erase({ found->due, id });
			_countdown.erase(found);
		}
	}
	// The walk stopped after the request at last: the tick did not count for the requests after it
	// in id order, whose waits end a tick later. Only when a callback paused the tracking.
	void notReached(const QString &last) {
		std::vector<std::pair<QString, Entry>> later;
		for (auto i = _countdown.cbegin(); i != _countdown.cend(); ++i) {
			if (last < i.key() && i->due > _ticks) {
				later.push_back({ i.key(), *i });
			}
		}
		for (auto &[id, entry] : later) {
			unschedule(id);
			++entry.due;
			schedule(id, entry);
		}
	}

	QMap<QString, Task*> _tasks;
	QHash<QString, Entry> _countdown;
	// The count-downs by the tick they end at, and by id among those of one tick.
	std::set<std::pair<quint64, QString>> _due;
	quint64 _ticks = 0; // unpaused ticks so far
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
