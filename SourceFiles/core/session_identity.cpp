/*
 * Keeps the session's identity in one mutex-guarded object, with the quitting mark beside it as an
 * atomic that is read without the lock. Getters copy the string while the lock is held, so a
 * caller's copy stays valid when another thread sets a new value. Session ids are built from these
 * values and split again here.
 */
#include "session_identity.h"

#include <QAtomicInt>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace Xmpp {
namespace {

const auto kCustomerService = QStringLiteral("customerservice");

struct Identity {
	QMutex mutex;
	QString self;
	QString customerServerName = kCustomerService;
	QString resource;
};

Identity &identity() {
	// Never deleted, so threads still running while the program's statics are destroyed can use
	// it.
	static Identity *value = new Identity();
	return *value;
}

QAtomicInt quitingFlag;

} // namespace

QString self() {
	QMutexLocker lock(&identity().mutex);
	return identity().self;
}

void setSelf(const QString &name) {
	QMutexLocker lock(&identity().mutex);
	identity().self = name;
}

QString customerServerName() {
	QMutexLocker lock(&identity().mutex);
	return identity().customerServerName;
}

void setCustomerServerName(const QString &name) {
	QMutexLocker lock(&identity().mutex);
	identity().customerServerName = name.isEmpty() ? kCustomerService : name;
}

bool isCustomerService(const QString &name) {
	return name == kCustomerService;
}

QString resource() {
	QMutexLocker lock(&identity().mutex);
	return identity().resource;
}

void setResource(const QString &resource) {
	QMutexLocker lock(&identity().mutex);
	identity().resource = resource;
}

bool quiting() {
	return quitingFlag.loadAcquire() != 0;
}

bool isQuiting() {
	return quiting();
}

void setQuiting() {
	quitingFlag.storeRelease(1);
}

QString sessionIdOf(const QString &peer) {
	return self() + QLatin1Char('_') + peer;
}

QString peerNameFromSessionId(const QString &sessionId) {
	// Empty parts count: "_bob", built before a sign-in, still gives "bob". "ann_bob_x" gives
	// "bob_x", and four parts give an empty name.
	const auto parts = sessionId.split(QLatin1Char('_'), Qt::KeepEmptyParts);
	if (parts.size() == 2) {
		return isCustomerService(parts[1]) ? customerServerName() : parts[1];
	}
	if (parts.size() == 3) {
		return parts[1] + QLatin1Char('_') + parts[2];
	}
	return QString();
}

} // namespace Xmpp
