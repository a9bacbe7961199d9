#pragma once

// The crash-dump layer under the crash reporter: fatal signals write a small dump file into a
// folder and call back, then the process still dies with its own signal. Everything that runs on
// the signal is async-signal-safe: no allocation, no locks, no Qt, system calls only.

#include <csignal>
#include <cstddef>

namespace CrashDump {

constexpr size_t kMaxPath = 4096;

// Where dumps go; after a dump, the full path of that dump file.
class Descriptor {
public:
	// folder in the file system's encoding; an empty descriptor when it does not fit.
	explicit Descriptor(const char *folder);

	const char *directory() const { return _directory; }
	// The dump written last, empty before the first one.
	const char *path() const { return _path; }

private:
	friend class Handler;

	char _directory[kMaxPath] = {};
	char _path[kMaxPath + 64] = {};
};

// Decides whether a dump is written; runs on the crashing thread.
using FilterCallback = bool (*)(void *context);
// After the dump: succeeded is false when the dump file could not be written whole.
using DumpCallback = bool (*)(const Descriptor &descriptor, void *context, bool succeeded);

// One per process, kept for the whole run: handles SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
// SIGTRAP on an alternate stack of the installing thread. Only the first crashing thread writes a
// dump; others wait for the process to end. The signal then goes on to the handler installed before
// (the default one ends the process with it).
class Handler {
public:
	Handler(const Descriptor &descriptor, FilterCallback filter, DumpCallback callback, void *context);
	~Handler();
	Handler(const Handler &) = delete;
	Handler &operator=(const Handler &) = delete;

	const Descriptor &descriptor() const { return _descriptor; }

private:
	friend void onSignal(int signal, siginfo_t *info, void *context);
	bool writeDump(int signal, const siginfo_t *info, const void *context);

	Descriptor _descriptor;
	FilterCallback _filter = nullptr;
	DumpCallback _callback = nullptr;
	void *_context = nullptr;
};

// Async-signal-safe text helpers shared with the reporter.
size_t textLength(const char *text);
// Appends text to buffer (of size bytes, kept NUL-terminated); false when it did not fit.
bool appendText(char *buffer, size_t size, const char *text);
// Decimal digits of value, zero-filled to at least minDigits; buffer of at least 24 bytes.
const char *decimalText(unsigned long long value, char *buffer, int minDigits = 1);
bool writeAll(int fd, const char *data, size_t size);
// Creates folder and every missing folder above it (mode 0700).
bool makeFolders(const char *folder);

} // namespace CrashDump
