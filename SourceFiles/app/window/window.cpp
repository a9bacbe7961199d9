/*
 * Runs the program's main window: it swaps the login, main, settings and lock screens under the
 * title bar, and lays boxes and the bottom strips over them. A sign-in travels through setupXmpp,
 * setupSucceed and startMainScreen: the session logs in, the databases open on a thread, and then
 * the main screen starts in a turn of its own. Failures on that path end in a box whose closing
 * signs the user out, or in a strip that stays while the work is retried. Screens are hidden and
 * deleted later while their pointers are cleared at once, so a null pointer means the screen is
 * gone for the rest of the code. The activity state, the auto-lock, the tray and the counter icons
 * are driven from here as well.
 */
#include "app/window/window.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "app/window/appactions.h"
#include "app/shell/appsession.h"
#include "boxes/aboutbox.h"
#include "model/conversations.h"
#include "model/history.h"
#include "intro/intro.h"
#include "intro/reloginboxes.h"
#include "app/window/mainwidget.h"
#include "overview/mediaview.h"
#include "app/platform/notifications.h"
#include "app/window/passcodewidget.h"
#include "peximanager/departmentmanager.h"
#include "app/platform/pspecific_linux_icons.h"
#include "settings/settingswidget.h"
#include "model/structs.h"
#include "app/window/title.h"

#include "boxes/aboutbox.h"
#include "boxes/addcontactbox.h"
#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/publicpeerbox.h"
#include "core/constants.h"
#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/firstframe.h"
#include "lang/lang.h"
#include "storage/clearmanager.h"
#include "storage/localdb.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "style/style_start.h"
#include "webbroswer/channelwebbroswermanager.h"
#include "records/smkeysstore.h"
#include "xmpp/xmppaccounts.h"
#include "xmpp/xmppconfigsync.h"
#include "records/xmpphost.h"
#include "xmpp/xmppmanager.h"
#include "records/xmpppeers.h"
#include "records/xmppserver.h"
#include "records/xmppuser.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QWindow>

namespace {

// How long the mark set by setInactiveClick(true) lasts before onInactiveTimer takes it back.
constexpr int kInactiveClickMs = 200;
// A check of the auto-lock that comes more than this after its due moment locks at once, even when
// the idle time reads short.
constexpr uint64 kAutoLockLateMs = 3000;
// During this first stretch updateStatus shows no connecting strip, unless the main screen or the
// strip itself is already there: a quick start then passes without a flash of it.
constexpr int kConnectingAfterStartMs = 5000;
constexpr int kDepartmentTipLength = 15;

QImage scaledIcon(const QImage &image, int width) {
	return image.scaledToWidth(width, Qt::SmoothTransformation);
}

void logWindow(const QString &text, const QString &tag = QString()) {
	PEXI_LOG(LogLevelInfo, 0, tag, text);
}

// One line of the department or group under the nickname, cut after 15 characters.
QString tipLine(const QString &text) {
	// A text of exactly 15 characters stays whole; one of 16 becomes its first 15 and three dots.
	// The line break comes first because the result is appended to the tool tip.
	return (text.size() > kDepartmentTipLength)
		? QStringLiteral("\n%1...").arg(text.left(kDepartmentTipLength))
		: QStringLiteral("\n%1").arg(text);
}

} // namespace

ConnectingWidget::ConnectingWidget(QWidget *parent, const QString &text)
: QWidget(parent)
, _shadow(st::boxShadow)
, _icon(App::networkUnavailableIcon()) {
	// A null icon counts with a ratio of 1, so its height is simply 0 and the division stays
	// defined.
	const auto ratio = _icon.isNull() ? 1. : _icon.devicePixelRatio();
	const auto iconHeight = int(_icon.height() / ratio);
	// The height is in logical units, for centring in the bar, while the width stays in the
	// pixmap's own pixels. paintEvent divides that width again before it places the text.
	_iconRect = QRect(st::connectingPadding.left(),
		_shadow.size() + (st::connectingHeight - iconHeight) / 2,
		_icon.width(),
		iconHeight);
	setText(text);
}

void ConnectingWidget::setText(const QString &text) {
	_text = text;
	_textWidth = st::linkFont->width(_text) + st::linkFont->spaceWidth;
	// Only the height is set here; the width belongs to TWindow::layoutOverlays. The height does
	// not depend on the text, so a new text in a strip already shown needs no new layout.
	resize(width(), st::connectingHeight + _shadow.size());
	update();
}

void ConnectingWidget::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	const auto s = _shadow.size();
	// The top rows of the widget hold nothing but the shadow, and the bar's body starts below
	// them. This is why the shadow's size is added to the height and to the vertical positions.
	const QRect r(0, s, width(), height() - s);
	_shadow.paint(p, r, 0, BoxShadow::ShadowTop);
	p.fillRect(r, st::connectingBG->brush);
	p.drawPixmap(_iconRect.topLeft(), _icon);
	p.setFont(st::linkFont->qfont);
	p.setPen(st::connectingColor->pen);
	const auto f = cRetina() ? 2 : 1;
	// drawText with a point takes the baseline, so the font's ascent is added to the top of the
	// centred line.
	p.drawText(_iconRect.x() + _iconRect.width() / f + st::connectingPadding.left(),
		s + (st::connectingHeight - st::linkFont->height) / 2 + st::linkFont->ascent, _text);
}

StorageNoticeWidget::StorageNoticeWidget(QWidget *parent, const QString &text, bool closedByClick)
: QWidget(parent)
, _shadow(st::boxShadow) {
	setFocusPolicy(Qt::NoFocus);
	setText(text, closedByClick);
}

// Changes the text and the way it closes, but not the size: a longer text may need more lines, so
// the caller has to run layoutOverlays afterwards, as showStorageNotice does.
void StorageNoticeWidget::setText(const QString &text, bool closedByClick) {
	_text = text;
	_closedByClick = closedByClick;
	setCursor(closedByClick ? Qt::PointingHandCursor : Qt::ArrowCursor);
	update();
}

// The left padding serves on all four sides. The lower bound of 1 keeps the rectangle valid before
// the first layout, when the widget may be smaller than its paddings.
QRect StorageNoticeWidget::textRect() const {
	const auto &padding = st::connectingPadding;
	return QRect(padding.left(), _shadow.size() + padding.left(), qMax(1, width() - 2 * padding.left()),
		qMax(1, height() - _shadow.size() - 2 * padding.left()));
}

// Wraps the text at the width textRect will give it, with a height bound too large to matter, and
// adds the paddings and the shadow. With a padding of 10, a shadow of 5 and a connectingHeight of
// 40, for example, a text 18 high gives 45 (the minimum holds) and one 54 high gives 79. The width
// and the wrap flag must stay the same as in painting, or the last line is cut.
int StorageNoticeWidget::heightFor(int width) const {
	const auto &padding = st::connectingPadding;
	const QFontMetrics metrics(st::linkFont->qfont);
	const auto textHeight = metrics.boundingRect(QRect(0, 0, qMax(1, width - 2 * padding.left()), 1 << 20),
		Qt::TextWordWrap, _text).height();
	return _shadow.size() + qMax(int(st::connectingHeight), textHeight + 2 * padding.left());
}

void StorageNoticeWidget::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
	QPainter p(this);
	const auto s = _shadow.size();
	const QRect r(0, s, width(), height() - s);
	_shadow.paint(p, r, 0, BoxShadow::ShadowTop);
	p.fillRect(r, st::connectingBG->brush);
	p.setFont(st::linkFont->qfont);
	p.setPen(st::connectingColor->pen);
	p.drawText(textRect(), Qt::TextWordWrap | Qt::AlignVCenter | Qt::AlignLeft, _text);
}

void StorageNoticeWidget::mousePressEvent(QMouseEvent *e) {
	// The strip only asks to be closed. The window deletes it with deleteLater, because this
	// handler is still running in the widget at that moment.
	if (_closedByClick && e->button() == Qt::LeftButton) {
		emit closeWanted();
	}
}

TWindow::TWindow(QWidget *parent) : PsMainWindow(parent), _boxLayer(this) {
	// Registered first, so that code run by the rest of the constructor and asking for the main
	// window or its box layer finds this one. The destructor withdraws both, each only if it is
	// still this window's.
	App::setMainWindow(this);
	setMainBoxLayer(&_boxLayer);
	connect(&_boxLayer, &WindowBoxLayer::innerFocusWanted, this, &TWindow::setInnerFocus);
	connect(&_boxLayer, &WindowBoxLayer::layerHidden, this, &TWindow::layerHidden);
	if (objectName().isEmpty()) {
		setObjectName(QStringLiteral("MainWindow"));
	}
	setWindowTitle(lang(lng_app_title));
	resize(st::wndDefWidth, st::wndDefHeight);
	setLocale(QLocale(QLocale::Chinese, QLocale::China));
	_centralArea = new QWidget(this);
	_centralArea->setObjectName(QStringLiteral("centralwidget"));
	_centralArea->setAutoFillBackground(true);
	setCentralWidget(_centralArea);
	// Qt connects slots by the object names of the children, so it has to come after the names are
	// set.
	QMetaObject::connectSlotsByName(this);

	_inactiveClickTimer.setSingleShot(true);
	connect(&_inactiveClickTimer, &QTimer::timeout, this, &TWindow::onInactiveTimer);
	connect(&_notifyTimer, SIGNAL(timeout()), this, SLOT(notifyFire()));
	_activeTimer.setSingleShot(true);
	connect(&_activeTimer, &QTimer::timeout, this, [this] { updateIsActive(); });
	connect(&_autoLockTimer, SIGNAL(timeout()), this, SLOT(checkAutoLock()));
	connect(this, &TWindow::imageLoaded, this, &TWindow::notifyUpdateAllPhotos);

	_notifications = new DesktopNotifications(this);
	connect(_notifications, &DesktopNotifications::activated, this, [this] { showFromTray(); });

	// Qt is told not to erase the window before painting, and paintEvent paints nothing: the
	// background comes from the central widget, which fills itself with the palette colour set in
	// setupWindow.
	setAttribute(Qt::WA_NoSystemBackground);
	setAttribute(Qt::WA_OpaquePaintEvent);

	_mainStartTimer.setSingleShot(true);
	_mainStartTimer.setInterval(0);
	connect(&_mainStartTimer, &QTimer::timeout, this, &TWindow::startMainScreen);
	// The databases' open tried again while it waits for room on the disk, as held writes are.
	_databasesWaitForRoom.setSingleShot(true);
	_databasesWaitForRoom.setInterval(5000);
	connect(&_databasesWaitForRoom, &QTimer::timeout, this, [this] {
		// The wait may have outlived its reason: the databases may be open by now, or the user may
		// have signed out or changed. Only the sign-in that began the wait is tried again.
		if (!Local::DB::isOpen() && !_mainStartSelf.isEmpty() && Xmpp::self() == _mainStartSelf) {
			setupSucceed();
		}
	});

	// Held changes are written as soon as the databases take them again, also when nothing new is
	// written meanwhile.
	_storageRetryTimer.setInterval(5000);
	// This timer repeats until a retry succeeds or onStorageProblem hears that writes resumed. It
	// is started there, by a failed write.
	connect(&_storageRetryTimer, &QTimer::timeout, this, [this] {
		if (Local::DB::retryWrites()) {
			_storageRetryTimer.stop();
		}
	});
	// Heard on the thread that met the problem: told on this one.
	const QPointer<TWindow> window(this);
	// The call is posted to the application object and not to the window, which may be gone by
	// then. The pointer is tested on the window's own thread, where the window is also deleted, so
	// it cannot vanish between the test and the call.
	Local::DB::setProblemListener([window](Local::DB::Problem problem) {
		QMetaObject::invokeMethod(qApp, [window, problem] {
			if (window) {
				window->onStorageProblem(problem);
			}
		}, Qt::QueuedConnection);
	});
}

TWindow::~TWindow() {
	logWindow(QStringLiteral("~TWindow"));
	reportActive(false);
	// Taken away before the members go, so that no new storage problem is posted for a window
	// being destroyed. One already posted finds the pointer null.
	Local::DB::setProblemListener({});
	clearNotifications();
	if (mainBoxLayer() == &_boxLayer) {
		setMainBoxLayer(nullptr);
	}
	if (App::mainWindow() == this) {
		App::setMainWindow(nullptr);
	}
	qApp->removeEventFilter(this);
	// The clearing manager and the viewer are made without a parent, so nothing else deletes them
	// with the window. The tray icon goes before the menu, which it may hold as its context menu.
	delete _clearingManager;
	_clearingManager = nullptr;
	delete _connectingIndicator;
	_connectingIndicator = nullptr;
	delete _storageNotice;
	_storageNotice = nullptr;
	delete _mediaViewer;
	_mediaViewer = nullptr;
	delete systemTrayIcon;
	systemTrayIcon = nullptr;
	delete trayMenu;
	trayMenu = nullptr;
	delete _introScreen.data();
	// Screens waiting for their deferred deletion go now too, while they can still tell the window.
	qDeleteAll(findChildren<MainWidget*>(QString(), Qt::FindDirectChildrenOnly));
	_mainScreen = nullptr;
	qDeleteAll(findChildren<SettingsWidget*>(QString(), Qt::FindDirectChildrenOnly));
	_settingsPage = nullptr;
}

// Only a failure for want of disk space gets a strip; after another failure the old message no
// longer holds and is taken back. While a failure of local writes is being told the strip belongs
// to that message, and the update adds nothing.
void TWindow::onUpdateFailed() {
	if (!boxHost().updateWaitsForSpace()) {
		onUpdateTriedAgain();
		return;
	}
	if (!_storageFailureShown) {
		PEXI_LOG_INFO(QStringLiteral("App Info: update waits for disk space, told the user"));
		_updateSpaceShown = true;
		showStorageNotice(lang(lng_update_no_space), true);
	}
}

void TWindow::onUpdateTriedAgain() {
	// The strip is hidden only if it still tells of the update. If a storage failure has taken it
	// over since, only the mark is dropped.
	if (_updateSpaceShown && !_storageFailureShown) {
		hideStorageNotice();
	}
	_updateSpaceShown = false;
}

void TWindow::setupWindow() {
	psConnectPositionSaving();
	// An update that failed in the background for want of disk space is told where a full disk is,
	// until the download is tried again: the try that space let go says no more that it waits.
	if (const auto source = boxHost().updateSource()) {
		connect(source, SIGNAL(updateFailed()), this, SLOT(onUpdateFailed()));
		connect(source, SIGNAL(updateChecking()), this, SLOT(onUpdateTriedAgain()));
		connect(source, SIGNAL(updateLatest()), this, SLOT(onUpdateTriedAgain()));
		connect(source, SIGNAL(updateReady()), this, SLOT(onUpdateTriedAgain()));
	}
	// On the application the filter sees events of all objects on this thread, which the idle time
	// needs: a key pressed in a child or in a box counts as the user's action too.
	qApp->installEventFilter(this);
	// The QWindow exists only once the native window is made. Without this step there would be
	// nothing to connect the two signals below to.
	if (!windowHandle()) {
		createWinId();
	}
	if (const auto handle = windowHandle()) {
		connect(handle, &QWindow::windowStateChanged, this, &TWindow::stateChanged);
		// Queued, so that the check reads the activation after Qt has finished changing it.
		connect(handle, &QWindow::activeChanged, this, &TWindow::checkHistoryActivation, Qt::QueuedConnection);
	}
	QPalette palette(this->palette());
	palette.setColor(QPalette::Window, st::wndBG->color);
	setPalette(palette);
	// The title bar measures the first text: the fonts still being added are needed now. No font
	// is added after: until the first window is shown, its texts' sizes share their fallback
	// families' matches.
	style::waitForFonts();
	style::keepFamilyMatches();
	_titleBar = new TitleWidget(this);
	// Comes after the title bar is made, because layoutOverlays does nothing without one: a resize
	// caused by the restored geometry would otherwise lay out nothing.
	psRestoreGeometry();
}

void TWindow::prepareFirstShow() {
	showFirst();
	setupIcon();
	setupTray();
}

void TWindow::setupIcon() {
	setWindowIcon(windowIcon);
	// The program's other windows (the workspace, the top articles) show the same icon.
	QApplication::setWindowIcon(windowIcon);
}

void TWindow::showFirst() {
	// Framed with its colour and title bar from the map on, not an empty area until its first paint.
	// A maximized window is resized after the map: a picture of the restored size would not fit.
	if (!cWindowPos().maximized) {
		FirstFrame::paintBeforeMap(this, st::wndBG->color, { _titleBar });
	} else {
		FirstFrame::releaseConnection();
	}
	psFirstShow();
}

void TWindow::setupTray() {
	// A second call keeps the menu and its actions as they are; otherwise each action would get a
	// second owner and the old menu would stay behind as a child.
	if (trayMenu) {
		return;
	}
	trayMenu = new QMenu(this);
	trayMenu->setFont(QFont(QStringLiteral("Tahoma")));
	_openAction = trayMenu->addAction(lang(lng_open_from_tray));
	_minimizeAction = trayMenu->addAction(lang(lng_minimize_to_tray));
	_notifyAction = trayMenu->addAction(lang(cDesktopNotify()
		? lng_disable_notifications_from_tray
		: lng_enable_notifications_from_tray));
	_logoutAction = trayMenu->addAction(lang(lng_settings_logout));
	_quitAction = trayMenu->addAction(lang(lng_quit_from_tray));
	connect(_openAction, &QAction::triggered, this, [this] { showFromTray(); });
	connect(_minimizeAction, &QAction::triggered, this, &TWindow::minimizeToTray);
	connect(_notifyAction, &QAction::triggered, this, &TWindow::toggleDisplayNotifyFromTray);
	connect(_logoutAction, &QAction::triggered, this, &TWindow::logoutFromTray);
	connect(_quitAction, &QAction::triggered, this, &TWindow::quitFromTray);

	psShowTray();
	updateTrayMenu(false);
}

// Screens.

void TWindow::removeScreens() {
	// Each screen is hidden, handed to deleteLater and forgotten at once. It stays alive until the
	// event loop runs again, since the call may come from one of its own handlers, but nothing
	// reaches it through the window any more. Animations are stopped first, so that they do not go
	// on in a hidden widget.
	hideBox(true);
	if (_passcodeScreen) {
		_passcodeScreen->stopAnimation();
		_passcodeScreen->hide();
		_passcodeScreen->deleteLater();
		_passcodeScreen = nullptr;
	}
	if (_settingsPage) {
		_settingsPage->stopShow();
		_settingsPage->hide();
		_settingsPage->deleteLater();
		_settingsPage = nullptr;
	}
	if (_mainScreen) {
		_mainScreen->finishSlideIn();
		_mainScreen->hide();
		_mainScreen->deleteLater();
		_mainScreen = nullptr;
	}
	if (_introScreen) {
		_introScreen->hide();
		_introScreen->deleteLater();
		_introScreen = nullptr;
	}
	if (_titleBar) {
		_titleBar->updateControlsVisibility();
	}
}

QPixmap TWindow::grabScreen() {
	// The order decides whose picture a slide starts from. The settings page comes first because
	// the main or login screen behind it is hidden but still exists; the lock screen is taken only
	// when there is no other. Without a screen the picture is null.
	QWidget *screen = _settingsPage;
	if (!screen) screen = _introScreen;
	if (!screen) screen = _mainScreen;
	if (!screen) screen = _passcodeScreen;
	return screen ? screen->grab() : QPixmap();
}

void TWindow::raiseOverlays() {
	// Each raise puts its widget over the ones before, so from bottom to top the order is title
	// bar, box, connecting strip, storage strip. A newly made screen is the topmost child, so this
	// has to follow each screen change, or the screen covers them.
	if (_titleBar) {
		_titleBar->raise();
	}
	if (const auto layer = _boxLayer.layer()) {
		layer->raise();
	}
	if (_connectingIndicator) {
		_connectingIndicator->raise();
	}
	if (_storageNotice) {
		_storageNotice->raise();
	}
	updateChatListCover();
}

void TWindow::forgetMain(MainWidget *widget) {
	// A screen replaced earlier dies later, through deleteLater. The comparison keeps its farewell
	// from clearing the pointer to the screen that took its place.
	if (_mainScreen == widget) {
		_mainScreen = nullptr;
	}
}

void TWindow::forgetSettings(SettingsWidget *widget) {
	// As with the main screen, a late old page must not clear a newer one. With the page gone the
	// open chat may be in view again, so its messages may count as read.
	if (_settingsPage == widget) {
		_settingsPage = nullptr;
		checkHistoryActivation();
	}
}

void TWindow::setupIntro(bool animated, bool skipIntroStep) {
	// The next session has to fetch its contacts and dialogs anew, so what the last one received
	// no longer counts.
	cSetContactsReceived(false);
	cSetDialogsReceived(false);
	if (_introScreen && !_introScreen->isHidden() && !_mainScreen) {
		// Signed out while a sign-in from them waited for its databases.
		_introScreen->setEnabled(true);
		return;
	}
	const auto picture = animated ? grabScreen() : QPixmap();
	Q_UNUSED(picture);
	removeScreens();
	_introScreen = new IntroWidget(this, skipIntroStep);
	_introScreen->setGeometry(0, st::titleHeight, width(), height() - st::titleHeight);
	_introScreen->show();
	// Until the login screens search the server themselves, a failed discovery is told here.
	if (const auto session = AppSession::manager()) {
		// The session manager can outlive several login screens; the unique connection keeps
		// repeated sign-outs from telling one failure several times. connectSessionSignals
		// replaces this connection by its own.
		connect(session, &Xmpp::XmppManager::serverDiscoverFailed, this, &TWindow::onDiscoveryFaild,
			Qt::UniqueConnection);
	}
	raiseOverlays();
	updateTitleStatus();
}

void TWindow::setupMain(bool animated) {
	buildMainScreen(animated);
	connectSessionSignals();
	// In state 2 the main screen can start at once. Otherwise setupXmpp signs in, and the start
	// comes later by way of loginSucceed, setupSucceed and startMainScreen.
	if (AppSession::connectionState() == 2) {
		_mainScreen->start();
	} else {
		setupXmpp();
	}
	mainScreenShown();
}

void TWindow::setupSignedInFromIntro() {
	// The login screens stay, taking no input, until the databases are open; then the main screen
	// slides in over them a turn later, as after an automatic sign-in. The session is followed
	// from now on: a stream ended meanwhile is told as on the main screen.
	if (_introScreen) {
		_introScreen->setEnabled(false);
	}
	connectSessionSignals();
	setupSucceed();
}

void TWindow::buildMainScreen(bool animated) {
	// The picture is taken before removeScreens, which hides and forgets the screens it could be
	// taken from.
	const auto picture = animated ? grabScreen() : QPixmap();
	removeScreens();
	_mainScreen = new MainWidget(this);
	emit mainWidgetBuilt(_mainScreen);
	_mainScreen->connectTransferSignals();
	_mainScreen->move(0, st::titleHeight);
	if (animated) {
		_mainScreen->startSlideIn(picture, false);
	} else {
		_mainScreen->show();
		_mainScreen->activate();
	}
}

void TWindow::mainScreenShown() {
	if (_titleBar) {
		// A resize event with equal old and new sizes makes the title bar lay out its buttons for
		// the new screen though its size did not change. sendEvent handles it before returning, so
		// the event can live on the stack.
		QResizeEvent event(_titleBar->size(), _titleBar->size());
		QCoreApplication::sendEvent(_titleBar, &event);
	}
	raiseOverlays();
	updateTitleStatus();
}

void TWindow::setupPasscode(bool animated) {
	// Taken before the box, the viewer and the screens are hidden, since the lock slides in over
	// what was on view until now.
	const auto picture = grabScreen();
	if (_passcodeScreen) {
		_passcodeScreen->stopAnimation();
		_passcodeScreen->hide();
		_passcodeScreen->deleteLater();
	}
	// Nothing stays reachable under the lock: no box keeps the keyboard, no viewer stays open.
	hideBox(true);
	hideMediaViewer();
	_passcodeScreen = new PasscodeWidget(this);
	_passcodeScreen->move(0, st::titleHeight);
	// The screens are hidden but kept, with their state, and clearPasscode shows the right one
	// again.
	for (const auto screen : { static_cast<QWidget*>(_mainScreen), static_cast<QWidget*>(_settingsPage),
			static_cast<QWidget*>(_introScreen.data()) }) {
		if (screen) {
			screen->hide();
		}
	}
	if (animated) {
		_passcodeScreen->showAnimated(picture, false);
	} else {
		_passcodeScreen->show();
		setInnerFocus();
	}
	// A due moment left from before the lock would by now be long past, and the first check after
	// unlocking would lock again at once.
	_lockDueAt = 0;
	repaintNotifications();
	if (_titleBar) {
		_titleBar->updateControlsVisibility();
	}
	updateGlobalMenu();
	raiseOverlays();
}

void TWindow::clearPasscode() {
	if (!_passcodeScreen) {
		return;
	}
	_passcodeScreen->stopAnimation();
	_passcodeScreen->hide();
	_passcodeScreen->deleteLater();
	_passcodeScreen = nullptr;
	// Only the topmost screen comes back. With the settings page open the main screen stays
	// hidden, as it was before the lock, until hideSettings shows it.
	if (_settingsPage) {
		_settingsPage->show();
	} else if (_introScreen) {
		_introScreen->show();
	} else if (_mainScreen) {
		_mainScreen->show();
	}
	if (_titleBar) {
		_titleBar->updateControlsVisibility();
	}
	// Works only once the lock's pointer is null: setInnerFocus gives the lock screen the focus
	// before everything else.
	setInnerFocus();
}

void TWindow::showSettings() {
	// Does nothing while nobody is signed in or the lock is on. With the page already open the
	// call closes it, so the same button opens and closes the settings.
	if (Xmpp::self().isEmpty() || _passcodeScreen) {
		return;
	}
	if (isHidden()) {
		showFromTray();
	}
	hideBox(false);
	if (_settingsPage) {
		hideSettings(false);
		return;
	}
	const auto picture = grabScreen();
	if (_introScreen) {
		_introScreen->hide();
	} else if (_mainScreen) {
		// The slide is brought to its end before the hide, so that the main screen does not come
		// back later in the middle of a stale animation.
		_mainScreen->finishSlideIn();
		_mainScreen->hide();
	}
	_settingsPage = new SettingsWidget(this);
	_settingsPage->animShow(picture, false);
	qDebug() << "settings page shown";
	if (_titleBar) {
		_titleBar->updateControlsVisibility();
	}
	raiseOverlays();
}

void TWindow::hideSettings(bool fast) {
	if (!_settingsPage || _passcodeScreen) {
		return;
	}
	// A fast hide has no slide and so needs no picture. Otherwise the page is grabbed before it is
	// hidden, as the start of the main screen's slide back.
	const auto picture = fast ? QPixmap() : grabScreen();
	_settingsPage->stopShow();
	_settingsPage->hide();
	_settingsPage->deleteLater();
	_settingsPage = nullptr;
	qDebug() << "settings page hidden";
	if (_introScreen) {
		_introScreen->show();
	} else if (_mainScreen) {
		if (fast) {
			_mainScreen->show();
		} else {
			_mainScreen->startSlideIn(picture, true);
		}
	}
	if (_titleBar) {
		_titleBar->updateControlsVisibility();
	}
	raiseOverlays();
}

void TWindow::updateTitleStatus() {
}

// Box layer.

// The viewer is a window of its own over the desktop: a box opened under it could not be seen.
void TWindow::showBox(LayeredWidget *box, bool forceFast, bool modal, bool noShadow) {
	hideMediaViewer();
	_boxLayer.showBox(box, forceFast, modal, noShadow);
}

void TWindow::replaceBox(LayeredWidget *box, bool forceFast, bool modal, bool noShadow) {
	hideMediaViewer();
	_boxLayer.replaceBox(box, forceFast, modal, noShadow);
}

void TWindow::hideBox(bool fast) {
	_boxLayer.hideBox(fast);
	hideMediaViewer();
}

void TWindow::takeOutBox(LayeredWidget *box) {
	_boxLayer.takeOutBox(box);
}

void TWindow::layerHidden() {
	hideMediaViewer();
}

bool TWindow::isRectCovered(const QRect &rect) const {
	// The main screen takes the rectangle in the window's coordinates, the box layer in global
	// ones, so only the second test maps it. Mapping moves the corner and leaves the size alone.
	if (_mainScreen && _mainScreen->isCoveredByLayer(rect)) {
		return true;
	}
	return _boxLayer.coversRect(QRect(mapToGlobal(rect.topLeft()), rect.size()));
}

// Photo viewer.

template <typename Show>
void TWindow::showMediaViewer(const char *what, Show show) {
	const auto name = QString::fromLatin1(what);
	// Only the box goes: a viewer on screen shows the next photo itself.
	_boxLayer.hideBox(true);
	// A viewer that is still on screen is reused; one that was hidden is dropped for a new one, so
	// no state of the last viewing carries over. The viewer has no parent, which makes it a window
	// of its own and its deletion this class's duty. The given callable picks the overload that
	// shows the photo.
	if (!_mediaViewer) {
		logWindow(QStringLiteral("%1 new").arg(name), QStringLiteral("MediaView"));
		_mediaViewer = new MediaView();
	} else if (_mediaViewer->isHidden()) {
		_mediaViewer->deleteLater();
		logWindow(QStringLiteral("%1 delete and new").arg(name), QStringLiteral("MediaView"));
		_mediaViewer = new MediaView();
	}
	show(_mediaViewer);
	_mediaViewer->activateWindow();
	_mediaViewer->setFocus();
	logWindow(QStringLiteral("%1 end").arg(name), QStringLiteral("MediaView"));
}

void TWindow::showPhoto(PhotoData *photo, HistoryItem *item) {
	if (!photo || !item || !item->history()) {
		return;
	}
	showMediaViewer("showPhoto item", [&](MediaView *viewer) { viewer->showPhoto(photo, item); });
}

void TWindow::showPhoto(PhotoData *photo, Xmpp::Peer *peer) {
	if (!photo || !peer) {
		return;
	}
	showMediaViewer("showPhoto peer", [&](MediaView *viewer) { viewer->showPhoto(photo, peer); });
}

void TWindow::showPhoto(const PhotoLink *link, HistoryItem *item) {
	// The link itself must not be null. A link with a peer shows the photo as that peer's and
	// ignores the item; without one the item is needed, and the overload drops the call if it or
	// its history is missing.
	if (!link->peer()) {
		showPhoto(link->photo(), item);
	} else {
		showPhoto(link->photo(), link->peer());
	}
}

void TWindow::showSingleMsgPhoto(PhotoData *photo) {
	if (!photo) {
		return;
	}
	_boxLayer.hideBox(true);
	// The same rule as in showMediaViewer: a hidden viewer is replaced, a visible one shows the
	// next photo itself. There is neither an item nor a peer here, so only the photo is checked.
	if (_mediaViewer && _mediaViewer->isHidden()) {
		_mediaViewer->deleteLater();
		_mediaViewer = nullptr;
	}
	if (!_mediaViewer) {
		logWindow(QStringLiteral("showSingleMsgPhoto delete and new"), QStringLiteral("MediaView"));
		_mediaViewer = new MediaView();
	}
	_mediaViewer->showSingleMsgPhoto(photo);
	_mediaViewer->activateWindow();
	_mediaViewer->setFocus();
	logWindow(QStringLiteral("showSingleMsgPhoto end"), QStringLiteral("MediaView"));
}

void TWindow::hideMediaViewer() {
	// The test matters beyond the viewer: activate shows and raises the main window, and hideBox
	// comes through here each time. Without it, hiding a box would bring a window hidden in the
	// tray back to the screen.
	if (_mediaViewer && !_mediaViewer->isHidden()) {
		_mediaViewer->hideViewer();
		if (const auto window = App::mainWindow()) {
			window->activate();
		}
	}
}

QWidget *TWindow::dialogParentWidget() {
	// With the viewer open a dialog has to belong to it, or it could open underneath, on the main
	// window.
	return (_mediaViewer && _mediaViewer->isVisible()) ? static_cast<QWidget*>(_mediaViewer) : this;
}

void TWindow::setInnerFocus() {
	// The lock first: a box hidden under it must never take what is typed.
	if (_passcodeScreen) {
		_passcodeScreen->setInnerFocus();
	} else if (_boxLayer.setInnerFocus()) {
		return;
	} else if (_settingsPage) {
		_settingsPage->setInnerFocus();
	} else if (_mainScreen) {
		_mainScreen->setInnerFocus();
	}
}

void TWindow::updateCounter() {
	psRefreshCounter();
	if (_titleBar) {
		_titleBar->updateCounter();
	}
}

// Geometry and close.

void TWindow::applyWideMode() {
	if (_titleBar) {
		_titleBar->updateWideMode();
	}
	if (_mainScreen) {
		_mainScreen->applyLayoutMode();
	}
	if (_settingsPage) {
		_settingsPage->updateWideMode();
	}
}

void TWindow::layoutOverlays() {
	if (!_titleBar) {
		return;
	}
	// The mode is switched before anything is placed, because the strips take their width from the
	// main screen's chat list, and that width may depend on the mode.
	const auto wide = (width() >= st::wideModeWidth);
	if (wide != cWideMode()) {
		cSetWideMode(wide);
		applyWideMode();
	}
	_titleBar->setGeometry(0, 0, width(), st::titleHeight);
	const auto stripWidth = _mainScreen ? _mainScreen->dialogsWidth() : int(st::connectingDefaultWidth);
	// The strips are stacked upwards from the bottom edge. In a window 600 high a connecting strip
	// of 30 starts at 570 and a notice of 50 above it at 520; without the connecting strip the
	// notice starts at 550.
	auto stripsTop = height();
	if (_connectingIndicator) {
		stripsTop -= _connectingIndicator->height();
		_connectingIndicator->setGeometry(0, stripsTop, stripWidth, _connectingIndicator->height());
		_connectingIndicator->update();
	}
	if (_storageNotice) {
		// The notice's height follows from its width, because its text wraps, so it is asked anew
		// at each layout.
		const auto noticeHeight = _storageNotice->heightFor(stripWidth);
		stripsTop -= noticeHeight;
		_storageNotice->setGeometry(0, stripsTop, stripWidth, noticeHeight);
		_storageNotice->update();
	}
	updateChatListCover();
	if (_introScreen) {
		_introScreen->setGeometry(0, st::titleHeight, width(), height() - st::titleHeight);
	}
	emit resized(QSize(width(), height() - st::titleHeight));
}

// The connecting bar lies over the bottom of the chat list column, which reaches the window's
// bottom: the column keeps its buttons clear of it.
void TWindow::updateChatListCover() {
	if (const auto chats = _mainScreen ? _mainScreen->dialogsWidget() : nullptr) {
		chats->setBottomCover((_connectingIndicator ? _connectingIndicator->height() : 0)
			+ (_storageNotice ? _storageNotice->height() : 0));
	}
}

void TWindow::resizeEvent(QResizeEvent *e) {
	PsMainWindow::resizeEvent(e);
	layoutOverlays();
}

void TWindow::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
}

bool TWindow::hideToTrayOnClose() {
	if (App::isQuitting()) {
		return false;
	}
	return minimizeToTray();
}

void TWindow::closeEvent(QCloseEvent *e) {
	// The close turns into a hide only when somebody is signed in, the system is not ending the
	// session, and a tray icon is there to bring the window back. In the other cases it quits the
	// program: an ignored close would hold up the end of the system's session.
	if (!Xmpp::self().isEmpty() && !qApp->isSavingSession() && hideToTrayOnClose()) {
		e->ignore();
		return;
	}
	App::quitApplication();
	e->accept();
}

// Clears the way to the chats for files about to be sent: the viewer goes, then either the
// settings page or an open box. While the window is locked nothing changes.
void TWindow::clearForSendPaths() {
	if (_passcodeScreen) {
		return;
	}
	hideMediaViewer();
	if (_settingsPage) {
		hideSettings(false);
	} else {
		if (isBoxShown()) {
			hideBox(false);
		}
		if (_mainScreen) {
			_mainScreen->activate();
		}
	}
}

int TWindow::downloadFolderState() const {
	// Answers 0 while a clearing of the downloads is queued, whatever is on the disk, then 1 if
	// the folder exists and 2 if it does not.
	if (_clearingManager && _clearingManager->hasQueuedTask(Local::ClearManagerDownloads)) {
		return 0;
	}
	return QDir(Local::tempDownloadsFolder()).exists() ? 1 : 2;
}

void TWindow::overviewListChanged(Xmpp::Peer *peer, int overviewType) {
	Q_UNUSED(peer);
	Q_UNUSED(overviewType);
}

// Activity, auto-lock and input.

void TWindow::activate() {
	// Read before setVisible, which would make it false in all cases; the main screen is told only
	// when the window really comes back from hiding.
	const auto wasHidden = !isVisible();
	setWindowState(windowState() & ~Qt::WindowMinimized);
	setVisible(true);
	activateWindow();
	updateIsActive(cOnlineFocusTimeout());
	if (wasHidden && _mainScreen) {
		_mainScreen->windowShown();
	}
}

bool TWindow::windowIsActive(bool cached) const {
	// The cached answer is the one stored by the last updateIsActive without a wait, so it can lag
	// behind the real state by that wait.
	if (cached) {
		return _activeState;
	}
	return isActiveWindow() && isVisible() && !(windowState() & Qt::WindowMinimized);
}

void TWindow::updateIsActive(int timeout) {
	// With a wait the timer starts over, so in a quick series of changes only the last one counts,
	// and the state is read when the timer fires. Without one the state is read and stored now,
	// and the main screen updates the online status from it.
	if (timeout) {
		_activeTimer.start(timeout);
		return;
	}
	_activeState = windowIsActive(false);
	if (_mainScreen) {
		_mainScreen->updateOnline(false);
	}
}

// One change can arrive twice, from the window handle's signal and from eventFilter, so what is
// done here has to bear repetition. Minimizing waits for the blur time before the user counts as
// away, other states for the focus time.
void TWindow::stateChanged(Qt::WindowState state) {
	psNoteUserAction();
	updateIsActive((state == Qt::WindowMinimized) ? cOfflineBlurTimeout() : cOnlineFocusTimeout());
	psSavePosition(state);
}

bool TWindow::isChatScreenActive() const {
	return windowIsActive(false) && _mainScreen && _mainScreen->openChatIsActive()
		&& (!_settingsPage || _settingsPage->isHidden());
}

void TWindow::checkHistoryActivation() {
	if (_mainScreen && isChatScreenActive()) {
		_mainScreen->markOpenChatRead();
	}
	// Put off by a moment so that the menu is set from the window's visibility after the current
	// change is over.
	QTimer::singleShot(1, this, [this] { updateTrayMenu(); });
}

void TWindow::setInactiveClick(bool on) {
	_inactiveClick = on;
	if (on) {
		_inactiveClickTimer.start(kInactiveClickMs);
	} else {
		_inactiveClickTimer.stop();
	}
}

void TWindow::onInactiveTimer() {
	setInactiveClick(false);
}

void TWindow::checkAutoLock() {
	if (!cHasPasscode() || _passcodeScreen) {
		return;
	}
	const auto now = getms(true);
	const auto idle = psIdleTime();
	const auto should = uint64(cAutoLock()) * 1000;
	// With a lock time of 60 seconds and 20 seconds idle, the next check is due in 40 seconds. If
	// the user acted 10 seconds before that check, it sets a new one 50 seconds on. The second
	// condition catches a timer that ran late, as after the computer slept: the idle time may then
	// read short, but more than 3 seconds past the due moment the window locks all the same.
	if (idle >= should || (_lockDueAt && _lockDueAt + kAutoLockLateMs < now)) {
		setupPasscode(true);
		return;
	}
	_lockDueAt = now + should - idle;
	_autoLockTimer.start(int(should - idle));
}

void TWindow::reportActive(bool active) {
	// The destructor and early window events come here too, when there may be no conversations to
	// tell.
	if (Conversations::installed()) {
		Conversations::current().setWindowActive(active);
	}
}

// Watches events and keeps none for itself: the answer is the base class's, so a handler added
// here should not return early.
bool TWindow::eventFilter(QObject *object, QEvent *event) {
	if (object == this) {
		switch (event->type()) {
		// Each is sent once the change is made: the window answers as it now is.
		case QEvent::ActivationChange:
		case QEvent::WindowStateChange:
		case QEvent::Show:
		case QEvent::Hide:
			reportActive(windowIsActive(false));
			break;
		default:
			break;
		}
	}
	switch (event->type()) {
	case QEvent::MouseButtonPress:
	case QEvent::KeyPress:
	case QEvent::TouchBegin:
		psNoteUserAction();
		break;
	case QEvent::MouseMove:
		// Moves come in great numbers, so they are looked at only while the main screen counts the
		// user as idle; the first one then ends the idleness.
		if (_mainScreen && _mainScreen->isIdle()) {
			psNoteUserAction();
			_mainScreen->checkIdleFinish();
		}
		break;
	default:
		break;
	}
	if (object == QCoreApplication::instance()) {
		if (event->type() == QEvent::ApplicationActivate) {
			psNoteUserAction();
			QTimer::singleShot(1, this, &TWindow::checkHistoryActivation);
		} else if (event->type() == QEvent::FileOpen) {
			const auto url = QString::fromUtf8(static_cast<QFileOpenEvent*>(event)->url()
				.toEncoded(QUrl::FullyEncoded)).trimmed();
			// Only links of this scheme are opened, in upper or lower case; the window is
			// activated for other files and addresses too. Without a main screen the link stays in
			// cStartUrl, where it can be picked up later.
			if (url.left(5).compare(QLatin1String("mv://"), Qt::CaseInsensitive) == 0) {
				cSetStartUrl(url);
				if (!cStartUrl().isEmpty() && _mainScreen) {
					_mainScreen->openLocalUrl(cStartUrl());
					cSetStartUrl(QString());
				}
			}
			activate();
		}
	} else if (object == this) {
		if (event->type() == QEvent::WindowStateChange) {
			const auto state = windowState();
			// A minimized window can carry the maximized flag as well, so minimized is tested
			// first.
			stateChanged((state & Qt::WindowMinimized) ? Qt::WindowMinimized
				: (state & Qt::WindowMaximized) ? Qt::WindowMaximized
				: (state & Qt::WindowFullScreen) ? Qt::WindowFullScreen
				: Qt::WindowNoState);
		} else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
			psPositionChanged();
		}
	}
	return PsMainWindow::eventFilter(object, event);
}

void TWindow::startWindowDrag(QMouseEvent *e) {
	// The distance from the frame's corner to the pointer, which mouseMoveEvent keeps constant.
	// Pressed at (500, 300) on a frame at (400, 280), it is (100, 20); with the pointer at (520,
	// 310) the window moves to (420, 290).
	_dragOffset = e->globalPos() - frameGeometry().topLeft();
	_dragging = true;
}

void TWindow::mouseMoveEvent(QMouseEvent *e) {
	if (e->buttons() & Qt::LeftButton) {
		// A button held down without startWindowDrag, as in a press that began elsewhere in the
		// window, must not move it.
		if (!_dragging) {
			return;
		}
		// A maximized window is restored first and the offset taken again from its new frame; the
		// moving itself starts with the next event. With the old offset the window would jump away
		// from the pointer.
		if (isMaximized()) {
			setWindowState(windowState() & ~Qt::WindowMaximized);
			_dragOffset = e->globalPos() - frameGeometry().topLeft();
		} else {
			move(e->globalPos() - _dragOffset);
		}
	} else {
		_dragging = false;
	}
}

void TWindow::mouseReleaseEvent(QMouseEvent *e) {
	Q_UNUSED(e);
	_dragging = false;
}

int TWindow::hitTest(const QPoint &p) const {
	const auto x = p.x();
	const auto y = p.y();
	const auto w = width();
	const auto h = height();
	const auto b = 0;
	// With b at 0 the edge codes answer only for points outside the window: at a width of 800, an
	// x of 800 gives 7 while 799 goes on to the title bar. A maximized window has no edges to
	// offer. The title bar is asked next and answers 0 for what is not its own; then 1 stands for
	// a point inside and 0 for one outside.
	if (!isMaximized()) {
		if (y < b) {
			return (x < b) ? 12 : (x > w - b - 1) ? 6 : 5;
		} else if (y > h - b - 1) {
			return (x < b) ? 10 : (x > w - b - 1) ? 8 : 9;
		} else if (x < b) {
			return 11;
		} else if (x > w - b - 1) {
			return 7;
		}
	}
	if (_titleBar) {
		if (const auto code = _titleBar->hitTest(p - _titleBar->pos())) {
			return code;
		}
	}
	return (x >= 0 && x < w && y >= 0 && y < h) ? 1 : 0;
}

// Session set-up.

void TWindow::connectSessionSignals() {
	// The old connections go first, so calling this again, as a new sign-in does, does not make
	// each signal run its slot twice.
	disconnectSessionSignals();
	// The tool tip names the user's department, whose name may be loaded after the user's record.
	_sessionConnections.push_back(connect(DepartmentManager::instance(), &DepartmentManager::firstLoadedDepartments,
		this, &TWindow::onSelfUpdate));
	const auto session = AppSession::manager();
	if (!session) {
		return;
	}
	using Manager = Xmpp::XmppManager;
	// This connection was made by setupIntro and is not in the list. Left in place it would tell a
	// failed discovery a second time.
	disconnect(session, &Manager::serverDiscoverFailed, this, &TWindow::onDiscoveryFaild);
	_sessionConnections += {
		connect(session, &Manager::serverDiscoverSucceed, this, &TWindow::setupXmpp),
		connect(session, &Manager::serverDiscoverFailed, this, &TWindow::onDiscoveryFaild),
		connect(session, &Manager::loginFailed, this, &TWindow::onXmppSetupFailed),
		connect(session, &Manager::loginSucceed, this, &TWindow::setupSucceed),
		connect(session, &Manager::connectionChanged, this, &TWindow::updateStatus),
		connect(session, &Manager::xmppStreamError, this, &TWindow::onXmppStreamError),
		connect(session, &Manager::peersSelfUpdated, this, &TWindow::onSelfUpdate),
		connect(session, &Manager::allSyncFetched, this, &TWindow::onSelfUpdate),
		connect(session, &Manager::pexiConnectStateChanged, this, &TWindow::onPexiConnectStateChanged),
	};
}

void TWindow::disconnectSessionSignals() {
	for (const auto &connection : qAsConst(_sessionConnections)) {
		disconnect(connection);
	}
	_sessionConnections.clear();
}

void TWindow::setupXmpp() {
	const auto session = AppSession::manager();
	const auto server = Xmpp::server();
	// Without a known server there is nothing to connect to. The function runs again on
	// serverDiscoverSucceed, so returning here only puts the sign-in off.
	if (!session || server->xmppHost.isEmpty()) {
		qDebug() << "waiting for server fetch.";
		return;
	}
	if (session->xmppConnectState() != 0) {
		PEXI_LOG_WARN(QStringLiteral("xmpp connect is in progress."));
		return;
	}
	const auto resource = App::resource();
	// An access token goes before the stored account. Without one, the last user's login type
	// decides, and a type matching neither case below starts no sign-in.
	if (!cAccessToken().isEmpty()) {
		qDebug() << QStringLiteral("ready to login type: token, %1").arg(cAccessToken().size());
		session->tokenLogin(Xmpp::XmppAuthToken, cAccessToken(), resource);
		return;
	}
	const auto accounts = XmppStorage::AccountManager::instance();
	const auto user = accounts->lastUsername();
	const auto kind = accounts->loginType(user);
	const auto password = accounts->password(user);
	qDebug() << QStringLiteral("ready to login type:%1, username :%2, has password:%3")
		.arg(kind, user).arg(password.isEmpty() ? 0 : 1);
	if (kind == kSaslMechanismDesktop) {
		session->login(user, password.isEmpty() ? QStringLiteral("0") : password, resource, QStringLiteral("0"), true);
		updateStatus();
	} else if (kind == kSaslMechanismSignaturePwd) {
		if (!password.isEmpty()) {
			// This type cannot go on without a password: if none is stored, the box asks for it.
			session->passwordLogin(user, password, resource, true);
		} else {
			showPasswordLoginBox();
		}
		updateStatus();
	}
}

void TWindow::setupSucceed() {
	const auto self = Xmpp::self();
	if (self.isEmpty()) {
		return;
	}
	// Never a store under an empty key, and never the main widget on storage that did not open.
	const auto key = SMKeysStore::instance().sharedSecret(self, self);
	if (key.isEmpty()) {
		databasesUnavailable(QStringLiteral("missing"));
		return;
	}
	// Opened on a thread: made and synced on a first sign-in, the files took from ten milliseconds
	// to seconds when the disk was busy, all of it on the window's thread. What reads or writes
	// them meanwhile waits for the open. The main screen is then built and started in a turn of
	// its own, on a timer rather than a posted call, so that what waits in the queue, a repaint or
	// a key, comes first.
	_mainStartSelf = self;
	// This call is itself the next try; a timer still running would start another beside it.
	_databasesWaitForRoom.stop();
	Local::DB::initDBInBackground(Xmpp::accountDatabaseName(), key, this, [this](bool opened) {
		if (!opened) {
			databasesUnavailable(QStringLiteral("refused"));
			return;
		}
		if (_databasesWaitedForRoom) {
			_databasesWaitedForRoom = false;
			PEXI_LOG_INFO(QStringLiteral("App Info: the local databases opened once the disk had room"));
			// The strip and its mark are shared with onStorageProblem. While writes are still held
			// the message remains true, and WritesResumed takes it away later.
			if (_storageFailureShown && !Local::DB::writesHeld()) {
				_storageFailureShown = false;
				hideStorageNotice();
			}
		}
		_mainStartTimer.start();
	});
}

void TWindow::databasesUnavailable(const QString &why) {
	if (Local::DB::lastOpenFailure() == Local::DB::OpenFailure::DiskFull) {
		// What the open writes had no room (a first sign-in that met a full disk left its records to
		// be written out): told as the full disk it is, and opened again once there is room. Told as
		// a refused key, its OK signed the user out, and the next sign-in met the same disk.
		if (!_databasesWaitedForRoom) {
			PEXI_LOG_ERROR(QStringLiteral("the local databases of the account wait for room on the disk to open"));
		}
		_databasesWaitedForRoom = true;
		// The same mark as for failed writes, so the strip is put up once however often the open
		// fails. The timer below then leads back to setupSucceed, and a further failure leads here
		// again.
		if (!_storageFailureShown) {
			_storageFailureShown = true;
			showStorageNotice(lang(lng_local_disk_full), false);
		}
		_databasesWaitForRoom.start();
		return;
	}
	if (Local::DB::lastOpenFailure() == Local::DB::OpenFailure::Locked) {
		// Another start of the program has them: this one ends, nobody is signed out. Told as a
		// refused key, its OK signed the user out.
		PEXI_LOG_ERROR(QStringLiteral("the local databases of the account are held by another start of the program"));
		const auto box = new InformBox(lang(lng_local_data_in_use));
		// The box's closing ends the program, not the session, so the account is still signed in
		// at the next start.
		connect(box, &AbstractBox::closed, this, [] { App::quitApplication(); });
		showBox(box, false, true, false);
		return;
	}
	PEXI_LOG_ERROR(QStringLiteral("the local databases of the account could not be opened (key %1)").arg(why));
	showInform(lang(lng_local_data_unavailable), true);
}

void TWindow::startMainScreen() {
	// Signed out since (the databases closed with the session), or signed in as someone else.
	if (!Local::DB::isOpen() || Xmpp::self() != _mainStartSelf) {
		if (_introScreen) {
			_introScreen->setEnabled(true);
		}
		return;
	}
	// From the login screens the main screen is built and slides in over them. With neither screen
	// there it is made here without a slide, and if setupMain has already built it, it is only
	// started.
	if (_introScreen) {
		buildMainScreen(true);
		mainScreenShown();
	} else if (!_mainScreen) {
		_mainScreen = new MainWidget(this);
		emit mainWidgetBuilt(_mainScreen);
		_mainScreen->connectTransferSignals();
		_mainScreen->move(0, st::titleHeight);
		raiseOverlays();
	}
	_mainScreen->start();
	onSelfUpdate();
	// A restart asked for by the settings page comes back to it, once signed in.
	if (cRestartingToSettings()) {
		// Cleared before the page opens, so that a later sign-in in the same run does not open the
		// settings again. The test for an open page is needed because showSettings would close it.
		cSetRestartingToSettings(false);
		if (!_settingsPage) {
			showSettings();
		}
	}
}

void TWindow::showInform(const QString &text, bool logoutWhenClosed) {
	PEXI_LOG_INFO(QStringLiteral("App Info: sign-in failure shown: %1").arg(text));
	auto box = new InformBox(text);
	if (logoutWhenClosed) {
		// The login screens keep telling why the session ended.
		_failureShown = text;
		// The sign-out waits for the user to close the box. The text kept above is read by
		// onLogoutSure, which passes it to the login screens and then forgets it.
		connect(box, &AbstractBox::closed, this, &TWindow::onLogoutSure);
	}
	showBox(box, false, true, false);
}

// Told in the strip above the chat list, which takes no key: a box took the keyboard, and the
// line being typed went into it (its Enter closed the box).
void TWindow::onStorageProblem(Local::DB::Problem problem) {
	using Local::DB::Problem;
	switch (problem) {
	case Problem::DiskFull:
	case Problem::WriteFailed:
		_storageRetryTimer.start();
		// Once until writes go through again, however many writes fail meanwhile; the strip stays.
		if (!_storageFailureShown) {
			_storageFailureShown = true;
			PEXI_LOG_INFO(QStringLiteral("App Info: local writes fail%1, told the user")
				.arg(problem == Problem::DiskFull ? QStringLiteral(", disk full") : QString()));
			showStorageNotice(lang(problem == Problem::DiskFull ? lng_local_disk_full : lng_local_write_failed), false);
		}
		break;
	case Problem::WritesResumed:
		_storageRetryTimer.stop();
		_storageFailureShown = false;
		PEXI_LOG_INFO(QStringLiteral("App Info: local writes resumed"));
		// A strip that closes by a click tells something else, a repair or an update, and stays
		// until the user closes it; only the lasting message of failed writes is taken away.
		if (_storageNotice && !_storageNotice->closedByClick()) {
			hideStorageNotice();
		}
		break;
	case Problem::Repaired:
		PEXI_LOG_INFO(QStringLiteral("App Info: local history repaired, fetching it again"));
		// A failure going on says more than the repair: it stays.
		if (!_storageFailureShown) {
			showStorageNotice(lang(lng_local_history_repaired), true);
		}
		Xmpp::xmppManager()->fetchAgainAfterRepair();
		break;
	}
}

void TWindow::showStorageNotice(const QString &text, bool closedByClick) {
	// One strip serves all messages, the newest replacing the last. The layout after it is needed
	// in both cases, since a new text can change the height.
	if (_storageNotice) {
		_storageNotice->setText(text, closedByClick);
	} else {
		_storageNotice = new StorageNoticeWidget(this, text, closedByClick);
		connect(_storageNotice, &StorageNoticeWidget::closeWanted, this, [this] { hideStorageNotice(); });
		_storageNotice->show();
	}
	layoutOverlays();
	raiseOverlays();
}

void TWindow::hideStorageNotice() {
	if (_storageNotice) {
		_storageNotice->hide();
		_storageNotice->deleteLater();
		_storageNotice = nullptr;
	}
	layoutOverlays();
	updateChatListCover();
}

// One sign-in box of each kind at a time; its close ends the wait for the sign-in.
void TWindow::showLoginBox(QPointer<QWidget> &shown, AbstractBox *(*make)()) {
	// The guarded pointer turns null by itself when the box is deleted, so a box destroyed without
	// its closed signal does not block the next one.
	if (shown) {
		return;
	}
	const auto box = make();
	shown = box;
	connect(box, &AbstractBox::closed, this, &TWindow::onXmppSetupSucceed);
	showBox(box, false, true, false);
}

void TWindow::showCodeLoginBox() {
	showLoginBox(_codeLoginBox, [] { return static_cast<AbstractBox *>(new loginCodeVerifyBox()); });
}

void TWindow::showPasswordLoginBox() {
	showLoginBox(_passwordLoginBox, [] { return static_cast<AbstractBox *>(new loginPasswordBox()); });
}

void TWindow::onXmppSetupSucceed() {
	// Runs when a sign-in box closes, whatever its outcome: each box still remembered is forgotten
	// and the status strip brought up to date, after which showLoginBox can open that kind again.
	for (auto box : { &_codeLoginBox, &_passwordLoginBox }) {
		if (*box) {
			updateStatus();
			*box = nullptr;
		}
	}
}

void TWindow::onXmppSetupFailed(Xmpp::XmppAuthFailCode failCode, QString info) {
	PEXI_LOG_ERROR(QStringLiteral("TWindow::onXmppSetupFailed code:%1").arg(int(failCode)));
	switch (failCode) {
	case Xmpp::AuthFailConnectionLost: {
		updateStatus();
		// A stream that will not come back by itself ends the sign-in, with its reason.
		const auto session = AppSession::manager();
		// A lost connection that is being made again shows only in the status strip. The box comes
		// when the state is offline, and not over a box already open, whose own closing matters
		// first.
		if (session && session->pexiConnectState() == Xmpp::PexiStateOffline && !isBoxShown()) {
			showInform(info.isEmpty() ? lang(lng_bad_network) : info, true);
		}
	} break;
	case Xmpp::AuthFailBadCredentials: {
		Xmpp::invalidLoginToken();
		const auto accounts = XmppStorage::AccountManager::instance();
		const auto last = accounts->lastUsername();
		// The refused password is dropped, otherwise setupXmpp would send it again at the next
		// sign-in. With an access token there is nothing the user could type, so the session ends;
		// else the box that fits the account's login type asks again.
		accounts->setPassword(last, QString());
		if (!cAccessToken().isEmpty()) {
			showInform(lang(lng_bad_access_token), true);
		} else {
			const auto kind = accounts->loginType(last);
			if (kind == kSaslMechanismDesktop) {
				showCodeLoginBox();
			} else if (kind == kSaslMechanismSignaturePwd) {
				showPasswordLoginBox();
			}
		}
	} break;
	case Xmpp::AuthFailTooManySessions:
		showInform(info.isEmpty() ? lang(lng_max_login_sessions) : info, true);
		break;
	case Xmpp::AuthFailServerError:
		showBox(new ForceUpgradeBox(QString()), false, true, false);
		break;
	case Xmpp::AuthFailTokenPlatformRequest:
		showInform(lang(lng_bad_access_token), true);
		break;
	case Xmpp::AuthFailTokenPlatformUnsupported:
		showInform(lang(lng_bad_server_platform), true);
		break;
	// The user must learn why the sign-in ends: a locked account and a login conflict both log out.
	case Xmpp::AuthFailAccountLocked:
		showInform(lang(lng_user_locked_and_exit), true);
		break;
	case Xmpp::AuthFailConflict:
		showInform(lang(lng_user_conflict), true);
		break;
	default:
		break;
	}
}

void TWindow::onXmppStreamError(Xmpp::XmppStreamError errorCode, QString errorInfo) {
	PEXI_LOG_ERROR(QStringLiteral("TWindow::onXmppStreamError code:%1, info:%2").arg(int(errorCode)).arg(errorInfo));
	if (errorCode == Xmpp::StreamErrorConflict) {
		// Keeps updateStatus from putting up a connecting strip beside the message, as no
		// reconnecting is to be expected. The sign-out slots reset it for the next session.
		_serverEndedSession = true;
		showInform(errorInfo, true);
	} else if (int(errorCode) == 2) {
		showInform(lang(lng_user_locked_and_exit), true);
	}
}

void TWindow::onDiscoveryFaild() {
	// Forgotten, so that the next start finds its server anew (the server-host file included).
	Local::setEnterpriseName(QString(), false);
	Local::setServerConfig(QString());
	XmppStorage::AccountManager::instance()->setLastUsername(QString());
	// With the main screen up the user needs a way back, so the box signs out when closed. The
	// login screens are that place already and show the failure themselves.
	if (_mainScreen) {
		showInform(lang(lng_pexi_error_server_discovery), true);
	} else if (_introScreen) {
		_introScreen->showFailure(lang(lng_pexi_error_server_discovery));
	}
}

void TWindow::onPexiConnectStateChanged() {
	updateStatus();
}

void TWindow::updateStatus() {
	if (_settingsPage) {
		_settingsPage->updateOnlineDisplay();
	}
	const auto state = AppSession::serviceState();
	// LangKeyCount stands for no text: a state outside the cases below has nothing to tell, and
	// the strip is taken down.
	auto text = LangKeyCount;
	switch (state) {
	case 1: text = lng_discoverying_server; break;
	case 3: text = lng_connecting; break;
	case 5: text = lng_wait_reconnecting; break;
	case 6: text = lng_upgrading_db; break;
	case 8: text = lng_fetching_info; break;
	}
	if (text == LangKeyCount) {
		hideConnecting();
		return;
	}
	// With only the login screens up, a state reported 3 seconds after the start shows nothing,
	// and one at 6 seconds brings the strip. Once there, it keeps being updated whatever the time.
	const auto shown = (_mainScreen || getms(false) > uint64(kConnectingAfterStartMs) || _connectingIndicator);
	if (shown && !_serverEndedSession) {
		showConnecting(lang(text));
	}
}

void TWindow::showConnecting(const QString &text) {
	if (_connectingIndicator) {
		_connectingIndicator->setText(text);
	} else {
		_connectingIndicator = new ConnectingWidget(this, text);
		_connectingIndicator->show();
		layoutOverlays();
		raiseOverlays();
	}
	if (_settingsPage) {
		_settingsPage->update();
	}
}

void TWindow::hideConnecting() {
	if (_connectingIndicator) {
		_connectingIndicator->deleteLater();
		_connectingIndicator = nullptr;
	}
	updateChatListCover();
	if (_settingsPage) {
		_settingsPage->update();
	}
}

void TWindow::onSelfUpdate() {
	updateTrayToolTips();
}

// Signals of the ended session must not reach the window any more, and a box left from it must not
// keep showLoginBox from opening a new one.
void TWindow::resetForSignOut() {
	_codeLoginBox = nullptr;
	_passwordLoginBox = nullptr;
	disconnectSessionSignals();
	// The web-view program shows the signed-in user's pages: it ends with the sign-out.
	if (const auto web = ChannelWebBroswer::existing()) {
		web->closeWebBroswer();
	}
}

// Notification hooks.

void TWindow::alertNewMessage(const QString &text, const QString &messageId) {
	if (App::isQuitting()) {
		return;
	}
	// Only who wrote: the text never holds the message itself, so secure and burn-after-reading
	// messages say no more than the others.
	if (cDesktopNotify() && !windowIsActive(false)) {
		_notifications->show(lang(lng_app_title), text, messageId);
	}
}

void TWindow::unreadMessageArrived(History *history, HistoryItem *item) {
	Q_UNUSED(history);
	Q_UNUSED(item);
}

void TWindow::clearHistoryNotifications(History *history) {
	Q_UNUSED(history);
	// All notifications go, whichever history is given; the tray menu's switch passes none at all.
	_notifications->clearAll();
}

void TWindow::itemRemoved(HistoryItem *item) {
	if (item) {
		_notifications->clearFor(item->messageId());
	}
}

void TWindow::clearNotifications() {
	if (_notifications) {
		_notifications->clearAll();
	}
}

void TWindow::repaintNotifications() {
}

void TWindow::notifyFire() {
}

void TWindow::showTrayTips(QString tips) {
	Q_UNUSED(tips);
}

void TWindow::notifyUpdateAllPhotos() {
	if (_mediaViewer && !_mediaViewer->isHidden()) {
		_mediaViewer->updateControls();
	}
}

// Tray and counter.

void TWindow::updateTrayMenu(bool force) {
	Q_UNUSED(force);
	if (!trayMenu) {
		return;
	}
	_notifyAction->setText(lang(cDesktopNotify()
		? lng_disable_notifications_from_tray
		: lng_enable_notifications_from_tray));
	// Hiding makes sense only for a window on view, so the menu has to be updated after each show
	// and hide.
	_minimizeAction->setEnabled(isVisible());
	if (systemTrayIcon && systemTrayIcon->contextMenu() != trayMenu) {
		systemTrayIcon->setContextMenu(trayMenu);
	}
	psTrayMenuUpdated();
}

void TWindow::updateTrayToolTips() {
	if (App::isQuitting() || !psTrayPresent()) {
		return;
	}
	auto tip = lang(lng_app_title);
	const auto self = Xmpp::self();
	if (const auto user = self.isEmpty() ? nullptr : Xmpp::peerData()->user(self)) {
		tip += QStringLiteral(": %1").arg(user->nickname());
		if (user->departmentID()) {
			const auto department = Xmpp::departmentName(user->departmentID());
			// The name can be empty while the departments are still loading; the line is then left
			// out, and firstLoadedDepartments builds the tip again. Complete, it reads title,
			// colon and nickname, with the department and the group on lines of their own.
			if (!department.isEmpty()) {
				tip += tipLine(department);
			}
		}
		if (!user->departmentGroup().isEmpty()) {
			tip += tipLine(user->departmentGroup());
		}
	}
	if (systemTrayIcon) {
		systemTrayIcon->setToolTip(tip);
	}
}

bool TWindow::minimizeToTray() {
	// Without a tray icon a hidden window could not be brought back, so it stays. The false answer
	// makes closeEvent quit instead.
	if (App::isQuitting() || !psTrayPresent()) {
		return false;
	}
	hide();
	updateIsActive(cOfflineBlurTimeout());
	updateTrayMenu(false);
	updateGlobalMenu();
	return true;
}

void TWindow::showFromTray(QSystemTrayIcon::ActivationReason reason) {
	// A right click only asks for the menu and must not bring up the window.
	if (reason == QSystemTrayIcon::Context) {
		return;
	}
	QTimer::singleShot(1, this, [this] {
		updateTrayMenu();
		updateGlobalMenu();
	});
	activate();
	updateCounter();
}

void TWindow::toggleTray(QSystemTrayIcon::ActivationReason reason) {
	if (reason == QSystemTrayIcon::Context) {
		updateTrayMenu(true);
		QTimer::singleShot(1, this, SLOT(psShowTrayMenu()));
	} else if (windowIsActive(false)) {
		minimizeToTray();
	} else {
		showFromTray(reason);
	}
}

void TWindow::toggleDisplayNotifyFromTray() {
	// Under the lock the setting stays as it is: the window comes up if it was not active, and a
	// box says to unlock first.
	if (_passcodeScreen) {
		if (!windowIsActive(true)) {
			showFromTray();
		}
		showBox(new InformBox(lang(lng_passcode_need_unblock)));
		return;
	}
	cSetDesktopNotify(!cDesktopNotify());
	// Switched off, the notifications still on the screen go too, not just the later ones.
	if (!cDesktopNotify()) {
		clearHistoryNotifications(nullptr);
	}
	// Written and shown in the menu also while the settings page is open, which then follows.
	Local::writeUserSettings();
	updateTrayMenu(false);
	if (_settingsPage) {
		_settingsPage->updateDisplayNotify();
	}
	psRefreshCounter();
}

void TWindow::logoutFromTray() {
	// The window comes first: the question whether to log out is a box inside it.
	showFromTray();
	onLogout();
}

void TWindow::quitFromTray() {
	App::quitApplication();
}

void TWindow::showUserOrGroupRequest() {
	const auto session = AppSession::manager();
	if (!_mainScreen || !session) {
		return;
	}
	if (session->pendingSubscriptionCount() > 0 || session->pendingGroupApplicationCount() > 0) {
		_mainScreen->showRequestsBox();
	}
}

void TWindow::updateGlobalMenu() {
}

namespace {

QString counterText(int count) {
	// At most four characters: 999 stays as it is, 1234 becomes "..34", and 1205 becomes "..05",
	// where the padding keeps the zero.
	return (count > 999)
		? (QStringLiteral("..") + QString::number(count % 100).rightJustified(2, QLatin1Char('0')))
		: QString::number(count);
}

// The measures of one badge: the font's size, the space left and right of the text, and the radius
// of the corners.
struct BadgeLayout {
	int font = 0;
	int margin = 0;
	int radius = 0;
};

BadgeLayout layerLayout(int size, int length) {
	// The column follows the text's length, the row the picture's size: at 24 with "37" it is row
	// 2, column 1, so font 16, margin 3, radius 11. Longer texts get a smaller font and margin to
	// fit the same square, and sizes not named take the last row.
	const auto column = (length <= 1) ? 0 : (length == 2) ? 1 : 2;
	static const BadgeLayout table[4][3] = {
		{ { 11, 5, 8 }, { 11, 2, 7 }, { 8, 1, 3 } },
		{ { 14, 6, 10 }, { 13, 2, 9 }, { 10, 1, 5 } },
		{ { 17, 7, 12 }, { 16, 3, 11 }, { 12, 1, 6 } },
		{ { 22, 9, 16 }, { 20, 4, 14 }, { 16, 2, 8 } },
	};
	const auto row = (size == 16) ? 0 : (size == 20) ? 1 : (size == 24) ? 2 : 3;
	return table[row][column];
}

void paintBadge(QImage &picture, int size, const QString &text, const BadgeLayout &layout, style::color bg,
		const QPoint &shift, style::color fg) {
	style::font font(layout.font, 0, 0);
	// The badge sits in the lower right corner and grows to the left with its text. In a picture
	// of 32, a text 10 wide and 14 high with a margin of 5 gives a rectangle at (12, 18), 20 by
	// 14, and the text starts at 17. The shift moves both together.
	const auto w = font->width(text);
	const auto h = font->height;
	const auto p = layout.margin;
	QPainter painter(&picture);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(Qt::NoPen);
	painter.setBrush(bg->brush);
	painter.drawRoundedRect(QRect(size - w - 2 * p, size - h, w + 2 * p, h).translated(shift),
		layout.radius, layout.radius);
	painter.setFont(font->qfont);
	painter.setPen(fg->pen);
	painter.drawText(size - w - p + shift.x(), size - h + font->ascent + shift.y(), text);
}

} // namespace

QImage TWindow::bigIcon() const {
	return readArtImage(psWindowIconPaths()[1]);
}

void TWindow::makeProgramIcons() {
	// Made by the first tray or notification picture, from the full-size pictures read for them
	// and dropped after: a window without either never decodes the large one, and keeps neither.
	const auto icon = readArtImage(psWindowIconPaths()[0]);
	const auto large = bigIcon();
	_icon16 = scaledIcon(icon, 16);
	_icon32 = scaledIcon(icon, 32);
	_icon64 = scaledIcon(icon, 64);
	_iconBig16 = scaledIcon(large, 16);
	_iconBig32 = scaledIcon(large, 32);
	_iconBig64 = scaledIcon(large, 64);
}

QImage TWindow::iconWithCounter(int size, int count, style::color bg, bool smallIcon) {
	// A negative size asks for the badge alone on a transparent square: -20 gives a side of 20,
	// and a side not in the list becomes 32. The count is drawn here even when it is 0, while the
	// icon below goes without a badge then.
	if (size < 0) {
		auto side = -size;
		if (side != 16 && side != 20 && side != 24) {
			side = 32;
		}
		QImage result(side, side, QImage::Format_ARGB32);
		result.fill(st::transparent->color);
		const auto text = counterText(count);
		paintBadge(result, side, text, layerLayout(side, text.size()), bg, QPoint(), st::counterColor);
		return result;
	}
	if (size != 16 && size != 32) {
		size = 64;
	}
	// The six pictures are made together, so one of them being null stands for all.
	if (_icon16.isNull()) {
		makeProgramIcons();
	}
	// The result is a copy: painting on it detaches it, and the stored icon keeps no badge for the
	// next count.
	auto result = smallIcon
		? ((size == 16) ? _iconBig16 : (size == 32) ? _iconBig32 : _iconBig64)
		: ((size == 16) ? _icon16 : (size == 32) ? _icon32 : _icon64);
	if (!count) {
		return result;
	}
	if (smallIcon) {
		drawCounterBadge(result, size, count, bg, QPoint(), st::counterColor);
	} else {
		// The badge is made at half the size and laid over the lower right quarter: for 64 it is a
		// square of 32 at (32, 32). The call with a negative size takes the branch at the top, so
		// it goes no deeper.
		const auto layer = iconWithCounter(-(size / 2), count, bg, false);
		QPainter p(&result);
		p.drawPixmap(size / 2, size / 2, QPixmap::fromImage(layer, Qt::ColorOnly));
	}
	return result;
}

void TWindow::drawCounterBadge(QImage &picture, int size, int count, style::color bg, const QPoint &shift,
		style::color fg) {
	// Shorter than counterText, as the badge lies on the icon itself: 99 stays, and 128 becomes
	// "..8". A single character gets a wider margin and radius, so that its badge does not look
	// narrow.
	const auto text = (count > 99) ? (QStringLiteral("..") + QString::number(count % 10)) : QString::number(count);
	BadgeLayout layout;
	layout.font = (size == 16) ? 8 : (size == 32) ? 12 : 22;
	const auto one = (text.size() <= 1);
	if (size == 16) {
		layout.margin = one ? 2 : 1;
		layout.radius = one ? 4 : 3;
	} else if (size == 32) {
		layout.margin = one ? 5 : 2;
		layout.radius = one ? 8 : 7;
	} else {
		layout.margin = one ? 9 : 4;
		layout.radius = one ? 16 : 14;
	}
	paintBadge(picture, size, text, layout, bg, shift, fg);
}

// Logout, data clearing and quit.

void TWindow::askToEndSession(const QString &text, const QString &confirmText, const char *sureSlot) {
	if (isHidden()) {
		showFromTray();
	}
	auto box = new ConfirmBox(text, confirmText, st::attentionBoxButton, QString(), st::cancelBoxButton);
	connect(box, SIGNAL(confirmed()), this, sureSlot);
	showBox(box, false, false, false);
}

void TWindow::onLogout() {
	askToEndSession(lang(lng_sure_logout), lang(lng_settings_logout), SLOT(onLogoutSure()));
}

void TWindow::onLogoutAndQuit() {
	askToEndSession(lang(lng_sure_logout_and_quit), lang(lng_box_ok), SLOT(onLogoutAndQuitSure()));
}

void TWindow::onSyncData() {
	askToEndSession(lang(lng_sure_sync_data), lang(lng_box_ok), SLOT(onSyncDataSure()));
}

void TWindow::onLogoutSure() {
	_serverEndedSession = false;
	App::signOut();
	updateTrayToolTips();
	// Comes after the sign-out, when the login screens may be up to tell why the session ended.
	// The reason is then cleared, or a later logout by choice would show it again.
	if (_introScreen && !_failureShown.isEmpty()) {
		_introScreen->showFailure(_failureShown);
	}
	_failureShown.clear();
}

void TWindow::onLogoutAndQuitSure() {
	_serverEndedSession = false;
	App::signOut();
	// The quit is put off so that this slot and the box that called it return first.
	QTimer::singleShot(1, [] { App::quitApplication(); });
}

void TWindow::onSyncDataSure() {
	if (const auto session = AppSession::manager()) {
		session->resetSyncVersions();
	}
	// The order matters. The versions are reset while the session is there, and the name is read
	// while somebody is signed in, since it belongs to that account. The files go only after the
	// sign-out, which closes the databases.
	const auto name = Xmpp::self().isEmpty() ? QString() : Xmpp::accountDatabaseName();
	_serverEndedSession = false;
	App::signOut();
	updateTrayToolTips();
	if (!name.isEmpty() && !Local::DB::removeDBFiles(name)) {
		PEXI_LOG_ERROR(QStringLiteral("the local databases of the account could not be deleted"));
		showBox(new InformBox(lang(lng_local_storage_clear_failed)));
	}
}

void TWindow::clearLocalData(int task) {
	if (_clearingManager) {
		// A running manager may still take the task; if it refuses, it is let go and a new one
		// made. The task is queued before the start, so the new manager has work when it begins.
		if (_clearingManager->queueClearTask(task)) {
			return;
		}
		_clearingManager->deleteLater();
		_clearingManager = nullptr;
	}
	_clearingManager = new Local::ClearManager();
	_clearingManager->queueClearTask(task);
	connect(_clearingManager, &Local::ClearManager::succeed, this, &TWindow::onClearFinished);
	connect(_clearingManager, &Local::ClearManager::failed, this, &TWindow::onClearFailed);
	_clearingManager->startClearing();
}

void TWindow::onClearFinished(int task, void *manager) {
	// A manager replaced in clearLocalData can still report its end. Only the current one is
	// dropped here, while the result is passed on in both cases.
	if (manager && manager == _clearingManager) {
		_clearingManager->deleteLater();
		_clearingManager = nullptr;
	}
	emit tempDirCleared(task);
}

void TWindow::onClearFailed(int task, void *manager) {
	if (manager && manager == _clearingManager) {
		_clearingManager->deleteLater();
		_clearingManager = nullptr;
	}
	emit tempDirClearFailed(task);
}

void TWindow::quit() {
	logWindow(QStringLiteral("~TWindow::quit"));
	// A chat read just now: the server hears of it before the connection goes with the process.
	constexpr auto kQuitSendMs = 250;
	if (const auto session = AppSession::manager()) {
		// The wait is bounded by a quarter of a second, so a dead connection cannot hold up the
		// quit for long. Without a main screen there is no open chat, and an empty peer is passed.
		session->sendPendingBeforeQuit(_mainScreen ? _mainScreen->historyPeer() : PeerName(), kQuitSendMs);
	}
}

// Group and channel creation.

void TWindow::onShowNewGroup() {
	if (isHidden()) {
		showFromTray();
	}
	// Tested after the window is shown, so a call from the tray brings up the window even when no
	// group can be made yet.
	if (!_mainScreen) {
		return;
	}
	replaceBox(new GroupInfoBox(GroupInfoBox::NewGroupKind, false, nullptr), false, false, false);
}

void TWindow::onShowNewChannel() {
	if (isHidden()) {
		showFromTray();
	}
	if (!_mainScreen) {
		return;
	}
	replaceBox(new GroupInfoBox(GroupInfoBox::NewChannelKind, false, nullptr), false, false, false);
}

void TWindow::onShowGroupCreateByPublicUser(QStringList selected, QString creationName, QString creationSubject,
		QImage &creationPhoto) {
	if (isHidden()) {
		showFromTray();
	}
	if (!_mainScreen) {
		return;
	}
	// The selection, name, subject and picture made so far are handed to the new box before it
	// replaces the open one, so that the user does not start over.
	const auto box = new publicUserSelectBox(publicUserSelectBox::CreateMode);
	box->setSelected(selected);
	box->setCreationName(creationName);
	box->setCreationSubject(creationSubject);
	box->setCreationPhoto(creationPhoto);
	replaceBox(box, false, false, false);
}

void TWindow::onShowGroupInvitePublicUser(QStringList selected, QString name, Xmpp::Group *chat) {
	if (isHidden()) {
		showFromTray();
	}
	if (!_mainScreen) {
		return;
	}
	// The same box in its other mode: it is given an existing group to invite to, and neither a
	// subject nor a picture, since nothing is created.
	const auto box = new publicUserSelectBox(publicUserSelectBox::InviteMode);
	box->setSelected(selected);
	box->setCreationName(name);
	box->setGroup(chat);
	replaceBox(box, false, false, false);
}
