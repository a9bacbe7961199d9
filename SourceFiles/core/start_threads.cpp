#include "core/start_threads.h"

#include <QDir>
#include <QFile>

#include <mutex>
#include <sched.h>
#include <unistd.h>
#include <utility>

namespace StartThreads {
namespace {

struct State {
	std::mutex mutex;
	bool active = false;
	cpu_set_t allowed;
};

State &state() {
	static State result;
	return result;
}

} // namespace

// "processor", the 39th field of the thread's stat.
int mainThreadProcessor() {
	QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(getpid()));
	if (!stat.open(QIODevice::ReadOnly)) {
		return -1;
	}
	// The fields after the command's name, which may hold spaces: state is the third field.
	const auto line = stat.readAll();
	const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
	constexpr auto kProcessor = 39 - 3;
	auto ok = false;
	const auto result = fields.value(kProcessor).toInt(&ok);
	return ok ? result : -1;
}

void begin() {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	CPU_ZERO(&s.allowed);
	s.active = (sched_getaffinity(0, sizeof(s.allowed), &s.allowed) == 0) && CPU_COUNT(&s.allowed) > 1;
}

void keepOffMainThread() {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	if (!s.active) {
		return;
	}
	const auto main = mainThreadProcessor();
	if (main < 0 || main >= CPU_SETSIZE || !CPU_ISSET(main, &s.allowed)) {
		return;
	}
	auto others = s.allowed;
	CPU_CLR(main, &others);
	sched_setaffinity(0, sizeof(others), &others);
}

void end() {
	auto &s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	if (!std::exchange(s.active, false)) {
		return;
	}
	// The start's threads and the threads they made meanwhile (they take their maker's set).
	const auto tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
	for (const auto &task : tasks) {
		auto ok = false;
		const auto tid = task.toInt(&ok);
		cpu_set_t now;
		CPU_ZERO(&now);
		if (ok && sched_getaffinity(tid, sizeof(now), &now) == 0 && !CPU_EQUAL(&now, &s.allowed)) {
			sched_setaffinity(tid, sizeof(s.allowed), &s.allowed);
		}
	}
}

} // namespace StartThreads
