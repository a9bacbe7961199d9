// The cloud-disk category boxes signed in for real against the test chat server: the name rules,
// creation and renaming with the service's refusals, a box that heeds only its own request, and the
// chooser filled from the overview's rows.
#include "boxtestsupport.h"

#include "chatserver.h"

#include "boxes/overviewcategorybox.h"
#include "boxes/selectcategorybox.h"
#include "gui/inputs/inputfield.h"
#include "lang/lang.h"
#include "xmpp/xmppiqmanager.h"

#include <QMouseEvent>
#include <QSignalSpy>

namespace {

const auto kResource = QStringLiteral("desktop.lnx.categories");
// The same string sets the server's reply mode and picks out its recorded requests, so it must
// name the address the client really posts to.
const auto kCreatePath = QStringLiteral("/protocol/xmpp/iq/selvadirectorycreate");

using Category = QMap<QString, QString>;

// Goes through the field, so the box's own reaction to new text runs too:
// createSendsTheTrimmedNameOnce expects the error of the last attempt to be gone right after it.
void setName(PexiCloudCategoryBox *box, const QString &name) {
	box->nameField()->setText(name);
}

} // namespace

// One sign-in serves the whole class, and the server keeps what a case created. Qt Test runs the
// slots in the order they are declared, and that order matters here: the "name in use" row of
// refusalKeepsTheBoxOpen collides with the "Road trips" category that
// createSendsTheTrimmedNameOnce made before it.
class CategoryBoxesTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
	}
	void cleanupTestCase() {
		_session.end();
		GuiTest::stopWidgetLayer();
	}
	// Runs before each data row as well as each case. Records are cleared last, after the waiting
	// requests have settled; cleared earlier, a late request of the previous case could be counted
	// in the next one.
	void init() {
		_server.setMode(kCreatePath, "ok");
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_server.clearRecords();
	}

	// An empty error means the name is accepted. The two long rows pin the limit from both sides:
	// 45 characters pass and 46 give the length error.
	void nameRules_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("error");
		const auto invalid = QString(lang(lng_overview_type_add_new_name_invalid));
		QTest::newRow("empty") << "" << QString(lang(lng_overview_type_add_new_name_empty));
		QTest::newRow("45 characters") << QString(45, 'x') << QString();
		QTest::newRow("46 characters") << QString(46, 'x') << QString(lang(lng_overview_type_add_new_name_length));
		QTest::newRow("inner space") << "Road trips" << QString();
		QTest::newRow("dot and dash") << "v1.2-final" << QString();
		for (const auto c : QStringLiteral("/\\:*?\"<>|")) {
			QTest::newRow(qPrintable(QStringLiteral("forbidden %1").arg(c))) << (QStringLiteral("a") + c + "b") << invalid;
		}
	}
	void nameRules() {
		QFETCH(QString, name);
		QFETCH(QString, error);
		QCOMPARE(PexiCloudCategoryBox::nameError(name), error);
	}

	void createSendsTheTrimmedNameOnce() {
		BoxTest::Window window;
		QVector<Category> done;
		QStringList checked;
		// The first callback answers whether the name is free, and false turns into the "exist"
		// error without a request. The second one receives the finished category.
		const auto box = new CreatePexiCloudCategoryBox([&](const QString &name) {
			checked.append(name);
			return name != QStringLiteral("Taken");
		}, [&](const Category &category) { done.append(category); });
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		QPointer<PexiCloudCategoryBox> guard(box);

		// Blank names and the caller's refusal send nothing.
		setName(box, QStringLiteral("   "));
		box->onSubmit();
		QCOMPARE(box->errorText(), QString(lang(lng_overview_type_add_new_name_empty)));
		setName(box, QStringLiteral(" Taken "));
		QVERIFY(box->errorText().isEmpty());
		box->onSubmit();
		QCOMPARE(box->errorText(), QString(lang(lng_overview_type_add_new_name_exist)));
		// One entry proves two things: the blank name was stopped before the callback was asked,
		// and " Taken " reached it already trimmed.
		QCOMPARE(checked, QStringList{ "Taken" });

		setName(box, QStringLiteral("  Road trips "));
		box->onSubmit();
		QVERIFY(!box->requestId().isEmpty());
		QVERIFY(!box->nameField()->isEnabled());
		box->onSubmit(); // waiting: a second press sends nothing
		QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, ChatTest::kWait);
		QCOMPARE(done[0].value("categoryName"), QStringLiteral("Road trips"));
		QVERIFY(done[0].value("categoryId").toULongLong() > 100);
		const auto requests = _server.requests(kCreatePath);
		QCOMPARE(requests.size(), 1);
		const auto payload = requests.at(0).toObject().value("payload").toObject();
		QCOMPARE(payload.value("name").toString(), QStringLiteral("Road trips"));
		// This is 2^64 - 1, the same parent that renameGivesTheSameId passes as ~quint64(0). As a
		// string it arrives exact; a JSON number read as a double could not hold it.
		QCOMPARE(payload.value("parentDirectoryId").toString(), QStringLiteral("18446744073709551615"));
		QVERIFY(window.open()->hiding());
	}

	void refusalKeepsTheBoxOpen_data() {
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QString>("name");
		QTest::newRow("name in use") << "ok" << "Road trips";
		QTest::newRow("refused") << "refuse" << "Fresh";
		QTest::newRow("error answer") << "error" << "Fresh";
		QTest::newRow("truncated") << "truncated" << "Fresh";
	}
	void refusalKeepsTheBoxOpen() {
		QFETCH(QString, mode);
		QFETCH(QString, name);
		_server.setMode(kCreatePath, mode, 7, QStringLiteral("no categories today"));
		BoxTest::Window window;
		auto calls = 0;
		// With no callback to check the name, even a name in use goes to the server, so the
		// refusal tested here is the server's.
		const auto box = new CreatePexiCloudCategoryBox(nullptr, [&](const Category &) { ++calls; });
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		setName(box, name);
		box->onSubmit();
		QVERIFY(!box->requestId().isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(box->requestId().isEmpty(), ChatTest::kWait);
		QVERIFY(!box->errorText().isEmpty());
		if (mode == QLatin1String("ok")) {
			QCOMPARE(box->errorText(), QStringLiteral("name exists"));
		} else if (mode == QLatin1String("refuse")) {
			QCOMPARE(box->errorText(), QStringLiteral("no categories today"));
		}
		QVERIFY(box->nameField()->isEnabled());
		QCOMPARE(calls, 0);
		QVERIFY(!window.open()->hiding());
	}

	void onlyItsOwnReplyCounts() {
		_server.setMode(kCreatePath, "stall");
		BoxTest::Window window;
		auto calls = 0;
		const auto box = new CreatePexiCloudCategoryBox(nullptr, [&](const Category &) { ++calls; });
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		setName(box, QStringLiteral("Mine"));
		box->onSubmit();
		const auto id = box->requestId();
		QVERIFY(!id.isEmpty());
		// The stalled server leaves the request open, so the replies are emitted by hand. The
		// first argument is success, the second the category id and the last the request id, which
		// must match for the box to react. The slots run inside the emit, so the checks can follow
		// without waiting.
		const auto manager = Xmpp::xmppManager();
		// Another box's failure and another box's success leave this one waiting.
		emit manager->createPexiCloudCategoryResult(false, 0, QStringLiteral("not yours"), 5, id + "x");
		emit manager->createPexiCloudCategoryResult(true, 900, id + "x", 0, id + "x");
		QCOMPARE(box->requestId(), id);
		QVERIFY(box->errorText().isEmpty());
		QVERIFY(!box->nameField()->isEnabled());
		QCOMPARE(calls, 0);
		emit manager->createPexiCloudCategoryResult(true, 901, id, 0, id);
		QCOMPARE(calls, 1);
		auto &requests = manager->iqRequestManager();
		const auto tick = requests.tickInterval();
		// The server still owes an answer. Short ticks make the manager give the request up
		// quickly, and the old interval is put back afterwards so that later cases keep their
		// normal waiting time.
		requests.setTickInterval(5);
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		requests.setTickInterval(tick);
	}

	void renameGivesTheSameId() {
		// The spy has to exist before the request is sent. The category is made straight through
		// the manager, which yields a real id for the box to rename.
		QSignalSpy created(Xmpp::xmppManager(), &Xmpp::XmppManager::createPexiCloudCategoryResult);
		Xmpp::xmppManager()->createPexiCloudCategory(QStringLiteral("Books"), ~quint64(0));
		QVERIFY(created.wait(ChatTest::kWait));
		const auto id = created.at(0).at(1).toULongLong();
		BoxTest::Window window;
		QVector<Category> done;
		const auto box = new RenamePexiCloudCategoryBox(QStringLiteral("Books"), id,
			[](const QString &name) { return name != QStringLiteral("Books"); },
			[&](const Category &category) { done.append(category); });
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		box->onShown();
		QCOMPARE(box->nameField()->lastText(), QStringLiteral("Books"));
		// The caller's check refuses the old name itself.
		box->onSubmit();
		QCOMPARE(box->errorText(), QString(lang(lng_overview_type_add_new_name_exist)));
		setName(box, QStringLiteral("Novels"));
		box->onSubmit();
		QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, ChatTest::kWait);
		QCOMPARE(done[0], (Category{ { "categoryName", "Novels" }, { "categoryId", QString::number(id) } }));
	}

	void chooserFromTheOverviewsRows() {
		BoxTest::Window window;
		QVector<quint64> chosen;
		const QVector<SelectCategoryInner::Row> rows{ { 105, "Travel", 3 }, { 1, "Favourites", 0 }, { 0, "Default", 12 } };
		auto box = new SelectCategoryBox(rows, [&](quint64 id) { chosen.append(id); });
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto inner = box->inner();
		QVector<qint64> ids;
		for (const auto &row : inner->rows()) {
			ids.append(row.id);
		}
		// The rows went in as 105, 1, 0 and the box has put them in its own order, so the clicks
		// below must use positions from this list, not from the argument.
		QCOMPARE(ids, (QVector<qint64>{ 0, 1, 105 }));
		// A right press selects nothing; a left press on the third row does.
		QTest::mouseClick(inner, Qt::RightButton, Qt::NoModifier, QPoint(20, 2 * int(st::overviewTypeInnerHeight) + 5));
		QCOMPARE(inner->selectedCategoryId(), qint64(-1));
		QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2 * int(st::overviewTypeInnerHeight) + 5));
		QCOMPARE(inner->selectedCategoryId(), qint64(105));
		QCOMPARE(box->selectedName(), QStringLiteral("Travel"));
		QVERIFY(_server.requests("/protocol/xmpp/iq/selvadirectoryquery").isEmpty());
		box->onSubmit();
		QCOMPARE(chosen, QVector<quint64>{ 105 });
	}

private:
	// Must stay above _server: members are initialised in the order of declaration, and the
	// reference is taken from this object.
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
};

QTEST_MAIN(CategoryBoxesTest)
#include "tst_categoryboxes.moc"
