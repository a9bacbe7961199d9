// The group top messages on the real message store: which messages enter a group's list and in
// what order, the pages asked of the server (throttle, last page, failures, late answers), the
// replies' entries, confirmations, attention changes and removal, and the newest id stored per group.

#include "chatfixture.h"
#include "stanzautil.h"

#include "core/constants.h"
#include "pexichat.pb.h"
#include "peximanager/grouptopmanager.h"
#include "protobuf/payloadcodec.h"
#include "xmppmessages.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace Xmpp;

namespace {

const auto kGroup = QStringLiteral("u1_1");

struct Request {
	QString group;
	qint64 seqNo = 0;
	int count = 0;
	QString id;
};

QString storedTop(const QString &group) {
	return Local::DB::getInfoValue(storageKey(kGroupLastTopMsgKeyFormat, { group }), false).toString();
}

// One entry of a server page: the group's message as a stanza from the room.
struct Entry {
	QString id;
	QString src;
	quint64 time = 0;
	qint64 seqNo = 0;
	int status = 0; // 9: confirmed
	int isTop = -1; // -1: not carried
	bool xml = true;
};

QByteArray page(const QVector<Entry> &entries, int code = 0) {
	protobuf::GroupUnconfirmedTopMessageGetResponse response;
	response.mutable_result()->set_return_code(code);
	response.mutable_result()->set_description("");
	for (const auto &entry : entries) {
		const auto message = response.add_msgs();
		message->set_id(entry.id.toStdString());
		message->set_seqno(quint64(entry.seqNo));
		message->set_timestamp(entry.time);
		message->set_status(protobuf::MessageStatus(entry.status));
		message->set_security(false);
		if (entry.isTop >= 0) {
			message->set_istop(entry.isTop != 0);
		}
		const auto xml = receivedXml(kGroup + "@conference.example.org/" + entry.src, "u1@example.org",
			{ { kMsgPropType, kMsgTypeChat }, { kMsgPropImMsgType, "text" }, { kMsgPropId, entry.id },
				{ kMsgPropChatType, "group" }, { kMsgPropWith, kGroup + "@conference.example.org" },
				{ kMsgPropTimestamp, QString::number(entry.time) }, { kMsgPropSecurity, "plain" },
				{ kMsgPropSeqNo, QString::number(entry.seqNo) } }, "top");
		message->set_content((entry.xml ? xml : QStringLiteral("<message not well formed")).toStdString());
	}
	return protobuf::serializeToBase64(response);
}

} // namespace

class GroupTopsTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ChatFixture> _fixture;
	std::unique_ptr<GroupTopManager> _manager;
	QVector<Request> _requests;
	qint64 _now = 1000000;
	int _nextRequest = 0;

	// A received group message that mentions the user, told to the manager as it arrives.
	void arrive(const QString &id, quint64 time, qint64 seqNo) {
		const auto added = add(kGroup, { id, time, seqNo, true, "u2" });
		added->setAttention(true);
		_manager->onNewMessageReceived(added);
	}

	QStringList tops() {
		return _manager->topMessages(kGroup);
	}

private slots:
	void initTestCase() {
		setMessagePropertiesNamespace(QStringLiteral("urn:test:props"));
	}

	void init() {
		_fixture = std::make_unique<ChatFixture>();
		QVERIFY(_fixture->isOpen());
		_manager = std::make_unique<GroupTopManager>();
		_requests.clear();
		_manager->setClock([this] { return _now; });
		_manager->setRequester([this](const QString &group, qint64 seqNo, int count) {
			_requests.append({ group, seqNo, count, QStringLiteral("r%1").arg(++_nextRequest) });
			return _requests.back().id;
		});
	}

	void cleanup() {
		_manager.reset();
		_fixture.reset();
	}

	// What makes a received message a top message of its group.
	void entering_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("src");
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("enters");
		QTest::newRow("attention") << kGroup << "u2" << "attention" << true;
		QTest::newRow("mentions me") << kGroup << "u2" << "at u1" << true;
		QTest::newRow("mentions another") << kGroup << "u2" << "at u3" << false;
		QTest::newRow("reply to me, with domain") << kGroup << "u2" << "reply u1@example.org" << true;
		QTest::newRow("reply to me") << kGroup << "u2" << "reply u1" << true;
		QTest::newRow("reply to another") << kGroup << "u2" << "reply u3@example.org" << false;
		QTest::newRow("reply in other case") << kGroup << "u2" << "reply U1" << false;
		QTest::newRow("plain") << kGroup << "u2" << "plain" << false;
		QTest::newRow("my own") << kGroup << "u1" << "attention" << false;
		QTest::newRow("one-to-one") << "u2" << "u2" << "attention" << false;
		QTest::newRow("already confirmed") << kGroup << "u2" << "confirmed attention" << false;
	}

	void entering() {
		QFETCH(QString, peer);
		QFETCH(QString, src);
		QFETCH(QString, kind);
		QFETCH(bool, enters);
		auto received = add(peer, { "m1", 10, 1, true, src });
		if (kind.contains("attention")) {
			received->setAttention(true);
		}
		if (kind.startsWith("at ")) {
			received->setAtNames({ kind.mid(3) });
		}
		if (kind.startsWith("reply ")) {
			auto attachment = received->attachment();
			attachment.rMsgSrc = kind.mid(6);
			received->setAttachment(attachment);
			received->setReplyInfo(true);
		}
		if (kind.startsWith("confirmed")) {
			received->setTopIsRead(true);
		}
		QSignalSpy requested(_manager.get(), &GroupTopManager::groupTopRequested);
		_manager->onNewMessageReceived(received);
		QCOMPARE(_manager->topMessages(peer), enters ? QStringList{ "m1" } : QStringList());
		QCOMPARE(requested.count(), enters ? 1 : 0);
		QCOMPARE(storedTop(peer), enters ? QStringLiteral("m1") : QString());
	}

	// Ordered by the messages' times, oldest first; equal times after those already there, from
	// new messages and from replies alike; the newest stored whenever it changes.
	void ordering() {
		arrive("t20", 20, 2);
		arrive("t10", 10, 1);
		arrive("t20b", 20, 3);
		arrive("t30", 30, 4);
		QCOMPARE(tops(), (QStringList{ "t10", "t20", "t20b", "t30" }));
		QCOMPARE(storedTop(kGroup), QStringLiteral("t30"));
		arrive("t20", 20, 2); // told twice: one entry
		QCOMPARE(tops().count("t20"), 1);

		QCOMPARE(_manager->currentTopMsg(kGroup), QStringLiteral("t30"));
		_manager->preloadTopMsg(kGroup, "t10");
		QCOMPARE(_requests.size(), 1);
		_manager->onGroupTopMsgsReceived(_requests.back().id, page({ { "s20", "u3", 20, 0 }, { "s5", "u3", 5, 0 },
			{ "s40", "u3", 40, 0 }, { "s30", "u3", 30, 0 } }));
		QCOMPARE(tops(), (QStringList{ "s5", "t10", "t20", "t20b", "s20", "t30", "s30", "s40" }));
		QCOMPARE(storedTop(kGroup), QStringLiteral("s40"));
	}

	// Pages: asked from the oldest entry's sequence number, four at a time; one request per 10 s
	// (a clock that went back counts as long ago); after a failure at once; none after a short page.
	void pages() {
		arrive("m7", 70, 7);
		QCOMPARE(_manager->currentTopMsg(kGroup), QStringLiteral("m7"));
		QVERIFY(_requests.isEmpty()); // from the event loop
		QTRY_COMPARE(_requests.size(), 1);
		QCOMPARE(_requests[0].group, kGroup);
		QCOMPARE(_requests[0].seqNo, qint64(7));
		QCOMPARE(_requests[0].count, 4);

		_now += 9999;
		_manager->preloadTopMsg(kGroup, "m7");
		QCOMPARE(_requests.size(), 1);
		_now += 1;
		_manager->preloadTopMsg(kGroup, "m7");
		QCOMPARE(_requests.size(), 2);
		_now -= 100000;
		_manager->preloadTopMsg(kGroup, "m7");
		QCOMPARE(_requests.size(), 3);

		// A failure lets the next preload go at once; the failed request's late answer is dropped.
		const auto failed = _requests.back().id;
		_manager->onGroupTopMsgsFailed(failed);
		_manager->preloadTopMsg(kGroup, "m7");
		QCOMPARE(_requests.size(), 4);
		_manager->onGroupTopMsgsReceived(failed, page({ { "late", "u3", 60, 6 } }));
		QCOMPARE(tops(), QStringList{ "m7" });

		// A full page leaves more to ask for; a short one ends the asking.
		QSignalSpy requested(_manager.get(), &GroupTopManager::groupTopRequested);
		_manager->onGroupTopMsgsReceived(_requests.back().id, page({ { "a6", "u3", 60, 6 }, { "a5", "u3", 50, 5 },
			{ "a4", "u3", 40, 4 }, { "a3", "u3", 30, 3 } }));
		QCOMPARE(requested.count(), 1);
		QCOMPARE(tops(), (QStringList{ "a3", "a4", "a5", "a6", "m7" }));
		_now += 10000;
		_manager->preloadTopMsg(kGroup, "a3");
		QCOMPARE(_requests.size(), 5);
		QCOMPARE(_requests.back().seqNo, qint64(3));
		_manager->onGroupTopMsgsReceived(_requests.back().id, page({ { "a2", "u3", 20, 2 }, { "a1", "u3", 10, 1 },
			{ "bad", "u3", 0, 0, 0, -1, false } }));
		QCOMPARE(tops().front(), QStringLiteral("a1"));
		_now += 60000;
		_manager->preloadTopMsg(kGroup, "a1");
		QCOMPARE(_requests.size(), 5);

		// Reload starts over from the stored newest id, and answers to requests sent before it are
		// dropped.
		_manager->preloadTopMsg(QStringLiteral("u1_1"), QStringLiteral("missing"));
		QCOMPARE(_requests.size(), 5);
		_manager->reload();
		QCOMPARE(tops(), QStringList{ "m7" });
		_manager->preloadTopMsg(kGroup, "m7");
		QCOMPARE(_requests.size(), 6);
		_manager->reload();
		_manager->onGroupTopMsgsReceived(_requests.back().id, page({ { "b1", "u3", 1, 1 } }));
		QCOMPARE(tops(), QStringList{ "m7" });
	}

	// The entries of a reply: a message the store lacks is stored with it, a confirmed one is marked
	// and stays out, as do entries not meant as top, my own messages and text that is not XML;
	// a refusal changes nothing.
	void replyEntries() {
		arrive("known", 100, 10);
		_manager->preloadTopMsg(kGroup, "known");
		QCOMPARE(_requests.size(), 1);
		const auto id = _requests.back().id;
		_manager->onGroupTopMsgsReceived(id, page({}, 5));
		_manager->onGroupTopMsgsReceived(id, page({ { "new", "u2", 50, 5 }, { "seen", "u3", 40, 4, 9 },
			{ "nottop", "u3", 30, 3, 0, 0 }, { "mine", "u1", 20, 2 }, { "broken", "u3", 10, 1, 0, -1, false } }));
		// The refusal used the request up: its id is no longer waited for.
		QCOMPARE(tops(), QStringList{ "known" });

		_now += 10000;
		_manager->preloadTopMsg(kGroup, "known");
		_manager->onGroupTopMsgsReceived(_requests.back().id, page({ { "new", "u2", 50, 5 },
			{ "seen", "u3", 40, 4, 9 }, { "nottop", "u3", 30, 3, 0, 0 }, { "mine", "u1", 20, 2 },
			{ "broken", "u3", 10, 1, 0, -1, false } }));
		QCOMPARE(tops(), (QStringList{ "new", "known" }));
		const auto stored = messageData()->message("new");
		QVERIFY(stored);
		QCOMPARE(stored->with(), kGroup);
		QCOMPARE(stored->seqNo(), qint64(5));
		QVERIFY(Message::cached("new"));
		QVERIFY(messageData()->message("seen")->topIsRead());
		const auto mine = messageData()->message("mine");
		QCOMPARE(mine->dir(), Message::Send);
		QCOMPARE(mine->state(), Message::Success);
		QVERIFY(!messageData()->message("nottop"));
		QVERIFY(!messageData()->message("broken"));

		// A message of a group that is not ours is not kept.
		_now += 10000;
		_manager->preloadTopMsg(kGroup, "known");
		protobuf::GroupUnconfirmedTopMessageGetResponse other;
		protobuf::parsePayloadText(page({ { "foreign", "u3", 60, 6 } }), other);
		other.mutable_msgs(0)->set_content(QString::fromStdString(other.msgs(0).content())
			.replace(kGroup, QStringLiteral("u9_9")).toStdString());
		_manager->onGroupTopMsgsReceived(_requests.back().id, protobuf::serializeToBase64(other));
		QVERIFY(!messageData()->message("foreign"));
		QVERIFY(!Message::cached("foreign"));
	}

	// A group's page lists that group's tops only: a message of another of our chats, already in the
	// store or new to it, is neither listed nor stored by the page.
	void pageOfTheGroupOnly() {
		add("u2", { "single", 70, 7, true, "u2" });
		arrive("known", 100, 10);
		_manager->preloadTopMsg(kGroup, "known");
		QCOMPARE(_requests.size(), 1);
		protobuf::GroupUnconfirmedTopMessageGetResponse response;
		protobuf::parsePayloadText(page({ { "new", "u2", 50, 5 } }), response);
		for (const auto &id : { QStringLiteral("single"), QStringLiteral("private") }) {
			const auto xml = receivedXml("u2@example.org/desktop", "u1@example.org",
				{ { kMsgPropType, kMsgTypeChat }, { kMsgPropImMsgType, "text" }, { kMsgPropId, id },
					{ kMsgPropChatType, "single" }, { kMsgPropTimestamp, "80" }, { kMsgPropSecurity, "plain" },
					{ kMsgPropSeqNo, "8" } }, "top").replace("id=\"s1\"", "id=\"" + id + "\"");
			const auto entry = response.add_msgs();
			entry->set_id(id.toStdString());
			entry->set_seqno(8);
			entry->set_content(xml.toStdString());
		}
		_manager->onGroupTopMsgsReceived(_requests.back().id, protobuf::serializeToBase64(response));
		QCOMPARE(tops(), (QStringList{ "new", "known" }));
		QVERIFY(!messageData()->message("private"));
		QVERIFY(!Message::cached("private"));
		QCOMPARE(messageData()->message("single")->with(), QStringLiteral("u2"));
	}

	// Confirmations, attention marks and removals take entries out; the newest is stored when it
	// changes, an emptied list stores an empty id and is gone after a reload.
	void leaving() {
		arrive("a", 10, 1);
		arrive("b", 20, 2);
		arrive("c", 30, 3);
		QSignalSpy requested(_manager.get(), &GroupTopManager::groupTopRequested);

		// Nothing confirmed: no signal, nothing written (the stored id, taken away, stays away).
		Local::DB::putInfoValue(storageKey(kGroupLastTopMsgKeyFormat, { kGroup }), QString("x"));
		_manager->onGroupTopConfirmed(kGroup);
		QCOMPARE(requested.count(), 0);
		QCOMPARE(storedTop(kGroup), QStringLiteral("x"));

		messageData()->message("c")->setTopIsRead(true);
		_manager->onGroupTopConfirmed(kGroup);
		QCOMPARE(requested.count(), 1);
		QCOMPARE(tops(), (QStringList{ "a", "b" }));
		QCOMPARE(storedTop(kGroup), QStringLiteral("b"));

		// An attention mark taken off removes the entry, one put on adds it; no signal either way.
		messageData()->unsetAttention("a");
		_manager->onMsgAttentionChanged(kGroup, "a");
		QCOMPARE(tops(), QStringList{ "b" });
		add(kGroup, { "d", 15, 4, true, "u3" });
		messageData()->setAttention("d");
		_manager->onMsgAttentionChanged(kGroup, "d");
		QCOMPARE(tops(), (QStringList{ "d", "b" }));
		QCOMPARE(requested.count(), 1);

		QVERIFY(_manager->removeTopMsg(kGroup, "b"));
		QCOMPARE(storedTop(kGroup), QStringLiteral("d"));
		QVERIFY(_manager->removeTopMsg(kGroup, "nothing"));
		QVERIFY(!_manager->removeTopMsg(QStringLiteral("u1_2"), "d"));
		QVERIFY(_manager->removeTopMsg(kGroup, "d"));
		QCOMPARE(_manager->currentTopMsg(kGroup), QString());
		QCOMPARE(storedTop(kGroup), QString());
		QVERIFY(Local::DB::getInfoValue(storageKey(kGroupLastTopMsgKeyFormat, { kGroup }), false).isValid());
		_manager->reload();
		QVERIFY(tops().isEmpty());
	}

	// Messages deleted on a worker thread leave the lists while the store's lock is held there; the
	// screen thread meanwhile adds and reads entries (which reads the store). Neither waits for the
	// other's lock.
	void removalOnAnotherThread() {
		QObject context;
		connect(messageData(), &Messages::messageRemoved, &context,
			[this](const QString &peer, const QString &id) { _manager->removeTopMsg(peer, id); }, Qt::DirectConnection);
		constexpr int kCount = 150;
		for (auto i = 0; i < kCount; ++i) {
			add(kGroup, { QStringLiteral("x%1").arg(i), quint64(1000 + i), 1000 + i, true, "u2" })->setAttention(true);
		}
		std::atomic<bool> done{ false };
		std::thread remover([&] {
			for (auto i = 0; i < kCount; ++i) {
				messageData()->removeMessage(kGroup, QStringLiteral("x%1").arg(i));
			}
			done = true;
		});
		auto told = 0;
		for (auto i = 0; i < kCount; ++i) {
			if (const auto message = messageData()->message(QStringLiteral("x%1").arg(i))) {
				_manager->onNewMessageReceived(message);
				_manager->onMsgAttentionChanged(kGroup, message->uniqueId());
				_manager->currentTopMsg(kGroup);
				++told;
			}
		}
		remover.join();
		QVERIFY(done);
		QVERIFY(told > 0);
		// Whatever was told after its removal is passed over by the next confirmation.
		_manager->onGroupTopConfirmed(kGroup);
		QVERIFY(tops().isEmpty());
	}
};

QTEST_GUILESS_MAIN(GroupTopsTest)
#include "tst_grouptops.moc"
