#include "apptestsupport.h"
#include "signedinclient.h"
#include "../gui/guitestsupport.h"

#include <QtTest>

// The signed-in client asked to quit by SIGTERM, as the desktop ends it: it ends by itself within a
// bound that depends on neither the server nor the load, and what was typed is there on the next
// start (a draft left in Bob's chat).
class QuitSignedInTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	AppTest::SignedInClient _client;

	void openBobsChat() {
		QLocalSocket socket;
		socket.connectToServer(_client.singleInstanceName());
		QVERIFY(socket.waitForConnected(5000));
		const auto before = _client.count("show peer u1002 history");
		socket.write("ToPhone:1002;");
		QVERIFY(socket.waitForBytesWritten(5000));
		QVERIFY(AppTest::waitFor([&] { return _client.count("show peer u1002 history") > before; }, 10000));
		QTRY_COMPARE_WITH_TIMEOUT(_client.probe().value("open").toString(), QStringLiteral("u1002"), 10000);
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		QVERIFY(_client.start());
		QVERIFY(_client.launch(1000, 640));
	}

	void cleanupTestCase() {
		_client.pauseServer(false);
		_client.finish("quitsignedin.client.log");
		GuiTest::stopWidgetLayer();
	}

	void endsInTimeWithTheDraftKept_data() {
		QTest::addColumn<bool>("serverStalled");
		QTest::newRow("server answering") << false;
		QTest::newRow("server stalled") << true;
	}

	void endsInTimeWithTheDraftKept() {
		QFETCH(bool, serverStalled);
		const auto rounds = qMax(1, qEnvironmentVariableIntValue("PEXI_QUIT_ROUNDS"));
		for (auto round = 0; round < rounds; ++round) {
			QVERIFY(_client.isRunning() || _client.launch(1000, 640));
			openBobsChat();
			const auto draft = QStringLiteral("Draft %1 of round %2 — 草稿").arg(QTest::currentDataTag()).arg(round);
			_client.key("ctrl+a");
			_client.type(draft);
			QTRY_COMPARE_WITH_TIMEOUT(_client.probe().value("composer").toString(), draft, 10000);
			if (serverStalled) {
				_client.pauseServer(true);
			}
			const auto quit = _client.quit();
			_client.pauseServer(false);
			QVERIFY2(quit, _client.output().right(4000).toUtf8().constData());

			QVERIFY(_client.launch(1000, 640));
			openBobsChat();
			QTRY_COMPARE_WITH_TIMEOUT(_client.probe().value("composer").toString(), draft, 10000);
		}
	}
};

QTEST_MAIN(QuitSignedInTest)
#include "tst_quitsignedin.moc"
