#include "xmpptasksession.h"

#include <QAtomicInteger>
#include <QReadWriteLock>

namespace Xmpp {
namespace {

// Held for reading by every task inside process(), for writing by sign-out.
QReadWriteLock &sessionLock() {
	static QReadWriteLock lock;
	return lock;
}

QAtomicInteger<quint64> sessionGeneration;

} // namespace

void endMessageTasks() {
	QWriteLocker lock(&sessionLock());
	sessionGeneration.fetchAndAddOrdered(1);
}

namespace details {

TaskSession::TaskSession() : _generation(sessionGeneration.loadAcquire()) {
}

bool TaskSession::run(const std::function<void()> &work) {
	QReadLocker lock(&sessionLock());
	if (!current()) {
		return false;
	}
	work();
	return true;
}

bool TaskSession::current() const {
	return sessionGeneration.loadAcquire() == _generation;
}

} // namespace details
} // namespace Xmpp
