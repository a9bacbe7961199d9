// The platform main window on a real X server with a tray: title and tray icon following the unread
// counter, the window icon with its badge, and the geometry restored at start and saved per screen.
#include "apptestsupport.h"

#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "model/history.h"
#include "app/platform/pspecific_linux_icons.h"
#include "app/window/window.h"

#include "boxes/aboutbox.h"
#include "core/session_identity.h"
#include "peximanager/departmentmanager.h"
#include "records/xmpphost.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include "core/settings.h"
#include "lang/lang.h"
#include "style/style.h"
#include "gui/art_pictures.h"

#include <QtTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSystemTrayIcon>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The window's _NET_WM_ICON as the X server holds it: width, height, then the pixels.
QVector<quint32> serverIcon(WId window) {
	const auto c = static_cast<xcb_connection_t*>(
		QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("connection"));
	const char name[] = "_NET_WM_ICON";
	const auto atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
	if (!atom) {
		return {};
	}
	QVector<quint32> result;
	const auto reply = xcb_get_property_reply(c,
		xcb_get_property(c, 0, xcb_window_t(window), atom->atom, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr);
	if (reply && reply->format == 32) {
		const auto data = static_cast<const quint32*>(xcb_get_property_value(reply));
		result = QVector<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
	}
	std::free(reply);
	std::free(atom);
	return result;
}

// Department names as the program answers them: from the department list.
class DepartmentNames final : public Xmpp::Host {
public:
	QString departmentName(quint64 departmentId) override {
		return DepartmentManager::instance()->departmentName(departmentId);
	}
};

int32 screenCrc(const QScreen *screen) {
	const auto name = screen->name().toUtf8();
	return int32(crc32Hash(name.constData(), uint32(name.size())));
}

} // namespace

class MainWindowTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _busDir;
	TestSupport::ServerProcess _bus;
	TestSupport::ServerProcess _trayHost;

	QString title() const {
		return lang(lng_app_title);
	}

private slots:
	void initTestCase() {
		// A desktop with a tray: a status-notifier watcher on a bus of this test alone.
		const auto busAddress = AppTest::startBareBus(_bus, _busDir.path());
		QVERIFY(busAddress.startsWith("unix:"));
		qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
		QVERIFY(_trayHost.start("/usr/bin/python3", { TestSupport::sourcePath("tests/app/sniwatcher.py") }, 15000, 0,
			QRegularExpression("^ready$", QRegularExpression::MultilineOption)));
		psInitResources();
		style::registerFonts();
		style::initStyles();
	}

	void cleanupTestCase() {
		// The shared colours the boxes' shadow made are freed with the others.
		style::stopManager();
	}

	void cleanup() {
		App::allHistories().clear();
		cSetWindowPos(WindowPos());
		cSetDesktopNotify(true);
	}

	// The title carries the counter; the tray icon blinks while something is unread and desktop
	// notifications are on.
	void counter() {
		TWindow window;
		window.setupWindow();
		window.prepareFirstShow();
		QCOMPARE(window.windowTitle(), title());
		QVERIFY(window.psTrayPresent());
		QVERIFY(!window.trayBlinking());

		auto &histories = App::allHistories();
		histories.unreadCount = 5;
		histories.mutedUnreadCount = 2;
		window.updateCounter();
		QCOMPARE(window.windowTitle(), QStringLiteral("%1 (3)").arg(title()));
		QVERIFY(window.trayBlinking());

		histories.incomingCallPending = true;
		histories.unreadCount = 1501;
		window.updateCounter();
		QCOMPARE(window.windowTitle(), QStringLiteral("%1 (1500)").arg(title()));

		window.toggleDisplayNotifyFromTray();
		QVERIFY(!cDesktopNotify());
		QVERIFY(!window.trayBlinking());
		QVERIFY(window.trayMenuForTests()->actions().at(2)->text() == lang(lng_enable_notifications_from_tray));

		histories.clear();
		cSetDesktopNotify(true);
		window.updateCounter();
		QCOMPARE(window.windowTitle(), title());
		QVERIFY(!window.trayBlinking());
	}

	// A burst of messages refreshes the counter for each: the title follows, but the window's icon,
	// which never changes, is not set again (each set sent its 256-pixel picture to the X server:
	// 10 000 texts took 16 s instead of 6).
	void counterBurstLeavesTheIcon() {
		TWindow window;
		window.setupWindow();
		window.prepareFirstShow();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		const auto icon = serverIcon(window.winId());
		QVERIFY(!icon.isEmpty());
		struct IconChanges : QObject {
			int count = 0;
			bool eventFilter(QObject *watched, QEvent *event) override {
				count += (event->type() == QEvent::WindowIconChange) ? 1 : 0;
				return QObject::eventFilter(watched, event);
			}
		} changes;
		window.installEventFilter(&changes);
		auto &histories = App::allHistories();
		for (auto i = 1; i <= 200; ++i) {
			histories.unreadCount = i;
			window.updateCounter();
		}
		QCOMPARE(window.windowTitle(), QStringLiteral("%1 (200)").arg(title()));
		QVERIFY(window.trayBlinking());
		QCOMPARE(changes.count, 0);
		QCOMPARE(serverIcon(window.winId()), icon);
		window.removeEventFilter(&changes);
	}

	// Signed in, closing the window hides it to the desktop's tray instead of quitting; the tray
	// brings it back.
	void closeHidesToTheTray() {
		Xmpp::setSelf(QStringLiteral("u1"));
		TWindow window;
		window.setupWindow();
		window.prepareFirstShow();
		QVERIFY(window.isVisible());
		QVERIFY(!window.close());
		QVERIFY(window.isHidden());
		QVERIFY(!App::isQuitting());
		window.showFromTray();
		QVERIFY(window.isVisible());
		Xmpp::setSelf(QString());
	}

	// The tray's tool tip names the signed-in user, the department and the group, each line cut
	// after 15 characters; the department's line comes when the list is first loaded, also after
	// the user's own record.
	void toolTip_data() {
		QTest::addColumn<QString>("department");
		QTest::addColumn<QString>("group");
		QTest::addColumn<QString>("lines");
		QTest::newRow("fifteen characters whole") << "Fifteen letters" << "" << "\nFifteen letters";
		QTest::newRow("sixteen cut") << "Sixteen letters!" << "" << "\nSixteen letters...";
		QTest::newRow("group too") << "Research" << "Team of the East!" << "\nResearch\nTeam of the Eas...";
		QTest::newRow("no name known") << "" << "" << "";
	}

	void toolTip() {
		QFETCH(QString, department);
		QFETCH(QString, group);
		QFETCH(QString, lines);
		DepartmentNames names;
		Xmpp::setHost(&names);
		DepartmentManager::instance()->reset();
		// A user of each row's own: the records keep what a later row leaves empty.
		const auto self = QStringLiteral("tip%1").arg(qHash(QByteArray(QTest::currentDataTag())));
		Xmpp::setSelf(self);
		Xmpp::User parsed(self);
		parsed.setNickname(QStringLiteral("Alice"));
		parsed.setDepartmentID(7);
		parsed.setDepartmentGroup(group);
		Xmpp::peerData()->addOrUpdateUser(&parsed, false);

		TWindow window;
		window.setupWindow();
		window.prepareFirstShow();
		window.connectSessionSignals();
		const auto tray = window.findChild<QSystemTrayIcon*>();
		QVERIFY(tray);
		window.onSelfUpdate();
		const auto groupLines = group.isEmpty() ? QString() : lines.mid(lines.lastIndexOf('\n'));
		QCOMPARE(tray->toolTip(), title() + QStringLiteral(": Alice") + (group.isEmpty() ? QString() : groupLines));

		const auto list = QJsonArray{ QJsonObject{ { "department_id", 7 }, { "name", department } } };
		DepartmentManager::instance()->loadFromJson(QJsonDocument(list).toJson());
		QCOMPARE(tray->toolTip(), title() + QStringLiteral(": Alice") + lines);

		DepartmentManager::instance()->reset();
		Xmpp::peerData()->removeUser(self, false);
		Xmpp::setSelf(QString());
		Xmpp::setHost(nullptr);
	}

	void iconSizes_data() {
		QTest::addColumn<int>("size");
		QTest::addColumn<int>("count");
		QTest::addColumn<int>("side");
		QTest::newRow("16") << 16 << 0 << 16;
		QTest::newRow("32 with badge") << 32 << 4 << 32;
		QTest::newRow("other size") << 48 << 0 << 64;
		QTest::newRow("badge 20") << -20 << 7 << 20;
		QTest::newRow("badge other") << -17 << 1200 << 32;
	}

	void iconSizes() {
		QFETCH(int, size);
		QFETCH(int, count);
		QFETCH(int, side);
		TWindow window;
		const auto image = window.iconWithCounter(size, count, st::counterBG, true);
		QCOMPARE(image.size(), QSize(side, side));
		if (size > 0 && count) {
			// The badge sits in the lower right corner in the badge colour.
			const auto corner = QColor(image.pixel(side * 3 / 4, side / 2 + 2));
			QCOMPARE(corner.red(), st::counterBG->color.red());
		}
	}

	// The window icon reaches the X server with the picture's own pixels (straight alpha, not a
	// premultiplied copy converted back), and the program keeps none of them once it is set.
	void windowIconPixels() {
		const auto picture = QImage(psWindowIconPaths()[0]).convertToFormat(QImage::Format_ARGB32);
		QVERIFY(!picture.isNull());
		TWindow window;
		window.setupWindow();
		window.show();
		window.setupIcon();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		const auto icon = serverIcon(window.winId());
		QCOMPARE(icon.size(), 2 + picture.width() * picture.height());
		QCOMPARE(QSize(int(icon[0]), int(icon[1])), picture.size());
		auto differ = 0;
		for (auto y = 0; y != picture.height(); ++y) {
			const auto line = reinterpret_cast<const quint32*>(picture.constScanLine(y));
			for (auto x = 0; x != picture.width(); ++x) {
				differ += (icon[2 + y * picture.width() + x] != line[x]) ? 1 : 0;
			}
		}
		QCOMPARE(differ, 0);
		// The other windows of the program take the same icon.
		QCOMPARE(QApplication::windowIcon().pixmap(picture.size()).toImage().convertToFormat(QImage::Format_ARGB32),
			picture);
		// A pixmap asked for now is the only holder of its pixels once the event loop has run.
		auto pixmap = static_cast<QWidget&>(window).windowIcon().pixmap(picture.size());
		QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32), picture);
		QCoreApplication::sendPostedEvents();
		QVERIFY(pixmap.isDetached());
	}

	// The window and tray icons are the logo of the login screen and the title bar, not a picture
	// of their own: at the logo's size they match it but for the smoothing.
	void windowIconsAreTheLogo() {
		const auto logo = artPicture("about_icon_128").toImage().convertToFormat(QImage::Format_ARGB32);
		QVERIFY(!logo.isNull());
		for (const auto &path : psWindowIconPaths()) {
			const auto icon = QImage(path).convertToFormat(QImage::Format_ARGB32)
				.scaled(logo.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
			QVERIFY2(!icon.isNull(), qPrintable(path));
			qint64 difference = 0;
			for (auto y = 0; y != logo.height(); ++y) {
				for (auto x = 0; x != logo.width(); ++x) {
					const auto a = icon.pixel(x, y), b = logo.pixel(x, y);
					difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b))
						+ qAbs(qAlpha(a) - qAlpha(b));
				}
			}
			const auto mean = double(difference) / (4. * logo.width() * logo.height());
			QVERIFY2(mean < 4., qPrintable(QStringLiteral("%1: %2 per channel").arg(path).arg(mean)));
		}
	}

	// A stored place on a known screen comes back; an unknown screen, an empty size or a place
	// beyond the screen's edge gives the centred default.
	void restore_data() {
		QTest::addColumn<bool>("knownScreen");
		QTest::addColumn<QRect>("stored");
		QTest::addColumn<bool>("kept");
		QTest::newRow("known screen") << true << QRect(100, 50, 800, 640) << true;
		QTest::newRow("unknown screen") << false << QRect(100, 50, 800, 640) << false;
		QTest::newRow("no size") << true << QRect(100, 50, 0, 0) << false;
		QTest::newRow("beyond the right edge") << true << QRect(1275, 50, 800, 640) << false;
	}

	void restore() {
		QFETCH(bool, knownScreen);
		QFETCH(QRect, stored);
		QFETCH(bool, kept);
		const auto screen = QGuiApplication::primaryScreen();
		WindowPos pos;
		pos.moncrc = knownScreen ? screenCrc(screen) : screenCrc(screen) + 1;
		pos.x = stored.x();
		pos.y = stored.y();
		pos.w = stored.width();
		pos.h = stored.height();
		cSetWindowPos(pos);
		TWindow window;
		window.setupWindow();
		const auto available = screen->availableGeometry();
		const auto expected = kept
			? stored.translated(screen->geometry().topLeft())
			: QRect(int(available.x() + (available.width() - double(st::wndDefWidth)) / 2.),
				int(available.y() + (available.height() - double(st::wndDefHeight)) / 2.),
				int(st::wndDefWidth), int(st::wndDefHeight));
		QCOMPARE(window.geometry(), expected);
	}

	// A sign-in the server refuses until the program is upgraded opens the forced upgrade box in
	// the window's box layer; an unknown refusal opens nothing (the others tell why in a box).
	void forcedUpgrade() {
		TWindow window;
		window.onXmppSetupFailed(Xmpp::AuthFailUnknown, QString());
		QVERIFY(!window.isBoxShown());
		window.onXmppSetupFailed(Xmpp::AuthFailServerError, QStringLiteral("Please upgrade"));
		QVERIFY(window.isBoxShown());
		QVERIFY(qobject_cast<ForceUpgradeBox *>(window.boxLayer().layer()->currentBox()));
	}

	// A move is saved once, a second after it, relative to the screen; nothing is saved before the
	// first show or while minimised.
	void save() {
		TWindow window;
		window.setupWindow();
		window.psSavePosition(Qt::WindowNoState);
		QCOMPARE(cWindowPos().w, 0);

		window.prepareFirstShow();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		window.setGeometry(120, 80, 900, 700);
		QTRY_COMPARE_WITH_TIMEOUT(cWindowPos().w, 900, 5000);
		const auto pos = cWindowPos();
		const auto screen = QGuiApplication::primaryScreen();
		QCOMPARE(pos.moncrc, screenCrc(screen));
		QCOMPARE(pos.x, 120 - screen->geometry().x());
		QCOMPARE(pos.y, 80 - screen->geometry().y());
		QCOMPARE(pos.h, 700);
		QCOMPARE(pos.maximized, 0);

		window.psSavePosition(Qt::WindowMaximized);
		QCOMPARE(cWindowPos().maximized, 1);
		QCOMPARE(cWindowPos().w, 900);

		auto before = cWindowPos();
		window.setGeometry(10, 10, 1000, 650);
		window.psSavePosition(Qt::WindowMinimized);
		QCOMPARE(cWindowPos().x, before.x);
	}
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
