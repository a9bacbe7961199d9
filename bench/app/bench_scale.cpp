// The whole client at one, ten and a hundred times an organisation's sizes: a sign-in that brings
// 1 000, 10 000 or 50 000 chats; a chat opened with 1 000, 10 000 or 100 000 unread, until the server
// has answered every read receipt; a sign-in whose bot sync brings 1 000, 10 000 or 100 000 bots; and
// a progressive picture of 10, 1 000 or 10 000 scans decoded as a chat's picture loader does, in a turn
// of the window's thread. Each case runs in a process of its own (this program started again with
// --scale-case=KIND:SIZE, which prints its figures as one line of JSON), against a test chat server of
// its own where it needs one: what one size leaves in memory or in the store does not reach the next.
// Each reports the seconds it took (the benchmark's time), its size as a counter (chats, unread, bots,
// scans: the cost per unit is the time over it) and the window's longest stall (longest_ms).

#include "benchclient.h"
#include "picturefixtures.h"

#include "app/window/mainwidget.h"
#include "model/appregistry.h"
#include "model/history.h"

#include "core/resident_pages.h"
#include "core/stall_probe.h"
#include "core/types.h"
#include "storage/imagereader.h"
#include "storage/localdb.h"
#include "xmpp/xmppmanager.h"
#include "xmppcore/XcClientExtension.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QSet>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

using BenchClient::friendId;
using BenchClient::kSelf;

constexpr int kLongWait = 900000; // a case that has not ended by then has failed
const QString &kBob = BenchClient::kBusy;
const char kMarker[] = "scale-case";

QString botId(int index) {
	return QStringLiteral("bot_scale_%1").arg(index);
}

qint64 statusKib(const char *field) {
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly)) {
		return -1;
	}
	for (const auto &line : status.readAll().split('\n')) {
		if (line.startsWith(field)) {
			return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLongLong();
		}
	}
	return -1;
}

// The window's event loop runs as in the program while the case waits, looking at done every few
// milliseconds. (QTest's waits sleep 10 ms whenever the loop has nothing to do at once: each such
// sleep was counted as a stall of the window.)
bool waitFor(const std::function<bool()> &done, int ms) {
	if (done()) {
		return true;
	}
	QEventLoop loop;
	QTimer look;
	look.setInterval(5);
	QObject::connect(&look, &QTimer::timeout, &loop, [&] {
		if (done()) {
			loop.quit();
		}
	});
	QTimer end;
	end.setSingleShot(true);
	QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
	look.start();
	end.start(ms);
	loop.exec();
	return done();
}

void runFor(int ms) {
	QElapsedTimer clock;
	clock.start();
	waitFor([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

// What the sync started has ended.
bool quiet() {
	return BenchClient::quiet(kLongWait, 2000, runFor);
}

// The answers to the requests of the session, as they reach the client's extensions (after the
// stream read them); the time the first of a kind came.
class AnswerWatch : public XcClientExtension {
public:
	AnswerWatch(QString child, StallProbe &probe) : _child(std::move(child)), _probe(probe) {}
	bool handleStanza(const XcNode &element) override {
		if (!_at && element.tagName() == QLatin1String("iq")
			&& element.firstChildElement(_child).isNull() == false) {
			_at = _clock.nsecsElapsed();
			// The stalls of what the answer brings, from here on.
			_probe.restart();
		}
		return false;
	}
	bool handleStanza(const QDomElement &) override { return false; }
	QStringList discoveryFeatures() const override { return {}; }
	void start() { _clock.start(); _at = 0; }
	qint64 at() const { return _at; }

private:
	QString _child;
	StallProbe &_probe;
	QElapsedTimer _clock;
	qint64 _at = 0;
};

// As the program signs in, reconnecting when the connection drops, its waits as above.
bool signIn(BenchClient::Client &client) {
	BenchClient::Client::SignIn how;
	how.reconnect = true;
	how.wait = waitFor;
	return client.signIn(how);
}

int logins(ChatTest::ChatServer &server) {
	int result = 0;
	for (const auto &entry : server.state().value(QStringLiteral("logins")).toArray()) {
		result += entry.toObject().value(QStringLiteral("ok")).toBool() ? 1 : 0;
	}
	return result;
}

using Figures = QJsonObject;

// Sign-in with as many chats, each a stored text of a friend: until every chat's text arrived and the
// session is quiet, or the wait is over (a sign-in that never ends).
Figures signInWithChats(int chats) {
	BenchClient::Client client;
	if (!client.start(BenchClient::organisation(chats)) || !client.storeChats(chats, kLongWait)) {
		return { { "error", client.error() } };
	}
	const auto before = statusKib("VmRSS:");
	// The chats whose text the sync brought, as the session announces each.
	QSet<QString> arrived;
	QObject::connect(Xmpp::xmppManager(), &Xmpp::XmppManager::newMessageReceived, [&](Xmpp::Message *message) {
		if (message && message->src() != kSelf) {
			arrived.insert(message->with());
		}
	});
	StallProbe probe;
	BenchClient::logStallsInto(probe, "case");
	QElapsedTimer timer;
	timer.start();
	probe.restart();
	if (!signIn(client)) {
		return { { "error", client.error() } };
	}
	const auto limit = qEnvironmentVariableIntValue("PEXI_SCALE_SIGNIN_LIMIT_S");
	const auto all = waitFor([&] { return arrived.size() >= chats; }, (limit ? limit : 600) * 1000);
	const auto settled = all && quiet();
	const auto seconds = timer.nsecsElapsed() / 1e9 - (settled ? 2. : 0.);
	const auto after = statusKib("VmRSS:");
	return { { "seconds", seconds }, { "chats", chats }, { "longest_ms", probe.longestUs() / 1000. },
		{ "completed", settled ? 1 : 0 }, { "arrived", arrived.size() }, { "logins", logins(client.server()) },
		{ "kib_per_chat", double(after - before) / chats } };
}

Xmpp::Message *unreadMessage(int index) {
	const auto digest = QCryptographicHash::hash("unread:" + QByteArray::number(index), QCryptographicHash::Md5);
	auto message = new Xmpp::Message(QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces));
	message->setContent(QStringLiteral("Unread %1, one of the backlog of a busy chat").arg(index));
	message->setWith(kBob);
	message->setSrc(kBob);
	message->setTimestamp(QString::number(1700000000000LL + index * 1000LL));
	message->setType(Xmpp::Message::Text);
	message->setChatType(Xmpp::Message::SingleChat);
	message->setDir(Xmpp::Message::Recv);
	message->setReadState(Xmpp::Message::Unread);
	message->setSecurity(false);
	message->setSeqNo(index + 1);
	message->setState(Xmpp::Message::Success);
	return message;
}

// A chat whose backlog of unread was stored while it was closed, opened: its receipts go out and
// the server answers each, until nothing of it is unread.
Figures openChatWithUnread(int unread) {
	BenchClient::Client client;
	if (!client.start(BenchClient::organisation(0)) || !signIn(client)) {
		return { { "error", client.error() } };
	}
	if (!waitFor([] { return Xmpp::xmppManager()->pexiConnectState() == Xmpp::PexiStateOnline; }, ChatTest::kWait)
			|| !quiet()) {
		return { { "error", "the sign-in did not end" } };
	}
	{
		Local::DB::Batch batch;
		for (auto i = 0; i != unread; ++i) {
			Xmpp::messageData()->addMessage(kBob, unreadMessage(i));
		}
	}
	const auto bob = Xmpp::peerData()->peer(kBob);
	if (!bob) {
		return { { "error", "no chat with Bob" } };
	}
	bob->setUnreadNumber(unread);
	// As a sync tells it: the chat's count follows.
	emit Xmpp::xmppManager()->peerUnreadUpdate(kBob);
	// Nothing of it held, as after a restart; what a row shows stays (freeing it under the row
	// was a use after free once the chat list painted its preview).
	Xmpp::messageData()->releaseUnused();
	if (!quiet()) {
		return { { "error", "the session did not settle" } };
	}
	StallProbe probe;
	BenchClient::logStallsInto(probe, "case");
	QElapsedTimer timer;
	timer.start();
	probe.restart();
	client.main()->showPeerHistory(kBob, QString());
	// The window marks the open chat read once its newest page is shown.
	const auto history = App::historyForPeer(kBob);
	if (!waitFor([&] { return !history->isEmpty() && history->isLoadedToEnd(); }, ChatTest::kWait)) {
		return { { "error", "the chat did not open" } };
	}
	client.main()->markOpenChatRead();
	const auto read = waitFor([&] { return bob->firstUnreadMessage().isEmpty(); }, kLongWait);
	const auto seconds = timer.nsecsElapsed() / 1e9;
	return { { "seconds", seconds }, { "unread", unread }, { "longest_ms", probe.longestUs() / 1000. },
		{ "completed", read ? 1 : 0 } };
}

// A sign-in whose bot sync brings as many bots, from the answer's arrival until every one is listed
// as subscribed and the sync told its end; the stalls are those from the answer on.
Figures signInWithBots(int bots) {
	BenchClient::Client client;
	if (!client.start(BenchClient::organisation(0))) {
		return { { "error", client.error() } };
	}
	QJsonArray catalogue;
	QJsonArray subscribed;
	for (auto i = 0; i != bots; ++i) {
		catalogue.append(QJsonObject { { "inner_id", botId(i) }, { "name", QStringLiteral("Helper %1").arg(i) },
			{ "description", QStringLiteral("Answers the questions of department %1").arg(i % 97) } });
		subscribed.append(botId(i));
	}
	client.server().control({ { "action", "catalogue" }, { "bots", catalogue } });
	if (client.server().control({ { "action", "subscriptions" }, { "to", kSelf }, { "bots", subscribed } })
			.value("bots").toInt() != bots) {
		return { { "error", "the bots were not subscribed" } };
	}
	const auto manager = Xmpp::xmppManager();
	StallProbe probe;
	BenchClient::logStallsInto(probe, "case");
	const auto watch = new AnswerWatch(QStringLiteral("allbotsinfosync"), probe);
	manager->xmppClient().insertExtension(0, watch);
	qint64 told = 0;
	QElapsedTimer clock;
	QObject::connect(manager, &Xmpp::XmppManager::fetchAllBotInfoResult, manager, [&](QString, int, QString) {
		if (!told) {
			told = watch->at() ? clock.nsecsElapsed() : -1;
		}
	});
	clock.start();
	watch->start();
	if (!signIn(client)) {
		return { { "error", client.error() } };
	}
	const auto done = waitFor([&] { return told && Xmpp::peerData()->subscribedBotCount() >= bots; }, kLongWait)
		&& told > 0;
	if (!done || !quiet()) {
		return { { "error", "the bots did not arrive" }, { "held", Xmpp::peerData()->subscribedBotCount() } };
	}
	return { { "seconds", (told - watch->at()) / 1e9 }, { "bots", bots }, { "longest_ms", probe.longestUs() / 1000. },
		{ "sign_in_s", clock.nsecsElapsed() / 1e9 - 2. } };
}

// A progressive JPEG of as many scans, none of which codes anything, decoded in a turn of the window's
// thread as a chat's picture loader does (into the picture it keeps).
Figures pictureOfScans(int scans) {
	constexpr int kSide = 2000;
	const auto bytes = PictureTest::jpegOfScans(kSide, kSide, scans);
	const auto before = statusKib("VmRSS:");
	const auto peakBefore = statusKib("VmHWM:");
	StallProbe probe;
	BenchClient::logStallsInto(probe, "case");
	QPixmap kept;
	qint64 decodeNs = 0;
	QTimer::singleShot(20, [&] {
		QElapsedTimer timer;
		timer.start();
		const auto image = Images::read(bytes);
		kept = image.isNull() ? QPixmap() : QPixmap::fromImage(image, Qt::ColorOnly);
		decodeNs = timer.nsecsElapsed();
	});
	probe.restart();
	runFor(300);
	const auto after = statusKib("VmRSS:");
	const auto pixels = double(kSide) * kSide;
	return { { "seconds", decodeNs / 1e9 }, { "scans", scans }, { "longest_ms", probe.longestUs() / 1000. },
		{ "shown", kept.isNull() ? 0 : 1 }, { "file_bytes", bytes.size() },
		{ "kept_bytes_per_pixel", (after - before) * 1024. / pixels },
		{ "peak_bytes_per_pixel", (statusKib("VmHWM:") - peakBefore) * 1024. / pixels } };
}

Figures runCase(const QString &kind, int size) {
	if (kind == QLatin1String("signin")) {
		return signInWithChats(size);
	} else if (kind == QLatin1String("unread")) {
		return openChatWithUnread(size);
	} else if (kind == QLatin1String("bots")) {
		return signInWithBots(size);
	} else if (kind == QLatin1String("scans")) {
		return pictureOfScans(size);
	}
	return { { "error", "no such case" } };
}

QString gProgram;

// The case in a process of its own; its figures, or an error.
Figures runElsewhere(const QString &kind, int size) {
	return BenchClient::figuresOfChild(gProgram, { QStringLiteral("--scale-case=%1:%2").arg(kind).arg(size) },
		QProcessEnvironment::systemEnvironment(), kMarker, kLongWait + 120000);
}

void report(benchmark::State &state, const char *kind, const char *unit) {
	for (auto _ : state) {
		const auto size = int(state.range(0));
		const auto figures = runElsewhere(QString::fromLatin1(kind), size);
		if (BenchClient::skipped(state, figures)) {
			return;
		}
		state.SetIterationTime(figures.value(QStringLiteral("seconds")).toDouble());
		for (auto i = figures.constBegin(); i != figures.constEnd(); ++i) {
			if (i.value().isDouble()) {
				state.counters[i.key().toStdString()] = i.value().toDouble();
			}
		}
		state.counters[unit] = size;
		state.counters["us_per_unit"] = figures.value(QStringLiteral("seconds")).toDouble() * 1e6 / size;
	}
}

void BM_ScaleSignIn(benchmark::State &state) {
	report(state, "signin", "chats");
}

void BM_ScaleOpenUnread(benchmark::State &state) {
	report(state, "unread", "unread");
}

void BM_ScaleBots(benchmark::State &state) {
	report(state, "bots", "bots");
}

void BM_ScalePicture(benchmark::State &state) {
	report(state, "scans", "scans");
}

BENCHMARK(BM_ScaleSignIn)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleOpenUnread)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleBots)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()
	->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalePicture)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()
	->Unit(benchmark::kMillisecond);

int childMain(int argc, char **argv, const QString &which) {
	QApplication app(argc, argv);
	InitOpenSSL openssl;
	BenchClient::startResources();
	// As the client does once its window is up: large blocks go back when freed.
	ResidentPages::mapLargeBlocksApart();
	const auto kind = which.section(QLatin1Char(':'), 0, 0);
	const auto size = which.section(QLatin1Char(':'), 1, 1).toInt();
	BenchClient::printFigures(kMarker, runCase(kind, size));
	// What the client holds is dropped with the process.
	_exit(0);
}

} // namespace

int main(int argc, char **argv) {
	BenchClient::prepareEnvironment(PEXI_SOURCE_DIR, true);
	for (auto i = 1; i < argc; ++i) {
		const auto argument = QString::fromLocal8Bit(argv[i]);
		if (argument.startsWith(QLatin1String("--scale-case="))) {
			return childMain(argc, argv, argument.mid(13));
		}
	}
	gProgram = QString::fromLocal8Bit(argv[0]);
	if (!gProgram.contains(QLatin1Char('/'))) {
		gProgram = QStringLiteral("/proc/self/exe");
	}
	gProgram = QFileInfo(gProgram).absoluteFilePath();
	return BenchClient::runBenchmarks(argc, argv);
}
