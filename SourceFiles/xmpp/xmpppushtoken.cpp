/*
 * Keeps one process-wide string, which both accessors copy under its mutex.
 */
#include "xmpppushtoken.h"

#include <QMutex>
#include <QMutexLocker>

namespace Xmpp {
namespace {

struct DeviceToken {
	QMutex mutex;
	QString value;
};

DeviceToken &deviceToken() {
	// Never deleted, so a thread still calling during exit finds the mutex alive.
	static DeviceToken *value = new DeviceToken();
	return *value;
}

} // namespace

QString ketrovaDeviceToken() {
	QMutexLocker lock(&deviceToken().mutex);
	return deviceToken().value;
}

void setKetrovaDeviceToken(const QString &token) {
	QMutexLocker lock(&deviceToken().mutex);
	deviceToken().value = token;
}

} // namespace Xmpp
