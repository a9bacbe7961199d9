// Cost of filling the style tables at start, and of interning a colour that already exists.

#include "style/style.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

// The whole initialiser for 150 %: writes every scaled value and record, then the colour, font
// and copy steps. At a real start every colour and font record is new (first run); filling
// again finds them all in the caches.
void BM_FillStylesFirstRun(benchmark::State &state) {
	for (auto _ : state) {
		state.PauseTiming();
		style::internal::destroySharedData();
		state.ResumeTiming();
		style::internal::fillStyles(3, false);
	}
}
BENCHMARK(BM_FillStylesFirstRun)->Unit(benchmark::kMicrosecond);

void BM_FillStylesAgain(benchmark::State &state) {
	style::internal::fillStyles(3, false);
	for (auto _ : state) {
		style::internal::fillStyles(3, false);
	}
}
BENCHMARK(BM_FillStylesAgain)->Unit(benchmark::kMicrosecond);

void BM_ColorIntern(benchmark::State &state) {
	style::color c;
	unsigned char v = 0;
	for (auto _ : state) {
		c.init(v, 100, 200, 255);
		benchmark::DoNotOptimize(c.v());
		v = (v + 1) & 0x3F;
	}
}
BENCHMARK(BM_ColorIntern);

} // namespace

int main(int argc, char **argv) {
	QGuiApplication app(argc, argv);
	style::registerFonts();
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	style::stopManager();
	return 0;
}
