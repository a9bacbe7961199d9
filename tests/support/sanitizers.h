#pragma once

// PEXI_TEST_ASAN: this build replaces the allocator with AddressSanitizer's. GCC says so with
// __SANITIZE_ADDRESS__, clang only through __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define PEXI_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEXI_TEST_ASAN 1
#endif
#endif
