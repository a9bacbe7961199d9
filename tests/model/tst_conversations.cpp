// The conversations over the real message store and histories with a transport of the test's own:
// what a typed text becomes, what waits for keys, how the server's answer and receipts land, and
// which deletes and destructions a chat takes.
#include "historyfixture.h"

#include "model/conversations.h"
#include "core/constants.h"
#include "storage/localdb.h"
#include "records/xmppmessages.h"
#include "records/xmppgroup.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "xmpp/xmppslices.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <limits>
#include <ctime>
#include <memory>
#include <tuple>

using namespace Xmpp;

namespace {

struct Sent {
	QString peer;
	XmppResultHandlerPtr done;
};

// The session as the conversations see it, with switches for what can go wrong.
struct FakeTransport final : ConversationTransport {
	struct Receipts {
		QString peer;
		QStringList uids;
		XmppResultHandlerPtr done;
	};
	bool online = true;
	bool keys = true;
	bool accepts = true;
	QStringList cleared; // the chats read here, a clear each
	QVector<Sent> sent;
	QStringList queried;

	bool ready() override { return online; }
	bool sendChatMessage(const QString &peer, ChatMessage *message, XmppResultHandlerPtr done) override {
		std::unique_ptr<ChatMessage> owned(message);
		if (!owned || !accepts) {
			return false;
		}
		sent.append({ peer, done });
		return true;
	}
	bool hasPeerKeys(const QString &) override { return keys; }
	void queryPeerKeys(const QString &peer) override { queried.append(peer); }
	void sendReadReceipts(const QString &peer, const QStringList &uids, XmppResultHandlerPtr done) override {
		if (!waits) {
			receipts.append({ peer, uids, done });
			return;
		}
		for (const auto &uid : uids) {
			waiting.push_back({ peer, { uid }, done });
		}
		handOver(room - handedCount);
	}
	// With waits, at most room receipts go to the connection (into receipts) until handOver lets more.
	bool waits = false;
	int room = 0;
	int handedCount = 0;
	std::deque<Receipts> waiting;
	int receiptsWaiting() override { return int(waiting.size()); }
	void handOver(int count) {
		for (; count > 0 && !waiting.empty(); --count) {
			auto next = std::move(waiting.front());
			waiting.pop_front();
			receipts.append(std::move(next));
			++handedCount;
		}
	}
	void readHere(const QString &peer, qint64 upTo) override {
		cleared.append(peer);
		clearedUpTo.append(upTo);
	}
	QVector<qint64> clearedUpTo;
	QStringList deletedOnServer;
	void deleteChatOnServer(const QString &peer) override { deletedOnServer.append(peer); }
	void answerAll() {
		auto from = 0;
		answerFrom(from);
	}
	// Answers what went from `answered` on, as far as `answer` lets each, and moves `answered` past it.
	void answerFrom(int &answered, const std::function<bool()> &answer = [] { return true; }) {
		const auto answers = receipts; // an answer may send more
		for (; answered < answers.size(); ++answered) {
			const auto &sent = answers.at(answered);
			for (const auto &uid : sent.uids) {
				if (answer()) {
					sent.done->ctrlMessageResult(XmppResultSuccess, sent.peer, uid);
				}
			}
		}
	}
	QVector<Receipts> receipts;
	// Each message receipted, and how often.
	QHash<QString, int> receipted() const {
		QHash<QString, int> result;
		for (const auto &sent : receipts) {
			for (const auto &uid : sent.uids) {
				++result[uid];
			}
		}
		return result;
	}
};

// The recent tags as the composer would offer them, kept here and not in the account's storage.
struct TagStore final : RecentHashtagStore {
	RecentHashtagPack list;
	int keeps = 0;

	RecentHashtagPack recent() override { return list; }
	void keep(const RecentHashtagPack &recent) override {
		list = recent;
		++keeps;
	}
};

Message::MessageStatus stateOf(const QString &uid) {
	const auto msg = messageData()->message(uid);
	return msg ? msg->state() : Message::MessageStatus(-1);
}

} // namespace

class ConversationsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		startHistoryMedia();
	}
	void cleanupTestCase() {
		stopHistoryMedia();
	}
	void init() {
		_sliceMs = SliceQueue::sliceMs();
		_fixture = std::make_unique<HistoryFixture>();
		QVERIFY(_fixture->isOpen());
		// Plain messages: the test has no keys to encrypt with.
		cSetSecurityMode(false);
		startConversations();
	}
	void cleanup() {
		Local::DB::setWritesWouldWaitForTests(false);
		SliceQueue::setSliceMs(_sliceMs);
		_conversations.reset();
		_transport = nullptr;
		_fixture.reset();
	}

	// A text past the message length goes in parts, cut at the best break in the part's second
	// half and never inside a link, counted in code points; each part is stored, shown and handed
	// on (here to wait for the peer's keys, as messages of the security mode do). Blank parts and
	// a blank text send nothing.
	void textGoesInPartsStoredShownAndSent_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QStringList>("parts");
		const auto line = QString(3000, QLatin1Char('a'));
		const auto tail = QString(2000, QLatin1Char('b'));
		const auto link = QStringLiteral("https://example.com/") + QString(2000, QLatin1Char('p'));
		const auto smile = QString::fromUtf8("\xF0\x9F\x98\x80");
		QTest::newRow("one part") << "hello" << QStringList{ "hello" };
		QTest::newRow("cut at the line break") << line + "\n" + tail << QStringList{ line, tail };
		QTest::newRow("no break: at the length") << QString(5000, QLatin1Char('c'))
			<< QStringList{ QString(4096, QLatin1Char('c')), QString(904, QLatin1Char('c')) };
		QTest::newRow("exactly the length") << QString(4096, QLatin1Char('d')) << QStringList{ QString(4096, QLatin1Char('d')) };
		QTest::newRow("a paragraph before a line break") << QString(2500, QLatin1Char('e')) + "\n\n" + QString(1000, QLatin1Char('f'))
			+ "\n" + QString(1000, QLatin1Char('g'))
			<< QStringList{ QString(2500, QLatin1Char('e')), QString(1000, QLatin1Char('f')) + "\n" + QString(1000, QLatin1Char('g')) };
		QTest::newRow("a link across the length stays whole") << line.left(2500) + "," + link
			<< QStringList{ line.left(2500) + ",", link };
		QTest::newRow("code points, not code units") << smile.repeated(3000) << QStringList{ smile.repeated(3000) };
		QTest::newRow("blank") << "  \n  " << QStringList{};
	}
	void textGoesInPartsStoredShownAndSent() {
		QFETCH(QString, text);
		QFETCH(QStringList, parts);
		cSetSecurityMode(true);
		_transport->keys = false;
		QSignalSpy waits(&App::allHistories(), &Histories::waitingForKeys);
		const auto first = _conversations->sendText("u2", text, QString(), {}, false);
		QCOMPARE(waits.size(), parts.size());
		QCOMPARE(first.isEmpty(), parts.isEmpty());
		const auto history = App::historyForPeer("u2");
		QStringList shown;
		for (const auto block : history->blocks) {
			for (const auto item : block->items) {
				if (item->type() == HistoryItemMessage) {
					shown.append(messageData()->message(item->messageId())->content());
				}
			}
		}
		QCOMPARE(shown.size(), parts.size());
		for (auto i = 0; i != parts.size(); ++i) {
			QVERIFY2(shown[i] == parts[i], qPrintable(QStringLiteral("part %1: %2 characters, %3 expected")
				.arg(i).arg(shown[i].size()).arg(parts[i].size())));
		}
		for (const auto &wait : waits) {
			QCOMPARE(wait.at(0).toString(), QStringLiteral("u2"));
		}
	}

	// The tags of a text count into the store the conversations were built with, and only when the
	// text is sent.
	void sentTagsCountIntoTheirStore() {
		auto owned = std::make_unique<TagStore>();
		const auto tags = owned.get();
		tags->list = { qMakePair(QStringLiteral("old"), ushort(1)) };
		Conversations conversations(std::make_unique<FakeTransport>(), nullptr, nullptr, std::move(owned));
		cSetSecurityMode(true);
		const auto untouched = cRefRecentWriteHashtags();
		QVERIFY(!conversations.sendText("u2", "about #plan and #plan", QString(), {}, false).isEmpty());
		QCOMPARE(tags->keeps, 1);
		QCOMPARE(tags->list, (RecentHashtagPack{ qMakePair(QStringLiteral("plan"), ushort(2)),
			qMakePair(QStringLiteral("old"), ushort(1)) }));
		QCOMPARE(cRefRecentWriteHashtags(), untouched);
		// A text without tags leaves the list as it was.
		QVERIFY(!conversations.sendText("u2", "no tags", QString(), {}, false).isEmpty());
		QCOMPARE(tags->keeps, 1);
		// Another chat open on the screens: the text does not go, and nothing counts.
		conversations.setOpenChat(this, [] { return QStringLiteral("u3"); });
		QVERIFY(conversations.sendText("u2", "#refused", QString(), {}, false).isEmpty());
		QCOMPARE(tags->keeps, 1);
		cSetSecurityMode(false);
	}

	// Texts and cards go only where the signed-in user may write: outside the security mode
	// nowhere but the customer-service chat; in a group whose members are silenced only its owner
	// and managers write, and into the top-message list only they, unless members may too.
	void sendsOnlyWhereTheUserMayWrite_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<bool>("security");
		QTest::addColumn<bool>("forbidden");
		QTest::addColumn<bool>("memberTop");
		QTest::addColumn<QString>("owner");
		QTest::addColumn<bool>("attention");
		QTest::addColumn<bool>("sent");
		QTest::newRow("contact") << "u2" << true << false << true << "u2" << false << true;
		QTest::newRow("contact, security mode off") << "u2" << false << false << true << "u2" << false << false;
		QTest::newRow("group") << "u1_1" << true << false << true << "u2" << false << true;
		QTest::newRow("group, security mode off") << "u1_1" << false << false << true << "u2" << false << false;
		QTest::newRow("silenced group, member") << "u1_1" << true << true << true << "u2" << false << false;
		QTest::newRow("silenced group, owner") << "u1_1" << true << true << true << "u1" << false << true;
		QTest::newRow("top list, members may") << "u1_1" << true << false << true << "u2" << true << true;
		QTest::newRow("top list, members may not") << "u1_1" << true << false << false << "u2" << true << false;
		QTest::newRow("top list, owner") << "u1_1" << true << false << false << "u1" << true << true;
		QTest::newRow("members may not, plain message") << "u1_1" << true << false << false << "u2" << false << true;
	}
	void sendsOnlyWhereTheUserMayWrite() {
		QFETCH(QString, peer);
		QFETCH(bool, security);
		QFETCH(bool, forbidden);
		QFETCH(bool, memberTop);
		QFETCH(QString, owner);
		QFETCH(bool, attention);
		QFETCH(bool, sent);
		cSetSecurityMode(security);
		_transport->keys = false;
		if (const auto group = peerData()->group(peer)) {
			group->setForbiddenState(forbidden);
			group->setMemberSendTopMessage(memberTop);
			group->setOwner(owner);
		}
		const auto history = App::historyForPeer(peer);
		QVERIFY(history && history->peer());
		QCOMPARE(Conversations::mayWrite(history->peer(), attention), sent);
		QCOMPARE(_conversations->sendText(peer, "hello", QString(), {}, attention).isEmpty(), !sent);
		QCOMPARE(_conversations->sendCard(history, peerData()->peer("u3"), attention).isEmpty(), !sent);
		QCOMPARE(loadedIds(history).size(), sent ? 2 : 0);
	}

	// Asking whether a send may go tells nothing: the chat keeps its count and no send is told.
	// The send itself reads the chat to its end and tells it once, a card as a text.
	void askingBeforeASendTellsNothing_data() {
		QTest::addColumn<bool>("card");
		QTest::newRow("text") << false;
		QTest::newRow("card") << true;
	}
	void askingBeforeASendTellsNothing() {
		QFETCH(bool, card);
		cSetSecurityMode(true);
		QObject screen;
		_conversations->setOpenChat(&screen, [] { return QStringLiteral("u3"); }, [] { return false; });
		const auto peer = peerData()->peer("u2");
		const auto history = App::historyForPeer("u2");
		for (auto n = 0; n != 3; ++n) {
			const auto message = add("u2", { QStringLiteral("u2-w%1").arg(n), HistoryFixture::timeOf(n), n + 1, true });
			peer->increaseUnreadNumber();
			QVERIFY(App::allHistories().appendMessage(message, NewMessageUnread));
		}
		QCOMPARE(history->unreadCount(), 3);
		QSignalSpy told(_conversations.get(), &Conversations::sendingInto);
		QVERIFY(!_conversations->readyToSend(history));
		_conversations->setOpenChat(&screen, [] { return QStringLiteral("u2"); }, [] { return false; });
		QVERIFY(_conversations->readyToSend(history));
		QCOMPARE(told.size(), 0);
		QCOMPARE(history->unreadCount(), 3);
		QCOMPARE(peer->unreadNumber(), 3);
		const auto uid = card ? _conversations->sendCard(history, peerData()->peer("u3"), false)
			: _conversations->sendText("u2", "hello", QString(), {}, false);
		QVERIFY(!uid.isEmpty());
		QCOMPARE(told.size(), 1);
		QCOMPARE(told.front().front().toString(), QStringLiteral("u2"));
		QCOMPARE(history->unreadCount(), 0);
		QCOMPARE(peer->unreadNumber(), 0);
	}

	// Without the peer's keys nothing goes: the message waits (the chat screen holds it) and the
	// keys are asked for. Without a session, or when the session refuses it, it fails at once.
	void withoutKeysOrSessionNothingGoes_data() {
		QTest::addColumn<bool>("online");
		QTest::addColumn<bool>("keys");
		QTest::addColumn<bool>("accepts");
		QTest::addColumn<int>("state");
		QTest::addColumn<int>("waiting");
		QTest::newRow("sent") << true << true << true << int(Message::Inprogress) << 0;
		QTest::newRow("no keys: waits") << true << false << true << int(Message::Inprogress) << 1;
		QTest::newRow("no session: failed") << false << true << true << int(Message::Error) << 0;
		QTest::newRow("refused: failed") << true << true << false << int(Message::Error) << 0;
	}
	void withoutKeysOrSessionNothingGoes() {
		QFETCH(bool, online);
		QFETCH(bool, keys);
		QFETCH(bool, accepts);
		QFETCH(int, state);
		QFETCH(int, waiting);
		_transport->online = online;
		_transport->keys = keys;
		_transport->accepts = accepts;
		QSignalSpy waits(&App::allHistories(), &Histories::waitingForKeys);
		const auto uid = _conversations->sendTextPart("u2", "hi", QString(), {}, false);
		QVERIFY(!uid.isEmpty());
		QCOMPARE(int(stateOf(uid)), state);
		QCOMPARE(waits.size(), waiting);
		QCOMPARE(_transport->queried, waiting ? QStringList{ "u2" } : QStringList{});
		QCOMPARE(_transport->sent.size(), online && keys && accepts ? 1 : 0);
	}

	// The server's answer lands on the message and its row repaints; a failure after a success
	// does not undo it.
	void serverAnswerLandsOnTheMessage() {
		const auto uid = _conversations->sendTextPart("u2", "hi", QString(), {}, false);
		QCOMPARE(_transport->sent.size(), 1);
		QSignalSpy repaints(&App::allHistories(), &Histories::itemRepaint);
		_transport->sent[0].done->messageResult(XmppResultSuccess, uid);
		QCOMPARE(stateOf(uid), Message::Success);
		QCOMPARE(messageData()->message(uid)->readState(), Message::Sent);
		QCOMPARE(repaints.size(), 1);
		QCOMPARE(repaints.at(0).at(0).toString(), QStringLiteral("u2"));
		_transport->sent[0].done->messageResult(XmppResultTimeout, uid);
		QCOMPARE(stateOf(uid), Message::Success);
	}

	// Receipts move the read state forward only; a read receipt also reads the media.
	void receiptsMoveTheReadStateForward() {
		const auto uid = _conversations->sendTextPart("u2", "hi", QString(), {}, false);
		_conversations->receiptReceived("u2", uid, Message::peerRead);
		const auto msg = messageData()->message(uid);
		QCOMPARE(msg->readState(), Message::peerRead);
		QVERIFY(msg->mediaIsRead());
		QCOMPARE(msg->state(), Message::Success);
		_conversations->receiptReceived("u2", uid, Message::peerReceived);
		QCOMPARE(msg->readState(), Message::peerRead);
	}

	// Each unread message is reported once until the server answers it, and answered ones can be
	// reported again; checked and forgotten in time that grows with their number, not its square (a
	// chat opened with a hundred thousand unread held the window for minutes).
	void readReceiptsReportedOnceInLinearTime() {
		const auto history = App::historyForPeer("u2");
		QVERIFY(history->peer());
		const auto ids = [](int count) {
			QStringList result;
			result.reserve(count);
			for (auto i = 0; i != count; ++i) {
				result.append(QStringLiteral("2b0c6f4e-1a7d-4c55-9e31-%1").arg(i, 12, 10, QLatin1Char('0')));
			}
			return result;
		};
		const auto threadNs = [] {
			timespec now{};
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
			return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
		};
		const auto round = [&](const QStringList &uids) {
			const auto start = threadNs();
			_conversations->sendReadReceipts(history, uids);
			const auto reported = _conversations->readReceiptsPending("u2");
			// Reported again before any answer: nothing new.
			_conversations->sendReadReceipts(history, uids);
			const auto again = _conversations->readReceiptsPending("u2");
			for (auto i = 0; i < uids.size(); i += 2) {
				_conversations->forgetReadReceipt("u2", uids[i]);
			}
			// The answered half goes again, the rest is still waiting.
			_conversations->sendReadReceipts(history, uids);
			const auto resent = _conversations->readReceiptsPending("u2");
			for (const auto &uid : uids) {
				_conversations->forgetReadReceipt("u2", uid);
			}
			const auto elapsed = threadNs() - start;
			return std::make_tuple(reported, again, resent, elapsed);
		};
		const auto [small, smallAgain, smallResent, smallNs] = round(ids(10000));
		QCOMPARE(small, 10000);
		QCOMPARE(smallAgain, 10000);
		QCOMPARE(smallResent, 10000);
		QCOMPARE(_conversations->readReceiptsPending("u2"), 0);
		const auto [large, largeAgain, largeResent, largeNs] = round(ids(100000));
		QCOMPARE(large, 100000);
		QCOMPARE(largeAgain, 100000);
		QCOMPARE(largeResent, 100000);
		QCOMPARE(_conversations->readReceiptsPending("u2"), 0);
		// Ten times the receipts: about ten times the work (a hundred times when each was checked
		// against all before it).
		QVERIFY2(largeNs < 30 * qMax<qint64>(smallNs, 1000000), qPrintable(QStringLiteral("%1 ms for 10 000, %2 ms for 100 000")
			.arg(smallNs / 1e6).arg(largeNs / 1e6)));
	}

	// A chat opened with thousands of unread: the call sends the receipts of a first stretch of the
	// unread chain and the rest go out in later turns of the loop, each once (all in one turn held
	// the window for seconds). A walk that spans turns is kept in the account's database: a quit or
	// a kill before its receipts are answered walks it again at the next sign-in. Receipts answered
	// and not yet marked then go no second time (their messages are marked read instead), those
	// not answered go again; once every receipt is answered nothing is kept.
	void readReceiptsWalkedASliceATurn_data() {
		QTest::addColumn<bool>("answered");
		QTest::newRow("none answered at the kill") << false;
		QTest::newRow("answered, not yet marked at the kill") << true;
	}

	void readReceiptsWalkedASliceATurn() {
		QFETCH(bool, answered);
		constexpr int kUnread = 3000;
		const auto last = storeUnread(QStringLiteral("m"), kUnread);
		// Nothing held, as after a restart: each message of the chain is read from the store.
		messageData()->clear();
		App::allHistories().appendMessage(messageData()->message(last), NewMessageLast);
		const auto history = App::historyForPeer("u2");
		QVERIFY(history->lastMessageItem());
		const auto kept = [] { return StoreFixture::info(kReadWalksKey).toMap().contains("u2"); };
		const auto sentKept = [] { return StoreFixture::info(kReadSentKey).toList().size(); };

		_conversations->reportHistoryRead(history, true);
		const auto first = _transport->receipted().size();
		QVERIFY2(first > 0 && first < kUnread, qPrintable(QString::number(first)));
		QVERIFY(_conversations->readReportRunning("u2"));
		QVERIFY(kept());
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 30000);
		auto receipted = _transport->receipted();
		QCOMPARE(receipted.size(), kUnread);
		QCOMPARE(receipted.value("u2-m0"), 1);
		QCOMPARE(receipted.value(last), 1);
		QVERIFY(std::all_of(receipted.cbegin(), receipted.cend(), [](int times) { return times == 1; }));
		QVERIFY(kept());
		QCOMPARE(_conversations->readReceiptsKept(), 0);
		QCOMPARE(sentKept(), 0);
		if (answered) {
			// The marks wait (LevelDB writes a table out): the answered receipts are kept meanwhile.
			Local::DB::setWritesWouldWaitForTests(true);
			_transport->answerAll();
			QTRY_COMPARE(_conversations->readReceiptsKept(), kUnread);
			QVERIFY(sentKept() > 0);
			QCOMPARE(messageData()->unreadMessageIds("u2", 0).size(), kUnread);
			Local::DB::setWritesWouldWaitForTests(false);
		}

		// Ended without marking any; the next sign-in walks the chat again.
		startConversations();
		_conversations->resumeReadReports();
		QCOMPARE(sentKept(), 0);
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 30000);
		receipted = _transport->receipted();
		if (answered) {
			QCOMPARE(receipted.size(), 0);
			QVERIFY(messageData()->unreadMessageIds("u2", 0).isEmpty());
			QTRY_VERIFY(!kept());
			return;
		}
		QCOMPARE(receipted.size(), kUnread);
		QVERIFY(std::all_of(receipted.cbegin(), receipted.cend(), [](int times) { return times == 1; }));
		QVERIFY(kept());
		_transport->answerAll();
		// Marked a slice a turn: answered, each stays reported until its message is marked.
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readReceiptsPending("u2"), 0, 30000);
		QTRY_VERIFY(!kept());
		QCOMPARE(_conversations->readReceiptsKept(), 0);
		QCOMPARE(sentKept(), 0);
		QVERIFY(messageData()->unreadMessageIds("u2", 0).isEmpty());
	}

	// A receipt counts as gone once the server answered it, not once it went to the connection or
	// left the program (the server's system may take it and its end drop it unread). Most of a
	// long walk waits its turn in the session while the answers are slow; killed so, the next
	// sign-in sends again each receipt not answered, whether it had gone or waited, and none of
	// those answered: kept while their marks waited, or marked.
	void receiptsCountAsGoneOnceAnswered_data() {
		QTest::addColumn<int>("answered"); // of the kRoom that went to the connection
		QTest::addColumn<bool>("marksWait");
		QTest::newRow("none answered") << 0 << true;
		QTest::newRow("one answered") << 1 << true;
		QTest::newRow("most answered, kept") << 60 << true;
		QTest::newRow("all that went answered, kept") << 100 << true;
		QTest::newRow("most answered and marked") << 60 << false;
	}
	void receiptsCountAsGoneOnceAnswered() {
		QFETCH(int, answered);
		QFETCH(bool, marksWait);
		constexpr int kUnread = 1000;
		constexpr int kRoom = 100;
		const auto last = storeUnread(QStringLiteral("w"), kUnread);
		App::allHistories().appendMessage(messageData()->message(last), NewMessageLast);
		const auto history = App::historyForPeer("u2");
		_transport->waits = true;
		_transport->room = kRoom;
		_conversations->reportHistoryRead(history, true);
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 30000);
		QCOMPARE(_transport->receipted().size(), kRoom);
		QCOMPARE(int(_transport->waiting.size()), kUnread - kRoom);
		// Gone to the connection is not enough.
		QCOMPARE(_conversations->readReceiptsKept(), 0);
		Local::DB::setWritesWouldWaitForTests(marksWait);
		auto from = 0;
		auto count = 0;
		_transport->answerFrom(from, [&] { return count++ < answered; });
		QSet<QString> gone;
		for (auto i = 0; i != answered; ++i) {
			gone.insert(_transport->receipts[i].uids.front());
		}
		if (marksWait) {
			QTRY_COMPARE(_conversations->readReceiptsKept(), answered);
		} else {
			QTRY_COMPARE(messageData()->unreadMessageIds("u2", 0).size(), kUnread - answered);
			QCOMPARE(_conversations->readReceiptsKept(), 0);
		}
		Local::DB::setWritesWouldWaitForTests(false);

		startConversations();
		_conversations->resumeReadReports();
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 30000);
		const auto again = _transport->receipted();
		QCOMPARE(again.size(), kUnread - answered);
		for (auto n = 0; n != kUnread; ++n) {
			const auto uid = QStringLiteral("u2-w%1").arg(n);
			QVERIFY2(again.value(uid) == (gone.contains(uid) ? 0 : 1), qPrintable(uid));
		}
		QCOMPARE(messageData()->unreadMessageIds("u2", 0).size(), kUnread - answered);
	}

	// The user's own message takes its time from the server's copy: where this machine's clock was
	// a day off (or a week), its row goes under the bar of the server's day, and no bar of the
	// clock's day is left (the row kept that bar until a restart read the time from the store).
	void ownMessageTakesTheServersDay_data() {
		QTest::addColumn<int>("clockOffDays");
		QTest::newRow("clock a day behind") << -1;
		QTest::newRow("clock a week ahead") << 7;
		QTest::newRow("clock right") << 0;
	}
	void ownMessageTakesTheServersDay() {
		QFETCH(int, clockOffDays);
		const auto ids = HistoryFixture::fill("u2", 0, 3);
		App::allHistories().appendMessage(messageData()->message(ids.last()), NewMessageLast);
		const auto history = App::historyForPeer("u2");
		history->layoutForWidth(400);
		const auto server = HistoryFixture::timeOf(4);
		const auto clock = QDateTime::fromMSecsSinceEpoch(qint64(server)).addDays(clockOffDays);
		add("u2", { "u2-mine", quint64(clock.toMSecsSinceEpoch()), 5, false, "u1", "mine" });
		App::allHistories().appendMessage(messageData()->message("u2-mine"), NewMessageUnread);
		QVERIFY(App::itemById("u2", "u2-mine"));
		QCOMPARE(App::itemById("u2", "u2-mine")->date().date(), clock.date());

		// The server's copy: its time is the message's now.
		messageData()->message("u2-mine")->setTimestamp(QString::number(server));
		_conversations->chatMessageSent(XmppResultSuccess, "u2-mine");
		const auto row = App::itemById("u2", "u2-mine");
		QVERIFY(row);
		QCOMPARE(row->date(), QDateTime::fromMSecsSinceEpoch(qint64(server)));
		QCOMPARE(history->lastMessageItem(), row);
		QCOMPARE(brokenInvariant(history), QString());
		QStringList bars;
		for (const auto block : qAsConst(history->blocks)) {
			for (const auto item : qAsConst(block->items)) {
				if (item->type() == HistoryItemDate) {
					bars.append(item->date().date().toString(Qt::ISODate));
				}
			}
		}
		QCOMPARE(bars, QStringList{ QDateTime::fromMSecsSinceEpoch(qint64(server)).date().toString(Qt::ISODate) });
	}

	// A receipt the server refuses has not gone: after a kill its message is still unread, and
	// reported again; the one answered beside it is kept while its mark waits, and marked then.
	void refusedReceiptStaysUnreadAfterAKill() {
		add("u2", { "u2-refused", HistoryFixture::timeOf(1), 1, true });
		add("u2", { "u2-taken", HistoryFixture::timeOf(2), 2, true });
		App::allHistories().appendMessage(messageData()->message("u2-taken"), NewMessageLast);
		const auto history = App::historyForPeer("u2");
		_conversations->reportHistoryRead(history, true);
		QCOMPARE(_transport->receipted().size(), 2);
		QCOMPARE(_conversations->readReceiptsKept(), 0);
		Local::DB::setWritesWouldWaitForTests(true);
		const auto &sent = _transport->receipts.front();
		sent.done->ctrlMessageResult(XmppResultFailed, "u2", "u2-refused");
		sent.done->ctrlMessageResult(XmppResultSuccess, "u2", "u2-taken");
		QTRY_COMPARE(_conversations->readReceiptsKept(), 1);
		Local::DB::setWritesWouldWaitForTests(false);

		startConversations();
		_conversations->resumeReadReports();
		QVERIFY(!messageData()->message("u2-taken")->isUnread());
		QVERIFY(messageData()->message("u2-refused")->isUnread());
		_conversations->reportHistoryRead(history, true);
		QCOMPARE(_transport->receipted().keys(), QStringList{ "u2-refused" });
	}

	// A message arriving into the chat the user sees is read at once: the chat counts nothing, the
	// server's count is cleared after it, and the receipts of a burst go in one hand-over a turn,
	// each once, without walking the unread chain again per arrival (the chain holds every message
	// whose receipt is not answered yet). Not seen (the window inactive, as it reported, or the
	// chat not on screen), or another chat open: counted, no receipt. With older messages unread
	// the chat is read to its end.
	void readOnArrival_data() {
		QTest::addColumn<QString>("open");
		QTest::addColumn<bool>("active"); // the window, as it reported
		QTest::addColumn<bool>("seen");
		QTest::addColumn<int>("waiting"); // unread before the burst
		QTest::addColumn<bool>("read");
		QTest::newRow("seen") << "u2" << true << true << 0 << true;
		QTest::newRow("window inactive") << "u2" << false << true << 0 << false;
		QTest::newRow("chat not on screen") << "u2" << true << false << 0 << false;
		QTest::newRow("another chat open") << "u3" << true << true << 0 << false;
		QTest::newRow("seen, older unread") << "u2" << true << true << 5 << true;
	}

	void readOnArrival() {
		QFETCH(QString, open);
		QFETCH(bool, active);
		QFETCH(bool, seen);
		QFETCH(int, waiting);
		QFETCH(bool, read);
		constexpr int kBurst = 200;
		QObject screen;
		_conversations->setWindowActive(active);
		_conversations->setOpenChat(&screen, [=] { return open; }, [=] { return seen; });
		const auto peer = peerData()->peer("u2");
		const auto history = App::historyForPeer("u2");
		auto n = 0;
		const auto arrive = [&] {
			const auto message = add("u2", { QStringLiteral("u2-a%1").arg(n), HistoryFixture::timeOf(n), n + 1, true });
			++n;
			peer->increaseUnreadNumber(); // as the session counts a received message
			return App::allHistories().appendMessage(message, NewMessageUnread) != nullptr;
		};
		if (waiting) {
			_conversations->setOpenChat(&screen, [] { return QStringLiteral("u3"); }, [] { return true; });
			for (auto i = 0; i != waiting; ++i) {
				QVERIFY(arrive());
			}
			QCOMPARE(history->unreadCount(), waiting);
			_conversations->setOpenChat(&screen, [=] { return open; }, [=] { return seen; });
		}
		for (auto i = 0; i != kBurst; ++i) {
			QVERIFY(arrive());
		}
		const auto all = waiting + kBurst;
		if (!read) {
			QCOMPARE(history->unreadCount(), all);
			QCOMPARE(peer->unreadNumber(), all);
			QTest::qWait(50);
			QVERIFY(_transport->receipts.isEmpty());
			QVERIFY(_transport->cleared.isEmpty());
			return;
		}
		QCOMPARE(history->unreadCount(), 0);
		QCOMPARE(peer->unreadNumber(), 0);
		QTRY_COMPARE_WITH_TIMEOUT(_transport->receipted().size(), all, 10000);
		const auto receipted = _transport->receipted();
		QVERIFY(std::all_of(receipted.cbegin(), receipted.cend(), [](int times) { return times == 1; }));
		QVERIFY(_transport->cleared.contains("u2"));
		// Up to the newest one read.
		QCOMPARE(_transport->clearedUpTo.back(), qint64(all));
		if (!waiting) {
			// The burst came in one turn: one hand-over, one clear.
			QCOMPARE(_transport->receipts.size(), 1);
			QCOMPARE(_transport->cleared.size(), 1);
		}
		QVERIFY(!_conversations->readReportRunning("u2"));
		_transport->answerAll();
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readReceiptsPending("u2"), 0, 10000);
		QVERIFY(messageData()->unreadMessageIds("u2", 0).isEmpty());
	}

	// Messages read as they came are kept for a kill until their receipts are answered, as a walk
	// is: the server's count went with the clear at once, so after a kill the chat counts none,
	// nothing read it again, and those unanswered never had their receipts. The next start walks
	// the chain up to them; answered, nothing is kept.
	void readOnArrivalKeptForAKill_data() {
		QTest::addColumn<int>("answered"); // of the burst, at the kill
		QTest::newRow("none answered") << 0;
		QTest::newRow("some answered") << 30;
		QTest::newRow("all answered") << 80;
	}
	void readOnArrivalKeptForAKill() {
		QFETCH(int, answered);
		constexpr int kBurst = 80;
		QObject screen;
		_conversations->setWindowActive(true);
		_conversations->setOpenChat(&screen, [] { return QStringLiteral("u2"); }, [] { return true; });
		const auto peer = peerData()->peer("u2");
		for (auto n = 0; n != kBurst; ++n) {
			const auto message = add("u2", { QStringLiteral("u2-k%1").arg(n), HistoryFixture::timeOf(n), n + 1, true });
			peer->increaseUnreadNumber();
			QVERIFY(App::allHistories().appendMessage(message, NewMessageUnread));
		}
		QTRY_COMPARE_WITH_TIMEOUT(_transport->receipted().size(), kBurst, 10000);
		QCOMPARE(peer->unreadNumber(), 0);
		const auto kept = [] { return StoreFixture::info(kReadWalksKey).toMap().contains("u2"); };
		auto from = 0;
		auto count = 0;
		_transport->answerFrom(from, [&] { return count++ < answered; });
		QTRY_COMPARE_WITH_TIMEOUT(int(messageData()->unreadMessageIds("u2", 0).size()), kBurst - answered, 10000);
		if (answered == kBurst) {
			QTRY_VERIFY(!kept());
		}

		startConversations();
		_conversations->resumeReadReports();
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 10000);
		const auto again = _transport->receipted();
		QCOMPARE(again.size(), kBurst - answered);
		QVERIFY(std::all_of(again.cbegin(), again.cend(), [](int times) { return times == 1; }));
		_transport->answerAll();
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readReceiptsPending("u2"), 0, 10000);
		QVERIFY(messageData()->unreadMessageIds("u2", 0).isEmpty());
		QTRY_VERIFY(!kept());
	}

	// A message read as it comes is kept for a kill from its read on, not from its receipt's
	// hand-over at the end of the turn: the chat counts it read at once, so killed in that turn,
	// nothing read it again after the restart and its sender never saw it read.
	void readOnArrivalCutBeforeItsHandOver_data() {
		QTest::addColumn<int>("earlier"); // read as they came before it, their receipts answered
		QTest::newRow("after one") << 1;
		QTest::newRow("after a burst") << 20;
	}
	void readOnArrivalCutBeforeItsHandOver() {
		QFETCH(int, earlier);
		QObject screen;
		_conversations->setWindowActive(true);
		_conversations->setOpenChat(&screen, [] { return QStringLiteral("u2"); }, [] { return true; });
		const auto peer = peerData()->peer("u2");
		const auto arrive = [&](int n) {
			const auto message = add("u2", { QStringLiteral("u2-c%1").arg(n), HistoryFixture::timeOf(n), n + 1, true });
			peer->increaseUnreadNumber();
			return App::allHistories().appendMessage(message, NewMessageUnread) != nullptr;
		};
		const auto kept = [] { return StoreFixture::info(kReadWalksKey).toMap().contains("u2"); };
		for (auto n = 0; n != earlier; ++n) {
			QVERIFY(arrive(n));
		}
		QTRY_COMPARE_WITH_TIMEOUT(_transport->receipted().size(), earlier, 10000);
		_transport->answerAll();
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readReceiptsPending("u2"), 0, 10000);
		QTRY_VERIFY(messageData()->unreadMessageIds("u2", 0).isEmpty());
		QTRY_VERIFY(!kept());

		// Read as it comes, then killed in the same turn.
		QVERIFY(arrive(earlier));
		QCOMPARE(peer->unreadNumber(), 0);
		QCOMPARE(_transport->receipted().size(), earlier);
		startConversations();
		_conversations->resumeReadReports();
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 10000);
		QCOMPARE(_transport->receipted(), (QHash<QString, int>{ { QStringLiteral("u2-c%1").arg(earlier), 1 } }));
		_transport->answerAll();
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readReceiptsPending("u2"), 0, 10000);
		QVERIFY(messageData()->unreadMessageIds("u2", 0).isEmpty());
		QTRY_VERIFY(!kept());
	}

	// A clear zeroes the server's whole count, also of messages it held that had not come here
	// yet (a burst read as it came, cut by a kill): after the restart the chat counts none, and
	// its newest page comes pulled, uncounted, while the kept walk resumes. Opened, the chat is
	// read: each message of its unread chain gets its receipt, once, whatever the count says.
	void openedChatCountedReadSendsItsUnreadChain_data() {
		QTest::addColumn<bool>("walking"); // the resumed walk still runs when the chat is opened
		QTest::newRow("opened after the resumed walk") << false;
		QTest::newRow("opened while it runs") << true;
	}
	void openedChatCountedReadSendsItsUnreadChain() {
		QFETCH(bool, walking);
		constexpr int kRead = 40;
		constexpr int kPulled = 30;
		QObject screen;
		_conversations->setWindowActive(true);
		_conversations->setOpenChat(&screen, [] { return QStringLiteral("u2"); }, [] { return true; });
		const auto peer = peerData()->peer("u2");
		const auto history = App::historyForPeer("u2");
		for (auto n = 0; n != kRead; ++n) {
			const auto message = add("u2", { QStringLiteral("u2-o%1").arg(n), HistoryFixture::timeOf(n), n + 1, true });
			peer->increaseUnreadNumber();
			QVERIFY(App::allHistories().appendMessage(message, NewMessageUnread));
		}
		QTRY_COMPARE_WITH_TIMEOUT(_transport->receipted().size(), kRead, 10000);

		// Killed before the answers; the restart's chat list counts none (the clear zeroed it).
		startConversations();
		peer->setUnreadNumber(0);
		_conversations->resumeReadReports();
		QVERIFY(_conversations->readReportRunning("u2"));
		const auto pull = [&] {
			for (auto n = kRead + 1000; n != kRead + 1000 + kPulled; ++n) {
				const auto message = add("u2", { QStringLiteral("u2-o%1").arg(n), HistoryFixture::timeOf(n), n + 1, true });
				QVERIFY(App::allHistories().appendMessage(message, NewMessageUnread));
			}
		};
		pull();
		QCOMPARE(history->unreadCount(), 0);
		if (!walking) {
			QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 10000);
			QCOMPARE(_transport->receipted().size(), kRead);
		}
		_conversations->setWindowActive(true);
		_conversations->setOpenChat(&screen, [] { return QStringLiteral("u2"); }, [] { return true; });
		_conversations->reportHistoryRead(history, false);
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 10000);
		QTRY_COMPARE_WITH_TIMEOUT(_transport->receipted().size(), kRead + kPulled, 10000);
		const auto receipted = _transport->receipted();
		QVERIFY(std::all_of(receipted.cbegin(), receipted.cend(), [](int times) { return times == 1; }));
		_transport->answerAll();
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readReceiptsPending("u2"), 0, 10000);
		QVERIFY(messageData()->unreadMessageIds("u2", 0).isEmpty());
		QCOMPARE(history->unreadCount(), 0);
		// Read again with nothing left: no receipt twice.
		_conversations->reportHistoryRead(history, false);
		QTest::qWait(20);
		QCOMPARE(_transport->receipted().size(), kRead + kPulled);
	}

	// However the chat is read (opened, its window activated, a send into it: each reads it here),
	// the server's count goes with the receipts, at once and up to the number of the newest message
	// read, as for a message read as it comes; a kill before the clear is answered finds it kept. A
	// chat with nothing unread asks for no clear.
	void readingClearsTheServersCountUpToTheRead_data() {
		QTest::addColumn<int>("unread");
		QTest::addColumn<bool>("sending");
		QTest::newRow("three unread, read") << 3 << false;
		QTest::newRow("three unread, a text sent into it") << 3 << true;
		QTest::newRow("nothing unread, read") << 0 << false;
		QTest::newRow("nothing unread, a text sent into it") << 0 << true;
	}

	void readingClearsTheServersCountUpToTheRead() {
		QFETCH(int, unread);
		QFETCH(bool, sending);
		QObject screen;
		// Open, but the window inactive: what comes is counted, not read.
		_conversations->setWindowActive(false);
		_conversations->setOpenChat(&screen, [] { return QStringLiteral("u2"); }, [] { return true; });
		const auto peer = peerData()->peer("u2");
		const auto history = App::historyForPeer("u2");
		App::allHistories().appendMessage(add("u2", { "u2-r0", HistoryFixture::timeOf(0), 7, false }), NewMessageLast);
		for (auto n = 1; n <= unread; ++n) {
			const auto message = add("u2", { QStringLiteral("u2-r%1").arg(n), HistoryFixture::timeOf(n), 7 + n, true });
			peer->increaseUnreadNumber();
			QVERIFY(App::allHistories().appendMessage(message, NewMessageUnread));
		}
		QCOMPARE(history->unreadCount(), unread);
		QVERIFY(_transport->cleared.isEmpty());
		_conversations->setWindowActive(true);
		if (sending) {
			cSetSecurityMode(true);
			QVERIFY(!_conversations->sendText("u2", "a reply", QString(), {}, false).isEmpty());
			cSetSecurityMode(false);
		} else {
			_conversations->reportHistoryRead(history, false);
		}
		QCOMPARE(history->unreadCount(), 0);
		QCOMPARE(peer->unreadNumber(), 0);
		if (!unread) {
			QVERIFY(_transport->cleared.isEmpty());
			return;
		}
		QCOMPARE(_transport->receipted().size(), unread);
		QCOMPARE(_transport->cleared, QStringList{ "u2" });
		QCOMPARE(_transport->clearedUpTo, QVector<qint64>{ 7 + unread });
	}

	// Messages held back for their sender's keys come after newer ones (the end of the burst came
	// once the keys were there, and its first message made the chat's count one, which took the
	// chat as read up to it): counted by the session, each is unread in the chat too, or read at
	// once where the chat is seen. One the session did not count (a pulled copy of one read
	// elsewhere, read by the server's state) stays read.
	void heldBackMessagesCountInTheChat_data() {
		QTest::addColumn<bool>("counted");
		QTest::addColumn<bool>("seen");
		QTest::newRow("counted, chat closed") << true << false;
		QTest::newRow("counted, chat seen") << true << true;
		QTest::newRow("not counted") << false << false;
	}
	void heldBackMessagesCountInTheChat() {
		QFETCH(bool, counted);
		QFETCH(bool, seen);
		constexpr int kHeld = 40;
		QObject screen;
		_conversations->setWindowActive(true);
		_conversations->setOpenChat(&screen, [=] { return seen ? QStringLiteral("u2") : QStringLiteral("u3"); },
			[] { return true; });
		const auto peer = peerData()->peer("u2");
		const auto history = App::historyForPeer("u2");
		const auto arrive = [&](int n, bool count) {
			const auto message = add("u2", { QStringLiteral("u2-h%1").arg(n), HistoryFixture::timeOf(n), n + 1, count });
			if (count) {
				// As the session counts a received message.
				peer->increaseUnreadNumber();
				message->setCountedNew(true);
			}
			return App::allHistories().appendMessage(message, NewMessageUnread) != nullptr;
		};
		// The newest first, then those held back, oldest first.
		QVERIFY(arrive(kHeld, true));
		for (auto n = 0; n != kHeld; ++n) {
			QVERIFY(arrive(n, counted));
		}
		const auto unread = counted ? kHeld + 1 : 1;
		if (seen) {
			QCOMPARE(history->unreadCount(), 0);
			QCOMPARE(peer->unreadNumber(), 0);
			QTRY_COMPARE_WITH_TIMEOUT(_transport->receipted().size(), unread, 10000);
			return;
		}
		QCOMPARE(peer->unreadNumber(), unread);
		QCOMPARE(history->unreadCount(), unread);
		QCOMPARE(App::allHistories().unreadCount, unread);
		QTest::qWait(50);
		QVERIFY(_transport->receipts.isEmpty());
	}

	// A stretch of the chat pulled after the chat was read here (the newest page comes first, as
	// after a kill inside a burst longer than a pull): older than what was read, its messages are
	// read here and the server's count was cleared over them, so each the server holds unread gets
	// its read receipt, once, open chat or not; a copy the server holds read gets none.
	void pulledBelowTheReadSendsItsReceipts_data() {
		QTest::addColumn<bool>("open"); // the chat still seen when the stretch comes
		QTest::addColumn<bool>("unreadThere"); // the server's state of the stretch
		QTest::newRow("chat seen, unread at the server") << true << true;
		QTest::newRow("chat left, unread at the server") << false << true;
		QTest::newRow("chat seen, read at the server") << true << false;
	}
	void pulledBelowTheReadSendsItsReceipts() {
		QFETCH(bool, open);
		QFETCH(bool, unreadThere);
		constexpr int kPulled = 30;
		constexpr int kNewest = 5;
		QObject screen;
		_conversations->setWindowActive(true);
		_conversations->setOpenChat(&screen, [] { return QStringLiteral("u2"); }, [] { return true; });
		const auto peer = peerData()->peer("u2");
		const auto history = App::historyForPeer("u2");
		const auto arrive = [&](int n, bool unread) {
			const auto message = add("u2", { QStringLiteral("u2-p%1").arg(n), HistoryFixture::timeOf(n), n + 1, unread });
			return App::allHistories().appendMessage(message, NewMessageUnread) != nullptr;
		};
		// The newest page, counted and read as it comes.
		for (auto n = kPulled; n != kPulled + kNewest; ++n) {
			peer->increaseUnreadNumber();
			QVERIFY(arrive(n, true));
		}
		QTRY_COMPARE_WITH_TIMEOUT(_transport->receipted().size(), kNewest, 10000);
		QCOMPARE(_transport->clearedUpTo.back(), qint64(kPulled + kNewest));
		_transport->answerAll();
		if (!open) {
			_conversations->setOpenChat(&screen, [] { return QStringLiteral("u3"); }, [] { return true; });
		}
		// The stretch below it, pulled: the session counts none of it.
		for (auto n = 0; n != kPulled; ++n) {
			QVERIFY(arrive(n, unreadThere));
		}
		QCOMPARE(history->unreadCount(), 0);
		QCOMPARE(peer->unreadNumber(), 0);
		if (!unreadThere) {
			QTest::qWait(50);
			QCOMPARE(_transport->receipted().size(), kNewest);
			return;
		}
		QTRY_COMPARE_WITH_TIMEOUT(_transport->receipted().size(), kNewest + kPulled, 10000);
		const auto receipted = _transport->receipted();
		QVERIFY(std::all_of(receipted.cbegin(), receipted.cend(), [](int times) { return times == 1; }));
		_transport->answerAll();
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readReceiptsPending("u2"), 0, 10000);
		QVERIFY(messageData()->unreadMessageIds("u2", 0).isEmpty());
		QCOMPARE(_transport->receipted().size(), kNewest + kPulled);
	}

	// The answers to a chat's receipts mark their messages read in the store a slice a turn, and
	// none while a write of the databases would wait for LevelDB to write a table out (the
	// window's thread slept there up to a second, in the turn that took the answers): each is
	// marked once LevelDB is through, and stays reported until then, so a chat read again
	// meanwhile sends no receipt twice.
	void answeredReceiptsMarkedASliceATurn() {
		constexpr int kUnread = 300;
		const auto last = storeUnread(QStringLiteral("m"), kUnread);
		App::allHistories().appendMessage(messageData()->message(last), NewMessageLast);
		const auto history = App::historyForPeer("u2");
		_conversations->reportHistoryRead(history, true);
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 30000);
		QCOMPARE(_transport->receipted().size(), kUnread);
		const auto unread = [] { return messageData()->unreadMessageIds("u2", 0).size(); };
		const auto answerAll = [&] { _transport->answerAll(); };

		Local::DB::setWritesWouldWaitForTests(true);
		answerAll();
		QCOMPARE(_conversations->readAnswersWaiting(), kUnread);
		QTest::qWait(50);
		QCOMPARE(_conversations->readAnswersWaiting(), kUnread);
		QCOMPARE(unread(), kUnread);
		QCOMPARE(_conversations->readReceiptsPending("u2"), kUnread);
		_conversations->reportHistoryRead(history, true);
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 30000);
		QCOMPARE(_transport->receipted().size(), kUnread);
		const auto receipted = _transport->receipted();
		QVERIFY(std::all_of(receipted.cbegin(), receipted.cend(), [](int times) { return times == 1; }));

		// Through: one answer a turn at the shortest slice, in the order answered.
		const auto slice = SliceQueue::sliceMs();
		SliceQueue::setSliceMs(0);
		Local::DB::setWritesWouldWaitForTests(false);
		QElapsedTimer waited;
		waited.start();
		while (_conversations->readAnswersWaiting() == kUnread && waited.elapsed() < 10000) {
			QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
		}
		const auto waiting = _conversations->readAnswersWaiting();
		QVERIFY2(waiting < kUnread && waiting > kUnread / 2, qPrintable(QString::number(waiting)));
		QVERIFY(!messageData()->message("u2-m0")->isUnread());
		QVERIFY(messageData()->message(last)->isUnread());
		SliceQueue::setSliceMs(slice);
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readAnswersWaiting(), 0, 30000);
		QCOMPARE(unread(), 0);
		QCOMPARE(_conversations->readReceiptsPending("u2"), 0);
	}

	// The answers that come in one turn (an event each) are marked with one write of the
	// databases a slice, not one each: while LevelDB merges its tables every write sleeps a
	// millisecond on the window's thread, and a turn of a few dozen answers stalled the window
	// 20 ms and more.
	void answersOfATurnMarkedInOneWriteASlice() {
		constexpr int kUnread = 200;
		const auto last = storeUnread(QStringLiteral("b"), kUnread);
		App::allHistories().appendMessage(messageData()->message(last), NewMessageLast);
		const auto history = App::historyForPeer("u2");
		_conversations->reportHistoryRead(history, true);
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2"), 30000);
		QCOMPARE(_transport->receipted().size(), kUnread);
		const auto unread = [] { return messageData()->unreadMessageIds("u2", 0).size(); };

		const auto before = Local::DB::counters().writes;
		_transport->answerAll();
		// None marked in the turn that took them.
		QCOMPARE(_conversations->readAnswersWaiting(), kUnread);
		QCOMPARE(unread(), kUnread);
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readAnswersWaiting(), 0, 30000);
		QCOMPARE(unread(), 0);
		QTRY_COMPARE_WITH_TIMEOUT(_conversations->readReceiptsPending("u2"), 0, 10000);
		// Two a slice (the marks, the kept receipts they settle) and those of the walk's end; one
		// an answer and more before.
		const auto writes = Local::DB::counters().writes - before;
		QVERIFY2(writes < kUnread / 4, qPrintable(QStringLiteral("%1 writes for %2 answers").arg(writes).arg(kUnread)));
	}

	// A chat opened with many unread, its receipts going a few at a time and answered a turn later
	// by a server slower than the walk: the processor's time per unread stays about the same at
	// ten times the chat. The walk of
	// the chain ran ahead of the marking of the answered messages; once the marks were behind by
	// more than the store holds, each answered message and its neighbours were read from the
	// store again, which slowed the marks further (a hundred thousand unread took twice the time
	// per unread of a thousand).
	void openedChatReadInLinearTime() {
		const auto threadNs = [] {
			timespec now{};
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
			return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
		};
		const auto unread = [] { return messageData()->unreadMessageIds("u2", 0).size(); };
		auto stored = 0;
		const auto open = [&](const QString &prefix, int count) {
			const auto last = storeUnread(prefix, count, stored);
			stored += count;
			// What the store's fill left LevelDB to do is not the open's: the marks would hold back
			// for it, and the loop below counts a wait as the thread's time.
			QElapsedTimer settling;
			settling.start();
			while (Local::DB::writesWouldWait() && settling.elapsed() < 10000) {
				QTest::qWait(5);
			}
			messageData()->clear();
			App::allHistories().appendMessage(messageData()->message(last), NewMessageLast);
			const auto history = App::historyForPeer("u2");
			// The session's line: a few receipts go at a time, the rest wait their turn; the server,
			// slower than the walk, answers those that went a turn later, and as many more go.
			_transport->waits = true;
			_transport->room = 8;
			_transport->handedCount = 0;
			auto answered = 0;
			QTimer server;
			QObject::connect(&server, &QTimer::timeout, [&] {
				_transport->answerFrom(answered);
				_transport->handOver(_transport->room);
			});
			server.start(0);
			const auto start = threadNs();
			_conversations->reportHistoryRead(history, true);
			QElapsedTimer waited;
			waited.start();
			const auto done = [&] {
				return !_conversations->readReportRunning("u2") && _conversations->readReceiptsPending("u2") == 0
					&& _conversations->readAnswersWaiting() == 0;
			};
			while (!done() && waited.elapsed() < 100000) {
				QCoreApplication::processEvents();
			}
			const auto perUnread = double(threadNs() - start) / count;
			server.stop();
			_transport->receipts.clear();
			_transport->waits = false;
			return unread() == 0 ? perUnread : -1.;
		};
		// A busy machine moves a thread's processor time (a sibling on its core, the caches shared),
		// the smaller open's as much as the larger's: each round opens both, one after the other,
		// and one round within the bound is enough. A CI run beside the suite read one 5 000 at 1.6x
		// the 500 before it; fourteen copies at once here read 1.2-1.5x, alone 1.1-1.3x.
		auto best = std::numeric_limits<double>::max();
		QStringList rounds;
		for (auto round = 0; round != 5 && !(best < 1.5); ++round) {
			const auto tag = QString::number(round);
			const auto small = open(QStringLiteral("s") + tag + QLatin1Char('-'), 500);
			QVERIFY(small > 0);
			const auto large = open(QStringLiteral("l") + tag + QLatin1Char('-'), 5000);
			QVERIFY(large > 0);
			best = std::min(best, large / small);
			rounds.append(QStringLiteral("%1 / %2 us").arg(small / 1000, 0, 'f', 1).arg(large / 1000, 0, 'f', 1));
		}
		const auto told = QStringLiteral("an unread for 500 / for 5 000: %1; at best %2x")
			.arg(rounds.join(QStringLiteral(", "))).arg(best, 0, 'f', 2);
		qInfo("%s", qPrintable(told));
		// 1.2x here (the larger chat's store is larger too); 1.8x with the walk far ahead.
		QVERIFY2(best < 1.5, qPrintable(told));
	}

	// Opening a chat reads it oldest first, a receipt's answer a mark. Each mark logs one sealed
	// value in the message database (the read state) and two keys (the unread links it ends, which
	// read back as no link): LevelDB merges what the marks logged into the tables of the chat's
	// texts, and a chat of 100 000 unread made those merges read and write gigabytes. After a
	// restart the chat reads back as it was left: its unread messages, chain and read states.
	void openedChatMarksLogLittle() {
		constexpr int kUnread = 200;
		constexpr int kAnswered = 150; // the oldest, as the walk sends them
		QStringList ids; // message ids as the server makes them
		{
			Local::DB::Batch batch;
			for (auto n = 0; n != kUnread; ++n) {
				ids.append(QStringLiteral("7f3c9a2e-5b1d-4e08-a6c4-%1").arg(n, 12, 10, QLatin1Char('0')));
				add("u2", { ids.back(), HistoryFixture::timeOf(n), n + 1, true });
			}
		}
		messageData()->clear();
		App::allHistories().appendMessage(messageData()->message(ids.back()), NewMessageLast);
		const auto history = App::historyForPeer("u2");
		_transport->waits = true;
		_transport->room = 8;
		auto answered = 0;
		auto uids = 0;
		QTimer server;
		QObject::connect(&server, &QTimer::timeout, [&] {
			_transport->answerFrom(answered, [&] { return uids++ < kAnswered; });
			_transport->handOver(_transport->room);
		});
		const auto before = Local::DB::counters();
		server.start(0);
		_conversations->reportHistoryRead(history, true);
		const auto unread = [] { return messageData()->unreadMessageIds("u2", 0); };
		QTRY_VERIFY_WITH_TIMEOUT(!_conversations->readReportRunning("u2") && _conversations->readAnswersWaiting() == 0
			&& uids == kUnread && unread().size() == kUnread - kAnswered, 30000);
		server.stop();
		const auto after = Local::DB::counters();
		const auto logged = double(after.messageLogged - before.messageLogged) / kAnswered;
		const auto records = double(after.messageRecords - before.messageRecords) / kAnswered;
		const auto info = double(after.infoLogged - before.infoLogged) / kAnswered;
		qInfo("a mark: %.1f bytes in %.2f records of the message database, %.1f bytes of the info database", logged,
			records, info);
		// A put of a sealed value takes 73-74 bytes here, a delete 57, a write's header 12: at most
		// 199 a mark even when each mark is a write of its own; 221 at least when the ended links
		// were stored as empty values.
		QVERIFY2(records <= 3.0 && logged <= 205, qPrintable(QStringLiteral("%1 bytes in %2 records a mark")
			.arg(logged).arg(records)));

		// Closed and opened again, as at a restart.
		_conversations.reset();
		App::allHistories().clearAll();
		messageData()->clear();
		peerData()->clear();
		Local::DB::closeDB();
		QVERIFY(Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k')));
		peerData()->load();
		startConversations();
		const auto left = ids.mid(kAnswered);
		QCOMPARE(unread(), left);
		QCOMPARE(peerData()->user("u2")->firstUnreadMessage(), left.front());
		QStringList chain;
		QString outer;
		for (auto cursor = left.front(); !cursor.isEmpty() && chain.size() <= kUnread;) {
			const auto message = messageData()->message(cursor);
			QVERIFY(message);
			QCOMPARE(message->prevUnread(), outer);
			chain.append(cursor);
			outer = cursor;
			cursor = message->nextUnread();
		}
		QCOMPARE(chain, left);
		for (auto n = 0; n != kAnswered; ++n) {
			const auto message = messageData()->message(ids[n]);
			QVERIFY(message);
			QCOMPARE(message->readState(), Message::Read);
			QVERIFY(message->prevUnread().isEmpty() && message->nextUnread().isEmpty());
		}
		// A message marked again (a second answer, a receipt kept over a restart) writes nothing.
		const auto puts = Local::DB::counters().puts;
		messageData()->messageRead("u2", ids.front());
		QCOMPARE(Local::DB::counters().puts, puts);
		// The chain goes on as it would have: read at its end and in its middle, a new one after it.
		messageData()->messageRead("u2", left.front());
		messageData()->messageRead("u2", left[10]);
		add("u2", { QStringLiteral("7f3c9a2e-5b1d-4e08-a6c4-new"), HistoryFixture::timeOf(kUnread), kUnread + 1, true });
		auto expected = left.mid(1);
		expected.removeAt(9);
		expected.append(QStringLiteral("7f3c9a2e-5b1d-4e08-a6c4-new"));
		messageData()->clear();
		QCOMPARE(unread(), expected);
	}

	// A long received text is laid out a part a turn before its row is made, and a message
	// received after it waits for it: the rows come in the order received, the long one as a row
	// made in one go lays it out (the same height at each width, the same words).
	void longTextLaidOutBeforeItsRow() {
		cSetSecurityMode(true);
		const auto slice = SliceQueue::sliceMs();
		SliceQueue::setSliceMs(0);
		QString links;
		for (auto i = 0; i != 2000; ++i) {
			links += QStringLiteral("see https://e%1.example.com ").arg(i);
		}
		add("u2", { "u2-long", HistoryFixture::timeOf(1), 1, true, "u2", links });
		add("u2", { "u2-short", HistoryFixture::timeOf(2), 2, true, "u2", "after it" });
		add("u3", { "u3-same", HistoryFixture::timeOf(1), 1, true, "u3", links });
		// Held by the connection too: a failed check leaves this function before the rows come.
		const auto told = std::make_shared<QStringList>();
		connect(_conversations.get(), &Conversations::received, this,
			[told](Message *message, bool) { told->append(message->uniqueId()); });
		const auto &received = *told;
		QVERIFY(!_conversations->appendReceived(messageData()->message("u2-long")));
		QVERIFY(!_conversations->appendReceived(messageData()->message("u2-short")));
		QCOMPARE(_conversations->receivedWaiting(), 2);
		QCoreApplication::processEvents();
		QCOMPARE(received.size(), 0);
		QTRY_COMPARE(received.size(), 2);
		SliceQueue::setSliceMs(slice);
		QCOMPARE(received, (QStringList{ "u2-long", "u2-short" }));
		QCOMPARE(_conversations->receivedWaiting(), 0);
		const auto row = App::itemById("u2", "u2-long");
		QVERIFY(row && App::itemById("u2", "u2-short"));
		QCOMPARE(row->history()->lastMessageItem()->messageId(), QStringLiteral("u2-short"));
		const auto same = App::allHistories().appendMessage(messageData()->message("u3-same"), NewMessageUnread);
		QVERIFY(same);
		QCOMPARE(row->selectedText(FullItemSelection), same->selectedText(FullItemSelection));
		for (const auto width : { 240, 480, 960 }) {
			QCOMPARE(row->resize(width), same->resize(width));
		}
	}

	// A delete or destruction about one chat never takes another chat's messages, and in a chat
	// with a user a third party's destruction is refused.
	void deletesStayInTheirChat() {
		_fixture->fill("u2", 0, 2);
		_fixture->fill("u3", 0, 0, "u3");
		App::allHistories().appendMessage(messageData()->message("u2-m2"), NewMessageLast);
		QSignalSpy removed(&App::allHistories(), &Histories::messagesRemoved);
		_conversations->removeLocalMessages("u2", { "u2-m0", "u3-m0", "" });
		QCOMPARE(removed.size(), 1);
		QCOMPARE(removed.at(0).at(1).toStringList(), QStringList{ "u2-m0" });
		QVERIFY(!messageData()->message("u2-m0"));
		QVERIFY(messageData()->message("u3-m0"));

		// u2-m1 is u2's, in u2's chat: taken. A message of u3 stored in u2's chat is not.
		add("u2", { "u2-x", HistoryFixture::timeOf(9), 20, false, "u3" });
		_conversations->remoteDestroyReceived("u2", { "u2-m1", "u2-x" });
		QVERIFY(!messageData()->message("u2-m1"));
		QVERIFY(messageData()->message("u2-x"));

		// Only the peer or the user's own devices empty a chat between the two.
		QSignalSpy destroyed(&App::allHistories(), &Histories::conversationDestroyed);
		_conversations->peerRemoteDestroyReceived("u2", "u3", ~qulonglong(0));
		QCOMPARE(destroyed.size(), 0);
		QVERIFY(messageData()->message("u2-m2"));
	}

	// A conversation destroyed by one of its two ends takes that end's messages up to the time
	// given, in the store and on screen; the other end's stay, whoever destroyed it.
	void conversationDestroyedByOneEnd_data() {
		QTest::addColumn<QString>("user");
		QTest::addColumn<int>("upTo"); // the message whose time the destruction reaches; -1: all
		QTest::addColumn<QStringList>("kept");
		QTest::newRow("by the peer") << "u2" << -1 << QStringList{ "mine-0", "mine-1" };
		QTest::newRow("by the user") << "u1" << -1 << QStringList{ "theirs-0", "theirs-1" };
		QTest::newRow("by the peer, up to a time") << "u2" << 1
			<< QStringList{ "theirs-1", "mine-0", "mine-1" };
	}
	void conversationDestroyedByOneEnd() {
		QFETCH(QString, user);
		QFETCH(int, upTo);
		QFETCH(QStringList, kept);
		const QStringList all{ "theirs-0", "mine-0", "theirs-1", "mine-1" };
		for (auto i = 0; i != all.size(); ++i) {
			add("u2", { all[i], HistoryFixture::timeOf(i), i + 1, false, all[i].startsWith("mine") ? "u1" : "u2" });
		}
		for (const auto &id : all) {
			QVERIFY(App::allHistories().appendMessage(messageData()->message(id), NewMessageLast));
		}
		const auto until = (upTo < 0) ? ~qulonglong(0) : qulonglong(HistoryFixture::timeOf(upTo));
		_conversations->peerRemoteDestroyReceived("u2", user, until);
		for (const auto &id : all) {
			const auto stays = kept.contains(id);
			QVERIFY2(bool(messageData()->message(id)) == stays, qPrintable(id));
			QVERIFY2(bool(App::itemById("u2", id)) == stays, qPrintable(id));
		}
	}

	// A deleted chat's history empties; only a delete that removes what is stored takes the
	// stored messages (else the chat reads them again from its top), and the server is asked to
	// delete its copy only when told to, never for the customer service. The user's clear takes
	// everything and asks the server always. Other chats keep theirs.
	void deletingAChat_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<int>("how"); // 0, 1, 2: deleteChat kept / removed / removed on the server; 3: clearChat
		QTest::addColumn<bool>("storedAfter");
		QTest::addColumn<bool>("server");
		QTest::newRow("history only") << "u2" << 0 << true << false;
		QTest::newRow("stored messages too") << "u2" << 1 << false << false;
		QTest::newRow("and the server's") << "u2" << 2 << false << true;
		QTest::newRow("the customer service's not on the server") << customerServerName() << 2 << false << false;
		QTest::newRow("cleared by the user") << "u2" << 3 << false << true;
		QTest::newRow("the customer service cleared") << customerServerName() << 3 << false << true;
	}
	void deletingAChat() {
		QFETCH(QString, peer);
		QFETCH(int, how);
		QFETCH(bool, storedAfter);
		QFETCH(bool, server);
		// The customer service's chat keeps nothing in the chats' store: only what the server is
		// asked counts there.
		const auto service = (peer == customerServerName());
		const auto ids = service ? QStringList() : _fixture->fill(peer, 0, 1);
		_fixture->fill("u3", 0, 0, "u3");
		const auto history = service ? nullptr : App::allHistories().appendMessage(messageData()->message(ids.last()),
			NewMessageLast)->history();
		QVERIFY(service || !history->isEmpty());
		if (how == 3) {
			_conversations->clearChat(peer);
		} else {
			_conversations->deleteChat(peer, how > 0, how == 2);
		}
		if (!service) {
			QVERIFY(history->isEmpty());
			QCOMPARE(bool(messageData()->message(ids.first())), storedAfter);
		}
		QCOMPARE(_transport->deletedOnServer, server ? QStringList{ peer } : QStringList());
		QVERIFY(messageData()->message("u3-m0"));
	}

	// The server dropping every chat: each chat the session knows loses its unread count and is
	// handed back to be deleted.
	void allChatsReset() {
		const auto peers = peerData();
		const auto known = QStringList{ "u2", "u3" };
		for (const auto &id : known) {
			QVERIFY(peers->peer(id));
			peers->peer(id)->setUnreadNumber(4);
		}
		QStringList handed;
		for (const auto peer : _conversations->resetAllChats()) {
			handed.append(peer->name());
			QCOMPARE(peer->unreadNumber(), 0);
		}
		for (const auto &id : known) {
			QVERIFY2(handed.contains(id), qPrintable(id));
		}
	}

private:
	// count unread texts of u2 stored as ids u2-<prefix>0..; the last one's id.
	// The conversations anew, as at a start (after a restart too: the old ones go).
	void startConversations() {
		auto transport = std::make_unique<FakeTransport>();
		_transport = transport.get();
		_conversations = std::make_unique<Conversations>(std::move(transport));
		Conversations::install(_conversations.get());
	}
	// Messages first..first + count - 1 of the chat, unread.
	static QString storeUnread(const QString &prefix, int count, int first = 0) {
		{
			Local::DB::Batch batch;
			for (auto n = 0; n != count; ++n) {
				add("u2", { QStringLiteral("u2-%1%2").arg(prefix).arg(n), HistoryFixture::timeOf(first + n), first + n + 1, true });
			}
		}
		return QStringLiteral("u2-%1%2").arg(prefix).arg(count - 1);
	}

	std::unique_ptr<HistoryFixture> _fixture;
	std::unique_ptr<Conversations> _conversations;
	FakeTransport *_transport = nullptr;
	qint64 _sliceMs = 0;
};

QTEST_MAIN(ConversationsTest)
#include "tst_conversations.moc"
