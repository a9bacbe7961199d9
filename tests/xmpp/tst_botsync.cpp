// The bot sync of a sign-in against the loopback test chat server, with thousands of bots: every bot
// stored and listed as subscribed, the list written once (bot by bot, the whole list was written again
// for each: a hundred thousand bots froze the sign-in for minutes), each told, the sign-in going on;
// the same when the answer is applied an entry per turn; and bots dropped by a later sync.

#include "chatserver.h"
#include "xmppbot.h"
#include "xmppconnectstate.h"
#include "xmpphost.h"
#include "xmppmanager.h"
#include "xmpppeers.h"
#include "xmppslices.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

using namespace Xmpp;

using ChatTest::kWait;

namespace {

const auto kResource = QStringLiteral("desktop.lnx.test");
const auto kUser = QStringLiteral("u1001");
const auto kPassword = QStringLiteral("alice-pass");
constexpr int kBots = 2000;

QString botId(int index) {
	return QStringLiteral("bot_many_%1").arg(index);
}

} // namespace

class BotSyncTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	ChatTest::ChatServer _server;

	void subscribe(int from, int to) {
		QJsonArray subscribed;
		for (auto i = from; i < to; ++i) {
			subscribed.append(botId(i));
		}
		QCOMPARE(_server.control({ { "action", "subscriptions" }, { "to", kUser }, { "bots", subscribed } })
			.value("bots").toInt(), to - from);
	}

	// Signed out, the account's store forgotten unless kept: the next sign-in syncs every bot again.
	void signOut(bool keep = false) {
		const auto jid = self() + QLatin1Char('@') + server()->xmppDomain;
		xmppManager()->logout(true);
		QTRY_COMPARE_WITH_TIMEOUT(xmppManager()->xmppConnectState(), 0, kWait);
		Local::DB::closeDB();
		reset();
		if (!keep) {
			QVERIFY(Local::DB::removeDBFiles(jid));
		}
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(_server.start(_dir.path()));
		QJsonArray catalogue;
		for (auto i = 0; i != kBots; ++i) {
			catalogue.append(QJsonObject { { "inner_id", botId(i) }, { "name", QStringLiteral("Helper %1").arg(i) } });
		}
		_server.control({ { "action", "catalogue" }, { "bots", catalogue } });
		QVERIFY(ChatTest::discoverServer());
	}

	void cleanup() {
		SliceQueue::setSliceMs(15);
	}

	void everyBotStoredAndListedOnce_data() {
		QTest::addColumn<int>("sliceMs");
		QTest::newRow("in slices of the window's turns") << 15;
		QTest::newRow("an entry a turn") << 0;
	}

	void everyBotStoredAndListedOnce() {
		QFETCH(int, sliceMs);
		SliceQueue::setSliceMs(sliceMs);
		subscribe(0, kBots);
		const auto manager = xmppManager();
		QSignalSpy added(manager, &XmppManager::peersSubscribedBotsAdded);
		QSignalSpy ended(manager, &XmppManager::fetchAllBotInfoResult);
		const auto before = Local::DB::counters();
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
		// The list is sealed and written on a worker.
		QThreadPool::globalInstance()->waitForDone();
		const auto written = Local::DB::counters().putBytes - before.putBytes;
		QCOMPARE(manager->pexiConnectState(), int(PexiStateOnline));
		QCOMPARE(ended.count(), 1);
		QCOMPARE(ended.first().at(1).toInt(), 0);
		QCOMPARE(added.count(), kBots);
		const auto peers = peerData();
		QCOMPARE(peers->subscribedBotCount(), kBots);
		const auto listed = peers->bots();
		for (auto i = 0; i != kBots; ++i) {
			QCOMPARE(listed.at(i), botId(i));
			const auto bot = peers->bot(botId(i));
			QVERIFY(bot);
			QCOMPARE(bot->nickname(), QStringLiteral("Helper %1").arg(i));
		}
		// The list written once: written again for every bot added, the sign-in wrote 58 MB here
		// (kBots squared over two ids), against 1.2 MB with the list written once.
		QVERIFY2(written < 16 * 1024 * 1024, qPrintable(QString::number(written)));
		signOut(true);

		// Signed in again with the same store: the held bots are not sent again, nothing changes.
		added.clear();
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
		QCOMPARE(added.count(), 0);
		QCOMPARE(peerData()->subscribedBotCount(), kBots);
		signOut();
	}

	// Bots dropped by the server since the last sign-in leave the list in one go, each told.
	void droppedBotsLeaveTheList() {
		subscribe(0, kBots);
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
		QCOMPARE(peerData()->subscribedBotCount(), kBots);
		signOut(true);
		subscribe(kBots / 2, kBots);
		const auto manager = xmppManager();
		QSignalSpy removed(manager, &XmppManager::peersSubscribedBotsRemoved);
		QVERIFY(ChatTest::signIn(kUser, kPassword, kResource));
		QCOMPARE(removed.count(), kBots / 2);
		const auto listed = peerData()->bots();
		QCOMPARE(listed.size(), kBots / 2);
		QCOMPARE(listed.first(), botId(kBots / 2));
		QCOMPARE(listed.last(), botId(kBots - 1));
		signOut();
	}
};

QTEST_GUILESS_MAIN(BotSyncTest)
#include "tst_botsync.moc"
