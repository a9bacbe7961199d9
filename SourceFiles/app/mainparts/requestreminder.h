#pragma once

// A friend or group request that arrived is told by a tray tip, and told again every minute until
// the user opens the requests; the window's counter follows both.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class BoxLayerHost;

namespace Xmpp {
class XmppSessionEvents;
} // namespace Xmpp

class RequestReminder final {
public:
	using ShowTip = std::function<void(const QString &tip)>;

	// window: the counter, showTip: the tray icon's tip (neither without); events: the session whose
	// requests are told.
	RequestReminder(BoxLayerHost *window, ShowTip showTip, Xmpp::XmppSessionEvents *events);

	// The reminder repeats the latest kind; a running reminder keeps its phase.
	void arrived(const QString &tip);
	void stop();
	// The latest tip again (the reminder's own timer asks every minute).
	void remind();

private:
	BoxLayerHost *_window = nullptr;
	ShowTip _showTip;
	QTimer _timer;
	QString _tip;
	QObject _lifetime; // the session's connects end with the reminder
};
