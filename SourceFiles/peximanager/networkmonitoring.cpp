#include "peximanager/networkmonitoring.h"

#include <QCoreApplication>

NetworkMonitoring *NetworkMonitoring::instance() {
	static NetworkMonitoring *monitor = new NetworkMonitoring();
	return monitor;
}

void NetworkMonitoring::setProbeHost(const QString &host) {
	_host = host;
	if (_lookupId >= 0) {
		QHostInfo::abortHostLookup(_lookupId);
		_lookupId = -1;
	}
	if (!_host.isEmpty()) {
		_lookupId = QHostInfo::lookupHost(_host, this, SLOT(onInternetlookedUp(QHostInfo)));
	}
}

void NetworkMonitoring::onInternetlookedUp(const QHostInfo &info) {
	if (info.lookupId() != _lookupId) {
		return;
	}
	_lookupId = -1;
	_reachable = (info.error() == QHostInfo::NoError) && !info.addresses().isEmpty();
	emit internetStateChange(_reachable);
}
