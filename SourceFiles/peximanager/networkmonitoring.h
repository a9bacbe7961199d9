#pragma once

// Whether the internet can be reached, judged by looking up one public host through the name
// service. A failed look-up is tried again after a delay that grows with the failures in a row; a
// successful one stops until a check is asked for again.

#include <QHostInfo>
#include <QObject>
#include <QTimer>

class NetworkMonitoring : public QObject {
	Q_OBJECT

public:
	// The program's one monitor, created on first use; creating one starts no check.
	static NetworkMonitoring *instance();
	explicit NetworkMonitoring(QObject *parent = nullptr);

	// Aborts a look-up still running and starts one of host.
	void lookupHost(const QString &host);
	// The result of the last completed look-up; false before the first one.
	bool isInternetAvailable() const { return _available; }
	// Failed look-ups in a row since the last success.
	int failures() const { return _failures; }

	// Seconds before the next check after failures look-ups failed in a row.
	static int retryDelay(int failures);
	// How long one second of retry delay lasts (tests shorten it).
	void setSecondLength(int milliseconds) { _secondLength = milliseconds; }

signals:
	// After every completed look-up, changed or not.
	void internetStateChange(bool isAvailable);

private slots:
	void onInternetlookedUp(const QHostInfo &host);
	void retry();

private:
	bool _available = false;
	int _lookupId = -1;
	int _failures = 0;
	QString _host;
	// One pending retry at a time: checks asked for while one waits do not start chains of their own.
	QTimer _retry;
	QString _retryHost;
	int _secondLength = 1000;
};
