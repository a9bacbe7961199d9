/*
 * Opens shared libraries at run time and looks up their symbols; either failure ends the process
 * through fail(), so callers never get null.
 */
#include "core/lazy_library.h"

#include "core/logs.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace LazyLibrary {
namespace {

// There is nothing sensible to go on with.
[[noreturn]] void fail(const char *library) {
	// Read first: dlerror() clears the error it returns.
	const auto reason = dlerror();
	const auto text = QStringLiteral("%1 could not be loaded: %2")
		.arg(QLatin1String(library), QString::fromLocal8Bit(reason ? reason : "unknown reason"));
	std::fprintf(stderr, "pexichat: %s\n", text.toLocal8Bit().constData());
	std::fflush(stderr);
	writeDebugLog(__FILE__, __LINE__, text, 0, QString(), LogLevelError);
	std::abort();
}

} // namespace

void *load(const char *library) {
	// RTLD_NOW resolves every symbol here, so a missing one stops the load rather than a later
	// call.
	const auto result = dlopen(library, RTLD_NOW | RTLD_LOCAL);
	if (!result) {
		fail(library);
	}
	return result;
}

void *symbol(void *handle, const char *library, const char *name) {
	const auto result = dlsym(handle, name);
	if (!result) {
		fail(library);
	}
	return result;
}

} // namespace LazyLibrary
