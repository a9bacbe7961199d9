#pragma once

// The away status of the desktop client: while the user works the server hears that the client is
// active; after ten minutes without activity it hears that the client is away, and the next
// activity reports it active again. Reports are made only while the service is online.

#include "core/types.h"
#include "records/xmppconnectstate.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class AwayStatus : public QObject {
	Q_OBJECT

public:
	struct Session {
		// The service connection state (Xmpp::PexiConnectState).
		std::function<int32()> state;
		// The id of the report sent, empty when nothing was sent.
		std::function<QString()> sendAway;
		std::function<QString()> sendActive;
	};
	static constexpr int32 kOnline = Xmpp::PexiStateOnline;

	explicit AwayStatus(QObject *parent = nullptr);

	void setSession(const Session &session);
	// Milliseconds: without activity until away, after a sign-in until away, and the least time
	// between two activities that count.
	void setIntervals(int awayMs, int temporaryMs, uint64 throttleMs);
	// The clock of the throttle (getms(false) by default).
	void setClock(std::function<uint64()> now);

	// The user is active.
	void activate();
	// Tells the server the client is active without touching the away state.
	void activateTemporary();

	bool isAway() const { return _away; }
	bool timerActive() const { return _timer.isActive(); }
	int timerInterval() const { return _timer.interval(); }

public slots:
	// The service connection state changed.
	void onStateChanged();

private slots:
	void onTimeout();

private:
	bool online() const;

	Session _session;
	std::function<uint64()> _now;
	QTimer _timer;
	int _awayMs = 600000;
	int _temporaryMs = 60000;
	uint64 _throttleMs = 3000;
	uint64 _lastActivation = 0;
	bool _away = false;
};
