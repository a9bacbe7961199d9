#include "langloader.h"

#include <QHash>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Every language-file name, each followed by a near miss.
std::vector<QByteArray> lookupNames() {
	std::vector<QByteArray> result;
	for (int key = 0; key != LangKeyCount; ++key) {
		QByteArray name = langKeyNameOf(LangKey(key));
		if (name.endsWith("__tagged")) {
			name.chop(8);
		} else if (name.contains("__")) {
			continue;
		}
		result.push_back(name);
		result.push_back(name + "_");
	}
	return result;
}

void keyByName(benchmark::State &state) {
	const auto names = lookupNames();
	for (auto _ : state) {
		for (const QByteArray &name : names) {
			benchmark::DoNotOptimize(LangFileLoader::langKeyOf(name));
		}
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(keyByName);

// The same lookups in a hash built once, for comparison.
void keyByNameInHash(benchmark::State &state) {
	const auto names = lookupNames();
	QHash<QByteArray, LangKey> hash;
	for (const QByteArray &name : names) {
		const LangKey key = LangFileLoader::langKeyOf(name);
		if (key != LangKeyCount) {
			hash.insert(name, key);
		}
	}
	for (auto _ : state) {
		for (const QByteArray &name : names) {
			benchmark::DoNotOptimize(hash.value(name, LangKeyCount));
		}
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(keyByNameInHash);

// A text with a counted and a plain tag, against the same text formatted with arguments.
void twoTagAccessor(benchmark::State &state) {
	int n = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(lng_settings_images_cached(lt_count, ++n % 10, lt_size, QStringLiteral("1.5 MB")));
	}
}
BENCHMARK(twoTagAccessor);

void twoArgumentFormat(benchmark::State &state) {
	int n = 0;
	const QString text = QStringLiteral("%1 images, %2");
	for (auto _ : state) {
		benchmark::DoNotOptimize(text.arg(++n % 10).arg(QStringLiteral("1.5 MB")));
	}
}
BENCHMARK(twoArgumentFormat);

} // namespace

BENCHMARK_MAIN();
