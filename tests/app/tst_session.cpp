// The whole client against the project's test chat server: it finds the server through the
// server-host file beside the program, signs in by itself with the remembered login kept in the
// account records (whose key lives in a real Secret Service on a private bus), goes online and
// then answers on its entry service with what the server gave it.
#include "apptestsupport.h"

#include "app/platform/singleinstance.h"

#include "core/constants.h"
#include "core/settings.h"
#include "clientsession.h"
#include "desktopservices.h"
#include "xmpp/xmppaccounts.h"

#include <QtTest>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <csignal>
#include <unistd.h>

class SessionTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _keyring;
	ClientSession::ChatServer _server;
	TestSupport::ServerProcess _client;
	QString _busAddress;
	QString _home;
	QString _program;

	QProcessEnvironment clientEnvironment() const {
		auto env = AppTest::clientEnvironment(_home, _busAddress);
		env.insert("XDG_RUNTIME_DIR", _dir.filePath("run"));
		return env;
	}

private slots:
	void initTestCase() {
		_busAddress = AppTest::startPrivateBus(_bus);
		QVERIFY(!_busAddress.isEmpty());
		QVERIFY(QDir().mkpath(_dir.filePath("run")));
		QFile::setPermissions(_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

		QVERIFY(DesktopTest::startKeyring(_keyring, _dir.filePath("keyring"), _busAddress));
		// Written before this process first talks to the session bus.
		qputenv("DBUS_SESSION_BUS_ADDRESS", _busAddress.toUtf8());

		QVERIFY(_server.start(_dir.filePath("server"),
			{ "--mcu", QString("127.0.0.1:%1").arg(TestSupport::freeLoopbackPort()) }));
		// The program in a folder of its own, with the server-host file and the deployment beside it.
		_program = _server.programFolder(_dir.filePath("program"));
		QVERIFY(!_program.isEmpty());

		// The remembered login of the last user, as an earlier sign-in on the login screen left it.
		_home = _dir.filePath("home");
		const auto working = AppTest::workingFolder(_home);
		QVERIFY(QDir().mkpath(working));
		QFile::setPermissions(working, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		{
			XmppStorage::AccountManager accounts(working);
			QVERIFY(accounts.keepsPasswords());
			accounts.touchManualLogin("u1001");
			accounts.setLoginType("u1001", kSaslMechanismSignaturePwd);
			accounts.setPassword("u1001", "alice-pass");
			accounts.setPasswordSavedDuration("u1001", XmppStorage::AccountManager::kOneWeek);
			accounts.setLastUsername("u1001");
			// Not within the very millisecond of the login by hand.
			QTRY_VERIFY(accounts.canAutoLogin("u1001"));
		}
	}

	void cleanupTestCase() {
		if (_client.isRunning()) {
			::kill(pid_t(_client.pid()), SIGTERM);
			AppTest::waitFor([&] { return !_client.isRunning(); }, 15000);
		}
	}

	// The client signs in by itself and reaches the online state; the away timer starts then.
	void signsInByItself() {
		_client.setEnvironment(clientEnvironment());
		QVERIFY2(_client.start(_program + "pexichat", { "-testmode" }, 90000, 0,
			QRegularExpression("pexi connected, start away timer by updateStatus")),
			_client.output().right(6000).constData());
		const auto output = QString::fromUtf8(_client.output());
		// The deployment beside the program is read before the settings and the application object.
		const auto deploymentRead = output.indexOf("Application Info: deployment configuration read from " + _program);
		QVERIFY(deploymentRead >= 0);
		QVERIFY(deploymentRead < output.indexOf("Application Info: App started"));
		for (const auto expected : {
				"discovery local host exist",
				"Application auto login.",
				"init data done.",
				"ready to login type:NOLT-DESKTOP-SIGNATURE-PWD, username :u1001, has password:1" }) {
			QVERIFY2(output.contains(expected), expected);
		}
		QVERIFY(!output.contains("alice-pass"));
		// After the first sign-in the client tells the server it is active.
		QVERIFY(AppTest::waitFor([&] { return _client.output().contains("send back temporary succeed"); }, 20000));
	}

	// After discovery and again after the sign-in the client asks the application server for updates.
	void asksForUpdates() {
		QJsonArray checks;
		QVERIFY(AppTest::waitFor([&] {
			checks = QJsonArray();
			for (const auto &entry : _server.state().value("http").toArray()) {
				if (entry.toObject().value("path").toString() == "/app/firmware/upgrade") {
					checks.append(entry);
				}
			}
			return checks.size() >= 2;
		}, 20000));
		const auto query = checks.first().toObject().value("query").toObject();
		QCOMPARE(query.value("device_type").toString(), QStringLiteral("Desktop"));
		QCOMPARE(query.value("module").toString(), QStringLiteral("linux"));
		QCOMPARE(query.value("current_version").toString(), QStringLiteral("2.2.18"));
		// The token the sign-in gave goes with the check made after it.
		QVERIFY(!checks.last().toObject().value("token").toString().isEmpty());
	}

	// The entry service answers with the signed-in user and the contacts the server sent.
	void entryServiceKnowsTheSession() {
		auto bus = QDBusConnection::connectToBus(_busAddress, "entry");
		QDBusInterface entry("xol.pexi.chat", "/xol/pexi/chat", "xol.pexi.chat.entry", bus);
		QVERIFY(entry.isValid());
		QCOMPARE(QDBusReply<QString>(entry.call("getClientStatus")).value(), QStringLiteral("Alice"));
		const auto contacts = QJsonDocument::fromJson(QDBusReply<QString>(entry.call("getOnlineContacts")).value().toUtf8()).array();
		QVERIFY2(contacts.contains(QJsonObject{ { "username", "u1002" }, { "nickname", "Bob" } }),
			QJsonDocument(contacts).toJson().constData());
		const auto contact = QJsonDocument::fromJson(
			QDBusReply<QString>(entry.call("isContactAndOnline", QStringLiteral("1002"))).value().toUtf8()).object();
		QCOMPARE(contact.value("iscontact").toBool(), true);
		const auto own = QJsonDocument::fromJson(
			QDBusReply<QString>(entry.call("isContactAndOnline", QStringLiteral("1001"))).value().toUtf8()).object();
		QCOMPARE(own.value("iscontact").toBool(), false);
		QCOMPARE(own.value("isonline").toBool(), true);
		QDBusConnection::disconnectFromBus("entry");
	}

	// The server's configuration names the "openmcu" provider: once the peer lists are in, the client
	// starts its SIP user agent, the stack's files in the working folder's cache.
	void startsSipCalls() {
		QVERIFY2(AppTest::waitFor([&] { return _client.output().contains("*** SIP UA STARTED ***"); }, 20000),
			_client.output().right(3000).constData());
		QVERIFY(QFileInfo(QDir(AppTest::workingFolder(_home)).filePath("cache/sip")).isDir());
	}

	// A friend request or a group join handed over by another program waits for the user; a
	// contact's chat just opens.
	void outsideRequestsWaitForTheUser() {
		const auto sentRequests = [&] {
			auto result = 0;
			for (const auto &entry : _server.state().value("requests").toArray()) {
				const auto path = entry.toObject().value("path").toString();
				result += (path.endsWith("/iq/addfriend") || path.endsWith("/iq/mucroom#sub")) ? 1 : 0;
			}
			return result;
		};
		const auto before = sentRequests();
		QLocalSocket socket;
		socket.connectToServer(SingleInstance::serverName(AppTest::workingFolder(_home), _dir.filePath("run")));
		QVERIFY(socket.waitForConnected(5000));
		socket.write("ToPhone:1009;ToGroup:g-elsewhere;ToPhone:1002;CMD:show;");
		QByteArray answer;
		QVERIFY(AppTest::waitFor([&] {
			socket.waitForReadyRead(50);
			answer += socket.readAll();
			return answer.contains(';');
		}, 10000));
		QVERIFY(answer.startsWith("RES:"));
		QVERIFY(AppTest::waitFor([&] {
			return _client.output().contains("join application for g-elsewhere from outside waits for the user");
		}, 5000));
		const auto output = QString::fromUtf8(_client.output());
		QVERIFY(output.contains("friend request for 1009 from outside waits for the user"));
		QVERIFY(!output.contains("friend request for 1002"));
		// Nothing reaches the server without the user's answer.
		QTest::qWait(500);
		QCOMPARE(sentRequests(), before);
	}

	void quitsCleanly() {
		::kill(pid_t(_client.pid()), SIGTERM);
		QVERIFY(AppTest::waitFor([&] { return !_client.isRunning(); }, 20000));
		QVERIFY(_client.output().contains("PexiChat done, result: 0"));
	}
};

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
