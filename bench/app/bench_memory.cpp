// What the whole client keeps in memory as messages come, signed in to the test chat server: its
// resident memory after 1 000, 10 000 and 100 000 texts received into a chat that is not open and
// into the open chat, above the signed-in start, and per chat at sign-in with 100 and with 1 000
// chats. Each case runs in a process of its own (this program started again with the case in its
// environment): freed memory the allocator keeps would carry over from one case to the next.
// Goals: 100 000 into a closed chat hold at most 50 MiB above the start, 10 000 into the open chat
// at most 128 MiB in all (0.8 x what another client of the same protocol was measured to hold after
// the same burst, 160 MiB), and at most 10 KiB per chat at sign-in.

#include "benchclient.h"

#include "app/window/mainwidget.h"
#include "model/appregistry.h"
#include "model/shellhost.h"

#include "core/resident_pages.h"
#include "core/stall_probe.h"
#include "core/types.h"
#include "records/xmppmessagestore.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppmessagemanager.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <malloc.h>
#include <unistd.h>

namespace {

using BenchClient::kBusy; // the chat the texts arrive in
using BenchClient::kSelf;
using BenchClient::newestText;
using BenchClient::waitFor;

constexpr int kLongWait = 1800000;
constexpr int kChunk = 1000; // texts per control request
const char kCaseVariable[] = "PEXI_BENCH_MEMORY_CASE";
const char kMarker[] = "memory-case";

// A figure of /proc/self/status in MiB (VmRSS: all resident; RssAnon: of the heap and stacks;
// RssFile: of mapped files, the program's and the databases' tables).
double statusMiB(const char *name = "VmRSS:") {
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly)) {
		return -1;
	}
	for (const auto &line : status.readAll().split('\n')) {
		if (line.startsWith(name)) {
			return line.mid(int(qstrlen(name))).trimmed().split(' ').front().toDouble() / 1024.;
		}
	}
	return -1;
}

double residentMiB() {
	return statusMiB();
}

double heapMiB() {
	const auto info = mallinfo2();
	return double(info.uordblks + info.hblkhd) / (1024. * 1024.);
}

// The program's window in front, as a user reading the open chat has it: a text that comes into
// the open chat is read as it comes (without it the benchmark's chat took every text unread, and
// held 26 MiB less than the program did in its window).
class WindowInFront final : public BoxLayerHost {
public:
	explicit WindowInFront(MainWidget *main) : _main(main) {
		setBoxLayerHost(this);
	}
	~WindowInFront() override {
		setBoxLayerHost(nullptr);
	}
	bool hasMainWidget() override {
		return true;
	}
	bool isMainWindowActive() override {
		return _main->isVisible();
	}
	QWidget *mainWindowWidget() override {
		return _main;
	}

private:
	MainWidget *_main = nullptr;
};

// What the sync or the burst started has ended: no request waits for its answer, and no receipt
// waits its turn (on three loaded cores the receipts of 100 000 texts were still going out when the
// requests alone had been quiet for two seconds, and the figure was taken halfway: 69 MiB).
bool quiet() {
	const auto manager = Xmpp::xmppManager();
	const auto receiptsDone = [&] {
		return !manager || (!manager->messageRequestManager().pendingCount() && !manager->waitingReceiptCount());
	};
	return waitFor(receiptsDone, kLongWait) && BenchClient::quiet(kLongWait)
		&& waitFor(receiptsDone, kLongWait);
}

// One case, in this process: the client signed in with chats chats, then count texts received into
// the busy chat, open or not. Prints its figures as one JSON line.
int runCase(const QString &kind, int chats, int count) {
	QJsonObject result;
	const auto fail = [&](const char *error) {
		result.insert(QStringLiteral("error"), QString::fromLatin1(error));
		BenchClient::printFigures(kMarker, result);
		return 1;
	};
	BenchClient::Client client;
	if (!client.startServer(BenchClient::organisation(chats)) || (chats && !client.storeChats(chats, kLongWait))) {
		return fail(client.error());
	}
	// As the client sets the allocator once its first window is shown, before any sign-in.
	mallopt(M_ARENA_MAX, 1);
	ResidentPages::mapLargeBlocksApart();
	BenchClient::Client::SignIn shown;
	shown.show = true;
	QElapsedTimer signingIn;
	signingIn.start();
	if (!client.discover() || !client.signIn(shown)) {
		return fail(client.error());
	}
	const auto main = client.main();
	if (!waitFor([&] { return App::allHistories().size() >= chats + 1; }, kLongWait)) {
		return fail("the sync did not bring every chat");
	}
	// From the sign-in's start until every chat is there.
	result.insert(QStringLiteral("sign_in_seconds"), signingIn.nsecsElapsed() / 1e9);
	if (!quiet()) {
		return fail("the sync did not settle");
	}
	// Until the sync's work had ended (the two quiet seconds of the wait included).
	result.insert(QStringLiteral("settled_seconds"), signingIn.nsecsElapsed() / 1e9);
	result.insert(QStringLiteral("signed_in_mib"), residentMiB());
	result.insert(QStringLiteral("signed_in_heap_mib"), heapMiB());
	std::optional<WindowInFront> inFront;
	if (kind == QLatin1String("open")) {
		inFront.emplace(main);
		main->showPeerHistory(kBusy, QString());
		if (!waitFor([&] { return main->historyPeer() == kBusy; }, ChatTest::kWait) || !quiet()) {
			return fail("the chat did not open");
		}
	}
	const auto start = residentMiB();
	const auto startHeap = heapMiB();
	result.insert(QStringLiteral("start_mib"), start);
	result.insert(QStringLiteral("start_anon_mib"), statusMiB("RssAnon:"));
	result.insert(QStringLiteral("start_file_mib"), statusMiB("RssFile:"));
	StallProbe probe;
	QElapsedTimer timer;
	timer.start();
	// Each long stall of the burst.
	BenchClient::logStallsAtMonotonic(probe);
	for (auto sent = 0, chunk = 0; sent < count; sent += kChunk, ++chunk) {
		const auto n = qMin(kChunk, count - sent);
		const auto body = QStringLiteral("Burst %1").arg(chunk);
		if (BenchClient::control(client.server(), { { "action", "flood" }, { "from", kBusy }, { "to", kSelf },
				{ "count", n }, { "body", body } }, kLongWait).value("sent").toInt() != n) {
			return fail("the texts were not sent");
		}
		if (sent + n >= count
				&& !waitFor([&] { return newestText(kBusy) == QStringLiteral("%1 %2").arg(body).arg(n - 1); }, kLongWait)) {
			return fail("the texts did not arrive");
		}
	}
	const auto seconds = timer.nsecsElapsed() / 1e9;
	const auto longest = probe.longestUs() / 1000.;
	if (!quiet()) {
		return fail("the session did not settle");
	}
	// What the client does with the burst once it has come is done: the messages the store let go
	// are freed a few seconds later, and the memory given back.
	QTest::qWait(int(Xmpp::Messages::releaseDelayMs()) * 2 + 2000);
	const auto after = residentMiB();
	result.insert(QStringLiteral("after_mib"), after);
	result.insert(QStringLiteral("after_anon_mib"), statusMiB("RssAnon:"));
	{
		const auto info = mallinfo2();
		result.insert(QStringLiteral("after_arena_mib"), double(info.arena) / 1048576.);
		result.insert(QStringLiteral("after_free_mib"), double(info.fordblks) / 1048576.);
		result.insert(QStringLiteral("after_mmapped_mib"), double(info.hblkhd) / 1048576.);
	}
	result.insert(QStringLiteral("after_file_mib"), statusMiB("RssFile:"));
	result.insert(QStringLiteral("growth_mib"), after - start);
	result.insert(QStringLiteral("heap_growth_mib"), heapMiB() - startHeap);
	result.insert(QStringLiteral("seconds"), seconds);
	result.insert(QStringLiteral("longest_ms"), longest);
	BenchClient::printFigures(kMarker, result);
	if (const auto path = qgetenv("PEXI_BENCH_MALLOC_INFO"); !path.isEmpty()) {
		// Each arena's size and free pieces, to tell the heap in use from what lies free among it,
		// and the mappings' resident pages beside it (PATH.smaps).
		if (const auto file = std::fopen(path.constData(), "w")) {
			malloc_info(0, file);
			std::fclose(file);
		}
		QFile smaps(QStringLiteral("/proc/self/smaps")), copy(QString::fromLocal8Bit(path) + ".smaps");
		if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly)) {
			copy.write(smaps.readAll());
		}
	}
	if (qEnvironmentVariableIsSet("PEXI_BENCH_MEMORY_HOLD")) {
		// What was held is left unfreed, for a heap profiler to list it at the exit.
		client.stopServer();
		_exit(0);
	}
	return 0;
}

// The case run in a process of its own; its figures, or an error.
QJsonObject inChild(const QString &kind, int chats, int count) {
	return BenchClient::figuresOfChild(kCaseVariable, QStringLiteral("%1 %2 %3").arg(kind).arg(chats).arg(count),
		kMarker, kLongWait + 600000);
}

void BM_MemoryReceived(benchmark::State &state) {
	const auto open = state.range(0) != 0;
	const auto count = int(state.range(1));
	for (auto _ : state) {
		const auto figures = inChild(open ? QStringLiteral("open") : QStringLiteral("closed"), 100, count);
		if (BenchClient::skipped(state, figures)) {
			return;
		}
		state.SetIterationTime(figures.value(QStringLiteral("seconds")).toDouble());
		for (const auto name : { "start_mib", "after_mib", "growth_mib", "heap_growth_mib", "after_anon_mib",
				"after_file_mib", "after_free_mib", "seconds", "longest_ms" }) {
			state.counters[name] = figures.value(QLatin1String(name)).toDouble();
		}
		state.counters["messages"] = count;
		state.counters["growth_per_message_kib"] = figures.value(QStringLiteral("growth_mib")).toDouble() * 1024. / count;
	}
}

void BM_MemorySignIn(benchmark::State &state) {
	for (auto _ : state) {
		const auto few = inChild(QStringLiteral("signin"), 100, 0);
		const auto many = inChild(QStringLiteral("signin"), 1000, 0);
		if (BenchClient::skipped(state, few) || BenchClient::skipped(state, many)) {
			return;
		}
		// Once the session is quiet and the same time has passed as after a burst: what the sync's
		// replies took is given back a second after the last.
		const auto rss = [](const QJsonObject &figures) { return figures.value(QStringLiteral("after_mib")).toDouble(); };
		const auto atEnd = [](const QJsonObject &figures) {
			return figures.value(QStringLiteral("signed_in_mib")).toDouble();
		};
		const auto heap = [](const QJsonObject &figures) {
			return figures.value(QStringLiteral("signed_in_heap_mib")).toDouble();
		};
		state.SetIterationTime(1);
		state.counters["rss_100_mib"] = rss(few);
		state.counters["rss_1000_mib"] = rss(many);
		state.counters["per_chat_kib"] = (rss(many) - rss(few)) * 1024. / 900.;
		state.counters["sync_end_per_chat_kib"] = (atEnd(many) - atEnd(few)) * 1024. / 900.;
		state.counters["heap_per_chat_kib"] = (heap(many) - heap(few)) * 1024. / 900.;
		// The heap in use once quiet, when the figure above is taken.
		const auto heapInUse = [](const QJsonObject &figures) {
			return figures.value(QStringLiteral("after_arena_mib")).toDouble()
				- figures.value(QStringLiteral("after_free_mib")).toDouble()
				+ figures.value(QStringLiteral("after_mmapped_mib")).toDouble();
		};
		state.counters["quiet_heap_per_chat_kib"] = (heapInUse(many) - heapInUse(few)) * 1024. / 900.;
		state.counters["sign_in_1000_s"] = many.value(QStringLiteral("sign_in_seconds")).toDouble();
		state.counters["settled_1000_s"] = many.value(QStringLiteral("settled_seconds")).toDouble();
	}
}

BENCHMARK(BM_MemoryReceived)->ArgNames({ "open", "messages" })
	->Args({ 0, 1000 })->Args({ 0, 10000 })->Args({ 0, 100000 })
	->Args({ 1, 1000 })->Args({ 1, 10000 })->Args({ 1, 100000 })
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemorySignIn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	BenchClient::prepareEnvironment(PEXI_SOURCE_DIR);
	// As the client's start: the threads of the start may take arenas of their own, a limit set
	// later holds.
	mallopt(M_ARENA_TEST, 32);
	QApplication app(argc, argv);
	const auto testCase = qEnvironmentVariable(kCaseVariable).split(QLatin1Char(' '));
	if (testCase.size() == 3) {
		InitOpenSSL openssl;
		BenchClient::startResources();
		return runCase(testCase[0], testCase[1].toInt(), testCase[2].toInt());
	}
	return BenchClient::runBenchmarks(argc, argv);
}
