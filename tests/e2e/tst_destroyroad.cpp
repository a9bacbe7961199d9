// Remote destruction as two users meet it: two real clients under X with a window manager, signed
// in through the token service of the test chat server. A message Alice sent Bob is in both
// windows; Alice picks "destroy remotely" from its menu with a right click and agrees; the message
// leaves her window and Bob's. Clicked with X input; what the windows show is read from the
// client's probe and from screenshots (kept in the test's folder).
#include "roadclient.h"

#include "lang/lang.h"
#include "lang/langloader.h"

#include <QtTest>

using namespace ClientSession;
using namespace RoadClient;

class DestroyRoadTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	TestSupport::ServerProcess _windowManager;
	ChatServer _server;
	QString _program;
	Client _alice;
	Client _bob;
	QString _destroyed;

	QJsonObject chat(const Client &client, const QString &peer) {
		return findBy(client.state().value("chats").toArray(), "peer", peer);
	}

	bool holds(const Client &client, const QString &peer, const QString &id) {
		return !findBy(chat(client, peer).value("messages").toArray(), "id", id).isEmpty();
	}

	bool startClient(Client &client, const QString &name, const QPoint &at) {
		client.place(_dir, name);
		if (!client.start(_program)) {
			return false;
		}
		xdo({ "windowsize", "--sync", client.window, "680", "560" });
		xdo({ "windowmove", "--sync", client.window, QString::number(at.x()), QString::number(at.y()) });
		return AppTest::waitFor([&] { return client.state().value("screen").toString() == "main"; }, kSignInWait);
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		QVERIFY(startWindowManager(_windowManager));
		QVERIFY(startServer(_dir, _server, &_program, { { &_alice, kAlice }, { &_bob, kBob } }));
		// A fresh working folder speaks the default language: the menu's texts come from its file.
		const LangFileLoader chinese(":/langs/lang_zh.strings", LangKeyRequest(), ":/langs/lang_zh_cover.strings");
		QVERIFY(chinese.errorText().isEmpty());
	}

	void cleanupTestCase() {
		for (const auto client : { &_alice, &_bob }) {
			if (client->process.isRunning()) {
				ClientSession::stopClient(client->process);
			}
			client->saveLog("destroyroad");
		}
		QFile server(QDir::current().filePath("destroyroad.server.log"));
		if (server.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			server.write(_server.output() + "\n" + QJsonDocument(_server.state()).toJson());
		}
	}

	void destroyedOnBothSides() {
		QVERIFY2(startClient(_alice, "alice", QPoint(0, 40)), _alice.process.output().right(4000).constData());
		QVERIFY2(startClient(_bob, "bob", QPoint(700, 40)), _bob.process.output().right(4000).constData());
		QVERIFY(AppTest::waitFor([&] { return _server.online(kAlice) && _server.online(kBob); }, kSignInWait));

		// Alice's message, as her other device sent it: both clients get their copy.
		const auto id = _server.control({ { "action", "message" }, { "from", kAlice }, { "to", kBob },
			{ "body", "Draft figures, please ignore" } }).value("id").toString();
		QVERIFY(!id.isEmpty());
		QVERIFY(AppTest::waitFor([&] { return holds(_alice, kBob, id) && holds(_bob, kAlice, id); }, kWait));
		QVERIFY(_alice.opens(kBob));
		QVERIFY(_bob.opens(kAlice));

		QJsonObject row;
		QVERIFY(AppTest::waitFor([&] {
			row = findBy(_alice.state().value("messageRects").toArray(), "id", id);
			return !row.isEmpty();
		}, kWait));
		xdo({ "windowactivate", "--sync", _alice.window });
		// On the bubble of a sent message, which lies at the right of its row.
		const QPoint at(row.value("x").toInt() + row.value("w").toInt() - 120, row.value("y").toInt() + row.value("h").toInt() / 2);
		xdo({ "mousemove", "--window", _alice.window, QString::number(at.x()), QString::number(at.y()) });
		QTest::qWait(200);
		screenshot("destroyroad-0-chat.png");
		xdo({ "click", "3" });
		QVERIFY(AppTest::waitFor([&] { return !_alice.state().value("menu").toArray().isEmpty(); }, kWait));
		screenshot("destroyroad-1-menu.png");
		auto presses = 0;
		auto found = false;
		for (const auto &entry : _alice.state().value("menu").toArray()) {
			presses += entry.toString().isEmpty() ? 0 : 1;
			if (entry.toString() == lang(lng_context_remote_destroy_msg)) {
				found = true;
				break;
			}
		}
		QVERIFY2(found, QJsonDocument(_alice.state().value("menu").toArray()).toJson().constData());
		for (auto i = 0; i != presses; ++i) {
			key("Down");
		}
		key("Return");
		QVERIFY(AppTest::waitFor([&] { return _alice.state().contains("boxText"); }, kWait));
		screenshot("destroyroad-2-question.png");
		key("Return");

		// The request goes to Bob at the remote-destroy service, and his copy goes; so does hers.
		QVERIFY(AppTest::waitFor([&] {
			for (const auto &entry : _server.state().value("controls").toArray()) {
				const auto control = entry.toObject();
				if (control.value("kind").toString() == "remote_destroy" && control.value("from").toString() == kAlice) {
					return control.value("to").toString().startsWith(QStringLiteral("%1@remotedestroy.").arg(kBob));
				}
			}
			return false;
		}, kWait));
		QVERIFY2(AppTest::waitFor([&] { return !holds(_bob, kAlice, id); }, kWait),
			QJsonDocument(chat(_bob, kAlice)).toJson().constData());
		QVERIFY(findBy(_bob.state().value("messageRects").toArray(), "id", id).isEmpty());
		QVERIFY(AppTest::waitFor([&] { return !holds(_alice, kBob, id); }, kWait));
		screenshot("destroyroad-3-gone.png");
		_destroyed = id;
	}

	// The server keeps the destroyed message in the chat's numbered history. Bob's next message
	// comes with a number one past the gap it left; the clients pull the gap from the server, and
	// the destroyed message must not come back with it on either side, also when Bob writes more
	// than a minute later (what was removed in the last minute is dropped anyway): the probe ends
	// that minute in both clients instead of the test waiting it out.
	void staysGoneWhenThePeerWritesAgain() {
		QVERIFY(!_destroyed.isEmpty());
		for (const auto client : { &_alice, &_bob }) {
			QVERIFY(!ClientSession::askProbe(client->probe, "forget-removed", kProbeWait).isEmpty());
		}
		const auto next = _server.control({ { "action", "message" }, { "from", kBob }, { "to", kAlice },
			{ "body", "Numbers are in the shared folder" } }).value("id").toString();
		QVERIFY(!next.isEmpty());
		QVERIFY(AppTest::waitFor([&] { return holds(_alice, kBob, next) && holds(_bob, kAlice, next); }, kWait));
		// Long enough for the pull of the gap and its answer.
		QTest::qWait(5000);
		screenshot("destroyroad-4-peer-wrote.png");
		QVERIFY2(!holds(_alice, kBob, _destroyed), QJsonDocument(chat(_alice, kBob)).toJson().constData());
		QVERIFY2(!holds(_bob, kAlice, _destroyed), QJsonDocument(chat(_bob, kAlice)).toJson().constData());
	}

	void quitsCleanly() {
		for (const auto client : { &_alice, &_bob }) {
			QVERIFY2(ClientSession::stopClient(client->process), client->process.output().right(4000).constData());
		}
	}
};

QTEST_MAIN(DestroyRoadTest)
#include "tst_destroyroad.moc"
