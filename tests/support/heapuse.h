#pragma once

// The bytes the program's allocator has handed out and not had back, for tests that check what a
// piece of code keeps: the sanitizer's count where it replaces the allocator, else the C library's.

#include "sanitizers.h"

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

} // namespace TestSupport
