#include "core/openssl_lazy.h"

#include "core/lazy_library.h"

#include <dlfcn.h>
#include <string.h>

#include <atomic>

namespace OpenSsl {
namespace {

constexpr auto kLibrary = "libcrypto.so.3";

std::atomic<void *> gLibrary{ nullptr };

// The functions openssl_lazy.h forwards.
constexpr const char *kFunctions[] = {
#include "openssl_functions.inc"
};
constexpr auto kFunctionCount = sizeof(kFunctions) / sizeof(kFunctions[0]);
void *gAddresses[kFunctionCount] = {};

void *library() {
	// The local scope: its names do not become the process's (Qt's TLS opens the same library).
	// Every forwarded function is looked up with the load: a lookup takes the loader's lock, which
	// another thread's load of a library holds while it lasts, and a first call may come while the
	// caller holds a lock the window's thread waits for (the databases' sealing of a value).
	static void *const handle = [] {
		const auto result = LazyLibrary::load(kLibrary);
		for (std::size_t i = 0; i != kFunctionCount; ++i) {
			gAddresses[i] = LazyLibrary::symbol(result, kLibrary, kFunctions[i]);
		}
		gLibrary.store(result, std::memory_order_release);
		return result;
	}();
	return handle;
}

} // namespace

void *symbol(const char *name) {
	const auto handle = library();
	// Once per call site: a walk of the names costs less than the loader's lookup it spares.
	for (std::size_t i = 0; i != kFunctionCount; ++i) {
		if (!strcmp(kFunctions[i], name)) {
			return gAddresses[i];
		}
	}
	return LazyLibrary::symbol(handle, kLibrary, name);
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
