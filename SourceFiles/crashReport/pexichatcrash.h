#pragma once

// The crash guard: a crash counter that clears the data folder after repeated crashes, and a crash
// handler of our own that raises the counter and leaves a short text dump in "zdata/dumps" before
// the process dies with the original signal.

#include <QString>

namespace PexiChatCrash {

// Reads "zdata/crashCount.log" of the working folder: above 3 deletes the whole "zdata" folder;
// from 1 to 3 removes the counter file two minutes later (a detached thread); else nothing.
void checkCrashCounter();
// The number in the counter file; 0 when it is missing or unreadable.
int crashCounter();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT once per process; the paths
// are fixed now, so the handler itself allocates nothing.
void installCrashHandler();

// Dumps are never sent anywhere: deletes "zdata/dumps" of the working folder.
void checkAndReportDumpFiles();

// Seconds the counter file of a few crashes is kept (changed by tests).
void setCounterKeepSeconds(int seconds);

} // namespace PexiChatCrash
