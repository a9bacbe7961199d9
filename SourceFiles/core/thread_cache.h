#pragma once

#include <unistd.h>

namespace Core {

// A cache of one kind for each thread. The window's thread (the process's first) keeps a plain
// static, never destroyed: a thread_local's first use registers its destructor under the dynamic
// loader's lock, and the chat list's first rows waited there for the sign-in's load of the sound
// libraries. Other threads keep their own.
template <typename Cache>
Cache &threadCache() {
	thread_local const bool onProcessThread = (::gettid() == ::getpid());
	if (onProcessThread) {
		static auto &processThread = *new Cache();
		return processThread;
	}
	thread_local Cache otherThread;
	return otherThread;
}

} // namespace Core
