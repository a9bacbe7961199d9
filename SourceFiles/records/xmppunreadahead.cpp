#include "xmppunreadahead.h"

#include "core/constants.h"
#include "storage/localdb.h"

#include <QMutexLocker>

namespace Xmpp {
namespace {

std::function<void(const QString &id)> gBeforeRead;
std::function<qint64(const QString &id)> gReadWaited;

// Benchmarks measure the walk without it: PEXI_UNREAD_READ_AHEAD=0.
bool readAheadOn() {
	static const bool on = qEnvironmentVariable("PEXI_UNREAD_READ_AHEAD") != QLatin1String("0");
	return on;
}

} // namespace

UnreadReadAhead::UnreadReadAhead() {
	_pool.setMaxThreadCount(1);
}

UnreadReadAhead::~UnreadReadAhead() {
	stop();
}

void UnreadReadAhead::setBeforeRead(std::function<void(const QString &id)> hook) {
	gBeforeRead = std::move(hook);
}

void UnreadReadAhead::setReadWaited(std::function<qint64(const QString &id)> hook) {
	gReadWaited = std::move(hook);
}

QString UnreadReadAhead::contentKey(const QString &id) {
	return messagePropertyKey(id, QStringLiteral("content"));
}

QString UnreadReadAhead::unreadLinkKey(const QString &id) {
	return messagePropertyKey(id, QStringLiteral("nextUnread"));
}

void UnreadReadAhead::followed(const QString &peer, bool restarted, int visited, const QString &next, bool slow) {
	if (!readAheadOn()) {
		return;
	}
	QMutexLocker lock(&_lock);
	if (next.isEmpty()) {
		_cursor.clear();
		_read.clear();
		_restUntil = 0;
		++_epoch;
		return;
	}
	if (restarted || peer != _peer) {
		_peer = peer;
		_cursor = next;
		_workerSteps = _walkSteps = _restUntil = 0;
		_read.clear();
		++_epoch;
	} else {
		if (slow) {
			_restUntil = 0;
		}
		_walkSteps += visited;
		if (_workerSteps < _walkSteps) {
			// Behind the walk (or stopped at a message it could not read, which the walk passed):
			// on from the walk.
			_cursor = next;
			_workerSteps = _walkSteps;
			++_epoch;
		}
	}
	startLocked();
}

void UnreadReadAhead::startLocked() {
	if (_running || _cursor.isEmpty() || _workerSteps >= _walkSteps + kAhead || _walkSteps < _restUntil) {
		return;
	}
	_running = true;
	_pool.start([this] { run(); });
}

void UnreadReadAhead::run() {
	int probed = 0;
	qint64 waited = 0;
	for (;;) {
		QString id;
		quint64 epoch = 0;
		{
			QMutexLocker lock(&_lock);
			if (_cursor.isEmpty() || _workerSteps >= _walkSteps + kAhead) {
				_running = false;
				return;
			}
			id = _cursor;
			epoch = _epoch;
		}
		if (gBeforeRead) {
			gBeforeRead(id);
		}
		const bool probing = probed < kProbe;
		qint64 readWaited = 0;
		const QVariant next = Local::DB::readAheadMessage(contentKey(id), unreadLinkKey(id), probing ? &readWaited : nullptr);
		if (probing && gReadWaited) {
			readWaited = gReadWaited(id);
		}
		QMutexLocker lock(&_lock);
		if (epoch != _epoch) {
			continue; // started anew meanwhile
		}
		++_counts.readAhead;
		if (_read.size() >= 4 * kAhead) {
			_read.clear(); // ids the walk never came to (read meanwhile, another chain)
		}
		_read.insert(id);
		++_workerSteps;
		// Nothing stored (the databases closed, the message gone): the walk's next stretch tells
		// where to go on.
		_cursor = next.toString();
		if (probing) {
			waited += readWaited;
			if (++probed == kProbe && waited < kProbeWaitNs) {
				_restUntil = _workerSteps + kRest;
				++_counts.rests;
				_running = false;
				return;
			}
		}
	}
}

void UnreadReadAhead::loading(const QString &id) {
	QMutexLocker lock(&_lock);
	if (_read.remove(id)) {
		++_counts.found;
	} else {
		++_counts.missed;
	}
}

void UnreadReadAhead::end() {
	QMutexLocker lock(&_lock);
	_cursor.clear();
	_read.clear();
	_restUntil = 0;
	++_epoch;
}

void UnreadReadAhead::stop() {
	end();
	_pool.waitForDone();
}

UnreadReadAhead::Counts UnreadReadAhead::counts() const {
	QMutexLocker lock(&_lock);
	return _counts;
}

} // namespace Xmpp
