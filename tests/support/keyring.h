#pragma once

// A keyring for the tests that give the client a session bus of their own (tests link Qt5::DBus).

#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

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

} // namespace DesktopTest
