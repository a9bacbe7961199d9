#include "core/constants.h"
#include "core/settings.h"
#include "chatfixture.h"
#include "xmppmanager.h"
#include "xmppmessagetasks.h"

#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace Xmpp;

namespace {

bool onMainThread() {
	return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// What the owners of the tasks receive, in arrival order.
class Receiver : public QObject {
	Q_OBJECT

public:
	struct Delivery {
		QString kind;
		QString peer;
		QStringList ids;
		bool firstPage = false;
		int total = 0;
		TaskId task = nullptr;
		bool onMain = false;
	};
	QList<Delivery> deliveries;
	QMap<QString, Dialog> dialogs;

	void messagesLoaded(QString peer, QVector<QString> ids, TaskId task) {
		deliveries.append({ "load", peer, QStringList(ids.toList()), false, 0, task, onMainThread() });
	}
	void messagesSearched(bool firstPage, int total, QVector<Message *> messages, TaskId task) {
		QStringList ids;
		for (const Message *message : messages) {
			ids.append(message->uniqueId());
		}
		deliveries.append({ "search", QString(), ids, firstPage, total, task, onMainThread() });
	}
	void dialogsLoaded(QMap<QString, Dialog> loaded, TaskId task) {
		dialogs = loaded;
		deliveries.append({ "dialogs", QString(), loaded.keys(), false, 0, task, onMainThread() });
	}
	XmppResultHandlerPtr loadHandler() { return taskReply(this, &Receiver::messagesLoaded); }
	XmppResultHandlerPtr searchHandler() { return taskReply(this, &Receiver::messagesSearched); }
	XmppResultHandlerPtr dialogsHandler() { return taskReply(this, &Receiver::dialogsLoaded); }
};

// Holds a task inside process(): the topic test of a text starting with "#hold" waits for release().
struct Holder {
	QSemaphore entered;
	QSemaphore released;
	std::atomic<int> topicCalls { 0 };

	void install() {
		UpperServices services;
		services.topicOf = [this](const QString &text) {
			++topicCalls;
			if (text.startsWith(QLatin1String("#hold"))) {
				entered.release();
				released.acquire();
			}
			return text.startsWith('#') ? text.mid(1).section(' ', 0, 0) : QString();
		};
		setUpperServices(services);
	}
	bool waitEntered() { return entered.tryAcquire(1, 5000); }
	void release() { released.release(); }
};

} // namespace

class MessageTasksTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		_fixture = std::make_unique<ChatFixture>();
		QVERIFY(_fixture->isOpen());
		cSetSecurityMode(true);
	}
	void cleanup() {
		_fixture.reset();
		cSetSecurityMode(true);
	}

	// Loads of a chat page, of a topic and of attention messages on one queue: processed on the
	// worker, delivered on the owner's thread in the order added, each with the id addTask gave.
	void loadsInOrder() {
		for (int i = 0; i != 6; ++i) {
			add("u2", { "p" + QString::number(i), quint64(10 + i), i + 1, false, "u2", i % 2 ? "#plan step" : "plain" });
		}
		add("u1_1", { "g1", 10, 1, false, "u2" });
		add("u1_1", { "g2", 20, 2, false, "u3" });
		messageData()->setAttention("g1");
		messageData()->setAttention("g2");
		UpperServices services;
		services.topicOf = [](const QString &text) { return text.startsWith('#') ? text.mid(1).section(' ', 0, 0) : QString(); };
		setUpperServices(services);

		Receiver receiver;
		AttentionMessageLoader loader(&receiver);
		QList<QPair<TaskId, QStringList>> attention;
		bool attentionOnMain = false;
		connect(&loader, &AttentionMessageLoader::loaded, &receiver, [&](void *id, QStringList ids) {
			attention.append({ id, ids });
			attentionOnMain = onMainThread();
			receiver.deliveries.append({ "attention", QString(), ids, false, 0, id, onMainThread() });
		});
		TaskQueue queue(nullptr, 0);
		const TaskId page = queue.addTask(new MessageLoadTask("u2", "p4", 0, 3, receiver.loadHandler()));
		const TaskId newer = queue.addTask(new MessageLoadTask("u2", "p1", -2, 2, receiver.loadHandler()));
		const TaskId topic = queue.addTask(new TopicMessageLoadTask("u2", "plan", "p5", 10, receiver.loadHandler()));
		const TaskId marked = queue.addTask(new AttentionMessageLoadTask("u1_1", "", 5, &loader));
		QTRY_COMPARE(receiver.deliveries.size(), 4);

		const auto &d = receiver.deliveries;
		QCOMPARE(d.at(0).task, page);
		QCOMPARE(d.at(0).peer, QString("u2"));
		QCOMPARE(d.at(0).ids, (QStringList { "p4", "p3", "p2" }));
		QCOMPARE(d.at(1).task, newer);
		QCOMPARE(d.at(1).ids, (QStringList { "p3", "p2" }));
		QCOMPARE(d.at(2).task, topic);
		QCOMPARE(d.at(2).peer, QString("u2")); // travels with the result only
		QCOMPARE(d.at(2).ids, (QStringList { "p5", "p3", "p1" }));
		QCOMPARE(d.at(3).task, marked);
		QCOMPARE(d.at(3).ids, (QStringList { "g2", "g1" }));
		for (const auto &delivery : d) {
			QVERIFY(delivery.onMain);
		}
	}

	// A page read ahead: its messages come in runs on the owner's thread as they are read, before
	// the result and in its order; what does not fill a run comes with the result only. Runs still
	// queued at sign-out are dropped with the objects they hold, as the result is.
	void readAhead() {
		for (int i = 0; i != 7; ++i) {
			add("u2", { "r" + QString::number(i), quint64(10 + i), i + 1 });
		}
		Receiver receiver;
		auto aheadOnMain = true;
		const auto read = [&](QVector<Message *> messages) {
			QStringList ids;
			for (const auto message : messages) {
				ids.append(message->uniqueId());
			}
			aheadOnMain = aheadOnMain && onMainThread();
			receiver.deliveries.append({ "ahead", QString(), ids });
		};
		TaskQueue queue(nullptr, 0);
		const auto page = new MessageLoadTask("u2", "r6", 0, 7, receiver.loadHandler());
		page->readAhead(&receiver, 3, read);
		queue.addTask(page);
		QTRY_COMPARE(receiver.deliveries.size(), 3);
		const auto &d = receiver.deliveries;
		QCOMPARE(d.at(0).kind, QString("ahead"));
		QCOMPARE(d.at(0).ids, (QStringList { "r6", "r5", "r4" }));
		QCOMPARE(d.at(1).kind, QString("ahead"));
		QCOMPARE(d.at(1).ids, (QStringList { "r3", "r2", "r1" }));
		QCOMPARE(d.at(2).kind, QString("load"));
		QCOMPARE(d.at(2).ids, (QStringList { "r6", "r5", "r4", "r3", "r2", "r1", "r0" }));
		QVERIFY(aheadOnMain);

		// Read to its end and its runs posted, none delivered yet: the queue holds the next task.
		receiver.deliveries.clear();
		Holder holder;
		holder.install();
		add("u2", { "h", 30, 8, false, "u2", "#hold" });
		const auto stale = new MessageLoadTask("u2", "r6", 0, 7, receiver.loadHandler());
		stale->readAhead(&receiver, 3, read);
		queue.addTask(stale);
		queue.addTask(new TopicMessageLoadTask("u2", "hold", "h", 1, receiver.loadHandler()));
		QVERIFY(holder.waitEntered());
		holder.release();
		endMessageTasks();
		QTest::qWait(100);
		QCOMPARE(receiver.deliveries.size(), 0);
	}

	// The security mode is read when the task runs, not when it is made.
	void securityModeReadInProcess() {
		add("u2", { "a", 10, 1 });
		add("u2", { "b", 20, 2, false, "u2", "secret", true });
		add("u2", { "c", 30, 3 });
		Receiver receiver;
		auto task = new MessageLoadTask("u2", "c", 0, 3, receiver.loadHandler());
		cSetSecurityMode(false);
		TaskQueue queue(nullptr, 0);
		queue.addTask(task);
		QTRY_COMPARE(receiver.deliveries.size(), 1);
		QCOMPARE(receiver.deliveries.at(0).ids, (QStringList { "c", "a" }));
	}

	// The first page reports the store's count of matches; later pages report 0 whatever was counted.
	void searchPages() {
		for (int i = 0; i != 6; ++i) {
			add("u2", { "t" + QString::number(i), quint64(10 + i), i + 1, false, "u2", "Hello World " + QString::number(i) });
		}
		Receiver receiver;
		TaskQueue queue(nullptr, 0);
		const TaskId first = queue.addTask(new MessageSearchTask("world", "u2", "", 2, receiver.searchHandler()));
		const TaskId next = queue.addTask(new MessageSearchTask("world", "u2", "t4", 2, receiver.searchHandler()));
		const TaskId none = queue.addTask(new MessageSearchTask("absent", "u2", QString(), 2, receiver.searchHandler()));
		QTRY_COMPARE(receiver.deliveries.size(), 3);
		const auto &d = receiver.deliveries;
		QCOMPARE(d.at(0).task, first);
		QVERIFY(d.at(0).firstPage);
		QCOMPARE(d.at(0).total, 6);
		QCOMPARE(d.at(0).ids, (QStringList { "t5", "t4" }));
		QCOMPARE(d.at(1).task, next);
		QVERIFY(!d.at(1).firstPage);
		QCOMPARE(d.at(1).total, 0);
		QCOMPARE(d.at(1).ids, (QStringList { "t3", "t2" }));
		QCOMPARE(d.at(2).task, none);
		QVERIFY(d.at(2).firstPage);
		QCOMPARE(d.at(2).total, 0);
		QVERIFY(d.at(2).ids.isEmpty());
	}

	void dialogs() {
		add("u2", { "a", 10, 1 });
		add("u2", { "b", 20, 2, false, "u2", "secret", true });
		add("u3", { "c", 10, 1 });
		Receiver receiver;
		TaskQueue queue(nullptr, 0);
		const TaskId id = queue.addTask(new DialogLoadTask(false, receiver.dialogsHandler()));
		QTRY_COMPARE(receiver.deliveries.size(), 1);
		QCOMPARE(receiver.deliveries.at(0).task, id);
		QVERIFY(receiver.deliveries.at(0).onMain);
		QCOMPARE(receiver.dialogs.keys(), (QStringList { "u1", "u2", "u3" }));
		QCOMPARE(receiver.dialogs.value("u2").lastMessage, QString("b"));
		QCOMPARE(receiver.dialogs.value("u3").lastMessage, QString("c"));
	}

	// With fetch and no handler the stored data is still loaded (on the worker) and the fetch starts.
	void dialogsFetchWithoutHandler() {
		add("u2", { "a", 10, 1 });
		int loads = 0;
		QThread *loadThread = nullptr;
		connect(xmppManager(), &XmppManager::peersLoaded, this, [&] { ++loads; }, Qt::DirectConnection);
		connect(xmppManager(), &XmppManager::peersLoaded, this, [&] { loadThread = QThread::currentThread(); },
			Qt::DirectConnection);
		int fetchStates = 0;
		connect(xmppManager(), &XmppManager::pexiConnectStateChanged, this, [&] {
			fetchStates += xmppManager()->pexiConnectState() == PexiStateFetching;
		});
		TaskQueue queue(nullptr, 0);
		queue.addTask(new DialogLoadTask(true, {}));
		QTRY_COMPARE(fetchStates, 1);
		QCOMPARE(loads, 1);
		QVERIFY(loadThread && loadThread != QCoreApplication::instance()->thread());
		disconnect(xmppManager(), nullptr, this, nullptr);
	}

	void exportTopic() {
		UpperServices services;
		services.topicOf = [](const QString &text) { return text.startsWith('#') ? text.mid(1).section(' ', 0, 0) : QString(); };
		setUpperServices(services);
		add("u1_1", { "a", 1700000000000ULL, 1, false, "u2", "#plan first" });
		add("u1_1", { "b", 1700000001000ULL, 2, false, "u3", "other" });
		TestSupport::TempDir dir;
		QStringList paths;
		QList<TaskId> ids;
		const auto callback = [&](QString path, TaskId id) {
			QVERIFY(onMainThread());
			paths.append(path);
			ids.append(id);
		};
		TaskQueue queue(nullptr, 0);
		const TaskId written = queue.addTask(new TopicMessageExportTask("u1_1", "plan", dir.filePath("plan.txt"), "Time", callback));
		const TaskId failed = queue.addTask(
			new TopicMessageExportTask("u1_1", "plan", dir.filePath("missing/plan.txt"), "Time", callback));
		QTRY_COMPARE(paths.size(), 2);
		QCOMPARE(paths, (QStringList { dir.filePath("plan.txt"), QString() }));
		QCOMPARE(ids, (QList<TaskId> { written, failed }));
		QFile file(dir.filePath("plan.txt"));
		QVERIFY(file.open(QIODevice::ReadOnly));
		QVERIFY(file.readAll().startsWith("u2-nick: #plan first\r\nTime: "));
	}

	void deleteMessages() {
		for (int i = 0; i != 4; ++i) {
			add("u2", { "d" + QString::number(i), quint64(10 + i), i + 1 });
		}
		TaskQueue queue(nullptr, 0);
		queue.addTask(new MessageDeleteTask("u2", { "d3", "d1" }));
		Receiver receiver;
		queue.addTask(new MessageLoadTask("u2", "d2", 0, 5, receiver.loadHandler()));
		QTRY_COMPARE(receiver.deliveries.size(), 1);
		QCOMPARE(receiver.deliveries.at(0).ids, (QStringList { "d2", "d0" }));
		QCOMPARE(peerData()->user("u2")->lastMessage(), QString("d2"));
		QVERIFY(!messageData()->contains("d1"));
	}

	// A task cancelled while it runs, and one cancelled before it ran, never reach their owner; the
	// worker goes on with the next task.
	void cancel() {
		Holder holder;
		holder.install();
		add("u2", { "h", 10, 1, false, "u2", "#hold me" });
		add("u2", { "x", 20, 2 });
		Receiver receiver;
		TaskQueue queue(nullptr, 0);
		const TaskId running = queue.addTask(new TopicMessageLoadTask("u2", "hold", "x", 5, receiver.loadHandler()));
		const TaskId waiting = queue.addTask(new MessageLoadTask("u2", "x", 0, 5, receiver.loadHandler()));
		const TaskId after = queue.addTask(new MessageLoadTask("u2", "h", 0, 1, receiver.loadHandler()));
		QVERIFY(holder.waitEntered());
		queue.cancelTask(running);
		queue.cancelTask(waiting);
		holder.release();
		QTRY_COMPARE(receiver.deliveries.size(), 1);
		QCOMPARE(receiver.deliveries.at(0).task, after);
		QCOMPARE(receiver.deliveries.at(0).ids, QStringList { "h" });
		// Nothing else arrives later.
		Receiver late;
		queue.addTask(new MessageLoadTask("u2", "x", 0, 1, late.loadHandler()));
		QTRY_COMPARE(late.deliveries.size(), 1);
		QCOMPARE(receiver.deliveries.size(), 1);
	}

	// An owner gone before its result arrives: its task reply drops the result.
	void ownerGone() {
		add("u2", { "a", 10, 1 });
		auto receiver = std::make_unique<Receiver>();
		const auto handler = receiver->loadHandler();
		TaskQueue queue(nullptr, 0);
		Holder holder;
		holder.install();
		add("u2", { "h", 20, 2, false, "u2", "#hold" });
		queue.addTask(new TopicMessageLoadTask("u2", "hold", "h", 1, handler));
		QVERIFY(holder.waitEntered());
		receiver.reset();
		holder.release();
		Receiver witness;
		queue.addTask(new MessageLoadTask("u2", "a", 0, 1, witness.loadHandler()));
		QTRY_COMPARE(witness.deliveries.size(), 1);
	}

	// Sign-out: the owners stop their queues (a task inside process() runs to its end, processed
	// results are dropped), the stores wait for any task still inside process(), and no task made
	// before sign-out delivers anything or touches the stores after it, even on a queue nobody stopped.
	void signOut() {
		Holder holder;
		holder.install();
		add("u2", { "h", 10, 1, false, "u2", "#hold" });
		add("u2", { "k", 20, 2, false, "u2", "keep world" });
		Receiver receiver;
		TaskQueue stopped(nullptr, 0);
		TaskQueue forgotten(nullptr, 0);
		// The search is processed and waits for finish() while the next task is held.
		stopped.addTask(new MessageSearchTask("world", "u2", "", 5, receiver.searchHandler()));
		stopped.addTask(new TopicMessageLoadTask("u2", "hold", "k", 5, receiver.loadHandler()));
		QVERIFY(holder.waitEntered());
		holder.release();
		stopped.stop();

		forgotten.addTask(new TopicMessageLoadTask("u2", "hold", "k", 5, receiver.loadHandler()));
		QVERIFY(holder.waitEntered());
		const auto stale = new MessageDeleteTask("u2", {});
		std::atomic<bool> cleared { false };
		std::thread signOut([&] {
			peerData()->clear();
			messageData()->clear();
			cleared = true;
		});
		QTest::qWait(100);
		QVERIFY(!cleared); // waits for the task inside process()
		holder.release();
		signOut.join();

		// Signed in again: a task made before sign-out must not remove the new session's messages.
		peerData()->load();
		forgotten.addTask(stale);
		Receiver again;
		forgotten.addTask(new MessageLoadTask("u2", "k", 0, 5, again.loadHandler()));
		QTRY_COMPARE(again.deliveries.size(), 1);
		QCOMPARE(again.deliveries.at(0).ids, (QStringList { "k", "h" }));
		QVERIFY(receiver.deliveries.isEmpty());
	}

	// Every task's walk ends at a repeated id of a damaged chain and delivers each message once.
	void loopingChain() {
		add("u1_1", { "a", 10, 1, false, "u2", "#plan a world" });
		add("u1_1", { "b", 20, 2, false, "u3", "#plan b world" });
		add("u1_1", { "c", 30, 3, false, "u2", "#plan c world" });
		for (const char *id : { "a", "b", "c" }) {
			messageData()->setAttention(id);
		}
		UpperServices services;
		services.topicOf = [](const QString &text) { return text.startsWith('#') ? text.mid(1).section(' ', 0, 0) : QString(); };
		setUpperServices(services);
		// The oldest message links back to the newest, in both chains.
		Local::DB::putMessageValue(messagePropertyKey("a", "prev"), QString("c"));
		Local::DB::putMessageValue(messagePropertyKey("a", "prevAttention"), QString("c"));
		messageData()->clear();

		Receiver receiver;
		AttentionMessageLoader loader(&receiver);
		QStringList attention;
		connect(&loader, &AttentionMessageLoader::loaded, &receiver, [&](void *, QStringList ids) { attention = ids; });
		TaskQueue queue(nullptr, 0);
		queue.addTask(new MessageLoadTask("u1_1", "c", 0, 100, receiver.loadHandler()));
		queue.addTask(new TopicMessageLoadTask("u1_1", "plan", "c", 100, receiver.loadHandler()));
		queue.addTask(new MessageSearchTask("world", "u1_1", "", 100, receiver.searchHandler()));
		queue.addTask(new DialogLoadTask(false, receiver.dialogsHandler()));
		queue.addTask(new AttentionMessageLoadTask("u1_1", "", 100, &loader));
		queue.addTask(new MessageDeleteTask("u1_1", {}));
		Receiver after;
		queue.addTask(new MessageLoadTask("u1_1", "c", 0, 100, after.loadHandler()));
		QTRY_COMPARE(after.deliveries.size(), 1);
		const QStringList all { "c", "b", "a" };
		QCOMPARE(receiver.deliveries.size(), 4);
		QCOMPARE(receiver.deliveries.at(0).ids, all);
		QCOMPARE(receiver.deliveries.at(1).ids, all);
		QCOMPARE(receiver.deliveries.at(2).ids, all);
		QCOMPARE(receiver.deliveries.at(2).total, 3);
		QCOMPARE(receiver.dialogs.value("u1_1").lastMessage, QString("c"));
		QCOMPARE(attention, all);
		// The delete task walked the loop once and removed every message.
		QVERIFY(after.deliveries.at(0).ids.isEmpty());
		for (const QString &id : all) {
			QVERIFY(!messageData()->contains(id));
		}
	}

private:
	std::unique_ptr<ChatFixture> _fixture;
};

QTEST_GUILESS_MAIN(MessageTasksTest)
#include "tst_messagetasks.moc"
