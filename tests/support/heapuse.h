#pragma once

// The bytes the program's allocator has handed out and not had back, for tests that check what a
// piece of code keeps: the sanitizer's count where it replaces the allocator, else the C library's.

#include "sanitizers.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#if defined(PEXI_TEST_ASAN)
// The sanitizer's runtime has it; its header is not installed with the compiler.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace TestSupport {

inline std::size_t heapInUse() {
#if defined(PEXI_TEST_ASAN)
	return __sanitizer_get_current_allocated_bytes();
#else
	const auto info = mallinfo2();
	return info.uordblks + info.hblkhd;
#endif
}

// The most the heap in use grew by from the sampler's start while it ran, looked at every 200 us from
// a thread of its own: what a piece of code took at its peak, also on other threads.
class HeapPeak {
public:
	HeapPeak() : _start(heapInUse()), _peak(_start) {
		_sampler = std::thread([this] {
			while (!_stop.load()) {
				const auto now = heapInUse();
				if (now > _peak.load()) {
					_peak.store(now);
				}
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			}
		});
	}
	~HeapPeak() {
		stop();
	}
	HeapPeak(const HeapPeak &) = delete;
	HeapPeak &operator=(const HeapPeak &) = delete;

	// Ends the sampling; the peak so far stays.
	void stop() {
		if (_sampler.joinable()) {
			_stop.store(true);
			_sampler.join();
		}
	}
	qint64 grownBy() const {
		return qint64(_peak.load()) - qint64(_start);
	}

private:
	const std::size_t _start;
	std::atomic<std::size_t> _peak;
	std::atomic<bool> _stop{ false };
	std::thread _sampler;
};

// Waits up to ms for the global pool to run nothing, its threads kept: QThreadPool::waitForDone()
// ends them, and a thread that ends is out of the sanitizer's count while it hands its caches back
// (what it freed counted as held again, for seconds on a loaded machine). From the first call on,
// the pool's idle threads do not end by themselves either.
inline bool poolIdle(int ms) {
	const auto pool = QThreadPool::globalInstance();
	pool->setExpiryTimeout(-1);
	QElapsedTimer timer;
	timer.start();
	while (pool->activeThreadCount() != 0) {
		if (timer.elapsed() >= ms) {
			return false;
		}
		QThread::msleep(1);
	}
	return true;
}

} // namespace TestSupport
