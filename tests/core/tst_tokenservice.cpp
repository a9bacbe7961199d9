#include "testsupport.h"

#include "core/settings.h"

#include <QDBusConnection>
#include <QtTest>

#include <thread>

namespace {

QStringList gMessages;

void collect(QtMsgType, const QMessageLogContext &, const QString &text) {
	gMessages << text;
}

} // namespace

// The login-token query of the command-line parser against a real service on a private session bus
// of this test alone (other tests must not see the service).
class TokenServiceTest : public QObject {
	Q_OBJECT

private:
	TestSupport::ServerProcess _bus;

	// Parses a lone argument while the service answers in the given mode; returns the milliseconds taken.
	qint64 parseWith(const QStringList &serviceArguments, bool *started = nullptr) {
		TestSupport::ServerProcess service;
		if (!serviceArguments.isEmpty()) {
			// The system interpreter: the D-Bus bindings come from Debian packages.
			const auto ok = service.start(QStringLiteral("/usr/bin/python3"),
				QStringList{ TestSupport::sourcePath("tests/core/token_service.py") } + serviceArguments,
				15000, 0, QRegularExpression(QStringLiteral("^ready$"), QRegularExpression::MultilineOption));
			if (started) {
				*started = ok;
			}
			if (!ok) {
				qWarning() << service.output();
				return -1;
			}
		}
		QFETCH_GLOBAL(bool, requestOnThread);
		cSetAccessToken(QString());
		gMessages.clear();
		QByteArray program("/nonexistent/pexichat");
		QByteArray lone("lone-argument-token");
		char *argv[] = { program.data(), lone.data(), nullptr };
		const auto previous = qInstallMessageHandler(collect);
		QElapsedTimer timer;
		timer.start();
		if (requestOnThread) {
			// As main does it: the options are read while the service is asked.
			QString serviceToken;
			std::thread request([&] { serviceToken = settingsRequestServiceToken(); });
			settingsParseOptions(2, argv);
			request.join();
			settingsTakeToken(2, argv, serviceToken);
		} else {
			settingsParseArgs(2, argv);
		}
		const auto elapsed = timer.elapsed();
		qInstallMessageHandler(previous);
		_loneAfter = QByteArray(lone.constData());
		return elapsed;
	}

	// The lone argument after the parse: blanked when it became the token, else untouched.
	void verifyLoneArgument() const {
		if (settingsTokenArgumentIndex() == 1) {
			QVERIFY(_loneAfter.isEmpty());
		} else {
			QCOMPARE(_loneAfter, QByteArray("lone-argument-token"));
		}
	}

	QByteArray _loneAfter;

	QString log() const {
		return gMessages.join('\n');
	}

private slots:
	void initTestCase_data() {
		QTest::addColumn<bool>("requestOnThread");
		QTest::newRow("in a row") << false;
		QTest::newRow("request on a thread") << true;
	}

	void initTestCase() {
		QVERIFY(_bus.start(QStringLiteral("dbus-daemon"),
			{ QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") },
			10000, 0, QRegularExpression(QStringLiteral("guid=[0-9a-f]{32}"))));
		const auto match = QRegularExpression(QStringLiteral("(unix:\\S*guid=[0-9a-f]{32})"))
			.match(QString::fromUtf8(_bus.output()));
		QVERIFY(match.hasMatch());
		// Set before this process first touches the session bus.
		qputenv("DBUS_SESSION_BUS_ADDRESS", match.captured(1).toUtf8());
	}

	void tokenFromService() {
		const auto token = QStringLiteral("Zx81-Tq2w-9KcL-0pR7-aa11-bb22-cc");
		QCOMPARE(token.size(), 32);
		bool started = false;
		parseWith({ "token", token }, &started);
		QVERIFY(started);
		QCOMPARE(cAccessToken(), token);
		// The lone argument is not taken once the service gave a token, and is not blanked.
		QCOMPARE(settingsTokenArgumentIndex(), -1);
		QVERIFY2(log().contains("dbus connect token server success:32"), qPrintable(log()));
		QVERIFY(!log().contains(token));
		QVERIFY(!log().contains("start args has token"));
		verifyLoneArgument();
	}

	void emptyTokenFromService() {
		bool started = false;
		parseWith({ "token", "" }, &started);
		QVERIFY(started);
		QCOMPARE(cAccessToken(), QStringLiteral("lone-argument-token"));
		QVERIFY2(log().contains("dbus connect token server success:0"), qPrintable(log()));
		QVERIFY(log().contains("start args has token:19"));
		QVERIFY(!log().contains("lone-argument-token"));
		QCOMPARE(settingsTokenArgumentIndex(), 1);
		verifyLoneArgument();
	}

	void replyWithoutArguments() {
		bool started = false;
		parseWith({ "noargs" }, &started);
		QVERIFY(started);
		QCOMPARE(cAccessToken(), QStringLiteral("lone-argument-token"));
		QVERIFY2(log().contains("dbus connect token server success:0"), qPrintable(log()));
	}

	void errorReply() {
		bool started = false;
		parseWith({ "error" }, &started);
		QVERIFY(started);
		QCOMPARE(cAccessToken(), QStringLiteral("lone-argument-token"));
		QVERIFY2(log().contains("dbus connect token server failed. Continue"), qPrintable(log()));
	}

	// Asked over the session bus connection the program goes on using: without a bus address in
	// the environment a connection of its own would run the bus's launch helper once more.
	void askedOverTheProgramsConnection() {
		bool started = false;
		parseWith({ "sender" }, &started);
		QVERIFY(started);
		const auto own = QDBusConnection::sessionBus().baseService();
		QVERIFY(own.startsWith(':'));
		QCOMPARE(cAccessToken(), own);
	}

	void noService() {
		const auto elapsed = parseWith({});
		QCOMPARE(cAccessToken(), QStringLiteral("lone-argument-token"));
		QVERIFY2(log().contains("dbus connect token server failed. Continue"), qPrintable(log()));
		QVERIFY(elapsed < kTokenServiceTimeoutMs);
		QCOMPARE(settingsTokenArgumentIndex(), 1);
		verifyLoneArgument();
	}

	// A service that never answers in time does not hold up the start.
	void stalledService() {
		bool started = false;
		const auto elapsed = parseWith({ "stall" }, &started);
		QVERIFY(started);
		QVERIFY2(elapsed >= kTokenServiceTimeoutMs / 2, qPrintable(QString::number(elapsed)));
		// The wait's own bound and what else the start does beside it, which an emulator under load
		// stretches.
		QVERIFY2(elapsed < kTokenServiceTimeoutMs + 2000 * TestSupport::timeScale(), qPrintable(QString::number(elapsed)));
		QCOMPARE(cAccessToken(), QStringLiteral("lone-argument-token"));
		QVERIFY2(log().contains("dbus connect token server failed. Continue"), qPrintable(log()));
	}
};

QTEST_GUILESS_MAIN(TokenServiceTest)
#include "tst_tokenservice.moc"
