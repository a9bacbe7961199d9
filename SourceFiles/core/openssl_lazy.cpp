#include "core/openssl_lazy.h"

#include "core/logs.h"

#include <dlfcn.h>
#include <string.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace OpenSsl {
namespace {

constexpr auto kLibrary = "libcrypto.so.3";

std::atomic<void *> gLibrary{ nullptr };

// It is installed with the client: there is nothing sensible to go on with without it.
[[noreturn]] void fail() {
	const auto reason = dlerror();
	const auto text = QStringLiteral("%1 could not be loaded: %2")
		.arg(QLatin1String(kLibrary), QString::fromLocal8Bit(reason ? reason : "unknown reason"));
	std::fprintf(stderr, "pexichat: %s\n", text.toLocal8Bit().constData());
	std::fflush(stderr);
	writeDebugLog(__FILE__, __LINE__, text, 0, QString(), LogLevelError);
	std::abort();
}

void *library() {
	// The local scope: its names do not become the process's (Qt's TLS opens the same library).
	static void *const handle = [] {
		const auto result = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
		if (!result) {
			fail();
		}
		gLibrary.store(result, std::memory_order_release);
		return result;
	}();
	return handle;
}

} // namespace

void *symbol(const char *name) {
	const auto result = dlsym(library(), name);
	if (!result) {
		fail();
	}
	return result;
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
