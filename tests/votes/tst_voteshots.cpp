// The vote and review windows on a real X server with a window manager, signed in against the
// test chat server: dragged by its own title band with real mouse input, the vote window opens
// again where it was left, and one never moved opens over the main window wherever that went;
// screenshots of the lists, the viewers (the review one with its scoring form), a result view and
// the creation forms are written for a look (PEXI_VOTE_SHOTS names the folder; the test's own
// folder otherwise).
#include "guitestsupport.h"
#include "chatserver.h"

#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "lang/lang.h"
#include "votes/createreviewwidget.h"
#include "votes/createvotewidget.h"
#include "votes/groupreviewbox.h"
#include "votes/groupreviewinfoscore.h"
#include "votes/groupreviewinfowidget.h"
#include "votes/groupvotebox.h"
#include "votes/groupvoteinfowidget.h"
#include "votes/pollresultwidget.h"
#include "votes/voteshost.h"
#include "xmpppeers.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScopeGuard>

namespace {

const auto kGroup = QStringLiteral("u1001_1");

QByteArray run(const QString &program, const QStringList &arguments) {
	QProcess process;
	process.start(program, arguments);
	process.waitForFinished(20000);
	return process.readAllStandardOutput();
}

QString shotPath(const QString &name) {
	const auto folder = qEnvironmentVariable("PEXI_VOTE_SHOTS", QDir::currentPath());
	QDir().mkpath(folder);
	return folder + QLatin1Char('/') + name;
}

QImage shoot(QWidget *window, const QString &name) {
	QCoreApplication::processEvents();
	QTest::qWait(300);
	const auto shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
	shot.save(shotPath(name));
	return shot;
}

} // namespace

class VoteShotsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(_manager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") }, 15000, 0,
			QRegularExpression(), [] {
				return run(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
					.contains("window id");
			}));
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.shots")));
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->group(kGroup) && Xmpp::peerData()->user(QStringLiteral("u1002")),
			ChatTest::kWait);
		cSetSecurityMode(true);
		const auto seed = [&](const QString &originator, const QString &subject, int visibility, const QJsonArray &answers) {
			return _server.control({ { "action", "poll" }, { "group", kGroup }, { "originator", originator },
				{ "subject", subject }, { "options", QJsonArray{ "Noodles", "Rice", "Soup with a rather long name" } },
				{ "max", 2 }, { "visibility", visibility }, { "answers", answers },
				{ "attachments", QJsonArray{ QJsonValue(QJsonArray{ "https://files.example/menu.pdf", "menu.pdf" }) } } })
				.value(QStringLiteral("id")).toString().toULongLong();
		};
		seed("u1002", "Where do we have lunch on Friday?", 2, { QJsonObject{ { "user", "u1003" },
			{ "options", QJsonArray{ 0, 2 } }, { "feedback", "anything warm" } } });
		seed("u1001", "Team outing", 1, {});
		_answered = seed("u1002", "A <b>subject</b> that is plain text", 2, { QJsonObject{ { "user", "u1001" },
			{ "options", QJsonArray{ 1 } }, { "feedback", "rice" } }, QJsonObject{ { "user", "u1003" },
			{ "options", QJsonArray{ 0 } } } });
	}
	void cleanupTestCase() {
		_session.end();
		GuiTest::stopWidgetLayer();
	}

	void placeRoundTrip() {
		// The first time it opens over the main window, not where the window manager puts it.
		struct MainWindowHost final : VotesHost {
			QRect mainWindowGeometry() override { return QRect(60, 40, 1100, 860); }
		} host;
		setVotesHost(&host);
		const auto restore = qScopeGuard([] { setVotesHost(nullptr); });
		cSetVoteWindowPos(WindowPoint());
		QPointer<GroupVoteBox> window = new GroupVoteBox(kGroup, kNoPollId);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QTRY_COMPARE_WITH_TIMEOUT(window->rowIds().size(), 3, ChatTest::kWait);
		const auto before = window->frameGeometry().topLeft();
		QVERIFY2((window->frameGeometry().center() - host.mainWindowGeometry().center()).manhattanLength() <= 2,
			qPrintable(QStringLiteral("%1,%2").arg(before.x()).arg(before.y())));
		// Dragged by its title band with the real mouse.
		const auto grip = window->mapToGlobal(QPoint(400, 15));
		const auto id = QString::number(window->winId());
		run(QStringLiteral("xdotool"), { "mousemove", QString::number(grip.x()), QString::number(grip.y()) });
		run(QStringLiteral("xdotool"), { "mousedown", "1" });
		for (auto step = 1; step <= 5; ++step) {
			run(QStringLiteral("xdotool"), { "mousemove", QString::number(grip.x() + 12 * step),
				QString::number(grip.y() + 8 * step) });
			QTest::qWait(30);
		}
		run(QStringLiteral("xdotool"), { "mouseup", "1" });
		QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().topLeft() != before, 5000);
		const auto moved = window->frameGeometry().topLeft();
		QCOMPARE(moved, before + QPoint(60, 40));
		QVERIFY(cVoteWindowPos().saved);
		QCOMPARE(QPoint(cVoteWindowPos().x, cVoteWindowPos().y), moved);
		shoot(window, QStringLiteral("vote_window_list.png"));

		delete window;
		window = new GroupVoteBox(kGroup, _answered);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().topLeft(), moved, 5000);
		QTRY_COMPARE_WITH_TIMEOUT(window->viewer()->currentVoteId(), _answered, ChatTest::kWait);
		const auto shot = shoot(window, QStringLiteral("vote_window_answered.png"));
		// The title band is drawn in the security mode's colour.
		QCOMPARE(shot.pixelColor(shot.width() / 2, 5).rgb(), st::boxBlueTitleSecBg->color.rgb());
		// The pointer over an option shows the row's details link beside its count.
		const auto options = window->viewer()->optionList();
		const auto over = options->mapToGlobal(QPoint(options->width() / 3, options->row(0)->height() / 2));
		run(QStringLiteral("xdotool"), { "mousemove", QString::number(over.x()), QString::number(over.y()) });
		QTRY_VERIFY_WITH_TIMEOUT(window->viewer()->detailsLink()->isVisible(), 5000);
		shoot(window, QStringLiteral("vote_window_details.png"));

		QTest::mouseClick(window->newItemButton(), Qt::LeftButton);
		QVERIFY(window->createWidget()->isVisible());
		shoot(window, QStringLiteral("vote_window_create.png"));
		delete window;
	}

	// A window the user never moved opens over the main window each time, wherever that went since;
	// the place of the last opening is not kept as if it were the user's.
	void unmovedWindowFollowsTheMainWindow_data() {
		QTest::addColumn<bool>("review");
		QTest::newRow("votes") << false;
		QTest::newRow("reviews") << true;
	}
	void unmovedWindowFollowsTheMainWindow() {
		QFETCH(bool, review);
		struct MainWindowHost final : VotesHost {
			QRect main;
			QRect mainWindowGeometry() override { return main; }
		} host;
		setVotesHost(&host);
		const auto restore = qScopeGuard([] { setVotesHost(nullptr); });
		cSetVoteWindowPos(WindowPoint());
		cSetReviewWindowPos(WindowPoint());
		const auto open = [&](const QRect &main) {
			host.main = main;
			QPointer<QWidget> window = review ? static_cast<QWidget*>(new GroupReviewBox(kGroup, 0))
				: static_cast<QWidget*>(new GroupVoteBox(kGroup, kNoPollId));
			window->show();
			if (!QTest::qWaitForWindowExposed(window)) {
				delete window;
				return QPoint(-1, -1);
			}
			QTest::qWait(300);
			const auto centre = window->frameGeometry().center();
			delete window;
			return centre;
		};
		// The first main window in the screen's corner, the second lower and to the right: the window
		// comes nearer its centre, as far as the screen leaves room.
		const QRect first(0, 0, 900, 600), second(360, 420, 900, 600);
		const auto before = open(first);
		const auto again = open(second);
		QVERIFY2(again.x() > before.x() && again.y() > before.y(), qPrintable(QStringLiteral("%1,%2 then %3,%4")
			.arg(before.x()).arg(before.y()).arg(again.x()).arg(again.y())));
		QVERIFY(!(review ? cReviewWindowPos() : cVoteWindowPos()).saved);
	}

	// While the server takes its time over the list, the window is drawn at once, title band and
	// all, and says that it is loading, not that there is nothing; the list follows.
	void paintsAtOnceWhileTheListLoads() {
		const auto path = QStringLiteral("/protocol/xmpp/iq/mucvote#list");
		_server.control({ { "action", "filedelay" }, { "path", path }, { "seconds", 3.0 } });
		const auto undelay = qScopeGuard([&] { _server.control({ { "action", "filedelay" }, { "path", path } }); });
		QPointer<GroupVoteBox> window = new GroupVoteBox(kGroup, kNoPollId);
		QElapsedTimer shown;
		shown.start();
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		const auto title = st::boxBlueTitleSecBg->color.rgb();
		const auto label = window->emptyLabel();
		const auto painted = [&] {
			// What the X server shows, not what the window would paint if asked.
			const auto shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
			if (shot.isNull() || shot.pixelColor(shot.width() / 2, 5).rgb() != title) {
				return false;
			}
			// Words in the list's column and in the middle of the viewer's place.
			const auto inked = [&](const QRect &area) {
				for (auto y = area.top(); y <= area.bottom(); ++y) {
					for (auto x = area.left(); x <= area.right(); ++x) {
						if (QColor(shot.pixel(x, y)).lightness() < 200) {
							return true;
						}
					}
				}
				return false;
			};
			const auto pane = window->viewerArea()->geometry();
			const auto middle = QRect(pane.center() - QPoint(pane.width() / 4, 12), QSize(pane.width() / 2, 24));
			return inked(label->geometry()) && inked(middle);
		};
		QTRY_VERIFY_WITH_TIMEOUT(painted(), 1500);
		QVERIFY2(shown.elapsed() < 2500, qPrintable(QString::number(shown.elapsed())));
		QVERIFY(label->isVisible());
		QCOMPARE(label->text(), QString(lang(lng_group_vote_loading)));
		QVERIFY(window->listPending());
		shoot(window, QStringLiteral("vote_window_loading.png"));
		QTRY_VERIFY_WITH_TIMEOUT(!window->rowIds().isEmpty(), ChatTest::kWait);
		QVERIFY(label->isHidden());
		QVERIFY(!window->listPending());
		QCOMPARE(label->text(), QString(lang(lng_group_vote_no_history)));
		delete window;
	}

	// The review window: a review to score (three kinds of range, an attachment), the result view
	// of who reviewed one's own review, and the creation form with its score editor.
	void reviewShots() {
		const auto seed = [&](const QString &originator, const QString &subject, const QJsonArray &answers) {
			return _server.control({ { "action", "poll" }, { "kind", "review" }, { "group", kGroup },
				{ "originator", originator }, { "subject", subject }, { "visibility", 2 },
				{ "items", QJsonArray{ QJsonArray{ "Pace", "0-10" }, QJsonArray{ "Quality", "A-E" },
					QJsonArray{ "Remarks", "1~5" } } }, { "answers", answers },
				{ "attachments", QJsonArray{ QJsonValue(QJsonArray{ "https://files.example/plan.pdf", "plan.pdf" }) } } })
				.value(QStringLiteral("id")).toString().toULongLong();
		};
		const auto own = seed("u1001", "Design review of the <i>new</i> release plan", {
			QJsonObject{ { "user", "u1002" }, { "scores", QJsonArray{ QJsonArray{ 0, "8" }, QJsonArray{ 1, "B" },
				QJsonArray{ 2, "clear" } } }, { "feedback", "good plan, tight dates" } },
			QJsonObject{ { "user", "u1003" }, { "scores", QJsonArray{ QJsonArray{ 0, "6" }, QJsonArray{ 1, "C" },
				QJsonArray{ 2, "ok" } } } } });
		const auto toScore = seed("u1002", "Quarterly review of the build pipeline", {});

		QPointer<GroupReviewBox> window = new GroupReviewBox(kGroup, toScore);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QTRY_COMPARE_WITH_TIMEOUT(window->viewer()->currentReviewId(), toScore, ChatTest::kWait);
		QTRY_VERIFY_WITH_TIMEOUT(window->rowIds().size() >= 2, ChatTest::kWait);
		QVERIFY(window->viewer()->scoreForm()->isVisible());
		QCOMPARE(window->viewer()->attachmentRows().size(), 1);
		shoot(window, QStringLiteral("review_window_viewer.png"));

		window->viewer()->setReviewInfo(window->review(own));
		QTRY_VERIFY_WITH_TIMEOUT(window->viewer()->reviewersLink()->isVisible(), ChatTest::kWait);
		QTest::mouseClick(window->viewer()->reviewersLink(), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(window->findChild<PollResultWidget*>() != nullptr, 5000);
		shoot(window, QStringLiteral("review_window_results.png"));
		QTest::mouseClick(window->findChild<PollResultWidget*>()->closeButton(), Qt::LeftButton);

		QTest::mouseClick(window->newItemButton(), Qt::LeftButton);
		QVERIFY(window->createWidget()->isVisible());
		shoot(window, QStringLiteral("review_window_create.png"));
		delete window;
	}

private:
	TestSupport::ServerProcess _manager;
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	quint64 _answered = 0;
};

QTEST_MAIN(VoteShotsTest)
#include "tst_voteshots.moc"
