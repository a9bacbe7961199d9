#pragma once

// The crash guard: a crash counter that moves the data folder aside after repeated crashes, and a
// crash handler of our own that raises the counter and leaves a short text dump in "zdata/dumps"
// before the process dies with the original signal. Only crashes count: a fatal message of Qt (no
// display, no platform plugin) ends the process without raising the counter.

#include <QString>

namespace PexiChatCrash {

// Reads "zdata/crashCount.log" of the working folder: above 3 renames "zdata" to
// "zdata-crashed-<yyyyMMdd-HHmmss>" beside it (nothing in it is lost; the three newest such folders
// are kept, older ones removed) and the next use starts a new "zdata"; from 1 to 3 removes the
// counter file two minutes later (a detached thread); else nothing.
void checkCrashCounter();
// The number in the counter file; 0 when it is missing or unreadable.
int crashCounter();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT once per process, and a Qt
// message handler in front of the current one that notes fatal messages; the paths are fixed now,
// so the handler itself allocates nothing.
void installCrashHandler();

// Dumps are never sent anywhere: deletes "zdata/dumps" of the working folder.
void checkAndReportDumpFiles();

// Seconds the counter file of a few crashes is kept (changed by tests).
void setCounterKeepSeconds(int seconds);

} // namespace PexiChatCrash
