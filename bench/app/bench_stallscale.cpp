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

#include "chatserver.h"

#include "app/appsession.h"
#include "app/mainwidget.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "app/pspecific_linux.h"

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
#include "xmppcore/XcRosterManager.h"

#include <QApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <optional>

namespace {

constexpr int kLongWait = 1800000;
constexpr int kChunk = 1000; // texts per control request
constexpr int kPresenceChunk = 5000; // presences per control request
constexpr int kFriends = 100;
constexpr int kBacklog = 10000; // unread before the measured texts of the unread case
const QString kSelf = QStringLiteral("u1001");
const QString kBusy = QStringLiteral("u1002"); // the chat the texts arrive in
const char kCaseVariable[] = "PEXI_BENCH_STALLSCALE_CASE";

QString friendId(int index) {
	return QStringLiteral("u%1").arg(20000 + index);
}

QString groupId() {
	return QStringLiteral("u1001_2");
}

QJsonObject organisation(int groupMembers) {
	QJsonArray accounts {
		QJsonObject { { "user", kSelf }, { "password", "alice-pass" }, { "phone", "13800000001" }, { "code", "246810" },
			{ "nickname", "Alice" }, { "token", "alice-token" } },
		QJsonObject { { "user", kBusy }, { "password", "bob-pass" }, { "nickname", "Bob" } },
	};
	QJsonArray friends { QJsonArray { kSelf, kBusy } };
	for (auto i = 0; i != kFriends; ++i) {
		accounts.append(QJsonObject { { "user", friendId(i) }, { "nickname", QStringLiteral("Member %1").arg(i) },
			{ "key_seed", "organisation" } });
		friends.append(QJsonArray { kSelf, friendId(i) });
	}
	QJsonObject result { { "accounts", accounts }, { "friends", friends } };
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

bool waitFor(const std::function<bool()> &done, int ms) {
	return QTest::qWaitFor(done, ms);
}

// A few seconds without a service request waiting: what the case started has ended.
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

// A control request answered when the server is done, however long that takes. Written beforehand
// when it is long: writing a text of megabytes as JSON takes the window's thread a while.
QJsonObject control(ChatTest::ChatServer &server, const QByteArray &command) {
	QNetworkAccessManager network;
	QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control")
		.arg(server.description().value(QStringLiteral("control_port")).toInt())));
	request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
	request.setTransferTimeout(kLongWait);
	const auto reply = network.post(request, command);
	QEventLoop loop;
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	loop.exec();
	const auto data = reply->readAll();
	reply->deleteLater();
	return QJsonDocument::fromJson(data).object();
}

QJsonObject control(ChatTest::ChatServer &server, const QJsonObject &command) {
	return control(server, QJsonDocument(command).toJson(QJsonDocument::Compact));
}

int unread(const QString &peer) {
	const auto found = Xmpp::peerData()->peer(peer);
	return found ? found->unreadNumber() : -1;
}

// The text of the chat's newest stored message.
QString newestText(const QString &peer) {
	const auto found = Xmpp::peerData()->peer(peer);
	const auto id = found ? found->lastMessage() : QString();
	return id.isEmpty() ? QString() : Xmpp::messageData()->storedValue(id, QStringLiteral("content")).toString();
}

double monotonicMs() {
	timespec now = {};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double threadSeconds() {
	timespec now = {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void logStalls(StallProbe &probe) {
	if (const auto ms = qEnvironmentVariableIntValue("PEXI_STALL_LOG_MS")) {
		probe.reportStalls(ms, [](qint64 stall) {
			fprintf(stderr, "stall of %lld ms, ended at %.1f ms (monotonic)\n", static_cast<long long>(stall), monotonicMs());
		});
	}
}

// The client signed in with the organisation and its main widget shown, then one case.
class Case {
public:
	Case(const QString &kind, int size) : _kind(kind), _size(size) {
	}

	QJsonObject run() {
		const auto group = _kind == QLatin1String("group") ? _size : 0;
		const auto config = _dir.filePath(QStringLiteral("organisation.json"));
		{
			QFile file(config);
			if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(organisation(group)).toJson()) <= 0) {
				return fail("the configuration was not written");
			}
		}
		if (!_dir.isValid() || !_server.start(_dir.path(), ChatTest::ChatServer::Deployment::Loaded, config)) {
			return fail("the test chat server did not start");
		}
		Local::readSettings();
		Local::loadMap(QByteArray());
		QJsonArray senders;
		for (auto i = 0; i != kFriends; ++i) {
			senders.append(friendId(i));
		}
		if (control(_server, { { "action", "flood" }, { "senders", senders }, { "to", kSelf }, { "store", true },
				{ "body", "Hello from the organisation" } }).value("sent").toInt() != kFriends) {
			return fail("the chats were not stored");
		}
		QSignalSpy discovered(Xmpp::xmppManager(), &Xmpp::XmppManager::serverDiscoverSucceed);
		AppSession::startSession();
		if (!discovered.count() && !discovered.wait(ChatTest::kWait)) {
			return fail("the server was not discovered");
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
		const auto manager = Xmpp::xmppManager();
		QSignalSpy succeeded(manager, &Xmpp::XmppManager::loginSucceed);
		if (!manager->passwordLogin(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.bench"), false)
				|| !succeeded.wait(ChatTest::kWait)) {
			return "the sign-in failed";
		}
		const auto me = Xmpp::self();
		std::optional<bool> opened;
		QObject caller;
		Local::DB::initDBInBackground(me + QLatin1Char('@') + Xmpp::server()->xmppDomain,
			SMKeysStore::instance().sharedSecret(me, me), &caller, [&](bool result) { opened = result; });
		if (!waitFor([&] { return opened.has_value(); }, ChatTest::kWait) || !*opened) {
			return "the account's stores did not open";
		}
		// The main widget a turn later, as the window starts it.
		QTest::qWait(0);
		Xmpp::initData();
		_main = std::make_unique<MainWidget>(nullptr);
		_main->resize(1280, 800);
		_main->show();
		_main->start();
		const auto synced = [&] {
			return App::allHistories().size() >= kFriends + 1
				&& (_kind != QLatin1String("group") || Xmpp::peerData()->group(groupId()));
		};
		if (!waitFor(synced, kLongWait) || !quiet()) {
			return "the sync did not bring every chat";
		}
		if (_kind == QLatin1String("links") || _kind == QLatin1String("text")) {
			_main->showPeerHistory(kBusy, QString());
			if (!waitFor([&] { return _main->historyPeer() == kBusy; }, ChatTest::kWait) || !quiet()) {
				return "the chat did not open";
			}
		}
		return nullptr;
	}

	void begin() {
		_probe.restart();
		logStalls(_probe);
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
		QTest::qWait(500);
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
			if (control(_server, command).value("sent").toInt() != 1) {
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
				if (control(_server, { { "action", "flood" }, { "from", kBusy }, { "to", kSelf }, { "count", n },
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
		if (control(_server, command).value("id").toString().isEmpty()) {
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
	QTemporaryDir _dir;
	ChatTest::ChatServer _server;
	std::unique_ptr<MainWidget> _main;
	StallProbe _probe;
	QElapsedTimer _timer;
	double _cpu = 0;
	int _units = 0;
};

int runCase(const QString &kind, int size) {
	QJsonObject result;
	{
		Case test(kind, size);
		result = test.run();
		printf("stall-case %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
		fflush(stdout);
		App::allHistories().clearAll();
		if (Xmpp::xmppManager()) {
			Xmpp::xmppManager()->logout(true);
		}
	}
	Local::DB::closeDB();
	return result.contains(QStringLiteral("error")) ? 1 : 0;
}

// The case run in a process of its own; its figures, or an error.
QJsonObject inChild(const QString &kind, int size) {
	QProcess child;
	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(QString::fromLatin1(kCaseVariable), QStringLiteral("%1 %2").arg(kind).arg(size));
	child.setProcessEnvironment(environment);
	child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	child.start(QCoreApplication::applicationFilePath(), QStringList());
	if (!child.waitForFinished(kLongWait + 600000)) {
		child.kill();
		child.waitForFinished();
		return { { "error", "the case did not end" } };
	}
	for (const auto &line : child.readAllStandardOutput().split('\n')) {
		if (line.startsWith("stall-case ")) {
			return QJsonDocument::fromJson(line.mid(11)).object();
		}
	}
	return { { "error", "the case printed no figures" } };
}

void runBenchmark(benchmark::State &state, const char *kind) {
	const auto size = int(state.range(0));
	for (auto _ : state) {
		const auto figures = inChild(QString::fromLatin1(kind), size);
		if (figures.contains(QStringLiteral("error"))) {
			state.SkipWithError(figures.value(QStringLiteral("error")).toString().toStdString().c_str());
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
	qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
	if (!qEnvironmentVariableIsSet("PEXI_SOURCE_DIR")) {
		qputenv("PEXI_SOURCE_DIR", PEXI_SOURCE_DIR);
	}
	QApplication app(argc, argv);
	const auto testCase = qEnvironmentVariable(kCaseVariable).split(QLatin1Char(' '));
	if (testCase.size() == 2) {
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
		return runCase(testCase[0], testCase[1].toInt());
	}
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
