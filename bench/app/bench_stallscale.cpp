// The window's longest stall at ten and a hundred times the sizes of a busy organisation, and what
// each unit costs there against the smallest size: the whole client, signed in to the test chat server
// with its main widget shown (offscreen), takes
//   - a flood of presences from its contacts (1 000 / 10 000 / 100 000),
//   - a sign-in whose sync brings a group of 1 003 / 10 003 / 100 003 members,
//   - texts that carry no sequence number into a chat (100 / 1 000 / 10 000),
//   - texts into a chat that holds 10 000 unread (1 000 / 10 000 / 100 000),
//   - one text of 1 000 / 10 000 / 100 000 links into the open chat,
//   - one text of 150 KB / 1.5 MB / 15 MB into the open chat.
// Each case runs in a process of its own (this program started again with the case in its
// environment), so that no case inherits another's stores or memory. The stall is watched from the
// first unit sent until the client has settled (its requests answered, two quiet seconds), so work
// left for later turns counts. Goals: no stall above 50 ms (the 15 MB text 100 ms); the cost per
// unit at the largest size within 1.5x of the smallest.
// PEXI_STALL_LOG_MS=N prints each stall of N ms and more with when it ended (CLOCK_MONOTONIC), to
// find it among a profiler's samples.

#include "benchclient.h"

#include "app/window/mainwidget.h"
#include "model/appregistry.h"

#include "core/stall_probe.h"
#include "core/types.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "xmppcore/XcRosterManager.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <time.h>

#include <optional>

namespace {

using BenchClient::friendId;
using BenchClient::kBusy; // the chat the texts arrive in
using BenchClient::kSelf;
using BenchClient::monotonicMs;
using BenchClient::newestText;
using BenchClient::unread;
using BenchClient::waitFor;

constexpr int kLongWait = 1800000;
constexpr int kChunk = 1000; // texts per control request
constexpr int kPresenceChunk = 5000; // presences per control request
constexpr int kFriends = 100;
constexpr int kBacklog = 10000; // unread before the measured texts of the unread case
const char kCaseVariable[] = "PEXI_BENCH_STALLSCALE_CASE";
const char kMarker[] = "stall-case";

QString groupId() {
	return QStringLiteral("u1001_2");
}

QJsonObject organisation(int groupMembers) {
	auto result = BenchClient::organisation(kFriends);
	if (groupMembers) {
		QJsonArray members { kSelf, kBusy };
		for (auto i = 2; i < groupMembers; ++i) {
			members.append(QStringLiteral("u%1").arg(100000 + i));
		}
		result.insert(QStringLiteral("groups"), QJsonArray {
			QJsonObject { { "id", "u1001_1" }, { "subject", "Test group" }, { "owner", kSelf },
				{ "members", QJsonArray { kSelf, kBusy } } },
			QJsonObject { { "id", groupId() }, { "subject", "Whole company" }, { "owner", kSelf }, { "members", members } },
		});
	}
	return result;
}

// What the case started has ended.
bool quiet() {
	return BenchClient::quiet(kLongWait);
}

QJsonObject control(ChatTest::ChatServer &server, const QByteArray &command) {
	return BenchClient::control(server, command, kLongWait);
}

QJsonObject control(ChatTest::ChatServer &server, const QJsonObject &command) {
	return BenchClient::control(server, command, kLongWait);
}

double threadSeconds() {
	timespec now = {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The client signed in with the organisation and its main widget shown, then one case.
class Case {
public:
	Case(const QString &kind, int size) : _kind(kind), _size(size) {
	}

	QJsonObject run() {
		const auto group = _kind == QLatin1String("group") ? _size : 0;
		if (!_client.startServer(organisation(group)) || !_client.storeChats(kFriends, kLongWait)
				|| !_client.discover()) {
			return fail(_client.error());
		}
		if (group) {
			// The sign-in is the case.
			begin();
		}
		if (const auto error = signIn()) {
			return fail(error);
		}
		if (group) {
			_units = group;
			return end();
		}
		if (_kind == QLatin1String("presence")) {
			return presences();
		} else if (_kind == QLatin1String("unnumbered")) {
			return texts(false, 0);
		} else if (_kind == QLatin1String("unread")) {
			return texts(true, kBacklog);
		} else if (_kind == QLatin1String("links") || _kind == QLatin1String("text")) {
			return longText();
		}
		return fail("no such case");
	}

private:
	QJsonObject fail(const char *error) {
		return { { "error", QString::fromLatin1(error) } };
	}

	const char *signIn() {
		BenchClient::Client::SignIn shown;
		shown.show = true;
		if (!_client.signIn(shown)) {
			return _client.error();
		}
		const auto main = _client.main();
		const auto synced = [&] {
			return App::allHistories().size() >= kFriends + 1
				&& (_kind != QLatin1String("group") || Xmpp::peerData()->group(groupId()));
		};
		if (!waitFor(synced, kLongWait) || !quiet()) {
			return "the sync did not bring every chat";
		}
		if (_kind == QLatin1String("links") || _kind == QLatin1String("text")) {
			main->showPeerHistory(kBusy, QString());
			if (!waitFor([&] { return main->historyPeer() == kBusy; }, ChatTest::kWait) || !quiet()) {
				return "the chat did not open";
			}
		}
		return nullptr;
	}

	void begin() {
		_probe.restart();
		BenchClient::logStallsAtMonotonic(_probe);
		_timer.start();
		_cpu = threadSeconds();
		fprintf(stderr, "case %s %d begins at %.1f ms (monotonic)\n", qPrintable(_kind), _size, monotonicMs());
	}

	// The figures once the client has settled after the units came (done: when the last one did).
	QJsonObject end(std::optional<double> doneSeconds = std::nullopt) {
		const auto seconds = doneSeconds ? *doneSeconds : _timer.nsecsElapsed() / 1e9;
		const auto cpu = threadSeconds() - _cpu;
		if (!quiet()) {
			return fail("the session did not settle");
		}
		// Turns the units left behind (a repaint, a store's write) are in the window's loop by now.
		BenchClient::turnFor(500);
		const auto longest = _probe.longestUs() / 1000.;
		fprintf(stderr, "case %s %d ends at %.1f ms (monotonic)\n", qPrintable(_kind), _size, monotonicMs());
		_probe.reportStalls(0, nullptr);
		return { { "longest_ms", longest }, { "seconds", seconds }, { "thread_cpu_s", cpu }, { "units", _units },
			{ "turns", double(_probe.turns()) } };
	}

	// Presences of the contacts, each available then away again under resources of their own,
	// sent as the server's stream brings them; the last one tells they were all read.
	QJsonObject presences() {
		const auto domain = Xmpp::server()->xmppDomain;
		QStringList chunks;
		QString chunk;
		for (auto i = 0; i != _size; ++i) {
			const auto from = friendId(i % kFriends) + QLatin1Char('@') + domain + QStringLiteral("/r%1").arg((i / kFriends) % 8);
			const auto away = (i / (kFriends * 8)) % 2;
			chunk += QStringLiteral("<presence from='%1' to='{to}'%2/>").arg(from,
				away ? QStringLiteral(" type='unavailable'") : QString());
			if ((i + 1) % kPresenceChunk == 0) {
				chunks.append(chunk);
				chunk.clear();
			}
		}
		const auto lastFrom = friendId(0) + QLatin1Char('@') + domain;
		chunk += QStringLiteral("<presence from='%1/last' to='{to}'/>").arg(lastFrom);
		chunks.append(chunk);
		auto &roster = Xmpp::xmppManager()->xmppClient().rosterManager();
		QVector<QByteArray> commands;
		for (const auto &xml : qAsConst(chunks)) {
			commands.append(QJsonDocument(QJsonObject { { "action", "raw" }, { "to", kSelf }, { "xml", xml } })
				.toJson(QJsonDocument::Compact));
		}
		begin();
		for (const auto &command : qAsConst(commands)) {
			if (control(_client.server(), command).value("sent").toInt() != 1) {
				return fail("the presences were not sent");
			}
		}
		if (!waitFor([&] { return roster.presence(lastFrom, QStringLiteral("last")).type() == XcPresence::Available; },
				kLongWait)) {
			return fail("the presences did not arrive");
		}
		_units = _size;
		return end(_timer.nsecsElapsed() / 1e9);
	}

	// Texts from one contact, numbered or not, after a backlog of unread from the same contact.
	QJsonObject texts(bool numbered, int backlog) {
		const auto flood = [&](int count, const QString &body) {
			for (auto sent = 0, part = 0; sent < count; sent += kChunk, ++part) {
				const auto n = qMin(kChunk, count - sent);
				if (control(_client.server(), { { "action", "flood" }, { "from", kBusy }, { "to", kSelf }, { "count", n },
						{ "body", QStringLiteral("%1 %2").arg(body).arg(part) }, { "numbered", numbered } })
						.value("sent").toInt() != n) {
					return false;
				}
			}
			return true;
		};
		if (backlog) {
			const auto before = unread(kBusy);
			if (!flood(backlog, QStringLiteral("Before")) || !waitFor([&] { return unread(kBusy) >= before + backlog; },
					kLongWait) || !quiet()) {
				return fail("the backlog did not arrive");
			}
		}
		const auto before = unread(kBusy);
		begin();
		if (!flood(_size, QStringLiteral("Burst"))) {
			return fail("the texts were not sent");
		}
		const auto last = QStringLiteral("Burst %1 %2").arg((_size - 1) / kChunk).arg((_size - 1) % kChunk);
		if (!waitFor([&] { return unread(kBusy) >= before + _size && newestText(kBusy) == last; }, kLongWait)) {
			return fail("the texts did not arrive");
		}
		_units = _size;
		return end(_timer.nsecsElapsed() / 1e9);
	}

	// One long text into the open chat: links, or words with a link and an address now and then.
	QJsonObject longText() {
		QString body;
		if (_kind == QLatin1String("links")) {
			body.reserve(_size * 24);
			for (auto i = 0; i != _size; ++i) {
				body += QStringLiteral("see https://e%1.example.com ").arg(i % 1000);
			}
			_units = _size;
		} else {
			const auto unit = QStringLiteral("lorem example.com ipsum a@b.org `code` see you ");
			body = unit.repeated(_size / unit.size());
			_units = body.size();
		}
		const auto command = QJsonDocument(QJsonObject { { "action", "message" }, { "from", kBusy }, { "to", kSelf },
			{ "body", body } }).toJson(QJsonDocument::Compact);
		body.clear();
		const auto manager = Xmpp::xmppManager();
		auto received = 0;
		const auto connection = QObject::connect(manager, &Xmpp::XmppManager::newMessageReceived, [&] { ++received; });
		begin();
		if (control(_client.server(), command).value("id").toString().isEmpty()) {
			return fail("the text was not sent");
		}
		if (!waitFor([&] { return received > 0; }, kLongWait)) {
			return fail("the text did not arrive");
		}
		const auto done = _timer.nsecsElapsed() / 1e9;
		QObject::disconnect(connection);
		return end(done);
	}

	const QString _kind;
	const int _size;
	BenchClient::Client _client;
	StallProbe _probe;
	QElapsedTimer _timer;
	double _cpu = 0;
	int _units = 0;
};

int runCase(const QString &kind, int size) {
	Case test(kind, size);
	const auto result = test.run();
	BenchClient::printFigures(kMarker, result);
	return result.contains(QStringLiteral("error")) ? 1 : 0;
}

void runBenchmark(benchmark::State &state, const char *kind) {
	const auto size = int(state.range(0));
	for (auto _ : state) {
		const auto figures = BenchClient::figuresOfChild(kCaseVariable, QStringLiteral("%1 %2").arg(kind).arg(size),
			kMarker, kLongWait + 600000);
		if (BenchClient::skipped(state, figures)) {
			return;
		}
		state.SetIterationTime(figures.value(QStringLiteral("seconds")).toDouble());
		for (const auto name : { "longest_ms", "seconds", "thread_cpu_s", "units", "turns" }) {
			state.counters[name] = figures.value(QLatin1String(name)).toDouble();
		}
	}
}

void BM_StallPresences(benchmark::State &state) {
	runBenchmark(state, "presence");
}

void BM_StallGroupSignIn(benchmark::State &state) {
	runBenchmark(state, "group");
}

void BM_StallUnnumbered(benchmark::State &state) {
	runBenchmark(state, "unnumbered");
}

void BM_StallAfterUnread(benchmark::State &state) {
	runBenchmark(state, "unread");
}

void BM_StallLinks(benchmark::State &state) {
	runBenchmark(state, "links");
}

void BM_StallLongText(benchmark::State &state) {
	runBenchmark(state, "text");
}

BENCHMARK(BM_StallPresences)->Arg(1000)->Arg(10000)->Arg(100000)
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallGroupSignIn)->Arg(1003)->Arg(10003)->Arg(100003)
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallUnnumbered)->Arg(100)->Arg(1000)->Arg(10000)
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallAfterUnread)->Arg(1000)->Arg(10000)->Arg(100000)
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallLinks)->Arg(1000)->Arg(10000)->Arg(100000)
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallLongText)->Arg(150000)->Arg(1500000)->Arg(15000000)
	->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	BenchClient::prepareEnvironment(PEXI_SOURCE_DIR);
	QApplication app(argc, argv);
	const auto testCase = qEnvironmentVariable(kCaseVariable).split(QLatin1Char(' '));
	if (testCase.size() == 2) {
		InitOpenSSL openssl;
		BenchClient::startResources();
		return runCase(testCase[0], testCase[1].toInt());
	}
	return BenchClient::runBenchmarks(argc, argv);
}
