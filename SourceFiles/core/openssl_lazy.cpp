#include "core/openssl_lazy.h"

#include "core/lazy_library.h"

#include <dlfcn.h>
#include <string.h>

#include <atomic>

namespace OpenSsl {
namespace {

constexpr auto kLibrary = "libcrypto.so.3";

std::atomic<void *> gLibrary{ nullptr };

void *library() {
	// The local scope: its names do not become the process's (Qt's TLS opens the same library).
	static void *const handle = [] {
		const auto result = LazyLibrary::load(kLibrary);
		gLibrary.store(result, std::memory_order_release);
		return result;
	}();
	return handle;
}

} // namespace

void *symbol(const char *name) {
	return LazyLibrary::symbol(library(), kLibrary, name);
}

void *symbolIfLoaded(const char *name) {
	auto handle = gLibrary.load(std::memory_order_acquire);
	if (!handle) {
		handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
		if (!handle) {
			return nullptr;
		}
		void *expected = nullptr;
		if (!gLibrary.compare_exchange_strong(expected, handle)) {
			dlclose(handle);
			handle = expected;
		}
	}
	return dlsym(handle, name);
}

void cleanse(void *data, std::size_t size) {
	explicit_bzero(data, size);
}

void threadStop() {
	if (const auto stop = reinterpret_cast<void (*)()>(symbolIfLoaded("OPENSSL_thread_stop"))) {
		stop();
	}
}

} // namespace OpenSsl
