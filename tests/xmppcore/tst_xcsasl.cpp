#include "XcSasl.h"

#include <QDomDocument>
#include <QXmlStreamWriter>
#include <QtTest>

using Parameters = QMap<QString, QString>;

namespace {

QString write(const XcStanza &stanza) {
	QString result;
	QXmlStreamWriter writer(&result);
	stanza.toXml(&writer);
	return result;
}

QDomElement parse(const QString &xml) {
	QDomDocument document;
	document.setContent(xml, true);
	return document.documentElement();
}

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");
const QByteArray kChallenge = "realm=\"test.local\",nonce=\"n0nce\",qop=\"auth\",charset=utf-8,algorithm=md5-sess";

template <typename Mechanism>
std::unique_ptr<Mechanism> prepared() {
	auto result = std::make_unique<Mechanism>();
	result->setClientNonce("CN0NCE");
	result->setTokenGenerator([] { return kToken; });
	result->setHost(QStringLiteral("test.local"));
	result->setAppPlatform(QStringLiteral("desktop.lnx"));
	result->setAppVersion(QStringLiteral("1.2.3"));
	return result;
}

} // namespace

// The service's two mechanisms answer byte for byte as the server recomputes them.
class SaslTest : public QObject {
	Q_OBJECT

private slots:
	void stanzas_data() {
		QTest::addColumn<QString>("written");
		QTest::addColumn<QString>("expected");
		QTest::newRow("auth without response") << write(XcSaslAuth(QStringLiteral("NOLT-DESKTOP")))
			<< "<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"NOLT-DESKTOP\"/>";
		QTest::newRow("auth with response") << write(XcSaslAuth(QStringLiteral("X"), "abc"))
			<< "<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"X\">YWJj</auth>";
		QTest::newRow("empty response") << write(XcSaslResponse())
			<< "<response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\"/>";
		QTest::newRow("failure") << write(XcSaslFailure(QStringLiteral("not-authorized")))
			<< "<failure xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\"><not-authorized/></failure>";
		QTest::newRow("success") << write(XcSaslSuccess())
			<< "<success xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\"/>";
	}

	void stanzas() {
		QFETCH(QString, written);
		QFETCH(QString, expected);
		QCOMPARE(written, expected);
	}

	void readsStanzas() {
		XcSaslChallenge challenge;
		challenge.parse(parse(QStringLiteral("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>bm9uY2U9Ingi\nLHFvcD0iYXV0aCI=</challenge>")));
		QCOMPARE(challenge.value(), QByteArray("nonce=\"x\",qop=\"auth\""));
		XcSaslFailure failure;
		failure.parse(parse(QStringLiteral("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/><text>no</text></failure>")));
		QCOMPARE(failure.condition(), QStringLiteral("not-authorized"));
	}

	void parsesChallenges_data() {
		QTest::addColumn<QByteArray>("text");
		QTest::addColumn<QStringList>("entries");
		QTest::newRow("typical") << kChallenge
			<< QStringList{ "algorithm=md5-sess", "charset=utf-8", "nonce=n0nce", "qop=auth", "realm=test.local" };
		QTest::newRow("escaped quote") << QByteArray("nonce=\"a\\\"b\",x=1")
			<< QStringList{ "nonce=a\"b", "x=1" };
		QTest::newRow("escaped backslash") << QByteArray("nonce=\"a\\\\b\"")
			<< QStringList{ "nonce=a\\b" };
		QTest::newRow("unterminated quote keeps earlier keys") << QByteArray("realm=\"r\",nonce=\"abc")
			<< QStringList{ "realm=r" };
		QTest::newRow("keys trimmed, values not") << QByteArray(" realm = x y ,nonce=n")
			<< QStringList{ "nonce=n", "realm= x y " };
		QTest::newRow("last value wins") << QByteArray("nonce=a,nonce=b") << QStringList{ "nonce=b" };
		QTest::newRow("trailing equals") << QByteArray("nonce=a,x=") << QStringList{ "nonce=a", "x=" };
		QTest::newRow("no equals") << QByteArray("garbage") << QStringList();
	}

	void parsesChallenges() {
		QFETCH(QByteArray, text);
		QFETCH(QStringList, entries);
		if (text.contains("abc")) {
			QTest::ignoreMessage(QtWarningMsg, "Unfinished quoted string");
		}
		const auto map = XcSaslClientNOLTBase::parseMessage(text);
		QStringList actual;
		for (auto i = map.cbegin(); i != map.cend(); ++i) {
			actual.append(QString::fromUtf8(i.key() + '=' + i.value()));
		}
		QCOMPARE(actual, entries);
	}

	void noltDesktopResponse_data() {
		QTest::addColumn<Parameters>("parameters");
		QTest::addColumn<QByteArray>("expected");
		QTest::newRow("token only") << Parameters()
			<< QByteArray("access_token=0123456789abcdef0123456789abcdef,app_plt=desktop.lnx,cnonce=CN0NCE,nonce=n0nce,qop=auth,"
				"response=636c6389f30d90e59f3d0b9ef6dc9db6,sessionId=sess-1,version_code==1.2.3");
		QTest::newRow("extra parameter and stale token") << Parameters{ { "device", "x y" }, { "access_token", "old" } }
			<< QByteArray("access_token=0123456789abcdef0123456789abcdef,app_plt=desktop.lnx,cnonce=CN0NCE,device=x y,nonce=n0nce,qop=auth,"
				"response=636c6389f30d90e59f3d0b9ef6dc9db6,sessionId=sess-1,version_code==1.2.3");
	}

	void noltDesktopResponse() {
		QFETCH(Parameters, parameters);
		QFETCH(QByteArray, expected);
		auto mechanism = prepared<XcSaslClientNOLTDesktop>();
		mechanism->setPassword(QStringLiteral("246810"));
		mechanism->setSessionId(QStringLiteral("sess-1"));
		mechanism->setParameters(parameters);
		QByteArray response("junk");
		QVERIFY(mechanism->respond(QByteArray(), response));
		QVERIFY(response.isEmpty());
		QVERIFY(!mechanism->hasResponded());
		QVERIFY(mechanism->respond(kChallenge, response));
		QCOMPARE(response, expected);
		QVERIFY(mechanism->hasResponded());
		QCOMPARE(mechanism->parameters().value(QStringLiteral("access_token")), kToken);
	}

	void signaturePwdResponse_data() {
		QTest::addColumn<bool>("ldap");
		QTest::addColumn<QByteArray>("expected");
		const QByteArray head = "username=\"u1001\",realm=\"test.local\",cnonce=\"CN0NCE\",nc=00000001,qop=auth,"
			"digest-uri=\"xmpp/test.local\",response=7a2e817bd35b2fce94041a18e5b8417e,charset=utf-8,nonce=\"n0nce\","
			"nolt-response=559344b5457c45ddf9ecabbd574bd030,platform=desktop.lnx,appVersion=1.2.3,resource=desktop,deviceName=Desktop";
		const QByteArray tail = ",access_token=0123456789abcdef0123456789abcdef,zeta=1";
		QTest::newRow("password") << false << head + tail;
		QTest::newRow("directory login") << true << head + ",alias=pw" + tail;
	}

	void signaturePwdResponse() {
		QFETCH(bool, ldap);
		QFETCH(QByteArray, expected);
		auto mechanism = prepared<XcSaslClientNOLTDesktopSignaturePwd>();
		mechanism->setUsername(QStringLiteral("u1001"));
		mechanism->setPassword(QStringLiteral("pw"));
		mechanism->setResource(QStringLiteral("desktop"));
		mechanism->setSignatureKey(QStringLiteral("KEY"));
		mechanism->setLdapLogin(ldap);
		mechanism->setParameters({ { QStringLiteral("zeta"), QStringLiteral("1") } });
		QByteArray response;
		QVERIFY(mechanism->respond(QByteArray(), response));
		QVERIFY(mechanism->respond(kChallenge, response));
		QCOMPARE(response, expected);
	}

	void digestMatchesRfc2831() {
		const auto secret = QCryptographicHash::hash("chris:elwood.innosoft.com:secret", QCryptographicHash::Md5);
		QCOMPARE(XcSaslClientNOLTDesktopSignaturePwd::digestResponse(secret, "OA6MG9tEQGm2hh", "00000001",
			"OA6MHXh6VqTrRk", "imap/elwood.innosoft.com"), QByteArray("d388dad90d4bbd760a152321f2143af7"));
	}

	void refusesChallenges_data() {
		QTest::addColumn<QByteArray>("challenge");
		QTest::addColumn<bool>("accepted");
		QTest::newRow("no nonce") << QByteArray("realm=\"r\",qop=\"auth\"") << false;
		QTest::newRow("qop without auth") << QByteArray("nonce=\"n\",qop=\"auth-int\"") << false;
		QTest::newRow("qop with space") << QByteArray("nonce=\"n\",qop=\"auth-int, auth\"") << false;
		QTest::newRow("qop list") << QByteArray("nonce=\"n\",qop=\"auth-int,auth\"") << true;
		QTest::newRow("qop missing") << QByteArray("nonce=\"n\"") << true;
	}

	void refusesChallenges() {
		QFETCH(QByteArray, challenge);
		QFETCH(bool, accepted);
		for (const bool password : { false, true }) {
			std::unique_ptr<XcSaslClientNOLTBase> mechanism;
			if (password) {
				mechanism = prepared<XcSaslClientNOLTDesktopSignaturePwd>();
			} else {
				mechanism = prepared<XcSaslClientNOLTDesktop>();
			}
			QByteArray response;
			QVERIFY(mechanism->respond(QByteArray(), response));
			QCOMPARE(mechanism->respond(challenge, response), accepted);
			if (!accepted) {
				QCOMPARE(response, QByteArray("result=\"failed-servererror\""));
				QCOMPARE(response.size(), 27);
				QVERIFY(!mechanism->hasResponded());
			}
		}
	}

	void secondChallengeIsTheFailureText() {
		auto mechanism = prepared<XcSaslClientNOLTDesktop>();
		QByteArray response;
		QVERIFY(mechanism->respond(QByteArray(), response));
		QVERIFY(mechanism->respond(kChallenge, response));
		QVERIFY(!mechanism->respond("failed-accountlocked", response));
		QCOMPARE(response, QByteArray("failed-accountlocked"));
	}

	void freshNoncesAndTokens() {
		XcSaslClientNOLTDesktop first;
		XcSaslClientNOLTDesktop second;
		QVERIFY(first.clientNonce() != second.clientNonce());
		QVERIFY(first.clientNonce().size() >= 30);
		QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$")).match(QString::fromLatin1(first.clientNonce())).hasMatch());
		QByteArray response;
		first.respond(QByteArray(), response);
		first.respond(kChallenge, response);
		second.respond(QByteArray(), response);
		second.respond(kChallenge, response);
		const auto a = first.parameters().value(QStringLiteral("access_token"));
		const auto b = second.parameters().value(QStringLiteral("access_token"));
		QVERIFY(a != b);
		QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(a).hasMatch());
	}

	void createsOnlyKnownMechanisms() {
		QCOMPARE(XcSaslClient::availableMechanisms(), (QStringList{ "NOLT-DESKTOP", "NOLT-DESKTOP-SIGNATURE-PWD" }));
		std::unique_ptr<XcSaslClient> known(XcSaslClient::create(QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD")));
		QVERIFY(known);
		QCOMPARE(known->mechanism(), QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD"));
		QVERIFY(!XcSaslClient::create(QStringLiteral("nolt-desktop")));
		QVERIFY(!XcSaslClient::create(QStringLiteral("PLAIN")));
	}
};

QTEST_GUILESS_MAIN(SaslTest)
#include "tst_xcsasl.moc"
