#include "xmpptestsupport.h"

#include "XcClient.h"
#include "XcDiscoveryManager.h"
#include "XcEntityTime.h"
#include "XcMucManager.h"
#include "XcOutgoingClient.h"
#include "XcRosterManager.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

#include <memory>

using namespace XmppTest;

namespace {

const auto kOne = QStringLiteral("u1001");
const auto kTwo = QStringLiteral("u1002");
const auto kOneBare = QStringLiteral("u1001@test.local");
const auto kTwoBare = QStringLiteral("u1002@test.local");

} // namespace

// Two accounts on one real server: messages, presence, roster, discovery, entity time,
// a multi-user room, the keep-alive, reconnection and a stream conflict.
class ProsodySessionTest : public QObject {
	Q_OBJECT

private:
	ProsodyServer _server;

	std::unique_ptr<XcClient> login(const QString &user, const QString &password, const QString &resource = QStringLiteral("desktop"),
			std::function<void(XcConfiguration &)> adjust = nullptr) {
		auto client = std::make_unique<XcClient>();
		auto config = clientConfiguration(_server, user, password);
		config.setResource(resource);
		if (adjust) {
			adjust(config);
		}
		QSignalSpy connected(client.get(), &XcClient::connected);
		client->connectToServer(config);
		if (!connected.wait(10000)) {
			return nullptr;
		}
		return client;
	}

	static void logout(XcClient *client) {
		if (client && client->isConnected()) {
			QSignalSpy disconnected(client, &XcClient::disconnected);
			client->disconnectFromServer();
			disconnected.wait(3000);
		}
	}

private slots:
	void initTestCase() {
		QVERIFY(_server.start());
	}

	void messageAndPresenceBetweenAccounts() {
		auto one = login(kOne, QStringLiteral("secret-one"));
		auto two = login(kTwo, QStringLiteral("secret-two"));
		QVERIFY(one && two);
		QSignalSpy messages(two.get(), &XcClient::messageReceived);
		XcMessage message(QString(), kTwoBare + QStringLiteral("/desktop"), QString::fromUtf8("h\xc3\xa9llo & <bye>"));
		message.setReceiptRequested(true);
		XcElement properties;
		properties.setTagName(QStringLiteral("properties"));
		properties.setAttribute(QStringLiteral("xmlns"), QStringLiteral("http://example.com/xmlns/xmpp/properties"));
		message.setExtensions({ properties });
		QVERIFY(one->sendPacket(message));
		QVERIFY(messages.wait(5000));
		const auto received = messages.first().first().value<XcMessage>();
		QCOMPARE(received.body(), QString::fromUtf8("h\xc3\xa9llo & <bye>"));
		QCOMPARE(received.from(), kOneBare + QStringLiteral("/desktop"));
		QVERIFY(received.isReceiptRequested());
		QCOMPARE(received.extensions().first().tagName(), QStringLiteral("properties"));

		// Directed presence reaches the other account's roster manager.
		QSignalSpy changed(&two->rosterManager(), &XcRosterManager::presenceChanged);
		XcPresence presence(XcPresence::Available);
		presence.setTo(kTwoBare + QStringLiteral("/desktop"));
		presence.setStatus(QStringLiteral("here"));
		presence.setShow(XcPresence::Away);
		QVERIFY(one->sendPacket(presence));
		QVERIFY(changed.wait(5000));
		QCOMPARE(two->rosterManager().presence(kOneBare, QStringLiteral("desktop")).show(), XcPresence::Away);
		logout(one.get());
		logout(two.get());
	}

	void rosterAndSubscription() {
		// Subscription requests go to resources that have announced themselves.
		const auto announce = [](XcConfiguration &config) { config.setSendInitialPresence(true); };
		auto one = login(kOne, QStringLiteral("secret-one"), QStringLiteral("desktop"), announce);
		auto two = login(kTwo, QStringLiteral("secret-two"), QStringLiteral("desktop"), announce);
		QVERIFY(one && two);
		auto &roster = one->rosterManager();
		QSignalSpy received(&roster, &XcRosterManager::rosterReceived);
		roster.requestRoster();
		QVERIFY(received.wait(5000));
		QVERIFY(roster.isRosterReceived());

		// Adding an item comes back as a push.
		QSignalSpy added(&roster, &XcRosterManager::itemAdded);
		QVERIFY(roster.addItem(kTwoBare, QStringLiteral("Two"), { QStringLiteral("Friends") }));
		QVERIFY(added.wait(5000));
		QCOMPARE(added.first().first().toString(), kTwoBare);
		QCOMPARE(roster.getRosterEntry(kTwoBare).name(), QStringLiteral("Two"));

		// The request reaches the other side with its reason; accepting it updates both rosters.
		QSignalSpy requests(&two->rosterManager(), &XcRosterManager::subscriptionReceived);
		QSignalSpy changed(&roster, &XcRosterManager::itemChanged);
		QVERIFY(roster.subscribe(kTwoBare + QStringLiteral("/ignored"), QStringLiteral("please")));
		QVERIFY(requests.wait(5000));
		QCOMPARE(requests.first().at(0).toString(), kOneBare);
		QCOMPARE(requests.first().at(1).toString(), QStringLiteral("please"));
		QTRY_COMPARE_WITH_TIMEOUT(roster.getRosterEntry(kTwoBare).ask(), QStringLiteral("subscribe"), 5000);
		QVERIFY(changed.count() >= 1);
		QVERIFY(two->rosterManager().acceptSubscription(kOneBare));
		QTRY_COMPARE_WITH_TIMEOUT(roster.getRosterEntry(kTwoBare).subscriptionType(), XcRosterIq::Item::To, 5000);

		QSignalSpy removed(&roster, &XcRosterManager::itemRemoved);
		QVERIFY(roster.removeItem(kTwoBare));
		QVERIFY(removed.wait(5000));
		QVERIFY(!roster.rosterBareJids().contains(kTwoBare));
		logout(one.get());
		logout(two.get());
	}

	void discoveryAndCapabilities() {
		auto one = login(kOne, QStringLiteral("secret-one"));
		auto two = login(kTwo, QStringLiteral("secret-two"));
		QVERIFY(one && two);
		auto discovery = two->findExtension<XcDiscoveryManager>();
		QVERIFY(discovery);
		QSignalSpy info(discovery, &XcDiscoveryManager::infoReceived);
		const auto node = one->findExtension<XcDiscoveryManager>()->clientCapabilitiesNode();
		const auto ver = one->clientPresence().capsVer();
		QVERIFY(!ver.isEmpty());
		QVERIFY(!discovery->requestInfo(kOneBare + QStringLiteral("/desktop"), node + QLatin1Char('#') + QString::fromLatin1(ver.toBase64())).isEmpty());
		QVERIFY(info.wait(5000));
		const auto answer = info.first().first().value<XcDiscoveryIq>();
		QCOMPARE(answer.type(), XcIq::Result);
		QVERIFY(answer.features().contains(QStringLiteral("urn:xmpp:time")));
		QVERIFY(answer.features().contains(QStringLiteral("http://jabber.org/protocol/disco#info")));
		QCOMPARE(answer.verificationString(), ver);
		QCOMPARE(answer.queryNode(), node + QLatin1Char('#') + QString::fromLatin1(ver.toBase64()));

		// The server's own answer arrives through the same signal.
		info.clear();
		discovery->requestInfo(kDomain);
		QVERIFY(info.wait(5000));
		QVERIFY(info.first().first().value<XcDiscoveryIq>().features().contains(QStringLiteral("urn:xmpp:ping")));

		// An items query to the client is nobody's: the stream answers it with an error.
		QSignalSpy iqs(two.get(), &XcClient::iqReceived);
		const auto id = discovery->requestItems(kOneBare + QStringLiteral("/desktop"));
		QVERIFY(iqs.wait(5000));
		const auto error = iqs.last().first().value<XcIq>();
		QCOMPARE(error.id(), id);
		QCOMPARE(error.type(), XcIq::Error);
		QCOMPARE(error.error().condition(), XcStanza::Error::FeatureNotImplemented);
		logout(one.get());
		logout(two.get());
	}

	void entityTime() {
		auto one = login(kOne, QStringLiteral("secret-one"));
		auto two = login(kTwo, QStringLiteral("secret-two"));
		QVERIFY(one && two);
		auto time = two->findExtension<XcEntityTimeManager>();
		QSignalSpy times(time, &XcEntityTimeManager::timeReceived);
		const auto id = time->requestTime(kOneBare + QStringLiteral("/desktop"));
		QVERIFY(!id.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(times.count() >= 1, 5000);
		const auto answer = times.last().first().value<XcEntityTimeIq>();
		QCOMPARE(answer.id(), id);
		QCOMPARE(answer.type(), XcIq::Result);
		QVERIFY(qAbs(answer.utc().secsTo(QDateTime::currentDateTimeUtc())) < 30);
		QCOMPARE(answer.tzo(), QDateTime::currentDateTime().offsetFromUtc());
		logout(one.get());
		logout(two.get());
	}

	void multiUserRoom() {
		auto one = login(kOne, QStringLiteral("secret-one"));
		auto two = login(kTwo, QStringLiteral("secret-two"));
		QVERIFY(one && two);
		const auto managerOne = new XcMucManager();
		one->addExtension(managerOne);
		const auto managerTwo = new XcMucManager();
		two->addExtension(managerTwo);
		const auto roomJid = QStringLiteral("lobby@") + kMucDomain;
		auto roomOne = managerOne->addRoom(roomJid);
		QCOMPARE(managerOne->addRoom(roomJid), roomOne);
		QVERIFY(!roomOne->join()); // no nick yet
		roomOne->setNickName(QStringLiteral("one"));
		QSignalSpy joined(roomOne, &XcMucRoom::joined);
		QSignalSpy actions(roomOne, &XcMucRoom::allowedActionsChanged);
		QVERIFY(roomOne->join());
		QVERIFY(joined.wait(5000));
		QVERIFY(roomOne->isJoined());
		QVERIFY(roomOne->allowedActions() & XcMucRoom::ConfigurationAction); // the creator owns it
		QVERIFY(!roomOne->join());

		// The owner unlocks the new room with its configuration.
		QSignalSpy configuration(roomOne, &XcMucRoom::configurationReceived);
		QVERIFY(roomOne->requestConfiguration());
		QVERIFY(configuration.wait(5000));
		auto form = configuration.first().first().value<XcDataForm>();
		QVERIFY(!form.fields().isEmpty());
		form.setType(XcDataForm::Submit);
		QVERIFY(roomOne->setConfiguration(form));

		auto roomTwo = managerTwo->addRoom(roomJid);
		roomTwo->setNickName(QStringLiteral("two"));
		QSignalSpy added(roomOne, &XcMucRoom::participantAdded);
		QSignalSpy joinedTwo(roomTwo, &XcMucRoom::joined);
		QVERIFY(roomTwo->join());
		QVERIFY(joinedTwo.wait(5000));
		QTRY_VERIFY_WITH_TIMEOUT(roomOne->participants().contains(roomJid + QStringLiteral("/two")), 5000);

		QSignalSpy messages(roomTwo, &XcMucRoom::messageReceived);
		QVERIFY(roomOne->sendMessage(QStringLiteral("hello room")));
		// The room's own messages after a join (its subject) may come after ours on a slow machine.
		const auto heard = [&] {
			return std::any_of(messages.cbegin(), messages.cend(), [](const QList<QVariant> &arguments) {
				return arguments.first().value<XcMessage>().body() == QStringLiteral("hello room");
			});
		};
		QTRY_VERIFY_WITH_TIMEOUT(heard(), 5000);

		QSignalSpy subject(roomTwo, &XcMucRoom::subjectChanged);
		roomOne->setSubject(QStringLiteral("topic"));
		QVERIFY(subject.wait(5000));
		QCOMPARE(roomTwo->subject(), QStringLiteral("topic"));

		QSignalSpy permissions(roomOne, &XcMucRoom::permissionsReceived);
		QVERIFY(roomOne->requestPermissions());
		QVERIFY(permissions.wait(5000));
		const auto items = permissions.first().first().value<QList<XcMucItem>>();
		QVERIFY(std::any_of(items.begin(), items.end(), [](const XcMucItem &item) {
			return item.jid() == kOneBare && item.affiliation() == XcMucItem::OwnerAffiliation;
		}));

		QSignalSpy removed(roomOne, &XcMucRoom::participantRemoved);
		QSignalSpy left(roomTwo, &XcMucRoom::left);
		QVERIFY(roomTwo->leave(QStringLiteral("bye")));
		QVERIFY(left.wait(5000));
		QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 5000);
		QVERIFY(!roomTwo->isJoined());
		logout(one.get());
		logout(two.get());
	}

	void conflictFromSecondLogin() {
		auto first = login(kOne, QStringLiteral("secret-one"));
		QVERIFY(first);
		first->setReconnectionDelays(10, 100, 50);
		QSignalSpy errors(first.get(), &XcClient::error);
		QSignalSpy disconnected(first.get(), &XcClient::disconnected);
		auto second = login(kOne, QStringLiteral("secret-one"));
		QVERIFY(second);
		QVERIFY(errors.count() || errors.wait(5000));
		QCOMPARE(errors.first().first().value<XcClient::Error>(), XcClient::XmppStreamError);
		QCOMPARE(first->xmppStreamError(), int(XcStanza::Error::Conflict));
		const auto element = errors.first().at(1).value<QDomElement>();
		QCOMPARE(element.firstChildElement(QStringLiteral("text")).text(), QStringLiteral("Replaced by new connection"));
		QVERIFY(disconnected.count() || disconnected.wait(5000));
		QVERIFY(!first->isReconnectionPending());
		QVERIFY(!first->isConnected());
		QVERIFY(second->isConnected());
		logout(second.get());
	}

	void keepAliveTimeoutAndReconnect() {
		auto client = login(kOne, QStringLiteral("secret-one"), QStringLiteral("pinger"), [](XcConfiguration &config) {
			config.setKeepAliveInterval(2);
			config.setKeepAliveTimeout(1);
		});
		QVERIFY(client);
		client->setReconnectionDelays(10, 200, 100);
		XcLogger logger;
		logger.setLoggingType(XcLogger::SignalLogging);
		logger.setMessageTypes(XcLogger::SentMessage);
		client->setLogger(&logger);
		int pings = 0;
		connect(&logger, &XcLogger::message, [&](XcLogger::MessageType, const QString &text) {
			pings += text.contains(QStringLiteral("urn:xmpp:ping")) ? 1 : 0;
		});
		QSignalSpy errors(client.get(), &XcClient::error);
		QSignalSpy connected(client.get(), &XcClient::connected);
		// A live server answers the pings: two rounds pass without an error.
		QTRY_VERIFY_WITH_TIMEOUT(pings >= 2, 8000);
		QTRY_VERIFY_WITH_TIMEOUT(!client->stream()->socket()->bytesToWrite(), 2000);
		QCOMPARE(errors.count(), 0);
		// A frozen one does not: the client gives up and retries until it is back.
		_server.pause();
		QVERIFY(errors.wait(5000));
		QCOMPARE(errors.first().first().value<XcClient::Error>(), XcClient::KeepAliveError);
		_server.resume();
		QVERIFY(connected.wait(15000));
		QVERIFY(client->isConnected());
		logout(client.get());
	}
};

QTEST_GUILESS_MAIN(ProsodySessionTest)
#include "tst_xcprosody_session.moc"
