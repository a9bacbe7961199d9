#pragma once

// Desktop notifications through the freedesktop notification service on the session bus: a short
// text when a message arrives while the main window is not active. Only who wrote is told, never
// what was written. Calls never wait: a missing service simply shows nothing.

#include <QHash>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

class DesktopNotifications : public QObject {
	Q_OBJECT

public:
	explicit DesktopNotifications(QObject *parent = nullptr);

	// A new notification for the message (a second one for the same message replaces the first).
	void show(const QString &title, const QString &text, const QString &messageId);
	void clearFor(const QString &messageId);
	void clearAll();

	// Notifications the service confirmed and that are still up.
	int shownCount() const { return _ids.size(); }

signals:
	// The user clicked a notification.
	void activated(QString messageId);

private slots:
	void onActionInvoked(uint id, const QString &action);
	void onClosed(uint id, uint reason);

private:
	void listen();
	void close(uint id);

	bool _listening = false;
	bool _markup = false;
	QHash<QString, uint> _ids;
};
