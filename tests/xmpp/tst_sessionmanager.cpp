// The session manager without a server: its identity helpers and states, the addresses of sent chat
// messages, the mapping of refused logins, the discovery reply and URL rules, the stored sync versions
// and the push sender checks.

#include "http/cloudfiletransmitter.h"
#include "core/constants.h"
#include "core/settings.h"
#include "modelfixture.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "xmppctrlmessages.h"
#include "xmppdeployment.h"
#include "xmppmessages.h"
#include "xmppmanager.h"
#include "handler/xmppinfosyncmanager.h"
#include "xmppconfigsync.h"
#include "xmppgroups.h"
#include "xmppmessagemanager.h"
#include "xmppserver.h"
#include "xmpphost.h"
#include "xmppusersettings.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;

namespace {

// Returns the root of a parsed XML text for the push tests to hand over as a stanza. The static
// list holds a copy of the document, which shares its data with the local one, so the tree that
// owns the returned element stays alive after this function returns.
QDomElement element(const QString &xml) {
	static QList<QDomDocument> keep;
	QDomDocument document;
	// The second argument turns on namespace processing. Without it an xmlns would be read as a
	// plain attribute, and the elements would report no namespace.
	document.setContent(xml, true);
	keep.append(document);
	return document.documentElement();
}

} // namespace

// The cases share process-wide state: the session manager, the server record, the deployment, the
// configured customer service name and the cloud back end. Qt Test runs the slots in the order
// they are declared, with a _data slot filling the rows of its namesake, so a value one case
// leaves behind is seen by the next. That is why many cases save a value first or set it back at
// the end.
class SessionManagerTest : public QObject {
	Q_OBJECT

private:
	std::unique_ptr<ModelFixture> _fixture;

private slots:
	// Runs once before the other slots. The fixture is checked first: a failed check here returns
	// at once, before the session manager is asked for, and Qt Test then runs none of the cases.
	void initTestCase() {
		_fixture = std::make_unique<ModelFixture>();
		QVERIFY(_fixture->isOpen());
		setServiceNamespacePrefix(QStringLiteral("http://pexi.example.com"));
		xmppManager();
	}

	// The number of parts between underscores decides the peer. Two parts give the second, and
	// three give the last two joined again, since a group's id holds an underscore itself:
	// "u1_u2_7" gives "u2_7". One part or four give an empty name. The word "customerservice" as
	// second part is replaced by the configured name when there is one.
	void peerOfSessionId_data() {
		QTest::addColumn<QString>("sessionId");
		QTest::addColumn<QString>("configured");
		QTest::addColumn<QString>("peer");
		QTest::newRow("user") << "alice_bob" << "" << "bob";
		QTest::newRow("customer service") << "alice_customerservice" << "u9000" << "u9000";
		QTest::newRow("customer service, nothing configured") << "alice_customerservice" << "" << "customerservice";
		QTest::newRow("group") << "u1_u2_7" << "" << "u2_7";
		QTest::newRow("one part") << "alice" << "" << "";
		QTest::newRow("four parts") << "a_b_c_d" << "" << "";
		QTest::newRow("empty parts count") << "alice_" << "" << "";
	}

	void peerOfSessionId() {
		QFETCH(QString, sessionId);
		QFETCH(QString, configured);
		QFETCH(QString, peer);
		setCustomerServerName(configured);
		QCOMPARE(peerNameFromSessionId(sessionId), peer);
		// An empty name means that nothing is configured, and customerServerName() then falls back
		// to the fixed word, so later cases start from that default.
		setCustomerServerName(QString());
	}

	// The configured name and the test for customer service are separate. Setting "u9000" changes
	// what customerServerName() returns, but isCustomerService() goes on recognising the fixed
	// word and not the configured one.
	void customerServiceIsTheFixedWord() {
		setCustomerServerName(QStringLiteral("u9000"));
		QCOMPARE(customerServerName(), QStringLiteral("u9000"));
		QVERIFY(!isCustomerService(QStringLiteral("u9000")));
		QVERIFY(isCustomerService(QStringLiteral("customerservice")));
		setCustomerServerName(QString());
		QCOMPARE(customerServerName(), QStringLiteral("customerservice"));
	}

	// The second store writes the same 4 and must still signal, which makes the count 2. An early
	// return for an unchanged value in the setter would break this.
	void everyStateStoreIsAnnounced() {
		QSignalSpy changed(xmppManager(), &XmppManager::pexiConnectStateChanged);
		xmppManager()->setPexiConnectState(4);
		xmppManager()->setPexiConnectState(4);
		QCOMPARE(changed.count(), 2);
		QCOMPARE(xmppManager()->pexiConnectState(), 4);
	}

	// The spy's count runs on through the case: 0 after clearing an empty list, 1 after a request
	// is added, 2 after that request is cleared. The first step needs a manager with no pending
	// request, so a case placed before this one must not leave any.
	void pendingRequestsClearedAnnounceOnlyWhenThereWereSome() {
		QSignalSpy inform(xmppManager(), &XmppManager::userAndGroupInform);
		xmppManager()->clearPendingRequests();
		QCOMPARE(inform.count(), 0);
		xmppManager()->groups().addPendingSubscription(QStringLiteral("u5"), QStringLiteral("hi"));
		QCOMPARE(inform.count(), 1);
		xmppManager()->clearPendingRequests();
		QCOMPARE(inform.count(), 2);
		QVERIFY(xmppManager()->pendingSubscriptions().isEmpty());
	}

	void outgoingAddresses_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<QString>("chatType");
		QTest::addColumn<QString>("configured");
		QTest::addColumn<QString>("to");
		QTest::newRow("one-to-one") << "u2" << "single" << "" << "u2@example.org";
		QTest::newRow("customer service") << "customerservice" << "single" << "" << "customerservice.example.org";
		// With "kefu" configured, that name is the one addressed as a service, with a dot before
		// the domain instead of an at sign. In the row above nothing is configured, so the fixed
		// word takes this form.
		QTest::newRow("configured customer service") << "kefu" << "single" << "kefu" << "kefu.example.org";
		QTest::newRow("group") << "u1_7" << "group" << "" << "u1_7@conference.example.org";
		QTest::newRow("channel") << "ch_news" << "channel" << "" << "ch_news@channel.example.org";
		QTest::newRow("bot") << "bot_weather" << "bot" << "" << "bot_weather@bot.example.org";
		QTest::newRow("unknown kind") << "u2" << "broadcast" << "" << "kept@example.org";
		QTest::newRow("no kind") << "u2" << "" << "" << "kept@example.org";
	}

	// A chat message's address follows its chat type; a kind of no known form keeps the address
	// its caller gave it. Every one is handed to the message manager, which keeps it to send.
	void outgoingAddresses() {
		QFETCH(QString, peer);
		QFETCH(QString, chatType);
		QFETCH(QString, configured);
		QFETCH(QString, to);
		// The expected addresses are built on example.org, so the shared record's domain is
		// swapped for the row and put back at the end.
		const auto domain = server()->xmppDomain;
		server()->xmppDomain = QStringLiteral("example.org");
		setCustomerServerName(configured);
		auto &messages = xmppManager()->messageRequestManager();
		// The manager is shared by the rows and a handed-over message stays pending, so the check
		// is for one more than before and not for a fixed count.
		const auto before = messages.pendingCount();
		// Not deleted here: the message manager keeps the message after the call, and its address
		// is read through this pointer while it is still pending.
		const auto chat = new ChatMessage();
		chat->setChatType(chatType);
		// A marker address. A known chat type overwrites it, so finding it again in the
		// "broadcast" row and the row without a type shows that the address was left alone.
		chat->setTo(QStringLiteral("kept@example.org"));
		xmppManager()->sendChatMessage(peer, chat, XmppResultHandlerPtr());
		QCOMPARE(chat->to(), to);
		QCOMPARE(messages.pendingCount(), before + 1);
		setCustomerServerName(QString());
		server()->xmppDomain = domain;
	}

	void refusedLogins_data() {
		QTest::addColumn<QString>("mechanism");
		QTest::addColumn<QString>("failure");
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("description");
		QTest::addColumn<bool>("reconnects");
		const auto pwd = QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD");
		const auto code = QStringLiteral("NOLT-DESKTOP");
		// The same failure word gives two texts: the sign-in mechanism decides whether the
		// password or the passcode is named as wrong. Both rows also switch reconnection off.
		QTest::newRow("bad password") << pwd << "failed-notauth" << 401 << "lng_bad_password" << false;
		QTest::newRow("bad code") << code << "failed-notauth" << 401 << "lng_bad_passcode" << false;
		QTest::newRow("sessions exceeded") << pwd << "failed-sessionsexceeded" << 998 << "lng_max_login_sessions" << true;
		QTest::newRow("app illegal") << pwd << "failed-app-illegal" << 999 << "lng_bad_app" << true;
		QTest::newRow("locked") << pwd << "failed-accountlocked" << 403 << "lng_user_locked" << true;
		// The keyword before the record decides the code, and the record gives just the
		// description. The result is 409, although an error code of 12 in a record that stands
		// alone gives 1001, as a row below shows.
		QTest::newRow("conflict with a record") << pwd
			<< "failed-conflict:errorinfo={\"errorcode\":12,\"description\":\"elsewhere\"}" << 409 << "elsewhere" << true;
		QTest::newRow("record 7") << pwd << "errorinfo={\"errorcode\":7,\"description\":\"too many\"}" << 998
			<< "too many" << false;
		QTest::newRow("record 12") << pwd << "errorinfo={\"errorcode\":12,\"description\":\"server\"}" << 1001
			<< "server" << false;
		QTest::newRow("record 5") << pwd << "errorinfo={\"errorcode\":5,\"description\":\"other\"}" << 401
			<< "other" << false;
		// A record further on in the text still supplies its description, but the code stays 0 and
		// reconnection stays on, unlike in the rows where the text begins with the record.
		QTest::newRow("record not first") << pwd << "reason errorinfo={\"description\":\"late\"}" << 0 << "late" << true;
		// Text that begins like a record but cannot be parsed counts as a refusal all the same:
		// code 401, no description, and reconnection off.
		QTest::newRow("record not JSON") << pwd << "errorinfo={nope}" << 401 << "" << false;
		QTest::newRow("unknown") << pwd << "something else" << 0 << "" << true;
	}

	// The failure text of a refused login becomes a code, a description and the reconnection switch.
	void refusedLogins() {
		QFETCH(QString, mechanism);
		QFETCH(QString, failure);
		QFETCH(int, code);
		QFETCH(QString, description);
		QFETCH(bool, reconnects);
		auto &config = xmppManager()->xmppClient().configuration();
		config.setSaslAuthMechanism(mechanism);
		// Switched on before each row because an earlier row may have switched it off. A false at
		// the end can then come just from this row's failure.
		config.setAutoReconnectionEnabled(true);
		QSignalSpy failed(xmppManager(), &XmppManager::loginFailed);
		xmppManager()->onSaslError(failure.toUtf8());
		QCOMPARE(failed.count(), 1);
		// The signal carries the enum, while the column holds a plain int so that rows can state
		// the number itself; hence the cast.
		QCOMPARE(int(failed.at(0).at(0).value<XmppAuthFailCode>()), code);
		QCOMPARE(failed.at(0).at(1).toString(), description);
		QCOMPARE(config.autoReconnectionEnabled(), reconnects);
	}

	// A socket error right after a refused login carries the refusal's description.
	void socketErrorCarriesTheRefusal() {
		auto &config = xmppManager()->xmppClient().configuration();
		config.setAutoReconnectionEnabled(true);
		xmppManager()->onSaslError("errorinfo={\"errorcode\":7,\"description\":\"kept\"}");
		// Created after the refusal, so the signal that the refusal itself sends is not counted
		// and both entries come from the socket errors.
		QSignalSpy failed(xmppManager(), &XmppManager::loginFailed);
		xmppManager()->onXmppError(XcClient::SocketError, QDomElement());
		xmppManager()->onXmppError(XcClient::SocketError, QDomElement());
		QCOMPARE(failed.count(), 2);
		QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("kept"));
		// The description is not used up by the first socket error; the second one reports it
		// again.
		QCOMPARE(failed.at(1).at(1).toString(), QStringLiteral("kept"));
		// Just the description is carried over. The code is the socket error's own 9999, not the
		// 998 that a record with error code 7 gives.
		QCOMPARE(int(failed.at(0).at(0).value<XmppAuthFailCode>()), 9999);
		QCOMPARE(xmppManager()->pexiConnectState(), int(PexiStateOffline));
	}

	// Values a reply leaves out show their defaults here: port 0, SMS off, registration on, no
	// openmcu. A row therefore proves something where it differs from these, or where a present
	// but unusable value falls back to them.
	void discoveryReplyValues_data() {
		QTest::addColumn<QByteArray>("json");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<int>("xmppPort");
		QTest::addColumn<bool>("sms");
		QTest::addColumn<bool>("registers");
		QTest::addColumn<bool>("openMcu");
		QTest::addColumn<QString>("pretoxa");
		QTest::newRow("plain") << QByteArray("{\"xmpp\":{\"ip\":\"10.0.0.1\",\"domain\":\"d\",\"port\":5222},\"functioninfo\":{\"smsmessage\":true}}") << true << 5222 << true << true << false << "";
		// A port counts just as a JSON number. The text "5222" leaves 0, and the reply is accepted
		// all the same.
		QTest::newRow("string port") << QByteArray("{\"xmpp\":{\"ip\":\"h\",\"port\":\"5222\"}}") << true << 0 << false
			<< true << false << "";
		// 70000 is above the highest port, 65535. It must become 0 and not wrap round to 70000 -
		// 65536 = 4464.
		QTest::newRow("port out of range") << QByteArray("{\"xmpp\":{\"ip\":\"h\",\"port\":70000}}") << true << 0 << false
			<< true << false << "";
		// A flag needs a JSON boolean: the number 1 does not turn SMS on. The false for
		// register_user is a real boolean, so it does override the default of true.
		QTest::newRow("flag as number") << QByteArray("{\"xmpp\":{\"ip\":\"h\"},\"functioninfo\":{\"smsmessage\":1,\"register_user\":false}}") << true << 0 << false << false << false << "";
		// The provider's name alone is not enough. It takes effect when videomcu is true as well,
		// as the next row shows.
		QTest::newRow("provider without videomcu") << QByteArray("{\"xmpp\":{\"ip\":\"h\"},\"functioninfo\":{\"videomcu\":false,\"videomcu_provider\":\"openmcu\"}}") << true << 0 << false << true << false << "";
		QTest::newRow("provider with videomcu") << QByteArray("{\"xmpp\":{\"ip\":\"h\"},\"functioninfo\":{\"videomcu\":true,\"videomcu_provider\":\"openmcu\"}}") << true << 0 << false << true << true << "";
		// The port goes between the host and the path, not at the end: "sso.example/api" with 8080
		// becomes "sso.example:8080/api".
		QTest::newRow("pretoxa port") << QByteArray("{\"xmpp\":{\"ip\":\"h\"},\"pretoxapingtai\":{\"host\":\"sso.example/api\",\"port\":8080}}") << true << 0 << false << true << false << "sso.example:8080/api";
		QTest::newRow("empty body") << QByteArray() << false << 0 << false << true << false << "";
		QTest::newRow("not JSON") << QByteArray("<html/>") << false << 0 << false << true << false << "";
		QTest::newRow("no xmpp host") << QByteArray("{\"serverinfo\":{\"id\":\"x\"}}") << false << 0 << false << true
			<< false << "";
	}

	void discoveryReplyValues() {
		QFETCH(QByteArray, json);
		QFETCH(bool, accepted);
		QFETCH(int, xmppPort);
		QFETCH(bool, sms);
		QFETCH(bool, registers);
		QFETCH(bool, openMcu);
		QFETCH(QString, pretoxa);
		// A fresh record for each row, so a field missing from one reply cannot show a value
		// parsed from another.
		Server record;
		record.reset();
		QCOMPARE(record.parseServerInfo(json), accepted);
		// A refused reply must leave no host behind. The other columns of such a row are fillers
		// and are not compared.
		if (!accepted) {
			QVERIFY(record.xmppHost.isEmpty());
			return;
		}
		QCOMPARE(int(record.xmppPort), xmppPort);
		QCOMPARE(record.functionInfo.smsMessage, sms);
		QCOMPARE(record.functionInfo.registerUser, registers);
		QCOMPARE(record.functionInfo.videoMcuOpenMcu, openMcu);
		QCOMPARE(record.pretoxaHost, pretoxa);
	}

	void discoveryUrls_data() {
		QTest::addColumn<QString>("tenant");
		QTest::addColumn<QString>("url");
		QTest::newRow("host without port") << "disc.example.com" << "https://disc.example.com:30149/app/get_server_https";
		QTest::newRow("host with port") << "127.0.0.1:4430" << "https://127.0.0.1:4430/app/get_server_https";
		QTest::newRow("tenant code") << "acme" << "https://acme.pexi.example.com:30149/app/get_server_https";
		QTest::newRow("fixed tenant host") << "fixed" << "https://discovery.fixed.example:30149/app/get_server_https";
		QTest::newRow("enterprise tenant") << "bigco" << "https://bigco.ent.pexi.example.com:30149/app/get_server_https";
		QTest::newRow("code with a slash") << "evil/x" << "";
		QTest::newRow("code with an at sign") << "a@b" << "";
		QTest::newRow("host with a path") << "h.example/app?x" << "";
		QTest::newRow("empty") << "" << "";
	}

	// A tenant code is checked before it becomes part of a host name.
	void discoveryUrls() {
		QFETCH(QString, tenant);
		QFETCH(QString, url);
		// Built from the defaults and not from the current deployment, so the rows do not depend
		// on what is set when they run. The two additions serve the "fixed" and "bigco" rows: one
		// maps a code to a whole host name, the other puts a code under the "ent" subdomain.
		auto values = defaultDeployment();
		values.tenantHosts.insert(QStringLiteral("fixed"), QStringLiteral("discovery.fixed.example"));
		values.enterpriseTenants.append(QStringLiteral("bigco"));
		const auto saved = deployment();
		setDeployment(values);
		QCOMPARE(Server::discoveryUrl(tenant), url);
		setDeployment(saved);
	}

	// A tenant code that cannot be a host name fails at once: the record tells its own listeners, and
	// the session repeats the process record's signals as its own, in the record's order.
	void discoveryOfAnInvalidTenant() {
		QStringList repeated;
		const auto manager = xmppManager();
		// Kept so that they can be cut at the end. Both the manager and this object outlive the
		// slot, while the lambdas write to a list local to it.
		QList<QMetaObject::Connection> connections {
			connect(manager, &XmppManager::departmentsReset, this, [&] { repeated << "reset"; }),
			connect(manager, &XmppManager::pexiConnectStateChanged, this,
				[&] { repeated << QString::number(manager->pexiConnectState()); }),
			connect(manager, &XmppManager::serverDiscoverSucceed, this, [&] { repeated << "succeeded"; }),
			connect(manager, &XmppManager::serverDiscoverFailed, this, [&] { repeated << "failed"; }),
		};

		QStringList told;
		// Declared after the list its lambdas write to, so it is destroyed first and takes its
		// connections with it.
		Server record;
		connect(&record, &Server::discoveryStarted, this, [&] { told << "started"; });
		connect(&record, &Server::connectStateChanged, this, [&](int state) { told << QString::number(state); });
		connect(&record, &Server::discoveryDone, this, [&] { told << "done"; });
		connect(&record, &Server::discoveryFailed, this, [&] { told << "failed"; });
		record.discoverServer(QStringLiteral("a@b"));
		// Compared straight after the call, with no event loop in between, so the failure must be
		// signalled before discoverServer() returns. The order is fixed: start, state 3, state 4,
		// failure, and no "done".
		QCOMPARE(told, QStringList({ "started", "3", "4", "failed" }));
		QCOMPARE(record.lastDiscoveryFailure(), Server::DiscoveryFailure::Invalid);
		// A record of its own reaches no session.
		QVERIFY(repeated.isEmpty());

		server()->discoverServer(QStringLiteral("evil/x"));
		// The same sequence as from the separate record, with the manager's departmentsReset in
		// the place of the start. The numbers are read back from the manager inside the handler,
		// so the new state must be stored before it is announced.
		QCOMPARE(repeated, QStringList({ "reset", "3", "4", "failed" }));
		for (const auto &connection : connections) {
			disconnect(connection);
		}
	}

	// False is reserved for four groups of at most three digits, each up to 255. Everything else
	// counts as a name, even an empty text or "1.2.3.4.", so a true here does not mean that the
	// host is well formed.
	void hostNames_data() {
		QTest::addColumn<QString>("host");
		QTest::addColumn<bool>("isName");
		QTest::newRow("address") << "192.168.0.1" << false;
		QTest::newRow("zeros") << "0.0.0.0" << false;
		QTest::newRow("five groups") << "1.2.3.4.5" << true;
		QTest::newRow("trailing dot") << "1.2.3.4." << true;
		QTest::newRow("group above 255") << "1.2.3.256" << true;
		QTest::newRow("four digits") << "1.2.3.0255" << true;
		QTest::newRow("three groups") << "1.2.3" << true;
		QTest::newRow("empty") << "" << true;
		QTest::newRow("name") << "chat.example.com" << true;
	}

	void hostNames() {
		QFETCH(QString, host);
		QFETCH(bool, isName);
		QCOMPARE(Server::isHostName(host), isName);
	}

	// Outside sign-on platforms go over verified HTTPS unless the deployment lets one use plain HTTP.
	void signOnOverHttpsUnlessAllowed() {
		const auto saved = deployment();
		setDeployment(defaultDeployment());
		QCOMPARE(signOnScheme(QStringLiteral("ketrova")), QStringLiteral("https"));
		QCOMPARE(signOnScheme(QStringLiteral("pretoxapingtai")), QStringLiteral("https"));
		// Applied on top of the deployment in force: naming one platform moves that one to plain
		// HTTP and leaves the other on HTTPS.
		applyDeploymentConfig(QJsonObject{ { QStringLiteral("plainHttpSignOn"), QJsonArray{ QStringLiteral("ketrova") } } });
		QCOMPARE(signOnScheme(QStringLiteral("ketrova")), QStringLiteral("http"));
		QCOMPARE(signOnScheme(QStringLiteral("pretoxapingtai")), QStringLiteral("https"));
		setDeployment(saved);
	}

	// The storage back end is the one the reply's "cloudfs" object names; an unknown word leaves none.
	void cloudBackEndFromDiscovery() {
		Server record;
		QVERIFY(record.parseServerInfo("{\"xmpp\":{\"ip\":\"h\"},\"cloudfs\":{\"cloudfstype\":\"seaweedfs\","
			"\"upload_url\":\"https://up\"}}"));
		QVERIFY(cloudFile::cloudTransmitterFactory());
		QCOMPARE(cloudFile::cloudTransmitterFactory()->vendor(), QStringLiteral("seaweedfs"));
		// The order matters. The factory is shared by the process and was set by the reply before,
		// so finding none now shows that an unknown type clears it and does not merely fail to set
		// one. The reply as a whole is still accepted.
		QVERIFY(record.parseServerInfo("{\"xmpp\":{\"ip\":\"h\"},\"cloudfs\":{\"cloudfstype\":\"other\"}}"));
		QVERIFY(!cloudFile::cloudTransmitterFactory());
	}

	// The stored version record: 56 bytes big-endian with the format marker; the assistant and
	// the tenant parameters come whole once per run; another marker drops what was stored.
	void syncVersionsStorage() {
		const auto jid = QStringLiteral("u1@example.org");
		// Drops the record held in memory, so the next syncVersions() reads the storage again. The
		// case uses this each time it needs to see what was really stored.
		forgetSyncVersionsOf(jid);
		auto record = syncVersions(jid);
		QVERIFY(isSyncVersionsOutdated(jid));
		for (int i = 0; i != 7; ++i) {
			// Both halves of the number are filled, and differently for each slot: slot 0 holds
			// 0x0000000100000001 and slot 3 holds 4 in each half. A lost upper half, a wrong byte
			// order or swapped slots would show in the checks below.
			record->slot(i) = quint64(i + 1) << 32 | quint64(i + 1);
		}
		saveSyncVersions(jid);
		const auto bytes = Local::DB::getInfoValue(syncVersionKey(jid)).toByteArray();
		// Seven slots of eight bytes each, with nothing before or between them; the format marker
		// is stored under a key of its own.
		QCOMPARE(bytes.size(), 56);
		QCOMPARE(bytes.left(8), QByteArray::fromHex("0000000100000001"));
		QCOMPARE(Local::DB::getInfoValue(syncDbVersionKey(jid)).toInt(), kSyncDbVersion);

		forgetSyncVersionsOf(jid);
		record = syncVersions(jid);
		QVERIFY(!isSyncVersionsOutdated(jid));
		QCOMPARE(record->publicVersion, (quint64(1) << 32) | 1);
		QCOMPARE(record->friendsVersion, (quint64(4) << 32) | 4);
		QCOMPARE(record->gandorVersion, quint64(0));
		QCOMPARE(record->globalParamsVersion, quint64(0));

		// A marker other than the current one has to be in place before the record is forgotten
		// and loaded again, since the load is what compares it. That load returns zeros, reports
		// the versions as outdated and removes the stored bytes.
		Local::DB::putInfoValue(syncDbVersionKey(jid), 20217);
		forgetSyncVersionsOf(jid);
		record = syncVersions(jid);
		QVERIFY(isSyncVersionsOutdated(jid));
		QCOMPARE(record->friendsVersion, quint64(0));
		QVERIFY(Local::DB::getInfoValue(syncVersionKey(jid)).isNull());
		forgetSyncVersionsOf(jid);
	}

	// Pushes count only from the server or the account itself; room pushes only from rooms.
	void pushSendersAreChecked_data() {
		QTest::addColumn<QString>("from");
		QTest::addColumn<bool>("applied");
		QTest::newRow("server") << "example.org" << true;
		QTest::newRow("own address") << "u1@example.org/desktop" << true;
		QTest::newRow("a contact") << "u2@example.org/phone" << false;
		QTest::newRow("another server") << "evil.example" << false;
	}

	void pushSendersAreChecked() {
		QFETCH(QString, from);
		QFETCH(bool, applied);
		// The object that the push handler changes, so the effect of the push can be read through
		// this pointer.
		auto settings = userSettings(selfJid(), false);
		// The push turns receipts off, so they must be on beforehand for a change to show. An
		// applied push leaves false, an ignored one leaves true.
		settings->sendRecvReadReceipts = true;
		// Private settings of the signed-in user: u1, receipts off.
		const auto push = QStringLiteral("<presence xmlns='jabber:client' from='%1'><properties><property>"
			"<name>presence.privateprop.update.info</name><value>%2</value></property></properties></presence>")
			.arg(from, QStringLiteral("CgJ1MRAAIAA="));
		xmppManager()->pushManager().handleStanza(element(push));
		QCOMPARE(settings->sendRecvReadReceipts, !applied);
		settings->sendRecvReadReceipts = true;
	}

	// A room push from anywhere but the room service changes nothing.
	void roomPushFromAContactIsIgnored() {
		const auto push = QStringLiteral("<message xmlns='jabber:client' from='u2@example.org/x' id='p1'>"
			"<x xmlns='http://jabber.org/protocol/muc#user'><item jid='' role='none'><reason>{\"reason\":\"destory\"}"
			"</reason></item></x></message>");
		// False means that the handler did not take the stanza. The body has the form of a room
		// push, but the sender's domain is the plain server and not its conference service.
		QVERIFY(!xmppManager()->pushManager().handleStanza(element(push)));
	}
};

// Runs the slots on a core application without a GUI, so no display is needed. The include after
// it brings in the meta-object code, which a Q_OBJECT class defined in a source file needs.
QTEST_GUILESS_MAIN(SessionManagerTest)
#include "tst_sessionmanager.moc"
