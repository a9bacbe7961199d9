#pragma once

// The crash reporter: a crash leaves a dump file and one record line in "zdata/dumps" and raises
// the crash counter; a start that finds more than 3 crashes in a row moves "zdata" aside before
// anything reads it. Dumps are never sent anywhere and go at the next start. Only crashes count: a
// fatal message of Qt (no display, no platform plugin) ends the process without raising the counter.

#include <QString>

namespace CrashDump {
class Descriptor;
} // namespace CrashDump

namespace PexiChatCrash {

// Reads "zdata/crashCount.log" of the working folder (decimal digits and nothing else, or it counts
// as 0): above 3 renames "zdata" to "zdata-crashed-<yyyyMMdd-HHmmss>" beside it (nothing in it is
// lost; the three newest such folders are kept, older ones removed) and the next use starts a new
// "zdata"; from 1 to 3 removes the counter file two minutes later (a detached thread); else nothing.
void checkCrashCount();
// The number in the counter file; 0 when it is missing or not a number.
int crashCounter();

// Installs the crash handler once per process, and a Qt message handler in front of the current one
// that notes fatal messages; every path and record field is rendered now, so that the handler
// itself allocates nothing.
void installHandler();

// The handler's callbacks, on the crashing thread: before the dump (makes the dumps folder) and
// after it (the record line and the counter, for the first dump of the run only).
bool beforeCrash(void *context);
bool ShowDumpResults(const CrashDump::Descriptor &descriptor, void *context, bool succeeded);
// Adds one to the counter file, creating it.
void increaseCrashCount();

// The record's user and server as they become known (GUI thread); before that "notlogin" and
// "notdiscover".
void setLastUsername(const QString &name);
void setServerHost(const QString &host);

// Dumps are never sent anywhere: deletes "zdata/dumps" of the working folder.
void checkAndReportDumpFiles();
void removeDumpFiles();

// Seconds the counter file of a few crashes is kept (changed by tests).
void setCounterKeepSeconds(int seconds);

} // namespace PexiChatCrash
