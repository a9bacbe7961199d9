#pragma once

// What the benchmarks of the whole client share: the program's start, the test chat server with an
// organisation, a client signed in to it as the program signs in, the wait until the session is
// quiet, control requests that may take long, and each case run in a process of its own.

#include "chatserver.h"

#include "core/stall_probe.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

class MainWidget;

namespace TestSupport {
class InstalledConversations;
} // namespace TestSupport

namespace BenchClient {

// The signed-in user and the contact the texts come from.
inline const QString kSelf = QStringLiteral("u1001");
inline const QString kBusy = QStringLiteral("u1002");

// Before the QApplication: no line per message (it would be timed with the messages), and where the
// test chat server's script is. With keepLoggingRules, rules already set stay.
void prepareEnvironment(const char *sourceDir, bool keepLoggingRules = false);
// What the client's window needs of the program's start, after the QApplication exists and while
// the caller's InitOpenSSL lives.
void startResources();
int runBenchmarks(int &argc, char **argv);

// The window's loop run for ms, as the client's own loop runs: QTest's waits sleep up to 10 ms
// between their turns, and whatever came meanwhile waited out the sleep, counted in the stalls.
void turnFor(int ms);
// The loop run (as turnFor) until done, looked at every 10 ms, or ms passed.
bool waitFor(const std::function<bool()> &done, int ms);
// Two seconds (calmMs) without a service request waiting, within limitMs: what the case started has
// ended. pause lets the loop run between looks (the loop run as waitFor runs it when not given).
bool quiet(int limitMs, int calmMs = 2000, const std::function<void(int)> &pause = nullptr);

// A control request answered when the server is done, however long that takes (up to timeoutMs).
// Written beforehand when it is long: writing a text of megabytes as JSON takes the window's thread
// a while.
QJsonObject control(ChatTest::ChatServer &server, const QByteArray &command, int timeoutMs);
QJsonObject control(ChatTest::ChatServer &server, const QJsonObject &command, int timeoutMs);

QString friendId(int index);
// The server's accounts: the user, the busy contact, then more, then as many friends of the user
// (friendId); friends pairs in the same order.
QJsonObject organisation(int friends, const QJsonArray &moreAccounts = {}, const QJsonArray &morePairs = {});

int unread(const QString &peer);
// The text of the chat's newest stored message.
QString newestText(const QString &peer);

double monotonicMs();
// PEXI_STALL_LOG_MS=N: each stall of N ms and more, with when it ended, to tell which turn it was
// or find it among a profiler's samples: on the monotonic clock, or counted from now, "into the"
// what. With PEXI_STALL_STACK_MS=N also the window's stack once a stall lasted N ms, and each time
// it doubled (tools/stall_stacks.py names its frames).
void logStallsAtMonotonic(StallProbe &probe);
void logStallsInto(StallProbe &probe, const char *what);

// One client against a test chat server of its own; signed out, its stores closed and the server
// stopped when it goes.
class Client {
public:
	struct SignIn {
		bool reconnect = false;
		bool show = false;
		// The waits of the sign-in (the stores' opening).
		std::function<bool(const std::function<bool()> &, int)> wait = waitFor;
	};

	Client();
	~Client();

	// The server started with the organisation and the client's settings read.
	bool startServer(const QJsonObject &organisation);
	// The chats of the first chats friends, each one stored text of its friend.
	bool storeChats(int chats, int timeoutMs);
	// The session created, which finds the server.
	bool discover();
	bool start(const QJsonObject &organisation) {
		return startServer(organisation) && discover();
	}
	// As the program signs in: the session, the account's stores opened on a thread, then, a turn
	// after they are open, the main window, which starts the sync. False when the sign-in itself
	// failed; whether the sync ended is the caller's to wait for.
	bool signIn(const SignIn &how);
	bool signIn() {
		return signIn(SignIn());
	}
	// The server alone, for a program that leaves the rest to its exit.
	void stopServer();

	bool fail(const char *why);
	const char *error() const { return _error; }
	MainWidget *main() const { return _main.get(); }
	ChatTest::ChatServer &server() { return *_server; }

private:
	QTemporaryDir _dir;
	std::unique_ptr<ChatTest::ChatServer> _server;
	std::unique_ptr<TestSupport::InstalledConversations> _conversations;
	std::unique_ptr<MainWidget> _main;
	const char *_error = nullptr;
};

// A case's figures as the one line its process prints, marker first.
void printFigures(const char *marker, const QJsonObject &figures);
// The case run in a process of its own (program with arguments, in environment); the figures of its
// line that starts with marker, or an error.
QJsonObject figuresOfChild(const QString &program, const QStringList &arguments,
	const QProcessEnvironment &environment, const char *marker, int timeoutMs);
// The same, this program again with the case in the variable of its environment.
QJsonObject figuresOfChild(const char *variable, const QString &value, const char *marker, int timeoutMs);
// True, with the benchmark skipped, when the figures are an error.
bool skipped(benchmark::State &state, const QJsonObject &figures);

} // namespace BenchClient
