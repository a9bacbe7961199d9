// The managers installed as the application installs them, following a session signed in to the
// test chat server: the department list fetched at sign-in and a department page merged into it,
// the signed-in user's topics from received messages, and a group's top messages paged from the
// server, confirmed from another device and marked for attention.

#include "chatserver.h"

#include "app/root/apphosts.h"
#include "peximanager/departmentmanager.h"
#include "peximanager/grouptopmanager.h"
#include "peximanager/topicserver.h"
#include "xmpphost.h"
#include "xmppmessagestore.h"

#include <QtTest>

using namespace Xmpp;
using namespace ChatTest;

namespace {

const auto kResource = QStringLiteral("desktop.lnx.test");
const auto kGroup = QStringLiteral("u1001_1");

QString names() {
	QStringList result;
	for (const auto &info : DepartmentManager::instance()->departments()) {
		result.append(info.name);
	}
	return result.join(QLatin1Char(','));
}

} // namespace

class SessionManagersTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();

	// A group message from u1002, delivered and stored; its id and sequence number.
	QPair<QString, int> groupMessage(const QString &body) {
		const auto sent = _server.control({ { "action", "message" }, { "from", "u1002" }, { "to", kGroup },
			{ "body", body } });
		const auto id = sent.value(QStringLiteral("id")).toString();
		QElapsedTimer waited;
		waited.start();
		while (!messageData()->contains(id) && waited.elapsed() < kWait) {
			QTest::qWait(10);
		}
		return { id, sent.value(QStringLiteral("seq")).toInt() };
	}

private slots:
	void initTestCase() {
		QVERIFY(_session.start());
		installAppHosts();
		QVERIFY(_session.discover());
		installSessionHosts(xmppManager());
		QSignalSpy loaded(DepartmentManager::instance(), &DepartmentManager::loadedDepartments);
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		QVERIFY(loaded.count() || loaded.wait(kWait));
	}

	void cleanupTestCase() {
		_session.end();
		removeAppHosts();
	}

	// Fetched at sign-in; a page of a department's users updates that department and its
	// sub-departments and leaves the rest; the session layer reads the names through its host.
	void departments() {
		QCOMPARE(names(), QStringLiteral("Head office,Research"));
		_server.control({ { "action", "departments" }, { "list", QJsonArray{
			QJsonObject{ { "department_id", 1 }, { "name", "Head office" }, { "parent_department_id", 0 }, { "count", 4 } },
			QJsonObject{ { "department_id", 2 }, { "name", "Research and development" }, { "parent_department_id", 1 },
				{ "count", 3 } },
			QJsonObject{ { "department_id", 3 }, { "name", "Lab" }, { "parent_department_id", 2 }, { "count", 2 } },
			QJsonObject{ { "department_id", 4 }, { "name", "Sales" }, { "parent_department_id", 1 }, { "count", 1 } } } } });
		QSignalSpy loaded(DepartmentManager::instance(), &DepartmentManager::loadedDepartments);
		QSignalSpy page(xmppManager(), &XmppManager::queryDepartmentPublicUserResult);
		QVERIFY(!xmppManager()->queryDepartmentPublicUser(2, 0, 20, QString()).isEmpty());
		QVERIFY(page.wait(kWait));
		QCOMPARE(loaded.count(), 1);
		QCOMPARE(names(), QStringLiteral("Head office,Research and development,Lab"));
		QCOMPARE(DepartmentManager::instance()->publicUserCount(3), quint64(2));
		QCOMPARE(Xmpp::departmentName(3), QStringLiteral("Lab"));
		QVERIFY(Xmpp::departmentName(4).isEmpty());
		_server.control({ { "action", "departments" } });
	}

	// Received texts name the signed-in user's topics, the newest first; the store finds a topic's
	// messages by the same rule.
	void topics() {
		QCOMPARE(TopicServer::instance()->owner(), QStringLiteral("u1001"));
		const auto first = groupMessage(QStringLiteral("#launch plan for monday"));
		groupMessage(QStringLiteral("#budget numbers"));
		const auto again = groupMessage(QStringLiteral("#launch moved to tuesday"));
		QCOMPARE(TopicServer::instance()->topicList().mid(0, 2),
			(QStringList{ Topic::idOf(QStringLiteral("launch")), Topic::idOf(QStringLiteral("budget")) }));
		const auto found = messageData()->loadTopicMessages(QStringLiteral("launch"), again.first, 10);
		QVERIFY(found.contains(first.first) && found.contains(again.first));
		QCOMPARE(found.size(), 2);
	}

	// Tops: a page from the server fills the list, a confirmation pushed from the group's room
	// takes the entry out, an attention mark pushed back puts a message in.
	void groupTops() {
		const auto manager = GroupTopManager::instance();
		const auto one = groupMessage(QStringLiteral("first"));
		const auto two = groupMessage(QStringLiteral("second"));
		const auto three = groupMessage(QStringLiteral("third"));
		_server.control({ { "action", "tops" }, { "group", kGroup }, { "seqs", QJsonArray{ one.second, two.second,
			three.second } } });
		QSignalSpy requested(manager, &GroupTopManager::groupTopRequested);
		manager->preloadTopMsg(kGroup, three.first);
		QVERIFY(requested.wait(kWait));
		QCOMPARE(requested.front().front().toString(), kGroup);
		QCOMPARE(manager->topMessages(kGroup), (QStringList{ one.first, two.first, three.first }));
		QCOMPARE(manager->currentTopMsg(kGroup), three.first);

		requested.clear();
		_server.control({ { "action", "roompush" }, { "kind", "top" }, { "group", kGroup }, { "to", "u1001" },
			{ "seqs", QJsonArray{ three.second } } });
		// The push may already have come while the control request was waited for.
		QVERIFY(requested.count() || requested.wait(kWait));
		QCOMPARE(manager->currentTopMsg(kGroup), two.first);

		const auto four = groupMessage(QStringLiteral("look at this"));
		QVERIFY(!xmppManager()->setGroupAttentionMsgs(kGroup, quint64(four.second), true).isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(manager->currentTopMsg(kGroup), four.first, kWait);
		QVERIFY(!xmppManager()->setGroupAttentionMsgs(kGroup, quint64(four.second), false).isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(manager->currentTopMsg(kGroup), two.first, kWait);
	}
};

QTEST_GUILESS_MAIN(SessionManagersTest)
#include "tst_sessionmanagers.moc"
