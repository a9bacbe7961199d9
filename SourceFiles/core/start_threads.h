#pragma once

// The threads that compute for the start beside its main thread (the fonts' configuration, the
// language) are kept off the processor the main thread runs on while the start lasts. With no
// processor idle (a machine busy with other programs) the kernel puts a new thread where the thread
// that made it runs and moves it only tens of milliseconds later: the start's threads, the main
// thread and the X server then shared one processor while other programs had the rest, and the
// main thread, which draws the first window, waited for its turns. A thread that mostly waits for
// answers (the bus's) stays where it is: beside another program each of its wake-ups waited for
// that program's turn to end. Where a processor is idle, and where the process has one, nothing
// changes.
namespace StartThreads {

// On the main thread, before the start makes its threads: notes the processors the process may use.
void begin();

// First thing on a thread of the start: keeps it, and the threads it makes, off the processor the
// main thread is on now, where another one is allowed. Nothing before begin() or after end().
void keepOffMainThread();

// Once the first window is shown: every thread of the process may use the noted processors again.
void end();

// The processor the process's main thread ran on last; -1 where it cannot be read.
int mainThreadProcessor();

} // namespace StartThreads
