#include "crashReport/pexichatcrash.h"

#include "core/logs.h"
#include "core/settings.h"
#include "storage/localfs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace PexiChatCrash {
namespace {

constexpr int kMaxPath = 4096;
constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
// Data folders moved aside after repeated crashes that are kept; older ones are removed.
constexpr int kKeptAside = 3;
const auto kAsidePrefix = QStringLiteral("zdata-crashed-");

std::atomic<int> gCounterKeepSeconds{ 120 };
bool gInstalled = false;
char gCounterPath[kMaxPath] = {};
char gDumpsPath[kMaxPath] = {};
struct sigaction gPrevious[sizeof(kSignals) / sizeof(kSignals[0])] = {};
volatile sig_atomic_t gHandling = 0;
// Set when Qt ends the process on purpose (no display, no platform plugin): the abort that follows
// is not a crash of the running program and is not counted.
volatile sig_atomic_t gDeliberateEnd = 0;
QtMessageHandler gPreviousMessageHandler = nullptr;

QString counterPath() {
	return cWorkingDir() + QStringLiteral("zdata/crashCount.log");
}

// Async-signal-safe helpers: no allocation, no locks, only system calls.
size_t safeLength(const char *text) {
	size_t result = 0;
	while (text[result]) {
		++result;
	}
	return result;
}

void safeWrite(int fd, const char *text) {
	auto left = safeLength(text);
	while (left > 0) {
		const auto written = ::write(fd, text, left);
		if (written <= 0) {
			return;
		}
		text += written;
		left -= size_t(written);
	}
}

// Decimal text of value into buffer (at least 24 bytes).
const char *safeNumber(long long value, char *buffer) {
	char digits[24];
	auto count = 0;
	const auto negative = value < 0;
	auto rest = negative ? -(unsigned long long)value : (unsigned long long)value;
	do {
		digits[count++] = char('0' + rest % 10);
		rest /= 10;
	} while (rest && count < 22);
	auto position = 0;
	if (negative) {
		buffer[position++] = '-';
	}
	while (count) {
		buffer[position++] = digits[--count];
	}
	buffer[position] = 0;
	return buffer;
}

void raiseCounter() {
	auto value = 0;
	const auto input = ::open(gCounterPath, O_RDONLY | O_CLOEXEC);
	if (input >= 0) {
		char text[16] = {};
		const auto got = ::read(input, text, sizeof(text) - 1);
		::close(input);
		for (auto i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
			value = value * 10 + (text[i] - '0');
		}
	}
	const auto output = ::open(gCounterPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (output >= 0) {
		char number[24];
		safeWrite(output, safeNumber(value + 1, number));
		::close(output);
	}
}

void writeDump(int signal) {
	::mkdir(gDumpsPath, 0700);
	char path[kMaxPath + 64];
	char number[24];
	path[0] = 0;
	std::strncat(path, gDumpsPath, kMaxPath);
	std::strncat(path, "/", 2);
	std::strncat(path, safeNumber(::getpid(), number), 23);
	std::strncat(path, "-", 2);
	std::strncat(path, safeNumber((long long)::time(nullptr), number), 23);
	std::strncat(path, ".txt", 5);
	const auto fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) {
		return;
	}
	safeWrite(fd, "signal: ");
	safeWrite(fd, safeNumber(signal, number));
	safeWrite(fd, "\npid: ");
	safeWrite(fd, safeNumber(::getpid(), number));
	safeWrite(fd, "\ntime: ");
	safeWrite(fd, safeNumber((long long)::time(nullptr), number));
	safeWrite(fd, "\nbacktrace:\n");
	void *frames[64];
	const auto count = ::backtrace(frames, 64);
	::backtrace_symbols_fd(frames, count, fd);
	::close(fd);
}

void crashHandler(int signal, siginfo_t *info, void *context) {
	if (!gHandling) {
		gHandling = 1;
		if (!gDeliberateEnd) {
			raiseCounter();
		}
		writeDump(signal);
	}
	// Hand the signal to whoever had it before (the default action ends the process with it).
	for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
		if (kSignals[i] == signal) {
			::sigaction(signal, &gPrevious[i], nullptr);
		}
	}
	// A fault raised by the processor happens again on return and now reaches that handler.
	if (!info || info->si_code <= 0) {
		::raise(signal);
	}
}

void noteFatalMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
	if (type == QtFatalMsg) {
		gDeliberateEnd = 1;
	}
	if (gPreviousMessageHandler) {
		gPreviousMessageHandler(type, context, message);
	}
}

// Older folders moved aside go first; the newest few stay for the user to recover from.
void pruneMovedAside() {
	const QDir working(cWorkingDir());
	auto names = working.entryList({ kAsidePrefix + QStringLiteral("*") },
		QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
	while (names.size() > kKeptAside) {
		psDeleteDirectory(working.filePath(names.takeFirst()));
	}
}

// Renames "zdata" to a dated folder beside it, so every database in it stays as it was. The new
// path, or an empty text when it could not be moved.
QString moveDataAside() {
	const auto working = cWorkingDir();
	const auto stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
	auto target = working + kAsidePrefix + stamp;
	for (auto i = 2; QFileInfo::exists(target); ++i) {
		target = working + kAsidePrefix + stamp + QLatin1Char('-') + QString::number(i);
	}
	if (!QDir().rename(working + QStringLiteral("zdata"), target)) {
		return QString();
	}
	pruneMovedAside();
	return target;
}

bool copyPath(const QString &path, char *to) {
	const auto bytes = QFile::encodeName(path);
	if (bytes.size() >= kMaxPath) {
		return false;
	}
	std::memcpy(to, bytes.constData(), size_t(bytes.size()) + 1);
	return true;
}

} // namespace

int crashCounter() {
	QFile file(counterPath());
	if (!file.open(QIODevice::ReadOnly)) {
		return 0;
	}
	bool ok = false;
	const auto value = QString::fromLatin1(file.read(16)).trimmed().toInt(&ok);
	return ok ? value : 0;
}

void checkCrashCounter() {
	const auto count = crashCounter();
	if (count > 3) {
		const auto moved = moveDataAside();
		if (moved.isEmpty()) {
			PEXI_LOG_ERROR(QStringLiteral("App Error: crashed %1 times in a row, could not move zdata aside").arg(count));
		} else {
			PEXI_LOG_WARN(QStringLiteral("App Warning: crashed %1 times in a row, zdata moved aside to %2").arg(count).arg(moved));
		}
	} else if (count >= 1) {
		const auto path = counterPath();
		const auto seconds = gCounterKeepSeconds.load();
		std::thread([path, seconds] {
			std::this_thread::sleep_for(std::chrono::seconds(seconds));
			QFile::remove(path);
		}).detach();
	}
}

void installCrashHandler() {
	if (gInstalled) {
		return;
	}
	gInstalled = true;
	Local::makePrivateFolder(cWorkingDir() + QStringLiteral("zdata/"));
	if (!copyPath(counterPath(), gCounterPath)
		|| !copyPath(cWorkingDir() + QStringLiteral("zdata/dumps"), gDumpsPath)) {
		return;
	}
	// The first call loads the unwinder, which may allocate: do it now, not in the handler.
	void *frames[2];
	::backtrace(frames, 2);

	static char *alternateStack = new char[SIGSTKSZ * 4];
	stack_t stack = {};
	stack.ss_sp = alternateStack;
	stack.ss_size = SIGSTKSZ * 4;
	::sigaltstack(&stack, nullptr);

	struct sigaction action = {};
	action.sa_sigaction = crashHandler;
	action.sa_flags = SA_SIGINFO | SA_ONSTACK;
	sigemptyset(&action.sa_mask);
	for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
		::sigaction(kSignals[i], &action, &gPrevious[i]);
	}
	gPreviousMessageHandler = qInstallMessageHandler(noteFatalMessages);
}

void checkAndReportDumpFiles() {
	PEXI_LOG_INFO(QStringLiteral("check report dump file"));
	psDeleteDirectory(cWorkingDir() + QStringLiteral("zdata/dumps"));
	PEXI_LOG_INFO(QStringLiteral("not report dump file"));
}

void setCounterKeepSeconds(int seconds) {
	gCounterKeepSeconds = seconds;
}

} // namespace PexiChatCrash
