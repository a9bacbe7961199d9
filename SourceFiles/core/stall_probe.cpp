/*
 * Times the gaps between turns of an event loop: a 2 ms timer stamps `_lastNs` at each turn, and
 * whatever a gap has beyond the interval is the stall. The loop's thread reports finished stalls
 * itself, while two optional threads, a watchdog and a sampler, read the atomic stamp to see a
 * stall that is still going on. The sampler also signals the stuck thread, whose handler leaves
 * its backtrace in a process-wide buffer. Callbacks and limits are stored before the thread that
 * uses them starts, and both threads are joined before the probe goes.
 */
#include "core/stall_probe.h"

#include "core/logs.h"

#include <QFile>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <map>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One sampled thread at a time: the handler writes its backtrace here.
constexpr int kFramesMax = 24;
void *gFrames[kFramesMax];
// -1 until the handler has written its frames. Its release store pairs with the acquire load in
// `sample()`, so a count that is seen there comes with the frames behind it.
std::atomic<int> gFrameCount { -1 };

// `SIGRTMIN` is a run-time value in glibc, so this cannot be a constant.
int sampleSignal() {
	return SIGRTMIN + 5;
}

void takeBacktrace(int) {
	// The handler may cut in between a failed call and the code that reads its `errno`.
	const auto saved = errno;
	gFrameCount.store(backtrace(gFrames, kFramesMax), std::memory_order_release);
	errno = saved;
}

// Gives the symbol with its module, else the module with the offset from its load base, which
// stays the same across runs, else the bare address. It allocates, so it runs on the sampler's
// thread and not in the handler.
QString frameText(void *address) {
	Dl_info info;
	if (!dladdr(address, &info) || !info.dli_fname) {
		return QString::asprintf("%p", address);
	}
	const auto module = QString::fromLocal8Bit(info.dli_fname).section('/', -1);
	if (info.dli_sname) {
		auto status = 0;
		char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
		const auto name = QString::fromLocal8Bit(status == 0 && demangled ? demangled : info.dli_sname);
		// The demangled buffer comes from `malloc` and is null on failure, which `free` accepts;
		// `name` already holds a copy.
		std::free(demangled);
		return name.left(120) + QStringLiteral(" (%1)").arg(module);
	}
	return module + QString::asprintf("+0x%llx",
		(unsigned long long)(reinterpret_cast<char *>(address) - reinterpret_cast<char *>(info.dli_fbase)));
}

} // namespace

StallProbe::StallProbe(QObject *parent) : QObject(parent) {
	_timer.setTimerType(Qt::PreciseTimer);
	_timer.setInterval(kIntervalMs);
	connect(&_timer, &QTimer::timeout, this, [this] { turned(); });
	// Without a first stamp, the first turn would be measured from the clock's zero.
	restart();
	_timer.start();
}

StallProbe::~StallProbe() {
	stopWatchdog();
	if (_sampler.joinable()) {
		// The sampler tests this once a round, so the join may also wait for a backtrace in
		// progress.
		_sampleStop = true;
		_sampler.join();
	}
	if (_schedstat >= 0) {
		::close(_schedstat);
	}
}

qint64 StallProbe::nowNs() {
	return std::chrono::duration_cast<std::chrono::nanoseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

void StallProbe::reportStalls(int thresholdMs, std::function<void(qint64 ms)> report) {
	// Shared with `reportStallsWithThreadTimes()`: the later call sets the threshold for both
	// reports.
	_thresholdMs = thresholdMs;
	_report = std::move(report);
}

void StallProbe::reportStallsWithThreadTimes(int thresholdMs,
		std::function<void(qint64 ms, qint64 ranUs, qint64 waitedUs)> report) {
	_thresholdMs = thresholdMs;
	_reportTimes = std::move(report);
}

bool StallProbe::readThreadTimes(qint64 *ranNs, qint64 *waitedNs) {
	if (_schedstat < 0) {
		// `thread-self` is resolved on opening, so the first call must come from the loop's
		// thread; later reads at offset 0 get fresh figures from the same descriptor.
		_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
	}
	char text[128];
	const auto size = _schedstat >= 0 ? ::pread(_schedstat, text, sizeof(text) - 1, 0) : -1;
	if (size <= 0) {
		return false;
	}
	text[size] = 0;
	long long ran = 0, waited = 0;
	if (std::sscanf(text, "%lld %lld", &ran, &waited) != 2) {
		return false;
	}
	*ranNs = ran;
	*waitedNs = waited;
	return true;
}

void StallProbe::watchStalls(int firstMs, std::function<void(qint64 soFarMs)> ongoing) {
	// The old thread must be gone before the fields it reads are changed.
	stopWatchdog();
	if (!ongoing || firstMs <= 0) {
		return;
	}
	_watchFirstMs = firstMs;
	_ongoing = std::move(ongoing);
	_watchStop = false;
	_watchdog = std::thread([this] { watch(); });
}

void StallProbe::sampleStalls(int fromMs, int thresholdMs,
		std::function<void(qint64 ms, const QString &samples)> report) {
	// Only the first call with a function takes effect.
	if (_sampler.joinable() || !report) {
		return;
	}
	// The first backtrace loads the unwinder: not in the handler.
	void *warm[2];
	backtrace(warm, 2);
	struct sigaction action = {};
	action.sa_handler = takeBacktrace;
	action.sa_flags = SA_RESTART;
	sigemptyset(&action.sa_mask);
	sigaction(sampleSignal(), &action, nullptr);
	_sampleFromMs = fromMs;
	_sampleThresholdMs = thresholdMs;
	// The kernel's id names the directory in /proc, while `pthread_kill` needs the pthread handle;
	// both are taken here, on the loop's thread.
	_loopTid = long(::syscall(SYS_gettid));
	_sampleReport = std::move(report);
	const auto loop = pthread_self();
	_sampler = std::thread([this, loop] {
		_loopThread = loop;
		sample();
	});
}

void StallProbe::sample() {
	const auto task = QStringLiteral("/proc/self/task/%1/").arg(_loopTid);
	std::map<QString, int> counts;
	auto stallFrom = qint64(-1);
	auto samples = 0;
	// Clears the counts even for a stall too short to report, so that its samples do not mix with
	// the next one's.
	const auto flush = [&](qint64 stallNs) {
		if (samples && stallNs >= qint64(_sampleThresholdMs) * 1000000) {
			std::multimap<int, QString, std::greater<int>> sorted;
			for (const auto &[key, count] : counts) {
				sorted.emplace(count, key);
			}
			QString text;
			for (const auto &[count, key] : sorted) {
				text += QStringLiteral("\n  %1 x %2").arg(count).arg(key);
			}
			_sampleReport(stallNs / 1000000, text);
		}
		counts.clear();
		samples = 0;
	};
	const auto read = [&](const QString &name) {
		QFile file(task + name);
		return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
	};
	while (!_sampleStop.load()) {
		std::this_thread::sleep_for(std::chrono::microseconds(2000));
		const auto last = _lastNs.load(std::memory_order_relaxed);
		// The stamp moved, so the sampled stall is over: from 100 ms to 152 ms makes 50 ms.
		if (stallFrom >= 0 && last != stallFrom) {
			flush(last - stallFrom - qint64(kIntervalMs) * 1000000);
			stallFrom = -1;
		}
		const auto waited = nowNs() - last - qint64(kIntervalMs) * 1000000;
		if (waited < qint64(_sampleFromMs) * 1000000) {
			continue;
		}
		stallFrom = last;
		// The state: R running or runnable, S asleep (a lock, a timer, a poll), D the disk.
		const auto stat = read(QStringLiteral("stat"));
		// The thread's name stands in parentheses and may itself hold spaces or a `)`, hence the
		// last one: `42 (a) b) S 1` gives S.
		const auto close = stat.lastIndexOf(')');
		const auto state = close > 0 ? QString::fromLatin1(stat.mid(close + 2, 1)) : QStringLiteral("?");
		QStringList kernel;
		for (const auto &line : read(QStringLiteral("stack")).split('\n')) {
			const auto name = line.mid(line.indexOf(' ') + 1);
			if (!name.isEmpty() && kernel.size() < 4) {
				kernel.append(QString::fromLatin1(name.left(name.indexOf('+'))));
			}
		}
		QStringList own;
		// Reset before the signal, so that the wait below ends on a count stored after this point.
		gFrameCount.store(-1, std::memory_order_release);
		if (pthread_kill(_loopThread, sampleSignal()) == 0) {
			// A thread in the disk's uninterruptible wait takes the signal once the call returns:
			// its stack then still tells who called.
			for (auto i = 0; i != 2000 && gFrameCount.load(std::memory_order_acquire) < 0; ++i) {
				std::this_thread::sleep_for(std::chrono::microseconds(100));
			}
			// Still -1 when no backtrace came within about 200 ms; the sample then counts without
			// own frames.
			const auto count = gFrameCount.load(std::memory_order_acquire);
			// The handler's own frames first.
			for (auto i = 2; i < count && own.size() < 14; ++i) {
				own.append(frameText(gFrames[i]));
			}
		}
		++samples;
		++counts[state + QStringLiteral(" | kernel: ") + kernel.join(QStringLiteral(" < "))
			+ QStringLiteral(" | ") + own.join(QStringLiteral(" < "))];
	}
}

void StallProbe::stopWatchdog() {
	if (!_watchdog.joinable()) {
		return;
	}
	{
		std::lock_guard<std::mutex> lock(_watchLock);
		// Set under the lock, or the watchdog could miss the wake-up between testing the flag and
		// going to sleep.
		_watchStop = true;
	}
	_watchWake.notify_all();
	_watchdog.join();
	_ongoing = nullptr;
}

void StallProbe::watch() {
	const auto firstNs = qint64(_watchFirstMs) * 1000000;
	// Looks a tenth of the first wait apart: a stall is told at most that late.
	const auto step = std::chrono::nanoseconds(qMax(firstNs / 10, qint64(1000000)));
	auto stallFrom = qint64(-1); // the turn the stall told of last followed
	auto nextNs = firstNs;
	std::unique_lock<std::mutex> lock(_watchLock);
	while (!_watchWake.wait_for(lock, step, [this] { return _watchStop; })) {
		const auto last = _lastNs.load(std::memory_order_relaxed);
		const auto waited = nowNs() - last - qint64(kIntervalMs) * 1000000;
		if (last != stallFrom) {
			// The loop turned since: a stall now is a new one.
			stallFrom = last;
			nextNs = firstNs;
		}
		if (waited < nextNs) {
			continue;
		}
		// Runs with `_watchLock` held: `stopWatchdog()` waits for it to return, so the callback
		// must not call `watchStalls()` itself.
		_ongoing(waited / 1000000);
		// With a first wait of 1000 ms the reports fall near 1, 2, 4, 8, 16 and then 26 s, where
		// the cap of 10 s replaces doubling.
		nextNs = qMin(waited * 2, waited + firstNs * kWatchEveryMax);
	}
}

void StallProbe::restart() {
	// The watchdog and the sampler take the new stamp for a turn of the loop.
	_lastNs.store(nowNs(), std::memory_order_relaxed);
	_longestNs = 0;
	_turns = 0;
}

qint64 StallProbe::longestUs() const {
	// A loop stalled right now has not turned yet: its wait so far counts too.
	const auto current = nowNs() - _lastNs.load(std::memory_order_relaxed) - qint64(kIntervalMs) * 1000000;
	// `current` is negative just after a turn, but `_longestNs` starts at 0, so the result never
	// is.
	return qMax(_longestNs, current) / 1000;
}

void StallProbe::turned() {
	const auto now = nowNs();
	const auto stall = now - _lastNs.load(std::memory_order_relaxed) - qint64(kIntervalMs) * 1000000;
	// Stamped before the callbacks run, so the time they take counts towards the next gap.
	_lastNs.store(now, std::memory_order_relaxed);
	++_turns;
	if (stall > _longestNs) {
		_longestNs = stall;
	}
	if (_report && stall >= qint64(_thresholdMs) * 1000000) {
		_report(stall / 1000000);
	}
	qint64 ranNs = 0, waitedNs = 0;
	if (_reportTimes && readThreadTimes(&ranNs, &waitedNs)) {
		// The counters are running totals, so a stall needs the reading of the turn before;
		// `_ranNs` is 0 until there is one.
		if (stall >= qint64(_thresholdMs) * 1000000 && _ranNs) {
			_reportTimes(stall / 1000000, (ranNs - _ranNs) / 1000, (waitedNs - _waitedNs) / 1000);
		}
		_ranNs = ranNs;
		_waitedNs = waitedNs;
	}
}

void startStallLogFromEnvironment(QObject *parent) {
	auto ok = false;
	const auto threshold = qEnvironmentVariableIntValue("PEXI_STALL_LOG_MS", &ok);
	if (!ok || threshold <= 0) {
		return;
	}
	const auto probe = new StallProbe(parent);
	probe->reportStallsWithThreadTimes(threshold, [](qint64 ms, qint64 ranUs, qint64 waitedUs) {
		PEXI_LOG_WARN(QStringLiteral("Stall: the window did not turn for %1 ms (its thread ran %2 ms, waited for a processor %3 ms)")
			.arg(ms).arg(ranUs / 1000.0, 0, 'f', 1).arg(waitedUs / 1000.0, 0, 'f', 1));
	});
	if (qEnvironmentVariableIntValue("PEXI_STALL_STACKS") == 1) {
		// Sampling starts at half the threshold but not below 10 ms: 100 gives 50, 15 gives 10.
		probe->sampleStalls(qMax(threshold / 2, 10), threshold, [](qint64 ms, const QString &samples) {
			PEXI_LOG_WARN(QStringLiteral("Stall of %1 ms, its thread sampled every 2 ms:%2").arg(ms).arg(samples));
		});
	}
	probe->watchStalls(qMax(threshold, int(StallProbe::kWatchFirstMs)), [](qint64 ms) {
		PEXI_LOG_WARN(QStringLiteral("Stall: the window has not turned for %1 ms and still does not").arg(ms));
	});
}
