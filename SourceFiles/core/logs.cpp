#include "core/logs.h"

#include "core/clock_testing.h"
#include "core/platform_folders.h"
#include "core/settings.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTextCodec>
#include <QTextStream>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr auto kPruneMinFiles = 10;
constexpr qint64 kPruneAgeMs = 604800000LL; // 7 days

struct LogState {
	QMutex mutex;
	QFile file;
	std::unique_ptr<QTextStream> stream;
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

QDateTime localNow() {
	if (const auto source = gLogClock.load(std::memory_order_relaxed)) {
		return source();
	}
	return QDateTime::currentDateTime();
}

long currentThreadId() {
	static thread_local const long id = long(::syscall(SYS_gettid));
	return id;
}

QString categoryText(int category) {
	switch (category) {
	case 1: return QStringLiteral(" [FileUpload][FileDownLoad]");
	case 2: return QStringLiteral("[FileDownLoad]");
	case 3: return QStringLiteral("[FileUpload]");
	case 4: return QStringLiteral("[WebBroswer]");
	case 5: return QStringLiteral("[DB]");
	case 6: return QStringLiteral("[SecretKey]");
	case 7: return QStringLiteral("[DataEncrypt]");
	}
	return QString();
}

QString levelLetter(int level) {
	switch (level) {
	case LogLevelDebug: return QStringLiteral("D");
	case LogLevelInfo: return QStringLiteral("I");
	case LogLevelWarning: return QStringLiteral("W");
	case LogLevelError: return QStringLiteral("E");
	}
	return QString();
}

// The part after the last "/" or "\", whichever comes later.
QString sourceFileName(const char *file) {
	if (!file) {
		return QString();
	}
	const char *result = file;
	for (auto p = file; *p; ++p) {
		if (*p == '/' || *p == '\\') {
			result = p + 1;
		}
	}
	return QString::fromUtf8(result);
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
	state.stream.reset();
	if (state.file.isOpen()) {
		state.file.close();
	}
}

// Switches to the file of the current quarter hour. A file that cannot be opened leaves no stream
// until the next quarter, when opening is tried again.
void rollLocked(LogState &state, const QDateTime &now) {
	const auto time = now.time();
	const auto quarter = (time.hour() * 60 + time.minute()) / 15;
	if (quarter == state.quarter) {
		return;
	}
	state.quarter = quarter;
	const auto date = now.date();
	const auto dateNumber = date.year() * 10000 + date.month() * 100 + date.day();
	const auto name = QStringLiteral("log_") + QString::number(date.year())
		+ QLatin1Char('_') + QString::number(date.month())
		+ QLatin1Char('_') + QString::number(date.day())
		+ QLatin1Char('_') + QStringLiteral("%1").arg(time.hour(), 2, 10, QLatin1Char('0'))
		+ QLatin1Char('_') + QStringLiteral("%1").arg((quarter % 4) * 15, 2, 10, QLatin1Char('0'))
		+ QStringLiteral(".txt");

	closeLocked(state);
	state.file.setFileName(cWorkingDir() + QStringLiteral("DebugLogs/") + name);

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
	state.stream = std::make_unique<QTextStream>(&state.file);
	state.stream->setCodec(QTextCodec::codecForName("UTF-8"));
	if (mode & QIODevice::Append) {
		const auto dashes = QString(64, QLatin1Char('-'));
		*state.stream << dashes << "\n" << "NEW LOGGING INSTANCE STARTED!!!\n" << dashes << "\n";
	} else {
		*state.stream << dateNumber << "\n";
	}
	state.stream->flush();
}

void stopDebugLogAtExit() {
	stopDebugLog();
}

} // namespace

void writeDebugLog(const char *file, int line, const QString &message, int category, const QString &tag, int level) {
	const auto fileName = sourceFileName(file);

	auto &state = logState();
	QMutexLocker lock(&state.mutex);
	if (!state.fileLogging || !state.started) {
		return;
	}
	const auto now = localNow();
	rollLocked(state, now);
	if (!state.stream) {
		return;
	}
	++state.counter;
	const auto timestamp = QLatin1Char('[') + now.time().toString(QStringLiteral("hh:mm:ss.zzz"))
		+ QLatin1Char(' ') + QStringLiteral("%1").arg(currentThreadId(), 2, 10, QLatin1Char('0'))
		+ QLatin1Char('-') + QStringLiteral("%1").arg(state.counter, 7, 10, QLatin1Char('0'))
		+ QLatin1Char(']');
	const auto tagText = tag.isEmpty() ? QString() : (QStringLiteral(" [") + tag + QLatin1Char(']'));
	*state.stream << timestamp << ' ' << levelLetter(level) << ' ' << tagText << ' ' << categoryText(category)
		<< ' ' << message << " (" << fileName << " : " << line << ")\n";
	state.stream->flush();
}

void logLine(const char *file, int line, const QString &message, int category, const QString &tag, int level) {
	const auto text = QString::fromUtf8(file) + QLatin1Char(':') + QString::number(line) + QLatin1Char(' ') + message;
	if (level >= LogLevelWarning) {
		qWarning().noquote() << text;
	} else {
		qDebug().noquote() << text;
	}
	writeDebugLog(file, line, message, category, tag, level);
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
		QMutexLocker lock(&state.mutex);
		closeLocked(state);
		state.started = true;
		state.quarter = -1;
		rollLocked(state, localNow());
	}
	QDir::setCurrent(cWorkingDir());
}

void stopDebugLog() {
	auto &state = logState();
	QMutexLocker lock(&state.mutex);
	if (!state.started && !state.stream) {
		return;
	}
	closeLocked(state);
	state.started = false;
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
	const auto now = localNow().toMSecsSinceEpoch();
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
