// Upload and download of one large file through the cloud file manager against the loopback server
// of the tests, each beside curl doing the same transfer against the same server in the same run:
// throughput (and the manager's ratio to curl) and peak memory. A transfer streams: the resident
// set must not grow with the file.
#include "cloudfile/cloudfilemanager.h"
#include "http/cloudfiletransmitter.h"
#include "http/cloudsession.h"
#include "http/cloudsettings.h"

#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "../inturns.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

// POSIX leaves this declaration to the program. runCurl passes it on so that curl starts with this
// process's environment.
extern char **environ;

namespace {

// 268435456 bytes, a whole number of the 1 MiB blocks that writeSource writes, so the file comes
// out at exactly this size: 256 blocks.
constexpr qint64 kFileSize = qint64(256) * 1024 * 1024;

// Shared by all the benchmarks through gFixture. Members are destroyed in reverse order, so the
// server process is gone before the temporary directory it works in is removed. While ready is
// false the benchmarks skip themselves.
struct Fixture {
	QTemporaryDir dir;
	QProcess server;
	quint16 port = 0;
	QString source;
	QString base;
	bool ready = false;
};
Fixture *gFixture = nullptr;
// Mean seconds of one curl download, left by BM_DownloadCurl for BM_DownloadManager. It stays 0
// when the curl run was filtered out or failed, and report() then leaves out the ratio.
double gCurlDownload = 0.;

// The field is passed with its colon. For "VmRSS:" the line "VmRSS:   20480 kB" is cut to "20480
// kB" and its first word gives 20480. The result is -1 when the file can't be opened or has no
// such line.
qint64 statusKiB(const char *field) {
	QFile file(QStringLiteral("/proc/self/status"));
	if (!file.open(QIODevice::ReadOnly)) {
		return -1;
	}
	for (const auto &line : file.readAll().split('\n')) {
		if (line.startsWith(field)) {
			return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
		}
	}
	return -1;
}

// The peak resident set starts again from the current one.
void resetPeakRss() {
	QFile file(QStringLiteral("/proc/self/clear_refs"));
	if (file.open(QIODevice::WriteOnly)) {
		file.write("5");
	}
}

// Runs a nested event loop, so the transfer's own signals and timers go on while the caller waits.
// The condition is polled every 2 ms, which bounds the delay this adds to a measured time. The
// last check decides the result: false means that the time ran out first.
bool waitFor(const std::function<bool()> &done, int timeoutMs) {
	QEventLoop loop;
	QTimer poll;
	QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
		if (done()) {
			loop.quit();
		}
	});
	QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
	poll.start(2);
	loop.exec();
	return done();
}

// Runs curl to the end; its peak resident set in KiB, or -1.
long runCurl(const QStringList &args) {
	QList<QByteArray> storage{ QByteArray("curl") };
	for (const auto &a : args) {
		storage.append(a.toLocal8Bit());
	}
	std::vector<char*> argv;
	// argv points into the byte arrays of storage, so storage has to stay unchanged until the
	// spawn. The list ends with a null pointer, as exec requires.
	for (auto &s : storage) {
		argv.push_back(s.data());
	}
	argv.push_back(nullptr);
	pid_t pid = 0;
	if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
		return -1;
	}
	int status = 0;
	rusage usage{};
	// wait4 gives the usage of this one child, where getrusage(RUSAGE_CHILDREN) would give the
	// largest of all children so far. A failed curl reads as -1, which the callers' qMax ignores;
	// they notice the failure by the size of the file.
	if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		return -1;
	}
	return usage.ru_maxrss;
}

bool writeSource(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly)) {
		return false;
	}
	QByteArray block(1 << 20, Qt::Uninitialized);
	// A fixed seed gives the same bytes in each run. x carries on from block to block, so the
	// blocks differ from one another. The step of 4 fits because the block size is a multiple of
	// 4.
	quint32 x = 12345;
	for (qint64 done = 0; done < kFileSize; done += block.size()) {
		for (int i = 0; i < block.size(); i += 4) {
			x = x * 1103515245u + 12345u;
			memcpy(block.data() + i, &x, 4);
		}
		if (file.write(block) != block.size()) {
			return false;
		}
	}
	return true;
}

// Returns false at the first step that fails and leaves gFixture set with ready still false, so
// the benchmarks skip and tearDown can still free what was made.
bool setUp() {
	auto f = new Fixture();
	gFixture = f;
	// Listening on port 0 lets the system pick a free port. The probe is closed before the server
	// starts, as the server has to bind that port itself.
	QTcpServer probe;
	if (!f->dir.isValid() || !probe.listen(QHostAddress::LocalHost, 0)) {
		return false;
	}
	f->port = probe.serverPort();
	probe.close();
	f->source = f->dir.filePath("source.bin");
	if (!writeSource(f->source)) {
		return false;
	}
	QDir().mkpath(f->dir.filePath("server/store"));
	// A symbolic link, so the file to download takes no second 256 MiB on the disk.
	QFile::link(f->source, f->dir.filePath("server/store/big"));
	f->server.setProcessChannelMode(QProcess::MergedChannels);
	f->server.start(QStringLiteral("python3"), { QStringLiteral(PEXI_CLOUD_SERVER), "--port", QString::number(f->port),
		"--data", f->dir.filePath("server") });
	QElapsedTimer timer;
	timer.start();
	QByteArray output;
	// READY may arrive split over two reads, so the whole output so far is searched. The wait ends
	// after 15 seconds, or sooner if the process exits. With the channels merged it doesn't matter
	// which stream the word is written to.
	while (!output.contains("READY") && timer.elapsed() < 15000 && f->server.state() != QProcess::NotRunning) {
		f->server.waitForReadyRead(100);
		output += f->server.readAll();
	}
	if (!output.contains("READY")) {
		return false;
	}
	f->base = QString("http://127.0.0.1:%1").arg(f->port);

	cSetWorkingDir(f->dir.filePath("work") + "/");
	QDir().mkpath(f->dir.filePath("work"));
	// Downloads by address are fetched only from the storage hosts: the loopback server is one.
	cSetCloudFileStorageHost("127.0.0.1");
	// Every upload gets a token on the next turn of the event loop, like a real session's.
	class BenchSession final : public cloudFile::SessionHost {
	public:
		bool requestUploadToken(const PeerName &, const QString &, quint64, cloudFile::UploadTokenCallback callback) override {
			QTimer::singleShot(0, [callback] { callback(true, QStringLiteral("bench-token"), 0, QString()); });
			return true;
		}
	};
	// Static because setSessionHost gets its address and uploads ask it for tokens long after
	// setUp has returned.
	static BenchSession session;
	cloudFile::setSessionHost(&session);
	cloudFile::applyCloudConfig(QJsonObject{ { "cloudfstype", "qiniu" }, { "upload_url", f->base + "/upload" },
		{ "file_bucket_name", "bench" } });
	cloudFileManagerInit();
	f->ready = true;
	return true;
}

void tearDown() {
	if (!gFixture) {
		return;
	}
	// The manager is stopped while the server still runs. The server then has 3 seconds to end on
	// terminate before it is killed.
	cloudFileManagerDeinit();
	cloudFile::releaseCloudTransmitterFactory();
	gFixture->server.terminate();
	if (!gFixture->server.waitForFinished(3000)) {
		gFixture->server.kill();
		gFixture->server.waitForFinished(3000);
	}
	delete gFixture;
	gFixture = nullptr;
}

class Requester {
public:
	void onResult(CloudFileResult result, QString path, CloudFileKey key, QString fileId) {
		Q_UNUSED(path);
		Q_UNUSED(key);
		Q_UNUSED(fileId);
		this->result = result;
		done = true;
	}
	bool done = false;
	// Starts as a failure, so a wait that times out is reported as a failed transfer without a
	// check of waitFor's result.
	CloudFileResult result = CloudFileResultDownloadFailed;
};

// The two times may be in any unit as long as it is the same one: downloads pass seconds, uploads
// microseconds. With 0.30 for curl and 0.25 for the manager vs_curl is 1.2. A zero on either side
// leaves the counter out.
void report(benchmark::State &state, qint64 peakKiB, double curlSeconds, double seconds) {
	state.SetBytesProcessed(state.iterations() * kFileSize);
	state.counters["peak_rss_MiB"] = double(peakKiB) / 1024.;
	if (curlSeconds > 0. && seconds > 0.) {
		// Above 1: faster than curl.
		state.counters["vs_curl"] = curlSeconds / seconds;
	}
}

void BM_DownloadCurl(benchmark::State &state) {
	if (!gFixture || !gFixture->ready) {
		state.SkipWithError("no server");
		return;
	}
	const QString target = gFixture->dir.filePath("curl-download.bin");
	long peak = 0;
	double total = 0.;
	for (auto _ : state) {
		// With the old file gone, the size check below can't pass on an earlier iteration's
		// download.
		QFile::remove(target);
		QElapsedTimer timer;
		timer.start();
		peak = qMax(peak, runCurl({ "-s", "-f", "-o", target, gFixture->base + "/files/big" }));
		total += timer.nsecsElapsed() / 1e9;
		if (QFileInfo(target).size() != kFileSize) {
			state.SkipWithError("curl download failed");
			return;
		}
	}
	QFile::remove(target);
	gCurlDownload = total / double(state.iterations());
	report(state, peak, 0., 0.);
}

void BM_DownloadManager(benchmark::State &state) {
	if (!gFixture || !gFixture->ready) {
		state.SkipWithError("no server");
		return;
	}
	const QString target = gFixture->dir.filePath("manager-download.bin");
	// Taken before the first transfer: rss_growth_MiB is the highest peak of the iterations less
	// this value, and would near the file's size if the file were held in memory.
	const qint64 before = statusKiB("VmRSS:");
	qint64 peak = 0;
	double total = 0.;
	int serial = 0;
	for (auto _ : state) {
		QFile::remove(target);
		resetPeakRss();
		Requester requester;
		QElapsedTimer timer;
		timer.start();
		// The serial gives each iteration its own key: d1, d2, d3.
		cloudFileManager()->downloadFile(CloudFileKey(QString("d%1").arg(++serial), gFixture->base + "/files/big"), target,
			makeFileResultHandler(&requester, &Requester::onResult), 0, false, QString(), 600, 0);
		waitFor([&] { return requester.done; }, 600000);
		total += timer.nsecsElapsed() / 1e9;
		peak = qMax(peak, statusKiB("VmHWM:"));
		if (requester.result != CloudFileResultSuccess || QFileInfo(target).size() != kFileSize) {
			state.SkipWithError("download failed");
			return;
		}
	}
	QFile::remove(target);
	report(state, peak, gCurlDownload, total / double(state.iterations()));
	state.counters["rss_growth_MiB"] = double(peak - before) / 1024.;
}

// Ours and curl's uploads in turns (../inturns.h): the loopback's speed moves with the machine's,
// and the two run apart had read from 0.69x to 1.58x curl's speed in three runs of the same code.
void BM_Upload(benchmark::State &state) {
	if (!gFixture || !gFixture->ready) {
		state.SkipWithError("no server");
		return;
	}
	const qint64 before = statusKiB("VmRSS:");
	qint64 peak = 0;
	long curlPeak = 0;
	int serial = 0;
	// One upload, timed in seconds. A failure is marked on the state and a time is still returned;
	// error_occurred() is checked once the turns are over.
	const auto manager = [&] {
		// As for curl's: the server writes a new file each time, and the check sees this upload.
		QFile::remove(gFixture->dir.filePath("server/store/manager-upload"));
		resetPeakRss();
		Requester requester;
		QElapsedTimer timer;
		timer.start();
		cloudFileManager()->upload(PeerName("u1"), CloudFileKey(QString("u%1").arg(++serial), "manager-upload"),
			gFixture->source, makeFileResultHandler(&requester, &Requester::onResult), false, QString(), 600, 0);
		waitFor([&] { return requester.done; }, 600000);
		const auto seconds = timer.nsecsElapsed() / 1e9;
		peak = qMax(peak, statusKiB("VmHWM:"));
		if (requester.result != CloudFileResultSuccess
			|| QFileInfo(gFixture->dir.filePath("server/store/manager-upload")).size() != kFileSize) {
			state.SkipWithError("upload failed");
		}
		return seconds;
	};
	const auto curl = [&] {
		QFile::remove(gFixture->dir.filePath("server/store/curl-upload"));
		QElapsedTimer timer;
		timer.start();
		// Sends the form with the same token that BenchSession hands out. The @ makes curl send
		// the contents of the file rather than its path.
		curlPeak = qMax(curlPeak, runCurl({ "-s", "-f", "-o", "/dev/null", "-F", "token=bench-token", "-F",
			"key=curl-upload", "-F", "file=@" + gFixture->source, gFixture->base + "/upload" }));
		const auto seconds = timer.nsecsElapsed() / 1e9;
		if (QFileInfo(gFixture->dir.filePath("server/store/curl-upload")).size() != kFileSize) {
			state.SkipWithError("curl upload failed");
		}
		return seconds;
	};
	BenchTurns::inTurns(state, manager, curl, "manager", "curl");
	if (state.error_occurred()) {
		return;
	}
	// curl's time goes first, as in report's parameters.
	report(state, peak, state.counters["curl_us"], state.counters["manager_us"]);
	state.counters["curl_peak_rss_MiB"] = double(curlPeak) / 1024.;
	state.counters["rss_growth_MiB"] = double(peak - before) / 1024.;
}

// Benchmarks run in the order they are registered, so curl's download comes before the manager's,
// which needs its time. Real time is used because much of the work is done in other processes,
// which this thread's CPU time would miss.
BENCHMARK(BM_DownloadCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadManager)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

} // namespace

int main(int argc, char **argv) {
	QCoreApplication app(argc, argv);
	benchmark::Initialize(&argc, argv);
	// A failed start doesn't end the run: the benchmarks report "no server" and tearDown clears
	// what was set up. The application object comes first, as the timers and event loops need it.
	if (!setUp()) {
		std::fprintf(stderr, "bench_cloudfile: the loopback server did not start\n");
	}
	benchmark::RunSpecifiedBenchmarks();
	tearDown();
	return 0;
}
