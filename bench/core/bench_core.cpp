// Costs of the core paths that run everywhere: log lines, the clock, hashes and storage keys,
// each beside the plain library call it wraps.
#include "core/constants.h"
#include "core/logs.h"
#include "core/types.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>

namespace {

// Set in main before any benchmark runs; the plain stdio log is written here.
QString gFolder;

void BM_WriteDebugLog(benchmark::State &state) {
	// Built outside the loop, so the cost of formatting the message isn't measured.
	const auto message = QStringLiteral("Xmpp Info: a log line of ordinary length, id %1").arg(42);
	for (auto _ : state) {
		writeDebugLog(__FILE__, __LINE__, message, 0, QString(), LogLevelInfo);
	}
	state.SetItemsProcessed(state.iterations());
}
// The run with 8 threads shows what writing to the one log at the same time costs. Real time
// counts the waiting, which CPU time would leave out.
BENCHMARK(BM_WriteDebugLog)->Threads(1)->Threads(8)->UseRealTime();

// The same line written with stdio and flushed each time.
void BM_FprintfFlush(benchmark::State &state) {
	static FILE *file = nullptr;
	// Thread 0 opens the file before the loop and closes it after. The library holds the threads
	// together at the loop's start and end, so the file is open for the whole loop.
	if (state.thread_index() == 0) {
		file = std::fopen(QFile::encodeName(gFolder + "/plain.txt").constData(), "a");
	}
	const auto line = QStringLiteral("Xmpp Info: a log line of ordinary length, id %1").arg(42).toUtf8();
	for (auto _ : state) {
		std::fprintf(file, "[12:00:00.000 01-0000001] I   %s (bench_core.cpp : 1)\n", line.constData());
		// Hands each line to the system at once, so the loop pays for a write per line instead of
		// filling a buffer.
		std::fflush(file);
	}
	state.SetItemsProcessed(state.iterations());
	if (state.thread_index() == 0) {
		std::fclose(file);
	}
}
BENCHMARK(BM_FprintfFlush)->Threads(1)->UseRealTime();

void BM_Getms(benchmark::State &state) {
	for (auto _ : state) {
		benchmark::DoNotOptimize(getms(true));
	}
}
BENCHMARK(BM_Getms);

void BM_ClockGettime(benchmark::State &state) {
	timespec ts;
	for (auto _ : state) {
		clock_gettime(CLOCK_MONOTONIC, &ts);
		benchmark::DoNotOptimize(ts);
	}
}
BENCHMARK(BM_ClockGettime);

QByteArray payload(int64_t size) {
	QByteArray data(int(size), 0);
	for (auto i = 0; i < data.size(); ++i) {
		// The shift keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256
		// is 31 * 256 + 2, which is 2 once cut to a char.
		data[i] = char(i * 31 + (i >> 7));
	}
	return data;
}

void BM_Crc32Hash(benchmark::State &state) {
	const auto data = payload(state.range(0));
	for (auto _ : state) {
		benchmark::DoNotOptimize(crc32Hash(data.constData(), uint32(data.size())));
	}
	state.SetBytesProcessed(state.iterations() * data.size());
}
// 64 bytes show mostly the cost of a call, 65536 the speed over the data. The zlib run takes the
// same sizes and bytes, so the two can be compared directly.
BENCHMARK(BM_Crc32Hash)->Arg(64)->Arg(65536);

void BM_ZlibCrc32(benchmark::State &state) {
	const auto data = payload(state.range(0));
	for (auto _ : state) {
		benchmark::DoNotOptimize(crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
	}
	state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(65536);

void BM_Md5Hasher(benchmark::State &state) {
	const auto data = payload(state.range(0));
	uchar out[16];
	for (auto _ : state) {
		benchmark::DoNotOptimize(md5Digest(data.constData(), uint32(data.size()), out));
	}
	state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Md5Hasher)->Arg(64)->Arg(65536);

void BM_OpenSslMd5(benchmark::State &state) {
	const auto data = payload(state.range(0));
	uchar out[16];
	unsigned int size = 0;
	for (auto _ : state) {
		// The digest comes back through out, so out is what must be kept from the optimizer.
		EVP_Digest(data.constData(), size_t(data.size()), out, &size, EVP_md5(), nullptr);
		benchmark::DoNotOptimize(out);
	}
	state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_OpenSslMd5)->Arg(64)->Arg(65536);

void BM_MessagePropertyKey(benchmark::State &state) {
	const auto uid = QStringLiteral("6f1c2a9e-77b1-4d0a-9c55-0d2b8a3e4f10");
	const auto property = QStringLiteral("message.prop.timestamp");
	for (auto _ : state) {
		benchmark::DoNotOptimize(messagePropertyKey(uid, property));
	}
}
BENCHMARK(BM_MessagePropertyKey);

// The multi-argument QString::arg, also one pass.
void BM_QStringArg(benchmark::State &state) {
	const auto uid = QStringLiteral("6f1c2a9e-77b1-4d0a-9c55-0d2b8a3e4f10");
	const auto property = QStringLiteral("message.prop.timestamp");
	for (auto _ : state) {
		// Same uid and property as in BM_MessagePropertyKey, so the difference between the two is
		// the way the key is built.
		benchmark::DoNotOptimize(kMessagePropertyKeyFormat.arg(uid, property));
	}
}
BENCHMARK(BM_QStringArg);

} // namespace

int main(int argc, char **argv) {
	// Declared first and so destroyed last: the folder is removed after stopDebugLog has run.
	QTemporaryDir home;
	gFolder = home.path();
	// Set before startDebugLog, so that a path taken from HOME leads into the temporary folder and
	// not into the user's own.
	qputenv("HOME", QFile::encodeName(home.path()));
	startDebugLog();

	benchmark::Initialize(&argc, argv);
	// Initialize has taken out the flags it knows. Whatever is left is a mistyped option, and the
	// run ends before anything is measured.
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	stopDebugLog();
	return 0;
}
