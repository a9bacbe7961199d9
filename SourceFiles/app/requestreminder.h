#pragma once

// A friend or group request that arrived is told by a tray tip, and told again every minute until
// the user opens the requests; the window's counter follows both.

#include <QString>
#include <QTimer>

class TWindow;

class RequestReminder final {
public:
	// window: the tips and the counter (none without).
	explicit RequestReminder(TWindow *window);

	// The reminder repeats the latest kind; a running reminder keeps its phase.
	void arrived(const QString &tip);
	void stop();
	// The latest tip again (the reminder's own timer asks every minute).
	void remind();

private:

	TWindow *_window = nullptr;
	QTimer _timer;
	QString _tip;
};
