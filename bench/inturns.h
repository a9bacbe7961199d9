// Two steps timed in turns within one benchmark, for a path beside its floor. The machine's speed
// moves within seconds: two benchmarks run one after the other can differ by half without any
// change in either, while steps taken in turns see the same machine. Every other turn the second
// step goes first. A step's time is the thread's own (waits for the processor are not the code's),
// unless the step returns the seconds it measured itself (work in another process, say); the
// benchmark's time is the first step's, so it must be registered with UseManualTime().
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <type_traits>

namespace BenchTurns {

inline double threadSeconds() {
	timespec now = {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

template <typename Step>
double timedStep(Step &step) {
	if constexpr (std::is_floating_point_v<std::invoke_result_t<Step&>>) {
		return double(step());
	} else {
		const auto started = threadSeconds();
		step();
		return threadSeconds() - started;
	}
}

// Runs first() and second() once per iteration, until a step reports an error on the state; their
// mean times go to the counters name + "_us" ("panel_us", say), which bench/ratios.py reads as
// "benchmark#panel_us".
template <typename First, typename Second>
void inTurns(benchmark::State &state, First &&first, Second &&second, const std::string &firstName,
		const std::string &secondName) {
	auto firstSeconds = 0.;
	auto secondSeconds = 0.;
	long long turns = 0;
	for (auto _ : state) {
		// No step runs after one reported an error.
		auto seconds = 0.;
		auto other = 0.;
		if (turns % 2) {
			other = timedStep(second);
			seconds = state.error_occurred() ? 0. : timedStep(first);
		} else {
			seconds = timedStep(first);
			other = state.error_occurred() ? 0. : timedStep(second);
		}
		if (state.error_occurred()) {
			return;
		}
		firstSeconds += seconds;
		secondSeconds += other;
		++turns;
		state.SetIterationTime(seconds);
	}
	if (turns) {
		state.counters[firstName + "_us"] = firstSeconds / double(turns) * 1e6;
		state.counters[secondName + "_us"] = secondSeconds / double(turns) * 1e6;
	}
}

} // namespace BenchTurns
