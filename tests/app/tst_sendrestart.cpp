#include "apptestsupport.h"
#include "guitestsupport.h"
#include "signedinclient.h"

#include "app/platform/singleinstance.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QtTest>

#include <algorithm>

// Messages typed and still being sent when the client is killed. Started again, the client settles
// them with the server at once: each one is sent again under its id, and the server, which takes an
// id once, keeps or makes exactly one message of it. Nothing is shown failed, nothing reaches Bob
// twice.
class SendRestartTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	AppTest::SignedInClient _client;

	// Alice's messages to Bob the server took as new ones, by id.
	QMap<QString, int> taken() {
		QMap<QString, int> result;
		for (const auto &entry : _client.state().value("messages").toArray()) {
			const auto message = entry.toObject();
			if (message.value("from").toString() == "u1001" && message.value("to").toString() == "u1002") {
				++result[message.value("id").toString()];
			}
		}
		return result;
	}

	// Alice's messages in Bob's chat as the window holds them, text -> state.
	QMap<QString, QJsonObject> shown() {
		QMap<QString, QJsonObject> result;
		for (const auto &chat : _client.probe().value("chats").toArray()) {
			if (chat.toObject().value("peer").toString() != "u1002") {
				continue;
			}
			for (const auto &entry : chat.toObject().value("messages").toArray()) {
				const auto message = entry.toObject();
				if (message.value("out").toBool()) {
					result.insert(message.value("text").toString(), message);
				}
			}
		}
		return result;
	}

	void openBobsChat() {
		QLocalSocket socket;
		socket.connectToServer(_client.singleInstanceName(SingleInstance::serverName));
		QVERIFY(socket.waitForConnected(5000));
		const auto before = _client.count("show peer u1002 history");
		socket.write("ToPhone:1002;");
		QVERIFY(socket.waitForBytesWritten(5000));
		QVERIFY(AppTest::waitFor([&] { return _client.count("show peer u1002 history") > before; }, 10000));
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer(GuiTest::Emoji::With));
		QVERIFY(_client.start());
		QVERIFY(_client.launch(1000, 640));
		QVERIFY(!_client.control({ { "action", "message" }, { "from", "u1002" }, { "to", "u1001" },
			{ "body", "Hi Alice" } }).value("id").toString().isEmpty());
		QVERIFY(AppTest::waitFor([&] { return _client.count("history u1002 (inboxReadBefor") >= 1; }, 20000));
		openBobsChat();
	}

	void cleanupTestCase() {
		_client.pauseServer(false);
		_client.finish("sendrestart.client.log");
		GuiTest::stopWidgetLayer();
	}

	// stalled: the server reads nothing while the messages are typed (they reach it once it goes
	// on, after the kill); offline: the client has no connection at all (they never left it).
	void settledAfterAKill_data() {
		QTest::addColumn<bool>("stalled");
		QTest::newRow("server stalled") << true;
		QTest::newRow("offline") << false;
	}

	void settledAfterAKill() {
		QFETCH(bool, stalled);
		const auto tag = QString::fromLatin1(QTest::currentDataTag());
		if (stalled) {
			_client.pauseServer(true);
		} else {
			QVERIFY(_client.control({ { "action", "streams" }, { "open", false } }).value("open").isBool());
			QCOMPARE(_client.control({ { "action", "drop" }, { "user", "u1001" } }).value("dropped").toInt(), 1);
			QVERIFY(AppTest::waitFor([&] { return !_client.state().value("online").toArray().contains("u1001"); }, 10000));
		}
		QStringList texts;
		for (int i = 1; i <= 5; ++i) {
			texts.append(QStringLiteral("%1 message %2").arg(tag).arg(i));
			_client.type(texts.back());
			_client.key("Return");
		}
		QVERIFY(AppTest::waitFor([&] {
			const auto now = shown();
			return std::all_of(texts.cbegin(), texts.cend(), [&](const QString &text) { return now.contains(text); });
		}, 20000));
		QStringList ids;
		for (const auto &text : texts) {
			ids.append(shown().value(text).value("id").toString());
		}
		QVERIFY(_client.kill());
		if (stalled) {
			_client.pauseServer(false);
			// The server reads what the killed client wrote: it has all five.
			QVERIFY(AppTest::waitFor([&] {
				const auto now = taken();
				return std::all_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return now.contains(id); });
			}, 10000));
		} else {
			QVERIFY(!_client.control({ { "action", "streams" }, { "open", true } }).isEmpty());
			const auto now = taken();
			QVERIFY(std::none_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return now.contains(id); }));
		}

		QVERIFY(_client.launch(1000, 640));
		openBobsChat();
		QElapsedTimer settled;
		settled.start();
		const auto allSent = [&] {
			const auto now = shown();
			return std::all_of(texts.cbegin(), texts.cend(), [&](const QString &text) {
				return now.value(text).value("state").toInt() == 1;
			});
		};
		QVERIFY2(AppTest::waitFor(allSent, 20000), qPrintable(QJsonDocument(_client.probe()).toJson()));
		qInfo("%s: all five sent %lld ms after the chat opened", qPrintable(tag), settled.elapsed());
		const auto now = taken();
		for (const auto &id : ids) {
			QCOMPARE(now.value(id), 1);
		}
		// The five went again under their ids: the stalled server had them and took none of them
		// twice.
		QStringList repeated;
		for (const auto &entry : _client.state().value("repeats").toArray()) {
			repeated.append(entry.toObject().value("id").toString());
		}
		for (const auto &id : ids) {
			QCOMPARE(repeated.contains(id), stalled);
		}
		_client.screenshot(QStringLiteral("sendrestart-%1.png").arg(stalled ? "stalled" : "offline"));
	}
};

QTEST_MAIN(SendRestartTest)
#include "tst_sendrestart.moc"
