#pragma once

// SIGTERM and SIGINT end the program the way closing its window does, and within a bound whatever
// the window is doing: the signal is taken by a thread of its own, which asks the event loop to
// quit ahead of what is queued there and, when the program has not ended by the deadline (the
// interface thread busy with a long step), ends it from there. Everything stored by then stays:
// the databases are let finish the operation under way, the log gets its last line.

#include <QObject>

#include <functional>

class QCoreApplication;

namespace QuitSignals {

// From the signal to the end of the process at the latest.
constexpr int kDeadlineMs = 2000;

// Catches the two signals from now on; one that comes before watch() waits for it.
void catchSignals();

struct Ending {
	// On the interface thread, ahead of the events already queued: ask the program to quit.
	std::function<void()> quit;
	// On the signal's thread once the program did not end in time, with at most the given
	// milliseconds left: wait for what must not be cut (a database operation under way) and keep
	// everything after it from starting. The process ends right after.
	std::function<void(int ms)> hold;
	int deadlineMs = kDeadlineMs;
	int exitCode = 0;
};

// Starts the signal's thread for the application.
void watch(QCoreApplication &app, Ending ending);

// The program returns from main: from now on the signal's thread ends nothing. Waits while it is
// ending the process, and otherwise for the thread's own end.
void programEnds();

// The normal end is writing what it must (the map and the settings): the deadline waits for it
// while it lasts, up to its own end.
class Finishing {
public:
	Finishing();
	~Finishing();
	Finishing(const Finishing &) = delete;
	Finishing &operator=(const Finishing &) = delete;
};

} // namespace QuitSignals
