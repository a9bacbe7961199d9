#include "apptestsupport.h"
#include "guitestsupport.h"
#include "signedinclient.h"

#include "app/platform/singleinstance.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>

// The signed-in client asked to quit by SIGTERM, as the desktop ends it: it ends by itself within a
// bound that depends on neither the server nor the load, and what was typed is there on the next
// start (a draft left in Bob's chat).
class QuitSignedInTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	AppTest::SignedInClient _client;

	void openChat(const QString &peer) {
		QVERIFY2(_client.openChat(peer, SingleInstance::serverName), qPrintable(_client.output().right(4000)));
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

	// A draft is typed and the client quits at once; the first row's chat had none (its key is new
	// to the map). "end held up": the application's end stalls where Qt waits for the host lookups still
	// running; the client then ends at its deadline, the stores written before.
	void endsInTimeWithTheDraftKept_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<bool>("serverStalled");
		QTest::addColumn<bool>("endHeldUp");
		QTest::newRow("end held up") << "u1002" << false << true;
		QTest::newRow("server answering") << "u1003" << false << false;
		QTest::newRow("server stalled") << "u1002" << true << false;
	}

	void endsInTimeWithTheDraftKept() {
		QFETCH(QString, peer);
		QFETCH(bool, serverStalled);
		QFETCH(bool, endHeldUp);
		// More rounds (PEXI_QUIT_ROUNDS) for a try under load; the later ones change a draft.
		const auto rounds = qMax(1, qEnvironmentVariableIntValue("PEXI_QUIT_ROUNDS"));
		for (auto round = 0; round < rounds; ++round) {
			QVERIFY(_client.isRunning() || _client.launch(1000, 640));
			openChat(peer);
			const auto draft = QStringLiteral("Draft %1 of round %2 — 草稿").arg(QTest::currentDataTag()).arg(round);
			// X input of a character outside the keymap is dropped now and then: typed again.
			auto typed = false;
			for (auto attempt = 0; attempt < 3 && !typed; ++attempt) {
				_client.key("ctrl+a");
				_client.type(draft);
				typed = AppTest::waitFor([&] { return _client.probe().value("composer").toString() == draft; }, 10000);
			}
			QVERIFY2(typed, qPrintable(_client.probe().value("composer").toString()));
			if (endHeldUp) {
				QVERIFY(_client.probe("slow end 8000").value("slow").toBool());
				QElapsedTimer ending;
				ending.start();
				::kill(pid_t(_client.pid()), SIGTERM);
				QVERIFY(AppTest::waitFor([&] { return !_client.isRunning(); }, 10000));
				qInfo("the client ended %lld ms after SIGTERM", ending.elapsed());
				QVERIFY2(ending.elapsed() < 2000 + 1500, qPrintable(QStringLiteral("%1 ms").arg(ending.elapsed())));
			} else {
				if (serverStalled) {
					_client.pauseServer(true);
				}
				const auto quit = _client.quit();
				_client.pauseServer(false);
				QVERIFY2(quit, _client.output().right(4000).toUtf8().constData());
			}

			QVERIFY(_client.launch(1000, 640));
			openChat(peer);
			QTRY_COMPARE_WITH_TIMEOUT(_client.probe().value("composer").toString(), draft, 20000);
		}
	}
};

QTEST_MAIN(QuitSignedInTest)
#include "tst_quitsignedin.moc"
