#pragma once

// A friend or group request that arrived is told by a tray tip, and told again every minute until
// the user opens the requests; the window's counter follows both.

#include <QObject>
#include <QString>
#include <QTimer>

class TWindow;

namespace Xmpp {
class XmppSessionEvents;
} // namespace Xmpp

class RequestReminder final {
public:
	// window: the tips and the counter (none without); events: the session whose requests are told.
	RequestReminder(TWindow *window, Xmpp::XmppSessionEvents *events);

	// The reminder repeats the latest kind; a running reminder keeps its phase.
	void arrived(const QString &tip);
	void stop();
	// The latest tip again (the reminder's own timer asks every minute).
	void remind();

private:
	TWindow *_window = nullptr;
	QTimer _timer;
	QString _tip;
	QObject _lifetime; // the session's connects end with the reminder
};
