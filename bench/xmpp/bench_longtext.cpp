// Two texts of 15 MB received by the signed-in session from the loopback test chat server, as they
// reach the client: the stream, the message worker, the store and its database, each acknowledged
// once stored. What stays of each in the process (resident memory and heap) beside the text's size,
// and the longest time the session's thread, which is the window's in the client, went without
// turning its event loop while they came. A 15 MB text kept 11 times its size and held the window
// for 2.7 s.
#include "core/resident_pages.h"
#include "core/settings.h"
#include "core/stall_probe.h"
#include "smkeysstore.h"
#include "storage/localdb.h"
#include "xmppdeployment.h"
#include "xmppmanager.h"
#include "xmppiqmanager.h"
#include "xmppmessagestore.h"
#include "xmppserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>
#include <time.h>

namespace {

constexpr int kTextBytes = 15 * 1000 * 1000;
constexpr int kTexts = 2;
constexpr int kWaitMs = 60000;

double residentBytes() {
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly)) {
		return 0;
	}
	for (const auto &line : status.readAll().split('\n')) {
		if (line.startsWith("VmRSS:")) {
			return line.mid(6).trimmed().split(' ').front().toDouble() * 1024;
		}
	}
	return 0;
}

double heapBytes() {
	const auto info = mallinfo2();
	return double(info.uordblks + info.hblkhd);
}

double threadSeconds() {
	timespec now = {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop until done() holds, looked at every 10 ms; false when kWaitMs passed first.
template <typename Done>
bool waitFor(Done done) {
	QElapsedTimer waited;
	waited.start();
	QEventLoop loop;
	QTimer poll;
	QObject::connect(&poll, &QTimer::timeout, [&] {
		if (done() || waited.elapsed() > kWaitMs) {
			loop.quit();
		}
	});
	poll.start(10);
	if (!done()) {
		loop.exec();
	}
	return done();
}

// The test chat server in a folder of its own, the program's folders beside it.
class Server {
public:
	~Server() {
		_process.terminate();
		if (!_process.waitForFinished(5000)) {
			_process.kill();
			_process.waitForFinished(5000);
		}
	}

	bool start() {
		const QDir dir(_dir.path());
		const auto exe = dir.filePath(QStringLiteral("bin/"));
		QDir().mkpath(dir.filePath(QStringLiteral("work")));
		QDir().mkpath(exe);
		cSetWorkingDir(dir.filePath(QStringLiteral("work/")));
		cSetExeDir(exe);
		const auto data = dir.filePath(QStringLiteral("server"));
		_process.setProcessChannelMode(QProcess::MergedChannels);
		_process.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(PEXI_TEST_SERVER),
			QStringLiteral("--data"), data, QStringLiteral("--http-port=0"), QStringLiteral("--xmpp-port=0"),
			QStringLiteral("--control-port=0") });
		QByteArray output;
		QElapsedTimer waited;
		waited.start();
		while (!output.contains("pexiserver ready") && waited.elapsed() < kWaitMs
				&& _process.state() != QProcess::NotRunning) {
			_process.waitForReadyRead(100);
			output += _process.readAll();
		}
		QFile description(data + QStringLiteral("/server.json"));
		if (!output.contains("pexiserver ready") || !description.open(QIODevice::ReadOnly)) {
			return false;
		}
		_description = QJsonDocument::fromJson(description.readAll()).object();
		QFile host(exe + QStringLiteral("server_host"));
		if (!host.open(QIODevice::WriteOnly)) {
			return false;
		}
		host.write(_description.value(QStringLiteral("server_host")).toString().toUtf8() + "\n");
		host.close();
		return Xmpp::loadDeploymentConfig(data + QStringLiteral("/deployment.json"));
	}

	// A request to the control port; body empty for a GET.
	QByteArray http(const QString &path, const QByteArray &body = QByteArray()) {
		QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2")
			.arg(_description.value(QStringLiteral("control_port")).toInt()).arg(path)));
		request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
		const std::unique_ptr<QNetworkReply> reply(body.isEmpty() ? _network.get(request) : _network.post(request, body));
		waitFor([&] { return reply->isFinished(); });
		return reply->readAll();
	}

	bool acknowledged(const QString &id) {
		const auto state = QJsonDocument::fromJson(http(QStringLiteral("/state"))).object();
		return state.value(QStringLiteral("acks")).toArray().contains(id);
	}

private:
	QTemporaryDir _dir;
	QProcess _process;
	QJsonObject _description;
	QNetworkAccessManager _network;
};

// Discovery, the password login and what the window does next, until the session is online.
bool signIn() {
	const auto manager = Xmpp::xmppManager();
	auto discovered = false;
	QObject::connect(manager, &Xmpp::XmppManager::serverDiscoverSucceed, [&] { discovered = true; });
	Xmpp::createXmppManager();
	if (!waitFor([&] { return discovered; })) {
		return false;
	}
	auto succeeded = false;
	auto online = false;
	QObject::connect(manager, &Xmpp::XmppManager::loginSucceed, [&] { succeeded = true; });
	QObject::connect(manager, &Xmpp::XmppManager::xmppOnline, [&] { online = true; });
	if (!manager->passwordLogin(QStringLiteral("u1001"), QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.bench"),
			false) || !waitFor([&] { return succeeded; })) {
		return false;
	}
	const auto me = Xmpp::self();
	if (!Local::DB::initDB(me + QLatin1Char('@') + Xmpp::server()->xmppDomain,
			SMKeysStore::instance().sharedSecret(me, me))) {
		return false;
	}
	Xmpp::initData();
	Xmpp::loadData();
	manager->startFetch();
	return waitFor([&] { return online && manager->iqRequestManager().pendingCount() == 0; });
}

void BM_LongTextsReceived(benchmark::State &state) {
	// As the client's heap is once its window is shown.
	ResidentPages::mapLargeBlocksApart();
	Server server;
	if (!server.start() || !signIn()) {
		state.SkipWithError("the session did not sign in to the test chat server");
		return;
	}
	const auto unit = QStringLiteral("lorem example.com ipsum a@b.org `code` see you ");
	const auto manager = Xmpp::xmppManager();
	for (auto _ : state) {
		// The server's commands made beforehand and kept to the end: no part of what is measured.
		QByteArray commands[kTexts];
		for (auto n = 0; n != kTexts; ++n) {
			commands[n] = QJsonDocument(QJsonObject{ { QStringLiteral("action"), QStringLiteral("message") },
				{ QStringLiteral("from"), QStringLiteral("u1002") }, { QStringLiteral("to"), QStringLiteral("u1001") },
				{ QStringLiteral("body"), QString::number(n) + unit.repeated(kTextBytes / unit.size()) } })
				.toJson(QJsonDocument::Compact);
		}
		auto received = 0;
		const auto connection = QObject::connect(manager, &Xmpp::XmppManager::newMessageReceived, [&] { ++received; });
		QElapsedTimer settle;
		settle.start();
		waitFor([&] { return settle.elapsed() > 1000; });
		const auto rss = residentBytes();
		const auto heap = heapBytes();
		const auto cpu = threadSeconds();
		QElapsedTimer clock;
		clock.start();
		StallProbe probe;
		QStringList ids;
		for (auto n = 1; n <= kTexts; ++n) {
			const auto sent = QJsonDocument::fromJson(server.http(QStringLiteral("/control"), commands[n - 1])).object();
			ids.append(sent.value(QStringLiteral("id")).toString());
			if (ids.last().isEmpty() || !waitFor([&] { return received >= n; })) {
				state.SkipWithError("a text was not received and stored");
				return;
			}
		}
		const auto receiving = clock.elapsed();
		const auto longest = probe.longestUs();
		const auto receivingCpu = threadSeconds() - cpu;
		// Asked afterwards: the server's records hold the texts, and reading them is no part of it.
		for (const auto &id : ids) {
			if (!waitFor([&] { return server.acknowledged(id); })) {
				state.SkipWithError("a text stored was not acknowledged");
				return;
			}
		}
		settle.restart();
		waitFor([&] { return settle.elapsed() > 2000; });
		QObject::disconnect(connection);
		state.SetIterationTime(receiving / 1000.);
		state.counters["rss_ratio"] = (residentBytes() - rss) / kTexts / kTextBytes;
		state.counters["heap_ratio"] = (heapBytes() - heap) / kTexts / kTextBytes;
		state.counters["stall_ms"] = longest / 1000.;
		state.counters["receive_ms"] = double(receiving) / kTexts;
		state.counters["thread_cpu_ms"] = receivingCpu * 1000 / kTexts;
	}
	manager->logout(true);
	Local::DB::closeDB();
}
BENCHMARK(BM_LongTextsReceived)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	QCoreApplication app(argc, argv);
	qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
		if (type >= QtWarningMsg) {
			fprintf(stderr, "%s\n", qPrintable(text));
		}
	});
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
