// Takes SIGTERM as the client does (QuitSignals) while it changes a chain of database records
// step by step, printing each step once it is stored, in one of these modes:
//   idle:   the steps run from a timer of the event loop, which the signal ends;
//   busy:   the steps run in a loop that never returns to the event loop (a window stuck in a long
//           step);
//   flood:  the event loop has thousands of slow events queued (a burst of received messages);
//   finish: the event loop ends at once, and the normal end then writes for a second;
//   stuck:  the normal end writes for longer than the deadline.
// After the event loop it prints "done" and, once through its normal end, "finished".

#include "core/quit_signals.h"
#include "framedtestutil.h"
#include "killchain.h"
#include "localdb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace Local;

namespace {

quint32 gStep = 0;

void step() {
	if (!KillChain::writeStep(++gStep)) {
		std::exit(5);
	}
	std::printf("%u\n", gStep);
	std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
	if (argc < 3) {
		return 2;
	}
	InitOpenSSL openssl;
	QuitSignals::catchSignals();
	QCoreApplication app(argc, argv);
	StorageTest::useStorageFolders(QString::fromLocal8Bit(argv[1]));
	QDir().mkpath(Local::internal::basePath());
	if (!DB::initDB(KillChain::kAccount, StorageTest::testKey())) {
		return 3;
	}
	const QByteArray mode(argv[2]);
	gStep = DB::getMessageValue("chain:step").toUInt();
	QuitSignals::Ending ending;
	ending.quit = [] { QCoreApplication::exit(0); };
	ending.hold = [](int ms) { DB::holdForExit(ms); };
	QuitSignals::watch(app, std::move(ending));

	QTimer timer;
	if (mode == "busy") {
		QTimer::singleShot(0, [] {
			for (;;) {
				step();
			}
		});
	} else if (mode == "flood") {
		// Each event a step and a few milliseconds of work, queued far ahead.
		step();
		for (int i = 0; i != 20000; ++i) {
			QMetaObject::invokeMethod(&app, [] {
				step();
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
			}, Qt::QueuedConnection);
		}
	} else {
		QObject::connect(&timer, &QTimer::timeout, [] { step(); });
		timer.start(5);
	}
	const auto result = app.exec();
	timer.stop();
	std::printf("done\n");
	std::fflush(stdout);
	{
		const QuitSignals::Finishing finishing;
		if (mode == "finish" || mode == "stuck") {
			const auto until = QDeadlineTimer(mode == "finish" ? 1000 : 10000);
			while (!until.hasExpired()) {
				step();
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
		}
		DB::closeDB();
	}
	std::printf("finished\n");
	std::fflush(stdout);
	QuitSignals::programEnds();
	return result;
}
