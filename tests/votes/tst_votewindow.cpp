// The vote window of a group, signed in for real against the test chat server: it lists the
// group's votes, opens the one asked for, answers, refreshes, closes and deletes through the
// viewer, creates a vote through its form, and acts only on its own group's results.
#include "guitestsupport.h"
#include "chatserver.h"

#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/inputs/flattextarea.h"
#include "lang/lang.h"
#include "lang/langloader.h"
#include "votes/createvotewidget.h"
#include "votes/groupvotebox.h"
#include "votes/groupvoteinfowidget.h"
#include "gui/listview/listview.h"
#include "style/style.h"

#include "xmppgroup.h"
#include "xmppmessageobject.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QJsonArray>
#include <QPointer>
#include <QScopeGuard>

namespace {

const auto kResource = QStringLiteral("desktop.lnx.votes");
const auto kGroup = QStringLiteral("u1001_1");

QJsonObject pollCommand(const QString &originator, const QString &subject, int visibility,
		const QJsonArray &answers = {}, int status = 0) {
	return { { "action", "poll" }, { "kind", "vote" }, { "group", kGroup }, { "originator", originator },
		{ "subject", subject }, { "options", QJsonArray{ "Noodles", "Rice", "Soup" } }, { "max", 1 },
		{ "visibility", visibility }, { "status", status }, { "answers", answers } };
}

void type(FlatTextarea *field, const QString &text) {
	field->setTextFast(QString());
	field->setFocus();
	QTest::keyClicks(field, text);
}

} // namespace

class VoteWindowTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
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
		_server.clearRecords();
	}
	void cleanup() {
		delete _window.data();
	}

	// The list keeps the server's order and opens the vote asked for; another member's vote is
	// answered from the viewer and comes back answered, with the notice over the shade.
	void listOpenAndAnswer() {
		seed(pollCommand("u1001", "Own vote", 0));
		const auto wanted = seed(pollCommand("u1002", "Lunch?", 2,
			{ QJsonObject{ { "user", "u1003" }, { "options", QJsonArray{ 2 } }, { "feedback", "soup" } } }));
		open(wanted);
		QTRY_COMPARE_WITH_TIMEOUT(_window->rowIds().size(), 2, ChatTest::kWait);
		QCOMPARE(_window->viewer()->currentVoteId(), wanted);
		QCOMPARE(_window->currentRow(), 1);
		QVERIFY(_window->emptyLabel()->isHidden());
		const auto viewer = _window->viewer();
		QVERIFY(viewer->canVote());
		QVERIFY(viewer->canSeeResults());
		QVERIFY(viewer->voteButton()->isVisible());
		QVERIFY(!viewer->deleteLink()->isVisible());

		// Nothing picked: refused on the spot.
		QTest::mouseClick(viewer->voteButton(), Qt::LeftButton);
		QCOMPARE(viewer->tipLabel()->text(), QString(lang(lng_group_vote_error_not_select)));
		QCOMPARE(_server.requests(QStringLiteral("/protocol/xmpp/iq/mucvote#vote")).size(), 0);

		// A single-choice vote keeps the last pick.
		viewer->optionList()->clickRow(0);
		viewer->optionList()->clickRow(1);
		QCOMPARE(viewer->selectedOptions(), (QList<unsigned int>{ 1 }));
		type(viewer->feedbackField(), QStringLiteral("rice please"));
		QTest::mouseClick(viewer->voteButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(_window->informBox() && _window->informBox()->isVisible(), ChatTest::kWait);
		QCOMPARE(_window->informBox()->label()->text(), QString(lang(lng_group_vote_submit_success)));
		QVERIFY(_window->shadeShown());
		QTRY_VERIFY_WITH_TIMEOUT(!viewer->canVote(), ChatTest::kWait);
		const auto record = _window->vote(wanted);
		QVERIFY(record->result.myResult);
		QCOMPARE(record->result.myResult->optionIndexes, QList<int>{ 1 });
		QCOMPARE(record->result.myResult->feedback, QStringLiteral("rice please"));
		QCOMPARE(record->result.optionCounts, (QList<int>{ 0, 1, 1 }));
		QVERIFY(viewer->modifyLink()->isVisible());
		QTest::mouseClick(_window->informBox()->confirmButton(), Qt::LeftButton);
		QVERIFY(!_window->shadeShown());

		// The same feedback again is no change; a new one is sent with the stored picks.
		QTest::mouseClick(viewer->modifyLink(), Qt::LeftButton);
		QCOMPARE(viewer->tipLabel()->text(), QString(lang(lng_group_vote_submit_nochange)));
		type(viewer->feedbackField(), QStringLiteral("rice, no soup"));
		QTest::mouseClick(viewer->modifyLink(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(_window->vote(wanted)->result.myResult->feedback, QStringLiteral("rice, no soup"),
			ChatTest::kWait);
		QCOMPARE(_window->vote(wanted)->result.optionCounts, (QList<int>{ 0, 1, 1 }));
	}

	// An empty option is not shown, yet the counts, the own answer and a pick keep to the option
	// they name: the server numbers its options with the empty one.
	void emptyOptionKeepsTheServersNumbers() {
		auto command = pollCommand("u1002", "Lunch?", 2,
			{ QJsonObject{ { "user", "u1003" }, { "options", QJsonArray{ 2 } } } });
		command.insert(QStringLiteral("options"), QJsonArray{ "Noodles", "", "Rice" });
		const auto id = seed(command);
		open(id);
		QTRY_COMPARE_WITH_TIMEOUT(_window->viewer()->currentVoteId(), id, ChatTest::kWait);
		const auto viewer = _window->viewer();
		QCOMPARE(_window->vote(id)->options, (QStringList{ "Noodles", "Rice" }));
		QCOMPARE(_window->vote(id)->result.optionCounts, (QList<int>{ 0, 1 }));
		viewer->optionList()->clickRow(1);
		QTest::mouseClick(viewer->voteButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(_window->vote(id)->result.myResult, ChatTest::kWait);
		const auto sent = _server.requests(QStringLiteral("/protocol/xmpp/iq/mucvote#vote"));
		QCOMPARE(sent.size(), 1);
		const auto picked = sent.first().toObject().value("payload").toObject().value("my_voted_result").toObject();
		QCOMPARE(picked.value("option_index").toArray(), QJsonArray{ 2 });
		QCOMPARE(_window->vote(id)->result.myResult->optionIndexes, QList<int>{ 1 });
		QCOMPARE(_window->vote(id)->result.optionCounts, (QList<int>{ 0, 2 }));
	}

	// A long option wraps in its row, a word longer than a line too, and the row is as tall as
	// what it draws; the text stops before the row's count instead of running under it.
	void longOptionsWrapBeforeTheirCount() {
		auto command = pollCommand("u1002", "Long", 2,
			{ QJsonObject{ { "user", "u1003" }, { "options", QJsonArray{ 0, 1 } } } });
		command.insert(QStringLiteral("options"), QJsonArray{ QString(3000, QChar('W')),
			QStringLiteral("word ").repeated(600), QStringLiteral("Soup") });
		const auto id = seed(command);
		open(id);
		QTRY_COMPARE_WITH_TIMEOUT(_window->viewer()->currentVoteId(), id, ChatTest::kWait);
		const auto viewer = _window->viewer();
		QVERIFY(viewer->canSeeResults());
		const auto list = viewer->optionList();
		QTRY_VERIFY_WITH_TIMEOUT(list->rowCount() == 3 && list->row(2)->width() > 0, ChatTest::kWait);
		const auto single = list->row(2)->height();
		QVERIFY2(list->row(0)->height() > 10 * single, qPrintable(QString::number(list->row(0)->height())));
		QVERIFY2(list->row(1)->height() > 5 * single, qPrintable(QString::number(list->row(1)->height())));

		// No ink in the few pixels before the first row's count, on the text's first line.
		list->scrollToY(0);
		const auto shot = list->grab().toImage();
		const auto row = list->row(0);
		const auto polls = lng_group_vote_poll_count(lt_number, QStringLiteral("1"));
		const auto countLeft = row->width() - row->margins.right() - int(st::historyScroll.width)
			- st::contactsNameFont->width(polls);
		const auto textTop = (row->height() - (row->height() - int(st::voteStyleVoteInfoOptionItemHeight)
			+ st::contactsNameFont->height)) / 2;
		QVERIFY(countLeft > 8 && textTop >= 0);
		for (auto y = textTop; y != textTop + 12; ++y) {
			for (auto x = countLeft - 6; x != countLeft - 1; ++x) {
				QVERIFY2(QColor(shot.pixel(x, y)).lightness() > 160, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
			}
		}
	}

	// While voting each option shows an empty mark until picked; the details link of the row
	// under the pointer stands inside the row beside its count, not over it; the button reads
	// "Vote" (投票), not the window's "Group votes".
	void viewerRowsWhileVoting() {
		const auto id = seed(pollCommand("u1002", "Lunch?", 2));
		open(id);
		QTRY_COMPARE_WITH_TIMEOUT(_window->viewer()->currentVoteId(), id, ChatTest::kWait);
		const auto viewer = _window->viewer();
		QVERIFY(viewer->canVote() && viewer->canSeeResults());
		const auto list = viewer->optionList();
		QTRY_VERIFY_WITH_TIMEOUT(list->rowCount() == 3 && list->row(0)->width() > 0, ChatTest::kWait);
		list->scrollToY(0);
		const auto row = list->row(0);
		const auto markAt = [&](const QImage &shot) {
			return QColor(shot.pixel(st::contactsCheckPosition.x() + 9, row->top() + row->height() / 2));
		};
		const auto background = st::voteSelectOptionBGColor->color;
		QVERIFY(markAt(list->grab().toImage()).rgb() != background.rgb());
		viewer->optionList()->clickRow(0);
		QCOMPARE(viewer->selectedOptions(), (QList<unsigned int>{ 0 }));
		list->grab().save(QDir::current().filePath(QStringLiteral("vote_viewer_marks.png")));

		viewer->mouseEventItemIndex(list, 1, ListViewDelegate::MouseEventTypeMove);
		const auto details = viewer->detailsLink()->geometry();
		const auto second = list->row(1);
		const auto polls = lng_group_vote_poll_count(lt_number, QStringLiteral("0"));
		const auto countLeft = second->width() - second->margins.right() - int(st::historyScroll.width)
			- st::contactsNameFont->width(polls);
		QVERIFY2(details.right() < countLeft, qPrintable(QStringLiteral("%1 %2").arg(details.right()).arg(countLeft)));
		QVERIFY(details.left() > 0);
		QVERIFY(details.top() >= second->top() && details.bottom() < second->top() + second->height());

		QCOMPARE(viewer->voteButton()->text(), langBuiltIn(lng_group_vote));
		QCOMPARE(langBuiltIn(lng_group_vote), QStringLiteral("Vote"));
		const LangFileLoader chinese(QStringLiteral(":/langs/lang_zh.strings"), LangKeyRequest(lng_group_vote));
		QCOMPARE(chinese.foundTexts().value(lng_group_vote), QStringLiteral("投票"));
	}

	// A list row shows a subject on its one line: line breaks read as spaces, and nothing of the
	// subject is drawn over the status below it.
	void subjectLineBreaksStayOnTheirLine() {
		seed(pollCommand("u1002", "Lunch\n\n\nfor all", 2));
		seed(pollCommand("u1002", "Lunch   for all", 2));
		const auto other = seed(pollCommand("u1002", "Other", 2));
		open(other);
		QTRY_COMPARE_WITH_TIMEOUT(_window->rowIds().size(), 3, ChatTest::kWait);
		QTRY_COMPARE_WITH_TIMEOUT(_window->currentRow(), 2, ChatTest::kWait);
		const auto list = _window->list();
		const auto shot = list->grab().toImage();
		const auto first = list->row(0), second = list->row(1);
		QCOMPARE(first->height(), second->height());
		const auto area = [&](ListViewRow *row) { return shot.copy(0, row->top() + 2, row->width(), row->height() - 4); };
		QCOMPARE(area(first), area(second));
	}

	// Who sees the results follows the visibility: a member is not shown the counts of a vote only
	// its originator may scan, and the server sends no list of who voted.
	void visibilityHidesResults() {
		const auto id = seed(pollCommand("u1002", "Secret", 0,
			{ QJsonObject{ { "user", "u1003" }, { "options", QJsonArray{ 0 } } } }));
		open(id);
		QTRY_COMPARE_WITH_TIMEOUT(_window->viewer()->currentVoteId(), id, ChatTest::kWait);
		const auto viewer = _window->viewer();
		QVERIFY(!viewer->canSeeResults());
		QVERIFY(!viewer->pollsLabel()->isVisible());
		QVERIFY(!viewer->pollersLink()->isVisible());
		QVERIFY(_window->vote(id)->result.votedResults.isEmpty());
		QCOMPARE(viewer->voteButton()->toolTip(), QString(lang(lng_group_vote_scan_initiator_tooltip)));
	}

	// The originator closes and deletes; deleting the shown vote opens the one that took its row,
	// deleting the only one leaves the empty window.
	void closeAndDelete() {
		const auto first = seed(pollCommand("u1001", "First", 2));
		const auto second = seed(pollCommand("u1001", "Second", 2));
		open(kNoPollId);
		QTRY_COMPARE_WITH_TIMEOUT(_window->rowIds(), (QList<quint64>{ first, second }), ChatTest::kWait);
		QCOMPARE(_window->viewer()->currentVoteId(), first);
		const auto viewer = _window->viewer();
		QVERIFY(viewer->closeLink()->isVisible());

		QTest::mouseClick(viewer->closeLink(), Qt::LeftButton);
		auto question = _window->findChild<VoteInformBox*>();
		QVERIFY(question && question->isVisible());
		QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(_window->vote(first)->status, 1, ChatTest::kWait);
		QTRY_VERIFY_WITH_TIMEOUT(!viewer->closeLink()->isVisible(), ChatTest::kWait);
		QVERIFY(viewer->feedbackField()->isReadOnly());

		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QTest::mouseClick(viewer->deleteLink(), Qt::LeftButton);
		question = _window->findChild<VoteInformBox*>();
		QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(_window->rowIds(), QList<quint64>{ second }, ChatTest::kWait);
		QCOMPARE(viewer->currentVoteId(), second);
		QCOMPARE(_window->currentRow(), 0);

		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QTest::mouseClick(viewer->deleteLink(), Qt::LeftButton);
		question = _window->findChild<VoteInformBox*>();
		QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(_window->rowIds().isEmpty(), ChatTest::kWait);
		QCOMPARE(viewer->currentVoteId(), kNoPollId);
		QVERIFY(!_window->emptyLabel()->isHidden());
		QVERIFY(_window->list()->isHidden());
	}

	// A forged close of another member's vote is refused by the server and shown in the viewer;
	// a failure of another group with the same id is not this window's.
	void failuresReachTheirWindowOnly() {
		const auto id = seed(pollCommand("u1002", "Theirs", 2));
		open(id);
		QTRY_COMPARE_WITH_TIMEOUT(_window->viewer()->currentVoteId(), id, ChatTest::kWait);
		emit Xmpp::xmppManager()->closeGroupVoteResult(false, QStringLiteral("u1003_8"), id, QStringLiteral("elsewhere"),
			1, QString());
		QVERIFY(_window->viewer()->tipLabel()->isHidden());
		Xmpp::xmppManager()->closeGroupVote(kGroup, id);
		QTRY_COMPARE_WITH_TIMEOUT(_window->viewer()->tipLabel()->text(), QStringLiteral("not the originator"),
			ChatTest::kWait);
		QCOMPARE(_window->vote(id)->status, 0);
	}

	// A vote listed twice (a single answer first, then the list) keeps one row and one record.
	void duplicateKeepsOneRow() {
		const auto id = seed(pollCommand("u1002", "Once", 2));
		open(id);
		QTRY_COMPARE_WITH_TIMEOUT(_window->rowIds().size(), 1, ChatTest::kWait);
		QPointer<GroupVoteInfo> first = _window->vote(id);
		Xmpp::xmppManager()->queryAllGroupVote(kGroup);
		QTRY_VERIFY_WITH_TIMEOUT(!first, ChatTest::kWait);
		QCOMPARE(_window->rowIds(), QList<quint64>{ id });
		QCOMPARE(_window->viewer()->vote(), _window->vote(id));
	}

	// A new vote from the form: checked, sent, and once the server confirms it, the top row, open.
	void createFromTheForm() {
		const auto old = seed(pollCommand("u1002", "Older", 2));
		open(old);
		QTRY_COMPARE_WITH_TIMEOUT(_window->rowIds().size(), 1, ChatTest::kWait);
		QTest::mouseClick(_window->newItemButton(), Qt::LeftButton);
		const auto form = _window->createWidget();
		QVERIFY(form->isVisible());
		const auto inner = form->inner();
		type(inner->subjectField(), QStringLiteral("Where to?"));
		type(inner->optionRows().at(0)->field(), QStringLiteral("Park"));
		type(inner->optionRows().at(2)->field(), QStringLiteral("Park"));
		QTest::mouseClick(form->okButton(), Qt::LeftButton);
		QCOMPARE(form->errorLabel()->text(), QString(lng_group_vote_error_option_repeat(lt_index_first, "1",
			lt_index_second, "3")));
		type(inner->optionRows().at(2)->field(), QStringLiteral("Beach"));
		QTest::mouseClick(inner->visibilityButton(2), Qt::LeftButton);
		QTest::mouseClick(form->okButton(), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(_window->rowIds().size(), 2, ChatTest::kWait);
		const auto created = _window->rowIds().at(0);
		QVERIFY(created > 0xffffffffULL);
		QCOMPARE(_window->viewer()->currentVoteId(), created);
		QCOMPARE(_window->vote(created)->options, (QStringList{ "Park", "Beach" }));
		QCOMPARE(_window->vote(created)->visiblePersonnel, 2);
		QVERIFY(!form->isVisible());
		QVERIFY(inner->subjectField()->lastText().isEmpty());
		QVERIFY(!form->okButton()->isHidden());
		QVERIFY(form->sendingLabel()->isHidden());

		// The new vote's card is the group chat's newest message, the user's own, and went to the
		// group's other members too.
		const auto card = [&]() -> Xmpp::Message* {
			const auto group = Xmpp::peerData()->group(kGroup);
			return group ? Xmpp::messageData()->message(group->lastMessage()) : nullptr;
		};
		QTRY_VERIFY_WITH_TIMEOUT(card() && card()->type() == Xmpp::Message::GroupVote, ChatTest::kWait);
		const auto content = QJsonDocument::fromJson(card()->content().toUtf8()).object();
		QCOMPARE(qulonglong(content.value("vote_id").toDouble()), created);
		QCOMPARE(content.value("vote_subject").toString(), QStringLiteral("Where to?"));
		QCOMPARE(content.value("vote_option1").toString(), QStringLiteral("Park"));
		QCOMPARE(card()->dir(), Xmpp::Message::Send);
		auto relayed = false;
		for (const auto &entry : _server.state().value("messages").toArray()) {
			const auto message = entry.toObject();
			relayed = relayed || (message.value("id").toString() == card()->uniqueId()
				&& message.value("from").toString() == "u1001" && message.value("to").toString() == kGroup);
		}
		QVERIFY(relayed);
	}

	// A silenced member (neither owner nor manager), a voice-only group and the plain mode each
	// refuse a new vote: at OK of a form opened before, and at the new-vote button as a notice
	// over the shade. The owner of a silenced group may still create.
	void createRefusedByGroupState_data() {
		QTest::addColumn<QString>("owner");
		QTest::addColumn<bool>("silenced");
		QTest::addColumn<bool>("voiceOnly");
		QTest::addColumn<bool>("secure");
		QTest::addColumn<QString>("refusal");
		QTest::newRow("silenced member") << "u1002" << true << false << true
			<< QString(lang(lng_group_vote_error_in_silent));
		QTest::newRow("silenced owner") << "u1001" << true << false << true << QString();
		QTest::newRow("voice only") << "u1001" << false << true << true
			<< QString(lang(lng_group_vote_error_in_voice_only));
		QTest::newRow("plain mode") << "u1001" << false << false << false
			<< QString(lang(lng_group_vote_error_in_plain_mode));
		QTest::newRow("open") << "u1001" << false << false << true << QString();
	}
	void createRefusedByGroupState() {
		QFETCH(QString, owner);
		QFETCH(bool, silenced);
		QFETCH(bool, voiceOnly);
		QFETCH(bool, secure);
		QFETCH(QString, refusal);
		const auto group = Xmpp::peerData()->group(kGroup);
		QVERIFY(group);
		const auto wasOwner = group->owner();
		const auto wasManagers = group->groupManagers();
		const auto wasSilenced = group->forbiddenState();
		const auto wasVoiceOnly = group->voiceState();
		const auto restore = qScopeGuard([&] {
			group->setOwner(wasOwner);
			group->setGroupManagers(wasManagers);
			group->setForbiddenState(wasSilenced);
			group->setVoiceState(wasVoiceOnly);
			cSetSecurityMode(true);
		});
		open(kNoPollId);
		QTest::mouseClick(_window->newItemButton(), Qt::LeftButton);
		const auto form = _window->createWidget();
		QVERIFY(form->isVisible());

		group->setOwner(owner);
		group->setGroupManagers(QVariantMap());
		group->setForbiddenState(silenced);
		group->setVoiceState(voiceOnly);
		cSetSecurityMode(secure);
		// With nothing typed, a form the group takes goes on to the subject.
		QTest::mouseClick(form->okButton(), Qt::LeftButton);
		QCOMPARE(form->errorLabel()->text(),
			refusal.isEmpty() ? QString(lang(lng_group_vote_error_invalid_subject)) : refusal);

		QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
		QVERIFY(!form->isVisible());
		QTest::mouseClick(_window->newItemButton(), Qt::LeftButton);
		QCOMPARE(form->isVisible(), refusal.isEmpty());
		if (!refusal.isEmpty()) {
			QVERIFY(_window->informBox() && _window->informBox()->isVisible());
			QCOMPARE(_window->informBox()->label()->text(), refusal);
		}
	}

	// Logging out closes the window.
	void logoutCloses() {
		open(kNoPollId);
		emit Xmpp::xmppManager()->logoutSucceed();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QVERIFY(!_window);
	}

private:
	quint64 seed(const QJsonObject &command) {
		return _server.control(command).value(QStringLiteral("id")).toString().toULongLong();
	}
	void open(quint64 id) {
		_window = new GroupVoteBox(kGroup, id);
		_window->show();
	}

	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	QPointer<GroupVoteBox> _window;
};

QTEST_MAIN(VoteWindowTest)
#include "tst_votewindow.moc"
