#pragma once

// What a desktop session offers a client on its session bus, for the tests that give it a bus of
// their own: a keyring (the Secret Service, keyring.h) and a notification service. A test that
// includes this header lists it among its sources (the notification service is a Qt object) and
// links Qt5::DBus.

#include "keyring.h"
#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace DesktopTest {

// A notification service on the session bus that keeps what it was asked to show.
class NotificationService : public QObject {
	Q_OBJECT
	Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
	struct Shown {
		QString app, summary, body;
	};
	QList<Shown> shown;
	QList<uint> closed;

	// Registers the service on a connection of its own to the bus.
	bool registerOn(const QString &busAddress) {
		_connection = QStringLiteral("notifications-%1").arg(quintptr(this));
		auto bus = QDBusConnection::connectToBus(busAddress, _connection);
		return bus.isConnected()
			&& bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
			&& bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
	}
	// The user clicks notification id: the service tells every listener.
	bool invoke(uint id) {
		auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
			QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
		signal << id << QStringLiteral("default");
		return QDBusConnection(_connection).send(signal);
	}
	~NotificationService() override {
		if (!_connection.isEmpty()) {
			QDBusConnection::disconnectFromBus(_connection);
		}
	}

public slots:
	uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
			const QStringList &actions, const QVariantMap &hints, int timeout) {
		Q_UNUSED(replaces);
		Q_UNUSED(icon);
		Q_UNUSED(actions);
		Q_UNUSED(hints);
		Q_UNUSED(timeout);
		shown.push_back({ app, summary, body });
		return uint(shown.size());
	}
	void CloseNotification(uint id) {
		closed.push_back(id);
	}
	QStringList GetCapabilities() {
		return { QStringLiteral("body") };
	}

private:
	QString _connection;
};

} // namespace DesktopTest
