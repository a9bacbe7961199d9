#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

enum DebugLogLevel {
	LogLevelDebug = 10,
	LogLevelInfo = 20,
	LogLevelWarning = 30,
	LogLevelError = 40,
};

// Categories written after the tag.
enum DebugLogCategory {
	LogCategoryNone = 0,
	LogCategoryFileTransfer = 1,
	LogCategoryFileDownload = 2,
	LogCategoryFileUpload = 3,
	LogCategoryWebBrowser = 4,
	LogCategoryDatabase = 5,
	LogCategorySecretKey = 6,
	LogCategoryDataEncrypt = 7,
};

// Appends one line to the debug log file (nothing before startDebugLog and after stopDebugLog).
// Callable from any thread. Use the PEXI_LOG macros, which also print to the Qt debug output.
void writeDebugLog(const char *file, int line, const QString &message, int category, const QString &tag, int level);

// The Qt debug output line ("path:line text") together with writeDebugLog: what every call site does.
void logLine(const char *file, int line, const QString &message, int category, const QString &tag, int level);
// Whether a line of the level goes anywhere: to the Qt output (its default category lets the level
// through) or to the log file (started). The macros build their text only then.
bool logLineWanted(int level);

#define PEXI_LOG(level, category, tag, text) (::logLineWanted(level) \
	? ::logLine(__FILE__, __LINE__, (text), (category), (tag), (level)) : void())
#define PEXI_LOG_DEBUG(text) PEXI_LOG(::LogLevelDebug, 0, QString(), (text))
#define PEXI_LOG_INFO(text) PEXI_LOG(::LogLevelInfo, 0, QString(), (text))
#define PEXI_LOG_WARN(text) PEXI_LOG(::LogLevelWarning, 0, QString(), (text))
#define PEXI_LOG_ERROR(text) PEXI_LOG(::LogLevelError, 0, QString(), (text))

// Settles the working folder of the whole run (the per-user data folder), makes it the current
// directory and opens the log file of the current quarter hour. Called once by main.
void startDebugLog();
// Writes every line logged so far, then closes the log file; later lines are dropped. A second
// call does nothing.
void stopDebugLog();
// The lines are written by a thread of the log's own; these wait until every line logged so far is
// in the file (and every task given to runOnLogWriter is done). The second takes no lock and gives
// up after the milliseconds given (the crash's and the forced quit's paths); it returns whether
// they were written.
void flushDebugLog();
bool waitDebugLogWritten(int ms);
// Runs the task on the log's writing thread, after what was queued before it: the other logs' file
// writes, so that a slow disk stalls none of their callers and the quit and crash paths wait for
// them too. Started on first use.
void runOnLogWriter(std::function<void()> task);
// From now on the Qt output's lines are passed to the handler in place now on the log's writing
// thread, so that a slow standard error stalls no caller; a fatal one waits for what is queued.
// Returns that handler (Qt's own unless one was installed), to be put back with qInstallMessageHandler.
QtMessageHandler handQtOutputToLogWriter();
// Deletes log files older than 7 days from groups of more than 10 files.
void pruneOldLogFiles();
// The working folder + "DebugLogs/".
QString debugLogsFolder();
// Stores the working folder and creates it (readable by the user alone) when it is missing.
void setWorkingFolder(const QString &path);

// Hook for tests: called on the log's writing thread before each batch of lines goes to the file
// (a held hook stands for a stalled disk). nullptr removes it. Not for program code.
namespace LogTesting {
using FileWriteHook = void (*)();
void overrideFileWrite(FileWriteHook hook);
// Called on a caller's thread each time a line (or a task) wakes the sleeping writer.
using WakeHook = void (*)();
void overrideWake(WakeHook hook);
} // namespace LogTesting
