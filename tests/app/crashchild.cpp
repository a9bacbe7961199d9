// Starts the crash reporter for the working folder given, as the client's start does, and ends as
// asked: "abort", "segv", "trap", "jump" (a call to an address where nothing is mapped, as through
// a stale pointer), "thread" (a fault on a second thread), "threads" (two threads fault at once) or
// "fatal" (a fatal message of Qt). With "start" after the kind it checks the crash
// counter first, as every start of the client does. PEXI_CRASH_USER and PEXI_CRASH_SERVER are the
// record's user and server, when set.
#include "app/crashReport/pexichatcrash.h"

#include "core/settings.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A page that may not be touched: a real fault, not one the sanitizers catch first.
void touchForbiddenPage() {
	const auto page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	*static_cast<volatile int *>(page) = 1;
}

// The program counter itself goes where nothing can be read: the unwinder meets no code there.
// (clang's check of the callee's type would read before the address and fault at the call.)
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
void jumpNowhere() {
	using Function = void (*)();
	volatile std::uintptr_t address = 0x670;
	reinterpret_cast<Function>(address)();
}

void breakpoint() {
#if defined(__x86_64__) || defined(__i386__)
	__asm__ volatile("int3");
#elif defined(__aarch64__)
	__asm__ volatile("brk #0");
#else
	::raise(SIGTRAP);
#endif
}

} // namespace

int main(int argc, char *argv[]) {
	QCoreApplication app(argc, argv);
	if (argc < 3) {
		return 2;
	}
	cSetWorkingDir(QString::fromLocal8Bit(argv[1]));
	if (argc > 3 && !std::strcmp(argv[3], "start")) {
		PexiChatCrash::checkCrashCount();
	}
	PexiChatCrash::installHandler();
	PexiChatCrash::setLastUsername(qEnvironmentVariable("PEXI_CRASH_USER"));
	PexiChatCrash::setServerHost(qEnvironmentVariable("PEXI_CRASH_SERVER"));

	const auto kind = QByteArray(argv[2]);
	if (kind == "abort") {
		std::abort();
	} else if (kind == "fatal") {
		qFatal("no display for this test");
	} else if (kind == "trap") {
		breakpoint();
	} else if (kind == "jump") {
		jumpNowhere();
	} else if (kind == "thread") {
		std::thread(touchForbiddenPage).join();
	} else if (kind == "threads") {
		std::atomic<int> ready{ 0 };
		const auto crash = [&] {
			++ready;
			while (ready < 2) {
			}
			touchForbiddenPage();
		};
		std::thread first(crash), second(crash);
		first.join();
		second.join();
	} else {
		touchForbiddenPage();
	}
	return 0;
}
