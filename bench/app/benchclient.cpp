/*
 * Runs a whole client against a local test server and measures it. A Client is taken through
 * startServer, discover and signIn in that order, each returning false with the reason kept in
 * error(). The waits run the event loop on the calling thread, so the client goes on working while
 * a benchmark waits. Stall logging hangs callbacks on a StallProbe and, if asked by environment
 * variables, has threads write their own stacks from a signal handler. A case can also run in a
 * child process, which hands its figures back as one marked line of JSON on its standard output.
 */
#include "benchclient.h"

#include "benchchat.h"
#include "installedconversations.h"

#include "app/shell/appsession.h"
#include "app/window/mainwidget.h"
#include "model/appregistry.h"

#include "core/settings.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "records/smkeysstore.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace BenchClient {

void prepareEnvironment(const char *sourceDir, bool keepLoggingRules) {
	if (!keepLoggingRules || !qEnvironmentVariableIsSet("QT_LOGGING_RULES")) {
		qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
	}
	// A folder already named in the environment wins over the caller's sourceDir.
	if (!qEnvironmentVariableIsSet("PEXI_SOURCE_DIR")) {
		qputenv("PEXI_SOURCE_DIR", sourceDir);
	}
}

void startResources() {
	BenchChat::startApp();
	// startApp leaves this mode alone; BenchChat::signIn sets it, and the client here signs in
	// without that function.
	cSetSecurityMode(true);
}

int runBenchmarks(int &argc, char **argv) {
	// Takes the flags it knows out of argv and lowers argc, hence the reference: the caller sees
	// only what is left.
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}

void turnFor(int ms) {
	QEventLoop loop;
	QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
	loop.exec();
	// The nested loop does not carry out a deleteLater called outside it, so those deletions are
	// asked for by their event type. Without this, objects dropped between turns would pile up
	// during a long wait.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool waitFor(const std::function<bool()> &done, int ms) {
	QDeadlineTimer deadline(ms, Qt::PreciseTimer);
	// The condition is looked at before the clock, so one that already holds succeeds even with ms
	// at 0, and it gets a last look after the final turn. The last turn is cut to what is left: 25
	// ms gives turns of about 10, 10 and 5.
	while (!done()) {
		const auto left = deadline.remainingTime();
		if (left <= 0) {
			return false;
		}
		turnFor(int(std::min<qint64>(10, left)));
	}
	return true;
}

// Two clocks run: one for the whole wait, one restarted at each look that finds work pending.
// limitMs has to be larger than calmMs for the calm to be reached, and the limit is checked only
// between pauses, so a call can overrun it by one pause.
bool quiet(int limitMs, int calmMs, const std::function<void(int)> &pause) {
	QElapsedTimer calm;
	calm.start();
	QElapsedTimer all;
	all.start();
	while (all.elapsed() < limitMs) {
		if (!ChatTest::settled()) {
			calm.restart();
		} else if (calm.elapsed() >= calmMs) {
			return true;
		}
		if (pause) {
			pause(20);
		} else {
			turnFor(20);
		}
	}
	return false;
}

QJsonObject control(ChatTest::ChatServer &server, const QByteArray &command, int timeoutMs) {
	QNetworkAccessManager network;
	QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control")
		.arg(server.description().value(QStringLiteral("control_port")).toInt())));
	request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
	request.setTransferTimeout(timeoutMs);
	const auto reply = network.post(request, command);
	QEventLoop loop;
	// A transfer that times out is aborted and finishes too, so this one signal ends the loop on
	// success and failure alike. A failed request then usually leaves no JSON object to parse, and
	// the caller gets an empty one whose values read as defaults.
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	loop.exec();
	const auto data = reply->readAll();
	reply->deleteLater();
	return QJsonDocument::fromJson(data).object();
}

QJsonObject control(ChatTest::ChatServer &server, const QJsonObject &command, int timeoutMs) {
	return control(server, QJsonDocument(command).toJson(QJsonDocument::Compact), timeoutMs);
}

QString friendId(int index) {
	// Index 0 is u20000, which keeps friends clear of kSelf and kBusy.
	return QStringLiteral("u%1").arg(20000 + index);
}

QJsonObject organisation(int friends, const QJsonArray &moreAccounts, const QJsonArray &morePairs) {
	QJsonArray accounts {
		QJsonObject { { "user", kSelf }, { "password", "alice-pass" }, { "phone", "13800000001" }, { "code", "246810" },
			{ "nickname", "Alice" }, { "token", "alice-token" } },
		QJsonObject { { "user", kBusy }, { "password", "bob-pass" }, { "nickname", "Bob" } },
	};
	QJsonArray pairs { QJsonArray { kSelf, kBusy } };
	for (const auto &account : moreAccounts) {
		accounts.append(account);
	}
	for (const auto &pair : morePairs) {
		pairs.append(pair);
	}
	// With friends at 2 this adds u20000 and u20001, each paired with kSelf; they get no password
	// here, unlike the two fixed accounts.
	for (auto i = 0; i != friends; ++i) {
		accounts.append(QJsonObject { { "user", friendId(i) }, { "nickname", QStringLiteral("Member %1").arg(i) },
			{ "key_seed", "organisation" } });
		pairs.append(QJsonArray { kSelf, friendId(i) });
	}
	return { { "accounts", accounts }, { "friends", pairs } };
}

int unread(const QString &peer) {
	const auto found = Xmpp::peerData()->peer(peer);
	// -1 tells an unknown peer from one with nothing unread.
	return found ? found->unreadNumber() : -1;
}

QString newestText(const QString &peer) {
	const auto found = Xmpp::peerData()->peer(peer);
	const auto id = found ? found->lastMessage() : QString();
	// Empty for an unknown peer as well as for a chat without a last message.
	return id.isEmpty() ? QString() : Xmpp::messageData()->storedValue(id, QStringLiteral("content")).toString();
}

double monotonicMs() {
	timespec now = {};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

namespace {

// The stack of the window's thread, written to the standard error by a signal the stall watchdog
// sends while a stall lasts: the program's own frames as offsets into it (tools/stall_stacks.py
// names them with addr2line), the libraries' as addresses.
pthread_t gWindowThread;
// Set, like gWindowThread, before the handler is installed, because the handler reads both from
// whichever thread it interrupts.
std::uintptr_t gProgramBase = 0;

// Digits are collected lowest first and then copied out backwards: 0x1a3 is gathered as 3, a, 1
// and written as 1a3. The do loop makes zero come out as one digit. out is moved past the text, no
// terminator is added, and nothing is allocated, since this runs inside a signal handler.
void writeHex(char *&out, std::uintptr_t value) {
	char digits[2 * sizeof(value)];
	int n = 0;
	do {
		digits[n++] = "0123456789abcdef"[value & 15];
		value >>= 4;
	} while (value);
	while (n) {
		*out++ = digits[--n];
	}
}

void writeStack(int) {
	void *frames[48];
	const auto count = backtrace(frames, 48);
	// A frame takes at most 18 characters on a 64-bit system (space, plus sign, 16 digits), so 20
	// for each leaves room to spare for the label, a thread id and the line end. Raising the frame
	// count means changing the array, the backtrace limit and this size together.
	char line[48 * 20 + 16];
	auto out = line;
	for (const char c : { 's', 't', 'a', 'c', 'k', ':' }) {
		*out++ = c;
	}
	if (pthread_self() != gWindowThread) {
		// Another thread's, with PEXI_STALL_STACKS_ALL: the thread's id first.
		*out++ = ' ';
		*out++ = '#';
		writeHex(out, std::uintptr_t(gettid()));
	}
	for (auto i = 0; i != count; ++i) {
		const auto at = reinterpret_cast<std::uintptr_t>(frames[i]);
		*out++ = ' ';
		// With the base at 0x555555554000, a frame at 0x555555555234 is written as +1234.
		// Addresses below the base or 0x10000000 and more above it are written whole.
		if (at >= gProgramBase && at - gProgramBase < 0x10000000) {
			*out++ = '+';
			writeHex(out, at - gProgramBase);
		} else {
			writeHex(out, at);
		}
	}
	*out++ = '\n';
	// Written straight to the descriptor in one call, because stdio may hold a lock in the very
	// thread that was interrupted.
	[[maybe_unused]] const auto written = write(2, line, size_t(out - line));
}

// With PEXI_STALL_STACK_MS=N the window's stack is written once a stall lasted N ms, and again each
// time it doubled (with PEXI_STALL_STACKS_ALL every thread's).
void writeStallStacks(StallProbe &probe) {
	// Unset, zero or not a number all leave the stacks off.
	if (const auto ms = qEnvironmentVariableIntValue("PEXI_STALL_STACK_MS")) {
		Dl_info info {};
		// The address of a function of this program is enough to look up where the program was
		// loaded.
		if (dladdr(reinterpret_cast<void *>(&writeHex), &info)) {
			gProgramBase = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
		}
		// The calling thread is taken as the window's, so the logging functions have to be called
		// on that thread.
		gWindowThread = pthread_self();
		void *warm[4];
		backtrace(warm, 4); // loads the unwinder outside the handler
		signal(SIGUSR2, writeStack);
		probe.watchStalls(ms, [](qint64 soFar) {
			fprintf(stderr, "stall lasting %lld ms:\n", static_cast<long long>(soFar));
			pthread_kill(gWindowThread, SIGUSR2);
			if (qEnvironmentVariableIsSet("PEXI_STALL_STACKS_ALL")) {
				// Every other thread's too: which holds what the window waits for.
				const auto self = gettid();
				for (const auto &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
					const auto tid = task.toInt();
					// Skips names that are not numbers, the thread running this callback, and the
					// main thread, whose id equals the process id.
					if (tid && tid != self && tid != getpid()) {
						// /proc gives kernel thread ids, which pthread_kill does not accept, so
						// the signal is sent by system call.
						syscall(SYS_tgkill, getpid(), tid, SIGUSR2);
					}
				}
			}
		});
	}
}

} // namespace

void logStallsAtMonotonic(StallProbe &probe) {
	writeStallStacks(probe);
	if (const auto ms = qEnvironmentVariableIntValue("PEXI_STALL_LOG_MS")) {
		probe.reportStalls(ms, [](qint64 stall) {
			fprintf(stderr, "stall of %lld ms, ended at %.1f ms (monotonic)\n", static_cast<long long>(stall), monotonicMs());
		});
	}
}

void logStallsInto(StallProbe &probe, const char *what) {
	writeStallStacks(probe);
	if (const auto ms = qEnvironmentVariableIntValue("PEXI_STALL_LOG_MS")) {
		QElapsedTimer since;
		since.start();
		// The timer is copied into the callback and keeps its start, while what is kept only as a
		// pointer and has to outlive the probe's use of it; a string literal does.
		probe.reportStalls(ms, [since, what](qint64 stall) {
			fprintf(stderr, "stall of %lld ms, ended %lld ms into the %s\n", static_cast<long long>(stall),
				static_cast<long long>(since.elapsed()), what);
		});
	}
}

Client::Client() : _server(std::make_unique<ChatTest::ChatServer>()) {
}

// The window goes before the conversations that were built for it, and the logout comes before the
// database closes. The server and the temporary folder are members, destroyed after this body in
// reverse order of declaration, so a server not stopped earlier is still there during the logout.
Client::~Client() {
	_main.reset();
	_conversations.reset();
	App::allHistories().clearAll();
	if (Xmpp::xmppManager()) {
		Xmpp::xmppManager()->logout(true);
	}
	Local::DB::closeDB();
}

bool Client::startServer(const QJsonObject &organisation) {
	if (!_dir.isValid()) {
		return fail("no temporary folder");
	}
	const auto path = _dir.filePath(QStringLiteral("organisation.json"));
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(organisation).toJson(QJsonDocument::Compact)) <= 0) {
		return fail("the organisation was not written");
	}
	// Closing flushes the file, so the server finds it complete when it is started with the path.
	file.close();
	if (!_server->start(_dir.path(), ChatTest::ChatServer::Deployment::Loaded, path)) {
		return fail("the test chat server did not start");
	}
	Local::readSettings();
	Local::loadMap(QByteArray());
	return true;
}

bool Client::storeChats(int chats, int timeoutMs) {
	QJsonArray senders;
	for (auto i = 0; i != chats; ++i) {
		senders.append(friendId(i));
	}
	// For 3 chats the senders are u20000 to u20002, so the organisation needs at least that many
	// friends. A request that timed out has no "sent" and counts as 0, which fails for a positive
	// number of chats.
	if (control(*_server, { { "action", "flood" }, { "senders", senders }, { "to", kSelf }, { "store", true },
			{ "body", "Hello from the organisation" } }, timeoutMs).value("sent").toInt() != chats) {
		return fail("the chats were not stored");
	}
	return true;
}

bool Client::discover() {
	QSignalSpy discovered(Xmpp::xmppManager(), &Xmpp::XmppManager::serverDiscoverSucceed);
	AppSession::startSession();
	// The spy exists before the session starts and its count is looked at first, since wait()
	// notices only signals that come after it is called.
	if (!discovered.count() && !discovered.wait(ChatTest::kWait)) {
		return fail("the server was not discovered");
	}
	return true;
}

bool Client::signIn(const SignIn &how) {
	const auto manager = Xmpp::xmppManager();
	QSignalSpy succeeded(manager, &Xmpp::XmppManager::loginSucceed);
	if (!manager->passwordLogin(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.bench"), how.reconnect)
			|| !succeeded.wait(ChatTest::kWait)) {
		return fail("the sign-in failed");
	}
	const auto me = Xmpp::self();
	// Empty until the callback reports, then whether the opening worked. The value is read below
	// only after the wait succeeded, so it is never read while empty.
	std::optional<bool> opened;
	QObject caller;
	Local::DB::initDBInBackground(me + QLatin1Char('@') + Xmpp::server()->xmppDomain,
		SMKeysStore::instance().sharedSecret(me, me), &caller, [&](bool result) { opened = result; });
	if (!how.wait([&] { return opened.has_value(); }, ChatTest::kWait) || !*opened) {
		return fail("the account's stores did not open");
	}
	// The main window comes a turn later, as the window starts it.
	QTimer turn;
	turn.setSingleShot(true);
	QSignalSpy turned(&turn, &QTimer::timeout);
	turn.start(0);
	if (!turned.wait(ChatTest::kWait)) {
		return fail("the loop did not turn");
	}
	Xmpp::initData();
	// What the program's composition root builds over the session before its window.
	_conversations = std::make_unique<TestSupport::InstalledConversations>();
	_main = std::make_unique<MainWidget>(nullptr);
	_main->resize(1280, 800);
	if (how.show) {
		_main->show();
	}
	_main->start();
	return true;
}

void Client::stopServer() {
	// From here on server() and storeChats must not be called, as both dereference this pointer.
	_server.reset();
}

bool Client::fail(const char *why) {
	// Only the pointer is kept, so why has to outlive the client, as a literal does. The false
	// result lets a step fail in a single return.
	_error = why;
	return false;
}

void printFigures(const char *marker, const QJsonObject &figures) {
	printf("%s %s\n", marker, QJsonDocument(figures).toJson(QJsonDocument::Compact).constData());
	// Standard output to a pipe is buffered in blocks; the flush gets the line to the parent even
	// if the process later ends abruptly.
	fflush(stdout);
}

QJsonObject figuresOfChild(const QString &program, const QStringList &arguments,
		const QProcessEnvironment &environment, const char *marker, int timeoutMs) {
	QProcess child;
	child.setProcessEnvironment(environment);
	// Errors and stall logs of the child show up directly, while its standard output is held back
	// to be searched for the marker.
	child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	child.start(program, arguments);
	// Also false when the program could not be started, which then gives the same error as a
	// timeout.
	if (!child.waitForFinished(timeoutMs)) {
		child.kill();
		child.waitForFinished();
		return { { "error", "the case did not end" } };
	}
	// The space keeps a marker from matching a longer one that begins with it. The first matching
	// line is taken and the exit code is not looked at.
	const auto prefix = QByteArray(marker) + ' ';
	for (const auto &line : child.readAllStandardOutput().split('\n')) {
		if (line.startsWith(prefix)) {
			return QJsonDocument::fromJson(line.mid(prefix.size())).object();
		}
	}
	return { { "error", "the case printed no figures" } };
}

QJsonObject figuresOfChild(const char *variable, const QString &value, const char *marker, int timeoutMs) {
	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(QString::fromLatin1(variable), value);
	// No arguments are passed on: the child can tell its case only from the variable, which
	// replaces any inherited value.
	return figuresOfChild(QCoreApplication::applicationFilePath(), QStringList(), environment, marker, timeoutMs);
}

bool skipped(benchmark::State &state, const QJsonObject &figures) {
	if (!figures.contains(QStringLiteral("error"))) {
		return false;
	}
	// This marks the run as failed but does not leave the benchmark function, so the caller has to
	// return when it gets true.
	state.SkipWithError(figures.value(QStringLiteral("error")).toString().toStdString().c_str());
	return true;
}

} // namespace BenchClient
