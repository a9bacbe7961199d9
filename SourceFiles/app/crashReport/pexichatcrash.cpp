#include "app/crashReport/pexichatcrash.h"

#include "core/logs.h"
#include "core/settings.h"
#include "core/version.h"
#include "app/crashReport/crashhandler.h"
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
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace PexiChatCrash {
namespace {

using CrashDump::appendText;
using CrashDump::decimalText;
using CrashDump::kMaxPath;
using CrashDump::textLength;
using CrashDump::writeAll;

// Data folders moved aside after repeated crashes that are kept; older ones are removed.
constexpr int kKeptAside = 3;
const auto kAsidePrefix = QStringLiteral("zdata-crashed-");
// A record field longer than this many UTF-16 units is cut (no user or host name is).
constexpr int kMaxFieldUnits = 200;
constexpr size_t kFieldBytes = 1024;

// One field of the record line, rendered ahead as its length (UTF-16 units, at least two digits)
// and its UTF-8 text. Two buffers: the GUI thread renders into the one not shown, then shows it,
// so a crash at any moment reads a whole field.
struct RecordField {
	char text[2][kFieldBytes] = {};
	std::atomic<int> shown{ 0 };
	bool set = false;

	void render(QString value) {
		if (value.size() > kMaxFieldUnits) {
			value.truncate(value.at(kMaxFieldUnits - 1).isHighSurrogate() ? kMaxFieldUnits - 1 : kMaxFieldUnits);
		}
		const auto bytes = QString::number(value.size()).rightJustified(2, QLatin1Char('0')).toLatin1()
			+ value.toUtf8();
		const auto next = 1 - shown.load();
		std::memcpy(text[next], bytes.constData(), size_t(bytes.size()) + 1);
		shown.store(next);
		set = true;
	}
	const char *current() const {
		return text[shown.load()];
	}
};

std::atomic<int> gCounterKeepSeconds{ 120 };
CrashDump::Handler *pHandler = nullptr;
char gCounterPath[kMaxPath] = {};
char gDumpsPath[kMaxPath] = {};
char gRecordPath[kMaxPath] = {};
size_t gDumpsPathBytes = 0;
int gDumpsPathUnits = 0;
RecordField gUser;
RecordField gVersion;
RecordField gServer;
RecordField gPlatform;
// Seconds east of UTC, for the local time of the record.
std::atomic<long> gUtcOffset{ 0 };
// Only the first dump of a run is recorded and counted.
std::atomic<bool> gRecorded{ false };
// Set when Qt ends the process on purpose (no display, no platform plugin): the abort that follows
// is not a crash of the running program and is not counted.
volatile sig_atomic_t gDeliberateEnd = 0;
QtMessageHandler gPreviousMessageHandler = nullptr;

QString counterPath() {
	return cWorkingDir() + QStringLiteral("zdata/crashCount.log");
}

QString dumpsPath() {
	return cWorkingDir() + QStringLiteral("zdata/dumps");
}

void say(const char *text) {
	writeAll(STDOUT_FILENO, text, textLength(text));
}

void refreshUtcOffset() {
	gUtcOffset = QDateTime::currentDateTime().offsetFromUtc();
}

// "yyyy-MM-dd hh:mm:ss zzz" of the local time now, without the C library's locked time zone code.
void localTimeText(char *out) {
	timespec now = {};
	::clock_gettime(CLOCK_REALTIME, &now);
	const auto seconds = (long long)now.tv_sec + gUtcOffset.load();
	auto days = seconds / 86400;
	auto rest = seconds % 86400;
	if (rest < 0) {
		rest += 86400;
		--days;
	}
	// Civil date of a day count since 1970-01-01.
	days += 719468;
	const auto era = (days >= 0 ? days : days - 146096) / 146097;
	const auto dayOfEra = days - era * 146097;
	const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
	const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
	const auto monthIndex = (5 * dayOfYear + 2) / 153;
	const auto day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
	const auto month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
	const auto year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

	char number[32];
	out[0] = 0;
	const auto add = [&](long long value, int digits, const char *after) {
		appendText(out, 32, decimalText((unsigned long long)(value < 0 ? 0 : value), number, digits));
		appendText(out, 32, after);
	};
	add(year, 4, "-");
	add(month, 2, "-");
	add(day, 2, " ");
	add(rest / 3600, 2, ":");
	add(rest % 3600 / 60, 2, ":");
	add(rest % 60, 2, " ");
	add(now.tv_nsec / 1000000, 3, "");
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
	if (size_t(bytes.size()) >= kMaxPath) {
		return false;
	}
	std::memcpy(to, bytes.constData(), size_t(bytes.size()) + 1);
	return true;
}

// Decimal digits and nothing else; anything else counts as 0.
long long counterValue(const char *text, size_t size) {
	if (!size || size > 18) {
		return 0;
	}
	long long value = 0;
	for (size_t i = 0; i < size; ++i) {
		if (text[i] < '0' || text[i] > '9') {
			return 0;
		}
		value = value * 10 + (text[i] - '0');
	}
	return value;
}

} // namespace

int crashCounter() {
	QFile file(counterPath());
	if (!file.open(QIODevice::ReadOnly)) {
		return 0;
	}
	const auto text = file.read(32);
	const auto value = counterValue(text.constData(), size_t(text.size()));
	return value > INT_MAX ? INT_MAX : int(value);
}

void checkCrashCount() {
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

void installHandler() {
	if (pHandler) {
		return;
	}
	const auto dumps = dumpsPath();
	if (!copyPath(counterPath(), gCounterPath) || !copyPath(dumps, gDumpsPath)
		|| !copyPath(dumps + QStringLiteral("/crash.log"), gRecordPath)) {
		return;
	}
	gDumpsPathBytes = textLength(gDumpsPath);
	gDumpsPathUnits = dumps.size();
	if (!gUser.set) {
		gUser.render(QStringLiteral("notlogin"));
	}
	if (!gServer.set) {
		gServer.render(QStringLiteral("notdiscover"));
	}
	gVersion.render(QString::fromLatin1(AppVersionStr));
	gPlatform.render(cUpdatePlatform());
	refreshUtcOffset();

	pHandler = new CrashDump::Handler(CrashDump::Descriptor(gDumpsPath), beforeCrash, ShowDumpResults, nullptr);
	gPreviousMessageHandler = qInstallMessageHandler(noteFatalMessages);
}

bool beforeCrash(void *) {
	say("PexiChatCrashReporter beforeCrash :\n");
	// The log's last lines are still queued for its writer: let them reach the file, within a bound
	// (the writer may be the thread that crashed).
	waitDebugLogWritten(200);
	CrashDump::makeFolders(gDumpsPath);
	return true;
}

bool ShowDumpResults(const CrashDump::Descriptor &descriptor, void *, bool succeeded) {
	say("PexiChatCrashReporter ShowDumpResults :\n");
	auto expected = false;
	if (!gRecorded.compare_exchange_strong(expected, true)) {
		return succeeded;
	}
	// The dump's name after the folder is ASCII: one byte per UTF-16 unit.
	const auto path = descriptor.path();
	const auto pathBytes = textLength(path);
	const auto pathUnits = gDumpsPathUnits + (pathBytes > gDumpsPathBytes ? pathBytes - gDumpsPathBytes : 0);

	char line[4 * kFieldBytes + kMaxPath + 128];
	char time[32];
	char number[32];
	localTimeText(time);
	line[0] = 0;
	appendText(line, sizeof(line), gUser.current());
	appendText(line, sizeof(line), decimalText(textLength(time), number, 2));
	appendText(line, sizeof(line), time);
	appendText(line, sizeof(line), gVersion.current());
	appendText(line, sizeof(line), gServer.current());
	appendText(line, sizeof(line), gPlatform.current());
	appendText(line, sizeof(line), decimalText(pathUnits, number, 2));
	appendText(line, sizeof(line), path);
	appendText(line, sizeof(line), "\n");

	const auto fd = ::open(gRecordPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
	if (fd >= 0) {
		writeAll(fd, line, textLength(line));
		::close(fd);
	}
	if (!gDeliberateEnd) {
		increaseCrashCount();
	}
	return succeeded;
}

void increaseCrashCount() {
	const auto fd = ::open(gCounterPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (fd < 0) {
		return;
	}
	char text[32];
	const auto got = ::read(fd, text, sizeof(text));
	const auto value = counterValue(text, got > 0 ? size_t(got) : 0);
	char number[32];
	if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
		decimalText((unsigned long long)value + 1, number);
		writeAll(fd, number, textLength(number));
	}
	::close(fd);
}

void setLastUsername(const QString &name) {
	if (!name.isEmpty()) {
		gUser.render(name);
	}
	refreshUtcOffset();
}

void setServerHost(const QString &host) {
	if (!host.isEmpty()) {
		gServer.render(host);
	}
	refreshUtcOffset();
}

void checkAndReportDumpFiles() {
	const auto tag = QStringLiteral("crash");
	PEXI_LOG(::LogLevelInfo, 0, tag, QStringLiteral("check report dump file"));
	removeDumpFiles();
	PEXI_LOG(::LogLevelInfo, 0, tag, QStringLiteral("not report dump file"));
}

void removeDumpFiles() {
	psDeleteDirectory(dumpsPath());
}

void setCounterKeepSeconds(int seconds) {
	gCounterKeepSeconds = seconds;
}

} // namespace PexiChatCrash
