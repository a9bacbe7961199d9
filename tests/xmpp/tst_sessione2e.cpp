// The session manager, headless, against the loopback test chat server: discovery, both logins, the
// login state sequence, the configuration sync stored in the account database and the assistant's
// record replaced by a later one, one message each way, the friend key query with its deferred pull,
// history pages that end empty or refused, a message stored without its links that comes again, a
// push that asks for acknowledgement, the two kinds of login conflict, and the code login of every
// account the server holds.

#include "chatserver.h"
#include "core/constants.h"
#include "core/stall_probe.h"
#include "core/turn_budget.h"
#include "heapuse.h"
#include "http/pexinetwork.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "xmppctrlmessages.h"
#include "xmppdeployment.h"
#include "xmppmanager.h"
#include "xmppconfigsync.h"
#include "xmppfetch.h"
#include "xmppkeybundles.h"
#include "xmppmessagefactory.h"
#include "xmppmessagemanager.h"
#include "xmppreceiver.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmpphost.h"
#include "xmppusersettings.h"
#include "xmppcore/XcRosterManager.h"
#include "xmppuser.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace Xmpp;

using ChatTest::kWait;

namespace {

const auto kResource = QStringLiteral("desktop.lnx.test");

// Waits for a result of a sent message.
class SendOutcome final : public XmppAbstractResultHandler {
public:
	void stanzaResult(XmppResult, XcStanza*) override {}
	void messageResult(XmppResult result, QString messageId) override {
		results.append(qMakePair(int(result), messageId));
	}
	void ctrlMessageResult(XmppResult result, QString, QString messageId) override {
		results.append(qMakePair(int(result), messageId));
	}
	void messageLoadResult(QString, QVector<QString>, TaskId) override {}
	void messageSearchResult(bool, int, QVector<Message*>, TaskId) override {}
	void dialogLoadResult(QMap<QString, Dialog>, TaskId) override {}
	QList<QPair<int, QString>> results;
};

} // namespace

class SessionEndToEndTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	ChatTest::ChatServer _server;
	QJsonObject _description;
	QList<int> _states;
	QStringList _hookCalls;

	XmppManager *manager() {
		return xmppManager();
	}

	QJsonObject control(const QJsonObject &command) {
		return _server.control(command);
	}

	QJsonObject serverState() {
		return _server.state();
	}

	// The server's records of one kind whose field equals the value.
	QJsonArray recorded(const QString &kind, const QString &field = QString(), const QString &value = QString()) {
		QJsonArray result;
		for (const auto &entry : serverState().value(kind).toArray()) {
			if (field.isEmpty() || entry.toObject().value(field).toString() == value) {
				result.append(entry);
			}
		}
		return result;
	}

	bool serverAcked(const QString &id) {
		return serverState().value(QStringLiteral("acks")).toArray().contains(id);
	}

	// A call of the login screens to the application server, as the sign-up steps send it: its answer.
	QJsonObject appServer(int method, const QString &path, const QString &data) {
		const auto url = QStringLiteral("https://%1:%2%3").arg(server()->appSrvHost).arg(server()->appSrvPort).arg(path);
		QJsonObject answer;
		auto done = false;
		PexiNetWork::httpRequest(method, true, url, data, [&](QNetworkReply *reply) {
			answer = QJsonDocument::fromJson(reply->readAll()).object();
			done = true;
		}, 4, {});
		if (!TestSupport::waitAllowingForLoad([&] { return done; }, kWait)) {
			return {};
		}
		return answer;
	}

	// A new account of the phone number, made as the sign-up steps make it.
	bool signUp(const QString &phone) {
		const auto user = QStringLiteral("u") + phone;
		const auto request = appServer(1, QStringLiteral("/app/register_user"), QStringLiteral("username=") + user);
		const auto reqid = request.value(QStringLiteral("reqid")).toString();
		if (reqid.isEmpty()) {
			return false;
		}
		const auto verified = appServer(0, QStringLiteral("/app/register_verify_smscode"),
			QStringLiteral("reqid=%1&smscode=13579").arg(reqid));
		if (verified.value(QStringLiteral("return_code")).toInt(-1) != 0) {
			return false;
		}
		const auto form = QStringLiteral("reqid=%1&password=Signed1up&name=%2&app_plt=linux&app_ver=020219&nickname=Dana"
			"&sex=female&sn=&passcode=&keydata=&ver=2").arg(reqid, user);
		return appServer(0, QStringLiteral("/app/register_user"), form).value(QStringLiteral("return_code")).toInt(-1) == 0;
	}

	// A push from the server that asks for its acknowledgement, answered.
	void pushAskingForAcknowledgement(const QString &id) {
		const auto push = QStringLiteral("<message from='%1' id='%3'><request xmlns='%2/protocol/xmpp/extend/"
			"server-receipts'/></message>").arg(server()->xmppDomain, serviceNamespacePrefix(), id);
		QCOMPARE(control({ { QStringLiteral("action"), QStringLiteral("raw") },
			{ QStringLiteral("to"), QStringLiteral("u1001") }, { QStringLiteral("xml"), push } })
			.value(QStringLiteral("sent")).toInt(), 1);
		QTRY_VERIFY_WITH_TIMEOUT(serverAcked(id), kWait);
	}

	// What the window does on loginSucceed: open the account database and start the main screen,
	// whose chat-list load ends in startFetch.
	void openAccountAndFetch() {
		const auto me = self();
		QVERIFY(Local::DB::initDB(me + QLatin1Char('@') + server()->xmppDomain,
			SMKeysStore::instance().sharedSecret(me, me)));
		initData();
		loadData();
		manager()->startFetch();
	}

	// The distinct states in the order they were entered.
	QList<int> stateSequence() const {
		QList<int> result;
		for (const auto state : _states) {
			if (result.isEmpty() || result.back() != state) {
				result.append(state);
			}
		}
		return result;
	}

	// Sends a few messages to the chat, then takes its newest ones from the message database as a
	// log cut at its end does, and starts again as after the repair: the chat must be whole again.
	void cutChatEnd(const QString &peer, int lost) {
		for (int i = 0; i < lost + 2; ++i) {
			const auto id = control({ { QStringLiteral("action"), QStringLiteral("message") },
				{ QStringLiteral("from"), peer }, { QStringLiteral("to"), QStringLiteral("u1001") },
				{ QStringLiteral("body"), QStringLiteral("to be lost") } }).value(QStringLiteral("id")).toString();
			QVERIFY(!id.isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(messageData()->contains(id), kWait);
		}
		const auto last = localSeqNoOf(peer);
		QVERIFY(last > lost);
		QStringList ids;
		for (auto seq = last - lost + 1; seq <= last; ++seq) {
			const auto message = messageData()->messageBySeqNo(peer, seq);
			QVERIFY(message);
			ids.append(message->uniqueId());
		}
		// What a log cut at its end leaves: the peer record still names the newest message, whose
		// records and number index are gone.
		for (auto seq = last - lost + 1; seq <= last; ++seq) {
			const auto &id = ids.at(int(seq - (last - lost + 1)));
			for (const char *name : { "content", "timestamp", "seqNo", "prev", "next", "with", "src" }) {
				Local::DB::deleteMessageValue(messagePropertyKey(id, QString::fromLatin1(name)));
			}
			Local::DB::deleteMessageValue(messagePeerSeqKey(peer, seq));
		}
		messageData()->clear();
		QVERIFY(!messageData()->message(ids.last()));
		QCOMPARE(localSeqNoOf(peer), qint64(0));

		// The start after the repair: the sign-in's sync, then the re-fetch.
		QVERIFY(manager()->fetch().fetchChangedSession());
		manager()->fetchAgainAfterRepair();
		const auto whole = [&] {
			for (auto seq = last - lost + 1; seq <= last; ++seq) {
				const auto message = messageData()->messageBySeqNo(peer, seq);
				if (!message || message->uniqueId() != ids.at(int(seq - (last - lost + 1)))) {
					return false;
				}
			}
			return true;
		};
		QTRY_VERIFY_WITH_TIMEOUT(whole(), kWait);
		QCOMPARE(localSeqNoOf(peer), last);
		// Joined back into the chat: its newest messages follow one another.
		const auto newest = messageData()->message(peerData()->peer(peer)->lastMessage());
		QVERIFY(newest);
		QCOMPARE(newest->uniqueId(), ids.last());
		for (int i = ids.size() - 1; i > 0; --i) {
			QCOMPARE(messageData()->message(ids.at(i))->prev(), ids.at(i - 1));
		}
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(deployment().trustedCertificates.isEmpty());
		QVERIFY(_server.start(_dir.path(), ChatTest::ChatServer::Deployment::BesideProgram));
		_description = _server.description();
		QVERIFY(deployment().trustedCertificates.isEmpty());

		connect(manager(), &XmppManager::departmentsWanted, this, [this] { _hookCalls.append(QStringLiteral("departments")); });
		connect(manager(), &XmppManager::reachabilityHostKnown, this, [this] { _hookCalls.append(QStringLiteral("lookup")); });
		connect(manager(), &XmppManager::pexiConnectStateChanged, this, [this] {
			_states.append(manager()->pexiConnectState());
		});
	}

	void cleanupTestCase() {
		manager()->logout(true);
		Local::DB::closeDB();
	}

	void discoveryFromTheServerHostFile() {
		QSignalSpy succeeded(manager(), &XmppManager::serverDiscoverSucceed);
		QSignalSpy failed(manager(), &XmppManager::serverDiscoverFailed);
		_states.clear();
		createXmppManager();
		QVERIFY(succeeded.wait(kWait));
		QCOMPARE(failed.count(), 0);
		QVERIFY(!deployment().trustedCertificates.isEmpty());
		QCOMPARE(stateSequence(), (QList<int>{ 3, 4 }));
		QCOMPARE(int(server()->xmppPort), _description.value(QStringLiteral("xmpp_port")).toInt());
		QCOMPARE(server()->xmppDomain, _description.value(QStringLiteral("domain")).toString());
		QCOMPARE(Local::enterpriseName(), _description.value(QStringLiteral("server_host")).toString());
		QVERIFY(!Local::serverConfig().isEmpty());
		QCOMPARE(xmppServer().domain, server()->xmppDomain);
	}

	void passwordLoginGoesOnline() {
		QSignalSpy succeeded(manager(), &XmppManager::loginSucceed);
		QSignalSpy online(manager(), &XmppManager::xmppOnline);
		QSignalSpy synced(manager(), &XmppManager::allSyncFetched);
		_states.clear();
		QVERIFY(manager()->passwordLogin(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource, false));
		QVERIFY(succeeded.wait(kWait));
		QCOMPARE(self(), QStringLiteral("u1001"));
		openAccountAndFetch();
		QVERIFY(online.wait(kWait));
		QCOMPARE(synced.count(), 1);
		QCOMPARE(stateSequence(), (QList<int>{ 3, 4, 6, 7, 8, 9, 10 }));
		QVERIFY(_hookCalls.contains(QStringLiteral("departments")));

		// The token the client made is the one the server recorded, and no other.
		const auto tokens = recorded(QStringLiteral("tokens"), QStringLiteral("user"), QStringLiteral("u1001"));
		QCOMPARE(tokens.size(), 1);
		QCOMPARE(tokens[0].toObject().value(QStringLiteral("mechanism")).toString(),
			QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD"));
		QCOMPARE(tokens[0].toObject().value(QStringLiteral("token")).toString(), manager()->accessToken());
		QCOMPARE(manager()->accessToken().size(), 32);
	}

	void configurationSyncIsStored() {
		const auto jid = QStringLiteral("u1001@") + server()->xmppDomain;
		const auto versions = Local::DB::getInfoValue(QStringLiteral("sync:version:") + jid).toByteArray();
		QCOMPARE(versions.size(), 56);
		QCOMPARE(Local::DB::getInfoValue(QStringLiteral("sync:db:version:") + jid).toInt(), 20218);
		// Slot 3 (friends) holds the server's version 1, big-endian.
		QCOMPARE(versions.mid(24, 8), QByteArray::fromHex("0000000000000001"));
		const auto contacts = peerData()->contacts();
		QVERIFY(contacts.contains(QStringLiteral("u1002")));
		QVERIFY(contacts.contains(QStringLiteral("u1003")));
		QCOMPARE(peerData()->groups(), QStringList{ QStringLiteral("u1001_1") });
		QCOMPARE(customerServerName(), QStringLiteral("customerservice"));
		QVERIFY(userSettings(selfJid(), false)->sendRecvReadReceipts);
		// The identity-card number is held for the session only: the stored record is the one without
		// it, and reading that record again keeps it.
		auto withoutCard = *userSettings(selfJid(), false);
		QCOMPARE(withoutCard.idCard, QStringLiteral("TEST-ID-0001"));
		withoutCard.idCard.clear();
		QCOMPARE(Local::DB::getInfoValue(QStringLiteral("user:settings:") + jid).toByteArray(), withoutCard.serialize());
		QCOMPARE(userSettings(selfJid(), true)->idCard, QStringLiteral("TEST-ID-0001"));
		// Bob's keys came with the friend list; Carol's did not.
		QVERIFY(manager()->hasPeerE2EKeys(QStringLiteral("u1002")));
		QVERIFY(!manager()->hasPeerE2EKeys(QStringLiteral("u1003")));
		const auto assistant = peerData()->user(QStringLiteral("customerservice"));
		QVERIFY(assistant);
		QCOMPARE(assistant->nickname(), QStringLiteral("Pexi assistant"));
		QCOMPARE(assistant->remark(), QStringLiteral("Questions about Pexi"));
		QCOMPARE(assistant->location(), QStringLiteral("Pexi service desk"));
		QCOMPARE(assistant->gender(), User::Male);
		QVERIFY(contacts.contains(QStringLiteral("customerservice")));
	}

	// The assistant's record as the server sends it next replaces the one held: the fields it no
	// longer carries are emptied, and without a sex the account is male.
	void assistantRecordReplaced() {
		control({ { QStringLiteral("action"), QStringLiteral("assistant") },
			{ QStringLiteral("record"), QJsonObject{ { QStringLiteral("nickname"), QStringLiteral("Help desk") },
				{ QStringLiteral("sex"), QStringLiteral("Female") }, { QStringLiteral("remark"), QStringLiteral("Ask") } } } });
		const auto assistant = peerData()->user(QStringLiteral("customerservice"));
		QVERIFY(manager()->sync().syncGandorInfoWithVersion(~quint64(0)));
		QTRY_COMPARE_WITH_TIMEOUT(assistant->nickname(), QStringLiteral("Help desk"), kWait);
		QCOMPARE(assistant->gender(), User::Female);
		QCOMPARE(assistant->remark(), QStringLiteral("Ask"));
		QCOMPARE(assistant->location(), QString());

		control({ { QStringLiteral("action"), QStringLiteral("assistant") },
			{ QStringLiteral("record"), QJsonObject{ { QStringLiteral("nickname"), QStringLiteral("Pexi assistant") } } } });
		QVERIFY(manager()->sync().syncGandorInfoWithVersion(~quint64(0)));
		QTRY_COMPARE_WITH_TIMEOUT(assistant->nickname(), QStringLiteral("Pexi assistant"), kWait);
		QCOMPARE(assistant->gender(), User::Male);
		QCOMPARE(assistant->remark(), QString());
		QCOMPARE(customerServerName(), QStringLiteral("customerservice"));
	}

	void oneMessageSent() {
		const std::unique_ptr<MessageFactory> factory(MessageFactory::create(Message::Text));
		QVERIFY(factory);
		factory->setContent(QStringLiteral("hello bob"));
		factory->setWith(QStringLiteral("u1002"));
		const auto message = factory->create();
		QVERIFY(message);
		message->setDir(Message::Send);
		message->setSrc(self());
		message->setState(Message::Inprogress);
		messageData()->addMessage(QStringLiteral("u1002"), message);
		const auto chat = message->dump();
		QVERIFY(chat);
		auto outcome = QSharedPointer<SendOutcome>::create();
		QVERIFY(manager()->sendChatMessage(QStringLiteral("u1002"), chat, outcome));
		QTRY_COMPARE_WITH_TIMEOUT(outcome->results.size(), 1, kWait);
		QCOMPARE(outcome->results[0].first, 0);
		QCOMPARE(outcome->results[0].second, message->uniqueId());
		const auto sent = recorded(QStringLiteral("messages"), QStringLiteral("id"), message->uniqueId());
		QCOMPARE(sent.size(), 1);
		QCOMPARE(message->seqNo(), qint64(sent[0].toObject().value(QStringLiteral("seq")).toInt()));
		QVERIFY(message->seqNo() > 0);
		QVERIFY(!message->timestamp().isEmpty());
	}

	// A meeting place request goes to the meeting's caller (its room's host) and to the user's own
	// sessions, this one among them, which the server tells it came from the user.
	void meetingPlaceGoesToTheHostAndOwnSessions() {
		QSignalSpy asked(manager(), &XmppManager::incomingVoipPlace);
		const auto before = recorded(QStringLiteral("controls"), QStringLiteral("kind"), QStringLiteral("meeting_place")).size();
		QVERIFY(manager()->voipPlace(QStringLiteral("room-1"), QStringLiteral("u1002"), QVariantList{ QStringLiteral("u1001") }));
		QTRY_COMPARE_WITH_TIMEOUT(recorded(QStringLiteral("controls"), QStringLiteral("kind"),
			QStringLiteral("meeting_place")).size(), before + 2, kWait);
		const auto sent = recorded(QStringLiteral("controls"), QStringLiteral("kind"), QStringLiteral("meeting_place"));
		QStringList to;
		for (auto i = before; i != sent.size(); ++i) {
			to.append(sent.at(i).toObject().value(QStringLiteral("to")).toString().section(QLatin1Char('@'), 0, 0));
		}
		to.sort();
		QCOMPARE(to, QStringList({ QStringLiteral("u1001"), QStringLiteral("u1002") }));
		QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, kWait);
		QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("u1001"));
		QCOMPARE(asked.at(0).at(1).toString(), QStringLiteral("room-1"));
	}

	// A server that reads nothing for most of a minute (its connection up) gets each message once,
	// not once for every try, and confirms each once it reads again.
	void stalledServerGetsEachMessageOnce() {
		// The ticks grow with the emulator's time scale. The tick under way is a second long: the
		// short ones begin after it.
		const auto tick = TestSupport::scaledMs(20);
		setRequestTickInterval(tick);
		QTest::qWait(TestSupport::scaledMs(1000) + 2 * tick);
		// Heard from just before: a message sent after a silence as long as the keep-alive's wait asks
		// for a ping, and the stalled server's missing answer would make a new stream.
		pushAskingForAcknowledgement(QStringLiteral("push-before-the-stall"));
		if (QTest::currentTestFailed()) {
			return;
		}
		const auto streamBefore = manager()->xmppClient().connectionNumber();
		_server.pause(true);
		QStringList ids;
		auto outcome = QSharedPointer<SendOutcome>::create();
		for (int i = 0; i != 5; ++i) {
			const std::unique_ptr<MessageFactory> factory(MessageFactory::create(Message::Text));
			factory->setContent(QStringLiteral("while the server sleeps %1").arg(i));
			factory->setWith(QStringLiteral("u1002"));
			const auto message = factory->create();
			message->setDir(Message::Send);
			message->setSrc(self());
			messageData()->addMessage(QStringLiteral("u1002"), message);
			ids.append(message->uniqueId());
			manager()->sendChatMessage(QStringLiteral("u1002"), message->dump(), outcome);
		}
		// 40 of the 60 ticks a message waits (fewer on a busy machine): time for four more copies of
		// each if every try wrote one.
		QTest::qWait(40 * tick);
		// The 20 ticks left are the time the answers have to come back in: a second each, or beside
		// a busy suite the server answered too late and the messages timed out.
		setRequestTickInterval(TestSupport::scaledMs(1000));
		_server.pause(false);
		QTRY_COMPARE_WITH_TIMEOUT(outcome->results.size(), 5, kWait);
		setRequestTickInterval(1000);
		for (const auto &result : outcome->results) {
			QCOMPARE(result.first, 0);
		}
		// A stream made again meanwhile (the keep-alive gave up on a machine too busy to answer it in
		// time) takes each message once more.
		const auto streams = int(manager()->xmppClient().connectionNumber() - streamBefore) + 1;
		auto copies = 0;
		for (const auto &id : ids) {
			QCOMPARE(recorded(QStringLiteral("messages"), QStringLiteral("id"), id).size(), 1);
			copies += 1 + recorded(QStringLiteral("repeats"), QStringLiteral("id"), id).size();
		}
		qInfo("the server got %d copies of 5 messages on %d streams", copies, streams);
		QVERIFY2(copies <= 5 * streams, qPrintable(QStringLiteral("%1 copies on %2 streams").arg(copies).arg(streams)));
	}

	void oneMessageReceived() {
		QSignalSpy received(manager(), &XmppManager::newMessageReceived);
		QSignalSpy online(manager(), &XmppManager::onlineNewMessageReceived);
		const auto sent = control({ { QStringLiteral("action"), QStringLiteral("message") },
			{ QStringLiteral("from"), QStringLiteral("u1002") }, { QStringLiteral("to"), QStringLiteral("u1001") },
			{ QStringLiteral("body"), QStringLiteral("hello alice") } });
		const auto id = sent.value(QStringLiteral("id")).toString();
		QVERIFY(!id.isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWait);
		const auto message = qvariant_cast<Message*>(received.at(0).at(0));
		QCOMPARE(message->uniqueId(), id);
		QCOMPARE(message->content(), QStringLiteral("hello alice"));
		QCOMPARE(message->with(), QStringLiteral("u1002"));
		QCOMPARE(online.count(), 1);
		QVERIFY(messageData()->contains(id));
		QCOMPARE(peerData()->user(QStringLiteral("u1002"))->unreadNumber(), 1);
		// The server's receipt request was answered, and the sender got a receive receipt, which
		// the server confirmed in turn.
		QTRY_VERIFY_WITH_TIMEOUT(serverAcked(id), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(recorded(QStringLiteral("controls"), QStringLiteral("kind"),
			QStringLiteral("recv_receipts")).size(), 1, kWait);
		const auto receipt = recorded(QStringLiteral("controls"), QStringLiteral("kind"),
			QStringLiteral("recv_receipts"))[0].toObject();
		QCOMPARE(receipt.value(QStringLiteral("body")).toString(), id);
		QCOMPARE(receipt.value(QStringLiteral("to")).toString(), QStringLiteral("u1002@") + server()->xmppDomain);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->messageRequestManager().pendingCount(), 0, kWait);

		// The same message again: acknowledged, but stored, counted and announced once.
		const auto acks = serverState().value(QStringLiteral("acks")).toArray().size();
		control({ { QStringLiteral("action"), QStringLiteral("redeliver") }, { QStringLiteral("id"), id },
			{ QStringLiteral("to"), QStringLiteral("u1001") } });
		QTRY_COMPARE_WITH_TIMEOUT(serverState().value(QStringLiteral("acks")).toArray().size(), acks + 1, kWait);
		QCOMPARE(received.count(), 1);
		QCOMPARE(peerData()->user(QStringLiteral("u1002"))->unreadNumber(), 1);
		QCOMPARE(recorded(QStringLiteral("controls"), QStringLiteral("kind"), QStringLiteral("recv_receipts")).size(), 1);
	}

	// Messages whose storing took the turn's time are told in later turns: each once, in the order
	// they came, and each before the next is stored (what a screen reads when told, the chat's
	// count and newest message, is what that message left).
	void messagesToldInLaterTurnsInOrder() {
		constexpr int kTexts = 8;
		const auto slice = TurnBudget::sliceMs();
		TurnBudget::setSliceMs(0); // every message takes the whole turn
		const auto restore = qScopeGuard([slice] { TurnBudget::setSliceMs(slice); });
		const auto bob = peerData()->user(QStringLiteral("u1002"));
		QVERIFY(bob);
		const auto unreadBefore = bob->unreadNumber();
		QStringList told;
		QList<int> unreadWhenTold;
		const auto telling = connect(manager(), &XmppManager::newMessageReceived, this, [&](Message *message) {
			told.append(message->content());
			unreadWhenTold.append(bob->unreadNumber() - unreadBefore);
		});
		// Told after the manager's own handling of each: then the message waits to be told.
		auto deferred = 0;
		const auto storing = connect(&manager()->messageRequestManager(), &XmppMessageManager::messageReceived, this,
			[&] { deferred += manager()->receiver().announcing(); });
		const auto unhook = qScopeGuard([&] {
			disconnect(telling);
			disconnect(storing);
		});
		QCOMPARE(control({ { QStringLiteral("action"), QStringLiteral("flood") },
			{ QStringLiteral("from"), QStringLiteral("u1002") }, { QStringLiteral("to"), QStringLiteral("u1001") },
			{ QStringLiteral("count"), kTexts }, { QStringLiteral("body"), QStringLiteral("in turn") } })
			.value(QStringLiteral("sent")).toInt(), kTexts);
		QTRY_COMPARE_WITH_TIMEOUT(told.size(), kTexts, kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!manager()->receiver().announcing(), kWait);
		QTest::qWait(50);
		QStringList expected;
		QList<int> counts;
		for (auto i = 0; i != kTexts; ++i) {
			expected.append(QStringLiteral("in turn %1").arg(i));
			counts.append(i + 1);
		}
		QCOMPARE(told, expected);
		QCOMPARE(unreadWhenTold, counts);
		QCOMPARE(deferred, kTexts); // each was told in a turn of its own
		QTRY_COMPARE_WITH_TIMEOUT(manager()->messageRequestManager().pendingCount(), 0, kWait);
	}

	// A burst larger than the receipts let out at once: each receipt waits its turn as its chat and
	// id, and every received message gets its one receive receipt all the same, none left waiting.
	void burstGetsEveryReceipt() {
		constexpr int kBurst = 700;
		QSignalSpy received(manager(), &XmppManager::newMessageReceived);
		const auto before = recorded(QStringLiteral("controls"), QStringLiteral("kind"), QStringLiteral("recv_receipts")).size();
		auto mostWaiting = 0;
		QTimer sample;
		connect(&sample, &QTimer::timeout, [&] { mostWaiting = qMax(mostWaiting, manager()->waitingReceiptCount()); });
		sample.start(1);
		QCOMPARE(control({ { QStringLiteral("action"), QStringLiteral("flood") }, { QStringLiteral("from"), QStringLiteral("u1002") },
			{ QStringLiteral("to"), QStringLiteral("u1001") }, { QStringLiteral("count"), kBurst },
			{ QStringLiteral("body"), QStringLiteral("burst") } }).value(QStringLiteral("sent")).toInt(), kBurst);
		QTRY_COMPARE_WITH_TIMEOUT(received.count(), kBurst, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(recorded(QStringLiteral("controls"), QStringLiteral("kind"),
			QStringLiteral("recv_receipts")).size() - before, kBurst, kWait);
		QSet<QString> ids;
		for (const auto &arguments : received) {
			ids.insert(qvariant_cast<Message*>(arguments.at(0))->uniqueId());
		}
		QSet<QString> receipted;
		const auto receipts = recorded(QStringLiteral("controls"), QStringLiteral("kind"), QStringLiteral("recv_receipts"));
		for (auto i = before; i != receipts.size(); ++i) {
			receipted.insert(receipts.at(i).toObject().value(QStringLiteral("body")).toString());
		}
		QCOMPARE(receipted, ids);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->messageRequestManager().pendingCount(), 0, kWait);
		QCOMPARE(manager()->waitingReceiptCount(), 0);
		qInfo("at most %d receipts waited", mostWaiting);
	}

	// A burst read as it comes, as the open chat of a window in front reads it: the read receipts
	// wait their turn in the same line as the delivery receipts, so no more than the line lets out
	// are in flight at once (all 700 were, each a tracked stanza until answered), and every message
	// gets its one read receipt after its delivery receipt, each answer told to the handler.
	void burstReadAsItComesWaitsItsTurn() {
		constexpr int kBurst = 700;
		constexpr int kInFlight = 256; // XmppMessaging::kReceiptsInFlight
		const auto kind = [](const char *name) {
			return QString::fromLatin1(name);
		};
		const auto beforeRead = recorded(kind("controls"), kind("kind"), kind("read_receipts")).size();
		const auto beforeRecv = recorded(kind("controls"), kind("kind"), kind("recv_receipts")).size();
		const auto outcome = QSharedPointer<SendOutcome>::create();
		QStringList ids;
		const auto reading = connect(manager(), &XmppManager::newMessageReceived, this, [&](Message *message) {
			ids.append(message->uniqueId());
			manager()->userMessagesRead(QStringLiteral("u1002"), { message->uniqueId() }, outcome);
		});
		const auto unhook = qScopeGuard([&] { disconnect(reading); });
		auto mostInFlight = 0;
		QTimer sample;
		connect(&sample, &QTimer::timeout, [&] {
			mostInFlight = qMax(mostInFlight, manager()->messageRequestManager().pendingCount());
		});
		sample.start(1);
		QCOMPARE(control({ { kind("action"), kind("flood") }, { kind("from"), kind("u1002") }, { kind("to"), kind("u1001") },
			{ kind("count"), kBurst }, { kind("body"), kind("read as it comes") } }).value(kind("sent")).toInt(), kBurst);
		QTRY_COMPARE_WITH_TIMEOUT(ids.size(), kBurst, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(outcome->results.size(), kBurst, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->messageRequestManager().pendingCount(), 0, kWait);
		QCOMPARE(manager()->waitingReceiptCount(), 0);
		QVERIFY2(mostInFlight <= kInFlight, qPrintable(QString::number(mostInFlight)));
		QSet<QString> answered;
		for (const auto &[result, id] : outcome->results) {
			QCOMPARE(result, int(XmppResultSuccess));
			answered.insert(id);
		}
		QCOMPARE(answered, QSet<QString>(ids.begin(), ids.end()));
		// Each once, and after the message's delivery receipt.
		const auto controls = serverState().value(kind("controls")).toArray();
		QHash<QString, int> recvAt, readAt;
		auto readCount = 0;
		for (auto i = 0; i != controls.size(); ++i) {
			const auto entry = controls.at(i).toObject();
			const auto body = entry.value(kind("body")).toString();
			if (entry.value(kind("kind")).toString() == kind("recv_receipts")) {
				recvAt.insert(body, i);
			} else if (entry.value(kind("kind")).toString() == kind("read_receipts") && ids.contains(body)) {
				QVERIFY2(!readAt.contains(body), qPrintable(body));
				readAt.insert(body, i);
				++readCount;
			}
		}
		QCOMPARE(readCount, kBurst);
		QCOMPARE(recorded(kind("controls"), kind("kind"), kind("read_receipts")).size() - beforeRead, kBurst);
		QCOMPARE(recorded(kind("controls"), kind("kind"), kind("recv_receipts")).size() - beforeRecv, kBurst);
		for (const auto &id : ids) {
			QVERIFY2(recvAt.contains(id) && recvAt.value(id) < readAt.value(id), qPrintable(id));
		}
		qInfo("at most %d receipts in flight", mostInFlight);
	}

	// Two long texts: each is stored whole and acknowledged, its text sealed for its record by the
	// message worker rather than on this thread (the window's, in the client), and what stays of
	// it is a few times its size, not a dozen (a 15 MB text kept 11 times its size and held the
	// window 2.7 s).
	void longMessagesReceived() {
		QSignalSpy received(manager(), &XmppManager::newMessageReceived);
		const auto unit = QStringLiteral("lorem example.com ipsum a@b.org see you ");
		const auto bytes = 6 * 1024 * 1024;
		const auto before = TestSupport::heapInUse();
		const auto sealedBefore = Local::DB::counters().sealedAhead;
		// How long the event loop went without turning while they arrived, less what a loaded
		// machine kept its thread waiting for a processor meanwhile (a two-core CI running the
		// emulated tests beside the native suite read 1.7 s of a stall).
		StallProbe probe;
		qint64 longestHeldMs = -1;
		probe.reportStallsWithThreadTimes(100, [&](qint64 ms, qint64, qint64 waitedUs) {
			longestHeldMs = std::max(longestHeldMs, ms - waitedUs / 1000);
		});
		QStringList ids;
		QStringList texts;
		for (const auto n : { 1, 2 }) {
			texts.append(QStringLiteral("%1 ").arg(n) + unit.repeated(bytes / unit.size()));
			const auto sent = control({ { QStringLiteral("action"), QStringLiteral("message") },
				{ QStringLiteral("from"), QStringLiteral("u1002") }, { QStringLiteral("to"), QStringLiteral("u1001") },
				{ QStringLiteral("body"), texts.last() } });
			ids.append(sent.value(QStringLiteral("id")).toString());
			QTRY_COMPARE_WITH_TIMEOUT(received.count(), n, kWait);
		}
		const auto longest = probe.longestUs() / 1000;
		// Where the thread's times cannot be read, the whole stall counts.
		const auto heldMs = (longestHeldMs >= 0) ? longestHeldMs : longest;
		// Looked at afterwards: reading the records back and the server's records (which hold the
		// texts) takes the loop's time.
		for (auto i = 0; i != ids.size(); ++i) {
			QCOMPARE(qvariant_cast<Message*>(received.at(i).at(0))->content(), texts.at(i));
			QCOMPARE(Message::valueByIDAndValueName(ids.at(i), QStringLiteral("content"), false).toString(), texts.at(i));
			QTRY_VERIFY_WITH_TIMEOUT(serverAcked(ids.at(i)), kWait);
		}
		texts.clear();
		QCOMPARE(Local::DB::counters().sealedAhead - sealedBefore, quint64(2));
		// The two texts are held (as UTF-16, twice their size) with the stored records of the last
		// one in the database's table in memory (as much again).
		const auto held = qint64(TestSupport::heapInUse()) - qint64(before);
		QVERIFY2(held < 8 * qint64(bytes), qPrintable(QStringLiteral("%1 MB held").arg(held >> 20)));
		QVERIFY2(heldMs < 1500, qPrintable(QStringLiteral("%1 ms of its own (%2 ms in all)").arg(heldMs).arg(longest)));
		qInfo("held %lld MB for two texts of %d MB, the event loop stood still %lld ms at most (%lld of its own)",
			held >> 20, bytes >> 20, longest, heldMs);
	}

	// A message from a friend whose keys are not held: acknowledged, held back, the key bundle asked
	// for, then the parked request pulls the message again and it is stored.
	void friendKeysThenDeferredPull() {
		QSignalSpy received(manager(), &XmppManager::newMessageReceived);
		QSignalSpy keys(manager(), &XmppManager::friendBundleQueried);
		const auto sent = control({ { QStringLiteral("action"), QStringLiteral("message") },
			{ QStringLiteral("from"), QStringLiteral("u1003") }, { QStringLiteral("to"), QStringLiteral("u1001") },
			{ QStringLiteral("body"), QStringLiteral("hello from carol") } });
		const auto id = sent.value(QStringLiteral("id")).toString();
		QVERIFY(keys.wait(kWait));
		QCOMPARE(keys.at(0).at(0).toBool(), true);
		QCOMPARE(keys.at(0).at(1).toString(), QStringLiteral("u1003"));
		QVERIFY(manager()->hasPeerE2EKeys(QStringLiteral("u1003")));
		QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWait);
		const auto message = qvariant_cast<Message*>(received.at(0).at(0));
		QCOMPARE(message->uniqueId(), id);
		// Counted as new, and told so to the chat's rows: it is older than what came meanwhile.
		QVERIFY(message->takeCountedNew());
		QVERIFY(serverAcked(id));
		const auto pulls = recorded(QStringLiteral("controls"), QStringLiteral("kind"), QStringLiteral("sessionmessage"));
		QVERIFY(!pulls.isEmpty());
		const auto pull = pulls.last().toObject();
		QCOMPARE(pull.value(QStringLiteral("session")).toString(), QStringLiteral("u1001_u1003"));
		// The pull reaches the message held back.
		const auto seq = sent.value(QStringLiteral("seq")).toInt();
		QVERIFY(pull.value(QStringLiteral("seq")).toInt() < seq);
		QVERIFY(pull.value(QStringLiteral("seq")).toInt() + pull.value(QStringLiteral("len")).toInt() >= seq);
		QCOMPARE(manager()->keys().deferredRequestCount(QStringLiteral("u1003")), 0);
	}

	// A history page that brings no message, and one the server refuses, end the fetch all the
	// same: the chat can ask for older messages again.
	void emptyOrRefusedHistoryEndsTheFetch() {
		const auto pullsOf = [&](const QString &session) {
			int count = 0;
			for (const auto &entry : recorded(QStringLiteral("controls"), QStringLiteral("kind"), QStringLiteral("sessionmessage"))) {
				count += entry.toObject().value(QStringLiteral("session")).toString() == session;
			}
			return count;
		};
		const auto group = QStringLiteral("u1001_1");
		const auto session = QStringLiteral("u1001_") + group;
		QVERIFY(peerData()->group(group));
		QVERIFY(manager()->hasPeerE2EKeys(group));
		const auto before = pullsOf(session);
		QVERIFY(manager()->fetchHistoryMsgs(group, 5, 20));
		QVERIFY(!manager()->fetchHistoryMsgs(group, 5, 20)); // one page at a time
		QTRY_COMPARE_WITH_TIMEOUT(pullsOf(session), before + 1, kWait);
		const auto peer = peerData()->peer(group);
		QTRY_VERIFY_WITH_TIMEOUT(!peer->historyPulling(), kWait);
		QVERIFY(manager()->fetchHistoryMsgs(group, 5, 20));
		QTRY_COMPARE_WITH_TIMEOUT(pullsOf(session), before + 2, kWait);

		_server.setMode(QStringLiteral("/protocol/xmpp/iq/sessionmessage"), QStringLiteral("error"));
		QTRY_VERIFY_WITH_TIMEOUT(!peer->historyPulling(), kWait);
		QVERIFY(manager()->fetchHistoryMsgs(group, 5, 20));
		QTest::qWait(700); // the page is asked for half a second later
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), kWait);
		_server.setMode(QStringLiteral("/protocol/xmpp/iq/sessionmessage"), QStringLiteral("ok"));
		QVERIFY(manager()->fetchHistoryMsgs(group, 5, 20));
		QTRY_COMPARE_WITH_TIMEOUT(pullsOf(session), before + 3, kWait);
	}

	// After the local databases were repaired, each local chat's newest messages are asked for
	// again, ending at the newest one stored. A message log cut at its end took the chat's newest
	// messages and, with them, the number to fetch from: the sign-in's sync brings them back.
	void repairedHistoryFetchedAgain_data() {
		QTest::addColumn<int>("lost");
		QTest::newRow("newest stored") << 0;
		QTest::newRow("message log cut at its end") << 3;
	}
	void repairedHistoryFetchedAgain() {
		QFETCH(int, lost);
		if (lost > 0) {
			cutChatEnd(QStringLiteral("u1003"), lost);
			return;
		}
		const auto session = QStringLiteral("u1001_u1003");
		const auto pullsOf = [&] {
			QList<QJsonObject> result;
			for (const auto &entry : recorded(QStringLiteral("controls"), QStringLiteral("kind"), QStringLiteral("sessionmessage"))) {
				if (entry.toObject().value(QStringLiteral("session")).toString() == session) {
					result.append(entry.toObject());
				}
			}
			return result;
		};
		QVERIFY(manager()->pexiConnectState() >= PexiStateSessionsFetched);
		const auto last = localSeqNoOf(QStringLiteral("u1003"));
		QVERIFY(last > 0);
		const auto before = pullsOf().size();
		manager()->fetchAgainAfterRepair();
		QTRY_COMPARE_WITH_TIMEOUT(pullsOf().size(), before + 1, kWait);
		const auto pull = pullsOf().last();
		QCOMPARE(pull.value(QStringLiteral("seq")).toVariant().toLongLong(), last);
		QVERIFY(pull.value(QStringLiteral("len")).toInt() < 0);
	}

	// A message an older build stored at a kill: its records and its number in the chat's index, no
	// links, the chat and its unread chain ending at the message before it. Coming again (delivered
	// again, pulled by the sign-in's sync, or pulled as the gap below a later message) it is put in
	// its place in both chains, never passed over as a copy of one held.
	void unlinkedMessageLinkedWhenItComesAgain_data() {
		QTest::addColumn<QString>("comes");
		QTest::newRow("delivered again") << "redeliver";
		QTest::newRow("the sign-in's sync") << "sync";
		QTest::newRow("the gap below a later one") << "later";
	}
	void unlinkedMessageLinkedWhenItComesAgain() {
		QFETCH(QString, comes);
		const auto peer = QStringLiteral("u1002");
		QStringList ids;
		for (int i = 0; i < 3; ++i) {
			ids.append(control({ { QStringLiteral("action"), QStringLiteral("message") },
				{ QStringLiteral("from"), peer }, { QStringLiteral("to"), QStringLiteral("u1001") },
				{ QStringLiteral("body"), QStringLiteral("%1 %2").arg(comes).arg(i) } }).value(QStringLiteral("id")).toString());
			QVERIFY(!ids.last().isEmpty());
			QTRY_VERIFY_WITH_TIMEOUT(messageData()->contains(ids.last()), kWait);
		}
		QTRY_VERIFY_WITH_TIMEOUT(serverAcked(ids.last()), kWait);
		const auto chat = peerData()->peer(peer);
		QVERIFY(chat);
		QCOMPARE(chat->lastMessage(), ids.at(2));
		const auto unread = chat->unreadNumber();
		const auto seq = messageData()->message(ids.at(2))->seqNo();
		QVERIFY(seq > 0);
		QCOMPARE(Local::DB::getMessageValue(messagePeerSeqKey(peer, seq)).toString(), ids.at(2));

		// The records as the older build left them.
		for (const char *name : { "prev", "next", "prevFrom", "nextFrom", "prevUnread", "nextUnread" }) {
			QVERIFY(Local::DB::deleteMessageValue(messagePropertyKey(ids.at(2), QString::fromLatin1(name))));
		}
		QVERIFY(Local::DB::deleteMessageValue(messagePropertyKey(ids.at(1), QStringLiteral("next"))));
		QVERIFY(Local::DB::deleteMessageValue(messagePropertyKey(ids.at(1), QStringLiteral("nextUnread"))));
		chat->setLastMessage(ids.at(1));
		chat->setUnreadNumber(unread - 1);
		messageData()->clear();
		QVERIFY(messageData()->contains(ids.at(2)));
		QVERIFY(messageData()->message(ids.at(2))->prev().isEmpty());
		QCOMPARE(localSeqNoOf(peer), seq - 1);

		if (comes == QLatin1String("redeliver")) {
			control({ { QStringLiteral("action"), QStringLiteral("redeliver") }, { QStringLiteral("id"), ids.at(2) },
				{ QStringLiteral("to"), QStringLiteral("u1001") } });
		} else if (comes == QLatin1String("sync")) {
			QVERIFY(manager()->fetch().fetchChangedSession());
		} else {
			ids.append(control({ { QStringLiteral("action"), QStringLiteral("message") },
				{ QStringLiteral("from"), peer }, { QStringLiteral("to"), QStringLiteral("u1001") },
				{ QStringLiteral("body"), QStringLiteral("later") } }).value(QStringLiteral("id")).toString());
		}
		const auto newest = ids.last();
		QTRY_COMPARE_WITH_TIMEOUT(chat->lastMessage(), newest, kWait);
		// Along prev from the newest end, and back along next: each of them once, in order.
		const auto linked = [&] {
			for (int i = ids.size() - 1; i > 0; --i) {
				const auto message = messageData()->message(ids.at(i));
				const auto before = messageData()->message(ids.at(i - 1));
				if (!message || !before || message->prev() != ids.at(i - 1) || before->next() != ids.at(i)
					|| message->prevUnread() != ids.at(i - 1) || before->nextUnread() != ids.at(i)) {
					return false;
				}
			}
			return true;
		};
		QTRY_VERIFY_WITH_TIMEOUT(linked(), kWait);
		QVERIFY(messageData()->message(newest)->next().isEmpty());
		QCOMPARE(localSeqNoOf(peer), messageData()->message(newest)->seqNo());
		if (comes == QLatin1String("redeliver")) {
			// Filed as it would have been when it came: counted as the unread message it is.
			QCOMPARE(chat->unreadNumber(), unread);
		}
		// Stored so: the same after the objects are read back from the database.
		messageData()->clear();
		QVERIFY(linked());
		QCOMPARE(chat->lastMessage(), newest);
	}

	// Parked pulls keep sequence numbers past 32 bits.
	void parkedPullsKeepWideSeqNos() {
		const qint64 wide = 5000000001LL;
		const auto session = QStringLiteral("u1001_u1003");
		manager()->keys().deferUntilPeerKeys(new DeferredRequest{ DeferredRequest::ChatMessages, session, wide, 3 });
		manager()->keys().deferUntilPeerKeys(new DeferredRequest{ DeferredRequest::History, session, wide + 1, -4 });
		manager()->onPeerBundleKeysQueried(true, QStringLiteral("u1003"));
		const auto pulled = [&](qint64 seq, int len) {
			for (const auto &entry : recorded(QStringLiteral("controls"), QStringLiteral("kind"), QStringLiteral("sessionmessage"))) {
				const auto pull = entry.toObject();
				if (pull.value(QStringLiteral("seq")).toVariant().toLongLong() == seq
					&& pull.value(QStringLiteral("len")).toInt() == len) {
					return true;
				}
			}
			return false;
		};
		QTRY_VERIFY_WITH_TIMEOUT(pulled(wide, 3), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(pulled(wide + 1, -4), kWait);
	}

	void pushAsksForAcknowledgement() {
		pushAskingForAcknowledgement(QStringLiteral("push-1"));
	}

	// A flood of presences from a contact tells the screens of the contact once a turn, not once a
	// presence (each screen looks its row up and repaints: a hundred thousand presences from a
	// hundred contacts held the window 212 ms at a time), and the contact's last presence counts.
	void presenceFloodToldOnceATurn() {
		constexpr int kPresences = 3000;
		const auto bob = QStringLiteral("u1002@%1").arg(server()->xmppDomain);
		QString flood;
		for (int i = 0; i != kPresences; ++i) {
			flood += QStringLiteral("<presence from='%1/r%2' to='{to}'%3/>").arg(bob).arg(i % 4)
				.arg((i / 4) % 2 ? QStringLiteral(" type='unavailable'") : QString());
		}
		flood += QStringLiteral("<presence from='%1/last' to='{to}'/>").arg(bob);
		auto told = 0;
		const auto counting = connect(manager(), &XmppManager::peersUserUpdated, this, [&](User *user) {
			told += user && user->name() == QLatin1String("u1002");
		});
		QCOMPARE(control({ { QStringLiteral("action"), QStringLiteral("raw") },
			{ QStringLiteral("to"), QStringLiteral("u1001") }, { QStringLiteral("xml"), flood } })
			.value(QStringLiteral("sent")).toInt(), 1);
		auto &roster = manager()->xmppClient().rosterManager();
		QTRY_VERIFY_WITH_TIMEOUT(roster.presence(bob, QStringLiteral("last")).type() == XcPresence::Available, kWait);
		QTRY_VERIFY(told > 0);
		QTest::qWait(50);
		disconnect(counting);
		// At most one a turn: the flood is handed on over a few turns.
		QVERIFY2(told < kPresences / 10, qPrintable(QString("%1 updates for %2 presences").arg(told).arg(kPresences)));
		QCOMPARE(roster.resources(bob), QStringList{ QStringLiteral("last") });
	}

	// A second stream header in the middle of the stream: the client connects again at once and
	// fetches what came after it, instead of reading nothing until the keep-alive gives up.
	void secondStreamHeaderReconnectsAtOnce() {
		QSignalSpy received(manager(), &XmppManager::newMessageReceived);
		QSignalSpy reconnected(manager(), &XmppManager::reloginSucceed);
		QElapsedTimer elapsed;
		elapsed.start();
		const auto header = QStringLiteral("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
			"xmlns:stream='http://etherx.jabber.org/streams' id='again' from='%1' version='1.0'>").arg(server()->xmppDomain);
		QCOMPARE(control({ { QStringLiteral("action"), QStringLiteral("raw") },
			{ QStringLiteral("to"), QStringLiteral("u1001") }, { QStringLiteral("xml"), header } })
			.value(QStringLiteral("sent")).toInt(), 1);
		const auto id = control({ { QStringLiteral("action"), QStringLiteral("message") },
			{ QStringLiteral("from"), QStringLiteral("u1002") }, { QStringLiteral("to"), QStringLiteral("u1001") },
			{ QStringLiteral("body"), QStringLiteral("after the second header") } }).value(QStringLiteral("id")).toString();
		QVERIFY(!id.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(messageData()->contains(id), kWait);
		qInfo("the message after the second header stored %lld ms after it", elapsed.elapsed());
		QVERIFY(reconnected.count() >= 1);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->pexiConnectState(), int(PexiStateOnline), kWait);
	}

	// A server started again goes on where it stopped: the client comes back by itself, and the
	// next message of a chat follows the last one before, which the client already holds.
	void serverRestartGoesOnNumbering() {
		const auto before = control({ { QStringLiteral("action"), QStringLiteral("message") },
			{ QStringLiteral("from"), QStringLiteral("u1002") }, { QStringLiteral("to"), QStringLiteral("u1001") },
			{ QStringLiteral("body"), QStringLiteral("before the restart") } });
		QTRY_VERIFY_WITH_TIMEOUT(messageData()->contains(before.value(QStringLiteral("id")).toString()), kWait);
		QSignalSpy back(manager(), &XmppManager::reloginSucceed);
		QVERIFY(_server.restart());
		QTRY_VERIFY_WITH_TIMEOUT(back.count() >= 1, 3 * kWait);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->pexiConnectState(), int(PexiStateOnline), kWait);
		const auto after = control({ { QStringLiteral("action"), QStringLiteral("message") },
			{ QStringLiteral("from"), QStringLiteral("u1002") }, { QStringLiteral("to"), QStringLiteral("u1001") },
			{ QStringLiteral("body"), QStringLiteral("after the restart") } });
		QCOMPARE(after.value(QStringLiteral("seq")).toInt(), before.value(QStringLiteral("seq")).toInt() + 1);
		const auto id = after.value(QStringLiteral("id")).toString();
		QTRY_VERIFY_WITH_TIMEOUT(messageData()->contains(id), kWait);
		QCOMPARE(messageData()->message(id)->seqNo(), qint64(after.value(QStringLiteral("seq")).toInt()));
	}

	void streamConflictEndsTheSession() {
		QSignalSpy conflict(manager(), &XmppManager::xmppStreamError);
		control({ { QStringLiteral("action"), QStringLiteral("kick") }, { QStringLiteral("user"), QStringLiteral("u1001") },
			{ QStringLiteral("description"), QStringLiteral("signed in on another desktop") } });
		QTRY_COMPARE_WITH_TIMEOUT(conflict.count(), 1, kWait);
		QCOMPARE(conflict.at(0).at(0).value<XmppStreamError>(), StreamErrorConflict);
		QCOMPARE(conflict.at(0).at(1).toString(), QStringLiteral("signed in on another desktop"));
	}

	void loginConflictLogsOutCleanly() {
		QSignalSpy loggedOut(manager(), &XmppManager::logoutSucceed);
		manager()->logout(true);
		QCOMPARE(loggedOut.count(), 1);
		QCOMPARE(manager()->pexiConnectState(), int(PexiStateOffline));
		QTRY_COMPARE_WITH_TIMEOUT(manager()->xmppConnectState(), 0, kWait);

		control({ { QStringLiteral("action"), QStringLiteral("refuse") }, { QStringLiteral("user"), QStringLiteral("u1001") },
			{ QStringLiteral("text"), QStringLiteral("failed-conflict:errorinfo={\"errorcode\":12,\"description\":\"in use\"}") } });
		QSignalSpy failed(manager(), &XmppManager::loginFailed);
		QVERIFY(manager()->passwordLogin(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource, false));
		QVERIFY(failed.wait(kWait));
		QCOMPARE(failed.at(0).at(0).value<XmppAuthFailCode>(), AuthFailConflict);
		QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("in use"));
		manager()->logout(true);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->xmppConnectState(), 0, kWait);
		QCOMPARE(manager()->pexiConnectState(), int(PexiStateOffline));
		QVERIFY(manager()->accessToken().isEmpty());
	}

	void codeLoginAfterAccountSwitch() {
		reset();
		Local::DB::closeDB();
		QSignalSpy session(manager(), &XmppManager::desktopLoginRequest);
		manager()->sendDesktopLoginRequest({ { QStringLiteral("username"), QStringLiteral("13800000001") },
			{ QStringLiteral("deviceName"), QStringLiteral("test desktop") }, { QStringLiteral("platform"), QStringLiteral("desktop.lnx") },
			{ QStringLiteral("appVersion"), QStringLiteral("2.2.18") }, { QStringLiteral("resource"), kResource } });
		QVERIFY(session.wait(kWait));
		QCOMPARE(session.at(0).at(0).toInt(), 0);
		const auto sessionId = session.at(0).at(1).toString();
		QVERIFY(!sessionId.isEmpty());

		QSignalSpy succeeded(manager(), &XmppManager::loginSucceed);
		_states.clear();
		QVERIFY(manager()->login(QStringLiteral("13800000001"), QStringLiteral("24680"), kResource, sessionId, false));
		QVERIFY(succeeded.wait(kWait));
		QCOMPARE(self(), QStringLiteral("u1001"));
		QCOMPARE(stateSequence(), (QList<int>{ 3, 4, 6, 7 }));
		const auto tokens = recorded(QStringLiteral("tokens"), QStringLiteral("mechanism"), QStringLiteral("NOLT-DESKTOP"));
		QCOMPARE(tokens.size(), 1);
		QCOMPARE(tokens[0].toObject().value(QStringLiteral("token")).toString(), manager()->accessToken());
	}
	// The code login of every account the server holds, one made by sign-up too (also after the
	// server's restart): the mobile app's code signs in, another code (the sign-up's SMS code among
	// them) is refused as a wrong code at once, the connection kept to tell it.
	void codeLoginOfEveryAccount_data() {
		QTest::addColumn<QString>("phone");
		QTest::addColumn<bool>("signedUp");
		QTest::addColumn<QString>("code");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<bool>("restart");
		QTest::newRow("held account") << "13800000001" << false << "24680" << true << false;
		QTest::newRow("held account, wrong code") << "13800000001" << false << "13579" << false << false;
		QTest::newRow("signed-up account") << "13800000088" << true << "24680" << true << false;
		QTest::newRow("signed-up account, its SMS code") << "13800000089" << true << "13579" << false << false;
		QTest::newRow("signed-up account, the server restarted") << "13800000090" << true << "24680" << true << true;
	}
	void codeLoginOfEveryAccount() {
		QFETCH(QString, phone);
		QFETCH(bool, signedUp);
		QFETCH(QString, code);
		QFETCH(bool, accepted);
		QFETCH(bool, restart);
		manager()->logout(true);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->xmppConnectState(), 0, kWait);
		reset();
		Local::DB::closeDB();
		if (signedUp) {
			QVERIFY(signUp(phone));
		}
		if (restart) {
			QVERIFY(_server.restart());
		}
		QSignalSpy session(manager(), &XmppManager::desktopLoginRequest);
		manager()->sendDesktopLoginRequest({ { QStringLiteral("username"), QStringLiteral("u") + phone },
			{ QStringLiteral("deviceName"), QStringLiteral("test desktop") }, { QStringLiteral("platform"), QStringLiteral("desktop.lnx") },
			{ QStringLiteral("appVersion"), QStringLiteral("2.2.19") }, { QStringLiteral("resource"), kResource } });
		QVERIFY(session.wait(kWait));
		QCOMPARE(session.at(0).at(0).toInt(), 0);
		QSignalSpy succeeded(manager(), &XmppManager::loginSucceed);
		QSignalSpy failed(manager(), &XmppManager::loginFailed);
		QVERIFY(manager()->login(QStringLiteral("u") + phone, code, kResource, session.at(0).at(1).toString(), false));
		QVERIFY(TestSupport::waitAllowingForLoad([&] { return succeeded.count() + failed.count() > 0; }, kWait));
		if (accepted) {
			QCOMPARE(failed.count(), 0);
			QCOMPARE(self(), signedUp ? QStringLiteral("u") + phone : QStringLiteral("u1001"));
		} else {
			QCOMPARE(succeeded.count(), 0);
			QCOMPARE(failed.at(0).at(0).toInt(), int(AuthFailBadCredentials));
			QCOMPARE(failed.at(0).at(1).toString(), uiText(QStringLiteral("lng_bad_passcode")));
		}
		manager()->logout(true);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->xmppConnectState(), 0, kWait);
	}
};

QTEST_GUILESS_MAIN(SessionEndToEndTest)
#include "tst_sessione2e.moc"
