#pragma once

// Whether the internet is reachable, judged by looking up a probe host. For now only the look-up
// the application starts; the monitor of the network grows here.

#include <QHostInfo>
#include <QObject>

class NetworkMonitoring : public QObject {
	Q_OBJECT

public:
	static NetworkMonitoring *instance();

	// Stores the host, aborts a look-up still running and starts a new one.
	void setProbeHost(const QString &host);
	QString probeHost() const { return _host; }
	// The result of the last completed look-up; false before the first one.
	bool isInternetAvailable() const { return _reachable; }

signals:
	// After every completed look-up, changed or not.
	void internetStateChange(bool isAvailable);

private slots:
	void onInternetlookedUp(const QHostInfo &info);

private:
	QString _host;
	int _lookupId = -1;
	bool _reachable = false;
};
