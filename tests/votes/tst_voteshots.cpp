// The vote window on a real X server with a window manager, signed in against the test chat
// server: dragged by its own title band with real mouse input, it opens again where it was left;
// screenshots of the list, the answered viewer and the creation form are written for a look
// (PEXI_VOTE_SHOTS names the folder; the test's own folder otherwise).
#include "../gui/guitestsupport.h"
#include "../xmpp/chatserver.h"

#include "gui/flatbutton.h"
#include "votes/createvotewidget.h"
#include "votes/groupvotebox.h"
#include "votes/groupvoteinfowidget.h"
#include "xmpppeers.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QScreen>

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
		QVERIFY(_dir.isValid());
		QVERIFY(_server.start(_dir.path()));
		QVERIFY(ChatTest::discoverServer());
		QVERIFY(ChatTest::signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.shots")));
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->group(kGroup) && Xmpp::peerData()->user(QStringLiteral("u1002")),
			ChatTest::kWait);
		cSetSecurityMode(true);
		const auto seed = [&](const QString &originator, const QString &subject, int visibility, const QJsonArray &answers) {
			return _server.control({ { "action", "poll" }, { "group", kGroup }, { "originator", originator },
				{ "subject", subject }, { "options", QJsonArray{ "Noodles", "Rice", "Soup with a rather long name" } },
				{ "max", 2 }, { "visibility", visibility }, { "answers", answers },
				{ "attachments", QJsonArray{ QJsonArray{ "https://files.example/menu.pdf", "menu.pdf" } } } })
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
		Xmpp::xmppManager()->logout(true);
		Local::DB::closeDB();
		GuiTest::stopWidgetLayer();
	}

	void placeRoundTrip() {
		cSetVoteWindowPos(WindowPoint());
		QPointer<GroupVoteBox> window = new GroupVoteBox(kGroup, kNoPollId);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window));
		QTRY_COMPARE_WITH_TIMEOUT(window->rowIds().size(), 3, ChatTest::kWait);
		const auto before = window->frameGeometry().topLeft();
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

		QTest::mouseClick(window->newItemButton(), Qt::LeftButton);
		QVERIFY(window->createWidget()->isVisible());
		shoot(window, QStringLiteral("vote_window_create.png"));
		delete window;
	}

private:
	TestSupport::ServerProcess _manager;
	TestSupport::TempDir _dir;
	ChatTest::ChatServer _server;
	quint64 _answered = 0;
};

QTEST_MAIN(VoteShotsTest)
#include "tst_voteshots.moc"
