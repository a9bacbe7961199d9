#include "xmpptestsupport.h"

#include "XcClient.h"
#include "XcOutgoingClient.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>

using namespace XmppTest;

// Logging in against a real server: transport security with a pinned root, both of the
// service's SASL mechanisms, their refusal, and the access token the client chooses.
class ProsodyLoginTest : public QObject {
	Q_OBJECT

private:
	ProsodyServer _server;

	static QString tokenOf(XcClient &client) {
		return client.configuration().saslParameters().value(QStringLiteral("access_token"));
	}

private slots:
	void initTestCase() {
		ProsodyServer::Options options;
		options.failureUsers = QStringList{ QStringLiteral("u1002") };
		QVERIFY(_server.start(options));
	}

	void logsInWithEitherMechanism_data() {
		QTest::addColumn<QString>("mechanism");
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("password");
		QTest::addColumn<QString>("sessionId");
		QTest::newRow("password") << "NOLT-DESKTOP-SIGNATURE-PWD" << "u1001" << "secret-one" << "";
		QTest::newRow("login session") << "NOLT-DESKTOP" << "" << "246810" << "sess-1001";
	}

	void logsInWithEitherMechanism() {
		QFETCH(QString, mechanism);
		QFETCH(QString, user);
		QFETCH(QString, password);
		QFETCH(QString, sessionId);

		XcClient client;
		auto config = clientConfiguration(_server, user, password);
		config.setSaslAuthMechanism(mechanism);
		config.setSessionId(sessionId);
		// A token left from an earlier login must not survive into this one.
		config.setSaslParameters({ { QStringLiteral("access_token"), QStringLiteral("stale") } });
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy errors(&client, &XcClient::error);
		client.connectToServer(config);
		QCOMPARE(client.state(), XcClient::ConnectingState);
		QVERIFY(connected.wait(10000));
		QCOMPARE(errors.count(), 0);
		QCOMPARE(client.state(), XcClient::ConnectedState);
		QVERIFY(client.isAuthenticated());

		// The bound address names the account, also for a login by session id.
		QCOMPARE(client.configuration().user(), QStringLiteral("u1001"));
		QCOMPARE(client.configuration().domain(), kDomain);
		QCOMPARE(client.configuration().resource(), QStringLiteral("desktop"));

		const auto token = tokenOf(client);
		QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch());
		QVERIFY(_server.tokens().contains(mechanism + QStringLiteral(" u1001 ") + token));

		client.disconnectFromServer();
		QSignalSpy disconnected(&client, &XcClient::disconnected);
		QVERIFY(disconnected.count() || disconnected.wait(5000));
	}

	void refusedLogin_data() {
		QTest::addColumn<QString>("mechanism");
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("password");
		QTest::addColumn<QString>("sessionId");
		QTest::addColumn<QByteArray>("saslText");
		QTest::addColumn<int>("streamError");
		// The service refuses with a second challenge naming the reason.
		QTest::newRow("wrong password") << "NOLT-DESKTOP-SIGNATURE-PWD" << "u1001" << "wrong" << ""
			<< QByteArray("failed-notauth") << -1;
		QTest::newRow("wrong code") << "NOLT-DESKTOP" << "" << "000000" << "sess-1001"
			<< QByteArray("failed-notauth") << -1;
		QTest::newRow("unknown session") << "NOLT-DESKTOP" << "" << "246810" << "sess-none"
			<< QByteArray("failed-notauth") << -1;
		// A failure element instead ends as a stream error "not-authorized".
		QTest::newRow("failure element") << "NOLT-DESKTOP-SIGNATURE-PWD" << "u1002" << "wrong" << ""
			<< QByteArray() << int(XcStanza::Error::NotAuthorized);
	}

	void refusedLogin() {
		QFETCH(QString, mechanism);
		QFETCH(QString, user);
		QFETCH(QString, password);
		QFETCH(QString, sessionId);
		QFETCH(QByteArray, saslText);
		QFETCH(int, streamError);

		XcClient client;
		auto config = clientConfiguration(_server, user, password);
		config.setSaslAuthMechanism(mechanism);
		config.setSessionId(sessionId);
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy saslErrors(&client, &XcClient::saslError);
		QSignalSpy errors(&client, &XcClient::error);
		QSignalSpy disconnected(&client, &XcClient::disconnected);
		client.connectToServer(config);
		QVERIFY(disconnected.wait(10000));
		QCOMPARE(connected.count(), 0);
		QVERIFY(!client.isAuthenticated());
		if (streamError < 0) {
			QCOMPARE(saslErrors.count(), 1);
			QCOMPARE(saslErrors.first().first().toByteArray(), saslText);
			QCOMPARE(errors.count(), 0);
		} else {
			QCOMPARE(saslErrors.count(), 0);
			QCOMPARE(errors.count(), 1);
			QCOMPARE(errors.first().first().value<XcClient::Error>(), XcClient::XmppStreamError);
			QCOMPARE(client.xmppStreamError(), streamError);
		}
		QVERIFY(!_server.tokens().join('\n').contains(QStringLiteral("access_token")));
	}

	void refusesForeignAuthority_data() {
		QTest::addColumn<bool>("foreignTrust");
		QTest::addColumn<bool>("foreignPin");
		QTest::newRow("foreign authority") << true << true;
		QTest::newRow("wrong pin") << false << true;
	}

	void refusesForeignAuthority() {
		QFETCH(bool, foreignTrust);
		QFETCH(bool, foreignPin);
		TestSupport::TempDir dir;
		Pki foreign;
		QString error;
		QVERIFY2(makePki(dir.path(), QStringLiteral("foreign"), &foreign, &error), qPrintable(error));

		XcClient client;
		auto config = clientConfiguration(_server, QStringLiteral("u1001"), QStringLiteral("secret-one"));
		config.setAutoReconnectionEnabled(false);
		if (foreignTrust) {
			config.setCaCertificates({ foreign.ca() });
		}
		if (foreignPin) {
			config.setPinnedCaCertificates({ foreign.ca() });
		}
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy sslErrors(&client, &XcClient::sslErrors);
		QSignalSpy errors(&client, &XcClient::error);
		client.connectToServer(config);
		QVERIFY(errors.wait(10000));
		QCOMPARE(connected.count(), 0);
		QVERIFY(sslErrors.count() > 0);
		QCOMPARE(errors.first().first().value<XcClient::Error>(), XcClient::SocketError);
		QCOMPARE(client.stream()->lastSocketError(), QAbstractSocket::SslHandshakeFailedError);
		QVERIFY(!client.isAuthenticated());
	}

	void ignoresErrorsOnlyWhenTold() {
		// The test-only switch skips verification and pinning alike.
		TestSupport::TempDir dir;
		Pki foreign;
		QString error;
		QVERIFY2(makePki(dir.path(), QStringLiteral("other"), &foreign, &error), qPrintable(error));
		XcClient client;
		auto config = clientConfiguration(_server, QStringLiteral("u1001"), QStringLiteral("secret-one"));
		config.setCaCertificates({ foreign.ca() });
		config.setPinnedCaCertificates({ foreign.ca() });
		config.setIgnoreSslErrors(true);
		QSignalSpy connected(&client, &XcClient::connected);
		client.connectToServer(config);
		QVERIFY(connected.wait(10000));
		client.disconnectFromServer();
	}

	void pinMustBeInPresentedChain() {
		// A server that presents its leaf alone passes verification but not the pin check.
		ProsodyServer leafOnly;
		ProsodyServer::Options options;
		options.leafOnly = true;
		QVERIFY(leafOnly.start(options));

		XcClient client;
		client.stream()->setConnectTimeout(1500);
		auto config = clientConfiguration(leafOnly, QStringLiteral("u1001"), QStringLiteral("secret-one"));
		config.setAutoReconnectionEnabled(false);
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy sslErrors(&client, &XcClient::sslErrors);
		QSignalSpy errors(&client, &XcClient::error);
		client.connectToServer(config);
		QVERIFY(sslErrors.wait(10000));
		QCOMPARE(sslErrors.count(), 1);
		const auto list = sslErrors.first().first().value<QList<QSslError>>();
		QCOMPARE(list.size(), 1);
		QCOMPARE(list.first().error(), QSslError::CertificateUntrusted);
		QVERIFY(list.first().certificate().isNull());
		// The watchdog ends the attempt; no stream is opened on the untrusted connection.
		QVERIFY(errors.wait(5000));
		QCOMPARE(errors.first().first().value<XcClient::Error>(), XcClient::SocketError);
		QCOMPARE(connected.count(), 0);
	}

	void stockServerIsRefused() {
		// Without the service's mechanisms there is nothing this client can log in with.
		ProsodyServer stock;
		ProsodyServer::Options options;
		options.withSaslModule = false;
		QVERIFY(stock.start(options));

		XcClient client;
		XcLogger logger;
		logger.setLoggingType(XcLogger::SignalLogging);
		client.setLogger(&logger);
		QSignalSpy messages(&logger, &XcLogger::message);
		QSignalSpy connected(&client, &XcClient::connected);
		QSignalSpy errors(&client, &XcClient::error);
		QSignalSpy disconnected(&client, &XcClient::disconnected);
		auto config = clientConfiguration(stock, QStringLiteral("u1001"), QStringLiteral("secret-one"));
		config.setAutoReconnectionEnabled(false);
		client.connectToServer(config);
		QVERIFY(disconnected.wait(10000));
		QCOMPARE(connected.count(), 0);
		QCOMPARE(errors.count(), 0);
		auto found = false;
		for (const auto &message : messages) {
			found |= (message.at(1).toString() == QStringLiteral("No supported SASL Authentication mechanism available"));
		}
		QVERIFY(found);
	}

	void trafficLogHidesSecrets() {
		XcClient client;
		XcLogger logger;
		logger.setLoggingType(XcLogger::SignalLogging);
		client.setLogger(&logger);
		QSignalSpy messages(&logger, &XcLogger::message);
		QSignalSpy connected(&client, &XcClient::connected);
		client.connectToServer(clientConfiguration(_server, QStringLiteral("u1001"), QStringLiteral("secret-one")));
		QVERIFY(connected.wait(10000));
		const auto token = tokenOf(client);
		QString all;
		auto sawAuth = false;
		for (const auto &message : messages) {
			const auto text = message.at(1).toString();
			all += text + '\n';
			sawAuth |= text.contains(QStringLiteral("<response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">***</response>"));
		}
		QVERIFY2(sawAuth, qPrintable(all));
		QVERIFY(!all.contains(token));
		QVERIFY(!all.contains(QStringLiteral("secret-one")));
		QVERIFY(!all.contains(QString::fromLatin1(token.toLatin1().toBase64().left(20))));
		client.disconnectFromServer();
	}
};

QTEST_GUILESS_MAIN(ProsodyLoginTest)
#include "tst_xcprosody_login.moc"
