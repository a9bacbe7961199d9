// The main widget hub signed in for real to the test chat server: received messages reach their
// chats' histories, receipts reach the stored messages, the back stack of chats, profiles and
// overviews, deletes and destructions obeyed only from the senders that may give them, and a send
// refused by a dropped connection resent.
#include "../gui/guitestsupport.h"
#include "../xmpp/chatserver.h"

#include "app.h"
#include "history.h"
#include "hubpanes.h"
#include "mainwidget.h"
#include "pspecific_linux.h"

#include "core/settings.h"
#include "storage/localdb.h"
#include "xmpp/xmppmessageobject.h"
#include "xmpp/xmppmessagestore.h"
#include "xmpp/xmpppeer.h"
#include "xmpp/xmpppeers.h"

#include <QtTest>

#include <memory>

using ChatTest::kWait;
using Xmpp::Message;

namespace {

const auto kSelf = QStringLiteral("u1001");
const auto kBob = QStringLiteral("u1002");
const auto kCarol = QStringLiteral("u1003");
const auto kGroup = QStringLiteral("u1001_1");

} // namespace

class MainWidgetTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	ChatTest::ChatServer _server;
	std::unique_ptr<MainWidget> _main;

	QJsonObject control(const QJsonObject &command) {
		return _server.control(command);
	}

	// A text from a user to the signed-in user or a group, as the server delivers it; its id once
	// the client stored it.
	QString incoming(const QString &from, const QString &to, const QString &body) {
		const auto id = control({ { "action", "message" }, { "from", from }, { "to", to }, { "body", body } })
			.value("id").toString();
		const auto stored = [&] { return Xmpp::messageData()->message(id) != nullptr; };
		return (!id.isEmpty() && QTest::qWaitFor(stored, kWait)) ? id : QString();
	}

	// Everything the server sent before it has been handled once a later message of Bob arrived:
	// one stream, handled in order.
	bool settled() {
		return !incoming(kBob, kSelf, QStringLiteral("sentinel")).isEmpty();
	}

	static bool stored(const QString &id) {
		const auto message = Xmpp::messageData()->message(id);
		return message && Xmpp::messageData()->contains(id);
	}

private slots:
	void initTestCase() {
		psInitResources();
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		App::loadChatBackground(21, QImage(), true);
		initHistoryTextOptions();
		cSetLang(0);
		cSetSecurityMode(true);
		QVERIFY(_server.start(_dir.path()));
		QVERIFY(ChatTest::discoverServer());
		QVERIFY(ChatTest::signIn(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.test")));
		_main = std::make_unique<MainWidget>(nullptr);
		_main->resize(900, 600);
		QCOMPARE(historyHost(), static_cast<HistoryHost*>(_main.get()));
	}

	void cleanupTestCase() {
		// Pulls of held-back messages finish before the session goes.
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), kWait);
		QTest::qWait(500);
		_main.reset();
		QVERIFY(historyHost() != nullptr);
		App::allHistories().clearAll();
		Xmpp::xmppManager()->logout(true);
		Local::DB::closeDB();
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}

	void cleanup() {
		cSetSecurityMode(true);
		_main->closeChat();
	}

	// Each kind of received message ends in its chat's history, as an unread row, and moves the
	// chat up the chat list; with the security mode off only the customer service gets through.
	void incomingReachesItsChat_data() {
		QTest::addColumn<QString>("from");
		QTest::addColumn<QString>("to");
		QTest::addColumn<QString>("chat");
		QTest::addColumn<bool>("open");
		QTest::addColumn<bool>("security");
		QTest::addColumn<bool>("shown");
		QTest::newRow("from a contact") << kBob << kSelf << kBob << false << true << true;
		QTest::newRow("into a group") << kCarol << kGroup << kGroup << false << true << true;
		QTest::newRow("into the open chat") << kBob << kSelf << kBob << true << true << true;
		QTest::newRow("security mode off") << kBob << kSelf << kBob << false << false << false;
	}

	void incomingReachesItsChat() {
		QFETCH(QString, from);
		QFETCH(QString, to);
		QFETCH(QString, chat);
		QFETCH(bool, open);
		QFETCH(bool, security);
		QFETCH(bool, shown);
		if (open) {
			_main->showPeerHistory(chat, QString(), false);
			QCOMPARE(_main->currentPeer(), chat);
		}
		cSetSecurityMode(security);
		const auto history = App::historyForPeer(chat);
		const auto unreadBefore = history->unreadCount();
		const auto orderBefore = history->orderValue();
		const auto id = incoming(from, to, QStringLiteral("hello from %1").arg(from));
		QVERIFY(!id.isEmpty());
		if (!shown) {
			QVERIFY(settled());
			QVERIFY(!App::itemById(chat, id));
			return;
		}
		QTRY_VERIFY_WITH_TIMEOUT(App::itemById(chat, id) != nullptr, kWait);
		const auto item = App::itemById(chat, id);
		QCOMPARE(item->history(), history);
		QCOMPARE(history->lastMessageItem(), item);
		QVERIFY2(history->unreadCount() > unreadBefore, qPrintable(QStringLiteral("%1 -> %2, peer %3").arg(unreadBefore).arg(history->unreadCount()).arg(Xmpp::peerData()->peer(chat)->unreadNumber())));
		QVERIFY(history->orderValue() > orderBefore);
		QVERIFY(App::allHistories().unreadCount > 0);
	}

	// Sent into the open chat: acknowledged by the server it is sent, and the peer's receipts move
	// it on, never back.
	void receiptsReachTheSentMessage() {
		_main->showPeerHistory(kBob, QString(), false);
		const auto uid = _main->sendTextMessage(kBob, QStringLiteral("  how are you?  "), QString(), QStringList(), false);
		QVERIFY(!uid.isEmpty());
		const auto message = Xmpp::messageData()->message(uid);
		QVERIFY(message);
		QCOMPARE(message->content(), QStringLiteral("how are you?"));
		QVERIFY(App::itemById(kBob, uid));
		QTRY_COMPARE_WITH_TIMEOUT(int(message->state()), int(Message::Success), kWait);
		QCOMPARE(int(message->readState()), int(Message::Sent));

		control({ { "action", "hubctrl" }, { "to", kSelf }, { "from", kBob }, { "kind", "read_receipts" }, { "body", uid } });
		QTRY_COMPARE_WITH_TIMEOUT(int(message->readState()), int(Message::peerRead), kWait);
		QVERIFY(message->mediaIsRead());
		// A late delivery receipt does not move it back.
		control({ { "action", "hubctrl" }, { "to", kSelf }, { "from", kBob }, { "kind", "recv_receipts" }, { "body", uid } });
		QVERIFY(settled());
		QCOMPARE(int(message->readState()), int(Message::peerRead));

		// Nothing goes into a chat the user does not see.
		QVERIFY(_main->sendTextMessage(kCarol, QStringLiteral("not shown"), QString(), QStringList(), false).isEmpty());
		// A text of blanks sends nothing.
		QVERIFY(_main->sendTextMessage(kBob, QStringLiteral(" \t\n "), QString(), QStringList(), false).isEmpty());
	}

	// A long text goes in parts of at most 4096 characters.
	void longTextsAreSplit() {
		_main->showPeerHistory(kBob, QString(), false);
		const auto before = App::historyForPeer(kBob)->lastMessageItem();
		const auto text = QString(4096, QLatin1Char('a')) + QStringLiteral(" tail");
		const auto first = _main->sendTextMessage(kBob, text, QString(), QStringList(), false);
		QVERIFY(!first.isEmpty());
		QCOMPARE(Xmpp::messageData()->message(first)->content().size(), 4096);
		const auto last = App::historyForPeer(kBob)->lastMessageItem();
		QVERIFY(last && last != before && last->messageId() != first);
		QCOMPARE(Xmpp::messageData()->message(last->messageId())->content(), QStringLiteral("tail"));
	}

	// The back stack: leaving a chat for a profile or an overview pushes it, leaving a profile for
	// an overview pushes the profile, going back walks the entries back; opening a chat from a page
	// empties the stack.
	void navigationStack() {
		const auto peers = Xmpp::peerData();
		const auto bob = peers->peer(kBob);
		const auto carol = peers->peer(kCarol);
		QVERIFY(bob && carol);

		_main->showPeerHistory(kBob, QString(), false);
		QCOMPARE(_main->currentPeer(), kBob);
		QVERIFY(_main->layoutStacks().empty());

		_main->showPeerProfile(carol, false, -1, false);
		QVERIFY(_main->profilePage());
		QCOMPARE(int(_main->layoutStacks().size()), 1);
		QCOMPARE(_main->layoutStacks().back()->type(), 0);
		QCOMPARE(_main->layoutStacks().back()->peer, bob);
		QCOMPARE(_main->stackedPeer(), bob);

		// A profile left for another profile pushes nothing.
		_main->showPeerProfile(bob, false, -1, false);
		QCOMPARE(int(_main->layoutStacks().size()), 1);

		// Profile to overview pushes the profile.
		_main->openMediaOverview(carol, 3, -2, false, -1);
		QVERIFY(_main->overviewPage());
		QVERIFY(!_main->profilePage());
		QCOMPARE(int(_main->layoutStacks().size()), 2);
		QCOMPARE(_main->layoutStacks().back()->type(), 1);
		QCOMPARE(_main->activePeer(), kCarol);

		// The same overview again with another kind switches it in place.
		_main->openMediaOverview(carol, 0, -2, false, -1);
		QCOMPARE(int(_main->layoutStacks().size()), 2);
		QCOMPARE(_main->overviewPage()->property("kind").toInt(), 0);

		_main->goBack();
		QVERIFY(_main->profilePage());
		QCOMPARE(_main->profilePage()->property("peer").toString(), kBob);
		QCOMPARE(int(_main->layoutStacks().size()), 1);

		_main->goBack();
		QVERIFY(!_main->profilePage());
		QCOMPARE(_main->currentPeer(), kBob);
		QVERIFY(_main->layoutStacks().empty());

		// Opening a chat from a page empties the whole stack.
		_main->showPeerProfile(carol, false, -1, false);
		_main->openMediaOverview(carol, 0, -2, false, -1);
		QCOMPARE(int(_main->layoutStacks().size()), 2);
		_main->showPeerHistory(kCarol, QString(), false);
		QVERIFY(_main->layoutStacks().empty());
		QVERIFY(!_main->overviewPage());
		QCOMPARE(_main->currentPeer(), kCarol);

		// Going back with nothing stacked closes the chat.
		_main->goBack();
		QVERIFY(_main->currentPeer().isEmpty());
	}

	// Commands that take messages away, from each kind of sender: the peer may destroy its own
	// messages of the chat, the user's other devices and the service may delete; nobody else.
	void deletesAndDestructions_data() {
		QTest::addColumn<QString>("action");
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QString>("from");
		QTest::addColumn<bool>("removed");
		QTest::newRow("peer destroys its message") << "hubctrl" << "remote_destroy" << kBob << true;
		QTest::newRow("third user destroys it") << "hubctrl" << "remote_destroy" << kCarol << false;
		QTest::newRow("outside domain destroys it") << "hubctrl" << "remote_destroy" << "u1002@evil.test/x" << false;
		QTest::newRow("peer burns it as read") << "hubctrl" << "destroy_receipts" << kBob << true;
		QTest::newRow("third user burns it") << "hubctrl" << "destroy_receipts" << kCarol << false;
		QTest::newRow("other device deletes it") << "hubpush" << "delete-messages" << "self" << true;
		QTest::newRow("service deletes it") << "hubpush" << "delete-messages" << "service" << true;
		QTest::newRow("peer deletes it") << "hubpush" << "delete-messages" << kBob << false;
		QTest::newRow("group room deletes it") << "hubpush" << "delete-messages" << "u1001_1@conference.pexi.test" << false;
	}

	void deletesAndDestructions() {
		QFETCH(QString, action);
		QFETCH(QString, kind);
		QFETCH(QString, from);
		QFETCH(bool, removed);
		const auto id = incoming(kBob, kSelf, QStringLiteral("to be taken"));
		QVERIFY(!id.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(App::itemById(kBob, id) != nullptr, kWait);
		const auto seqNo = Xmpp::messageData()->message(id)->seqNo();
		QVERIFY(seqNo > 0);
		auto command = QJsonObject{ { "action", action }, { "to", kSelf }, { "kind", kind }, { "from", from } };
		if (action == "hubctrl") {
			command.insert("body", id);
		} else {
			command.insert("peer", kBob);
			command.insert("seqs", QJsonArray{ double(seqNo) });
		}
		QCOMPARE(control(command).value("sent").toInt(), 1);
		QVERIFY(settled());
		QCOMPARE(!stored(id), removed);
		QCOMPARE(App::itemById(kBob, id) == nullptr, removed);
	}

	// A whole conversation destroyed by its peer goes up to the command's time; a command naming
	// someone else's conversation is dropped.
	void conversationDestruction() {
		const auto older = incoming(kBob, kSelf, QStringLiteral("older"));
		QVERIFY(!older.isEmpty());
		const auto until = Xmpp::messageData()->message(older)->timestampValue();
		QTest::qWait(20);
		const auto newer = incoming(kBob, kSelf, QStringLiteral("newer"));
		QVERIFY(!newer.isEmpty());
		QVERIFY(Xmpp::messageData()->message(newer)->timestampValue() > until);

		// Carol cannot empty Alice's chat with Bob.
		control({ { "action", "hubctrl" }, { "to", kSelf }, { "from", kCarol }, { "kind", "jid_remote_destroy" },
			{ "body", "u1002@pexi.test" }, { "timestamp", double(until) } });
		QVERIFY(settled());
		QVERIFY(stored(older));

		control({ { "action", "hubctrl" }, { "to", kSelf }, { "from", kBob }, { "kind", "jid_remote_destroy" },
			{ "body", "u1002@pexi.test" }, { "timestamp", double(until) } });
		QTRY_VERIFY_WITH_TIMEOUT(!stored(older), kWait);
		QVERIFY(stored(newer));
		QVERIFY(App::itemById(kBob, newer));
	}

	// A conversation deleted on another device goes with its rows; a stranger's push is dropped.
	void deletedSessions() {
		const auto id = incoming(kCarol, kSelf, QStringLiteral("in carol's chat"));
		QVERIFY(!id.isEmpty());
		control({ { "action", "hubpush" }, { "to", kSelf }, { "kind", "delete-session" }, { "peer", kCarol },
			{ "from", kBob } });
		QVERIFY(settled());
		QVERIFY(stored(id));

		_main->showPeerHistory(kCarol, QString(), false);
		control({ { "action", "hubpush" }, { "to", kSelf }, { "kind", "delete-session" }, { "peer", kCarol },
			{ "from", "self" } });
		QTRY_VERIFY_WITH_TIMEOUT(!stored(id), kWait);
		QVERIFY(!App::itemById(kCarol, id));
		QVERIFY(App::historyForPeer(kCarol)->isEmpty());
		// The open chat closed with it.
		QVERIFY(_main->currentPeer().isEmpty());
	}

	// A send the connection refuses fails at once; resent once the session is back, the new copy is
	// sent and the failed one goes.
	void resendAfterRefusedSend() {
		_main->showPeerHistory(kBob, QString(), false);
		const auto manager = Xmpp::xmppManager();
		// The client may be back before the send: then the text went out and the next try is made.
		QString failed;
		for (auto attempt = 0; attempt != 5 && failed.isEmpty(); ++attempt) {
			QTRY_COMPARE_WITH_TIMEOUT(manager->xmppConnectState(), 2, 60000);
			QCOMPARE(control({ { "action", "drop" }, { "user", kSelf } }).value("dropped").toInt(), 1);
			QTRY_VERIFY_WITH_TIMEOUT(manager->xmppConnectState() != 2, kWait);
			const auto id = _main->sendTextMessage(kBob, QStringLiteral("sent while away"), QString(), QStringList(), false);
			QVERIFY(!id.isEmpty());
			if (Xmpp::messageData()->message(id)->state() == Message::Error) {
				failed = id;
			}
		}
		QVERIFY(!failed.isEmpty());
		QVERIFY(App::itemById(kBob, failed));

		QTRY_COMPARE_WITH_TIMEOUT(manager->xmppConnectState(), 2, 60000);
		_main->resendFailedMsg(kBob, failed);
		const auto last = App::historyForPeer(kBob)->lastMessageItem();
		QVERIFY(last && last->messageId() != failed);
		const auto again = Xmpp::messageData()->message(last->messageId());
		QCOMPARE(again->content(), QStringLiteral("sent while away"));
		QTRY_COMPARE_WITH_TIMEOUT(int(again->state()), int(Message::Success), kWait);
		QVERIFY(!stored(failed));
		QVERIFY(!App::itemById(kBob, failed));

		// Only a failed message is resent.
		const auto count = App::historyForPeer(kBob)->blocks.size();
		_main->resendFailedMsg(kBob, again->uniqueId());
		QCOMPARE(App::historyForPeer(kBob)->lastMessageItem()->messageId(), again->uniqueId());
		QCOMPARE(App::historyForPeer(kBob)->blocks.size(), count);
	}
};

QTEST_MAIN(MainWidgetTest)
#include "tst_mainwidget.moc"
