#include "xmppmanager.h"

#include "core/logs.h"
#include "xmppkeypasscodechecker.h"

#include "xmppgroup.h"
#include "xmppuser.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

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

namespace {

QAtomicInt quitingFlag;

} // namespace

bool quiting() {
	return quitingFlag.loadAcquire() != 0;
}

void setQuiting() {
	quitingFlag.storeRelease(1);
}

XmppManager::XmppManager(QObject *parent) : QObject(parent) {
	qRegisterMetaType<Xmpp::Peer *>();
	qRegisterMetaType<Xmpp::User *>();
	qRegisterMetaType<Xmpp::Group *>();
}

bool XmppManager::fetchSessionMessages(const QString &peer, qint64 start, qint64 count) {
	if (peer.isEmpty() || !count) {
		return false;
	}
	emit sessionMessagesRequested(peer, start, count);
	return true;
}

QString XmppManager::queryVorinData(const QString &username) {
	// Sent only while connected and signed in; the connection is not held here yet.
	return QString();
}

void XmppManager::onVorinOperateResult(XcStanza *stanza, int requestResult) {
	const auto iq = dynamic_cast<operateVorinIq*>(stanza);
	if (!iq) {
		PEXI_LOG(LogLevelWarning, 0, QString(), QStringLiteral("vorin Operate Result failed, no iq"));
		return;
	}
	if (requestResult != 0) {
		PEXI_LOG(LogLevelWarning, 0, QString(), QStringLiteral("vorin Operate Result failed"));
	}
	emit vorinOperateReceived(requestResult, iq->id(), iq->operation(), iq->vorinResult());
}

XmppManager *xmppManager() {
	static XmppManager *manager = [] {
		auto result = new XmppManager();
		if (const auto app = QCoreApplication::instance(); app && result->thread() != app->thread()) {
			result->moveToThread(app->thread());
		}
		return result;
	}();
	return manager;
}

} // namespace Xmpp
