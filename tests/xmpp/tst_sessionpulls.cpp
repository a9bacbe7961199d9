// How the session manager pulls a chat's messages from the loopback test chat server: the pages of
// older history and their one-at-a-time mark, which every end of a pull lifts; and what the
// changed-session sync pulls for a new session, for a gap it may fill whole and for a gap too
// large for that; the stretches left open below live messages, and their failed pulls tried again;
// the server states of the messages on screen. Also the requests that clear a chat's
// unread count or delete it or some of its messages, and the pushes by which the user's other
// devices do the same here.

#include "chatserver.h"
#include "smkeysstore.h"
#include "xmppkeybundles.h"
#include "xmppkeybundlewrites.h"
#include "xmppmanager.h"
#include "xmppfetch.h"
#include "xmppiqmanager.h"
#include "xmppmessagemanager.h"
#include "xmppmessageobject.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppusersettings.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace Xmpp;

using ChatTest::kWait;
using ChatTest::settled;

namespace {

const auto kResource = QStringLiteral("desktop.lnx.test");
const auto kBob = QStringLiteral("u1002");
const auto kCarol = QStringLiteral("u1003");
const auto kPullPath = QStringLiteral("/protocol/xmpp/iq/sessionmessage");
const auto kKeysPath = QStringLiteral("/protocol/xmpp/iq/friendkeysbundlequery");

struct Pull {
	qint64 seq = 0;
	qint64 len = 0;
};

} // namespace

class SessionPullsTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();

	XmppManager *manager() {
		return xmppManager();
	}

	QJsonObject control(const QJsonObject &command) {
		return _server.control(command);
	}

	// Whether the server takes new streams; what it reports afterwards.
	bool setStreamsOpen(bool open) {
		return _server.control({ { QStringLiteral("action"), QStringLiteral("streams") }, { QStringLiteral("open"), open } })
			.value(QStringLiteral("open")).toBool();
	}

	// Messages the server keeps for the signed-in user without delivering them; their ids.
	QStringList store(const QString &from, int count, const QString &body = QStringLiteral("kept")) {
		QStringList ids;
		if (count < 1) {
			return ids;
		}
		const auto stored = control({ { QStringLiteral("action"), QStringLiteral("store") },
			{ QStringLiteral("from"), from }, { QStringLiteral("to"), self() },
			{ QStringLiteral("body"), body }, { QStringLiteral("count"), count } });
		for (const auto &id : stored.value(QStringLiteral("ids")).toArray()) {
			ids.append(id.toString());
		}
		return ids;
	}

	// The message pulls the server answered for the chat with a peer, oldest first.
	QList<Pull> pulls(const QString &peer) {
		QList<Pull> result;
		for (const auto &entry : _server.state().value(QStringLiteral("controls")).toArray()) {
			const auto pull = entry.toObject();
			if (pull.value(QStringLiteral("kind")).toString() == QLatin1String("sessionmessage")
				&& pull.value(QStringLiteral("session")).toString() == self() + QLatin1Char('_') + peer) {
				result.append({ pull.value(QStringLiteral("seq")).toVariant().toLongLong(),
					pull.value(QStringLiteral("len")).toVariant().toLongLong() });
			}
		}
		return result;
	}

	// The server's records of the session requests of one kind.
	QList<QJsonObject> sessionRequests(const QString &kind) {
		QList<QJsonObject> result;
		for (const auto &entry : _server.state().value(QStringLiteral("controls")).toArray()) {
			if (entry.toObject().value(QStringLiteral("kind")).toString() == kind) {
				result.append(entry.toObject());
			}
		}
		return result;
	}

	// Message pulls that reached the server, answered or not.
	int pullRequests() {
		return pullTimes().size();
	}

	// When each of them came, in seconds of the server's clock.
	QList<double> pullTimes() {
		const auto state = _server.state();
		const auto iqs = state.value(QStringLiteral("iqs")).toArray();
		const auto times = state.value(QStringLiteral("iq_times")).toArray();
		QList<double> result;
		for (auto i = 0; i != iqs.size(); ++i) {
			if (iqs.at(i).toString().startsWith(QLatin1String("sessionmessage#"))) {
				result.append(times.at(i).toDouble());
			}
		}
		return result;
	}

	// Until no request waits for its outcome, a history pull's delay included.
	// The two fixed waits grow with a slow emulator's scale: there, a starved timer let the wait
	// end before the pull had left, and the next step found its chat still pulling.
	bool waitSettled() {
		QTest::qWait(TestSupport::scaledMs(600)); // a history pull leaves 500 ms after it is decided
		QElapsedTimer waited;
		waited.start();
		while (!settled() && waited.elapsed() < kWait) {
			QTest::qWait(10);
		}
		QTest::qWait(TestSupport::scaledMs(100)); // the reply's worker thread hands its messages back
		return settled();
	}

	bool sync() {
		// Twice: the sync's pulls, then those that the pulled messages set off.
		return manager()->fetch().fetchChangedSession() && waitSettled() && waitSettled();
	}

private slots:
	void initTestCase() {
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		// No case here is about the keep-alive: starved on a loaded machine, the client or the
		// server missed its few seconds, and the new sign-in dropped the key queries still waiting.
		manager()->xmppClient().configuration().setKeepAliveTimeout(10 * kWait / 1000);
	}

	void cleanupTestCase() {
		_session.end();
	}

	// A chat that is new to the client: the sync pulls its newest message, and that message, with
	// nothing numbered before it, the twenty before.
	void newSessionPullsItsNewest() {
		QCOMPARE(store(kBob, 30).size(), 30);
		QVERIFY(sync());
		const auto made = pulls(kBob);
		QCOMPARE(made.size(), 2);
		QCOMPARE(made[0].seq, 30);
		QCOMPARE(made[0].len, -1);
		QCOMPARE(made[1].seq, 30);
		QCOMPARE(made[1].len, -20);
		const auto peer = peerData()->peer(kBob);
		QVERIFY(peer);
		QCOMPARE(peer->firstSeqNo(), 1);
		QCOMPARE(localSeqNoOf(kBob), 30);
		QVERIFY(messageData()->messageBySeqNo(kBob, 11));
		QVERIFY(!messageData()->messageBySeqNo(kBob, 10));
	}

	// Older history, a page at a time: from the number before the oldest one held, at most twenty
	// and never below the chat's first.
	void historyPages_data() {
		QTest::addColumn<int>("oldest");
		QTest::addColumn<int>("first");
		QTest::addColumn<bool>("sent");
		QTest::addColumn<int>("seq");
		QTest::addColumn<int>("len");
		QTest::newRow("a full page") << 30 << 1 << true << 29 << -20;
		QTest::newRow("down to the first") << 11 << 1 << true << 10 << -10;
		QTest::newRow("the first is held") << 5 << 5 << false << 0 << 0;
		QTest::newRow("nothing before one") << 1 << 0 << false << 0 << 0;
	}

	void historyPages() {
		QFETCH(int, oldest);
		QFETCH(int, first);
		QFETCH(bool, sent);
		QFETCH(int, seq);
		QFETCH(int, len);
		const auto peer = peerData()->peer(kBob);
		peer->setFirstSeqNo(first);
		QSignalSpy pulled(manager(), &XmppManager::historyMsgPulled);
		const auto before = pulls(kBob).size();
		QCOMPARE(manager()->fetchHistoryMsgs(kBob, oldest, 20), sent);
		if (sent) {
			// One page at a time.
			QVERIFY(!manager()->fetchHistoryMsgs(kBob, oldest, 20));
		}
		QVERIFY(waitSettled());
		const auto made = pulls(kBob);
		QCOMPARE(made.size(), before + (sent ? 1 : 0));
		if (sent) {
			QCOMPARE(made.last().seq, seq);
			QCOMPARE(made.last().len, len);
			// The pulled messages come back from the reply's worker after the request has settled.
			QTRY_COMPARE_WITH_TIMEOUT(pulled.count(), 1, kWait);
			QCOMPARE(qvariant_cast<Peer*>(pulled.at(0).at(0)), peer);
			QVERIFY(messageData()->messageBySeqNo(kBob, seq));
		}
		QVERIFY(!peer->historyPulling());
		peer->setFirstSeqNo(1);
	}

	// However a history pull ends, the chat may ask for the next page: a pull that timed out, was
	// refused, came back without an answer or with no message leaves nothing marked; so does a page
	// parked for the chat's keys when the key query fails. That row comes first, while Carol's keys
	// are not held yet; its second page fetches them.
	void historyMarkEndsWithThePull_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("mode");
		QTest::newRow("key query refused") << kCarol << kKeysPath << "error";
		QTest::newRow("no answer") << kBob << kPullPath << "stall";
		QTest::newRow("error answer") << kBob << kPullPath << "error";
		QTest::newRow("answer without result") << kBob << kPullPath << "noresult";
		QTest::newRow("no message in the range") << kCarol << kPullPath << "ok";
	}

	void historyMarkEndsWithThePull() {
		QFETCH(QString, peer);
		QFETCH(QString, path);
		QFETCH(QString, mode);
		const auto record = peerData()->peer(peer);
		QVERIFY(record);
		record->setFirstSeqNo(0);
		const auto keysFail = path == kKeysPath;
		if (keysFail) {
			QVERIFY(!manager()->hasPeerE2EKeys(peer));
		} else {
			QVERIFY(manager()->hasPeerE2EKeys(peer) || manager()->keys().queryFriendKeyBundle(0, peer));
			QTRY_VERIFY_WITH_TIMEOUT(manager()->hasPeerE2EKeys(peer), kWait);
		}
		const auto tick = manager()->iqRequestManager().tickInterval();
		_server.setMode(path, mode);
		manager()->iqRequestManager().setTickInterval(mode == QLatin1String("stall") ? 4 : 50);
		const auto before = pullRequests();
		QVERIFY(manager()->fetchHistoryMsgs(peer, 10, 20));
		QVERIFY(waitSettled());
		_server.setMode(path, QStringLiteral("ok"));
		manager()->iqRequestManager().setTickInterval(tick);
		// A page waiting for keys that did not come is never asked for.
		QCOMPARE(pullRequests() > before, !keysFail);
		QCOMPARE(manager()->keys().deferredRequestCount(peer), 0);
		// A page that came back is read on the reply's worker, and the mark lifts once it is done:
		// on a loaded machine well after the request settled.
		QTRY_VERIFY_WITH_TIMEOUT(!record->historyPulling(), kWait);
		const auto first = pullRequests();
		QVERIFY(manager()->fetchHistoryMsgs(peer, 10, 20));
		QTRY_VERIFY_WITH_TIMEOUT(pullRequests() > first, kWait);
		QVERIFY(waitSettled());
		QTRY_VERIFY_WITH_TIMEOUT(!record->historyPulling(), kWait);
		QVERIFY(manager()->hasPeerE2EKeys(peer));
		record->setFirstSeqNo(peer == kBob ? 1 : 0);
	}

	// The server's states of the messages on screen: asked for the numbered range between the first
	// and the last shown, once per screen, and applied to the messages held.
	void statusesOfTheShownMessages() {
		const auto peer = peerData()->peer(kBob);
		const auto at = [&](int seq) { return messageData()->messageBySeqNo(kBob, seq); };
		for (const auto seq : { 15, 19, 20, 25 }) {
			QVERIFY(at(seq));
			QCOMPARE(at(seq)->readState(), Message::Unread);
		}
		// Stamped before this sync, as messages read back from the database are.
		at(15)->setLocalUpdateTime(0);
		at(25)->setLocalUpdateTime(0);
		control({ { QStringLiteral("action"), QStringLiteral("status") }, { QStringLiteral("id"), at(20)->uniqueId() },
			{ QStringLiteral("status"), 2 } });
		const auto asked = [&] {
			int count = 0;
			for (const auto &entry : _server.state().value(QStringLiteral("iqs")).toArray()) {
				count += entry.toString().startsWith(QLatin1String("sessionmessagestatus#")) ? 1 : 0;
			}
			return count;
		};
		const auto before = asked();
		QElapsedTimer between;
		between.start();
		QVERIFY(manager()->requestChatStatusMsg(peer, at(15)->uniqueId(), at(25)->uniqueId()));
		// The same screen again at once: not asked again. Within the 49 ms that makes it the same
		// screen: a loaded machine, the emulated one most, can take longer than that for both calls.
		QVERIFY(manager()->requestChatStatusMsg(peer, at(15)->uniqueId(), at(25)->uniqueId()));
		const auto apart = between.elapsed();
		QVERIFY(waitSettled());
		if (apart < 49) {
			QCOMPARE(asked(), before + 1);
		} else {
			qInfo("the two asks took %lld ms", apart);
			QVERIFY(asked() == before + 1 || asked() == before + 2);
		}
		const auto sent = asked();
		QCOMPARE(at(20)->readState(), Message::Read);
		QVERIFY(at(20)->mediaIsRead());
		QCOMPARE(at(19)->readState(), Message::Unread);
		// Stamped now: not asked for again until the next sync.
		QVERIFY(at(15)->localUpdateTime() > 0);
		QTest::qWait(60);
		QVERIFY(manager()->requestChatStatusMsg(peer, at(15)->uniqueId(), at(25)->uniqueId()));
		QVERIFY(waitSettled());
		QCOMPARE(asked(), sent);
	}

	// What the three requests put on the wire, and the two that are not sent at all.
	void sessionRequests_data() {
		QTest::addColumn<QString>("request");
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QList<qint64>>("numbers");
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QList<qint64>>("sent");
		QTest::addColumn<int>("unreadHere"); // the chat's count here when asked
		QTest::newRow("unread cleared") << "unread" << kBob << QList<qint64>() << "cleanunread" << QList<qint64>() << 0;
		// It would count them read at the server and on the other devices too.
		QTest::newRow("messages unread here, not cleared") << "unread" << kBob << QList<qint64>() << QString()
			<< QList<qint64>() << 2;
		QTest::newRow("own chat, nothing to clear") << "unread" << QStringLiteral("u1001") << QList<qint64>()
			<< QString() << QList<qint64>() << 0;
		QTest::newRow("customer service, nothing to clear") << "unread" << customerServerName() << QList<qint64>()
			<< QString() << QList<qint64>() << 0;
		QTest::newRow("chat deleted") << "session" << kBob << QList<qint64>() << "deletesession" << QList<qint64>() << 0;
		QTest::newRow("messages deleted, unnumbered left out") << "messages" << kBob << QList<qint64>{ 5, 0, -3, 7 }
			<< "deletemessages" << QList<qint64>{ 5, 7 } << 0;
		QTest::newRow("messages deleted, 64-bit numbers") << "messages" << kBob << QList<qint64>{ 5000000001LL }
			<< "deletemessages" << QList<qint64>{ 5000000001LL } << 0;
	}

	void sessionRequests() {
		QFETCH(QString, request);
		QFETCH(QString, peer);
		QFETCH(QList<qint64>, numbers);
		QFETCH(QString, kind);
		QFETCH(QList<qint64>, sent);
		QFETCH(int, unreadHere);
		const auto before = sessionRequests(QStringLiteral("cleanunread")).size()
			+ sessionRequests(QStringLiteral("deletesession")).size()
			+ sessionRequests(QStringLiteral("deletemessages")).size();
		const auto chat = peerData()->peer(peer);
		const auto restore = chat ? chat->unreadNumber() : 0;
		if (chat) {
			chat->setUnreadNumber(unreadHere);
		}
		const auto ok = request == QLatin1String("unread") ? manager()->cleanSessionUnread(peer)
			: request == QLatin1String("session") ? manager()->deleteSession(peer)
			: manager()->deleteSessionMsgs(peer, numbers);
		if (chat) {
			chat->setUnreadNumber(restore);
		}
		QCOMPARE(ok, unreadHere == 0);
		QVERIFY(waitSettled());
		const auto after = sessionRequests(QStringLiteral("cleanunread")).size()
			+ sessionRequests(QStringLiteral("deletesession")).size()
			+ sessionRequests(QStringLiteral("deletemessages")).size();
		if (kind.isEmpty()) {
			QCOMPARE(after, before);
			return;
		}
		QCOMPARE(after, before + 1);
		const auto recorded = sessionRequests(kind).last();
		QCOMPARE(recorded.value(QStringLiteral("session")).toString(), self() + QLatin1Char('_') + peer);
		QList<qint64> seqs;
		for (const auto &seq : recorded.value(QStringLiteral("seqs")).toArray()) {
			seqs.append(seq.toVariant().toLongLong());
		}
		QCOMPARE(seqs, sent);
	}

	// A chat read on another device counts as read here; the push counts only from the service.
	void unreadClearedElsewhere_data() {
		QTest::addColumn<QString>("from");
		QTest::addColumn<bool>("applied");
		QTest::newRow("the service") << "service" << true;
		QTest::newRow("another device") << "self" << true;
		QTest::newRow("another user") << kCarol << false;
	}

	void unreadClearedElsewhere() {
		QFETCH(QString, from);
		QFETCH(bool, applied);
		const auto peer = peerData()->peer(kBob);
		peer->setUnreadNumber(4);
		QSignalSpy cleared(manager(), &XmppManager::cleanSessionUnreadReceived);
		QCOMPARE(control({ { QStringLiteral("action"), QStringLiteral("hubpush") }, { QStringLiteral("to"), self() },
			{ QStringLiteral("kind"), QStringLiteral("clean-unread") }, { QStringLiteral("peer"), kBob },
			{ QStringLiteral("from"), from } }).value(QStringLiteral("sent")).toInt(), 1);
		if (applied) {
			QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 1, kWait);
			QCOMPARE(cleared.at(0).at(0).toString(), kBob);
			QCOMPARE(peer->unreadNumber(), 0);
		} else {
			QVERIFY(waitSettled());
			QCOMPARE(cleared.count(), 0);
			QCOMPARE(peer->unreadNumber(), 4);
		}
	}

	// Everything cleared on another device: every chat but the user's own goes, once; a push for
	// another user, or from another user, takes nothing.
	void everythingClearedElsewhere_data() {
		QTest::addColumn<QString>("from");
		QTest::addColumn<QString>("user");
		QTest::addColumn<bool>("applied");
		QTest::newRow("the service, for this user") << "service" << "u1001" << true;
		QTest::newRow("the service, for another user") << "service" << "u1002" << false;
		QTest::newRow("another user") << kCarol << "u1001" << false;
	}

	void everythingClearedElsewhere() {
		QFETCH(QString, from);
		QFETCH(QString, user);
		QFETCH(bool, applied);
		QSignalSpy deleted(manager(), &XmppManager::deleteSessionReceived);
		QCOMPARE(control({ { QStringLiteral("action"), QStringLiteral("hubpush") }, { QStringLiteral("to"), self() },
			{ QStringLiteral("kind"), QStringLiteral("delete-all") }, { QStringLiteral("user"), user },
			{ QStringLiteral("from"), from } }).value(QStringLiteral("sent")).toInt(), 1);
		QStringList expected;
		if (applied) {
			for (const auto &id : peerData()->contacts() + peerData()->groups() + peerData()->channels() + peerData()->bots()) {
				if (id != self()) {
					expected.append(id);
				}
			}
			QVERIFY(expected.contains(kBob) && expected.contains(QStringLiteral("u1001_1")));
			QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), expected.size(), kWait);
		}
		QVERIFY(waitSettled());
		QStringList got;
		for (const auto &args : deleted) {
			got.append(args.at(0).toString());
		}
		QCOMPARE(got, expected);
	}

	// A chat the client holds with a gap: a gap of up to 1000 is pulled whole at once.
	void gapPulledWhole() {
		QSignalSpy unread(manager(), &XmppManager::peerUnreadUpdate);
		const auto local = localSeqNoOf(kBob);
		QCOMPARE(local, 30);
		QCOMPARE(store(kBob, 5).size(), 5);
		const auto before = pulls(kBob).size();
		QVERIFY(sync());
		const auto made = pulls(kBob).mid(before);
		QCOMPARE(made.size(), 1);
		QCOMPARE(made[0].seq, 35);
		QCOMPARE(made[0].len, -5);
		QCOMPARE(localSeqNoOf(kBob), 35);
		QVERIFY(unread.contains(QVariantList{ kBob }));
	}

	// A larger gap of a chat with a user is not pulled in one go, but whole all the same: each of
	// its messages owes its sender a delivery receipt, which goes only for what is stored here. The
	// newest page comes first, then the stretch below it, at most 1000 numbers a pull; the messages
	// held before the gap stay.
	void largeGapOfAUserChatIsPulledWhole() {
		QSignalSpy removed(manager(), &XmppManager::deleteLocalMsgReceived);
		const auto kept = messageData()->messageBySeqNo(kBob, 35);
		QVERIFY(kept);
		const auto keptId = kept->uniqueId();
		QCOMPARE(store(kBob, 1001).size(), 1001);
		const auto before = pulls(kBob).size();
		QVERIFY(sync());
		// A page of a thousand is stored a slice a turn.
		QTRY_VERIFY_WITH_TIMEOUT(messageData()->openRanges(kBob).isEmpty() && localSeqNoOf(kBob) == 1036
			&& messageData()->messageBySeqNo(kBob, 36), kWait);
		QVERIFY(waitSettled());
		const auto made = pulls(kBob).mid(before);
		QCOMPARE(made.size(), 2);
		QCOMPARE(made[0].seq, 1036);
		QCOMPARE(made[0].len, -1000);
		// Up to the first of the page, which opened the stretch.
		QCOMPARE(made[1].seq, 35);
		QCOMPARE(made[1].len, 2);
		QCOMPARE(localSeqNoOf(kBob), 1036);
		QVERIFY(messageData()->message(keptId));
		for (auto seq = 36; seq <= 1036; ++seq) {
			QVERIFY2(messageData()->messageBySeqNo(kBob, seq), qPrintable(QString::number(seq)));
		}
		QVERIFY(messageData()->openRanges(kBob).isEmpty());
		QCOMPARE(removed.count(), 0);
	}

	// A message stored here whose delivery receipt was never owed: a kill between the writes of the
	// two databases (the message's first, its owed receipt's second) leaves it so, the chat's end
	// mended on to it at the next start. Made here by a message that came while receipts were off.
	// A copy that comes again (pulled, the server still has it as not received, or delivered again)
	// gets the receipt, once; one receipted when it came gets none again.
	void storedCopyWithoutReceiptReceiptedOnce_data() {
		QTest::addColumn<bool>("owed"); // its receipt was owed and went when it came
		QTest::addColumn<bool>("pulled"); // the copy is pulled, or else delivered again
		QTest::newRow("none owed, pulled again") << false << true;
		QTest::newRow("none owed, delivered again") << false << false;
		QTest::newRow("receipted, pulled again") << true << true;
		QTest::newRow("receipted, delivered again") << true << false;
	}
	void storedCopyWithoutReceiptReceiptedOnce() {
		QFETCH(bool, owed);
		QFETCH(bool, pulled);
		QVERIFY(sync());
		const auto receipts = [&](const QString &id) {
			const auto bodies = control({ { QStringLiteral("action"), QStringLiteral("controls") },
				{ QStringLiteral("kind"), QStringLiteral("recv_receipts") }, { QStringLiteral("from"), self() } })
				.value(QStringLiteral("bodies")).toArray();
			return int(std::count(bodies.begin(), bodies.end(), QJsonValue(id)));
		};
		const auto settings = userSettings(selfJid(), false);
		const auto restore = qScopeGuard([settings] { settings->sendRecvReadReceipts = true; });
		settings->sendRecvReadReceipts = owed;
		const auto sent = control({ { QStringLiteral("action"), QStringLiteral("message") },
			{ QStringLiteral("from"), kBob }, { QStringLiteral("to"), self() }, { QStringLiteral("body"), QStringLiteral("stored") } });
		const auto id = sent.value(QStringLiteral("id")).toString();
		const auto seq = sent.value(QStringLiteral("seq")).toInt();
		QTRY_VERIFY_WITH_TIMEOUT(messageData()->contains(id) && localSeqNoOf(kBob) == seq, kWait);
		QVERIFY(waitSettled());
		QCOMPARE(receipts(id), owed ? 1 : 0);
		settings->sendRecvReadReceipts = true;
		if (pulled) {
			messageData()->openRange(kBob, seq, seq);
			manager()->pullOpenRanges();
		} else {
			QCOMPARE(control({ { QStringLiteral("action"), QStringLiteral("redeliver") }, { QStringLiteral("id"), id },
				{ QStringLiteral("to"), self() } }).value(QStringLiteral("sent")).toInt(), 1);
		}
		QVERIFY(waitSettled());
		QTRY_COMPARE_WITH_TIMEOUT(receipts(id), 1, kWait);
		QTest::qWait(TestSupport::scaledMs(300));
		QCOMPARE(receipts(id), 1);
		QVERIFY(messageData()->openRanges(kBob).isEmpty());
		QCOMPARE(localSeqNoOf(kBob), seq);
	}

	// A stretch of a chat's numbers left open (as a kill leaves it below a live message) is pulled
	// again however the chat stands with the server, once per connection, at most 1000 numbers a
	// pull; the reply settles it, whether the server holds its messages, nothing there, or messages
	// deleted here. A refused pull keeps it. Numbers count from the server's newest one.
	void openRangesPulledAndSettled_data() {
		QTest::addColumn<int>("kept"); // messages the server keeps now, numbered on from its newest
		QTest::addColumn<int>("from");
		QTest::addColumn<int>("to");
		QTest::addColumn<int>("deleted"); // the number of one of them deleted here, 0 for none
		QTest::addColumn<int>("pullsMade");
		QTest::newRow("kept by the server") << 5 << 1 << 5 << 0 << 1;
		QTest::newRow("nothing there") << 0 << 10 << 14 << 0 << 1;
		// The message after the deleted one asks for it once more, as any message after a gap does.
		QTest::newRow("one of them deleted here") << 3 << 1 << 3 << 2 << 2;
		// The first reply ends at the fourth: what lies past it may have been cut off, and is asked
		// for in two more pulls of at most 1000.
		QTest::newRow("longer than one pull") << 4 << 1 << 2500 << 0 << 4;
	}
	void openRangesPulledAndSettled() {
		QFETCH(int, kept);
		QFETCH(int, from);
		QFETCH(int, to);
		QFETCH(int, deleted);
		QFETCH(int, pullsMade);
		QVERIFY(sync());
		const auto newest = localSeqNoOf(kBob);
		QVERIFY(newest > 0);
		const auto ids = store(kBob, kept, QStringLiteral("left open"));
		QCOMPARE(ids.size(), kept);
		if (deleted > 0) {
			messageData()->markGone({ ids[deleted - 1] });
		}
		messageData()->openRange(kBob, newest + from, newest + to);
		const auto before = pulls(kBob).size();
		// Refused: kept, and tried again later.
		_server.setMode(kPullPath, QStringLiteral("error"));
		manager()->pullOpenRanges();
		QVERIFY(waitSettled());
		QCOMPARE(messageData()->openRanges(kBob), (QVector<SeqRange> { { newest + from, newest + to } }));
		_server.setMode(kPullPath, QStringLiteral("ok"));
		manager()->pullOpenRanges();
		manager()->pullOpenRanges(); // one pull for both
		QVERIFY(waitSettled() && waitSettled());
		const auto made = pulls(kBob).mid(before);
		QCOMPARE(made.size(), pullsMade);
		QCOMPARE(made[0].seq, newest + from - 1);
		for (const auto &pull : made) {
			QVERIFY2(pull.len > 0 && pull.len <= 1000, qPrintable(QStringLiteral("pull %1, %2").arg(pull.seq).arg(pull.len)));
		}
		QVERIFY(messageData()->openRanges(kBob).isEmpty());
		QVERIFY(!messageData()->chatsWithOpenRanges().contains(kBob));
		for (int i = 0; i != ids.size(); ++i) {
			QCOMPARE(messageData()->contains(ids[i]), i + 1 != deleted);
		}
	}

	// A pull of an open stretch that fails while the connection stays up (an error, or no answer
	// through all its resends) is tried again on that connection after waits that grow, 30, 120,
	// then 600 request ticks again and again, one pull at a time. A connection that drops takes the
	// waiting try with it; the next connection's sign-in pulls the stretch.
	void failedOpenPullTriedAgain_data() {
		QTest::addColumn<QString>("failure"); // how the server fails a pull
		QTest::addColumn<int>("failed"); // pulls that fail, -1 for every one until told otherwise
		QTest::addColumn<int>("kept"); // messages of the stretch the server keeps, 0 for none
		QTest::addColumn<bool>("dropped"); // the connection drops while a try waits
		QTest::newRow("error reply, then served") << "error" << 1 << 3 << false;
		QTest::newRow("no answer, then served") << "stall" << 1 << 3 << false;
		QTest::newRow("fails every time") << "error" << -1 << 3 << false;
		// Three failures: the fourth try waits 600 ticks, time enough to drop the connection even
		// on a slow emulated processor (120 were not: it saw the third try served first). Nothing
		// kept past the chat's end, so the sign-in's sync pulls nothing of the stretch itself.
		QTest::newRow("disconnect while waiting") << "error" << 3 << 0 << true;
	}
	void failedOpenPullTriedAgain() {
		QFETCH(QString, failure);
		QFETCH(int, failed);
		QFETCH(int, kept);
		QFETCH(bool, dropped);
		if (!localSeqNoOf(kBob)) {
			QCOMPARE(store(kBob, 1).size(), 1); // run alone: the chat is held with a message
		}
		QVERIFY(sync());
		const auto newest = localSeqNoOf(kBob);
		QVERIFY(newest > 0);
		const auto ids = store(kBob, kept, QStringLiteral("tried again"));
		QCOMPARE(ids.size(), kept);
		const auto from = newest + 1;
		const auto to = newest + (kept > 0 ? kept : 5);
		messageData()->openRange(kBob, from, to);

		// 30 ticks are 0.3 s, 120 are 1.2 s, 600 are 6 s; an unanswered pull gives up after 3.6 s.
		constexpr int kTick = 10;
		const auto tick = manager()->iqRequestManager().tickInterval();
		manager()->iqRequestManager().setTickInterval(kTick);
		const auto restore = qScopeGuard([&] {
			manager()->iqRequestManager().setTickInterval(tick);
			_server.setMode(kPullPath, QStringLiteral("ok"));
			setStreamsOpen(true);
		});
		// The stretch's own pulls that the server answered.
		const auto served = [&] {
			int count = 0;
			for (const auto &pull : pulls(kBob)) {
				count += (pull.seq == from - 1 && pull.len == to - from + 1) ? 1 : 0;
			}
			return count;
		};
		const auto servedBefore = served();
		const auto sentBefore = pullRequests();
		const auto sent = [&] { return pullRequests() - sentBefore; };
		// Each of a pull's two resends reaches the server too.
		const auto sendsAPull = (failure == QLatin1String("stall")) ? 3 : 1;
		if (failed < 0) {
			_server.setMode(kPullPath, failure);
		} else {
			_server.setModeFor(failed * sendsAPull, kPullPath, failure);
		}
		QSignalSpy back(manager(), &XmppManager::reloginSucceed);
		QElapsedTimer clock;
		clock.start();
		manager()->pullOpenRanges();

		if (failed < 0) {
			// Tried at once, then 0.3 and 1.2 s after a failure; the next waits 6 s. Told by the
			// times the server took them: a starved test thread may look only after the fourth.
			QTRY_COMPARE_WITH_TIMEOUT(sent(), 3, kWait);
			while (clock.elapsed() < 4000) {
				QTest::qWait(50);
			}
			const auto times = pullTimes().mid(sentBefore);
			QVERIFY(times.size() >= 3);
			// A timer may end up to 5 % early.
			const auto waited = [&](int i, double seconds) {
				return times[i] - times[i - 1] >= 0.95 * seconds;
			};
			const auto gap = [&](int i) {
				return (i < times.size()) ? QStringLiteral("%1 s").arg(times[i] - times[i - 1]) : QString();
			};
			QVERIFY2(waited(1, 0.3), qPrintable(gap(1)));
			QVERIFY2(waited(2, 1.2), qPrintable(gap(2)));
			QVERIFY2(times.size() == 3 || waited(3, 6), qPrintable(gap(3)));
			QCOMPARE(messageData()->openRanges(kBob), (QVector<SeqRange> { { from, to } }));
			// Still tried while the connection lasts. Counted once the server serves: a starved test
			// thread counted first, and the try due meanwhile failed after the count.
			_server.setMode(kPullPath, QStringLiteral("ok"));
			const auto tried = sent();
			QTRY_VERIFY_WITH_TIMEOUT(messageData()->openRanges(kBob).isEmpty(), kWait);
			QVERIFY2(sent() - tried <= 1, qPrintable(QStringLiteral("%1 tries after %2").arg(sent() - tried).arg(tried)));
		} else if (dropped) {
			QTRY_COMPARE_WITH_TIMEOUT(sent(), failed, kWait);
			QTRY_VERIFY_WITH_TIMEOUT(settled(), kWait);
			// Down, and kept down past the time the waiting try was due (7.5 s).
			QCOMPARE(setStreamsOpen(false), false);
			QCOMPARE(_server.control({ { QStringLiteral("action"), QStringLiteral("drop") },
				{ QStringLiteral("user"), self() } }).value(QStringLiteral("dropped")).toInt(), 1);
			QTRY_COMPARE_WITH_TIMEOUT(manager()->xmppConnectState(), 0, kWait);
			while (clock.elapsed() < 8000) {
				QTest::qWait(50);
			}
			// No pull waits to go out on the next connection beside the one its sign-in makes.
			QVERIFY(settled());
			QCOMPARE(messageData()->openRanges(kBob), (QVector<SeqRange> { { from, to } }));
			setStreamsOpen(true);
			QTRY_VERIFY_WITH_TIMEOUT(back.count() >= 1, 3 * kWait);
			QTRY_VERIFY_WITH_TIMEOUT(messageData()->openRanges(kBob).isEmpty(), kWait);
			QVERIFY(waitSettled());
		} else {
			QTRY_VERIFY_WITH_TIMEOUT(messageData()->openRanges(kBob).isEmpty(), kWait);
			QCOMPARE(sent(), failed * sendsAPull + 1);
		}
		QCOMPARE(served() - servedBefore, 1);
		for (const auto &id : qAsConst(ids)) {
			QVERIFY(messageData()->contains(id));
		}
		QVERIFY(!messageData()->chatsWithOpenRanges().contains(kBob));
		// Settled: nothing more is tried.
		const auto settledAt = pullRequests();
		QTest::qWait(50 * kTick);
		QVERIFY(waitSettled());
		QCOMPARE(pullRequests(), settledAt);
	}

	// One sync pulls several chats at once, each reply read on a thread of its own and its
	// messages handed on as their texts: every chat gets each message, in its order, with its
	// text and its number.
	void everyChatPulledInOrder() {
		QVERIFY(waitSettled());
		const QStringList peers { kBob, kCarol };
		QHash<QString, QStringList> stored;
		for (const auto &peer : peers) {
			stored[peer] = store(peer, 12, QStringLiteral("in order for ") + peer);
			QCOMPARE(stored[peer].size(), 12);
		}
		QVERIFY(sync());
		// The replies' threads hand their messages back after the pulls look settled: on a starved
		// machine that can be long after.
		const auto allHandedBack = [&] {
			for (const auto &peer : peers) {
				for (const auto &id : qAsConst(stored[peer])) {
					if (!messageData()->message(id)) {
						return false;
					}
				}
			}
			return true;
		};
		QTRY_VERIFY_WITH_TIMEOUT(allHandedBack(), kWait);
		for (const auto &peer : peers) {
			qint64 previous = 0;
			for (int i = 0; i != 12; ++i) {
				const auto message = messageData()->message(stored[peer][i]);
				QVERIFY2(message, qPrintable(peer + QLatin1Char(' ') + QString::number(i)));
				QCOMPARE(message->with(), peer);
				QCOMPARE(message->content(), QStringLiteral("in order for %1 %2").arg(peer).arg(i + 1));
				QVERIFY(message->seqNo() > previous);
				previous = message->seqNo();
			}
			QCOMPARE(localSeqNoOf(peer), previous);
		}
	}

	// A sign-in asks for the keys of every chat at once: each unanswered query holds its request
	// and timers, so only so many go out together and the rest wait their turn. Here the server
	// holds the first ones unanswered until they time out; every query is answered in the end.
	void keyQueriesGoOutAFewAtATime() {
		QVERIFY(waitSettled());
		constexpr int kPeers = 300;
		const auto atOnce = XmppKeyBundles::kKeyQueriesAtOnce;
		QVERIFY(kPeers > 2 * atOnce);
		const auto before = keyQueriesAtServer();
		const auto tick = manager()->iqRequestManager().tickInterval();
		_server.setMode(kKeysPath, QStringLiteral("stall"));
		for (int i = 0; i != kPeers; ++i) {
			// No such users: each answer is a refusal, asked again as any failure up to its last try.
			QVERIFY(manager()->keys().queryFriendKeyBundle(0, QStringLiteral("u%1").arg(39000 + i)));
		}
		QVERIFY(TestSupport::waitAllowingForLoad([&] { return keyQueriesAtServer() - before >= atOnce; }, kWait));
		QCOMPARE(keyQueriesAtServer() - before, atOnce);
		QTest::qWait(TestSupport::scaledMs(300));
		QCOMPARE(keyQueriesAtServer() - before, atOnce);
		QCOMPARE(manager()->keys().keyQueriesInFlight(), atOnce);
		QCOMPARE(manager()->keys().keyQueriesWaiting(), kPeers - atOnce);
		QVERIFY(SMKeysStore::instance().isQueryPending(QStringLiteral("u%1").arg(39000 + kPeers - 1)));
		// The held ones time out and are asked again, now answered, and the waiting go out.
		_server.setMode(kKeysPath, QStringLiteral("ok"));
		manager()->iqRequestManager().setTickInterval(4);
		QVERIFY(TestSupport::waitAllowingForLoad([&] {
			return manager()->keys().keyQueriesWaiting() == 0 && manager()->keys().keyQueriesInFlight() == 0;
		}, kWait));
		manager()->iqRequestManager().setTickInterval(tick);
		QVERIFY(keyQueriesAtServer() - before >= kPeers + atOnce);
		for (int i = 0; i != kPeers; ++i) {
			const auto id = QStringLiteral("u%1").arg(39000 + i);
			QVERIFY2(!SMKeysStore::instance().isQueryPending(id), qPrintable(id));
		}
	}

	// A connection that drops while queries are held unanswered takes their answers with it, while
	// the request manager would send them again only when their wait ends (half a minute; a burst
	// held for such keys waited that long, and was lost from the chat): the next sign-in asks for
	// them again at once, in their place, so no more go out beside them than before, and the names
	// still waiting their turn are asked for on it after them. Every name is answered once, and
	// none is asked for a second time while its query is out.
	void keyQueriesOutlastAReconnect() {
		QVERIFY(waitSettled());
		constexpr int kPeers = 200;
		constexpr int kLater = 40; // asked for on the new connection
		const auto atOnce = XmppKeyBundles::kKeyQueriesAtOnce;
		QVERIFY(kPeers > atOnce);
		const auto name = [](int i) { return QStringLiteral("u%1").arg(39700 + i); };
		const auto tick = manager()->iqRequestManager().tickInterval();
		const auto restore = qScopeGuard([&] {
			manager()->iqRequestManager().setTickInterval(tick);
			_server.setMode(kKeysPath, QStringLiteral("ok"));
			setStreamsOpen(true);
		});
		QSignalSpy answered(manager(), &XmppManager::peerBundleKeyQueried);
		_server.setMode(kKeysPath, QStringLiteral("stall"));
		// No held query is sent again on its own while the counts below are taken: on a slow
		// emulator their waits of 30 ticks ran out within the test's, and the resends were counted.
		manager()->iqRequestManager().setTickInterval(TestSupport::scaledMs(3000));
		const auto before = keyQueriesAtServer();
		for (int i = 0; i != kPeers; ++i) {
			QVERIFY(manager()->keys().queryFriendKeyBundle(0, name(i)));
		}
		QCOMPARE(manager()->keys().keyQueriesInFlight(), atOnce);
		QCOMPARE(manager()->keys().keyQueriesWaiting(), kPeers - atOnce);
		// Counted once they are all in: on a slow emulator some were still on their way, and came
		// in after the count as if they had been sent again.
		QVERIFY(TestSupport::waitAllowingForLoad([&] { return keyQueriesAtServer() - before >= atOnce; }, kWait));

		QSignalSpy back(manager(), &XmppManager::peersContactsFetched);
		const auto atServer = keyQueriesAtServer();
		QCOMPARE(atServer - before, atOnce);
		// Kept out until the client is seen without its connection: it signs in again at once.
		QCOMPARE(setStreamsOpen(false), false);
		QCOMPARE(_server.control({ { QStringLiteral("action"), QStringLiteral("drop") },
			{ QStringLiteral("user"), self() } }).value(QStringLiteral("dropped")).toInt(), 1);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->xmppConnectState(), 0, kWait);
		setStreamsOpen(true);
		QTRY_VERIFY_WITH_TIMEOUT(back.count() >= 1, 3 * kWait);
		// What the request manager holds unanswered is the key queries still out.
		QTRY_COMPARE_WITH_TIMEOUT(manager()->iqRequestManager().pendingCount(), atOnce, kWait);
		QCOMPARE(manager()->keys().keyQueriesInFlight(), atOnce);
		QCOMPARE(manager()->keys().keyQueriesWaiting(), kPeers - atOnce);
		// The lost ones reach the server again on the new connection, well before their wait ends.
		QTRY_COMPARE_WITH_TIMEOUT(keyQueriesAtServer() - atServer, atOnce, kWait);
		// Out, or waiting: not asked for again.
		manager()->queryPeerE2EKeys(name(0));
		manager()->queryPeerE2EKeys(name(kPeers - 1));
		for (int i = 0; i != kLater; ++i) {
			QVERIFY(manager()->keys().queryFriendKeyBundle(0, name(kPeers + i)));
		}
		QTest::qWait(TestSupport::scaledMs(300));
		QCOMPARE(manager()->iqRequestManager().pendingCount(), atOnce);
		QCOMPARE(keyQueriesAtServer() - atServer, atOnce);
		QCOMPARE(manager()->keys().keyQueriesInFlight(), atOnce);
		QCOMPARE(manager()->keys().keyQueriesWaiting(), kPeers - atOnce + kLater);

		// The held ones are sent again, now answered, and the waiting go out.
		_server.setMode(kKeysPath, QStringLiteral("ok"));
		manager()->iqRequestManager().setTickInterval(4);
		QVERIFY(TestSupport::waitAllowingForLoad([&] {
			return manager()->keys().keyQueriesWaiting() == 0 && manager()->keys().keyQueriesInFlight() == 0;
		}, kWait));
		QVERIFY(waitSettled());
		QHash<QString, int> told;
		for (const auto &outcome : qAsConst(answered)) {
			++told[outcome.at(1).toString()];
		}
		for (int i = 0; i != kPeers + kLater; ++i) {
			QVERIFY2(told.value(name(i)) == 1, qPrintable(QStringLiteral("%1 told %2 times").arg(name(i)).arg(told.value(name(i)))));
			QVERIFY2(!SMKeysStore::instance().isQueryPending(name(i)), qPrintable(name(i)));
		}
		QCOMPARE(manager()->iqRequestManager().pendingCount(), 0);
	}

	// Each answered bundle is held by the bundle writer until written, at a pace below that of the
	// answers (a sign-in's ten thousand held some 90 MB): while it holds its fill no query goes
	// out, and the waiting ones go as it empties.
	void keyQueriesWaitForTheBundleWriter() {
		QVERIFY(waitSettled());
		KeyBundleWrites::flush();
		const auto restore = qScopeGuard([] {
			KeyBundleWrites::setRoomBytes(KeyBundleWrites::kRoomBytes);
			KeyBundleWrites::setBytesPerSecond(4 * 1024 * 1024);
		});
		// A bundle here is some 9 KB: one is written, then the writer rests about four seconds
		// while the other waits.
		KeyBundleWrites::setBytesPerSecond(2000);
		KeyBundleWrites::setRoomBytes(1000);
		const auto before = keyQueriesAtServer();
		QVERIFY(manager()->keys().queryFriendKeyBundle(0, kBob));
		QVERIFY(manager()->keys().queryFriendKeyBundle(0, kCarol));
		QTRY_COMPARE_WITH_TIMEOUT(manager()->keys().keyQueriesInFlight(), 0, kWait);
		QVERIFY(!KeyBundleWrites::hasRoom());
		QVERIFY(KeyBundleWrites::waitingBytes() > 1000);
		constexpr int kPeers = 5;
		for (int i = 0; i != kPeers; ++i) {
			QVERIFY(manager()->keys().queryFriendKeyBundle(0, QStringLiteral("u%1").arg(39500 + i)));
		}
		QCOMPARE(manager()->keys().keyQueriesWaiting(), kPeers);
		QVERIFY(SMKeysStore::instance().isQueryPending(QStringLiteral("u39500")));
		QTest::qWait(TestSupport::scaledMs(300));
		QCOMPARE(keyQueriesAtServer() - before, 2);
		QTRY_VERIFY_WITH_TIMEOUT(manager()->keys().keyQueriesWaiting() == 0 && manager()->keys().keyQueriesInFlight() == 0, kWait);
		// Each of those is refused (no such user) and so asked for seven times in all.
		QCOMPARE(keyQueriesAtServer() - before, 2 + 7 * kPeers);
		for (int i = 0; i != kPeers; ++i) {
			const auto id = QStringLiteral("u%1").arg(39500 + i);
			QVERIFY2(!SMKeysStore::instance().isQueryPending(id), qPrintable(id));
		}
	}

	// Signing out ends the queries out as well as those waiting: the request manager would send
	// them again on the next account's connection and count them against its bound. Last here:
	// the session stays signed out.
	void keyQueriesEndAtSignOut() {
		QVERIFY(waitSettled());
		constexpr int kPeers = 150;
		const auto atOnce = XmppKeyBundles::kKeyQueriesAtOnce;
		const auto held = manager()->iqRequestManager().pendingCount();
		const auto restore = qScopeGuard([&] { _server.setMode(kKeysPath, QStringLiteral("ok")); });
		_server.setMode(kKeysPath, QStringLiteral("stall"));
		for (int i = 0; i != kPeers; ++i) {
			QVERIFY(manager()->keys().queryFriendKeyBundle(0, QStringLiteral("u%1").arg(39900 + i)));
		}
		QCOMPARE(manager()->keys().keyQueriesInFlight(), atOnce);
		QCOMPARE(manager()->iqRequestManager().pendingCount(), held + atOnce);
		manager()->logout(true);
		QCOMPARE(manager()->keys().keyQueriesInFlight(), 0);
		QCOMPARE(manager()->keys().keyQueriesWaiting(), 0);
		QVERIFY(manager()->iqRequestManager().pendingCount() <= held);
	}

private:
	int keyQueriesAtServer() {
		int result = 0;
		for (const auto &iq : _server.state().value(QStringLiteral("iqs")).toArray()) {
			result += iq.toString().startsWith(QLatin1String("friendkeysbundlequery#")) ? 1 : 0;
		}
		return result;
	}
};

QTEST_GUILESS_MAIN(SessionPullsTest)
#include "tst_sessionpulls.moc"
