#include "apptestsupport.h"
#include "guitestsupport.h"
#include "signedinclient.h"

#include "app/platform/singleinstance.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

// The signed-in client killed (SIGKILL, as a crash or a lost power ends it) soon after the user
// changed the draft in Bob's chat: what the composer held is there on the next start, a cleared
// composer included (the draft stored before it must not come back).
class DraftKillTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	AppTest::SignedInClient _client;
	const QString _peer = QStringLiteral("u1002");

	void openChat() {
		QVERIFY2(_client.openChat(_peer, SingleInstance::serverName), qPrintable(_client.output().right(4000)));
	}

	QString composer() {
		return _client.probe().value("composer").toString();
	}

	// Makes the composer hold text (empty: cleared) by typing; the time it was seen holding it.
	void change(const QString &text, QElapsedTimer &seen) {
		auto done = false;
		// X input of a character is dropped now and then: typed again.
		for (auto attempt = 0; attempt < 3 && !done; ++attempt) {
			_client.key("ctrl+a");
			_client.key("BackSpace");
			if (!text.isEmpty()) {
				_client.type(text);
			}
			done = AppTest::waitFor([&] { return composer() == text; }, 10000);
		}
		seen.start();
		QVERIFY2(done, qPrintable(composer()));
	}

	void restartAndOpen() {
		QVERIFY(_client.launch(1000, 640));
		openChat();
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		QVERIFY(_client.start());
		QVERIFY(_client.launch(1000, 640));
	}

	void cleanupTestCase() {
		_client.finish("draftkill.client.log");
		GuiTest::stopWidgetLayer();
	}

	// stored: the draft the chat had (left by a clean quit); typed: what the user leaves in the
	// composer before the kill (empty: cleared), waitMs after the composer showed it.
	void draftAfterKill_data() {
		QTest::addColumn<QString>("stored");
		QTest::addColumn<QString>("typed");
		QTest::addColumn<int>("waitMs");
		QTest::newRow("typed, killed 0.4 s after") << QString() << QStringLiteral("Typed just before the end") << 400;
		QTest::newRow("typed, killed 0.8 s after") << QString() << QStringLiteral("Typed a little before the end") << 800;
		QTest::newRow("stored draft cleared, killed 0.4 s after") << QStringLiteral("An old draft") << QString() << 400;
		QTest::newRow("stored draft cleared, killed 2 s after") << QStringLiteral("An old draft") << QString() << 2000;
		QTest::newRow("stored draft replaced, killed 0.4 s after") << QStringLiteral("An old draft")
			<< QStringLiteral("Its replacement") << 400;
	}
	void draftAfterKill() {
		QFETCH(QString, stored);
		QFETCH(QString, typed);
		QFETCH(int, waitMs);
		QVERIFY(_client.isRunning() || _client.launch(1000, 640));
		openChat();
		QElapsedTimer seen;
		change(stored, seen);
		QVERIFY2(_client.quit(), _client.output().right(4000).toUtf8().constData());
		restartAndOpen();
		QTRY_COMPARE_WITH_TIMEOUT(composer(), stored, 20000);

		change(typed, seen);
		const auto left = waitMs - seen.elapsed();
		if (left > 0) {
			QThread::msleep(ulong(left));
		}
		QVERIFY(_client.kill());
		restartAndOpen();
		// The draft is read once the chat shows: given the time to appear, it must be the one typed.
		QThread::msleep(1000);
		QCOMPARE(composer(), typed);
	}
};

QTEST_MAIN(DraftKillTest)
#include "tst_draftkill.moc"
