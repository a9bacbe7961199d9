// The main window on a real X server: its screens and title bar for each state, the hit test and the
// window drag, the counter pictures, the reactions to sign-in failures, the connecting strip, the
// auto-lock plan, desktop notifications through a notification service on the session bus, and
// the sign-out that clears what the session left.
#include "model/appart.h"
#include "installedconversations.h"
#include "model/appregistry.h"
#include "app/root/apphosts.h"
#include "apptestsupport.h"
#include "boxtestsupport.h"
#include "app/shell/appsession.h"
#include "model/conversations.h"
#include "model/history.h"
#include "model/shellhost.h"
#include "app/window/mainwidget.h"
#include "overview/mediaview.h"
#include "app/platform/notifications.h"
#include "settings/settingswidget.h"
#include "model/structs.h"
#include "app/window/sysbuttons.h"
#include "app/window/title.h"
#include "app/window/window.h"

#include "boxes/addcontactbox.h"
#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "boxes/publicpeerbox.h"
#include "core/clock_testing.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "desktopservices.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flatinput.h"
#include "gui/inputs/inputfield.h"
#include "gui/inputs/maskedinput.h"
#include "intro/intro.h"
#include "intro/introphone.h"
#include "guitestsupport.h"
#include "lang/lang.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "testsupport.h"
#include "xmpp/xmppaccounts.h"
#include "xmpp/xmppconfigsync.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"
#include "records/xmppserver.h"
#include "records/smcrypto.h"
#include "records/smkeysstore.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

int64 gNow = 1000000;
int64 now() {
	return gNow;
}

QString boxText(TWindow &window) {
	const auto layer = window.boxLayer().layer();
	const auto box = layer ? qobject_cast<ConfirmBox*>(layer->currentBox()) : nullptr;
	return box ? box->text().originalText() : QString();
}

QStringList shownNavigation(TitleWidget *title) {
	QStringList result;
	auto right = -1;
	for (const auto button : title->navigationButtons()) {
		if (!button->isHidden()) {
			// Each shown button starts where the one before it ends.
			if (right >= 0 && button->x() != right) {
				result.push_back(QStringLiteral("gap"));
			}
			right = button->x() + button->width();
			result.push_back(button->objectName());
		}
	}
	return result;
}

using BoxTest::UpdateSource;

class UpdateHost final : public BoxHost {
public:
	QObject *updateSource() override {
		return &source;
	}
	bool updateWaitsForSpace() override {
		return noSpace;
	}

	UpdateSource source;
	bool noSpace = false;
};

} // namespace

class WindowTest : public QObject {
	Q_OBJECT

	// The conversations the composition root builds, which the screens ask.
	TestSupport::InstalledConversations _conversations;

private:
	InitOpenSSL _openssl;
	TestSupport::TempDir _busDir;
	TestSupport::ServerProcess _bus;
	QString _busAddress;
	std::unique_ptr<TestSupport::TempDir> _dir;
	DesktopTest::NotificationService _service;

private slots:
	void initTestCase() {
		// Before anything talks to the session bus: one of this test alone, where no keyring starts.
		_busAddress = AppTest::startBareBus(_bus, _busDir.path());
		QVERIFY(_busAddress.startsWith("unix:"));
		qputenv("DBUS_SESSION_BUS_ADDRESS", _busAddress.toUtf8());
		_dir = std::make_unique<TestSupport::TempDir>();
		cSetWorkingDir(_dir->path() + "/");
		psInitResources();
		QVERIFY(GuiTest::startWidgetLayer());
		App::initMedia();
		Local::readSettings();
		installSessionHosts(AppSession::startSession());
		ClockTesting::overrideClocks(now, nullptr);
		ClockTesting::resetClocks();

		QVERIFY(_service.registerOn(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")));
	}

	void cleanupTestCase() {
		ClockTesting::overrideClocks(nullptr, nullptr);
		App::releaseMedia(true);
		GuiTest::stopWidgetLayer();
	}

	void init() {
		Xmpp::setSelf(QString());
		cSetHasPasscode(false);
		cSetDesktopNotify(true);
		cSetSecurityMode(false);
		Xmpp::server()->functionInfo = Xmpp::FunctionInfo();
		Xmpp::server()->xmppHost.clear();
		_service.shown.clear();
	}

	void cleanup() {
		App::allHistories().clearAll();
		Local::DB::closeDB();
	}

	// The desktop area that windows are placed in is the screen's from the first call on, also in
	// the program's first second (a web page opened by the start's link); it was an empty area.
	void availableDesktopFromTheStart() {
		QVERIFY(getms(false) < 1000);
		const auto screen = QGuiApplication::primaryScreen();
		QVERIFY(screen);
		QCOMPARE(psAvailableDesktopRect(nullptr), screen->availableGeometry());
		gNow += 400;
		QCOMPARE(psAvailableDesktopRect(nullptr), screen->availableGeometry());
	}

	// The navigation row for each state of the window and each server switch, each button right
	// after the one before it.
	void titleBarStates_data() {
		QTest::addColumn<QString>("state");
		QTest::addColumn<QString>("platform");
		QTest::addColumn<bool>("topArticle");
		QTest::addColumn<bool>("workspace");
		QTest::addColumn<QStringList>("navigation");
		QTest::addColumn<bool>("back");
		const QStringList all = { "settings", "contacts", "groups", "channels", "bots", "public", "about" };
		QTest::newRow("wide, first start") << "wide" << "" << false << false << all << false;
		QTest::newRow("wide, outside platform") << "wide" << "ketrova" << false << false
			<< QStringList{ "settings", "contacts", "groups", "public", "about" } << false;
		QTest::newRow("outside, top articles") << "wide" << "pretoxapingtai" << true << false
			<< QStringList{ "settings", "contacts", "groups", "topArticles", "public", "about" } << false;
		QTest::newRow("workspace") << "wide" << "" << false << true
			<< QStringList{ "settings", "contacts", "groups", "channels", "bots", "public", "workspace", "about" } << false;
		QTest::newRow("narrow") << "narrow" << "" << false << false << all << false;
		QTest::newRow("narrow settings") << "settings" << "" << false << false << QStringList() << true;
		QTest::newRow("locked") << "locked" << "" << false << false << QStringList() << false;
		// Before the sign-in nothing but the about box has something to show.
		QTest::newRow("signed out") << "signed out" << "" << true << true << QStringList{ "about" } << false;
	}

	void titleBarStates() {
		QFETCH(QString, state);
		QFETCH(QString, platform);
		QFETCH(bool, topArticle);
		QFETCH(bool, workspace);
		QFETCH(QStringList, navigation);
		QFETCH(bool, back);
		auto &info = Xmpp::server()->functionInfo;
		info.tokenLogin = platform;
		info.topArticle = topArticle;
		info.workspaceEnabled = workspace;
		Xmpp::setSelf(state == "signed out" ? QString() : QStringLiteral("u1"));
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.prepareFirstShow();
		const auto title = window.titleWidget();
		const QStringList names = { "settings", "contacts", "groups", "channels", "bots", "topArticles", "public",
			"workspace", "about" };
		for (auto i = 0; i != names.size(); ++i) {
			title->navigationButtons()[i]->setObjectName(names[i]);
		}
		if (state != "wide") {
			window.resize(int(st::wndMinWidth), window.height());
			QTRY_VERIFY_WITH_TIMEOUT(!cWideMode(), 2000);
		}
		if (state == "settings") {
			window.showSettings();
			QVERIFY(window.isSettingsShown());
		} else if (state == "locked") {
			cSetHasPasscode(true);
			window.setupPasscode(false);
		}
		title->updateControlsVisibility();
		QCOMPARE(shownNavigation(title), navigation);
		QCOMPARE(!title->backButton()->isHidden(), back);
		QVERIFY(title->cancelButton()->isHidden());
		QCOMPARE(!title->lockButton()->isHidden(), state == "locked");
		QCOMPARE(title->showSelf(), !navigation.isEmpty());
		window.resize(int(st::wndDefWidth), window.height());
		QTRY_VERIFY_WITH_TIMEOUT(cWideMode(), 2000);
	}

	// Areas of the window: the title icon and buttons are client area, the empty bar is the
	// caption that moves the window, the nickname is neither; while a box is shown the bar is inert.
	void hitTest() {
		Xmpp::setSelf("u1");
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.prepareFirstShow();
		const auto title = window.titleWidget();
		QCOMPARE(window.hitTest(title->titleIconButton()->geometry().center()), 1);
		const auto settings = title->navigationButtons().front();
		QCOMPARE(window.hitTest(settings->geometry().center()), 1);
		QCOMPARE(window.hitTest(QPoint(window.width() - 60, 20)), 4);
		QCOMPARE(window.hitTest(QPoint(window.width() / 2, st::titleHeight + 50)), 1);
		window.showBox(new InformBox(QStringLiteral("box")), true);
		QCOMPARE(window.hitTest(QPoint(window.width() - 60, 20)), 1);
		window.hideBox(true);
	}

	// The counter pictures: one rule for the number's text, the layer's size, and the plain icon
	// when nothing is unread.
	void counterPictures_data() {
		QTest::addColumn<int>("size");
		QTest::addColumn<int>("count");
		QTest::addColumn<int>("sameAs");
		QTest::addColumn<int>("differsFrom");
		QTest::addColumn<int>("side");
		QTest::newRow("layer ..00") << -16 << 1000 << 1100 << 1005 << 16;
		QTest::newRow("layer other size") << -40 << 7 << 7 << 8 << 32;
		QTest::newRow("layer 999") << -24 << 999 << 999 << 1999 << 24;
		QTest::newRow("badge ..0") << 32 << 100 << 110 << 99 << 32;
		QTest::newRow("badge 99") << 16 << 99 << 99 << 100 << 16;
		QTest::newRow("picture other size") << 48 << 3 << 3 << 4 << 64;
	}

	void counterPictures() {
		QFETCH(int, size);
		QFETCH(int, count);
		QFETCH(int, sameAs);
		QFETCH(int, differsFrom);
		QFETCH(int, side);
		TWindow window;
		followWindow(&window);
		const auto image = window.iconWithCounter(size, count, st::counterBG, true);
		QCOMPARE(image.size(), QSize(side, side));
		QCOMPARE(window.iconWithCounter(size, sameAs, st::counterBG, true), image);
		QVERIFY(window.iconWithCounter(size, differsFrom, st::counterBG, true) != image);
	}

	// Without anything unread the prepared icon comes back as it is; a badge lies in the lower
	// right corner in its colour.
	void counterBadge() {
		TWindow window;
		followWindow(&window);
		const auto plain = window.iconWithCounter(32, 0, st::counterBG, true);
		QCOMPARE(window.iconWithCounter(32, 0, st::counterMuteBG, true), plain);
		QCOMPARE(plain, window.bigIcon().scaledToWidth(32, Qt::SmoothTransformation));
		const auto badge = window.iconWithCounter(32, 5, st::counterBG, true);
		const auto corner = QColor(badge.pixel(31 - 2, 31 - 6));
		QCOMPARE(corner.red(), st::counterBG->color.red());
		const auto layer = window.iconWithCounter(-16, 7, st::counterBG, false);
		QCOMPARE(qAlpha(layer.pixel(0, 0)), 0);
		QCOMPARE(QColor(layer.pixel(15 - 2, 15 - 2)).red(), st::counterBG->color.red());
	}

	// The two public-user slots show nothing at the login screens; once the chat screen is there the
	// public user select box takes the place of the open box, set for a new group or an invitation.
	void publicUserSlots() {
		Xmpp::setSelf("u1");
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		QImage photo;
		window.onShowGroupCreateByPublicUser({ "u2" }, "u1_5", "Team", photo);
		QVERIFY(!window.isBoxShown());
		window.setupMain(false);
		window.showBox(new InformBox(QStringLiteral("box")), true);
		window.onShowGroupCreateByPublicUser({ "u2" }, "u1_5", "Team", photo);
		auto box = qobject_cast<publicUserSelectBox*>(window.boxLayer().layer()->currentBox());
		QVERIFY(box);
		QVERIFY(box->isPeerChosen("u2") && box->isPeerChosen("u1"));
		QCOMPARE(box->selectedCount(), 1);
		QCOMPARE(window.boxLayer().layer()->stackedBoxes().size(), 1);
		window.onShowGroupInvitePublicUser({}, "u1_5", nullptr);
		box = qobject_cast<publicUserSelectBox*>(window.boxLayer().layer()->currentBox());
		QVERIFY(box);
		QCOMPARE(box->actionButton()->shownText().toLower(), lang(lng_participant_invite).toLower());
		QCOMPARE(box->selectedCount(), 0);
	}

	// The group and channel creation slots show nothing at the login screens; once the chat screen
	// is there the group info box of the asked kind takes the place of the open box.
	void creationSlots_data() {
		QTest::addColumn<bool>("channel");
		QTest::newRow("new group") << false;
		QTest::newRow("new channel") << true;
	}
	void creationSlots() {
		QFETCH(bool, channel);
		Xmpp::setSelf("u1");
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		const auto open = [&] { channel ? window.onShowNewChannel() : window.onShowNewGroup(); };
		open();
		QVERIFY(!window.isBoxShown());
		window.setupMain(false);
		window.showBox(new InformBox(QStringLiteral("box")), true);
		open();
		const auto box = qobject_cast<GroupInfoBox*>(window.boxLayer().layer()->currentBox());
		QVERIFY(box);
		QCOMPARE(window.boxLayer().layer()->stackedBoxes().size(), 1);
		QCOMPARE(box->nextButton()->shownText().toLower(),
			lang(channel ? lng_create_group_create : lng_create_group_next).toLower());
		QCOMPARE(box->descriptionField()->isHidden(), !channel);
	}

	// The window title counts unread chats less the muted ones; the narrow title bar shows a badge,
	// grey when every unread message is muted.
	void unreadCounter() {
		Xmpp::setSelf("u1");
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.prepareFirstShow();
		window.resize(int(st::wndMinWidth), window.height());
		QTRY_VERIFY_WITH_TIMEOUT(!cWideMode(), 2000);
		auto &histories = App::allHistories();
		histories.unreadCount = 5;
		histories.mutedUnreadCount = 2;
		window.updateCounter();
		QCOMPARE(window.windowTitle(), QStringLiteral("%1 (3)").arg(lang(lng_app_title)));
		const auto counter = window.titleWidget()->counter().toImage();
		QVERIFY(!counter.isNull());
		histories.mutedUnreadCount = 5;
		window.updateCounter();
		QCOMPARE(window.windowTitle(), lang(lng_app_title));
		QVERIFY(window.titleWidget()->counter().toImage() != counter); // the muted colour
		histories.unreadCount = histories.mutedUnreadCount = 0;
		window.updateCounter();
		QVERIFY(window.titleWidget()->counter().isNull());
		window.resize(int(st::wndDefWidth), window.height());
		QTRY_VERIFY_WITH_TIMEOUT(cWideMode(), 2000);
	}

	// A message arriving in the chat open in the active window is read at once. One arriving while
	// the user is away is counted (the title's count) and read as soon as he is back, and so is a
	// count the server pushes for the chat on screen; none of them stays on the chat he looks at.
	void openChatReadWhenSeen() {
		Xmpp::setSelf("u1");
		Xmpp::server()->xmppDomain = "chat.example";
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), QByteArray(32, 'k')));
		cSetSecurityMode(true);
		Xmpp::User bob("u2");
		bob.setNickname("bob");
		Xmpp::peerData()->addOrUpdateUser(&bob, false);
		Xmpp::peerData()->setContacts({ "u2" }, false);
		TWindow window;
		followWindow(&window);
		// What the chat screen asks of the window, as the application's shell answers it.
		struct Shell : BoxLayerHost {
			TWindow *window = nullptr;
			bool isMainWindowActive() override { return window->windowIsActive(false); }
			void checkHistoryActivation() override { window->checkHistoryActivation(); }
		} shell;
		shell.window = &window;
		setBoxLayerHost(&shell);
		const auto restore = qScopeGuard([] { setBoxLayerHost(nullptr); });
		window.setupWindow();
		window.setupMain(false);
		window.prepareFirstShow();
		window.activate();
		QTRY_VERIFY(window.windowIsActive(false));
		QTRY_VERIFY(window.windowIsActive(true));
		const auto main = window.mainWidget();
		QTRY_VERIFY(!main->isDialogsLoading());
		main->showPeerHistory("u2", QString(), false);
		QTRY_VERIFY(main->openChatIsActive());
		const auto peer = Xmpp::peerData()->peer("u2");
		const auto history = App::historyForPeer("u2");
		auto sent = qint64(gNow);
		const auto arrive = [&](const QString &id) {
			const auto message = new Xmpp::Message(id);
			message->setWith("u2");
			message->setSrc("u2");
			message->setContent("hello " + id);
			message->setTimestamp(QString::number(++sent));
			message->setType(Xmpp::Message::Text);
			message->setDir(Xmpp::Message::Recv);
			message->setReadState(Xmpp::Message::Unread);
			message->setState(Xmpp::Message::Success);
			Xmpp::messageData()->addMessage("u2", message);
			peer->increaseUnreadNumber(); // as the session does for a received message
			return App::allHistories().appendMessage(message, NewMessageUnread) != nullptr;
		};
		QVERIFY(arrive("seen"));
		QCOMPARE(history->unreadCount(), 0);
		QCOMPARE(peer->unreadNumber(), 0);

		// Away: no input for longer than the idle time.
		gNow += cOfflineIdleTimeout() + 1000;
		main->updateOnline(false);
		QVERIFY(main->isIdle());
		QVERIFY(arrive("away"));
		QCOMPARE(history->unreadCount(), 1);
		QCOMPARE(peer->unreadNumber(), 1);
		QCOMPARE(window.windowTitle(), QStringLiteral("%1 (1)").arg(lang(lng_app_title)));
		psNoteUserAction();
		main->checkIdleFinish();
		QVERIFY(!main->isIdle());
		QCOMPARE(history->unreadCount(), 0);
		QCOMPARE(peer->unreadNumber(), 0);
		QCOMPARE(window.windowTitle(), lang(lng_app_title));

		// The server's count of the chat on screen, after a new sign-in.
		peer->setUnreadNumber(3);
		main->onPeerUnreadUpdate("u2");
		QCOMPARE(history->unreadCount(), 0);
		QCOMPARE(peer->unreadNumber(), 0);
		QCOMPARE(window.windowTitle(), lang(lng_app_title));

		// Another window active, the chat still on screen: counted, as the window reported.
		QWidget other;
		other.resize(200, 100);
		other.show();
		other.activateWindow();
		QTRY_VERIFY(!window.windowIsActive(false));
		QVERIFY(main->openChatIsActive());
		QVERIFY(arrive("behind"));
		QCOMPARE(history->unreadCount(), 1);
		QCOMPARE(peer->unreadNumber(), 1);
	}

	// Each failure reported by the session manager gets its box once, and closing it returns to
	// the login screens.
	void signInFailures_data() {
		QTest::addColumn<int>("code");
		QTest::addColumn<QString>("info");
		QTest::addColumn<QString>("token");
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("logout");
		QTest::newRow("connection lost") << 9999 << "" << "" << "" << false;
		QTest::newRow("illegal application") << 999 << "" << "" << "" << false;
		QTest::newRow("locked") << 403 << "" << "" << QString(lang(lng_user_locked_and_exit)) << true;
		QTest::newRow("conflict") << 409 << "" << "" << QString(lang(lng_user_conflict)) << true;
		QTest::newRow("too many, told") << 998 << "Only five" << "" << "Only five" << true;
		QTest::newRow("too many") << 998 << "" << "" << QString(lang(lng_max_login_sessions)) << true;
		QTest::newRow("token platform") << 1002 << "" << "" << QString(lang(lng_bad_access_token)) << true;
		QTest::newRow("unsupported platform") << 1003 << "" << "" << QString(lang(lng_bad_server_platform)) << true;
		QTest::newRow("bad token") << 401 << "" << "token" << QString(lang(lng_bad_access_token)) << true;
	}

	void signInFailures() {
		QFETCH(int, code);
		QFETCH(QString, info);
		QFETCH(QString, token);
		QFETCH(QString, text);
		QFETCH(bool, logout);
		cSetAccessToken(token);
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.setupMain(false); // a second set-up must not connect twice
		window.prepareFirstShow();
		const auto before = window.findChildren<InformBox*>().size();
		emit AppSession::manager()->loginFailed(Xmpp::XmppAuthFailCode(code), info);
		QCOMPARE(boxText(window), text);
		QCOMPARE(window.findChildren<InformBox*>().size() - before, text.isEmpty() ? 0 : 1);
		if (logout) {
			static_cast<AbstractBox*>(window.boxLayer().layer()->currentBox())->onClose();
			QTRY_VERIFY_WITH_TIMEOUT(window.introWidget() != nullptr, 3000);
			QVERIFY(!window.mainWidget());
			// Signed out, the window no longer hears the session.
			emit AppSession::manager()->loginFailed(Xmpp::AuthFailConflict, QString());
			QTRY_VERIFY_WITH_TIMEOUT(!window.isBoxShown(), 3000);
		} else {
			QVERIFY(window.mainWidget());
		}
		cSetAccessToken(QString());
	}

	// The server ended the session: its own text is shown and the strip stays away until a logout.
	void serverEndedSession() {
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.prepareFirstShow();
		const auto session = AppSession::manager();
		session->setPexiConnectState(3);
		QVERIFY(window.connectingIndicator());
		QCOMPARE(window.connectingIndicator()->text(), lang(lng_connecting));
		QCOMPARE(window.connectingIndicator()->width(), window.mainWidget()->dialogsWidth());
		QCOMPARE(window.connectingIndicator()->y() + window.connectingIndicator()->height(), window.height());
		emit session->xmppStreamError(Xmpp::StreamErrorConflict, QStringLiteral("Signed in elsewhere"));
		QCOMPARE(boxText(window), QStringLiteral("Signed in elsewhere"));
		QVERIFY(window.serverEndedSession());
		session->setPexiConnectState(5);
		QCOMPARE(window.connectingIndicator()->text(), lang(lng_connecting));
		session->setPexiConnectState(10);
		QTRY_VERIFY_WITH_TIMEOUT(!window.connectingIndicator(), 2000);
		session->setPexiConnectState(0);
	}

	// With a passcode the lock is planned for when the idle time reaches the setting; a timer that
	// fires more than three seconds late (a suspended machine) locks at once.
	void autoLock() {
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		cSetAutoLock(3600);
		psNoteUserAction();
		gNow += 1000 * 1000;
		window.checkAutoLock();
		QVERIFY(!window.lockDueAt()); // no passcode, no plan

		cSetHasPasscode(true);
		window.checkAutoLock();
		QCOMPARE(window.lockDueAt(), uint64(getms(true) + 2600 * 1000));
		QVERIFY(!window.passcodeWidget());

		gNow += 2600 * 1000 + 3001;
		psNoteUserAction();
		window.checkAutoLock();
		QVERIFY(window.passcodeWidget());
		QCOMPARE(window.lockDueAt(), uint64(0));
		QVERIFY(window.titleWidget()->navigationButtons().front()->isHidden());
		cSetHasPasscode(false);
	}

	// A message for a window the user is not looking at shows a desktop notification naming who
	// wrote; an active window or the switch off shows none.
	void desktopNotification() {
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.alertNewMessage(QStringLiteral("Alice sent a chat message"), QStringLiteral("m1"));
		QTRY_COMPARE_WITH_TIMEOUT(_service.shown.size(), 1, 3000);
		QCOMPARE(_service.shown.front().summary, lang(lng_app_title));
		QCOMPARE(_service.shown.front().body, QStringLiteral("Alice sent a chat message"));
		QTRY_COMPARE_WITH_TIMEOUT(window.desktopNotifications()->shownCount(), 1, 3000);

		window.clearNotifications();
		QTRY_COMPARE_WITH_TIMEOUT(_service.closed.size(), 1, 3000);

		cSetDesktopNotify(false);
		window.alertNewMessage(QStringLiteral("Bob sent a chat message"), QStringLiteral("m2"));
		QTest::qWait(200);
		QCOMPARE(_service.shown.size(), 1);
	}

	// A received message alerts through the alerts the composition root builds: one a history
	// shows only when it is new to the user and the chat's notifications are on; one no history
	// takes (outside the security mode) always. The window is not active throughout.
	void arrivalAlerts_data() {
		QTest::addColumn<bool>("shown");
		QTest::addColumn<bool>("push");
		QTest::addColumn<bool>("read");
		QTest::addColumn<int>("type");
		QTest::addColumn<bool>("notified");
		QTest::newRow("new in its history") << true << true << false << int(Xmpp::Message::Text) << true;
		QTest::newRow("notifications of the chat off") << true << false << false << int(Xmpp::Message::Text) << false;
		QTest::newRow("already read") << true << true << true << int(Xmpp::Message::Text) << false;
		QTest::newRow("a tip") << true << true << false << int(Xmpp::Message::Tips) << false;
		QTest::newRow("no history takes it") << false << false << false << int(Xmpp::Message::Text) << true;
	}
	void arrivalAlerts() {
		QFETCH(bool, shown);
		QFETCH(bool, push);
		QFETCH(bool, read);
		QFETCH(int, type);
		QFETCH(bool, notified);
		installAppHosts();
		const auto restore = qScopeGuard([] { removeAppHosts(); });
		Xmpp::setSelf("u1");
		Xmpp::User bob("u2");
		bob.setNickname("bob");
		Xmpp::peerData()->addOrUpdateUser(&bob, false);
		const auto peer = Xmpp::peerData()->peer("u2");
		QVERIFY(peer);
		const auto pushBefore = peer->pushState();
		const auto restorePush = qScopeGuard([&] { peer->setPushState(pushBefore); });
		peer->setPushState(push);
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		QVERIFY(!window.windowIsActive(false));
		Xmpp::Message message(QStringLiteral("alert1"));
		message.setWith("u2");
		message.setSrc("u2");
		message.setType(Xmpp::Message::ChatMessageType(type));
		message.setDir(Xmpp::Message::Recv);
		message.setReadState(read ? Xmpp::Message::Read : Xmpp::Message::Unread);
		// No new-message sound here: the notification alone is looked at.
		const auto ring = cNewMsgRing();
		const auto restoreRing = qScopeGuard([=] { cSetNewMsgRing(ring); });
		cSetNewMsgRing(false);
		emit Conversations::current().received(&message, shown);
		if (notified) {
			QTRY_COMPARE_WITH_TIMEOUT(_service.shown.size(), 1, 3000);
			QCOMPARE(_service.shown.front().body, QStringLiteral("bob %1").arg(lang(lng_in_single_msg_recv)));
		} else {
			QTest::qWait(200);
			QCOMPARE(_service.shown.size(), 0);
		}
		window.clearNotifications();
	}

	// The notifications are made with the window but ask the bus nothing until the event loop
	// runs (or the first one is shown): a bus slow to answer does not hold the first window back.
	// A click on a notification shown either way reaches the program.
	void notificationsAskTheBusLater_data() {
		QTest::addColumn<bool>("showAtOnce");
		QTest::newRow("shown once the loop ran") << false;
		QTest::newRow("shown at once") << true;
	}
	void notificationsAskTheBusLater() {
		QFETCH(bool, showAtOnce);
		const auto bus = pid_t(_bus.pid());
		QVERIFY(bus > 0);
		QVERIFY(::kill(bus, SIGSTOP) == 0);
		// Answers again after a while whatever happens here, so a wait for it ends.
		std::thread wake([bus] {
			std::this_thread::sleep_for(std::chrono::milliseconds(1500));
			::kill(bus, SIGCONT);
		});
		QElapsedTimer made;
		made.start();
		auto notifications = std::make_unique<DesktopNotifications>();
		const auto madeMs = made.elapsed();
		wake.join();
		QVERIFY2(madeMs < 500, qPrintable(QString::number(madeMs)));

		QSignalSpy activated(notifications.get(), &DesktopNotifications::activated);
		if (!showAtOnce) {
			QTest::qWait(100);
		}
		notifications->show(lang(lng_app_title), QStringLiteral("Alice sent a chat message"), QStringLiteral("m1"));
		QTRY_COMPARE_WITH_TIMEOUT(notifications->shownCount(), 1, 3000);
		QVERIFY(_service.invoke(uint(_service.shown.size())));
		QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, 3000);
		QCOMPARE(activated.front().front().toString(), QStringLiteral("m1"));
	}

	// The tray switch: written and shown at once; behind the lock it stays as it was.
	void notificationSwitch() {
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.prepareFirstShow();
		const auto entry = window.trayMenuForTests()->actions().at(2);
		window.toggleDisplayNotifyFromTray();
		QVERIFY(!cDesktopNotify());
		QCOMPARE(entry->text(), lang(lng_enable_notifications_from_tray));
		cSetHasPasscode(true);
		window.setupPasscode(false);
		window.toggleDisplayNotifyFromTray();
		QVERIFY(!cDesktopNotify());
		QCOMPARE(boxText(window), lang(lng_passcode_need_unblock));
		cSetHasPasscode(false);
	}

	// Signing out returns to the login screens and leaves no session behind: no histories or
	// records, no kept login, no passcode, the databases closed.
	void signOutClears() {
		Xmpp::setSelf("u1");
		Xmpp::server()->xmppDomain = "chat.example";
		const auto accounts = XmppStorage::AccountManager::instance();
		accounts->setLastUsername("u1");
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), QByteArray(32, 'k')));
		cSetHasPasscode(true);
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.prepareFirstShow();
		App::historyForPeer("u2", 3);
		App::documentRecord("d1");
		window.onLogout();
		QCOMPARE(boxText(window), lang(lng_sure_logout));
		window.onLogoutSure();
		QVERIFY(window.introWidget());
		QVERIFY(!window.mainWidget());
		QVERIFY(!App::findHistory("u2"));
		QCOMPARE(App::mediaRecordsCount(), 0);
		QVERIFY(accounts->lastUsername().isEmpty());
		QVERIFY(!cHasPasscode());
		QVERIFY(!Local::DB::isOpen());
		QVERIFY(Xmpp::self().isEmpty());
		QVERIFY(globalNotifyAllPtr);
		// Signed out of the plain mode (init leaves the security mode off): the bar is that of a
		// first start, with nothing but the about box to open.
		const auto title = window.titleWidget();
		const auto buttons = title->navigationButtons();
		for (const auto button : buttons) {
			QCOMPARE(!button->isHidden(), button == buttons.back());
		}
		QCOMPARE(title->grab().toImage().pixelColor(title->width() / 2, title->height() - 2), st::titleSecBG->color);
	}

	// Switching the security mode off asks first. Without a bound key it cannot be switched on
	// again (its chats stay hidden): the question says so before the user agrees.
	void securityModeOffQuestion_data() {
		QTest::addColumn<QString>("self");
		QTest::addColumn<QString>("binding");
		QTest::addColumn<bool>("warned");
		QTest::newRow("key bound") << "u41" << "pexi.usb_4711" << false;
		QTest::newRow("no key") << "u42" << "" << true;
	}
	void securityModeOffQuestion() {
		QFETCH(QString, self);
		QFETCH(QString, binding);
		QFETCH(bool, warned);
		Xmpp::setSelf(self);
		Xmpp::User me(self);
		me.setBindingId(binding);
		Xmpp::peerData()->addOrUpdateUser(&me, false);
		cSetSecurityMode(true);
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.prepareFirstShow();
		QTRY_VERIFY(!window.mainWidget()->isDialogsLoading());
		window.titleWidget()->onPexiClicked();
		const auto question = lang(lng_pexi_close_comfirm);
		QCOMPARE(boxText(window), warned ? question + "\n\n" + lang(lng_pexi_close_no_binding) : question);
		window.hideBox(true);
		QVERIFY(cSecurityMode());
	}

	// What the registry asks the user (open a received file, save under another suffix) is a
	// question in the window's box layer; confirming it runs what was asked for. Without a window
	// nothing is asked and nothing runs.
	void registryQuestionsInTheBoxLayer() {
		installAppHosts();
		const auto restore = qScopeGuard([] { removeAppHosts(); });
		auto confirmed = 0;
		boxLayerHost().confirmOpen(QStringLiteral("Open it?"), QString(), [&] { ++confirmed; });
		QCOMPARE(confirmed, 0);
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		boxLayerHost().confirmOpen(QStringLiteral("Open it?"), QStringLiteral("Open"), [&] { ++confirmed; });
		QCOMPARE(boxText(window), QStringLiteral("Open it?"));
		const auto box = qobject_cast<ConfirmBox*>(window.boxLayer().layer()->currentBox());
		QVERIFY(box);
		QCOMPARE(confirmed, 0);
		emit box->confirmed();
		QCOMPARE(confirmed, 1);
		window.hideBox(true);
	}

	// Synchronising data deletes the databases of the account signed in, and only those.
	void syncDataDeletesOnlyThisAccount() {
		Xmpp::server()->xmppDomain = "chat.example";
		const auto zdata = cWorkingDir() + "zdata/";
		for (const auto &user : { "u1", "u2" }) {
			Xmpp::setSelf(user);
			QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), QByteArray(32, 'k')));
			QVERIFY(Local::DB::putInfoValue("k", 1));
			Local::DB::closeDB();
		}
		const auto folders = [&] {
			return QDir(zdata).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
		};
		const auto before = folders();
		QVERIFY(before >= 4);
		Xmpp::setSelf("u1");
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), QByteArray(32, 'k')));
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.onSyncDataSure();
		QCOMPARE(folders(), before - 2);
		Xmpp::setSelf("u2");
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), QByteArray(32, 'k')));
		QCOMPARE(Local::DB::getInfoValue("k").toInt(), 1);
	}

	// The database is never opened under a missing key: the user is told and signed out.
	void noDatabaseWithoutKey() {
		Xmpp::setSelf("nokey");
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.setupSucceed();
		QVERIFY(!Local::DB::isOpen());
		QVERIFY(!window.mainWidget());
		QCOMPARE(boxText(window), lang(lng_local_data_unavailable));
	}

	// Signed in, automatically or from the login screens, the account's databases open in that
	// turn and the main screen starts in a later one, on the open databases; signed out or in as
	// someone else meanwhile, it does not start. The login screens take no input meanwhile, and
	// stay if it does not start.
	void mainScreenStartsAfterTheDatabasesOpen_data() {
		QTest::addColumn<bool>("fromLoginScreens");
		QTest::addColumn<QString>("meanwhile");
		QTest::addColumn<bool>("starts");
		for (const auto fromLoginScreens : { false, true }) {
			const auto way = fromLoginScreens ? "login screens, " : "automatic, ";
			QTest::addRow("%snothing", way) << fromLoginScreens << "" << true;
			QTest::addRow("%ssigned out, databases closed", way) << fromLoginScreens << "signed out" << false;
			QTest::addRow("%ssigned in as another", way) << fromLoginScreens << "another" << false;
		}
	}
	void mainScreenStartsAfterTheDatabasesOpen() {
		QFETCH(bool, fromLoginScreens);
		QFETCH(QString, meanwhile);
		QFETCH(bool, starts);
		const QString self = "u77";
		uint8_t privateKey[32];
		uint8_t publicKey[64];
		QVERIFY(sm2GenerateKeyPair(privateKey, publicKey));
		QVERIFY(SMKeysStore::instance().setIdentityKey(self, QByteArray(reinterpret_cast<const char*>(privateKey), 32),
			QByteArray(reinterpret_cast<const char*>(publicKey), 64)));
		Xmpp::setSelf(self);
		// The login screens hand over through the window's host.
		if (fromLoginScreens) {
			installAppHosts();
		}
		const auto restore = qScopeGuard([&] {
			if (fromLoginScreens) {
				removeAppHosts();
			}
			Xmpp::server()->xmppHost.clear();
		});
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		const auto started = [&] { return window.mainWidget() && window.mainWidget()->started(); };
		if (fromLoginScreens) {
			// The account step's sign-in, answered at once: nobody listens at the server's port.
			XmppStorage::AccountManager::instance()->setLastUsername(QString());
			Xmpp::server()->xmppHost = "127.0.0.1";
			Xmpp::server()->xmppPort = TestSupport::freeLoopbackPort();
			window.setupIntro(false, true);
			const auto intro = window.introWidget();
			QVERIFY(intro);
			const auto phone = qobject_cast<IntroPhone*>(intro->currentStage());
			QVERIFY(phone);
			QTest::keyClicks(phone->phoneField(), "1077");
			QTest::keyClicks(phone->passwordField(), "secret");
			phone->onSubmitPwd(false);
			emit Xmpp::xmppManager()->loginSucceed();
			QVERIFY(Local::DB::isOpen());
			QVERIFY(!window.mainWidget());
			QCOMPARE(window.introWidget(), intro);
			QVERIFY(!intro->isEnabled());
		} else {
			window.setupMain(false);
			QVERIFY(window.mainWidget());
			QVERIFY(!started());
			window.setupSucceed();
			QVERIFY(Local::DB::isOpen());
			QVERIFY(!started());
		}
		const auto intro = window.introWidget();
		if (meanwhile == "signed out") {
			Local::DB::closeDB();
		} else if (meanwhile == "another") {
			Xmpp::setSelf("u78");
		}
		QTest::qWaitFor(started, 300);
		QCOMPARE(started(), starts);
		if (fromLoginScreens) {
			QCOMPARE(bool(window.introWidget()), !starts);
			if (!starts) {
				QCOMPARE(window.introWidget(), intro);
				QVERIFY(intro->isEnabled());
			}
			Xmpp::xmppManager()->logout(true);
		}
	}

	// A background update that failed for want of disk space is told in the strip, until the
	// download is tried again once there is room: whatever that try comes to, the strip no longer
	// says the update waits (it stayed after the try). A try that meets a full disk again tells it
	// again.
	void updateSpaceStripGoesOnceTriedAgain_data() {
		QTest::addColumn<QString>("outcome");
		QTest::newRow("tried again") << "checking";
		QTest::newRow("none newer") << "latest";
		QTest::newRow("downloaded") << "ready";
		QTest::newRow("failed otherwise") << "failed";
	}
	void updateSpaceStripGoesOnceTriedAgain() {
		QFETCH(QString, outcome);
		UpdateHost host;
		setBoxHost(&host);
		const auto restore = qScopeGuard([] { setBoxHost(nullptr); });
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		const auto notice = [&] {
			return (window.storageNotice() && !window.storageNotice()->isHidden()) ? window.storageNotice()->text() : QString();
		};
		host.noSpace = true;
		emit host.source.updateFailed();
		QTRY_COMPARE(notice(), lang(lng_update_no_space));

		host.noSpace = false;
		if (outcome == "checking") {
			emit host.source.updateChecking();
		} else if (outcome == "latest") {
			emit host.source.updateLatest();
		} else if (outcome == "ready") {
			emit host.source.updateReady();
		} else {
			emit host.source.updateFailed();
		}
		QTRY_COMPARE(notice(), QString());

		host.noSpace = true;
		emit host.source.updateFailed();
		QTRY_COMPARE(notice(), lang(lng_update_no_space));
	}

	// A database repaired at the open (here a damaged log) is told in the window, once, in the
	// strip that takes no key; a click puts it away.
	void repairedHistoryIsTold() {
		Xmpp::setSelf("repaired");
		const QByteArray key(32, 'r');
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), key));
		for (int i = 0; i < 50; ++i) {
			QVERIFY(Local::DB::putInfoValue(QString("user:u%1:firstSeqNo").arg(i), QString(200, 'x')));
		}
		Local::DB::closeDB();
		const QString folder = cWorkingDir() + "zdata/" + Local::DB::folderName(Xmpp::accountDatabaseName());
		const QFileInfoList logs = QDir(folder).entryInfoList({ "*.log" }, QDir::Files, QDir::Size);
		QVERIFY(!logs.isEmpty());
		QFile log(logs.first().filePath());
		QVERIFY(log.open(QIODevice::ReadWrite));
		log.seek(log.size() / 2);
		QVERIFY(log.write(QByteArray(8, '\xA5')) == 8);
		log.close();

		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), key));
		const auto notice = [&] {
			return (window.storageNotice() && !window.storageNotice()->isHidden()) ? window.storageNotice()->text() : QString();
		};
		QTRY_COMPARE(notice(), lang(lng_local_history_repaired));
		QVERIFY(!window.isBoxShown());
		Local::DB::closeDB();
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), key));
		QTest::qWait(50);
		QCOMPARE(window.findChildren<StorageNoticeWidget*>().size(), 1);
		QTest::mouseClick(window.storageNotice(), Qt::LeftButton);
		QTRY_COMPARE(notice(), QString());
		Local::DB::closeDB();
	}

	// The settings page opens only for a signed-in user, toggles, and closes at once when fast.
	void settingsPage() {
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.showSettings();
		QVERIFY(!window.settingsWidget());
		Xmpp::setSelf("u1");
		window.showSettings();
		QVERIFY(window.settingsWidget());
		QVERIFY(window.introWidget()->isHidden());
		window.showSettings();
		QVERIFY(!window.isSettingsShown());
		QVERIFY(!window.introWidget()->isHidden());
		window.showSettings();
		window.hideSettings(true);
		QVERIFY(!window.isSettingsShown());
	}

	// The photo viewer: a visible viewer shows the next photo itself, a box closes it, a hidden one
	// is replaced by a new viewer, which the file dialogs then take as their parent; a call without a
	// photo or a chat opens nothing.
	void photoViewer() {
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.prepareFirstShow();
		const auto first = App::photoRecord(QStringLiteral("p1"));
		const auto second = App::photoRecord(QStringLiteral("p2"));
		window.showPhoto(first, static_cast<HistoryItem*>(nullptr));
		window.showSingleMsgPhoto(nullptr);
		QVERIFY(!window.mediaViewer());

		window.showSingleMsgPhoto(first);
		const QPointer<MediaView> viewer = window.mediaViewer();
		QVERIFY(viewer && viewer->isVisible());
		window.showSingleMsgPhoto(second);
		QCOMPARE(window.mediaViewer(), viewer.data());
		QCOMPARE(viewer->photo(), second);

		window.showBox(new InformBox(QStringLiteral("box")), true);
		QVERIFY(viewer->isHidden());
		QCOMPARE(window.dialogParentWidget(), static_cast<QWidget*>(&window));
		window.hideBox(true);
		window.showSingleMsgPhoto(first);
		QVERIFY(window.mediaViewer() != viewer.data());
		QVERIFY(window.mediaViewer()->isVisible());
		QCOMPARE(window.dialogParentWidget(), static_cast<QWidget*>(window.mediaViewer()));
		QTRY_VERIFY(!viewer);
	}

	// The lock button's caption widens it by half the free cell and the text; the blink mixes the
	// hover colour in.
	void systemButtons() {
		TWindow window;
		followWindow(&window);
		SysBtn button(&window, st::sysUpd);
		QCOMPARE(button.width(), st::sysUpd.size.width());
		button.setText(QStringLiteral("Update"));
		const auto icon = st::sysUpd.img.width();
		QCOMPARE(button.width(), st::sysUpd.size.width() + (st::sysUpd.size.width() - icon) / 2
			+ st::titleTextButton.font->width(QStringLiteral("Update")));
		button.setText(QString());
		QCOMPARE(button.width(), st::sysUpd.size.width());
		button.setOverLevel(1.);
		QCOMPARE(button.drawColor(), st::sysUpd.overColor->color);
		button.setOverLevel(0.5);
		const auto half = button.drawColor();
		const auto idle = st::sysUpd.color->color, over = st::sysUpd.overColor->color;
		QVERIFY(qAbs(half.red() - (idle.red() + over.red()) / 2) <= 1);
		button.hide();
		QCOMPARE(button.hitTest(QPoint(1, 1)), 0);
	}

	// The title's blink (a ready update, a scale to restart for, a call under way) steps on a
	// timer of its own, 25 times a second: through a held call the animations' timer (7 ms)
	// stepped it and repainted the bar 140 times a second, a third of the call's processor.
	void blinkPace() {
		Xmpp::setSelf(QStringLiteral("u1"));
		const auto configured = cConfigScale();
		cSetConfigScale((cRealScale() ? cRealScale() : cScreenScale()) == dbisOne ? dbisOneAndHalf : dbisOne);
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupIntro(false);
		window.prepareFirstShow();
		window.show();
		const auto title = window.titleWidget();
		title->updateControlsVisibility();
		const auto button = title->updateButton();
		QVERIFY(!button->isHidden());
		QVERIFY(title->blinking());
		// Not stepped by the animations' timer, and the button still blinks.
		QVERIFY(!title->isRunning());
		QSet<QRgb> colours;
		for (auto i = 0; i != 20; ++i) {
			colours.insert(button->drawColor().rgb());
			QTest::qWait(20);
		}
		QVERIFY2(colours.size() >= 3, qPrintable(QString::number(colours.size())));
		QVERIFY(!title->isRunning());
		cSetConfigScale(configured);
		title->updateControlsVisibility();
		QVERIFY(!title->blinking());
	}

	// The account's databases held by another start of the program (LevelDB's lock): told as the
	// program already running, and closing the box ends this start with nobody signed out. Told
	// as a refused key, its OK signed the user out. Last: the program is quitting after it.
	void databasesOfAnotherStart() {
		const QString self = "u79";
		uint8_t privateKey[32];
		uint8_t publicKey[64];
		QVERIFY(sm2GenerateKeyPair(privateKey, publicKey));
		QVERIFY(SMKeysStore::instance().setIdentityKey(self, QByteArray(reinterpret_cast<const char*>(privateKey), 32),
			QByteArray(reinterpret_cast<const char*>(publicKey), 64)));
		Xmpp::setSelf(self);
		QVERIFY(Local::DB::initDB(Xmpp::accountDatabaseName(), SMKeysStore::instance().sharedSecret(self, self)));
		Local::DB::closeDB();
		// The other start's open: a process of its own holds the folder's lock, as LevelDB takes it.
		const auto lock = cWorkingDir() + "zdata/" + Local::DB::folderName(Xmpp::accountDatabaseName()) + "/LOCK";
		TestSupport::ServerProcess other;
		QVERIFY(other.start("/usr/bin/python3", { "-c", "import fcntl, sys, time\n"
			"f = open(sys.argv[1], 'a')\nfcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
			"print('locked', flush=True)\ntime.sleep(120)", lock }, 10000, 0, QRegularExpression("locked")));
		TWindow window;
		followWindow(&window);
		window.setupWindow();
		window.setupMain(false);
		window.setupSucceed();
		QTRY_COMPARE(boxText(window), lang(lng_local_data_in_use));
		QCOMPARE(Local::DB::lastOpenFailure(), Local::DB::OpenFailure::Locked);
		QVERIFY(!Local::DB::isOpen());
		QVERIFY(!Xmpp::quiting());
		static_cast<AbstractBox*>(window.boxLayer().layer()->currentBox())->onClose();
		QTRY_VERIFY(Xmpp::quiting());
		QCOMPARE(Xmpp::self(), self);
		QVERIFY(!window.introWidget());
	}
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
