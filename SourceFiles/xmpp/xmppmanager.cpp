#include "xmppmanager.h"

#include <QMutex>
#include <QMutexLocker>

namespace Xmpp {
namespace {

struct Identity {
	QMutex mutex;
	QString self;
	QString customerServerName = QStringLiteral("customerservice");
	QString resource;
};

Identity &identity() {
	static Identity *value = new Identity();
	return *value;
}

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
	identity().customerServerName = name.isEmpty() ? QStringLiteral("customerservice") : name;
}

QString resource() {
	QMutexLocker lock(&identity().mutex);
	return identity().resource;
}

void setResource(const QString &resource) {
	QMutexLocker lock(&identity().mutex);
	identity().resource = resource;
}

} // namespace Xmpp
