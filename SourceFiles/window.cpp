#include "window.h"

#include "app.h"
#include "appsession.h"
#include "boxes/aboutbox.h"
#include "intro/intro.h"
#include "mainwidget.h"
#include "passcodewidget.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/settings.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "storage/localdb.h"
#include "style/style.h"
#include "webbroswer/channelwebbroswermanager.h"
#include "xmpp/smkeysstore.h"
#include "xmpp/xmppaccounts.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppserver.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QWindow>

TWindow::TWindow(QWidget *parent) : PsMainWindow(parent), _boxLayer(this) {
	setWindowTitle(lang(lng_app_title));
	setObjectName(QStringLiteral("PexiChat"));
	setMainBoxLayer(&_boxLayer);
	connect(&_boxLayer, &WindowBoxLayer::innerFocusWanted, this, &TWindow::setInnerFocus);
}

TWindow::~TWindow() {
	if (mainBoxLayer() == &_boxLayer) {
		setMainBoxLayer(nullptr);
	}
	qApp->removeEventFilter(this);
	if (trayMenu) {
		delete trayMenu;
		trayMenu = nullptr;
	}
}

void TWindow::setupWindow() {
	qApp->installEventFilter(this);
	_autoLockTimer.setInterval(1000);
	connect(&_autoLockTimer, &QTimer::timeout, this, &TWindow::checkAutoLock);
	_autoLockTimer.start();
	psConnectPositionSaving();
	setWindowIcon(windowIcon);
	QPalette palette(this->palette());
	palette.setColor(QPalette::Window, st::wndBG->color);
	setPalette(palette);
	if (!windowHandle()) {
		createWinId();
	}
	if (const auto handle = windowHandle()) {
		connect(handle, &QWindow::windowStateChanged, this, &TWindow::stateChanged);
		connect(handle, &QWindow::activeChanged, this, [this] { refreshActiveState(cOnlineFocusTimeout()); });
	}
	psRestoreGeometry();
}

void TWindow::firstShow() {
	trayMenu = new QMenu(this);
	trayMenu->setFont(QFont(QStringLiteral("Tahoma")));
	_showAction = trayMenu->addAction(lang(lng_open_from_tray));
	_hideAction = trayMenu->addAction(lang(lng_minimize_to_tray));
	_notifyAction = trayMenu->addAction(lang(cDesktopNotify()
		? lng_disable_notifications_from_tray
		: lng_enable_notifications_from_tray));
	_logoutAction = trayMenu->addAction(lang(lng_settings_logout));
	_quitAction = trayMenu->addAction(lang(lng_quit_from_tray));
	connect(_showAction, &QAction::triggered, this, &TWindow::showFromTray);
	connect(_hideAction, &QAction::triggered, this, &TWindow::minimizeToTray);
	connect(_notifyAction, &QAction::triggered, this, &TWindow::toggleDisplayNotifyFromTray);
	connect(_logoutAction, &QAction::triggered, this, &TWindow::onLogout);
	connect(_quitAction, &QAction::triggered, this, &TWindow::quitFromTray);

	psShowTray();
	psFirstShow();
	updateTrayMenu();
}

void TWindow::updateTrayMenu(bool force) {
	if (!trayMenu) {
		return;
	}
	const auto active = isVisible() && isActiveWindow();
	_showAction->setVisible(!active);
	_hideAction->setVisible(active);
	_notifyAction->setText(lang(cDesktopNotify()
		? lng_disable_notifications_from_tray
		: lng_enable_notifications_from_tray));
	if (systemTrayIcon && systemTrayIcon->contextMenu() != trayMenu) {
		systemTrayIcon->setContextMenu(trayMenu);
	}
	psTrayMenuUpdated();
}

void TWindow::toggleTray(QSystemTrayIcon::ActivationReason reason) {
	if (reason == QSystemTrayIcon::Context) {
		updateTrayMenu(true);
		QTimer::singleShot(1, this, SLOT(psShowTrayMenu()));
	} else if (isVisible() && isActiveWindow()) {
		minimizeToTray();
	} else {
		showFromTray();
	}
}

void TWindow::showFromTray() {
	QTimer::singleShot(1, this, [this] { updateTrayMenu(); });
	activate();
	updateCounter();
}

void TWindow::minimizeToTray() {
	if (psTrayPresent()) {
		hide();
		updateTrayMenu();
	}
}

void TWindow::toggleDisplayNotifyFromTray() {
	cSetDesktopNotify(!cDesktopNotify());
	Local::writeSettings();
	updateTrayMenu();
	psRefreshCounter();
}

void TWindow::updateCounter() {
	psRefreshCounter();
}

void TWindow::onLogout() {
	// The web-view program shows the signed-in user's pages: it ends with the sign-out.
	if (const auto web = ChannelWebBroswer::existing()) {
		web->closeWebBroswer();
	}
	setupIntro(true, false);
}

void TWindow::quitFromTray() {
	App::quitApplication();
}

void TWindow::activate() {
	const auto wasHidden = !isVisible();
	setWindowState(windowState() & ~Qt::WindowMinimized);
	setVisible(true);
	raise();
	activateWindow();
	psBringProcessToFront(0);
	refreshActiveState(cOnlineFocusTimeout());
	Q_UNUSED(wasHidden);
}

void TWindow::refreshActiveState(int32 timeoutMs) {
	_activeForStatus = isVisible() && isActiveWindow();
}

void TWindow::setupIntro(bool animated, bool skipFirstStep) {
	hideBox(true);
	clearPasscode();
	if (_main) {
		_main->deleteLater();
		_main = nullptr;
	}
	if (_intro) {
		_intro->deleteLater();
	}
	_intro = new IntroWidget(this, skipFirstStep);
	setCentralWidget(_intro);
	// Until the login screens search the server themselves, a failed discovery is told here.
	if (const auto session = AppSession::manager()) {
		connect(session, SIGNAL(serverDiscoverFailed()), this, SLOT(onDiscoveryFaild()), Qt::UniqueConnection);
	}
}

void TWindow::setupMainWidget(bool animated) {
	if (_main) {
		return;
	}
	hideBox(true);
	if (_intro) {
		_intro->deleteLater();
		_intro = nullptr;
	}
	_main = new MainWidget(this);
	setCentralWidget(_main);
	connectSessionSignals();
	const auto session = AppSession::manager();
	if (session && session->xmppConnectState() != 2) {
		setupXmpp();
	}
}

void TWindow::connectSessionSignals() {
	if (const auto session = AppSession::manager()) {
		connect(session, SIGNAL(serverDiscoverSucceed()), this, SLOT(setupXmpp()), Qt::UniqueConnection);
		connect(session, SIGNAL(serverDiscoverFailed()), this, SLOT(onDiscoveryFaild()), Qt::UniqueConnection);
		connect(session, SIGNAL(loginSucceed()), this, SLOT(setupSucceed()), Qt::UniqueConnection);
		if (!_failuresConnected) {
			_failuresConnected = true;
			connect(session, &Xmpp::XmppManager::loginFailed, this, [this](Xmpp::XmppAuthFailCode code, QString info) {
				onXmppSetupFailed(int(code), info);
			});
			connect(session, &Xmpp::XmppManager::xmppStreamError, this, [this](Xmpp::XmppStreamError code, QString info) {
				onXmppStreamError(int(code), info);
			});
		}
	}
}

void TWindow::showSignInFailure(const QString &text) {
	if (text.isEmpty()) {
		return;
	}
	if (!_intro) {
		setupIntro(false, false);
	}
	_intro->showFailure(text);
}

void TWindow::onDiscoveryFaild() {
	// Forgotten, so that the next start finds its server anew (the server-host file included).
	Local::setEnterpriseName(QString(), false);
	Local::setServerConfig(QString());
	XmppStorage::AccountManager::instance()->setLastUsername(QString());
	showSignInFailure(lang(lng_pexi_error_server_discovery));
}

void TWindow::onXmppSetupFailed(int failCode, const QString &info) {
	PEXI_LOG_ERROR(QStringLiteral("TWindow::onXmppSetupFailed code:%1").arg(failCode));
	switch (failCode) {
	case Xmpp::AuthFailConnectionLost: {
		// A stream that will not come back by itself ends the sign-in; one that reconnects does not.
		// The failure shown first (the refusal before the lost stream) stays.
		const auto session = AppSession::manager();
		const auto offline = !session || session->pexiConnectState() == Xmpp::PexiStateOffline;
		if (offline && (!_intro || _intro->failure().isEmpty())) {
			showSignInFailure(info.isEmpty() ? lang(lng_bad_network) : info);
		}
	} break;
	case Xmpp::AuthFailBadCredentials: {
		Xmpp::invalidLoginToken();
		const auto accounts = XmppStorage::AccountManager::instance();
		accounts->setPassword(accounts->lastUsername(), QString());
		showSignInFailure(!cAccessToken().isEmpty()
			? lang(lng_bad_access_token)
			: (info.isEmpty() ? lang(lng_bad_password) : info));
	} break;
	case Xmpp::AuthFailTooManySessions:
		showSignInFailure(info.isEmpty() ? lang(lng_max_login_sessions) : info);
		break;
	case Xmpp::AuthFailServerError:
		showSignInFailure(info);
		// The server lets this version in no longer: the upgrade is offered until it is installed.
		showBox(new ForceUpgradeBox(QString()));
		break;
	case Xmpp::AuthFailTokenPlatformRequest:
		showSignInFailure(lang(lng_bad_access_token));
		break;
	case Xmpp::AuthFailTokenPlatformUnsupported:
		showSignInFailure(lang(lng_bad_server_platform));
		break;
	default:
		break;
	}
}

void TWindow::onXmppStreamError(int errorCode, const QString &errorInfo) {
	PEXI_LOG_ERROR(QStringLiteral("TWindow::onXmppStreamError code:%1, info:%2").arg(errorCode).arg(errorInfo));
	if (errorCode == Xmpp::StreamErrorConflict) {
		showSignInFailure(errorInfo);
	} else if (errorCode == 2) {
		showSignInFailure(lang(lng_user_locked_and_exit));
	}
}

void TWindow::setupXmpp() {
	const auto session = AppSession::manager();
	if (!session) {
		return;
	}
	const auto server = Xmpp::server();
	if (!server || server->xmppHost.isEmpty()) {
		qDebug() << "waiting for server fetch.";
		return;
	}
	if (session->xmppConnectState() != 0) {
		PEXI_LOG_WARN(QStringLiteral("xmpp connect is in progress."));
		return;
	}
	const auto resource = App::resource();
	if (!cAccessToken().isEmpty()) {
		qDebug() << QStringLiteral("ready to login type: token, %1").arg(cAccessToken().size());
		session->tokenLogin(Xmpp::XmppAuthToken, cAccessToken(), resource);
		return;
	}
	const auto accounts = XmppStorage::AccountManager::instance();
	const auto user = accounts->lastUsername();
	const auto kind = accounts->loginType(user);
	auto password = accounts->password(user);
	qDebug() << QStringLiteral("ready to login type:%1, username :%2, has password:%3")
		.arg(kind, user).arg(password.isEmpty() ? 0 : 1);
	if (kind == kSaslMechanismDesktop) {
		session->login(user, password.isEmpty() ? QStringLiteral("0") : password, resource, QStringLiteral("0"), true);
	} else if (kind == kSaslMechanismSignaturePwd) {
		if (!password.isEmpty()) {
			session->passwordLogin(user, password, resource, true);
		} else {
			setupIntro(true, true);
		}
	}
}

void TWindow::setupSucceed() {
	const auto self = Xmpp::self();
	if (self.isEmpty()) {
		return;
	}
	const auto name = self + QLatin1Char('@') + Xmpp::server()->xmppDomain;
	if (!Local::DB::initDB(name, SMKeysStore::instance().sharedSecret(self, self))) {
		PEXI_LOG_ERROR(QStringLiteral("App Error: could not open the local databases of the account"));
	}
	if (!_main) {
		setupMainWidget(false);
	}
	_main->start();
}

void TWindow::showBox(LayeredWidget *box, bool forceFast, bool modal, bool noShadow) {
	_boxLayer.showBox(box, forceFast, modal, noShadow);
}

void TWindow::replaceBox(LayeredWidget *box, bool forceFast, bool modal, bool noShadow) {
	_boxLayer.replaceBox(box, forceFast, modal, noShadow);
}

void TWindow::hideBox(bool fast) {
	_boxLayer.hideBox(fast);
}

void TWindow::takeOutBox(LayeredWidget *box) {
	_boxLayer.takeOutBox(box);
}

void TWindow::showSendPaths() {
	if (_passcode) {
		return;
	}
	hideBox();
}

void TWindow::setInnerFocus() {
	if (_boxLayer.setInnerFocus()) {
		return;
	} else if (_passcode) {
		_passcode->setInnerFocus();
	} else if (centralWidget()) {
		centralWidget()->setFocus();
	}
}

void TWindow::checkAutoLock() {
	if (!cHasPasscode() || _passcode || !cAutoLock()) {
		return;
	}
	if (psIdleTime() >= uint64(cAutoLock()) * 1000) {
		showPasscode();
	}
}

void TWindow::showPasscode(bool animated) {
	const auto picture = (animated && centralWidget()) ? centralWidget()->grab() : QPixmap();
	if (_passcode) {
		_passcode->stopAnimation();
		_passcode->deleteLater();
	}
	hideBox(true);
	_passcode = new PasscodeWidget(this);
	_passcode->move(0, st::titleHeight);
	if (const auto content = centralWidget()) {
		content->hide();
	}
	if (animated) {
		_passcode->showAnimated(picture);
	} else {
		setInnerFocus();
	}
}

void TWindow::clearPasscode() {
	if (!_passcode) {
		return;
	}
	_passcode->stopAnimation();
	_passcode->hide();
	_passcode->deleteLater();
	_passcode = nullptr;
	if (const auto content = centralWidget()) {
		content->show();
	}
	setInnerFocus();
}

void TWindow::stateChanged(Qt::WindowState state) {
	psNoteUserAction();
	psSavePosition(state);
	updateTrayMenu();
}

bool TWindow::eventFilter(QObject *object, QEvent *event) {
	switch (event->type()) {
	case QEvent::MouseButtonPress:
	case QEvent::KeyPress:
	case QEvent::TouchBegin:
	case QEvent::ApplicationActivate:
		psNoteUserAction();
		break;
	case QEvent::WindowStateChange:
		if (object == this) {
			psNoteUserAction();
		}
		break;
	default:
		break;
	}
	return PsMainWindow::eventFilter(object, event);
}

void TWindow::moveEvent(QMoveEvent *e) {
	PsMainWindow::moveEvent(e);
	psPositionChanged();
}

void TWindow::resizeEvent(QResizeEvent *e) {
	PsMainWindow::resizeEvent(e);
	psPositionChanged();
	emit resized(size());
}

void TWindow::closeEvent(QCloseEvent *e) {
	if (!App::isQuitting()) {
		App::quitApplication();
	}
	e->accept();
}

QImage TWindow::iconWithCounter(int size, int count, style::color bg, bool smallIcon) {
	const auto badge = [&](int side) {
		QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
		result.fill(Qt::transparent);
		QPainter p(&result);
		p.setRenderHint(QPainter::Antialiasing);
		p.setPen(Qt::NoPen);
		p.setBrush(bg->brush);
		p.drawEllipse(QRectF(0, 0, side, side));
		const auto text = (count > 999)
			? (QStringLiteral("..") + QString::number(count % 100).rightJustified(2, '0'))
			: QString::number(count);
		QFont font(QStringLiteral("Open Sans"));
		font.setPixelSize(qMax(side * (text.size() > 2 ? 4 : 6) / 10, 6));
		font.setBold(true);
		p.setFont(font);
		p.setPen(Qt::white);
		p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, text);
		return result;
	};
	if (size < 0) {
		const auto side = -size;
		return badge((side == 16 || side == 20 || side == 24 || side == 32) ? side : 32);
	}
	const auto side = (size == 16 || size == 32 || size == 64) ? size : 64;
	auto result = iconImage.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
		.convertToFormat(QImage::Format_ARGB32_Premultiplied);
	if (count) {
		const auto mark = badge(side / 2);
		QPainter p(&result);
		p.drawImage(side - mark.width(), side - mark.height(), mark);
	}
	return result;
}
