// The review window of a group, signed in against the test chat server: a review is scored and
// sent after the one question about final scores, stored scores come back by item id, the creation
// form sends its blocks one after another and stops at a block that fails its check, and a late
// answer after Cancel changes nothing.
#include "guitestsupport.h"
#include "chatserver.h"

#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/inputs/flattextarea.h"
#include "lang/lang.h"
#include "votes/createreviewwidget.h"
#include "votes/groupreviewbox.h"
#include "votes/groupreviewinfoscore.h"
#include "votes/groupreviewinfowidget.h"
#include "votes/voteinformbox.h"
#include "votes/pollresultwidget.h"
#include "style/style.h"
#include "xmpppeers.h"

#include <QJsonArray>
#include <QPointer>

namespace {

const auto kGroup = QStringLiteral("u1001_1");
const auto kCreate = QStringLiteral("/protocol/xmpp/iq/mucreview#create");

void type(FlatTextarea *field, const QString &text) {
	field->setTextFast(QString());
	field->setFocus();
	QTest::keyClicks(field, text);
}

} // namespace

class ReviewWindowTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.reviews")));
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->group(kGroup) && Xmpp::peerData()->user(QStringLiteral("u1002")),
			ChatTest::kWait);
		cSetSecurityMode(true);
	}
	void cleanupTestCase() {
		_session.end();
		GuiTest::stopWidgetLayer();
	}
	void init() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_server.control({ { "action", "pollreset" } });
		_server.setMode(kCreate, "ok");
		_server.clearRecords();
	}
	void cleanup() {
		delete _window.data();
	}

	void scoreAndSend() {
		const auto id = _server.control({ { "action", "poll" }, { "kind", "review" }, { "group", kGroup },
			{ "originator", "u1002" }, { "subject", "Talk" }, { "visibility", 2 },
			{ "items", QJsonArray{ QJsonArray{ "Pace", "0-10" }, QJsonArray{ "Slides", "A-E" } } } })
			.value("id").toString().toULongLong();
		open(id);
		QTRY_COMPARE_WITH_TIMEOUT(_window->viewer()->currentReviewId(), id, ChatTest::kWait);
		const auto viewer = _window->viewer();
		const auto rows = viewer->scoreForm()->rows();
		QCOMPARE(rows.size(), 2);

		// A missing score stops the answer in that row.
		type(rows.at(0)->scoreField(), "8");
		QTest::mouseClick(viewer->reviewButton(), Qt::LeftButton);
		QCOMPARE(viewer->tipLabel()->text(), QString(lang(lng_group_review_submit_empty_score)));
		type(rows.at(1)->scoreField(), "B");

		// The first answer with scores asks once; Cancel sends nothing.
		QTest::mouseClick(viewer->reviewButton(), Qt::LeftButton);
		auto question = _window->findChild<ReviewInformBox*>();
		QVERIFY(question && question->isVisible());
		QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QVERIFY(!_window->shadeShown());
		QTest::mouseClick(viewer->reviewButton(), Qt::LeftButton);
		question = _window->findChild<ReviewInformBox*>();
		QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(_window->review(id) && _window->review(id)->result.myResult, ChatTest::kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!viewer->canVote(), ChatTest::kWait);
		const auto sent = _server.requests("/protocol/xmpp/iq/mucreview#review");
		QCOMPARE(sent.size(), 1);

		// Stored scores stand in their items' rows; a new feedback goes with them unchanged.
		const auto stored = viewer->scoreForm()->rows();
		QCOMPARE(stored.at(0)->scoreText(), QStringLiteral("8"));
		QCOMPARE(stored.at(1)->scoreText(), QStringLiteral("B"));
		QVERIFY(stored.at(0)->scoreField()->isHidden());
		type(viewer->feedbackField(), "clear talk");
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QTest::mouseClick(viewer->reviewButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(_window->review(id)->result.myResult->feedback, QStringLiteral("clear talk"),
			ChatTest::kWait);
		const auto again = viewer->scoreForm()->rows();
		QCOMPARE(again.at(0)->scoreText(), QStringLiteral("8"));
		QCOMPARE(again.at(1)->scoreText(), QStringLiteral("B"));
	}

	// Scores stored for items 0 and 2 of three stay with those items.
	void storedScoresFollowItemIds() {
		const auto id = _server.control({ { "action", "poll" }, { "kind", "review" }, { "group", kGroup },
			{ "originator", "u1002" }, { "subject", "Three" }, { "visibility", 2 },
			{ "items", QJsonArray{ QJsonArray{ "One", "0-10" }, QJsonArray{ "Two", "0-10" }, QJsonArray{ "Three", "0-10" } } },
			{ "answers", QJsonArray{ QJsonObject{ { "user", "u1001" }, { "feedback", "ok" },
				{ "scores", QJsonArray{ QJsonArray{ 0, "4" }, QJsonArray{ 2, "9" } } } } } } })
			.value("id").toString().toULongLong();
		open(id);
		QTRY_COMPARE_WITH_TIMEOUT(_window->viewer()->currentReviewId(), id, ChatTest::kWait);
		const auto rows = _window->viewer()->scoreForm()->rows();
		QCOMPARE(rows.at(0)->scoreText(), QStringLiteral("4"));
		QCOMPARE(rows.at(1)->scoreText(), QString());
		QCOMPARE(rows.at(2)->scoreText(), QStringLiteral("9"));
	}

	// The result view is as tall as the long item names and feedback it draws, wrapped at their
	// columns in the font they are drawn in: they are not drawn past its end or over each other.
	void resultsHoldLongTexts() {
		const auto words = QStringLiteral("word ").repeated(400);
		UserReviewResult answer;
		answer.reviewer = QStringLiteral("u1002");
		answer.feedback = words;
		answer.items = { ReviewItem{ 0, QString(), QString(), QStringLiteral("fine") } };
		const QList<ReviewItem> items{ ReviewItem{ 0, words, QStringLiteral("1~5"), QString() },
			ReviewItem{ 1, QStringLiteral("Short"), QStringLiteral("1~5"), QString() } };
		QWidget parent;
		GroupReviewInfoResultInner inner(&parent, kGroup, { &answer }, items);
		QCOMPARE(inner.scoreUsers(), QStringList{ "u1002" });
		// 400 words in each text run to dozens of lines in a column of 500 pixels.
		const auto lines = inner.countHeight(500) / st::reviewMsgSubjectFont->height;
		QVERIFY2(lines > 40, qPrintable(QString::number(lines)));
	}

	// Three blocks, the second one too short: the first review is made, the sequence stops there
	// with the short block first; fixed, OK sends the rest.
	void createBlocksInTurn() {
		open(kNoPollId);
		QTest::mouseClick(_window->newItemButton(), Qt::LeftButton);
		const auto form = _window->createWidget();
		const auto inner = form->inner();
		QTest::mouseClick(inner->addSubjectLink(), Qt::LeftButton);
		QTest::mouseClick(inner->addSubjectLink(), Qt::LeftButton);
		QCOMPARE(inner->subjects().size(), 3);
		type(inner->subjects().at(0)->subjectField(), "First");
		type(inner->subjects().at(1)->subjectField(), "S");
		type(inner->subjects().at(2)->subjectField(), "Third");
		const auto row = inner->scoreList()->rows().at(0);
		type(row->nameField(), "Pace");
		type(row->lowField(), "1");
		type(row->highField(), "10");
		// Every block is checked before the first goes.
		QTest::mouseClick(form->okButton(), Qt::LeftButton);
		QCOMPARE(form->errorLabel()->text(), QString(lang(lng_group_review_error_invalid_subject)));
		QVERIFY(_server.requests(kCreate).isEmpty());

		type(inner->subjects().at(1)->subjectField(), "Second");
		type(inner->subjects().at(2)->subjectField(), "T");
		QTest::mouseClick(form->okButton(), Qt::LeftButton);
		QCOMPARE(form->errorLabel()->text(), QString(lang(lng_group_review_error_invalid_subject)));
		type(inner->subjects().at(2)->subjectField(), "Third");
		QTest::mouseClick(form->okButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(_window->rowIds().size(), 3, ChatTest::kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), ChatTest::kWait);
		const auto sent = _server.requests(kCreate);
		QCOMPARE(sent.size(), 3);
		QStringList subjects;
		for (const auto &request : sent) {
			const auto payload = request.toObject().value("payload").toObject();
			subjects.append(payload.value("subject").toString());
			QCOMPARE(payload.value("muc_review_item_list").toArray().at(0).toObject().value("max_score").toString(),
				QStringLiteral("1-10"));
		}
		QCOMPARE(subjects, (QStringList{ "First", "Second", "Third" }));
		// The newest is the top row and open.
		QCOMPARE(_window->review(_window->rowIds().at(0))->subject, QStringLiteral("Third"));
		QCOMPARE(inner->subjects().size(), 1);
		QVERIFY(inner->subjects().at(0)->subjectField()->lastText().isEmpty());
	}

	// Cancel while a block is on its way: the late answer neither changes the form nor sends more.
	void cancelWhileSending() {
		_server.setMode(kCreate, "stall");
		open(kNoPollId);
		QTest::mouseClick(_window->newItemButton(), Qt::LeftButton);
		const auto form = _window->createWidget();
		const auto inner = form->inner();
		QTest::mouseClick(inner->addSubjectLink(), Qt::LeftButton);
		type(inner->subjects().at(0)->subjectField(), "Alpha");
		type(inner->subjects().at(1)->subjectField(), "Beta");
		QTest::mouseClick(form->okButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(_server.requests(kCreate).size(), 1, ChatTest::kWait);
		QVERIFY(!form->sendingLabel()->isHidden());
		const auto pending = form->createId();
		QVERIFY(!pending.isEmpty());
		QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
		QVERIFY(!form->isVisible());
		emit Xmpp::xmppManager()->createReviewResult(true, kGroup, pending, (1ULL << 32) + 99, QString(), 0);
		QCOMPARE(inner->subjects().size(), 1);
		QTest::qWait(200);
		QCOMPARE(_server.requests(kCreate).size(), 1);
		QVERIFY(form->sendingLabel()->isHidden());
	}

private:
	void open(quint64 id) {
		_window = new GroupReviewBox(kGroup, id);
		_window->show();
	}

	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	QPointer<GroupReviewBox> _window;
};

QTEST_MAIN(ReviewWindowTest)
#include "tst_reviewwindow.moc"
