// Entities of a text dense with links, as any contact may send one: 100 KB and 1 MB of links,
// e-mail addresses, mentions and code, found as an incoming message's text is prepared. The cost
// per character must not grow with the length.
#include "medianturns.h"

#include "gui/text/text_entity.h"
#include "gui/text/text_options.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

// About one entity in ten characters: "w123.com" and its kin, a few other kinds between.
QString linkDense(int kilobytes) {
	QString result;
	const auto units = kilobytes * 1000;
	result.reserve(units + 64);
	for (auto i = 0; result.size() < units; ++i) {
		const auto n = QString::number(i % 10000);
		switch (i % 16) {
		case 3: result += "http://h" + n + ".example/x?q=" + n; break;
		case 7: result += "u" + n + "@mail.org"; break;
		case 9: result += "@name" + n; break;
		case 11: result += "`w" + n + ".com`"; break;
		case 13: result += "/cmd" + n; break;
		default: result += 'w' + n + ".com"; break;
		}
		result += (i % 50 == 49) ? QChar('\n') : QChar(' ');
	}
	result.truncate(units);
	return result;
}

int entitiesIn(const QString &text, int32 flags) {
	auto copy = text;
	return int(findTextEntities(copy, flags, false).size());
}

// Every kind at once, beside the options a message text is shown with.
constexpr int32 kAllKinds = TextOptMentions | TextOptHashtags | TextOptBotCommands | TextOptMarkup;

void entitiesOf(benchmark::State &state, int32 flags) {
	const auto text = linkDense(int(state.range(0)));
	auto found = 0;
	for (auto _ : state) {
		found = entitiesIn(text, flags);
		benchmark::DoNotOptimize(found);
	}
	state.counters["entities"] = found;
	state.counters["ns_per_unit"] = benchmark::Counter(double(text.size()) * 1e-9,
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LinkDenseEntities(benchmark::State &state) {
	entitiesOf(state, _historyTextOptions.flags);
}

void BM_LinkDenseAllKinds(benchmark::State &state) {
	entitiesOf(state, kAllKinds);
}

// 1 MB beside 100 KB in turns (medianturns.h).
void BM_LinkDenseInTurns(benchmark::State &state) {
	const auto small = linkDense(100);
	const auto large = linkDense(1000);
	BenchTurns::medianRatioInTurns(state, [&] {
		benchmark::DoNotOptimize(entitiesIn(large, _historyTextOptions.flags));
	}, [&] {
		benchmark::DoNotOptimize(entitiesIn(small, _historyTextOptions.flags));
	});
}

BENCHMARK(BM_LinkDenseEntities)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkDenseAllKinds)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkDenseInTurns)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	// The pages of a few megabytes freed at the end of one run go back to the system and fault in
	// again in the next: that is the allocator's cost, not the finder's.
	mallopt(M_MMAP_THRESHOLD, 64 << 20);
	mallopt(M_TRIM_THRESHOLD, 256 << 20);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
