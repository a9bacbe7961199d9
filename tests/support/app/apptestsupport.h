#pragma once

// Helpers of the application tests: a private session bus, the environment of a client process
// with its own home (and so its own working folder), and the client's debug log.

#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

namespace AppTest {

// Starts a session bus of this test alone; its address, empty on failure.
inline QString startPrivateBus(TestSupport::ServerProcess &bus) {
	if (!bus.start(QStringLiteral("dbus-daemon"),
			{ QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") },
			10000, 0, QRegularExpression(QStringLiteral("guid=[0-9a-f]{32}")))) {
		return QString();
	}
	const auto match = QRegularExpression(QStringLiteral("(unix:\\S*guid=[0-9a-f]{32})")).match(QString::fromUtf8(bus.output()));
	return match.hasMatch() ? match.captured(1) : QString();
}

// A session bus of this test alone with no service folders, so that nothing is started on demand
// (no keyring, no notification service); its address, empty on failure.
inline QString startBareBus(TestSupport::ServerProcess &bus, const QString &folder) {
	QFile config(QDir(folder).filePath(QStringLiteral("bus.conf")));
	if (!config.open(QIODevice::WriteOnly)) {
		return QString();
	}
	config.write(QStringLiteral(
		"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
		"\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
		"<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
		"<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
		"<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>").arg(folder).toUtf8());
	config.close();
	if (!bus.start(QStringLiteral("dbus-daemon"), { QStringLiteral("--config-file=") + config.fileName(),
			QStringLiteral("--nofork"), QStringLiteral("--print-address=1") },
			10000, 0, QRegularExpression(QStringLiteral("unix:[^\\n]*\\n")))) {
		return QString();
	}
	return QString::fromUtf8(bus.output()).section('\n', 0, 0).trimmed();
}

inline QString clientPath() {
	return qEnvironmentVariable("PEXICHAT_BIN");
}

// The client's modules (sound, calls) beside a copy of the client in folder, as installed.
inline bool linkClientModules(const QString &folder) {
	const auto from = QFileInfo(clientPath()).absoluteDir();
	for (const auto &module : from.entryInfoList({ QStringLiteral("pexichat-*.so") }, QDir::Files)) {
		const auto to = QDir(folder).filePath(module.fileName());
		QFile::remove(to);
		if (!QFile::link(module.absoluteFilePath(), to)) {
			return false;
		}
	}
	return true;
}

// A client with HOME in home (its working folder is home + "/.Dorvatine Desktop/") on the given bus.
// Its loopback token service is on tokenPort; by default a port nobody listens on, so that no
// token service of another program on this machine answers it.
inline QProcessEnvironment clientEnvironment(const QString &home, const QString &busAddress,
		quint16 tokenPort = 0) {
	auto env = QProcessEnvironment::systemEnvironment();
	env.insert(QStringLiteral("HOME"), home);
	env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
	env.insert(QStringLiteral("PEXI_TOKEN_SERVICE_PORT"),
		QString::number(tokenPort ? tokenPort : TestSupport::freeLoopbackPort()));
	env.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("dummy"));
	// The GL integration loads and unloads driver libraries whose leaks cannot be attributed.
	env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
	if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
		env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
	}
	return env;
}

inline QString workingFolder(const QString &home) {
	return home + QStringLiteral("/.Dorvatine Desktop/");
}

// Every debug log file of the working folder, in name order.
inline QString logText(const QString &home) {
	const QDir logs(workingFolder(home) + QStringLiteral("DebugLogs"));
	QString result;
	for (const auto &name : logs.entryList({ QStringLiteral("log_*.txt") }, QDir::Files, QDir::Name)) {
		QFile file(logs.filePath(name));
		if (file.open(QIODevice::ReadOnly)) {
			result += QString::fromUtf8(file.readAll());
		}
	}
	return result;
}

// Every entry below folder, hidden ones too: what a route wrote into a home it was given.
inline QStringList entriesBelow(const QString &folder) {
	QStringList result;
	QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
		QDirIterator::Subdirectories);
	while (it.hasNext()) {
		result.push_back(it.next());
	}
	return result;
}

// What a process was started with: its environment, read from /proc.
inline QMap<QString, QString> environmentOf(qint64 pid) {
	QMap<QString, QString> result;
	QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
	if (file.open(QIODevice::ReadOnly)) {
		for (const auto &entry : file.readAll().split('\0')) {
			const auto equals = entry.indexOf('=');
			if (equals > 0) {
				result.insert(QString::fromLocal8Bit(entry.left(equals)), QString::fromLocal8Bit(entry.mid(equals + 1)));
			}
		}
	}
	return result;
}

// The running processes whose program is the file at path.
inline QList<qint64> processesOf(const QString &path) {
	QList<qint64> result;
	const auto wanted = QFileInfo(path).canonicalFilePath();
	for (const auto &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
		bool number = false;
		const auto pid = entry.toLongLong(&number);
		if (number && !wanted.isEmpty() && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == wanted) {
			result.push_back(pid);
		}
	}
	return result;
}

template <typename Predicate>
bool waitFor(Predicate &&predicate, int timeoutMs) {
	QElapsedTimer timer;
	timer.start();
	while (!predicate()) {
		if (timer.elapsed() > timeoutMs) {
			return false;
		}
		QTest::qWait(20);
	}
	return true;
}

} // namespace AppTest
