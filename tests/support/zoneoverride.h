#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <time.h>

// Sets the process's time zone (TZ) for a test and puts the one before back when it goes.
class ZoneOverride {
public:
	ZoneOverride() : _was(qgetenv("TZ")), _wasSet(qEnvironmentVariableIsSet("TZ")) {
	}
	ZoneOverride(const ZoneOverride &) = delete;
	ZoneOverride &operator=(const ZoneOverride &) = delete;
	~ZoneOverride() {
		if (_wasSet) {
			qputenv("TZ", _was);
		} else {
			qunsetenv("TZ");
		}
		tzset();
	}
	void set(const QByteArray &zone) {
		qputenv("TZ", zone);
		tzset();
	}

private:
	QByteArray _was;
	bool _wasSet = false;
};
