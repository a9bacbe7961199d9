// The window's longest stall: how long the event loop of the window's thread goes without turning
// (StallProbe, a timer's lateness) while the whole client, signed in to the test chat server, takes
// what a busy organisation brings. Sign-in: the first sync brings 5 000 chats (each a stored text
// from a friend), 5 000 friends and a group of 20 000 members. Incoming: 1 000 texts arrive, as the
// server sends them in one go, in a chat that holds 10 000 unread. Paging: a chat of 100 000 stored
// messages is opened and scrolled up, page by page, to its first message. Each reports longest_ms
// (goal: 50 ms) and the seconds the scenario took.

#include "chatserver.h"

#include "app/appsession.h"
#include "app/mainwidget.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "app/pspecific_linux.h"

#include "core/settings.h"
#include "core/stall_probe.h"
#include "core/types.h"
#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "gui/scrollarea.h"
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
#include <QCryptographicHash>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

constexpr int kChats = 5000;
constexpr int kGroupMembers = 20000;
constexpr int kUnread = 10000;
constexpr int kIncoming = 1000;
constexpr int kChatMessages = 100000;
constexpr int kLongWait = 600000;
const QString kSelf = QStringLiteral("u1001");
const QString kBusy = QStringLiteral("u1002"); // the chat the texts arrive in
const QString kLong = QStringLiteral("u1003"); // the chat of 100 000 messages

QString friendId(int index) {
	return QStringLiteral("u%1").arg(20000 + index);
}

// The server's accounts, friends and groups: the built-in ones and the organisation's.
QJsonObject organisation() {
	QJsonArray accounts {
		QJsonObject { { "user", kSelf }, { "password", "alice-pass" }, { "phone", "13800000001" }, { "code", "246810" },
			{ "nickname", "Alice" }, { "token", "alice-token" } },
		QJsonObject { { "user", kBusy }, { "password", "bob-pass" }, { "nickname", "Bob" } },
		QJsonObject { { "user", kLong }, { "password", "carol-pass" }, { "nickname", "Carol" } },
	};
	QJsonArray friends { QJsonArray { kSelf, kBusy }, QJsonArray { kSelf, kLong }, QJsonArray { kBusy, kLong } };
	for (auto i = 0; i != kChats; ++i) {
		accounts.append(QJsonObject { { "user", friendId(i) }, { "nickname", QStringLiteral("Member %1").arg(i) },
			{ "key_seed", "organisation" } });
		friends.append(QJsonArray { kSelf, friendId(i) });
	}
	QJsonArray members { kSelf, kBusy, kLong };
	for (auto i = 3; i != kGroupMembers; ++i) {
		members.append(QStringLiteral("u%1").arg(100000 + i));
	}
	const QJsonArray groups {
		QJsonObject { { "id", "u1001_1" }, { "subject", "Test group" }, { "owner", kSelf },
			{ "members", QJsonArray { kSelf, kBusy, kLong } } },
		QJsonObject { { "id", "u1001_2" }, { "subject", "Whole company" }, { "owner", kSelf }, { "members", members } },
	};
	return { { "accounts", accounts }, { "friends", friends }, { "groups", groups } };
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

int unread(const QString &peer) {
	const auto found = Xmpp::peerData()->peer(peer);
	return found ? found->unreadNumber() : -1;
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
		if (!_dir.isValid() || !_server.start(_dir.path(), ChatTest::ChatServer::Deployment::Loaded, config())) {
			_error = "the test chat server did not start";
			return;
		}
		Local::readSettings();
		Local::loadMap(QByteArray());
		// The 5 000 chats, each one stored text of a friend, before the user signs in.
		QJsonArray senders;
		for (auto i = 0; i != kChats; ++i) {
			senders.append(friendId(i));
		}
		if (_server.control({ { "action", "flood" }, { "senders", senders }, { "to", kSelf }, { "store", true },
				{ "body", "Hello from the organisation" } }).value("sent").toInt() != kChats) {
			_error = "the chats were not stored";
			return;
		}
		QSignalSpy discovered(Xmpp::xmppManager(), &Xmpp::XmppManager::serverDiscoverSucceed);
		AppSession::startSession();
		if (!discovered.count() && !discovered.wait(ChatTest::kWait)) {
			_error = "the server was not discovered";
			return;
		}
		signIn();
	}
	~World() {
		_main.reset();
		App::allHistories().clearAll();
		if (Xmpp::xmppManager()) {
			Xmpp::xmppManager()->logout(true);
		}
		Local::DB::closeDB();
	}

	const char *error() const { return _error; }
	const Figures &signInFigures() const { return _signIn; }
	MainWidget *main() const { return _main.get(); }
	StallProbe &probe() { return _probe; }
	ChatTest::ChatServer &server() { return _server; }

private:
	QString config() {
		const auto path = _dir.filePath(QStringLiteral("organisation.json"));
		QFile file(path);
		if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(organisation()).toJson(QJsonDocument::Compact)) <= 0) {
			return QString();
		}
		return path;
	}

	// As the program signs in: the session, the account's stores opened on a thread, then, a turn
	// after they are open, the main window, which starts the sync.
	void signIn() {
		const auto manager = Xmpp::xmppManager();
		QSignalSpy succeeded(manager, &Xmpp::XmppManager::loginSucceed);
		QElapsedTimer timer;
		timer.start();
		_probe.restart();
		// As the client does under the same switch: each long stall of the sign-in, and when it
		// ended, to tell which turn it was.
		if (const auto ms = qEnvironmentVariableIntValue("PEXI_STALL_LOG_MS")) {
			_probe.reportStalls(ms, [timer](qint64 stall) {
				fprintf(stderr, "stall of %lld ms, ended %lld ms into the sign-in\n", static_cast<long long>(stall),
					static_cast<long long>(timer.elapsed()));
			});
		}
		if (!manager->passwordLogin(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.bench"), false)
				|| !succeeded.wait(ChatTest::kWait)) {
			_error = "the sign-in failed";
			return;
		}
		const auto me = Xmpp::self();
		std::optional<bool> opened;
		QObject caller;
		Local::DB::initDBInBackground(me + QLatin1Char('@') + Xmpp::server()->xmppDomain,
			SMKeysStore::instance().sharedSecret(me, me), &caller, [&](bool result) { opened = result; });
		if (!waitFor([&] { return opened.has_value(); }, ChatTest::kWait) || !*opened) {
			_error = "the account's stores did not open";
			return;
		}
		// The main window comes a turn later, as the window starts it.
		QTimer turn;
		turn.setSingleShot(true);
		QSignalSpy turned(&turn, &QTimer::timeout);
		turn.start(0);
		if (!turned.wait(ChatTest::kWait)) {
			_error = "the loop did not turn";
			return;
		}
		Xmpp::initData();
		_main = std::make_unique<MainWidget>(nullptr);
		_main->resize(1280, 800);
		_main->start();
		const auto chats = [] { return App::allHistories().size(); };
		if (!waitFor([&] { return chats() >= kChats; }, kLongWait) || !quiet()) {
			_error = "the sync did not bring every chat";
			return;
		}
		_signIn = taken(_probe, timer);
		_probe.reportStalls(0, nullptr);
		// Quiet again before what is measured next.
		_signIn.seconds -= 2.;
	}

	QTemporaryDir _dir;
	ChatTest::ChatServer _server;
	StallProbe _probe;
	std::unique_ptr<MainWidget> _main;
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
		// Nothing of it held, as after a restart.
		Xmpp::messageData()->clear();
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
	// A line per message would be timed with the messages.
	qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
	// Where the test chat server's script is.
	if (!qEnvironmentVariableIsSet("PEXI_SOURCE_DIR")) {
		qputenv("PEXI_SOURCE_DIR", PEXI_SOURCE_DIR);
	}
	QApplication app(argc, argv);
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
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	gWorld.reset();
	return 0;
}
