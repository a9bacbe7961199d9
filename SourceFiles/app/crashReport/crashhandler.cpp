#include "app/crashReport/crashhandler.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace CrashDump {

void onSignal(int signal, siginfo_t *info, void *context);

namespace {

constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP };
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

Handler *gHandler = nullptr;
struct sigaction gPrevious[kSignalCount] = {};
// The thread that handles the crash; 0 while none does.
std::atomic<long> gOwner{ 0 };

// The crashing thread's walk of its own stack reads whatever the frames point to: after a jump
// through a stale pointer the program counter itself, where nothing may be mapped. A fault in the
// walk comes back here, and the dump goes on with the frames found so far.
constexpr int kFramesMax = 64;
void *gFrames[kFramesMax] = {};
sigjmp_buf gWalkCut;
volatile sig_atomic_t gWalking = 0;

long currentThread() {
	return long(::syscall(SYS_gettid));
}

const char *hexText(unsigned long long value, char *buffer) {
	static const char digits[] = "0123456789abcdef";
	char reversed[24];
	auto count = 0;
	do {
		reversed[count++] = digits[value & 0xF];
		value >>= 4;
	} while (value);
	auto position = 0;
	buffer[position++] = '0';
	buffer[position++] = 'x';
	while (count) {
		buffer[position++] = reversed[--count];
	}
	buffer[position] = 0;
	return buffer;
}

// A name no earlier dump has: 32 random hexadecimal digits.
void uniqueId(char *id) {
	unsigned char bytes[16] = {};
	if (::syscall(SYS_getrandom, bytes, sizeof(bytes), 0x0001 /* GRND_NONBLOCK */) != long(sizeof(bytes))) {
		timespec now = {};
		::clock_gettime(CLOCK_REALTIME, &now);
		unsigned long long mix = (unsigned long long)now.tv_nsec * 6364136223846793005ULL
			^ (unsigned long long)now.tv_sec ^ ((unsigned long long)currentThread() << 32);
		for (auto &byte : bytes) {
			mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
			byte = (unsigned char)(mix >> 56);
		}
	}
	static const char digits[] = "0123456789abcdef";
	for (size_t i = 0; i < sizeof(bytes); ++i) {
		id[2 * i] = digits[bytes[i] >> 4];
		id[2 * i + 1] = digits[bytes[i] & 0xF];
	}
	id[32] = 0;
}

// The program counter and stack pointer at the fault, and on arm64 the link register: after a
// call to where nothing is mapped it names the caller, which the walk cannot reach.
void programCounters(const void *context, unsigned long long *pc, unsigned long long *sp,
		unsigned long long *lr) {
	*pc = *sp = *lr = 0;
	if (!context) {
		return;
	}
	const auto uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
	*pc = (unsigned long long)uc->uc_mcontext.gregs[REG_RIP];
	*sp = (unsigned long long)uc->uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
	*pc = (unsigned long long)uc->uc_mcontext.pc;
	*sp = (unsigned long long)uc->uc_mcontext.sp;
	*lr = (unsigned long long)uc->uc_mcontext.regs[30];
#else
	(void)uc;
#endif
}

// The frames of this thread's stack, as many as the walk found before it ended or faulted; cut
// tells which.
int walkStack(bool *cut) {
	for (auto &frame : gFrames) {
		frame = nullptr;
	}
	*cut = false;
	sigset_t faults, previous;
	sigemptyset(&faults);
	sigaddset(&faults, SIGSEGV);
	sigaddset(&faults, SIGBUS);
	// A fault in the handler of a fault is otherwise blocked, and the kernel then ends the process.
	if (sigsetjmp(gWalkCut, 1) == 0) {
		gWalking = 1;
		pthread_sigmask(SIG_UNBLOCK, &faults, &previous);
		const auto count = ::backtrace(gFrames, kFramesMax);
		gWalking = 0;
		pthread_sigmask(SIG_SETMASK, &previous, nullptr);
		return count;
	}
	// Back from a fault in the walk, with the mask as it was at the sigsetjmp.
	gWalking = 0;
	*cut = true;
	auto count = 0;
	while (count < kFramesMax && gFrames[count]) {
		++count;
	}
	return count;
}

bool writeLine(int fd, const char *name, const char *value) {
	return writeAll(fd, name, textLength(name)) && writeAll(fd, value, textLength(value))
		&& writeAll(fd, "\n", 1);
}

bool copyFile(int fd, const char *path) {
	const auto input = ::open(path, O_RDONLY | O_CLOEXEC);
	if (input < 0) {
		return false;
	}
	char buffer[4096];
	auto ok = true;
	for (;;) {
		const auto got = ::read(input, buffer, sizeof(buffer));
		if (got < 0 && errno == EINTR) {
			continue;
		}
		if (got <= 0) {
			ok = (got == 0);
			break;
		}
		if (!writeAll(fd, buffer, size_t(got))) {
			ok = false;
			break;
		}
	}
	::close(input);
	return ok;
}

void restorePrevious(int signal) {
	for (size_t i = 0; i < kSignalCount; ++i) {
		if (kSignals[i] == signal) {
			::sigaction(signal, &gPrevious[i], nullptr);
		}
	}
}

} // namespace

size_t textLength(const char *text) {
	size_t result = 0;
	while (text[result]) {
		++result;
	}
	return result;
}

bool appendText(char *buffer, size_t size, const char *text) {
	auto used = textLength(buffer);
	while (*text) {
		if (used + 1 >= size) {
			return false;
		}
		buffer[used++] = *text++;
	}
	buffer[used] = 0;
	return true;
}

const char *decimalText(unsigned long long value, char *buffer, int minDigits) {
	char reversed[24];
	auto count = 0;
	do {
		reversed[count++] = char('0' + value % 10);
		value /= 10;
	} while (value);
	while (count < minDigits && count < 22) {
		reversed[count++] = '0';
	}
	auto position = 0;
	while (count) {
		buffer[position++] = reversed[--count];
	}
	buffer[position] = 0;
	return buffer;
}

bool writeAll(int fd, const char *data, size_t size) {
	while (size > 0) {
		const auto written = ::write(fd, data, size);
		if (written < 0 && errno == EINTR) {
			continue;
		}
		if (written <= 0) {
			return false;
		}
		data += written;
		size -= size_t(written);
	}
	return true;
}

bool makeFolders(const char *folder) {
	char path[kMaxPath];
	path[0] = 0;
	if (!*folder || !appendText(path, sizeof(path), folder)) {
		return false;
	}
	for (auto i = size_t(1); path[i]; ++i) {
		if (path[i] == '/') {
			path[i] = 0;
			::mkdir(path, 0700);
			path[i] = '/';
		}
	}
	struct stat info = {};
	return ::mkdir(path, 0700) == 0 || (::stat(path, &info) == 0 && S_ISDIR(info.st_mode));
}

Descriptor::Descriptor(const char *folder) {
	if (!appendText(_directory, sizeof(_directory), folder)) {
		_directory[0] = 0;
	}
}

Handler::Handler(const Descriptor &descriptor, FilterCallback filter, DumpCallback callback, void *context)
: _descriptor(descriptor)
, _filter(filter)
, _callback(callback)
, _context(context) {
	// The first call loads the unwinder, which allocates: do it now, not on the signal.
	void *frames[2];
	::backtrace(frames, 2);

	// A stack overflow leaves no stack to handle it on.
	static const size_t stackSize = std::max<size_t>(65536, size_t(SIGSTKSZ) * 4);
	static char *alternateStack = new char[stackSize];
	stack_t stack = {};
	stack.ss_sp = alternateStack;
	stack.ss_size = stackSize;
	::sigaltstack(&stack, nullptr);

	gHandler = this;
	struct sigaction action = {};
	action.sa_sigaction = onSignal;
	action.sa_flags = SA_SIGINFO | SA_ONSTACK;
	sigemptyset(&action.sa_mask);
	for (size_t i = 0; i < kSignalCount; ++i) {
		::sigaction(kSignals[i], &action, &gPrevious[i]);
	}
}

Handler::~Handler() {
	for (size_t i = 0; i < kSignalCount; ++i) {
		::sigaction(kSignals[i], &gPrevious[i], nullptr);
	}
	if (gHandler == this) {
		gHandler = nullptr;
	}
}

// What the dump holds is where and how the program died, never its memory: a stack or register
// may hold the access token or a message text at that moment.
bool Handler::writeDump(int signal, const siginfo_t *info, const void *context) {
	char id[33];
	uniqueId(id);
	auto &path = _descriptor._path;
	path[0] = 0;
	if (!appendText(path, sizeof(path), _descriptor._directory) || !appendText(path, sizeof(path), "/")
		|| !appendText(path, sizeof(path), id) || !appendText(path, sizeof(path), ".dmp")) {
		return false;
	}
	const auto fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	if (fd < 0) {
		return false;
	}
	char number[32];
	unsigned long long pc = 0, sp = 0, lr = 0;
	programCounters(context, &pc, &sp, &lr);
	timespec now = {};
	::clock_gettime(CLOCK_REALTIME, &now);

	const auto code = info ? info->si_code : 0;
	char codeText[32] = "-";
	decimalText((unsigned long long)(code < 0 ? -(long long)code : code), codeText + (code < 0 ? 1 : 0));

	auto ok = writeLine(fd, "signal: ", decimalText((unsigned)signal, number))
		&& writeLine(fd, "code: ", codeText)
		&& writeLine(fd, "address: ", hexText(info ? (unsigned long long)info->si_addr : 0, number))
		&& writeLine(fd, "pid: ", decimalText((unsigned long long)::getpid(), number))
		&& writeLine(fd, "tid: ", decimalText((unsigned long long)currentThread(), number))
		&& writeLine(fd, "time: ", decimalText((unsigned long long)now.tv_sec, number))
		&& writeLine(fd, "pc: ", hexText(pc, number))
		&& writeLine(fd, "sp: ", hexText(sp, number))
#if defined(__aarch64__)
		&& writeLine(fd, "lr: ", hexText(lr, number))
#endif
		&& writeLine(fd, "backtrace:", "");
	if (ok) {
		auto cut = false;
		const auto count = walkStack(&cut);
		::backtrace_symbols_fd(gFrames, count, fd);
		ok = (!cut || writeLine(fd, "backtrace cut: a frame could not be read", ""))
			&& writeLine(fd, "maps:", "") && copyFile(fd, "/proc/self/maps");
	}
	return (::close(fd) == 0) && ok;
}

void onSignal(int signal, siginfo_t *info, void *context) {
	const auto self = currentThread();
	long owner = 0;
	if (gOwner.compare_exchange_strong(owner, self)) {
		const auto handler = gHandler;
		if (handler && (!handler->_filter || handler->_filter(handler->_context))) {
			const auto succeeded = handler->writeDump(signal, info, context);
			if (handler->_callback) {
				handler->_callback(handler->_descriptor, handler->_context, succeeded);
			}
		}
	} else if (owner != self) {
		// Another thread writes the dump and then ends the process.
		for (;;) {
			::pause();
		}
	} else if (gWalking) {
		siglongjmp(gWalkCut, 1);
	}
	// Done, or a crash inside the handler itself: either way the signal goes on, never back here.
	restorePrevious(signal);
	// A fault raised by the processor happens again on return and now reaches that handler; a
	// signal sent (abort, kill) or a breakpoint, which the processor steps over, is sent again.
	if (!info || info->si_code <= 0 || signal == SIGTRAP) {
		::raise(signal);
	}
}

} // namespace CrashDump
