// Pictures of the channel, bot, group and category boxes and of the top articles and workspace
// windows on a real X server, signed in against the test chat server. Written to the build folder
// as channels_<n>.png for a person to look at.
#include "boxtestsupport.h"

#include "chatserver.h"

#include "boxes/botbox.h"
#include "boxes/channelbox.h"
#include "boxes/channeltoparticlebox.h"
#include "boxes/overviewcategorybox.h"
#include "boxes/selectcategorybox.h"
#include "boxes/simplelistbox.h"
#include "boxes/workspacebox.h"
#include "gui/inputs/inputfield.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "records/xmpppeers.h"

#include <QJsonArray>
#include <QProcess>

namespace {

// Colours in a strip: a painted row holds more than its background.
int colours(const QImage &image, const QRect &strip) {
	// Looks at every second pixel both ways, which is enough for text. bottom() and right() of a
	// QRect are the last pixels inside it, hence the <= in both loops.
	QSet<QRgb> seen;
	for (auto y = strip.top(); y <= strip.bottom(); y += 2) {
		for (auto x = strip.left(); x <= strip.right(); x += 2) {
			seen.insert(image.pixel(x, y));
		}
	}
	return seen.size();
}

QJsonObject app(int id, const QString &name, const QString &description) {
	return { { "id", id }, { "name", name }, { "appurl", QStringLiteral("https://apps.test/%1").arg(id) },
		{ "iconurl", QString() }, { "description", description } };
}

} // namespace

class ChannelShotsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		// A window manager puts frames round the separate windows, as on a desktop.
		QVERIFY(_windowManager.start("openbox", { "--sm-disable" }, 15000, 0, QRegularExpression(), [] {
			QProcess probe;
			probe.start("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" });
			probe.waitForFinished(5000);
			return probe.readAllStandardOutput().contains("window id");
		}));
		QVERIFY(_session.start());
		// The settings file goes to the server's temporary working folder.
		Local::readSettings();
		_server.control({ { "action", "catalogue" },
			{ "channels", QJsonArray{
				QJsonObject{ { "inner_id", "ch_news" }, { "name", "Company news" }, { "channel_id", "P-NEWS" } },
				QJsonObject{ { "inner_id", "ch_sport" }, { "name", "Sport news of the week and of the whole long weekend" },
					{ "channel_id", "P-SPORT" } } } },
			{ "bots", QJsonArray{ QJsonObject{ { "inner_id", "bot_help" }, { "name", "Helper" }, { "bot_id", "P-HELP" } } } } });
		_server.control({ { "action", "toparticles" }, { "count", 5 } });
		_server.control({ { "action", "workspace" }, { "categories", QJsonArray{
			QJsonObject{ { "id", 1 }, { "name", "Office" }, { "priority", 1 }, { "apps", QJsonArray{
				app(1, "Mail", "Read and write the company's mail"), app(2, "Calendar", "Meetings and rooms") } } },
			QJsonObject{ { "id", 2 }, { "name", "People" }, { "priority", 2 } } } } });
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.chshots")));
		cSetSecurityMode(true);
	}
	void cleanupTestCase() {
		_session.end();
		GuiTest::stopWidgetLayer();
	}

	// Pictures are gathered in order and numbered at the end, so channels_1.png is the channel box
	// before a search and channels_8.png the workspace; a shot added in the middle shifts the
	// numbers after it.
	void shots() {
		BoxTest::Window window(QSize(900, 760));
		QVector<QImage> shots;
		// The wait runs the event loop for 150 ms, so that paints still under way have time to
		// land before the picture is taken.
		const auto shoot = [&](QWidget *widget) {
			QTest::qWait(150);
			shots.append(widget->grab().toImage());
		};

		auto channels = new ChannelBox(int(st::boxWideWidth));
		channels->list()->setSearchDelay(50);
		window.layer->showBox(channels, true);
		BoxTest::finishFade(window);
		shoot(&window.widget);
		QTest::keyClicks(channels->filterField()->editor(), QStringLiteral("news"));
		// Both channel names contain a small "news", so two rows are due.
		QTRY_COMPARE_WITH_TIMEOUT(channels->list()->shownIds().size(), 2, ChatTest::kWait);
		shoot(&window.widget);
		const auto list = channels->list();
		// The picture is of the whole window, so the list's corner is mapped into window
		// coordinates. The strip covers the top 40 pixels of the list, where the first row is.
		const auto firstRow = QRect(list->mapTo(&window.widget, QPoint(0, 0)), QSize(list->width(), 40));
		QVERIFY(colours(shots.back(), firstRow) > 8);

		auto bots = new BotBox(int(st::boxWideWidth));
		bots->list()->setSearchDelay(50);
		window.layer->showBox(bots, true);
		BoxTest::finishFade(window);
		QTest::keyClicks(bots->filterField()->editor(), QStringLiteral("Help"));
		QTRY_COMPARE_WITH_TIMEOUT(bots->list()->shownIds().size(), 1, ChatTest::kWait);
		shoot(&window.widget);

		auto groups = new SimpleFoldListBox(Xmpp::peerData()->groups());
		window.layer->showBox(groups, true);
		BoxTest::finishFade(window);
		shoot(&window.widget);

		auto create = new CreatePexiCloudCategoryBox(nullptr, nullptr);
		window.layer->showBox(create, true);
		BoxTest::finishFade(window);
		// The slash breaks the name rules, so onSubmit stops with an error for the picture to
		// show, and neither callback is needed.
		create->nameField()->setText(QStringLiteral("a/b"));
		create->onSubmit();
		shoot(&window.widget);

		window.layer->showBox(new SelectCategoryBox(QVector<SelectCategoryInner::Row>{ { 0, "Default", 12 },
			{ 1, "Favourites", 0 }, { 105, "Travel", 3 } }, nullptr), true);
		BoxTest::finishFade(window);
		shoot(&window.widget);

		{
			// The separate windows live on the stack; the scope ends this one before the workspace
			// opens.
			ChannelTopArticleBox articles;
			articles.resize(820, 640);
			articles.show();
			QVERIFY(QTest::qWaitForWindowExposed(&articles));
			QTRY_COMPARE_WITH_TIMEOUT(articles.list()->ids().size(), 5, ChatTest::kWait);
			shoot(&articles);
		}
		{
			WorkspaceBox workspace(QStringLiteral("Workspace"));
			workspace.resize(820, 640);
			workspace.show();
			QVERIFY(QTest::qWaitForWindowExposed(&workspace));
			// Office has the lower priority number and comes first, so its two applications are
			// the ones listed.
			QTRY_COMPARE_WITH_TIMEOUT(workspace.apps()->ids().size(), 2, ChatTest::kWait);
			shoot(&workspace);
		}

		for (auto i = 0; i != shots.size(); ++i) {
			QVERIFY(shots[i].save(QStringLiteral("channels_%1.png").arg(i + 1)));
		}
	}

	// Framed by the window manager, a window reopens where it was, neither moved by its frame nor
	// grown by its title bar, and the place goes through the settings file.
	void windowPlaceSurvivesReopening() {
		// An empty geometry means no saved place, so the first window opens at its default and the
		// test moves it from there.
		cSetWorkspaceWindowPos(WindowGeometry());
		QRect frame;
		QSize size;
		{
			WorkspaceBox workspace(QStringLiteral("Workspace"));
			workspace.show();
			QVERIFY(QTest::qWaitForWindowExposed(&workspace));
			workspace.move(90, 110);
			workspace.resize(860, 600);
			// move() places the frame while resize() sets the inside, so the position is compared
			// through frameGeometry() and the size through size(). The window manager answers in
			// its own time, hence the waiting.
			QTRY_COMPARE_WITH_TIMEOUT(workspace.frameGeometry().topLeft(), QPoint(90, 110), 5000);
			QTRY_COMPARE_WITH_TIMEOUT(workspace.size(), QSize(860, 600), 5000);
			frame = workspace.frameGeometry();
			size = workspace.size();
		}
		const auto saved = cWorkspaceWindowPos();
		QVERIFY(saved.saved);
		// Round 0 reads what the first window saved and round 1 what the reopened one saved. Both
		// must equal the first place: a shift by the frame at each reopening, even of a few
		// pixels, would show in the second round.
		for (auto round = 0; round != 2; ++round) {
			// Each time read back from the settings file the closed window wrote.
			cSetWorkspaceWindowPos(WindowGeometry());
			Local::readSettings();
			const auto read = cWorkspaceWindowPos();
			QVERIFY(read.saved);
			QCOMPARE(QRect(read.x, read.y, read.w, read.h), QRect(saved.x, saved.y, saved.w, saved.h));
			QCOMPARE(read.maximized, saved.maximized);
			WorkspaceBox workspace(QStringLiteral("Workspace"));
			workspace.show();
			QVERIFY(QTest::qWaitForWindowExposed(&workspace));
			QTRY_COMPARE_WITH_TIMEOUT(workspace.frameGeometry().topLeft(), frame.topLeft(), 5000);
			QCOMPARE(workspace.size(), size);
		}
	}

private:
	// Destruction runs in reverse order of declaration, so the session goes before the window
	// manager, and OpenSSL goes last.
	InitOpenSSL _openssl; // the settings file is encrypted
	TestSupport::ServerProcess _windowManager;
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
};

QTEST_MAIN(ChannelShotsTest)
#include "tst_channelshots.moc"
