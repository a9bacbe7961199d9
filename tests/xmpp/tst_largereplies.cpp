// A sign-in whose changed-chat reply is larger than the stream takes as one element (as 10 000 chats
// were against the 16 MB of a stanza): against the loopback test chat server, with the client's
// stream bounds made small so that a few hundred chats pass them.

#include "chatserver.h"
#include "xmppconnectstate.h"
#include "xmpphost.h"
#include "xmppmanager.h"
#include "xmppmessagemanager.h"
#include "xmppmessagestore.h"
#include "xmpppeer.h"
#include "xmpppeers.h"
#include "xmppslices.h"

#include "core/stall_probe.h"

#include "xmppcore/XcOutgoingClient.h"
#include "xmppcore/XcStreamParser.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace Xmpp;

using ChatTest::kWait;

namespace {

const auto kResource = QStringLiteral("desktop.lnx.test");
const auto kUser = QStringLiteral("u1001");
const auto kPassword = QStringLiteral("alice-pass");
constexpr int kChats = 300;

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

QString friendId(int index) {
	return QStringLiteral("u%1").arg(20000 + index);
}

// Quits the loop once ms passed, not counting what the machine withheld from this process meanwhile
// (at most ten times ms).
void quitAllowingForLoad(QEventLoop &loop, QTimer &deadline, int ms) {
	auto withheld = std::make_shared<TestSupport::WithheldTime>();
	QElapsedTimer elapsed;
	elapsed.start();
	QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop, withheld, elapsed, ms] {
		if (elapsed.elapsed() >= 10 * qint64(ms) || elapsed.elapsed() - withheld->ms() >= ms) {
			loop.quit();
		}
	});
	deadline.start(250);
}

} // namespace

class LargeRepliesTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	ChatTest::ChatServer _server;

	QString config() {
		QJsonArray accounts {
			QJsonObject { { "user", kUser }, { "password", kPassword }, { "nickname", "Alice" } },
		};
		QJsonArray friends;
		for (auto i = 0; i != kChats; ++i) {
			accounts.append(QJsonObject { { "user", friendId(i) }, { "nickname", QStringLiteral("Member %1").arg(i) },
				{ "key_seed", "organisation" } });
			friends.append(QJsonArray { kUser, friendId(i) });
		}
		const auto path = _dir.filePath(QStringLiteral("organisation.json"));
		QFile file(path);
		if (!file.open(QIODevice::WriteOnly)) {
			return QString();
		}
		file.write(QJsonDocument(QJsonObject { { "accounts", accounts }, { "friends", friends } })
			.toJson(QJsonDocument::Compact));
		return path;
	}

	int logins() {
		int result = 0;
		for (const auto &entry : _server.state().value(QStringLiteral("logins")).toArray()) {
			result += entry.toObject().value(QStringLiteral("ok")).toBool() ? 1 : 0;
		}
		return result;
	}

	int chatsHeld() {
		int result = 0;
		for (auto i = 0; i != kChats; ++i) {
			const auto peer = peerData()->peer(friendId(i));
			result += (peer && !peer->lastMessage().isEmpty()) ? 1 : 0;
		}
		return result;
	}

	// Signed out, and unless kept the account's chats forgotten here: the next sign-in gets every
	// chat again.
	void signOut(bool keep = false) {
		const auto jid = self() + QLatin1Char('@') + server()->xmppDomain;
		xmppManager()->logout(true);
		TestSupport::waitAllowingForLoad([&] { return xmppManager()->xmppConnectState() == 0; }, kWait);
		QCOMPARE(xmppManager()->xmppConnectState(), 0);
		Local::DB::closeDB();
		reset();
		if (!keep) {
			QVERIFY(Local::DB::removeDBFiles(jid));
		}
	}

	int pulls() {
		int result = 0;
		for (const auto &entry : _server.state().value(QStringLiteral("controls")).toArray()) {
			result += entry.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("sessionmessage") ? 1 : 0;
		}
		return result;
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		const auto organisation = config();
		QVERIFY(!organisation.isEmpty());
		QVERIFY(_server.start(_dir.path(), ChatTest::ChatServer::Deployment::Loaded, organisation));
		QJsonArray senders;
		for (auto i = 0; i != kChats; ++i) {
			senders.append(friendId(i));
		}
		QCOMPARE(_server.control({ { "action", "flood" }, { "senders", senders }, { "to", kUser }, { "store", true },
			{ "body", "Hello from the organisation, with a text long enough to make the chat's entry weigh" } })
			.value("sent").toInt(), kChats);
		QVERIFY(ChatTest::discoverServer());
	}


	void cleanup() {
		const auto stream = xmppManager()->xmppClient().stream();
		stream->setMaxElementSize(XcStreamParser::kDefaultMaxElementSize);
		stream->setMaxAnswerSize(XcStreamParser::kDefaultMaxAnswerSize);
		SliceQueue::setSliceMs(15);
	}

	// The chats' reply passes the stream's bound for an element: the chats arrive all the same, on
	// the one connection. Past the bound of a large answer too, the reply is skipped and the
	// sign-in stops with its reason, the stream never broken and never opened again.
	void changedChatsLargerThanAnElement_data() {
		QTest::addColumn<int>("answerBound");
		QTest::addColumn<bool>("arrive");
		QTest::newRow("within the answer bound") << 4 * 1024 * 1024 << true;
		QTest::newRow("past the answer bound") << 128 * 1024 << false;
	}

	void changedChatsLargerThanAnElement() {
		QFETCH(int, answerBound);
		QFETCH(bool, arrive);
		const auto stream = xmppManager()->xmppClient().stream();
		stream->setMaxElementSize(64 * 1024);
		stream->setMaxAnswerSize(answerBound);
		_server.clearRecords();
		const auto manager = xmppManager();
		QSignalSpy failed(manager, &XmppManager::loginFailed);
		if (arrive) {
			QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
			TestSupport::waitAllowingForLoad([&] { return chatsHeld() == kChats; }, kWait);
			QCOMPARE(chatsHeld(), kChats);
			QCOMPARE(manager->pexiConnectState(), int(PexiStateOnline));
		} else {
			QSignalSpy succeeded(manager, &XmppManager::loginSucceed);
			QSignalSpy online(manager, &XmppManager::xmppOnline);
			QVERIFY(manager->passwordLogin(kUser, kPassword, kResource, false));
			QVERIFY(TestSupport::waitAllowingForLoad([&] { return succeeded.count() > 0; }, kWait));
			const auto me = self();
			QVERIFY(Local::DB::initDB(me + QLatin1Char('@') + server()->xmppDomain,
				SMKeysStore::instance().sharedSecret(me, me)));
			initData();
			loadData();
			manager->startFetch();
			QVERIFY(TestSupport::waitAllowingForLoad([&] { return failed.count() || online.count(); }, kWait));
			QCOMPARE(online.count(), 0);
			QVERIFY(failed.count() >= 1);
			QCOMPARE(failed.first().at(1).toString(), uiText("lng_login_sessions_failed"));
			QCOMPARE(chatsHeld(), 0);
		}
		// Time for a reconnection to show, had one been made.
		QTest::qWait(1500);
		QCOMPARE(logins(), 1);
		signOut();
	}

	// Signed in again with the chats kept: the request tells the server of every one of them, read a
	// chat per turn here, so none comes back as new and nothing is pulled.
	void everyKeptChatListedAgain() {
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
		TestSupport::waitAllowingForLoad([&] { return chatsHeld() == kChats; }, kWait);
		QCOMPARE(chatsHeld(), kChats);
		signOut(true);
		SliceQueue::setSliceMs(0);
		_server.clearRecords();
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
		QCOMPARE(chatsHeld(), kChats);
		QCOMPARE(pulls(), 0);
		signOut();
	}

	// A chat's pull whose answer passes the stream's bound for a stanza (a long text, base64 in the
	// answer, a third larger than it came live) was refused whole: the chat, new here, was not
	// listed at all and the messages beside the text were lost with it. Now the page comes again in
	// smaller pages, a lone long text once more under the bound of a large answer; one past that too
	// is the only one lost, and told. The bounds are small here; 20 messages of a friend, one long.
	void longTextInAPulledPage_data() {
		QTest::addColumn<int>("friendIndex");
		QTest::addColumn<int>("longAt"); // its place among the 20, 19 the newest
		QTest::addColumn<int>("textBytes");
		QTest::addColumn<bool>("held");
		QTest::newRow("newest, just under a stanza's bound") << 40 << 19 << 16 * 1024 << true;
		QTest::newRow("newest, past a stanza's bound") << 41 << 19 << 100 * 1024 << true;
		QTest::newRow("between, past a stanza's bound") << 42 << 9 << 100 * 1024 << true;
		QTest::newRow("between, past the answer bound too") << 43 << 9 << 1024 * 1024 << false;
	}
	void longTextInAPulledPage() {
		QFETCH(int, friendIndex);
		QFETCH(int, longAt);
		QFETCH(int, textBytes);
		QFETCH(bool, held);
		constexpr int kMessages = 20;
		const auto from = friendId(friendIndex);
		const auto stream = xmppManager()->xmppClient().stream();
		stream->setMaxElementSize(64 * 1024);
		stream->setMaxAnswerSize(1024 * 1024);
		const auto unit = QStringLiteral("lorem ipsum dolor sit amet ");
		QStringList ids;
		QString longId;
		for (auto i = 0; i != kMessages; ++i) {
			const auto body = (i == longAt) ? unit.repeated(textBytes / unit.size()) : QStringLiteral("short %1").arg(i);
			const auto stored = _server.control({ { "action", "store" }, { "from", from }, { "to", kUser }, { "body", body } });
			ids.append(stored.value("id").toString());
			QVERIFY(!ids.last().isEmpty());
			if (i == longAt) {
				longId = ids.last();
			}
		}
		const auto manager = xmppManager();
		QSignalSpy lost(manager, &XmppManager::pulledMessageTooLarge);
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
		const auto out = qScopeGuard([this] { signOut(); });
		const auto peer = peerData()->peer(from);
		QVERIFY(peer);
		const auto others = [&] {
			for (const auto &id : qAsConst(ids)) {
				if (id != longId && !messageData()->message(id)) {
					return false;
				}
			}
			return true;
		};
		QVERIFY(TestSupport::waitAllowingForLoad([&] {
			return ChatTest::settled() && !manager->messageRequestManager().pulledBusy()
				&& !manager->messageRequestManager().unhandledCount() && others()
				&& (held ? messageData()->message(longId) != nullptr : lost.count() > 0);
		}, kWait));
		// Listed, its newest message held the last, the server's count its own.
		const auto newest = (longAt == kMessages - 1 && !held) ? ids.value(kMessages - 2) : ids.last();
		QCOMPARE(peer->lastMessage(), newest);
		QCOMPARE(peer->unreadNumber(), kMessages + 1);
		if (held) {
			QVERIFY(messageData()->message(longId)->content().size() >= textBytes / 2);
			QCOMPARE(lost.count(), 0);
		} else {
			QVERIFY(!messageData()->message(longId));
			QCOMPARE(lost.count(), 1);
			QCOMPARE(lost.first().at(0).toString(), from);
			QCOMPARE(lost.first().at(1).toLongLong(), qint64(longAt + 2));
		}
	}

	// A changed-chats answer of megabytes (chats whose last messages are long texts) is read and
	// applied without holding the window's thread: the XML of a chat's last message is read on a
	// worker with the answer (in the window's turn, its reading held the window a turn per chat,
	// 600 ms for a text of 10 MB in the test build). The chats are held here and their counts
	// cleared before each fetch: the answer lists them all again, and every one of them must have
	// its count back. Last of the tests: the server keeps the long texts for the sign-ins after.
	void largeAnswerKeepsTheWindowTurning_data() {
		QTest::addColumn<int>("chats");
		QTest::addColumn<int>("textBytes");
		QTest::newRow("a chat of 10 MB") << 1 << 10 * 1024 * 1024;
		QTest::newRow("300 chats of 40 KB") << 300 << 40 * 1024;
	}
	void largeAnswerKeepsTheWindowTurning() {
		QFETCH(int, chats);
		QFETCH(int, textBytes);
		QJsonArray senders;
		for (auto i = 0; i != chats; ++i) {
			senders.append(friendId(kChats - 1 - i));
		}
		const auto unit = QStringLiteral("lorem ipsum dolor sit amet ");
		QCOMPARE(_server.control({ { "action", "flood" }, { "senders", senders }, { "to", kUser }, { "store", true },
			{ "body", unit.repeated(textBytes / unit.size()) } }).value("sent").toInt(), chats);
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
		const auto out = qScopeGuard([this] { signOut(); });
		TestSupport::waitAllowingForLoad([&] { return chatsHeld() == kChats; }, kWait);
		QCOMPARE(chatsHeld(), kChats);
		const auto manager = xmppManager();
		// The sign-in's pulls of the long texts handled: a fetch meanwhile would pull them again.
		QVERIFY(TestSupport::waitAllowingForLoad([&] {
			return ChatTest::settled() && !manager->messageRequestManager().pulledBusy()
				&& !manager->messageRequestManager().unhandledCount()
				&& std::all_of(senders.cbegin(), senders.cend(), [&](const QJsonValue &id) {
					const auto peer = peerData()->peer(id.toString());
					const auto last = peer ? messageData()->message(peer->lastMessage()) : nullptr;
					return last && last->content().size() >= textBytes / 2;
				});
		}, kWait));
		qint64 longest = 0;
		qint64 longestWaitedMs = 0;
		// The first fetch after the sign-in is not counted: it may still pull what the sign-in did.
		for (auto round = 0; round != 4; ++round) {
			for (auto i = 0; i != kChats; ++i) {
				peerData()->peer(friendId(i))->setUnreadNumber(0);
			}
			_server.clearRecords();
			{
				QFile refs(QStringLiteral("/proc/self/clear_refs"));
				if (refs.open(QIODevice::WriteOnly)) {
					refs.write("5");
				}
			}
			const auto rssBefore = statusKib("VmRSS:");
			const auto waitedFrom = TestSupport::runQueueWaitUs();
			StallProbe probe;
			QVERIFY(manager->startFetch());
			QVERIFY(manager->pexiConnectState() != int(PexiStateOnline));
			// The window's loop as the program runs it: a test's wait sleeps whole turns away.
			QEventLoop loop;
			QTimer look;
			connect(&look, &QTimer::timeout, &loop, [&] {
				if (manager->pexiConnectState() == int(PexiStateOnline) && ChatTest::settled()) {
					loop.quit();
				}
			});
			look.start(5);
			QTimer deadline;
			quitAllowingForLoad(loop, deadline, kWait);
			loop.exec();
			QCOMPARE(manager->pexiConnectState(), int(PexiStateOnline));
			// Every chat of the answer applied, the long texts still the chats' last messages.
			for (auto i = 0; i != kChats; ++i) {
				QVERIFY2(peerData()->peer(friendId(i))->unreadNumber() > 0, qPrintable(friendId(i)));
			}
			QVERIFY(std::all_of(senders.cbegin(), senders.cend(), [&](const QJsonValue &id) {
				const auto last = messageData()->message(peerData()->peer(id.toString())->lastMessage());
				return last && last->content().size() >= textBytes / 2;
			}));
			// A turn may also hold the time the thread waited for a processor: a loaded machine's.
			const auto waitedMs = (TestSupport::runQueueWaitUs() - waitedFrom) / 1000;
			qInfo("round %d: longest turn %lld ms, %lld ms waiting for a processor, resident %lld MB before, peak %lld MB",
				round, probe.longestUs() / 1000, waitedMs, rssBefore / 1024, statusKib("VmHWM:") / 1024);
			if (round > 0 && probe.longestUs() / 1000 - waitedMs > longest - longestWaitedMs) {
				longest = probe.longestUs() / 1000;
				longestWaitedMs = waitedMs;
			}
		}
		qInfo("longest turn of three fetches: %lld ms", longest);
		QVERIFY2(longest - longestWaitedMs < 200 * TestSupport::timeScale(),
			qPrintable(QStringLiteral("%1 ms, %2 of them waiting for a processor").arg(longest).arg(longestWaitedMs)));
	}

	// A first sign-in pulls the newest messages of each chat: a pulled long text's XML is read on a
	// worker (on the window's thread, 150-250 ms a 10 MB text in a release build), and the pull's
	// answer is not made a DOM tree there either.
	void pulledLongTextsKeepTheWindowTurning() {
		constexpr int kLong = 3;
		constexpr int kBytes = 8 * 1024 * 1024;
		QJsonArray senders;
		for (auto i = 0; i != kLong; ++i) {
			senders.append(friendId(kChats - 10 - i));
		}
		const auto unit = QStringLiteral("lorem ipsum dolor sit amet ");
		QCOMPARE(_server.control({ { "action", "flood" }, { "senders", senders }, { "to", kUser }, { "store", true },
			{ "body", unit.repeated(kBytes / unit.size()) } }).value("sent").toInt(), kLong);
		const auto manager = xmppManager();
		const auto waitedFrom = TestSupport::runQueueWaitUs();
		StallProbe probe;
		QElapsedTimer took;
		took.start();
		// Online is enough here: the pulls of 24 MB settle in the loop below (20 s in the sanitizer
		// build on a quiet machine), longer than one sign-in step's wait.
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource, false));
		const auto out = qScopeGuard([this] { signOut(); });
		const auto pulled = [&] {
			return std::all_of(senders.cbegin(), senders.cend(), [&](const QJsonValue &id) {
				const auto peer = peerData()->peer(id.toString());
				const auto last = peer ? messageData()->message(peer->lastMessage()) : nullptr;
				return last && last->content().size() >= kBytes / 2;
			});
		};
		// The window's loop as the program runs it, until the pulls are handled.
		QEventLoop loop;
		QTimer look;
		connect(&look, &QTimer::timeout, &loop, [&] {
			if (ChatTest::settled() && !manager->messageRequestManager().pulledBusy()
				&& !manager->messageRequestManager().unhandledCount() && pulled()) {
				loop.quit();
			}
		});
		look.start(5);
		QTimer deadline;
		quitAllowingForLoad(loop, deadline, 4 * kWait);
		loop.exec();
		QVERIFY(pulled());
		const auto longest = probe.longestUs() / 1000;
		const auto waitedMs = (TestSupport::runQueueWaitUs() - waitedFrom) / 1000;
		qInfo("sign-in with %d pulled texts of %d MB: pulled after %lld ms, longest turn %lld ms (%lld ms waiting for a "
			"processor)", kLong, kBytes >> 20, took.elapsed(), longest, waitedMs);
		// Each stored text still holds the window some 90-130 ms here (220 beside a loaded suite);
		// read on the window's thread they held it 600 ms and more. A turn may also hold the time
		// the thread waited for a processor.
		QVERIFY2(longest - waitedMs < 350 * TestSupport::timeScale(),
			qPrintable(QStringLiteral("%1 ms, %2 ms waiting for a processor").arg(longest).arg(waitedMs)));
	}
};

QTEST_GUILESS_MAIN(LargeRepliesTest)
#include "tst_largereplies.moc"
