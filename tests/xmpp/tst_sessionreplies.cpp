// A session part's request answered over a real stream: the reply goes to the part's typed member
// with the request as the class it was sent as, an error or a time-out goes there as a failure, and
// a reply after the part or its session is gone reaches no one. The same typed forms carry the
// outcomes of sent messages and of the message and dialog tasks to the callers outside the session.

#include "fakexmppserver.h"
#include "modelfixture.h"
#include "testsupport.h"

#include "xmppiqmanager.h"
#include "xmppiqprotobuf.h"
#include "xmppmanager.h"
#include "records/xmppdeployment.h"
#include "xmppsessionpart.h"

#include "xmppcore/XcClient.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;
using XmppTest::FakeXmppServer;

namespace {

// Sends a vote list request through an XmppIqManager on a client connected to a loopback server,
// and checks what the typed reply handler is given. The server's hook answers, holds or swallows
// the request, and answer() ties the reply to it by id. The handlers, members of ProbePart or
// plain lambdas, write into a Seen on the test's own stack, which the test then polls. TaskOwner
// plays the same part for sent-message and task replies, whose handlers are called directly with
// no network. The server and the fixture serve the whole run, while the client, the request
// manager and the session are made anew for each row.
struct Seen {
	int calls = 0;
	int others = 0;
	XmppResult result = XmppResultOk;
	QString payload;
	bool typed = false;
};

class ProbePart final : public XmppSessionPart {
public:
	ProbePart(XmppManager &session, Seen &seen) : XmppSessionPart(session, session.requestFrame()), _seen(seen) {
	}

	XmppResultHandlerPtr voteListReply() {
		return replyTo(this, &ProbePart::onVoteList);
	}
	// A member that takes another class than the one sent.
	XmppResultHandlerPtr mismatchedReply() {
		return replyTo(this, &ProbePart::onProfileSet);
	}

private:
	void onVoteList(XmppResult result, QueryGroupVoteList *iq) {
		++_seen.calls;
		_seen.result = result;
		_seen.typed = (iq != nullptr);
		// The payload is read from the request object itself, so a match with the answer's text
		// also shows that the answer was parsed into that object. A null request gives an empty
		// string, as the rows of another class expect.
		_seen.payload = iq ? iq->result() : QString();
	}
	void onProfileSet(XmppResult result, SetUserPublic *iq) {
		++_seen.others;
		_seen.result = result;
		_seen.typed = (iq != nullptr);
	}

	Seen &_seen;
};

// Notes every result its members are handed, one line each.
class TaskOwner final : public QObject {
public:
	QStringList seen;

	XmppResultHandlerPtr replyFor(const QString &kind) {
		if (kind == "sent") {
			return sentReply(this, &TaskOwner::onSent);
		} else if (kind == "ctrl") {
			return sentReply(this, &TaskOwner::onCtrlSent);
		} else if (kind == "load") {
			return taskReply(this, &TaskOwner::onLoaded);
		} else if (kind == "search") {
			return taskReply(this, &TaskOwner::onSearched);
		} else if (kind == "dialogs") {
			return taskReply(this, &TaskOwner::onDialogs);
		}
		// An unknown kind gives no handler, and the test stops there at its QVERIFY.
		return nullptr;
	}

private:
	QString taskText(TaskId task) const {
		// The id is only compared as an address and never followed. The test passes the owner's
		// own address, so "task" means the id came through unchanged.
		return task == static_cast<const void*>(this) ? QStringLiteral("task") : QStringLiteral("other");
	}
	void onSent(XmppResult result, QString id) {
		seen.append(QString("sent %1 %2").arg(int(result)).arg(id));
	}
	void onCtrlSent(XmppResult result, QString peer, QString id) {
		seen.append(QString("ctrl %1 %2 %3").arg(int(result)).arg(peer, id));
	}
	void onLoaded(QString peer, QVector<QString> ids, TaskId task) {
		seen.append(QString("load %1 %2 %3").arg(peer, QStringList(ids.toList()).join(','), taskText(task)));
	}
	void onSearched(bool first, int total, QVector<Message*> messages, TaskId task) {
		seen.append(QString("search %1 %2 %3 %4").arg(first ? "first" : "later").arg(total).arg(messages.size())
			.arg(taskText(task)));
	}
	void onDialogs(QMap<QString, Dialog> dialogs, TaskId task) {
		seen.append(QString("dialogs %1 %2").arg(QStringList(dialogs.keys()).join(','), taskText(task)));
	}
};

QueryGroupVoteList *voteList() {
	const auto iq = new QueryGroupVoteList(QStringLiteral("g"));
	iq->setEleName(QueryGroupVoteList::eleName());
	iq->setXlns(QueryGroupVoteList::xlns());
	iq->setReq(QStringLiteral("UkVR"));
	return iq;
}

QByteArray answer(const QDomElement &request, const QByteArray &type) {
	// An iq reply is matched to its request by id, so the id is copied from the element the server
	// received.
	const auto id = request.attribute(QStringLiteral("id")).toUtf8();
	if (type == "error") {
		return "<iq type='error' id='" + id
			+ "'><error type='cancel'><text>{\"description\":\"no\",\"return_code\":403}</text></error></iq>";
	}
	return "<iq type='result' id='" + id
		+ "' from='fake.local'><mucvote xmlns='http://svc.test/protocol/xmpp/iq/mucvote#list'><result>UEFZ</result>"
		  "</mucvote></iq>";
}

} // namespace

class SessionRepliesTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ModelFixture> _fixture;
	FakeXmppServer _server;
	std::unique_ptr<XcClient> _client;
	// Handed to the client as an extension in init() and never deleted by the test; it is set anew
	// for each row.
	XmppIqManager *_requests = nullptr;
	std::unique_ptr<XmppManager> _session;
	QList<QDomElement> _held;

	bool isVoteList(const QDomElement &element) const {
		return !element.firstChildElement(QStringLiteral("mucvote")).isNull();
	}

private slots:
	void initTestCase() {
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
		// The namespace written out in answer() begins with this prefix, so the two must change
		// together.
		setServiceNamespacePrefix(QStringLiteral("http://svc.test"));
		QVERIFY(_server.listen());
	}

	void init() {
		_session = std::make_unique<XmppManager>();
		_client = std::make_unique<XcClient>();
		_requests = new XmppIqManager();
		_requests->setTickInterval(40);
		QVERIFY(_client->addExtension(_requests));
		auto config = XmppTest::fakeConfiguration(_server);
		// A lost connection stays lost, instead of coming back in the middle of a row.
		config.setAutoReconnectionEnabled(false);
		// The spy is made before the connection is started, so the signal cannot be missed.
		QSignalSpy connected(_client.get(), &XcClient::connected);
		_client->connectToServer(config);
		QVERIFY(connected.wait(5000));
		_held.clear();
		_server.hook = nullptr;
	}

	void cleanup() {
		// The client goes first, so no answer can come in while the session and its parts are
		// being deleted.
		_client.reset();
		// Does nothing after the "session gone" row, which has already reset the session.
		_session.reset();
	}

	void replyReachesTheTypedMember_data() {
		QTest::addColumn<QByteArray>("reply");
		QTest::addColumn<bool>("mismatched");
		QTest::addColumn<bool>("ownerless");
		QTest::addColumn<int>("result");
		QTest::addColumn<QString>("payload");
		QTest::newRow("result") << QByteArray("result") << false << false << int(XmppResultOk) << "UEFZ";
		QTest::newRow("error") << QByteArray("error") << false << false << int(XmppResultFailed) << "";
		QTest::newRow("no answer") << QByteArray() << false << false << int(XmppResultTimeout) << "";
		QTest::newRow("member of another class") << QByteArray("result") << true << false << int(XmppResultOk) << "";
		// A reply no object waits for, made of a function.
		QTest::newRow("function") << QByteArray("result") << false << true << int(XmppResultOk) << "UEFZ";
		QTest::newRow("function of another class") << QByteArray("result") << true << true << int(XmppResultOk) << "";
	}

	void replyReachesTheTypedMember() {
		QFETCH(QByteArray, reply);
		QFETCH(bool, mismatched);
		QFETCH(bool, ownerless);
		QFETCH(int, result);
		QFETCH(QString, payload);
		_server.hook = [&](FakeXmppServer &server, const QDomElement &element) {
			if (!isVoteList(element)) {
				return false;
			}
			// An empty reply is the "no answer" row: the hook still takes the request but sends
			// nothing, so only the time-out can end it.
			if (!reply.isEmpty()) {
				server.send(answer(element, reply));
			}
			return true;
		};
		Seen seen;
		// Not deleted here: the part goes with its session in cleanup(), when seen is already out
		// of scope, so the part's destruction must not touch _seen.
		const auto part = new ProbePart(*_session, seen);
		auto handler = mismatched ? part->mismatchedReply() : part->voteListReply();
		if (ownerless && mismatched) {
			// Replaces the part's handler with one that has no owner.
			handler = typedReply<SetUserPublic>([&](XmppResult result, SetUserPublic *iq) {
				++seen.others;
				seen.result = result;
				seen.typed = (iq != nullptr);
			});
		} else if (ownerless) {
			handler = typedReply<QueryGroupVoteList>([&](XmppResult result, QueryGroupVoteList *iq) {
				++seen.calls;
				seen.result = result;
				seen.typed = (iq != nullptr);
				seen.payload = iq ? iq->result() : QString();
			});
		}
		// At the tick interval of 40 set in init(), one tick lets the unanswered request time out
		// quickly, while ten or more leave a real answer time to arrive.
		const quint16 ticks = reply.isEmpty() ? 1 : 10 * TestSupport::timeScale();
		QVERIFY(_requests->iqRequest(voteList(), handler, ticks, 1));
		// Waits on the sum, so a reply that reaches the wrong handler ends the wait too and is
		// caught by the next check.
		QTRY_COMPARE_WITH_TIMEOUT(seen.calls + seen.others, 1, 5000);
		QCOMPARE(seen.others, mismatched ? 1 : 0);
		QCOMPARE(int(seen.result), result);
		// The member is handed the request as its class, or null when it takes another one.
		QCOMPARE(seen.typed, !mismatched);
		QCOMPARE(seen.payload, payload);
		QTRY_COMPARE(_requests->pendingCount(), 0);
		// Leaves time for a second delivery to show itself; the count must still be 1 afterwards.
		QTest::qWait(100);
		QCOMPARE(seen.calls + seen.others, 1);
	}

	void replyAfterTheOwnerIsGoneIsDropped_data() {
		QTest::addColumn<bool>("sessionGone");
		QTest::newRow("part gone") << false;
		QTest::newRow("session gone") << true;
	}

	void replyAfterTheOwnerIsGoneIsDropped() {
		QFETCH(bool, sessionGone);
		_server.hook = [&](FakeXmppServer &, const QDomElement &element) {
			if (!isVoteList(element)) {
				return false;
			}
			// Kept unanswered until the owner has been deleted, which fixes the order the test is
			// about.
			_held.append(element);
			return true;
		};
		Seen seen;
		// Becomes null whoever deletes the part, which is how the "session gone" row shows that
		// the session takes its parts with it.
		QPointer<ProbePart> part = new ProbePart(*_session, seen);
		QVERIFY(_requests->iqRequest(voteList(), part->voteListReply(), 10 * TestSupport::timeScale(), 1));
		QTRY_COMPARE(_held.size(), 1);
		if (sessionGone) {
			_session.reset();
		} else {
			delete part.data();
		}
		QVERIFY(!part);
		_server.send(answer(_held.front(), "result"));
		// Once the request is no longer pending, zero calls means the reply was dropped, not that
		// it is still on its way.
		QTRY_COMPARE(_requests->pendingCount(), 0);
		QCOMPARE(seen.calls, 0);
	}

	// Each sent-message and task reply answers to its own kind of result only, with the values as
	// given, and once its owner is gone to none.
	void sentAndTaskRepliesTakeTheirOwnResult_data() {
		QTest::addColumn<QString>("kind");
		// The same words choose the handler in replyFor() and the line in expected, so a new kind
		// needs an entry in both.
		for (const auto kind : { "sent", "ctrl", "load", "search", "dialogs" }) {
			QTest::newRow(kind) << QString::fromLatin1(kind);
		}
	}

	void sentAndTaskRepliesTakeTheirOwnResult() {
		QFETCH(QString, kind);
		QPointer<TaskOwner> owner = new TaskOwner;
		// Held by the test itself, so the handler outlives its owner and can be called again at
		// the end.
		const auto handler = owner->replyFor(kind);
		QVERIFY(handler);
		const auto task = TaskId(owner.data());
		const auto deliverAll = [&] {
			// None of the five kinds takes this result, so it must add no line for any row.
			handler->stanzaResult(XmppResultOk, nullptr);
			handler->messageResult(XmppResultTimeout, QStringLiteral("m1"));
			handler->ctrlMessageResult(XmppResultFailed, QStringLiteral("u2"), QStringLiteral("m2"));
			handler->messageLoadResult(QStringLiteral("u3"), { QStringLiteral("m3"), QStringLiteral("m4") }, task);
			// The total of 7 and the empty list differ on purpose: "search first 7 0 task" shows
			// that the two are passed on separately.
			handler->messageSearchResult(true, 7, {}, task);
			QMap<QString, Dialog> dialogs;
			dialogs.insert(QStringLiteral("u4"), Dialog());
			handler->dialogLoadResult(dialogs, task);
		};
		deliverAll();
		const QMap<QString, QString> expected{
			{ "sent", QString("sent %1 m1").arg(int(XmppResultTimeout)) },
			{ "ctrl", QString("ctrl %1 u2 m2").arg(int(XmppResultFailed)) },
			{ "load", "load u3 m3,m4 task" },
			{ "search", "search first 7 0 task" },
			{ "dialogs", "dialogs u4 task" },
		};
		// The whole list is compared, so a line from any of the other results fails the row as
		// well. For "ctrl" the one line holds the failed result, u2 and m2.
		QCOMPARE(owner->seen, QStringList{ expected.value(kind) });
		delete owner.data();
		QVERIFY(!owner);
		// Nothing reaches the freed owner (the sanitiser would stop a call into it).
		deliverAll();
	}
};

QTEST_GUILESS_MAIN(SessionRepliesTest)
#include "tst_sessionreplies.moc"
