#include "xmppslices.h"

#include "core/freed_memory.h"
#include "core/turn_budget.h"
#include "storage/localdb.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace Xmpp {

Slice::Slice() {
	TurnBudget::start();
}

bool Slice::over() const {
	return TurnBudget::over();
}

SliceQueue::SliceQueue(QObject *parent) : QObject(parent), _next(new QTimer(this)) {
	_next->setSingleShot(true);
	_next->setInterval(0);
	connect(_next, &QTimer::timeout, this, [this] { run(); });
}

qint64 SliceQueue::sliceMs() {
	return TurnBudget::sliceMs();
}

void SliceQueue::setSliceMs(qint64 ms) {
	TurnBudget::setSliceMs(ms);
}

void SliceQueue::add(Step step) {
	addJob([step = std::move(step)](const Slice &slice) { return step(slice) ? Done : More; });
}

void SliceQueue::addJob(Job job) {
	_jobs.push_back(std::move(job));
	if (_jobs.size() == 1 && !_running) {
		run();
	}
}

void SliceQueue::readElsewhere(std::function<void()> read) {
	QThreadPool::globalInstance()->start(std::move(read));
}

void SliceQueue::wake(const QPointer<SliceQueue> &queue) {
	const auto target = queue.data();
	if (!target) {
		return;
	}
	QMetaObject::invokeMethod(target, [queue] {
		if (queue && !queue->_running && !queue->_jobs.empty()) {
			queue->_next->start(0);
		}
	}, Qt::QueuedConnection);
}

void SliceQueue::clear() {
	++_generation;
	_jobs.clear();
	_next->stop();
}

void SliceQueue::run() {
	if (_running) {
		return; // a job's step turned the event loop: the slice under way goes on
	}
	const Slice slice;
	_running = true;
	while (!_jobs.empty()) {
		if (_hold.holding()) {
			// Its writes would wait for a table of LevelDB on the disk, and the window with them.
			_running = false;
			_next->start(Local::DB::WritesHold::kPollMs);
			return;
		}
		// Moved out while it runs: a step may add jobs, or clear the queue.
		const auto generation = _generation;
		auto job = std::move(_jobs.front());
		const auto outcome = job(slice);
		if (generation != _generation) {
			break; // cleared meanwhile: what was added since waits for the next turn
		}
		if (outcome != Done) {
			_jobs.front() = std::move(job);
			_running = false;
			if (outcome == More) {
				_next->start(0);
			}
			return;
		}
		_jobs.pop_front();
		if (_jobs.empty()) {
			// The replies of a sync are applied: what reading them took goes back.
			FreedMemory::giveBackSoon();
		}
		if (slice.over()) {
			break;
		}
	}
	_running = false;
	if (!_jobs.empty()) {
		_next->start(0);
	}
}

} // namespace Xmpp
