/*
 * Drives the request manager through a real client connected to a fake server in the same process,
 * so requests are written, answered and timed out over an actual stream. A test installs a hook
 * that sees what the server receives and may answer it, then passes a request and a handler to
 * iqRequest, whose two numbers are a time-out in ticks and how many times the request is sent.
 * Handlers write into objects local to the test, so a test has to wait for its last call before it
 * returns.
 */
#include "fakexmppserver.h"
#include "testsupport.h"

#include "xmppctrlmessages.h"
#include "xmppiqmanager.h"
#include "xmppiqprotobuf.h"

#include "xmppcore/XcClient.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace Xmpp;
using XmppTest::FakeXmppServer;

namespace {

// The result starts as Ok and so means nothing until calls is 1, which is why the tests look at
// the count first. The count also shows a handler that ran twice.
struct Outcome {
	int calls = 0;
	XmppResult result = XmppResultOk;
	QString payload;
};

// The handler keeps a reference, so the Outcome must still exist when it runs. Without an iq the
// payload is left empty.
XmppResultHandlerPtr recordInto(Outcome &outcome) {
	return typedReply<ProtoBufBaseIQ>([&outcome](XmppResult result, ProtoBufBaseIQ *iq) {
		++outcome.calls;
		outcome.result = result;
		if (iq) {
			outcome.payload = iq->result();
		}
	});
}

// The caller owns the request until iqRequest takes it over. A request refused outright stays with
// the caller, which then has to delete it.
ProtoBufBaseIQ *voteList() {
	auto iq = new QueryGroupVoteList(QStringLiteral("g"));
	iq->setEleName(QueryGroupVoteList::eleName());
	iq->setXlns(QueryGroupVoteList::xlns());
	iq->setReq(QStringLiteral("UkVR"));
	return iq;
}

} // namespace

// The request manager keeps, resends and ends service requests; a reply counts only when it is
// an answer from where the request went.
class IqManagerTest : public QObject {
	Q_OBJECT

private:
	FakeXmppServer _server;
	std::unique_ptr<XcClient> _client;
	// Handed to the client by addExtension, so cleanup lets go of the client alone and the tests
	// don't delete the manager.
	XmppIqManager *_manager = nullptr;

	// A request sent again keeps its id, so the list holds one element for each sending, in the
	// order they arrived.
	QList<QDomElement> requests(const QString &id) const {
		QList<QDomElement> result;
		for (const auto &element : _server.received()) {
			if (element.attribute(QStringLiteral("id")) == id) {
				result.append(element);
			}
		}
		return result;
	}

private slots:
	void initTestCase() {
		setServiceNamespacePrefix(QStringLiteral("http://svc.test"));
		QVERIFY(_server.listen());
	}

	void init() {
		_client = std::make_unique<XcClient>();
		_manager = new XmppIqManager();
		// Time-outs are counted in these ticks, so a short one keeps the tests that wait for a
		// time-out short.
		_manager->setTickInterval(40);
		QVERIFY(_client->addExtension(_manager));
		auto config = XmppTest::fakeConfiguration(_server);
		// A connection the test closes has to stay closed, or the offline request would find the
		// client connected again.
		config.setAutoReconnectionEnabled(false);
		// The spy has to exist before the connection begins, or it could miss the signal it waits
		// for.
		QSignalSpy connected(_client.get(), &XcClient::connected);
		_client->connectToServer(config);
		QVERIFY(connected.wait(5000));
		_server.hook = nullptr;
	}

	void cleanup() {
		_client.reset();
	}

	void replyIsParsedIntoTheRequest() {
		Outcome outcome;
		_server.hook = [](FakeXmppServer &server, const QDomElement &element) {
			if (element.firstChildElement(QStringLiteral("mucvote")).isNull()) {
				// False says that this stanza wasn't for the hook. The hook stays quiet for
				// whatever has no mucvote child and so leaves the rest of the traffic alone.
				return false;
			}
			server.send("<iq type='result' id='" + element.attribute(QStringLiteral("id")).toUtf8()
				+ "' from='fake.local'><mucvote xmlns='http://svc.test/protocol/xmpp/iq/mucvote#list'><result>UEFZ</result></mucvote></iq>");
			return true;
		};
		QVERIFY(_manager->iqRequest(voteList(), recordInto(outcome), 10, 3));
		QTRY_COMPARE(outcome.calls, 1);
		QCOMPARE(outcome.result, XmppResultOk);
		QCOMPARE(outcome.payload, QStringLiteral("UEFZ"));
		QCOMPARE(_manager->pendingCount(), 0);
	}

	// A burst of answers read in one go is handed to the handlers over several turns of the event
	// loop, in the order the answers came, each once, none timed out while it waited.
	void burstOfAnswersSpreadOverTurns() {
		constexpr int kCount = 120;
		_server.hook = [](FakeXmppServer &, const QDomElement &element) {
			// Takes the requests without answering, which keeps all 120 of them pending until the
			// burst is sent.
			return !element.firstChildElement(QStringLiteral("mucvote")).isNull();
		};
		QStringList handled;
		auto turns = 0;
		auto firstTurn = -1;
		auto lastTurn = -1;
		QStringList ids;
		for (int i = 0; i != kCount; ++i) {
			const auto iq = voteList();
			// The id is read before the request is given away: from then on the manager owns it.
			ids.append(iq->id());
			QVERIFY(_manager->iqRequest(iq, typedReply<ProtoBufBaseIQ>([&](XmppResult result, ProtoBufBaseIQ *answer) {
				QCOMPARE(result, XmppResultOk);
				QVERIFY(answer);
				handled.append(answer->result());
				if (firstTurn < 0) {
					firstTurn = turns;
				}
				lastTurn = turns;
				QElapsedTimer busy;
				busy.start();
				// Each handler takes a millisecond, so 120 of them need at least 120 ms, too long
				// to be run in a single turn.
				while (!busy.hasExpired(1)) {
				}
			// Ticks of 40 ms: long enough for the server to take all of them on a loaded machine
			// before the burst comes back.
			}), 50 * TestSupport::timeScale(), 1));
		}
		QTRY_COMPARE(_server.received().size() >= kCount, true);
		QByteArray burst;
		QStringList expected;
		// Answers go out in the reverse order of the requests, P119 first. The expected order is
		// therefore that of arrival and can't be met by walking the pending requests as they were
		// made.
		for (int i = kCount; i-- != 0;) {
			const auto payload = QStringLiteral("P%1").arg(i);
			expected.append(payload);
			burst += "<iq type='result' id='" + ids.at(i).toUtf8()
				+ "' from='fake.local'><mucvote xmlns='http://svc.test/protocol/xmpp/iq/mucvote#list'><result>"
				+ payload.toUtf8() + "</result></mucvote></iq>";
		}
		QTimer tick;
		// A timer of interval 0 fires once per turn of the event loop, so its count numbers the
		// turns the handlers ran in.
		tick.setInterval(0);
		connect(&tick, &QTimer::timeout, [&] { ++turns; });
		tick.start();
		_server.send(burst);
		QTRY_COMPARE_WITH_TIMEOUT(handled.size(), kCount, 10000);
		QCOMPARE(handled, expected);
		QVERIFY2(lastTurn - firstTurn >= 3, qPrintable(QStringLiteral("%1 turns").arg(lastTurn - firstTurn)));
		QCOMPARE(_manager->pendingCount(), 0);
	}

	void errorReplyFails() {
		Outcome outcome;
		_server.hook = [](FakeXmppServer &server, const QDomElement &element) {
			if (element.firstChildElement(QStringLiteral("mucvote")).isNull()) {
				return false;
			}
			// The answer has no sender, like the request, which named no recipient. It is matched
			// by its id and ends the request as failed.
			server.send("<iq type='error' id='" + element.attribute(QStringLiteral("id")).toUtf8()
				+ "'><error type='cancel'><text>{\"description\":\"no\",\"return_code\":403}</text></error></iq>");
			return true;
		};
		QVERIFY(_manager->iqRequest(voteList(), recordInto(outcome), 10, 3));
		QTRY_COMPARE(outcome.calls, 1);
		QCOMPARE(outcome.result, XmppResultFailed);
	}

	void forgedRepliesAreRefused() {
		Outcome outcome;
		QSignalSpy stray(_client.get(), &XcClient::iqReceived);
		_server.hook = [](FakeXmppServer &server, const QDomElement &element) {
			if (element.firstChildElement(QStringLiteral("mucvote")).isNull()) {
				return false;
			}
			// Three stanzas share the id: a result from another user, a request from the right
			// server, and the real answer. Only the last has the payload that is expected, so
			// accepting one of the others would show in the payload as well as in the count.
			const auto id = element.attribute(QStringLiteral("id")).toUtf8();
			// Another user guesses the id; a request carrying it is no answer either.
			server.send("<iq type='result' id='" + id + "' from='u666@fake.local/x'><mucvote><result>RkFLRQ==</result></mucvote></iq>"
				"<iq type='set' id='" + id + "' from='fake.local'><mucvote><result>RkFLRQ==</result></mucvote></iq>"
				"<iq type='result' id='" + id + "' from='fake.local'><mucvote><result>UEFZ</result></mucvote></iq>");
			return true;
		};
		QVERIFY(_manager->iqRequest(voteList(), recordInto(outcome), 10, 3));
		QTRY_COMPARE(outcome.calls, 1);
		QCOMPARE(outcome.payload, QStringLiteral("UEFZ"));
		QCOMPARE(stray.count(), 1); // the forged result went on as an ordinary stanza
	}

	void resendsAsBuiltThenTimesOut() {
		Outcome outcome;
		auto iq = voteList();
		iq->setTo(QStringLiteral("fake.local"));
		const auto id = iq->id();
		QVERIFY(_manager->iqRequest(iq, recordInto(outcome), 2, 3));
		QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 5000);
		QCOMPARE(outcome.result, XmppResultTimeout);
		const auto sent = requests(id);
		QCOMPARE(sent.size(), 3);
		QCOMPARE(sent.at(0).attribute(QStringLiteral("to")), QStringLiteral("fake.local"));
		// The address goes out with the first sending only. Later ones keep the id and the type,
		// so an answer to any of the three still finds the request.
		for (int i = 1; i < sent.size(); ++i) {
			QVERIFY(!sent.at(i).hasAttribute(QStringLiteral("to")));
			QCOMPARE(sent.at(i).attribute(QStringLiteral("type")), QStringLiteral("get"));
			QCOMPARE(sent.at(i).attribute(QStringLiteral("id")), sent.at(0).attribute(QStringLiteral("id")));
		}
	}

	void withoutTimeoutTheHandlerRunsAtOnce() {
		Outcome outcome;
		// With both numbers 0 the request isn't tracked: the handler runs with Ok inside
		// iqRequest, before any answer could come.
		QVERIFY(_manager->iqRequest(voteList(), recordInto(outcome), 0, 0));
		QCOMPARE(outcome.calls, 1);
		QCOMPARE(outcome.result, XmppResultOk);
		QCOMPARE(_manager->pendingCount(), 0);
		auto refused = voteList();
		// No time-out together with three sendings is refused. The handler isn't called, and the
		// request still belongs to the caller.
		QVERIFY(!_manager->iqRequest(refused, recordInto(outcome), 0, 3));
		delete refused;
		QCOMPARE(outcome.calls, 1);
		// Not connected: the request stays for its time-out.
		_client->disconnectFromServer();
		QTRY_VERIFY(!_client->isConnected());
		Outcome offline;
		// False here means not sent, not refused: the request is kept, as the count shows, and its
		// handler still gets the time-out. Deleting it as above would free an object the manager
		// holds.
		QVERIFY(!_manager->iqRequest(voteList(), recordInto(offline), 1, 1));
		QCOMPARE(_manager->pendingCount(), 1);
		QTRY_COMPARE(offline.calls, 1);
		QCOMPARE(offline.result, XmppResultTimeout);
	}
};

QTEST_GUILESS_MAIN(IqManagerTest)
#include "tst_xmppiqmanager.moc"
