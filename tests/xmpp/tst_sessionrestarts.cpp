// What a restart of the client keeps, against the loopback test chat server. Chats whose records
// the info database lost: a repair that dropped the records of a contact or a group while their
// list's sync version stayed (the next sign-in asked for nothing, and the chat was gone for good),
// the same loss with no repair seen, and messages of senders the account has no chat with; the
// chat comes back with its stored messages, a message of it is stored once, and no key bundle is
// asked for in a loop. And a chat read just before the program ended stays read. And the user's own
// lines in a channel and a bot chat, which come back from the server's pull after a restart.

#include "chatserver.h"
#include "core/constants.h"
#include "records/persistentobject.h"
#include "records/xmpphost.h"
#include "records/xmppkeybundlewrites.h"
#include "storage/localdb.h"
#include "xmppmanager.h"
#include "xmppiqmanager.h"
#include "xmppfetch.h"
#include "xmppkeybundles.h"
#include "xmpprequestframe.h"
#include "xmppslices.h"
#include "xmppmessagefactory.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace Xmpp;

using ChatTest::kWait;

namespace {

const auto kResource = QStringLiteral("desktop.lnx.test");
const auto kAlice = QStringLiteral("u1001");
const auto kBob = QStringLiteral("u1002");
const auto kCarol = QStringLiteral("u1003");
const auto kGroup = QStringLiteral("u1001_1");
const auto kChannel = QStringLiteral("ch_news");
const auto kBot = QStringLiteral("bot_help");
const auto kGreeting = QStringLiteral("Hello, I am Helper. Send /help to see what I can do.");
const auto kHelp = QStringLiteral("I answer these commands:\n/start - who I am\n/help - this list");
const auto kCleanUnreadPath = QStringLiteral("/protocol/xmpp/iq/session#cleanunread");

} // namespace

class SessionRestartsTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	QHash<QString, QStringList> _sent; // chat -> message ids, oldest first

	QJsonObject control(const QJsonObject &command) {
		return _server.control(command);
	}

	int iqs(const QString &element) {
		int count = 0;
		for (const auto &entry : _server.state().value(QStringLiteral("iqs")).toArray()) {
			count += entry.toString().startsWith(element + QLatin1Char('#')) ? 1 : 0;
		}
		return count;
	}

	bool acked(const QString &id) {
		return _server.state().value(QStringLiteral("acks")).toArray().contains(id);
	}

	// A message of Bob's to Alice or to the group; its id.
	QString send(const QString &to, const QString &body) {
		const auto id = control({ { QStringLiteral("action"), QStringLiteral("message") },
			{ QStringLiteral("from"), kBob }, { QStringLiteral("to"), to },
			{ QStringLiteral("body"), body } }).value(QStringLiteral("id")).toString();
		if (!id.isEmpty()) {
			_sent[to == kAlice ? kBob : to].append(id);
		}
		return id;
	}

	// The chat from its newest message back along the links, oldest first.
	QStringList chain(const QString &peerName) {
		QStringList result;
		const auto peer = peerData()->peer(peerName);
		QSet<QString> seen;
		for (auto cursor = peer ? peer->lastMessage() : QString(); !cursor.isEmpty() && !seen.contains(cursor);) {
			seen.insert(cursor);
			const auto message = messageData()->message(cursor);
			if (!message) {
				break;
			}
			result.prepend(cursor);
			cursor = message->prev();
		}
		return result;
	}

	bool waitSettled() {
		QTest::qWait(300);
		// Allowing for what the machine withheld, as the sign-in's own waits do: an emulated run
		// beside busy native tests ran out of the bound here.
		TestSupport::waitAllowingForLoad([&] { return ChatTest::settled() && !manager()->requestFrame().replySlices().busy(); }, kWait);
		QTest::qWait(200);
		return ChatTest::settled();
	}

	XmppManager *manager() {
		return xmppManager();
	}

	void signOut() {
		manager()->logout(true);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->xmppConnectState(), 0, kWait);
		reset();
		Local::DB::closeDB();
	}

	// Every record of a peer and its entry in its list, as a damaged table loses them.
	static void dropRecords(const QString &listKey, const QString &id, const QMetaObject *meta,
			QString (*key)(const QString &, const QString &)) {
		for (const auto &name : PersistentObject::storedNames(meta)) {
			Local::DB::deleteInfoValue(key(id, name));
		}
		auto list = Local::DB::getInfoValue(listKey).toStringList();
		list.removeAll(id);
		QVERIFY(Local::DB::putInfoValue(listKey, list));
	}

	// The info database of the account opened by a repair, as after a damaged table: its CURRENT
	// file broken, which the open takes for a damaged database (no record is lost by it).
	void breakInfoDatabase() {
		const auto jid = kAlice + QLatin1Char('@') + server()->xmppDomain;
		const auto folder = Local::DB::_initDBBaseQString(cWorkingDir() + QStringLiteral("zdata/"), jid);
		QFile current(QDir(folder).filePath(QStringLiteral("CURRENT")));
		QVERIFY(current.open(QIODevice::WriteOnly | QIODevice::Truncate));
		current.write("MANIFEST-");
	}

private slots:
	void initTestCase() {
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
		for (int i = 0; i < 5; ++i) {
			QVERIFY(!send(kAlice, QStringLiteral("to alice %1").arg(i)).isEmpty());
			QVERIFY(!send(kGroup, QStringLiteral("to the group %1").arg(i)).isEmpty());
		}
		QTRY_COMPARE_WITH_TIMEOUT(chain(kBob), _sent.value(kBob), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chain(kGroup), _sent.value(kGroup), kWait);
		QVERIFY(waitSettled());
	}

	void cleanupTestCase() {
		_session.end();
	}

	void chatComesBack_data() {
		QTest::addColumn<bool>("contact");
		QTest::addColumn<bool>("group");
		QTest::addColumn<bool>("repaired");
		QTest::newRow("the contact's records, repaired") << true << false << true;
		QTest::newRow("the group's records, repaired") << false << true << true;
		QTest::newRow("both, repaired") << true << true << true;
		// Lost with no repair seen (a list written without them): the message that comes fetches
		// its chat.
		QTest::newRow("the contact's records, no repair seen") << true << false << false;
		QTest::newRow("the group's records, no repair seen") << false << true << false;
	}
	void chatComesBack() {
		QFETCH(bool, contact);
		QFETCH(bool, group);
		QFETCH(bool, repaired);
		if (contact) {
			dropRecords(kContactsKey, kBob, &User::staticMetaObject, &userPropertyKey);
		}
		if (group) {
			dropRecords(kGroupsKey, kGroup, &Group::staticMetaObject, &groupPropertyKey);
		}
		signOut();
		if (repaired) {
			breakInfoDatabase();
		}
		_server.clearRecords();
		QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
		QVERIFY(waitSettled());
		QCOMPARE(Local::DB::infoRecordsLost(), false);
		if (repaired) {
			// Asked for whole again: the chats are back with their stored messages.
			QCOMPARE(peerData()->isContact(kBob), true);
			QCOMPARE(peerData()->isJoinedGroup(kGroup), true);
			QTRY_COMPARE_WITH_TIMEOUT(chain(kBob), _sent.value(kBob), kWait);
			QTRY_COMPARE_WITH_TIMEOUT(chain(kGroup), _sent.value(kGroup), kWait);
		}
		// A message of each chat now: stored once, in its place, and acknowledged.
		const auto toAlice = send(kAlice, QStringLiteral("after, to alice"));
		const auto toGroup = send(kGroup, QStringLiteral("after, to the group"));
		QTRY_COMPARE_WITH_TIMEOUT(chain(kBob), _sent.value(kBob), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chain(kGroup), _sent.value(kGroup), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(acked(toAlice) && acked(toGroup), kWait);
		QVERIFY(waitSettled());
		QCOMPARE(peerData()->isContact(kBob), true);
		QCOMPARE(peerData()->isJoinedGroup(kGroup), true);
		// The keys came with the lists: none was asked for, and no sync ran more than once a kind.
		QCOMPARE(iqs(QStringLiteral("friendkeysbundlequery")), 0);
		QCOMPARE(iqs(QStringLiteral("mucroomkeysbundlequery")), 0);
		QVERIFY2(iqs(QStringLiteral("allinfosync")) <= 3, qPrintable(QString::number(iqs(QStringLiteral("allinfosync")))));
	}

	// A chat read here (the chat screen asks for the server's count to be cleared a few seconds
	// later) and the program ended before that, by a quit or a kill: after the restart the chat
	// is read, here and on the server. The server's count came back at the sign-in.
	void readChatStaysRead_data() {
		QTest::addColumn<int>("delayMs");
		QTest::addColumn<bool>("killed");
		QTest::newRow("quit at once") << 0 << false;
		QTest::newRow("quit after half a second") << 500 << false;
		QTest::newRow("quit after two seconds") << 2000 << false;
		QTest::newRow("killed after half a second") << 500 << true;
		QTest::newRow("killed after two seconds") << 2000 << true;
	}
	void readChatStaysRead() {
		QFETCH(int, delayMs);
		QFETCH(bool, killed);
		const auto peer = peerData()->peer(kBob);
		QVERIFY(peer);
		const auto before = peer->unreadNumber();
		for (int i = 0; i < 3; ++i) {
			QVERIFY(!send(kAlice, QStringLiteral("unread %1").arg(i)).isEmpty());
		}
		QTRY_COMPARE_WITH_TIMEOUT(peer->unreadNumber(), before + 3, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chain(kBob), _sent.value(kBob), kWait);
		QVERIFY(waitSettled());
		_server.clearRecords();
		// Read, its clear due a few seconds later.
		manager()->cleanSessionUnreadAfter(kBob, 5000, true);
		peer->setUnreadNumber(0);
		QTest::qWait(delayMs);
		if (!killed) {
			manager()->sendPendingBeforeQuit(kBob, 500);
		}
		const auto clears = [&] {
			int count = 0;
			for (const auto &entry : _server.state().value(QStringLiteral("controls")).toArray()) {
				count += entry.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("cleanunread");
			}
			return count;
		};
		QCOMPARE(clears(), killed ? 0 : 1);
		signOut();
		QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
		QVERIFY(waitSettled());
		QCOMPARE(peerData()->peer(kBob)->unreadNumber(), 0);
		// The server holds it too: a sign-in after one more start has nothing to restore.
		QTRY_VERIFY_WITH_TIMEOUT(clears() >= 1, kWait);
		QVERIFY(waitSettled());
		signOut();
		QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
		QVERIFY(waitSettled());
		QCOMPARE(peerData()->peer(kBob)->unreadNumber(), 0);
		QCOMPARE(Local::DB::getInfoValue(kUnreadClearsKey), QVariant());
	}

	// A chat shown and not read (opened at an older message, or in an inactive window), the program
	// killed before the showing's clear went: nothing was kept, and after the restart the chat
	// counts what the server counts. The showing's kept clear took the chat for read.
	void shownChatNotReadStaysUnread() {
		const auto serverUnread = [&] {
			return control({ { "action", "unread" }, { "user", kAlice }, { "peer", kBob } }).value("unread").toInt();
		};
		auto peer = peerData()->peer(kBob);
		const auto before = peer->unreadNumber();
		for (int i = 0; i < 2; ++i) {
			QVERIFY(!send(kAlice, QStringLiteral("shown, not read %1").arg(i)).isEmpty());
		}
		QTRY_COMPARE_WITH_TIMEOUT(peer->unreadNumber(), before + 2, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chain(kBob), _sent.value(kBob), kWait);
		QVERIFY(waitSettled());
		manager()->cleanSessionUnreadAfter(kBob, 5000);
		QCOMPARE(manager()->fetch().unreadClearedUpTo(kBob), qint64(-1));
		signOut();
		QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
		QVERIFY(waitSettled());
		peer = peerData()->peer(kBob);
		QVERIFY(peer->unreadNumber() >= 2);
		QCOMPARE(peer->unreadNumber(), serverUnread());
		// Read now, for the next cases.
		manager()->cleanSessionUnreadAfter(kBob, 0, true);
		peer->setUnreadNumber(0);
		QTRY_COMPARE_WITH_TIMEOUT(serverUnread(), 0, kWait);
		QVERIFY(waitSettled());
	}

	// Read here as it came (the clear kept, due a few seconds later) and the program ended before
	// the clear went; then newer messages came while it was away: the count is theirs alone, not
	// the server's, which still holds the message read here. The clear does not go (it would
	// clear the newer ones at the server too), and the next start counts the same; once the chat
	// is read again the clear goes and nothing is kept.
	void newerMessagesStayUnread_data() {
		QTest::addColumn<int>("away");
		QTest::newRow("one while away") << 1;
		QTest::newRow("two while away") << 2;
		QTest::newRow("five while away") << 5;
	}
	void newerMessagesStayUnread() {
		QFETCH(int, away);
		const auto serverUnread = [&] {
			return control({ { "action", "unread" }, { "user", kAlice }, { "peer", kBob } }).value("unread").toInt();
		};
		auto peer = peerData()->peer(kBob);
		QVERIFY(!send(kAlice, QStringLiteral("read as it came")).isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(peer->unreadNumber() > 0, kWait);
		QVERIFY(waitSettled());
		manager()->cleanSessionUnreadAfter(kBob, 5000, true);
		peer->setUnreadNumber(0);
		signOut();
		for (int i = 0; i < away; ++i) {
			QVERIFY(!send(kAlice, QStringLiteral("while away %1").arg(i)).isEmpty());
		}
		QVERIFY(serverUnread() > away);
		for (int start = 0; start < 2; ++start) {
			QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
			QVERIFY(waitSettled());
			QTRY_COMPARE_WITH_TIMEOUT(chain(kBob), _sent.value(kBob), kWait);
			QCOMPARE(peerData()->peer(kBob)->unreadNumber(), away);
			QVERIFY(serverUnread() > away);
			if (start == 0) {
				signOut();
			}
		}
		peer = peerData()->peer(kBob);
		manager()->cleanSessionUnreadAfter(kBob, 0, true);
		peer->setUnreadNumber(0);
		QTRY_COMPARE_WITH_TIMEOUT(serverUnread(), 0, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->fetch().unreadClearedUpTo(kBob), qint64(-1), kWait);
		QCOMPARE(Local::DB::getInfoValue(kUnreadClearsKey), QVariant());
	}

	// A chat read as its messages come keeps its clear with the newest number read: the answer
	// to a clear sent before that message was read leaves it kept (a kill then had the server's
	// count of the later message back at the next sign-in), and the later read's clear goes after
	// that answer, one at a time, and takes it.
	void clearOfALaterReadKeptPastAnEarlierAnswer() {
		const auto peer = peerData()->peer(kBob);
		const auto seqOf = [](const QString &id) {
			const auto message = messageData()->message(id);
			return message ? message->seqNo() : -1;
		};
		const auto first = send(kAlice, QStringLiteral("read as it came 1"));
		QTRY_VERIFY_WITH_TIMEOUT(seqOf(first) > 0, kWait);
		manager()->cleanSessionUnreadAfter(kBob, 60000, true);
		peer->setUnreadNumber(0);
		QCOMPARE(manager()->fetch().unreadClearedUpTo(kBob), seqOf(first));
		QVERIFY(waitSettled());
		_server.clearRecords();
		const auto clears = [&] {
			int count = 0;
			for (const auto &entry : _server.state().value(QStringLiteral("controls")).toArray()) {
				count += entry.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("cleanunread");
			}
			return count;
		};
		// The clear goes, and is answered late: the second message is read before its answer is in.
		_server.setMode(kCleanUnreadPath, QStringLiteral("late"));
		const auto restore = qScopeGuard([&] { _server.setMode(kCleanUnreadPath, QStringLiteral("ok")); });
		QVERIFY(manager()->cleanSessionUnread(kBob));
		const auto second = send(kAlice, QStringLiteral("read as it came 2"));
		QTRY_VERIFY_WITH_TIMEOUT(seqOf(second) > seqOf(first), kWait);
		manager()->cleanSessionUnreadAfter(kBob, 0, true);
		peer->setUnreadNumber(0);
		QCOMPARE(manager()->fetch().unreadClearedUpTo(kBob), seqOf(second));
		QTRY_COMPARE_WITH_TIMEOUT(clears(), 1, kWait);
		QCOMPARE(manager()->fetch().unreadClearedUpTo(kBob), seqOf(second));
		_server.setMode(kCleanUnreadPath, QStringLiteral("ok"));
		QTRY_COMPARE_WITH_TIMEOUT(manager()->fetch().unreadClearedUpTo(kBob), qint64(-1), kWait);
		QVERIFY(waitSettled());
		QCOMPARE(clears(), 2);
	}

	// A chat read here whose clear waits for its answer when the path to the server is cut, while
	// newer messages come into the chat: the clear is not sent again on the next connection, where
	// it would clear those too at the server and on the account's other devices. They stay unread
	// here and at the server, the clear kept; once they are read here it goes.
	void clearHeldOverACutLeavesNewerUnread() {
		const auto serverUnread = [&] {
			return control({ { "action", "unread" }, { "user", kAlice }, { "peer", kBob } }).value("unread").toInt();
		};
		const auto clearsSent = [&] {
			int count = 0;
			for (const auto &entry : _server.state().value(QStringLiteral("iqs")).toArray()) {
				count += entry.toString().endsWith(QLatin1String("#cleanunread"));
			}
			return count;
		};
		const auto setStreamsOpen = [&](bool open) {
			control({ { QStringLiteral("action"), QStringLiteral("streams") }, { QStringLiteral("open"), open } });
		};
		auto peer = peerData()->peer(kBob);
		const auto before = peer->unreadNumber();
		for (int i = 0; i < 3; ++i) {
			QVERIFY(!send(kAlice, QStringLiteral("read before the cut %1").arg(i)).isEmpty());
		}
		QTRY_COMPARE_WITH_TIMEOUT(peer->unreadNumber(), before + 3, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(chain(kBob), _sent.value(kBob), kWait);
		QVERIFY(waitSettled());
		const auto counted = serverUnread();
		QVERIFY(counted >= 3);
		_server.clearRecords();
		// Read here; the clear goes into the cut path: the server never has it.
		_server.setMode(kCleanUnreadPath, QStringLiteral("stall"));
		const auto restore = qScopeGuard([&] {
			_server.setMode(kCleanUnreadPath, QStringLiteral("ok"));
			setStreamsOpen(true);
		});
		manager()->cleanSessionUnreadAfter(kBob, 0, true);
		peer->setUnreadNumber(0);
		QTRY_COMPARE_WITH_TIMEOUT(clearsSent(), 1, kWait);
		const auto kept = manager()->fetch().unreadClearedUpTo(kBob);
		QVERIFY(kept > 0);
		// Five more while the path is cut: the server keeps them.
		const auto stored = control({ { "action", "store" }, { "from", kBob }, { "to", kAlice },
			{ "body", "while cut" }, { "count", 5 } }).value("ids").toVariant().toStringList();
		QCOMPARE(stored.size(), 5);
		_sent[kBob] += stored;
		// The connection is given up on, and comes back once the path is.
		QSignalSpy back(manager(), &XmppManager::reloginSucceed);
		setStreamsOpen(false);
		QCOMPARE(control({ { "action", "drop" }, { "user", kAlice } }).value("dropped").toInt(), 1);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->xmppConnectState(), 0, kWait);
		_server.setMode(kCleanUnreadPath, QStringLiteral("ok"));
		setStreamsOpen(true);
		QTRY_VERIFY_WITH_TIMEOUT(back.count() >= 1, 3 * kWait);
		QVERIFY(waitSettled());
		QTRY_COMPARE_WITH_TIMEOUT(chain(kBob), _sent.value(kBob), kWait);
		// A clear still waiting for its answer would go again within ten ticks.
		const auto tick = manager()->iqRequestManager().tickInterval();
		manager()->iqRequestManager().setTickInterval(10);
		QTest::qWait(300);
		manager()->iqRequestManager().setTickInterval(tick);
		peer = peerData()->peer(kBob);
		QCOMPARE(peer->unreadNumber(), 5);
		QCOMPARE(serverUnread(), counted + 5);
		QCOMPARE(clearsSent(), 1);
		QCOMPARE(manager()->fetch().unreadClearedUpTo(kBob), kept);
		// Read here: now the clear goes.
		manager()->cleanSessionUnreadAfter(kBob, 0, true);
		peer->setUnreadNumber(0);
		QTRY_COMPARE_WITH_TIMEOUT(serverUnread(), 0, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->fetch().unreadClearedUpTo(kBob), qint64(-1), kWait);
		QVERIFY(waitSettled());
	}

	// The chat as its lines, oldest first: the user's own marked "me: ".
	QStringList lines(const QString &peerName) {
		QStringList result;
		for (const auto &id : chain(peerName)) {
			const auto message = messageData()->message(id);
			result.append((message->src() == self() ? QStringLiteral("me: ") : QString()) + message->content());
		}
		return result;
	}

	// A text of the user's to a channel or a bot, as the chat screen sends it; true once the
	// server's numbered copy confirmed it.
	bool sendOwn(const QString &peer, const QString &text) {
		const std::unique_ptr<MessageFactory> factory(MessageFactory::create(Message::Text));
		factory->setContent(text);
		factory->setWith(peer);
		const auto message = factory->create();
		message->setDir(Message::Send);
		message->setSrc(self());
		message->setState(Message::Inprogress);
		message->setSecurity(false);
		messageData()->addMessage(peer, message);
		const auto chat = message->dump();
		if (!chat || !manager()->sendChatMessage(peer, chat, XmppResultHandlerPtr())) {
			return false;
		}
		QElapsedTimer waited;
		waited.start();
		while (message->seqNo() <= 0 && waited.elapsed() < kWait) {
			QTest::qWait(20);
		}
		return message->seqNo() > 0;
	}

	// The user's lines to a channel and to a bot, sent here or on another device, come back from
	// the server with the chat's messages after a restart on the same data, and on a device that
	// holds none of them (a fresh data folder): each once, in their place. The address of such a
	// line is the user's own, not the channel's or the bot's, and they were dropped as forged.
	void ownChannelAndBotLinesComeBack_data() {
		QTest::addColumn<bool>("fresh");
		QTest::newRow("restart on the same data") << false;
		QTest::newRow("a fresh data folder") << true;
	}
	void ownChannelAndBotLinesComeBack() {
		QFETCH(bool, fresh);
		static QStringList channelLines, botLines; // what the server holds, over the rows
		if (!peerData()->isSubscribedChannel(kChannel) || !peerData()->isSubscribedBot(kBot)) {
			control({ { "action", "subscriptionpush" }, { "to", kAlice }, { "channel", kChannel } });
			control({ { "action", "subscriptionpush" }, { "to", kAlice }, { "bot", kBot } });
			QTRY_VERIFY_WITH_TIMEOUT(peerData()->isSubscribedChannel(kChannel) && peerData()->isSubscribedBot(kBot), kWait);
		}
		const auto row = QString::fromLatin1(QTest::currentDataTag());
		for (const auto &text : { row + " 1", row + " 2" }) {
			QVERIFY(sendOwn(kChannel, text));
			channelLines << "me: " + text;
		}
		for (const auto &[command, answer] : { std::pair{ QStringLiteral("/start"), kGreeting },
				std::pair{ QStringLiteral("/help"), kHelp } }) {
			QVERIFY(sendOwn(kBot, command));
			botLines << "me: " + command << answer;
			QTRY_COMPARE_WITH_TIMEOUT(lines(kBot), botLines, kWait);
		}
		QCOMPARE(lines(kChannel), channelLines);
		// A line to each from another device of the account: its copy comes here as it is sent.
		const auto elsewhere = row + " from another device";
		for (const auto &peer : { kChannel, kBot }) {
			QVERIFY(!control({ { "action", "message" }, { "from", kAlice }, { "to", peer }, { "body", elsewhere } })
				.value("id").toString().isEmpty());
		}
		channelLines << "me: " + elsewhere;
		botLines << "me: " + elsewhere << QStringLiteral("I know the commands /start and /help.");
		QTRY_COMPARE_WITH_TIMEOUT(lines(kChannel), channelLines, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(lines(kBot), botLines, kWait);
		QVERIFY(waitSettled());
		signOut();
		if (fresh) {
			// The account's databases, as on a device that never held the account.
			QVERIFY(QDir(cWorkingDir() + QStringLiteral("zdata/")).removeRecursively());
		}
		QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
		QVERIFY(waitSettled());
		QTRY_VERIFY_WITH_TIMEOUT(peerData()->isSubscribedChannel(kChannel) && peerData()->isSubscribedBot(kBot), kWait);
		// The sign-in's sync pulls a page of each chat's newest, which holds all of them (the pull
		// may still be storing its last lines when the session looks settled, under an emulator).
		QTRY_COMPARE_WITH_TIMEOUT(lines(kChannel), channelLines, kWait);
		QTRY_COMPARE_WITH_TIMEOUT(lines(kBot), botLines, kWait);
	}

	// The cloud disk chat's welcome text, made here at the first sign-in, stays its first line
	// after a restart once something was filed there (here or from another device of the
	// account), once: the sign-in's sync cut everything older than the chat's first number.
	void cloudWelcomeKeptAfterFiling_data() {
		QTest::addColumn<bool>("here");
		QTest::newRow("filed here") << true;
		QTest::newRow("filed on another device") << false;
	}
	void cloudWelcomeKeptAfterFiling() {
		QFETCH(bool, here);
		static QStringList filed; // what the chat holds after the welcome, over the rows
		const auto welcome = QStringLiteral("me: ") + uiText(QStringLiteral("lng_welcome_pexi_cloud"));
		QTRY_VERIFY_WITH_TIMEOUT(!lines(kAlice).isEmpty(), kWait);
		QCOMPARE(lines(kAlice).first(), welcome);
		const auto text = QString::fromLatin1(QTest::currentDataTag());
		if (here) {
			QVERIFY(sendOwn(kAlice, text));
		} else {
			QVERIFY(!control({ { "action", "message" }, { "from", kAlice }, { "to", kAlice }, { "body", text } })
				.value("id").toString().isEmpty());
		}
		filed << "me: " + text;
		QTRY_COMPARE_WITH_TIMEOUT(lines(kAlice), QStringList{ welcome } + filed, kWait);
		QVERIFY(waitSettled());
		signOut();
		QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
		QVERIFY(waitSettled());
		QTRY_COMPARE_WITH_TIMEOUT(lines(kAlice), QStringList{ welcome } + filed, kWait);
	}

	// What the user files in the own chat (the cloud disk), here or from another device, is never
	// unread: the server counts it, and no clear is ever sent for that chat, so each start took the
	// server's count for it (a badge and the count in the window's title until the chat was opened,
	// at every start).
	void ownFiledMessagesNeverUnread_data() {
		QTest::addColumn<bool>("here");
		QTest::newRow("filed here") << true;
		QTest::newRow("filed from another device") << false;
	}
	void ownFiledMessagesNeverUnread() {
		QFETCH(bool, here);
		const auto text = QStringLiteral("filed %1").arg(QString::fromLatin1(QTest::currentDataTag()));
		if (here) {
			QVERIFY(sendOwn(kAlice, text));
		} else {
			QVERIFY(!control({ { "action", "message" }, { "from", kAlice }, { "to", kAlice }, { "body", text } })
				.value("id").toString().isEmpty());
		}
		QTRY_VERIFY_WITH_TIMEOUT(lines(kAlice).contains("me: " + text), kWait);
		QVERIFY(waitSettled());
		QCOMPARE(peerData()->peer(kAlice)->unreadNumber(), 0);
		for (int start = 0; start < 2; ++start) {
			signOut();
			QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
			QVERIFY(waitSettled());
			QTRY_VERIFY_WITH_TIMEOUT(lines(kAlice).contains("me: " + text), kWait);
			QCOMPARE(peerData()->peer(kAlice)->unreadNumber(), 0);
		}
	}

	// Messages of senders the account has no chat with: one fetch of the contacts answers for all
	// of them, no key bundle is asked for, and none is stored. Each of the 7 tries for the keys of
	// every such sender was asked again with every message of theirs.
	void unknownSendersFetchedOnce() {
		_server.clearRecords();
		const QStringList strangers { "u9001", "u9002", "u9003", "u9004", "u9005" };
		QStringList ids;
		for (int round = 0; round < 2; ++round) {
			for (const auto &stranger : strangers) {
				ids.append(control({ { QStringLiteral("action"), QStringLiteral("message") },
					{ QStringLiteral("from"), stranger }, { QStringLiteral("to"), kAlice },
					{ QStringLiteral("body"), QStringLiteral("hello from nowhere") } }).value(QStringLiteral("id")).toString());
			}
		}
		QTRY_VERIFY_WITH_TIMEOUT([&] {
			for (const auto &id : ids) {
				if (!acked(id)) {
					return false;
				}
			}
			return true;
		}(), kWait);
		// Refused once the fetch (a second one after a short wait, for those that came after the
		// first) did not find them.
		QTRY_VERIFY_WITH_TIMEOUT([&] {
			for (const auto &stranger : strangers) {
				if (manager()->keys().deferredRequestCount(stranger)) {
					return false;
				}
			}
			return true;
		}(), kWait);
		QVERIFY(waitSettled());
		QVERIFY2(iqs(QStringLiteral("friendkeysbundlequery")) <= strangers.size(),
			qPrintable(QString::number(iqs(QStringLiteral("friendkeysbundlequery")))));
		QVERIFY2(iqs(QStringLiteral("allinfosync")) <= 2, qPrintable(QString::number(iqs(QStringLiteral("allinfosync")))));
		for (const auto &id : ids) {
			QVERIFY(!messageData()->contains(id));
		}
		for (const auto &stranger : strangers) {
			QVERIFY(!peerData()->isContact(stranger));
		}
		// Their messages come again: refused at once, nothing asked for.
		const auto asked = _server.state().value(QStringLiteral("iqs")).toArray().size();
		for (const auto &stranger : strangers) {
			ids.append(control({ { QStringLiteral("action"), QStringLiteral("message") },
				{ QStringLiteral("from"), stranger }, { QStringLiteral("to"), kAlice },
				{ QStringLiteral("body"), QStringLiteral("hello again") } }).value(QStringLiteral("id")).toString());
		}
		QTRY_VERIFY_WITH_TIMEOUT(acked(ids.last()), kWait);
		QVERIFY(waitSettled());
		QCOMPARE(_server.state().value(QStringLiteral("iqs")).toArray().size(), asked);
	}

	// A sign-in that ended before the key bundles it fetched were written (a kill while the bundle
	// writer held them) leaves friends with a chat and no keys, their list's version kept: the
	// next sign-in asks for them without a message of theirs, and a text to such a friend goes
	// out encrypted.
	void missingKeysFetchedAtSignIn() {
		// Carol's keys do not come with the list: her message makes the client ask for them.
		const auto hello = control({ { QStringLiteral("action"), QStringLiteral("message") },
			{ QStringLiteral("from"), kCarol }, { QStringLiteral("to"), kAlice },
			{ QStringLiteral("body"), QStringLiteral("hello from carol") } }).value(QStringLiteral("id")).toString();
		QTRY_VERIFY_WITH_TIMEOUT(chain(kCarol).contains(hello), kWait);
		QVERIFY(manager()->hasPeerE2EKeys(kCarol));
		QVERIFY(waitSettled());
		KeyBundleWrites::flush();
		// The bundle's write lost, as the kill loses it.
		QVERIFY(Local::DB::deleteInfoValue(userPropertyKey(kCarol, QStringLiteral("keyBundle"))));
		signOut();
		_server.clearRecords();
		QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
		QVERIFY(waitSettled());
		QTRY_VERIFY_WITH_TIMEOUT(manager()->hasPeerE2EKeys(kCarol), kWait);
		QTRY_COMPARE_WITH_TIMEOUT(manager()->keys().missingKeysWaiting(), 0, kWait);
		QCOMPARE(iqs(QStringLiteral("friendkeysbundlequery")), 1);
		QCOMPARE(iqs(QStringLiteral("mucroomkeysbundlequery")), 0);

		const std::unique_ptr<MessageFactory> factory(MessageFactory::create(Message::Text));
		factory->setContent(QStringLiteral("a secret for carol"));
		factory->setWith(kCarol);
		const auto message = factory->create();
		message->setDir(Message::Send);
		message->setSrc(self());
		message->setState(Message::Inprogress);
		message->setSecurity(true);
		messageData()->addMessage(kCarol, message);
		const auto chat = message->dump();
		QVERIFY(chat);
		QVERIFY(manager()->sendChatMessage(kCarol, chat, XmppResultHandlerPtr()));
		QTRY_VERIFY_WITH_TIMEOUT(message->seqNo() > 0, kWait);
		QJsonObject sent;
		for (const auto &entry : _server.state().value(QStringLiteral("messages")).toArray()) {
			if (entry.toObject().value(QStringLiteral("id")).toString() == message->uniqueId()) {
				sent = entry.toObject();
			}
		}
		QCOMPARE(sent.value(QStringLiteral("to")).toString(), kCarol);
		QVERIFY2(sent.value(QStringLiteral("security")).toString() != QLatin1String("plain"),
			qPrintable(sent.value(QStringLiteral("security")).toString()));
		QVERIFY(!sent.value(QStringLiteral("body")).toString().contains(QStringLiteral("a secret for carol")));
	}
};

QTEST_GUILESS_MAIN(SessionRestartsTest)
#include "tst_sessionrestarts.moc"
