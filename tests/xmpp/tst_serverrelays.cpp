// The test chat server as a peer of four signed-in accounts: one stanza in, and what each account
// receives. Alice (u1001), Bob and Carol are friends and share the group u1001_1; Dave (u1004) is
// nobody's friend and in no group, so he must hear of none of it. The rows run in order on one
// server: the read receipts read the group message of the row before them.

#include "chatserver.h"
#include "pexichat.pb.h"
#include "protobuf/payloadcodec.h"
#include "testsupport.h"
#include "xmppcore/XcClient.h"
#include "xmppcore/XcClientExtension.h"
#include "xmppcore/XcConfiguration.h"
#include "xmppcore/XcOutgoingClient.h"

#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTextStream>
#include <QtTest>

#include <map>
#include <memory>

namespace {

const QStringList kUsers{ QStringLiteral("u1001"), QStringLiteral("u1002"), QStringLiteral("u1003"), QStringLiteral("u1004") };
const auto kGroup = QStringLiteral("u1001_1");
const auto kDomain = QStringLiteral("pexi.test");
const auto kProps = QStringLiteral("http://pexi.example.com/xmlns/xmpp/properties");
const auto kService = QStringLiteral("http://pexi.example.com/protocol/xmpp/iq/");

// Every message and presence an account's stream brings, as text.
class Recorder : public XcClientExtension {
public:
	bool handleStanza(const QDomElement &element) override {
		const auto tag = element.tagName();
		QString text;
		QTextStream stream(&text);
		element.save(stream, -1);
		stream.flush();
		if (tag == QLatin1String("message") || tag == QLatin1String("presence")) {
			received.append(text);
			all.append(text);
		} else if (tag == QLatin1String("iq")) {
			iqs.append(text);
		}
		return false;
	}
	QStringList received;
	QStringList all; // never cleared
	QStringList iqs;
};

struct Account {
	std::unique_ptr<XcClient> client;
	Recorder *recorder = nullptr;
};

QString props(const QList<QPair<QString, QString>> &pairs) {
	QString result = QStringLiteral("<properties xmlns='%1'>").arg(kProps);
	for (const auto &[name, value] : pairs) {
		result += QStringLiteral("<property><name>%1</name><value type='string'>%2</value></property>")
			.arg(name, value.toHtmlEscaped());
	}
	return result + QStringLiteral("</properties>");
}

// A text as a client sends it.
QString chat(const QString &to, const QString &chatType, const QString &id, const QString &body) {
	return QStringLiteral("<message to='%1' id='%2' type='%3'><body>%4</body>%5</message>")
		.arg(to, id, chatType == QLatin1String("group") ? QStringLiteral("groupchat") : QStringLiteral("chat"), body,
			props({ { "message.prop.type", "message.prop.type.chat" }, { "message.prop.chattype", chatType },
				{ "message.prop.id", id }, { "message.prop.security", "plain" }, { "message.prop.destroy", "never_burn" },
				{ "message.prop.with", to }, { "message.prop.im.msgtype", "text" } }));
}

// A receipt as a client sends it.
QString receipt(const QString &kind, const QString &to, const QString &body) {
	const auto id = QStringLiteral("r-") + kind;
	return QStringLiteral("<message to='%1' id='%2' type='chat'><body>%3</body>%4</message>")
		.arg(to, id, body.toHtmlEscaped(), props({ { "message.prop.type", "message.prop.type.ctrl" },
			{ "message.prop.ctrl.msgtype", kind }, { "message.prop.id", id } }));
}

QString iq(const QString &element, const QString &path, const google::protobuf::MessageLite &request) {
	return QStringLiteral("<iq type='set' id='%1' to='%2'><%3 xmlns='%4%5'><req>%6</req></%3></iq>")
		.arg(QStringLiteral("q-") + element, kDomain, element, kService, path,
			QString::fromLatin1(protobuf::serializeToBase64(request)));
}

QString profileChange() {
	protobuf::UserPublicSetRequest request;
	request.set_pexiid("alice-seven");
	return iq(QStringLiteral("userpublicinfo"), QStringLiteral("userpublicinfo"), request);
}

QString groupRename() {
	protobuf::MucRoomSetPropertiesRequest request;
	request.set_mucroommname(kGroup.toStdString());
	request.set_subject("Renamed group");
	return iq(QStringLiteral("mucroom"), QStringLiteral("mucroom#updatenew"), request);
}

QString voteCreation() {
	protobuf::MucVoteCreateRequest request;
	request.set_mucroomname(kGroup.toStdString());
	request.set_subject("Lunch?");
	request.add_option_list("Noodles");
	request.add_option_list("Rice");
	request.set_max_user_option_count(1);
	request.set_visible_personnel(protobuf::ALL);
	return iq(QStringLiteral("mucvote"), QStringLiteral("mucvote#create"), request);
}

QString groupRead(const QString &kind) {
	return receipt(kind, QStringLiteral("mucmessagestatus.") + kDomain,
		QStringLiteral("{\"mucroom\":\"%1\",\"messageidlist\":[\"relay-group\"]}").arg(kGroup));
}

void AppTestWait(const std::function<bool()> &done) {
	QElapsedTimer waited;
	waited.start();
	while (!done() && waited.elapsed() < ChatTest::kWait) {
		QTest::qWait(20);
	}
}

// What one account must receive: one stanza per entry, each holding every text of its entry.
using Expected = std::map<QString, QList<QStringList>>;

} // namespace

Q_DECLARE_METATYPE(Expected)

class ServerRelaysTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	ChatTest::ChatServer _server;
	std::map<QString, Account> _accounts;

	bool signIn(const QString &user) {
		const auto description = _server.description();
		QFile deployment(_dir.filePath("server/deployment.json"));
		if (!deployment.open(QIODevice::ReadOnly)) {
			return false;
		}
		const auto values = QJsonDocument::fromJson(deployment.readAll()).object();
		XcConfiguration config;
		config.setHost(QStringLiteral("127.0.0.1"));
		config.setPort(quint16(description.value("xmpp_port").toInt()));
		config.setDomain(kDomain);
		config.setUser(user);
		config.setPassword(QStringLiteral("pass-") + user);
		config.setResource(QStringLiteral("desktop"));
		config.setStreamSecurityMode(XcConfiguration::TLSRequired);
		config.setSaslAuthMechanism(QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD"));
		config.setSignatureKey(values.value("saslSignatureKey").toString());
		config.setCaCertificates(QSslCertificate::fromPath(description.value("ca").toString()));
		config.setAppPlatform(QStringLiteral("desktop.lnx"));
		config.setAppVersion(QStringLiteral("1.0.0"));
		config.setSendRosterRequest(false);
		config.setAutoReconnectionEnabled(false);
		auto &account = _accounts[user];
		account.client = std::make_unique<XcClient>();
		account.recorder = new Recorder();
		account.client->addExtension(account.recorder);
		QSignalSpy connected(account.client.get(), &XcClient::connected);
		account.client->connectToServer(config);
		return connected.wait(ChatTest::kWait);
	}

	QStringList online() {
		QStringList users;
		for (const auto &value : _server.state().value("online").toArray()) {
			users.append(value.toString());
		}
		return users;
	}

private slots:
	void initTestCase() {
		QJsonArray accounts;
		for (const auto &user : kUsers) {
			accounts.append(QJsonObject{ { "user", user }, { "password", "pass-" + user },
				{ "phone", "1380000" + user.mid(1) }, { "code", "24680" }, { "nickname", "N" + user } });
		}
		const auto config = _dir.filePath("config.json");
		QFile file(config);
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(QJsonDocument(QJsonObject{ { "accounts", accounts },
			{ "friends", QJsonArray{ QJsonArray{ "u1001", "u1002" }, QJsonArray{ "u1001", "u1003" }, QJsonArray{ "u1002", "u1003" } } } })
			.toJson());
		file.close();
		QVERIFY(_server.start(_dir.path(), ChatTest::ChatServer::Deployment::Loaded, config));
		for (const auto &user : kUsers) {
			QVERIFY2(signIn(user), qPrintable(user));
		}
		QTRY_COMPARE_WITH_TIMEOUT(online(), kUsers, ChatTest::kWait);
	}

	void relays_data() {
		QTest::addColumn<QString>("sender");
		QTest::addColumn<QString>("stanza");
		QTest::addColumn<Expected>("expected");
		const auto copy = [](const QString &id) { return QStringList{ "id=\"" + id + "\"", "message.prop.seqNo" }; };
		const auto ack = [](const QString &id) { return QStringList{ "from=\"serverreceipts.pexi.test\"", "id=\"" + id + "\"" }; };
		QTest::newRow("text to a friend") << "u1001" << chat("u1002@pexi.test", "single", "relay-single", "hi Bob")
			<< Expected{ { "u1001", { copy("relay-single") } }, { "u1002", { { "hi Bob", "message.prop.seqNo" } } } };
		QTest::newRow("text to a channel") << "u1001" << chat("ch_news@channel.pexi.test", "channel", "relay-channel", "hello News")
			<< Expected{ { "u1001", { copy("relay-channel") } } };
		QTest::newRow("bot command") << "u1001" << chat("bot_help@bot.pexi.test", "bot", "relay-bot", "/start")
			<< Expected{ { "u1001", { copy("relay-bot"),
				{ "from=\"bot_help@bot.pexi.test\"", "Hello, I am Helper", "type=\"string\">bot</value>",
					"message.prop.seqNo" } } } };
		QTest::newRow("text to a channel nobody runs") << "u1001" << chat("ch_none@channel.pexi.test", "channel", "relay-lost", "anyone?")
			<< Expected{};
		const auto groupCopy = QStringList{ "from=\"u1001_1@conference.pexi.test/u1001\"", "hi all", "message.prop.seqNo" };
		QTest::newRow("group text") << "u1001" << chat("u1001_1@conference.pexi.test", "group", "relay-group", "hi all")
			<< Expected{ { "u1001", { groupCopy } }, { "u1002", { groupCopy } }, { "u1003", { groupCopy } } };
		const auto status = [](const QString &kind) {
			return QStringList{ "from=\"mucmessagestatus.pexi.test\"", "type=\"string\">" + kind + "</value>",
				"{\"mucroom\":\"u1001_1\",\"messageid\":\"relay-group\"}" };
		};
		QTest::newRow("group read by one member") << "u1002" << groupRead("muc_read_receipts")
			<< Expected{ { "u1002", { ack("r-muc_read_receipts") } }, { "u1001", { status("muc_someone_read_receipts") } } };
		QTest::newRow("the same read again") << "u1002" << groupRead("muc_read_receipts")
			<< Expected{ { "u1002", { ack("r-muc_read_receipts") } } };
		QTest::newRow("group read by every member") << "u1003" << groupRead("muc_read_receipts")
			<< Expected{ { "u1003", { ack("r-muc_read_receipts") } }, { "u1001", { status("muc_all_read_receipts") } } };
		QTest::newRow("the sender's own read") << "u1001" << groupRead("muc_read_receipts")
			<< Expected{ { "u1001", { ack("r-muc_read_receipts") } } };
		QTest::newRow("read receipt of one message") << "u1002" << receipt("read_receipts", "u1001@pexi.test", "relay-single")
			<< Expected{ { "u1002", { ack("r-read_receipts") } }, { "u1001", { { "from=\"u1002@pexi.test/desktop\"", "read_receipts", "relay-single" } } } };
		const auto profile = QStringList{ "from=\"u1001@pexi.test/desktop\"", "presence.prop.update.info" };
		QTest::newRow("profile change") << "u1001" << profileChange()
			<< Expected{ { "u1001", { profile } }, { "u1002", { profile } }, { "u1003", { profile } } };
		const auto renamed = QStringList{ "from=\"u1001_1@conference.pexi.test/u1001\"", "http://jabber.org/protocol/muc#roomupdate",
			"roominfo" };
		QTest::newRow("group rename") << "u1001" << groupRename()
			<< Expected{ { "u1001", { renamed } }, { "u1002", { renamed } }, { "u1003", { renamed } } };
		const auto card = QStringList{ "from=\"u1001_1@conference.pexi.test/u1001\"", "type=\"string\">muc_vote</value>",
			"message.prop.seqNo" };
		QTest::newRow("vote created") << "u1001" << voteCreation()
			<< Expected{ { "u1001", { card } }, { "u1002", { card } }, { "u1003", { card } } };
	}

	void relays() {
		QFETCH(QString, sender);
		QFETCH(QString, stanza);
		QFETCH(Expected, expected);
		for (auto &[user, account] : _accounts) {
			account.recorder->received.clear();
		}
		QVERIFY(_accounts[sender].client->stream()->sendData(stanza.toUtf8()));
		const auto matches = [](const QString &text, const QStringList &parts) {
			for (const auto &part : parts) {
				if (!text.contains(part)) {
					return false;
				}
			}
			return true;
		};
		// Each account gets what it must, one stanza for each entry, and nothing else.
		const auto complete = [&] {
			for (const auto &user : kUsers) {
				const auto it = expected.find(user);
				if (_accounts[user].recorder->received.size() < (it == expected.end() ? 0 : it->second.size())) {
					return false;
				}
			}
			return true;
		};
		QTRY_VERIFY_WITH_TIMEOUT(complete(), ChatTest::kWait);
		QTest::qWait(400);
		for (const auto &user : kUsers) {
			auto received = _accounts[user].recorder->received;
			const auto wanted = expected.count(user) ? expected.at(user) : QList<QStringList>();
			for (const auto &parts : wanted) {
				const auto found = std::find_if(received.begin(), received.end(), [&](const QString &text) { return matches(text, parts); });
				QVERIFY2(found != received.end(), qPrintable(user + " lacks " + parts.join(" & ") + " in " + received.join("\n")));
				received.erase(found);
			}
			QVERIFY2(received.isEmpty(), qPrintable(user + " also got " + received.join("\n")));
		}
	}

	// After the rows: the group message status query lists who read the message, the status pull
	// has it read by all, the group sync brings the new name, and the vote card names the vote.
	void whatTheServerKeeps() {
		auto &alice = _accounts["u1001"];
		const auto answer = [&](const QString &element, const QString &path, const QString &payload) {
			const auto id = QStringLiteral("keep-") + element;
			alice.recorder->iqs.clear();
			alice.client->stream()->sendData(QStringLiteral("<iq type='get' id='%1' to='pexi.test'><%2 xmlns='%3%4'><req>%5</req></%2></iq>")
				.arg(id, element, kService, path, payload).toUtf8());
			QString result;
			AppTestWait([&] {
				for (const auto &text : alice.recorder->iqs) {
					QDomDocument document;
					document.setContent(text);
					const auto root = document.documentElement();
					if (root.attribute("id") == id) {
						result = root.firstChildElement().firstChildElement("result").text();
						return true;
					}
				}
				return false;
			});
			return result;
		};
		const auto status = QJsonDocument::fromJson(answer("mucmessagestatus", "mucmessagestatus",
			QStringLiteral("{\"mucroom\":\"u1001_1\",\"messageid\":\"relay-group\",\"messagetype\":\"read\"}")).toUtf8()).object();
		QCOMPARE(status.value("mucmemstatus").toArray(), (QJsonArray{ QJsonObject{ { "username", "u1002" }, { "status", "read" } },
			QJsonObject{ { "username", "u1003" }, { "status", "read" } } }));

		protobuf::ChatSessionMessageStatusGetRequest pull;
		pull.set_sessionid("u1001_u1001_1");
		pull.set_firstmessageseqno(1);
		pull.set_lastmessageseqno(100);
		const auto statuses = protobuf::partialFrom<protobuf::ChatSessionMessageStatusGetResponse>(
			answer("sessionmessagestatus", "sessionmessagestatus", QString::fromLatin1(protobuf::serializeToBase64(pull))).toLatin1());
		auto allRead = false;
		for (const auto &entry : statuses.msgs()) {
			allRead = allRead || (entry.id() == "relay-group" && entry.status() == protobuf::AllReaded);
		}
		QVERIFY(allRead);

		protobuf::AllSyncRequest sync;
		sync.mutable_mucrooms_sync_request()->set_versioncode(0);
		const auto rooms = protobuf::partialFrom<protobuf::AllSyncResponse>(
			answer("allinfosync", "allinfosync", QString::fromLatin1(protobuf::serializeToBase64(sync))).toLatin1());
		QCOMPARE(rooms.mucroomsyncresponse().addmucrooms_size(), 1);
		QCOMPARE(rooms.mucroomsyncresponse().addmucrooms(0).subject(), std::string("Renamed group"));

		// An account with a key passcode has its software key bound, so that its security switch
		// asks for the passcode; one without has none.
		_server.control({ { "action", "account" }, { "user", "u1001" }, { "passcode", "135790" } });
		protobuf::AllSyncRequest own;
		own.mutable_my_public_sync()->set_versioncode(0);
		const auto self = protobuf::partialFrom<protobuf::AllSyncResponse>(
			answer("allinfosync", "allinfosync", QString::fromLatin1(protobuf::serializeToBase64(own))).toLatin1());
		QVERIFY(self.userpublicsyncresponse().passcode());
		QVERIFY2(QByteArray::fromStdString(self.userpublicsyncresponse().binding_id()).startsWith("pexi.sw_"),
			self.userpublicsyncresponse().binding_id().c_str());
		protobuf::AllSyncRequest friends;
		friends.mutable_friends_sync_request()->set_versioncode(0);
		const auto others = protobuf::partialFrom<protobuf::AllSyncResponse>(
			answer("allinfosync", "allinfosync", QString::fromLatin1(protobuf::serializeToBase64(friends))).toLatin1());
		QVERIFY(others.friendssyncresponse().addfriends_size() > 0);
		for (const auto &entry : others.friendssyncresponse().addfriends()) {
			QVERIFY(!entry.has_binding_id());
		}

		const auto cards = alice.recorder->all.filter("muc_vote");
		QCOMPARE(cards.size(), 1);
		QDomDocument document;
		QVERIFY(document.setContent(cards.front()));
		const auto card = protobuf::partialFrom<protobuf::MucVoteMessageInfo>(
			document.documentElement().firstChildElement("body").text().toLatin1());
		QCOMPARE(card.subject(), std::string("Lunch?"));
		QCOMPARE(card.option_list_size(), 2);
		QVERIFY(card.muc_vote_id() > 0);
	}
};

QTEST_GUILESS_MAIN(ServerRelaysTest)
#include "tst_serverrelays.moc"
