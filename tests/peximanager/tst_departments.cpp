// The department table: display order, 64-bit ids, counts and the load signals, from the JSON list
// and from department pages; the list fetched from the test chat server over HTTPS with each of its
// answers, and department pages fetched by a signed-in session.

#include "chatserver.h"

#include "peximanager/departmentmanager.h"

#include "pexichat.pb.h"

#include <QtTest>

using namespace ChatTest;

namespace {

const auto kResource = QStringLiteral("desktop.lnx.test");

QJsonObject department(qint64 id, const QString &name, qint64 parent, QJsonValue priority = QJsonValue()) {
	QJsonObject result{ { "department_id", id }, { "name", name }, { "parent_department_id", parent } };
	if (!priority.isUndefined() && !priority.isNull()) {
		result.insert(QStringLiteral("priority"), priority);
	}
	return result;
}

QByteArray list(const QJsonArray &entries) {
	return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

// The table's names in display order.
QString names(const DepartmentManager &manager) {
	QStringList result;
	for (const auto &info : manager.departments()) {
		result.append(info.name);
	}
	return result.join(QLatin1Char(','));
}

void addDepartment(protobuf::PublicUserDepartmentResponse &response, quint64 id, const char *name, quint64 parent,
		quint64 count = 0) {
	const auto entry = response.add_department();
	entry->set_departmentid(id);
	entry->set_name(name);
	entry->set_parentdepartmentid(parent);
	entry->set_count(count);
}

} // namespace

class DepartmentsTest : public QObject {
	Q_OBJECT

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();

	void setAnswer(const QJsonObject &answer) {
		auto command = answer;
		command.insert(QStringLiteral("action"), QStringLiteral("departments"));
		_server.control(command);
	}

	// One fetch from the test server; "loaded" or "failed <times>".
	QString fetch(DepartmentManager &manager) {
		QString outcome;
		QObject context;
		connect(&manager, &DepartmentManager::loadedDepartments, &context, [&] { outcome = QStringLiteral("loaded"); });
		connect(&manager, &DepartmentManager::loadedDepartmentsFailed, &context, [&](int times) {
			outcome = QStringLiteral("failed %1").arg(times);
		});
		manager.requestDepartment();
		QElapsedTimer waited;
		waited.start();
		while (outcome.isEmpty() && waited.elapsed() < kWait) {
			QTest::qWait(10);
		}
		return outcome.isEmpty() ? QStringLiteral("nothing") : outcome;
	}

private slots:
	void initTestCase() {
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
	}

	void cleanupTestCase() {
		_session.end();
	}

	// What a list becomes: siblings by priority (equal ones as they came, -1 last), the top level
	// first, then each top-level department's sub-list; ids that are not whole 32-bit numbers, 0,
	// loops of parents and earlier duplicates stay out.
	void order_data() {
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<QString>("expected");
		QTest::newRow("tree") << list({ department(1, "A", 0), department(2, "B", 1), department(3, "C", 1),
			department(4, "D", 2), department(5, "E", 0), department(6, "F", 5) }) << "A,E,B,C,D,F";
		QTest::newRow("children before their parent") << list({ department(4, "D", 2), department(6, "F", 5),
			department(2, "B", 1), department(5, "E", 0), department(3, "C", 1), department(1, "A", 0) }) << "E,A,F,B,C,D";
		QTest::newRow("priorities") << list({ department(1, "P5", 0, 5), department(2, "P2", 0, 2),
			department(3, "Q2", 0, 2), department(4, "Last", 0, -1), department(5, "P0", 0) }) << "P0,P2,Q2,P5,Last";
		QTest::newRow("unknown parent is top-level") << list({ department(7, "Orphan", 99), department(1, "A", 0) })
			<< "Orphan,A";
		QTest::newRow("ids out of range") << list({ department(1, "A", 0),
			QJsonObject{ { "department_id", 2147483648.0 }, { "name", "Wide" } },
			QJsonObject{ { "department_id", 1.5 }, { "name", "Half" } },
			QJsonObject{ { "department_id", "3" }, { "name", "Text" } }, department(0, "Zero", 0),
			department(-2, "Negative", 0) }) << "A,Negative";
		QTest::newRow("loops") << list({ department(1, "A", 0), department(2, "Self", 2), department(3, "X", 4),
			department(4, "Y", 3), department(5, "UnderLoop", 3) }) << "A";
		QTest::newRow("later duplicate wins") << list({ department(1, "Old", 0), department(2, "B", 0),
			department(1, "New", 0) }) << "B,New";
		QTest::newRow("empty list") << QByteArray("[]") << "";
		QTest::newRow("not a list") << QByteArray("{\"department_id\":1}") << "";
		QTest::newRow("not JSON") << QByteArray("<html>") << "";
		QTest::newRow("elements not objects") << QByteArray("[1,\"a\",null]") << "";
	}

	void order() {
		QFETCH(QByteArray, body);
		QFETCH(QString, expected);
		DepartmentManager manager;
		manager.loadFromJson(list({ department(42, "Before", 0) }));
		manager.loadFromJson(body);
		QCOMPARE(names(manager), expected);
		// Every department of the table is found by id and reaches the top through its parents.
		for (const auto &info : manager.departments()) {
			QCOMPARE(manager.departmentName(info.id), info.name);
			const auto chain = manager.parentChain(info.id, {});
			QVERIFY(!chain.isEmpty() && chain.front() == info.id);
		}
		QVERIFY(manager.departmentName(42).isEmpty());
	}

	// First load once per reset, every load told; the table is free while the signals are delivered
	// (a listener may load again).
	void signalsAndFailures() {
		DepartmentManager manager;
		QStringList seen;
		connect(&manager, &DepartmentManager::firstLoadedDepartments, [&] { seen.append(QStringLiteral("first")); });
		connect(&manager, &DepartmentManager::loadedDepartments, [&] {
			seen.append(QStringLiteral("loaded:") + names(manager));
			if (seen.size() == 2) {
				manager.loadFromJson(list({ department(9, "Again", 0) }));
			}
		});
		connect(&manager, &DepartmentManager::loadedDepartmentsFailed, [&](int times) {
			seen.append(QStringLiteral("failed:%1").arg(times));
		});
		manager.loadFromJson("[]");
		QCOMPARE(seen, (QStringList{ "first", "loaded:", "loaded:Again" }));

		DepartmentManager other;
		QSignalSpy failed(&other, &DepartmentManager::loadedDepartmentsFailed);
		QSignalSpy first(&other, &DepartmentManager::firstLoadedDepartments);
		other.reset();
		other.loadFromJson(list({ department(1, "A", 0) }));
		other.reset();
		QVERIFY(other.departments().isEmpty());
		other.loadFromJson(list({ department(1, "A", 0) }));
		QCOMPARE(first.count(), 2);
		QCOMPARE(failed.count(), 0);
	}

	// The public-user counts: the total adds the top-level departments' latest counts only.
	void counts() {
		DepartmentManager manager;
		manager.loadFromJson(list({ department(1, "A", 0), department(2, "B", 1), department(3, "Far", 77) }));
		manager.setPublicUserCount(1, 10);
		manager.setPublicUserCount(1, 4);
		QCOMPARE(manager.totalCount(), quint64(4));
		manager.setPublicUserCount(2, 6);
		manager.setPublicUserCount(3, 5); // top-level by order, but its parent id is not 0
		QCOMPARE(manager.totalCount(), quint64(4));
		QCOMPARE(manager.publicUserCount(2), quint64(6));
		manager.setPublicUserCount(50, 3); // kept for an id the table does not know
		QCOMPARE(manager.publicUserCount(50), quint64(3));
		QCOMPARE(manager.totalCount(), quint64(4));
		// A new list starts the counts again.
		manager.loadFromJson(list({ department(1, "A", 0) }));
		QCOMPARE(manager.publicUserCount(1), quint64(0));
		QCOMPARE(manager.totalCount(), quint64(0));
	}

	// Chains up the tree: to a stop, and to the first department that may be shown.
	void chains() {
		DepartmentManager manager;
		auto shownTop = department(1, "Top", 0);
		shownTop.insert(QStringLiteral("can_show"), true);
		auto shownMiddle = department(2, "Middle", 1);
		shownMiddle.insert(QStringLiteral("can_show"), true);
		manager.loadFromJson(list({ shownTop, shownMiddle, department(3, "Low", 2), department(4, "Leaf", 3) }));
		QCOMPARE(manager.parentChain(4, {}), (QVector<quint64>{ 4, 3, 2, 1 }));
		QCOMPARE(manager.parentChain(4, { 2 }), (QVector<quint64>{ 4, 3 }));
		QCOMPARE(manager.parentChain(99, {}), QVector<quint64>());
		bool shown = false;
		QCOMPARE(manager.parentChainToShown(4, &shown), (QVector<quint64>{ 4, 3, 2 }));
		QVERIFY(shown);
		manager.loadFromJson(list({ department(3, "Low", 0), department(4, "Leaf", 3) }));
		shown = false;
		QCOMPARE(manager.parentChainToShown(4, &shown), (QVector<quint64>{ 4, 3 }));
		QVERIFY(!shown);
	}

	// Page answers carry full 64-bit ids: two ids equal in their low 32 bits stay two departments,
	// and each child stays under its own parent. A page updates the departments it carries and
	// keeps the rest of the table.
	void pages() {
		DepartmentManager manager;
		auto shown = department(1, "Head office", 0);
		shown.insert(QStringLiteral("can_show"), true);
		manager.loadFromJson(list({ shown, department(2, "Research", 1), department(3, "Sales", 1) }));
		QSignalSpy loaded(&manager, &DepartmentManager::loadedDepartments);

		constexpr quint64 wide = (quint64(1) << 32) + 2;
		protobuf::PublicUserDepartmentResponse page;
		addDepartment(page, 2, "Research and development", 1, 7);
		addDepartment(page, wide, "Wide", 1);
		addDepartment(page, (quint64(1) << 32) + 3, "Under wide", wide);
		addDepartment(page, 0, "Nothing", 1);
		manager.loadFromResponse(page);
		QCOMPARE(loaded.count(), 1);
		QCOMPARE(names(manager), QStringLiteral("Head office,Research and development,Sales,Wide,Under wide"));
		QCOMPARE(manager.departmentName(wide), QStringLiteral("Wide"));
		QCOMPARE(manager.departmentName(2), QStringLiteral("Research and development"));
		QCOMPARE(manager.parentChain((quint64(1) << 32) + 3, {}), (QVector<quint64>{ (quint64(1) << 32) + 3, wide, 1 }));
		const auto departments = manager.departments();
		QCOMPARE(departments[1].count, quint64(7));
		QVERIFY(departments[0].canShow); // not carried by the page, kept
		QCOMPARE(departments[0].children, (QVector<quint64>{ 2, 3, wide }));
	}

	// The list from the test chat server over HTTPS, and each way the answer can go wrong.
	void fetchFromServer() {
		DepartmentManager manager;
		QCOMPARE(fetch(manager), QStringLiteral("loaded"));
		QCOMPARE(names(manager), QStringLiteral("Head office,Research"));
		const auto http = _server.state().value(QStringLiteral("http")).toArray();
		QVERIFY(std::any_of(http.begin(), http.end(), [](const QJsonValue &entry) {
			return entry.toObject().value(QStringLiteral("path")).toString() == QStringLiteral("/app/getdepartments")
				&& entry.toObject().value(QStringLiteral("method")).toString() == QStringLiteral("GET");
		}));

		setAnswer({ { "list", QJsonArray{ department(5, "Five", 0, 5), department(1, "One", 0, 1),
			department(2, "Under one", 1) } } });
		QCOMPARE(fetch(manager), QStringLiteral("loaded"));
		QCOMPARE(names(manager), QStringLiteral("One,Five,Under one"));

		// An empty answer, an error status and a refused connection are failures the views hear
		// of; the table stays as it was, and the next good answer starts the count again.
		setAnswer({ { "body", "" } });
		QCOMPARE(fetch(manager), QStringLiteral("failed 1"));
		setAnswer({ { "status", 500 } });
		QCOMPARE(fetch(manager), QStringLiteral("failed 2"));
		// Nobody listening: refused before any byte is exchanged.
		const auto port = Xmpp::server()->appSrvPort;
		Xmpp::server()->appSrvPort = TestSupport::freeLoopbackPort();
		QCOMPARE(fetch(manager), QStringLiteral("failed 3"));
		Xmpp::server()->appSrvPort = port;
		QCOMPARE(names(manager), QStringLiteral("One,Five,Under one"));
		setAnswer({ { "body", "[]" } });
		QCOMPARE(fetch(manager), QStringLiteral("loaded"));
		QCOMPARE(manager.failures(), 0);
		QCOMPARE(names(manager), QString());
		setAnswer({});
	}
};

QTEST_GUILESS_MAIN(DepartmentsTest)
#include "tst_departments.moc"
