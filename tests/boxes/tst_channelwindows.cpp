// The top articles and workspace windows signed in for real against the test chat server: paging
// by 60, a failed page that is asked again, the title cut and cover crop, the category order and
// the applications, and the window place kept in the settings.
#include "boxtestsupport.h"

#include "chatserver.h"

#include "boxes/boxhost.h"
#include "boxes/channeltoparticlebox.h"
#include "boxes/workspacebox.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/xmppiqmanager.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QDir>
#include <QApplication>
#include <QScopeGuard>
#include <QPointer>

namespace {

const auto kResource = QStringLiteral("desktop.lnx.windows");
const auto kArticlesPath = QStringLiteral("/protocol/xmpp/iq/toparticle");
const auto kWorkspacePath = QStringLiteral("/protocol/xmpp/iq/externalapplications");

// Lists the start index of each request. A request whose len is not the page size puts a -1 behind
// its index, so {1, -1, 61} would fail a comparison with {1, 61} and one list checks both numbers.
QList<int> pages(ChatTest::ChatServer &server) {
	QList<int> result;
	for (const auto &entry : server.requests(kArticlesPath)) {
		const auto payload = entry.toObject().value("payload").toObject();
		result.append(payload.value("index").toString().toInt());
		if (payload.value("len").toString().toInt() != ChannelTopArticleListView::kPageSize) {
			result.append(-1);
		}
	}
	return result;
}

// A negative platform leaves the field out, which is not the same as sending 0. The & in the link
// lets a case see that it reaches appChosen unchanged.
QJsonObject app(int id, const QString &name, int platform = -1) {
	QJsonObject result{ { "id", id }, { "name", name }, { "appurl", QStringLiteral("https://apps.test/%1?a=1&b=2").arg(id) },
		{ "iconurl", QStringLiteral("http://127.0.0.1:1/icon%1.png").arg(id) }, { "description", name + " for all" } };
	if (platform >= 0) {
		result.insert("platform", platform);
	}
	return result;
}

void clickAt(ListView *list, QPoint at) {
	QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(list->inner(), &move);
	QTest::mouseClick(list->inner(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

// The paging and reply cases drive a bare ChannelTopArticleListView, while the window places are
// tested on the two boxes. Content is loaded into the server before the widget is built, since the
// list asks as soon as init() is called and a WorkspaceBox has asked by the time it is shown.
class ChannelWindowsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		QVERIFY(_session.start());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		cSetSecurityMode(true);
	}
	void cleanupTestCase() {
		_session.end();
		GuiTest::stopWidgetLayer();
	}
	void init() {
		_server.setMode(kArticlesPath, "ok");
		_server.setMode(kWorkspacePath, "ok");
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_server.clearRecords();
	}

	// A page shorter than 60 ends the list, but a full one leaves open whether more follows. So 59
	// articles take one request, while 60 take a second at index 61 that brings nothing; 130 come
	// as 60, 60 and 10.
	void articlesArePagedBySixty_data() {
		QTest::addColumn<int>("count");
		QTest::addColumn<QList<int>>("asked");
		QTest::newRow("59 end at once") << 59 << QList<int>{ 1 };
		QTest::newRow("60 ask once more") << 60 << QList<int>{ 1, 61 };
		QTest::newRow("130 in three pages") << 130 << QList<int>{ 1, 61, 121 };
	}
	void articlesArePagedBySixty() {
		QFETCH(int, count);
		QFETCH(QList<int>, asked);
		_server.control({ { "action", "toparticles" }, { "count", count } });
		ChannelTopArticleListView list(nullptr);
		list.resize(700, 400);
		list.show();
		list.init();
		QVERIFY(!list.pendingRequestId().isEmpty());
		QCOMPARE(list.stateText(), QString(lang(lng_channel_filtering)));
		// For 130 the sizes awaited are 60, 120 and 130. With 60 the second turn expects 60 again,
		// so it may pass before the empty page has come; the wait for ended() below covers that.
		for (auto page = 0; page != asked.size(); ++page) {
			QTRY_COMPARE_WITH_TIMEOUT(list.ids().size(), qMin(count, (page + 1) * 60), ChatTest::kWait);
			// Scrolled to the end, the next page is asked while there is one.
			list.listView()->scrollToY(list.listView()->innerHeight());
			list.onScrolled();
		}
		QTRY_VERIFY_WITH_TIMEOUT(list.ended(), ChatTest::kWait);
		QCOMPARE(pages(_server), asked);
		QCOMPARE(list.total(), count);
		QCOMPARE(list.listView()->inner()->rowCount(), count + 1);
		QCOMPARE(list.ids().front(), QStringLiteral("a1"));
		QCOMPARE(list.ids().back(), QStringLiteral("a%1").arg(count));
	}

	void failedPageIsAskedAgain_data() {
		QTest::addColumn<QString>("mode");
		QTest::newRow("refused") << "refuse";
		QTest::newRow("error answer") << "error";
		QTest::newRow("no answer") << "stall";
	}
	void failedPageIsAskedAgain() {
		QFETCH(QString, mode);
		_server.control({ { "action", "toparticles" }, { "count", 3 } });
		_server.setMode(kArticlesPath, mode);
		auto &requests = Xmpp::xmppManager()->iqRequestManager();
		const auto tick = requests.tickInterval();
		requests.setTickInterval(5);
		ChannelTopArticleListView list(nullptr);
		list.resize(700, 400);
		list.show();
		list.init();
		QTRY_VERIFY_WITH_TIMEOUT(list.pendingRequestId().isEmpty(), ChatTest::kWait);
		requests.setTickInterval(tick);
		// Not stuck on "Searching...": the reason shows and nothing is loading.
		QVERIFY(!list.loading());
		QVERIFY(list.stateText() != lang(lng_channel_filtering));
		QVERIFY(list.stateText() != lang(lng_top_article_empty));
		_server.setMode(kArticlesPath, "ok");
		// The same call that asks for further pages repeats the failed one: with nothing loading
		// and the list not ended, the first page is asked for again.
		list.onScrolled();
		QTRY_COMPARE_WITH_TIMEOUT(list.ids().size(), 3, ChatTest::kWait);
		QVERIFY(list.ended());
		QCOMPARE(list.stateText(), QString(lang(lng_top_article_empty)));
	}

	void foreignReplyChangesNothing() {
		_server.setMode(kArticlesPath, "stall");
		ChannelTopArticleListView list(nullptr);
		list.resize(700, 400);
		list.show();
		list.init();
		const auto id = list.pendingRequestId();
		QVERIFY(!id.isEmpty());
		// Replies are emitted by hand while the server stalls. The arguments are request id,
		// articles as JSON, total, code and reason; with a foreign id not even the total of 9 may
		// be taken over.
		emit Xmpp::xmppManager()->queryChannelTopArticleResult(id + "x",
			QStringLiteral("[{\"article_id\":\"z\"}]"), 9, 0, QString());
		QCOMPARE(list.total(), 0);
		QVERIFY(list.ids().isEmpty());
		QCOMPARE(list.pendingRequestId(), id);
		// An article that comes again keeps its record and moves to the end.
		emit Xmpp::xmppManager()->queryChannelTopArticleResult(id,
			QStringLiteral("[{\"article_id\":\"x\",\"title\":\"One\"},{\"article_id\":\"y\"},"
				"{\"article_id\":\"x\",\"title\":\"Two\",\"allow_forwarding\":false}]"), 3, 0, QString());
		// x, y, x becomes y, x. The first x came without allow_forwarding, which then counts as
		// true, and the false in the repeat is ignored like its title. The total stays what the
		// reply said, 3, although two ids remain.
		QCOMPARE(list.ids(), (QStringList{ "y", "x" }));
		QCOMPARE(list.article("x")->title, QStringLiteral("One"));
		QVERIFY(list.article("x")->allow_forwarding);
		QCOMPARE(list.total(), 3);
		auto &requests = Xmpp::xmppManager()->iqRequestManager();
		const auto tick = requests.tickInterval();
		requests.setTickInterval(5);
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		requests.setTickInterval(tick);
	}

	void clickOnACardOpensTheArticle() {
		_server.control({ { "action", "toparticles" }, { "articles", QJsonArray{ QJsonObject{
			{ "article_id", "a&1" }, { "channel_inner_id", "ch_news" }, { "title", "Hello" }, { "digest", "d" },
			{ "title_img_key", "" }, { "channel_name", "News" }, { "update_time", qint64(1700000000001) } } } } });
		ChannelTopArticleListView list(nullptr);
		list.resize(800, 400);
		list.show();
		list.init();
		QTRY_COMPARE_WITH_TIMEOUT(list.ids().size(), 1, ChatTest::kWait);
		QSignalSpy chosen(&list, &ChannelTopArticleListView::articleChosen);
		const auto row = list.listView()->row(0);
		QVERIFY(row);
		// The margin beside the card opens nothing.
		clickAt(list.listView(), QPoint(5, row->top() + 20));
		QCOMPARE(chosen.count(), 0);
		clickAt(list.listView(), QPoint(row->width() / 2, row->top() + 20));
		QCOMPARE(chosen.count(), 1);
		QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("ch_news"));
		QCOMPARE(chosen.at(0).at(1).toString(), QStringLiteral("a&1"));
		// QJsonObject keeps its keys sorted, so the compact text is stable. allow_forwarding
		// appears although the server was not given it, and update_time, too big for 32 bits, must
		// come out with its full digits.
		QCOMPARE(chosen.at(0).at(2).toString(), QStringLiteral("{\"allow_forwarding\":true,\"article_id\":\"a&1\","
			"\"channel_inner_id\":\"ch_news\",\"channel_name\":\"News\",\"digest\":\"d\",\"title\":\"Hello\","
			"\"title_img_key\":\"\",\"update_time\":1700000000001}"));
	}

	void titleCut() {
		const QSize cover = st::topArticleImagSize;
		const auto width = int(st::topArticleBoxWidth - st::topArticleItemLeft - st::topArticleImagTextSkip
			- cover.width() - st::topArticleImagSizeRight);
		const auto lineHeight = st::topArticleItemTitleFont->height;
		// Filled in by cutTitle with the height the cut text takes: up to one line for the short
		// title, up to two for the long one.
		auto height = 0;
		QCOMPARE(ChannelTopArticleListView::cutTitle(QStringLiteral("Short"), width, height), QStringLiteral("Short"));
		QVERIFY(height <= lineHeight);
		const auto words = QStringLiteral("word ").repeated(60);
		const auto cut = ChannelTopArticleListView::cutTitle(words, width, height);
		QVERIFY(cut.endsWith(QStringLiteral("...")));
		QVERIFY(height <= 2 * lineHeight);
		QVERIFY(words.startsWith(cut.chopped(3)));
		const auto narrow = QString(150, 'i');
		// The width is far more than 150 narrow letters need, so the cut to 100 comes from a limit
		// on characters. It adds no dots, unlike the cut by width.
		const auto kept = ChannelTopArticleListView::cutTitle(narrow, 100000, height);
		QCOMPARE(kept, QString(100, 'i'));
	}

	void coverCrop_data() {
		QTest::addColumn<QSize>("image");
		QTest::addColumn<QSize>("scaled");
		QTest::newRow("same size") << QSize(100, 100) << QSize(100, 100);
		QTest::newRow("wide") << QSize(400, 100) << QSize(400, 100);
		QTest::newRow("tall") << QSize(100, 400) << QSize(100, 400);
		// The cover must fill 100 x 100: 50 x 20 needs a factor of 2 for its width and 5 for its
		// height, and the larger one gives 250 x 100. The sizes above already fill it and stay as
		// they are.
		QTest::newRow("small") << QSize(50, 20) << QSize(250, 100);
		QTest::newRow("one line") << QSize(10000, 1) << QSize(10000, 100);
		QTest::newRow("one column") << QSize(1, 10000) << QSize(100, 1000000);
		// A side of zero has no usable factor, so the result is the invalid QSize().
		QTest::newRow("empty") << QSize(0, 50) << QSize();
	}
	void coverCrop() {
		QFETCH(QSize, image);
		QFETCH(QSize, scaled);
		QCOMPARE(ChannelTopArticleListView::coverSize(image, QSize(100, 100)), scaled);
	}

	void defaultPlace_data() {
		QTest::addColumn<QRect>("available");
		QTest::addColumn<QRect>("place");
		// The window of 800 x 700 is centred: (1920 - 800) / 2 = 560 and (1080 - 700) / 2 = 190.
		// The next two rows add the origin of the free area, as in 64 + 528.
		QTest::newRow("room enough") << QRect(0, 0, 1920, 1080) << QRect(560, 190, 800, 700);
		QTest::newRow("panel on the left") << QRect(64, 30, 1856, 1050) << QRect(64 + 528, 30 + 175, 800, 700);
		QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QRect(1920 + 240, 162, 800, 700);
		// The window does not fit, so it shrinks to the free area less the 40 given as margin, 800
		// - 40 = 760 and 600 - 40 = 560, which leaves 20 on each side.
		QTest::newRow("too small") << QRect(0, 0, 800, 600) << QRect(20, 20, 760, 560);
	}
	void defaultPlace() {
		QFETCH(QRect, available);
		QFETCH(QRect, place);
		QCOMPARE(SeparateWindow::defaultPlace(available, QSize(800, 700), 40), place);
	}

	// Opened the first time, both windows stand on the screen that holds the main window, not on
	// the first screen whatever the main window's.
	void firstPlaceOnTheMainWindowsScreen() {
		// The area starts at x = 3000, far from the origin, so a window placed on the first screen
		// could not pass by chance.
		struct Host final : BoxHost {
			QRect availableDesktopRect() override {
				return QRect(3000, 200, 1280, 1000);
			}
		} host;
		setBoxHost(&host);
		cSetTopArticleWindowPos(WindowGeometry());
		cSetWorkspaceWindowPos(WindowGeometry());
		const auto area = host.availableDesktopRect();
		{
			// The windows are not shown: their place is already set by the constructor. The scope
			// ends both before the host, a local object, is taken back.
			ChannelTopArticleBox articles;
			QVERIFY2(area.contains(articles.geometry()), qPrintable(QStringLiteral("%1,%2").arg(articles.x()).arg(articles.y())));
			WorkspaceBox workspace(QStringLiteral("Workspace"));
			QVERIFY(area.contains(workspace.geometry()));
		}
		setBoxHost(nullptr);
		cSetTopArticleWindowPos(WindowGeometry());
		cSetWorkspaceWindowPos(WindowGeometry());
	}

	void windowPlaceRoundTrip() {
		cSetTopArticleWindowPos(WindowGeometry());
		{
			ChannelTopArticleBox window;
			window.show();
			QVERIFY(QTest::qWaitForWindowExposed(&window));
			window.move(37, 41);
			window.resize(900, 650);
			QCoreApplication::processEvents();
		}
		const auto stored = cTopArticleWindowPos();
		QVERIFY(stored.saved);
		QCOMPARE(QSize(stored.w, stored.h), QSize(900, 650));
		ChannelTopArticleBox again;
		QCOMPARE(again.size(), QSize(900, 650));
	}

	// A category's long name from the service stays in its row: the row below reads the same as
	// under a short name.
	void workspaceCategoryNameStaysInItsRow() {
		// Draws two categories, the first with the given name and the second named B, and returns
		// the picture of three row heights from the second row down. The first row is left out,
		// since its name differs between the calls.
		const auto column = [](const QString &firstName) {
			WorkspaceAppCategory categories(nullptr);
			categories.resize(200, 400);
			for (const auto &[id, name] : { std::pair<quint64, QString>{ 1, firstName }, { 2, QStringLiteral("B") } }) {
				auto category = QSharedPointer<CategoryData>::create();
				category->id = id;
				category->priority = id;
				category->name = name;
				category->nameText.setText(st::msgNameFont, name, _defaultOptions);
				categories.addCategory(category);
			}
			const auto row = int(st::workspaceCategoryItemHeight);
			return categories.grab(QRect(0, row, 200, 3 * row)).toImage();
		};
		const auto shortName = column(QStringLiteral("A"));
		QVERIFY(!shortName.isNull());
		// 420 characters against one, and the pictures must still match pixel for pixel.
		QCOMPARE(column(QStringLiteral("Human resources and the other departments ").repeated(10)), shortName);
	}

	void workspaceOrderAndApps() {
		_server.control({ { "action", "workspace" }, { "categories", QJsonArray{
			QJsonObject{ { "id", 10 }, { "name", "Five" }, { "priority", 5 }, { "apps", QJsonArray{ app(1, "Mail") } } },
			QJsonObject{ { "id", 11 }, { "name", "One" }, { "priority", 1 }, { "apps", QJsonArray{
				app(2, "Desk", 2), app(3, "Phone only", 1), app(4, "Anywhere", 0), app(2, "Desk again", 2) } } },
			QJsonObject{ { "id", 12 }, { "name", "Five too" }, { "priority", 5 } },
			QJsonObject{ { "id", 13 }, { "name", "Three" }, { "priority", 3 } },
			QJsonObject{ { "id", 13 }, { "name", "Three again" }, { "priority", 3 } } } } });
		WorkspaceBox window(QStringLiteral("Workspace"));
		window.resize(900, 700);
		window.show();
		QVERIFY(!window.pendingRequestId().isEmpty());
		const auto categories = window.categories();
		QTRY_COMPARE_WITH_TIMEOUT(categories->selectedId(), quint64(11), ChatTest::kWait);
		// Ascending priority, equal ones in arrival order, a second id replacing its row.
		QCOMPARE(categories->order(), (QList<quint64>{ 11, 13, 10, 12 }));
		QCOMPARE(categories->categoryById(13)->name, QStringLiteral("Three again"));
		// The phone-only application stays out; an id twice shows once, at its last place.
		QCOMPARE(window.apps()->ids(), (QList<quint64>{ 4, 2 }));
		QVERIFY(window.apps()->isVisible());
		QCOMPARE(WorkspaceBox::iconKey(QStringLiteral("http://127.0.0.1:1/icon1.png")),
			QStringLiteral("WorkspaceAppImgPrefix__") + QString::fromLatin1(QCryptographicHash::hash(
				"http://127.0.0.1:1/icon1.png", QCryptographicHash::Md5).toHex()));

		QSignalSpy opened(window.apps(), &WorkspaceApp::appChosen);
		const auto list = window.apps()->listView();
		const auto row = list->row(1);
		QVERIFY(row);
		// openRect is relative to the row, so row->top() is added before clicking. A press
		// elsewhere in the row opens nothing.
		const auto open = WorkspaceApp::openRect(row->width(), row->height());
		clickAt(list, QPoint(20, row->top() + 20));
		QCOMPARE(opened.count(), 0);
		clickAt(list, QPoint(open.center().x(), row->top() + open.center().y()));
		QCOMPARE(opened.count(), 1);
		QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("https://apps.test/2?a=1&b=2"));

		// A press below the rows selects nothing.
		QTest::mouseClick(categories, Qt::LeftButton, Qt::NoModifier, QPoint(20, categories->height() - 2));
		QCOMPARE(categories->selectedId(), quint64(11));
	}

	// A link no browser opened is told in the active separate window, in a notice along its
	// bottom edge; Escape pressed where the focus is closes the workspace and the articles window.
	void noticeInTheActiveWindowAndEscapeCloses_data() {
		QTest::addColumn<bool>("workspace");
		QTest::newRow("workspace") << true;
		QTest::newRow("top articles") << false;
	}
	void noticeInTheActiveWindowAndEscapeCloses() {
		QFETCH(bool, workspace);
		_server.control({ { "action", "workspace" }, { "categories", QJsonArray{
			QJsonObject{ { "id", 10 }, { "name", "Office" }, { "priority", 1 }, { "apps", QJsonArray{ app(1, "Mail") } } } } } });
		// The window deletes itself once closed, so it lives on the heap and is watched by a
		// QPointer. The guard below covers a case that stops early; after a normal end the pointer
		// is null, and deleting null does nothing.
		QPointer<SeparateWindow> window = workspace ? static_cast<SeparateWindow*>(new WorkspaceBox(QStringLiteral("Workspace")))
			: static_cast<SeparateWindow*>(new ChannelTopArticleBox());
		const auto guard = qScopeGuard([&] { delete window.data(); });
		window->resize(900, 700);
		window->show();
		// Shown is not enough: until a separate window is active there is nowhere to put the
		// notice, and false tells the caller so.
		QVERIFY(!SeparateWindow::showNoticeInActiveWindow(QStringLiteral("not yet active")));
		window->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(window));
		if (workspace) {
			QTRY_VERIFY_WITH_TIMEOUT(static_cast<WorkspaceBox*>(window.data())->apps()->isVisible(), ChatTest::kWait);
		}
		const auto text = lng_link_no_browser(lt_link, QStringLiteral("https://mail.test"));
		QVERIFY(SeparateWindow::showNoticeInActiveWindow(text));
		const auto notice = window->notice();
		QVERIFY(notice);
		QVERIFY(notice->isVisible());
		QVERIFY(window->rect().contains(notice->geometry()));
		QVERIFY(notice->geometry().top() > window->height() / 2);
		QVERIFY(notice->height() > 2 * st::normalFont->height);
		// PEXI_SHOTS_DIR chooses the folder for the picture, or else the current one is used. The
		// folder must exist, as saving does not create it.
		QVERIFY(window->grab().save(QDir(qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath()))
			.filePath(workspace ? QStringLiteral("workspace_no_browser.png") : QStringLiteral("top_articles_no_browser.png"))));
		// It follows the window's width.
		window->resize(600, 700);
		QVERIFY(window->rect().contains(notice->geometry()));

		QSignalSpy closing(window.data(), &SeparateWindow::closing);
		const auto focused = QApplication::focusWidget();
		// The key goes to the widget with the focus, as it would from a keyboard, so a child that
		// swallowed Escape would fail the case.
		QTest::keyClick(focused ? focused : window.data(), Qt::Key_Escape);
		QCOMPARE(closing.count(), 1);
		// closing is emitted during the key press, but the window may be deleted later through the
		// event loop, so this has to wait.
		QTRY_VERIFY(window.isNull());
	}

	void workspaceFaults_data() {
		QTest::addColumn<QString>("mode");
		QTest::newRow("refused") << "refuse";
		QTest::newRow("error answer") << "error";
		QTest::newRow("truncated") << "truncated";
		QTest::newRow("no result") << "noresult";
	}
	// Each kind of bad answer must end the wait and leave the window empty rather than half
	// filled, with no category and the applications hidden.
	void workspaceFaults() {
		QFETCH(QString, mode);
		_server.setMode(kWorkspacePath, mode);
		WorkspaceBox window(QStringLiteral("Workspace"));
		QTRY_VERIFY_WITH_TIMEOUT(window.pendingRequestId().isEmpty(), ChatTest::kWait);
		QCOMPARE(window.categories()->count(), 0);
		QVERIFY(window.apps()->isHidden());
	}

private:
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
};

QTEST_MAIN(ChannelWindowsTest)
#include "tst_channelwindows.moc"
