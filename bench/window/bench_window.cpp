// What the program keeps in memory in its window as a user meets it, and how long its window lets
// an X event wait meanwhile: the Release program under an Xvfb with a window manager, signed in to
// the test chat server through the loopback token service, each case measured from outside by
// windowcase.py in processes of its own. The rows stand beside bench_memory's, which measures the
// client without its window from its own start. Goals as there: 100 000 texts into a closed chat
// hold at most 50 MiB above the signed-in start, 10 000 into the open chat at most 128 MiB in all,
// a chat at sign-in at most 10 KiB; the window's longest answer to an X event 50 ms.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <benchmark/benchmark.h>

namespace {

constexpr int kCaseMs = 3600 * 1000;

// One case of windowcase.py, its figures or an error.
QJsonObject windowCase(const QString &what) {
	QProcess child;
	child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	child.start(QStringLiteral("python3"), { QStringLiteral(PEXI_WINDOW_CASE), QStringLiteral("--program"),
		QStringLiteral(PEXI_CLIENT), QStringLiteral("--answers"), QStringLiteral(PEXI_X_ANSWERS), what });
	if (!child.waitForFinished(kCaseMs)) {
		child.kill();
		child.waitForFinished();
		return { { "error", "the case did not end" } };
	}
	for (const auto &line : child.readAllStandardOutput().split('\n')) {
		if (line.startsWith("window-case ")) {
			return QJsonDocument::fromJson(line.mid(12)).object();
		}
	}
	return { { "error", "the case printed no figures" } };
}

bool skipped(benchmark::State &state, const QJsonObject &figures) {
	if (!figures.contains(QStringLiteral("error"))) {
		return false;
	}
	state.SkipWithError(figures.value(QStringLiteral("error")).toString().toStdString().c_str());
	return true;
}

double rss(const QJsonObject &figures, const char *when, const char *what = "VmRSS") {
	return figures.value(QLatin1String(when)).toObject().value(QLatin1String(what)).toDouble();
}

void BM_WindowReceived(benchmark::State &state) {
	const auto open = state.range(0) != 0;
	const auto count = int(state.range(1));
	for (auto _ : state) {
		const auto figures = windowCase(QStringLiteral("%1:%2").arg(open ? "open" : "closed").arg(count));
		if (skipped(state, figures)) {
			return;
		}
		state.SetIterationTime(figures.value(QStringLiteral("seconds")).toDouble());
		state.counters["start_mib"] = rss(figures, "start");
		state.counters["after_mib"] = rss(figures, "after");
		state.counters["after_anon_mib"] = rss(figures, "after", "RssAnon");
		state.counters["peak_mib"] = rss(figures, "after", "VmHWM");
		state.counters["growth_mib"] = figures.value(QStringLiteral("growth_mib")).toDouble();
		state.counters["cpu_s"] = figures.value(QStringLiteral("cpu_s")).toDouble();
		const auto answers = figures.value(QStringLiteral("answers")).toObject();
		state.counters["longest_answer_ms"] = answers.value(QStringLiteral("longest_ms")).toDouble();
		state.counters["answers"] = answers.value(QStringLiteral("answers")).toDouble();
		if (open) {
			state.counters["read_receipts"] = figures.value(QStringLiteral("read_receipts")).toDouble();
		}
		state.counters["messages"] = count;
	}
}

void BM_WindowSignIn(benchmark::State &state) {
	for (auto _ : state) {
		const auto few = windowCase(QStringLiteral("signin:100"));
		const auto many = windowCase(QStringLiteral("signin:1000"));
		if (skipped(state, few) || skipped(state, many)) {
			return;
		}
		state.SetIterationTime(many.value(QStringLiteral("settled_s")).toDouble());
		state.counters["rss_100_mib"] = rss(few, "after");
		state.counters["rss_1000_mib"] = rss(many, "after");
		state.counters["per_chat_kib"] = (rss(many, "after") - rss(few, "after")) * 1024. / 900.;
		state.counters["anon_per_chat_kib"] = (rss(many, "after", "RssAnon") - rss(few, "after", "RssAnon")) * 1024. / 900.;
	}
}

BENCHMARK(BM_WindowReceived)->ArgNames({ "open", "messages" })
	->Args({ 0, 100000 })->Args({ 1, 10000 })
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSignIn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
