// What the whole client keeps in memory as messages come, signed in to the test chat server: its
// resident memory after 1 000, 10 000 and 100 000 texts received into a chat that is not open and
// into the open chat, above the signed-in start, and per chat at sign-in with 100 and with 1 000
// chats. Each case runs in a process of its own (this program started again with the case in its
// environment): freed memory the allocator keeps would carry over from one case to the next.
// Goals: 100 000 into a closed chat hold at most 50 MiB above the start, 10 000 into the open chat
// at most 128 MiB in all (0.8 x what another client of the same protocol was measured to hold after
// the same burst, 160 MiB), and at most 10 KiB per chat at sign-in.

#include "chatserver.h"

#include "app/appsession.h"
#include "app/mainwidget.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "app/pspecific_linux.h"

#include "core/resident_pages.h"
#include "core/settings.h"
#include "core/stall_probe.h"
#include "core/types.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "records/smkeysstore.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"

#include <QApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace {

constexpr int kLongWait = 1800000;
constexpr int kChunk = 1000; // texts per control request
const QString kSelf = QStringLiteral("u1001");
const QString kBusy = QStringLiteral("u1002"); // the chat the texts arrive in
const char kCaseVariable[] = "PEXI_BENCH_MEMORY_CASE";

QString friendId(int index) {
	return QStringLiteral("u%1").arg(20000 + index);
}

QJsonObject organisation(int chats) {
	QJsonArray accounts {
		QJsonObject { { "user", kSelf }, { "password", "alice-pass" }, { "phone", "13800000001" }, { "code", "246810" },
			{ "nickname", "Alice" }, { "token", "alice-token" } },
		QJsonObject { { "user", kBusy }, { "password", "bob-pass" }, { "nickname", "Bob" } },
	};
	QJsonArray friends { QJsonArray { kSelf, kBusy } };
	for (auto i = 0; i != chats; ++i) {
		accounts.append(QJsonObject { { "user", friendId(i) }, { "nickname", QStringLiteral("Member %1").arg(i) },
			{ "key_seed", "organisation" } });
		friends.append(QJsonArray { kSelf, friendId(i) });
	}
	return { { "accounts", accounts }, { "friends", friends } };
}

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

bool waitFor(const std::function<bool()> &done, int ms) {
	return QTest::qWaitFor(done, ms);
}

// A few seconds without a service request waiting: what the sync started has ended.
bool quiet() {
	QElapsedTimer calm;
	calm.start();
	QElapsedTimer all;
	all.start();
	while (all.elapsed() < kLongWait) {
		if (!ChatTest::settled()) {
			calm.restart();
		} else if (calm.elapsed() >= 2000) {
			return true;
		}
		QTest::qWait(20);
	}
	return false;
}

// A control request answered when the server is done, however long that takes.
QJsonObject control(ChatTest::ChatServer &server, const QJsonObject &command) {
	QNetworkAccessManager network;
	QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control")
		.arg(server.description().value(QStringLiteral("control_port")).toInt())));
	request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
	request.setTransferTimeout(kLongWait);
	const auto reply = network.post(request, QJsonDocument(command).toJson(QJsonDocument::Compact));
	QEventLoop loop;
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	loop.exec();
	const auto data = reply->readAll();
	reply->deleteLater();
	return QJsonDocument::fromJson(data).object();
}

// The text of the chat's newest stored message.
QString newestText(const QString &peer) {
	const auto found = Xmpp::peerData()->peer(peer);
	const auto id = found ? found->lastMessage() : QString();
	return id.isEmpty() ? QString() : Xmpp::messageData()->storedValue(id, QStringLiteral("content")).toString();
}

// One case, in this process: the client signed in with chats chats, then count texts received into
// the busy chat, open or not. Prints its figures as one JSON line.
int runCase(const QString &kind, int chats, int count) {
	QJsonObject result;
	const auto fail = [&](const char *error) {
		result.insert(QStringLiteral("error"), QString::fromLatin1(error));
		printf("memory-case %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
		fflush(stdout);
		return 1;
	};
	QTemporaryDir dir;
	auto server = std::make_unique<ChatTest::ChatServer>();
	const auto config = dir.filePath(QStringLiteral("organisation.json"));
	{
		QFile file(config);
		if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(organisation(chats)).toJson()) <= 0) {
			return fail("the configuration was not written");
		}
	}
	if (!dir.isValid() || !server->start(dir.path(), ChatTest::ChatServer::Deployment::Loaded, config)) {
		return fail("the test chat server did not start");
	}
	Local::readSettings();
	Local::loadMap(QByteArray());
	if (chats) {
		QJsonArray senders;
		for (auto i = 0; i != chats; ++i) {
			senders.append(friendId(i));
		}
		if (control(*server, { { "action", "flood" }, { "senders", senders }, { "to", kSelf }, { "store", true },
				{ "body", "Hello from the organisation" } }).value("sent").toInt() != chats) {
			return fail("the chats were not stored");
		}
	}
	// As the client sets the allocator once its first window is shown, before any sign-in.
	mallopt(M_ARENA_MAX, 1);
	ResidentPages::mapLargeBlocksApart();
	QSignalSpy discovered(Xmpp::xmppManager(), &Xmpp::XmppManager::serverDiscoverSucceed);
	AppSession::startSession();
	if (!discovered.count() && !discovered.wait(ChatTest::kWait)) {
		return fail("the server was not discovered");
	}
	const auto manager = Xmpp::xmppManager();
	QSignalSpy succeeded(manager, &Xmpp::XmppManager::loginSucceed);
	if (!manager->passwordLogin(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.bench"), false)
			|| !succeeded.wait(ChatTest::kWait)) {
		return fail("the sign-in failed");
	}
	const auto me = Xmpp::self();
	std::optional<bool> opened;
	QObject caller;
	Local::DB::initDBInBackground(me + QLatin1Char('@') + Xmpp::server()->xmppDomain,
		SMKeysStore::instance().sharedSecret(me, me), &caller, [&](bool result) { opened = result; });
	if (!waitFor([&] { return opened.has_value(); }, ChatTest::kWait) || !*opened) {
		return fail("the account's stores did not open");
	}
	QTest::qWait(0);
	Xmpp::initData();
	auto main = std::make_unique<MainWidget>(nullptr);
	main->resize(1280, 800);
	main->show();
	main->start();
	if (!waitFor([&] { return App::allHistories().size() >= chats + 1; }, kLongWait) || !quiet()) {
		return fail("the sync did not bring every chat");
	}
	result.insert(QStringLiteral("signed_in_mib"), residentMiB());
	result.insert(QStringLiteral("signed_in_heap_mib"), heapMiB());
	if (kind == QLatin1String("open")) {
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
	// Each long stall of the burst and when it ended, to find it among a profiler's samples.
	if (const auto ms = qEnvironmentVariableIntValue("PEXI_STALL_LOG_MS")) {
		probe.reportStalls(ms, [](qint64 stall) {
			timespec now = {};
			clock_gettime(CLOCK_MONOTONIC, &now);
			fprintf(stderr, "stall of %lld ms, ended at %.1f ms (monotonic)\n", static_cast<long long>(stall),
				double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
		});
	}
	for (auto sent = 0, chunk = 0; sent < count; sent += kChunk, ++chunk) {
		const auto n = qMin(kChunk, count - sent);
		const auto body = QStringLiteral("Burst %1").arg(chunk);
		if (control(*server, { { "action", "flood" }, { "from", kBusy }, { "to", kSelf }, { "count", n },
				{ "body", body } }).value("sent").toInt() != n) {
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
	printf("memory-case %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
	fflush(stdout);
	if (qEnvironmentVariableIsSet("PEXI_BENCH_MEMORY_HOLD")) {
		// What was held is left unfreed, for a heap profiler to list it at the exit.
		server.reset();
		_exit(0);
	}
	main.reset();
	App::allHistories().clearAll();
	manager->logout(true);
	Local::DB::closeDB();
	return 0;
}

// The case run in a process of its own; its figures, or an error.
QJsonObject inChild(const QString &kind, int chats, int count) {
	QProcess child;
	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(QString::fromLatin1(kCaseVariable), QStringLiteral("%1 %2 %3").arg(kind).arg(chats).arg(count));
	child.setProcessEnvironment(environment);
	child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	child.start(QCoreApplication::applicationFilePath(), QStringList());
	if (!child.waitForFinished(kLongWait + 600000)) {
		child.kill();
		child.waitForFinished();
		return { { "error", "the case did not end" } };
	}
	for (const auto &line : child.readAllStandardOutput().split('\n')) {
		if (line.startsWith("memory-case ")) {
			return QJsonDocument::fromJson(line.mid(12)).object();
		}
	}
	return { { "error", "the case printed no figures" } };
}

void BM_MemoryReceived(benchmark::State &state) {
	const auto open = state.range(0) != 0;
	const auto count = int(state.range(1));
	for (auto _ : state) {
		const auto figures = inChild(open ? QStringLiteral("open") : QStringLiteral("closed"), 100, count);
		if (figures.contains(QStringLiteral("error"))) {
			state.SkipWithError(figures.value(QStringLiteral("error")).toString().toStdString().c_str());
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
		for (const auto &figures : { few, many }) {
			if (figures.contains(QStringLiteral("error"))) {
				state.SkipWithError(figures.value(QStringLiteral("error")).toString().toStdString().c_str());
				return;
			}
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
	}
}

BENCHMARK(BM_MemoryReceived)->ArgNames({ "open", "messages" })
	->Args({ 0, 1000 })->Args({ 0, 10000 })->Args({ 0, 100000 })
	->Args({ 1, 1000 })->Args({ 1, 10000 })->Args({ 1, 100000 })
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemorySignIn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
	if (!qEnvironmentVariableIsSet("PEXI_SOURCE_DIR")) {
		qputenv("PEXI_SOURCE_DIR", PEXI_SOURCE_DIR);
	}
	// As the client's start: the threads of the start may take arenas of their own, a limit set
	// later holds.
	mallopt(M_ARENA_TEST, 32);
	QApplication app(argc, argv);
	const auto testCase = qEnvironmentVariable(kCaseVariable).split(QLatin1Char(' '));
	if (testCase.size() == 3) {
		InitOpenSSL openssl;
		psInitResources();
		style::initResources();
		style::registerFonts();
		cSetRealScale(dbisOne);
		style::initStyles();
		initEmojiTable();
		anim::createManager();
		App::initMedia();
		App::loadChatBackground(21, QImage(), true);
		cSetLang(0);
		cSetSecurityMode(true);
		return runCase(testCase[0], testCase[1].toInt(), testCase[2].toInt());
	}
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
