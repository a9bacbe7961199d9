/*
 * Guards one record with a mutex, so a reader gets the old or the new value whole.
 */
#include "xmppserver.h"

#include <QMutex>
#include <QMutexLocker>

namespace Xmpp {
namespace {

QMutex &serverMutex() {
	static QMutex mutex;
	return mutex;
}

XmppServer &serverValue() {
	// Never deleted, so no destructor ends it at exit.
	static XmppServer *value = new XmppServer();
	return *value;
}

} // namespace

XmppServer xmppServer() {
	QMutexLocker lock(&serverMutex());
	return serverValue();
}

void setXmppServer(const XmppServer &server) {
	QMutexLocker lock(&serverMutex());
	serverValue() = server;
}

} // namespace Xmpp
