// The group list filter per keystroke: 5 000 groups with pinyin names, the keys of one typed word
// one prefix at a time, beside a plain case-insensitive substring scan of the same names (the floor).
#include "boxes/simplelistbox.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kGroups = 5000;

const QVector<SimpleFoldListBox::GroupKey> &groups() {
	static const auto result = [] {
		static const char *syllables[] = { "zhang", "wang", "li", "zhao", "chen", "liu", "yang", "huang", "zhou", "wu",
			"xu", "sun", "ma", "zhu", "hu", "guo", "he", "lin", "luo", "gao" };
		QVector<SimpleFoldListBox::GroupKey> list;
		list.reserve(kGroups);
		for (auto i = 0; i != kGroups; ++i) {
			QString pinyin;
			QString name;
			for (auto s = 0; s != 3; ++s) {
				pinyin += QLatin1String(syllables[(i * 7 + s * 13 + i / 20) % 20]);
				name += QChar(0x4e00 + (i * 31 + s * 17) % 2000);
			}
			name += QStringLiteral(" Team %1").arg(i);
			list.append({ QStringLiteral("g%1").arg(i), name, pinyin });
		}
		return list;
	}();
	return result;
}

const QStringList kKeystrokes{ "z", "zh", "zha", "zhan", "zhang", "zhangw", "zhangwa" };

// What the box does per keystroke: the filter it keeps (names prepared when the box filters
// first, the last finds narrowed while the key grows) handed the same groups and the next key.
void BM_GroupFilter(benchmark::State &state) {
	const auto &list = groups();
	SimpleFoldListBox::GroupFilter filter;
	filter.setGroups(list);
	for (auto _ : state) {
		for (const auto &key : kKeystrokes) {
			filter.setGroups(list);
			benchmark::DoNotOptimize(filter.filter(key));
		}
	}
	state.SetItemsProcessed(state.iterations() * kKeystrokes.size());
}
BENCHMARK(BM_GroupFilter)->Unit(benchmark::kMillisecond);

// Every keystroke from nothing: names lower-cased again and every group looked at (the first
// keystroke of a box, and what each keystroke cost before the filter was kept).
void BM_GroupFilterOneShot(benchmark::State &state) {
	const auto &list = groups();
	for (auto _ : state) {
		for (const auto &key : kKeystrokes) {
			benchmark::DoNotOptimize(SimpleFoldListBox::filterGroups(list, key));
		}
	}
	state.SetItemsProcessed(state.iterations() * kKeystrokes.size());
}
BENCHMARK(BM_GroupFilterOneShot)->Unit(benchmark::kMillisecond);

void BM_GroupSubstringFloor(benchmark::State &state) {
	const auto &list = groups();
	for (auto _ : state) {
		for (const auto &key : kKeystrokes) {
			QStringList found;
			for (const auto &group : list) {
				if (group.name.contains(key, Qt::CaseInsensitive) || group.pinyin.contains(key, Qt::CaseInsensitive)) {
					found.append(group.id);
				}
			}
			benchmark::DoNotOptimize(found);
		}
	}
	state.SetItemsProcessed(state.iterations() * kKeystrokes.size());
}
BENCHMARK(BM_GroupSubstringFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	QCoreApplication app(argc, argv);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	return 0;
}
