#include "core/logs.h"

#include "core/clock_testing.h"
#include "core/platform_folders.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr auto kPruneMinFiles = 10;
constexpr qint64 kPruneAgeMs = 604800000LL; // 7 days
// Once woken the writer lets lines gather this long before it takes them: a line logged meanwhile
// wakes nothing. A wait for the lines to be written cuts it short.
constexpr auto kGather = std::chrono::milliseconds(15);
// A batch's room beyond this is given back once it is written, so that a burst's peak is not
// held for the program's life.
constexpr std::size_t kKeptRoom = 1024;

// Local wall-clock time, broken down.
struct LocalTime {
	int year = 0;
	int month = 0;
	int day = 0;
	int hour = 0;
	int minute = 0;
	int second = 0;
	int msec = 0;
};

// A line waiting for the writer: its time and thread are taken when it is logged. Or another log's
// write, run in its place.
struct QueuedLine {
	LocalTime time;
	long threadId = 0;
	QByteArray rest;
	std::function<void()> task;
};

// The lines go to the file on a thread of their own: a caller (the window's thread among them)
// only queues, and a slow disk holds the writer alone. The file, the quarter and the counter belong
// to the writer while it writes a batch, and to start and stop once it is idle.
struct LogState {
	std::mutex mutex;
	std::condition_variable queued;
	std::condition_variable idle;
	std::vector<QueuedLine> queue;
	bool writing = false;
	bool writerRunning = false;
	// Joined at the end, so that its thread's own teardown (Qt's data of the thread among it) is
	// over before the program's goes on.
	std::thread *writer = nullptr;
	// The writer sleeps on queued with nothing queued: the one line that finds it so wakes it. A
	// wake for each line had the window's thread wait in the wake for a writer starved of a
	// processor. Woken, it lets lines gather on queued for a while; the callers waiting for the
	// writes (waiters) wake it from that.
	bool writerAsleep = false;
	bool gathering = false;
	int waiters = 0;
	// The process is exiting: the writer is done and has ended, and what is logged now is written
	// in place. A writer still taking lines would touch the statics being destroyed beside it.
	bool ended = false;
	QFile file; // open while lines can be written
	bool fileLogging = true;
	bool started = false;
	int quarter = -1;
	int counter = 0;
};

// Never destroyed: worker threads and the exit hook may still log while statics go away.
LogState &logState() {
	static const auto result = new LogState();
	return *result;
}

std::atomic<ClockTesting::LocalTimeSource> gLogClock{ nullptr };
// Between startDebugLog and stopDebugLog: read without the lock, so a line the file will not take
// is not built.
std::atomic<bool> gFileLogStarted{ false };
// Lines queued and lines the writer is done with, for a wait that takes no lock (the crash path).
std::atomic<quint64> gLinesQueued{ 0 };
std::atomic<quint64> gLinesDone{ 0 };
std::atomic<LogTesting::FileWriteHook> gFileWriteHook{ nullptr };
std::atomic<LogTesting::WakeHook> gWakeHook{ nullptr };

// A caller found the writer asleep: it wakes it, after its lock is left.
void wakeWriter(LogState &state) {
	if (const auto hook = gWakeHook.load(std::memory_order_acquire)) {
		hook();
	}
	state.queued.notify_one();
}

// Read once per line, so it avoids QDateTime, which checks the time zone file on every call.
LocalTime localNow() {
	LocalTime result;
	if (const auto source = gLogClock.load(std::memory_order_relaxed)) {
		const auto now = source();
		result.year = now.date().year();
		result.month = now.date().month();
		result.day = now.date().day();
		result.hour = now.time().hour();
		result.minute = now.time().minute();
		result.second = now.time().second();
		result.msec = now.time().msec();
		return result;
	}
	timespec ts;
	::clock_gettime(CLOCK_REALTIME, &ts);
	tm local;
	::localtime_r(&ts.tv_sec, &local);
	result.year = local.tm_year + 1900;
	result.month = local.tm_mon + 1;
	result.day = local.tm_mday;
	result.hour = local.tm_hour;
	result.minute = local.tm_min;
	result.second = local.tm_sec;
	result.msec = int(ts.tv_nsec / 1000000);
	return result;
}

QDateTime toDateTime(const LocalTime &time) {
	return QDateTime(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second, time.msec));
}

long currentThreadId() {
	static thread_local const long id = long(::syscall(SYS_gettid));
	return id;
}

const char *categoryText(int category) {
	switch (category) {
	case 1: return " [FileUpload][FileDownLoad]";
	case 2: return "[FileDownLoad]";
	case 3: return "[FileUpload]";
	case 4: return "[WebBroswer]";
	case 5: return "[DB]";
	case 6: return "[SecretKey]";
	case 7: return "[DataEncrypt]";
	}
	return "";
}

const char *levelLetter(int level) {
	switch (level) {
	case LogLevelDebug: return "D";
	case LogLevelInfo: return "I";
	case LogLevelWarning: return "W";
	case LogLevelError: return "E";
	}
	return "";
}

// The part after the last "/" or "\", whichever comes later.
const char *sourceFileName(const char *file) {
	if (!file) {
		return "";
	}
	const char *result = file;
	for (auto p = file; *p; ++p) {
		if (*p == '/' || *p == '\\') {
			result = p + 1;
		}
	}
	return result;
}

// Creates the folder and its missing parents, each readable by the user alone.
bool makePrivateFolder(const QString &path) {
	const auto absolute = QDir::cleanPath(QDir(path).absolutePath());
	if (QFileInfo(absolute).isDir()) {
		return true;
	}
	const auto parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
	QString current;
	for (const auto &part : parts) {
		current += QLatin1Char('/') + part;
		const auto encoded = QFile::encodeName(current);
		if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
			return false;
		}
	}
	return QFileInfo(absolute).isDir();
}

void closeLocked(LogState &state) {
	if (state.file.isOpen()) {
		state.file.close();
	}
}

// Switches to the file of the current quarter hour. A file that cannot be opened leaves nothing open
// until the next quarter, when opening is tried again.
void rollLocked(LogState &state, const LocalTime &now) {
	const auto quarter = (now.hour * 60 + now.minute) / 15;
	if (quarter == state.quarter) {
		return;
	}
	state.quarter = quarter;
	const auto dateNumber = now.year * 10000 + now.month * 100 + now.day;
	char name[64];
	std::snprintf(name, sizeof(name), "log_%d_%d_%d_%02d_%02d.txt",
		now.year, now.month, now.day, now.hour, (quarter % 4) * 15);

	closeLocked(state);
	state.file.setFileName(cWorkingDir() + QStringLiteral("DebugLogs/") + QLatin1String(name));

	QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text;
	const auto existed = state.file.exists();
	if (existed && state.file.open(QIODevice::ReadOnly | QIODevice::Text)) {
		bool ok = false;
		const auto first = state.file.readLine().trimmed().toInt(&ok);
		if (ok && first == dateNumber) {
			mode |= QIODevice::Append;
		}
		state.file.close();
	}
	if (!state.file.open(mode)) {
		makePrivateFolder(cWorkingDir() + QStringLiteral("DebugLogs"));
		if (!state.file.open(mode)) {
			return;
		}
	}
	if (!existed) {
		state.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
	}
	if (mode & QIODevice::Append) {
		const auto dashes = QByteArray(64, '-');
		state.file.write(dashes + "\nNEW LOGGING INSTANCE STARTED!!!\n" + dashes + "\n");
	} else {
		state.file.write(QByteArray::number(dateNumber) + "\n");
	}
	state.file.flush();
}

void writeLine(LogState &state, const QueuedLine &line) {
	rollLocked(state, line.time);
	if (!state.file.isOpen()) {
		return;
	}
	++state.counter;
	char stamp[64];
	const auto length = std::snprintf(stamp, sizeof(stamp), "[%02d:%02d:%02d.%03d %02ld-%07d]",
		line.time.hour, line.time.minute, line.time.second, line.time.msec, line.threadId, state.counter);
	state.file.write(stamp, length);
	state.file.write(line.rest);
}

// Ends when the application object goes or at exit, once everything queued is written (endWriterAtExit).
void writerLoop() {
	auto &state = logState();
	std::vector<QueuedLine> batch;
	for (;;) {
		{
			std::unique_lock<std::mutex> lock(state.mutex);
			state.writing = false;
			gLinesDone.fetch_add(batch.size(), std::memory_order_release);
			batch.clear();
			if (batch.capacity() > kKeptRoom) {
				std::vector<QueuedLine>().swap(batch);
			}
			state.idle.notify_all();
			while (state.queue.empty()) {
				if (state.ended) {
					state.writerRunning = false;
					return;
				}
				state.writerAsleep = true;
				state.queued.wait(lock);
			}
			state.writerAsleep = false;
			const auto hurried = [&] { return state.waiters > 0 || state.ended; };
			if (!hurried()) {
				state.gathering = true;
				state.queued.wait_for(lock, kGather, hurried);
				state.gathering = false;
			}
			batch.swap(state.queue);
			state.writing = true;
		}
		if (const auto hook = gFileWriteHook.load(std::memory_order_acquire)) {
			hook();
		}
		for (const auto &line : batch) {
			if (line.task) {
				line.task();
			} else {
				writeLine(state, line);
			}
		}
		if (state.file.isOpen()) {
			state.file.flush();
		}
	}
}

// With the lock held: until the writer has written every queued line and is idle.
void waitWrittenLocked(std::unique_lock<std::mutex> &lock) {
	auto &state = logState();
	const auto written = [&] { return state.queue.empty() && !state.writing; };
	if (written()) {
		return;
	}
	// The writer takes what it has gathered at once, and gathers nothing while this waits.
	++state.waiters;
	if (state.gathering) {
		state.queued.notify_one();
	}
	state.idle.wait(lock, written);
	--state.waiters;
}

// When the application object goes, or else at exit: what was queued is written, then the writer
// ends and callers write in place. Its thread has ended when this returns: one that ended beside
// the destruction of Qt's statics crashed there.
void endWriterAtExit() {
	auto &state = logState();
	std::unique_lock<std::mutex> lock(state.mutex);
	if (state.ended) {
		return;
	}
	const auto onWriter = state.writer && state.writer->get_id() == std::this_thread::get_id();
	if (!onWriter) {
		waitWrittenLocked(lock);
	}
	state.ended = true;
	if (std::exchange(state.writerAsleep, false) || state.gathering) {
		state.queued.notify_one();
	}
	const auto writer = onWriter ? nullptr : std::exchange(state.writer, nullptr);
	lock.unlock();
	if (writer) {
		writer->join();
		delete writer;
	}
}

void startWriterLocked(LogState &state) {
	if (!state.writerRunning && !state.ended) {
		static std::once_flag exitHook;
		std::call_once(exitHook, [] {
			// The application's end comes before the statics' destruction, which the exit's
			// handlers run beside.
			qAddPostRoutine(endWriterAtExit);
			std::atexit(endWriterAtExit);
		});
		state.writerRunning = true;
		state.writer = new std::thread(writerLoop);
	}
}

// The tasks run in place once the writer has ended, one at a time as on the writer; a task may
// log again.
std::recursive_mutex &inPlaceTasks() {
	static const auto result = new std::recursive_mutex();
	return *result;
}

void stopDebugLogAtExit() {
	stopDebugLog();
	// The other logs' writes queued since.
	flushDebugLog();
}

} // namespace

void writeDebugLog(const char *file, int line, const QString &message, int category, const QString &tag, int level) {
	if (!gFileLogStarted.load(std::memory_order_relaxed)) {
		return;
	}
	// Everything but the time stamp is built before the lock is taken.
	QByteArray rest;
	const auto fileName = sourceFileName(file);
	const auto text = message.toUtf8();
	const auto tagText = tag.toUtf8();
	const auto categoryName = categoryText(category);
	rest.reserve(text.size() + tagText.size() + int(std::strlen(fileName)) + 64);
	rest.append(' ').append(levelLetter(level)).append(' ');
	if (!tagText.isEmpty()) {
		rest.append(" [").append(tagText).append(']');
	}
	rest.append(' ').append(categoryName).append(' ').append(text);
	rest.append(" (").append(fileName).append(" : ").append(QByteArray::number(line)).append(")\n");
	QueuedLine queued;
	queued.threadId = currentThreadId();
	queued.rest = std::move(rest);

	auto &state = logState();
	auto wake = false;
	{
		std::lock_guard<std::mutex> lock(state.mutex);
		if (!state.fileLogging || !state.started) {
			return;
		}
		// Taken under the lock, so that the lines' times follow their order in the file.
		queued.time = localNow();
		if (state.ended) {
			writeLine(state, queued);
			state.file.flush();
			return;
		}
		state.queue.push_back(std::move(queued));
		gLinesQueued.fetch_add(1, std::memory_order_relaxed);
		wake = std::exchange(state.writerAsleep, false);
	}
	if (wake) {
		wakeWriter(state);
	}
}

void runOnLogWriter(std::function<void()> task) {
	auto &state = logState();
	auto wake = false;
	{
		std::unique_lock<std::mutex> lock(state.mutex);
		if (state.ended) {
			lock.unlock();
			std::lock_guard<std::recursive_mutex> inPlace(inPlaceTasks());
			task();
			return;
		}
		startWriterLocked(state);
		QueuedLine queued;
		queued.task = std::move(task);
		state.queue.push_back(std::move(queued));
		gLinesQueued.fetch_add(1, std::memory_order_relaxed);
		wake = std::exchange(state.writerAsleep, false);
	}
	if (wake) {
		wakeWriter(state);
	}
}

void flushDebugLog() {
	auto &state = logState();
	std::unique_lock<std::mutex> lock(state.mutex);
	waitWrittenLocked(lock);
}

bool waitDebugLogWritten(int ms) {
	// No lock and no allocation: the crash path may come here from a thread that holds either.
	const auto target = gLinesQueued.load(std::memory_order_relaxed);
	for (auto waited = 0; gLinesDone.load(std::memory_order_acquire) < target; ++waited) {
		if (waited >= ms) {
			return false;
		}
		const timespec millisecond = { 0, 1000000 };
		::nanosleep(&millisecond, nullptr);
	}
	return true;
}

namespace {

bool qtOutputTakes(int level) {
	// Gone once the exit's destructors ran, while a thread may still log: Qt prints everything then.
	const auto category = QLoggingCategory::defaultCategory();
	if (!category) {
		return true;
	}
	return level >= LogLevelWarning ? category->isWarningEnabled() : category->isDebugEnabled();
}

} // namespace

bool logLineWanted(int level) {
	return gFileLogStarted.load(std::memory_order_relaxed) || qtOutputTakes(level);
}

void logLine(const char *file, int line, const QString &message, int category, const QString &tag, int level) {
	if (qtOutputTakes(level)) {
		const auto text = QString::fromUtf8(file) + QLatin1Char(':') + QString::number(line) + QLatin1Char(' ')
			+ message;
		if (level >= LogLevelWarning) {
			qWarning().noquote() << text;
		} else {
			qDebug().noquote() << text;
		}
	}
	writeDebugLog(file, line, message, category, tag, level);
}

namespace {

std::atomic<QtMessageHandler> gHandedOutput{ nullptr };

// The Qt output's lines (every log line's copy on standard error among them) are written by the
// handler that was in place, on the log's writing thread, in their order. A fatal one ends the
// program: what is queued goes first, then it, on its own thread.
void handedMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
	const auto next = gHandedOutput.load(std::memory_order_acquire);
	if (!next) {
		return;
	}
	if (type == QtFatalMsg) {
		waitDebugLogWritten(500);
		next(type, context, message);
		return;
	}
	// The context's texts are the call site's literals and the category's name, which outlive it.
	runOnLogWriter([=, file = context.file, line = context.line, function = context.function,
			category = context.category] {
		const QMessageLogContext copy(file, line, function, category);
		next(type, copy, message);
	});
}

} // namespace

QtMessageHandler handQtOutputToLogWriter() {
	// Stored before the handler is in place: a line from another thread meanwhile finds it.
	const auto previous = qInstallMessageHandler(nullptr);
	if (previous != handedMessage) {
		gHandedOutput.store(previous, std::memory_order_release);
	}
	qInstallMessageHandler(handedMessage);
	return gHandedOutput.load(std::memory_order_acquire);
}

void setWorkingFolder(const QString &path) {
	cSetWorkingDir(path);
	if (!path.isEmpty()) {
		makePrivateFolder(path);
	}
}

QString debugLogsFolder() {
	return cWorkingDir() + QStringLiteral("DebugLogs/");
}

void startDebugLog() {
	static std::once_flag exitHook;
	std::call_once(exitHook, [] { std::atexit(stopDebugLogAtExit); });

	setWorkingFolder(cExeDir());
	setWorkingFolder(psUserDataFolder());
	setWorkingFolder(QDir(cWorkingDir()).absolutePath() + QLatin1Char('/'));

	{
		auto &state = logState();
		std::unique_lock<std::mutex> lock(state.mutex);
		waitWrittenLocked(lock);
		startWriterLocked(state);
		closeLocked(state);
		state.started = true;
		gFileLogStarted = true;
		state.quarter = -1;
		rollLocked(state, localNow());
	}
	QDir::setCurrent(cWorkingDir());
}

void stopDebugLog() {
	auto &state = logState();
	std::unique_lock<std::mutex> lock(state.mutex);
	if (!state.started && !state.file.isOpen()) {
		return;
	}
	// Every line logged before the stop is written first.
	state.started = false;
	gFileLogStarted = false;
	waitWrittenLocked(lock);
	closeLocked(state);
	state.started = false;
	gFileLogStarted = false;
	state.quarter = -1;
}

void pruneOldLogFiles() {
	const QDir dir(debugLogsFolder());
	if (!dir.exists()) {
		return;
	}
	const auto files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
	QList<QFileInfo> groups[4];
	for (const auto &info : files) {
		const auto name = info.fileName();
		if (name.startsWith(QLatin1String("log_"))) {
			groups[0].push_back(info);
		} else if (name.startsWith(QLatin1String("xmpp_"))) {
			groups[1].push_back(info);
		} else if (name.endsWith(QLatin1String("_upd"))
			|| name.endsWith(QLatin1String("_upd.txt"))
			|| name.endsWith(QLatin1String("_upd.log"))) {
			groups[2].push_back(info);
		} else if (name.startsWith(QLatin1String("video_")) && name.endsWith(QLatin1String(".log"))) {
			groups[3].push_back(info);
		}
	}
	const auto now = toDateTime(localNow()).toMSecsSinceEpoch();
	for (const auto &group : groups) {
		if (group.size() <= kPruneMinFiles) {
			continue;
		}
		for (auto info : group) {
			info.refresh();
			if (!info.exists()) {
				continue;
			}
			if (now - info.lastModified().toMSecsSinceEpoch() > kPruneAgeMs) {
				QFile::remove(info.absoluteFilePath());
			}
		}
	}
}

namespace ClockTesting {

void overrideLogClock(LocalTimeSource source) {
	gLogClock.store(source, std::memory_order_relaxed);
}

} // namespace ClockTesting

namespace LogTesting {

void overrideFileWrite(FileWriteHook hook) {
	gFileWriteHook.store(hook, std::memory_order_release);
}

void overrideWake(WakeHook hook) {
	gWakeHook.store(hook, std::memory_order_release);
}

} // namespace LogTesting
