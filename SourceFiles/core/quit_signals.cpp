#include "quit_signals.h"

#include "logs.h"

#include <QCoreApplication>
#include <QEvent>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace QuitSignals {
namespace {

using Clock = std::chrono::steady_clock;

// Before the deadline: when the normal end no longer waited for unless it is writing what it
// must, and when not even then (the hold and the exit); of that, the exit's own share. A process
// of this size takes tens of milliseconds to go once it exits, and more on a loaded machine: with
// 50 it ended past the deadline now and then.
constexpr int kWaitedMs = 500;
constexpr int kHoldMs = 300;
constexpr int kExitMs = 200;

const auto kQuitEvent = QEvent::Type(QEvent::registerEventType());

int gSignalFds[2] = { -1, -1 };

// Shared by the interface thread and the signal's thread, which may still run while the program's
// statics go: never freed.
struct State {
	std::mutex lock;
	std::condition_variable changed;
	QObject *receiver = nullptr; // on the interface thread while the application lives
	int finishing = 0;
	bool ended = false;
	Ending ending;
	std::thread thread;
};

State &state() {
	static auto result = new State();
	return *result;
}

void onSignal(int) {
	// Only async-signal-safe calls here: the signal's thread picks the moment up. The deadline
	// counts from it, not from when that thread got to run (on a loaded machine a while later).
	const auto saved = errno;
	struct timespec now = {};
	::clock_gettime(CLOCK_MONOTONIC, &now);
	[[maybe_unused]] auto written = ::write(gSignalFds[0], &now, sizeof(now));
	errno = saved;
}

class Receiver final : public QObject {
public:
	bool event(QEvent *event) override {
		if (event->type() != kQuitEvent) {
			return QObject::event(event);
		}
		auto &s = state();
		std::function<void()> quit;
		{
			std::lock_guard<std::mutex> lock(s.lock);
			quit = s.ending.quit;
		}
		if (quit) {
			quit();
		}
		return true;
	}
};

// When the signal came, on this thread's clock.
Clock::time_point waitForSignal() {
	struct timespec sent = {};
	auto got = size_t(0);
	while (got < sizeof(sent)) {
		const auto read = ::read(gSignalFds[1], reinterpret_cast<char *>(&sent) + got, sizeof(sent) - got);
		if (read > 0) {
			got += size_t(read);
		} else if (read == 0 || errno != EINTR) {
			break;
		}
	}
	const auto now = Clock::now();
	struct timespec mono = {};
	::clock_gettime(CLOCK_MONOTONIC, &mono);
	const auto since = std::chrono::seconds(mono.tv_sec - sent.tv_sec) + std::chrono::nanoseconds(mono.tv_nsec - sent.tv_nsec);
	return (got == sizeof(sent) && since > Clock::duration::zero())
		? now - std::chrono::duration_cast<Clock::duration>(since)
		: now;
}

void run() {
	const auto start = waitForSignal();
	auto &s = state();
	std::unique_lock<std::mutex> lock(s.lock);
	if (s.ended) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("Application Info: quit signal received"));
	if (s.receiver) {
		// Ahead of the events already waiting (a burst of received messages, say).
		QCoreApplication::postEvent(s.receiver, new QEvent(kQuitEvent), Qt::HighEventPriority);
	}
	const auto deadline = start + std::chrono::milliseconds(s.ending.deadlineMs);
	s.changed.wait_until(lock, deadline - std::chrono::milliseconds(kWaitedMs), [&] { return s.ended; });
	// The normal end writing the map and the settings is let finish while there is time.
	s.changed.wait_until(lock, deadline - std::chrono::milliseconds(kHoldMs),
		[&] { return s.ended || !s.finishing; });
	if (s.ended) {
		return;
	}
	const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
	PEXI_LOG_WARN(QStringLiteral("Application Warning: still running %1 ms after the quit signal, ending now")
		.arg(elapsed));
	if (s.ending.hold) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
		s.ending.hold(int(qMax<qint64>(left - kExitMs, 0)));
	}
	// The log's writer gets its last lines into the file within part of what is left for the end.
	waitDebugLogWritten(kExitMs / 2);
	// The lock stays taken: the program's own end waits for this one.
	::_exit(s.ending.exitCode);
}

} // namespace

void catchSignals() {
	if (gSignalFds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0) {
		return;
	}
	struct sigaction action = {};
	action.sa_handler = onSignal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	sigaction(SIGTERM, &action, nullptr);
	sigaction(SIGINT, &action, nullptr);
}

void watch(QCoreApplication &app, Ending ending) {
	if (gSignalFds[1] < 0) {
		return;
	}
	auto &s = state();
	{
		std::lock_guard<std::mutex> lock(s.lock);
		if (s.receiver) {
			return;
		}
		s.ending = std::move(ending);
		s.receiver = new Receiver();
		s.receiver->setParent(&app);
	}
	QObject::connect(&app, &QObject::destroyed, [] {
		auto &s = state();
		std::lock_guard<std::mutex> lock(s.lock);
		s.receiver = nullptr;
	});
	std::lock_guard<std::mutex> lock(s.lock);
	s.thread = std::thread(run);
}

Finishing::Finishing() {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.lock);
	++s.finishing;
}

Finishing::~Finishing() {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.lock);
	--s.finishing;
	s.changed.notify_all();
}

void programEnds() {
	auto &s = state();
	std::thread thread;
	{
		std::lock_guard<std::mutex> lock(s.lock);
		s.ended = true;
		s.changed.notify_all();
		thread = std::move(s.thread);
	}
	if (thread.joinable()) {
		// Woken when it still waits for a signal, and ended before the process is: what Qt keeps
		// for the thread goes at its end, which the exit would otherwise race (the leak check saw it
		// lost now and then).
		onSignal(0);
		thread.join();
	}
}

} // namespace QuitSignals
