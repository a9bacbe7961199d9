// The group list box and the owner transfer box signed in for real against the test chat server:
// the folds, the filter by name and pinyin, the public group search that heeds only its own reply,
// and a transfer the service refuses to a non-owner.
#include "boxtestsupport.h"

#include "chatserver.h"

#include "core/navigation.h"
#include "boxes/confirmbox.h"
#include "boxes/simplelistbox.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"
#include "lang/lang.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"

#include <QMouseEvent>
#include <QSignalSpy>

Q_DECLARE_METATYPE(QVector<SimpleFoldListBox::GroupKey>)

namespace {

const auto kResource = QStringLiteral("desktop.lnx.groups");
// Request paths by which the tests look up what the server recorded.
const auto kPublicPath = QStringLiteral("/protocol/xmpp/iq/publicmuc");
const auto kOwnerPath = QStringLiteral("/protocol/xmpp/iq/mucroomownerchange");

// Sends a mouse move to the same point before the press, so that a widget which tracks the row
// under the pointer has it up to date. No release follows: the tests expect the lists to act on
// the press itself.
void pressAt(QWidget *inner, QPoint at) {
	QMouseEvent move(QEvent::MouseMove, at, inner->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(inner, &move);
	QTest::mousePress(inner, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

// The tests share one sign-in as u1001, and with it the server's groups and owners, so a test that
// changes these must put them back. The host stands in for the application and records which chats
// and profiles the boxes open.
class GroupBoxesTest : public QObject {
	Q_OBJECT

private slots:
	// u1001 is a member of "Beta squad" but not of "Public lounge", so the latter can turn up only
	// through the public search. The wait for exactly two groups, u1001_1 and u1002_7, makes sure
	// the group list has arrived before a box is built from it.
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		_server.control({ { "action", "addgroup" }, { "id", "u1002_7" }, { "subject", "Beta squad" },
			{ "owner", "u1002" }, { "members", QJsonArray{ "u1002", "u1001" } } });
		_server.control({ { "action", "addgroup" }, { "id", "u1003_9" }, { "subject", "Public lounge" },
			{ "owner", "u1003" }, { "members", QJsonArray{ "u1003", "u1002" } } });
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		setBoxHost(&_host);
		setNavigation(&_host);
		QTRY_COMPARE_WITH_TIMEOUT(Xmpp::peerData()->groups().size(), 2, ChatTest::kWait);
	}
	// The host is withdrawn while it still exists, since the setters were given its address.
	void cleanupTestCase() {
		setBoxHost(nullptr);
		setNavigation(nullptr);
		_session.end();
		GuiTest::stopWidgetLayer();
	}
	// Runs before each test and each data row. Waiting for open requests to settle comes first: a
	// late one from the test before would otherwise be recorded after the clearing and upset the
	// counts of requests.
	void init() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_server.clearRecords();
		_host.profiles.clear();
		_host.chats.clear();
	}

	// A key fits when its letters occur in the pinyin in the same order, gaps allowed: "csz" fits
	// "ceshizu" by c, s and z, and "am" fits both "alphateam" and "gamma". The name is searched as
	// well, so "pha t" is found in "Alpha team" with its space. A key of spaces finds nothing
	// rather than every group.
	void filterByNameAndPinyin_data() {
		QTest::addColumn<QString>("text");
		QTest::addColumn<QStringList>("found");
		QTest::newRow("case of the name") << "be" << QStringList{ "g1" };
		QTest::newRow("pinyin letters in order") << "csz" << QStringList{ "g3" };
		QTest::newRow("Latin key, Chinese name") << "Zu" << QStringList{ "g3" };
		QTest::newRow("one letter") << "a" << QStringList{ "g1", "g2", "g4" };
		QTest::newRow("letters in order") << "am" << QStringList{ "g2", "g4" };
		QTest::newRow("whole word") << "TEAM" << QStringList{ "g2" };
		QTest::newRow("name pass adds") << "pha t" << QStringList{ "g2" };
		QTest::newRow("only spaces") << "   " << QStringList();
		QTest::newRow("nothing") << "xq" << QStringList();
	}
	void filterByNameAndPinyin() {
		QFETCH(QString, text);
		QFETCH(QStringList, found);
		// Each key holds the id, the name and the pinyin. The comparison is of whole lists, so the
		// order of the ids found counts too.
		const QVector<SimpleFoldListBox::GroupKey> groups{ { "g1", "Beta", "beta" }, { "g2", "Alpha team", "alphateam" },
			{ "g3", QString::fromUtf8("测试组"), "ceshizu" }, { "g4", "Gamma", "gamma" } };
		QCOMPARE(SimpleFoldListBox::filterGroups(groups, text), found);
	}

	// The kept filter answers each keystroke as a fresh one would, while the key grows (it then
	// looks only at the last finds), shrinks, changes its first letter or is cleared, and after a
	// group is renamed.
	void keptFilterEqualsFresh_data() {
		QTest::addColumn<QStringList>("typed");
		QTest::newRow("growing pinyin") << QStringList{ "c", "cs", "csz", "cszu", "cszux" };
		QTest::newRow("deleting") << QStringList{ "a", "al", "alp", "al", "a", "am", "a", "" };
		// "pha" fits both "Alpha team" and "Zeta Phase", "pha te" only the first. Going back to
		// "pha" must bring the second one back, so a shorter key can't be answered from the last
		// finds.
		QTest::newRow("name pass then letters") << QStringList{ "p", "ph", "pha", "pha ", "pha t", "pha te", "pha" };
		QTest::newRow("other first letter") << QStringList{ "e", "et", "t", "te", "tea", "team", "teams" };
		QTest::newRow("case and spaces") << QStringList{ " B", " Be", "BET", "beta ", "  " };
	}
	void keptFilterEqualsFresh() {
		QFETCH(QStringList, typed);
		// "Alp" has an empty pinyin, so it can be found by its name alone.
		QVector<SimpleFoldListBox::GroupKey> groups{ { "g1", "Beta", "beta" }, { "g2", "Alpha team", "alphateam" },
			{ "g3", QString::fromUtf8("测试组"), "ceshizu" }, { "g4", "Gamma", "gamma" },
			{ "g5", "Tea Pot", "teapot" }, { "g6", "Alp", "" }, { "g7", "Zeta Phase", "zetaphase" } };
		SimpleFoldListBox::GroupFilter kept;
		kept.setGroups(groups);
		// The same filter object takes the keys one after another, so each answer may depend on
		// the keys before it, while the expected list is worked out from nothing each time.
		for (const auto &text : typed) {
			QCOMPARE(kept.filter(text), SimpleFoldListBox::filterGroups(groups, text));
		}
		// A renamed group is found by its new name at once, though the key only grew.
		groups[4] = { "g5", "Cup", "cup" };
		// "cu" grows from "c", so it could be answered from the finds of "c", which were made
		// before the new name was handed over. setGroups between the two must drop those finds, or
		// "Cup" would be missed.
		kept.filter(QStringLiteral("c"));
		kept.setGroups(groups);
		QCOMPARE(kept.filter(QStringLiteral("cu")), SimpleFoldListBox::filterGroups(groups, QStringLiteral("cu")));
		QVERIFY(kept.filter(QStringLiteral("cup")).contains(QStringLiteral("g5")));
	}

	// Checks how the two groups are split over the folds, then the heights and the presses that
	// follow from it. The folds are read back from the box after the press, since folding changes
	// their state.
	void foldsOpenAndChatsOpen() {
		BoxTest::Window window;
		const auto box = new SimpleFoldListBox(Xmpp::peerData()->groups());
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto content = box->content();
		QCOMPARE(content->folds().size(), 2);
		QCOMPARE(content->folds().at(0).rows.size(), 1);
		QCOMPARE(content->folds().at(0).rows.at(0).id, QStringLiteral("u1001_1"));
		QCOMPARE(content->folds().at(1).rows.at(0).id, QStringLiteral("u1002_7"));

		// A press on the first header folds it: the second fold moves up.
		const auto header = content->folds().at(0).headerHeight;
		pressAt(content, QPoint(30, header / 2));
		QVERIFY(!content->folds().at(0).open);
		// With the first fold shut, two headers and the one row of the second fold are left. For
		// headers of 30 and rows of 50 that is a height of 110, and the press below at y = 85 hits
		// the middle of that row.
		QCOMPARE(content->height(), 2 * header + content->rowHeight());
		pressAt(content, QPoint(30, 2 * header + content->rowHeight() / 2));
		QCOMPARE(_host.chats, QStringList{ "u1002_7" });
		QVERIFY(window.open()->hiding());
	}

	// Follows one box through a local filter, a public search that adds nothing, one that finds a
	// group, a foreign reply and the presses on the results.
	void searchFindsLocalThenPublicGroups() {
		BoxTest::Window window;
		const auto box = new SimpleFoldListBox(Xmpp::peerData()->groups());
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto content = box->content();

		// One letter filters locally only; more ask the service, whose finds skip the local ones.
		QTest::keyClicks(box->filterField()->editor(), QStringLiteral("s"));
		QVERIFY(content->searching());
		QVERIFY(box->createLink()->isHidden());
		// Sorted because the order of the finds is no part of this check.
		auto local = content->filterResults();
		local.sort();
		QCOMPARE(local, (QStringList{ "u1001_1", "u1002_7" }));
		QVERIFY(_server.requests(kPublicPath).isEmpty());
		// The text is set in one step, so one search is started for the whole word. Its id is
		// there as soon as setText returns and is cleared when the reply has been handled, which
		// makes an empty id the sign that the results can be checked.
		box->filterField()->setText(QStringLiteral("squad"));
		QCOMPARE(content->filterResults(), QStringList{ "u1002_7" });
		QVERIFY(!box->pendingSearchId().isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(box->pendingSearchId().isEmpty(), ChatTest::kWait);
		QVERIFY(content->serverResults().isEmpty());
		box->filterField()->setText(QStringLiteral("lounge"));
		QVERIFY(content->filterResults().isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(content->serverResults(), QStringList{ "u1003_9" }, ChatTest::kWait);

		// Another search's reply is not taken.
		const auto lounge = Xmpp::peerData()->group(QStringLiteral("u1003_9"));
		QVERIFY(lounge);
		// The signal is emitted by hand with an id the box never asked for. It carries a group
		// that would show up in the results if the id were not compared.
		emit Xmpp::xmppManager()->publicGroupsSearchReceived(QStringLiteral("other"), Xmpp::XmppResultSuccess,
			Xmpp::PeerRefs{ Xmpp::peerData()->group(QStringLiteral("u1001_1")) });
		QCOMPARE(content->serverResults(), QStringList{ "u1003_9" });

		// The results bar selects nothing; the public group opens its profile, not its chat.
		pressAt(content, QPoint(30, content->height() - content->rowHeight() - 2));
		QVERIFY(_host.profiles.isEmpty());
		pressAt(content, QPoint(30, content->height() - content->rowHeight() / 2));
		QCOMPARE(_host.profiles, QStringList{ "u1003_9" });
		QVERIFY(_host.chats.isEmpty());
	}

	// The removal is announced by the signal alone and the server keeps the group. The result must
	// be gone when the emit returns, as nothing is waited for. Cancelling the filter then ends the
	// search and brings the create link back.
	void removedGroupLeavesTheResults() {
		BoxTest::Window window;
		const auto box = new SimpleFoldListBox(Xmpp::peerData()->groups());
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto content = box->content();
		box->filterField()->setText(QStringLiteral("lounge"));
		QTRY_COMPARE_WITH_TIMEOUT(content->serverResults(), QStringList{ "u1003_9" }, ChatTest::kWait);
		emit Xmpp::xmppManager()->peersPeerRemoved(Xmpp::peerData()->group(QStringLiteral("u1003_9")));
		QVERIFY(content->serverResults().isEmpty());
		box->onFilterCancel();
		QVERIFY(!content->searching());
		QVERIFY(box->filterCancel()->isHidden());
		QVERIFY(!box->createLink()->isHidden());
	}

	// The owner column is whom the server takes for the owner. The request comes from u1001 in
	// both rows, so with u1003 as owner the service refuses it.
	void transferOfferedToMembers_data() {
		QTest::addColumn<QString>("owner");
		QTest::addColumn<bool>("refused");
		QTest::newRow("owner hands on") << "u1001" << false;
		QTest::newRow("service refuses a non-owner") << "u1003" << true;
	}
	void transferOfferedToMembers() {
		QFETCH(QString, owner);
		QFETCH(bool, refused);
		_server.control({ { "action", "groupowner" }, { "group", "u1001_1" }, { "owner", owner } });
		const auto group = Xmpp::peerData()->group(QStringLiteral("u1001_1"));
		QVERIFY(group);
		BoxTest::Window window;
		const auto box = new SimpleListBox({ "u1002", "u1003" }, group, lang(lng_profile_transfer_group_owner));
		window.layer->showBox(box, true);
		BoxTest::finishFade(window);
		const auto content = box->content();
		QCOMPARE(content->height(), 2 * content->rowHeight());
		// Five pixels into the second row, which is u1003, the new owner expected in the recorded
		// request.
		pressAt(content, QPoint(30, content->rowHeight() + 5));
		// The press opens a confirm box over the list, and its fade has to end before the box is
		// looked up.
		BoxTest::finishFade(window);
		const auto confirm = window.widget.findChild<ConfirmBox*>();
		QVERIFY(confirm);
		emit confirm->confirmed();
		// One request is expected in the refused row as well: the box leaves the decision to the
		// service. The count holds because init() cleared the records.
		QTRY_COMPARE_WITH_TIMEOUT(_server.requests(kOwnerPath).size(), 1, ChatTest::kWait);
		QCOMPARE(_server.requests(kOwnerPath).at(0).toObject().value("payload").toObject().value("owner").toString(),
			QStringLiteral("u1003"));
		if (refused) {
			QTRY_VERIFY_WITH_TIMEOUT(window.widget.findChild<InformBox*>(), ChatTest::kWait);
		} else {
			// That no message appears can be checked only after the reply is in; checked at once,
			// it would pass whatever the service answered.
			QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
			QVERIFY(!window.widget.findChild<InformBox*>());
		}
		// Gives the group back to u1001, since the server keeps its owner for the next row and the
		// later tests.
		_server.control({ { "action", "groupowner" }, { "group", "u1001_1" }, { "owner", "u1001" } });
	}

private:
	ChatTest::SignedInSession _session;
	// Refers into _session and so has to be declared after it.
	ChatTest::ChatServer &_server = _session.server();
	BoxTest::RecordingHost _host;
};

QTEST_MAIN(GroupBoxesTest)
#include "tst_groupboxes.moc"
