// The window's longest stall: how long the event loop of the window's thread goes without turning
// (StallProbe, a timer's lateness) while the whole client, signed in to the test chat server, takes
// what a busy organisation brings. Sign-in: the first sync brings 5 000 chats (each a stored text
// from a friend), 5 000 friends and a group of 20 000 members. Incoming: 1 000 texts arrive, as the
// server sends them in one go, in a chat that holds 10 000 unread. Paging: a chat of 100 000 stored
// messages is opened and scrolled up, page by page, to its first message. Each reports longest_ms
// (goal: 50 ms) and the seconds the scenario took.

#include "benchclient.h"

#include "app/window/mainwidget.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"

#include "core/resident_pages.h"
#include "core/stall_probe.h"
#include "core/types.h"
#include "gui/scrollarea.h"
#include "storage/localdb.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

#include <malloc.h>

namespace {

using BenchClient::kBusy;
using BenchClient::kSelf;
using BenchClient::unread;
using BenchClient::waitFor;

constexpr int kChats = 5000;
constexpr int kGroupMembers = 20000;
constexpr int kUnread = 10000;
constexpr int kIncoming = 1000;
constexpr int kChatMessages = 100000;
constexpr int kLongWait = 600000;
// kBusy: the chat the texts arrive in.
const QString kLong = QStringLiteral("u1003"); // the chat of 100 000 messages

// The server's accounts, friends and groups: the built-in ones and the organisation's.
QJsonObject organisation() {
	auto result = BenchClient::organisation(kChats,
		{ QJsonObject { { "user", kLong }, { "password", "carol-pass" }, { "nickname", "Carol" } } },
		{ QJsonArray { kSelf, kLong }, QJsonArray { kBusy, kLong } });
	QJsonArray members { kSelf, kBusy, kLong };
	for (auto i = 3; i != kGroupMembers; ++i) {
		members.append(QStringLiteral("u%1").arg(100000 + i));
	}
	const QJsonArray groups {
		QJsonObject { { "id", "u1001_1" }, { "subject", "Test group" }, { "owner", kSelf },
			{ "members", QJsonArray { kSelf, kBusy, kLong } } },
		QJsonObject { { "id", "u1001_2" }, { "subject", "Whole company" }, { "owner", kSelf }, { "members", members } },
	};
	result.insert(QStringLiteral("groups"), groups);
	return result;
}

QString messageId(int index) {
	const auto digest = QCryptographicHash::hash("long:" + QByteArray::number(index), QCryptographicHash::Md5);
	return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces);
}

// A message of the long chat as the store keeps a received or sent one, read.
Xmpp::Message *storedMessage(int index) {
	auto message = new Xmpp::Message(messageId(index));
	message->setContent(QStringLiteral("Line %1 of a long chat, now and then long enough to wrap over the width "
		"of the list%2").arg(index).arg((index % 7) ? QString() : QStringLiteral(" and take a second line or more")));
	message->setWith(kLong);
	message->setSrc((index % 3) ? kLong : kSelf);
	message->setTimestamp(QString::number(1700000000000LL + index * 60000LL));
	message->setType(Xmpp::Message::Text);
	message->setChatType(Xmpp::Message::SingleChat);
	message->setDir((index % 3) ? Xmpp::Message::Recv : Xmpp::Message::Send);
	message->setReadState(Xmpp::Message::Read);
	message->setSecurity(false);
	message->setSeqNo(index + 1);
	message->setState(Xmpp::Message::Success);
	return message;
}

// What the sync started has ended.
bool quiet() {
	return BenchClient::quiet(kLongWait);
}

struct Figures {
	double longestMs = -1;
	double seconds = 0;
	qint64 turns = 0;
};

Figures taken(const StallProbe &probe, const QElapsedTimer &timer) {
	return { probe.longestUs() / 1000., timer.nsecsElapsed() / 1e9, probe.turns() };
}

// The client signed in with the organisation, the sync's stall kept; made on first use.
class World {
public:
	World() {
		// The 5 000 chats, each one stored text of a friend, before the user signs in.
		if (!_client.startServer(organisation()) || !_client.storeChats(kChats, kLongWait) || !_client.discover()) {
			_error = _client.error();
			return;
		}
		// As the client sets the allocator once its first window is shown: without it a free gave
		// the heap's top back (sbrk) with the allocator's lock held while the window waited for it.
		mallopt(M_ARENA_MAX, 1);
		ResidentPages::mapLargeBlocksApart();
		signIn();
	}

	const char *error() const { return _error; }
	const Figures &signInFigures() const { return _signIn; }
	MainWidget *main() const { return _client.main(); }
	StallProbe &probe() { return _probe; }
	ChatTest::ChatServer &server() { return _client.server(); }

private:
	// The sign-in, until the sync brought every chat.
	void signIn() {
		QElapsedTimer timer;
		timer.start();
		_probe.restart();
		// As the client does under the same switch.
		BenchClient::logStallsInto(_probe, "sign-in");
		if (!_client.signIn()) {
			_error = _client.error();
			return;
		}
		const auto chats = [] { return App::allHistories().size(); };
		if (!waitFor([&] { return chats() >= kChats; }, kLongWait) || !quiet()) {
			_error = "the sync did not bring every chat";
			return;
		}
		_signIn = taken(_probe, timer);
		// The cases after it log on the monotonic clock, to be matched with a profiler's or a
		// sampler's times.
		BenchClient::logStallsAtMonotonic(_probe);
		// Quiet again before what is measured next.
		_signIn.seconds -= 2.;
	}

	BenchClient::Client _client;
	StallProbe _probe;
	Figures _signIn;
	const char *_error = nullptr;
};

// Dropped at the end of main, which stops the server.
std::unique_ptr<World> gWorld;

World &world() {
	if (!gWorld) {
		gWorld = std::make_unique<World>();
	}
	return *gWorld;
}

void report(benchmark::State &state, const Figures &figures) {
	state.SetIterationTime(figures.seconds);
	state.counters["longest_ms"] = figures.longestMs;
	state.counters["turns"] = double(figures.turns);
	state.counters["seconds"] = figures.seconds;
}

void BM_StallSignIn(benchmark::State &state) {
	auto &w = world();
	for (auto _ : state) {
		if (w.error()) {
			state.SkipWithError(w.error());
			return;
		}
		report(state, w.signInFigures());
	}
}

void BM_StallIncoming(benchmark::State &state) {
	auto &w = world();
	for (auto _ : state) {
		if (w.error()) {
			state.SkipWithError(w.error());
			return;
		}
		const auto flood = [&](int count, const char *body) {
			const auto before = unread(kBusy);
			return w.server().control({ { "action", "flood" }, { "from", kBusy }, { "to", kSelf }, { "count", count },
				{ "body", body } }).value("sent").toInt() == count
				&& waitFor([&] { return unread(kBusy) >= before + count; }, kLongWait);
		};
		if (!flood(kUnread, "Before") || !quiet()) {
			state.SkipWithError("the first 10 000 texts did not arrive");
			return;
		}
		QElapsedTimer timer;
		timer.start();
		w.probe().restart();
		if (!flood(kIncoming, "Burst")) {
			state.SkipWithError("the 1 000 texts did not arrive");
			return;
		}
		report(state, taken(w.probe(), timer));
		state.counters["unread"] = unread(kBusy);
	}
}

void BM_StallOpenAndPage(benchmark::State &state) {
	auto &w = world();
	for (auto _ : state) {
		if (w.error()) {
			state.SkipWithError(w.error());
			return;
		}
		{
			Local::DB::Batch batch;
			for (auto i = 0; i != kChatMessages; ++i) {
				Xmpp::messageData()->addMessage(kLong, storedMessage(i));
			}
		}
		// Nothing of it held, as after a restart; what a row shows stays (freeing it under the row
		// was a use after free once the chat list painted its preview).
		Xmpp::messageData()->releaseUnused();
		if (!quiet()) {
			state.SkipWithError("the session did not settle");
			return;
		}
		const auto screen = qobject_cast<HistoryWidget*>(w.main()->historyWidget());
		QElapsedTimer timer;
		timer.start();
		w.probe().restart();
		w.main()->showPeerHistory(kLong, QString());
		const auto history = App::historyForPeer(kLong);
		const auto scroll = [&]() -> ScrollArea* {
			const auto list = screen ? screen->messageList() : nullptr;
			return list ? qobject_cast<ScrollArea*>(list->parentWidget()->parentWidget()) : nullptr;
		};
		if (!waitFor([&] { return scroll() && !history->isEmpty(); }, ChatTest::kWait)) {
			state.SkipWithError("the chat did not open");
			return;
		}
		// Scrolled to the top as each older page comes, as a user drags the bar up.
		while (!history->isLoadedAtTop()) {
			const auto height = history->height();
			scroll()->scrollToY(0);
			if (!waitFor([&] { return history->height() != height || history->isLoadedAtTop(); }, ChatTest::kWait)) {
				state.SkipWithError("an older page did not come");
				return;
			}
		}
		report(state, taken(w.probe(), timer));
		auto rows = 0;
		for (const auto block : qAsConst(history->blocks)) {
			rows += block->items.size();
		}
		state.counters["rows"] = rows;
	}
}

BENCHMARK(BM_StallSignIn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallIncoming)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallOpenAndPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	BenchClient::prepareEnvironment(PEXI_SOURCE_DIR);
	// As the client's start: the threads of the start may take arenas of their own.
	mallopt(M_ARENA_TEST, 32);
	QApplication app(argc, argv);
	InitOpenSSL openssl;
	BenchClient::startResources();
	BenchClient::runBenchmarks(argc, argv);
	gWorld.reset();
	return 0;
}
