#pragma once

// Counts what takes the dynamic loader's lock, which another thread's load of a library holds while
// it lasts: threads started and thread-exit destructors registered in the process. Included by one
// source file of a test program, which then starts and registers through these.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace LoaderLock {

inline std::atomic<int> threadStarts{ 0 };
inline std::atomic<int> threadExitRegistrations{ 0 };

} // namespace LoaderLock

// Under the address sanitizer its own start is called on: it registers the thread, whose stack the
// leak check then reads.
extern "C" int __interceptor_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)
	__attribute__((weak));

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*run)(void *), void *argument) {
	using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
	static const auto real = __interceptor_pthread_create ? &__interceptor_pthread_create
		: reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
	++LoaderLock::threadStarts;
	return real(thread, attributes, run, argument);
}

extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void *), void *object, void *owner) {
	using Register = int (*)(void (*)(void *), void *, void *);
	static const auto real = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
	++LoaderLock::threadExitRegistrations;
	return real(destructor, object, owner);
}
