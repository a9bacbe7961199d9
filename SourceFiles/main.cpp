/*
 * Starts the program: reads the command line, opens the log, then shows an empty main window and
 * runs the event loop until the window closes or a signal ends it. A signal handler must not call
 * Qt, so it sends one byte through a socket pair, and a notifier on the other end quits the loop
 * from the main thread.
 */
#include "core/logs.h"
#include "core/settings.h"
#include "core/types.h"
#include "core/version.h"

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>

#include <QThread>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalFds[2] = { -1, -1 };

void onTerminateSignal(int) {
	const char byte = 1;
	// Only async-signal-safe calls here: the event loop picks the byte up.
	[[maybe_unused]] auto written = ::write(gSignalFds[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop the same way closing the window does.
void installQuitOnSignal(QApplication &app) {
	// Made before the handlers are installed, since they write to it; when this fails, both
	// signals keep the action they had.
	if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) != 0) {
		return;
	}
	auto notifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, &app);
	QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
		// Off after the first byte, so a second signal does not quit again.
		notifier->setEnabled(false);
		char byte = 0;
		[[maybe_unused]] auto got = ::read(gSignalFds[1], &byte, 1);
		QApplication::quit();
	});
	struct sigaction action = {};
	action.sa_handler = onTerminateSignal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[]) {
	InitOpenSSL openssl;

	settingsParseArgs(argc, argv);

	startDebugLog();
	pruneOldLogFiles();

	PEXI_LOG_INFO(QStringLiteral("Application Info: App started, version %1, exe dir: %2")
		.arg(QString::fromLatin1(AppVersionStr) + (cDevVersion() ? QStringLiteral(" dev") : QString()), cExeDir()));
	PEXI_LOG_INFO(QStringLiteral("Application Info: started in debug mode"));
	for (auto i = 0; i < argc; ++i) {
		// The argument taken as the access token stands in no log line.
		if (i != settingsTokenArgumentIndex()) {
			PEXI_LOG_INFO(QStringLiteral("Argument: %1").arg(QString::fromLocal8Bit(argv[i])));
		}
	}
	PEXI_LOG_INFO(QStringLiteral("Application Info: ideal thread count: %1").arg(QThread::idealThreadCount()));

	int result = 0;
	{
		// The inner block destroys the window, then the application, before the last log line and
		// stopDebugLog(), so whatever their destructors log comes before the log stops.
		QApplication app(argc, argv);
		installQuitOnSignal(app);

		QMainWindow window;
		window.setWindowTitle(QStringLiteral("PexiChat"));
		window.resize(800, 600);
		window.show();

		result = app.exec();
	}

	PEXI_LOG_INFO(QStringLiteral("Application Info: PexiChat done, result: %1").arg(result));
	stopDebugLog();
	return result;
}
