// A child process fills the peer and message stores and ends; this process opens the same account
// database afresh and finds everything again.

#include "core/constants.h"
#include "core/settings.h"
#include "storage/localdb.h"
#include "testsupport.h"
#include "xmppmanager.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "xmppserver.h"
#include "xmppusersettings.h"

#include <QProcess>
#include <QtTest>

using namespace Xmpp;

namespace {

// Both processes open this one account: the child through writeStores(), the parent through the
// test, so the second finds the database that the first left.
const QString kAccount = QStringLiteral("u1@example.org");

// Working directory, own user and server are set before initDB(), and both processes must pass the
// same folder, account and key, or the reader would not reach what the writer stored.
bool openAccount(const QString &folder) {
	cSetWorkingDir(folder + '/');
	setSelf(QStringLiteral("u1"));
	setXmppServer(XmppServer { QStringLiteral("example.org") });
	return Local::DB::initDB(kAccount, QByteArray(32, 'k'));
}

// Direction follows from comparing src with self(), so openAccount() has to run first. With self
// "u1", a message from "u1" becomes Send and one from "u2" becomes Recv.
Message *message(const QString &id, const QString &with, const QString &src, quint64 time, qint64 seqNo, bool unread) {
	auto result = new Message(id);
	result->setContent(QStringLiteral("text of ") + id);
	result->setWith(with);
	result->setSrc(src);
	result->setTimestamp(QString::number(time));
	result->setType(Message::Text);
	result->setChatType(isGroupPeerName(with) ? Message::GroupChat : Message::SingleChat);
	result->setDir(src == self() ? Message::Send : Message::Recv);
	result->setReadState(unread ? Message::Unread : Message::Read);
	result->setSeqNo(seqNo);
	return result;
}

// The child's whole job. The result becomes its exit code: 2 when the database does not open, 0
// once the stores are written and closed, and the parent accepts only 0.
int writeStores(const QString &folder) {
	if (!openAccount(folder)) {
		return 2;
	}
	Peers *peers = peerData();
	for (const QString &id : { "u1", "u2", "u3" }) {
		User parsed(id);
		parsed.autoSave = false;
		parsed.setNickname(id == QString("u2") ? QString::fromUtf8("张三") : id + QStringLiteral("-nick"));
		parsed.setSortNumber(id == QString("u3") ? 1.5f : 0.f);
		// The alias is set on the user that the store returns, not on the local that was filled
		// above, which ends with this turn of the loop.
		peers->addOrUpdateUser(&parsed, false)->setAlias(id == QString("u3") ? QStringLiteral("Boss") : QString());
	}
	peers->setContacts({ "u2", "u3" }, false);
	Group group("u1_9");
	group.autoSave = false;
	group.setNickname(QString::fromUtf8("项目组"));
	group.setOwner("u1");
	group.setMembers({ "u1", "u2", "u3" });
	group.setMemberNicks({ { "u2", "two" } });
	group.setGroupManagers({ { "u3", "u3" } });
	peers->addOrUpdateGroup(&group, false);
	Channel channel("c1");
	channel.autoSave = false;
	channel.setNickname("news");
	peers->addOrUpdateChannel(&channel, false);
	peers->addSubscribedChannel("c1", false);
	Bot bot("bot_1");
	bot.autoSave = false;
	bot.setNickname("helper");
	bot.setVersioncode(7);
	peers->addOrUpdateBot(&bot, false);
	peers->addSubscribedBot("bot_1", false);
	peers->stickOnTop("u1_9", true);

	Messages *messages = messageData();
	// The messages go in out of time order, 10, 30, 20, with sequence numbers 1, 3, 2. The reader
	// expects a, b, c, so the links have to follow the order of the messages and not that of the
	// calls.
	messages->addMessage("u2", message("a", "u2", "u2", 10, 1, true));
	messages->addMessage("u2", message("c", "u2", "u1", 30, 3, false));
	messages->addMessage("u2", message("b", "u2", "u2", 20, 2, true));
	messages->addMessage("u1_9", message("g1", "u1_9", "u2", 10, 1, false));
	messages->addMessage("u1_9", message("g2", "u1_9", "u3", 20, 2, false));
	messages->setAttention("g1");
	// Of the two unread messages a and b this leaves only b, which the reader then expects as the
	// first and sole unread one.
	messages->messageRead("u2", "a");

	userSettings(kAccount, false)->appLock = 3;
	saveUserSettings(kAccount);

	// Both stores are emptied while the database is still open, and it is closed last; the test
	// below ends in the same order.
	messages->clear();
	peers->clear();
	Local::DB::closeDB();
	return 0;
}

// Walks from the peer's last message back over prev() and prepends each id, so the result runs
// oldest first: c, b, a comes out as a, b, c. The limit of 100 ends the walk if the links ever
// form a ring.
QStringList chain(const QString &peer) {
	QStringList ids;
	QString cursor = peerData()->peer(peer)->lastMessage();
	while (!cursor.isEmpty() && ids.size() < 100) {
		ids.prepend(cursor);
		cursor = messageData()->message(cursor)->prev();
	}
	return ids;
}

} // namespace

class StoreRestartTest : public QObject {
	Q_OBJECT

private slots:
	// The writer is this same executable started with "--write", so nothing can pass between the
	// two in memory and what is found here came from the disk.
	void readsWhatAnotherProcessWrote() {
		TestSupport::TempDir dir;
		QProcess writer;
		writer.setProcessChannelMode(QProcess::ForwardedChannels);
		writer.start(QCoreApplication::applicationFilePath(), { "--write", dir.path() });
		QVERIFY(writer.waitForFinished(60000));
		// The exit status is checked first, because the exit code means something only after a
		// normal exit.
		QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
		QCOMPARE(writer.exitCode(), 0);

		QVERIFY(openAccount(dir.path()));
		Peers *peers = peerData();
		peers->load();
		QCOMPARE(peers->contacts(), (QStringList { "u2", "u3" }));
		QCOMPARE(peers->groups(), QStringList { "u1_9" });
		QCOMPARE(peers->channels(), QStringList { "c1" });
		QCOMPARE(peers->bots(), QStringList { "bot_1" });
		QCOMPARE(peers->topWeight("u1_9"), 10);

		User *two = peers->user("u2");
		QVERIFY(two);
		QCOMPARE(two->nickname(), QString::fromUtf8("张三"));
		// The writer set only the nickname; the pinyin form is derived from it, as it is for the
		// group's name below.
		QCOMPARE(two->pinyinName(), QString("zhangsan"));
		QVERIFY(two->pushState() && two->publicSwitch()); // true defaults that nothing wrote
		QCOMPARE(peers->user("u3")->alias(), QString("Boss"));
		// u3 is passed second and expected first: the writer gave it sort number 1.5 and u2 got 0.
		QCOMPARE(peers->sortUsers({ "u2", "u3" }), (QStringList { "u3", "u2" }));
		const Group *group = peers->group("u1_9");
		QVERIFY(group);
		QCOMPARE(group->members(), (QStringList { "u1", "u2", "u3" }));
		QCOMPARE(group->nickNameChars(), QString("xiangmuzu"));
		QCOMPARE(group->memberNickCharsOf("u2"), QString("two"));
		QVERIFY(group->isManager("u3"));
		// The nick given inside the group wins over the user's own nickname.
		QCOMPARE(peers->memberNameInGroup("u1_9", "u2"), QString("two"));
		QCOMPARE(peers->bot("bot_1")->versioncode(), qulonglong(7));
		QCOMPARE(peers->subscribedBotVersions().size(), 1);

		QCOMPARE(chain("u2"), (QStringList { "a", "b", "c" }));
		QCOMPARE(peers->user("u2")->firstUnreadMessage(), QString("b"));
		QCOMPARE(messageData()->unreadMessageIds("u2", 0), QStringList { "b" });
		QCOMPARE(messageData()->messageBySeqNo("u2", 3)->uniqueId(), QString("c"));
		QCOMPARE(chain("u1_9"), (QStringList { "g1", "g2" }));
		QCOMPARE(group->lastAttention(), QString("g1"));
		QVERIFY(messageData()->message("g1")->attention());
		QCOMPARE(messageData()->message("g2")->content(), QString("text of g2"));
		QCOMPARE(userSettings(kAccount, true)->appLock, 3);

		messageData()->clear();
		peers->clear();
		Local::DB::closeDB();
	}
};

// One executable has two roles, which is why main() is written out: three arguments with "--write"
// second fill the stores in the given folder, and anything else runs the test. The application
// object exists before either role starts.
int main(int argc, char *argv[]) {
	QCoreApplication app(argc, argv);
	if (argc == 3 && QByteArray(argv[1]) == "--write") {
		return writeStores(QString::fromLocal8Bit(argv[2]));
	}
	StoreRestartTest test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_storerestart.moc"
