// A library whose load holds the loader for two seconds, as a load of many libraries does: its
// constructor runs under the loader's lock. It marks the moment it starts in a file named by the
// environment, so that the test knows the lock is held.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

__attribute__((constructor)) void holdTheLoader() {
	if (const auto mark = std::getenv("PEXI_SLOW_LOAD_MARK")) {
		if (const auto file = std::fopen(mark, "w")) {
			std::fclose(file);
		}
	}
	std::this_thread::sleep_for(std::chrono::seconds(2));
}

} // namespace
