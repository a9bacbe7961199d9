#pragma once

// The bytes the program's allocator has handed out and not had back, for tests that check what a
// piece of code keeps: the sanitizer's count where it replaces the allocator, else the C library's.

#include "sanitizers.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <cstddef>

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
