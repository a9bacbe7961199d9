// Loaded into every arm64 program the tests run under qemu-user (cmake/arm64/run.in), never into
// the product, for what qemu 7.2 lacks:
// - it refuses clone(CLONE_PIDFD), which Qt's QProcess uses wherever the kernel answers
//   waitid(P_PIDFD), so every child process failed to start. Said not to be there, the pidfd wait
//   makes Qt start children with a plain fork;
// - its library prefix (-L, the arm64 root) serves open() and stat() but not statx() nor access(),
//   so Qt saw no file that only the root has (its plugins). Those two look in the root first here.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

// The programs this one starts get no copy of the preload: an arm64 one gets it from its own qemu
// run, and the host's loader would complain of it in every other program.
__attribute__((constructor)) static void forgetPreload(void) {
	unsetenv("LD_PRELOAD");
}

long syscall(long number, ...) {
	va_list list;
	va_start(list, number);
	long args[6];
	for (int i = 0; i != 6; ++i) {
		args[i] = va_arg(list, long);
	}
	va_end(list);
	if (number == SYS_waitid && args[0] == P_PIDFD) {
		errno = EINVAL;
		return -1;
	}
	static long (*next)(long, ...);
	if (!next) {
		next = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
	}
	return next(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}

// The path in the arm64 root where it has that file, else the path itself.
static const char *inRoot(const char *path, char *buffer) {
	struct stat status;
	if (!path || path[0] != '/' || snprintf(buffer, PATH_MAX, "%s%s", PEXI_ARM64_ROOT, path) >= PATH_MAX
			|| fstatat(AT_FDCWD, buffer, &status, AT_SYMLINK_NOFOLLOW) != 0) {
		return path;
	}
	return buffer;
}

int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *result) {
	static int (*next)(int, const char *, int, unsigned int, struct statx *);
	if (!next) {
		next = (int (*)(int, const char *, int, unsigned int, struct statx *))dlsym(RTLD_NEXT, "statx");
	}
	char buffer[PATH_MAX];
	return next(dirfd, inRoot(path, buffer), flags, mask, result);
}

int faccessat(int dirfd, const char *path, int mode, int flags) {
	static int (*next)(int, const char *, int, int);
	if (!next) {
		next = (int (*)(int, const char *, int, int))dlsym(RTLD_NEXT, "faccessat");
	}
	char buffer[PATH_MAX];
	return next(dirfd, inRoot(path, buffer), mode, flags);
}

int access(const char *path, int mode) {
	return faccessat(AT_FDCWD, path, mode, 0);
}
