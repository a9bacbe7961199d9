// Two steps timed in turns on the thread's own clock (../inturns.h), the first on a text ten or a
// hundred times the second's: the counters are the medians of the turns' times ("large_us",
// "small_us") and of their ratios ("ratio"), as a turn now and then meets a busy machine.
#pragma once

#include "../inturns.h"

#include <algorithm>
#include <vector>

namespace BenchTurns {

template <typename Large, typename Small>
void medianRatioInTurns(benchmark::State &state, Large &&large, Small &&small) {
	std::vector<double> ratios, larges, smalls;
	for (auto _ : state) {
		const auto started = threadSeconds();
		large();
		const auto between = threadSeconds();
		small();
		const auto ended = threadSeconds();
		larges.push_back(between - started);
		smalls.push_back(ended - between);
		ratios.push_back(larges.back() / std::max(smalls.back(), 1e-9));
		state.SetIterationTime(larges.back());
	}
	const auto median = [](std::vector<double> values) {
		std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
		return values[values.size() / 2];
	};
	state.counters["large_us"] = median(larges) * 1e6;
	state.counters["small_us"] = median(smalls) * 1e6;
	state.counters["ratio"] = median(ratios);
}

} // namespace BenchTurns
