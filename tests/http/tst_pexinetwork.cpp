/*
 * Sends requests through PexiNetWork to local echo servers, plain and with TLS, and checks what
 * arrived there. recorder() makes the callback that copies a reply into an Answer, and the tests
 * wait on its call count, since replies come in through the event loop. The two main servers and
 * the session are set up once and shared by the test functions. The address and parameter tests
 * call the string helpers directly, without a request.
 */
#include "http/pexinetwork.h"

#include "cloudtestsupport.h"

#include <QtTest>

using namespace CloudTest;

// The application-server HTTP client against echo servers on loopback: the address and query it
// builds, the form body, where the access token goes, TLS verification, forgetting a request and
// the time-out every call has.
class PexiNetWorkTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _certDir;
	Certificates _trusted;
	Certificates _untrusted;
	Server _plain;
	Server _tls;
	FakeSession _session;

	// What the callback saw. calls stays 0 until a reply is delivered and goes above 1 if one is
	// delivered twice.
	struct Answer {
		QNetworkReply *reply = nullptr;
		int calls = 0;
		QNetworkReply::NetworkError error = QNetworkReply::NoError;
		QJsonObject echo;
	};

	// The callback writes through a reference, so the Answer has to live until the reply is
	// delivered or forgotten. The body is read inside the callback, while the reply is still
	// there; a body that is not JSON leaves echo empty.
	PexiNetWork::Callback recorder(Answer &answer) {
		return [&answer](QNetworkReply *reply) {
			++answer.calls;
			answer.reply = reply;
			answer.error = reply->error();
			answer.echo = QJsonDocument::fromJson(reply->readAll()).object();
		};
	}

private slots:
	void initTestCase() {
		QVERIFY(makeCertificates(_certDir.path(), "a", _trusted));
		// Only the CA of the first set is trusted below. The second set is for
		// certificatesAreAlwaysVerified(), which needs a server whose certificate is refused.
		QVERIFY(makeCertificates(_certDir.path(), "b", _untrusted));
		QVERIFY(trustCa(_trusted.ca));
		QVERIFY(_plain.start(false));
		QVERIFY(_tls.start(true, _trusted));
		_session.appHost = "localhost";
		// The port is known only after start(). Rows that expect the session's token address
		// exactly this host and port.
		_session.appPort = _tls.port();
		_session.install();
		// An explicit start before the lazy one of the first request: neither may leak a manager
		// (the sanitizer run reports it) nor deliver a reply twice (requests() counts the calls).
		PexiNetWork::init();
		PexiNetWork::init();
	}

	void cleanupTestCase() {
		FakeSession::uninstall();
	}

	void addresses_data() {
		QTest::addColumn<bool>("tls");
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("address");
		QTest::newRow("tls replaces http") << true << "http://h.test/a/" << "https://h.test/a";
		QTest::newRow("no scheme") << true << "h.test/a?" << "https://h.test/a";
		QTest::newRow("plain keeps http") << false << "http://h.test/a" << "http://h.test/a";
		QTest::newRow("https never downgraded") << false << "https://h.test/a" << "https://h.test/a";
		// Just one trailing character goes: of the two slashes the first one stays.
		QTest::newRow("one slash only") << false << "http://h.test/a//" << "http://h.test/a/";
		QTest::newRow("capital scheme is no scheme") << false << "HTTP://h.test" << "http://HTTP://h.test";
	}
	void addresses() {
		QFETCH(bool, tls);
		QFETCH(QString, url);
		QFETCH(QString, address);
		QCOMPARE(PexiNetWork::requestAddress(tls, url), address);
	}

	void parameters_data() {
		QTest::addColumn<QStringList>("pairs");
		QTest::addColumn<QString>("query");
		// The entries are key, value, key, value. The map sorts by key, so b listed before a still
		// gives a=1&b=2.
		QTest::newRow("ascending keys") << QStringList{ "b", "2", "a", "1" } << "a=1&b=2";
		QTest::newRow("none") << QStringList() << "";
		// The UTF-8 bytes are escaped one by one, and a space becomes %20 rather than a plus sign;
		// a real plus becomes %2B.
		QTest::newRow("encoded") << QStringList{ "q", "a&b=c #+%", "k y", QString::fromUtf8("\xC3\xBC") }
			<< "k%20y=%C3%BC&q=a%26b%3Dc%20%23%2B%25";
	}
	void parameters() {
		QFETCH(QStringList, pairs);
		QFETCH(QString, query);
		QMap<QString, QString> map;
		for (int i = 0; i + 1 < pairs.size(); i += 2) {
			map.insert(pairs[i], pairs[i + 1]);
		}
		QCOMPARE(PexiNetWork::joinParams(map), query);
	}

	void requests_data() {
		QTest::addColumn<QString>("call");
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("data"); // GET: "k=v;k=v" pairs, POST: body
		QTest::addColumn<QStringList>("headers");
		QTest::addColumn<QString>("server"); // which server must have answered
		QTest::addColumn<QString>("target");
		QTest::addColumn<QString>("token"); // expected X-Access-Token, empty: none
		QTest::addColumn<int>("length"); // POST Content-Length

		const QString app = QString("localhost:%1").arg(_tls.port());
		const QString token = _session.accessTokenText;
		QTest::newRow("https get, plain scheme and slash") << "httpsGet" << "http://" + app + "/echo/a/" << "b=2;a=1"
			<< QStringList() << "tls" << "/echo/a?a=1&b=2" << token << -1;
		// The question mark is sent even when no parameter follows it.
		QTest::newRow("https get, no parameters") << "httpsGet" << app + "/echo/x" << "" << QStringList()
			<< "tls" << "/echo/x?" << token << -1;
		QTest::newRow("https get, encoded") << "httpsGet" << app + "/echo" << QString::fromUtf8("q=a&b #;n=\xC3\xA9")
			<< QStringList() << "tls" << "/echo?n=%C3%A9&q=a%26b%20%23" << token << -1;
		QTest::newRow("http get of an https url stays https") << "httpGet" << _tls.base() + "/echo" << "" << QStringList()
			<< "tls" << "/echo?" << "" << -1;
		QTest::newRow("plain http gets no token") << "httpGet" << QString("http://localhost:%1/echo").arg(_plain.port()) << ""
			<< QStringList() << "plain" << "/echo?" << "" << -1;
		QTest::newRow("post, ascii") << "httpsPost" << app + "/echo/p" << "abc" << QStringList() << "tls" << "/echo/p" << token << 3;
		// Two bytes for the first letter and one each for a and b make a length of 4. The literal
		// is split because a and b would otherwise be read as further hex digits.
		QTest::newRow("post, utf-8") << "httpsPost" << app + "/echo/p" << QString::fromUtf8("\xC3\x9F" "ab")
			<< QStringList() << "tls" << "/echo/p" << token << 4;
		QTest::newRow("plain post, extra header") << "httpPost" << _plain.base() + "/echo/p" << "a=1"
			<< QStringList{ "client_ip", "192.0.2.1" } << "plain" << "/echo/p" << "" << 3;
		QTest::newRow("extra header replaces the token") << "httpsPost" << app + "/echo/p" << ""
			<< QStringList{ "X-Access-Token", "other" } << "tls" << "/echo/p" << "other" << 0;
	}
	void requests() {
		QFETCH(QString, call);
		QFETCH(QString, url);
		QFETCH(QString, data);
		QFETCH(QStringList, headers);
		QFETCH(QString, server);
		QFETCH(QString, target);
		QFETCH(QString, token);
		QFETCH(int, length);
		PexiNetWork::HeaderList extra;
		for (int i = 0; i + 1 < headers.size(); i += 2) {
			extra.append({ headers[i].toUtf8(), headers[i + 1].toUtf8() });
		}
		QMap<QString, QString> params;
		// Only the first = separates key from value, so a value may hold more of them. Empty data
		// gives no pairs.
		for (const auto &pair : data.split(';', Qt::SkipEmptyParts)) {
			params.insert(pair.section('=', 0, 0), pair.section('=', 1));
		}
		Answer answer;
		QNetworkReply *reply = nullptr;
		if (call == "httpsGet") {
			reply = PexiNetWork::httpsGet(url, params, recorder(answer), 2, extra);
		} else if (call == "httpGet") {
			reply = PexiNetWork::httpGet(url, params, recorder(answer), 4, extra);
		} else if (call == "httpsPost") {
			reply = PexiNetWork::httpsPost(url, data, recorder(answer), 2, extra);
		} else {
			reply = PexiNetWork::httpPost(url, data, recorder(answer), 4, extra);
		}
		QVERIFY(reply);
		QVERIFY(waitFor([&] { return answer.calls > 0; }));
		// Leaves time for a second delivery, which the next check would catch.
		QTest::qWait(20);
		QCOMPARE(answer.calls, 1);
		// Compares addresses only: the reply may already be deleted, so it must not be used here.
		QCOMPARE(answer.reply, reply);
		QCOMPARE(answer.error, QNetworkReply::NoError);
		const auto echo = answer.echo;
		QCOMPARE(echo["target"].toString(), target);
		const auto seen = echo["headers"].toObject();
		QCOMPARE(seen["x-access-token"].toString(), token);
		// A missing header also reads as an empty string, so its absence is checked separately.
		QCOMPARE(seen.contains("x-access-token"), !token.isEmpty());
		for (int i = 0; i + 1 < headers.size(); i += 2) {
			QCOMPARE(seen[headers[i].toLower()].toString(), headers[i + 1]);
		}
		if (length >= 0) {
			QCOMPARE(echo["method"].toString(), QString("POST"));
			QCOMPARE(seen["content-length"].toString(), QString::number(length));
			QCOMPARE(seen["content-type"].toString(), QString("application/x-www-form-urlencoded; charset=UTF-8"));
			QCOMPARE(echo["body"].toString(), data);
		} else {
			QCOMPARE(echo["method"].toString(), QString("GET"));
		}
		const auto &answered = (server == "tls") ? _tls : _plain;
		// Asks the expected server itself whether it saw the path; the query is cut off first.
		QVERIFY(!answered.requests(target.section('?', 0, 0)).isEmpty());
	}

	void certificatesAreAlwaysVerified_data() {
		QTest::addColumn<int>("flags");
		QTest::newRow("2") << 2;
		QTest::newRow("4") << 4;
		QTest::newRow("0") << 0;
	}
	void certificatesAreAlwaysVerified() {
		QFETCH(int, flags);
		Server other;
		QVERIFY(other.start(true, _untrusted));
		Answer answer;
		QVERIFY(PexiNetWork::httpsGet(other.base() + "/echo", {}, recorder(answer), flags));
		QVERIFY(waitFor([&] { return answer.calls > 0; }));
		QCOMPARE(answer.error, QNetworkReply::SslHandshakeFailedError);
		// The handshake fails before any HTTP is sent, so this server must not have seen a
		// request.
		QVERIFY(other.requests().isEmpty());
	}

	void forgetting() {
		Answer answer;
		// The answer is delayed, so the request is still open when it is forgotten. The first call
		// reports one request dropped, the second none.
		auto reply = PexiNetWork::httpGet(_plain.base() + "/sleep/200", {}, recorder(answer), 4);
		QCOMPARE(PexiNetWork::forgetRequest(reply), 1);
		QCOMPARE(PexiNetWork::forgetRequest(reply), 0);
		QPointer<QNetworkReply> watch(reply);
		QVERIFY(waitFor([&] { return !watch; }, 5000)); // scheduled for deletion also when forgotten
		QCOMPARE(answer.calls, 0);

		// Forgetting from inside its own callback finds nothing left to forget.
		int inside = -1;
		// The lambda writes to inside, where -1 means that it has not run yet.
		PexiNetWork::httpGet(_plain.base() + "/echo", {}, [&](QNetworkReply *r) { inside = PexiNetWork::forgetRequest(r); }, 4);
		QVERIFY(waitFor([&] { return inside != -1; }));
		QCOMPARE(inside, 0);
	}

	void everyCallTimesOut() {
		Answer answer;
		QElapsedTimer timer;
		timer.start();
		// The limit of 300 ms ends the call well before the server would answer; the bound of 3000
		// below tells the time-out from a late answer.
		QVERIFY(PexiNetWork::httpGet(_plain.base() + "/sleep/5000", {}, recorder(answer), 4, {}, 300));
		QVERIFY(waitFor([&] { return answer.calls > 0; }, 4000));
		QVERIFY(answer.error != QNetworkReply::NoError);
		QVERIFY(timer.elapsed() < 3000);
		QCOMPARE(PexiNetWork::defaultTimeoutMs(), PexiNetWork::kDefaultTimeoutMs);
	}

	void emptyUrl() {
		Answer answer;
		// A null string and an empty one are both turned down with a null reply, and the callback
		// must not run later either.
		QVERIFY(!PexiNetWork::httpsGet(QString(), {}, recorder(answer), 2));
		QVERIFY(!PexiNetWork::httpPost(QString(""), "x", recorder(answer), 2));
		QTest::qWait(50);
		QCOMPARE(answer.calls, 0);
	}
};

QTEST_GUILESS_MAIN(PexiNetWorkTest)
#include "tst_pexinetwork.moc"
