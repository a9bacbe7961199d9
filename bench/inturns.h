// Two steps timed in turns within one benchmark, for a path beside its floor. The machine's speed
// moves within seconds: two benchmarks run one after the other can differ by half without any
// change in either, while steps taken in turns see the same machine. Every other turn the second
// step goes first. Times are the thread's own (waits for the processor are not the code's); the
// benchmark's time is the first step's, so it must be registered with UseManualTime().
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

namespace BenchTurns {

inline double threadSeconds() {
	timespec now = {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs first() and second() once per iteration; their mean times go to the counters
// name + "_us" ("panel_us", say), which bench/ratios.py reads as "benchmark#panel_us".
template <typename First, typename Second>
void inTurns(benchmark::State &state, First &&first, Second &&second, const std::string &firstName,
		const std::string &secondName) {
	const auto timed = [](auto &&step) {
		const auto started = threadSeconds();
		step();
		return threadSeconds() - started;
	};
	auto firstSeconds = 0.;
	auto secondSeconds = 0.;
	long long turns = 0;
	for (auto _ : state) {
		auto seconds = 0.;
		if (turns % 2) {
			secondSeconds += timed(second);
			seconds = timed(first);
		} else {
			seconds = timed(first);
			secondSeconds += timed(second);
		}
		firstSeconds += seconds;
		++turns;
		state.SetIterationTime(seconds);
	}
	if (turns) {
		state.counters[firstName + "_us"] = firstSeconds / double(turns) * 1e6;
		state.counters[secondName + "_us"] = secondSeconds / double(turns) * 1e6;
	}
}

} // namespace BenchTurns
