// The top articles and workspace windows with the program's own hosts, signed in to the test chat
// server as Alice (u1001): the cover and the icon their cache holds are drawn, a window held open
// paints and loads no more, and what it loaded goes when it closes; a web address whose opener
// ends at once with a failure (a browser that refuses to run) is told in the window.
#include "chatserver.h"
#include "testsupport.h"
#include "guitestsupport.h"

#include "app/root/apphosts.h"
#include "boxes/channeltoparticlebox.h"
#include "boxes/workspacebox.h"
#include "core/settings.h"
#include "core/types.h"
#include "gui/text/text_links.h"
#include "lang/lang.h"
#include "model/appart.h"
#include "model/images.h"
#include "storage/filelocation.h"
#include "storage/localstorage.h"

#include <QJsonArray>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const auto kResource = QStringLiteral("desktop.lnx.windows");
const auto kIconUrl = QStringLiteral("http://127.0.0.1:1/mail-icon.png");
const auto kAppUrl = QStringLiteral("https://mail.test/inbox");
// A colour no other part of the windows has.
const QRgb kPictureColor = qRgb(201, 23, 97);

// Counts the paints a widget gets.
class PaintCounter final : public QObject {
public:
	explicit PaintCounter(QWidget *widget) {
		widget->installEventFilter(this);
	}
	int paints = 0;

protected:
	bool eventFilter(QObject *watched, QEvent *event) override {
		if (event->type() == QEvent::Paint) {
			++paints;
		}
		return false;
	}
};

int pixelsOf(const QImage &image, QRgb color) {
	const auto converted = image.convertToFormat(QImage::Format_RGB32);
	auto result = 0;
	for (auto y = 0; y != converted.height(); ++y) {
		const auto line = reinterpret_cast<const QRgb*>(converted.constScanLine(y));
		for (auto x = 0; x != converted.width(); ++x) {
			result += (qRed(line[x]) == qRed(color) && qGreen(line[x]) == qGreen(color) && qBlue(line[x]) == qBlue(color))
				? 1 : 0;
		}
	}
	return result;
}

} // namespace

class SeparateWindowsTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();

	// A picture in the cache, where the loader finds it for the key pair.
	void cachePicture(const QString &first, const QString &second, const QString &name) {
		QImage picture(480, 270, QImage::Format_RGB32);
		picture.fill(kPictureColor);
		const auto path = _session.filePath(name);
		QVERIFY(picture.save(path, "PNG"));
		Local::writeFileLocation(first + ':' + second, Local::FileLocation(Local::kStorageUnknownType, path));
	}

	void workspaceWithMail() {
		_server.control({ { "action", "workspace" }, { "categories", QJsonArray{ QJsonObject{ { "id", 10 },
			{ "name", "Office" }, { "priority", 1 }, { "apps", QJsonArray{ QJsonObject{ { "id", 1 }, { "name", "Mail" },
				{ "appurl", kAppUrl }, { "iconurl", kIconUrl }, { "description", "Mail for all" } } } } } } } });
	}

	// The desktop's opener as a script of the test's on the search path: it notes that it ran.
	QString fakeOpener(const QByteArray &body) {
		const auto folder = _session.filePath(QStringLiteral("opener"));
		QDir().mkpath(folder);
		QFile script(folder + QStringLiteral("/xdg-open"));
		if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			return QString();
		}
		// Written aside and renamed: the test waits for the file, and must not read it half-written.
		const auto opened = QFile::encodeName(_session.filePath("opened"));
		script.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + ".part' && mv '" + opened + ".part' '" + opened + "'\n"
			+ body + "\n");
		script.close();
		script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
		QFile::remove(_session.filePath("opened"));
		return folder;
	}

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		installAppHosts();
		App::initMedia();
		QVERIFY(_session.start());
		Local::readSettings();
		Local::loadMap(QByteArray());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(QStringLiteral("u1001"), QStringLiteral("alice-pass"), kResource));
		// The articles show in the security mode.
		cSetSecurityMode(true);
	}

	void cleanupTestCase() {
		_session.end();
		clearStorageImages(true);
		removeAppHosts();
		GuiTest::stopWidgetLayer();
	}

	// The window draws the picture the cache holds, once: then, held open, it paints nothing and
	// makes no image; closed, it leaves no decoded picture behind. (A window whose picture made a
	// new image at each use never drew it, and loaded it again at every paint.)
	void pictureDrawnOnceAndGoesWithTheWindow_data() {
		QTest::addColumn<bool>("workspace");
		QTest::newRow("top articles cover") << false;
		QTest::newRow("workspace icon") << true;
	}
	void pictureDrawnOnceAndGoesWithTheWindow() {
		QFETCH(bool, workspace);
		if (workspace) {
			cachePicture(WorkspaceBox::iconKey(kIconUrl), kIconUrl, QStringLiteral("icon.png"));
			workspaceWithMail();
		} else {
			cachePicture(QStringLiteral("art-cover"), QStringLiteral("art-cover-picture"), QStringLiteral("cover.png"));
			_server.control({ { "action", "toparticles" }, { "articles", QJsonArray{ QJsonObject{
				{ "article_id", "art-cover" }, { "channel_inner_id", "ch_news" }, { "title", "With a cover" },
				{ "digest", "d" }, { "title_img_key", "art-cover-picture" }, { "channel_name", "News" },
				{ "update_time", qint64(1767340800000) } } } } });
		}
		const auto imagesBefore = imagesCount();
		const auto bytesBefore = imageCacheSize();
		QPointer<SeparateWindow> window = workspace
			? static_cast<SeparateWindow*>(new WorkspaceBox(QStringLiteral("Workspace")))
			: static_cast<SeparateWindow*>(new ChannelTopArticleBox());
		const auto guard = qScopeGuard([&] { delete window.data(); });
		window->resize(900, 700);
		window->show();
		QVERIFY(QTest::qWaitForWindowExposed(window.data()));
		const auto list = workspace ? static_cast<WorkspaceBox*>(window.data())->apps()->listView()
			: static_cast<ChannelTopArticleBox*>(window.data())->list()->listView();
		const auto rows = [&] {
			return workspace ? static_cast<WorkspaceBox*>(window.data())->apps()->ids().size()
				: static_cast<ChannelTopArticleBox*>(window.data())->list()->ids().size();
		};
		QTRY_COMPARE_WITH_TIMEOUT(rows(), 1, ChatTest::kWait);
		const auto drawn = [&] { return pixelsOf(list->inner()->grab().toImage(), kPictureColor); };
		QTRY_VERIFY2_WITH_TIMEOUT(drawn() > 500, "the picture in the cache is not drawn", ChatTest::kWait);
		QVERIFY(window->grab().save(QDir(qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath()))
			.filePath(workspace ? QStringLiteral("workspace_icon.png") : QStringLiteral("top_articles_cover.png"))));

		// Held open, still: no paint, no image, no decoded picture more.
		QTest::qWait(200);
		const PaintCounter counter(list->inner());
		const auto images = imagesCount();
		const auto bytes = imageCacheSize();
		QTest::qWait(TestSupport::scaledMs(1500));
		QVERIFY2(counter.paints <= 2, qPrintable(QStringLiteral("%1 paints of a still window").arg(counter.paints)));
		QCOMPARE(imagesCount(), images);
		QCOMPARE(imageCacheSize(), bytes);
		// Its repaints draw the picture again without loading it again.
		list->inner()->repaint();
		QCOMPARE(imagesCount(), images);
		QVERIFY(imagesCount() <= imagesBefore + 1);

		window->close();
		QTRY_VERIFY(window.isNull());
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QCOMPARE(imageCacheSize(), bytesBefore);
	}

	// The workspace's address goes to the desktop's opener; one that ends at once with a failure
	// (the browser it started refused to run) is told in a notice of the window, one that starts
	// a browser is not.
	void openerThatEndsAtOnceIsTold_data() {
		QTest::addColumn<QByteArray>("opener");
		QTest::addColumn<bool>("told");
		QTest::newRow("browser refuses to run") << QByteArray("echo 'refusing to run as root' >&2; exit 4") << true;
		QTest::newRow("opener killed") << QByteArray("kill -9 $$") << true;
		QTest::newRow("browser started") << QByteArray("exit 0") << false;
		QTest::newRow("browser in the foreground") << QByteArray("sleep 3; exit 0") << false;
	}
	void openerThatEndsAtOnceIsTold() {
		QFETCH(QByteArray, opener);
		QFETCH(bool, told);
		const auto folder = fakeOpener(opener);
		QVERIFY(!folder.isEmpty());
		const auto path = qgetenv("PATH");
		qputenv("PATH", QFile::encodeName(folder) + ':' + path);
		const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
		workspaceWithMail();
		QPointer<WorkspaceBox> window = new WorkspaceBox(QStringLiteral("Workspace"));
		const auto guard = qScopeGuard([&] { delete window.data(); });
		window->resize(900, 700);
		window->show();
		window->activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(window.data()));
		QTRY_COMPARE_WITH_TIMEOUT(window->apps()->ids().size(), 1, ChatTest::kWait);

		openUrlLater(1, kAppUrl);
		QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(_session.filePath("opened")), ChatTest::kWait);
		QFile opened(_session.filePath("opened"));
		QVERIFY(opened.open(QIODevice::ReadOnly));
		QCOMPARE(QString::fromUtf8(opened.readAll()), kAppUrl);
		if (told) {
			QTRY_VERIFY_WITH_TIMEOUT(window->notice(), ChatTest::kWait);
			QVERIFY(static_cast<const QWidget*>(window->notice())->isVisible());
			QVERIFY(window->grab().save(QDir(qEnvironmentVariable("PEXI_SHOTS_DIR", QDir::currentPath()))
				.filePath(QStringLiteral("workspace_browser_refused.png"))));
		} else {
			// Whatever the opener does, it has done it after its own end.
			QTest::qWait(TestSupport::scaledMs(opener.contains("sleep") ? 4000 : 1000));
			QVERIFY(!window->notice());
		}
	}
};

QTEST_MAIN(SeparateWindowsTest)
#include "tst_separatewindows.moc"
