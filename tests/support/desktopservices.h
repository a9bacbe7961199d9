#pragma once

// What a desktop session offers a client on its session bus, for the tests that give it a bus of
// their own: a keyring (the Secret Service) and a notification service. A test that includes this
// header lists it among its sources (the notification service is a Qt object) and links Qt5::DBus.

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

// gnome-keyring-daemon with its Secret Service on the bus, unlocked, keeping its files in home;
// ready once the service answers on the bus.
inline bool startKeyring(TestSupport::ServerProcess &keyring, const QString &home, const QString &busAddress) {
	const auto run = home + QStringLiteral("/run");
	if (!QDir().mkpath(run) || !QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
		return false;
	}
	auto env = QProcessEnvironment::systemEnvironment();
	env.insert(QStringLiteral("HOME"), home);
	env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
	env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
	env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
	keyring.setEnvironment(env);
	keyring.setInput("test-keyring-password");
	const auto started = keyring.start(QStringLiteral("gnome-keyring-daemon"),
		{ QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground") }, 15000, 0,
		QRegularExpression(), [busAddress] {
			auto bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("keyring-probe"));
			return bus.isConnected()
				&& bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
		});
	QDBusConnection::disconnectFromBus(QStringLiteral("keyring-probe"));
	return started;
}

// The Secret Service of secretservice.py on the bus: no keyring yet, and the prompt that creating
// the default one raises is answered after delayMs, accepted or dismissed (its events in output()).
inline bool startPromptingKeyring(TestSupport::ServerProcess &keyring, const QString &busAddress, bool accept,
		int delayMs) {
	auto env = QProcessEnvironment::systemEnvironment();
	env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
	keyring.setEnvironment(env);
	// Debian's interpreter: the bus bindings are its packages.
	return keyring.start(QStringLiteral("/usr/bin/python3"),
		{ TestSupport::sourcePath(QStringLiteral("tests/support/secretservice.py")), QStringLiteral("--prompt"),
			accept ? QStringLiteral("accept") : QStringLiteral("dismiss"), QStringLiteral("--delay-ms"),
			QString::number(delayMs) },
		15000, 0, QRegularExpression(QStringLiteral("secretservice ready")));
}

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
