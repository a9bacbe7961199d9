#include "peximanager/networkmonitoring.h"

#include "core/logs.h"
#include "records/xmppdeployment.h"

NetworkMonitoring *NetworkMonitoring::instance() {
	static NetworkMonitoring *monitor = new NetworkMonitoring();
	return monitor;
}

NetworkMonitoring::NetworkMonitoring(QObject *parent) : QObject(parent) {
	qRegisterMetaType<QHostInfo>("QHostInfo");
	_retry.setSingleShot(true);
	connect(&_retry, &QTimer::timeout, this, &NetworkMonitoring::retry);
}

void NetworkMonitoring::lookupHost(const QString &host) {
	PEXI_LOG_INFO(QStringLiteral("Network Info: looking %1 up to see whether the network is reachable").arg(host));
	_host = host;
	if (_lookupId != -1) {
		QHostInfo::abortHostLookup(_lookupId);
	}
	_lookupId = QHostInfo::lookupHost(host, this, SLOT(onInternetlookedUp(QHostInfo)));
}

int NetworkMonitoring::retryDelay(int failures) {
	if (failures < 5) {
		return qMax(failures, 1);
	} else if (failures < 10) {
		return 2 * failures;
	}
	return 60;
}

void NetworkMonitoring::onInternetlookedUp(const QHostInfo &host) {
	if (host.lookupId() != _lookupId) {
		return;
	}
	_lookupId = -1;
	_available = (host.error() == QHostInfo::NoError);
	emit internetStateChange(_available);
	if (_available) {
		_failures = 0;
		return;
	}
	++_failures;
	_retryHost = _host;
	_retry.start(retryDelay(_failures) * _secondLength);
}

void NetworkMonitoring::retry() {
	lookupHost(_retryHost.isEmpty() ? Xmpp::deployment().reachabilityHost : _retryHost);
}
