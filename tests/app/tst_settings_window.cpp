// What the main window and its main widget do for the settings page, signed in for real to the test
// chat server: the title bar's command opens the page under the title bar and closes it again, the
// session buttons ask their question first, and a chat background chosen from the gallery is
// downloaded by the main widget while the page shows its thumbnail. The page on its own library,
// with a stand-in for its window, is tested in tests/settings.
#include "apptestsupport.h"
#include "guitestsupport.h"
#include "chatserver.h"

#include "model/appart.h"
#include "app/root/apphosts.h"
#include "localhttp.h"
#include "app/window/mainwidget.h"
#include "app/platform/pspecific_linux.h"
#include "settings/settingsinner.h"
#include "settings/settingswidget.h"
#include "app/window/appactions.h"
#include "app/window/window.h"

#include "boxes/backgroundbox.h"
#include "boxes/confirmbox.h"
#include "boxes/passcodebox.h"
#include "gui/inputs/maskedinput.h"
#include "app/window/title.h"
#include "app/shell/appshell.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"
#include "core/constants.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "lang/lang.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "xmpp/xmppaccounts.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using ChatTest::kWait;

namespace {

const auto kSelf = QStringLiteral("u1001");

QByteArray pictureBytes(QSize size, QColor color) {
	QImage image(size, QImage::Format_RGB32);
	image.fill(color);
	QByteArray result;
	QBuffer buffer(&result);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return result;
}

WallPaper wallpaper(int id, const QString &fullUrl, QColor thumbColor) {
	WallPaper result;
	result.id = id;
	result.fullUrl = fullUrl;
	result.thumbUrl = fullUrl;
	result.thumb = QImage(QSize(60, 90), QImage::Format_RGB32);
	result.thumb.fill(thumbColor);
	return result;
}

} // namespace

class SettingsWindowTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_server = _session.server();
	std::unique_ptr<TWindow> _window;

	SettingsWidget *page() const {
		return _window->settingsWidget();
	}
	SettingsInner *inner() const {
		return page() ? page()->inner() : nullptr;
	}
	LinkButton *link(const QString &name) const {
		return inner()->findChild<LinkButton*>(name);
	}

	// Opens the page and lets its slide end.
	bool openPage() {
		if (!page()) {
			_window->showSettings();
		}
		if (!page()) {
			return false;
		}
		page()->animStep_show(10000.);
		QCoreApplication::processEvents();
		return !page()->isSliding();
	}

	// The chat screen under the page, for what the page asks of it; the page opens anew over it.
	MainWidget *withMainWidget() {
		if (!_window->mainWidget()) {
			_window->setupMain(false);
		}
		return _window->mainWidget();
	}

	// The box clicked as a user does: the press and release on it.
	static void click(QWidget *widget) {
		QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, widget->height() / 2));
	}

	void closeBoxes() {
		_window->hideBox(true);
		for (auto i = 0; i != 3; ++i) {
			QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
			QCoreApplication::processEvents();
		}
	}

private slots:
	void initTestCase() {
		psInitResources();
		QVERIFY(GuiTest::startWidgetLayer());
		// The pages reach the window through the shell's host, as in the program.
		installAppHosts();
		App::initMedia();
		cSetLang(0);
		QVERIFY(_session.start());
		Local::readSettings();
		App::loadChatBackground(21, QImage(), true);
		QVERIFY(_session.discover());
		XmppStorage::AccountManager::instance()->touchManualLogin(kSelf);
		XmppStorage::AccountManager::instance()->setLoginType(kSelf, kSaslMechanismSignaturePwd);
		QVERIFY(_session.signIn(kSelf, QStringLiteral("alice-pass"), QStringLiteral("desktop.lnx.test")));
		_window = std::make_unique<TWindow>();
		followWindow(_window.get());
		_window->setupWindow();
		_window->resize(1000, 720);
		_window->show();
	}

	void cleanupTestCase() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), kWait);
		_window.reset();
		_session.end();
		App::releaseMedia(true);
		removeAppHosts();
		GuiTest::stopWidgetLayer();
	}

	void cleanup() {
		closeBoxes();
	}

	// The title bar's path to the page: it opens over the window under the title bar, and the
	// same command closes it.
	void titleBarCommandOpensAndCloses() {
		QVERIFY(openPage());
		QVERIFY(page()->isVisible());
		QCOMPARE(page()->geometry(), QRect(0, int(st::titleHeight), _window->width(), _window->height() - int(st::titleHeight)));
		_window->showSettings();
		QVERIFY(!_window->isSettingsShown());
	}

	// The account buttons ask first; cancelling leaves the session as it was.
	void accountButtonsConfirm_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("question");
		QTest::newRow("sync") << "lng_settings_sync_data" << QString(lang(lng_sure_sync_data));
		QTest::newRow("log out") << "lng_settings_logout" << QString(lang(lng_sure_logout));
		QTest::newRow("log out and quit") << "lng_settings_logout_and_quit" << QString(lang(lng_sure_logout_and_quit));
	}

	void accountButtonsConfirm() {
		QFETCH(QString, name);
		QFETCH(QString, question);
		QVERIFY(openPage());
		const auto button = inner()->findChild<FlatButton*>(name);
		QVERIFY(button && button->isVisible());
		click(button);
		QCoreApplication::processEvents();
		const auto layer = _window->boxLayer().layer();
		const auto confirm = layer ? qobject_cast<ConfirmBox*>(layer->currentBox()) : nullptr;
		QVERIFY(confirm);
		QCOMPARE(confirm->text().originalText(), question);
		closeBoxes();
		QVERIFY(!Xmpp::self().isEmpty());
		QVERIFY(_window->isSettingsShown());
	}

	// The title icon switches the security mode off and, for an account with a key bound, on
	// again: through the key's passcode (checked with the server's key data), or a confirmation
	// when the key has none. An account without a key (the token and password accounts of the test
	// server) is warned before switching off and told so when it asks to switch on: the mode stays off.
	void securityModeBackOn_data() {
		QTest::addColumn<QString>("binding");
		QTest::addColumn<QString>("passcode");
		QTest::newRow("no key") << "" << "";
		QTest::newRow("key, no passcode") << "pexi.usb_4711" << "";
		QTest::newRow("key and its passcode") << "pexi.sw_S4711" << "135790";
	}
	void securityModeBackOn() {
		QFETCH(QString, binding);
		QFETCH(QString, passcode);
		const auto main = withMainWidget();
		QVERIFY(main);
		const auto me = Xmpp::peerData()->user(kSelf);
		QVERIFY(me);
		const auto bindingWas = me->bindingId();
		const auto passcodeWas = me->passcode();
		const auto restore = qScopeGuard([&] {
			closeBoxes();
			me->setBindingId(bindingWas);
			me->setPasscode(passcodeWas);
			if (!cSecurityMode()) {
				App::setSecurityMode(true);
			}
		});
		// What the sign-in's profile sync gives such an account.
		me->setBindingId(binding);
		me->setPasscode(!passcode.isEmpty());
		if (!passcode.isEmpty()) {
			_server.control({ { "action", "account" }, { "user", kSelf }, { "passcode", passcode } });
		}
		QVERIFY(cSecurityMode());
		const auto current = [&] {
			const auto layer = _window->boxLayer().layer();
			return layer ? layer->currentBox() : nullptr;
		};
		const auto title = _window->titleWidget();
		QTRY_VERIFY_WITH_TIMEOUT(!main->isDialogsLoading(), kWait);
		title->onPexiClicked();
		const auto off = qobject_cast<ConfirmBox*>(current());
		QVERIFY(off);
		QCOMPARE(off->text().originalText().contains(lang(lng_pexi_close_no_binding)), binding.isEmpty());
		click(off->confirmButton());
		QTRY_VERIFY_WITH_TIMEOUT(!cSecurityMode(), kWait);
		closeBoxes();

		QTRY_VERIFY_WITH_TIMEOUT(!main->isDialogsLoading(), kWait);
		title->onPexiClicked();
		if (binding.isEmpty()) {
			const auto told = qobject_cast<InformBox*>(current());
			QVERIFY(told);
			QCOMPARE(told->text().originalText(), QString(lang(lng_pexi_not_binding)));
			click(told->confirmButton());
			QVERIFY(!cSecurityMode());
		} else if (!passcode.isEmpty()) {
			const auto box = qobject_cast<PasscodeBox*>(current());
			QVERIFY(box);
			// Typed once the box stands (its children hide while it fades in).
			QTRY_VERIFY(box->field()->isVisible());
			box->field()->setFocus();
			QTest::keyClicks(box->field(), passcode);
			click(box->saveButton());
			QTRY_VERIFY_WITH_TIMEOUT(cSecurityMode(), kWait);
			QTRY_VERIFY(qobject_cast<TipsMessageBox*>(current()));
		} else {
			const auto on = qobject_cast<ConfirmBox*>(current());
			QVERIFY(on);
			QCOMPARE(on->text().originalText(), QString(lang(lng_pexi_open_comfirm)));
			click(on->confirmButton());
			QTRY_VERIFY_WITH_TIMEOUT(cSecurityMode(), kWait);
		}
	}

	// A background chosen from the gallery downloads while the page shows its blurred thumbnail
	// with the loader; the chat background changes only when a picture arrived, and a failed or
	// broken download leaves the old one.
	void backgroundFromGallery_data() {
		QTest::addColumn<QString>("path");
		QTest::addColumn<bool>("applied");
		QTest::newRow("arrives") << "/full.png" << true;
		QTest::newRow("missing") << "/gone.png" << false;
		QTest::newRow("not a picture") << "/broken.png" << false;
	}
	void backgroundFromGallery() {
		QFETCH(QString, path);
		QFETCH(bool, applied);
		const auto main = withMainWidget();
		QVERIFY(main);
		QVERIFY(openPage());
		inner()->onBackReset();
		LocalHttp http;
		http.bodies.insert("/full.png", pictureBytes(QSize(300, 200), Qt::blue));
		http.bodies.insert("/broken.png", "no picture here");
		http.held << path;
		const auto paper = wallpaper(7, http.url(path), Qt::yellow);
		const auto before = inner()->backgroundPreview().toImage();
		main->applyWallpaper(paper);
		QVERIFY(main->chatBackgroundLoading());
		QCOMPARE(main->newBackgroundThumb(), paper.thumb);
		QTRY_COMPARE_WITH_TIMEOUT(http.waiting(path), 1, kWait);

		// While it loads: the yellow thumbnail with the dark loader in its middle; the chat
		// background is still the default.
		const auto square = inner()->backgroundRect();
		const auto shown = inner()->grab(square).toImage();
		QVERIFY(inner()->backgroundLoadingShown());
		inner()->grab(square.adjusted(-20, -40, 300, 40)).save(QDir::current().filePath("settings-background-loading.png"));
		QCOMPARE(cChatBackgroundId(), 21);
		const auto corner = QColor(shown.pixel(3, 3));
		QVERIFY2(corner.red() > 200 && corner.green() > 200 && corner.blue() < corner.red() - 100, qPrintable(corner.name()));
		const auto loaderEdge = QColor(shown.pixel(square.width() / 2, (square.height() - st::mediaviewLoader.height()) / 2 + 1));
		QVERIFY2(loaderEdge.red() < corner.red(), qPrintable(loaderEdge.name()));

		http.release(path);
		QTRY_VERIFY_WITH_TIMEOUT(!main->chatBackgroundLoading(), kWait);
		inner()->grab(square);
		QVERIFY(!inner()->backgroundLoadingShown());
		const auto preview = inner()->backgroundPreview().toImage();
		if (applied) {
			QCOMPARE(cChatBackgroundId(), 7);
			QCOMPARE(cChatBackground()->size(), QSize(300, 200));
			QCOMPARE(QColor(preview.pixel(preview.width() / 2, preview.height() / 2)), QColor(Qt::blue));
			QVERIFY(link("lng_settings_bg_clear")->isVisible());
		} else {
			QCOMPARE(cChatBackgroundId(), 21);
			QCOMPARE(preview, before);
		}
		QVERIFY(main->newBackgroundThumb().isNull());
	}

	// A second choice while the first still downloads: the first's late answer changes nothing;
	// the built-in background is taken at once and ends a download under way.
	void laterBackgroundChoiceWins() {
		const auto main = withMainWidget();
		QVERIFY(main);
		QVERIFY(openPage());
		inner()->onBackReset();
		LocalHttp http;
		http.bodies.insert("/first.png", pictureBytes(QSize(64, 64), Qt::red));
		http.bodies.insert("/second.png", pictureBytes(QSize(64, 64), Qt::green));
		http.held << "/first.png";
		main->applyWallpaper(wallpaper(8, http.url("/first.png"), Qt::red));
		QTRY_COMPARE_WITH_TIMEOUT(http.waiting("/first.png"), 1, kWait);
		main->applyWallpaper(wallpaper(9, http.url("/second.png"), Qt::green));
		QTRY_COMPARE_WITH_TIMEOUT(cChatBackgroundId(), 9, kWait);
		http.release("/first.png");
		QTest::qWait(300);
		QCOMPARE(cChatBackgroundId(), 9);
		QCOMPARE(QColor(cChatBackground()->toImage().pixel(5, 5)), QColor(Qt::green));

		http.held << "/first.png";
		main->applyWallpaper(wallpaper(8, http.url("/first.png"), Qt::red));
		QVERIFY(main->chatBackgroundLoading());
		main->applyWallpaper(wallpaper(kBuiltInWallPaperId, QString(), Qt::white));
		QVERIFY(!main->chatBackgroundLoading());
		QCOMPARE(cChatBackgroundId(), 21);
		http.release("/first.png");
		QTest::qWait(300);
		QCOMPARE(cChatBackgroundId(), 21);
	}
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
